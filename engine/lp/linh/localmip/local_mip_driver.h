#pragma once
// The heuristic driver inside a MIP search: runs the search's feasibility
// jump with a count and a timing line, runs the local MIP search a limited
// number of times per search object, compares the two solutions and offers
// the better one to the search.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lp/linh/localmip/local_mip_solver.h"

namespace bh::linhg {

// Solutions the heuristics of one pass leave for the comparison. A slot is
// full when its vector is not empty. fj_obj_value includes the model's
// objective offset, lm_obj_value does not.
struct heuristic_slots {
    std::vector<double> fj_sol;
    double fj_obj_value = 0.0;
    std::vector<double> lm_sol;
    double lm_obj_value = 0.0;
};

// The options of the hosting search that the driver reads.
struct heuristic_driver_options {
    bool run_feasibility_jump = true;  // "mip_heuristic_run_feasibility_jump"
    bool run_local_mip = false;        // "mip_heuristic_run_local_mip"
    int64_t local_mip_repeat = 1;      // "mip_heuristic_local_mip_repeat"
    double local_mip_rel_timeout = 1.0;
    double local_mip_abs_timeout = 60.0;
    double local_mip_speed_lb = 0.05;
    double mip_feasibility_tolerance = 1e-6;
};

// What the search's feasibility jump answers: infeasible when it finds
// illegal bounds.
enum class feasibility_jump_verdict { not_set, infeasible };

// The search's timing clocks around the heuristics.
enum class heuristic_clock { feasibility_jump, local_mip };

// What the hosting MIP search provides to the driver.
class heuristic_host {
public:
    virtual ~heuristic_host() = default;
    // The search's options as stored for this solve.
    virtual heuristic_driver_options driver_options() const = 0;
    // The search's problem as loaded (columns, rows, bounds, integrality, names).
    virtual bool fill_problem(local_mip_lp& lp) = 0;
    // Checks bounds, integrality and rows within the MIP feasibility
    // tolerance and, when they hold, offers the vector to the search as an
    // incumbent candidate. A refusal is silent.
    virtual bool submit_solution(const std::vector<double>& x) = 0;
    // Switches the solve's output flag on for the rest of the solve.
    virtual void set_output_flag() = 0;
    // User log at info level.
    virtual void user_info(const char* text) = 0;
    // Developer log (written only at a developer log level above 0).
    virtual void dev_info(const char* text) = 0;
    virtual void dev_warning(const char* text) = 0;
    // Forwarders of the search's own info and warning texts.
    virtual local_mip_log search_log() const { return {}; }
    // The search's feasibility jump: a solution it finds is left in x with
    // its objective (offset included) instead of being submitted; without a
    // solution both are left as they are. A search without one finds nothing.
    virtual feasibility_jump_verdict feasibility_jump(std::vector<double>& x, double& objective) {
        (void)x;
        (void)objective;
        return feasibility_jump_verdict::not_set;
    }
    // Whether the search's model status is still unset.
    virtual bool model_status_not_set() const { return true; }
    // Sets the search's status infeasible and ends its run.
    virtual void end_run_infeasible() {}
    // The search's timing clocks, where its timing analysis keeps them.
    virtual void start_clock(heuristic_clock clock) { (void)clock; }
    virtual void stop_clock(heuristic_clock clock) { (void)clock; }
};

class local_mip_driver {
public:
    explicit local_mip_driver(heuristic_host& host) : host_(host) {}

    // The search's feasibility jump, counted and timed; fills the FJ slot
    // and ends the run when it finds illegal bounds.
    void run_feasibility_jump();
    // One local MIP search while the repeat budget lasts; fills the LM slot.
    void run_local_mip();
    // Compares the two slots, submits the winner and empties both.
    void compare_heuristic_solutions();

    heuristic_slots& slots() noexcept { return slots_; }
    size_t feasibility_jump_count() const noexcept { return feasibility_jump_count_; }
    size_t local_mip_count() const noexcept { return local_mip_count_; }
    // The settings a run gets from the options.
    static local_mip_params make_params(const heuristic_driver_options& options);

private:
    heuristic_host& host_;
    heuristic_slots slots_;
    size_t feasibility_jump_count_ = 0;
    size_t local_mip_count_ = 0;
};

}  // namespace bh::linhg
