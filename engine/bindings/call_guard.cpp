// Every function of the module goes through one entry that turns a C++
// exception escaping pybind11's dispatcher into a Python exception. The
// dispatcher builds its own messages (a return value it cannot convert,
// arguments no overload takes) outside its handlers; when memory is short
// that text throws std::bad_alloc, which would otherwise cross the
// interpreter's C frames and end the process.

#include <Python.h>
#include <cxxabi.h>
#include <pybind11/numpy.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "bindings/bindings.h"
#include "bindings/numpy_table.h"
#include "framework/memory_check.h"

namespace bh::py {

namespace {

PyCFunctionWithKeywords pybind_dispatcher = nullptr;

// Read and written under the interpreter lock.
bool numpy_table_read = false;

// pybind11's table read, numpy being imported whole: its lookup then lets
// the interpreter lock go nowhere. False with a Python error set.
bool read_numpy_table() {
    try {
        static_cast<void>(pyb::detail::npy_api::get());
    } catch (pyb::error_already_set& e) {
        e.restore();
        return false;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    numpy_table_read = true;
    return true;
}

}  // namespace

bool numpy_ready() {
    if (numpy_table_read) return true;
    static PyObject* const name = PyUnicode_InternFromString("numpy.core.multiarray");
    PyObject* numpy = name ? PyDict_GetItemWithError(PyImport_GetModuleDict(), name) : nullptr;
    if (!numpy) {
        PyErr_Clear();
        return false;
    }
    // An import still running (its module is listed already) would be waited
    // for inside the guard.
    bool running = true;
    if (PyObject* spec = PyObject_GetAttrString(numpy, "__spec__")) {
        PyObject* flag = PyObject_GetAttrString(spec, "_initializing");
        running = flag && PyObject_IsTrue(flag) == 1;
        Py_XDECREF(flag);
        Py_DECREF(spec);
    }
    PyErr_Clear();
    if (running || read_numpy_table()) return !running;
    PyErr_Clear();
    return false;
}

void need_numpy() {
    if (numpy_table_read) return;
    // A whole import, which waits for one in another thread without any guard held.
    PyObject* numpy = PyImport_ImportModule("numpy.core.multiarray");
    if (!numpy) throw pyb::error_already_set();
    Py_DECREF(numpy);
    if (!read_numpy_table()) throw pyb::error_already_set();
}

void* runtime_thread_block() noexcept;

namespace {

PyObject* guarded_dispatcher(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!sys::prepare_thread_locals()) return PyErr_NoMemory();
    // An ndarray among the arguments means numpy is imported: pybind11's
    // conversions may read the table at once.
    if (!numpy_table_read) static_cast<void>(numpy_ready());
    try {
        return pybind_dispatcher(self, args, kwargs);
    } catch (abi::__forced_unwind&) {
        throw;  // a cancelled thread unwinds on
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "an engine call ended with an exception it could not report");
    }
    return nullptr;
}

// The method entry of a pybind11 function object, or null.
PyMethodDef* pybind_entry(PyObject* f) noexcept {
    if (!f || !PyCFunction_Check(f)) return nullptr;
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(f)->m_ml;
    if (!def || !(def->ml_flags & METH_KEYWORDS)) return nullptr;
    auto meth = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(def->ml_meth));
    if (meth == guarded_dispatcher) return nullptr;
    return meth == pybind_dispatcher ? def : nullptr;
}

void guard_object(PyObject* o, std::unordered_set<PyObject*>& seen);

void guard_attribute(PyObject* o, const char* name, std::unordered_set<PyObject*>& seen) {
    PyObject* a = PyObject_GetAttrString(o, name);
    if (!a) {
        PyErr_Clear();
        return;
    }
    guard_object(a, seen);
    Py_DECREF(a);
}

void guard_namespace(PyObject* dict, std::unordered_set<PyObject*>& seen) {
    if (!dict || !PyDict_Check(dict)) return;
    PyObject* key;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &key, &value)) guard_object(value, seen);
}

void guard_object(PyObject* o, std::unordered_set<PyObject*>& seen) {
    if (!o || !seen.insert(o).second) return;
    if (PyMethodDef* def = pybind_entry(o)) {
        def->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded_dispatcher));
        return;
    }
    if (PyInstanceMethod_Check(o)) return guard_object(PyInstanceMethod_GET_FUNCTION(o), seen);
    if (PyObject_TypeCheck(o, &PyStaticMethod_Type) || PyObject_TypeCheck(o, &PyClassMethod_Type))
        return guard_attribute(o, "__func__", seen);
    if (PyObject_TypeCheck(o, &PyProperty_Type)) {
        guard_attribute(o, "fget", seen);
        guard_attribute(o, "fset", seen);
        guard_attribute(o, "fdel", seen);
        return;
    }
    if (PyType_Check(o)) return guard_namespace(reinterpret_cast<PyTypeObject*>(o)->tp_dict, seen);
    // Submodules only: other modules hold no function of this one.
    if (PyModule_Check(o) && seen.size() == 1) return guard_namespace(PyModule_GetDict(o), seen);
}

