#include "lp/vorn/simplex_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "lp/vorn/simplex_detail.h"
#include "lp/vorn/curtis_reid.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

using namespace simplex_detail;

const char* simplex_detail::reason_text(refactor_reason reason) {
    switch (reason) {
        case refactor_reason::none: return "default";
        case refactor_reason::small_pivot: return "small_pivot";
        case refactor_reason::imprecise_pivot: return "imprecise_pivot";
        case refactor_reason::norm: return "norm";
        case refactor_reason::reduced_costs: return "reduced_costs";
        case refactor_reason::var_values: return "var_values";
        case refactor_reason::check: return "check";
        default: return "unknown";
    }
}

const char* simplex_status_text(simplex_status status) noexcept {
    switch (status) {
        case simplex_status::abnormal: return "abnormal";
        case simplex_status::optimal: return "optimal";
        case simplex_status::primal_infeasible: return "primal infeasible";
        case simplex_status::dual_infeasible: return "dual infeasible";
        case simplex_status::infeasible_or_unbounded: return "infeasible or unbounded";
        case simplex_status::primal_unbounded: return "primal unbounded";
        case simplex_status::dual_unbounded: return "dual unbounded";
        case simplex_status::init: return "init";
        case simplex_status::primal_feasible: return "primal feasible";
        case simplex_status::dual_feasible: return "dual feasible";
        case simplex_status::invalid_problem: return "invalid problem";
    }
    return "unknown";
}

result_status result_of(simplex_status status) noexcept {
    switch (status) {
        case simplex_status::optimal: return result_status::optimum;
        case simplex_status::primal_unbounded: return result_status::unbounded;
        case simplex_status::dual_infeasible: return result_status::unbounded;
        case simplex_status::primal_infeasible:
        case simplex_status::infeasible_or_unbounded:
        case simplex_status::dual_unbounded: return result_status::infeasible;
        case simplex_status::primal_feasible:
        case simplex_status::dual_feasible: return result_status::feasible;
        case simplex_status::invalid_problem: return result_status::error;
        default: return result_status::unknown;
    }
}

simplex_solver::simplex_solver() : random_(std::make_shared<random_generator_impl>()) {}

bool simplex_solver::init() {
    BH_LOG(logs::notice, unit, "   dual simplex : algorithm is started");
    try {
        model_ = std::make_shared<lp::lp_model>();
    } catch (const std::bad_alloc&) {
        model_.reset();
        BH_LOG(logs::error, unit, "Input model cannot be created.");
        return false;
    }
    try {
        work_ = std::make_shared<dual_model>();
    } catch (const std::bad_alloc&) {
        work_.reset();
        BH_LOG(logs::error, unit, "Dual simplex model cannot be created.");
        return false;
    }
    opt_.primal_tol = read_double(params::primal_feasib_tolerance);
    opt_.dual_tol = read_double(params::dual_feasib_tolerance);
    opt_.drop_tol = read_double(params::drop_tolerance);
    opt_.eta_drop_tol = opt_.drop_tol;
    opt_.harris_ratio = read_double(params::harris_tolerance_ratio);
    opt_.ministep = read_double(params::degen_ministep_factor);
    opt_.min_pivot = read_double(params::min_acceptable_pivot);
    opt_.primal_small_pivot = read_double(params::primal_small_pivot_threshold);
    opt_.dual_small_pivot = read_double(params::dual_small_pivot_threshold);
    opt_.ratio_zero = read_double(params::ratio_test_zero_threshold);
    opt_.refactor_threshold = read_double(params::refactor_threshold);
    opt_.solut_feasib_tol = read_double(params::solut_feasib_tolerance);
    opt_.initial_condition_threshold = read_double(params::initial_condition_thresholds);
    opt_.norm_recompute_threshold = read_double(params::recomp_edges_norm_threshold);
    opt_.recomp_reduc_costs_threshold = read_double(params::recomp_reduc_costs_threshold);
    opt_.constraint_check_tol = read_double(params::constraint_check_tolerance);
    opt_.singleton_crash = read_bool(params::singleton_col_init_basis);
    opt_.perturb_costs_in_dual = read_bool(params::perturb_costs_in_dual);
    opt_.solution_verify = read_bool(params::solution_verify);
    opt_.dual_price_prior_norm = read_bool(params::dual_price_prior_norm);
    opt_.init_devex_col_norms = read_bool(params::init_devex_col_norms);
    opt_.use_dual_simplex = read_bool(params::use_dual_simplex);
    opt_.use_random_generator = read_bool(params::use_random_generator);
    opt_.use_scaling = read_bool(params::use_scaling);
    opt_.show_solution_progress = read_bool(params::show_solution_progress);
    opt_.feasibility_rule = pricing_rule_of(read_string(params::feasibility_rule));
    opt_.optimization_rule = pricing_rule_of(read_string(params::optimization_rule));
    opt_.refactor_period = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::basis_refactor_period)));
    opt_.initial_rule = initial_basis_of(read_string(params::initial_basis_rule));
    opt_.devex_reset_period = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::devex_weight_reset_period)));
    opt_.iteration_limit = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::iteration_limit)));
    opt_.reoptimization_limit = static_cast<uint64_t>(std::max<int64_t>(0, read_int(params::reoptimization_limit)));
    opt_.display_frequency = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::iter_display_frequency)));
    opt_.seed = static_cast<uint32_t>(read_int(params::simplex_random_seed));
    random_->engine.seed(opt_.seed);
    BH_LOG(logs::info, unit,
           "  simplex param : solution progress show = %s; iteration display frequency = %zd; simplex solver "
           "iteration limit = %zd; solution reoptimization limit = %zd; min acceptable pivot = %g",
           opt_.show_solution_progress ? "true" : "false", static_cast<size_t>(opt_.display_frequency),
           static_cast<size_t>(opt_.iteration_limit), static_cast<size_t>(opt_.reoptimization_limit),
           opt_.min_pivot);
    printed_lines_ = 0;
    return true;
}

bool simplex_solver::load_from_storage(const std::shared_ptr<lp::lp_storage>& storage) {
    if (!model_) {
        BH_LOG(logs::error, unit, "Input model has not been created.");
        return false;
    }
    // Nothing to solve without rows or columns.
    if (!storage || storage->get_row_infos().empty() || storage->get_col_infos().empty()) {
        BH_LOG(logs::error, unit, "Initial dual model is empty!");
        return false;
    }
    // A feasibility model (rows, columns and cells, no objective terms) is
    // solved with a zero objective.
    if (storage && !storage->get_row_infos().empty() && !storage->get_col_infos().empty() &&
        !storage->get_cells().empty() && storage->get_objective().size() < storage->get_col_infos().size())
        storage->update_objective_size(storage->get_col_infos().size());
    const bool ok = model_->init_from_storage(storage, true);
    if (ok && read_bool(params::show_input_data)) {
        model_->show_data(false);
        model_->calc_average_cell_count();
    }
    return ok;
}

void simplex_solver::section(const char* name) const {
    BH_LOG(logs::notice, unit,
           "----- ------------------------------ [SECTION = %s] -----------------------------------", name);
}

double simplex_solver::get_elapsed_seconds() const noexcept { return timer_.get_seconds(); }

result_status simplex_solver::solve() {
    const double limit = opt_.time_limit > 0.0 ? opt_.time_limit : read_double(params::time_limit);
    double us = limit * 1e6;
    if (!(us < 18446744073709551616.0)) us = 9223372036854775808.0;
    timer_.start();
    timer_.limit = limit > 0.0 ? static_cast<uint64_t>(us) : 0;
    section("solving");
    exact_tried_ = false;
    result_status result = do_solve();
    // Only the iteration loops stop the timer, on the limit or a stop
    // request; a limit that passed after their last check counts too.
    auto timed_out = [this] {
        return !timer_.running || (timer_.limit && static_cast<uint64_t>(timer_.elapsed_us()) >= timer_.limit);
    };
    // An infeasibility or unboundedness of a small model, a primal phase one
    // that ends with neither a feasible point nor a proof, and an optimum or
    // a failure of a small model at risk are decided in exact arithmetic
    // when they can be.
    const bool error = result == result_status::error;
    if (!timed_out() && (result == result_status::infeasible || result == result_status::unbounded ||
                         result == result_status::optimum || error)) {
        const bool always =
            result != result_status::optimum && (!error || phase_one_undecided_ || phase_two_failed_);
        // Only a verdict stands against an infeasibility of rounding: a failure has none.
        const bool verdict = result == result_status::optimum || result == result_status::unbounded;
        const result_status exact = solve_exactly(!always, verdict, result == result_status::unbounded);
        if (exact != result_status::unknown) result = exact;
    }
    // A run past its limit answers 102 whatever it found; a finished run
    // keeps the point it stored.
    if (timed_out()) result = result_status::timeout;
    if (result == result_status::timeout) {
        const uint64_t elapsed = static_cast<uint64_t>(timer_.elapsed_us());
        BH_LOG(logs::warning, unit, "Simplex solver search was interrupted due to timeout: %s (limit = %s)",
               format_duration(elapsed), format_duration(timer_.limit));
    }
    if (timer_.running) timer_.stop();
    return result;
}

