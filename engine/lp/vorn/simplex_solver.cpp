#include "lp/vorn/simplex_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "lp/vorn/crash_basis.h"
#include "lp/vorn/curtis_reid.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

namespace {

constexpr auto unit = logs::unit_vorn;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double zero_eps = 4.440892098500626e-16;  // 2^-51
constexpr size_t none = SIZE_MAX;

const char* reason_text(int reason) {
    switch (reason) {
        case 0: return "default";
        case 1: return "small_pivot";
        case 3: return "norm";
        case 4: return "reduced_costs";
        case 6: return "check";
        default: return "unknown";
    }
}

}  // namespace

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

simplex_solver::simplex_solver() : random_(25) {}

bool simplex_solver::init() {
    BH_LOG(logs::notice, unit, "   dual simplex : algorithm is started");
    try {
        model_ = std::make_shared<lp::lp_model>();
        work_ = std::make_shared<dual_model>();
    } catch (const std::bad_alloc&) {
        model_.reset();
        work_.reset();
        BH_LOG(logs::error, unit, "Input model cannot be created.");
        return false;
    }
    opt_.primal_tol = read_double(params::primal_feasib_tolerance);
    opt_.dual_tol = read_double(params::dual_feasib_tolerance);
    opt_.drop_tol = read_double(params::drop_tolerance);
    opt_.harris_ratio = read_double(params::harris_tolerance_ratio);
    opt_.ministep = read_double(params::degen_ministep_factor);
    opt_.min_pivot = read_double(params::min_acceptable_pivot);
    opt_.primal_small_pivot = read_double(params::primal_small_pivot_threshold);
    opt_.dual_small_pivot = read_double(params::dual_small_pivot_threshold);
    opt_.ratio_zero = read_double(params::ratio_test_zero_threshold);
    opt_.refactor_threshold = read_double(params::refactor_threshold);
    opt_.lu_pivot_threshold = read_double(params::lu_fact_pivot_threshold);
    opt_.lu_singular_threshold = read_double(params::lu_fact_singular_threshold);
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
    opt_.zero_count_limit = static_cast<uint64_t>(std::max<int64_t>(0, read_int(params::sp_mat_zero_count_limit)));
    opt_.use_dual_simplex = read_bool(params::use_dual_simplex);
    opt_.use_random_generator = read_bool(params::use_random_generator);
    opt_.use_scaling = read_bool(params::use_scaling);
    opt_.show_solution_progress = read_bool(params::show_solution_progress);
    opt_.feasibility_rule = pricing_rule_of(read_string(params::feasibility_rule));
    opt_.optimization_rule = pricing_rule_of(read_string(params::optimization_rule));
    opt_.refactor_period = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::basis_refactor_period)));
    {
        const std::string initial_text = read_string(params::initial_basis_rule);
        const std::string update_text = read_string(params::update_basis_rule);
        opt_.initial_rule = initial_basis_of(initial_text);
        opt_.update_rule = update_basis_of(update_text);
        static const char* const update_names[] = {"product_form", "middle_product_form", "alternative_product_form",
                                                   "forrest_tomlin"};
        BH_LOG(logs::info, unit,
               "Basis refactoring period = %zd; initial basis rule = <%s>; update basis rule = <%s>(%s)",
               static_cast<size_t>(opt_.refactor_period), initial_text.c_str(), update_text.c_str(),
               update_names[static_cast<size_t>(opt_.update_rule) & 3]);
    }
    opt_.devex_reset_period = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::devex_weight_reset_period)));
    opt_.iteration_limit = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::iteration_limit)));
    opt_.display_frequency = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::iter_display_frequency)));
    opt_.lu_search_limit = static_cast<uint64_t>(std::max<int64_t>(1, read_int(params::lu_fact_markow_zlatev_param)));
    opt_.seed = static_cast<uint32_t>(read_int(params::simplex_random_seed));
    random_.seed(opt_.seed);
    BH_LOG(logs::info, unit,
           "  simplex param : solution progress show = %s; iteration display frequency = %zd; simplex solver "
           "iteration limit = %zd; solution reoptimization limit = %zd; min acceptable pivot = %g",
           opt_.show_solution_progress ? "true" : "false", static_cast<size_t>(opt_.display_frequency),
           static_cast<size_t>(opt_.iteration_limit), static_cast<size_t>(read_int(params::reoptimization_limit)),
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
    const result_status result = do_solve();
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
        // Rows for the update row.
        r_start_.assign(m_ + 1, 0);
        for (uint32_t r : a_row_) ++r_start_[r + 1];
        for (size_t i = 0; i < m_; ++i) r_start_[i + 1] += r_start_[i];
        r_col_.resize(a_row_.size());
        r_val_.resize(a_row_.size());
        {
            std::vector<size_t> fill(r_start_.begin(), r_start_.end() - 1);
            for (size_t j = 0; j < n_; ++j)
                for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) {
                    const size_t at = fill[a_row_[e]]++;
                    r_col_[at] = static_cast<uint32_t>(j);
                    r_val_[at] = a_val_[e];
                }
        }
        costs_.resize(nt_, m_);
        lo_.assign(nt_, 0.0);
        up_.assign(nt_, inf);
        values_.resize(nt_, m_);
        const double sense = model.get_maximization() ? -1.0 : 1.0;
        for (size_t j = 0; j < n_; ++j) {
            costs_.costs[j] = sense * model.get_objective_coef(j) / col_scale_[j];
            lo_[j] = model.get_lower_limit(j) * col_scale_[j];
            up_[j] = model.get_upper_limit(j) * col_scale_[j];
        }
        for (size_t i = 0; i < m_; ++i) {
            lo_[n_ + i] = -model.get_right_border(i) / row_scale_[i];
            up_[n_ + i] = -model.get_left_border(i) / row_scale_[i];
        }
        costs_.original_costs = costs_.costs;
        costs_.recompute_threshold = opt_.recomp_reduc_costs_threshold;
        cols_ = basis_columns{m_, n_, a_start_.data(), a_row_.data(), a_val_.data()};
        basis_.reset(m_, n_);
        dual_norms_.resize(m_);
        primal_norms_.resize(nt_, m_);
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
        cands_.clear();
        cands_.reserve(nt_);
        sorted_cands_.reserve(nt_);
    } catch (const std::bad_alloc&) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "simplex tables");
        return false;
    }
    LU_factorization_matrix::settings s;
    s.pivot_threshold = opt_.lu_pivot_threshold;
    s.singular_threshold = opt_.lu_singular_threshold;
    s.drop_tolerance = opt_.drop_tol;
    s.search_limit = opt_.lu_search_limit;
    s.zero_count_limit = static_cast<size_t>(opt_.zero_count_limit);
    s.update_capacity = static_cast<size_t>(opt_.refactor_period);
    basis_.lu().set_settings(s);
    basis_.set_alternative_product_form(opt_.update_rule == update_basis_kind::alternative_product_form);
    switch (opt_.update_rule) {
        case update_basis_kind::middle_product_form:
            basis_.lu().set_update_kind(LU_factorization_matrix::update_kind::middle_product_form);
            break;
        case update_basis_kind::forrest_tomlin:
            basis_.lu().set_update_kind(LU_factorization_matrix::update_kind::forrest_tomlin);
            break;
        case update_basis_kind::alternative_product_form:
            // No updates: every pivot refactorises.
            basis_.lu().set_update_kind(LU_factorization_matrix::update_kind::product_form);
            break;
        default: basis_.lu().set_update_kind(LU_factorization_matrix::update_kind::product_form); break;
    }
    return true;
}

