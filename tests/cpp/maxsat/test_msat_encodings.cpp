// Modulo totalizer and generalized totalizer on CDST against brute force
// over all input assignments, and their exact clause lists.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "maxsat/core/maxsat.h"
#include "maxsat/encodings/encodings.h"
#include "sat/cdst/front/solver.h"

namespace {

using omsat::Lit;
using omsat::lit_vector;

// Reserving the inputs first keeps the lowest variables for them, so the encoder's own variables
// follow: with five inputs the first output literal checked below is 10, which is variable 5
// counted from 0.
std::shared_ptr<cdst::cd_solver> fresh_solver(int inputs) {
    auto s = omsat::createCdstSolver();
    s->reserve_vars(inputs);
    return s;
}

// Hands back the encoder it was given, so that setClauseLog can be chained onto the call. The
// first solver slot stays null, so the unit has to name CDST for the clauses to reach s.
omsat::Encoder& cdst_encoder(omsat::Encoder& e, const std::shared_ptr<cdst::cd_solver>& s) {
    e.setSolvers(nullptr, s);
    e.setSolverUnit(omsat::unit_cdst);
    return e;
}

// Whether the clauses admit the input assignment (bits over n inputs).
bool admits(cdst::cd_solver& s, int n, unsigned bits) {
    // Bit i fixes DIMACS variable i + 1, which is literal 2 * i on the encoder's side: bits = 5
    // with n = 3 assumes 1, -2 and 3. Assuming instead of adding units lets the next assignment
    // use the same solver.
    for (int i = 0; i < n; ++i) s.assume(((bits >> i) & 1) ? i + 1 : -(i + 1));
    // 10 is the satisfiable answer by SAT solver convention; any other answer counts as not
    // admitted.
    return s.solve() == 10;
}

// Positive literals are even and adding 1 negates them: inputs(3) is {0, 2, 4}, and the unit {3}
// in a clause log forbids the second input.
lit_vector inputs(int n) {
    lit_vector v;
    for (int i = 0; i < n; ++i) v.push_back(omsat::mk_lit(i));
    return v;
}

TEST(MsatEncodings, ModuloTotalizerAtMostKAgainstBruteForce) {
    for (int n = 1; n <= 8; ++n) {
        for (int k = 0; k <= n; ++k) {
            // Clauses stay in a solver for good, so each pair of n and k starts from an empty one.
            auto s = fresh_solver(n);
            omsat::Encoder e(0, 2, 0, 1);
            cdst_encoder(e, s);
            ASSERT_TRUE(e.encodeCardinality(inputs(n), static_cast<uint64_t>(k)));
            // Comparing for equality catches both an assignment that slips past the bound and one
            // that is wrongly cut off.
            for (unsigned bits = 0; bits < (1u << n); ++bits)
                ASSERT_EQ(admits(*s, n, bits), __builtin_popcount(bits) <= k) << "n=" << n << " k=" << k;
        }
    }
}

TEST(MsatEncodings, ModuloTotalizerUpdateTightens) {
    for (int n = 2; n <= 8; ++n) {
        // Both ends are left out because they give nothing to tighten: k = 0 becomes plain units
        // without an encoding, and k = n adds no clause.
        for (int k = 1; k < n; ++k) {
            auto s = fresh_solver(n);
            omsat::Encoder e(0, 2, 0, 1);
            cdst_encoder(e, s);
            ASSERT_TRUE(e.encodeCardinality(inputs(n), static_cast<uint64_t>(k)));
            // The bound has to go down: each update adds clauses to those already there, so a
            // later, larger bound could not take effect.
            for (int k2 = k - 1; k2 >= 0; --k2) {
                ASSERT_TRUE(e.updateCardinality(static_cast<uint64_t>(k2)));
                for (unsigned bits = 0; bits < (1u << n); ++bits)
                    ASSERT_EQ(admits(*s, n, bits), __builtin_popcount(bits) <= k2)
                        << "n=" << n << " k=" << k << " k2=" << k2;
            }
        }
    }
}

TEST(MsatEncodings, ModuloTotalizerClauseLists) {
    // k = 0: one unit per input, in input order, no variable.
    {
        auto s = fresh_solver(3);
        omsat::Encoder e(0, 2, 0, 1);
        std::vector<lit_vector> log;
        cdst_encoder(e, s).setClauseLog(&log);
        e.encodeCardinality(inputs(3), 0);
        EXPECT_EQ(log, (std::vector<lit_vector>{{1}, {3}, {5}}));
        EXPECT_FALSE(e.hasCardEncoding());
    }
    // k = 1 over five inputs: modulus 2, two upper outputs and one lower;
    // the update forbids the second upper output, then the first.
    {
        auto s = fresh_solver(5);
        omsat::Encoder e(0, 2, 0, 1);
        std::vector<lit_vector> log;
        cdst_encoder(e, s).setClauseLog(&log);
        // The outputs write the count as 2 * upper + lower, so five true inputs are 2 * 2 + 1 and
        // need two upper outputs and one lower. The bound 1 is 2 * 0 + 1: both upper outputs must
        // be false, and the lower one stays free.
        e.encodeCardinality(inputs(5), 1);
        EXPECT_EQ(e.mtotalizer.modulo, 2);
        ASSERT_EQ(e.mtotalizer.upperOutputs.size(), 2u);
        ASSERT_EQ(e.mtotalizer.lowerOutputs.size(), 1u);
        EXPECT_EQ(e.mtotalizer.upperOutputs, (lit_vector{10, 12}));
        EXPECT_EQ(e.mtotalizer.lowerOutputs, (lit_vector{14}));
        // Must stop the test here, since size() is unsigned and size() - 2 would wrap on a shorter
        // log.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], (lit_vector{13}));
        EXPECT_EQ(log[log.size() - 1], (lit_vector{11}));
        for (const auto& c : log)
            for (Lit l : c) EXPECT_GE(l, 0);  // neither the placeholder nor the error literal
    }
    // k at or above the input count: nothing to forbid, no clause.
    {
        auto s = fresh_solver(4);
        omsat::Encoder e(0, 2, 0, 1);
        std::vector<lit_vector> log;
        cdst_encoder(e, s).setClauseLog(&log);
        EXPECT_TRUE(e.encodeCardinality(inputs(4), 4));
        EXPECT_TRUE(log.empty());
    }
}

TEST(MsatEncodings, GteAgainstBruteForce) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        const int n = 1 + static_cast<int>(rng() % 8);
        std::vector<uint64_t> w;
        uint64_t total = 0;
        for (int i = 0; i < n; ++i) {
            // About a quarter of the weights are 0, the rest 1 to 9, so inputs that add nothing to
            // the sum are covered too.
            w.push_back(rng() % 4 == 0 ? 0 : 1 + rng() % 9);
            total += w.back();
        }
        // The range is 0 to total + 1, which includes bounds that forbid nothing; the modulus is
        // at least 2 even when all weights are 0.
        const uint64_t k = rng() % (total + 2);
        auto s = fresh_solver(n);
        omsat::Encoder e(0, 2, 0, 1);
        cdst_encoder(e, s);
        ASSERT_TRUE(e.encodePB(inputs(n), w, k));
        auto sum = [&](unsigned bits) {
            uint64_t t = 0;
            for (int i = 0; i < n; ++i)
                if ((bits >> i) & 1) t += w[i];
            return t;
        };
        for (unsigned bits = 0; bits < (1u << n); ++bits) ASSERT_EQ(admits(*s, n, bits), sum(bits) <= k) << round;
        // A bound of 0 leaves no smaller one to move to, and rng() % k would divide by zero.
        if (!e.hasPBEncoding() || k == 0) continue;
        const uint64_t k2 = rng() % k;
        // Assumption form on this encoding.
        lit_vector assumps;
        ASSERT_TRUE(e.updatePBA(assumps, k2));
        for (unsigned bits = 0; bits < (1u << n); ++bits) {
            // The tighter bound lives in these literals and not in clauses, so they are assumed
            // again before each solve.
            for (Lit a : assumps) s->assume(omsat::to_dimacs(a));
            for (int i = 0; i < n; ++i) s->assume(((bits >> i) & 1) ? i + 1 : -(i + 1));
            ASSERT_EQ(s->solve() == 10, sum(bits) <= k2) << round << " k2=" << k2;
        }
        // Clause form on a second encoding of the same constraint.
        auto s2 = fresh_solver(n);
        omsat::Encoder e2(0, 2, 0, 1);
        cdst_encoder(e2, s2);
        ASSERT_TRUE(e2.encodePB(inputs(n), w, k));
        ASSERT_TRUE(e2.updatePB(k2));
        for (unsigned bits = 0; bits < (1u << n); ++bits) ASSERT_EQ(admits(*s2, n, bits), sum(bits) <= k2) << round;
    }
}

