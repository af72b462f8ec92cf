// Globally blocked clause elimination on the current assignment: when it
// runs, what it removes with which witnesses, and that it leaves the
// search's assignment as it found it.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

class CdstCondition : public engine_test {
protected:
    void prepare(int vars, const clause_list& cs) {
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::lrat_use, true);
        set_bool(P::check_proof_lrat, true);
        make_engine();
        cdst::connect_proof_checkers(*state);
        for (int v = 1; v <= vars; ++v) ext->internalize(v);
        add_clauses(cs);
        original = cs;
    }
    size_t live_irredundant() const {
        size_t n = 0;
        for (const cdst::Clause* c : state->clauses) n += c && !c->garbage() && !c->redundant();
        return n;
    }
    void expect_no_checker_lines() {
        for (const auto& l : take_messages())
            EXPECT_TRUE(l.find("Failed to") == std::string::npos && l.find("not in proof") == std::string::npos) << l;
    }
    clause_list original;
};

// One round at the root: α is the phase assignment (all true here). What
// goes, and with which witness on the extension stack.
TEST_F(CdstCondition, RemovedClausesCarryTheirAutarkyWitnesses) {
    struct row {
        const char* name;
        clause_list clauses;
        std::vector<int> frozen;
        int64_t removed;
        std::vector<int> stack;
    };
    const row rows[] = {
        // α satisfies everything: all of it is autarky, every clause goes.
        {"model", {{1, 2}, {-1, 3}}, {}, 2, {0, 1, 2, 3, 0, 1, 2, 0, 1, 2, 3, 0, -1, 3}},
        // (¬1 ∨ ¬2) is falsified: 1 and 2 are conditional; (1 ∨ 2) has no
        // autarky literal and stays, (3 ∨ 1) goes with witness 3.
        {"conditional", {{1, 2}, {-1, -2}, {3, 1}}, {}, 1, {0, 3, 0, 3, 1}},
        // Frozen variables are not in α: (1 ∨ 2) over frozen 1, 2 is no candidate.
        {"frozen", {{1, 2}, {2, 3}}, {1, 2}, 1, {0, 3, 0, 2, 3}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        prepare(3, r.clauses);
        for (const int v : r.frozen) ext->freeze(v);
        const size_t before = live_irredundant();
        EXPECT_EQ(state->condition_round(1000), r.removed);
        EXPECT_EQ(state->cond.condition_removed, static_cast<uint64_t>(r.removed));
        EXPECT_EQ(live_irredundant(), before - static_cast<size_t>(r.removed));
        EXPECT_EQ(ext->extension_stack, r.stack);
        EXPECT_EQ(state->extension_entries, static_cast<uint64_t>(r.removed));
        for (int v = 1; v <= 3; ++v) EXPECT_EQ(state->val(v), 0);
        for (const int v : r.frozen) ext->melt(v);
        // Models come back complete, also when a later clause needs the
        // removed ones.
        ASSERT_EQ(solve(), 10);
        EXPECT_TRUE(satisfies(original, [this](int l) { return model_true(l); }));
        add_clause({-3});
        original.push_back({-3});
        ASSERT_EQ(solve(), brute_force_sat(3, original) ? 10 : 20);
        if (brute_force_sat(3, original)) {
            EXPECT_TRUE(satisfies(original, [this](int l) { return model_true(l); }));
        }
        expect_no_checker_lines();
    }
}

// Clauses satisfied at the root go in the set-up scan; a second round tries
// the clauses not yet tried first and, once all were tried, starts over.
TEST_F(CdstCondition, RootSatisfiedClausesAndTheConditionedMark) {
    prepare(4, {{1, 2}, {-1, -2}, {3, 1}, {4, -3}});
    add_clause({4});
    ASSERT_TRUE(state->fixed_at_root(4));
    const size_t before = live_irredundant();
    state->condition_round(1000);
    // (4 ∨ ¬3) satisfied at the root, (3 ∨ 1) removed.
    EXPECT_EQ(live_irredundant(), before - 2);
    size_t marked = 0;
    for (const cdst::Clause* c : state->clauses)
        if (c && !c->garbage()) marked += (c->state_bits & cdst::Clause::conditioned_bit) != 0;
    EXPECT_EQ(marked, 1u);  // (1 ∨ 2) was tried
    // Only tried clauses are left as candidates: the marks are cleared and
    // the clause is tried again.
    EXPECT_EQ(state->condition_round(1000), 0);
    EXPECT_EQ(state->cond.condition_candidates, 1u);
    marked = 0;
    for (const cdst::Clause* c : state->clauses)
        if (c && !c->garbage()) marked += (c->state_bits & cdst::Clause::conditioned_bit) != 0;
    EXPECT_EQ(marked, 1u);
}

// Above the root: the search's values, trail, levels, reasons and marks are
// what they were, assumptions (frozen) included.
TEST_F(CdstCondition, RoundLeavesTheSearchAssignmentAsFound) {
    std::mt19937 rng(515);
    uint64_t removed = 0;
    for (int run = 0; run < 30; ++run) {
        prepare(14, random_ksat(rng, 14, 30, 3));
        assume(1 + static_cast<int>(rng() % 14));
        state->backtrack_to_level(0);
        ASSERT_TRUE(state->propagate());
        // A few levels of decisions and propagation.
        for (int k = 0; k < 3 && !state->assignment_complete(); ++k) {
            if (state->decide() != 0) break;
            if (!state->propagate()) break;
        }
        if (state->conflict) continue;
        const std::vector<int8_t> values(state->values - state->max_var, state->values + state->max_var + 1);
        const std::vector<int> trail = state->trail;
        const size_t levels = state->levels.size();
        std::vector<cdst::var_info> infos(state->var_infos.begin(), state->var_infos.begin() + state->max_var + 1);
        const std::vector<int8_t> marks = state->marks;
        state->condition_round(state->condition_effort());
        EXPECT_EQ(std::vector<int8_t>(state->values - state->max_var, state->values + state->max_var + 1), values);
        EXPECT_EQ(state->trail, trail);
        EXPECT_EQ(state->levels.size(), levels);
        EXPECT_EQ(state->marks, marks);
        for (const int lit : trail) {
            const cdst::var_info& vi = state->var_infos[static_cast<size_t>(cdst::lit_var(lit))];
            EXPECT_EQ(vi.level, infos[static_cast<size_t>(cdst::lit_var(lit))].level);
            EXPECT_EQ(vi.reason, infos[static_cast<size_t>(cdst::lit_var(lit))].reason);
        }
        EXPECT_FALSE(state->reasons_protected);
        EXPECT_TRUE(state->occurrences.empty());
        removed += state->cond.condition_removed;
        // The search goes on from there to the right answer.
        const int res = static_cast<int>(ext->solve(false));
        EXPECT_EQ(res, brute_force_sat(14, original, ext->assumptions) ? 10 : 20);
        if (res == 10) {
            EXPECT_TRUE(satisfies(original, [this](int l) { return model_true(l); }));
        }
        drop_assumptions();
    }
    EXPECT_GT(removed, 0u);
    expect_no_checker_lines();
}

// The trigger of the search loop and the effort.
TEST_F(CdstCondition, TriggerAndEffort) {
    prepare(6, {{1, 2}, {-1, 3}, {2, 4}, {5, 6}});
    EXPECT_FALSE(state->should_condition());  // off by default
    set_bool(P::condition_use, true);
    prepare(6, {{1, 2}, {-1, 3}, {2, 4}, {5, 6}});
    state->next_condition = 0;
    EXPECT_FALSE(state->should_condition());  // level 0
    state->decide();
    ASSERT_EQ(state->level(), 1);
    state->averages_current[cdst::avg_jump].value = 0.5;
    EXPECT_TRUE(state->should_condition());
    state->averages_current[cdst::avg_jump].value = 1.0;  // not below the level
    EXPECT_FALSE(state->should_condition());
    state->averages_current[cdst::avg_jump].value = 0.5;
    state->next_condition = static_cast<int64_t>(state->conflicts) + 1;
    EXPECT_FALSE(state->should_condition());
    state->next_condition = 0;
    set_int(P::condition_max_ratio, 1);
    EXPECT_TRUE(state->should_condition());
    state->irredundant_current = 7;  // more clauses than variables
    EXPECT_FALSE(state->should_condition());
    state->irredundant_current = 4;

    // Effort: relative part clamped, times ⌊2·active / clauses⌋, at least 2·active.
    struct row {
        int vars, clauses;
        int64_t min_eff, rel, propagations, expected;
    };
    for (const row r : {row{6, 4, 1000, 100, 0, 3000}, row{6, 20, 1000, 100, 0, 12}, row{6, 6, 10, 2000, 50, 200},
                        row{6, 4, 1000, 100, 2000000000, 30000000}}) {
        set_int(P::condition_min_eff, r.min_eff);
        set_int(P::condition_rel_eff, r.rel);
        make_engine();
        for (int v = 1; v <= r.vars; ++v) ext->internalize(v);
        state->irredundant_current = r.clauses;
        state->stats.propagations = static_cast<uint64_t>(r.propagations);
        EXPECT_EQ(state->condition_effort(), r.expected) << r.clauses << " " << r.propagations;
    }
}

}  // namespace
