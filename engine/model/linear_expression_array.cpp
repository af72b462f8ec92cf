/*
 * Builds a list of linear expressions and does arithmetic on it item by item, so one call can
 * prepare a batch of rows. The init and create methods replace the contents, while sum_expr,
 * diff_expr and append_index_sums append to them. Pairwise operations compare sizes first, then
 * call private helpers that rely on that check and handle an operand that is the array itself. The
 * find methods return the first item with a given property, and bound_new makes typed rows from a
 * copy.
 */
#include "model/linear_expression_array.h"

#include <algorithm>
#include <utility>

#include "framework/log.h"

namespace bh::lp {

// A repeated index yields repeated expressions: {2, 2} gives two items that are both 1.0 * x_2.
bool linear_expression_array::create_individual_expressions_by_one_var(const std::vector<size_t>& indexes) {
    items_.clear();
    items_.reserve(indexes.size());
    for (size_t i : indexes) {
        linear_expression& e = items_.emplace_back();
        e.set_var(i, 1.0);
    }
    return true;
}

bool linear_expression_array::init_all_expressions_by_name(const std::vector<std::string>& names) {
    items_.clear();
    items_.reserve(names.size());
    for (const std::string& name : names) items_.emplace_back(name_string(name), ineq_type::unknown);
    return true;
}

bool linear_expression_array::init_all_expressions_with_borders(const std::vector<std::string>& names,
                                                                const std::vector<ineq_type>& types,
                                                                const std::vector<double>& left_borders,
                                                                const std::vector<double>& right_borders) {
    items_.clear();
    const size_t n = names.size();
    // The array is already emptied here, so a length mismatch leaves it empty, not with its former
    // items.
    if (types.size() != n || left_borders.size() != n || right_borders.size() != n) {
        BH_LOG_CORE(logs::error,
                    "Linear expression array - init all lines with borders: name count (%zd) != inequality type "
                    "count (%zd) != left_border count (%zd) != right_border count (%zd)",
                    n, types.size(), left_borders.size(), right_borders.size());
        return false;
    }
    items_.reserve(n);
    for (size_t i = 0; i < n; ++i)
        items_.emplace_back(name_string(names[i]), types[i], left_borders[i], right_borders[i]);
    return true;
}

std::optional<linear_expression> linear_expression_array::get_linear_expression(size_t i) const {
    if (i >= items_.size()) return std::nullopt;
    return items_[i];
}

bool linear_expression_array::add_linear_expression(const linear_expression& e) {
    items_.push_back(e);
    return true;
}

bool linear_expression_array::add_linear_expression(linear_expression&& e) {
    items_.push_back(std::move(e));
    return true;
}

void linear_expression_array::reset_border() noexcept {
    for (linear_expression& e : items_) e.reset_borders();
}

void linear_expression_array::clear_data() {
    for (linear_expression& e : items_) e.clear_data();
}

// Reaches only the items present now, and get_var_count reads the first item alone, so call this
// after filling the list if the counts must agree.
void linear_expression_array::set_var_count(size_t n) {
    for (linear_expression& e : items_) e.set_var_count(n);
}

bool linear_expression_array::set_one_for_each_separately(const std::vector<size_t>& indexes) {
    // Checked before the first write, so a mismatch leaves the items as they were. With indexes
    // {4, 2}, item 0 gets its 1.0 at variable 4 and item 1 at variable 2.
    if (indexes.size() != items_.size()) {
        BH_LOG_CORE(logs::error,
                    "set one for each separately: linear expression array size (%zd) != var index count (%zd)",
                    items_.size(), indexes.size());
        return false;
    }
    for (size_t i = 0; i < indexes.size(); ++i) items_[i].set_one(indexes[i]);
    return true;
}

void linear_expression_array::add_num(double c) noexcept {
    for (linear_expression& e : items_) e.add_num(c);
}

void linear_expression_array::sub_num(double c) noexcept {
    for (linear_expression& e : items_) e.sub_num(c);
}

void linear_expression_array::mul_num(double c) {
    for (linear_expression& e : items_) e.mul_num(c);
}

// Runs the in-place method on a copy, so both forms share one implementation; sub_num_new and
// mul_num_new do the same.
linear_expression_array linear_expression_array::add_num_new(double c) const {
    linear_expression_array r(*this);
    r.add_num(c);
    return r;
}

linear_expression_array linear_expression_array::sub_num_new(double c) const {
    linear_expression_array r(*this);
    r.sub_num(c);
    return r;
}

linear_expression_array linear_expression_array::mul_num_new(double c) const {
    linear_expression_array r(*this);
    r.mul_num(c);
    return r;
}

// Callers must have compared the sizes, because b is read at a's indexes unchecked. Results go
// behind the existing items: 2 items here and 3 each in a and b leave 5.
void linear_expression_array::append_sums(const linear_expression_array& a, const linear_expression_array& b,
                                          bool negate) {
    const size_t n = a.items_.size();
    // a or b may be this array: read them by index from a stable copy.
    if (&a == this || &b == this) {
        const linear_expression_array copy(*this);
        // Neither argument is this array in the nested call, so the recursion ends after one
        // level.
        append_sums(&a == this ? copy : a, &b == this ? copy : b, negate);
        return;
    }
    detail::reserve_more(items_, n);
    for (size_t i = 0; i < n; ++i) {
        linear_expression& e = items_.emplace_back();
        if (negate) e.diff_expr(a.items_[i], b.items_[i]);
        else e.sum_expr(a.items_[i], b.items_[i]);
    }
}

bool linear_expression_array::sum_expr(const linear_expression_array& a, const linear_expression_array& b) {
    if (a.size() != b.size()) {
        BH_LOG_CORE(logs::error,
                    "sum_expr: linear expression array size A (%zd) != linear expression array size B (%zd)",
                    a.size(), b.size());
        return false;
    }
    append_sums(a, b, false);
    return true;
}

bool linear_expression_array::diff_expr(const linear_expression_array& a, const linear_expression_array& b) {
    if (a.size() != b.size()) {
        BH_LOG_CORE(logs::error,
                    "diff_expr: linear expression array size A (%zd) != linear expression array size B (%zd)",
                    a.size(), b.size());
        return false;
    }
    append_sums(a, b, true);
    return true;
}

void linear_expression_array::add_in_place(const linear_expression_array& o, bool negate) {
    if (&o == this) {
        // With o as this array, each item would be source and target of one update; the copy keeps
        // the operands fixed while the items change.
        const linear_expression_array copy(o);
        add_in_place(copy, negate);
        return;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        if (negate) items_[i].sub_expr(o.items_[i]);
        else items_[i].add_expr(o.items_[i]);
    }
}

// Returns this array on success and on mismatch alike; after a mismatch the items are unchanged
// and only the log tells.
linear_expression_array& linear_expression_array::add_expr(const linear_expression_array& o) {
    if (o.size() != size()) {
        BH_LOG_CORE(logs::error,
                    "add_expr: current linear expression array size (%zd) != other linear expression array size (%zd)",
                    size(), o.size());
        return *this;
    }
    add_in_place(o, false);
    return *this;
}

linear_expression_array& linear_expression_array::sub_expr(const linear_expression_array& o) {
    if (o.size() != size()) {
        BH_LOG_CORE(logs::error,
                    "sub_expr: current linear expression array size (%zd) != other linear expression array size (%zd)",
                    size(), o.size());
        return *this;
    }
    add_in_place(o, true);
    return *this;
}

linear_expression_array linear_expression_array::add_expr_new(const linear_expression_array& o) const {
    // r starts empty, so the appended sums are the whole result. The bool of sum_expr is dropped:
    // a size mismatch shows as an empty array.
    linear_expression_array r;
    r.sum_expr(*this, o);
    return r;
}

linear_expression_array linear_expression_array::sub_expr_new(const linear_expression_array& o) const {
    linear_expression_array r;
    r.diff_expr(*this, o);
    return r;
}

// Sorting puts repeats of a variable side by side, and each run becomes one coefficient. Group {3,
// 1, 3} turns into {1, 3, 3}, which sets 1.0 for variable 1 and 2.0 for variable 3. The sort works
// on a scratch buffer, so the caller's indexes keep their order.
void linear_expression_array::append_index_sums(const size_t* indexes, size_t groups, size_t group_size,
                                                size_t var_count, const name_string& name) {
    detail::reserve_more(items_, groups);
    std::vector<size_t> group(group_size);
    for (size_t k = 0; k < groups; ++k) {
        std::copy(indexes + k * group_size, indexes + (k + 1) * group_size, group.begin());
        std::sort(group.begin(), group.end());
        linear_expression& e = items_.emplace_back(name, ineq_type::unknown);
        e.set_var_count(var_count);
        for (size_t i = 0; i < group_size;) {
            size_t j = i + 1;
            while (j < group_size && group[j] == group[i]) ++j;
            e.set_var(group[i], static_cast<double>(j - i));
            i = j;
        }
    }
}

// bound_new does not look for existing borders, so a caller that must not overwrite one has to ask
// here first.
size_t linear_expression_array::find_bounded(ineq_type t) const noexcept {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].has_border_for(t)) return i;
    return no_index;
}

