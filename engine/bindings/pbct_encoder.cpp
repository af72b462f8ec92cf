// pb2cnf, the encoder entry, and PBParser, the OPB reader.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "bindings/pbct_common.h"
#include "framework/memory_check.h"
#include "pbl/pb2cnf.h"
#include "pbl/pb_parser.h"

namespace bh::py::pbct {

namespace {

using PBL::AuxVarManager;
using PBL::ClauseDatabase;
using PBL::PB2CNF;
using PBL::PBConfigClass;
using config_ptr = std::shared_ptr<PBConfigClass>;
using Clauses = PB2CNF::Clauses;

// A constraint that got no clauses raises: MemoryError when the configured
// encoder, or the work around any encoder, ran out of memory, RuntimeError
// when BEST found no encoder that writes it within max_clauses_per_constraint.
void raise_failure(const PB2CNF& e) {
    const PB2CNF::EncodeFailure& f = e.get_failure();
    if (!f.failed) return;
    const std::string text = e.failure_message();
    PyErr_SetString(f.memory || (!f.limit && *f.encoder) ? PyExc_MemoryError : PyExc_RuntimeError, text.c_str());
    throw pyb::error_already_set();
}

// The constraint of a call as given, for a memory failure that no encoder's
// own trial took: given(e, clauses) records it on the encoder.
struct given_constraint {
    size_t literals;
    int64_t max_weight;
    PBL::Comparator comparator;
    int64_t leq;
    int64_t geq;
    void operator()(PB2CNF& e, uint64_t clauses) const {
        e.note_memory_failure(literals, max_weight, comparator, leq, geq, clauses);
    }
};

int64_t magnitude(int64_t w) { return w >= 0 ? w : w == INT64_MIN ? INT64_MAX : -w; }

int64_t largest_weight(const std::vector<int64_t>& weights) {
    int64_t most = 0;
    for (int64_t w : weights) most = std::max(most, magnitude(w));
    return most;
}

template <class Constraint>
given_constraint given_of(const Constraint& c) {
    int64_t most = 0;
    for (const auto& wl : c.get_weighted_literals()) most = std::max(most, magnitude(wl.weight));
    return {c.get_weighted_literals().size(), most, c.get_comparator(), c.get_leq(), c.get_geq()};
}

// Runs an encoding and raises when a constraint got no clauses, also when
// memory ran out outside the encoders' trials (the pre-encoding, the copies
// of the clauses): every memory failure names the constraint.
template <class Encode>
auto checked(PB2CNF& e, const given_constraint& given, Encode&& encode) {
    e.clear_failure();
    try {
        if constexpr (std::is_void_v<decltype(encode())>) {
            encode();
            raise_failure(e);
        } else {
            auto result = encode();
            raise_failure(e);
            return result;
        }
    } catch (const std::bad_alloc&) {
        given(e, 0);
        raise_failure(e);
        throw;
    } catch (pyb::error_already_set& x) {
        // a database or solver of the caller's that ran out
        if (!x.matches(PyExc_MemoryError)) throw;
        given(e, 0);
        raise_failure(e);
        throw;
    }
}

// Appends the clauses as lists to the caller's list, each clause's literals
// freed once its list is made; false, with the list as it was, when the
// memory for them is not there (asked first: Python's objects take several
// times the clauses' own room).
bool hand_over(Clauses& made, PyObject* target) {
    size_t bytes = 0;
    for (const auto& clause : made) bytes += 88 + 40 * clause.size();
    if (!bh::sys::can_reserve(bytes)) return false;
    try {
        pyb::list items(made.size());
        for (size_t i = 0; i < made.size(); ++i) {
            PyList_SET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i), int_list(made[i]).release().ptr());
            std::vector<int32_t>().swap(made[i]);
        }
        const Py_ssize_t end = PyList_GET_SIZE(target);
        if (PyList_SetSlice(target, end, end, items.ptr()) != 0) throw pyb::error_already_set();
        return true;
    } catch (pyb::error_already_set& x) {
        if (!x.matches(PyExc_MemoryError)) throw;
    } catch (const std::bad_alloc&) {
    } catch (const std::runtime_error& x) {
        // pybind11's "Could not allocate list object!", with Python's error left set
        if (std::strncmp(x.what(), "Could not allocate ", 19) != 0) throw;
        PyErr_Clear();
    }
    return false;
}

// Runs a list-road encoding and appends the clauses it made to the caller's
// list (nothing when the constraint could not be encoded, or its clauses not
// handed over).
template <class Encode>
int32_t encode_listed(PB2CNF& e, clause_sink& formula, const given_constraint& given, Encode&& encode) {
    Clauses made;
    const int32_t last = checked(e, given, [&] { return encode(to_clauses(std::move(formula.clauses)), &made); });
    if (formula.target.is_none()) return last;
    const uint64_t count = made.size();
    if (!hand_over(made, formula.target.ptr())) {
        Clauses().swap(made);
        given(e, count);
        raise_failure(e);
    }
    return last;
}

// The largest variable of a constraint, its conditionals included.
template <class Constraint>
int64_t largest_encoded_variable(const Constraint& c) {
    return std::max(largest_variable(c.get_weighted_literals()), largest_variable(c.get_conditionals()));
}

}  // namespace

