// Simplification through argument sets.

#include <unordered_set>

#include "bxpr/detail.h"
#include "bxpr/expr.h"

namespace bxpr {

using detail::as_op;
using detail::guarded;
using detail::mk;
using detail::neg;
using detail::nn;

namespace {

// The complement of a literal, or nullptr (no partner, or not a literal).
inline const BaseExpr* complement_of(const ExprPtr& x, ExprPtr& holder) {
    // The caller supplies the holder so that the complement stays alive while the returned raw
    // pointer is in use.
    if (!x->is_lit()) return nullptr;
    holder = x->invert();
    return holder.get();
}

}  // namespace

class ArgSet {
public:
    ExprVec args;
};

// Collects the arguments of an OR or AND while applying the identity, dominator and complement
// laws. The state ranks what has been seen: 0 nothing but identities, 1 ordinary arguments, 2 a
// LOG, 3 the dominator, 4 an ILL. It only rises, so ILL beats the dominator, which beats LOG. For
// OR, the inputs a, 0, ~a go from state 1 to 3 and give one.
class LatticeArgSet : public ArgSet {
public:
    LatticeArgSet(BaseExpr::Kind k, ConstPtr ident, ConstPtr dom)
        : kind(k), identity(std::move(ident)), dominator(std::move(dom)) {}

    void insert(const ExprPtr& x) {
        if (state == 4) return;
        // Once dominated, only an ILL can still change the result. Nested operators of the same
        // kind are opened just to look for one.
        if (state == 3) {
            if (x->kind == BaseExpr::ILL) {
                state = 4;
            } else if (x->kind == kind) {
                if (auto* op = as_op(x.get())) {
                    for (const auto& a : op->args) insert(a);
                }
            }
            return;
        }
        if (x->kind == BaseExpr::ILL) {
            state = 4;
            return;
        }
        if (x->kind == dominator->kind) {
            state = 3;
            return;
        }
        if (x->is_lit()) {
            ExprPtr h;
            const BaseExpr* c = complement_of(x, h);
            // A literal meeting its complement settles the result: a | ~a is one and a & ~a is
            // zero.
            if (c && holds(c)) {
                state = 3;
                return;
            }
        }
        if (x->kind == BaseExpr::LOG) {
            // Does not stop the collection: a dominator or a complementary pair found later still
            // overrides LOG.
            state = 2;
            return;
        }
        // Flattens a nested operator of the same kind, so (a | b) | c is collected as a, b, c.
        // Going through insert again lets complements be found across nesting levels.
        if (x->kind == kind) {
            if (auto* op = as_op(x.get())) {
                for (const auto& a : op->args) insert(a);
                return;
            }
        }
        if (x->kind == identity->kind) return;
        // Repeated arguments are kept, as no test for an equal node is made here.
        args.push_back(x);
        // An empty index means it has not been built yet. Once built it must follow each push, or
        // holds() would miss later arguments.
        if (!index.empty()) index.insert(x.get());
        if (state == 0) state = 1;
    }

    // Whether an argument is the node p: a scan while the arguments are few, a set of them once they are
    // many, so that a long list is simplified in linear time.
    bool holds(const BaseExpr* p) {
        if (index.empty()) {
            if (args.size() < kScanned) {
                for (const auto& a : args)
                    if (a.get() == p) return true;
                return false;
            }
            index.reserve(args.size() * 2);
            for (const auto& a : args) index.insert(a.get());
        }
        return index.count(p) != 0;
    }

    // A lone argument is returned as it is, without an operator around it, so Or(a, 0) gives a.
    ExprPtr reduce() const {
        switch (state) {
            case 0: return identity;
            case 1: return args.size() == 1 ? args[0] : to_op();
            case 2: return logical();
            case 3: return dominator;
            default: return illogical();
        }
    }

    virtual ExprPtr to_op() const = 0;

    static constexpr size_t kScanned = 32;

