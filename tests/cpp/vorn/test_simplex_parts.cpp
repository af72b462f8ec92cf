// The basis, the primal values, the reduced costs and the edge norms of the
// simplex, each against the same quantities computed densely from scratch.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/dual_model.h"
#include "lp/vorn/edge_norms.h"
#include "lp/vorn/reduced_costs.h"
#include "lp/vorn/variable_values.h"
#include "lp/vorn/variables_info.h"
#include "support/log_capture.h"

namespace {

using namespace bh::vorn;
constexpr double inf = std::numeric_limits<double>::infinity();

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    for (const auto& m : msgs)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// A random sparse m x n matrix with a strong diagonal, and a basis over it.
struct fixture {
    size_t m = 7, n = 9;
    std::vector<size_t> start;
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    basis_columns a;
    std::shared_ptr<dual_model> model = std::make_shared<dual_model>();
    BasisRepresentation basis;
    std::vector<double> lo, up;

    explicit fixture(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        start.assign(1, 0);
        for (size_t j = 0; j < n; ++j) {
            for (size_t i = 0; i < m; ++i) {
                const bool diag = i == j % m;
                if (!diag && rng() % 3) continue;
                rows.push_back(static_cast<uint32_t>(i));
                vals.push_back(diag ? 4.0 + u(rng) : u(rng));
            }
            start.push_back(rows.size());
        }
        a = basis_columns{m, n, start.data(), rows.data(), vals.data()};
        model->dual_init_memory(m, n);
        for (size_t j = 0; j < n; ++j)
            for (size_t e = start[j]; e < start[j + 1]; ++e) model->get_constraint_matrix().load_cell(rows[e], j, vals[e]);
        model->get_constraint_matrix().rebuild_mesh_from_column_data();
        basis.model = model;
        basis.set_columns(a, nullptr);
        basis.refactor_period = 64;
        basis.reset(m, n);
        for (size_t k = 0; k < 4; ++k) basis.replace(k, k);  // structural k at position k
        EXPECT_TRUE(basis.refactorization());
        lo.assign(n + m, 0.0);
        up.assign(n + m, 10.0);
        for (size_t j = 0; j < n + m; j += 3) up[j] = inf;
    }
    double entry(size_t i, size_t j) const {
        if (j >= n) return i == j - n ? 1.0 : 0.0;
        for (size_t e = start[j]; e < start[j + 1]; ++e)
            if (rows[e] == i) return vals[e];
        return 0.0;
    }
    std::vector<double> column(size_t j) const {
        std::vector<double> c(m);
        for (size_t i = 0; i < m; ++i) c[i] = entry(i, j);
        return c;
    }
    // t = B^-1 a_q kept for the update; the position of its largest entry leaves.
    size_t entering(size_t q, std::vector<double>& t) {
        t = column(q);
        basis.ftran(t.data(), true);
        size_t r = 0;
        for (size_t k = 1; k < m; ++k)
            if (std::fabs(t[k]) > std::fabs(t[r])) r = k;
        return r;
    }
    // Row r of B^-1 [A I] by variable.
    std::vector<double> update_row(size_t r, std::vector<double>& rho) {
        rho.assign(m, 0.0);
        rho[r] = 1.0;
        basis.btran(rho.data());
        std::vector<double> alpha(n + m, 0.0);
        for (size_t j = 0; j < n + m; ++j)
            for (size_t i = 0; i < m; ++i) alpha[j] += rho[i] * entry(i, j);
        return alpha;
    }
};

std::vector<size_t> all(size_t count) {
    std::vector<size_t> v(count);
    for (size_t j = 0; j < count; ++j) v[j] = j;
    return v;
}

TEST(VornSimplexParts, SolvesAgreeWithTheBasisMatrix) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        fixture f(seed);
        // ftran then multiplying back by B gives the right-hand side; so does btran by B^T.
        std::vector<double> b(f.m), x(f.m), y(f.m);
        for (size_t i = 0; i < f.m; ++i) b[i] = 1.0 + static_cast<double>(i);
        x = b;
        f.basis.ftran(x.data());
        y = b;
        f.basis.btran(y.data());
        for (size_t i = 0; i < f.m; ++i) {
            double bx = 0.0, bty = 0.0;
            for (size_t k = 0; k < f.m; ++k) {
                bx += f.entry(i, f.basis.head[k]) * x[k];
                bty += f.entry(k, f.basis.head[i]) * y[k];
            }
            EXPECT_NEAR(bx, b[i], 1e-10);
            EXPECT_NEAR(bty, b[i], 1e-10);
        }
        EXPECT_EQ(f.basis.get_update_count(), 0u);
        EXPECT_EQ(f.basis.get_refactorizations(), 1u);
    }
}

