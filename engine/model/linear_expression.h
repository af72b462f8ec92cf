#pragma once
// Linear and quadratic expressions: a row of an LP problem while it is being
// built. Terms are kept sorted by variable index; arithmetic on expressions
// also combines their borders (x <= 3 plus y <= 4 is x + y <= 7).

#include <cstddef>
#include <vector>

#include "math/sparse_matrix.h"
#include "math/sparse_vector.h"
#include "model/lp_info.h"

namespace bh::lp {

class linear_expression : public row_info {
public:
    using sparse_type = math::sparse_vector_t<double>;

    linear_expression();
    linear_expression(const linear_expression& other) = default;
    linear_expression(linear_expression&& other) noexcept = default;
    linear_expression(const name_string& name, ineq_type type, double left = -lp_inf, double right = lp_inf);
    linear_expression& operator=(const linear_expression& other) = default;
    linear_expression& operator=(linear_expression&& other) noexcept = default;

    // Name, borders and type; constant 0 and no terms. The variable count stays.
    void init(const name_string& name, ineq_type type, double left, double right);
    // Constant 0, no terms, variable count 0, free borders, type unknown; the name stays.
    void clear_data();

    // Setting the count drops every term at or beyond it.
    void set_var_count(size_t n) { terms_.set_full_size(n); }
    size_t get_var_count() const noexcept { return terms_.get_full_size(); }
    // No terms or no variables.
    bool is_empty() const noexcept { return terms_.is_empty(); }

    // Coefficient of variable i (the variable count grows to i + 1 first); a
    // near-zero c removes the term.
    void set_var(size_t i, double c) { terms_.set_cell(i, c, true); }
    void set_one(size_t i) { set_var(i, 1.0); }
    void set_ones(const std::vector<size_t>& indexes, size_t shift);
    // Multiplies an existing term by f; nothing for a variable without a term.
    void update_var(size_t i, double f) { terms_.mul_cell_value(i, f); }
    double get_var(size_t i) const noexcept { return terms_.get(i); }
    const sparse_type& get_linear_coefficients() const noexcept { return terms_; }
    size_t get_1_coefficient_count() const noexcept { return terms_.get_1_cell_count(); }
    bool all_coefficients_equal_to_one() const noexcept {
        return terms_.get_1_cell_count() == terms_.get_cell_count();
    }
    bool are_all_coefficients_integers() const noexcept { return terms_.are_all_cells_integers(); }

    void set_constant(double c) noexcept { constant_ = c; }
    double get_constant() const noexcept { return constant_; }
    void add_num(double c) noexcept { constant_ += c; }
    void sub_num(double c) noexcept { constant_ -= c; }
    // Constant, terms and borders times c; a negative c mirrors the borders
    // and swaps less_equal and greater_equal.
    void mul_num(double c);
    linear_expression add_num_new(double c) const;
    linear_expression sub_num_new(double c) const;
    linear_expression mul_num_new(double c) const;

    // this = a + b, this = a - b; false when the borders could not be combined
    // (they are then free and the type unknown). Operands may be this object.
    bool sum_expr(const linear_expression& a, const linear_expression& b);
    bool diff_expr(const linear_expression& a, const linear_expression& b);
    linear_expression& add_expr(const linear_expression& o);
    linear_expression& sub_expr(const linear_expression& o);
    linear_expression add_expr_new(const linear_expression& o) const;
    linear_expression sub_expr_new(const linear_expression& o) const;

    // Coefficients from parallel lists; every index must be below the
    // variable count (positions before a bad one stay applied).
    bool set_by_coefs(const std::vector<size_t>& indexes, const std::vector<double>& coefficients);
    bool mul_by_coefs(const std::vector<size_t>& indexes, const std::vector<double>& coefficients);
    // Coefficients from a sparse vector placed at variable `shift`.
    bool set_by_sp_coefs(size_t shift, const sparse_type& v);
    bool mul_by_sp_coefs(size_t shift, const sparse_type& v);
    // The terms anew: variable count `var_count` (no_index: the largest index
    // plus one), then the coefficients as set_by_coefs writes them. False,
    // with nothing changed, for lists of two lengths, a NaN coefficient or
    // (count no_index) the index no_index.
    bool init_terms(const std::vector<size_t>& indexes, const std::vector<double>& coefficients, size_t var_count);

    // The constant, a border or a coefficient is NaN.
    bool has_nan() const noexcept;

    // A copy with constant and coefficients negated, borders mirrored and
    // less_equal / greater_equal swapped.
    linear_expression negation() const;

protected:
    // Borders and type of this from the borders of a and b after an addition.
    bool calc_borders(const row_info& a, const row_info& b);

    double constant_ = 0.0;
    sparse_type terms_;
};

class quad_expression : public linear_expression {
public:
    using matrix_type = math::sparse_matrix_t<double>;

    quad_expression() = default;
    quad_expression(const quad_expression& other) = default;
    quad_expression(quad_expression&& other) noexcept = default;
    quad_expression(const name_string& name, ineq_type type, double left = -lp_inf, double right = lp_inf)
        : linear_expression(name, type, left, right) {}
    // Also sizes the quadratic part n x n.
    quad_expression(size_t n, const name_string& name, ineq_type type, double left = -lp_inf,
                    double right = lp_inf);
    quad_expression& operator=(const quad_expression& other) = default;
    quad_expression& operator=(quad_expression&& other) noexcept = default;

    // The linear init, variable count n and an empty n x n quadratic part.
    void init(size_t n, const name_string& name, ineq_type type, double left, double right);
    void clear_data();
    // Empties the quadratic part (its dimensions stay).
    void reset_quad_part() noexcept { quad_.clear(); }
    void clear_quad() noexcept { quad_.clear(); }
    void set_var_count(size_t n);
    // Quadratic part re-initialised empty as n x n (0 x 0 for n = 0).
    void init_quad(size_t n);

    size_t get_quad_var_count() const noexcept { return quad_.get_cols(); }
    size_t get_quad_count() const noexcept { return quad_.get_cell_count(); }
    bool is_empty_quad_part() const noexcept { return quad_.is_empty(true); }
    const matrix_type& get_quad_coefficients() const noexcept { return quad_; }
    // Coefficient of x_i * x_j (one cell for both orders).
    double get_quad_item(size_t i, size_t j) const noexcept;
    bool set_quad_item(size_t i, size_t j, double c);

    void mul_num(double c);
    quad_expression add_num_new(double c) const;
    quad_expression sub_num_new(double c) const;
    quad_expression mul_num_new(double c) const;

    void sum_expr(const quad_expression& a, const quad_expression& b);
    void diff_expr(const quad_expression& a, const quad_expression& b);
    quad_expression& add_expr(const quad_expression& o);
    quad_expression& sub_expr(const quad_expression& o);
    quad_expression add_expr_new(const quad_expression& o) const;
    quad_expression sub_expr_new(const quad_expression& o) const;

    // this = a * b; false when this is a or b.
    bool set_as_product(const linear_expression& a, const linear_expression& b);

    // The linear part or a quadratic item is NaN.
    bool has_nan() const noexcept;

private:
    matrix_type quad_;
};

}  // namespace bh::lp
