/*
 * Guards one solver engine with a state held as a single bit in state_. The constructor makes the
 * engine objects, and reset brings the solver to CONFIGURING, from where clauses and assumptions
 * may come in. Calls that change the problem pass through enter_unknown_state, which drops the
 * assumptions and constraint of an earlier result; an open clause holds the state at ADDING, and
 * solve refuses to run until it is closed. The outcome of solving selects the state that failed or
 * literal_value needs. Memory exhaustion is caught and logged here, and after a failed add it also
 * blocks solve. Small writers that turn clauses into text stand beside this.
 */
#include "sat/cdst/front/solver.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "framework/log.h"
#include "model/witness_data.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/external/external_propagator.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"
#include "sat/cdst/proof/checker.h"

namespace cdst {

namespace {

constexpr auto unit = bh::logs::unit_cdst;

constexpr int32_t bits(main_state s) noexcept { return static_cast<int32_t>(s); }

// 110 | 16 = 126: each state except INITIALIZING (1) and DELETING (128).
constexpr int32_t valid_or_solving_mask = bits(main_state::VALID) | bits(main_state::SOLVING);

}  // namespace

// Compares whole values, not bits: 102 is named READY, while 6, a mix of CONFIGURING and UNKNOWN,
// gets the default.
const char* main_state_name(int32_t value) noexcept {
    switch (value) {
        case 1: return "INITIALIZING";
        case 2: return "CONFIGURING";
        case 4: return "UNKNOWN";
        case 8: return "ADDING";
        case 16: return "SOLVING";
        case 32: return "SATISFIED";
        case 64: return "UNSATISFIED";
        case 128: return "DELETING";
        case 102: return "READY";
        case 110: return "VALID";
        case 129: return "INVALID";
        default: return "wrong_main_state";
    }
}

// --- iterators -----------------------------------------------------------------

bool ClauseCounter::clause(const std::vector<int>& literals) {
    // The literals must not include INT_MIN, which has no positive counterpart. An empty clause
    // leaves largest_variable alone but is still counted.
    for (int lit : literals) {
        const int v = lit < 0 ? -lit : lit;
        if (v > largest_variable) largest_variable = v;
    }
    ++count;
    return true;
}

bool ClauseStringWriter::clause(const std::vector<int>& literals) {
    // Large enough for the longest output: "-2147483648 " has 12 characters, 13 with the
    // terminating zero.
    char buffer[16];
    for (int lit : literals) {
        const int n = std::snprintf(buffer, sizeof buffer, "%d ", lit);
        text.append(buffer, static_cast<size_t>(n));
    }
    text.append("0\n");
    return true;
}

// Clause {1, -2} with witness {1} becomes "1 -2 0 1 0" and a newline. The first 0 is what
// separates the two parts.
bool WitnessStringWriter::witness(const std::vector<int>& clause, const std::vector<int>& witness) {
    char buffer[16];
    for (int lit : clause) {
        const int n = std::snprintf(buffer, sizeof buffer, "%d ", lit);
        text.append(buffer, static_cast<size_t>(n));
    }
    text.append("0 ");
    for (int lit : witness) {
        const int n = std::snprintf(buffer, sizeof buffer, "%d ", lit);
        text.append(buffer, static_cast<size_t>(n));
    }
    text.append("0\n");
    ++count;
    return true;
}

// --- construction --------------------------------------------------------------

cd_solver::cd_solver() { init_memory(); }

// A solver that was not reset has state 0, which passes the check without a log entry. external_
// is released before internal_, the object it was built from. A caller still holding a pointer
// from get_internal or get_external keeps that object alive.
cd_solver::~cd_solver() {
    if (require_valid_or_solving_state()) set_state(main_state::DELETING);
    std::vector<int32_t>().swap(cubes_);
    external_.reset();
    internal_.reset();
    witness_.reset();
    reader_.reset();
    std::string().swap(name_);
}

// The order is fixed, since External is constructed from internal_. The first failure ends the
// sequence and leaves the remaining pointers null.
bool cd_solver::init_memory() {
    try {
        internal_ = std::make_shared<InternalState>();
    } catch (const std::bad_alloc&) {
        internal_.reset();
    }
    if (!internal_) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for InternalState!");
        return false;
    }
    try {
        external_ = std::make_shared<External>(internal_);
    } catch (const std::bad_alloc&) {
        external_.reset();
    }
    if (!external_) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for External!");
        return false;
    }
    try {
        witness_ = std::make_shared<bh::wit::witness_data>();
    } catch (const std::bad_alloc&) {
        witness_.reset();
    }
    if (!witness_) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for witness data!");
        return false;
    }
    return true;
}