// pybind11 makes a shared_ptr holder from the raw pointer of a new value
// (a value returned by value, a factory's pointer). When the holder's
// control block cannot be allocated, shared_ptr deletes the value and
// pybind11 frees it again when the instance goes. A value that comes with a
// holder of its own (a returned shared_ptr) belongs to that holder, yet
// pybind11 frees it as its own when the instance's registration fails
// before the holder is copied. The entry below takes such a value out of the
// instance (and out of the registry), so that the failure is a MemoryError
// and nothing else.
std::unordered_map<const pyb::detail::type_info*, void (*)(pyb::detail::instance*, const void*)> holder_inits;

void guarded_init_instance(pyb::detail::instance* inst, const void* holder) {
    // The part being set up: the first one without its holder yet.
    pyb::detail::value_and_holder v_h;
    void (*init)(pyb::detail::instance*, const void*) = nullptr;
    for (pyb::detail::value_and_holder part : pyb::detail::values_and_holders(inst)) {
        if (part.holder_constructed()) continue;
        auto found = holder_inits.find(part.type);
        if (found == holder_inits.end()) continue;
        v_h = part;
        init = found->second;
        break;
    }
    if (!init) throw std::runtime_error("an instance of an engine class set up twice");
    try {
        init(inst, holder);
    } catch (const std::bad_alloc&) {
        // registered: the holder's constructor failed and deleted a new value;
        // with a holder given, the value is that holder's
        if (v_h && !v_h.holder_constructed() && (v_h.instance_registered() || holder)) {
            if (v_h.instance_registered()) {
                pyb::detail::deregister_instance(inst, v_h.value_ptr(), v_h.type);
                v_h.set_instance_registered(false);
            }
            v_h.value_ptr() = nullptr;
        }
        throw;
    }
}

}  // namespace

void guard_instance_holders(pyb::handle module) {
    const char* name = PyModule_GetName(module.ptr());
    if (!name) throw pyb::error_already_set();
    const std::string prefix = std::string(name) + ".";
    auto patch = [&](auto& types) {
        for (auto& [index, tinfo] : types) {
            if (!tinfo || !tinfo->type || tinfo->init_instance == guarded_init_instance) continue;
            if (std::strncmp(tinfo->type->tp_name, prefix.c_str(), prefix.size()) != 0) continue;
            holder_inits.emplace(tinfo, tinfo->init_instance);
            tinfo->init_instance = guarded_init_instance;
        }
    };
    patch(pyb::detail::get_internals().registered_types_cpp);
    patch(pyb::detail::get_local_internals().registered_types_cpp);
}

void guard_binding_calls(pyb::handle scope, pyb::handle sample) {
    if (!pybind_dispatcher) {
        // The importing thread's blocks, while the import's memory is there.
        if (!sys::prepare_thread_locals()) throw std::bad_alloc();
        static_cast<void>(runtime_thread_block());
        // pybind11's containers report a failed allocation as a RuntimeError
        // "Could not allocate <kind> object!": it is a MemoryError.
        pyb::register_local_exception_translator([](std::exception_ptr p) {
            try {
                if (p) std::rethrow_exception(p);
            } catch (const std::runtime_error& e) {
                if (std::strncmp(e.what(), "Could not allocate ", 19) != 0) throw;
                PyErr_NoMemory();
            }
        });
        PyObject* f = sample.ptr();
        if (PyInstanceMethod_Check(f)) f = PyInstanceMethod_GET_FUNCTION(f);
        if (!f || !PyCFunction_Check(f)) return;
        PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(f)->m_ml;
        pybind_dispatcher = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(def->ml_meth));
    }
    std::unordered_set<PyObject*> seen;
    guard_object(scope.ptr(), seen);
    // The submodules, each as a scope of its own.
    if (PyModule_Check(scope.ptr())) {
        PyObject* key;
        PyObject* value;
        Py_ssize_t pos = 0;
        PyObject* dict = PyModule_GetDict(scope.ptr());
        while (PyDict_Next(dict, &pos, &key, &value)) {
            if (!PyModule_Check(value)) continue;
            const char* outer = PyModule_GetName(scope.ptr());
            const char* inner = PyModule_GetName(value);
            if (!outer || !inner) {
                PyErr_Clear();
                continue;
            }
            const size_t n = std::strlen(outer);
            if (std::strncmp(outer, inner, n) == 0 && inner[n] == '.') guard_binding_calls(value, sample);
        }
    }
}

}  // namespace bh::py
