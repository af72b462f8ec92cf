// Shrinking and minimization of learned clauses, seen through whole searches:
// answers, statistics and (with chains) the LRAT checker's verdicts.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

namespace P = cdst::params;
using namespace cdst_test;

// Runs one fixed series of random 3-SAT formulas under different shrinking and minimization
// settings and compares what comes out. A call to run_suite sets the options, solves every formula
// on a fresh engine and adds the engine's counters up in a shrink_stats value. The tests then
// compare these sums and the answer lists between settings: answers have to agree everywhere,
// while the counters show which technique removed literals. With chains on, the proof checkers
// watch the searches and report through the error log.
struct shrink_stats {
    uint64_t conflicts = 0, shrunk = 0, block_minimized = 0, minimized = 0, learned_literals = 0;
    std::vector<int> answers;
    bool operator==(const shrink_stats&) const = default;
};

class CdstEngineShrink : public engine_test {
protected:
    // The options are set before make_engine, so each engine starts with them. The fixed seed
    // gives every call the same sixteen formulas, which is why answer lists of different settings
    // can be compared index by index.
    shrink_stats run_suite(int shrink, bool reap, bool minimize, int depth, bool chains) {
        set_int(P::shrink_count, shrink);
        set_bool(P::shrink_reap, reap);
        set_bool(P::minimize, minimize);
        set_int(P::minimize_depth, depth);
        set_bool(P::check_internal, chains);
        set_bool(P::check_proof, chains);
        set_bool(P::lrat_use, chains);
        std::mt19937 rng(11);
        shrink_stats s;
        for (int round = 0; round < 16; ++round) {
            // The first eight formulas have 18 variables and 76 clauses, small enough to check
            // against brute force; the others have 90 variables and 383 clauses.
            const int vars = round < 8 ? 18 : 90;
            const clause_list cs = random_ksat(rng, vars, static_cast<int>(4.26 * vars), 3);
            make_engine();
            if (chains) cdst::connect_proof_checkers(*state);
            add_clauses(cs);
            const int res = solve();
            EXPECT_TRUE(res == 10 || res == 20);
            if (vars <= 18) {
                EXPECT_EQ(res, brute_force_sat(vars, cs) ? 10 : 20);
            }
            if (res == 10) {
                for (const clause& c : cs) {
                    bool ok = false;
                    for (const int l : c) ok = ok || model_true(l);
                    EXPECT_TRUE(ok);
                }
            }
            s.answers.push_back(res);
            s.conflicts += state->conflicts;
            s.shrunk += state->shrunk_literals;
            s.block_minimized += state->block_minimized_literals;
            s.minimized += state->minimized_literals_total;
        }
        return s;
    }
};

TEST_F(CdstEngineShrink, ShrinkingAndMinimizationRemoveLiterals) {
    const shrink_stats full = run_suite(3, true, true, 1000, false);
    EXPECT_GT(full.shrunk, 0u);
    EXPECT_GT(full.block_minimized, 0u);
    EXPECT_EQ(full.minimized, 0u);

    const shrink_stats binary_only = run_suite(1, true, true, 1000, false);
    EXPECT_EQ(binary_only.answers, full.answers);

    // With shrinking off, removed literals are counted in minimized; in the full run above they
    // went to the shrunk and block counters and minimized stayed 0.
    const shrink_stats minimize_only = run_suite(0, true, true, 1000, false);
    EXPECT_GT(minimize_only.minimized, 0u);
    EXPECT_EQ(minimize_only.shrunk, 0u);
    EXPECT_EQ(minimize_only.answers, full.answers);

    const shrink_stats shallow = run_suite(0, true, true, 0, false);
    EXPECT_EQ(shallow.answers, full.answers);

    const shrink_stats neither = run_suite(0, true, false, 1000, false);
    EXPECT_EQ(neither.minimized + neither.shrunk + neither.block_minimized, 0u);
    EXPECT_EQ(neither.answers, full.answers);
    EXPECT_TRUE(take_messages(bh::logs::error).empty());
}

TEST_F(CdstEngineShrink, TrailWalkVisitsBlocksLikeTheRadixHeap) {
    // The same literals are replaced in the same order, so the searches are
    // identical step for step.
    for (const int shrink : {2, 3}) {
        const shrink_stats with_reap = run_suite(shrink, true, true, 1000, false);
        const shrink_stats with_walk = run_suite(shrink, false, true, 1000, false);
        // Equality is memberwise, so the conflict counts must match too, not just the answers.
        EXPECT_EQ(with_reap, with_walk) << shrink;
        EXPECT_GT(with_reap.shrunk, 0u);
    }
}

TEST_F(CdstEngineShrink, RemovedLiteralsAreJustifiedInTheChains) {
    for (const int shrink : {0, 1, 3}) {
        for (const int depth : {0, 1000}) {
            // Set before run_suite, which creates the engines; the shallow depth is paired with a
            // limit of 0, the deep one with 800.
            set_int(P::radix_sort_limit, depth == 0 ? 0 : 800);  // radix sorts too
            run_suite(shrink, shrink != 1, true, depth, true);
            const auto errors = take_messages(bh::logs::error);
            EXPECT_TRUE(errors.empty()) << shrink << " " << depth << " " << (errors.empty() ? "" : errors[0]);
        }
    }
}

}  // namespace
