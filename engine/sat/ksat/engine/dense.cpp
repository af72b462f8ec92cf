// Dense mode: occurrence lists instead of two watches, propagation over
// them, leaving and re-entering the watched state, and the arena collection
// used between elimination rounds.

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// Has the same value as var_flags::eliminated in engine_state.cpp. Both test bits of the same
// flags array, so the two must change together.
inline constexpr uint8_t flag_eliminated = 1u << 4;
uint64_t storage_bytes(const clause* c) noexcept { return clause_bytes(allocated_size(c)); }
}  // namespace

// A clause sits in the list of each of its literals and can be reached many times. The early
// return makes its bytes count once. The clause stays in the arena, and list walkers skip it
// through garbage().
void ksat_solver::discard_large_clause(clause* c) {
    if (c->garbage()) return;
    mark_clause_as_garbage(c);
    statistics.add(stat_id::arena_garbage, storage_bytes(c));
}

// The result is an absolute value of the start counter, not a budget: callers run until that
// counter reaches it. An option of 100 with a reference of 5,000,000 ticks allows 100 * 0.001 *
// 5,000,000 = 500,000 more, plus extra.
uint64_t ksat_solver::effort_limit(bh::store::param option, stat_id start, uint64_t extra) {
    const uint64_t search = statistics.get(stat_id::search_ticks);
    const uint64_t last = probing ? last_probe_ticks : last_eliminate_ticks;
    // The subtraction is unsigned, so it is clamped to 0 where it would otherwise wrap to a huge
    // budget.
    uint64_t reference = search >= last ? search - last : 0;
    const uint64_t min_effort = static_cast<uint64_t>(std::max<int64_t>(0, param_int(params::min_effort))) * 1000u;
    if (reference < min_effort) reference = min_effort;
    const double effort = static_cast<double>(param_int(option)) * 0.001 * static_cast<double>(reference);
    return statistics.get(start) + static_cast<uint64_t>(effort) + extra;
}

// ------------------------------------------------------------ propagation

// 0 no conflict, 1 conflict, 2 a reference that cannot be used.
static int dense_step(ksat_solver& s, uint32_t lit, uint64_t& ticks) {
    // lit has just become true, so the clauses to look at are those containing its negation, which
    // are listed under not_lit.
    const uint32_t not_lit = lit ^ 1;
    watch_block& b = s.watches[not_lit];
    // One tick for each started group of 32 units, plus one: 33 units cost (33 + 31) / 32 + 1 = 3.
    ticks += (b.size + 31) / 32 + 1;
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = s.watch_store.stack_data[b.first + i];
        if (u.binary()) {
            const uint32_t other = u.value;
            const int8_t v = s.values[other];
            if (v > 0) continue;
            if (v < 0) return 1;
            s.assign_literal(s.probing, 0, true, u.redundant(), other, not_lit);
            continue;
        }
        // The sentinel must be caught before it is used as an arena reference.
        if (u.value == INVALID_LIT) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid reference in dereference clause: ref = <%d>",
                   static_cast<int32_t>(u.value));
            return 2;
        }
        clause* c = s.ksat_dereference_clause(u.value);
        if (!c) return 2;
        ++ticks;
        if (c->garbage()) continue;
        const uint32_t n = c->size;
        uint32_t unit = INVALID_LIT, open = 0;
        bool satisfied = false;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t l = c->lit(k);
            if (l == not_lit) continue;
            const int8_t v = s.values[l];
            if (v < 0) continue;
            if (v > 0) {
                satisfied = true;
                break;
            }
            unit = l;
            // Two open literals already rule out a unit or a conflict. A true literal further on
            // goes unseen, and the clause then just stays in place.
            if (++open > 1) break;
        }
        if (satisfied) {
            // Discarding is permanent, so the assignments must hold as root facts. This fits
            // dense_propagate, which turns a conflict straight into the empty clause.
            s.discard_large_clause(c);
            continue;
        }
        if (open == 0) return 1;
        if (open == 1) s.assign_literal(s.probing, s.ksat_assignment_level(unit, c), false, false, unit, u.value);
    }
    return 0;
}

// False means conflict only. An unusable reference returns true and sets dense_failed, so callers
// have to test that flag as well.
bool ksat_solver::dense_propagate_literal(uint32_t lit) {
    uint64_t t = 0;
    const int r = dense_step(*this, lit, t);
    if (r == 2) {
        dense_failed = true;
        return true;
    }
    if (r == 1) return false;
    statistics.add(stat_id::ticks, t);
    statistics.add(stat_id::dense_ticks, t);
    return true;
}

