// Triangular crash of the initial basis.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lp/vorn/crash_basis.h"
#include "lu_test_util.h"

namespace {

using bh::vorn::crash_empty;

constexpr double inf = std::numeric_limits<double>::infinity();

// Columns given as (row, value) lists; logical bounds [0, 0] (equality rows).
struct problem {
    size_t m;
    std::vector<std::vector<std::pair<uint32_t, double>>> cols;
    std::vector<double> cost, lo, up;
    std::vector<size_t> start;
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    bh::vorn::crash_problem view() {
        vorn_lu_test::pack_columns(cols, start, rows, vals);
        const size_t n = cols.size();
        cost.resize(n + m, 0.0);
        lo.resize(n + m, 0.0);
        up.resize(n + m, 0.0);
        bh::vorn::crash_problem p;
        p.m = m;
        p.n = n;
        p.start = start.data();
        p.rows = rows.data();
        p.values = vals.data();
        p.cost = cost.data();
        p.lower = lo.data();
        p.upper = up.data();
        return p;
    }
};

std::vector<size_t> crash(problem& pr, std::vector<size_t> basis, bool zero_cost = false) {
    bh::vorn::complete_triangular_basis(basis, pr.view(), zero_cost, 1000.0, 0.001);
    return basis;
}

TEST(VornCrash, PreferenceLengthPenaltyAndIndex) {
    struct row_case {
        const char* what;
        std::vector<std::vector<std::pair<uint32_t, double>>> cols;
        std::vector<double> cost, lo, up;  // structural only
        size_t expect;                     // variable placed in row 0
    };
    const std::vector<row_case> cases = {
        {"shorter column first", {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}}}, {0, 0}, {-inf, -inf}, {inf, inf}, 1},
        {"equal length: smaller penalty", {{{0, 1}, {1, 1}}, {{0, 1}, {2, 1}}}, {7, 3}, {-inf, -inf}, {inf, inf}, 1},
        {"equal everything: smaller index", {{{0, 1}, {1, 1}}, {{0, 1}, {2, 1}}}, {0, 0}, {-inf, -inf}, {inf, inf},
         0},
        {"free before boxed", {{{0, 1}}, {{0, 1}, {1, 1}}}, {0, 0}, {0, -inf}, {1, inf}, 1},
        {"one-sided before boxed", {{{0, 1}}, {{0, 1}}}, {0, 0}, {0, 0}, {1, inf}, 1},
        {"tiny pivot refused: the logical returns", {{{0, 1e-4}, {1, 1.0}}}, {0}, {-inf}, {inf}, 1},
        // costs of at most 2^-51 count as zero: the cost scale is 1, not
        // 1000 times the largest of them, and the bound term decides
        {"costs that count as zero weigh nothing", {{{0, 1}, {1, 1}}, {{0, 1}, {2, 1}}}, {2e-17, 0}, {0, 1e-4},
         {inf, inf}, 0},
    };
    for (const auto& c : cases) {
        problem pr{3, c.cols, c.cost, c.lo, c.up, {}, {}, {}};
        const size_t n = c.cols.size();
        const auto out = crash(pr, {crash_empty, n + 1, n + 2});
        EXPECT_EQ(out[0], c.expect) << c.what;
        EXPECT_EQ(out[1], n + 1) << c.what;
        EXPECT_EQ(out[2], n + 2) << c.what;
    }
}

TEST(VornCrash, CoverageRules) {
    // No uncovered row: unchanged.
    {
        problem pr{2, {{{0, 1}, {1, 1}}}, {}, {}, {}, {}, {}, {}};
        EXPECT_EQ(crash(pr, {1, 2}), (std::vector<size_t>{1, 2}));
    }
    // A column with a nonzero cost is never placed when only zero-cost
    // columns may be; the row's own fixed logical takes it.
    {
        problem pr{2, {{{0, 1}}}, {5.0}, {-inf}, {inf}, {}, {}, {}};
        EXPECT_EQ(crash(pr, {crash_empty, 2}, true)[0], 1u);
        EXPECT_EQ(crash(pr, {crash_empty, 2}, false)[0], 0u);
        // A cost of at most 2^-51 counts as zero.
        pr.cost[0] = 4e-16;
        EXPECT_EQ(crash(pr, {crash_empty, 2}, true)[0], 0u);
    }
    // Two open rows and a lower triangle: column 1 meets both rows at first,
    // becomes a singleton once column 0 covers row 0.
    {
        problem pr{2, {{{0, 2}}, {{0, 1}, {1, 3}}}, {0, 0}, {-inf, -inf}, {inf, inf}, {}, {}, {}};
        EXPECT_EQ(crash(pr, {crash_empty, crash_empty}), (std::vector<size_t>{0, 1}));
    }
    // A candidate whose row is covered before it leaves the queue is dropped:
    // both columns meet only row 0; the second never replaces the first.
    {
        problem pr{2, {{{0, 1}}, {{0, 1}}}, {0, 0}, {-inf, 0}, {inf, 1}, {}, {}, {}};
        EXPECT_EQ(crash(pr, {crash_empty, 3}), (std::vector<size_t>{0, 3}));
    }
}

}  // namespace