void define_parser(pyb::module_& m) {
    pyb::class_<PBL::PBParser, std::shared_ptr<PBL::PBParser>>(m, "PBParser")
        .def(pyb::init<>())
        .def("parse_file",
             [](PBL::PBParser& p, const std::string& file_name) {
                 check_file_name(file_name);
                 std::vector<PBL::PBConstraint> constraints = p.parse_file(file_name);
                 pyb::list out(constraints.size());
                 for (size_t i = 0; i < constraints.size(); ++i)
                     PyList_SET_ITEM(
                         out.ptr(), static_cast<Py_ssize_t>(i),
                         pyb::cast(std::make_shared<PBL::PBConstraint>(std::move(constraints[i]))).release().ptr());
                 return out;
             })
        .def("get_max_var_id", &PBL::PBParser::get_max_var_id)
        .def("get_obj_constraint", &PBL::PBParser::get_obj_constraint)
        .def("has_objective_function", &PBL::PBParser::has_objective_function)
        .def("is_ok", &PBL::PBParser::is_ok);
}

void define_encoder(pyb::module_& m) {
    pyb::class_<PB2CNF, std::shared_ptr<PB2CNF>>(m, "pb2cnf")
        .def(pyb::init<>())
        .def(pyb::init([](const config_ptr& config) { return std::make_shared<PB2CNF>(config); }))
        // The encoder counts into the record by plain pointer: the Statistic
        // object is kept alive as long as the encoder.
        .def(pyb::init([](const config_ptr& config, const std::shared_ptr<PBL::statistic>& stats) {
                 return std::make_shared<PB2CNF>(config, stats.get());
             }),
             pyb::keep_alive<1, 3>())
        .def("encode_at_most_k",
             [](PB2CNF& e, const literal_list& lits, int64_t k, clause_sink formula, int32_t first) {
                 check_first_aux(first, largest_variable(lits.items));
                 const given_constraint given{lits.items.size(), 1, PBL::Comparator::LEQ, k, 0};
                 return encode_listed(e, formula, given, [&](const Clauses& f, Clauses* made) {
                     return e.encode_at_most_k(lits.items, k, f, first, made);
                 });
             })
        .def("encode_at_least_K",
             [](PB2CNF& e, const literal_list& lits, int64_t k, clause_sink formula, int32_t first) {
                 check_first_aux(first, largest_variable(lits.items));
                 const given_constraint given{lits.items.size(), 1, PBL::Comparator::GEQ, 0, k};
                 return encode_listed(e, formula, given, [&](const Clauses& f, Clauses* made) {
                     return e.encode_at_least_K(lits.items, k, f, first, made);
                 });
             })
        .def("encode_leq",
             [](PB2CNF& e, const weight_list& weights, const literal_list& lits, int64_t leq, clause_sink formula,
                int32_t first) {
                 if (weights.items.size() == lits.items.size()) check_first_aux(first, largest_variable(lits.items));
                 const given_constraint given{lits.items.size(), largest_weight(weights.items), PBL::Comparator::LEQ,
                                              leq, 0};
                 return encode_listed(e, formula, given, [&](const Clauses& f, Clauses* made) {
                     return e.encode_leq(weights.items, lits.items, leq, f, first, made);
                 });
             })
        .def("encode_geq",
             [](PB2CNF& e, const weight_list& weights, const literal_list& lits, int64_t geq, clause_sink formula,
                int32_t first) {
                 if (weights.items.size() == lits.items.size()) check_first_aux(first, largest_variable(lits.items));
                 const given_constraint given{lits.items.size(), largest_weight(weights.items), PBL::Comparator::GEQ,
                                              0, geq};
                 return encode_listed(e, formula, given, [&](const Clauses& f, Clauses* made) {
                     return e.encode_geq(weights.items, lits.items, geq, f, first, made);
                 });
             })
        .def("encode_both",
             [](PB2CNF& e, const weight_list& weights, const literal_list& lits, int64_t leq, int64_t geq,
                clause_sink formula, int32_t first) {
                 if (weights.items.size() == lits.items.size()) check_first_aux(first, largest_variable(lits.items));
                 const given_constraint given{lits.items.size(), largest_weight(weights.items), PBL::Comparator::BOTH,
                                              leq, geq};
                 return encode_listed(e, formula, given, [&](const Clauses& f, Clauses* made) {
                     return e.encode_both(weights.items, lits.items, leq, geq, f, first, made);
                 });
             })
        .def("encode_inc_inital",
             [](PB2CNF& e, PBL::IncPBConstraint& c, ClauseDatabase& db, AuxVarManager& aux) {
                 check_first_aux(aux.next_var, largest_encoded_variable(c));
                 conditional_guard guard(db);
                 checked(e, given_of(c), [&] { e.encode_inc_inital(c, db, aux); });
             })
        .def("encode", [](PB2CNF& e, const PBL::PBConstraint& c, PBL::PBSATSolver& solver, AuxVarManager& aux,
                          int32_t limit) { checked(e, given_of(c), [&] { e.encode_to_formula(c, solver, aux, limit); }); })
        .def("encode2", [](PB2CNF& e, const PBL::PBConstraint& c, ClauseDatabase& db, AuxVarManager& aux) {
            check_first_aux(aux.next_var, largest_encoded_variable(c));
            conditional_guard guard(db);
            checked(e, given_of(c), [&] { e.encode(c, db, aux); });
        });
}

}  // namespace bh::py::pbct
