// Tseytin transformation: one auxiliary variable per operator occurrence.

#include "bxpr/detail.h"
#include "bxpr/expr.h"

namespace bxpr {

using detail::as_op;
using detail::guarded;
using detail::neg;
using detail::nn;

// Replaces this operator with a new variable and records its definition. The number is taken
// before the arguments are visited, but the definition is stored after them. With the prefix a, (p
// & q) | r gives the OR a_0 and the AND a_1, and defs holds a_1 = p & q, then a_0 = a_1 | r.
ExprPtr Operator::find_subop(bool& replaced, Context& ctx, const std::string& auxvarname, int32_t& index,
                             std::vector<var2op_p>& defs) const {
    replaced = true;
    const int32_t n = index++;
    VarPtr x = ctx.get_var(auxvarname + "_" + std::to_string(n));
    bool local = false;
    ExprVec new_args;
    new_args.reserve(args.size());
    for (const auto& a : args) new_args.push_back(nn(nn(a)->find_subop(local, ctx, auxvarname, index, defs)));
    // Rebuilds the operator only if an argument was replaced, otherwise the existing node is
    // reused.
    ExprPtr op = local ? nn(from_args(new_args)) : self();
    defs.emplace_back(std::move(x), std::move(op));
    return defs.back().first;
}

// An expression already in CNF is returned as it is, with no auxiliary variables. Otherwise the
// result is the top variable joined with the clauses of every definition.
ExprPtr Operator::tseytin(Context& ctx, const std::string& auxvarname) const {
    if (is_cnf()) return self();
    return guarded([&] {
        int32_t index = 0;
        std::vector<var2op_p> defs;
        bool replaced = false;
        // The qualified call bypasses virtual dispatch, so this node itself is sure to get a
        // variable.
        ExprPtr top = Operator::find_subop(replaced, ctx, auxvarname, index, defs);
        ExprVec parts;
        parts.reserve(defs.size() + 1);
        // Asserts the top variable. The definitions alone only tie variables to operators and
        // would not require the expression to be true.
        parts.push_back(top);
        for (const auto& d : defs) {
            auto* op = as_op(d.second.get());
            if (!op) throw detail::missing_partner{};
            parts.push_back(nn(op->tseytin_clauses(d.first)));
        }
        return nn(nn(and_(parts))->simplify());
    });
}

namespace {

ExprPtr finish(const ExprVec& clauses) { return nn(nn(and_(clauses))->simplify()); }

// (head..., a1, ..., an)
ExprPtr clause_with_all(const ExprPtr& head, const ExprVec& items) {
    ExprVec c;
    c.reserve(items.size() + 1);
    c.push_back(head);
    c.insert(c.end(), items.begin(), items.end());
    return or_(c);
}

ExprVec negs_of(const ExprVec& a) {
    ExprVec v;
    v.reserve(a.size());
    for (const auto& x : a) v.push_back(neg(x));
    return v;
}

// Clauses for x = OR or x = AND of the arguments. OR of a, b gives (x | ~a), (x | ~b), (~x | a |
// b). AND, with both flags false, gives (~x | a), (~x | b), (x | ~a | ~b).
ExprPtr lattice_clauses(const ExprPtr& x, const ExprVec& args, bool pos_head, bool neg_args) {
    // pos_head: the per-argument clauses start with x (else ~x).
    ExprPtr nx = neg(x);
    const ExprPtr& h = pos_head ? x : nx;
    const ExprPtr& last = pos_head ? nx : x;
    ExprVec clauses;
    clauses.reserve(args.size() + 1);
    ExprVec negs = negs_of(args);
    for (size_t i = 0; i < args.size(); ++i) clauses.push_back(or_({h, neg_args ? negs[i] : args[i]}));
    clauses.push_back(clause_with_all(last, neg_args ? args : negs));
    return finish(clauses);
}

// Builds the parity clauses by doubling the list for each argument, so n arguments give 2^n
// clauses. The head in c[0] is flipped whenever an argument is added negated. From seed ~x with a,
// b come (~x | a | b), (x | a | ~b), (x | ~a | b) and (~x | ~a | ~b), which is x = a ^ b.
ExprPtr sign_expansion(const ExprPtr& seed, const ExprVec& args) {
    std::vector<ExprVec> stack{ExprVec{seed}};
    for (const auto& a : args) {
        ExprPtr na = neg(a);
        std::vector<ExprVec> next;
        next.reserve(stack.size() * 2);
        while (!stack.empty()) {
            ExprVec c = std::move(stack.back());
            stack.pop_back();
            ExprVec flipped;
            flipped.reserve(c.size() + 1);
            flipped.push_back(neg(c[0]));
            flipped.insert(flipped.end(), c.begin() + 1, c.end());
            flipped.push_back(na);
            c.push_back(a);
            next.push_back(std::move(c));
            next.push_back(std::move(flipped));
        }
        stack = std::move(next);
    }
    ExprVec clauses;
    clauses.reserve(stack.size());
    while (!stack.empty()) {
        clauses.push_back(or_(stack.back()));
        stack.pop_back();
    }
    return finish(clauses);
}

// The first two clauses force x when all arguments are 0 or all are 1. The pair clauses forbid x
// when two of them differ. Three arguments give 2 + 6 = 8 clauses. Passing equal as false swaps
// the polarity of x throughout.
ExprPtr equal_clauses(const ExprPtr& x, const ExprVec& args, bool equal) {
    ExprPtr nx = neg(x);
    const ExprPtr& head = equal ? x : nx;
    const ExprPtr& pair_head = equal ? nx : x;
    ExprVec negs = negs_of(args);
    ExprVec clauses;
    clauses.push_back(clause_with_all(head, args));
    clauses.push_back(clause_with_all(head, negs));
    for (size_t i = 0; i < args.size(); ++i) {
        for (size_t j = i + 1; j < args.size(); ++j) {
            clauses.push_back((pair_head | negs[i]) | args[j]);
            clauses.push_back((pair_head | args[i]) | negs[j]);
        }
    }
    return finish(clauses);
}

}  // namespace

ExprPtr Or::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return lattice_clauses(x, args, true, true); });
}
// Uses the OR clauses with ~x as the defined literal, since x = ~(a | b) is the same as ~x = a |
// b. Nand does likewise with AND.
ExprPtr Nor::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return lattice_clauses(neg(x), args, true, true); });
}
ExprPtr And::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return lattice_clauses(x, args, false, false); });
}
ExprPtr Nand::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return lattice_clauses(neg(x), args, false, false); });
}
ExprPtr Xor::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return sign_expansion(neg(x), args); });
}
// Starting from x instead of ~x inverts the head in each clause, which turns the XOR definition
// into XNOR.
ExprPtr Xnor::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return sign_expansion(x, args); });
}
ExprPtr Equal::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return equal_clauses(x, args, true); });
}
ExprPtr Unequal::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] { return equal_clauses(x, args, false); });
}

