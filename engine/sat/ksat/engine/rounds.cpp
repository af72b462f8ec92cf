// The elimination and probing phases of the search: when they run, their
// rounds over the candidate variables, and the steps around them.

#include <cmath>
#include <vector>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// A variable is a candidate for elimination only while both the active and the removed bit are
// set. The removed bit is cleared when the variable is tried and set again for every variable when
// the bound grows.
inline constexpr uint8_t flag_active = 1u << 0;
inline constexpr uint8_t flag_removed = 1u << 3;
inline constexpr uint8_t flag_eliminated = 1u << 4;

// Grows a little faster than n, so later eliminations lie further apart. The added 9 makes the
// logarithm exactly 1 at n = 1, giving 1; at n = 91 it is 2, giving 91 * 2 * 2 = 364.
double growth_elimination(uint64_t n) {
    const double d = static_cast<double>(n), l = std::log10(d + 9);
    return d * l * l;
}
// One logarithm factor less than for elimination: n = 91 gives 91 * 2 = 182.
double growth_probing(uint64_t n) {
    const double d = static_cast<double>(n);
    return d * std::log10(d + 9);
}
}  // namespace

// ------------------------------------------------------------ scheduled steps

bh::result_status ksat_solver::ksat_eliminate() {
    // Raised before the limit is computed, because the growth function takes this count and a
    // count of 0 would give a delta of 0.
    statistics.inc(stat_id::eliminations);
    run_elimination();
    update_conflict_limit(params::eliminate_interval, stat_id::eliminations, growth_elimination, true, eliminate_limit);
    // Besides the conflict limit, at least one more reduction must happen before ksat_search can
    // start the next elimination.
    eliminate_reductions_limit = statistics.get(stat_id::reductions) + 1;
    last_eliminate_ticks = statistics.get(stat_id::search_ticks);
    // Tested before inconsistent, so a failed dereference is reported as an error even if an empty
    // clause was derived as well.
    if (dense_failed) return bh::result_status::error;
    return inconsistent ? bh::result_status::unsat : bh::result_status::unknown;
}

bh::result_status ksat_solver::ksat_probe() {
    statistics.inc(stat_id::probings);
    // While this flag is set, return_to_root propagates with probing_propagate instead of
    // propagate_trail, and decide hands it on to assign_literal. It has to be cleared again before
    // the search goes on.
    probing = true;
    run_probing();
    update_conflict_limit(params::probe_interval, stat_id::probings, growth_probing, true, probe_limit);
    probe_reductions_limit = statistics.get(stat_id::reductions) + 1;
    last_probe_ticks = statistics.get(stat_id::search_ticks);
    probing = false;
    if (dense_failed) return bh::result_status::error;
    return inconsistent ? bh::result_status::unsat : bh::result_status::unknown;
}

// ------------------------------------------------------------ elimination

void ksat_solver::run_elimination() {
    // The steps below work on root assignments only, so open decisions are undone before any list
    // is taken apart.
    return_to_root();
    profile.stop_profiling_data(stable ? kis_profile_module::stable : kis_profile_module::focused);
    profile.stop_profiling_data(kis_profile_module::search);
    profile.start_profiling_data(kis_profile_module::simplify);
    profile.start_profiling_data(kis_profile_module::eliminate);
    ksat_phase("eliminate", stat_id::eliminations, "elimination limit of <%zu> conflicts hit",
               static_cast<size_t>(eliminate_limit));
    if (inconsistent) {
        stop_simplifying(kis_profile_module::eliminate);
        return;
    }
    if (param_bool(params::definitions_use)) install_definition_ksub();
    std::vector<binary_triple> saved;
    // From here until the lists are rebuilt, the collected binaries live only in saved. The watch
    // lists are free to serve as occurrence lists, which is why watching is switched off.
    disconnect_and_collect_binaries(nullptr, &saved);
    watching = false;
    eliminate_variables();
    // The lists are rebuilt only after a usable result. After an empty clause or a failed
    // dereference the search ends, so just the watching flag is restored.
    if (!inconsistent && !dense_failed) {
        ksat_flush_large_watches();
        watching = true;
        for (const binary_triple& t : saved) {
            // Literal / 2 is the variable: literals 7 and 10 belong to variables 3 and 5. A saved
            // binary that mentions an eliminated variable must not come back, so it is deleted
            // under its own redundant flag; the others return to the lists.
            if ((flags[t.lit / 2] & flag_eliminated) || (flags[t.other / 2] & flag_eliminated)) {
                delete_binary((t.flags & watch_flags::redundant) != 0, t.lit, t.other);
                continue;
            }
            push_saved_binary(t);
        }
        reconnect_large_clauses();
        // Comes last because propagation needs both the binaries and the large clauses back in the
        // watch lists.
        propagate_from_start();
    } else {
        watching = true;
    }
    // Swapping with an empty vector gives the memory back at once, whereas clear() would keep the
    // capacity.
    std::vector<binary_triple>().swap(saved);
    release_definition_ksub();
    if (debug_mode) ksat_check_vectors();
    stop_simplifying(kis_profile_module::eliminate);
}

