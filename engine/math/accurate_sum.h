#pragma once
// A sum of doubles and of products of doubles kept in two doubles: each
// addition's and product's rounding error is carried along, so the sum holds
// to about the rounding of its result, not of its largest terms. An
// objective of terms of 1e16 that cancel to 1e5 comes out to its last digit.

#include <cmath>

namespace bh::math {

class accurate_sum {
public:
    void add(double v) noexcept {
        const double s = hi_ + v;
        const double b = s - hi_;
        lo_ += (hi_ - (s - b)) + (v - b);
        hi_ = s;
    }
    // a * b, its rounding error included.
    void add_product(double a, double b) noexcept {
        const double p = a * b;
        add(p);
        lo_ += std::fma(a, b, -p);
    }
    // a * b * c: the product a * b in two parts, each times c.
    void add_product(double a, double b, double c) noexcept {
        const double p = a * b;
        const double e = std::fma(a, b, -p);
        add_product(p, c);
        lo_ += e * c;
    }
    double value() const noexcept { return hi_ + lo_; }

private:
    double hi_ = 0.0, lo_ = 0.0;
};

}  // namespace bh::math