// Raises the LU stability threshold to 0.1, then 0.5; false at the top.
bool simplex_solver::raise_lu_threshold() {
    LU_factorization_matrix::settings s = basis_.lu().get_settings();
    if (s.pivot_threshold >= 0.5) return false;
    s.pivot_threshold = s.pivot_threshold < 0.1 ? 0.1 : 0.5;
    basis_.lu().set_settings(s);
    BH_LOG(logs::info, unit, "LU pivot threshold raised to %g after an inaccurate factorization.", s.pivot_threshold);
    return true;
}

void simplex_solver::set_nonbasic_at_bound(size_t j) {
    if (std::isfinite(lo_[j]) && std::isfinite(up_[j])) values_.x[j] = costs_.values[j] >= 0.0 ? lo_[j] : up_[j];
    else if (std::isfinite(lo_[j])) values_.x[j] = lo_[j];
    else if (std::isfinite(up_[j])) values_.x[j] = up_[j];
    else values_.x[j] = 0.0;
}

void simplex_solver::load_column(size_t j, double* out) const {
    if (j < n_) {
        for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) out[a_row_[e]] = a_val_[e];
    } else {
        out[j - n_] = 1.0;
    }
}

bool simplex_solver::refactorize() {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ++refactor_count_;
        if (basis_.refactorization(cols_, work_.get())) return true;
        const auto& dep = basis_.lu().dependent_positions();
        const auto& rows = basis_.lu().uncovered_rows();
        if (dep.empty() || dep.size() != rows.size()) return false;
        {
            const basis_columns& cols = cols_;
            app_services* sv = services();
            const std::string base = sv ? sv->log_manager.get_log_file_name() : std::string();
            diagnose_singular_basis(cols, basis_.head, dep, base.empty() ? base : base + "_singular_basis_dump.txt");
        }
        BH_LOG(logs::warning, unit, "Singular basis: rank deficit %zd; substituting logical columns.", dep.size());
        std::vector<size_t> removed;
        for (size_t k = 0; k < dep.size(); ++k) {
            removed.push_back(basis_.head[dep[k]]);
            basis_.replace(dep[k], n_ + rows[k]);
            dual_norms_.squared_norms[dep[k]] = 1.0;
        }
        restore_statuses_after_basis_repair(removed);
    }
    return false;
}

// alpha_j = rho^T a_j for the nonbasic variables; touched indices in alpha_list_.
void simplex_solver::compute_update_row(const double* rho) {
    for (size_t j : alpha_list_) {
        alpha_[j] = 0.0;
        alpha_mark_[j] = 0;
    }
    alpha_list_.clear();
    for (size_t i = 0; i < m_; ++i) {
        const double ri = rho[i];
        if (std::fabs(ri) <= opt_.drop_tol) continue;
        for (size_t e = r_start_[i]; e < r_start_[i + 1]; ++e) {
            const size_t j = r_col_[e];
            if (!alpha_mark_[j]) {
                alpha_mark_[j] = 1;
                alpha_list_.push_back(j);
            }
            alpha_[j] += ri * r_val_[e];
        }
        const size_t l = n_ + i;
        alpha_mark_[l] = 1;
        alpha_list_.push_back(l);
        alpha_[l] = ri;
    }
}