TEST(VornSimplexParts, ValuesAndResiduals) {
    bh::testing::log_capture capture;
    fixture f(3);
    variable_values v;
    v.resize(f.n + f.m, f.m);
    for (size_t j = 0; j < f.n + f.m; ++j)
        if (!f.basis.is_basic(j)) v.x[j] = (j % 2) ? f.lo[j] : 2.0;
    v.recompute_for_basic_variables(f.a, f.basis);
    EXPECT_LT(v.get_max_primal_residual(f.a), 1e-12);

    // A pivot keeps A x + s = 0.
    const size_t q = 6;
    std::vector<double> t = f.column(q);
    f.basis.ftran(t.data());
    ASSERT_TRUE(v.update_on_pivoting(t.data(), q, 0.75, f.basis));
    EXPECT_LT(v.get_max_primal_residual(f.a), 1e-12);
    const auto before = v.x;
    EXPECT_FALSE(v.update_on_pivoting(t.data(), q, inf, f.basis));
    EXPECT_EQ(v.x, before);
    EXPECT_TRUE(has(capture.messages(), "Primal step should be finite!"));

    // Infeasibilities are signed: negative strictly inside the bounds.
    v.x.assign(f.n + f.m, 0.0);
    v.x[1] = 5.0;   // inside [0, 10]
    v.x[2] = 12.0;  // 2 above
    v.x[4] = -1.0;  // 1 below
    std::vector<double> out;
    v.compute_infeasibilities(out, f.lo, f.up);
    EXPECT_EQ(out[1], -5.0);
    EXPECT_EQ(out[2], 2.0);
    EXPECT_EQ(out[4], 1.0);
    EXPECT_EQ(v.get_max_primal_infeasibility(f.lo, f.up), 2.0);
    EXPECT_EQ(v.get_sum_primal_infeasibilities(f.lo, f.up), 3.0);
}

