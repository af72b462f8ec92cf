/*
 * Drives the search: ksat_search prepares the state through start_search, then repeats turns of
 * propagation followed by at most one other step, and ends in stop_search. The steps are tested in
 * a fixed order, with a new decision as the last choice, so upkeep goes before deeper search.
 * Limits are absolute values of running counters, which means that a new limit is the current
 * count plus a delta. The stable flag ties the parts together: it selects the heap or the queue
 * for decisions, the restart test and the block of averages, so a mode switch must refresh all of
 * these.
 */
#include <cmath>

#include "framework/clock.h"
#include "framework/log.h"
#include "framework/log_manager.h"
#include "framework/param_manager.h"
#include "framework/app_services.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// Must stay the same bit as the constant of this name used by the elimination rounds, since both
// test the same flags array.
inline constexpr uint8_t flag_active = 1u << 0;

// Three logarithm factors: n = 91 gives 91 * 8 = 728.
double growth_nlog3(uint64_t n) {
    const double d = static_cast<double>(n), l = std::log10(d + 9);
    return d * l * l * l;
}
}  // namespace

// n times the k-th power of log10(n + 9). For k = 4, n = 1 gives 1 and n = 2 gives about 2.35.
double nlogpown(uint64_t n, int k) {
    const double d = static_cast<double>(n);
    return d * std::pow(std::log10(d + 9), k);
}

// Copies the options into plain fields, so that the hot loop needs no parameter lookup. An option
// changed during a search has no effect on these copies until the next start_search, while code
// that calls param_int directly sees it at once.
void ksat_solver::load_search_options() noexcept {
    opt.reduce_use = param_bool(params::reduce_use);
    opt.restart_use = param_bool(params::restart_use);
    opt.rephase_use = param_bool(params::rephase_use);
    opt.bump_use = param_bool(params::bump_use);
    opt.bump_reasons_use = param_bool(params::bump_reasons_use);
    opt.chrono_use = param_bool(params::chrono_use);
    opt.minimize_use = param_bool(params::minimize_use);
    opt.promote_use = param_bool(params::promote_use);
    opt.phase_use = param_bool(params::phase_use);
    opt.phase_saving_use = param_bool(params::phase_saving_use);
    opt.force_phase_use = param_bool(params::force_phase_use);
    opt.restart_margin = param_int(params::restart_margin);
    opt.stable_mode = param_int(params::stable_mode);
    opt.target_mode = param_int(params::target_mode);
    opt.chrono_levels = param_int(params::chrono_levels);
    opt.bump_reasons_limit = param_int(params::bump_reasons_limit);
    opt.bump_reasons_rate = param_int(params::bump_reasons_rate);
    opt.decay = param_int(params::decay);
    opt.tier1 = param_int(params::tier1);
    opt.tier2 = param_int(params::tier2);
    opt.minimize_depth = param_int(params::minimize_depth);
    opt.minimize_ticks = param_int(params::minimize_ticks);
    opt.defrag_size = param_int(params::defrag_size);
    opt.defrag_lim = param_int(params::defrag_lim);
    opt.on_fly_strengthen_use = param_bool(params::on_fly_strengthen_use);
    minimize_use = opt.minimize_use;
    shrink = static_cast<int32_t>(param_int(params::shrink));
    opt.reduce_fraction = param_int(params::reduce_fraction);
}

// ------------------------------------------------------------ limits

uint64_t ksat_solver::scale_delta(uint64_t delta) const noexcept {
    // The added 10 keeps the factor at 1 or more, so a delta is never made smaller. With 90
    // irredundant clauses the logarithm is 2 and a delta of 1000 becomes 4000; with none it stays
    // 1000.
    const double l = std::log10(static_cast<double>(statistics.get(stat_id::clauses_irredundant)) + 10);
    return static_cast<uint64_t>(static_cast<double>(delta) * l * l);
}

