// ClauseDatabase, completed in Python through its addClauseIntern, and the
// storing VectorClauseDatabase.

#include <memory>
#include <string>
#include <vector>

#include "bindings/pbct_common.h"
#include "pbl/clause_database.h"
#include "pbl/formula.h"

namespace bh::py::pbct {

namespace {

using PBL::AuxVarManager;
using PBL::ClauseDatabase;
using PBL::PBConfigClass;
using PBL::VectorClauseDatabase;
using config_ptr = std::shared_ptr<PBConfigClass>;

// Hands every finished clause to the Python object's addClauseIntern.
class PyClauseDatabase : public ClauseDatabase {
public:
    using ClauseDatabase::ClauseDatabase;
    ~PyClauseDatabase() override = default;

    void addClauseIntern(const std::vector<int32_t>& clause) override {
        pyb::gil_scoped_acquire gil;
        // No override when the innermost Python frame is this object's own
        // addClauseIntern: a clause made from inside the override.
        pyb::function override = pyb::get_override(static_cast<const ClauseDatabase*>(this), "addClauseIntern");
        if (override) {
            override(int_list(clause));
            return;
        }
        pyb::pybind11_fail("Tried to call pure virtual function \"ClauseDatabase::addClauseIntern\"");
    }
};

PyClauseDatabase* make_py_database(const config_ptr& config) {
    return config ? new PyClauseDatabase(config) : new PyClauseDatabase();
}

std::shared_ptr<VectorClauseDatabase> make_vector_database(const config_ptr& config) {
    return config ? std::make_shared<VectorClauseDatabase>(config) : std::make_shared<VectorClauseDatabase>();
}

template <typename T>
std::string text_of(const T& db) {
    std::string text;
    db.to_string(text);
    return text;
}

template <typename T>
std::string appended(const T& db, std::string text) {
    db.to_string(text);
    return text;
}

}  // namespace

void define_databases(pyb::module_& m) {
    pyb::class_<ClauseDatabase, std::shared_ptr<ClauseDatabase>, PyClauseDatabase>(m, "ClauseDatabase")
        .def(pyb::init([] { return make_py_database(nullptr); }),
             "A database that hands each clause to its addClauseIntern(clause), which a subclass defines.")
        .def(pyb::init([](const config_ptr& config) { return make_py_database(config); }), arg("config"), pos,
             "The same, sharing the configuration config.")
        .def("add_conditional", &ClauseDatabase::add_conditional, arg("lit"), pos,
             "Adds lit to the conditionals: every later clause gets -lit, so it holds only where lit does.")
        .def(
            "add_conditionals", [](ClauseDatabase& d, const literal_list& lits) { d.add_conditionals(lits.items); },
            arg("lits"), pos, "Adds each literal of lits to the conditionals, in order.")
        .def(
            "get_conditionals", [](const ClauseDatabase& d) { return int_list(d.get_conditionals()); },
            "The conditionals, as a new list.")
        .def(
            "add_clause", [](ClauseDatabase& d, const literal_list& clause) { d.add_clause(clause.items); },
            arg("clause"), pos, "Adds one clause (a list of literals), with the negated conditionals appended.")
        .def(
            "add_formula",
            [](ClauseDatabase& d, const PBL::Formula& formula, AuxVarManager& aux) { d.add_formula(formula, aux); },
            arg("formula"), arg("aux_vars"), pos,
            "Adds the clauses of a formula, taking auxiliary variables from aux_vars.")
        .def(
            "add_unsat", [](ClauseDatabase& d) { d.add_unsat(); },
            "Marks the database unsatisfiable and adds the empty clause (under the conditionals).")
        .def("is_set_to_unsat", &ClauseDatabase::is_set_to_unsat,
             "True once an encoding found its constraint unsatisfiable (or add_unsat was called).")
        .def("delete_is_set_to_unsat_flag", &ClauseDatabase::delete_is_set_to_unsat_flag,
             "Clears the unsatisfiable flag, and nothing else.")
        .def(
            "add_clauses",
            [](ClauseDatabase& d, clause_list clauses) { d.add_clauses(to_clauses(std::move(clauses))); },
            arg("clauses"), pos, "add_clause for each clause of the list, in order.")
        .def(
            "__repr__", [](const ClauseDatabase& d) { return text_of(d); }, "The database's text form.")
        .def(
            "__str__", [](const ClauseDatabase& d) { return text_of(d); }, "The database's text form.")
        .def(
            "to_string", [](const ClauseDatabase& d, std::string text) { return appended(d, std::move(text)); },
            arg("text"), pos, "text followed by the database's text form.");

    pyb::class_<VectorClauseDatabase, ClauseDatabase, std::shared_ptr<VectorClauseDatabase>>(m, "VectorClauseDatabase")
        .def(pyb::init([] { return make_vector_database(nullptr); }), "A database that stores its clauses.")
        .def(pyb::init([](const config_ptr& config) { return make_vector_database(config); }), arg("config"), pos,
             "A storing database sharing the configuration config.")
        .def(
            "get_clauses",
            [](const VectorClauseDatabase& d) {
                return d.get_clauses() ? clause_lists(*d.get_clauses()) : pyb::list();
            },
            "The stored clauses, as a new list of lists of literals.")
        .def("print_formula", &VectorClauseDatabase::print_formula,
             "The stored clauses as text, one line \"lit lit ... 0\" per clause.")
        .def("clear_database", &VectorClauseDatabase::clear_database,
             "Removes every stored clause and clears the unsatisfiable flag; conditionals and configuration stay.")
        .def("reset_internal_unsat_state", &VectorClauseDatabase::reset_internal_unsat_state,
             "Clears the unsatisfiable flag, and nothing else.")
        .def(
            "__repr__", [](const VectorClauseDatabase& d) { return text_of(d); }, "The database's text form.")
        .def(
            "__str__", [](const VectorClauseDatabase& d) { return text_of(d); }, "The database's text form.")
        .def(
            "to_string", [](const VectorClauseDatabase& d, std::string text) { return appended(d, std::move(text)); },
            arg("text"), pos, "text followed by the database's text form.");
}

}  // namespace bh::py::pbct