// Values from the statuses (all of them or a list), the correction of the
// basic values after moving listed nonbasic variables, and the measures
// over index lists.
TEST(VornSimplexParts, ValuesFromStatusesAndListedMeasures) {
    bh::testing::log_capture capture;
    fixture f(5);
    const size_t count = f.n + f.m;
    auto info = std::make_shared<variables_info>();
    info->resize(count);
    info->lower_bounds = f.lo;
    info->upper_bounds = f.up;
    info->compute_all_variable_types();
    const variable_status cycle[] = {variable_status::at_lower, variable_status::free, variable_status::fixed,
                                     variable_status::at_upper};
    for (size_t j = 0; j < count; ++j) {
        if (f.basis.is_basic(j)) {
            info->set_basic_status(j);
            continue;
        }
        variable_status s = cycle[j % 4];
        if (s == variable_status::at_upper && !std::isfinite(f.up[j])) s = variable_status::at_lower;
        info->set_non_basic_status(j, s);
    }
    variable_values v;
    v.initialize(nullptr, info, &f.basis);  // no model: nothing bound
    EXPECT_TRUE(v.x.empty());
    v.initialize(f.model, info, &f.basis);
    ASSERT_EQ(v.x.size(), count);
    v.set_non_basic_var_values_from_status(7.0);
    for (size_t j = 0; j < count; ++j) {
        const variable_status s = info->statuses[j];
        const double want = s == variable_status::basic      ? 0.0
                            : s == variable_status::free     ? 7.0
                            : s == variable_status::at_upper ? f.up[j]
                                                             : f.lo[j];
        EXPECT_EQ(v.x[j], want) << j;
    }
    ASSERT_TRUE(v.recompute_for_basic_variables());
    EXPECT_LT(v.get_max_primal_residual(), 1e-12);

    // The list form refuses a basic variable before it writes anything.
    size_t boxed = 0, other = 0, basic = f.basis.head[0];
    while (f.basis.is_basic(boxed) || !std::isfinite(f.up[boxed]) || info->statuses[boxed] != variable_status::at_lower)
        ++boxed;
    while (other == boxed || f.basis.is_basic(other) || info->statuses[other] == variable_status::free) ++other;
    v.x[other] = 99.0;
    const auto before = v.x;
    EXPECT_FALSE(v.set_non_basic_var_values_from_status(bh::bh_vector<uint64_t>{other, basic}));
    EXPECT_EQ(v.x, before);
    EXPECT_TRUE(has(capture.messages(), "This operation can be performed only for non-basic variables! (status = 0)"));
    EXPECT_TRUE(v.set_non_basic_var_values_from_status(bh::bh_vector<uint64_t>{other}));
    EXPECT_NE(v.x[other], 99.0);
    EXPECT_LT(v.get_max_primal_residual(), 1e-12);

    // A bound flip with the basic values corrected keeps A x + s = 0 and
    // matches a recomputation; without the correction only the listed value moves.
    info->set_non_basic_status(boxed, variable_status::at_upper);
    ASSERT_TRUE(v.update_non_basic_var_values(bh::bh_vector<uint64_t>{boxed}, true));
    EXPECT_EQ(v.x[boxed], f.up[boxed]);
    EXPECT_LT(v.get_max_primal_residual(), 1e-12);
    variable_values fresh = v;
    ASSERT_TRUE(fresh.recompute_for_basic_variables());
    for (size_t k = 0; k < f.m; ++k) EXPECT_NEAR(v.x[f.basis.head[k]], fresh.x[f.basis.head[k]], 1e-12);
    info->set_non_basic_status(boxed, variable_status::at_lower);
    const auto flipped = v.x;
    ASSERT_TRUE(v.update_non_basic_var_values(bh::bh_vector<uint64_t>{boxed}, false));
    for (size_t j = 0; j < count; ++j) EXPECT_EQ(v.x[j], j == boxed ? f.lo[boxed] : flipped[j]) << j;
    EXPECT_GT(v.get_max_primal_residual(), 1e-3);

    // Measures over lists, which must be unique.
    bh::math::vec_t<double> out;
    ASSERT_TRUE(v.compute_infeasibilities(out, bh::bh_vector<uint64_t>{boxed, basic}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::max(v.x[boxed] - f.up[boxed], f.lo[boxed] - v.x[boxed]));
    ASSERT_TRUE(v.compute_infeasibilities(out, {}));
    EXPECT_EQ(out.size(), count);
    EXPECT_EQ(v.get_max_primal_infeasibility(), v.get_max_primal_infeasibility(f.lo, f.up));
    EXPECT_EQ(v.get_sum_primal_infeasibilities(), v.get_sum_primal_infeasibilities(f.lo, f.up));
    EXPECT_FALSE(v.compute_infeasibilities(out, bh::bh_vector<uint64_t>{boxed, basic, boxed}));
    EXPECT_TRUE(has(capture.messages(), "All rows should be unique!"));
    ASSERT_TRUE(v.compute_primal_residuals(out, bh::bh_vector<uint64_t>{boxed, f.n + 2}));
    ASSERT_EQ(out.size(), f.m);
    for (size_t i = 0; i < f.m; ++i)
        EXPECT_DOUBLE_EQ(out[i], -(f.entry(i, boxed) * v.x[boxed] + (i == 2 ? v.x[f.n + 2] : 0.0))) << i;
    EXPECT_FALSE(v.compute_primal_residuals(out, bh::bh_vector<uint64_t>{f.n + 2, f.n + 2}));
    EXPECT_TRUE(has(capture.messages(), "All column indexes should be unique!"));

    // Basic values are recomputed only on a fresh factorisation.
    std::vector<double> t;
    const size_t r = f.entering(boxed, t);
    f.basis.replace(r, boxed);
    ASSERT_TRUE(f.basis.update(boxed, r, t.data()));
    EXPECT_FALSE(v.recompute_for_basic_variables());
    EXPECT_TRUE(has(capture.messages(), "Basis should be refactorized!"));
}

TEST(VornSimplexParts, UniqueLists) {
    struct row {
        bh::bh_vector<uint64_t> list;
        bool unique;
    } table[] = {{{}, true}, {{3}, true}, {{1, 2, 3}, true}, {{3, 1, 2, 1}, false}, {{5, 5}, false}};
    for (const auto& r : table) EXPECT_EQ(is_unique(r.list), r.unique) << r.list.size();
}

// The kinds and statuses of the fixture's variables: boxed, the basis
// basic, the others at their lower bound.
std::shared_ptr<variables_info> kinds_of(const fixture& f) {
    auto info = std::make_shared<variables_info>();
    info->resize(f.n + f.m);
    info->lower_bounds = f.lo;
    info->upper_bounds = f.up;
    info->compute_all_variable_types();
    for (size_t j = 0; j < f.n + f.m; ++j) {
        if (f.basis.is_basic(j)) info->set_basic_status(j);
        else info->set_non_basic_status(j, variable_status::at_lower);
    }
    return info;
}

// Reduced costs bound to the fixture with the given structural costs.
void bind_costs(reduced_costs& rc, fixture& f, const std::shared_ptr<variables_info>& info,
          const std::vector<double>& costs) {
    rc.initialize(std::make_shared<dual_model>(), info, &f.basis, f.a);
    rc.recompute_threshold = 1e-8;
    rc.dual_feasibility_tolerance = 1e-8;
    std::fill(rc.objective.begin(), rc.objective.end(), 0.0);
    std::copy(costs.begin(), costs.end(), rc.objective.begin());
}

TEST(VornSimplexParts, ReducedCostsUpdateAndRecomputation) {
    bh::testing::log_capture capture;
    fixture f(4);
    const auto info = kinds_of(f);
    std::vector<double> c(f.n);
    for (size_t j = 0; j < f.n; ++j) c[j] = 1.0 + 0.5 * static_cast<double>(j % 4) - (j == 7 ? 3.0 : 0.0);
    reduced_costs rc;
    bind_costs(rc, f, info, c);
    int calls = 0;
    rc.listeners.push_back([&] { ++calls; });
    ASSERT_TRUE(rc.stale);
    rc.compute_reduced_costs();
    EXPECT_FALSE(rc.stale);
    EXPECT_TRUE(rc.exact);
    // d = c - [A I]^T y with B^T y = c_B: zero on the basis.
    for (size_t j = 0; j < f.n + f.m; ++j) {
        double dj = rc.cost(j);
        for (size_t i = 0; i < f.m; ++i) dj -= f.entry(i, j) * rc.duals[i];
        EXPECT_NEAR(rc.values[j], f.basis.is_basic(j) ? 0.0 : dj, 1e-12) << j;
        if (f.basis.is_basic(j)) {
            EXPECT_NEAR(dj, 0.0, 1e-12);
        }
    }
    EXPECT_LT(rc.get_dual_residual(), 1e-12);
    // A pivot: the updated values equal a recomputation on the new basis;
    // the entering value is 0 and the leaving one -d_q / pivot.
    const size_t q = 7;
    std::vector<double> t, rho;
    const size_t r = f.entering(q, t);
    const auto alpha = f.update_row(r, rho);
    const size_t p = f.basis.head[r];
    const double d_q = rc.values[q];
    ASSERT_TRUE(rc.update_before_basis_pivot(q, r, t, alpha, all(f.n + f.m)));
    EXPECT_FALSE(rc.exact);
    EXPECT_TRUE(rc.duals_stale);
    EXPECT_EQ(rc.values[q], 0.0);
    EXPECT_DOUBLE_EQ(rc.values[p], -d_q / t[r]);
    EXPECT_EQ(rc.basic_costs[r], rc.cost(q));
    f.basis.replace(r, q);
    info->set_basic_status(q);
    info->set_non_basic_status(p, variable_status::at_lower);
    ASSERT_TRUE(f.basis.update(q, r, t.data()));
    reduced_costs fresh;
    bind_costs(fresh, f, info, c);
    fresh.compute_reduced_costs();
    EXPECT_FALSE(fresh.exact);  // computed with an update pending
    for (size_t j = 0; j < f.n + f.m; ++j) EXPECT_NEAR(rc.values[j], fresh.values[j], 1e-10) << j;

    // The precise value of a candidate against a drifted update: within the
    // threshold nothing happens; beyond it, values that are not exact are
    // invalidated, exact ones are only logged.
    const size_t e = 8;
    std::vector<double> te = f.column(e);
    f.basis.ftran(te.data());
    const double exact = rc.get_precision_reduced_cost(e, te.data());
    EXPECT_FALSE(rc.stale);
    EXPECT_NEAR(exact, fresh.values[e], 1e-12);
    rc.recompute_threshold = 1e-4;  // a looser threshold lets the drift below pass
    rc.values[e] += 1e-6;
    rc.get_precision_reduced_cost(e, te.data());
    EXPECT_FALSE(rc.stale);
    EXPECT_FALSE(has(capture.messages(), "Recomputing reduced costs"));
    rc.recompute_threshold = 1e-8;
    rc.exact = true;
    rc.values[e] += 1e-6;
    rc.get_precision_reduced_cost(e, te.data());
    EXPECT_TRUE(has(capture.messages(), "Recomputing reduced costs, value = "));
    EXPECT_FALSE(rc.stale);
    EXPECT_EQ(calls, 0);
    rc.exact = false;
    rc.values[e] += 1e-6;
    rc.get_precision_reduced_cost(e, te.data());
    EXPECT_TRUE(rc.stale);
    EXPECT_TRUE(rc.refactor_requested);
    EXPECT_EQ(calls, 1);
    // Invalidation asks nothing of exact values; the request goes once the
    // values are computed on a basis without updates.
    rc.compute_reduced_costs();
    EXPECT_TRUE(rc.refactor_requested);  // one update pending
    ASSERT_TRUE(f.basis.refactorization());
    rc.compute_reduced_costs();
    EXPECT_FALSE(rc.refactor_requested);
    rc.stale = true;
    rc.compute_reduced_costs();
    EXPECT_TRUE(rc.exact);
    rc.invalidate();
    EXPECT_FALSE(rc.stale);
    EXPECT_EQ(calls, 1);

    // Shifts make every non-boxed nonbasic variable dual feasible; removing them restores c.
    for (size_t j = 0; j < f.n + f.m; ++j) info->upper_bounds[j] = inf;
    info->compute_all_variable_types();
    const size_t l = f.basis.is_basic(f.n + 1) ? f.n + 2 : f.n + 1;
    ASSERT_FALSE(f.basis.is_basic(l));
    rc.values[l] = -2.0;
    EXPECT_TRUE(rc.shift_dual_infeasibilities(1e-9, true));
    EXPECT_FALSE(rc.shift_dual_infeasibilities(1e-9, false));
    EXPECT_TRUE(rc.costs_shifted);
    EXPECT_EQ(rc.cost_shifts[l], 2.0);
    rc.remove_cost_shifts();
    for (double shift : rc.cost_shifts) EXPECT_EQ(shift, 0.0);
    EXPECT_FALSE(rc.costs_shifted);
    EXPECT_TRUE(rc.stale && rc.duals_stale && rc.basic_costs_stale);
    EXPECT_EQ(calls, 2);
    rc.mark_costs_changed();
    EXPECT_EQ(calls, 3);
}

// Refusals leave the values as they were, each with its message.
TEST(VornSimplexParts, ReducedCostRefusals) {
    bh::testing::log_capture capture;
    fixture f(2);
    const auto info = kinds_of(f);
    reduced_costs empty;
    empty.initialize(nullptr, info, &f.basis, f.a);
    EXPECT_TRUE(has(capture.messages(), "Dual model is empty."));
    EXPECT_FALSE(empty.model);

    reduced_costs rc;
    bind_costs(rc, f, info, std::vector<double>(f.n, 1.0));
    rc.compute_reduced_costs();
    const size_t basic = f.basis.head[0], nonbasic = 6;
    ASSERT_FALSE(f.basis.is_basic(nonbasic));
    std::vector<double> t, rho;
    const size_t r = f.entering(nonbasic, t);
    const auto alpha = f.update_row(r, rho);
    const auto before = rc.values;
    struct {
        std::function<bool()> call;
        const char* message;
    } table[] = {
        {[&] { return rc.update_before_basis_pivot(basic, r, t, alpha, all(f.n + f.m)); },
         "Entering column should not be in basis! (entering_col = 0)"},
        {[&] { return rc.update_reduced_costs(nonbasic, nonbasic, 1.0, alpha, all(f.n + f.m)); },
         "Entering column (6) must be different from leaving column!"},
        {[&] { return rc.update_reduced_costs(nonbasic, basic, 1e-15, alpha, all(f.n + f.m)); },
         "Pivot (1e-15) mmustn't be zero!"},
    };
    for (const auto& row : table) {
        EXPECT_FALSE(row.call()) << row.message;
        EXPECT_TRUE(has(capture.messages(), row.message)) << row.message;
        EXPECT_EQ(rc.values, before) << row.message;
    }
    // A leaving position whose variable the basis no longer lists.
    f.basis.where[f.basis.head[r]] = -1;
    EXPECT_FALSE(rc.update_before_basis_pivot(nonbasic, r, t, alpha, all(f.n + f.m)));
    EXPECT_TRUE(has(capture.messages(), "Leaving column should be in basis! (leaving_col = "));
    f.basis.where[f.basis.head[r]] = static_cast<int64_t>(r);
    rc.set_non_basic_variable_cost_to_zero(basic);
    EXPECT_TRUE(has(capture.messages(), "Variable (0) should be non-basic!"));
    EXPECT_EQ(rc.objective[basic], 1.0);
    rc.set_non_basic_variable_cost_to_zero(nonbasic);
    EXPECT_EQ(rc.objective[nonbasic], 0.0);
    EXPECT_DOUBLE_EQ(rc.values[nonbasic], before[nonbasic] - 1.0);
    // A zero entering reduced cost leaves nothing to maintain: everything stale.
    rc.values[nonbasic] = 1e-15;
    EXPECT_TRUE(rc.update_reduced_costs(nonbasic, basic, 1.0, alpha, all(f.n + f.m)));
    EXPECT_TRUE(rc.stale && rc.refactor_requested);
}

// Perturbation by kind, dual infeasibility by movability, and the marks of
// the dual-infeasible candidates.
TEST(VornSimplexParts, ReducedCostPerturbationAndInfeasibility) {
    fixture f(5);
    const auto info = kinds_of(f);
    // Kinds of the structural columns 4 to 8: lower, upper, boxed (two signs), free.
    const double big = inf;
    const double bounds[][2] = {{0, big}, {-big, 0}, {0, 1}, {0, 1}, {-big, big}};
    std::vector<double> c(f.n, 0.0);
    const double cost_of[] = {2.0, 2.0, -2.0, 2.0, 3.0};
    for (size_t k = 0; k < 5; ++k) {
        info->lower_bounds[4 + k] = bounds[k][0];
        info->upper_bounds[4 + k] = bounds[k][1];
        c[4 + k] = cost_of[k];
    }
    c[0] = -4.0;  // the largest magnitude
    info->compute_all_variable_types();
    for (size_t j = 4; j < 8; ++j) info->set_non_basic_status(j, variable_status::at_lower);
    info->set_non_basic_status(8, variable_status::free);
    reduced_costs rc;
    bind_costs(rc, f, info, c);
    rc.relative_cost_perturbation = 1e-5;
    rc.max_relative_cost_perturbation = 1e-7;
    rc.use_random_generator = false;
    rc.cost_shifts[5] = 7.0;  // set, not added to
    rc.cost_shifts[f.n] = 7.0;  // logical shifts stay
    rc.perturb_costs();
    const double e = 2.0 * 1.5 * 1e-5 + 4.0 * 1e-7;
    EXPECT_DOUBLE_EQ(rc.cost_shifts[4], e);
    EXPECT_DOUBLE_EQ(rc.cost_shifts[5], -e);
    EXPECT_DOUBLE_EQ(rc.cost_shifts[6], -e);
    EXPECT_DOUBLE_EQ(rc.cost_shifts[7], e);
    EXPECT_EQ(rc.cost_shifts[8], 0.0);
    EXPECT_EQ(rc.cost_shifts[f.n], 7.0);
    EXPECT_FALSE(rc.costs_shifted);
    // One random draw in [0, 1) for every column.
    rc.use_random_generator = true;
    rc.perturb_costs();
    const double b = rc.cost_shifts[4] / (2.0 * 1e-5) - 1.0 - 4.0 * 1e-7 / (2.0 * 1e-5);
    EXPECT_GE(b, 0.0);
    EXPECT_LT(b, 1.0);
    EXPECT_NEAR(-rc.cost_shifts[6], rc.cost_shifts[4], 1e-18);

    // A boxed column at its lower bound with a negative reduced cost counts
    // only among the movable ones.
    rc.cost_shifts.assign(f.n + f.m, 0.0);
    rc.mark_costs_changed();
    rc.compute_reduced_costs();
    for (size_t j = 0; j < f.n + f.m; ++j)
        if (!f.basis.is_basic(j)) rc.values[j] = 0.0;
    rc.values[6] = -0.5;
    EXPECT_EQ(rc.get_max_dual_infeasibility(false), 0.0);
    EXPECT_EQ(rc.get_max_dual_infeasibility(true), 0.5);
    rc.values[4] = -0.25;
    rc.values[5] = -3.0;  // right for a variable at its upper bound
    info->set_non_basic_status(5, variable_status::at_upper);
    EXPECT_EQ(rc.get_max_dual_infeasibility(false), 0.25);
    std::vector<uint8_t> marks;
    rc.mark_dual_infeasible(marks, {4, 5, 6, 7});
    EXPECT_EQ(marks, (std::vector<uint8_t>{1, 0, 1, 0}));
}

// Norms bound to the fixture, every weight maintained.
void bind_norms(primal_edge_norms& pn, dual_edge_norms& dn, fixture& f, const std::shared_ptr<variables_info>& info) {
    ASSERT_TRUE(pn.initialize(std::make_shared<dual_model>(), info, &f.basis, f.a));
    ASSERT_TRUE(dn.initialize(&f.basis));
    EXPECT_TRUE(pn.steepest_edge_stale && pn.devex_stale && pn.col_norms_stale && dn.stale);
}

TEST(VornSimplexParts, EdgeNormsAgreeWithNormsFromScratch) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        fixture f(seed);
        const auto info = kinds_of(f);
        primal_edge_norms pn;
        dual_edge_norms dn;
        bind_norms(pn, dn, f, info);
        ASSERT_TRUE(pn.compute_edge_squared_norms());
        EXPECT_FALSE(pn.steepest_edge_stale);
        ASSERT_TRUE(dn.compute_edge_squared_norms());
        EXPECT_FALSE(dn.stale);
        for (size_t k = 0; k < f.m; ++k) EXPECT_EQ(pn.steepest_edge_weights[f.basis.head[k]], 0.0);

        const size_t q = 4 + seed % 5;
        std::vector<double> t, rho;
        const size_t r = f.entering(q, t);
        const auto alpha = f.update_row(r, rho);
        const size_t p = f.basis.head[r];
        ASSERT_TRUE(pn.update_before_basis_pivot(r, p, q, alpha, all(f.n + f.m), t));
        dn.update_after_pivot(r, t.data(), rho.data(), f.basis);
        f.basis.replace(r, q);
        info->set_basic_status(q);
        info->set_non_basic_status(p, variable_status::at_lower);
        ASSERT_TRUE(f.basis.update(q, r, t.data()));
        f.basis.invalidate();
        ASSERT_TRUE(f.basis.refactorization());

        primal_edge_norms pf = pn;
        ASSERT_TRUE(pf.compute_edge_squared_norms());
        for (size_t j = 0; j < f.n + f.m; ++j) {
            if (f.basis.is_basic(j)) continue;
            EXPECT_NEAR(pn.steepest_edge_weights[j], pf.steepest_edge_weights[j], 1e-9 * pf.steepest_edge_weights[j])
                << "seed " << seed << " var " << j;
        }
        dual_edge_norms df = dn;
        ASSERT_TRUE(df.compute_edge_squared_norms());
        for (size_t i = 0; i < f.m; ++i)
            EXPECT_NEAR(dn.squared_norms[i], df.squared_norms[i], 1e-9 * df.squared_norms[i]) << seed << " " << i;
    }
}

