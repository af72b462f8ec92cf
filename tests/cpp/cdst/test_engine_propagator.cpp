// The engine's side of the external propagator, driven by a scripted
// propagator: order of notices, implied literals and their reasons, imported
// clauses and model checks.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/stop_request.h"
#include "sat/cdst/external/external_propagator.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// Answers from scripts: implied literals keyed by the assignment that
// triggers them, reasons keyed by the implied literal, external clauses
// handed out once. Every call is logged as an event.
struct scripted_propagator : cdst::ExternalPropagator {
    void on_assignment(int lit, bool is_fixed) override {
        events.push_back((is_fixed ? "F" : "A") + std::to_string(lit));
        if (on_assign) on_assign(lit);
        const auto it = implies.find(lit);
        if (it != implies.end())
            for (const int q : it->second) pending.push_back(q);
    }
    void on_new_level() override {
        events.push_back("L");
        if (on_level) on_level();
    }
    void on_backtrack(int new_level) override {
        events.push_back("B" + std::to_string(new_level));
        if (on_back) on_back(new_level);
        pending.clear();
    }
    bool check_model(const bh::bh_vector<int>& model) override {
        events.push_back("M");
        models.emplace_back(model.begin(), model.end());
        if (reject_models && !clauses.empty()) return false;
        return true;
    }
    int cb_propagate() override {
        if (pending.empty()) return 0;
        const int q = pending.front();
        pending.erase(pending.begin());
        events.push_back("P" + std::to_string(q));
        return q;
    }
    int cb_add_reason_clause_lit(int lit) override {
        if (reason_out.empty()) {
            events.push_back("R" + std::to_string(lit));
            reason_out = reasons[lit];
            reason_out.insert(reason_out.begin(), lit);
            reason_out.push_back(0);
        }
        const int x = reason_out.front();
        reason_out.erase(reason_out.begin());
        return x;
    }
    bool cb_has_external_clause() override { return !clauses.empty(); }
    int cb_add_external_clause_lit() override {
        if (clauses.empty()) return 0;
        std::vector<int>& c = clauses.front();
        if (c.empty()) {
            clauses.erase(clauses.begin());
            return 0;
        }
        const int x = c.front();
        c.erase(c.begin());
        return x;
    }
    size_t count(const std::string& e) const {
        size_t n = 0;
        for (const auto& x : events) n += x == e;
        return n;
    }

    std::vector<std::string> events;
    std::map<int, std::vector<int>> implies;
    std::map<int, std::vector<int>> reasons;
    std::vector<std::vector<int>> clauses;
    std::vector<std::vector<int>> models;
    std::vector<int> pending, reason_out;
    bool reject_models = false;
    std::function<void(int)> on_assign;
    std::function<void()> on_level;
    std::function<void(int)> on_back;
};

class CdstEnginePropagator : public engine_test {
protected:
    template <typename T = scripted_propagator>
    std::shared_ptr<T> connect(int vars, bool silent = false) {
        auto p = std::make_shared<T>();
        p->silent = silent;
        ext->propagator = p;
        state->propagator_connected = true;
        state->propagator_silent = silent;
        for (int v = 1; v <= vars; ++v) ext->observe_variable(v);
        return p;
    }
};

TEST_F(CdstEnginePropagator, LevelNoticeComesBeforeTheDecisionAndBacktrackBeforeUndoing) {
    make_engine();
    add_clauses({{1, 2, 3}, {-1, -2}, {2, 3, 4}});
    auto p = connect(4);
    int bad_levels = 0, bad_backtracks = 0;
    p->on_level = [&] {
        // The level exists, its decision is not assigned yet.
        const auto& frame = state->levels.back();
        if (state->level() < 1 || (frame.decision && state->val(frame.decision) != 0)) ++bad_levels;
    };
    p->on_back = [&](int new_level) {
        // Every literal above new_level is still assigned.
        for (const int lit : state->trail)
            if (state->vinfo(lit).level > new_level && state->val(lit) <= 0) ++bad_backtracks;
    };
    EXPECT_EQ(solve({-4}), 10);
    ASSERT_GE(p->count("L"), 2u);
    EXPECT_EQ(bad_levels, 0);
    EXPECT_EQ(bad_backtracks, 0);
    // Each level notice is followed by its decision's assignment.
    for (size_t i = 0; i + 1 < p->events.size(); ++i)
        if (p->events[i] == "L") {
            EXPECT_EQ(p->events[i + 1][0], 'A') << i;
        }
    EXPECT_EQ(p->events.back(), "M");
}

