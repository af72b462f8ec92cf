// Worked examples of the label and SAT-based letters.

#include <gtest/gtest.h>

#include <algorithm>

#include "mxpr_test_support.h"
#include "framework/timer.h"
#include "sat/glcs/engine/solver_types.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace {

using namespace mxpr_test;
using V = std::vector<int32_t>;
using W = std::vector<uint64_t>;
using Live = std::vector<std::pair<V, W>>;

// Runs a script with all the time it asks for (candidates in index order).
std::unique_ptr<mxpr::Preprocessor> run(const Clauses& cls, const W& weights, uint64_t top, const char* script) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    p->settings = *quick_settings();
    EXPECT_TRUE(p->init_instance(cls, weights, top));
    p->compute_original_statistics();
    EXPECT_TRUE(p->preprocess(script, 1e9, false, true, false)) << script;
    return p;
}

// Live clauses in signed form, sorted; hard ones with an empty weight list.
Live live(const mxpr::Preprocessor& p) {
    Live out;
    for (int32_t c = 0; c < p.instance.clause_count(); ++c) {
        if (p.instance.is_removed(c)) continue;
        V s;
        for (int32_t l : p.instance.clause(c).lits) s.push_back(mxpr::to_signed(l));
        std::sort(s.begin(), s.end());
        const mxpr::Clause& cl = p.instance.clause(c);
        out.emplace_back(s, cl.is_hard() ? W{} : cl.weights);
    }
    std::sort(out.begin(), out.end());
    return out;
}

Live sorted(Live l) {
    for (auto& [c, w] : l) std::sort(c.begin(), c.end());
    std::sort(l.begin(), l.end());
    return l;
}

const mxpr::TechniqueLog::Counters& counters(const mxpr::Preprocessor& p, char letter) {
    return p.technique_log.counters[static_cast<size_t>(mxpr::TechniqueLog::technique_index(letter))];
}

uint64_t removed(const mxpr::Preprocessor& p) { return p.trace.removed_weight.empty() ? 0 : p.trace.removed_weight[0]; }

constexpr uint64_t H = 100;

TEST_F(MxprFixture, GeneralisedSubsumedLabelNeedsCoverWithinItsWeight) {
    // Label 1 (weight w): its negation stands with labels 2 and 3 (weight 3 each).
    for (const auto& [w, fixed] : {std::pair<uint64_t, bool>{5, false}, {7, true}}) {
        auto p = run({{1}, {2}, {3}, {-1, 4, -2}, {-1, 5, -3}}, {w, 3, 3, H, H}, H, "g");
        EXPECT_EQ(counters(*p, 'g').labels_removed, fixed ? 1 : 0) << w;
        if (fixed)
            EXPECT_EQ(live(*p), sorted({{{2}, {3}}, {{3}, {3}}, {{-2, 4}, {}}, {{-3, 5}, {}}}));
        else
            EXPECT_EQ(live(*p), sorted({{{1}, {w}}, {{2}, {3}}, {{3}, {3}}, {{-1, -2, 4}, {}}, {{-1, -3, 5}, {}}}));
    }
}

TEST_F(MxprFixture, SubsumedLabelsFixTheHeavierContainedOne) {
    // Label 1's negation in clauses {A, B}, label 2's in {A, B, C}.
    const Clauses cls = {{1}, {2}, {-1, -2, 3}, {-1, -2, 4}, {-2, 5, 6}};
    auto p = run(cls, {5, 3, H, H, H}, H, "l");
    EXPECT_EQ(counters(*p, 'l').labels_removed, 1);
    EXPECT_EQ(live(*p), sorted({{{2}, {3}}, {{-2, 3}, {}}, {{-2, 4}, {}}, {{-2, 5, 6}, {}}}));
    auto q = run(cls, {3, 5, H, H, H}, H, "l");
    EXPECT_EQ(counters(*q, 'l').labels_removed, 0);
    EXPECT_EQ(live(*q).size(), 5u);
}

