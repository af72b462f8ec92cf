// SAT sweeping and definition extraction over the sub-solver: proven
// equivalences and their substitution, exhausted ticks, a stopped sweep's
// completion, derived clauses at both check levels, definitions with one
// and several cores, units from one-sided cores, and whole runs with the
// checker and proofs against brute force.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ksat_test_proof.h"
#include "ksat_test_util.h"
#include "framework/memory_check.h"
#include "sat/ksat/proof/checker.h"
#include "support/scratch_files.h"

namespace {

namespace params = kis::params;
using ksat_test::brute_force;
using ksat_test::clause_list;

// g = a & b over DIMACS literals.
void and_gate(clause_list& f, int g, int a, int b) {
    f.push_back({-g, a});
    f.push_back({-g, b});
    f.push_back({g, -a, -b});
}

// g = a xor b over DIMACS literals.
void xor_gate(clause_list& f, int g, int a, int b) {
    f.push_back({-g, a, b});
    f.push_back({-g, -a, -b});
    f.push_back({g, -a, b});
    f.push_back({g, a, -b});
}

// Pairs of and gates over the same inputs, each level feeding the next:
// every pair is one equivalence that only the gates' joint clauses prove.
clause_list gate_chain(int levels, int& vars) {
    clause_list f;
    int a = 1, b = 2, c = 3;  // inputs; c feeds every level
    int next = 4;
    int left = a, right = a;
    for (int i = 0; i < levels; ++i) {
        const int g = next++, h = next++;
        and_gate(f, g, left, i == 0 ? b : c);
        and_gate(f, h, right, i == 0 ? b : c);
        left = g;
        right = h;
    }
    f.push_back({left, right, a});  // keep the outputs in use
    vars = next - 1;
    return f;
}

class KsatSweep : public ksat_test::KsatFixture {
protected:
    void SetUp() override {
        KsatFixture::SetUp();
        params().set_bool(params::quiet_mode_use, false);
        params().set_int64(params::verbose_level, 1);
    }
    void checking() {
        params().set_bool(params::debug_mode_use, true);
        params().set_bool(params::proof_use, true);
        params().set_int64(params::check_level, 2);
    }
    template <class Solver = kis::ksat_solver>
    std::unique_ptr<Solver> load(const clause_list& f) {
        auto s = std::make_unique<Solver>();
        s->instance_settings.proof_file_name = proof_path_;
        s->init_solver();
        if (s->proof_use && !proof_path_.empty()) {
            EXPECT_TRUE(s->write_proof());
        }
        s->random->engine.seed(1);
        for (const auto& c : f) {
            for (int l : c) EXPECT_TRUE(s->ksat_add(l));
            EXPECT_TRUE(s->ksat_add(0));
        }
        s->probing = true;
        s->probing_propagate(nullptr, true);
        return s;
    }
    // The internal literal of an imported DIMACS literal.
    static uint32_t lit_of(kis::ksat_solver& s, int dimacs) { return s.import_literal(dimacs); }
    // An irredundant binary clause is watched under both literals.
    static bool has_binary(kis::ksat_solver& s, uint32_t a, uint32_t b) {
        for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
            bool found = false;
            const kis::watch_block& w = s.watches[x];
            for (uint64_t i = 0; i < w.size; ++i) {
                const kis::watch_unit& u = s.watch_store.get(w.first + i);
                found = found || (u.binary() && !u.redundant() && u.value == y);
            }
            if (!found) return false;
        }
        return true;
    }
    // Literals of live irredundant large clauses.
    static std::vector<uint32_t> large_literals(kis::ksat_solver& s) {
        std::vector<uint32_t> out;
        uint64_t r = 0;
        while (r < s.arena.size()) {
            const kis::clause* c = s.ksat_dereference_clause(static_cast<uint32_t>(r));
            r += kis::clause_words(kis::allocated_size(c));
            if (c->garbage() || c->redundant()) continue;
            for (uint32_t k = 0; k < c->size; ++k) out.push_back(c->lit(k));
        }
        return out;
    }
    // Unset variables (free after extension) read as false.
    static bool model_ok(kis::ksat_solver& s, const clause_list& f) { return ksat_test::model_ok(s, f, true); }
    uint64_t stat(kis::ksat_solver& s, kis::stat_id id) { return s.statistics.get(id); }
    // A binary DRAT proof goes there when set.
    std::string proof_path_;
    bh::testing::scratch_files scratch_;
};