// Sets limit to the current conflicts plus option * growth(count), scaled on request by the number
// of irredundant clauses. Callers raise the counter first, as a count of 0 gives no delta and a
// limit that is met at once. After an empty clause the limit is left alone.
void ksat_solver::update_conflict_limit(bh::store::param option, stat_id counter, double (*growth)(uint64_t),
                                        bool scale, uint64_t& limit) {
    if (inconsistent) return;
    const uint64_t n = statistics.get(counter);
    // The growth is cut to a whole number before the product: growth_nlog3(2) is about 2.26, so an
    // interval of 1000 gives 2000 and not 2259.
    uint64_t delta = static_cast<uint64_t>(param_int(option)) * static_cast<uint64_t>(growth(n));
    if (scale) delta = scale_delta(delta);
    limit = statistics.get(stat_id::conflicts) + delta;
    const param_entry* e = find_param_entry(option);
    ksat_phase(e ? e->name : "limit", counter, "new limit of <%zu> after <%zu> conflicts", static_cast<size_t>(limit),
               static_cast<size_t>(delta));
}

void ksat_solver::init_limits() {
    const bool simplify = param_bool(params::simplify_use);
    // Probing needs at least one of its three steps switched on; otherwise its turns would cost
    // time for little.
    probe_enabled = simplify && param_bool(params::probing_use) &&
                    (param_bool(params::substitute_use) || param_bool(params::sweep_use) || param_bool(params::vivify_use));
    eliminate_enabled = simplify && param_bool(params::eliminate_use);
    const uint64_t c = statistics.get(stat_id::conflicts);
    if (param_bool(params::reduce_use)) reduce_limit = c + static_cast<uint64_t>(param_int(params::reduce_init_interval));
    if (param_bool(params::rephase_use))
        rephase_limit = c + static_cast<uint64_t>(param_int(params::rephase_init_interval));
    // A search that begins in stable mode gets its restart limit later, when it switches to
    // focused mode.
    if (!stable) update_restart_limit();
    init_mode_limit();
    if (eliminate_enabled) {
        // Each search begins again with bound 0, from which set_next_elimination_bound climbs.
        eliminate_limit = c + scale_delta(static_cast<uint64_t>(param_int(params::eliminate_init_interval)));
        max_bound_completed = 0;
        elimination_bound = 0;
    }
    if (probe_enabled) probe_limit = c + scale_delta(static_cast<uint64_t>(param_int(params::probe_init_interval)));
}

// Does nothing at level 0. Target and best phases are updated before the backtrack, because they
// are taken from the assignment that the backtrack undoes.
void ksat_solver::return_to_root() {
    if (level == 0) return;
    update_target_and_best();
    backtrack_to_level(0);
    if (probing)
        probing_propagate(nullptr, true);
    else
        propagate_trail();
}

// The checker and the proof learn of the empty clause before inconsistent is set. That flag is
// what the elimination loops and the phase steps test in order to stop.
void ksat_solver::derive_empty_clause() {
    checker_add_empty();
    if (proof_written()) proof_add_line();
    inconsistent = true;
}

void ksat_solver::update_restart_limit() {
    uint64_t delta = static_cast<uint64_t>(param_int(params::restart_interval));
    const uint64_t r = statistics.get(stat_id::restarts);
    // The interval grows by one for each further power of ten: 1 restart adds 0, 91 add 1 and 991
    // add 2. Without the test for zero, the first interval would come out one short, because
    // log10(9) is cut to 0.
    if (r > 0) delta = delta + static_cast<uint64_t>(std::log10(static_cast<double>(r) + 9)) - 1;
    restart_limit = statistics.get(stat_id::conflicts) + delta;
}