// --- working problem -------------------------------------------------------------------------

bool simplex_solver::build_working() {
    const lp::lp_model& model = *work_;
    const auto& a = model.get_constraint_matrix();
    m_ = a.get_rows();
    n_ = a.get_cols();
    nt_ = n_ + m_;
    const size_t cells = a.get_cell_count();
    const size_t bytes = cells * 2 * (sizeof(double) + sizeof(uint32_t)) + nt_ * 16 * sizeof(double) +
                         m_ * 8 * sizeof(double) + (m_ + n_) * 4 * sizeof(size_t);
    if (!sys::can_reserve(bytes)) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "simplex tables");
        return false;
    }
    try {
        a_start_.assign(n_ + 1, 0);
        a_row_.clear();
        a_val_.clear();
        a_row_.reserve(cells);
        a_val_.reserve(cells);
        for (size_t j = 0; j < n_; ++j) {
            for (const auto& c : a.get_column_cells(j)) {
                if (std::fabs(c.value) <= zero_eps) continue;
                a_row_.push_back(static_cast<uint32_t>(c.row));
                a_val_.push_back(c.value);
            }
            a_start_[j + 1] = a_row_.size();
        }
        huge_model_ = false;
        for (const double v : a_val_) huge_model_ = huge_model_ || std::fabs(v) >= huge_limit;
        auto huge = [](double v) { return std::fabs(v) >= huge_limit && std::fabs(v) < infinite_limit; };
        for (size_t j = 0; j < n_ && !huge_model_; ++j)
            huge_model_ = huge(model.get_objective_coef(j)) || huge(model.get_lower_limit(j)) ||
                          huge(model.get_upper_limit(j));
        for (size_t i = 0; i < m_ && !huge_model_; ++i)
            huge_model_ = huge(model.get_left_border(i)) || huge(model.get_right_border(i));
        row_scale_.assign(m_, 1.0);
        col_scale_.assign(n_, 1.0);
        if (opt_.use_scaling) {
            std::vector<double> rf, cf;
            if (curtis_reid_factors(m_, n_, a_start_, a_row_, a_val_, 1e-10, rf, cf)) {
                row_scale_ = rf;
                col_scale_ = cf;
                double lo = inf, hi = -inf;
                for (double c : cf) {
                    lo = std::min(lo, c);
                    hi = std::max(hi, c);
                }
                for (size_t j = 0; j < n_; ++j)
                    for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e)
                        a_val_[e] /= row_scale_[a_row_[e]] * col_scale_[j];
                BH_LOG(logs::info, unit,
                       "Curtis-Reid scaling applied (coefficient equilibration). {column min val = %g, column max val "
                       "= %g}",
                       lo, hi);
            }
        }
        objective_.assign(nt_, 0.0);
        info_ = std::make_shared<variables_info>();
        info_->resize(nt_);
        std::fill(up().begin(), up().end(), inf);
        values_.initialize(work_, info_, &basis_);
        const double sense = model.get_maximization() ? -1.0 : 1.0;
        relaxed_ = 0;
        for (size_t j = 0; j < n_; ++j) {
            objective_[j] = sense * model.get_objective_coef(j) / col_scale_[j];
            double l = model.get_lower_limit(j), u = model.get_upper_limit(j);
            open_limits(l, u);
            lo()[j] = l * col_scale_[j];
            up()[j] = u * col_scale_[j];
        }
        for (size_t i = 0; i < m_; ++i) {
            double l = model.get_left_border(i), u = model.get_right_border(i);
            open_limits(l, u);
            lo()[n_ + i] = -u / row_scale_[i];
            up()[n_ + i] = -l / row_scale_[i];
        }
        info_->compute_all_variable_types();
        cols_ = basis_columns{m_, n_, a_start_.data(), a_row_.data(), a_val_.data()};
        update_rows_.build(cols_);
        basis_.reset(m_, n_);
        bind_reduced_costs();
        dual_norms_.squared_norms.assign(m_, 1.0);
        rho_.assign(m_, 0.0);
        col_.assign(m_, 0.0);
        flip_rhs_.assign(m_, 0.0);
        alpha_.assign(nt_, 0.0);
        alpha_mark_.assign(nt_, 0);
        excluded_.assign(nt_, 0);
        excluded_list_.clear();
        excluded_row_ = none;
        alpha_list_.clear();
        alpha_list_.reserve(nt_);
        col_nz_.clear();
        col_nz_.reserve(m_);
        cands_.clear();
        cands_.reserve(nt_);
    } catch (const std::bad_alloc&) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "simplex tables");
        return false;
    }
    basis_.set_columns(cols_, objective_.data());
    basis_.eta_drop_tolerance = opt_.eta_drop_tol;
    return true;
}

// A limit of 1e30 or beyond on its open side is none (files write the
// infinities so). With relax_huge_, so is any other of huge_limit or beyond
// that does not fix the variable: the solve of that relaxation stands when
// its point keeps them (see do_solve).
void simplex_solver::open_limits(double& l, double& u) {
    if (l <= -infinite_limit) l = -inf;
    if (u >= infinite_limit) u = inf;
    if (!relax_huge_ || l == u) return;
    if (std::isfinite(l) && std::fabs(l) >= huge_limit) {
        l = -inf;
        ++relaxed_;
    }
    if (std::isfinite(u) && std::fabs(u) >= huge_limit) {
        u = inf;
        ++relaxed_;
    }
}

bool simplex_solver::keeps_huge_limits(double tol) const {
    const lp::lp_model& model = *work_;
    if (!(tol > 0.0)) tol = opt_.primal_tol;
    auto within = [&](double v, double l, double u) {
        return !(v < l - tol * std::max(1.0, std::fabs(l))) && !(v > u + tol * std::max(1.0, std::fabs(u)));
    };
    for (size_t j = 0; j < n_; ++j)
        if (!within(values_.x[j] / col_scale_[j], model.get_lower_limit(j), model.get_upper_limit(j))) return false;
    // Each row's activity from the columns, within the rounding of its terms.
    std::vector<double> sum(m_, 0.0), size(m_, 0.0);
    for (size_t j = 0; j < n_; ++j)
        for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) {
            const size_t i = a_row_[e];
            const double t = a_val_[e] * row_scale_[i] * values_.x[j];
            sum[i] += t;
            size[i] += std::fabs(t);
        }
    for (size_t i = 0; i < m_; ++i) {
        const double slack = tol * std::max(1.0, size[i]);
        if (sum[i] < model.get_left_border(i) - slack || sum[i] > model.get_right_border(i) + slack) return false;
    }
    return true;
}

