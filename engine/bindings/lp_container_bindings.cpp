// The container classes in their registration order: shape and arrays,
// strings, dense vectors and matrices, cells, sparse vectors and matrices.

#include "bindings/bindings.h"
#include "bindings/container_bindings.h"

namespace bh::py {

void define_lp_containers(pyb::module_& m) {
    define_array_string_classes(m);
    define_dense_classes(m);
    define_cell_classes(m);
    define_sparse_classes(m);
}

}  // namespace bh::py
