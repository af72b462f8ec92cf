#pragma once
// Ordered list of linear expressions with element-wise arithmetic: element i
// of one array always combines with element i of the other.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/linear_expression.h"

namespace bh::lp {

class linear_expression_array {
public:
    linear_expression_array() = default;
    linear_expression_array(const linear_expression_array& other) = default;
    linear_expression_array(linear_expression_array&& other) noexcept = default;
    linear_expression_array& operator=(const linear_expression_array& other) = default;
    linear_expression_array& operator=(linear_expression_array&& other) noexcept = default;

    // Emptied, then one expression 1.0 * x_i per index.
    bool create_individual_expressions_by_one_var(const std::vector<size_t>& indexes);
    // Emptied, then one empty expression per name.
    bool init_all_expressions_by_name(const std::vector<std::string>& names);
    // Emptied, then one expression per entry of four lists of one length.
    bool init_all_expressions_with_borders(const std::vector<std::string>& names, const std::vector<ineq_type>& types,
                                           const std::vector<double>& left_borders,
                                           const std::vector<double>& right_borders);

    void reserve(size_t n) { items_.reserve(n); }
    void clear() noexcept { items_.clear(); }
    size_t size() const noexcept { return items_.size(); }
    size_t get_item_count() const noexcept { return items_.size(); }
    bool is_empty() const noexcept { return items_.empty(); }

    // A copy of expression i; nothing when i is out of range.
    std::optional<linear_expression> get_linear_expression(size_t i) const;
    const std::vector<linear_expression>& get_linear_expression_vector() const noexcept { return items_; }
    // Expression i without a range check.
    const linear_expression& operator[](size_t i) const noexcept { return items_[i]; }
    bool add_linear_expression(const linear_expression& e);
    bool add_linear_expression(linear_expression&& e);

    // Every expression: free borders and type unknown.
    void reset_border() noexcept;
    // Every expression's clear_data (names stay).
    void clear_data();
    void set_var_count(size_t n);
    // The first expression's variable count; 0 when empty.
    size_t get_var_count() const noexcept { return items_.empty() ? 0 : items_.front().get_var_count(); }
    // Expression i gets coefficient 1.0 at indexes[i].
    bool set_one_for_each_separately(const std::vector<size_t>& indexes);

    void add_num(double c) noexcept;
    void sub_num(double c) noexcept;
    void mul_num(double c);
    linear_expression_array add_num_new(double c) const;
    linear_expression_array sub_num_new(double c) const;
    linear_expression_array mul_num_new(double c) const;

    // Appends a[i] + b[i] (a[i] - b[i]) for every i; false on a size mismatch.
    bool sum_expr(const linear_expression_array& a, const linear_expression_array& b);
    bool diff_expr(const linear_expression_array& a, const linear_expression_array& b);
    linear_expression_array& add_expr(const linear_expression_array& o);
    linear_expression_array& sub_expr(const linear_expression_array& o);
    linear_expression_array add_expr_new(const linear_expression_array& o) const;
    linear_expression_array sub_expr_new(const linear_expression_array& o) const;

    // --- whole-array steps of the modelling layer ---------------------------------
    // Appends one expression per group of `group_size` consecutive entries of
    // `indexes` (groups x group_size entries): the sum of the group's
    // variables, a variable listed m times with coefficient m, over
    // `var_count` variables and named `name`.
    void append_index_sums(const size_t* indexes, size_t groups, size_t group_size, size_t var_count,
                           const name_string& name);
    // The first item that already holds a border that a comparison of type t
    // sets (equality: either border; less_equal: the right one;
    // greater_equal: the left one); no_index when there is none.
    size_t find_bounded(ineq_type t) const noexcept;
    // A copy in which item i has type t and the border(s) of t at values[i]
    // (one value serves every item); empty, with a log entry, for another
    // number of values or a type that is no row's.
    linear_expression_array bound_new(const double* values, size_t count, ineq_type t) const;
    // The first item whose type is not equality, less_equal or greater_equal;
    // no_index when there is none.
    size_t find_non_row() const noexcept;
    // The first item with a NaN constant, border or coefficient; no_index
    // when there is none.
    size_t find_nan() const noexcept;
    // The first item that no value meets (lower border +inf or upper border
    // -inf); no_index when there is none.
    size_t find_no_value() const noexcept;

private:
    // Appends a[i] + b[i] or a[i] - b[i] for arrays of one size.
    void append_sums(const linear_expression_array& a, const linear_expression_array& b, bool negate);
    // this[i] += o[i] or this[i] -= o[i] for arrays of one size.
    void add_in_place(const linear_expression_array& o, bool negate);

    std::vector<linear_expression> items_;
};

}  // namespace bh::lp
