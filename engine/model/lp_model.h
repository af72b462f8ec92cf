#pragma once
// Solver-ready form of an LP, MIP or QP problem: dense per-column and per-row
// vectors, the constraint matrix by columns with row links, the solution and
// the run's figures. Built from an LP store, whose names and types it reads.
//
// Full numbering: with the full-columns flag every per-column vector holds
// one entry per structural column plus one per row; column j at or beyond the
// column count is the slack (unit) column of row j - column count. Slack
// columns are never stored; the accessors produce them on demand.
//
// Per-index accessors do not check their index. No lock: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/accurate_sum.h"
#include "math/dense_vector.h"
#include "math/sparse_matrix.h"
#include "math/sparse_vector.h"
#include "model/lp_info.h"
#include "model/lp_solution.h"
#include "model/lp_storage.h"

namespace bh::lp {

class lp_model {
public:
    using vector_type = math::vec_t<double>;
    using matrix_type = math::sparse_matrix_t<double>;
    using sparse_type = math::sparse_vector_t<double>;

    lp_model() = default;
    // Shares the other model's store and copies every other field.
    lp_model(const lp_model& other) = default;
    lp_model& operator=(const lp_model& other) {
        assign_from(other);
        return *this;
    }
    ~lp_model() = default;

    // --- construction, copying, clearing ----------------------------------
    bool assign_from(const lp_model& other);
    // Copies the data of a model of at least the same sizes; lengths stay.
    bool fill_data_from(const lp_model& other);
    void clear_data();
    bool init_memory(size_t rows, size_t cols, bool full_columns);
    bool init_from_storage(const std::shared_ptr<lp_storage>& storage, bool check);
    bool load_data_from_storage(bool check);
    bool add_row_to_constraint_matrix(const sparse_type& row, double left, double right);
    bool add_column_to_constraint_matrix(const sparse_type& column, double lower, double upper);

    // --- sizes and the constraint matrix ------------------------------------
    size_t get_rows() const noexcept { return matrix_.get_rows(); }
    size_t get_cols() const noexcept { return matrix_.get_cols(); }
    size_t get_fucols() const noexcept { return matrix_.get_cols() + matrix_.get_rows(); }
    bool get_full_columns() const noexcept { return full_columns_; }
    size_t get_cells() const noexcept { return matrix_.get_cell_count(); }
    const matrix_type& get_constraint_matrix() const noexcept { return matrix_; }
    matrix_type& get_constraint_matrix() noexcept { return matrix_; }
    double get_cell_value(size_t row, size_t col) const noexcept;
    size_t get_nonzero_cell_count_in_col(size_t col) const noexcept;
    bool get_a_column_data(size_t col, vector_type& out) const;
    bool get_a_column_sp_data(size_t col, sparse_type& out) const;
    void clear_constraint_matrix() noexcept { matrix_.clear(); }
    bool load_cell_to_constraint_matrix(size_t row, size_t col, double value) {
        return matrix_.load_cell(row, col, value);
    }
    void set_initial_constraint_cell_count(size_t n) noexcept { matrix_.set_initial_cell_count(n); }
    bool rebuild_constraint_matrix_mesh() { return matrix_.rebuild_mesh_from_column_data(); }

    // --- objective ------------------------------------------------------------
    bool get_maximization() const noexcept { return maximization_; }
    void set_maximization(bool flag) noexcept { maximization_ = flag; }
    const char* get_objective_sense_str() const noexcept { return maximization_ ? "max" : "min"; }
    double get_objective_coef(size_t j) const noexcept { return objective_[j]; }
    void set_objective_coef(size_t j, double value) noexcept { objective_[j] = value; }
    const vector_type& get_objective_vector() const noexcept { return objective_; }
    void set_objective_vector(const vector_type& v) { objective_.assign_from(v); }
    void set_to_zero_objective_vector() noexcept { objective_.fill_all_zeros(); }
    size_t calc_non_zero_objective_cell_count() const noexcept { return objective_.get_nonzero_item_count(); }
    double get_objective_offset() const noexcept { return objective_offset_; }
    double get_objective_scale_factor() const noexcept { return objective_scale_factor_; }
    const matrix_type& get_objective_quad() const noexcept { return objective_quad_; }
    size_t get_objective_quad_count() const noexcept { return objective_quad_.get_cell_count(); }
    size_t get_objective_quad_dim() const noexcept { return objective_quad_.get_cols(); }
    double get_objective_quad_item(size_t a, size_t b) const noexcept;
    void set_objective_quad_item(size_t a, size_t b, double value);
    void clear_objective_quad() noexcept { objective_quad_.clear(); }
    // Negates the linear and quadratic coefficients and the offset, toggles the sense.
    void invert_objective_function() noexcept;
    // The store's sense differs from the model's.
    bool is_inverted_objective_function() const noexcept;

    // --- columns (variables) ------------------------------------------------------
    double get_lower_limit(size_t j) const noexcept { return lower_limits_[j]; }
    void set_lower_limit(size_t j, double value) noexcept { lower_limits_[j] = value; }
    double get_upper_limit(size_t j) const noexcept { return upper_limits_[j]; }
    void set_upper_limit(size_t j, double value) noexcept { upper_limits_[j] = value; }
    const vector_type& get_lower_limits() const noexcept { return lower_limits_; }
    const vector_type& get_upper_limits() const noexcept { return upper_limits_; }
    var_scope_type get_var_scope_type(size_t j) const noexcept { return scope_types_[j]; }
    void set_var_scope_type(size_t j, var_scope_type t) noexcept { scope_types_[j] = t; }
    const std::vector<var_scope_type>& get_var_scope_types() const noexcept { return scope_types_; }
    // Scope from the limits; fixed allows the 2^-51 tolerance.
    var_scope_type find_var_scope_type(size_t j) const noexcept;
    bool is_var_free(size_t j) const noexcept;
    bool is_var_positive(size_t j) const noexcept;
    bool is_var_negative(size_t j) const noexcept;
    bool is_var_fixed(size_t j) const noexcept;
    bool is_var_boxed(size_t j) const noexcept;
    // The store column's type; floating without a store.
    var_type get_var_type(size_t j) const noexcept;

