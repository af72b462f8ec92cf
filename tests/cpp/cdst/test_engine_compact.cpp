// Variable compaction: the renumbering, the tables it moves, the external
// map, assumptions and frozen counts, and whole incremental runs with
// compaction at every chance.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sat/cdst/engine/compact.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// Every compaction in this test program checks its tables.
const bool table_check_on = (cdst::set_compact_table_check(true), true);

class CdstCompact : public engine_test {
protected:
    // External variables 1..n on internal 1..n, each in a clause.
    void make_identity(int n) {
        make_engine();
        for (int v = 1; v <= n; ++v) ext->internalize(v);
        ASSERT_EQ(state->max_var, n);
    }
    // Takes v out of the search as elimination would.
    void eliminate(int v) {
        cdst::var_flag_bytes& f = state->vflags(v);
        ASSERT_EQ(f.status, cdst::status_active);
        f.status = cdst::status_eliminated;
        --state->vars_active;
        ++state->vars_inactive;
        ++state->vars_eliminated;
    }
    std::vector<int> heap_pop_order() {
        cdst::variable_heap copy = state->score_heap;
        std::vector<int> out;
        while (!copy.empty()) out.push_back(copy.pop_top());
        return out;
    }
    std::vector<int> queue_order() {
        std::vector<int> out;
        for (int v = state->queue_first; v; v = state->queue_links[static_cast<size_t>(v)].next) out.push_back(v);
        return out;
    }
    std::vector<int> current_clause(size_t i) {
        const cdst::Clause* c = state->clauses[i];
        return std::vector<int>(c->begin(), c->end());
    }
};

