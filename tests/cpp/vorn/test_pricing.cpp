// Choice of the entering variable and of the leaving basis position.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "lp/vorn/pricing.h"
#include "lp/vorn/variable_values.h"

namespace {

using namespace bh::vorn;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(VornPricing, EnteringByWeightedReducedCost) {
    // Variables 0 and 1 nonbasic at lower, 2 basic, 3 fixed.
    BasisRepresentation basis;
    basis.reset(1, 3);  // logical 3 basic at position 0
    basis.replace(0, 2);
    const std::vector<double> x = {0, 0, 0, 0}, lo = {0, 0, 0, 0}, up = {inf, inf, inf, 0};
    primal_prices p;
    // d^2 / w: 100 / 25 = 4 and 4 / 1 = 4 tie; the lower index wins.
    std::vector<double> d = {-10, -2, -50, -50};
    const std::vector<double> w = {25, 1, 1, 1};
    EXPECT_EQ(p.choose_entering(d, x, lo, up, basis, &w), 0u);
    EXPECT_EQ(p.choose_entering(d, x, lo, up, basis, nullptr), 0u);  // |d| alone
    d[1] = -2.5;
    EXPECT_EQ(p.choose_entering(d, x, lo, up, basis, &w), 1u);
    // A positive reduced cost at the lower bound cannot improve; none left is optimal.
    d = {1, 1e-9, -50, -50};
    EXPECT_EQ(p.choose_entering(d, x, lo, up, basis, &w), SIZE_MAX);
    // An overflowing score still ranks first.
    d = {-1e200, -1, 0, 0};
    EXPECT_EQ(p.choose_entering(d, x, lo, up, basis, &w), 0u);
}

// Over random reduced costs, values and bounds, the scan of the movable bit
// set picks what the scan by the basis picks when the set holds the
// nonbasic non-fixed variables.
TEST(VornPricing, EnteringOverTheMovableBitsMatchesTheBasisScan) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const size_t m = 5, n = 70;
    for (int round = 0; round < 200; ++round) {
        BasisRepresentation basis;
        basis.reset(m, n);
        for (size_t k = 0; k < m; ++k) basis.replace(k, (rng() % (n / m)) * m + k);
        std::vector<double> d(n + m), x(n + m), lo(n + m), up(n + m), w(n + m);
        status_bits movable;
        movable.resize(n + m);
        for (size_t j = 0; j < n + m; ++j) {
            lo[j] = rng() % 4 == 0 ? -inf : 0.0;
            up[j] = rng() % 5 == 0 ? lo[j] : rng() % 3 == 0 ? inf : 1.0;
            x[j] = rng() % 2 ? (std::isfinite(lo[j]) ? lo[j] : 0.0) : (std::isfinite(up[j]) ? up[j] : 0.5);
            d[j] = rng() % 6 == 0 ? 1e-10 : u(rng);
            w[j] = 1.0 + std::fabs(u(rng));
            movable.assign(j, !basis.is_basic(j) && lo[j] != up[j]);
        }
        primal_prices p;
        p.dual_feasibility_tolerance = 1e-9;
        for (const std::vector<double>* weights : std::vector<const std::vector<double>*>{&w, nullptr})
            EXPECT_EQ(p.choose_entering(d, x, lo, up, movable, weights), p.choose_entering(d, x, lo, up, basis, weights))
                << round;
    }
}

