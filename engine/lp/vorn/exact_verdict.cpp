// The last word on a small model whose floating-point verdict is in doubt:
// the model as VORN reads it (unscaled, every limit of 1e30 or more on its
// open side infinite) solved in rational arithmetic.

#include <climits>
#include <cmath>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "lp/vorn/simplex_detail.h"
#include "lp/vorn/simplex_solver.h"
#include "math/exact_simplex.h"

namespace bh::vorn {

using namespace simplex_detail;

// Every answer of unknown leaves the simplex verdict in force; any other answer has already been
// written to status_. Once a call gets as far as solving, exact_tried_ is set, and while it stays
// set further calls return unknown at once.
result_status simplex_solver::solve_exactly(bool at_risk_only, bool keep_if_rounding, bool unbounded_verdict) {
    if (exact_tried_ || !model_ || !work_) return result_status::unknown;
    const lp::lp_model& model = *model_;
    const size_t n = model.get_cols(), m = model.get_rows();
    // The exact solver takes int indices, so both sizes are kept far enough below INT_MAX that n +
    // m fits in an int too.
    if (n == 0 || m == 0 || n > INT_MAX / 4 || m > INT_MAX / 4 ||
        !math::exact_lp_fits(static_cast<int>(n), static_cast<int>(m)))
        return result_status::unknown;
    // Maximisation is turned into minimisation by negating the costs; the same factor turns the
    // objective back at the end.
    const double sense = model.get_maximization() ? -1.0 : 1.0;
    std::vector<int> start(n + 1, 0), index;
    std::vector<double> value, col_lo(n), col_up(n), row_lo(m), row_up(m), cost(n);
    math::exact_lp_result r;
    try {
        for (size_t j = 0; j < n; ++j) {
            for (const auto& c : model.get_constraint_matrix().get_column_cells(j)) {
                // Stored zeros are left out, so the exact matrix holds true nonzeros only.
                if (c.value == 0.0) continue;
                index.push_back(static_cast<int>(c.row));
                value.push_back(c.value);
            }
            // Column j occupies start[j] to start[j + 1] - 1 of index and value: columns with 2, 0
            // and 3 nonzeros give starts 0, 2, 2, 5.
            start[j + 1] = static_cast<int>(index.size());
            double l = model.get_lower_limit(j), u = model.get_upper_limit(j);
            if (l <= -infinite_limit) l = -inf;
            if (u >= infinite_limit) u = inf;
            col_lo[j] = l;
            col_up[j] = u;
            cost[j] = sense * model.get_objective_coef(j);
        }
        for (size_t i = 0; i < m; ++i) {
            double l = model.get_left_border(i), u = model.get_right_border(i);
            if (l <= -infinite_limit) l = -inf;
            if (u >= infinite_limit) u = inf;
            row_lo[i] = l;
            row_up[i] = u;
        }
        // The view holds bare pointers into the vectors above, which must neither grow nor go away
        // while it is in use.
        const math::exact_lp_view lp{static_cast<int>(n), static_cast<int>(m), start.data(), index.data(),
                                     value.data(), col_lo.data(), col_up.data(), row_lo.data(), row_up.data(),
                                     cost.data()};
        // This return comes before exact_tried_ is set, so a model found not to be at risk can
        // still be solved by a later call.
        if (at_risk_only && !math::exact_lp_at_risk(lp)) return result_status::unknown;
        exact_tried_ = true;
        // The time limit counts from the start of the solve, on the steady clock.
        auto stop = [this] {
            // A limit of 0 means none. A negative elapsed time has to be ruled out before the
            // cast, which would turn it into a huge unsigned number and stop the solve at once.
            const int64_t since = events::timer::now() - timer_.start_time;
            if (timer_.limit && since >= 0 && static_cast<uint64_t>(since) >= timer_.limit) return true;
            return services() != nullptr && services()->run_stop.poll();
        };
        // The basis of the verdict comes first: an optimum's confirmed, or
        // an infeasibility or unboundedness proven from it, is the answer.
        const bool infeasible = status_ == simplex_status::primal_infeasible || status_ == simplex_status::dual_unbounded;
        const bool unbounded = status_ == simplex_status::primal_unbounded;
        // This start is the basis and hides the column starts of the same name, which lp already
        // points to.
        math::exact_lp_basis start;
        // The simplex basis can be handed over only if the working problem has the model's own
        // shape, since columns and rows are matched by index alone.
        const bool from_basis = (status_ == simplex_status::optimal || infeasible || unbounded) && n_ == n && m_ == m &&
                                info_ && info_->statuses.size() >= n + m && basis_.where.size() >= n + m;
        if (from_basis) {
            // Logical n + i is minus row i's activity: its lower bound is the row's upper border.
            const auto place = [this](size_t j, bool logical) {
                if (basis_.is_basic(j)) return math::exact_lp_place::basic;
                switch (info_->statuses[j]) {
                    // A row with 2 <= a x <= 5 has its logical in [-5, -2]: at its lower bound -5
                    // the activity is 5, the row's upper border. Hence the sides are exchanged for
                    // logicals and kept for structurals.
                    case variable_status::at_lower:
                        return logical ? math::exact_lp_place::upper : math::exact_lp_place::lower;
                    case variable_status::at_upper:
                        return logical ? math::exact_lp_place::lower : math::exact_lp_place::upper;
                    case variable_status::free: return math::exact_lp_place::zero;
                    default: return math::exact_lp_place::lower;
                }
            };
            start.col.resize(n);
            start.row.resize(m);
            for (size_t j = 0; j < n; ++j) start.col[j] = place(j, false);
            for (size_t i = 0; i < m; ++i) start.row[i] = place(n + i, true);
        }
        // The cheaper question comes first: whether this basis already proves the verdict. If that
        // stays undecided, the full solve follows, given the same basis where there is one.
        if (from_basis && (infeasible || unbounded))
            r = math::prove_exact_lp_verdict(
                lp, start, infeasible ? math::exact_lp_status::infeasible : math::exact_lp_status::unbounded, stop);
        if (r.status == math::exact_lp_status::undecided) r = math::solve_exact_lp(lp, stop, from_basis ? &start : nullptr);
    } catch (const std::bad_alloc&) {
        // Up to here exact_tried_ is the only member of the solver written directly, so giving up
        // leaves its basis, values and status as the simplex left them.
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "exact solve");
        return result_status::unknown;
    }
    const char* name = math::exact_lp_status_name(r.status);
    // An unboundedness stands against an infeasibility of rounding only
    // where the widened model is unbounded too.
    const bool kept = !unbounded_verdict || r.widened == math::exact_lp_status::unbounded;
    // With keep_if_rounding, an infeasibility caused by rounding alone does not overturn the
    // simplex. For an unbounded verdict this holds only if the widened model is unbounded as well;
    // otherwise the infeasibility is logged and goes on to be the result.
    if (r.status == math::exact_lp_status::infeasible && r.by_rounding && keep_if_rounding && kept) {
        BH_LOG(logs::info, unit,
               "    exact solve : infeasible in exact arithmetic only by the rounding of its sides: the simplex "
               "verdict stands.");
        return result_status::unknown;
    }
    if (r.status == math::exact_lp_status::infeasible && r.by_rounding && keep_if_rounding)
        BH_LOG(logs::info, unit,
               "    exact solve : infeasible in exact arithmetic, and bounded with its sides widened by their "
               "rounding: the simplex's unboundedness does not stand.");
    // These size checks guard the unchecked indexing below. An infeasible result needs no point,
    // an unbounded one needs the point, and an optimum needs the point, the basis and the duals.
    const bool sized = r.col_value.size() == n && r.row_value.size() == m;
    if (r.status == math::exact_lp_status::undecided ||
        (r.status != math::exact_lp_status::infeasible && !sized) ||
        (r.status == math::exact_lp_status::optimal &&
         (r.col_basic.size() != n || r.row_basic.size() != m || r.col_dual.size() != n || r.row_dual.size() != m))) {
        BH_LOG(logs::info, unit, "    exact solve : verdict not decided in exact arithmetic (%s): the simplex verdict stands.",
               r.status == math::exact_lp_status::undecided ? r.why.c_str() : "incomplete result");
        return result_status::unknown;
    }
    // For a maximisation with exact minimum -12, offset 3 and scale factor 2 this gives (12 + 3) *
    // 2 = 30.
    const double objective = (sense * r.objective + model.get_objective_offset()) * model.get_objective_scale_factor();
    if (r.confirmed && r.status != math::exact_lp_status::optimal)
        BH_LOG(logs::info, unit, "    exact solve : verdict decided in exact arithmetic: %s (the simplex's basis confirmed)",
               name);
    else if (r.confirmed)
        BH_LOG(logs::info, unit,
               "    exact solve : verdict decided in exact arithmetic: %s, objective value = %.12g (the simplex's basis "
               "confirmed)",
               name, objective);
    else if (r.status == math::exact_lp_status::optimal)
        BH_LOG(logs::info, unit, "    exact solve : verdict decided in exact arithmetic: %s, objective value = %.12g (%ld pivots%s%s)",
               name, objective, r.pivots, r.why.empty() ? "" : "; ", r.why.c_str());
    else
        BH_LOG(logs::info, unit, "    exact solve : verdict decided in exact arithmetic: %s (%ld pivots)", name, r.pivots);
    // The point in the working units; the logical of row i is minus its activity.
    auto put_point = [&] {
        // With a column scale of 4 a value of 2 becomes 8; with a row scale of 2 an activity of 6
        // becomes a logical of -3. The scales are read when the lambda is called, so after a
        // rebuild the new ones apply.
        for (size_t j = 0; j < n; ++j) values_.x[j] = r.col_value[j] * col_scale_[j];
        for (size_t i = 0; i < m; ++i) values_.x[n + i] = -r.row_value[i] / row_scale_[i];
    };
    switch (r.status) {
        case math::exact_lp_status::infeasible:
            status_ = simplex_status::primal_infeasible;
            return result_status::infeasible;
        case math::exact_lp_status::unbounded:
            // put_point writes n + m entries in the model's numbering, so the working problem must
            // have that shape.
            if (n_ != n || m_ != m) return result_status::unknown;
            put_point();
            store_solution();
            status_ = simplex_status::primal_unbounded;
            return result_status::unbounded;
        default: break;
    }
    // The optimum's basis, statuses, values and costs over the model's own
    // limits: the working problem afresh, unscaled and with every limit.
    size_t basic = 0;
    // With exactly m basic variables, there are as many basic columns as nonbasic logicals. The
    // pairing further down relies on this to stay within the rows.
    for (size_t j = 0; j < n; ++j) basic += r.col_basic[j] != 0;
    for (size_t i = 0; i < m; ++i) basic += r.row_basic[i] != 0;
    if (basic != m) {
        BH_LOG(logs::warning, unit, "Exact optimum has %zd basic variables for %zd rows: the simplex verdict stands.",
               basic, m);
        return result_status::unknown;
    }
    // Scaling is switched off for this rebuild only, and the option is restored before the result
    // is tested so that no return path leaves it changed.
    const bool scaling = opt_.use_scaling;
    opt_.use_scaling = false;
    relax_huge_ = false;
    const bool built = build_working();
    opt_.use_scaling = scaling;
    if (!built || n_ != n || m_ != m) return result_status::unknown;
    put_point();
    // Each basic structural column takes the position of a nonbasic logical.
    size_t k = 0;
    // With 3 rows, logicals 0 and 2 nonbasic and columns 4 and 7 basic, column 4 takes position 0,
    // logical 1 keeps position 1 and column 7 takes position 2.
    for (size_t j = 0; j < n; ++j) {
        if (!r.col_basic[j]) continue;
        while (r.row_basic[k]) ++k;
        basis_.replace(k++, j);
    }
    for (size_t j = 0; j < nt_; ++j) {
        if (basis_.is_basic(j)) {
            info_->set_basic_status(j);
            continue;
        }
        // A value that misses both bounds goes to the nearer one: with bounds 0 and 10, 9.9 is
        // at_upper. With a single finite bound that one is taken whatever the distance, and free
        // remains for variables without bounds.
        const double l = lo()[j], u = up()[j], x = values_.x[j];
        variable_status st = variable_status::free;
        if (l == u) st = variable_status::fixed;
        else if (x == l) st = variable_status::at_lower;
        else if (x == u) st = variable_status::at_upper;
        else if (std::isfinite(l) && (!std::isfinite(u) || std::fabs(x - l) <= std::fabs(x - u))) st = variable_status::at_lower;
        else if (std::isfinite(u)) st = variable_status::at_upper;
        info_->set_non_basic_status(j, st);
    }
    // y of B^T y = c_B, d = c - [A I]^T y; the factors wait for a refactorisation.
    for (size_t i = 0; i < m; ++i) {
        // A logical has cost 0 and a unit column, so its reduced cost is 0 - y_i. Basic variables
        // get an exact 0.
        costs_.duals[i] = r.row_dual[i];
        costs_.values[n + i] = basis_.is_basic(n + i) ? 0.0 : -r.row_dual[i];
    }
    for (size_t j = 0; j < n; ++j) costs_.values[j] = basis_.is_basic(j) ? 0.0 : r.col_dual[j];
    // Duals and reduced costs were just written and count as current; the basic costs belong to
    // the previous basis and must be gathered again.
    costs_.duals_stale = costs_.stale = false;
    costs_.basic_costs_stale = true;
    costs_.exact = false;
    basis_.invalidate();
    store_solution();
    // Set after store_solution, so that the objective left in the solution is the one computed
    // from the exact result.
    model_->get_solution().set_objective_value(objective);
    status_ = simplex_status::optimal;
    return result_status::optimum;
}

}  // namespace bh::vorn
