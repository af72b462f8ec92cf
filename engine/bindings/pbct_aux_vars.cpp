// AuxVarManager: hands out auxiliary variable numbers.

#include <memory>
#include <stdexcept>
#include <vector>

#include "bindings/pbct_common.h"
#include "pbl/clause_database.h"

namespace bh::py::pbct {

namespace {

using PBL::AuxVarManager;

// The manager as made from Python: it owns the list that it remembers into,
// so the library's pointer stays valid until remembering stops or the
// manager ends.
class py_aux_var_manager : public AuxVarManager {
public:
    using AuxVarManager::AuxVarManager;

    void start_remembering(std::vector<int32_t> initial) {
        auto target = std::make_unique<std::vector<int32_t>>(std::move(initial));
        start_remember_returned_variables(*target);
        remembered_ = std::move(target);
    }

    void stop_remembering() {
        stop_rememer_returned_variables();
        remembered_.reset();
    }

private:
    std::unique_ptr<std::vector<int32_t>> remembered_;
};

// Every manager is made from Python through the alias, hence of the owning kind.
py_aux_var_manager& owning(AuxVarManager& a) {
    auto* p = dynamic_cast<py_aux_var_manager*>(&a);
    if (!p) throw std::runtime_error("AuxVarManager was not made from Python");
    return *p;
}

}  // namespace

void define_aux_var_manager(pyb::module_& m) {
    pyb::class_<AuxVarManager, std::shared_ptr<AuxVarManager>, py_aux_var_manager>(m, "AuxVarManager")
        .def(pyb::init_alias<int32_t>(), arg("first_free"), pos,
             "A manager whose first auxiliary variable is first_free (above every variable of the problem).")
        .def("get_variable", &AuxVarManager::get_variable,
             "Hands out an auxiliary variable: a returned one, else the next free one.")
        .def("free_variable", &AuxVarManager::free_variable, arg("variable"), pos,
             "Returns one variable to the manager for reuse.")
        .def("free_variables", &AuxVarManager::free_variables, arg("first"), arg("last"), pos,
             "Returns the variables first to last (inclusive) for reuse.")
        .def(
            "free_variables2", [](AuxVarManager& a, const literal_list& vars) { a.free_variables2(vars.items); },
            arg("variables"), pos, "Returns the variables of the list for reuse.")
        .def("get_biggest_returned_aux_var", &AuxVarManager::get_biggest_returned_aux_var,
             "The largest variable handed out so far: the next free variable minus 1.")
        .def(
            "start_remember_returned_variables",
            [](AuxVarManager& a, literal_list vars) { owning(a).start_remembering(std::move(vars.items)); },
            arg("variables"), pos, "Starts recording the variables handed out, after the given ones.")
        .def(
            "stop_rememer_returned_variables", [](AuxVarManager& a) { owning(a).stop_remembering(); },
            "Stops recording the variables handed out.")
        .def("reset_aux_vars_to", &AuxVarManager::reset_aux_vars_to, arg("variable"), pos,
             "Makes variable the next free one and drops returned variables at or above it.");
}

}  // namespace bh::py::pbct
