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
    // The list starts with empty slots, and PyList_SET_ITEM takes over the reference it is given,
    // hence release(): without it the temporary would drop the object and leave a dangling entry.
    // Every slot from 0 to size - 1 must be filled before Python sees the list. Since the entries
    // are copies, setting a weight on one of them leaves the constraint unchanged.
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

// Works like appended with an empty start. Fn is the member pointer to call, so a caller picks
// to_string or to_string2 and one helper serves both __str__ and __repr__.
template <typename T, typename Fn>
std::string text_of(const T& object, Fn fn) {
    std::string text;
    (object.*fn)(text);
    return text;
}

// A tightening that the library refused, with its reason.
[[noreturn]] void refuse(const char* reason) {
    // A null reason falls back to the general text, since building a std::string from a null
    // pointer is undefined. pybind11 turns the runtime_error into Python's RuntimeError.
    throw std::runtime_error(reason ? reason : PBL::not_encoded_error);
}

// Turns the library's false result into an exception, so that a script cannot overlook a
// tightening that was not done.
void check_encoded(bool done) {
    if (!done) refuse(PBL::not_encoded_error);
}

// Stands in for missing incremental data during one tightening: only the step
// that needs the data refuses; every other outcome (a bound at the initial
// one, an unsatisfiable bound, a zero bound) works without it.
class refusing_data : public PBL::IncrementalData {
public:
    // Both overrides ignore their arguments and throw, so a call that gets this far adds no clause
    // through this object.
    void encode_new_geq(int64_t, PBL::ClauseDatabase&, PBL::AuxVarManager&, std::vector<int32_t>) override { fail(); }
    void encode_new_leq(int64_t, PBL::ClauseDatabase&, PBL::AuxVarManager&, std::vector<int32_t>) override { fail(); }

private:
    // Logs first, because the throw leaves at once. The exception passes up through the library's
    // encode_new_geq or encode_new_leq, and on the way the guards in tighten or tighten_simple are
    // unwound.
    [[noreturn]] static void fail() {
        PBL::log_e(PBL::not_encoded_error);
        refuse(PBL::not_encoded_error);
    }
};

// Puts the refusing object into a constraint for the length of one scope and takes it out again,
// also when the call throws. Without the removal, the constraint would look as if it had been
// encoded.
class stand_in_data {
public:
    // c_ is set only when there is a constraint and it has no data yet. Real data is therefore
    // never replaced, and for a null pointer or an already encoded constraint both this
    // constructor and the destructor do nothing.
    explicit stand_in_data(IncSimplePBConstraint* c) : c_(c && !c->incremental_data ? c : nullptr) {
        if (c_) c_->incremental_data = instance();
    }
    // Compares with the shared instance before resetting: if the call itself put other data into
    // the constraint, that data stays.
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
    // Not owned: the constraint must outlive this object. Null means there is nothing to undo.
    IncSimplePBConstraint* c_;
};

void tighten_simple(IncSimplePBConstraint& c, bool lower, int64_t bound, PBL::ClauseDatabase& formula,
                    PBL::AuxVarManager& aux) {
    stand_in_data stand_in(&c);
    conditional_guard guard(formula);
    check_encoded(lower ? c.encode_new_geq(bound, formula, aux) : c.encode_new_leq(bound, formula, aux));
}

// Tightens a constraint that may be held as one simple constraint or as two. Only a bound strictly
// inside the initial one goes on: with init_leq 10, an upper bound of 10 or 12 returns at once and
// 7 continues; with init_geq 2, a lower bound of 2 returns and 3 continues. The early return comes
// before the guards, so the formula is not touched.
void tighten(IncPBConstraint& c, bool lower, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux) {
    // A bound not inside the initial one changes nothing, encoded or not.
    if (lower ? bound <= c.init_geq : bound >= c.init_leq) return;
    const std::shared_ptr<IncSimplePBConstraint>& target =
        c.separate_leq_geq ? (lower ? c.geq_inc_simple_pb_constraint : c.leq_inc_simple_pb_constraint)
                           : c.inc_simple_pb_constraint;
    // The target may still be null, which stand_in_data accepts. Only the raw pointer is passed,
    // so c has to keep holding this simple constraint until the scope ends.
    stand_in_data stand_in(target.get());
    conditional_guard guard(formula);
    // Unlike tighten_simple, the reason comes from the constraint, which is asked for the
    // direction that failed, and only after the failure.
    if (!(lower ? c.encode_new_geq(bound, formula, aux) : c.encode_new_leq(bound, formula, aux)))
        refuse(c.tightening_error(lower));
}

}  // namespace

