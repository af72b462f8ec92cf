#pragma once
// Base class of every MaxSAT search: formulas, bounds, counters, the run
// timer, the Encoder, the witness record and the SAT solver units, with
// result reporting and the preparation of the search formula.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/timer.h"
#include "maxsat/core/maxsat_formula.h"
#include "maxsat/encodings/encodings.h"
#include "model/result_status.h"
#include "model/witness_data.h"

namespace cdst {
class cd_solver;
}

namespace omsat {

std::shared_ptr<cdst::cd_solver> createCdstSolver();

class MaxSAT {
public:
    MaxSAT() = default;
    MaxSAT(const MaxSAT&) = delete;
    MaxSAT& operator=(const MaxSAT&) = delete;
    virtual ~MaxSAT();

    virtual bool init();
    virtual void print_configuration() {}
    virtual bh::result_status search();
    virtual void printAnswer(bh::result_status status);

    // Hands the loaded formula over (run driver).
    void setInputFormula(const std::shared_ptr<MaxSATFormula>& f);

    void createSolverUnit(int32_t unit);
    bool addClauseToUnit(const lit_vector& clause, int32_t unit);
    bh::result_status search_cdst_sat_solver(const std::shared_ptr<cdst::cd_solver>& solver, const lit_vector& assumptions);
    model_vector& getUnitModel(int32_t unit);
    uint64_t computeModelCost(const model_vector& model, uint64_t weight = all_ones) const;
    bool collectWeightLevels();
    bool literalTrueInModel(Lit l, const model_vector& model) const;
    void setCdstTimeLimit(double seconds);

    // Reporting.
    void printStats();
    void printBound(uint64_t bound);
    bool print_model(bh::result_status status, bool hardUnsat);
    void printSoftClause(const Soft& s, std::string& text);
    void printUnsatisfiedSoftClauses();
    double compare_prefatory_and_witness();
    void print_Card_configuration(int e);
    void print_PB_configuration(int e);

    // Preparation.
    bool prepareSearchFormulas();
    std::shared_ptr<MaxSATFormula> standardized_formula();
    std::shared_ptr<MaxSATFormula> preprocessed_formula();
    std::shared_ptr<MaxSATFormula> softCopy(const MaxSATFormula& src) const;

    bh::result_status lastResult = bh::result_status::unknown;
    int32_t unsatCalls = 0;
    int32_t symmetryClauseCount = 0;
    uint64_t coreSizeSum = 0;
    int32_t satCalls = 0;
    uint64_t ubCost = 0;
    uint64_t lbCost = 0;
    uint64_t preprocessLowerBound = 0;
    int64_t objectiveOffset = 0;
    std::shared_ptr<MaxSATFormula> formula;
    std::shared_ptr<MaxSATFormula> searchSofts;
    std::shared_ptr<MaxSATFormula> loadedSofts;
    bh::events::timer timer;
    std::shared_ptr<bh::events::timer> globalTimer;
    int32_t verbosity = 0;
    bool usePrefatory = false;
    bool usePreprocessing = true;
    std::string instanceName;
    std::shared_ptr<Encoder> encoder;
    int32_t incrementalMode = 3;
    int32_t cardinalityEncoding = 1;
    std::map<Lit, uint64_t> assumptionMap;
    std::vector<uint64_t> weightLevels;
    std::string preprocessTechniques;
    int32_t preprocessMode = 0;
    double preprocessBuildTime = 1.0;
    bool coreLimitActive = false;
    bool preprocessActive = false;
    bool preprocessFlagA = false;
    bool preprocessFlagB = false;
    int32_t preprocessLimit = 0;
    uint64_t preprocessUpperBound = 0;
    uint64_t costOffset = 0;
    std::shared_ptr<bh::wit::witness_data> witness;
    bool cdst_solver = true;
    std::shared_ptr<glcs_unit> glcsSolver;
    std::shared_ptr<cdst::cd_solver> cdstSolver;
    model_vector cdstModel;
};

}  // namespace omsat
