// The linear constraint and the linear-constraint propagator on their own:
// loading, propagation with reasons, backtracking, model checks and the
// adaptive switch-off.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "propagator_support.h"
#include "sat/cdst/front/cdst_params.h"
#include "support/log_capture.h"

namespace {

using namespace cdst_test;
using kind = bh::lp::ineq_type;
using ints = std::vector<int>;
constexpr int U = cdst::linear_constraint::unassigned;

ints sorted(const bh::bh_vector<int>& v) {
    ints out(v.begin(), v.end());
    std::sort(out.begin(), out.end());
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class CdstLinearConstraint : public bh::testing::log_capture_test {
protected:
    // A constraint over variables 1..n with its own value map.
    cdst::linear_constraint make(const ints& lits, const std::vector<double>& weights, double bound,
                                 bool equality = false) {
        cdst::linear_constraint c;
        EXPECT_TRUE(c.init(bh::bh_vector<int>(lits), bh::bh_vector<double>(weights), bound, equality));
        for (const int l : lits) values[l] = U;
        return c;
    }
    bh::bh_vector<int> set_true(cdst::linear_constraint& c, int lit) {
        values[std::abs(lit)] = lit;
        return c.propagate(lit);
    }
    std::unordered_map<int, int> values;
};

TEST_F(CdstLinearConstraint, RefusedInputs) {
    cdst::linear_constraint a, b, c, d;
    EXPECT_FALSE(a.init({}, {1.0}, 1.0, false));
    EXPECT_FALSE(b.init({1}, {}, 1.0, false));
    EXPECT_TRUE(nothing_logged());
    EXPECT_FALSE(c.init({1, 0}, {1.0, 1.0}, 1.0, false));
    EXPECT_TRUE(logged({"Variable (0) is less than zero!"}, bh::logs::error));
    EXPECT_FALSE(d.init({-3}, {1.0}, 1.0, false));
    EXPECT_TRUE(logged({"Variable (-3) is less than zero!"}, bh::logs::error));
}

TEST_F(CdstLinearConstraint, UnweightedCountsUpToTheBound) {
    auto c = make({1, 2, 3, 4}, {1, 1, 1, 1}, 2.0);
    c.attach_values(values);
    EXPECT_FALSE(c.weighted());
    EXPECT_TRUE(set_true(c, 1).empty());
    EXPECT_EQ(sorted(set_true(c, 3)), (ints{-4, -2}));
    EXPECT_EQ(sorted(c.justify(-2)), (ints{-3, -1}));
    EXPECT_EQ(sorted(c.justify(-4)), (ints{-3, -1}));
    // Tight with a recorded reason: silent until abandoned.
    values[4] = -4;
    EXPECT_TRUE(set_true(c, 2).empty());
    c.abandon(-2);
    EXPECT_TRUE(c.justify(-4).empty());
}

TEST_F(CdstLinearConstraint, UnitBoundAndTheSilentTightConstraint) {
    // Common weight w: true literals count against bound / w, and the
    // constraint is tight when the count equals it within 2^-51; a bound
    // between two counts is never tight (the model check holds it).
    struct row {
        double w, bound;
        int tight_at;  // true literals that make it tight; 0: never
    };
    for (const row& r : std::vector<row>{{1.0, 2.0, 2}, {0.5, 1.0, 2}, {0.1, 0.3, 3}, {2.0, 6.0, 3}, {0.5, 1.2, 0},
                                         {2.0, 3.0, 0}, {3.0, 2.999, 0}, {1.0, -1.0, 0}}) {
        values.clear();
        auto c = make({1, 2, 3, 4}, {r.w, r.w, r.w, r.w}, r.bound);
        c.attach_values(values);
        EXPECT_FALSE(c.weighted());
        EXPECT_DOUBLE_EQ(c.unit_bound(), r.bound / r.w);
        int tight = 0;
        for (int lit = 1; lit <= 3 && tight == 0; ++lit)
            if (!set_true(c, lit).empty()) tight = lit;
        EXPECT_EQ(tight, r.tight_at) << r.w << " " << r.bound;
    }
    // At most one of three: tight while the others are false implies
    // nothing; taking the true literal back lets the constraint speak again.
    auto c = make({1, 2, 3}, {1, 1, 1}, 1.0);
    c.attach_values(values);
    values[2] = -2;
    values[3] = -3;
    EXPECT_TRUE(set_true(c, 1).empty());
    EXPECT_TRUE(c.unassign(1));
    values[1] = U;
    values[3] = U;
    EXPECT_EQ(sorted(set_true(c, 2)), (ints{-3, -1}));
}

TEST_F(CdstLinearConstraint, WeightedImplicationsAndSkips) {
    auto c = make({1, 2, 3}, {3, 2, 2}, 4.0);
    c.attach_values(values);
    EXPECT_TRUE(c.weighted());
    EXPECT_EQ(sorted(set_true(c, 1)), (ints{-3, -2}));
    EXPECT_EQ(sorted(c.justify(-2)), (ints{-1}));

    values.clear();
    auto d = make({1, 2, 3}, {3, 2, 2}, 4.0);
    d.attach_values(values);
    EXPECT_EQ(sorted(set_true(d, 2)), (ints{-1}));
    EXPECT_EQ(sorted(d.justify(-1)), (ints{-2}));
    // Counted once; never counted: nothing changes.
    EXPECT_TRUE(d.propagate(2).empty());
    EXPECT_DOUBLE_EQ(d.weight_sum(), 2.0);
    EXPECT_TRUE(d.unassign(3));
    EXPECT_DOUBLE_EQ(d.weight_sum(), 2.0);
    EXPECT_TRUE(d.unassign(2));
    EXPECT_DOUBLE_EQ(d.weight_sum(), 0.0);

    values.clear();
    auto e = make({1, 2}, {1, 2}, 10.0);
    e.attach_values(values);
    take_messages();
    EXPECT_TRUE(set_true(e, 1).empty());
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::notice),
                                           "Skip propagation due to 1.000000 + 2.000000 <= 10.000000"));

    // The first weight given starts the minimum and maximum, also when its
    // literal's weight is given again: 3 and 3 are kept, yet the mode is
    // weighted (minimum 3, maximum 5).
    cdst::linear_constraint twice;
    ASSERT_TRUE(twice.init({1, 2, 1}, {5, 3, 3}, 4.0, false));
    EXPECT_TRUE(twice.weighted());
    EXPECT_TRUE(logged({"min_weight = 3.000000; max_weight = 5.000000; m_abs_weight_sum = 6.000000"}, bh::logs::info));
}

