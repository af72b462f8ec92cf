// MPS reader: what the section readers read goes into the store here. Rows
// (the ignored objective rows apart), columns made on first sight, cells,
// right-hand sides and ranges, bounds with their defaults, and the
// quadratic objective.

#include <cmath>
#include <string>

#include "base/lp_number_text.h"
#include "framework/log.h"
#include "lp/formats/mps_parser.h"
#include "lp/formats/mps_scan.h"

namespace bh::vorn {

using namespace mps;

namespace {

// Puts the records of the section readers into `storage` and settles what happens with repeated,
// ignored and unknown names. Names become indices through the row map and the column map, whose
// entries must stay in step with the rows and columns appended to the store. State kept between
// calls makes the result independent of some record orders: applied_ranges_ lets a later RHS keep
// its range, and lower_record_ and bound_record_ remember which bounds were stated. The default
// integer bounds rest on bound_record_, so they have to be applied after the BOUNDS records.
inline num_string g_text(double v) {
    return lp::value_to_string(v, "%g");
}

}  // namespace

// Gives a row index, ignored_row for an N row that is not the objective, or no_row. `h` must be
// the hash of `name`. The ignored names are searched one by one, but only after the map has
// failed, so a name found in both means the stored row.
size_t mps_parser::find_row_index(std::string_view name, uint64_t h) const noexcept {
    const size_t i = row_map_.find(name, h);
    if (i != lp::no_index) return i;
    for (const name_string& n : ignored_rows_)
        if (n.view() == name) return ignored_row;
    return no_row;
}

// Translates the map's no_index into no_row, the value the callers here compare with.
size_t mps_parser::find_column_index(const name_string& name) const noexcept {
    const size_t i = storage->get_var_map().find(name.view());
    return i == lp::no_index ? no_row : i;
}

// Adds a constraint row, or notes an N row as ignored when `type` is objective. False means that
// the name already belongs to a stored row, which is left unchanged.
bool mps_parser::add_row(const name_string& name, lp::ineq_type type) {
    if (type == lp::ineq_type::objective) {
        const size_t existing = row_map_.find(name.view());
        if (existing != lp::no_index) {
            note_doubt();
            // While rereading_ is set the duplicate is still refused and noted as a doubt, but not
            // logged.
            if (!rereading_)
                BH_LOG(logs::warning, unit,
                       "Equation (row) name <%s> (index = %zd) is duplicated in %s file! \t__ Info: %s", name,
                       static_cast<ptrdiff_t>(existing), format_name, info());
            return false;
        }
        for (const name_string& n : ignored_rows_) {
            if (n == name) {
                BH_LOG(logs::warning, unit,
                       "Equation (row) name <%s> is duplicated in set of <ignored row names> in %s file! \t__ Info: %s",
                       name, format_name, info());
                // A repeated ignored row changes nothing, so it counts as success despite the
                // warning.
                return true;
            }
        }
        ignored_rows_.push_back(name);
        return true;
    }
    size_t existing = 0;
    // The name is mapped to the current row count, the index the row added below receives. Nothing
    // may add a row in between, or the map would point to the wrong one. On a duplicate,
    // `existing` gets the index of the earlier row.
    if (!row_map_.try_insert(name.view(), storage->get_row_count(), existing)) {
        note_doubt();
        if (!rereading_)
            BH_LOG(logs::warning, unit,
                   "Equation (row) name <%s> (index = %zd) is duplicated in %s file! \t__ Info: %s", name,
                   static_cast<ptrdiff_t>(existing), format_name, info());
        return false;
    }
    const size_t row = storage->add_row_info(type, name);
    // Borders for a right-hand side of 0, which holds for rows without an RHS record: E gives [0,
    // 0], L gives [-inf, 0] and G gives [0, inf]. set_row_rhs_value replaces them later.
    switch (type) {
        case lp::ineq_type::equality:
            storage->set_row_borders(row, 0.0, 0.0);
            break;
        case lp::ineq_type::less_equal:
            storage->set_row_borders(row, -lp::lp_inf, 0.0);
            break;
        case lp::ineq_type::greater_equal:
            storage->set_row_borders(row, 0.0, lp::lp_inf);
            break;
        default:
            break;
    }
    return true;
}

// Finds a column by name or appends it, and makes it the last column. `h` is used only if `hashed`
// is true; otherwise the hash is computed here when needed. `existed` tells the caller whether the
// column was there before this call.
size_t mps_parser::find_or_add_var(std::string_view name, uint64_t h, bool hashed, bool integer_mode, bool& existed) {
    size_t col = no_row;
    // The records of a column normally follow each other, so comparing with the last name saves
    // the hash and the map lookup for all but the first of them.
    if (last_column_ != no_row && same_text(storage->col_info(last_column_).get_name().view(), name)) {
        col = last_column_;
        existed = true;
    } else {
        if (!hashed) h = lp::var_name_map::key_hash(name);
        // Maps the name to the current column count, and add_var then appends the column at that
        // index; the two steps belong together.
        const bool inserted = storage->var_map().try_insert(name, h, storage->get_col_count(), col);
        if (inserted) {
            storage->add_var(name_string(name));
            existed = false;
        } else {
            // The name is known but is not the last column, so other columns came in between: x,
            // y, x warns at the second x. The record still goes to the old column.
            existed = true;
            BH_LOG(logs::warning, unit,
                   "Column <%s> (index = %zd) of %s file is repeated: records of one column must not be split by other "
                   "columns. \t__ Info: %s",
                   name_string(name), static_cast<ptrdiff_t>(col), format_name, info());
        }
    }
    last_column_ = col;
    // One record in integer mode makes the whole column integer, and no later record turns that
    // back. The warning is for a column whose earlier records came outside that mode.
    if (integer_mode) {
        lp::column_info& c = storage->col_info(col);
        if (!c.is_integer()) {
            if (existed)
                BH_LOG(logs::warning, unit,
                       "Column <%s> of %s file has records outside and inside the <%s> pair: column is integer. \t__ "
                       "Info: %s",
                       name_string(name), format_name, "MARKER", info());
            c.set_integer();
        }
    }
    return col;
}

// Stores one coefficient. True covers a cell dropped because its row is ignored; false covers a
// zero cell and an unknown row, besides what the store itself returns.
bool mps_parser::add_new_cell(std::string_view row, uint64_t row_hash, std::string_view column, uint64_t column_hash,
                              bool column_hashed, double value, bool integer_mode) {
    bool existed = false;
    // The column is looked up before the value is tested, so a record with a zero coefficient
    // still counts as a mention of its column.
    const size_t col = get_new_var(column, column_hash, column_hashed, integer_mode, existed);
    if (near_zero(value)) {
        ++zero_cell_count_;
        if (verbose_mode) report_zero_cell(row, column);
        return false;
    }
    // The objective is tested first: its name is normally neither in the row map nor among the
    // ignored rows, and the lookup below would report it as missing.
    if (same_text(row, storage->get_objective_name())) return storage->add_objective_item(col, value);
    const size_t r = find_row_index(row, row_hash);
    if (r == ignored_row) return true;
    if (r == no_row) {
        report_missing_row(row);
        return false;
    }
    return storage->add_cell(r, col, value);
}

void mps_parser::report_zero_cell(std::string_view row, std::string_view column) {
    BH_LOG(logs::warning, unit,
           "Value of cell with {row name <%s>; column name <%s> } in %s file is zero! (Total zero cells = %zd) "
           "\t__ Info: %s",
           name_string(row), name_string(column), format_name, static_cast<ptrdiff_t>(zero_cell_count_), info());
}

void mps_parser::report_missing_row(std::string_view row) {
    BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s",
           name_string(row), format_name, info());
}

