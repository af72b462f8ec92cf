/*
 * Wraps one gs_solver with variables created on demand, a timer and result counters. Calls that
 * take literals first bring the variables they name into being and then forward to the solver;
 * without a solver they report failure or do nothing. A time limit passes from solve_timed through
 * solve_timed_with_assumptions, which converts it to budgets, into solve_limited. That last method
 * alone writes the timer and the counters, and the duration it records feeds the next conversion.
 */
#include "sat/glcs/wrapper/solver_wrapper.h"

#include <new>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/timer.h"

namespace glcs {

// Returns null when the solver cannot be allocated; otherwise its parameters are initialised
// before the caller gets it.
std::shared_ptr<i_solver> create_solver(const std::string& solver_name) {
    std::shared_ptr<gs_solver> s;
    try {
        s = std::make_shared<gs_solver>(solver_name.empty() ? std::string("glu_solver") : solver_name);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, bh::logs::unit_glcs, "Memory allocation error for gs_solver <%s>!", solver_name);
        return nullptr;
    }
    s->init_parameters();
    return s;
}

// top_var is the highest variable made so far, -1 for none: at 4, a literal of variable 7 creates
// 5, 6 and 7. The count is kept here, so creating variables directly on the solver would put it
// out of step.
bool solver_wrapper::make_present(Lit p) {
    if (!solver || p < 0) return false;
    const Var v = var(p);
    if (v <= top_var) return true;
    // Tables sized from the caller's literal: ask before growing to it.
    const uint64_t more = static_cast<uint64_t>(v - top_var);
    // Small growth goes ahead unasked; 5000 new variables ask for 5000 * 160 = 800000 first.
    if (more > 4096 && !bh::sys::can_reserve(static_cast<size_t>(more) * 160)) {
        BH_LOG(bh::logs::error, bh::logs::unit_glcs, "Not enough memory for variable %d.", static_cast<int>(v));
        return false;
    }
    while (v > top_var) {
        if (solver->new_var(true, true) == var_undef) return false;
        // Raised one at a time, so a failure midway leaves top_var at the last variable really
        // made.
        ++top_var;
    }
    return true;
}

// Appends to out without clearing it, so callers here pass an empty vector.
void solver_wrapper::copy_literals(const bh::bh_vector<Lit>& lits, bh::bh_vector<Lit>& out) {
    try {
        if (out.capacity() < lits.size()) out.reserve(lits.size());
        for (Lit p : lits) {
            make_present(p);
            out.push_back(p);
        }
    } catch (const std::bad_alloc&) {
        // The solver cannot take the literals either: it answers with errors.
        if (solver) solver->failed = true;
        BH_LOG(bh::logs::error, bh::logs::unit_glcs, "Memory allocation error while copying %zu literals.",
               lits.size());
    }
}

void solver_wrapper::add_clause(const bh::bh_vector<Lit>& lits) {
    if (!solver) return;
    for (Lit p : lits) make_present(p);
    switch (lits.size()) {
        case 1: solver->add_unit_clause(lits[0]); break;
        case 2: solver->add_binary_clause(lits[0], lits[1]); break;
        case 3: solver->add_ternary_clause(lits[0], lits[1], lits[2]); break;
        // Takes the empty clause as well as four literals and more. The solver receives a private
        // vector, not the caller's const one.
        default: {
            bh::bh_vector<Lit> copy;
            copy_literals(lits, copy);
            solver->add_clause_internal(copy);
        }
    }
}

bool solver_wrapper::add_unit_clause(Lit p) {
    if (!solver) return false;
    make_present(p);
    return solver->add_unit_clause(p);
}

bool solver_wrapper::add_binary_clause(Lit a, Lit b) {
    if (!solver) return false;
    make_present(a);
    make_present(b);
    return solver->add_binary_clause(a, b);
}

bh::result_status solver_wrapper::solve_limited(const bh::bh_vector<Lit>& assumps, int64_t propagation_budget,
                                                int64_t conflict_budget) {
    if (!solver) return bh::result_status::error;
    bh::bh_vector<Lit> copy;
    copy_literals(assumps, copy);
    // A negative budget would mean no limit to the solver: never pass one on.
    if (propagation_budget < 0) propagation_budget = 0;
    if (conflict_budget < 0) conflict_budget = 0;
    // Budgets are stored as running totals: after 5000 propagations, a budget of 2000 becomes
    // 7000.
    solver->propagation_budget = static_cast<int64_t>(solver->propagations) + propagation_budget;
    solver->conflict_budget = static_cast<int64_t>(solver->conflicts) + conflict_budget;
    timer_start = timer_stop = bh::events::timer::now();
    timer_elapsed = 0;
    timer_running = 1;
    const bh::result_status r = solver->solve(copy, true, false);
    timer_stop = bh::events::timer::now();
    timer_elapsed += timer_stop - timer_start;
    timer_running = 0;
    // Other outcomes, such as error, leave all three counters alone.
    if (r == bh::result_status::sat) ++sat_count;
    else if (r == bh::result_status::unsat) ++unsat_count;
    else if (r == bh::result_status::timeout) ++timeout_count;
    return r;
}

int64_t solver_wrapper::previous_duration() const noexcept {
    return timer_running ? bh::events::timer::now() - timer_start : timer_stop - timer_start;
}

bh::result_status solver_wrapper::solve_timed_with_assumptions(const bh::bh_vector<Lit>& assumps, double seconds) {
    if (!solver) return bh::result_status::error;
    const double duration = static_cast<double>(previous_duration());
    // Up to 20 seconds the whole time is allowed, beyond that half plus 10: 100 seconds give 60.
    double allowance = seconds * 0.5 + 10.0;
    if (seconds < allowance) allowance = seconds;
    // A spent allowance gives budgets of 0: one episode, then 0.
    if (!(allowance > 0.0)) allowance = 0.0;
    // Assumes work grows in proportion to time. With an allowance of 60 and a previous call of 2
    // seconds the ratio is 60 / 2.01, about 29.85, so 90000 propagations so far give a budget of
    // 2985074. The added 0.01 avoids a division by zero before the first solve, and the 10000 and
    // 100 below keep a fresh solver's budgets above zero.
    const double ratio = allowance / (duration / 1000000.0 + 0.01);
    // The negated test also sends NaN to 0, and the upper bound is needed because converting an
    // out-of-range double to an integer is undefined.
    const auto cut = [](double x) -> int64_t {
        if (!(x > 0.0)) return 0;
        return x >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(x);
    };
    const int64_t props = cut((static_cast<double>(solver->propagations) + 10000.0) * ratio);
    const int64_t confls = cut((static_cast<double>(solver->conflicts) + 100.0) * ratio - 1.0);
    return solve_limited(assumps, props, confls);
}

bh::result_status solver_wrapper::solve_timed(double seconds) {
    return solve_timed_with_assumptions(bh::bh_vector<Lit>(), seconds);
}

bool solver_wrapper::propagate_collect(const bh::bh_vector<Lit>& lits, bh::bh_vector<Lit>& out, int phase_mode) {
    if (!solver) return false;
    bh::bh_vector<Lit> copy, result;
    copy_literals(lits, copy);
    const bool ok = solver->propagate_collect(copy, result, phase_mode);
    // The old content of out is replaced, even when the propagation reports false.
    out.swap(result);
    return ok;
}

bool solver_wrapper::check_propagation(const bh::bh_vector<Lit>& lits, int phase_mode) {
    if (!solver) return false;
    bh::bh_vector<Lit> copy;
    copy_literals(lits, copy);
    return solver->check_propagation(copy, phase_mode);
}

}  // namespace glcs