bool simplex_solver::ray_holds(size_t q, double dir) const {
    const lp::lp_model& model = *work_;
    auto open = [](double& l, double& u) {
        if (l <= -infinite_limit) l = -inf;
        if (u >= infinite_limit) u = inf;
    };
    // The columns' moves in the model's units: q by dir, basic k by -dir * col_[k].
    std::vector<double> dx(n_, 0.0);
    if (q < n_) dx[q] = dir / col_scale_[q];
    for (size_t k = 0; k < m_; ++k)
        if (basis_.head[k] < n_) dx[basis_.head[k]] = -dir * col_[k] / col_scale_[basis_.head[k]];
    double top = 0.0;
    for (const double d : dx) top = std::max(top, std::fabs(d));
    if (!(top > 0.0) || !std::isfinite(top)) return false;
    // Each row moves by the sum of its terms.
    std::vector<double> move(m_, 0.0), terms(m_, 0.0);
    auto cell = [&](size_t e, size_t j) { return a_val_[e] * row_scale_[a_row_[e]] * col_scale_[j]; };
    for (size_t j = 0; j < n_; ++j)
        for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) {
            const double t = cell(e, j) * dx[j];
            move[a_row_[e]] += t;
            terms[a_row_[e]] += std::fabs(t);
        }
    // A move below the rounding of the largest one is none, unless it
    // counts in a row: x5 moving by 2.3e-22 beside x0 moving by 1 keeps a
    // row of -1.5e22 x5 + 4 x3 within its borders.
    auto rounding = [&](double d, double size) { return std::fabs(d) <= 1e-11 * size; };
    double cost = 0.0, size = 0.0;
    const double sense = model.get_maximization() ? -1.0 : 1.0;
    for (size_t j = 0; j < n_; ++j) {
        const double d = dx[j];
        bool none = rounding(d, top);
        for (size_t e = a_start_[j]; e < a_start_[j + 1] && none; ++e)
            none = rounding(cell(e, j) * d, terms[a_row_[e]]);
        if (none) continue;
        double l = model.get_lower_limit(j), u = model.get_upper_limit(j);
        open(l, u);
        if ((d > 0.0 && std::isfinite(u)) || (d < 0.0 && std::isfinite(l))) return false;
        const double c = sense * model.get_objective_coef(j);
        cost += c * d;
        size += std::fabs(c * d);
    }
    // None below the rounding of its terms: a row of 3e18 x6 moves by 3e18
    // where x6 moves by 1, and the move of 1 is the one that lowers the cost.
    for (size_t i = 0; i < m_; ++i) {
        if (rounding(move[i], terms[i])) continue;
        double l = model.get_left_border(i), u = model.get_right_border(i);
        open(l, u);
        if ((move[i] > 0.0 && std::isfinite(u)) || (move[i] < 0.0 && std::isfinite(l))) return false;
    }
    return cost < -1e-9 * size;
}

void simplex_solver::bind_reduced_costs() {
    costs_.initialize(work_, info_, &basis_, cols_);
    costs_.objective = objective_;
    std::fill(costs_.cost_shifts.begin(), costs_.cost_shifts.end(), 0.0);
    std::copy(objective_.begin(), objective_.end(), costs_.values.begin());
    // The options may differ from the parameters they were read from.
    costs_.dual_feasibility_tolerance = opt_.dual_tol;
    costs_.recompute_threshold = opt_.recomp_reduc_costs_threshold;
    costs_.degenerate_step_factor = opt_.ministep;
    costs_.use_random_generator = opt_.use_random_generator;
    costs_.random->engine.seed(opt_.seed);
}

void simplex_solver::bind_pricing() {
    primal_norms_.initialize(work_, info_, &basis_, cols_);
    dual_norms_.initialize(&basis_);
    costs_.listeners.clear();
    primal_prices_.initialize(info_, costs_, primal_norms_);
    dual_prices_.initialize(basis_, values_, dual_norms_, info_);
    primal_norms_.recompute_threshold = dual_norms_.recompute_threshold = opt_.norm_recompute_threshold;
    primal_norms_.init_devex_col_norms = opt_.init_devex_col_norms;
    primal_norms_.devex_reset_period = opt_.devex_reset_period;
    primal_prices_.use_random_generator = dual_prices_.use_random_generator = opt_.use_random_generator;
    primal_prices_.random->engine.seed(opt_.seed);
    dual_prices_.random->engine.seed(opt_.seed);
    dual_prices_.primal_feasibility_tolerance = opt_.primal_tol;
    dual_prices_.prior_norm = opt_.dual_price_prior_norm;
    primal_prices_.score_floor = dual_prices_.score_floor = opt_.pricing_score_floor;
    primal_norms_.empty_column_norm = opt_.empty_column_norm;
    random_->engine.seed(opt_.seed);
    set_pricing_rule(rule_);
}

void simplex_solver::set_pricing_rule(pricing_rule_kind rule) {
    rule_ = rule;
    primal_norms_.rule = dual_norms_.rule = rule;
}

// Raises the LU stability threshold to 0.1, then 0.5; false at the top.
bool simplex_solver::raise_lu_threshold() {
    double& threshold = basis_.lu_factors.get_decomposition().pivot_threshold;
    if (threshold >= 0.5) return false;
    threshold = threshold < 0.1 ? 0.1 : 0.5;
    BH_LOG(logs::info, unit, "LU pivot threshold raised to %g after an inaccurate factorization.", threshold);
    return true;
}

variable_status simplex_solver::status_by_cost(size_t j) const noexcept {
    const double l = lo()[j], u = up()[j];
    const bool has_lo = std::isfinite(l), has_up = std::isfinite(u);
    if (has_lo && has_up) {
        if (l == u) return variable_status::fixed;
        return costs_.values[j] >= 0.0 ? variable_status::at_lower : variable_status::at_upper;
    }
    if (has_lo) return variable_status::at_lower;
    if (has_up) return variable_status::at_upper;
    return variable_status::free;
}

void simplex_solver::make_non_basic(size_t j, variable_status status) {
    info_->set_non_basic_status(j, status);
    switch (status) {
        case variable_status::fixed:
        case variable_status::at_lower: values_.x[j] = lo()[j]; break;
        case variable_status::at_upper: values_.x[j] = up()[j]; break;
        default: values_.x[j] = 0.0; break;
    }
}

void simplex_solver::set_non_basic_values_from_statuses() {
    for (size_t j = 0; j < nt_; ++j)
        if (!info_->is_basic.test(j)) make_non_basic(j, info_->statuses[j]);
}

bool simplex_solver::put_non_basic_on_bounds() {
    // A nonbasic variable within the tolerance of its bound goes on it too:
    // the point is the basis's, whose nonbasic values are their bounds. Left
    // off it, it is off the model's bound (a lower bound of 0 met by -1e-10),
    // and a huge cost on the basic variable it holds turns that distance into
    // a large error of the objective.
    bool moved = false;
    for (size_t j = 0; j < nt_; ++j) {
        const variable_status st = info_->statuses[j];
        if (info_->is_basic.test(j) || st == variable_status::free) continue;
        const double at = st == variable_status::at_upper ? up()[j] : lo()[j];
        if (values_.x[j] != at) {
            values_.x[j] = at;
            moved = true;
        }
    }
    return moved;
}

void simplex_solver::replace_basic(size_t r, size_t q) {
    basis_.replace(r, q);
    info_->set_basic_status(q);
}

void simplex_solver::load_column(size_t j, double* out) const {
    if (j < n_) {
        for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) out[a_row_[e]] = a_val_[e];
    } else {
        out[j - n_] = 1.0;
    }
}

// A new factorisation of the header; a singular basis gets the logicals of
// its uncovered rows in place of its dependent columns (three times at most).
bool simplex_solver::refactorize() {
    repaired_columns_ = 0;
    repair_removed_.clear();
    basis_.invalidate();
    ++refactor_count_;
    if (basis_.refactorization()) return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const size_t deficit = basis_.lu_factors.dependent_positions().size();
        if (deficit == 0 || deficit != basis_.lu_factors.uncovered_rows().size()) return false;
        BH_LOG(logs::warning, unit, "Singular basis: rank deficit %zd; substituting logical columns.", deficit);
        bh_vector<uint64_t> removed, added;
        ++refactor_count_;
        const bool repaired = basis_.repair_singular_basis(removed, added);
        for (size_t k = 0; k < added.size(); ++k) {
            dual_norms_.squared_norms[static_cast<size_t>(basis_.where[added[k]])] = 1.0;
            ++repaired_columns_;
        }
        if (added.empty()) return false;
        for (const uint64_t j : removed) repair_removed_.push_back(static_cast<size_t>(j));
        restore_statuses_after_basis_repair(removed, added);
        // The basic costs by position changed with the head.
        costs_.mark_costs_changed();
        if (repaired) return true;
    }
    return false;
}

// A basis that is singular at every factorisation can be repaired for ever:
// the primal gives up at the fourth repair that comes back to the measure of
// an earlier one (the same point, or a cycle through a few), or at the 65th
// in all. The loop clears both counts when it starts.
bool simplex_solver::repairs_go_round(double measure) {
    constexpr size_t max_returns = 3, max_repairs = 64;
    size_t returns = 0;
    for (const double before : at_repairs_) {
        const double scale = std::max(1.0, std::fabs(before));
        returns += std::fabs(measure - before) <= 1e-9 * scale;
    }
    at_repairs_.push_back(measure);
    repair_returns_ += returns != 0;
    return repair_returns_ > max_returns || at_repairs_.size() > max_repairs;
}

