/*
 * Loads a weighted clause set and offers the edits that change it. Loading checks the input,
 * converts signed numbers to literal codes, then sorts the clauses and builds the occurrence
 * lists. Each later edit must keep four things in step: the sorted literals, the signature, the
 * occurrence lists and the tracker's log. Clause indexes stay stable, because removal only sets a
 * flag. Label masks are not refreshed by these edits; update_label_mask() does that on request.
 */
#include "maxsat/preprocessor/model/problem_instance.h"

#include <algorithm>
#include <cstdlib>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"

namespace mxpr {

// Literals 64 apart, such as 3 and 67, share a bit. A bit missing from another clause's signature
// therefore rules out containment, but matching bits do not prove it.
void Clause::compute_signature() noexcept {
    uint64_t s = 0;
    for (int32_t l : lits) s |= uint64_t(1) << (l & 63);
    signature = s;
}

// No weights at all means hard; otherwise every column has to be hard.
bool Clause::is_hard() const noexcept {
    for (uint64_t w : weights)
        if (w != hard_weight) return false;
    return true;
}

bool Clause::contains(int32_t lit) const noexcept { return std::binary_search(lits.begin(), lits.end(), lit); }

void Clause::replace_literal(int32_t old_lit, int32_t new_lit) {
    // Shifts the literals in between by one place instead of sorting again: 2 to 7 in {2, 5, 9}
    // gives {5, 7, 9}. new_lit must not be present already, as duplicates are not merged.
    if (old_lit < new_lit) {
        auto p = std::find(lits.begin(), lits.end(), old_lit);
        if (p != lits.end()) {
            auto q = p;
            while (q + 1 != lits.end() && *(q + 1) < new_lit) {
                *q = *(q + 1);
                ++q;
            }
            *q = new_lit;
        }
    } else if (new_lit < old_lit) {
        // The mirror case, shifting upwards: 9 to 3 in {2, 5, 9} gives {2, 3, 5}.
        auto p = std::upper_bound(lits.begin(), lits.end(), new_lit);
        auto o = std::find(p, lits.end(), old_lit);
        if (o != lits.end()) {
            for (auto q = o; q != p; --q) *q = *(q - 1);
            *p = new_lit;
        }
    }
    compute_signature();
}

bool ProblemInstance::init_instance(const std::vector<std::vector<int32_t>>& input,
                                    const std::vector<uint64_t>& weights, uint64_t top) {
    return load_input(input, nullptr, weights, top);
}

bool ProblemInstance::init_instance(std::vector<std::vector<int32_t>>&& input, const std::vector<uint64_t>& weights,
                                    uint64_t top) {
    // The same vector goes in twice, once to read and once to move from. That works because all
    // sizes and values are read before the first clause is moved out.
    return load_input(input, &input, weights, top);
}

bool ProblemInstance::load_input(const std::vector<std::vector<int32_t>>& input,
                                 std::vector<std::vector<int32_t>>* owned, const std::vector<uint64_t>& weights,
                                 uint64_t top) {
    objectives = 1;
    int64_t largest = 0;
    size_t literal_count = 0;
    for (const auto& c : input) {
        literal_count += c.size();
        for (int32_t x : c) {
            if (x == 0) {
                BH_LOG(bh::logs::error, bh::logs::unit_mxpr, "Input clause holds the literal 0.");
                return false;
            }
            // Widened first, since the absolute value of the smallest 32-bit number does not fit
            // in 32 bits.
            const int64_t a = std::llabs(static_cast<int64_t>(x));
            if (a > largest) largest = a;
        }
    }
    // Must precede init(), which doubles each number in 32-bit arithmetic.
    if (largest > max_input_variable) {
        BH_LOG(bh::logs::error, bh::logs::unit_mxpr, "Input variable %lld is beyond the preprocessor's limit %lld.",
               static_cast<long long>(largest), static_cast<long long>(max_input_variable));
        return false;
    }
    const size_t vars = static_cast<size_t>(largest) + 1;
    const size_t bytes = input.size() * (sizeof(Clause) + 2 * sizeof(int32_t)) + literal_count * 3 * sizeof(int32_t) +
                         vars * (2 * sizeof(std::vector<int32_t>) + 3 * sizeof(int32_t));
    if (!bh::sys::can_reserve(bytes)) {
        BH_LOG(bh::logs::error, bh::logs::unit_mxpr, "Not enough memory to preprocess %zu clauses over %zu variables.",
               input.size(), vars);
        return false;
    }
    clauses.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (load_stopped(i)) return false;
        Clause c;
        if (owned) c.lits = std::move((*owned)[i]);
        else c.lits = input[i];
        // Clauses beyond the end of weights count as hard. With top 10 and weights {3, 10}, the
        // first of three clauses is soft with weight 3 and the other two are hard.
        const uint64_t w = i < weights.size() ? weights[i] : top;
        if (w < top) c.weights.push_back(w);
        clauses.push_back(std::move(c));
    }
    return init(top);
}

