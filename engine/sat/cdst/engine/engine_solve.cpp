// The solve driver and the CDCL search loop.

#include <climits>
#include <algorithm>

#include "framework/app_services.h"
#include "framework/log.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/lrat_checker.h"
#include "sat/cdst/proof/proof.h"
#include "sat/cdst/proof/tracer.h"

namespace cdst {

namespace P = cdst::params;

namespace {

constexpr bh::result_status res_unknown = bh::result_status::unknown;
constexpr bh::result_status res_sat = bh::result_status::sat;
constexpr bh::result_status res_unsat = bh::result_status::unsat;
constexpr bh::result_status res_timeout = bh::result_status::timeout;

}  // namespace

// A full trail alone is not enough: its literals must also be propagated and the level must have
// reached the number of assumptions. With 2 assumptions, a full trail at level 1 is not yet
// complete.
bool InternalState::assignment_complete() const noexcept {
    return propagated == trail.size() && level() >= static_cast<int32_t>(assumptions.size()) &&
           trail.size() == static_cast<size_t>(max_var);
}

// Runs the stages in turn, each normally only while the result is still unknown. With
// preprocess_only set, local search, lucky phases and search are skipped. The two early timeout
// returns come before run_stop is set and also skip finalize, so nothing is sent to the proof.
bh::result_status InternalState::solve(bool preprocess_only) {
    start_profiling(profile_module::solve);
    profile_guard guard(profile_module::solve, profiles);

    const auto n_clauses = static_cast<size_t>(clauses_current) + static_cast<size_t>(input_units);
    if (preprocess_only)
        BH_LOG(bh::logs::info, bh::logs::unit_cdst,
               "internal solving in preprocessing only mode: vars = %d,  clauses = %zd", max_var, n_clauses);

    ++solve_calls;
    solve_timer.start();

    global_timer.reset();
    run_stop = nullptr;
    bh::app_services* const bundle = bh::services();
    if (bundle) global_timer = bundle->dispatcher.get_timer("global_timer");
    // A stop request of the run (the application's request_stop) ends
    // the call before it starts, as a spent time budget does.
    if (bundle && bundle->run_stop.is_requested()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "%s solution aborted on a stop request", "CDST");
        return res_timeout;
    }

    // The global budget ends a solve only when the timer runs, has a limit
    // and that limit is spent; a stopped timer means no limit, as in the
    // search's own checks: the MaxSAT run that made the timer stops it when
    // it ends, and read as spent it would end every later CDST solve of the
    // manager at once with 102.
    if (global_timer && global_timer->running && global_timer->limit != 0) {
        const int64_t now = bh::events::timer::now();
        // Time banked in total is added to the running lap: 4 s banked plus a lap of 3 s spends a
        // limit of 7 s. A negative sum is ruled out before the cast, as it would turn into a huge
        // unsigned value.
        const int64_t elapsed = global_timer->total + (now - global_timer->start_time);
        if (elapsed >= 0 && static_cast<uint64_t>(elapsed) >= global_timer->limit) {
            BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "%s solution aborted after global timeout: %s", "CDST",
                   bh::format_duration(static_cast<uint64_t>(now - global_timer->start_time)));
            return res_timeout;
        }
    }
    // Set only once the early returns are past and cleared before the final one, so the pointer
    // lives no longer than this call.
    if (bundle) run_stop = &bundle->run_stop;

    // A formula without clauses is searched like any other: it is
    // satisfiable unless the assumptions contradict each other.
    report_countdown = 0;
    bh::result_status res = already_solved();
    if (res == res_unknown) res = restore_if_needed();
    if (res == res_unknown) {
        init_preprocessing_limits();
        if (!preprocess_only) init_search_limits();
        if (preprocess_rounds > 0) run_preprocessing_rounds();
        // This flag test also picks up a contradiction found while restoring clauses, which
        // restore_if_needed can report as unknown.
        res = inconsistent ? res_unsat : res_unknown;
    }
    if (!preprocess_only) {
        if (res == res_unknown) res = local_search();
        if (res == res_unknown) res = static_cast<bh::result_status>(lucky_phases());
        if (res == res_unknown) {
            res = search();
        } else if (res == res_sat && propagator_connected) {
            // With a propagator connected, a satisfying result from an earlier stage is not final:
            // the trail is undone and search runs from the root, where a complete assignment must
            // pass check_model_with_propagator.
            if (level() != 0) backtrack_to_level(0);
            res = search();
        }
    }
    finalize();
    // A termination request is used up by this call; left standing, it would reach into the next
    // one.
    terminate_requested.exchange(false);
    run_stop = nullptr;
    print_progress_line(res == res_sat ? '1' : (res == res_unsat ? '0' : '?'));
    return res;
}

