// vec_float / vec_double and mat_float / mat_double.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/container_bindings.h"
#include "bindings/container_common.h"
#include "bindings/element_iterator.h"
#include "bindings/lp_common.h"
#include "math/dense_matrix.h"
#include "math/dense_vector.h"

namespace bh::py {

namespace {

// The bound test shared by __setitem__, get, set, mul_item_value, add_one and mul_one, run before
// the engine call so that an index outside the vector does not reach it. An index equal to the
// length is refused too: with 3 items, 0 to 2 pass and 3 throws.
template <typename T>
void check_item(const math::vec_t<T>& v, size_t i) {
    if (i >= v.size()) throw_vector_subscript();
}

// A float result, or None for a vector or matrix without storage.
template <typename T>
pyb::object first_slot(const T* p, size_t count) {
    // Storage without items holds no item to read.
    if (!p || !count) return pyb::none();
    // Python's float is a C double, so a float item widens without loss but shows its stored
    // rounding: 0.1 kept in a vec_float reads as 0.10000000149011612.
    return pyb::float_(static_cast<double>(*p));
}

// Registers one vector class for the element type T. Most methods go straight to the engine's
// member functions; a lambda stands in where the arguments need a test first, the result must be
// widened to double, or the Python form differs from the C++ one. Tests come before the engine
// call, so a refused call leaves the vector as it was.
template <typename T>
void define_vec_t(pyb::module_& m, const char* suffix) {
    using V = math::vec_t<T>;
    // The suffix picks the Python name: "float" gives vec_float, "double" gives vec_double.
    const std::string name = std::string("vec_") + suffix;
    // One formatter serves __str__, __repr__ and to_string. It takes decimals as a signed number
    // so that a negative count can be treated as 0; cast directly, -1 would become 4294967295
    // decimals.
    auto text = [](const V& v, const char* d, int32_t decimals) {
        return v.to_string(d, static_cast<uint32_t>(decimals < 0 ? 0 : decimals));
    };
    // Instances are held by shared_ptr, which is why the sized constructors below return
    // make_shared results. The three constructors differ in their number of arguments, which is
    // how pybind11 tells them apart.
    pyb::class_<V, std::shared_ptr<V>>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init([](size_t n) {
            // The requested size comes from the script, so it is tested before the constructor
            // allocates; a size refused here creates no vector.
            reserve_items_or_throw("size", n, sizeof(T));
            return std::make_shared<V>(n);
        }))
        .def(pyb::init([](size_t n, T value) {
            // The same test as for the constructor without a value. The fill value has already
            // been converted to T, so a Python float is rounded to single precision for vec_float.
            reserve_items_or_throw("size", n, sizeof(T));
            return std::make_shared<V>(n, value);
        }))
        .def("__len__", &V::get_item_count)
        .def("__str__", text, pyb::arg("delimiter") = " ", pyb::arg("decimals") = 5)
        .def("__repr__", text, pyb::arg("delimiter") = " ", pyb::arg("decimals") = 5)
        .def("__getitem__",
             [](const V& v, int32_t i) {
                 // The sign is tested before the cast, since -1 as size_t would be a huge number.
                 // Negative indexes do not count from the end as they do in a Python list: v[-1]
                 // is refused even when the vector has items.
                 if (i < 0 || static_cast<size_t>(i) >= v.size()) throw_vector_subscript();
                 return static_cast<double>(v[static_cast<size_t>(i)]);
             })
        .def("__setitem__",
             [](V& v, size_t i, T value) {
                 // The index is unsigned here, unlike in __getitem__, so a negative one already
                 // fails in pybind11's argument conversion with TypeError and only the upper bound
                 // is left to test.
                 check_item(v, i);
                 v[i] = value;
             })
        .def("__iter__",
             [](pyb::handle self) {
                 // The end is the length at this call: items that a growth
                 // in place adds meanwhile are not reached.
                 return make_element_iterator<T>(self, self.cast<const V&>(), true);
             })
        .def("__add__", &V::add_new)
        .def("__sub__", &V::sub_new)
        .def("__mul__", &V::mul_by_item_new)
        .def("to_string", text, pyb::arg("delimiter") = " ", pyb::arg("decimals") = 5)
        .def("get_data", [](const V& v) { return first_slot(v.get_data(), v.size()); })
        .def("clear", &V::clear)
        .def("assign",
             [](V& v, size_t n, T x) {
                 // The whole new size is tested, whatever the vector holds at present.
                 reserve_items_or_throw("assign: size", n, sizeof(T));
                 v.assign(n, x);
             })
        .def("resize",
             [](V& v, size_t n, T x) {
                 // Only growth is tested, as a smaller or equal size asks for no further items:
                 // going from 10 items to 4 skips the test, going from 4 to 10 tests for 10.
                 if (n > v.size()) reserve_items_or_throw("resize: size", n, sizeof(T));
                 v.resize(n, x);
             })
        .def("expand",
             [](V& v, size_t n, T x) {
                 // Unlike resize, this tests n on every call without comparing it with the present
                 // length.
                 reserve_items_or_throw("expand: size", n, sizeof(T));
                 v.expand(n, x);
             })
        .def("insert_to_end", &V::insert_to_end)
        .def("insert_at",
             [](V& v, size_t i, T x) {
                 // An index equal to the length is allowed, because it names the place after the
                 // last item. With 3 items, inserting at 3 appends and inserting at 4 throws.
                 if (i > v.size()) throw_vector_subscript();
                 v.insert_at(i, x);
             })
        .def("insert_at",
             [](V& v, size_t i, size_t n, T x) {
                 // Inserting nothing succeeds before the index is looked at, so a count of 0 is
                 // accepted with any index.
                 if (!n) return;
                 if (i > v.size()) throw_vector_subscript();
                 reserve_items_or_throw("insert_at: count", n, sizeof(T));
                 v.insert_at(i, n, x);
             })
        .def("get_item_count", &V::get_item_count)
        .def("size", &V::size)
        .def("is_empty", &V::is_empty)
        .def("get",
             [](const V& v, size_t i) {
                 check_item(v, i);
                 return static_cast<double>(v.get(i));
             })
        .def("set",
             [](V& v, size_t i, T x) {
                 check_item(v, i);
                 v.set(i, x);
             })
        .def("mul_item_value",
             [](V& v, size_t i, T x) {
                 check_item(v, i);
                 v.mul_item_value(i, x);
             })
        .def("add_one",
             [](V& v, size_t i, T x) {
                 check_item(v, i);
                 v.add_one(i, x);
             })
        .def("mul_one",
             [](V& v, size_t i, T x) {
                 // Reaches the same engine call as mul_item_value, so the two Python methods
                 // behave alike.
                 check_item(v, i);
                 v.mul_item_value(i, x);
             })
        .def("assign_from", &V::assign_from)
        .def("set_data",
             [](V& v, item_block<T>& b) {
                 // A block that owns its items gives its vector away by move, which saves a second
                 // copy. The return is needed because the block's own vector must not be read
                 // after that.
                 if (b.owns()) {
                     v.set_data(std::move(b.own));
                     return;
                 }
                 // ndarray items go straight into the vector's storage.
                 if (v.size() != b.size) {
                     // The byte count is computed in 64 bits and tested before the resize. A block
                     // of the same length as the vector skips both steps and reuses the storage.
                     reserve_or_throw(static_cast<uint64_t>(b.size) * sizeof(T));
                     v.resize(b.size, T(0));
                 }
                 // The pointer is fetched after the resize, which may have moved the storage. The
                 // zeros the resize filled in are overwritten here.
                 b.copy_to(v.get_data());
             })
        .def("set_data_part",
             [](V& v, size_t i, size_t n, const V& o, size_t j) {
                 // Copying nothing returns before the range test, so neither start index matters
                 // when n is 0.
                 if (!n) return;
                 // Each range is tested by subtraction, because i + n could wrap around and look
                 // small. Testing i > size first keeps size - i from wrapping in turn. With 10
                 // items and i = 8, room is left for 2, so n = 3 is refused.
                 if (i > v.size() || n > v.size() - i || j > o.size() || n > o.size() - j) throw_vector_subscript();
                 v.set_data_part(i, n, o, j);
             })
        .def("fill_from", &V::fill_from)
        .def("get_part",
             [](const V& v, size_t i, size_t n) {
                 // The same subtraction form as in set_data_part, for one vector. An n of 0 skips
                 // the test but still goes on to get_part.
                 if (n && (i > v.size() || n > v.size() - i)) throw_vector_subscript();
                 return v.get_part(i, n);
             })
        .def("is_equal", &V::is_equal)
        .def("fill_all_zeros", &V::fill_all_zeros)
        .def("fill_all_ones", &V::fill_all_ones)
        .def("set_value_to_all", &V::set_value_to_all)
        .def("is_all_zero", &V::is_all_zero)
        .def("sum_items", &V::sum_items)
        .def("sum_abs_items", &V::sum_abs_items)
        .def("sum_positive_items", &V::sum_positive_items)
        .def("sum_negative_items", &V::sum_negative_items)
        .def("length_sq", &V::length_sq)
        .def("length", &V::length)
        .def("dot", &V::dot)
        .def("get_nonzero_item_count", &V::get_nonzero_item_count)
        .def("calc_1_item_count", &V::calc_1_item_count)
        .def("calc_integer_item_count", &V::calc_integer_item_count)
        .def("are_all_items_integers", &V::are_all_items_integers)
        .def("add_num", &V::add_num)
        .def("add_num_new", &V::add_num_new)
        .def("sub_num", &V::sub_num)
        .def("sub_num_new", &V::sub_num_new)
        .def("mul_num", &V::mul_num)
        .def("mul_num_new", &V::mul_num_new)
        .def("div_num", &V::div_num)
        .def("div_num_new", &V::div_num_new)
        .def("minus", &V::minus)
        .def("minus_new", &V::minus_new)
        .def("add", &V::add)
        .def("sub", &V::sub)
        .def("mul_by_item", &V::mul_by_item)
        .def("div_by_item", &V::div_by_item)
        .def("add_new", &V::add_new)
        .def("sub_new", &V::sub_new)
        .def("mul_by_item_new", &V::mul_by_item_new)
        .def("div_by_item_new", &V::div_by_item_new)
        .def("normalize", &V::normalize)
        .def("is_normalized", &V::is_normalized)
        .def("find_min", &V::find_min)
        .def("find_max", &V::find_max)
        .def("find_abs_min", &V::find_abs_min)
        .def("find_abs_max", &V::find_abs_max)
        .def("find_min_max",
             [](const V& v) {
                 T lo, hi;
                 const bool found = v.find_min_max(lo, hi);
                 // Python floats cannot be changed in place, so the two output arguments come back
                 // in a tuple behind the found flag.
                 return std::make_tuple(found, lo, hi);
             })
        .def("get_ndarray", [](const V& v) {
            // A one-dimensional shape whose only extent is the item count; an empty vector gives
            // the shape (0,).
            return ndarray_copy<T>(v.get_data(), {static_cast<pyb::ssize_t>(v.size())}, v.size());
        });
}

// The flat index of (row, col), IndexError when it is not an item.
template <typename T>
size_t flat_index(const math::mat_t<T>& a, size_t row, size_t col) {
    // Items are numbered row by row as row * cols + col. In a 3 x 4 matrix (2, 1) is item 9, while
    // (3, 0) gives 12 and is refused as there are 12 items. The overflow builtins matter because a
    // wrapped product could land on a valid index and touch the wrong item.
    size_t k;
    if (__builtin_mul_overflow(row, a.get_cols(), &k) || __builtin_add_overflow(k, col, &k) ||
        k >= a.get_item_count())
        throw_matrix_subscript();
    return k;
}

// Before a matrix of rows x cols: ValueError when no matrix holds that
// many items, MemoryError when the memory is not there now. Beside a side
// of 0 the other side must still be one a line of items could have; such
// a matrix needs no memory.
template <typename T>
void reserve_items(size_t rows, size_t cols) {
    // Built ahead of the tests because both error messages name the shape.
    const std::string shape = "rows x cols " + std::to_string(rows) + " x " + std::to_string(cols);
    size_t n;
    // A side of 0 counts as 1 here, so the other side is still held to the limit: 0 x 5 passes, 0
    // x SIZE_MAX is refused. Bounding n by PTRDIFF_MAX / sizeof(T) also keeps the byte counts
    // computed below from overflowing.
    if (__builtin_mul_overflow(std::max<size_t>(rows, 1), std::max<size_t>(cols, 1), &n) ||
        n > static_cast<size_t>(PTRDIFF_MAX) / sizeof(T))
        throw pyb::value_error("vector too long: " + shape + " is more items than a matrix holds (at most " +
                               std::to_string(static_cast<size_t>(PTRDIFF_MAX) / sizeof(T)) + ")");
    // The real sides are used again here, so an empty shape skips the memory test. A 1000 x 1000
    // matrix of double asks for 8000000 bytes.
    if (rows && cols && !sys::can_reserve(n * sizeof(T)))
        throw_memory_error(shape + ": " + std::to_string(n * sizeof(T)) + " bytes cannot be reserved");
}

// Registers one matrix class for the element type T. Calls that give the matrix a new shape pass
// through reserve_items first; get, set and mul_item_value turn row and column into a flat index
// with flat_index, which throws before the item is touched. The vector class of the same T is the
// output argument of get_row_data and get_column_data.
template <typename T>
void define_mat_t(pyb::module_& m, const char* suffix) {
    using M = math::mat_t<T>;
    using V = math::vec_t<T>;
    const std::string name = std::string("mat_") + suffix;
    pyb::class_<M, std::shared_ptr<M>>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init([](size_t rows, size_t cols, T value) {
            reserve_items<T>(rows, cols);
            return std::make_shared<M>(rows, cols, value);
        }))
        .def("__len__", &M::get_item_count)
        .def("__add__", &M::add_new)
        .def("__sub__", &M::sub_new)
        .def("get_data", [](const M& a) { return first_slot(a.get_data(), a.get_item_count()); })
        .def("set_data",
             [](M& a, item_block<T>& b) {
                 // An owning block is moved into the engine's set_data, and that call's own result
                 // tells the script whether it was taken.
                 if (b.owns()) return a.set_data(std::move(b.own));
                 // A wrong item count returns False instead of resizing as the vector's set_data
                 // does, since a count does not settle a shape: 6 items could be 2 x 3 or 3 x 2.
                 // The matrix stays unchanged in that case.
                 if (b.size != a.get_item_count()) return false;
                 b.copy_to(a.get_data());
                 return true;
             })
        .def("clear", &M::clear)
        .def("init",
             [](M& a, size_t rows, size_t cols) {
                 reserve_items<T>(rows, cols);
                 a.init(rows, cols);
             })
        .def("get_rows", &M::get_rows)
        .def("get_cols", &M::get_cols)
        .def("get_index", &M::get_index)
        .def("get_row_col_from_index", &M::get_row_col_from_index)
        .def("get_item_count", &M::get_item_count)
        .def("size", &M::size)
        .def("is_empty", &M::is_empty)
        .def("is_square", &M::is_square)
        .def("get", [](const M& a, size_t r, size_t c) { return static_cast<double>(a.get_idx(flat_index(a, r, c))); })
        .def("get_idx",
             [](const M& a, size_t i) {
                 // Takes the flat index directly, so one comparison with the item count is enough:
                 // a 3 x 4 matrix accepts 0 to 11.
                 if (i >= a.get_item_count()) throw_matrix_subscript();
                 return static_cast<double>(a.get_idx(i));
             })
        .def("set", [](M& a, size_t r, size_t c, T x) { a.set_idx(flat_index(a, r, c), x); })
        .def("set_idx",
             [](M& a, size_t i, T x) {
                 if (i >= a.get_item_count()) throw_matrix_subscript();
                 a.set_idx(i, x);
             })
        .def("assign_from", &M::assign_from)
        .def("mul_item_value", [](M& a, size_t r, size_t c, T x) { a.get_idx(flat_index(a, r, c)) *= x; })
        .def("is_same_size", &M::is_same_size)
        .def("is_equal", &M::is_equal)
        .def("is_all_zero", &M::is_all_zero)
        .def("fill_all_zeros", &M::fill_all_zeros)
        .def("fill_all_ones", &M::fill_all_ones)
        .def("set_value_to_all", &M::set_value_to_all)
        .def("get_nonzero_cell_count_in_column", &M::get_nonzero_cell_count_in_column)
        .def("get_nonzero_cell_count_in_row", &M::get_nonzero_cell_count_in_row)
        .def("create_identity",
             [](M& a, size_t n) {
                 // The item count is the square of n, so a modest argument can ask for much
                 // memory: 100000 with double items means 80000000000 bytes.
                 reserve_items<T>(n, n);
                 a.create_identity(n);
             })
        .def("do_identity", &M::do_identity)
        .def("is_identity", &M::is_identity)
        .def("are_all_items_integers", &M::are_all_items_integers)
        .def("sum_items", &M::sum_items)
        .def("sum_items_sq", &M::sum_items_sq)
        .def("ability_multiplicated", &M::ability_multiplicated)
        .def("mult", &M::mult)
        .def("multv", &M::multv)
        .def("mult_tr", &M::mult_tr)
        .def("get_transposed", &M::get_transposed)
        .def("add_num", &M::add_num)
        .def("add_num_new", &M::add_num_new)
        .def("sub_num", &M::sub_num)
        .def("sub_num_new", &M::sub_num_new)
        .def("mul_num", &M::mul_num)
        .def("mul_num_new", &M::mul_num_new)
        .def("div_num", &M::div_num)
        .def("div_num_new", &M::div_num_new)
        .def("add", &M::add)
        .def("add_ex", &M::add_ex)
        .def("sub", &M::sub)
        .def("sub_ex", &M::sub_ex)
        .def("mul_by_item", &M::mul_by_item)
        .def("mul_by_item_ex", &M::mul_by_item_ex)
        .def("div_by_item", &M::div_by_item)
        .def("div_by_item_ex", &M::div_by_item_ex)
        .def("add_new", &M::add_new)
        .def("sub_new", &M::sub_new)
        .def("mul_by_item_new", &M::mul_by_item_new)
        .def("div_by_item_new", &M::div_by_item_new)
        .def("resize",
             [](M& a, size_t rows, size_t cols) {
                 // The full new shape is tested even when the matrix shrinks, unlike the vector's
                 // resize, which tests growth only.
                 reserve_items<T>(rows, cols);
                 a.resize(rows, cols);
             })
        .def("find_min", &M::find_min)
        .def("find_max", &M::find_max)
        .def("find_min_idx", &M::find_min_idx)
        .def("find_max_idx", &M::find_max_idx)
        .def("set_values_row", &M::set_values_row)
        .def("add_values_row", &M::add_values_row)
        .def("sub_values_row", &M::sub_values_row)
        .def("mul_values_row", &M::mul_values_row)
        .def("div_values_row", &M::div_values_row)
        .def("set_values_col", &M::set_values_col)
        .def("add_values_col", &M::add_values_col)
        .def("sub_values_col", &M::sub_values_col)
        .def("mul_values_col", &M::mul_values_col)
        .def("div_values_col", &M::div_values_col)
        .def("add_value_row", &M::add_value_row)
        .def("sub_value_row", &M::sub_value_row)
        .def("mul_value_row", &M::mul_value_row)
        .def("div_value_row", &M::div_value_row)
        .def("add_value_col", &M::add_value_col)
        .def("sub_value_col", &M::sub_value_col)
        .def("mul_value_col", &M::mul_value_col)
        .def("div_value_col", &M::div_value_col)
        .def("get_row_data", [](const M& a, size_t r, V& out) { return a.get_row_data(r, out); })
        .def("get_column_data", [](const M& a, size_t c, V& out) { return a.get_column_data(c, out); })
        .def("calc_sum_of_row",
             [](const M& a, size_t r) {
                 // The sum covers a whole row, so the row number alone is tested; a matrix without
                 // rows refuses any r.
                 if (r >= a.get_rows()) throw_matrix_subscript();
                 return a.calc_sum_of_row(r);
             })
        .def("calc_sum_of_column",
             [](const M& a, size_t c) {
                 if (c >= a.get_cols()) throw_matrix_subscript();
                 return a.calc_sum_of_column(c);
             })
        .def("get_ndarray", [](const M& a) {
            // Rows come first in the shape, in keeping with the row * cols + col numbering that
            // flat_index uses.
            return ndarray_copy<T>(a.get_data(),
                                   {static_cast<pyb::ssize_t>(a.get_rows()), static_cast<pyb::ssize_t>(a.get_cols())},
                                   a.get_item_count());
        });
}

}  // namespace

// The vector classes are registered before the matrix classes that mention them. pybind11 writes a
// method's signature text when the method is defined, so the matrix docstrings can then show the
// Python name vec_float in place of a C++ type name.
void define_dense_classes(pyb::module_& m) {
    define_vec_t<float>(m, "float");
    define_vec_t<double>(m, "double");
    define_mat_t<float>(m, "float");
    define_mat_t<double>(m, "double");
}

}  // namespace bh::py
