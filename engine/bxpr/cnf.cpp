// Conversion to conjunctive and disjunctive normal form.

#include <set>

#include "bxpr/detail.h"
#include "bxpr/expr.h"

namespace bxpr {

using detail::as_lit;
using detail::as_op;
using detail::guarded;
using detail::neg;
using detail::nn;

// Literals first, by context and unsigned id (a complement right before its
// variable); other members after them, by address.
struct TermLess {
    bool operator()(const ExprPtr& a, const ExprPtr& b) const {
        const Literal* la = as_lit(a.get());
        const Literal* lb = as_lit(b.get());
        if (la && lb) {
            if (la->ctx_key() != lb->ctx_key()) return std::less<const void*>()(la->ctx_key(), lb->ctx_key());
            const uint32_t ia = static_cast<uint32_t>(la->id), ib = static_cast<uint32_t>(lb->id);
            if (ia != ib) return ia < ib;
            return std::less<const BaseExpr*>()(a.get(), b.get());
        }
        if (la) return true;
        if (lb) return false;
        return std::less<const BaseExpr*>()(a.get(), b.get());
    }
};

using TermSet = std::set<ExprPtr, TermLess>;
using TermSets = std::vector<TermSet>;

// One set per argument: a literal (or other atom) gives itself, an operator
// the set of its arguments.
TermSets term_sets(const Operator& e) {
    TermSets out;
    out.reserve(e.args.size());
    for (const auto& a : e.args) {
        TermSet s;
        if (auto* op = as_op(a.get())) {
            for (const auto& x : op->args) s.insert(x);
        } else {
            s.insert(a);
        }
        out.push_back(std::move(s));
    }
    return out;
}

// (first contained in second, second contained in first)
static std::pair<bool, bool> subset_flags(const TermSet& a, const TermSet& b) {
    TermLess lt;
    bool a_in_b = true, b_in_a = true;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end() && (a_in_b || b_in_a)) {
        if (i->get() == j->get()) {
            ++i;
            ++j;
        } else if (lt(*i, *j)) {
            a_in_b = false;
            ++i;
        } else {
            b_in_a = false;
            ++j;
        }
    }
    if (i != a.end()) a_in_b = false;
    if (j != b.end()) b_in_a = false;
    return {a_in_b, b_in_a};
}

TermSets absorb(TermSets sets) {
    const size_t n = sets.size();
    if (n < 2) return sets;
    std::vector<uint8_t> keep(n, 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        if (!keep[i]) continue;
        for (size_t j = i + 1; j < n; ++j) {
            auto [i_in_j, j_in_i] = subset_flags(sets[i], sets[j]);
            if (i_in_j) {
                keep[j] = 0;
            } else if (j_in_i) {
                keep[i] = 0;
                break;
            }
        }
    }
    TermSets out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) out.push_back(std::move(sets[i]));
    }
    return out;
}

TermSets distribute(const TermSets& sets) {
    TermSets P(1);
    for (const auto& X : sets) {
        TermSets N;
        N.reserve(P.size() * X.size());
        for (const auto& C : P) {
            for (const auto& b : X) {
                if (b->is_lit()) {
                    if (C.find(neg(b)) != C.end()) continue;
                }
                TermSet c2 = C;
                c2.insert(b);
                N.push_back(std::move(c2));
            }
        }
        P = absorb(std::move(N));
    }
    return P;
}

