#pragma once
// Bounded primal and dual simplex over an LU-factorised basis.
// Variables 0..n-1 are the structural columns, n..n+m-1 the logical columns
// (logical n+i has the unit column of row i and the bounds [-U_i, -L_i]).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "framework/random_generator.h"
#include "framework/timer.h"
#include "lp/vorn/basis_representation.h"
#include "lp/vorn/dual_model.h"
#include "lp/vorn/edge_norms.h"
#include "lp/vorn/pricing.h"
#include "lp/vorn/reduced_costs.h"
#include "lp/vorn/singular_basis.h"
#include "lp/vorn/update_row.h"
#include "lp/vorn/variable_values.h"
#include "lp/vorn/variables_info.h"
#include "lp/vorn/vorn_params.h"
#include "model/lp_model.h"
#include "model/lp_storage.h"
#include "model/result_status.h"

namespace bh::vorn {

enum class simplex_status : uint8_t {
    abnormal = 0,
    optimal = 1,
    primal_infeasible = 2,
    dual_infeasible = 3,
    infeasible_or_unbounded = 4,
    primal_unbounded = 5,
    dual_unbounded = 6,
    init = 7,
    primal_feasible = 8,
    dual_feasible = 9,
    invalid_problem = 10
};
const char* simplex_status_text(simplex_status status) noexcept;

// Result code of a solve for a final simplex status.
result_status result_of(simplex_status status) noexcept;

// Outcome of a primal ratio test: the leaving basis position (SIZE_MAX: the
// entering variable moves to its other bound), the step, the leaving
// variable's target value, and whether the basis must be refactorised first.
struct primal_leaving_result {
    size_t row = SIZE_MAX;
    double step = 0.0;
    double target = 0.0;
    bool refactor = false;
};

class simplex_solver {
public:
    struct options {
        bool use_dual_simplex = true;
        bool use_scaling = false;
        bool use_random_generator = true;
        bool show_solution_progress = true;
        bool entering_shift = true;  // shift the entering cost to keep dual steps positive
        // The largest best score that still means no candidate: 0, so that a
        // real infeasibility divided by a huge weight is not taken for none.
        double pricing_score_floor = 0.0;
        double empty_column_norm = 1.0;  // the squared norm an empty column is priced with
        // A dual pivot small against the entering column's largest entry
        // (vorn.primal_small_pivot_threshold) is taken only after a
        // refactorisation. Off: the refactorisation cannot change the column,
        // the same pivot is taken with the exact reduced costs that follow,
        // and pilot87 refactorises at one pivot in ten (three times slower).
        bool column_relative_small_pivot = false;
        // The bound flips of a dual step made at the start of the next
        // iteration, after the primal step. Off: they are made before it, so
        // that a leaving value the flips bring back from beyond the double
        // range (x + 1e308 y <= 4 with y at its upper bound 10) gives a
        // finite step; after it, the step overflows, no value moves, and the
        // dual goes round the same two pivots for ever.
        bool flips_after_pivot = false;
        // A refactorisation the primal asks for (a small pivot, a check)
        // comes before every later iteration that follows an update, to the
        // end of the call. Off: before the next one only; on, pilot87's
        // primal refactorises 3,385 times instead of 282 and takes 42 s
        // instead of 7.6.
        bool forced_refactor_stays = false;
        // The dual checks the updated reduced cost of each entering column
        // against its value from the column (vorn.recomp_reduc_costs_threshold)
        // and refactorises on a drift. Off: pilot87's dual wanders for
        // 190,881 iterations and ends at 302.5397 for 301.7103.
        bool dual_drift_check = true;
        // A dual phase one that ends with variables still dual infeasible
        // under their own bounds shifts their costs and goes on with the
        // dual. Off: the run ends dual infeasible, which pilot (optimum
        // -557.49) is not.
        bool shift_after_phase_one = true;
        // Every refactorisation of the dual computes the reduced costs afresh,
        // not only a forced one (on: 93,121 netlib iterations instead of 90,783).
        bool exact_costs_on_refactor = false;
        // Once no flip can come, the dual ratio test sorts only the
        // candidates before the largest pivot in ratio order and those with
        // an equal pivot. Off: every candidate within the limit (the same
        // choice, at the cost of the larger sort).
        bool sort_before_largest_pivot = true;
        pricing_rule_kind feasibility_rule = pricing_rule_kind::steepest_edge;
        pricing_rule_kind optimization_rule = pricing_rule_kind::steepest_edge;
        double primal_tol = 1e-8;
        double dual_tol = 1e-8;
        double drop_tol = 1e-14;
        double eta_drop_tol = 1e-14;  // column entries left out of a product-form eta (vorn.drop_tolerance)
        double harris_ratio = 0.5;
        double ministep = 0.01;
        double min_pivot = 1e-6;
        double primal_small_pivot = 1e-6;
        double dual_small_pivot = 1e-4;
        double ratio_zero = 1e-9;
        double refactor_threshold = 1e-9;
        double solut_feasib_tol = 1e-6;
        double initial_condition_threshold = 1e50;
        double norm_recompute_threshold = 100.0;  // relative drift that makes edge weights unreliable
        double time_limit = 0.0;  // seconds, 0 = none
        double recomp_reduc_costs_threshold = 1e-8;  // relative drift of an entering reduced cost
        double constraint_check_tol = 1e-6;
        bool singleton_crash = true;        // primal start: singleton columns at their cost's bound
        bool perturb_costs_in_dual = false; // perturb the costs before the dual starts
        bool solution_verify = false;       // the solver checks the solution it stores
        bool dual_price_prior_norm = false; // dual scores infeasibility / weight
        bool init_devex_col_norms = true;   // Devex weights start from the column norms
        initial_basis_kind initial_rule = initial_basis_kind::triangular;
        uint64_t refactor_period = 64;
        uint64_t devex_reset_period = 150;
        uint64_t iteration_limit = UINT64_MAX;
        uint64_t reoptimization_limit = 64;  // phase-two passes that may end optimal
        uint64_t display_frequency = 1000;
        uint32_t seed = 25;
    };