// Applies one bound record to a column. False means an unknown column, an unknown type or a
// missing value, and the column is then left as it was.
bool mps_parser::add_bound_info(const std::string& type, const name_string& column, double value, bool has_value) {
    const size_t col = find_column_index(column);
    if (col == no_row) return false;
    const std::string t = upper_text(type);
    // The enumerators stand in the same order as `names`, since the index of the matching text is
    // cast to the enumerator. A new type has to be added at the same place in both, and the loop
    // count raised.
    enum { lo, up, fx, fr, mi, pl, bv, li, ui, sc, si, bad } k = bad;
    static const char* const names[] = {"LO", "UP", "FX", "FR", "MI", "PL", "BV", "LI", "UI", "SC", "SI"};
    for (int i = 0; i < 11; ++i)
        if (t == names[i]) k = static_cast<decltype(k)>(i);
    if (k == bad) {
        BH_LOG(logs::warning, unit, "Unknown bound type <%s> for variable <%s> in %s file! \t__ Info: %s", type, column,
               format_name, info());
        return false;
    }
    const bool needs = k == lo || k == up || k == fx || k == li || k == ui || k == sc || k == si;
    if (needs && !has_value) {
        BH_LOG(logs::warning, unit, "Bound type <%s> for variable <%s> requires a value in %s file! \t__ Info: %s",
               type, column, format_name, info());
        return false;
    }
    // Magnitudes from 1e20 on mean infinity, so 1e30 becomes inf and -1e20 becomes -inf. This
    // comes before the switch, so every case sees the converted value.
    if (value >= 1e20)
        value = lp::lp_inf;
    else if (value <= -1e20)
        value = -lp::lp_inf;
    // The records grow to the column count when a bound needs them; flags set earlier are kept and
    // new entries start at 0.
    if (lower_record_.size() < storage->get_col_count()) {
        lower_record_.resize(storage->get_col_count(), 0);
        bound_record_.resize(storage->get_col_count(), 0);
    }
    const bool had_lower = lower_record_[col] != 0;
    // Marks the types that settle the lower bound themselves. A plain UP is not among them, so its
    // own record never counts as a stated lower bound.
    if (k == lo || k == fx || k == fr || k == mi || k == bv || k == li) lower_record_[col] = 1;
    // Any accepted record, even one that sets only one side, exempts the column from the default
    // box in apply_default_integer_bounds.
    bound_record_[col] = 1;
    lp::column_info& c = storage->col_info(col);
    switch (k) {
        case lo:
            c.set_lower_var_bound(value);
            break;
        case up:
            c.set_upper_var_bound(value);
            // A negative upper bound would leave an empty box above a lower bound of 0, so a lower
            // bound that was never stated is opened to -inf. UP -5 followed by LO -10 gives [-10,
            // -5], and so does LO -10 followed by UP -5, because had_lower is then true.
            if (value < 0.0 && !had_lower) {
                c.set_lower_var_bound(-lp::lp_inf);
                BH_LOG(
                    logs::warning, unit,
                    "Negative upper bound <%s> of variable <%s> has no lower bound in %s file: lower bound is set to "
                    "-inf. \t__ Info: %s",
                    g_text(value), column, format_name, info());
            }
            break;
        case fx:
            c.set_var_bound(value, value);
            break;
        case fr:
            c.set_var_bound(-lp::lp_inf, lp::lp_inf);
            break;
        case mi:
            c.set_lower_var_bound(-lp::lp_inf);
            break;
        case pl:
            c.set_upper_var_bound(lp::lp_inf);
            break;
        case bv:
            c.set_binary();
            break;
        case li:
            c.set_lower_var_bound(value);
            c.set_integer();
            break;
        case ui:
            c.set_upper_var_bound(value);
            c.set_integer();
            break;
        case sc:
            c.set_upper_var_bound(value);
            c.set_semi();
            break;
        case si:
            c.set_upper_var_bound(value);
            c.set_semi_int();
            break;
        default:
            break;
    }
    return true;
}

