/*
 * Connects a passive recorder to the engine and checks which notices reach it. The tests build an
 * engine, add clauses, attach the recorder through connect and then observe variables; one leaves
 * out connect to show that observing then has no effect. Solving or adding clauses afterwards
 * fills the recorder's lists, which the assertions read. Observing also freezes a variable, so the
 * counts kept by ext and by state are checked together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "sat/cdst/external/external_propagator.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// Never steers the search: it accepts every model and offers no clause.
struct recording_propagator : cdst::ExternalPropagator {
    void on_assignment(int lit, bool is_fixed) override { assignments.emplace_back(lit, is_fixed); }
    void on_new_level() override { ++new_levels; }
    void on_backtrack(int new_level) override { backtracks.push_back(new_level); }
    bool check_model(const bh::bh_vector<int>&) override { return true; }
    bool cb_has_external_clause() override { return false; }
    int cb_add_external_clause_lit() override { return 0; }

    std::vector<std::pair<int, bool>> assignments;
    std::vector<int> backtracks;
    int new_levels = 0;
};

class CdstEngineExternal : public engine_test {
protected:
    // The silent flag is copied into the state here, so it must be set on p before this call.
    void connect(const std::shared_ptr<recording_propagator>& p) {
        ext->propagator = p;
        state->propagator_connected = true;
        state->propagator_silent = p->silent;
    }
};

TEST_F(CdstEngineExternal, ObservingAFixedVariableReportsItOnce) {
    make_engine();
    add_clauses({{-2}, {1, 3}});
    auto p = std::make_shared<recording_propagator>();
    connect(p);
    ext->observe_variable(2);
    ext->observe_variable(2);
    // The unit clause {-2} fixes variable 2 to false, so the notice carries the literal -2 rather
    // than the variable, marked as fixed.
    EXPECT_EQ(p->assignments, (std::vector<std::pair<int, bool>>{{-2, true}}));
    // Observing twice takes one freeze, so a single unobserve can release it.
    EXPECT_EQ(ext->frozen_counts[2], 1);
    EXPECT_EQ(state->observed_counts[2], 1);

    // An observed variable is never completely molten.
    take_messages();
    ext->melt(2);
    EXPECT_EQ(ext->frozen_counts[2], 1);
    EXPECT_TRUE(logged({"external variable <2> is observed, can not be completely molten"}, bh::logs::warning));
    ext->unobserve_all_variables();
    EXPECT_FALSE(ext->is_observed(2));
    EXPECT_EQ(ext->frozen_counts[2], 0);
    EXPECT_EQ(state->observed_counts[2], 0);
    EXPECT_EQ(state->frozen_counts[2], 0);
}

TEST_F(CdstEngineExternal, SilentPropagatorHearsNothing) {
    make_engine();
    add_clauses({{-2}, {1, 3}});
    auto p = std::make_shared<recording_propagator>();
    p->silent = true;
    connect(p);
    ext->observe_variable(2);
    ext->observe_variable(1);
    EXPECT_EQ(solve(), 10);
    EXPECT_TRUE(p->assignments.empty());
    EXPECT_EQ(p->new_levels, 0);
    EXPECT_TRUE(p->backtracks.empty());
}

TEST_F(CdstEngineExternal, NoticesOfLevelsBacktracksAndRootUnits) {
    make_engine();
    add_clauses({{1, 2}, {-1, 2}, {3, 4}});
    auto p = std::make_shared<recording_propagator>();
    connect(p);
    ext->observe_variable(2);
    set_bool(P::phase_use, false);
    // Variable 4 is still open at the root, so assuming -4 needs a level of its own; {3, 4} then
    // forces 3.
    EXPECT_EQ(solve({-4}), 10);
    EXPECT_GE(p->new_levels, 1);
    // A later call starts at the root: the engine announces the backtrack.
    drop_assumptions();
    add_clause({5, 6});
    EXPECT_FALSE(p->backtracks.empty());
    EXPECT_EQ(p->backtracks.back(), 0);
}

TEST_F(CdstEngineExternal, WithoutPropagatorObservingDoesNothing) {
    make_engine();
    add_clause({1, 2});
    ext->observe_variable(1);
    EXPECT_FALSE(ext->is_observed(1));
    // The count vector may not have been sized yet, so emptiness is tested before indexing.
    EXPECT_TRUE(ext->frozen_counts.empty() || ext->frozen_counts[1] == 0);
}

}  // namespace
