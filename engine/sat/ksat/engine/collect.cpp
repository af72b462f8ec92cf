// Garbage collection of the clause arena. The sparse collector runs while
// watches are connected: it flushes the watch blocks, sweeps the arena from a
// start reference while dropping root-false literals and root-satisfied
// clauses (and renumbering the variables when compacting), keeps the
// irredundant clauses ahead of the redundant ones and watches the swept
// clauses again. The dense collector only squeezes garbage out of the arena.

#include <cstring>
#include <vector>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {

// The literal's new number under the compaction map, or INVALID_LIT.
inline uint32_t compacted_literal(const std::vector<uint32_t>& map, uint32_t lit) noexcept {
    // The map is indexed by variable and holds a literal; the exclusive or carries the sign over.
    // If variable 5 maps to literal 6, literal 10 becomes 6 and literal 11 becomes 7.
    const uint32_t m = map[lit / 2];
    return m == INVALID_LIT ? INVALID_LIT : (m ^ (lit & 1u));
}

// The first true literal of a clause that is the reason of an assignment.
uint32_t forced_literal(const ksat_solver& s, const clause* c) noexcept {
    // The true literal is the one the clause implied, which leads to the assignment record whose
    // reason has to follow the clause.
    for (uint32_t i = 0; i < c->size; ++i)
        if (s.values[c->lit(i)] > 0) return c->lit(i);
    return INVALID_LIT;
}

}  // namespace

// The order of steps matters. The compaction map must exist before watches and clauses are
// rewritten, and the watches of swept clauses must go before those clauses move. Binaries found
// while compacting wait for finalize_compacting, and rewatching comes last, once the references
// are final. Returns false if pushing one of those waiting binaries failed.
bool ksat_solver::sparse_collect(bool compact, uint32_t start) {
    profile.start_profiling_data(kis_profile_module::collect);
    statistics.inc(stat_id::garbage_collections);
    statistics.inc(stat_id::sparse_garbage_colls);
    const bool verbose = verbose_enough(2);
    if (verbose) report();
    uint32_t new_vars = vars;
    int64_t first_fixed = -1;
    if (compact) new_vars = compact_literals(first_fixed);
    // Runs over the old variable count, because the blocks are still filed under the old numbers.
    for (uint32_t v = 0; v < vars; ++v) {
        flush_watches_of_literal(2 * v, compact, start);
        flush_watches_of_literal(2 * v + 1, compact, start);
    }
    collected_binaries.clear();
    const uint32_t first_redundant = sparse_sweep_garbage_clauses(compact, start);
    // Root units keep no clause reason once their clause may have moved.
    for (const uint32_t lit : trail) {
        assigned& a = assigned_records[lit / 2];
        if (a.level == 0 && !(a.flags & assigned_flags::binary) && a.reason >= start && a.reason < GIVEN_UNIT_REASON)
            a.reason = GIVEN_UNIT_REASON;
    }
    bool ok = true;
    if (compact) {
        finalize_compacting(new_vars, first_fixed);
        // The triples hold new literal numbers, so they can go into the blocks only after the
        // renumbering is finished. The push stands before "&& ok", so one failure does not skip
        // the remaining ones.
        for (const binary_triple& t : collected_binaries) {
            watch_unit u;
            u.flags = t.flags;
            u.value = t.other;
            ok = ksat_push_vectors(watches[t.lit], u) && ok;
            u.value = t.lit;
            ok = ksat_push_vectors(watches[t.other], u) && ok;
        }
        std::vector<binary_triple>().swap(collected_binaries);
    }
    // A valid reference here means that some redundant clause stands before an irredundant one;
    // the reordering starts there and leaves everything in front untouched.
    if (first_redundant != INVALID_LIT) move_redundant_clauses_to_the_end(first_redundant);
    rewatch_clauses(start);
    if (verbose) report();
    if (debug_mode && !inconsistent) (void)statistics.check_statistics();
    profile.stop_profiling_data(kis_profile_module::collect);
    return ok;
}