TEST_F(CdstLinearConstraint, PerAssignmentTracesAreNotices) {
    // Each call that follows an assignment or a backtrack leaves its notice
    // at the default level, in both modes.
    struct step {
        const char* what;
        std::vector<std::string> notices;
    };
    auto w = make({1, 2, 3}, {3, 2, 2}, 4.0);
    w.attach_values(values);
    auto u = make({4, 5, 6}, {1, 1, 1}, 1.0);
    u.attach_values(values);
    take_messages();
    const auto run = [&](const char* what, auto&& call) -> step {
        call();
        return {what, take_messages(bh::logs::notice)};
    };
    const std::vector<step> steps = {
        run("weighted propagate", [&] { set_true(w, 1); }),
        run("weighted justify", [&] { w.justify(-2); }),
        run("weighted abandon", [&] { w.abandon(-2); }),
        run("weighted unassign", [&] { w.unassign(1); }),
        run("unweighted propagate", [&] { set_true(u, 4); }),
        run("unweighted justify", [&] { u.justify(-5); }),
        run("unweighted abandon", [&] { u.abandon(-5); }),
    };
    const std::vector<std::vector<std::string>> tails = {
        {"-th cs.propagate call", "m_lits = 3", "m_weights = 4", "m_assign_stat = 0", "propagate_weighted( 1 )"},
        {"justify_weighted( -2 ); reason.size = 1"},
        {"abandon_weighted( -2 ); reason.size = 1"},
        {"unassign( 1 )", "m_weight_sum -= m_wght_it->second, 3.000000 -= 3.000000"},
        {"-th cs.propagate call", "propagate_unweighted( 4 ), reason.size = 0"},
        {"justify_unweighted( -5 ): reason.size = 1"},
        {"abandon_unweighted( -5 ): reason.size: 1"},
    };
    for (size_t i = 0; i < steps.size(); ++i)
        for (const std::string& tail : tails[i])
            EXPECT_TRUE(bh::testing::any_ends_with(steps[i].notices, tail))
                << steps[i].what << ": " << tail << " in " << ::testing::PrintToString(steps[i].notices);
}