TEST(MsatEncodings, GteClauseListAndPrediction) {
    auto s = fresh_solver(3);
    omsat::Encoder e(0, 2, 0, 1);
    std::vector<lit_vector> log;
    cdst_encoder(e, s).setClauseLog(&log);
    const int predicted = e.predictPB(inputs(3), {1, 2, 3}, 3);
    ASSERT_TRUE(e.encodePB(inputs(3), {1, 2, 3}, 3));
    // Literals 6, 8 and 10 stand for weights 2, 3 and 4 over the last two inputs; 2 + 3 = 5 is
    // capped at 4, one above the bound. Adding the first input gives 12, 14, 16 and 18 for weights
    // 1 to 4. Both {1, 7, 16} (1 + 2) and {9, 16} (3 alone) lead to weight 3, and {19} forbids
    // weight 4.
    const std::vector<lit_vector> expected = {{3, 6},      {5, 8},      {3, 5, 10},  {1, 12},
                                              {7, 14},     {9, 16},     {11, 18},    {1, 7, 16},
                                              {1, 9, 18},  {1, 11, 18}, {19}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(predicted, 10);  // the output unit is not counted
    EXPECT_EQ(e.gte.outputsByWeight.size(), 4u);
    // A second update with the same bound adds nothing.
    log.clear();
    EXPECT_TRUE(e.updatePB(2));
    // Literal 16 is weight 3, so 17 forbids it; weight 4 is already ruled out by {19}.
    EXPECT_EQ(log, (std::vector<lit_vector>{{17}}));
    log.clear();
    EXPECT_TRUE(e.updatePB(2));
    EXPECT_TRUE(log.empty());
}

TEST(MsatEncodings, EncoderFailuresAndMissingSolver) {
    omsat::Encoder e(0, 2, 0, 1);
    EXPECT_FALSE(e.hasCardEncoding());
    EXPECT_FALSE(e.hasPBEncoding());
    // Unit CDST without a solver: the clause cannot be placed.
    e.setSolverUnit(omsat::unit_cdst);
    // Each weight alone exceeds the bound 2, so clauses are needed and the failure to place them
    // has to come back as false.
    EXPECT_FALSE(e.encodePB(inputs(2), {3, 4}, 2));
    // A weight of all ones and an overflowing bound are refused.
    auto s = fresh_solver(2);
    cdst_encoder(e, s);
    EXPECT_FALSE(e.encodePB(inputs(2), {~uint64_t(0), 1}, 2));
    // Refused although the two weights sum to just 2.
    EXPECT_FALSE(e.encodePB(inputs(2), {1, 1}, ~uint64_t(0) - 10));
    omsat::Encoder adder(0, 2, 0, 2);
    EXPECT_EQ(adder.predictPB(inputs(2), {1, 1}, 1), -1);
    lit_vector a;
    EXPECT_FALSE(adder.updatePBA(a, 1));
    // The second argument is 7 here instead of 2, and the cardinality call answers false for it.
    omsat::Encoder bad(0, 7, 0, 1);
    EXPECT_FALSE(bad.encodeCardinality(inputs(2), 1));
}

}  // namespace
