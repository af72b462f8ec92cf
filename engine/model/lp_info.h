#pragma once
// Descriptions of the parts of an LP problem: a row (constraint or objective
// row), a column (variable) and a variable block (a named n-dimensional group
// of columns). Plain values, copied member by member.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/message_ring.h"
#include "math/math_common.h"
#include "math/mdn_array.h"
#include "base/static_string.h"
#include "base/lp_number_text.h"

namespace bh::lp {

inline constexpr double lp_inf = std::numeric_limits<double>::infinity();
inline constexpr size_t no_index = math::no_index;

enum class ineq_type : uint8_t { equality = 0, less_equal = 1, greater_equal = 2, objective = 3, unknown = 4 };
enum class var_type : uint8_t { floating = 0, integer = 1, binary = 2, semi = 3, semi_int = 4 };
enum class var_scope_type : uint8_t { positive = 0, negative = 1, free = 2, fixed = 3, boxed = 4 };

namespace detail {
// Room for `extra` more items, growing geometrically so that repeated calls stay linear.
template <typename V>
void reserve_more(V& v, size_t extra) {
    const size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(need > 2 * v.capacity() ? need : 2 * v.capacity());
}
}  // namespace detail

// Magnitude at most 2^-51.
inline bool is_near_zero(double x) noexcept { return math::is_near_zero(x); }
// Within 2^-51 of 1.
inline bool is_near_one(double x) noexcept { return math::is_near_one(x); }

// "E", "L", "G", "N" for equality, less_equal, greater_equal, objective; "" otherwise.
const char* ineq_type_char(ineq_type t) noexcept;
// "=", "<=", ">=", "[obj]"; "" otherwise.
const char* ineq_type_relation(ineq_type t) noexcept;
// "integer", "binary", "semi", "semi_int"; "float" for floating and any other value.
const char* var_type_name(var_type t) noexcept;

class row_info {
public:
    // Empty name, free borders, type unknown.
    row_info() noexcept = default;
    row_info(const name_string& name, ineq_type type, double left = -lp_inf, double right = lp_inf) noexcept
        : name_(name), left_border_(left), right_border_(right), ineq_type_(type) {}

    double get_left_border() const noexcept { return left_border_; }
    double get_right_border() const noexcept { return right_border_; }
    void set_left_border(double x) noexcept { left_border_ = x; }
    void set_right_border(double x) noexcept { right_border_ = x; }
    void set_borders(double left, double right) noexcept {
        left_border_ = left;
        right_border_ = right;
    }
    void add_left_border(double x) noexcept { left_border_ += x; }
    void add_right_border(double x) noexcept { right_border_ += x; }
    // Free borders and type unknown.
    void reset_borders() noexcept {
        left_border_ = -lp_inf;
        right_border_ = lp_inf;
        ineq_type_ = ineq_type::unknown;
    }
    double get_range() const noexcept { return right_border_ - left_border_; }
    num_string left_border_to_string() const noexcept { return value_to_string(left_border_, "%g"); }
    num_string right_border_to_string() const noexcept { return value_to_string(right_border_, "%g"); }

    bool is_border_free() const noexcept { return left_border_ == -lp_inf && right_border_ == lp_inf; }
    // right >= left; false when either is NaN.
    bool validate_border() const noexcept { return right_border_ >= left_border_; }
    bool is_border_fixed() const noexcept {
        return left_border_ == right_border_ && ineq_type_ == ineq_type::equality;
    }
    // A comparison of type t with a number (equality, less_equal or
    // greater_equal): true when the border it sets is finite already
    // (equality: either border).
    bool has_border_for(ineq_type t) const noexcept {
        const bool left = left_border_ != -lp_inf, right = right_border_ != lp_inf;
        return t == ineq_type::equality ? left || right : t == ineq_type::less_equal ? right : left;
    }
    // Type t and the border(s) it sets at v: both for equality, the right one
    // for less_equal, the left one for greater_equal.
    void set_border_for(ineq_type t, double v) noexcept {
        ineq_type_ = t;
        if (t == ineq_type::equality) set_borders(v, v);
        else if (t == ineq_type::less_equal) right_border_ = v;
        else left_border_ = v;
    }

    const name_string& get_name() const noexcept { return name_; }
    void set_name(const name_string& name) noexcept { name_ = name; }
    void set_name_iet(const name_string& name, ineq_type type) noexcept {
        name_ = name;
        ineq_type_ = type;
    }
    ineq_type get_ineq_type() const noexcept { return ineq_type_; }
    void set_ineq_type(ineq_type t) noexcept { ineq_type_ = t; }
    const char* get_ineq_char() const noexcept { return ineq_type_char(ineq_type_); }

    // "<name> left rel right" in a message-ring slot.
    const message_string& to_string() const noexcept;

protected:
    name_string name_;
    double left_border_ = -lp_inf;
    double right_border_ = lp_inf;
    ineq_type ineq_type_ = ineq_type::unknown;
};

class column_info {
public:
    static constexpr const char* invalid_name = "invalid_column_name";

    column_info() noexcept : name_(invalid_name) {}
    column_info(const name_string& name, double lower = 0.0, double upper = lp_inf, size_t block_index = no_index,
                var_type type = var_type::floating) noexcept
        : name_(name), lower_bound_(lower), upper_bound_(upper), var_block_index_(block_index), var_type_(type) {}

    bool is_valid() const noexcept { return !(name_ == invalid_name); }
    // Lower bound near zero and upper bound exactly +inf.
    bool is_default_bound() const noexcept { return is_near_zero(lower_bound_) && upper_bound_ == lp_inf; }
    bool is_var_positive() const noexcept { return is_default_bound(); }