TEST_F(CdstLinearConstraint, NegativeWeightsBecomeSignedLiterals) {
    // x1 + x2 >= 1 arrives as -x1 - x2 <= -1: kept as (-x1) + (-x2) <= 1.
    auto c = make({1, 2}, {-1, -1}, -1.0);
    c.attach_values(values);
    EXPECT_EQ(sorted(bh::bh_vector<int>(c.lits())), (ints{-2, -1}));
    EXPECT_DOUBLE_EQ(c.bound(), 1.0);
    // x1 true is none of its literals; x1 false implies x2.
    values[1] = -1;
    EXPECT_EQ(sorted(c.propagate(-1)), (ints{2}));
    EXPECT_EQ(sorted(c.justify(2)), (ints{1}));

    // 2 x1 + x2 >= 2 violated with only x2 true: the clause is x1, not -x2.
    values.clear();
    auto d = make({1, 2}, {-2, -1}, -2.0);
    EXPECT_TRUE(d.falsified_by({-1, 2}));
    EXPECT_EQ(sorted(d.explain_failure()), (ints{1}));
    EXPECT_FALSE(d.falsified_by({1, -2}));
}

TEST_F(CdstLinearConstraint, ModelChecksAndFailureClauses) {
    auto le = make({1, 2, 3}, {1, 1, 1}, 1.0);
    EXPECT_FALSE(le.falsified_by({1, -2, -3, 7}));
    EXPECT_TRUE(le.falsified_by({1, 2, -3, 7}));
    EXPECT_EQ(sorted(le.explain_failure()), (ints{-2, -1}));

    // Equality: off by more than the tolerance in either direction.
    auto eq = make({1, 2, 3}, {0.1, 0.2, 0.3}, 0.3, true);
    EXPECT_FALSE(eq.falsified_by({1, 2, -3}));
    EXPECT_FALSE(eq.falsified_by({-1, -2, 3}));
    EXPECT_TRUE(eq.falsified_by({1, 2, 3}));
    EXPECT_EQ(sorted(eq.explain_failure()), (ints{-3, -2, -1}));
    // Too little: one of the false literals must become true.
    EXPECT_TRUE(eq.falsified_by({1, -2, -3}));
    EXPECT_EQ(sorted(eq.explain_failure()), (ints{2, 3}));

    // No true literal and still over the bound: the fallback clause.
    auto never = make({1, 2}, {1, 1}, -1.0);
    take_messages();
    EXPECT_TRUE(never.falsified_by({-1, -2}));
    EXPECT_EQ(sorted(never.explain_failure()), (ints{1, 2}));
    EXPECT_TRUE(has(take_messages(bh::logs::info), "Empty conflict clause!"));
}

class CdstPropagatorOne : public bh::testing::log_capture_test {
protected:
    static tenth_constraint le(std::vector<std::pair<int, int>> terms, int rhs) {
        tenth_constraint k;
        k.terms = std::move(terms);
        k.rhs = rhs;
        return k;
    }
    // Hands out literals until 0.
    static ints drain(cdst::propagator_one& p) {
        ints out;
        for (int x = p.cb_propagate(); x; x = p.cb_propagate()) out.push_back(x);
        return out;
    }
    static ints drain_clause(cdst::propagator_one& p) {
        ints out;
        for (int x = p.cb_add_external_clause_lit(); x; x = p.cb_add_external_clause_lit()) out.push_back(x);
        return out;
    }
};

