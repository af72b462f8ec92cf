/*
 * Solves with a basis matrix and its transpose through three factors, and follows column
 * replacements without factorising again. create_from_lu loads the factors; ftran then applies L,
 * the row etas from oldest to newest and V, while btran applies the transposes in the opposite
 * order. update changes V in place and appends at most one eta, and after any result other than
 * updated the factors must be built anew. The solves and update share work_, so calls on one
 * object must not overlap.
 */
#include "lp/vorn/fts_basis.h"

#include <algorithm>
#include <cmath>

#include "framework/log.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
constexpr double zero_tol = 4.440892098500626e-16;  // 2^-51

// The test is absolute, not relative to the matrix, and a NaN counts as zero, so a NaN pivot is
// reported as singular.
inline bool nonzero(double v) noexcept { return std::fabs(v) > zero_tol; }

// An empty n x n matrix (n may be 0).
template <typename M>
void make_empty(M& a, size_t rows, size_t cols) {
    // A matrix that already has the right shape is cleared rather than set up again.
    if (a.get_rows() == rows && a.get_cols() == cols) a.clear();
    else if (rows == 0 || cols == 0) a = M();
    else a.init(0, rows, cols);
}
}  // namespace

fts_basis::fts_basis() = default;

bool fts_basis::init(uint64_t n, uint64_t eta_capacity) {
    const size_t dim = static_cast<size_t>(n);
    eta_capacity_ = eta_capacity;
    eta_count_ = 0;
    dimension_ = n;
    make_empty(l_, dim, dim);
    const bool same = v_.get_rows() == dim && v_.get_cols() == dim;
    make_empty(v_, dim, dim);
    // With an unchanged dimension the old permutations may stay: apply_permutations looks up where
    // each row and column is now, so it can start from any order.
    if (!same) {
        v_.set_reordered(false);
        v_.reset_permutations();
    }
    row_order_.assign(dim, 0);
    v_diag_.assign(dim, 0.0);
    make_empty(r_, dim, static_cast<size_t>(eta_capacity));
    eta_rows_.assign(static_cast<size_t>(eta_capacity), 0);
    work_.assign(dim, 0.0);
    spike_.assign(dim, 0.0);
    return true;
}

// Puts rows[i] and cols[i] at pivot position i by swaps, never disturbing positions already
// settled. From order 0, 1, 2 to 2, 0, 1: the first swap gives 2, 1, 0 and the second 2, 0, 1. The
// lists must not repeat an index.
void fts_basis::apply_permutations(const bh_vector<uint64_t>& rows, const bh_vector<uint64_t>& cols) {
    const size_t n = std::min<size_t>(rows.size(), v_.get_rows());
    for (size_t i = 0; i < n; ++i) {
        const size_t j = row_position(rows[i]);
        if (j != i) v_.swap_rows(i, j);
    }
    const size_t m = std::min<size_t>(cols.size(), v_.get_cols());
    for (size_t i = 0; i < m; ++i) {
        const size_t j = col_position(cols[i]);
        if (j != i) v_.swap_cols(i, j);
    }
}

bool fts_basis::create_from_lu(uint64_t eta_capacity, const fts_source_factors& source) {
    const size_t n = source.diagonal.size();
    init(n, eta_capacity);
    if (n == 0) {
        apply_permutations(source.row_order, source.column_order);
        return true;
    }
    // L keeps this order for its whole life; updates permute V alone.
    row_order_ = source.row_order;
    for (size_t j = 0; j < source.lower.get_cols(); ++j)
        for (const auto& c : source.lower.get_column_cells(j))
            l_.set(static_cast<size_t>(row_order_[c.row]), static_cast<size_t>(row_order_[j]), c.value);
    // The permutations must be in place before V is filled, because rho and kappa translate pivot
    // numbers through them.
    apply_permutations(source.row_order, source.column_order);
    for (size_t k = 0; k < source.upper.get_cols(); ++k)
        for (const auto& c : source.upper.get_column_cells(k))
            v_.set(rho(c.row), kappa(k), c.value);
    for (size_t t = 0; t < n; ++t) v_diag_[static_cast<size_t>(row_order_[t])] = source.diagonal[t];
    return true;
}

