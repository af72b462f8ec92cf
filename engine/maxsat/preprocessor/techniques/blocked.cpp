// Letter b: blocked clause elimination.

#include <algorithm>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

// Removes clauses that are blocked on a non-label literal, meaning that every resolvent on that
// literal is a tautology. eliminate_blocked_clauses picks the variables, by random sampling or in
// occurrence order, and eliminate_blocked_on tests and removes the clauses of one literal. Each
// removal is first recorded in the trace, since a model of the smaller instance may violate the
// removed clause.
constexpr int32_t bce_index = 1;

}  // namespace

int32_t Preprocessor::eliminate_blocked_clauses() {
    TechniqueLog& log = technique_log;
    log.start_technique(bce_index);
    if (!log.has_time(bce_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.touched_variables("BCE");
    sort_by_occurrences(cand);
    int32_t count = 0;
    bool full = true;
    if (sampling(cand.size())) {
        for (int32_t i = 0; i < settings.sample_rounds; ++i) {
            if (!log.has_time(bce_index)) break;
            const int32_t v = cand[draw_below(cand.size())];
            // Repairing a model may require flipping the blocking literal, and flipping a label
            // would change the model's cost.
            if (instance.is_label(v)) continue;
            count += eliminate_blocked_on(2 * v + 1);
            count += eliminate_blocked_on(2 * v);
        }
        // A sample without a single hit cancels the full pass.
        full = count != 0;
    }
    if (full)
        for (int32_t v : cand) {
            if (!log.has_time(bce_index)) break;
            if (instance.is_label(v)) continue;
            count += eliminate_blocked_on(2 * v + 1);
            count += eliminate_blocked_on(2 * v);
        }
    log.stop_timer();
    return count;
}

int32_t Preprocessor::eliminate_blocked_on(int32_t lit) {
    std::vector<int32_t> blocked;
    for (int32_t c : instance.occ(lit)) {
        const std::vector<int32_t>& cl = instance.clause(c).lits;
        bool all = true;
        // If no clause holds the opposite literal, all stays true and every clause with lit counts
        // as blocked.
        for (int32_t d : instance.occ(lit ^ 1)) {
            const std::vector<int32_t>& dl = instance.clause(d).lits;
            bool clash = false;
            for (int32_t e : cl)
                if (e != lit && std::binary_search(dl.begin(), dl.end(), e ^ 1)) {
                    clash = true;
                    break;
                }
            if (!clash) {
                all = false;
                break;
            }
        }
        if (all) blocked.push_back(c);
    }
    // Removing one of these clauses cannot unblock another, because the test looks only at clauses
    // holding lit ^ 1, and none of those go.
    for (int32_t c : blocked) {
        trace.push_blocked_clause(lit, instance.clause(c).lits);
        instance.remove_clause(c);
    }
    const auto n = static_cast<int32_t>(blocked.size());
    technique_log.current_counters().clauses_removed += n;
    return n;
}

}  // namespace mxpr
