/*
 * Runs conflict-driven clause-learning search over the solver's clauses. A call stores the
 * assumptions, then solve_ repeats search episodes until one gives an answer or a budget or time
 * limit ends the loop. Inside an episode, propagation alternates with a decision or with learning
 * from a conflict, and a one-time adaptation may retune the heuristics. Two flags outlive a call:
 * okay turns false once the clauses are unsatisfiable without assumptions, and failed turns true
 * when memory ran out, after which calls answer with an error. Literal probing, the witness output
 * and the statistics build on the same trail, model and timers.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/sysinfo.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/front/glcs_params.h"

namespace glcs {

namespace {

constexpr auto unit = bh::logs::unit_glcs;
constexpr auto res_unknown = bh::result_status::unknown;
constexpr auto res_sat = bh::result_status::sat;
constexpr auto res_unsat = bh::result_status::unsat;
constexpr auto res_error = bh::result_status::error;
constexpr auto res_timeout = bh::result_status::timeout;

// Turns seconds into the microseconds the timers count in, where 0 stands for no limit. 2.5 gives
// 2500000. The negated test also sends NaN to 0, and the cap is needed because converting a double
// beyond the range of uint64_t is undefined.
uint64_t limit_us(double seconds) noexcept {
    if (!(seconds > 0.0)) return 0;
    const double us = seconds * 1e6;
    return us >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(us);
}

// The limit is written anew at every start, so a changed search_time_limit takes effect with the
// next call or episode.
void start_with_limit(bh::events::timer& t, double seconds) noexcept {
    t.start();
    t.limit = limit_us(seconds);
}

// Divides by 2^20, so a size of 3145728 reads as 3.0.
double peak_mb() noexcept {
    return static_cast<double>(bh::user_and_system_info::get_app_ram_size(true)) / static_cast<double>(1u << 20);
}

}  // namespace

// Term x, counted from 0, of the Luby sequence as a power of y. For y = 2 the terms run 1, 1, 2,
// 1, 1, 2, 4.
double gs_solver::luby(double y, int x) {
    int size = 1, seq = 0;
    // Finds the smallest complete block of length 2^k - 1 that contains index x; seq is the
    // exponent of that block's last term.
    while (size < x + 1) {
        ++seq;
        size = 2 * size + 1;
    }
    // Descends into the half-size block until x is the last index of its block. For x = 4: size 7
    // and seq 2 become size 3, seq 1, x = 1, then size 1, seq 0, x = 0, so the term is y^0 = 1.
    while (size - 1 != x) {
        size = (size - 1) >> 1;
        --seq;
        x = x % size;
    }
    return std::pow(y, seq);
}

// A stop request of the manager (an interrupt, for one) ends a call as a
// time limit does.
static bool manager_stop_requested() noexcept {
    // Without a service object there is nobody to ask, and the answer is no.
    bh::app_services* s = bh::services();
    return s && s->run_stop.poll();
}

// Unlike the const checks below, this one stops the timer when it answers true for a running
// timer; the callers then read stop_time for their timeout message. A stop request counts even
// when the timer has no limit.
bool gs_solver::local_limit_reached(bh::events::timer& t) {
    if (manager_stop_requested()) {
        if (t.running) t.stop();
        BH_LOG(bh::logs::warning, unit, "%s search aborted on a stop request", "GLCS");
        return true;
    }
    if (t.limit == 0 || !t.running) return false;
    const int64_t elapsed = t.total + (bh::events::timer::now() - t.start_time);
    // A negative span, as after a clock step backwards, counts as not expired. The sign test must
    // come before the cast, which would turn it into a huge value.
    if (elapsed < 0 || static_cast<uint64_t>(elapsed) < t.limit) return false;
    t.stop();
    return true;
}

// Asks whether the episode, the call, the global time or a stop request says to quit, without
// stopping a timer or setting timed_out. Reacting to the answer is left to the caller.
bool gs_solver::time_spent() const {
    for (const bh::events::timer* t : {&search_timer, &solve_timer}) {
        if (t->limit == 0 || !t->running) continue;
        const int64_t elapsed = t->total + (bh::events::timer::now() - t->start_time);
        if (elapsed >= 0 && static_cast<uint64_t>(elapsed) >= t->limit) return true;
    }
    return global_limit_reached() || manager_stop_requested();
}

// Compares the time used with the limit and changes nothing. A true answer also guarantees that
// global_timer is not null, which the callers rely on when they read it for their messages.
bool gs_solver::global_limit_reached() const {
    const bh::events::timer* g = global_timer.get();
    if (!g || g->limit == 0 || !g->running) return false;
    const int64_t elapsed = g->total + (bh::events::timer::now() - g->start_time);
    return elapsed >= 0 && static_cast<uint64_t>(elapsed) >= g->limit;
}

// The answer is true while work may go on and false once the global time is spent. It does not
// undo the trail; a caller above level 0 has to do that itself.
bool gs_solver::check_global_timer(const char* phase) {
    if (!global_limit_reached()) return true;
    // okay is kept, as in solve_: the clause is stored and the solver usable.
    timed_out = true;
    const int64_t run = bh::events::timer::now() - global_timer->start_time;
    BH_LOG(bh::logs::warning, unit, "%s aborted after <%s> timeout: %s {limit = %s}", phase ? phase : "", "global",
           bh::format_duration(static_cast<uint64_t>(run < 0 ? 0 : run)), bh::format_duration(global_timer->limit));
    return false;
}

// Copies the assumptions into the member that solve_ and search read. If the copy runs out of
// memory, failed is set, and later calls end in res_error as well.
bh::result_status gs_solver::solve(const bh::bh_vector<Lit>& assumps, bool flag_a, bool flag_b) {
    try {
        assumptions.assign(assumps.begin(), assumps.end());
    } catch (const std::bad_alloc&) {
        failed = true;
        BH_LOG(bh::logs::error, unit, "Solver <%s>: no memory for the assumptions.", name);
        return res_error;
    }
    return solve_(flag_a, flag_b);
}

bh::result_status gs_solver::solve_(bool, bool) {
    // The timer is fetched again for each call, so one registered or replaced since the last call
    // is respected. With no services it stays null, which means no global limit.
    global_timer.reset();
    if (bh::app_services* s = bh::services()) global_timer = s->dispatcher.get_timer("global_timer");
    // The global time is over when the timer runs and its limit is spent. A
    // stopped timer is no limit: a MaxSAT run leaves "global_timer" stopped
    // behind it, and a later call on it must not answer 102. Nothing else of
    // the solver changes here.
    if (global_limit_reached()) {
        const int64_t run = bh::events::timer::now() - global_timer->start_time;
        BH_LOG(bh::logs::warning, unit, "%s solution aborted after global timeout: %s", "GLCS",
               bh::format_duration(static_cast<uint64_t>(run < 0 ? 0 : run)));
        return res_timeout;
    }
    if (failed) {
        BH_LOG(bh::logs::error, unit, "Solver <%s> failed on memory before: no search. (%d)", name,
               static_cast<int>(res_error));
        return res_error;
    }
    // Checked before any result is cleared: on a bad literal the model and conflict of the
    // previous call stay as they were. The sign test comes first because var() is meant for real
    // literals.
    for (Lit p : assumptions)
        if (p < 0 || var(p) >= n_vars()) {
            BH_LOG(bh::logs::error, unit, "Invalid assumption literal (%d) for %d variables.", static_cast<int>(p),
                   n_vars());
            return res_error;
        }

    start_with_limit(solve_timer, search_time_limit);
    bh::scoped_timer guard(solve_timer);
    model.clear();
    conflict.clear();
    // The clauses are already contradictory by themselves, so the answer holds for any assumptions
    // and conflict stays empty.
    if (!okay) {
        solve_timer.stop();
        return res_unsat;
    }
    ++solves;
    bh::result_status status = res_unknown;
    try {
        for (int n = 0;; ++n) {
            int nof_conflicts = 0;
            if (luby_restart) {
                // The budget of episode n is a Luby term times the factor. With restart_inc 2 and
                // factor 100 the episodes get 100, 100, 200, 100, 100, 200, 400 conflicts. The
                // clamp is needed because the cast of a larger double to int is undefined.
                const double v = luby(static_cast<double>(restart_inc), n) * static_cast<double>(luby_restart_factor);
                nof_conflicts = v >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int>(v);
            }
            status = search(nof_conflicts);
            const int64_t elapsed =
                (solve_timer.running ? bh::events::timer::now() : solve_timer.stop_time) - solve_timer.start_time;
            if (status != res_unknown) break;
            // A negative budget means none. The counters are not reset per call, so a budget is a
            // total to compare with, not an allowance for this call. Running out of one leaves the
            // loop with res_unknown. The time budget counts whole seconds: 2.9 s is still 2.
            if (conflict_budget >= 0 && conflicts >= static_cast<uint64_t>(conflict_budget)) break;
            if (propagation_budget >= 0 && propagations >= static_cast<uint64_t>(propagation_budget)) break;
            if (time_budget >= 0 && elapsed / 1000000 >= time_budget) break;
            // Both checks are made before the branch. The local one stops solve_timer when it
            // fires, which gives the message below a valid stop_time; when just the global limit
            // fired, solve_timer is stopped further down.
            const bool local = local_limit_reached(solve_timer);
            const bool global = global_limit_reached();
            if (local || global) {
                // The solver stays usable (okay is kept): the MaxSAT searches
                // go on with a solver whose call timed out, and would read its
                // later answers of 20 as unsatisfiability.
                cancel_until(0);
                timed_out = true;
                if (global) {
                    BH_LOG(bh::logs::warning, unit, "%s solution aborted after <%s> timeout: %s {limit = %s}", "GLCS",
                           "global", global_timer->get_duration_text(), bh::format_duration(global_timer->limit));
                } else {
                    BH_LOG(bh::logs::warning, unit, "%s solution aborted after <%s> timeout: %s {limit = %s}", "GLCS",
                           "local",
                           bh::format_duration(static_cast<uint64_t>(solve_timer.stop_time - solve_timer.start_time)),
                           bh::format_duration(solve_timer.limit));
                }
                solve_timer.stop();
                return res_timeout;
            }
        }
        solve_timer.stop();
        if (status == res_sat) {
            // The model has to be copied before cancel_until(0) takes the assignments back.
            // Variables still unassigned at this point, such as those not open to decisions, are
            // reported as false.
            model.resize(static_cast<size_t>(n_vars()));
            for (size_t v = 0; v < model.size(); ++v) model[v] = is_undef(assigns[v]) ? l_false : assigns[v];
        } else if (status == res_unsat && conflict.empty()) {
            okay = false;
        }
        cancel_until(0);
    } catch (const std::bad_alloc&) {
        // Returning to level 0 keeps the trail consistent even though failed blocks further
        // searches.
        cancel_until(0);
        failed = true;
        BH_LOG(bh::logs::error, unit, "Solver <%s>: memory allocation failed during the search. (%d)", name,
               static_cast<int>(res_error));
        solve_timer.stop();
        return res_error;
    }
    // A memory failure outranks whatever status the episode returned, since that status may rest
    // on incomplete work.
    if (failed) return res_error;
    last_solve_seconds = static_cast<double>(solve_timer.stop_time - solve_timer.start_time) / 1e6;
    return status;
}

// Runs one episode: up to a restart, an answer, a timeout or an error. A res_unknown return leaves
// the solver at level 0, ready for the next episode. nof_conflicts matters for Luby restarts;
// otherwise the LBD averages decide.
bh::result_status gs_solver::search(int nof_conflicts) {
    start_with_limit(search_timer, search_time_limit);
    bh::scoped_timer guard(search_timer);
    ++starts;
    // Vivification waits for the start of an episode after a database reduction, when the trail is
    // back at level 0. A false result without a memory failure means the clauses were refuted.
    if (lcm && vivify_due) {
        sort_learnts_lbd();
        if (!vivify_all()) return failed ? res_error : res_unsat;
        vivify_due = 0;
    }
    int conflict_c = 0;
    bool decided = false;
    bool blocked = false;

    for (;;) {
        if (failed) return res_error;
        const CRef confl = propagate();

        // The episode's limit, and the call's: an episode begun late must not
        // run a whole limit past the call's.
        bool local = local_limit_reached(search_timer);
        // The call's time is measured against solve_timer, but it is search_timer that gets
        // stopped, because the message below takes its duration from there.
        if (!local && solve_timer.running && solve_timer.limit != 0) {
            const int64_t call = solve_timer.total + (bh::events::timer::now() - solve_timer.start_time);
            if (call >= 0 && static_cast<uint64_t>(call) >= solve_timer.limit) {
                search_timer.stop();
                local = true;
            }
        }
        const bool global = global_limit_reached();
        if (local || global) {
            // okay is kept, as in solve_.
            cancel_until(0);
            timed_out = true;
            if (global) {
                const bh::events::timer& g = *global_timer;
                const int64_t run = (g.running ? bh::events::timer::now() : g.stop_time) - g.start_time;
                BH_LOG(bh::logs::warning, unit, "%s search aborted after <%s> timeout: %s {limit = %s}", "GLCS",
                       "global", bh::format_duration(static_cast<uint64_t>(run < 0 ? 0 : run)),
                       bh::format_duration(g.limit));
            } else {
                BH_LOG(bh::logs::warning, unit, "%s search aborted after <%s> timeout: %s {limit = %s}", "GLCS",
                       "local search",
                       bh::format_duration(static_cast<uint64_t>(search_timer.stop_time - search_timer.start_time)),
                       bh::format_duration(search_timer.limit));
            }
            return res_timeout;
        }

        if (confl == cref_undef) {
            bool restart = false;
            if (luby_restart) {
                restart = conflict_c >= nof_conflicts;
            } else if (lbd_window.is_full()) {
                restart = static_cast<double>(lbd_window.average()) * k_restart >
                          sum_lbd / static_cast<double>(lbd_conflicts);
            }
            if (restart) {
                // Emptying the window forces it to fill again before the next LBD restart, so
                // restarts cannot follow each other directly.
                lbd_window.clear();
                new_descent = true;
                if (rand_phase_restart || fix_rand_phase_restart) {
                    // Separate variables fix the order of the draws, which inside one expression
                    // would be unspecified. The parts start at bits 0, 15 and 30, so two bits of c
                    // remain.
                    const auto a = static_cast<uint32_t>(rand_draw());
                    const auto b = static_cast<uint32_t>(rand_draw());
                    const auto c = static_cast<uint32_t>(rand_draw());
                    descent_phases = a | (b << 15) | (c << 30);
                }
                cancel_until(0);
                return res_unknown;
            }
            if (decision_level() == 0 && !simplify()) return res_unsat;

            // Two schedules: by the number of learnt clauses when core clauses are kept without
            // glu_reduction, or by conflicts with it. With interval 2000 and index 1 the latter
            // falls due at 2000 conflicts.
            const bool due =
                (core_lbd_use && !glu_reduction && learnts.size() > static_cast<size_t>(std::max(first_reduce_db, 0))) ||
                // The product in 64 bits: in 32 it overflows past 2^31 conflicts.
                (glu_reduction &&
                 static_cast<int64_t>(conflicts) >= static_cast<int64_t>(reduce_interval) * reduce_index);
            if (due && !learnts.empty()) {
                // Counts from the current conflicts, so missed deadlines are skipped rather than
                // made up for: 4500 conflicts with interval 2000 give index 3. The interval may
                // grow afterwards; 2000 raised by 300 at index 2 sets the next deadline to 4600.
                reduce_index = static_cast<int32_t>(conflicts / static_cast<uint64_t>(std::max(reduce_interval, 1)) + 1);
                reduce_db();
                if (failed) return res_error;
                vivify_due = 1;
                if (!keep_reduce_interval()) reduce_interval += inc_reduce_db;
            }

            Lit next = lit_undef;
            // Assumption i belongs to level i + 1, so the decision level doubles as the index of
            // the next assumption. One that already holds still gets an empty level; without it
            // the index would not advance and the loop would not end.
            while (decision_level() < static_cast<int32_t>(assumptions.size())) {
                const Lit p = assumptions[static_cast<size_t>(decision_level())];
                const lbool b = value(p);
                if (b == l_true) {
                    new_decision_level();
                } else if (b == l_false) {
                    // The earlier assumptions force p false. Filling conflict tells solve_ that
                    // the refutation depends on assumptions, so okay survives.
                    analyze_final(neg(p), conflict);
                    return res_unsat;
                } else {
                    next = p;
                    break;
                }
            }
            if (next == lit_undef) {
                ++decisions;
                next = pick_branch_lit();
                // No variable is left to decide and propagation found no conflict: the trail
                // satisfies the clauses. The trail is left standing for solve_ to copy.
                if (next == lit_undef) {
                    search_timer.stop();
                    return res_sat;
                }
            }
            new_decision_level();
            assign(next, cref_undef);
            decided = true;
            continue;
        }

        // Conflict.
        new_descent = false;
        // Counts conflicts reached with no decision since the previous one, or since the episode
        // began. adapt_solver reads this total.
        if (!decided) ++stats[st::no_decision_conflicts];
        decided = false;
        stats[st::level_sum] += static_cast<uint64_t>(decision_level());
        stats[st::trail_sum] += trail.size();
        ++conflicts;
        ++conflict_c;
        ++lbd_conflicts;
        // Raises the decay by 0.01 every 5000 conflicts until it reaches max_var_decay.
        // adapt_solver sets both to one value, which ends the climb.
        if (conflicts % 5000 == 0 && var_decay < max_var_decay) var_decay += 0.01;
        if (progress_interval > 0 && conflicts % (10 * static_cast<uint64_t>(progress_interval)) == 0)
            BH_LOG(bh::logs::info, unit, "     %s search: current number of conflicts = %zd   [mem %.0f MB]", "GLCS",
                   static_cast<ptrdiff_t>(conflicts), peak_mb());
        // A conflict at level 0 involves no assumption. conflict is still empty here, so solve_
        // will clear okay.
        if (decision_level() == 0) return res_unsat;
        // Done once, and at level 0, because the adaptation may delete learnt clauses. The current
        // conflict is dropped unlearnt. Returning res_unknown lets solve_ compute a conflict
        // budget in case Luby restarts were just turned on.
        if (adapt && conflicts == adapt_conflicts) {
            cancel_until(0);
            adapt_solver();
            adapt = false;
            return res_unknown;
        }
        trail_window.push(static_cast<uint32_t>(trail.size()));
        // A trail much longer than its recent average hints at a nearby full assignment, so
        // clearing the LBD window postpones the restart. blocked makes an episode count once in
        // blocked_episodes however often this happens.
        if (lbd_conflicts > 10000 && lbd_window.is_full() &&
            static_cast<double>(trail.size()) > r_restart * static_cast<double>(trail_window.average())) {
            lbd_window.clear();
            ++stats[st::blocked];
            if (!blocked) {
                stats[st::last_blocked_start] = starts;
                ++stats[st::blocked_episodes];
                blocked = true;
            }
        }

        int32_t bt = 0;
        uint32_t lbd = 0;
        analyze(confl, add_buffer, bt, lbd);
        stats[st::learnt_size_sum] += add_buffer.size();
        lbd_window.push(lbd);
        sum_lbd += lbd;
        // The backjump must come after analyze, which needs the conflicting trail, and before the
        // learnt literal is assigned, which is false until its level is undone.
        cancel_until(bt);
        if (add_buffer.size() == 1) {
            assign(add_buffer[0], cref_undef);
            ++stats[st::learnt_unit];
        } else {
            // Core clauses go to core_learnts and are allocated as not learnt; the rest go to
            // learnts with their LBD and activity. A clause is in one of the two lists, not both.
            const bool core = core_lbd_use && lbd <= static_cast<uint32_t>(core_lbd_limit);
            const CRef cr = arena.alloc(add_buffer.data(), static_cast<uint32_t>(add_buffer.size()), !core);
            if (cr == cref_undef) {
                failed = true;
                return res_error;
            }
            if (core) {
                core_learnts.push_back(cr);
                ++stats[st::to_core];
            } else {
                Clause c = arena[cr];
                c.set_lbd(lbd);
                learnts.push_back(cr);
                bump_clause(c);
            }
            if (lbd <= 2) ++stats[st::lbd2];
            if (add_buffer.size() == 2) ++stats[st::learnt_binary];
            attach_clause(cr);
            assign(add_buffer[0], cr);
        }
        // Growing the increment has the effect of decaying all the activities without touching
        // them: at a decay of 0.95 each new bump weighs about 1.053 times the one before.
        var_inc *= 1.0 / var_decay;
        clause_inc *= 1.0 / clause_decay;
    }
}

// Chooses the next decision variable and its sign, or lit_undef when none is open, which search
// takes as satisfiable. An unassigned decision variable must therefore be in order_heap, or it
// would be overlooked.
Lit gs_solver::pick_branch_lit() {
    Var next = var_undef;
    bool random_pick = random_first_descent && conflicts == 0;
    if (!random_pick) random_pick = rand_var_freq > static_cast<double>(rand_draw()) / rand_max;
    if (random_pick && !order_heap.empty()) {
        const double r = static_cast<double>(rand_draw()) / rand_max;
        // The position is clamped because a draw equal to rand_max would give one past the end.
        // The pick stays in the heap; once assigned, it is skipped when it comes to the top.
        size_t pos = static_cast<size_t>(r * static_cast<double>(order_heap.size()));
        if (pos >= order_heap.size()) pos = order_heap.size() - 1;
        next = order_heap[pos];
        if (is_undef(value_var(next)) && decision[static_cast<size_t>(next)]) ++stats[st::random_decisions];
    }
    for (;;) {
        if (next != var_undef && is_undef(value_var(next)) && decision[static_cast<size_t>(next)]) {
            if (use_phase_hints && static_cast<size_t>(next) < phase_hints.size()) {
                // Bit 1 of a hint means no preference. With it clear, the hint fixes the sign and
                // overrides all the phase rules below.
                const uint8_t h = phase_hints[static_cast<size_t>(next)];
                if ((h & 2) == 0) return mk_lit(next, h != 0);
            }
            break;
        }
        if (order_heap.empty()) {
            next = var_undef;
            break;
        }
        next = order_heap.remove_max();
    }
    if (next == var_undef) return lit_undef;
    const int32_t dl = decision_level();
    // new_descent holds from a restart to the next conflict. In that stretch even levels take
    // their sign from descent_phases, level 4 from bit 4; the fixed variant instead covers levels
    // 0 to 6 on every descent. Assumption levels count too.
    if (rand_phase_restart && !fix_rand_phase_restart && new_descent && dl % 2 == 0)
        return mk_lit(next, ((descent_phases >> (dl % 32)) & 1u) != 0);
    if (fix_rand_phase_restart && dl < 7) return mk_lit(next, ((descent_phases >> (dl % 32)) & 1u) != 0);
    const auto v = static_cast<size_t>(next);
    if (force_unsat && new_descent) {
        const int8_t u = unsat_phase[v];
        const bool s = u == -1 ? true : u == 1 ? false : polarity[v] != 0;
        return mk_lit(next, s);
    }
    // Drawn even if the saved polarity is used, so the random sequence advances equally with
    // random_polarity on or off.
    const int r = rand_draw();
    const bool s = random_polarity ? static_cast<double>(r) / rand_max < 0.5 : polarity[v] != 0;
    return mk_lit(next, s);
}

// Retunes the search from the statistics so far. The cases are tested in order and can overlap, so
// a later one overwrites an earlier one: with the first and third both true, core_lbd_limit ends
// at 3. Must be called at level 0 and with conflicts above 0, the divisor below.
void gs_solver::adapt_solver() {
    bool adjusted = false;
    bool reinit = false;
    const double decpc = static_cast<double>(decisions) / static_cast<double>(conflicts);
    if (decpc <= static_cast<double>(1.2f)) {
        core_lbd_use = true;
        core_lbd_limit = 4;
        glu_reduction = true;
        first_reduce_db = 2000;
        inc_reduce_db = 0;
        reduce_interval = 2000;
        // Places the next reduction after the present count: at 100000 conflicts the index is 51,
        // due at 102000.
        reduce_index = static_cast<int32_t>(conflicts / 2000 + 1);
        adjusted = true;
        reinit = true;
    }
    if (stats[st::no_decision_conflicts] < 30000) {
        luby_restart = true;
        var_decay = max_var_decay = 0.999;
        luby_restart_factor = 100;
        adjusted = true;
    }
    if (stats[st::no_decision_conflicts] > 54400) {
        core_lbd_use = true;
        var_decay = max_var_decay = 0.99;
        glu_reduction = true;
        core_lbd_limit = 3;
        first_reduce_db = 30000;
        rand_phase_restart = true;
        adjusted = true;
    }
    // The first comparison keeps the difference from going below zero.
    if (stats[st::lbd2] > stats[st::learnt_binary] && stats[st::lbd2] - stats[st::learnt_binary] > 20000) {
        var_decay = max_var_decay = 0.91;
        adjusted = true;
    }
    if (adjusted) {
        // The averages gathered under the old settings are dropped together, so the restart test
        // does not compare a new window with old sums.
        lbd_window.clear();
        sum_lbd = 0.0;
        lbd_conflicts = 0;
    }
    if (core_lbd_use && adjusted) {
        // Moves clauses within the new limit to core_learnts and closes the gaps in place. This
        // has to precede the purge below, which would otherwise delete them too.
        size_t j = 0;
        for (CRef cr : learnts) {
            if (arena[cr].lbd() <= static_cast<uint32_t>(core_lbd_limit)) core_learnts.push_back(cr);
            else learnts[j++] = cr;
        }
        learnts.resize(j);
    }
    if (reinit) {
        for (CRef cr : learnts) remove_clause(cr);
        learnts.clear();
        check_garbage();
    }
}

bool gs_solver::propagate_collect(const bh::bh_vector<Lit>& lits, bh::bh_vector<Lit>& out, int phase_mode) {
    out.clear();
    return probe_literals(lits, phase_mode, &out);
}

bool gs_solver::check_propagation(const bh::bh_vector<Lit>& lits, int phase_mode) {
    return probe_literals(lits, phase_mode, nullptr);
}

// Decides each literal on a level of its own and propagates; the trail from
// the first new level (and a conflict's first literal) goes to `out` when
// given. The solver is back at its level afterwards.
bool gs_solver::probe_literals(const bh::bh_vector<Lit>& lits, int phase_mode, bh::bh_vector<Lit>* out) {
    if (!okay || failed) return false;
    for (Lit p : lits)
        if (p < 0 || var(p) >= n_vars()) {
            BH_LOG(bh::logs::error, unit, "Invalid literal (%d) for %d variables.", static_cast<int>(p), n_vars());
            return false;
        }
    // The caller's phase mode applies to the whole probe, including the undo, and is put back just
    // after cancel_until.
    const int32_t saved = phase_saving;
    phase_saving = phase_mode;
    const int32_t base = decision_level();
    CRef confl = cref_undef;
    bool result = true;
    try {
        for (Lit p : lits) {
            if (confl != cref_undef) break;
            const lbool b = value(p);
            // A literal refuted by the earlier ones fails the probe, yet what was propagated so
            // far is still handed out. One already true opens no level, so there may be fewer
            // levels than literals.
            if (b == l_false) {
                result = false;
                break;
            }
            if (b == l_true) continue;
            new_decision_level();
            assign(p, cref_undef);
            confl = propagate();
        }
        if (out && decision_level() > base) {
            // trail_lim[base] is where the first probe level begins. If a implies c, probing a
            // yields a, then c.
            for (size_t i = static_cast<size_t>(trail_lim[static_cast<size_t>(base)]); i < trail.size(); ++i)
                out->push_back(trail[i]);
            if (confl != cref_undef) out->push_back(arena[confl][0]);
        }
    } catch (const std::bad_alloc&) {
        failed = true;
        result = false;
    }
    cancel_until(base);
    phase_saving = saved;
    return result && confl == cref_undef;
}

// Hands the stored model to the witness writer and returns true if it was printed. With neither
// output chosen, or no variables, the result is false although nothing failed.
bool gs_solver::print_model(bh::result_status status) {
    if (!witness) {
        BH_LOG(bh::logs::error, unit, "Glcs witness data was not created.");
        return false;
    }
    bh::wit::witness_data& w = *witness;
    w.reset_data();
    w.set_log_output(read_bool(params::witness_output));
    w.set_file_output(read_bool(params::witness_in_file));
    w.set_binary_format(read_bool(params::witness_binary_format));
    w.set_variable_count(model.size());
    w.set_res_status(status);
    w.set_algorithm_name("glcs");
    if (input_parser) {
        if (const auto store = input_parser->get_cnf_storage(); store && !store->get_model_name().empty())
            w.set_input_file_name(store->get_model_name());
    }
    try {
        for (size_t i = 0; i < model.size(); ++i) {
            // Variables count from 0 here and from 1 in the witness, where the sign carries the
            // value: index 0 true gives 1, index 1 false gives -2.
            const auto v = static_cast<int32_t>(i + 1);
            w.add_witness_item(model[i] == l_true ? v : -v);
        }
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Glcs witness data was not created.");
        return false;
    }
    if ((!w.get_log_output() && !w.get_file_output()) || w.get_variable_count() == 0) return false;
    return w.print([](const char* line) { BH_LOG(bh::logs::info, unit, "%s", line); });
}

void gs_solver::printStats() {
    if (!read_bool(params::show_statistics)) return;
    BH_LOG(bh::logs::info, unit, "Memory used           : %.3f MB", peak_mb());
    // The span of the latest timed solve call, clamped at 0 because the cast would make a negative
    // difference huge.
    BH_LOG(bh::logs::info, unit, "CPU time              : %s",
           bh::format_duration(static_cast<uint64_t>(std::max<int64_t>(0, solve_timer.stop_time - solve_timer.start_time))));
}

}  // namespace glcs