TEST_F(CdstPropagatorOne, LoadingMessagesAndRefusals) {
    {
        cdst::propagator_one p;
        bh::sat::propagator_data empty;
        EXPECT_TRUE(p.init(empty, false, 1));
        const auto info = take_messages(bh::logs::info);
        EXPECT_TRUE(has(info, "Loaded 0 constraints with 0 literals"));
        EXPECT_TRUE(has(info, "Minimal constraint length 18446744073709551615; maximum constraint length 0"));
        EXPECT_TRUE(has(info, "Propagator is working in adaptive mode"));
        EXPECT_TRUE(has(info, "Propagation frequency: 1"));
        EXPECT_TRUE(p.check_model({1, -2}));
    }
    for (const kind k : {kind::objective, kind::unknown}) {
        cdst::propagator_one p;
        bh::sat::propagator_data d;
        bh::lp::linear_expression e(bh::name_string("o"), k, -bh::lp::lp_inf, 1.0);
        e.set_var(1, 1.0);
        ASSERT_TRUE(d.add_linear_expression(e));
        take_messages();
        EXPECT_FALSE(p.init(d, false, 1));
        EXPECT_TRUE(has(take_messages(bh::logs::info),
                        "Unsupported comparison type(" + std::to_string(static_cast<int>(k)) + ")!"));
    }
    struct bad {
        size_t id;
        const char* error;
    };
    for (const bad& b : std::vector<bad>{{0, "Variable (0) is less than zero!"}, {2147483647, nullptr},
                                         {4294967297ull, nullptr}}) {
        cdst::propagator_one p;
        bh::sat::propagator_data d;
        bh::lp::linear_expression good(bh::name_string("g"), kind::less_equal, -bh::lp::lp_inf, 1.0);
        good.set_var(1, 1.0);
        good.set_var(2, 1.0);
        bh::lp::linear_expression e(bh::name_string("e"), kind::less_equal, -bh::lp::lp_inf, 1.0);
        e.set_var(3, 1.0);
        e.set_var(b.id, 1.0);
        ASSERT_TRUE(d.add_linear_expression(good));
        ASSERT_TRUE(d.add_linear_expression(e));
        take_messages();
        EXPECT_FALSE(p.init(d, false, 1)) << b.id;
        const auto lines = take_messages();
        EXPECT_TRUE(has(lines, "Failed to load constraint #2")) << b.id;
        if (b.error) {
            EXPECT_TRUE(has(lines, b.error));
        }
    }
}

TEST_F(CdstPropagatorOne, GreaterOrEqualIsStoredNegated) {
    cdst::propagator_one p;
    tenth_constraint k = le({{1, 10}, {2, 10}}, 10);
    k.kind = kind::greater_equal;
    ASSERT_TRUE(p.init(*data_of({k}), false, 1));
    ASSERT_EQ(p.constraints().size(), 1u);
    const auto& c = p.constraints()[0];
    EXPECT_DOUBLE_EQ(c.weight_of(-1), 1.0);
    EXPECT_DOUBLE_EQ(c.weight_of(-2), 1.0);
    EXPECT_DOUBLE_EQ(c.bound(), 1.0);
    // x1 false implies x2.
    p.on_new_level();
    p.on_assignment(-1, false);
    EXPECT_EQ(drain(p), (ints{2}));
    EXPECT_EQ(p.cb_add_reason_clause_lit(2), 1);
    EXPECT_EQ(p.cb_add_reason_clause_lit(2), 2);
    EXPECT_EQ(p.cb_add_reason_clause_lit(2), 0);
}

TEST_F(CdstPropagatorOne, EqualityPropagatesBothWays) {
    cdst::propagator_one p;
    tenth_constraint k = le({{1, 10}, {2, 10}, {3, 10}}, 20);
    k.kind = kind::equality;
    ASSERT_TRUE(p.init(*data_of({k}), false, 1));
    ASSERT_EQ(p.constraints().size(), 1u);
    // x1 false: the other two must be true.
    p.on_new_level();
    p.on_assignment(-1, false);
    ints implied = drain(p);
    std::sort(implied.begin(), implied.end());
    EXPECT_EQ(implied, (ints{2, 3}));
    ints reason;
    for (int x = p.cb_add_reason_clause_lit(3); x; x = p.cb_add_reason_clause_lit(3)) reason.push_back(x);
    std::sort(reason.begin(), reason.end());
    EXPECT_EQ(reason, (ints{1, 3}));
    // x1 and x2 true: x3 must be false.
    p.on_backtrack(0);
    p.on_new_level();
    p.on_assignment(1, false);
    p.on_assignment(2, false);
    EXPECT_EQ(drain(p), (ints{-3}));
}