// Repeats the techniques until the formula is inconsistent, no variable is left, a round brings no
// progress or the round limit is reached. The limit is tested after the work, so a limit of 1
// gives one round.
void InternalState::run_preprocessing_rounds() {
    int64_t round = 0;
    while (!inconsistent && max_var > 0) {
        start_profiling(profile_module::preprocess);
        const int64_t active_before = vars_active;
        const int64_t bound_before = elim_bound;
        ++preprocessings;
        // start_simplifying and stop_simplifying read this flag and leave the search profiles
        // alone, because search has not started them yet.
        in_preprocessing = true;
        if (probe_use) probe(false);
        if (elim_use) elim(false);
        if (condition_use) condition(false);
        in_preprocessing = false;
        print_progress_line('P');
        stop_profiling(profile_module::preprocess);
        if (inconsistent) break;
        // Going from 100 to 90 active variables justifies another round. With 100 before and
        // after, only a risen elimination bound does.
        if (vars_active >= active_before && elim_bound <= bound_before) break;
        if (++round >= preprocess_rounds) break;
    }
}

// Settles what the root level alone can decide. A conflict there depends on no decision, so it
// refutes the formula; the pointer is cleared once the empty clause is learned, so that no later
// step analyzes it again.
bh::result_status InternalState::already_solved() {
    if (inconsistent) {
        BH_LOG(bh::logs::info, bh::logs::unit_cdst, "already inconsistent");
        return res_unsat;
    }
    if (level() != 0) backtrack_to_level(0);
    if (!propagate()) {
        BH_LOG(bh::logs::info, bh::logs::unit_cdst, "root level propagation produces conflict");
        learn_empty_clause();
        conflict = nullptr;
        return res_unsat;
    }
    return max_var == 0 ? res_sat : res_unknown;
}

// A restore_all value above 1 forces the restore; otherwise one tainted bit is enough. Restored
// clauses can bring new units, hence the second root propagation.
bh::result_status InternalState::restore_if_needed() {
    const bool tainted = external && std::find(external->tainted_bits.begin(), external->tainted_bits.end(), true) !=
                                         external->tainted_bits.end();
    if (read_int(P::restore_all) > 1 || tainted) {
        print_progress_line('+');
        if (external) external->restore_eliminated_clauses();
        print_progress_line('r');
        if (!inconsistent && !propagate()) {
            learn_empty_clause();
            conflict = nullptr;
            return res_unsat;
        }
    } else {
        print_progress_line('*');
    }
    return res_unknown;
}

// Schedules are absolute conflict counts, so each interval is added to the count reached so far.
// Later calls keep them and only reset the elimination bound. The flag tested here is set by
// init_search_limits, so this method must run before that one.
void InternalState::init_preprocessing_limits() {
    if (limits_initialized) {
        elim_bound = elim_bound_min;
    } else {
        const auto c = static_cast<int64_t>(conflicts);
        next_subsume = c + scale(subsume_interval);
        last_elim_marks = -1;
        next_elim = c + scale(elim_interval);
        elim_bound = elim_bound_min;
        last_ternary_marks = -1;
        next_compact = c + read_int(P::compact_int);
        next_probe = c + read_int(P::probe_interval);
        next_condition = c + read_int(P::condition_interval);
    }
    preprocess_rounds = std::max<int64_t>(0, limit_preprocessing);
}