TEST_F(MxprFixture, BinaryCoresPayOnceAndResolve) {
    // Labels 1 and 2 of weight 4, core (-1 v -2), (-1 v 3), (-2 v 4).
    auto p = run({{1}, {2}, {-1, -2}, {-1, 3}, {-2, 4}}, {4, 4, H, H, H}, H, "c");
    EXPECT_EQ(removed(*p), 4u);
    EXPECT_EQ(counters(*p, 'c').clauses_removed, 2);
    EXPECT_EQ(counters(*p, 'c').labels_removed, 1);
    EXPECT_EQ(live(*p), sorted({{{2}, {4}}, {{-2, 3, 4}, {}}}));
    ASSERT_EQ(p->trace.kinds.back(), 4);
    EXPECT_EQ(p->trace.data.back(), (V{1, 3, 4, -1}));  // (n_x, n_y) and the saved (n_x v a)
    const struct {
        W weights;
        Clauses extra;
    } unchanged[] = {
        {{4, 5, H, H, H}, {}},                                      // unequal weights
        {{4, 4, H, H, H, H}, {{-1, -2, 5}}},                        // another clause holds both
        {{4, 4, H, H, H, H, H, H, H}, {{-1, 5}, {-1, 6}, {-2, 7}, {-2, 8}}},  // 9 resolvents > 8
    };
    for (const auto& row : unchanged) {
        Clauses cls = {{1}, {2}, {-1, -2}, {-1, 3}, {-2, 4}};
        cls.insert(cls.end(), row.extra.begin(), row.extra.end());
        auto q = run(cls, row.weights, H, "c");
        EXPECT_EQ(removed(*q), 0u);
        EXPECT_EQ(live(*q).size(), cls.size());
    }
}

TEST_F(MxprFixture, ExclusiveLabelsBecomeOneLabel) {
    // Labels 1 (weight 3) and 2 (weight 5) exclude each other.
    auto m = run({{1}, {2}, {-1, -2}}, {3, 5, H}, H, "m");
    EXPECT_EQ(removed(*m), 3u);
    EXPECT_EQ(live(*m), sorted({{{2}, {2}}, {{-3}, {3}}, {{-1, -2}, {}}, {{1, 2, 3}, {}}}));
    auto g = run({{1}, {2}, {-1, -2}}, {3, 5, H}, H, "G");
    EXPECT_EQ(removed(*g), 3u);
    EXPECT_EQ(g->stats["AM1_litFlips"], 1.0);
    EXPECT_EQ(g->stats["AM1G_extra"], 0.0);
    EXPECT_EQ(live(*g), sorted({{{-1}, {2}}, {{-3}, {5}}, {{-1, -2}, {}}, {{1, 2, 3}, {}}}));
    // A label literal that propagates to a conflict alone is paid and fixed false.
    auto c = run({{1}, {2}, {-1, 3}, {-1, -3}, {2, 4}}, {3, 5, H, H, H}, H, "m");
    EXPECT_EQ(removed(*c) + c->instance.soft_weight_sum()[0], 8u);
    EXPECT_EQ(counters(*c, 'm').labels_removed, 1);
}

TEST_F(MxprFixture, NeverTrueLiteralsAreFixedFalse) {
    // Label 1 can never hold; label 2 can.
    auto t = run({{1}, {2}, {-1, 3}, {-1, -3}, {2, 4}}, {3, 5, H, H, H}, H, "T");
    EXPECT_EQ(t->stats["doTMS"], 1.0);
    EXPECT_EQ(counters(*t, 'T').labels_removed, 1);
    EXPECT_EQ(t->trace.data.back(), (V{0, 0}));
    EXPECT_NE(t->best_model_cost, mxpr::hard_weight);
    EXPECT_EQ(t->best_model_cost, 3u);
    // Letter V with limit 0 asks nothing.
    auto v = std::make_unique<mxpr::Preprocessor>();
    ASSERT_TRUE(v->init_instance({{1}, {2}, {-1, 3}, {-1, -3}}, {3, 5, H, H}, H));
    v->compute_original_statistics();
    v->technique_log.init_budgets(1e9, "");
    EXPECT_EQ(v->doBBTMS(0), 0);
    EXPECT_EQ(v->stats["doBBTMS"], 1.0);
    EXPECT_EQ(v->sat_solver->sat_count + v->sat_solver->unsat_count + v->sat_solver->timeout_count, 0);
    // Unlimited, V finds the backbone: 1 is false, 2 and 3 free.
    EXPECT_GE(v->doBBTMS(-1), 1);
    EXPECT_EQ(v->instance.occ(0).size() + v->instance.occ(1).size(), 0u);
}

}  // namespace

