/*
 * Finds a cheapest model of weighted clauses with one of two SAT back ends, raising a lower bound
 * from unsatisfiable cores and lowering an upper bound from models. search() moves the clauses
 * into a working formula, initialSearch() gets a first model from the hard clauses, and
 * big_search() runs the chosen strategy. SAT calls pass through satCall(), which applies the run's
 * remaining time, and checkModel() keeps the best model and its cost. The linear phase encodes a
 * cost bound in the solver and tightens it until no cheaper model exists, working on coarse
 * weights first.
 */
#include "maxsat/search/cblin.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <set>

#include "framework/app_services.h"
#include "framework/log.h"
#include "math/math_common.h"
#include "maxsat/front/msat_params.h"
#include "model/cnf_storage.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/solver.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {

constexpr auto unit_log = bh::logs::unit_msat;
using rs = bh::result_status;

const char* status_name(rs r) { return bh::sat_status_name(r); }

// The timer counts in microseconds, which is why limits in seconds are multiplied by 1e6 when
// stored in a timer.
double now_seconds() { return static_cast<double>(bh::events::timer::now()) / 1e6; }

bool stop_requested() {
    bh::app_services* s = bh::services();
    return s && s->run_stop.poll();
}

void restart(bh::events::timer& t) { t.start(); }

const char* strategy_name(int s) {
    switch (s) {
        case 0: return "Weight search";
        case 1: return "Core guided linear search";
        case 2: return "Only linear search";
        default: return "wrong_core_search_strategy";
    }
}

}  // namespace

// Reads the parameters that steer the search. The base init runs first, so the encodings and flags
// set here are the ones that stand.
bool CBLIN::init() {
    MaxSAT::init();
    keepSearchSofts = true;
    const int64_t s = read_int(params::core_g_linear_strategy);
    corePhaseLimit = read_double(params::core_g_phase_limit);
    minimizeStrategy = static_cast<int32_t>(read_int(params::preprocess_min_strategy));
    reinitSolver = read_bool(params::core_g_reinit_solver);
    varResolution = read_bool(params::core_g_var_resolution);
    relaxStratification = read_bool(params::core_g_relax_stratific);
    incVarResolution = read_bool(params::core_g_inc_var_resolut);
    reconstructCosts = read_bool(params::preprocess_reconstruct);
    bestRebuiltModel.clear();
    // The largest value stands for no rebuilt model yet, so the first measured cost below it is
    // accepted.
    bestRebuiltCost = UINT64_MAX;
    minimizeSolutions = read_bool(params::preprocess_minimize);
    encoder->setCardEncoding(2);
    encoder->setPBEncoding(1);
    cdst_solver = read_bool(params::use_c_solver);
    // The linear phase encodes the labels of the soft clauses.
    exactRelaxation = true;
    // Only 0 to 2 name a strategy. Any other value, 7 for example, is reported and replaced by 1.
    if (s >= 0 && s < 3) {
        searchStrategy = static_cast<uint8_t>(s);
    } else {
        BH_LOG(bh::logs::warning, unit_log, "Invalid CB search strategy = %d. Strategy will be set to <%d> (%s)",
               static_cast<int>(s), 1, "Core guided linear search");
        searchStrategy = 1;
    }
    globalTimeLimit = read_double(params::global_time_limit);
    const char* t = "gt";
    if (bh::app_services* sv = bh::services()) globalTimer = sv->dispatcher.create_timer("global_timer");
    if (globalTimer) {
        globalTimer->limit = static_cast<uint64_t>(globalTimeLimit * 1e6);
        t = bh::format_duration(globalTimer->limit);
    }
    BH_LOG(bh::logs::info, unit_log,
           "Global time lim : %s = %.1f (sec);   <%s> search time limit = %.1f (sec);   <%s> search time limit = %.1f (sec)",
           t, globalTimeLimit, "glcs", read_foreign_double(3054, 0.0), "cdst",
           read_foreign_double(cdst::params::search_time_limit, 0.0));
    BH_LOG(bh::logs::notice, unit_log, "     CBLIN init : search strategy = %d", static_cast<int>(searchStrategy));
    BH_LOG(bh::logs::notice, unit_log, "CBLIN accelerat : prefatory = %s", usePrefatory ? "true" : "false");
    return true;
}

// The unit number is the index into formulas, so the vector must be filled in unit order.
// Out-of-range units give null, which callers test.
std::shared_ptr<cblin_formula> CBLIN::working(int32_t unit) const {
    if (unit < 0 || static_cast<size_t>(unit) >= formulas.size()) return nullptr;
    return formulas[static_cast<size_t>(unit)];
}

// The limit configured for a back end that exists; otherwise the run's global limit.
double CBLIN::unitTimeLimit(int32_t unit) const {
    if (unit == unit_cdst && cdstSolver) return read_foreign_double(cdst::params::search_time_limit, globalTimeLimit);
    if (unit == unit_glcs && glcsSolver) return read_foreign_double(3054, globalTimeLimit);
    return globalTimeLimit;
}

// Measured on runTimer and not on globalTimer, because the phases restart the latter. The result
// can be negative once the budget is overdrawn.
double CBLIN::runRemaining() const { return globalTimeLimit - runTimer.get_seconds(); }

// Remembers the limit asked for and applies it cut down to the remaining run time. The unclipped
// value is kept because satCall() clips it again before each call, when less time is left.
void CBLIN::setUnitTimeLimit(int32_t unit, double seconds) {
    if (unit == unit_glcs || unit == unit_cdst) unitLimitAsked[unit] = seconds;
    if (unit == unit_glcs && glcsSolver) glcsSolver->clear_budgets();
    applyUnitTimeLimit(unit, std::min(seconds, runRemaining()));
}

// The glcs unit takes the value as a whole-number budget, so 12.9 becomes 12; for the other unit
// it is an ordinary time limit.
void CBLIN::setUnitBudget(int32_t unit, double seconds) {
    if (unit != unit_glcs) setUnitTimeLimit(unit, seconds);
    else if (glcsSolver) glcsSolver->set_budget(static_cast<int64_t>(seconds));
}

void CBLIN::applyUnitTimeLimit(int32_t unit, double seconds) {
    if (unit == unit_cdst) setCdstTimeLimit(seconds);
    if (unit == unit_glcs && glcsSolver) glcsSolver->set_search_time_limit(seconds);
}

void CBLIN::setPhaseHints(int32_t unit, bool on) {
    if (unit == unit_glcs && glcsSolver) glcsSolver->set_use_phase_hints(on);
}

// Single gateway to both back ends: checks that the unit has a solver, that no stop was asked,
// that loading succeeded and that time remains, and only then searches.
rs CBLIN::satCall(int32_t unit, const lit_vector& assumptions) {
    if (unit == unit_glcs ? !glcsSolver : unit != unit_cdst || !cdstSolver) return rs::error;
    if (stop_requested()) return rs::unknown;
    // If input constraints did not get into the solver, it holds a weaker formula and its answer
    // would prove nothing. Running out of time or memory counts as unknown, anything else as an
    // error.
    if (loadFailed) return loadTimedOut ? rs::unknown : rs::error;
    // The phases restart the global timer; the run's own limit still holds.
    const double left = runRemaining();
    if (left <= 0.0) return rs::unknown;
    applyUnitTimeLimit(unit, std::min(unitLimitAsked[unit], left));
    rs r;
    if (unit == unit_glcs) {
        r = search_glcs_sat_solver(glcsSolver, assumptions);
    } else {
        // The kept model belongs to the previous call and must not be taken for this call's
        // answer.
        cdstModel.clear();
        r = search_cdst_sat_solver(cdstSolver, assumptions);
    }
    // While a core phase limit is active, a time-out only ends that phase. Reporting unknown lets
    // the caller go on to the linear search.
    if (r == rs::timeout && coreLimitActive) r = rs::unknown;
    return r;
}

