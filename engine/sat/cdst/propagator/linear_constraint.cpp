// Linear constraint of the propagator: counts the weights of its true
// literals, implies literals false once the bound leaves no room for them,
// checks complete models and explains violations.

#include "sat/cdst/propagator/linear_constraint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/log.h"

namespace cdst {

namespace {
// Rewrites one row of weighted variables as positive weights on signed literals under an upper
// bound, then follows the assignments made to it. init picks one of two modes: equal nonzero
// weights are handled by counting true literals, all others by summing weights. propagate adds a
// newly true literal and returns the literals it forces, justify and abandon read and drop their
// stored reasons, and unassign takes a literal back. attach_values must come before the first
// propagate, which reads the shared value map through a plain pointer. falsified_by stores a
// violated model, and explain_failure builds its clause from that copy.
constexpr auto unit = bh::logs::unit_cdst;
// Calls of propagate over every constraint of the process.
uint64_t g_propagate_calls = 0;
}  // namespace

// Example: 2x - 3y <= 1 is stored as weight 2 on x and 3 on -y with bound 4. Call it once on a
// fresh object, because weights, literals and the weight sum are added to what is already there; a
// refusal can leave the object partly filled.
bool linear_constraint::init(const bh::bh_vector<int>& lits, const bh::bh_vector<double>& weights, double bound,
                             bool is_equality) {
    if (lits.empty() || weights.empty()) return false;
    m_equality = is_equality;
    m_weights.reserve(lits.size());
    // Last weight of each variable, variables in first-seen order.
    std::unordered_map<int, double> raw;
    std::vector<int> order;
    raw.reserve(lits.size());
    for (size_t i = 0; i < lits.size(); ++i) {
        // The sign of an id carries polarity from here on, so 0, which has no negation, is refused
        // along with the negative ids.
        if (lits[i] < 1) {
            BH_LOG(bh::logs::error, unit, "Variable (%d) is less than zero!", lits[i]);
            return false;
        }
        // A weight list shorter than the literals would be read past its
        // end; a weight (or bound) that is no finite number makes every sum
        // NaN or infinite, and a NaN compares false everywhere: the
        // constraint would never imply or fail, its literals silently free.
        // Such a constraint is refused.
        if (i >= weights.size() || !std::isfinite(weights[i])) return false;
        auto [it, fresh] = raw.emplace(lits[i], weights[i]);
        if (fresh) order.push_back(lits[i]);
        else it->second = weights[i];
    }
    if (!std::isfinite(bound)) return false;
    // Signed literals with positive weights: w*x with w < 0 is |w|*(-x) and
    // the bound grows by |w|.
    for (const int v : order) {
        const double w = raw[v];
        const int lit = w < 0 ? -v : v;
        if (w < 0) bound -= w;
        m_weights[lit] = std::fabs(w);
        m_lit_set.insert(lit);
    }
    // min and max decide the mode: equal values allow counting, different ones need real sums.
    double min = std::fabs(weights[0]);
    double max = min;
    for (const auto& [l, w] : m_weights) {
        m_abs_weight_sum += std::fabs(w);
        min = std::min(min, w);
        max = std::max(max, w);
    }
    m_max_weight = max;
    BH_LOG(bh::logs::info, unit, "min_weight = %f; max_weight = %f; m_abs_weight_sum = %f", min, max,
           m_abs_weight_sum);
    // All weights 0 have no unit to count in (the bound would be divided by
    // 0): the weighted rules serve them.
    m_weighted = !(min == max) || max == 0.0;
    m_bound = bound;
    // The slack grows with the size of the numbers, since rounding errors do too: a weight sum of
    // 3000 with a bound of 2000 gives 0.000005. It uses the shifted bound, so it has to follow the
    // sign rewrite.
    m_tolerance = 1e-9 * std::max(1.0, m_abs_weight_sum + std::fabs(bound));
    // Unweighted: each true literal counts one against the bound divided by
    // the common weight.
    if (!m_weighted) m_unit_bound = bound / max;
    // The unassigned mark enters the set and the weights only after m_lits is copied and the mode
    // is chosen. Earlier, its weight 0 would become the minimum and turn a constraint with equal
    // weights into a weighted one, and scans over m_lits would meet a literal that does not exist.
    m_lits.assign(m_lit_set.begin(), m_lit_set.end());
    m_lit_set.insert(unassigned);
    m_weights[unassigned] = 0.0;
    m_prop_fail_stats.resize(6, 0);
    return true;
}

// Gives 0 for a literal the constraint does not hold, which includes the opposite sign of one it
// does hold.
double linear_constraint::weight_of(int lit) const {
    const auto it = m_weights.find(lit);
    return it == m_weights.end() ? 0.0 : it->second;
}

// Watches go under the signed literal, because only that literal becoming true adds weight. The
// lists keep the address of this object, so it must not move or be destroyed while they are in
// use.
void linear_constraint::register_watched(std::map<int, std::vector<linear_constraint*>>& watches) {
    BH_LOG(bh::logs::notice, unit, "%s(...)", "register_watched");
    for (const int l : m_lits) watches[l].push_back(this);
}

// The map is borrowed and must outlive the constraint's use of it. It gives for each variable v
// either v, -v or the unassigned mark, which is why the scans compare a value directly with a
// signed literal.
void linear_constraint::attach_values(std::unordered_map<int, int>& values) {
    BH_LOG(bh::logs::notice, unit, "%s(...)", "attach_values");
    m_lit_values = &values;
}

void linear_constraint::log_assign_stat(bool as_warning) const {
    for (const auto& [v, n] : m_assign_stat) {
        if (as_warning) BH_LOG(bh::logs::warning, unit, "%d: %d", v, n);
        else BH_LOG(bh::logs::info, unit, "%d: %d", v, n);
    }
}

// The value of lit must already be in the attached map. The returned literals are negations of
// constraint literals that must now be true.
bh::bh_vector<int> linear_constraint::propagate(int lit) {
    ++g_propagate_calls;
    // The per-call traces (here and in the calls that follow every
    // assignment and backtrack) are notices: while the log filters stop
    // notice, each costs a level check and no text is formatted.
    BH_LOG(bh::logs::notice, unit, "%zu-th cs.propagate call", static_cast<size_t>(g_propagate_calls));
    BH_LOG(bh::logs::notice, unit, "m_lits = %zu", m_lits.size());
    BH_LOG(bh::logs::notice, unit, "m_weights = %zu", m_weights.size());
    BH_LOG(bh::logs::notice, unit, "m_lit_set = %zu", m_lit_set.size());
    BH_LOG(bh::logs::notice, unit, "m_lit_values = %zu", m_lit_values ? m_lit_values->size() : size_t{0});
    BH_LOG(bh::logs::notice, unit, "m_false_model = %zu", m_false_model.size());
    BH_LOG(bh::logs::notice, unit, "m_reason_unweighted = %zu", m_reason_unweighted.size());
    BH_LOG(bh::logs::notice, unit, "m_reason_weighted = %zu", m_reason_weighted.size());
    BH_LOG(bh::logs::notice, unit, "m_assigns = %zu", m_assigns.size());
    BH_LOG(bh::logs::notice, unit, "m_unassigns = %zu", m_unassigns.size());
    BH_LOG(bh::logs::notice, unit, "m_prop_fail_stats = %zu", m_prop_fail_stats.size());
    BH_LOG(bh::logs::notice, unit, "m_expl = %zu", m_expl.size());
    BH_LOG(bh::logs::notice, unit, "m_to_entail = %zu", m_to_entail.size());
    BH_LOG(bh::logs::notice, unit, "m_assign_stat = %zu", m_assign_stat.size());
    return m_weighted ? propagate_weighted(lit) : propagate_unweighted(lit);
}

// Example: 2x + 2y + 2z <= 4 has unit bound 2. Once x and y are true the count reaches 2, the
// reason becomes {-x, -y} and -z is implied.
bh::bh_vector<int> linear_constraint::propagate_unweighted(int lit) {
    BH_LOG(bh::logs::notice, unit, "%s( %d ), reason.size = %zu", "propagate_unweighted", lit,
           m_reason_unweighted.size());
    const int v = std::abs(lit);
    int& stat = m_assign_stat[v];
    // A stored reason means the constraint has already fired. A new literal arriving then is not
    // counted and its stat stays 0, so a later unassign will not subtract weight that was never
    // added.
    if (!m_reason_unweighted.empty() || stat != 0) return {};
    const double w = weight_of(lit);
    m_weight_sum += w;
    stat += 1;
    ++m_true_count;
    // True literals cannot outweigh all literals together, so a larger sum means the counting has
    // gone wrong; nothing is implied from it.
    if (std::fabs(m_weight_sum) > m_abs_weight_sum + tolerance()) {
        BH_LOG(bh::logs::warning, unit,
               "Something went wrong during propagation lit %d with weight %f: m_weight_sum > m_abs_weight_sum: %f > %f",
               lit, w, m_weight_sum, m_abs_weight_sum);
        log_assign_stat(true);
        return {};
    }
    // Tight: the count equals the divided bound within 2^-51.
    const double count = static_cast<double>(m_true_count);
    if (!(count - epsilon <= m_unit_bound && m_unit_bound <= count + epsilon)) return {};
    m_to_entail.clear();
    const std::unordered_map<int, int>& values = *m_lit_values;
    for (const int p : m_lits) {
        const auto it = values.find(std::abs(p));
        if (it == values.end()) continue;
        if (it->second == p) m_reason_unweighted.push_back(-p);
        else if (it->second == unassigned) m_to_entail.push_back(-p);
    }
    return bh::bh_vector<int>(m_to_entail);
}

// Example: in 3x + 2y + z <= 4 with x true, -y is implied because 3 + 2 exceeds 4, while z stays
// free because 3 + 1 does not. The reason stored for -y is {-x}.
bh::bh_vector<int> linear_constraint::propagate_weighted(int lit) {
    BH_LOG(bh::logs::notice, unit, "%s( %d )", "propagate_weighted", lit);
    const int v = std::abs(lit);
    int& stat = m_assign_stat[v];
    if (m_stopped || stat != 0) return {};
    stat += 1;
    const double lw = weight_of(lit);
    m_weight_sum += lw;
    if (std::fabs(m_weight_sum) > m_abs_weight_sum + tolerance()) {
        BH_LOG(bh::logs::info, unit,
               "Something went wrong during propagation with lit %d weight %f m_weight_sum > m_abs_weight_sum: %f > %f",
               lit, lw, m_weight_sum, m_abs_weight_sum);
        log_assign_stat(false);
        return {};
    }
    // When even the weight in m_max_weight still fits, the scan is skipped. In the example above,
    // z true first gives 1 + 3, which fits in 4.
    if (m_bound + tolerance() >= m_weight_sum + m_max_weight) {
        BH_LOG(bh::logs::notice, unit, "Skip propagation due to %f + %f <= %f", m_weight_sum, m_max_weight, m_bound);
        return {};
    }
    m_expl.clear();
    m_to_entail.clear();
    size_t assigned = 0;
    const std::unordered_map<int, int>& values = *m_lit_values;
    for (const int p : m_lits) {
        const auto it = values.find(std::abs(p));
        if (it == values.end()) {
            BH_LOG(bh::logs::info, unit, "Lit %d was not found in global list of observed variables!", p);
            return {};
        }
        // Reasons are kept in clause form: each true literal enters negated, ready to stand beside
        // the implied literal.
        if (it->second == p) m_expl.push_back(-p);
        const auto wt = m_weights.find(p);
        if (wt == m_weights.end()) {
            BH_LOG(bh::logs::info, unit, "Lit %d was not found in the list of weights!", p);
            return {};
        }
        const double w = wt->second;
        if (it->second == unassigned) {
            if (m_weight_sum + w > m_bound + tolerance()) {
                // A stored reason marks -p as already implied, so it is not reported again until
                // abandon clears that reason.
                const auto r = m_reason_weighted.find(-p);
                if (r == m_reason_weighted.end() || r->second.empty()) m_to_entail.push_back(-p);
            }
            m_max_weight = std::max(m_max_weight, w);
        } else {
            ++assigned;
        }
    }
    if (assigned == m_to_entail.size()) {
        m_stopped = true;
        m_max_weight = 0.0;
    }
    // Reasons are stored after the scan because true literals can come later in m_lits than the
    // ones they force. Each implied literal gets its own copy, so abandoning one leaves the others
    // intact.
    for (const int q : m_to_entail) m_reason_weighted[q] = m_expl;
    return bh::bh_vector<int>(m_to_entail);
}

// The result holds only the negated true literals; the caller adds lit itself to complete the
// clause.
bh::bh_vector<int> linear_constraint::justify(int lit) {
    return m_weighted ? justify_weighted(lit) : justify_unweighted(lit);
}

bh::bh_vector<int> linear_constraint::justify_weighted(int lit) {
    // Looking up a literal without a reason creates an empty entry, which the scan in
    // propagate_weighted treats like no entry.
    std::vector<int>& reason = m_reason_weighted[lit];
    BH_LOG(bh::logs::notice, unit, "%s( %d ); reason.size = %zu", "justify_weighted", lit, reason.size());
    return bh::bh_vector<int>(reason);
}

// One reason serves all literals implied in this mode, so lit matters only for the trace.
bh::bh_vector<int> linear_constraint::justify_unweighted(int lit) {
    BH_LOG(bh::logs::notice, unit, "%s( %d ): reason.size = %zu", "justify_unweighted", lit,
           m_reason_unweighted.size());
    return bh::bh_vector<int>(m_reason_unweighted);
}

void linear_constraint::abandon(int lit) {
    if (m_weighted) abandon_weighted(lit);
    else abandon_unweighted(lit);
}

// Emptying the reason lets propagate_weighted imply lit again.
void linear_constraint::abandon_weighted(int lit) {
    std::vector<int>& reason = m_reason_weighted[lit];
    BH_LOG(bh::logs::notice, unit, "%s( %d ); reason.size = %zu", "abandon_weighted", lit, reason.size());
    reason.clear();
}

// Drops the reason shared by all implied literals, whichever lit is named, and so lets the
// constraint fire again.
void linear_constraint::abandon_unweighted(int lit) {
    BH_LOG(bh::logs::notice, unit, "%s( %d ): reason.size: %zu", "abandon_unweighted", lit,
           m_reason_unweighted.size());
    m_reason_unweighted.clear();
}

// Reverses what propagate added for lit. It returns false only when the remaining sum fails the
// range check; a literal that is not held or was never counted gives true and changes no sum.
bool linear_constraint::unassign(int lit) {
    BH_LOG(bh::logs::notice, unit, "%s( %d )", "unassign", lit);
    const int v = std::abs(lit);
    const auto wt = m_weights.find(lit);
    if (wt == m_weights.end()) {
        BH_LOG(bh::logs::info, unit, "Lit %d is not found in m_weights during unassign", lit);
        return true;
    }
    const double w = wt->second;
    const auto st = m_assign_stat.find(v);
    // A stat of 1 proves that propagate counted this variable. Resetting it here makes a second
    // unassign harmless to the sum and lets the literal be counted again.
    if (st != m_assign_stat.end() && st->second == 1) {
        BH_LOG(bh::logs::notice, unit, "m_weight_sum -= m_wght_it->second, %f -= %f", m_weight_sum, w);
        st->second = 0;
        m_weight_sum -= w;
        --m_true_count;
        // A tight constraint that implied nothing new must not stay silent.
        if (!m_weighted) m_reason_unweighted.clear();
        if (std::fabs(m_weight_sum) > m_abs_weight_sum + tolerance()) {
            BH_LOG(bh::logs::info, unit,
                   "Something went wrong during unassign of lit %d with weight %f m_weight_sum > m_abs_weight_sum: %f > %f",
                   lit, w, m_weight_sum, m_abs_weight_sum);
            log_assign_stat(false);
            return false;
        }
        m_max_weight = std::max(m_max_weight, w);
        // A stopped constraint ignores every new literal, so the stop has to end once one of its
        // literals is free again.
        m_stopped = false;
    }
    return true;
}

// Sums the weights of the literals listed in the model; a literal the constraint does not hold
// adds nothing.
bool linear_constraint::falsified_by(const bh::bh_vector<int>& model) {
    double a = 0.0;
    for (const int l : model) {
        if (l == unassigned) continue;
        const auto it = m_weights.find(l);
        if (it != m_weights.end()) a += it->second;
    }
    // An equality fails on too little weight as well as on too much, the other form only on too
    // much.
    const bool violated = m_equality ? std::fabs(a - m_bound) > tolerance() : a > m_bound + tolerance();
    if (!violated) return false;
    BH_LOG(bh::logs::notice, unit, "falsified_by(): value vs bound: %f vs %f", a, m_bound);
    // explain_failure works from this copy, so it must run before another violated model replaces
    // it.
    m_false_model.assign(model.begin(), model.end());
    return true;
}

// Sums the stored model again to learn on which side of the bound it failed, since the two sides
// need different clauses.
bh::bh_vector<int> linear_constraint::explain_failure() {
    BH_LOG(bh::logs::notice, unit, "%s()", "explain_failure");
    m_failure_clause.clear();
    double a = 0.0;
    for (const int l : m_false_model) {
        if (l == unassigned) continue;
        const auto it = m_weights.find(l);
        if (it != m_weights.end()) a += it->second;
    }
    // Example: x + y = 2 with x true and y false sums to 1, and the clause is {y}. The test
    // against -unassigned is needed because m_lit_set also holds the mark.
    if (m_equality && a < m_bound - tolerance()) {
        // Too little weight: one of the literals the model has false must
        // become true (none: nothing satisfies the constraint).
        for (const int l : m_false_model)
            if (l != -unassigned && m_lit_set.count(-l)) m_failure_clause.push_back(-l);
        return bh::bh_vector<int>(m_failure_clause);
    }
    // Too much weight: one of the true literals must become false. x + y <= 1 with both true gives
    // {-x, -y}.
    for (const int l : m_false_model)
        if (l != unassigned && m_lit_set.count(l)) m_failure_clause.push_back(-l);
    // With no true literal the sum is 0, so only a negative bound leads here. The clause then
    // negates the model's literals over this constraint's variables and excludes that assignment.
    if (m_failure_clause.empty()) {
        BH_LOG(bh::logs::info, unit, "Empty conflict clause!");
        for (const int l : m_false_model)
            if (l != unassigned && l != -unassigned && (m_lit_set.count(l) || m_lit_set.count(-l)))
                m_failure_clause.push_back(-l);
    }
    return bh::bh_vector<int>(m_failure_clause);
}

}  // namespace cdst