// The comparison operators are marked is_operator, so comparing with an unrelated type gives
// NotImplemented and lets Python try the other operand, where a plain method would raise
// TypeError.
void define_weighted_lit(pyb::module_& m) {
    pyb::class_<WeightedLit, std::shared_ptr<WeightedLit>>(m, "WeightedLit")
        .def(pyb::init<>())
        .def(pyb::init<int32_t, int64_t>())
        .def(pyb::init<const WeightedLit&>())
        .def_property(
            "lit", [](const WeightedLit& w) { return w.lit; }, [](WeightedLit& w, int32_t v) { w.lit = v; })
        .def_property(
            "weight", [](const WeightedLit& w) { return w.weight; }, [](WeightedLit& w, int64_t v) { w.weight = v; })
        .def(
            "__lt__", [](const WeightedLit& a, const WeightedLit& b) { return a < b; }, pyb::is_operator())
        .def(
            "__gt__", [](const WeightedLit& a, const WeightedLit& b) { return a > b; }, pyb::is_operator())
        .def(
            "__eq__", [](const WeightedLit& a, const WeightedLit& b) { return a == b; }, pyb::is_operator())
        .def(
            "__ne__", [](const WeightedLit& a, const WeightedLit& b) { return a != b; }, pyb::is_operator())
        .def_static("comp_variable_asc", &WeightedLit::comp_variable_asc)
        .def_static("comp_variable_des", &WeightedLit::comp_variable_des)
        .def_static("comp_variable_des_var", &WeightedLit::comp_variable_des_var)
        .def("__repr__", [](const WeightedLit& w) { return text_of(w, &WeightedLit::to_string); })
        .def("__str__", [](const WeightedLit& w) { return text_of(w, &WeightedLit::to_string); })
        .def("to_string", [](const WeightedLit& w, std::string text) {
            // The text arrives as a C++ copy of the Python string, so the caller's string stays as
            // it was; the extended text is the return value and has to be used.
            return appended(std::move(text), w, &WeightedLit::to_string);
        });
}

// The class must be registered before define_simple_constraints runs, because pybind11 needs a
// known base when it registers a derived class. Both literal getters return fresh lists of copies.
void define_constraint(pyb::module_& m) {
    pyb::class_<PBConstraint, std::shared_ptr<PBConstraint>>(m, "PBConstraint")
        .def(pyb::init<>())
        .def(pyb::init<const PBConstraint&>())
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t bound) {
            // The two list constructors differ in argument count: three arguments give one bound,
            // four give both.
            return std::make_shared<PBConstraint>(lits.items, comparator, bound);
        }))
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t leq, int64_t geq) {
            // The upper bound comes before the lower. Both are int64_t, so swapping them here
            // would compile without complaint.
            return std::make_shared<PBConstraint>(lits.items, comparator, leq, geq);
        }))
        .def("add_conditional", &PBConstraint::add_conditional)
        .def("add_conditionals", [](PBConstraint& c, literal_list lits) { c.add_conditionals(std::move(lits.items)); })
        .def("clear_conditionals", &PBConstraint::clear_conditionals)
        .def("get_conditionals", [](const PBConstraint& c) { return int_list(c.get_conditionals()); })
        .def("weighted_literals", [](const PBConstraint& c) { return weighted_literal_list(c.weighted_literals()); })
        .def("get_weighted_literals",
             [](const PBConstraint& c) { return weighted_literal_list(c.get_weighted_literals()); })
        .def("get_leq", &PBConstraint::get_leq)
        .def("get_geq", &PBConstraint::get_geq)
        .def("set_leq", &PBConstraint::set_leq)
        .def("set_geq", &PBConstraint::set_geq)
        .def("get_comparator", &PBConstraint::get_comparator)
        .def("set_comparator", &PBConstraint::set_comparator)
        .def("get_leq_constraint", &PBConstraint::get_leq_constraint)
        .def("get_geq_constraint", &PBConstraint::get_geq_constraint)
        .def("get_min_sum", &PBConstraint::get_min_sum)
        .def("get_max_sum", &PBConstraint::get_max_sum)
        .def("get_n", &PBConstraint::get_n)
        .def("print_geq", [](const PBConstraint& c, bool to_error) { c.print_geq(to_error); })
        .def("print", [](const PBConstraint& c, bool to_error) { c.print(to_error); })
        .def("print_nonl", [](const PBConstraint& c, bool to_error) { c.print_nonl(to_error); })
        .def("to_string", [](const PBConstraint& c,
                             std::string text) { return appended(std::move(text), c, &PBConstraint::to_string); })
        .def("to_string2", [](const PBConstraint& c,
                              std::string text) { return appended(std::move(text), c, &PBConstraint::to_string2); })
        .def("__str__", [](const PBConstraint& c) { return text_of(c, &PBConstraint::to_string); })
        .def("__repr__", [](const PBConstraint& c) { return text_of(c, &PBConstraint::to_string2); });
}

