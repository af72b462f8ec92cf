#pragma once
// The encodings of the MaxSAT family and the Encoder that dispatches to
// them: at-most-one, cardinality and pseudo-Boolean constraints sent as
// clauses to the search's SAT solver unit.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "maxsat/core/maxsat_types.h"
#include "maxsat/encodings/adder.h"
#include "maxsat/encodings/card_networks.h"
#include "maxsat/encodings/encodings_base.h"
#include "maxsat/encodings/ladder.h"
#include "maxsat/encodings/swc.h"
#include "maxsat/encodings/totalizer.h"

namespace omsat {

class MTotalizer final : public Encodings {
public:
    MTotalizer() { clear(); }
    void clear() override;
    bool encode(const lit_vector& lits, uint64_t k);
    // False when the tree it builds first is cut short, as encode.
    bool update(uint64_t k);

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

// A generalized totalizer predicted to reach this many clauses is replaced by
// the adder.
constexpr int gte_clause_limit = 3000000;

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
    // With assumeBounds, encode imposes no bound of its own: the literals it
    // would fix are kept in boundLits, and updateAssumps hands them out with
    // every output above the bound, so that a bound can later be lifted.
    bool assumeBounds = false;
    lit_vector boundLits;

private:
    bool encodeLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to, std::map<uint64_t, Lit>& outputs);
    // The counting twin of encodeLeq: adds the subtree's clauses to
    // predictedClauses and gives its output keys, ascending; false once the
    // count reaches gte_clause_limit.
    bool estimateLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to, std::vector<uint64_t>& keys);
    Lit getOrCreateOutput(std::map<uint64_t, Lit>& outputs, uint64_t v);
    // Upper bounds of the clauses and the outputs of encodeLeq's subtree,
    // from the number of inputs, their weight sum and its greatest common
    // divisor; saturating.
    struct treeBound {
        uint64_t clauses = 0;
        uint64_t outputs = 0;
        uint64_t divisor = 0;
    };
    treeBound boundLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to) const;
    // The exact clause count of encodeLeq's subtree added to `total`, with the
    // sums the subtree reaches as bits of `sums` (bit v: key v, v <= k).
    // False as soon as the memory check refuses the total.
    bool countLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to, std::vector<uint64_t>& sums,
                  uint64_t& total) const;
    // Whether the tree of encodeLeq over the inputs with cap k has room:
    // the cheap bound first, the exact count when the cap is small enough.
    bool treeHasRoom(uint64_t k, const std::vector<wlitt>& inputs);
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
    bool buildCardinality(const lit_vector& lits, uint64_t k);
    bool incUpdateCardinality(const lit_vector& join, const lit_vector& lits, uint64_t k, lit_vector& assumps);
    bool joinEncoding(const lit_vector& lits, uint64_t k);
    bool addCardinality(Encoder& other, uint64_t k);
    bool encodePB(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k);
    // encodePB, except that a generalized totalizer (code 1) is predicted
    // first: when the prediction reaches gte_clause_limit, or the memory check
    // refuses its tree, the PB code becomes 2 and the adder encodes the
    // constraint. The switch is logged once per note (see setSwitchNote).
    bool encodePBOrAdder(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k);
    int predictPB(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k);
    bool updatePB(uint64_t k);
    bool updatePBA(lit_vector& assumps, uint64_t k);
    bool hasPBEncoding();
    // An encoding since the last reinit was stopped because memory ran short.
    bool stoppedByMemory() const;
    // Largest solver variable used by the encodings (CDST), 0 when none.
    int32_t unitVarCount() const;
    void setDeadline(const bh::events::timer* t) {
        for (Encodings* e : all()) e->deadline = t;
    }
    // The flag that says the switch to the adder was logged; shared by the
    // Encoders of one search so that it is logged once. Without one, each
    // Encoder logs its first switch.
    void setSwitchNote(bool* note) { switchNote = note; }
    void setClauseLog(std::vector<lit_vector>* log) {
        for (Encodings* e : all()) e->clauseLog = log;
    }

    int incrementalStrategy = 0;
    int cardinalityEncoding = 1;
    int pbEncoding = 0;
    int amoEncoding = 0;
    Ladder ladder;
    CNetworks cnetworks;
    MTotalizer mtotalizer;
    Totalizer totalizer;
    Adder adder;
    SWC swc;
    GTE gte;

private:
    void switchToAdder(bool predictedLarge, int64_t predicted);
    bool ownSwitchNote = false;
    bool* switchNote = nullptr;
    std::array<Encodings*, 7> all() { return {&ladder, &cnetworks, &mtotalizer, &totalizer, &adder, &swc, &gte}; }
    std::array<const Encodings*, 7> all() const {
        return {&ladder, &cnetworks, &mtotalizer, &totalizer, &adder, &swc, &gte};
    }
};

}  // namespace omsat