uint32_t simplex_solver::visit_vertex(vertex_record& record, uint64_t at) {
    if (at == record.keyed_at) return 0;
    record.keyed_at = at;
    auto mix = [](uint64_t z) {
        z += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    uint64_t key = 0;
    for (size_t k = 0; k < m_; ++k) key ^= mix(basis_.head[k]);
    const variable_status* status = info_->statuses.data();
    for (size_t j = 0; j < nt_; ++j)
        if (status[j] == variable_status::at_upper && !info_->is_basic.test(j)) key ^= mix(j + nt_);
    return ++record.visits[key];
}

double simplex_solver::relative_primal_residual() {
    std::vector<double> sum(m_, 0.0);
    std::vector<double>& size = row_sizes_;
    size.assign(m_, 0.0);
    const double* x = values_.x.data();
    for (size_t j = 0; j < n_; ++j)
        for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) {
            const double t = a_val_[e] * x[j];
            sum[a_row_[e]] += t;
            size[a_row_[e]] += std::fabs(t);
        }
    double worst = 0.0;
    for (size_t i = 0; i < m_; ++i) {
        const double s = x[n_ + i];
        worst = std::max(worst, std::fabs(sum[i] + s) / std::max(1.0, size[i] + std::fabs(s)));
    }
    return worst;
}

double simplex_solver::relative_dual_residual() {
    costs_.refresh_duals();
    const double* y = costs_.duals.data();
    double worst = 0.0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t v = basis_.head[k];
        double b = 0.0, size = 0.0;
        if (v < n_) {
            for (size_t e = a_start_[v]; e < a_start_[v + 1]; ++e) {
                const double t = y[a_row_[e]] * a_val_[e];
                b += t;
                size += std::fabs(t);
            }
        } else {
            b = y[v - n_];
            size = std::fabs(b);
        }
        const double c = costs_.basic_costs[k];
        worst = std::max(worst, std::fabs(c - b) / std::max(1.0, size + std::fabs(c)));
    }
    return worst;
}

double simplex_solver::working_objective() const {
    double s = 0.0;
    for (size_t j = 0; j < nt_; ++j) s += costs_.objective[j] * values_.x[j];
    return s;
}

// alpha_j = rho^T a_j for the nonbasic variables; touched indices in alpha_list_.
bool simplex_solver::compute_update_row(const std::vector<double>& rho) {
    if (rho.size() != m_) {
        BH_LOG(logs::error, unit, "Compute update row: input row-vector size(%zd) != rows(%zd)", rho.size(), m_);
        return false;
    }
    update_rows_.compute(rho.data(), opt_.drop_tol, basis_, alpha_, alpha_list_, alpha_mark_);
    return true;
}

void simplex_solver::flip_boxed_to_dual_feasible() {
    for (size_t j = 0; j < nt_; ++j) {
        if (info_->is_basic.test(j)) continue;
        if (std::isfinite(lo()[j]) && std::isfinite(up()[j])) make_non_basic(j, status_by_cost(j));
    }
}

bool simplex_solver::limits_hit(loop_end& why) {
    if (total_iterations_ >= opt_.iteration_limit) {
        why = loop_end::limit_iter;
        return true;
    }
    if ((timer_.limit && timer_.running && static_cast<uint64_t>(timer_.elapsed_us()) >= timer_.limit) ||
        (services() && services()->run_stop.poll())) {
        if (timer_.running) timer_.stop();
        why = loop_end::limit_time;
        return true;
    }
    return false;
}

double simplex_solver::objective_value() const {
    double s = 0.0;
    for (size_t j = 0; j < n_; ++j) s += objective_[j] * values_.x[j];
    const double sense = model_->get_maximization() ? -1.0 : 1.0;
    return sense * s + model_->get_objective_offset();
}

double simplex_solver::sum_infeasibilities() const {
    double s = 0.0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        if (values_.x[j] < lo()[j]) s += lo()[j] - values_.x[j];
        else if (values_.x[j] > up()[j]) s += values_.x[j] - up()[j];
    }
    return s;
}

void simplex_solver::print_iteration(bool primal, size_t leaving, size_t entering, const char* reason,
                                     bool header_only) {
    if (!opt_.show_solution_progress) return;
    const bool infeas = phase_ == 1;
    if (header_only || printed_lines_ % 30 == 0) {
        BH_LOG(logs::info, unit, "|----------------------------------------------------------------------------|------------");
        BH_LOG(logs::info, unit, "| iteration | %24s |   leave_var |   enter_var |   phase | reason",
               infeas ? "infeasibilities_sum" : "objective_value");
        BH_LOG(logs::info, unit, "|----------------------------------------------------------------------------|------------");
        ++printed_lines_;
        if (header_only) return;
    }
    const bool counted = iterations_ % opt_.display_frequency == 0 || leaving == none;
    if (!counted) return;
    const double value = infeas ? sum_infeasibilities() : objective_value();
    BH_LOG(logs::info, unit, "| %9zd   %24.9f   %11zd   %11zd   %5s-%d | %s", static_cast<size_t>(iterations_), value,
           leaving, entering, primal ? "prim" : "dual", static_cast<int>(phase_), reason);
    ++printed_lines_;
}

// The pivot of q into position r, whose variable leaves at target: the
// update of the factors with t = B^-1 a_q in col_, or a refactorisation at
// the next iteration when the row's pivot a (when known) and t_r disagree.
bool simplex_solver::update_and_pivot(size_t q, size_t r, double target, double a, bool row_known) {
    const size_t p = basis_.head[r];
    const double b = col_[r];
    if (std::fabs(b) < opt_.min_pivot)
        BH_LOG(logs::error, unit,
               "Pivot leaves row uncovered: iter = %zd; leaving_row = %zd; leaving_col = %zd; entering_col = %zd; "
               "true_pivot(direction) = %g; update_row_pivot = %g (min acceptable = %g).",
               static_cast<size_t>(iterations_), r, p, q, b, a, opt_.min_pivot);
    replace_basic(r, q);
    info_->set_non_basic_status(p, lo()[p] == up()[p] ? variable_status::fixed
                                   : target == lo()[p] ? variable_status::at_lower
                                                       : variable_status::at_upper);
    if (row_known && std::fabs(a - b) > (std::min(std::fabs(a), std::fabs(b)) + 1.0) * opt_.refactor_threshold) {
        basis_.invalidate();
        return true;
    }
    return basis_.update(q, r, col_.data());
}

void simplex_solver::flip_boxed_by_reduced_costs(const std::vector<size_t>& list, bool mark_dual_prices) {
    costs_.compute_reduced_costs();
    const double tol = costs_.dual_feasibility_tolerance;
    moved_.clear();
    for (size_t j : list) {
        const variable_status s = info_->statuses[j];
        if (s == variable_status::at_upper && costs_.values[j] > tol) {
            info_->set_non_basic_status(j, variable_status::at_lower);
            moved_.push_back(j);
        } else if (s == variable_status::at_lower && costs_.values[j] < -tol) {
            info_->set_non_basic_status(j, variable_status::at_upper);
            moved_.push_back(j);
        }
    }
    if (moved_.empty()) return;
    values_.update_non_basic_var_values(moved_, true);
    if (mark_dual_prices) dual_prices_.stale = true;
}

const std::vector<size_t>& simplex_solver::nonbasic_boxed() {
    boxed_.clear();
    for (size_t j = 0; j < nt_; ++j)
        if (info_->is_movable.test(j) && std::isfinite(lo()[j]) && std::isfinite(up()[j])) boxed_.push_back(j);
    return boxed_;
}

// Each column a basis repair removed becomes nonbasic: fixed when its bounds
// are equal, else at its finite lower bound, else at its finite upper bound,
// else free; its value follows. Then the logical columns put in are basic.
bool simplex_solver::restore_statuses_after_basis_repair(const bh_vector<uint64_t>& removed,
                                                         const bh_vector<uint64_t>& inserted) {
    for (size_t j : removed) {
        if (basis_.is_basic(j)) continue;
        const double l = lo()[j], u = up()[j];
        make_non_basic(j, l == u                ? variable_status::fixed
                          : std::isfinite(l) ? variable_status::at_lower
                          : std::isfinite(u) ? variable_status::at_upper
                                             : variable_status::free);
    }
    return info_->update_to_basic_status(inserted);
}

