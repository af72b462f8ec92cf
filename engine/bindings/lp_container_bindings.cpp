// Containers the LP classes take and return: mdn_shape, the mdn_array_*
// classes, vec_float / vec_double, the matrix cells, sp_vec_double and
// sp_mat_double.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"
#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/element_iterator.h"
#include "bindings/lp_common.h"
#include "math/dense_vector.h"
#include "math/matrix_cell.h"
#include "math/mdn_array.h"
#include "math/sparse_matrix.h"
#include "math/sparse_vector.h"

namespace bh::py {

namespace {

using math::mdn_dims_t;
using math::mdn_shape;

// Position of a multi-index of up to nine entries; entries <= 0 stay 0, an
// empty list or one of more than nine entries means the first element.
uint64_t shape_position(const mdn_shape& shape, const std::vector<int32_t>& indexes) {
    mdn_dims_t dims{};
    if (!indexes.empty() && indexes.size() <= 9)
        for (size_t i = 0; i < indexes.size(); ++i)
            if (indexes[i] > 0) dims[i] = static_cast<uint32_t>(indexes[i]);
    uint64_t position = 0;
    return shape.get_index(dims, position) ? position : lp_no_index;
}

std::array<uint32_t, 9> create_ushape(const std::vector<int32_t>& info, uint32_t def) {
    std::array<uint32_t, 9> out;
    out.fill(def);
    if (!info.empty() && info.size() <= 9)
        for (size_t i = 0; i < info.size(); ++i)
            if (info[i] > 0) out[i] = static_cast<uint32_t>(info[i]);
    return out;
}

void define_shape(pyb::module_& m) {
    pyb::class_<mdn_shape>(m, "mdn_shape")
        .def(pyb::init([](const std::array<uint32_t, 9>& sizes) { return new mdn_shape(sizes); }))
        .def(pyb::init([](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                          uint32_t h, uint32_t i) { return new mdn_shape(mdn_dims_t{a, b, c, d, e, f, g, h, i}); }),
             pyb::arg("a") = 1, pyb::arg("b") = 1, pyb::arg("c") = 1, pyb::arg("d") = 1, pyb::arg("e") = 1,
             pyb::arg("f") = 1, pyb::arg("g") = 1, pyb::arg("h") = 1, pyb::arg("i") = 1)
        .def(
            "__str__", [](const mdn_shape& s, const char* sep) { return std::string(s.get_shape_info_str(sep)); },
            pyb::arg("sep") = ", ")
        .def(
            "__repr__", [](const mdn_shape& s, const char* sep) { return std::string(s.get_shape_info_str(sep)); },
            pyb::arg("sep") = ", ")
        .def("is_equal", &mdn_shape::is_equal)
        .def("get_dimension", &mdn_shape::get_dimension)
        .def("get_max_dimension", [](const mdn_shape&) { return mdn_shape::get_max_dimension(); })
        .def("get_item_count", &mdn_shape::get_item_count)
        .def("get_dim", &mdn_shape::get_dim)
        .def("check_dim", &mdn_shape::check_dim)
        .def("check_indexes", &mdn_shape::check_indexes)
        .def("get_pos", [](const mdn_shape& s, const item_list<int32_t>& idx) { return shape_position(s, idx.items); })
        .def("get_indexes_info", &mdn_shape::get_indexes_info)
        .def(
            "get_indexes_str",
            [](const mdn_shape& s, uint64_t pos, const char* sep) { return std::string(s.get_indexes_str(pos, sep)); },
            pyb::arg("in_pos"), pyb::arg("sep") = ",")
        .def("get_ushape", [](const mdn_shape& s) { return s.get_ushape(); })
        .def("get_strides", [](const mdn_shape& s) { return s.get_strides(); })
        .def("get_shape_info", &mdn_shape::get_shape_info)
        .def("get_strides_info", &mdn_shape::get_strides_info)
        .def(
            "get_shape_info_str", [](const mdn_shape& s, const char* sep) { return std::string(s.get_shape_info_str(sep)); },
            pyb::arg("sep") = ", ")
        .def(
            "get_strides_info_str",
            [](const mdn_shape& s, const char* sep) { return std::string(s.get_strides_info_str(sep)); },
            pyb::arg("sep") = ", ");

    m.def(
        "create_ushape", [](const item_list<int32_t>& info, uint32_t def) { return create_ushape(info.items, def); },
        pyb::arg("shape_info"), pyb::arg("def") = 1);
    m.def("create_uinfo", [](const std::array<uint32_t, 9>& sizes) { return math::create_uinfo(sizes); });
}

template <typename T>
void define_mdn_array(pyb::module_& m, const char* name) {
    using array = math::mdn_array_t<T>;
    pyb::class_<array, std::shared_ptr<array>>(m, name)
        .def(pyb::init([](const mdn_shape& shape) {
            reserve_or_throw(shape.get_item_count() * sizeof(T));
            return std::make_shared<array>(shape);
        }))
        .def("__len__", &array::get_item_count)
        .def("__str__", [](const array& a) { return std::string(a.to_string()); })
        .def("to_string", [](const array& a) { return std::string(a.to_string()); })
        .def("get_shape", [](const array& a) { return a.get_shape(); })
        .def("get_data",
             [](const array& a) {
                 const bh_vector<T>& data = a.get_data();
                 pyb::list out(data.size());
                 for (size_t i = 0; i < data.size(); ++i) out[i] = pyb::cast(data[i]);
                 return out;
             })
        .def("get_dimension", &array::get_dimension)
        .def("get_item_size", [](const array&) { return array::get_item_size(); })
        .def("get_item_count", &array::get_item_count)
        .def("get_full_size", &array::get_full_size)
        .def("clear", &array::clear)
        .def("set_all", &array::set_all)
        .def("set", &array::set)
        .def("set_by_index", &array::set_by_index)
        .def("set_by_pos", &array::set_by_pos)
        .def("get", &array::get)
        .def("get_by_index", &array::get_by_index)
        .def("get_by_pos", &array::get_by_pos)
        .def("is_equal", &array::is_equal)
        .def("swap", &array::swap)
        .def("swap_data", &array::swap_data)
        .def("copy_from", &array::copy_from)
        .def("add", &array::add)
        .def("sub", &array::sub)
        .def("mul", &array::mul)
        .def("get_ndarray", [](const array& a) {
            // Always a copy; numpy is loaded at the first call.
            const bh_vector<int> info = a.get_shape().get_shape_info();
            std::vector<pyb::ssize_t> shape(info.begin(), info.end());
            size_t count = 1;
            for (pyb::ssize_t n : shape) count *= static_cast<size_t>(n);
            const bh_vector<T>& data = a.get_data();
            if (count > data.size()) {
                count = data.size();
                shape.assign(1, static_cast<pyb::ssize_t>(count));
            }
            pyb::array_t<T> out(shape);
            if (count) std::memcpy(out.mutable_data(), data.data(), count * sizeof(T));
            return out;
        });
}

template <typename T>
void define_dense_vector(pyb::module_& m, const char* name) {
    using vector = math::vec_t<T>;
    pyb::class_<vector>(m, name)
        .def(pyb::init<>())
        .def(pyb::init([](size_t n) {
            reserve_or_throw(n * sizeof(T));
            return new vector(n);
        }))
        .def(pyb::init([](size_t n, T value) {
            reserve_or_throw(n * sizeof(T));
            return new vector(n, value);
        }))
        .def("__len__", &vector::get_item_count)
        .def(
            "__str__", [](const vector& v, const char* d, int32_t decimals) { return v.to_string(d, decimals); },
            pyb::arg("delimiter") = " ", pyb::arg("decimals") = 5)
        .def(
            "__repr__", [](const vector& v, const char* d, int32_t decimals) { return v.to_string(d, decimals); },
            pyb::arg("delimiter") = " ", pyb::arg("decimals") = 5)
        .def("__getitem__",
             [](const vector& v, int32_t i) {
                 if (i < 0 || static_cast<size_t>(i) >= v.size()) throw pyb::index_error("index out of range");
                 return static_cast<double>(v[static_cast<size_t>(i)]);
             })
        .def("__setitem__",
             [](vector& v, size_t i, T value) {
                 if (i >= v.size()) throw pyb::index_error("index out of range");
                 v[i] = value;
             })
        .def("__iter__",
             [](pyb::handle self) {
                 const vector& v = self.cast<const vector&>();
                 return pyb::make_iterator(v.begin(), v.end());
             },
             pyb::keep_alive<0, 1>())
        .def(
            "to_string", [](const vector& v, const char* d, int32_t decimals) { return v.to_string(d, decimals); },
            pyb::arg("delimiter") = " ", pyb::arg("decimals") = 5)
        .def("get_item_count", &vector::get_item_count)
        .def("size", &vector::size)
        .def("get_ndarray", [](const vector& v) {
            pyb::array_t<T> out(static_cast<pyb::ssize_t>(v.size()));
            if (v.size()) std::memcpy(out.mutable_data(), v.get_data(), v.size() * sizeof(T));
            return out;
        });
}

template <typename T>
void define_matrix_cell(pyb::module_& m, const char* name) {
    using cell = math::matrix_cell_t<T>;
    pyb::class_<cell>(m, name)
        .def(pyb::init<>())
        .def(pyb::init<size_t, size_t, T>())
        .def_readwrite("row", &cell::row)
        .def_readwrite("col", &cell::col)
        .def_readwrite("value", &cell::value)
        .def("reset", &cell::reset)
        .def("value_to_str", [](const cell& c) { return c.value_to_str().to_string(); });
}

void define_sparse(pyb::module_& m) {
    using sp_vec = math::sparse_vector_t<double>;
    using sp_mat = math::sparse_matrix_t<double>;

    pyb::class_<sp_vec>(m, "sp_vec_double")
        .def(pyb::init<>())
        .def(pyb::init([](size_t n) {
            auto* v = new sp_vec();
            v->set_full_size(n);
            return v;
        }))
        .def("get_full_size", &sp_vec::get_full_size)
        .def("set_full_size", &sp_vec::set_full_size)
        .def("get_cell_count", &sp_vec::get_cell_count)
        .def("is_empty", &sp_vec::is_empty)
        .def("get", &sp_vec::get)
        .def("set_cell", &sp_vec::set_cell)
        .def("get_cells",
             [](const sp_vec& v) {
                 pyb::list out(v.get_cells().size());
                 size_t k = 0;
                 for (const auto& c : v.get_cells()) out[k++] = pyb::make_tuple(c.idx, c.value);
                 return out;
             })
        .def("to_string", [](const sp_vec& v) { return v.to_string().to_string(); });

    pyb::class_<sp_mat>(m, "sp_mat_double")
        .def(pyb::init<>())
        .def("init", &sp_mat::init)
        .def("get_rows", &sp_mat::get_rows)
        .def("get_cols", &sp_mat::get_cols)
        .def("get_cell_count", &sp_mat::get_cell_count)
        .def("get_initial_cell_count", &sp_mat::get_initial_cell_count)
        .def("get_zero_cell_count", &sp_mat::get_zero_cell_count)
        .def("is_empty", &sp_mat::is_empty)
        .def("get",
             [](const sp_mat& a, size_t row, size_t col) {
                 return row < a.get_rows() && col < a.get_cols() ? a.get(row, col) : 0.0;
             })
        .def("get_cells",
             [](const sp_mat& a) {
                 pyb::list out;
                 for (size_t col = 0; col < a.get_cols(); ++col)
                     for (const auto& c : a.get_column_cells(col)) out.append(pyb::make_tuple(c.row, col, c.value));
                 return out;
             })
        .def("to_string", [](const sp_mat& a) { return a.to_string().to_string(); });
}

}  // namespace

void define_lp_containers(pyb::module_& m) {
    define_shape(m);
    define_mdn_array<int8_t>(m, "mdn_array_s8");
    define_mdn_array<int32_t>(m, "mdn_array_int");
    define_mdn_array<float>(m, "mdn_array_float");
    define_mdn_array<double>(m, "mdn_array_double");
    define_dense_vector<float>(m, "vec_float");
    define_dense_vector<double>(m, "vec_double");
    define_matrix_cell<float>(m, "mat_cell_float");
    define_matrix_cell<double>(m, "mat_cell_double");
    define_sparse(m);
}

}  // namespace bh::py
