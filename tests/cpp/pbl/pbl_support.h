#pragma once
// Helpers of the pseudo-Boolean library tests: a CDST oracle over a clause
// list and the projection check of an encoding against its constraint.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pbl/pbl.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/solver.h"
#include "support/log_capture.h"

namespace pbl_test {

using Clauses = std::vector<std::vector<int32_t>>;

// One CDST instance over a fixed clause list, asked under assumptions.
class Oracle {
public:
    explicit Oracle(const Clauses& clauses, int max_var) {
        solver_.reset();
        if (max_var > 0) solver_.reserve_vars(max_var);
        for (const auto& c : clauses) {
            for (int32_t l : c) solver_.add(l);
            solver_.add(0);
        }
    }
    // true when satisfiable under the assumptions
    bool sat(const std::vector<int32_t>& assumptions) {
        for (int32_t a : assumptions) solver_.assume(a);
        const int r = solver_.solve();
        EXPECT_TRUE(r == 10 || r == 20) << "solver answer " << r;
        return r == 10;
    }
    int value(int lit) { return solver_.literal_value(lit); }

private:
    cdst::cd_solver solver_;
};

// Sum of the weights of the true literals under the assignment (bit v-1 of mask is variable v).
inline int64_t weighted_sum(const std::vector<PBL::WeightedLit>& lits, uint64_t mask) {
    int64_t s = 0;
    for (const auto& wl : lits) {
        const int32_t v = wl.lit > 0 ? wl.lit : -wl.lit;
        const bool val = (mask >> (v - 1)) & 1u;
        if (val == (wl.lit > 0)) s += wl.weight;
    }
    return s;
}

inline bool lit_true(int32_t lit, uint64_t mask) {
    const int32_t v = lit > 0 ? lit : -lit;
    return (((mask >> (v - 1)) & 1u) != 0) == (lit > 0);
}

inline bool holds(PBL::Comparator cmp, int64_t sum, int64_t leq, int64_t geq) {
    switch (cmp) {
        case PBL::Comparator::LEQ: return sum <= leq;
        case PBL::Comparator::GEQ: return sum >= geq;
        default: return geq <= sum && sum <= leq;
    }
}

inline bool satisfied(const PBL::PBConstraint& c, uint64_t mask) {
    for (int32_t cond : c.get_conditionals())
        if (!lit_true(cond, mask)) return true;
    return holds(c.get_comparator(), weighted_sum(c.get_weighted_literals(), mask), c.get_leq(), c.get_geq());
}

// Every assignment of variables 1..n: the clauses are satisfiable under it
// exactly when `expected` says so. Returns the number of mismatches.
template <typename Expected>
int projection_mismatches(const Clauses& clauses, int n, int max_var, Expected&& expected, std::string* first = nullptr) {
    Oracle oracle(clauses, max_var);
    int bad = 0;
    std::vector<int32_t> assumptions;
    for (uint64_t mask = 0; mask < (uint64_t(1) << n); ++mask) {
        assumptions.clear();
        for (int v = 1; v <= n; ++v) assumptions.push_back(((mask >> (v - 1)) & 1u) ? v : -v);
        const bool want = expected(mask);
        const bool got = oracle.sat(assumptions);
        if (want != got) {
            if (bad == 0 && first) *first = "assignment mask " + std::to_string(mask) + " expected " +
                                             (want ? "sat" : "unsat");
            ++bad;
        }
    }
    return bad;
}

inline int max_var_of(const Clauses& clauses, int at_least) {
    int m = at_least;
    for (const auto& c : clauses)
        for (int32_t l : c) m = std::max(m, l > 0 ? l : -l);
    return m;
}

inline std::string text_of(const PBL::PBConstraint& c) {
    std::string s;
    c.to_string2(s);
    if (!c.get_conditionals().empty()) {
        s += " if";
        for (int32_t x : c.get_conditionals()) s += " " + std::to_string(x);
    }
    return s;
}

inline std::string text_of(const Clauses& clauses) {
    std::string s;
    for (const auto& c : clauses) {
        s += "(";
        for (size_t i = 0; i < c.size(); ++i) s += (i ? "," : "") + std::to_string(c[i]);
        s += ")";
    }
    return s;
}

// Constraints of the generated family over variables 1..n (n <= 6).
inline std::vector<PBL::PBConstraint> family(std::mt19937& rng, int count, int n, bool with_conditional) {
    std::vector<PBL::PBConstraint> out;
    std::uniform_int_distribution<int> len(1, n), var(1, n), w(1, 7), coin(0, 5), cmp(0, 2);
    std::uniform_int_distribution<int> card_len(3, n);
    for (int i = 0; i < count; ++i) {
        std::vector<PBL::WeightedLit> lits;
        const bool cardinality = coin(rng) < 2;  // unit weights: at-most-one and at-most-k
        const int m = cardinality ? card_len(rng) : len(rng);
        int64_t sum = 0;
        for (int j = 0; j < m; ++j) {
            int32_t lit = cardinality ? j + 1 : var(rng);
            if (coin(rng) < 2) lit = -lit;
            int64_t weight = cardinality || coin(rng) == 0 ? 1 : w(rng);
            if (coin(rng) == 0) weight = -weight;
            lits.emplace_back(lit, weight);
            // repeated or complementary literal now and then
            if (coin(rng) == 0) lits.emplace_back(coin(rng) < 3 ? lit : -lit, cardinality ? 1 : w(rng));
        }
        for (const auto& wl : lits) sum += wl.weight > 0 ? wl.weight : -wl.weight;
        std::uniform_int_distribution<int64_t> bound(-1, sum + 1);
        int64_t a = bound(rng), b = bound(rng);
        if (a > b) std::swap(a, b);
        const auto c = static_cast<PBL::Comparator>(cmp(rng));
        PBL::PBConstraint pc(lits, c, b, a);
        if (c == PBL::Comparator::LEQ) pc.set_leq(coin(rng) < 3 ? a : b);
        if (with_conditional) pc.add_conditional(coin(rng) < 3 ? n + 1 : -(n + 1));
        out.push_back(pc);
    }
    return out;
}

// Fixture with a services bundle (CDST reads its parameters) and the log captured.
class PblTest : public bh::testing::log_capture_test {
protected:
    void SetUp() override { cdst::register_params(services().param_manager); }
};

}  // namespace pbl_test
