#pragma once
// The heuristic driver inside a MIP search: runs the local MIP search a
// limited number of times per search object, compares its solution with the
// feasibility jump's slot and offers the better one to the search.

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
};

class local_mip_driver {
public:
    explicit local_mip_driver(heuristic_host& host) : host_(host) {}

    // One local MIP search while the repeat budget lasts; fills the LM slot.
    void run_local_mip();
    // Compares the two slots, submits the winner and empties both.
    void compare_heuristic_solutions();

    heuristic_slots& slots() noexcept { return slots_; }
    size_t local_mip_count() const noexcept { return local_mip_count_; }
    // The settings a run gets from the options.
    static local_mip_params make_params(const heuristic_driver_options& options);

private:
    heuristic_host& host_;
    heuristic_slots slots_;
    size_t local_mip_count_ = 0;
};

}  // namespace bh::linhg
