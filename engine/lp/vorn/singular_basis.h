#pragma once
// Diagnostics of the first singular basis of a process: duplicate basic
// variables, the dependent columns, uncovered rows, and a dump of B as
// "row col value" lines for an outside rank check.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bh::vorn {

// Columns of the n structural variables by cells; variable n+i is the
// logical with the unit column e_i.
struct basis_columns {
    size_t m = 0;
    size_t n = 0;
    const size_t* start = nullptr;
    const uint32_t* rows = nullptr;
    const double* values = nullptr;
};

// The dump text of the basis head and its line count.
std::string singular_basis_dump_text(const basis_columns& a, const std::vector<size_t>& head, size_t& lines);

// Logs the diagnostics and writes the dump to path; once per process unless
// always is set.
void diagnose_singular_basis(const basis_columns& a, const std::vector<size_t>& head,
                             const std::vector<size_t>& dependent, const std::string& path, bool always = false);

}  // namespace bh::vorn
