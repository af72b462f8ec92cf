#include "lp/vorn/lu_factorization.h"

#include <algorithm>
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
    u_as_factored_ = false;
    kind_ = next_kind_;
    updates_ = 0;
    spike_kept_ = false;
    r_start_.assign(1, 0);
    r_target_.clear();
    r_idx_.clear();
    r_val_.clear();
    mp_a_start_.assign(1, 0);
    mp_b_start_.assign(1, 0);
    mp_a_idx_.clear();
    mp_b_idx_.clear();
    mp_a_val_.clear();
    mp_b_val_.clear();
    mp_d_.clear();
    dependent_.clear();
    uncovered_.clear();
    eta_file_->reset(m);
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
            col_rpos_.resize(m);
            row_cpos_.resize(m);
        }
        for (size_t i = 0; i < m; ++i) {
            row_cols_[i].clear();
            row_vals_[i].clear();
            col_rows_[i].clear();
            col_rpos_[i].clear();
            row_cpos_[i].clear();
        }
        row_done_.assign(m, 0);
        col_done_.assign(m, 0);
        colmax_.assign(m, 0.0);
        colmax_valid_.assign(m, 0);
        work_pos_.assign(m, -1);
        work_.assign(m, 0.0);
        for (size_t k = 0; k < m; ++k)
            for (size_t e = start[k]; e < start[k + 1]; ++e) {
                if (values[e] == 0.0) continue;
                const uint32_t r = rows[e];
                col_rpos_[k].push_back(static_cast<uint32_t>(row_cols_[r].size()));
                row_cpos_[r].push_back(static_cast<uint32_t>(col_rows_[k].size()));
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
                const double colmax = column_max(static_cast<size_t>(j));
                bool any = false;
                const auto& jrows = col_rows_[j];
                const auto& jpos = col_rpos_[j];
                for (size_t t = 0; t < jrows.size(); ++t) {
                    const uint32_t i = jrows[t];
                    if (row_done_[i]) continue;
                    const double a = std::fabs(row_vals_[i][jpos[t]]);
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
                    const double cost =
                        static_cast<double>(c - 1) * static_cast<double>(col_buckets_.count[j] - 1);
                    if (cost > best_cost) continue;
                    if (a < u * column_max(j)) continue;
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
    try {
        build_transposes();
        u_beg_.resize(m);
        u_len_.resize(m);
        order_.resize(m);
        order_pos_.resize(m);
        pivot_of_col_.resize(m);
        for (size_t k = 0; k < m; ++k) {
            u_beg_[k] = u_start_[k];
            u_len_[k] = u_start_[k + 1] - u_start_[k];
            order_[k] = k;
            order_pos_[k] = k;
            pivot_of_col_[piv_col_[k]] = k;
        }
        u_live_ = u_idx_.size();
        if (kind_ != update_kind::product_form) {
            if (col_pivots_.size() < m) col_pivots_.resize(m);
            for (size_t c = 0; c < m; ++c) col_pivots_[c].clear();
            for (size_t k = 0; k < m; ++k)
                for (size_t e = u_start_[k]; e < u_start_[k + 1]; ++e)
                    col_pivots_[u_idx_[e]].push_back(static_cast<uint32_t>(k));
            spike_.assign(m, 0.0);
            row_work_.assign(m, 0.0);
            row_mark_.assign(m, 0);
            row_touched_.clear();
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    valid_ = true;
    return true;
}

// Largest magnitude in the active part of column j, kept until the column
// changes.
double LU_factorization_matrix::column_max(size_t j) {
    if (colmax_valid_[j]) return colmax_[j];
    double mx = 0.0;
    const auto& jrows = col_rows_[j];
    const auto& jpos = col_rpos_[j];
    for (size_t t = 0; t < jrows.size(); ++t) {
        if (row_done_[jrows[t]]) continue;
        mx = std::max(mx, std::fabs(row_vals_[jrows[t]][jpos[t]]));
    }
    colmax_[j] = mx;
    colmax_valid_[j] = 1;
    return mx;
}

void LU_factorization_matrix::build_transposes() {
    const size_t steps = piv_row_.size();
    lt_start_.assign(m_ + 1, 0);
    for (uint32_t i : l_idx_) ++lt_start_[i + 1];
    for (size_t i = 0; i < m_; ++i) lt_start_[i + 1] += lt_start_[i];
    lt_row_.resize(l_idx_.size());
    lt_val_.resize(l_idx_.size());
    work_pos_.assign(m_, 0);
    for (size_t k = 0; k < steps; ++k)
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) {
            const size_t at = lt_start_[l_idx_[e]] + static_cast<size_t>(work_pos_[l_idx_[e]]++);
            lt_row_[at] = static_cast<uint32_t>(piv_row_[k]);
            lt_val_[at] = l_val_[e];
        }
    uc_start_.assign(m_ + 1, 0);
    for (uint32_t c : u_idx_) ++uc_start_[c + 1];
    for (size_t c = 0; c < m_; ++c) uc_start_[c + 1] += uc_start_[c];
    uc_row_.resize(u_idx_.size());
    uc_val_.resize(u_idx_.size());
    std::fill(work_pos_.begin(), work_pos_.end(), 0);
    for (size_t k = 0; k < steps; ++k)
        for (size_t e = u_start_[k]; e < u_start_[k + 1]; ++e) {
            const size_t at = uc_start_[u_idx_[e]] + static_cast<size_t>(work_pos_[u_idx_[e]]++);
            uc_row_[at] = static_cast<uint32_t>(piv_row_[k]);
            uc_val_[at] = u_val_[e];
        }
    std::fill(work_pos_.begin(), work_pos_.end(), -1);
    u_as_factored_ = true;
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
    const std::vector<uint32_t>& qrows = col_rows_[q];
    const std::vector<uint32_t>& qpos = col_rpos_[q];
    for (size_t t = 0; t < qrows.size(); ++t) {
        const uint32_t i = qrows[t];
        if (row_done_[i]) continue;
        const size_t at = qpos[t];
        auto& cols = row_cols_[i];
        auto& vals = row_vals_[i];
        auto& cpos = row_cpos_[i];
        const double a = vals[at];
        // The row's last entry takes the pivot column's place.
        if (at + 1 != cols.size()) col_rpos_[cols.back()][cpos.back()] = static_cast<uint32_t>(at);
        cols[at] = cols.back();
        vals[at] = vals.back();
        cpos[at] = cpos.back();
        cols.pop_back();
        vals.pop_back();
        cpos.pop_back();
        if (a == 0.0) {
            row_buckets_.move(i, cols.size());
            continue;
        }
        const double l = a / pivot;
        l_idx_.push_back(i);
        l_val_.push_back(l);
        if (pcols.size() > 1) {
            // The pivot row is scattered (it is usually the shorter one);
            // row i is walked once, then the untouched pivot cells fill in.
            for (size_t k = 0; k < pcols.size(); ++k)
                if (pcols[k] != q) work_pos_[pcols[k]] = static_cast<int64_t>(k);
            for (size_t e = 0; e < cols.size(); ++e) {
                const int64_t k = work_pos_[cols[e]];
                if (k < 0) continue;
                vals[e] -= l * pvals[static_cast<size_t>(k)];
                work_pos_[cols[e]] = -2;
            }
            for (size_t k = 0; k < pcols.size(); ++k) {
                const uint32_t j = pcols[k];
                if (j == q) continue;
                const bool seen = work_pos_[j] == -2;
                work_pos_[j] = -1;
                if (seen) continue;
                const double v = -l * pvals[k];
                if (std::fabs(v) <= settings_.drop_tolerance) continue;
                col_rpos_[j].push_back(static_cast<uint32_t>(cols.size()));
                cpos.push_back(static_cast<uint32_t>(col_rows_[j].size()));
                cols.push_back(j);
                vals.push_back(v);
                col_rows_[j].push_back(i);
                col_buckets_.move(j, static_cast<size_t>(col_buckets_.count[j] + 1));
            }
        }
        row_buckets_.move(i, cols.size());
    }
    l_start_.push_back(l_idx_.size());
    // The columns of the pivot row lose that row; their lists keep done rows
    // until they are mostly stale.
    for (uint32_t j : pcols) {
        if (j == q) continue;
        colmax_valid_[j] = 0;
        const int64_t count = col_buckets_.count[j] - 1;
        auto& rws = col_rows_[j];
        auto& rps = col_rpos_[j];
        if (rws.size() > 2 * static_cast<size_t>(count) + 16) {
            size_t keep = 0;
            for (size_t k = 0; k < rws.size(); ++k) {
                if (row_done_[rws[k]]) continue;
                row_cpos_[rws[k]][rps[k]] = static_cast<uint32_t>(keep);
                rws[keep] = rws[k];
                rps[keep] = rps[k];
                ++keep;
            }
            rws.resize(keep);
            rps.resize(keep);
        }
        col_buckets_.move(j, static_cast<size_t>(count));
    }
}

void LU_factorization_matrix::ftran(double* x, bool keep_spike) {
    if (!valid_) return;
    const size_t steps = piv_row_.size();
    for (size_t k = 0; k < steps; ++k) {
        const double xp = x[piv_row_[k]];
        if (xp == 0.0) continue;
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) x[l_idx_[e]] -= l_val_[e] * xp;
    }
    // Forrest-Tomlin row etas, then middle-product factors oldest first.
    const size_t row_etas = r_target_.size();
    for (size_t k = 0; k < row_etas; ++k) {
        double s = 0.0;
        for (size_t e = r_start_[k]; e < r_start_[k + 1]; ++e) s += r_val_[e] * x[r_idx_[e]];
        x[r_target_[k]] -= s;
    }
    const size_t factors = mp_d_.size();
    for (size_t k = 0; k < factors; ++k) {
        double s = 0.0;
        for (size_t e = mp_b_start_[k]; e < mp_b_start_[k + 1]; ++e) s += mp_b_val_[e] * x[mp_b_idx_[e]];
        if (s == 0.0) continue;
        s /= mp_d_[k];
        for (size_t e = mp_a_start_[k]; e < mp_a_start_[k + 1]; ++e) x[mp_a_idx_[e]] -= mp_a_val_[e] * s;
    }
    if (keep_spike && kind_ != update_kind::product_form) {
        std::copy(x, x + m_, spike_.begin());
        spike_kept_ = true;
    }
    if (u_as_factored_) {
        // By columns: a zero skips its column.
        for (size_t k = steps; k-- > 0;) {
            const size_t c = piv_col_[k];
            const double v = x[piv_row_[k]] / diag_[k];
            work_[c] = v;
            if (v == 0.0) continue;
            for (size_t e = uc_start_[c]; e < uc_start_[c + 1]; ++e) x[uc_row_[e]] -= uc_val_[e] * v;
        }
    } else {
        for (size_t pos = steps; pos-- > 0;) {
            const size_t k = order_[pos];
            double s = x[piv_row_[k]];
            const size_t end = u_beg_[k] + u_len_[k];
            for (size_t e = u_beg_[k]; e < end; ++e) s -= u_val_[e] * work_[u_idx_[e]];
            work_[piv_col_[k]] = s / diag_[k];
        }
    }
    for (size_t i = 0; i < m_; ++i) x[i] = work_[i];
    if (kind_ == update_kind::product_form) eta_file_->ftran(x);
}

void LU_factorization_matrix::btran(double* y) {
    if (!valid_) return;
    if (kind_ == update_kind::product_form) eta_file_->btran(y);
    const size_t steps = piv_row_.size();
    for (size_t pos = 0; pos < steps; ++pos) {
        const size_t k = order_[pos];
        const double z = y[piv_col_[k]] / diag_[k];
        work_[piv_row_[k]] = z;
        if (z == 0.0) continue;
        const size_t end = u_beg_[k] + u_len_[k];
        for (size_t e = u_beg_[k]; e < end; ++e) y[u_idx_[e]] -= u_val_[e] * z;
    }
    for (size_t k = mp_d_.size(); k-- > 0;) {
        double s = 0.0;
        for (size_t e = mp_a_start_[k]; e < mp_a_start_[k + 1]; ++e) s += mp_a_val_[e] * work_[mp_a_idx_[e]];
        if (s == 0.0) continue;
        s /= mp_d_[k];
        for (size_t e = mp_b_start_[k]; e < mp_b_start_[k + 1]; ++e) work_[mp_b_idx_[e]] -= mp_b_val_[e] * s;
    }
    for (size_t k = r_target_.size(); k-- > 0;) {
        const double v = work_[r_target_[k]];
        if (v == 0.0) continue;
        for (size_t e = r_start_[k]; e < r_start_[k + 1]; ++e) work_[r_idx_[e]] -= r_val_[e] * v;
    }
    // L^T by rows of L: a row's value is final once the later pivots are done.
    for (size_t k = steps; k-- > 0;) {
        const size_t i = piv_row_[k];
        const double v = work_[i];
        if (v == 0.0) continue;
        for (size_t e = lt_start_[i]; e < lt_start_[i + 1]; ++e) work_[lt_row_[e]] -= lt_val_[e] * v;
    }
    for (size_t i = 0; i < m_; ++i) y[i] = work_[i];
}

bool LU_factorization_matrix::update(size_t r, const double* t) {
    if (!valid_ || r >= m_) return false;
    if (!(std::fabs(t[r]) > 1e-12)) return false;
    bool ok = false;
    switch (kind_) {
        case update_kind::product_form: ok = update_product_form(r, t); break;
        case update_kind::middle_product_form: ok = spike_kept_ && update_middle_product(r, t); break;
        case update_kind::forrest_tomlin: ok = spike_kept_ && update_forrest_tomlin(r, t); break;
    }
    spike_kept_ = false;
    if (!ok) return false;
    ++updates_;
    return true;
}

bool LU_factorization_matrix::update_product_form(size_t r, const double* t) {
    const double pivot = t[r];
    if (eta_work_.size() != m_) eta_work_.assign(m_, 0.0);
    const double scale = -1.0 / pivot;
    for (size_t i = 0; i < m_; ++i)
        eta_work_[i] = std::fabs(t[i]) > settings_.drop_tolerance ? t[i] * scale : 0.0;
    eta_work_[r] = 1.0 / pivot;
    eta_file_->store(r, eta_work_.data(), m_);
    return true;
}

// The middle matrix becomes U + (v - U e_k) e_k^T = (I + a b^T) U with
// v the spike, a = v - U e_k and b = U^-T e_k; its inverse puts the factor
// I - a b^T / d, d = 1 + b.a, between L and U. d equals the pivot t[r].
bool LU_factorization_matrix::update_middle_product(size_t r, const double* t) {
    const size_t k0 = pivot_of_col_[r];
    // a = spike - column r of the original U (diagonal included).
    double* a = spike_.data();
    for (uint32_t k : col_pivots_[r]) {
        const size_t end = u_beg_[k] + u_len_[k];
        for (size_t e = u_beg_[k]; e < end; ++e)
            if (u_idx_[e] == r) a[piv_row_[k]] -= u_val_[e];
    }
    a[piv_row_[k0]] -= diag_[k0];
    // b = U^-T e_k: only pivots from k0 on in triangular order.
    double* y = row_work_.data();
    std::vector<double>& b = work_;
    std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(m_), 0.0);
    y[r] = 1.0;
    for (size_t pos = order_pos_[k0]; pos < m_; ++pos) {
        const size_t k = order_[pos];
        const double z = y[piv_col_[k]] / diag_[k];
        y[piv_col_[k]] = 0.0;
        if (z == 0.0) continue;
        b[piv_row_[k]] = z;
        const size_t end = u_beg_[k] + u_len_[k];
        for (size_t e = u_beg_[k]; e < end; ++e) y[u_idx_[e]] -= u_val_[e] * z;
    }
    double d = 1.0;
    const double drop = settings_.drop_tolerance;
    for (size_t i = 0; i < m_; ++i) {
        if (b[i] != 0.0) {
            d += b[i] * a[i];
            if (std::fabs(b[i]) > drop) {
                mp_b_idx_.push_back(static_cast<uint32_t>(i));
                mp_b_val_.push_back(b[i]);
            }
            b[i] = 0.0;
        }
        if (std::fabs(a[i]) > drop) {
            mp_a_idx_.push_back(static_cast<uint32_t>(i));
            mp_a_val_.push_back(a[i]);
        }
    }
    mp_a_start_.push_back(mp_a_idx_.size());
    mp_b_start_.push_back(mp_b_idx_.size());
    mp_d_.push_back(d);
    if (!(std::fabs(d) > 1e-12) || std::fabs(d - t[r]) > 1e-7 * (1.0 + std::fabs(t[r]))) {
        // Drop the factor again: the caller refactorises.
        mp_a_start_.pop_back();
        mp_b_start_.pop_back();
        mp_d_.pop_back();
        mp_a_idx_.resize(mp_a_start_.back());
        mp_a_val_.resize(mp_a_start_.back());
        mp_b_idx_.resize(mp_b_start_.back());
        mp_b_val_.resize(mp_b_start_.back());
        return false;
    }
    return true;
}