TEST_F(KsatSweep, ProvenEquivalenceIsSubstitutedByTheSmallerLiteral) {
    // Variables 4 and 5 (literals 6..9): x4 = a & b and not x5 = a & b, so
    // literal 6 is equivalent to literal 9.
    clause_list f = {{1, 2, 3, 4, 5}};  // imports the variables in order
    and_gate(f, 4, 1, 2);
    and_gate(f, -5, 1, 2);
    f.push_back({3, 4, 5});
    params().set_int64(params::sweep_depth, 2);
    params().set_int64(params::sweep_effort, 10000);
    auto s = load(f);
    s->sweep();
    EXPECT_FALSE(s->inconsistent);
    EXPECT_GE(stat(*s, kis::stat_id::sweep_equivalences), 1u);
    // (6 or not 9) and (not 6 or 9): literal pairs (6, 8) and (7, 9).
    ASSERT_EQ(lit_of(*s, 4), 6u);
    ASSERT_EQ(lit_of(*s, -5), 9u);
    EXPECT_TRUE(has_binary(*s, 6, 8));
    EXPECT_TRUE(has_binary(*s, 7, 9));
    // 9 and 8 are gone from the large clauses: 6 and 7 took their place.
    for (uint32_t l : large_literals(*s)) {
        EXPECT_NE(l, 8u);
        EXPECT_NE(l, 9u);
    }
    EXPECT_TRUE(logged("found 1 equivalences and 0 units"));
    EXPECT_TRUE(s->watching);
}

TEST_F(KsatSweep, ChainsOfEquivalentGatesAreAllFound) {
    int vars = 0;
    const clause_list f = gate_chain(5, vars);
    params().set_int64(params::sweep_depth, 2);
    params().set_int64(params::sweep_effort, 10000);
    auto s = load(f);
    for (int round = 0; round < 3 && !s->inconsistent; ++round) s->sweep();
    EXPECT_GE(stat(*s, kis::stat_id::sweep_equivalences), 5u);
    EXPECT_FALSE(s->inconsistent);
    // The whole run answers right with the swept equivalences.
    checking();
    auto t = load(f);
    t->sweep();
    EXPECT_EQ(static_cast<int>(t->ksat_solve()), 10);
    EXPECT_TRUE(model_ok(*t, f));
    EXPECT_FALSE(logged("Failed to check"));
}

TEST_F(KsatSweep, ExhaustedTicksStopTheSweepAndKeepTheSchedule) {
    std::mt19937 rng(5);
    clause_list f;
    const int vars = 40;
    ksat_test::append_raw_3sat(rng, vars, 170, f);
    params().set_int64(params::sweep_effort, 0);
    params().set_int64(params::min_effort, 0);
    auto s = load(f);
    s->sweep();
    EXPECT_TRUE(logged("found 0 equivalences and 0 units"));
    EXPECT_EQ(stat(*s, kis::stat_id::sweep_completed), 0u);
    EXPECT_FALSE(s->sweep_schedule.empty());
    EXPECT_LT(stat(*s, kis::stat_id::sweep_variables), static_cast<uint64_t>(vars) / 2);
    EXPECT_TRUE(s->watching);
    EXPECT_FALSE(s->sub_solver);
}

