/*
 * Turns a weighted sum with bounds into clauses in two ways. SortingNetworks picks a list of
 * radices, sorts the literals into unary digits of the sum, compares those with the bounds and
 * hands over a single formula. BinaryMerge puts literals into one bucket per weight bit, carries
 * pairs upwards and writes clauses directly. Both rely on sorted lists with the true entries
 * first, so that entry k - 1 stands for at least k true inputs. The formula helpers read a
 * per-thread switch that build_formula sets before any of them runs.
 */
#include "pbl/sorting_networks.h"

#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "framework/memory_check.h"
#include "pbl/cardinality_networks.h"
#include "pbl/formula_internal.h"
#include "pbl/pb_log.h"

namespace PBL {

namespace {
// The lower bound of a LEQ constraint. Both comparators carry a real upper
// bound: weights are int64, so no value of it can stand for "none".
constexpr int64_t no_lower = INT64_MIN;
// Weights looked at by the base search before it settles for the best base
// found so far (some hundredths of a second); smaller searches end before it.
constexpr uint64_t base_search_work = 1000000;
}  // namespace

// ---------------------------------------------------------------------------
// SortingNetworks

SortingNetworks::SortingNetworks(std::shared_ptr<PBConfigClass> cfg, const std::vector<int32_t>& primes)
    : Encoder(std::move(cfg)), primes(primes) {}

SortingNetworks::SortingNetworks(std::shared_ptr<PBConfigClass> cfg)
    : SortingNetworks(std::move(cfg), {2, 3, 5, 7, 11, 13, 17}) {}

// A constant just below the configured clause limit; the constraint itself is not looked at.
int64_t SortingNetworks::cost_estimate(const SimplePBConstraint&) { return config->max_clauses_per_constraint - 1; }

void SortingNetworks::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    if (config->print_used_encodings) log_i("c encode with sorting networks");
    // The count is kept so that exactly the conditionals pushed here are popped. They have to be
    // in place when add_formula runs; building the formula writes no clauses.
    const size_t pushed = c.get_conditionals().size();
    formula.add_conditionals(c.get_conditionals());
    const Formula f = build_formula(c);
    formula.add_formula(f, aux);
    formula.pop_conditionals(pushed);
}

namespace {
// Formula operators with the node-table switch read once per build.
struct Ops {
    bool cache;
    Formula NOT(const Formula& x) const { return formula_not(x, cache); }
    Formula AND(const Formula& a, const Formula& b) const { return formula_and(a, b, cache); }
    Formula OR(const Formula& a, const Formula& b) const { return formula_or(a, b, cache); }
};
// build_formula sets this; bounds_formula called directly works with the value of the last build
// on the same thread, or with false.
thread_local Ops ops{false};
}  // namespace

// The search starts without a carry, at cost 0 and product 1. The result may be empty: for weights
// 1 and 1 the plain sum of 2 is not beaten by any radix, and a tie keeps the base found first.
std::vector<int32_t> SortingNetworks::best_base(const std::vector<int64_t>& weights, int64_t* cost) {
    BaseSearch search;
    find_base(weights, 0, 0, 1, search);
    if (cost) *cost = search.best_cost;
    return std::move(search.best);
}

Formula SortingNetworks::build_formula(const SimplePBConstraint& c) {
    ops.cache = formula_cache_enabled();
    std::vector<Formula> lits;
    std::vector<int64_t> weights;
    for (const auto& wl : c.get_weighted_literals()) {
        lits.push_back(formula_lit(wl.lit));
        weights.push_back(wl.weight);
    }
    const std::vector<int32_t> base = best_base(weights);
    const int64_t lower = c.get_comparator() == Comparator::BOTH ? c.get_geq() : no_lower;
    return bounds_formula(lits, weights, base, lower, c.get_leq());
}

