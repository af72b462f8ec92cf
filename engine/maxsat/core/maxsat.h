#pragma once
// Base class of every MaxSAT search: formulas, bounds, counters, the run
// timer, the Encoder, the witness record and the SAT solver units, with
// result reporting and the preparation of the search formula.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/static_string.h"
#include "framework/timer.h"
#include "maxsat/core/maxsat_formula.h"
#include "maxsat/encodings/encodings.h"
#include "model/result_status.h"
#include "model/witness_data.h"

namespace cdst {
class cd_solver;
}
namespace mxpr {
class PreprocessorInterface;
}

namespace omsat {

std::shared_ptr<cdst::cd_solver> createCdstSolver();
// A GLCS solver named MSAT_<n>.
std::shared_ptr<glcs::i_solver> createGlcsSolver();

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
    // Logs that the solver refused a clause (what it did: out of memory, no
    // more variables), ends the loading for good and answers false.
    bool solverRefused(const char* what);
    // For loops that load a solver: true, ending the load as a time-out (with
    // the best model so far), once the run's budget is spent; looks once in
    // 4096 calls (ticks counts them).
    bool loadBudgetSpent(uint32_t& ticks);
    bh::result_status search_cdst_sat_solver(const std::shared_ptr<cdst::cd_solver>& solver, const lit_vector& assumptions);
    bh::result_status search_glcs_sat_solver(const std::shared_ptr<glcs::i_solver>& solver, const lit_vector& assumptions);
    bh::result_status search_glcs_sat_solver(const std::shared_ptr<glcs::i_solver>& solver);
    model_vector& getUnitModel(int32_t unit);
    uint64_t computeModelCost(const model_vector& model, uint64_t weight = all_ones) const;
    bool collectWeightLevels();
    bool literalTrueInModel(Lit l, const model_vector& model) const;
    void setCdstTimeLimit(double seconds);
    // The run's budget is spent (runDeadline passed) or a stop was requested.
    bool runStopped() const noexcept;

    // A fresh GLCS solver (when cdst_solver is false) holding the formula's
    // variables, hard clauses and encoded hard constraints; false with the
    // error entry "<what>: Invalid solver (...)" when there is no GLCS solver
    // or a constraint could not be encoded. A search that loads its soft
    // clauses before the hard constraints passes them as beforeConstraints,
    // run after the hard clauses (false stops the rebuild).
    bool rebuildGlcsHardPart(const char* what, const std::function<bool()>& beforeConstraints = {});
    // Adds each soft clause of at least minWeight to the GLCS solver as its
    // clause, its relaxation literals and, withAssumption, its assumption
    // literal; false when the run's budget ran out. The count goes to added.
    bool addSoftClausesToGlcs(uint64_t minWeight, bool withAssumption, uint64_t* added = nullptr);
    // Answer of a search that ends on an oracle answer other than SAT/UNSAT:
    // 10 when a model is stored, else the oracle's answer.
    bh::result_status stoppedAnswer(bh::result_status r) const;
    // The answer of a search whose hard part could not be rebuilt: an encoding
    // stopped by memory or time ends it as a time-out (with the best model
    // found so far); any other failure is an error.
    bh::result_status rebuildFailedAnswer() const;
    // The search takes unweighted formulas only.
    bool unweightedOnly = false;
    // The search reads searchSofts (a copy of the search formula's soft
    // clauses as prepared); without it the copy is not made.
    bool keepSearchSofts = false;
    // The standardisation of a weighted formula gives equal soft clauses of
    // several literals one relaxation variable with their summed weight, true
    // exactly when the clause is false: a model then pays on its labels what
    // it pays on the clauses, and an encoding over the labels follows the
    // input's values.
    bool exactRelaxation = false;
    // The last rebuild's encoding was stopped by memory or time.
    bool encodingStopped = false;
    // A PB constraint went to the adder instead of the generalized totalizer
    // and that was logged.
    bool adderSwitchLogged = false;
    // Adds costOffset and preprocessLowerBound to a model cost of the search formula.
    uint64_t loadedCost(uint64_t c) const;
    // A cost of the loaded formula in the input's terms: the objective's
    // constant added back and the weight scale divided out.
    bh::static_string_t<42> inputCostText(uint64_t c) const;

    // Reporting.
    void printStats();
    // One progress line; the bound is shown in the input's terms.
    void printBound(uint64_t bound);
    bool print_model(bh::result_status status, bool hardUnsat);
    // Some literal of s is true in m (values missing from m count as false).
    static bool softSatisfied(const Soft& s, const model_vector& m);
    void printSoftClause(const Soft& s, std::string& text);
    void printUnsatisfiedSoftClauses();
    double compare_prefatory_and_witness();
    void print_Card_configuration(int e);
    void print_PB_configuration(int e);

    // Preparation.
    bool prepareSearchFormulas();
    std::shared_ptr<MaxSATFormula> standardized_formula();
    std::shared_ptr<MaxSATFormula> preprocessed_formula();
    // Maps a model of the preprocessed formula to the loaded formula's variables.
    void reconstructModel(const model_vector& model, model_vector& out);
    void reconstruct_original_model();
    std::shared_ptr<MaxSATFormula> softCopy(const MaxSATFormula& src) const;
    // The same, taking src's soft clauses instead of copying them when take is true.
    std::shared_ptr<MaxSATFormula> softCopy(MaxSATFormula& src, bool take) const;

    bh::result_status lastResult = bh::result_status::unknown;
    int32_t unsatCalls = 0;
    int32_t symmetryClauseCount = 0;
    uint64_t coreSizeSum = 0;
    int32_t satCalls = 0;
    uint64_t ubCost = 0;
    uint64_t lbCost = 0;
    uint64_t preprocessLowerBound = 0;
    int64_t objectiveOffset = 0;
    double weightScale = 1.0;
    std::shared_ptr<MaxSATFormula> formula;
    std::shared_ptr<MaxSATFormula> searchSofts;
    std::shared_ptr<MaxSATFormula> loadedSofts;
    // The input's numbering when the loaded formula was renumbered densely
    // (input variable of each variable, and the input's variable count).
    std::vector<uint32_t> inputVarMap;
    uint64_t inputVarTotal = 0;
    bh::events::timer timer;
    std::shared_ptr<bh::events::timer> globalTimer;
    // End of the run's budget in microseconds of the framework clock, 0 for
    // none; phases that restart globalTimer leave it as it is.
    int64_t runDeadline = 0;
    // A hard part went into a solver only in part (the budget ran out while
    // loading it): no SAT call answers from that solver.
    bool loadStopped = false;
    // The solver ran out of memory while a clause went in (loadStopped is set too).
    bool memoryFailed = false;
    // Clauses added since the budget was last looked at.
    uint32_t loadTicks = 0;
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
    std::shared_ptr<mxpr::PreprocessorInterface> preprocessor;
    uint64_t costOffset = 0;
    std::shared_ptr<bh::wit::witness_data> witness;
    bool cdst_solver = true;
    std::shared_ptr<glcs::i_solver> glcsSolver;
    std::shared_ptr<cdst::cd_solver> cdstSolver;
    model_vector cdstModel;
};

}  // namespace omsat
