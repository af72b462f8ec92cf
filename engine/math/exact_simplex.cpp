#include "math/exact_simplex.h"

namespace bh::math {

bool exact_lp_fits(int num_col, int num_row) {
    return num_row >= 0 && num_col >= 0 && static_cast<long>(num_row) * (num_col + 2L * num_row) <= 40000;
}

exact_lp_result solve_exact_lp(const exact_lp_view&, const std::function<bool()>&) {
    exact_lp_result r;
    r.why = "not built";
    return r;
}

const char* exact_lp_status_name(exact_lp_status s) noexcept {
    switch (s) {
        case exact_lp_status::optimal: return "optimal";
        case exact_lp_status::infeasible: return "infeasible";
        case exact_lp_status::unbounded: return "unbounded";
        default: return "undecided";
    }
}

}  // namespace bh::math
