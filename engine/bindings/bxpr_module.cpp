// The bxpr submodule: Boolean expressions.

#include "bindings/bindings.h"

namespace {

const char* bxpr_version() { return "2.7.2"; }

}  // namespace

void define_bxpr_submodule(pybind11::module_& m) {
    m.attr("__version__") = bxpr_version();
    m.def("get_version", &bxpr_version);
}
