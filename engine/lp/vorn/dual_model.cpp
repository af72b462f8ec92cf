/*
 * Sizes the working model together with its eta file and logical values, so that all three agree
 * on the row count, and joins structural and logical values into one vector.
 */
#include "lp/vorn/dual_model.h"

#include "framework/log.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
}

bool dual_model::dual_init_memory(size_t rows, size_t cols) {
    if (!init_memory(rows, cols, true)) return false;
    // A new object is made, so holders of the previous pointer keep the old eta file.
    multi_basis = std::make_shared<lp::multi_basis_t<double>>();
    multi_basis->reset(rows);
    logical_values.assign(rows, 0.0);
    return true;
}

bool dual_model::assign_from(const lp::lp_model& model) {
    if (!dual_init_memory(model.get_rows(), model.get_cols())) {
        BH_LOG(logs::error, unit, "Unable to initialization Dual model");
        return false;
    }
    if (!fill_data_from(model)) {
        BH_LOG(logs::error, unit, "Unable to fill data from another model");
        return false;
    }
    return true;
}

void dual_model::reset_values() {
    reset_solution();
    logical_values.assign(get_rows(), 0.0);
}

std::vector<double> dual_model::get_all_values() const {
    const size_t n = get_cols();
    const auto& x = get_solution().get_full_x();
    std::vector<double> out(n + logical_values.size(), 0.0);
    // Missing structural values stay zero: with n = 3, no solution and one logical value 5, the
    // result is 0, 0, 0, 5.
    for (size_t j = 0; j < n && j < x.size(); ++j) out[j] = x[j];
    for (size_t i = 0; i < logical_values.size(); ++i) out[n + i] = logical_values[i];
    return out;
}

}  // namespace bh::vorn
