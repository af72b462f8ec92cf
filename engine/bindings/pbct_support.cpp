// Result and argument helpers shared by the pbct binding sources.

#include "bindings/pbct_support.h"

#include <Python.h>

#include <algorithm>
#include <string>

namespace bh::py::pbct {

pyb::list int_list(const std::vector<int32_t>& values) {
    pyb::list out(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        PyObject* v = PyLong_FromLong(values[i]);
        if (!v) throw pyb::error_already_set();
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), v);
    }
    return out;
}

pyb::list clause_lists(const std::vector<std::vector<int32_t>>& clauses) {
    pyb::list out(clauses.size());
    for (size_t i = 0; i < clauses.size(); ++i)
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), int_list(clauses[i]).release().ptr());
    return out;
}

std::vector<std::vector<int32_t>> to_clauses(clause_list&& clauses) {
    std::vector<std::vector<int32_t>> out;
    out.reserve(clauses.items.size());
    for (auto& c : clauses.items) out.push_back(std::move(c.items));
    return out;
}

int64_t largest_variable(const std::vector<int32_t>& literals) {
    int64_t most = 0;
    for (int32_t l : literals) most = std::max(most, l < 0 ? -int64_t{l} : int64_t{l});
    return most;
}

int64_t largest_variable(const std::vector<PBL::WeightedLit>& literals) {
    int64_t most = 0;
    for (const PBL::WeightedLit& w : literals) most = std::max(most, w.lit < 0 ? -int64_t{w.lit} : int64_t{w.lit});
    return most;
}

void check_first_aux(int32_t first_aux, int64_t largest) {
    if (largest == 0 || first_aux > largest) return;
    throw pyb::value_error("auxiliary variables would start at " + std::to_string(first_aux) +
                           ", not above the constraint's largest variable " + std::to_string(largest) +
                           ": nothing encoded");
}

namespace detail {

namespace {

// collections.abc.Set, kept for the interpreter's lifetime. Used only with the
// interpreter lock held and without a static guard (a thread waiting on a
// guard while holding the lock would block the importing thread).
PyObject* set_class = nullptr;

}  // namespace

void load_set_class() {
    if (set_class) return;
    // collections.abc re-exports it; its source module is loaded with the
    // interpreter, collections itself is not (a few milliseconds at import).
    pyb::object abc = pyb::module_::import("_collections_abc");
    pyb::object cls = abc.attr("Set");
    if (!set_class) set_class = cls.release().ptr();
}

bool is_abstract_set(pyb::handle object) {
    load_set_class();
    const int r = PyObject_IsInstance(object.ptr(), set_class);
    if (r < 0) throw pyb::error_already_set();
    return r == 1;
}

}  // namespace detail

}  // namespace bh::py::pbct