// The reduction and flush schedules are set on the first call and then kept, while rephasing,
// restarts, mode switching and the user limits start afresh from the current counts on each call.
void InternalState::init_search_limits() {
    const int64_t reduce_interval = read_int(P::reduce_interval);
    const int64_t rephase_interval = read_int(P::rephase_interval);
    const int64_t restart_interval = read_int(P::restart_interval);
    const int64_t period = read_int(P::reluctant_period);
    const int64_t reluctant_max = read_int(P::reluctant_max);
    const int64_t flush_init = read_int(P::flush_init);
    const auto c = static_cast<int64_t>(conflicts);

    if (!limits_initialized) {
        last_reduce = -1;
        next_reduce = c + reduce_interval;
        flush_increment = next_flush = flush_init;
    }
    next_rephase = c + rephase_interval;
    rephase_counts = {0, 0};
    next_restart = c + restart_interval;

    if (!limits_initialized) {
        stable_mode = stabilize && stabilize_only;
        init_averages();
    } else if (stable_mode && !(stabilize && stabilize_only)) {
        // A later call begins in unstable mode unless stable mode is the only one wanted. The
        // averages are swapped along with it, since each mode keeps its own set.
        stable_mode = false;
        exchange_averages();
    }

    mode_switch_increment = stabilize_interval;
    next_mode_switch = c + stabilize_interval;

    if (stabilize && period > 0) {
        reluctant_u = reluctant_v = 1;
        reluctant_period = reluctant_countdown = static_cast<uint64_t>(period);
        reluctant_trigger = false;
        reluctant_limited = reluctant_max > 0;
        if (reluctant_max > 0) reluctant_limit = static_cast<uint64_t>(reluctant_max);
    } else {
        reluctant_period = 0;
        reluctant_trigger = false;
    }

    // User limits are relative to this call: at 500 conflicts a limit of 100 becomes 600, while a
    // negative setting becomes -1 for no limit.
    conflict_limit = limit_conflicts < 0 ? -1 : c + limit_conflicts;
    decision_limit = limit_decisions < 0 ? -1 : static_cast<int64_t>(decisions) + limit_decisions;
    local_search_rounds = std::max<int64_t>(0, limit_localsearch);
    limits_initialized = true;
}

// Runs up to local_search_rounds walks. A walk result of 10 is turned into a full trail by
// deciding and propagating, 20 means that the assumptions fail, and 0 goes on to the next round.
bh::result_status InternalState::local_search() {
    if (inconsistent || max_var == 0 || !walk_use) return res_unknown;
    int32_t res = 0;
    for (int64_t i = 1; i <= local_search_rounds; ++i) {
        if (inconsistent || max_var == 0) {
            res = 0;
            continue;
        }
        if (!in_preprocessing) {
            start_profiling(profile_module::walk);
            mode_bits |= modes::walk;
        }
        const int64_t min_eff = walk_min_eff;
        // Effort grows with the square of the round: a minimum of 1000 gives 1000, 4000 and 9000.
        // Comparing with INT_MAX / i applies the cap before the full product can pass INT_MAX.
        const int64_t limit = i * min_eff >= INT_MAX / i ? INT_MAX : i * i * min_eff;
        in_local_search = true;
        res = walk_round(limit, true);
        in_local_search = false;
        if (!in_preprocessing) {
            mode_bits &= ~modes::walk;
            stop_profiling(profile_module::walk);
        }
        print_progress_line('L');
        if (res != 0) break;
    }
    if (res == 20) {
        BH_LOG(bh::logs::info, bh::logs::unit_cdst, "Local search determined assumptions to be inconsistent: %s (%d)",
               "UNSAT", 20);
        produce_failed_assumptions();
        return res_unsat;
    }
    if (res == 10) {
        BH_LOG(bh::logs::info, bh::logs::unit_cdst, "Local search determined formula to be satisfiable: %s (%d)", "SAT",
               10);
        // Decisions follow the walk's phases until the model is complete.
        in_lucky_or_forced = true;
        // The walk's result must also hold under the engine's own propagation. On a conflict the
        // trail is undone and unknown is returned, so solve moves on to its next stage; on success
        // the trail stays in place as the model.
        for (;;) {
            if (assignment_complete()) {
                in_lucky_or_forced = false;
                return res_sat;
            }
            if (decide() == 20) {
                in_lucky_or_forced = false;
                return res_unsat;
            }
            if (!propagate()) break;
        }
        backtrack_to_level(0);
        conflict = nullptr;
        in_lucky_or_forced = false;
        return res_unknown;
    }
    return static_cast<bh::result_status>(res);
}

