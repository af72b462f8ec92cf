#pragma once
// The linear-constraint propagator: enforces the linear constraints that a
// clause store carries beside its clauses, during the search (implied
// literals with lazy reasons) and on complete models (rejecting clauses).
// Switches its propagation off when it implies too little.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bh_vector.h"
#include "sat/cdst/external/external_propagator.h"
#include "sat/cdst/propagator/linear_constraint.h"

namespace bh::sat {
class propagator_data;
}

namespace cdst {

class cd_solver;

class propagator_one final : public ExternalPropagator {
public:
    static constexpr int unassigned = linear_constraint::unassigned;

    propagator_one() = default;
    ~propagator_one() override = default;
    propagator_one(const propagator_one&) = delete;
    propagator_one& operator=(const propagator_one&) = delete;

    bool init(const bh::sat::propagator_data& data, bool lazy, int frequency);
    void connect_solver(cd_solver* solver);

    void on_assignment(int lit, bool is_fixed) override;
    void on_new_level() override;
    void on_backtrack(int new_level) override;
    bool check_model(const bh::bh_vector<int>& model) override;
    int cb_propagate() override;
    int cb_add_reason_clause_lit(int propagated_lit) override;
    bool cb_has_external_clause() override;
    int cb_add_external_clause_lit() override;

    bh::bh_vector<int> propagate();
    bh::bh_vector<int> provide_reason(int lit);
    void update_mode(bool accepted);
    void disable();

    // inspection
    const std::vector<int>& variables() const noexcept { return m_variables; }
    const std::vector<linear_constraint>& constraints() const noexcept { return m_constraints; }
    const std::vector<int>& trail() const noexcept { return m_trail; }
    int frequency() const noexcept { return m_frequency; }
    bool lazy() const noexcept { return m_lazy; }
    bool adaptive() const noexcept { return m_adaptive; }
    bool disabled() const noexcept { return m_disabled; }
    bool disable_pending() const noexcept { return m_disable_pending; }
    bool at_root() const noexcept { return m_at_root; }
    int next_to_propagate() const noexcept { return m_next_to_propagate; }
    int decision_level() const noexcept { return m_decision_level; }
    float implied_ratio() const noexcept { return m_implied_ratio; }
    float rejection_score() const noexcept { return m_rejection_score; }
    void set_adaptive_counts(int implied, int calls) noexcept {
        m_implied_count = implied;
        m_propagate_calls = calls;
    }
    cd_solver* solver() const noexcept { return m_solver; }

private:
    std::vector<int> m_variables;
    std::unordered_set<int> m_variable_set;
    std::vector<linear_constraint> m_constraints;
    // The at-least half of each equality (Σ w x >= B as Σ -w x <= -B): it
    // propagates beside its equality; the model check stays with the equality.
    std::vector<linear_constraint> m_mirrors;
    std::map<int, std::vector<linear_constraint*>> m_watches_list;
    std::unordered_map<int, bool> m_fixed;
    std::unordered_map<int, int> m_values;
    std::vector<int> m_trail;
    std::vector<int> m_trail_limits;
    std::map<int, std::vector<int>> m_propagations;
    int m_next_to_propagate = unassigned;
    int m_decision_level = 0;
    int m_violated_constraint = -1;
    std::unordered_map<int, int> m_level;
    std::unordered_map<int, linear_constraint*> m_origin;
    cd_solver* m_solver = nullptr;
    // adaptive statistics
    int m_implied_count = 0;
    int m_propagate_calls = 0;
    float m_implied_ratio = 0.0f;
    float m_ratio_decay = 2.0f;
    float m_disable_threshold = 0.2f;
    // Kept for inspection: halving and adding at most 1 never lift the score
    // past the switch-on threshold, so a switched-off propagator stays off.
    float m_rejection_score = 0.0f;
    float m_score_decay = 2.0f;
    float m_enable_threshold = 2.0f;
    int m_assignment_count = 0;
    int m_frequency = 10;
    std::vector<int> m_reason_clause;
    std::vector<int> m_conflict_clause;
    std::vector<int> m_propagated_lits;
    bool m_adaptive = false;
    bool m_disabled = false;
    bool m_disable_pending = false;
    bool m_at_root = true;
    bool m_lazy = false;
};

}  // namespace cdst
