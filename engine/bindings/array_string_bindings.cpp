// mdn_shape with create_ushape / create_uinfo, the mdn_array_* classes and
// the fixed-capacity string classes.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"
#include "base/static_string.h"
#include "bindings/bindings.h"
#include "bindings/container_bindings.h"
#include "bindings/container_common.h"
#include "bindings/conversions.h"
#include "bindings/lp_common.h"
#include "math/mdn_array.h"

namespace bh::py {

namespace {

using math::mdn_dims_t;
using math::mdn_shape;
using ushape = std::array<uint32_t, 9>;
// Nine sizes or indexes as an argument: a sequence of exactly nine, in the
// conversion pass also a set, generator, dict view, map or zip object.
using ushape_arg = item_array<uint32_t, 9>;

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

ushape create_ushape(const std::vector<int32_t>& info, uint32_t def) {
    ushape out;
    out.fill(def);
    if (!info.empty() && info.size() <= 9)
        for (size_t i = 0; i < info.size(); ++i)
            if (info[i] > 0) out[i] = static_cast<uint32_t>(info[i]);
    return out;
}

// A shape of the given sizes. Sizes that hold items but that the shape
// refuses (a size of 1 before a greater one, or positions past the 32-bit
// index arithmetic) would leave an empty shape on which an array drops every
// write: ValueError naming the sizes instead. Sizes with a 0 hold no item and
// give the empty shape.
std::shared_ptr<mdn_shape> make_shape(const ushape& sizes) {
    auto shape = std::make_shared<mdn_shape>(sizes);
    if (shape->get_ushape() == sizes || std::find(sizes.begin(), sizes.end(), 0u) != sizes.end()) return shape;
    std::string text;
    for (uint32_t n : sizes) text += (text.empty() ? "" : ", ") + std::to_string(n);
    size_t used = 1;
    while (used < sizes.size() && sizes[used] > 1) ++used;
    const bool unified = std::all_of(sizes.begin() + static_cast<std::ptrdiff_t>(used), sizes.end(),
                                     [](uint32_t n) { return n == 1; });
    throw pyb::value_error("shape [" + text + "] is refused: " +
                           (unified ? std::string("its positions do not fit the 32-bit index arithmetic")
                                    : std::string("a size of 1 stands before a greater one (the used sizes "
                                                  "come first, each after the first greater than 1, then 1 "
                                                  "for every free place)")));
}

void define_shape(pyb::module_& m) {
    pyb::class_<mdn_shape, std::shared_ptr<mdn_shape>>(m, "mdn_shape")
        .def(pyb::init([](const ushape_arg& sizes) { return make_shape(sizes.items); }))
        .def(pyb::init([](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
                 return make_shape(ushape{a, b, c, d, e, f, 1, 1, 1});
             }),
             pyb::arg("a"), pyb::arg("b") = 1, pyb::arg("c") = 1, pyb::arg("d") = 1, pyb::arg("e") = 1,
             pyb::arg("f") = 1)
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
        .def("check_indexes", [](const mdn_shape& s, const ushape_arg& idx) { return s.check_indexes(idx.items); })
        .def("get_pos", [](const mdn_shape& s, const item_list<int32_t>& idx) { return shape_position(s, idx.items); })
        .def("get_indexes_info", &mdn_shape::get_indexes_info)
        .def(
            "get_indexes_str",
            [](const mdn_shape& s, uint64_t pos, const char* sep) { return std::string(s.get_indexes_str(pos, sep)); },
            pyb::arg("in_pos"), pyb::arg("sep") = ",")
        .def("get_ushape", [](const mdn_shape& s) { return s.get_ushape(); })
        .def("get_strides", [](const mdn_shape& s) { return s.get_strides(); })
        .def("get_shape_info", &mdn_shape::get_shape_info)
        .def("get_strides_info",
             [](const mdn_shape& s) {
                 // The strides up to the first one that is 0 or 1.
                 bh_vector<int> out;
                 for (int32_t x : s.get_strides()) {
                     if (x == 0 || x == 1) break;
                     out.push_back(x);
                 }
                 return out;
             })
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
    m.def("create_uinfo", [](const ushape_arg& sizes) { return math::create_uinfo(sizes.items); });
}

template <typename T>
std::shared_ptr<math::mdn_array_t<T>> new_array(const mdn_shape& shape) {
    reserve_or_throw(shape.get_item_count() * sizeof(T));
    return std::make_shared<math::mdn_array_t<T>>(shape);
}

template <typename T>
void define_mdn_array(pyb::module_& m, const char* suffix) {
    using array = math::mdn_array_t<T>;
    const std::string name = std::string("mdn_array_") + suffix;
    pyb::class_<array, std::shared_ptr<array>>(m, name.c_str())
        .def(pyb::init([](const mdn_shape& shape) { return new_array<T>(shape); }))
        .def(pyb::init([](const ushape_arg& sizes) { return new_array<T>(*make_shape(sizes.items)); }))
        .def("__len__", &array::get_item_count)
        .def("__str__", [](const array& a) { return std::string(a.to_string()); })
        .def("to_string", [](const array& a) { return std::string(a.to_string()); })
        .def("get_shape", [](const array& a) { return std::make_shared<mdn_shape>(a.get_shape()); })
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
        .def("set", [](array& a, T value, const ushape_arg& idx) { return a.set(value, idx.items); })
        .def("set_by_index", &array::set_by_index)
        .def("set_by_pos", &array::set_by_pos)
        .def("get", [](const array& a, const ushape_arg& idx) { return a.get(idx.items); })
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
            // Always a copy, shaped by the used places of the shape (sizes of
            // 1 kept). An array holding fewer items than its shape counts
            // gives a flat copy of what it holds.
            const mdn_shape& s = a.get_shape();
            std::vector<pyb::ssize_t> shape(static_cast<size_t>(s.get_dimension()));
            for (size_t i = 0; i < shape.size(); ++i) shape[i] = static_cast<pyb::ssize_t>(s.get_dim(i));
            size_t count = static_cast<size_t>(s.get_item_count());
            const bh_vector<T>& data = a.get_data();
            if (count > data.size()) {
                count = data.size();
                shape.assign(1, static_cast<pyb::ssize_t>(count));
            }
            return ndarray_copy<T>(data.data(), std::move(shape), count);
        });
}