    simplex_solver();

    // Reads the parameters and makes a new empty model.
    bool init();
    // Fills the model from the store.
    bool load_from_storage(const std::shared_ptr<lp::lp_storage>& storage);
    // Solves the loaded model: 30, 20, 22, 10, 0, 101 or 102; the solution
    // goes into the model. A small model's 20 or 22, its 101 after a primal
    // phase one without a verdict, and any 30 or 101 of a small model at
    // risk are decided again in exact arithmetic (see solve_exactly).
    result_status solve();
    // The loaded model decided in rational arithmetic when it is small:
    // 30 with the solution, statuses and costs filled as a solve fills
    // them, 20, or 22 with a point; unknown when it does not fit, is
    // stopped by the time limit, stays undecided or was decided already
    // since the last solve; with at_risk_only, also when the model is not
    // at risk (see math::exact_lp_at_risk); with keep_if_rounding, also when
    // it is infeasible only by the rounding of its sides (the caller's
    // verdict is not infeasible and stands; an unboundedness, with
    // unbounded_verdict, only where the widened model is unbounded too).
    result_status solve_exactly(bool at_risk_only = false, bool keep_if_rounding = false,
                                bool unbounded_verdict = false);
    void section(const char* name) const;

    options& get_options() noexcept { return opt_; }
    const std::shared_ptr<lp::lp_model>& get_model() const noexcept { return model_; }
    void set_model(std::shared_ptr<lp::lp_model> model) { model_ = std::move(model); }
    // The working copy of the last solve (logical columns reserved).
    const std::shared_ptr<dual_model>& get_work_model() const noexcept { return work_; }
    simplex_status get_status() const noexcept { return status_; }
    uint64_t get_phase1_iterations() const noexcept { return phase1_iters_; }
    uint64_t get_phase2_iterations() const noexcept { return phase2_iters_; }
    uint64_t get_refactorizations() const noexcept { return refactor_count_; }
    const events::timer& get_timer() const noexcept { return timer_; }
    // Kinds and statuses of the last solve.
    const std::shared_ptr<variables_info>& get_variables_info() const noexcept { return info_; }
    const BasisRepresentation& get_basis() const noexcept { return basis_; }
    // The duals and reduced costs of the last solve, of its minimising form.
    const reduced_costs& get_reduced_costs() const noexcept { return costs_; }
    double get_elapsed_seconds() const noexcept;

private:
    enum class loop_end : uint8_t { done, limit_iter, limit_time, failure };

