// WeightedLit, PBConstraint, SimplePBConstraint, IncSimplePBConstraint and
// IncPBConstraint.

#include <pybind11/operators.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/pbct_common.h"
#include "pbl/inc_pb_constraint.h"
#include "pbl/pb_log.h"
#include "pbl/pb_constraint.h"
#include "pbl/simple_pb_constraint.h"

namespace bh::py::pbct {

namespace {

using PBL::Comparator;
using PBL::IncPBConstraint;
using PBL::IncSimplePBConstraint;
using PBL::PBConstraint;
using PBL::PBTYPE;
using PBL::SimplePBConstraint;
using PBL::WeightedLit;
using lit_list = item_list<WeightedLit>;

// A new list of new WeightedLit objects, each holding its own copy.
pyb::list weighted_literal_list(const std::vector<WeightedLit>& lits) {
    pyb::list out(lits.size());
    for (size_t i = 0; i < lits.size(); ++i)
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i),
                        pyb::cast(std::make_shared<WeightedLit>(lits[i])).release().ptr());
    return out;
}

// The text that an appending to_string gives: the argument and the object's text.
template <typename T, typename Fn>
std::string appended(std::string text, const T& object, Fn fn) {
    (object.*fn)(text);
    return text;
}

template <typename T, typename Fn>
std::string text_of(const T& object, Fn fn) {
    std::string text;
    (object.*fn)(text);
    return text;
}

// A tightening that the library refused, with its reason.
[[noreturn]] void refuse(const char* reason) {
    throw std::runtime_error(reason ? reason : PBL::not_encoded_error);
}

void check_encoded(bool done) {
    if (!done) refuse(PBL::not_encoded_error);
}

// Stands in for missing incremental data during one tightening: only the step
// that needs the data refuses; every other outcome (a bound at the initial
// one, an unsatisfiable bound, a zero bound) works without it.
class refusing_data : public PBL::IncrementalData {
public:
    void encode_new_geq(int64_t, PBL::ClauseDatabase&, PBL::AuxVarManager&, std::vector<int32_t>) override { fail(); }
    void encode_new_leq(int64_t, PBL::ClauseDatabase&, PBL::AuxVarManager&, std::vector<int32_t>) override { fail(); }

private:
    [[noreturn]] static void fail() {
        PBL::log_e(PBL::not_encoded_error);
        refuse(PBL::not_encoded_error);
    }
};

class stand_in_data {
public:
    explicit stand_in_data(IncSimplePBConstraint* c) : c_(c && !c->incremental_data ? c : nullptr) {
        if (c_) c_->incremental_data = instance();
    }
    ~stand_in_data() {
        if (c_ && c_->incremental_data == instance()) c_->incremental_data.reset();
    }
    stand_in_data(const stand_in_data&) = delete;
    stand_in_data& operator=(const stand_in_data&) = delete;

private:
    static const std::shared_ptr<PBL::IncrementalData>& instance() {
        static const std::shared_ptr<PBL::IncrementalData> data = std::make_shared<refusing_data>();
        return data;
    }
    IncSimplePBConstraint* c_;
};

void tighten_simple(IncSimplePBConstraint& c, bool lower, int64_t bound, PBL::ClauseDatabase& formula,
                    PBL::AuxVarManager& aux) {
    stand_in_data stand_in(&c);
    conditional_guard guard(formula);
    check_encoded(lower ? c.encode_new_geq(bound, formula, aux) : c.encode_new_leq(bound, formula, aux));
}

void tighten(IncPBConstraint& c, bool lower, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux) {
    // A bound not inside the initial one changes nothing, encoded or not.
    if (lower ? bound <= c.init_geq : bound >= c.init_leq) return;
    const std::shared_ptr<IncSimplePBConstraint>& target =
        c.separate_leq_geq ? (lower ? c.geq_inc_simple_pb_constraint : c.leq_inc_simple_pb_constraint)
                           : c.inc_simple_pb_constraint;
    stand_in_data stand_in(target.get());
    conditional_guard guard(formula);
    if (!(lower ? c.encode_new_geq(bound, formula, aux) : c.encode_new_leq(bound, formula, aux)))
        refuse(c.tightening_error(lower));
}

}  // namespace

