/*
 * Prepares a weighted formula for a MaxSAT search, loads it into one of two SAT solvers and
 * reports bound, model and witness. init() has to come first, as it makes the witness and the
 * encoder; setInputFormula() then takes the formula, and prepareSearchFormulas() replaces it by a
 * rewritten one while keeping the loaded soft clauses for the report. Rewriting and scaling change
 * costs, so offsets and a weight scale are collected on the way and undone when a cost is shown.
 * Loading watches the time budget: once loadStopped is set, addClauseToUnit and the SAT calls
 * return without touching a solver, and memoryFailed decides whether that reads as an error or a
 * timeout.
 */
#include "maxsat/core/maxsat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "base/message_ring.h"
#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/sysinfo.h"
#include "maxsat/front/msat_params.h"
#include "model/cnf_storage.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/solver.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;

// For every soft clause of more than one literal the index of the first
// such clause with the same literals (in any order, repeats counted once);
// every unit clause is its own. Empty when the memory check refuses the
// sorted copies or stopped() answers true (it is asked now and then).
template <class Stop>
std::vector<size_t> firstEqualClauses(const std::vector<Soft>& softs, Stop stopped) {
    // Counts literals before anything is allocated. The four size_t per clause in the estimate
    // below are one entry in from, one in first and two for the pair in order.
    size_t lits = 0;
    for (const Soft& s : softs) lits += s.clause.size();
    if (!bh::sys::can_reserve(lits * sizeof(Lit) + softs.size() * (4 * sizeof(size_t)))) return {};
    // Each clause's literals sorted and without repeats, one after the other.
    std::vector<Lit> keys;
    // from has one entry more than there are clauses, so clause i always occupies keys from
    // from[i] up to from[i + 1], the last one included. A unit clause leaves an empty range.
    std::vector<size_t> from(softs.size() + 1, 0), first(softs.size());
    std::vector<std::pair<uint64_t, size_t>> order;
    keys.reserve(lits);
    order.reserve(softs.size());
    for (size_t i = 0; i < softs.size(); ++i) {
        // Asked once in 4096 clauses, first at index 4095, so short inputs never ask.
        if ((i & 4095u) == 4095u && stopped()) return {};
        first[i] = i;
        from[i] = keys.size();
        if (softs[i].clause.size() == 1) continue;
        // Start of this clause's literals within keys. Only the part from here on is sorted and
        // stripped of repeats, so the literals 3 1 3 end up as 1 3.
        const auto b = static_cast<std::ptrdiff_t>(keys.size());
        keys.insert(keys.end(), softs[i].clause.begin(), softs[i].clause.end());
        std::sort(keys.begin() + b, keys.end());
        keys.erase(std::unique(keys.begin() + b, keys.end()), keys.end());
        // Hashing the sorted literals makes the value independent of their order and repetition in
        // the clause. Different clauses may still share a hash, so it only forms groups and the
        // literals decide.
        uint64_t h = 1469598103934665603ull;
        for (auto p = keys.begin() + b; p != keys.end(); ++p) h = (h ^ *p) * 1099511628211ull;
        order.emplace_back(h, i);
    }
    from[softs.size()] = keys.size();
    // Lengths are compared first, because std::equal reads as many literals from b as a has.
    const auto same = [&](size_t a, size_t b) {
        return from[a + 1] - from[a] == from[b + 1] - from[b] &&
               std::equal(keys.begin() + static_cast<std::ptrdiff_t>(from[a]),
                          keys.begin() + static_cast<std::ptrdiff_t>(from[a + 1]),
                          keys.begin() + static_cast<std::ptrdiff_t>(from[b]));
    };
    // Equal clauses have equal hashes; within a hash the clauses come in
    // index order, so the first equal one found is the first of all.
    std::sort(order.begin(), order.end());
    // The distinct clauses found so far within one hash group. If 2, 5 and 9 share a hash and only
    // 2 and 9 are equal, 5 becomes a second root, first[5] stays 5 and first[9] becomes 2.
    std::vector<size_t> roots;
    for (size_t k = 0; k < order.size();) {
        size_t e = k + 1;
        while (e < order.size() && order[e].first == order[k].first) ++e;
        roots.assign(1, order[k].second);
        for (size_t j = k + 1; j < e; ++j) {
            const size_t i = order[j].second;
            const auto r = std::find_if(roots.begin(), roots.end(), [&](size_t q) { return same(q, i); });
            if (r != roots.end()) first[i] = *r;
            else roots.push_back(i);
        }
        k = e;
    }
    return first;
}
// Running numbers for the solver names, shared by all MaxSAT objects of the process.
uint64_t cdst_solver_counter = 0;
uint64_t glcs_solver_counter = 0;
}  // namespace

std::shared_ptr<glcs::i_solver> createGlcsSolver() {
    std::shared_ptr<glcs::i_solver> s = glcs::create_solver("MSAT_" + std::to_string(glcs_solver_counter));
    ++glcs_solver_counter;
    return s;
}

std::shared_ptr<cdst::cd_solver> createCdstSolver() {
    std::shared_ptr<cdst::cd_solver> s;
    // Running out of memory here yields a null pointer and not an exception, so users of the
    // result have to test it. The counter does not advance in that case.
    try {
        s = std::make_shared<cdst::cd_solver>();
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for the CDST solver");
        return nullptr;
    }
    s->set_name("C_" + std::to_string(cdst_solver_counter));
    // An oracle runs without the internal checks: the setting is switched off
    // in the registry, where it stays for the later CDST runs of the manager
    // (the solver reads it again when it takes its variables).
    bh::app_services* services = bh::services();
    if (services && services->param_manager.has_value(cdst::params::check_internal, bh::store::type_bool))
        services->param_manager.set_bool(cdst::params::check_internal, false);
    // The searches add clauses over variables the solver may have eliminated:
    // they are restored, never refused as molten (which would drop the clause).
    s->get_external()->allow_molten_reuse();
    s->reset();
    ++cdst_solver_counter;
    return s;
}

MaxSAT::~MaxSAT() = default;