// A run of random changes told through update_entering_candidates (a few
// variables at a time, sometimes most of them, sometimes with the list
// dropped): the choice over the kept candidate list is always the one of
// the scan over all variables, ties included, whether the list is in use
// or not.
TEST(VornPricing, EnteringOverTheCandidateListMatchesTheFullScan) {
    std::mt19937 rng(5);
    const size_t count = 400;
    std::vector<double> d(count), x(count), lo(count), up(count), w(count);
    status_bits movable;
    movable.resize(count);
    auto redraw = [&](size_t j) {
        lo[j] = rng() % 4 == 0 ? -inf : 0.0;
        up[j] = rng() % 7 == 0 ? lo[j] : rng() % 3 == 0 ? inf : 1.0;
        x[j] = rng() % 2 ? (std::isfinite(lo[j]) ? lo[j] : 0.0) : (std::isfinite(up[j]) ? up[j] : 0.5);
        // Mostly dual feasible; the others on a coarse grid so that scores tie.
        d[j] = rng() % 10 ? 1e-12 : static_cast<double>(static_cast<int>(rng() % 9) - 4);
        w[j] = 1.0 + static_cast<double>(rng() % 3);
        movable.assign(j, rng() % 8 != 0 && lo[j] != up[j]);
    };
    for (size_t j = 0; j < count; ++j) redraw(j);
    primal_prices p;
    p.dual_feasibility_tolerance = 1e-9;
    size_t listed_rounds = 0, chosen = 0;
    std::vector<size_t> changed;
    for (int round = 0; round < 3000; ++round) {
        const std::vector<double>* weights = round % 3 == 0 ? nullptr : &w;
        const size_t expect = p.choose_entering(d, x, lo, up, movable, weights);
        listed_rounds += p.candidates_listed();
        ASSERT_EQ(p.choose_entering_listed(d, x, lo, up, movable, weights), expect) << round;
        chosen += expect != SIZE_MAX;
        changed.clear();
        const size_t touched = round % 97 == 0 ? count / 2 : rng() % 12;
        for (size_t k = 0; k < touched; ++k) changed.push_back(rng() % count);
        for (size_t j : changed) redraw(j);
        if (round % 211 == 0) p.invalidate_candidates();
        p.update_entering_candidates(changed, d, x, lo, up, movable);
    }
    EXPECT_GT(listed_rounds, 2000u);  // the list was in use most of the time
    EXPECT_GT(chosen, 2500u);
}

TEST(VornPricing, LeavingByWeightedInfeasibility) {
    BasisRepresentation basis;
    basis.reset(3, 0);
    const std::vector<double> lo = {0, 0, 0}, up = {1, 1, 1};
    const std::vector<double> w = {1, 4, 1};
    dual_prices d;
    // Row 0 is 0.5 above, row 1 1.0 below with weight 4, row 2 on its bound.
    const std::vector<double> x = {1.5, -1.0, 1.0};
    d.prior_norm = false;  // 0.25 vs 0.25: the first wins
    EXPECT_EQ(d.choose_leaving(x, lo, up, basis, &w), 0u);
    d.prior_norm = true;  // 0.5 vs 0.25
    EXPECT_EQ(d.choose_leaving(x, lo, up, basis, &w), 0u);
    const std::vector<double> w2 = {1, 2, 1};
    d.prior_norm = false;  // 0.25 vs 0.5
    EXPECT_EQ(d.choose_leaving(x, lo, up, basis, &w2), 1u);
    d.prior_norm = true;  // 0.5 vs 0.5
    EXPECT_EQ(d.choose_leaving(x, lo, up, basis, &w2), 0u);
    EXPECT_EQ(d.choose_leaving(x, lo, up, basis, nullptr), 1u);
    // Within the tolerance every position is feasible.
    const std::vector<double> inside = {1.0 + 1e-9, -1e-9, 0.5};
    EXPECT_EQ(d.choose_leaving(inside, lo, up, basis, &w), SIZE_MAX);
}

// The scan against the plain rule (infeasibility beyond ptol (1 + |bound|),
// largest score, first position on ties), on values on, inside, just
// outside and far from their bounds, and on infinite bounds and values
// (and NaN values, which never leave).
TEST(VornPricing, LeavingScanMatchesThePlainRule) {
    std::mt19937 rng(11);
    const double ptol = 1e-8;
    const double picks[] = {0.0, 1.0, -1.0, 1.0 + 5e-9, 1.0 + 3e-8, -1.0 - 3e-8, 1e6, -1e6, 1e6 + 1e-3, inf, -inf,
                           std::numeric_limits<double>::quiet_NaN()};
    const size_t m = 40;
    for (int round = 0; round < 200; ++round) {
        BasisRepresentation basis;
        basis.reset(m, 0);
        std::vector<double> x(m), lo(m), up(m), w(m);
        for (size_t k = 0; k < m; ++k) {
            const double a = picks[rng() % 8], b = picks[rng() % 8];
            lo[k] = rng() % 5 ? std::min(a, b) : -inf;
            up[k] = rng() % 5 ? std::max(a, b) : inf;
            x[k] = picks[rng() % 12];
            w[k] = rng() % 2 ? 1.0 : 0.5 + (rng() % 4);
        }
        for (bool prior : {false, true}) {
            dual_prices d;
            d.primal_feasibility_tolerance = ptol;
            d.prior_norm = prior;
            const std::vector<double>* const choices[] = {&w, nullptr};
            for (const std::vector<double>* weights : choices) {
                size_t want = SIZE_MAX;
                double best = 0.0;
                for (size_t k = 0; k < m; ++k) {
                    double infeas;
                    if (x[k] < lo[k] - ptol * (1.0 + std::fabs(lo[k]))) infeas = lo[k] - x[k];
                    else if (x[k] > up[k] + ptol * (1.0 + std::fabs(up[k]))) infeas = x[k] - up[k];
                    else continue;
                    const double score =
                        ranked(weights ? (prior ? infeas : infeas * infeas) / (*weights)[k] : infeas);
                    if (score > best) {
                        best = score;
                        want = k;
                    }
                }
                EXPECT_EQ(d.choose_leaving(x, lo, up, basis, weights), want) << "round " << round;
            }
        }
    }
}

