/*
 * Writes the stored linear model, with an optional quadratic objective, as MPS text. The names and
 * row kinds are checked first; then the whole text is built in file_data, section by section in
 * the order an MPS reader expects, and it goes to disk in a single write at the end. Values from
 * the storage are shaped so that reading them back gives the same model: infinities, range widths
 * and default bounds each get their own handling. Where that cannot be done exactly, a warning is
 * logged and the save goes on.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/clock.h"
#include "framework/log.h"
#include "lp/formats/mps_parser.h"

namespace bh::vorn {

namespace {

constexpr auto unit = logs::unit_vorn;

// The letter that stands before a row's name in ROWS. A kind outside the list gives an empty
// string and not null, so it can still be passed to a %s format.
const char* type_letter(lp::ineq_type t) noexcept {
    switch (t) {
        case lp::ineq_type::equality:
            return "E";
        case lp::ineq_type::less_equal:
            return "L";
        case lp::ineq_type::greater_equal:
            return "G";
        case lp::ineq_type::objective:
            return "N";
        default:
            return "";
    }
}

// Bound values: infinities as 1e+30, which the reader takes as infinite.
num_string bound_text(double v) {
    if (v == lp::lp_inf) return num_string("1e+30");
    if (v == -lp::lp_inf) return num_string("-1e+30");
    return number_text(v);
}

// A range width that the reader turns back into exactly the stored border:
// [rhs, rhs + R] for E and G rows, [rhs - R, rhs] for L rows.
// False when no width gives the border back exactly (borders of very
// different magnitudes); the nearest width is used then.
bool exact_range(double left, double right, bool from_right, double& width) {
    // The rounded difference need not add back to the border. An L row [1, 1e20] shows it: 1e20 -
    // 1 rounds to 1e20, and 1e20 - 1e20 gives 0 instead of 1.
    const double base = right - left;
    double up = base, down = base;
    // The first pass tests the plain difference, and the other seven move one representable double
    // further out on both sides. The test repeats the sum or difference the reader does, so a hit
    // is exact and needs no tolerance.
    for (int k = 0; k < 8; ++k) {
        if (from_right ? right - up == left : left + up == right) {
            width = up;
            return true;
        }
        if (from_right ? right - down == left : left + down == right) {
            width = down;
            return true;
        }
        up = std::nextafter(up, lp::lp_inf);
        down = std::nextafter(down, -lp::lp_inf);
    }
    width = base;
    return false;
}

// One line of COLUMNS before it is printed. Besides -1, cell may hold -2, which marks the zero
// objective line of a column that has no values.
struct column_record {
    size_t col;
    size_t row_key;  // row index + 1; 0 for the objective
    size_t cell;     // cell index; -1 for the objective
};

const name_rules mps_names{" \t", " \t", "", "*", false, true, true, true, false};

}  // namespace

bool mps_parser::save_data_to_file(const std::string& file_name_in) {
    const int64_t started = now_us();
    // A copy is needed because basic_saving_to_file can change the name it is given; the later
    // steps use the changed one.
    std::string file_name = file_name_in;
    if (!basic_saving_to_file(file_name, "mps")) return false;
    const lp::lp_storage& s = *storage;
    if (!check_store_names(s, mps_names, format_name.c_str())) return false;
    if (!check_row_kinds(s, format_name.c_str())) return false;
    storage->set_file_name(file_name);
    file_data.clear();

    const size_t rows = s.get_row_count(), cols = s.get_col_count();
    size_t lhs = 0, rhs = 0;
    for (size_t i = 0; i < rows; ++i) {
        const lp::row_info& r = s.get_row_info(i);
        // Each comparison adds 0 or 1. Only finite, non-zero borders count, and the totals go
        // nowhere but the comment line under NAME.
        lhs += r.get_left_border() != 0.0 && r.get_left_border() != -lp::lp_inf;
        rhs += r.get_right_border() != 0.0 && r.get_right_border() != lp::lp_inf;
    }
    // Kept to be compared, after BOUNDS, with the number of columns that really got a bound line.
    const size_t bounds = s.calc_var_bound_count();
    // The objective row needs a name, because ROWS, COLUMNS and RHS all refer to it by that name;
    // an unnamed one becomes "obj" in all three.
    const std::string objective = s.get_objective_name().empty() ? std::string("obj") : s.get_objective_name();

    append_format(file_data, "%s        %s\n", "NAME", s.get_model_name().c_str());
    append_format(file_data, "* rows %zd; columns %zd; cells %zd; bounds %zd; lhs %zd; rhs %zd;\n",
                  static_cast<ptrdiff_t>(rows), static_cast<ptrdiff_t>(cols),
                  static_cast<ptrdiff_t>(s.get_cell_count()), static_cast<ptrdiff_t>(bounds),
                  static_cast<ptrdiff_t>(lhs), static_cast<ptrdiff_t>(rhs));
    append_format(file_data, "%s\n  %s\n", "OBJSENSE", s.get_maximization() ? "MAX" : "MIN");
    append_format(file_data, "%s\n", "ROWS");
    append_format(file_data, " %s  %s\n", "N", objective.c_str());
    for (size_t i = 0; i < rows; ++i) {
        const lp::row_info& r = s.get_row_info(i);
        append_format(file_data, " %s  %s\n", type_letter(r.get_ineq_type()), r.get_name().c_str());
    }

    // COLUMNS: objective record first, then the rows of each column; a column
    // without any value gets a zero objective record so that it is kept.
    append_format(file_data, "%s\n", "COLUMNS");
    std::vector<column_record> records;
    // One slot per cell and one per column is enough, since a column adds either its objective
    // record or its zero record, never both.
    records.reserve(s.get_cell_count() + cols);
    std::vector<uint8_t> used(cols, 0);
    // The objective vector may be shorter or longer than the column list; the smaller size keeps
    // both indexes in range.
    const size_t objectives = std::min(s.get_objective_count(), cols);
    const auto& objective_vector = s.get_objective();
    for (size_t j = 0; j < objectives; ++j) {
        if (objective_vector[j] == 0.0) continue;
        records.push_back({j, 0, static_cast<size_t>(-1)});
        used[j] = 1;
    }
    const auto& cells = s.get_cells();
    for (size_t k = 0; k < cells.size(); ++k) {
        const auto& c = cells[k];
        // Zero cells are dropped here, so a column whose cells are all zero stays unused and gets
        // the zero objective record below.
        if (c.value == 0.0 || c.row >= rows || c.col >= cols) continue;
        records.push_back({c.col, c.row + 1, k});
        used[c.col] = 1;
    }
    for (size_t j = 0; j < cols; ++j)
        if (!used[j]) records.push_back({j, 0, static_cast<size_t>(-2)});
    // MPS wants the lines of a column together, while cells may be stored in any order. Row keys
    // are shifted by one so that the objective's 0 sorts first: cells in rows 5 and 0 have keys 6
    // and 1 and come out as objective, row 0, row 5. The stable sort keeps repeated cells of one
    // position in stored order.
    std::stable_sort(records.begin(), records.end(), [](const column_record& a, const column_record& b) {
        return a.col != b.col ? a.col < b.col : a.row_key < b.row_key;
    });
    int marker = 0;
    bool marked = false;
    num_string text;
    for (const column_record& rec : records) {
        const lp::column_info& col = s.get_col_info(rec.col);
        const bool is_int = col.is_integer() || col.is_binary();
        // Integer columns are enclosed between INTORG and INTEND marker lines. A marker is written
        // only where the kind changes, so neighbouring integer columns share one pair; binary
        // columns count as integer here.
        if (is_int != marked) {
            append_format(file_data,
                          is_int ? "    MARK00%02d     'MARKER'                 'INTORG'\n"
                                 : "    MARK00%02d     'MARKER'                 'INTEND'\n",
                          marker);
            ++marker;
            marked = is_int;
        }
        // These defaults already describe the -2 record: value 0 in the objective row. The
        // branches below replace them for real values.
        double value = 0.0;
        const char* row_name = objective.c_str();
        if (rec.cell == static_cast<size_t>(-1))
            value = objective_vector[rec.col];
        else if (rec.cell != static_cast<size_t>(-2)) {
            value = cells[rec.cell].value;
            row_name = s.get_row_info(rec.row_key - 1).get_name().c_str();
        }
        number_text(text, value);
        append_format(file_data, "    %-16s    %-20s    %s\n", col.get_name().c_str(), row_name, text.c_str());
    }
    // When the last column is integer, no later column closes the group, so it is closed here.
    if (marked) append_format(file_data, "    MARK00%02d     'MARKER'                 'INTEND'\n", marker);
    records.clear();
    records.shrink_to_fit();

    append_format(file_data, "%s\n", "RHS");
    if (s.get_objective_offset() != 0.0) {
        // The constant of the objective is stored in MPS as the negated right-hand side of the
        // objective row: an offset of 5 is written as -5.
        number_text(text, -s.get_objective_offset());
        append_format(file_data, "    rhs       %-16s    %s\n", objective.c_str(), text.c_str());
    }
    // RANGES must follow the whole RHS section, so the widths are collected during the RHS loop
    // and printed after it.
    std::vector<std::pair<size_t, double>> ranges;
    for (size_t i = 0; i < rows; ++i) {
        const lp::row_info& r = s.get_row_info(i);
        const double left = r.get_left_border(), right = r.get_right_border();
        // The RHS value is the right border for an L row and the left border for other kinds. A G
        // row with borders [2, 8] gets rhs 2 and range 6; the same borders on an L row give rhs 8
        // and range 6.
        const bool from_right = r.get_ineq_type() == lp::ineq_type::less_equal;
        const double value = from_right ? right : left;
        // A free row keeps its infinite side: left out, the side would read back as 0.
        if (value != 0.0) {
            const num_string side = bound_text(value);
            append_format(file_data, "    rhs       %-16s    %s\n", r.get_name().c_str(), side.c_str());
        }
        // A range is needed only when both borders are finite and differ; otherwise the row's
        // letter and its RHS value say enough.
        if (left != -lp::lp_inf && right != lp::lp_inf && left != right) {
            double width = 0.0;
            if (!exact_range(left, right, from_right, width))
                BH_LOG(logs::warning, unit,
                       "Range of row <%s> (borders [%s, %s]) has no exact width in %s file: the %s border is read back "
                       "as %s",
                       r.get_name(), number_text(left), number_text(right), "MPS", from_right ? "left" : "right",
                       number_text(from_right ? right - width : left + width));
            ranges.emplace_back(i, width);
        }
    }
    if (!ranges.empty()) {
        append_format(file_data, "%s\n", "RANGES");
        for (const auto& [i, width] : ranges) {
            const name_string& name = s.get_row_info(i).get_name();
            // The width of two finite borders can overflow: -1e308 and 1e308 are 2e308 apart,
            // which a double holds only as infinity.
            if (std::isinf(width))
                BH_LOG(logs::warning, unit, "Error in row (name <%s>): range value = %s", name, number_text(width));
            number_text(text, width);
            append_format(file_data, "    rng       %-16s    %s\n", name.c_str(), text.c_str());
        }
    }

    append_format(file_data, "%s\n", "BOUNDS");
    // Counts columns with at least one bound line, not the lines themselves; growth of file_data
    // during a column's turn shows that something was written.
    size_t written = 0;
    auto bound_line = [&](const char* type, const lp::column_info& c, const num_string& value) {
        append_format(file_data, " %s bnd       %-16s    %s\n", type, c.get_name().c_str(), value.c_str());
    };
    const num_string none;
    for (size_t j = 0; j < cols; ++j) {
        const lp::column_info& c = s.get_col_info(j);
        if (!c.is_valid()) continue;
        const double lo = c.get_lower_var_bound(), up = c.get_upper_var_bound();
        const size_t before = file_data.size();
        if (c.is_binary()) {
            // The bounds of a binary column other than [0, 1] follow its BV line.
            bound_line("BV", c, none);
            if (lo != 0.0) bound_line("LO", c, bound_text(lo));
            if (up != 1.0) bound_line("UP", c, bound_text(up));
        } else if (c.is_semi() || c.is_semi_int()) {
            if (up == lp::lp_inf)
                BH_LOG(logs::warning, unit,
                       "Semi-variable <%s> has no upper bound: it cannot be saved to %s file correctly", c.get_name(),
                       "MPS");
            // Both lines are written whatever the values are, so the lower bound of a
            // semi-continuous or semi-integer column is explicit even when it is 0.
            bound_line(c.is_semi() ? "SC" : "SI", c, bound_text(up));
            bound_line("LO", c, bound_text(lo));
        } else if (lo != -lp::lp_inf && lo == up) {
            bound_line("FX", c, bound_text(lo));
        } else if (lo != -lp::lp_inf && lo != 0.0) {
            bound_line("LO", c, bound_text(lo));
            if (up != lp::lp_inf) bound_line("UP", c, bound_text(up));
        } else if (lo == 0.0 && up != lp::lp_inf) {
            // A negative upper bound alone would make the reader lower the
            // lower bound to -inf.
            if (up < 0.0) bound_line("LO", c, bound_text(lo));
            bound_line("UP", c, bound_text(up));
        } else if (lo == 0.0) {
            // The bounds [0, inf) are the MPS default and need no line, but some readers give an
            // integer column without bounds an upper bound of 1. PL states the infinite one.
            if (c.is_integer()) bound_line("PL", c, none);
        } else if (up != lp::lp_inf) {
            // MI removes the default lower bound of 0 before UP sets the finite upper one.
            bound_line("MI", c, none);
            bound_line("UP", c, bound_text(up));
        } else {
            bound_line("FR", c, none);
        }
        written += file_data.size() != before;
    }
    if (written != bounds)
        BH_LOG(logs::warning, unit, "Real bound count(%zd) != cached bound count(%zd) when saving file <%s>",
               static_cast<ptrdiff_t>(written), static_cast<ptrdiff_t>(bounds), file_name);

    const lp::lp_storage::quad_type& quad = s.get_objective_quad();
    if (s.get_objective_quad_count() != 0) {
        append_format(file_data, "%s\n", "QUADOBJ");
        size_t terms = 0;
        const size_t qcols = std::min(quad.get_cols(), cols);
        for (size_t k = 0; k < qcols; ++k) {
            for (const auto& cell : quad.get_column_cells(k)) {
                if (cell.row >= cols || cell.value == 0.0) continue;
                // QUADOBJ lists one triangle of Q in the form 1/2 x'Qx. A stored 3 x^2 is
                // therefore written as 6 on the diagonal, while a stored 4 x y stays 4, because
                // its mirrored entry supplies the other half.
                number_text(text, cell.row == k ? 2.0 * cell.value : cell.value);
                append_format(file_data, "    %-16s    %-16s    %s\n", s.get_col_info(cell.row).get_name().c_str(),
                              s.get_col_info(k).get_name().c_str(), text.c_str());
                ++terms;
            }
        }
        // Terms left out above, being zero or outside the columns, make the two counts differ;
        // this is logged but does not stop the save.
        if (terms != s.get_objective_quad_count())
            BH_LOG(logs::warning, unit,
                   "Saved quadratic objective count(%zd) != stored count(%zd) when saving file <%s>",
                   static_cast<ptrdiff_t>(terms), static_cast<ptrdiff_t>(s.get_objective_quad_count()), file_name);
    }
    append_format(file_data, "%s\n", "ENDATA");

    if (!write_text(file_name)) return false;
    BH_LOG(logs::info, unit, "%s data [size = %zd] successfully saved to file <%s>. Saving duration = %s", format_name,
           static_cast<ptrdiff_t>(file_data.size()), file_name,
           format_duration(static_cast<uint64_t>(now_us() - started)));
    return true;
}

}  // namespace bh::vorn
