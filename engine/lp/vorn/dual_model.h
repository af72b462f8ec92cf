#pragma once
// Working copy of an LP for the simplex: the model with one logical column
// reserved per row (column-indexed vectors have n + m entries) and the values
// of the logical variables.

#include <cstddef>
#include <vector>

#include "model/lp_model.h"

namespace bh::vorn {

class dual_model : public lp::lp_model {
public:
    dual_model() = default;

    // Sizes this model for the other's rows and columns with logical columns
    // and copies the other into it.
    bool assign_from(const lp::lp_model& model);
    bool dual_init_memory(size_t rows, size_t cols);
    // Structural values n zeros, no solution, logical values m zeros.
    void reset_values();
    // Structural values followed by the logical values (n + m entries).
    std::vector<double> get_all_values() const;

    const std::vector<double>& get_logical_values() const noexcept { return logical_values_; }
    std::vector<double>& get_logical_values() noexcept { return logical_values_; }

private:
    std::vector<double> logical_values_;
};

}  // namespace bh::vorn