// Ten variables, 1, 4 and 7 eliminated, 2 and 5 fixed: the representative is
// 2, and 5 maps onto it with the sign that keeps its value.
TEST_F(CdstCompact, TenVariableExampleMapsExactly) {
    for (const int five : {5, -5}) {
        SCOPED_TRACE(five);
        make_identity(10);
        add_clause({3, -6, 10});
        add_clause({8, 9, -3});
        add_clause({-8, -9, 6, 10});
        add_clause({2});
        add_clause({five});
        for (const int v : {1, 4, 7}) eliminate(v);
        // Scores and queue positions to carry over.
        for (int v = 1; v <= 10; ++v) state->scores[static_cast<size_t>(v)] = (v * 7) % 5;
        state->score_heap.rebuild({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, state->vars_capacity);
        std::vector<int> heap_before, queue_before;
        for (const int v : heap_pop_order())
            if (v != 1 && v != 2 && v != 4 && v != 5 && v != 7) heap_before.push_back(v);
        for (const int v : queue_order())
            if (v != 1 && v != 2 && v != 4 && v != 5 && v != 7) queue_before.push_back(v);

        state->compact();

        const std::vector<int> expected_map{0, 0, 1, 2, 0, five > 0 ? 1 : -1, 3, 0, 4, 5, 6};
        for (int e = 1; e <= 10; ++e) EXPECT_EQ(ext->ext_to_int[static_cast<size_t>(e)], expected_map[static_cast<size_t>(e)]) << e;
        EXPECT_EQ(state->max_var, 6);
        EXPECT_EQ(state->vars_capacity, 7u);
        EXPECT_EQ(state->int_to_ext, (std::vector<int>{0, 2, 3, 6, 8, 9, 10}));
        EXPECT_EQ(state->trail, std::vector<int>{1});
        EXPECT_EQ(state->val(1), 1);
        EXPECT_EQ(state->vars_inactive, 1);
        EXPECT_EQ(state->stats.vars_fixed_now, 1);
        EXPECT_EQ(state->vars_eliminated, 0);
        EXPECT_EQ(state->vars_active, 5);
        EXPECT_EQ(ext->fixed(5), five > 0 ? 1 : -1);
        EXPECT_EQ(ext->fixed(-5), five > 0 ? -1 : 1);
        EXPECT_EQ(ext->fixed(2), 1);
        EXPECT_EQ(current_clause(0), (std::vector<int>{2, -3, 6}));
        EXPECT_EQ(current_clause(1), (std::vector<int>{4, 5, -2}));
        // Queue and heap: the same variables in the same order, same scores.
        std::vector<int> queue_after, heap_after;
        for (const int v : queue_before) queue_after.push_back(ext->ext_to_int[static_cast<size_t>(v)]);
        for (const int v : heap_before) heap_after.push_back(ext->ext_to_int[static_cast<size_t>(v)]);
        EXPECT_EQ(queue_order(), queue_after);
        EXPECT_EQ(heap_pop_order(), heap_after);
        for (const int v : heap_before)
            EXPECT_EQ(state->scores[static_cast<size_t>(ext->ext_to_int[static_cast<size_t>(v)])], (v * 7) % 5);
        EXPECT_EQ(state->queue_last, queue_after.back());
        EXPECT_TRUE(cdst::misfit_variable_tables(*state, 7).empty());

        // The search goes on over the new numbers; the model is complete.
        add_clause({1, 4, 7, -10});
        ASSERT_EQ(solve(), 10);
        EXPECT_TRUE(model_true(2));
        EXPECT_TRUE(model_true(five));
        EXPECT_TRUE(satisfies({{3, -6, 10}, {8, 9, -3}, {-8, -9, 6, 10}, {1, 4, 7, -10}},
                              [this](int l) { return model_true(l); }));
    }
}

// Without a fixed variable there is no representative; with nothing active
// the tables shrink to one slot and grow again for new variables.
TEST_F(CdstCompact, NoRepresentativeAndEmptyState) {
    make_identity(4);
    add_clause({1, 2});
    eliminate(3);
    eliminate(4);
    state->compact();
    EXPECT_EQ(state->max_var, 2);
    EXPECT_EQ(state->vars_inactive, 0);
    EXPECT_TRUE(state->trail.empty());
    EXPECT_EQ(ext->ext_to_int, (std::vector<int>{0, 1, 2, 0, 0}));

    make_identity(3);
    for (int v = 1; v <= 3; ++v) eliminate(v);
    state->compact();
    EXPECT_EQ(state->max_var, 0);
    EXPECT_EQ(state->vars_capacity, 1u);
    add_clause({3, -2});
    add_clause({2});
    ASSERT_EQ(solve(), 10);
    EXPECT_TRUE(model_true(3));
}

// Frozen and observed counts of fixed variables add up in the
// representative; a saturated count stays saturated.
TEST_F(CdstCompact, CountsOfFixedVariablesSumIntoTheRepresentative) {
    struct row {
        int32_t rep, other, kept;
        int32_t rep_after, kept_after;
    };
    for (const row r : {row{2, 3, 4, 5, 4}, row{0, 0, 1, 0, 1}, row{-1, 3, 0, -1, 0}, row{2, -1, 7, -1, 7},
                        row{INT32_MAX, 1, 0, -1, 0}}) {
        make_identity(4);
        add_clause({1});
        add_clause({-3});
        add_clause({2, 4});
        for (std::vector<int32_t>* counts : {&state->frozen_counts, &state->observed_counts}) {
            (*counts)[1] = r.rep;
            (*counts)[3] = r.other;
            (*counts)[4] = r.kept;
        }
        state->compact();
        // 1 -> representative 1, 2 -> 2, 4 -> 3.
        for (const std::vector<int32_t>* counts : {&state->frozen_counts, &state->observed_counts}) {
            EXPECT_EQ((*counts)[1], r.rep_after) << r.rep << " " << r.other;
            EXPECT_EQ((*counts)[3], r.kept_after);
            EXPECT_EQ(counts->size(), 4u);
        }
    }
}

// Assumptions set before compaction are set again after it, each once, with
// the frozen count raised; on fixed variables they land on the
// representative. The solve that follows honours them.
TEST_F(CdstCompact, AssumptionsSurviveCompaction) {
    make_identity(6);
    add_clause({1});
    add_clause({-4});
    add_clause({2, 3, 5});
    add_clause({-2, 3, -5});
    eliminate(6);
    for (const int a : {2, 1, -4, 5}) assume(a);
    ext->freeze(3);
    const int32_t frozen3 = state->frozen_counts[3];
    const int32_t frozen2 = state->frozen_counts[2];
    ASSERT_EQ(frozen2, 1);
    state->compact();
    // 1 -> representative 1 (true), 4 -> -1, 2 -> 2, 3 -> 3, 5 -> 4.
    EXPECT_EQ(state->assumptions, (std::vector<int>{2, 1, 4}));
    EXPECT_TRUE(state->vflags(2).assume & cdst::flags::assumed_pos);
    EXPECT_TRUE(state->vflags(1).assume & cdst::flags::assumed_pos);
    EXPECT_TRUE(state->vflags(4).assume & cdst::flags::assumed_pos);
    EXPECT_EQ(state->frozen_counts[2], frozen2);
    EXPECT_EQ(state->frozen_counts[3], frozen3);
    EXPECT_EQ(state->frozen_counts[1], 1);  // 1 and -4 fold into one assumption
    EXPECT_EQ(state->frozen_counts[4], 1);
    ASSERT_EQ(static_cast<int>(ext->solve(false)), 10);
    for (const int a : {2, 1, -4, 5}) EXPECT_TRUE(model_true(a)) << a;
    drop_assumptions();
    EXPECT_EQ(state->frozen_counts[2], 0);
    EXPECT_EQ(state->frozen_counts[3], frozen3);
    add_clause({-2, 6});
    ASSERT_EQ(solve({-6, 2}), 20);
    EXPECT_TRUE(ext->failed(-6) || ext->failed(2));
}

// The trigger: level 0, the conflict limit, the inactive count against the
// minimum and the per-mille bound.
TEST_F(CdstCompact, Trigger) {
    struct row {
        int64_t min, limit;
        int eliminated;
        bool expected;
    };
    for (const row r : {row{1, 100, 1, true}, row{3, 100, 2, false}, row{2, 100, 2, true}, row{1, 1000, 5, false},
                        row{1, 1000, 10, true}, row{1, 999, 1, true}, row{1, 100, 0, false}}) {
        set_int(P::compact_min, r.min);
        set_int(P::compact_limit, r.limit);
        make_identity(10);
        for (int v = 1; v <= r.eliminated; ++v) eliminate(v);
        state->next_compact = 0;
        EXPECT_EQ(state->compacting(), r.expected) << r.min << " " << r.limit << " " << r.eliminated;
        state->next_compact = 1;
        EXPECT_FALSE(state->compacting());
    }
    set_bool(P::compact_use, false);
    make_identity(4);
    eliminate(1);
    EXPECT_FALSE(state->compacting());
}

// The techniques work on the new numbers: covered clause elimination
// removes the same clauses with and without a renumbering before it, and the
// model extended over them satisfies the formula.
TEST_F(CdstCompact, CoveredClausesAfterCompaction) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        set_bool(P::check_proof, true);
        set_bool(P::lrat_use, true);
        set_bool(P::check_proof_lrat, true);
        make_identity(7);
        cdst::connect_proof_checkers(*state);
        const clause_list cs{{2}, {4, 5, 6}, {4, -7}, {5, 7}};
        add_clauses(cs);
        eliminate(1);
        eliminate(3);
        if (compact) {
            state->compact();
            ASSERT_EQ(state->max_var, 5);
        }
        state->reset_watches();
        EXPECT_EQ(state->covered_clause_round(), 3);
        EXPECT_EQ(state->simp.cover_asymmetric, 1u);
        EXPECT_EQ(state->simp.cover_blocked, 2u);
        state->init_watches();
        state->connect_watches(false);
        ASSERT_EQ(solve(), 10);
        EXPECT_TRUE(satisfies(cs, [this](int l) { return model_true(l); }));
        for (const auto& l : take_messages()) EXPECT_EQ(l.find("Failed to"), std::string::npos) << l;
    }
}