// Back substitution from the last pivot position, with rhs indexed by row and out by basis
// position. For rows (2, 1) and (0, 4) and rhs (4, 8), the second unknown is 8 / 4 = 2, which
// leaves 4 - 2 = 2 and makes the first 1. On false, out is only partly filled.
bool fts_basis::v_solve(double* rhs, double* out) const {
    for (size_t t = static_cast<size_t>(dimension_); t-- > 0;) {
        const size_t r = rho(t), c = kappa(t);
        const double d = v_diag_[r];
        if (!nonzero(d)) {
            BH_LOG(logs::error, unit, "fts_basis: zero pivot at V-row [%zd] (singular basis).", r);
            return false;
        }
        const double v = rhs[r] / d;
        out[c] = v;
        // Only an exact zero is passed over: a value of at most 2^-51 times
        // a large cell of V is no rounding residue (1e-17 x 1e16 is 0.1), and
        // leaving it out fails the update checks (pilot87 refactorised 2.5
        // times as often and took twice as long).
        if (v == 0.0) continue;
        for (const auto& cell : v_.get_column_cells(c)) rhs[cell.row] -= v * cell.value;
    }
    return true;
}

// Forward substitution with V transposed: rhs is indexed by basis position and out by row.
bool fts_basis::vt_solve(double* rhs, double* out) const {
    for (size_t t = 0; t < dimension_; ++t) {
        const size_t r = rho(t), c = kappa(t);
        const double d = v_diag_[r];
        if (!nonzero(d)) {
            BH_LOG(logs::error, unit, "fts_basis: zero pivot at V-row [%zd] (singular basis).", r);
            return false;
        }
        const double v = rhs[c] / d;
        out[r] = v;
        if (v == 0.0) continue;  // only an exact zero: see v_solve
        // A row link holds only the column and the place in it; the value itself is stored in the
        // column.
        for (const auto& l : v_.get_row_links(r)) rhs[l.col] -= v * v_.get_column_cells(l.col)[l.pos].value;
    }
    return true;
}

void fts_basis::l_and_r_pass(double* x) const {
    const size_t n = static_cast<size_t>(dimension_);
    for (size_t t = 0; t < n; ++t) {
        const size_t r = static_cast<size_t>(row_order_[t]);
        const double a = x[r];
        if (!nonzero(a)) continue;
        for (const auto& c : l_.get_column_cells(r)) x[c.row] -= a * c.value;
    }
    // Each eta changes a single row: with target row 1 and a cell 0.5 in row 3, x[1] loses 0.5 *
    // x[3]. Later etas build on earlier ones, so the order matters.
    for (size_t k = 0; k < eta_count_; ++k) {
        double s = 0.0;
        for (const auto& c : r_.get_column_cells(k)) s += c.value * x[c.row];
        x[eta_rows_[k]] -= s;
    }
}

bool fts_basis::ftran(double* x) {
    if (dimension_ == 0) return true;
    l_and_r_pass(x);
    // The result goes through work_ because input and output are indexed differently, by row and
    // by basis position. x is overwritten even when the solve fails.
    std::fill(work_.begin(), work_.end(), 0.0);
    const bool ok = v_solve(x, work_.get_data());
    std::copy(work_.begin(), work_.end(), x);
    return ok;
}

