/*
 * Gives the three cell types their text form: each value is widened to double, so float and double
 * cells share one formatter call.
 */
#include "math/matrix_cell.h"

#include "base/lp_number_text.h"

namespace bh::math {

template <typename T>
num_string sparse_cell_t<T>::value_to_str() const noexcept {
    return lp::value_to_string(static_cast<double>(value), "%g");
}

template <typename T>
num_string sparse_mcell_t<T>::value_to_str() const noexcept {
    return lp::value_to_string(static_cast<double>(value), "%g");
}

template <typename T>
num_string matrix_cell_t<T>::value_to_str() const noexcept {
    return lp::value_to_string(static_cast<double>(value), "%g");
}

// The header declares these extern, so value_to_str links for another item type only after a line
// here.
template struct sparse_cell_t<float>;
template struct sparse_cell_t<double>;
template struct sparse_mcell_t<float>;
template struct sparse_mcell_t<double>;
template struct matrix_cell_t<float>;
template struct matrix_cell_t<double>;

}  // namespace bh::math
