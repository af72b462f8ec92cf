// The CDCL engine driven directly: answers against brute force, the
// internal checker on every learned clause, and the edge cases of
// propagation, analysis, reduction, modes and clause input.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/clock.h"
#include "ksat_test_proof.h"
#include "ksat_test_support.h"
#include "ksat_test_util.h"
#include "sat/ksat/engine/radix_sort.h"
#include "sat/ksat/proof/checker.h"
#include "support/scratch_files.h"

namespace {

using P = bh::store::param;
namespace params = kis::params;
using ksat_test::brute_force;
using ksat_test::clause_list;
using ksat_test::pigeonhole;
using ksat_test::random_3sat;

class KsatEngine : public ksat_test::KsatFixture {
protected:
    void SetUp() override {
        KsatFixture::SetUp();
        params().set_bool(params::quiet_mode_use, true);
        params().set_bool(params::statistics_use, false);
    }
    std::unique_ptr<kis::ksat_solver> fresh() {
        auto s = std::make_unique<kis::ksat_solver>();
        s->init_solver();
        return s;
    }
    static bool add_all(kis::ksat_solver& s, const clause_list& f) {
        for (const auto& c : f) {
            for (int l : c)
                if (!s.ksat_add(l)) return false;
            if (!s.ksat_add(0)) return false;
        }
        return true;
    }
    static bool model_ok(kis::ksat_solver& s, const clause_list& f) {
        for (const auto& c : f) {
            bool sat = false;
            for (int l : c) sat = sat || s.value_of_external_literal(l) == l;
            if (!sat) return false;
        }
        return true;
    }
    // A decision of a DIMACS literal opening the given level.
    static void decide_at(kis::ksat_solver& s, int e, uint32_t lvl) {
        const uint32_t lit = (s.import_table[std::abs(e)] & kis::import_bits::literal_mask) ^ (e < 0 ? 1u : 0u);
        kis::frame f;
        f.decision = lit;
        f.trail = static_cast<uint32_t>(s.trail.size());
        s.frames.push_back(f);
        s.level = lvl;
        s.assign_literal(false, lvl, false, false, lit, kis::INVALID_LIT);
    }
    int solve(const clause_list& f, kis::ksat_solver** keep = nullptr) {
        auto s = fresh();
        if (!add_all(*s, f)) return -1;
        const int r = static_cast<int>(s->ksat_solve());
        if (r == 10 && !model_ok(*s, f)) return -2;
        last_ = std::move(s);
        if (keep) *keep = last_.get();
        return r;
    }
    std::unique_ptr<kis::ksat_solver> last_;
};

TEST_F(KsatEngine, RandomFormulasAgreeWithBruteForceInEveryConfiguration) {
    for (const char* config : {"none", "plain", "basic", "sat", "unsat"}) {
        params().set_string(params::configuration, config);
        std::mt19937 rng(12345);
        int sat = 0, unsat = 0;
        for (int i = 0; i < 200; ++i) {
            const int vars = 12 + i % 9;
            const clause_list f = random_3sat(rng, vars, static_cast<int>(vars * 4.3));
            const int expected = brute_force(f, vars) ? 10 : 20;
            ASSERT_EQ(solve(f), expected) << config << " instance " << i;
            (expected == 10 ? sat : unsat)++;
        }
        EXPECT_GT(sat, 20) << config;
        EXPECT_GT(unsat, 20) << config;
    }
}

TEST_F(KsatEngine, PigeonholeAndLargerRandomFormulasWithTheChecker) {
    EXPECT_EQ(solve(pigeonhole(7)), 20);
    // Debug mode with the checker: every learned clause is checked.
    params().set_bool(params::debug_mode_use, true);
    params().set_bool(params::proof_use, true);
    params().set_int64(params::check_level, 2);
    params().set_int64(params::reduce_init_interval, 50);
    params().set_int64(params::reduce_interval, 20);
    params().set_int64(params::mode_init, 100);
    std::mt19937 rng(7);
    int answers[2] = {0, 0};
    uint64_t checked = 0;
    for (int i = 0; i < 30; ++i) {
        const clause_list f = random_3sat(rng, 60, 256);
        kis::ksat_solver* s = nullptr;
        const int r = solve(f, &s);
        ASSERT_TRUE(r == 10 || r == 20) << r;
        answers[r == 10 ? 0 : 1]++;
        if (r == 10) {
            EXPECT_TRUE(s->ksat_check_satisfying_assignment());
        }
        ASSERT_TRUE(s->checker);
        checked += s->checker->checked;
        EXPECT_GT(s->statistics.get(kis::stat_id::reductions) + (r == 10 ? 1u : 0u), 0u);
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
    EXPECT_EQ(solve(pigeonhole(5)), 20);
    EXPECT_FALSE(logged("Failed to check"));
    EXPECT_FALSE(logged("unsatisfied clause"));
}

TEST_F(KsatEngine, SearchLoopEnds) {
    // Inconsistent before the search.
    auto a = fresh();
    ASSERT_TRUE(a->ksat_add(0));
    EXPECT_TRUE(a->inconsistent);
    EXPECT_EQ(static_cast<int>(a->ksat_solve()), 20);
    // A stop request before the search.
    auto b = fresh();
    ASSERT_TRUE(add_all(*b, pigeonhole(4)));
    b->stop_requested = 1;
    EXPECT_EQ(static_cast<int>(b->ksat_solve()), 103);
    // A second solve and a literal after the search.
    EXPECT_EQ(static_cast<int>(b->ksat_solve()), 101);
    EXPECT_TRUE(logged("Incremental solving not supported!"));
    EXPECT_FALSE(b->ksat_add(4));
    EXPECT_TRUE(logged("Incremental solving not supported for lit <4>! (stat_id::searches)"));
    // An unfinished clause.
    auto c = fresh();
    ASSERT_TRUE(c->ksat_add(4));
    EXPECT_EQ(static_cast<int>(c->ksat_solve()), 101);
    EXPECT_TRUE(logged("Incomplete clause (terminating zero not added). Clause stack is not empty (size = 1)"));
    // The time limit.
    auto d = fresh();
    ASSERT_TRUE(add_all(*d, pigeonhole(11)));
    d->set_search_time_limit(0.2);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<int>(d->ksat_solve()), 102);
    // The whole limit: not cut by the fraction of the second the search began in.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 0.2);
    EXPECT_TRUE(d->stop_requested.load());
    EXPECT_TRUE(logged("Running time of algorithm has exceeded limited time (after 0.2 seconds)."));
    // The termination check of long techniques sees the limit too.
    auto e = fresh();
    EXPECT_FALSE(e->check_terminate(19));
    e->set_search_time_limit(0.1);
    e->solve_start_steady = static_cast<double>(bh::now_us()) / 1e6;
    EXPECT_FALSE(e->check_terminate(19));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(e->check_terminate(19));
    EXPECT_TRUE(e->stop_requested.load());
    EXPECT_TRUE(logged("Running time of algorithm has exceeded limited time (after 0.1 seconds)."));
}

TEST_F(KsatEngine, ClauseInputTable) {
    {  // tumbling on: first appearance order
        auto s = fresh();
        ASSERT_TRUE(s->ksat_add(5));
        EXPECT_EQ(s->vars, 1u);
        EXPECT_EQ(s->import_table[5] & kis::import_bits::literal_mask, 0u);
    }
    {  // tumbling off: external order
        params().set_bool(params::tumble_use, false);
        auto s = fresh();
        ASSERT_TRUE(s->ksat_add(5));
        EXPECT_EQ(s->vars, 5u);
        for (uint32_t v = 1; v <= 5; ++v) EXPECT_EQ(s->import_table[v] & kis::import_bits::literal_mask, 2 * (v - 1));
        params().set_bool(params::tumble_use, true);
    }
    {  // a binary clause, a trivial clause, a duplicate giving a unit
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{1, -2}}));
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), 1u);
        EXPECT_EQ(s->trail.size() + s->units.size(), 0u);
        ASSERT_TRUE(add_all(*s, {{3, -3}}));
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), 1u);
        EXPECT_FALSE(s->inconsistent);
        ASSERT_TRUE(s->ksat_add(2));
        ASSERT_TRUE(s->ksat_add(2));
        EXPECT_TRUE(s->clause_shrunken);
        ASSERT_TRUE(s->ksat_add(0));
        EXPECT_EQ(s->value_of_external_literal(2), 2);
        EXPECT_EQ(s->value_of_external_literal(-2), 2);
        // The unit propagated at once through the binary clause.
        EXPECT_EQ(s->value_of_external_literal(1), 1);
        EXPECT_EQ(s->value_of_external_literal(9), 0);
        // A satisfied clause is dropped, a root-false literal left out.
        ASSERT_TRUE(add_all(*s, {{2, 4, 5}, {-1, 4, 5}}));
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), 2u);
    }
    {  // INT_MIN is refused
        auto s = fresh();
        EXPECT_FALSE(s->ksat_add(INT32_MIN));
        EXPECT_TRUE(logged("Invalid literal <-2147483648> (zeror or INT_MIN)"));
    }
    {  // a variable beyond the import table's literal field
        auto s = fresh();
        EXPECT_FALSE(s->ksat_add(1 << 29));
        EXPECT_EQ(s->vars, 0u);
    }
    {  // above the root the open literals are moved to the watches first
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4}}));
        s->load_search_options();
        kis::frame f;
        f.decision = 1;  // -1
        f.trail = static_cast<uint32_t>(s->trail.size());
        s->frames.push_back(f);
        s->level = 1;
        s->assign_literal(false, 1, false, false, 1, kis::INVALID_LIT);
        ASSERT_TRUE(add_all(*s, {{1, 3, 4}}));
        const kis::clause* c = s->ksat_dereference_clause(static_cast<uint32_t>(kis::clause_words(4)));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->lit(0), 4u);  // 3
        EXPECT_EQ(c->lit(1), 6u);  // 4
        EXPECT_EQ(c->lit(2), 0u);  // 1, false on level 1
        // Nothing was assigned from it: both watches are open.
        EXPECT_EQ(s->trail.size(), 1u);
    }
}

