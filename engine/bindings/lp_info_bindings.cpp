// Rows, columns, variable blocks, linear and quadratic expressions and
// expression arrays of the LP model.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/numpy_table.h"
#include "bindings/lp_common.h"
#include "model/linear_expression.h"
#include "model/linear_expression_array.h"
#include "model/lp_info.h"

namespace bh::py {

namespace {

using lp::column_info;
using lp::ineq_type;
using lp::linear_expression;
using lp::linear_expression_array;
using lp::quad_expression;
using lp::row_info;
using lp::var_type;
using lp::variable_block_info;

// Binds the parts of an LP model to Python: rows with two borders, columns with bounds, blocks of
// variables with a shape, linear and quadratic expressions and arrays of expressions. Names go in
// through to_name, which cuts them to the fixed capacity, and texts come out through to_str. Where
// Python input sets the size of a large table, several methods check the memory first, so an
// oversized request ends in a Python exception before the engine starts. Expressions inherit from
// rows and blocks from columns, which fixes the order of registration. This constant is the open
// end in default borders and bounds.
constexpr double inf = std::numeric_limits<double>::infinity();

// A row holds a name, a comparison type and a left and a right border. Both borders default to
// infinity, so a row built from a name and a type alone is open on both sides until a border is
// set.
void define_row_info(pyb::module_& m) {
    pyb::class_<row_info>(m, "row_info")
        .def(pyb::init<>())
        .def(pyb::init([](const row_info& o) { return new row_info(o); }))
        .def(pyb::init([](const std::string& name, ineq_type t, double left, double right) {
                 // pybind11 takes ownership of the pointer a factory returns, so the object lives
                 // as long as its Python owner and must not be kept or deleted elsewhere.
                 return new row_info(to_name(name), t, left, right);
             }),
             pyb::arg("name"), pyb::arg("iet"), pyb::arg("left") = -inf, pyb::arg("right") = inf)
        .def("set_left_border", &row_info::set_left_border)
        .def("get_left_border", &row_info::get_left_border)
        .def("set_right_border", &row_info::set_right_border)
        .def("get_right_border", &row_info::get_right_border)
        .def("set_borders", &row_info::set_borders)
        .def("reset_borders", &row_info::reset_borders)
        .def("get_range", &row_info::get_range)
        .def("left_border_to_string", [](const row_info& r) { return to_str(r.left_border_to_string()); })
        .def("right_border_to_string", [](const row_info& r) { return to_str(r.right_border_to_string()); })
        .def("is_border_free", &row_info::is_border_free)
        .def("validate_border", &row_info::validate_border)
        .def("add_left_border", &row_info::add_left_border)
        .def("add_right_border", &row_info::add_right_border)
        .def("is_border_fixed", &row_info::is_border_fixed)
        .def("set_name_iet", [](row_info& r, const std::string& name, ineq_type t) { r.set_name_iet(to_name(name), t); })
        .def("set_name", [](row_info& r, const std::string& name) { r.set_name(to_name(name)); })
        .def("get_name", [](const row_info& r) { return to_str(r.get_name()); })
        .def("get_ineq_type", &row_info::get_ineq_type)
        .def("set_ineq_type", &row_info::set_ineq_type)
        .def("get_ineq_char", [](const row_info& r) { return to_str(r.get_ineq_char()); })
        .def("bound_by",
             [](row_info& r, ineq_type t, double v) {
                 // a comparison with a number: refused (false) when its border is set already
                 if ((t != ineq_type::equality && t != ineq_type::less_equal && t != ineq_type::greater_equal) ||
                     r.has_border_for(t))
                     return false;
                 // Reached only for one of the three comparisons whose border is still unset. For
                 // example, bound_by(less_equal, 5) on a fresh row sets the border and returns
                 // True; a following bound_by(less_equal, 3) returns False and the 5 stays.
                 r.set_border_for(t, v);
                 return true;
             })
        .def("to_string", [](const row_info& r) { return to_str(r.to_string()); });
}

// Builds a column by value for the Python constructor. A binary column gets the bounds 0 and 1
// whatever the caller passed: with the default bounds 0 and infinity, type binary gives [0, 1],
// while type integer keeps [0, infinity].
column_info make_column(const std::string& name, double lower, double upper, size_t block, var_type t) {
    column_info c(to_name(name), lower, upper, block, t);
    // Comes after construction so that it replaces the bounds the constructor has just stored.
    if (t == var_type::binary) c.set_var_bound(0.0, 1.0);
    return c;
}

// With a name alone a column is floating, bounded by 0 below and open above, and belongs to no
// block, which lp_no_index (2^64 - 1) marks. The default type is converted to a Python object
// while this function runs, so var_type must be registered by then.
void define_column_info(pyb::module_& m) {
    pyb::class_<column_info>(m, "column_info")
        .def(pyb::init<>())
        .def(pyb::init([](const column_info& o) { return new column_info(o); }))
        .def(pyb::init([](const std::string& name, double lower, double upper, size_t block, var_type t) {
                 // The helper returns a value, which is moved or copied to the heap here because
                 // the factory has to hand over a pointer.
                 return new column_info(make_column(name, lower, upper, block, t));
             }),
             pyb::arg("name"), pyb::arg("lower_var_bound") = 0.0, pyb::arg("upper_var_bound") = inf,
             pyb::arg("var_block_index") = lp_no_index, pyb::arg("var_tp") = var_type::floating)
        .def("is_valid", &column_info::is_valid)
        .def("is_default_bound", &column_info::is_default_bound)
        .def("set_name", [](column_info& c, const std::string& name) { c.set_name(to_name(name)); })
        .def("get_name", [](const column_info& c) { return to_str(c.get_name()); })
        .def("set_var_type", &column_info::set_var_type)
        .def("get_var_type", &column_info::get_var_type)
        .def("is_double", &column_info::is_double)
        .def("is_integer", &column_info::is_integer)
        .def("is_binary", &column_info::is_binary)
        .def("is_semi", &column_info::is_semi)
        .def("set_double", &column_info::set_double)
        .def("set_integer", &column_info::set_integer)
        .def("set_binary", &column_info::set_binary)
        .def("set_semi", &column_info::set_semi)
        .def("set_var_block_index", &column_info::set_var_block_index)
        .def("get_var_block_index", &column_info::get_var_block_index)
        .def("get_lower_var_bound", &column_info::get_lower_var_bound)
        .def("get_upper_var_bound", &column_info::get_upper_var_bound)
        .def("lower_var_bound_to_str", [](const column_info& c) { return to_str(c.lower_var_bound_to_str()); })
        .def("upper_var_bound_to_str", [](const column_info& c) { return to_str(c.upper_var_bound_to_str()); })
        .def("set_var_bound", &column_info::set_var_bound)
        .def("is_valid_var_bound", &column_info::is_valid_var_bound)
        .def("set_lower_var_bound", &column_info::set_lower_var_bound)
        .def("set_upper_var_bound", &column_info::set_upper_var_bound)
        .def("set_var_as_free", &column_info::set_var_as_free)
        .def("set_var_as_positive", &column_info::set_var_as_positive)
        .def("set_var_as_negative", &column_info::set_var_as_negative)
        .def("set_var_as_fixed", &column_info::set_var_as_fixed)
        .def("is_var_free", &column_info::is_var_free)
        .def("is_var_positive", &column_info::is_var_positive)
        .def("is_var_negative", &column_info::is_var_negative)
        .def("is_var_fixed", &column_info::is_var_fixed)
        .def("is_var_boxed", &column_info::is_var_boxed)
        .def("validate_integer", &column_info::validate_integer)
        .def("validate_binary", &column_info::validate_binary)
        .def("validate_bound", &column_info::validate_bound)
        .def("is_semi_int", &column_info::is_semi_int)
        .def("set_semi_int", &column_info::set_semi_int)
        .def("add_lower_var_bound", &column_info::add_lower_var_bound)
        .def("add_upper_var_bound", &column_info::add_upper_var_bound)
        .def("get_var_scope_type", &column_info::get_var_scope_type)
        .def("to_string", [](const column_info& c) { return to_str(c.to_string()); });
}

// A block describes many variables with one name, shape, type and pair of bounds. Naming
// column_info as the base lets Python call the bound and type methods of a column on a block, and
// requires column_info to be registered earlier.
void define_variable_block_info(pyb::module_& m) {
    pyb::class_<variable_block_info, column_info>(m, "variable_block_info")
        .def(pyb::init<>())
        .def(pyb::init([](const variable_block_info& o) { return new variable_block_info(o); }))
        .def(pyb::init([](const std::string& name, const math::mdn_shape& shape, double lower, double upper,
                          size_t block, var_type t) {
                 // The same rule as in make_column, applied to the arguments before the block is
                 // built, so the constructor already sees the bounds 0 and 1.
                 if (t == var_type::binary) {
                     lower = 0.0;
                     upper = 1.0;
                 }
                 return new variable_block_info(to_name(name), shape, lower, upper, block, t);
             }),
             pyb::arg("name"), pyb::arg("in_shape"), pyb::arg("lower_bound") = 0.0, pyb::arg("upper_bound") = inf,
             pyb::arg("block_index") = lp_no_index, pyb::arg("var_tp") = var_type::floating)
        .def("init",
             [](variable_block_info& b, const std::string& name, const math::mdn_shape& shape, double lower,
                double upper, size_t block, var_type t) { b.init(to_name(name), shape, lower, upper, block, t); })
        .def("get_shape", [](const variable_block_info& b) { return b.get_shape(); })
        .def("get_item_count", &variable_block_info::get_item_count)
        .def("set_initial_shift", &variable_block_info::set_initial_shift)
        .def("get_initial_shift", &variable_block_info::get_initial_shift)
        .def("get_var_index_by_pos", &variable_block_info::get_var_index_by_pos)
        .def("get_var_index_by_ushape", &variable_block_info::get_var_index_by_ushape)
        .def("get_var_index_by_uinfo", [](const variable_block_info& b, const item_list<int32_t>& idx) -> uint64_t {
            // An empty list, more than nine entries or a negative entry names no element:
            // read as zeros, as the engine member reads them, they would name a real column.
            const std::vector<int32_t>& v = idx.items;
            // The result is an ordinary integer in Python, 18446744073709551615, and no exception
            // is raised. Callers therefore have to compare with that value before they use the
            // index as a column.
            if (v.empty() || v.size() > 9) return lp_no_index;
            // Every entry is tested before the engine is called, so [2, -1] is refused although
            // its first entry is fine.
            for (int32_t x : v)
                if (x < 0) return lp_no_index;
            // Copied because the engine member takes a vector of int. Only the count and the sign
            // have been checked so far; entries are not compared with the block's shape here.
            return b.get_var_index_by_uinfo(std::vector<int>(v.begin(), v.end()));
        });
}

// A linear expression is also a row: it inherits the name, the comparison type and the borders,
// and adds coefficients and a constant. One object can thus serve as a bare expression or as a
// whole constraint, and the methods of row_info work on it unchanged.
void define_linear_expression(pyb::module_& m) {
    pyb::class_<linear_expression, row_info>(m, "linear_expression")
        .def(pyb::init<>())
        .def(pyb::init([](const linear_expression& o) { return new linear_expression(o); }))
        .def(pyb::init([](const std::string& name, ineq_type t, double left, double right) {
                 // Takes the same arguments and defaults as the row constructor, so an expression
                 // starts with open borders unless they are given.
                 return new linear_expression(to_name(name), t, left, right);
             }),
             pyb::arg("name"), pyb::arg("iet"), pyb::arg("left_border") = -inf, pyb::arg("right_border") = inf)
        .def("init",
             [](linear_expression& e, const std::string& name, ineq_type t, double left, double right) {
                 // Refills an existing object through the same name conversion as the constructor.
                 // The borders have no defaults here, so Python must pass all four arguments.
                 e.init(to_name(name), t, left, right);
             })
        .def("clear_data", &linear_expression::clear_data)
        .def("set_var_count", &linear_expression::set_var_count)
        .def("get_var_count", &linear_expression::get_var_count)
        .def("is_empty", &linear_expression::is_empty)
        .def("are_all_coefficients_integers", &linear_expression::are_all_coefficients_integers)
        .def("get_1_coefficient_count", &linear_expression::get_1_coefficient_count)
        .def("all_coefficients_equal_to_one", &linear_expression::all_coefficients_equal_to_one)
        .def("set_var", &linear_expression::set_var)
        .def("get_var", &linear_expression::get_var)
        .def("update_var", &linear_expression::update_var)
        .def("set_one", &linear_expression::set_one)
        .def("set_ones",
             [](linear_expression& e, const item_list<uint64_t>& idx, uint64_t shift) {
                 // Sets a coefficient for each listed position moved by the shift: indexes [0, 2]
                 // with shift 10 reach columns 10 and 12. A repeated index just calls set_one
                 // again for the same column.
                 for (uint64_t i : idx.items) {
                     const uint64_t p = i + shift;
                     // The test is on the shifted position. With shift 0 it skips an entry equal
                     // to lp_no_index, the value get_var_index_by_uinfo returns for an index that
                     // names no element.
                     if (p != lp_no_index) e.set_one(p);
                 }
             })
        .def("set_constant", &linear_expression::set_constant)
        .def("get_constant", &linear_expression::get_constant)
        .def("add_num", &linear_expression::add_num)
        .def("add_num_new", &linear_expression::add_num_new)
        .def("sub_num", &linear_expression::sub_num)
        .def("sub_num_new", &linear_expression::sub_num_new)
        .def("mul_num", &linear_expression::mul_num)
        .def("mul_num_new", &linear_expression::mul_num_new)
        .def("get_linear_coefficients", &linear_expression::get_linear_coefficients)
        .def("sum_expr", [](linear_expression& e, const linear_expression& a,
                            const linear_expression& b) { e.sum_expr(a, b); })
        .def("diff_expr", [](linear_expression& e, const linear_expression& a,
                             const linear_expression& b) { e.diff_expr(a, b); })
        .def("add_expr", &linear_expression::add_expr)
        .def("add_expr_new", &linear_expression::add_expr_new)
        .def("sub_expr", &linear_expression::sub_expr)
        .def("sub_expr_new", &linear_expression::sub_expr_new)
        .def("set_by_coefs",
             [](linear_expression& e, const item_list<size_t>& idx, const item_list<double>& coefs) {
                 // The engine's answer goes back to Python unchanged, so a caller can see how the
                 // two lists were received.
                 return e.set_by_coefs(idx.items, coefs.items);
             })
        .def("mul_by_coefs",
             [](linear_expression& e, const item_list<size_t>& idx, const item_list<double>& coefs) {
                 return e.mul_by_coefs(idx.items, coefs.items);
             })
        .def("set_by_sp_coefs", &linear_expression::set_by_sp_coefs)
        .def("mul_by_sp_coefs", &linear_expression::mul_by_sp_coefs)
        // from_terms, init_terms and has_nan serve castorel (its expressions
        // from index and coefficient lists, its NaN checks): positional
        // arguments without defaults, as every method here but the few that
        // declare names.
        .def_static("from_terms",
                    [](const item_list<size_t>& idx, const item_list<double>& coefs,
                       uint64_t var_count) -> std::optional<linear_expression> {
                        linear_expression e;
                        // A refused list of terms becomes None in Python, and the local expression
                        // is dropped, so a partly filled one never gets out. init_terms below
                        // works on an existing object and returns the flag itself.
                        if (!e.init_terms(idx.items, coefs.items, var_count)) return std::nullopt;
                        return e;
                    })
        .def("init_terms",
             [](linear_expression& e, const item_list<size_t>& idx, const item_list<double>& coefs,
                uint64_t var_count) { return e.init_terms(idx.items, coefs.items, var_count); })
        .def("has_nan", &linear_expression::has_nan);
}

// C-ordered numbers of an ndarray (or of anything numpy turns into one).
template <typename T>
using number_array = pyb::array_t<T, pyb::array::c_style | pyb::array::forcecast>;

// The array methods often build many expressions in one call, so those sized by a list or a number
// estimate the memory before the engine starts. Single expressions are returned from it as
// linear_expression, which is why that class is registered earlier.
void define_expression_array(pyb::module_& m) {
    pyb::class_<linear_expression_array>(m, "linear_expression_array")
        .def(pyb::init<>())
        .def(pyb::init([](const linear_expression_array& o) { return new linear_expression_array(o); }))
        .def("create_individual_expressions_by_one_var",
             [](linear_expression_array& a, const item_list<size_t>& idx) {
                 // Counts one expression object per index and leaves out what each will allocate
                 // for its coefficients, so it is a lower estimate. On failure MemoryError is
                 // raised before the array is touched.
                 reserve_or_throw(idx.items.size() * sizeof(linear_expression));
                 return a.create_individual_expressions_by_one_var(idx.items);
             })
        .def("init_all_expressions_by_name",
             [](linear_expression_array& a, const item_list<std::string>& names) {
                 reserve_or_throw(names.items.size() * sizeof(linear_expression));
                 return a.init_all_expressions_by_name(names.items);
             })
        .def("init_all_expressions_with_borders",
             [](linear_expression_array& a, const item_list<std::string>& names, const item_list<ineq_type>& types,
                const item_list<double>& left, const item_list<double>& right) {
                 // The estimate uses the names alone, one expression for each. The types and both
                 // border lists go to the engine as they came.
                 reserve_or_throw(names.items.size() * sizeof(linear_expression));
                 return a.init_all_expressions_with_borders(names.items, types.items, left.items, right.items);
             })
        .def("reserve",
             [](linear_expression_array& a, size_t n) {
                 // A bare number costs the caller nothing, unlike a list already in memory, so
                 // this check compares the count with the largest possible table before it
                 // multiplies. A count beyond that limit raises ValueError, and one that merely
                 // does not fit now raises MemoryError.
                 reserve_items_or_throw("reserve: count", n, sizeof(linear_expression));
                 a.reserve(n);
             })
        .def("clear", &linear_expression_array::clear)
        .def("size", &linear_expression_array::get_item_count)
        .def("get_item_count", &linear_expression_array::get_item_count)
        .def("__len__", &linear_expression_array::get_item_count)
        .def("is_empty", &linear_expression_array::is_empty)
        .def("get_linear_expression_vector",
             [](const linear_expression_array& a) { return a.get_linear_expression_vector(); })
        .def("get_linear_expression",
             [](const linear_expression_array& a, size_t i) {
                 // Returns a pair instead of raising: (True, expression) when the engine finds
                 // one, else (False, blank expression). The optional is dereferenced only in the
                 // found branch, since reading an empty one is undefined. The local copy is moved
                 // from, so the array keeps its own expression.
                 std::optional<linear_expression> e = a.get_linear_expression(i);
                 const bool found = e.has_value();
                 return pyb::make_tuple(found, found ? std::move(*e) : linear_expression());
             })
        .def("add_linear_expression",
             [](linear_expression_array& a, const linear_expression& e) { return a.add_linear_expression(e); })
        .def("reset_border", &linear_expression_array::reset_border)
        .def("clear_data", &linear_expression_array::clear_data)
        .def("set_var_count", &linear_expression_array::set_var_count)
        .def("get_var_count", &linear_expression_array::get_var_count)
        .def("set_one_for_each_separately",
             [](linear_expression_array& a, const item_list<size_t>& idx) {
                 return a.set_one_for_each_separately(idx.items);
             })
        .def("add_num", &linear_expression_array::add_num)
        .def("add_num_new", &linear_expression_array::add_num_new)
        .def("sub_num", &linear_expression_array::sub_num)
        .def("sub_num_new", &linear_expression_array::sub_num_new)
        .def("mul_num", &linear_expression_array::mul_num)
        .def("mul_num_new", &linear_expression_array::mul_num_new)
        .def("sum_expr", &linear_expression_array::sum_expr)
        .def("diff_expr", &linear_expression_array::diff_expr)
        .def("add_expr", &linear_expression_array::add_expr)
        .def("add_expr_new", &linear_expression_array::add_expr_new)
        .def("sub_expr", &linear_expression_array::sub_expr)
        .def("sub_expr_new", &linear_expression_array::sub_expr_new)
        // castorel's sum() of a variable array: one sum per row of column indexes.
        .def("append_index_sums",
             [](linear_expression_array& a, const pyb::object& value, uint64_t var_count, const std::string& name) {
                 // Comes before the first use of pyb::array, which needs numpy to be importable.
                 need_numpy();
                 // ensure converts nested lists as well as arrays. On failure it clears numpy's
                 // error and returns an empty handle, so the test below has to raise an error of
                 // its own.
                 const pyb::array given = pyb::array::ensure(value);
                 if (!given) throw pyb::type_error("append_index_sums: a 2-D array of indexes is expected");
                 // Column indexes are whole numbers: a cast would cut 1.5 to 1 and wrap -1 round to 2^64 - 1.
                 const char kind = given.dtype().kind();
                 // Signed, unsigned and boolean items pass, with False and True read as 0 and 1.
                 // An empty Python list is refused, because numpy gives it a floating type; an
                 // empty array needs an integer dtype.
                 if (kind != 'i' && kind != 'u' && kind != 'b')
                     throw pyb::type_error("append_index_sums: column indexes are integers, not items of dtype " +
                                           pyb::str(given.dtype()).cast<std::string>());
                 // Only signed items can be negative, so unsigned and boolean input skips this
                 // pass.
                 if (kind == 'i') {
                     // Widening to int64 keeps the value of every signed integer type, so one loop
                     // serves them all.
                     const auto signed_groups = number_array<int64_t>::ensure(given);
                     if (!signed_groups) throw pyb::type_error("append_index_sums: the indexes are no array of integers");
                     const int64_t* at = signed_groups.data();
                     // Runs over all items as one flat sequence, which the C order allows for any
                     // number of dimensions. The shape is checked later, so a one-dimensional
                     // array with a negative item reports the negative index first.
                     for (pyb::ssize_t k = 0; k < signed_groups.size(); ++k)
                         if (at[k] < 0)
                             throw pyb::value_error("append_index_sums: column index " + std::to_string(at[k]) +
                                                    " is negative");
                 }
                 // Converted to size_t only now, when no negative value is left to wrap round. The
                 // conversion also makes the rows contiguous, as the engine reads them through a
                 // bare pointer.
                 const auto groups = number_array<size_t>::ensure(given);
                 if (!groups) throw pyb::type_error("append_index_sums: the indexes are no array of integers");
                 // Has to precede the shape(1) call below, which has no meaning for an array of
                 // one dimension.
                 if (groups.ndim() != 2)
                     throw pyb::value_error("append_index_sums: a 2-D array of indexes is expected");
                 // Each row becomes one sum: shape (3, 4) appends three expressions over four
                 // indexes each, and the index for row r and position c lies at r * 4 + c.
                 const auto count = static_cast<size_t>(groups.shape(0));
                 const auto size = static_cast<size_t>(groups.shape(1));
                 // Allows one expression object per row and 16 bytes per index. For shape (3, 4)
                 // that is three objects plus 3 * 4 * 16 = 192 bytes.
                 reserve_or_throw(count * sizeof(linear_expression) + count * size * 16);
                 // The pointer refers to the buffer of `groups`, which stays alive until the call
                 // returns. The name is converted once and given for the whole batch, not per row.
                 a.append_index_sums(groups.data(), count, size, var_count, to_name(name));
             })
        .def("find_bounded", &linear_expression_array::find_bounded)
        .def("bound_new",
             [](const linear_expression_array& a, const pyb::object& given, ineq_type t) {
                 need_numpy();
                 // Whole numbers are converted to double. No shape is demanded: a 2 by 3 array is
                 // read row after row as six values.
                 const auto values = number_array<double>::ensure(given);
                 if (!values) throw pyb::type_error("bound_new: the values are no array of numbers");
                 // Sized from the number of expressions in the array, not from the number of
                 // values given.
                 reserve_or_throw(a.size() * sizeof(linear_expression));
                 // Both the pointer and the count are passed, so the engine can compare the number
                 // of values with its own size. The source array is const and stays as it was.
                 return a.bound_new(values.data(), static_cast<size_t>(values.size()), t);
             })
        .def("find_non_row", &linear_expression_array::find_non_row)
        .def("find_nan", &linear_expression_array::find_nan)
        .def("find_no_value", &linear_expression_array::find_no_value);
}

// A quadratic expression extends a linear one with a quadratic part. Methods such as clear_data,
// add_expr and mul_num are bound again because Python looks in the derived class first; without
// these lines the linear versions would run on the object. Those not repeated, such as add_num and
// set_constant, are inherited.
void define_quad_expression(pyb::module_& m) {
    pyb::class_<quad_expression, linear_expression>(m, "quad_expression")
        .def(pyb::init<>())
        .def(pyb::init([](const quad_expression& o) { return new quad_expression(o); }))
        .def(pyb::init([](const std::string& name, ineq_type t, double left, double right) {
                 return new quad_expression(to_name(name), t, left, right);
             }),
             pyb::arg("name"), pyb::arg("iet"), pyb::arg("left_border") = -inf, pyb::arg("right_border") = inf)
        .def(
            "init",
            [](quad_expression& q, size_t n, const std::string& name, ineq_type t, double left, double right) {
                // Estimates 64 bytes per variable, so a million variables need 64,000,000 bytes to
                // be available. A count above PTRDIFF_MAX / 64, which is 2^57 - 1 on a 64-bit
                // platform, raises ValueError, as no table could hold it.
                reserve_items_or_throw("init: vars", n, 64);
                q.init(n, to_name(name), t, left, right);
            },
            pyb::arg("vars"), pyb::arg("name"), pyb::arg("iet"), pyb::arg("left_border") = -inf,
            pyb::arg("right_border") = inf)
        .def("reset_quad_part", &quad_expression::reset_quad_part)
        .def("clear_data", &quad_expression::clear_data)
        .def("set_var_count",
             [](quad_expression& q, size_t n) {
                 // The text in front names the method and the argument, so the Python error says
                 // which value was too large.
                 reserve_items_or_throw("set_var_count: count", n, 64);
                 q.set_var_count(n);
             })
        .def("get_var_count", &quad_expression::get_var_count)
        .def("get_quad_var_count", &quad_expression::get_quad_var_count)
        .def("is_empty_quad_part", &quad_expression::is_empty_quad_part)
        .def("get_quad_coefficients", &quad_expression::get_quad_coefficients)
        .def("get_quad_count", &quad_expression::get_quad_count)
        .def("init_quad",
             [](quad_expression& q, size_t n) {
                 // Runs before the engine call, so a refused size leaves the existing quadratic
                 // part unchanged.
                 reserve_items_or_throw("init_quad: size", n, 64);
                 q.init_quad(n);
             })
        .def("clear_quad", &quad_expression::clear_quad)
        .def("get_quad_item", &quad_expression::get_quad_item)
        .def("set_quad_item", &quad_expression::set_quad_item)
        .def("add_num_new", &quad_expression::add_num_new)
        .def("sub_num_new", &quad_expression::sub_num_new)
        .def("mul_num", &quad_expression::mul_num)
        .def("mul_num_new", &quad_expression::mul_num_new)
        .def("sum_expr", &quad_expression::sum_expr)
        .def("diff_expr", &quad_expression::diff_expr)
        .def("add_expr", &quad_expression::add_expr)
        .def("add_expr_new", &quad_expression::add_expr_new)
        .def("sub_expr", &quad_expression::sub_expr)
        .def("sub_expr_new", &quad_expression::sub_expr_new)
        .def("set_as_product",
             [](quad_expression& q, const linear_expression& a, const linear_expression& b) {
                 // The factors may have different variable counts, and the larger one decides: 3
                 // and 5 variables are checked as 5 * 64 = 320 bytes. Taking one factor's count
                 // alone could miss the bigger table.
                 reserve_items_or_throw("set_as_product: var count", std::max(a.get_var_count(), b.get_var_count()),
                                        64);
                 return q.set_as_product(a, b);
             })
        .def("has_nan", &quad_expression::has_nan);
}

}  // namespace

// The order is part of the contract: pybind11 refuses a class whose base is not registered yet,
// which would make the import fail. So row_info precedes linear_expression and that precedes
// quad_expression, while column_info precedes variable_block_info. The enums used in default
// arguments must be registered before this function is called.
void define_lp_expressions(pyb::module_& m) {
    define_row_info(m);
    define_column_info(m);
    define_variable_block_info(m);
    define_linear_expression(m);
    define_expression_array(m);
    define_quad_expression(m);
}

}  // namespace bh::py