// Runs rounds over the candidates until a round eliminates nothing and was not cut short, or until
// the round limit, the resolution budget, a termination check, an empty clause or a failure ends
// them. Only the first of these leaves complete true, which lets set_next_elimination_bound move
// on.
void ksat_solver::eliminate_variables() {
    const uint32_t start_active = active;
    const double a = static_cast<double>(start_active);
    // Lets the budget grow with the size of the problem. With 90 active variables and 1000 clauses
    // this is 91 * 2 + 2 * 1000 = 2182.
    const uint64_t extra = static_cast<uint64_t>(
        (a + 1) * std::log10(a + 10) +
        2.0 * static_cast<double>(statistics.get(stat_id::clauses_redundant) + statistics.get(stat_id::clauses_irredundant)));
    const uint64_t budget = effort_limit(params::eliminate_effort, stat_id::eliminate_resolutions, extra);
    const uint64_t max_rounds = static_cast<uint64_t>(param_int(params::eliminate_rounds));
    uint32_t round = 0, total = 0;
    bool complete = true;
    for (;;) {
        ++round;
        // dense_failed: a clause reference of the occurrence lists failed its
        // checked dereference (debug mode). The lists can no longer be trusted,
        // so the rounds stop as on an empty clause and the search ends with an
        // error; it is tested at the same three places as inconsistent.
        if (param_bool(params::forward_bve_use)) {
            const uint64_t p = propagated;
            profile.start_profiling_data(kis_profile_module::subsume);
            profile.start_profiling_data(kis_profile_module::forward);
            statistics.inc(stat_id::forward_subsumptions);
            remove_duplicated_binaries();
            if (!inconsistent && !dense_failed) complete = forward_subsume_round();
            profile.stop_profiling_data(kis_profile_module::forward);
            profile.stop_profiling_data(kis_profile_module::subsume);
            if (inconsistent || dense_failed) break;
            ksat_flush_large_watches();
            connect_irredundant_large_clauses();
            // Rewinds to the position from before the subsumption pass, so that units found during
            // it are gone through again by the flush, this time with the irredundant clauses
            // connected.
            propagated = p;
            flush_units_while_connected();
            if (inconsistent || dense_failed) break;
        } else {
            connect_irredundant_large_clauses();
            // Has to be set anew each round, since a round that eliminated something left it
            // false. In the other branch the result of forward_subsume_round does this.
            complete = true;
        }
        uint32_t count = 0;
        for (uint32_t v = 0; v < vars; ++v) {
            if (check_terminate(3)) {
                complete = false;
                break;
            }
            if (!(flags[v] & flag_active) || !(flags[v] & flag_removed)) continue;
            // The counter runs on over all rounds, so the budget is shared by them and is not
            // renewed per round.
            if (statistics.get(stat_id::eliminate_resolutions) > budget) {
                complete = false;
                break;
            }
            // Cleared before the attempt, so a variable that cannot be eliminated now is not tried
            // again until its bit is set anew.
            flags[v] &= static_cast<uint8_t>(~flag_removed);
            uint32_t pivot = INVALID_LIT;
            if (try_eliminate_variable(v, pivot)) {
                const stat_id gate = gate_statistic;
                // The resolvents go in before the clauses they replace are taken out. If one of
                // them turns out empty, the old clauses stay where they are, as the search is over
                // anyway.
                add_resolvents();
                if (!inconsistent) weaken_and_remove_clauses(pivot);
                statistics.inc(stat_id::eliminated);
                mark_eliminated(v);
                // every elimination counts here; the gate's own statistic only when one was used
                statistics.inc(stat_id::gates_eliminated);
                if (gate != stat_id::common) statistics.inc(gate);
                ++count;
            }
            if (inconsistent || dense_failed) break;
            flush_units_while_connected();
            if (inconsistent || dense_failed) break;
        }
        total += count;
        if (!inconsistent && !dense_failed) {
            ksat_flush_large_watches();
            dense_collect();
        }
        ksat_phase("eliminate", stat_id::eliminations, "eliminated %u variables in round %u", count, round);
        if (verbose_enough(0) && (count > 0 || verbose_enough(2))) report();
        // Eliminations change the clauses and may open new chances, so only a round without any
        // counts as complete. If round 1 eliminates 40 variables and an uncut round 2 none, the
        // loop ends after round 2 with complete true.
        if (count > 0) complete = false;
        if (inconsistent || dense_failed || complete) break;
        if (round == max_rounds) {
            complete = false;
            break;
        }
        if (statistics.get(stat_id::eliminate_resolutions) > budget) {
            complete = false;
            break;
        }
        if (check_terminate(4)) {
            complete = false;
            break;
        }
    }
    ksat_phase("eliminate", stat_id::eliminations, "eliminated %u variables %.0f%% out of %u in %d rounds", total,
               start_active ? 100.0 * total / start_active : 0.0, start_active, static_cast<int32_t>(round));
    if (!inconsistent && !dense_failed) set_next_elimination_bound(complete);
}