    result_status do_solve();
    // The solve without the huge limits first, then with them (see do_solve).
    result_status solve_with_limits();
    result_status solve_once();
    // Models holding values of huge_limit or more: a verdict stands only
    // after its check at the model's scale; on any model, an optimum marked
    // short and a ray in doubt do not stand.
    bool verdict_holds(result_status result);
    // No column's reduced cost, in the model's units and against the size of
    // its terms, improves the last solve's optimum, and its objective is the
    // one of its basis to the rounding of their terms.
    bool optimum_holds();
    // The objective the optimum of the last solve may still miss: each
    // nonbasic variable's dual infeasibility times the distance it may move
    // (see move_reach), in the model's units. With scale, each variable's
    // factor on the dual tolerance that keeps its share below share x the
    // objective's size.
    double objective_shortfall(std::vector<double>* scale = nullptr, double share = 0.0);
    double move_reach(size_t j, bool increase) const;
    // An optimum whose shortfall exceeds its bound (1e-7 of the objective's
    // size) goes on with the primal under the tolerances of that scale;
    // true when it is then within it.
    bool optimum_at_scale(loop_end& why);
    // The final basis afresh: its factors, every nonbasic value on the
    // bound of its status, the reduced costs without shifts; false when
    // the factorisation fails.
    bool refresh_final_basis();
    // A basic value off its bounds beyond the primal tolerance, or floor
    // when larger (a logical of a huge model's row beyond the rounding of
    // its terms, row_sizes_).
    bool basic_off_bounds(double floor = 0.0) const;
    // A basic value off its bounds by far more than the primal tolerance (a
    // thousand times, or 1e-6 of its size): phase two has lost feasibility.
    bool feasibility_lost() const;
    // The primal's unbounded direction (q moves by dir) against the
    // model's own limits and costs.
    bool ray_holds(size_t q, double dir) const;
    // Limits at or beyond these magnitudes: infinite, and left out of the first solve.
    static constexpr double infinite_limit = 1e30, huge_limit = 1e15;
    void open_limits(double& l, double& u);
    // The point of the last solve within the model's own limits, to tol
    // (0: the primal tolerance) of their size.
    bool keeps_huge_limits(double tol = 0.0) const;
    bool build_working();
    bool refactorize();
    bool slack_basis_fallback();
    void load_column(size_t j, double* out) const;
    double entering_range(size_t q, double d_q) const;
    // t = B^-1 a_q with the positions of its nonzeros in increasing order in nz.
    primal_leaving_result primal_one_phase_choose_leaving_variable_row(size_t q, double d_q,
                                                                       const std::vector<double>& t,
                                                                       const std::vector<size_t>& nz);
    primal_leaving_result primal_two_phase_choose_leaving_variable_row(size_t q, double d_q,
                                                                       const std::vector<double>& t,
                                                                       const std::vector<size_t>& nz);
    // Row rho^T [A I] of the nonbasic variables into alpha_ (indices in
    // alpha_list_); false when rho does not have one entry per row.
    bool compute_update_row(const std::vector<double>& rho);
    std::vector<double>& lo() noexcept { return info_->lower_bounds; }
    std::vector<double>& up() noexcept { return info_->upper_bounds; }
    const std::vector<double>& lo() const noexcept { return info_->lower_bounds; }
    const std::vector<double>& up() const noexcept { return info_->upper_bounds; }
    // Status of nonbasic j on its bounds, boxed ones by the sign of the reduced cost.
    variable_status status_by_cost(size_t j) const noexcept;
    // Nonbasic j at the status, its value taken from it.
    void make_non_basic(size_t j, variable_status status);
    void set_nonbasic_at_bound(size_t j) { make_non_basic(j, status_by_cost(j)); }
    // Values of the nonbasic variables from their statuses.
    void set_non_basic_values_from_statuses();
    // Nonbasic variables (not free) more than the primal tolerance off the
    // bound of their status (on a model with huge values, any distance) are
    // put on it; true when any was.
    bool put_non_basic_on_bounds();
    // Basis position r takes q; the status bits follow.
    void replace_basic(size_t r, size_t q);
    void flip_boxed_to_dual_feasible();
    // The leaving variable's status from its target; its value is the caller's.
    // False when the update of the factors fails.
    bool update_and_pivot(size_t q, size_t r, double target, double a, bool row_known);
    void singleton_crash();
    // The listed nonbasic boxed variables to the bound their reduced cost
    // asks for beyond the tolerance; the dual prices marked stale when asked.
    void flip_boxed_by_reduced_costs(const std::vector<size_t>& list, bool mark_dual_prices);
    // The nonbasic boxed variables.
    const std::vector<size_t>& nonbasic_boxed();
    // The flips of the last ratio test whose reduced costs the dual step
    // with entering q turns beyond the tolerance, with the basic values
    // corrected; the flip list emptied.
    void apply_step_flips(size_t q);
    // The reduced costs bound to the working state, their settings from the options.
    void bind_reduced_costs();
    // The norms and the prices bound to the working state, the same way.
    void bind_pricing();
    // The pricing rule of the phase, into both norms.
    void set_pricing_rule(pricing_rule_kind rule);
    // After a basis repair: the removed columns nonbasic at a bound their
    // bounds allow, then the inserted logical columns basic (its result).
    bool restore_statuses_after_basis_repair(const bh_vector<uint64_t>& removed, const bh_vector<uint64_t>& inserted);
    void correct_errors_on_variable_values();
    void show_deviations();
    bool initialize_model(const std::shared_ptr<lp::lp_model>& model);
    void log_basic_variable_statistics() const;
    bool limits_hit(loop_end& why);
    void print_iteration(bool primal, size_t leaving, size_t entering, const char* reason, bool header_only);
    double objective_value() const;
    double sum_infeasibilities() const;
    // The largest residual of A x + s = 0, and of B^T y = c_B, each against
    // the sum of the magnitudes of its terms (1 at least); row_sizes_ keeps
    // each row's sum of the magnitudes of its column terms.
    double relative_primal_residual();
    double relative_dual_residual();
    // c^T x with the loop's working costs.
    double working_objective() const;
    // After a primal repair: true when the repairs go round (the measure of
    // the phase at this one, kept in at_repairs_).
    bool repairs_go_round(double measure);
    // Visits of a basis with its nonbasic statuses, counted only where
    // pivots came between (at is the iteration count).
    struct vertex_record {
        std::unordered_map<uint64_t, uint32_t> visits;
        uint64_t keyed_at = UINT64_MAX;
        void clear() {
            visits.clear();
            keyed_at = UINT64_MAX;
        }
    };
    // The visits of the current basis and statuses so far, this one
    // included; 0 when no pivot came since the last one recorded. The
    // loops count at their refactorisations (a third visit: they go round),
    // the re-optimisation passes at their ends.
    uint32_t visit_vertex(vertex_record& record, uint64_t at);
    void store_solution();