    int32_t state = 0;
    BaseExpr::Kind kind;
    ConstPtr identity;
    ConstPtr dominator;
    // Holds bare addresses, which stay valid because args owns the same nodes.
    std::unordered_set<const BaseExpr*> index;
};

class OrArgSet : public LatticeArgSet {
public:
    // The arguments are simplified before insertion, so that constants and nested ORs are exposed
    // to the rules in insert.
    explicit OrArgSet(const ExprVec& in) : LatticeArgSet(BaseExpr::OR, Or::identity(), Or::dominator()) {
        args.reserve(in.size());
        for (const auto& a : in) insert(nn(nn(a)->simplify()));
    }
    ExprPtr to_op() const override { return mk<Or>(true, args); }
};

class AndArgSet : public LatticeArgSet {
public:
    explicit AndArgSet(const ExprVec& in) : LatticeArgSet(BaseExpr::AND, And::identity(), And::dominator()) {
        args.reserve(in.size());
        for (const auto& a : in) insert(nn(nn(a)->simplify()));
    }
    ExprPtr to_op() const override { return mk<And>(true, args); }
};

// Collects XOR arguments and keeps constant inversions apart in parity. State 1 means a LOG was
// seen and state 2 an ILL, which replaces it. For a, ~a, b the pair cancels and flips parity to 0,
// b remains, and the result is ~b.
class XorArgSet : public ArgSet {
public:
    void insert(const ExprPtr& x) {
        if (state == 2) return;
        // XOR has no dominator, so after a LOG only an ILL can alter the outcome.
        if (state == 1) {
            if (x->kind == BaseExpr::ILL) state = 2;
            return;
        }
        switch (x->kind) {
            case BaseExpr::ILL: state = 2; return;
            case BaseExpr::LOG: state = 1; return;
            case BaseExpr::ZERO: return;
            case BaseExpr::ONE: parity ^= 1; return;
            default: break;
        }
        // Since x ^ x is 0, a second copy removes the first and parity stays the same.
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i].get() == x.get()) {
                args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
        if (x->is_lit()) {
            ExprPtr h;
            const BaseExpr* c = complement_of(x, h);
            if (c) {
                for (size_t i = 0; i < args.size(); ++i) {
                    if (args[i].get() == c) {
                        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
                        // Since x ^ ~x is 1, the pair disappears but leaves one inversion behind.
                        parity ^= 1;
                        return;
                    }
                }
            }
        }
        if (x->kind == BaseExpr::XOR || x->kind == BaseExpr::XNOR) {
            if (auto* op = as_op(x.get())) {
                for (const auto& a : op->args) insert(a);
                // XNOR is the inverse of XOR, so flattening it costs one extra flip.
                if (x->kind == BaseExpr::XNOR) parity ^= 1;
                return;
            }
        }
        args.push_back(x);
    }

    // No arguments means a base of zero. For a, a, 1 the copies cancel, the constant sets parity
    // to 0, and the negated base gives one.
    ExprPtr reduce() const {
        if (state == 1) return logical();
        if (state == 2) return illogical();
        ExprPtr base;
        if (args.empty())
            base = zero();
        else if (args.size() == 1)
            base = args[0];
        else
            base = to_op();
        return parity ? base : neg(base);
    }

    ExprPtr to_op() const { return mk<Xor>(true, args); }

    int32_t state = 0;
    // 1 leaves the collected XOR as it is, 0 negates it.
    uint8_t parity = 1;
};

// Collects the arguments of an equality, with constants recorded as flags instead of stored. Both
// flags set means the arguments can never all be equal. As in XorArgSet, states 1 and 2 stand for
// LOG and ILL.
class EqArgSet : public ArgSet {
public:
    explicit EqArgSet(const ExprVec& in) {
        args.reserve(in.size());
        for (const auto& a : in) insert(nn(nn(a)->simplify()));
    }

    void insert(const ExprPtr& x) {
        if (state == 2) return;
        if (state == 1) {
            if (x->kind == BaseExpr::ILL) state = 2;
            return;
        }
        switch (x->kind) {
            case BaseExpr::ILL: state = 2; return;
            case BaseExpr::LOG: state = 1; return;
            case BaseExpr::ZERO:
                has_zero = 1;
                // With both constants present the answer is settled, so the stored arguments no
                // longer matter. Insertion still goes on, because a later LOG or ILL takes
                // precedence.
                if (has_one) args.clear();
                return;
            case BaseExpr::ONE:
                has_one = 1;
                if (has_zero) args.clear();
                return;
            default: break;
        }
        if (x->is_lit()) {
            ExprPtr h;
            const BaseExpr* c = complement_of(x, h);
            if (c) {
                for (const auto& a : args) {
                    if (a.get() == c) {
                        // A literal and its complement always differ, which is recorded as if both
                        // constants had been seen.
                        has_zero = has_one = 1;
                        args.clear();
                        return;
                    }
                }
            }
        }
        args.push_back(x);
    }

