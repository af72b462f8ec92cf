#pragma once
// One presolve job over CLP's presolve: an engine LP/MIP model becomes a CLP
// problem, is presolved in one or more cycles into a smaller model, and a
// solution of the smaller model is mapped back onto the input model.
//
// Used by one thread at a time; holds no lock.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "lp/plps/front/plps_params.h"
#include "model/lp_model.h"
#include "model/lp_solution.h"
#include "model/result_status.h"

class ClpSimplex;
class ClpPresolve;

namespace ppl {

// Sizes of a problem, compared between the cycles.
struct problem_counts {
    size_t rows = 0;
    size_t cols = 0;
    size_t nonzeros = 0;
};

// |min(dr, dc, dn)| with d = (before - after) / before for rows, columns and
// non-zeros; 0 when a count of either side is zero.
double cycle_change(const problem_counts& before, const problem_counts& after) noexcept;

// True when another cycle follows one whose driver returned `ok` with the
// given change: the change reaches the threshold and the cycle succeeded.
constexpr bool next_cycle(double threshold, double change, bool ok) noexcept { return ok && !(threshold > change); }

// Outcome words of one cycle.
enum class presolve_status : int {
    unchanged = 0,
    reduced = 1,
    infeasible_or_unbounded = 2,
    unbounded = 3,
    infeasible = 4,
};
const char* presolve_status_name(presolve_status status) noexcept;

// One presolve cycle: the problem given to the presolve (which may tighten
// its bounds), the presolve object that undoes it and the reduced problem it
// returned; both problems stay alive until postsolve.
struct result_info {
    result_info();
    ~result_info();
    result_info(const result_info&) = delete;
    result_info& operator=(const result_info&) = delete;

    std::unique_ptr<ClpSimplex> problem;
    std::unique_ptr<ClpPresolve> presolve;
    std::unique_ptr<ClpSimplex> reduced;
    presolve_status status = presolve_status::unchanged;
    // The verdict came from contradictory bounds or sides, before the library ran.
    bool by_bounds = false;
};

// The deadline and the run's stop request that a presolve or postsolve
// answers to; polled between cycles and in the wrapper's simplex runs.
struct work_limits {
    using clock_type = std::chrono::steady_clock;
    clock_type::time_point deadline = clock_type::time_point::max();
    // What was seen first: 0 nothing, 1 the deadline, 2 a stop request.
    int cause = 0;
    // True once the deadline has passed or a stop was requested.
    bool reached() noexcept;
    const char* cause_name() const noexcept { return cause == 2 ? "a stop request" : "the time limit"; }
};

// The deadline `seconds` from now; none for an infinite or huge value.
work_limits::clock_type::time_point deadline_after(double seconds) noexcept;

// True when a column's or row's bounds leave it no finite value within the
// tolerance (absolute, or relative to the bound's magnitude): lower above
// upper, a lower bound at +infinity or an upper bound at -infinity.
bool contradictory_bounds(const ClpSimplex& problem, double tolerance, bool absolute) noexcept;

// The first objective coefficient or matrix value of the model whose
// magnitude reaches the infinity, described for a message; empty when none.
std::string beyond_infinity(const bh::lp::lp_model& model, double infinity);

// The presolve library aborts the process on rows whose sides and terms
// reach about 1e19 in its substitutions: the largest finite bound, border,
// or cell times a finite bound of its column, it is given.
inline constexpr double presolve_reach = 1e16;
// The first finite value of the model below the infinity that reaches
// presolve_reach, described for a message; empty when none.
std::string beyond_presolve_reach(const bh::lp::lp_model& model, double infinity);

bool has_integer_column(const ClpSimplex& problem) noexcept;

// Counts of a problem; all zero for a null one.
problem_counts counts_of(const ClpSimplex* problem) noexcept;

// One presolve cycle on the record's problem with the given settings; the
// step is the cycle number from 1. False when the problem was found
// infeasible or unbounded or memory ran out.
bool presolve_and_solve(result_info& record, const presolve_settings& settings, int step);

class plps_wrapper {
public:
    plps_wrapper();
    ~plps_wrapper();
    plps_wrapper(const plps_wrapper&) = delete;
    plps_wrapper& operator=(const plps_wrapper&) = delete;

    // Keeps the model as the input model and fills a new builder problem
    // from it; true when the builder holds the whole model.
    bool load_from_lp_model(const std::shared_ptr<bh::lp::lp_model>& model);
    // Presolves the builder's problem in cycles; the presolved model, or
    // empty when nothing usable came out (the reason is logged).
    std::shared_ptr<bh::lp::lp_model> run_presolver();
    // Maps a solution of the presolved model back onto the input model,
    // whose solution and objective value it sets; true when every cycle was
    // undone.
    bool run_postsolver(const bh::lp::lp_solution& solution);