// The weights, the carry and the cost of what lies below a node depend only
// on the product of the radices above it, not on their order. `product` is
// that product while weights are left (it is then at most the largest weight).
void SortingNetworks::find_base(const std::vector<int64_t>& weights, int64_t carry, int64_t cost, uint64_t product,
                                BaseSearch& search) {
    // Every remaining weight costs at least one more digit somewhere below,
    // so a subtree that cannot beat the best cost is skipped (ties never
    // replace the best, so the result is the same).
    if (cost + static_cast<int64_t>(weights.size()) >= search.best_cost) return;
    // Scores stopping at this node, where the remaining weights are all counted in unary. A sum
    // beyond int64 only rules out stopping here; the search still goes deeper, where the quotients
    // are smaller.
    int64_t sum = 0;
    bool overflow = false;
    for (int64_t w : weights)
        if (__builtin_add_overflow(sum, w, &sum)) {
            overflow = true;
            break;
        }
    if (!overflow && cost + sum < search.best_cost) {
        search.best_cost = cost + sum;
        search.best = search.current;
    }
    // Below a node without weights every cost is at least this one's.
    if (weights.empty()) return;
    // A product reached before at no higher cost has had its subtree searched
    // with the same weights and carry: nothing below can beat what it found.
    const auto [seen, fresh] = search.least_cost.try_emplace(product, cost);
    // The product 0 passed for an empty weight list does not become a key, because such a node has
    // already returned.
    if (!fresh) {
        if (seen->second <= cost) return;
        seen->second = cost;
    }
    // Huge weights make the radix sequences too many to try all; once a base
    // is known the search stops after a fixed amount of work.
    if (search.best_cost < initial_base_cost) {
        // This node has been scored by now, so a spent budget only drops what lies below it.
        if (search.work >= base_search_work) return;
        search.work += weights.size();
    }
    // one list of weights per depth, kept for the whole search (a deque keeps them in place)
    const size_t depth = search.current.size();
    if (search.next_weights.size() <= depth) search.next_weights.emplace_back();
    std::vector<int64_t>& next = search.next_weights[depth];
    for (int32_t e : primes) {
        next.clear();
        // f becomes the number of inputs digit_networks sorts at this position: the carries plus
        // the remainders. Weights 5 and 5 with radix 2 and no carry give f = 2, quotients 2 and 2,
        // and a carry of 2 / 2 = 1 for the next position.
        int64_t f = carry;
        // a divisor known at compile time divides by multiplication
        auto split = [&](auto radix) {
            for (int64_t w : weights) {
                if (w / radix > 0) next.push_back(w / radix);
                f += w % radix;
            }
        };
        switch (e) {
            case 2: split(std::integral_constant<int64_t, 2>{}); break;
            case 3: split(std::integral_constant<int64_t, 3>{}); break;
            case 5: split(std::integral_constant<int64_t, 5>{}); break;
            case 7: split(std::integral_constant<int64_t, 7>{}); break;
            case 11: split(std::integral_constant<int64_t, 11>{}); break;
            case 13: split(std::integral_constant<int64_t, 13>{}); break;
            case 17: split(std::integral_constant<int64_t, 17>{}); break;
            // A radix given to the constructor without a case above is divided at run time, with
            // the same result.
            default: split(int64_t(e));
        }
        search.current.push_back(e);
        find_base(next, f / e, cost + f, next.empty() ? 0 : product * static_cast<uint64_t>(e), search);
        search.current.pop_back();
    }
}

// Builds the digits once and compares both bounds with them, the upper one as "not at least upper
// + 1". A bound of 0 or less has no positive digit, since / and % round toward zero, so at_least
// holds for it: such a lower bound asks nothing, and a negative upper bound makes the formula
// false.
Formula SortingNetworks::bounds_formula(const std::vector<Formula>& lits, const std::vector<int64_t>& weights,
                                        const std::vector<int32_t>& base, int64_t lower, int64_t upper) {
    std::vector<std::vector<Formula>> outputs;
    digit_networks(lits, weights, {}, base, 0, outputs);
    // Lowest digit first, the undivided rest last: 11 in base 2, 3 gives 1, 2, 1, because 1 + 2 *
    // 2 + 6 * 1 = 11. That is one entry more than the base has, matching the lists in outputs.
    auto digits_of = [&](int64_t b) {
        std::vector<int64_t> d;
        for (int32_t e : base) {
            d.push_back(b % e);
            b /= e;
        }
        d.push_back(b);
        return d;
    };
    // no int64 sum passes INT64_MAX
    Formula U = formula_true;
    if (upper != INT64_MAX) U = ops.NOT(at_least(base.size() + 1, digits_of(upper + 1), outputs));
    Formula L = formula_true;
    if (lower != no_lower) L = at_least(base.size() + 1, digits_of(lower), outputs);
    return ops.AND(L, U);
}

