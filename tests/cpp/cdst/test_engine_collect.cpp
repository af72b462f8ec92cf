// Garbage collection and the clause arena.

#include <gtest/gtest.h>

#include <random>

#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

class CdstEngineCollect : public engine_test {};

// One parameter changed on top of the common settings; value is read as a flag when id names a
// boolean parameter.
struct proof_case {
    const char* name;
    bh::store::param id;
    int64_t value;
};

// Frequent reductions and collections keep every answer right and the proof
// checker silent, with and without antecedent chains.
TEST_F(CdstEngineCollect, FrequentCollectionsKeepTheProofClean) {
    const proof_case cases[] = {
        {"reduce often", P::reduce_interval, 10},
        {"arena off", P::arena_use, 0},       {"flush", P::flush_use, 1},
        {"arena by list", P::arena_type, 1},  {"arena by variables", P::arena_type, 2},
        {"lrat chains", P::lrat_use, 1},
    };
    std::mt19937 rng(2024);
    for (const proof_case& pc : cases) {
        SCOPED_TRACE(pc.name);
        // Set before make_engine in every case, so that each engine is built under them.
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::check_proof_lrat, false);
        set_int(P::reduce_interval, 10);
        set_int(P::flush_init, 50);
        // The id alone picks the setter: up to 1089 the value is stored as a boolean, above that
        // as an integer.
        if (pc.id <= 1089) set_bool(pc.id, pc.value != 0);
        else set_int(pc.id, pc.value);
        for (int round = 0; round < 6; ++round) {
            const int vars = round < 3 ? 20 : round < 5 ? 60 : 150;
            make_engine();
            // Connected before the clauses are added, so the checkers see the input clauses that
            // later proof steps build on.
            cdst::connect_proof_checkers(*state);
            const clause_list cs = random_ksat(rng, vars, static_cast<int>(4.26 * vars), 3);
            add_clauses(cs);
            const int res = solve();
            ASSERT_TRUE(res == 10 || res == 20);
            // Enumeration is affordable only for the first three rounds (20 variables, 85
            // clauses). In the larger ones a model is still checked, but an answer of 20 rests on
            // the proof checkers.
            if (vars <= 20) {
                EXPECT_EQ(res, brute_force_sat(vars, cs) ? 10 : 20);
            }
            if (res == 10) {
                EXPECT_TRUE(satisfies(cs, [&](int l) { return model_true(l); }));
            }
        }
        EXPECT_GT(state->stats.reductions, 0u);
        const auto errors = take_messages(bh::logs::error);
        for (const auto& e : errors) ADD_FAILURE() << e;
        // Keeps the setting of one case from leaking into the next.
        services().param_manager.reset_all_values();
        cdst::register_params(services().param_manager);
    }
}

// The first collection frees in place; later ones move the survivors into
// one arena, keep a garbage reason alive and list binary watches first.
TEST_F(CdstEngineCollect, FirstCollectionFreesLaterOnesMoveIntoTheArena) {
    make_engine();
    add_clauses({{1, 2, 3}, {-1, 4}, {2, 3, 4, 5}, {-2, -3}, {3, 4, -5}, {1, -4, 5}});
    state->init_search_limits();
    assume(1);  // the first decision: 1, implying 4
    ASSERT_EQ(state->decide(), 0);
    ASSERT_TRUE(state->propagate());
    cdst::Clause* reason = nullptr;
    int32_t reason_lit = 0;
    // Skips decisions and marker reasons. Here 1 satisfies or leaves open every clause except {-1,
    // 4}, so the search ends at literal 4 with that clause.
    for (const int32_t lit : state->trail)
        if (state->vinfo(lit).reason && !cdst::InternalState::is_marker(state->vinfo(lit).reason)) {
            reason = state->vinfo(lit).reason;
            reason_lit = lit;
        }
    ASSERT_NE(reason, nullptr);
    state->mark_garbage(reason);
    const size_t before = state->clauses.size();

    state->collect_garbage_clauses();
    EXPECT_EQ(state->dyn.collections, 1u);
    EXPECT_EQ(state->arena_start, nullptr);
    EXPECT_EQ(state->clauses.size(), before);  // the garbage reason stays
    EXPECT_EQ(state->vinfo(reason_lit).reason, reason);
    // The bit is clear again after the collection, so a later one has to find the reasons anew.
    EXPECT_FALSE(reason->kind_bits & cdst::Clause::reason_bit);

    state->collect_garbage_clauses();
    EXPECT_NE(state->arena_start, nullptr);
    for (const cdst::Clause* c : state->clauses) EXPECT_TRUE(state->in_current_arena(c));
    // Clause order follows address order, so walking the list runs forward through the arena.
    EXPECT_TRUE(std::is_sorted(state->clauses.begin(), state->clauses.end()));
    // Read again from the variable, because the move gave the clause a new address and the old
    // pointer must not be used. It is still marked garbage: being a reason only delays its
    // removal.
    const cdst::Clause* moved = state->vinfo(reason_lit).reason;
    EXPECT_TRUE(state->in_current_arena(moved));
    EXPECT_TRUE(moved->garbage());

    // Unassigns 4, after which nothing refers to the garbage clause and its protection ends.
    state->backtrack_to_level(0);
    state->collect_garbage_clauses();  // the former reason goes now
    EXPECT_EQ(state->clauses.size(), before - 1);
    for (int32_t v = 1; v <= state->max_var; ++v)
        for (const int32_t lit : {v, -v}) {
            bool longer = false;
            for (const cdst::Watch& w : state->watch_of(lit)) {
                // Once a longer clause has been seen in a list, no binary may follow.
                EXPECT_FALSE(longer && w.clause_size == 2) << lit;
                longer = longer || w.clause_size > 2;
                // A watched literal has to be one of the first two in its clause.
                EXPECT_TRUE(w.clause->literals[0] == lit || w.clause->literals[1] == lit);
            }
        }
    EXPECT_EQ(state->garbage_clauses, 0);
}

// Root units satisfy clauses (they go) and falsify literals (they are
// stripped unless fewer than two literals would stay open).
TEST_F(CdstEngineCollect, RootUnitsSimplifyTheClauses) {
    make_engine();
    // With unit 1, {1, 2, 3} is satisfied and goes, {-1, 2, 3, 4} shrinks to {2, 3, 4} and {5, 6}
    // is untouched. The unit itself is not in the clause list, so two clauses remain.
    add_clauses({{1, 2, 3}, {-1, 2, 3, 4}, {5, 6}});
    add_clause({1});
    state->collect_garbage_clauses();
    ASSERT_EQ(state->clauses.size(), 2u);
    EXPECT_EQ(state->clauses[0]->size, 3u);  // -1 removed
    EXPECT_EQ(solve(), 10);
    // The value of 1 must survive although no remaining clause mentions it.
    EXPECT_TRUE(model_true(1));
}

}  // namespace
