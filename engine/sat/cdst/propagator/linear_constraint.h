#pragma once
// One linear constraint over Boolean variables, kept as the sum of positive
// weights of signed literals at most a bound (or equal to it), following the
// assignments the propagator reports.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bh_vector.h"

namespace cdst {

class linear_constraint {
public:
    static constexpr int unassigned = 2147483647;
    // 2^-51: the tolerance of the unweighted tightness test.
    static constexpr double epsilon = 4.440892098500626e-16;

    // lits are variables (1 and up) with real weights; a negative weight w
    // of x is kept as |w| on -x with the bound raised by |w|.
    bool init(const bh::bh_vector<int>& lits, const bh::bh_vector<double>& weights, double bound, bool is_equality);
    void register_watched(std::map<int, std::vector<linear_constraint*>>& watches);
    void attach_values(std::unordered_map<int, int>& values);

    bh::bh_vector<int> propagate(int lit);
    bh::bh_vector<int> justify(int lit);
    void abandon(int lit);
    bool unassign(int lit);
    bool falsified_by(const bh::bh_vector<int>& model);
    bh::bh_vector<int> explain_failure();

    // inspection
    const std::vector<int>& lits() const noexcept { return m_lits; }
    double weight_of(int lit) const;
    double bound() const noexcept { return m_bound; }
    double weight_sum() const noexcept { return m_weight_sum; }
    bool weighted() const noexcept { return m_weighted; }
    bool equality() const noexcept { return m_equality; }
    // Unweighted mode: the bound divided by the common weight.
    double unit_bound() const noexcept { return m_unit_bound; }

private:
    bh::bh_vector<int> propagate_weighted(int lit);
    bh::bh_vector<int> propagate_unweighted(int lit);
    bh::bh_vector<int> justify_weighted(int lit);
    bh::bh_vector<int> justify_unweighted(int lit);
    void abandon_weighted(int lit);
    void abandon_unweighted(int lit);
    void log_assign_stat(bool as_warning) const;
    // Slack for rounding in sums of real weights: in doubles 0.1 + 0.2
    // exceeds 0.3, and the exact comparisons would imply false, or refuse a
    // model, that 0.1 x + 0.2 y <= 0.3 allows.
    double tolerance() const noexcept { return m_tolerance; }

    std::vector<int> m_lits;
    std::unordered_map<int, double> m_weights;
    double m_bound = 0.0;
    double m_weight_sum = 0.0;
    std::unordered_set<int> m_lit_set;
    std::unordered_map<int, int>* m_lit_values = nullptr;
    std::vector<int> m_false_model;
    std::vector<int> m_reason_unweighted;
    std::map<int, std::vector<int>> m_reason_weighted;
    double m_abs_weight_sum = 0.0;
    double m_max_weight = 0.0;
    std::unordered_map<int, int> m_assigns;
    std::unordered_map<int, int> m_unassigns;
    std::vector<int> m_prop_fail_stats;
    std::vector<int> m_expl;
    std::vector<int> m_to_entail;
    std::unordered_map<int, int> m_assign_stat;
    std::vector<int> m_failure_clause;
    bool m_weighted = false;
    bool m_stopped = false;
    bool m_equality = false;
    // unweighted mode: true literals counted against bound / weight
    double m_unit_bound = 0.0;
    int64_t m_true_count = 0;
    double m_tolerance = epsilon;
};

}  // namespace cdst