bool MaxSAT::init() {
    preprocessActive = false;
    preprocessFlagA = false;
    preprocessFlagB = true;
    preprocessLimit = 20;
    preprocessUpperBound = all_ones;
    witness = std::make_shared<bh::wit::witness_data>();
    verbosity = static_cast<int32_t>(read_int(params::verbose_level));
    if (bh::app_services* s = bh::services()) s->log_manager.set_unit_verbosity(unit, verbosity);
    usePrefatory = read_bool(params::prefatory_use);
    usePreprocessing = read_bool(params::preprocess_use);
    preprocessTechniques = read_string(params::preprocess_techniques);
    cardinalityEncoding = static_cast<int32_t>(read_int(params::cardinality_encoding));
    incrementalMode = 3;
    encoder = std::make_shared<Encoder>(0, 1, 0, 0);
    // The solvers may not exist yet at this point; createSolverUnit passes them to the encoder
    // again after making one.
    encoder->setSolvers(glcsSolver, cdstSolver);
    encoder->setCardEncoding(cardinalityEncoding);
    encoder->setAMOEncoding(static_cast<int>(read_int(params::amo_encoding)));
    // The encoder gets an address, not a value. The local encoder in rebuildGlcsHardPart gets the
    // same one, so both share a single note, which has to outlive them.
    encoder->setSwitchNote(&adderSwitchLogged);
    // Started as the last step of the setup and stopped in printAnswer, so the reported total
    // covers everything between the two.
    timer.start();
    return true;
}

// Does no search and leaves the formula alone; an algorithm has to bring its own.
bh::result_status MaxSAT::search() {
    BH_LOG(bh::logs::error, unit, "Error: Invalid %s algorithm. Did not implement AA::search() function.", "MSAT");
    return bh::result_status::error;
}

void MaxSAT::setInputFormula(const std::shared_ptr<MaxSATFormula>& f) {
    formula = f;
    formula->inputVarCount = formula->nVars;
    // The map moves over to this object. A moved-from container has no promised content, so the
    // formula's is cleared explicitly.
    inputVarMap = std::move(formula->inputVarMap);
    formula->inputVarMap.clear();
    // Zero, together with an empty map, means that the input was not renumbered; the reporting
    // code then uses the formula's own numbering.
    inputVarTotal = inputVarMap.empty() ? 0 : formula->inputVarTotal;
    if (formula->objective) {
        // The constant is no part of any soft clause, so it is remembered here and added back when
        // costs are shown.
        objectiveOffset = formula->objective->constant;
        formula->objectiveToSoftClauses();
    }
    objectiveOffset += static_cast<int64_t>(formula->unsatisfiableSoftCost);
    // Paying for each soft clause is the worst a model can do, which makes the sum a valid first
    // upper bound. It is read only after objectiveToSoftClauses has run, the step that may still
    // change the soft clauses.
    ubCost = formula->sumSoftWeight;
    weightScale = formula->weightScale;
    const std::string& name = formula->fileName;
    // Keeps the file name without folder and last extension: data/run.v2.wcnf becomes run.v2. A
    // name whose only dot comes first, such as .wcnf, is kept whole.
    const size_t slash = name.find_last_of("/\\");
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot != 0) file.resize(dot);
    instanceName = file;
}

void MaxSAT::createSolverUnit(int32_t u) {
    if (u == unit_cdst) {
        // The old solver is released before the new one is built, so that the two need not fit in
        // memory together.
        cdstSolver.reset();
        cdstSolver = createCdstSolver();
    } else if (u == unit_glcs) {
        glcsSolver.reset();
        glcsSolver = createGlcsSolver();
    }
    // The encoder was given the earlier pointers and has to be told about the new ones, or its
    // clauses would not reach the solver in use.
    if (encoder) {
        encoder->setSolvers(glcsSolver, cdstSolver);
        encoder->setSolverUnit(u);
    }
}

bool MaxSAT::runStopped() const noexcept {
    bh::app_services* s = bh::services();
    // poll: on the run's thread a pending interrupt becomes the request.
    if (s && s->run_stop.poll()) return true;
    // A deadline of 0 means that there is none.
    return runDeadline != 0 && bh::events::timer::now() >= runDeadline;
}

bool MaxSAT::addClauseToUnit(const lit_vector& clause, int32_t u) {
    // A large hard part takes seconds to load: the budget is looked at now and then.
    if (loadStopped || ((++loadTicks & 4095u) == 0 && runStopped())) {
        loadStopped = true;
        return false;
    }
    if (u == unit_glcs) {
        if (!glcsSolver) return false;
        // Variables of the clause are made first: the solver reads only those it has.
        for (Lit l : clause)
            while (lit_var(l) >= glcsSolver->get_var_count())
                if (glcsSolver->new_var(true, true) < 0) return solverRefused("takes no more variables");
        return glcsSolver->add_clause(clause);
    }
    if (u != unit_cdst || !cdstSolver) return false;
    bool ok = true;
    for (Lit l : clause) {
        // add() stands left of && on purpose: it is called for each literal even when an earlier
        // one already returned false, so the clause does not go in with literals missing.
        ok = cdstSolver->add(to_dimacs(l)) && ok;
        if (cdstSolver->memory_failed()) break;
    }
    // The 0 closes the clause. After a memory failure it is not sent, so a clause cut short is not
    // closed as if it were a stronger one.
    if (!cdstSolver->memory_failed()) ok = cdstSolver->add(0) && ok;
    // Asked again here because the closing 0 can be the call that runs out of memory.
    if (cdstSolver->memory_failed()) return solverRefused("ran out of memory");
    return ok;
}

// For loops that load straight into a solver, each with a tick counter of its own. Setting both
// flags has two effects: later SAT calls answer timeout on the incomplete clause set, and
// rebuildFailedAnswer sees a spent budget and not a failure.
bool MaxSAT::loadBudgetSpent(uint32_t& ticks) {
    if ((++ticks & 4095u) != 0 || !runStopped()) return false;
    loadStopped = encodingStopped = true;
    return true;
}