TEST_F(KsatEngine, PropagationFlavours) {
    auto s = fresh();
    // (1 2) and (1 -2) and (-1 3 4): deciding -1 gives a binary conflict.
    ASSERT_TRUE(add_all(*s, {{1, 2}, {1, -2}, {-1, 3, 4}}));
    s->load_search_options();
    const uint32_t not1 = s->import_table[1] & kis::import_bits::literal_mask;  // literal of 1
    s->level = 1;
    kis::frame f;
    f.decision = not1 ^ 1;
    f.trail = static_cast<uint32_t>(s->trail.size());
    s->frames.push_back(f);
    s->assign_literal(false, 1, false, false, not1 ^ 1, kis::INVALID_LIT);
    kis::clause* c = s->propagate_trail();
    ASSERT_EQ(c, s->static_binary_conflict.get());
    EXPECT_EQ(c->lit(0), not1);
    EXPECT_FALSE(c->redundant());
    EXPECT_EQ(s->statistics.get(kis::stat_id::conflicts), 1u);
    // The analysis learns the unit 1 at level 0 (a level-one conflict).
    EXPECT_EQ(static_cast<int>(s->analyze_conflict(c)), 0);
    EXPECT_EQ(s->level, 0u);
    EXPECT_EQ(s->value_of_external_literal(1), 1);

    // Warm-up propagation visits every watch despite a conflict.
    auto w = fresh();
    ASSERT_TRUE(add_all(*w, {{1, 2}, {1, -2}, {1, 3}}));
    const uint32_t l1 = w->import_table[1] & kis::import_bits::literal_mask;
    w->level = 1;
    w->frames.push_back(f);
    w->assign_literal(false, 1, false, false, l1 ^ 1, kis::INVALID_LIT);
    kis::clause* wc = w->propagate_literal_full(nullptr, l1 ^ 1, kis::propagation_type::warmup);
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(w->value_of_external_literal(3), 3);  // reached after the conflict
}

TEST_F(KsatEngine, LimitsModesAndRephasing) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {-1, 2}, {-2, 3}}));
    s->load_search_options();
    s->stable = true;
    std::string letters;
    for (int i = 0; i < 7; ++i) {
        s->statistics.inc(kis::stat_id::rephased);
        letters += s->reset_phases();
    }
    EXPECT_EQ(letters, "BWIBWOB");
    // Restart interval: conflicts + 1 until 91 restarts, then + 2.
    s->statistics.set(kis::stat_id::conflicts, 1000);
    s->statistics.set(kis::stat_id::restarts, 90);
    s->update_restart_limit();
    EXPECT_EQ(s->restart_limit, 1001u);
    s->statistics.set(kis::stat_id::restarts, 91);
    s->update_restart_limit();
    EXPECT_EQ(s->restart_limit, 1002u);
    // The reduction limit after the fourth reduction.
    s->statistics.set(kis::stat_id::reductions, 4);
    uint64_t limit = 0;
    s->update_conflict_limit(params::reduce_interval, kis::stat_id::reductions,
                             [](uint64_t n) { return std::sqrt(static_cast<double>(n)); }, false, limit);
    EXPECT_EQ(limit, 3000u);
}

TEST_F(KsatEngine, ReductionMarksTheLeadingFraction) {
    auto s = fresh();
    clause_list f;
    for (int i = 0; i < 10; ++i) f.push_back({1 + i, 11 + i, 21 + i});
    ASSERT_TRUE(add_all(*s, f));
    s->load_search_options();
    // Ten learned clauses with glue 3 + i.
    for (uint32_t i = 0; i < 10; ++i) {
        std::vector<uint32_t> lits;
        for (uint32_t k = 0; k < 4; ++k) lits.push_back(2 * ((i + k) % 30));
        uint32_t ref = 0;
        ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, 3 + i, 4, lits.data(), ref));
        s->ksat_dereference_clause(ref)->used = 0;
    }
    const uint64_t before = s->statistics.get(kis::stat_id::clauses_redundant);
    EXPECT_EQ(before, 10u);
    EXPECT_EQ(static_cast<int>(s->ksat_reduce()), 0);
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_reduced), 7u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_redundant), 3u);
    // The kept ones have the lowest glue and are still watched: the formula solves.
    EXPECT_EQ(static_cast<int>(s->ksat_solve()), 10);
}

TEST_F(KsatEngine, ChronologicalJumpAndTierUse) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}}));
    s->load_search_options();
    s->level = 250;
    EXPECT_EQ(s->jump_level(10), 249u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::chronological), 1u);
    EXPECT_EQ(s->jump_level(200), 200u);
    EXPECT_EQ(s->jump_level(249), 249u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::chronological), 1u);
    s->level = 0;
    // A new clause starts unused, redundant or not; keep follows its glue.
    for (const bool redundant : {true, false})
        for (uint32_t glue : {2u, 3u}) {
            const uint32_t lits[3] = {0, 2, 4};
            uint32_t ref = 0;
            const uint64_t added = s->statistics.get(kis::stat_id::clauses_added);
            ASSERT_TRUE(s->new_clause_with_defrag_check(false, redundant, glue, 3, lits, ref));
            EXPECT_EQ(s->ksat_dereference_clause(ref)->used, 0);
            EXPECT_EQ(s->ksat_dereference_clause(ref)->keep(), glue == 2);
            EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_added), added + 1);
        }
}

}  // namespace

namespace {

TEST_F(KsatEngine, PromotionBetweenTiers) {
    // One redundant clause per case, its glue and keep flag set before the call.
    struct promote_case {
        int64_t tier1, tier2;
        uint32_t glue, new_glue;
        bool redundant, keep_before;
        bool result;
        uint32_t glue_after;
        bool keep_after;
        uint8_t used_after;
        uint64_t promoted1, promoted2, kept2, kept3, improved;
        const char* warning;
    };
    const promote_case cases[] = {
        {2, 6, 10, 2, true, false, true, 2, true, 0, 1, 0, 0, 0, 1, nullptr},   // into tier one
        {2, 6, 10, 5, true, false, true, 5, false, 2, 0, 1, 0, 0, 1, nullptr},  // into tier two
        {2, 6, 10, 8, true, false, true, 8, false, 0, 0, 0, 0, 1, 1, nullptr},  // stays in tier three
        {2, 6, 6, 4, true, false, true, 4, false, 0, 0, 0, 1, 0, 1, nullptr},   // stays in tier two
        {2, 6, 3, 2, true, false, true, 2, true, 0, 1, 0, 0, 0, 1, nullptr},    // tier two into tier one
        // The larger tier limit counts: tier two is empty with tier1 4, tier2 3.
        {4, 3, 10, 4, true, false, true, 4, true, 0, 1, 0, 0, 0, 1, nullptr},
        {4, 3, 10, 5, true, false, true, 5, false, 0, 0, 0, 0, 1, 1, nullptr},
        // Invalid calls change nothing but the warning.
        {2, 6, 5, 5, true, false, false, 5, false, 0, 0, 0, 0, 0, 0, "Invalid glue: new glue(5) >= old glue(5)"},
        {2, 6, 8, 9, true, false, false, 8, false, 0, 0, 0, 0, 0, 0, "Invalid glue: new glue(9) >= old glue(8)"},
        {2, 6, 8, 3, false, false, false, 8, false, 0, 0, 0, 0, 0, 0, "Invalid clause: keep = 0, redundant = 0"},
        {2, 6, 8, 2, true, true, false, 8, true, 0, 0, 0, 0, 0, 0, "Invalid clause: keep = 1, redundant = 1"},
        {2, 6, 2, 1, true, false, false, 2, false, 0, 0, 0, 0, 0, 0, "Invalid glue: old glue(2) <= tier1(2)"},
    };
    const kis::stat_id counted[] = {kis::stat_id::clauses_promoted1, kis::stat_id::clauses_promoted2,
                                    kis::stat_id::clauses_kept2, kis::stat_id::clauses_kept3,
                                    kis::stat_id::clauses_improved};
    for (const promote_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.glue) + "->" + std::to_string(c.new_glue) + " tiers " + std::to_string(c.tier1) +
                     "/" + std::to_string(c.tier2));
        params().set_int64(params::tier1, c.tier1);
        params().set_int64(params::tier2, c.tier2);
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4}}));
        s->load_search_options();
        const uint32_t lits[4] = {0, 2, 4, 6};
        uint32_t ref = 0;
        ASSERT_TRUE(s->new_clause_with_defrag_check(false, c.redundant, c.glue, 4, lits, ref));
        kis::clause* cl = s->ksat_dereference_clause(ref);
        cl->used = 0;
        cl->set(kis::clause_flags::keep, c.keep_before);
        uint64_t before[5];
        for (int i = 0; i < 5; ++i) before[i] = s->statistics.get(counted[i]);
        const size_t warnings = mark(bh::logs::warning);
        EXPECT_EQ(s->ksat_promote_clause(cl, c.new_glue), c.result);
        EXPECT_EQ(uint32_t{cl->glue}, c.glue_after);
        EXPECT_EQ(cl->keep(), c.keep_after);
        EXPECT_EQ(cl->used, c.used_after);
        const uint64_t expected[5] = {c.promoted1, c.promoted2, c.kept2, c.kept3, c.improved};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s->statistics.get(counted[i]) - before[i], expected[i]) << i;
        const std::vector<std::string> said = since(warnings, bh::logs::warning);
        if (c.warning) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find(c.warning), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << said.front();
        }
    }
    params().set_int64(params::tier1, 2);
    params().set_int64(params::tier2, 6);
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4}}));
    s->load_search_options();
    // No clause: an error and false.
    EXPECT_FALSE(s->ksat_promote_clause(nullptr, 2));
    EXPECT_TRUE(logged("Invalid clause in promote clause", bh::logs::error));
    // The switch is read at every call, from the instance's snapshot.
    const uint32_t lits[4] = {0, 2, 4, 6};
    uint32_t ref = 0;
    ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, 10, 4, lits, ref));
    s->params->set_bool(params::promote_use, false);
    const uint64_t improved = s->statistics.get(kis::stat_id::clauses_improved);
    EXPECT_TRUE(s->ksat_promote_clause(s->ksat_dereference_clause(ref), 3));
    EXPECT_EQ(uint32_t{s->ksat_dereference_clause(ref)->glue}, 10u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_improved), improved);
    s->params->set_bool(params::promote_use, true);
    EXPECT_TRUE(s->ksat_promote_clause(s->ksat_dereference_clause(ref), 3));
    EXPECT_EQ(uint32_t{s->ksat_dereference_clause(ref)->glue}, 3u);
    // So is the tier-two limit: with 8, glue 9 to 7 enters tier two.
    s->params->set_int64(params::tier2, 8);
    s->ksat_dereference_clause(ref)->glue = 9;
    EXPECT_TRUE(s->ksat_promote_clause(s->ksat_dereference_clause(ref), 7));
    EXPECT_EQ(s->ksat_dereference_clause(ref)->used, 2);
    // A solver without a snapshot does nothing.
    kis::ksat_solver bare;
    EXPECT_TRUE(bare.ksat_promote_clause(s->ksat_dereference_clause(ref), 2));
    EXPECT_EQ(uint32_t{s->ksat_dereference_clause(ref)->glue}, 7u);
}

}  // namespace