// Sets the finite side of a row from its RHS; with several records the last one wins.
void mps_parser::set_row_rhs_value(size_t row, double v) {
    const lp::row_info& r = storage->get_row_info(row);
    // The border that carries the right-hand side: the left one for G, the right one for the other
    // types. A value of 0 cannot be told from the default, so replacing it gives no warning.
    const double current =
        r.get_ineq_type() == lp::ineq_type::greater_equal ? r.get_left_border() : r.get_right_border();
    if (current != 0.0 && std::isfinite(current))
        BH_LOG(logs::warning, unit,
               "Row <%s> (index = %zd) has more than one %s record in %s file. Value <%s> is replaced by <%s>. \t__ "
               "Info: %s",
               r.get_name(), static_cast<ptrdiff_t>(row), "RHS", "MPS", g_text(current), g_text(v), info());
    switch (r.get_ineq_type()) {
        case lp::ineq_type::equality:
            storage->set_row_borders(row, v, v);
            break;
        case lp::ineq_type::less_equal:
            storage->set_row_borders(row, -lp::lp_inf, v);
            break;
        case lp::ineq_type::greater_equal:
            storage->set_row_borders(row, v, lp::lp_inf);
            break;
        default:
            break;
    }
    // set_row_borders has just overwritten both sides, so a range that came earlier is applied
    // again. RANGES before RHS therefore ends like RHS before RANGES.
    auto it = applied_ranges_.find(row);
    if (it != applied_ranges_.end()) storage->set_row_range(row, it->second);
}

// A right-hand side on the objective row is a constant with its sign reversed: 5 in the file gives
// an offset of -5. A later record replaces an earlier one, and offset_set_ notes that there was
// one, even if it was 0.
void mps_parser::set_objective_offset_from_rhs(const name_string& name, double v) {
    if (offset_set_)
        BH_LOG(logs::warning, unit,
               "%s file has more than one <%s> record for the objective row <%s>. Constant <%s> is replaced by <%s>. "
               "\t__ Info: %s",
               "MPS", "RHS", name, g_text(storage->get_objective_offset()), g_text(-v), info());
    storage->set_objective_offset(-v);
    offset_set_ = true;
    if (show_load_info)
        BH_LOG(logs::info, unit, "  %4s file tag : <%s>; objective offset = <%s>", "MPS", "RHS", g_text(-v));
}

