#include "bindings/conversions.h"

#include <Python.h>

#include <string>

namespace bh::py {

pybind11::str decode_text(std::string_view text, const char* errors) {
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), errors);
    if (!s) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(s);
}

void check_file_name(std::string_view name, const char* what) {
    if (name.find('\0') == std::string_view::npos) return;
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            shown += '\\';
            shown += c;
        } else if (u >= 0x20 && u < 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[u >> 4];
            shown += digits[u & 15];
        }
    }
    throw pybind11::value_error(std::string(what) + " holds a NUL character: '" + shown + "'");
}

}  // namespace bh::py

namespace bh::py::detail {

bool is_loose_iterable(PyObject* object) noexcept {
    return PyAnySet_Check(object) || PyGen_Check(object) || PyDictKeys_Check(object) || PyDictValues_Check(object) ||
           PyDictItems_Check(object) || PyObject_TypeCheck(object, &PyMap_Type) ||
           PyObject_TypeCheck(object, &PyZip_Type);
}

bool sequence_source(pybind11::handle src, bool convert, pybind11::object& source) {
    if (!src) return false;
    PyObject* p = src.ptr();
    if (PyUnicode_Check(p) || PyBytes_Check(p)) return false;
    if (PySequence_Check(p)) {
        source = pybind11::reinterpret_borrow<pybind11::object>(src);
        return true;
    }
    if (!convert || !is_loose_iterable(p)) return false;
    source = pybind11::reinterpret_steal<pybind11::object>(PySequence_Tuple(p));
    if (!source) throw pybind11::error_already_set();
    return true;
}

namespace {

// collections.abc.Mapping, kept for the interpreter's lifetime. Read and
// written only with the interpreter lock held, and with no static guard: a
// thread waiting on a guard while holding the lock would block the thread
// that imports (which lets the lock go meanwhile).
PyObject* mapping_class = nullptr;

}  // namespace

void load_abstract_classes() {
    if (mapping_class) return;
    // collections.abc re-exports it; its source module is loaded with the
    // interpreter, collections itself is not (a few milliseconds at import).
    pybind11::object abc = pybind11::module_::import("_collections_abc");
    pybind11::object cls = abc.attr("Mapping");
    // Another thread may have loaded it while the import let the lock go.
    if (!mapping_class) mapping_class = cls.release().ptr();
}

bool is_mapping(pybind11::handle object) {
    load_abstract_classes();
    const int r = PyObject_IsInstance(object.ptr(), mapping_class);
    if (r < 0) throw pybind11::error_already_set();
    return r == 1;
}

}  // namespace bh::py::detail