TEST_F(CdstPropagatorOne, FrequencyTrailAndBacktracking) {
    cdst::propagator_one p;
    // At most two of x1..x5.
    ASSERT_TRUE(p.init(*data_of({le({{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}}, 20)}), false, 3));
    p.on_new_level();
    p.on_assignment(1, false);
    p.on_assignment(-3, false);  // false: never reaches the constraint
    EXPECT_EQ(p.next_to_propagate(), 0);
    EXPECT_EQ(p.cb_propagate(), 0);
    p.on_new_level();
    p.on_assignment(2, false);  // third assignment: all three propagate
    EXPECT_EQ(p.next_to_propagate(), 3);
    ints implied = drain(p);
    std::sort(implied.begin(), implied.end());
    EXPECT_EQ(implied, (ints{-5, -4}));
    EXPECT_EQ(p.cb_propagate(), 0);
    // Reason: the implied literal, then the negated true literals, last first.
    ints reason;
    for (int x = p.cb_add_reason_clause_lit(-4); x; x = p.cb_add_reason_clause_lit(-4)) reason.push_back(x);
    EXPECT_EQ(reason.back(), -4);
    std::sort(reason.begin(), reason.end());
    EXPECT_EQ(reason, (ints{-4, -2, -1}));
    // Backtrack to the current level: trail kept, pending position reset.
    p.on_backtrack(2);
    EXPECT_EQ(p.trail().size(), 3u);
    EXPECT_EQ(p.next_to_propagate(), cdst::propagator_one::unassigned);
    // Back to level 1: x2 is taken back, the constraint counts one again.
    p.on_backtrack(1);
    EXPECT_EQ(p.trail(), (ints{1, -3}));
    EXPECT_DOUBLE_EQ(p.constraints()[0].weight_sum(), 1.0);
    p.on_backtrack(0);
    EXPECT_TRUE(p.trail().empty());
    EXPECT_DOUBLE_EQ(p.constraints()[0].weight_sum(), 0.0);
}

TEST_F(CdstPropagatorOne, LazyModeOnlyChecksModels) {
    cdst::propagator_one p;
    ASSERT_TRUE(p.init(*data_of({le({{1, 10}, {2, 10}}, 10)}), true, 1));
    EXPECT_TRUE(has(take_messages(bh::logs::info), "Propagator is working in lazy mode"));
    p.on_new_level();
    p.on_assignment(1, false);
    EXPECT_TRUE(p.trail().empty());
    EXPECT_EQ(p.cb_propagate(), 0);
    EXPECT_EQ(p.cb_add_reason_clause_lit(-2), 0);
    EXPECT_FALSE(p.check_model({1, 2}));
    EXPECT_TRUE(p.cb_has_external_clause());
    ints c = drain_clause(p);
    std::sort(c.begin(), c.end());
    EXPECT_EQ(c, (ints{-2, -1}));
    // No counted call: the ratio is 0 and the first accepted model switches propagation off.
    EXPECT_FALSE(p.disabled());
    p.on_backtrack(0);
    EXPECT_TRUE(p.check_model({1, -2}));
    EXPECT_TRUE(p.disabled());
}

// The per-call traces are logged at debug: at notice, the default log level
// would show about fifteen lines for every assignment and propagation.
TEST_F(CdstPropagatorOne, PerCallTracesAreAtDebugLevel) {
    // The propagator's own per-call traces are at debug; those of the
    // constraint it calls are notices, written at the default level too.
    const char* tails[] = {"-th on_assignment call", "m_variables = 2", "m_propagated_lits = 0",
                           "cb_has_external_clause()", "Conflict clause size 2"};
    const char* constraint_tails[] = {"-th cs.propagate call", "m_lits = 2",
                                      "propagate_unweighted( 1 ), reason.size = 0", "unassign( 1 )"};
    for (const bool debug_level : {false, true}) {
        if (debug_level) services().log_manager.set_file_level(bh::logs::debug);
        take_messages();
        cdst::propagator_one p;
        ASSERT_TRUE(p.init(*data_of({le({{1, 10}, {2, 10}}, 10)}), false, 1));
        p.on_new_level();
        p.on_assignment(1, false);
        EXPECT_EQ(drain(p), (ints{-2}));
        p.on_backtrack(0);
        EXPECT_FALSE(p.check_model({1, 2}));
        EXPECT_TRUE(p.cb_has_external_clause());
        EXPECT_EQ(drain_clause(p).size(), 2u);
        const auto all = take_messages();
        const auto debug = log_.messages(bh::logs::debug);
        const auto notice = log_.messages(bh::logs::notice);
        for (const char* tail : tails) {
            // at the default level (info) they are not written at all
            EXPECT_EQ(bh::testing::any_ends_with(all, tail), debug_level) << tail;
            EXPECT_EQ(bh::testing::any_ends_with(debug, tail), debug_level) << tail;
            EXPECT_FALSE(bh::testing::any_ends_with(notice, tail)) << tail;
        }
        for (const char* tail : constraint_tails) EXPECT_TRUE(bh::testing::any_ends_with(notice, tail)) << tail;
        const auto model_check = [](const std::string& m) { return m.starts_with("check_model: #"); };
        EXPECT_EQ(std::any_of(debug.begin(), debug.end(), model_check), debug_level);
        EXPECT_TRUE(std::none_of(notice.begin(), notice.end(), model_check));
        EXPECT_TRUE(has(all, "Constraint #0 was violated"));
        // Explaining a violated model is no per-assignment call: notice.
        EXPECT_TRUE(has(notice, "explain_failure()"));
    }
}