    const name_string& get_name() const noexcept { return name_; }
    void set_name(const name_string& name) noexcept { name_ = name; }
    size_t get_var_block_index() const noexcept { return var_block_index_; }
    void set_var_block_index(size_t i) noexcept { var_block_index_ = i; }

    var_type get_var_type() const noexcept { return var_type_; }
    // Binary also sets the bounds to 0 and 1.
    void set_var_type(var_type t) noexcept {
        var_type_ = t;
        if (t == var_type::binary) set_var_bound(0.0, 1.0);
    }
    // Type only; the bounds stay, also for binary.
    void set_double() noexcept { var_type_ = var_type::floating; }
    void set_integer() noexcept { var_type_ = var_type::integer; }
    void set_binary() noexcept { var_type_ = var_type::binary; }
    void set_semi() noexcept { var_type_ = var_type::semi; }
    void set_semi_int() noexcept { var_type_ = var_type::semi_int; }
    bool is_double() const noexcept { return var_type_ == var_type::floating; }
    bool is_integer() const noexcept { return var_type_ == var_type::integer; }
    bool is_binary() const noexcept { return var_type_ == var_type::binary; }
    bool is_semi() const noexcept { return var_type_ == var_type::semi; }
    bool is_semi_int() const noexcept { return var_type_ == var_type::semi_int; }

    double get_lower_var_bound() const noexcept { return lower_bound_; }
    double get_upper_var_bound() const noexcept { return upper_bound_; }
    void set_lower_var_bound(double x) noexcept { lower_bound_ = x; }
    void set_upper_var_bound(double x) noexcept { upper_bound_ = x; }
    void set_var_bound(double lower, double upper) noexcept {
        lower_bound_ = lower;
        upper_bound_ = upper;
    }
    void add_lower_var_bound(double x) noexcept { lower_bound_ += x; }
    void add_upper_var_bound(double x) noexcept { upper_bound_ += x; }
    num_string lower_var_bound_to_str() const noexcept { return value_to_string(lower_bound_, "%g"); }
    num_string upper_var_bound_to_str() const noexcept { return value_to_string(upper_bound_, "%g"); }

    // upper >= lower; false when either is NaN.
    bool is_valid_var_bound() const noexcept { return upper_bound_ >= lower_bound_; }
    bool validate_bound() const noexcept { return is_valid_var_bound(); }

    void set_var_as_free() noexcept { set_var_bound(-lp_inf, lp_inf); }
    void set_var_as_positive() noexcept { set_var_bound(0.0, lp_inf); }
    void set_var_as_negative() noexcept { set_var_bound(-lp_inf, 0.0); }
    void set_var_as_fixed(double x) noexcept { set_var_bound(x, x); }
    bool is_var_free() const noexcept { return lower_bound_ == -lp_inf && upper_bound_ == lp_inf; }
    bool is_var_negative() const noexcept { return lower_bound_ == -lp_inf && is_near_zero(upper_bound_); }
    bool is_var_fixed() const noexcept { return lower_bound_ == upper_bound_; }
    bool is_var_boxed() const noexcept {
        return lower_bound_ != -lp_inf && upper_bound_ != lp_inf && lower_bound_ < upper_bound_;
    }
    var_scope_type get_var_scope_type() const noexcept;

    // An integer column with bounds 0/0, 0/1, 1/1 or 1/0 becomes binary (1/0 with upper 1).
    void validate_integer() noexcept;
    // Repairs the bounds of a binary column to 0 and 1; false when a finite
    // bound outside {0, 1} had to be changed. Other types: true.
    bool validate_binary() noexcept;

    // "<name> (var_type=..) [lower=.., upper=..] {block=..}" in a message-ring slot.
    const message_string& to_string() const noexcept;

protected:
    name_string name_;
    double lower_bound_ = 0.0;
    double upper_bound_ = lp_inf;
    size_t var_block_index_ = no_index;
    var_type var_type_ = var_type::floating;
};

class variable_block_info : public column_info {
public:
    // Default column fields, one element, initial shift 0.
    variable_block_info() noexcept : shape_(unit_dims()) {}
    variable_block_info(const name_string& name, const math::mdn_shape& shape, double lower, double upper,
                        size_t block_index, var_type type) noexcept
        : column_info(name, lower, upper, block_index, type), shape_(shape) {}

    // All fields from the arguments (no bound forcing for binary); initial shift 0.
    void init(const name_string& name, const math::mdn_shape& shape, double lower, double upper, size_t block_index,
              var_type type) noexcept;

    const math::mdn_shape& get_shape() const noexcept { return shape_; }
    uint64_t get_item_count() const noexcept { return shape_.get_item_count(); }
    void set_initial_shift(size_t n) noexcept { initial_shift_ = n; }
    size_t get_initial_shift() const noexcept { return initial_shift_; }

    // pos + initial shift, or no_index when pos is not below the element count.
    size_t get_var_index_by_pos(size_t pos) const noexcept {
        return pos < shape_.get_item_count() ? pos + initial_shift_ : no_index;
    }
    // Column of a nine-place multi-index, or no_index.
    size_t get_var_index_by_ushape(const math::mdn_dims_t& indexes) const noexcept;
    // Column of a multi-index of up to nine entries; entries of 0 or less read
    // as 0, and an empty list or one of more than nine entries as all zeros;
    // no_index for an index outside the shape.
    size_t get_var_index_by_uinfo(const std::vector<int>& indexes) const noexcept;

    static math::mdn_dims_t unit_dims() noexcept { return {1, 1, 1, 1, 1, 1, 1, 1, 1}; }

protected:
    math::mdn_shape shape_;
    size_t initial_shift_ = 0;
};

}  // namespace bh::lp