TEST_F(CdstEnginePropagator, KeptLiteralsAreReportedAgainAfterAChronologicalBacktrack) {
    make_engine();
    add_clauses({{1, 2, 3, 4}});
    auto p = connect(4);
    state->levels.push_back(cdst::level_frame{1, static_cast<int32_t>(state->trail.size()), 0, INT_MAX});
    state->assign_literal(1, cdst::InternalState::forced_reason);
    state->levels.push_back(cdst::level_frame{2, static_cast<int32_t>(state->trail.size()), 0, INT_MAX});
    state->assign_literal(2, cdst::InternalState::forced_reason);
    // Assigned out of order at level 1 while level 2 is open.
    state->assign_at_level(3, cdst::InternalState::forced_reason, 1, false);
    state->notify_new_assignments();
    EXPECT_EQ(p->events, (std::vector<std::string>{"A1", "A2", "A3"}));
    state->backtrack_to_level(1);
    EXPECT_EQ(p->events, (std::vector<std::string>{"A1", "A2", "A3", "B1", "A3"}));
    state->backtrack_to_level(0);
}

struct implication_case {
    const char* name;
    clause_list formula;
    std::vector<int> assumptions;
    std::map<int, std::vector<int>> implies;  // trigger -> implied
    std::map<int, std::vector<int>> reasons;  // implied -> other literals of its reason
    int result;
    std::vector<std::string> reason_requests;  // "R<lit>" events in order
    std::vector<int> fixed_after;              // literals fixed at the root afterwards
};

TEST_F(CdstEnginePropagator, ImpliedLiteralsAndTheirReasons) {
    const std::vector<implication_case> cases = {
        // Already true: ignored, no reason asked for.
        {"already true", {{1, 5}, {2, 5}}, {1, 2}, {{2, {1}}}, {{1, {-2}}}, 10, {}, {}},
        // False at an assumption level: its reason is fetched at once and conflicts.
        {"false conflicts", {{2, 3, 5}}, {-3, 2}, {{2, {-2}}}, {{-2, {3}}}, 20, {"R-2"}, {}},
        // At an assumption level the reason comes at once; one surviving literal makes a root unit.
        {"unit reason", {{5}, {1, 4, 6}}, {1}, {{1, {4}}}, {{4, {-5}}}, 10, {"R4"}, {4}},
    };
    for (const auto& c : cases) {
        make_engine();
        add_clauses(c.formula);
        add_clause({6, -6});
        set_bool(P::lucky, false);
        set_bool(P::walk_use, false);
        auto p = connect(6);
        p->implies = c.implies;
        p->reasons = c.reasons;
        EXPECT_EQ(solve(c.assumptions), c.result) << c.name;
        std::vector<std::string> requests;
        for (const auto& e : p->events)
            if (e[0] == 'R') requests.push_back(e);
        EXPECT_EQ(requests, c.reason_requests) << c.name;
        for (const int l : c.fixed_after) {
            EXPECT_EQ(ext->fixed(l), 1) << c.name;
            const int ilit = ext->internalize(l);
            EXPECT_GT(state->unit_ids[cdst::lit_index(ilit)], static_cast<int32_t>(c.formula.size()) + 1) << c.name;
        }
        if (c.result == 10) {
            for (const auto& [trigger, implied] : c.implies)
                if (model_true(trigger)) {
                    for (const int q : implied) EXPECT_TRUE(model_true(q)) << c.name;
                }
        }
        drop_assumptions();
    }
}

TEST_F(CdstEnginePropagator, NoReasonIsFetchedAboveTheAssumptionsWithoutAConflict) {
    make_engine();
    add_clauses({{1, 2}});
    set_bool(P::lucky, false);
    auto p = connect(6);
    int implied = 0;
    p->on_assign = [&](int lit) {
        if (implied || state->level() < 1) return;
        for (int v = 3; v <= 6; ++v) {
            if (state->val(ext->internalize(v)) != 0) continue;
            implied = -v;
            p->pending.push_back(-v);
            p->reasons[-v] = {-lit};
            return;
        }
    };
    EXPECT_EQ(solve(), 10);
    ASSERT_NE(implied, 0);
    EXPECT_EQ(p->count("P" + std::to_string(implied)), 1u);
    EXPECT_TRUE(model_true(implied));
    for (const auto& e : p->events) EXPECT_NE(e[0], 'R') << e;
}

TEST_F(CdstEnginePropagator, SilentPropagatorFirstSeesAModel) {
    make_engine();
    add_clauses({{1, 2}, {-1, 3}});
    auto p = connect(3, true);
    EXPECT_EQ(solve(), 10);
    ASSERT_FALSE(p->events.empty());
    EXPECT_EQ(p->events.front(), "M");
    ASSERT_EQ(p->models.size(), 1u);
    // Observed variables in increasing order, signed by their values.
    ASSERT_EQ(p->models[0].size(), 3u);
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(std::abs(p->models[0][v - 1]), v);
}

