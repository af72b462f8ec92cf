// Elimination rounds, dense propagation, resolvents, forward subsumption,
// gates and compaction: answers against brute force with models extended
// through the extension stack, the checker on, and the edge cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "ksat_test_util.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "sat/ksat/proof/checker.h"

namespace {

namespace params = kis::params;
using ksat_test::add_all;
using ksat_test::brute_force;
using ksat_test::clause_list;
using ksat_test::random_3sat;

// Random formulas with binary clauses, equivalences and and gates mixed in,
// so that the gate finders and the subsumption steps have work.
clause_list random_structured(std::mt19937& rng, int vars, int clauses) {
    // The random clauses come first and the structures are appended, so the result holds more
    // clauses than asked for. Everything is drawn from the caller's generator, so the same seed
    // and call order give the same formula.
    clause_list out = random_3sat(rng, vars, clauses);
    std::uniform_int_distribution<int> var(1, vars), sign(0, 1), kind(0, 3);
    for (int i = 0; i < vars / 3; ++i) {
        const int a = var(rng), b = var(rng), c = var(rng);
        // A draw with two equal variables is skipped, so at most vars / 3 structures are added.
        // Without the check a structure could hold a tautology or a repeated literal, for example
        // (-a a).
        if (a == b || b == c || a == c) continue;
        // Each variable gets its own random sign, so a gate's output and inputs also turn up
        // negated.
        const int sa = sign(rng) ? a : -a, sb = sign(rng) ? b : -b, sc = sign(rng) ? c : -c;
        switch (kind(rng)) {
            case 0:  // a = b
                out.push_back({-sa, sb});
                out.push_back({sa, -sb});
                break;
            case 1:  // a = b & c
                out.push_back({-sa, sb});
                out.push_back({-sa, sc});
                out.push_back({sa, -sb, -sc});
                break;
            case 2:  // a = b ? c : d, d taken as -c of another variable
                // With b true the first two clauses give a = c, and with b false the last two give
                // a = -c. Together they say that a holds exactly when b and c are equal.
                out.push_back({-sa, -sb, sc});
                out.push_back({sa, -sb, -sc});
                out.push_back({-sa, sb, -sc});
                out.push_back({sa, sb, sc});
                break;
            default:  // a subsuming binary and a duplicate
                out.push_back({sa, sb});
                out.push_back({sa, sb});
                out.push_back({sa, sb, sc});
                break;
        }
    }
    return out;
}

// Fixture for whole solver runs. A test sets its parameters first, then calls solve, which builds
// a new solver for each formula and leaves it in last_ so that its statistics can be read.
class KsatEliminate : public ksat_test::KsatFixture {
protected:
    void SetUp() override {
        KsatFixture::SetUp();
        // Quiet mode suits most of the tests; the compaction test turns it off again because it
        // looks for a log line. The tests still read the solver's counters with statistics_use
        // off.
        params().set_bool(params::quiet_mode_use, true);
        params().set_bool(params::statistics_use, false);
    }
    // Inprocessing from the first conflicts on.
    void early_inprocessing() {
        // The small intervals let elimination, probing and reduction run on formulas of ten or
        // twenty variables, which would otherwise be solved before a round comes due.
        params().set_int64(params::eliminate_init_interval, 0);
        params().set_int64(params::eliminate_interval, 1);
        params().set_int64(params::probe_init_interval, 0);
        params().set_int64(params::probe_interval, 1);
        params().set_int64(params::reduce_init_interval, 30);
        params().set_int64(params::reduce_interval, 10);
    }
    void checking() {
        // The checker reports a bad proof step in the log and not through the answer, so tests
        // that use this also search the log for its messages.
        params().set_bool(params::debug_mode_use, true);
        params().set_bool(params::proof_use, true);
        params().set_int64(params::check_level, 2);
    }
    std::unique_ptr<kis::ksat_solver> fresh() {
        // The solver has no clauses yet. Parameters are set before this call in the tests, and
        // init_solver comes before the first clause is added.
        auto s = std::make_unique<kis::ksat_solver>();
        s->init_solver();
        return s;
    }
    // Unset variables (free after extension) read as false.
    static bool model_ok(kis::ksat_solver& s, const clause_list& f) { return ksat_test::model_ok(s, f, true); }
    // Returns 10 for satisfiable and 20 for unsatisfiable, -1 when the clauses cannot be added and
    // -2 when a model fails against the original formula. The two negative codes make an equality
    // check on the answer fail as well.
    int solve(const clause_list& f) {
        auto s = fresh();
        if (!add_all(*s, f)) return -1;
        const int r = static_cast<int>(s->ksat_solve());
        if (r == 10 && !model_ok(*s, f)) return -2;
        // Reached only when the clauses were added and a model, if there is one, holds. After -1
        // or -2 last_ still has the solver of an earlier call, or null, so callers check the
        // result before they read it.
        last_ = std::move(s);
        return r;
    }
    std::unique_ptr<kis::ksat_solver> last_;
};

// Compares 150 small formulas with brute force while inprocessing runs early. Odd instances are
// structured, even ones plain 3-SAT, and 10 to 20 variables keep the exhaustive search cheap.
TEST_F(KsatEliminate, RandomFormulasWithEarlyInprocessingAndTheChecker) {
    early_inprocessing();
    checking();
    std::mt19937 rng(2026);
    int answers[2] = {0, 0};
    uint64_t eliminated = 0, subsumed = 0, gates = 0;
    for (int i = 0; i < 150; ++i) {
        const int vars = 10 + i % 11;
        // The structured formulas start from a lower ratio because the gates add clauses on top.
        // Instance 11 has 10 variables, so 36 random clauses and at most 3 structures of 2 to 4
        // clauses each.
        const clause_list f = (i % 2) ? random_structured(rng, vars, static_cast<int>(vars * 3.6))
                                      : random_3sat(rng, vars, static_cast<int>(vars * 4.2));
        const int expected = brute_force(f, vars) ? 10 : 20;
        // This has to be an assertion that ends the test: after a failed solve, last_ could be
        // null or belong to the previous instance.
        ASSERT_EQ(solve(f), expected) << "instance " << i;
        answers[expected == 10 ? 0 : 1]++;
        eliminated += last_->statistics.get(kis::stat_id::eliminated);
        subsumed += last_->statistics.get(kis::stat_id::forward_subsumed) + last_->statistics.get(kis::stat_id::duplicated);
        gates += last_->statistics.get(kis::stat_id::gates_extracted);
    }
    // These floors show that both answers occurred and that elimination, subsumption and gate
    // extraction really ran. Without them the test would pass even if a technique did nothing.
    EXPECT_GT(answers[0], 10);
    EXPECT_GT(answers[1], 10);
    EXPECT_GT(eliminated, 100u);
    EXPECT_GT(subsumed, 0u);
    EXPECT_GT(gates, 0u);
    EXPECT_FALSE(logged("Failed to check"));
    EXPECT_FALSE(logged("non-existing clause"));
}

// Runs the same formulas under each row of the table. The first row changes nothing and is the
// baseline; the last one switches a technique on instead of off.
TEST_F(KsatEliminate, EachTechniqueOffAloneKeepsAnswersModelsAndProofs) {
    early_inprocessing();
    checking();
    params().set_int64(params::compact_lim, 0);
    // A row's name appears in failure messages and is also compared further down to choose an
    // expectation. The lambdas capture nothing, so they convert to plain function pointers.
    struct toggle {
        const char* name;
        void (*apply)(bh::store::param_manager&);
    };
    const toggle toggles[] = {
        {"all on", [](bh::store::param_manager&) {}},
        {"eliminate_use", [](bh::store::param_manager& p) { p.set_bool(params::eliminate_use, false); }},
        {"forward_bve_use", [](bh::store::param_manager& p) { p.set_bool(params::forward_bve_use, false); }},
        {"definitions_use", [](bh::store::param_manager& p) { p.set_bool(params::definitions_use, false); }},
        {"extract_use", [](bh::store::param_manager& p) { p.set_bool(params::extract_use, false); }},
        {"probing_use", [](bh::store::param_manager& p) { p.set_bool(params::probing_use, false); }},
        {"substitute_use", [](bh::store::param_manager& p) { p.set_bool(params::substitute_use, false); }},
        {"backbone", [](bh::store::param_manager& p) { p.set_int64(params::backbone, 0); }},
        {"vivify_use", [](bh::store::param_manager& p) { p.set_bool(params::vivify_use, false); }},
        {"sweep_use", [](bh::store::param_manager& p) { p.set_bool(params::sweep_use, false); }},
        {"compact_gc_use", [](bh::store::param_manager& p) { p.set_bool(params::compact_gc_use, false); }},
        {"warm_up_use", [](bh::store::param_manager& p) { p.set_bool(params::warm_up_use, false); }},
        {"walk_initially_use", [](bh::store::param_manager& p) { p.set_bool(params::walk_initially_use, true); }},
    };
    for (const toggle& t : toggles) {
        // The reset removes the previous row's change, but also the fixture's settings, so these
        // are all set again. The row is applied last so that its value is the one that stays.
        params().reset_all_values();
        params().set_bool(params::quiet_mode_use, true);
        params().set_bool(params::statistics_use, false);
        early_inprocessing();
        checking();
        params().set_int64(params::compact_lim, 0);
        t.apply(params());
        // The generator is seeded again for each row, so all rows see the same formulas and a
        // difference between them comes from the toggle.
        std::mt19937 rng(99);
        uint64_t compacted = 0;
        for (int i = 0; i < 24; ++i) {
            const int vars = 14 + i % 7;
            const clause_list f = (i % 2) ? random_structured(rng, vars, static_cast<int>(vars * 3.6))
                                          : random_3sat(rng, vars, static_cast<int>(vars * 4.2));
            const int expected = brute_force(f, vars) ? 10 : 20;
            ASSERT_EQ(solve(f), expected) << t.name << " instance " << i;
        }
        // Larger formulas: many reductions, so compaction and repeated rounds run.
        for (int i = 0; i < 4; ++i) {
            // With 70 variables brute force is out of reach. Either answer is accepted here; a
            // model is checked inside solve and by the solver itself, and an unsatisfiable answer
            // rests on the proof checker's log.
            const clause_list f = (i % 2) ? random_structured(rng, 70, 260) : random_3sat(rng, 70, 295);
            const int r = solve(f);
            ASSERT_TRUE(r == 10 || r == 20) << t.name << " large " << i << " gave " << r;
            if (r == 10) {
                EXPECT_TRUE(last_->ksat_check_satisfying_assignment()) << t.name;
            }
            compacted += last_->statistics.get(kis::stat_id::compacted);
        }
        // Compaction is not demanded when it is switched off itself or when elimination is, since
        // fewer variables then become inactive. The strings must match the names in the table
        // exactly.
        if (std::string(t.name) != "compact_gc_use" && std::string(t.name) != "eliminate_use") {
            EXPECT_GT(compacted, 0u) << t.name;
        }
        EXPECT_FALSE(logged("Failed to check")) << t.name;
        EXPECT_FALSE(logged("non-existing clause")) << t.name;
        EXPECT_FALSE(logged("invalid vector subscript")) << t.name;
    }
}

TEST_F(KsatEliminate, SameSeedSameTicks) {
    early_inprocessing();
    params().set_int64(params::compact_lim, 0);
    std::mt19937 rng(5);
    const clause_list f = random_3sat(rng, 150, 630);
    const int first = solve(f);
    // The counters are copied now because the second solve replaces last_ and destroys this
    // solver.
    const uint64_t ticks = last_->statistics.get(kis::stat_id::search_ticks);
    const uint64_t eliminated = last_->statistics.get(kis::stat_id::eliminated);
    EXPECT_TRUE(first == 10 || first == 20);
    // Equal answers alone would say little. Equal tick and elimination counts show that the second
    // run did the same work as the first.
    EXPECT_EQ(solve(f), first);
    EXPECT_EQ(last_->statistics.get(kis::stat_id::search_ticks), ticks);
    EXPECT_EQ(last_->statistics.get(kis::stat_id::eliminated), eliminated);
}

// ---------------------------------------------------------------- tables

class KsatDense : public KsatEliminate {
protected:
    // An instance holding the formula at the root, switched to occurrence lists.
    // Subsumption starts from binary occurrences only.
    std::unique_ptr<kis::ksat_solver> dense(const clause_list& f, bool connect = true) {
        // The order matters: clauses go in while watches are active, root units are propagated to
        // the end, then the watches are taken apart and only after that are large clauses entered
        // in the occurrence lists. The formula must have no conflict at the root. The checks are
        // expectations because a function that returns a value cannot use the fatal assertions.
        auto s = fresh();
        EXPECT_TRUE(add_all(*s, f));
        EXPECT_EQ(s->propagate_trail(), nullptr);
        s->disconnect_and_collect_binaries(nullptr, &saved);
        s->watching = false;
        if (connect) s->connect_irredundant_large_clauses();
        return s;
    }
    // Turns a signed external number into the internal literal through the import table. The
    // lowest bit is the sign: if 3 maps to 4, then -3 gives 5, and half of either is the variable
    // index 2. Compaction rewrites the table, so a literal obtained before it must not be used
    // after it.
    static uint32_t lit(const kis::ksat_solver& s, int e) {
        const uint32_t w = s.import_table[static_cast<uint32_t>(std::abs(e))] & kis::import_bits::literal_mask;
        return e < 0 ? (w ^ 1u) : w;
    }
    // Receives the redundant binaries that dense() takes out of the watches.
    std::vector<kis::ksat_solver::binary_triple> saved;
};

TEST_F(KsatDense, BoundScheduleDoublesToTheMaximumThenWaits) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {-1, 2}}));
    std::vector<uint32_t> bounds{s->elimination_bound};
    // Six completed rounds: the bound goes from 0 to 1, doubles up to 16 in the fifth, and the
    // sixth leaves it at 16.
    for (int i = 0; i < 6; ++i) {
        s->set_next_elimination_bound(true);
        bounds.push_back(s->elimination_bound);
    }
    EXPECT_EQ(bounds, (std::vector<uint32_t>{0, 1, 2, 4, 8, 16, 16}));
    EXPECT_EQ(s->eliminate_added_limit, s->statistics.get(kis::stat_id::variables_added));
    EXPECT_EQ(s->eliminate_removed_limit, s->statistics.get(kis::stat_id::variables_removed));
    // An incomplete round keeps the bound.
    s->elimination_bound = 4;
    s->set_next_elimination_bound(false);
    EXPECT_EQ(s->elimination_bound, 4u);
}