bool fts_basis::btran(double* y) {
    const size_t n = static_cast<size_t>(dimension_);
    if (n == 0) return true;
    std::fill(work_.begin(), work_.end(), 0.0);
    const bool ok = vt_solve(y, work_.get_data());
    double* w = work_.get_data();
    // The transpose of an eta spreads its target row's value over the rows of its cells, newest
    // eta first.
    for (size_t k = eta_count_; k-- > 0;) {
        const double b = w[eta_rows_[k]];
        if (!nonzero(b)) continue;
        for (const auto& c : r_.get_column_cells(k)) w[c.row] -= b * c.value;
    }
    for (size_t t = n; t-- > 0;) {
        const size_t r = static_cast<size_t>(row_order_[t]);
        const double b = w[r];
        if (!nonzero(b)) continue;
        for (const auto& l : l_.get_row_links(r)) w[l.col] -= b * l_.get_column_cells(l.col)[l.pos].value;
    }
    std::copy(work_.begin(), work_.end(), y);
    return ok;
}

uint8_t fts_basis::update(uint64_t position, const double* column) {
    const size_t n = static_cast<size_t>(dimension_);
    const size_t p = static_cast<size_t>(position);
    if (p >= n) return refused;
    double* spike = spike_.get_data();
    std::copy(column, column + n, spike);
    // The new column must pass L and the existing etas before it fits into V.
    l_and_r_pass(spike);
    const size_t t = col_position(p);
    const size_t s = rho(t);
    const double c = spike[s];

    new_column_.clear();
    bool any = nonzero(c);
    // f becomes the furthest pivot position at which the new column has a nonzero.
    size_t f = any ? t : SIZE_MAX;
    for (size_t r = 0; r < n; ++r) {
        if (r == s || !nonzero(spike[r])) continue;
        new_column_.emplace_back(r, spike[r]);
        any = true;
        const size_t pos = row_position(r);
        if (f == SIZE_MAX || pos > f) f = pos;
    }
    v_.replace_column(kappa(t), new_column_);
    // Nothing lies below the diagonal, so V is still triangular and needs no eta; only the pivot
    // has to be nonzero.
    if (!any || f <= t) {
        v_diag_[s] = c;
        return nonzero(c) ? updated : refused;
    }
    // Moves the replaced pivot pair from t to f and those between one place forward: with t = 1
    // and f = 3, A B C D becomes A C D B. The new column is then upper triangular, but row s may
    // have cells left of its diagonal.
    for (size_t k = t; k < f; ++k) {
        v_.swap_rows(k, k + 1);
        v_.swap_cols(k, k + 1);
    }
    double* w = work_.get_data();
    std::fill(work_.begin(), work_.end(), 0.0);
    // Row s is spread out in w by column and taken out of V, to be eliminated there.
    for (const auto& l : v_.get_row_links(s)) w[l.col] = v_.get_column_cells(l.col)[l.pos].value;
    v_.clear_row(s);
    w[p] = c;

    row_eta_.clear();
    for (size_t g = t; g < f; ++g) {
        const size_t kc = kappa(g), kr = rho(g);
        double h = w[kc];
        if (!nonzero(h)) continue;
        const double l = v_diag_[kr];
        if (!nonzero(l)) return refused;
        h /= l;
        row_eta_.emplace_back(kr, h);
        // The replaced column p is reached here too, so w[p] turns from c into the new pivot: c =
        // 5, h = 0.5 and a cell of 4 give 3.
        for (const auto& link : v_.get_row_links(kr)) w[link.col] -= h * v_.get_column_cells(link.col)[link.pos].value;
        w[kc] -= h * l;
    }
    uint8_t result = updated;
    if (!row_eta_.empty()) {
        if (eta_count_ < eta_capacity_) {
            std::sort(row_eta_.begin(), row_eta_.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
            eta_rows_[eta_count_] = s;
            r_.replace_column(static_cast<size_t>(eta_count_), row_eta_);
            ++eta_count_;
        } else {
            // V is still completed below, but without this eta the factors no longer represent the
            // basis.
            result = eta_file_full;
        }
    }
    v_diag_[s] = w[p];
    // Only columns beyond f go back into V; those from t to f - 1 were eliminated.
    for (size_t k = f + 1; k < n; ++k) {
        const size_t kc = kappa(k);
        if (nonzero(w[kc])) v_.set(s, kc, w[kc]);
    }
    return result;
}

}  // namespace bh::vorn