// Members defined again here, such as print and to_string, hide the PBConstraint entries of the
// same name. __repr__ gives the to_string text, whereas the base uses to_string2, which stays
// reachable by inheritance.
void define_simple_constraints(pyb::module_& m) {
    pyb::class_<SimplePBConstraint, PBConstraint, std::shared_ptr<SimplePBConstraint>>(m, "SimplePBConstraint")
        .def(pyb::init<>())
        .def(pyb::init<const SimplePBConstraint&>())
        .def(pyb::init(
            [](int64_t max_sum, int64_t max_weight, PBTYPE type, lit_list lits, Comparator comparator, int64_t bound) {
                // max_sum and max_weight are handed on as the caller gave them; they are not
                // worked out from the literals here.
                return std::make_shared<SimplePBConstraint>(max_sum, max_weight, type, lits.items, comparator, bound);
            }))
        .def(pyb::init([](int64_t max_sum, int64_t max_weight, PBTYPE type, lit_list lits, Comparator comparator,
                          int64_t leq, int64_t geq) {
            return std::make_shared<SimplePBConstraint>(max_sum, max_weight, type, lits.items, comparator, leq, geq);
        }))
        .def("get_type", &SimplePBConstraint::get_type)
        .def("get_max_weight", &SimplePBConstraint::get_max_weight)
        .def("get_max_sum", &SimplePBConstraint::get_max_sum)
        .def("print", [](const SimplePBConstraint& c, bool to_error) { c.print(to_error); })
        .def("print_nonl", [](const SimplePBConstraint& c, bool to_error) { c.print_nonl(to_error); })
        .def("to_string", [](const SimplePBConstraint& c,
                             std::string text) { return appended(std::move(text), c, &SimplePBConstraint::to_string); })
        .def("__str__", [](const SimplePBConstraint& c) { return text_of(c, &SimplePBConstraint::to_string); })
        .def("__repr__", [](const SimplePBConstraint& c) { return text_of(c, &SimplePBConstraint::to_string); });

    // Has to follow the SimplePBConstraint registration above, its base. The constructors take
    // offset as a third number, between max_weight and type.
    pyb::class_<IncSimplePBConstraint, SimplePBConstraint, std::shared_ptr<IncSimplePBConstraint>>(
        m, "IncSimplePBConstraint")
        .def(pyb::init<>())
        .def(pyb::init<const IncSimplePBConstraint&>())
        .def(pyb::init([](int64_t max_sum, int64_t max_weight, int64_t offset, PBTYPE type, lit_list lits,
                          Comparator comparator, int64_t bound) {
            return std::make_shared<IncSimplePBConstraint>(max_sum, max_weight, offset, type, lits.items, comparator,
                                                           bound);
        }))
        .def(pyb::init([](int64_t max_sum, int64_t max_weight, int64_t offset, PBTYPE type, lit_list lits,
                          Comparator comparator, int64_t leq, int64_t geq) {
            return std::make_shared<IncSimplePBConstraint>(max_sum, max_weight, offset, type, lits.items, comparator,
                                                           leq, geq);
        }))
        .def("set_incremental_data", &IncSimplePBConstraint::set_incremental_data)
        .def("encode_new_geq",
             [](IncSimplePBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux_vars) {
                 // The flag is the direction: true goes to encode_new_geq, false to
                 // encode_new_leq. A swap would still compile and would tighten the wrong side.
                 tighten_simple(c, true, bound, formula, aux_vars);
             })
        .def("encode_new_leq",
             [](IncSimplePBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux_vars) {
                 tighten_simple(c, false, bound, formula, aux_vars);
             });
}

