/*
 * Drives the solver's single steps directly, without a full run: the size of a tight change, its
 * score, the tabu windows, the choice among candidates and the upkeep of the violated list. The
 * fixture loads a small model and places the search at chosen values; the tests then set the step
 * counter, weights or tabu fields by hand and call one move. Results are read from the solver's
 * own working fields, such as tempVarIdxs, subscore and scoreCount, or from a recorded move trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "local_mip_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::linhg::local_mip_params;
using bh::linhg::local_mip_solver;
using lmt::builder;
using lmt::inf;
using lmt::kind;

// A solver over a small model with its state sized, values set per column.
class LocalMipMoves : public bh::testing::log_capture_test {
protected:
    local_mip_params params;
    local_mip_solver solver{params};

    // The order matters: init_search prepares the state, the values overwrite what it put there,
    // and init_state then rebuilds the sums and the violated list from them. Writing nowValue
    // later without another init_state leaves those out of date.
    void load(const builder& b, const std::vector<double>& values) {
        ASSERT_TRUE(solver.load_model(b.build()));
        solver.init_search(2823);
        for (size_t j = 0; j < values.size(); ++j) solver.varState[v(j)].nowValue = values[j];
        solver.init_state();
    }
    // Maps a builder column to its index in varSet and varState, which need not be the same
    // number.
    size_t v(size_t col) const { return solver.varTable.col2idx[col]; }
};

TEST_F(LocalMipMoves, TightChangeOnViolatedConstraint) {
    // dx and dy are the changes that x alone or y alone would need to satisfy the row. At (2, 1)
    // the sum is 5, so rhs 3 leaves an excess of 2 to remove.
    struct item {
        kind k;
        double rhs, x, y;
        double dx, dy;
    };
    // 2x + y <= rhs at (x, y), x in [0, 10], y in [-10, 10].
    const std::vector<item> table = {
        {kind::integer, 3, 2, 1, -1, -2},            // floor(-2 / 2), -2
        {kind::continuous, 2.5, 2, 1, -1.25, -2.5},  // real changes are not rounded
        {kind::integer, 2.5, 2, 1, -2, -3},          // floor(-1.25), floor(-2.5)
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.rhs);
        builder b;
        const int x = b.col("x", 0, 10, 0, t.k), y = b.col("y", -10, 10, 0, t.k);
        b.add_row("r", -inf, t.rhs, {{x, 2}, {y, 1}});
        load(b, {t.x, t.y});
        ASSERT_TRUE(solver.is_violated(1));
        // The arguments are the variable, the constraint, the variable's coefficient in it and
        // whether the constraint is treated as satisfied.
        EXPECT_EQ(solver.tight_delta(v(0), 1, 2, false), t.dx);
        EXPECT_EQ(solver.tight_delta(v(1), 1, 1, false), t.dy);
    }
    // Past a bound the change stops at it: x in [0, 10] at 1 needing -3 gives -1.
    builder b;
    const int x = b.col("x", 0, 10), y = b.col("y", 0, 10);
    b.add_row("r", -inf, 1, {{x, 1}, {y, 1}});
    load(b, {1, 3});
    EXPECT_EQ(solver.tight_delta(v(0), 1, 1, false), -1);
    // On a satisfied constraint the bound in the other direction is taken.
    load(b, {0, 0});
    // With the sum at 0 and the limit at 1 there is a slack of 1, and x may use all of it.
    EXPECT_EQ(solver.tight_delta(v(0), 1, 1, true), 1);
    solver.varState[v(1)].nowValue = 9;
    solver.init_state();
    // The sum 9 asks x for 1 - 9 = -8, which x at 0 cannot take; with the flag set the answer is
    // the full step up to the upper bound, 10.
    EXPECT_EQ(solver.tight_delta(v(0), 1, 1, true), 10);
}

TEST_F(LocalMipMoves, ChangesBelowToleranceAreNotProposed) {
    builder b;
    const int x = b.col("x", -10, 10, 0, kind::continuous), y = b.col("y", 0, 5), z = b.col("z", -10, 10, 0, kind::continuous);
    b.add_row("r", -inf, 0, {{x, 100}, {y, 1}, {z, 0.001}});
    // The sum is 100 * 2e-8 = 2e-6, just enough to violate the row. Removing it through z takes
    // 2e-6 / 0.001 = 2e-3, a change large enough to be proposed.
    load(b, {2e-8, 0, 0});
    ASSERT_TRUE(solver.is_violated(1));
    // With bmsFlip at 0 the candidate list holds the tight changes alone and can be compared
    // exactly.
    solver.params.bmsFlip = 0;
    solver.tight_move_unsat();
    // x would move by -2e-8 and y by 0; only z is a candidate.
    EXPECT_EQ(solver.tempVarIdxs, (std::vector<size_t>{v(2)}));
    EXPECT_NEAR(solver.tempDeltas[0], -2e-3, 1e-12);
}

TEST_F(LocalMipMoves, TabuWindowsAfterAChange) {
    builder b;
    const int x = b.col("x", 0, 100), y = b.col("y", 0, 100);
    b.add_row("r", -inf, 50, {{x, 1}, {y, 1}});
    load(b, {10, 0});
    std::set<size_t> lengths;
    for (size_t step = 0; step < 2000; ++step) {
        solver.curStep = step;
        // Alternating -1 and +1 keeps x at 9 or 10, well inside its bounds, while exercising both
        // directions.
        const double d = step % 2 ? 1.0 : -1.0;
        solver.apply_move(v(0), d);
        const auto& st = solver.varState[v(0)];
        // An increase blocks the next decrease and a decrease blocks the next increase, so the
        // window is read from the field of the opposite direction.
        const size_t len = d > 0 ? st.allowDecStep - step : st.allowIncStep - step;
        EXPECT_EQ(d > 0 ? st.lastIncStep : st.lastDecStep, step);
        lengths.insert(len);
    }
    // Comparing sets checks both ends: no window is shorter than 3 or longer than 12, and the 2000
    // steps produce each length between them.
    EXPECT_EQ(lengths, (std::set<size_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    // The tight move refuses a decrease until allowDecStep.
    load(b, {40, 30});
    solver.params.bmsFlip = 0;
    // The sum 70 exceeds 50 by 20, so both variables want to decrease and both are blocked. The
    // window ends at allowDecStep itself: step 5 is refused, step 6 is allowed.
    solver.curStep = 5;
    solver.varState[v(0)].allowDecStep = 6;
    solver.varState[v(1)].allowDecStep = 6;
    EXPECT_FALSE(solver.tight_move_unsat());
    EXPECT_TRUE(solver.tempVarIdxs.empty());
    solver.curStep = 6;
    EXPECT_TRUE(solver.tight_move_unsat());
}

TEST_F(LocalMipMoves, RandomMoveRefusesUndoingTheLastStep) {
    builder b;
    const int x = b.col("x", 0, 10), y = b.col("y", 0, 1);
    b.add_row("r", -inf, 2, {{x, 1}, {y, 1}});
    std::vector<std::pair<size_t, double>> trace;
    // The solver writes through this pointer, so the vector has to outlive the moves being
    // recorded.
    solver.moveTrace = &trace;
    load(b, {5, 0});
    // Increased at step 9: no decrease at step 10, whatever the ordinary tabu says.
    solver.varState[v(0)].lastIncStep = 9;
    solver.varState[v(0)].allowDecStep = 1000;
    solver.curStep = 10;
    solver.random_move();
    EXPECT_TRUE(trace.empty());
    solver.curStep = 11;
    solver.random_move();
    EXPECT_EQ(trace, (std::vector<std::pair<size_t, double>>{{v(0), -3}}));
    EXPECT_TRUE(solver.unsatConIdxs.empty());
}

TEST_F(LocalMipMoves, WeightedScores) {
    // Repairs r (weight 4) and breaks s (weight 1): 3.
    builder b;
    const int x = b.col("x", 0, 10), y = b.col("y", 0, 10), z = b.col("z", 0, 10);
    b.add_row("r", -inf, 3, {{x, 1}, {y, 1}});
    b.add_row("s", -inf, -3, {{x, -1}, {z, -1}});
    load(b, {5, 0, 0});
    // Moving x from 5 to 2 brings r from 5 to 2, within 3, for +4; s goes from -5 to -2, above its
    // limit -3, for -1.
    solver.conState[1].weight = 4;
    solver.conState[2].weight = 1;
    EXPECT_EQ(solver.score_move(solver.varTable.varSet[v(0)], -3), 3);
    // A violated constraint of weight 5 only moved closer: 5 / 2.
    builder c;
    const int p = c.col("p", 0, 10), q = c.col("q", 0, 10);
    c.add_row("t", -inf, 0, {{p, 1}, {q, 1}});
    load(c, {5, 0});
    solver.conState[1].weight = 5;
    // The sum falls from 5 to 3 and the row stays violated, so half the weight counts, with 5 / 2
    // cut to 2. Moving away, from 5 to 6, costs the same amount.
    EXPECT_EQ(solver.score_move(solver.varTable.varSet[v(0)], -2), 2);
    EXPECT_EQ(solver.score_move(solver.varTable.varSet[v(0)], 1), -2);
    // The second key: the new sum ends strictly inside the bound.
    EXPECT_EQ(solver.score_move(solver.varTable.varSet[v(0)], -5), 5);
    // subscore is left behind by the latest score_move call, so it must be read before the next
    // one. A change of -5 brings the sum to exactly 0, on the bound and not inside it.
    EXPECT_EQ(solver.subscore, 0);
    EXPECT_EQ(solver.score_move(solver.varTable.varSet[v(0)], -6 + 1), 5);
}

TEST_F(LocalMipMoves, BinaryScoredOncePerTightMove) {
    builder b;
    const int a = b.col("a", 0, 1), c = b.col("c", 0, 1), d = b.col("d", 0, 1);
    b.add_row("r1", -inf, 0, {{a, 1}, {c, 1}});
    b.add_row("r2", -inf, 0, {{a, 1}, {d, 1}});
    load(b, {1, 1, 1});
    solver.conState[1].weight = solver.conState[2].weight = 2;
    solver.params.bmsFlip = 0;
    const size_t before = solver.scoreCount;
    // Candidates: a twice, c and d once each; a is scored once.
    EXPECT_TRUE(solver.tight_move_unsat());
    EXPECT_EQ(solver.tempVarIdxs.size(), 4u);
    // A binary has a single possible change, its flip, so scoring a again for r2 would repeat the
    // result from r1.
    EXPECT_EQ(solver.scoreCount - before, 3u);
    // The marks have to be cleared before the call returns; a bit left set would make a later move
    // pass over that variable.
    EXPECT_TRUE(std::none_of(solver.scoreTable.begin(), solver.scoreTable.end(), [](bool bit) { return bit; }));
}

TEST_F(LocalMipMoves, NoViolationAndNoSolutionGoesToFlip) {
    builder b;
    const int a = b.col("a", 0, 1, -1), c = b.col("c", 0, 1, -1);
    b.add_row("r", -inf, 1, {{a, 1}, {c, 1}});
    load(b, {0, 0});
    ASSERT_TRUE(solver.unsatConIdxs.empty());
    const size_t before = solver.scoreCount;
    EXPECT_FALSE(solver.tight_move_unsat());
    EXPECT_TRUE(solver.tempSatConIdxs.empty());
    EXPECT_GT(solver.scoreCount, before);  // flips were scored
    // There are two binaries, so at most two flips can be scored.
    EXPECT_LE(solver.scoreCount - before, 2u);
    // With a solution known, the satisfied constraints are sampled first.
    solver.isFoundFeasible = true;
    solver.tight_move_unsat();
    EXPECT_EQ(solver.tempSatConIdxs, (std::vector<size_t>{1}));
}

TEST_F(LocalMipMoves, LiftTieGoesToTheOlderMove) {
    for (const bool x_older : {true, false}) {
        SCOPED_TRACE(x_older);
        builder b;
        const int x = b.col("x", 0, 5, -1), y = b.col("y", 0, 5, -1);
        // The limit 20 is never reached, as both variables stop at 5. Both lifts therefore gain
        // the same 5, and the step of the last change has to decide.
        b.add_row("rx", -inf, 20, {{x, 1}, {y, 1}});
        std::vector<std::pair<size_t, double>> trace;
        solver.moveTrace = &trace;
        load(b, {0, 0});
        solver.varState[v(0)].lastIncStep = x_older ? 3 : 10;
        solver.varState[v(1)].lastIncStep = x_older ? 10 : 3;
        solver.curStep = 20;
        ASSERT_TRUE(solver.lift_move());
        EXPECT_EQ(trace, (std::vector<std::pair<size_t, double>>{{v(x_older ? 0 : 1), 5}}));
        EXPECT_TRUE(solver.isKeepFeas);
        // The other term's range was recomputed; a real improvement beats age.
        solver.varState[v(0)].lastIncStep = 0;
        ASSERT_TRUE(solver.lift_move());
        EXPECT_EQ(trace.back().second, 5);
        // Both variables are at 5, so no improving lift remains and the feasibility flag is
        // dropped.
        EXPECT_FALSE(solver.lift_move());
        EXPECT_FALSE(solver.isKeepFeas);
        // The trace vector dies at the end of this pass, so the solver must not keep a pointer to
        // it.
        solver.moveTrace = nullptr;
    }
}

TEST_F(LocalMipMoves, ViolatedListFollowsMoves) {
    builder b;
    std::vector<int> c;
    for (int i = 0; i < 6; ++i) c.push_back(b.col("x" + std::to_string(i), 0, 3));
    // The rows form a ring, x0 + x1 up to x5 + x0, so one move changes two sums and can add or
    // remove two violated rows at once.
    for (int i = 0; i < 6; ++i) b.add_row("r" + std::to_string(i), -inf, 2, {{c[i], 1}, {c[(i + 1) % 6], 1}});
    load(b, {0, 0, 0, 0, 0, 0});
    bh::random_generator_impl g(7);
    for (int step = 0; step < 500; ++step) {
        const size_t col = g.index_below(6);
        const double now = solver.varState[v(col)].nowValue;
        // At 3 the step goes down and at 0 it goes up, which keeps the values in range; in between
        // the direction is random.
        const double d = now >= 3 ? -1 : (now <= 0 ? 1 : (g.index_below(2) ? 1.0 : -1.0));
        solver.curStep = static_cast<size_t>(step);
        solver.apply_move(v(col), d);
        std::set<size_t> want;
        for (size_t r = 1; r <= 6; ++r) {
            double sum = 0;
            const auto& con = solver.conTable.conSet[r];
            for (size_t k = 0; k < con.varIdxSet.size(); ++k)
                sum += con.coeffSet[k] * solver.varState[con.varIdxSet[k]].nowValue;
            // Exact comparison is justified because the values and coefficients are small
            // integers, which doubles add without rounding.
            EXPECT_EQ(solver.conState[r].LHS, sum);
            if (sum >= 2 + params.feasTol) want.insert(r);
        }
        const std::set<size_t> got(solver.unsatConIdxs.begin(), solver.unsatConIdxs.end());
        ASSERT_EQ(got, want);
        // The set would hide duplicates, so equal sizes show that no row is listed twice.
        ASSERT_EQ(got.size(), solver.unsatConIdxs.size());
        // The stored position must name the row's own slot, or a later removal would take out a
        // different row.
        for (size_t i = 0; i < solver.unsatConIdxs.size(); ++i)
            ASSERT_EQ(solver.conState[solver.unsatConIdxs[i]].posInUnsatConIdxs, i);
    }
}

}  // namespace

namespace {

// r(n): the full-range signed draw, sign-extended to 64 bits, modulo n.
TEST(LocalMipRandom, IndexFromSignExtendedDraws) {
    bh::linhg::local_mip_params params;
    local_mip_solver solver(params);
    // Both engines start from the same seed, so the draws pair up only while random_index takes
    // exactly one per call.
    solver.rng->engine.seed(2823);
    std::mt19937 raw(2823);
    size_t negative = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t n = i % 2 ? 10000 : 7;
        // Adding 0x80000000 wraps modulo 2^32 and maps raw 0 to the smallest int32_t and raw
        // 0x80000000 to 0. A draw of -1 is widened to 2^64 - 1, which modulo 7 is 1; taken as a
        // 32-bit value it would give 3.
        const auto drawn = static_cast<int32_t>(0x80000000u + static_cast<uint32_t>(raw()));
        negative += drawn < 0;
        EXPECT_EQ(solver.random_index(n), static_cast<uint64_t>(static_cast<int64_t>(drawn)) % n);
    }
    // Makes sure the sign extension was really exercised, since non-negative draws give the same
    // index without it.
    EXPECT_GT(negative, 300u);
}

}  // namespace