TEST_F(KsatDense, PureLiteralIsEliminatedWithOneWeakenedUnit) {
    params().set_int64(params::eliminate_rounds, 1);
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {1, 4, 5}, {1, -2}}));
    // Each clause contains 1 and none contains -1, so eliminating 1 removes them all. Variables 2
    // to 5 then occur nowhere and go without a witness, which gives five eliminations but a single
    // stack entry.
    s->run_elimination();
    EXPECT_FALSE(s->inconsistent);
    EXPECT_EQ(s->statistics.get(kis::stat_id::eliminated), 5u);
    // Variable 1 goes first with its missing negation as pivot: one unit witness 1.
    ASSERT_FALSE(s->extension_stack.empty());
    // Bit 31 marks the start of a witness and the lower 31 bits hold the external literal, here 1.
    EXPECT_EQ(static_cast<uint32_t>(s->extension_stack[0]), 0x80000001u);
    EXPECT_EQ(s->extension_stack.size(), 1u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::weakened), 1u);
    EXPECT_EQ(s->value_of_external_literal(1), 1);
}

// Every elimination counts in gates_eliminated, the gate statistics only the
// eliminations that used their gate; a failed dense step before the
// elimination loop stops the rounds with nothing eliminated.
TEST_F(KsatDense, EliminationCountsAndAFailedDenseStep) {
    params().set_int64(params::eliminate_rounds, 1);
    // 1 = 2 & 3 is an and gate; 8, 9 and 10 are pure
    const clause_list f = {{-1, 2}, {-1, 3}, {1, -2, -3}, {1, 4, 6}, {-4, 5, 7}, {2, 3, 6, 7}, {8, 9, 10}};
    for (const bool gates : {true, false}) {
        SCOPED_TRACE(gates ? "gates" : "no gates");
        params().set_bool(params::extract_use, gates);
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, f));
        s->run_elimination();
        ASSERT_FALSE(s->inconsistent);
        const uint64_t eliminated = s->statistics.get(kis::stat_id::eliminated);
        EXPECT_GT(eliminated, 1u);
        EXPECT_EQ(s->statistics.get(kis::stat_id::gates_eliminated), eliminated);
        // The four counters cover and gates, equivalences, if-then-else gates and definitions.
        // Eliminations by plain resolution are in none of them, so the sum may be lower than the
        // total.
        const uint64_t by_gates = s->statistics.get(kis::stat_id::ands_eliminated) +
                                  s->statistics.get(kis::stat_id::equivals_eliminated) +
                                  s->statistics.get(kis::stat_id::if_else_eliminated) +
                                  s->statistics.get(kis::stat_id::definits_eliminated);
        if (gates)
            EXPECT_GE(by_gates, 1u);
        else
            EXPECT_EQ(by_gates, 0u);
    }
    // The last pass of the loop above left gate extraction off.
    params().set_bool(params::extract_use, true);
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward subsumption" : "without forward subsumption");
        params().set_bool(params::forward_bve_use, forward);
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, f));
        // Set by hand to stand for a dense propagation that ran into a conflict before elimination
        // starts.
        s->dense_failed = true;
        const uint32_t bound = s->elimination_bound;
        s->run_elimination();
        // with forward subsumption the rounds stop before the loop; without it the
        // loop's own checks stop after the first candidate
        EXPECT_EQ(s->statistics.get(kis::stat_id::forward_checks), 0u);
        EXPECT_LE(s->statistics.get(kis::stat_id::eliminated), forward ? 0u : 1u);
        // A round cut short does not count as complete, so the bound must not grow, and the solver
        // must be back on watches for the search that follows.
        EXPECT_EQ(s->elimination_bound, bound);
        EXPECT_TRUE(s->watching);
    }
    params().set_bool(params::forward_bve_use, true);
}

