// Choice of the entering variable and of the leaving basis position.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "lp/vorn/dual_model.h"
#include "lp/vorn/pricing.h"
#include "lp/vorn/variable_values.h"
#include "support/log_capture.h"

namespace {

using namespace bh::vorn;
constexpr double inf = std::numeric_limits<double>::infinity();

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    for (const auto& m : msgs)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// Primal prices over count variables (the last m logical) with reduced
// costs and weights set by hand.
struct primal_setup {
    size_t count, m;
    std::vector<size_t> start;
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    BasisRepresentation basis;
    std::shared_ptr<variables_info> info = std::make_shared<variables_info>();
    reduced_costs costs;
    primal_edge_norms norms;
    primal_prices prices;

    // Structural columns with one entry of value 1 each, unless given.
    primal_setup(size_t count_, size_t m_, const std::vector<std::vector<double>>& cols = {})
        : count(count_), m(m_) {
        const size_t n = count - m;
        start.assign(1, 0);
        for (size_t j = 0; j < n; ++j) {
            const std::vector<double> c = j < cols.size() ? cols[j] : std::vector<double>{1.0};
            for (size_t i = 0; i < c.size() && i < m; ++i)
                if (c[i] != 0.0) {
                    rows.push_back(static_cast<uint32_t>(i));
                    vals.push_back(c[i]);
                }
            start.push_back(rows.size());
        }
        const basis_columns a{m, n, start.data(), rows.data(), vals.data()};
        basis.reset(m, n);
        info->resize(count);
        info->upper_bounds.assign(count, inf);
        info->compute_all_variable_types();
        for (size_t j = 0; j < count; ++j) {
            if (basis.is_basic(j)) info->set_basic_status(j);
            else info->set_non_basic_status(j, variable_status::at_lower);
        }
        auto work = std::make_shared<dual_model>();
        costs.initialize(work, info, &basis, a);
        costs.stale = false;
        costs.dual_feasibility_tolerance = 1e-9;
        EXPECT_TRUE(norms.initialize(work, info, &basis, a));
        norms.rule = pricing_rule::steepest_edge;
        norms.steepest_edge_weights.assign(count, 1.0);
        norms.steepest_edge_stale = false;
        prices.initialize(info, costs, norms);
        prices.use_random_generator = false;
    }
    // q basic at position r in place of the variable there, at its lower bound.
    void make_basic(size_t r, size_t q) {
        const size_t p = basis.head[r];
        basis.replace(r, q);
        info->set_basic_status(q);
        info->set_non_basic_status(p, variable_status::at_lower);
    }
    // The plain rule: the largest d_j^2 / w_j of a dual-infeasible movable
    // variable, the smallest index within 2^-51 of it.
    size_t plain(const std::vector<double>& w) const {
        double best = 0.0;
        for (size_t j = 0; j < count; ++j)
            if (infeasible(j)) best = std::max(best, ranked(costs.values[j] * costs.values[j] / w[j]));
        if (best <= 0.0) return SIZE_MAX;
        for (size_t j = 0; j < count; ++j)
            if (infeasible(j) && best - ranked(costs.values[j] * costs.values[j] / w[j]) <= 4.440892098500626e-16)
                return j;
        return SIZE_MAX;
    }
    bool infeasible(size_t j) const {
        const double d = costs.values[j], tol = costs.dual_feasibility_tolerance;
        return (info->can_increase.test(j) && d < -tol) || (info->can_decrease.test(j) && d > tol);
    }
};

// The Dantzig rule divides by the column's squared norm: a column with the
// entries 3 and 4 and the reduced cost -10 scores 100 / 25 = 4, a logical
// with -2 scores 4 too; the lower index wins the tie with the generator off.
TEST(VornPricing, EnteringByWeightedReducedCost) {
    primal_setup s(5, 2, {{3.0, 4.0}, {0.0, 1.0}, {1.0, 1.0}});
    s.make_basic(0, 2);  // the logical 3 leaves the basis
    s.norms.rule = pricing_rule::dantzig;
    s.costs.values = {-10, 0, 0, -2, 0};
    EXPECT_EQ(s.prices.choose_entering(), 0u);
    EXPECT_EQ(s.prices.scores[0], 4.0);
    EXPECT_EQ(s.prices.scores[3], 4.0);
    // A changed reduced cost rescores its variable only when told.
    s.costs.values[3] = -2.5;
    EXPECT_EQ(s.prices.choose_entering(), 0u);
    s.prices.update_entering_candidates({3});
    EXPECT_EQ(s.prices.choose_entering(), 3u);
    // Listeners of the reduced costs make everything be rescored.
    s.costs.values = {1, 1e-10, 0, 1, 0};  // a positive d at the lower bound cannot improve
    s.costs.mark_costs_changed();
    s.costs.stale = false;
    EXPECT_TRUE(s.prices.stale);
    EXPECT_EQ(s.prices.choose_entering(), SIZE_MAX);
    // An overflowing score still ranks first.
    s.costs.values = {-1e200, -1, 0, 0, 0};
    s.prices.recompute_all();
    EXPECT_EQ(s.prices.choose_entering(), 0u);
}

// Over random reduced costs, statuses and weights changed a few variables
// at a time (sometimes most of them, sometimes all anew), the kept scores
// give the choice of the plain rule, ties included; a variable that stops
// qualifying loses its score also when no other listed one qualifies.
TEST(VornPricing, KeptEnteringScoresMatchThePlainRule) {
    std::mt19937 rng(5);
    const size_t count = 400, m = 20;
    primal_setup s(count, m);
    std::vector<double>& w = s.norms.steepest_edge_weights;
    auto redraw = [&](size_t j) {
        if (s.basis.is_basic(j)) return;
        const unsigned pick = rng() % 8;
        s.info->set_non_basic_status(j, pick == 0   ? variable_status::fixed
                                        : pick < 3  ? variable_status::at_upper
                                        : pick == 3 ? variable_status::free
                                                    : variable_status::at_lower);
        // Mostly dual feasible; the others on a coarse grid so that scores tie.
        s.costs.values[j] = rng() % 10 ? 1e-12 : static_cast<double>(static_cast<int>(rng() % 9) - 4);
        w[j] = 1.0 + static_cast<double>(rng() % 3);
    };
    for (size_t j = 0; j < count; ++j) redraw(j);
    s.prices.recompute_all();
    size_t chosen = 0;
    std::vector<size_t> changed;
    for (int round = 0; round < 3000; ++round) {
        ASSERT_EQ(s.prices.choose_entering(), s.plain(w)) << round;
        chosen += s.plain(w) != SIZE_MAX;
        changed.clear();
        const size_t touched = round % 97 == 0 ? count / 2 : rng() % 12;
        for (size_t k = 0; k < touched; ++k) changed.push_back(rng() % count);
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        for (size_t j : changed) redraw(j);
        if (round % 211 == 0) {
            s.costs.notify();
        } else if (round % 5 == 0 && !changed.empty()) {
            // The one qualifying variable turns dual feasible alone.
            const size_t j = changed.front();
            s.costs.values[j] = 0.0;
            s.prices.update_entering_candidates({j});
            changed.erase(changed.begin());
            s.prices.update_entering_candidates(changed);
        } else {
            s.prices.update_entering_candidates(changed);
        }
    }
    EXPECT_GT(chosen, 2500u);
    EXPECT_LT(s.prices.candidate_count(), count / 2);
}

// A zero weight of a dual-infeasible candidate fails the rescoring.
TEST(VornPricing, ZeroWeightIsRefused) {
    bh::testing::log_capture capture;
    primal_setup s(4, 1);
    s.costs.values = {-1, -2, 0, 0};
    s.norms.steepest_edge_weights = {1, 0, 1, 1};
    EXPECT_FALSE(s.prices.update_entering_candidates({0, 1, 2}));
    EXPECT_TRUE(has(capture.messages(), "All squared norms should be non-zero! (failed squared norms index = 1)"));
    EXPECT_EQ(s.prices.scores[0], 1.0);
    EXPECT_EQ(s.prices.scores[1], 0.0);
}

// Dual prices over m positions whose basic variables are the logicals,
// with bounds [lo, up] and unit weights unless given.
struct dual_setup {
    size_t m;
    BasisRepresentation basis;
    variable_values values;
    dual_edge_norms norms;
    std::shared_ptr<variables_info> info = std::make_shared<variables_info>();
    dual_prices prices;

