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

// The binding library's module cache: a dictionary in the interpreter's
// state that maps a module's name to the module once its body has run.
constexpr const char* module_cache_key = "__pybind11_module_cache";

pyb::dict module_cache() {
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!state) throw pyb::error_already_set();
    PyObject* cache = PyDict_GetItemString(state, module_cache_key);
    if (cache) return pyb::reinterpret_borrow<pyb::dict>(cache);
    pyb::dict made;
    if (PyDict_SetItemString(state, module_cache_key, made.ptr()) != 0) throw pyb::error_already_set();
    return made;
}

// Null when no module of that name has been filled.
PyObject* cached_module(const pyb::handle& name) {
    pyb::dict cache = module_cache();
    return PyDict_GetItemWithError(cache.ptr(), name.ptr());
}

// Creation slot: the module of the import spec's name, the cached one when
// its body has run before.
PyObject* create_tesmire(PyObject* spec, PyModuleDef*) {
    try {
        pyb::object name = pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(spec, "name"));
        if (!name) {
            PyErr_Clear();
            PyErr_SetString(PyExc_ImportError, "module spec is missing a name");
            return nullptr;
        }
        if (PyObject* cached = cached_module(name)) return pyb::reinterpret_borrow<pyb::object>(cached).release().ptr();
        if (PyErr_Occurred()) return nullptr;
        return PyModule_NewObject(name.ptr());
    } catch (pyb::error_already_set& e) {
        e.restore();
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
}

// Execution slot: runs the module body once per name, then caches the module.
int pybind11_exec_tesmire(PyObject* module) {
    try {
        auto m = pyb::reinterpret_borrow<pyb::module_>(module);
        pyb::object name = m.attr("__spec__").attr("name");
        if (cached_module(name)) return 0;
        if (PyErr_Occurred()) throw pyb::error_already_set();
        {
            const collector_pause pause;
            pybind11_init_tesmire(m);
        }
        module_cache()[name] = m;
        return 0;
    } catch (pyb::error_already_set& e) {
        pyb::raise_from(e, PyExc_ImportError, "initialization failed");
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

PyModuleDef_Slot tesmire_slots[3] = {};

PyModuleDef tesmire_module_def{};

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_tesmire() {
    std::string message;
    if (!bh::python_version_matches(Py_GetVersion(), built_python_prefix, message)) {
        PyErr_SetString(PyExc_ImportError, message.c_str());
        return nullptr;
    }
    try {
        pyb::detail::get_internals();
        // Multi-phase initialisation: the slot table is filled once.
        static const bool slots_filled = [] {
            tesmire_slots[0] = {Py_mod_create, reinterpret_cast<void*>(&create_tesmire)};
            tesmire_slots[1] = {Py_mod_exec, reinterpret_cast<void*>(&pybind11_exec_tesmire)};
            tesmire_slots[2] = {0, nullptr};
            tesmire_module_def.m_base = PyModuleDef_HEAD_INIT;
            tesmire_module_def.m_name = bh::module_name;
            tesmire_module_def.m_size = 0;
            tesmire_module_def.m_slots = tesmire_slots;
            return true;
        }();
        (void)slots_filled;
    } catch (pyb::error_already_set& e) {
        pyb::raise_from(e, PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
    return PyModuleDef_Init(&tesmire_module_def);
}