// --- fixed-capacity strings ------------------------------------------------------------

// Bytes behind the first NUL inside the length become NUL (copies never carry
// stale bytes there).
template <uint32_t N>
void clean_behind_nul(static_string_t<N>& s) noexcept {
    const uint32_t n = s.length();
    char* p = s.data();
    const void* z = std::memchr(p, 0, n);
    if (z) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(z) - p);
        std::memset(p + at, 0, n - at);
    }
}

template <uint32_t N>
static_string_t<N> copy_of(const static_string_t<N>& s) {
    static_string_t<N> r(s);
    clean_behind_nul(r);
    return r;
}

// One byte as a one-character str (code point = byte value).
inline pyb::str byte_char(char c) {
    PyObject* s = PyUnicode_FromOrdinal(static_cast<unsigned char>(c));
    if (!s) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::str>(s);
}

// Copies up to `count` bytes of a NUL-ended text; the length becomes
// min(count, N), the places behind the text's end NUL.
template <uint32_t N>
uint32_t setn_bounded(static_string_t<N>& s, const char* text, uint32_t count) {
    if (!text || !count) {
        s.clear();
        return 0;
    }
    const uint32_t k = std::min<uint32_t>(count, N);
    s.set(text, k);
    return s.resize(k);
}

template <uint32_t N>
void define_string(pyb::module_& m, const char* name) {
    using S = static_string_t<N>;
    pyb::class_<S>(m, name)
        .def(pyb::init<>())
        .def(pyb::init([](const char* t) { return new S(t); }))
        .def(pyb::init([](const char* t, uint32_t n) {
            auto* s = new S();
            s->set(t, n);
            return s;
        }))
        .def(pyb::init([](const std::string& t) {
            auto* s = new S();
            s->set(t, N);
            clean_behind_nul(*s);
            return s;
        }))
        .def(pyb::init([](const std::string& t, uint32_t n) {
            auto* s = new S();
            s->set(t, n);
            clean_behind_nul(*s);
            return s;
        }))
        .def(pyb::init([](const S& o, uint32_t n) {
            auto* s = new S();
            s->set(o, n);
            clean_behind_nul(*s);
            return s;
        }))
        .def("__getitem__",
             [](const S& s, int32_t i) {
                 const uint32_t k = static_cast<uint32_t>(i);
                 return byte_char(k < s.length() ? s.c_str()[k] : '\0');
             })
        .def("__setitem__",
             [](S& s, uint32_t i, char c) {
                 if (i < s.length()) s[i] = c;
             })
        .def("__len__", &S::length)
        .def("length", &S::length)
        .def("__str__", [](const S& s) { return to_strict_str(s.c_str()); })
        .def("__repr__", [](const S& s) { return to_strict_str(s.c_str()); })
        .def("setn", [](S& s, const char* t, uint32_t n) { return setn_bounded(s, t, n); })
        .def("set", [](S& s, const char* t, uint32_t n) { return s.set(t, n); })
        .def("set",
             [](S& s, const std::string& t, uint32_t n) {
                 const uint32_t r = s.set(t, n);
                 clean_behind_nul(s);
                 return r;
             })
        .def("set",
             [](S& s, const S& o, uint32_t n) {
                 const S src(o);  // o may be s itself
                 const uint32_t r = s.set(src, n);
                 clean_behind_nul(s);
                 return r;
             })
        .def("append", [](S& s, const char* t) { return copy_of(s.append(t)); })
        .def("append", [](S& s, const std::string& t) { return copy_of(s.append(t)); })
        .def("append",
             [](S& s, const S& o) {
                 const S src(o);  // appending a string to itself
                 return copy_of(s.append(src));
             })
        .def("compare",
             [](const S& s, const char* t) {
                 if (!t) throw pyb::type_error("compare() needs a text, not None");
                 return s.compare(t);
             })
        .def("compare", [](const S& s, const std::string& t) { return s.compare(t); })
        .def("compare", [](const S& s, const S& o) { return s.compare(o); })
        .def("push_back", [](S& s, char c) { s.push_back(c); })
        .def("set_zero", &S::set_zero)
        .def("front", [](const S& s) { return byte_char(s.front()); })
        .def("back", [](const S& s) { return byte_char(s.back()); })
        .def("max_size", [](const S&) { return S::max_size(); })
        .def("size", &S::size)
        .def("c_str", [](const S& s) { return to_strict_str(s.c_str()); })
        .def("data", [](const S& s) { return to_strict_str(s.c_str()); })
        .def("to_string", [](const S& s) { return to_strict_str(s.c_str()); })
        .def("empty", &S::empty)
        .def("clear", &S::clear)
        .def("do_lower_case", &S::do_lower_case)
        .def("resize", &S::resize)
        .def("set_char", [](S& s, uint32_t pos, char c, bool extend) { return s.set_char(pos, c, extend); })
        .def("set_int", [](S& s, int32_t v) { return copy_of(s.set_int(v)); })
        .def("set_uint", [](S& s, uint32_t v) { return copy_of(s.set_uint(v)); })
        .def("set_int64", [](S& s, int64_t v) { return copy_of(s.set_int64(v)); })
        .def("set_uint64", [](S& s, uint64_t v) { return copy_of(s.set_uint64(v)); })
        .def("set_values", [](S& s, const char* f, int64_t v) { return copy_of(s.set_values(f, v)); })
        .def("set_values", [](S& s, const char* f, double v) { return copy_of(s.set_values(f, v)); })
        .def("set_values", [](S& s, const char* f, const std::string& v) { return copy_of(s.set_values(f, v.c_str())); })
        .def("__iter__", [](const S& s) {
            // The bytes within the length, as one-character strs.
            pyb::list chars(s.length());
            for (uint32_t i = 0; i < s.length(); ++i) chars[i] = byte_char(s.c_str()[i]);
            return pyb::iter(chars);
        });
    pyb::implicitly_convertible<std::string, S>();
}

}  // namespace

void define_array_string_classes(pyb::module_& m) {
    define_shape(m);
    define_mdn_array<int8_t>(m, "s8");
    define_mdn_array<int32_t>(m, "int");
    define_mdn_array<float>(m, "float");
    define_mdn_array<double>(m, "double");
    define_string<42>(m, "num_string");
    define_string<194>(m, "us_string");
    define_string<250>(m, "name_string");
    define_string<2042>(m, "static_string");
}

}  // namespace bh::py
