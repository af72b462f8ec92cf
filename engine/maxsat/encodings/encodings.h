#pragma once
// The encodings of the MaxSAT family and the Encoder that dispatches to
// them: cardinality constraints with the modulo totalizer and
// pseudo-Boolean constraints with the generalized totalizer, sent as clauses
// to the search's SAT solver unit.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "maxsat/core/maxsat_types.h"

namespace cdst {
class cd_solver;
}

namespace bh::events {
struct timer;
}

namespace omsat {

// Stand-in for the GLCS solver interface until that unit is wired in.
class glcs_unit;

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

    // Checked every 1024 calls: the budget is spent or a stop was requested.
    bool outOfTime();
    // The same check now.
    bool budgetSpent() const;

protected:
    uint32_t checkCounter = 0;
    // Next DIMACS variable to hand out on CDST (0: not seeded).
    int32_t nextCdstVar = 0;
};

class MTotalizer final : public Encodings {
public:
    MTotalizer() { clear(); }
    void clear() override;
    bool encode(const lit_vector& lits, uint64_t k);
    void update(uint64_t k);

    Lit placeholderLit = lit_undef;
    int32_t modulo = -1;
    lit_vector inputLits;
    lit_vector upperOutputs;
    lit_vector lowerOutputs;
    uint64_t currentBoundPlusOne = all_ones;

private:
    void buildNode(int m, lit_vector& upper, lit_vector& lower, uint64_t n);
    void mergeNode(int m, const lit_vector& upper, const lit_vector& lower, const lit_vector& aU, const lit_vector& aL,
                   const lit_vector& bU, const lit_vector& bL);
    void makeChild(int m, uint64_t size, lit_vector& upper, lit_vector& lower);
    // Inputs of the last encode that built no tree (k at or above their count).
    lit_vector untreedLits;
    uint64_t inputCount = 0;
    bool stopped = false;
};

struct wlitt {
    Lit lit = lit_undef;
    uint64_t weight = 0;
};

class GTE final : public Encodings {
public:
    GTE() { clear(); }
    void clear() override;
    bool encode(lit_vector& lits, std::vector<uint64_t>& weights, uint64_t k);
    bool update(uint64_t k);
    bool updateAssumps(lit_vector& assumps, uint64_t k);
    int predict(lit_vector& lits, std::vector<uint64_t>& weights, uint64_t k);

    std::map<uint64_t, Lit> outputsByWeight;
    uint64_t currentBound = 0;
    int32_t predictedClauses = 0;
    int32_t predictedNextVar = 0;

private:
    bool encodeLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to, std::map<uint64_t, Lit>& outputs);
    bool estimateLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to, std::map<uint64_t, Lit>& outputs);
    Lit getOrCreateOutput(std::map<uint64_t, Lit>& outputs, uint64_t v);
};

class Encoder {
public:
    Encoder(int incremental = 0, int cardinality = 1, int amo = 0, int pb = 0);
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void setSolvers(const std::shared_ptr<glcs_unit>& g, const std::shared_ptr<cdst::cd_solver>& c);
    void setSolverUnit(int32_t unit);
    void reinit(int incremental, int cardinality, int amo, int pb);

    void setIncremental(int v) { incrementalStrategy = v; }
    void setCardEncoding(int v) { cardinalityEncoding = v; }
    void setPBEncoding(int v) { pbEncoding = v; }
    void setAMOEncoding(int v) { amoEncoding = v; }
    int getIncremental() const { return incrementalStrategy; }
    int getCardEncoding() const { return cardinalityEncoding; }
    int getPBEncoding() const { return pbEncoding; }
    int getAMOEncoding() const { return amoEncoding; }

    bool encodeAMO(const lit_vector& lits);
    bool encodeCardinality(const lit_vector& lits, uint64_t k);
    bool updateCardinality(uint64_t k);
    bool hasCardEncoding();
    bool encodePB(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k);
    int predictPB(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k);
    bool updatePB(uint64_t k);
    bool updatePBA(lit_vector& assumps, uint64_t k);
    bool hasPBEncoding();
    // Largest solver variable used by the encodings (CDST), 0 when none.
    int32_t unitVarCount() const;
    void setDeadline(const bh::events::timer* t) {
        mtotalizer.deadline = t;
        gte.deadline = t;
    }
    void setClauseLog(std::vector<lit_vector>* log) {
        mtotalizer.clauseLog = log;
        gte.clauseLog = log;
    }

    int incrementalStrategy = 0;
    int cardinalityEncoding = 1;
    int pbEncoding = 0;
    int amoEncoding = 0;
    MTotalizer mtotalizer;
    GTE gte;

private:
    bool cardinalityMissing(const char* what);
    bool pbMissing();
};

}  // namespace omsat