namespace {

TEST_F(KsatEngine, LevelOneUnitsAndTheLoneLiteral) {
    // Deciding 1 implies 2, 3, then 4 and 5, which conflict.
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{-1, 2}, {-2, 3}, {-3, 4}, {-3, 5}, {-4, -5}, {6, 7, 8}}));
    s->load_search_options();
    decide_at(*s, 1, 1);
    kis::clause* c = s->propagate_trail();
    ASSERT_NE(c, nullptr);
    s->stable = true;
    const uint64_t target_saved = s->statistics.get(kis::stat_id::target_saved);
    EXPECT_EQ(static_cast<int>(s->analyze_conflict(c)), 0);
    EXPECT_EQ(s->level, 0u);
    EXPECT_EQ(s->units, (std::vector<int32_t>{-3, -2, -1}));
    EXPECT_TRUE(s->iterating);
    // Counted as one learned clause of glue 0 and size 1; the units are given
    // ones, and going to the root saves no phases.
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_learned), 1u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::literals_learned), 1u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::learned_units), 0u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::target_saved), target_saved);
    for (const int e : {-1, -2, -3}) {
        const kis::assigned& a = s->assigned_records[(s->import_table[std::abs(e)] & kis::import_bits::literal_mask) / 2];
        EXPECT_EQ(a.level, 0u) << e;
        EXPECT_EQ(a.reason, kis::GIVEN_UNIT_REASON) << e;
    }
    s->stable = false;

    // A unit learned on level 250 jumps back one level only (chronological
    // backtracking) and is assigned on level 0 there.
    auto u = fresh();
    clause_list deep;
    std::vector<int> dummies;
    for (int v = 1; v <= 249; ++v) dummies.push_back(v);
    deep.push_back(dummies);
    deep.push_back({-250, 251});
    deep.push_back({-250, -251});
    ASSERT_TRUE(add_all(*u, deep));
    u->load_search_options();
    for (int v = 1; v <= 249; ++v) decide_at(*u, v, static_cast<uint32_t>(v));
    decide_at(*u, 250, 250);
    kis::clause* deep_conflict = u->propagate_trail();
    ASSERT_NE(deep_conflict, nullptr);
    EXPECT_EQ(static_cast<int>(u->analyze_conflict(deep_conflict)), 0);
    EXPECT_EQ(u->level, 249u);
    EXPECT_EQ(u->statistics.get(kis::stat_id::chronological), 1u);
    EXPECT_EQ(u->statistics.get(kis::stat_id::learned_units), 1u);
    EXPECT_EQ(u->value_of_external_literal(250), -250);
    const kis::assigned& unit = u->assigned_records[(u->import_table[250] & kis::import_bits::literal_mask) / 2];
    EXPECT_EQ(unit.level, 0u);
    EXPECT_EQ(unit.reason, kis::GIVEN_UNIT_REASON);
    EXPECT_EQ(u->ksat_solve(), bh::result_status::sat);
    EXPECT_EQ(u->value_of_external_literal(250), -250);

    // A conflict with one literal on its highest level, below the current
    // level: that literal is forced one level lower, nothing is learned.
    auto t = fresh();
    ASSERT_TRUE(add_all(*t, {{-1, -2, 3}, {4, 5, 6}, {7, 8, 9}}));
    t->load_search_options();
    decide_at(*t, 1, 1);
    decide_at(*t, 2, 2);
    decide_at(*t, -3, 3);  // (-1 -2 3) is false, with 3 alone on level 3
    decide_at(*t, 4, 4);
    const uint32_t ref = 0;  // the first clause of the arena
    kis::clause* conflict = t->ksat_dereference_clause(ref);
    ASSERT_NE(conflict, nullptr);
    const uint64_t learned = t->statistics.get(kis::stat_id::clauses_learned);
    EXPECT_EQ(static_cast<int>(t->analyze_conflict(conflict)), 0);
    EXPECT_EQ(t->level, 2u);
    EXPECT_EQ(t->value_of_external_literal(3), 3);
    EXPECT_EQ(t->statistics.get(kis::stat_id::clauses_learned), learned);
    EXPECT_EQ(t->ksat_solve(), bh::result_status::sat);
}

}  // namespace

namespace {

// Level 1 decides 1, level 2 decides 2 which implies 3 and 4, level 3
// decides 5 which implies 6 and a conflict. The first-UIP clause holds -5
// and the level-2 block {-3, -4} (with -1 when the reasons are large).
TEST_F(KsatEngine, MinimisationAndShrinkingBySetting) {
    const clause_list binary_reasons = {{-2, 3}, {-2, 4}, {-5, 6}, {-5, -6, -3, -4}, {7, 8, 9}};
    const clause_list large_reasons = {{-2, -1, 3}, {-2, -1, 4}, {-5, 6}, {-5, -6, -3, -4, -1}, {7, 8, 9}};
    struct shrink_case {
        bool large;
        int64_t shrink;
        uint64_t learned, shrunken;
    };
    const shrink_case cases[] = {
        {false, 0, 3, 0}, {false, 1, 2, 1}, {false, 2, 2, 1}, {false, 3, 2, 1},
        {true, 0, 4, 0},  {true, 1, 4, 0},  {true, 2, 3, 1},  {true, 3, 3, 1},
    };
    params().set_bool(params::debug_mode_use, true);
    params().set_bool(params::proof_use, true);
    params().set_int64(params::check_level, 2);
    for (const shrink_case& c : cases) {
        params().set_int64(params::shrink, c.shrink);
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, c.large ? large_reasons : binary_reasons));
        s->load_search_options();
        kis::clause* conflict = nullptr;
        for (int e : {1, 2, 5}) {
            const uint32_t lit = s->import_table[e] & kis::import_bits::literal_mask;
            kis::frame f;
            f.decision = lit;
            f.trail = static_cast<uint32_t>(s->trail.size());
            s->frames.push_back(f);
            ++s->level;
            s->assign_literal(false, s->level, false, false, lit, kis::INVALID_LIT);
            conflict = s->propagate_trail();
        }
        ASSERT_NE(conflict, nullptr) << c.large << " " << c.shrink;
        const uint64_t learned = s->statistics.get(kis::stat_id::literals_learned);
        const uint64_t clauses = s->statistics.get(kis::stat_id::clauses_learned);
        const uint64_t arena_end = s->arena.size();
        EXPECT_EQ(static_cast<int>(s->analyze_conflict(conflict)), 0);
        const char* what = c.large ? "large reasons, shrink " : "binary reasons, shrink ";
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_learned), clauses + 1) << what << c.shrink;
        if (c.learned >= 3) {
            // The learned clause is the arena's last; a low glue marks it used twice.
            const kis::clause* l = s->ksat_dereference_clause(static_cast<uint32_t>(arena_end));
            ASSERT_NE(l, nullptr);
            EXPECT_TRUE(l->redundant());
            EXPECT_EQ(l->used, l->glue > 6 ? 1 : 2) << what << c.shrink;
        }
        EXPECT_EQ(s->statistics.get(kis::stat_id::literals_learned) - learned, c.learned) << what << c.shrink;
        EXPECT_EQ(s->statistics.get(kis::stat_id::literals_shrunken), c.shrunken) << what << c.shrink;
        EXPECT_EQ(s->statistics.get(kis::stat_id::literals_minimized), 0u) << what << c.shrink;
        // Marks are gone and the stacks are empty after the conflict.
        EXPECT_TRUE(s->removable_stack.empty() && s->poisoned_stack.empty() && s->shrinkable_stack.empty());
        for (const kis::assigned& a : s->assigned_records)
            EXPECT_EQ(a.flags & (kis::assigned_flags::removable | kis::assigned_flags::poisoned |
                                 kis::assigned_flags::shrinkable | kis::assigned_flags::analyzed),
                      0);
        EXPECT_EQ(s->ksat_solve(), bh::result_status::sat);
        for (const std::string& m : take(bh::logs::error)) ADD_FAILURE() << what << c.shrink << ": " << m;
    }

    // On random formulas: shrink 3 leaves minimisation to shrinking, 0 never
    // shrinks; every learned clause passes the checker, which gets the
    // original clauses in debug mode without a proof too.
    params().set_bool(params::proof_use, false);
    for (int64_t shrink : {0, 1, 2, 3}) {
        params().set_int64(params::shrink, shrink);
        std::mt19937 rng(99);
        uint64_t minimized = 0, shrunken = 0, min_shrunken = 0;
        for (int i = 0; i < 12; ++i) {
            const clause_list f = random_3sat(rng, 70, 298);
            kis::ksat_solver* s = nullptr;
            const int r = solve(f, &s);
            ASSERT_TRUE(r == 10 || r == 20) << r;
            minimized += s->statistics.get(kis::stat_id::literals_minimized);
            shrunken += s->statistics.get(kis::stat_id::literals_shrunken);
            min_shrunken += s->statistics.get(kis::stat_id::literals_min_shrunken);
        }
        if (shrink == 3) {
            EXPECT_EQ(minimized, 0u);
        }
        if (shrink < 3) {
            EXPECT_GT(minimized, 0u) << shrink;
        }
        if (shrink == 0) {
            EXPECT_EQ(shrunken + min_shrunken, 0u);
        }
        if (shrink > 0) {
            EXPECT_GT(shrunken, 0u) << shrink;
        }
        for (const std::string& m : take()) if (m.find("Failed") != std::string::npos) ADD_FAILURE() << "shrink " << shrink << ": " << m;
    }
    EXPECT_FALSE(logged("Failed to check"));
    EXPECT_FALSE(logged("Block is empty"));
    EXPECT_FALSE(logged("Invalid literal"));
}

