// Whole runs with the root-level simplifications forced to run often: the
// answers, models and cores stay right under incremental use, and every
// derived clause passes the online proof checkers.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sat/cdst/proof/checker.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// x_i <-> x_{i+1} (or its negation) along a chain, plus a few random
// ternary clauses so that something is left to search.
clause_list equivalence_chain(std::mt19937& rng, int vars) {
    clause_list out;
    for (int v = 1; v < vars; ++v) {
        const int w = rng() % 2 ? v + 1 : -(v + 1);
        out.push_back({-v, w});
        out.push_back({v, -w});
    }
    const clause_list extra = random_ksat(rng, vars, vars / 2, 3);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// Groups of variables with at least one and at most one true (pairwise),
// and random binary links between the groups.
clause_list at_most_one_groups(std::mt19937& rng, int groups, int size) {
    clause_list out;
    for (int g = 0; g < groups; ++g) {
        clause at_least;
        for (int i = 0; i < size; ++i) at_least.push_back(g * size + i + 1);
        out.push_back(at_least);
        for (int i = 0; i < size; ++i)
            for (int j = i + 1; j < size; ++j) out.push_back({-(g * size + i + 1), -(g * size + j + 1)});
    }
    const int vars = groups * size;
    const clause_list links = random_ksat(rng, vars, vars / 2, 2);
    out.insert(out.end(), links.begin(), links.end());
    return out;
}

// XOR chains x1 ^ x2 ^ x3 = parity written as four clauses each.
clause_list xor_chain(std::mt19937& rng, int vars) {
    clause_list out;
    for (int v = 1; v + 2 <= vars; v += 2) {
        const bool odd = rng() % 2;
        for (int m = 0; m < 8; ++m) {
            const int a = (m & 1) ? v : -v, b = (m & 2) ? v + 1 : -(v + 1), c = (m & 4) ? v + 2 : -(v + 2);
            const int negatives = (a < 0) + (b < 0) + (c < 0);
            if ((negatives % 2 == 1) == odd) out.push_back({a, b, c});
        }
    }
    return out;
}

class CdstSimplifyRuns : public engine_test {
protected:
    // Every technique on, each scheduled at every chance.
    void force_all() {
        set_bool(P::check_internal, true);
        set_int(P::probe_interval, 1);
        set_int(P::subsume_interval, 1);
        set_int(P::reduce_interval, 10);
        set_bool(P::reducing, false);
        set_int(P::vivify_redundant_eff, 1000);
    }
    int solve_forced(const std::vector<int>& as = {}) {
        state->limit("preprocessing", 2);
        return solve(as);
    }
    void expect_no_checker_lines() {
        const auto lines = take_messages();
        for (const char* fault : {"Failed to check derived clause", "Deleted clause not in proof",
                                  "Finalize check failed", "Failed to build chain for clause"}) {
            size_t n = 0;
            for (const auto& l : lines) n += l.find(fault) != std::string::npos;
            EXPECT_EQ(n, 0u) << fault;
        }
        size_t errors = 0;
        std::string first;
        for (const auto& l : lines)
            if (l.find("{ERROR}") != std::string::npos || l.find("error") != std::string::npos) {
                if (!errors) first = l;
                ++errors;
            }
        EXPECT_EQ(errors, 0u) << first;
    }
};

TEST_F(CdstSimplifyRuns, IncrementalSoakWithForcedSimplification) {
    force_all();
    std::mt19937 rng(2912);
    int rounds = 0, sat = 0, unsat_with_core = 0;
    uint64_t substituted = 0, probed = 0, subsumed = 0, vivified = 0, transred = 0, restored = 0;
    while (rounds < 1000) {
        const int vars = 10 + static_cast<int>(rng() % 6);
        make_engine();
        clause_list cs;
        for (int step = 0; step < 25 && rounds < 1000; ++step, ++rounds) {
            clause_list more;
            switch (rng() % 4) {
                case 0: more = random_ksat(rng, vars, 1 + static_cast<int>(rng() % 3), 2); break;
                case 1: more = random_ksat(rng, vars, 2 + static_cast<int>(rng() % 3), 3); break;
                case 2: {
                    const int a = 1 + static_cast<int>(rng() % vars), b = 1 + static_cast<int>(rng() % vars);
                    if (a != b) more = {{-a, b}, {a, -b}};
                    break;
                }
                default: more = random_ksat(rng, vars, 1, 4); break;
            }
            cs.insert(cs.end(), more.begin(), more.end());
            add_clauses(more);
            const std::vector<int> as = random_assumptions(rng, vars);
            const int res = solve_forced(as);
            ASSERT_NO_FATAL_FAILURE(check_answer(res, vars, cs, as, rounds, sat, unsat_with_core));
            substituted += state->simp.substituted;
            drop_assumptions();
            if (state->inconsistent) break;
        }
        probed += state->simp.probed;
        subsumed += state->simp.subsumed + state->simp.strengthened;
        vivified += state->simp.vivify_checks;
        transred += state->simp.transred_rounds;
        restored += state->restored_clauses;
    }
    EXPECT_GT(sat, 100);
    EXPECT_GT(unsat_with_core, 20);
    EXPECT_GT(substituted, 0u);
    EXPECT_GT(probed, 0u);
    EXPECT_GT(subsumed, 0u);
    EXPECT_GT(vivified, 0u);
    EXPECT_GT(transred, 0u);
    EXPECT_GT(restored, 0u);  // later clauses and assumptions over substituted variables
    expect_no_checker_lines();
}

// A stop at every check of the first call in turn (the countdown of "terminate"), so that one
// lands in each step of the root-level simplifications, among them the set-up of vivification
// and the subsumption that opens variable elimination. The stopped call answers 102 or right;
// the same solver then answers right under assumptions, with the simplifications on again.
TEST_F(CdstSimplifyRuns, StopAtEveryCheckOfSimplificationLeavesTheSolverRight) {
    force_all();
    set_bool(P::check_proof, true);
    // The countdown writes a warning at every check: errors alone are kept.
    auto& lm = services().log_manager;
    lm.set_console_level(bh::logs::error);
    lm.set_file_level(bh::logs::error);
    lm.set_syslog_level(bh::logs::error);
    std::mt19937 rng(4409);
    int sat = 0, unsat_with_core = 0, stops = 0, vivify_setup_stops = 0, elim_opening_stops = 0;
    for (int family = 0; family < 4; ++family) {
        clause_list f;
        int vars = 0;
        switch (family) {
            case 0: vars = 13; f = random_ksat(rng, vars, 52, 3); break;
            case 1: vars = 12; f = pigeonhole(4, 3); break;
            case 2: vars = 12; f = at_most_one_groups(rng, 4, 3); break;
            default: vars = 13; f = xor_chain(rng, vars); { auto e = random_ksat(rng, vars, 12, 3); f.insert(f.end(), e.begin(), e.end()); } break;
        }
        for (int countdown = 1; countdown <= 3000; ++countdown) {
            SCOPED_TRACE("family " + std::to_string(family) + ", stop at check " + std::to_string(countdown));
            make_engine();
            cdst::connect_proof_checkers(*state);
            add_clauses(f);
            state->limit("terminate", countdown);
            const int first = solve_forced();
            const bool stopped = first == 102;
            if (stopped) {
                ++stops;
                // Vivification begun and nothing scheduled: the stop came during its set-up.
                if (state->simp.vivifications > 0 && state->simp.vivify_scheduled == 0) ++vivify_setup_stops;
                if (state->simp.elim_phases > 0 && state->simp.elim_rounds == 0) ++elim_opening_stops;
            } else {
                ASSERT_NO_FATAL_FAILURE(check_answer(first, vars, f, {}, countdown, sat, unsat_with_core));
            }
            for (int call = 0; call < 4 && !state->inconsistent; ++call) {
                // The same instance again first, then under assumptions.
                const std::vector<int> as = call == 0 ? std::vector<int>{} : random_assumptions(rng, vars);
                // The first later call searches at once: whatever the stop left is searched on as it is.
                const int res = call == 1 ? solve_forced(as) : solve(as);
                ASSERT_NO_FATAL_FAILURE(check_answer(res, vars, f, as, countdown, sat, unsat_with_core));
                drop_assumptions();
            }
            expect_no_checker_lines();
            if (!stopped) break;  // the first call ran to its answer: later checks stop nothing
        }
    }
    EXPECT_GT(stops, 100);
    EXPECT_GT(vivify_setup_stops, 0);
    EXPECT_GT(elim_opening_stops, 0);
    EXPECT_GT(sat, 0);
}

struct proof_mode {
    const char* name;
    bool lrat_use;
    bool external;
    bool hyper_binary = true;
};

TEST_F(CdstSimplifyRuns, ProofsCheckOnStructuredFamilies) {
    // Without hyper-binary resolvents a failed probe's units are chained
    // through the reasons on its implication path.
    for (const proof_mode m : {proof_mode{"rup", false, false}, proof_mode{"lrat", true, false},
                               proof_mode{"lrat external", true, true},
                               proof_mode{"lrat without hyper binaries", true, false, false}}) {
        SCOPED_TRACE(m.name);
        force_all();
        set_bool(P::check_proof, true);
        set_bool(P::check_proof_lrat, m.lrat_use);
        set_bool(P::lrat_use, m.lrat_use);
        set_bool(P::lrat_external_use, m.external);
        set_bool(P::probe_hbr, m.hyper_binary);
        std::mt19937 rng(31);
        uint64_t totals[8] = {};
        for (int round = 0; round < 40; ++round) {
            clause_list f;
            int vars = 0;
            switch (round % 5) {
                case 0: vars = 18; f = random_ksat(rng, vars, static_cast<int>(4.26 * vars), 3); break;
                case 1: vars = 20; f = equivalence_chain(rng, vars); break;
                case 2: vars = 18; f = at_most_one_groups(rng, 6, 3); break;
                case 3: vars = 19; f = xor_chain(rng, vars); { auto e = random_ksat(rng, vars, 30, 3); f.insert(f.end(), e.begin(), e.end()); } break;
                default: vars = 20; f = pigeonhole(5, 4); break;
            }
            make_engine();
            cdst::connect_proof_checkers(*state);
            add_clauses(f);
            const int res = solve_forced();
            ASSERT_EQ(res, brute_force_sat(vars, f) ? 10 : 20) << "round " << round;
            if (res == 10) {
                ASSERT_TRUE(satisfies(f, [this](int l) { return model_true(l); }));
            }
            const auto& s = state->simp;
            totals[0] += s.failed_literals;
            totals[1] += s.hbrs;
            totals[2] += s.substituted;
            totals[3] += s.ternary_added;
            totals[4] += s.duplicates + s.dedupe_units;
            totals[5] += s.subsumed + s.strengthened;
            totals[6] += s.vivify_subsumed + s.vivify_strengthened;
            totals[7] += s.transred_removed + s.transred_failed;
        }
        // Each technique did something over the families (and was checked).
        const char* names[8] = {"failed literals", "hyper binaries", "substituted", "ternary", "dedupe",
                                "subsumption", "vivification", "transred"};
        for (int k = 0; k < 8; ++k)
            if (k != 1 || m.hyper_binary) EXPECT_GT(totals[k], 0u) << names[k];
        if (!m.hyper_binary) EXPECT_EQ(totals[1], 0u);
        expect_no_checker_lines();
    }
}

}  // namespace