// Filters one block in place: q counts the units kept and never overtakes i, so no unread unit is
// overwritten. Binary watches are dropped or renumbered at once, while watches of large clauses
// are dropped if the sweep is about to visit their clause.
void ksat_solver::flush_watches_of_literal(uint32_t lit, bool compact, uint32_t start) {
    watch_block& b = watches[lit];
    if (b.size == 0) return;
    const int8_t root = fixed_value(lit);
    // Without a new number the literal keeps no binary clause either.
    const bool unmapped = compact && compacted_literal(compact_map, lit) == INVALID_LIT;
    watch_unit* base = watch_store.stack_data.data() + b.first;
    uint64_t q = 0;
    for (uint64_t i = 0; i < b.size; ++i) {
        watch_unit u = base[i];
        if (u.binary()) {
            const uint32_t other = u.value;
            // The condition reads the same from both literals, so both sides drop their unit while
            // delete_binary is called from one of them. A binary clause with a root-true literal
            // is satisfied for good.
            if (root > 0 || fixed_value(other) > 0 || unmapped ||
                (compact && compacted_literal(compact_map, other) == INVALID_LIT)) {
                // Deleted once, from the smaller literal's side.
                if (lit < other) delete_binary(u.redundant(), lit, other);
                continue;
            }
            // The literal inside the unit gets its new number now, although the block itself is
            // still found under the old one.
            if (compact) u.value = compacted_literal(compact_map, other);
            u.flags = static_cast<uint16_t>(u.flags | watch_flags::valid);
            base[q++] = u;
            continue;
        }
        // A lone first unit at the end of the block has no reference to go with it and is dropped.
        if (i + 1 >= b.size) break;
        const watch_unit tail = base[++i];
        // Clauses from start on are watched again after the sweep; those
        // before it keep their watches unless the literal is fixed.
        if (root != 0 || tail.value >= start) continue;
        base[q++] = u;
        base[q++] = tail;
    }
    // The units behind the kept ones are freed and counted before the size shrinks. A push may
    // later take them as spare room.
    for (uint64_t i = q; i < b.size; ++i) base[i].make_free();
    watch_store.usable += b.size - q;
    b.size = q;
}

