#pragma once
// Formula helpers of the KSAT tests: random formulas, brute force, feeding a
// solver and checking its model.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ksat_test_support.h"
#include "model/cnf_storage.h"
#include "support/pigeonhole.h"

namespace ksat_test {

using clause_list = std::vector<std::vector<int>>;

// Random 3-SAT over DIMACS variables 1..vars, no variable twice in a clause.
inline clause_list random_3sat(std::mt19937& rng, int vars, int clauses) {
    clause_list out;
    std::uniform_int_distribution<int> var(1, vars), sign(0, 1);
    for (int i = 0; i < clauses; ++i) {
        std::vector<int> c;
        while (c.size() < 3) {
            const int v = var(rng);
            bool dup = false;
            for (int x : c) dup = dup || std::abs(x) == v;
            if (!dup) c.push_back(sign(rng) ? v : -v);
        }
        out.push_back(c);
    }
    return out;
}

// The same drawn straight from the engine's raw output (variable by modulo,
// sign by the low bit), appended to `out`.
inline void append_raw_3sat(std::mt19937& rng, int vars, int clauses, clause_list& out) {
    for (int k = 0; k < clauses; ++k) {
        std::vector<int> c;
        while (c.size() < 3) {
            const int v = 1 + static_cast<int>(rng() % vars);
            bool dup = false;
            for (int x : c) dup = dup || std::abs(x) == v;
            if (!dup) c.push_back((rng() & 1) ? v : -v);
        }
        out.push_back(c);
    }
}

// holes + 1 pigeons in `holes` holes.
inline clause_list pigeonhole(int holes) { return bh::testing::pigeonhole(holes + 1, holes); }

// Satisfiability by trying every assignment (vars at most 31).
inline bool brute_force(const clause_list& f, int vars) {
    std::vector<std::pair<uint32_t, uint32_t>> masks;
    for (const auto& c : f) {
        uint32_t pos = 0, neg = 0;
        for (int l : c) (l > 0 ? pos : neg) |= 1u << (std::abs(l) - 1);
        masks.emplace_back(pos, neg);
    }
    for (uint32_t x = 0; x < (1u << vars); ++x) {
        bool ok = true;
        for (const auto& [pos, neg] : masks)
            if (!((x & pos) | (~x & neg))) {
                ok = false;
                break;
            }
        if (ok) return true;
    }
    return false;
}

// Adds every clause; false at the first refused literal.
inline bool add_all(kis::ksat_solver& s, const clause_list& f) {
    for (const auto& c : f) {
        for (int l : c)
            if (!s.ksat_add(l)) return false;
        if (!s.ksat_add(0)) return false;
    }
    return true;
}

// The solver's model satisfies every clause; with `unset_false`, variables
// left unset (free after extension) read as false.
inline bool model_ok(kis::ksat_solver& s, const clause_list& f, bool unset_false = false) {
    for (const auto& c : f) {
        bool sat = false;
        for (int l : c) {
            int32_t v = s.value_of_external_literal(l);
            if (unset_false && v == 0) v = -std::abs(l);
            sat = sat || v == l;
        }
        if (!sat) return false;
    }
    return true;
}

// The clauses as an input store for the algorithm.
inline std::shared_ptr<bh::sat::cnf_storage> cnf_store(const clause_list& clauses, int vars) {
    auto s = std::make_shared<bh::sat::cnf_storage>();
    for (const auto& c : clauses) s->add_clause(c);
    s->set_variable_count(static_cast<uint64_t>(vars));
    s->set_clause_count(clauses.size());
    return s;
}

}  // namespace ksat_test