namespace {

TEST_F(MxprFixture, LabelPropagationFixesTheOnlyLabelOfARefutedClause) {
    // Label 1 (soft unit -1 makes 1 its negated label literal): (y v 1), (-y v z), (-y v -z).
    auto p = run({{-1}, {2, 1}, {-2, 3}, {-2, -3}, {4, 1, -5}}, {3, H, H, H, H}, H, "p");
    EXPECT_EQ(counters(*p, 'p').labels_removed, 1);
    EXPECT_EQ(p->trace.data.back(), (V{0, 1}));
    // Only negated label literals, or none: never examined.
    auto q = run({{-1}, {-2}, {1, 2}, {3, 4}, {-3, 4}}, {3, 2, H, H, H}, H, "p");
    EXPECT_EQ(counters(*q, 'p').labels_removed + counters(*q, 'p').literals_removed, 0);
}

TEST_F(MxprFixture, LabelExtensionRelaxesBlockedClauses) {
    // Label 1 relaxes (-2 v 3 v -1); (2 v 4), blocked by nothing, is not
    // blocked in the whole instance but is once the relaxed clause is left out.
    auto p = run({{1}, {-2, 3, -1}, {2, 4}, {-4, 5}, {-4, -5}, {-3, 5}, {-3, -5}}, {3, H, H, H, H, H, H}, H, "t");
    EXPECT_LT(counters(*p, 't').literals_removed, 0);
    const Live after = live(*p);
    EXPECT_NE(std::find(after.begin(), after.end(), std::pair<V, W>{{-1, 2, 4}, {}}), after.end());
    EXPECT_EQ(p->trace.kinds.back(), 6);
    // A label whose negated label literal occurs nowhere: nothing happens.
    auto q = run({{1}, {2, 3}, {-2, 4}}, {3, H, H}, H, "t");
    EXPECT_EQ(counters(*q, 't').literals_removed, 0);
}

}  // namespace

namespace {

TEST_F(MxprFixture, HardeningFixesOnlyLabelsHeavierThanTheBestModel) {
    // Exactly one of labels 1, 2 and 3 holds: the best model pays the two lighter ones.
    const struct {
        W weights;
        uint64_t cost;
        int32_t hardened;
    } table[] = {{{2, 2, 5}, 4, 1}, {{2, 4, 6}, 6, 0}};  // 5 > 4 is fixed; 6 = 6 stays
    for (const auto& row : table) {
        W w = row.weights;
        w.insert(w.end(), 4, H);
        auto p = run({{1}, {2}, {3}, {-1, -2}, {-1, -3}, {-2, -3}, {1, 2, 3}}, w, H, "H");
        EXPECT_EQ(p->stats["doHARD"], 1.0);
        EXPECT_EQ(counters(*p, 'H').labels_removed, row.hardened);
        if (row.hardened != 0) {
            EXPECT_EQ(p->trace.data.back(), (V{2, 1}));
        }
        EXPECT_EQ(p->best_model_cost, row.cost);
    }
}

// Two columns: 1 is the label of column 0 (its unit weighs 4 there), -1 of
// column 1 only. The best model pays nothing in column 0 (1 true), and only 1
// is heavier than that: -1 weighs nothing in column 0 and is not hardened.
TEST_F(MxprFixture, HardeningReadsEachLiteralsOwnColumnZeroWeight) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    p->settings = *quick_settings();
    ASSERT_TRUE(p->init_instance({{1}, {-1}, {1, 2}}, {1, 1, H}, H));
    p->instance.objectives = 2;
    p->instance.clause(0).weights = {4, 0};
    p->instance.clause(1).weights = {0, 6};
    p->compute_original_statistics();
    ASSERT_TRUE(p->preprocess("H", 1e9, false, true, false));
    EXPECT_EQ(p->instance.label_mask[0], (1u << 0) | (1u << 17));
    EXPECT_EQ(counters(*p, 'H').labels_removed, 1);
    EXPECT_EQ(p->trace.data.back(), (V{0, 1}));  // 1 fixed true
    EXPECT_EQ(p->trace.removed_weight, (W{0, 6}));
}