// Decides, propagates and analyzes conflicts until decide itself returns 20. The analysis may
// instead show the formula to be inconsistent even without the assumptions; local_search returns
// unsat in both cases.
void InternalState::produce_failed_assumptions() {
    BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "producing failing assumptions");
    if (!inconsistent) {
        for (;;) {
            const int32_t res = decide();
            if (res == 20) break;
            if (inconsistent) break;
            while (!propagate()) {
                analyze_conflict();
                if (inconsistent) break;
            }
            if (inconsistent) break;
        }
        if (!inconsistent) {
            BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "assumptions indeed failing");
            return;
        }
    }
    BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "formula is actually unsatisfiable unconditionally");
}

bh::result_status InternalState::search() {
    start_profiling(profile_module::search);
    const profile_module mode_module = stable_mode ? profile_module::stable : profile_module::unstable;
    start_profiling(mode_module);

    bh::result_status res = res_unknown;
    char tag = stable_mode ? '[' : '{';
    bool done = false;
    // The outer loop comes round only to print a line after new units; the other exits of the
    // inner loop set done.
    while (!done) {
        print_progress_line(tag);
        for (;;) {
            if (inconsistent) {
                res = res_unsat;
                done = true;
                break;
            }
            if (!propagate()) {
                analyze_conflict();
                continue;
            }
            if (new_unit_learned) {
                new_unit_learned = false;
                tag = 'i';
                break;
            }
            // A false return means either a conflict to analyze or a refuted formula, so the flag
            // is read before the analysis.
            if (propagator_connected && !external_propagate()) {
                if (inconsistent) {
                    res = res_unsat;
                    done = true;
                    break;
                }
                analyze_conflict();
                continue;
            }
            if (inconsistent) {
                res = res_unsat;
                done = true;
                break;
            }
            if (!assignment_complete()) {
                // Limits and termination are looked at only while the assignment is incomplete, so
                // a finished one is not given up here because of a limit.
                if (search_limits_hit()) {
                    res = res_unknown;
                    done = true;
                    break;
                }
                if (terminated_asynchronously(1)) {
                    res = res_timeout;
                    done = true;
                    break;
                }
                // Restarts, rephasing, reduction, probing, subsumption,
                // elimination, compaction and conditioning are scheduled here,
                // in that order, before the decision.
                if (restart_due()) {
                    // Each of these steps ends in continue: its changes are propagated first and
                    // the schedule is then read again from the top, so a decision is made only
                    // when nothing is due.
                    restart_now();
                    continue;
                }
                if (rephasing && !force_phase && static_cast<int64_t>(conflicts) > next_rephase) {
                    rephase();
                    continue;
                }
                if (reducing && redundant_current > 0 && static_cast<int64_t>(conflicts) >= next_reduce) {
                    reduce();
                    continue;
                }
                const bool simplifying = in_preprocessing || inprocessing;
                if (probe_use && simplifying &&
                    (simp.probings == 0 || static_cast<int64_t>(stats.reductions) != last_probe_reductions) &&
                    static_cast<int64_t>(conflicts) >= next_probe) {
                    probe(true);
                    continue;
                }
                // With reduction on, this runs only at the conflict count of the last reduction.
                // After a reduction at conflict 2000 the loop can return here with the count still
                // at 2000.
                if ((subsume || vivify) && simplifying &&
                    (!reducing || last_reduce == static_cast<int64_t>(conflicts)) &&
                    static_cast<int64_t>(conflicts) >= next_subsume) {
                    subsume_step(true);
                    continue;
                }
                // Being due is not enough: variables must have been fixed or elimination marks
                // added since the last elimination, or it would repeat the same work.
                if (elim_use && simplifying && static_cast<int64_t>(conflicts) > next_elim &&
                    (last_elim_fixed < static_cast<int64_t>(stats.fixed_total) ||
                     last_elim_marks < static_cast<int64_t>(stats.elim_marks))) {
                    elim(true);
                    continue;
                }
                if (compacting()) {
                    compact();
                    continue;
                }
                if (should_condition()) {
                    condition(true);
                    continue;
                }
                const int32_t d = decide();
                if (d != 0) {
                    res = static_cast<bh::result_status>(d);
                    done = true;
                    break;
                }
                continue;
            }
            if (propagator_connected) {
                const bool no_conflict = check_model_with_propagator();
                // A stop status from the model check takes precedence over its conflict result,
                // and is reset to -1 so that it is not read twice.
                if (model_check_stop >= 0) {
                    res = static_cast<bh::result_status>(model_check_stop);
                    model_check_stop = -1;
                    done = true;
                    break;
                }
                if (!no_conflict) {
                    if (inconsistent) {
                        res = res_unsat;
                        done = true;
                        break;
                    }
                    analyze_conflict();
                    continue;
                }
                if (!inconsistent && !assignment_complete()) continue;
            }
            res = inconsistent ? res_unsat : res_sat;
            done = true;
            break;
        }
    }
    print_progress_line(stable_mode ? ']' : '}');
    stop_profiling(mode_module);
    stop_profiling(profile_module::search);
    return res;
}

