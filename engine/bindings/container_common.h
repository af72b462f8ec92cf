#pragma once
// Helpers shared by the container bindings: index errors, numpy arrays that
// own a copy, and blocks of numbers taken from Python sequences or from 1-D
// ndarrays (the latter only when numpy is already imported).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bindings/conversions.h"
#include "bindings/numpy_table.h"

namespace bh::py {

[[noreturn]] inline void throw_vector_subscript() { throw pybind11::index_error("invalid vector subscript"); }
[[noreturn]] inline void throw_matrix_subscript() { throw pybind11::index_error("invalid matrix subscript"); }

// A new numpy array of the given shape holding a copy of count items; numpy
// is loaded at the first call.
template <typename T>
pybind11::array_t<T> ndarray_copy(const T* items, std::vector<pybind11::ssize_t> shape, size_t count) {
    need_numpy();
    pybind11::array_t<T> out(std::move(shape));
    if (count) std::memcpy(out.mutable_data(), items, count * sizeof(T));
    return out;
}

// A MemoryError raised while an argument is read stays a MemoryError: it
// is not taken as an argument of another type.
inline void keep_memory_error() {
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw pybind11::error_already_set();
    PyErr_Clear();
}

// numpy.ndarray when numpy is imported already, else null. Never imports.
inline PyObject* loaded_ndarray_type() noexcept {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* np = modules ? PyDict_GetItemString(modules, "numpy") : nullptr;
    if (!np || !PyModule_Check(np)) return nullptr;
    PyObject* type = PyObject_GetAttrString(np, "ndarray");
    if (!type) {
        PyErr_Clear();
        return nullptr;
    }
    Py_DECREF(type);  // the module keeps it
    return PyType_Check(type) ? type : nullptr;
}

// Numbers for a container: either the items of a 1-D ndarray, read in place
// through its buffer, or converted from a sequence into `own`.
template <typename T>
struct item_block {
    size_t size = 0;
    std::vector<T> own;
    std::shared_ptr<Py_buffer> view;  // released with the block
    const char* base = nullptr;       // the ndarray's first item
    pybind11::ssize_t stride = 0;
    char code = 0;                    // the ndarray's item format