void define_weighted_lit(pyb::module_& m) {
    pyb::class_<WeightedLit, std::shared_ptr<WeightedLit>>(m, "WeightedLit")
        .def(pyb::init<>(), "Literal 0 with weight 0.")
        .def(pyb::init<int32_t, int64_t>(), arg("lit"), arg("weight"), pos,
             "The term weight * lit (lit a signed variable number).")
        .def(pyb::init<const WeightedLit&>(), arg("other"), pos, "A copy of other.")
        .def_property(
            "lit", [](const WeightedLit& w) { return w.lit; }, [](WeightedLit& w, int32_t v) { w.lit = v; })
        .def_property(
            "weight", [](const WeightedLit& w) { return w.weight; }, [](WeightedLit& w, int64_t v) { w.weight = v; })
        .def(
            "__lt__", [](const WeightedLit& a, const WeightedLit& b) { return a < b; }, pyb::is_operator(),
            arg("other"), pos, "Compares the literals.")
        .def(
            "__gt__", [](const WeightedLit& a, const WeightedLit& b) { return a > b; }, pyb::is_operator(),
            arg("other"), pos, "Compares the literals.")
        .def(
            "__eq__", [](const WeightedLit& a, const WeightedLit& b) { return a == b; }, pyb::is_operator(),
            arg("other"), pos, "Whether the literals are equal (weights are not compared).")
        .def(
            "__ne__", [](const WeightedLit& a, const WeightedLit& b) { return a != b; }, pyb::is_operator(),
            arg("other"), pos, "Whether the literals differ.")
        .def_static("comp_variable_asc", &WeightedLit::comp_variable_asc, arg("a"), arg("b"), pos,
                    "a.weight < b.weight.")
        .def_static("comp_variable_des", &WeightedLit::comp_variable_des, arg("a"), arg("b"), pos,
                    "a.weight > b.weight.")
        .def_static("comp_variable_des_var", &WeightedLit::comp_variable_des_var, arg("a"), arg("b"), pos,
                    "abs(a.lit) > abs(b.lit).")
        .def(
            "__repr__", [](const WeightedLit& w) { return text_of(w, &WeightedLit::to_string); },
            "The text \"[lit, weight]\".")
        .def(
            "__str__", [](const WeightedLit& w) { return text_of(w, &WeightedLit::to_string); },
            "The text \"[lit, weight]\".")
        .def(
            "to_string",
            [](const WeightedLit& w, std::string text) {
                return appended(std::move(text), w, &WeightedLit::to_string);
            },
            arg("text"), pos, "text followed by the term's text.");
}

