#pragma once
// Small helpers shared by the searches on the GLCS unit.

#include <cstdint>
#include <memory>
#include <optional>

#include "framework/app_services.h"
#include "maxsat/core/maxsat.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

// The answer's model: the preprocessed formula's is reconstructed to the
// loaded one; otherwise the stored model keeps the input variables only.
inline void finishModel(MaxSAT& m, bh::result_status r) {
    if (!m.formula) return;
    if (m.preprocessActive) {
        if (r == bh::result_status::sat || r == bh::result_status::optimum) m.reconstruct_original_model();
        return;
    }
    if (m.formula->model.size() > m.formula->inputVarCount) m.formula->model.resize(m.formula->inputVarCount);
}

// A pseudo-Boolean input without an objective: a model is all there is to find.
inline bool pbWithoutObjective(const MaxSAT& m) {
    return m.formula->format == FORMAT_PB && m.formula->softClauses.empty() &&
           (!m.loadedSofts || m.loadedSofts->softClauses.empty());
}

// The run's budget is spent or a stop was requested.
inline bool budgetSpent(const MaxSAT& m) noexcept {
    bh::app_services* s = bh::services();
    // poll: on the run's thread a pending interrupt is turned into the request.
    bool spent = s && s->run_stop.poll();
    if (const bh::events::timer* t = m.globalTimer.get(); t && t->running && t->limit != 0)
        spent = spent || static_cast<uint64_t>(t->elapsed_us()) >= t->limit;
    return spent;
}

// After a refused encoding call: unknown (0) when the search goes on, because
// the clause set became unsatisfiable and the next SAT call will say so;
// the stopped answer when the run's budget ran out; else error.
inline bh::result_status afterEncodingFailure(const MaxSAT& m, const Encoder& e) {
    if (m.glcsSolver && !m.glcsSolver->is_okay()) return bh::result_status::unknown;
    // Stopped by time or memory: the answer of a time-out.
    return budgetSpent(m) || e.stoppedByMemory() ? m.stoppedAnswer(bh::result_status::timeout)
                                                : bh::result_status::error;
}

// After a step that may have left an encoding cut short (held in `stopped`): nothing when it
// did not, or when the next SAT call gives the answer; else the answer it ends with.
inline std::optional<bh::result_status> afterStoppedEncoding(const MaxSAT& m, std::shared_ptr<Encoder>& stopped) {
    if (!stopped) return std::nullopt;
    const bh::result_status f = afterEncodingFailure(m, *stopped);
    stopped.reset();
    if (f == bh::result_status::unknown) return std::nullopt;
    return f;
}

// An unweighted core search's SAT call r that gave no model: counts the core
// (the lower bound is base plus the cores so far) and gives the answer when
// the search ends here.
inline std::optional<bh::result_status> countCore(MaxSAT& m, bh::result_status r, uint64_t base, uint64_t& cores) {
    if (r != bh::result_status::unsat) return m.stoppedAnswer(r);
    ++cores;
    m.lbCost = base + cores;
    ++m.unsatCalls;
    if (m.satCalls == 0) return bh::result_status::unsat;
    if (m.lbCost == m.ubCost) return bh::result_status::optimum;
    return std::nullopt;
}

// The encoder sends its clauses to the GLCS unit under the run's budget.
inline void attachEncoder(MaxSAT& m, Encoder& e) {
    e.setSolvers(m.glcsSolver, m.cdstSolver);
    e.setSolverUnit(unit_glcs);
    e.setDeadline(m.globalTimer.get());
}

}  // namespace omsat