TEST_F(KsatDense, ResolventCases) {
    // With gates off each positive clause is resolved with each negative one, which makes the
    // expected counts in the table easy to work out.
    params().set_bool(params::extract_use, false);
    // One formula, the variable to eliminate, the bound in force and the expected outcome. Units
    // are counted apart because they are assigned and do not go into the resolvent buffer.
    struct row {
        const char* name;
        clause_list f;
        int variable;
        uint32_t bound;
        bool eliminated;
        size_t resolvents;  // clauses in the buffer
        uint64_t units;
    };
    // Elimination may leave at most the removed clauses plus the bound. Two by two clauses give 4
    // resolvents for 4 removed, which fits bound 0. Three by two give 6 for 5, which fails at
    // bound 0 and passes at bound 1. In the first row the only resolvent holds 2 and -2 and is
    // dropped.
    const std::vector<row> rows = {
        {"tautology", {{1, 2, 3}, {-1, -2, 4}}, 1, 0, true, 0, 0},
        {"unit", {{1, 2}, {-1, 2}}, 1, 0, true, 0, 1},
        {"exactly the bound", {{1, 2, 3}, {1, 4, 5}, {-1, 6, 7}, {-1, 8, 9}}, 1, 0, true, 4, 0},
        {"one past the bound", {{1, 2, 3}, {1, 4, 5}, {1, 10, 11}, {-1, 6, 7}, {-1, 8, 9}}, 1, 0, false, 0, 0},
        {"raised bound", {{1, 2, 3}, {1, 4, 5}, {1, 10, 11}, {-1, 6, 7}, {-1, 8, 9}}, 1, 1, true, 6, 0},
    };
    for (const row& r : rows) {
        auto s = dense(r.f);
        s->elimination_bound = r.bound;
        uint32_t pivot = kis::INVALID_LIT;
        EXPECT_EQ(s->try_eliminate_variable(lit(*s, r.variable) / 2, pivot), r.eliminated) << r.name;
        size_t n = 0;
        // Each resolvent in the flat buffer ends with INVALID_LIT, so counting these counts
        // clauses. A refused elimination leaves the buffer empty.
        for (const uint32_t l : s->resolvents) n += l == kis::INVALID_LIT;
        EXPECT_EQ(n, r.resolvents) << r.name;
        EXPECT_EQ(s->statistics.get(kis::stat_id::eliminate_units), r.units) << r.name;
        if (r.units) {
            // Resolving (1 2) with (-1 2) gives the unit 2, which is already assigned when the
            // call returns.
            EXPECT_EQ(s->values[lit(*s, 2)], 1) << r.name;
        }
    }
    // A witness of a negative literal keeps its sign below bit 31.
    auto s = dense({{-1, 2, 3}, {1, 2}});
    s->push_witness_binary(lit(*s, -1), lit(*s, 3));
    ASSERT_EQ(s->extension_stack.size(), 2u);
    const uint32_t raw = static_cast<uint32_t>(s->extension_stack[0]);
    EXPECT_NE(raw & 0x80000000u, 0u);
    // The left shift drops the marker in bit 31 and the arithmetic right shift copies the sign
    // back from bit 30. So 0xffffffff becomes -2 and then -1, while 0x80000001 becomes 2 and then
    // 1.
    EXPECT_EQ(static_cast<int32_t>(raw << 1) >> 1, -1);
    EXPECT_EQ(s->extension_stack[1], 3);
}

