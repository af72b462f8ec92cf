// pb2cnf, the encoder entry, and PBParser, the OPB reader.

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bindings/pbct_common.h"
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
// encoder ran out of memory, RuntimeError when BEST found no encoder that
// writes it within max_clauses_per_constraint.
void raise_failure(const PB2CNF& e) {
    const PB2CNF::EncodeFailure& f = e.get_failure();
    if (!f.failed) return;
    const std::string text = e.failure_message();
    PyErr_SetString(!f.limit && *f.encoder ? PyExc_MemoryError : PyExc_RuntimeError, text.c_str());
    throw pyb::error_already_set();
}

// Runs an encoding and raises when a constraint got no clauses.
template <class Encode>
auto checked(PB2CNF& e, Encode&& encode) {
    e.clear_failure();
    if constexpr (std::is_void_v<decltype(encode())>) {
        encode();
        raise_failure(e);
    } else {
        auto result = encode();
        raise_failure(e);
        return result;
    }
}

// Runs a list-road encoding and appends the clauses it made to the caller's
// list (nothing when the constraint could not be encoded).
template <class Encode>
int32_t encode_listed(PB2CNF& e, clause_sink& formula, Encode&& encode) {
    Clauses made;
    const int32_t last = checked(e, [&] { return encode(to_clauses(std::move(formula.clauses)), &made); });
    if (!formula.target.is_none()) {
        for (const auto& clause : made) {
            pyb::list item = int_list(clause);
            if (PyList_Append(formula.target.ptr(), item.ptr()) != 0) throw pyb::error_already_set();
        }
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
                 return encode_listed(e, formula, [&](const Clauses& f, Clauses* made) {
                     return e.encode_at_most_k(lits.items, k, f, first, made);
                 });
             })
        .def("encode_at_least_K",
             [](PB2CNF& e, const literal_list& lits, int64_t k, clause_sink formula, int32_t first) {
                 check_first_aux(first, largest_variable(lits.items));
                 return encode_listed(e, formula, [&](const Clauses& f, Clauses* made) {
                     return e.encode_at_least_K(lits.items, k, f, first, made);
                 });
             })
        .def("encode_leq",
             [](PB2CNF& e, const weight_list& weights, const literal_list& lits, int64_t leq, clause_sink formula,
                int32_t first) {
                 if (weights.items.size() == lits.items.size()) check_first_aux(first, largest_variable(lits.items));
                 return encode_listed(e, formula, [&](const Clauses& f, Clauses* made) {
                     return e.encode_leq(weights.items, lits.items, leq, f, first, made);
                 });
             })
        .def("encode_geq",
             [](PB2CNF& e, const weight_list& weights, const literal_list& lits, int64_t geq, clause_sink formula,
                int32_t first) {
                 if (weights.items.size() == lits.items.size()) check_first_aux(first, largest_variable(lits.items));
                 return encode_listed(e, formula, [&](const Clauses& f, Clauses* made) {
                     return e.encode_geq(weights.items, lits.items, geq, f, first, made);
                 });
             })
        .def("encode_both",
             [](PB2CNF& e, const weight_list& weights, const literal_list& lits, int64_t leq, int64_t geq,
                clause_sink formula, int32_t first) {
                 if (weights.items.size() == lits.items.size()) check_first_aux(first, largest_variable(lits.items));
                 return encode_listed(e, formula, [&](const Clauses& f, Clauses* made) {
                     return e.encode_both(weights.items, lits.items, leq, geq, f, first, made);
                 });
             })
        .def("encode_inc_inital",
             [](PB2CNF& e, PBL::IncPBConstraint& c, ClauseDatabase& db, AuxVarManager& aux) {
                 check_first_aux(aux.next_var, largest_encoded_variable(c));
                 conditional_guard guard(db);
                 checked(e, [&] { e.encode_inc_inital(c, db, aux); });
             })
        .def("encode", [](PB2CNF& e, const PBL::PBConstraint& c, PBL::PBSATSolver& solver, AuxVarManager& aux,
                          int32_t limit) { checked(e, [&] { e.encode_to_solver(c, solver, aux, limit); }); })
        .def("encode2", [](PB2CNF& e, const PBL::PBConstraint& c, ClauseDatabase& db, AuxVarManager& aux) {
            check_first_aux(aux.next_var, largest_encoded_variable(c));
            conditional_guard guard(db);
            checked(e, [&] { e.encode(c, db, aux); });
        });
}

}  // namespace bh::py::pbct