TEST_F(CdstPropagatorOne, ModelChecksHandOutTheFirstViolationOnly) {
    cdst::propagator_one p;
    ASSERT_TRUE(p.init(*data_of({le({{1, 10}, {2, 10}}, 10), le({{2, 10}, {3, 10}}, 10)}), false, 1));
    EXPECT_FALSE(p.cb_has_external_clause());
    EXPECT_EQ(p.cb_add_external_clause_lit(), 0);
    EXPECT_FALSE(p.check_model({1, 2, 3}));
    EXPECT_TRUE(has(take_messages(bh::logs::notice), "Constraint #0 was violated"));
    ASSERT_TRUE(p.cb_has_external_clause());
    ints c = drain_clause(p);
    std::sort(c.begin(), c.end());
    EXPECT_EQ(c, (ints{-2, -1}));
    EXPECT_EQ(p.cb_add_external_clause_lit(), 0);
    EXPECT_FALSE(p.cb_has_external_clause());
    EXPECT_FALSE(p.check_model({-1, 2, 3}));
    EXPECT_TRUE(has(take_messages(bh::logs::notice), "Constraint #1 was violated"));
    c = drain_clause(p);
    std::sort(c.begin(), c.end());
    EXPECT_EQ(c, (ints{-3, -2}));
}

TEST_F(CdstPropagatorOne, AdaptiveSwitchOff) {
    struct row {
        int implied, calls;
        bool at_root, disabled, pending;
    };
    // Strict comparison: exactly one literal per five calls keeps it on.
    for (const row& r : std::vector<row>{{1, 5, true, false, false},
                                         {0, 5, true, true, false},
                                         {0, 5, false, false, true},
                                         {3, 4, true, false, false}}) {
        cdst::propagator_one p;
        ASSERT_TRUE(p.init(*data_of({le({{1, 10}, {2, 10}}, 10)}), false, 1));
        if (!r.at_root) p.on_new_level();
        p.set_adaptive_counts(r.implied, r.calls);
        take_messages();
        EXPECT_TRUE(p.check_model({1, -2}));
        EXPECT_EQ(p.disabled(), r.disabled) << r.implied << "/" << r.calls;
        EXPECT_EQ(p.disable_pending(), r.pending) << r.implied << "/" << r.calls;
        EXPECT_EQ(has(take_messages(bh::logs::info), "Propagator was disabled"), r.disabled || r.pending);
        if (r.pending) {
            p.on_backtrack(0);
            EXPECT_TRUE(p.disabled());
        }
    }
    // Switched off it stays off, whatever the rejections.
    cdst::propagator_one p;
    ASSERT_TRUE(p.init(*data_of({le({{1, 10}, {2, 10}}, 10)}), false, 1));
    EXPECT_TRUE(p.check_model({1, -2}));
    ASSERT_TRUE(p.disabled());
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(p.check_model({1, 2}));
        drain_clause(p);
    }
    EXPECT_TRUE(p.disabled());
    EXPECT_GT(p.rejection_score(), 1.5f);
    // Off and above the root: nothing is recorded or implied.
    p.on_new_level();
    p.on_assignment(1, false);
    EXPECT_TRUE(p.trail().empty());
    EXPECT_EQ(p.cb_propagate(), 0);
}

}  // namespace