TEST_F(KsatDense, ForwardSubsumptionStrengtheningAndDuplicates) {
    {
        // (1 2 3) after (1 2), twice the binary (4 5), (6 7) and (6 -7).
        auto s = dense({{1, 2, 3}, {1, 2}, {4, 5}, {4, 5}, {4, 5, 8}, {6, 7}, {6, -7}, {6, 8, 9}}, false);
        // Drops the second (4 5) and resolves (6 7) with (6 -7) to the unit 6. It runs before the
        // subsumption round, so the round starts from distinct binaries.
        s->remove_duplicated_binaries();
        EXPECT_EQ(s->statistics.get(kis::stat_id::duplicated), 1u);
        EXPECT_EQ(s->values[lit(*s, 6)], 1);
        s->forward_subsume_round();
        // The two sure cases are (1 2 3) under (1 2) and (4 5 8) under (4 5). The count is a lower
        // bound because (6 8 9) is already satisfied by the unit 6.
        EXPECT_GE(s->statistics.get(kis::stat_id::forward_subsumed), 2u);
        EXPECT_FALSE(s->inconsistent);
    }
    {
        // (1 2 3) after (1 -2) becomes the binary (1 3).
        auto s = dense({{1, 2, 3}, {1, -2}, {-1, -3, 4}}, false);
        s->forward_subsume_round();
        EXPECT_EQ(s->statistics.get(kis::stat_id::forward_strengthened), 1u);
        bool found = false;
        const kis::watch_block& b = s->watches[lit(*s, 1)];
        // A literal's list is a slice of one shared array, given by its first index and its size.
        // A binary entry stores the other literal, so finding 3 in the list of 1 proves that (1 3)
        // exists.
        for (uint64_t i = 0; i < b.size; ++i) {
            const kis::watch_unit u = s->watch_store.stack_data[b.first + i];
            found = found || (u.binary() && u.value == lit(*s, 3));
        }
        EXPECT_TRUE(found);
    }
    {
        // (1 2 3 4) after (1 -2) is shrunken in place to (1 3 4).
        auto s = dense({{1, 2, 3, 4}, {1, -2}, {-1, -3, -4}}, false);
        s->forward_subsume_round();
        // Reference 0 is the start of the clause arena. Binaries live only in the lists, so the
        // clause found there is the former (1 2 3 4), which stays large with three literals.
        const kis::clause* c = s->ksat_dereference_clause(0);
        ASSERT_NE(c, nullptr);
        const uint32_t size = c->size, searched = c->searched;
        EXPECT_EQ(size, 3u);
        EXPECT_TRUE(c->shrunken());
        // The saved search position is back at 2, the first literal after the two watched ones,
        // since an old position could lie past the new end.
        EXPECT_EQ(searched, 2u);
    }
    {
        // With the occurrence limit 0 nothing is checked against the lists.
        params().set_int64(params::subsume_occur_limit, 0);
        auto s = dense({{1, 2, 3}, {1, 2}}, false);
        s->forward_subsume_round();
        EXPECT_EQ(s->statistics.get(kis::stat_id::forward_subsumed), 0u);
    }
}