// What the weights refuse, each with its message, and the weights the dual
// pricing divides by under each rule.
TEST(VornSimplexParts, EdgeNormRefusalsAndDualWeights) {
    bh::testing::log_capture capture;
    fixture f(3);
    const auto info = kinds_of(f);
    primal_edge_norms pn;
    EXPECT_FALSE(pn.initialize(nullptr, info, &f.basis, f.a));
    EXPECT_TRUE(has(capture.messages(), "Primal edge norms: work model is empty"));
    dual_edge_norms dn;
    bind_norms(pn, dn, f, info);
    int calls = 0;
    pn.listeners.push_back([&] { ++calls; });
    ASSERT_TRUE(pn.compute_edge_squared_norms());
    std::vector<double> t, rho;
    const size_t q = 6;
    const size_t r = f.entering(q, t);
    const auto alpha = f.update_row(r, rho);
    EXPECT_FALSE(pn.update_before_basis_pivot(r, q, q, alpha, all(f.n + f.m), t));
    EXPECT_TRUE(has(capture.messages(), "Leaving and entering columns (6) don't have to match"));
    std::vector<double> tiny = t;
    tiny[r] = 1e-17;
    const auto before = pn.steepest_edge_weights;
    EXPECT_FALSE(pn.update_before_basis_pivot(r, f.basis.head[r], q, alpha, all(f.n + f.m), tiny));
    EXPECT_TRUE(has(capture.messages(), "Pivot cannot be zero! Leaving row = " + std::to_string(r)));
    EXPECT_EQ(pn.steepest_edge_weights, before);
    pn.mark_stale();  // a zero pivot passes once the steepest-edge weights are not maintained
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pn.update_before_basis_pivot(r, f.basis.head[r], q, alpha, all(f.n + f.m), tiny));

    // From scratch only on a fresh factorisation.
    f.basis.replace(r, q);
    ASSERT_TRUE(f.basis.update(q, r, t.data()));
    EXPECT_FALSE(pn.compute_edge_squared_norms());
    EXPECT_FALSE(dn.compute_edge_squared_norms());
    EXPECT_TRUE(has(capture.messages(), "Basis should be refactorized!"));
    ASSERT_TRUE(f.basis.refactorization());

    // Dual weights by rule: Dantzig ones, steepest edge from scratch when
    // stale (never below 1e-4), Devex none.
    dn.rule = pricing_rule::dantzig;
    EXPECT_EQ(dn.get_devex_weights(), std::vector<double>(f.m, 1.0));
    dn.rule = pricing_rule::steepest_edge;
    ASSERT_TRUE(dn.stale);
    const auto steep = dn.get_devex_weights();
    EXPECT_FALSE(dn.stale);
    for (size_t i = 0; i < f.m; ++i) {
        std::vector<double> e(f.m, 0.0);
        e[i] = 1.0;
        f.basis.btran(e.data());
        double w = 0.0;
        for (double v : e) w += v * v;
        EXPECT_NEAR(steep[i], std::max(w, 1e-4), 1e-12 * w) << i;
    }
    dn.rule = pricing_rule::devex;
    EXPECT_TRUE(dn.get_devex_weights().empty());
    EXPECT_TRUE(has(capture.messages(), "get_devex_weights not implemented for dual_edge_norms"));
}