TEST_F(KsatSweep, WithoutSortMemoryCandidatesStayInIndexOrder) {
    std::mt19937 rng(8);
    clause_list f;
    const int vars = 30;
    for (int i = 0; i < 120; ++i) {
        std::vector<int> c;
        while (c.size() < 3) {
            // Skewed: high variables occur more often, so the sorted order differs.
            const int v = vars - static_cast<int>(rng() % (rng() % vars + 1));
            bool dup = false;
            for (int x : c) dup = dup || std::abs(x) == v;
            if (!dup) c.push_back((rng() & 1) ? v : -v);
        }
        f.push_back(c);
    }
    params().set_int64(params::sweep_effort, 0);
    params().set_int64(params::min_effort, 0);
    std::vector<uint32_t> orders[2];
    for (int starved = 0; starved < 2; ++starved) {
        auto s = load(f);
        if (starved) bh::sys::set_reserve_ceiling(16);
        s->sweep();
        bh::sys::set_reserve_ceiling(0);
        EXPECT_GT(stat(*s, kis::stat_id::sweep_variables), 0u);
        orders[starved] = s->sweep_schedule;
    }
    EXPECT_TRUE(logged("out-of-memory allocating", bh::logs::critical));
    // Unsorted: inserted at the head in index order, so the saved schedule
    // (head to tail) runs down the indices.
    ASSERT_GT(orders[1].size(), 2u);
    for (size_t i = 1; i < orders[1].size(); ++i) EXPECT_GT(orders[1][i - 1], orders[1][i]);
    EXPECT_NE(orders[0], orders[1]);
}

TEST_F(KsatSweep, BackboneAndUnsatisfiableEnvironments) {
    // a is a backbone: (a | b), (a | -b) hidden in ternaries with c.
    clause_list f = {{1, 2, 3}, {1, 2, -3}, {1, -2, 3}, {1, -2, -3}, {2, 4, 5}};
    checking();
    params().set_int64(params::sweep_effort, 10000);
    auto s = load(f);
    s->sweep();
    EXPECT_EQ(s->values[lit_of(*s, 1)], 1);
    EXPECT_GE(stat(*s, kis::stat_id::sweep_units), 1u);
    EXPECT_FALSE(logged("Failed to check"));
    // An environment refuted by itself makes the solver inconsistent.
    clause_list g = {{1, 2, 3}, {1, 2, -3}, {1, -2, 3}, {1, -2, -3}, {-1, 2, 3}, {-1, 2, -3}, {-1, -2, 3}, {-1, -2, -3}};
    auto t = load(g);
    t->sweep();
    EXPECT_TRUE(t->inconsistent);
    EXPECT_FALSE(logged("Failed to check"));
}

// A solver whose sweep stops at the first sub-solver solve that starts with
// a statistic (by default the swept variables) at the given count: the
// request lands at that solve's first decision, and the sweep pops no
// variable after the one being swept.
class stopping_solver : public kis::ksat_solver {
public:
    kis::stat_id stop_stat = kis::stat_id::sweep_variables;
    uint64_t stop_at = ~uint64_t(0);
    void ksub_count(kis::ksub_counter counter, uint64_t amount) noexcept override {
        if (counter == kis::ksub_counter::solved && statistics.get(stop_stat) >= stop_at)
            terminate_requested.store(1);
        kis::ksat_solver::ksub_count(counter, amount);
    }
};