void define_constraint(pyb::module_& m) {
    pyb::class_<PBConstraint, std::shared_ptr<PBConstraint>>(m, "PBConstraint")
        .def(pyb::init<>(), "The empty constraint: no terms, LEQ, both bounds 0.")
        .def(pyb::init<const PBConstraint&>(), arg("other"), pos, "A copy of other's constraint part.")
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t bound) {
                 return std::make_shared<PBConstraint>(lits.items, comparator, bound);
             }),
             arg("literals"), arg("comparator"), arg("bound"), pos,
             "sum(literals) <= bound (LEQ), >= bound (GEQ) or == bound (BOTH); literals are WeightedLit terms.")
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t leq, int64_t geq) {
                 return std::make_shared<PBConstraint>(lits.items, comparator, leq, geq);
             }),
             arg("literals"), arg("comparator"), arg("leq"), arg("geq"), pos,
             "With BOTH: geq <= sum(literals) <= leq (the upper bound comes first); LEQ and GEQ use their own bound.")
        .def("add_conditional", &PBConstraint::add_conditional, arg("lit"), pos,
             "Adds lit to the conditionals: the constraint then needs to hold only where lit is true.")
        .def(
            "add_conditionals", [](PBConstraint& c, literal_list lits) { c.add_conditionals(std::move(lits.items)); },
            arg("lits"), pos, "Adds each literal of lits to the conditionals, in order.")
        .def("clear_conditionals", &PBConstraint::clear_conditionals, "Removes every conditional.")
        .def(
            "get_conditionals", [](const PBConstraint& c) { return int_list(c.get_conditionals()); },
            "The conditionals, as a new list.")
        .def(
            "weighted_literals", [](const PBConstraint& c) { return weighted_literal_list(c.weighted_literals()); },
            "The terms, as a new list of WeightedLit copies.")
        .def(
            "get_weighted_literals",
            [](const PBConstraint& c) { return weighted_literal_list(c.get_weighted_literals()); },
            "The terms, as a new list of WeightedLit copies.")
        .def("get_leq", &PBConstraint::get_leq, "The upper bound (of LEQ and BOTH).")
        .def("get_geq", &PBConstraint::get_geq, "The lower bound (of GEQ and BOTH).")
        .def("set_leq", &PBConstraint::set_leq, arg("value"), pos, "Sets the upper bound; the comparator stays.")
        .def("set_geq", &PBConstraint::set_geq, arg("value"), pos, "Sets the lower bound; the comparator stays.")
        .def("get_comparator", &PBConstraint::get_comparator, "The comparator: LEQ, GEQ or BOTH.")
        .def("set_comparator", &PBConstraint::set_comparator, arg("comparator"), pos,
             "Sets the comparator; the bounds stay.")
        .def("get_leq_constraint", &PBConstraint::get_leq_constraint,
             "A new constraint of the upper-bound half: sum <= leq.")
        .def("get_geq_constraint", &PBConstraint::get_geq_constraint,
             "A new constraint of the lower-bound half: sum >= geq.")
        .def("get_min_sum", &PBConstraint::get_min_sum, "The sum of the negative weights.")
        .def("get_max_sum", &PBConstraint::get_max_sum, "The sum of the positive weights.")
        .def("get_n", &PBConstraint::get_n, "The number of terms.")
        .def("print_geq", &PBConstraint::print_geq, arg("to_error"), pos,
             "Logs the constraint as a >= inequality (at error level when to_error).")
        .def("print", &PBConstraint::print, arg("to_error"), pos, "Logs the constraint (at error level when to_error).")
        .def("print_nonl", &PBConstraint::print_nonl, arg("to_error"), pos,
             "Logs the constraint without a line end (at error level when to_error).")
        .def(
            "to_string",
            [](const PBConstraint& c, std::string text) {
                return appended(std::move(text), c, &PBConstraint::to_string);
            },
            arg("text"), pos, "text followed by the term list.")
        .def(
            "to_string2",
            [](const PBConstraint& c, std::string text) {
                return appended(std::move(text), c, &PBConstraint::to_string2);
            },
            arg("text"), pos, "text followed by the inequality.")
        .def(
            "__str__", [](const PBConstraint& c) { return text_of(c, &PBConstraint::to_string); }, "The term list.")
        .def(
            "__repr__", [](const PBConstraint& c) { return text_of(c, &PBConstraint::to_string2); }, "The inequality.");
}

