#include "lp/vorn/pricing.h"

#include <cmath>
#include <cstdint>

namespace bh::vorn {

namespace {

// The bound violation of v beyond the tolerance band, or 0 when inside it
// (NaN values included).
inline double violation(double v, double l, double u, double ptol) noexcept {
    // Inside the bounds themselves is inside the tolerance band too.
    if (v >= l && v <= u) return 0.0;
    if (v < l - ptol * (1.0 + std::fabs(l))) return l - v;
    if (v > u + ptol * (1.0 + std::fabs(u))) return v - u;
    return 0.0;
}

}  // namespace

size_t dual_prices::choose_leaving(const std::vector<double>& x, const std::vector<double>& lo,
                                   const std::vector<double>& up, const BasisRepresentation& basis,
                                   const std::vector<double>* weights) const {
    const double ptol = primal_feasibility_tolerance;
    size_t r = SIZE_MAX;
    double best = 0.0;
    for (size_t k = 0; k < basis.head.size(); ++k) {
        const size_t j = basis.head[k];
        const double infeas = violation(x[j], lo[j], up[j], ptol);
        if (!(infeas > 0.0)) continue;
        const double score = ranked(weights ? (prior_norm ? infeas : infeas * infeas) / (*weights)[k] : infeas);
        if (score > best) {
            best = score;
            r = k;
        }
    }
    return r;
}

size_t dual_prices::choose_leaving(variable_values& values, const std::vector<double>& lo,
                                   const std::vector<double>& up, const BasisRepresentation& basis,
                                   const std::vector<double>* weights) {
    const double ptol = primal_feasibility_tolerance;
    const std::vector<double>& x = values.x;
    const size_t* head = basis.head.data();
    const size_t m = basis.head.size();
    changed_positions& changes = values.changes;
    if (changes.all || listed_.size() != m) {
        listed_.assign(m, 0);
        infeasible_.clear();
        for (size_t k = 0; k < m; ++k) {
            const size_t j = head[k];
            if (violation(x[j], lo[j], up[j], ptol) > 0.0) {
                listed_[k] = 1;
                infeasible_.push_back(static_cast<uint32_t>(k));
            }
        }
    } else {
        for (uint32_t k : changes.list) {
            if (listed_[k]) continue;
            const size_t j = head[k];
            if (violation(x[j], lo[j], up[j], ptol) > 0.0) {
                listed_[k] = 1;
                infeasible_.push_back(k);
            }
        }
    }
    changes.clear();
    // The scan's choice: the largest score, the first position on equal ones.
    size_t r = SIZE_MAX;
    double best = 0.0;
    for (size_t i = 0; i < infeasible_.size();) {
        const uint32_t k = infeasible_[i];
        const size_t j = head[k];
        const double infeas = violation(x[j], lo[j], up[j], ptol);
        if (!(infeas > 0.0)) {
            listed_[k] = 0;
            infeasible_[i] = infeasible_.back();
            infeasible_.pop_back();
            continue;
        }
        const double score = ranked(weights ? (prior_norm ? infeas : infeas * infeas) / (*weights)[k] : infeas);
        if (score > best || (score == best && r != SIZE_MAX && k < r)) {
            best = score;
            r = k;
        }
        ++i;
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
