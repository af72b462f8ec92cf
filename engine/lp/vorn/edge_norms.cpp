/*
 * Keeps the pricing weights of a simplex solver: column norms, steepest edge and Devex weights
 * over n structural and m slack columns on the primal side, and squared row norms of the basis
 * inverse on the dual side. Stale flags mark weights that need a fresh computation. Full steepest
 * edge passes start from a basis with no updates since factorization, and pivots then carry the
 * weights forward with cheaper formulas. Each class solves into its own scratch vectors, so one
 * solve overwrites the last.
 */
#include "lp/vorn/edge_norms.h"

#include <algorithm>
#include <cmath>

#include "framework/log.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
// Pivots of this magnitude or less count as zero in the steepest edge update.
constexpr double zero_eps = 4.440892098500626e-16;  // 2^-51
}  // namespace

bool primal_edge_norms::initialize(const std::shared_ptr<dual_model>& work, const std::shared_ptr<variables_info>& kinds,
                                   BasisRepresentation* b, const basis_columns& a) {
    model = work;
    if (!model) {
        BH_LOG(logs::error, unit, "Primal edge norms: work model is empty");
        return false;
    }
    recompute_threshold = read_double(params::recomp_edges_norm_threshold);
    init_devex_col_norms = read_bool(params::init_devex_col_norms);
    // Clamped before the cast: a negative setting would otherwise turn into a huge unsigned period
    // and Devex would practically never reset.
    devex_reset_period = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::devex_weight_reset_period)));
    info = kinds;
    basis = b;
    columns = a;
    size = a.n + a.m;
    steepest_edge_weights.resize(size, 0.0);
    col_squared_norms.resize(size, 0.0);
    devex_weights.resize(size, 0.0);
    work_.assign(a.m, 0.0);
    listeners.clear();
    // resize keeps old entries when the object is initialized again, so the flags are what stop
    // them from being used as current weights.
    col_norms_stale = steepest_edge_stale = devex_stale = true;
    devex_updates = 0;
    return true;
}

// Computed on first use and cached until marked stale. Slack columns keep the 1.0 from assign; a
// structural column with values 3 and 4 gets 25. One with no stored entries gets empty_column_norm
// instead of 0.
const std::vector<double>& primal_edge_norms::get_col_squared_norms() {
    if (col_norms_stale) {
        const basis_columns& a = columns;
        col_squared_norms.assign(a.n + a.m, 1.0);
        for (size_t j = 0; j < a.n; ++j) {
            double s = 0.0;
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) s += a.values[e] * a.values[e];
            col_squared_norms[j] = a.start[j + 1] == a.start[j] ? empty_column_norm : s;
        }
        col_norms_stale = false;
    }
    return col_squared_norms;
}

// Starts a new Devex reference, either from the column norms or from all ones, and restarts the
// update count that triggers the next reset.
void primal_edge_norms::reset_devex() {
    if (init_devex_col_norms) {
        const auto& c = get_col_squared_norms();
        std::copy(c.begin(), c.end(), devex_weights.begin());
    } else {
        std::fill(devex_weights.begin(), devex_weights.end(), 1.0);
    }
    devex_updates = 0;
    devex_stale = false;
}

// 1 + ||B^-1 a_j||^2, one ftran.
double primal_edge_norms::exact_weight(size_t j) {
    const basis_columns& a = columns;
    std::fill(work_.begin(), work_.end(), 0.0);
    if (j < a.n) {
        for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) work_[a.rows[e]] = a.values[e];
    } else {
        // Slack j is the unit column of row j - n.
        work_[j - a.n] = 1.0;
    }
    basis->ftran(work_.data());
    double w = 1.0;
    for (size_t k = 0; k < a.m; ++k) w += work_[k] * work_[k];
    return w;
}