TEST_F(KsatEngine, GlueRecountStopsAtTheLimit) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4}}));
    s->frames.resize(4);
    const uint32_t levels[4] = {1, 3, 1, 2};
    for (uint32_t v = 0; v < 4; ++v) s->assigned_records[v].level = levels[v];
    const kis::clause* c = s->ksat_dereference_clause(0);
    ASSERT_NE(c, nullptr);
    for (const auto& [limit, expected] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 2}, {3, 3}, {9, 3}})
        EXPECT_EQ(s->recompute_glue_with_limit(c, limit), expected) << limit;
    EXPECT_TRUE(s->marked_levels.empty());
    for (const kis::frame& f : s->frames) EXPECT_EQ(f.mark, 0);
}

// A clause met in analysis: used is 1, or 2 in tier two when it was used
// before; a smaller glue promotes it instead, when promotion is on.
TEST_F(KsatEngine, MarkingAClauseUsed) {
    struct use_case {
        bool promote;
        uint8_t used_before;
        uint32_t glue;
        uint32_t levels;  // distinct levels of its literals now
        uint8_t used_after;
        uint32_t glue_after;
    };
    const use_case cases[] = {
        {true, 0, 5, 5, 1, 5},  // first use in tier two
        {true, 1, 5, 5, 2, 5},  // used again in tier two
        {true, 2, 8, 8, 1, 8},  // tier three
        {true, 1, 8, 4, 2, 4},  // promoted into tier two
        {true, 1, 5, 3, 1, 3},  // a smaller glue within tier two
        {false, 1, 5, 3, 1, 5},  // a smaller glue, promotion off
        {false, 1, 5, 5, 2, 5},
    };
    for (const use_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.glue) + "/" + std::to_string(c.levels) + " used " + std::to_string(c.used_before));
        params().set_bool(params::promote_use, c.promote);
        auto s = fresh();
        clause_list f;
        std::vector<int> all;
        for (int v = 1; v <= 8; ++v) all.push_back(v);
        f.push_back(all);
        ASSERT_TRUE(add_all(*s, f));
        s->load_search_options();
        s->frames.resize(9);
        for (uint32_t v = 0; v < 8; ++v) s->assigned_records[v].level = 1 + v % c.levels;
        std::vector<uint32_t> lits;
        for (uint32_t v = 0; v < 8; ++v) lits.push_back(2 * v);
        uint32_t ref = 0;
        ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, c.glue, 8, lits.data(), ref));
        kis::clause* cl = s->ksat_dereference_clause(ref);
        cl->used = c.used_before;
        s->mark_clause_as_used(cl);
        EXPECT_EQ(cl->used, c.used_after);
        EXPECT_EQ(uint32_t{cl->glue}, c.glue_after);
    }
    params().set_bool(params::promote_use, true);
}

// Reason-side bumping backs off: a failure (too many reason-side variables)
// lengthens the delay by one and skips that many analyses, a success halves
// it and skips the halved count; each large reason met costs a search tick.
TEST_F(KsatEngine, ReasonSideBumpingDelay) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4, 5}}));
    s->load_search_options();
    s->opt.bump_use = s->opt.bump_reasons_use = true;
    s->opt.bump_reasons_rate = 10;
    const auto lit = [&s](int e) {
        return (s->import_table[std::abs(e)] & kis::import_bits::literal_mask) ^ (e < 0 ? 1u : 0u);
    };
    // 3 and 4 true on level 1, 2 true on level 2 by the large reason (2 -3 -4).
    s->frames.resize(3);
    s->level = 2;
    s->assign_literal(false, 1, false, false, lit(3), kis::INVALID_LIT);
    s->assign_literal(false, 1, false, false, lit(4), kis::INVALID_LIT);
    const uint32_t reason[3] = {lit(2), lit(-3), lit(-4)};
    uint32_t ref = 0;
    ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, 2, 3, reason, ref));
    s->assign_literal(false, 2, false, false, lit(2), ref);
    const uint32_t v2 = lit(2) / 2;
    s->clause_stack = {lit(-2)};
    // One call with the limit factor given: whether it added, and the state after.
    const auto call = [&](int64_t factor) {
        s->opt.bump_reasons_limit = factor;
        s->analyzed_stack = {v2};
        s->assigned_records[v2].flags |= kis::assigned_flags::analyzed;
        s->bump_reason_side_literals();
        const bool added = s->analyzed_stack.size() > 1;
        for (const uint32_t v : s->analyzed_stack)
            s->assigned_records[v].flags &= static_cast<uint8_t>(~kis::assigned_flags::analyzed);
        s->analyzed_stack.clear();
        return added;
    };
    struct step {
        int64_t factor;
        bool added;
        uint32_t delay, skip;
        uint64_t ticks;
    };
    // Factor 1 lets no variable in (two would come), factor 10 lets both in.
    const step steps[] = {
        {1, false, 1, 1, 1},   {1, false, 1, 0, 1},  // the failure, then one analysis skipped
        {1, false, 2, 2, 2},   {10, false, 2, 1, 2}, {10, false, 2, 0, 2},
        {10, true, 1, 1, 3},   {10, false, 1, 0, 3},  // a success halves, and skips the halved count
        {10, true, 0, 0, 4},   {10, true, 0, 0, 5},
    };
    const uint64_t ticks = s->statistics.get(kis::stat_id::search_ticks);
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(call(steps[i].factor), steps[i].added) << i;
        EXPECT_EQ(s->bump_reasons_delay, steps[i].delay) << i;
        EXPECT_EQ(s->bump_reasons_skip, steps[i].skip) << i;
        EXPECT_EQ(s->statistics.get(kis::stat_id::search_ticks) - ticks, steps[i].ticks) << i;
    }
    // Without bumping, or while probing, nothing happens at all.
    s->bump_reasons_delay = s->bump_reasons_skip = 3;
    s->opt.bump_use = false;
    EXPECT_FALSE(call(10));
    s->opt.bump_use = true;
    s->probing = true;
    EXPECT_FALSE(call(10));
    s->probing = false;
    EXPECT_EQ(s->bump_reasons_skip, 3u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::search_ticks) - ticks, steps[std::size(steps) - 1].ticks);
}

// The solver's radix sort against a stable comparison sort, on 32- and
// 64-bit keys: bytes the same everywhere, keys in order by some bytes only,
// keys at the top of their width, many equal keys (their order kept).
template <typename K>
void expect_radix_sort_is_stable_sort(const std::vector<K>& keys) {
    struct item {
        K key;
        uint32_t index;
    };
    std::vector<item> items, buffer(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], static_cast<uint32_t>(i)});
    std::vector<item> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const item& a, const item& b) { return a.key < b.key; });
    kis::radix_sort(items.data(), buffer.data(), items.size(), [](const item& x) { return x.key; });
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i].key, expected[i].key) << i;
        ASSERT_EQ(items[i].index, expected[i].index) << i;
    }
}

TEST(KsatRadixSort, OrdersAsAStableSortDoes) {
    std::mt19937_64 rng(7);
    const auto shapes = [&](auto top) {
        using K = decltype(top);
        std::vector<std::vector<K>> out = {{}, {top}, {top, 0}, {5, 5, 5, 5}};
        std::vector<K> full, high, few, sorted_low, near_top;
        for (int i = 0; i < 700; ++i) {
            full.push_back(static_cast<K>(rng()));
            high.push_back(static_cast<K>(rng() % 4) << (sizeof(K) * 8 - 8));
            few.push_back(static_cast<K>(rng() % 3) * 257);
            sorted_low.push_back(static_cast<K>((rng() % 16) << 8 | static_cast<K>(i / 3)));
            near_top.push_back(static_cast<K>(top - rng() % 600));
        }
        out.insert(out.end(), {full, high, few, sorted_low, near_top});
        std::vector<K> ascending = full, descending = full;
        std::sort(ascending.begin(), ascending.end());
        std::sort(descending.rbegin(), descending.rend());
        out.insert(out.end(), {ascending, descending});
        return out;
    };
    for (const auto& keys : shapes(~uint32_t(0))) expect_radix_sort_is_stable_sort(keys);
    for (const auto& keys : shapes(~uint64_t(0))) expect_radix_sort_is_stable_sort(keys);
}

