#include "lp/vorn/update_row.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bh::vorn {

namespace {

// Column by column once the rows of rho would visit this share of the
// nonbasic entries.
constexpr double column_wise_share = 0.7;

}  // namespace

void update_row_matrix::build(const basis_columns& a) {
    a_ = a;
    const size_t cells = a.n ? a.start[a.n] : 0;
    start_.assign(a.m + 1, 0);
    for (size_t e = 0; e < cells; ++e) ++start_[a.rows[e] + 1];
    for (size_t i = 0; i < a.m; ++i) start_[i + 1] += start_[i];
    nb_end_.assign(start_.begin() + 1, start_.end());
    col_.resize(cells);
    val_.resize(cells);
    cell_.resize(cells);
    at_.resize(cells);
    std::vector<size_t> fill(start_.begin(), start_.end() - 1);
    sorted_columns_ = true;
    for (size_t j = 0; j < a.n; ++j)
        for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) {
            if (e > a.start[j] && a.rows[e] <= a.rows[e - 1]) sorted_columns_ = false;
            const size_t pos = fill[a.rows[e]]++;
            col_[pos] = static_cast<uint32_t>(j);
            val_[pos] = a.values[e];
            cell_[pos] = e;
            at_[e] = pos;
        }
    in_basis_.assign(a.n, 0);
    nonbasic_columns_.reserve(a.n);
    nonbasic_listed_ = false;
    last_head_.clear();
    nonbasic_cells_ = cells;
    rows_hit_.assign(a.m, 0);
    out_.assign(a.n + a.m, 0);
}

void update_row_matrix::set_basic(size_t j, bool basic) {
    for (size_t e = a_.start[j]; e < a_.start[j + 1]; ++e) {
        const size_t i = a_.rows[e];
        const size_t pos = at_[e];
        const size_t other = basic ? --nb_end_[i] : nb_end_[i]++;
        if (pos == other) continue;
        std::swap(col_[pos], col_[other]);
        std::swap(val_[pos], val_[other]);
        std::swap(cell_[pos], cell_[other]);
        at_[cell_[pos]] = pos;
        at_[cell_[other]] = other;
    }
    const size_t count = a_.start[j + 1] - a_.start[j];
    nonbasic_cells_ = basic ? nonbasic_cells_ - count : nonbasic_cells_ + count;
    in_basis_[j] = basic ? 1 : 0;
    nonbasic_listed_ = false;
}

void update_row_matrix::sync(const BasisRepresentation& basis) {
    const size_t m = basis.head.size();
    if (last_head_.size() != m) last_head_.assign(m, SIZE_MAX);
    // Only the positions whose variable changed since the last call; a
    // column that left one position may have come back at another.
    // A pivot changes one position: blocks that compare equal are skipped.
    constexpr size_t block = 32;
    const size_t* head = basis.head.data();
    size_t* last = last_head_.data();
    for (size_t b = 0; b < m; b += block) {
        const size_t end = std::min(m, b + block);
        if (std::memcmp(head + b, last + b, (end - b) * sizeof(size_t)) == 0) continue;
        for (size_t k = b; k < end; ++k) {
            if (head[k] == last[k]) continue;
            const size_t out = last[k], in = head[k];
            if (out < a_.n && in_basis_[out] && !basis.is_basic(out)) set_basic(out, false);
            if (in < a_.n && !in_basis_[in]) set_basic(in, true);
            last[k] = in;
        }
    }
}

