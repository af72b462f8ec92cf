/*
 * Encodes cardinality constraints by sorting their literals: output i of a network, counted from
 * 1, stands for at least i true inputs. CardEncoding asks Sorting::sort for as many outputs as the
 * bound needs and then fixes some of them with unit clauses. sort and simplified_merge choose
 * between simpler and recursive forms by clause count; the counts of the recursive forms come from
 * dry runs of the same code, kept in process-wide tables. Impl_Dir selects the implications
 * written: inputs to outputs serve upper bounds, outputs to inputs serve lower bounds.
 */
#include "pbl/cardinality_networks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include "framework/memory_check.h"
#include "pbl/inc_pb_constraint.h"
#include "pbl/pb_log.h"

namespace PBL {

namespace Sorting {

namespace {

constexpr bool i2o(Impl_Dir d) { return d == Impl_Dir::INPUT_TO_OUTPUT || d == Impl_Dir::BOTH; }
constexpr bool o2i(Impl_Dir d) { return d == Impl_Dir::OUTPUT_TO_INPUT || d == Impl_Dir::BOTH; }

// A process-wide memo; the lock is held only to read or insert, never while
// an entry is computed. The first value stored for a key stays.
template <typename Key>
class CostTable {
public:
    // value is written only on a hit, so callers may pass an uninitialised variable and must
    // compute it when this returns false.
    bool find(const Key& key, int64_t& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = table_.find(key);
        if (it == table_.end()) return false;
        value = it->second;
        return true;
    }
    // Two threads may compute the same key at once; emplace keeps the first value and both return
    // it.
    int64_t insert(const Key& key, int64_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        return table_.emplace(key, value).first->second;
    }

private:
    std::mutex mutex_;
    std::map<Key, int64_t> table_;
};

using Key2 = std::tuple<int32_t, int32_t>;
using Key3 = std::tuple<int32_t, int32_t, int32_t>;

// Allocated once and never freed, so the table stays usable during static destruction. The
// initialisation of a local static is itself thread-safe.
CostTable<Key2>& sorter_cost_table() {
    static auto* t = new CostTable<Key2>();
    return *t;
}
CostTable<Key3>& split_sorter_cost_table() {
    static auto* t = new CostTable<Key3>();
    return *t;
}
CostTable<Key3>& merger_cost_table() {
    static auto* t = new CostTable<Key3>();
    return *t;
}

// Consecutive variables that serve as the inputs of a dry run.
std::vector<int32_t> iota_vars(int32_t from, int32_t count) {
    std::vector<int32_t> v(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) v[static_cast<size_t>(i)] = from + i;
    return v;
}

// Tries the split points with dry runs and keeps the one with the lowest count; the strict
// comparison keeps the smallest l on a tie. For n of at least 2 the result lies in 1 to n - 1, so
// both halves are non-empty and the mutual recursion with split_sorter_cost works on shorter
// inputs.
int32_t choose_split(int32_t k, int32_t n, Impl_Dir direction) {
    if (n <= 2) return 1;
    // Trying every split of a long input would cost too much, so the middle is taken.
    if (n > 100) return n / 2;
    int32_t best_l = 1;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int32_t l = 1; l < n; ++l) {
        const int64_t c = split_sorter_cost(k, n, l, direction);
        if (c < best) {
            best = c;
            best_l = l;
        }
    }
    return best_l;
}

}  // namespace

// Sorts two literals: c becomes their OR and d their AND, so a true and b false give c true and d
// false. With a single direction only that half of the equivalence is written.
void comparator(int32_t a, int32_t b, int32_t c, int32_t d, ClauseDatabase& formula, Impl_Dir direction) {
    if (i2o(direction)) {
        formula.add_short_clause(-a, c);
        formula.add_short_clause(-b, c);
        formula.add_three_clause(-a, -b, d);
    }
    if (o2i(direction)) {
        formula.add_three_clause(-c, a, b);
        formula.add_short_clause(-d, a);
        formula.add_short_clause(-d, b);
    }
}

// The comparator without its lower output, for places where the AND would fall past the k outputs
// wanted.
void max_comparator(int32_t a, int32_t b, int32_t c, ClauseDatabase& formula, Impl_Dir direction) {
    if (i2o(direction)) {
        formula.add_short_clause(-a, c);
        formula.add_short_clause(-b, c);
    }
    if (o2i(direction)) formula.add_three_clause(-c, a, b);
}

// Writes a network whose outputs are the first min(k, n) inputs in sorted order, true ones first.
// outputs is cleared before inputs is read, so the two must be different vectors. A single input
// is passed through, so an output can be an input literal rather than a new variable.
void sort(int32_t k, const std::vector<int32_t>& inputs, ClauseDatabase& formula, AuxVarManager& aux,
          std::vector<int32_t>& outputs, Impl_Dir direction) {
    outputs.clear();
    const int32_t n = static_cast<int32_t>(inputs.size());
    if (k <= 0 || n == 0) return;
    if (n == 1) {
        outputs.push_back(inputs[0]);
        return;
    }
    k = std::min(k, n);
    if (n == 2) {
        const int32_t y1 = aux.get_variable();
        if (k == 2) {
            const int32_t y2 = aux.get_variable();
            comparator(inputs[0], inputs[1], y1, y2, formula, direction);
            outputs = {y1, y2};
        } else {
            max_comparator(inputs[0], inputs[1], y1, formula, direction);
            outputs = {y1};
        }
        return;
    }
    // counter_sorter and direct_sorter write only input-to-output clauses, so the other directions
    // must use the recursive form.
    if (direction != Impl_Dir::INPUT_TO_OUTPUT) {
        recursive_sorter(k, inputs, formula, aux, outputs, direction);
        return;
    }
    const int64_t kk = k, nn = n;
    // S is a closed formula for the counting form, D counts the non-empty input subsets of the
    // direct form before those larger than k are dropped, and R comes from a dry run. For n = 3
    // and k = 2, S is 9 and D is 7. Beyond 30 inputs D is the maximum, which rules the direct form
    // out. A tie for the lowest goes to the recursive form.
    const int64_t S = 2 * (nn - (kk - 2) * (kk - 1) / 2 + 1) + (2 * nn - 3) * (kk - 1) - kk;
    const int64_t D = n <= 30 ? static_cast<int64_t>(std::pow(2.0, n)) - 1 : std::numeric_limits<int64_t>::max();
    const int64_t R = sorter_cost(k, n, Impl_Dir::INPUT_TO_OUTPUT);
    if (S < D && S < R)
        counter_sorter(k, inputs, formula, aux, outputs);
    else if (D < S && D < R)
        direct_sorter(k, inputs, formula, aux, outputs);
    else
        recursive_sorter(k, inputs, formula, aux, outputs, Impl_Dir::INPUT_TO_OUTPUT);
}

void recursive_sorter(int32_t k, const std::vector<int32_t>& inputs, ClauseDatabase& formula, AuxVarManager& aux,
                      std::vector<int32_t>& outputs, Impl_Dir direction) {
    const int32_t n = static_cast<int32_t>(inputs.size());
    const int32_t l = choose_split(k, n, direction);
    recursive_sorter_at(k, l, inputs, formula, aux, outputs, direction);
}

// Needs 0 < l < n: with an empty half the other would be the whole input, and sorting it would
// make no progress. Each half is cut to k outputs, since later ones cannot reach the first k of
// the merge.
void recursive_sorter_at(int32_t k, int32_t l, const std::vector<int32_t>& inputs, ClauseDatabase& formula,
                         AuxVarManager& aux, std::vector<int32_t>& outputs, Impl_Dir direction) {
    const std::vector<int32_t> left(inputs.begin(), inputs.begin() + l);
    const std::vector<int32_t> right(inputs.begin() + l, inputs.end());
    std::vector<int32_t> a, b;
    sort(k, left, formula, aux, a, direction);
    sort(k, right, formula, aux, b, direction);
    simplified_merge(k, a, b, formula, aux, outputs, direction);
}

// Running counter: s(j, i) is forced true once i of the first j inputs are true. With inputs true,
// false, true and k = 2, x1 forces s(1, 1), which carries to s(2, 1), and the third input together
// with s(2, 1) forces s(3, 2), the second output. k must not exceed n, which sort ensures.
void counter_sorter(int32_t k, const std::vector<int32_t>& x, ClauseDatabase& formula, AuxVarManager& aux,
                    std::vector<int32_t>& outputs) {
    const size_t n = x.size();
    const size_t kk = static_cast<size_t>(k);
    if (!bh::sys::can_reserve(n * kk * sizeof(int32_t))) {
        log_e("c [PBL] error: not enough memory for a counter network");
        throw std::bad_alloc();
    }
    // s(j, i) at index (j - 1) * k + (i - 1), defined for j >= i
    std::vector<int32_t> s(n * kk, 0);
    auto at = [&](size_t j, size_t i) -> int32_t& { return s[(j - 1) * kk + (i - 1)]; };
    for (size_t i = 1; i <= kk; ++i)
        for (size_t j = i; j <= n; ++j) at(j, i) = aux.get_variable();
    // First column: a true input starts a count of one, and the count carries on to the later
    // positions.
    for (size_t j = 1; j <= n; ++j) {
        formula.add_short_clause(-x[j - 1], at(j, 1));
        if (j > 1) formula.add_short_clause(-at(j - 1, 1), at(j, 1));
    }
    for (size_t i = 2; i <= kk; ++i)
        for (size_t j = i; j <= n; ++j) {
            formula.add_three_clause(-x[j - 1], -at(j - 1, i - 1), at(j, i));
            // At j = i the cell s(j - 1, i) is undefined and still 0, so the carry clause starts
            // one position later.
            if (j > i) formula.add_short_clause(-at(j - 1, i), at(j, i));
        }
    outputs.clear();
    for (size_t i = 1; i <= kk; ++i) outputs.push_back(at(n, i));
}

// One clause for each set of t inputs, t up to k: if all of them are true, output t is true. For n
// = 3 the mask 5 picks x[0] and x[2] and yields (-x[0], -x[2], outputs[1]). Lower outputs get
// their clauses from the smaller sets inside it. The loop runs about 2^n times, so n must stay
// small; sort calls it for 30 inputs at most.
void direct_sorter(int32_t k, const std::vector<int32_t>& x, ClauseDatabase& formula, AuxVarManager& aux,
                   std::vector<int32_t>& outputs) {
    const int32_t n = static_cast<int32_t>(x.size());
    outputs.clear();
    for (int32_t i = 0; i < k; ++i) outputs.push_back(aux.get_variable());
    std::vector<int32_t> clause;
    const uint64_t limit = uint64_t(1) << n;
    for (uint64_t mask = 1; mask < limit; ++mask) {
        const int t = __builtin_popcountll(mask);
        if (t > k) continue;
        clause.clear();
        for (int32_t j = 0; j < n; ++j)
            if ((mask >> j) & 1u) clause.push_back(-x[static_cast<size_t>(j)]);
        clause.push_back(outputs[static_cast<size_t>(t - 1)]);
        formula.add_clause(clause);
    }
}

// Merges two lists that are already sorted with true values first. An empty side makes the other
// one the result, without clauses or variables. outputs must be neither a nor b, because it is
// cleared before they are read.
void simplified_merge(int32_t k, const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                      ClauseDatabase& formula, AuxVarManager& aux, std::vector<int32_t>& outputs,
                      Impl_Dir direction) {
    outputs.clear();
    if (k <= 0) return;
    if (a.empty()) {
        outputs = b;
        return;
    }
    if (b.empty()) {
        outputs = a;
        return;
    }
    const int32_t p = static_cast<int32_t>(a.size()), q = static_cast<int32_t>(b.size());
    k = std::min(k, p + q);
    if (direction != Impl_Dir::INPUT_TO_OUTPUT) {
        recursive_merger(k, a, p, b, q, formula, aux, outputs, direction);
        return;
    }
    const int64_t P = p, Q = q, K = k;
    // M is the clause count of direct_merger when p and q are at most k: p = q = 2 and k = 3 give
    // 12 - 1 - 1 - 3 = 7, four clauses for single inputs and three for pairs.
    const int64_t M = (P + Q) * K - P * (P - 1) / 2 - Q * (Q - 1) / 2 - K * (K - 1) / 2;
    if (M < merger_cost(k, p, q, Impl_Dir::INPUT_TO_OUTPUT))
        direct_merger(k, a, b, formula, aux, outputs);
    else
        recursive_merger(k, a, p, b, q, formula, aux, outputs, Impl_Dir::INPUT_TO_OUTPUT);
}

// Odd-even merge: the odd positions of both lists are merged into v, the even ones into w, and
// comparators then put neighbours in order. Both lists must be non-empty, as a[0] and b[0] are
// read without a test.
void recursive_merger(int32_t k, const std::vector<int32_t>& a, int32_t p, const std::vector<int32_t>& b, int32_t q,
                      ClauseDatabase& formula, AuxVarManager& aux, std::vector<int32_t>& outputs,
                      Impl_Dir direction) {
    outputs.clear();
    if (k == 1) {
        const int32_t c = aux.get_variable();
        max_comparator(a[0], b[0], c, formula, direction);
        outputs.push_back(c);
        return;
    }
    // Entries after the k-th cannot influence the first k outputs, so they are cut off.
    p = std::min(p, k);
    q = std::min(q, k);
    if (p == 1 && q == 1) {
        const int32_t d = aux.get_variable();
        const int32_t c = aux.get_variable();
        comparator(a[0], b[0], d, c, formula, direction);
        outputs = {d, c};
        return;
    }
    std::vector<int32_t> a_odd, a_even, b_odd, b_even;
    // i counts from 0, so an even i is an odd position.
    for (int32_t i = 0; i < p; ++i) (i % 2 == 0 ? a_odd : a_even).push_back(a[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < q; ++i) (i % 2 == 0 ? b_odd : b_even).push_back(b[static_cast<size_t>(i)]);
    std::vector<int32_t> v, w;
    // v may get one output more than w because its head goes straight out as the overall maximum.
    simplified_merge(k / 2 + 1, a_odd, b_odd, formula, aux, v, direction);
    simplified_merge(k / 2, a_even, b_even, formula, aux, w, direction);
    outputs.push_back(v[0]);
    size_t j = 2, i = 1;
    bool done = false;
    // Pairs v[1] with w[0], v[2] with w[1] and so on. For k = 4 and two lists of two, the head
    // gives one output, the pair (v[1], w[0]) gives two more, and the leftover w[1] is the fourth.
    while (v.size() >= 2 && i <= w.size() && j <= v.size()) {
        const int64_t size = static_cast<int64_t>(outputs.size());
        if (size <= k - 2) {
            const int32_t c1 = aux.get_variable();
            const int32_t c2 = aux.get_variable();
            comparator(v[j - 1], w[i - 1], c1, c2, formula, direction);
            outputs.push_back(c1);
            outputs.push_back(c2);
            if (static_cast<int64_t>(outputs.size()) == k) {
                done = true;
                break;
            }
        } else if (size == k - 1) {
            // Only one output is still wanted, so the AND of this pair is left out.
            const int32_t c = aux.get_variable();
            max_comparator(v[j - 1], w[i - 1], c, formula, direction);
            outputs.push_back(c);
            done = true;
            break;
        }
        ++j;
        ++i;
    }
    // The pairs ran out before k was reached. The element left without a partner is already in
    // place and needs no comparator.
    if (!done) {
        if (j <= v.size())
            outputs.push_back(v.back());
        else if (i <= w.size())
            outputs.push_back(w.back());
    }
}

// Output i + j is forced when a has at least i and b at least j true literals; the first two loops
// cover one list reaching the count alone. Because the lists are sorted, one literal of each is
// enough to say so. Sums past k have no output and are skipped.
void direct_merger(int32_t k, const std::vector<int32_t>& a, const std::vector<int32_t>& b, ClauseDatabase& formula,
                   AuxVarManager& aux, std::vector<int32_t>& outputs) {
    outputs.clear();
    for (int32_t i = 0; i < k; ++i) outputs.push_back(aux.get_variable());
    const int32_t p = static_cast<int32_t>(a.size()), q = static_cast<int32_t>(b.size());
    for (int32_t i = 1; i <= std::min(k, p); ++i) formula.add_short_clause(-a[i - 1], outputs[i - 1]);
    for (int32_t i = 1; i <= std::min(k, q); ++i) formula.add_short_clause(-b[i - 1], outputs[i - 1]);
    for (int32_t i = 1; i <= p; ++i)
        for (int32_t j = 1; j <= q; ++j)
            if (i + j <= k) formula.add_three_clause(-a[i - 1], -b[j - 1], outputs[i + j - 1]);
}

// The dry runs count into a database without a configuration, so that they do
// not replace the process-wide formula configuration.
int64_t split_sorter_cost(int32_t k, int32_t n, int32_t l, Impl_Dir direction) {
    const Key3 key{k, n, l};
    int64_t value;
    if (split_sorter_cost_table().find(key, value)) return value;
    struct Counter : ClauseDatabase {
        int64_t count = 0;
        void addClauseIntern(const std::vector<int32_t>&) override { ++count; }
    } counter;
    // The inputs are variables 1 to n, so new ones are requested from n + 1.
    AuxVarManager aux(n + 1);
    std::vector<int32_t> out;
    // l is fixed here, so the count belongs to this split, while the two halves still choose their
    // own form through sort.
    recursive_sorter_at(k, l, iota_vars(1, n), counter, aux, out, direction);
    return split_sorter_cost_table().insert(key, counter.count);
}

int64_t merger_cost(int32_t k, int32_t p, int32_t q, Impl_Dir direction) {
    const Key3 key{k, p, q};
    int64_t value;
    if (merger_cost_table().find(key, value)) return value;
    struct Counter : ClauseDatabase {
        int64_t count = 0;
        void addClauseIntern(const std::vector<int32_t>&) override { ++count; }
    } counter;
    AuxVarManager aux(p + q + 1);
    std::vector<int32_t> out;
    // recursive_merger is called directly, because simplified_merge would ask for this same cost
    // before it is stored and never return.
    recursive_merger(k, iota_vars(1, p), p, iota_vars(p + 1, q), q, counter, aux, out, direction);
    return merger_cost_table().insert(key, counter.count);
}

int64_t sorter_cost(int32_t k, int32_t n, Impl_Dir direction) {
    const Key2 key{k, n};
    int64_t value;
    if (sorter_cost_table().find(key, value)) return value;
    struct Counter : ClauseDatabase {
        int64_t count = 0;
        void addClauseIntern(const std::vector<int32_t>&) override { ++count; }
    } counter;
    AuxVarManager aux(n + 1);
    std::vector<int32_t> out;
    const int32_t l = choose_split(k, n, direction);
    recursive_sorter_at(k, l, iota_vars(1, n), counter, aux, out, direction);
    return sorter_cost_table().insert(key, counter.count);
}

}  // namespace Sorting

// ---------------------------------------------------------------------------
// CardEncoding

namespace {

// n times the squared ceiling of log2 n: 10 literals give 4 * 4 * 10 = 160. The first test also
// keeps log2 away from 0.
int64_t closed_estimate(int64_t n) {
    if (n <= 1) return 0;
    const double lg = std::ceil(std::log2(static_cast<double>(n)));
    return static_cast<int64_t>(std::pow(lg, 2.0)) * n;
}

// Weights are dropped, so the list describes the constraint correctly only when its weights are
// all 1.
std::vector<int32_t> literals_of(const PBConstraint& c) {
    std::vector<int32_t> x;
    x.reserve(c.get_weighted_literals().size());
    for (const auto& wl : c.get_weighted_literals()) x.push_back(wl.lit);
    return x;
}

// Unit clauses of the bounds on the outputs; the network is already written.
void bound_units(const PBConstraint& c, const std::vector<int32_t>& y, ClauseDatabase& formula, bool geq_positive_only) {
    const int64_t k = c.get_leq();
    const int64_t m = static_cast<int64_t>(y.size());
    const size_t pushed = c.get_conditionals().size();
    formula.add_conditionals(c.get_conditionals());
    // Indices start at 0, so y[k] means at least k + 1 true inputs, and forbidding it caps the
    // count at k. When k is at least m there is no such output and no clause is needed.
    if (k >= 0 && k < m) formula.add_short_clause(-y[static_cast<size_t>(k)], 0);
    if (c.get_comparator() == Comparator::BOTH) {
        const int64_t g = c.get_geq();
        // More true inputs are demanded than there are outputs. The contradiction is added while
        // the conditionals are pushed, just as the units are.
        if (g > m) {
            formula.add_unsat();
        } else if (!geq_positive_only || g > 0) {
            for (int64_t i = 0; i < g; ++i) formula.add_short_clause(y[static_cast<size_t>(i)], 0);
        }
    }
    formula.pop_conditionals(pushed);
}

// Clamps before narrowing, so a huge bound cannot wrap to a negative size; sort then cuts it to
// the number of inputs.
int32_t sort_size(int64_t k) {
    return static_cast<int32_t>(std::min<int64_t>(k, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void CardEncoding::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    if (config->print_used_encodings) log_i("c encode with card");
    const std::vector<int32_t> x = literals_of(c);
    const int64_t n = static_cast<int64_t>(x.size());
    const int64_t k = c.get_leq();
    std::vector<int32_t> y;
    // At most k of n true is the same as at least n - k false. For n = 10 and k = 8 this takes 2
    // outputs over the negated literals rather than 9 over the plain ones. Being a lower bound, it
    // needs the output-to-input clauses. With k >= n nothing has to be written.
    if (c.get_comparator() == Comparator::LEQ && k > n / 2) {
        std::vector<int32_t> neg(x.size());
        for (size_t i = 0; i < x.size(); ++i) neg[i] = -x[i];
        const int64_t m = n - k;
        if (m > 0) Sorting::sort(sort_size(m), neg, formula, aux, y, Sorting::Impl_Dir::OUTPUT_TO_INPUT);
        const size_t pushed = c.get_conditionals().size();
        formula.add_conditionals(c.get_conditionals());
        for (int32_t o : y) formula.add_short_clause(o, 0);
        formula.pop_conditionals(pushed);
        return;
    }
    const Sorting::Impl_Dir dir =
        c.get_comparator() == Comparator::BOTH ? Sorting::Impl_Dir::BOTH : Sorting::Impl_Dir::INPUT_TO_OUTPUT;
    // Output k + 1 is the one to be forbidden, hence one more than the bound.
    Sorting::sort(sort_size(k + 1), x, formula, aux, y, dir);
    bound_units(c, y, formula, false);
}

void CardEncoding::encode_incremental(std::shared_ptr<IncSimplePBConstraint>& c, ClauseDatabase& formula,
                                      AuxVarManager& aux) {
    if (config->print_used_encodings) log_i("c encode incremental with card");
    const std::vector<int32_t> x = literals_of(*c);
    std::vector<int32_t> y;
    const Sorting::Impl_Dir dir =
        c->get_comparator() == Comparator::BOTH ? Sorting::Impl_Dir::BOTH : Sorting::Impl_Dir::INPUT_TO_OUTPUT;
    // The negated form from encode is not used, since later bounds index these outputs as counts
    // of true literals. The leq + 1 outputs are enough for upper bounds that shrink.
    Sorting::sort(sort_size(c->get_leq() + 1), x, formula, aux, y, dir);
    bound_units(*c, y, formula, true);
    c->set_incremental_data(std::make_shared<CardIncData>(y));
}

int64_t CardEncoding::incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>& c) {
    return closed_estimate(c->get_n());
}

int64_t CardEncoding::cost_estimate(const SimplePBConstraint& c) {
    const int64_t e = closed_estimate(c.get_n());
    // The closed formula acts as a cheap gate: past the limit its value is returned and no network
    // is built. Otherwise the real encoding runs into a counter with its own variables.
    if (e > config->max_clauses_per_constraint) return e;
    CountingClauseDatabase counter(config);
    AuxVarManager aux(1000000);
    encode(c, counter, aux);
    return counter.clause_count;
}

// A bound of 3 asserts outputs[2], the third output. It takes effect through output-to-input
// clauses, which encode_incremental writes for BOTH. A bound of 0 or less adds nothing.
void CardEncoding::CardIncData::encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager&,
                                               std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    const int64_t m = static_cast<int64_t>(outputs.size());
    if (new_geq > m)
        formula.add_unsat();
    else if (new_geq > 0)
        formula.add_short_clause(outputs[static_cast<size_t>(new_geq - 1)], 0);
    formula.pop_conditionals(conditionals.size());
}

// Forbids outputs[new_leq], so a bound of 2 rules out a third true literal. A bound at or above
// the number of outputs writes nothing. No new variables are needed, as the network from the first
// encoding is reused.
void CardEncoding::CardIncData::encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager&,
                                               std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    if (new_leq >= 0 && new_leq < static_cast<int64_t>(outputs.size()))
        formula.add_short_clause(-outputs[static_cast<size_t>(new_leq)], 0);
    formula.pop_conditionals(conditionals.size());
}

}  // namespace PBL