// Here the first record wins, unlike an RHS.
bool mps_parser::apply_row_range(size_t row, double value) {
    auto it = applied_ranges_.find(row);
    if (it != applied_ranges_.end()) {
        BH_LOG(logs::warning, unit,
               "Row <%s> (index = %zd) has a duplicated %s record in %s file. First value <%s> is used, value <%s> is "
               "skipped. \t__ Info: %s",
               storage->get_row_info(row).get_name(), static_cast<ptrdiff_t>(row), "RANGES", "MPS", g_text(it->second),
               g_text(value), info());
        return false;
    }
    // Kept beyond this call because set_row_rhs_value needs the value to apply the range again.
    applied_ranges_.emplace(row, value);
    return storage->set_row_range(row, value);
}

// Lets only one named vector per filter through: the first name met is chosen, and lines with
// another name are skipped. An empty name is compared like any other.
bool mps_parser::use_data_set(data_set_filter& f, const name_string& set_name, const char* section) {
    if (!f.has_first) {
        f.first_name = set_name;
        f.has_first = true;
        return true;
    }
    if (f.first_name == set_name) return true;
    // Only the last skipped name is remembered, which keeps a block of lines to one warning. With
    // A chosen, the lines B, B, C, B warn three times.
    if (f.last_skipped == set_name) return false;
    f.last_skipped = set_name;
    BH_LOG(logs::warning, unit,
           "%s file has more than one <%s> vector. Only the first vector <%s> is used, vector <%s> is skipped. \t__ "
           "Info: %s",
           format_name, section, f.first_name, set_name, info());
    return false;
}

// Adds one quadratic term of the objective; both columns must have been declared already. If
// neither is known, the warning names the first.
bool mps_parser::add_quad_obj(const expr_unit& u) {
    const size_t i = find_column_index(u.name1);
    const size_t j = find_column_index(u.name2);
    if (i == no_row || j == no_row) {
        BH_LOG(
            logs::warning, unit,
            "Variable <%s> of section <%s> is not declared in section <%s> of %s file: record is skipped. \t__ Info: "
            "%s",
            i == no_row ? u.name1 : u.name2, "QUADOBJ", "COLUMNS", format_name, info());
        return false;
    }
    if (near_zero(u.coef)) {
        // Zero quadratic coefficients share this counter with the zero cells of COLUMNS, so the
        // logged total covers both.
        ++zero_cell_count_;
        if (verbose_mode)
            BH_LOG(logs::warning, unit,
                   "Coefficient of quadric function {var1 name <%s>; var2 name <%s> } in %s file is zero! (Total zero "
                   "cells = %zd) \t__ Info: %s",
                   u.name1, u.name2, format_name, static_cast<ptrdiff_t>(zero_cell_count_), info());
        return false;
    }
    // The section gives one triangle of Q in 1/2 x'Qx, while the store gets the factor of the
    // product itself. A diagonal 4 is stored as 2, for 2x². An off-diagonal 4 stays 4, since it
    // stands for two equal entries, each halved.
    return storage->set_objective_quad_item(i, j, i == j ? u.coef / 2.0 : u.coef);
}

// Gives integer columns without any bound record the box [0, 1], if that option is on. Run before
// the BOUNDS section it would treat every integer column as unbounded by the file.
void mps_parser::apply_default_integer_bounds() {
    if (!default_int_bounds_) return;
    size_t n = 0;
    const size_t cols = storage->get_col_count();
    for (size_t j = 0; j < cols; ++j) {
        lp::column_info& c = storage->col_info(j);
        // bound_record_ may be shorter than the column count, and is empty if no bound was
        // accepted; columns past its end have no record.
        if (!c.is_integer() || (j < bound_record_.size() && bound_record_[j])) continue;
        c.set_var_bound(0.0, 1.0);
        ++n;
    }
    if (show_load_info && n != 0)
        BH_LOG(logs::info, unit,
               "%3s file parser : integer columns without a <BOUNDS> record = %zd : bounds [0, 1] are used",
               format_name, static_cast<ptrdiff_t>(n));
}

// Only reports: an empty box stays in the store as it is. The first 10 are named, and the counting
// goes on so that the closing message can give the total.
void mps_parser::check_var_bounds() const {
    size_t n = 0;
    const size_t cols = storage->get_col_count();
    for (size_t j = 0; j < cols; ++j) {
        const lp::column_info& c = storage->col_info(j);
        // Equal bounds fix the variable and are not an empty box, hence the strict comparison.
        if (!(c.get_upper_var_bound() < c.get_lower_var_bound())) continue;
        if (++n <= 10)
            BH_LOG(logs::warning, unit, "%s format: variable <%s> has an empty box [%s, %s]", format_name, c.get_name(),
                   g_text(c.get_lower_var_bound()), g_text(c.get_upper_var_bound()));
    }
    if (n > 10)
        BH_LOG(logs::warning, unit, "%s format: variables with an empty box = %zd (only the first %zd are shown)",
               format_name, static_cast<ptrdiff_t>(n), static_cast<ptrdiff_t>(10));
}

}  // namespace bh::vorn
