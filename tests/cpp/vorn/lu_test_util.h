#pragma once
// Random sparse bases by columns for the LU tests.

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace vorn_lu_test {

using column_list = std::vector<std::vector<std::pair<uint32_t, double>>>;

// Column-wise (start, rows, values) arrays of (row, value) lists.
inline void pack_columns(const column_list& cols, std::vector<size_t>& start, std::vector<uint32_t>& rows,
                         std::vector<double>& vals) {
    start.assign(1, 0);
    rows.clear();
    vals.clear();
    for (const auto& c : cols) {
        for (const auto& [r, v] : c) {
            rows.push_back(r);
            vals.push_back(v);
        }
        start.push_back(rows.size());
    }
}

struct sparse_cols {
    size_t m = 0;
    column_list cols;
    void pack(std::vector<size_t>& start, std::vector<uint32_t>& rows, std::vector<double>& vals) const {
        pack_columns(cols, start, rows, vals);
    }
};

// A random sparse column with a few entries and a strong one at diag.
inline std::vector<std::pair<uint32_t, double>> random_column(size_t m, std::mt19937& g, size_t diag) {
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::uniform_int_distribution<size_t> row(0, m - 1);
    std::vector<double> dense(m, 0.0);
    dense[diag] = 4.0 + val(g);
    for (int k = 0; k < 3; ++k) dense[row(g)] += val(g);
    std::vector<std::pair<uint32_t, double>> out;
    for (size_t i = 0; i < m; ++i)
        if (dense[i] != 0.0) out.emplace_back(static_cast<uint32_t>(i), dense[i]);
    return out;
}

}  // namespace vorn_lu_test