void LU_factorization_matrix::row_remove(size_t k, size_t col) {
    const size_t beg = u_beg_[k];
    size_t end = beg + u_len_[k];
    for (size_t e = beg; e < end; ++e)
        if (u_idx_[e] == col) {
            --end;
            u_idx_[e] = u_idx_[end];
            u_val_[e] = u_val_[end];
            --u_len_[k];
            --u_live_;
            return;
        }
}

void LU_factorization_matrix::row_append(size_t k, uint32_t col, double val) {
    if (u_beg_[k] + u_len_[k] != u_idx_.size()) {
        // Move the row to the end of the file so it can grow.
        const size_t beg = u_beg_[k], len = u_len_[k];
        u_beg_[k] = u_idx_.size();
        for (size_t e = beg; e < beg + len; ++e) {
            u_idx_.push_back(u_idx_[e]);
            u_val_.push_back(u_val_[e]);
        }
    }
    u_idx_.push_back(col);
    u_val_.push_back(val);
    ++u_len_[k];
    ++u_live_;
}

void LU_factorization_matrix::compact_rows() {
    std::vector<uint32_t> idx;
    std::vector<double> val;
    idx.reserve(u_live_ + m_);
    val.reserve(u_live_ + m_);
    for (size_t pos = 0; pos < m_; ++pos) {
        const size_t k = order_[pos];
        const size_t beg = u_beg_[k];
        u_beg_[k] = idx.size();
        for (size_t e = beg; e < beg + u_len_[k]; ++e) {
            idx.push_back(u_idx_[e]);
            val.push_back(u_val_[e]);
        }
    }
    u_idx_.swap(idx);
    u_val_.swap(val);
}

