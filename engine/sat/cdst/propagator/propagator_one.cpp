// Linear-constraint propagator: loading, the engine's notifications, the
// propagation over its own trail and the reasons of implied literals.

#include "sat/cdst/propagator/propagator_one.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/log.h"
#include "model/propagator_data.h"

namespace cdst {

namespace {
// Loads rows as linear constraints and feeds them the assignments reported by the engine.
// on_assignment appends literals to a trail, propagate hands them to the constraints watching
// them, and the implied literals wait in a queue that cb_propagate empties one at a time. m_origin
// remembers which constraint implied a literal, so that provide_reason can ask it for the clause
// and on_backtrack can make it forget. The constraints read variable values from a map owned here,
// so values must change in step with the counts they keep.
constexpr auto unit = bh::logs::unit_cdst;
constexpr uint64_t largest_variable = 2147483646;
}  // namespace

// One unsupported or refused row fails the whole load. In lazy mode assignments, new levels and
// backtracks are ignored, so nothing is propagated and the constraints serve only to check
// complete models.
bool propagator_one::init(const bh::sat::propagator_data& data, bool lazy, int frequency) {
    m_adaptive = true;
    BH_LOG(bh::logs::info, unit, "Propagator is working in adaptive mode");
    m_lazy = lazy;
    if (m_lazy) BH_LOG(bh::logs::info, unit, "Propagator is working in lazy mode");
    m_frequency = frequency < 1 ? 1 : frequency;
    BH_LOG(bh::logs::info, unit, "Propagation frequency: %d", m_frequency);

    const std::vector<bh::lp::linear_expression>& expressions = data.get_linear_expressions();
    m_constraints.reserve(expressions.size());
    size_t equalities = 0;
    for (const bh::lp::linear_expression& e : expressions) equalities += e.get_ineq_type() == bh::lp::ineq_type::equality;
    m_mirrors.reserve(equalities);
    size_t number = 0;
    size_t shortest = std::numeric_limits<size_t>::max();
    size_t longest = 0;
    bh::bh_vector<int> lits;
    bh::bh_vector<double> weights;
    for (const bh::lp::linear_expression& e : expressions) {
        ++number;
        shortest = std::min(shortest, e.get_var_count());
        longest = std::max(longest, e.get_var_count());
        const bh::lp::ineq_type kind = e.get_ineq_type();
        double right = e.get_right_border();
        // A greater-or-equal row written with its left border only.
        if (kind == bh::lp::ineq_type::greater_equal && !std::isfinite(right)) right = e.get_left_border();
        // The constant moves to the bound's side: 2x + 3 <= 5 becomes 2x <= 2.
        const double bound = right - e.get_constant();
        lits.clear();
        weights.clear();
        bool ids_ok = true;
        for (const auto& cell : e.get_linear_coefficients().get_cells()) {
            // Ids above the int range would wrap; the largest int marks
            // unassigned values.
            if (cell.idx > largest_variable) ids_ok = false;
            // Clamping keeps the cast within int; a row with a clamped id is refused below through
            // ids_ok.
            lits.push_back(static_cast<int>(std::min<uint64_t>(cell.idx, largest_variable)));
            weights.push_back(cell.value);
        }
        linear_constraint c;
        bool loaded = false;
        switch (kind) {
        case bh::lp::ineq_type::less_equal:
            loaded = ids_ok && c.init(lits, weights, bound, false);
            break;
        case bh::lp::ineq_type::equality:
            loaded = ids_ok && c.init(lits, weights, bound, true);
            if (loaded) {
                // Constraints propagate only against an upper bound, so an equality gets a negated
                // twin for its lower side. x + y = 1 adds -x - y <= -1, stored as weights 1 on -x
                // and -y with bound 1: once x is false, y is implied. Twins stay out of
                // m_constraints because the model check tests both sides of an equality itself.
                linear_constraint mirror;
                for (double& w : weights) w = -w;
                loaded = mirror.init(lits, weights, -bound, false);
                if (loaded) m_mirrors.push_back(std::move(mirror));
            }
            break;
        case bh::lp::ineq_type::greater_equal:
            // Negating both sides gives the form init expects: 2x + 3y >= 2 becomes -2x - 3y <=
            // -2, stored as weight 2 on -x and 3 on -y with bound 3.
            for (double& w : weights) w = -w;
            loaded = ids_ok && c.init(lits, weights, -bound, false);
            break;
        default:
            BH_LOG(bh::logs::info, unit, "Unsupported comparison type(%d)!", static_cast<int>(kind));
            return false;
        }
        if (!loaded) {
            BH_LOG(bh::logs::warning, unit, "Failed to load constraint #%zu", number);
            return false;
        }
        m_constraints.push_back(std::move(c));
        for (const int l : lits) m_variable_set.insert(std::abs(l));
    }
    m_variables.assign(m_variable_set.begin(), m_variable_set.end());
    // The set has no defined order; sorting makes the variable list independent of hashing.
    std::sort(m_variables.begin(), m_variables.end());
    m_values.reserve(m_variables.size());
    m_fixed.reserve(m_variables.size());
    m_level.reserve(m_variables.size());
    for (const int v : m_variables) {
        m_values[v] = unassigned;
        m_fixed[v] = false;
        m_level[v] = unassigned;
    }
    // Registration waits until all rows are loaded because the watch lists hold addresses of the
    // vector elements. Growing m_constraints or m_mirrors afterwards would leave those pointers
    // dangling.
    for (linear_constraint& c : m_constraints) {
        c.register_watched(m_watches_list);
        c.attach_values(m_values);
    }
    for (linear_constraint& c : m_mirrors) {
        c.register_watched(m_watches_list);
        c.attach_values(m_values);
    }
    BH_LOG(bh::logs::info, unit, "Loaded %zu constraints with %zu literals", m_constraints.size(), m_variables.size());
    BH_LOG(bh::logs::info, unit, "Minimal constraint length %zu; maximum constraint length %zu", shortest, longest);
    return true;
}

void propagator_one::connect_solver(cd_solver* solver) {
    BH_LOG(bh::logs::notice, unit, "%s()", "connect_solver");
    m_solver = solver;
}

// Only records the literal; its value is set later, in propagate. An assignment can therefore be
// on the trail without any constraint having counted it.
void propagator_one::on_assignment(int lit, bool is_fixed) {
    if (m_lazy) return;
    BH_LOG(bh::logs::debug, unit, "%s( %d , %d )", "on_assignment", lit, is_fixed ? 1 : 0);
    // Once switched off, the propagator still takes assignments made at the root and fixed ones.
    if (m_disabled && !m_at_root && !is_fixed) return;
    const int v = std::abs(lit);
    m_level[v] = m_decision_level;
    // The unassigned mark means that nothing is waiting, so this entry becomes the start of the
    // next propagation.
    if (m_next_to_propagate == unassigned) m_next_to_propagate = static_cast<int>(m_trail.size());
    m_trail.push_back(lit);
    if (is_fixed) m_fixed[v] = true;
    // Long runs wrap the count instead of overflowing it.
    m_assignment_count = m_assignment_count == std::numeric_limits<int>::max() ? 1 : m_assignment_count + 1;
    // Per-call traces at debug, not notice (the default log level shows
    // notice): thirteen lines for every assignment the engine reports.
    BH_LOG(bh::logs::debug, unit, "%d-th on_assignment call", m_assignment_count);
    BH_LOG(bh::logs::debug, unit, "m_variables = %zu", m_variables.size());
    BH_LOG(bh::logs::debug, unit, "m_variable_set = %zu", m_variable_set.size());
    BH_LOG(bh::logs::debug, unit, "m_constraints = %zu", m_constraints.size());
    BH_LOG(bh::logs::debug, unit, "m_watches_list = %zu:", m_watches_list.size());
    BH_LOG(bh::logs::debug, unit, "m_trail = %zu", m_trail.size());
    BH_LOG(bh::logs::debug, unit, "m_trail_limits = %zu", m_trail_limits.size());
    BH_LOG(bh::logs::debug, unit, "m_propagations = %zu:", m_propagations.size());
    BH_LOG(bh::logs::debug, unit, "m_level = %zu", m_level.size());
    BH_LOG(bh::logs::debug, unit, "m_origin = %zu", m_origin.size());
    BH_LOG(bh::logs::debug, unit, "m_reason_clause = %zu", m_reason_clause.size());
    BH_LOG(bh::logs::debug, unit, "m_conflict_clause = %zu", m_conflict_clause.size());
    BH_LOG(bh::logs::debug, unit, "m_propagated_lits = %zu", m_propagated_lits.size());
    // With a frequency of 3, the first two assignments only wait on the trail and the third
    // propagates all of them together.
    if (m_assignment_count % m_frequency != 0) return;
    // While earlier implied literals or their closing 0 are still queued, new assignments stay on
    // the trail for a later call.
    if (m_propagated_lits.empty()) {
        const bh::bh_vector<int> implied = propagate();
        m_propagated_lits.insert(m_propagated_lits.end(), implied.begin(), implied.end());
    }
}

void propagator_one::on_new_level() {
    if (m_lazy) return;
    BH_LOG(bh::logs::debug, unit, "%s( %d )", "on_new_level", m_decision_level);
    // Set before the switched-off test because on_assignment and propagate consult it in that
    // state too.
    m_at_root = false;
    if (m_disabled) return;
    ++m_decision_level;
    // Each limit is the trail length at which a level begins, so the number of limits equals the
    // number of open levels.
    m_trail_limits.push_back(static_cast<int>(m_trail.size()));
}

// Undoes the trail from its end. With limits 2 and 5 and seven entries, going back to level 1
// removes two entries and leaves the single limit 2.
void propagator_one::on_backtrack(int new_level) {
    if (m_lazy) return;
    BH_LOG(bh::logs::debug, unit, "%s( %d )", "on_backtrack", new_level);
    if (!m_disabled) {
        m_propagated_lits.clear();
        const auto keep = static_cast<size_t>(new_level < 0 ? 0 : new_level);
        while (m_trail_limits.size() > keep) {
            const auto limit = static_cast<size_t>(m_trail_limits.back());
            while (m_trail.size() > limit) {
                const int c = m_trail.back();
                m_trail.pop_back();
                const int v = std::abs(c);
                const auto value = m_values.find(v);
                if (value == m_values.end()) continue;
                // An entry that propagate has not reached still has no value and was never
                // counted, so there is nothing to take back. Fixed variables keep both their value
                // and their weight in the constraints.
                if (value->second != unassigned && !m_fixed[v]) {
                    const auto watched = m_watches_list.find(c);
                    if (watched != m_watches_list.end())
                        for (linear_constraint* k : watched->second) k->unassign(c);
                    value->second = unassigned;
                }
                m_level[v] = unassigned;
                // Literals implied by c lose their support with it. Their constraints drop the
                // reasons and the origins are cleared, so that they can be implied again.
                const auto props = m_propagations.find(c);
                if (props != m_propagations.end()) {
                    for (const int q : props->second) {
                        const auto origin = m_origin.find(q);
                        if (origin != m_origin.end() && origin->second) {
                            origin->second->abandon(q);
                            origin->second = nullptr;
                        }
                    }
                    props->second.clear();
                }
            }
            m_trail_limits.pop_back();
        }
        m_decision_level = new_level;
        m_next_to_propagate = unassigned;
    }
    m_at_root = new_level == 0;
    // A switch-off requested below the root takes effect here, after the levels are unwound.
    // Taking effect earlier would stop the level bookkeeping while limits were still open.
    if (m_disable_pending && new_level == 0) {
        m_disabled = true;
        m_disable_pending = false;
    }
}

// Works through the waiting part of the trail and returns the newly implied literals, each with
// its origin recorded.
bh::bh_vector<int> propagator_one::propagate() {
    BH_LOG(bh::logs::debug, unit, "%s()", "propagate");
    bh::bh_vector<int> result;
    if (m_disabled && !m_at_root) return result;
    if (m_next_to_propagate == unassigned) return result;
    while (static_cast<size_t>(m_next_to_propagate) < m_trail.size()) {
        const int lit = m_trail[static_cast<size_t>(m_next_to_propagate)];
        // A constraint has already implied the opposite literal, so this assignment contradicts
        // it. The loop stops before giving lit a value or counting it.
        if (m_origin[-lit]) break;
        const int v = std::abs(lit);
        int& value = m_values[v];
        if (value == unassigned) {
            // The value must be set before the constraints run, since they read it through the
            // shared map. Otherwise lit would be missing from the reasons and could itself be
            // implied false as a free literal.
            value = lit;
            const auto watched = m_watches_list.find(lit);
            if (watched != m_watches_list.end()) {
                for (linear_constraint* k : watched->second) {
                    for (const int q : k->propagate(lit)) {
                        linear_constraint*& origin = m_origin[q];
                        // The first constraint to imply q remains its origin; later ones do not
                        // queue it a second time.
                        if (origin) continue;
                        origin = k;
                        result.push_back(q);
                        // Filed under lit so that undoing lit also withdraws q.
                        m_propagations[lit].push_back(q);
                    }
                }
            }
        } else {
            BH_LOG(bh::logs::info, unit, "var = %d was already assigned with value %d", v, value);
        }
        ++m_next_to_propagate;
    }
    // update_mode divides these two counts to judge how often propagation pays off, and resets
    // them at each model check in adaptive mode.
    if (m_adaptive) {
        // Saturating: a run without model checks may count past the int range.
        constexpr int top = std::numeric_limits<int>::max();
        const auto n = static_cast<int>(result.size());
        m_implied_count = m_implied_count > top - n ? top : m_implied_count + n;
        if (m_propagate_calls < top) m_propagate_calls += 1;
    }
    return result;
}

// Example: x1 + x2 + x3 <= 1 with x1 true implies -2, and its clause is {-2, -1}: the implied
// literal first, then the negated cause.
bh::bh_vector<int> propagator_one::provide_reason(int lit) {
    BH_LOG(bh::logs::debug, unit, "%s( %d )", "provide_reason", lit);
    bh::bh_vector<int> clause;
    // A reason that is asked for is always given (never an empty clause,
    // which the engine would take as a contradiction).
    const auto origin = m_origin.find(lit);
    if (origin != m_origin.end() && origin->second) clause = origin->second->justify(lit);
    clause.insert(clause.begin(), lit);
    return clause;
}

// Hands out one queued literal per call from the back, then 0 as the end mark. A queue of 5 and -7
// gives -7, 5 and 0.
int propagator_one::cb_propagate() {
    BH_LOG(bh::logs::debug, unit, "%s()", "cb_propagate");
    if (m_lazy || m_propagated_lits.empty()) return 0;
    const int lit = m_propagated_lits.back();
    m_propagated_lits.pop_back();
    if (m_propagated_lits.empty() && lit != 0) m_propagated_lits.push_back(0);
    return lit;
}

// Returns the clause one literal per call, last one first: {-2, -1} is read as -1, -2, 0. lit is
// used only when the buffer is empty, so a clause must be read through to its 0 before another is
// requested.
int propagator_one::cb_add_reason_clause_lit(int lit) {
    BH_LOG(bh::logs::debug, unit, "%s( %d )", "cb_add_reason_clause_lit", lit);
    if (m_lazy) return 0;
    if (m_reason_clause.empty()) {
        const bh::bh_vector<int> reason = provide_reason(lit);
        m_reason_clause.assign(reason.begin(), reason.end());
    }
    const int next = m_reason_clause.back();
    m_reason_clause.pop_back();
    // The 0 goes in only after a real literal was taken. Taking the 0 itself leaves the buffer
    // empty, ready for the next clause.
    if (m_reason_clause.empty() && next != 0) m_reason_clause.push_back(0);
    return next;
}

}  // namespace cdst
