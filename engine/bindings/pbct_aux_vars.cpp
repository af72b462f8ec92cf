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
        .def(pyb::init_alias<int32_t>())
        .def("get_variable", &AuxVarManager::get_variable)
        .def("free_variable", &AuxVarManager::free_variable)
        .def("free_variables", &AuxVarManager::free_variables)
        .def("free_variables2", [](AuxVarManager& a, const literal_list& vars) { a.free_variables2(vars.items); })
        .def("get_biggest_returned_aux_var", &AuxVarManager::get_biggest_returned_aux_var)
        .def("start_remember_returned_variables",
             [](AuxVarManager& a, literal_list vars) { owning(a).start_remembering(std::move(vars.items)); })
        .def("stop_rememer_returned_variables", [](AuxVarManager& a) { owning(a).stop_remembering(); })
        .def("reset_aux_vars_to", &AuxVarManager::reset_aux_vars_to);
}

}  // namespace bh::py::pbct