linear_expression_array linear_expression_array::bound_new(const double* values, size_t count, ineq_type t) const {
    linear_expression_array r;
    // An empty array with count 0 or 1 passes this test and also returns no items, so an empty
    // result alone does not prove a refusal.
    if ((count != 1 && count != items_.size()) ||
        (t != ineq_type::equality && t != ineq_type::less_equal && t != ineq_type::greater_equal)) {
        BH_LOG_CORE(logs::error, "bound_new: linear expression array size (%zd) != value count (%zd) or type %d",
                    items_.size(), count, static_cast<int>(t));
        return r;
    }
    r.items_ = items_;
    // With count 1, values[0] serves each item; with three items and count 3, values[0] to
    // values[2] are read.
    for (size_t i = 0; i < r.items_.size(); ++i) r.items_[i].set_border_for(t, values[count == 1 ? 0 : i]);
    return r;
}

size_t linear_expression_array::find_non_row() const noexcept {
    for (size_t i = 0; i < items_.size(); ++i) {
        const ineq_type t = items_[i].get_ineq_type();
        // Objective and unknown items are reported, so sums fresh from append_index_sums count as
        // non-rows until they get a type.
        if (t != ineq_type::equality && t != ineq_type::less_equal && t != ineq_type::greater_equal) return i;
    }
    return no_index;
}

size_t linear_expression_array::find_nan() const noexcept {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].has_nan()) return i;
    return no_index;
}

// Finite borders that cross, such as left 3 and right 2, are not reported. A NaN border fails both
// comparisons and is left to find_nan.
size_t linear_expression_array::find_no_value() const noexcept {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get_left_border() == lp_inf || items_[i].get_right_border() == -lp_inf) return i;
    return no_index;
}

}  // namespace bh::lp
