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
    constexpr uint32_t unlisted = UINT32_MAX;
    const double ptol = primal_feasibility_tolerance;
    const double* x = values.x.data();
    const size_t* head = basis.head.data();
    const size_t m = basis.head.size();
    // Raw pointers: the list's stores would otherwise reload every vector's data.
    const double* l = lo.data();
    const double* u = up.data();
    const double* w = weights ? weights->data() : nullptr;
    const bool prior = prior_norm;
    // The score of position k, 0 when its value is within the band.
    const auto score_of = [&](size_t k) __attribute__((always_inline)) {
        const size_t j = head[k];
        const double infeas = violation(x[j], l[j], u[j], ptol);
        if (!(infeas > 0.0)) return 0.0;
        return ranked(w ? (prior ? infeas : infeas * infeas) / w[k] : infeas);
    };
    // Positions with a positive score are listed (a zero one never wins).
    const auto set = [&](size_t k, double score) __attribute__((always_inline)) {
        uint32_t& at = slot_[k];
        if (score > 0.0) {
            if (at == unlisted) {
                at = static_cast<uint32_t>(infeasible_.size());
                infeasible_.push_back(static_cast<uint32_t>(k));
                scores_.push_back(score);
            } else {
                scores_[at] = score;
            }
        } else if (at != unlisted) {
            const uint32_t last = infeasible_.back();
            infeasible_[at] = last;
            scores_[at] = scores_.back();
            slot_[last] = at;
            infeasible_.pop_back();
            scores_.pop_back();
            at = unlisted;
        }
    };
    changed_positions& changes = values.changes;
    if (changes.all || slot_.size() != m || weights != last_weights_ || prior_norm != last_prior_norm_ ||
        ptol != last_tolerance_) {
        // Every position anew, the choice on the way.
        slot_.assign(m, unlisted);
        infeasible_.clear();
        scores_.clear();
        size_t r = SIZE_MAX;
        double best = 0.0;
        for (size_t k = 0; k < m; ++k) {
            const double score = score_of(k);
            if (!(score > 0.0)) continue;
            slot_[k] = static_cast<uint32_t>(infeasible_.size());
            infeasible_.push_back(static_cast<uint32_t>(k));
            scores_.push_back(score);
            if (score > best) {
                best = score;
                r = k;
            }
        }
        last_weights_ = weights;
        last_prior_norm_ = prior_norm;
        last_tolerance_ = ptol;
        changes.clear();
        last_choice_ = r;
        return r;
    }
    for (uint32_t k : changes.list) set(k, score_of(k));
    // The last row chosen may have had its weight set anew without a pivot.
    if (last_choice_ < m) set(last_choice_, score_of(last_choice_));
    changes.clear();
    // The scan's choice: the largest score, the first position on equal ones.
    size_t r = SIZE_MAX;
    double best = 0.0;
    const uint32_t* pos = infeasible_.data();
    const double* sc = scores_.data();
    for (size_t i = 0, count = infeasible_.size(); i < count; ++i) {
        const double score = sc[i];
        if (score > best || (score == best && pos[i] < r)) {
            best = score;
            r = pos[i];
        }
    }
    last_choice_ = r;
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
