/*
 * Keeps the vector x of structural and slack values consistent with the bounds, the statuses and
 * the current basis. Nonbasic entries are read off their status; basic entries follow from A x + s
 * = 0, either by a full solve or by adding steps to the values already there. The usual order is
 * initialize, nonbasic values, then a recompute of the basic ones, after which pivots update x in
 * place. Changed basis positions are recorded in changes, or its all flag is set when the whole
 * vector must be taken as new. The remaining methods only measure bound violations and row
 * residuals.
 */
#include "lp/vorn/variable_values.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "framework/log.h"
#include "lp/vorn/dual_model.h"
#include "lp/vorn/variables_info.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
// Nonbasic values of at most this size are left out of the right-hand side in the full recompute.
constexpr double zero_tol = 4.440892098500626e-16;  // 2^-51

double value_from_status(variable_status status, double lower, double upper, double free_value) {
    switch (status) {
        case variable_status::fixed:
        case variable_status::at_lower: return lower;
        case variable_status::at_upper: return upper;
        case variable_status::free: return free_value;
        // Basic variables land here too: their 0.0 is a placeholder until the basic values are
        // solved for.
        default: return 0.0;
    }
}
}  // namespace

bool is_unique(const bh_vector<uint64_t>& list) {
    if (list.size() < 2) return true;
    // Sorting a copy keeps the caller's order, which the callers below rely on to match outputs to
    // indexes.
    bh_vector<uint64_t> sorted(list);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

void variable_values::initialize(const std::shared_ptr<dual_model>& dual,
                                 const std::shared_ptr<variables_info>& variables, BasisRepresentation* b) {
    // A null dual leaves the object as it was. The basis is held as a raw pointer, so it must
    // outlive its use here.
    if (!dual) return;
    model = dual;
    model->reset_values();
    info = variables;
    basis = b;
    resize(model->get_cols() + model->get_rows(), model->get_rows());
}

// Basic entries are overwritten with 0.0 as well, so the basic variables have to be recomputed
// before x satisfies the rows again. Entries past the end of the status list also stay zero.
void variable_values::set_non_basic_var_values_from_status(double free_value) {
    std::fill(x.begin(), x.end(), 0.0);
    if (model) model->reset_values();
    if (!info) return;
    const size_t count = std::min(x.size(), info->statuses.size());
    for (size_t j = 0; j < count; ++j)
        x[j] = value_from_status(info->statuses[j], info->lower_bounds[j], info->upper_bounds[j], free_value);
    changes.all = true;
}

bool variable_values::set_non_basic_var_values_from_status(const bh_vector<uint64_t>& indexes) {
    if (!info) return false;
    // The whole list is checked before the first write, so a rejected call leaves x untouched. The
    // numeric comparison also turns away status values beyond the last nonbasic one.
    for (uint64_t j : indexes) {
        const variable_status s = info->statuses[j];
        if (s == variable_status::basic || static_cast<uint8_t>(s) > static_cast<uint8_t>(variable_status::free)) {
            BH_LOG(logs::error, unit, "This operation can be performed only for non-basic variables! (status = %d)",
                   static_cast<int>(s));
            return false;
        }
    }
    for (uint64_t j : indexes)
        x[j] = value_from_status(info->statuses[j], info->lower_bounds[j], info->upper_bounds[j], 0.0);
    return true;
}

bool variable_values::update_non_basic_var_values(const bh_vector<uint64_t>& indexes, bool update_basic) {
    if (!update_basic) return set_non_basic_var_values_from_status(indexes);
    if (!basis || !info) return false;
    const basis_columns& a = basis->get_columns();
    // The old values must be saved before the statuses overwrite them, since only the differences
    // are pushed through the basis. Each index should be listed once: a repeated one would have
    // its delta added twice.
    old_.resize(indexes.size());
    double* old = old_.data();
    for (size_t k = 0; k < indexes.size(); ++k) old[k] = x[indexes[k]];
    set_non_basic_var_values_from_status(indexes);
    // s = A delta over the listed columns, each row summed in list order.
    std::fill(work_.begin(), work_.end(), 0.0);
    // The rows keep A x + s = 0, so a nonbasic change must be balanced by the basic variables. If
    // a column has 2.0 in row 0 and its value rises by 1.5, work_[0] becomes 3; with the slack of
    // row 0 basic and that column otherwise empty, the slack falls by 3.
    for (size_t k = 0; k < indexes.size(); ++k) {
        const size_t j = indexes[k];
        const double delta = x[j] - old[k];
        if (delta == 0.0) continue;
        if (j < a.n) {
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) work_[a.rows[e]] += a.values[e] * delta;
        } else if (j - a.n < a.m) {
            work_[j - a.n] += delta;
        }
    }
    // The solve works in place: work_ goes in indexed by row and comes out indexed by basis
    // position, hence head[p] below. If it fails, the nonbasic values are already the new ones
    // while the basic ones are still the old.
    if (!basis->ftran(work_.data())) return false;
    for (size_t p = 0; p < a.m; ++p) {
        if (work_[p] == 0.0) continue;
        x[basis->head[p]] -= work_[p];
        changes.note(p);
    }
    return true;
}

