// The manager class, the module attributes infin and no_index and the
// module log functions.

#include <cstdint>
#include <limits>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/enums.h"
#include "module/base_factory.h"

namespace bh::py {

void define_manager(pyb::module_& m) {
    // A run goes on without the interpreter lock, so other Python threads
    // keep running; every operation of the manager waits for a run to end,
    // and does so without the lock too.
    using release_gil = pyb::call_guard<pyb::gil_scoped_release>;

    pyb::class_<base_factory>(m, "manager")
        .def(pyb::init<>())
        .def("init", [](base_factory& f, const text_mapping& args) { return f.init(args.entries); }, release_gil())
        .def("set_params", [](base_factory& f, const text_mapping& params) { return f.set_params(params.entries); },
             release_gil())
        .def("set_params_from_json", &base_factory::set_params_from_json, release_gil())
        .def("save_config_file", &base_factory::save_config_file, pyb::arg("config_file_name"),
             pyb::arg("show_param_help") = false, release_gil())
        .def("set_cnf_file", &base_factory::set_cnf_file, release_gil())
        .def("set_lp_file", &base_factory::set_lp_file, release_gil())
        .def("get_input_cnf_storage", &base_factory::get_input_cnf_storage, release_gil())
        .def("set_input_cnf_storage", &base_factory::set_input_cnf_storage, release_gil())
        .def("run", &base_factory::run, release_gil())
        .def("get_witness_data", &base_factory::get_witness_data, release_gil())
        .def("use_witness_interpreter", &base_factory::use_witness_interpreter, release_gil())
        .def("stop", &base_factory::stop, release_gil());

    m.attr("infin") = std::numeric_limits<double>::infinity();
    m.attr("no_index") = pyb::int_(std::numeric_limits<uint64_t>::max());

    m.def("log", &base_factory::log);
    m.def("logl", [](const std::string& text, log_level level) { base_factory::logl(text, to_engine(level)); });
    m.def("log_encoder",
          [](const std::string& text, log_level level) { base_factory::log_py_encoder(text, to_engine(level)); });
}

}  // namespace bh::py