namespace {

ExprPtr cnf_of(const ExprPtr& a) { return nn(nn(a)->to_cnf()); }
ExprPtr dnf_of(const ExprPtr& a) { return nn(nn(a)->to_dnf()); }

ExprPtr build_from_sets(const TermSets& sets, ExprPtr (*inner)(const ExprVec&), ExprPtr (*outer)(const ExprVec&)) {
    ExprVec parts;
    parts.reserve(sets.size());
    for (const auto& s : sets) {
        ExprVec members(s.begin(), s.end());
        parts.push_back(nn(nn(inner(members))->simplify()));
    }
    return nn(nn(outer(parts))->simplify());
}

// Or to CNF / And to DNF. kind: the receiver's kind.
ExprPtr distribute_form(const Operator& op, bool cnf) {
    ExprPtr t = nn(op.transform(cnf ? cnf_of : dnf_of));
    ExprPtr e = nn(t->simplify());
    auto* eo = as_op(e.get());
    if (!eo || e->kind != op.kind) return e;
    if (eo->is_clause()) return e;
    TermSets S = absorb(term_sets(*eo));
    TermSets P = distribute(S);
    return cnf ? build_from_sets(P, or_, and_) : build_from_sets(P, and_, or_);
}

// And to CNF / Or to DNF.
ExprPtr collect_form(const Operator& op, bool cnf) {
    ExprPtr t = nn(op.transform(cnf ? cnf_of : dnf_of));
    ExprPtr e = nn(t->simplify());
    auto* eo = as_op(e.get());
    if (!eo || e->kind != op.kind) return e;
    if (eo->is_clause()) return e;
    TermSets S = absorb(term_sets(*eo));
    return cnf ? build_from_sets(S, or_, and_) : build_from_sets(S, and_, or_);
}

ExprPtr xor_points(const ExprVec& a, bool cnf) {
    const size_t n = a.size();
    ExprVec negs(n);
    for (size_t i = 0; i < n; ++i) negs[i] = neg(a[i]);
    ExprVec parts;
    std::vector<bool> bits(n + 1, false);
    ExprVec lits(n);
    while (!bits[n]) {
        size_t ones = 0;
        for (size_t i = 0; i < n; ++i) ones += bits[i];
        const bool odd = (ones & 1) != 0;
        if (cnf && !odd) {
            for (size_t i = 0; i < n; ++i) lits[i] = bits[i] ? negs[i] : a[i];
            parts.push_back(or_(lits));
        } else if (!cnf && odd) {
            for (size_t i = 0; i < n; ++i) lits[i] = bits[i] ? a[i] : negs[i];
            parts.push_back(and_(lits));
        }
        for (size_t i = 0; i <= n; ++i) {
            bits[i] = !bits[i];
            if (bits[i]) break;
        }
    }
    return cnf ? cnf_of(and_(parts)) : dnf_of(or_(parts));
}

ExprVec negs_of(const ExprVec& a) {
    ExprVec v;
    v.reserve(a.size());
    for (const auto& x : a) v.push_back(neg(x));
    return v;
}

ExprPtr pairwise(const ExprVec& a, bool cnf) {
    const size_t n = a.size();
    ExprVec parts;
    parts.reserve(n * (n ? n - 1 : 0));
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (cnf) {
                parts.push_back(neg(a[i]) | a[j]);
                parts.push_back(a[i] | neg(a[j]));
            } else {
                parts.push_back(neg(a[i]) & a[j]);
                parts.push_back(a[i] & neg(a[j]));
            }
        }
    }
    return cnf ? cnf_of(and_(parts)) : dnf_of(or_(parts));
}

}  // namespace

ExprPtr Or::to_cnf() const {
    return guarded([&] { return distribute_form(*this, true); });
}
ExprPtr Or::to_dnf() const {
    return guarded([&] { return collect_form(*this, false); });
}
ExprPtr And::to_cnf() const {
    return guarded([&] { return collect_form(*this, true); });
}
ExprPtr And::to_dnf() const {
    return guarded([&] { return distribute_form(*this, false); });
}

ExprPtr Nor::to_cnf() const {
    return guarded([&] { return cnf_of(to_posop()); });
}
ExprPtr Nor::to_dnf() const {
    return guarded([&] { return dnf_of(to_posop()); });
}
ExprPtr Nand::to_cnf() const {
    return guarded([&] { return cnf_of(to_posop()); });
}
ExprPtr Nand::to_dnf() const {
    return guarded([&] { return dnf_of(to_posop()); });
}
ExprPtr Xnor::to_cnf() const {
    return guarded([&] { return cnf_of(to_posop()); });
}
ExprPtr Xnor::to_dnf() const {
    return guarded([&] { return dnf_of(to_posop()); });
}

ExprPtr Xor::to_cnf() const {
    return guarded([&] { return xor_points(args, true); });
}
ExprPtr Xor::to_dnf() const {
    return guarded([&] { return xor_points(args, false); });
}

ExprPtr Unequal::to_cnf() const {
    return guarded([&] { return cnf_of(or_(negs_of(args)) & or_(args)); });
}
ExprPtr Unequal::to_dnf() const {
    return guarded([&] { return pairwise(args, false); });
}
ExprPtr Equal::to_cnf() const {
    return guarded([&] { return pairwise(args, true); });
}
ExprPtr Equal::to_dnf() const {
    return guarded([&] { return dnf_of(and_(negs_of(args)) | and_(args)); });
}

ExprPtr Implies::to_cnf() const {
    return guarded([&] { return cnf_of(neg(args[0]) | args[1]); });
}
ExprPtr Implies::to_dnf() const {
    return guarded([&] { return dnf_of(neg(args[0]) | args[1]); });
}
ExprPtr NotImplies::to_cnf() const {
    return guarded([&] { return cnf_of(args[0] & neg(args[1])); });
}
ExprPtr NotImplies::to_dnf() const {
    return guarded([&] { return dnf_of(args[0] & neg(args[1])); });
}

ExprPtr IfThenElse::to_cnf() const {
    return guarded([&] {
        const auto& s = args[0];
        return cnf_of((neg(s) | args[1]) & (s | args[2]));
    });
}
ExprPtr IfThenElse::to_dnf() const {
    return guarded([&] {
        const auto& s = args[0];
        return dnf_of((s & args[1]) | (neg(s) & args[2]));
    });
}
ExprPtr NotIfThenElse::to_cnf() const {
    return guarded([&] {
        const auto& s = args[0];
        return cnf_of((neg(s) | neg(args[1])) & (s | neg(args[2])));
    });
}
ExprPtr NotIfThenElse::to_dnf() const {
    return guarded([&] {
        const auto& s = args[0];
        return dnf_of((s & neg(args[1])) | (neg(s) & neg(args[2])));
    });
}

}  // namespace bxpr