// Basic columns get 0 and fixed ones a placeholder of 1, which saves their solves. The stale flag
// is cleared after a full pass only, so an interruption does not mark partly rewritten weights as
// current.
bool primal_edge_norms::compute_edge_squared_norms(const std::function<bool()>& interrupted) {
    if (basis->get_update_count() != 0) {
        BH_LOG(logs::error, unit, "Basis should be refactorized!");
        return false;
    }
    const basis_columns& a = columns;
    const size_t count = a.n + a.m;
    const variables_info& v = *info;
    for (size_t j = 0; j < count; ++j) {
        if (basis->is_basic(j)) {
            steepest_edge_weights[j] = 0.0;
            continue;
        }
        if (v.statuses[j] == variable_status::fixed) {
            steepest_edge_weights[j] = 1.0;
            continue;
        }
        // Polled when the low eight bits of j are all set (255, 511, ...), and only if that column
        // is neither basic nor fixed.
        if ((j & 255) == 255 && interrupted && interrupted()) return false;
        steepest_edge_weights[j] = exact_weight(j);
    }
    steepest_edge_stale = false;
    return true;
}

// Refreshes selected weights with one solve each. Indices out of range or basic are skipped, and
// the stale flag is left alone because the other weights are not touched.
void primal_edge_norms::recompute_at(const std::vector<size_t>& list) {
    const basis_columns& a = columns;
    for (const size_t j : list) {
        if (j >= a.n + a.m || basis->is_basic(j)) continue;
        if (info->statuses[j] == variable_status::fixed) {
            steepest_edge_weights[j] = 1.0;
            continue;
        }
        steepest_edge_weights[j] = exact_weight(j);
    }
}

// Must run while the basis still holds p, since direction, alpha and the btran below all refer to
// the basis before the exchange. Column q enters and p leaves at row r.
bool primal_edge_norms::update_before_basis_pivot(size_t r, size_t p, size_t q, const std::vector<double>& alpha,
                                                  const std::vector<size_t>& list,
                                                  const std::vector<double>& direction) {
    if (p == q) {
        BH_LOG(logs::error, unit, "Leaving and entering columns (%zd) don't have to match", q);
        return false;
    }
    const double aq = direction[r];
    const basis_columns& a = columns;
    if (!steepest_edge_stale) {
        if (std::fabs(aq) <= zero_eps) {
            BH_LOG(logs::error, unit, "Pivot cannot be zero! Leaving row = %zd", r);
            return false;
        }
        // The update row is zero off its list: those weights keep their
        // value (they are at least 1), and the basic ones are not read.
        auto& w = steepest_edge_weights;
        // After the btran, work_ dotted with column j gives the inner product of the solved
        // columns j and q, so one extra solve serves the whole list.
        std::copy(direction.begin(), direction.begin() + static_cast<std::ptrdiff_t>(a.m), work_.begin());
        basis->btran(work_.data());
        // This is the leaving column's new weight. With direction (2, 1) and r = 0, w[q] is 6 and
        // g is 6 / 4 = 1.5.
        const double g = std::max(1.0, w[q] / (aq * aq));
        for (size_t j : list) {
            const double arj = alpha[j];
            if (arj == 0.0) continue;
            const double ratio = arj / aq;
            double kappa;
            if (j < a.n) {
                kappa = 0.0;
                for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) kappa += a.values[e] * work_[a.rows[e]];
            } else {
                kappa = work_[j - a.n];
            }
            // Continuing with aq = 2 and g = 1.5: w[j] = 3, arj = 1 and kappa = 1 give 3 - 1 + 1.5
            // = 3.5. The floor, here 1.25, is what the new entry in row r contributes by itself,
            // so rounding cannot push the weight below it.
            w[j] = std::max(w[j] - 2.0 * ratio * kappa + g * arj * arj, 1.0 + ratio * ratio);
        }
        // Written after the loop, so it replaces whatever the loop stored if p is in the list.
        w[p] = g;
    }
    if (!devex_stale) {
        // With a period of 3, three pivots update the weights and the fourth marks them stale.
        if (++devex_updates > devex_reset_period) {
            devex_stale = true;  // reset at the next pricing, which rescores everything
            notify();
        } else {
            double norm = 0.0;
            for (size_t k = 0; k < a.m; ++k) norm += direction[k] * direction[k];
            norm = norm > 0.0 ? std::sqrt(norm) : 0.0;
            const double f = std::max(1.0, norm / std::fabs(aq));
            for (size_t j : list) {
                const double v = f * std::fabs(alpha[j]);
                devex_weights[j] = std::max(devex_weights[j], v * v);
            }
            devex_weights[p] = f;
        }
    }
    return true;
}

