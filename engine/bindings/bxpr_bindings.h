#pragma once
// Common ground of the bxpr submodule's binding sources. Include it first in
// each of them: cast errors name both the Python and the C++ type.

#ifndef PYBIND11_DETAILED_ERROR_MESSAGES
#define PYBIND11_DETAILED_ERROR_MESSAGES
#endif

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string_view>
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

// One-line help texts of the methods that several classes register.
namespace doc {
inline constexpr const char* depth = "The number of operator levels (0 for an atom).";
inline constexpr const char* size = "The number of nodes.";
inline constexpr const char* is_cnf = "Whether the expression is in conjunctive normal form.";
inline constexpr const char* is_dnf = "Whether the expression is in disjunctive normal form.";
inline constexpr const char* tseytin =
    "An equisatisfiable CNF whose auxiliary variables are made in ctx under names from auxvarname.";
inline constexpr const char* compose =
    "The expression with each Variable of the dict mapping replaced by its expression.";
}  // namespace doc

// The parameterless forms (simplify, to_binop, to_cnf, to_dnf, to_latop,
// to_posop) that a class registers itself, self of that class, in the order
// of `names`.
template <typename C, typename Class>
void def_forms_named(Class& cls, std::initializer_list<const char*> names) {
    struct form {
        const char* name;
        ExprPtr (bxpr::BaseExpr::*fn)() const;
        const char* help;
    };
    static constexpr form forms[] = {
        {"simplify", &bxpr::BaseExpr::simplify, "The expression simplified."},
        {"to_binop", &bxpr::BaseExpr::to_binop, "The same function with binary operators only."},
        {"to_cnf", &bxpr::BaseExpr::to_cnf, "An equivalent CNF (no new variables; may grow large, see tseytin)."},
        {"to_dnf", &bxpr::BaseExpr::to_dnf, "An equivalent DNF."},
        {"to_latop", &bxpr::BaseExpr::to_latop, "The same function with NOT, OR and AND only."},
        {"to_posop", &bxpr::BaseExpr::to_posop, "The same function with negations pushed to the literals."},
    };
    for (const char* name : names)
        for (const form& f : forms)
            if (std::string_view(f.name) == name) {
                const auto fn = f.fn;
                cls.def(
                    f.name, [fn](const C& e) { return (e.*fn)(); }, f.help);
            }
}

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