TEST_F(KsatDense, GateFinders) {
    {
        auto s = dense({{1, -2}, {-1, 2}, {1, 3, 4}});
        EXPECT_TRUE(s->find_equivalence_gate(lit(*s, 1)));
        // Index 0 collects the gate clauses with the positive literal and index 1 those with the
        // negative one. The ternary (1 3 4) is not part of the equivalence and must stay out.
        EXPECT_EQ(s->gate_clauses[0].size(), 1u);
        EXPECT_EQ(s->gate_clauses[1].size(), 1u);
        EXPECT_EQ(s->gate_statistic, kis::stat_id::equivals_eliminated);
    }
    {
        // 1 = 2 & 3, and a single binary is no and gate.
        auto s = dense({{-1, 2}, {-1, 3}, {1, -2, -3}, {4, 5}, {-4, 6, 7}});
        // The and gate is sought from the side of its binaries, hence the literal -1 with index 1.
        // The two binaries land in list 1 and the long clause (1 -2 -3) in list 0.
        EXPECT_TRUE(s->find_and_gate(lit(*s, -1), 1));
        EXPECT_EQ(s->gate_clauses[1].size(), 2u);
        EXPECT_EQ(s->gate_clauses[0].size(), 1u);
        // The finders append to these lists, so they are emptied before the next attempt.
        s->gate_clauses[0].clear();
        s->gate_clauses[1].clear();
        EXPECT_FALSE(s->find_and_gate(lit(*s, 4), 0));
        // Marks are scratch space shared by the finders. They must be zero again after a success
        // and after a failure, or the next search would see literals that are not there.
        for (const int8_t m : s->marks) EXPECT_EQ(m, 0);
    }
    // If-then-else of 1 over 2, 3, 4 among 44 or 45 ternary occurrences.
    for (const int filler : {42, 43}) {
        clause_list f = {{1, 2, 3}, {1, -2, 4}, {-1, 2, -3}, {-1, -2, -4}};
        // The fillers use fresh variables and cannot form a gate of their own. With 42 of them
        // literal 1 occurs 2 + 42 = 44 times and the gate is found; with 43 it occurs 45 times and
        // the search is refused.
        for (int i = 0; i < filler; ++i) f.push_back({1, 10 + 2 * i, 11 + 2 * i});
        auto s = dense(f);
        const bool found = s->find_if_then_else_gate(lit(*s, 1), 0);
        EXPECT_EQ(found, filler == 42) << filler + 2 << " occurrences";
        if (found) {
            EXPECT_EQ(s->gate_clauses[0].size(), 2u);
            EXPECT_EQ(s->gate_clauses[1].size(), 2u);
        }
    }
    // Clauses of 1 are looked at as the search meets them: a satisfied one
    // before the gate's second clause goes to garbage, one after it stays.
    {
        auto s = dense({{1, 2, 3}, {1, 20, 21}, {1, -2, 4}, {1, 22, 23}, {-1, 2, -3}, {-1, -2, -4}});
        // Both literals are assigned without propagation, so their satisfied clauses are still in
        // the occurrence list of 1 when the finder walks it.
        s->assign_literal(false, 0, false, false, lit(*s, 20), kis::GIVEN_UNIT_REASON);
        s->assign_literal(false, 0, false, false, lit(*s, 22), kis::GIVEN_UNIT_REASON);
        ASSERT_TRUE(s->find_if_then_else_gate(lit(*s, 1), 0));
        // Walks the arena clause by clause, since a garbage clause can no longer be looked up
        // through the lists. The step is the allocated size in words, not the current literal
        // count. Each literal asked for occurs in one clause, so the first match decides.
        const auto garbage_of = [&s](int a) {
            uint64_t r = 0;
            while (r < s->arena.size()) {
                const kis::clause* c = s->ksat_unchecked_dereference_clause(static_cast<uint32_t>(r));
                for (uint32_t i = 0; i < c->size; ++i)
                    if (c->lit(i) == lit(*s, a)) return c->garbage();
                r += kis::clause_words(kis::allocated_size(c));
            }
            return false;
        };
        EXPECT_TRUE(garbage_of(20));
        EXPECT_FALSE(garbage_of(22));
    }
}

