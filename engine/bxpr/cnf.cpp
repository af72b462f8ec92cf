// Conversion to conjunctive and disjunctive normal form.

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "framework/stop_request.h"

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
    // Two pointers count as equivalent only if they are the same object, which the final address
    // comparisons ensure. Set lookup and the merge in subset_flags both depend on this.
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
            // Only one level is opened: an operator among these arguments goes in whole, as a
            // single member. Or(And(a, b), c) gives the sets {a, b} and {c}.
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
    // Walks both sorted sets in step, as in a merge, and stops early once neither can contain the
    // other. With a = {1, 3} and b = {1, 2, 3}, the 2 is found only in b, which clears b_in_a, and
    // the result is (true, false).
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
    // Members left over in one set have no partner in the other. An empty first set therefore
    // counts as contained in any second one.
    if (i != a.end()) a_in_b = false;
    if (j != b.end()) b_in_a = false;
    return {a_in_b, b_in_a};
}

namespace {

// Set per thread by ConversionStopScope; while it is null, polling does nothing and conversions
// run to their end or to a size limit.
thread_local bh::stop_request* conversion_stop = nullptr;

// The conversions check the stop request this often (loop steps).
constexpr size_t poll_interval = 1024;

void poll_stop() {
    if (conversion_stop && conversion_stop->poll()) throw ConversionInterrupted();
}

void check_size(size_t sets, size_t literals = 0) {
    if (sets > max_normal_form_terms || literals > max_normal_form_literals) throw NormalFormTooLarge();
}

size_t member_hash(const BaseExpr* e) { return std::hash<const BaseExpr*>()(e); }

// A bit per member: a set whose bits are not all among another's is not contained in it.
uint64_t signature(const TermSet& s) {
    uint64_t bits = 0;
    // The shift by 58 leaves the top six bits of the product, a bit position from 0 to 63.
    // Different members may share a position, so signatures can rule containment out but never
    // prove it.
    for (const auto& m : s) bits |= uint64_t(1) << (member_hash(m.get()) * 0x9e3779b97f4a7c15ULL >> 58);
    return bits;
}

size_t content_hash(const TermSet& s) {
    size_t h = s.size();
    // The result depends on the order of the members, which is the same for equal sets because
    // TermSet is sorted.
    for (const auto& m : s) h = h * 0x100000001b3ULL ^ member_hash(m.get());
    return h;
}

bool same_members(const TermSet& a, const TermSet& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->get() != j->get()) return false;
    return true;
}

}  // namespace

// Remembers the request that was active before, so that nested scopes restore it when they end.
// The request is held by address and must outlive the scope.
ConversionStopScope::ConversionStopScope(bh::stop_request& request) noexcept : outer_(conversion_stop) {
    conversion_stop = &request;
}

ConversionStopScope::~ConversionStopScope() { conversion_stop = outer_; }

const char* NormalFormTooLarge::what() const noexcept {
    return "the normal form needs more than max_normal_form_terms clauses or terms";
}

const char* ConversionInterrupted::what() const noexcept { return "normal form conversion interrupted"; }

// The pairwise walk keeps exactly the first copy of every set that contains
// no other set: these are found directly, equal sets through a hash of their
// members and smaller sets among the distinct ones, so that a list with many
// repeats costs little more than its distinct sets.
TermSets absorb(TermSets sets) {
    const size_t n = sets.size();
    if (n < 2) return sets;
    std::vector<uint8_t> keep(n, 1);
    std::vector<size_t> firsts;
    firsts.reserve(n);
    std::unordered_multimap<size_t, size_t> by_content;
    by_content.reserve(n);
    // First pass: marks repeats. The hash only finds candidates and same_members decides, so a
    // collision cannot drop a distinct set.
    for (size_t i = 0; i < n; ++i) {
        if (i % poll_interval == 0) poll_stop();
        const size_t h = content_hash(sets[i]);
        bool repeat = false;
        for (auto [it, last] = by_content.equal_range(h); it != last; ++it)
            if (same_members(sets[it->second], sets[i])) {
                repeat = true;
                break;
            }
        if (repeat) {
            keep[i] = 0;
            continue;
        }
        by_content.emplace(h, i);
        firsts.push_back(i);
    }
    // distinct sets by size: only a smaller one can be contained in a set
    std::stable_sort(firsts.begin(), firsts.end(),
                     [&](size_t a, size_t b) { return sets[a].size() < sets[b].size(); });
    std::vector<uint64_t> bits(firsts.size());
    for (size_t k = 0; k < firsts.size(); ++k) bits[k] = signature(sets[firsts[k]]);
    for (size_t k = 0; k < firsts.size(); ++k) {
        if (k % poll_interval == 0) poll_stop();
        const TermSet& big = sets[firsts[k]];
        // Stops at sets of equal size, since distinct sets of one size cannot contain each other.
        for (size_t j = 0; j < k && sets[firsts[j]].size() < big.size(); ++j) {
            // Passing over an absorbed set loses nothing: the set that absorbed it is smaller
            // still, comes earlier in this order and is also contained in the big one. The bit
            // test skips the full comparison when the small set has a signature bit that the big
            // one lacks.
            if (!keep[firsts[j]] || (bits[j] & ~bits[k]) != 0) continue;
            const TermSet& small = sets[firsts[j]];
            if (subset_flags(small, big).first) {
                keep[firsts[k]] = 0;
                break;
            }
        }
    }
    TermSets out;
    out.reserve(n);
    // Survivors leave in their input order, not by size: {a, b}, {a}, {a, b}, {b, c} becomes {a},
    // {b, c}.
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) out.push_back(std::move(sets[i]));
    }
    return out;
}

