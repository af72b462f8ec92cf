#pragma once
// Common base of the MaxSAT encodings: the solver unit that receives the
// clauses, the clause and fresh-variable operations, and the run budget.

#include <cstdint>
#include <memory>
#include <vector>

#include "maxsat/core/maxsat_types.h"

namespace cdst {
class cd_solver;
}

namespace glcs {
class i_solver;
}

namespace bh::events {
struct timer;
}

namespace omsat {

using glcs_unit = glcs::i_solver;

class Encodings {
public:
    Encodings() = default;
    Encodings(const Encodings&) = delete;
    Encodings& operator=(const Encodings&) = delete;
    virtual ~Encodings() = default;
    virtual void clear() { hasEncoding = false; }

    void setSolvers(std::shared_ptr<glcs_unit> g, std::shared_ptr<cdst::cd_solver> c) {
        glcsSolver = std::move(g);
        cdstSolver = std::move(c);
    }

    bool emitClause(const lit_vector& clause);
    bool emitUnit(Lit a);
    bool emitBinary(Lit a, Lit b, Lit blocking = lit_undef);
    bool emitTernary(Lit a, Lit b, Lit c, Lit blocking = lit_undef);
    bool emitQuaternary(Lit a, Lit b, Lit c, Lit d, Lit blocking = lit_undef);
    Lit freshVariable();
    // The solver unit's variable count (CDST: declared and handed out).
    int32_t unitVarCount() const;

    bool hasEncoding = false;
    int32_t solverUnit = unit_glcs;
    std::shared_ptr<glcs_unit> glcsSolver;
    std::shared_ptr<cdst::cd_solver> cdstSolver;
    lit_vector clauseBuffer;
    // When set, every clause sent is also appended here.
    std::vector<lit_vector>* clauseLog = nullptr;
    // The run's budget: a running timer past its limit, or a stop request,
    // ends an encoding.
    const bh::events::timer* deadline = nullptr;

    // Checked every 1024 calls: the budget is spent, a stop was requested or
    // (now and then) memory runs short.
    bool outOfTime();
    // Asked before a step that adds about `clauses` clauses and as many
    // variables: false when the memory check refuses their room in the
    // solver. The refusal is logged and stops the encoding as a time-out does.
    bool roomFor(uint64_t clauses);
    // The last encoding was stopped because memory ran short.
    bool memoryStopped = false;
    // The same check now.
    bool budgetSpent() const;

protected:
    uint32_t checkCounter = 0;
    // Next DIMACS variable to hand out on CDST (0: not seeded).
    int32_t nextCdstVar = 0;
};

}  // namespace omsat
