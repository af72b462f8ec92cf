#pragma once
// Core-boosted linear search: core-guided lower bounding with resolution
// rewriting and stratification, then a SAT-UNSAT linear phase over a
// pseudo-Boolean bound on the violated soft weight.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "base/bh_vector.h"
#include "math/math_common.h"
#include "maxsat/core/maxsat.h"
#include "maxsat/search/cblin_formula.h"

namespace omsat {

class CBLIN final : public MaxSAT {
public:
    CBLIN() = default;
    bool init() override;
    bh::result_status search() override;

    void addWorkingFormula(std::shared_ptr<MaxSATFormula> source, int32_t unit);
    const std::vector<std::shared_ptr<cblin_formula>>& getFormulas() const { return formulas; }

protected:
    friend struct cblin_test_access;

    bh::result_status big_search(int32_t unit);
    bool setup_timers(int32_t unit);
    bool update_time_limit(int32_t unit);

    bh::result_status initialSearch(int32_t unit);
    bh::result_status unsatSearch(int32_t unit);
    bh::result_status weightDisjointCores(const std::shared_ptr<cblin_formula>& w);
    bh::result_status weightSearch(int32_t unit);
    bh::result_status coreGuidedLinearSearch(int32_t unit);
    // The model the core phase ended with: counted, and taken as the best
    // model when it improves the upper bound (true then).
    bool getModelAfterCG(int32_t unit, bool update);

    bh::result_status linearSearch(int32_t unit);
    bh::result_status prepareLinearStage(const std::shared_ptr<cblin_formula>& w);
    bh::result_status buildObjectiveConstraint(uint64_t bound, const std::shared_ptr<cblin_formula>& w);
    bool updateBoundLinSearch(uint64_t bound, const std::shared_ptr<cblin_formula>& w);
    bool setCardVars(bool fromBound, const std::shared_ptr<cblin_formula>& w);
    void extendBestModel(const std::shared_ptr<cblin_formula>& w);
    bool minimize_linear_solution(const model_vector& m, const std::shared_ptr<cblin_formula>& w);

    uint64_t loadFormula(const std::shared_ptr<cblin_formula>& w, int32_t unit);
    void resetSolver(const std::shared_ptr<cblin_formula>& w);
    void applyBestModelPhases(int32_t unit);
    bool setPrefatoryPhases(int32_t unit);
    // A value of a variable the set does not hold yet goes in (false and a warning otherwise).
    bool insert_to_prefatory_set(std::set<int, bh::abs_less<int>>& S, int a);
    // a takes its variable's place in the set, whatever value was there.
    bool replace_prefatory_value(std::set<int, bh::abs_less<int>>& S, int a);
    bool checkModel(int32_t unit, bool update);
    uint64_t computeCostOfModel(const model_vector& m, const std::shared_ptr<cblin_formula>& w);
    void printWorkingBound(uint64_t bound, const cblin_formula& w);

    // One SAT call on the unit; a time-out under the core-phase limit counts as 0.
    bh::result_status satCall(int32_t unit, const lit_vector& assumptions);
    // Answer of a phase that ends on anything but SAT/UNSAT: 10 when a model is stored.
    bh::result_status endAnswer(bh::result_status r, const std::shared_ptr<cblin_formula>& w) const;
    uint64_t coarseCost(const model_vector& m, const cblin_formula& w) const;
    std::shared_ptr<cblin_formula> working(int32_t unit) const;
    double unitTimeLimit(int32_t unit) const;
    void setUnitTimeLimit(int32_t unit, double seconds);
    // GLCS: a budget of the whole seconds a solve call may run (its search
    // time limit stays); CDST: its search time limit.
    void setUnitBudget(int32_t unit, double seconds);
    // GLCS: whether decisions follow the phase hints.
    void setPhaseHints(int32_t unit, bool on);

    std::vector<std::shared_ptr<cblin_formula>> formulas;
    uint8_t searchStrategy = 1;
    double globalTimeLimit = 1.0;
    double corePhaseLimit = -1.0;
    bool reinitSolver = false;
    bool relaxStratification = false;
    uint64_t pbBound = 0;
    bool incVarResolution = false;
    // The objective's bounds of the current level went into the solver as
    // clauses (the adder): a finer level needs a fresh solver.
    bool boundsInClauses = false;
    bool varResolution = false;
    lit_vector linearAssumptions;
    lit_vector objectiveLits;
    std::vector<uint64_t> objectiveCoeffs;
    uint64_t timeLimitUpdates = 0;
    double lastLimitUpdateTime = 0;
    // The SAT call limit each unit's phase asked for; a call gets at most the
    // time left of the run.
    double unitLimitAsked[2] = {0.0, 0.0};
    // The run's time from the search's start: the phases restart the global
    // timer, so the encodings and SAT calls take their deadline from this one.
    bh::events::timer runTimer;
    double runRemaining() const;
    void applyUnitTimeLimit(int32_t unit, double seconds);
    bool reconstructCosts = false;
    bool reconstructThisModel = false;
    // The cheapest model whose cost was measured on its reconstruction: a
    // model taken at its labels' cost can reconstruct to a dearer one.
    model_vector bestRebuiltModel;
    uint64_t bestRebuiltCost = UINT64_MAX;
    bool minimizeSolutions = false;
    int32_t minimizeStrategy = 0;
    // Hard clauses loaded count per unit at the last constraint encoding.
    bool constraintsLoaded = false;
    // An input constraint could not be encoded: no SAT answer may be trusted.
    bool loadFailed = false;
    // ... because the run's budget was spent.
    bool loadTimedOut = false;
};

}  // namespace omsat