// Reports the clauses still held to the proof observers: units, then stored clauses, then the
// empty clause. The final check of the LRAT checker runs after the whole set has been sent.
void InternalState::finalize() {
    if (!proof) return;
    const int32_t ext_max = external ? external->max_var : 0;
    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "finalizing (vars = %d)", ext_max);

    raw_clause record;
    auto emit = [&]() {
        for (size_t r = 0; r < observer_rank_count; ++r) {
            const std::shared_ptr<Observer>& o = proof->observer(static_cast<observer_rank>(r));
            if (o) o->finalize_clause(record);
        }
    };
    auto emit_unit = [&](int32_t id, int32_t elit) {
        record.id = static_cast<uint32_t>(id);
        record.literals.clear();
        record.literals.push_back(elit);
        emit();
    };

    if (external) {
        const std::vector<int32_t>& ext_ids = external->ext_unit_ids;
        for (int32_t v = 1; v <= ext_max; ++v) {
            // The table may be shorter than the variable range, so the index is tested before the
            // read; a zero id means no unit.
            if (lit_index(v) < ext_ids.size() && ext_ids[lit_index(v)]) emit_unit(ext_ids[lit_index(v)], v);
            if (lit_index(-v) < ext_ids.size() && ext_ids[lit_index(-v)]) emit_unit(ext_ids[lit_index(-v)], -v);
        }
    }
    for (int32_t v = 1; v <= max_var; ++v) {
        for (const int32_t ilit : {-v, v}) {
            const int32_t elit = externalize(ilit);
            if (!elit) continue;
            // A unit with an id in the external table was reported above, so it is skipped here
            // and goes out once.
            if (external && lit_index(elit) < external->ext_unit_ids.size() &&
                external->ext_unit_ids[lit_index(elit)])
                continue;
            const int32_t id = unit_ids[lit_index(ilit)];
            if (id) emit_unit(id, elit);
        }
    }
    for (const Clause* c : clauses) {
        if (!c) continue;
        // Garbage binary clauses are still reported, since free_clauses sends their deletion to
        // the proof when it drops them.
        if (c->garbage() && c->size != 2) continue;
        record.id = static_cast<uint32_t>(c->id);
        record.literals.clear();
        for (const int32_t lit : *c) record.literals.push_back(externalize(lit));
        emit();
    }
    if (empty_clause_id) {
        record.id = empty_clause_id;
        record.literals.clear();
        emit();
    }
    if (lrat_checker) lrat_checker->finalize_check();
    if (const std::shared_ptr<Tracer>& tracer = proof->tracer()) tracer->conclude_unsat(empty_clause_id);
}

}  // namespace cdst
