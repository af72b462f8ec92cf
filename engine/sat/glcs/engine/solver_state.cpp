/*
 * Builds, copies and fills the state of one solver: its settings, its variables, its input clauses
 * and the word arena that holds the clause records. Every adder goes through add_buffer and
 * add_clause_internal to add_clause_checked, which simplifies the clause and then drops it, puts
 * it on the trail as a unit, or stores it in the arena and attaches it. Variables must exist
 * before a clause names them. Two flags carry the outcome between calls: okay turns false when the
 * clause set is found unsatisfiable, and failed turns true when memory runs out; either one makes
 * the adders refuse further clauses.
 */
#include <algorithm>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/front/glcs_params.h"

namespace glcs {

namespace {

constexpr auto unit = bh::logs::unit_glcs;
constexpr uint32_t default_seed = 91648253u;

// One state per thread, shared by the solvers that run on it, so seeding for one of them restarts
// the sequence for the others.
thread_local uint32_t random_state = 1u;

}  // namespace

void rand_seed(uint32_t seed) noexcept { random_state = seed; }

// The low 16 bits of the state never reach the result. From state 1 the new state is 214013 +
// 2531011 = 2745024, and 2745024 >> 16 gives a draw of 41.
int rand_draw() noexcept {
    random_state = 214013u * random_state + 2531011u;
    return static_cast<int>((random_state >> 16) & 0x7FFFu);
}

// ------------------------------------------------------------------ arena

template <>
RegionAllocator<unsigned int>::RegionAllocator(const RegionAllocator& other)
    : size(other.size), cap(other.cap), wasted(other.wasted) {
    // The whole capacity is copied, not just the used words, so the copy has the same room to
    // grow. A CRef is an offset into this memory, so references held in copied clause and watch
    // lists stay valid against the new block. With capacity 0 the pointer stays null.
    if (other.cap) {
        memory = static_cast<unsigned int*>(std::malloc(static_cast<size_t>(other.cap) * sizeof(unsigned int)));
        if (!memory) throw std::bad_alloc();
        std::memcpy(memory, other.memory, static_cast<size_t>(other.cap) * sizeof(unsigned int));
    }
}

// On failure the old block and its contents stay in place, because realloc leaves them alone and
// memory is not yet overwritten. On success the block may have moved, so a Clause view taken
// earlier must be fetched again through its CRef.
template <>
bool RegionAllocator<unsigned int>::xrealloc_mem(size_t bytes) {
    void* fresh = bh::sys::can_reserve(bytes) ? std::realloc(memory, bytes) : nullptr;
    if (!fresh) {
        BH_LOG(bh::logs::error, unit, "OutOfMemoryException - xrealloc_mem: mem is null");
        return false;
    }
    memory = static_cast<unsigned int*>(fresh);
    return true;
}

// Grows by about five eighths per step until min_words fit. The added 2 lets growth start from
// capacity 0 (0, 2, 4, 8, 14), and the mask keeps each step even.
template <>
bool RegionAllocator<unsigned int>::capacity(uint32_t min_words) {
    if (cap >= min_words) return true;
    uint32_t c = cap;
    while (c < min_words) {
        const uint32_t delta = ((c >> 1) + (c >> 3) + 2) & ~1u;
        const uint32_t grown = c + delta;
        // Detects 32-bit wrap-around. From c = 3000000000 the step is 1875000002, the sum wraps to
        // 580032706, and that is below c.
        if (grown <= c) {
            BH_LOG(bh::logs::error, unit, "OutOfMemoryException - Capacity: new capacity (%d) < prev capacity (%d)",
                   static_cast<int>(grown), static_cast<int>(c));
            return false;
        }
        c = grown;
    }
    if (!xrealloc_mem(static_cast<size_t>(c) * sizeof(unsigned int))) return false;
    // Set after the reallocation has succeeded, so cap never claims more words than the block has.
    cap = c;
    return true;
}

// Appends a record at the end of the used words and returns its offset. The literals must not lie
// in this arena, since capacity may move the block before they are copied.
template <>
CRef RegionAllocator<unsigned int>::alloc(const Lit* lits, uint32_t count, bool learnt) {
    const uint32_t extra = learnt ? 1u : 0u;
    // Must agree with Clause::words, which free_record uses to count wasted space. A learnt clause
    // of 3 literals takes 3 + 1 + 3 = 7 words: header, size, three literals, activity and one word
    // that is not written here.
    const uint64_t words = static_cast<uint64_t>(count) + extra + 3u;
    const uint64_t next = static_cast<uint64_t>(size) + words;
    // The sum is taken in 64 bits so that it cannot wrap. The limit also keeps each returned
    // offset below cref_undef, which therefore never names a real record.
    if (next > 0xFFFFFFFEull) {
        BH_LOG(bh::logs::error, unit, "OutOfMemoryException - Handle overflow: new size (%d) < prev size (%d)",
               static_cast<int>(static_cast<uint32_t>(next)), static_cast<int>(size));
        return cref_undef;
    }
    if (!capacity(static_cast<uint32_t>(next))) return cref_undef;
    const CRef r = size;
    size = static_cast<uint32_t>(next);
    uint32_t* w = memory + r;
    // Mark, LBD and the other flags start at zero. An input clause gets header 8 (removable); a
    // learnt one gets 4 + 8 + 16 = 28, where 16 is an extra count of 1 in bits 4 and 5.
    w[0] = (learnt ? hdr::learnt : 0u) | hdr::removable | (extra << hdr::extra_shift);
    w[1] = count;
    std::memcpy(w + 2, lits, static_cast<size_t>(count) * sizeof(Lit));
    if (learnt) w[2 + count] = 0;  // activity 0.0f
    return r;
}

// The target's old block is freed first, then the pointer changes hands. This arena must drop its
// pointer, or both destructors would free the same block. The two arenas must be different
// objects.
template <>
void RegionAllocator<unsigned int>::move_to(RegionAllocator& to) noexcept {
    std::free(to.memory);
    to.memory = memory;
    to.size = size;
    to.cap = cap;
    to.wasted = wasted;
    memory = nullptr;
    size = cap = wasted = 0;
}

// ------------------------------------------------------------------ solver

gs_solver::gs_solver(const std::string& solver_name)
    : name(solver_name), stats(st::count, 0), witness(std::make_shared<bh::wit::witness_data>()) {
    // The heap keeps a pointer to the activity table and reads it on each insert, so it must be
    // bound before the first variable arrives.
    order_heap.bind(&activity);
    reduce_interval = first_reduce_db;
    // Usable without init_parameters: the windows get their default sizes.
    lbd_window.init(50);
    trail_window.init(5000);
    // 1,114,192 words: a request the memory check passes without the system's state.
    static_assert(uint64_t{1114192} * sizeof(uint32_t) < bh::sys::small_request_bytes);
    // A failure here is recorded, not thrown: the object exists, but new_var and the adders refuse
    // to work.
    if (!arena.capacity(0x100000u)) mark_failed("arena");
    rand_seed(default_seed);
}

// The member list is written by hand: a field left out starts from its default in the copy, as
// model and add_buffer do. The witness data is a fresh object, not shared with the source. The
// copied heap still points at the source's activity table until the body binds it again.
gs_solver::gs_solver(const gs_solver& o)
    : name(o.name),
      verbosity(o.verbosity),
      progress_interval(o.progress_interval),
      k_restart(o.k_restart),
      r_restart(o.r_restart),
      size_lbd_queue(o.size_lbd_queue),
      size_trail_queue(o.size_trail_queue),
      first_reduce_db(o.first_reduce_db),
      inc_reduce_db(o.inc_reduce_db),
      spec_inc_reduce_db(o.spec_inc_reduce_db),
      lbd_frozen_clause(o.lbd_frozen_clause),
      core_lbd_use(o.core_lbd_use),
      core_lbd_limit(o.core_lbd_limit),
      size_minim_clause(o.size_minim_clause),
      lbd_minim_clause(o.lbd_minim_clause),
      lcm(o.lcm),
      lcm_update_lbd(o.lcm_update_lbd),
      var_decay(o.var_decay),
      max_var_decay(o.max_var_decay),
      clause_decay(o.clause_decay),
      rand_var_freq(o.rand_var_freq),
      ccmin_mode(o.ccmin_mode),
      phase_saving(o.phase_saving),
      random_polarity(o.random_polarity),
      rnd_init_act(o.rnd_init_act),
      random_first_descent(o.random_first_descent),
      garbage_frac(o.garbage_frac),
      use_phase_hints(o.use_phase_hints),
      stats(o.stats),
      reduce_index(o.reduce_index),
      glu_reduction(o.glu_reduction),
      restart_inc(o.restart_inc),
      luby_restart(o.luby_restart),
      adapt(o.adapt),
      luby_restart_factor(o.luby_restart_factor),
      search_time_limit(o.search_time_limit),
      rand_phase_restart(o.rand_phase_restart),
      fix_rand_phase_restart(o.fix_rand_phase_restart),
      new_descent(o.new_descent),
      descent_phases(o.descent_phases),
      force_unsat(o.force_unsat),
      // A known unsatisfiable clause set stays so: the clause that showed it
      // may not be stored at all.
      okay(o.okay),
      clause_inc(o.clause_inc),
      activity(o.activity),
      var_inc(o.var_inc),
      unit_clause_count(o.unit_clause_count),
      satisfied_clause_count(o.satisfied_clause_count),
      witness(std::make_shared<bh::wit::witness_data>()),
      watches(o.watches),
      binary_watches(o.binary_watches),
      clauses(o.clauses),
      learnts(o.learnts),
      core_learnts(o.core_learnts),
      assigns(o.assigns),
      lit_values(o.lit_values),
      polarity(o.polarity),
      user_polarity(o.user_polarity),
      unsat_phase(o.unsat_phase),
      decision(o.decision),
      trail(o.trail),
      var_data(o.var_data),
      qhead(o.qhead),
      simp_assigns(o.simp_assigns),
      simp_props(o.simp_props),
      order_heap(o.order_heap),
      remove_satisfied_flag(o.remove_satisfied_flag),
      level_stamps(o.level_stamps),
      arena(o.arena),
      reduce_interval(o.reduce_interval),
      trail_window(o.trail_window),
      lbd_window(o.lbd_window),
      sum_lbd(o.sum_lbd),
      seen(o.seen),
      stamp(o.stamp),
      conflict_budget(o.conflict_budget),
      propagation_budget(o.propagation_budget),
      time_budget(o.time_budget),
      adapt_conflicts(o.adapt_conflicts),
      last_solve_seconds(o.last_solve_seconds),
      trail_record(o.trail_record),
      vivify_due(o.vivify_due),
      vivify_learnt_buffer(o.vivify_learnt_buffer),
      vivify_reasons(o.vivify_reasons),
      failed(o.failed) {
    order_heap.bind(&activity);
    // Room for every variable on the trail, as new_var keeps it: assign
    // never reallocates it.
    trail.reserve(assigns.size());
    // Also restarts the sequence for other solvers on the calling thread.
    rand_seed(default_seed);
}

gs_solver::~gs_solver() = default;

// The copy allocates every table and the arena anew; running out of memory gives a null pointer
// and leaves this solver as it was.
std::shared_ptr<i_solver> gs_solver::clone() {
    try {
        return std::make_shared<gs_solver>(*this);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error: solver <%s> was not cloned.", name);
        return nullptr;
    }
}

bool gs_solver::init_parameters() {
    verbosity = static_cast<int32_t>(read_int(params::verbose_level));
    // The level is set for the whole logging unit, so it affects the messages of other solvers
    // too.
    if (bh::app_services* s = bh::services()) s->log_manager.set_unit_verbosity(unit, verbosity);
    k_restart = read_double(params::k_restart);
    r_restart = read_double(params::r_restart);
    var_decay = read_double(params::var_decay);
    max_var_decay = read_double(params::max_var_decay);
    clause_decay = read_double(params::clause_decay);
    rand_var_freq = read_double(params::rand_var_freq);
    garbage_frac = read_double(params::garbage_frac);
    core_lbd_use = read_bool(params::core_lbd_use);
    glu_reduction = read_bool(params::glu_reduction);
    luby_restart = read_bool(params::luby_restart);
    adapt = read_bool(params::adapt);
    fix_rand_phase_restart = read_bool(params::fix_rand_phase_restart);
    force_unsat = read_bool(params::force_unsat);
    lcm = read_bool(params::lcm);
    lcm_update_lbd = read_bool(params::lcm_update_lbd);
    size_lbd_queue = static_cast<double>(read_int(params::size_lbd_queue));
    size_trail_queue = static_cast<double>(read_int(params::size_trail_queue));
    // Setting up the windows again discards the values collected so far; a length below 1 is
    // raised to 1.
    lbd_window.init(static_cast<int32_t>(size_lbd_queue));
    trail_window.init(static_cast<int32_t>(size_trail_queue));
    first_reduce_db = static_cast<int32_t>(read_int(params::first_reduce_db));
    lbd_frozen_clause = static_cast<int32_t>(read_int(params::lbd_frozen_clause));
    core_lbd_limit = static_cast<int32_t>(read_int(params::core_lbd_limit));
    size_minim_clause = read_int(params::size_minim_clause);
    lbd_minim_clause = static_cast<int32_t>(read_int(params::lbd_minim_clause));
    ccmin_mode = static_cast<int32_t>(read_int(params::ccmin_mode));
    phase_saving = static_cast<int32_t>(read_int(params::phase_saving));
    restart_inc = static_cast<int32_t>(read_int(params::restart_inc));
    luby_restart_factor = static_cast<int32_t>(read_int(params::luby_restart_factor));
    rand_phase_restart = read_int(params::rand_phase_restart) != 0;
    // Depends on core_lbd_use, which must have been read above. With it on, both increments are 0
    // whatever their own parameters say.
    inc_reduce_db = core_lbd_use ? 0 : static_cast<int32_t>(read_int(params::inc_reduce_db));
    spec_inc_reduce_db = core_lbd_use ? 0 : static_cast<int32_t>(read_int(params::spec_inc_reduce_db));
    rnd_init_act = read_bool(params::rnd_init_act);
    // new_var may draw start activities from this sequence, so variables created before this call
    // used the earlier seed.
    rand_seed(static_cast<uint32_t>(read_int(params::rand_seed)));
    progress_interval = 10000;
    set_search_time_limit(read_double(params::search_time_limit));
    return true;
}

// Logs the first failure and stays silent on later ones, since one shortage tends to be met again
// by many calls.
void gs_solver::mark_failed(const char* what) {
    if (!failed)
        BH_LOG(bh::logs::error, unit, "Solver <%s> is out of memory (%s); it answers with an error from now on.", name,
               what);
    failed = true;
}

// The counter moves when the flag really changes, so repeated calls with the same value do not
// skew it. Switching a variable off leaves it in the heap. The contains test matters because
// inserting a variable twice would give it two heap slots and one index.
void gs_solver::set_decision(Var v, bool on) {
    const auto i = static_cast<size_t>(v);
    if (on && !decision[i]) ++stats[st::decision_vars];
    else if (!on && decision[i]) --stats[st::decision_vars];
    decision[i] = on ? 1 : 0;
    if (on && !order_heap.contains(v)) order_heap.insert(v);
}

// Returns the new index, or var_undef when the solver has failed, the limit is reached or memory
// runs out.
int gs_solver::new_var(bool negative_first, bool dvar) {
    const Var v = n_vars();
    if (failed) return var_undef;
    // At the largest index, 2^30 - 1, the negative literal is 2^31 - 1, the last value a Lit can
    // hold.
    if (v > max_var_index) {
        BH_LOG(bh::logs::error, unit, "Variable count limit (%d) reached: no new variable.", max_var_index + 1);
        return var_undef;
    }
    try {
        // The negative literal has the higher index, so sizing for it covers both. For v = 3 it is
        // 7, and the lists grow to 8 entries.
        watches.init(mk_lit(v, true));
        binary_watches.init(mk_lit(v, true));
        assigns.push_back(l_undef);
        // Positive literal first, to match literal indices 2v and 2v + 1. The negative one starts
        // as 2 | 1 = 3, which is_undef still accepts because bit 1 is set.
        lit_values.push_back(l_undef);
        lit_values.push_back(l_undef | l_false);
        var_data.push_back(VarData{cref_undef, 0});
        // A random start lies between 0 and 0.00001, which varies the first order of variables
        // with very small values. Without rnd_init_act no number is drawn and the sequence does
        // not advance.
        activity.push_back(rnd_init_act ? static_cast<double>(rand_draw()) / rand_max * 0.00001 : 0.0);
        seen.push_back(0);
        level_stamps.push_back(0);
        polarity.push_back(negative_first ? 1 : 0);
        user_polarity.push_back(0);
        unsat_phase.push_back(0);
        decision.push_back(0);
        // Doubling keeps the number of reallocations low as variables arrive one by one: with
        // capacity 16, variable 16 needs 17 entries and gets 32.
        if (trail.capacity() < static_cast<size_t>(v) + 1)
            trail.reserve(std::max<size_t>({2 * trail.capacity(), static_cast<size_t>(v) + 1, 16}));
        // Comes last because it reads the decision entry and the heap compares activities, so both
        // must already exist for v.
        set_decision(v, dvar);
    } catch (const std::bad_alloc&) {
        // Every table back to v entries.
        assigns.resize(static_cast<size_t>(v));
        // Two entries per variable here, one in the other tables. A table not yet extended already
        // has this size and does not change. The watch lists may stay longer; WatchList::init
        // resizes them just when they are too short.
        lit_values.resize(2 * static_cast<size_t>(v));
        var_data.resize(static_cast<size_t>(v));
        activity.resize(static_cast<size_t>(v));
        seen.resize(static_cast<size_t>(v));
        level_stamps.resize(static_cast<size_t>(v));
        polarity.resize(static_cast<size_t>(v));
        user_polarity.resize(static_cast<size_t>(v));
        unsat_phase.resize(static_cast<size_t>(v));
        decision.resize(static_cast<size_t>(v));
        mark_failed("new variable");
        return var_undef;
    }
    return v;
}

// Reserves room without creating variables; new_var is still needed for each. A refused or failed
// reservation marks the solver as failed, not merely the request.
void gs_solver::reserve_vars(uint64_t n) {
    // The cap also keeps the size arithmetic below far from 64-bit overflow.
    if (n > static_cast<uint64_t>(max_var_index) + 1) n = static_cast<uint64_t>(max_var_index) + 1;
    // Per variable: tables of about 40 bytes and two literal lists of each kind.
    const uint64_t bytes = (n + 1) * (40 + 4 * sizeof(bh::bh_vector<Watcher>) + 4);
    if (!bh::sys::can_reserve(static_cast<size_t>(bytes))) {
        BH_LOG(bh::logs::error, unit, "Not enough memory to reserve %zu variables.", static_cast<size_t>(n));
        failed = true;
        return;
    }
    try {
        const size_t vars = static_cast<size_t>(n) + 1, lits = 2 * static_cast<size_t>(n) + 2;
        watches.lists.reserve(lits);
        watches.dirty.reserve(lits);
        binary_watches.lists.reserve(lits);
        binary_watches.dirty.reserve(lits);
        assigns.reserve(vars);
        lit_values.reserve(lits);
        var_data.reserve(vars);
        activity.reserve(vars);
        seen.reserve(vars);
        level_stamps.reserve(vars);
        polarity.reserve(vars);
        user_polarity.reserve(vars);
        unsat_phase.reserve(vars);
        decision.reserve(vars);
        trail.reserve(vars);
        order_heap.reserve(vars);
    } catch (const std::bad_alloc&) {
        mark_failed("reserve variables");
    }
}

// Covers the list of clause references, not the arena words of the records themselves.
void gs_solver::reserve_clauses(uint64_t n) {
    if (!bh::sys::can_reserve(static_cast<size_t>(n) * sizeof(CRef))) {
        BH_LOG(bh::logs::error, unit, "Not enough memory to reserve %zu clauses.", static_cast<size_t>(n));
        failed = true;
        return;
    }
    try {
        clauses.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        mark_failed("reserve clauses");
    }
}

// Unit and satisfied clauses are never put in the clause list, so they are counted apart. Adding
// (a), then (a or b), then (b or c) gives one unit, one satisfied and one stored clause: 3.
uint32_t gs_solver::get_input_clause_count() const {
    return static_cast<uint32_t>(clauses.size() + unit_clause_count + satisfied_clause_count);
}

// An empty model answers undefined for every index. Note that l_true is 0, so the result must not
// be tested as a boolean.
lbool gs_solver::get_model_item(uint64_t index) const {
    if (index >= model.size()) {
        BH_LOG(bh::logs::error, unit, "Invalid solver model index (%d).", static_cast<int>(index));
        return l_undef;
    }
    return model[static_cast<size_t>(index)];
}

// Stores the phase and flags it as chosen by the user. An unknown variable is ignored without a
// message.
void gs_solver::set_polarity(int v, bool negative) {
    if (v < 0 || v >= n_vars()) return;
    polarity[static_cast<size_t>(v)] = negative ? 1 : 0;
    user_polarity[static_cast<size_t>(v)] = 1;
}

void gs_solver::clear_activity(uint64_t v) {
    if (v < static_cast<uint64_t>(n_vars())) activity[static_cast<size_t>(v)] = 0.0;
}

void gs_solver::clear_budgets() {
    conflict_budget = -1;
    propagation_budget = -1;
    time_budget = -1;
}

// Clears the flags alone; the phases set through set_polarity stay in polarity.
void gs_solver::clear_user_polarities() { std::fill(user_polarity.begin(), user_polarity.end(), uint8_t{0}); }

// A result of 0 is ambiguous: some literal is true, or none is open. is_clause_falsified tells the
// cases apart. Literals of unknown variables are skipped.
uint32_t gs_solver::count_open_literals(const bh::bh_vector<Lit>& lits) const {
    uint32_t open = 0;
    for (Lit p : lits) {
        if (p < 0 || var(p) >= n_vars()) continue;
        const lbool b = value(p);
        if (b == l_true) return 0;
        if (is_undef(b)) ++open;
    }
    return open;
}

// Uses the current assignment at whatever level it stands. An empty list counts as falsified; a
// literal of an unknown variable makes the answer false.
bool gs_solver::is_clause_falsified(const bh::bh_vector<Lit>& lits) const {
    for (Lit p : lits)
        if (p < 0 || var(p) >= n_vars() || value(p) != l_false) return false;
    return true;
}

// ------------------------------------------------------------------ adders

bool gs_solver::add_buffer_clause() { return add_clause_internal(add_buffer); }

bool gs_solver::add_clause(const bh::bh_vector<Lit>& lits) {
    try {
        // Works on a copy because the clause is sorted and shortened in place later.
        add_buffer.assign(lits.begin(), lits.end());
    } catch (const std::bad_alloc&) {
        mark_failed("add clause");
        return false;
    }
    return add_buffer_clause();
}

// Always returns false: the empty clause makes the set unsatisfiable unless the solver had already
// stopped accepting clauses.
bool gs_solver::add_empty_clause() {
    add_buffer.clear();
    return add_buffer_clause();
}

bool gs_solver::add_unit_clause(const Lit& p) {
    add_buffer.clear();
    add_buffer.push_back(p);
    return add_buffer_clause();
}

bool gs_solver::add_binary_clause(const Lit& p, const Lit& q) {
    add_buffer.clear();
    add_buffer.push_back(p);
    add_buffer.push_back(q);
    return add_buffer_clause();
}

bool gs_solver::add_ternary_clause(const Lit& p, const Lit& q, const Lit& r) {
    add_buffer.clear();
    add_buffer.push_back(p);
    add_buffer.push_back(q);
    add_buffer.push_back(r);
    return add_buffer_clause();
}

bool gs_solver::add_clause_internal(bh::bh_vector<Lit>& ps) {
    try {
        return add_clause_checked(ps);
    } catch (const std::bad_alloc&) {
        mark_failed("add clause");
        return false;
    }
}

// True means the clause was taken in and no contradiction appeared. False has several causes:
// unsatisfiable, out of memory, an invalid literal, or a spent time limit with the clause kept.
// Callers that need the cause must look at okay and failed.
bool gs_solver::add_clause_checked(bh::bh_vector<Lit>& ps) {
    if (!okay || failed) return false;
    if (ps.empty()) {
        okay = false;
        return false;
    }
    const int nv = n_vars();
    // Checked for the whole clause before anything changes, so a rejected clause leaves the
    // assignment and counters alone. It must also precede the value lookups, which index by
    // literal.
    for (Lit p : ps)
        if (p < 0 || var(p) >= nv) {
            BH_LOG(bh::logs::error, unit, "Invalid literal (%d) for %d variables: the clause is not added.",
                   static_cast<int>(p), nv);
            return false;
        }
    // Simplification must rest on level 0 values. A literal dropped because of a later decision
    // would be missing once that decision is undone.
    if (decision_level() > 0) cancel_until(0);
    // Sorting puts duplicates side by side and p next to its complement, as the two differ in bit
    // 0 alone, so one comparison with the last kept literal finds both.
    std::sort(ps.begin(), ps.end());
    // No valid literal matches this start value: it is -2, its complement is -1, and the literals
    // were checked to be at least 0.
    Lit prev = lit_undef;
    size_t j = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        const Lit l = ps[i];
        const lbool b = value(l);
        // A clause with a true literal or a complementary pair, such as 4 and 5, holds for good;
        // it is counted and not stored.
        if (b == l_true || l == neg(prev)) {
            ++satisfied_clause_count;
            return true;
        }
        // Drops false literals and duplicates. With 7 false, the sorted clause 4 4 7 8 shrinks to
        // 4 8. Writing in place works because j never passes i.
        if (b != l_false && l != prev) {
            ps[j++] = l;
            prev = l;
        }
    }
    ps.resize(j);
    // Every literal was false at level 0, so the clause contradicts the facts already known.
    if (j == 0) {
        okay = false;
        return false;
    }
    // A unit becomes a level 0 fact with no reason clause and takes no arena space. Propagating at
    // once lets the next added clause be simplified by its consequences; a conflict at this level
    // proves the set unsatisfiable.
    if (j == 1) {
        try {
            assign(ps[0], cref_undef);
        } catch (const std::bad_alloc&) {
            mark_failed("unit clause");
            return false;
        }
        ++unit_clause_count;
        okay = propagate() == cref_undef;
        return okay;
    }
    // From here the clause has at least two distinct literals, none of them assigned.
    const CRef cr = arena.alloc(ps.data(), static_cast<uint32_t>(j), false);
    if (cr == cref_undef) {
        // Set directly because the arena has already logged the cause.
        failed = true;
        return false;
    }
    try {
        clauses.push_back(cr);
        attach_clause(cr);
    } catch (const std::bad_alloc&) {
        // The record may be listed but not attached at this point, so the solver must not go on as
        // if the clause were in force.
        mark_failed("add clause");
        return false;
    }
    // The clause is kept; false tells the caller the global limit is spent.
    return check_global_timer("Adding clauses");
}

}  // namespace glcs