// Raises the bound step by step after complete runs: with a maximum of 12 it goes 0, 1, 2, 4, 8,
// 12. An incomplete run keeps the bound, so the next one carries on with the candidates that are
// left.
void ksat_solver::set_next_elimination_bound(bool complete) {
    const uint32_t max_bound = static_cast<uint32_t>(param_int(params::eliminate_bound));
    const uint32_t b = elimination_bound;
    if (!complete) {
        ksat_phase("eliminate", stat_id::eliminations, "incomplete elimination bound %u", b);
        return;
    }
    if (b >= max_bound) {
        ksat_phase("eliminate", stat_id::eliminations, "completed maximum elimination bound %u", b);
        // At the maximum bound, the current counts become the thresholds. ksat_search then starts
        // no elimination until more variables have been added or removed.
        eliminate_added_limit = statistics.get(stat_id::variables_added);
        eliminate_removed_limit = statistics.get(stat_id::variables_removed);
        if (!quiet) {
            ++max_bound_completed;
            if (verbose_enough(0) && (max_bound_completed == 1 || verbose_enough(2))) report();
        }
        return;
    }
    const uint32_t next = b == 0 ? 1u : (2 * b < max_bound ? 2 * b : max_bound);
    ksat_phase("eliminate", stat_id::eliminations, "completed elimination bound %u next %u", b, next);
    elimination_bound = next;
    // A larger bound can succeed where the smaller one failed, so every variable becomes a
    // candidate again. With the removed limit at 0, any nonzero count of removed variables
    // satisfies that part of the test in ksat_search.
    for (uint32_t v = 0; v < vars; ++v) flags[v] |= flag_removed;
    eliminate_removed_limit = 0;
    if (verbose_enough(0)) report();
}

// Reads resolvents as a flat list in which INVALID_LIT ends each clause: 4, 7, INVALID_LIT, 9,
// INVALID_LIT is the clause (4, 7) and the unit 9. Values are looked up clause by clause, so a
// unit assigned for an earlier resolvent can shorten or satisfy a later one.
void ksat_solver::add_resolvents() {
    const size_t n = resolvents.size();
    size_t i = 0;
    while (i < n && !inconsistent) {
        clause_stack.clear();
        bool satisfied = false;
        for (; i < n && resolvents[i] != INVALID_LIT; ++i) {
            // The scan goes on after a true literal, because i must still reach the separator of
            // this clause.
            if (satisfied) continue;
            const uint32_t l = resolvents[i];
            const int8_t v = values[l];
            if (v > 0)
                satisfied = true;
            else if (v == 0)
                clause_stack.push_back(l);
        }
        ++i;  // the separator
        if (satisfied) continue;
        const size_t k = clause_stack.size();
        if (k == 0) {
            derive_empty_clause();
            break;
        }
        if (k == 1) {
            const uint32_t u = clause_stack[0];
            assign_unit(u);
            continue;
        }
        checker_add_literals(k, clause_stack.data());
        proof_add_clause_literals(k, clause_stack.data());
        uint32_t ref = INVALID_LIT;
        new_clause_with_defrag_check(false, false, 0, static_cast<uint32_t>(k), clause_stack.data(), ref);
    }
    clause_stack.clear();
    resolvents.clear();
}

