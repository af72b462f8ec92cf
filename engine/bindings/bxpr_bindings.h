#pragma once
// Common ground of the bxpr submodule's binding sources. Include it first in
// each of them: cast errors name both the Python and the C++ type.

#ifndef PYBIND11_DETAILED_ERROR_MESSAGES
#define PYBIND11_DETAILED_ERROR_MESSAGES
#endif

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

#include "bindings/conversions.h"
#include "bxpr/bxpr.h"

// Expressions travel as shared pointers to const nodes; the classes are held
// by shared pointers to mutable ones. These casters bridge the two and never
// take None for an expression.
namespace pybind11::detail {

template <typename T>
struct bxpr_const_ptr_caster {
    using holder_caster = copyable_holder_caster<T, std::shared_ptr<T>>;
    PYBIND11_TYPE_CASTER(std::shared_ptr<const T>, make_caster<T>::name);

    bool load(handle src, bool convert) {
        if (!src || src.is_none()) return false;
        holder_caster inner;
        if (!inner.load(src, convert)) return false;
        value = static_cast<std::shared_ptr<T>&>(inner);
        return static_cast<bool>(value);
    }

    static handle cast(const std::shared_ptr<const T>& src, return_value_policy policy, handle parent) {
        return holder_caster::cast(std::const_pointer_cast<T>(src), policy, parent);
    }
};

#define BXPR_CONST_PTR_CASTER(cls) \
    template <>                    \
    class type_caster<std::shared_ptr<const bxpr::cls>> : public bxpr_const_ptr_caster<bxpr::cls> {}

BXPR_CONST_PTR_CASTER(BaseExpr);
BXPR_CONST_PTR_CASTER(Atom);
BXPR_CONST_PTR_CASTER(Constant);
BXPR_CONST_PTR_CASTER(Known);
BXPR_CONST_PTR_CASTER(Zero);
BXPR_CONST_PTR_CASTER(One);
BXPR_CONST_PTR_CASTER(Unknown);
BXPR_CONST_PTR_CASTER(Logical);
BXPR_CONST_PTR_CASTER(Illogical);
BXPR_CONST_PTR_CASTER(Literal);
BXPR_CONST_PTR_CASTER(Complement);
BXPR_CONST_PTR_CASTER(Variable);
BXPR_CONST_PTR_CASTER(Operator);

#undef BXPR_CONST_PTR_CASTER

}  // namespace pybind11::detail

namespace bh::py::bx {

namespace pyb = pybind11;

using bxpr::ConstPtr;
using bxpr::ExprPtr;
using bxpr::ExprVec;
using bxpr::LitPtr;
using bxpr::VarPtr;
using Kind = bxpr::BaseExpr::Kind;

using expr_list = item_list<ExprPtr>;
using var_list = item_list<VarPtr>;
using const_list = item_list<ConstPtr>;
using subst_map = entry_map<VarPtr, ExprPtr>;
using point_map = entry_map<VarPtr, ConstPtr>;

// to_cnf (cnf true) or to_dnf of e, stopped by a pending signal (its
// exception, KeyboardInterrupt for Ctrl-C, is raised) and refused with
// MemoryError past bxpr::max_normal_form_terms clauses or terms.
ExprPtr stoppable_form(const bxpr::BaseExpr& e, bool cnf);

// Registration steps of the submodule, called in this order.
void define_kind(pyb::module_& m);
void define_context(pyb::module_& m);
void define_base_expr(pyb::module_& m);
void define_atoms(pyb::module_& m);
void define_operators(pyb::module_& m);
void define_array(pyb::module_& m);
void define_iterators(pyb::module_& m);
void define_functions(pyb::module_& m);

}  // namespace bh::py::bx
