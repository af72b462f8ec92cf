#pragma once
// One middle-product factor: the elementary matrix I - a b^T / d.

#include <utility>

#include "math/dense_vector.h"

namespace bh::vorn {

class rank_one_update_rlementary_matrix {
public:
    rank_one_update_rlementary_matrix() = default;
    rank_one_update_rlementary_matrix(math::vec_t<double> a, math::vec_t<double> b, double d)
        : a_(std::move(a)), b_(std::move(b)), d_(d) {}

    // x := (I - a b^T / d) x; false (x unchanged) when d is zero.
    bool ftran(math::vec_t<double>& x) const;
    // y := (I - b a^T / d) y; false (y unchanged) when d is zero.
    bool btran(math::vec_t<double>& y) const;
    // The same on the first n entries of x (and of a and b).
    bool ftran(double* x, size_t n) const;
    bool btran(double* y, size_t n) const;

    const math::vec_t<double>& get_a() const noexcept { return a_; }
    const math::vec_t<double>& get_b() const noexcept { return b_; }
    double get_d() const noexcept { return d_; }

private:
    math::vec_t<double> a_;
    math::vec_t<double> b_;
    double d_ = 0.0;
};

}  // namespace bh::vorn