void simplex_solver::flip_boxed_to_dual_feasible() {
    for (size_t j = 0; j < nt_; ++j) {
        if (basis_.where[j] >= 0) continue;
        if (std::isfinite(lo_[j]) && std::isfinite(up_[j])) values_.x[j] = costs_.values[j] >= 0.0 ? lo_[j] : up_[j];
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
    for (size_t j = 0; j < n_; ++j) s += costs_.original_costs[j] * values_.x[j];
    const double sense = model_->get_maximization() ? -1.0 : 1.0;
    return sense * s + model_->get_objective_offset();
}

double simplex_solver::sum_infeasibilities() const {
    double s = 0.0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        if (values_.x[j] < lo_[j]) s += lo_[j] - values_.x[j];
        else if (values_.x[j] > up_[j]) s += values_.x[j] - up_[j];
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

// Random cost perturbation towards the dual-feasible side of each nonbasic
// variable; removed with the other shifts before the final check.
void simplex_solver::perturb_costs() {
    perturbed_ = true;
    const double rel = read_double(params::relat_cost_perturb);
    const double abs_max = read_double(params::relate_max_cost_perturb);
    std::uniform_real_distribution<double> u(0.5, 1.0);
    // Logicals too: a cycle may run through them alone. Each further round
    // doubles the size.
    const double grow = static_cast<double>(uint64_t{1} << std::min<uint64_t>(perturb_rounds_, 8));
    ++perturb_rounds_;
    for (size_t j = 0; j < nt_; ++j) {
        if (basis_.where[j] >= 0 || lo_[j] == up_[j]) continue;
        const bool has_lo = std::isfinite(lo_[j]), has_up = std::isfinite(up_[j]);
        if (!has_lo && !has_up) continue;
        const double size = grow * (abs_max * 10.0 + rel * std::fabs(costs_.original_costs[j])) * u(random_);
        const double dir = (has_lo && values_.x[j] == lo_[j]) ? 1.0 : -1.0;
        costs_.costs[j] += dir * size;
        costs_.values[j] += dir * size;
    }
    costs_.costs_shifted = true;
    BH_LOG(logs::info, unit, "Dual: costs perturbed after %zd stalled iterations.", static_cast<size_t>(stalled_));
}

// The pivot of q into position r, whose variable leaves at target: the
// update of the factors with t = B^-1 a_q in col_, or a refactorisation at
// the next iteration when the row's pivot a (when known) and t_r disagree.
void simplex_solver::update_and_pivot(size_t q, size_t r, double target, double a, bool row_known) {
    const size_t p = basis_.head[r];
    const double b = col_[r];
    if (std::fabs(b) < opt_.min_pivot)
        BH_LOG(logs::error, unit,
               "Pivot leaves row uncovered: iter = %zd; leaving_row = %zd; leaving_col = %zd; entering_col = %zd; "
               "true_pivot(direction) = %g; update_row_pivot = %g (min acceptable = %g).",
               static_cast<size_t>(iterations_), r, p, q, b, a, opt_.min_pivot);
    values_.x[p] = target;
    basis_.replace(r, q);
    if ((row_known && std::fabs(a - b) > (std::min(std::fabs(a), std::fabs(b)) + 1.0) * opt_.refactor_threshold) ||
        !basis_.update(r, col_.data()))
        basis_.invalidate();
}

// Nonbasic boxed variables to the bound their reduced cost asks for.
void simplex_solver::flip_boxed_by_reduced_costs(double tol) {
    for (size_t j = 0; j < nt_; ++j) {
        if (basis_.where[j] >= 0 || !std::isfinite(lo_[j]) || !std::isfinite(up_[j])) continue;
        if (values_.x[j] == lo_[j] && costs_.values[j] < -tol) values_.x[j] = up_[j];
        else if (values_.x[j] == up_[j] && costs_.values[j] > tol) values_.x[j] = lo_[j];
    }
}

// Columns a basis repair removed go to their lower bound when it is finite,
// else their upper bound, else 0.
void simplex_solver::restore_statuses_after_basis_repair(const std::vector<size_t>& removed) {
    for (size_t j : removed) {
        if (basis_.where[j] >= 0) continue;
        values_.x[j] = std::isfinite(lo_[j]) ? lo_[j] : std::isfinite(up_[j]) ? up_[j] : 0.0;
    }
}

// Basic values afresh after a refactorisation, reported when the updated
// ones had drifted from A x + s = 0.
void simplex_solver::correct_errors_on_variable_values() {
    const double drift = values_.get_max_primal_residual(cols_);
    values_.recompute_for_basic_variables(cols_, basis_);
    if (drift >= opt_.harris_ratio * opt_.primal_tol)
        BH_LOG(logs::info, unit, "Primal infeasibility = %.9f, Primal residual = %.9f",
               values_.get_max_primal_infeasibility(lo_, up_), values_.get_max_primal_residual(cols_));
}

// A primal start: singleton structural columns go to the bound their cost
// favours (the logical columns have no cost, so none of them moves).
void simplex_solver::singleton_crash() {
    if (!opt_.singleton_crash || opt_.initial_rule == initial_basis_kind::maros) return;
    for (size_t j = 0; j < n_; ++j) {
        if (basis_.where[j] >= 0 || a_start_[j + 1] - a_start_[j] != 1) continue;
        const double c = costs_.costs[j];
        if (c > 0.0 && std::isfinite(lo_[j]) && values_.x[j] == up_[j]) values_.x[j] = lo_[j];
        else if (c < 0.0 && std::isfinite(up_[j]) && values_.x[j] == lo_[j]) values_.x[j] = up_[j];
    }
}

void simplex_solver::show_deviations() {
    double dual_residual = 0.0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        double dj = costs_.costs[j];
        if (j < n_) {
            for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) dj -= a_val_[e] * costs_.duals[a_row_[e]];
        } else {
            dj -= costs_.duals[j - n_];
        }
        dual_residual = std::max(dual_residual, std::fabs(dj));
    }
    BH_LOG(logs::info, unit, "Current status            = %s (%d)", simplex_status_text(status_), static_cast<int>(status_));
    BH_LOG(logs::info, unit, "Primal infeasib (bounds)  = %.12e", values_.get_max_primal_infeasibility(lo_, up_));
    BH_LOG(logs::info, unit, "Primal residual           = %.12e", values_.get_max_primal_residual(cols_));
    BH_LOG(logs::info, unit, "Dual infeasib (reduced)   = %.12e",
           costs_.get_max_dual_infeasibility(values_.x, lo_, up_, basis_));
    BH_LOG(logs::info, unit, "Dual residual             = %.12e", dual_residual);
}

void simplex_solver::log_basic_variable_statistics() const {
    const double t = opt_.primal_tol;
    size_t infeasible = 0, slack = 0, at_bound = 0, fixed = 0, free = 0, super_basic = 0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        const double x = values_.x[j], l = lo_[j], u = up_[j];
        if (x > u + t || x < l - t) ++infeasible;
        if (j >= n_) ++slack;
        if (l == u) ++fixed;
        else if (std::fabs(x - l) <= t || std::fabs(x - u) <= t) ++at_bound;
        if (std::isinf(l) && std::isinf(u)) ++free;
    }
    for (size_t j = 0; j < nt_; ++j)
        if (basis_.where[j] < 0 && std::isinf(lo_[j]) && std::isinf(up_[j]) && values_.x[j] != 0.0) ++super_basic;
    BH_LOG(logs::info, unit, "A matrix: %zd rows, %zd (%zd) columns, %zd non-zero cells", m_, n_, nt_, a_val_.size());
    BH_LOG(logs::info, unit, "Basic infeasibl variables = %zd", infeasible);
    BH_LOG(logs::info, unit, "Basic slack variables     = %zd", slack);
    BH_LOG(logs::info, unit, "Basic variables at bound  = %zd", at_bound);
    BH_LOG(logs::info, unit, "Basic fixed variables     = %zd", fixed);
    BH_LOG(logs::info, unit, "Basic free variables      = %zd", free);
    BH_LOG(logs::info, unit, "Super-basic variables     = %zd", super_basic);
}

// --- dual simplex --------------------------------------------------------------------------------