// The deduced clause is sorted by level, highest first, after the UIP; the
// literals of one level keep their order, and every level's used count is
// its number of literals again. Few levels take the comparison sort, 32 or
// more the radix sort.
TEST_F(KsatEngine, DeducedClauseSortKeepsTheOrderWithinALevel) {
    for (const uint32_t level_count : {3u, 31u, 32u, 300u}) {
        SCOPED_TRACE(level_count);
        auto s = fresh();
        const uint32_t n = 600;
        std::vector<int> all;
        for (int v = 1; v <= static_cast<int>(n); ++v) all.push_back(v);
        ASSERT_TRUE(add_all(*s, {all}));
        s->frames.resize(level_count + 2);
        std::mt19937 rng(level_count);
        // Variable 0 is the UIP on the conflict level, above every other.
        s->assigned_records[0].level = level_count + 1;
        s->clause_stack.push_back(1);
        for (uint32_t v = 1; v < n; ++v) {
            const uint32_t lvl = 1 + static_cast<uint32_t>(rng() % level_count);
            s->assigned_records[v].level = lvl;
            const uint32_t lit = 2 * v + (rng() & 1u);
            s->clause_stack.push_back(lit);
            if (s->frames[lvl].used++ == 0) s->clause_levels.push_back(lvl);
        }
        const std::vector<uint32_t> before = s->clause_stack;
        std::vector<uint32_t> counts(level_count + 2);
        for (uint32_t l = 0; l < counts.size(); ++l) counts[l] = s->frames[l].used;
        s->sort_deduced_clause();
        ASSERT_EQ(s->clause_stack.size(), before.size());
        EXPECT_EQ(s->clause_stack[0], before[0]);
        // Expected: a stable sort by decreasing level.
        std::vector<uint32_t> expected(before.begin() + 1, before.end());
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            return s->assigned_records[a / 2].level > s->assigned_records[b / 2].level;
        });
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s->clause_stack.begin() + 1));
        for (uint32_t l = 0; l < counts.size(); ++l) EXPECT_EQ(s->frames[l].used, counts[l]) << l;
        EXPECT_TRUE(std::is_sorted(s->clause_levels.begin(), s->clause_levels.end()));
    }
}

}  // namespace

namespace {

class KsatOnTheFly : public KsatEngine {
protected:
    // Internal literal of a DIMACS literal.
    static uint32_t internal(const kis::ksat_solver& s, int e) {
        return (s.import_table[std::abs(e)] & kis::import_bits::literal_mask) ^ (e < 0 ? 1u : 0u);
    }
    static void assign_at(kis::ksat_solver& s, int e, uint32_t lvl, uint32_t reason = kis::INVALID_LIT) {
        s.assign_literal(false, lvl, false, false, internal(s, e), reason);
    }
    // The redundant reason (given order, watching its first two) of 1 on
    // level 2 after -3 and -6 on level 1 and -2 on level 2, and the false
    // irredundant clause (-1 2 3).
    static bool reason_of_one(kis::ksat_solver& s, const std::array<int, 4>& order, uint32_t& rref, uint32_t& dref) {
        if (!add_all(s, {{12, 11, 10, 1, 2, 3, 4, 5, 6}})) return false;
        s.load_search_options();
        uint32_t r[4];
        for (int k = 0; k < 4; ++k) r[k] = internal(s, order[k]);
        const uint32_t d[3] = {internal(s, -1), internal(s, 2), internal(s, 3)};
        if (!s.new_clause_with_defrag_check(false, true, 3, 4, r, rref) ||
            !s.new_clause_with_defrag_check(false, false, 0, 3, d, dref))
            return false;
        s.frames.resize(3);
        s.level = 2;
        assign_at(s, -3, 1);
        assign_at(s, -6, 1);
        assign_at(s, -2, 2);
        assign_at(s, 1, 2, rref);
        return true;
    }
    // Watches of a literal as (value, flags) pairs.
    static std::vector<kis::watch_unit> units_of(const kis::ksat_solver& s, uint32_t lit) {
        const kis::watch_block& b = s.watches[lit];
        return std::vector<kis::watch_unit>(s.watch_store.stack_data.begin() + static_cast<std::ptrdiff_t>(b.first),
                                            s.watch_store.stack_data.begin() + static_cast<std::ptrdiff_t>(b.first + b.size));
    }
};

// The redundant reason (1 2 3 4 5) of the given glue propagating 1 on level
// 2, with 4 and 5 false on the root level, -3 on level 1 and -2 on level 2.
static bool five_literal_reason(kis::ksat_solver& s, uint32_t glue, uint32_t (&lits)[5], uint32_t& ref) {
    const clause_list f = {{12, 11, 10, 1, 2, 3, 4, 5}};
    for (const auto& c : f) {
        for (int l : c)
            if (!s.ksat_add(l)) return false;
        if (!s.ksat_add(0)) return false;
    }
    s.load_search_options();
    const auto in = [&s](int e) { return (s.import_table[std::abs(e)] & kis::import_bits::literal_mask) ^ (e < 0 ? 1u : 0u); };
    for (int k = 0; k < 5; ++k) lits[k] = in(k + 1);
    if (!s.new_clause_with_defrag_check(false, true, glue, 5, lits, ref)) return false;
    s.assign_literal(false, 0, false, false, in(-4), kis::INVALID_LIT);
    s.assign_literal(false, 0, false, false, in(-5), kis::INVALID_LIT);
    s.frames.resize(3);
    s.level = 2;
    s.assign_literal(false, 1, false, false, in(-3), kis::INVALID_LIT);
    s.assign_literal(false, 2, false, false, in(-2), kis::INVALID_LIT);
    s.assign_literal(false, 2, false, false, in(1), ref);
    return true;
}

TEST_F(KsatOnTheFly, StrengtheningShortensTheReasonInPlace) {
    auto s = fresh();
    uint32_t lits[5];
    uint32_t ref = 0;
    ASSERT_TRUE(five_literal_reason(*s, 5, lits, ref));
    kis::clause* c = s->ksat_dereference_clause(ref);
    const uint64_t conflicts = s->statistics.get(kis::stat_id::conflicts);
    kis::clause* r = s->on_the_fly_strengthen(c, lits[0]);
    ASSERT_EQ(r, s->ksat_dereference_clause(ref));
    EXPECT_EQ(uint32_t(r->size), 2u);
    // Highest level second: 2 (level 2) stays first, 3 second.
    EXPECT_EQ(r->lit(0), lits[1]);
    EXPECT_EQ(r->lit(1), lits[2]);
    EXPECT_EQ(r->glue, 1u);
    EXPECT_TRUE(r->keep());
    EXPECT_TRUE(r->shrunken());
    EXPECT_EQ(r->lit(4), kis::INVALID_LIT);
    EXPECT_EQ(kis::allocated_size(r), 5u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::on_fly_strengthened), 1u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::conflicts), conflicts + 1);
    // Watches: none left at the removed literal, 3 watched with blocking 2,
    // and the watch at 2 (its first entry) now blocks on 3.
    for (const kis::watch_unit& u : units_of(*s, lits[0])) EXPECT_TRUE(u.binary() || u.value != ref);
    const auto at3 = units_of(*s, lits[2]);
    ASSERT_EQ(at3.size(), 2u);
    EXPECT_EQ(uint32_t(at3[0].value), lits[1]);
    EXPECT_EQ(uint32_t(at3[1].value), ref);
    const auto at2 = units_of(*s, lits[1]);
    ASSERT_EQ(at2.size(), 2u);
    EXPECT_EQ(uint32_t(at2[0].value), lits[2]);
    EXPECT_EQ(at2[0].flags & kis::watch_flags::mask, kis::watch_flags::valid);
    EXPECT_TRUE(s->ksat_check_vectors());

    // A kept reason is offered the smaller glue too, which promotion refuses.
    auto t = fresh();
    uint32_t tl[5];
    uint32_t tref = 0;
    ASSERT_TRUE(five_literal_reason(*t, 2, tl, tref));
    ASSERT_TRUE(t->ksat_dereference_clause(tref)->keep());
    const size_t warnings = mark(bh::logs::warning);
    kis::clause* kept = t->on_the_fly_strengthen(t->ksat_dereference_clause(tref), tl[0]);
    EXPECT_EQ(uint32_t(kept->size), 2u);
    EXPECT_EQ(kept->glue, 2u);
    const std::vector<std::string> said = since(warnings, bh::logs::warning);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Invalid clause: keep = 1, redundant = 1"), std::string::npos) << said[0];
}