// The kept list of infeasible positions and their scores against the full
// scan, through pivots (sparse steps along a column, then a new variable at
// a position the column meets), bound flips of the basic values,
// recomputations of every value, weights changed at the positions a pivot
// lists and at the chosen row, and changes of the rule; a list that
// overflows into a full rescan is among them.
TEST(VornPricing, KeptInfeasibleListMatchesTheScan) {
    std::mt19937 rng(5);
    const size_t m = 60, n = 40;
    const double ptol = 1e-8;
    const double picks[] = {0.0, 1.0, -1.0, 1.0 + 5e-9, 1.0 + 3e-8, -1.0 - 3e-8, 2.5, -4.0, inf, -inf};
    BasisRepresentation basis;
    basis.reset(m, n);
    variable_values values;
    values.resize(n + m, m);
    std::vector<double> lo(n + m), up(n + m), w(m, 1.0), t(m), dx(m);
    for (size_t j = 0; j < n + m; ++j) {
        const double a = picks[rng() % 8], b = picks[rng() % 8];
        lo[j] = rng() % 6 ? std::min(a, b) : -inf;
        up[j] = rng() % 6 ? std::max(a, b) : inf;
        values.x[j] = 0.0;
    }
    // Mostly feasible values, so that a missed position changes the choice.
    const auto draw = [&](size_t j) {
        if (rng() % 8) return std::isfinite(lo[j]) ? lo[j] : std::isfinite(up[j]) ? up[j] : 0.0;
        return picks[rng() % 8];
    };
    for (size_t k = 0; k < m; ++k) values.x[basis.head[k]] = draw(basis.head[k]);
    dual_prices d;
    d.primal_feasibility_tolerance = ptol;
    for (bool prior : {false, true, false}) {
        d.prior_norm = prior;
        for (int step = 0; step < 400; ++step) {
            const std::vector<double>* weights = step % 7 == 3 ? nullptr : &w;
            const size_t want = d.choose_leaving(values.x, lo, up, basis, weights);
            ASSERT_EQ(d.choose_leaving(values, lo, up, basis, weights), want) << "step " << step;
            // The chosen row's weight is set anew from its row of B^-1.
            if (want != SIZE_MAX && step % 3 == 0) w[want] = 0.5 + (rng() % 4);
            EXPECT_TRUE(values.changes.list.empty());
            EXPECT_FALSE(values.changes.all);
            switch (const unsigned pick = rng() % 16; pick < 8 ? 0 : pick < 14 ? 1 : pick - 12) {
                case 0: {  // a pivot; dense columns overflow the change list
                    const size_t nonzeros = rng() % 9 ? 1 + rng() % 6 : m;
                    std::fill(t.begin(), t.end(), 0.0);
                    for (size_t c = 0; c < nonzeros; ++c) t[rng() % m] = (rng() % 2 ? 1e-3 : -1e-3) * (rng() % 4);
                    size_t r = rng() % m;
                    if (t[r] == 0.0) t[r] = 1.0;
                    size_t q = rng() % (n + m);
                    while (basis.is_basic(q)) q = rng() % (n + m);
                    values.update_on_pivoting(t.data(), q, (rng() % 2 ? 1.0 : -0.5) * (rng() % 3), basis);
                    basis.replace(r, q);
                    break;
                }
                case 1: {  // bound flips
                    std::fill(dx.begin(), dx.end(), 0.0);
                    for (size_t c = 0, e = rng() % 4; c < e; ++c) dx[rng() % m] = (rng() % 2 ? 2.0 : -2.0) * (1 + rng() % 3);
                    values.add_to_basic(dx.data(), basis);
                    break;
                }
                case 2:  // every value anew
                    for (size_t k = 0; k < m; ++k) values.x[basis.head[k]] = draw(basis.head[k]);
                    values.changes.all = true;
                    break;
                default:  // weights change alone, where the pivot tells
                    for (size_t c = 0; c < 5; ++c) {
                        const size_t k = rng() % m;
                        w[k] = 0.25 + (rng() % 8);
                        values.changes.note(k);
                    }
                    break;
            }
        }
    }
}

}  // namespace