TEST_F(KsatDense, DensePropagationAndLeavingAndReenteringWatches) {
    checking();
    {
        // A literal without occurrences of its negation costs one tick.
        auto s = dense({{1, 2, 3}, {-2, 4, 5}});
        s->assign_literal(false, 0, false, false, lit(*s, 1), kis::GIVEN_UNIT_REASON);
        const uint64_t before = s->statistics.get(kis::stat_id::dense_ticks);
        EXPECT_TRUE(s->dense_propagate());
        EXPECT_EQ(s->statistics.get(kis::stat_id::dense_ticks) - before, 1u);
    }
    {
        // A satisfied large clause met by propagation becomes garbage; a
        // binary conflict leaves the solver inconsistent with the empty clause.
        auto s = dense({{1, 2, 3}, {-2, 4, 5}, {6, 7}, {6, -7}, {-6, 8, 9}});
        s->assign_literal(false, 0, false, false, lit(*s, 4), kis::GIVEN_UNIT_REASON);
        // Literal 4 is already true when 2 is propagated, so the visit to (-2 4 5) through -2
        // finds a satisfied clause and marks it garbage.
        s->assign_literal(false, 0, false, false, lit(*s, 2), kis::GIVEN_UNIT_REASON);
        const uint64_t garbage = s->statistics.get(kis::stat_id::arena_garbage);
        EXPECT_TRUE(s->dense_propagate());
        EXPECT_GT(s->statistics.get(kis::stat_id::arena_garbage), garbage);
        // With 6 false, (6 7) forces 7 and (6 -7) forces -7, so the propagation must fail.
        s->assign_literal(false, 0, false, false, lit(*s, -6), kis::GIVEN_UNIT_REASON);
        EXPECT_FALSE(s->dense_propagate());
        EXPECT_TRUE(s->inconsistent);
    }
    {
        // Leaving the watches: a binary with a fixed literal is deleted once,
        // redundant binaries move to the list, irredundant ones stay.
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{1, 2}, {3, 4}, {3, 4, 5}, {-3, 5, 6}}));
        // A binary is watched from both of its literals, so it takes two pushes, while the counter
        // for redundant clauses goes up by one.
        s->ksat_push_binary_watch(lit(*s, 5), lit(*s, 6), true);
        s->ksat_push_binary_watch(lit(*s, 6), lit(*s, 5), true);
        s->statistics.inc(kis::stat_id::clauses_redundant);
        s->assign_literal(false, 0, false, false, lit(*s, 1), kis::GIVEN_UNIT_REASON);
        const uint64_t deleted = s->statistics.get(kis::stat_id::clauses_deleted);
        std::vector<kis::ksat_solver::binary_triple> red;
        s->disconnect_and_collect_binaries(nullptr, &red);
        // The satisfied binary (1 2) is met in the list of 1 and again in that of 2, but must be
        // counted as one deletion. The redundant (5 6) likewise reaches the output once.
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_deleted) - deleted, 1u);
        ASSERT_EQ(red.size(), 1u);
        EXPECT_EQ(s->watches[lit(*s, 1)].size, 0u);
        EXPECT_EQ(s->watches[lit(*s, 3)].size, 1u);  // the binary (3 4) only
        // Re-entering: a clause with an eliminated variable is discarded.
        s->flags[lit(*s, 6) / 2] |= 1u << 4;
        const uint64_t garbage = s->statistics.get(kis::stat_id::arena_garbage);
        // Variable 6 now has its eliminated flag set, so (-3 5 6) is discarded, while (3 4 5) is
        // watched again.
        s->reconnect_large_clauses();
        EXPECT_GT(s->statistics.get(kis::stat_id::arena_garbage), garbage);
        // A large watch takes two entries and a binary one, hence 1 + 2 = 3.
        EXPECT_EQ(s->watches[lit(*s, 3)].size, 3u);  // the binary and one large watch
    }
}