// x = (p => q): either p = 0 or q = 1 forces x, and x together with p forces q.
ExprPtr Implies::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] {
        ExprPtr nx = neg(x);
        const auto& p = args[0];
        const auto& q = args[1];
        return finish({x | p, x | neg(q), (nx | neg(p)) | q});
    });
}
ExprPtr NotImplies::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] {
        ExprPtr nx = neg(x);
        const auto& p = args[0];
        const auto& q = args[1];
        return finish({nx | p, nx | neg(q), (ExprPtr(x) | neg(p)) | q});
    });
}

// The first two clauses force x when the selected branch is 1, the next two force that branch when
// x holds. The last follows from those two by resolving on s. It lets the solver conclude ~x from
// d1 = d0 = 0 while s is still open.
ExprPtr IfThenElse::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] {
        ExprPtr px = x;
        ExprPtr nx = neg(x);
        const auto& s = args[0];
        const auto& d1 = args[1];
        const auto& d0 = args[2];
        ExprPtr ns = neg(s);
        return finish({(px | ns) | neg(d1), (px | s) | neg(d0), (nx | ns) | d1, (nx | s) | d0, (nx | d1) | d0});
    });
}
// The same five clauses with x and ~x exchanged.
ExprPtr NotIfThenElse::tseytin_clauses(const VarPtr& x) const {
    return guarded([&] {
        ExprPtr px = x;
        ExprPtr nx = neg(x);
        const auto& s = args[0];
        const auto& d1 = args[1];
        const auto& d0 = args[2];
        ExprPtr ns = neg(s);
        return finish({(nx | ns) | neg(d1), (nx | s) | neg(d0), (px | ns) | d1, (px | s) | d0, (px | d1) | d0});
    });
}

}  // namespace bxpr