// The dual loop's updates over the listed nonzeros of t (and of rho) give
// the values of the updates over every position, to the last bit.
TEST(VornSimplexParts, UpdatesOverListedNonzerosMatchTheFullOnes) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        fixture f(seed);
        const size_t q = 4 + seed % 5;
        std::vector<double> t, rho;
        const size_t r = f.entering(q, t);
        f.update_row(r, rho);
        nonzero_list t_nz, rho_nz;
        t_nz.scan(t.data(), f.m);
        rho_nz.scan(rho.data(), f.m);
        size_t count = 0;
        for (size_t i = 0; i < f.m; ++i) count += t[i] != 0.0;
        EXPECT_EQ(t_nz.size(), count);

        variable_values full, listed;
        full.resize(f.n + f.m, f.m);
        for (size_t j = 0; j < f.n + f.m; ++j) full.x[j] = 0.5 * static_cast<double>(j % 5) - 0.3;
        listed.resize(f.n + f.m, f.m);
        listed.x = full.x;
        ASSERT_TRUE(full.update_on_pivoting(t.data(), q, 0.37, f.basis));
        ASSERT_TRUE(listed.update_on_pivoting(t.data(), t_nz, q, 0.37, f.basis));
        EXPECT_EQ(listed.x, full.x) << seed;

        reduced_costs rc;
        std::vector<double> c(f.n);
        for (size_t j = 0; j < f.n; ++j) c[j] = 1.0 / (1.0 + static_cast<double>(j)) - 0.2;
        bind_costs(rc, f, kinds_of(f), c);
        EXPECT_EQ(rc.get_precision_reduced_cost(q, t.data(), t_nz), rc.get_precision_reduced_cost(q, t.data()))
            << seed;

        dual_edge_norms dn;
        ASSERT_TRUE(dn.initialize(&f.basis));
        ASSERT_TRUE(dn.compute_edge_squared_norms());
        EXPECT_EQ(dual_edge_norms::row_weight(rho.data(), rho_nz), dn.row_weight(rho.data())) << seed;
        dual_edge_norms listed_norms = dn;
        dn.update_after_pivot(r, t.data(), rho.data(), f.basis);
        listed_norms.update_after_pivot(r, t.data(), t_nz, rho.data(), f.basis);
        EXPECT_EQ(listed_norms.squared_norms, dn.squared_norms) << seed;
    }
}

