/*
 * Checks how the engine repairs models and gives back removed clauses, mostly by putting entries
 * on the extension stack by hand and watching what happens to them. An entry is stored as 0, the
 * witness literals, 0, the clause literals. The tests that extend a model solve first, then push
 * entries, then call extend, which works from the last entry to the first on the values the solve
 * left. Others walk the stack and the remaining clauses through small collectors, or let a new
 * clause taint a witness so that the next solve restores its clause. The last ones feed wrong
 * models, assumptions and solutions to the internal checks and compare the logged errors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sat/cdst/front/solver.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

struct clause_collector : cdst::ClauseIterator {
    bool clause(const std::vector<int>& lits) override {
        seen.push_back(lits);
        // Returning false asks the traversal to stop. The clause is stored first, so stop_after =
        // 1 still records one clause.
        return seen.size() < stop_after;
    }
    std::vector<std::vector<int>> seen;
    size_t stop_after = 1000;
};

struct witness_collector : cdst::WitnessIterator {
    bool witness(const std::vector<int>& c, const std::vector<int>& w) override {
        clauses.push_back(c);
        witnesses.push_back(w);
        return true;
    }
    std::vector<std::vector<int>> clauses;
    std::vector<std::vector<int>> witnesses;
};

class CdstEngineExtend : public engine_test {};

TEST_F(CdstEngineExtend, BinaryEntryFlipsItsWitnessOnlyWhenNeeded) {
    make_engine();
    add_clauses({{-1}, {-2}});  // x = 1 and y = 2 false in the internal model
    ASSERT_EQ(solve(), 10);
    ext->push_binary_on_extension_stack(1, 2);
    // Read as 0, witness 1, 0, clause (1 | 2): the first literal pushed is the witness.
    EXPECT_EQ(ext->extension_stack, (std::vector<int32_t>{0, 1, 0, 1, 2}));
    EXPECT_TRUE(ext->is_witness(1));
    // Both literals of (1 | 2) are false in the model, so the witness 1 is flipped to true.
    ext->extend();
    EXPECT_TRUE(ext->model_bit(1));
    EXPECT_EQ(state->extension_flips, 1u);

    make_engine();
    add_clauses({{-1}, {2}});
    ASSERT_EQ(solve(), 10);
    ext->push_binary_on_extension_stack(1, 2);
    ext->extend();
    // Here 2 is true and already satisfies the clause, so the witness keeps its value and no flip
    // is counted.
    EXPECT_FALSE(ext->model_bit(1));
    EXPECT_EQ(state->extension_flips, 0u);
}

TEST_F(CdstEngineExtend, LaterEntriesAreTreatedFirst) {
    make_engine();
    add_clauses({{-1}, {-2}, {-3}});
    ASSERT_EQ(solve(), 10);
    // Earlier entry: (-1 | 3) with witness -1; later entry: (1 | 2) with witness 1.
    ext->push_binary_on_extension_stack(-1, 3);
    ext->push_binary_on_extension_stack(1, 2);
    ext->extend();
    // The later entry sets 1; the earlier one then sees -1 false and 3 false
    // and flips 1 back.
    EXPECT_FALSE(ext->model_bit(1));
    EXPECT_EQ(state->extension_flips, 2u);
    EXPECT_EQ(state->extension_entries, 2u);
    EXPECT_EQ(state->extension_literals, 4u);
}

TEST_F(CdstEngineExtend, WitnessTraversalRestoresPushOrder) {
    make_engine();
    add_clause({3, 4});
    // Two entries: witness 3 for (3 | -4), then witnesses 1 and 2 for (1 | 2 | 4).
    ext->extension_stack = {0, 3, 0, 3, -4, 0, 1, 2, 0, 1, 2, 4};
    witness_collector wc;
    EXPECT_TRUE(ext->traverse_witnesses_backward(wc));
    ASSERT_EQ(wc.clauses.size(), 2u);
    // The last entry comes out first, yet the literals within an entry keep the order in which
    // they were pushed.
    EXPECT_EQ(wc.clauses[0], (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(wc.witnesses[0], (std::vector<int>{1, 2}));
    EXPECT_EQ(wc.clauses[1], (std::vector<int>{3, -4}));
    EXPECT_EQ(wc.witnesses[1], (std::vector<int>{3}));
}

TEST_F(CdstEngineExtend, ClauseTraversalReducesByRootValues) {
    make_engine();
    add_clauses({{1, 2, 3}, {-1, 4, 5}, {4, 6}, {-4}});
    add_clause({7, 8});
    // Freezing decides where a root unit is reported: the unit -4 belongs to traverse_unit_clauses
    // below, units of variables that are not frozen to traverse_unit_witnesses.
    ext->freeze(4);
    clause_collector cc;
    EXPECT_TRUE(state->traverse_clauses(cc));
    // -4 makes 6 true at the root: {4, 6} is not listed, {-1, 4, 5} loses 4.
    EXPECT_EQ(cc.seen, (std::vector<std::vector<int>>{{1, 2, 3}, {-1, 5}, {7, 8}}));
    // The new unit satisfies (1 | 2 | 3) and reduces (-1 | 5) to the unit 5, so only (7 | 8) is
    // left to list.
    add_clause({1});
    cc.seen.clear();
    EXPECT_TRUE(state->traverse_clauses(cc));
    EXPECT_EQ(cc.seen, (std::vector<std::vector<int>>{{7, 8}}));  // 1 and then 5 are true
    // A second open clause is needed to see the early stop: two could be listed, but the collector
    // refuses after one and the traversal returns false.
    add_clause({9, 10});
    cc.seen.clear();
    cc.stop_after = 1;
    EXPECT_FALSE(state->traverse_clauses(cc));
    EXPECT_EQ(cc.seen.size(), 1u);

    clause_collector units;
    EXPECT_TRUE(ext->traverse_unit_clauses(units));
    EXPECT_EQ(units.seen, (std::vector<std::vector<int>>{{-4}}));  // frozen
    witness_collector uw;
    EXPECT_TRUE(ext->traverse_unit_witnesses(uw));
    EXPECT_EQ(uw.clauses, (std::vector<std::vector<int>>{{1}, {5}, {6}}));  // not frozen
    // A unit is its own witness, so both lists are equal.
    EXPECT_EQ(uw.witnesses, uw.clauses);
}

TEST_F(CdstEngineExtend, TraversalsAfterUnsat) {
    make_engine();
    add_clauses({{1}, {-1}});
    ext->extension_stack = {0, 1, 0, 1, 2};
    clause_collector cc;
    EXPECT_TRUE(state->traverse_clauses(cc));
    // A contradictory formula is listed as one empty clause. The entry put on the stack above is
    // not reported, and neither are the units.
    EXPECT_EQ(cc.seen, (std::vector<std::vector<int>>{{}}));
    witness_collector wc;
    EXPECT_TRUE(ext->traverse_witnesses_backward(wc));
    EXPECT_TRUE(wc.clauses.empty());
    clause_collector units;
    EXPECT_TRUE(ext->traverse_unit_clauses(units));
    EXPECT_TRUE(units.seen.empty());
}

TEST_F(CdstEngineExtend, TaintedWitnessRestoresItsClause) {
    make_engine();
    // Only 3 and 4 occur in a clause, so the variables 1, 2, 5 and 6 used by the stack entries are
    // created here.
    ext->init_vars(6);
    add_clauses({{3, 4}});
    ASSERT_EQ(solve(), 10);
    // Entry (x | y) with witness x = 1, y = 2; a second untouched entry.
    ext->push_binary_on_extension_stack(1, 2);
    ext->push_binary_on_extension_stack(5, 6);
    add_clause({-1, -2});  // -1 is the negation of a witness: tainted
    EXPECT_TRUE(ext->is_tainted(-1));
    // Taken after (-1 | -2) was added, so the one extra clause counted below is the restored (1 |
    // 2).
    const size_t before = state->clauses.size();
    EXPECT_EQ(solve(), 10);
    EXPECT_EQ(state->restore_calls, 1u);
    EXPECT_EQ(state->restored_clauses, 1u);
    EXPECT_EQ(state->clauses.size(), before + 1);
    EXPECT_EQ(ext->extension_stack, (std::vector<int32_t>{0, 5, 0, 5, 6}));
    // Restoring takes the entry off the stack and clears both its taint and its witness mark; the
    // entry for 5 is left alone.
    EXPECT_FALSE(ext->is_tainted(-1));
    EXPECT_FALSE(ext->is_witness(1));
    EXPECT_TRUE(ext->is_witness(5));
    // Both clauses are in force again, so exactly one of 1 and 2 is true.
    EXPECT_TRUE(model_true(1) || model_true(2));
    EXPECT_TRUE(model_true(-1) || model_true(-2));

    set_int(P::restore_all, 2);  // every entry, without taint
    EXPECT_EQ(solve(), 10);
    EXPECT_TRUE(ext->extension_stack.empty());
    EXPECT_EQ(state->restored_clauses, 2u);
}

TEST_F(CdstEngineExtend, ChecksReportViolatedClausesAndAssumptions) {
    set_bool(P::check_internal, true);
    make_engine();
    add_clauses({{1, 2}, {-1, 3}, {-2, -3}, {2, 3}});
    ext->init_vars(3);
    // Index 0 is unused. These values violate (-1 | 3) and (2 | 3) and satisfy the other two
    // clauses.
    ext->model_bits = {false, true, false, false};  // 1 true, 2 and 3 false
    ext->extended = true;
    uint64_t count = 0;
    take_messages();
    EXPECT_FALSE(ext->check_assignment([this](int l) { return ext->model_value(l); }, count));
    // The check stops at the first violated clause: (1 | 2) passes, (-1 | 3) fails, so two were
    // looked at. With check_assign_all_cls it goes through all four and logs both violations.
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(logged({"Error in checking assignment (solution) --> unsatisfied clause[index = 2]: { [ci=0] {size=2}: -1 3 }"},
                       bh::logs::error));
    set_bool(P::check_assign_all_cls, true);
    EXPECT_FALSE(ext->check_assignment([this](int l) { return ext->model_value(l); }, count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(take_messages(bh::logs::error).size(), 2u);

    // Value 0 for either sign of 2 stands for an unassigned variable; the next call returns 1 for
    // each literal, so 1 and -1 are both true.
    EXPECT_FALSE(ext->check_assignment([](int l) { return l == 2 || l == -2 ? 0 : l; }, count));
    EXPECT_TRUE(logged({"unassigned variable: <2>"}, bh::logs::error));
    EXPECT_FALSE(ext->check_assignment([](int l) { return 1 + 0 * l; }, count));
    EXPECT_TRUE(logged({"inconsistently assigned literals <1> and <-1>"}, bh::logs::error));

    // In the model above 1 and -3 hold, so only the assumption 2 is reported.
    ext->assumptions = {1, -3, 2};
    EXPECT_FALSE(ext->check_assumptions_satisfied());
    EXPECT_TRUE(logged({"assumption <2> falsified"}, bh::logs::error));
    ext->assumptions.clear();
}

TEST_F(CdstEngineExtend, CoreCheckAcceptsARealCore) {
    set_bool(P::check_internal, true);
    make_engine();
    add_clauses({{-1, -2}, {3, 4}});
    // Assumptions 1 and 2 clash with (-1 | -2) while 3 plays no part, and check_failing has to
    // accept the core found.
    EXPECT_EQ(solve({1, 2, 3}), 20);
    EXPECT_TRUE(nothing_logged() || take_messages(bh::logs::error).empty());
    EXPECT_TRUE(ext->check_failing());
    EXPECT_TRUE(take_messages(bh::logs::error).empty());
}

TEST_F(CdstEngineExtend, KnownSolutionChecksLearnedClauses) {
    set_bool(P::phase_use, false);  // -2 first: the conflict teaches the unit 2
    set_bool(P::lucky, false);      // the search, not a lucky pattern, finds the model
    make_engine();
    add_clauses({{1, 2}, {-1, 2}});
    // Three slots hold the unused index 0 and the variables 1 and 2, which is why index 3 is
    // refused below.
    ext->solution_table.assign(3, 0);  // as the solution reader sizes it
    ext->set_solution_value(1, 1);
    ext->set_solution_value(2, -1);  // not a solution: 2 is forced
    take_messages();
    ext->set_solution_value(3, 1);     // beyond the table: refused
    EXPECT_EQ(take_messages(bh::logs::error),
              std::vector<std::string>{"Unable to set solution_value in index <3> (more size = <3>)"});
    EXPECT_EQ(ext->solution_table.size(), 3u);
    // The wrong table does not change the answer; it only makes the check complain when the unit 2
    // is learned.
    EXPECT_EQ(solve(), 10);
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error), "contradicts solution"));
}

}  // namespace
