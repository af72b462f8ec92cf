// The typed vector classes s8_vector ... double_vector over bh::bh_vector<T>.

#include <algorithm>
#include <cstdint>
#include <string>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/element_iterator.h"
#include "bindings/lp_common.h"
#include "base/bh_vector.h"

namespace bh::py {

namespace {

// Asks the memory check before count items are made. A count beyond the
// largest of a vector (2^64 - 1 bytes over the item size, at most 2^63 - 1)
// is the length error "vector too long" (ValueError), naming the argument
// after it; a count within it that the memory (or this library's vector)
// cannot hold is a MemoryError.
template <typename T>
void ask_for_items(size_t count, const char* what) {
    constexpr uint64_t most = std::min<uint64_t>(PTRDIFF_MAX, SIZE_MAX / sizeof(T));
    reserve_items_within(what, count, sizeof(T), most, "a vector");
}

template <typename T>
void define_typed_vector(pyb::module_& m, const char* suffix) {
    using vector = bh_vector<T>;
    const std::string name = std::string(suffix) + "_vector";
    // The iterator class is made now: made at the first iteration, it could
    // meet a memory too short to make a class.
    ensure_element_iterator_class<T>();

    pyb::class_<vector>(m, name.c_str())
        .def(pyb::init<>())
        .def(pyb::init([](const item_list<T>& values) { return new vector(values.items); }))
        .def(pyb::init([](size_t count, T value) {
            ask_for_items<T>(count, "count");
            return new vector(count, value);
        }))
        .def("__getitem__", [](const vector& v, uint32_t index) { return v.at(index); })
        .def("__setitem__", [](vector& v, uint32_t index, T value) { v.at(index) = value; })
        .def("__len__", [](const vector& v) { return v.size(); })
        .def("__str__", [](const vector& v, const char* delimiter) { return v.to_string(delimiter); },
             pyb::arg("delimiter") = " ")
        .def("__repr__", [](const vector& v, const char* delimiter) { return v.to_string(delimiter); },
             pyb::arg("delimiter") = " ")
        .def("assign_from", [](vector& v, const vector& other) { v.assign_from(other); })
        .def("assign_from", [](vector& v, const item_list<T>& values) { v.assign_from(values.items); })
        .def("insert_to_end", [](vector& v, const item_list<T>& values) { v.insert_to_end(values.items); })
        .def("__eq__", [](const vector& a, const vector& b) { return a == b; }, pyb::is_operator())
        .def("release", &vector::release)
        .def("back_pop",
             [](vector& v) {
                 // An empty vector has no last item to give, as for back().
                 if (v.empty()) throw pyb::index_error("invalid vector subscript");
                 return v.back_pop();
             })
        .def("shrink_back", &vector::shrink_back)
        .def("sort", &vector::sort)
        .def("fill", &vector::fill)
        .def("fill_range",
             [](vector& v, size_t count, T start) {
                 if (count > v.size()) ask_for_items<T>(count, "fill_range: count");
                 v.fill_range(count, start);
             })
        .def("is_present", &vector::is_present)
        .def("to_string", [](const vector& v, const char* delimiter) { return v.to_string(delimiter); },
             pyb::arg("delimiter") = " ")
        .def("push_back", [](vector& v, T value) { v.push_back(value); })
        .def("pop_back",
             [](vector& v) {
                 if (!v.empty()) v.pop_back();
             })
        .def("empty", [](const vector& v) { return v.empty(); })
        .def("capacity", [](const vector& v) { return v.capacity(); })
        .def("front", [](const vector& v) { return v.at(0); })
        .def("back", [](const vector& v) { return v.at(v.size() - 1); })
        .def("__iter__", [](pyb::handle self) { return make_element_iterator<T>(self, self.cast<const vector&>()); });

    pyb::implicitly_convertible<pyb::list, vector>();
}

}  // namespace

void define_typed_vectors(pyb::module_& m) {
    define_typed_vector<int8_t>(m, "s8");
    define_typed_vector<uint8_t>(m, "u8");
    define_typed_vector<int32_t>(m, "int");
    define_typed_vector<uint32_t>(m, "u32");
    define_typed_vector<int64_t>(m, "s64");
    define_typed_vector<uint64_t>(m, "u64");
    define_typed_vector<float>(m, "float");
    define_typed_vector<double>(m, "double");
}

}  // namespace bh::py
