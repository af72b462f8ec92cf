// The LP model: the solver-side form of an LP store, its solution and figures.

#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "bindings/bindings.h"
#include "bindings/lp_common.h"
#include "model/lp_model.h"

namespace bh::py {

namespace {

using lp::ineq_type;
using lp::lp_model;
using lp::lp_solution;
using lp::var_scope_type;
using vector_type = lp_model::vector_type;

// Entries the engine reads without a range check.
void check_col(const lp_model& m, size_t j) {
    // The smaller of the two sizes is the bound, so an accepted index exists in both limit arrays.
    // With 5 lower and 3 upper limits the bound is 3, and columns 3 and 4 are refused although
    // they have a lower limit. If either array is empty, no column passes.
    check_index(j, std::min(m.get_lower_limits().size(), m.get_upper_limits().size()));
}

// Adds the data half of the class: sizes, limits, objective, borders, scaling and matrix. Member
// pointers go straight to the engine, while the lambdas put a check, a copy or a text conversion
// in between. A lambda without a declared return type returns by value, so get_lower_limits hands
// Python a copy, and a change to that copy does not reach the model. An index of -1 does not fit
// size_t, so pybind11 raises TypeError before a lambda runs.
void define_model_data(pyb::class_<lp_model, std::shared_ptr<lp_model>>& c) {
    c.def("assign_from", &lp_model::assign_from)
        .def("fill_data_from", &lp_model::fill_data_from)
        .def("clear_data", &lp_model::clear_data)
        .def("fill_solution", &lp_model::fill_solution)
        .def("init_memory",
             [](lp_model& m, size_t rows, size_t cols, bool slack) {
                 // Each count is tested alone before the two are added below. Without this, huge
                 // counts could wrap in the sum: 2^63 rows and 2^63 columns add up to 0 in 64
                 // bits, and the joint test would see nothing to refuse.
                 reserve_items_or_throw("init_memory: rows", rows, 64);
                 reserve_items_or_throw("init_memory: cols", cols, 64);
                 // Two counts that pass singly may still be too much together. The cast comes
                 // first so that the sum and product use 64 bits even where size_t is narrower.
                 // For 1000 rows and 500 columns the amount is 1500 * 64 = 96000.
                 reserve_or_throw((static_cast<uint64_t>(rows) + cols) * 64, "init_memory: rows and cols");
                 return m.init_memory(rows, cols, slack);
             })
        .def("init_from_storage", &lp_model::init_from_storage)
        .def("show_data", &lp_model::show_data)
        .def("get_model_name", [](const lp_model& m) { return to_str(m.get_model_name().c_str()); })
        .def("get_objective_name", [](const lp_model& m) { return to_str(m.get_objective_name().c_str()); })
        .def("get_rows", &lp_model::get_rows)
        .def("get_cols", &lp_model::get_cols)
        .def("get_fucols", &lp_model::get_fucols)
        .def("calc_average_cell_count", &lp_model::calc_average_cell_count)
        .def("get_nonzero_cell_count_in_col", &lp_model::get_nonzero_cell_count_in_col)
        .def("get_storage", &lp_model::get_storage)
        .def("check_sizes", &lp_model::check_sizes)
        .def("get_constraint_matrix", [](const lp_model& m) { return m.get_constraint_matrix(); })
        .def("get_maximization", &lp_model::get_maximization)
        .def("set_maximization", &lp_model::set_maximization)
        .def("get_objective_sense_str", [](const lp_model& m) { return std::string(m.get_objective_sense_str()); })
        .def("is_empty", &lp_model::is_empty)
        .def("get_inequality_type", &lp_model::get_inequality_type)
        .def("get_var_type", &lp_model::get_var_type)
        .def("get_var_scope_type",
             [](const lp_model& m, size_t j) {
                 // The bound is the size of the scope type array itself, not get_cols(). While
                 // that array is empty, even index 0 is refused.
                 check_index(j, m.get_var_scope_types().size());
                 return m.get_var_scope_type(j);
             })
        .def("set_var_scope_type",
             [](lp_model& m, size_t j, var_scope_type t) {
                 check_index(j, m.get_var_scope_types().size());
                 m.set_var_scope_type(j, t);
             })
        .def("find_var_scope_type",
             [](const lp_model& m, size_t j) {
                 // Takes its bound from the limit arrays, where get_var_scope_type uses the stored
                 // types. The two can accept different ranges on one model when these arrays
                 // differ in size.
                 check_col(m, j);
                 return m.find_var_scope_type(j);
             })
        .def("is_var_free",
             [](const lp_model& m, size_t j) {
                 // This test and the four after it, down to is_var_boxed, go through check_col,
                 // which asks for a column that has both limits.
                 check_col(m, j);
                 return m.is_var_free(j);
             })
        .def("is_var_positive",
             [](const lp_model& m, size_t j) {
                 check_col(m, j);
                 return m.is_var_positive(j);
             })
        .def("is_var_negative",
             [](const lp_model& m, size_t j) {
                 check_col(m, j);
                 return m.is_var_negative(j);
             })
        .def("is_var_fixed",
             [](const lp_model& m, size_t j) {
                 check_col(m, j);
                 return m.is_var_fixed(j);
             })
        .def("is_var_boxed",
             [](const lp_model& m, size_t j) {
                 check_col(m, j);
                 return m.is_var_boxed(j);
             })
        .def("get_lower_limit",
             [](const lp_model& m, size_t j) {
                 // Only the lower array has to hold j here. With 5 lower and 3 upper limits, index
                 // 4 is accepted by this getter but refused by get_upper_limit and is_var_free.
                 check_index(j, m.get_lower_limits().size());
                 return m.get_lower_limit(j);
             })
        .def("set_lower_limit",
             [](lp_model& m, size_t j, double v) {
                 check_index(j, m.get_lower_limits().size());
                 m.set_lower_limit(j, v);
             })
        .def("get_upper_limit",
             [](const lp_model& m, size_t j) {
                 check_index(j, m.get_upper_limits().size());
                 return m.get_upper_limit(j);
             })
        .def("set_upper_limit",
             [](lp_model& m, size_t j, double v) {
                 check_index(j, m.get_upper_limits().size());
                 m.set_upper_limit(j, v);
             })
        .def("get_lower_limits", [](const lp_model& m) { return m.get_lower_limits(); })
        .def("get_upper_limits", [](const lp_model& m) { return m.get_upper_limits(); })
        .def("get_objective_coef",
             [](const lp_model& m, size_t j) {
                 // The objective vector is measured on its own, so an index that get_lower_limit
                 // accepts is not thereby valid here.
                 check_index(j, m.get_objective_vector().size());
                 return m.get_objective_coef(j);
             })
        .def("set_objective_coef",
             [](lp_model& m, size_t j, double v) {
                 check_index(j, m.get_objective_vector().size());
                 m.set_objective_coef(j, v);
             })
        .def("get_objective_vector", [](const lp_model& m) { return m.get_objective_vector(); })
        .def("set_objective_vector", &lp_model::set_objective_vector)
        .def("calc_non_zero_objective_cell_count", &lp_model::calc_non_zero_objective_cell_count)
        .def("get_objective_quad_item", &lp_model::get_objective_quad_item)
        .def("set_objective_quad_item", &lp_model::set_objective_quad_item)
        .def("get_objective_quad", [](const lp_model& m) { return m.get_objective_quad(); })
        .def("get_objective_quad_count", &lp_model::get_objective_quad_count)
        .def("get_objective_quad_dim", &lp_model::get_objective_quad_dim)
        .def("set_to_zero_objective_vector", &lp_model::set_to_zero_objective_vector)
        .def("get_objective_scale_factor", &lp_model::get_objective_scale_factor)
        .def("clear_objective_quad", &lp_model::clear_objective_quad)
        .def("invert_objective_function", &lp_model::invert_objective_function)
        .def("is_inverted_objective_function", &lp_model::is_inverted_objective_function)
        .def("get_objective_offset", &lp_model::get_objective_offset)
        .def("get_left_border",
             [](const lp_model& m, size_t i) {
                 // From here i counts rows, not columns. The left and right border arrays are
                 // measured separately, each by the methods that use it.
                 check_index(i, m.get_left_border_values().size());
                 return m.get_left_border(i);
             })
        .def("get_right_border",
             [](const lp_model& m, size_t i) {
                 check_index(i, m.get_right_border_values().size());
                 return m.get_right_border(i);
             })
        .def("get_left_border_values", [](const lp_model& m) { return m.get_left_border_values(); })
        .def("get_right_border_values", [](const lp_model& m) { return m.get_right_border_values(); })
        .def("set_left_border",
             [](lp_model& m, size_t i, double v) {
                 check_index(i, m.get_left_border_values().size());
                 m.set_left_border(i, v);
             })
        .def("set_right_border",
             [](lp_model& m, size_t i, double v) {
                 check_index(i, m.get_right_border_values().size());
                 m.set_right_border(i, v);
             })
        .def("get_non_zero_inf_left_borders", &lp_model::get_non_zero_inf_left_borders)
        .def("get_non_zero_inf_right_borders", &lp_model::get_non_zero_inf_right_borders)
        .def("get_a_column_data", &lp_model::get_a_column_data)
        .def("get_a_column_sp_data", &lp_model::get_a_column_sp_data)
        .def("get_cell_value", &lp_model::get_cell_value)
        .def("set_scaling", &lp_model::set_scaling)
        .def("get_row_scale", [](const lp_model& m) { return m.get_row_scale(); })
        .def("get_col_scale", [](const lp_model& m) { return m.get_col_scale(); })
        .def("reset_scaling", &lp_model::reset_scaling)
        .def("apply_scaling", &lp_model::apply_scaling)
        .def("restore_solution_after_scaling", &lp_model::restore_solution_after_scaling)
        .def("get_cells", &lp_model::get_cells)
        .def("clear_constraint_matrix", &lp_model::clear_constraint_matrix)
        .def("add_row_to_constraint_matrix", &lp_model::add_row_to_constraint_matrix)
        .def("add_column_to_constraint_matrix",
             [](lp_model& m, const math::sparse_vector_t<double>& column, double lower, double upper) {
                 // A cell past the rows brings rows up to it.
                 if (column.get_cell_count()) {
                     // Only the last cell is looked at, which covers the highest row as long as
                     // the cells are in ascending idx order. The outer test is needed because
                     // back() on an empty container is undefined; a column without cells brings in
                     // no rows.
                     const size_t last = column.get_cells().back().idx;
                     // With 10 rows, a last cell at row 9 fits and skips the room check, while one
                     // at row 12 triggers it. The check has to come before the engine call, which
                     // is what brings in the rows.
                     if (last >= m.get_rows())
                         reserve_items_or_throw("add_column_to_constraint_matrix: rows up to a cell", last, 64);
                 }
                 return m.add_column_to_constraint_matrix(column, lower, upper);
             })
        .def("load_cell_to_constraint_matrix",
             [](lp_model& m, size_t row, size_t col, double v) {
                 // Unlike add_column_to_constraint_matrix, where a cell may lie past the present
                 // rows, a single cell must fall inside the matrix. In a 3 by 4 model, (2, 3) is
                 // the last position accepted and (3, 0) is refused.
                 check_index(row, m.get_rows());
                 check_index(col, m.get_cols());
                 return m.load_cell_to_constraint_matrix(row, col, v);
             })
        .def("set_initial_constraint_cell_count", &lp_model::set_initial_constraint_cell_count)
        .def("rebuild_constraint_matrix_mesh", &lp_model::rebuild_constraint_matrix_mesh);
}

// Adds the solution half to the class object that define_model_data has already filled. Solutions
// and run figures leave the model as fresh copies and go back in through set_solution,
// set_input_solution and set_solution_info. The types lp_solution and lp_solution_info must be
// registered by the time a method here takes or returns one, since pybind11 looks them up at the
// call.
void define_model_solution(pyb::class_<lp_model, std::shared_ptr<lp_model>>& c) {
    // The copy has its own lifetime and does not follow the model. After s = m.get_solution(),
    // s.set_x(0, 5) changes s alone, and m.get_solution_x(0) keeps its value.
    c.def("get_solution", [](const lp_model& m) { return std::make_shared<lp_solution>(m.get_solution()); })
        .def("get_objective_value", &lp_model::get_objective_value)
        .def("calc_objective_value",
             [](const lp_model& m, const lp_solution& s) { return m.calc_objective_value(s.get_full_x()); })
        .def("calc_var_scope_type_count", &lp_model::calc_var_scope_type_count)
        .def("calc_row_count_by_type", &lp_model::calc_row_count_by_type)
        .def("calc_equality_count", &lp_model::calc_equality_count)
        .def("calc_less_inequality_count", &lp_model::calc_less_inequality_count)
        .def("calc_greater_inequality_count", &lp_model::calc_greater_inequality_count)
        .def("check_inequality_counters", &lp_model::check_inequality_counters)
        .def("get_input_solution",
             [](const lp_model& m) { return std::make_shared<lp_solution>(m.get_input_solution()); })
        .def("set_input_solution", &lp_model::set_input_solution)
        .def("set_solution", &lp_model::set_solution)
        .def("check_solution_size", &lp_model::check_solution_size)
        .def("is_solution_valid", &lp_model::is_solution_valid)
        .def("calc_own_objective_value", &lp_model::calc_own_objective_value)
        .def("calc_objective_quad_part", &lp_model::calc_objective_quad_part)
        .def("get_solution_info",
             [](const lp_model& m) { return std::make_shared<lp::lp_solution_info>(m.get_solution_info()); })
        .def("solution_info",
             [](const lp_model& m) { return std::make_shared<lp::lp_solution_info>(m.get_solution_info()); })
        .def("set_solution_info", &lp_model::set_solution_info)
        .def("get_solution_x",
             [](const lp_model& m, size_t j) {
                 // The bound is the length of the model's current solution, not the column count,
                 // so while the solution has no values even index 0 is refused.
                 check_index(j, m.get_solution().get_x_size());
                 return m.get_solution_x(j);
             })
        .def("set_solution_x",
             [](lp_model& m, size_t j, double v) {
                 // This writes to the model's own solution, whereas set_x on the object from
                 // get_solution writes to a copy.
                 check_index(j, m.get_solution().get_x_size());
                 m.set_solution_x(j, v);
             })
        .def("add_solution_x",
             [](lp_model& m, size_t j, double v) {
                 check_index(j, m.get_solution().get_x_size());
                 m.add_solution_x(j, v);
             })
        .def("reset_solution", &lp_model::reset_solution)
        .def("get_result_status", &lp_model::get_result_status)
        .def("save_output_statistics", &lp_model::save_output_statistics)
        .def("save_solution",
             [](const lp_model& m, const std::string& folder, const std::string& prefix, bool non_zero_only) {
                 // Both parts are tested before saving starts, so a refused prefix leaves nothing
                 // written. The second argument names the part being tested.
                 check_file_name(folder, "folder name");
                 check_file_name(prefix, "file name prefix");
                 return m.save_solution(folder, prefix, non_zero_only);
             })
        .def("solution_verification", &lp_model::solution_verification, pyb::arg("show"), pyb::arg("in_eps") = 1e-6)
        .def("column_info_to_string", [](const lp_model& m) {
            // The engine fills a string passed by reference, so a local has to exist for the call.
            // Only c_str() goes on to to_str, so the result ends at the first null character if
            // the text holds one.
            std::string text;
            m.column_info_to_string(text);
            return to_str(text.c_str());
        });
}

}  // namespace

// Sits outside the unnamed namespace so that other sources can call it, while the two helpers have
// internal linkage. It should run once per module, since pybind11 refuses to register the same C++
// type twice.
void define_lp_model(pyb::module_& m) {
    pyb::class_<lp_model, std::shared_ptr<lp_model>> c(m, "lp_model");
    // lp_model() gives an empty model and lp_model(other) one built by the C++ copy constructor.
    // None matches neither form and raises TypeError.
    c.def(pyb::init<>()).def(pyb::init([](const lp_model& o) { return std::make_shared<lp_model>(o); }));
    define_model_data(c);
    define_model_solution(c);
}

}  // namespace bh::py
