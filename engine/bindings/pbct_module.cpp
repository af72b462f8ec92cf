// The pbct submodule: pseudo-Boolean encodings. Everything is registered in a
// fixed order: enums, classes (bases before derived ones), version.

#include <Python.h>

#include "bindings/bindings.h"
#include "bindings/pbct_common.h"

namespace bh::py::pbct {

namespace {

const char* pbct_version() {
    return "1.2.6";
}

}  // namespace

}  // namespace bh::py::pbct

void define_pbct_submodule(pybind11::module_& m) {
    using namespace bh::py::pbct;
    detail::load_set_class();
    define_enums(m);
    define_config(m);
    define_statistic(m);
    define_databases(m);
    define_weighted_lit(m);
    define_parser(m);
    define_encoder(m);
    define_constraint(m);
    define_simple_constraints(m);
    define_inc_constraint(m);
    define_aux_var_manager(m);
    m.attr("__version__") = pbct_version();
    m.def("get_version", &pbct_version);
}
