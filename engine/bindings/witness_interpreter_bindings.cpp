// The witness index node and the witness interpreter.

#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/bh_vector.h"
#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/lp_common.h"
#include "model/witness_interpreter.h"

namespace bh::py {

// Registers two Python classes, the index node and the interpreter, both held by shared_ptr.
// Because pybind11/stl.h is included, standard containers in the bound signatures cross the border
// as converted copies, so changing such a result in Python does not reach the C++ object.
void define_witness_interpreter(pyb::module_& m) {
    using wit::index_node;
    using wit::witness_interpreter;

    // The indexes property gives Python a reference into the node, not a copy: edits to it change
    // the node, and reference_internal keeps the node alive as long as that reference exists.
    pyb::class_<index_node, std::shared_ptr<index_node>>(m, "witness_index_node")
        .def(pyb::init<>())
        .def(pyb::init([](const bh_vector<int>& indexes, int32_t number) {
            // Returning a shared_ptr matches the holder type of the class, so pybind11 adopts it
            // as it is.
            return std::make_shared<index_node>(indexes, number);
        }))
        .def("is_empty", &index_node::is_empty)
        .def("to_string", [](const index_node& n) { return to_str(n.to_string()); })
        .def_property_readonly(
            "indexes", [](index_node& n) -> bh_vector<int>& { return n.indexes; },
            pyb::return_value_policy::reference_internal)
        .def_property_readonly("name_number", [](const index_node& n) { return n.name_number; })
        .def_property_readonly("value", [](const index_node& n) { return static_cast<int>(n.value); });

    // The default of only_main_vars is spelled out in the binding because pybind11 cannot see
    // default arguments of a C++ method.
    pyb::class_<witness_interpreter, std::shared_ptr<witness_interpreter>>(m, "witness_interpreter")
        .def(pyb::init<>())
        .def("reset_data", &witness_interpreter::reset_data)
        .def("clear_maps", &witness_interpreter::clear_maps)
        .def("get_var_mapping", &witness_interpreter::get_var_mapping)
        .def("set_var_mapping", &witness_interpreter::set_var_mapping)
        .def("set_auxiliary_vars",
             [](witness_interpreter& w, const item_list<std::string>& names) { w.set_auxiliary_vars(names.items); })
        .def("check_auxiliary_var_name", &witness_interpreter::check_auxiliary_var_name)
        .def("build_mapping_tables", &witness_interpreter::build_mapping_tables, pyb::arg("only_main_vars") = true)
        .def("apply_sat_witness", &witness_interpreter::apply_sat_witness)
        .def("apply_lp_solution", &witness_interpreter::apply_lp_solution)
        .def("get_sat_var_values", &witness_interpreter::get_sat_var_values)
        .def("get_lp_var_values", &witness_interpreter::get_lp_var_values);
}

}  // namespace bh::py
