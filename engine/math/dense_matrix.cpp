/*
 * Compiles the matrix template once for float and once for double.
 */
#include "math/dense_matrix.h"

namespace bh::math {

template class mat_t<float, void>;
template class mat_t<double, void>;

}  // namespace bh::math