// Squeezes the arena in place from start on: src reads and dst writes. Garbage and satisfied
// clauses vanish, root-false literals are cut out, clauses left with two literals move to the
// watch blocks, and the rest are written back with a fresh header. Returns the first redundant
// clause if an irredundant one follows it, else INVALID_LIT.
uint32_t ksat_solver::sparse_sweep_garbage_clauses(bool compact, uint32_t start) {
    // Rewritten clauses go to the checker whenever it runs and to the proof
    // whenever one is written (not only in debug mode with proofs on): left
    // out of either, its later deletions would name clauses it never held.
    const bool check = checker_on() || proof_written();
    const uint64_t end = arena.size();
    arena_word* words = arena.begin();
    const uint32_t lits_count = 2 * vars;
    // Known before the sweep: the last irredundant clause ahead of the region,
    // or the region start standing for one that may lie in it.
    uint32_t region_last = INVALID_LIT;
    if (start != 0 && last_irredundant != INVALID_LIT)
        region_last = last_irredundant < start ? last_irredundant : start;
    // Each irredundant clause written back replaces this starting value with its own new
    // reference.
    uint32_t new_last_irredundant = region_last;
    uint32_t new_first_reducible = INVALID_LIT, first_redundant = INVALID_LIT;
    uint64_t src = start, dst = start;
    uint64_t flushed = 0, satisfied_count = 0, garbage_count = 0;
    std::vector<uint32_t> old_form, new_form;
    while (src < end) {
        clause* c = reinterpret_cast<clause*>(words + src);
        const uint32_t src_ref = static_cast<uint32_t>(src);
        const bool was_last = src_ref == last_irredundant;
        if (c->garbage()) {
            // src moves on while dst stays, so the next surviving clause is written over the gap.
            src = static_cast<uint64_t>(delete_garbage_clause(c) - words);
            ++garbage_count;
            if (was_last) new_last_irredundant = region_last == INVALID_LIT ? INVALID_LIT : start;
            continue;
        }
        // The header is read into locals first: when dst lies closely behind src, literals written
        // to the new record can land on the old header.
        const uint64_t src_words = clause_words(allocated_size(c));
        const uint32_t glue = c->glue;
        const uint8_t fl = c->flags;
        const uint8_t used = c->used;
        const uint32_t n = c->size;
        const bool redundant = (fl & clause_flags::redundant) != 0;
        const bool reason = (fl & clause_flags::reason) != 0;
        clause* d = reinterpret_cast<clause*>(words + dst);
        bool satisfied = false, lost = false;
        uint32_t kept = 0, forced = INVALID_LIT, false_lit = INVALID_LIT;
        bool forced_seen = false;
        if (check) {
            old_form.clear();
            new_form.clear();
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t l = c->lit(i);
            if (l >= lits_count) {
                BH_LOG(bh::logs::error, bh::logs::unit_ksat,
                       "Error in sparse_sweep_garbage_clauses: src lit[idx=%d] = `%d`  >  count of lits = `%d` _ "
                       "{src_index = %zd}",
                       static_cast<int32_t>(i), static_cast<int32_t>(l), static_cast<int32_t>(lits_count),
                       static_cast<int64_t>(src));
                break;
            }
            if (check) old_form.push_back(l);
            const int8_t v = values[l];
            // A value counts here only if it was assigned on the root level. Values from higher
            // levels can be undone, so literals with such values must stay in the clause.
            const bool root = v != 0 && assigned_records[l / 2].level == 0;
            if (root && v < 0) {
                ++flushed;
                continue;
            }
            if (root) {
                satisfied = true;
                break;
            }
            if (v > 0) {
                // Only a single true literal can be the implied one; a second one resets forced to
                // INVALID_LIT, and the reason update then logs that instead of guessing.
                forced = forced_seen ? INVALID_LIT : l;
                forced_seen = true;
            } else if (v < 0) {
                false_lit = l;
            }
            uint32_t w = l;
            if (compact) {
                w = compacted_literal(compact_map, l);
                if (w == INVALID_LIT) {
                    // One literal without a new number removes the whole clause, since cutting out
                    // just that literal would make the clause stronger than it was.
                    lost = true;
                    break;
                }
            }
            // The shortened form is recorded in the old numbers, like old_form, so checker and
            // proof see both versions in one numbering.
            if (check) new_form.push_back(l);
            // Writes never pass the reads: dst <= src.
            d->set_lit(kept++, w);
        }
        src += src_words;
        // dst has not moved, so the literals copied so far are simply overwritten by the next
        // clause.
        if (satisfied || lost) {
            if (lost && !redundant)
                BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "compacting: clause with a dropped variable removed");
            statistics.dec(redundant ? stat_id::clauses_redundant : stat_id::clauses_irredundant);
            ++satisfied_count;
            if (check) {
                // The literals after the one that ended the copy are still in place.
                for (uint32_t i = static_cast<uint32_t>(old_form.size()); i < n; ++i) old_form.push_back(c->lit(i));
                checker_remove_literals(old_form.size(), old_form.data());
                if (proof_written()) {
                    proof_add_literals(old_form.size(), old_form.data());
                    proof_delete_line();
                }
            }
            if (was_last) new_last_irredundant = region_last == INVALID_LIT ? INVALID_LIT : start;
            continue;
        }
        // The shortened clause is added before the longer one is deleted, because it follows from
        // the longer one: with c false on the root level, (a b) is added first and then (a b c) is
        // removed. Clauses that keep all their literals need no entry.
        if (check && kept != n) {
            checker_add_literals(new_form.size(), new_form.data());
            if (proof_written()) proof_add_clause_literals(new_form.size(), new_form.data());
            checker_remove_literals(old_form.size(), old_form.data());
            if (proof_written()) {
                proof_add_literals(old_form.size(), old_form.data());
                proof_delete_line();
            }
        }
        // A clause shrunk to two literals leaves the arena for good: it becomes two watch units,
        // and dst stays where it is. It still counts as a clause, so the redundant and irredundant
        // counters are not touched.
        if (kept == 2) {
            const uint32_t a = d->lit(0), o = d->lit(1);
            const uint16_t wf = static_cast<uint16_t>(watch_flags::binary | watch_flags::valid |
                                                      (redundant ? watch_flags::redundant : 0));
            if (compact) {
                // The blocks are still in the old numbering, so the new literals wait in
                // collected_binaries until sparse_collect stores them.
                collected_binaries.push_back({a, o, wf});
            } else {
                watch_unit u;
                u.flags = wf;
                u.value = o;
                ksat_push_vectors(watches[a], u);
                u.value = a;
                ksat_push_vectors(watches[o], u);
            }
            // The assignment pointed at an arena record that is going away, so its reason becomes
            // the other literal, marked as binary. When compacting this is not needed, as root
            // reasons turn into given units after the sweep.
            if (reason && !compact) {
                if (forced == INVALID_LIT) {
                    BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                           "sparse_sweep_garbage_clauses: forced == INVALID_LIT(%d)",
                           static_cast<int32_t>(INVALID_LIT));
                } else {
                    const uint32_t other = forced == a ? o : a;
                    if (false_lit == INVALID_LIT || other != false_lit)
                        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                               "sparse_sweep_garbage_clauses: other == INVALID_LIT(%d)",
                               static_cast<int32_t>(INVALID_LIT));
                    assigned& r = assigned_records[forced / 2];
                    r.reason = other;
                    r.flags = static_cast<uint8_t>((r.flags | assigned_flags::binary) & ~assigned_flags::redundant);
                    if (redundant) r.flags = static_cast<uint8_t>(r.flags | assigned_flags::redundant);
                }
            }
            if (was_last) new_last_irredundant = region_last == INVALID_LIT ? INVALID_LIT : start;
            continue;
        }
        d->reserved = 0;
        d->glue = glue;
        // The rewritten record takes exactly the room of its kept literals, so the shrunken flag
        // no longer applies. The reason flag has done its job and is dropped too, which leaves the
        // clause open to later reductions.
        d->flags = static_cast<uint8_t>(fl & ~(clause_flags::shrunken | clause_flags::reason));
        d->used = used;
        // The old search position may lie behind the end of the shortened clause, so it starts
        // again at the first unwatched literal.
        d->searched = 2;
        d->size = kept;
        const uint32_t ref = static_cast<uint32_t>(dst);
        // Done after the header is complete, because the assignment now has to name the clause's
        // new place.
        if (reason && !compact) update_large_reason(forced, d);
        if (!redundant) {
            new_last_irredundant = ref;
        } else {
            if (first_redundant == INVALID_LIT) first_redundant = ref;
            if (new_first_reducible == INVALID_LIT && !(fl & clause_flags::keep)) new_first_reducible = ref;
        }
        dst += clause_words(kept);
    }
    // A reducible clause in front of the swept region keeps its place and is still the first one.
    if (first_reducible != INVALID_LIT && first_reducible < start) new_first_reducible = first_reducible;
    first_reducible =
        new_first_reducible != INVALID_LIT && new_first_reducible < dst ? new_first_reducible : INVALID_LIT;
    last_irredundant =
        new_last_irredundant != INVALID_LIT && new_last_irredundant < dst ? new_last_irredundant : INVALID_LIT;
    const uint64_t freed = (end - dst) * sizeof(arena_word);
    if (!quiet) {
        const uint64_t gone = garbage_count + satisfied_count;
        if (flushed)
            ksat_phase("collect", stat_id::garbage_collections, "flushed %zu falsified literals in large clauses",
                       static_cast<size_t>(flushed));
        if (satisfied_count)
            ksat_phase("collect", stat_id::garbage_collections, "flushed %zu satisfied large clauses %.0f%%",
                       static_cast<size_t>(satisfied_count), 100.0 * static_cast<double>(satisfied_count) / gone);
        if (garbage_count)
            ksat_phase("collect", stat_id::garbage_collections, "flushed %zu large garbage clauses %.0f%%",
                       static_cast<size_t>(garbage_count), 100.0 * static_cast<double>(garbage_count) / gone);
        ksat_phase("collect", stat_id::garbage_collections, "collected %s in total", format_bytes(freed));
        if (metrics) statistics.add(stat_id::allocated_collected, freed);
    }
    statistics.add(stat_id::flushed, flushed);
    // The cut keeps the spare room, and shrink_arena then decides whether to give it back. That
    // can move the storage, so the local pointer into the arena must not be used from here on.
    arena.shrink_to(dst, false);
    shrink_arena();
    // With the first redundant clause at 40 and the last irredundant one at 96, the result is 40;
    // with the irredundant one at 20 the order is already right and no move is needed.
    return first_redundant != INVALID_LIT && last_irredundant != INVALID_LIT && first_redundant < last_irredundant
               ? first_redundant
               : INVALID_LIT;
}

