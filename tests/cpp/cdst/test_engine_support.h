#pragma once
// Helpers of the engine tests: an engine (state and external layer) under a
// captured services bundle with the cdst parameter family registered, random
// formulas and a brute-force satisfiability oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "support/log_capture.h"
#include "support/pigeonhole.h"

namespace cdst_test {

using clause = std::vector<int>;
using clause_list = std::vector<clause>;

class engine_test : public bh::testing::log_capture_test {
protected:
    engine_test() { cdst::register_params(services().param_manager); }

    void set_bool(bh::store::param id, bool v) { services().param_manager.set_bool(id, v); }
    void set_int(bh::store::param id, int64_t v) { services().param_manager.set_int64(id, v); }
    void set_double(bh::store::param id, double v) { services().param_manager.set_double(id, v); }

    void make_engine() {
        ext.reset();
        state.reset();
        state = std::make_shared<cdst::InternalState>();
        ext = std::make_shared<cdst::External>(state);
    }

    void add_clause(const clause& c) {
        for (const int lit : c) ext->add(lit);
        ext->add(0);
    }
    void add_clauses(const clause_list& cs) {
        for (const clause& c : cs) add_clause(c);
    }

    // The facade's assume: external list, internal list once per sign,
    // frozen count raised once.
    void assume(int lit) {
        ext->assumptions.push_back(lit);
        const int ilit = ext->internalize(lit);
        cdst::var_flag_bytes& f = state->vflags(ilit);
        const uint8_t bit = ilit > 0 ? cdst::flags::assumed_pos : cdst::flags::assumed_neg;
        if (f.assume & bit) return;
        f.assume |= bit;
        state->assumptions.push_back(ilit);
        int32_t& count = state->frozen_counts[static_cast<size_t>(cdst::lit_var(ilit))];
        if (count != -1) ++count;
    }

    void drop_assumptions() {
        ext->assumptions.clear();
        state->clear_assumptions();
    }

    int solve(const std::vector<int>& assumptions = {}) {
        for (const int a : assumptions) assume(a);
        return static_cast<int>(ext->solve(false));
    }

    // Truth of an external literal in the extended model.
    bool model_true(int lit) {
        if (!ext->extended) ext->extend();
        return ext->model_value(lit) > 0;
    }

    // Up to three random assumptions over variables 1..vars.
    static std::vector<int> random_assumptions(std::mt19937& rng, int vars) {
        std::vector<int> as;
        const int n_assume = static_cast<int>(rng() % 4);
        for (int k = 0; k < n_assume; ++k) {
            const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(vars));
            as.push_back(rng() % 2 ? v : -v);
        }
        return as;
    }

    // Checks the answer res to cs under the assumptions as by enumeration:
    // a model satisfies cs and as; otherwise the failed assumptions are among
    // as and form a core. Counts models in sat and non-empty cores.
    void check_answer(int res, int vars, const clause_list& cs, const std::vector<int>& as, int round, int& sat,
                      int& unsat_with_core);

    std::shared_ptr<cdst::InternalState> state;
    std::shared_ptr<cdst::External> ext;
};

inline clause_list random_ksat(std::mt19937& rng, int vars, int count, int k) {
    clause_list out;
    std::uniform_int_distribution<int> var(1, vars);
    std::bernoulli_distribution sign(0.5);
    for (int i = 0; i < count; ++i) {
        clause c;
        while (static_cast<int>(c.size()) < k) {
            const int v = var(rng);
            bool dup = false;
            for (const int l : c) dup = dup || std::abs(l) == v;
            if (!dup) c.push_back(sign(rng) ? v : -v);
        }
        out.push_back(c);
    }
    return out;
}

using bh::testing::pigeonhole;

// Satisfiability by enumeration of all assignments of variables 1..vars
// (at most 24), with the units as extra clauses.
inline bool brute_force_sat(int vars, const clause_list& clauses, const std::vector<int>& units = {}) {
    std::vector<std::pair<uint32_t, uint32_t>> masks;
    auto add = [&](const clause& c) {
        uint32_t pos = 0, neg = 0;
        for (const int l : c) (l > 0 ? pos : neg) |= 1u << (std::abs(l) - 1);
        masks.emplace_back(pos, neg);
    };
    for (const int u : units) add({u});
    for (const clause& c : clauses) add(c);
    const uint32_t end = vars >= 32 ? 0 : (1u << vars);
    for (uint32_t a = 0; a < end; ++a) {
        bool ok = true;
        for (const auto& [pos, neg] : masks) {
            if (!((a & pos) | (~a & neg))) {
                ok = false;
                break;
            }
        }
        if (ok) return true;
    }
    return false;
}

inline bool satisfies(const clause_list& clauses, const std::function<bool(int)>& truth) {
    for (const clause& c : clauses) {
        bool sat = false;
        for (const int l : c) sat = sat || truth(l);
        if (!sat) return false;
    }
    return true;
}

inline void engine_test::check_answer(int res, int vars, const clause_list& cs, const std::vector<int>& as, int round,
                                      int& sat, int& unsat_with_core) {
    ASSERT_EQ(res, brute_force_sat(vars, cs, as) ? 10 : 20) << "round " << round;
    if (res == 10) {
        ++sat;
        ASSERT_TRUE(satisfies(cs, [this](int l) { return model_true(l); })) << "round " << round;
        for (const int a : as) ASSERT_TRUE(model_true(a)) << "round " << round;
        return;
    }
    std::vector<int> core;
    for (const int a : as)
        if (ext->failed(a)) core.push_back(a);
    for (const int a : core) ASSERT_NE(std::find(as.begin(), as.end(), a), as.end()) << "round " << round;
    ASSERT_FALSE(brute_force_sat(vars, cs, core)) << "failed assumptions do not form a core, round " << round;
    if (!core.empty()) ++unsat_with_core;
}

}  // namespace cdst_test
