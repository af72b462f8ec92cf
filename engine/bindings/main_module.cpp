// The main module's enums, classes, attributes and functions, in their
// registration order.

#include <Python.h>

#include "bindings/bindings.h"
#include "framework/sysinfo.h"

namespace bh::py {

void define_main_module(pyb::module_& m) {
    define_enums(m);
    define_lp_containers(m);
    define_typed_vectors(m);
    define_lp_expressions(m);
    define_clause_stores(m);
    define_var_mapping(m);
    define_witness_data(m);
    define_witness_interpreter(m);
    define_lp_solutions(m);
    define_lp_storage(m);
    define_lp_model(m);
    // The encoder class goes before the manager: the manager's signatures are
    // written when its methods are registered, and name the encoder's Python
    // class only when that class is registered already (else they show the
    // C++ type, bh::enc::formula_encoder).
    define_formula_encoder(m);
    define_manager(m);
    // Recorded last, so only a complete definition records it.
    set_python_build_version(PY_VERSION);
}

}  // namespace bh::py