simplex_solver::loop_end simplex_solver::dual_minimize() {
    print_iteration(false, none, none, "", true);
    iterations_ = 0;
    const bool dse = rule_ == pricing_rule_kind::steepest_edge;
    if (rule_ == pricing_rule_kind::devex && !devex_warned_) {
        // The dual has no Devex weights; its rows are scored with unit weights.
        devex_warned_ = true;
        BH_LOG(logs::error, unit, "get_devex_weights not implemented for dual_edge_norms");
    }
    const double ptol = opt_.primal_tol;
    const double dtol = opt_.dual_tol;
    dual_prices_.primal_feasibility_tolerance = ptol;
    dual_prices_.prior_norm = opt_.dual_price_prior_norm;
    bool fresh = basis_.get_update_count() == 0;
    int reason = 0;
    loop_end why = loop_end::done;
    for (;;) {
        if (limits_hit(why)) return why;
        if (basis_.get_update_count() >= opt_.refactor_period || !basis_.is_valid()) {
            if (!refactorize()) {
                BH_LOG(logs::error, unit, "Dual: basis refactorization failed at iteration <%zd>",
                       static_cast<size_t>(iterations_));
                return loop_end::failure;
            }
            costs_.compute_reduced_costs(cols_, basis_);
            costs_.shift_dual_infeasibilities(dtol, true, lo_, up_, basis_);
            flip_boxed_by_reduced_costs(dtol);
            values_.recompute_for_basic_variables(cols_, basis_);
            print_iteration(false, none, none, reason_text(reason), false);
            reason = 0;
        }
        const size_t r = dual_prices_.choose_leaving(values_.x, lo_, up_, basis_,
                                                     dse ? &dual_norms_.squared_norms : nullptr);
        if (r == none) {
            if (!fresh) {
                BH_LOG(logs::info, unit, "Dual optimal reached, double checking.");
                basis_.invalidate();
                reason = 6;
                fresh = true;
                continue;
            }
            status_ = simplex_status::optimal;
            return loop_end::done;
        }
        if (r != excluded_row_) {
            for (size_t j : excluded_list_) excluded_[j] = 0;
            excluded_list_.clear();
            excluded_row_ = r;
        }
        const size_t p = basis_.head[r];
        const bool to_upper = values_.x[p] > up_[p];
        const double target = to_upper ? up_[p] : lo_[p];
        const double s = to_upper ? 1.0 : -1.0;
        double delta = values_.x[p] - target;

        std::fill(rho_.begin(), rho_.end(), 0.0);
        rho_[r] = 1.0;
        basis_.btran(rho_.data());
        if (dse) dual_norms_.squared_norms[r] = dual_norms_.row_weight(rho_.data());
        compute_update_row(rho_.data());

        // Ratio test with bound flipping and the Harris tolerance.
        cands_.clear();
        const double piv_tol = fresh ? opt_.min_pivot : opt_.ratio_zero;
        for (size_t j : alpha_list_) {
            if (basis_.where[j] >= 0 || excluded_[j]) continue;
            const double aj = s * alpha_[j];
            if (std::fabs(aj) <= piv_tol) continue;
            const bool has_lo = std::isfinite(lo_[j]), has_up = std::isfinite(up_[j]);
            if (has_lo && has_up && lo_[j] == up_[j]) continue;
            const bool at_upper = has_up && values_.x[j] == up_[j] && !(has_lo && values_.x[j] == lo_[j]);
            const bool is_free = !has_lo && !has_up;
            double ratio, harris;
            if (is_free) {
                ratio = std::max(0.0, costs_.values[j] / aj);
                harris = (costs_.values[j] + (aj > 0 ? dtol : -dtol)) / aj;
            } else if (!at_upper && aj > 0) {
                ratio = std::max(0.0, costs_.values[j] / aj);
                harris = (costs_.values[j] + dtol) / aj;
            } else if (at_upper && aj < 0) {
                ratio = std::max(0.0, costs_.values[j] / aj);
                harris = (costs_.values[j] - dtol) / aj;
            } else {
                continue;
            }
            cands_.push_back({j, ratio, std::fabs(aj), harris});
        }
        // Candidates come off a heap in ratio order, only as far as the
        // flips and the Harris pass need them.
        auto later = [](const candidate& a, const candidate& b) {
            return a.ratio > b.ratio || (a.ratio == b.ratio && a.j > b.j);
        };
        std::make_heap(cands_.begin(), cands_.end(), later);
        size_t heap_end = cands_.size();
        sorted_cands_.clear();
        auto at = [&](size_t k) -> const candidate* {
            while (sorted_cands_.size() <= k && heap_end > 0) {
                std::pop_heap(cands_.begin(), cands_.begin() + static_cast<std::ptrdiff_t>(heap_end), later);
                --heap_end;
                sorted_cands_.push_back(cands_[heap_end]);
            }
            return k < sorted_cands_.size() ? &sorted_cands_[k] : nullptr;
        };
        flips_.clear();
        double slope = std::fabs(delta);
        size_t k0 = 0;
        while (const candidate* c = at(k0)) {
            const size_t j = c->j;
            if (!(std::isfinite(lo_[j]) && std::isfinite(up_[j]))) break;
            const double drop = c->magnitude * (up_[j] - lo_[j]);
            if (slope - drop <= 0.0) break;
            slope -= drop;
            flips_.push_back(j);
            ++k0;
        }
        size_t q = none;
        if (at(k0)) {
            double bound = inf;
            for (size_t k = k0;; ++k) {
                const candidate* c = at(k);
                if (!c || c->ratio > bound) break;
                bound = std::min(bound, std::max(c->harris, 0.0));
            }
            double mag = -1.0;
            ties_.clear();
            for (size_t k = k0;; ++k) {
                const candidate* c = at(k);
                if (!c || c->ratio > bound) break;
                if (c->magnitude > mag) {
                    mag = c->magnitude;
                    q = c->j;
                    ties_.assign(1, k);
                } else if (c->magnitude == mag) {
                    ties_.push_back(k);
                }
            }
            if (ties_.size() > 1 && opt_.use_random_generator)
                q = sorted_cands_[ties_[std::uniform_int_distribution<size_t>(0, ties_.size() - 1)(random_)]].j;
        }
        if (q == none) {
            if (!fresh) {
                basis_.invalidate();
                reason = 6;
                fresh = true;
                continue;
            }
            if (!excluded_list_.empty()) {
                BH_LOG(logs::error, unit,
                       "Dual: no numerically safe pivot for the chosen leaving variable at iteration <%zd> (all "
                       "candidates < %e).",
                       static_cast<size_t>(iterations_), opt_.min_pivot);
                return loop_end::failure;
            }
            // The row proves infeasibility only when the nonbasic variables
            // together cannot move x_p back to its bound; candidates too small
            // for the pivot tolerance may still do it.
            double reach = 0.0;
            for (size_t j : alpha_list_) {
                if (basis_.where[j] >= 0 || reach == inf) continue;
                const double aj = s * alpha_[j];
                if (std::fabs(aj) <= 1e-11) continue;
                const bool has_lo = std::isfinite(lo_[j]), has_up = std::isfinite(up_[j]);
                if (has_lo && has_up && lo_[j] == up_[j]) continue;
                const bool at_upper = has_up && values_.x[j] == up_[j] && !(has_lo && values_.x[j] == lo_[j]);
                if (!has_lo && !has_up) reach = inf;
                else if ((!at_upper && aj > 0) || (at_upper && aj < 0)) reach += std::fabs(aj) * (up_[j] - lo_[j]);
            }
            if (reach >= std::fabs(delta) - ptol) {
                BH_LOG(logs::info, unit,
                       "Dual: infeasibility not proven at iteration <%zd>; finishing with the primal simplex.",
                       static_cast<size_t>(iterations_));
                dual_gave_up_ = true;
                return loop_end::done;
            }
            status_ = simplex_status::dual_unbounded;
            return loop_end::done;
        }

        // Entering column.
        std::fill(col_.begin(), col_.end(), 0.0);
        load_column(q, col_.data());
        basis_.ftran(col_.data(), true);
        const double a_row = alpha_[q];
        const double b_col = col_[r];
        if (std::fabs(b_col) < opt_.min_pivot ||
            std::fabs(a_row - b_col) > (std::min(std::fabs(a_row), std::fabs(b_col)) + 1.0) * 1e-6) {
            if (!fresh) {
                basis_.invalidate();
                reason = 1;
                fresh = true;
                continue;
            }
            // A fresh factorisation that still disagrees with the row is
            // inaccurate itself: later ones pivot more stably.
            if (raise_lu_threshold()) {
                basis_.invalidate();
                reason = 1;
                continue;
            }
            if (std::fabs(b_col) < opt_.min_pivot) {
                BH_LOG(logs::info, unit, "Dual: excluding unsafe entering col %zd (|alpha| = %e < %e); re-selecting.",
                       q, std::fabs(b_col), opt_.min_pivot);
                excluded_[q] = 1;
                excluded_list_.push_back(q);
                continue;
            }
        }
        if (!fresh) {
            bool drifted = false;
            costs_.get_precision_reduced_cost(q, col_.data(), basis_, drifted);
            if (drifted) {
                basis_.invalidate();
                reason = 4;
                fresh = true;
                continue;
            }
        }
        fresh = false;
        // A small cost shift keeps every dual step positive.
        {
            const double aq = s * alpha_[q];
            const double l_min = opt_.ministep * dtol;
            if (opt_.entering_shift && aq > 0.0 && costs_.values[q] < l_min) {
                costs_.costs[q] += l_min - costs_.values[q];
                costs_.values[q] = l_min;
                costs_.costs_shifted = true;
            } else if (opt_.entering_shift && aq < 0.0 && costs_.values[q] > -l_min) {
                costs_.costs[q] += -l_min - costs_.values[q];
                costs_.values[q] = -l_min;
                costs_.costs_shifted = true;
            }
        }
        const double theta_d = costs_.values[q] / (s * alpha_[q]);
        // Long runs of dual steps that gain nothing: perturb the costs once.
        const double gain = theta_d * std::fabs(delta);
        if (gain <= 1e-12 || (gain <= 1e-3 && gain <= 1e-12 * (1.0 + std::fabs(objective_value())))) {
            if (++stalled_ >= 300 && perturb_rounds_ < 10) {
                perturb_costs();
                stalled_ = 0;
            }
        } else {
            stalled_ = 0;
        }

        // Bound flips.
        if (!flips_.empty()) {
            std::fill(flip_rhs_.begin(), flip_rhs_.end(), 0.0);
            for (size_t j : flips_) {
                const double nv = values_.x[j] == lo_[j] ? up_[j] : lo_[j];
                const double dx = nv - values_.x[j];
                values_.x[j] = nv;
                if (j < n_) {
                    for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) flip_rhs_[a_row_[e]] -= a_val_[e] * dx;
                } else {
                    flip_rhs_[j - n_] -= dx;
                }
            }
            basis_.ftran(flip_rhs_.data());
            for (size_t k = 0; k < m_; ++k) values_.x[basis_.head[k]] += flip_rhs_[k];
            delta = values_.x[p] - target;
        }
        costs_.update_after_pivot(theta_d * s, alpha_, alpha_list_, basis_, q, p, -theta_d * s);
        if (dse) dual_norms_.update_after_pivot(r, col_.data(), rho_.data(), basis_);
        values_.update_on_pivoting(col_.data(), q, delta / b_col, basis_);
        update_and_pivot(q, r, target, alpha_[q], true);
        ++iterations_;
        ++total_iterations_;
        print_iteration(false, p, q, "", false);
    }
}

