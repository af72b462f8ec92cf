/*
 * Encodes weighted at-most, and optionally at-least, constraints with a counter table whose cell
 * s(i, j) stands for "the first i literals weigh at least j". Both entry points go through
 * encode_counter, which allocates the cells, links each row to the one before it and then adds the
 * bounds under the constraint's conditionals. An incremental encoding also keeps the last row as
 * outputs, and SWCIncData later tightens either bound with a clause on one of them. The member
 * flag and output list carry state between these steps, so they are reset after each incremental
 * call, including one that throws.
 */
#include "pbl/swc_encoder.h"

#include <cstdint>
#include <new>

#include "framework/memory_check.h"
#include "pbl/inc_pb_constraint.h"
#include "pbl/pb_log.h"

namespace PBL {

void SWC_Encoder::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    if (config->print_used_encodings) log_i("c encode with SWC");
    encode_counter(c, formula, aux, false);
}

void SWC_Encoder::encode_incremental(std::shared_ptr<IncSimplePBConstraint>& c, ClauseDatabase& formula,
                                     AuxVarManager& aux) {
    if (config->print_used_encodings) log_i("c encode incremental with SWC");
    // encode_counter reads this flag to add both implication directions and to save the last row.
    // Left set, it would make a later plain encode do the same.
    is_incremental = true;
    try {
        encode_counter(*c, formula, aux, true);
    } catch (...) {
        is_incremental = false;
        outputs.clear();
        throw;
    }
    is_incremental = false;
    // SWCIncData stores its own copy of the outputs, so clearing the member afterwards does not
    // affect it.
    c->set_incremental_data(std::make_shared<SWCIncData>(outputs));
    outputs.clear();
}

namespace {
// factor * n * k, INT64_MAX where the product leaves 64 bits
int64_t saturated_product(int64_t factor, int64_t n, int64_t k) {
    int64_t a, b;
    if (__builtin_mul_overflow(factor, n, &a) || __builtin_mul_overflow(a, k, &b)) return INT64_MAX;
    return b;
}
}  // namespace

int64_t SWC_Encoder::incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>& c) {
    return saturated_product(4, c->get_n(), c->get_leq());
}

// Each cell costs roughly two clauses for one direction, carrying and adding, and two more for the
// reverse. With n = 10 and an upper bound of 5 that gives 100, or 200 for BOTH.
int64_t SWC_Encoder::cost_estimate(const SimplePBConstraint& c) {
    return saturated_product(c.get_comparator() == Comparator::BOTH ? 4 : 2, c.get_n(), c.get_leq());
}

