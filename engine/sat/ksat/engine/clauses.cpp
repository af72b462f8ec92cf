/*
 * Stores clauses and their watches and discards the least useful redundant ones. A two-literal
 * clause lives in the watch blocks alone, while a larger one gets an arena record plus watches
 * that carry its word index. Removal has two stages: a clause is flagged as garbage, with checker,
 * proof and counters told at once, and its words come back when a collector sweeps the arena.
 * Reduction gathers candidates from first_reducible on, sorts them, flags a share and starts that
 * sweep. Growing or shrinking the arena can move its storage, so references stay usable where
 * clause pointers do not.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/engine/radix_sort.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

// ------------------------------------------------------------ watches

bool ksat_solver::ksat_push_vectors(watch_block& b, watch_unit u) {
    kis::watch_store& ws = watch_store;
    // A free unit marks unused room, so storing one as content would make the slot look available
    // to a neighbouring block.
    if (u.is_free()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat,
               "Invalid element for push_vectors(). Watch block: { begin index = <%zd>, end index = <%zd>, size = [%zu] }",
               static_cast<int64_t>(b.first), static_cast<int64_t>(b.first + b.size), static_cast<size_t>(b.size));
        return false;
    }
    // Both tests are needed: a start index of 0 stands for a block without storage, and an empty
    // block also takes the fresh-room path below.
    if (b.first != 0 && b.size != 0) {
        const uint64_t at = b.first + b.size;
        if (b.size < b.capacity) {
            // The block's own spare room is free: store without reading it first.
            ws.stack_data[at] = u;
            // usable counts the free units inside the store, so filling one takes one off. The
            // counter feeds the decision in defrag_check and has to follow each change exactly.
            --ws.usable;
        } else if (at < ws.size()) {
            // The unit after the block: free ones are taken, another block's forces a move.
            watch_unit& next = ws.stack_data[at];
            if (!next.is_free()) return push_vectors_full_stack(b, u);
            // The block annexes its neighbour unit. With first 10, size 4 and capacity 4, unit 14
            // is taken and the capacity becomes 5.
            if (b.size >= b.capacity) ++b.capacity;
            next.copy_from(u);
            --ws.usable;
        } else {
            if (ws.size() >= ws.capacity()) return push_vectors_full_stack(b, u);
            // The block ends where the store ends, so it grows by lengthening the store. The
            // appended unit was not counted as free before, which is why usable stays as it is
            // here.
            ++b.capacity;
            ws.stack_data.push_back(u);
        }
        ++b.size;
        return debug_mode ? ksat_check_vectors() : true;
    }
    // No storage or an empty block: fresh room at the end of the store.
    const uint64_t cap = b.size > 3 ? 2 * b.size : 4;
    // An empty block asks for 4 units at once, so its next three pushes find spare room. The
    // resize below runs only while the store stays under its current capacity; otherwise the
    // enlarging path does the work.
    if (ws.size() + cap >= ws.capacity()) {
        push_vectors_full_stack(b, u);
        return true;
    }
    b.first = ws.size();
    b.capacity = cap;
    ws.stack_data.resize(ws.size() + cap);
    // All the new units count as free first, then the filled one is taken off again: with room for
    // 4, usable grows by 3.
    ws.usable += cap;
    ws.stack_data[b.first].copy_from(u);
    b.size = 1;
    --ws.usable;
    return true;
}

// Gives the block larger room and then stores the unit in its new last slot. The slot is looked up
// after the enlarging, because a reference taken earlier could point into storage that has moved.
bool ksat_solver::push_vectors_full_stack(watch_block& b, const watch_unit& u) {
    if (!ksat_enlarge_vector(b) || !b.inc_size()) return false;
    watch_unit& last = watch_store.stack_data[b.get_last_index()];
    // The slot gained by the size increase has to be free. If it is not, the size goes back by
    // one, so the block does not claim a unit it never stored.
    if (!last.is_free()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat,
               "Unit <%s> != <invalid_value> after enlarging vector. Watch block: { begin index = <%zd>, end index = "
               "<%zd>, size = [%zu] }",
               last.to_string(), static_cast<int64_t>(b.first), static_cast<int64_t>(b.first + b.size),
               static_cast<size_t>(b.size));
        --b.size;
        return false;
    }
    last.copy_from(u);
    --watch_store.usable;
    return true;
}

// Defragments when the store is large enough and the share of free units exceeds defrag_lim
// percent. With a limit of 25 and 1000 units the bound is 250, so 251 free units trigger it and
// 250 do not. There are two blocks per variable, one for each sign, hence 2 * vars.
void ksat_solver::defrag_check() noexcept {
    const uint64_t n = watch_store.size();
    if (n <= static_cast<uint64_t>(opt.defrag_size)) return;
    if (static_cast<uint64_t>(opt.defrag_lim) * n / 100 >= watch_store.usable) return;
    statistics.inc(stat_id::vectors_defrags_needed);
    ksat_defrag_vectors(2ull * vars);
}

// A binary clause needs no arena record: the unit under lit holds the other literal itself, and
// its flags tell whether the clause is redundant. This writes one side; new_binary_clause calls it
// once for each literal.
bool ksat_solver::ksat_push_binary_watch(uint32_t lit, uint32_t other, bool redundant) {
    watch_unit u;
    u.value = other;
    u.flags = static_cast<uint16_t>(watch_flags::binary | watch_flags::valid | (redundant ? watch_flags::redundant : 0));
    return ksat_push_vectors(watches[lit], u);
}

// A large clause takes two neighbouring units, first the blocking literal and then the arena
// reference. Neither carries the binary flag, so code that walks a block tells the kind from the
// first unit and steps over the second.
bool ksat_solver::ksat_push_blocking_watch(watch_block& block, uint32_t blocking, uint32_t ref) {
    watch_unit u;
    u.value = blocking;
    u.flags = watch_flags::valid;
    if (!ksat_push_vectors(block, u)) return false;
    u.value = ref;
    return ksat_push_vectors(block, u);
}

// Removes one side of a binary clause; the unit under the other literal needs its own call.
// Returns false when no such unit exists, and with duplicates just the first match goes.
bool ksat_solver::ksat_remove_binary_watch(uint32_t lit, uint32_t other) {
    watch_block& b = watches[lit];
    watch_unit* base = watch_store.stack_data.data() + b.first;
    for (uint64_t i = 0; i < b.size; ++i) {
        if (!base[i].binary()) {
            // A non-binary unit opens a pair, so its reference is skipped as well. Otherwise a
            // reference that happens to equal the literal's number could be mistaken for a match.
            ++i;
            continue;
        }
        if (base[i].value != other) continue;
        // Shifting the tail by one keeps the order and therefore the pairs intact: binary,
        // blocking, reference becomes blocking, reference, free. Swapping in the last unit would
        // tear a pair apart.
        for (uint64_t j = i + 1; j < b.size; ++j) base[j - 1] = base[j];
        base[b.size - 1].make_free();
        --b.size;
        ++watch_store.usable;
        return true;
    }
    return false;
}

// ------------------------------------------------------------ clauses

[[gnu::always_inline]] inline void ksat_solver::count_new_clause(bool original, bool redundant, uint32_t n,
                                                                  const uint32_t* lits) noexcept {
    if (redundant) {
        statistics.inc(stat_id::clauses_redundant);
    } else {
        statistics.inc(stat_id::clauses_irredundant);
        // Literals of irredundant clauses alone are marked as added; mark_clause_as_garbage
        // mirrors this with mark_removed_literal under the same condition.
        for (uint32_t i = 0; i < n; ++i) mark_added_literal(lits[i]);
    }
    statistics.inc(stat_id::clauses_added);
    if (original) statistics.inc(stat_id::clauses_original);
}

// The callers hand a new clause to the checker and to the proof before they
// store it: sweeping stores the clauses it derives from the sub-solver's
// lemmas unchecked below check level 2, which a check made here would refuse.
bool ksat_solver::new_clause_with_defrag_check(bool original, bool redundant, uint32_t glue, uint32_t n,
                                               const uint32_t* lits, uint32_t& ref) {
    // The reference stays INVALID_LIT for a binary clause even on success, so callers have to
    // judge success by the return value.
    ref = INVALID_LIT;
    if (n == 2) {
        if (!new_binary_clause(original, redundant, lits[0], lits[1])) return false;
    } else if (!new_large_clause(original, redundant, glue, n, lits, ref)) {
        return false;
    }
    // The check waits until all watches of the clause are stored, so no push is half done when the
    // store is defragmented.
    defrag_check();
    return true;
}

[[gnu::always_inline]] inline bool ksat_solver::new_binary_clause(bool original, bool redundant, uint32_t a,
                                                                  uint32_t b) {
    if (!ksat_push_binary_watch(a, b, redundant) || !ksat_push_binary_watch(b, a, redundant)) return false;
    const uint32_t lits[2] = {a, b};
    count_new_clause(original, redundant, 2, lits);
    return true;
}

[[gnu::always_inline]] inline bool ksat_solver::new_large_clause(bool original, bool redundant, uint32_t glue,
                                                                 uint32_t n, const uint32_t* lits, uint32_t& ref) {
    // Allocation may move the arena, so the clause pointer is formed only afterwards, and pointers
    // to other clauses taken before this call must not be used again.
    ref = ksat_allocate_clause(n);
    if (ref == INVALID_LIT) return false;
    clause* c = reinterpret_cast<clause*>(arena.begin() + ref);
    c->glue = glue;
    c->flags = redundant ? clause_flags::redundant : 0;
    c->used = 0;
    // Positions 0 and 1 are the watched literals, so 2 is the first position behind them.
    c->searched = 2;
    c->size = n;
    for (uint32_t i = 0; i < n; ++i) c->set_lit(i, lits[i]);
    // The keep flag exempts a clause from reduction: collect_reducibles passes over it whatever
    // its glue or use count.
    if (glue <= static_cast<uint32_t>(opt.tier1)) c->set(clause_flags::keep, true);
    if (redundant) {
        // New clauses go to the end of the arena, so an existing first_reducible is already the
        // smaller reference and stays. For the same reason the newest irredundant clause is simply
        // the last one.
        if (first_reducible == INVALID_LIT && !c->keep()) first_reducible = ref;
    } else {
        last_irredundant = ref;
    }
    if (watching) {
        // Each watch takes the other watched literal as its blocking literal.
        if (!ksat_watch_blocking(lits[0], lits[1], ref) || !ksat_watch_blocking(lits[1], lits[0], ref)) return false;
    } else {
        // Occurrence mode: one occurrence under every literal.
        watch_unit u;
        u.value = ref;
        u.flags = watch_flags::valid;
        for (uint32_t i = 0; i < n; ++i)
            if (!ksat_push_vectors(watches[lits[i]], u)) return false;
    }
    // Counted after the watches are in, so a failed push leaves the clause counters unchanged.
    count_new_clause(original, redundant, n, lits);
    return true;
}

// Flags a clause for removal without freeing it: the record and its watches stay until a
// collection. Checker and proof read the literals from the record, and a second call does nothing,
// so deletions and counters are not booked twice. The clause's share of arena_garbage is left to
// the caller, as in reduce_reducibles.
void ksat_solver::mark_clause_as_garbage(clause* c) {
    if (c->garbage()) return;
    const uint32_t n = c->size;
    if (checker_on()) checker_remove_clause(c);
    if (proof_written()) {
        for (uint32_t i = 0; i < n; ++i) proof_add_literal(c->lit(i));
        proof_delete_line();
    }
    if (c->redundant()) {
        statistics.dec(stat_id::clauses_redundant);
    } else {
        statistics.dec(stat_id::clauses_irredundant);
        for (uint32_t i = 0; i < n; ++i) mark_removed_literal(c->lit(i));
    }
    c->set(clause_flags::garbage, true);
}

// Protects clauses at or behind start that are reasons of current assignments, since reduction
// must not take them away. The flag is temporary: it is cleared by the sweep, by
// update_large_reason, or by ksat_reduce when nothing is collected.
void ksat_solver::mark_reason_clauses(uint32_t start) {
    for (const uint32_t lit : trail) {
        const assigned& a = assigned_records[lit / 2];
        // A binary reason holds a literal, not an arena reference, and must not be dereferenced.
        // Root assignments need no protection, because sparse_collect turns their clause reasons
        // into given units.
        if (a.level == 0 || (a.flags & assigned_flags::binary)) continue;
        if (a.reason >= GIVEN_UNIT_REASON || a.reason < start) continue;
        clause* c = ksat_dereference_clause(a.reason);
        if (!c) break;
        c->set(clause_flags::reason, true);
    }
}

// Lowers the glue of a redundant clause and adjusts its standing by the tier it lands in. With
// tier1 = 2 and tier2 = 6, going from 8 to 2 sets keep, from 8 to 5 sets used to 2, and from 9 to
// 7 or from 5 to 4 changes just the glue and the counters. With promotion switched off it returns
// true and changes nothing.
bool ksat_solver::ksat_promote_clause(clause* c, uint32_t new_glue) {
    // The options are read at every call, never cached.
    if (!params || !param_bool(params::promote_use)) return true;
    if (!c) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid clause in promote clause");
        return false;
    }
    if (!c->redundant() || c->keep()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Invalid clause: keep = %d, redundant = %d", c->keep() ? 1 : 0,
               c->redundant() ? 1 : 0);
        return false;
    }
    const uint32_t old = c->glue;
    // Glue may only fall; an equal or higher value is refused and the clause stays unchanged.
    if (new_glue >= old) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Invalid glue: new glue(%d) >= old glue(%d)",
               static_cast<int32_t>(new_glue), static_cast<int32_t>(old));
        return false;
    }
    const uint32_t tier1 = static_cast<uint32_t>(param_int(params::tier1));
    // Keeps the tiers ordered when the options are not: tier1 = 5 and tier2 = 3 give a tier2 of 5,
    // which leaves the middle tier empty.
    const uint32_t tier2 = std::max(tier1, static_cast<uint32_t>(param_int(params::tier2)));
    if (new_glue <= tier1) {
        if (old <= tier1) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Invalid glue: old glue(%d) <= tier1(%d)",
                   static_cast<int32_t>(old), static_cast<int32_t>(tier1));
            return false;
        }
        statistics.inc(stat_id::clauses_promoted1);
        c->set(clause_flags::keep, true);
    } else if (old > tier2 && new_glue <= tier2) {
        if (tier1 >= new_glue) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Invalid glue: tier1(%d) >= new glue(%d)",
                   static_cast<int32_t>(tier1), static_cast<int32_t>(new_glue));
            return false;
        }
        statistics.inc(stat_id::clauses_promoted2);
        // Two uses carry the clause through two reductions: collect_reducibles counts 2 to 1 to 0
        // and passes over it while its glue is within tier2. It becomes a candidate in the third
        // unless it is used again.
        c->used = 2;
    } else if (old > tier2) {
        statistics.inc(stat_id::clauses_kept3);
        if (tier2 >= old || tier2 >= new_glue) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                   "Invalid glue: tier2(%d) >= old glue(%d) _or_ tier2 >= new glue(%d)", static_cast<int32_t>(tier2),
                   static_cast<int32_t>(old), static_cast<int32_t>(new_glue));
            return false;
        }
    } else {
        statistics.inc(stat_id::clauses_kept2);
        if (tier1 >= old) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Invalid glue: tier1(%d) >= old glue(%d)",
                   static_cast<int32_t>(tier1), static_cast<int32_t>(old));
            return false;
        }
        if (tier1 >= new_glue || new_glue > tier2) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                   "Invalid glue: tier1(%d) >= new glue(%d) _or_ new_glue > tier2(%d)", static_cast<int32_t>(tier1),
                   static_cast<int32_t>(new_glue), static_cast<int32_t>(tier2));
            return false;
        }
    }
    statistics.inc(stat_id::clauses_improved);
    c->glue = new_glue;
    return true;
}

// ------------------------------------------------------------ reduction

namespace {
double growth_sqrt(uint64_t n) { return std::sqrt(static_cast<double>(n)); }

// Measures the allocated size rather than the current one, the same amount delete_garbage_clause
// later subtracts, so shrunken clauses do not unbalance arena_garbage.
uint64_t clause_storage_bytes(const clause* c) noexcept { return clause_bytes(allocated_size(c)); }
}  // namespace

// Marks protected reasons, gathers and sorts candidates, flags a share of them and lets
// sparse_collect reclaim the room. The next limit is set even if nothing was reducible, otherwise
// the same limit would be hit again at once.
bh::result_status ksat_solver::ksat_reduce() {
    profile.start_profiling_data(kis_profile_module::reduce);
    statistics.inc(stat_id::reductions);
    ksat_phase("reduce", stat_id::reductions, "reduce limit %zu hit after %zu conflicts", static_cast<size_t>(reduce_limit),
               static_cast<size_t>(statistics.get(stat_id::conflicts)));
    // Compaction renumbers the variables on the root level and sweeps the whole arena.
    const bool compact = !inconsistent && param_bool(params::compact_gc_use) &&
                         100ull * (vars - active) > uint64_t(vars) * static_cast<uint64_t>(param_int(params::compact_lim));
    // An ordinary reduction begins at first_reducible and leaves the clauses before it alone,
    // while compaction renumbers literals everywhere and must begin at 0. Compaction is chosen by
    // the share of inactive variables: 1000 variables with 850 active and a limit of 10 give 15000
    // > 10000.
    const uint32_t start = compact ? 0 : first_reducible;
    if (start == INVALID_LIT) {
        ksat_phase("reduce", stat_id::reductions, "nothing to reduce");
    } else {
        if (!quiet) {
            const uint64_t words = arena.size();
            const uint64_t n = words > start ? words - start : 0;
            ksat_phase("reduce", stat_id::reductions, "reducing clauses after offset <%d> in arena",
                       static_cast<int32_t>(start));
            ksat_phase("reduce", stat_id::reductions, "reducing %zu double-word %s = %.0f%%", static_cast<size_t>(n),
                       format_bytes(n * 16), words ? 100.0 * static_cast<double>(n) / static_cast<double>(words) : 0.0);
        }
        bool root_ok = true;
        // Compaction needs the root level. Otherwise the trail can stay if everything on it is
        // flushed, provided its reason clauses are marked first.
        if (compact) {
            root_ok = settle_at_root();
        } else if (unflushed == 0) {
            mark_reason_clauses(start);
        } else {
            return_to_root();
        }
        std::vector<reducible> candidates;
        if (!root_ok) {
            // The root propagation failed: nothing left to collect.
        } else if (collect_reducibles(candidates, start)) {
            // If the sort gets no memory, no candidate is flagged, but the collection still runs
            // and clears the reason flags.
            if (sort_reducibles(candidates)) reduce_reducibles(candidates);
            std::vector<reducible>().swap(candidates);
            if (!sparse_collect(compact, start)) {
                profile.stop_profiling_data(kis_profile_module::reduce);
                return bh::result_status::error;
            }
        } else if (compact) {
            if (!sparse_collect(true, start)) {
                profile.stop_profiling_data(kis_profile_module::reduce);
                return bh::result_status::error;
            }
        } else {
            // No sweep follows on this path, so the flags set by mark_reason_clauses are taken
            // back here. Left in place, they would shield clauses from later reductions after they
            // stopped being reasons.
            for (const uint32_t lit : trail) {
                const assigned& a = assigned_records[lit / 2];
                if ((a.flags & assigned_flags::binary) || a.reason >= GIVEN_UNIT_REASON || a.reason < start) continue;
                clause* c = ksat_dereference_clause(a.reason);
                if (!c) break;
                c->set(clause_flags::reason, false);
            }
        }
    }
    update_conflict_limit(params::reduce_interval, stat_id::reductions, growth_sqrt, false, reduce_limit);
    if (!quiet) report();
    profile.stop_profiling_data(kis_profile_module::reduce);
    return inconsistent ? bh::result_status::unsat : bh::result_status::unknown;
}

// The first scan moves first_reducible forward to the first clause that is reducible, garbage or a
// reason; the second gathers candidates from there. Returns false when there are none, and resets
// first_reducible if the first scan found nothing at all.
bool ksat_solver::collect_reducibles(std::vector<reducible>& candidates, uint32_t start) {
    if (!ksat_dereference_clause(start)) return false;
    const uint64_t end = arena.size();
    uint64_t r = start;
    bool found = false;
    while (r < end) {
        const clause* c = reinterpret_cast<const clause*>(arena.begin() + r);
        if ((c->redundant() && !c->keep()) || c->garbage() || c->reason()) {
            found = true;
            break;
        }
        // Steps by the allocated size, because a shrunken clause still occupies its original
        // words.
        r += clause_words(allocated_size(c));
    }
    if (!found) {
        first_reducible = INVALID_LIT;
        return false;
    }
    first_reducible = static_cast<uint32_t>(r);
    const uint32_t tier2 = static_cast<uint32_t>(opt.tier2);
    while (r < end) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t n = c->size;
        if (c->redundant() && !c->garbage() && !c->keep() && !c->reason()) {
            bool candidate = true;
            if (c->used) {
                // A recent use is spent here. It saves a clause with glue up to tier2 this time,
                // while a higher glue stays a candidate in spite of it.
                c->used = static_cast<uint8_t>(c->used - 1);
                candidate = c->glue > tier2;
            }
            if (candidate) {
                // Both parts are inverted, so ascending order puts the worst first: glue 9 comes
                // before glue 3, and at equal glue size 20 comes before size 10.
                const uint64_t rank = (uint64_t(4294967295u - c->glue) << 32) | uint64_t(4294967295u - n);
                candidates.push_back({rank, static_cast<uint32_t>(r)});
            }
        }
        r += clause_words(allocated_size(c));
    }
    return !candidates.empty();
}

bool ksat_solver::sort_reducibles(std::vector<reducible>& candidates) {
    const size_t n = candidates.size();
    if (n < 2) return true;
    reducible* other = static_cast<reducible*>(ksat_malloc(n * sizeof(reducible)));
    if (!other) return false;
    radix_sort(candidates.data(), other, n, [](const reducible& r) { return r.rank; });
    ksat_free(other);
    return true;
}

void ksat_solver::reduce_reducibles(std::vector<reducible>& candidates) {
    const size_t n = candidates.size();
    // Integer division rounds down: 7 candidates at 75 percent give 5, and a single one gives 0.
    // The sort put the least useful in front, so the first ones are taken.
    const size_t target = n * static_cast<size_t>(opt.reduce_fraction) / 100;
    const uint64_t all = statistics.get(stat_id::clauses_redundant) + statistics.get(stat_id::clauses_irredundant);
    ksat_phase("reduce", stat_id::reductions, "reducing %zu (%.0f%%) out of %zu (%.0f%%) reducible clauses", target,
               n ? 100.0 * static_cast<double>(target) / static_cast<double>(n) : 0.0, n,
               all ? 100.0 * static_cast<double>(n) / static_cast<double>(all) : 0.0);
    size_t marked = 0;
    for (size_t i = 0; i < target; ++i) {
        if (candidates[i].ref == INVALID_LIT) break;
        clause* c = ksat_dereference_clause(candidates[i].ref);
        if (!c) break;
        mark_clause_as_garbage(c);
        statistics.add(stat_id::arena_garbage, clause_storage_bytes(c));
        ++marked;
    }
    statistics.add(stat_id::clauses_reduced, marked);
}

// ------------------------------------------------------------ arena

uint32_t ksat_solver::ksat_allocate_clause(uint32_t n) {
    const uint64_t need = clause_words(n);
    const uint64_t used = arena.size();
    uint64_t cap = arena.capacity();
    if (cap - used < need) {
        const arena_word* old_storage = arena.begin();
        const uint64_t old_capacity = cap;
        while (cap - used < need) {
            if (cap >= arena_word_limit) {
                BH_LOG(bh::logs::critical, bh::logs::unit_ksat,
                       "maximum arena capacity sof 2^%u %zu-byte-words %s exhausted  (consider a configuration without "
                       "'--compact')",
                       31u, sizeof(arena_word), format_bytes(clause_arena::max_words * sizeof(arena_word)));
                stop_requested.exchange(1);
                return INVALID_LIT;
            }
            cap = cap ? 2 * cap : 2;
        }
        // The memory check may refuse: reserve logs that, and the search stops.
        if (!arena.reserve(cap)) {
            stop_requested.exchange(1);
            return INVALID_LIT;
        }
        statistics.inc(stat_id::arena_resized);
        statistics.inc(stat_id::arena_enlarged);
        report_arena("enlarged arena", old_storage, old_capacity);
    }
    return arena.allocate_words(need);
}

// The old storage pointer serves for comparison alone; it may already be freed and must not be
// read.
void ksat_solver::report_arena(const char* label, const arena_word* old_storage, uint64_t old_capacity) noexcept {
    if (quiet) return;
    const uint64_t cap = arena.capacity();
    ksat_phase("arena", stat_id::arena_resized, "%s from <%zu> to <%zu> %d-byte-words = %s {%s}", label,
               static_cast<size_t>(old_capacity), static_cast<size_t>(cap), static_cast<int32_t>(sizeof(arena_word)),
               format_bytes(cap * sizeof(arena_word)), arena.begin() == old_storage ? "in place" : "moved");
}

void ksat_solver::shrink_arena() {
    const uint64_t cap = arena.capacity();
    const uint64_t used = arena.size();
    if (!quiet) {
        ksat_phase("arena", stat_id::arena_resized, "capacity of <%zu> %d-byte-words = %s", static_cast<size_t>(cap),
                   static_cast<int32_t>(sizeof(arena_word)), format_bytes(cap * sizeof(arena_word)));
        ksat_phase("arena", stat_id::arena_resized, "filled %.0f%% with <%zu> %d-byte-words = %zu (bytes)",
                   cap ? 100.0 * static_cast<double>(used) / static_cast<double>(cap) : 0.0, static_cast<size_t>(used),
                   static_cast<int32_t>(sizeof(arena_word)), static_cast<size_t>(used * sizeof(arena_word)));
    }
    // Shrinking waits until at most a quarter is filled, which keeps a fluctuating arena from
    // being moved back and forth.
    if (used > cap / 4) {
        if (!quiet) ksat_phase("arena", stat_id::arena_resized, "not shrinking since more than 25%% filled");
        return;
    }
    statistics.inc(stat_id::arena_resized);
    statistics.inc(stat_id::arena_shrunken);
    const arena_word* old_storage = arena.begin();
    // The smallest power of two that holds the content: 200 used words give 256, and an empty
    // arena gives 1. If that storage cannot be had, the arena stays as it is, so the result can be
    // ignored.
    uint64_t target = 1;
    while (target < used) target *= 2;
    (void)arena.set_capacity(target);
    report_arena("shrunken arena", old_storage, cap);
}

// Books the removal and returns the position right behind the clause; no word is freed or
// overwritten here. The sweeps turn that pointer into their next read index, so the clause header
// must still be intact.
arena_word* ksat_solver::delete_garbage_clause(clause* c) noexcept {
    const uint64_t bytes = clause_bytes(allocated_size(c));
    // Clauses marked without their share never made it into the count.
    const uint64_t garbage = statistics.get(stat_id::arena_garbage);
    // Subtracting at most the current value keeps the unsigned counter from wrapping below zero.
    statistics.sub(stat_id::arena_garbage, bytes < garbage ? bytes : garbage);
    statistics.inc(stat_id::clauses_deleted);
    return reinterpret_cast<arena_word*>(c) + bytes / sizeof(arena_word);
}

const char* ksat_solver::describe_clause(const clause* c) const noexcept {
    // The comparison goes by content, not by address, so an equal record elsewhere gets the same
    // description.
    const clause* s = static_binary_conflict.get();
    if (c->glue == s->glue && c->flags == s->flags && c->used == s->used && c->searched == s->searched &&
        c->size == s->size && s->size <= 2) {
        bool same = true;
        for (uint32_t i = 0; i < s->size && same; ++i) same = c->lit(i) == s->lit(i);
        if (same)
            return bh::format_message_cstr("static %s binary conflict clause",
                                           c->redundant() ? "redundant" : "irredundant");
    }
    const char* head =
        c->redundant() ? bh::format_message_cstr("redundant glue <%u>", static_cast<uint32_t>(c->glue)) : "irr";
    const unsigned char* at = reinterpret_cast<const unsigned char*>(c);
    const unsigned char* lo = reinterpret_cast<const unsigned char*>(arena.begin());
    const unsigned char* hi = lo + arena.size() * sizeof(arena_word);
    const bool inside = at >= lo && at + clause::header_bytes + 4ull * c->size <= hi;
    const bool show_index = !debug_mode || ((reinterpret_cast<uintptr_t>(at) & 7u) == 0 && inside);
    const char* index =
        show_index ? bh::format_message_cstr("[index=%d]", static_cast<int32_t>(arena.reference_of(c))) : "";
    // Yields texts such as "redundant glue <3> <size=5> reason clause[index=40]".
    return bh::format_message_cstr("%s <size=%u>%s%s clause%s", head, static_cast<uint32_t>(c->size),
                                   c->reason() ? " reason" : "", c->garbage() ? " garbage" : "", index);
}

}  // namespace kis
