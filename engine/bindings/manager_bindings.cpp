// The manager class, the module attributes infin and no_index and the
// module log functions.

#include <Python.h>

#include <cstdint>
#include <limits>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/enums.h"
#include "framework/stop_request.h"
#include "model/lp_solution.h"
#include "model/lp_storage.h"
#include "encoder/gen/formula_encoder.h"
#include "model/witness_interpreter.h"
#include "module/base_factory.h"

namespace bh::py {

namespace {

// Identity of the interpreter's main thread, the only one that runs signal handlers.
unsigned long main_thread_ident = 0;

// Looks for pending signals during a run of the main thread. A handler's
// exception (KeyboardInterrupt for Ctrl-C) is kept for the caller and ends
// the run as a time limit would.
struct signal_watch {
    pyb::object type;
    pyb::object value;
    pyb::object trace;

    static bool check(void* context) {
        auto* self = static_cast<signal_watch*>(context);
        pyb::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() == 0) return false;
        PyObject* t = nullptr;
        PyObject* v = nullptr;
        PyObject* tb = nullptr;
        PyErr_Fetch(&t, &v, &tb);
        self->type = pyb::reinterpret_steal<pyb::object>(t);
        self->value = pyb::reinterpret_steal<pyb::object>(v);
        self->trace = pyb::reinterpret_steal<pyb::object>(tb);
        return true;
    }
};

// The thread threading names the main one. While threading is not loaded
// that is the thread which would load it, this one: it is read without the
// import (about a millisecond of every process).
unsigned long main_thread_id() {
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading");
    if (!threading || !PyModule_Check(threading)) return PyThread_get_thread_ident();
    return pyb::reinterpret_borrow<pyb::object>(threading).attr("main_thread")().attr("ident").cast<unsigned long>();
}

int run_manager(base_factory& f) {
    // Destroyed after the lock is taken back.
    signal_watch watch;
    app_services* bundle = f.get_services();
    const bool watched = bundle && PyThread_get_thread_ident() == main_thread_ident;
    int result = 0;
    {
        pyb::gil_scoped_release release;
        if (watched) {
            const stop_hook_scope hook(bundle->run_stop, &signal_watch::check, &watch);
            result = f.run();
        } else {
            result = f.run();
        }
    }
    if (watch.type) {
        PyErr_Restore(watch.type.release().ptr(), watch.value.release().ptr(), watch.trace.release().ptr());
        throw pyb::error_already_set();
    }
    return result;
}

// The manager as Python creates it: a run, which goes on without the
// interpreter lock, hands its result to the witness interpreter with the lock
// held, so no Python thread sees a half-applied interpreter.
class python_manager final : public base_factory {
protected:
    bool apply_run_result(result_status status, algorithm_type winner) override {
        pyb::gil_scoped_acquire gil;
        return base_factory::apply_run_result(status, winner);
    }
};

}  // namespace

void define_manager(pyb::module_& m) {
    detail::load_abstract_classes();
    main_thread_ident = main_thread_id();

    // A run goes on without the interpreter lock, so other Python threads
    // keep running; every operation of the manager waits for a run to end,
    // and does so without the lock too.
    using release_gil = pyb::call_guard<pyb::gil_scoped_release>;

    pyb::class_<base_factory>(m, "manager")
        .def(pyb::init([] { return static_cast<base_factory*>(new python_manager()); }))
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
        .def("set_input_lp_storage", &base_factory::set_input_lp_storage, release_gil())
        .def("get_input_lp_storage", &base_factory::get_input_lp_storage, release_gil())
        .def("get_lp_storage", &base_factory::get_lp_storage, release_gil())
        .def("get_lp_solution", &base_factory::get_lp_solution, release_gil())
        .def("get_witness_interpreter", &base_factory::get_witness_interpreter, release_gil())
        .def("set_witness_interpreter", &base_factory::set_witness_interpreter, release_gil())
        .def("create_formula_encoder", &base_factory::create_formula_encoder)
        .def("get_formula_encoder", &base_factory::get_formula_encoder)
        .def("run", &run_manager)
        .def("has_run", &base_factory::has_run, release_gil())
        .def("run_status", &base_factory::run_status, release_gil())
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