// A variable whose mask says label while its label literal's one clause is
// hard takes no part in a pair: fixing the other label true (at no cost of
// its own) would leave (1) and (-1).
TEST_F(MxprFixture, SubsumedLabelPairNeedsTheUnitSoftClauses) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    ASSERT_TRUE(p->init_instance({{1}, {-1, -2}, {2}}, {H, H, 5}, H));
    p->compute_original_statistics();
    p->technique_log.init_budgets(1e9, "");
    p->instance.label_mask[0] = 1u;  // 1 as the label literal of column 0
    p->instance.label_mask[1] = 1u;  // 2 likewise, with its unit soft clause
    EXPECT_FALSE(p->eliminate_label_pair(0, 1));
    EXPECT_FALSE(p->eliminate_label_pair(1, 0));
    for (int32_t c = 0; c < 3; ++c) EXPECT_FALSE(p->instance.is_removed(c)) << c;
    EXPECT_TRUE(p->trace.kinds.empty());
}

TEST_F(MxprFixture, RandomStartModelsArePricedByTheirFalseLabelsAndNotKeptAsTheBest) {
    // Exactly one of labels 1, 2 and 3 holds: a model pays at least 2 + 2.
    auto p = run({{1}, {2}, {3}, {-1, -2}, {-1, -3}, {-2, -3}, {1, 2, 3}}, {2, 2, 5, H, H, H, H}, H, "u");
    p->best_model_cost = mxpr::hard_weight;
    std::vector<bool> model;
    const uint64_t cost = p->get_best_model(model, 0, 1.0, 5, 0.02);
    ASSERT_EQ(model.size(), 3u);
    EXPECT_EQ(model[0] + model[1] + model[2], 1);
    EXPECT_EQ(cost, (model[0] ? 0u : 2u) + (model[1] ? 0u : 2u) + (model[2] ? 0u : 5u));
    EXPECT_EQ(p->stats["best_model_from_lsearch"], 1.0);
    EXPECT_EQ(p->best_model_cost, mxpr::hard_weight);
}

TEST_F(MxprFixture, LocalSearchFindsModelsWithinItsLimits) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    // (1 v 2), (-1), (-2): no model of the hard clauses; the out model stays.
    ASSERT_TRUE(p->init_instance({{1, 2}, {-1}, {-2}, {3}}, {H, H, H, 1}, H));
    std::vector<bool> out{true};
    EXPECT_FALSE(p->instance.local_search({}, out, 0.05));
    EXPECT_EQ(out, std::vector<bool>{true});
    // No soft clauses: the first assignment of the hard clauses ends the search at cost 0.
    auto q = std::make_unique<mxpr::Preprocessor>();
    ASSERT_TRUE(q->init_instance({{1, 2}, {-1, 3}, {-3, -2}}, {H, H, H}, H));
    EXPECT_TRUE(q->instance.local_search({}, out, 10.0));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE((out[0] || out[1]) && (!out[0] || out[2]) && (!out[2] || !out[1]));
    // A zero time limit: one step; a satisfying start model is taken as found.
    auto r = std::make_unique<mxpr::Preprocessor>();
    ASSERT_TRUE(r->init_instance({{1, 2}, {-1}, {2}}, {H, 4, 3}, 100));
    EXPECT_TRUE(r->instance.local_search({true, true, false}, out, 0.0));
    EXPECT_EQ(out, (std::vector<bool>{true, true}));
}

TEST_F(MxprFixture, LocalSearchTakesOneDrawPerRandomStartBit) {
    // Each variable has both its unit clauses soft: every model costs 40, so
    // the random start is the model the search hands back.
    Clauses cls;
    for (int32_t v = 1; v <= 40; ++v) {
        cls.push_back({v});
        cls.push_back({-v});
    }
    auto p = std::make_unique<mxpr::Preprocessor>();
    ASSERT_TRUE(p->init_instance(cls, W(cls.size(), 1), H));
    glcs::rand_seed(2024);
    std::vector<bool> drawn;
    for (int32_t v = 1; v <= p->instance.variables; ++v) drawn.push_back(glcs::rand_draw() % 2 != 0);
    glcs::rand_seed(2024);
    std::vector<bool> out;
    ASSERT_TRUE(p->instance.local_search({}, out, 0.0));
    EXPECT_EQ(out, drawn);
}

