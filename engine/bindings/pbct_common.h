#pragma once
// What the pbct binding sources share: argument types, the guard of pushed
// conditionals and the registration routine of each class family.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bindings/conversions.h"
#include "bindings/pbct_support.h"
#include "pbl/clause_database.h"
#include "pbl/pb_constraint.h"

namespace bh::py::pbct {

// The formula argument of the list road: its clauses, converted, and the
// caller's list when the argument is a list (the encoding's clauses are
// appended to it; other sequences are left as they are).
struct clause_sink {
    clause_list clauses;
    pyb::object target;
};

// A set of texts: a set, a frozenset or a dict keys view; in the conversion
// pass any collections.abc.Set.
struct text_set {
    std::set<std::string> items;
};

// An exception out of a Python sink may leave the conditionals that an
// encoding pushed on the database: the guard takes them off again.
class conditional_guard {
public:
    explicit conditional_guard(PBL::ClauseDatabase& db) : db_(db), depth_(db.get_conditionals().size()) {}
    ~conditional_guard() {
        std::vector<int32_t>& stack = db_.get_conditionals();
        if (stack.size() > depth_) stack.resize(depth_);
    }
    conditional_guard(const conditional_guard&) = delete;
    conditional_guard& operator=(const conditional_guard&) = delete;

private:
    PBL::ClauseDatabase& db_;
    size_t depth_;
};

// Registration, one routine per family, called in registration order.
void define_enums(pyb::module_& m);
void define_config(pyb::module_& m);
void define_statistic(pyb::module_& m);
void define_databases(pyb::module_& m);
void define_weighted_lit(pyb::module_& m);
void define_parser(pyb::module_& m);
void define_encoder(pyb::module_& m);
void define_constraint(pyb::module_& m);
void define_simple_constraints(pyb::module_& m);
void define_inc_constraint(pyb::module_& m);
void define_aux_var_manager(pyb::module_& m);

}  // namespace bh::py::pbct

namespace pybind11::detail {

template <>
struct type_caster<bh::py::pbct::clause_sink> {
    using list_conv = make_caster<bh::py::pbct::clause_list>;
    PYBIND11_TYPE_CASTER(bh::py::pbct::clause_sink, list_conv::name);

    bool load(handle src, bool convert) {
        list_conv conv;
        if (!conv.load(src, convert)) return false;
        value.clauses = cast_op<bh::py::pbct::clause_list&&>(std::move(conv));
        value.target = PyList_Check(src.ptr()) ? reinterpret_borrow<object>(src) : object(none());
        return true;
    }

    static handle cast(const bh::py::pbct::clause_sink& src, return_value_policy policy, handle parent) {
        return list_conv::cast(src.clauses, policy, parent);
    }
};

template <>
struct type_caster<bh::py::pbct::text_set> {
    PYBIND11_TYPE_CASTER(bh::py::pbct::text_set, const_name("collections.abc.Set[str]"));

    bool load(handle src, bool convert) {
        if (!src) return false;
        PyObject* p = src.ptr();
        if (!PyAnySet_Check(p) && !PyDictKeys_Check(p) && !(convert && bh::py::pbct::detail::is_abstract_set(src)))
            return false;
        value.items.clear();
        for (handle item : iter(src)) {
            make_caster<std::string> conv;
            if (!PyUnicode_Check(item.ptr()) || !conv.load(item, convert)) return false;
            value.items.insert(cast_op<std::string&&>(std::move(conv)));
        }
        return true;
    }

    static handle cast(const bh::py::pbct::text_set& src, return_value_policy, handle) {
        set out;
        for (const std::string& s : src.items) out.add(str(s));
        return out.release();
    }
};

}  // namespace pybind11::detail