TEST_F(KsatOnTheFly, TernaryReasonBecomesABinaryClauseAndSubsumption) {
    for (const bool conflict_redundant : {false, true}) {
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{12, 11, 10, 1, 2, 3, 4, 5}}));
        s->load_search_options();
        const uint32_t lits[3] = {internal(*s, 1), internal(*s, 2), internal(*s, 3)};
        uint32_t ref = 0, dref = 0;
        ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, 3, 3, lits, ref));
        const uint32_t dl[4] = {internal(*s, -1), internal(*s, 2), internal(*s, 3), internal(*s, 10)};
        ASSERT_TRUE(s->new_clause_with_defrag_check(false, conflict_redundant, 2, 4, dl, dref));
        s->frames.resize(3);
        s->level = 2;
        assign_at(*s, -2, 1);
        assign_at(*s, -3, 2);
        assign_at(*s, 1, 2, ref);
        const uint64_t redundant = s->statistics.get(kis::stat_id::clauses_redundant);
        const uint64_t irredundant = s->statistics.get(kis::stat_id::clauses_irredundant);
        kis::clause* bin = s->on_the_fly_strengthen_ternary(s->ksat_dereference_clause(ref), lits[0]);
        ASSERT_EQ(bin, s->static_binary_conflict.get());
        EXPECT_EQ(uint32_t(bin->size), 2u);
        EXPECT_EQ(bin->lit(0), lits[1]);
        EXPECT_EQ(bin->lit(1), lits[2]);
        EXPECT_TRUE(bin->redundant());
        EXPECT_TRUE(s->ksat_dereference_clause(ref)->garbage());
        EXPECT_GT(s->statistics.get(kis::stat_id::arena_garbage), 0u);
        // The binary clause is watched at both literals (last unit), redundant.
        for (int k = 0; k < 2; ++k) {
            const auto u = units_of(*s, lits[1 + k]);
            ASSERT_FALSE(u.empty());
            EXPECT_TRUE(u.back().binary());
            EXPECT_EQ(uint32_t(u.back().value), lits[2 - k]);
            EXPECT_TRUE(u.back().redundant());
            for (const kis::watch_unit& w : u) EXPECT_TRUE(w.binary() || w.value != ref);
        }
        kis::clause* d = s->ksat_dereference_clause(dref);
        s->on_the_fly_subsume(bin, d);
        EXPECT_TRUE(d->garbage());
        EXPECT_EQ(s->statistics.get(kis::stat_id::on_fly_subsumed), 1u);
        // An irredundant conflict makes the binary clause irredundant in both
        // watches; the record analysis goes on with keeps its flag.
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(units_of(*s, lits[1 + k]).back().redundant(), conflict_redundant) << conflict_redundant;
        EXPECT_TRUE(bin->redundant());
        // The ternary went to garbage and the binary came in; then either the
        // redundant conflict goes, or the irredundant one goes and the binary moves over.
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_redundant), redundant - 1);
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), irredundant);
    }
}

TEST_F(KsatOnTheFly, SubsumingALargeIrredundantConflict) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{12, 11, 10, 1, 2, 3, 4, 5}}));
    s->load_search_options();
    const uint32_t cl[4] = {internal(*s, 1), internal(*s, 2), internal(*s, 3), internal(*s, 4)};
    const uint32_t dl[5] = {internal(*s, 1), internal(*s, 2), internal(*s, 3), internal(*s, 4), internal(*s, 5)};
    uint32_t cref = 0, dref = 0;
    ASSERT_TRUE(s->new_clause_with_defrag_check(false, false, 0, 5, dl, dref));
    ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, 4, 4, cl, cref));
    const uint64_t redundant = s->statistics.get(kis::stat_id::clauses_redundant);
    const uint64_t irredundant = s->statistics.get(kis::stat_id::clauses_irredundant);
    kis::clause* c = s->ksat_dereference_clause(cref);
    s->on_the_fly_subsume(c, s->ksat_dereference_clause(dref));
    EXPECT_FALSE(c->redundant());
    EXPECT_EQ(s->last_irredundant, cref);
    // The conflict's count goes, and one count moves from redundant to irredundant.
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_redundant), redundant - 1);
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), irredundant);
    // Redundant conflict with a smaller glue: the strengthened clause takes it and tier-two use.
    auto t = fresh();
    ASSERT_TRUE(add_all(*t, {{12, 11, 10, 1, 2, 3, 4, 5}}));
    t->load_search_options();
    ASSERT_TRUE(t->new_clause_with_defrag_check(false, true, 4, 5, dl, dref));
    ASSERT_TRUE(t->new_clause_with_defrag_check(false, true, 9, 4, cl, cref));
    kis::clause* c2 = t->ksat_dereference_clause(cref);
    c2->used = 0;
    t->on_the_fly_subsume(c2, t->ksat_dereference_clause(dref));
    EXPECT_EQ(c2->glue, 4u);
    EXPECT_EQ(c2->used, 2);
    EXPECT_TRUE(c2->redundant());
}

TEST_F(KsatOnTheFly, AnalysisStartsAgainOnTheStrengthenedReason) {
    // Reason (1 2 3 6) of 1 on level 2, conflict (-1 2 3): resolving on 1
    // leaves (2 3 6), smaller than the reason, which loses 1 and is then the
    // conflict analysed. 2 alone is on its highest level: it is forced on
    // level 1 by the strengthened reason and nothing is learned.
    auto s = fresh();
    uint32_t rref = 0, dref = 0;
    ASSERT_TRUE(reason_of_one(*s, {1, 2, 3, 6}, rref, dref));
    const uint64_t learned = s->statistics.get(kis::stat_id::clauses_learned);
    EXPECT_EQ(static_cast<int>(s->analyze_conflict(s->ksat_dereference_clause(dref))), 0);
    EXPECT_EQ(s->statistics.get(kis::stat_id::on_fly_strengthened), 1u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_learned), learned);
    EXPECT_EQ(s->level, 1u);
    EXPECT_EQ(s->value_of_external_literal(2), 2);
    const kis::assigned& a = s->assigned_records[internal(*s, 2) / 2];
    EXPECT_EQ(a.level, 1u);
    EXPECT_EQ(a.reason, rref);
    EXPECT_EQ(uint32_t(s->ksat_dereference_clause(rref)->size), 3u);
    EXPECT_TRUE(s->analyzed_stack.empty() && s->clause_stack.empty() && s->clause_levels.empty());
}

TEST_F(KsatOnTheFly, AReasonNotWatchingItsImpliedLiteralIsNotStrengthened) {
    // The scenario above with the reason stored as (2 3 1 6): it watches 2
    // and 3, not the literal 1 it implies. Resolving on 1 still leaves the
    // smaller (2 3 6), but the reason is left whole, debug mode says why,
    // and the first-UIP clause (2 3 6) is learned.
    for (const bool debug : {false, true}) {
        params().set_bool(params::debug_mode_use, debug);
        take();
        auto s = fresh();
        uint32_t rref = 0, dref = 0;
        ASSERT_TRUE(reason_of_one(*s, {2, 3, 1, 6}, rref, dref));
        const uint64_t learned = s->statistics.get(kis::stat_id::clauses_learned);
        EXPECT_EQ(static_cast<int>(s->analyze_conflict(s->ksat_dereference_clause(dref))), 0) << debug;
        EXPECT_EQ(s->statistics.get(kis::stat_id::on_fly_strengthened), 0u) << debug;
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_learned), learned + 1) << debug;
        EXPECT_EQ(uint32_t(s->ksat_dereference_clause(rref)->size), 4u) << debug;
        EXPECT_EQ(s->level, 1u) << debug;
        EXPECT_EQ(s->value_of_external_literal(2), 2) << debug;
        const std::string note = "Implied literal <" + std::to_string(internal(*s, 1)) +
                                 "> is not watched by its reason <" + std::to_string(rref) + ">.";
        EXPECT_EQ(take(bh::logs::error), debug ? std::vector<std::string>{note} : std::vector<std::string>{}) << debug;
    }
}

// Whole runs with every technique in play: every reason that strengthening
// meets watches the literal it implies (debug mode would say otherwise),
// the answers are right, and the proof of each run replays.
TEST_F(KsatOnTheFly, StrengtheningOnWholeRunsMeetsOnlyWatchedImpliedLiterals) {
    params().set_bool(params::debug_mode_use, true);
    params().set_bool(params::proof_use, true);
    params().set_int64(params::check_level, 2);
    params().set_bool(params::on_fly_strengthen_use, true);
    params().set_int64(params::reduce_init_interval, 30);
    params().set_int64(params::reduce_interval, 10);
    params().set_int64(params::probe_init_interval, 5);
    params().set_int64(params::probe_interval, 5);
    params().set_int64(params::eliminate_init_interval, 5);
    params().set_int64(params::eliminate_interval, 5);
    bh::testing::scratch_files scratch;
    const std::string proof = scratch.add(ksat_test::proof_file_path("on_the_fly"));
    std::mt19937 rng(77);
    std::vector<std::pair<clause_list, int>> formulas;  // with their variable counts
    for (int i = 0; i < 26; ++i) {
        const int vars = i < 16 ? 14 + i % 6 : 110;
        formulas.push_back({random_3sat(rng, vars, static_cast<int>(vars * 4.26)), vars});
    }
    formulas.push_back({pigeonhole(5), 30});
    formulas.push_back({pigeonhole(6), 42});
    formulas.push_back({pigeonhole(7), 56});
    uint64_t strengthened = 0;
    int answers[2] = {0, 0};
    for (size_t i = 0; i < formulas.size(); ++i) {
        const auto& [f, vars] = formulas[i];
        auto s = std::make_unique<kis::ksat_solver>();
        s->instance_settings.proof_file_name = proof;
        s->init_solver();
        ASSERT_TRUE(s->write_proof());
        ASSERT_TRUE(add_all(*s, f));
        const int r = static_cast<int>(s->ksat_solve());
        ASSERT_TRUE(r == 10 || r == 20) << i;
        if (vars <= 20) {
            EXPECT_EQ(r, brute_force(f, vars) ? 10 : 20) << i;
        }
        if (r == 10) {
            EXPECT_TRUE(model_ok(*s, f)) << i;
        }
        answers[r == 10 ? 0 : 1]++;
        strengthened += s->statistics.get(kis::stat_id::on_fly_strengthened);
        s.reset();
        const ksat_test::replay_result replay =
            ksat_test::replay_rup(f, ksat_test::decode_binary(ksat_test::read_file(proof)), vars);
        EXPECT_EQ(replay.failed, 0u) << i;
        EXPECT_EQ(replay.empty, r == 20) << i;
    }
    EXPECT_GT(strengthened, 100u);
    EXPECT_GT(answers[0], 3);
    EXPECT_GT(answers[1], 3);
    for (const std::string& m : take())
        if (m.find("not watched") != std::string::npos || m.find("Failed to check") != std::string::npos)
            ADD_FAILURE() << m;
}