// Returns false so that a caller can end with it directly. The message appears once, however many
// clauses are refused, and memoryFailed turns the later answers from timeout into error.
bool MaxSAT::solverRefused(const char* what) {
    // Nothing more goes in and no call answers from the solver.
    if (!memoryFailed) BH_LOG(bh::logs::error, unit, "The SAT solver %s while clauses went in: the search ends here.", what);
    memoryFailed = loadStopped = true;
    return false;
}

void MaxSAT::setCdstTimeLimit(double seconds) {
    if (cdstSolver && cdstSolver->get_internal()) cdstSolver->get_internal()->set_search_time_limit(seconds);
}

bh::result_status MaxSAT::search_cdst_sat_solver(const std::shared_ptr<cdst::cd_solver>& solver,
                                                 const lit_vector& assumptions) {
    if (!solver) {
        BH_LOG(bh::logs::warning, unit, "%s SAT solver: search is not possible - Solver is null!", "CDST");
        return bh::result_status::error;
    }
    // With part of the clauses missing a model would prove nothing, so the solver is not even
    // asked.
    if (loadStopped) return memoryFailed ? bh::result_status::error : bh::result_status::timeout;
    for (Lit a : assumptions) solver->assume(to_dimacs(a));
    const int r = solver->solve();
    // The solver's number is taken over as the status unchanged, so the two sets of codes have to
    // agree.
    return static_cast<bh::result_status>(r);
}

bh::result_status MaxSAT::search_glcs_sat_solver(const std::shared_ptr<glcs::i_solver>& solver,
                                                 const lit_vector& assumptions) {
    if (!solver) {
        BH_LOG(bh::logs::warning, unit, "%s SAT solver: search is not possible - Solver is null!", "GLCS");
        return bh::result_status::error;
    }
    // Same rule as for the other solver: an incomplete clause set gets no search.
    if (loadStopped) return memoryFailed ? bh::result_status::error : bh::result_status::timeout;
    return solver->solve(assumptions, false, false);
}

bh::result_status MaxSAT::search_glcs_sat_solver(const std::shared_ptr<glcs::i_solver>& solver) {
    static const lit_vector none;
    return search_glcs_sat_solver(solver, none);
}

// A run that was stopped after finding a model still has a usable answer, namely that model and
// its bound; r is returned only when there is no model.
bh::result_status MaxSAT::stoppedAnswer(bh::result_status r) const {
    if (formula && !formula->model.empty()) return bh::result_status::sat;
    return r;
}

// Separates a rebuild that ended because its budget or memory was spent, where an earlier model
// still counts, from one that really failed.
bh::result_status MaxSAT::rebuildFailedAnswer() const {
    return encodingStopped ? stoppedAnswer(bh::result_status::timeout) : bh::result_status::error;
}

// Turns a cost of the search formula into one of the loaded formula by adding what rewriting has
// already charged. A search cost of 5 with costOffset 3 and preprocessLowerBound 2 gives 10.
uint64_t MaxSAT::loadedCost(uint64_t c) const {
    const uint64_t off = costOffset + preprocessLowerBound;
    // An unsigned sum that wraps around is smaller than c; it then becomes all_ones.
    return c + off < c ? all_ones : c + off;
}

bh::static_string_t<42> MaxSAT::inputCostText(uint64_t c) const {
    // all_ones stands for no known cost, so it is passed on as it is and not shifted by the
    // offset.
    if (c == all_ones || (objectiveOffset == 0 && weightScale == 1.0)) return bh::sat::weight_to_string(c);
    // Signed, since the objective's constant may be negative: a cost of 7 with offset -3 prints as
    // 4, and with a weight scale of 2 as 2.
    const int64_t v = static_cast<int64_t>(c) + objectiveOffset;
    if (weightScale != 1.0) return bh::sat::weight_to_string(static_cast<double>(v) / weightScale);
    // The longest 64-bit value takes 20 characters with its sign, plus the terminator, so 24 bytes
    // hold any of them.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    bh::static_string_t<42> out;
    out = text;
    return out;
}

