// Whole runs with linear constraints enforced by the propagator: answers
// agree with enumeration, models satisfy every constraint, every clause the
// propagator hands over follows from one constraint, and the proof checkers
// find nothing wrong.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "propagator_support.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;
using kind = bh::lp::ineq_type;

// One constraint over 2..7 distinct variables: unit, integer or fractional
// weights, some negative; the bound lands near the middle of its range.
tenth_constraint random_constraint(std::mt19937& rng, int vars) {
    // Weights and bound are kept as integers in tenths, so 10 stands for 1.0 and sums are exact.
    tenth_constraint k;
    const int size = 2 + static_cast<int>(rng() % 6);
    // Style 0 gives weights of 1.0 only, 1 whole numbers from 1.0 to 5.0, 2 tenths from 0.1 to
    // 3.5, and 3 weights of 1.0 or -1.0. In styles 1 and 2 about one weight in eight is negative.
    const int style = static_cast<int>(rng() % 4);
    std::vector<int> pool;
    for (int v = 1; v <= vars; ++v) pool.push_back(v);
    std::shuffle(pool.begin(), pool.end(), rng);
    // low sums the negative weights and high the positive ones, so every reachable left side lies
    // between them: weights 10, -10, 10 give -10 to 20.
    long low = 0, high = 0;
    for (int i = 0; i < size && i < vars; ++i) {
        int c = 10;
        if (style == 1) c = 10 * (1 + static_cast<int>(rng() % 5));
        if (style == 2) c = 1 + static_cast<int>(rng() % 35);
        if (style == 3 || (style > 0 && rng() % 4 == 0)) c = rng() % 2 ? -c : c;
        k.terms.emplace_back(pool[static_cast<size_t>(i)], c);
        (c < 0 ? low : high) += c;
    }
    std::sort(k.terms.begin(), k.terms.end());
    const int pick = static_cast<int>(rng() % 3);
    k.kind = pick == 0 ? kind::less_equal : (pick == 1 ? kind::greater_equal : kind::equality);
    if (k.kind == kind::equality) {
        // An achievable sum most of the time.
        long s = 0;
        // The sum of a random subset is reachable by construction. One time in five a tenth is
        // added, which whole weights can never reach: 20 becomes 21.
        for (const auto& [v, c] : k.terms)
            if (rng() % 2) s += c;
        k.rhs = static_cast<int>(rng() % 5 == 0 ? s + 1 : s);
    } else {
        // Draws from low to high with both ends included. Weights are never zero, so high - low is
        // positive and the modulo is at least 2.
        k.rhs = static_cast<int>(low + static_cast<long>(rng() % static_cast<unsigned>(high - low + 1)));
    }
    return k;
}

// Tries every assignment and returns true at the first that satisfies the clauses, the units and
// the constraints. The units stand for assumptions or a core. The cost doubles with each variable,
// and the shift needs vars below 32.
bool brute_force(int vars, const clause_list& cs, const std::vector<tenth_constraint>& ks,
                 const std::vector<int>& units = {}) {
    for (uint32_t a = 0; a < (1u << vars); ++a) {
        // Bit v - 1 of a is the value of variable v. For literal -3 with bit 2 clear, both sides
        // of the comparison are false, so the literal is true.
        auto truth = [&](int lit) { return (((a >> (std::abs(lit) - 1)) & 1u) != 0) == (lit > 0); };
        if (!satisfies(cs, truth)) continue;
        bool units_hold = true;
        for (const int u : units) units_hold = units_hold && truth(u);
        if (!units_hold) continue;
        bool ok = true;
        for (const auto& k : ks) ok = ok && k.holds(truth);
        if (ok) return true;
    }
    return false;
}

class CdstPropagatorRuns : public engine_test {};

