#include "bindings/conversions.h"

#include <Python.h>

namespace bh::py::detail {

bool is_loose_iterable(PyObject* object) noexcept {
    return PyAnySet_Check(object) || PyGen_Check(object) || PyDictKeys_Check(object) || PyDictValues_Check(object) ||
           PyDictItems_Check(object) || PyObject_TypeCheck(object, &PyMap_Type) ||
           PyObject_TypeCheck(object, &PyZip_Type);
}

bool is_mapping(pybind11::handle object) {
    // The abstract class is looked up once; the interpreter keeps it alive.
    static PyObject* mapping_class = [] {
        pybind11::object abc = pybind11::module_::import("collections.abc");
        return pybind11::object(abc.attr("Mapping")).release().ptr();
    }();
    const int r = PyObject_IsInstance(object.ptr(), mapping_class);
    if (r < 0) throw pybind11::error_already_set();
    return r == 1;
}

}  // namespace bh::py::detail
