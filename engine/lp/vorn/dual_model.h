#pragma once
// Working copy of an LP for the simplex: the model with one logical column
// reserved per row (column-indexed vectors have n + m entries) and the values
// of the logical variables, with the product-form eta file and the slot that
// holds the basis matrix of the last refactorisation.

#include <cstddef>
#include <memory>
#include <vector>

#include "lp/vorn/multi_basis.h"
#include "math/reorder_sparse_matrix.h"
#include "model/lp_model.h"

namespace bh::vorn {

class dual_model : public lp::lp_model {
public:
    dual_model() { basis_matrix.set_zero_count_threshold(1000); }

    // Sizes this model for the other's rows and columns with logical columns
    // and copies the other into it.
    bool assign_from(const lp::lp_model& model);
    bool dual_init_memory(size_t rows, size_t cols);
    // Structural values n zeros, no solution, logical values m zeros.
    void reset_values();
    // Structural values followed by the logical values (n + m entries).
    std::vector<double> get_all_values() const;

    const std::vector<double>& get_logical_values() const noexcept { return logical_values; }
    std::vector<double>& get_logical_values() noexcept { return logical_values; }

    // Null until dual_init_memory, which gives a new, reset file.
    const std::shared_ptr<lp::multi_basis_t<double>>& get_multi_basis() const noexcept { return multi_basis; }
    math::reorder_sparse_matrix_t<double>& get_basis_matrix() noexcept { return basis_matrix; }
    const math::reorder_sparse_matrix_t<double>& get_basis_matrix() const noexcept { return basis_matrix; }

private:
    std::shared_ptr<lp::multi_basis_t<double>> multi_basis;
    math::reorder_sparse_matrix_t<double> basis_matrix;
    std::vector<double> logical_values;
};

}  // namespace bh::vorn
