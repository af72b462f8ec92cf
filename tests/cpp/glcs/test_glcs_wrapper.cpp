/*
 * Runs solver_wrapper on a real gs_solver and checks the effect in the solver behind it:
 * variables, stored clauses, answers and budgets. Literals are 2 * variable, plus 1 when negative.
 * Answers compare as ints: 10 satisfiable, 20 unsatisfiable, 0 undecided within the budget.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/timer.h"
#include "glcs_test_support.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace {

using namespace glcs_test;
using glcs::Lit;

class GlcsWrapper : public GlcsFixture {};

TEST_F(GlcsWrapper, MakesVariablesOnDemandAndRoutesClauses) {
    glcs::solver_wrapper w(std::make_shared<glcs::gs_solver>("Preprocessor"));
    EXPECT_EQ(w.top_var, -1);
    EXPECT_TRUE(w.add_unit_clause(9));  // variable 4, negative
    EXPECT_EQ(w.top_var, 4);
    // Naming variable 4 also creates 0 to 3, hence five.
    EXPECT_EQ(w.solver->get_var_count(), 5);
    EXPECT_EQ(w.solver->get_lit_value(9), glcs::l_true);
    w.add_clause({0, 2, 4, 6});
    EXPECT_EQ(w.solver->clauses.size(), 1u);
    EXPECT_TRUE(w.add_binary_clause(1, 10));
    EXPECT_EQ(w.top_var, 5);
    bh::bh_vector<Lit> out{7};
    // Appends behind the 7 already there; literal 12 is variable 6, which raises top_var.
    w.copy_literals({12, 3}, out);
    EXPECT_EQ(out, (bh::bh_vector<Lit>{7, 12, 3}));
    EXPECT_EQ(w.top_var, 6);
    // The empty clause reaches the general adder: inconsistent.
    w.add_clause({});
    EXPECT_FALSE(w.solver->is_okay());
    EXPECT_EQ(static_cast<int>(w.solve_limited({}, 100, 100)), 20);
    EXPECT_EQ(w.unsat_count, 1);
}

TEST_F(GlcsWrapper, TimedBudgetsFollowThePreviousCall) {
    int64_t clock = 1'000'000;
    bh::events::timer::set_test_clock(&clock);
    glcs::solver_wrapper w(std::make_shared<glcs::gs_solver>("Preprocessor"));
    w.add_clause({0, 2});
    // First call: no previous duration; s = 10 gives ratio 1000.
    EXPECT_EQ(static_cast<int>(w.solve_timed(10.0)), 10);
    EXPECT_EQ(w.solver->propagation_budget, 10'000'000);
    EXPECT_EQ(w.solver->conflict_budget, 99'999);
    EXPECT_EQ(w.sat_count, 1);
    EXPECT_EQ(w.previous_duration(), 0);
    // Allowances: min(s / 2 + 10, s).
    const uint64_t props = w.solver->propagations;
    EXPECT_EQ(static_cast<int>(w.solve_timed_with_assumptions({1}, 30.0)), 10);
    // The allowance is min(30 / 2 + 10, 30) = 25, at 100 per second a ratio of 2500. The budget is
    // an absolute count, so it includes the propagations made before the call, read above because
    // solving advances them.
    EXPECT_EQ(w.solver->propagation_budget, static_cast<int64_t>(props + (props + 10000) * 2500));
    const uint64_t props2 = w.solver->propagations;
    w.solve_timed(4.0);
    EXPECT_EQ(w.solver->propagation_budget, static_cast<int64_t>(props2 + (props2 + 10000) * 400));
    // A spent allowance gives budgets of 0, never "no limit".
    w.solve_timed(-5.0);
    EXPECT_GE(w.solver->propagation_budget, 0);
    EXPECT_EQ(w.solver->conflict_budget, static_cast<int64_t>(w.solver->conflicts));
    // The clock is a local passed by address, so it must be detached before the test returns.
    bh::events::timer::set_test_clock(nullptr);
}

TEST_F(GlcsWrapper, AfterABudgetZeroAnUnbudgetedCallAnswers) {
    glcs::solver_wrapper w(std::make_shared<glcs::gs_solver>("Preprocessor"));
    for (const auto& c : pigeonhole(9)) w.add_clause(lits_of(c));
    EXPECT_EQ(static_cast<int>(w.solve_limited({}, 0, 0)), 0);
    EXPECT_TRUE(w.solver->is_okay());
    // The zero budgets outlast the limited call and would stop the direct solve too.
    w.solver->clear_budgets();
    EXPECT_EQ(static_cast<int>(w.solver->solve({}, false, false)), 20);
}

}  // namespace
