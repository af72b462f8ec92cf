// LP model: checks, the text dump, scaling and the objective sense.

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/log.h"
#include "model/lp_model.h"

namespace bh::lp {

namespace {

// Compares the counts and sizes the model holds, renders it as log text, rescales it in place and
// flips the sign of its objective. The checks and the dump are const and read two sources side by
// side: the vectors and matrices of the model, and the attached storage, which holds names, row
// types and column types and may be null. Scaling takes three steps in order: set_scaling stores
// the divisors, apply_scaling divides the data by them, and restore_solution_after_scaling divides
// the solved x by the same column divisors, which must therefore stay unchanged in between.
const char* const hyphen_line =
    "------------------------------------------------------------------------------------------------------";

// printf-style append of a text of at most `limit` characters.
template <typename... Args>
void append_limited(std::string& out, size_t limit, format_string<Args...> format, const Args&... args) {
    char buffer[260];
    // One of the 260 bytes goes to the terminator, so a larger limit is lowered to 259 characters.
    if (limit >= sizeof buffer) limit = sizeof buffer - 1;
    const int n = format_bounded(buffer, limit + 1, format, args...);
    // The length reported may be that of the whole text, as snprintf does, so it is cut to what
    // the buffer holds. A failed or empty format appends nothing.
    if (n > 0) out.append(buffer, std::min(static_cast<size_t>(n), limit));
}

// Number text of the dump: "+inf"/"-inf", integral values with "%zd",
// others with "%g". With `signed_term` a non-negative value gets "+ " ahead
// (positive integral "+ %zd", any other non-negative "+ %g").
num_string dump_number(double v, bool signed_term) {
    num_string out;
    char buffer[64];
    // Both infinities leave here, before the conversion to int64_t below. They read "+inf" and
    // "-inf" whatever signed_term says, with no space after the sign.
    if (v == lp_inf) {
        out = "+inf";
        return out;
    }
    if (v == -lp_inf) {
        out = "-inf";
        return out;
    }
    const bool integral = is_integral(v);
    // A value that is not integral is replaced by 0.0 before the cast, so a fraction or a number
    // is_integral rejects never reaches the integer conversion; whole is not printed in that case.
    const auto whole = static_cast<ssize_t>(static_cast<int64_t>(integral ? v : 0.0));
    // Zero fails v > 0.0 and takes the next branch, which gives "+ 0". A negative value passes
    // both signed branches by and brings its own minus: -2 gives "-2", 3 gives "+ 3" and 0.5 gives
    // "+ 0.5".
    if (signed_term && integral && v > 0.0) std::snprintf(buffer, sizeof buffer, "+ %zd", whole);
    else if (signed_term && v >= 0.0) std::snprintf(buffer, sizeof buffer, "+ %g", v);
    else if (integral) std::snprintf(buffer, sizeof buffer, "%zd", whole);
    else std::snprintf(buffer, sizeof buffer, "%g", v);
    out = buffer;
    return out;
}

// Null stands for a column type without a mark; append_term_name then writes the bare name. The
// caller has to test for it before appending.
const char* var_type_mark(var_type t) noexcept {
    switch (t) {
        case var_type::integer: return "i";
        case var_type::binary: return "b";
        case var_type::semi: return "m";
        case var_type::semi_int: return "t";
        default: return nullptr;
    }
}

}  // namespace

// --- checks ---------------------------------------------------------------------------------

bool lp_model::check_sizes() const noexcept {
    // With full_columns_ set, the five vectors that run over columns are measured against
    // get_fucols() instead of get_cols(). The borders are measured against the row count in both
    // cases.
    const size_t n = full_columns_ ? get_fucols() : get_cols();
    const size_t rows = get_rows();
    return objective_.size() == n && lower_limits_.size() == n && upper_limits_.size() == n &&
           scope_types_.size() == n && left_borders_.size() == rows && right_borders_.size() == rows;
}

void lp_model::calc_average_cell_count() const {
    if (get_rows() == 0 || get_cols() == 0)
        BH_LOG_CORE(logs::error, "A-matrix is empty (cols = %zd; rows = %zd)", get_cols(), get_rows());
}

// Row types live in the storage alone, so without one the count is 0 for any type, even when the
// matrix has rows.
size_t lp_model::calc_row_count_by_type(ineq_type t) const noexcept {
    if (!storage_) return 0;
    size_t n = 0;
    const size_t rows = get_rows();
    for (size_t i = 0; i < rows; ++i) n += storage_->get_row_info(i).get_ineq_type() == t;
    return n;
}

// Holds when the three row types together cover the matrix. A row whose type is none of the three
// makes the sum fall short of get_rows().
bool lp_model::check_inequality_counters() const noexcept {
    return calc_equality_count() + calc_less_inequality_count() + calc_greater_inequality_count() == get_rows();
}

// Walks scope_types_ and not the columns, so a vector shorter than the column count shows up in
// check_model_data as a sum that is too small.
size_t lp_model::calc_var_scope_type_count(var_scope_type t) const noexcept {
    size_t n = 0;
    for (var_scope_type s : scope_types_) n += s == t;
    return n;
}

// An empty model ends the check at once with false. Past that point a mismatch only clears the
// result and the later checks still run, so one call logs every group of counts that disagrees.
bool lp_model::check_model_data() const {
    const size_t rows = get_rows();
    const size_t cols = get_cols();
    const bool store_ok = storage_ && !storage_->is_empty();
    // Missing limits or borders do not make the model empty: they are only named in the warning.
    // Passing this test also means that storage_ is not null, which the loop over the column infos
    // below relies on.
    if (objective_.is_empty() || matrix_.get_cell_count() == 0 || rows == 0 || cols == 0 || !store_ok) {
        auto state = [](bool empty) { return empty ? "empty" : "ok"; };
        const char* store_state = !storage_ ? "no!" : (storage_->is_empty() ? "empty" : "ok");
        // The cells figure here is rows * cols, the size of the full grid; the line for a model
        // with data prints the number of stored cells instead.
        BH_LOG_CORE(logs::warning,
                    "Model is empty: objective(%s), low_limit(%s), upper_limit(%s), RHS(%s), cells(%zd), storage(%s)",
                    state(objective_.is_empty()), state(lower_limits_.is_empty()), state(upper_limits_.is_empty()),
                    state(right_borders_.is_empty()), rows * cols, store_state);
        return false;
    }
    BH_LOG_CORE(logs::info,
                "    input model : [rows=%zd, cols=%zd]; obj_coefs=%zd (non-zero=%zd); LHS=%zd (nz left=%zd), RHS=%zd "
                "(nz right=%zd); cells=%zd; {obj_sense=%s}",
                rows, cols, objective_.size(), calc_non_zero_objective_cell_count(), left_borders_.size(),
                get_non_zero_inf_left_borders(), right_borders_.size(), get_non_zero_inf_right_borders(),
                matrix_.get_cell_count(), get_objective_sense_str());

    bool result = true;
    // The three counts come from the row types and rows from the matrix. With 10 rows of which 4
    // are E, 3 are L and 2 are G the sum is 9, so the warning is logged and the result turns
    // false.
    const size_t e = calc_equality_count();
    const size_t l = calc_less_inequality_count();
    const size_t g = calc_greater_inequality_count();
    if (e + l + g == rows) {
        BH_LOG_CORE(logs::info, "inequalty types : E(%zd) + L(%zd) + G(%zd) = rows(%zd)", e, l, g, rows);
    } else {
        BH_LOG_CORE(logs::warning, "Error checking number of inequalitie types: E(%zd) + L(%zd) + G(%zd) != rows(%zd)",
                    e, l, g, rows);
        result = false;
    }

    const size_t pos = calc_var_scope_type_count(var_scope_type::positive);
    const size_t neg = calc_var_scope_type_count(var_scope_type::negative);
    const size_t fre = calc_var_scope_type_count(var_scope_type::free);
    const size_t fix = calc_var_scope_type_count(var_scope_type::fixed);
    const size_t box = calc_var_scope_type_count(var_scope_type::boxed);
    if (pos + neg + fre + fix + box == cols) {
        BH_LOG_CORE(logs::info,
                    "var scope types : pos(%zd) + neg(%zd) + free(%zd) + fixed(%zd) + boxed(%zd) = cols(%zd)", pos,
                    neg, fre, fix, box, cols);
    } else {
        BH_LOG_CORE(logs::warning,
                    "Error checking number of var scope types: (pos(%zd) + neg(%zd) + free(%zd) + fixed(%zd) + "
                    "boxed(%zd)) != cols(%zd)",
                    pos, neg, fre, fix, box, cols);
        result = false;
    }

    // The column type serves as the index, so the order of the names in the log text has to follow
    // the numeric values of var_type.
    size_t counts[5] = {};
    for (const column_info& col : storage_->get_col_infos()) {
        const auto t = static_cast<size_t>(col.get_var_type());
        // A type value of 5 or more would write past the array. It is left uncounted, which makes
        // the sum smaller than the number of column infos.
        if (t < 5) ++counts[t];
    }
    const size_t types = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
    if (types == cols) {
        BH_LOG_CORE(logs::info,
                    " variable types : float(%zd) + int(%zd) + bin(%zd) + semi(%zd) + semi_int(%zd) = cols(%zd)",
                    counts[0], counts[1], counts[2], counts[3], counts[4], cols);
    } else {
        BH_LOG_CORE(logs::warning,
                    "Error checking number of var types: (float(%zd) + int(%zd) + bin(%zd) + semi(%zd)+ "
                    "semi_int(%zd)) != cols(%zd)",
                    counts[0], counts[1], counts[2], counts[3], counts[4], cols);
        result = false;
    }
    return result;
}

// --- text dump -------------------------------------------------------------------------------

void lp_model::append_term_name(std::string& text, size_t j) const {
    // The index stands in for the name: column 7 is written as "v7", without a type mark. The
    // warning is logged once for each term, as the test is made per call.
    if (!storage_) {
        BH_LOG_CORE(logs::warning, "LP storage is null (show data).");
        append_limited(text, 250, "v%zd", j);
        return;
    }
    const column_info& col = storage_->get_col_info(j);
    text.append(col.get_name().c_str(), col.get_name().length());
    // An integer column x1 reads "x1<i>"; a column whose type has no mark reads "x1".
    if (const char* mark = var_type_mark(col.get_var_type())) {
        text.push_back('<');
        text.append(mark);
        text.push_back('>');
    }
}

void lp_model::column_info_to_string(std::string& text) const {
    if (!storage_) {
        BH_LOG_CORE(logs::warning, "LP storage is null.");
        return;
    }
    text.append("name:");
    const size_t cols = get_cols();
    // Names are set right-aligned in 8 places with two spaces after them, so "x1" takes 10
    // characters. A longer name widens its own field, and a name past the limit of 194 is cut.
    for (size_t j = 0; j < cols; ++j) append_limited(text, 194, "%8s  ", storage_->get_col_info(j).get_name().c_str());
}

void lp_model::show_data(bool show_all) const {
    std::string text;
    for (size_t i = 0; i < objective_.size(); ++i) {
        const double c = objective_[i];
        // Without show_all, terms near zero are dropped. The sign rule goes by the index and not
        // by what was printed, so if term 0 is dropped the text begins with "+ " or a minus.
        if (!show_all && is_near_zero(c)) continue;
        text.append(dump_number(c, i != 0).c_str());
        text.append(" * ");
        append_term_name(text, i);
        text.push_back(' ');
    }
    // Both factors of a quadratic term are printed by name, and the names come from the storage,
    // so without a storage this part is left out of the text.
    if (storage_ && objective_quad_.get_cell_count() && objective_quad_.get_rows() && objective_quad_.get_cols()) {
        BH_LOG_CORE(logs::info, "Quadratic coefficients of objective function info: %s", objective_quad_.to_string());
        for (size_t j = 0; j < objective_quad_.get_cols(); ++j) {
            for (const auto& cell : objective_quad_.get_column_cells(j)) {
                if (!show_all && is_near_zero(cell.value)) continue;
                text.append(dump_number(cell.value, true).c_str());
                text.append(" * ");
                text.append(storage_->get_col_info(j).get_name().c_str());
                text.append(" * ");
                text.append(storage_->get_col_info(cell.row).get_name().c_str());
                text.push_back(' ');
            }
        }
    }
    // The offset closes the text even when it is 0. Costs 3 and -2 on unmarked columns x and y
    // with no quadratic part give "3 * x -2 * y + 0".
    text.append(dump_number(objective_offset_, true).c_str());

    BH_LOG_CORE(logs::info, "Objective funct = %s", text);
    std::string line;
    objective_.to_string(line, " ", 5);
    BH_LOG_CORE(logs::info, "LP part of objective: %s", line);
    BH_LOG_CORE(logs::info,
                "----------------------------------------------------- [by columns] -----------------------------------");
    line.clear();
    column_info_to_string(line);
    BH_LOG_CORE(logs::info, "%s", line);
    BH_LOG_CORE(logs::info, "%s", hyphen_line);
    for (size_t j = 0; j < get_rows(); ++j) {
        line.clear();
        matrix_.row_to_string(line, j, true);
        const char* name = "";
        const char* relation = "_";
        if (storage_) {
            const row_info& row = storage_->get_row_info(j);
            name = row.get_name().c_str();
            // Only an equality row whose two borders are the same number reads "=". An equality
            // row given a range, say 2 to 5, reads "2 <= 5", like an inequality; without a storage
            // the sign is "_".
            relation = row.get_left_border() == row.get_right_border() && row.get_ineq_type() == ineq_type::equality
                           ? "="
                           : "<=";
        }
        // Borders a model lacks (one cleared, or grown cell by cell) show as "?".
        const num_string left = j < left_borders_.size() ? dump_number(left_borders_[j], false) : num_string("?");
        const num_string right = j < right_borders_.size() ? dump_number(right_borders_[j], false) : num_string("?");
        line.append("  {");
        line.append(name);
        line.append("} ");
        line.append(left.c_str());
        line.push_back(' ');
        line.append(relation);
        line.push_back(' ');
        line.append(right.c_str());
        BH_LOG_CORE(logs::info, "%s", line);
    }
    BH_LOG_CORE(logs::info, "%s", hyphen_line);
}

// --- scaling ---------------------------------------------------------------------------------

void lp_model::set_scaling(const vector_type& row_scale, const vector_type& col_scale) {
    // The sizes are not tested here: apply_scaling compares them with the matrix when the vectors
    // are used.
    row_scale_.assign_from(row_scale);
    col_scale_.assign_from(col_scale);
}

void lp_model::reset_scaling() {
    row_scale_.clear(true);
    col_scale_.clear(true);
}

// Divides the model's data in place, so a second call with the same vectors divides it again. The
// tests all come before the first division: a false result means that nothing was changed.
bool lp_model::apply_scaling() {
    const size_t rows = get_rows();
    const size_t cols = get_cols();
    if (rows == 0 || cols == 0) {
        BH_LOG_CORE(logs::error, "A-matrix is empty (rows = %zd; cols = %zd)", rows, cols);
        return false;
    }
    // No scaling set is an ordinary case, so it returns false without a log line. If only one of
    // the two vectors is filled, the size test below reports it.
    if (row_scale_.is_empty() && col_scale_.is_empty()) return false;
    if (left_borders_.size() < rows || right_borders_.size() < rows || objective_.size() < cols) {
        BH_LOG_CORE(logs::error, "Model data is shorter than the A-matrix (rows = %zd, borders = %zd; cols = %zd, "
                    "objective = %zd)", rows, std::min(left_borders_.size(), right_borders_.size()), cols,
                    objective_.size());
        return false;
    }
    if (row_scale_.size() != rows || col_scale_.size() != cols) {
        BH_LOG_CORE(logs::warning,
                    "Row or column scale has invalid size (row scale size = %zd (rows = %zd); column scale size = %zd "
                    "(cols = %zd))",
                    row_scale_.size(), rows, col_scale_.size(), cols);
        return false;
    }
    // A divisor near zero leaves its row or column as it is, as the
    // unscaling of the solution does.
    for (size_t i = 0; i < rows; ++i) {
        const double r = row_scale_[i];
        if (is_near_zero(r)) continue;
        // The row and its two borders are divided by the same number, so the relation stays the
        // same: 4 x <= 8 with a row divisor of 2 becomes 2 x <= 4.
        matrix_.mul_row_by_value(i, 1.0 / r);
        left_borders_[i] /= r;
        right_borders_[i] /= r;
    }
    for (size_t j = 0; j < cols; ++j) {
        const double c = col_scale_[j];
        if (is_near_zero(c)) continue;
        // The matrix column and its cost take the same divisor, so the solved value comes out
        // multiplied by it. With c = 2 a cost of 6 becomes 3; a solved 10 stands for 5 in the old
        // units, and 3 * 10 equals 6 * 5.
        matrix_.mul_col_by_value(j, 1.0 / c);
        objective_[j] /= c;
    }
    return true;
}

// Takes the solution back to the units the model had before apply_scaling. It changes solution_ in
// place and keeps no mark of it, so it belongs after a solve once; a second call would divide
// again.
bool lp_model::restore_solution_after_scaling() {
    const size_t cols = get_cols();
    if (col_scale_.size() < cols) {
        BH_LOG_CORE(logs::warning, "Column_scale is invalid after model scaling. Valid cols = %zd", cols);
        return false;
    }
    // A solution shorter than the column count is restored as far as it goes, and the call still
    // returns true.
    const size_t n = std::min(cols, solution_.get_x_size());
    for (size_t j = 0; j < n; ++j) {
        const double c = col_scale_[j];
        // This must skip the same divisors as apply_scaling: a column left unscaled there would
        // otherwise be changed here.
        if (!is_near_zero(c)) solution_.mul_x(j, 1.0 / c);
    }
    return true;
}

// --- objective sense ----------------------------------------------------------------------------

void lp_model::invert_objective_function() noexcept {
    // The linear part, the quadratic part and the offset have to change sign together with the
    // flag, or the value would mix two senses. A second call puts all four back.
    objective_.minus();
    objective_quad_.mul_num(-1.0);
    objective_offset_ = -objective_offset_;
    maximization_ = !maximization_;
}

bool lp_model::is_inverted_objective_function() const noexcept {
    // The storage keeps the sense the flag is compared with, so one inversion of a model that
    // agreed with it gives true and a second gives false. Without a storage the answer is false.
    return storage_ && storage_->get_maximization() != maximization_;
}

}  // namespace bh::lp
