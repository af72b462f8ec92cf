// The pbct submodule: pseudo-Boolean encodings.

#include "bindings/bindings.h"

namespace {

const char* pbct_version() { return "1.2.6"; }

}  // namespace

void define_pbct_submodule(pybind11::module_& m) {
    m.attr("__version__") = pbct_version();
    m.def("get_version", &pbct_version);
}