// Only stable_mode 1 alternates between the modes. The first phase is measured in conflicts, and a
// nonzero mode_conflicts_limit marks that it is still running; later phases are measured in search
// ticks.
void ksat_solver::init_mode_limit() {
    if (opt.stable_mode != 1) return;
    mode_ticks_limit = 0;
    mode_conflicts_limit = statistics.get(stat_id::conflicts) + static_cast<uint64_t>(param_int(params::mode_init));
    mode_start_ticks = statistics.get(stat_id::search_ticks);
    if (!quiet) {
        mode_start_conflicts = statistics.get(stat_id::conflicts);
        if (metrics) mode_start_propagations = statistics.get(stat_id::search_propagations);
        start_mode_timer();
    }
}

void ksat_solver::start_mode_timer() noexcept {
    const auto now = static_cast<uint64_t>(bh::events::timer::now());
    mode_timer_running = true;
    mode_timer_total = 0;
    mode_timer_start = mode_timer_stop = now;
}

void ksat_solver::restart_mode_timer() noexcept {
    if (quiet) return;
    if (param_int(params::log_level) <= 0 && param_int(params::verbose_level) <= 1) return;
    if (mode_timer_running) {
        mode_timer_stop = static_cast<uint64_t>(bh::events::timer::now());
        mode_timer_total += mode_timer_stop - mode_timer_start;
    }
    start_mode_timer();
}

bool ksat_solver::switching_search_mode() const noexcept {
    if (opt.stable_mode != 1) return false;
    // Zero stands for no conflict limit, which is the case from the first switch onwards.
    if (mode_conflicts_limit) return statistics.get(stat_id::conflicts) >= mode_conflicts_limit;
    return statistics.get(stat_id::search_ticks) >= mode_ticks_limit;
}

// Expects stable to hold the new mode already, since it resets the averages of that mode and words
// its message by it.
void ksat_solver::update_mode_limit() {
    init_averages(averages_blocks[stable ? 1 : 0]);
    const uint64_t t = statistics.get(stat_id::search_ticks);
    if (mode_conflicts_limit) {
        // The ticks spent in the first phase become the unit for the length of all later ones.
        // This must be read before mode_start_ticks is overwritten below.
        mode_base_ticks = t - mode_start_ticks;
        mode_conflicts_limit = 0;
    }
    // Halving gives two phases in a row the same length. With a base of 5 million ticks, switches
    // 1 and 2 both have n = 1 and get 5 million, while switch 3 has n = 2 and gets about 11.8
    // million.
    const uint64_t n = (statistics.get(stat_id::switched_modes) + 1) / 2;
    const double delta = nlogpown(n, 4) * static_cast<double>(mode_base_ticks);
    mode_ticks_limit = t + static_cast<uint64_t>(delta);
    if (!quiet) {
        if (stable)
            ksat_phase("stable", stat_id::stable_modes, "new focused mode switching limit of <%zu> after <%zu> limit ticks",
                       static_cast<size_t>(mode_ticks_limit), static_cast<size_t>(delta));
        else
            ksat_phase("focus", stat_id::focused_modes, "new stable mode switching limit of <%zu> after <%zu> limit ticks",
                       static_cast<size_t>(mode_ticks_limit), static_cast<size_t>(delta));
    }
    mode_start_ticks = t;
    if (!quiet) {
        mode_start_conflicts = statistics.get(stat_id::conflicts);
        if (metrics) mode_start_propagations = statistics.get(stat_id::search_propagations);
    }
}

// The timer, the first report and the profile stop come before the flag changes, so that they
// still belong to the mode being left. The limit, the new profile and the second report follow the
// change.
void ksat_solver::switch_to_focused_mode() {
    restart_mode_timer();
    report();
    profile.stop_profiling_data(kis_profile_module::stable);
    statistics.inc(stat_id::focused_modes);
    ksat_phase("focus", stat_id::focused_modes, "switching to focused mode after <%zu> conflicts",
               static_cast<size_t>(statistics.get(stat_id::conflicts)));
    stable = false;
    update_mode_limit();
    profile.start_profiling_data(kis_profile_module::focused);
    report();
    // Decisions in focused mode walk the queue backwards from this cursor, so it is put at the end
    // to reach every variable again. A negative queue_last means an empty queue, which has no
    // stamp to read.
    search_cursor = queue_last;
    search_cursor_stamp = queue_last >= 0 ? queue_links[static_cast<uint32_t>(queue_last)].stamp : 0;
    update_restart_limit();
}