bool MaxSAT::rebuildGlcsHardPart(const char* what, const std::function<bool()>& beforeConstraints) {
    // A new solver is made only when cdst_solver is unset; otherwise the clauses go into the
    // glcsSolver that is already there.
    if (!cdst_solver) {
        glcsSolver.reset();
        glcsSolver = createGlcsSolver();
    }
    if (!glcsSolver) {
        BH_LOG(bh::logs::error, unit, "%s: Invalid solver (cdst_solver = %s)", what, cdst_solver ? "true" : "false");
        return false;
    }
    glcs::i_solver& s = *glcsSolver;
    // Cleared at the start, so that after a false result the flag speaks about this rebuild and
    // not an earlier one.
    encodingStopped = false;
    const uint64_t n = formula->nVars;
    // Rough estimate made before loading: a million variables and two million hard clauses ask for
    // 160 + 128 = 288 million bytes. Refusing here avoids running out halfway.
    if (!bh::sys::can_reserve(static_cast<size_t>(n) * 160 + formula->hardClauses.size() * 64)) {
        BH_LOG(bh::logs::error, unit, "%s: not enough memory for %zd variables", what, static_cast<ssize_t>(n));
        return false;
    }
    s.reserve_vars(n);
    s.reserve_clauses(formula->hardClauses.size());
    // In a fresh solver this gives the formula's variables the same numbers as in the formula. The
    // encodings below add theirs afterwards, so they come behind.
    for (uint64_t i = 0; i < n; ++i) s.new_var(true, true);
    uint32_t ticks = 0;
    for (const lit_vector& c : formula->hardClauses) {
        if (loadBudgetSpent(ticks)) return false;
        s.add_clause(c);
    }
    // The caller's hook runs between the plain clauses and the encodings, so variables it makes
    // get lower numbers than those of the encodings. An empty function is skipped.
    if (beforeConstraints && !beforeConstraints()) return false;
    if (formula->pbConstraints.empty() && formula->cardinalityConstraints.empty()) return true;
    // Hard constraints of the input go in as encodings of a local Encoder.
    Encoder local(0, 2, 0, 1);
    // Bounds a single long encoding by the run's deadline, which the checks between constraints
    // could not interrupt.
    local.setDeadline(globalTimer.get());
    local.setSwitchNote(&adderSwitchLogged);
    const std::shared_ptr<cdst::cd_solver> no_cdst;
    // Many small constraints take long without one long encoding: the budget
    // is looked at between them too.
    for (size_t i = 0; i < formula->pbConstraints.size(); ++i) {
        if (loadBudgetSpent(ticks)) return false;
        local.reinit(0, 2, 0, 1);
        local.setSolvers(glcsSolver, no_cdst);
        local.setSolverUnit(unit_glcs);
        PB& p = *formula->pbAt(i);
        // From here on the constraint is read as sum <= rhs, so the other direction is flipped
        // first. p refers to the formula's own constraint, so the flip stays there after this
        // call.
        if (!p.sign) p.flipSign();
        // Weights that are not below zero cannot sum to less than zero. The empty clause makes the
        // solver unsatisfiable, which the next SAT call reports.
        if (p.rhs < 0) {
            s.add_clause(lit_vector());
            continue;
        }
        std::vector<uint64_t> weights;
        // The sum sticks at all_ones instead of wrapping, so an overflow cannot make a real
        // constraint look trivially true below.
        uint64_t sum = 0;
        for (int64_t c : p.coeffs) {
            const uint64_t w = c < 0 ? 0 : static_cast<uint64_t>(c);
            weights.push_back(w);
            sum = sum + w < sum ? all_ones : sum + w;
        }
        // Even with all literals true the limit holds, so nothing needs encoding: weights 2, 3 and
        // 4 are skipped for rhs 9 but encoded for rhs 8.
        if (sum <= static_cast<uint64_t>(p.rhs)) continue;
        // A refusal from an unsatisfiable clause set is the next SAT call's answer.
        if (!local.encodePBOrAdder(p.lits, weights, static_cast<uint64_t>(p.rhs)) && s.is_okay()) {
            // Tells the caller whether the encoder gave up for lack of memory or budget or could
            // not encode at all; rebuildFailedAnswer chooses its status by this.
            encodingStopped = local.stoppedByMemory() || local.gte.budgetSpent();
            return false;
        }
    }
    for (size_t i = 0; i < formula->cardinalityConstraints.size(); ++i) {
        if (loadBudgetSpent(ticks)) return false;
        local.reinit(0, 2, 0, 1);
        local.setSolvers(glcsSolver, no_cdst);
        local.setSolverUnit(unit_glcs);
        const Card& c = *formula->cardinalityAt(i);
        // No set of literals has fewer than zero true members, so this input is unsatisfiable, as
        // with the weighted constraints above.
        if (c.rhs < 0) {
            s.add_clause(lit_vector());
            continue;
        }
        // At most 3 of 3 literals holds for any assignment and costs no clause.
        if (static_cast<uint64_t>(c.rhs) >= c.lits.size()) continue;
        // At most one has an encoding of its own; other limits, 0 included, take the general one.
        const bool ok = c.rhs == 1 ? local.encodeAMO(c.lits) : local.encodeCardinality(c.lits, static_cast<uint64_t>(c.rhs));
        if (!ok && s.is_okay()) {
            encodingStopped = local.stoppedByMemory() || local.gte.budgetSpent();
            return false;
        }
    }
    // Encoding variables live in the solver only: fresh formula literals come after them.
    const auto used = static_cast<uint64_t>(s.get_var_count());
    // Raised but never lowered, so literals the formula already handed out stay in range.
    if (used > formula->nVars) formula->nVars = used;
    return true;
}

// Loads the soft clauses with weight of at least minWeight, each with its relaxation literals.
// When the budget runs out the result is false, some clauses may already be in the solver, and
// added is not written.
bool MaxSAT::addSoftClausesToGlcs(uint64_t minWeight, bool withAssumption, uint64_t* added) {
    lit_vector clause;
    uint32_t ticks = 0;
    uint64_t count = 0;
    for (const Soft& s : formula->softClauses) {
        if (loadBudgetSpent(ticks)) return false;
        if (s.weight < minWeight) continue;
        // One vector serves all clauses, so its storage is reused from turn to turn.
        clause = s.clause;
        for (Lit r : s.relaxationLits) clause.push_back(r);
        // Making the assumption literal true satisfies the clause, so a search can enforce the
        // soft clause by assuming the negated literal and drop it again by not doing so.
        if (withAssumption) clause.push_back(s.assumptionLit);
        glcsSolver->add_clause(clause);
        ++count;
    }
    if (added) *added = count;
    return true;
}

model_vector& MaxSAT::getUnitModel(int32_t u) {
    if (u == unit_glcs) {
        if (glcsSolver) return glcsSolver->get_model();
        // Without a GLCS solver the caller still needs a reference, so it gets cdstModel with
        // whatever that holds.
        return cdstModel;
    }
    // The CDST model is read once and kept. It must be emptied before the model of a later SAT
    // call is asked for, or the earlier one comes back.
    if (u == unit_cdst && cdstSolver && cdstModel.empty() && cdstSolver->require_valid_or_solving_state()) {
        const std::shared_ptr<cdst::External>& ext = cdstSolver->get_external();
        const int32_t n = ext ? ext->max_var : 0;
        const bool sat = cdstSolver->get_state() == static_cast<int32_t>(cdst::main_state::SATISFIED);
        // Variables the solver eliminated have no usable value until the model is extended, so
        // this has to precede the reading of any bit.
        if (sat && !ext->extended) ext->extend();
        // The solver counts variables from 1, the model vector from 0. If the last answer was not
        // satisfiable, all entries are undefined.
        cdstModel.resize(static_cast<size_t>(n));
        for (int32_t v = 1; v <= n; ++v)
            cdstModel[static_cast<size_t>(v - 1)] = !sat ? l_undef : ext->model_bit(v) ? l_true : l_false;
    }
    return cdstModel;
}