void update_row_matrix::compute(const double* rho, double drop_tol, const BasisRepresentation& basis,
                                std::vector<double>& alpha, std::vector<size_t>& list, std::vector<uint8_t>& mark) {
    // Raw pointers throughout: the stores into alpha and mark would
    // otherwise reload every vector's data pointer.
    double* al = alpha.data();
    uint8_t* mk = mark.data();
    const size_t m = a_.m, n = a_.n;
    // Off the list every entry is zero already: a long list is cleared
    // with the whole vectors, which costs less than its scattered stores.
    if (list.size() * 4 >= n + m && alpha.size() == n + m && mark.size() == n + m) {
        std::memset(al, 0, (n + m) * sizeof(double));
        std::memset(mk, 0, n + m);
    } else {
        for (size_t j : list) {
            al[j] = 0.0;
            mk[j] = 0;
        }
    }
    list.clear();
    sync(basis);
    if (out_.size() < n + m) out_.resize(n + m);
    if (rows_hit_.size() < m) rows_hit_.resize(m);
    rho_nz_.scan(rho, m);
    uint32_t* hit = rows_hit_.data();
    const size_t* st = start_.data();
    const size_t* nbe = nb_end_.data();
    size_t hits = 0, row_cells = 0;
    for (uint32_t i : rho_nz_) {
        if (std::fabs(rho[i]) <= drop_tol) continue;
        hit[hits++] = i;
        row_cells += nbe[i] - st[i];
    }
    last_dropped_ = rho_nz_.size() - hits;
    size_t* out = out_.data();
    size_t count = 0;
    last_row_wise_ = !sorted_columns_ || static_cast<double>(row_cells) <
                                             column_wise_share * static_cast<double>(nonbasic_cells_);
    if (last_row_wise_ && row_cells >= n) {
        // Long rows: the touched columns are only marked, and listed by a
        // pass over the marks afterwards (in index order).
        const uint32_t* cl = col_.data();
        const double* vl = val_.data();
        for (size_t h = 0; h < hits; ++h) {
            const uint32_t i = hit[h];
            const double ri = rho[i];
            for (size_t k = st[i], end = nbe[i]; k < end; ++k) {
                const uint32_t j = cl[k];
                mk[j] = 1;
                al[j] += ri * vl[k];
            }
        }
        size_t j = 0;
        for (; j + 8 <= n; j += 8) {
            uint64_t bits;
            std::memcpy(&bits, mk + j, sizeof bits);
            if (bits == 0) continue;
            for (size_t t = j; t < j + 8; ++t) {
                out[count] = t;
                count += mk[t];
            }
        }
        for (; j < n; ++j) {
            out[count] = j;
            count += mk[j];
        }
    } else if (last_row_wise_) {
        const uint32_t* cl = col_.data();
        const double* vl = val_.data();
        auto add = [&](size_t j, double product) {
            out[count] = j;
            count += !mk[j];
            mk[j] = 1;
            al[j] += product;
        };
        for (size_t h = 0; h < hits; ++h) {
            const uint32_t i = hit[h];
            const double ri = rho[i];
            // Two entries a turn of the loop, in the same order.
            size_t k = st[i];
            const size_t end = nbe[i];
            for (; k + 2 <= end; k += 2) {
                add(cl[k], ri * vl[k]);
                add(cl[k + 1], ri * vl[k + 1]);
            }
            if (k < end) add(cl[k], ri * vl[k]);
        }
    } else {
        // rho with the dropped entries zeroed: a column whose sum is zero
        // adds nothing to the ratio test or the updates.
        dense_.assign(m, 0.0);
        double* r = dense_.data();
        for (size_t h = 0; h < hits; ++h) r[hit[h]] = rho[hit[h]];
        const size_t* cs = a_.start;
        const uint32_t* rw = a_.rows;
        const double* vv = a_.values;
        // The nonbasic columns listed without a branch, after a basis change.
        if (!nonbasic_listed_) {
            const uint8_t* basic = in_basis_.data();
            nonbasic_columns_.resize(n);
            uint32_t* nb = nonbasic_columns_.data();
            size_t c = 0;
            for (size_t j = 0; j < n; ++j) {
                nb[c] = static_cast<uint32_t>(j);
                c += !basic[j];
            }
            nonbasic_columns_.resize(c);
            nonbasic_listed_ = true;
        }
        // Two columns at a time: each sum still adds its products in row
        // order, but the two chains of additions overlap.
        const uint32_t* nb = nonbasic_columns_.data();
        const size_t listed = nonbasic_columns_.size();
        auto put = [&](uint32_t j, double s) {
            if (s == 0.0) return;
            al[j] = s;
            mk[j] = 1;
            out[count++] = j;
        };
        auto dot = [&](size_t e, size_t end, double s) {
            for (; e < end; ++e) s += r[rw[e]] * vv[e];
            return s;
        };
        size_t k = 0;
        for (; k + 2 <= listed; k += 2) {
            const uint32_t j0 = nb[k], j1 = nb[k + 1];
            const size_t b0 = cs[j0], b1 = cs[j1];
            const size_t n0 = cs[j0 + 1] - b0, n1 = cs[j1 + 1] - b1;
            const size_t common = std::min(n0, n1);
            double s0 = 0.0, s1 = 0.0;
            for (size_t t = 0; t < common; ++t) {
                s0 += r[rw[b0 + t]] * vv[b0 + t];
                s1 += r[rw[b1 + t]] * vv[b1 + t];
            }
            put(j0, dot(b0 + common, b0 + n0, s0));
            put(j1, dot(b1 + common, b1 + n1, s1));
        }
        for (; k < listed; ++k) put(nb[k], dot(cs[nb[k]], cs[nb[k] + 1], 0.0));
    }
    const int64_t* where = basis.where.data();
    for (size_t h = 0; h < hits; ++h) {
        const uint32_t i = hit[h];
        const size_t l = n + i;
        if (where[l] >= 0) continue;
        mk[l] = 1;
        out[count++] = l;
        al[l] = rho[i];
    }
    list.assign(out, out + count);
}

}  // namespace bh::vorn