    bool raise_lu_threshold();
    bool set_phase_one_costs(const std::vector<size_t>& positions);
    bool phase_one_infeasibility_proven();
    loop_end dual_minimize();
    size_t dual_choose_entering_column2(bool exact, const std::vector<double>& alpha, double delta,
                                        std::vector<size_t>& flips, const std::vector<uint8_t>& excluded);
    loop_end primal_minimize(bool phase_one);
    void compute_primal_reduced_costs(bool phase_one);

    options opt_;
    std::shared_ptr<lp::lp_model> model_;
    std::shared_ptr<dual_model> work_;
    events::timer timer_;
    std::shared_ptr<random_generator_impl> random_;  // ties of the ratio tests
    simplex_status status_ = simplex_status::abnormal;
    uint8_t phase_ = 1;
    uint64_t iterations_ = 0;
    uint64_t total_iterations_ = 0;
    uint64_t printed_lines_ = 0;
    uint64_t phase1_iters_ = 0;
    uint64_t phase2_iters_ = 0;
    uint64_t refactor_count_ = 0;
    pricing_rule_kind rule_ = pricing_rule_kind::steepest_edge;
    bool perturbed_ = false;
    bool dual_gave_up_ = false;
    bool feasibility_lost_ = false;  // the primal's phase two ended as it lost feasibility
    bool dual_stalled_ = false;  // the dual went round in this solve and gave up (see visit_vertex)
    bool relax_huge_ = false;  // the huge limits left out of the working problem
    bool huge_model_ = false;  // a cell, cost or finite limit of huge_limit or more
    // What the last solve_once proved: residuals of rounding size only, an
    // infeasibility beyond the rounding of its terms, a ray that keeps the
    // model's limits.
    bool residual_doubt_ = false, infeasibility_proven_ = false, ray_checked_ = false;
    bool exact_tried_ = false;  // solve_exactly ran since the last solve
    bool short_optimum_ = false;  // the last solve_once's optimum misses at the model's scale
    bool ray_doubt_ = false;      // the last solve_once's primal ray fails against the model's limits
    bool phase_one_undecided_ = false;  // the primal's phase one ended neither feasible nor infeasible
    bool phase_two_failed_ = false;     // a second phase ended on a basis it could not go on from
    size_t relaxed_ = 0;       // limits left out of it