// Expects signed numbers counted from 1 in the clauses and replaces them by codes, so it must run
// only once on the same clauses. Without any literal, variables still becomes 1.
bool ProblemInstance::init(uint64_t top) {
    int32_t largest = 0;
    for (const Clause& c : clauses)
        for (int32_t x : c.lits) largest = std::max(largest, std::abs(x) - 1);
    variables = largest + 1;
    size_t step = 0;
    for (Clause& c : clauses) {
        if (load_stopped(++step)) return false;
        // 3 becomes 4 and -3 becomes 5: the code shifted right by one is the variable, here 2, and
        // the low bit is the sign.
        for (int32_t& x : c.lits) x = x > 0 ? 2 * x - 2 : 2 * -x - 1;
        for (uint64_t w : c.weights)
            if (w >= top) {
                c.weights.clear();
                break;
            }
        // contains() searches by bisection and the occurrence lists expect each clause once per
        // literal, so order and uniqueness are both needed.
        std::sort(c.lits.begin(), c.lits.end());
        c.lits.erase(std::unique(c.lits.begin(), c.lits.end()), c.lits.end());
        c.compute_signature();
    }
    label_mask.resize(static_cast<size_t>(variables), 0);
    occurrences.resize(2 * static_cast<size_t>(variables));
    removed.resize(clauses.size(), 0);
    tracker.reset(variables);
    for (size_t i = 0; i < clauses.size(); ++i) {
        if (load_stopped(i)) return false;
        for (int32_t l : clauses[i].lits) occurrences[static_cast<size_t>(l)].push_back(static_cast<int32_t>(i));
    }
    return true;
}

bool ProblemInstance::load_stopped(size_t i) const {
    // Asks only at 4095, 8191 and so on, which keeps the check cheap inside the loading loops.
    if ((i & 4095u) != 4095u) return false;
    return bh::run_should_end(run_deadline);
}

void ProblemInstance::erase_occurrence(int32_t lit, int32_t c) {
    std::vector<int32_t>& o = occurrences[static_cast<size_t>(lit)];
    for (size_t i = 0; i < o.size(); ++i)
        if (o[i] == c) {
            // The last entry fills the gap, so the order changes, and with it possibly the first
            // entry that the label functions read.
            o[i] = o.back();
            o.pop_back();
            return;
        }
}

void ProblemInstance::remove_clause(int32_t c) {
    tracker.push_removed_clause(c);
    removed[static_cast<size_t>(c)] = 1;
    // The literals stay in the removed clause, because the tracker reads them later to answer
    // questions about touched items.
    for (int32_t l : clause(c).lits) erase_occurrence(l, c);
}

// lits must be literal codes, sorted and distinct, since nothing here arranges them. It is read
// again after clauses has grown, so it must not refer to a list inside clauses, which growth can
// move.
void ProblemInstance::add_clause(const std::vector<int32_t>& lits, const std::vector<uint64_t>& weights) {
    const auto index = static_cast<int32_t>(clauses.size());
    Clause c;
    c.lits = lits;
    c.weights = weights;
    c.compute_signature();
    clauses.push_back(std::move(c));
    for (int32_t l : lits) occurrences[static_cast<size_t>(l)].push_back(index);
    removed.push_back(0);
    tracker.push_changed_clause(index);
}

void ProblemInstance::add_literal(int32_t lit, int32_t c) {
    Clause& cl = clause(c);
    // A literal already present returns before anything is logged.
    if (std::find(cl.lits.begin(), cl.lits.end(), lit) != cl.lits.end()) return;
    tracker.push_changed_clause(c);
    cl.lits.insert(std::upper_bound(cl.lits.begin(), cl.lits.end(), lit), lit);
    cl.compute_signature();
    occurrences[static_cast<size_t>(lit)].push_back(c);
}

void ProblemInstance::remove_literal(int32_t lit, int32_t c) {
    tracker.push_changed_clause(c);
    tracker.push_removed_literal(lit);
    Clause& cl = clause(c);
    auto p = std::find(cl.lits.begin(), cl.lits.end(), lit);
    if (p != cl.lits.end()) cl.lits.erase(p);
    cl.compute_signature();
    erase_occurrence(lit, c);
}