// Column r of U is replaced by the spike; its pivot moves to the last
// triangular position the spike reaches, and its row is cleared left of the
// diagonal with a row eta.
bool LU_factorization_matrix::update_forrest_tomlin(size_t r, const double* t) {
    u_as_factored_ = false;
    const size_t k0 = pivot_of_col_[r];
    const size_t from = order_pos_[k0];
    const double old_diag = diag_[k0];
    const double drop = settings_.drop_tolerance;
    for (uint32_t k : col_pivots_[r])
        if (k != k0) row_remove(k, r);
    col_pivots_[r].clear();
    const double s0 = spike_[piv_row_[k0]];
    size_t last = s0 != 0.0 ? from : SIZE_MAX;
    for (size_t k = 0; k < m_; ++k) {
        if (k == k0) continue;
        const double v = spike_[piv_row_[k]];
        if (std::fabs(v) <= drop) continue;
        row_append(k, static_cast<uint32_t>(r), v);
        col_pivots_[r].push_back(static_cast<uint32_t>(k));
        const size_t pos = order_pos_[k];
        if (last == SIZE_MAX || pos > last) last = pos;
    }
    if (last == SIZE_MAX || last < from) return false;
    double new_diag = s0;
    if (last > from) {
        // Row k0 into the work row; the diagonal cell sits at column r.
        auto touch = [&](uint32_t c) {
            if (!row_mark_[c]) {
                row_mark_[c] = 1;
                row_touched_.push_back(c);
            }
        };
        const size_t beg = u_beg_[k0];
        for (size_t e = beg; e < beg + u_len_[k0]; ++e) {
            touch(u_idx_[e]);
            row_work_[u_idx_[e]] = u_val_[e];
        }
        u_live_ -= u_len_[k0];
        u_len_[k0] = 0;
        touch(static_cast<uint32_t>(r));
        row_work_[r] = s0;
        for (size_t pos = from; pos < last; ++pos) {
            order_[pos] = order_[pos + 1];
            order_pos_[order_[pos]] = pos;
        }
        order_[last] = k0;
        order_pos_[k0] = last;
        for (size_t pos = from; pos < last; ++pos) {
            const size_t k = order_[pos];
            const size_t c = piv_col_[k];
            const double h = row_work_[c];
            if (h == 0.0) continue;
            const double mult = h / diag_[k];
            row_work_[c] = 0.0;
            const size_t end = u_beg_[k] + u_len_[k];
            for (size_t e = u_beg_[k]; e < end; ++e) {
                touch(u_idx_[e]);
                row_work_[u_idx_[e]] -= mult * u_val_[e];
            }
            r_idx_.push_back(static_cast<uint32_t>(piv_row_[k]));
            r_val_.push_back(mult);
        }
        if (r_idx_.size() > r_start_.back()) {
            r_start_.push_back(r_idx_.size());
            r_target_.push_back(piv_row_[k0]);
        }
        new_diag = row_work_[r];
        u_beg_[k0] = u_idx_.size();
        for (uint32_t c : row_touched_) {
            const double v = row_work_[c];
            row_work_[c] = 0.0;
            row_mark_[c] = 0;
            if (c == r || std::fabs(v) <= drop) continue;
            // Cells left of the new position were eliminated.
            if (order_pos_[pivot_of_col_[c]] <= last) continue;
            row_append(k0, c, v);
            col_pivots_[c].push_back(static_cast<uint32_t>(k0));
        }
        row_touched_.clear();
    }
    diag_[k0] = new_diag;
    if (u_idx_.size() > 3 * u_live_ + 4 * m_) compact_rows();
    // det B' = det B * t[r], and only this diagonal changed.
    const double expect = old_diag * t[r];
    return std::fabs(new_diag) > 1e-12 && std::fabs(new_diag - expect) <= 1e-7 * (1.0 + std::fabs(expect));
}

