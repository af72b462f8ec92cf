#include "lp/vorn/rank_one_update.h"

#include <algorithm>
#include <cmath>

#include "framework/log.h"

namespace bh::vorn {

namespace {
// u -= f v over the shorter length.
void sub_scaled(math::vec_t<double>& u, const math::vec_t<double>& v, double f) {
    const size_t n = std::min(u.size(), v.size());
    for (size_t i = 0; i < n; ++i) u[i] -= f * v[i];
}

bool singular(double d) {
    if (std::fabs(d) > 4.440892098500626e-16) return false;
    BH_LOG(logs::error, logs::unit_vorn, "Rank-one elementary matrix is singular!");
    return true;
}
}  // namespace

bool rank_one_update_rlementary_matrix::ftran(math::vec_t<double>& x) const {
    if (singular(d_)) return false;
    sub_scaled(x, a_, b_.dot(x) / d_);
    return true;
}

bool rank_one_update_rlementary_matrix::btran(math::vec_t<double>& y) const {
    if (singular(d_)) return false;
    sub_scaled(y, b_, a_.dot(y) / d_);
    return true;
}

}  // namespace bh::vorn
