#pragma once
// What the pbct binding sources share: argument types, result helpers and the
// registration routine of each class family.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bindings/conversions.h"
#include "pbl/clause_database.h"

namespace bh::py::pbct {

namespace pyb = pybind11;

using literal_list = item_list<int32_t>;
using weight_list = item_list<int64_t>;
using clause_list = item_list<item_list<int32_t>>;

// A set of texts: a set, a frozenset or a dict keys view; in the conversion
// pass any collections.abc.Set.
struct text_set {
    std::set<std::string> items;
};

// A new Python list of ints.
pyb::list int_list(const std::vector<int32_t>& values);
// A new Python list of lists of ints.
pyb::list clause_lists(const std::vector<std::vector<int32_t>>& clauses);
// The clauses of a clause-list argument as library vectors.
std::vector<std::vector<int32_t>> to_clauses(clause_list&& clauses);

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

namespace detail {
// True for instances of collections.abc.Set; the class is looked up once by
// load_set_class (at module import). Both need the interpreter lock.
bool is_abstract_set(pyb::handle object);
void load_set_class();
}  // namespace detail

}  // namespace bh::py::pbct

namespace pybind11::detail {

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