bool MaxSAT::literalTrueInModel(Lit l, const model_vector& model) const {
    // An empty model is no error and answers false silently, while a literal beyond a model that
    // does exist is logged.
    if (model.empty()) return false;
    const int32_t v = lit_var(l);
    if (v < 0 || static_cast<size_t>(v) >= model.size()) {
        BH_LOG(bh::logs::error, unit, "Error, asking for truthness of literal (%d) beyond model size (%zd)", v,
               static_cast<ssize_t>(model.size()));
        return false;
    }
    const lbool value = model[static_cast<size_t>(v)];
    // Tests one bit and not equality with l_undef, so both values that carry it, 2 and 3, count as
    // undefined.
    if (value & 2) {
        BH_LOG(bh::logs::warning, unit, "Warning: undef literal (%d) treated as false", v);
        return false;
    }
    return lit_sign(l) ? value == l_false : value == l_true;
}

// Adds up the weights of the soft clauses the model leaves unsatisfied, optionally only those of
// one weight. The sum is a plain 64-bit addition without a cap.
uint64_t MaxSAT::computeModelCost(const model_vector& model, uint64_t weight) const {
    uint64_t cost = 0;
    if (!formula) return 0;
    for (const Soft& s : formula->softClauses) {
        // No model satisfies an empty clause. It is charged before the weight filter, so its cost
        // is part of the result for any weight asked for.
        if (s.clause.empty()) {
            cost += s.weight;
            continue;
        }
        // all_ones as weight means no filter.
        if (weight != all_ones && s.weight != weight) continue;
        bool sat = false;
        for (Lit l : s.clause) {
            const size_t v = static_cast<size_t>(lit_var(l));
            // A variable beyond the model satisfies neither of its literals, whereas softSatisfied
            // reads it as false. A lone negative literal on such a variable costs its weight here
            // but is satisfied there.
            if (v < model.size() && model[v] == (lit_sign(l) ? l_false : l_true)) {
                sat = true;
                break;
            }
        }
        if (!sat) cost += s.weight;
    }
    return cost;
}