void define_simple_constraints(pyb::module_& m) {
    pyb::class_<SimplePBConstraint, PBConstraint, std::shared_ptr<SimplePBConstraint>>(m, "SimplePBConstraint")
        .def(pyb::init<>(), "An empty constraint of type DONTCARE.")
        .def(pyb::init<const SimplePBConstraint&>(), arg("other"), pos, "A copy of other.")
        .def(pyb::init([](int64_t max_sum, int64_t max_weight, PBTYPE type, lit_list lits, Comparator comparator,
                          int64_t bound) {
                 return std::make_shared<SimplePBConstraint>(max_sum, max_weight, type, lits.items, comparator, bound);
             }),
             arg("max_sum"), arg("max_weight"), arg("type"), arg("literals"), arg("comparator"), arg("bound"), pos,
             "A pre-encoded constraint of the given type, sum and weight figures, and bound.")
        .def(pyb::init([](int64_t max_sum, int64_t max_weight, PBTYPE type, lit_list lits, Comparator comparator,
                          int64_t leq, int64_t geq) {
                 return std::make_shared<SimplePBConstraint>(max_sum, max_weight, type, lits.items, comparator, leq,
                                                             geq);
             }),
             arg("max_sum"), arg("max_weight"), arg("type"), arg("literals"), arg("comparator"), arg("leq"), arg("geq"),
             pos, "The same with both bounds: geq <= sum <= leq (the upper bound first).")
        .def("get_type", &SimplePBConstraint::get_type, "The type (PBTYPE) the pre-encoding gave the constraint.")
        .def("get_max_weight", &SimplePBConstraint::get_max_weight, "The largest weight given at construction.")
        .def("get_max_sum", &SimplePBConstraint::get_max_sum, "The sum given at construction.")
        .def("print", &SimplePBConstraint::print, arg("to_error"), pos,
             "Logs the constraint (at error level when to_error).")
        .def("print_nonl", &SimplePBConstraint::print_nonl, arg("to_error"), pos,
             "Logs the constraint without a line end (at error level when to_error).")
        .def(
            "to_string",
            [](const SimplePBConstraint& c, std::string text) {
                return appended(std::move(text), c, &SimplePBConstraint::to_string);
            },
            arg("text"), pos, "text followed by the constraint's text.")
        .def(
            "__str__", [](const SimplePBConstraint& c) { return text_of(c, &SimplePBConstraint::to_string); },
            "The type and the term list.")
        .def(
            "__repr__", [](const SimplePBConstraint& c) { return text_of(c, &SimplePBConstraint::to_string); },
            "The type and the term list.");

    pyb::class_<IncSimplePBConstraint, SimplePBConstraint, std::shared_ptr<IncSimplePBConstraint>>(
        m, "IncSimplePBConstraint")
        .def(pyb::init<>(), "An empty incremental constraint of type DONTCARE.")
        .def(pyb::init<const IncSimplePBConstraint&>(), arg("other"), pos, "A copy of other.")
        .def(pyb::init([](int64_t max_sum, int64_t max_weight, int64_t offset, PBTYPE type, lit_list lits,
                          Comparator comparator, int64_t bound) {
                 return std::make_shared<IncSimplePBConstraint>(max_sum, max_weight, offset, type, lits.items,
                                                                comparator, bound);
             }),
             arg("max_sum"), arg("max_weight"), arg("offset"), arg("type"), arg("literals"), arg("comparator"),
             arg("bound"), pos, "A pre-encoded incremental constraint; offset is added to every new bound.")
        .def(pyb::init([](int64_t max_sum, int64_t max_weight, int64_t offset, PBTYPE type, lit_list lits,
                          Comparator comparator, int64_t leq, int64_t geq) {
                 return std::make_shared<IncSimplePBConstraint>(max_sum, max_weight, offset, type, lits.items,
                                                                comparator, leq, geq);
             }),
             arg("max_sum"), arg("max_weight"), arg("offset"), arg("type"), arg("literals"), arg("comparator"),
             arg("leq"), arg("geq"), pos, "The same with both bounds: geq <= sum <= leq (the upper bound first).")
        .def("set_incremental_data", &IncSimplePBConstraint::set_incremental_data, arg("data"), pos,
             "Takes native incremental data only (no Python object is one).")
        .def(
            "encode_new_geq",
            [](IncSimplePBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux) {
                tighten_simple(c, true, bound, formula, aux);
            },
            arg("bound"), arg("formula"), arg("aux_vars"), pos,
            "Raises the lower bound to bound, adding the clauses to the database formula.")
        .def(
            "encode_new_leq",
            [](IncSimplePBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux) {
                tighten_simple(c, false, bound, formula, aux);
            },
            arg("bound"), arg("formula"), arg("aux_vars"), pos,
            "Lowers the upper bound to bound, adding the clauses to the database formula.");
}

