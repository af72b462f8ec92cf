// The SAT and MaxSAT result record witness_data.

#include <cstdint>
#include <memory>

#include "bindings/bindings.h"
#include "base/bh_vector.h"
#include "model/witness_data.h"

namespace bh::py {

// Registers witness_data with Python under a shared_ptr holder. Nearly all methods are bound
// straight to the C++ members, and two lambdas reshape results: the optimum becomes an int or a
// float, and the witness is returned by value as a bh_vector<int32_t>. The Python class for that
// vector must be registered before get_witness is called, or pybind11 raises a TypeError on the
// result.
void define_witness_data(pyb::module_& m) {
    using wit::witness_data;

    pyb::class_<witness_data, std::shared_ptr<witness_data>>(m, "witness_data")
        .def(pyb::init<>())
        .def("reset_data", &witness_data::reset_data)
        .def("get_log_output", &witness_data::get_log_output)
        .def("set_log_output", &witness_data::set_log_output)
        .def("get_file_output", &witness_data::get_file_output)
        .def("set_file_output", &witness_data::set_file_output)
        .def("get_binary_format", &witness_data::get_binary_format)
        .def("set_binary_format", &witness_data::set_binary_format)
        .def("get_res_status", &witness_data::get_res_status)
        .def("set_res_status", &witness_data::set_res_status)
        .def("get_variable_count", &witness_data::get_variable_count)
        // A fractional optimum (soft weights given as fractions) comes as a float.
        .def("get_optimum_value",
             [](const witness_data& w) -> pyb::object {
                 // The lambda names pyb::object as its return type because the branches give
                 // different types, from which none could be deduced.
                 if (w.has_fractional_optimum()) return pyb::float_(w.get_optimum_real());
                 return pyb::int_(w.get_optimum_value());
             })
        .def("get_witness", [](const witness_data& w) { return bh_vector<int32_t>(w.get_witness()); })
        .def("get_input_file_name", &witness_data::get_input_file_name)
        .def("get_algorithm_name", &witness_data::get_algorithm_name)
        .def("is_empty", &witness_data::is_empty)
        .def("add_witness_item", &witness_data::add_witness_item)
        .def("check_witness", &witness_data::check_witness);
}

}  // namespace bh::py
