#pragma once
// The clause generation of a template over a run of counter combinations,
// shared by the generation stage (template_clauses.cpp) and the compile that
// keeps a template per canonical form (template_cache.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/parse/compiler.h"

namespace bh::enc {

// A run of consecutive counter combinations [m_iteration, m_end) of one
// constraint and its generated clauses, each closed by 0; generation of the
// run stops at its first unresolved element.
struct generate_constraint_iteration {
    size_t m_iteration = 0;
    size_t m_end = 0;
    // Counter values of the run's combinations, one row each.
    const int32_t* m_counter_values = nullptr;
    std::vector<int32_t> m_clauses;
    std::vector<int32_t> m_hard_clauses;  // clauses that are hard whatever the constraint's kind
    size_t m_clause_count = 0;
    std::string m_error;

    void generate(const compiler& owner, size_t width, uint64_t total);
};

// Counter values of every combination of the records, one row each; the
// last record varies fastest. False when there are too many to hold.
bool combination_rows(const template_data& layout, std::vector<int32_t>& values);

}  // namespace bh::enc
