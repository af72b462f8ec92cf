/*
 * Builds and edits the problem store: rows, columns, blocks of columns, matrix cells and the
 * linear and quadratic objective. Rows and columns are addressed by their position in vectors, and
 * cells refer to them by those positions, so both must exist before a cell or coefficient that
 * names them. Expressions are broken up into a row with borders plus cells, or into objective
 * entries, and must have exactly the store's column count. Every coefficient stored here also
 * widens the running minimum and maximum, which never narrow until reset_data() starts them
 * afresh.
 */
#include "model/lp_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "framework/log.h"

namespace bh::lp {

namespace {

// A function-local static is built once, on the first call, and lives to the end of the process,
// so out-of-range getters can return a reference instead of failing.
const row_info& default_row() noexcept {
    static const row_info row;
    return row;
}

const column_info& default_column() noexcept {
    static const column_info column;
    return column;
}

const variable_block_info& default_block() noexcept {
    static const variable_block_info block;
    return block;
}

const math::matrix_cell_t<double>& default_cell() noexcept {
    static const math::matrix_cell_t<double> cell;
    return cell;
}

// Every value preceded by one blank: " 2 0 4".
std::string join_ints(const std::vector<int>& values) {
    std::string out;
    // Holds the longest 32-bit value: a blank, a sign, ten digits and the terminating zero make 13
    // characters.
    char buffer[16];
    for (int v : values) {
        const int n = std::snprintf(buffer, sizeof buffer, " %d", v);
        if (n > 0) out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Decimal digits of v written backwards from `end`; the first character.
char* write_uint(char* end, uint32_t v) noexcept {
    // The loop body runs before the test so that 0 still gives one digit. For 407 it writes 7,
    // then 0, then 4, each in front of the last. No terminating zero is written, and the caller
    // must leave ten characters before `end` for the largest value.
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

}  // namespace

// --- rows ---------------------------------------------------------------------------

size_t lp_storage::add_row_info(ineq_type type, const name_string& name) {
    row_infos_.emplace_back(name, type);
    return row_infos_.size() - 1;
}

bool lp_storage::set_row_info_by_index(size_t i, ineq_type type, const name_string& name) {
    if (i >= row_infos_.size()) return false;
    row_infos_[i].set_name_iet(name, type);
    return true;
}

// The reference points into the vector when i is in range, so it must not be kept across a call
// that adds or resizes rows.
const row_info& lp_storage::get_row_info(size_t i) const noexcept {
    return i < row_infos_.size() ? row_infos_[i] : default_row();
}

bool lp_storage::set_row_left_border(size_t i, double x) noexcept {
    if (i >= row_infos_.size()) return false;
    row_infos_[i].set_left_border(x);
    return true;
}

bool lp_storage::set_row_right_border(size_t i, double x) noexcept {
    if (i >= row_infos_.size()) return false;
    row_infos_[i].set_right_border(x);
    return true;
}

bool lp_storage::set_row_borders(size_t i, double left, double right) noexcept {
    if (i >= row_infos_.size()) return false;
    row_infos_[i].set_borders(left, right);
    return true;
}

// Overwrites both borders, so a right-hand side has to come before set_row_range(); given
// afterwards, it wipes out the range. With x = 5, an equality row becomes [5, 5], a less_equal row
// [-inf, 5] and a greater_equal row [5, +inf].
bool lp_storage::set_row_rhs(size_t i, double x) noexcept {
    if (i >= row_infos_.size()) return false;
    row_info& row = row_infos_[i];
    switch (row.get_ineq_type()) {
        case ineq_type::equality: row.set_borders(x, x); return true;
        case ineq_type::less_equal: row.set_borders(-lp_inf, x); return true;
        case ineq_type::greater_equal: row.set_borders(x, lp_inf); return true;
        case ineq_type::objective:
            // The constant sits on the other side for an objective row: x = 5 gives an offset of
            // -5. The row itself is left free so that it restricts nothing.
            objective_offset_ = -x;
            row.set_borders(-lp_inf, lp_inf);
            return true;
        default: return false;
    }
}

// Widens a one-sided or fixed row into an interval, starting from the borders already set. The row
// keeps its type, so a less_equal row may end up with a finite left border as well.
bool lp_storage::set_row_range(size_t i, double r) {
    if (i >= row_infos_.size()) return false;
    row_info& row = row_infos_[i];
    switch (row.get_ineq_type()) {
        // Here the sign of r picks the side: from [5, 5], r = 2 gives [5, 7] and r = -2 gives [3,
        // 5]. Zero leaves the row fixed.
        case ineq_type::equality:
            if (r > 0.0) row.add_right_border(r);
            else if (r < 0.0) row.add_left_border(r);
            return true;
        // Only the size of r counts for the two inequality types: a right border of 10 with r = -4
        // gives [6, 10].
        case ineq_type::less_equal: row.set_left_border(row.get_right_border() - std::fabs(r)); return true;
        case ineq_type::greater_equal: row.set_right_border(row.get_left_border() + std::fabs(r)); return true;
        default:
            BH_LOG_CORE(logs::warning, "Row info has invalid equality type: <%s> (%d)!", row.get_ineq_char(),
                        static_cast<int>(row.get_ineq_type()));
            return false;
    }
}

// Derives types from borders, the reverse of set_row_rhs(). Existing types are overwritten except
// on free rows, whose borders say nothing about the type; such a row still marked unknown is what
// makes the result false.
bool lp_storage::create_ineq_type_by_borders() noexcept {
    bool all_known = true;
    for (row_info& row : row_infos_) {
        const double left = row.get_left_border(), right = row.get_right_border();
        // Borders that coincide are tested first. The infinity checks inside keep a row with both
        // borders at the same infinity from being taken for an equality.
        if (math::is_within(right, left, math::tolerance<double>::zero)) {
            if (left == -lp_inf) row.set_ineq_type(ineq_type::less_equal);
            else if (right == lp_inf) row.set_ineq_type(ineq_type::greater_equal);
            else row.set_ineq_type(ineq_type::equality);
        } else if (left == -lp_inf && right == lp_inf) {
            // free row: the type stays
        } else if (left == -lp_inf) {
            row.set_ineq_type(ineq_type::less_equal);
        } else if (right == lp_inf) {
            row.set_ineq_type(ineq_type::greater_equal);
        } else {
            // Two different finite borders, say [2, 5], count as less_equal; the left border stays
            // in the row, so no limit is lost.
            row.set_ineq_type(ineq_type::less_equal);
        }
        if (row.get_ineq_type() == ineq_type::unknown) all_known = false;
    }
    return all_known;
}

name_string lp_storage::get_new_row_name(size_t i) const noexcept {
    if (i < row_infos_.size()) return row_infos_[i].get_name();
    name_string out;
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "row_%zd", static_cast<ssize_t>(i));
    if (n > 0) out.setn(buffer, static_cast<uint32_t>(n));
    return out;
}

// Both refusals come before the first change, so a rejected expression leaves rows, cells and the
// value range as they were. An objective or unknown type is refused, as is a variable count that
// differs from the column count in either direction.
size_t lp_storage::add_row_from_expression(const linear_expression& e, const name_string& name) {
    const ineq_type type = e.get_ineq_type();
    if (type != ineq_type::equality && type != ineq_type::less_equal && type != ineq_type::greater_equal) {
        BH_LOG_CORE(logs::warning, "Add row from expression: <linear_expression> has invalid equality type: <%s> (%d)!",
                    ineq_type_char(type), static_cast<int>(type));
        return no_index;
    }
    if (e.get_var_count() != col_infos_.size()) {
        BH_LOG_CORE(logs::warning,
                    "Add row from expression: <linear_expression> variable count (%zd) != storage variable count (%zd)",
                    e.get_var_count(), col_infos_.size());
        return no_index;
    }
    const size_t row = row_infos_.size();
    // `row` is one past the last row at this point, so the generated name is "row_<row>" rather
    // than the name of an existing row.
    if (name.empty()) row_infos_.emplace_back(get_new_row_name(row), type);
    else row_infos_.emplace_back(name, type);
    // The constant moves from the expression to its borders: 2x + 3 <= 10 is stored as 2x <= 7. An
    // infinite border stays infinite when the constant is finite.
    const double constant = e.get_constant();
    row_infos_.back().set_borders(e.get_left_border() - constant, e.get_right_border() - constant);
    const auto& terms = e.get_linear_coefficients().get_cells();
    for (const auto& t : terms) {
        // Near-zero terms give no cell, so an expression made only of such terms still adds its
        // row, but an empty one.
        if (is_near_zero(t.value)) continue;
        cells_.emplace_back(row, t.idx, t.value);
        update_min_max(t.value);
    }
    return row;
}

bool lp_storage::add_rows_from_expressions(const linear_expression_array& expressions,
                                           const std::vector<std::string>& names) {
    return add_rows_from_expressions(expressions.get_linear_expression_vector(), names);
}

bool lp_storage::add_rows_from_expressions(const std::vector<linear_expression>& expressions,
                                           const std::vector<std::string>& names) {
    // Only pointers are collected, so no expression is copied; they stay good because the caller's
    // vector outlives the call.
    std::vector<const linear_expression*> items;
    items.reserve(expressions.size());
    for (const linear_expression& e : expressions) items.push_back(&e);
    return add_rows_from_expressions(items, names);
}

// Brings expressions into the shape add_row_from_expression() accepts, so it belongs before the
// rows are added. The store is not changed, but the expressions are: those ahead of a faulty one
// keep their enlarged variable count. When several faults meet in one expression, the order of the
// tests decides which is reported.
std::pair<size_t, lp_storage::row_fault> lp_storage::prepare_rows(
    const std::vector<linear_expression*>& expressions) const {
    const size_t columns = col_infos_.size();
    for (size_t i = 0; i < expressions.size(); ++i) {
        linear_expression& e = *expressions[i];
        const ineq_type type = e.get_ineq_type();
        if (type != ineq_type::equality && type != ineq_type::less_equal && type != ineq_type::greater_equal)
            return {i, row_fault::no_row_type};
        if (e.has_nan()) return {i, row_fault::nan};
        if (e.get_left_border() == lp_inf || e.get_right_border() == -lp_inf) return {i, row_fault::no_value};
        if (e.get_var_count() > columns) return {i, row_fault::too_many_variables};
        if (e.get_var_count() < columns) e.set_var_count(columns);
    }
    return {no_index, row_fault::none};
}

// The other overloads end here. Both list checks come before any row is added. True means that the
// lists were accepted: an expression refused by add_row_from_expression() gets a warning and no
// row, so later rows then move up against their positions in the list.
bool lp_storage::add_rows_from_expressions(const std::vector<const linear_expression*>& expressions,
                                           const std::vector<std::string>& names) {
    if (expressions.empty()) {
        BH_LOG_CORE(logs::warning, "Add rows from expressions: list of <linear_expression> is empty.");
        return false;
    }
    if (!names.empty() && names.size() != expressions.size()) {
        BH_LOG_CORE(logs::warning, "Add rows from expressions: linear expression count (%zd) != row name count (%zd)",
                    expressions.size(), names.size());
        return false;
    }
    detail::reserve_more(row_infos_, expressions.size());
    const name_string no_name;
    for (size_t i = 0; i < expressions.size(); ++i)
        add_row_from_expression(*expressions[i], names.empty() ? no_name : name_string(names[i]));
    return true;
}

// --- columns ------------------------------------------------------------------------

size_t lp_storage::add_var(const name_string& name) {
    col_infos_.emplace_back(name);
    return col_infos_.size() - 1;
}

bool lp_storage::set_col_name_by_index(size_t i, const name_string& name) {
    if (i >= col_infos_.size()) return false;
    col_infos_[i].set_name(name);
    return true;
}

const column_info& lp_storage::get_col_info(size_t i) const noexcept {
    return i < col_infos_.size() ? col_infos_[i] : default_column();
}

// Generates a range-checked setter that changes nothing when it returns false. The commas inside
// `signature` pass as one argument because they stand in parentheses, and each signature must call
// its index i. `action` is pasted behind col_infos_[i], so it names a column_info method even
// where the spelling equals the store's own method.
#define BH_LP_COLUMN_SETTER(signature, action) \
    bool lp_storage::signature noexcept {      \
        if (i >= col_infos_.size()) return false; \
        col_infos_[i].action;                  \
        return true;                           \
    }

BH_LP_COLUMN_SETTER(set_var_bound_info(size_t i, double lower, double upper), set_var_bound(lower, upper))
BH_LP_COLUMN_SETTER(set_lower_var_bound(size_t i, double x), set_lower_var_bound(x))
BH_LP_COLUMN_SETTER(set_upper_var_bound(size_t i, double x), set_upper_var_bound(x))
BH_LP_COLUMN_SETTER(set_var_as_free(size_t i), set_var_as_free())
BH_LP_COLUMN_SETTER(set_var_as_positive(size_t i), set_var_as_positive())
BH_LP_COLUMN_SETTER(set_var_as_negative(size_t i), set_var_as_negative())
BH_LP_COLUMN_SETTER(set_var_as_fixed(size_t i, double x), set_var_as_fixed(x))
BH_LP_COLUMN_SETTER(set_spec_var_type(size_t i, var_type t), set_var_type(t))
BH_LP_COLUMN_SETTER(set_var_as_double(size_t i), set_double())
BH_LP_COLUMN_SETTER(set_var_as_integer(size_t i), set_integer())
BH_LP_COLUMN_SETTER(set_var_as_binary(size_t i), set_binary())
BH_LP_COLUMN_SETTER(set_var_as_semi(size_t i), set_semi())
BH_LP_COLUMN_SETTER(set_var_as_semi_int(size_t i), set_semi_int())

#undef BH_LP_COLUMN_SETTER

name_string lp_storage::get_new_var_name(size_t i) const noexcept {
    if (i < col_infos_.size()) return col_infos_[i].get_name();
    name_string out;
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "var_%zd", static_cast<ssize_t>(i));
    if (n > 0) out.setn(buffer, static_cast<uint32_t>(n));
    return out;
}

// --- variable blocks ------------------------------------------------------------------

size_t lp_storage::create_variable_block(const name_string& name, const std::vector<int>& shape, var_type type,
                                         double lower, double upper) {
    if (name.empty() || shape.empty()) {
        BH_LOG_CORE(logs::warning, "Variable block name or dimension is empty! No new variable will be added.");
        return no_index;
    }
    // Stands before the name look-up, so a shape with a zero is refused even when a block of that
    // name exists.
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) {
        BH_LOG_CORE(logs::error,
                    "Variable block dimension has zero! No new variable will be added. Block dimension: {%s}",
                    join_ints(shape));
        return no_index;
    }
    // A known name returns the old block without comparing shape, type or bounds; a caller that
    // needs the new shape has to check the block it gets.
    if (const size_t existing = block_map_.find(name.view()); existing != no_index) {
        BH_LOG_CORE(logs::warning,
                    "Variable block with name <%s> already exists! No new variable will be added. Will be returned old "
                    "block.",
                    name);
        return existing;
    }
    // Sizes the block's shape would take otherwise (a negative size as 1, more
    // than nine sizes as one element) give another block than the one asked
    // for: such a shape is refused.
    if (std::any_of(shape.begin(), shape.end(), [](int d) { return d < 0; })) {
        BH_LOG_CORE(logs::error,
                    "Variable block dimension is negative! No new variable will be added. Block dimension: {%s}",
                    join_ints(shape));
        return no_index;
    }
    if (shape.size() > math::mdn_shape::max_dimension) {
        BH_LOG_CORE(logs::error,
                    "Variable block has more than 9 dimensions! No new variable will be added. Block dimension: {%s}",
                    join_ints(shape));
        return no_index;
    }

