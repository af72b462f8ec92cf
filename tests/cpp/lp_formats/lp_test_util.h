/*
 * Supports round trips of models through files: a test registers the parameters, puts a text or a
 * random store into a temp_dir, loads it back and compares. same_model does the comparison on
 * sorted copies from sorted_cells and quad_terms, so the order in which a store keeps its cells
 * has no influence. random_store takes its values from one generator started with the seed, which
 * means that adding, removing or moving a draw changes what later draws produce for the same seed.
 */
#pragma once
// Helpers of the model file tests: temporary folders, file texts, store
// comparison and seeded random stores.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/vorn/vorn_params.h"
#include "model/lp_storage.h"
#include "support/corpus.h"

namespace lpt {

namespace fs = std::filesystem;
// Stands for an absent border or bound throughout these helpers; equal infinities compare equal,
// so same_model needs no special case for them.
inline constexpr double inf = std::numeric_limits<double>::infinity();

// Registers the framework's and the vorn. parameters in the bundle.
inline void register_params(bh::app_services& s) {
    bh::register_framework_params(s.param_manager);
    bh::vorn::register_params(s.param_manager);
}

// A fresh folder under the system's temporary folder, removed at the end.
class temp_dir {
public:
    temp_dir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string that ends with them. An empty path_ records that no folder was made.
        std::string pattern = (fs::temp_directory_path() / "lpf_test_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~temp_dir() {
        // The overload with an error code is used because a filesystem error thrown out of a
        // destructor would end the program.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would name the same folder, and the first of the two to be destroyed would delete it
    // under the other.
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& text) {
    // Binary mode keeps line ends as given, and an existing file is replaced. The stream closes on
    // return, so a reader opened afterwards sees the full text.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The corpus folder (empty without one) and one of its files, found in the
// corpus or among the test copies (empty when in neither).
using bh::testing::bench_dir;
using bh::testing::corpus_file;

using cell_key = std::tuple<size_t, size_t, double>;

// Tuples sort by row, then column, then value. Cells at the same place are kept apart: two entries
// of 1 at (0, 0) are not equal to a single 2 there.
inline std::vector<cell_key> sorted_cells(const bh::lp::lp_storage& s) {
    std::vector<cell_key> out;
    out.reserve(s.get_cell_count());
    for (const auto& c : s.get_cells()) out.emplace_back(c.row, c.col, c.value);
    std::sort(out.begin(), out.end());
    return out;
}

// Stored zeros are skipped, so a zero term equals a missing one. Positions are not mirrored: (0,
// 1) and (1, 0) count as different terms.
inline std::vector<cell_key> quad_terms(const bh::lp::lp_storage& s) {
    std::vector<cell_key> out;
    const auto& q = s.get_objective_quad();
    for (size_t k = 0; k < q.get_cols(); ++k)
        for (const auto& c : q.get_column_cells(k))
            if (c.value != 0.0) out.emplace_back(c.row, k, c.value);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string num(double v) {
    char b[64];
    // 17 significant digits tell any two different doubles apart, so a difference in the last bit
    // is visible in the message: 0.1 prints as 0.10000000000000001.
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Same rows, columns, cells, objective, offset, sense and quadratic terms,
// value for value; `why` names the first difference.
inline bool same_model(const bh::lp::lp_storage& a, const bh::lp::lp_storage& b, std::string& why) {
    // The counts are compared first because the loops below index both stores with the counts of
    // a. When the models agree, why is left untouched.
    if (a.get_row_count() != b.get_row_count()) {
        why = "rows " + std::to_string(a.get_row_count()) + " != " + std::to_string(b.get_row_count());
        return false;
    }
    if (a.get_col_count() != b.get_col_count()) {
        why = "columns " + std::to_string(a.get_col_count()) + " != " + std::to_string(b.get_col_count());
        return false;
    }
    for (size_t i = 0; i < a.get_row_count(); ++i) {
        const auto& x = a.get_row_info(i);
        const auto& y = b.get_row_info(i);
        // Borders are compared exactly, without a tolerance. A NaN would make a row differ even
        // from itself.
        if (!(x.get_name() == y.get_name()) || x.get_ineq_type() != y.get_ineq_type() ||
            x.get_left_border() != y.get_left_border() || x.get_right_border() != y.get_right_border()) {
            why = "row " + std::to_string(i) + " <" + x.get_name().to_string() + "> " + x.get_ineq_char() + " [" +
                  num(x.get_left_border()) + ", " + num(x.get_right_border()) + "] vs <" + y.get_name().to_string() +
                  "> " + y.get_ineq_char() + " [" + num(y.get_left_border()) + ", " + num(y.get_right_border()) + "]";
            return false;
        }
    }
    for (size_t j = 0; j < a.get_col_count(); ++j) {
        const auto& x = a.get_col_info(j);
        const auto& y = b.get_col_info(j);
        if (!(x.get_name() == y.get_name()) || x.get_var_type() != y.get_var_type() ||
            x.get_lower_var_bound() != y.get_lower_var_bound() || x.get_upper_var_bound() != y.get_upper_var_bound()) {
            why = "column " + std::to_string(j) + " <" + x.get_name().to_string() + "> type " +
                  std::to_string(int(x.get_var_type())) + " [" + num(x.get_lower_var_bound()) + ", " +
                  num(x.get_upper_var_bound()) + "] vs <" + y.get_name().to_string() + "> type " +
                  std::to_string(int(y.get_var_type())) + " [" + num(y.get_lower_var_bound()) + ", " +
                  num(y.get_upper_var_bound()) + "]";
            return false;
        }
    }
    // Objectives may have different lengths; a missing tail counts as zeros, so {1, 0} equals {1}.
    const size_t n = std::max(a.get_objective_count(), b.get_objective_count());
    for (size_t j = 0; j < n; ++j) {
        const double x = j < a.get_objective_count() ? a.get_objective()[j] : 0.0;
        const double y = j < b.get_objective_count() ? b.get_objective()[j] : 0.0;
        if (x != y) {
            why = "objective " + std::to_string(j) + ": " + num(x) + " vs " + num(y);
            return false;
        }
    }
    if (a.get_objective_offset() != b.get_objective_offset()) {
        why = "offset " + num(a.get_objective_offset()) + " vs " + num(b.get_objective_offset());
        return false;
    }
    if (a.get_maximization() != b.get_maximization()) {
        why = "sense";
        return false;
    }
    if (sorted_cells(a) != sorted_cells(b)) {
        why = "cells differ";
        return false;
    }
    if (quad_terms(a) != quad_terms(b)) {
        why = "quadratic terms differ (" + std::to_string(quad_terms(a).size()) + " vs " +
              std::to_string(quad_terms(b).size()) + ")";
        return false;
    }
    return true;
}

// A value that exercises the number texts: integers, short decimals and
// doubles of full precision over a range of magnitudes.
inline double random_value(std::mt19937_64& g) {
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> small(-20, 20);
    std::uniform_real_distribution<double> unit(0.5, 1.0);
    std::uniform_int_distribution<int> exp(-9, 9);
    double v = 0.0;
    switch (kind(g)) {
        case 0:
            v = small(g);
            break;
        case 1:
            // Eighths are exact in binary, for example -3 / 8 = -0.375.
            v = small(g) / 8.0;
            break;
        case 2:
            // Tenths are mostly inexact: 3 * 0.1 gives 0.30000000000000004, which a writer with
            // too few digits would not bring back.
            v = small(g) * 0.1;
            break;
        default:
            // A factor from 0.5 up to 1 times a power from 1e-9 to 1e9; 0.75 with exponent 3 gives
            // 750, negated when the last draw is below zero.
            v = unit(g) * std::pow(10.0, exp(g)) * (small(g) < 0 ? -1.0 : 1.0);
            break;
    }
    // Zero is never returned, because a zero coefficient may vanish on the way through a file
    // without being an error. 1.5 takes its place.
    return v == 0.0 ? 1.5 : v;
}

// A store with ranges, free, fixed, semi-continuous and integer columns, an
// offset and a quadratic objective; names every format carries.
inline std::shared_ptr<bh::lp::lp_storage> random_store(uint64_t seed, bool quadratic = true) {
    std::mt19937_64 g(seed);
    auto s = std::make_shared<bh::lp::lp_storage>();
    std::uniform_int_distribution<int> size(1, 25);
    // Both sizes are at least 1, which the fallback cell (0, 0) and the range 0 to cols - 1
    // further down rely on.
    const size_t rows = size(g), cols = size(g);
    s->set_model_name("rand_" + std::to_string(seed));
    // Name and sense follow from the seed itself, so seeds 0 to 3 already cover all four
    // combinations.
    s->set_objective_name(seed % 3 == 0 ? "cost" : "obj");
    s->set_maximization(seed % 2 == 1);
    std::uniform_int_distribution<int> pick(0, 9);
    for (size_t j = 0; j < cols; ++j) {
        const size_t c = s->add_var(bh::name_string("x" + std::to_string(j)));
        bh::lp::column_info& col = s->col_info(c);
        // Both values are drawn before the switch, even for kinds that ignore them. Ordering them
        // keeps lo <= up.
        const double a = random_value(g), b = random_value(g);
        const double lo = std::min(a, b), up = std::max(a, b);
        switch (pick(g)) {
            case 0:
                break;
            case 1:
                col.set_var_bound(-inf, inf);
                break;
            case 2:
                col.set_var_bound(lo, lo);
                break;
            case 3:
                col.set_var_bound(lo, up);
                break;
            case 4:
                col.set_var_bound(-inf, up);
                break;
            case 5:
                col.set_var_bound(lo, inf);
                break;
            case 6:
                col.set_integer();
                // The upper bound is a whole number of at least 2: up = -2.5 gives floor(2.5) + 2
                // = 4.
                col.set_var_bound(0.0, std::floor(std::fabs(up)) + 2.0);
                break;
            case 7:
                col.set_var_type(bh::lp::var_type::binary);
                break;
            case 8:
                col.set_semi();
                col.set_var_bound(0.0, std::fabs(up) + 1.0);
                break;
            default:
                // Reached for 9 only. A second draw picks between the two types, and both get
                // whole bounds 8 apart, possibly negative: lo = -2.5 gives [-4, 4].
                if (pick(g) < 5)
                    col.set_semi_int();
                else
                    col.set_integer();
                col.set_var_bound(std::floor(lo) - 1.0, std::floor(lo) + 7.0);
                break;
        }
    }
    for (size_t i = 0; i < rows; ++i) {
        const int k = pick(g) % 3;
        const bh::lp::ineq_type t = k == 0
                                        ? bh::lp::ineq_type::equality
                                        : (k == 1 ? bh::lp::ineq_type::less_equal : bh::lp::ineq_type::greater_equal);
        const size_t r = s->add_row_info(t, bh::name_string("r" + std::to_string(i)));
        // Range borders of like magnitude: MPS ranges carry a width, and a
        // width between borders of very different magnitudes cannot give
        // both borders back exactly.
        const bool range = pick(g) < 3;
        std::uniform_int_distribution<int> quarter(-400, 400);
        const double a = range ? quarter(g) / 4.0 : random_value(g);
        // The width runs from 1 / 8 to 801 / 8, so b is strictly above a. Both borders are
        // multiples of 1/8, which makes their difference exact.
        const double b = range ? a + (quarter(g) + 401) / 8.0 : a;
        // The range test comes first, so a range can land on a row of any of the three types.
        if (range)
            s->set_row_borders(r, a, b);
        else if (t == bh::lp::ineq_type::equality)
            s->set_row_borders(r, a, a);
        else if (t == bh::lp::ineq_type::less_equal)
            s->set_row_borders(r, -inf, a);
        else
            s->set_row_borders(r, a, inf);
        for (size_t j = 0; j < cols; ++j)
            if (pick(g) < 3) s->add_cell(r, j, random_value(g));
    }
    // Sparse draws can leave the matrix empty; the store gets at least one cell.
    if (s->get_cell_count() == 0) s->add_cell(0, 0, 2.0);
    s->update_objective_size(cols);
    for (size_t j = 0; j < cols; ++j)
        if (pick(g) < 5) s->add_objective_item(j, random_value(g));
    if (pick(g) < 6) s->set_objective_offset(random_value(g));
    // These are the last draws, so turning quadratic off leaves the rest of the store for a seed
    // unchanged.
    if (quadratic && pick(g) < 5) {
        for (int k = 0; k < 4; ++k) {
            std::uniform_int_distribution<size_t> c(0, cols - 1);
            s->set_objective_quad_item(c(g), c(g), random_value(g));
        }
    }
    return s;
}

}  // namespace lpt
