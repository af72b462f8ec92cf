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

    // Called from C++ for each finished clause, so it takes the GIL before touching Python
    // objects; acquiring it again when the thread already holds it is allowed. The lookup casts to
    // ClauseDatabase because that is the registered type. An exception raised in the override
    // travels up through the encoder to its caller.
    void addClauseIntern(const std::vector<int32_t>& clause) override {
        pyb::gil_scoped_acquire gil;
        // No override when the innermost Python frame is this object's own
        // addClauseIntern: a clause made from inside the override.
        pyb::function override = pyb::get_override(static_cast<const ClauseDatabase*>(this), "addClauseIntern");
        if (override) {
            // The override gets a new list, so it may keep or change it without affecting the
            // encoder's clause. Its return value is ignored.
            override(int_list(clause));
            return;
        }
        // Reached when no override is found, as for a plain ClauseDatabase made in Python; it
        // throws, so the clause is not dropped silently.
        pyb::pybind11_fail("Tried to call pure virtual function \"ClauseDatabase::addClauseIntern\"");
    }
};

// Builds the Python-aware subclass even for a plain ClauseDatabase, which could not be created
// itself because addClauseIntern is pure virtual. pybind11 takes ownership of the raw pointer.
// None from Python arrives as a null config and selects the default constructor.
PyClauseDatabase* make_py_database(const config_ptr& config) {
    return config ? new PyClauseDatabase(config) : new PyClauseDatabase();
}

// A null config is treated as in make_py_database, but the result is the plain C++ class, with no
// route to Python overrides.
std::shared_ptr<VectorClauseDatabase> make_vector_database(const config_ptr& config) {
    return config ? std::make_shared<VectorClauseDatabase>(config) : std::make_shared<VectorClauseDatabase>();
}

template <typename T>
std::string text_of(const T& db) {
    std::string text;
    db.to_string(text);
    return text;
}

// text is taken by value, so to_string works on a private copy and the caller gets the result as a
// new string.
template <typename T>
std::string appended(const T& db, std::string text) {
    db.to_string(text);
    return text;
}

}  // namespace

// ClauseDatabase comes first because VectorClauseDatabase names it as base. Its third template
// argument lets Python subclasses supply addClauseIntern.
void define_databases(pyb::module_& m) {
    pyb::class_<ClauseDatabase, std::shared_ptr<ClauseDatabase>, PyClauseDatabase>(m, "ClauseDatabase")
        .def(pyb::init([] { return make_py_database(nullptr); }))
        .def(pyb::init([](const config_ptr& config) { return make_py_database(config); }))
        .def("add_conditional", &ClauseDatabase::add_conditional)
        .def("add_conditionals", [](ClauseDatabase& d, const literal_list& lits) { d.add_conditionals(lits.items); })
        .def("get_conditionals", [](const ClauseDatabase& d) { return int_list(d.get_conditionals()); })
        .def("add_clause", [](ClauseDatabase& d, const literal_list& clause) { d.add_clause(clause.items); })
        .def("add_formula",
             [](ClauseDatabase& d, const PBL::Formula& formula, AuxVarManager& aux) { d.add_formula(formula, aux); })
        .def("add_unsat", [](ClauseDatabase& d) { d.add_unsat(); })
        .def("is_set_to_unsat", &ClauseDatabase::is_set_to_unsat)
        .def("delete_is_set_to_unsat_flag", &ClauseDatabase::delete_is_set_to_unsat_flag)
        .def("add_clauses",
             [](ClauseDatabase& d, clause_list clauses) { d.add_clauses(to_clauses(std::move(clauses))); })
        .def("__repr__", [](const ClauseDatabase& d) { return text_of(d); })
        .def("__str__", [](const ClauseDatabase& d) { return text_of(d); })
        .def("to_string", [](const ClauseDatabase& d, std::string text) { return appended(d, std::move(text)); });

    // No such argument is given here, so an addClauseIntern defined in a Python subclass of this
    // class is not called from C++.
    pyb::class_<VectorClauseDatabase, ClauseDatabase, std::shared_ptr<VectorClauseDatabase>>(m, "VectorClauseDatabase")
        .def(pyb::init([] { return make_vector_database(nullptr); }))
        .def(pyb::init([](const config_ptr& config) { return make_vector_database(config); }))
        .def("get_clauses",
             [](const VectorClauseDatabase& d) {
                 // A null result becomes an empty list, so scripts can loop over the return value
                 // without testing for None.
                 return d.get_clauses() ? clause_lists(*d.get_clauses()) : pyb::list();
             })
        .def("print_formula", &VectorClauseDatabase::print_formula)
        .def("clear_database", &VectorClauseDatabase::clear_database)
        .def("reset_internal_unsat_state", &VectorClauseDatabase::reset_internal_unsat_state)
        .def("__repr__", [](const VectorClauseDatabase& d) { return text_of(d); })
        .def("__str__", [](const VectorClauseDatabase& d) { return text_of(d); })
        .def("to_string", [](const VectorClauseDatabase& d, std::string text) { return appended(d, std::move(text)); });
}

}  // namespace bh::py::pbct