// Clashing assumptions a and -a: both signs fail, with and without LRAT
// chains, no proof step is rejected and the formula stays satisfiable.
TEST_F(CdstCompact, ClashingAssumptionsFailBothSigns) {
    for (const bool lrat : {false, true}) {
        SCOPED_TRACE(lrat);
        set_bool(P::check_proof, true);
        set_bool(P::check_proof_lrat, lrat);
        set_bool(P::lrat_use, lrat);
        make_engine();
        cdst::connect_proof_checkers(*state);
        add_clauses({{1, 2}, {-1, 3}});
        ASSERT_EQ(solve({-2, 3, 2}), 20);
        EXPECT_TRUE(ext->failed(-2));
        EXPECT_TRUE(ext->failed(2));
        EXPECT_FALSE(ext->failed(3));
        drop_assumptions();
        EXPECT_EQ(solve(), 10);
        for (const auto& l : take_messages()) EXPECT_EQ(l.find("Failed to"), std::string::npos) << l;
    }
}

// Whole runs: compaction at every chance inside incremental solving with
// elimination and conditioning, proofs checked online (RUP and LRAT chains).
TEST_F(CdstCompact, IncrementalRunsWithProofsStayClean) {
    struct mode {
        const char* name;
        bool lrat, external;
    };
    for (const mode m : {mode{"rup", false, false}, mode{"lrat", true, false}, mode{"lrat external", true, true}}) {
        SCOPED_TRACE(m.name);
        set_bool(P::check_internal, true);
        set_int(P::elim_interval, 1);
        set_int(P::compact_int, 1);
        set_int(P::compact_min, 1);
        set_bool(P::condition_use, true);
        set_int(P::condition_interval, 1);
        set_bool(P::check_proof, true);
        set_bool(P::check_proof_lrat, m.lrat);
        set_bool(P::lrat_use, m.lrat);
        set_bool(P::lrat_external_use, m.external);
        std::mt19937 rng(9191);
        uint64_t compactions = 0, conditioned = 0;
        for (int run = 0; run < 40; ++run) {
            make_engine();
            cdst::connect_proof_checkers(*state);
            clause_list cs;
            const int vars = 18 + run % 3;
            for (int step = 0; step < 8; ++step) {
                clause_list more = random_ksat(rng, vars, step == 0 ? 3 * vars : 4 + static_cast<int>(rng() % 6), 3);
                if (rng() % 3 == 0) more.push_back({(rng() % 2 ? 1 : -1) * (1 + static_cast<int>(rng() % vars))});
                cs.insert(cs.end(), more.begin(), more.end());
                add_clauses(more);
                std::vector<int> as;
                for (int k = static_cast<int>(rng() % 3); k > 0; --k)
                    as.push_back((rng() % 2 ? 1 : -1) * (1 + static_cast<int>(rng() % vars)));
                const int res = solve(as);
                ASSERT_EQ(res, brute_force_sat(vars, cs, as) ? 10 : 20) << "run " << run << " step " << step;
                if (res == 10) {
                    ASSERT_TRUE(satisfies(cs, [this](int l) { return model_true(l); }));
                } else {
                    std::vector<int> core;
                    for (const int a : as)
                        if (ext->failed(a)) core.push_back(a);
                    ASSERT_FALSE(brute_force_sat(vars, cs, core)) << "failed assumptions do not form a core";
                }
                drop_assumptions();
                if (state->inconsistent) break;
            }
            compactions += state->compactions;
            conditioned += state->cond.condition_removed;
        }
        EXPECT_GT(compactions, 20u);
        EXPECT_GT(conditioned, 0u);
        const auto lines = take_messages();
        for (const auto& l : lines)
            ASSERT_TRUE(l.find("Failed to") == std::string::npos && l.find("not in proof") == std::string::npos &&
                        l.find("check failed") == std::string::npos)
                << l;
    }
}

}  // namespace