// Handles one position per call and appends one list to outputs each time, so outputs[i] belongs
// to base[i] and the last list to the undivided rest. An empty base gives a single sorted count of
// the whole sum.
void SortingNetworks::digit_networks(const std::vector<Formula>& lits, const std::vector<int64_t>& weights,
                                     const std::vector<Formula>& carries, const std::vector<int32_t>& base,
                                     size_t position, std::vector<std::vector<Formula>>& outputs) {
    if (position == base.size()) {
        std::vector<Formula> x(lits);
        std::vector<int64_t> w(weights);
        // A carry from the position below is worth one unit here.
        for (const Formula& c : carries) {
            x.push_back(c);
            w.push_back(1);
        }
        outputs.push_back(unary_count(x, w));
        return;
    }
    const int64_t g = base[position];
    std::vector<Formula> next_lits;
    std::vector<int64_t> next_weights;
    std::vector<Formula> E;
    for (size_t j = 0; j < lits.size(); ++j) {
        const int64_t w = weights[j];
        if (w / g > 0) {
            next_lits.push_back(lits[j]);
            next_weights.push_back(w / g);
        }
        // A literal enters the sorter once per unit of its remainder: weight 7 with radix 3 puts
        // it in once and passes weight 2 on.
        for (int64_t r = 0; r < w % g; ++r) E.push_back(lits[j]);
    }
    for (const Formula& c : carries) E.push_back(c);
    sort_formulas(E);
    const int64_t t = static_cast<int64_t>(E.size());
    std::vector<Formula> new_carries;
    // Entry u - 1 is true from u true inputs on, so every g-th entry is one full group and thus
    // one carry.
    for (int64_t u = g; u <= t; u += g) new_carries.push_back(E[static_cast<size_t>(u - 1)]);
    outputs.emplace_back();
    std::vector<Formula> D;
    // D[i - 1] says that the count modulo g is at least i. Take g = 3 and five inputs, four of
    // them true: for i = 1, E[0] without E[2] fails but E[3] holds; for i = 2, E[1] without E[2]
    // fails and so does E[4]. The digit is 1, and E[2] is the carry.
    for (int64_t i = 1; i < g; ++i) {
        Formula x = formula_false;
        for (int64_t u = 0; u < t; u += g) {
            if (u + i > t) continue;
            // The last group may be incomplete; no entry marks its end, so there is nothing to
            // exclude.
            const Formula N = u + g <= t ? ops.NOT(E[static_cast<size_t>(u + g - 1)]) : formula_true;
            x = ops.OR(x, ops.AND(E[static_cast<size_t>(u + i - 1)], N));
        }
        D.push_back(x);
    }
    outputs.back() = std::move(D);
    digit_networks(next_lits, next_weights, new_carries, base, position + 1, outputs);
}

std::vector<Formula> SortingNetworks::unary_count(const std::vector<Formula>& lits,
                                                  const std::vector<int64_t>& weights) {
    uint64_t total = 0;
    for (int64_t w : weights) total += static_cast<uint64_t>(w);
    // Checked before anything is allocated. The limit on total also keeps the product in the
    // second test within 64 bits. Sorting pads the list and copies it while merging, so it needs
    // more than the list alone.
    if (total > (uint64_t(1) << 32) || !bh::sys::can_reserve(total * 4 * sizeof(Formula))) {
        log_e("c [PBL] error: not enough memory for a sorting network");
        throw std::bad_alloc();
    }
    std::vector<Formula> out;
    out.reserve(total);
    for (size_t j = 0; j < lits.size(); ++j)
        for (int64_t r = 0; r < weights[j]; ++r) out.push_back(lits[j]);
    sort_formulas(out);
    return out;
}

// Brings true entries to the front by merging blocks of 2, 4, 8 and so on. The padding with false
// ends up last, so the final resize cuts off only padding: five inputs are sorted as eight and cut
// back to five.
void SortingNetworks::sort_formulas(std::vector<Formula>& list) {
    const size_t t = list.size();
    size_t n = 1;
    while (n < t) n <<= 1;
    list.resize(n, formula_false);
    for (size_t c = 2; c <= n; c <<= 1)
        for (size_t s = 0; s < n; s += c) merge_formulas(list, s, s + c);
    list.resize(t);
}

