#include "lp/vorn/lu_factorization.h"

#include <cmath>
#include <limits>
#include <new>

namespace bh::vorn {

void LU_factorization_matrix::bucket_list::reset(size_t items, size_t counts) {
    head.assign(counts + 1, -1);
    next.assign(items, -1);
    prev.assign(items, -1);
    count.assign(items, -1);
}

void LU_factorization_matrix::bucket_list::insert(size_t item, size_t c) {
    if (c >= head.size()) c = head.size() - 1;
    count[item] = static_cast<int64_t>(c);
    prev[item] = -1;
    next[item] = head[c];
    if (head[c] >= 0) prev[head[c]] = static_cast<int64_t>(item);
    head[c] = static_cast<int64_t>(item);
}

void LU_factorization_matrix::bucket_list::remove(size_t item) {
    const int64_t c = count[item];
    if (c < 0) return;
    if (prev[item] >= 0) next[prev[item]] = next[item];
    else head[c] = next[item];
    if (next[item] >= 0) prev[next[item]] = prev[item];
    count[item] = -1;
}

double LU_factorization_matrix::find_in_row(size_t row, size_t col, size_t& where) const {
    const auto& cols = row_cols_[row];
    for (size_t k = 0; k < cols.size(); ++k)
        if (cols[k] == col) {
            where = k;
            return row_vals_[row][k];
        }
    where = std::numeric_limits<size_t>::max();
    return 0.0;
}

bool LU_factorization_matrix::factorize(size_t m, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                                        const std::vector<double>& values) {
    valid_ = false;
    dependent_.clear();
    uncovered_.clear();
    eta_pivot_pos_.clear();
    eta_pivot_val_.clear();
    eta_start_.assign(1, 0);
    eta_idx_.clear();
    eta_val_.clear();
    piv_row_.clear();
    piv_col_.clear();
    diag_.clear();
    l_start_.assign(1, 0);
    l_idx_.clear();
    l_val_.clear();
    u_start_.assign(1, 0);
    u_idx_.clear();
    u_val_.clear();
    m_ = m;
    try {
        if (row_cols_.size() < m) {
            row_cols_.resize(m);
            row_vals_.resize(m);
            col_rows_.resize(m);
        }
        for (size_t i = 0; i < m; ++i) {
            row_cols_[i].clear();
            row_vals_[i].clear();
            col_rows_[i].clear();
        }
        row_done_.assign(m, 0);
        col_done_.assign(m, 0);
        work_pos_.assign(m, -1);
        work_.assign(m, 0.0);
        for (size_t k = 0; k < m; ++k)
            for (size_t e = start[k]; e < start[k + 1]; ++e) {
                if (values[e] == 0.0) continue;
                const uint32_t r = rows[e];
                row_cols_[r].push_back(static_cast<uint32_t>(k));
                row_vals_[r].push_back(values[e]);
                col_rows_[k].push_back(r);
            }
        row_buckets_.reset(m, m);
        col_buckets_.reset(m, m);
        for (size_t i = 0; i < m; ++i) row_buckets_.insert(i, row_cols_[i].size());
        for (size_t k = 0; k < m; ++k) col_buckets_.insert(k, col_rows_[k].size());
        piv_row_.reserve(m);
        piv_col_.reserve(m);
        diag_.reserve(m);
    } catch (const std::bad_alloc&) {
        return false;
    }

    const double u = settings_.pivot_threshold;
    const double tiny = settings_.singular_threshold;
    for (size_t step = 0; step < m; ++step) {
        size_t best_p = SIZE_MAX, best_q = SIZE_MAX;
        double best_cost = std::numeric_limits<double>::infinity();
        double best_mag = 0.0;
        size_t lines = 0;
        for (size_t c = 1; c <= m; ++c) {
            if (best_p != SIZE_MAX && best_cost <= static_cast<double>(c - 1) * static_cast<double>(c - 1)) break;
            // Columns with c entries.
            for (int64_t j = col_buckets_.head[c]; j >= 0; j = col_buckets_.next[j]) {
                double colmax = 0.0;
                for (uint32_t i : col_rows_[j]) {
                    if (row_done_[i]) continue;
                    size_t w;
                    colmax = std::max(colmax, std::fabs(find_in_row(i, static_cast<size_t>(j), w)));
                }
                bool any = false;
                for (uint32_t i : col_rows_[j]) {
                    if (row_done_[i]) continue;
                    size_t w;
                    const double a = std::fabs(find_in_row(i, static_cast<size_t>(j), w));
                    if (a <= tiny || a < u * colmax) continue;
                    any = true;
                    const double cost =
                        static_cast<double>(row_cols_[i].size() - 1) * static_cast<double>(c - 1);
                    if (cost < best_cost || (cost == best_cost && a > best_mag)) {
                        best_cost = cost;
                        best_mag = a;
                        best_p = i;
                        best_q = static_cast<size_t>(j);
                    }
                }
                if (any) ++lines;
                if (best_p != SIZE_MAX &&
                    (lines >= settings_.search_limit ||
                     best_cost <= static_cast<double>(c - 1) * static_cast<double>(c - 1)))
                    break;
            }
            if (best_p != SIZE_MAX && (lines >= settings_.search_limit ||
                                       best_cost <= static_cast<double>(c - 1) * static_cast<double>(c - 1)))
                break;
            // Rows with c entries.
            for (int64_t i = row_buckets_.head[c]; i >= 0; i = row_buckets_.next[i]) {
                bool any = false;
                const auto& cols = row_cols_[i];
                for (size_t k = 0; k < cols.size(); ++k) {
                    const size_t j = cols[k];
                    const double a = std::fabs(row_vals_[i][k]);
                    if (a <= tiny) continue;
                    const double cost = static_cast<double>(c - 1) * static_cast<double>(col_rows_[j].size() - 1);
                    if (cost > best_cost) continue;
                    double colmax = 0.0;
                    for (uint32_t r : col_rows_[j]) {
                        if (row_done_[r]) continue;
                        size_t w;
                        colmax = std::max(colmax, std::fabs(find_in_row(r, j, w)));
                    }
                    if (a < u * colmax) continue;
                    any = true;
                    if (cost < best_cost || (cost == best_cost && a > best_mag)) {
                        best_cost = cost;
                        best_mag = a;
                        best_p = static_cast<size_t>(i);
                        best_q = j;
                    }
                }
                if (any) ++lines;
                if (best_p != SIZE_MAX && lines >= settings_.search_limit) break;
            }
            if (best_p != SIZE_MAX && lines >= settings_.search_limit) break;
        }
        if (best_p == SIZE_MAX) break;
        eliminate(best_p, best_q);
    }
    if (piv_row_.size() < m) {
        for (size_t k = 0; k < m; ++k)
            if (!col_done_[k]) dependent_.push_back(k);
        for (size_t i = 0; i < m; ++i)
            if (!row_done_[i]) uncovered_.push_back(i);
        return false;
    }
    valid_ = true;
    return true;
}

void LU_factorization_matrix::eliminate(size_t p, size_t q) {
    size_t where;
    const double pivot = find_in_row(p, q, where);
    auto& pcols = row_cols_[p];
    auto& pvals = row_vals_[p];
    // U row of this step: the pivot row without the pivot.
    for (size_t k = 0; k < pcols.size(); ++k) {
        if (pcols[k] == q) continue;
        u_idx_.push_back(pcols[k]);
        u_val_.push_back(pvals[k]);
    }
    u_start_.push_back(u_idx_.size());
    piv_row_.push_back(p);
    piv_col_.push_back(q);
    diag_.push_back(pivot);
    row_done_[p] = 1;
    col_done_[q] = 1;
    row_buckets_.remove(p);
    col_buckets_.remove(q);

    // Column counts lose the pivot row.
    std::vector<uint32_t>& qrows = col_rows_[q];
    for (uint32_t i : qrows) {
        if (row_done_[i]) continue;
        size_t at;
        const double a = find_in_row(i, q, at);
        if (at == std::numeric_limits<size_t>::max()) continue;
        auto& cols = row_cols_[i];
        auto& vals = row_vals_[i];
        cols[at] = cols.back();
        vals[at] = vals.back();
        cols.pop_back();
        vals.pop_back();
        if (a == 0.0) {
            row_buckets_.move(i, cols.size());
            continue;
        }
        const double l = a / pivot;
        l_idx_.push_back(i);
        l_val_.push_back(l);
        for (size_t k = 0; k < cols.size(); ++k) work_pos_[cols[k]] = static_cast<int64_t>(k);
        for (size_t k = 0; k < pcols.size(); ++k) {
            const uint32_t j = pcols[k];
            if (j == q) continue;
            const int64_t at_j = work_pos_[j];
            if (at_j >= 0) {
                vals[static_cast<size_t>(at_j)] -= l * pvals[k];
            } else {
                const double v = -l * pvals[k];
                if (std::fabs(v) <= settings_.drop_tolerance) continue;
                cols.push_back(j);
                vals.push_back(v);
                col_rows_[j].push_back(i);
            }
        }
        for (uint32_t j : cols) work_pos_[j] = -1;
        row_buckets_.move(i, cols.size());
    }
    l_start_.push_back(l_idx_.size());
    // Recount the columns the pivot row touched.
    for (uint32_t j : pcols) {
        if (j == q) continue;
        size_t count = 0;
        auto& rws = col_rows_[j];
        size_t keep = 0;
        for (size_t k = 0; k < rws.size(); ++k)
            if (!row_done_[rws[k]]) rws[keep++] = rws[k];
        rws.resize(keep);
        count = keep;
        col_buckets_.move(j, count);
    }
}

void LU_factorization_matrix::ftran(double* x) {
    const size_t steps = piv_row_.size();
    for (size_t k = 0; k < steps; ++k) {
        const double xp = x[piv_row_[k]];
        if (xp == 0.0) continue;
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) x[l_idx_[e]] -= l_val_[e] * xp;
    }
    for (size_t k = steps; k-- > 0;) {
        double s = x[piv_row_[k]];
        for (size_t e = u_start_[k]; e < u_start_[k + 1]; ++e) s -= u_val_[e] * work_[u_idx_[e]];
        work_[piv_col_[k]] = s / diag_[k];
    }
    for (size_t i = 0; i < m_; ++i) x[i] = work_[i];
    const size_t etas = eta_pivot_pos_.size();
    for (size_t k = 0; k < etas; ++k) {
        const size_t r = eta_pivot_pos_[k];
        const double xr = x[r] / eta_pivot_val_[k];
        x[r] = xr;
        if (xr == 0.0) continue;
        for (size_t e = eta_start_[k]; e < eta_start_[k + 1]; ++e) x[eta_idx_[e]] -= eta_val_[e] * xr;
    }
}