// --- primal simplex ------------------------------------------------------------------------------

// Long-step ratio test of phase one: the breakpoints of the sum of
// infeasibilities along the direction, taken in ratio order while the slope
// stays positive; the largest pivot among them leaves. Returns the leaving
// position (none: bound flip or no breakpoint), the step and the target.
size_t simplex_solver::primal_long_step_ratio(double dir, double slope, double range, double piv_tol,
                                              double& theta, double& target) {
    const double ptol = opt_.primal_tol;
    cands_.clear();
    for (size_t k = 0; k < m_; ++k) {
        const double g = dir * col_[k];  // x of position k falls at rate g
        if (std::fabs(g) <= piv_tol) continue;
        const size_t j = basis_.head[k];
        const double x = values_.x[j], l = lo_[j], u = up_[j], a = std::fabs(g);
        if (g > 0) {
            if (x > u + ptol) {
                const double r = (x - u) / g;
                if (r < range) cands_.push_back({k, r, a, u});
                if (std::isfinite(l)) {
                    const double r2 = (x - l + ptol) / g;
                    if (r2 < range) cands_.push_back({k, r2, a, l});
                }
            } else if (x >= l - ptol && std::isfinite(l)) {
                const double r = std::max((x - l + ptol) / g, 0.0);
                if (r < range) cands_.push_back({k, r, a, l});
            }
        } else {
            if (x < l - ptol) {
                const double r = (l - x) / -g;
                if (r < range) cands_.push_back({k, r, a, l});
                if (std::isfinite(u)) {
                    const double r2 = (u + ptol - x) / -g;
                    if (r2 < range) cands_.push_back({k, r2, a, u});
                }
            } else if (x <= u + ptol && std::isfinite(u)) {
                const double r = std::max((u + ptol - x) / -g, 0.0);
                if (r < range) cands_.push_back({k, r, a, u});
            }
        }
    }
    theta = range;
    target = 0.0;
    if (cands_.empty()) return none;
    // Heap top: smallest ratio, then larger pivot, then smaller position.
    auto later = [](const candidate& a, const candidate& b) {
        if (a.ratio != b.ratio) return a.ratio > b.ratio;
        if (a.magnitude != b.magnitude) return a.magnitude < b.magnitude;
        return a.j > b.j;
    };
    std::make_heap(cands_.begin(), cands_.end(), later);
    size_t r = none;
    double best = 0.0;
    size_t end = cands_.size();
    while (end > 0 && slope > 0.0) {
        std::pop_heap(cands_.begin(), cands_.begin() + static_cast<std::ptrdiff_t>(end), later);
        const candidate& c = cands_[--end];
        if (c.magnitude > best) {
            best = c.magnitude;
            r = c.j;
            theta = c.ratio;
            target = c.harris;
        }
        slope -= c.magnitude;
    }
    return r;
}