// --- state machine ---------------------------------------------------------------

bool cd_solver::require_valid_state() const {
    // The mask covers CONFIGURING, UNKNOWN, ADDING, SATISFIED and UNSATISFIED. State 0, before
    // reset, fails the test, and so does SOLVING.
    if (state_ & bits(main_state::VALID)) return true;
    BH_LOG(bh::logs::error, unit, "cd_solver is in invalid state: <%s> (%d)", main_state_name(state_), state_);
    return false;
}

bool cd_solver::require_ready_state() const {
    if (!require_valid_state()) return false;
    // ADDING (8) is the one bit by which VALID (110) exceeds READY (102).
    if (state_ == bits(main_state::ADDING)) {
        BH_LOG(bh::logs::error, unit, "Clause incomplete (terminating zero not added): <%d>", state_);
        return false;
    }
    return true;
}

bool cd_solver::require_valid_or_solving_state() const {
    // State 0 passes as well, which lets a solver without a reset be destroyed or asked for its
    // variable count.
    if (state_ == 0 || (state_ & valid_or_solving_mask)) return true;
    BH_LOG(bh::logs::error, unit, "cd_solver neither in valid nor solving state. State: <%d>", state_);
    return false;
}

bool cd_solver::require_valid_lit(int lit) const {
    // 0 is the clause terminator, and INT_MIN cannot be negated in an int, which other methods do
    // to get the variable.
    if (lit != 0 && lit != INT_MIN) return true;
    BH_LOG(bh::logs::error, unit, "Invalid literal <%d>", lit);
    return false;
}

bool cd_solver::set_state(main_state state) {
    const int32_t value = bits(state);
    // A power of two shares no bit with its predecessor: 64 & 63 is 0 and is accepted, while READY
    // gives 102 & 101 = 100 and is refused.
    if (value > 0 && (value & (value - 1)) == 0) {
        state_ = value;
        return true;
    }
    BH_LOG(bh::logs::warning, unit, "Attempt to set invalid main state [%s](%d). Current state: [%s]",
           main_state_name(value), value, main_state_name(state_));
    return false;
}

// Works on flags, witness record, parameters and state; the engine objects are not rebuilt. The
// two check parameters are read here, so a later change to them takes effect at the next reset.
bool cd_solver::reset() {
    adding_ = false;
    memory_failed_ = false;
    set_state(main_state::INITIALIZING);
    clear_witness();
    check_internal_ = read_bool(params::check_internal);
    check_proof_ = read_bool(params::check_proof);
    set_state(main_state::CONFIGURING);
    return true;
}

void cd_solver::clear_witness() {
    if (witness_) witness_->reset_data();
}

// assume records a literal in both layers, so both have to be cleared together.
void cd_solver::drop_assumptions() {
    external_->assumptions.clear();
    internal_->clear_assumptions();
}

void cd_solver::enter_unknown_state() {
    // The checkers are wired on leaving CONFIGURING, before the first clause reaches the engine,
    // and only if both flags are set.
    if (state_ == bits(main_state::CONFIGURING)) {
        if (check_internal_ && check_proof_) connect_proof_checkers(*internal_);
    } else if (state_ == bits(main_state::SATISFIED) || state_ == bits(main_state::UNSATISFIED)) {
        // Assumptions survive a result so that failed can still be asked about them; the next
        // change to the problem ends that. Coming from ADDING or UNKNOWN, they are kept.
        drop_assumptions();
        external_->clear_constraint();
    }
    if (state_ != bits(main_state::UNKNOWN)) set_state(main_state::UNKNOWN);
}

// --- clauses, assumptions, solving -------------------------------------------------

bool cd_solver::reserve_vars(int max_var) {
    enter_unknown_state();
    // An extension of an earlier model no longer counts; with the flag down, literal_value extends
    // again.
    external_->extended = false;
    try {
        external_->init_vars(max_var);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error when reserving <%d> variables", max_var);
        return false;
    }
    return true;
}

