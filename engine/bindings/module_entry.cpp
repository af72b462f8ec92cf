// Entry of the engine module: the interpreter version check, the module
// object and its body (doc text, main module, submodules, versions).

#include <Python.h>
#include <dlfcn.h>

#include <string>

#include "bindings/bindings.h"
#include "app/application.h"
#include "base/message_ring.h"
#include "module/base_factory.h"
#include "module/python_version.h"

namespace {

namespace pyb = pybind11;

constexpr const char* built_python_prefix = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

const char* get_bh_version() { return bh::module_version; }
const char* get_python_version() { return PY_VERSION; }
const char* get_pybind_version() {
    return PYBIND11_TOSTRING(PYBIND11_VERSION_MAJOR) "." PYBIND11_TOSTRING(PYBIND11_VERSION_MINOR) "." PYBIND11_TOSTRING(
        PYBIND11_VERSION_PATCH);
}

// The engine module's file. The importer sets `__file__` only after the
// module's body has run, so while the body runs it is taken from the shared
// object that holds this code (the path the importer loaded it by).
pyb::object engine_file(pyb::module_& m) {
    if (PyObject* file = PyObject_GetAttrString(m.ptr(), "__file__")) return pyb::reinterpret_steal<pyb::object>(file);
    PyErr_Clear();
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&get_bh_version), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return pyb::none();
    PyObject* text = PyUnicode_DecodeFSDefault(info.dli_fname);
    if (!text) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(text);
}

// A submodule named <module>.<name> with the doc text of the engine's
// submodules and the engine module's file.
pyb::module_ make_submodule(pyb::module_& m, const char* name, const pyb::object& file) {
    const std::string doc = bh::format_message("submodule <%s.%s>", bh::module_name, name).c_str();
    pyb::module_ sub = m.def_submodule(name, doc.c_str());
    if (!file.is_none()) sub.attr("__file__") = file;
    return sub;
}

void pybind11_init_tesmire(pyb::module_& m) {
    m.doc() = bh::format_message("module <%s> - SAT & LP solvers and encoders.", bh::module_name).c_str();
    bh::py::define_main_module(m);
    const pyb::object file = engine_file(m);
    pyb::module_ bxpr = make_submodule(m, "bxpr", file);
    define_bxpr_submodule(bxpr);
    pyb::module_ pbct = make_submodule(m, "pbct", file);
    define_pbct_submodule(pbct);
    m.attr("__version__") = bh::module_version;
    m.def("get_bh_version", &get_bh_version);
    m.def("get_python_version", &get_python_version);
    m.def("get_pybind_version", &get_pybind_version);
    // Last: every function of the module and its submodules is in place.
    bh::py::guard_binding_calls(m, m.attr("get_bh_version"));
    bh::py::guard_instance_holders(m);
}

PyModuleDef tesmire_module_def;

// The cyclic collector paused while the body registers its classes and
// functions: those objects are long-lived, and the passes the thousands of
// allocations would start find nothing to collect (about a sixth of the
// import's time).
struct collector_pause {
    const int was_enabled = PyGC_Disable();
    ~collector_pause() {
        if (was_enabled) PyGC_Enable();
    }
};

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_tesmire() {
    std::string message;
    if (!bh::python_version_matches(Py_GetVersion(), built_python_prefix, message)) {
        PyErr_SetString(PyExc_ImportError, message.c_str());
        return nullptr;
    }
    pyb::detail::get_internals();
    const collector_pause pause;
    auto m = pyb::module_::create_extension_module(bh::module_name, nullptr, &tesmire_module_def);
    try {
        pybind11_init_tesmire(m);
        return m.ptr();
    } catch (pyb::error_already_set& e) {
        pyb::raise_from(e, PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
}