// Odd-even merge of two sorted halves; the length must be a power of two and at least 2. Even and
// odd places are merged apart and interleaved, then the inner neighbours are put in order. From
// 1,0,1,0 come the parts 1,1 and 0,0, interleaved 1,0,1,0, and exchanging places 1 and 2 gives
// 1,1,0,0.
void SortingNetworks::merge_formulas(std::vector<Formula>& list, size_t start, size_t end) {
    const size_t len = end - start;
    if (len == 2) {
        compare_exchange(list, start);
        return;
    }
    std::vector<Formula> T(list.begin() + static_cast<std::ptrdiff_t>(start),
                           list.begin() + static_cast<std::ptrdiff_t>(end));
    const size_t h = len / 2;
    unshuffle(T);
    merge_formulas(T, 0, h);
    merge_formulas(T, h, len);
    shuffle(T);
    for (size_t i = 1; i + 1 < len; i += 2) compare_exchange(T, i);
    for (size_t i = 0; i < len; ++i) list[start + i] = std::move(T[i]);
}

void SortingNetworks::compare_exchange(std::vector<Formula>& list, size_t i) {
    // Both are copied first: the OR overwrites list[i], whose old value the AND still needs.
    const Formula a = list[i], b = list[i + 1];
    list[i] = ops.OR(a, b);
    list[i + 1] = ops.AND(a, b);
}

void SortingNetworks::unshuffle(std::vector<Formula>& list) {
    const size_t h = list.size() / 2;
    std::vector<Formula> out(list.size());
    for (size_t i = 0; i < h; ++i) {
        out[i] = list[2 * i];
        out[h + i] = list[2 * i + 1];
    }
    list.swap(out);
}

// Exact inverse of unshuffle, so each entry of the two merged halves returns to an even or odd
// place.
void SortingNetworks::shuffle(std::vector<Formula>& list) {
    const size_t h = list.size() / 2;
    std::vector<Formula> out(list.size());
    for (size_t i = 0; i < h; ++i) {
        out[2 * i] = list[i];
        out[2 * i + 1] = list[h + i];
    }
    list.swap(out);
}

// Compares from the highest digit down: either this digit is greater, or it is at least equal and
// the lower digits suffice. Bound 5 in base 3 has the digits 2 and 1, so it takes a top count of
// 2, or a top count of 1 with a low digit of 2.
Formula SortingNetworks::at_least(size_t i, const std::vector<int64_t>& z,
                                  const std::vector<std::vector<Formula>>& outputs) {
    if (i == 0) return formula_true;
    const int64_t a = z[i - 1];
    const std::vector<Formula>& Q = outputs[i - 1];
    const int64_t q = static_cast<int64_t>(Q.size());
    // Q[a] stands for a digit of at least a + 1. Where that entry does not exist the digit cannot
    // get so high, as with a = 2 and radix 3, whose list has two entries.
    const Formula gt = (a + 1 >= 1 && a + 1 <= q) ? Q[static_cast<size_t>(a)] : formula_false;
    Formula ge;
    if (a <= 0)
        ge = formula_true;
    else
        ge = a <= q ? Q[static_cast<size_t>(a - 1)] : formula_false;
    if (i == 1) return ge;
    const Formula r = at_least(i - 1, z, outputs);
    return ops.OR(gt, ops.AND(ge, r));
}

// ---------------------------------------------------------------------------
// BinaryMerge

int64_t BinaryMerge::cost_estimate(const SimplePBConstraint& c) {
    // encode reads only the upper bound, so a constraint with both bounds gets -1 instead of an
    // estimate.
    if (c.get_comparator() == Comparator::BOTH) return -1;
    const double n = c.get_n();
    const double lw = std::ceil(std::log2(static_cast<double>(c.get_max_weight())));
    const double lk = std::ceil(std::log2(static_cast<double>(c.get_leq())));
    // For 10 literals, largest weight 8 and bound 16 this is 3 * 10 * 4 * 4 = 480.
    return static_cast<int64_t>(lw * ((n * lk) * lk));
}

namespace {
// Clearing the lowest set bit leaves 0 only if it was the sole one: 8 & 7 is 0, 6 & 5 is 4. Zero
// would pass as well, hence the first test.
bool power_of_two(int64_t w) { return w > 0 && (w & (w - 1)) == 0; }
}  // namespace

