#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "framework/memory_check.h"
#include "lp/linh/backend/coin_detail.h"
#include "lp/linh/backend/dense_factor.h"

namespace bh::linhg::coin {

namespace {

// The root of a column's block, with path halving.
int block_of(std::vector<int>& parent, int j) {
    while (parent[j] != j) {
        parent[j] = parent[parent[j]];
        j = parent[j];
    }
    return j;
}

// Cholesky with diagonal pivoting of one dense symmetric block: its lower
// triangle, row-major k x k, overwritten. A pivot at or below `tol` leaves a
// rest that must vanish to `tol`. Answers the block's column at which semi-
// definiteness breaks, or -1.
int dense_block_fails(std::vector<double>& a, int k, double tol) {
    std::vector<int> order;
    const int s = pivoted_cholesky(a, k, order, tol, {});
    // The largest diagonal of the rest is (about) zero: so is all of it.
    const auto at = [&](int r, int c) { return a[static_cast<size_t>(r) * k + c]; };
    for (int i = s; i < k; ++i) {
        if (at(i, i) < -tol) return order[i];
        for (int j = s; j < i; ++j)
            if (std::fabs(at(i, j)) > tol) return order[i];
    }
    return -1;
}

}  // namespace

int hessian_breaks_convexity(const col_hessian& q, double sign, int& other) {
    other = -1;
    const int n = q.dim_;
    if (n <= 0 || q.start_.size() < static_cast<size_t>(n) + 1) return -1;
    const bool square = q.format_ == hessian_format::square;
    // The objective's matrix: a square Hessian's symmetric part, a
    // triangle's pairs once each; repeated entries add up.
    struct cell {
        int a, b;
        double v;
    };
    std::vector<double> diag(static_cast<size_t>(n), 0.0), size(static_cast<size_t>(n), 0.0);
    std::vector<cell> pairs;
    pairs.reserve(q.index_.size());
    for (int j = 0; j < n; ++j)
        for (int k = q.start_[j]; k < q.start_[j + 1]; ++k) {
            const int r = q.index_[k];
            const double v = sign * q.value_[k];
            if (r < 0 || r >= n) continue;
            // Each column's largest entry as given, before repeated ones add up.
            size[j] = std::max(size[j], std::fabs(v));
            size[r] = std::max(size[r], std::fabs(v));
            if (r == j) diag[j] += v;
            else pairs.push_back({std::min(r, j), std::max(r, j), square ? 0.5 * v : v});
        }
    std::sort(pairs.begin(), pairs.end(), [](const cell& x, const cell& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    size_t kept = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (kept > 0 && pairs[kept - 1].a == pairs[i].a && pairs[kept - 1].b == pairs[i].b) pairs[kept - 1].v += pairs[i].v;
        else pairs[kept++] = pairs[i];
    }
    pairs.resize(kept);
    // The connected blocks, each judged at the scale of its own entries: an
    // entry of another block, however large, hides no negative curvature.
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    for (const cell& c : pairs) {
        if (c.v == 0.0) continue;
        const int x = block_of(parent, c.a), y = block_of(parent, c.b);
        if (x != y) parent[x] = y;
    }
    std::vector<int> root(static_cast<size_t>(n));
    std::vector<double> scale(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        root[j] = block_of(parent, j);
        scale[root[j]] = std::max(scale[root[j]], size[j]);
    }
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(scale[root[j]])) return -1;
    const auto tol_of = [&](int j) { return 1e-9 * scale[root[j]]; };
    for (int j = 0; j < n; ++j)
        if (diag[j] < -tol_of(j)) return j;
    // Each 2 x 2 principal minor: its smaller eigenvalue is not below the tolerance.
    for (const cell& c : pairs) {
        if (c.v == 0.0) continue;
        const double da = diag[c.a], db = diag[c.b];
        const double low = 0.5 * (da + db) - std::hypot(0.5 * (da - db), c.v);
        if (low < -tol_of(c.a)) {
            other = c.b;
            return c.a;
        }
    }
    // Then each block of three columns or more whole, where its dense copy
    // can be had: columns and pairs grouped by block.
    auto group = [n](const std::vector<int>& key, std::vector<int>& first, std::vector<int>& items) {
        first.assign(static_cast<size_t>(n) + 1, 0);
        for (int b : key) ++first[b + 1];
        for (int j = 0; j < n; ++j) first[j + 1] += first[j];
        std::vector<int> fill(first.begin(), first.end() - 1);
        items.resize(key.size());
        for (size_t i = 0; i < key.size(); ++i) items[fill[key[i]]++] = static_cast<int>(i);
    };
    std::vector<int> col_first, cols, pair_first, pair_items, pair_root(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) pair_root[i] = root[pairs[i].a];
    group(root, col_first, cols);
    group(pair_root, pair_first, pair_items);
    constexpr int dense_cap = 2000;
    std::vector<int> local(static_cast<size_t>(n), -1);
    std::vector<double> block;
    for (int b = 0; b < n; ++b) {
        const int k = col_first[b + 1] - col_first[b];
        if (k < 3 || k > dense_cap) continue;
        const size_t cells = static_cast<size_t>(k) * static_cast<size_t>(k);
        if (!sys::can_reserve(cells * sizeof(double))) continue;
        const int* member = cols.data() + col_first[b];
        for (int i = 0; i < k; ++i) local[member[i]] = i;
        block.assign(cells, 0.0);
        for (int i = 0; i < k; ++i) block[static_cast<size_t>(i) * (k + 1)] = diag[member[i]];
        for (int e = pair_first[b]; e < pair_first[b + 1]; ++e) {
            const cell& c = pairs[pair_items[e]];
            if (c.v == 0.0) continue;
            const size_t la = static_cast<size_t>(local[c.a]), lb = static_cast<size_t>(local[c.b]);
            block[std::max(la, lb) * k + std::min(la, lb)] = c.v;
        }
        const int bad = dense_block_fails(block, k, tol_of(member[0]) * k);
        if (bad >= 0) return member[bad];
    }
    return -1;
}

}  // namespace bh::linhg::coin
