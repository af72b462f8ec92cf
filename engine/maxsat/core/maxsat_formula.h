#pragma once
// The MaxSAT formula: hard clauses, soft clauses, cardinality and
// pseudo-Boolean constraints and an objective, with the operations that
// readers and searches use to fill and rewrite it.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "maxsat/core/maxsat_types.h"

namespace omsat {

struct Soft {
    Soft() = default;
    Soft(const lit_vector& c, uint64_t w) : clause(c), weight(w) {}
    lit_vector clause;
    uint64_t weight = 0;
    Lit assumptionLit = lit_undef;
    lit_vector relaxationLits;
};

// At most rhs of lits are true.
struct Card {
    Card() = default;
    Card(const lit_vector& l, int64_t r) : lits(l), rhs(r) {}
    lit_vector lits;
    int64_t rhs = 0;
};

// sign false: sum coeffs*lits >= rhs; sign true: <= rhs.
struct PB {
    PB() = default;
    PB(std::vector<int64_t> c, const lit_vector& l, int64_t r, bool s) : coeffs(std::move(c)), lits(l), rhs(r), sign(s) {}
    void flipSign();
    bool isPlainClause();
    bool hasUnitCoefficients();

    std::vector<int64_t> coeffs;
    lit_vector lits;
    int64_t rhs = 0;
    bool sign = false;
};

struct PBObjFunction {
    PBObjFunction() = default;
    PBObjFunction(std::vector<int64_t> c, const lit_vector& l, int64_t k) : coeffs(std::move(c)), lits(l), constant(k) {}
    std::vector<int64_t> coeffs;
    lit_vector lits;
    int64_t constant = 0;
};

// The soft clause of each relaxation literal: a table by literal, with a
// small map for negative ones. A literal never set reads 0 and counts as set
// from then on, as with a map's operator[].
class LitIndex {
public:
    uint64_t& operator[](Lit l) {
        if (l < 0) return others_[l];
        const auto i = static_cast<size_t>(l);
        if (i >= slots_.size()) slots_.resize(std::max(i + 1, 2 * slots_.size()), unset);
        if (slots_[i] == unset) {
            slots_[i] = 0;
            ++count_;
        }
        return slots_[i];
    }
    size_t size() const noexcept { return count_ + others_.size(); }
    size_t bytes() const noexcept { return slots_.capacity() * sizeof(uint64_t) + others_.size() * 48; }

private:
    static constexpr uint64_t unset = ~uint64_t(0);
    std::vector<uint64_t> slots_;
    std::map<Lit, uint64_t> others_;
    size_t count_ = 0;
};

enum maxsat_formula_type : uint8_t {
    plain_formula = 0,
    cblin_formula_type = 1,
};

inline constexpr int32_t FORMAT_MAXSAT = 0;
inline constexpr int32_t FORMAT_PB = 1;

class MaxSATFormula {
public:
    MaxSATFormula() = default;
    virtual ~MaxSATFormula() = default;

    // A new formula of the type; empty (with an error entry) for another type.
    static std::shared_ptr<MaxSATFormula> create_new_formula(maxsat_formula_type type);

    void insertHardClause(const lit_vector& lits) { hardClauses.push_back(lits); }
    void insertSoftClause(uint64_t weight, const lit_vector& lits);
    void insertSoftClause(uint64_t weight, const lit_vector& lits, const lit_vector& relaxation);
    void replaceSoftClauses(const std::vector<Soft>& softs);
    void setPrefatory(const std::vector<int32_t>& values) { prefatory = values; }
    std::shared_ptr<Card> cardinalityAt(size_t i) const { return cardinalityConstraints[i]; }
    std::shared_ptr<PB> pbAt(size_t i) const { return pbConstraints[i]; }
    Lit freshLiteral() { return static_cast<Lit>(2 * nVars++); }
    void addRelaxedSoftClause(uint64_t weight, lit_vector& lits);
    void addConstraint(PB& c);
    bool objectiveToSoftClauses();
    uint64_t coreMinWeight(const lit_vector& core);
    void storeModel(const model_vector& m) { model = m; }
    const char* to_string() const;
    void print_statistics() const;
    // Copies the weight summary of another formula into this one.
    void copySummary(const MaxSATFormula& src);
    // Largest weight and weighted mark from the soft clauses held (merged
    // clauses can weigh more than the input's); unchanged without soft clauses.
    void summarizeSoftWeights();
    // Every soft clause of weight w > 1 becomes w copies of weight 1, when the
    // soft clauses then number at most `limit`; false (nothing changed)
    // otherwise. The optimum and every model's cost stay the same.
    bool splitSoftWeights(uint64_t limit);
    void raiseVarCount(uint64_t n) {
        if (n == all_ones) ++nVars;
        else if (n > nVars) nVars = n;
    }

    std::string fileName;
    maxsat_formula_type formulaType = plain_formula;
    std::vector<Soft> softClauses;
    std::vector<lit_vector> hardClauses;
    std::vector<int32_t> prefatory;
    LitIndex relaxationIndex;
    std::shared_ptr<PBObjFunction> objective;
    std::vector<std::shared_ptr<Card>> cardinalityConstraints;
    std::vector<std::shared_ptr<PB>> pbConstraints;
    uint64_t hardWeight = all_ones;
    int32_t problemType = 1;
    uint64_t nVars = 0;
    uint64_t inputVarCount = 0;
    uint64_t sumSoftWeight = 0;
    uint64_t maxSoftWeight = 0;
    // The factor the input's soft weights were multiplied by to make them
    // integral; costs divided by it are in the input's units.
    double weightScale = 1.0;
    std::map<std::string, int32_t> nameToIndex;
    std::map<int32_t, std::string> indexToName;
    int32_t format = FORMAT_MAXSAT;
    model_vector model;
    uint64_t loadedHardCount = 0;
    uint64_t loadedSoftCount = 0;
    uint64_t loadedVarCount = 0;
    // The input held a hard clause without literals: nothing satisfies it.
    bool emptyHardClause = false;
    // The weights of the soft clauses without literals: every model pays them.
    uint64_t unsatisfiableSoftCost = 0;
    // Input variable (from 1) of each variable when the input was renumbered
    // densely, in increasing order; empty when variables are the input's.
    std::vector<uint32_t> inputVarMap;
    // The input's variable count when renumbered.
    uint64_t inputVarTotal = 0;
};

// Text of an unsigned weight: "hard_weight" for 2^63 - 1, "weight_max" for
// all ones, the decimal value otherwise.
const char* weight_text(uint64_t w) noexcept;

}  // namespace omsat
