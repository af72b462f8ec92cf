/*
 * Works like peeling a triangular matrix: a column that meets one uncovered row takes that row,
 * which lowers the counts of the other columns there and may bring them down to one in turn. A
 * min-heap decides which ready column goes first. The uncovered flags, the counts and the row
 * lists carry the state between steps. A placed column has no usable entry in rows covered after
 * it, so the placed columns form a triangle over the rows they fill.
 */
#include "lp/vorn/crash_basis.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>

namespace bh::vorn {

namespace {

// The smallest record leaves the queue first. Length is compared before penalty, so cost and
// bounds only decide between columns of equal preference and length, and the index makes the order
// deterministic.
struct crash_candidate {
    uint64_t preference;
    uint64_t length;
    double penalty;
    uint64_t index;
    bool operator>(const crash_candidate& o) const {
        return std::tie(preference, length, penalty, index) > std::tie(o.preference, o.length, o.penalty, o.index);
    }
};

}  // namespace

void complete_triangular_basis(std::vector<size_t>& basis, const crash_problem& pr, bool only_zero_cost,
                               double cost_scale, double pivot_tolerance) {
    const size_t m = pr.m, n = pr.n, total = n + m;
    if (basis.size() != m) return;
    std::vector<uint8_t> uncovered(m, 0);
    size_t open = 0;
    for (size_t p = 0; p < m; ++p)
        if (basis[p] == crash_empty) {
            uncovered[p] = 1;
            ++open;
        }
    if (!open) return;
    // A cost of magnitude at most 2^-51 counts as zero.
    auto is_zero = [](double v) { return !(std::fabs(v) > 0x1p-51); };
    auto candidate = [&](size_t j) { return !only_zero_cost || is_zero(pr.cost[j]); };

    // Pattern of the candidates in the uncovered rows, by row, and the
    // number of uncovered rows each candidate meets.
    // Rows by start offsets (row_start, m + 1 entries) into row_vars, each
    // row's candidates in increasing index order.
    std::vector<uint32_t> count(total, 0);
    std::vector<size_t> row_start(m + 1, 0);
    // Runs twice, first to count and then to fill. Both passes must see the same uncovered flags,
    // or the fill would overrun the space counted for a row.
    auto each_cell = [&](auto&& f) {
        for (size_t j = 0; j < total; ++j) {
            if (!candidate(j)) continue;
            if (j < n) {
                for (size_t e = pr.start[j]; e < pr.start[j + 1]; ++e)
                    if (std::fabs(pr.values[e]) > 0x1p-51 && uncovered[pr.rows[e]]) f(pr.rows[e], j);
            } else if (uncovered[j - n]) {
                f(j - n, j);
            }
        }
    };
    each_cell([&](size_t row, size_t j) {
        ++row_start[row + 1];
        ++count[j];
    });
    // Running sums turn counts into offsets: rows with 2, 0 and 3 candidates give 0, 2, 2, 5.
    for (size_t r = 0; r < m; ++r) row_start[r + 1] += row_start[r];
    std::vector<uint32_t> row_vars(row_start[m]);
    {
        std::vector<size_t> fill(row_start.begin(), row_start.end() - 1);
        each_cell([&](size_t row, size_t j) { row_vars[fill[row]++] = static_cast<uint32_t>(j); });
    }
    double w = 0.0;
    for (size_t j = 0; j < total; ++j) w = std::max(w, std::fabs(pr.cost[j]));
    // With a largest cost of 50 and cost_scale 1000, a cost of 50 adds 0.001 to the penalty. The
    // 1.0 avoids dividing by zero when all costs vanish.
    const double scale = is_zero(w) ? 1.0 : w * cost_scale;

    auto make = [&](size_t j) {
        const double l = pr.lower[j], u = pr.upper[j];
        const bool has_l = std::isfinite(l), has_u = std::isfinite(u);
        crash_candidate c{5, j < n ? pr.start[j + 1] - pr.start[j] : 1, std::fabs(pr.cost[j]) / scale, j};
        if (!has_l && !has_u) {
            c.preference = 2;
        } else if (has_l && !has_u) {
            c.preference = 3;
            c.penalty += l;
        } else if (!has_l && has_u) {
            c.preference = 3;
            c.penalty -= u;
        } else if (l != u) {
            c.preference = 4;
            // A wider box gets the smaller penalty: [0, 10] adds -10 and goes before [0, 1] with
            // -1.
            c.penalty += l - u;
        }
        return c;
    };
    std::vector<crash_candidate> start_set;
    for (size_t j = 0; j < total; ++j)
        if (count[j] == 1) start_set.push_back(make(j));
    std::priority_queue<crash_candidate, std::vector<crash_candidate>, std::greater<crash_candidate>> queue(
        std::greater<crash_candidate>(), std::move(start_set));

    while (!queue.empty()) {
        const size_t e_var = queue.top().index;
        queue.pop();
        // Recount: a stale record met a row another column covered since.
        size_t hits = 0, row = SIZE_MAX;
        double pivot = 0.0, colmax = 0.0;
        if (e_var < n) {
            for (size_t e = pr.start[e_var]; e < pr.start[e_var + 1]; ++e) {
                const double a = std::fabs(pr.values[e]);
                colmax = std::max(colmax, a);
                if (a > 0x1p-51 && uncovered[pr.rows[e]]) {
                    ++hits;
                    row = pr.rows[e];
                    pivot = a;
                }
            }
        } else if (uncovered[e_var - n]) {
            hits = 1;
            row = e_var - n;
            pivot = colmax = 1.0;
        }
        if (hits != 1) continue;
        // The largest entry includes covered rows. With tolerance 0.1, a pivot of 0.5 in a column
        // whose largest entry is 10 is refused, and the column is not queued again.
        if (pivot < pivot_tolerance * colmax) continue;
        basis[row] = e_var;
        uncovered[row] = 0;
        for (size_t t = row_start[row]; t < row_start[row + 1]; ++t) {
            const uint32_t k = row_vars[t];
            if (k == e_var || count[k] == 0) continue;
            // Pushing only on the drop to one queues a variable at most once.
            if (--count[k] == 1) queue.push(make(k));
        }
    }
}

}  // namespace bh::vorn