    dual_setup(const std::vector<double>& lo, const std::vector<double>& up) : m(lo.size()) {
        basis.reset(m, 0);
        values.resize(m, m);
        info->resize(m);
        info->lower_bounds = lo;
        info->upper_bounds = up;
        norms.initialize(&basis);
        norms.rule = pricing_rule::steepest_edge;
        norms.squared_norms.assign(m, 1.0);
        norms.stale = false;
        prices.initialize(basis, values, norms, info);
        prices.use_random_generator = false;
        prices.primal_feasibility_tolerance = 1e-8;
    }
};

TEST(VornPricing, LeavingByWeightedInfeasibility) {
    dual_setup s({0, 0, 0, 0}, {1, 1, 1, 1});
    s.norms.squared_norms = {1, 4, 1, 1};
    // Row 0 is 0.5 above, row 1 1.0 below with weight 4, row 2 on its bound,
    // row 3 outside by the tolerance itself.
    s.values.x = {1.5, -1.0, 1.0, 1.0 + 1e-8};
    s.prices.prior_norm = false;  // 0.25 vs 0.25: the first wins
    EXPECT_EQ(s.prices.choose_leaving(), 0u);
    EXPECT_EQ(s.prices.scores[0], 0.25);
    EXPECT_EQ(s.prices.scores[3], 0.0);
    s.prices.prior_norm = true;  // 0.5 vs 0.25
    s.prices.recompute_all();
    EXPECT_EQ(s.prices.choose_leaving(), 0u);
    EXPECT_EQ(s.prices.scores[0], 0.5);
    s.norms.squared_norms = {1, 2, 1, 1};
    s.prices.prior_norm = false;  // 0.25 vs 0.5
    s.prices.recompute_at(std::vector<uint32_t>{1, 0});
    EXPECT_EQ(s.prices.choose_leaving(), 1u);
    // Turning the weights stale through their listeners rescores everything.
    s.prices.prior_norm = true;  // 0.5 vs 0.5
    s.norms.mark_stale();
    s.norms.stale = false;
    EXPECT_TRUE(s.prices.stale);
    EXPECT_EQ(s.prices.choose_leaving(), 0u);
    // The tolerance is absolute: a value 2e-8 beyond a bound of 1e6 leaves.
    dual_setup big({1e6}, {1e6});
    big.values.x = {1e6 + 2.5e-8};
    EXPECT_EQ(big.prices.choose_leaving(), 0u);
    big.values.x = {1e6};
    big.prices.recompute_at(std::vector<uint32_t>{0});
    EXPECT_EQ(big.prices.choose_leaving(), SIZE_MAX);
}

// A repeated row is refused before any score changes.
TEST(VornPricing, RecomputeAtRefusesRepeatedRows) {
    bh::testing::log_capture capture;
    dual_setup s({0, 0, 0}, {1, 1, 1});
    s.values.x = {2, 0, 0};
    s.prices.recompute_all();
    s.values.x = {0, 3, 0};
    EXPECT_FALSE(s.prices.recompute_at(std::vector<uint32_t>{1, 0, 1}));
    EXPECT_TRUE(has(capture.messages(), "All row indexes (size = 3) should be unique!"));
    EXPECT_EQ(s.prices.scores, (std::vector<double>{1, 0, 0}));
    EXPECT_TRUE(s.prices.recompute_at(std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(s.prices.scores, (std::vector<double>{0, 4, 0}));
}

// Equal scores: the smallest index with the generator off; with it on,
// every tied index comes up over the draws (and none other), the same
// sequence again after the same seed.
TEST(VornPricing, TiesAreDrawnWithTheGenerator) {
    dual_setup s({0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
    s.values.x = {0.5, 2.0, 0.3, 2.0, std::nextafter(2.0, 0.0)};  // within 2^-51 of the others
    EXPECT_EQ(s.prices.choose_leaving(), 1u);
    s.prices.use_random_generator = true;
    std::set<size_t> seen;
    std::vector<size_t> first;
    s.prices.random->engine.seed(25);
    for (int k = 0; k < 200; ++k) {
        const size_t r = s.prices.choose_leaving();
        seen.insert(r);
        if (k < 20) first.push_back(r);
    }
    EXPECT_EQ(seen, (std::set<size_t>{1, 3, 4}));
    s.prices.random->engine.seed(25);
    for (size_t k = 0; k < first.size(); ++k) EXPECT_EQ(s.prices.choose_leaving(), first[k]);

    primal_setup p(6, 1);
    p.costs.values = {-2, -1, -2, 2, -2, 0};
    p.info->set_non_basic_status(3, variable_status::at_upper);
    EXPECT_EQ(p.prices.choose_entering(), 0u);
    p.prices.use_random_generator = true;
    std::set<size_t> entering;
    for (int k = 0; k < 200; ++k) entering.insert(p.prices.choose_entering());
    EXPECT_EQ(entering, (std::set<size_t>{0, 2, 3, 4}));
}

// The scores kept through pivots (sparse steps along a column, then a new
// variable at a position the column meets), bound flips of the basic
// values, recomputations of every value and weights changed at the
// positions a pivot lists, against the plain rule over every position.
TEST(VornPricing, KeptLeavingScoresMatchThePlainRule) {
    std::mt19937 rng(5);
    const size_t m = 60, n = 40;
    const double ptol = 1e-8;
    const double picks[] = {0.0, 1.0, -1.0, 1.0 + 5e-9, 1.0 + 3e-8, -1.0 - 3e-8, 2.5, -4.0, inf, -inf};
    BasisRepresentation basis;
    basis.reset(m, n);
    variable_values values;
    values.resize(n + m, m);
    auto info = std::make_shared<variables_info>();
    info->resize(n + m);
    for (size_t j = 0; j < n + m; ++j) {
        const double a = picks[rng() % 8], b = picks[rng() % 8];
        info->lower_bounds[j] = rng() % 6 ? std::min(a, b) : -inf;
        info->upper_bounds[j] = rng() % 6 ? std::max(a, b) : inf;
    }
    const auto& lo = info->lower_bounds;
    const auto& up = info->upper_bounds;
    // Mostly feasible values, so that a missed position changes the choice.
    const auto draw = [&](size_t j) {
        if (rng() % 8) return std::isfinite(lo[j]) ? lo[j] : std::isfinite(up[j]) ? up[j] : 0.0;
        return picks[rng() % 8];
    };
    for (size_t k = 0; k < m; ++k) values.x[basis.head[k]] = draw(basis.head[k]);
    dual_edge_norms norms;
    norms.initialize(&basis);
    norms.squared_norms.assign(m, 1.0);
    norms.stale = false;
    dual_prices d;
    d.initialize(basis, values, norms, info);
    d.use_random_generator = false;
    d.primal_feasibility_tolerance = ptol;
    std::vector<double> t(m), dx(m);
    auto plain = [&](const std::vector<double>* w) {
        size_t want = SIZE_MAX;
        double best = 0.0;
        for (size_t k = 0; k < m; ++k) {
            const size_t j = basis.head[k];
            const double infeas = std::max(values.x[j] - up[j], lo[j] - values.x[j]);
            if (!(infeas > ptol)) continue;
            const double score = ranked((d.prior_norm ? infeas : infeas * infeas) / (w ? (*w)[k] : 1.0));
            if (score > best) {
                best = score;
                want = k;
            }
        }
        return want;
    };
    for (pricing_rule rule : {pricing_rule::steepest_edge, pricing_rule::dantzig}) {
        norms.rule = rule;
        for (bool prior : {false, true}) {
            d.prior_norm = prior;
            d.stale = true;
            for (int step = 0; step < 400; ++step) {
                if (values.changes.all) d.stale = true;
                else d.recompute_at(values.changes.list);
                values.changes.clear();
                const size_t want = plain(rule == pricing_rule::dantzig ? nullptr : &norms.squared_norms);
                ASSERT_EQ(d.choose_leaving(), want) << "step " << step;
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
                            norms.squared_norms[k] = 0.25 + (rng() % 8);
                            values.changes.note(k);
                        }
                        break;
                }
            }
        }
    }
}

}  // namespace