void ksat_solver::switch_to_stable_mode() {
    restart_mode_timer();
    report();
    profile.stop_profiling_data(kis_profile_module::focused);
    statistics.inc(stat_id::stable_modes);
    stable = true;
    ksat_phase("stable", stat_id::stable_modes, "switched to stable mode after <%zu> conflicts",
               static_cast<size_t>(statistics.get(stat_id::conflicts)));
    update_mode_limit();
    profile.start_profiling_data(kis_profile_module::stable);
    report();
    // Restarts in stable mode wait for the trigger in reluctant_state, so that state begins afresh
    // with each stable phase.
    init_reluctant();
    push_active_variables_into_heap();
}

// decide pops assigned variables off the heap, so some may be missing when a stable phase begins.
// The contains test prevents double entries, and inactive variables are left out.
void ksat_solver::push_active_variables_into_heap() {
    if (!heap) return;
    for (uint32_t v = 0; v < vars; ++v)
        if ((flags[v] & flag_active) && !heap->contains(v)) heap->push(v);
}

// ------------------------------------------------------------ rephasing

char ksat_solver::apply_rephase_kind(uint32_t kind) {
    // Six kinds in a cycle: best, walking, inverted, best, walking, original. Each one rewrites
    // saved_phases and returns the letter by which reset_phases names it.
    switch (kind) {
        case 0:
        case 3:
            for (uint32_t v = 0; v < vars; ++v)
                if (best_phases[v]) saved_phases[v] = best_phases[v];
            statistics.inc(stat_id::rephased_best);
            return 'B';
        case 1:
        case 4:
            // The rephase clock is halted so that the time of the walk is not counted in it.
            profile.stop_profiling_data(kis_profile_module::rephase);
            run_walker();
            profile.start_profiling_data(kis_profile_module::rephase);
            statistics.inc(stat_id::rephased_walking);
            return 'W';
        case 2:
            // The opposite of the initial phase used by decide; the default case below sets the
            // initial phase itself.
            for (uint32_t v = 0; v < vars; ++v) saved_phases[v] = opt.phase_use ? int8_t(-1) : int8_t(1);
            statistics.inc(stat_id::rephased_inverted);
            return 'I';
        default:
            for (uint32_t v = 0; v < vars; ++v) saved_phases[v] = opt.phase_use ? int8_t(1) : int8_t(-1);
            statistics.inc(stat_id::rephased_original);
            return 'O';
    }
}

char ksat_solver::reset_phases() {
    // The caller raises the counter first, so it is at least 1 here. Counts 1, 2 and 6 give kinds
    // 0, 1 and 5, and count 7 starts over with 0.
    const uint32_t k = (static_cast<uint32_t>(statistics.get(stat_id::rephased)) - 1u) % 6u;
    const char c = apply_rephase_kind(k);
    const char* kind = c == 'B' ? "best" : c == 'I' ? "inverted" : c == 'O' ? "original" : "walking";
    ksat_phase("rephase", stat_id::rephased, "%s phases in %s search mode", kind, stable ? "stable" : "focused");
    // Copied after the kind was applied, so that target phases do not override the new saved
    // phases in decide.
    for (uint32_t v = 0; v < vars; ++v) target_phases[v] = saved_phases[v];
    update_conflict_limit(params::rephase_interval, stat_id::rephased, growth_nlog3, false, rephase_limit);
    // Clearing the counts lets new assignments, even short ones, set a target again. The best
    // count is cleared only once the best phases have been used.
    target_assigned = 0;
    if (c == 'B') best_assigned = 0;
    return c;
}

