// The cell records: sp_cell_*, mat_cell_*, sp_mcell_*.

#include <memory>
#include <string>

#include "bindings/bindings.h"
#include "bindings/container_bindings.h"
#include "math/matrix_cell.h"

namespace bh::py {

namespace {

// Binds three small record templates to Python, each under a class name made of a fixed prefix and
// the suffix its caller passes. define_cell_classes runs each template for float and for double;
// the suffix is plain text that nothing checks against T, so the two must be kept in step there.
// Python objects hold their record by shared_ptr, and the fields read and write that record
// directly.
template <typename T>
void define_sp_cell(pyb::module_& m, const char* suffix) {
    using C = math::sparse_cell_t<T>;
    const std::string name = std::string("sp_cell_") + suffix;
    pyb::class_<C, std::shared_ptr<C>>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init<size_t, T>())
        .def_readwrite("idx", &C::idx)
        .def_readwrite("value", &C::value)
        .def("value_to_str", &C::value_to_str);
}

template <typename T>
void define_mat_cell(pyb::module_& m, const char* suffix) {
    using C = math::matrix_cell_t<T>;
    const std::string name = std::string("mat_cell_") + suffix;
    pyb::class_<C, std::shared_ptr<C>>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init<size_t, size_t, T>())
        .def_readwrite("row", &C::row)
        .def_readwrite("col", &C::col)
        .def_readwrite("value", &C::value)
        .def("reset", &C::reset)
        .def("value_to_str", &C::value_to_str);
}

template <typename T>
void define_sp_mcell(pyb::module_& m, const char* suffix) {
    using C = math::sparse_mcell_t<T>;
    // The suffix "float" gives the Python name sp_mcell_float.
    const std::string name = std::string("sp_mcell_") + suffix;
    pyb::class_<C, std::shared_ptr<C>>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init<size_t, T>())
        .def(pyb::init<const math::sparse_cell_t<T>&>())
        .def_readwrite("row", &C::row)
        .def_readwrite("value", &C::value)
        .def("value_to_str", &C::value_to_str);
}

}  // namespace

void define_cell_classes(pyb::module_& m) {
    // sp_cell goes before sp_mcell, whose constructor takes one: pybind11 writes signatures at
    // registration, and a class not yet known would show there under its C++ name.
    define_sp_cell<float>(m, "float");
    define_sp_cell<double>(m, "double");
    define_mat_cell<float>(m, "float");
    define_mat_cell<double>(m, "double");
    define_sp_mcell<float>(m, "float");
    define_sp_mcell<double>(m, "double");
}

}  // namespace bh::py