    // --- rows ------------------------------------------------------------------------
    double get_left_border(size_t i) const noexcept { return left_borders_[i]; }
    void set_left_border(size_t i, double value) noexcept { left_borders_[i] = value; }
    double get_right_border(size_t i) const noexcept { return right_borders_[i]; }
    void set_right_border(size_t i, double value) noexcept { right_borders_[i] = value; }
    const vector_type& get_left_border_values() const noexcept { return left_borders_; }
    const vector_type& get_right_border_values() const noexcept { return right_borders_; }
    // Left borders neither near zero nor -inf.
    size_t get_non_zero_inf_left_borders() const noexcept;
    // Right borders neither near zero nor +inf.
    size_t get_non_zero_inf_right_borders() const noexcept;
    // The store row's type; unknown without a store.
    ineq_type get_inequality_type(size_t i) const noexcept;

    // --- store ----------------------------------------------------------------------------
    const std::shared_ptr<lp_storage>& get_storage() const noexcept { return storage_; }
    // The store's names; empty without a store.
    const std::string& get_model_name() const noexcept;
    const std::string& get_objective_name() const noexcept;
    bool is_empty() const noexcept;

    // --- checks, display, scaling ---------------------------------------------------------
    bool check_model_data() const;
    bool check_sizes() const noexcept;
    void calc_average_cell_count() const;
    size_t calc_row_count_by_type(ineq_type t) const noexcept;
    size_t calc_equality_count() const noexcept { return calc_row_count_by_type(ineq_type::equality); }
    size_t calc_less_inequality_count() const noexcept { return calc_row_count_by_type(ineq_type::less_equal); }
    size_t calc_greater_inequality_count() const noexcept {
        return calc_row_count_by_type(ineq_type::greater_equal);
    }
    bool check_inequality_counters() const noexcept;
    size_t calc_var_scope_type_count(var_scope_type t) const noexcept;
    void show_data(bool show_all) const;
    void column_info_to_string(std::string& text) const;
    void set_scaling(const vector_type& row_scale, const vector_type& col_scale);
    const vector_type& get_row_scale() const noexcept { return row_scale_; }
    const vector_type& get_col_scale() const noexcept { return col_scale_; }
    void reset_scaling();
    bool apply_scaling();
    bool restore_solution_after_scaling();

    // --- solution ---------------------------------------------------------------------------
    const lp_solution& get_input_solution() const noexcept { return input_solution_; }
    const lp_solution& get_solution() const noexcept { return solution_; }
    lp_solution& get_solution() noexcept { return solution_; }
    bool set_input_solution(const lp_solution& solution);
    bool set_solution(const lp_solution& solution, bool recalc);
    bool fill_solution(const vector_type& x);
    void reset_solution() { solution_.init(get_cols()); }
    double get_solution_x(size_t j) const noexcept { return solution_.get_x(j); }
    void set_solution_x(size_t j, double value) noexcept { solution_.set_x(j, value); }
    double add_solution_x(size_t j, double value) noexcept { return solution_.add_x(j, value); }
    bool check_solution_size() const noexcept { return solution_.get_x_size() == get_cols(); }
    bool is_solution_valid() const noexcept { return solution_.is_valid() && check_solution_size(); }
    double get_objective_value() const noexcept { return solution_.get_objective_value(); }
    double calc_objective_value(const vector_type& x) const;
    double calc_own_objective_value() const { return calc_objective_value(solution_.get_full_x()); }
    double calc_objective_quad_part(const lp_solution& solution) const;
    const lp_solution_info& get_solution_info() const noexcept { return solution_info_; }
    lp_solution_info& solution_info() noexcept { return solution_info_; }
    void set_solution_info(const lp_solution_info& info) noexcept { solution_info_.set(info); }
    bh::result_status get_result_status() const noexcept { return solution_info_.result_status; }
    bool solution_verification(bool show, double eps) const;
    // The same for a solution of the relaxation: integer and binary columns
    // are held to their bounds only, semi ones to their bounds or 0 and between.
    bool relaxed_solution_verification(double eps) const;
    bool save_output_statistics(const std::string& unit_name) const;
    bool save_solution(const std::string& folder, const std::string& prefix, bool non_zero_only) const;

private:
    bool verify_solution(double eps, bool integrality) const;
    // init_memory with the matrix's initial cell count given.
    bool init_sizes(size_t rows, size_t cols, bool full_columns, size_t initial_cells);
    double quad_part(const vector_type& x) const;
    void add_quad_part(const vector_type& x, math::accurate_sum& sum) const;
    // The store column's name followed by its type mark ("<i>" and so on).
    void append_term_name(std::string& text, size_t j) const;

    std::shared_ptr<lp_storage> storage_;
    bool maximization_ = false;
    bool full_columns_ = false;
    double objective_offset_ = 0.0;
    double objective_scale_factor_ = 1.0;
    vector_type objective_;
    matrix_type objective_quad_;
    vector_type lower_limits_;
    vector_type upper_limits_;
    std::vector<var_scope_type> scope_types_;
    vector_type left_borders_;
    vector_type right_borders_;
    matrix_type matrix_;
    vector_type row_scale_;
    vector_type col_scale_;
    lp_solution input_solution_;
    lp_solution solution_;
    lp_solution_info solution_info_;
};

}  // namespace bh::lp