void ProblemInstance::replace_literal(int32_t old_lit, int32_t new_lit, int32_t c) {
    tracker.push_changed_clause(c);
    tracker.push_removed_literal(old_lit);
    clause(c).replace_literal(old_lit, new_lit);
    erase_occurrence(old_lit, c);
    occurrences[static_cast<size_t>(new_lit)].push_back(c);
}

void ProblemInstance::move_weights(int32_t from, int32_t to) {
    // Onto itself nothing moves: added and then cleared, the weights would be lost.
    if (from == to) return;
    std::vector<uint64_t>& f = clause(from).weights;
    std::vector<uint64_t>& t = clause(to).weights;
    if (t.size() < f.size()) t.resize(f.size(), 0);
    // Column by column: {2, 3} moved onto {5} gives {7, 3}. The source keeps zeros instead of an
    // empty list, as an empty list would make it hard.
    for (size_t i = 0; i < f.size(); ++i) {
        t[i] += f[i];
        f[i] = 0;
    }
}

// Takes the smaller weight in each column from both clauses, which must be different ones. {5, 0}
// and {3, 4} return {3, 0} and keep {2, 0} and {0, 4}.
std::vector<uint64_t> ProblemInstance::take_common_weight(int32_t c1, int32_t c2) {
    std::vector<uint64_t>& a = clause(c1).weights;
    std::vector<uint64_t>& b = clause(c2).weights;
    const size_t n = std::min(a.size(), b.size());
    std::vector<uint64_t> out(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t m = std::min(a[i], b[i]);
        if (m != 0) {
            a[i] -= m;
            b[i] -= m;
        }
        out[i] = m;
    }
    return out;
}

std::vector<uint64_t> ProblemInstance::soft_weight_sum() const {
    std::vector<uint64_t> sums(static_cast<size_t>(objectives < 0 ? 0 : objectives), 0);
    for (size_t i = 0; i < clauses.size(); ++i) {
        if (removed[i] || clauses[i].is_hard()) continue;
        const std::vector<uint64_t>& w = clauses[i].weights;
        for (size_t k = 0; k < w.size() && k < sums.size(); ++k) sums[k] += w[k];
    }
    return sums;
}

int32_t ProblemInstance::add_variable() {
    // One list per sign. These, the mask and the tracker must all grow before the new index is
    // handed out.
    occurrences.emplace_back();
    occurrences.emplace_back();
    label_mask.push_back(0);
    tracker.add_variable();
    return variables++;
}

bool ProblemInstance::is_unused(int32_t v) const noexcept {
    return occ(2 * v).empty() && occ(2 * v + 1).empty();
}

uint64_t ProblemInstance::label_weight(int32_t v, int32_t column) const noexcept {
    const uint32_t m = label_mask[static_cast<size_t>(v)];
    int32_t lit;
    // Bits 0 to 15 stand for the positive literal and 16 to 31 for the negated one, so column must
    // be below 16. For column 2 these are bits 2 and 18.
    if (m & (1u << column)) lit = 2 * v;
    else if (m & (1u << (16 + column))) lit = 2 * v + 1;
    else return 0;
    const std::vector<int32_t>& o = occ(lit);
    if (o.empty() || static_cast<size_t>(o[0]) >= clauses.size()) return 0;
    const std::vector<uint64_t>& w = clauses[static_cast<size_t>(o[0])].weights;
    return static_cast<size_t>(column) < w.size() ? w[static_cast<size_t>(column)] : 0;
}

void ProblemInstance::update_label_mask(int32_t v) {
    uint32_t& m = label_mask[static_cast<size_t>(v)];
    m = 0;
    // Only the first clause of each literal is examined, so call this again after edits that
    // change which one comes first. Weights {0, 4} on the negated side set bit 17.
    const std::vector<int32_t>& n = occ(2 * v + 1);
    if (!n.empty() && clause(n[0]).is_soft()) {
        const std::vector<uint64_t>& w = clause(n[0]).weights;
        for (size_t j = 0; j < w.size() && j < 16; ++j)
            if (w[j] != 0) m |= 1u << (16 + j);
    }
    const std::vector<int32_t>& p = occ(2 * v);
    if (!p.empty() && clause(p[0]).is_soft()) {
        const std::vector<uint64_t>& w = clause(p[0]).weights;
        for (size_t j = 0; j < w.size() && j < 16; ++j)
            if (w[j] != 0) m |= 1u << j;
    }
}

}  // namespace mxpr