    // Sizes past the end of `shape` keep what unit_dims() put there. The cast to unsigned relies
    // on negative sizes having been refused above.
    math::mdn_dims_t dims = variable_block_info::unit_dims();
    for (size_t k = 0; k < shape.size(); ++k) dims[k] = static_cast<uint32_t>(shape[k]);
    const math::mdn_shape block_shape(dims);
    const size_t count = static_cast<size_t>(block_shape.get_item_count());
    if (count == 0) {
        BH_LOG_CORE(logs::error,
                    "Variable block with name <%s> is empty! No new variable will be added. (Function returns block "
                    "index = -1)",
                    name);
        return no_index;
    }
    // A binary block ignores the caller's bounds.
    if (type == var_type::binary) {
        lower = 0.0;
        upper = 1.0;
    }
    // Both numbers are taken before anything is appended: the index the block will get, and the
    // column of its first element. Element k of the block is column shift + k, which holds only
    // while its columns stay contiguous.
    const size_t block_index = var_block_infos_.size();
    const size_t shift = col_infos_.size();
    variable_block_info block(name, block_shape, lower, upper, block_index, type);
    block.set_initial_shift(shift);

    // Column names: the block name and the element's multi-index "[i,j,..]",
    // the indexes counted up like an odometer in flat order.
    const size_t dimension = static_cast<size_t>(block_shape.get_dimension());
    uint32_t index[math::mdn_shape::max_dimension] = {};
    // Sixteen characters per dimension cover ten digits and a comma or bracket, and the 2 leaves
    // room for the opening bracket. The block name is copied once and stays as the prefix; the
    // loop rewrites only what follows it.
    char text[name_string::max_size() + 16 * math::mdn_shape::max_dimension + 2];
    std::memcpy(text, name.c_str(), name.length());
    name_string column_name;
    detail::reserve_more(col_infos_, count);
    var_map_.reserve(var_map_.size() + count);
    for (size_t k = 0; k < count; ++k) {
        char* p = text + name.length();
        *p++ = '[';
        for (size_t d = 0; d < dimension; ++d) {
            char digits[16];
            char* end = digits + sizeof digits;
            char* first = write_uint(end, index[d]);
            std::memcpy(p, first, static_cast<size_t>(end - first));
            p += end - first;
            *p++ = d + 1 < dimension ? ',' : ']';
        }
        // The text is cut to what a name_string can hold. The map gets the cut name, the same one
        // the column carries, so looking up a column's own name works for long names too.
        const uint32_t length = static_cast<uint32_t>(std::min<size_t>(p - text, name_string::max_size()));
        column_name.setn(text, length);
        col_infos_.emplace_back(column_name, lower, upper, block_index, type);
        var_map_.insert_or_assign(column_name.view(), shift + k);
        // The last index runs fastest. For shape {2, 3}, after [0,2] the last index reaches 3 and
        // returns to 0, and the carry makes [1,0]. Leaving the loop at the first index without
        // overflow keeps the higher ones unchanged.
        for (size_t d = dimension; d-- > 0;) {
            if (++index[d] < dims[d]) break;
            index[d] = 0;
        }
    }
    // Appended at position block_index, the number already written into the block and its columns,
    // so nothing may be added to this vector between taking the index and this line.
    var_block_infos_.push_back(block);
    block_map_.insert_or_assign(name.view(), block_index);
    return block_index;
}

const variable_block_info& lp_storage::get_var_block_info(size_t i) const noexcept {
    return i < var_block_infos_.size() ? var_block_infos_[i] : default_block();
}

// A missing name yields no_index, which fails the range test and so leads to the default block.
// The result is a copy, so changing it does not change the store.
variable_block_info lp_storage::get_var_block_by_name(const name_string& name) const noexcept {
    const size_t i = block_map_.find(name.view());
    return i < var_block_infos_.size() ? var_block_infos_[i] : default_block();
}

// --- cells --------------------------------------------------------------------------------

bool lp_storage::add_mat_cell(const cell_type& cell) { return add_cell(cell.row, cell.col, cell.value); }

const lp_storage::cell_type& lp_storage::get_cell(size_t i) const noexcept {
    return i < cells_.size() ? cells_[i] : default_cell();
}

// --- objective ------------------------------------------------------------------------------

bool lp_storage::add_objective_item(size_t i, double c) {
    if (i >= col_infos_.size()) return false;
    // The vector grows before the value is tested: a near-zero c for i = 4 returns false, yet the
    // objective then has at least 5 entries. An earlier coefficient at i is kept in that case.
    update_objective_size(i + 1);
    if (is_near_zero(c)) return false;
    objective_[i] = c;
    update_min_max(c);
    return true;
}

bool lp_storage::write_objective(const linear_expression& e, const name_string& name) {
    // A given name replaces the old one, an empty one keeps it, and "target" is used only when
    // there is neither.
    if (!name.empty()) objective_name_ = name.to_string();
    else if (objective_name_.empty()) objective_name_ = "target";
    if (e.get_var_count() != col_infos_.size()) {
        BH_LOG_CORE(logs::warning,
                    "Add objective from expression: <linear_expression> variable count (%zd) != storage variable "
                    "count (%zd)",
                    e.get_var_count(), col_infos_.size());
        return false;
    }
    objective_offset_ = e.get_constant();
    for (const auto& t : e.get_linear_coefficients().get_cells()) {
        // Growing before the zero test makes the objective non-empty even if all terms are near
        // zero, which add_objective_from_expression() relies on for its result.
        update_objective_size(t.idx + 1);
        if (is_near_zero(t.value)) continue;
        objective_[t.idx] = t.value;
        update_min_max(t.value);
    }
    return true;
}

bool lp_storage::add_objective_from_expression(const linear_expression& e, const name_string& name) {
    // An expression with only a constant gives false on a store without coefficients, although its
    // offset has been written.
    return write_objective(e, name) && !objective_.is_empty();
}

bool lp_storage::add_objective_from_quad_expression(const quad_expression& q, const name_string& name) {
    // A purely quadratic objective writes no linear coefficient: only a refused
    // expression stops here.
    if (!write_objective(q, name)) {
        BH_LOG_CORE(logs::warning, "Addition of objective coef from expression failed");
        return false;
    }
    const size_t n = col_infos_.size();
    // Gives the linear part one entry per column, even when the expression has no linear terms.
    // The old quadratic part is dropped next, before the new matrix is examined, so a false result
    // below leaves none behind, while the linear part and offset stay written.
    update_objective_size(n);
    if (n == 0) objective_quad_.destroy();
    else objective_quad_.init(0, n, n);
    const quad_type& m = q.get_quad_coefficients();
    if (m.get_cell_count() == 0 || m.get_rows() != m.get_cols()) {
        BH_LOG_CORE(logs::error,
                    "Sparse matrix of quadratic coefficients of objective function is not square: rows = %zd, cols = "
                    "%zd",
                    m.get_rows(), m.get_cols());
        return false;
    }
    for (size_t c = 0; c < m.get_cols() && c < n; ++c) {
        for (const auto& cell : m.get_column_cells(c)) {
            if (cell.row >= n || is_near_zero(cell.value)) continue;
            // Items are kept in the lower triangle, row not below column in number: a cell at row
            // 1, column 3 goes to row 3, column 1. The getter and the other setters swap indexes
            // the same way and must stay in step with this.
            objective_quad_.set_cell_value(std::max(cell.row, c), std::min(cell.row, c), cell.value, false);
            update_min_max(cell.value);
        }
    }
    return objective_quad_.get_cell_count() != 0;
}

double lp_storage::get_objective_quad_item(size_t i, size_t j) const noexcept {
    const size_t r = std::max(i, j), c = std::min(i, j);
    // The matrix may be smaller than the column count, for example before it is first set up or
    // after columns were added, so its own size is checked as well.
    if (r >= col_infos_.size() || r >= objective_quad_.get_rows() || c >= objective_quad_.get_cols()) return 0.0;
    return objective_quad_.get(r, c);
}

bool lp_storage::set_objective_quad_item(size_t i, size_t j, double c) {
    // A near-zero c is refused and leaves the old item in place; add_objective_quad_item() with
    // the opposite value is the way to remove one.
    if (i >= col_infos_.size() || j >= col_infos_.size() || is_near_zero(c)) return false;
    objective_quad_.set_cell_value(std::max(i, j), std::min(i, j), c, true);
    update_min_max(c);
    return true;
}

bool lp_storage::add_objective_quad_item(size_t i, size_t j, double c) {
    if (i >= col_infos_.size() || j >= col_infos_.size()) return false;
    // Reads the present item first and stores the sum as its new value: 2.5 plus 1 is written as
    // 3.5, while 2.5 plus -2.5 takes the branch that deletes the cell.
    const double sum = get_objective_quad_item(i, j) + c;
    const size_t high = std::max(i, j), low = std::min(i, j);
    if (is_near_zero(sum)) {
        // Removed at once: a zero left for a later sweep still counts as a
        // quadratic term and makes a linear model a QP.
        if (low < objective_quad_.get_cols() && high < objective_quad_.get_rows()) objective_quad_.delete_cell_now(high, low);
        return true;
    }
    objective_quad_.set_cell_value(high, low, sum, true);
    update_min_max(sum);
    return true;
}

// --- input solution and reset ----------------------------------------------------------------

void lp_storage::set_input_solutionv(const math::vec_t<double>& values, double objective_value) {
    // Raises the solution's flag, but the solution still counts as invalid if `values` is empty or
    // the objective value is +infinity.
    input_solution_.set_full_x(values);
    input_solution_.set_objective_value(objective_value);
}

void lp_storage::reset_data() noexcept {
    // Minimum and maximum start at opposite infinities, so the first coefficient stored afterwards
    // sets both.
    variable_min = lp_inf;
    variable_max = -lp_inf;
    objective_offset_ = 0.0;
    objective_scale_factor_ = 1.0;
    infeasible_ = false;
    objective_.clear(true);
    objective_quad_.destroy();
    // Swapping with an empty temporary frees the memory, which clear() on a vector would keep.
    std::vector<row_info>().swap(row_infos_);
    std::vector<column_info>().swap(col_infos_);
    std::vector<variable_block_info>().swap(var_block_infos_);
    // Both maps hold positions in the vectors just emptied, so they have to be cleared together
    // with them. The cells go too, whatever the cleaning flag says.
    var_map_.clear();
    block_map_.clear();
    clear_cells();
}

std::shared_ptr<lp_storage> storage_with_cells(const std::shared_ptr<lp_storage>& store) {
    // A null store comes back unchanged, and so does one without columns, since the extra cell
    // below needs column 0 to exist.
    if (!store || store->get_col_count() == 0 || (store->get_row_count() > 0 && store->get_cell_count() > 0))
        return store;
    // The padding goes into a copy, so other holders of the shared store do not see the additional
    // row.
    auto padded = std::make_shared<lp_storage>(*store);
    const size_t row = padded->add_row_info(ineq_type::less_equal, padded->get_new_row_name(padded->get_row_count()));
    // With both borders infinite the cell of 1.0 limits nothing, so the set of solutions stays the
    // same. The row must be added before its cell, because add_cell() rejects a row index that
    // does not exist yet.
    padded->set_row_borders(row, -lp_inf, lp_inf);
    padded->add_cell(row, 0, 1.0);
    return padded;
}

}  // namespace bh::lp