// ------------------------------------------------------------ decisions

uint32_t ksat_solver::last_enqueued_unassigned_variable() {
    if (unassigned == 0) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Unassigned literal count = 0. (last_enqueued_unassigned_variable)");
        return INVALID_LIT;
    }
    // The walk follows prev only, so it relies on no unassigned variable lying after the cursor.
    int32_t v = search_cursor;
    if (v < 0 || !is_valid_index(2u * static_cast<uint32_t>(v))) return INVALID_LIT;
    if (values[2u * static_cast<uint32_t>(v)] == 0) return static_cast<uint32_t>(v);
    while (v >= 0 && values[2u * static_cast<uint32_t>(v)] != 0) v = queue_links[static_cast<uint32_t>(v)].prev;
    if (v < 0) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid index <%d>. (last_enqueued_unassigned_variable)", -1);
        return INVALID_LIT;
    }
    // The next call starts from here and skips the assigned variables just passed. The stamp must
    // change together with the cursor.
    search_cursor = v;
    search_cursor_stamp = queue_links[static_cast<uint32_t>(v)].stamp;
    return static_cast<uint32_t>(v);
}

// Picks an unassigned variable and a phase, opens a new level and assigns the literal. It returns
// false, with level and frames untouched, if no variable can be found; ksat_search turns that into
// an error.
bool ksat_solver::decide() {
    profile.start_profiling_data(kis_profile_module::decide);
    statistics.inc(stat_id::decisions);
    statistics.inc(stable ? stat_id::stable_decisions : stat_id::focused_decisions);
    uint32_t idx = INVALID_LIT;
    if (stable) {
        // Assigned variables are dropped only when they reach the top. The chosen variable itself
        // stays in the heap and is popped by a later call if it is still assigned then.
        if (heap) {
            while (!heap->empty() && values[2 * heap->top()] != 0) heap->pop_top();
            if (!heap->empty()) idx = heap->top();
        }
    } else {
        idx = last_enqueued_unassigned_variable();
    }
    if (idx == INVALID_LIT || idx >= vars || values[2 * idx] != 0) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "No decision variable although %u variables are unassigned",
               unassigned);
        profile.stop_profiling_data(kis_profile_module::decide);
        return false;
    }
    const int8_t initial = opt.phase_use ? int8_t(1) : int8_t(-1);
    int8_t phase = 0;
    if (opt.force_phase_use) {
        phase = initial;
        statistics.inc(stat_id::initial_decisions);
    } else {
        // The target phase goes first, in focused mode only for a target_mode above 1, then the
        // saved phase, then the initial one. A stored phase of 0 means unknown and falls through
        // to the next source.
        if (opt.target_mode != 0 && (stable || opt.target_mode > 1) && target_phases[idx]) {
            phase = target_phases[idx];
            statistics.inc(stat_id::target_decisions);
        } else if (opt.phase_saving_use && saved_phases[idx]) {
            phase = saved_phases[idx];
            statistics.inc(stat_id::saved_decisions);
        } else {
            phase = initial;
            statistics.inc(stat_id::initial_decisions);
        }
    }
    // An odd literal is the negative one: variable 5 gives 10 for a positive phase and 11 for a
    // negative one.
    const uint32_t lit = 2 * idx + (phase < 0 ? 1u : 0u);
    ++level;
    frame f;
    f.decision = lit;
    // Taken before the assignment, so it is the trail size without the decision, the point to
    // which undoing this level leads back.
    f.trail = static_cast<uint32_t>(trail.size());
    frames.push_back(f);
    // INVALID_LIT as the last argument says that no clause is the reason for this literal.
    assign_literal(probing, level, false, false, lit, INVALID_LIT);
    profile.stop_profiling_data(kis_profile_module::decide);
    return true;
}

// ------------------------------------------------------------ the loop