TEST_F(MxprFixture, LocalSearchTimeCountsFromTheStartOfTheCall) {
    // Hard clauses without a model, and long clauses that make copying the
    // instance (its neighbour lists) take a while. A call with the limit of
    // twice a zero-limit call ends near that limit: the copy is inside it.
    Clauses cls{{2001}, {-2001}};
    for (int32_t c = 0; c < 200; ++c) {
        V lits;
        for (int32_t i = 0; i < 1000; ++i) lits.push_back((c * 10 + i) % 2000 + 1);
        cls.push_back(lits);
    }
    auto p = std::make_unique<mxpr::Preprocessor>();
    ASSERT_TRUE(p->init_instance(cls, W(cls.size(), H), H));
    const std::vector<bool> start(2001, true);
    std::vector<bool> out{true};
    const auto timed = [&](double limit) {
        const int64_t t0 = bh::events::timer::now();
        EXPECT_FALSE(p->instance.local_search(start, out, limit));
        return static_cast<double>(bh::events::timer::now() - t0) / 1e6;
    };
    const double copy = timed(0.0);
    const double limit = 2 * copy;
    // The quickest of three calls, so that a load spike on a busy machine
    // does not pass for time spent outside the limit.
    double call = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const double t = timed(limit);
        EXPECT_GE(t, limit);
        call = std::min(call, t);
    }
    EXPECT_LT(call, limit + copy / 2) << "zero-limit call " << copy << " s";
    EXPECT_EQ(out, std::vector<bool>{true});
}

}  // namespace

namespace {

// A loaded preprocessor with its solver, all the time it asks for.
std::unique_ptr<mxpr::Preprocessor> ready(const Clauses& cls, const W& weights, uint64_t top) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    EXPECT_TRUE(p->init_instance(cls, weights, top));
    p->compute_original_statistics();
    p->technique_log.init_budgets(1e9, "");
    p->reset_sat_solver();
    return p;
}

TEST_F(MxprFixture, ReductCheckAnswersAndTrims) {
    // (-1 v 2), (-2 v 3): the clause (-1 v 3) follows by propagation, with no reduct solve.
    auto p = ready({{-1, 2}, {-2, 3}, {1, 4}}, {H, H, H}, H);
    EXPECT_TRUE(p->check_redundancy({1, 4}, {}, {}));  // internal (-1 v 3)
    EXPECT_EQ(p->stats.count("check_filtered_positive_reduct_calls"), 0u);
    // E empty: the reduct holds the empty clause and answers no.
    EXPECT_FALSE(p->check_filtered_positive_reduct({}, {}, {}));
    EXPECT_EQ(p->stats["check_filtered_positive_reduct_unsat"], 1.0);
    // Trimming (1 v 2) where 1 implies 2 keeps (2).
    std::vector<int32_t> c{0, 2};
    EXPECT_EQ(p->trim_reduct_clause(c), 0);
    EXPECT_EQ(c, (std::vector<int32_t>{2}));
    // Trimming a clause with a literal implied true fixes it and empties the clause.
    auto q = ready({{1}, {1, 2}}, {H, H}, H);
    std::vector<int32_t> d{0, 4};
    q->trim_reduct_clause(d);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(q->trace.data.back(), (V{0, 1}));
}