// Upper bound of the infinity norm of B^-1 from the comparison matrices of
// L and U; +inf when the factors are unusable.
double LU_factorization_matrix::inverse_norm_bound() {
    if (!valid_ || updates_ != 0) return std::numeric_limits<double>::infinity();
    const size_t steps = piv_row_.size();
    std::vector<double>& y = work_;
    std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m_), 1.0);
    double ymax = 0.0;
    for (size_t k = 0; k < steps; ++k) {
        const double v = y[piv_row_[k]];
        ymax = std::max(ymax, v);
        for (size_t e = l_start_[k]; e < l_start_[k + 1]; ++e) y[l_idx_[e]] += std::fabs(l_val_[e]) * v;
    }
    std::vector<double>& z = row_work_;
    z.assign(m_, 0.0);
    double zmax = 0.0;
    for (size_t pos = steps; pos-- > 0;) {
        const size_t k = order_[pos];
        double s = 1.0;
        const size_t end = u_beg_[k] + u_len_[k];
        for (size_t e = u_beg_[k]; e < end; ++e) s += std::fabs(u_val_[e]) * z[u_idx_[e]];
        const double d = std::fabs(diag_[k]);
        if (d == 0.0) return std::numeric_limits<double>::infinity();
        z[piv_col_[k]] = s / d;
        zmax = std::max(zmax, s / d);
    }
    std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m_), 0.0);
    std::fill(z.begin(), z.end(), 0.0);
    return ymax * zmax;
}

}  // namespace bh::vorn
