#include "lp/vorn/pricing.h"

#include <cmath>
#include <cstdint>

namespace bh::vorn {

size_t dual_prices::choose_leaving(const std::vector<double>& x, const std::vector<double>& lo,
                                   const std::vector<double>& up, const BasisRepresentation& basis,
                                   const std::vector<double>* weights) const {
    const double ptol = primal_feasibility_tolerance;
    size_t r = SIZE_MAX;
    double best = 0.0;
    for (size_t k = 0; k < basis.head.size(); ++k) {
        const size_t j = basis.head[k];
        const double v = x[j], l = lo[j], u = up[j];
        // Inside the bounds themselves is inside the tolerance band too.
        if (v >= l && v <= u) continue;
        double infeas;
        if (v < l - ptol * (1.0 + std::fabs(l))) infeas = l - v;
        else if (v > u + ptol * (1.0 + std::fabs(u))) infeas = v - u;
        else continue;
        const double score = ranked(weights ? (prior_norm ? infeas : infeas * infeas) / (*weights)[k] : infeas);
        if (score > best) {
            best = score;
            r = k;
        }
    }
    return r;
}

namespace {

// The primal's choice over the variables that movable(j) admits, the reduced
// cost tested before the bounds.
template <class Movable>
size_t best_entering(const std::vector<double>& d, const std::vector<double>& x, const std::vector<double>& lo,
                     const std::vector<double>& up, double dtol, const std::vector<double>* weights,
                     const Movable& movable) {
    size_t q = SIZE_MAX;
    double best = 0.0;
    const size_t count = d.size();
    for (size_t j = 0; j < count; ++j) {
        if (!movable(j)) continue;
        const double dj = d[j];
        if (dj < -dtol) {
            if (!(x[j] < up[j])) continue;
        } else if (dj > dtol) {
            if (!(x[j] > lo[j])) continue;
        } else {
            continue;
        }
        if (lo[j] == up[j]) continue;
        const double score = ranked(weights ? dj * dj / (*weights)[j] : std::fabs(dj));
        if (score > best) {
            best = score;
            q = j;
        }
    }
    return q;
}

}  // namespace

size_t primal_prices::choose_entering(const std::vector<double>& d, const std::vector<double>& x,
                                      const std::vector<double>& lo, const std::vector<double>& up,
                                      const BasisRepresentation& basis, const std::vector<double>* weights) const {
    return best_entering(d, x, lo, up, dual_feasibility_tolerance, weights,
                         [&](size_t j) { return !basis.is_basic(j); });
}

size_t primal_prices::choose_entering(const std::vector<double>& d, const std::vector<double>& x,
                                      const std::vector<double>& lo, const std::vector<double>& up,
                                      const status_bits& movable, const std::vector<double>* weights) const {
    return best_entering(d, x, lo, up, dual_feasibility_tolerance, weights,
                         [&](size_t j) { return movable.test(j); });
}

}  // namespace bh::vorn
