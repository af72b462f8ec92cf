/*
 * Lets a test write a MIP row by row, turns it into the column-wise matrix the local MIP search
 * takes, and checks a point against such a problem. Columns come first, because col returns the
 * index that row terms use. Building only reads the collected data, so a builder can be extended
 * and built again.
 */
#pragma once
// Small MIPs for the local MIP search tests, written row by row.

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lp/linh/localmip/local_mip_solver.h"

namespace lmt {

constexpr double inf = std::numeric_limits<double>::infinity();
using kind = bh::linhg::local_mip_col_kind;

struct builder {
    struct row {
        std::string name;
        double lo, up;
        std::vector<std::pair<int, double>> terms;
    };
    std::vector<std::string> names;
    std::vector<double> cost, lo, up;
    std::vector<kind> kinds;
    std::vector<row> rows;
    int sense = 1;

    // A column is integer with zero cost unless told otherwise. The five vectors grow together, so
    // the returned index fits them all.
    int col(const std::string& name, double l, double u, double c = 0.0, kind k = kind::integer) {
        names.push_back(name);
        lo.push_back(l);
        up.push_back(u);
        cost.push_back(c);
        kinds.push_back(k);
        return static_cast<int>(names.size()) - 1;
    }
    void add_row(const std::string& name, double l, double u, std::vector<std::pair<int, double>> terms) {
        rows.push_back({name, l, u, std::move(terms)});
    }

    bh::linhg::local_mip_lp build() const {
        bh::linhg::local_mip_lp lp;
        lp.num_col_ = static_cast<int>(names.size());
        lp.num_row_ = static_cast<int>(rows.size());
        lp.sense_ = sense;
        lp.col_cost_ = cost;
        lp.col_lower_ = lo;
        lp.col_upper_ = up;
        lp.col_names_ = names;
        lp.integrality_ = kinds;
        for (const auto& r : rows) {
            lp.row_lower_.push_back(r.lo);
            lp.row_upper_.push_back(r.up);
            lp.row_names_.push_back(r.name);
        }
        // Column j owns the entries from a_start_[j] up to, not including, a_start_[j + 1], so
        // there is one more start than columns. Rows x + y and y give starts 0, 1, 3 and row
        // indices 0, 0, 1.
        lp.a_start_.push_back(0);
        for (int j = 0; j < lp.num_col_; ++j) {
            for (int i = 0; i < lp.num_row_; ++i)
                for (const auto& [c, a] : rows[static_cast<size_t>(i)].terms)
                    if (c == j) {
                        lp.a_index_.push_back(i);
                        lp.a_value_.push_back(a);
                    }
            lp.a_start_.push_back(static_cast<int>(lp.a_index_.size()));
        }
        return lp;
    }
};

// Rows and bounds of the input hold for x within tol.
inline bool satisfies(const bh::linhg::local_mip_lp& lp, const std::vector<double>& x, double tol) {
    if (x.size() != static_cast<size_t>(lp.num_col_)) return false;
    std::vector<double> act(static_cast<size_t>(lp.num_row_), 0.0);
    for (int j = 0; j < lp.num_col_; ++j) {
        const size_t uj = static_cast<size_t>(j);
        if (x[uj] < lp.col_lower_[uj] - tol || x[uj] > lp.col_upper_[uj] + tol) return false;
        // An empty integrality_ holds no column to whole numbers. With tol 1e-6, 2.9999999 passes
        // as 3.
        if (!lp.integrality_.empty() && lp.integrality_[uj] == kind::integer &&
            std::fabs(x[uj] - std::round(x[uj])) > tol)
            return false;
        for (int k = lp.a_start_[uj]; k < lp.a_start_[uj + 1]; ++k)
            act[static_cast<size_t>(lp.a_index_[static_cast<size_t>(k)])] += lp.a_value_[static_cast<size_t>(k)] * x[uj];
    }
    // An infinite border stays infinite after tol is applied, so an open side rejects no finite
    // activity.
    for (size_t i = 0; i < act.size(); ++i)
        if (act[i] < lp.row_lower_[i] - tol || act[i] > lp.row_upper_[i] + tol) return false;
    return true;
}

}  // namespace lmt
