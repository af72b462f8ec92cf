/*
 * Checks the solver engine against answers found by other means: exhaustive search for small
 * formulas, known unsatisfiable pigeonhole formulas, and a simple unit propagation for the probes.
 * Most random tests follow one path: generate integer clauses, load them, solve, then compare the
 * verdict and verify the model or the conflict. The incremental test repeats that on one solver
 * while clauses accumulate, in part through solver_wrapper. Verdicts appear as numbers: 10
 * satisfiable, 20 unsatisfiable, 0 undecided within the budget, 101 refused. Random generators
 * have fixed seeds, so a reported round can be replayed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "glcs_test_support.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace {

using namespace glcs_test;
using glcs::Lit;

class GlcsSolver : public GlcsFixture {};

TEST_F(GlcsSolver, RandomThreeSatAgreesWithBruteForce) {
    std::mt19937 rng(12345);
    int sat = 0, unsat = 0;
    for (int round = 0; round < 500; ++round) {
        const int n = 12 + round % 9;
        // The ratio of clauses to variables runs from 3.6 to 4.8, around the point near 4.26 where
        // random 3-SAT turns from mostly satisfiable to mostly unsatisfiable. Round 0 has 12
        // variables and 43 clauses, round 6 has 18 and 86.
        const int m = static_cast<int>(n * (3.6 + (round % 7) * 0.2));
        const Clauses cls = random_ksat(rng, n, m, 3);
        auto s = make_solver(n, cls);
        const auto r = s->solve(bh::bh_vector<Lit>(), false, false);
        const bool expected = brute_sat(cls, n);
        ASSERT_EQ(static_cast<int>(r), expected ? 10 : 20) << "round " << round;
        if (expected) {
            ++sat;
            ASSERT_TRUE(model_satisfies(*s, cls)) << "round " << round;
            ASSERT_EQ(s->get_model().size(), static_cast<size_t>(n));
        } else {
            ++unsat;
            // Without assumptions there is nothing to blame, so the conflict is empty, and the
            // solver stays unsatisfiable from then on.
            EXPECT_TRUE(s->get_conflict().empty());
            EXPECT_FALSE(s->is_okay());
        }
    }
    // Guards the test itself: if the generator drifted to one verdict, the comparison above would
    // prove little.
    EXPECT_GT(sat, 50);
    EXPECT_GT(unsat, 50);
}

TEST_F(GlcsSolver, PigeonholeEightIntoSevenIsUnsatisfiable) {
    const Clauses cls = pigeonhole(8);
    // One variable for each pair of pigeon and hole: 8 * 7 = 56.
    auto s = make_solver(8 * 7, cls);
    EXPECT_EQ(static_cast<int>(s->solve(bh::bh_vector<Lit>(), false, false)), 20);
    EXPECT_FALSE(s->is_okay());
    EXPECT_FALSE(s->get_timeout_flag());
    EXPECT_GT(s->conflicts, 0u);
}

TEST_F(GlcsSolver, LargerRandomFormulasGiveVerifiedModels) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const int n = 150;
        // 150 variables are beyond brute force, so a model is verified clause by clause, while an
        // unsatisfiable verdict is accepted unchecked.
        const Clauses cls = random_ksat(rng, n, 600, 3);
        auto s = make_solver(n, cls);
        const auto r = s->solve(bh::bh_vector<Lit>(), false, false);
        ASSERT_TRUE(r == bh::result_status::sat || r == bh::result_status::unsat);
        if (r == bh::result_status::sat) {
            ASSERT_TRUE(model_satisfies(*s, cls));
        }
    }
}

// Clauses of 0-5 literals over n variables with units, repeats and tautologies.
std::vector<int> random_clause(std::mt19937& rng, int n) {
    const int len = static_cast<int>(rng() % 6);
    std::vector<int> c;
    for (int i = 0; i < len; ++i) {
        const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
        c.push_back(rng() & 1 ? v : -v);
    }
    // Variables are drawn with replacement, so repeats and tautologies also occur by chance; these
    // two lines make them frequent. A drawn length of 5 can end as 7 literals.
    if (len >= 2 && rng() % 5 == 0) c.push_back(c[0]);
    if (len >= 2 && rng() % 7 == 0) c.push_back(-c[1]);
    return c;
}

TEST_F(GlcsSolver, IncrementalContractAgainstBruteForce) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 2000; ++round) {
        const int n = 3 + static_cast<int>(rng() % 8);
        // In every third round the wrapper gets a bare solver: no parameters are loaded and no
        // variables are made here, so they have to come from the wrapper's own calls.
        const bool through_wrapper = round % 3 == 0;
        auto s = std::make_shared<glcs::gs_solver>("inc");
        if (!through_wrapper) s->init_parameters();
        glcs::solver_wrapper w(s);
        if (!through_wrapper)
            for (int i = 0; i < n; ++i) s->new_var(true, true);
        Clauses cls;
        const int batches = 1 + static_cast<int>(rng() % 4);
        for (int b = 0; b < batches; ++b) {
            const int add = static_cast<int>(rng() % 6);
            for (int k = 0; k < add; ++k) {
                std::vector<int> c = random_clause(rng, n);
                // A kept empty clause makes the remaining batches of the round unsatisfiable,
                // because cls only grows.
                if (c.empty() && rng() % 4 != 0) continue;  // the empty clause now and then
                cls.push_back(c);
                if (through_wrapper) w.add_clause(lits_of(c));
                else s->add_clause(lits_of(c));
            }
            // Judged over the clauses of this and the earlier batches, without assumptions.
            const bool formula_sat = brute_sat(cls, n);
            // The adders know an unsatisfiable set only when it is obvious.
            if (!s->is_okay()) { ASSERT_FALSE(formula_sat) << "round " << round; }

            std::vector<int> assumed;
            const int k = static_cast<int>(rng() % 4);
            // Up to three assumptions, which may repeat or contradict each other. With v and -v
            // both drawn, brute_sat finds no assignment and 20 is expected.
            for (int i = 0; i < k; ++i) {
                const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
                assumed.push_back(rng() & 1 ? v : -v);
            }
            // A spent budget first: one episode, then 0 (or a verdict).
            const bool budget_first = rng() % 4 == 0;
            if (budget_first && !through_wrapper) {
                // The budget is compared with the solver's running total, not with the work of one
                // call; setting it to the present total means that it is already spent.
                s->conflict_budget = static_cast<int64_t>(s->conflicts);
                const auto r0 = s->solve(lits_of(assumed), false, false);
                ASSERT_TRUE(r0 == bh::result_status::unknown || r0 == bh::result_status::sat ||
                            r0 == bh::result_status::unsat);
                // Without this the old budget would still bind the solve below, which must reach a
                // verdict.
                s->clear_budgets();
            }
            bh::result_status r;
            if (through_wrapper) {
                // The limits are far above what formulas of at most ten variables need. Should the
                // answer still be 0, the plain solve supplies the verdict to compare.
                r = w.solve_limited(lits_of(assumed), INT64_MAX / 4, INT64_MAX / 4);
                if (static_cast<int>(r) == 0) r = s->solve(lits_of(assumed), false, false);
            } else {
                r = s->solve(lits_of(assumed), false, false);
            }
            const bool expected = brute_sat(cls, n, assumed);
            ASSERT_EQ(static_cast<int>(r), expected ? 10 : 20) << "round " << round;
            if (expected) {
                ASSERT_TRUE(model_satisfies(*s, cls)) << "round " << round;
                // Model value 0 means true, so a positive assumption must read 0 and a negative
                // one must not.
                for (int a : assumed) ASSERT_EQ(s->get_model_item(static_cast<uint64_t>(std::abs(a) - 1)) == 0, a > 0);
            } else {
                // The conflict holds negated assumptions. With 1 and -2 assumed, a conflict of
                // (-1) claims that assuming 1 alone already fails. Each literal must therefore
                // negate an assumption, and the assumptions named must be unsatisfiable together
                // with the clauses.
                const auto& confl = s->get_conflict();
                std::vector<int> negated;
                for (Lit p : confl) {
                    const int x = to_dimacs(p);
                    ASSERT_NE(std::find(assumed.begin(), assumed.end(), -x), assumed.end()) << "round " << round;
                    negated.push_back(-x);
                }
                ASSERT_FALSE(brute_sat(cls, n, negated)) << "round " << round;
                // An empty conflict blames no assumption: the clauses alone are unsatisfiable, and
                // the solver has to know it.
                if (confl.empty()) { ASSERT_FALSE(s->is_okay()); }
            }
            // With no assumptions the solve decided the formula itself, so is_okay() must now be
            // exact, not merely a hint as it is after adding.
            if (assumed.empty()) { ASSERT_EQ(s->is_okay(), formula_sat) << "round " << round; }
            // A clone answers like its source.
            if (rng() % 5 == 0) {
                // Cloned after the solve, so the copy starts from a solver with search history and
                // must still give the same verdict.
                auto c = s->clone();
                ASSERT_TRUE(c);
                EXPECT_EQ(c->solve(lits_of(assumed), false, false), r) << "round " << round;
            }
        }
    }
}

TEST_F(GlcsSolver, AddingClausesTable) {
    auto s = make_solver(3, {});
    // (x1, -x1, x2): satisfied, nothing stored.
    EXPECT_TRUE(s->add_clause(lits_of({1, -1, 2})));
    EXPECT_EQ(s->get_satisfied_clause_count(), 1u);
    EXPECT_TRUE(s->clauses.empty());
    // (x1, x1): the unit x1.
    EXPECT_TRUE(s->add_clause(lits_of({1, 1})));
    EXPECT_EQ(s->get_unit_clause_count(), 1u);
    EXPECT_EQ(s->get_lit_value(to_lit(1)), glcs::l_true);
    EXPECT_EQ(s->get_lit_value(to_lit(-1)), glcs::l_false);
    EXPECT_EQ(s->get_lit_value(to_lit(-3)), 3);  // undefined negative literal
    EXPECT_TRUE(glcs::is_undef(s->get_lit_value(to_lit(3))));
    // Clauses are counted as they are handed in: the tautology counts although it was not stored.
    EXPECT_EQ(s->get_input_clause_count(), 2u);
    // All literals false: unsatisfiable.
    EXPECT_FALSE(s->add_clause(lits_of({-1})));
    EXPECT_FALSE(s->is_okay());
    // Once the set is unsatisfiable, even a harmless clause is answered with false.
    EXPECT_FALSE(s->add_clause(lits_of({2, 3})));
    EXPECT_EQ(static_cast<int>(s->solve(bh::bh_vector<Lit>(), false, false)), 20);
    EXPECT_TRUE(s->get_conflict().empty());

    auto e = make_solver(0, {});
    EXPECT_FALSE(e->add_empty_clause());
    EXPECT_FALSE(e->is_okay());
    EXPECT_EQ(static_cast<int>(e->solve(bh::bh_vector<Lit>(), false, false)), 20);

    auto z = make_solver(0, {});
    // No variables and no clauses: trivially satisfiable, with an empty model.
    EXPECT_EQ(static_cast<int>(z->solve(bh::bh_vector<Lit>(), false, false)), 10);
    EXPECT_TRUE(z->get_model().empty());
}

TEST_F(GlcsSolver, AssumptionEdgeCases) {
    auto s = make_solver(3, {{1, 2}});
    const Lit a = to_lit(3);
    // (a, -a): the complement of the failed one, then that of the decision.
    EXPECT_EQ(static_cast<int>(s->solve({a, glcs::neg(a)}, false, false)), 20);
    EXPECT_EQ(s->get_conflict(), (bh::bh_vector<Lit>{a, glcs::neg(a)}));
    // The 20 above holds under the assumptions only, so the solver remains usable.
    EXPECT_TRUE(s->is_okay());
    // An assumption false at level 0: the conflict is its negation only.
    s->add_unit_clause(to_lit(-1));
    EXPECT_EQ(static_cast<int>(s->solve({to_lit(1)}, false, false)), 20);
    EXPECT_EQ(s->get_conflict(), (bh::bh_vector<Lit>{to_lit(-1)}));
    EXPECT_TRUE(s->is_okay());
    // True at level 0 already: one empty level, then the answer.
    EXPECT_EQ(static_cast<int>(s->solve({to_lit(2)}, false, false)), 10);
    EXPECT_EQ(s->get_model_item(1), glcs::l_true);
    // Past the model: logged, undefined.
    EXPECT_EQ(s->get_model_item(static_cast<uint64_t>(s->get_var_count())), glcs::l_undef);
    EXPECT_TRUE(logged("Invalid solver model index (3).", bh::logs::error));
    // A literal past the variables is refused, not read.
    EXPECT_EQ(static_cast<int>(s->solve({to_lit(9)}, false, false)), 101);
    EXPECT_FALSE(s->add_clause(lits_of({9})));
    // False from add_clause has two meanings: here the literal was refused, and the formula is not
    // unsatisfiable.
    EXPECT_TRUE(s->is_okay());
    // Probes on an okay solver only read values.
    EXPECT_EQ(s->count_open_literals(lits_of({-2, 3})), 1u);
    EXPECT_EQ(s->count_open_literals(lits_of({1, 3})), 1u);
    EXPECT_EQ(s->count_open_literals(lits_of({-1, 3})), 0u);
    EXPECT_TRUE(s->is_clause_falsified(lits_of({1})));
    EXPECT_TRUE(s->is_clause_falsified(bh::bh_vector<Lit>()));
    EXPECT_FALSE(s->is_clause_falsified(lits_of({1, 3})));
}

TEST_F(GlcsSolver, BudgetsRunOneEpisodeThenGiveUnknown) {
    const Clauses cls = pigeonhole(9);
    auto s = make_solver(9 * 8, cls);
    // A budget equal to the present total is spent from the start, yet the search runs one episode
    // before it looks, which is why `starts` is 1 below.
    s->conflict_budget = static_cast<int64_t>(s->conflicts);
    EXPECT_EQ(static_cast<int>(s->solve_(false, false)), 0);
    EXPECT_EQ(s->starts, 1u);
    EXPECT_TRUE(s->is_okay());
    EXPECT_FALSE(s->get_timeout_flag());
    s->clear_budgets();
    // Again a running total: ten propagations more than were done so far, too few to refute nine
    // pigeons in eight holes.
    s->propagation_budget = static_cast<int64_t>(s->propagations) + 10;
    EXPECT_EQ(static_cast<int>(s->solve_(false, false)), 0);
    s->clear_budgets();
    EXPECT_EQ(s->conflict_budget, -1);
    EXPECT_EQ(s->time_budget, -1);
}

TEST_F(GlcsSolver, ClonesCopyCountsAndAnswerAlike) {
    auto s = make_solver(4, {{1, 2}, {-1, 2}, {3}, {3, 4}, {1, -1}, {2, 2, -2}, {4}, {4, -3, 3}, {-3, -4, 1}});
    // The units 3 and 4 force 1 through the last clause, and 1 forces 2, so -2 contradicts the set
    // without any search.
    s->add_unit_clause(to_lit(-2));  // makes the set unsatisfiable
    EXPECT_FALSE(s->is_okay());
    auto t = make_solver(5, {{1, -1}, {2, -2}, {3, -3}, {4, -4}, {1}, {2}, {3}, {4}, {5}});
    // The clauses hold five units. A clone that recounted them would report 5; 7 shows that the
    // counter itself is copied.
    t->unit_clause_count = 7;
    auto c = t->clone();
    EXPECT_EQ(c->get_satisfied_clause_count(), 4u);
    EXPECT_EQ(c->get_unit_clause_count(), 7u);
    EXPECT_EQ(c->get_name(), "test");
    EXPECT_TRUE(c->is_okay());
    // Room on the trail for every variable, as new_var leaves it.
    auto open = make_solver(6, {{1, 2}});
    EXPECT_GE(std::static_pointer_cast<glcs::gs_solver>(open->clone())->trail.capacity(), 6u);
    EXPECT_EQ(c->solve(bh::bh_vector<Lit>(), false, false), t->solve(bh::bh_vector<Lit>(), false, false));
}

TEST_F(GlcsSolver, PolaritiesAndPhaseHintsSteerDecisions) {
    auto s = make_solver(6, {{1, 2, 3, 4, 5, 6}});
    // A polarity of true makes the solver try the variable as false first. The single clause
    // leaves the choices free, so the model shows the polarities unchanged: 0 (true) for even v
    // and 1 (false) for odd v.
    for (int v = 0; v < 6; ++v) s->set_polarity(v, v % 2 == 1);
    EXPECT_EQ(static_cast<int>(s->solve(bh::bh_vector<Lit>(), false, false)), 10);
    for (int v = 0; v < 6; ++v) EXPECT_EQ(s->get_model_item(static_cast<uint64_t>(v)), v % 2 == 1 ? 1 : 0);
    s->set_use_phase_hints(true);
    auto& hints = s->get_phase_hints();
    // Written through the reference into the solver's own hints. Variables 0 and 1 get the
    // opposite of their polarity, so the values 1 and 0 below show that a hint wins over it. The
    // variables with hint 2 are not checked.
    hints.assign({1, 0, 2, 1, 0, 2});
    EXPECT_EQ(static_cast<int>(s->solve(bh::bh_vector<Lit>(), false, false)), 10);
    EXPECT_EQ(s->get_model_item(0), 1);
    EXPECT_EQ(s->get_model_item(1), 0);
    EXPECT_EQ(s->get_model_item(3), 1);
    EXPECT_EQ(s->get_model_item(4), 0);
    s->clear_phase_hints();
    EXPECT_TRUE(s->get_phase_hints().empty());
    s->clear_user_polarities();
    EXPECT_EQ(std::count(s->user_polarity.begin(), s->user_polarity.end(), 1), 0);
}

// Unit propagation by hand: the literals implied by the assumed ones, or a
// conflict.
bool brute_propagate(const Clauses& cls, int n, const std::vector<int>& assumed, std::vector<int>& values) {
    // One entry for each variable, indexed from 1: 0 open, 1 true, -1 false. On a conflict the
    // entries are left half filled and must not be used.
    values.assign(static_cast<size_t>(n) + 1, 0);
    for (int a : assumed) {
        if (values[static_cast<size_t>(std::abs(a))] == (a > 0 ? -1 : 1)) return false;
        values[static_cast<size_t>(std::abs(a))] = a > 0 ? 1 : -1;
        // Sweeps the clauses until nothing changes, after each assumption. With no assumptions the
        // loop is never entered, so unit clauses alone would not propagate.
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& c : cls) {
                // Counts open literals, not variables: a clause that repeats a variable would look
                // as if it had two. random_ksat draws distinct variables, so its clauses fit.
                int open = 0, last = 0;
                bool sat = false;
                for (int x : c) {
                    const int v = values[static_cast<size_t>(std::abs(x))];
                    if (v == 0) {
                        ++open;
                        last = x;
                    } else if ((v > 0) == (x > 0)) {
                        sat = true;
                    }
                }
                if (sat) continue;
                // Every literal is false: a conflict.
                if (open == 0) return false;
                if (open == 1) {
                    values[static_cast<size_t>(std::abs(last))] = last > 0 ? 1 : -1;
                    changed = true;
                }
            }
        }
    }
    return true;
}

TEST_F(GlcsSolver, PropagationProbesAgreeWithBruteForce) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const int n = 8 + static_cast<int>(rng() % 8);
        const Clauses cls = random_ksat(rng, n, n, 2 + static_cast<int>(rng() % 2));
        auto s = make_solver(n, cls);
        // The probes start from level 0 of a consistent solver, so other rounds are skipped.
        if (!s->is_okay() || s->decision_level() != 0) continue;
        glcs::solver_wrapper w(s);
        // The wrapper is put over a solver that already has its variables, so the highest one,
        // counted from 0, is set by hand.
        w.top_var = n - 1;
        std::vector<int> assumed;
        for (int i = 0; i < 3; ++i) {
            const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
            assumed.push_back(rng() & 1 ? v : -v);
        }
        std::vector<int> level0(static_cast<size_t>(n) + 1, 0);
        // Read before the probe, because literals fixed at level 0 are not expected in its output.
        for (Lit p : s->trail) level0[static_cast<size_t>(glcs::var(p) + 1)] = glcs::sign(p) ? -1 : 1;
        std::vector<int> values;
        // Level-0 facts first, then the assumptions.
        std::vector<int> facts;
        for (int v = 1; v <= n; ++v)
            if (level0[static_cast<size_t>(v)]) facts.push_back(level0[static_cast<size_t>(v)] * v);
        std::vector<int> all = facts;
        all.insert(all.end(), assumed.begin(), assumed.end());
        const bool expected = brute_propagate(cls, n, all, values);
        // Copies taken beforehand: the probe must leave the saved phases and the trail as it found
        // them.
        const auto phases = s->polarity;
        const auto trail_before = s->trail.size();
        bh::bh_vector<Lit> out;
        const bool got = w.propagate_collect(lits_of(assumed), out, 0);
        EXPECT_EQ(got, expected) << "round " << round;
        EXPECT_EQ(s->decision_level(), 0);
        EXPECT_EQ(s->trail.size(), trail_before);
        // The mode 0 passed above holds for that call only; the solver's own setting is back
        // afterwards.
        EXPECT_EQ(s->phase_saving, 2);
        EXPECT_EQ(s->polarity, phases);  // phase mode 0 saves nothing
        EXPECT_EQ(w.check_propagation(lits_of(assumed), 2), expected);
        if (expected) {
            // Output in trail order: every implied literal once, assumed first.
            std::vector<int> implied;
            // Expected output: what brute_propagate assigned, assumptions included, less what
            // level 0 had already fixed.
            for (int v = 1; v <= n; ++v)
                if (values[static_cast<size_t>(v)] && !level0[static_cast<size_t>(v)])
                    implied.push_back(values[static_cast<size_t>(v)] * v);
            std::vector<int> got_lits;
            for (Lit p : out) got_lits.push_back(to_dimacs(p));
            std::vector<int> sorted = got_lits;
            std::sort(sorted.begin(), sorted.end());
            std::sort(implied.begin(), implied.end());
            // Compared as sorted lists, since the two methods may find the implied literals in a
            // different order.
            EXPECT_EQ(sorted, implied) << "round " << round;
            if (!got_lits.empty()) {
                // Assumptions already fixed at level 0 add nothing to the output, so the first one
                // still open has to lead it.
                const auto first_open = std::find_if(assumed.begin(), assumed.end(), [&](int a) {
                    return level0[static_cast<size_t>(std::abs(a))] == 0;
                });
                if (first_open != assumed.end()) { EXPECT_EQ(got_lits[0], *first_open); }
            }
        }
    }
}

// The decisions of one solve, as the trail shows them at the end.
std::vector<Lit> decision_trace(int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const Clauses cls = random_ksat(rng, 60, 255, 3);
    auto s = std::make_shared<glcs::gs_solver>("thread");
    // Some decisions are random, so the trace depends on the random numbers drawn; without them
    // the thread test would say little about generator state.
    s->rand_var_freq = 0.2;
    for (int i = 0; i < 60; ++i) s->new_var(true, true);
    for (const auto& c : cls) s->add_clause(lits_of(c));
    std::vector<Lit> trace;
    // Five solves on the same solver, whose counters run on, so a difference in an early solve
    // also shows in later entries.
    for (int k = 0; k < 5; ++k) {
        s->solve(bh::bh_vector<Lit>{}, false, false);
        // Counters and model values share one vector to allow a single comparison; the cast may
        // shorten a count, but does so alike in both runs.
        trace.push_back(static_cast<Lit>(s->decisions));
        trace.push_back(static_cast<Lit>(s->conflicts));
        for (auto v : s->get_model()) trace.push_back(v);
    }
    return trace;
}

TEST(GlcsThreads, EachThreadReproducesItsSingleThreadTrace) {
    // The reference traces are made one after the other before any thread starts. The same seeds
    // then run side by side, and state shared between the solvers could change a trace.
    const auto a = decision_trace(1), b = decision_trace(2);
    std::vector<Lit> ta, tb;
    std::thread x([&ta] { ta = decision_trace(1); });
    std::thread y([&tb] { tb = decision_trace(2); });
    // Each thread writes its own vector, and these are read only after both joins.
    x.join();
    y.join();
    EXPECT_EQ(ta, a);
    EXPECT_EQ(tb, b);
}

}  // namespace