TEST_F(KsatSweep, AQueuedMarkedVariableFixedDuringTheSweepKeepsItIncomplete) {
    constexpr uint8_t active = 1u << 0, mark = 1u << 7;
    // a = b = true (only their own clauses prove it), t = -c, and (-c | a).
    // Sweep order (rank, then index): t, b, c, a.
    const int a = 1, b = 2, t = 3, c = 4;
    const clause_list f = {{a, b}, {a, -b}, {-a, b}, {t, c}, {-t, -c}, {-c, a}};
    auto s = load<stopping_solver>(f);
    auto var = [&](int e) { return lit_of(*s, e) / 2; };
    // First sweep: every candidate is marked, t is popped and the sweep stops.
    s->stop_at = 1;
    s->sweep();
    s->terminate_requested.store(0);
    ASSERT_EQ(stat(*s, kis::stat_id::sweep_variables), 1u);
    ASSERT_EQ(s->sweep_schedule, (std::vector<uint32_t>{var(a), var(c), var(b)}));
    ASSERT_EQ(stat(*s, kis::stat_id::sweep_completed), 0u);
    // Second sweep: t comes back unmarked at the head; b is swept and fixes a
    // at the root while a is still queued with its mark; c stops the sweep.
    s->stop_at = 3;
    s->sweep();
    s->terminate_requested.store(0);
    ASSERT_EQ(stat(*s, kis::stat_id::sweep_variables), 3u);
    ASSERT_EQ(s->values[lit_of(*s, a)], 1);
    ASSERT_EQ(s->values[lit_of(*s, b)], 1);
    ASSERT_FALSE(s->flags[var(a)] & active);
    ASSERT_TRUE(s->flags[var(a)] & mark);
    // Only t (active, unmarked) is saved; a's mark still says the sweep did
    // not get through its schedule.
    ASSERT_EQ(s->sweep_schedule, std::vector<uint32_t>{var(t)});
    ASSERT_FALSE(s->flags[var(t)] & mark);
    EXPECT_EQ(stat(*s, kis::stat_id::sweep_completed), 0u);
    // So the next sweep keeps its limits: with one clause per environment
    // neither t (two occurrences) nor c (three) qualifies; doubled, t would.
    s->stop_at = ~uint64_t(0);
    s->params->set_int64(params::sweep_clauses, 1);
    take();
    s->sweep();
    const std::vector<std::string> third = take();
    EXPECT_TRUE(std::any_of(third.begin(), third.end(),
                            [](const std::string& m) { return m.find("scheduled 0 variables") != std::string::npos; }));
    EXPECT_EQ(static_cast<int>(s->ksat_solve()), 10);
    EXPECT_TRUE(model_ok(*s, f));
    // When the fixed variable is all that stays queued, nothing is left to
    // sweep and the saved schedule is empty: that sweep counts as completed.
    // b is swept first; its second backbone query (for b itself) stops the
    // sweep after a is proven, and propagation fixes b.
    const clause_list g = {{b, a}, {a, -b}, {-a, b}};
    auto u = load<stopping_solver>(g);
    u->stop_stat = kis::stat_id::ksub_solved;
    u->stop_at = 2;
    u->sweep();
    u->terminate_requested.store(0);
    ASSERT_EQ(stat(*u, kis::stat_id::sweep_variables), 1u);
    ASSERT_EQ(u->values[lit_of(*u, a)], 1);
    ASSERT_EQ(u->values[lit_of(*u, b)], 1);
    ASSERT_FALSE(u->flags[lit_of(*u, a) / 2] & active);
    ASSERT_TRUE(u->flags[lit_of(*u, a) / 2] & mark);
    EXPECT_TRUE(u->sweep_schedule.empty());
    EXPECT_EQ(stat(*u, kis::stat_id::sweep_completed), 1u);
}

