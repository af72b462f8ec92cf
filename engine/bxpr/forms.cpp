// Positive-operator, lattice and binary operator forms.

#include "bxpr/detail.h"
#include "bxpr/expr.h"

namespace bxpr {

using detail::guarded;
using detail::mk;
using detail::neg;
using detail::nn;

namespace {

// posop, latop and binop drive the recursion: each calls the node's own rewrite, which in turn
// calls the helper on its arguments. Both the argument and the result pass through nn.
ExprPtr posop(const ExprPtr& a) { return nn(nn(a)->to_posop()); }
// Negates before rewriting, so the negated node gets its own positive form instead of a negation
// being wrapped around a finished result.
ExprPtr negpos(const ExprPtr& a) { return posop(neg(a)); }
ExprPtr latop(const ExprPtr& a) { return nn(nn(a)->to_latop()); }
ExprPtr binop(const ExprPtr& a) { return nn(nn(a)->to_binop()); }

// Used where the operator kind may stay as it is and just its arguments need rewriting by f.
ExprPtr transform_nn(const Operator& op, ExprPtr (*f)(const ExprPtr&)) {
    return nn(op.transform([f](const ExprPtr& a) { return f(a); }));
}

}  // namespace

// ------------------------------------------------------------------ posop

ExprPtr Or::to_posop() const {
    return guarded([&] { return transform_nn(*this, posop); });
}
ExprPtr And::to_posop() const {
    return guarded([&] { return transform_nn(*this, posop); });
}
ExprPtr Xor::to_posop() const {
    return guarded([&] { return transform_nn(*this, posop); });
}
ExprPtr Equal::to_posop() const {
    return guarded([&] { return transform_nn(*this, posop); });
}
ExprPtr IfThenElse::to_posop() const {
    return guarded([&] { return transform_nn(*this, posop); });
}

// De Morgan: Nor(a, b) becomes And(~a, ~b). The negation moves into the arguments, which negpos
// then rewrites.
ExprPtr Nor::to_posop() const {
    return guarded([&] {
        ExprVec v;
        v.reserve(args.size());
        for (const auto& a : args) v.push_back(negpos(a));
        return and_(v);
    });
}

// Dual of Nor: Nand(a, b) becomes Or(~a, ~b).
ExprPtr Nand::to_posop() const {
    return guarded([&] {
        ExprVec v;
        v.reserve(args.size());
        for (const auto& a : args) v.push_back(negpos(a));
        return or_(v);
    });
}

// Negating exactly one argument flips the parity, so Xnor(a, b, c) equals Xor(~a, b, c). For a = b
// = c = 1, both Xnor(1, 1, 1) and Xor(0, 1, 1) are 0.
ExprPtr Xnor::to_posop() const {
    return guarded([&]() -> ExprPtr {
        // The empty Xor is 0, so its complement is 1. The early return also keeps args[0] from
        // being read when there is none.
        if (args.empty()) return one();
        ExprVec v;
        v.reserve(args.size());
        v.push_back(negpos(args[0]));
        for (size_t i = 1; i < args.size(); ++i) v.push_back(posop(args[i]));
        return xor_(v);
    });
}

// Not all arguments equal. Two arguments: Equal(~a, b). Other counts use
// And(Or of the negations, Or of the arguments), which is equivalent.
ExprPtr Unequal::to_posop() const {
    return guarded([&]() -> ExprPtr {
        if (args.size() == 2) return eq({negpos(args[0]), posop(args[1])});
        // Fewer than two arguments cannot differ from each other.
        if (args.size() < 2) return zero();
        ExprVec negs, poss;
        for (const auto& a : args) {
            negs.push_back(negpos(a));
            poss.push_back(posop(a));
        }
        // The first Or says that some argument is 0, the second that some argument is 1. (1, 0, 1)
        // satisfies both; (1, 1, 1) fails the first.
        return or_(negs) & or_(poss);
    });
}

ExprPtr Implies::to_posop() const {
    return guarded([&] { return negpos(args[0]) | posop(args[1]); });
}

ExprPtr NotImplies::to_posop() const {
    return guarded([&] { return posop(args[0]) & negpos(args[1]); });
}

// The selector keeps its polarity. Exactly one branch is chosen, so negating both branches negates
// the result.
ExprPtr NotIfThenElse::to_posop() const {
    return guarded([&] { return mk<IfThenElse>(false, posop(args[0]), negpos(args[1]), negpos(args[2])); });
}

// ----------------------------------------------------------------- latop

ExprPtr LatticeOperator::to_latop() const {
    return guarded([&] { return transform_nn(*this, latop); });
}

// Rewrites the positive counterpart from invert() and negates the finished result, so negative
// operators need no lattice rules of their own. Unlike in to_posop, the negation stays outside.
ExprPtr NegativeOperator::to_latop() const {
    return guarded([&] { return neg(latop(nn(invert()))); });
}

// Longer lists are split in two and X ^ Y goes back through latop, which ends in the two-argument
// case. Five arguments split into 2 and 3, and the 3 into 1 and 2.
static ExprPtr xor_latop(const ExprVec& a) {
    const size_t n = a.size();
    if (n == 0) return zero();
    if (n == 1) return latop(a[0]);
    if (n == 2) {
        ExprPtr x = latop(a[0]);
        ExprPtr y = latop(a[1]);
        return (neg(x) & y) | (x & neg(y));
    }
    const size_t h = n / 2;
    ExprPtr X = xor_(ExprVec(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(h)));
    ExprPtr Y = xor_(ExprVec(a.begin() + static_cast<std::ptrdiff_t>(h), a.end()));
    return latop(X ^ Y);
}

ExprPtr Xor::to_latop() const {
    return guarded([&] { return xor_latop(args); });
}

// Equal holds when all arguments are 0 or all are 1. Each argument is rewritten once and the
// result serves both terms.
ExprPtr Equal::to_latop() const {
    return guarded([&] {
        ExprVec negs, poss;
        negs.reserve(args.size());
        poss.reserve(args.size());
        for (const auto& a : args) {
            ExprPtr l = latop(a);
            negs.push_back(neg(l));
            poss.push_back(l);
        }
        return and_(negs) | and_(poss);
    });
}

ExprPtr Implies::to_latop() const {
    return guarded([&] { return neg(latop(args[0])) | latop(args[1]); });
}

ExprPtr IfThenElse::to_latop() const {
    return guarded([&] {
        // The selector is rewritten once because both branches of the Or need it.
        ExprPtr s = latop(args[0]);
        return (s & latop(args[1])) | (neg(s) & latop(args[2]));
    });
}

// ----------------------------------------------------------------- binop

ExprPtr NegativeOperator::to_binop() const {
    return guarded([&] { return neg(binop(nn(invert()))); });
}

// Splits a long argument list into balanced halves: List rebuilds the operator over each half and
// Pair joins the two rewritten halves. Halving keeps the nesting depth logarithmic in n, where a
// left-to-right chain would make it linear. ident is the value of the operator without arguments.
template <ExprPtr (*List)(const ExprVec&), ExprPtr (*Pair)(const ExprPtr&, const ExprPtr&)>
static ExprPtr halve(const Operator& op, const ConstPtr& ident) {
    const auto& a = op.args;
    const size_t n = a.size();
    if (n == 0) return ident;
    if (n == 1) return binop(a[0]);
    if (n == 2) return transform_nn(op, binop);
    const size_t h = n / 2;
    ExprPtr X = List(ExprVec(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(h)));
    ExprPtr Y = List(ExprVec(a.begin() + static_cast<std::ptrdiff_t>(h), a.end()));
    return Pair(binop(X), binop(Y));
}

static ExprPtr or_pair(const ExprPtr& a, const ExprPtr& b) { return a | b; }
static ExprPtr and_pair(const ExprPtr& a, const ExprPtr& b) { return a & b; }
static ExprPtr xor_pair(const ExprPtr& a, const ExprPtr& b) { return a ^ b; }

ExprPtr Or::to_binop() const {
    return guarded([&] { return halve<or_, or_pair>(*this, zero()); });
}
ExprPtr And::to_binop() const {
    return guarded([&] { return halve<and_, and_pair>(*this, one()); });
}
ExprPtr Xor::to_binop() const {
    return guarded([&] { return halve<xor_, xor_pair>(*this, zero()); });
}

ExprPtr Equal::to_binop() const {
    return guarded([&]() -> ExprPtr {
        const size_t n = args.size();
        // With no pair to compare, equality holds trivially.
        if (n < 2) return one();
        if (n == 2) return transform_nn(*this, binop);
        ExprVec b;
        b.reserve(n);
        // Rewritten once up front, since each argument takes part in n - 1 equalities.
        for (const auto& a : args) b.push_back(binop(a));
        ExprVec eqs;
        // One equality per unordered pair: n = 4 gives 4 * 3 / 2 = 6.
        eqs.reserve(n * (n - 1) / 2);
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) eqs.push_back(eq({b[i], b[j]}));
        }
        return and_(eqs);
    });
}

ExprPtr Implies::to_binop() const {
    return guarded([&] { return transform_nn(*this, binop); });
}

ExprPtr IfThenElse::to_binop() const {
    return guarded([&] { return transform_nn(*this, binop); });
}

}  // namespace bxpr
