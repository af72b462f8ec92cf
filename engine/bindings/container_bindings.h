#pragma once
// Registration routines of the container classes, called by
// define_lp_containers in the module's container order.

#include "bindings/bindings.h"

namespace bh::py {

// mdn_shape, create_ushape, create_uinfo, mdn_array_*, the string classes.
void define_array_string_classes(pyb::module_& m);
// vec_float, vec_double, mat_float, mat_double.
void define_dense_classes(pyb::module_& m);
// sp_cell_*, mat_cell_*, sp_mcell_*.
void define_cell_classes(pyb::module_& m);
// sp_vec_*, sp_mat_*.
void define_sparse_classes(pyb::module_& m);

}  // namespace bh::py