// Points the assignment of the forced literal at the clause's present place, so it must be called
// once the record has arrived there. Without a forced literal it logs an error and leaves both the
// assignment and the flag alone.
void ksat_solver::update_large_reason(uint32_t forced, const clause* c) {
    if (forced == INVALID_LIT) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "update_large_reason: forced == INVALID_LIT(%d) ",
               static_cast<int32_t>(INVALID_LIT));
        return;
    }
    assigned_records[forced / 2].reason = reference_of(c);
    const_cast<clause*>(c)->set(clause_flags::reason, false);
}

void ksat_solver::move_redundant_clauses_to_the_end(uint32_t ref) {
    statistics.inc(stat_id::moved);
    if (!ksat_dereference_clause(ref)) return;
    const uint64_t end = arena.size();
    ksat_phase("move", stat_id::moved, "moving redundant clauses of %s to the end",
               format_bytes((end - ref) * sizeof(arena_word)));
    // The sweep cleared the reason flags, so they are set again for the clauses that may move now.
    mark_reason_clauses(ref);
    std::vector<arena_word> saved;
    arena_word* words = arena.begin();
    uint64_t src = ref, dst = ref;
    uint32_t new_last_irredundant = INVALID_LIT;
    while (src < end) {
        clause* c = reinterpret_cast<clause*>(words + src);
        // The plain size is enough here: the sweep has just rebuilt these records without slack.
        const uint64_t w = clause_words(c->size);
        if (c->redundant()) {
            // Redundant clauses are copied aside before irredundant ones slide down over their
            // words.
            saved.insert(saved.end(), words + src, words + src + w);
        } else {
            // Source and target can overlap when the gap is shorter than the clause, which memmove
            // allows and memcpy does not.
            if (dst != src) std::memmove(words + dst, words + src, w * sizeof(arena_word));
            clause* d = reinterpret_cast<clause*>(words + dst);
            new_last_irredundant = static_cast<uint32_t>(dst);
            if (d->reason()) update_large_reason(forced_literal(*this, d), d);
            dst += w;
        }
        src += w;
    }
    uint32_t new_first_reducible = INVALID_LIT;
    if (!saved.empty()) std::memcpy(words + dst, saved.data(), saved.size() * sizeof(arena_word));
    // Nothing is dropped in the move, so this equals the old end of the arena.
    const uint64_t last = dst + saved.size();
    while (dst < last) {
        clause* d = reinterpret_cast<clause*>(words + dst);
        if (new_first_reducible == INVALID_LIT && !d->keep()) new_first_reducible = static_cast<uint32_t>(dst);
        // The moved redundant clauses can be reasons as well; their assignments are updated once
        // the records lie in their final order.
        if (d->reason()) update_large_reason(forced_literal(*this, d), d);
        dst += clause_words(d->size);
    }
    // Without an irredundant clause in the moved part, the earlier value remains valid.
    if (new_last_irredundant != INVALID_LIT) last_irredundant = new_last_irredundant;
    first_reducible = new_first_reducible;
}

