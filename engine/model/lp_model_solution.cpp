// LP model: the solution, its objective value, its verification, the run
// statistics and the solution file.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/path_utils.h"
#include "framework/timer.h"
#include "model/lp_model.h"

namespace bh::lp {

namespace {

// printf-style formatting into a buffer of 2043 bytes; the length written.
template <typename... Args>
size_t format_text(char (&buffer)[2043], format_string<Args...> format, const Args&... args) {
    const int n = format_bounded(buffer, sizeof buffer, format, args...);
    // An error and an empty text both give 0, so the caller appends nothing.
    if (n <= 0) return 0;
    // The length may be that of the uncut text, as with snprintf. It is held to 2042, the
    // characters that fit ahead of the terminator, so callers can copy that many bytes from the
    // buffer.
    return std::min(static_cast<size_t>(n), sizeof buffer - 1);
}

// The line "%zd %s %s\n" of column j, its value as value_to_string(x, "%.9f")
// writes it, made without printf (two calls a column took most of the time
// saving a model of thousands of columns). The same bytes as format_text.
size_t solution_line(char (&buffer)[2043], size_t j, const char* name, double x) {
    // The slow route, kept for the cases the code below does not write itself: NaN, a failed
    // conversion, and a line that might not fit, which format_text cuts. Column 7 named x7 gives
    // "7 x7 2.500000000" for 2.5 and "7 x7 3" for 3.
    auto printed = [&] { return format_text(buffer, "%zd %s %s\n", j, name, value_to_string(x, "%.9f")); };
    // The longest fixed text of a double has a sign, 309 digits, a point and 9 decimals, 320
    // characters in all, so 400 leaves room.
    char value[400];
    size_t value_len = 0;
    // Infinity has to be caught before the integral branch, whose cast to int64_t has no defined
    // result for it.
    if (x == std::numeric_limits<double>::infinity() || x == -std::numeric_limits<double>::infinity()) {
        std::memcpy(value, x > 0 ? "+inf" : "-inf", 4);
        value_len = 4;
    } else if (is_integral(x)) {
        value_len = static_cast<size_t>(std::to_chars(value, value + sizeof value, static_cast<int64_t>(x)).ptr - value);
    } else {
        const auto r = std::to_chars(value, value + sizeof value, x, std::chars_format::fixed, 9);
        if (std::isnan(x) || r.ec != std::errc()) return printed();
        value_len = static_cast<size_t>(r.ptr - value);
    }
    // value_to_string hands back a num_string, which holds max_size() characters at most. The same
    // cut here keeps both routes alike for very long numbers.
    value_len = std::min<size_t>(value_len, num_string::max_size());
    const size_t name_len = std::strlen(name);
    // The 24 covers the rest of the line: up to 20 characters of index, two spaces, the newline
    // and the terminator. The copies below make no further bounds test, so this one has to stay
    // ahead of them.
    if (name_len + value_len + 24 > sizeof buffer - 1) return printed();
    char* out = std::to_chars(buffer, buffer + 21, static_cast<ssize_t>(j)).ptr;
    *out++ = ' ';
    std::memcpy(out, name, name_len);
    out += name_len;
    *out++ = ' ';
    std::memcpy(out, value, value_len);
    out += value_len;
    *out++ = '\n';
    *out = '\0';
    // The terminator is not counted, so the result is the number of bytes to write to the file.
    return static_cast<size_t>(out - buffer);
}

}  // namespace

// --- setting the solution -------------------------------------------------------------------

bool lp_model::set_input_solution(const lp_solution& solution) {
    // One value per column is required. On a mismatch neither the model's input solution nor the
    // storage's is touched.
    if (solution.get_x_size() != get_cols()) {
        BH_LOG_CORE(logs::error, "Input LP solution X count (%zd) != model vars (%zd)", solution.get_x_size(),
                    get_cols());
        return false;
    }
    input_solution_.set(solution);
    // The storage is given the same input solution, so the two agree after a successful call. A
    // model without a storage keeps only its own.
    if (storage_) storage_->set_input_solution(solution);
    return true;
}

// With recalc only the x values of the argument count: the objective value is worked out here and
// the result is marked valid whatever the argument's flag said. Without it, the argument is taken
// with its own objective value, but only if it is already valid. A refused solution leaves the
// previous one in place.
bool lp_model::set_solution(const lp_solution& solution, bool recalc) {
    if (solution.get_x_size() != get_cols()) {
        BH_LOG_CORE(logs::error, "LP solution X count (%zd) != model vars (%zd)", solution.get_x_size(), get_cols());
        return false;
    }
    if (recalc) {
        // The copy comes first, since the calculation reads x from solution_. The value and the
        // flag set after it replace those that came with the argument.
        solution_.set(solution);
        solution_.set_objective_value(calc_objective_value(solution_.get_full_x()));
        solution_.set_valid(true);
        return true;
    }
    if (solution.is_valid()) {
        solution_.set(solution);
        return true;
    }
    const num_string value = value_to_string(solution.get_objective_value(), "%g");
    BH_LOG_CORE(logs::error,
                "LP solution is invalid: obj_value = %s; {all X count = %zd; non-zero X count = %zd}; valid = %s",
                value, solution.get_x_size(), solution.calc_non_zero_x_count(),
                solution.is_valid() ? "true" : "false");
    return false;
}

// Takes bare x values and derives the objective value from them. It makes no set_valid call of its
// own, unlike set_solution with recalc.
bool lp_model::fill_solution(const vector_type& x) {
    if (x.size() != get_cols()) {
        BH_LOG_CORE(logs::error, "LP solution X count (%zd) != model vars (%zd) during filling of solution.",
                    x.size(), get_cols());
        return false;
    }
    solution_.set_full_x(x);
    solution_.set_objective_value(calc_objective_value(x));
    return true;
}

// --- objective value --------------------------------------------------------------------------

// The terms of the objective cancel far below their own size (a QP's of 1e16
// to a value of 1e5): the sums carry their rounding errors, so the value is
// the model's at x to the rounding of the value itself.
double lp_model::calc_objective_value(const vector_type& x) const {
    // One accumulator takes the linear terms, the offset and the quadratic terms, so cancellation
    // between the parts is covered as well as within each. Adding up rounded partial sums would
    // lose that.
    math::accurate_sum sum;
    const size_t n = std::min(objective_.size(), x.size());
    for (size_t j = 0; j < n; ++j) sum.add_product(objective_[j], x[j]);
    sum.add(objective_offset_);
    add_quad_part(x, sum);
    // The factor applies to the whole sum, the offset included. Cost 2 at x = 3, offset 4, a
    // quadratic cell of 1 on the same column and a factor of 0.5 give (6 + 4 + 9) * 0.5 = 9.5.
    return sum.value() * objective_scale_factor_;
}

// Gives the quadratic sum alone, without the offset and without objective_scale_factor_, so it is
// a share of calc_objective_value only when that factor is 1.
double lp_model::calc_objective_quad_part(const lp_solution& solution) const {
    return quad_part(solution.get_full_x());
}

double lp_model::quad_part(const vector_type& x) const {
    math::accurate_sum sum;
    add_quad_part(x, sum);
    return sum.value();
}

void lp_model::add_quad_part(const vector_type& x, math::accurate_sum& sum) const {
    // On a size mismatch the sum is left as it was and the callers go on, so the objective value
    // then has no quadratic part. The test comes before the one for an empty matrix, so the error
    // is logged for a purely linear model too.
    if (x.size() != get_cols()) {
        BH_LOG_CORE(logs::error,
                    "LP solution X count (%zd) != model vars (%zd) (for quad part of objective function)", x.size(),
                    get_cols());
        return;
    }
    const size_t qcols = objective_quad_.get_cols();
    if (objective_quad_.get_cell_count() == 0 || objective_quad_.get_rows() == 0 || qcols == 0) return;
    const size_t n = x.size();
    for (size_t j = 0; j < qcols && j < n; ++j) {
        const double xj = x[j];
        // Each stored cell adds value * x[row] * x[column], with no factor of one half: a cell of
        // 2 at row 0, column 1 with x = (3, 5) adds 30. If the mirrored cell is stored too, it
        // adds its own 30. Rows beyond x are passed over.
        for (const auto& cell : objective_quad_.get_column_cells(j))
            if (cell.row < n) sum.add_product(cell.value, x[cell.row], xj);
    }
}

// --- verification -------------------------------------------------------------------------------

bool lp_model::solution_verification(bool /*show*/, double eps) const { return verify_solution(eps, true); }

// Checks the same limits and rows, but lets integer and binary columns take fractions and
// semi-continuous ones any value between 0 and their limits, as in a continuous relaxation.
bool lp_model::relaxed_solution_verification(double eps) const { return verify_solution(eps, false); }

// Checks solution_ first against the column limits and types, then against the row borders. It
// does not stop at the first violation: each one is logged and the verdict comes at the end.
// Missing data or an invalid solution counts as a failed verification.
bool lp_model::verify_solution(double eps, bool integrality) const {
    if (!storage_) {
        BH_LOG_CORE(logs::warning, "LP storage for solution verification is null.");
        return false;
    }
    // One value per column is part of validity here: a shorter x leaves
    // columns without a value to check.
    if (!is_solution_valid()) {
        const num_string value = value_to_string(solution_.get_objective_value(), "%g");
        BH_LOG_CORE(logs::warning, "LP solution is invalid during verification. Model name = <%s>; objective value = %s",
                    storage_->get_model_name(), value);
        return false;
    }
    // A negative eps would narrow the ranges instead of widening them, so only its magnitude is
    // used.
    eps = std::fabs(eps);
    const vector_type& x = solution_.get_full_x();
    const size_t cols = get_cols();
    const size_t rows = get_rows();
    // The loops below index these vectors without a further test, so each must reach the full row
    // or column count.
    if (left_borders_.size() < rows || right_borders_.size() < rows || lower_limits_.size() < cols ||
        upper_limits_.size() < cols || x.size() < cols) {
        BH_LOG_CORE(logs::error, "Model data is shorter than the A-matrix (rows = %zd, borders = %zd; cols = %zd, "
                    "limits = %zd, solution = %zd)", rows, std::min(left_borders_.size(), right_borders_.size()), cols,
                    std::min(lower_limits_.size(), upper_limits_.size()), x.size());
        return false;
    }

    size_t invalid_vars = 0;
    for (size_t j = 0; j < cols; ++j) {
        double l = lower_limits_[j];
        double u = upper_limits_[j];
        const double v = x[j];
        bool failed = false;
        const var_type type = storage_->get_col_info(j).get_var_type();
        // The relaxation joins 0 to the range. A semi-continuous column limited to 5..10 with the
        // value 3 passes here, as the range becomes 0..10; with integrality it fails, being
        // neither near 0 nor at least 5.
        if (!integrality && (type == var_type::semi || type == var_type::semi_int))
            l = std::min(l, 0.0), u = std::max(u, 0.0);
        // A semi-continuous or semi-integer column may also be 0.
        const bool off = (type == var_type::semi || type == var_type::semi_int) && math::is_within(v, 0.0, eps);
        // The comparison is written as a negation so that NaN, which compares false with
        // everything, counts as a failure. The upper test does the same.
        if (!off && !(v >= l - eps)) {
            BH_LOG_CORE(logs::warning, "var %3zd: lower (%12g) <= x (%12g) \t <--- failed", j, l, v);
            failed = true;
        }
        if (!off && !(u + eps >= v)) {
            BH_LOG_CORE(logs::warning, "var %3zd: x (%12g) <= upper (%12g) \t <--- failed", j, v, u);
            failed = true;
        }
        // An integer or binary column off its whole values fails as well: the
        // LP algorithms take this check as the verdict on a MIP answer, and a
        // fractional one must not pass as verified.
        if (!integrality) {
        } else if (type == var_type::binary) {
            if (!math::is_within(v, 0.0, eps) && !math::is_within(v, 1.0, eps)) {
                BH_LOG_CORE(logs::warning, "var %3zd: x (%12g) is not binary (boolean) variable \t <--- failed", j, v);
                failed = true;
            }
        } else if (type == var_type::integer || type == var_type::semi_int) {
            // The distance from the truncated value is near 0 just above a whole number and near 1
            // just below it, so both ends are accepted: 2.9999999 gives 0.9999999, which passes
            // with eps = 1e-6, while 2.5 gives 0.5 and fails.
            const double f = std::fabs(v - std::trunc(v));
            if (!math::is_within(f, 0.0, eps) && !math::is_within(f, 1.0, eps)) {
                BH_LOG_CORE(logs::warning,
                            "var %3zd: x (%12g = %.12f) is not integer (integral) variable; eps = %f \t <--- failed", j,
                            v, v, eps);
                failed = true;
            }
        }
        // A column counts once, however many of its tests failed.
        invalid_vars += failed;
    }
    if (invalid_vars)
        BH_LOG_CORE(logs::warning, "Verification of variable limits failed: invalid vars = %zd", invalid_vars);

    const double objective = solution_.get_objective_value();
    // Inequalities hold to a share of the objective's size, at least to eps * 0.01: an objective
    // of round-off size (1e-14) left no tolerance at all.
    const double tol = eps * 0.01 * std::max(1.0, std::fabs(objective));
    size_t invalid_rows = 0;
    for (size_t i = 0; i < rows; ++i) {
        // size: the sum of the magnitudes of the row's terms. A row holds to
        // the same share of it, well above its rounding (a row of 1.5e19 x0
        // ends 2048 from its sum).
        double result = 0.0, size = 0.0;
        // When check_values refuses the row, result and size stay 0, so the borders are compared
        // with 0 and the tolerance gets no share from the row.
        if (matrix_.check_values(true, i, 0, x)) {
            const size_t n = x.size();
            matrix_.for_each_row_cell(i, [&](size_t c, double v) {
                if (c >= n) return;
                const double t = v * x[c];
                result += t;
                size += std::fabs(t);
            });
        }
        // With eps = 1e-6 and terms whose magnitudes add up to 1e9 the share is 10 and decides
        // both tolerances. For a sum of 10 it is only 1e-7, so an equality falls back on eps and
        // an inequality on tol.
        const double share = eps * 0.01 * size;
        const double eq_tol = std::max(eps, share), ineq_tol = std::max(tol, share);
        const double left = left_borders_[i];
        const double right = right_borders_[i];
        const row_info& row = storage_->get_row_info(i);
        // Both start as false, so a row whose type is none of those in the switch fails. A NaN sum
        // fails too, since each comparison with it is false.
        bool left_ok = false;
        bool right_ok = false;
        switch (row.get_ineq_type()) {
            case ineq_type::equality:
                if (left == right) {
                    left_ok = std::fabs(left - result) <= eq_tol;
                    right_ok = std::fabs(right - result) <= eq_tol;
                } else {
                    // An equality row given a range (MPS RANGES) holds anywhere in it, as an inequality.
                    left_ok = result >= left - ineq_tol;
                    right_ok = result <= right + ineq_tol;
                }
                break;
            case ineq_type::less_equal:
            // Both kinds test both borders, so the row type does not decide which side counts: a
            // side without a bound has to hold an infinite border.
            case ineq_type::greater_equal:
                left_ok = result >= left - ineq_tol;
                right_ok = result <= right + ineq_tol;
                break;
            default: break;
        }
        if (!left_ok || !right_ok) {
            BH_LOG_CORE(logs::warning,
                        "row %3zd: left (%12g) <= row_res (%12g) <= right (%12g) \t <--- boundaries violation: %s "
                        "%s;\t row_name <%s>",
                        i, left, result, right, left_ok ? "" : "left", right_ok ? "" : "right", row.get_name());
            ++invalid_rows;
        }
    }
    if (invalid_rows)
        BH_LOG_CORE(logs::warning, "Verification of equation bounds failed: invalid rows = %zd", invalid_rows);
    if (invalid_vars || invalid_rows) return false;
    BH_LOG_CORE(logs::info, "solution verify : successful. Variable limits = %zd (columns); equation bounds = %zd (rows)",
                cols, rows);
    return true;
}

// --- run statistics ------------------------------------------------------------------------------

bool lp_model::save_output_statistics(const std::string& unit_name) const {
    // Statistics are refused without a storage, although the values written below come from the
    // model's own solution and run data.
    if (!storage_) {
        BH_LOG_CORE(logs::error, "LP storage is null.");
        return false;
    }
    app_services* s = services();
    // The profiler hands out a reference in any case, so the valid flag tells whether unit_name
    // names a real unit. Without running services there is no unit at all.
    stat::stat_unit* unit = s ? &s->profiler.get_stat_unit(unit_name) : nullptr;
    if (!unit || !unit->valid) {
        BH_LOG_CORE(logs::error, "Statistical unit <%s> not found.", unit_name);
        return false;
    }
    unit->text_values[stat::key_algorithm_name] = unit_name;
    // The count for the input solution is written only if one was given, so a reader of the unit
    // must be ready for a missing key.
    if (input_solution_.is_valid())
        unit->int_values[stat::key_solution_nz_input_x] = static_cast<int64_t>(input_solution_.calc_non_zero_x_count());
    unit->int_values[stat::key_solution_nz_x] = static_cast<int64_t>(solution_.calc_non_zero_x_count());
    unit->double_values[stat::key_obj_value] = solution_.get_objective_value();
    unit->int_values[stat::key_solution_result] = static_cast<int64_t>(solution_info_.result_status);
    unit->double_values[stat::key_solution_time] = solution_info_.solving_time;
    // An infinite gap or bound, of either sign, is not written, and the key keeps whatever the
    // unit already held. A reader must not take it for granted.
    if (std::fabs(solution_info_.solve_gap) != lp_inf)
        unit->double_values[stat::key_solve_gap] = solution_info_.solve_gap;
    if (std::fabs(solution_info_.dual_bound) != lp_inf)
        unit->double_values[stat::key_dual_bound] = solution_info_.dual_bound;
    unit->int_values[stat::key_total_iters] = static_cast<int64_t>(solution_info_.total_iterations);
    return true;
}

// --- solution file ----------------------------------------------------------------------------------

bool lp_model::save_solution(const std::string& folder, const std::string& prefix, bool non_zero_only) const {
    // Each refusal up to the opening of the file returns before anything is created or
    // overwritten. From there on a failure also has to deal with the partly written file.
    if (folder.empty()) {
        BH_LOG_CORE(logs::error, "File path for LP solution saving is empty.");
        return false;
    }
    if (!storage_) {
        BH_LOG_CORE(logs::error, "LP storage for LP solution saving is null.");
        return false;
    }
    const lp_storage& store = *storage_;
    std::string file_name;
    if (!get_file_name(store.get_file_name(), file_name) || file_name.empty()) {
        BH_LOG_CORE(logs::warning, "Failed to get file name from path: <%s>", store.get_file_name());
        return false;
    }
    remove_file_extension(file_name);
    if (!solution_.is_valid()) {
        BH_LOG_CORE(logs::warning, "LP solution is invalid. File name: <%s>", store.get_file_name());
        return false;
    }
    const vector_type& x = solution_.get_full_x();
    // Names are looked up in the storage by the index of x, so the two counts have to match before
    // the loop below may run.
    if (store.get_col_count() != x.size()) {
        BH_LOG_CORE(logs::warning, "LP solution saving: column count (%zd) != solution size (%zd)",
                    store.get_col_count(), x.size());
        return false;
    }

    std::string path = folder;
    // The folder was found non-empty above, so back() has a character to read. Folder "out",
    // prefix "run1" and file name "diet" give "out/run1_diet.sol"; without a prefix the underscore
    // goes too.
    if (path.back() != '/') path.push_back('/');
    if (!prefix.empty()) {
        path.append(prefix);
        path.push_back('_');
    }
    path.append(file_name);
    path.append(".sol");

    app_services* s = services();
    std::shared_ptr<fs::i_file> file = s ? s->file_system.open_write_file(path) : nullptr;
    if (!file) {
        BH_LOG_CORE(logs::warning, "Failed to open LP solution file <%s> for writing", path);
        return false;
    }
    events::timer timer;
    timer.start();

    // Counted before writing, as the header states it ahead of the lines it describes.
    const size_t non_zero = solution_.calc_non_zero_x_count();
    std::string header;
    char buffer[2043];
    size_t n = format_text(buffer, "# File_name = %s\n", file_name);
    header.append(buffer, n);
    n = format_text(buffer, "# Model_name = %s\n", store.get_model_name());
    header.append(buffer, n);
    n = format_text(buffer, "# Result_status = %s (%d)\n\n", lp_status_name(solution_info_.result_status),
                     static_cast<int>(solution_info_.result_status));
    header.append(buffer, n);
    n = format_text(buffer, "Objective %.12f\n", solution_.get_objective_value());
    header.append(buffer, n);
    n = format_text(buffer, "# vars %zd\n", x.size());
    header.append(buffer, n);
    n = format_text(buffer, "# non_zero_vars %zd\n\n", non_zero);
    header.append(buffer, n);
    // errno is cleared so that an older error is not reported as the reason. If the write comes up
    // short without setting it, the reason stays 0 and the message says that a write stopped
    // short.
    errno = 0;
    bool complete = file->write_buf(header.data(), header.size()) == header.size();
    int reason = complete ? 0 : errno;

    size_t written = 0;
    // A failed write does not end the loop: only the first failure records its reason, and written
    // keeps counting, so the comparison with expected below is about the lines and not about the
    // disk.
    for (size_t j = 0; j < x.size(); ++j) {
        if (non_zero_only && is_near_zero(x[j])) continue;
        n = solution_line(buffer, j, store.get_col_info(j).get_name().c_str(), x[j]);
        if (file->write_buf(buffer, n) != n && complete) {
            complete = false;
            reason = errno;
        }
        ++written;
    }
    // The close writes what the stream still buffers: a full disk often shows there only.
    errno = 0;
    if (!file->close() && complete) {
        complete = false;
        reason = errno;
    }
    // The handle is let go before the file might be removed, and the timer stops after the close,
    // so the save time includes the final flush.
    file.reset();
    timer.stop();
    const size_t expected = non_zero_only ? non_zero : x.size();
    // The lines were chosen by is_near_zero and the header's count came from
    // calc_non_zero_x_count. A difference between them is only logged; it does not make the save
    // fail.
    if (written != expected) {
        BH_LOG_CORE(logs::warning,
                    "LP solution saving: number of non-zero solution values from calculation (%zd) != from increment "
                    "(%zd)",
                    expected, written);
    }
    if (!complete) {
        // No notice of a saved file for a write that did not reach the disk,
        // and no part of a file that reads as a whole one (a device stays).
        BH_LOG_CORE(logs::error, "LP solution saving error: model_name <%s>", store.get_model_name());
        BH_LOG_CORE(logs::error, "LP solution file <%s> was not written: %s", path,
                    reason != 0 ? std::strerror(reason) : "a write stopped short");
        std::error_code ec;
        // symlink_status looks at the path itself and does not follow a link, so only a regular
        // file is removed; a link or a device such as /dev/stdout stays. If the query fails, the
        // type is not regular and nothing is removed.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
            try {
                // s is not null here, since the open file came from it. A failed removal is
                // swallowed, so the caller gets the plain false of a failed save and no exception
                // of that kind.
                s->file_system.remove_file(path);
            } catch (const std::filesystem::filesystem_error&) {
                // the error above names the file
            }
        }
        return false;
    }
    BH_LOG_CORE(logs::notice,
                "    LP solution : saved to file <%s>; model name = <%s>; vars = %zd (non-zero %zd); save time = %s", path,
                store.get_model_name(), x.size(), non_zero, format_duration(timer.stop_time - timer.start_time));
    return true;
}

}  // namespace bh::lp