// A member of the clause kind over literals (a clause in CNF, a term in DNF)
// joins a combination as its literals, so that combinations are sets of
// literals, tautologies are skipped and absorption compares them by content:
// over n variables no list then holds more than the 3^n sets of literals.
TermSets distribute(const TermSets& sets, BaseExpr::Kind clause_kind) {
    // Starts from one empty combination, which every set then extends; with no combination at all
    // the product would stay empty. Each round picks one member of X for each combination, so {a,
    // b} and {c} give {a, c} and {b, c}, that is (a & b) | c = (a | c) & (b | c).
    TermSets P(1);
    size_t steps = 0;
    for (const auto& X : sets) {
        poll_stop();
        TermSets N;
        size_t literals = 0;
        // The product is only an upper bound, as tautologies are skipped, so the memory reserved
        // ahead is capped at 65536 sets.
        N.reserve(std::min(P.size() * X.size(), size_t(1) << 16));
        for (const auto& C : P) {
            for (const auto& b : X) {
                if (++steps % poll_interval == 0) poll_stop();
                TermSet c2 = C;
                bool tautology = false;
                auto join = [&](const ExprPtr& m) {
                    // A literal next to its complement makes a clause always true, or a term
                    // always false in DNF; either way the combination adds nothing and is dropped.
                    if (m->is_lit() && c2.find(neg(m)) != c2.end()) tautology = true;
                    c2.insert(m);
                };
                const Operator* op = b->kind == clause_kind ? as_op(b.get()) : nullptr;
                if (op && std::all_of(op->args.begin(), op->args.end(), [](const ExprPtr& a) { return a->is_lit(); })) {
                    for (const auto& a : op->args) {
                        join(a);
                        if (tautology) break;
                    }
                } else {
                    join(b);
                }
                if (tautology) continue;
                literals += c2.size();
                N.push_back(std::move(c2));
                // Checked after each addition, so an oversized product is given up while it grows.
                // The counts cover this round only, before absorption.
                check_size(N.size(), literals);
            }
        }
        // Absorbing after every round keeps redundant combinations from being multiplied by the
        // sets still to come.
        P = absorb(std::move(N));
    }
    return P;
}

