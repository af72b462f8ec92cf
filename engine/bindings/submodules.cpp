// Frames of the submodules bxpr (Boolean expressions) and pbct
// (pseudo-Boolean encodings); their classes come with those libraries.

#include "bindings/bindings.h"

namespace {

const char* bxpr_version() { return "2.7.2"; }
const char* pbct_version() { return "1.2.6"; }

}  // namespace

void define_bxpr_submodule(pybind11::module_& m) {
    m.attr("__version__") = bxpr_version();
    m.def("get_version", &bxpr_version);
}

void define_pbct_submodule(pybind11::module_& m) {
    m.attr("__version__") = pbct_version();
    m.def("get_version", &pbct_version);
}
