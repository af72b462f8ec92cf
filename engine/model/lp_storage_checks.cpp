/*
 * Checks a linear model held in column, row and cell lists, then counts and reports what it holds.
 * validate_data and build_var_map are the two methods that change the object: the first repairs
 * columns, resizes the quadratic objective and sets infeasible_, the second fills var_map_. The
 * rest are const and read the current lists, so their answers before and after validate_data can
 * differ. The small counting methods feed the cell count check, the text summaries and the saved
 * statistics, which keeps those figures consistent with each other.
 */
#include <cmath>
#include <cstdint>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/path_utils.h"
#include "model/lp_storage.h"

namespace bh::lp {

// True means that nothing had to be reported as failed. False covers three cases: contradictory
// limits, a binary column that failed its check, and a quadratic objective wider than the column
// list. Only the first sets infeasible_, so callers that must tell them apart need that flag as
// well. The loops do not stop at a failure, so one call logs every bad column and row.
bool lp_storage::validate_data() {
    bool result = true;
    column_info before;  // a column about to be repaired, as it was, for the messages
    for (column_info& column : col_infos_) {
        const bool repairable = column.is_integer() || column.is_binary();
        // Only integer and binary columns are copied, because only they are repaired below. For
        // other columns shown refers to the column itself and the copy is saved.
        if (repairable) before = column;
        const column_info& shown = repairable ? before : column;
        bool failed = false;
        // The order matters: the integer and binary steps may alter the column, and the bound test
        // after them must judge the values that will stay in the model. The result of this call is
        // not used, so an integer correction alone does not make the method return false.
        column.validate_integer();
        if (column.is_binary() && !column.validate_binary()) {
            BH_LOG_CORE(logs::warning, "Validation of LP storage for binary variable: %s", shown.to_string());
            failed = true;
        }
        const bool bounds_ok = column.validate_bound();
        if (!bounds_ok) {
            BH_LOG_CORE(logs::warning, "Model is infeasible: variable has contradictory bounds [lower > upper]: %s",
                        shown.to_string());
            infeasible_ = true;
        }
        // The failure of one column must survive the good columns after it, hence the accumulation
        // instead of a plain assignment.
        result = result && !failed && bounds_ok;
    }
    for (const row_info& row : row_infos_) {
        if (!row.validate_border()) {
            BH_LOG_CORE(logs::warning, "Model is infeasible: row has contradictory borders [left > right]: %s",
                        row.to_string());
            infeasible_ = true;
            result = false;
        }
    }
    // An absent quadratic part, with no cells or a zero dimension, is normal for a linear model
    // and skips the whole block.
    const size_t quad_rows = objective_quad_.get_rows(), quad_cols = objective_quad_.get_cols();
    if (objective_quad_.get_cell_count() != 0 && quad_rows != 0 && quad_cols != 0) {
        if (quad_cols != quad_rows)
            BH_LOG_CORE(logs::warning,
                        "Validation of quadratic coefficients of objective function in LP storage failed: quad_cols "
                        "(%zd) != quad_rows (%zd)",
                        quad_cols, quad_rows);
        if (col_infos_.size() < quad_cols) {
            BH_LOG_CORE(logs::warning,
                        "Number of quadratic coefficients of objective function (%zd) in LP storage > variable count "
                        "(%zd)",
                        quad_cols, col_infos_.size());
            result = false;
        } else {
            // Both dimensions are brought to the column count so that quadratic indexes cover the
            // same range as the columns. For example, a 3 x 3 matrix in a model with 5 columns
            // becomes 5 x 5.
            objective_quad_.update_column_count(col_infos_.size());
            objective_quad_.update_row_count(col_infos_.size());
        }
    }
    // The flag is set above but never cleared in this method, so a model already marked infeasible
    // fails here even if this pass found nothing.
    if (infeasible_) {
        BH_LOG_CORE(logs::warning, "Validation of LP storage: model <%s> is infeasible by its input data.",
                    model_name_);
        return false;
    }
    if (!result) {
        BH_LOG_CORE(logs::warning, "Validation of LP storage was completed and corrected.");
        return false;
    }
    return true;
}

// Applies the same bound and border tests as validate_data, but repairs nothing, logs nothing,
// leaves infeasible_ alone and stops at the first hit.
bool lp_storage::has_contradictory_limits() const noexcept {
    for (const column_info& column : col_infos_)
        if (!column.validate_bound()) return true;
    for (const row_info& row : row_infos_)
        if (!row.validate_border()) return true;
    return false;
}

bool lp_storage::check_numeric_data() const {
    // Each finding is logged up to this many; the rest are counted.
    constexpr size_t shown_limit = 10;
    size_t found = 0;
    // Counts every call, but returns true only for the first ten. It must stay last in each &&
    // chain, or sound values would be counted too. With 12 findings, 10 are logged and the final
    // message reports 12.
    auto finding = [&found]() { return found++ < shown_limit; };
    for (size_t j = 0; j < col_infos_.size(); ++j) {
        const column_info& c = col_infos_[j];
        const double lo = c.get_lower_var_bound(), up = c.get_upper_var_bound();
        // Infinity is legal on the open side: lower = -inf and upper = +inf describe a free
        // column. Only the reversed infinities are refused. NaN needs its own test because
        // comparisons with it by == are false. A column counts once even if both bounds are bad.
        if ((std::isnan(lo) || std::isnan(up) || lo == lp_inf || up == -lp_inf) && finding())
            BH_LOG_CORE(logs::error, "Column <%s> (index %zd) has bounds no solver can take: lower = %g; upper = %g",
                        c.get_name(), j, lo, up);
    }
    for (size_t i = 0; i < row_infos_.size(); ++i) {
        const row_info& r = row_infos_[i];
        const double left = r.get_left_border(), right = r.get_right_border();
        if ((std::isnan(left) || std::isnan(right) || left == lp_inf || right == -lp_inf) && finding())
            BH_LOG_CORE(logs::error, "Row <%s> (index %zd) has borders no solver can take: left = %g; right = %g",
                        r.get_name(), i, left, right);
    }
    // Coefficients, unlike bounds, have no legal infinity, so from here on anything not finite is
    // a finding.
    for (const cell_type& cell : cells_) {
        if (!std::isfinite(cell.value) && finding())
            BH_LOG_CORE(logs::error, "Matrix cell of row <%s> (index %zd) and column <%s> (index %zd) is %g",
                        get_row_name(cell.row), cell.row, get_var_name(cell.col), cell.col, cell.value);
    }
    for (size_t j = 0; j < objective_.size(); ++j) {
        if (!std::isfinite(objective_[j]) && finding())
            BH_LOG_CORE(logs::error, "Objective coefficient of column <%s> (index %zd) is %g", get_var_name(j), j,
                        objective_[j]);
    }
    for (size_t j = 0; j < objective_quad_.get_cols(); ++j) {
        for (const auto& cell : objective_quad_.get_column_cells(j)) {
            if (!std::isfinite(cell.value) && finding())
                BH_LOG_CORE(logs::error,
                            "Quadratic objective coefficient of columns <%s> (index %zd) and <%s> (index %zd) is %g",
                            get_var_name(cell.row), cell.row, get_var_name(j), j, cell.value);
        }
    }
    if (!std::isfinite(objective_offset_) && finding())
        BH_LOG_CORE(logs::error, "Objective offset is %g", objective_offset_);
    if (!std::isfinite(objective_scale_factor_) && finding())
        BH_LOG_CORE(logs::error, "Objective scale factor is %g", objective_scale_factor_);
    if (found == 0) return true;
    BH_LOG_CORE(logs::error, "Model <%s> holds %zd numbers no solver can take (NaN or infinite).", model_name_, found);
    return false;
}

// Fails only for an empty column list. A repeated name is logged with both indexes and the build
// still returns true, so success does not prove that names are unique.
bool lp_storage::build_var_map() {
    if (col_infos_.empty()) {
        BH_LOG_CORE(logs::error, "Failed build variable map because column info list is empty");
        return false;
    }
    var_map_.reserve(col_infos_.size());
    for (size_t i = 0; i < col_infos_.size(); ++i) {
        const name_string& name = col_infos_[i].get_name();
        size_t stored = 0;
        if (!var_map_.try_insert(name.view(), i, stored))
            BH_LOG_CORE(logs::warning,
                        "Column info has duplicate variable names (%s): first column index = %zd; second index = %zd",
                        name, stored, i);
    }
    return true;
}

// Compares the number of cells counted by the reader with matrix cells plus linear objective
// coefficients that are not near zero. Quadratic cells are not part of the sum. With 8 matrix
// cells and 2 such coefficients, only 10 matches. On success the text is empty.
std::pair<bool, std::string> lp_storage::check_cell_count(int64_t read_cell_count) const {
    const size_t objs = calc_non_zero_objective_cell_count();
    const size_t all = cells_.size() + objs;
    // The sign is tested first, since a negative count cast to unsigned would become a huge
    // number.
    if (read_cell_count >= 0 && static_cast<uint64_t>(read_cell_count) == all) return {true, std::string()};
    const message_string& text = format_message(
        "wrong number of non-zero cells: read cells from lines(%d) != common cell count{ all(%zd) = mat(%zd) + "
        "objs(%zd) } _ Difference = %d.",
        static_cast<int>(read_cell_count), all, cells_.size(), objs,
        static_cast<int>(static_cast<uint64_t>(read_cell_count) - static_cast<uint64_t>(all)));
    // format_message hands out a reference, so the text is copied into a string that the caller
    // owns.
    return {false, text.to_string()};
}

bool lp_storage::check_column_infos() const noexcept {
    for (const column_info& column : col_infos_)
        if (!column.is_valid()) return false;
    return true;
}

// A left border of -inf means no limit and zero is the trivial value, so neither is counted.
// Borders of -inf, 0 and 5 give 1.
size_t lp_storage::calc_non_zero_inf_left_border_count() const noexcept {
    size_t n = 0;
    for (const row_info& row : row_infos_) {
        const double x = row.get_left_border();
        n += x != 0.0 && x != -lp_inf;
    }
    return n;
}

// Mirror of the left count: here +inf is the missing limit.
size_t lp_storage::calc_non_zero_inf_right_border_count() const noexcept {
    size_t n = 0;
    for (const row_info& row : row_infos_) {
        const double x = row.get_right_border();
        n += x != 0.0 && x != lp_inf;
    }
    return n;
}

// Uses the is_near_zero test rather than an exact comparison, so a tiny stored coefficient may be
// left out; check_cell_count inherits this.
size_t lp_storage::calc_non_zero_objective_cell_count() const noexcept {
    size_t n = 0;
    for (double c : objective_) n += !is_near_zero(c);
    return n;
}

size_t lp_storage::calc_var_bound_count() const noexcept {
    size_t n = 0;
    for (const column_info& column : col_infos_) n += !column.is_default_bound();
    return n;
}

size_t lp_storage::calc_vars_by_type_count(var_type t) const noexcept {
    size_t n = 0;
    for (const column_info& column : col_infos_) n += column.get_var_type() == t;
    return n;
}

bool lp_storage::is_mip() const noexcept {
    for (const column_info& column : col_infos_)
        if (column.is_integer() || column.is_binary()) return true;
    return false;
}

// Returns the index of the first matching semi column, or the column count if there is none, so
// compare the result with that count before indexing. With off_bounds false any semi column
// matches and semi_integer has no effect. With it true, the bounds must exclude zero, as [2, 8]
// does and [0, 8] does not, unless semi_integer also admits every semi-integer column.
size_t lp_storage::find_semi_column(bool off_bounds, bool semi_integer) const noexcept {
    for (size_t j = 0; j < col_infos_.size(); ++j) {
        const column_info& c = col_infos_[j];
        if (!c.is_semi() && !c.is_semi_int()) continue;
        if (!off_bounds || (semi_integer && c.is_semi_int()) ||
            !(c.get_lower_var_bound() <= 0.0 && c.get_upper_var_bound() >= 0.0))
            return j;
    }
    return col_infos_.size();
}

// Share of stored cells in the common cell count: 6 of 12 gives 0.5. A zero count gives 0 instead
// of a division by zero.
double lp_storage::occupancy() const noexcept {
    const size_t common = get_common_cell_count();
    return common ? static_cast<double>(cells_.size()) / static_cast<double>(common) : 0.0;
}

const message_string& lp_storage::to_string() const noexcept {
    return format_message(
        "<%s>[rows=%zd; cols=%zd]; cells=%zd; non-zero objs=%zd {obj_sense=%s}; (min_v=%.1f; max_v=%.1f); "
        "{common=%zd; occupancy=%g}",
        model_name_, row_infos_.size(), col_infos_.size(), cells_.size(), calc_non_zero_objective_cell_count(),
        maximization_ ? "max" : "min", variable_min, variable_max, get_common_cell_count(), occupancy());
}

const message_string& lp_storage::to_string_ex() const noexcept {
    // The three column counts in one pass over the column records.
    size_t bounded = 0, integers = 0, binaries = 0;
    for (const column_info& column : col_infos_) {
        bounded += !column.is_default_bound();
        integers += column.get_var_type() == var_type::integer;
        binaries += column.get_var_type() == var_type::binary;
    }
    return format_message(
        "<%s>[rows=%zd; cols=%zd]; cells=%zd; non-zero objs=%zd (quad_obj=%zd) {obj_sense=%s}; (min_v=%.1f; "
        "max_v=%.1f); {common=%zd; occupancy=%g; var bounds=%zd; non-zero LHS=%zd, non-zero RHS=%zd} (int vars=%zd, "
        "bin vars=%zd)",
        model_name_, row_infos_.size(), col_infos_.size(), cells_.size(), calc_non_zero_objective_cell_count(),
        objective_quad_.get_cell_count(), maximization_ ? "max" : "min", variable_min, variable_max,
        get_common_cell_count(), occupancy(), bounded, calc_non_zero_inf_left_border_count(),
        calc_non_zero_inf_right_border_count(), integers, binaries);
}

// Returns false before writing anything if the services or the statistical unit are unavailable.
// The unit is held by reference, so the assignments go straight into the profiler's record. Counts
// are computed now, so later changes to the model need another call to show up.
bool lp_storage::save_input_statistics() const {
    app_services* s = services();
    if (!s) return false;
    const char* unit_name = "input_model";
    stat::stat_unit& unit = s->profiler.get_stat_unit(unit_name);
    if (!unit.valid) {
        BH_LOG_CORE(logs::error, "Statistical unit <%s> not found.", unit_name);
        return false;
    }
    std::string file;
    bh::get_file_name(file_name_, file);
    unit.text_values[stat::key_lp_path] = file_name_;
    unit.text_values[stat::key_lp_file] = file;
    unit.text_values[stat::key_model_name] = model_name_;
    unit.text_values[stat::key_obj_sense] = maximization_ ? "max" : "min";
    unit.int_values[stat::key_file_size] = static_cast<int64_t>(file_size_);
    unit.int_values[stat::key_rows] = static_cast<int64_t>(row_infos_.size());
    unit.int_values[stat::key_cols] = static_cast<int64_t>(col_infos_.size());
    unit.int_values[stat::key_nz_cells] = static_cast<int64_t>(cells_.size());
    unit.int_values[stat::key_int_vars] = static_cast<int64_t>(calc_vars_by_type_count(var_type::integer));
    unit.int_values[stat::key_bin_vars] = static_cast<int64_t>(calc_vars_by_type_count(var_type::binary));
    unit.int_values[stat::key_nz_objs] = static_cast<int64_t>(calc_non_zero_objective_cell_count());
    unit.int_values[stat::key_nz_quad_objs] = static_cast<int64_t>(objective_quad_.get_cell_count());
    unit.int_values[stat::key_nz_lhs] = static_cast<int64_t>(calc_non_zero_inf_left_border_count());
    unit.int_values[stat::key_nz_rhs] = static_cast<int64_t>(calc_non_zero_inf_right_border_count());
    unit.int_values[stat::key_var_bounds] = static_cast<int64_t>(calc_var_bound_count());
    unit.int_values[stat::key_var_block_infos] = static_cast<int64_t>(var_block_infos_.size());
    unit.double_values[stat::key_obj_offet] = objective_offset_;
    unit.double_values[stat::key_obj_scale] = objective_scale_factor_;
    unit.double_values[stat::key_min_value] = variable_min;
    unit.double_values[stat::key_max_value] = variable_max;
    unit.double_values[stat::key_occupancy] = occupancy();
    return true;
}

}  // namespace bh::lp