// Turns the way a search ended into the final result. A model found earlier wins over a time-out
// or an error, as it is still a valid answer; without one, unknown becomes a time-out.
rs CBLIN::endAnswer(rs r, const std::shared_ptr<cblin_formula>& w) const {
    if (w && !w->model.empty()) return rs::sat;
    // An encoding stopped by memory ends the search as a time-out does.
    if (r == rs::error && encoder && encoder->stoppedByMemory()) r = rs::unknown;
    return r == rs::unknown ? rs::timeout : r;
}

// Cost of a model in units of the current weight level. At level 4, falsified clauses of weight 9
// and 3 count 9 / 4 = 2 and nothing, so the result is 2. At level 1 it is the plain sum of the
// weights.
uint64_t CBLIN::coarseCost(const model_vector& m, const cblin_formula& w) const {
    // A level of 0 is read as 1, to avoid dividing by zero.
    const uint64_t lvl = w.level() == 0 ? 1 : w.level();
    uint64_t c = 0;
    for (const Soft& s : w.softClauses) {
        if (s.weight < lvl || s.clause.empty()) continue;
        const Lit l = s.clause[0];
        const size_t v = static_cast<size_t>(lit_var(l));
        // A variable beyond the model's end counts as not satisfying its literal, so the clause is
        // charged.
        const bool t = v < m.size() && m[v] == (lit_sign(l) ? l_false : l_true);
        if (!t) c += s.weight / lvl;
    }
    return c;
}

// Runs the whole optimisation: sets the clocks, builds the working formulas, gets a first model,
// runs the strategy and turns the outcome into a model of the input.
bh::result_status CBLIN::search() {
    const int32_t unit = cdst_solver ? unit_cdst : unit_glcs;
    BH_LOG(bh::logs::notice, unit_log, "CBLIN solver unit = %d [%s]", unit, unit_name(unit));
    // The run's budget started with the run (reading and preparing the input
    // spent it too); the phases restart the global timer from here.
    const int64_t begun = globalTimer && globalTimer->running ? globalTimer->start_time : bh::events::timer::now();
    if (globalTimer) restart(*globalTimer);
    runTimer.limit = static_cast<uint64_t>(globalTimeLimit * 1e6);
    restart(runTimer);
    runTimer.start_time = begun;
    unitLimitAsked[unit_glcs] = unitLimitAsked[unit_cdst] = globalTimeLimit;
    encoder->setDeadline(&runTimer);
    // The two entries are pushed with glcs first and cdst second, the order in which working()
    // looks them up by unit number.
    formulas.clear();
    // Only the unit that searches gets the clauses; the search formula's hard
    // clauses move to it (they come back when the search ends before its phases).
    addWorkingFormula(unit == unit_glcs ? formula : nullptr, unit_glcs);
    addWorkingFormula(unit == unit_cdst ? formula : nullptr, unit_cdst);
    // Swapping avoids copying a large clause set, but leaves the search formula without clauses.
    // The early exit below has to swap them back.
    working(unit)->hardClauses.swap(formula->hardClauses);
    working(unit)->softClauses.swap(formula->softClauses);
    // The bounds are costs of the loaded formula: what the preparation took
    // out (opposite units, the preprocessor's bound) is the first lower bound.
    for (const std::shared_ptr<cblin_formula>& f : formulas) f->lowerBound = loadedCost(0);
    BH_LOG(bh::logs::notice, unit_log,
           "----- ------------------------------ [SECTION = unsat search] --------------------------------------");
    rs r = initialSearch(unit);
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (r == rs::unsat || r == rs::error || r == rs::timeout || r == rs::unknown) {
        if (r == rs::unknown) r = rs::timeout;
        BH_LOG(bh::logs::warning, unit_log, "No solutions for instance: hard clauses solving = <%s> (solver = %s)",
               status_name(r), unit_name(unit));
        formula->hardClauses.swap(w->hardClauses);
        formula->softClauses.swap(w->softClauses);
        lastResult = r;
        return r;
    }
    bool after_big = false;
    if (r == rs::optimum) {
        BH_LOG(bh::logs::info, unit_log, "Solved (optimum found) by preprocessing (solver = %s)", unit_name(unit));
        w->upperBound = preprocessLowerBound + computeCostOfModel(w->model, w);
        printWorkingBound(w->upperBound, *w);
    } else if (runRemaining() <= 0.0 || stop_requested()) {
        // The first model came as the budget ran out: it is the answer.
        r = rs::sat;
    } else {
        r = big_search(unit);
        after_big = true;
    }
    // Only inconclusive outcomes are rewritten; sat, optimum and unsat pass through unchanged.
    if (r != rs::sat && r != rs::optimum && r != rs::unsat) r = endAnswer(r, w);
    lastResult = r;
    // From here the search formula is the working one, so model, counters and bounds are read from
    // the formula that was searched.
    formula = w;
    coreSizeSum = w->coreLitCount;
    satCalls = static_cast<int32_t>(w->satCount);
    unsatCalls = static_cast<int32_t>(w->unsatCount);
    ubCost = w->upperBound;
    lbCost = w->lowerBound;
    uint64_t cost = w->upperBound;
    if (after_big && !w->model.empty()) cost = computeCostOfModel(w->model, w);
    if (preprocessActive && (r == rs::sat || r == rs::optimum)) {
        reconstruct_original_model();
        // The best model at its labels' cost can rebuild to a dearer one
        // than a model whose cost was measured rebuilt: that one answers.
        if (bestRebuiltCost < ubCost) {
            w->model = bestRebuiltModel;
            reconstruct_original_model();
        }
    } else {
        // Cuts off the values of variables added after the input, and gives true to input
        // variables the model does not cover.
        w->model.resize(w->inputVarCount, l_true);
    }
    if (!w->model.empty() && cost != ubCost)
        BH_LOG(bh::logs::warning, unit_log, "Finished UB1 (%s)  !=  UB2 (%s)", weight_text(ubCost), weight_text(cost));
    return r;
}

// Builds the per-unit formula from the source's counts, constraints and summary. Clauses are not
// copied; the caller swaps them in. A null source yields an empty placeholder that keeps the unit
// numbering intact.
void CBLIN::addWorkingFormula(std::shared_ptr<MaxSATFormula> source, int32_t unit) {
    auto w = std::make_shared<cblin_formula>();
    if (source) {
        w->inputVarCount = source->inputVarCount;
        w->cardinalityConstraints = source->cardinalityConstraints;
        w->pbConstraints = source->pbConstraints;
        w->setPrefatory(source->prefatory);
        w->copySummary(*source);
        w->format = source->format;
        w->loadedVarCount = source->loadedVarCount;
        w->loadedHardCount = source->loadedHardCount;
        w->loadedSoftCount = source->loadedSoftCount;
    }
    w->solverUnit = unit;
    formulas.push_back(w);
}

rs CBLIN::big_search(int32_t unit) {
    // Starting point for update_time_limit(), which measures the time from here to the first
    // improvement.
    lastLimitUpdateTime = now_seconds();
    timeLimitUpdates = 0;
    BH_LOG(bh::logs::notice, unit_log, "----- ------------------------------ [SECTION = %s]<%d> ----------------------",
           strategy_name(searchStrategy), static_cast<int>(searchStrategy));
    BH_LOG(bh::logs::notice, unit_log, "Solver unit = %d [%s]", unit, unit_name(unit));
    if (!setup_timers(unit)) {
        BH_LOG(bh::logs::error, unit_log, "Failed to setup timers.");
        return rs::error;
    }
    rs r = rs::unknown;
    if (searchStrategy == 0) r = weightSearch(unit);
    else if (searchStrategy == 1) r = coreGuidedLinearSearch(unit);
    else if (searchStrategy == 2) r = linearSearch(unit);
    BH_LOG(bh::logs::notice, unit_log, "~~~~~ CBLIN - <%d> {%s} finished:   Result = %s (%d)",
           static_cast<int>(searchStrategy), strategy_name(searchStrategy), status_name(r), static_cast<int>(r));
    return r;
}

