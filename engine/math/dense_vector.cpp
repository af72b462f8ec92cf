/*
 * Instantiates the vector template once each for float and double.
 */
#include "math/dense_vector.h"

namespace bh::math {

template class vec_t<float, void>;
template class vec_t<double, void>;

}  // namespace bh::math
