/*
 * Classifies every simplex variable by its bounds, gives it a status and keeps five bit sets in
 * step with those statuses. The order matters: bounds first, then the kinds that type_of derives
 * from them, then statuses and bits, because set_non_basic reads the kind. Entering dual phase one
 * saves the true bounds and puts artificial boxes in their place, and the way back restores them.
 * Both directions end in normalize_statuses, which replaces statuses that no longer fit the
 * bounds.
 */
#include "lp/vorn/variables_info.h"

#include <bit>
#include <cmath>
#include <limits>

#include "framework/log.h"
#include "lp/vorn/dual_model.h"

namespace bh::vorn {

namespace {

constexpr auto unit = logs::unit_vorn;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double zero_eps = 4.440892098500626e-16;  // 2^-51

}  // namespace

// Counts whole words, which relies on resize clearing the bits past a smaller length: going from
// 40 to 35 bits zeroes bits 35 to 39, so they are not counted.
size_t status_bits::count() const noexcept {
    size_t c = 0;
    for (uint32_t w : words_) c += static_cast<size_t>(std::popcount(w));
    return c;
}

void variables_info::resize(size_t count) {
    // A count of zero keeps the old contents instead of emptying them.
    if (count == 0) return;
    types.resize(count, variable_type::free);
    statuses.resize(count, variable_status::basic);
    lower_bounds.resize(count, 0.0);
    upper_bounds.resize(count, 0.0);
    saved_lower_bounds.resize(count, 0.0);
    saved_upper_bounds.resize(count, 0.0);
    for (status_bits* b : {&can_increase, &can_decrease, &is_basic, &is_boxed_non_basic, &is_movable})
        b->resize(count);
}

bool variables_info::initialize(const std::shared_ptr<dual_model>& model) {
    const size_t n = model->get_cols(), m = model->get_rows();
    resize(n + m);
    const auto& lo = model->get_lower_limits();
    const auto& up = model->get_upper_limits();
    for (size_t j = 0; j < n + m && j < lo.size(); ++j) {
        lower_bounds[j] = lo[j];
        upper_bounds[j] = up[j];
    }
    // With A x + s = 0 the logical is minus the row's activity, so the borders swap and change
    // sign: a row within [2, 5] gives its logical [-5, -2]. This runs after the copy above and so
    // decides the logical entries.
    for (size_t i = 0; i < m; ++i) {
        lower_bounds[n + i] = -model->get_right_border(i);
        upper_bounds[n + i] = -model->get_left_border(i);
    }
    return compute_all_variable_types();
}

// Stops at the first variable whose bounds cross, so the kinds after it keep their former values.
bool variables_info::compute_all_variable_types() {
    for (size_t j = 0; j < types.size(); ++j)
        if (!type_of(j)) return false;
    return true;
}

bool variables_info::compute_variable_types(const std::vector<uint64_t>& indexes) {
    for (uint64_t j : indexes)
        if (!type_of(j)) return false;
    return true;
}

bool variables_info::type_of(size_t j) {
    const double l = lower_bounds[j], u = upper_bounds[j];
    if (l > u) {
        BH_LOG(logs::error, unit, "Variable lower bounds should (%f) be smaller than variable upper bounds (%f)!", l, u);
        return false;
    }
    // The infinite cases are tested before equality, so the last two branches see a range that is
    // closed on both sides.
    if (l == -inf && u == inf) types[j] = variable_type::free;
    else if (l == -inf) types[j] = variable_type::upper_bounded;
    else if (u == inf) types[j] = variable_type::lower_bounded;
    else if (l == u) types[j] = variable_type::fixed;
    else types[j] = variable_type::boxed;
    return true;
}

variable_status variables_info::initial_status(size_t j) const noexcept {
    const double l = lower_bounds[j], u = upper_bounds[j];
    if (l == u) return variable_status::fixed;
    if (std::isinf(l) && std::isinf(u)) return variable_status::free;
    // Picks the bound nearer zero: [2, 10] gives at_lower, [-10, 3] gives at_upper, and a tie such
    // as [-1000, 1000] gives at_upper. With one infinite bound the finite one wins, since infinity
    // has the larger magnitude.
    return std::fabs(u) > std::fabs(l) ? variable_status::at_lower : variable_status::at_upper;
}

// Bits are set here but not cleared, so the sets must hold no leftovers from earlier statuses. The
// basic set is read and left as it is.
void variables_info::set_initial_statuses() {
    for (size_t j = 0; j < types.size(); ++j) {
        const variable_status s = initial_status(j);
        statuses[j] = s;
        if (s == variable_status::at_lower || s == variable_status::free) can_increase.set(j);
        if (s == variable_status::at_upper || s == variable_status::free) can_decrease.set(j);
        if (types[j] == variable_type::boxed && !is_basic.test(j)) is_boxed_non_basic.set(j);
        if (s != variable_status::fixed && !is_basic.test(j)) is_movable.set(j);
    }
}

// Membership in the other four sets is for nonbasic variables, so all four bits are dropped
// together with the change of status.
void variables_info::set_basic(size_t j) {
    statuses[j] = variable_status::basic;
    is_basic.set(j);
    can_increase.reset(j);
    can_decrease.reset(j);
    is_boxed_non_basic.reset(j);
    is_movable.reset(j);
}

void variables_info::set_non_basic(size_t j, variable_status status) {
    statuses[j] = status;
    is_basic.reset(j);
    // Using assign drops whatever the former status left behind: at_lower leaves room upwards,
    // at_upper downwards, free both ways and fixed neither.
    can_increase.assign(j, status == variable_status::at_lower || status == variable_status::free);
    can_decrease.assign(j, status == variable_status::at_upper || status == variable_status::free);
    is_boxed_non_basic.assign(j, types[j] == variable_type::boxed);
    is_movable.assign(j, status != variable_status::fixed);
}

// Opens the phase one box of variables that become basic: a bound away from zero turns infinite, a
// zero bound stays. So [0, 1] becomes [0, inf), [-1000, 1000] becomes free and [0, 0] stays fixed.
// Repeating it changes nothing.
void variables_info::relax_artificial_bounds(const std::vector<uint64_t>& indexes) {
    for (uint64_t j : indexes) {
        if (std::fabs(lower_bounds[j]) > zero_eps) lower_bounds[j] = -inf;
        if (std::fabs(upper_bounds[j]) > zero_eps) upper_bounds[j] = inf;
    }
    compute_variable_types(indexes);
}

void variables_info::relax_artificial_bounds(size_t j) {
    if (std::fabs(lower_bounds[j]) > zero_eps) lower_bounds[j] = -inf;
    if (std::fabs(upper_bounds[j]) > zero_eps) upper_bounds[j] = inf;
    type_of(j);
}

bool variables_info::update_to_basic_status(const std::vector<uint64_t>& indexes) {
    if (indexes.empty()) return false;
    if (in_phase_one) relax_artificial_bounds(indexes);
    for (uint64_t j : indexes) set_basic(j);
    return true;
}

bool variables_info::update_to_non_basic_status(const std::vector<uint64_t>& indexes, variable_status status) {
    if (status == variable_status::basic) {
        BH_LOG(logs::error, unit, "Variable status to be set must not be <basic>!");
        return false;
    }
    if (indexes.empty()) return false;
    for (uint64_t j : indexes) set_non_basic(j, status);
    return true;
}

bool variables_info::update_to_non_basic_status(const std::vector<uint64_t>& indexes,
                                                const std::vector<variable_status>& list) {
    if (indexes.size() != list.size()) {
        BH_LOG(logs::error, unit, "Number of variables (%zd) must match number of statuses (%zd)!", indexes.size(),
               list.size());
        return false;
    }
    if (indexes.empty()) return false;
    for (size_t k = 0; k < indexes.size(); ++k) {
        // A basic entry ends the loop with false, and the entries before it have already been
        // updated.
        if (list[k] == variable_status::basic) {
            BH_LOG(logs::error, unit, "Variable status for update to be set must not be <basic>!");
            return false;
        }
        set_non_basic(indexes[k], list[k]);
    }
    return true;
}

// Puts a boxed variable at the bound that suits the sign of its reduced cost: at tolerance 1e-7, d
// = 0.5 gives at_lower, d = -0.5 gives at_upper and d = 0 keeps the status. A boxed basic variable
// therefore stays basic only while its d is within the tolerance. The bit sets are not touched, so
// normalize_statuses has to follow.
void variables_info::statuses_from_costs(double tolerance, const std::vector<double>& d) {
    for (size_t j = 0; j < types.size(); ++j) {
        if (types[j] != variable_type::boxed) continue;
        if (d[j] > tolerance) statuses[j] = variable_status::at_lower;
        else if (d[j] < -tolerance) statuses[j] = variable_status::at_upper;
    }
}

bool variables_info::transform_to_dual_phase_one_problem(double tolerance, const std::vector<double>& d) {
    if (in_phase_one) {
        BH_LOG(logs::error, unit, "Task was previously transformed for phase one!");
        return false;
    }
    // Raised before normalize_statuses runs, which opens the boxes of basic variables only while
    // this flag is set.
    in_phase_one = true;
    saved_lower_bounds = lower_bounds;
    saved_upper_bounds = upper_bounds;
    for (size_t j = 0; j < types.size(); ++j) {
        switch (types[j]) {
            case variable_type::free:
                lower_bounds[j] = -1000.0;
                upper_bounds[j] = 1000.0;
                types[j] = variable_type::boxed;
                break;
            case variable_type::lower_bounded:
                lower_bounds[j] = 0.0;
                upper_bounds[j] = 1.0;
                types[j] = variable_type::boxed;
                break;
            case variable_type::upper_bounded:
                lower_bounds[j] = -1.0;
                upper_bounds[j] = 0.0;
                types[j] = variable_type::boxed;
                break;
            // A variable with two finite bounds can be dual feasible for either sign of its
            // reduced cost, so its range shrinks to [0, 0] and it adds nothing to the phase one
            // objective.
            default:
                lower_bounds[j] = 0.0;
                upper_bounds[j] = 0.0;
                types[j] = variable_type::fixed;
                break;
        }
    }
    statuses_from_costs(tolerance, d);
    normalize_statuses();
    return true;
}

bool variables_info::transform_to_original_problem(double tolerance, const std::vector<double>& d) {
    if (!in_phase_one) {
        BH_LOG(logs::error, unit, "Task was not previously transformed for phase one!");
        return false;
    }
    // Cleared first, so that normalize_statuses leaves the restored bounds of basic variables
    // alone.
    in_phase_one = false;
    lower_bounds = saved_lower_bounds;
    upper_bounds = saved_upper_bounds;
    // The kinds must match the restored bounds before statuses_from_costs looks for boxed
    // variables.
    compute_all_variable_types();
    statuses_from_costs(tolerance, d);
    normalize_statuses();
    return true;
}

// Sorts all variables first and applies the changes afterwards, so each choice rests on the bounds
// as they were on entry. A nonbasic status that does not fit goes to the last list: a free
// variable boxed to [-1000, 1000] with zero reduced cost becomes at_upper, and once its bounds are
// infinite again it returns to free.
void variables_info::normalize_statuses() {
    std::vector<uint64_t> basic, fixed, lower, upper, other;
    for (size_t j = 0; j < types.size(); ++j) {
        const variable_status g = statuses[j];
        const double l = lower_bounds[j], u = upper_bounds[j];
        const bool equal = l == u;
        if (g == variable_status::basic) basic.push_back(j);
        else if (equal && (g == variable_status::at_lower || g == variable_status::at_upper)) fixed.push_back(j);
        else if (g == variable_status::at_lower && std::isfinite(l)) lower.push_back(j);
        else if (g == variable_status::at_upper && std::isfinite(u)) upper.push_back(j);
        else other.push_back(j);
    }
    if (in_phase_one && !basic.empty()) relax_artificial_bounds(basic);
    for (uint64_t j : basic) set_basic(j);
    for (uint64_t j : fixed) {
        statuses[j] = variable_status::fixed;
        is_basic.reset(j);
        can_increase.reset(j);
        can_decrease.reset(j);
        is_movable.reset(j);
        is_boxed_non_basic.assign(j, types[j] == variable_type::boxed);
    }
    for (uint64_t j : lower) set_non_basic(j, variable_status::at_lower);
    for (uint64_t j : upper) set_non_basic(j, variable_status::at_upper);
    if (other.empty()) return;
    std::vector<variable_status> fresh(other.size());
    // The result is never basic, so the update below accepts the whole list.
    for (size_t k = 0; k < other.size(); ++k) fresh[k] = initial_status(other[k]);
    update_to_non_basic_status(other, fresh);
}

// The range is infinite when a side is open and 0 for a fixed variable.
std::vector<double> variables_info::get_bound_ranges() const {
    std::vector<double> out(types.size());
    for (size_t j = 0; j < out.size(); ++j) out[j] = upper_bounds[j] - lower_bounds[j];
    return out;
}

}  // namespace bh::vorn