bool ksat_solver::dense_propagate() {
    profile.start_profiling_data(kis_profile_module::propagate);
    // Remembered because the loop advances propagated. The difference afterwards is the number of
    // literals handled, including the one that conflicted.
    const uint64_t start = propagated;
    bool conflict = false;
    while (!conflict && !dense_failed && propagated < trail.size()) {
        const uint32_t lit = trail[propagated++];
        conflict = !dense_propagate_literal(lit);
    }
    const uint64_t n = propagated - start;
    statistics.add(stat_id::dense_propagations, n);
    statistics.add(stat_id::propagations, n);
    if (conflict) {
        derive_empty_clause();
    }
    profile.stop_profiling_data(kis_profile_module::propagate);
    return !conflict;
}

void ksat_solver::flush_units_while_connected() {
    if (propagated >= trail.size()) return;
    // Taken before propagation moves the counter. The loop below then covers both the pending
    // literals and those derived from them.
    const uint64_t old = propagated;
    if (!dense_propagate() || dense_failed) return;
    for (uint64_t i = old; i < trail.size(); ++i) {
        const uint32_t t = trail[i];
        // t is true, so each large clause in its own list is satisfied. Those clauses are
        // discarded and leave this list, while binaries are kept. Other lists may still hold the
        // discarded clauses until they are flushed.
        watch_block& b = watches[t];
        uint64_t q = 0;
        for (uint64_t k = 0; k < b.size; ++k) {
            const watch_unit u = watch_store.stack_data[b.first + k];
            if (u.binary()) {
                watch_store.stack_data[b.first + q++] = u;
                continue;
            }
            if (u.value == INVALID_LIT) continue;
            if (clause* c = ksat_dereference_clause(u.value)) discard_large_clause(c);
        }
        ksat_resize_vector(b, q);
    }
}

// ------------------------------------------------------------ leaving and re-entering watches

void ksat_solver::disconnect_and_collect_binaries(std::vector<binary_pair>* irredundant,
                                                  std::vector<binary_triple>* redundant) {
    const uint64_t lits = 2ull * vars;
    for (uint64_t l = 0; l < lits; ++l) {
        watch_block& b = watches[l];
        if (b.size > b.capacity) b.size = b.capacity;
        uint64_t q = 0;
        const uint32_t lit = static_cast<uint32_t>(l);
        for (uint64_t k = 0; k < b.size; ++k) {
            const watch_unit u = watch_store.stack_data[b.first + k];
            if (!u.binary() || !u.valid()) continue;
            const uint32_t o = u.value;
            // Relies on units being fully propagated: a binary with a false literal then has a
            // true one, so an assigned literal means the clause is satisfied.
            if (values[lit] != 0 || values[o] != 0) {
                if (lit < o) delete_binary(u.redundant(), lit, o);
                continue;
            }
            if (u.redundant()) {
                if (redundant) {
                    // A binary is stored under both literals, so only the visit from the smaller
                    // one records it. For literals 4 and 9, list 4 saves {4, 9} and list 9 merely
                    // drops its unit.
                    if (lit < o) redundant->push_back({lit, o, static_cast<uint16_t>(u.flags & watch_flags::mask)});
                    continue;
                }
            } else if (irredundant) {
                if (lit < o) irredundant->push_back({lit, o});
                continue;
            }
            // Reached when the caller passed no vector for this kind of binary, which then stays
            // connected.
            watch_store.stack_data[b.first + q++] = u;
        }
        ksat_resize_vector(b, q);
    }
}

// One saved triple stands for two units, so it is pushed back under both literals.
void ksat_solver::push_saved_binary(const binary_triple& t) {
    watch_unit u;
    u.value = t.other;
    u.flags = t.flags;
    ksat_push_vectors(watches[t.lit], u);
    u.value = t.lit;
    u.flags = static_cast<uint16_t>(t.flags | watch_flags::valid);
    ksat_push_vectors(watches[t.other], u);
}

void ksat_solver::propagate_from_start() {
    // Resetting the counter replays the whole trail, because rebuilt watches have not yet seen the
    // literals assigned earlier.
    propagated = 0;
    if (probing)
        probing_propagate(nullptr, true);
    else
        propagate_trail();
}

void ksat_solver::reconnect_large_clauses() {
    const uint64_t end = arena.size();
    uint64_t r = 0;
    while (r < end) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        // Advances before either continue below, or a skipped clause would be read forever. ref
        // keeps the offset from before the step.
        r += clause_words(allocated_size(c));
        if (c->garbage()) continue;
        const uint32_t n = c->size;
        bool drop = false;
        for (uint32_t i = 0; i < n && !drop; ++i) {
            const uint32_t l = c->lit(i);
            // One true literal or one eliminated variable is enough to drop the clause. A false
            // literal is not, so such clauses are watched again.
            drop = values[l] > 0 || (flags[l / 2] & flag_eliminated);
        }
        if (drop) {
            discard_large_clause(c);
            continue;
        }
        watch_large_clause(c, ref);
    }
}

}  // namespace kis