    // Drops the builder only.
    void release_builder() noexcept;

    // The deadline of the run the wrapper works for: the presolve answers to
    // the earlier of it and plps.time_limit, the postsolve to it. None until set.
    void set_deadline(work_limits::clock_type::time_point deadline) noexcept { deadline_ = deadline; }
    // Bounds and sides whose magnitude reaches this value are infinite, and an
    // objective coefficient or cell that reaches it is refused; CLP's 1e30 until set.
    void set_infinity(double value) noexcept { infinity_ = value > 0.0 ? value : clp_infinity; }
    double get_infinity() const noexcept { return infinity_; }
    static constexpr double clp_infinity = 1e30;
    // True when the last presolve or postsolve was cut short by the deadline
    // or a stop request.
    bool was_stopped() const noexcept { return limits_.cause != 0; }
    // The same for a postsolve that came last.
    bool postsolve_stopped() const noexcept { return postsolving_ && limits_.cause != 0; }

    // infeasible or unbounded when the last run_presolver ended on such a
    // verdict, timeout when it was stopped before its first cycle, else unknown.
    bh::result_status get_presolve_verdict() const noexcept { return verdict_; }
    // True when the last run_presolver found the model infeasible or
    // unbounded without proving which.
    bool presolve_undecided() const noexcept { return undecided_; }
    // The last run_presolver kept the model as it is (a verdict it could not
    // prove): nothing is postsolved.
    bool kept_as_is() const noexcept { return kept_as_is_; }
    // Whether the presolve left out cells below plps.min_abs_coeff: its
    // optimum need not be the model's.
    bool left_out_cells() const noexcept { return !left_out_cells_.empty(); }
    const std::shared_ptr<bh::lp::lp_model>& get_input_model() const noexcept { return input_model_; }
    const std::shared_ptr<bh::lp::lp_model>& get_presolved_model() const noexcept { return presolved_model_; }
    const std::vector<std::shared_ptr<result_info>>& get_results() const noexcept { return results_; }
    const std::string& get_problem_name() const noexcept { return problem_name_; }

private:
    bool create_result_info(std::shared_ptr<result_info>& slot, const ClpSimplex& problem);
    friend class plps_wrapper_probe;  // tests reach the conversion directly
    std::shared_ptr<bh::lp::lp_model> get_lp_model_from_problem(const ClpSimplex& problem);
    // Gives the last reduced problem a basic solution that holds the values x.
    void recover_basis(ClpSimplex& reduced, const bh::math::vec_t<double>& x);
    // CLP's primal simplex on a copy of the problem, integrality left out and
    // with or without its costs: 0 optimal, 1 infeasible, 2 unbounded, -1 not
    // known within the limits.
    int relaxation_status(const ClpSimplex& problem, bool costs);
    // Settles a cycle's verdict from CLP on the cycle's input: the cycle
    // again without the dual step, and an unbounded verdict told from an
    // infeasible one by the rows. False when memory ran out.
    bool settle_verdict(std::shared_ptr<result_info>& record, const ClpSimplex& input,
                        const presolve_settings& settings, int step);
    // Moves an undone solution that is not optimal for its problem back to an
    // optimum from its basis, integer columns held; true when it did.
    bool clean_up(ClpSimplex& problem);
    // The primal simplex from an LP's undone basis: false when it finds the
    // LP unbounded (CLP's dual step assumes an optimum and can undo to a
    // vertex of an LP without one); an optimum it reaches replaces the
    // undone point. True for a MIP and when the limits stop it.
    bool proves_optimum(ClpSimplex& problem);
    // True when the undone solution keeps the bounds and rows of the cycle's
    // input within the tolerance.
    static bool within_input(const ClpSimplex& input, const ClpSimplex& undone, double tolerance);

    std::shared_ptr<bh::lp::lp_model> input_model_;
    std::shared_ptr<bh::lp::lp_model> presolved_model_;
    std::unique_ptr<ClpSimplex> builder_;
    std::unique_ptr<ClpSimplex> problem_;
    std::vector<std::shared_ptr<result_info>> results_;
    // Carried beside the problem: CLP keeps neither.
    std::string problem_name_ = "plps_model";
    std::string objective_name_;
    bool maximization_ = false;
    bh::result_status verdict_ = bh::result_status::unknown;
    bool undecided_ = false;
    bool kept_as_is_ = false;
    // Cells the presolve left out (below plps.min_abs_coeff): column, row,
    // value. A verdict is checked on the model with them.
    std::vector<std::tuple<int, int, double>> left_out_cells_;
    double feasibility_tolerance_ = 1e-6;
    double infinity_ = clp_infinity;
    work_limits::clock_type::time_point deadline_ = work_limits::clock_type::time_point::max();
    work_limits limits_;
    bool postsolving_ = false;  // the limits are those of a postsolve
};

}  // namespace ppl