void LU_factorization_matrix::btran(double* y) {
    for (size_t k = eta_pivot_pos_.size(); k-- > 0;) {
        const size_t r = eta_pivot_pos_[k];
        double s = y[r];
        for (size_t e = eta_start_[k]; e < eta_start_[k + 1]; ++e) s -= eta_val_[e] * y[eta_idx_[e]];
        y[r] = s / eta_pivot_val_[k];
    }
    const size_t steps = piv_row_.size();
    for (size_t k = 0; k < steps; ++k) {
        const double z = y[piv_col_[k]] / diag_[k];
        work_[piv_row_[k]] = z;
        if (z == 0.0) continue;
        for (size_t e = u_start_[k]; e < u_start_[k + 1]; ++e) y[u_idx_[e]] -= u_val_[e] * z;
    }
    for (size_t k = steps; k-- > 0;) {
        double s = work_[piv_row_[k]];
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) s -= l_val_[e] * work_[l_idx_[e]];
        work_[piv_row_[k]] = s;
    }
    for (size_t i = 0; i < m_; ++i) y[i] = work_[i];
}

bool LU_factorization_matrix::update(size_t r, const double* t) {
    if (!valid_ || r >= m_) return false;
    const double pivot = t[r];
    if (!(std::fabs(pivot) > 1e-12)) return false;
    for (size_t i = 0; i < m_; ++i) {
        if (i == r) continue;
        if (std::fabs(t[i]) > settings_.drop_tolerance) {
            eta_idx_.push_back(static_cast<uint32_t>(i));
            eta_val_.push_back(t[i]);
        }
    }
    eta_start_.push_back(eta_idx_.size());
    eta_pivot_pos_.push_back(r);
    eta_pivot_val_.push_back(pivot);
    return true;
}

}  // namespace bh::vorn