// Registered without a base, so in Python it is not a PBConstraint and cannot be passed where one
// is expected, such as to the encoder's encode2. The accessors are listed again for that reason.
// The first encoding goes through encode_inc_inital on the encoder, later bounds through the two
// methods here.
void define_inc_constraint(pyb::module_& m) {
    pyb::class_<IncPBConstraint, std::shared_ptr<IncPBConstraint>>(m, "IncPBConstraint")
        .def(pyb::init<>())
        .def(pyb::init<const IncPBConstraint&>())
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t bound) {
            return std::make_shared<IncPBConstraint>(lits.items, comparator, bound);
        }))
        .def(pyb::init([](lit_list lits, Comparator comparator, int64_t leq, int64_t geq) {
            return std::make_shared<IncPBConstraint>(lits.items, comparator, leq, geq);
        }))
        .def("add_conditional", &IncPBConstraint::add_conditional)
        .def("add_conditionals",
             [](IncPBConstraint& c, literal_list lits) { c.add_conditionals(std::move(lits.items)); })
        .def("clear_conditionals", &IncPBConstraint::clear_conditionals)
        .def("get_conditionals", [](const IncPBConstraint& c) { return int_list(c.get_conditionals()); })
        .def("get_weighted_literals",
             [](const IncPBConstraint& c) { return weighted_literal_list(c.get_weighted_literals()); })
        .def("get_leq", &IncPBConstraint::get_leq)
        .def("get_geq", &IncPBConstraint::get_geq)
        .def("get_comparator", &IncPBConstraint::get_comparator)
        .def("set_comparator", &IncPBConstraint::set_comparator)
        .def("get_leq_constraint", &IncPBConstraint::get_leq_constraint)
        .def("get_geq_constraint", &IncPBConstraint::get_geq_constraint)
        .def("get_inc_simple_pb_constraint", [](const IncPBConstraint& c) { return c.get_inc_simple_pb_constraint(); })
        .def("set_inc_simple_pb_constraint", &IncPBConstraint::set_inc_simple_pb_constraint)
        .def("set_leq_inc_simple_pb_constraint", &IncPBConstraint::set_leq_inc_simple_pb_constraint)
        .def("set_geq_inc_simple_pb_constraint", &IncPBConstraint::set_geq_inc_simple_pb_constraint)
        .def("encode_new_leq",
             [](IncPBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux_vars) {
                 // Returns None both when the bound was encoded and when it was no tighter than
                 // the initial one; only a refusal raises.
                 tighten(c, false, bound, formula, aux_vars);
             })
        .def("encode_new_geq",
             [](IncPBConstraint& c, int64_t bound, PBL::ClauseDatabase& formula, PBL::AuxVarManager& aux_vars) {
                 tighten(c, true, bound, formula, aux_vars);
             })
        .def("get_non_inc_constraint", &IncPBConstraint::get_non_inc_constraint)
        .def("get_n", [](const IncPBConstraint& c) { return static_cast<uint64_t>(c.get_weighted_literals().size()); })
        .def("print", &IncPBConstraint::print)
        .def("to_string", [](const IncPBConstraint& c,
                             std::string text) { return appended(std::move(text), c, &IncPBConstraint::to_string); })
        .def("to_string2", [](const IncPBConstraint& c,
                              std::string text) { return appended(std::move(text), c, &IncPBConstraint::to_string2); })
        .def("__str__", [](const IncPBConstraint& c) { return text_of(c, &IncPBConstraint::to_string); })
        .def("__repr__", [](const IncPBConstraint& c) { return text_of(c, &IncPBConstraint::to_string2); });
}

}  // namespace bh::py::pbct
