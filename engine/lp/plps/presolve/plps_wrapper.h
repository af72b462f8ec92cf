#pragma once
// One presolve job over CLP's presolve: an engine LP/MIP model becomes a CLP
// problem, is presolved in one or more cycles into a smaller model, and a
// solution of the smaller model is mapped back onto the input model.
//
// Used by one thread at a time; holds no lock.

#include <cstddef>
#include <memory>
#include <string>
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
};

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

    // infeasible or unbounded when the last run_presolver ended on such a
    // verdict, else unknown.
    bh::result_status get_presolve_verdict() const noexcept { return verdict_; }
    const std::shared_ptr<bh::lp::lp_model>& get_input_model() const noexcept { return input_model_; }
    const std::shared_ptr<bh::lp::lp_model>& get_presolved_model() const noexcept { return presolved_model_; }
    const std::vector<std::shared_ptr<result_info>>& get_results() const noexcept { return results_; }
    const std::string& get_problem_name() const noexcept { return problem_name_; }

private:
    bool create_result_info(std::shared_ptr<result_info>& slot, const ClpSimplex& problem);
    friend class plps_wrapper_probe;  // tests reach the conversion directly
    std::shared_ptr<bh::lp::lp_model> get_lp_model_from_problem(const ClpSimplex& problem);
    // Gives the last reduced problem a basic solution that holds the values x.
    void recover_basis(ClpSimplex& reduced, const bh::math::vec_t<double>& x) const;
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
    double feasibility_tolerance_ = 1e-6;
};

}  // namespace ppl