// On random formulas with the checker: strengthening happens when enabled,
// never when disabled, and every clause it writes checks.
TEST_F(KsatOnTheFly, RandomFormulasWithAndWithoutStrengthening) {
    params().set_bool(params::debug_mode_use, true);
    params().set_bool(params::proof_use, true);
    params().set_int64(params::check_level, 2);
    params().set_int64(params::reduce_init_interval, 50);
    params().set_int64(params::reduce_interval, 20);
    for (const bool on : {true, false}) {
        params().set_bool(params::on_fly_strengthen_use, on);
        std::mt19937 rng(4242);
        uint64_t strengthened = 0, subsumed = 0;
        for (int i = 0; i < 60; ++i) {
            const int vars = i < 40 ? 12 + i % 9 : 70;
            const clause_list f = random_3sat(rng, vars, static_cast<int>(vars * 4.26));
            kis::ksat_solver* s = nullptr;
            const int r = solve(f, &s);
            if (vars <= 20) {
                ASSERT_EQ(r, brute_force(f, vars) ? 10 : 20) << i;
            }
            ASSERT_TRUE(r == 10 || r == 20) << r;
            if (r == 10) {
                EXPECT_TRUE(s->ksat_check_satisfying_assignment());
            }
            strengthened += s->statistics.get(kis::stat_id::on_fly_strengthened);
            subsumed += s->statistics.get(kis::stat_id::on_fly_subsumed);
        }
        if (on) {
            EXPECT_GT(strengthened, 0u);
        }
        if (!on) {
            EXPECT_EQ(strengthened + subsumed, 0u);
        }
        for (const std::string& m : take())
            if (m.find("Failed") != std::string::npos || m.find("invalid") != std::string::npos)
                ADD_FAILURE() << (on ? "on: " : "off: ") << m;
    }
}

}  // namespace

namespace {

TEST_F(KsatEngine, AppendingWatchUnitsAndTheDefragmentationCheck) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4, 5, 6}}));
    s->load_search_options();
    s->watching = true;
    const auto unit = [](uint32_t v) {
        kis::watch_unit u;
        u.value = v;
        u.flags = kis::watch_flags::valid;
        return u;
    };
    kis::watch_store& ws = s->watch_store;
    const uint32_t a = 4, b = 6, c = 8;  // literals without watches so far
    // An empty block gets four units at the end of the store.
    const uint64_t end0 = ws.size();
    for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(s->ksat_push_vectors(s->watches[a], unit(100 + k)));
    EXPECT_EQ(s->watches[a].first, end0);
    EXPECT_EQ(s->watches[a].capacity, 4u);
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[b], unit(200)));
    EXPECT_EQ(s->watches[b].first, end0 + 4);
    // b empties: the full block a takes the free unit after it and stays.
    ASSERT_TRUE(s->ksat_resize_vector(s->watches[b], 0));
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[a], unit(104)));
    EXPECT_EQ(s->watches[a].first, end0);
    EXPECT_EQ(s->watches[a].capacity, 5u);
    // The emptied block b gets fresh room at the end, not its old units.
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[b], unit(201)));
    EXPECT_EQ(s->watches[b].first, end0 + 8);
    // a goes on taking the free units b left behind.
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[a], unit(105)));
    EXPECT_EQ(s->watches[a].first, end0);
    EXPECT_EQ(s->watches[a].capacity, 6u);
    // b full and followed by c's unit: b moves to the end with twice its size.
    for (uint32_t k = 2; k < 5; ++k) ASSERT_TRUE(s->ksat_push_vectors(s->watches[b], unit(200 + k)));
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[c], unit(300)));
    EXPECT_EQ(s->watches[c].first, end0 + 12);
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[b], unit(205)));
    EXPECT_GT(s->watches[b].first, end0 + 12);
    EXPECT_EQ(s->watches[b].capacity, 8u);
    EXPECT_EQ(s->watches[b].size, 5u);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(uint32_t(ws.stack_data[s->watches[a].first + k].value), 100 + k);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(uint32_t(ws.stack_data[s->watches[b].first + k].value), 201 + k);
    EXPECT_EQ(ws.usable, ws.count_free());
    // The refused unit.
    EXPECT_FALSE(s->ksat_push_vectors(s->watches[a], kis::watch_unit{}));
    EXPECT_TRUE(logged("Invalid element for push_vectors()"));
}

TEST_F(KsatEngine, LargeMostlyFreeWatchStoresAreDefragmented) {
    params().set_int64(params::defrag_size, 10);
    params().set_int64(params::defrag_lim, 50);
    std::mt19937 rng(3);
    const clause_list f = random_3sat(rng, 60, 250);
    kis::ksat_solver* s = nullptr;
    const int r = solve(f, &s);
    ASSERT_TRUE(r == 10 || r == 20);
    EXPECT_GT(s->statistics.get(kis::stat_id::vectors_defrags_needed), 0u);
    EXPECT_EQ(s->watch_store.usable, s->watch_store.count_free());
    // With the default limits such a small store is never defragmented.
    params().set_int64(params::defrag_size, 262144);
    params().set_int64(params::defrag_lim, 75);
    ASSERT_EQ(solve(f, &s), r);
    EXPECT_EQ(s->statistics.get(kis::stat_id::vectors_defrags_needed), 0u);
}

}  // namespace

namespace {

TEST_F(KsatEngine, WatchMaintenance) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4, 5, 6}}));
    s->load_search_options();
    s->watching = true;
    kis::watch_store& ws = s->watch_store;
    const auto unit = [](uint32_t v, uint16_t f) {
        kis::watch_unit u;
        u.value = v;
        u.flags = static_cast<uint16_t>(f | kis::watch_flags::valid);
        return u;
    };
    const auto values_of = [&](uint32_t lit) {
        std::vector<uint32_t> out;
        const kis::watch_block& b = s->watches[lit];
        for (uint64_t i = 0; i < b.size; ++i) out.push_back(uint32_t(ws.stack_data[b.first + i].value));
        return out;
    };
    // Block of 8: binary 9, large {blocking 5, ref 77}, binary 11.
    const uint32_t l = 8;
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[l], unit(9, kis::watch_flags::binary)));
    ASSERT_TRUE(s->ksat_watch_blocking(l, 5, 77));
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[l], unit(11, kis::watch_flags::binary)));
    const uint64_t usable = ws.usable;
    EXPECT_FALSE(s->ksat_remove_blocking_watch(s->watches[l], 78));  // absent: nothing changes
    EXPECT_EQ(values_of(l), (std::vector<uint32_t>{9, 5, 77, 11}));
    EXPECT_TRUE(s->ksat_unwatch_blocking(l, 77));
    EXPECT_EQ(values_of(l), (std::vector<uint32_t>{9, 11}));
    EXPECT_EQ(ws.usable, usable + 2);
    EXPECT_TRUE(ws.stack_data[s->watches[l].first + 2].is_free());
    EXPECT_TRUE(ws.stack_data[s->watches[l].first + 3].is_free());
    EXPECT_EQ(ws.usable, ws.count_free());

    // Flushing keeps the binaries in order and empties large-only blocks.
    ASSERT_TRUE(s->ksat_watch_blocking(l, 5, 80));
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[l], unit(13, kis::watch_flags::binary)));
    ASSERT_TRUE(s->ksat_watch_blocking(10, 3, 81));
    s->ksat_flush_large_watches();
    EXPECT_EQ(values_of(l), (std::vector<uint32_t>{9, 11, 13}));
    EXPECT_TRUE(values_of(10).empty());
    EXPECT_EQ(ws.usable, ws.count_free());

    // Wrong mode: warnings and no change.
    s->watching = false;
    EXPECT_FALSE(s->ksat_unwatch_blocking(l, 77));
    EXPECT_TRUE(logged("watching is disabled in unwatch_blocking(): lit <8>, ref <77>"));
    // Substitution: the first equal unit only; a different redundant bit does not match.
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[12], unit(40, 0)));
    ASSERT_TRUE(s->ksat_push_vectors(s->watches[12], unit(40, 0)));
    EXPECT_FALSE(s->ksat_substitute_large_watch(s->watches[12], unit(40, kis::watch_flags::redundant), unit(41, 0)));
    EXPECT_TRUE(logged("Watch unit not found - in substitute_large_watch()"));
    EXPECT_TRUE(s->ksat_substitute_large_watch(s->watches[12], unit(40, 0), unit(41, 0)));
    EXPECT_EQ(values_of(12), (std::vector<uint32_t>{41, 40}));
    s->watching = true;
    EXPECT_FALSE(s->ksat_substitute_large_watch(s->watches[12], unit(40, 0), unit(41, 0)));
    EXPECT_TRUE(logged("Watching is enabled in substitute_large_watch()"));
}