void cd_solver::limit(const char* name, int value) {
    if (!require_valid_state()) return;
    internal_->limit(name, value);
}

bool cd_solver::add(int lit) {
    if (!require_valid_state()) return false;
    // 0 skips the literal check because here it closes the clause.
    if (lit != 0 && !require_valid_lit(lit)) return false;
    enter_unknown_state();
    bool result = false;
    try {
        result = external_->add(lit);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error when adding literal <%d>", lit);
        // The clause is half taken: no answer may come from this solver.
        memory_failed_ = true;
        result = false;
    }
    // The state follows the literal even if the engine's answer was false: add(5) leaves ADDING,
    // and add(0) returns to UNKNOWN.
    adding_ = lit != 0;
    set_state(lit != 0 ? main_state::ADDING : main_state::UNKNOWN);
    return result;
}

bool cd_solver::add_clauses(const std::vector<int32_t>& lits, const std::function<void()>& released) {
    // released runs on this path too, so the caller can rely on it to free the list. An empty list
    // is a success in any state; a non-empty one in an invalid state is not.
    if (lits.empty() || !require_valid_state()) {
        if (released) released();
        return lits.empty();
    }
    if (std::find(lits.begin(), lits.end(), INT_MIN) != lits.end()) {
        // Each invalid literal is refused on its own, as add refuses it.
        bool result = true;
        // add refuses INT_MIN and the loop carries on with the literals after it; a memory failure
        // is what stops it early.
        for (const int32_t lit : lits) {
            result = add(lit);
            if (memory_failed_) break;
        }
        if (released) released();
        return result && !memory_failed_;
    }
    enter_unknown_state();
    // Read before released may free lits.
    const bool open_clause = lits.back() != 0;
    // Kept in a local because the log entry in the handler may run after lits has been freed.
    const size_t count = lits.size();
    bool result = false;
    try {
        result = external_->add_clauses(lits.data(), count, released);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error when adding <%zd> literals",
               static_cast<ptrdiff_t>(count));
        memory_failed_ = true;
        result = false;
    }
    // The last literal decides: {1, -2, 0, 3} leaves the clause starting with 3 open, so solve is
    // refused until a 0 follows.
    adding_ = open_clause;
    set_state(adding_ ? main_state::ADDING : main_state::UNKNOWN);
    return result;
}

bool cd_solver::assume(int lit) {
    if (!require_valid_state() || !require_valid_lit(lit)) return false;
    enter_unknown_state();
    external_->extended = false;
    try {
        // Pushed before the translation, so a refusal has to take it off again to keep the two
        // layers in step.
        external_->assumptions.push_back(lit);
        const int32_t ilit = external_->internalize(lit);
        if (ilit == 0) {
            // A literal the engine refuses (molten) is no assumption.
            external_->assumptions.pop_back();
            return false;
        }
        uint8_t& marks = internal_->vflags(ilit).assume;
        const uint8_t bit = flags::assumed_bits(ilit);
        // The literal is already assumed. The external list has it once more, but the engine's
        // list and the frozen count are left as they are.
        if (marks & bit) return true;
        marks |= bit;
        internal_->assumptions.push_back(ilit);
        int32_t& frozen = internal_->frozen_counts[static_cast<size_t>(lit_var(ilit))];
        // The slot is used as an unsigned 32-bit counter: a stored -1 reads as 4294967295, the
        // maximum, and stays there instead of wrapping to 0.
        const auto count = static_cast<uint32_t>(frozen);
        if (count != UINT32_MAX) frozen = static_cast<int32_t>(count + 1);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error when assuming literal <%d>", lit);
        return false;
    }
    return true;
}

int cd_solver::solve() {
    // Readiness is tested first, so a clause left open gives 0 even when memory_failed_ is set.
    if (!require_ready_state()) return 0;
    if (memory_failed_) return static_cast<int>(bh::result_status::error);
    return solve_and_set_state();
}

