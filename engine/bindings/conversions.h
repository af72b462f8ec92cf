#pragma once
// Argument conversions shared by every binding: sequences of numbers and
// mappings, accepted in more forms than pybind11's own casters take.
//
// A sequence parameter takes any sequence except str and bytes; in the
// conversion pass also sets, frozensets, generators, dict views, map and zip
// objects (read out into a tuple first). A mapping parameter takes any
// collections.abc.Mapping.

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <map>
#include <string_view>
#include <vector>

namespace bh::py {

// The items of a sequence argument, converted one by one.
template <typename T>
struct item_list {
    std::vector<T> items;
};

// Exactly N items of a sequence argument (a list of another length does not
// match), converted one by one.
template <typename T, size_t N>
struct item_array {
    std::array<T, N> items{};
};

// The entries of a mapping argument, converted one by one.
template <typename K, typename V>
struct entry_map {
    std::map<K, V> entries;
};

using text_mapping = entry_map<std::string, std::string>;

// Engine text to a new str, decoded as UTF-8 with Python's error handler
// `errors` ("strict" raises UnicodeDecodeError).
pybind11::str decode_text(std::string_view text, const char* errors);

// Engine text (names and the texts made from them) to a new str. Readers
// take names byte for byte, so bytes that are not UTF-8 read back as U+FFFD
// instead of raising.
inline pybind11::str text_to_str(std::string_view text) { return decode_text(text, "replace"); }

// Refuses a file name that holds a NUL character (the C library would take
// the NUL as its end and use another file) with ValueError: "<what> holds a
// NUL character: '<name>'". Needs no interpreter lock.
void check_file_name(std::string_view name, const char* what = "file name");

namespace detail {

// The iterable objects taken in the conversion pass besides sequences.
bool is_loose_iterable(PyObject* object) noexcept;
// True for instances of collections.abc.Mapping.
bool is_mapping(pybind11::handle object);
// The object whose items a sequence parameter reads: the argument itself
// when it is a sequence, in the conversion pass also a tuple read out of a
// loose iterable. False for str, bytes and anything else.
bool sequence_source(pybind11::handle src, bool convert, pybind11::object& source);
// Looks up the abstract classes is_mapping uses (done at module import; later
// calls return at once). Needs the interpreter lock.
void load_abstract_classes();

}  // namespace detail
}  // namespace bh::py

namespace pybind11::detail {

template <typename T>
struct type_caster<bh::py::item_list<T>> {
    using value_conv = make_caster<T>;
    PYBIND11_TYPE_CASTER(bh::py::item_list<T>, const_name("collections.abc.Sequence[") + value_conv::name +
                                                   const_name("]"));

    bool load(handle src, bool convert) {
        object source;
        if (!bh::py::detail::sequence_source(src, convert, source)) return false;
        const Py_ssize_t size = PySequence_Size(source.ptr());
        if (size < 0) throw error_already_set();
        value.items.clear();
        value.items.reserve(static_cast<size_t>(size));
        for (handle item : iter(source)) {
            value_conv conv;
            if (!conv.load(item, convert)) return false;
            value.items.push_back(cast_op<T&&>(std::move(conv)));
        }
        return true;
    }

    static handle cast(const bh::py::item_list<T>& src, return_value_policy policy, handle parent) {
        list out(src.items.size());
        size_t i = 0;
        for (const T& item : src.items) {
            object o = reinterpret_steal<object>(value_conv::cast(item, policy, parent));
            if (!o) return handle();
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i++), o.release().ptr());
        }
        return out.release();
    }
};

template <typename T, size_t N>
struct type_caster<bh::py::item_array<T, N>> {
    using value_conv = make_caster<T>;
    using array_type = bh::py::item_array<T, N>;
    PYBIND11_TYPE_CASTER(array_type, const_name("List[") + value_conv::name + const_name("[") + const_name<N>() +
                                         const_name("]]"));

    bool load(handle src, bool convert) {
        object source;
        if (!bh::py::detail::sequence_source(src, convert, source)) return false;
        const Py_ssize_t size = PySequence_Size(source.ptr());
        if (size < 0) throw error_already_set();
        if (static_cast<size_t>(size) != N) return false;
        size_t i = 0;
        for (handle item : iter(source)) {
            value_conv conv;
            // A sequence that yields more items than its length says.
            if (i == N || !conv.load(item, convert)) return false;
            value.items[i++] = cast_op<T&&>(std::move(conv));
        }
        return i == N;
    }

    static handle cast(const array_type& src, return_value_policy policy, handle parent) {
        list out(N);
        for (size_t i = 0; i < N; ++i) {
            object o = reinterpret_steal<object>(value_conv::cast(src.items[i], policy, parent));
            if (!o) return handle();
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), o.release().ptr());
        }
        return out.release();
    }
};

template <typename K, typename V>
struct type_caster<bh::py::entry_map<K, V>> {
    using key_conv = make_caster<K>;
    using value_conv = make_caster<V>;
    using map_type = bh::py::entry_map<K, V>;
    PYBIND11_TYPE_CASTER(map_type, const_name("collections.abc.Mapping[") + key_conv::name +
                                                      const_name(", ") + value_conv::name + const_name("]"));

    bool load(handle src, bool convert) {
        if (!src || !bh::py::detail::is_mapping(src)) return false;
        value.entries.clear();
        object items = src.attr("items")();
        for (handle pair : iter(items)) {
            object key = reinterpret_steal<object>(PySequence_GetItem(pair.ptr(), 0));
            object val = reinterpret_steal<object>(PySequence_GetItem(pair.ptr(), 1));
            if (!key || !val) throw error_already_set();
            key_conv kc;
            value_conv vc;
            if (!kc.load(key, convert) || !vc.load(val, convert)) return false;
            value.entries.insert_or_assign(cast_op<K&&>(std::move(kc)), cast_op<V&&>(std::move(vc)));
        }
        return true;
    }

    static handle cast(const bh::py::entry_map<K, V>& src, return_value_policy policy, handle parent) {
        dict out;
        for (const auto& [k, v] : src.entries) {
            object key = reinterpret_steal<object>(key_conv::cast(k, policy, parent));
            object val = reinterpret_steal<object>(value_conv::cast(v, policy, parent));
            if (!key || !val) return handle();
            out[key] = val;
        }
        return out.release();
    }
};

}  // namespace pybind11::detail