    void adopt() { size = own.size(); }
    // True when the items are converted ones held in `own` (which a
    // container may then take over).
    bool owns() const noexcept { return !view; }
    // Writes the size items, as T, to out (no overlap with the source).
    void copy_to(T* out) const noexcept;
};

namespace detail {

template <typename S, typename T>
void convert_items(const char* base, pybind11::ssize_t stride, size_t n, T* out) noexcept {
    auto convert = [](S v) {
        if constexpr (std::is_floating_point_v<S>) return static_cast<T>(v);
        else return static_cast<T>(static_cast<double>(v));
    };
    if (stride == static_cast<pybind11::ssize_t>(sizeof(S))) {
        if constexpr (std::is_same_v<S, T>) {
            if (n) std::memcpy(out, base, n * sizeof(T));
        } else {
            for (size_t i = 0; i < n; ++i) {
                S v;
                std::memcpy(&v, base + i * sizeof(S), sizeof(S));
                out[i] = convert(v);
            }
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        S v;
        std::memcpy(&v, base + static_cast<pybind11::ssize_t>(i) * stride, sizeof(S));
        out[i] = convert(v);
    }
}

// The formats of 1-D ndarrays read in place, with their item sizes.
inline size_t ndarray_item_size(char code) noexcept {
    switch (code) {
        case '?': return sizeof(bool);
        case 'b': case 'B': return 1;
        case 'h': case 'H': return sizeof(short);
        case 'i': case 'I': return sizeof(int);
        case 'l': case 'L': return sizeof(long);
        case 'q': case 'Q': return sizeof(long long);
        case 'f': return sizeof(float);
        case 'd': return sizeof(double);
        default: return 0;
    }
}

// A 1-D bool, integer or float ndarray, read in place later, with exactly
// the item by item path's values (integers through double). False for other
// arrays, and always when numpy has not been imported.
template <typename T>
bool load_ndarray_block(PyObject* src, item_block<T>& out) {
    PyObject* type = loaded_ndarray_type();
    if (!type || !PyObject_TypeCheck(src, reinterpret_cast<PyTypeObject*>(type))) return false;
    auto* raw = new Py_buffer;
    if (PyObject_GetBuffer(src, raw, PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
        delete raw;
        keep_memory_error();
        return false;
    }
    std::shared_ptr<Py_buffer> view(raw, [](Py_buffer* b) {
        PyBuffer_Release(b);
        delete b;
    });
    const Py_buffer& b = *view;
    if (b.ndim != 1 || !b.format) return false;
    const char* f = b.format;
    if (*f == '<' || *f == '=' || *f == '@') ++f;
    if (!f[0] || f[1] || ndarray_item_size(f[0]) != static_cast<size_t>(b.itemsize)) return false;
    out.code = f[0];
    out.size = static_cast<size_t>(b.shape[0]);
    out.stride = b.strides[0];
    out.base = static_cast<const char*>(b.buf);
    out.view = std::move(view);
    return true;
}

}  // namespace detail

template <typename T>
void item_block<T>::copy_to(T* out) const noexcept {
    if (!view) {
        if (size) std::memcpy(out, own.data(), size * sizeof(T));
        return;
    }
    using detail::convert_items;
    switch (code) {
        case '?': convert_items<bool>(base, stride, size, out); break;
        case 'b': convert_items<signed char>(base, stride, size, out); break;
        case 'B': convert_items<unsigned char>(base, stride, size, out); break;
        case 'h': convert_items<short>(base, stride, size, out); break;
        case 'H': convert_items<unsigned short>(base, stride, size, out); break;
        case 'i': convert_items<int>(base, stride, size, out); break;
        case 'I': convert_items<unsigned>(base, stride, size, out); break;
        case 'l': convert_items<long>(base, stride, size, out); break;
        case 'L': convert_items<unsigned long>(base, stride, size, out); break;
        case 'q': convert_items<long long>(base, stride, size, out); break;
        case 'Q': convert_items<unsigned long long>(base, stride, size, out); break;
        case 'f': convert_items<float>(base, stride, size, out); break;
        case 'd': convert_items<double>(base, stride, size, out); break;
        default: break;
    }
}

}  // namespace bh::py

namespace pybind11::detail {

template <typename T>
struct type_caster<bh::py::item_block<T>> {
    PYBIND11_TYPE_CASTER(bh::py::item_block<T>, const_name("collections.abc.Sequence[float]"));

    bool load(handle src, bool convert) {
        if (!src) return false;
        PyObject* p = src.ptr();
        if (PyUnicode_Check(p) || PyBytes_Check(p)) return false;
        if (bh::py::detail::load_ndarray_block<T>(p, value)) return true;
        object source;
        if (!bh::py::detail::sequence_source(src, convert, source)) return false;
        object fast = reinterpret_steal<object>(PySequence_Fast(source.ptr(), "a sequence is expected"));
        if (!fast) {
            bh::py::keep_memory_error();
            return false;
        }
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.ptr());
        PyObject** items = PySequence_Fast_ITEMS(fast.ptr());
        value.own.resize(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = items[i];
            double d;
            if (PyFloat_CheckExact(item)) {
                d = PyFloat_AS_DOUBLE(item);
            } else {
                if (!convert && !PyFloat_Check(item)) return false;
                d = PyFloat_AsDouble(item);
                if (d == -1.0 && PyErr_Occurred()) {
                    bh::py::keep_memory_error();
                    return false;
                }
            }
            value.own[static_cast<size_t>(i)] = static_cast<T>(d);
        }
        value.adopt();
        return true;
    }

    static handle cast(const bh::py::item_block<T>&, return_value_policy, handle) { return none().release(); }
};

}  // namespace pybind11::detail