// Basic values afresh after a refactorisation, reported when the updated
// ones had drifted from A x + s = 0.
void simplex_solver::correct_errors_on_variable_values() {
    const double drift = values_.get_max_primal_residual(cols_);
    values_.recompute_for_basic_variables(cols_, basis_);
    if (drift >= opt_.harris_ratio * opt_.primal_tol)
        BH_LOG(logs::info, unit, "Primal infeasibility = %.9f, Primal residual = %.9f",
               values_.get_max_primal_infeasibility(lo(), up()), values_.get_max_primal_residual(cols_));
}

// A primal start: singleton structural columns go to the bound their cost
// favours (the logical columns have no cost, so none of them moves).
void simplex_solver::singleton_crash() {
    if (!opt_.singleton_crash || opt_.initial_rule == initial_basis_kind::maros) return;
    for (size_t j = 0; j < n_; ++j) {
        if (info_->is_basic.test(j) || a_start_[j + 1] - a_start_[j] != 1) continue;
        const double c = objective_[j];
        const variable_status s = info_->statuses[j];
        if (c > 0.0 && std::isfinite(lo()[j]) && s == variable_status::at_upper) make_non_basic(j, variable_status::at_lower);
        else if (c < 0.0 && std::isfinite(up()[j]) && s == variable_status::at_lower)
            make_non_basic(j, variable_status::at_upper);
    }
}

void simplex_solver::show_deviations() {
    BH_LOG(logs::info, unit, "Current status            = %s (%d)", simplex_status_text(status_), static_cast<int>(status_));
    BH_LOG(logs::info, unit, "Primal infeasib (bounds)  = %.12e", values_.get_max_primal_infeasibility(lo(), up()));
    BH_LOG(logs::info, unit, "Primal residual           = %.12e", values_.get_max_primal_residual(cols_));
    BH_LOG(logs::info, unit, "Dual infeasib (reduced)   = %.12e", costs_.get_max_dual_infeasibility(true));
    BH_LOG(logs::info, unit, "Dual residual             = %.12e", costs_.get_dual_residual());
}

void simplex_solver::log_basic_variable_statistics() const {
    const double t = opt_.primal_tol;
    size_t infeasible = 0, slack = 0, at_bound = 0, fixed = 0, free = 0, super_basic = 0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        const double x = values_.x[j], l = lo()[j], u = up()[j];
        if (x > u + t || x < l - t) ++infeasible;
        if (j >= n_) ++slack;
        if (l == u) ++fixed;
        else if (std::fabs(x - l) <= t || std::fabs(x - u) <= t) ++at_bound;
        if (std::isinf(l) && std::isinf(u)) ++free;
    }
    for (size_t j = 0; j < nt_; ++j)
        if (info_->statuses[j] == variable_status::free && values_.x[j] != 0.0) ++super_basic;
    BH_LOG(logs::info, unit, "A matrix: %zd rows, %zd (%zd) columns, %zd non-zero cells", m_, n_, nt_, a_val_.size());
    BH_LOG(logs::info, unit, "Basic infeasibl variables = %zd", infeasible);
    BH_LOG(logs::info, unit, "Basic slack variables     = %zd", slack);
    BH_LOG(logs::info, unit, "Basic variables at bound  = %zd", at_bound);
    BH_LOG(logs::info, unit, "Basic fixed variables     = %zd", fixed);
    BH_LOG(logs::info, unit, "Basic free variables      = %zd", free);
    BH_LOG(logs::info, unit, "Super-basic variables     = %zd", super_basic);
}

// --- driver --------------------------------------------------------------------------------------

// A crash basis whose condition bound exceeds the threshold, or whose basic
// values overflow, gives way to the all-slack basis.
bool simplex_solver::slack_basis_fallback() {
    bool slack = true;
    for (size_t k = 0; k < m_ && slack; ++k) slack = basis_.head[k] == n_ + k;
    if (slack) return true;
    const double bound = basis_.compute_upper_bound_condition_number();
    bool bad = !(bound <= opt_.initial_condition_threshold);
    if (bad) {
        BH_LOG(logs::warning, unit, "Matrix condition number upper bound is too high: %.6f", bound);
    } else {
        values_.recompute_for_basic_variables(cols_, basis_);
        for (size_t k = 0; k < m_ && !bad; ++k) bad = !std::isfinite(values_.x[basis_.head[k]]);
    }
    if (!bad) return true;
    BH_LOG(logs::warning, unit, "Initial basis rejected; starting from the all-slack basis.");
    for (size_t k = 0; k < m_; ++k) {
        const size_t out = basis_.head[k];
        if (out == n_ + k) continue;
        replace_basic(k, n_ + k);
        set_nonbasic_at_bound(out);
    }
    for (size_t k = 0; k < m_; ++k) dual_norms_.squared_norms[k] = 1.0;
    if (!refactorize()) {
        BH_LOG(logs::error, unit, "Initial basis refactorization failed");
        return false;
    }
    return true;
}

void simplex_solver::store_solution() {
    lp::lp_solution sol;
    sol.init(n_);
    for (size_t j = 0; j < n_; ++j) sol.set_x(j, values_.x[j] / col_scale_[j]);
    model_->set_solution(sol, true);
    if (work_ && work_->get_cols() == n_ && work_->get_rows() == m_) {
        work_->reset_values();
        for (size_t j = 0; j < n_; ++j) work_->set_solution_x(j, sol.get_x(j));
        auto& logical = work_->get_logical_values();
        for (size_t i = 0; i < m_; ++i) logical[i] = values_.x[n_ + i] * row_scale_[i];
    }
}

// The working copy of the model, the variable information, the initial
// basis with its values, and the reduced costs.
bool simplex_solver::initialize_model(const std::shared_ptr<lp::lp_model>& model) {
    if (model->get_rows() == 0 || model->get_cols() == 0 || model->is_empty()) {
        BH_LOG(logs::error, unit, "Initial dual model is empty!");
        return false;
    }
    if (!model->check_sizes()) {
        BH_LOG(logs::error, unit, "Initial dual model has invalid sizes! LP model: %s",
               model->get_storage() ? model->get_storage()->to_string().c_str() : "");
        return false;
    }
    {
        // The working copy: the model's matrix, bounds and sides, n + m columns.
        const size_t bytes = model->get_cells() * 4 * (sizeof(double) + sizeof(size_t)) +
                             (model->get_fucols() + model->get_rows()) * 6 * sizeof(double);
        if (!work_ || !sys::can_reserve(bytes)) {
            BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "dual model");
            return false;
        }
        if (!work_->assign_from(*model)) return false;
    }
    if (!build_working()) return false;
    phase_ = 1;
    status_ = simplex_status::init;
    phase1_iters_ = phase2_iters_ = total_iterations_ = 0;
    refactor_count_ = 0;
    perturbed_ = false;
    dual_gave_up_ = dual_stalled_ = feasibility_lost_ = false;
    rule_ = opt_.feasibility_rule;
    // Every variable starts nonbasic at a bound; the basis then takes its
    // variables from the rows' logicals and the initial basis rule.
    for (size_t i = 0; i < m_; ++i) make_non_basic(n_ + i, status_by_cost(n_ + i));
    for (size_t j = 0; j < n_; ++j) {
        set_nonbasic_at_bound(j);
    }
    if (!opt_.use_dual_simplex) {
        // The primal starts each column on its bound of smaller magnitude;
        // the singleton crash then moves the singleton columns by their cost.
        for (size_t j = 0; j < n_; ++j)
            if (std::isfinite(lo()[j]) && std::isfinite(up()[j])) make_non_basic(j, info_->initial_status(j));
        singleton_crash();
    }
    basis_.init(work_, info_, opt_.use_dual_simplex);
    for (size_t k = 0; k < m_; ++k) info_->set_basic_status(basis_.head[k]);
    if (!basis_.is_valid() && !refactorize()) {
        BH_LOG(logs::error, unit, "Initial basis refactorization failed");
        return false;
    }
    if (!slack_basis_fallback()) return false;
    values_.recompute_for_basic_variables(cols_, basis_);
    const double residual = values_.get_max_primal_residual(cols_);
    if (residual > opt_.primal_tol)
        BH_LOG(logs::warning, unit, "Primal residual of initial basis above tolerance: %.6f vs. %.6f", residual,
               opt_.primal_tol);
    costs_.mark_costs_changed();
    costs_.compute_reduced_costs();
    bind_pricing();
    // The dual weights of an all-slack basis are the unit row norms they
    // start with; any other basis has them computed at the first pricing.
    bool slack_basis = true;
    for (size_t k = 0; k < m_ && slack_basis; ++k) slack_basis = basis_.head[k] >= n_;
    if (slack_basis) {
        std::fill(dual_norms_.squared_norms.begin(), dual_norms_.squared_norms.end(), 1.0);
        dual_norms_.stale = false;
    }
    return true;
}