TEST_F(KsatDense, CompactionFoldsFixedVariablesAndKeepsTheModel) {
    // The test looks for the compaction message in the log, which the fixture's quiet mode would
    // suppress.
    params().set_bool(params::quiet_mode_use, false);
    params().set_int64(params::log_level, 1);
    {
        // 750 fixed variables of 1000.
        clause_list f;
        // Units fix the first 750 variables: multiples of 3 become false and the others true, so
        // both values have to be folded.
        for (int v = 1; v <= 750; ++v) f.push_back({v % 3 ? v : -v});
        std::mt19937 rng(3);
        // These binaries form a ring of implications, from 1000 down to 751 and back to 1000, so
        // the upper 250 variables are all equal.
        for (int v = 751; v <= 1000; ++v) f.push_back({v, v < 1000 ? -(v + 1) : -751});
        for (const auto& c : random_3sat(rng, 250, 600)) {
            // Dropping the clauses with only negative literals keeps the formula satisfiable with
            // the whole ring true, so the answer 10 below is certain.
            if (c[0] < 0 && c[1] < 0 && c[2] < 0) continue;  // all true stays a model
            std::vector<int> d;
            // Moves variables 1 to 250 up to 751 to 1000 and keeps the sign: -5 becomes -755.
            for (int l : c) d.push_back(l > 0 ? l + 750 : l - 750);
            f.push_back(d);
        }
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, f));
        ASSERT_EQ(s->vars, 1000u);
        ASSERT_TRUE(s->compact_variables());
        EXPECT_TRUE(logged("compacting garbage collection (750 inactive variables 75.00%)"));
        // The 250 active variables stay and one more stands for all the fixed ones.
        EXPECT_EQ(s->vars, 251u);
        const int r = static_cast<int>(s->ksat_solve());
        ASSERT_EQ(r, 10);
        EXPECT_TRUE(model_ok(*s, f));
    }
    {
        // Fixed true, false, true share one variable.
        const clause_list f = {{1}, {-2}, {3}, {4, 5, 6}, {-4, 5}, {-5, 6}};
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, f));
        ASSERT_TRUE(s->compact_variables());
        EXPECT_EQ(s->vars, 4u);
        const uint32_t one = s->import_table[1] & kis::import_bits::literal_mask;
        EXPECT_EQ(s->import_table[3] & kis::import_bits::literal_mask, one);
        // Variable 2 is fixed to false, so it maps to the negation of the shared literal. The mask
        // removes the other bits of the table entry before the comparison.
        EXPECT_EQ(s->import_table[2] & kis::import_bits::literal_mask, one ^ 1u);
        EXPECT_EQ(s->values[one], 1);
        ASSERT_EQ(static_cast<int>(s->ksat_solve()), 10);
        EXPECT_EQ(s->value_of_external_literal(1), 1);
        EXPECT_EQ(s->value_of_external_literal(2), -2);
        EXPECT_EQ(s->value_of_external_literal(3), 3);
        EXPECT_TRUE(model_ok(*s, f));
    }
    {
        // A second compaction moves the shared fixed variable (1, numbered
        // before it, becomes fixed): 2, 3 and 4, folded by the first one,
        // follow it and do not read the variable that takes its old place
        // (6, false in every model).
        clause_list f = {{1, 5, 7}, {2}, {-3}, {4}, {-6, 5}, {-6, -5}, {5, 7}, {-5, -7}};
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, f));
        ASSERT_TRUE(s->compact_variables());
        // Variables 1, 5, 6 and 7 stay active, and 2, 3 and 4 share the fifth.
        EXPECT_EQ(s->vars, 5u);
        const clause_list more = {{1}};
        // The unit is added after the first compaction and so passes through the rewritten import
        // table. It is also appended to f, so that the final model check covers it.
        ASSERT_TRUE(add_all(*s, more));
        f.insert(f.end(), more.begin(), more.end());
        ASSERT_TRUE(s->compact_variables());
        // Variable 1 has joined the shared one, which leaves 5, 6 and 7 beside it.
        EXPECT_EQ(s->vars, 4u);
        const uint32_t one = s->import_table[1] & kis::import_bits::literal_mask;
        for (const int e : {2, 4}) EXPECT_EQ(s->import_table[e] & kis::import_bits::literal_mask, one) << e;
        EXPECT_EQ(s->import_table[3] & kis::import_bits::literal_mask, one ^ 1u);
        ASSERT_EQ(static_cast<int>(s->ksat_solve()), 10);
        // A literal reads back as itself when it is true. Here -6 guards against a stale table
        // entry: a folded variable that read the slot of 6 would come out with the wrong value.
        for (const int e : {1, 2, -3, 4, -6}) EXPECT_EQ(s->value_of_external_literal(e), e);
        EXPECT_TRUE(model_ok(*s, f));
    }
    {
        // Nothing inactive: the numbering stays.
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{1, 2}, {-1, 2, 3}}));
        ASSERT_TRUE(s->compact_variables());
        EXPECT_EQ(s->vars, 3u);
        // The flag is down again even when there was nothing to do.
        EXPECT_FALSE(s->compacting);
    }
}

