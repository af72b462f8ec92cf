/*
 * Builds random MIPs that depend only on family, seed and scale, and writes them straight into an
 * engine LP store. generated_mip seeds one generator and adds all columns before the rows, through
 * two helpers that append one binary column or one row. Rows name columns by index, so they rely
 * on a fresh store numbering its columns 0, 1, 2 in the order added.
 */
#pragma once
// Seeded set-cover, knapsack and assignment MIPs as engine LP stores.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/random_generator.h"
#include "model/lp_storage.h"

namespace lmt {

enum class mip_family { set_cover, knapsack, assignment };

inline const char* family_name(mip_family f) {
    return f == mip_family::set_cover ? "set_cover" : (f == mip_family::knapsack ? "knapsack" : "assignment");
}

namespace detail {

inline void add_binary(bh::lp::lp_storage& s, const std::string& name, double cost) {
    const size_t j = s.add_var(name.c_str());
    s.set_var_as_binary(j);
    s.set_var_bound_info(j, 0.0, 1.0);
    s.update_objective_size(j + 1);
    s.add_objective_item(j, cost);
}

inline size_t add_row(bh::lp::lp_storage& s, const std::string& name, double lo, double up,
                      const std::vector<std::pair<size_t, double>>& terms) {
    // The type follows from the borders: 1 and 1 give equality, -inf and 40 give less_equal, 1 and
    // inf give greater_equal.
    const auto type = lo == up ? bh::lp::ineq_type::equality
                               : (std::isinf(lo) ? bh::lp::ineq_type::less_equal : bh::lp::ineq_type::greater_equal);
    const size_t i = s.add_row_info(type, name.c_str());
    s.set_row_borders(i, lo, up);
    for (const auto& [j, a] : terms) s.add_mat_cell({i, j, a});
    return i;
}

}  // namespace detail

// Size grows with the seed's place in its family.
inline std::shared_ptr<bh::lp::lp_storage> generated_mip(mip_family family, uint32_t seed, size_t scale) {
    // All random choices come from this one generator, so adding, dropping or reordering a draw
    // changes the later numbers for the same seed.
    bh::random_generator_impl g(seed);
    auto s = std::make_shared<bh::lp::lp_storage>();
    const double inf = std::numeric_limits<double>::infinity();
    if (family == mip_family::set_cover) {
        const size_t cols = 30 + 10 * scale, rows = 40 + 15 * scale;
        for (size_t j = 0; j < cols; ++j) detail::add_binary(*s, "s" + std::to_string(j), 1 + double(g.index_below(20)));
        for (size_t i = 0; i < rows; ++i) {
            std::vector<std::pair<size_t, double>> t;
            for (size_t j = 0; j < cols; ++j)
                if (g.index_below(100) < 6) t.push_back({j, 1.0});
            // With 30 columns at 6 in 100 each, about 16 % of rows would stay empty and could
            // never reach 1. The forced column keeps the all-ones point feasible.
            if (t.empty()) t.push_back({size_t(g.index_below(cols)), 1.0});
            detail::add_row(*s, "e" + std::to_string(i), 1.0, inf, t);
        }
    } else if (family == mip_family::knapsack) {
        const size_t items = 20 + 8 * scale, dims = 1 + g.index_below(5);
        s->set_maximization(true);
        for (size_t j = 0; j < items; ++j) detail::add_binary(*s, "x" + std::to_string(j), 10 + double(g.index_below(90)));
        for (size_t d = 0; d < dims; ++d) {
            std::vector<std::pair<size_t, double>> t;
            double total = 0;
            for (size_t j = 0; j < items; ++j) {
                const double w = 5 + double(g.index_below(60));
                t.push_back({j, w});
                total += w;
            }
            // Capacity is a share of the row's total weight, rounded down: a total of 703 and a
            // draw of 1 give floor(703 * 0.4) = 281. Taking no item always fits.
            detail::add_row(*s, "cap" + std::to_string(d), -inf, std::floor(total * (0.3 + 0.1 * double(g.index_below(4)))), t);
        }
    } else {
        const size_t n = 4 + scale / 2;
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b)
                detail::add_binary(*s, "a" + std::to_string(a) + "_" + std::to_string(b), 1 + double(g.index_below(50)));
        for (size_t a = 0; a < n; ++a) {
            std::vector<std::pair<size_t, double>> t;
            // Column a * n + b matches the double loop that added the pairs: with n = 4, a = 2 and
            // b = 3 give column 11.
            for (size_t b = 0; b < n; ++b) t.push_back({a * n + b, 1.0});
            detail::add_row(*s, "agent" + std::to_string(a), 1.0, 1.0, t);
        }
        for (size_t b = 0; b < n; ++b) {
            std::vector<std::pair<size_t, double>> t;
            for (size_t a = 0; a < n; ++a) t.push_back({a * n + b, 1.0});
            detail::add_row(*s, "task" + std::to_string(b), 1.0, 1.0, t);
        }
    }
    return s;
}

}  // namespace lmt