    // Working problem (scaled when scaling is on; always a minimisation).
    size_t m_ = 0, n_ = 0, nt_ = 0;
    std::vector<size_t> a_start_;
    std::vector<uint32_t> a_row_;
    std::vector<double> a_val_;
    // Bounds, kinds and statuses of the n + m variables.
    std::shared_ptr<variables_info> info_;
    std::vector<double> row_scale_, col_scale_;
    std::vector<double> objective_;  // c of the minimising objective, n + m entries (logicals 0)
    basis_columns cols_;  // view of the columns above
    update_row_matrix update_rows_;

    BasisRepresentation basis_;
    variable_values values_;
    reduced_costs costs_;
    primal_edge_norms primal_norms_;
    dual_edge_norms dual_norms_;
    primal_prices primal_prices_;
    dual_prices dual_prices_;

    // Work vectors.
    std::vector<double> rho_, col_, alpha_, flip_rhs_;
    std::vector<size_t> alpha_list_;
    nonzero_list col_nonzeros_;  // of col_ after its ftran
    std::vector<uint8_t> alpha_mark_;
    struct candidate {
        size_t j;
        double ratio;
        double magnitude;
        double harris;
    };
    std::vector<candidate> cands_, kept_cands_, rest_;
    std::vector<size_t> flips_, ties_, picks_, boxed_;
    bh_vector<uint64_t> moved_;  // the variables the last flip moved
    std::vector<size_t> all_positions_;  // 0..m-1
    size_t repaired_columns_ = 0;        // logical columns the last refactorisation put in
    std::vector<size_t> repair_removed_;  // the columns the last refactorisation took out
    std::vector<size_t> held_;            // the primal's columns held out of pricing after a repair
    std::vector<double> at_repairs_;      // the loop's measure at each of its repairs
    size_t repair_returns_ = 0;            // repairs that came back to an earlier measure
    vertex_record loop_vertices_, pass_vertices_;
    std::vector<uint8_t> excluded_;
    std::vector<size_t> excluded_list_;
    size_t excluded_row_ = SIZE_MAX;
    std::vector<size_t> col_nz_;   // nonzero positions of col_ after the primal's ftran
    std::vector<double> row_sizes_;  // per row, the size of its terms at the last residual check
    std::vector<size_t> one_ = std::vector<size_t>(1);  // a single pricing candidate
};

}  // namespace bh::vorn
