#pragma once
// The presolve of one node: a private copy of the node's model and a solver
// instance set up to presolve it, single-threaded, under a time limit.

#include <memory>
#include <string>

#include "lp/linh/linh_wrapper.h"
#include "model/lp_model.h"

namespace bh::vorn::pmip {

class pm_scheduler;

// Outcome of a node presolve as the node judges it.
enum class presolve_status : int { not_set = 0, infeasible = 1, unbounded_or_infeasible = 2, reduced = 3, reduced_to_empty = 4, error = 6 };

class presolve_unit {
public:
    explicit presolve_unit(std::shared_ptr<linhg::solver_backend> backend);

    bool init_pre_model(const lp::lp_model& model, const std::string& name, double time_limit, pm_scheduler* scheduler);
    bool run_presolve();
    presolve_status get_presolve_status() const noexcept { return status; }

    lp::lp_model pre_model;
    linhg::linh_wrapper solver;
    lp::lp_solution reduced_solution;
    std::string solver_name;
    linhg::callback_pack callbacks;

private:
    presolve_status status = presolve_status::not_set;
};

}  // namespace bh::vorn::pmip