// The sweep's units and equivalences come from the sub-solver's lemmas. At
// check level 2 those lemmas go to the checker first and every derived
// clause is checked; at level 1 they do not, and the derived clauses are
// stored unchecked, since a check there would refuse them. Either way the
// run goes on cleanly to the right answer and the proof replays.
TEST_F(KsatSweep, DerivedClausesAtCheckLevelsOneAndTwoAndTheirProof) {
    // 1 is a backbone that unit propagation does not see; 6 = 4 xor 5 = 7 is
    // an equivalence that unit propagation does not see either.
    clause_list sat = {{1, 2, 3}, {1, 2, -3}, {1, -2, 3}, {1, -2, -3}};
    xor_gate(sat, 6, 4, 5);
    xor_gate(sat, 7, 4, 5);
    sat.push_back({6, 7, 3});
    clause_list unsat = sat;
    unsat.push_back({6, 7});
    unsat.push_back({-6, -7});
    params().set_int64(params::sweep_depth, 2);
    params().set_int64(params::sweep_effort, 10000);
    proof_path_ = scratch_.add(ksat_test::proof_file_path("sweep_levels"));
    for (const int64_t level : {1, 2}) {
        for (const clause_list* f : {&sat, &unsat}) {
            SCOPED_TRACE("check level " + std::to_string(level) + (f == &sat ? ", sat" : ", unsat"));
            checking();
            params().set_int64(params::check_level, level);
            auto s = load(*f);
            ASSERT_TRUE(s->checker);
            const uint32_t unit[1] = {lit_of(*s, 1)};
            const uint32_t equivalent[2] = {lit_of(*s, -6), lit_of(*s, 7)};
            // Neither follows by unit propagation from the original clauses.
            s->checker_import_literals(1, unit);
            EXPECT_FALSE(s->check_line());
            s->checker_import_literals(2, equivalent);
            EXPECT_FALSE(s->check_line());
            EXPECT_TRUE(logged("Failed to check clause"));
            take();
            const uint64_t unchecked = s->checker->unchecked;
            s->sweep();
            EXPECT_GE(stat(*s, kis::stat_id::sweep_units), 1u);
            if (f == &sat) {
                EXPECT_GE(stat(*s, kis::stat_id::sweep_equivalences), 1u);
                EXPECT_EQ(s->values[unit[0]], 1);
                // The checker holds what the sweep derived.
                s->checker_import_literals(1, unit);
                EXPECT_TRUE(s->check_line());
                s->checker_import_literals(2, equivalent);
                EXPECT_TRUE(s->check_line());
            }
            if (level == 1) {
                EXPECT_GT(s->checker->unchecked, unchecked);
            } else {
                EXPECT_EQ(s->checker->unchecked, unchecked);
            }
            const int expected = brute_force(*f, 7) ? 10 : 20;
            EXPECT_EQ(expected, f == &sat ? 10 : 20);
            EXPECT_EQ(static_cast<int>(s->ksat_solve()), expected);
            if (expected == 10) {
                EXPECT_TRUE(model_ok(*s, *f));
            }
            for (const std::string& m : take())
                if (m.find("Failed to check") != std::string::npos || m.find("non-existing") != std::string::npos)
                    ADD_FAILURE() << m;
            s.reset();
            const ksat_test::replay_result r =
                ksat_test::replay_rup(*f, ksat_test::decode_binary(ksat_test::read_file(proof_path_)), 7);
            EXPECT_GT(r.added, 2u);
            EXPECT_EQ(r.failed, 0u);
            EXPECT_EQ(r.empty, expected == 20);
        }
    }
}

// ---------------------------------------------------------------- definitions

class KsatDefinition : public KsatSweep {
protected:
    // The solver in occurrence mode, as elimination leaves it.
    std::unique_ptr<kis::ksat_solver> dense(const clause_list& f) {
        auto s = load(f);
        s->ksat_flush_large_watches();
        s->watching = false;
        s->occur_irredundant_clauses();
        return s;
    }
};

TEST_F(KsatDefinition, ParityDefinitionWithOneAndThreeCores) {
    // x = a xor b (not an and or if-then-else gate of x) and one more clause of x.
    const clause_list f = {{-1, 2, 3}, {-1, -2, -3}, {1, -2, 3}, {1, 2, -3}, {1, 4, 5}};
    for (int cores : {1, 3}) {
        params().set_int64(params::definition_cores, cores);
        auto s = dense(f);
        const uint64_t solved = stat(*s, kis::stat_id::ksub_solved);
        ASSERT_TRUE(s->find_definition(lit_of(*s, 1))) << cores;
        EXPECT_EQ(stat(*s, kis::stat_id::ksub_solved) - solved, static_cast<uint64_t>(cores));
        EXPECT_EQ(stat(*s, kis::stat_id::definitions_checked), 1u);
        EXPECT_EQ(stat(*s, kis::stat_id::definits_extracted), 1u);
        EXPECT_EQ(stat(*s, kis::stat_id::definition_units), 0u);
        // Two gate clauses on each side; (x | d | e) is not among them.
        EXPECT_EQ(s->gate_clauses[0].size(), 2u);
        EXPECT_EQ(s->gate_clauses[1].size(), 2u);
        for (const auto& u : s->gate_clauses[0]) EXPECT_FALSE(u.binary());
        EXPECT_EQ(s->gate_statistic, kis::stat_id::definits_eliminated);
        EXPECT_TRUE(s->resolve_gate_clauses);
    }
}