bool variable_values::recompute_for_basic_variables() {
    if (!basis) return false;
    return recompute_for_basic_variables(basis->get_columns(), *basis);
}

bool variable_values::recompute_for_basic_variables(const basis_columns& a, BasisRepresentation& basis) {
    // A full recompute is accepted only on a fresh factorization, with no pivot updates applied on
    // top of it.
    if (basis.update_count != 0) {
        BH_LOG(logs::error, unit, "Basis should be refactorized!");
        return false;
    }
    // Builds the right-hand side of B x_B = -N x_N from the nonbasic values alone; the old basic
    // values play no part, so error gathered in them by earlier steps is dropped.
    std::fill(work_.begin(), work_.end(), 0.0);
    const size_t count = a.n + a.m;
    for (size_t j = 0; j < count; ++j) {
        // Written as a negated comparison, the test also skips a NaN value.
        if (basis.is_basic(j) || !(std::fabs(x[j]) > zero_tol)) continue;
        const double v = x[j];
        if (j < a.n) {
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) work_[a.rows[e]] -= a.values[e] * v;
        } else {
            work_[j - a.n] -= v;
        }
    }
    basis.ftran(work_.data());
    for (size_t k = 0; k < a.m; ++k) x[basis.head[k]] = work_[k];
    changes.all = true;
    return true;
}

// Moves x along the pivot direction: t is indexed by basis position, so t[k] = 0.5 with theta = 2
// lowers the variable at position k by 1 while q rises by 2. Call it while head still describes
// the basis before the pivot; with q already in head, q would be moved twice.
bool variable_values::update_on_pivoting(const double* t, size_t q, double theta, const BasisRepresentation& basis) {
    // Checked before any write, because an infinite or NaN step would spread into every basic
    // value with a nonzero t[k].
    if (!std::isfinite(theta)) {
        BH_LOG(logs::error, unit, "Primal step should be finite!");
        // The caller may still pivot q into the basis.
        changes.all = true;
        return false;
    }
    const size_t m = basis.head.size();
    const size_t* head = basis.head.data();
    for (size_t k = 0; k < m; ++k)
        if (t[k] != 0.0) {
            x[head[k]] -= theta * t[k];
            changes.note(k);
        }
    x[q] += theta;
    return true;
}

// Same step at a cost set by the length of the list rather than m. The list must name every
// nonzero position of t, or a basic variable misses its move.
bool variable_values::update_on_pivoting(const double* t, const nonzero_list& t_nonzeros, size_t q, double theta,
                                         const BasisRepresentation& basis) {
    if (!std::isfinite(theta)) {
        BH_LOG(logs::error, unit, "Primal step should be finite!");
        changes.all = true;
        return false;
    }
    const size_t* head = basis.head.data();
    for (uint32_t k : t_nonzeros) {
        x[head[k]] -= theta * t[k];
        changes.note(k);
    }
    x[q] += theta;
    return true;
}

// Here dx is added, whereas the pivot steps above subtract theta * t. Nonbasic values are not
// touched.
void variable_values::add_to_basic(const double* dx, const BasisRepresentation& basis) {
    const size_t m = basis.head.size();
    const size_t* head = basis.head.data();
    for (size_t k = 0; k < m; ++k)
        if (dx[k] != 0.0) {
            x[head[k]] += dx[k];
            changes.note(k);
        }
}