TEST_F(CdstEnginePropagator, RejectedModelsAndExternalClauses) {
    // A rejecting model check hands over a clause that excludes the model;
    // the search goes on and the next model is accepted.
    make_engine();
    add_clauses({{1, 2}});
    auto p = connect(2, true);
    p->reject_models = true;
    p->clauses = {{-1}};
    EXPECT_EQ(solve(), 10);
    EXPECT_FALSE(model_true(1));
    EXPECT_TRUE(model_true(2));
}

TEST_F(CdstEnginePropagator, AModelRejectedWithASatisfiedClauseIsCheckedAgain) {
    // The first rejection hands over a clause the model satisfies, the second
    // one a clause excluding the model it sees: neither model may stand.
    struct rejecting final : scripted_propagator {
        bool check_model(const bh::bh_vector<int>& model) override {
            events.push_back("M");
            models.emplace_back(model.begin(), model.end());
            if (models.size() == 1) {
                clauses = {{1, 2}};
                return false;
            }
            if (models.size() == 2) {
                clauses = {{-model[0], -model[1]}};
                return false;
            }
            return true;
        }
    };
    make_engine();
    add_clauses({{1, 2}});
    auto p = connect<rejecting>(2, true);
    EXPECT_EQ(solve(), 10);
    ASSERT_EQ(p->models.size(), 3u);
    EXPECT_NE(p->models[2], p->models[1]);
    EXPECT_TRUE(model_true(1) || model_true(2));
}

// A propagator that rejects every model with a clause the model satisfies
// never lets the search go on: the search's limits and termination checks
// end the model checks, and the answer is the one of that limit. (After
// 100000 rejections it gives in, so that a search without the checks ends.)
TEST_F(CdstEnginePropagator, RejectingEveryModelWithASatisfiedClauseEndsAtTheSearchLimits) {
    struct stubborn final : scripted_propagator {
        bool check_model(const bh::bh_vector<int>&) override {
            if (++checks > 100000) return true;
            clauses = {{1, 2}};
            return false;
        }
        int checks = 0;
    };
    const clause_list searched = {{1, 2}, {-1, -2, 3}}, at_the_root = {{1, 2}, {-2}, {-1, 3}};
    struct row {
        const char* name;
        const clause_list& formula;
        std::function<void(cdst::InternalState&)> set;
        int stop_after;  // the stop hook asks for a stop after this many questions; 0: never
        int answer;
        int most_checks;
    };
    const std::vector<row> table = {
        {"terminate countdown", searched, [](cdst::InternalState& s) { ASSERT_TRUE(s.limit("terminate", 40)); }, 0,
         102, 40},
        // Every variable is fixed at the root: the model comes without a decision.
        {"decision limit", at_the_root, [](cdst::InternalState& s) { ASSERT_TRUE(s.limit("decisions", 0)); }, 0, 0, 1},
        {"time limit", searched, [](cdst::InternalState& s) { s.set_search_time_limit(0.02); }, 0, 102, 100000},
        {"stop request", searched, [](cdst::InternalState&) {}, 25, 102, 100000},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        make_engine();
        add_clauses(r.formula);
        auto p = connect<stubborn>(3, true);
        r.set(*state);
        struct questions {
            int stop_after, asked = 0;
        } q{r.stop_after};
        {
            const bh::stop_hook_scope hook(
                services().run_stop,
                [](void* c) {
                    auto& n = *static_cast<questions*>(c);
                    return n.stop_after > 0 && ++n.asked > n.stop_after;
                },
                &q, 0);
            EXPECT_EQ(solve(), r.answer);
        }
        services().run_stop.clear();
        EXPECT_GE(p->checks, 1);
        EXPECT_LE(p->checks, r.most_checks);
        EXPECT_EQ(state->model_check_stop, -1);
    }
}

TEST_F(CdstEnginePropagator, ClauseFalseAtTheRootMakesTheFormulaUnsatisfiable) {
    make_engine();
    add_clauses({{2}, {1, 3}});
    auto p = connect(3);
    p->clauses = {{-2}};
    take_messages();
    EXPECT_EQ(solve(), 20);
    EXPECT_TRUE(state->inconsistent);
    size_t warned = 0;
    for (const auto& m : take_messages(bh::logs::warning))
        warned += m == "falsified clause is learnt from external propagator";
    EXPECT_EQ(warned, 1u);
}

}  // namespace
