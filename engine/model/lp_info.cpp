/*
 * Turns row and column descriptions into text, classifies and normalises variable bounds, and maps
 * multi-indexes of a variable block to column numbers. The text methods build on the small
 * enum-to-string functions. A block computes a position within its shape and adds its initial
 * shift, so the shift must be set before the resulting numbers are used as columns.
 */
#include "model/lp_info.h"

namespace bh::lp {

// Returns string literals, so the pointer stays valid and needs no freeing.
const char* ineq_type_char(ineq_type t) noexcept {
    switch (t) {
        case ineq_type::equality: return "E";
        case ineq_type::less_equal: return "L";
        case ineq_type::greater_equal: return "G";
        case ineq_type::objective: return "N";
        default: return "";
    }
}

const char* ineq_type_relation(ineq_type t) noexcept {
    switch (t) {
        case ineq_type::equality: return "=";
        case ineq_type::less_equal: return "<=";
        case ineq_type::greater_equal: return ">=";
        case ineq_type::objective: return "[obj]";
        default: return "";
    }
}

const char* var_type_name(var_type t) noexcept {
    switch (t) {
        case var_type::integer: return "integer";
        case var_type::binary: return "binary";
        case var_type::semi: return "semi";
        case var_type::semi_int: return "semi_int";
        default: return "float";
    }
}

// --- row_info ------------------------------------------------------------------

const message_string& row_info::to_string() const noexcept {
    return format_message("<%s> %7s %3s %7s", name_, left_border_to_string(), ineq_type_relation(ineq_type_),
                          right_border_to_string());
}

// --- column_info ---------------------------------------------------------------

var_scope_type column_info::get_var_scope_type() const noexcept {
    if (lower_bound_ == -lp_inf && is_near_zero(upper_bound_)) return var_scope_type::negative;
    if (lower_bound_ == -lp_inf && upper_bound_ == lp_inf) return var_scope_type::free;
    if (lower_bound_ == upper_bound_) return var_scope_type::fixed;
    if (lower_bound_ != -lp_inf && upper_bound_ != lp_inf && lower_bound_ < upper_bound_) return var_scope_type::boxed;
    // The fallback, reached by [2, +inf) but also by bounds that matched no test above, such as
    // (-inf, 5].
    return var_scope_type::positive;
}

// Bounds are compared with a tolerance and, apart from the 1/0 case, left as they are. An integer
// column on [0, 5] stays integer.
void column_info::validate_integer() noexcept {
    if (var_type_ != var_type::integer) return;
    if (is_near_zero(lower_bound_)) {
        if (is_near_zero(upper_bound_) || is_near_one(upper_bound_)) var_type_ = var_type::binary;
    } else if (is_near_one(lower_bound_)) {
        if (is_near_zero(upper_bound_)) {
            upper_bound_ = 1.0;
            var_type_ = var_type::binary;
        } else if (is_near_one(upper_bound_)) {
            var_type_ = var_type::binary;
        }
    }
}

bool column_info::validate_binary() noexcept {
    if (var_type_ != var_type::binary) return true;
    // An infinite bound only means "not given"; a finite one outside {0, 1} is a fault.
    bool pending = true;
    if (!is_near_zero(lower_bound_) && !is_near_one(lower_bound_)) {
        // pending now holds the verdict on the lower bound: true for -inf, false for another value
        // such as 0.5. The repair to 0 happens either way.
        pending = lower_bound_ == -lp_inf;
        lower_bound_ = 0.0;
    }
    if (is_near_zero(upper_bound_) || is_near_one(upper_bound_)) return pending;
    const bool was_inf = upper_bound_ == lp_inf;
    upper_bound_ = 1.0;
    // A replaced finite upper bound fails regardless of the lower one. (-inf, +inf) becomes [0, 1]
    // and returns true; (-inf, 3] becomes [0, 1] too but returns false.
    return was_inf ? pending : false;
}

const message_string& column_info::to_string() const noexcept {
    return format_message("<%s> (var_type=%s) [lower=%s, upper=%s] {block=%d}", name_, var_type_name(var_type_),
                          lower_var_bound_to_str(), upper_var_bound_to_str(), static_cast<int>(var_block_index_));
}

// --- variable_block_info ------------------------------------------------------

void variable_block_info::init(const name_string& name, const math::mdn_shape& shape, double lower, double upper,
                               size_t block_index, var_type type) noexcept {
    name_ = name;
    shape_ = shape;
    lower_bound_ = lower;
    upper_bound_ = upper;
    var_block_index_ = block_index;
    var_type_ = type;
    // Reusing a block drops its old offset, so set_initial_shift has to come after init.
    initial_shift_ = 0;
}

size_t variable_block_info::get_var_index_by_ushape(const math::mdn_dims_t& indexes) const noexcept {
    uint64_t pos = 0;
    if (!shape_.get_index(indexes, pos)) return no_index;
    return static_cast<size_t>(pos) + initial_shift_;
}

// Sums index times stride over the nine places. With dims 2 and 3, strides 3 and 1 and shift 10,
// {1, 2} gives 1*3 + 2*1 = 5, hence column 15.
size_t variable_block_info::get_var_index_by_uinfo(const std::vector<int>& indexes) const noexcept {
    // One to nine entries are read; negative entries count as 0, and a list
    // of any other length reads as all zeros.
    const bool readable = !indexes.empty() && indexes.size() <= math::mdn_shape::max_dimension;
    const math::mdn_dims_t& dims = shape_.get_ushape();
    const math::mdn_strides_t& strides = shape_.get_strides();
    uint64_t pos = 0;
    for (size_t i = 0; i < math::mdn_shape::max_dimension; ++i) {
        const int v = readable && i < indexes.size() && indexes[i] > 0 ? indexes[i] : 0;
        // Checked per place, because an index too large in one dimension could otherwise land on
        // the position of a different element. A dimension of size 0 refuses even index 0.
        if (static_cast<uint64_t>(v) >= dims[i]) return no_index;
        // A 64-bit product: a shape of more than 2^32 elements keeps its positions.
        pos += static_cast<uint64_t>(v) * static_cast<uint32_t>(strides[i]);
    }
    return pos < shape_.get_item_count() ? static_cast<size_t>(pos) + initial_shift_ : no_index;
}

}  // namespace bh::lp
