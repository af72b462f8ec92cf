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
    // Takes the owner's clause templates, template data and naming setting,
    // and an iteration metric when the owner records metrics.
    explicit generate_constraint_iteration(const compiler& owner);

    size_t m_iteration = 0;
    size_t m_end = 0;
    // Counter values of the run's combinations, one row each.
    const int32_t* m_counter_values = nullptr;
    std::vector<int32_t> m_clauses;
    std::vector<int32_t> m_hard_clauses;  // clauses that are hard whatever the constraint's kind
    size_t m_clause_count = 0;
    std::string m_error;
    // What every iteration of the run counts (clause sizes, literals by
    // kind), filled by generate; none unless the owner records metrics.
    std::shared_ptr<constraint_iteration_metric> m_metric;
    // The clause templates: the owner's clause plans.
    const std::vector<clause_plan>* m_templates = nullptr;
    // The owner's template data: the auxiliaries of one iteration and the
    // constraint's first auxiliary slot.
    const template_data* m_aux_layout = nullptr;
    // encd.create_aux_var_names as the owner was given it.
    bool m_create_aux_names = false;

    void generate(const compiler& owner, size_t width, uint64_t total);
};

// Counter values of every combination of the records, one row each; the
// last record varies fastest. False when there are too many to hold.
bool combination_rows(const template_data& layout, std::vector<int32_t>& values);

}  // namespace bh::enc