void define_inc_constraint(pyb::module_& m) {
    pyb::class_<IncPBConstraint, std::shared_ptr<IncPBConstraint>>(m, "IncPBConstraint")
        .def(pyb::init<>(), "The empty incremental constraint: no terms, LEQ, both bounds 0.")
        .def(pyb::init<const IncPBConstraint&>(), arg("other"), pos, "A copy of other.")
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t bound) {
                 return std::make_shared<IncPBConstraint>(lits.items, comparator, bound);
             }),
             arg("literals"), arg("comparator"), arg("bound"), pos,
             "sum(literals) <= bound (LEQ), >= bound (GEQ) or == bound (BOTH), to be tightened later.")
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t leq, int64_t geq) {
                 return std::make_shared<IncPBConstraint>(lits.items, comparator, leq, geq);
             }),
             arg("literals"), arg("comparator"), arg("leq"), arg("geq"), pos,
             "With BOTH: geq <= sum(literals) <= leq (the upper bound comes first).")
        .def("add_conditional", &IncPBConstraint::add_conditional, arg("lit"), pos,
             "Adds lit to the conditionals: the constraint then needs to hold only where lit is true.")
        .def(
            "add_conditionals",
            [](IncPBConstraint& c, literal_list lits) { c.add_conditionals(std::move(lits.items)); }, arg("lits"), pos,
            "Adds each literal of lits to the conditionals, in order.")
        .def("clear_conditionals", &IncPBConstraint::clear_conditionals, "Removes every conditional.")
        .def(
            "get_conditionals", [](const IncPBConstraint& c) { return int_list(c.get_conditionals()); },
            "The conditionals, as a new list.")
        .def(
            "get_weighted_literals",
            [](const IncPBConstraint& c) { return weighted_literal_list(c.get_weighted_literals()); },
            "The terms, as a new list of WeightedLit copies.")
        .def("get_leq", &IncPBConstraint::get_leq, "The upper bound (of LEQ and BOTH).")
        .def("get_geq", &IncPBConstraint::get_geq, "The lower bound (of GEQ and BOTH).")
        .def("get_comparator", &IncPBConstraint::get_comparator, "The comparator: LEQ, GEQ or BOTH.")
        .def("set_comparator", &IncPBConstraint::set_comparator, arg("comparator"), pos,
             "Sets the comparator; the bounds stay.")
        .def("get_leq_constraint", &IncPBConstraint::get_leq_constraint,
             "A new incremental constraint of the upper-bound half.")
        .def("get_geq_constraint", &IncPBConstraint::get_geq_constraint,
             "A new incremental constraint of the lower-bound half.")
        .def(
            "get_inc_simple_pb_constraint", [](const IncPBConstraint& c) { return c.get_inc_simple_pb_constraint(); },
            "The IncSimplePBConstraint that the initial encoding left (None before it).")
        .def("set_inc_simple_pb_constraint", &IncPBConstraint::set_inc_simple_pb_constraint, arg("c"), pos,
             "Shares c as the constraint that receives new bounds.")
        .def("set_leq_inc_simple_pb_constraint", &IncPBConstraint::set_leq_inc_simple_pb_constraint, arg("c"), pos,
             "Shares c as the part that receives new upper bounds (the bounds are split from now on).")
        .def("set_geq_inc_simple_pb_constraint", &IncPBConstraint::set_geq_inc_simple_pb_constraint, arg("c"), pos,
             "Shares c as the part that receives new lower bounds (the bounds are split from now on).")
        .def(
            "encode_new_leq",
            [](IncPBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux) {
                tighten(c, false, bound, formula, aux);
            },
            arg("bound"), arg("formula"), arg("aux_vars"), pos,
            "After pb2cnf.encode_inc_inital: lowers the upper bound to bound, adding the clauses to formula.")
        .def(
            "encode_new_geq",
            [](IncPBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux) {
                tighten(c, true, bound, formula, aux);
            },
            arg("bound"), arg("formula"), arg("aux_vars"), pos,
            "After pb2cnf.encode_inc_inital: raises the lower bound to bound, adding the clauses to formula.")
        .def("get_non_inc_constraint", &IncPBConstraint::get_non_inc_constraint,
             "The same constraint as a new PBConstraint.")
        .def(
            "get_n", [](const IncPBConstraint& c) { return static_cast<uint64_t>(c.get_weighted_literals().size()); },
            "The number of terms.")
        .def("print", &IncPBConstraint::print, "Logs the constraint.")
        .def(
            "to_string",
            [](const IncPBConstraint& c, std::string text) {
                return appended(std::move(text), c, &IncPBConstraint::to_string);
            },
            arg("text"), pos, "text followed by the term list.")
        .def(
            "to_string2",
            [](const IncPBConstraint& c, std::string text) {
                return appended(std::move(text), c, &IncPBConstraint::to_string2);
            },
            arg("text"), pos, "text followed by the inequality.")
        .def(
            "__str__", [](const IncPBConstraint& c) { return text_of(c, &IncPBConstraint::to_string); },
            "The term list.")
        .def(
            "__repr__", [](const IncPBConstraint& c) { return text_of(c, &IncPBConstraint::to_string2); },
            "The inequality.");
}

}  // namespace bh::py::pbct
