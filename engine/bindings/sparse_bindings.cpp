// sp_vec_float / sp_vec_double and sp_mat_float / sp_mat_double.

#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/container_bindings.h"
#include "bindings/container_common.h"
#include "bindings/lp_common.h"
#include "math/math_common.h"
#include "math/sparse_matrix.h"
#include "math/sparse_vector.h"

namespace bh::py {

namespace {

// Stored cells only; of equal values the lower index wins, NaN never does.
template <typename T, typename Key, typename Better>
std::pair<T, size_t> search_cells(const math::sparse_vector_t<T>& v, Key key, Better better, T start) {
    // The start value is also the answer when no cell beats it, paired with no_index. Callers tell
    // "nothing found" by the index, not by the value.
    T best = start;
    size_t at = math::no_index;
    for (const auto& c : v.get_cells()) {
        const T k = key(c.value);
        // The comparison must stay strict. With 5.0 stored at 2 and then at 7, the second does not
        // replace the first, so index 2 is returned. Comparisons with NaN are false, which keeps
        // NaN out.
        if (better(k, best)) {
            best = k;
            at = c.idx;
        }
    }
    // Positions without a stored cell take no part. For a vector of full size 10 whose single cell
    // is 3.0 at index 4, the smallest value comes out as (3.0, 4), not as a zero.
    return {best, at};
}

// count * size, or the largest value when that does not fit.
inline uint64_t saturated_bytes(uint64_t count, uint64_t size) {
    // On overflow n holds the wrapped product and must not be used. For example, 2^61 entries of
    // 24 bytes wrap to exactly 0, which would pass a memory check as a free request; the saturated
    // value is instead as large as a request can be.
    uint64_t n;
    return __builtin_mul_overflow(count, size, &n) ? UINT64_MAX : n;
}

// Asks the memory check before a dense expansion to the full size n.
template <typename T>
void reserve_dense(size_t n) {
    // The cost follows the full size, not the stored cells: a double vector with one cell and a
    // full size of 1,000,000 is counted as 8,000,000 bytes.
    reserve_items_or_throw("full size", n, sizeof(T));
}

// Sums and differences combine vectors of one full size only; otherwise, or
// with an empty operand b, the first vector stays as it is.
template <typename T>
bool combines(const math::sparse_vector_t<T>& a, const math::sparse_vector_t<T>& b) noexcept {
    // The operand order matters, since only b is tested for cells. Sizes 5 and 4 give false, as do
    // two vectors of full size 0. Every caller tests this before calling the library's sum or
    // difference, so that call gets matching sizes and a non-empty b.
    return b.get_full_size() == a.get_full_size() && b.get_cell_count() && b.get_full_size();
}

// Registers one sparse vector class for the value type T. Members whose library call can be used
// as it is are bound directly; lambdas wrap those that need a size test, a memory check or a
// result in another form. The shared_ptr holder lets Python and C++ code own the same vector
// together.
template <typename T>
void define_sp_vec(pyb::module_& m, const char* suffix) {
    using S = math::sparse_vector_t<T>;
    using V = math::vec_t<T>;
    using tol = math::tolerance<T>;
    const std::string name = std::string("sp_vec_") + suffix;
    auto text = [](const S& v) { return std::string(v.to_string().c_str()); };
    // Shared by __add__ and the method add_new, so both treat mismatched operands alike: the
    // result is a separate copy of a, never a itself, and no exception is raised here.
    auto add_new = [](const S& a, const S& b) { return combines(a, b) ? a.add_new(b) : S(a); };
    auto sub_new = [](const S& a, const S& b) { return combines(a, b) ? a.sub_new(b) : S(a); };
    pyb::class_<S, std::shared_ptr<S>>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init<const S&>())
        .def(pyb::init<const V&>())
        .def("__len__", &S::get_full_size)
        .def("__str__", text)
        .def("__repr__", text)
        .def("__getitem__",
             [](const S& v, int32_t i) {
                 // A position past the full size (a negative one reads as far
                 // past it) raises IndexError: at 0.0 there, Python's
                 // iteration over __getitem__ (list(v), a for loop) never ends.
                 const size_t at = static_cast<size_t>(static_cast<int64_t>(i));
                 // An index of -1 becomes 2^64 - 1 where size_t has 64 bits, so this one test
                 // covers both ends. Negative positions therefore do not count from the end as
                 // they do in a Python list.
                 if (at >= v.get_full_size()) throw pyb::index_error("sparse vector index out of range");
                 return v.get(at);
             })
        .def("__setitem__", [](S& v, size_t i, T x) { v.set_cell(i, x, true); })
        .def("__add__", add_new)
        .def("__sub__", sub_new)
        .def("to_string", text)
        .def("data_with_index_to_str", &S::data_with_index_to_str)
        .def("full_data_to_string",
             [](const S& v) {
                 // The check has to precede the expansion, because the text covers the whole
                 // vector and not just its stored cells.
                 if (v.get_cell_count()) reserve_dense<T>(v.get_full_size());
                 // The library writes into a string passed by reference. Python strings cannot be
                 // changed in place, so a local one is filled and returned.
                 std::string out;
                 v.full_data_to_string(out);
                 return out;
             })
        .def("reserve_cells",
             [](S& v, size_t n) {
                 using cell = typename S::cell_type;
                 // Counted with the size of a whole cell, which holds an index beside the value,
                 // and asked before the vector is touched, so a refused count leaves it unchanged.
                 reserve_items_or_throw("reserve_cells: count", n, sizeof(cell));
                 v.reserve_cells(n);
             })
        .def("get_cell_count", &S::get_cell_count)
        .def("get_full_size", &S::get_full_size)
        .def("set_full_size", &S::set_full_size)
        .def("assign_from", &S::assign_from)
        .def("set_data", &S::set_data)
        .def("is_empty", &S::is_empty)
        .def("get_nonzero_cell_count", &S::get_nonzero_cell_count)
        .def("get_1_cell_count", &S::get_1_cell_count)
        .def("get_integer_cell_count", &S::get_integer_cell_count)
        .def("are_all_cells_integers", &S::are_all_cells_integers)
        .def("get_nonzero_indexes",
             [](const S& v) {
                 std::vector<size_t> out;
                 // The stored count is an upper bound: near-zero cells are skipped below, so the
                 // list can come out shorter.
                 out.reserve(v.get_cell_count());
                 for (const auto& c : v.get_cells())
                     if (!math::is_near_zero(c.value)) out.push_back(c.idx);
                 return out;
             })
        .def("get_nonzero_values",
             [](const S& v) {
                 // Uses the same filter and cell order as get_nonzero_indexes, so entry k of one
                 // list belongs to entry k of the other. A change to either test must be made in
                 // both.
                 std::vector<T> out;
                 out.reserve(v.get_cell_count());
                 for (const auto& c : v.get_cells())
                     if (!math::is_near_zero(c.value)) out.push_back(c.value);
                 return out;
             })
        .def("get_full_sp_vector",
             [](const S& v, V& out) {
                 // Asked before the output vector is filled to the full size.
                 if (v.get_cell_count()) reserve_dense<T>(v.get_full_size());
                 return v.get_full_sp_vector(out);
             })
        .def("get_data", [](const S& v) { return std::vector<typename S::cell_type>(v.get_cells()); })
        .def("sum_items", &S::sum_items)
        .def("sum_abs_items", &S::sum_abs_items)
        .def("sum_positive_items", &S::sum_positive_items)
        .def("sum_negative_items", &S::sum_negative_items)
        .def("length_sq", &S::length_sq)
        .def("length", &S::length)
        .def("dot", &S::dot)
        .def("dot_dense", &S::dot_dense)
        .def("is_equal", &S::is_equal)
        .def("get_cell", &S::get_cell)
        .def("get", &S::get)
        .def("set_cell", &S::set_cell)
        .def("delete_cell", &S::delete_cell)
        .def("delete_zero_cells", &S::delete_zero_cells)
        .def("mul_cell_value", &S::mul_cell_value)
        .def("clear", &S::clear)
        .def("mul_num", &S::mul_num)
        .def("mul_num_new", &S::mul_num_new)
        .def("div_num", &S::div_num)
        .def("div_num_new", &S::div_num_new)
        .def("minus", &S::minus)
        .def("minus_new", &S::minus_new)
        .def("add",
             [](S& a, const S& b) -> S& {
                 // When the operands do not combine, a stays as it is and is still returned.
                 // pybind11 recognises the returned reference as the object the call was made on,
                 // so Python gets that same object back and calls can be chained.
                 if (combines(a, b)) a.add(b);
                 return a;
             })
        .def("add_new", add_new)
        .def("sub",
             [](S& a, const S& b) -> S& {
                 if (combines(a, b)) a.sub(b);
                 return a;
             })
        .def("sub_new", sub_new)
        .def("add_new_dense", &S::add_new_dense)
        .def("sub_new_dense", &S::sub_new_dense)
        .def("mul_by_item_new", &S::mul_by_item_new)
        .def("mul_by_item_new_dense", &S::mul_by_item_new_dense)
        .def("find_min",
             [](const S& v) {
                 // With no stored cells the result is (max_value, no_index).
                 return search_cells<T>(v, [](T x) { return x; }, [](T a, T b) { return a < b; }, tol::max_value);
             })
        .def("find_max",
             [](const S& v) {
                 return search_cells<T>(v, [](T x) { return x; }, [](T a, T b) { return a > b; }, -tol::max_value);
             })
        .def("find_abs_min",
             [](const S& v) {
                 // The pair carries the absolute value, not the stored one: for cells -5 and 3
                 // this returns 3, and find_abs_max returns 5 with the index of the -5 cell.
                 return search_cells<T>(
                     v, [](T x) { return std::fabs(x); }, [](T a, T b) { return a < b; }, tol::max_value);
             })
        .def("find_abs_max", [](const S& v) {
            // The start is negative although every key is at least 0, so a stored zero still beats
            // it. A vector holding nothing but zero cells thus yields an index.
            return search_cells<T>(
                v, [](T x) { return std::fabs(x); }, [](T a, T b) { return a > b; }, -tol::max_value);
        });
}

// Asks the memory check before rows or columns are added for (row, col).
template <typename T>
void ask_growth(const math::sparse_matrix_t<T>& a, size_t row, size_t col) {
    // Each added row or column is counted as three pointers, 24 bytes on a 64-bit platform. Cell
    // contents are not part of this estimate.
    constexpr uint64_t per_entry = 3 * sizeof(void*);
    // No matrix reaches 2^64 rows or columns.
    if (row == SIZE_MAX || col == SIZE_MAX) reserve_or_throw(UINT64_MAX, "row and column");
    // row is an index, so the + 1 turns the distance into a count: with 4 rows, row 9 needs 6
    // more, or 144 bytes, while row 3 needs none. SIZE_MAX is ruled out above because on a matrix
    // without rows the + 1 would wrap the count to 0.
    uint64_t rows = row >= a.get_rows() ? saturated_bytes(row - a.get_rows() + 1, per_entry) : 0;
    uint64_t cols = col >= a.get_cols() ? saturated_bytes(col - a.get_cols() + 1, per_entry) : 0;
    // The sum is tested by subtraction, since adding first could wrap to a small number. A cell
    // inside the present shape needs no growth and skips the check.
    if (rows || cols) reserve_or_throw(rows > UINT64_MAX - cols ? UINT64_MAX : rows + cols, "row and column");
}

// Registers one sparse matrix class for the value type T. Many members are bound directly; the
// lambdas mainly add bounds tests, so that a column or row index is valid before the library uses
// it, and memory checks before the matrix grows.
template <typename T>
void define_sp_mat(pyb::module_& m, const char* suffix) {
    using A = math::sparse_matrix_t<T>;
    const std::string name = std::string("sp_mat_") + suffix;
    auto text = [](const A& a) { return std::string(a.to_string().c_str()); };
    // Single-cell members need a column below the column count (and a row
    // below the row count where they write); outside, they answer as for a
    // missing cell.
    auto has_col = [](const A& a, size_t col) { return col < a.get_cols(); };
    // Used by members that write into an existing shape: outside it they return False and leave
    // the matrix alone, so a stray index does not enlarge it.
    auto has_cell = [](const A& a, size_t row, size_t col) { return row < a.get_rows() && col < a.get_cols(); };
    pyb::class_<A, std::shared_ptr<A>>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init<const A&>())
        .def("__str__", text)
        .def("__repr__", text)
        .def("to_string", text)
        .def("assign_from", &A::assign_from)
        .def("init",
             [](A& a, size_t cells, size_t rows, size_t cols) {
                 // Rows and columns are tables of their own: ask before making them.
                 if (rows && cols) {
                     // 1000 rows and 500 columns count as 24,000 + 12,000 bytes on a 64-bit
                     // platform. The products saturate, so a huge dimension is not mistaken for a
                     // small one.
                     const uint64_t r = saturated_bytes(rows, 3 * sizeof(void*));
                     const uint64_t c = saturated_bytes(cols, 3 * sizeof(void*));
                     reserve_or_throw(r > UINT64_MAX - c ? UINT64_MAX : r + c, "init: rows and cols");
                 }
                 return a.init(cells, rows, cols);
             })
        .def("clear", &A::clear)
        .def("destroy", &A::destroy)
        .def("get_cols", &A::get_cols)
        .def("get_rows", &A::get_rows)
        .def("get_common_cell_count", &A::get_common_cell_count)
        .def("set_initial_cell_count", &A::set_initial_cell_count)
        .def("get_initial_cell_count", &A::get_initial_cell_count)
        .def("set_zero_count_threshold", &A::set_zero_count_threshold)
        .def("get_zero_count_threshold", &A::get_zero_count_threshold)
        .def("set_default_zero_count_threshold", &A::set_default_zero_count_threshold)
        .def("is_empty", &A::is_empty)
        .def("are_all_cells_integers", &A::are_all_cells_integers)
        .def("get_cell_count", &A::get_cell_count)
        .def("get_nonzero_cell_count_in_column", &A::get_nonzero_cell_count_in_column)
        .def("get_nonzero_cell_count_in_row", &A::get_nonzero_cell_count_in_row)
        .def("get_block",
             [](const A& a, size_t col) {
                 // Raises rather than returning an empty list, which would look the same as an
                 // existing column without cells.
                 if (col >= a.get_cols()) throw_matrix_subscript();
                 // The copy detaches the result from the matrix, so later changes to the column do
                 // not show in it.
                 return std::vector<typename A::cell_type>(a.get_column_cells(col));
             })
        .def("is_column_empty", [has_col](const A& a, size_t col) { return !has_col(a, col) || a.is_column_empty(col); })
        .def("is_row_empty", [](const A& a, size_t row) { return row >= a.get_rows() || a.is_row_empty(row); })
        .def("get_row_data", &A::get_row_data)
        .def("get_row_sp_data", &A::get_row_sp_data)
        .def("get_column_data", &A::get_column_data)
        .def("get_column_sp_data", &A::get_column_sp_data)
        .def("set_column_data", &A::set_column_data)
        .def("get_cell_value",
             [has_col](const A& a, size_t row, size_t col) {
                 // The column must exist before its cells are fetched. The row needs no such test,
                 // because it is only searched for among those cells.
                 if (has_col(a, col)) {
                     const auto& cells = a.get_column_cells(col);
                     // The binary search relies on the cells of a column being in ascending row
                     // order; any code that adds cells must keep that order.
                     auto it = std::lower_bound(cells.begin(), cells.end(), row,
                                                [](const typename A::cell_type& c, size_t r) { return c.row < r; });
                     // lower_bound stops at the first row not below the wanted one, so equality
                     // still has to be tested. With cells in rows 1, 4 and 7, asking for row 5
                     // stops at 7 and counts as missing.
                     if (it != cells.end() && it->row == row) return std::make_tuple(true, it->value);
                 }
                 // The flag separates a missing cell, (False, 0.0), from a stored zero, (True,
                 // 0.0). The plain get member returns the value without that distinction.
                 return std::make_tuple(false, T(0));
             })
        .def("set_cell_value",
             [has_cell](A& a, size_t row, size_t col, T x, bool grow) {
                 // Without grow, a position outside the shape is refused here and nothing is
                 // changed.
                 if (!grow && !has_cell(a, row, col)) return false;
                 // Comes before the write, so that a refused growth leaves the matrix as it was.
                 if (grow) ask_growth(a, row, col);
                 return a.set_cell_value(row, col, x, grow);
             })
        .def("get", [has_col](const A& a, size_t row, size_t col) { return has_col(a, col) ? a.get(row, col) : T(0); })
        .def("set",
             [](A& a, size_t row, size_t col, T x) {
                 // There is no grow flag here: a position past the shape counts as a request to
                 // enlarge the matrix, so the check runs on every call. Inside the shape it asks
                 // for nothing.
                 ask_growth(a, row, col);
                 a.set(row, col, x);
             })
        .def("mul_cell_value",
             [has_col](A& a, size_t row, size_t col, T x) { return has_col(a, col) && a.mul_cell_value(row, col, x); })
        .def("update_column_count",
             [](A& a, size_t n) {
                 // n is a count and ask_growth takes indexes, so the last column is n - 1. Zero
                 // has to be skipped, as it would wrap to SIZE_MAX and be refused as an impossible
                 // size. Shrinking asks for no column memory.
                 if (n) ask_growth(a, 0, n - 1);
                 a.update_column_count(n);
             })
        .def("update_row_count",
             [](A& a, size_t n) {
                 // The same conversion for rows: growing from 4 to 10 rows asks with index 9,
                 // which gives 6 new rows.
                 if (n) ask_growth(a, n - 1, 0);
                 a.update_row_count(n);
             })
        .def("calc_cell_count_by_columns", &A::calc_cell_count_by_columns)
        .def("calc_cell_count_by_rows", &A::calc_cell_count_by_rows)
        .def("add_new_column",
             [](A& a, const math::sparse_vector_t<T>& v) {
                 // get_cols() as an index is one past the last column and so counts exactly one
                 // new column. The last cell is taken as the highest row, which needs the vector's
                 // cells in ascending index order; the count test comes first because back() on an
                 // empty list is undefined. For a 3 by 2 matrix and a last cell at index 5, that
                 // is 3 rows and 1 column, 96 bytes on a 64-bit platform.
                 if (v.get_cell_count()) ask_growth(a, v.get_cells().back().idx, a.get_cols());
                 return a.add_new_column(v);
             })
        .def("clear_column", &A::clear_column)
        .def("delete_column", &A::delete_column)
        .def("add_new_row", &A::add_new_row)
        .def("clear_row", &A::clear_row)
        .def("delete_row", &A::delete_row)
        .def("delete_cell",
             [has_col](A& a, size_t row, size_t col) { return has_col(a, col) && a.delete_cell(row, col); })
        .def("delete_cell_now",
             [has_col](A& a, size_t row, size_t col) { return has_col(a, col) && a.delete_cell_now(row, col); })
        .def("check_for_excess_zeros", &A::check_for_excess_zeros)
        .def("delete_zero_cells", &A::delete_zero_cells)
        .def("swap_rows", &A::swap_rows)
        .def("swap_cols", &A::swap_cols)
        .def("mul_row_by_value",
             [](A& a, size_t row, T x) {
                 // These two scaling members return nothing, so a bad subscript is reported by an
                 // exception instead of a False result.
                 if (row >= a.get_rows()) throw_matrix_subscript();
                 a.mul_row_by_value(row, x);
             })
        .def("mul_col_by_value",
             [](A& a, size_t col, T x) {
                 if (col >= a.get_cols()) throw_matrix_subscript();
                 a.mul_col_by_value(col, x);
             })
        .def("mul_num", &A::mul_num)
        .def("mul_num_new", &A::mul_num_new)
        .def("add_with", &A::add_with)
        .def("add_new", &A::add_new)
        .def("sub_new", &A::sub_new)
        .def("mult", &A::mult)
        .def("mul_mat_new", &A::mul_mat_new)
        .def("ftran", &A::ftran)
        .def("btran", &A::btran)
        .def("btran_ex1", &A::btran_ex1)
        .def("dot_by_row", &A::dot_by_row)
        .def("dot_by_column", &A::dot_by_column)
        .def("rectangular_product",
             [](A& a, const math::sparse_vector_t<T>& u, const math::sparse_vector_t<T>& v) -> A& {
                 if (u.get_full_size() && v.get_full_size()) {
                     // Unlike ask_growth, this counts both full sizes whole, without subtracting
                     // the rows and columns the matrix already has.
                     const uint64_t rows = saturated_bytes(u.get_full_size(), 3 * sizeof(void*));
                     const uint64_t cols = saturated_bytes(v.get_full_size(), 3 * sizeof(void*));
                     reserve_or_throw(rows > UINT64_MAX - cols ? UINT64_MAX : rows + cols,
                                      "rectangular_product: full sizes");
                 }
                 return a.rectangular_product(u, v);
             })
        .def("set_values_row", &A::set_values_row)
        .def("add_values_row", &A::add_values_row)
        .def("sub_values_row", &A::sub_values_row)
        .def("mul_values_row", &A::mul_values_row)
        .def("div_values_row", &A::div_values_row)
        .def("set_values_col", &A::set_values_col)
        .def("add_values_col", &A::add_values_col)
        .def("sub_values_col", &A::sub_values_col)
        .def("mul_values_col", &A::mul_values_col)
        .def("div_values_col", &A::div_values_col)
        .def("load_cell",
             [has_cell](A& a, size_t row, size_t col, T x) { return has_cell(a, row, col) && a.load_cell(row, col, x); })
        .def("rebuild_mesh_from_column_data", &A::rebuild_mesh_from_column_data)
        .def("create_identity",
             [](A& a, size_t n) {
                 // Index n - 1 in both directions asks for a square shape. On an empty matrix n =
                 // 1000 counts 2000 entries, 48,000 bytes on a 64-bit platform.
                 if (n) ask_growth(a, n - 1, n - 1);
                 a.create_identity(n);
             })
        .def("sum_items", &A::sum_items)
        .def("sum_items_sq", &A::sum_items_sq)
        .def("row_to_string",
             [](const A& a, size_t row, bool use_columns) {
                 std::string out;
                 a.row_to_string(out, row, use_columns);
                 return out;
             })
        .def("data_to_string",
             [](const A& a, bool use_columns) {
                 // One string collects all rows, so this depends on row_to_string appending to its
                 // argument. If it replaced the text, only the last row would be left.
                 std::string out;
                 for (size_t r = 0; r < a.get_rows(); ++r) {
                     a.row_to_string(out, r, use_columns);
                     // Every row ends with a newline, the last one included; a matrix without rows
                     // gives an empty string.
                     out.push_back('\n');
                 }
                 return out;
             })
        .def("storage_column_to_string",
             [](const A& a) {
                 std::string out;
                 a.storage_column_to_string(out);
                 return out;
             })
        .def("check_cell_counters", &A::check_cell_counters);
}

}  // namespace

// The vector classes come first because matrix methods take and return them: pybind11 writes
// signatures while a method is defined and shows the raw C++ name for a type it does not know yet.
// Each suffix must match its value type, as it forms the Python class name.
void define_sparse_classes(pyb::module_& m) {
    define_sp_vec<float>(m, "float");
    define_sp_vec<double>(m, "double");
    define_sp_mat<float>(m, "float");
    define_sp_mat<double>(m, "double");
}

}  // namespace bh::py