// Restores the watches that flush_watches_of_literal dropped for clauses from start on. It must
// see the same start, or clauses would end up watched twice or not at all.
void ksat_solver::rewatch_clauses(uint32_t start) {
    if (start != 0 && !ksat_dereference_clause(start)) return;
    const uint64_t end = arena.size();
    uint64_t r = start;
    while (r < end) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t n = c->size;
        // A clause of size 0 has nothing to watch, and the walk ends there with a warning.
        if (n == 0) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "rewatch_clauses: clause size = 0; (%d)",
                   static_cast<int32_t>(r));
            return;
        }
        watch_large_clause(c, static_cast<uint32_t>(r));
        r += clause_words(allocated_size(c));
    }
}

// ------------------------------------------------------------ collection without watches

void ksat_solver::dense_collect() {
    profile.start_profiling_data(kis_profile_module::collect);
    statistics.inc(stat_id::garbage_collections);
    statistics.inc(stat_id::dense_garbage_colls);
    const bool verbose = verbose_enough(2);
    if (verbose) report();
    dense_sweep_garbage_clauses();
    if (verbose) report();
    profile.stop_profiling_data(kis_profile_module::collect);
}

// Closes the gaps left by garbage clauses from the beginning of the arena and corrects
// first_reducible, last_irredundant and the reasons on the trail. Literals are neither dropped nor
// renumbered, and watch blocks are not touched.
void ksat_solver::dense_sweep_garbage_clauses() {
    std::vector<std::pair<uint32_t, uint32_t>> moved;
    const uint64_t end = arena.size();
    arena_word* words = arena.begin();
    uint64_t src = 0, dst = 0, garbage_count = 0;
    uint32_t new_first_reducible = INVALID_LIT, new_last_irredundant = INVALID_LIT;
    while (src < end) {
        clause* c = reinterpret_cast<clause*>(words + src);
        if (c->garbage()) {
            src = static_cast<uint64_t>(delete_garbage_clause(c) - words);
            ++garbage_count;
            continue;
        }
        const uint64_t src_words = clause_words(allocated_size(c));
        const uint32_t n = c->size;
        // Copies the header and the current literals alone, so the slack of a shrunken clause is
        // lost in the move. The flag is cleared right after, because the new slot fits the size.
        if (dst != src) std::memmove(words + dst, words + src, clause::header_bytes + 4ull * n);
        clause* d = reinterpret_cast<clause*>(words + dst);
        d->set(clause_flags::shrunken, false);
        // Records the old and new reference of each survivor. src only grows, so the list is
        // sorted by old reference, as the binary search below requires.
        moved.emplace_back(static_cast<uint32_t>(src), static_cast<uint32_t>(dst));
        if (d->redundant()) {
            if (new_first_reducible == INVALID_LIT && !d->keep()) new_first_reducible = static_cast<uint32_t>(dst);
        } else {
            new_last_irredundant = static_cast<uint32_t>(dst);
        }
        src += src_words;
        dst += clause_words(n);
    }
    first_reducible = new_first_reducible;
    last_irredundant = new_last_irredundant;
    // Root reasons follow their clause, or become given units.
    for (const uint32_t lit : trail) {
        assigned& a = assigned_records[lit / 2];
        if ((a.flags & assigned_flags::binary) || a.reason >= GIVEN_UNIT_REASON) continue;
        // Pairing the reference with 0 finds the entry with that old reference, whatever its new
        // one. Given (0,0), (12,8) and (20,16), reason 12 becomes 8, while reason 8 lands on the
        // entry for 12, does not match and becomes a given unit.
        auto it = std::lower_bound(moved.begin(), moved.end(), std::make_pair(a.reason, 0u));
        if (it != moved.end() && it->first == a.reason)
            a.reason = it->second;
        else
            a.reason = GIVEN_UNIT_REASON;
    }
    const uint64_t freed = (end - dst) * sizeof(arena_word);
    ksat_phase("collect", stat_id::garbage_collections, "flushed <%zu> large garbage clauses",
               static_cast<size_t>(garbage_count));
    ksat_phase("collect", stat_id::garbage_collections, "collected %s in total", format_bytes(freed));
    if (metrics) statistics.add(stat_id::allocated_collected, freed);
    // The arena is cut only after the trail has been corrected; shrink_arena may then move the
    // remaining words to smaller storage, which leaves the references valid.
    arena.shrink_to(dst, false);
    shrink_arena();
}

}  // namespace kis
