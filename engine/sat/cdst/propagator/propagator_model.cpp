// Linear-constraint propagator on complete assignments: the model check,
// the clause excluding a rejected model and the adaptive switch-off.

#include <cmath>

#include "framework/log.h"
#include "sat/cdst/propagator/propagator_one.h"

namespace cdst {

namespace {
constexpr auto unit = bh::logs::unit_cdst;
// Model checks over every propagator of the process.
uint64_t g_model_checks = 0;
}  // namespace

bool propagator_one::check_model(const bh::bh_vector<int>& model) {
    ++g_model_checks;
    // The per-call traces of the model check and of the external clause
    // (count, "cb_has_external_clause()", clause size) are at debug, not
    // notice: the default log level shows notice, and the engine asks for
    // external clauses at every propagation round.
    BH_LOG(bh::logs::debug, unit, "%s: #%zu", "check_model", static_cast<size_t>(g_model_checks));
    bool accepted = true;
    for (size_t i = 0; i < m_constraints.size(); ++i) {
        if (m_constraints[i].falsified_by(model)) {
            BH_LOG(bh::logs::notice, unit, "Constraint #%zd was violated", static_cast<ptrdiff_t>(i));
            m_violated_constraint = static_cast<int>(i);
            accepted = false;
            break;
        }
    }
    m_rejection_score = m_rejection_score / m_score_decay + (accepted ? 0.0f : 1.0f);
    if (m_adaptive) update_mode(accepted);
    if (accepted) {
        BH_LOG(bh::logs::info, unit, "check model was called by %zu times", static_cast<size_t>(g_model_checks));
        return true;
    }
    if (g_model_checks % 1000 == 0)
        BH_LOG(bh::logs::info, unit, "%zu-th call of check_model, result = ( %d ), model size = %zu",
               static_cast<size_t>(g_model_checks), 0, model.size());
    return false;
}

bool propagator_one::cb_has_external_clause() {
    BH_LOG(bh::logs::debug, unit, "cb_has_external_clause()");
    return m_violated_constraint != -1 || !m_conflict_clause.empty();
}

int propagator_one::cb_add_external_clause_lit() {
    BH_LOG(bh::logs::debug, unit, "%s()", "cb_add_external_clause_lit");
    if (m_conflict_clause.empty()) {
        if (m_violated_constraint == -1) return 0;
        const bh::bh_vector<int> clause =
            m_constraints[static_cast<size_t>(m_violated_constraint)].explain_failure();
        m_conflict_clause.assign(clause.begin(), clause.end());
        m_violated_constraint = -1;
        if (m_conflict_clause.empty()) {
            BH_LOG(bh::logs::info, unit, "Empty conflict clause");
            return 0;
        }
        BH_LOG(bh::logs::debug, unit, "Conflict clause size %zu", m_conflict_clause.size());
    }
    const int lit = m_conflict_clause.back();
    m_conflict_clause.pop_back();
    if (m_conflict_clause.empty() && lit != 0) m_conflict_clause.push_back(0);
    return lit;
}

void propagator_one::update_mode(bool accepted) {
    const float test = m_implied_ratio / m_ratio_decay + static_cast<float>(m_propagate_calls);
    if (test != 0.0f || std::isnan(test))
        m_implied_ratio = static_cast<float>(m_implied_count) / static_cast<float>(m_propagate_calls);
    else
        m_implied_ratio = 0.0f;
    if (accepted && !m_disabled && m_implied_ratio < m_disable_threshold) disable();
    m_implied_count = 0;
    m_propagate_calls = 0;
}

void propagator_one::disable() {
    BH_LOG(bh::logs::info, unit, "Propagator was disabled");
    if (m_at_root) {
        m_disabled = true;
        m_disable_pending = false;
    } else {
        m_disable_pending = true;
    }
}

}  // namespace cdst