void ksat_solver::start_search() {
    profile.start_profiling_data(kis_profile_module::search);
    statistics.inc(stat_id::searches);
    report_if_verbose(false);
    // Must come before the mode is chosen and before init_limits, since both read opt.
    load_search_options();
    // Value 2 stays stable throughout; with any other value the search begins focused, and only
    // value 1 switches later.
    stable = opt.stable_mode == 2;
    ksat_phase("search", stat_id::searches, "initializing <%s> search after <%zu> conflicts", stable ? "stable" : "focus",
               static_cast<size_t>(statistics.get(stat_id::conflicts)));
    init_averages(averages_blocks[stable ? 1 : 0]);
    if (stable) {
        init_reluctant();
        push_active_variables_into_heap();
    }
    init_limits();
    // Seeded anew for each search, so the random choices do not depend on how much an earlier
    // search drew.
    if (random) random->engine.seed(static_cast<uint32_t>(param_int(params::seed)));
    if (!quiet) {
        profile.start_profiling_data(stable ? kis_profile_module::stable : kis_profile_module::focused);
        report_if_verbose(false);
    }
}

void ksat_solver::stop_search() {
    if (terminate_requested.load()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Termination forced externally");
        // Cleared here, or the next search would end at its first turn without a conflict.
        terminate_requested.exchange(0);
    }
    if (!quiet) {
        report_if_verbose(false);
        if (stable) {
            profile.stop_profiling_data(kis_profile_module::stable);
            stable = false;
        } else {
            profile.stop_profiling_data(kis_profile_module::focused);
        }
        report_if_verbose(false);
    }
    profile.stop_profiling_data(kis_profile_module::search);
}

// The limit is measured in microseconds from the start of the search: taken
// from a whole-second start it would end a search up to a second early, and
// a limit of one second at once.
[[gnu::always_inline]] inline bool ksat_solver::search_tick(int64_t start_us, int64_t limit_us) {
    // A limit of 0 means none and is tested first, which spares reading the clock.
    if (!limit_us || bh::now_us() - start_us <= limit_us) return false;
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
           "Running time of algorithm has exceeded limited time (after %.1f seconds).", search_time_limit);
    if (bh::logs::log_manager* lm = bh::logs::current_log_manager()) lm->flush_log_file();
    stop_requested.exchange(1);
    return true;
}

