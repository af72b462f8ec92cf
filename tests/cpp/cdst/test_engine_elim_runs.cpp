// Whole runs with bounded variable elimination forced: incremental answers,
// models and cores stay right while variables come and go, and every step
// passes the online proof checkers.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "sat/cdst/proof/checker.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// Definitions x = a AND b, x = a XOR b and x = ITE(c, a, b) over fresh
// outputs, and random clauses over all variables.
clause_list gate_circuit(std::mt19937& rng, int inputs, int gates, int extra) {
    clause_list out;
    int next = inputs + 1;
    // Gives a variable from 1 to below - 1, so with next = 4 a gate reads from 1 to 3. Earlier
    // outputs are in that range, which lets gates stack up, but a gate never reads itself or a
    // later one, so the definitions stay acyclic. below must be at least 2, or the modulo divides
    // by zero.
    auto pick = [&](int below) { return 1 + static_cast<int>(rng() % static_cast<unsigned>(below - 1)); };
    for (int g = 0; g < gates; ++g, ++next) {
        const int x = next, a = pick(next), b = pick(next), c = pick(next);
        // With two equal inputs the three gate forms would degenerate into tautologies or repeated
        // literals. The output then becomes a plain equivalence x = a, and the number x is still
        // used up, so the circuit spans inputs + gates variables in either case.
        if (a == b || a == c || b == c) {
            out.push_back({-x, a});
            out.push_back({x, -a});
            continue;
        }
        switch (rng() % 3) {
            // AND: x forces both inputs, and both inputs together force x.
            case 0: out.insert(out.end(), {{-x, a}, {-x, b}, {x, -a, -b}}); break;
            // XOR: the first two clauses forbid x with equal inputs, the last two forbid -x with
            // different ones.
            case 1: out.insert(out.end(), {{-x, a, b}, {-x, -a, -b}, {x, -a, b}, {x, a, -b}}); break;
            // ITE with c as the condition: the two clauses with -c tie x to a when c is true, the
            // two with c tie x to b when c is false.
            default: out.insert(out.end(), {{-x, -c, a}, {x, -c, -a}, {-x, c, b}, {x, c, -b}}); break;
        }
    }
    // After the loop next is one past the last output, so next - 1 covers inputs and gate outputs
    // alike, for example 8 + 12 = 20 variables.
    const clause_list more = random_ksat(rng, next - 1, extra, 3);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

class CdstElimRuns : public engine_test {
protected:
    // Sets the three intervals to their smallest useful step, so that small formulas reach these
    // techniques at all, and turns the internal checks on. The tests call it before make_engine.
    void force_elim() {
        set_bool(P::check_internal, true);
        set_int(P::elim_interval, 1);
        set_int(P::subsume_interval, 1);
        set_int(P::probe_interval, 1);
    }
    int solve_forced(const std::vector<int>& as = {}) {
        // The limit is set again ahead of each call, so later incremental calls ask for
        // preprocessing just as the first one does.
        state->limit("preprocessing", 3);
        return solve(as);
    }
    // Scans the collected log for failure wording instead of asking the checkers for a result. A
    // line that matches several patterns counts once, and the first matching line is printed as
    // the reason. A checker message with new wording has to be added to the patterns, or it passes
    // unnoticed.
    void expect_no_checker_lines() {
        const auto lines = take_messages();
        size_t errors = 0;
        std::string first;
        for (const auto& l : lines)
            if (l.find("Failed to") != std::string::npos || l.find("not in proof") != std::string::npos ||
                l.find("check failed") != std::string::npos || l.find("{ERROR}") != std::string::npos ||
                l.find("error") != std::string::npos) {
                if (!errors) first = l;
                ++errors;
            }
        EXPECT_EQ(errors, 0u) << first;
    }
};

// The MaxSAT pattern: new variables between calls, clauses and assumptions
// over whatever elimination removed, freezing and melting. The parameter adds
// blocked clauses (1), covered clauses (2), instantiation (3) and compaction
// at every chance (4); 5 takes globally blocked clauses by conditioning with
// compaction instead of elimination, which would leave it nothing to remove.
class CdstElimSoak : public CdstElimRuns, public ::testing::WithParamInterface<int> {};

TEST_P(CdstElimSoak, IncrementalSoakAgreesWithBruteForce) {
    force_elim();
    // The parameter works as a threshold: value 3 also turns on what 1 and 2 do. Each switch is
    // written even when it is false, so no default can decide the case.
    set_bool(P::block_use, GetParam() >= 1);
    set_bool(P::cover_use, GetParam() >= 2);
    set_bool(P::instantiate, GetParam() >= 3);
    if (GetParam() >= 2) set_int(P::elim_rounds, 4);
    if (GetParam() >= 4) {
        set_int(P::compact_int, 1);
        set_int(P::compact_min, 1);
    }
    if (GetParam() >= 5) {
        set_bool(P::condition_use, true);
        set_int(P::condition_interval, 1);
        set_bool(P::elim_use, false);
    }
    // Counts engines only for its parity: from parameter 2 on, the first engine gets the
    // occurrence limit 100, the second 2, the third 100 again.
    int engines = 0;
    std::mt19937 rng(3030);
    // rounds runs across engines. An engine serves at most 25 steps, so 1000 rounds take at least
    // 40 engines.
    int rounds = 0, sat = 0, unsat_with_core = 0;
    uint64_t eliminated = 0, gates = 0, backward = 0, restored = 0, reactivated = 0, blocked = 0, covered = 0, instantiated = 0;
    uint64_t compactions = 0, renumbered_reused = 0, conditioned = 0;
    while (rounds < 1000) {
        // Starts with 8 to 12 variables. Growth below stops once 20 is reached, and a step from 19
        // can add 2, so 21 is the maximum. The bound matters because the answers are compared with
        // brute force.
        int vars = 8 + static_cast<int>(rng() % 5);
        // Every other engine eliminates less and leaves clauses to cover.
        if (GetParam() >= 2) set_int(P::elim_occur_limit, engines++ % 2 ? 2 : 100);
        make_engine();
        clause_list cs;
        std::vector<int> frozen;
        for (int step = 0; step < 25 && rounds < 1000; ++step, ++rounds) {
            if (vars < 20 && rng() % 3 == 0) vars += 1 + static_cast<int>(rng() % 2);
            clause_list more;
            switch (rng() % 5) {
                case 0: more = random_ksat(rng, vars, 1 + static_cast<int>(rng() % 3), 2); break;
                case 1: more = random_ksat(rng, vars, 2 + static_cast<int>(rng() % 4), 3); break;
                // Since vars is at least 8, this is vars - 3 inputs and 3 gates: with 8 variables
                // the outputs are 6, 7 and 8. They may already occur in earlier clauses, so here a
                // definition can also constrain old variables.
                case 2: more = gate_circuit(rng, std::max(3, vars - 3), std::min(3, vars - 3), 0); break;
                case 3: {
                    // A clause over variables elimination is likely to have removed
                    // (compaction leaves them without an internal variable).
                    for (int v = 1; v <= vars && more.empty(); ++v)
                        if (ext->ext_to_int.size() > static_cast<size_t>(v)) {
                            // ext_to_int maps the outside number to the engine's own, and 0 means
                            // that the variable has no internal number at the moment. The size
                            // test above is needed because variables the engine has not seen yet
                            // lie beyond the table.
                            const int32_t i = ext->ext_to_int[static_cast<size_t>(v)];
                            if (!i || state->vflags(i).status >= cdst::status_eliminated) {
                                // The loop ends once more is filled, so this case adds at most one
                                // clause. If no variable qualifies, more stays empty and the step
                                // just solves again under new assumptions.
                                more.push_back({rng() % 2 ? v : -v, 1 + static_cast<int>(rng() % vars)});
                                if (!i) ++renumbered_reused;
                            }
                        }
                    // When the partner is the same variable the clause shrinks to a unit: both (3
                    // | 3) and (-3 | 3) become a single literal, so no duplicate or tautology is
                    // added.
                    if (!more.empty() && std::abs(more[0][0]) == std::abs(more[0][1])) more[0].pop_back();
                    break;
                }
                default: more = random_ksat(rng, vars, 1, 4); break;
            }
            // cs keeps the clauses as they were given since this engine was made. The engine
            // rewrites and removes its own, so only this copy can serve as the reference for
            // answers, models and cores.
            cs.insert(cs.end(), more.begin(), more.end());
            add_clauses(more);
            // frozen gets one entry per freeze call, duplicates included, and each melt takes back
            // one entry. A variable is thus melted no more often than it was frozen.
            if (rng() % 6 == 0) {
                const int v = 1 + static_cast<int>(rng() % vars);
                ext->freeze(v);
                frozen.push_back(v);
            } else if (!frozen.empty() && rng() % 6 == 0) {
                ext->melt(frozen.back());
                frozen.pop_back();
            }
            const std::vector<int> as = random_assumptions(rng, vars);
            const int res = solve_forced(as);
            // The wrapper is needed because a failed ASSERT inside check_answer leaves only that
            // helper; without it the soak would go on after a wrong answer. The assumptions are
            // dropped only after the check.
            ASSERT_NO_FATAL_FAILURE(check_answer(res, vars, cs, as, rounds, sat, unsat_with_core));
            drop_assumptions();
            // Once the clauses alone are contradictory, further additions cannot change the
            // answer, so a fresh engine takes over. The break skips the loop increment, and this
            // last step is not counted in rounds.
            if (state->inconsistent) break;
            // These formulas rarely reach a conflict, so the search seldom
            // gets to compact: compaction also runs between the calls.
            if (GetParam() >= 4 && state->max_var > state->vars_active) {
                // Returns to the root level first, so compaction does not run on top of decisions
                // left by the last call. The condition above skips the work when there are no
                // inactive variables to squeeze out.
                state->backtrack_to_level(0);
                state->compact();
            }
        }
        // The statistics belong to the current engine, so they are added up here, before the next
        // make_engine replaces it.
        eliminated += state->simp.elim_eliminated;
        gates += state->simp.gates;
        backward += state->simp.elim_backward_subsumed + state->simp.elim_backward_strengthened;
        restored += state->restored_clauses;
        reactivated += static_cast<uint64_t>(state->vars_reactivated);
        blocked += state->simp.blocked_clauses + state->simp.pure_literals;
        covered += state->simp.cover_total;
        instantiated += state->simp.instantiations;
        compactions += state->compactions;
        conditioned += state->cond.condition_removed;
    }
    // The lower bounds below show that the runs really exercised each technique. Without them the
    // comparison with brute force would also pass if nothing had ever been eliminated, blocked or
    // restored.
    const bool eliminating = GetParam() < 5;
    if (GetParam() >= 1 && eliminating) {
        EXPECT_GT(blocked, 0u);
    }
    if (!eliminating) {
        EXPECT_GT(conditioned, 1000u);
    }
    // Compacting before every call changes which clauses are left to cover.
    if (GetParam() >= 2 && GetParam() < 4) {
        EXPECT_GT(covered, 0u);
    }
    if (GetParam() >= 3 && eliminating) {
        EXPECT_GT(instantiated, 0u);
    }
    EXPECT_GT(sat, 100);
    EXPECT_GT(unsat_with_core, 20);
    if (eliminating) {
        EXPECT_GT(eliminated, 100u);
        EXPECT_GT(gates, 0u);
        EXPECT_GT(backward, 0u);
    }
    EXPECT_GT(restored, 0u);
    if (GetParam() < 4) {
        EXPECT_GT(reactivated, 0u);
    } else {
        // Removed variables come back under new internal numbers.
        EXPECT_GT(compactions, 100u);
        EXPECT_GT(renumbered_reused, 20u);
    }
    expect_no_checker_lines();
}

INSTANTIATE_TEST_SUITE_P(ClauseEliminations, CdstElimSoak, ::testing::Values(0, 1, 2, 3, 4, 5));

struct proof_mode {
    const char* name;
    bool lrat_use;
    bool external;
};

// Runs three proof modes with three sets of techniques, nine combinations of 60 formulas each, and
// lets the connected checkers follow the steps of each run.
TEST_F(CdstElimRuns, EliminationProofsCheck) {
    for (const proof_mode m : {proof_mode{"rup", false, false}, proof_mode{"lrat", true, false},
                               proof_mode{"lrat external", true, true}})
    for (const int extra : {0, 1, 2}) {
        // 1: covered clauses, 2: also instantiation.
        const bool cover = extra >= 1;
        SCOPED_TRACE(std::string(m.name) + " " + std::to_string(extra));
        set_bool(P::instantiate, extra >= 2);
        force_elim();
        set_bool(P::block_use, true);
        set_bool(P::cover_use, cover);
        set_int(P::elim_rounds, 4);
        set_bool(P::check_proof, true);
        set_bool(P::check_proof_lrat, m.lrat_use);
        set_bool(P::lrat_use, m.lrat_use);
        set_bool(P::lrat_external_use, m.external);
        // Seeded anew for each combination. The formulas do not depend on the engine, so all nine
        // combinations see the same 60 and differ only in their options.
        std::mt19937 rng(77);
        uint64_t eliminated = 0, gates = 0, backward = 0, units = 0, strengthened = 0, blocked = 0, block_rounds = 0;
        uint64_t covered = 0, instantiated = 0;
        for (int round = 0; round < 60; ++round) {
            clause_list f;
            int vars = 0;
            switch (round % 3) {
                // 4.1 * 18 is cut to 73 clauses, close to the ratio where random 3-SAT turns from
                // mostly satisfiable to mostly unsatisfiable, so both answers are likely to occur.
                case 0: vars = 18; f = random_ksat(rng, vars, static_cast<int>(4.1 * vars), 3); break;
                case 1: vars = 20; f = gate_circuit(rng, 8, 12, 14 + round % 7); break;
                default: vars = 16; f = random_ksat(rng, vars, 20, 2); { auto e = random_ksat(rng, vars, 30, 3); f.insert(f.end(), e.begin(), e.end()); } break;
            }
            // Every other run keeps clauses for the blocked-clause rounds.
            set_int(P::elim_occur_limit, round % 2 ? 2 : 100);
            make_engine();
            // The checkers are connected before the first clause goes in. They have to know the
            // original clauses, since later proof steps are justified from them.
            cdst::connect_proof_checkers(*state);
            add_clauses(f);
            const int res = solve_forced();
            ASSERT_EQ(res, brute_force_sat(vars, f) ? 10 : 20) << "round " << round;
            if (res == 10) {
                // Checked on the formula as given, so values of eliminated variables have to be
                // rebuilt correctly too.
                ASSERT_TRUE(satisfies(f, [this](int l) { return model_true(l); }));
            }
            const auto& s = state->simp;
            eliminated += s.elim_eliminated;
            gates += s.gates;
            backward += s.elim_backward_subsumed + s.elim_backward_strengthened;
            units += s.elim_units;
            strengthened += s.elim_strengthened;
            blocked += s.blocked_clauses + s.pure_literals;
            // Used only in the failure message, to tell rounds that found nothing from rounds that
            // did not run.
            block_rounds += s.block_rounds;
            covered += s.cover_total;
            instantiated += s.instantiations;
        }
        if (cover) {
            EXPECT_GT(covered, 0u);
        }
        if (extra >= 2) {
            EXPECT_GT(instantiated, 0u);
        }
        EXPECT_GT(blocked, 0u) << block_rounds << " rounds";
        EXPECT_GT(eliminated, 0u);
        EXPECT_GT(gates, 0u);
        EXPECT_GT(backward, 0u);
        EXPECT_GT(units, 0u);
        EXPECT_GT(strengthened, 0u);
        expect_no_checker_lines();
    }
}

// Preprocessing only ("conflicts" 0), the reduced formula written out: the
// peer gives the expected answer on it, and the run continued from there
// extends its model to the original clauses.
TEST_F(CdstElimRuns, ReducedFormulaRoundTripsThroughAPeer) {
    const char* peer = "/usr/bin/picosat";
    if (access(peer, X_OK) != 0) GTEST_SKIP() << "needs picosat";
    force_elim();
    // A round decided by the first call skips the export below, so the shortcut is turned off.
    set_bool(P::lucky, false);
    std::mt19937 rng(4242);
    const std::string path = "elim_round_trip.cnf";
    int64_t vars_removed = 0, clauses_before = 0, clauses_after = 0;
    for (int round = 0; round < 24; ++round) {
        clause_list f;
        int vars = 0;
        switch (round % 3) {
            case 0: vars = 20; f = gate_circuit(rng, 8, 12, 10 + round % 9); break;
            case 1: vars = 18; f = random_ksat(rng, vars, 70 + round % 10, 3); break;
            default: vars = 12; f = pigeonhole(4, 3); break;
        }
        make_engine();
        // Gives all variables an internal number first, so the active count taken below is a full
        // baseline even if the random clauses miss some variable.
        for (int v = 1; v <= vars; ++v) ext->internalize(v);
        add_clauses(f);
        const int64_t active = state->vars_active;
        state->limit("preprocessing", 3);
        state->limit("conflicts", 0);
        state->limit("decisions", 0);
        const int first = static_cast<int>(ext->solve(false));
        const bool expected = brute_force_sat(vars, f);
        // Decided by preprocessing alone: there is no open formula to write out, so only the
        // answer is compared. A result of 0 means undecided and goes on to the peer.
        if (first != 0) {
            ASSERT_EQ(first, expected ? 10 : 20);
            continue;
        }
        // Remaining irredundant clauses without root-false literals, and the root units.
        clause_list reduced;
        for (const cdst::Clause* c : state->clauses) {
            if (!c || c->garbage() || c->redundant()) continue;
            clause out;
            bool satisfied = false;
            for (const int32_t lit : *c) {
                // A root-true literal satisfies the clause, which is then left out; a root-false
                // one is dropped. With a false at the root, (a | b | c) is written as (b | c).
                if (state->fixed_at_root(lit)) {
                    satisfied = satisfied || state->val(lit) > 0;
                    continue;
                }
                out.push_back(state->externalize(lit));
            }
            if (!satisfied) reduced.push_back(out);
        }
        // The units are needed because their literals were stripped from the clauses above. The
        // whole trail is written, so it must hold root assignments only; a decision on it would be
        // exported as a fact.
        for (const int32_t lit : state->trail) reduced.push_back({state->externalize(lit)});
        {
            // The enclosing block closes the stream, which flushes the file before the peer opens
            // it.
            std::ofstream out(path);
            out << "p cnf " << vars << " " << reduced.size() << "\n";
            for (const clause& c : reduced) {
                for (const int l : c) out << l << " ";
                out << "0\n";
            }
        }
        FILE* pipe = popen((std::string(peer) + " " + path + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256];
        // Stays 0 if the peer prints no status line, which matches neither expected answer and
        // fails the round.
        int peer_answer = 0;
        while (std::fgets(line, sizeof line, pipe)) {
            if (std::string(line).rfind("s SATISFIABLE", 0) == 0) peer_answer = 10;
            if (std::string(line).rfind("s UNSATISFIABLE", 0) == 0) peer_answer = 20;
        }
        pclose(pipe);
        ASSERT_EQ(peer_answer, expected ? 10 : 20) << "round " << round;
        vars_removed += active - state->vars_active;
        clauses_before += static_cast<int64_t>(f.size());
        clauses_after += static_cast<int64_t>(reduced.size());
        // Continues on the same engine with no new limits, and now has to reach a full answer.
        const int res = solve();
        ASSERT_EQ(res, expected ? 10 : 20) << "round " << round;
        if (res == 10) {
            ASSERT_TRUE(satisfies(f, [this](int l) { return model_true(l); })) << "round " << round;
        }
    }
    std::remove(path.c_str());
    EXPECT_GT(vars_removed, 0);
    std::printf("round trip: %lld variables removed, clauses %lld -> %lld\n", static_cast<long long>(vars_removed),
                static_cast<long long>(clauses_before), static_cast<long long>(clauses_after));
    expect_no_checker_lines();
}

}  // namespace