TEST_F(KsatDefinition, OneSidedCoreGivesAUnitAndOffDoesNothing) {
    // The negative occurrences of x alone are contradictory: x is false.
    const clause_list f = {{-1, 2, 3}, {-1, -2, 3}, {-1, 2, -3}, {-1, -2, -3}, {1, 4, 5}};
    for (bool proving : {false, true}) {
        if (proving) checking();
        auto s = dense(f);
        ASSERT_TRUE(s->find_definition(lit_of(*s, 1)));
        EXPECT_EQ(stat(*s, kis::stat_id::definition_units), 1u);
        EXPECT_TRUE(s->gate_clauses[0].empty());
        EXPECT_EQ(s->values[lit_of(*s, -1)], 1);
        EXPECT_TRUE(s->lemma_buffer.empty());
        EXPECT_FALSE(logged("Failed to check"));
    }
    params().set_bool(params::definitions_use, false);
    auto s = dense(f);
    EXPECT_FALSE(s->find_definition(lit_of(*s, 1)));
    EXPECT_EQ(stat(*s, kis::stat_id::definitions_checked), 0u);
    EXPECT_EQ(stat(*s, kis::stat_id::ksub_solved), 0u);
}

TEST_F(KsatDefinition, AbortedResolveGivesNoDefinition) {
    const clause_list f = {{-1, 2, 3}, {-1, -2, -3}, {1, -2, 3}, {1, 2, -3}, {1, 4, 5}};
    params().set_int64(params::definition_cores, 3);
    params().set_int64(params::definition_ticks, 0);
    auto s = dense(f);
    // No tick allowance: the first solve already stops without an answer.
    EXPECT_FALSE(s->find_definition(lit_of(*s, 1)));
    EXPECT_EQ(stat(*s, kis::stat_id::definits_extracted), 0u);
    EXPECT_TRUE(s->gate_clauses[0].empty());
    EXPECT_TRUE(s->gate_clauses[1].empty());
    EXPECT_EQ(s->values[lit_of(*s, 1)], 0);
}

// ---------------------------------------------------------------- whole runs

// Whole runs at a check level: (answers sat, unsat, swept variables, definitions checked).
struct whole_run_counts {
    int answers[2] = {0, 0};
    uint64_t swept = 0, definitions = 0, checked = 0;
    // Runs whose proof did not replay.
    uint64_t proofs_failed = 0;
};

