// LP solutions, their run figures and the LP store.

#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/lp_common.h"
#include "bindings/store_guard.h"
#include "model/lp_solution.h"
#include "model/lp_storage.h"

namespace bh::py {

namespace {

using lp::ineq_type;
using lp::linear_expression;
using lp::linear_expression_array;
using lp::lp_solution;
using lp::lp_solution_info;
using lp::lp_storage;
using lp::var_type;
using lp_storage_class = guarded_class<lp_storage, lp_storage, std::shared_ptr<lp_storage>>;

// The engine expressions of a list's elements, in place; TypeError (naming
// `what`) for an element that is none.
template <typename E>
std::vector<E*> expression_pointers(const item_list<pyb::object>& list, const char* what) {
    // The pointers borrow from the Python objects, so they hold only while those objects live. E
    // is const for the caller that adds rows and plain linear_expression for prepare_rows, which
    // gets pointers it can write through. An object listed twice gives the same pointer twice.
    std::vector<E*> out;
    out.reserve(list.items.size());
    for (const pyb::object& o : list.items) {
        // Tested before the cast because a failed cast would reach Python as RuntimeError, not
        // TypeError. None is refused, while an instance of a Python subclass passes. One wrong
        // element ends the whole conversion before the engine call starts, so no row of the list
        // is added.
        if (!pyb::isinstance<linear_expression>(o))
            throw pyb::type_error(std::string(what) + " must be a linear_expression");
        // Casting to a reference gives the C++ object inside the Python one, not a copy, so its
        // address stays good after this loop.
        out.push_back(&o.cast<linear_expression&>());
    }
    return out;
}

// Registers lp_solution and lp_solution_info, the two types that lp_model hands out as shared_ptr
// copies; the shared_ptr holder here matches that. Both can be built empty or as a copy of another
// object.
void define_lp_solution(pyb::module_& m) {
    pyb::class_<lp_solution, std::shared_ptr<lp_solution>>(m, "lp_solution")
        .def(pyb::init<>())
        .def(pyb::init([](const lp_solution& o) { return std::make_shared<lp_solution>(o); }))
        .def("init",
             [](lp_solution& s, size_t n) {
                 // Room is tested before the engine call. With 8-byte doubles, a size of 1000000
                 // asks for 8000000 bytes.
                 reserve_items_or_throw("init: size", n, sizeof(double));
                 s.init(n);
             })
        .def("clear", &lp_solution::clear)
        .def("set", &lp_solution::set)
        .def("resize_x",
             [](lp_solution& s, size_t n) {
                 // Only growth is tested; shrinking skips the check. Going from 10 to 20 tests 20
                 // values, not the 10 added, since a grown array may need one new block for its
                 // full size.
                 if (n > s.get_x_size()) reserve_items_or_throw("resize_x: size", n, sizeof(double));
                 s.resize_x(n);
             })
        .def("get_x_size", &lp_solution::get_x_size)
        .def("calc_non_zero_x_count", &lp_solution::calc_non_zero_x_count)
        .def("get_full_x", [](const lp_solution& s) { return s.get_full_x(); })
        .def("set_full_x", &lp_solution::set_full_x)
        .def("get_x",
             [](const lp_solution& s, size_t i) {
                 // Valid indices run from 0 to size - 1, so a solution of size 0 refuses them all.
                 // The set, add and mul methods repeat this test against the current size and do
                 // not extend the solution: init or resize_x has to make the entry first.
                 check_index(i, s.get_x_size());
                 return s.get_x(i);
             })
        .def("set_x",
             [](lp_solution& s, size_t i, double v) {
                 check_index(i, s.get_x_size());
                 s.set_x(i, v);
             })
        .def("add_x",
             [](lp_solution& s, size_t i, double v) {
                 check_index(i, s.get_x_size());
                 s.add_x(i, v);
             })
        .def("is_valid", &lp_solution::is_valid)
        .def("set_valid", &lp_solution::set_valid)
        .def("get_objective_value", &lp_solution::get_objective_value)
        .def("set_objective_value", &lp_solution::set_objective_value)
        .def("mul_x", [](lp_solution& s, size_t i, double v) {
            check_index(i, s.get_x_size());
            s.mul_x(i, v);
        });

    // Each property is a pair of lambdas that read and write one field. An object obtained from a
    // model is a copy, so info.solve_gap = 0 has no effect on the model until the object is given
    // to set_solution_info. The field total_iterations is unsigned here, so a negative number
    // raises TypeError.
    pyb::class_<lp_solution_info, std::shared_ptr<lp_solution_info>>(m, "lp_solution_info")
        .def(pyb::init<>())
        .def(pyb::init([](const lp_solution_info& o) { return std::make_shared<lp_solution_info>(o); }))
        .def("reset", &lp_solution_info::reset)
        .def("set", &lp_solution_info::set)
        .def_property(
            "result_status", [](const lp_solution_info& i) { return i.result_status; },
            [](lp_solution_info& i, bh::result_status s) { i.result_status = s; })
        .def_property(
            "solving_time", [](const lp_solution_info& i) { return i.solving_time; },
            [](lp_solution_info& i, double v) { i.solving_time = v; })
        .def_property(
            "solve_gap", [](const lp_solution_info& i) { return i.solve_gap; },
            [](lp_solution_info& i, double v) { i.solve_gap = v; })
        .def_property(
            "dual_bound", [](const lp_solution_info& i) { return i.dual_bound; },
            [](lp_solution_info& i, double v) { i.dual_bound = v; })
        .def_property(
            "total_iterations", [](const lp_solution_info& i) { return i.total_iterations; },
            [](lp_solution_info& i, uint64_t v) { i.total_iterations = v; })
        .def("to_string", [](const lp_solution_info& i) { return to_str(i.to_string()); });
}

// Gives pybind11 a vector of its own, which stl.h turns into a Python list. The list is a
// snapshot: adding a row later does not lengthen it, and it does not point into memory the store
// may have moved. Each call copies the whole vector, so get_row_info is cheaper for a single row.
template <typename T>
std::vector<T> copy_of(const std::vector<T>& v) {
    return std::vector<T>(v);
}

// Adds the row part of the store. Single row names pass through to_name on the way in and to_str
// on the way out. The two add_rows_from_expressions entries are overloads, and pybind11 tries
// overloads in the order they are defined: first as a linear_expression_array, then as a list.
void define_lp_storage_rows(lp_storage_class& c) {
    c.def("resize_row_infos_memory",
          [](lp_storage& s, size_t n) {
              // With 100 rows, a request for 80 skips the test, while one for 150 is tested at 150
              // whole row_info records. Without it a mistyped size would go straight to the
              // engine.
              if (n > s.get_row_count()) reserve_items_or_throw("resize_row_infos_memory: rows", n, sizeof(lp::row_info));
              s.resize_row_infos_memory(n);
          })
        .def("get_row_infos", [](const lp_storage& s) { return copy_of(s.get_row_infos()); })
        .def("get_row_info", [](const lp_storage& s, size_t i) { return s.get_row_info(i); })
        .def("get_row_count", &lp_storage::get_row_count)
        .def("get_row_name", [](const lp_storage& s, size_t i) { return to_str(s.get_row_name(i)); })
        .def("get_ineq_type", &lp_storage::get_ineq_type)
        .def("set_row_left_border", &lp_storage::set_row_left_border)
        .def("set_row_right_border", &lp_storage::set_row_right_border)
        .def("get_row_left_border", &lp_storage::get_row_left_border)
        .def("get_row_right_border", &lp_storage::get_row_right_border)
        .def("add_row_info",
             [](lp_storage& s, ineq_type t, const std::string& name) { return s.add_row_info(t, to_name(name)); })
        .def("add_row_from_expression",
             [](lp_storage& s, const linear_expression& e, const std::string& name) {
                 // The name is converted before the engine call begins, so if to_name throws, the
                 // store has not been touched.
                 return s.add_row_from_expression(e, to_name(name));
             })
        .def(
            "add_rows_from_expressions",
            [](lp_storage& s, const linear_expression_array& a, const item_list<std::string>& names) {
                return s.add_rows_from_expressions(a, names.items);
            },
            pyb::arg("expr_array"), pyb::arg("row_names") = item_list<std::string>{})
        .def(
            "add_rows_from_expressions",
            [](lp_storage& s, const item_list<pyb::object>& list, const item_list<std::string>& names) {
                // The rows are read from the Python objects, which the list keeps alive.
                return s.add_rows_from_expressions(expression_pointers<const linear_expression>(
                                                       list, "add_rows_from_expressions(): every element of expr_list"),
                                                   names.items);
            },
            pyb::arg("expr_list"), pyb::arg("row_names") = item_list<std::string>{})
        .def(
            "prepare_rows",
            [](const lp_storage& s, const item_list<pyb::object>& list) {
                // The store is const here but the expressions are not: the engine gets writable
                // pointers to Python's own objects, so an edit made through them is visible to the
                // caller.
                const auto [index, fault] =
                    s.prepare_rows(expression_pointers<linear_expression>(list, "prepare_rows(): every element"));
                // The casts give Python two plain integers, so the fault type needs no
                // registration of its own. Index 3 with a fault of value 1 arrives as (3, 1).
                return pyb::make_tuple(static_cast<uint64_t>(index), static_cast<int>(fault));
            },
            pyb::arg("expr_list"))
        .def("set_row_info_by_index",
             [](lp_storage& s, size_t i, ineq_type t, const std::string& name) {
                 return s.set_row_info_by_index(i, t, to_name(name));
             })
        .def("set_row_rhs", &lp_storage::set_row_rhs)
        .def("set_row_borders", &lp_storage::set_row_borders)
        .def("set_row_range", &lp_storage::set_row_range)
        .def("calc_non_zero_inf_left_border_count", &lp_storage::calc_non_zero_inf_left_border_count)
        .def("calc_non_zero_inf_right_border_count", &lp_storage::calc_non_zero_inf_right_border_count)
        .def("get_row_range", &lp_storage::get_row_range)
        .def("is_row_border_fixed", &lp_storage::is_row_border_fixed);
}

// Adds the column part of the store. The pairs get_col_info and col_info, and get_var_block_info
// and var_block_info, make the same engine call, so a change to one of a pair belongs in the other
// too. These lambdas return by value, and editing the result does not alter the store.
void define_lp_storage_columns(lp_storage_class& c) {
    c.def("resize_col_infos_memory",
          [](lp_storage& s, size_t n) {
              // The growth rule used for rows, counted in column_info records: going from 100
              // columns to 60 is not tested, going to 101 is, for all 101.
              if (n > s.get_col_count())
                  reserve_items_or_throw("resize_col_infos_memory: columns", n, sizeof(lp::column_info));
              s.resize_col_infos_memory(n);
          })
        .def("get_col_infos", [](const lp_storage& s) { return copy_of(s.get_col_infos()); })
        .def("get_col_info", [](const lp_storage& s, size_t i) { return s.get_col_info(i); })
        // Checked here: out of range gives the default column.
        .def("col_info", [](const lp_storage& s, size_t i) { return s.get_col_info(i); })
        .def("get_col_count", &lp_storage::get_col_count)
        .def("get_var_name", [](const lp_storage& s, size_t i) { return to_str(s.get_var_name(i)); })
        .def("get_var_type", &lp_storage::get_var_type)
        .def("get_lower_var_bound", &lp_storage::get_lower_var_bound)
        .def("get_upper_var_bound", &lp_storage::get_upper_var_bound)
        .def("calc_vars_by_type_count", &lp_storage::calc_vars_by_type_count)
        .def("is_mip", &lp_storage::is_mip)
        .def("add_var", [](lp_storage& s, const std::string& name) { return s.add_var(to_name(name)); })
        .def("set_col_name_by_index",
             [](lp_storage& s, size_t i, const std::string& name) { return s.set_col_name_by_index(i, to_name(name)); })
        .def("create_variable_block",
             [](lp_storage& s, const std::string& name, const item_list<int32_t>& shape, var_type t, double lower,
                double upper) {
                 // Columns the block would add, saturated well below overflow.
                 constexpr uint64_t cap = uint64_t(1) << 48;
                 // Starts at 1, the neutral value of a product, so an empty shape counts as one
                 // column.
                 uint64_t count = 1;
                 // Entries of zero or less are left out, which also keeps the division from
                 // dividing by zero. Comparing count with cap / n finds an excess before the
                 // multiplication could wrap. Shape (3, 4) gives 12. Shape (2^30, 2^30) first
                 // gives 2^30, which is above 2^48 / 2^30 = 2^18, so count becomes cap, and later
                 // entries cannot lower it.
                 for (int32_t n : shape.items)
                     if (n > 0) count = count > cap / static_cast<uint64_t>(n) ? cap : count * static_cast<uint64_t>(n);
                 // At the cap the byte count still fits 64 bits as long as column_info is smaller
                 // than 65536 bytes, since 2^48 * 2^16 = 2^64. The test stands before the engine
                 // call, so a refused block adds no columns.
                 reserve_or_throw(count * sizeof(lp::column_info), "create_variable_block: shape");
                 // The engine gets the shape as the caller wrote it, including entries the
                 // estimate skipped, converted from int32_t to int.
                 return s.create_variable_block(to_name(name), std::vector<int>(shape.items.begin(), shape.items.end()),
                                                t, lower, upper);
             })
        .def("exist_block_name",
             [](const lp_storage& s, const std::string& name) { return s.exist_block_name(to_name(name)); })
        .def("get_var_block_by_name",
             [](const lp_storage& s, const std::string& name) { return s.get_var_block_by_name(to_name(name)); })
        .def("get_var_block_infos", [](const lp_storage& s) { return copy_of(s.get_var_block_infos()); })
        .def("get_var_block_info", [](const lp_storage& s, size_t i) { return s.get_var_block_info(i); })
        // Checked here: out of range gives the default block.
        .def("var_block_info", [](const lp_storage& s, size_t i) { return s.get_var_block_info(i); })
        .def("get_var_block_info_count", &lp_storage::get_var_block_info_count);
}

// Adds the remaining part of the store: cells, objective, variable bounds and kinds, input
// solution, names and checks. The lambdas for the cells, the objective and the input solution
// return copies. Splitting the work over three functions does not show in Python, where the
// methods form one class.
void define_lp_storage_rest(lp_storage_class& c) {
    c.def("get_new_row_name", [](const lp_storage& s, size_t i) { return to_str(s.get_new_row_name(i)); })
        .def("get_new_var_name", [](const lp_storage& s, size_t i) { return to_str(s.get_new_var_name(i)); })
        .def("clear_cells", &lp_storage::clear_cells)
        .def("check_cleaning_cells", &lp_storage::check_cleaning_cells)
        .def("get_cells", [](const lp_storage& s) { return copy_of(s.get_cells()); })
        .def("get_cell", [](const lp_storage& s, size_t i) { return s.get_cell(i); })
        .def("get_cell_count", &lp_storage::get_cell_count)
        .def("get_common_cell_count", &lp_storage::get_common_cell_count)
        .def("add_mat_cell", &lp_storage::add_mat_cell)
        .def("add_cell", &lp_storage::add_cell)
        .def("get_objective", [](const lp_storage& s) { return s.get_objective(); })
        .def("get_objective_coef", &lp_storage::get_objective_coef)
        .def("get_objective_count", &lp_storage::get_objective_count)
        .def("update_objective_size",
             [](lp_storage& s, size_t n) {
                 // A smaller size skips the test; a larger one is tested at its full new length in
                 // doubles.
                 if (n > s.get_objective_count()) reserve_items_or_throw("update_objective_size: size", n, sizeof(double));
                 s.update_objective_size(n);
             })
        .def("calc_non_zero_objective_cell_count", &lp_storage::calc_non_zero_objective_cell_count)
        .def("add_objective_item", &lp_storage::add_objective_item)
        .def("add_objective_from_expression",
             [](lp_storage& s, const linear_expression& e, const std::string& name) {
                 return s.add_objective_from_expression(e, to_name(name));
             })
        .def("add_objective_from_quad_expression",
             [](lp_storage& s, const lp::quad_expression& q, const std::string& name) {
                 return s.add_objective_from_quad_expression(q, to_name(name));
             })
        .def("init_objective_quad",
             [](lp_storage& s, size_t n) {
                 // Tested on each call, even for a size below the present one, unlike
                 // update_objective_size. At 64 bytes an item, n = 1000 asks for 64000.
                 reserve_items_or_throw("init_objective_quad: size", n, 64);
                 s.init_objective_quad(n);
             })
        .def("get_objective_quad", [](const lp_storage& s) { return s.get_objective_quad(); })
        .def("get_objective_quad_count", &lp_storage::get_objective_quad_count)
        .def("is_objective_quadratic", &lp_storage::is_objective_quadratic)
        .def("get_objective_quad_item", &lp_storage::get_objective_quad_item)
        .def("set_objective_quad_item", &lp_storage::set_objective_quad_item)
        .def("clear_objective_quad", &lp_storage::clear_objective_quad)
        .def("create_ineq_type_by_borders", &lp_storage::create_ineq_type_by_borders)
        .def("get_objective_offset", &lp_storage::get_objective_offset)
        .def("set_objective_offset", &lp_storage::set_objective_offset)
        .def("add_objective_offset", &lp_storage::add_objective_offset)
        .def("get_objective_scale_factor", &lp_storage::get_objective_scale_factor)
        .def("set_objective_scale_factor", &lp_storage::set_objective_scale_factor)
        .def("reset_data", &lp_storage::reset_data)
        .def("set_var_bound_info", &lp_storage::set_var_bound_info)
        .def("set_lower_var_bound", &lp_storage::set_lower_var_bound)
        .def("set_upper_var_bound", &lp_storage::set_upper_var_bound)
        .def("set_var_as_free", &lp_storage::set_var_as_free)
        .def("set_var_as_positive", &lp_storage::set_var_as_positive)
        .def("set_var_as_negative", &lp_storage::set_var_as_negative)
        .def("set_var_as_fixed", &lp_storage::set_var_as_fixed)
        .def("set_spec_var_type", &lp_storage::set_spec_var_type)
        .def("set_var_as_double", &lp_storage::set_var_as_double)
        .def("set_var_as_binary", &lp_storage::set_var_as_binary)
        .def("set_var_as_integer", &lp_storage::set_var_as_integer)
        .def("set_var_as_semi", &lp_storage::set_var_as_semi)
        .def("set_var_as_semi_int", &lp_storage::set_var_as_semi_int)
        .def("get_variable_min", &lp_storage::get_variable_min)
        .def("get_variable_max", &lp_storage::get_variable_max)
        .def("set_variable_min", &lp_storage::set_variable_min)
        .def("set_variable_max", &lp_storage::set_variable_max)
        .def("set_maximization", &lp_storage::set_maximization)
        .def("get_maximization", &lp_storage::get_maximization)
        .def("set_input_solutionv", &lp_storage::set_input_solutionv)
        .def("set_input_solution", &lp_storage::set_input_solution)
        .def("get_input_solution", [](const lp_storage& s) { return std::make_shared<lp_solution>(s.get_input_solution()); })
        .def("clear_input_solution", &lp_storage::clear_input_solution)
        .def("get_objective_sense_str",
             [](const lp_storage& s) { return std::string(s.get_maximization() ? "max" : "min"); })
        .def("get_file_name", [](const lp_storage& s) { return to_str(s.get_file_name().c_str()); })
        .def("set_file_name",
             [](lp_storage& s, const std::string& name) {
                 // Tested before it is stored, so a refused name leaves the old one in place.
                 check_file_name(name);
                 s.set_file_name(name);
             })
        .def("get_file_size", &lp_storage::get_file_size)
        .def("get_model_name", [](const lp_storage& s) { return to_str(s.get_model_name().c_str()); })
        .def("set_model_name", &lp_storage::set_model_name)
        .def("get_objective_name", [](const lp_storage& s) { return to_str(s.get_objective_name().c_str()); })
        .def("set_objective_name", &lp_storage::set_objective_name)
        .def("calc_var_bound_count", &lp_storage::calc_var_bound_count)
        .def("is_empty", &lp_storage::is_empty)
        .def("check_counters",
             [](const lp_storage& s, uint64_t n) {
                 // The count is unsigned; the check compares and prints its two's-complement bits.
                 std::pair<bool, std::string> r = s.check_cell_count(static_cast<int64_t>(n));
                 // Python gets the verdict and the message as a pair, so a mismatch is reported
                 // without an exception. A count of 2^64 - 1 was passed on as -1 above, while a
                 // negative Python number does not convert to uint64_t and raises TypeError.
                 return pyb::make_tuple(r.first, to_str(r.second.c_str()));
             })
        .def("check_column_infos", &lp_storage::check_column_infos)
        .def("validate_data", &lp_storage::validate_data)
        .def("build_var_map", &lp_storage::build_var_map)
        .def("save_input_statistics", &lp_storage::save_input_statistics)
        .def("get_var_map",
             [](const lp_storage& s) {
                 // Keys in ascending byte order of the names.
                 const lp::var_name_map& map = s.get_var_map();
                 // Holds positions in the map, not names, so sorting moves integers and leaves the
                 // map as it is. For the names b, a, c at positions 0, 1, 2 the sorted order is 1,
                 // 0, 2.
                 std::vector<size_t> order(map.size());
                 for (size_t k = 0; k < order.size(); ++k) order[k] = k;
                 // Byte order is not numeric order: x10 comes before x2, and upper case ASCII
                 // letters before lower case ones. The comparison reads the map by reference, so
                 // the map must not change during the sort.
                 std::sort(order.begin(), order.end(),
                           [&map](size_t a, size_t b) { return map.name_at(a) < map.name_at(b); });
                 pyb::dict out;
                 // A Python dict keeps insertion order, so filling it in sorted order is what
                 // makes iteration sorted. The value is the index stored with the name, not its
                 // place in the sorted order.
                 for (size_t k : order) out[text_to_str(map.name_at(k))] = pyb::int_(map.index_at(k));
                 return out;
             })
        .def("get_var_index_by_full_name",
             [](const lp_storage& s, const std::string& name) { return s.get_var_index_by_full_name(to_name(name)); })
        .def("to_string", [](const lp_storage& s) { return to_str(s.to_string()); })
        .def("to_string_ex", [](const lp_storage& s) { return to_str(s.to_string_ex()); });
}

}  // namespace

// Gives define_lp_solution, which has internal linkage, a name that other sources can call. It has
// to run before Python calls a method that takes or returns an lp_solution, such as
// get_input_solution, or pybind11 raises TypeError.
void define_lp_solutions(pyb::module_& m) { define_lp_solution(m); }

// Registers the class once and fills it in three steps through the local c. That local may go out
// of scope afterwards, because the module keeps the Python class alive.
void define_lp_storage(pyb::module_& m) {
    lp_storage_class c(m, "lp_storage");
    c.def(pyb::init<>()).def(pyb::init([](const lp_storage& o) { return std::make_shared<lp_storage>(o); }));
    // Both add_rows_from_expressions overloads are defined inside this one helper, so the order of
    // these three calls does not affect which of them is tried first.
    define_lp_storage_rows(c);
    define_lp_storage_columns(c);
    define_lp_storage_rest(c);
}

}  // namespace bh::py