// Limits of huge magnitude put values of their size into the basis, where
// rounding swamps the rest (a border of -1e25 gave an optimum of 0 for -36 at
// a point of size 1e24). The model is solved first without them: an
// infeasible relaxation is an infeasible model, an optimum that keeps them is
// the model's; anything else is solved again with them. A verdict that
// fails its check at the model's scale (on any model: an optimum still short
// after the primal went on at that scale, a primal ray the model's limits
// block) is solved again another way.
result_status simplex_solver::do_solve() {
    result_status result = solve_with_limits();
    if ((!huge_model_ && !short_optimum_ && !ray_doubt_ && !phase_one_undecided_ && !phase_two_failed_) ||
        verdict_holds(result))
        return result;
    // The verdict failed its check: the other method and scaling in turn,
    // until one gives a verdict that holds.
    const options given = opt_;
    const uint64_t p1 = phase1_iters_, p2 = phase2_iters_, refactors = refactor_count_;
    uint64_t i1 = 0, i2 = 0, rf = 0;
    // A phase one that ended undecided takes the dual's infeasibility of a
    // model without huge values (decided exactly after, where it fits).
    const bool undecided = phase_one_undecided_, failed = phase_two_failed_;
    const bool ways[4][2] = {{false, false}, {false, true}, {true, true}, {true, false}};
    bool held = false;
    for (const auto& way : ways) {
        if (way[0] == given.use_dual_simplex && way[1] == given.use_scaling) continue;
        BH_LOG(logs::info, unit, "Verdict <%d> not proven at the model's scale; solving again with the %s simplex%s.",
               static_cast<int>(result), way[0] ? "dual" : "primal", way[1] ? " and scaling" : "");
        opt_.use_dual_simplex = way[0];
        opt_.use_scaling = way[1];
        result = solve_with_limits();
        i1 += phase1_iters_;
        i2 += phase2_iters_;
        rf += refactor_count_;
        if (verdict_holds(result) || (undecided && !huge_model_ && result == result_status::infeasible)) {
            held = true;
            break;
        }
    }
    opt_ = given;
    phase_one_undecided_ = phase_one_undecided_ || (undecided && !held);
    phase_two_failed_ = phase_two_failed_ || (failed && !held);
    phase1_iters_ = p1 + i1;
    phase2_iters_ = p2 + i2;
    refactor_count_ = refactors + rf;
    if (held) return result;
    if (!huge_model_) {
        // An optimum that falls short or a ray that is blocked on every
        // way: decided in exact arithmetic where the model is small, else
        // not reported.
        BH_LOG(logs::warning, unit, "No verdict holds at the model's scale: the last, <%d>, is not reported.",
               static_cast<int>(result));
        return result_status::error;
    }
    BH_LOG(logs::warning, unit,
           "No verdict holds at the model's scale (values of %g or more): the last, <%d>, is not reported.",
           huge_limit, static_cast<int>(result));
    return result_status::unknown;
}

bool simplex_solver::optimum_holds() {
    if (residual_doubt_ || !keeps_huge_limits()) return false;
    const lp::lp_model& model = *work_;
    costs_.refresh_duals();
    const double* y = costs_.duals.data();
    const double sense = model.get_maximization() ? -1.0 : 1.0;
    const double tol = costs_.dual_feasibility_tolerance;
    // The objective at the point against the objective of the basis, the
    // sum of d_j times the bound of each nonbasic variable: they differ by
    // the distances of the nonbasic values from their bounds and by
    // y^T (A x + s), each weighted by its dual. A distance or residual
    // of rounding size beside a huge dual (a cost of 1.5e16 on a column held
    // by a row through a cell of 1.5e18) moves the objective far from the
    // optimum while each row holds to its rounding. size bounds the rounding
    // of both sums.
    auto nonbasic_value = [&](size_t j) {
        switch (info_->statuses[j]) {
            case variable_status::at_upper: return up()[j];
            case variable_status::at_lower:
            case variable_status::fixed: return lo()[j];
            default: return values_.x[j];
        }
    };
    long double at_point = 0.0L, of_basis = 0.0L, size = 0.0L;
    // Per row: its largest cell and the largest size of the reduced costs of its columns.
    std::vector<double> widest(m_, 0.0), row_terms(m_, 0.0);
    for (size_t j = 0; j < n_; ++j) {
        const double c = sense * model.get_objective_coef(j), x = values_.x[j] / col_scale_[j];
        double d = c, terms = std::fabs(c);
        for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) {
            const double t = col_scale_[j] * a_val_[e] * y[a_row_[e]];
            d -= t;
            terms += std::fabs(t);
        }
        for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) {
            const size_t i = a_row_[e];
            widest[i] = std::max(widest[i], std::fabs(col_scale_[j] * a_val_[e]));
            row_terms[i] = std::max(row_terms[i], terms);
        }
        at_point += static_cast<long double>(c) * x;
        size += static_cast<long double>(terms) * std::fabs(x);
        if (info_->is_basic.test(j)) continue;
        of_basis += static_cast<long double>(d) * (nonbasic_value(j) / col_scale_[j]);
        if (!info_->is_movable.test(j)) continue;
        const double slack = tol * std::max(1.0, terms);
        if ((d < -slack && info_->can_increase.test(j)) || (d > slack && info_->can_decrease.test(j))) return false;
    }
    for (size_t i = 0; i < m_; ++i) {
        const size_t j = n_ + i;
        const double t = y[i] * values_.x[j];
        size += std::fabs(t);
        if (info_->is_basic.test(j)) continue;
        of_basis -= static_cast<long double>(y[i]) * nonbasic_value(j);
        if (!info_->is_movable.test(j)) continue;
        // A logical's reduced cost per unit of its row's largest cell: the
        // largest term its dual adds to a column's reduced cost. Per unit of
        // the row (a cell of 1e20 beside one of 5), a dual that moves the
        // objective by 6 over the row's range is 6e-20 and passes any tolerance.
        const double d = -y[i] * widest[i], slack = tol * std::max(1.0, row_terms[i]);
        if ((d < -slack && info_->can_increase.test(j)) || (d > slack && info_->can_decrease.test(j))) return false;
    }
    if (std::fabs(static_cast<double>(at_point - of_basis)) > 1e-9 * std::max(1.0, static_cast<double>(size))) {
        BH_LOG(logs::info, unit, "Objective %.17g at the point, %.17g from the duals of its basis.",
               static_cast<double>(at_point), static_cast<double>(of_basis));
        return false;
    }
    return true;
}

double simplex_solver::move_reach(size_t j, bool increase) const {
    const double room = increase ? up()[j] - values_.x[j] : values_.x[j] - lo()[j];
    if (std::isfinite(room)) return std::max(0.0, room);
    // No other bound: the size of the value, of its row's terms for a logical.
    return std::max({1.0, std::fabs(values_.x[j]), j >= n_ && row_sizes_.size() == m_ ? row_sizes_[j - n_] : 0.0});
}

double simplex_solver::objective_shortfall(std::vector<double>* scale, double share) {
    costs_.compute_reduced_costs();
    const double size = std::max(1.0, std::fabs(objective_value()));
    const double tol = costs_.dual_feasibility_tolerance;
    if (scale) scale->assign(nt_, 1.0);
    double shortfall = 0.0;
    for (size_t j = 0; j < nt_; ++j) {
        if (!info_->is_movable.test(j)) continue;
        const double d = costs_.values[j];
        const bool increase = info_->can_increase.test(j), decrease = info_->can_decrease.test(j);
        if (scale) {
            // A tolerance below 1e-6 of the given one would chase rounding.
            const double reach = std::max(move_reach(j, true), move_reach(j, false));
            (*scale)[j] = std::clamp(share * size / (tol * std::max(1.0, reach)), 1e-6, 1.0);
        }
        if (increase && d < 0.0) shortfall += -d * move_reach(j, true);
        else if (decrease && d > 0.0) shortfall += d * move_reach(j, false);
    }
    return shortfall;
}