namespace {

// The forms of the operators converted during one outermost conversion: a
// shared argument (an Xor's operands appear in every one of its clauses) is
// converted once. The keys are held, so that no address is reused meanwhile.
struct FormMemo {
    std::unordered_map<const BaseExpr*, std::pair<ExprPtr, ExprPtr>> cnf, dnf;
};
thread_local FormMemo* form_memo = nullptr;

class MemoScope {
public:
    // Only the outermost scope on a thread installs its memo; nested ones find it set, use it and
    // leave it in place when they end.
    MemoScope() : installed_(form_memo == nullptr) {
        if (installed_) form_memo = &own_;
    }
    ~MemoScope() {
        if (installed_) form_memo = nullptr;
    }
    MemoScope(const MemoScope&) = delete;
    MemoScope& operator=(const MemoScope&) = delete;

private:
    FormMemo own_;
    bool installed_;
};

template <class F>
ExprPtr memo_guarded(F&& f) {
    // Must live until the guarded call has finished, as all nested conversions share its table.
    // Its destructor also clears the pointer when an exception passes through.
    const MemoScope scope;
    return guarded(std::forward<F>(f));
}

ExprPtr form_of(const ExprPtr& a, bool cnf) {
    const BaseExpr* e = nn(a).get();
    // Results are stored only for operators, and only while a conversion has a memo installed.
    if (!form_memo || !as_op(e)) return nn(cnf ? e->to_cnf() : e->to_dnf());
    auto& table = cnf ? form_memo->cnf : form_memo->dnf;
    if (auto hit = table.find(e); hit != table.end()) return hit->second.second;
    ExprPtr r = nn(cnf ? e->to_cnf() : e->to_dnf());
    // Inserted only after the conversion, which may itself have added entries for nested
    // operators. Storing a next to the result keeps the key's address in use.
    table.emplace(e, std::make_pair(a, r));
    return r;
}

ExprPtr cnf_of(const ExprPtr& a) { return form_of(a, true); }
ExprPtr dnf_of(const ExprPtr& a) { return form_of(a, false); }

// Turns each set into one expression with inner and joins them with outer. For CNF these are or_
// and and_, so {a, c} and {b, c} become (a | c) & (b | c).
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
    // The costly direction, where the outer operator has to be multiplied out over its arguments.
    // The arguments are first brought to the target form themselves.
    poll_stop();
    ExprPtr t = nn(op.transform(cnf ? cnf_of : dnf_of));
    ExprPtr e = nn(t->simplify());
    auto* eo = as_op(e.get());
    // Simplifying may leave a literal, a constant or another kind of operator. Since the arguments
    // were already converted, that result is returned without distribution.
    if (!eo || e->kind != op.kind) return e;
    if (eo->is_clause()) return e;
    // Absorbing before distribution matters, because each set removed here takes a whole factor
    // out of the product.
    TermSets S = absorb(term_sets(*eo));
    TermSets P = distribute(S, cnf ? BaseExpr::OR : BaseExpr::AND);
    return cnf ? build_from_sets(P, or_, and_) : build_from_sets(P, and_, or_);
}

// And to CNF / Or to DNF.
ExprPtr collect_form(const Operator& op, bool cnf) {
    // The cheap direction: the outer operator already fits the target form, so each argument
    // becomes one clause or term and nothing is multiplied out.
    poll_stop();
    ExprPtr t = nn(op.transform(cnf ? cnf_of : dnf_of));
    ExprPtr e = nn(t->simplify());
    auto* eo = as_op(e.get());
    if (!eo || e->kind != op.kind) return e;
    if (eo->is_clause()) return e;
    size_t literals = 0;
    for (const auto& a : eo->args)
        if (const Operator* o = as_op(a.get())) literals += o->args.size();
    // Limits are tested before the sets are built, so an oversized form fails before that memory
    // is spent.
    check_size(eo->args.size(), literals);
    TermSets S = absorb(term_sets(*eo));
    return cnf ? build_from_sets(S, or_, and_) : build_from_sets(S, and_, or_);
}