// With weights 2 and 3 and K = 4, x(1) sets s(1,1) and s(1,2), x(2) alone sets s(2,1) to s(2,3),
// and s(1,1) with x(2) sets s(2,4). The bound then forbids x(2) together with s(1,2), since 2 + 3
// exceeds 4.
void SWC_Encoder::encode_counter(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux,
                                 bool two_way) {
    // An upper bound needs only weight implying cells. A lower bound asserts cells, so true cells
    // must also force enough literals; incremental use may tighten either side later and needs
    // both directions.
    if (c.get_comparator() == Comparator::BOTH || is_incremental) two_way = true;
    outputs.clear();
    const auto& lits = c.get_weighted_literals();
    const int64_t n = static_cast<int64_t>(lits.size());
    const int64_t K = c.get_leq();
    if (n == 0 || K <= 0) {
        // Nothing to count: only the lower bound can fail.
        const size_t pushed = c.get_conditionals().size();
        formula.add_conditionals(c.get_conditionals());
        if (c.get_comparator() == Comparator::BOTH && c.get_geq() > 0) formula.add_unsat();
        formula.pop_conditionals(pushed);
        return;
    }
    // n * K is compared by division first: near 2^63 the product leaves 64 bits
    constexpr uint64_t max_cells = uint64_t(1) << 40;
    // Both n and K are at least 1 here, so the casts and the division are well defined. For
    // integers, K > max_cells / n holds exactly when n * K > max_cells.
    const bool too_many = static_cast<uint64_t>(K) > max_cells / static_cast<uint64_t>(n);
    const uint64_t cells = too_many ? 0 : static_cast<uint64_t>(n) * static_cast<uint64_t>(K);
    if (too_many || !bh::sys::can_reserve(cells * sizeof(int32_t))) {
        log_e("c [PBL] error: not enough memory for the SWC counter table");
        throw std::bad_alloc();
    }
    table.assign(cells, 0);
    // Maps 1-based row and column to a row-major index: with K = 5, s(2,3) is entry 1 * 5 + 2 = 7.
    auto s = [&](int64_t i, int64_t j) -> int32_t { return table[static_cast<size_t>((i - 1) * K + (j - 1))]; };
    auto x = [&](int64_t i) { return lits[static_cast<size_t>(i - 1)].lit; };
    auto w = [&](int64_t i) { return lits[static_cast<size_t>(i - 1)].weight; };
    for (auto& v : table) v = aux.get_variable();
    // Weight once reached stays reached when further literals are considered.
    for (int64_t i = 2; i <= n; ++i)
        for (int64_t j = 1; j <= K; ++j) formula.add_short_clause(-s(i - 1, j), s(i, j));
    // A true literal reaches every column up to its own weight, whatever came before it.
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t j = 1; j <= w(i) && j <= K; ++j) formula.add_short_clause(-x(i), s(i, j));
    // Adds the weight of x(i) to what the previous row reached. Sums beyond K have no column and
    // are excluded by the bound clauses further down.
    for (int64_t i = 2; i <= n; ++i)
        for (int64_t j = 1; j <= K - w(i); ++j) formula.add_three_clause(-s(i - 1, j), -x(i), s(i, j + w(i)));
    if (two_way) {
        // Without x(i), row i can reach no more than row i - 1 did.
        for (int64_t i = 2; i <= n; ++i)
            for (int64_t j = 1; j <= K; ++j) formula.add_three_clause(-s(i, j), x(i), s(i - 1, j));
        // Even with x(i) true, the earlier literals must supply the remaining j - w(i). Columns up
        // to w(i) need no such clause because x(i) suffices for them.
        for (int64_t i = 2; i <= n; ++i)
            for (int64_t j = w(i) + 1; j <= K; ++j)
                formula.add_three_clause(-s(i, j), s(i - 1, j), s(i - 1, j - w(i)));
        for (int64_t j = 1; j <= w(1) && j <= K; ++j) formula.add_short_clause(-s(1, j), x(1));
    }
    // The first literal alone cannot weigh more than w(1), so the rest of row 1 is fixed to false.
    for (int64_t j = w(1) + 1; j <= K; ++j) formula.add_short_clause(-s(1, j), 0);
    if (is_incremental)
        for (int64_t j = 1; j <= K; ++j) outputs.push_back(s(n, j));
    // Everything above defines the counter and holds unconditionally; only the bounds below depend
    // on the conditionals, and exactly as many are popped as were pushed.
    const size_t pushed = c.get_conditionals().size();
    formula.add_conditionals(c.get_conditionals());
    for (int64_t i = 2; i <= n; ++i) {
        // If the earlier literals already weigh at least K - w(i) + 1, adding x(i) would give K +
        // 1. For K = 4 and w(i) = 3 the column is 2.
        const int64_t col = K - w(i) + 1;
        if (col >= 1 && col <= K) formula.add_short_clause(-s(i - 1, col), -x(i));
    }
    if (c.get_comparator() == Comparator::BOTH)
        for (int64_t j = 1; j <= c.get_geq() && j <= K; ++j) formula.add_short_clause(s(n, j), 0);
    formula.pop_conditionals(pushed);
    table.clear();
}

// outputs[j - 1] means the total weight is at least j. With four outputs, a bound of 3 asserts
// outputs[2], a bound of 5 is unsatisfiable because no such weight is counted, and 0 or less adds
// nothing.
void SWC_Encoder::SWCIncData::encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager&,
                                             std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    if (new_geq > 0 && new_geq <= static_cast<int64_t>(outputs.size()))
        formula.add_short_clause(outputs[static_cast<size_t>(new_geq - 1)], 0);
    else if (new_geq > static_cast<int64_t>(outputs.size()))
        formula.add_unsat();
    formula.pop_conditionals(conditionals.size());
}

// Denies outputs[new_leq], which means weight new_leq + 1 or more. With four outputs, a bound of 2
// negates outputs[2], while 4 or more adds nothing, as the original upper bound is already in
// force.
void SWC_Encoder::SWCIncData::encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager&,
                                             std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    if (new_leq >= 0 && new_leq < static_cast<int64_t>(outputs.size()))
        formula.add_short_clause(-outputs[static_cast<size_t>(new_leq)], 0);
    formula.pop_conditionals(conditionals.size());
}

}  // namespace PBL