TEST(VornSimplexParts, DevexWeightsResetToColumnNorms) {
    fixture f(2);
    const auto info = kinds_of(f);
    primal_edge_norms pn;
    dual_edge_norms dn;
    bind_norms(pn, dn, f, info);
    pn.devex_reset_period = 2;
    pn.init_devex_col_norms = true;
    pn.reset_devex();
    EXPECT_FALSE(pn.devex_stale);
    const auto& c = pn.get_col_squared_norms();
    for (size_t j = 0; j < f.n; ++j) {
        double s = 0.0;
        for (size_t i = 0; i < f.m; ++i) s += f.entry(i, j) * f.entry(i, j);
        EXPECT_DOUBLE_EQ(c[j], s);
        EXPECT_DOUBLE_EQ(pn.devex_weights[j], s);
    }
    EXPECT_EQ(pn.devex_weights[f.n], 1.0);
    pn.init_devex_col_norms = false;
    pn.reset_devex();
    EXPECT_EQ(pn.devex_weights[0], 1.0);

    // An update raises the weights along the row to (f |alpha_j|)^2 with
    // f = max(1, |t| / |t_r|) and gives the leaving variable f; after the
    // period's updates the next one marks the weights for a reset.
    const size_t q = 5;
    std::vector<double> t = f.column(q);
    f.basis.ftran(t.data());
    std::vector<double> rho;
    const size_t r = 0;
    const auto alpha = f.update_row(r, rho);
    const size_t p = f.basis.head[r];
    double norm = 0.0;
    for (double v : t) norm += v * v;
    const double g = std::max(1.0, std::sqrt(norm) / std::fabs(t[r]));
    ASSERT_TRUE(pn.update_before_basis_pivot(r, p, q, alpha, all(f.n + f.m), t));
    EXPECT_EQ(pn.devex_updates, 1u);
    EXPECT_EQ(pn.devex_weights[p], g);
    for (size_t j = 0; j < f.n + f.m; ++j)
        if (j != p) {
            EXPECT_DOUBLE_EQ(pn.devex_weights[j], std::max(1.0, g * g * alpha[j] * alpha[j])) << j;
        }
    ASSERT_TRUE(pn.update_before_basis_pivot(r, p, q, alpha, all(f.n + f.m), t));
    EXPECT_FALSE(pn.devex_stale);
    ASSERT_TRUE(pn.update_before_basis_pivot(r, p, q, alpha, all(f.n + f.m), t));
    EXPECT_TRUE(pn.devex_stale);
    EXPECT_EQ(pn.devex_updates, 3u);
}

}  // namespace