TEST_F(KsatEngine, OccurrenceListsAndRewatching) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {-1, 4, 5}, {2, -4, 6}, {7, 8}}));
    s->load_search_options();
    const uint32_t one = s->import_table[1] & kis::import_bits::literal_mask;
    // 1 true at the root satisfies the first clause.
    s->assign_literal(false, 0, false, false, one, kis::INVALID_LIT);
    s->ksat_flush_large_watches();
    s->watching = false;
    const uint64_t irredundant = s->statistics.get(kis::stat_id::clauses_irredundant);
    s->connect_irredundant_large_clauses();
    EXPECT_TRUE(s->ksat_dereference_clause(0)->garbage());
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), irredundant - 1);
    // The other two clauses are listed once under each of their literals.
    uint64_t occurrences = 0;
    for (uint32_t lit = 0; lit < 2 * s->vars; ++lit) {
        const kis::watch_block& b = s->watches[lit];
        for (uint64_t i = 0; i < b.size; ++i)
            if (!s->watch_store.stack_data[b.first + i].binary()) ++occurrences;
    }
    EXPECT_EQ(occurrences, 6u);
    // Back to two watches: every live large clause watched twice, then it solves.
    s->ksat_flush_large_watches();
    s->watching = true;
    s->watch_large_clauses();
    uint64_t heads = 0;
    for (uint32_t lit = 0; lit < 2 * s->vars; ++lit) {
        const kis::watch_block& b = s->watches[lit];
        for (uint64_t i = 0; i < b.size; ++i)
            if (!s->watch_store.stack_data[b.first + i].binary()) ++heads;
    }
    EXPECT_EQ(heads, 2u * 2u * 2u);  // two live clauses, two watches, two units
    EXPECT_EQ(s->watch_store.usable, s->watch_store.count_free());
    // Disconnecting an irredundant binary in occurrence mode deletes it.
    s->watching = false;
    const uint32_t seven = s->import_table[7] & kis::import_bits::literal_mask;
    const uint32_t eight = s->import_table[8] & kis::import_bits::literal_mask;
    const uint64_t deleted = s->statistics.get(kis::stat_id::clauses_deleted);
    s->ksat_disconnect_binary(seven, eight);
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_deleted), deleted + 1);
    const kis::watch_block& b8 = s->watches[eight];
    for (uint64_t i = 0; i < b8.size; ++i) EXPECT_NE(uint32_t(s->watch_store.stack_data[b8.first + i].value), seven);
}

// A large clause made in occurrence mode is listed once under each of its
// literals, redundant or not; while watching, only its first two watch it.
TEST_F(KsatEngine, NewLargeClausesInOccurrenceMode) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4, 5}}));
    s->load_search_options();
    s->ksat_flush_large_watches();
    uint32_t lits[4];
    for (int i = 0; i < 4; ++i) lits[i] = s->import_table[i + 2] & kis::import_bits::literal_mask;
    lits[1] ^= 1u;  // a negative literal among them
    // Units naming ref under lit: those that are not binary, with their flags.
    const auto listed = [&](uint32_t lit, uint32_t ref, uint16_t& flags) {
        int count = 0;
        const kis::watch_block& b = s->watches[lit];
        for (uint64_t i = 0; i < b.size; ++i) {
            const kis::watch_unit& u = s->watch_store.stack_data[b.first + i];
            if (!u.binary() && u.value == ref) {
                ++count;
                flags = uint16_t(u.flags & kis::watch_flags::mask);
            }
        }
        return count;
    };
    for (const bool redundant : {true, false}) {
        s->watching = false;
        uint32_t ref = kis::INVALID_LIT;
        ASSERT_TRUE(s->new_clause_with_defrag_check(false, redundant, 5, 4, lits, ref));
        ASSERT_NE(ref, kis::INVALID_LIT);
        for (uint32_t lit : lits) {
            uint16_t flags = 0;
            EXPECT_EQ(listed(lit, ref, flags), 1) << "redundant " << redundant << ", lit " << lit;
            EXPECT_EQ(flags, kis::watch_flags::valid);
            EXPECT_EQ(listed(lit ^ 1u, ref, flags), 0);
        }
        s->ksat_flush_large_watches();
    }
    s->watching = true;
    uint32_t ref = kis::INVALID_LIT;
    ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, 5, 4, lits, ref));
    uint16_t flags = 0;
    EXPECT_GE(listed(lits[0], ref, flags), 1);
    EXPECT_GE(listed(lits[1], ref, flags), 1);
    EXPECT_EQ(listed(lits[2], ref, flags), 0);
    EXPECT_EQ(listed(lits[3], ref, flags), 0);
}

// The same formula and settings give the same search, run after run, and the
// checked propagation of debug mode follows the release path step by step.
TEST_F(KsatEngine, SameFormulaAndSettingsGiveTheSameSearch) {
    struct trace {
        int result;
        uint64_t conflicts, decisions, propagations, ticks, units, free_units;
        bool operator==(const trace&) const = default;
    };
    const auto run = [this](const clause_list& f) {
        kis::ksat_solver* s = nullptr;
        const int r = solve(f, &s);
        return trace{r,
                     s->statistics.get(kis::stat_id::conflicts),
                     s->statistics.get(kis::stat_id::decisions),
                     s->statistics.get(kis::stat_id::propagations),
                     s->statistics.get(kis::stat_id::search_ticks),
                     s->watch_store.size(),
                     s->watch_store.usable};
    };
    std::mt19937 rng(2024);
    const clause_list formulas[] = {random_3sat(rng, 110, 470), random_3sat(rng, 110, 470), pigeonhole(6)};
    for (const char* config : {"default", "plain"}) {
        if (std::string(config) != "default") params().set_string(params::configuration, config);
        for (size_t i = 0; i < std::size(formulas); ++i) {
            params().set_bool(params::debug_mode_use, false);
            const trace first = run(formulas[i]);
            ASSERT_TRUE(first.result == 10 || first.result == 20) << config << " formula " << i;
            EXPECT_GT(first.conflicts, 100u) << config << " formula " << i;
            EXPECT_EQ(run(formulas[i]), first) << config << " formula " << i << ": repeated run";
            params().set_bool(params::debug_mode_use, true);
            EXPECT_EQ(run(formulas[i]), first) << config << " formula " << i << ": debug mode";
        }
    }
    params().set_bool(params::debug_mode_use, false);
}

}  // namespace

namespace {

// Debug mode keeps the literals of the resolvent of first-UIP deduction: each
// resolution step takes the resolved literal off again, and a resolvent that
// lacks it (an analyzed mark left over from elsewhere) ends the deduction.
TEST_F(KsatEngine, ResolventStackOfDebugMode) {
    // 5 implies 6, 7, 9 in this order; (-6 -7 -9) is the conflict
    const clause_list f = {{-6, -7, -9}, {-5, 6}, {-6, 7}, {-7, 9}, {1, 2, 3}};
    struct stack_case {
        bool debug;
        bool stale_mark;  // 9 is marked analyzed before the deduction
        bool deduced;
        size_t removal_errors;
    };
    const stack_case cases[] = {{true, false, true, 0}, {true, true, false, 1}, {false, true, true, 0}};
    for (const stack_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "debug " << c.debug << " stale " << c.stale_mark);
        params().set_bool(params::debug_mode_use, c.debug);
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, f));
        s->load_search_options();
        const auto lit = [&s](int e) {
            return (s->import_table[std::abs(e)] & kis::import_bits::literal_mask) ^ (e < 0 ? 1u : 0u);
        };
        for (int e : {1, 5}) {
            kis::frame fr;
            fr.decision = lit(e);
            fr.trail = static_cast<uint32_t>(s->trail.size());
            s->frames.push_back(fr);
            ++s->level;
            s->assign_literal(false, s->level, false, false, lit(e), kis::INVALID_LIT);
        }
        // binary reasons: the other (false) literal of the clause
        s->assign_literal(false, 2, true, false, lit(6), lit(-5));
        s->assign_literal(false, 2, true, false, lit(7), lit(-6));
        s->assign_literal(false, 2, true, false, lit(9), lit(-7));
        if (c.stale_mark) {
            s->assigned_records[lit(9) / 2].flags |= kis::assigned_flags::analyzed;
            s->analyzed_stack.push_back(lit(9) / 2);
        }
        kis::clause* conflict = s->ksat_dereference_clause(0);
        ASSERT_NE(conflict, nullptr);
        const size_t errors = mark(bh::logs::error);
        int status = 0;
        EXPECT_EQ(s->ksat_deduce_first_uip_clause(conflict, status), nullptr);
        EXPECT_EQ(status == 0, c.deduced);
        const std::vector<std::string> logged_errors = since(errors, bh::logs::error);
        const std::string unable = "Unable to remove resolvent stack. Lit = <" + std::to_string(lit(-9)) + ">";
        size_t removal = 0;
        for (const std::string& m : logged_errors) removal += m.find(unable) != std::string::npos;
        EXPECT_EQ(removal, c.removal_errors);
        if (c.removal_errors) {
            EXPECT_TRUE(logged("Removing stack: p_remove_stack == end_remove_stack ("));
        }
        // 9 and 7 are resolved away; 6 is the UIP: the resolvent is (-6)
        if (c.debug && c.deduced) {
            EXPECT_EQ(s->resolvent_stack, (std::vector<uint32_t>{lit(-6)}));
        }
        if (!c.debug) {
            EXPECT_TRUE(s->resolvent_stack.empty());
        }
        take();
    }
    params().set_bool(params::debug_mode_use, false);

    // the removal itself: the first occurrence goes, the rest moves down
    auto s = fresh();
    std::vector<uint32_t> stack;
    EXPECT_FALSE(s->remove_resolvent_stack(stack, 4));
    EXPECT_TRUE(logged("Resolvent stack is empty!", bh::logs::warning));
    stack = {4, 7, 4, 9};
    EXPECT_TRUE(s->remove_resolvent_stack(stack, 4));
    EXPECT_EQ(stack, (std::vector<uint32_t>{7, 4, 9}));
    EXPECT_FALSE(s->remove_resolvent_stack(stack, 5));
    EXPECT_TRUE(logged("Removing stack: p_remove_stack == end_remove_stack (", bh::logs::error));
    EXPECT_EQ(stack, (std::vector<uint32_t>{7, 4, 9}));
    take();
}

}  // namespace