bool dual_edge_norms::initialize(BasisRepresentation* b) {
    basis = b;
    size = b->head.size();
    squared_norms.resize(size, 0.0);
    work_.assign(size, 0.0);
    tau_.assign(size, 0.0);
    listeners.clear();
    stale = true;
    devex_warned_ = false;
    recompute_threshold = read_double(params::recomp_edges_norm_threshold);
    return true;
}

// Row r of the inverse comes from a transposed solve with unit vector r, so a full pass costs m
// solves.
bool dual_edge_norms::compute_edge_squared_norms() {
    if (basis->get_update_count() != 0) {
        BH_LOG(logs::error, unit, "Basis should be refactorized!");
        return false;
    }
    const size_t m = squared_norms.size();
    // The rows' solves leave only their listed nonzeros behind (a zero of
    // either sign is zero to the next solve): those are cleared, not all m.
    std::fill(work_.begin(), work_.end(), 0.0);
    for (size_t r = 0; r < m; ++r) {
        work_[r] = 1.0;
        basis->btran_unit(work_.data(), r);
        nonzeros_.scan(work_.data(), m);
        squared_norms[r] = row_weight(work_.data(), nonzeros_);
        for (uint32_t i : nonzeros_) work_[i] = 0.0;
    }
    stale = false;
    return true;
}

// A null result means there are no weights to apply. For the remaining rules, stale norms are
// recomputed here before the pointer is handed out.
const std::vector<double>* dual_edge_norms::weights() {
    switch (rule) {
        case pricing_rule::dantzig: return nullptr;
        case pricing_rule::devex:
            if (!devex_warned_) {
                // No dual Devex weights: the rows are scored with unit weights.
                devex_warned_ = true;
                BH_LOG(logs::error, unit, "get_devex_weights not implemented for dual_edge_norms");
            }
            return nullptr;
        default:
            if (stale) compute_edge_squared_norms();
            return &squared_norms;
    }
}

// Returns a copy: all ones under Dantzig, an empty vector under Devex, and the squared row norms
// otherwise.
std::vector<double> dual_edge_norms::get_devex_weights() {
    if (rule == pricing_rule::dantzig) return std::vector<double>(size, 1.0);
    const std::vector<double>* w = weights();
    return w ? *w : std::vector<double>();
}

double dual_edge_norms::row_weight(const double* rho) const {
    double w = 0.0;
    for (size_t i = 0; i < squared_norms.size(); ++i) w += rho[i] * rho[i];
    return w;
}

double dual_edge_norms::row_weight(const double* rho, const nonzero_list& nonzeros) noexcept {
    // The zeros add nothing: the same sum to the last bit.
    double w = 0.0;
    for (uint32_t i : nonzeros) w += rho[i] * rho[i];
    return w;
}

// Builds the nonzero list of t in the shared nonzeros_, then runs the sparse update.
void dual_edge_norms::update_after_pivot(size_t r, const double* t, const double* rho, BasisRepresentation& b) {
    nonzeros_.scan(t, squared_norms.size());
    update_after_pivot(r, t, nonzeros_, rho, b);
}

// t is the entering column solved with the basis and rho is row r of its inverse; t[r] must be
// nonzero, as it is the divisor. Rows where t is zero do not change.
void dual_edge_norms::update_after_pivot(size_t r, const double* t, const nonzero_list& t_nonzeros, const double* rho,
                                         BasisRepresentation& b) {
    const size_t m = squared_norms.size();
    std::copy(rho, rho + m, tau_.begin());
    // tau_[i] becomes the inner product of rows i and r of the inverse, provided b still solves
    // with the basis that t and rho came from.
    b.ftran(tau_.data());
    const double piv = t[r];
    const double wr = squared_norms[r];
    double* w = squared_norms.data();
    for (uint32_t i : t_nonzeros) {
        if (i == r) continue;
        const double ratio = t[i] / piv;
        // With w[i] = 5, wr = 4, ratio 0.5 and tau_[i] = 2, the result is 5 + 0.5 * (2 - 4) = 4.
        // Cancellation could drive it to zero or below, hence min_weight.
        w[i] = std::max(w[i] + ratio * (ratio * wr - 2.0 * tau_[i]), min_weight);
    }
    // The pivot row is just scaled by 1 / piv, so its squared norm shrinks or grows by the square.
    w[r] = wr / (piv * piv);
}

}  // namespace bh::vorn