simplex_solver::loop_end simplex_solver::primal_minimize(bool phase_one) {
    print_iteration(true, none, none, "", true);
    iterations_ = 0;
    const bool steep = rule_ == pricing_rule_kind::steepest_edge;
    const bool devex = rule_ == pricing_rule_kind::devex;
    const double ptol = opt_.primal_tol;
    const double dtol = opt_.dual_tol;
    bool fresh = basis_.get_update_count() == 0;
    loop_end why = loop_end::done;
    primal_norms_.devex_reset_period = opt_.devex_reset_period;
    primal_norms_.init_devex_col_norms = opt_.init_devex_col_norms;
    primal_norms_.reset_devex(cols_);
    bool steep_stale = steep;
    int reason = 0;
    for (;;) {
        if (limits_hit(why)) return why;
        if (basis_.get_update_count() >= opt_.refactor_period || !basis_.is_valid() ||
            (steep_stale && basis_.get_update_count() != 0)) {
            if (!refactorize()) {
                BH_LOG(logs::error, unit, "Primal: basis refactorization failed at iteration <%zd>",
                       static_cast<size_t>(iterations_));
                return loop_end::failure;
            }
            correct_errors_on_variable_values();
            if (steep_stale && reason == 0) reason = 3;
            print_iteration(true, none, none, reason_text(reason), false);
            reason = 0;
        }
        if (steep_stale) {
            if (!primal_norms_.compute_edge_squared_norms(cols_, basis_, lo_, up_,
                                                          [&] { return limits_hit(why); }))
                return why;
            steep_stale = false;
        }
        // Costs of this iteration and the duals.
        bool infeasible = false;
        for (size_t k = 0; k < m_; ++k) {
            const size_t j = basis_.head[k];
            if (phase_one) {
                double c = 0.0;
                if (values_.x[j] > up_[j] + ptol) c = 1.0;
                else if (values_.x[j] < lo_[j] - ptol) c = -1.0;
                if (c != 0.0) infeasible = true;
                costs_.duals[k] = c;
            } else {
                costs_.duals[k] = costs_.costs[j];
            }
        }
        if (phase_one && !infeasible) {
            if (!fresh) {
                basis_.invalidate();
                fresh = true;
                reason = 6;
                continue;
            }
            status_ = simplex_status::primal_feasible;
            return loop_end::done;
        }
        basis_.btran(costs_.duals.data());
        // Pricing on the reduced costs of the nonbasic non-fixed variables.
        for (size_t j = 0; j < nt_; ++j) {
            if (basis_.where[j] >= 0) continue;
            if (lo_[j] == up_[j]) continue;
            double dj = phase_one ? 0.0 : costs_.costs[j];
            if (j < n_) {
                for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) dj -= a_val_[e] * costs_.duals[a_row_[e]];
            } else {
                dj -= costs_.duals[j - n_];
            }
            costs_.values[j] = dj;
        }
        primal_prices_.dual_feasibility_tolerance = dtol;
        const size_t q = primal_prices_.choose_entering(
            costs_.values, values_.x, lo_, up_, basis_,
            steep ? &primal_norms_.steepest_edge_weights : devex ? &primal_norms_.devex_weights : nullptr);
        if (q == none) {
            if (!fresh) {
                BH_LOG(logs::info, unit, "Primal optimal reached, double checking.");
                basis_.invalidate();
                fresh = true;
                reason = 6;
                continue;
            }
            if (phase_one) {
                BH_LOG(logs::info, unit, "Infeasible problem! infeasibility = %f", sum_infeasibilities());
                status_ = simplex_status::primal_infeasible;
            } else {
                status_ = simplex_status::optimal;
            }
            return loop_end::done;
        }
        const double dir = costs_.values[q] < 0.0 ? 1.0 : -1.0;
        std::fill(col_.begin(), col_.end(), 0.0);
        load_column(q, col_.data());
        basis_.ftran(col_.data(), true);
        if (steep) {
            // The entering weight is checked against its exact value.
            double exact = 1.0;
            for (size_t k = 0; k < m_; ++k) exact += col_[k] * col_[k];
            const double old = primal_norms_.steepest_edge_weights[q];
            primal_norms_.steepest_edge_weights[q] = exact;
            if (std::fabs((std::sqrt(exact) - std::sqrt(old)) / std::sqrt(exact)) > opt_.norm_recompute_threshold) {
                steep_stale = true;
                reason = 3;
                continue;
            }
            if (old < 0.25 * exact) continue;
        }
        const double range = up_[q] - lo_[q];
        const double piv_tol = fresh ? opt_.min_pivot : opt_.ratio_zero;
        size_t r = none;
        double theta = range, mag = 0.0, target = 0.0;
        if (phase_one) {
            r = primal_long_step_ratio(dir, std::fabs(costs_.values[q]), range, piv_tol, theta, target);
            if (r != none) {
                mag = std::fabs(col_[r]);
                // The step that puts the leaving variable exactly on its target.
                theta = std::max((values_.x[basis_.head[r]] - target) / (dir * col_[r]), 0.0);
            }
        }
        // Ratio test (Harris) of phase two.
        double bound = range;
        for (size_t k = 0; k < m_ && !phase_one; ++k) {
            const double g = dir * col_[k];
            if (std::fabs(g) <= piv_tol) continue;
            const size_t j = basis_.head[k];
            const double l = lo_[j], u = up_[j];
            if (g > 0 && std::isfinite(l)) bound = std::min(bound, (values_.x[j] - l + ptol) / g);
            else if (g < 0 && std::isfinite(u)) bound = std::min(bound, (u + ptol - values_.x[j]) / -g);
        }
        if (!phase_one && !(range <= bound)) {
            for (size_t k = 0; k < m_; ++k) {
                const double g = dir * col_[k];
                if (std::fabs(g) <= piv_tol) continue;
                const size_t j = basis_.head[k];
                const double l = lo_[j], u = up_[j];
                double ratio;
                double t;
                if (g > 0 && std::isfinite(l)) {
                    ratio = (values_.x[j] - l) / g;
                    t = l;
                } else if (g < 0 && std::isfinite(u)) {
                    ratio = (u - values_.x[j]) / -g;
                    t = u;
                } else {
                    continue;
                }
                if (ratio > bound) continue;
                if (std::fabs(g) > mag) {
                    mag = std::fabs(g);
                    r = k;
                    theta = std::max(ratio, 0.0);
                    target = t;
                }
            }
        }
        if (r == none && !std::isfinite(range)) {
            if (!fresh) {
                BH_LOG(logs::info, unit, "Infinite step length, double checking...");
                basis_.invalidate();
                fresh = true;
                reason = 6;
                continue;
            }
            if (phase_one) {
                BH_LOG(logs::warning, unit, "Unbounded feasibility problem!?");
                status_ = simplex_status::abnormal;
            } else {
                status_ = simplex_status::primal_unbounded;
            }
            return loop_end::done;
        }
        if (r != none && mag < opt_.min_pivot && !fresh) {
            basis_.invalidate();
            fresh = true;
            reason = 1;
            continue;
        }
        fresh = false;
        values_.update_on_pivoting(col_.data(), q, dir * theta, basis_);
        if (r == none) {
            values_.x[q] = dir > 0 ? up_[q] : lo_[q];
            ++iterations_;
            ++total_iterations_;
            print_iteration(true, none, q, "", false);
            continue;
        }
        const size_t p = basis_.head[r];
        if (steep || devex) {
            std::fill(rho_.begin(), rho_.end(), 0.0);
            rho_[r] = 1.0;
            basis_.btran(rho_.data());
            compute_update_row(rho_.data());
            if (steep)
                primal_norms_.update_steepest_edge(r, p, q, cols_, basis_, col_.data(), alpha_, alpha_list_, lo_, up_);
            else
                primal_norms_.update_devex(r, p, q, cols_, basis_, col_.data(), alpha_, alpha_list_);
        }
        update_and_pivot(q, r, target, (steep || devex) ? alpha_[q] : col_[r], steep || devex);
        ++iterations_;
        ++total_iterations_;
        print_iteration(true, p, q, "", false);
    }
}

// --- driver --------------------------------------------------------------------------------------

