#pragma once
// A front of one gs_solver for the MaxSAT preprocessor: variables are made
// on demand, clauses go to the fixed-size adders, and a time allowance turns
// into conflict and propagation budgets scaled on the previous call.

#include <cstdint>
#include <memory>

#include "base/bh_vector.h"
#include "model/result_status.h"
#include "sat/glcs/engine/gs_solver.h"

namespace glcs {

class solver_wrapper {
public:
    explicit solver_wrapper(std::shared_ptr<gs_solver> s) : solver(std::move(s)) {}

    void add_clause(const bh::bh_vector<Lit>& lits);
    bool add_unit_clause(Lit p);
    bool add_binary_clause(Lit a, Lit b);
    bh::result_status solve_limited(const bh::bh_vector<Lit>& assumps, int64_t propagation_budget,
                                    int64_t conflict_budget);
    bh::result_status solve_timed_with_assumptions(const bh::bh_vector<Lit>& assumps, double seconds);
    bh::result_status solve_timed(double seconds);
    bool propagate_collect(const bh::bh_vector<Lit>& lits, bh::bh_vector<Lit>& out, int phase_mode);
    bool check_propagation(const bh::bh_vector<Lit>& lits, int phase_mode);
    void copy_literals(const bh::bh_vector<Lit>& lits, bh::bh_vector<Lit>& out);

    // Microseconds of the previous solve (up to now while it runs).
    int64_t previous_duration() const noexcept;

    std::shared_ptr<gs_solver> solver;
    int64_t timer_start = 0;
    int64_t timer_stop = 0;
    int64_t timer_elapsed = 0;
    uint8_t timer_running = 0;
    int32_t top_var = -1;
    int32_t sat_count = 0;
    int32_t unsat_count = 0;
    int32_t timeout_count = 0;

private:
    // Creates variables up to the literal's; false when it cannot.
    bool make_present(Lit p);
};

}  // namespace glcs
