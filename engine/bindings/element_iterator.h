#pragma once
// The Python iterator over the elements of an engine array. One Python class
// named "iterator" per element type serves every array class of that element
// type. The iterator holds its array object and an index and reads the
// current length at every step, so an array that grows, shrinks or moves its
// storage meanwhile is never read outside its elements. An iterator made
// with a fixed end also stops at the length the array had when it was made.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bindings/bindings.h"

namespace bh::py {

template <typename T>
struct element_iterator {
    using data_fn = const T* (*)(const void*);
    using size_fn = size_t (*)(const void*);

    pybind11::object owner;  // keeps the array alive
    const void* array = nullptr;
    data_fn data = nullptr;
    size_fn size = nullptr;
    size_t pos = 0;
    size_t end = SIZE_MAX;  // the fixed end, if any
    bool started = false;
    bool done = false;

    // The next element as a new Python object (a number for the arithmetic
    // types); MemoryError when there is no memory for it.
    pybind11::object next() {
        if (!done) {
            if (started) ++pos;
            started = true;
            if (pos < end && pos < size(array)) return number(data(array)[pos]);
            done = true;
        }
        throw pybind11::stop_iteration();
    }

    static pybind11::object number(const T& v) {
        if constexpr (!std::is_arithmetic_v<T>) {
            return pybind11::cast(v);
        } else {
            PyObject* o;
            if constexpr (std::is_floating_point_v<T>) o = PyFloat_FromDouble(static_cast<double>(v));
            else if constexpr (std::is_signed_v<T>) o = PyLong_FromLongLong(static_cast<long long>(v));
            else o = PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
            if (!o) throw pybind11::error_already_set();
            return pybind11::reinterpret_steal<pybind11::object>(o);
        }
    }
};

// Registers the iterator class of the element type on first use; no module
// attribute is added.
template <typename T>
void ensure_element_iterator_class() {
    namespace pyb = pybind11;
    if (pyb::detail::get_type_info(typeid(element_iterator<T>), false)) return;
    pyb::class_<element_iterator<T>> cls(pyb::handle(), "iterator", pyb::module_local());
    cls.def("__iter__", [](pyb::object self) { return self; }).def("__next__", &element_iterator<T>::next);
    bh::py::guard_binding_calls(cls, cls.attr("__iter__"));
}

// A new iterator over the array that `self` wraps; with fixed_end it ends
// at the array's present length even when the array grows meanwhile.
template <typename T, typename Array>
element_iterator<T> make_element_iterator(pybind11::handle self, const Array& array, bool fixed_end = false) {
    ensure_element_iterator_class<T>();
    element_iterator<T> it;
    it.owner = pybind11::reinterpret_borrow<pybind11::object>(self);
    it.array = &array;
    it.data = [](const void* a) -> const T* { return static_cast<const Array*>(a)->data(); };
    it.size = [](const void* a) -> size_t { return static_cast<const Array*>(a)->size(); };
    if (fixed_end) it.end = array.size();
    return it;
}

}  // namespace bh::py
