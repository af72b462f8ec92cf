// The bxpr submodule: Boolean expressions.

#include "bindings/bxpr_bindings.h"
#include "bindings/bindings.h"

namespace {

const char* bxpr_version() {
    return "2.7.2";
}

}  // namespace

void define_bxpr_submodule(pybind11::module_& m) {
    namespace bx = bh::py::bx;
    // The order matters: BaseExpr has to be registered before the atoms and operators, because
    // pybind11 rejects a derived class whose base it does not know yet.
    bx::define_kind(m);
    bx::define_context(m);
    bx::define_base_expr(m);
    bx::define_atoms(m);
    bx::define_operators(m);
    bx::define_array(m);
    bx::define_iterators(m);
    bx::define_functions(m);
    m.attr("__version__") = bxpr_version();
    m.def("get_version", &bxpr_version);
}