// Without the GAC option a single counter bounds the whole sum. With it, each literal x that is
// not skipped gets a counter over the other literals with bound k - w, and an overflow there
// forces -x.
void BinaryMerge::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    if (config->print_used_encodings) log_i("c encode with binary merge encoding");
    if (!config->use_gac_binary_merge) {
        binary_merge(c, formula, aux, 0);
        return;
    }
    const bool no_single = config->binary_merge_no_support_for_single_bits;
    std::vector<WeightedLit> L(c.get_weighted_literals());
    const int64_t k = c.get_leq();
    bool skipped = false;
    for (size_t b = 0; b < L.size(); ++b) {
        const WeightedLit xw = L[b];
        const int32_t x = xw.lit;
        const int64_t w = xw.weight;
        if (no_single && power_of_two(w)) {
            skipped = true;
            continue;
        }
        // Moving the last literal into the gap leaves exactly the others in L, in constant time.
        L[b] = L.back();
        L.pop_back();
        // When x uses up the whole bound, any second literal of positive weight breaks it, which
        // one clause per pair states directly.
        auto forbid_pairs = [&]() {
            for (const auto& y : L) {
                formula.add_conditionals(c.get_conditionals());
                formula.add_short_clause(-x, -y.lit);
                formula.pop_conditionals(c.get_conditionals().size());
            }
        };
        // Only removing a literal of the largest weight can lower the maximum, so it is computed
        // again just in this branch.
        if (w == c.get_max_weight()) {
            int64_t left_max = 0;
            for (const auto& y : L) left_max = std::max(left_max, y.weight);
            SimplePBConstraint sub(c.get_max_sum() - w, left_max, PBTYPE::PB, L, Comparator::LEQ, k - w, 0);
            sub.conditionals = c.get_conditionals();
            if (k - w > 0)
                binary_merge(sub, formula, aux, -x);
            else
                forbid_pairs();
        } else {
            SimplePBConstraint sub(c.get_max_sum() - w, c.get_max_weight(), c.get_type(), L, Comparator::LEQ, k - w, 0);
            sub.conditionals = c.get_conditionals();
            if (k - w < 1) forbid_pairs();
            binary_merge(sub, formula, aux, -x);
        }
        // Puts x and the moved literal back, so the next round sees the full list in its old
        // order. If x was the last one it stays out; the loop then ends and L is not read again.
        if (b < L.size()) {
            L.push_back(L[b]);
            L[b] = xw;
        }
    }
    // The skipped literals had no counter of their own, so one over the complete constraint has to
    // enforce the bound for them.
    if (no_single && skipped) binary_merge(c, formula, aux, 0);
}

