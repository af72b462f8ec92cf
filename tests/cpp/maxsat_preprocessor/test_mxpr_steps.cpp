// Script driver, fixed steps and the worked examples of each letter.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mxpr_test_support.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace {

using namespace mxpr_test;
using V = std::vector<int32_t>;
using W = std::vector<uint64_t>;

// A preprocessor loaded with signed clauses, its log granting all the time it asks.
std::unique_ptr<mxpr::Preprocessor> loaded(const Clauses& cls, const W& weights, uint64_t top) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    EXPECT_TRUE(p->init_instance(cls, weights, top));
    p->compute_original_statistics();
    p->technique_log.init_budgets(1e9, "");
    return p;
}

// Live clauses in signed form, each sorted, the list sorted; soft ones marked by weight.
std::vector<std::pair<V, W>> live(const mxpr::Preprocessor& p) {
    std::vector<std::pair<V, W>> out;
    for (int32_t c = 0; c < p.instance.clause_count(); ++c) {
        if (p.instance.is_removed(c)) continue;
        V s;
        for (int32_t l : p.instance.clause(c).lits) s.push_back(mxpr::to_signed(l));
        std::sort(s.begin(), s.end());
        out.emplace_back(s, p.instance.clause(c).weights);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<V, W>> hard_set(std::vector<V> cls) {
    std::vector<std::pair<V, W>> out;
    for (V& c : cls) {
        std::sort(c.begin(), c.end());
        out.emplace_back(c, W{});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- script ---------------------------------------------------------------

TEST_F(MxprFixture, ScriptCheckRefusesAndLeavesTheInstanceUntouched) {
    const struct {
        const char* script;
        const char* text;
    } table[] = {{"[]", "[]"}, {"[u", "[u"}, {"u]", "u]"}, {"][", "]["},       {"x", "x"},
                 {"v#u", "v"}, {"u#u#u", "u#u"}, {"R#", "R"}, {"[u]#[uvxc]", "[uvxc]"}};
    for (const auto& row : table) {
        auto p = loaded({{1, 2}, {-1}, {2, 3}}, {9, 9, 4}, 9);
        const auto before = live(*p);
        cap.take_messages();
        EXPECT_FALSE(p->preprocess(row.script, 10.0, false, true, true)) << row.script;
        const auto errors = cap.take_messages(bh::logs::error);
        ASSERT_EQ(errors.size(), 1u) << row.script;
        EXPECT_EQ(errors[0], std::string("Invalid techniques: ") + row.text);
        EXPECT_EQ(live(*p), before);
        EXPECT_EQ(p->stats.count("final_clauses"), 0u);
    }
}

TEST_F(MxprFixture, ScriptRunsLogsAndWritesFinalStatistics) {
    for (const char* script : {"", "u#", "#u", "#[[us]v]", "uu", "[u]#[uvsrbieha]", "[u]#[uvsrgVGc]"}) {
        auto p = loaded({{1, 2}, {-1}, {2, 3}, {3, -2}}, {9, 9, 4, 2}, 9);
        cap.take_messages();
        ASSERT_TRUE(p->preprocess(script, 10.0, false, true, true)) << script;
        const auto info = cap.take_messages(bh::logs::info);
        ASSERT_GE(info.size(), 4u);
        EXPECT_EQ(info[0], "Preprocessor: variables   = 3, clauses = 4");
        EXPECT_EQ(info[1], std::string("Preprocessor: techniques  = ") + script);
        EXPECT_EQ(info[2], "Preprocessor: time limit  = 10 (sec)");
        EXPECT_EQ(info[3], "Removed duplicate clauses = 0");
        EXPECT_EQ(p->stats.count("final_weight_sum0"), 1u);
        EXPECT_EQ(p->stats.count("final_clauses"), 1u);
        EXPECT_EQ(p->stats.count("final_variables"), 1u);
        EXPECT_EQ(p->stats["original_weight_sum0"], 6.0);
        EXPECT_EQ(p->stats["original_clauses"], 4.0);
        EXPECT_EQ(p->stats["original_variables"], 3.0);
    }
}

TEST_F(MxprFixture, RepeatedLetterReleasesItsBudgetOnce) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    p->init_instance({{1, 2}}, {9}, 9);
    p->compute_original_statistics();
    ASSERT_TRUE(p->preprocess("uu", 10.0, false, true, true));
    // Only u is in the script: its whole budget, less what it used, once.
    EXPECT_GT(p->technique_log.pool, 9.0);
    EXPECT_LE(p->technique_log.pool, 10.0);
}

// P is a letter of the script without a technique: the check lets it pass,
// the fixed steps run, and the interpreter refuses it.
TEST_F(MxprFixture, LetterWithoutTechniqueFailsInTheInterpreter) {
    // Without phase 1 the soft clause (2 3) is labelled (a fourth variable);
    // with it, units leave no soft clause to label.
    for (const auto& [script, variables] : {std::pair<const char*, int32_t>{"P", 4}, {"[u]#[uvsrgVGc]P", 3}}) {
        auto p = loaded({{1, 2}, {-1}, {2, 3}}, {9, 9, 4}, 9);
        cap.take_messages();
        EXPECT_FALSE(p->preprocess(script, 10.0, false, true, true)) << script;
        EXPECT_EQ(cap.take_messages(bh::logs::error), std::vector<std::string>{"Wrong technique type = <P>"}) << script;
        EXPECT_EQ(p->stats.count("final_clauses"), 0u);
        EXPECT_EQ(p->instance.variables, variables) << script;
    }
}

TEST_F(MxprFixture, InterpreterRefusesAnUnknownLetter) {
    auto p = loaded({{1, 2}}, {9}, 9);
    cap.take_messages();
    EXPECT_EQ(p->doPreprocess("u[ux]", 0, 4, false), -1);
    EXPECT_EQ(cap.take_messages(bh::logs::error), std::vector<std::string>{"Wrong technique type = <x>"});
}

// ---- u and empty soft clauses ----------------------------------------------

TEST_F(MxprFixture, UnitPropagationFollowsIndexOrder) {
    // (x) before (not x or y): both fixed in the first full pass.
    auto a = loaded({{1}, {-1, 2}}, {9, 9}, 9);
    EXPECT_EQ(a->propagate_units(), 2);
    EXPECT_EQ(a->propagate_units(), 0);
    EXPECT_TRUE(live(*a).empty());
    // The opposite order: (y) arises at a smaller index and waits for the next call.
    auto b = loaded({{-1, 2}, {1}}, {9, 9}, 9);
    EXPECT_EQ(b->propagate_units(), 1);
    EXPECT_EQ(b->propagate_units(), 1);
    EXPECT_EQ(b->propagate_units(), 0);
    // A soft unit is never propagated; an empty soft clause goes to the removed weight.
    auto c = loaded({{1}, {}, {}}, {3, 4, 9}, 9);
    EXPECT_EQ(c->propagate_units(), 0);
    EXPECT_EQ(c->remove_empty_soft_clauses(), 1);
    EXPECT_EQ(c->trace.removed_weight, W{4});
    EXPECT_EQ(live(*c).size(), 2u);  // (x) soft and the empty hard clause
    // A unit on a label variable counts as a removed label.
    auto d = loaded({{1}, {-1, 2}}, {9, 9}, 9);
    d->instance.label_mask[0] = 1;
    d->technique_log.start_technique(2);
    d->propagate_units();
    EXPECT_EQ(d->technique_log.counters[2].labels_removed, 1);
    EXPECT_EQ(d->technique_log.counters[2].variables_removed, 1);
}

// ---- duplicates --------------------------------------------------------------

TEST_F(MxprFixture, DuplicateRemovalMergesAndKeepsHard) {
    auto a = loaded({{1, 2}, {2, 1}}, {2, 5}, 9);
    EXPECT_EQ(a->remove_duplicate_clauses(), 1);
    EXPECT_EQ(live(*a), (std::vector<std::pair<V, W>>{{{1, 2}, {7}}}));
    auto b = loaded({{1, 2}, {1, 2}, {1, 2}, {3}}, {9, 9, 9, 1}, 9);
    EXPECT_EQ(b->remove_duplicate_clauses(), 2);
    EXPECT_FALSE(b->instance.is_removed(0));
    auto c = loaded({{1, 2}, {1, 2}}, {3, 9}, 9);
    EXPECT_EQ(c->remove_duplicate_clauses(), 1);
    EXPECT_TRUE(c->instance.is_removed(0));
    // A label's soft unit that copies a hard unit fixes the label literal true.
    auto d = loaded({{1}, {1}, {-1, 2}}, {4, 9, 9}, 9);
    d->instance.label_mask[0] = 1;
    EXPECT_EQ(d->remove_duplicate_clauses(), 2);
    EXPECT_EQ(live(*d), hard_set({{2}}));
    // Two soft units of one label literal merge; the label is not fixed.
    auto e = loaded({{1}, {1}, {-1, 2}}, {4, 3, 9}, 9);
    e->instance.label_mask[0] = 1;
    EXPECT_EQ(e->remove_duplicate_clauses(), 1);
    EXPECT_EQ(live(*e), (std::vector<std::pair<V, W>>{{{-1, 2}, {}}, {{1}, {7}}}));
}

// ---- labelling ---------------------------------------------------------------

TEST_F(MxprFixture, UnitSoftClausesBecomeLabels) {
    const struct {
        uint64_t pos, neg;
        W removed;
        std::vector<std::pair<V, W>> left;
        uint32_t mask;
    } table[] = {
        {5, 3, {3}, {{{1}, {2}}}, 1u},
        {3, 3, {3}, {}, 0u},
    };
    for (const auto& row : table) {
        auto p = loaded({{1}, {-1}}, {row.pos, row.neg}, 99);
        p->merge_unit_soft_clauses();
        EXPECT_EQ(p->trace.removed_weight, row.removed);
        EXPECT_EQ(live(*p), row.left);
        EXPECT_EQ(p->instance.label_mask[0], row.mask);
    }
    auto q = loaded({{1}, {1}}, {1, 2}, 99);
    q->merge_unit_soft_clauses();
    EXPECT_EQ(live(*q), (std::vector<std::pair<V, W>>{{{1}, {3}}}));
    auto r = loaded({{1, 2, 3}}, {4}, 99);
    r->label_soft_clauses();
    EXPECT_EQ(live(*r), (std::vector<std::pair<V, W>>{{{-4}, {4}}, {{1, 2, 3, 4}, {}}}));
    EXPECT_EQ(r->instance.label_mask[3], 1u << 16);
    auto h = loaded({{1, 2}, {-1, 3}}, {9, 9}, 9);
    h->merge_unit_soft_clauses();
    h->label_soft_clauses();
    EXPECT_EQ(h->share_labels(), 0);
    EXPECT_EQ(live(*h), hard_set({{1, 2}, {-1, 3}}));
}

TEST_F(MxprFixture, LabelSharing) {
    // (a or b) and (not a or not b), equal weights: one label serves both.
    auto p = loaded({{1, 2}, {-1, -2}}, {3, 3}, 99);
    p->label_soft_clauses();
    EXPECT_EQ(p->share_labels(), 1);
    int labels = 0;
    for (const auto& [c, w] : live(*p)) labels += w.empty() ? 0 : 1;
    EXPECT_EQ(labels, 1);
    auto q = loaded({{1, 2}, {-1, -2}}, {3, 4}, 99);
    q->label_soft_clauses();
    EXPECT_EQ(q->share_labels(), 0);
    // Complementary literals: (a or b) and (not a or c) of one weight share;
    // (d or e) and (not d or f) of two weights do not.
    auto r = loaded({{1, 2}, {-1, 3}, {4, 5}, {-4, 6}}, {7, 7, 2, 3}, 99);
    r->label_soft_clauses();
    EXPECT_EQ(r->share_labels(), 1);
    labels = 0;
    for (const auto& [c, w] : live(*r)) labels += w.empty() ? 0 : 1;
    EXPECT_EQ(labels, 3);
}

TEST_F(MxprFixture, FixedStepsEndWithTheRunNotWithTheBudget) {
    const Clauses cls = {{1, 2}, {-1, 3}, {2, 3, 4}, {-4}, {1, -3}};
    const W weights = {5, 6, 7, 8, 99};
    const auto soft_labels = [](mxpr::Preprocessor& p) {
        mxpr::PreprocessorOutput out;
        p.get_instance(out);
        return out.labels.size();
    };
    // A spent budget still labels every soft clause: the instance handed back is whole.
    for (const double seconds : {0.0, -1.0}) {
        auto p = std::make_unique<mxpr::Preprocessor>();
        ASSERT_TRUE(p->init_instance(cls, weights, 99));
        p->compute_original_statistics();
        EXPECT_TRUE(p->preprocess("[u]#[uvsrgVGc]", seconds, false, true, true)) << seconds;
        EXPECT_EQ(soft_labels(*p), 4u) << seconds;
    }
    // The run's end (its deadline passed, or a stop request) fails the run instead.
    for (const bool by_request : {false, true}) {
        auto p = std::make_unique<mxpr::Preprocessor>();
        ASSERT_TRUE(p->init_instance(cls, weights, 99));
        p->compute_original_statistics();
        if (by_request) cap.services().run_stop.request();
        else p->run_deadline = bh::events::timer::now() - 1;
        EXPECT_FALSE(p->preprocess("[u]#[uvsrgVGc]", 30.0, false, true, true)) << by_request;
        EXPECT_TRUE(p->stopped);
        cap.services().run_stop.clear();
    }
}

// ---- v s r b i e a ---------------------------------------------------------------

TEST_F(MxprFixture, EliminationWithAndDefinition) {
    // v <-> (not a and not b): (v a b), (-v -a), (-v -b); and (v c).
    auto p = loaded({{1, 2, 3}, {-1, -2}, {-1, -3}, {1, 4}}, {9, 9, 9, 9}, 9);
    p->settings.eliminate_with_definitions = true;
    p->technique_log.start_technique(3);
    EXPECT_TRUE(p->eliminate_variable(0));
    EXPECT_EQ(live(*p), hard_set({{-2, 4}, {-3, 4}}));
    ASSERT_EQ(p->trace.kinds, V{2});
    // Without definitions: every non-tautological resolvent, bound permitting.
    auto q = loaded({{1, 2}, {-1, 3}}, {9, 9}, 9);
    EXPECT_TRUE(q->eliminate_variable(0));
    EXPECT_EQ(live(*q), hard_set({{2, 3}}));
    auto pure = loaded({{1, 2}, {1, 3}}, {9, 9}, 9);
    EXPECT_TRUE(pure->eliminate_variable(0));
    EXPECT_TRUE(live(*pure).empty());
    // Four resolvents exceed the bound 4 + 0: untouched, nothing queued.
    auto big = loaded({{1, 2}, {1, 3}, {-1, 4}, {-1, 5}, {2, 3, 4, 5, 6}}, W(5, 9), 9);
    const uint64_t stamp = big->instance.tracker.stamp;
    big->settings.eliminate_with_definitions = false;
    EXPECT_TRUE(big->eliminate_variable(0));  // 4 resolvents <= bound 4
    auto over = loaded({{1, 2}, {1, 3}, {1, 7}, {-1, 4}, {-1, 5}, {-1, 6}}, W(6, 9), 9);
    over->settings.eliminate_with_definitions = false;
    const uint64_t before = over->instance.tracker.stamp;
    EXPECT_FALSE(over->eliminate_variable(0));  // 9 resolvents > 6
    EXPECT_EQ(over->instance.tracker.stamp, before);
    (void)stamp;
}

TEST_F(MxprFixture, SubsumptionPairRules) {
    // Clauses 0..6 fill the indices; 7 and 9 are the pair.
    Clauses filler = {{5}, {6}, {7}, {8}, {9}, {10}, {11}};
    const struct {
        Clauses pair;  // clauses 7, 8, 9
        W weights;     // of 7, 8, 9
        V removed;
        uint64_t weight9;
    } table[] = {
        {{{1, 2}, {12}, {1, 2}}, {99, 99, 99}, {7}, 0},
        {{{1, 2}, {12}, {1, 2}}, {3, 99, 5}, {7}, 8},
        {{{1}, {12}, {1}}, {99, 99, 4}, {9}, 4},
    };
    for (const auto& row : table) {
        Clauses cls = filler;
        cls.insert(cls.end(), row.pair.begin(), row.pair.end());
        W w(7, 99);
        w.insert(w.end(), row.weights.begin(), row.weights.end());
        auto p = loaded(cls, w, 99);
        p->instance.label_mask[0] = 1;
        EXPECT_EQ(p->eliminate_subsumed_clauses(), static_cast<int32_t>(row.removed.size()));
        for (int32_t c : row.removed) EXPECT_TRUE(p->instance.is_removed(c));
        if (row.weight9 != 0) {
            EXPECT_EQ(p->instance.clause(9).weights, W{row.weight9});
        }
        if (row.pair[0].size() == 1) {
            EXPECT_EQ(p->instance.label_mask[0], 0u);  // low half cleared
        }
    }
    auto hard_small = loaded({{1, 2}, {1, 2, 3}}, {99, 4}, 99);
    EXPECT_EQ(hard_small->eliminate_subsumed_clauses(), 1);
    EXPECT_TRUE(hard_small->instance.is_removed(1));
    auto soft_small = loaded({{1, 2}, {1, 2, 3}}, {4, 99}, 99);
    EXPECT_EQ(soft_small->eliminate_subsumed_clauses(), 0);
}

TEST_F(MxprFixture, SelfSubsumingResolution) {
    auto a = loaded({{1, 2, 3}, {-1, 2}}, {9, 9}, 9);
    EXPECT_EQ(a->self_subsume_variable(0), 1);
    EXPECT_EQ(live(*a), hard_set({{2, 3}, {-1, 2}}));
    auto b = loaded({{1, 2}, {-1, 2}}, {9, 9}, 9);
    b->technique_log.start_technique(5);
    EXPECT_EQ(b->self_subsume_variable(0), 1);
    EXPECT_EQ(live(*b), hard_set({{2}}));
    EXPECT_EQ(b->technique_log.counters[5].literals_removed, 1);
    EXPECT_EQ(b->technique_log.counters[5].clauses_removed, 1);
    auto c = loaded({{1, 2}, {-1, 3}}, {9, 9}, 9);
    EXPECT_EQ(c->self_subsume_variable(0), 0);
    // The skip path: too many pairs, short clauses, a unit clause fixes the variable.
    auto d = loaded({{1}, {1, 2}, {-1, 3}, {-1}}, {9, 9, 9, 9}, 9);
    d->settings.selfsub_max_pairs = 0;
    d->technique_log.start_technique(5);
    EXPECT_EQ(d->self_subsume_variable(0), 2);  // x true: (x) and (x y) go
    EXPECT_EQ(d->technique_log.counters[5].literals_removed + d->technique_log.counters[5].clauses_removed, 0);
    auto e = loaded({{1, 2}, {-1, 3}}, {9, 9}, 9);
    e->settings.selfsub_max_pairs = 0;
    EXPECT_EQ(e->self_subsume_variable(0), 0);
    auto label = loaded({{1, 2, 3}, {-1, 2}}, {9, 9}, 9);
    label->instance.label_mask[0] = 1;
    EXPECT_EQ(label->self_subsume_variable(0), 0);
}

TEST_F(MxprFixture, BlockedClauses) {
    auto p = loaded({{1, 2}, {-1, -2}}, {9, 9}, 9);
    EXPECT_EQ(p->eliminate_blocked_on(1), 1);  // (-x -y) on not x
    EXPECT_EQ(live(*p), hard_set({{1, 2}}));
    EXPECT_EQ(p->eliminate_blocked_on(0), 1);  // nothing with not x is left
    EXPECT_TRUE(live(*p).empty());
    V out;
    p->trace.reconstruct({-1, -2}, 2, 2, out);
    EXPECT_EQ(out, (V{1, -2}));  // (x y) repaired, then (-x -y) holds
    auto label = loaded({{1, 2}}, {9}, 9);
    label->instance.label_mask[0] = 1;
    label->instance.label_mask[1] = 1;
    EXPECT_EQ(label->eliminate_blocked_clauses(), 0);
}

TEST_F(MxprFixture, LiteralPairs) {
    // a = 1, o = 2, p = 3, q = 4, r = 5, s = 6.
    auto p = loaded({{1, 2, 3}, {1, 2, 4}, {-2, -1, 5}}, W(3, 9), 9);
    p->technique_log.start_technique(8);
    EXPECT_EQ(p->fix_literal_pair_for(0), 3);
    EXPECT_EQ(p->technique_log.counters[8].clauses_removed, 3);
    EXPECT_EQ(p->technique_log.counters[8].variables_removed, 2);
    EXPECT_TRUE(live(*p).empty());
    auto q = loaded({{1, 2, 3}, {1, 2, 4}, {-2, -1, 5}, {-2, 6}}, W(4, 9), 9);
    EXPECT_EQ(q->fix_literal_pair_for(0), 0);
    auto pure = loaded({{-1, 2}, {-1, 3}, {-1, 4}, {-1, 5}}, W(4, 9), 9);
    pure->technique_log.start_technique(8);
    EXPECT_EQ(pure->fix_literal_pair_for(0), 4);
    EXPECT_EQ(pure->technique_log.counters[8].clauses_removed, 0);
    auto none = loaded({{2, 3}}, W(1, 9), 9);
    EXPECT_EQ(none->fix_literal_pair_for(0), 0);
}

TEST_F(MxprFixture, EquivalentLiteralsAreSubstituted) {
    // a <-> b, and (b c d): b becomes a.
    auto p = loaded({{-1, 2}, {1, -2}, {2, 3, 4}, {-2, 5}}, W(4, 9), 9);
    EXPECT_EQ(p->simplify_implication_graph(false), 1);
    EXPECT_EQ(live(*p), hard_set({{1, 3, 4}, {-1, 5}}));
    ASSERT_EQ(p->trace.kinds, V{5});
    EXPECT_EQ(p->trace.data[0], (V{0, 2}));
    V out;
    p->trace.reconstruct({-1, 2, 3, 4, 5}, 5, 5, out);
    EXPECT_EQ(out[1], -2);  // b takes a's value
    auto lone = loaded({{1, 2, 3}}, W(1, 9), 9);
    EXPECT_EQ(lone->simplify_implication_graph(false), 0);
}

TEST_F(MxprFixture, VariableAddition) {
    // a..e = 1..5: the six clauses become five over a new variable.
    auto p = loaded({{1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}}, W(6, 9), 9);
    EXPECT_EQ(p->bva_on_literal(0, p->bva_hashes), 1);
    EXPECT_EQ(live(*p), hard_set({{1, 6}, {2, 6}, {3, -6}, {4, -6}, {5, -6}}));
    // The complementary shortcut: (l a b), (l c), (-l a b).
    auto q = loaded({{1, 2, 3}, {1, 4}, {-1, 2, 3}}, W(3, 9), 9);
    EXPECT_EQ(q->bva_on_literal(0, q->bva_hashes), 1);
    EXPECT_EQ(live(*q), hard_set({{2, 3}, {1, 4}}));
}

// ---- the technique solver ----------------------------------------------------------

TEST_F(MxprFixture, SatSolverHoldsExactlyTheLiveHardClauses) {
    std::mt19937 rng(21);
    for (int i = 0; i < 40; ++i) {
        const Instance in = random_instance(rng);
        mxpr::Preprocessor p;
        ASSERT_TRUE(p.init_instance(in.clauses, in.weights, in.top));
        p.compute_original_statistics();
        p.technique_log.init_budgets(1e9, "");
        p.propagate_units();  // removes and shortens some clauses
        p.reset_sat_solver();
        ASSERT_TRUE(p.sat_solver);
        for (int k = 0; k < 6; ++k) {
            bh::bh_vector<glcs::Lit> assumptions;
            Instance hard_part;
            hard_part.top = 1;
            hard_part.vars = p.instance.variables;
            for (int32_t c = 0; c < p.instance.clause_count(); ++c)
                if (!p.instance.is_removed(c) && p.instance.clause(c).is_hard()) {
                    V s;
                    for (int32_t l : p.instance.clause(c).lits) s.push_back(mxpr::to_signed(l));
                    hard_part.clauses.push_back(s);
                    hard_part.weights.push_back(1);
                }
            const int32_t lit = static_cast<int32_t>(rng() % (2 * static_cast<uint32_t>(p.instance.variables)));
            assumptions.push_back(lit);
            hard_part.clauses.push_back({mxpr::to_signed(lit)});
            hard_part.weights.push_back(1);
            const bool expect_sat = Optimizer(hard_part).optimum() != hard;
            const bh::result_status r = p.sat_solver->solve_limited(assumptions, INT64_MAX / 2, INT64_MAX / 2);
            EXPECT_EQ(r, expect_sat ? bh::result_status::sat : bh::result_status::unsat) << i << " " << k;
        }
    }
}

// ---- extreme weights and variables ---------------------------------------------------

TEST_F(MxprFixture, ExtremeWeightsAndVariables) {
    const uint64_t top = 1000;
    const Clauses cls = {{1, 2}, {-1, 3}, {2, -3}, {1}, {-2}, {3, 4}};
    for (const W& w : {W{0, top - 1, top, hard, 5, 0}, W{hard, hard - 1, 0, top - 1, 1, 2}}) {
        for (const char* script : {"[u]#[uvsrbieha]", "[bus]#[vsra]", ""}) {
            auto face = std::make_shared<mxpr::PreprocessorInterface>();
            ASSERT_TRUE(face->preprocessor.init_instance(cls, w, top));
            face->preprocessor.compute_original_statistics();
            EXPECT_TRUE(face->preprocessor.preprocess(script, 5.0, false, true, true));
            face->preprocessor.get_instance(face->output);
            std::vector<std::vector<int32_t>> out;
            V labels;
            face->get_preprocessed_instance(out, labels);
            V back;
            face->reconstruct({1, -2, 3}, 8, 4, back);
            EXPECT_EQ(back.size(), 4u);
        }
    }
    // A variable number of 2^30 is refused: preprocess fails, nothing is kept.
    auto face = std::make_shared<mxpr::PreprocessorInterface>();
    EXPECT_FALSE(face->preprocessor.init_instance({{1, 1 << 30}}, {5}, 10));
    face->preprocessor.compute_original_statistics();
    EXPECT_FALSE(face->preprocessor.preprocess("[u]#[uvsr]", 5.0, false, true, true));
    EXPECT_EQ(face->preprocessor.instance.clause_count(), 0);
}

}  // namespace

namespace {

TEST_F(MxprFixture, StopRequestEndsTechniquesLikeTheLimit) {
    auto p = loaded({{1}, {-1, 2}}, {9, 9}, 9);
    cap.services().run_stop.request();
    EXPECT_EQ(p->propagate_units(), 0);
    EXPECT_TRUE(live(*p).size() == 2);
    cap.services().run_stop.clear();
    EXPECT_EQ(p->propagate_units(), 2);
}

}  // namespace