// Removes all clauses of the eliminated variable and keeps what is needed to extend a model to it
// later. Clauses with p are saved as witnesses; clauses with the opposite literal are saved only
// in incremental mode, and otherwise one entry for that literal stands in for them.
void ksat_solver::weaken_and_remove_clauses(uint32_t p) {
    {
        watch_block& b = watches[p];
        for (uint64_t i = 0; i < b.size; ++i) {
            const watch_unit u = watch_store.stack_data[b.first + i];
            if (u.binary()) {
                // A clause that already holds through a true literal needs no witness, but it is
                // removed all the same.
                if (values[u.value] <= 0) push_witness_binary(p, u.value);
                ksat_disconnect_binary(p, u.value);
                continue;
            }
            clause* c = ksat_dereference_clause(u.value);
            if (!c || c->garbage()) continue;
            bool satisfied = false;
            for (uint32_t k = 0; k < c->size && !satisfied; ++k) satisfied = values[c->lit(k)] > 0;
            if (!satisfied) push_witness_clause(p, c);
            discard_large_clause(c);
        }
        ksat_resize_vector(b, 0);
    }
    const uint32_t np = p ^ 1;
    const bool incremental = param_bool(params::incremental_solv_use);
    watch_block& b = watches[np];
    // Read before the list is emptied below, since the single entry is written only if this side
    // had any watches.
    const bool had = b.size > 0;
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = watch_store.stack_data[b.first + i];
        if (u.binary()) {
            if (incremental && values[u.value] <= 0) push_witness_binary(np, u.value);
            ksat_disconnect_binary(np, u.value);
            continue;
        }
        clause* c = ksat_dereference_clause(u.value);
        if (!c || c->garbage()) continue;
        if (incremental) {
            bool satisfied = false;
            for (uint32_t k = 0; k < c->size && !satisfied; ++k) satisfied = values[c->lit(k)] > 0;
            if (!satisfied) push_witness_clause(np, c);
        }
        discard_large_clause(c);
    }
    if (!incremental && had) {
        statistics.inc(stat_id::weakened);
        const uint32_t v = np / 2;
        const int32_t e = v < export_table.size() ? export_table[v] : 0;
        const int32_t x = (np & 1) ? -e : e;
        // Sets the top bit and keeps the signed external literal in the lower 31 bits: 5 is stored
        // as 0x80000005 and -5 as 0xfffffffb.
        extension_stack.push_back(static_cast<int32_t>((static_cast<uint32_t>(x) & 0x7fffffffu) | 0x80000000u));
    }
    ksat_resize_vector(b, 0);
    flush_units_while_connected();
}

// ------------------------------------------------------------ probing

void ksat_solver::run_probing() {
    if (level > 0) {
        update_target_and_best();
        backtrack_to_level(0);
        probing_propagate(nullptr, true);
    }
    profile.stop_profiling_data(stable ? kis_profile_module::stable : kis_profile_module::focused);
    profile.stop_profiling_data(kis_profile_module::search);
    profile.start_profiling_data(kis_profile_module::simplify);
    profile.start_profiling_data(kis_profile_module::probe);
    ksat_phase("probe", stat_id::probings, "probing limit hit after %zu conflicts", static_cast<size_t>(probe_limit));
    // Substitution and the backbone step run in both passes; vivification and sweeping run only at
    // the start of the second. The second substitution can thus use equivalences that these two
    // steps bring to light.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (!inconsistent) vivify_clauses();
            if (!inconsistent) sweep();
        }
        if (!inconsistent && param_bool(params::substitute_use) && !check_terminate(8)) substitute_equivalent_literals();
        binary_clause_backbone();
    }
    stop_simplifying(kis_profile_module::probe);
}

}  // namespace kis