TEST_F(CdstPropagatorRuns, SeededInstancesAgreeWithEnumeration) {
    std::mt19937 rng(31031);
    int sat = 0, unsat = 0;
    uint64_t reasons = 0, externals = 0;
    // The options follow different divisors of the round number and so combine in many ways. Lazy
    // rounds are 1, 5, 9 and so on, all odd, so they run without LRAT chains.
    for (int round = 0; round < 200; ++round) {
        const bool lazy = round % 4 == 1;
        const int frequency = round % 3 == 2 ? 3 : 1;
        const bool lrat = round % 2 == 0;
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::check_proof_lrat, lrat);
        set_bool(P::lrat_use, lrat);
        set_bool(P::chrono_use, round % 5 != 3);
        // Intervals of 1 make the engine simplify as often as possible, so the propagator's
        // clauses meet probing, subsumption and elimination even on such small instances.
        set_int(P::probe_interval, 1);
        set_int(P::subsume_interval, 1);
        set_int(P::elim_interval, 1);
        set_int(P::reduce_interval, 10);
        // Compaction at every chance on a third of the rounds.
        set_int(P::compact_int, round % 3 == 0 ? 1 : 2000);
        set_int(P::compact_min, round % 3 == 0 ? 1 : 100);
        set_int(P::compact_limit, round % 3 == 0 ? 0 : 100);
        // Six to twelve variables: at most 4096 assignments to enumerate per round.
        const int vars = 6 + static_cast<int>(rng() % 7);
        make_engine();
        cdst::connect_proof_checkers(*state);
        // Fewer than two clauses per variable leave the formula loose, so the linear constraints
        // often decide the answer.
        clause_list cs = random_ksat(rng, vars, vars + static_cast<int>(rng() % static_cast<unsigned>(vars)), 3);
        const clause_list twos = random_ksat(rng, vars, static_cast<int>(rng() % 4), 2);
        cs.insert(cs.end(), twos.begin(), twos.end());
        add_clauses(cs);
        std::vector<tenth_constraint> ks;
        const int count = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < count; ++i) ks.push_back(random_constraint(rng, vars));

        auto inner = std::make_shared<cdst::propagator_one>();
        ASSERT_TRUE(inner->init(*data_of(ks), lazy, frequency));
        // The wrapper sits between engine and propagator and keeps the reason and external clauses
        // that pass through, which are examined after the solve.
        auto p = std::make_shared<recording_linear>(inner);
        ext->propagator = p;
        state->propagator_connected = true;
        state->propagator_silent = false;
        // Every variable of the constraints is observed before solving; the propagator depends on
        // being told about their assignments.
        for (const int v : inner->variables()) ext->observe_variable(v);
        state->limit("preprocessing", 1);
        const int res = solve();
        const bool expected = brute_force(vars, cs, ks);
        ASSERT_EQ(res, expected ? 10 : 20) << "round " << round;
        if (res == 10) {
            ++sat;
            auto truth = [this](int l) { return model_true(l); };
            ASSERT_TRUE(satisfies(cs, truth)) << "round " << round;
            for (const auto& k : ks) ASSERT_TRUE(k.holds(truth)) << "round " << round;
        } else {
            ++unsat;
        }
        // A clause has to follow from a single constraint. One that needs two constraints together
        // is rejected here even if it is true.
        auto implied = [&](const std::vector<int>& c) {
            for (const auto& k : ks)
                if (implied_by(k, c)) return true;
            return false;
        };
        for (const auto& c : p->reasons) ASSERT_TRUE(implied(c)) << "round " << round;
        for (const auto& c : p->externals) ASSERT_TRUE(implied(c)) << "round " << round;
        reasons += p->reasons.size();
        externals += p->externals.size();
        const auto lines = take_messages();
        for (const auto& l : lines) {
            ASSERT_EQ(l.find("Failed to check derived clause"), std::string::npos) << "round " << round << ": " << l;
            ASSERT_EQ(l.find("Finalize check failed"), std::string::npos) << "round " << round << ": " << l;
            ASSERT_EQ(l.find("Deleted clause not in proof"), std::string::npos) << "round " << round << ": " << l;
            ASSERT_EQ(l.find("Something went wrong"), std::string::npos) << "round " << round << ": " << l;
        }
    }
    EXPECT_GT(sat, 30);
    EXPECT_GT(unsat, 30);
    // These totals show that propagation and model rejection really took place; without them the
    // loops over the recorded clauses could pass on empty lists.
    EXPECT_GT(reasons, 50u);
    EXPECT_GT(externals, 20u);
}

TEST_F(CdstPropagatorRuns, RepeatedSolvesUnderAssumptions) {
    // Reasons at the assumption levels are fetched at once; the answers,
    // models and failed assumptions stay right from one call to the next.
    std::mt19937 rng(3177);
    int cores = 0;
    // Each round keeps one engine and one propagator for five calls, so anything left over from a
    // previous solve would show up as a wrong answer.
    for (int round = 0; round < 60; ++round) {
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::lrat_use, round % 2 == 0);
        set_bool(P::check_proof_lrat, round % 2 == 0);
        const int vars = 8 + static_cast<int>(rng() % 5);
        make_engine();
        cdst::connect_proof_checkers(*state);
        const clause_list cs = random_ksat(rng, vars, vars, 3);
        add_clauses(cs);
        std::vector<tenth_constraint> ks;
        for (int i = 0; i < 2; ++i) ks.push_back(random_constraint(rng, vars));
        auto inner = std::make_shared<cdst::propagator_one>();
        ASSERT_TRUE(inner->init(*data_of(ks), false, 1));
        ext->propagator = inner;
        state->propagator_connected = true;
        state->propagator_silent = false;
        for (const int v : inner->variables()) ext->observe_variable(v);
        for (int call = 0; call < 5; ++call) {
            std::vector<int> as;
            // Draws zero to three assumptions. The same variable may come up twice, even with
            // opposite signs; 3 and -3 together make the enumeration false, so 20 is expected.
            for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
                const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(vars));
                as.push_back(rng() % 2 ? v : -v);
            }
            const int res = solve(as);
            ASSERT_EQ(res, brute_force(vars, cs, ks, as) ? 10 : 20) << round << "/" << call;
            if (res == 10) {
                auto truth = [this](int l) { return model_true(l); };
                ASSERT_TRUE(satisfies(cs, truth));
                for (const auto& k : ks) ASSERT_TRUE(k.holds(truth)) << round << "/" << call;
                for (const int a : as) ASSERT_TRUE(model_true(a));
            } else {
                // The failed assumptions alone must already contradict clauses and constraints. An
                // empty core is valid when these have no solution without assumptions.
                std::vector<int> core;
                for (const int a : as)
                    if (ext->failed(a)) core.push_back(a);
                ASSERT_FALSE(brute_force(vars, cs, ks, core)) << round << "/" << call;
                cores += !core.empty();
            }
            // The assumptions are dropped before the next call, which is compared with an
            // enumeration that knows only its own.
            drop_assumptions();
        }
        // No checker complaint and no failed solution or core check.
        for (const auto& l : take_messages(bh::logs::error)) ADD_FAILURE() << round << ": " << l;
    }
    // Counts non-empty cores, so the test cannot pass if unsatisfiable answers rarely depended on
    // the assumptions.
    EXPECT_GT(cores, 10);
}

}  // namespace