bool variable_values::compute_infeasibilities(math::vec_t<double>& out, const bh_vector<uint64_t>& indexes) const {
    if (!info) return false;
    const std::vector<double>& lo = info->lower_bounds;
    const std::vector<double>& up = info->upper_bounds;
    // An empty list means all variables. A positive result is the violation, a negative one the
    // distance to the nearer bound: for bounds [0, 3], x = 5 gives 2 and x = 1 gives -1. An
    // infinite bound on a finite x gives -inf and never wins over a finite one.
    if (indexes.empty()) {
        out.assign(x.size(), 0.0);
        for (size_t j = 0; j < x.size(); ++j) out[j] = std::max(x[j] - up[j], lo[j] - x[j]);
        return true;
    }
    if (!is_unique(indexes)) {
        BH_LOG(logs::error, unit, "All rows should be unique!");
        return false;
    }
    out.assign(indexes.size(), 0.0);
    for (size_t k = 0; k < indexes.size(); ++k) {
        const size_t j = indexes[k];
        out[k] = std::max(x[j] - up[j], lo[j] - x[j]);
    }
    return true;
}

void variable_values::compute_infeasibilities(std::vector<double>& out, const std::vector<double>& lo,
                                              const std::vector<double>& up) const {
    out.resize(x.size());
    for (size_t j = 0; j < x.size(); ++j) out[j] = std::max(x[j] - up[j], lo[j] - x[j]);
}

// Computes -(A x) - s for each row, which is zero when the row holds: a single coefficient 2 with
// x = 3 needs a slack of -6.
void variable_values::compute_primal_residuals(std::vector<double>& out, const basis_columns& a) const {
    out.assign(a.m, 0.0);
    for (size_t j = 0; j < a.n; ++j)
        for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) out[a.rows[e]] -= a.values[e] * x[j];
    for (size_t i = 0; i < a.m; ++i) out[i] -= x[a.n + i];
}

bool variable_values::compute_primal_residuals(math::vec_t<double>& out, const bh_vector<uint64_t>& columns) const {
    if (!basis) return false;
    const basis_columns& a = basis->get_columns();
    if (columns.empty()) {
        std::vector<double> r;
        compute_primal_residuals(r, a);
        out.set_data(r);
        return true;
    }
    if (!is_unique(columns)) {
        BH_LOG(logs::error, unit, "All column indexes should be unique!");
        return false;
    }
    out.assign(a.m, 0.0);
    // Sums only the listed columns, so the result is their share of the residual and need not be
    // near zero even for an exact solution. Indexes of n + m or more are skipped.
    for (uint64_t j : columns) {
        if (j < a.n) {
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) out[a.rows[e]] -= a.values[e] * x[j];
        } else if (j - a.n < a.m) {
            out[j - a.n] -= x[j];
        }
    }
    return true;
}

double variable_values::get_max_primal_residual() const {
    if (!basis) return 0.0;
    return get_max_primal_residual(basis->get_columns());
}

double variable_values::get_max_primal_infeasibility() const {
    if (!info) return 0.0;
    return get_max_primal_infeasibility(info->lower_bounds, info->upper_bounds);
}

double variable_values::get_sum_primal_infeasibilities() const {
    if (!info) return 0.0;
    return get_sum_primal_infeasibilities(info->lower_bounds, info->upper_bounds);
}

double variable_values::get_max_primal_residual(const basis_columns& a) const {
    std::vector<double> r;
    compute_primal_residuals(r, a);
    // With no rows the start value -DBL_MAX is returned, unlike the 0.0 given when there is no
    // basis.
    double best = -DBL_MAX;
    for (double v : r) best = std::max(best, std::fabs(v));
    return best;
}

double variable_values::get_max_primal_infeasibility(const std::vector<double>& lo,
                                                     const std::vector<double>& up) const {
    // The result is not clamped at zero: it is negative when every variable lies strictly inside
    // its bounds, so compare it with a tolerance instead of testing for zero.
    double best = -DBL_MAX;
    for (size_t j = 0; j < x.size(); ++j) best = std::max(best, std::max(x[j] - up[j], lo[j] - x[j]));
    return best;
}

double variable_values::get_sum_primal_infeasibilities(const std::vector<double>& lo,
                                                       const std::vector<double>& up) const {
    double s = 0.0;
    for (size_t j = 0; j < x.size(); ++j) {
        const double v = std::max(x[j] - up[j], lo[j] - x[j]);
        // Slack inside the bounds must not offset violations elsewhere: 2, -1 and 0.5 sum to 2.5,
        // not 1.5.
        if (v > 0.0) s += v;
    }
    return s;
}

}  // namespace bh::vorn