class KsatSweepRuns : public KsatSweep {
protected:
    whole_run_counts whole_runs(int64_t check_level, bool proof) {
        checking();
        params().set_int64(params::check_level, check_level);
        params().set_bool(params::proof_use, proof);
        params().set_bool(params::quiet_mode_use, true);
        params().set_int64(params::sweep_effort, 1000);
        params().set_int64(params::probe_init_interval, 0);
        params().set_int64(params::probe_interval, 1);
        params().set_int64(params::eliminate_init_interval, 0);
        params().set_int64(params::eliminate_interval, 1);
        proof_path_ = scratch_.add(ksat_test::proof_file_path("sweep_runs"));
        std::mt19937 rng(99);
        whole_run_counts n;
        for (int i = 0; i < 60; ++i) {
            int vars = 0;
            clause_list f;
            if (i % 3 == 0) {
                f = gate_chain(2 + i % 5, vars);
                if (i % 2) f.push_back({-(vars), -(vars - 1)});
            } else {
                vars = 8 + i % 9;
                const int m = static_cast<int>(vars * 4.1);
                ksat_test::append_raw_3sat(rng, vars, m, f);
                for (int k = 0; k + 2 < vars; k += 3) and_gate(f, k + 1, k + 2, k + 3);
            }
            const int expected = brute_force(f, vars) ? 10 : 20;
            auto s = std::make_unique<kis::ksat_solver>();
            if (proof) s->instance_settings.proof_file_name = proof_path_;
            s->init_solver();
            if (proof) {
                EXPECT_TRUE(s->write_proof());
            }
            EXPECT_TRUE(ksat_test::add_all(*s, f));
            EXPECT_EQ(static_cast<int>(s->ksat_solve()), expected) << "instance " << i;
            if (expected == 10) {
                EXPECT_TRUE(model_ok(*s, f)) << "instance " << i;
            }
            n.answers[expected == 10 ? 0 : 1]++;
            n.swept += stat(*s, kis::stat_id::sweep_variables);
            n.definitions += stat(*s, kis::stat_id::definitions_checked);
            if (s->checker) n.checked += s->checker->checked;
            if (proof) {
                s.reset();
                const ksat_test::replay_result r =
                    ksat_test::replay_rup(f, ksat_test::decode_binary(ksat_test::read_file(proof_path_)), vars);
                if (r.failed != 0 || r.empty != (expected == 20)) ++n.proofs_failed;
            }
        }
        return n;
    }
};

TEST_F(KsatSweepRuns, WholeRunsWithSweepingAndDefinitionsAgreeWithBruteForce) {
    const whole_run_counts n = whole_runs(2, true);
    EXPECT_GT(n.answers[0], 5);
    EXPECT_GT(n.answers[1], 5);
    EXPECT_GT(n.swept, 0u);
    EXPECT_EQ(n.proofs_failed, 0u);
    EXPECT_FALSE(logged("Failed to check"));
    EXPECT_FALSE(logged("non-existing clause"));
    std::printf("swept %llu definitions %llu\n", (unsigned long long)n.swept, (unsigned long long)n.definitions);
}

// Below level 2 the sub-solver's lemmas stay out of the checker: what the
// sweep and the definitions derive from them is stored unchecked, so the
// learned clauses that rest on it still check.
TEST_F(KsatSweepRuns, CheckLevelOneKeepsTheCheckerInStepWithSweepingAndDefinitions) {
    for (bool proof : {false, true}) {
        const whole_run_counts n = whole_runs(1, proof);
        EXPECT_GT(n.swept, 0u) << proof;
        EXPECT_GT(n.definitions, 0u) << proof;
        EXPECT_GT(n.checked, 100u) << proof;
        EXPECT_EQ(n.proofs_failed, 0u) << proof;
        EXPECT_FALSE(logged("Failed to check")) << proof;
        EXPECT_FALSE(logged("non-existing clause")) << proof;
    }
}

TEST_F(KsatDefinition, OneSidedCoreUnitAtCheckLevelOneIsStoredUnchecked) {
    const clause_list f = {{-1, 2, 3}, {-1, -2, 3}, {-1, 2, -3}, {-1, -2, -3}, {1, 4, 5}};
    checking();
    params().set_int64(params::check_level, 1);
    params().set_bool(params::proof_use, false);
    auto s = dense(f);
    ASSERT_TRUE(s->checker);
    const uint64_t unchecked = s->checker->unchecked, checked = s->checker->checked;
    ASSERT_TRUE(s->find_definition(lit_of(*s, 1)));
    EXPECT_EQ(s->values[lit_of(*s, -1)], 1);
    EXPECT_EQ(s->checker->unchecked, unchecked + 1);
    EXPECT_EQ(s->checker->checked, checked);
    EXPECT_FALSE(logged("Failed to check"));
    // The checker holds the unit: the clause (-1) is implied there.
    s->checker_import_literals(1, std::vector<uint32_t>{lit_of(*s, -1)}.data());
    EXPECT_TRUE(s->check_line());
}

}  // namespace