ExprPtr xor_points(const ExprVec& a, bool cnf) {
    const size_t n = a.size();
    // 2^(n-1) clauses or terms
    if (n > 1 && (n - 1 >= 63 || (uint64_t(1) << (n - 1)) > max_normal_form_terms)) throw NormalFormTooLarge();
    // Counts n literals for each clause or term: n = 3 gives 4 of them with 12 literals. The test
    // above has already bounded the shift.
    if (n > 1) check_size(0, (size_t(1) << (n - 1)) * n);
    ExprVec negs(n);
    for (size_t i = 0; i < n; ++i) negs[i] = neg(a[i]);
    ExprVec parts;
    // A binary counter over all assignments, with one extra bit that is set after the last of them
    // and ends the loop.
    std::vector<bool> bits(n + 1, false);
    ExprVec lits(n);
    size_t steps = 0;
    while (!bits[n]) {
        if (++steps % poll_interval == 0) poll_stop();
        size_t ones = 0;
        for (size_t i = 0; i < n; ++i) ones += bits[i];
        const bool odd = (ones & 1) != 0;
        // An xor is false where an even number of inputs is true, and each such point gives the
        // clause that excludes it. For (a, b), the point 00 gives a | b and 11 gives ~a | ~b. DNF
        // instead takes the odd points and builds the term true only there, such as a & ~b.
        if (cnf && !odd) {
            for (size_t i = 0; i < n; ++i) lits[i] = bits[i] ? negs[i] : a[i];
            parts.push_back(or_(lits));
        } else if (!cnf && odd) {
            for (size_t i = 0; i < n; ++i) lits[i] = bits[i] ? a[i] : negs[i];
            parts.push_back(and_(lits));
        }
        // Adds one to the counter: leading ones turn to zero until the first zero turns to one.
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
    // Tests n * (n - 1), the number of parts, by division so that the product cannot overflow.
    // Three arguments give 6 parts.
    if (n > 1 && n - 1 > max_normal_form_terms / n) throw NormalFormTooLarge();
    ExprVec parts;
    parts.reserve(n * (n ? n - 1 : 0));
    for (size_t i = 0; i < n; ++i) {
        poll_stop();
        for (size_t j = i + 1; j < n; ++j) {
            // For CNF each pair gets both implications, which together force the two to be equal.
            // For DNF each pair gets the two ways to differ, and one differing pair is enough.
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
    return memo_guarded([&] { return distribute_form(*this, true); });
}
ExprPtr Or::to_dnf() const {
    return memo_guarded([&] { return collect_form(*this, false); });
}
ExprPtr And::to_cnf() const {
    return memo_guarded([&] { return collect_form(*this, true); });
}
ExprPtr And::to_dnf() const {
    return memo_guarded([&] { return distribute_form(*this, false); });
}

ExprPtr Nor::to_cnf() const {
    // Negated operators have no expansion of their own: the form returned by to_posop is
    // converted, with the memo shared between both steps.
    return memo_guarded([&] { return cnf_of(to_posop()); });
}
ExprPtr Nor::to_dnf() const {
    return memo_guarded([&] { return dnf_of(to_posop()); });
}
ExprPtr Nand::to_cnf() const {
    return memo_guarded([&] { return cnf_of(to_posop()); });
}
ExprPtr Nand::to_dnf() const {
    return memo_guarded([&] { return dnf_of(to_posop()); });
}
ExprPtr Xnor::to_cnf() const {
    return memo_guarded([&] { return cnf_of(to_posop()); });
}
ExprPtr Xnor::to_dnf() const {
    return memo_guarded([&] { return dnf_of(to_posop()); });
}

ExprPtr Xor::to_cnf() const {
    return memo_guarded([&] { return xor_points(args, true); });
}
ExprPtr Xor::to_dnf() const {
    return memo_guarded([&] { return xor_points(args, false); });
}

ExprPtr Unequal::to_cnf() const {
    // Arguments differ when not all are true and not all are false, which takes just two clauses;
    // the DNF needs the pairwise terms.
    return memo_guarded([&] { return cnf_of(or_(negs_of(args)) & or_(args)); });
}
ExprPtr Unequal::to_dnf() const {
    return memo_guarded([&] { return pairwise(args, false); });
}
ExprPtr Equal::to_cnf() const {
    return memo_guarded([&] { return pairwise(args, true); });
}
ExprPtr Equal::to_dnf() const {
    // The mirror image of Unequal: all false or all true gives two terms, while the CNF is built
    // pairwise.
    return memo_guarded([&] { return dnf_of(and_(negs_of(args)) | and_(args)); });
}

ExprPtr Implies::to_cnf() const {
    // An implication is a single disjunction, so both forms start from the same expression.
    return memo_guarded([&] { return cnf_of(neg(args[0]) | args[1]); });
}
ExprPtr Implies::to_dnf() const {
    return memo_guarded([&] { return dnf_of(neg(args[0]) | args[1]); });
}
ExprPtr NotImplies::to_cnf() const {
    return memo_guarded([&] { return cnf_of(args[0] & neg(args[1])); });
}
ExprPtr NotImplies::to_dnf() const {
    return memo_guarded([&] { return dnf_of(args[0] & neg(args[1])); });
}

ExprPtr IfThenElse::to_cnf() const {
    return memo_guarded([&] {
        const auto& s = args[0];
        // Written as a product for CNF: with s true the second factor holds and the first reduces
        // to args[1]; with s false it is the other way round and args[2] remains.
        return cnf_of((neg(s) | args[1]) & (s | args[2]));
    });
}
ExprPtr IfThenElse::to_dnf() const {
    return memo_guarded([&] {
        const auto& s = args[0];
        // The same choice written as a sum of two terms, whose outer Or already fits DNF.
        return dnf_of((s & args[1]) | (neg(s) & args[2]));
    });
}
ExprPtr NotIfThenElse::to_cnf() const {
    return memo_guarded([&] {
        const auto& s = args[0];
        // Negating the choice complements both branches but leaves the selector as it is, so the
        // shape matches IfThenElse.
        return cnf_of((neg(s) | neg(args[1])) & (s | neg(args[2])));
    });
}
ExprPtr NotIfThenElse::to_dnf() const {
    return memo_guarded([&] {
        const auto& s = args[0];
        return dnf_of((s & neg(args[1])) | (neg(s) & neg(args[2])));
    });
}

}  // namespace bxpr
