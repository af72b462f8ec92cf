// Every function of the module goes through one entry that turns a C++
// exception escaping pybind11's dispatcher into a Python exception. The
// dispatcher builds its own messages (a return value it cannot convert,
// arguments no overload takes) outside its handlers; when memory is short
// that text throws std::bad_alloc, which would otherwise cross the
// interpreter's C frames and end the process.

#include <Python.h>
#include <cxxabi.h>

#include <cstring>
#include <new>
#include <unordered_set>

#include "bindings/bindings.h"

namespace bh::py {

namespace {

PyCFunctionWithKeywords pybind_dispatcher = nullptr;

PyObject* guarded_dispatcher(PyObject* self, PyObject* args, PyObject* kwargs) {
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

}  // namespace

void guard_binding_calls(pyb::handle scope, pyb::handle sample) {
    if (!pybind_dispatcher) {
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