// Each turn propagates first and takes one branch; the loop goes on as long as r is unknown. A
// problem already found inconsistent skips the loop and returns unsat.
bh::result_status ksat_solver::ksat_search() {
    start_search();
    bh::result_status r = inconsistent ? bh::result_status::unsat : bh::result_status::unknown;
    const int64_t start_us = bh::now_us();
    solve_start_steady = static_cast<double>(start_us) / 1e6;
    // Turns seconds into microseconds, so 1.5 becomes 1500000. Zero or a negative value means no
    // limit.
    const int64_t limit_us = search_time_limit > 0 ? static_cast<int64_t>(search_time_limit * 1e6) : 0;
    uint64_t iterations = 0;
    bh::app_services* services = bh::services();
    if (!stop_requested.load(std::memory_order_acquire)) {
        while (r == bh::result_status::unknown) {
            if (search_tick(start_us, limit_us)) {
                r = bh::result_status::timeout;
                break;
            }
            ++iterations;
            if (tick_report_interval && iterations % static_cast<uint64_t>(tick_report_interval) == 0)
                BH_LOG(bh::logs::notice, bh::logs::unit_ksat, "global search ticks = %zu (%.1f mln)",
                       static_cast<size_t>(iterations), static_cast<double>(iterations) / 1e6);
            // Comes before all other branches, since they rely on a fully propagated assignment
            // without conflict. Because only one of them runs per turn, whatever it assigns is
            // propagated before the next step.
            if (clause* conflict = propagate_trail()) {
                r = analyze_conflict(conflict);
            } else if (iterating) {
                iterating = false;
                report_if_verbose(false);
            } else if (unassigned == 0) {
                // With no conflict and nothing left to assign, the assignment is a model.
                r = bh::result_status::sat;
            } else if (terminate_requested.load(std::memory_order_relaxed)) {
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Terminated triggered (bit = %d)", 7);
                // Leaves r unknown, and stop_search then clears the request.
                break;
            } else if (opt.reduce_use && statistics.get(stat_id::clauses_redundant) > 0 &&
                       statistics.get(stat_id::conflicts) >= reduce_limit) {
                r = ksat_reduce();
            } else if (switching_search_mode()) {
                statistics.inc(stat_id::switched_modes);
                if (stable)
                    switch_to_focused_mode();
                else
                    switch_to_stable_mode();
                // Must follow the switch, which changes the index and resets the averages of the
                // new block.
                averages_blocks[stable ? 1 : 0].mode_entry_decisions = statistics.get(stat_id::decisions);
            } else if (opt.restart_use && level > 0 && statistics.get(stat_id::conflicts) >= restart_limit &&
                       (stable ? reluctant_state.trigger
                               : averages_blocks[0].values[fast_glue].value >=
                                     static_cast<double>(100 + opt.restart_margin) / 100.0 *
                                         averages_blocks[0].values[slow_glue].value)) {
                // In stable mode the trigger leads here. In focused mode the recent glue average
                // must reach the slow one plus the margin: with a margin of 10 and a slow average
                // of 5, that is 5.5.
                profile.start_profiling_data(kis_profile_module::restart);
                if (stable) reluctant_state.trigger = false;
                statistics.inc(stat_id::restarts);
                statistics.inc(stable ? stat_id::stable_restarts : stat_id::focused_restarts);
                update_target_and_best();
                backtrack_to_level(0);
                if (!stable) update_restart_limit();
                report_if_verbose(true);
                profile.stop_profiling_data(kis_profile_module::restart);
            } else if (opt.rephase_use && stable && statistics.get(stat_id::conflicts) > rephase_limit) {
                return_to_root();
                profile.start_profiling_data(kis_profile_module::rephase);
                // Raised before reset_phases, which derives the kind and the next limit from this
                // count.
                statistics.inc(stat_id::rephased);
                reset_phases();
                report_if_verbose(false);
                profile.stop_profiling_data(kis_profile_module::rephase);
            } else if (eliminate_enabled && statistics.get(stat_id::clauses_irredundant) > 0 &&
                       statistics.get(stat_id::reductions) >= eliminate_reductions_limit &&
                       statistics.get(stat_id::conflicts) >= eliminate_limit &&
                       (statistics.get(stat_id::variables_added) > eliminate_added_limit ||
                        statistics.get(stat_id::variables_removed) > eliminate_removed_limit)) {
                // An unsat or error result ends the loop, while unknown lets the search continue
                // with the simplified clauses.
                r = ksat_eliminate();
            } else if (probe_enabled && statistics.get(stat_id::reductions) >= probe_reductions_limit &&
                       statistics.get(stat_id::conflicts) >= probe_limit) {
                r = ksat_probe();
            } else if (!decide()) {
                r = bh::result_status::error;
            }
            if (stop_requested.load(std::memory_order_relaxed)) break;
            // Polled once in 1024 turns to keep the loop cheap; services may be null.
            if ((iterations & 1023) == 0 && services && services->run_stop.poll()) {
                stop_requested.exchange(1);
                break;
            }
        }
    }
    // Only an open result is replaced, so an answer found in the same turn as the stop request is
    // kept.
    if (stop_requested.load() && r == bh::result_status::unknown) {
        // A time limit met inside an inprocessing step ends the search as one.
        r = (limit_us && bh::now_us() - start_us > limit_us) ? bh::result_status::timeout : bh::result_status::abort;
    }
    stop_search();
    return r;
}

}  // namespace kis