bool simplex_solver::refresh_final_basis() {
    if (!refactorize()) return false;
    values_.recompute_for_basic_variables(cols_, basis_);
    // The checks and the dual's proofs take every nonbasic variable on the
    // bound of its status: the primal may leave a leaving one past it
    // (small pivots passed over).
    if (put_non_basic_on_bounds()) values_.recompute_for_basic_variables(cols_, basis_);
    costs_.invalidate();
    costs_.compute_reduced_costs();
    return true;
}

bool simplex_solver::basic_off_bounds(double floor) const {
    // A logical of huge terms holds to their rounding (row_sizes_, from the
    // last residual): a row of 2.6e18 x1 whose sum is -45 is off by tens.
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        const double tol = huge_model_ && j >= n_
                               ? opt_.primal_tol * std::max({1.0, std::fabs(values_.x[j]), row_sizes_[j - n_]})
                               : std::max(opt_.primal_tol, floor);
        if (values_.x[j] < lo()[j] - tol || values_.x[j] > up()[j] + tol) return true;
    }
    return false;
}

// Reduced costs within the tolerance still lose objective where they are
// weighed by long moves: a row of terms of 1e8 has a logical whose d of
// 7e-9 loses 0.7 over its range. The primal goes on with each variable's
// tolerance made small enough for its reach, twice at most.
bool simplex_solver::optimum_at_scale(loop_end& why) {
    constexpr double bound = 1e-7, share = 1e-9;
    why = loop_end::done;
    for (int pass = 0;; ++pass) {
        const double size = std::max(1.0, std::fabs(objective_value()));
        const double shortfall = objective_shortfall();
        if (shortfall <= bound * size) return true;
        if (pass == 2) {
            BH_LOG(logs::warning, unit, "Optimum %.12g may still miss %g at the model's scale.", objective_value(),
                   shortfall);
            return false;
        }
        BH_LOG(logs::info, unit,
               "Optimum %.12g may miss %g at the model's scale: the primal goes on with tolerances of that scale.",
               objective_value(), shortfall);
        const double tol = costs_.dual_feasibility_tolerance;
        costs_.dual_feasibility_tolerance = std::min(tol, opt_.dual_tol);
        objective_shortfall(&costs_.tolerance_scale, share);
        status_ = simplex_status::primal_feasible;
        why = primal_minimize(false);
        phase2_iters_ += iterations_;
        feasibility_lost_ = false;
        costs_.tolerance_scale.clear();
        costs_.dual_feasibility_tolerance = std::max(costs_.dual_feasibility_tolerance, tol);
        BH_LOG(logs::notice, unit, "|============================================================================|============");
        if (why != loop_end::done) return false;
        if (status_ != simplex_status::optimal || !refresh_final_basis()) return false;
        relative_primal_residual();
        if (basic_off_bounds()) return false;
    }
}

bool simplex_solver::verdict_holds(result_status result) {
    switch (result) {
        case result_status::optimum: return !short_optimum_ && (!huge_model_ || optimum_holds());
        case result_status::infeasible: return infeasibility_proven_;
        case result_status::unbounded: return huge_model_ ? ray_checked_ && keeps_huge_limits() : !ray_doubt_;
        case result_status::error: return !phase_one_undecided_ && !phase_two_failed_;
        default: return true;
    }
}

result_status simplex_solver::solve_with_limits() {
    relax_huge_ = true;
    result_status result = solve_once();
    relax_huge_ = false;
    if (relaxed_ == 0 || result == result_status::error || result == result_status::timeout ||
        result == result_status::infeasible || result == result_status::unknown)
        return result;
    if (result == result_status::optimum && keeps_huge_limits()) return result;
    // A ray of the relaxation checked against the model's own limits, from a
    // point within them, is the model's.
    if (result == result_status::unbounded && ray_checked_ && keeps_huge_limits()) return result;
    BH_LOG(logs::info, unit, "Solving again with the %zd limit(s) of magnitude %g or more.", relaxed_, huge_limit);
    const uint64_t p1 = phase1_iters_, p2 = phase2_iters_, refactors = refactor_count_;
    result = solve_once();
    phase1_iters_ += p1;
    phase2_iters_ += p2;
    refactor_count_ += refactors;
    return result;
}

