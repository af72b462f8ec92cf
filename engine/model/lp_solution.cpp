/*
 * Fills, copies and empties a solution vector together with its flag and objective value, and
 * formats a run's figures as one line of text. The infinite objective written on reset keeps
 * is_valid() false until a value is set, even after set_full_x() has raised the flag.
 */
#include "model/lp_solution.h"

#include "base/message_ring.h"
#include "base/lp_number_text.h"

namespace bh::lp {

void lp_solution::init(size_t n) {
    x_.assign(n, 0.0);
    valid_ = false;
    objective_value_ = std::numeric_limits<double>::infinity();
}

void lp_solution::clear() noexcept {
    x_.clear(false);
    valid_ = false;
    objective_value_ = std::numeric_limits<double>::infinity();
}

void lp_solution::set(const lp_solution& other) {
    // Keeps assign_from() from being given its own vector as the source.
    if (&other == this) return;
    x_.assign_from(other.x_);
    objective_value_ = other.objective_value_;
    valid_ = other.valid_;
}

void lp_solution::set_full_x(const vector_type& v) {
    x_.assign_from(v);
    valid_ = true;
}

const message_string& lp_solution_info::to_string() const noexcept {
    const num_string gap = value_to_string(solve_gap, "%.9f");
    const num_string bound = value_to_string(dual_bound, "%.9f");
    return format_message(
        "result_status = %d (%s); solving_time = %.3f (sec); solve_gap = %s; dual_bound = %s; total_LP_iters = %zd",
        static_cast<int>(result_status), lp_status_name(result_status), solving_time, gap, bound,
        static_cast<size_t>(total_iterations));
}

}  // namespace bh::lp
