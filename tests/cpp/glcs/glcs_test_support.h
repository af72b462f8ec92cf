/*
 * Tests state formulas as DIMACS integers; these helpers carry them into the solver and check what
 * comes back independently of it. make_solver feeds the clauses through to_lit, then brute_sat and
 * model_satisfies judge the verdict and the model from the same integer clauses. GlcsFixture
 * registers the parameters in SetUp, before a test body builds its first solver.
 */
#pragma once
// Shared helpers of the GLCS tests: a logging fixture with the glcs.
// parameters registered, formula generators and brute-force answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/front/glcs_params.h"
#include "support/log_capture.h"
#include "support/pigeonhole.h"

namespace glcs_test {

using Clauses = std::vector<std::vector<int>>;  // DIMACS literals

// Literal 2v is variable v and 2v + 1 its negation, with v counted from 0: 3 gives 4 and -3 gives
// 5. The clause terminator 0 must not come here, as it would give -1.
inline glcs::Lit to_lit(int x) { return x > 0 ? 2 * (x - 1) : 2 * (-x - 1) + 1; }
inline int to_dimacs(glcs::Lit p) { return glcs::sign(p) ? -(glcs::var(p) + 1) : glcs::var(p) + 1; }

inline bh::bh_vector<glcs::Lit> lits_of(const std::vector<int>& c) {
    bh::bh_vector<glcs::Lit> out;
    for (int x : c) out.push_back(to_lit(x));
    return out;
}

// True when the assignment (bit v-1 of mask = variable v true) satisfies c.
inline bool clause_true(const std::vector<int>& c, uint64_t mask) {
    for (int x : c) {
        const bool v = (mask >> (std::abs(x) - 1)) & 1u;
        if ((x > 0) == v) return true;
    }
    return false;
}

// Whether some assignment of n variables satisfies all clauses and the units.
inline bool brute_sat(const Clauses& cls, int n, const std::vector<int>& units = {}) {
    // Walks the 2^n masks, so n has to stay small, and below 64 for the shift. With n = 0 the one
    // empty assignment is still tried.
    for (uint64_t m = 0; m < (uint64_t{1} << n); ++m) {
        bool ok = true;
        for (int u : units)
            if (!clause_true({u}, m)) {
                ok = false;
                break;
            }
        for (size_t i = 0; ok && i < cls.size(); ++i) ok = clause_true(cls[i], m);
        if (ok) return true;
    }
    return false;
}

inline Clauses random_ksat(std::mt19937& rng, int vars, int clauses, int k) {
    Clauses out;
    std::uniform_int_distribution<int> pick(1, vars);
    for (int i = 0; i < clauses; ++i) {
        std::vector<int> c;
        // Draws until k different variables are found; k above vars would loop for ever.
        while (static_cast<int>(c.size()) < k) {
            const int v = pick(rng);
            bool dup = false;
            for (int x : c) dup = dup || std::abs(x) == v;
            if (!dup) c.push_back(rng() & 1 ? v : -v);
        }
        out.push_back(c);
    }
    return out;
}

inline Clauses pigeonhole(int pigeons) { return bh::testing::pigeonhole(pigeons, pigeons - 1); }

// A configured solver with n variables and the clauses.
inline std::shared_ptr<glcs::gs_solver> make_solver(int n, const Clauses& cls, bool configure = true) {
    auto s = std::make_shared<glcs::gs_solver>("test");
    if (configure) s->init_parameters();
    for (int i = 0; i < n; ++i) s->new_var(true, true);
    // The answer of add_clause is dropped: a contradiction met here shows later in is_okay() or
    // solve().
    for (const auto& c : cls) s->add_clause(lits_of(c));
    return s;
}

inline bool model_satisfies(const glcs::gs_solver& s, const Clauses& cls) {
    const auto& m = s.get_model();
    for (const auto& c : cls) {
        bool ok = false;
        for (int x : c) {
            const size_t v = static_cast<size_t>(std::abs(x) - 1);
            // An undefined variable counts like a false one, so it satisfies a negative literal; a
            // variable past the end of the model satisfies neither sign.
            if (v < m.size() && (m[v] == glcs::l_true) == (x > 0)) ok = true;
        }
        if (!ok) return false;
    }
    return true;
}

class GlcsFixture : public ::testing::Test {
protected:
    void SetUp() override { glcs::register_params(cap.services().param_manager); }
    bh::store::param_manager& params() { return cap.services().param_manager; }
    bool logged(const std::string& text, bh::logs::level_type level = bh::logs::unknown) {
        for (const auto& m : cap.messages(level))
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    bh::testing::log_capture cap;
};

}  // namespace glcs_test