// A crash basis whose condition bound exceeds the threshold, or whose basic
// values overflow, gives way to the all-slack basis.
bool simplex_solver::slack_basis_fallback() {
    bool slack = true;
    for (size_t k = 0; k < m_ && slack; ++k) slack = basis_.head[k] == n_ + k;
    if (slack) return true;
    double norm = 0.0;
    for (size_t i = 0; i < m_; ++i) costs_.duals[i] = 0.0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        if (j < n_) {
            for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) costs_.duals[a_row_[e]] += std::fabs(a_val_[e]);
        } else {
            costs_.duals[j - n_] += 1.0;
        }
    }
    for (size_t i = 0; i < m_; ++i) norm = std::max(norm, costs_.duals[i]);
    const double bound = norm * basis_.inverse_norm_bound();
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
        basis_.where[out] = -1;
        set_nonbasic_at_bound(out);
    }
    for (size_t k = 0; k < m_; ++k) {
        basis_.head[k] = n_ + k;
        basis_.where[n_ + k] = static_cast<int64_t>(k);
        dual_norms_.squared_norms[k] = 1.0;
    }
    if (!refactorize()) {
        BH_LOG(logs::error, unit, "Initial basis refactorization failed");
        return false;
    }
    return true;
}

// The all-slack basis without the fixed logicals of equality rows, completed
// by the triangular crash; rows it leaves open keep their logical.
void simplex_solver::initial_basis() {
    const int code = static_cast<int>(opt_.initial_rule);
    if (opt_.initial_rule == initial_basis_kind::none) return;
    if (opt_.initial_rule == initial_basis_kind::maros) {
        BH_LOG(logs::error, unit, "complete_maros_basis() is not implemented: only_allow_zero_cost_column = %d",
               opt_.use_dual_simplex ? 1 : 0);
        return;
    }
    std::vector<size_t> basis(basis_.head.begin(), basis_.head.end());
    size_t emptied = 0;
    for (size_t p = 0; p < m_; ++p)
        if (lo_[n_ + p] == up_[n_ + p]) {
            basis[p] = crash_empty;
            ++emptied;
        }
    if (!emptied) {
        BH_LOG(logs::warning, unit,
               "Crash is set to (%d) but there is no equality rows to remove from initial all slack basis. Starting "
               "from there.",
               code);
        return;
    }
    BH_LOG(logs::info, unit, "Trying to remove %zd fixed variables from the initial basis.", emptied);
    if (opt_.initial_rule == initial_basis_kind::bixby) {
        if (opt_.use_scaling)
            BH_LOG(logs::error, unit, "complete_bixby_basis is not implemented. Candidates size = %zd", m_);
        else
            BH_LOG(logs::warning, unit,
                   "Bixby initial basis algorithm requires the problem to be scaled. Skipping Bixby's algorithm.");
        return;
    }
    crash_problem pr;
    pr.m = m_;
    pr.n = n_;
    pr.start = a_start_.data();
    pr.rows = a_row_.data();
    pr.values = a_val_.data();
    pr.cost = costs_.costs.data();
    pr.lower = lo_.data();
    pr.upper = up_.data();
    complete_triangular_basis(basis, pr, opt_.use_dual_simplex, 1000.0, 0.001);
    for (size_t p = 0; p < m_; ++p) {
        if (basis[p] == crash_empty) basis[p] = n_ + p;
        if (basis[p] == basis_.head[p]) continue;
        const size_t out = basis_.head[p];
        basis_.where[out] = -1;
        set_nonbasic_at_bound(out);
        basis_.head[p] = basis[p];
        basis_.where[basis[p]] = static_cast<int64_t>(p);
    }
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

result_status simplex_solver::do_solve() {
    if (!model_) {
        BH_LOG(logs::error, unit, "Input model has not been created (solve)");
        return result_status::error;
    }
    if (model_->get_rows() == 0 || model_->get_cols() == 0 || model_->is_empty()) {
        BH_LOG(logs::error, unit, "Initial dual model is empty!");
        return result_status::error;
    }
    if (!model_->check_sizes()) {
        BH_LOG(logs::error, unit, "Initial dual model has invalid sizes! LP model: %s",
               model_->get_storage() ? model_->get_storage()->to_string().c_str() : "");
        return result_status::error;
    }
    {
        // The working copy: the model's matrix, bounds and sides, n + m columns.
        const size_t bytes = model_->get_cells() * 4 * (sizeof(double) + sizeof(size_t)) +
                             (model_->get_fucols() + model_->get_rows()) * 6 * sizeof(double);
        if (!work_ || !sys::can_reserve(bytes)) {
            BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "dual model");
            return result_status::error;
        }
        if (!work_->assign_from(*model_)) return result_status::error;
        work_->get_basis_matrix().set_zero_count_threshold(opt_.zero_count_limit);
    }
    if (!build_working()) return result_status::error;
    phase_ = 1;
    status_ = simplex_status::init;
    phase1_iters_ = phase2_iters_ = total_iterations_ = 0;
    refactor_count_ = 0;
    perturbed_ = false;
    perturb_rounds_ = 0;
    stalled_ = 0;
    dual_gave_up_ = false;
    rule_ = opt_.feasibility_rule;
    for (size_t i = 0; i < m_; ++i) {
        basis_.head[i] = n_ + i;
        basis_.where[n_ + i] = static_cast<int64_t>(i);
    }
    for (size_t j = 0; j < n_; ++j) {
        costs_.values[j] = costs_.costs[j];
        set_nonbasic_at_bound(j);
    }
    if (!opt_.use_dual_simplex) {
        // The primal starts each column on its bound of smaller magnitude;
        // the singleton crash then moves the singleton columns by their cost.
        for (size_t j = 0; j < n_; ++j)
            if (std::isfinite(lo_[j]) && std::isfinite(up_[j]))
                values_.x[j] = lo_[j] == up_[j] || std::fabs(up_[j]) > std::fabs(lo_[j]) ? lo_[j] : up_[j];
        singleton_crash();
    }
    initial_basis();
    if (!refactorize()) {
        BH_LOG(logs::error, unit, "Initial basis refactorization failed");
        return result_status::error;
    }
    if (!slack_basis_fallback()) return result_status::error;
    // Dual weights of a basis that is not all-slack: the squared norms of
    // the rows of its inverse.
    bool slack_basis = true;
    for (size_t k = 0; k < m_ && slack_basis; ++k) slack_basis = basis_.head[k] >= n_;
    if (!slack_basis) dual_norms_.compute_edge_squared_norms(basis_);
    values_.recompute_for_basic_variables(cols_, basis_);
    costs_.compute_reduced_costs(cols_, basis_);
    log_basic_variable_statistics();

    auto finish = [&](loop_end why) -> result_status {
        if (why == loop_end::limit_time) {
            store_solution();
            return result_status::timeout;
        }
        if (why == loop_end::failure) return result_status::error;
        if (why == loop_end::limit_iter) {
            if (status_ == simplex_status::init) return result_status::unknown;
            return result_status::feasible;
        }
        return result_status::unknown;
    };

    bool primal_route = !opt_.use_dual_simplex;
    if (opt_.use_dual_simplex && opt_.perturb_costs_in_dual) {
        perturb_costs();
        costs_.compute_reduced_costs(cols_, basis_);
    }
    if (opt_.use_dual_simplex) {
        if (costs_.shift_dual_infeasibilities(opt_.dual_tol, false, lo_, up_, basis_)) {
            // Artificial bounds: the dual infeasibilities are minimised over a box.
            std::vector<double> save_lo = lo_, save_up = up_;
            for (size_t j = 0; j < nt_; ++j) {
                const bool has_lo = std::isfinite(lo_[j]), has_up = std::isfinite(up_[j]);
                if (!has_lo && !has_up) {
                    lo_[j] = -1000.0;
                    up_[j] = 1000.0;
                } else if (has_lo && !has_up) {
                    lo_[j] = 0.0;
                    up_[j] = 1.0;
                } else if (!has_lo && has_up) {
                    lo_[j] = -1.0;
                    up_[j] = 0.0;
                } else {
                    lo_[j] = 0.0;
                    up_[j] = 0.0;
                }
            }
            for (size_t j = 0; j < nt_; ++j)
                if (basis_.where[j] < 0) set_nonbasic_at_bound(j);
            values_.recompute_for_basic_variables(cols_, basis_);
            const loop_end why = dual_minimize();
            phase1_iters_ += iterations_;
            dual_gave_up_ = false;
            lo_.swap(save_lo);
            up_.swap(save_up);
            if (why != loop_end::done) {
                for (size_t j = 0; j < nt_; ++j)
                    if (basis_.where[j] < 0) set_nonbasic_at_bound(j);
                if (basis_.is_valid()) values_.recompute_for_basic_variables(cols_, basis_);
                return finish(why);
            }
            costs_.costs = costs_.original_costs;
            costs_.costs_shifted = false;
            perturbed_ = false;
            perturb_rounds_ = 0;
            stalled_ = 0;
            if (!refactorize()) return result_status::error;
            costs_.compute_reduced_costs(cols_, basis_);
            for (size_t j = 0; j < nt_; ++j)
                if (basis_.where[j] < 0) set_nonbasic_at_bound(j);
            values_.recompute_for_basic_variables(cols_, basis_);
            if (costs_.shift_dual_infeasibilities(opt_.dual_tol + 1e-6, false, lo_, up_, basis_)) {
                // The box left some variables dual infeasible: their costs are
                // shifted, the dual goes on, and the re-optimisation after the
                // shifts are removed finishes with the primal.
                BH_LOG(logs::warning, unit, "Infeasible after first phase.");
                costs_.shift_dual_infeasibilities(opt_.dual_tol, true, lo_, up_, basis_);
                status_ = simplex_status::dual_feasible;
            } else {
                costs_.shift_dual_infeasibilities(opt_.dual_tol, true, lo_, up_, basis_);
                status_ = simplex_status::dual_feasible;
            }
        } else {
            flip_boxed_to_dual_feasible();
            values_.recompute_for_basic_variables(cols_, basis_);
            status_ = simplex_status::dual_feasible;
        }
        BH_LOG(logs::notice, unit, "|============================================================================|============");
    }
    if (primal_route) {
        rule_ = opt_.feasibility_rule;
        const loop_end why = primal_minimize(true);
        phase1_iters_ += iterations_;
        BH_LOG(logs::notice, unit, "|============================================================================|============");
        if (why != loop_end::done) return finish(why);
        show_deviations();
        if (status_ != simplex_status::primal_feasible) {
            BH_LOG(logs::error, unit, "Problem should be feasible after {phase 1}");
            if (status_ == simplex_status::primal_infeasible) return result_status::infeasible;
            return result_status::error;
        }
    }
    phase_ = 2;
    rule_ = opt_.optimization_rule;
    for (int pass = 0; pass < 8; ++pass) {
        loop_end why;
        const bool dual = status_ == simplex_status::dual_feasible;
        if (dual) why = dual_minimize();
        else why = primal_minimize(false);
        phase2_iters_ += iterations_;
        BH_LOG(logs::notice, unit, "|============================================================================|============");
        if (why != loop_end::done) return finish(why);
        if (dual_gave_up_) {
            // The primal decides feasibility from the basis the dual reached.
            dual_gave_up_ = false;
            if (costs_.costs_shifted) {
                costs_.costs = costs_.original_costs;
                costs_.costs_shifted = false;
            }
            phase_ = 1;
            const loop_end w = primal_minimize(true);
            phase2_iters_ += iterations_;
            phase_ = 2;
            if (w != loop_end::done) return finish(w);
            if (status_ != simplex_status::primal_feasible) break;
            continue;
        }
        if (status_ != simplex_status::optimal) break;
        // Remove cost shifts and check the final basis afresh.
        if (costs_.costs_shifted) {
            costs_.costs = costs_.original_costs;
            costs_.costs_shifted = false;
            perturbed_ = false;
            perturb_rounds_ = 0;
            stalled_ = 0;
        }
        if (!refactorize()) {
            BH_LOG(logs::warning, unit, "Post-phase-II basis refactorization failed; solution validity may be reduced.");
            break;
        }
        values_.recompute_for_basic_variables(cols_, basis_);
        costs_.compute_reduced_costs(cols_, basis_);
        show_deviations();
        bool primal_bad = false;
        for (size_t k = 0; k < m_ && !primal_bad; ++k) {
            const size_t j = basis_.head[k];
            if (values_.x[j] < lo_[j] - opt_.primal_tol || values_.x[j] > up_[j] + opt_.primal_tol) primal_bad = true;
        }
        bool dual_bad = false;
        for (size_t j = 0; j < nt_ && !dual_bad; ++j) {
            if (basis_.where[j] >= 0 || lo_[j] == up_[j]) continue;
            if ((costs_.values[j] < -opt_.dual_tol && values_.x[j] < up_[j]) || (costs_.values[j] > opt_.dual_tol && values_.x[j] > lo_[j]))
                dual_bad = true;
        }
        if (!primal_bad && !dual_bad) break;
        if (primal_bad && !dual_bad) {
            BH_LOG(logs::info, unit, "Re-optimizing with dual simplex ...");
            status_ = simplex_status::dual_feasible;
        } else if (!primal_bad) {
            BH_LOG(logs::info, unit, "Re-optimizing with primal simplex ...");
            status_ = simplex_status::primal_feasible;
        } else {
            BH_LOG(logs::warning, unit, "OPTIMAL reported, yet both infeasibilities above tolerance.");
            // Regain primal feasibility first.
            phase_ = 1;
            const loop_end w = primal_minimize(true);
            phase2_iters_ += iterations_;
            phase_ = 2;
            if (w != loop_end::done) return finish(w);
            if (status_ != simplex_status::primal_feasible) break;
        }
    }
    if (status_ == simplex_status::dual_unbounded && phase_ == 2) status_ = simplex_status::primal_infeasible;
    store_solution();
    if (opt_.solution_verify && status_ == simplex_status::optimal)
        model_->solution_verification(true, opt_.constraint_check_tol);
    return result_of(status_);
}

}  // namespace bh::vorn