result_status simplex_solver::solve_once() {
    if (!model_) {
        BH_LOG(logs::error, unit, "Input model has not been created (solve)");
        return result_status::error;
    }
    residual_doubt_ = infeasibility_proven_ = ray_checked_ = phase_one_undecided_ = phase_two_failed_ = short_optimum_ =
        ray_doubt_ = false;
    if (!initialize_model(model_)) return result_status::error;
    BH_LOG(logs::info, unit, "Initialization of problem from LP model was successful: %s",
           model_->get_storage() ? model_->get_storage()->to_string_ex().c_str() : "");
    log_basic_variable_statistics();

    auto finish = [&](loop_end why) -> result_status {
        if (why == loop_end::limit_time) {
            // The point reached goes out only where it keeps the model's
            // limits (to the tolerance of a solution): the dual's is off
            // them until its end.
            if (keeps_huge_limits(opt_.solut_feasib_tol)) store_solution();
            else model_->get_solution().clear();
            return result_status::timeout;
        }
        if (why == loop_end::failure) return result_status::error;
        if (why == loop_end::limit_iter) {
            // The limit answers 10 only with a point that holds the model's
            // rows and bounds: the primal's after its phase one, stored and
            // checked here. A dual stopped short answers 0, not 10: its point
            // is off them until its end (the check after the run took such a
            // point for a failed optimum and answered 101).
            if (status_ == simplex_status::primal_feasible) {
                store_solution();
                if (model_->solution_verification(false, opt_.constraint_check_tol)) return result_status::feasible;
            }
            model_->get_solution().clear();
            return result_status::unknown;
        }
        return result_status::unknown;
    };

    bool primal_route = !opt_.use_dual_simplex;
    if (opt_.use_dual_simplex && opt_.perturb_costs_in_dual) {
        costs_.perturb_costs();
        costs_.mark_costs_changed();
        perturbed_ = true;
        BH_LOG(logs::info, unit, "Costs perturbed before the dual simplex.");
        costs_.compute_reduced_costs();
    }
    if (opt_.use_dual_simplex) {
        const double dtol = costs_.dual_feasibility_tolerance;
        if (costs_.shift_dual_infeasibilities(dtol, false)) {
            // Artificial bounds: the dual infeasibilities are minimised over a box.
            info_->transform_to_dual_phase_one_problem(dtol, costs_.values);
            set_non_basic_values_from_statuses();
            values_.recompute_for_basic_variables(cols_, basis_);
            const loop_end why = dual_minimize();
            if (why == loop_end::failure) BH_LOG(logs::error, unit, "A critical error occurred during phase I");
            phase1_iters_ += iterations_;
            const bool stalled = dual_stalled_;
            dual_gave_up_ = false;
            if (why != loop_end::done) {
                info_->transform_to_original_problem(dtol, costs_.values);
                set_non_basic_values_from_statuses();
                if (basis_.is_valid() && (basis_.get_update_count() == 0 || refactorize()))
                    values_.recompute_for_basic_variables(cols_, basis_);
                return finish(why);
            }
            // Perturbed costs, with the shifts the phase made on them, stay
            // until the phase-two passes are over.
            if (!perturbed_) costs_.remove_cost_shifts();
            if (!refactorize()) return result_status::error;
            costs_.compute_reduced_costs();
            info_->transform_to_original_problem(dtol, costs_.values);
            set_non_basic_values_from_statuses();
            values_.recompute_for_basic_variables(cols_, basis_);
            if (stalled) {
                // The primal's phase one from the basis the dual reached.
                primal_route = true;
            } else if (costs_.shift_dual_infeasibilities(dtol + 1e-6, false)) {
                BH_LOG(logs::warning, unit, "Infeasible after first phase.");
                if (opt_.shift_after_phase_one) {
                    // The box left some variables dual infeasible: their
                    // costs are shifted, the dual goes on, and the
                    // re-optimisation after the shifts are removed finishes
                    // with the primal.
                    costs_.shift_dual_infeasibilities(costs_.dual_feasibility_tolerance, true);
                    status_ = simplex_status::dual_feasible;
                } else {
                    status_ = simplex_status::dual_infeasible;
                }
            } else {
                status_ = simplex_status::dual_feasible;
            }
        } else {
            flip_boxed_to_dual_feasible();
            values_.recompute_for_basic_variables(cols_, basis_);
            status_ = simplex_status::dual_feasible;
        }
        BH_LOG(logs::notice, unit, "|============================================================================|============");
        if (!primal_route) {
            show_deviations();
            if (status_ != simplex_status::dual_feasible)
                BH_LOG(logs::error, unit, "Problem should be feasible after {phase 1}");
        }
    }
    if (primal_route) {
        set_pricing_rule(opt_.feasibility_rule);
        const loop_end why = primal_minimize(true);
        phase1_iters_ += iterations_;
        BH_LOG(logs::notice, unit, "|============================================================================|============");
        if (why == loop_end::failure)
            BH_LOG(logs::error, unit, "A critical error occurred during {phase 1} of primal simplex");
        if (why != loop_end::done) return finish(why);
        show_deviations();
        if (status_ != simplex_status::primal_feasible) {
            if (!phase_one_undecided_) BH_LOG(logs::error, unit, "Problem should be feasible after {phase 1}");
            if (status_ == simplex_status::primal_infeasible) return result_status::infeasible;
            phase_one_undecided_ = true;
            return result_status::error;
        }
    }
    phase_ = 2;
    set_pricing_rule(opt_.optimization_rule);
    pass_vertices_.clear();
    size_t regains = 0;  // phase ones run again after the dual gave up or the primal lost feasibility
    // Passes that end optimal count towards the re-optimisation limit.
    for (uint64_t optimal_passes = 0; optimal_passes < opt_.reoptimization_limit;) {
        if (status_ != simplex_status::dual_feasible && status_ != simplex_status::primal_feasible) break;
        loop_end why;
        const bool dual = status_ == simplex_status::dual_feasible;
        if (dual) why = dual_minimize();
        else why = primal_minimize(false);
        phase2_iters_ += iterations_;
        BH_LOG(logs::notice, unit, "|============================================================================|============");
        if (why == loop_end::failure) {
            // Solved again another way, then decided exactly where the model is small (see do_solve and solve).
            BH_LOG(logs::error, unit, "A critical error occurred during {phase 2} of %s simplex", dual ? "dual" : "primal");
            phase_two_failed_ = true;
        }
        if (why != loop_end::done) return finish(why);
        if (dual_gave_up_ || feasibility_lost_) {
            // The primal decides feasibility from the basis the dual reached,
            // or regains the feasibility it lost.
            dual_gave_up_ = feasibility_lost_ = false;
            if (++regains > 8) {
                BH_LOG(logs::warning, unit, "Feasibility lost again and again: the optimum is not proven.");
                short_optimum_ = true;
                status_ = simplex_status::optimal;
                break;
            }
            if (costs_.costs_shifted || perturbed_) {
                costs_.remove_cost_shifts();
                perturbed_ = false;
            }
            phase_ = 1;
            const loop_end w = primal_minimize(true);
            phase2_iters_ += iterations_;
            phase_ = 2;
            if (w != loop_end::done) return finish(w);
            if (status_ != simplex_status::primal_feasible) {
                if (status_ == simplex_status::primal_infeasible) break;
                // Neither a feasible point nor a proof (see the primal route).
                phase_one_undecided_ = true;
                return result_status::error;
            }
            continue;
        }
        // After every pass: cost shifts removed and the final basis afresh.
        if (costs_.costs_shifted || perturbed_) {
            costs_.remove_cost_shifts();
            perturbed_ = false;
        }
        const bool refreshed = refresh_final_basis();
        if (!refreshed)
            BH_LOG(logs::warning, unit, "Post-phase-II basis refactorization failed; solution validity may be reduced.");
        show_deviations();
        if (status_ != simplex_status::optimal) break;
        ++optimal_passes;
        if (!refreshed) {
            // The checks below would read values and duals through the
            // factors of a singular basis: the optimum is not proven and is
            // solved again another way (see do_solve), then, when no way
            // gives one that holds, decided exactly where the model is small
            // (a basis the pass cannot go on from, as after a failed pass).
            short_optimum_ = phase_two_failed_ = true;
            break;
        }
        {
            // Passes that go round, each undoing the last: without the dual
            // first, then solved again another way (see do_solve).
            const uint32_t visits = visit_vertex(pass_vertices_, phase2_iters_);
            if (visits >= 5) {
                BH_LOG(logs::warning, unit, "The re-optimization passes go round: optimum %.12g not proven.",
                       objective_value());
                short_optimum_ = true;
                status_ = simplex_status::optimal;
                break;
            }
            if (visits >= 3 && !dual_stalled_) {
                BH_LOG(logs::info, unit, "The re-optimization passes go round: the dual simplex is not run again.");
                dual_stalled_ = true;
            }
        }
        double residual = 0.0;
        {
            // Each residual against the size of the terms it sums: at values
            // of 1e16 rounding alone leaves residuals of a few units.
            const double pr = relative_primal_residual(), dr = relative_dual_residual();
            residual = pr;
            if (pr > opt_.solut_feasib_tol || dr > opt_.solut_feasib_tol) {
                BH_LOG(logs::warning, unit,
                       "OPTIMAL reported, yet residuals above tolerance after shift removal: primal residual (%f) or "
                       "dual_residual(%f) more than solution_feasibility_tolerance (%f)",
                       pr, dr, opt_.solut_feasib_tol);
                // The checks below still run: at a tolerance below the
                // rounding the loop ended here on an unbounded model with
                // its status optimal, and its ray was never looked for.
                residual_doubt_ = true;
            }
        }
        // Both bounds widen to the primal residual, measured as above
        // (relative to the terms of each row, so at most the solution's
        // tolerance here).
        const bool primal_bad = basic_off_bounds(residual);
        bool dual_bad = false;
        for (size_t j = 0; j < nt_ && !dual_bad; ++j) {
            if (!info_->is_movable.test(j)) continue;
            const double dtol = std::max(costs_.dual_feasibility_tolerance, residual);  // as raised by the loops
            if ((costs_.values[j] < -dtol && info_->can_increase.test(j)) ||
                (costs_.values[j] > dtol && info_->can_decrease.test(j)))
                dual_bad = true;
        }
        if (!primal_bad && !dual_bad) {
            loop_end why = loop_end::done;
            if (!optimum_at_scale(why)) {
                if (why != loop_end::done && why != loop_end::failure) return finish(why);
                // Solved again another way (see do_solve).
                short_optimum_ = true;
                status_ = simplex_status::optimal;
            }
            break;
        }
        // A dual that went round once in this solve is not run again.
        if (primal_bad && !dual_bad && !dual_stalled_) {
            BH_LOG(logs::info, unit, "Re-optimizing with dual simplex ...");
            status_ = simplex_status::dual_feasible;
        } else if (!primal_bad) {
            BH_LOG(logs::info, unit, "Re-optimizing with primal simplex ...");
            status_ = simplex_status::primal_feasible;
        } else {
            if (dual_bad) BH_LOG(logs::warning, unit, "OPTIMAL reported, yet both infeasibilities above tolerance.");
            else BH_LOG(logs::info, unit, "Re-optimizing with primal simplex ...");
            // Regain primal feasibility first.
            phase_ = 1;
            const loop_end w = primal_minimize(true);
            phase2_iters_ += iterations_;
            phase_ = 2;
            if (w != loop_end::done) return finish(w);
            if (status_ != simplex_status::primal_feasible) {
                if (status_ == simplex_status::primal_infeasible) break;
                // Neither a feasible point nor a proof (see the primal route).
                phase_one_undecided_ = true;
                return result_status::error;
            }
        }
    }
    if (status_ == simplex_status::dual_unbounded && phase_ == 2) status_ = simplex_status::primal_infeasible;
    store_solution();
    if (opt_.solution_verify && status_ == simplex_status::optimal)
        model_->solution_verification(true, opt_.constraint_check_tol);
    return result_of(status_);
}

}  // namespace bh::vorn
