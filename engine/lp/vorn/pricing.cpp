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
        if (!improving(dj, x[j], lo[j], up[j], dtol)) continue;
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

namespace {

// The entering test and score read through local pointers: the byte stores
// of the list marks would otherwise make every vector's data be loaded again.
struct entering_view {
    const double *d, *x, *lo, *up, *w;
    const uint32_t* bits;
    double dtol;
    entering_view(const std::vector<double>& d_, const std::vector<double>& x_, const std::vector<double>& lo_,
                  const std::vector<double>& up_, const status_bits& movable, const std::vector<double>* weights,
                  double tol)
        : d(d_.data()), x(x_.data()), lo(lo_.data()), up(up_.data()), w(weights ? weights->data() : nullptr),
          bits(movable.words()), dtol(tol) {}
    bool qualifies(size_t j) const noexcept {
        return ((bits[j >> 5] >> (j & 31)) & 1u) && improving(d[j], x[j], lo[j], up[j], dtol);
    }
    double score(size_t j) const noexcept { return ranked(w ? d[j] * d[j] / w[j] : std::fabs(d[j])); }
};

}  // namespace

template <bool List>
size_t primal_prices::scan_all(const std::vector<double>& d, const std::vector<double>& x,
                               const std::vector<double>& lo, const std::vector<double>& up,
                               const status_bits& movable, const std::vector<double>* weights) {
    const entering_view v(d, x, lo, up, movable, weights, dual_feasibility_tolerance);
    const size_t count = d.size();
    uint8_t* marks = listed_.data();
    size_t* out = candidates_.data();
    size_t listed = 0, qualified = 0, q = SIZE_MAX;
    double best = 0.0;
    for (size_t j = 0; j < count; ++j) {
        if (!v.qualifies(j)) continue;
        ++qualified;
        if (List) {
            marks[j] = 1;
            out[listed++] = j;
        }
        const double score = v.score(j);
        if (score > best) {
            best = score;
            q = j;
        }
    }
    listed_count_ = listed;
    last_qualified_ = qualified;
    listed_valid_ = List;
    return q;
}

size_t primal_prices::scan_listed(const std::vector<double>& d, const std::vector<double>& x,
                                  const std::vector<double>& lo, const std::vector<double>& up,
                                  const status_bits& movable, const std::vector<double>* weights) {
    const entering_view v(d, x, lo, up, movable, weights, dual_feasibility_tolerance);
    uint8_t* marks = listed_.data();
    size_t* list = candidates_.data();
    size_t left = listed_count_, q = SIZE_MAX;
    double best = 0.0;
    for (size_t k = 0; k < left;) {
        const size_t j = list[k];
        if (!v.qualifies(j)) {
            marks[j] = 0;
            list[k] = list[--left];
            continue;
        }
        ++k;
        const double score = v.score(j);
        if (score > best || (score == best && q != SIZE_MAX && j < q)) {
            best = score;
            q = j;
        }
    }
    listed_count_ = left;
    return q;
}

size_t primal_prices::choose_entering_listed(const std::vector<double>& d, const std::vector<double>& x,
                                             const std::vector<double>& lo, const std::vector<double>& up,
                                             const status_bits& movable, const std::vector<double>* weights) {
    const size_t count = d.size();
    if (listed_valid_ && listed_count_ * 3 <= count) return scan_listed(d, x, lo, up, movable, weights);
    if (listed_.size() != count) {
        listed_.assign(count, 0);
        candidates_.assign(count, 0);
        listed_count_ = 0;
    }
    for (size_t k = 0; k < listed_count_; ++k) listed_[candidates_[k]] = 0;
    if (few_updates_ && last_qualified_ * 3 <= count) return scan_all<true>(d, x, lo, up, movable, weights);
    return scan_all<false>(d, x, lo, up, movable, weights);
}

}  // namespace bh::vorn