// Eight instances with every technique on from the first conflicts: one
// answer, and the losers stop soon after the winner publishes.
TEST_F(KsatEliminate, PortfolioOfEightWithInprocessingStopsTheLosers) {
    early_inprocessing();
    params().set_int64(params::compact_lim, 0);
    std::mt19937 rng(11);
    for (int round = 0; round < 3; ++round) {
        const clause_list f = random_3sat(rng, 170, 724);
        // One store holds the formula for all eight solvers.
        const auto store = ksat_test::cnf_store(f, 170);
        kis::ksat_algorithm_impl a;
        ASSERT_TRUE(a.init_memory());
        bh::bh_vector<bh::bh_vector<bh::result_unit>> sets;
        ASSERT_TRUE(a.init_solvers(8, sets));
        a.set_cnf_storage(store);
        const int r = a.app_main();
        // Taken right after app_main returns, so the span from the first published answer includes
        // the time the other solvers need to stop.
        const int64_t end = bh::now_us();
        ASSERT_TRUE(r == 10 || r == 20) << r;
        int64_t first = 0;
        for (const auto& s : a.solvers)
            if (s) {
                const int64_t p = s->published_us.load();
                // Zero means that a solver published nothing. The earliest of the other times
                // belongs to the winner.
                if (p > 0 && (first == 0 || p < first)) first = p;
            }
        ASSERT_GT(first, 0);
        // The limit is in microseconds, so the losers have half a second to stop.
        EXPECT_LT(end - first, 500000) << "round " << round;
        // Summed over all solvers, since a loser may be stopped before its first elimination
        // round.
        uint64_t eliminations = 0;
        for (const auto& s : a.solvers)
            if (s) eliminations += s->statistics.get(kis::stat_id::eliminations);
        EXPECT_GT(eliminations, 0u);
        if (r == 10) {
            ASSERT_TRUE(a.get_witness_data());
            EXPECT_TRUE(a.get_witness_data()->check_witness());
        }
    }
}

}  // namespace