// Collects the distinct weights in descending order and tells whether each is at least the sum of
// all soft weights below it, so that one heavy clause outweighs the lighter ones together. 10, 3,
// 3, 1 passes: 10 >= 7 and 3 >= 1. 5, 3, 3 fails, since 5 < 6. The weights are appended, so
// weightLevels has to be empty at the call, and it is complete even when the result is false.
bool MaxSAT::collectWeightLevels() {
    if (!formula) return true;
    // The distinct weights, ascending, with their counts.
    std::vector<uint64_t> weights;
    weights.reserve(formula->softClauses.size());
    for (const Soft& s : formula->softClauses) weights.push_back(s.weight);
    std::sort(weights.begin(), weights.end());
    std::vector<std::pair<uint64_t, uint64_t>> counts;
    for (uint64_t w : weights) {
        if (counts.empty() || counts.back().first != w) counts.emplace_back(w, 0);
        ++counts.back().second;
    }
    // Swapping with an empty vector frees the memory at once, which clear() would not do.
    std::vector<uint64_t>().swap(weights);
    uint64_t total = 0;
    for (const auto& [w, c] : counts) {
        weightLevels.push_back(w);
        total += w * c;
    }
    std::sort(weightLevels.begin(), weightLevels.end(), std::greater<uint64_t>());
    for (uint64_t w : weightLevels) {
        // Each count is at least 1, so the pair (w, 0) sorts just before the entry of w and the
        // search lands on that entry.
        const auto it = std::lower_bound(counts.begin(), counts.end(), std::make_pair(w, uint64_t(0)));
        if (it != counts.end() && it->first == w) total -= w * it->second;
        // total now holds only the weights below w, since this level's share has just been taken
        // off.
        if (w < total) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reporting

void MaxSAT::printAnswer(bh::result_status status) {
    // The clock has to stand before the statistics are printed, because they subtract start_time
    // from stop_time.
    if (timer.running) timer.stop();
    printStats();
    // An undecided run that holds a model is reported as satisfiable, so its model and bound are
    // not lost.
    if (status == bh::result_status::unknown && formula && !formula->model.empty()) status = bh::result_status::sat;
    const auto code = static_cast<int>(status);
    if (code == 10 || code == 30) printBound(ubCost);
    else BH_LOG(bh::logs::info, unit, "%s answer: result code = %d; bound = %s", "MSAT", code, inputCostText(ubCost));
    // All listed codes go through print_model, which records the status in the witness even where
    // no model exists. Only 10 and 30 go on to list the unsatisfied soft clauses.
    switch (code) {
        case 0:
        case 20:
        case 101:
        case 102:
            print_model(status, false);
            BH_LOG(bh::logs::info, unit, "s %s", bh::witness_status_name(status));
            break;
        case 10:
        case 30:
            print_model(status, false);
            printUnsatisfiedSoftClauses();
            break;
        default:
            BH_LOG(bh::logs::error, unit, "Error: Invalid answer result = %d", code);
            break;
    }
}

void MaxSAT::printStats() {
    const double mb = static_cast<double>(bh::user_and_system_info::get_app_ram_size()) / 1048576.0;
    BH_LOG(bh::logs::info, unit, "   Maximum RAM        = %0.3f MB", mb);
    const int64_t d = timer.stop_time - timer.start_time;
    // A negative difference is shown as 0; cast to unsigned it would read as an enormous duration.
    BH_LOG(bh::logs::info, unit, "   Total time         = %s", bh::format_duration(static_cast<uint64_t>(d < 0 ? 0 : d)));
    BH_LOG(bh::logs::info, unit, "   SAT calls          = %d", satCalls);
    BH_LOG(bh::logs::info, unit, "   UNSAT calls        = %d", unsatCalls);
}

void MaxSAT::printBound(uint64_t bound) {
    if (formula && formula->format == FORMAT_MAXSAT && bound > formula->hardWeight) return;
    BH_LOG(bh::logs::info, unit, "bound = %s", inputCostText(bound));
}

// True means that a witness was really printed. False covers failures but also the ordinary cases
// of no model or no output asked for, so it is not an error by itself.
bool MaxSAT::print_model(bh::result_status status, bool hardUnsat) {
    if (!witness) {
        BH_LOG(bh::logs::error, unit, "Msat witness data was not created.");
        return false;
    }
    // The witness object is reused, so the data of an earlier report must not linger.
    witness->reset_data();
    // The report on an unsatisfiable hard part never goes to the log; it has its own file setting
    // and a name ending in _hard_unsat, so it does not take the name of the normal witness.
    witness->set_log_output(hardUnsat ? false : read_bool(params::witness_output));
    witness->set_file_output(hardUnsat ? read_bool(params::witness_hard_in_file) : read_bool(params::witness_in_file));
    witness->set_binary_format(read_bool(params::witness_binary_format));
    const bool answer = status == bh::result_status::optimum || status == bh::result_status::sat;
    // A formula that is not clausal (an OPB file) is refused here only when
    // there is no answer: its model is recorded and printed as a clausal
    // one's, since an empty record would drop the answer of a run that
    // found one (and the witness file that was asked for).
    if (formula && formula->format != FORMAT_MAXSAT && !answer) {
        BH_LOG(bh::logs::error, unit, "Unable to print model cause MaxSAT formula format (%d) is not FORMAT_MAXSAT.",
               formula->format);
        return false;
    }
    uint64_t count = 0;
    if (answer && formula) {
        count = formula->model.size();
        // A search stopped by its limit holds a bound from relaxation
        // variables; the model it gives may cost less on the input's softs.
        if (status == bh::result_status::sat && loadedSofts && count != 0 && formula->format == FORMAT_MAXSAT) {
            uint64_t paid = 0;
            for (const Soft& s : loadedSofts->softClauses)
                if (!softSatisfied(s, formula->model)) paid = paid + s.weight < paid ? all_ones : paid + s.weight;
            // The recomputed cost may only improve the bound, never raise it.
            if (paid < ubCost) ubCost = paid;
        }
        // The optimum in the input's terms: the objective's constant back, the weight scale out.
        const int64_t cost = static_cast<int64_t>(ubCost) + objectiveOffset;
        // With ubCost 12, an offset of -2 and a scale of 10, the witness shows (12 - 2) / 10 = 1.
        if (weightScale != 1.0) witness->set_optimum_real(static_cast<double>(cost) / weightScale);
        else witness->set_optimum_value(cost);
    }
    witness->set_input_file_name(hardUnsat ? instanceName + "_hard_unsat" : instanceName);
    witness->set_algorithm_name("msat");
    // A renumbered input gets its witness in its own numbering: the
    // variables no clause uses are false.
    const bool mapped = count != 0 && !inputVarMap.empty();
    // In the input's numbering there may be more variables than the model has values, so the
    // witness is sized by the input.
    const uint64_t shown = mapped ? inputVarTotal : count;
    if (!witness->reserve_witness(shown)) {
        BH_LOG(bh::logs::error, unit, "Not enough memory for the witness of %zu variables.", static_cast<size_t>(shown));
        witness->set_res_status(bh::result_status::error);
        return false;
    }
    witness->set_variable_count(shown);
    witness->set_res_status(status);
    if (mapped) {
        // k moves on only when the next mapped variable is reached, which needs inputVarMap in
        // ascending order. With the map 2, 5, six input variables and the model true, false, the
        // witness reads -1 2 -3 -4 -5 -6.
        size_t k = 0;
        const size_t used = std::min(inputVarMap.size(), static_cast<size_t>(count));
        for (uint64_t i = 0; i < shown; ++i) {
            const auto v = static_cast<int32_t>(i + 1);
            const bool on = k < used && inputVarMap[k] == static_cast<uint32_t>(v) && formula->model[k++] == l_true;
            witness->add_witness_item(on ? v : -v);
        }
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            const auto v = static_cast<int32_t>(i + 1);
            witness->add_witness_item(formula->model[i] == l_true ? v : -v);
        }
    }
    if ((witness->get_log_output() || witness->get_file_output()) && count != 0) {
        // Has to follow the filling loops, since it compares against the finished witness.
        compare_prefatory_and_witness();
        return witness->print([](const char* line) { BH_LOG(bh::logs::info, unit, "%s", line); });
    }
    return false;
}

void MaxSAT::printSoftClause(const Soft& s, std::string& text) {
    if (!formula || formula->format != FORMAT_MAXSAT) {
        BH_LOG(bh::logs::error, unit,
               "Unable to print soft clauses cause Max-SAT formula format (%d) is not FORMAT_MAXSAT.",
               formula ? formula->format : -1);
        return;
    }
    const auto weight = weightScale != 1.0 ? bh::sat::weight_to_string(static_cast<double>(s.weight) / weightScale)
                                           : bh::sat::weight_to_string(s.weight);
    // The text is appended, so a caller can collect many clauses in one string.
    text += bh::format_message("%s ", weight.c_str()).c_str();
    for (Lit l : s.clause) {
        if (lit_sign(l)) text += "-";
        const auto k = static_cast<size_t>(lit_var(l));
        // Goes back to the input's variable numbers. Without a map entry the variable only gets 1
        // added, as the text counts from 1.
        const uint64_t v = k < inputVarMap.size() ? inputVarMap[k] : k + 1;
        text += bh::format_message("%zd ", static_cast<ssize_t>(v)).c_str();
    }
    text += " 0\n";
}

bool MaxSAT::softSatisfied(const Soft& s, const model_vector& m) {
    for (Lit l : s.clause) {
        const size_t v = static_cast<size_t>(lit_var(l));
        // Values missing from a short model count as false.
        const lbool value = v < m.size() ? m[v] : l_false;
        if (value == (lit_sign(l) ? l_false : l_true)) return true;
    }
    return false;
}

void MaxSAT::printUnsatisfiedSoftClauses() {
    const std::string file_name = read_string(params::print_unsat_soft_file);
    // Needs both a file name and the print_soft setting; either one missing switches the output
    // off without a message.
    if (file_name.empty() || !read_bool(params::print_soft) || !formula) return;
    // The lines are gathered before the file is opened, because the header in front of them states
    // how many there are.
    std::string lines;
    size_t count = 0;
    const model_vector& m = formula->model;
    // The soft clauses as loaded: the search formula's are rewritten ones.
    const MaxSATFormula& softs = loadedSofts ? *loadedSofts : *formula;
    for (const Soft& s : softs.softClauses) {
        if (softSatisfied(s, m)) continue;
        printSoftClause(s, lines);
        ++count;
    }
    bh::app_services* services = bh::services();
    std::shared_ptr<bh::fs::i_file> file = services ? services->file_system.open_write_file(file_name) : nullptr;
    if (!file || !file->is_open()) {
        BH_LOG(bh::logs::warning, unit, "Cannot open for writing config file: <%s>", file_name.c_str());
        return;
    }
    char header[42];
    const int n = std::snprintf(header, sizeof header, "p cnf %zd %zd\n",
                                static_cast<ssize_t>(inputVarMap.empty() ? formula->inputVarCount : inputVarTotal),
                                static_cast<ssize_t>(count));
    // snprintf returns the full length it wanted, and two very large counts do not fit into 42
    // bytes; the cap keeps write_buf inside the buffer.
    const uint64_t header_len = static_cast<uint64_t>(std::min<int>(n, static_cast<int>(sizeof header) - 1));
    if (file->write_buf(header, header_len) < header_len)
        BH_LOG(bh::logs::error, unit, "Cannot write header in file: <%s>", file_name.c_str());
    // close() belongs to the test because a write can fail as late as that.
    if (file->write_buf(lines.data(), lines.size()) < lines.size() || !file->close())
        BH_LOG(bh::logs::error, unit, "Cannot write UnsatisfiedSoftClauses in config file: <%s>", file_name.c_str());
}

// Returns the share of prefatory values that the final witness kept, in percent: 3 of 4 gives 75.
// The 0.0 for nothing to compare looks the same as no agreement.
double MaxSAT::compare_prefatory_and_witness() {
    if (!usePrefatory || !formula || formula->prefatory.empty()) return 0.0;
    const std::vector<int32_t>& w = witness->get_witness();
    int equal = 0, different = 0, invalid = 0;
    for (int32_t q : formula->prefatory) {
        // Prefatory values follow the formula's numbering, the witness the input's.
        const auto k = static_cast<size_t>(std::abs(q)) - 1;
        // Translates the number and keeps the sign: with the map 2, 5 the value -2 becomes -5.
        // Numbers beyond the map are used as they are.
        const int32_t p = k < inputVarMap.size() ? (q < 0 ? -1 : 1) * static_cast<int32_t>(inputVarMap[k]) : q;
        const size_t idx = static_cast<size_t>(std::abs(p)) - 1;
        if (idx < w.size()) {
            // Entry idx of the witness should hold the variable idx + 1 with either sign, so
            // another magnitude means that the witness is out of order.
            const int32_t v = w[idx];
            if (v == p) ++equal;
            else if (std::abs(v) == std::abs(p)) ++different;
            else ++invalid;
        } else {
            BH_LOG(bh::logs::error, unit, "Prefatory value (%d) more witness count (%zd)", p, static_cast<ssize_t>(w.size()));
        }
    }
    const size_t n = formula->prefatory.size();
    // Values beyond the witness are counted in none of the three groups, so the sum falls short of
    // n for them as well.
    if (static_cast<size_t>(equal + different) != n || invalid != 0)
        BH_LOG(bh::logs::warning, unit, "Witness indexes are wrong (invalid count = %d)! (witness size = %zd)", invalid,
               static_cast<ssize_t>(w.size()));
    const double percent = static_cast<double>(equal) * 100.0 / static_cast<double>(n);
    BH_LOG(bh::logs::notice, unit, "Equivalence percentage between prefatory and witness values = %.2f %% _ (%d / %zd)",
           percent, equal, static_cast<ssize_t>(n));
    return percent;
}

// Only logs: the caller is not told that the encoding number is outside 0 to 2.
void MaxSAT::print_Card_configuration(int e) {
    if (e >= 0 && e <= 2) return;
    BH_LOG(bh::logs::error, unit, "Error: Invalid cardinality encoding.");
    BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
}

void MaxSAT::print_PB_configuration(int e) {
    if (e == 0 || e == 1) return;
    BH_LOG(bh::logs::error, unit, "Error: Invalid PB encoding.");
    BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
}

// ---------------------------------------------------------------------------
// Preparation

std::shared_ptr<MaxSATFormula> MaxSAT::softCopy(const MaxSATFormula& src) const {
    // The result carries soft clauses and summary data but no hard clauses, so it serves reports
    // and cost checks, not a search.
    std::shared_ptr<MaxSATFormula> f = MaxSATFormula::create_new_formula(src.formulaType);
    if (!f) return f;
    f->inputVarCount = src.inputVarCount;
    f->raiseVarCount(src.nVars);
    f->replaceSoftClauses(src.softClauses);
    f->copySummary(src);
    return f;
}

// With take set the soft clauses are moved and src is left without any, so this is only for a
// source that nobody reads afterwards.
std::shared_ptr<MaxSATFormula> MaxSAT::softCopy(MaxSATFormula& src, bool take) const {
    if (!take) return softCopy(src);
    std::shared_ptr<MaxSATFormula> f = MaxSATFormula::create_new_formula(src.formulaType);
    if (!f) return f;
    f->inputVarCount = src.inputVarCount;
    f->raiseVarCount(src.nVars);
    // As the copy: the clauses and their weights only.
    f->softClauses = std::move(src.softClauses);
    src.softClauses.clear();
    for (Soft& s : f->softClauses) {
        // The clauses arrive with the labels of their former use, which have to go. The swap also
        // frees the memory of each relaxation vector.
        s.assumptionLit = lit_undef;
        lit_vector().swap(s.relaxationLits);
    }
    f->copySummary(src);
    return f;
}

bool MaxSAT::prepareSearchFormulas() {
    if (!formula) return false;
    if (usePreprocessing) {
        preprocessActive = true;
        preprocessFlagA = false;
        preprocessMode = 0;
        preprocessFlagB = true;
        preprocessLimit = 20;
    }
    // Read now, because formula is replaced below and the rewritten one may be weighted after
    // equal clauses were merged.
    const bool givenUnweighted = formula->problemType == 0;
    std::shared_ptr<MaxSATFormula> f = preprocessActive ? preprocessed_formula() : standardized_formula();
    // Happens when the run was stopped or no formula could be created. The old formula stays in
    // place but may already have given its hard clauses away, so it is not to be searched after a
    // false result.
    if (!f) return false;
    // Nothing reads the loaded formula from here on when no one else holds
    // it: its soft clauses move over instead of being copied.
    loadedSofts = softCopy(*formula, formula.use_count() == 1);
    // Merging equal soft clauses adds up their weights; a search for unweighted
    // formulas gets the merged clauses back as copies of weight 1.
    if (unweightedOnly && givenUnweighted && f->problemType == 1 && f->splitSoftWeights(loadedSofts->softClauses.size()))
        BH_LOG(bh::logs::info, unit, "Merged soft clauses are kept apart again: %zd soft clauses of weight 1",
               static_cast<ssize_t>(f->softClauses.size()));
    // Replaced only now, since the steps above still read the loaded formula.
    formula = f;
    // The searches read it for the labels of a preprocessed formula only.
    if (keepSearchSofts && preprocessActive) searchSofts = softCopy(*f);
    return true;
}

// Rewrites the formula so that each soft clause is a single literal. A soft clause (a b) of weight
// 3 becomes the hard clause (a b x) with a fresh x and the soft clause (not x) of weight 3:
// leaving a and b false forces x and costs 3. Returns null when the run is stopped on the way.
std::shared_ptr<MaxSATFormula> MaxSAT::standardized_formula() {
    BH_LOG(bh::logs::notice, unit, "Preprocessor disabled.");
    MaxSATFormula& src = *formula;
    std::shared_ptr<MaxSATFormula> r = MaxSATFormula::create_new_formula(plain_formula);
    if (!r) return r;
    // Fresh literals are taken above the source's variables, so the first values of a model remain
    // those of the loaded formula.
    r->inputVarCount = src.nVars;
    r->raiseVarCount(src.nVars);
    // The loaded formula is dropped after this when no one else holds it:
    // its hard clauses move over instead of being copied.
    if (formula.use_count() == 1) r->hardClauses = std::move(src.hardClauses);
    else r->hardClauses = src.hardClauses;
    r->cardinalityConstraints = src.cardinalityConstraints;
    r->pbConstraints = src.pbConstraints;
    r->format = src.format;
    r->nameToIndex = src.nameToIndex;
    r->indexToName = src.indexToName;
    // Keyed by signed variable number, so the opposite of k is simply -k, and ordered, so the
    // resulting soft clauses come in the same order on each run.
    std::map<int32_t, uint64_t> units;
    // With exactRelaxation, on weighted formulas (a bound over weighted labels
    // propagates weakly; counted labels of weight 1 need no more): the first
    // soft clause equal to each one, and the soft clause of the result that
    // relaxes it.
    const bool exact = exactRelaxation && src.problemType != 0;
    std::vector<size_t> first, relaxedAs;
    if (exact) first = firstEqualClauses(src.softClauses, [this] { return runStopped(); });
    // Filled for the first clause of each group only; later equals look up their position through
    // first.
    if (!first.empty()) relaxedAs.assign(first.size(), 0);
    lit_vector clause;
    for (size_t i = 0; i < src.softClauses.size(); ++i) {
        if ((i & 4095u) == 4095u && runStopped()) return nullptr;
        const Soft& s = src.softClauses[i];
        // Unit clauses need no fresh literal. Equal ones are merged here, and their summed weight
        // stops at all_ones instead of wrapping.
        if (s.clause.size() == 1) {
            uint64_t& w = units[to_dimacs(s.clause[0])];
            w = w + s.weight < w ? all_ones : w + s.weight;
            continue;
        }
        // first[i] is below i, so the clause it names has been rewritten already. (a b) with
        // weight 2 followed by (b a) with weight 3 ends as one soft clause of weight 5.
        if (!first.empty() && first[i] != i) {
            uint64_t& w = r->softClauses[relaxedAs[first[i]]].weight;
            w = w + s.weight < w ? all_ones : w + s.weight;
            continue;
        }
        // An empty soft clause takes this path too: its hard clause is (x) alone, so its weight is
        // paid in every model.
        const Lit x = r->freshLiteral();
        clause = s.clause;
        clause.push_back(x);
        r->insertHardClause(clause);
        // The hard clause only forces x when all literals are false. These binary clauses add the
        // other direction, not x as soon as one literal is true, so x equals the falsity of the
        // clause.
        if (exact)
            for (Lit l : s.clause) r->insertHardClause({x ^ 1, l ^ 1});
        // Noted before the insertion, when the size is still the position the new soft clause will
        // get.
        if (!first.empty()) relaxedAs[i] = r->softClauses.size();
        clause.clear();
        clause.push_back(x ^ 1);
        r->insertSoftClause(s.weight, clause);
    }
    // Keys already settled together with their opposite, so that a pair is charged once and not
    // again when the loop reaches the other sign.
    std::map<int32_t, bool> marked;
    for (const auto& [k, wk] : units) {
        if (marked.count(k)) continue;
        auto opp = units.find(-k);
        clause.clear();
        // Exactly one of two opposite units fails in any model, so the lower weight is always
        // paid. With a at 5 and not a at 3, the offset grows by 3 and (a) stays with weight 2;
        // equal weights leave no soft clause.
        if (opp != units.end()) {
            marked[-k] = true;
            const uint64_t wn = opp->second;
            const uint64_t lo = std::min(wk, wn);
            // Both values take the unavoidable part: lbCost as a proven lower bound, and
            // costOffset so that loadedCost can add it back to a search cost.
            lbCost += lo;
            costOffset += lo;
            if (wk != wn) {
                clause.push_back(from_dimacs(wk > wn ? k : -k));
                r->insertSoftClause(wk > wn ? wk - wn : wn - wk, clause);
            }
        } else {
            clause.push_back(from_dimacs(k));
            r->insertSoftClause(wk, clause);
        }
    }
    r->copySummary(src);
    // Comes after copySummary, so that the figures taken from the merged soft clauses have the
    // last word over those of the source.
    r->summarizeSoftWeights();
    r->setPrefatory(src.prefatory);
    return r;
}

}  // namespace omsat
