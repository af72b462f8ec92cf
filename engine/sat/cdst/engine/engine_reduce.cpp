// Learned clause reduction: periodically drops the least useful redundant
// clauses, or on the flushing schedule every unused one.

#include <algorithm>
#include <cmath>

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

// Marks clauses as garbage, collects them, then schedules the next round. If propagating a late
// root unit fails, the empty clause is learned and both the collection and the scheduling are
// skipped.
void InternalState::reduce() {
    start_profiling(profile_module::reduce);
    ++stats.reductions;
    print_progress_line('.');

    const bool flush = flush_use && static_cast<int64_t>(conflicts) >= next_flush;
    if (flush) ++dyn.flushes;

    bool failed = false;
    if (level() > 0) {
        // A root-level unit above level 0 (out-of-order after chronological
        // backtracking) is propagated at the root first.
        const auto from = static_cast<size_t>(levels[1].trail_start);
        for (size_t i = from; i < trail.size(); ++i) {
            if (vinfo(trail[i]).level != 0) continue;
            // Backtracking keeps the level 0 literals and rewinds propagation to them, so one pass
            // handles them all and the loop can end.
            backtrack_to_level(0);
            if (!propagate()) {
                learn_empty_clause();
                conflict = nullptr;
                failed = true;
            }
            break;
        }
    }

    if (!failed) {
        collect_root_satisfied_clauses();
        // Has to precede the dropping, which skips clauses carrying the reason bit. A dropped
        // reason would leave its implied literal pointing to a collected clause.
        pin_reason_clauses();
        if (flush) flush_redundant_clauses();
        else drop_useless_redundant_clauses();
        collect_garbage_clauses();

        const auto c = static_cast<int64_t>(conflicts);
        // The gap grows with the number of reductions, already counted above: an interval of 300
        // at the fourth one gives 300 * 5 = 1500 conflicts.
        int64_t delta = static_cast<int64_t>(read_int(P::reduce_interval)) * static_cast<int64_t>(stats.reductions + 1);
        if (irredundant_current > 100000) {
            // Large instances wait longer by a truncated decimal logarithm. With 5000000
            // irredundant clauses, log10(500) is about 2.7, so the gap doubles.
            const double factor = std::log(static_cast<double>(irredundant_current) / 1e4) / std::log(10.0);
            delta *= static_cast<int64_t>(factor);
            if (delta < 1) delta = 1;
        }
        next_reduce = c + delta;
        if (flush) {
            // The flush gap grows geometrically, by the factor at each flush.
            flush_increment *= read_int(P::flush_factor);
            next_flush = c + flush_increment;
        }
        last_reduce = c;
    }

    print_progress_line(flush ? 'f' : '-');
    stop_profiling(profile_module::reduce);
}

void InternalState::drop_useless_redundant_clauses() {
    std::vector<Clause*>& candidates = candidates_scratch;
    candidates.clear();
    for (Clause* c : clauses) {
        if (!c || !c->redundant() || c->garbage() || (c->kind_bits & Clause::reason_bit)) continue;
        const uint8_t was_used = c->used;
        // A used count of 2 protects a clause for two rounds, and it can be dropped in the third
        // unless it is used again.
        if (was_used) --c->used;
        // Hyper clauses go as soon as they are unused, without being ranked.
        if (c->hyper()) {
            if (!was_used) mark_garbage(c);
            continue;
        }
        if (!was_used && !c->keep()) candidates.push_back(c);
    }

    // Highest glue first, then the larger clause; ties keep the list order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Clause* a, const Clause* b) {
        if (a->glue != b->glue) return a->glue > b->glue;
        return a->size > b->size;
    });

    const size_t count = candidates.size();
    // The percentage is cut to the range from nothing to all candidates. Ten candidates at 75
    // percent give 7.
    const size_t target = std::min(count, count * static_cast<size_t>(std::max(0, read_int(P::reduce_target))) / 100);
    for (size_t i = 0; i < target; ++i) {
        mark_garbage(candidates[i]);
        ++dyn.reduced;
    }
    // The largest size and glue among the surviving candidates become the keep limits, or 0 when
    // none survive.
    int64_t max_size = 0;
    int64_t max_glue = 0;
    for (size_t i = target; i < count; ++i) {
        max_size = std::max<int64_t>(max_size, candidates[i]->size);
        max_glue = std::max<int64_t>(max_glue, candidates[i]->glue);
    }
    keep_size = max_size;
    keep_glue = max_glue;
    candidates.clear();
}

// Unlike the normal reduction it ignores glue, size and the keep status, so an unused clause goes
// whatever its quality.
void InternalState::flush_redundant_clauses() {
    for (Clause* c : clauses) {
        if (!c || !c->redundant() || c->garbage() || (c->kind_bits & Clause::reason_bit)) continue;
        const uint8_t was_used = c->used;
        if (was_used) {
            --c->used;
            continue;
        }
        mark_garbage(c);
        if (c->hyper()) ++dyn.flushed_hyper;
        else ++dyn.flushed;
    }
}

}  // namespace cdst