int cd_solver::solve_and_set_state() {
    // Fresh assumptions survive this call: assume has already moved the state to UNKNOWN, and from
    // there nothing is dropped. Without a new assume, those of the last result go here.
    enter_unknown_state();
    // While this state holds, calls that need a valid state, such as add and assume, are refused;
    // set_phase, clear_phase and variable_count still work.
    set_state(main_state::SOLVING);
    int result = 0;
    try {
        result = static_cast<int>(external_->solve(false));
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error during solving");
        result = static_cast<int>(bh::result_status::error);
    }
    if (result == 10) {
        set_state(main_state::SATISFIED);
    } else if (result == 20) {
        set_state(main_state::UNSATISFIED);
    } else {
        set_state(main_state::UNKNOWN);
        // Assumptions hold for one call: those of a call stopped by a limit
        // (0, or 102 after its time limit) must not join the next one.
        drop_assumptions();
    }
    return result;
}

bool cd_solver::failed(int lit) {
    if (!require_valid_state() || !require_valid_lit(lit)) return false;
    // The failing set belongs to an UNSATISFIED result. Any call that passes through
    // enter_unknown_state ends that state, so ask before adding or assuming again.
    if (state_ != bits(main_state::UNSATISFIED)) {
        BH_LOG(bh::logs::error, unit, "Can only get failed assumptions in unsatisfied state (%d)", state_);
        return false;
    }
    return external_->failed(lit);
}

int cd_solver::literal_value(int lit) {
    if (!require_valid_state() || !require_valid_lit(lit)) return 0;
    if (state_ != bits(main_state::SATISFIED)) return 0;
    // The model is extended on demand, when a value is first asked for, and not at the end of
    // solve.
    if (!external_->extended) external_->extend();
    const int v = lit < 0 ? -lit : lit;
    const bool variable_true = external_->model_bit(v);
    // For lit -3 with variable 3 true, the sides differ and the result is 3, meaning that -3 is
    // false. With variable 3 false they agree and the result is -3.
    return ((lit > 0) == variable_true) ? lit : -lit;
}

int cd_solver::variable_count() {
    if (!require_valid_or_solving_state()) return 0;
    return external_->max_var;
}

namespace {

// phase: +1 or -1 for set_phase, 0 for clear_phase.
void write_phase(External& external, InternalState& internal, int lit, bool set) {
    const int v = lit < 0 ? -lit : lit;
    // A hint for a variable the external layer does not know is dropped without a log entry, as is
    // one whose mapping is 0.
    if (v > external.max_var || static_cast<size_t>(v) >= external.ext_to_int.size()) return;
    const int32_t m = external.ext_to_int[static_cast<size_t>(v)];
    if (m == 0) return;
    int32_t i = lit_var(m);
    if (i > internal.max_var) i = 0;
    if (static_cast<size_t>(i) >= internal.saved_phases.size()) return;
    int8_t phase = 0;
    if (set) {
        // The mapping may carry a sign of its own. With lit -4 and ext_to_int[4] = -7, ilit is 7
        // and the saved phase becomes +1.
        const int32_t ilit = lit < 0 ? -m : m;
        phase = ilit > 0 ? 1 : -1;
    }
    int8_t& saved = internal.saved_phases[static_cast<size_t>(i)];
    if (saved != phase) saved = phase;
}

}  // namespace

// Does not go through enter_unknown_state, so a hint leaves the state, an earlier result and its
// assumptions untouched.
void cd_solver::set_phase(int lit) {
    if (!require_valid_or_solving_state() || !require_valid_lit(lit)) return;
    write_phase(*external_, *internal_, lit, true);
}

void cd_solver::clear_phase(int lit) {
    if (!require_valid_or_solving_state() || !require_valid_lit(lit)) return;
    write_phase(*external_, *internal_, lit, false);
}

bool cd_solver::connect_external_propagator(std::shared_ptr<ExternalPropagator> propagator) {
    if (!require_valid_state()) return false;
    if (!propagator) {
        BH_LOG(bh::logs::error, unit, "Can not connect zero propagator");
        return false;
    }
    // A second propagator replaces the first. The variables are unobserved while the old one is
    // still attached, before its pointer is dropped.
    if (external_->propagator) {
        external_->unobserve_all_variables();
        external_->propagator.reset();
        internal_->propagator_connected = false;
        internal_->propagator_silent = true;
    }
    // Read before the move, which leaves propagator null.
    const bool silent = propagator->silent;
    external_->propagator = std::move(propagator);
    internal_->propagator_connected = true;
    internal_->propagator_silent = silent;
    return true;
}

}  // namespace cdst