TEST_F(MxprFixture, ModelCutsCountTheirSizesBeforeAndAfterTrimming) {
    // 1 implies 2, and (2 v 5), (6 v 7) are hard: the cut (1 v 2 v 5) is implied and
    // trims to (2 v 5); the cut (6 v 7), flushed below the size, stays whole.
    auto p = ready({{-1, 2}, {2, 5}, {6, 7}, {3}, {4}}, {H, H, H, 1, 1}, H);
    std::vector<int32_t> B, A, I;
    const auto step = [&](int32_t lit) { return p->model_cutting_step(B, A, I, 3, lit); };
    EXPECT_EQ(step(mxpr::from_signed(1)), 0);
    EXPECT_EQ(step(mxpr::from_signed(2)), 0);
    EXPECT_EQ(step(mxpr::from_signed(5)), 1);
    EXPECT_TRUE(B.empty());
    EXPECT_EQ(p->stats["modelcutting_clause_sizes"], 3.0);
    EXPECT_EQ(p->stats["trimmed_reduct_clauses"], 1.0);
    EXPECT_EQ(p->stats["before_trimming"], 3.0);
    EXPECT_EQ(p->stats["after_trimming"], 2.0);
    const Live after_first = live(*p);
    EXPECT_EQ(std::count(after_first.begin(), after_first.end(), std::pair<V, W>{{2, 5}, {}}), 2);
    const size_t before = after_first.size();
    EXPECT_EQ(step(mxpr::from_signed(6)), 0);
    EXPECT_EQ(step(mxpr::from_signed(7)), 0);
    EXPECT_EQ(step(-1), 1);
    EXPECT_EQ(live(*p).size(), before + 1);
    EXPECT_EQ(p->stats["added_reduct_clauses"], 2.0);
    EXPECT_EQ(p->stats["modelcutting_clause_sizes"], 5.0);
    EXPECT_EQ(p->stats["trimmed_reduct_clauses"], 1.0);
    EXPECT_EQ(p->stats["before_trimming"], 3.0);
    EXPECT_EQ(p->stats["after_trimming"], 2.0);
    EXPECT_EQ(p->stats.count("reduct_clause_size_before_trimming"), 0u);
}

TEST_F(MxprFixture, ClauseRedundancyLooksAtTwentyLiteralsAndUp) {
    for (const int32_t len : {19, 20}) {
        Clauses cls;
        std::vector<int32_t> longc;
        for (int32_t v = 1; v <= len; ++v) longc.push_back(v);
        cls.push_back(longc);
        cls.push_back({1, -2});
        auto p = std::make_unique<mxpr::Preprocessor>();
        ASSERT_TRUE(p->init_instance(cls, {H, H}, H));
        p->compute_original_statistics();
        p->technique_log.init_budgets(1e9, "");
        ASSERT_FALSE(p->sat_solver);
        p->doClauseRED();  // builds its solver when none is there
        EXPECT_TRUE(p->sat_solver);
        EXPECT_EQ(p->stats["check_filtered_positive_reduct_calls"], len >= 20 ? 1.0 : 0.0) << len;
        EXPECT_FALSE(p->instance.is_removed(0));  // kept: no trace entry could restore it
    }
}

TEST_F(MxprFixture, LiteralRedundancyTriesThePositiveLiteralFirst) {
    // Variable 1 is free of labels and occurs in (1 v 2) only: 1 is redundant.
    auto p = run({{1, 2}, {-2, 3}, {-3}}, {H, H, 5}, H, "L");
    EXPECT_GE(counters(*p, 'L').variables_removed + counters(*p, 'L').labels_removed, 1);
    bool first_positive = false;
    for (size_t i = 0; i < p->trace.kinds.size(); ++i)
        if (p->trace.kinds[i] == 1 && p->trace.data[i][0] == 0) {
            first_positive = p->trace.data[i][1] == 1;
            break;
        }
    EXPECT_TRUE(first_positive);
    // No model: model cutting returns 0 and writes no statistic.
    auto q = ready({{1}, {-1}, {2}}, {H, H, 3}, H);
    EXPECT_EQ(q->doModelCuttingRED(), 0);
    EXPECT_EQ(q->stats.count("modelcutting_models"), 0u);
}

}  // namespace

namespace {

TEST_F(MxprFixture, LabelRedundancyCoversOneGroupByItsCommonLiterals) {
    // Label 1's negation -1 stands in (-1 v 2 v 3) and (-1 v 2 v 4): one group,
    // covering clause (2); with (2) redundant (2 occurs only positively), 1 is fixed true.
    auto p = run({{1}, {-1, 2, 3}, {-1, 2, 4}, {-3, -4}}, {3, H, H, H}, H, "d");
    EXPECT_EQ(p->stats["doLabelRED"], 1.0);
    EXPECT_EQ(p->stats["red_labels"], 1.0);
    EXPECT_EQ(counters(*p, 'd').labels_removed, 1);
    EXPECT_EQ(p->stats["LabelRed_timeouts_pos"], 1.0);  // a full pass
    bool fixed_true = false;
    for (size_t i = 0; i < p->trace.kinds.size(); ++i)
        fixed_true = fixed_true || (p->trace.kinds[i] == 1 && p->trace.data[i] == V{0, 1});
    EXPECT_TRUE(fixed_true);
}

}  // namespace