// Fails without a global timer, and big_search() then gives up with an error. Restarting
// globalTimer does not extend the run, since runTimer is untouched here.
bool CBLIN::setup_timers(int32_t unit) {
    if (!globalTimer) {
        BH_LOG(bh::logs::error, unit_log, "Global timer is missing.");
        return false;
    }
    const double limit = unitTimeLimit(unit);
    setUnitTimeLimit(unit, limit);
    BH_LOG(bh::logs::notice, unit_log,
           "Timers: weight disjoint cores time limit = %.1f (sec); global time limit = %.1f (sec); [%s] search time "
           "limit = %.1f (sec); exp time factor = %.1f",
           corePhaseLimit, static_cast<double>(globalTimer->limit) / 1e6, unit_name(unit), limit,
           read_double(params::iter_exp_time_factor));
    restart(*globalTimer);
    return true;
}

// Adapts the solver's limit to how long the last improvement took. Called by checkModel() when a
// better model was found and the caller asked for an update.
bool CBLIN::update_time_limit(int32_t unit) {
    ++timeLimitUpdates;
    // With this option the first improvement restarts runTimer as well, so the strategy gets the
    // full budget and the initial phase is not charged to it.
    if (read_bool(params::reset_timer_init_search) && timeLimitUpdates == 1 && globalTimer) {
        restart(*globalTimer);
        restart(runTimer);
        BH_LOG(bh::logs::info, unit_log,
               "Restart global timer after initial search phase has completed. (Search bound step = %zd)",
               static_cast<ssize_t>(timeLimitUpdates));
    }
    const double f = read_double(params::iter_exp_time_factor);
    if (f == 0.0) return false;
    double in_force = unitTimeLimit(unit);
    const double now = now_seconds();
    // The new limit is the time since the last update multiplied by e^f. With f = 1 and 10 seconds
    // since then, it is about 27.2 seconds.
    const double m = std::exp(f) * (now - lastLimitUpdateTime);
    // The limit is only ever raised to m, and not at the first update: a limit in force that
    // exceeds m is kept.
    if (!(in_force > m || timeLimitUpdates < 2)) {
        setUnitTimeLimit(unit, m);
        in_force = m;
        BH_LOG(bh::logs::notice, unit_log, "<%s> new search time limit = %.3f (sec)", unit_name(unit), m);
    }
    lastLimitUpdateTime = now;
    if (!globalTimer) return true;
    const double L = static_cast<double>(globalTimer->limit) / 1e6;
    const double E = globalTimer->get_seconds();
    // Stops only the global timer. SAT calls stay bounded by runTimer through satCall().
    if (E + in_force > L) {
        BH_LOG(bh::logs::info, unit_log,
               "Global timer has been stopped. <%s> New search time limit (%.3f sec) + last searching duration (%.3f "
               "sec) exceeds global time limit (%.3f sec).",
               unit_name(unit), in_force, E, L);
        if (globalTimer->running) globalTimer->stop();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Unsat and core-guided phases

rs CBLIN::initialSearch(int32_t unit) {
    // Prepares the soft clauses, creates the solver and asks for a model of the hard clauses.
    // Returns sat with the first weight level chosen, optimum if there is nothing to minimise, or
    // the reason there is no model.
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (!w) return rs::error;
    // A formula without hard clauses still gets its SAT call: the model and
    // the cost of the unit soft clauses come from it.
    w->markSoftVariables();
    for (size_t i = 0; i < w->softClauses.size(); ++i) {
        Soft& s = w->softClauses[i];
        if (s.clause.empty()) continue;
        // A clause of weight 0 costs nothing: it is settled from the start.
        if (s.weight == 0) {
            s.assumptionLit = lit_undef;
            ++w->exhaustedCount;
            continue;
        }
        // The negated first literal is true when the soft clause is given up. relaxationIndex
        // leads from such a literal, as it occurs in a core, back to its clause.
        s.assumptionLit = s.clause[0] ^ 1;
        w->relaxationIndex[s.assumptionLit] = i;
    }
    createSolverUnit(unit);
    if (unit == unit_glcs ? !glcsSolver : !cdstSolver) return rs::error;
    setPhaseHints(unit, false);
    rs r = unsatSearch(unit);
    if (r == rs::unsat || r == rs::unknown || r == rs::timeout || r == rs::error) return r;
    // Without soft clauses each model costs the same, so the first one is optimal.
    if (w->softClauses.empty()) return rs::optimum;
    formula->storeModel(getUnitModel(unit));
    print_model(r, true);
    w->hardenLimit = w->sumSoftWeight;
    // Picks the starting weight level in one of three ways, so that the core phase can begin with
    // the heavy clauses only.
    if (w->varResolutionCG) {
        w->initResolutionLevel(true, preprocessActive);
    } else if (w->weightStrategy == 1) {
        w->setLevel(w->nextLowerWeight(w->level()));
    } else if (w->weightStrategy == 2) {
        w->setLevel(w->findNextWeightDiversity(w->level()));
    }
    return r;
}

rs CBLIN::unsatSearch(int32_t unit) {
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (!w) {
        BH_LOG(bh::logs::error, unit_log, "Unsat search: Formula data missing (solver = %s)", unit_name(unit));
        return rs::error;
    }
    // Soft clauses are not assumed in this call and no phase limit applies, so an unsat here
    // concerns the hard clauses and the prefatory values, not the costs.
    coreLimitActive = false;
    setUnitTimeLimit(unit, globalTimeLimit);
    BH_LOG(bh::logs::info, unit_log, "[%s] UNSAT search time limit = %.1f (sec)", unit_name(unit), globalTimeLimit);
    loadFormula(w, unit);
    BH_LOG(bh::logs::info, unit_log, "SAT solver [%s] was created for UNSAT search. {%s} _ (weight_t = %s)",
           unit_name(unit), w->to_string(), "u64");
    // Not once the run's budget is spent: the call below answers at once then.
    const bool p = !loadStopped && runRemaining() > 0.0 && !stop_requested() && setPrefatoryPhases(unit);
    BH_LOG(bh::logs::info, unit_log, "UNSAT search: soft satisfied result = %s", p ? "true" : "false");
    if (globalTimer) restart(*globalTimer);
    bh::events::timer local;
    local.start();
    w->assumptions.clear();
    // Prefatory values are assumed as fixed literals for this call. An entry of 0 carries no value
    // and is skipped.
    if (usePrefatory)
        for (int32_t v : w->prefatory)
            if (v != 0) w->assumptions.push_back(from_dimacs(v));
    const rs r = satCall(unit, w->assumptions);
    local.stop();
    BH_LOG(bh::logs::notice, unit_log, "Unsat search (solver = %s) finished: result = %s (%d); search time = %s",
           unit_name(unit), status_name(r), static_cast<int>(r), local.get_duration_text());
    // The start values set from the soft clauses were meant for this call only. They are cleared
    // so that they do not go on steering later searches.
    if (unit == unit_glcs && glcsSolver) glcsSolver->clear_user_polarities();
    if (unit == unit_cdst && cdstSolver)
        for (const Soft& s : w->softClauses)
            if (!s.clause.empty()) cdstSolver->clear_phase(lit_var(s.clause[0]) + 1);
    if (r == rs::unsat) {
        ++w->unsatCount;
        coreSizeSum = w->coreLitCount;
    } else if (r == rs::sat) {
        ++w->satCount;
        checkModel(unit, false);
    }
    setUnitBudget(unit, globalTimeLimit);
    return r;
}

// Repeats SAT calls under the current soft assumptions, and charges each core to the lower bound
// until they can all hold. Returns sat then, unknown when the phase limit is used up, timeout on a
// real stop, and optimum when no assumption is to blame but a model exists.
rs CBLIN::weightDisjointCores(const std::shared_ptr<cblin_formula>& w) {
    const int32_t unit = w->solverUnit;
    bh::events::timer local;
    local.start();
    bh::scoped_timer guard(local);
    lit_vector core;
    for (;;) {
        // A limit of zero or less means no phase limit, the form weightSearch() selects with -1.
        // Otherwise each call gets only what the earlier ones in this phase left over.
        if (corePhaseLimit > 0) {
            const double remaining = corePhaseLimit - local.get_seconds();
            if (remaining < 0) return rs::unknown;
            setUnitBudget(unit, remaining);
            coreLimitActive = true;
        } else {
            coreLimitActive = false;
            setUnitTimeLimit(unit, unitTimeLimit(unit));
        }
        // Collected anew each round, because the last core changed which soft clauses remain and
        // which relaxation literals exist.
        w->collectAssumptions();
        const rs r = satCall(unit, w->assumptions);
        if (r == rs::sat) return r;
        // The soft finish must be told apart from a stop request: only the former lets the caller
        // carry on with another method.
        if (r == rs::unknown && coreLimitActive && !stop_requested()) {
            BH_LOG(bh::logs::info, unit_log, "Weight disjoint cores: SAT solver [%s] search result: <%s>(%d) = Soft finish.",
                   unit_name(unit), status_name(r), static_cast<int>(r));
            return rs::unknown;
        }
        if (r != rs::unsat) {
            BH_LOG(bh::logs::warning, unit_log, "Weight disjoint cores: Abnormal SAT solver [%s] search result: <%s>(%d)",
                   unit_name(unit), status_name(r), static_cast<int>(r));
            return r == rs::unknown ? rs::timeout : r;
        }
        ++w->unsatCount;
        core.clear();
        // One back end hands over the conflict directly, the other is asked about each assumption.
        // Negating the failed assumptions brings both into the same form, which coreMinWeight()
        // and applyCore() then read.
        if (unit == unit_glcs) {
            core = glcsSolver->get_conflict();
        } else {
            for (Lit a : w->assumptions)
                if (cdstSolver->failed(to_dimacs(a))) core.push_back(a ^ 1);
        }
        if (core.empty()) {
            if (!w->model.empty()) {
                // Hardened clauses alone are unsatisfiable: nothing beats the best model.
                w->lowerBound = w->upperBound;
                return rs::optimum;
            }
            BH_LOG(bh::logs::error, unit_log,
                   "Weight disjoint Cores: unable to get core list (solver = %s): assumption size = %zd",
                   unit_name(unit), static_cast<ssize_t>(w->assumptions.size()));
            return rs::error;
        }
        // The same amount u goes to the lower bound and to applyCore(), so that bound and
        // remaining weights stay in step. With bounds 4 and 10 and u = 3, the lower bound becomes
        // 7 and minGap at most 3.
        const uint64_t u = w->coreMinWeight(core);
        w->lowerBound += u;
        if (w->upperBound >= w->lowerBound) w->minGap = std::min(w->minGap, w->upperBound - w->lowerBound);
        w->applyCore(core, u);
        // A lower bound above the cost of a known model contradicts itself, so the bounds can no
        // longer be trusted and the search ends with an error.
        if (w->lowerBound > w->upperBound) {
            BH_LOG(bh::logs::error, unit_log, "Error: Something fishy is going on: LB (%s) > UB (%s)",
                   weight_text(w->lowerBound), weight_text(w->upperBound));
            return rs::error;
        }
    }
}

// Core-guided search down the weight levels without a linear phase. Each satisfiable round either
// proves the optimum or is followed by hardening or a lower level.
rs CBLIN::weightSearch(int32_t unit) {
    corePhaseLimit = -1;
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (!w) {
        BH_LOG(bh::logs::error, unit_log, "Weight search: Formula data missing (solver = %s)", unit_name(unit));
        return rs::error;
    }
    w->linearPhase = false;
    auto add = [this](const lit_vector& c, int32_t u) { addClauseToUnit(c, u); };
    rs c = weightDisjointCores(w);
    coreLimitActive = false;
    for (;;) {
        if (c == rs::optimum) return c;
        if (c == rs::sat) {
            const bool better = getModelAfterCG(unit, false);
            if (w->upperBound == w->lowerBound) return rs::optimum;
            const uint64_t remaining = w->softClauses.size() - w->exhaustedCount;
            // Every soft clause that can still cost something was assumed, and the solver
            // satisfied them all, so no clause was held back by the weight level and the lower
            // bound is reached.
            if (w->assumedCount == remaining) {
                if (better) return rs::optimum;
                const uint64_t cost = computeCostOfModel(getUnitModel(unit), w);
                BH_LOG(bh::logs::notice, unit_log,
                       "Wrong optimum: current soft count(%d) == real soft count(%d), but UB (%s)  !=  LB (%s)  __ %s",
                       static_cast<int>(w->assumedCount), static_cast<int>(remaining), weight_text(w->upperBound),
                       weight_text(w->lowerBound), weight_text(cost));
                if (w->lowerBound < w->upperBound) {
                    w->model = getUnitModel(unit);
                    printWorkingBound(w->lowerBound, *w);
                }
                return rs::optimum;
            }
        } else if (c == rs::error) {
            return rs::error;
        } else if (c != rs::unsat) {
            // Time-out or stop: the search ends with what it has.
            return endAnswer(c, w);
        }
        // Hard clauses past this count are not in the solver yet. If hardening leaves such clauses
        // they are loaded and the level is tried again; otherwise the level goes down and admits
        // lighter soft clauses.
        const uint64_t before = w->loadedHardCount;
        w->hardenClauses(add);
        if (w->hardClauses.size() > before) loadFormula(w, unit);
        else w->lowerWeightLevel(preprocessActive);
        c = weightDisjointCores(w);
        coreLimitActive = false;
    }
}

bool CBLIN::getModelAfterCG(int32_t unit, bool update) {
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (w) ++w->satCount;
    return checkModel(unit, update);
}

// Starts with cores and changes to the linear search when the core phase runs out of time or the
// weight level reaches 1. The linear search inherits the bounds and the reduced weights.
rs CBLIN::coreGuidedLinearSearch(int32_t unit) {
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (!w) {
        BH_LOG(bh::logs::error, unit_log, "Formula data missing (solver = %s)", unit_name(unit));
        return rs::error;
    }
    w->linearPhase = false;
    std::unique_ptr<bh::scoped_timer> guard;
    if (globalTimer) guard = std::make_unique<bh::scoped_timer>(*globalTimer);
    auto add = [this](const lit_vector& c, int32_t u) { addClauseToUnit(c, u); };
    // Pending hard clauses must reach the solver first: the linear search may keep this solver,
    // and without them its models could break the formula being optimised.
    const auto toLinear = [&]() {
        if (w->hardClauses.size() > w->loadedHardCount) loadFormula(w, unit);
        return linearSearch(unit);
    };
    rs c = weightDisjointCores(w);
    coreLimitActive = false;
    for (;;) {
        if (c == rs::optimum) return c;
        // Unknown has two sources. A stop or a spent run ends the search with the best model; an
        // expired phase limit moves on to the linear search.
        if (c == rs::unknown) {
            if (stop_requested() || runRemaining() <= 0.0) return endAnswer(c, w);
            return toLinear();
        }
        if (c == rs::error || c == rs::timeout) return endAnswer(c, w);
        getModelAfterCG(unit, true);
        if (w->upperBound == w->lowerBound) return rs::optimum;
        if (w->assumedCount == w->softClauses.size() - w->exhaustedCount) {
            checkModel(unit, false);
            return rs::optimum;
        }
        w->hardenClauses(add);
        // In this mode a level is lowered only when no hard clauses wait to be loaded, so a level
        // is repeated after hardening. The other branch lowers it in each round.
        if (relaxStratification) {
            if (w->hardClauses.size() > w->loadedHardCount) {
                loadFormula(w, unit);
            } else if (w->level() <= 1) {
                BH_LOG(bh::logs::warning, unit_log, "Linear search error.   | Core guided linear search <7>");
                return endAnswer(rs::error, w);
            } else {
                w->lowerWeightLevel(preprocessActive);
                if (w->level() == 1) {
                    const rs r = linearSearch(unit);
                    BH_LOG(bh::logs::info, unit_log,
                           "Linear search result after (weight = 1): %s   | Core guided linear search <6>", status_name(r));
                    return r;
                }
            }
        } else {
            if (w->level() > 1) w->lowerWeightLevel(preprocessActive);
            // Needs at least one core found so far. Without one the loop goes on with the
            // assumptions of the lowest level.
            if (w->level() <= 1 && w->unsatCount > 0) return toLinear();
        }
        c = weightDisjointCores(w);
        coreLimitActive = false;
    }
}

// ---------------------------------------------------------------------------
// Linear phase

rs CBLIN::linearSearch(int32_t unit) {
    // Lowers the cost bound model by model. Within a weight level each model of cost c asks for
    // one of at most c - 1; when none exists the level is done and a finer one starts, until level
    // 1 settles the optimum.
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (!w) {
        BH_LOG(bh::logs::error, unit_log, "Linear search: Formula data missing (solver = %s)", unit_name(unit));
        return rs::error;
    }
    // Its first steps rebuild the solver: not once the run's time is spent.
    if (runRemaining() <= 0.0 || stop_requested()) return endAnswer(rs::timeout, w);
    BH_LOG(bh::logs::info, unit_log, "Starting linear search with: {UB = %s, LB = %s, (UB-LB) = %s} __ solver = %d [%s]",
           weight_text(w->upperBound), weight_text(w->lowerBound), weight_text(w->upperBound - w->lowerBound), unit,
           unit_name(unit));
    w->linearPhase = true;
    linearAssumptions.clear();
    if (w->model.empty()) BH_LOG(bh::logs::error, unit_log, "best model size = 0");
    coreLimitActive = false;
    setUnitTimeLimit(unit, unitTimeLimit(unit));
    applyBestModelPhases(unit);
    setPhaseHints(unit, true);
    // Optional fresh start without what the core phase left in the solver. It has to come before
    // prepareLinearStage(), as an encoding made earlier would be lost with the old solver.
    if (reinitSolver) resetSolver(w);
    // Loading the new solver may have spent what was left.
    if (runRemaining() <= 0.0 || stop_requested()) return endAnswer(rs::timeout, w);
    w->initResolutionLevel(varResolution, preprocessActive);
    if (prepareLinearStage(w) == rs::error) return endAnswer(rs::error, w);
    bool first = true;
    // Set for each new level. Under minimise strategy 2 it is switched off after the first model,
    // so only that one has its cost measured on the rebuilt model.
    reconstructThisModel = true;
    for (;;) {
        // Outside the incremental form bounds are clauses in the solver, so no assumption may be
        // left over.
        if (!incVarResolution) linearAssumptions.clear();
        const rs r = satCall(unit, linearAssumptions);
        if (r == rs::sat) {
            model_vector m = getUnitModel(unit);
            ++w->satCount;
            // c is in units of the current level, while checkModel() below compares full costs. A
            // model can therefore improve one without the other.
            uint64_t c = coarseCost(m, *w);
            if (minimizeSolutions && c != 0 && first && minimizeStrategy > 0) {
                if (!minimize_linear_solution(m, w)) {
                    BH_LOG(bh::logs::warning, unit_log, "Failed minimize linear solution");
                    return endAnswer(rs::error, w);
                }
                if (minimizeStrategy == 2) first = false;
                // Minimisation ended with another SAT call, so the cost is read from the unit's
                // newest model and no longer from m.
                c = coarseCost(getUnitModel(unit), *w);
            }
            if (checkModel(unit, true)) applyBestModelPhases(unit);
            if (minimizeStrategy == 2) reconstructThisModel = false;
            if (w->upperBound == w->lowerBound) return rs::optimum;
            if (c != 0) {
                // Asks for strictly less: after a model of coarse cost 5 the bound is 4. If the
                // solver then answers unsat, 5 was the minimum at this level.
                if (!updateBoundLinSearch(c - 1, w)) return endAnswer(rs::error, w);
                continue;
            }
            if (w->level() <= 1) return rs::optimum;
        } else if (r == rs::unsat) {
            // At level 1 coarse costs are exact, so unsat proves that no model is cheaper than the
            // best one. At a higher level it only closes that level.
            if (w->level() <= 1) {
                BH_LOG(bh::logs::notice, unit_log,
                       "Linear search result (after UNSAT and maximum weight=1) (optimum found): UB = LB = %s",
                       weight_text(w->upperBound));
                return rs::optimum;
            }
        } else if (r == rs::timeout || r == rs::unknown) {
            // A call stopped by a limit or a stop request: the best model is
            // the answer (sat), or the stop when there is none; not an error.
            if (!w->model.empty())
                BH_LOG(bh::logs::info, unit_log,
                       "Linear search returned <timeout>: optimum not found, but after <unsatSearch() = SAT>. <SAT>(10) "
                       "will be returned");
            return endAnswer(r, w);
        } else {
            return endAnswer(r, w);
        }
        first = true;
        reconstructThisModel = true;
        // Bounds added as clauses cannot be withdrawn and could exclude cheaper models at a finer
        // level, so the solver is replaced. In the assumption form it is kept with what it
        // learned. The reset precedes the new encoding.
        if (!incVarResolution || boundsInClauses) resetSolver(w);
        w->refineResolution();
        if (prepareLinearStage(w) == rs::error) return endAnswer(rs::error, w);
    }
}

rs CBLIN::prepareLinearStage(const std::shared_ptr<cblin_formula>& w) {
    // Finds the first level at which the best model still costs something; levels with coarse cost
    // 0 have nothing to improve. At level 1 the constraint is built even for cost 0.
    for (;;) {
        // New variables may have appeared since the model was found. It is completed first, so
        // that it has values for them.
        if (w->model.size() < w->nVars) extendBestModel(w);
        const uint64_t c = coarseCost(w->model, *w);
        if (c != 0) return buildObjectiveConstraint(c, w);
        if (w->level() <= 1) return buildObjectiveConstraint(0, w);
        w->refineResolution();
    }
}

// Encodes the sum of given-up weights at this level as at most B, then lets setCardVars() find a
// model under it. May move on to a finer level when B is already 0.
rs CBLIN::buildObjectiveConstraint(uint64_t B, const std::shared_ptr<cblin_formula>& w) {
    objectiveLits.clear();
    objectiveCoeffs.clear();
    w->assumedCount = 0;
    const uint64_t lvl = w->level() == 0 ? 1 : w->level();
    for (const Soft& s : w->softClauses) {
        // Weights are divided by the level and rounded down: at level 10 a weight of 25 gets
        // coefficient 2, and 7 gets 0 and is left out. Settled clauses carry lit_undef and are
        // skipped too.
        const uint64_t d = s.weight / lvl;
        if (d == 0 || s.assumptionLit == lit_undef) continue;
        objectiveLits.push_back(s.assumptionLit);
        objectiveCoeffs.push_back(d);
        ++w->assumedCount;
    }
    w->problemType = 1;
    if (minimizeSolutions) {
        // The smallest gap seen between the bounds limits what can still be paid. With minGap 23
        // and level 10, B is at most 2. If the model's cost is no higher than that, minimisation
        // tries to lower it instead.
        const uint64_t g = w->minGap / lvl;
        if (B > g) {
            B = g;
        } else {
            if (!minimize_linear_solution(w->model, w)) return rs::error;
            B = coarseCost(w->model, *w);
        }
    }
    // The preprocessor's model bounds what is left above the lower bound;
    // the solver then finds a model under that bound without the best model's values.
    bool fromBound = false;
    if (preprocessActive && preprocessUpperBound >= w->lowerBound) {
        const uint64_t g2 = (preprocessUpperBound - w->lowerBound) / lvl;
        if (B > g2) {
            B = g2;
            fromBound = true;
        }
    }
    // A bound of 0 leaves nothing to gain at a coarse level. The mutual recursion with
    // prepareLinearStage() ends at the latest at level 1, where this branch is not taken.
    if (B == 0 && w->level() > 1) {
        w->refineResolution();
        return prepareLinearStage(w);
    }
    encoder->reinit(0, 2, 0, 1);
    encoder->setDeadline(&runTimer);
    // The encoder writes its clauses into these solvers, so they must be the current ones before
    // the encoding starts.
    encoder->setSolvers(glcsSolver, cdstSolver);
    encoder->setSolverUnit(w->solverUnit);
    // The incremental form keeps its solver across levels: a coarse bound
    // must stay an assumption, since a finer level can admit cheaper models.
    encoder->gte.assumeBounds = incVarResolution;
    if (!encoder->encodePBOrAdder(objectiveLits, objectiveCoeffs, B)) return rs::error;
    boundsInClauses = false;
    if (incVarResolution) {
        // The adder's bounds are clauses only; its level ends with a fresh solver.
        boundsInClauses = encoder->getPBEncoding() != 1;
        linearAssumptions.clear();
        // The bound enters as assumptions, which the next level can replace.
        if (!boundsInClauses) encoder->updatePBA(linearAssumptions, B);
    }
    // Encoding variables are taken; later fresh literals of the formula come after them.
    const auto used = static_cast<uint64_t>(encoder->unitVarCount());
    if (used > w->nVars) w->nVars = used;
    w->loadedVarCount = w->nVars;
    // Kept for updateBoundLinSearch(), which without an encoding needs the bound that was in force
    // when the objective was built.
    pbBound = B;
    // Unknown means ready here, not undecided. The callers test only for an error.
    return setCardVars(fromBound, w) ? rs::unknown : rs::error;
}

// Tightens the cost bound to B, through the existing encoding if there is one, as clauses or as
// assumptions to match the form it was built in.
bool CBLIN::updateBoundLinSearch(uint64_t B, const std::shared_ptr<cblin_formula>& w) {
    if (encoder->hasPBEncoding()) {
        if (!incVarResolution || boundsInClauses)
            return w->problemType == 1 ? encoder->updatePB(B) : encoder->updateCardinality(B);
        return encoder->updatePBA(linearAssumptions, B);
    }
    BH_LOG(bh::logs::warning, unit_log, "No encoding :( ___ new bound = %zd", static_cast<ssize_t>(B));
    bool added = false;
    lit_vector clause(1);
    for (size_t i = 0; i < objectiveLits.size(); ++i) {
        const uint64_t c = objectiveCoeffs[i];
        // Without an encoding, a literal whose coefficient alone exceeds the bound must be false.
        // With an old bound of 9 and B = 5, a coefficient of 7 is now excluded, while 12 was
        // beyond the old bound already.
        if (B < c && c <= pbBound) {
            if (incVarResolution) {
                linearAssumptions.push_back(objectiveLits[i] ^ 1);
            } else {
                clause[0] = objectiveLits[i] ^ 1;
                addClauseToUnit(clause, w->solverUnit);
            }
            added = true;
        }
    }
    // In clause form a bound that added nothing would let the solver return the same model again,
    // so this is reported as failure.
    return added || incVarResolution;
}

// Checks that the freshly encoded bound has a model and takes it over. Returns false when none was
// found, which ends the stage with an error.
bool CBLIN::setCardVars(bool fromBound, const std::shared_ptr<cblin_formula>& w) {
    const int32_t unit = w->solverUnit;
    lit_vector assumps;
    // The solver's value hints are off during this call, which is guided by assumptions, and are
    // set again from the best model afterwards.
    setPhaseHints(unit, false);
    if (!fromBound) {
        // The best model's values of the variables that are no soft-clause
        // variables; the others and the encoding's are left to the solver.
        const size_t n = std::min(w->softVarMarks.size(), w->model.size());
        for (size_t i = 0; i < n; ++i)
            if (!w->softVarMarks[i]) assumps.push_back(mk_lit(static_cast<int32_t>(i), w->model[i] != l_true));
    }
    rs r = satCall(unit, assumps);
    // The best model's own values can be what the bound excludes: its cost
    // is measured on the reconstructed model, which can be cheaper than its
    // labels say. The bound alone then decides.
    if (r == rs::unsat && !assumps.empty() && runRemaining() > 0.0) {
        assumps.clear();
        r = satCall(unit, assumps);
    }
    if (r == rs::sat) {
        checkModel(unit, false);
        setPhaseHints(unit, true);
        applyBestModelPhases(unit);
        w->assumptions.clear();
        return true;
    }
    BH_LOG(bh::logs::warning, unit_log, "Search result <%s>(%d) in card vars setting: cardAssumps = %zd  (solver = %s)",
           status_name(r), static_cast<int>(r), static_cast<ssize_t>(assumps.size()), unit_name(unit));
    return false;
}

// Pins the values the best model has and lets the solver fill in the rest, such as variables of
// new encodings. If that fails the old model stays and only a message is logged.
void CBLIN::extendBestModel(const std::shared_ptr<cblin_formula>& w) {
    const int32_t unit = w->solverUnit;
    lit_vector assumps;
    const size_t n = std::min(w->softVarMarks.size(), w->model.size());
    for (size_t i = 0; i < n; ++i) assumps.push_back(mk_lit(static_cast<int32_t>(i), w->model[i] != l_true));
    setPhaseHints(unit, false);
    const rs r = satCall(unit, assumps);
    setPhaseHints(unit, true);
    if (r == rs::sat) {
        // Stored directly, because checkModel() replaces the model only if it is cheaper, or
        // longer at equal cost.
        w->model = getUnitModel(unit);
        checkModel(unit, false);
    } else {
        BH_LOG(bh::logs::error, unit_log, "Error in extendBestModel: result(%d) != SAT(10)", static_cast<int>(r));
    }
}

// Tries to turn off the true relaxation literals of a model one by one, with all other choices
// pinned. The result cannot be improved by dropping single literals under those pins, but need not
// be a global minimum. Returns false only if a call was stopped or failed.
bool CBLIN::minimize_linear_solution(const model_vector& m0, const std::shared_ptr<cblin_formula>& w) {
    if (objectiveLits.empty()) return true;
    const int32_t unit = w->solverUnit;
    // Copied because callers also pass the stored best model, which checkModel() at the end may
    // replace.
    const model_vector m = m0;
    lit_vector fixed;
    const size_t marks = w->softVarMarks.size();
    size_t k = 0;
    for (size_t i = 0; i < marks; ++i) {
        if (w->softVarMarks[i]) {
            ++k;
            continue;
        }
        // Variables outside the soft clauses keep their values, so only the choice of which soft
        // clauses to give up remains open.
        if (i < m.size()) fixed.push_back(mk_lit(static_cast<int32_t>(i), m[i] != l_true));
    }
    if (k != objectiveLits.size())
        BH_LOG(bh::logs::warning, unit_log, "Minimize linear solution: soft skip vars(%zd) != objFunction vars(%zd)",
               static_cast<ssize_t>(k), static_cast<ssize_t>(objectiveLits.size()));
    auto true_in = [](Lit l, const model_vector& mm) {
        const size_t v = static_cast<size_t>(lit_var(l));
        return v < mm.size() && mm[v] == (lit_sign(l) ? l_false : l_true);
    };
    lit_vector candidates;
    for (Lit u : objectiveLits) {
        const size_t v = static_cast<size_t>(lit_var(u));
        if (v < marks && !w->softVarMarks[v]) {
            BH_LOG(bh::logs::error, unit_log, "Error in objFunction(): var (%d) < soft flags (%zd), or ",
                   static_cast<int>(v), static_cast<ssize_t>(marks));
            break;
        }
        // A true relaxation literal is a cost to try to save. One that is already false is pinned,
        // so that a saving is not paid for elsewhere.
        if (true_in(u, m)) candidates.push_back(u);
        else fixed.push_back(u ^ 1);
    }
    std::vector<bool> done(candidates.size(), false);
    rs last = rs::sat;
    lit_vector assumps;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (done[i]) continue;
        if (stop_requested()) return false;
        const Lit v = candidates[i];
        assumps = fixed;
        assumps.push_back(v ^ 1);
        setPhaseHints(unit, false);
        last = satCall(unit, assumps);
        setPhaseHints(unit, true);
        if (last == rs::sat) {
            fixed.push_back(v ^ 1);
            const model_vector& m2 = getUnitModel(unit);
            // One model can settle several candidates. If the call that forbids the first also
            // makes the second false, both are pinned and the next call is about the third.
            for (size_t j = i + 1; j < candidates.size(); ++j)
                if (!done[j] && true_in(candidates[j] ^ 1, m2)) {
                    done[j] = true;
                    fixed.push_back(candidates[j] ^ 1);
                }
        } else if (last == rs::unsat) {
            // With the pins so far this literal cannot be false, so its cost is accepted and it is
            // pinned as true.
            fixed.push_back(v);
        } else {
            return false;
        }
    }
    // An unsat answer leaves no model to read, so one more call with the final pins produces it
    // for checkModel() and for the caller.
    if (last == rs::unsat) last = satCall(unit, fixed);
    if (!candidates.empty() && last != rs::sat) {
        BH_LOG(bh::logs::warning, unit_log, "Minimizable variables list (size = %zd) is not empty! Search result = %s",
               static_cast<ssize_t>(candidates.size()), status_name(last));
        // A stopped call leaves no model: its cost would bound the search
        // from a model that does not exist, so the minimisation fails.
        return last == rs::unsat ? true : false;
    }
    checkModel(unit, false);
    return true;
}

// ---------------------------------------------------------------------------
// Solver services and model acceptance

uint64_t CBLIN::loadFormula(const std::shared_ptr<cblin_formula>& w, int32_t unit) {
    // Brings the solver up to the formula's present state. Hard clauses already loaded are skipped
    // by count, so it can be called after each batch of new ones.
    if (unit == unit_cdst && cdstSolver) {
        // Encoding variables lie below nVars, so fresh formula literals never meet them.
        assert(!cdstSolver->get_external() || w->nVars >= static_cast<uint64_t>(cdstSolver->get_external()->max_var));
        cdstSolver->reserve_vars(static_cast<int>(w->nVars));
        cdstSolver->reset();
    }
    if (unit == unit_glcs && glcsSolver) {
        glcsSolver->reserve_vars(w->nVars);
        glcsSolver->reserve_clauses(w->hardClauses.size());
        for (uint64_t v = static_cast<uint64_t>(glcsSolver->get_var_count()); v < w->nVars; ++v)
            glcsSolver->new_var(true, true);
    }
    for (size_t i = w->loadedHardCount; i < w->hardClauses.size() && !loadStopped; ++i)
        addClauseToUnit(w->hardClauses[i], unit);
    // The input's constraints go in once per solver; resetSolver() clears the flag so that a new
    // solver gets them again.
    if (!constraintsLoaded && (unit == unit_cdst ? cdstSolver != nullptr : unit == unit_glcs && glcsSolver) &&
        (!w->cardinalityConstraints.empty() || !w->pbConstraints.empty())) {
        // Cardinality and PB constraints of the input go in as encodings.
        Encoder local(0, 2, 0, 1);
        local.setDeadline(&runTimer);
        local.setSwitchNote(&adderSwitchLogged);
        // Many small constraints take long without one long encoding: the
        // budget is looked at between them too.
        uint32_t ticks = 0;
        const auto stopped = [&] {
            // The clock is read only at each 1024th constraint, as asking every time would be
            // costly. A stop is recorded as a time-out of the load, which makes satCall() answer
            // unknown.
            if ((++ticks & 1023u) != 0 || !runStopped()) return false;
            loadFailed = loadTimedOut = true;
            return true;
        };
        for (const auto& c : w->cardinalityConstraints) {
            if (loadFailed || stopped()) break;
            local.reinit(0, 2, 0, 1);
            local.setSolvers(glcsSolver, cdstSolver);
            local.setSolverUnit(unit);
            // No set of literals has fewer than zero true ones, so a negative bound becomes the
            // empty clause. A bound of at least the number of literals holds by itself and is not
            // encoded.
            if (c->rhs < 0) addClauseToUnit({}, unit);
            else if (static_cast<uint64_t>(c->rhs) < c->lits.size() &&
                     !local.encodeCardinality(c->lits, static_cast<uint64_t>(c->rhs)))
                loadFailed = true;
            const auto used = static_cast<uint64_t>(local.unitVarCount());
            // The encoding has taken new variables. Moving nVars past them keeps later variables
            // of the formula from colliding with them.
            if (used > w->nVars) w->nVars = used;
        }
        for (const auto& p : w->pbConstraints) {
            if (loadFailed || stopped()) break;
            local.reinit(0, 2, 0, 1);
            local.setSolvers(glcsSolver, cdstSolver);
            local.setSolverUnit(unit);
            if (p->rhs < 0) {
                addClauseToUnit({}, unit);
                continue;
            }
            std::vector<uint64_t> weights;
            uint64_t sum = 0;
            for (int64_t c : p->coeffs) {
                const uint64_t cw = c < 0 ? 0 : static_cast<uint64_t>(c);
                weights.push_back(cw);
                // The sum sticks at the maximum on overflow; a wrapped small sum would make the
                // constraint look trivially true.
                sum = sum + cw < sum ? all_ones : sum + cw;
            }
            // If all coefficients together stay within the bound, as 2 + 3 + 4 = 9 does for a
            // bound of 9, the constraint cannot be broken and needs no encoding.
            if (sum <= static_cast<uint64_t>(p->rhs)) continue;
            if (!local.encodePBOrAdder(p->lits, weights, static_cast<uint64_t>(p->rhs))) loadFailed = true;
            const auto used = static_cast<uint64_t>(local.unitVarCount());
            if (used > w->nVars) w->nVars = used;
        }
        constraintsLoaded = true;
        // Separates running out of time or memory from a real failure, since satCall() reports the
        // first as unknown and the second as an error.
        if (loadFailed && !loadTimedOut) loadTimedOut = local.mtotalizer.budgetSpent() || local.stoppedByMemory();
        if (loadFailed)
            BH_LOG(bh::logs::error, unit_log, "Input constraints could not be encoded (solver = %s)", unit_name(unit));
    }
    w->loadedVarCount = w->nVars;
    // Marks the clauses up to here as loaded. Callers compare this count with hardClauses.size()
    // to see whether new ones are waiting.
    w->loadedHardCount = w->hardClauses.size();
    w->loadedSoftCount = w->softClauses.size();
    return w->loadedSoftCount;
}

// Replaces the solver by an empty one and reloads the formula. Cost encodings are not carried
// over, so a caller in the linear search must build the objective again afterwards.
void CBLIN::resetSolver(const std::shared_ptr<cblin_formula>& w) {
    // The old solver's encoding variables are not carried into the new one:
    // the input constraints and the next bound are encoded right above the
    // formula's own variables again.
    w->nVars = std::min(w->nVars, w->referencedVarCount());
    // The best model's values above them belong to the old encodings; the
    // model is extended in the new solver before its next bound.
    if (w->model.size() > w->nVars) w->model.resize(w->nVars);
    BH_LOG(bh::logs::info, unit_log, "New SAT solver [%s] was created. {%s}", unit_name(w->solverUnit), w->to_string());
    createSolverUnit(w->solverUnit);
    // The new solver holds nothing, so all counts go back to zero and loadFormula() starts from
    // the first clause. A count left standing would skip clauses without notice.
    constraintsLoaded = false;
    w->loadedHardCount = 0;
    w->loadedSoftCount = 0;
    w->loadedVarCount = 0;
    loadFormula(w, w->solverUnit);
}

// Suggests the best model's values to the solver, so that it searches near the cheapest solution
// found. One back end takes a list by variable index, the other a signed number counted from 1.
void CBLIN::applyBestModelPhases(int32_t unit) {
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (w && unit == unit_glcs && glcsSolver) {
        glcsSolver->clear_phase_hints();
        bh::bh_vector<uint8_t>& hints = glcsSolver->get_phase_hints();
        for (lbool v : w->model) hints.push_back(v);
        return;
    }
    if (!w || unit != unit_cdst || !cdstSolver) return;
    // Only variables this solver already knows get a phase; the model can be longer than that.
    const int32_t known = cdstSolver->get_external() ? cdstSolver->get_external()->max_var : 0;
    for (size_t i = 0; i < w->model.size() && static_cast<int32_t>(i) < known; ++i) {
        const int32_t v = static_cast<int32_t>(i) + 1;
        cdstSolver->set_phase(w->model[i] == l_true ? v : -v);
    }
}

bool CBLIN::setPrefatoryPhases(int32_t unit) {
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (!w) return false;
    // The set compares by absolute value, so it holds at most one sign per variable. The wish to
    // satisfy each soft clause goes in first, and a prefatory value for the same variable then
    // overrides it.
    std::set<int, bh::abs_less<int>> S;
    for (const Soft& s : w->softClauses)
        if (!s.clause.empty()) insert_to_prefatory_set(S, to_dimacs(s.clause[0]));
    for (int32_t a : w->prefatory)
        if (a != 0) replace_prefatory_value(S, a);
    if (S.empty()) return false;
    if (unit == unit_cdst && cdstSolver) {
        for (int a : S) cdstSolver->set_phase(a);
        return true;
    }
    if (unit == unit_glcs && glcsSolver) {
        // Variables count from 0 here and the flag stands for negative: -5 sets variable 4 with
        // the flag true.
        for (int a : S) glcsSolver->set_polarity(std::abs(a) - 1, a < 0);
        return true;
    }
    return false;
}

// 5 and -5 count as the same entry, so the value inserted first stays and the second is only
// reported.
bool CBLIN::insert_to_prefatory_set(std::set<int, bh::abs_less<int>>& S, int a) {
    if (S.insert(a).second) return true;
    BH_LOG(bh::logs::warning, unit_log, "Prefatory value (%d) is duplicated. Unable to insert this value!", a);
    return false;
}

bool CBLIN::replace_prefatory_value(std::set<int, bh::abs_less<int>>& S, int a) {
    const auto it = S.find(a);
    if (it != S.end()) {
        if (*it == a) return true;
        // The old entry must be erased first: insert() would find the variable present and keep
        // the old sign.
        S.erase(it);
    }
    S.insert(a);
    return true;
}

// Cost of a model by one of two measures: from the labels of the preprocessed formula, or by
// rebuilding the input's model and checking the loaded soft clauses. The second can come out
// lower, so which one was used matters when costs are compared.
uint64_t CBLIN::computeCostOfModel(const model_vector& m, const std::shared_ptr<cblin_formula>& w) {
    if (m.empty() && !w->hardClauses.empty()) {
        BH_LOG(bh::logs::error, unit_log, "Unable to compute model cost: model size = %zd,   hard clauses = %zd",
               static_cast<ssize_t>(0), static_cast<ssize_t>(w->hardClauses.size()));
        // The largest value keeps a missing model from passing as an improvement.
        return all_ones;
    }
    if (preprocessActive && !(reconstructCosts && reconstructThisModel)) {
        // The preprocessed formula's soft clauses are labels: the first literal decides.
        uint64_t sum = costOffset + preprocessLowerBound;
        if (searchSofts)
            for (const Soft& s : searchSofts->softClauses)
                if (s.clause.empty() || !literalTrueInModel(s.clause[0], m)) sum += s.weight;
        return sum;
    }
    model_vector rebuilt;
    if (preprocessActive) reconstructModel(m, rebuilt);
    const model_vector& mm = preprocessActive ? rebuilt : m;
    const MaxSATFormula* softs = loadedSofts ? loadedSofts.get() : nullptr;
    if (!softs) return 0;
    uint64_t cost = 0;
    for (const Soft& s : softs->softClauses) {
        // A soft clause may have several literals here, and one true literal satisfies it.
        // Variables beyond the model satisfy nothing.
        bool sat = false;
        for (Lit l : s.clause) {
            const size_t v = static_cast<size_t>(lit_var(l));
            if (v < mm.size() && mm[v] == (lit_sign(l) ? l_false : l_true)) {
                sat = true;
                break;
            }
        }
        // Addition stops at the maximum instead of wrapping, as a wrapped cost would look like a
        // very good model.
        if (!sat) cost = cost + s.weight < cost ? all_ones : cost + s.weight;
    }
    return cost;
}

void CBLIN::printWorkingBound(uint64_t bound, const cblin_formula& w) {
    // A bound above the hard weight is not a cost a real solution can have, so it is not
    // announced.
    if (bound > w.hardWeight) return;
    printBound(bound);
}

// Measures the unit's latest model and keeps it if it is strictly cheaper. Returns true only then,
// which the linear search takes as the signal to renew the phase hints. update also lets the time
// limit adapt.
bool CBLIN::checkModel(int32_t unit, bool update) {
    const std::shared_ptr<cblin_formula> w = working(unit);
    if (!w) {
        BH_LOG(bh::logs::error, unit_log, "Check model: Formula data missing (solver = %s)", unit_name(unit));
        return false;
    }
    const model_vector m = getUnitModel(unit);
    if (m.empty()) {
        BH_LOG(bh::logs::error, unit_log, "Check model: Model is empty! (solver = %s)", unit_name(unit));
        return false;
    }
    const uint64_t cost = computeCostOfModel(m, w);
    // The best rebuilt cost is tracked apart from the upper bound, because that bound can also
    // come from label costs. The model is stored before rebuilding, and search() rebuilds it if it
    // wins.
    if (preprocessActive && reconstructCosts && reconstructThisModel && cost < bestRebuiltCost) {
        bestRebuiltCost = cost;
        bestRebuiltModel = m;
    }
    if (cost < w->upperBound) {
        w->upperBound = cost;
        w->model = m;
        printWorkingBound(cost, *w);
        if (w->upperBound >= w->lowerBound) w->minGap = std::min(w->minGap, w->upperBound - w->lowerBound);
        if (update) update_time_limit(unit);
        return true;
    }
    // At equal cost the longer model is preferred: it also has values for newer variables and
    // spares extendBestModel() a call.
    if (cost == w->upperBound && w->model.size() < m.size()) w->model = m;
    return false;
}

}  // namespace omsat