    // With a zero present the rest must all be 0, so Equal(0, a, b) becomes Nor(a, b). With a one
    // present they must all be 1, giving And(a, b). Fewer than two operands in total are trivially
    // equal, hence one.
    ExprPtr reduce() const {
        if (state == 1) return logical();
        if (state == 2) return illogical();
        if (has_zero && has_one) return zero();
        if (args.size() + has_zero + has_one > 1) {
            if (has_zero) return nn(nor_s(args));
            if (has_one) return nn(and_s(args));
            return to_op();
        }
        return one();
    }

    ExprPtr to_op() const { return mk<Equal>(true, args); }

    int32_t state = 0;
    uint8_t has_zero = 0;
    uint8_t has_one = 0;
};

ExprPtr Or::simplify_args() const {
    return guarded([&] { return OrArgSet(args).reduce(); });
}

ExprPtr And::simplify_args() const {
    return guarded([&] { return AndArgSet(args).reduce(); });
}

ExprPtr Xor::simplify_args() const {
    return guarded([&] {
        XorArgSet s;
        s.args.reserve(args.size());
        for (const auto& a : args) s.insert(nn(nn(a)->simplify()));
        return s.reduce();
    });
}

ExprPtr Equal::simplify_args() const {
    return guarded([&] { return EqArgSet(args).reduce(); });
}

// Simplifies the positive counterpart and negates the outcome, so the rules are not repeated for
// negative operators. Nor(a, 0) goes through Or(a, 0), which gives a, and ends as ~a.
ExprPtr NegativeOperator::simplify_args() const {
    return guarded([&] {
        ExprPtr pos = nn(invert());
        return neg(nn(pos->simplify()));
    });
}

// Compares node identity. Two separately built nodes with the same structure count as different.
static bool same(const ExprPtr& a, const ExprPtr& b) { return a.get() == b.get(); }

// The order of the tests sets precedence: ILL wins over everything, and constants that decide the
// result are tried before LOG, so 0 => LOG is still one.
ExprPtr Implies::simplify_args() const {
    return guarded([&]() -> ExprPtr {
        ExprPtr p = nn(nn(args[0])->simplify());
        ExprPtr q = nn(nn(args[1])->simplify());
        if (p->kind == ILL || q->kind == ILL) return illogical();
        if (p->kind == ZERO || q->kind == ONE) return one();
        if (p->kind == ONE) return q;
        if (q->kind == ZERO) return neg(p);
        if (p->kind == LOG || q->kind == LOG) return logical();
        if (same(p, q)) return one();
        if (p->is_lit() && q->is_lit()) {
            ExprPtr h = p->invert();
            // When q is ~p, p => q reads ~p | ~p, which is q itself.
            if (h && h.get() == q.get()) return q;
        }
        return mk<Implies>(true, p, q);
    });
}

// The arguments are the selector, the value when it is 1 and the value when it is 0. Constant
// selectors and branches come before the LOG tests, because they can fix the result despite an
// undetermined operand.
ExprPtr IfThenElse::simplify_args() const {
    return guarded([&]() -> ExprPtr {
        ExprPtr s = nn(nn(args[0])->simplify());
        ExprPtr d1 = nn(nn(args[1])->simplify());
        ExprPtr d0 = nn(nn(args[2])->simplify());
        if (s->kind == ILL || d1->kind == ILL || d0->kind == ILL) return illogical();
        if (s->kind == ZERO) return d0;
        if (s->kind == ONE) return d1;
        if (d1->kind == ZERO) {
            if (d0->kind == ZERO) return zero();
            if (d0->kind == ONE) return neg(s);
            // With a zero first branch the choice is true only when s is 0 and d0 is 1. The other
            // constant branches reduce to AND or OR in the same way.
            return nn(and_s({neg(s), d0}));
        }
        if (d1->kind == ONE) {
            if (d0->kind == ZERO) return s;
            if (d0->kind == ONE) return one();
            return nn(or_s({s, d0}));
        }
        if (d0->kind == ZERO) return nn(and_s({s, d1}));
        if (d0->kind == ONE) return nn(or_s({neg(s), d1}));
        if (d1->kind == LOG || d0->kind == LOG) return logical();
        // Equal branches make the selector irrelevant, so this has to precede the test for a LOG
        // selector.
        if (same(d1, d0)) return d1;
        if (s->kind == LOG) return logical();
        // Where s is 1 the first branch is 1 as well, so s ? s : d0 is s | d0. The next line is
        // the dual case, s & d1.
        if (same(s, d1)) return nn(or_s({s, d0}));
        if (same(s, d0)) return nn(and_s({s, d1}));
        return mk<IfThenElse>(true, s, d1, d0);
    });
}

}  // namespace bxpr