// Forbids a sum above k, or makes it imply m when m is not 0. A constant T raises k + 1 to M, a
// multiple of 2^e, so the test needs one output per level. For weights 3 and 2 with k = 4: e = 1,
// M = 6, T = 1. With both literals true, the low bucket counts 2 and carries 1, the high one
// reaches 3 = M / 2, and that output is forbidden.
void BinaryMerge::binary_merge(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux, int32_t m) {
    const auto& lits = c.get_weighted_literals();
    const int64_t k = c.get_leq();
    const auto& conds = c.get_conditionals();
    auto bound_clause = [&](int32_t out) {
        formula.add_conditionals(conds);
        if (m != 0)
            formula.add_short_clause(m, -out);
        else
            formula.add_short_clause(-out, 0);
        formula.pop_conditionals(conds.size());
    };
    if (k < 0) {
        // even the empty sum is too large
        formula.add_conditionals(conds);
        if (m != 0)
            formula.add_short_clause(m, 0);
        else
            formula.add_unsat();
        formula.pop_conditionals(conds.size());
        return;
    }
    int64_t wmax = 0;
    for (const auto& wl : lits) wmax = std::max(wmax, wl.weight);
    if (c.get_max_weight() > wmax) wmax = c.get_max_weight();
    // k is at least 0 here, so a sum without positive weights cannot exceed it.
    if (lits.empty() || wmax <= 0) return;

    // M and the tare in wide arithmetic: near 2^63 they leave int64. Any e at
    // or above the top bit of wmax works; the double logarithm rounds up to 63
    // for weights just below 2^63, where the shift would overflow.
    const wide_weight a = wide_weight(k) + 1;
    const int64_t e = std::min<int64_t>(62, static_cast<int64_t>(std::floor(std::log2(static_cast<double>(wmax)))));
    const wide_weight pe = wide_weight(1) << e;
    const wide_weight M = (a + pe - 1) / pe * pe;
    const wide_weight T = M - a;
    const int32_t t = aux.get_variable();
    true_lit = t;
    // t is the constant true that feeds the bits of T into the buckets. Its unit clause is written
    // without the conditionals, which are pushed only around clauses that state the bound.
    formula.add_short_clause(t, 0);

    std::vector<std::vector<int32_t>> buckets(static_cast<size_t>(e + 1));
    for (int64_t i = 0; i <= e; ++i)
        if ((T >> i) & 1) buckets[static_cast<size_t>(i)].push_back(t);
    for (const auto& wl : lits) {
        // With m set, a literal heavier than k breaks the bound alone, so it implies m directly
        // and stays out of the buckets.
        if (m == 0 || wl.weight <= k) {
            for (int64_t i = 0; i <= e; ++i)
                if ((wl.weight >> i) & 1) buckets[static_cast<size_t>(i)].push_back(wl.lit);
        } else {
            for (int64_t i = 0; i <= e; ++i)
                if ((wl.weight >> i) & 1) {
                    formula.add_conditionals(conds);
                    formula.add_short_clause(m, -wl.lit);
                    formula.pop_conditionals(conds.size());
                }
        }
    }
    const bool watch_dog = config->use_watch_dog_encoding_in_binary_merger;
    std::vector<int32_t> S, N, R;
    for (int64_t i = 0; i <= e; ++i) {
        // M is a multiple of 2^e, so M / 2^i is exact
        const wide_weight ci = M >> i;
        // The clamp only keeps the narrowing from wrapping; the comparisons below use the wide ci.
        const int32_t ci32 = static_cast<int32_t>(std::min<wide_weight>(ci, INT32_MAX));
        const auto& bucket = buckets[static_cast<size_t>(i)];
        if (watch_dog)
            S = watch_dog_counter(bucket, 0, bucket.size(), formula, aux);
        else
            Sorting::sort(ci32, bucket, formula, aux, S, Sorting::Impl_Dir::INPUT_TO_OUTPUT);
        // k + 1 is at least 1, so M is at least 2^e and ci at least 1: the index cannot drop below
        // 0.
        if (static_cast<wide_weight>(bucket.size()) >= ci) bound_clause(S[static_cast<size_t>(ci - 1)]);
        if (i == 0) {
            N = S;
        } else if (R.empty()) {
            N = S;
        } else if (S.empty()) {
            // No new test is needed: R[ci - 1] is entry 2 * ci - 1 of the previous N, the very
            // output tested there, as ci halves at each level.
            N = R;
        } else {
            if (watch_dog)
                N = watch_dog_merge(S, R, formula, aux);
            else
                Sorting::simplified_merge(ci32, S, R, formula, aux, N, Sorting::Impl_Dir::INPUT_TO_OUTPUT);
            const auto size = static_cast<wide_weight>(N.size());
            // watch_dog_merge returns an output for every input, so its list can be longer than
            // ci.
            if (watch_dog ? size >= ci : size == ci) bound_clause(N[static_cast<size_t>(ci - 1)]);
        }
        R.clear();
        // Every second output is a carry: two true inputs set N[1] and give one unit of the next
        // bit, four also set N[3].
        for (size_t j = 1; j < N.size(); j += 2) R.push_back(N[j]);
    }
}

// Counts by halving the range and merging the sorted halves. A single literal is its own count and
// needs no new variable.
std::vector<int32_t> BinaryMerge::watch_dog_counter(const std::vector<int32_t>& x, size_t from, size_t to,
                                                    ClauseDatabase& formula, AuxVarManager& aux) {
    const size_t n = to - from;
    if (n == 0) return {};
    if (n == 1) return {x[from]};
    const size_t half = n / 2;
    const std::vector<int32_t> a = watch_dog_counter(x, from, from + half, formula, aux);
    const std::vector<int32_t> b = watch_dog_counter(x, from + half, to, formula, aux);
    return watch_dog_merge(a, b, formula, aux);
}

// From i true in a and j true in b follows output i + j; the two loops after that cover the case
// where one side adds nothing. Sizes 2 and 3 take 5 variables and 6 + 3 + 2 = 11 clauses. The
// clauses only force outputs to true, which is enough for an upper bound but would not support a
// lower one.
std::vector<int32_t> BinaryMerge::watch_dog_merge(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                                                  ClauseDatabase& formula, AuxVarManager& aux) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::vector<int32_t> y(a.size() + b.size());
    for (auto& v : y) v = aux.get_variable();
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) formula.add_three_clause(-a[i - 1], -b[j - 1], y[i + j - 1]);
    for (size_t i = 1; i <= b.size(); ++i) formula.add_short_clause(-b[i - 1], y[i - 1]);
    for (size_t i = 1; i <= a.size(); ++i) formula.add_short_clause(-a[i - 1], y[i - 1]);
    return y;
}

}  // namespace PBL
