/*
 * Assigns literals, propagates them through the watch lists, undoes them on backtracking and
 * finally extends a solution to eliminated variables. The trail is both the record of assignments
 * and the work queue: propagate_trail and probing_propagate take the literal at `propagated`, and
 * the walk over its watch block appends whatever it implies to the same trail. Watches that move
 * to another literal are parked in delayed_watches and pushed once that walk is over. Implied
 * literals may belong to a level below the current one, which shapes both the level computation
 * and backtracking.
 */
#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
inline constexpr uint8_t flag_fixed = 1u << 5;
inline constexpr uint16_t valid_only = watch_flags::valid;
}  // namespace

// ------------------------------------------------------------ assignment

void ksat_solver::assign_literal(bool probing_now, uint32_t lvl, bool binary, bool redundant, uint32_t lit,
                                 uint32_t reason) {
    // A literal is twice its variable plus a sign bit, so 6 and 7 are the two literals of variable
    // 3. Both values are written together because the walk looks values up by literal and does not
    // negate.
    const uint32_t idx = lit / 2;
    values[lit] = 1;
    values[lit ^ 1] = -1;
    --unassigned;
    if (lvl == 0) {
        flags[idx] |= flag_fixed;
        deactivate_variable(idx);
        statistics.inc(stat_id::units);
        // Root units are recorded under their external number, negated for an odd literal; a
        // variable beyond export_table yields 0.
        const int32_t e = idx < export_table.size() ? export_table[idx] : 0;
        units.push_back((lit & 1) ? -e : e);
        // Counts root assignments since the last flush, which tells the propagation loops whether
        // there is a trail to clear at level 0.
        ++unflushed;
        // A given unit is reported by assign_unit, which chooses between the checked and unchecked
        // form; reporting it here as well would log it twice.
        if (reason != GIVEN_UNIT_REASON) {
            checker_add_unit(lit);
            proof_add_unit(lit);
        }
    }
    const uint32_t pos = static_cast<uint32_t>(trail.size());
    trail.push_back(lit);
    if (!probing_now) saved_phases[idx] = (lit & 1) ? int8_t(-1) : int8_t(1);
    assigned& a = assigned_records[idx];
    a.level = lvl;
    a.trail = pos;
    a.reason = reason;
    a.flags = static_cast<uint8_t>((binary ? assigned_flags::binary : 0) | (redundant ? assigned_flags::redundant : 0));
}

void ksat_solver::assign_unit(uint32_t lit, bool checked) {
    assign_literal(probing, 0, false, false, lit, GIVEN_UNIT_REASON);
    if (checked) checker_add_unit(lit);
    else checker_add_unchecked(1, &lit);
    proof_add_unit(lit);
}

// The implied literal takes the level of the other literal, not the current level, so it can stand
// on the trail above literals of higher levels. If that level is 0 it becomes a root unit.
void ksat_solver::assign_with_binary_reason(bool redundant, uint32_t lit, uint32_t other) {
    assign_literal(probing, assigned_records[other / 2].level, true, redundant, lit, other);
}

void ksat_solver::assign_with_clause_reason(uint32_t lit, uint32_t ref, const clause* c) {
    assign_literal(probing, ksat_assignment_level(lit, c), false, false, lit, ref);
}

// Highest level among the other literals, which must all be false: levels 2, 5 and 3 give 5, and a
// clause with no other literal gives 0. An out-of-range or non-false literal is logged and ends
// the scan with the maximum found so far.
uint32_t ksat_solver::ksat_assignment_level(uint32_t lit, const clause* c) const noexcept {
    uint32_t res = 0;
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t other = c->lit(i);
        if (other == lit) continue;
        if (other >= 2ull * vars) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "assignment level: other (%d) > lit count (%d)",
                   static_cast<int32_t>(other), static_cast<int32_t>(2 * vars));
            break;
        }
        if (values[other] >= 0) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "assignment level: values[other] >= 0. (other = %d, value = %d)",
                   static_cast<int32_t>(other), static_cast<int32_t>(values[other]));
            break;
        }
        const uint32_t l = assigned_records[other / 2].level;
        if (l > res) res = l;
    }
    return res;
}

// ------------------------------------------------------------ propagation

namespace {

// Reports of the walk, kept out of its loop so its locals stay in registers.
[[gnu::noinline, gnu::cold]] void report_block_size(int64_t size, uint32_t lit, int64_t capacity) {
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Invalid size [%zd] in watch_block <%d>. (capacity = %zd)", size,
           static_cast<int32_t>(lit), capacity);
}

[[gnu::noinline, gnu::cold]] void report_invalid_tail(int64_t p, int64_t q) {
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "<tail> has invalid value: p = %zd, q = %zd", p, q);
}

// The assignment of a propagated literal above the root, inline; the root
// case goes through the full routine.
[[gnu::always_inline]] inline void assign_propagated(ksat_solver& s, bool probing_now, uint32_t lvl, bool binary,
                                                     bool redundant, uint32_t lit, uint32_t reason, int8_t* vals) {
    // Root assignments also need the unit list, the variable's deactivation and the proof, which
    // only assign_literal handles.
    if (lvl == 0) [[unlikely]] {
        s.assign_literal(probing_now, lvl, binary, redundant, lit, reason);
        return;
    }
    // From here on this must stay in step with assign_literal, which writes the same fields for a
    // literal above the root.
    const uint32_t idx = lit / 2;
    vals[lit] = 1;
    vals[lit ^ 1] = -1;
    --s.unassigned;
    const uint32_t pos = static_cast<uint32_t>(s.trail.size());
    s.trail.push_back(lit);
    if (!probing_now) s.saved_phases[idx] = (lit & 1) ? int8_t(-1) : int8_t(1);
    assigned& a = s.assigned_records[idx];
    a.level = lvl;
    a.trail = pos;
    a.reason = reason;
    a.flags = static_cast<uint8_t>((binary ? assigned_flags::binary : 0) | (redundant ? assigned_flags::redundant : 0));
}

// The walk over one literal's block, one copy per propagation flavour and
// per checked or unchecked clause access.
template <propagation_type type, bool checked>
clause* propagate_block(ksat_solver& s, const clause* ignore, uint32_t lit) {
    // Assigning lit falsifies not_lit, so only the clauses watching not_lit can become unit or
    // conflicting.
    const uint32_t not_lit = lit ^ 1;
    watch_block& block = s.watches[not_lit];
    if (block.size > block.capacity) [[unlikely]] {
        report_block_size(static_cast<int64_t>(block.size), not_lit, static_cast<int64_t>(block.capacity));
        block.size = block.capacity;
    }
    const uint64_t block_size = block.size;
    const uint32_t lvl = s.assigned_records[lit / 2].level;
    // Every assigned literal is at the current level or below: a clause whose
    // watch of the current level's literal is falsified propagates at that level.
    const bool top_level = type != propagation_type::probe && !checked && lvl == s.level;
    const bool probing_now = s.probing;
    watch_unit* const units = s.watch_store.stack_data.data();
    watch_unit* const base = units + block.first;
    watch_unit* const end = base + block_size;
    // A binary clause takes one unit, holding its other literal; a longer one takes two, a
    // blocking literal and then its arena reference. p reads and q writes, compacting the block in
    // place, and q never passes p.
    watch_unit* p = base;
    watch_unit* q = base;
    // Estimated memory cost of the walk, one tick plus one per started group of 32 units: 40 units
    // give 1 + 71 / 32 = 3. Clause visits and assignments add to it below.
    uint64_t w = 1 + (block_size + 31) / 32;
    clause* conflict = nullptr;
    int8_t* const vals = s.values.data();
    arena_word* const words = s.arena.begin();
    const uint64_t arena_size = s.arena.size();

    while (p != end) {
        // Units are handled as value and flags so they stay in registers.
        const uint32_t b = p->value;
        const uint16_t head_flags = p->flags;
        // Units are copied down before they are judged, so keeping a watch needs no further step
        // and dropping a large one is just q -= 2.
        if (q != p) {
            q->value = b;
            q->flags = head_flags;
        }
        ++p;
        ++q;
        if (!(head_flags & watch_flags::valid)) [[unlikely]]
            continue;
        const bool head_redundant = (head_flags & watch_flags::redundant) != 0;
        const int8_t v = vals[b];
        if (head_flags & watch_flags::binary) {
            if (v > 0) continue;
            if (v < 0) {
                // Binary clauses are not in the arena here, so the conflict is built in one shared
                // record. The next binary conflict overwrites it, so the caller must be done with
                // it by then.
                clause* c = s.static_binary_conflict.get();
                c->set_lit(0, not_lit);
                c->set_lit(1, b);
                c->set(clause_flags::redundant, head_redundant);
                conflict = c;
                // Warmup walks on past conflicts and returns the last one found; the other
                // flavours stop at the first.
                if constexpr (type != propagation_type::warmup) break;
            } else {
                assign_propagated(s, probing_now, lvl, true, head_redundant, b, not_lit, vals);
                ++w;
            }
            continue;
        }
        if (p == end) [[unlikely]]
            break;
        const uint32_t ref = p->value;
        const uint16_t tail_flags = p->flags;
        if (q != p) {
            q->value = ref;
            q->flags = tail_flags;
        }
        ++p;
        ++q;
        if (!(tail_flags & watch_flags::valid)) [[unlikely]] {
            report_invalid_tail(static_cast<int64_t>(p - base), static_cast<int64_t>(q - base));
            continue;
        }
        // A true blocking literal shows the clause is satisfied without loading it. The test waits
        // until the tail is copied, since both units of the pair must be passed together.
        if (v > 0) continue;
        // Fetch the next large watch's clause while this one is handled.
        if (p + 1 < end && !p->binary() && (p + 1)->value < arena_size && vals[p->value] <= 0)
            __builtin_prefetch(words + (p + 1)->value);
        clause* c;
        if constexpr (checked)
            c = s.ksat_dereference_clause(ref);
        else
            c = ref < arena_size ? reinterpret_cast<clause*>(words + ref) : nullptr;
        if (!c) [[unlikely]] {
            // The units not read stay in the block.
            while (p != end) *q++ = *p++;
            break;
        }
        // While probing, one clause can be treated as absent. Its watch stays in the block, and
        // the visit is not counted in the ticks.
        if constexpr (type == propagation_type::probe)
            if (c == ignore) continue;
        ++w;
        if (c->garbage()) [[unlikely]] {
            // Takes back the head and tail just copied, so watches of garbage clauses vanish as
            // the walk meets them.
            q -= 2;
            continue;
        }
        // The watched literals sit in positions 0 and 1, so xor cancels not_lit and leaves the
        // other one whichever position it has: 6 ^ 9 ^ 6 = 9. This breaks if not_lit is not among
        // the first two.
        const uint32_t o = c->lit(0) ^ c->lit(1) ^ not_lit;
        const int8_t u = vals[o];
        if (u > 0) {
            // The other watch is true, so it becomes the blocking literal and the next visit can
            // skip the clause without loading it.
            watch_unit* h = q - 2;
            h->value = o;
            h->flags = static_cast<uint16_t>((h->flags & ~watch_flags::mask) | valid_only);
            continue;
        }
        const uint32_t n = c->size;
        const uint32_t stored = c->searched;
        // The search for a new watch resumes where the last one ended and then wraps round: with n
        // = 6 and searched = 4 it tries positions 4, 5, 2, 3. A stored position outside 2 to n - 1
        // restarts at 2, past the two watches.
        const uint32_t searched = stored < 2 || stored >= n ? 2 : stored;
        uint32_t k = n;
        uint32_t r = 0;
        for (uint32_t i = searched; i < n; ++i) {
            const uint32_t x = c->lit(i);
            if (vals[x] >= 0) {
                k = i;
                r = x;
                break;
            }
        }
        if (k == n)
            for (uint32_t i = 2; i < searched; ++i) {
                const uint32_t x = c->lit(i);
                if (vals[x] >= 0) {
                    k = i;
                    r = x;
                    break;
                }
            }
        if (k != n) {
            c->searched = k;
            // The watch leaves this block: r takes a watched position and not_lit goes into the
            // slot r had, so the first two literals are again the watched ones. As r is not false,
            // its block is never the one being walked.
            q -= 2;
            c->set_lit(0, o);
            c->set_lit(1, r);
            c->set_lit(k, not_lit);
            // The end of the receiving block is written when the delayed watches are pushed.
            const watch_block& to = s.watches[r];
            __builtin_prefetch(units + to.first + to.size, 1);
            // Queued as three units, namely the literal to watch, the blocking literal and the
            // clause reference. The walk holds raw pointers into the watch store, so nothing is
            // pushed there until it ends.
            watch_unit t;
            t.flags = 0;
            t.value = r;
            s.delayed_watches.push_back(t);
            t.value = o;
            s.delayed_watches.push_back(t);
            t.value = ref;
            s.delayed_watches.push_back(t);
            ++w;
        } else if (u == 0) {
            // Outside the shortcut another false literal may have a higher level than lit: with
            // lit at level 3 and another at 5, o is assigned at 5.
            const uint32_t alvl = top_level ? lvl : s.ksat_assignment_level(o, c);
            assign_propagated(s, probing_now, alvl, false, false, o, ref, vals);
            ++w;
        } else {
            conflict = c;
            if constexpr (type != propagation_type::warmup) break;
        }
    }
    s.ticks += w;
    // After an early stop the unread units must survive. They are shifted down over the gap, or,
    // if nothing was dropped, they already lie in place and q just jumps to the end.
    if (p != end) {
        if (q != p)
            while (p != end) *q++ = *p++;
        else
            q = end;
    }
    const uint64_t kept = static_cast<uint64_t>(q - base);
    if (kept < block_size) {
        // Units past the kept part are marked free and credited to usable, two for each large
        // watch dropped or moved away.
        for (watch_unit* f = q; f != end; ++f) f->make_free();
        s.watch_store.usable += block_size - kept;
        block.size = kept;
    }
    if (!s.delayed_watches.empty()) s.ksat_watch_large_delayed();
    return conflict;
}

// Asks for the first units of the block visited when lit is propagated.
inline void fetch_block_of(const ksat_solver& s, uint32_t lit) noexcept {
    const uint32_t not_lit = lit ^ 1;
    if (not_lit >= s.watches.size()) return;
    const watch_block& b = s.watches[not_lit];
    __builtin_prefetch(s.watch_store.stack_data.data() + b.first);
}

}  // namespace

// Turns the run-time type and debug_mode into template arguments, so the walk itself does not
// branch on them. The ignored clause matters only to the probe flavour, and the default case
// serves warmup.
clause* ksat_solver::propagate_literal_full(const clause* ignore, uint32_t lit, propagation_type type) {
    if ((lit ^ 1) >= 2ull * vars) [[unlikely]] {
        (void)is_valid_index(lit ^ 1);
        return nullptr;
    }
    if (debug_mode) {
        switch (type) {
            case propagation_type::search: return propagate_block<propagation_type::search, true>(*this, ignore, lit);
            case propagation_type::probe: return propagate_block<propagation_type::probe, true>(*this, ignore, lit);
            default: return propagate_block<propagation_type::warmup, true>(*this, ignore, lit);
        }
    }
    switch (type) {
        case propagation_type::search: return propagate_block<propagation_type::search, false>(*this, ignore, lit);
        case propagation_type::probe: return propagate_block<propagation_type::probe, false>(*this, ignore, lit);
        default: return propagate_block<propagation_type::warmup, false>(*this, ignore, lit);
    }
}

namespace {

// Reports of the delayed pushes; each ends the walk but the last.
[[gnu::noinline, gnu::cold]] void report_delayed(int kind, uint32_t a, uint32_t b) {
    switch (kind) {
        case 0:
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Error in watch large (triple) delayed, lit = <%d>",
                   static_cast<int32_t>(a));
            break;
        case 1:
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Error in watch large (triple) delayed, watch lit = <%d>",
                   static_cast<int32_t>(a));
            break;
        case 2:
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Error in watch large (triple) delayed: watch lit (%d) binary flag",
                   static_cast<int32_t>(a));
            break;
        case 3:
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                   "Error in watch large (triple) delayed: lit(%d) >= literal count (%d)", static_cast<int32_t>(a),
                   static_cast<int32_t>(b));
            break;
        default:
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "watching is disable in ksat_push_blocking_watch(): blocking <%d>, ref <%u>",
                   static_cast<int32_t>(a), b);
            break;
    }
}

}  // namespace

// Pushes the triples queued by the walk, each as a blocking watch on its first literal. A
// malformed triple is reported and ends the loop, while with watching disabled each triple is
// reported and skipped.
void ksat_solver::ksat_watch_large_delayed() {
    const watch_unit* const d = delayed_watches.data();
    const size_t n = delayed_watches.size();
    const uint64_t literals = 2ull * vars;
    const bool fast = watching && !debug_mode;
    for (size_t i = 0; i < n; i += 3) {
        if (i + 1 >= n) [[unlikely]] {
            report_delayed(0, d[i].value, 0);
            break;
        }
        if (i + 2 >= n) [[unlikely]] {
            report_delayed(1, d[i + 1].value, 0);
            break;
        }
        const uint32_t l = d[i].value;
        const uint32_t b = d[i + 1].value;
        const uint32_t r = d[i + 2].value;
        if (d[i + 1].binary()) [[unlikely]] {
            report_delayed(2, b, 0);
            break;
        }
        if (l >= literals) [[unlikely]] {
            report_delayed(3, l, static_cast<uint32_t>(2 * vars));
            break;
        }
        if (!watching) [[unlikely]] {
            report_delayed(4, b, r);
            continue;
        }
        watch_block& blk = watches[l];
        // The shortcut needs a block already in use with two spare units: size 6 of capacity 8
        // qualifies, size 7 does not. Otherwise ksat_push_blocking_watch does the work.
        if (fast && blk.first != 0 && blk.size != 0 && blk.size + 2 <= blk.capacity) {
            // Both units fit into the block's own spare room.
            watch_unit* at = watch_store.stack_data.data() + blk.first + blk.size;
            at[0].value = b;
            at[0].flags = watch_flags::valid;
            at[1].value = r;
            at[1].flags = watch_flags::valid;
            blk.size += 2;
            // Mirrors the credit given when a walk frees units; usable must follow both changes.
            watch_store.usable -= 2;
            continue;
        }
        ksat_push_blocking_watch(blk, b, r);
    }
    // Reached after an early break too, so the next walk starts with an empty queue.
    delayed_watches.clear();
}

// Runs search propagation until the trail is used up or a clause is falsified, and returns that
// clause or null. Ticks are reset per call and then booked to the totals and to the current mode,
// stable or focused.
clause* ksat_solver::propagate_trail() {
    profile.start_profiling_data(kis_profile_module::propagate);
    const uint64_t start = propagated;
    ticks = 0;
    clause* conflict = nullptr;
    while (!conflict && propagated < trail.size()) {
        const uint32_t lit = trail[propagated];
        if (propagated + 1 < trail.size()) fetch_block_of(*this, trail[propagated + 1]);
        conflict = propagate_literal_full(nullptr, lit, propagation_type::search);
        // Advances on a conflict too, so the conflicting literal counts as a propagation.
        ++propagated;
    }
    const uint64_t n = propagated - start;
    statistics.add(stat_id::propagations, n);
    statistics.add(stat_id::search_propagations, n);
    statistics.add(stable ? stat_id::stable_propagations : stat_id::focused_propagations, n);
    statistics.add(stat_id::ticks, ticks);
    statistics.add(stat_id::search_ticks, ticks);
    statistics.add(stable ? stat_id::stable_ticks : stat_id::focused_ticks, ticks);
    if (conflict) {
        statistics.inc(stat_id::conflicts);
        // A conflict with no decisions cannot be undone, so the formula is unsatisfiable and the
        // empty clause goes to the checker and, if one is written, to the proof.
        if (level == 0) {
            inconsistent = true;
            checker_add_empty();
            if (proof_written()) proof_add_line();
        }
    } else if (level == 0 && unflushed > 0) {
        // Fully propagated root literals need no further visit and are never backtracked, so the
        // trail restarts empty. Their values stay set.
        trail.clear();
        propagated = 0;
        unflushed = 0;
    }
    profile.stop_profiling_data(kis_profile_module::propagate);
    return conflict;
}

// Probing counterpart of propagate_trail: it can ignore one clause, books its work under the
// probing counters, and leaves root literals on the trail unless flush is set. Backbone and
// vivification shares are counted only with metrics on.
clause* ksat_solver::probing_propagate(const clause* ignore, bool flush) {
    const uint64_t start = propagated;
    ticks = 0;
    clause* conflict = nullptr;
    while (!conflict && propagated < trail.size()) {
        const uint32_t lit = trail[propagated];
        if (propagated + 1 < trail.size()) fetch_block_of(*this, trail[propagated + 1]);
        conflict = propagate_literal_full(ignore, lit, propagation_type::probe);
        ++propagated;
    }
    const uint64_t n = propagated - start;
    statistics.add(stat_id::propagations, n);
    statistics.add(stat_id::probing_propagations, n);
    if (metrics) {
        if (backbone_computing) {
            statistics.add(stat_id::backbone_propagations, n);
            statistics.add(stat_id::backbone_ticks, ticks);
        }
        if (vivifying) {
            statistics.add(stat_id::vivify_propagations, n);
            statistics.add(stat_id::vivify_ticks, ticks);
        }
    }
    statistics.add(stat_id::probing_ticks, ticks);
    statistics.add(stat_id::ticks, ticks);
    if (conflict) {
        if (level == 0) {
            inconsistent = true;
            checker_add_empty();
            if (proof_written()) proof_add_line();
        }
    } else if (flush && level == 0 && unflushed > 0) {
        trail.clear();
        propagated = 0;
        unflushed = 0;
    }
    return conflict;
}

// ------------------------------------------------------------ backtracking

bool ksat_solver::backtrack_unassign(uint32_t lit) noexcept {
    if (!is_valid_index(lit) || !is_valid_index(lit ^ 1)) return false;
    values[lit] = 0;
    values[lit ^ 1] = 0;
    // The count of unassigned variables must not exceed vars. When it is already there the values
    // are still cleared, but the count stays and false is returned.
    if (unassigned < vars) {
        ++unassigned;
        return true;
    }
    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Unassigned literal count (%d) >= Var count (%d). Literal <%d>",
           static_cast<int32_t>(unassigned), static_cast<int32_t>(vars), static_cast<int32_t>(lit));
    return false;
}

void ksat_solver::backtrack_to_level(uint32_t n) {
    if (n >= level) return;
    // Literals below this position were assigned before level n + 1 was opened, so they need no
    // look. The position must be read before the frames are cut.
    const uint32_t t = frames[n + 1].trail;
    frames.resize(n + 1);
    size_t write = t;
    const size_t end = trail.size();
    const uint64_t literals = 2ull * vars;
    int8_t* const vals = values.data();
    for (size_t i = t; i < end; ++i) {
        const uint32_t lit = trail[i];
        const uint32_t idx = lit / 2;
        assigned& a = assigned_records[idx];
        // Implied literals of level n or lower can lie above the cut and must survive. With n = 2,
        // t = 10 and levels 3, 2, 3, 1 at positions 10 to 13, the entries at 11 and 13 move to 10
        // and 11 and the trail ends at 12.
        if (a.level > n) {
            if ((lit | 1) < literals && unassigned < vars) [[likely]] {
                vals[lit] = 0;
                vals[lit ^ 1] = 0;
                ++unassigned;
            } else {
                backtrack_unassign(lit);
            }
            // Freed variables must be open to decisions again. Stable mode hands them to the heap;
            // otherwise the cursor moves to a freed variable with a later stamp, ending at the
            // latest one seen.
            if (stable) {
                if (heap) heap->push(idx);
            } else if (queue_links[idx].stamp > search_cursor_stamp) {
                search_cursor = static_cast<int32_t>(idx);
                search_cursor_stamp = queue_links[idx].stamp;
            }
        } else {
            a.trail = static_cast<uint32_t>(write);
            trail[write++] = lit;
        }
    }
    trail.resize(write);
    level = n;
    // Points at the first kept literal rather than the trail's end, so the survivors are
    // propagated again after their implications at higher levels were undone.
    propagated = t;
}

// Remembers the phases of the largest assignment seen, in stable search only. The best record is
// tested only when the target improves: with target 40, best 60 and 50 assigned, the target is
// replaced and the best is kept.
void ksat_solver::update_target_and_best() noexcept {
    if (probing || !stable) return;
    const uint32_t a = vars - unassigned;
    if (target_assigned < a) {
        target_assigned = a;
        // Unassigned variables keep their earlier phase. The value of the positive literal 2 * v
        // serves directly as the phase, 1 or -1.
        for (uint32_t v = 0; v < vars; ++v)
            if (values[2 * v]) target_phases[v] = values[2 * v];
        statistics.inc(stat_id::target_saved);
        if (best_assigned < a) {
            best_assigned = a;
            for (uint32_t v = 0; v < vars; ++v)
                if (values[2 * v]) best_phases[v] = values[2 * v];
            statistics.inc(stat_id::best_saved);
        }
    }
}

// Gives eliminated variables values that satisfy the clauses on the extension stack, working from
// the last clause pushed to the first. Values of variables still in the solver are only read.
void ksat_solver::extend_solution() {
    profile.start_profiling_data(kis_profile_module::extend);
    extended = true;
    while (!extended_positions.empty()) {
        // Undoes the values set by the previous extension, so each call starts from unassigned
        // eliminated variables.
        const uint32_t pos = extended_positions.back();
        extended_positions.pop_back();
        if (pos < eliminated_values.size()) eliminated_values[pos] = 0;
    }
    size_t i = extension_stack.size();
    while (i > 0) {
        bool satisfied = false;
        int32_t chosen = 0;
        uint32_t chosen_pos = 0;
        int32_t blocking = 0;
        // One clause: entries down to the first one (bit 31 set).
        for (;;) {
            --i;
            const uint32_t raw = static_cast<uint32_t>(extension_stack[i]);
            const bool first = (raw >> 31) != 0;
            // Drops the marker bit and sign-extends the low 31 bits: 0x80000005 becomes 10 after
            // the left shift and 5 after the right, while 0x7FFFFFFD becomes -6 and then -3.
            const int32_t e = static_cast<int32_t>(raw << 1) >> 1;
            // The marked entry is pushed first and so read last; its literal is the fallback when
            // no unassigned one will do.
            if (first) blocking = e;
            if (!satisfied && e != 0) {
                const uint32_t mag = static_cast<uint32_t>(e < 0 ? -e : e);
                const uint32_t w = mag < import_table.size() ? import_table[mag] : 0;
                if (w & import_bits::eliminated) {
                    const uint32_t pos = w & import_bits::literal_mask;
                    int8_t v = pos < eliminated_values.size() ? eliminated_values[pos] : 0;
                    if (e < 0) v = static_cast<int8_t>(-v);
                    if (v > 0)
                        satisfied = true;
                    else if (v == 0 && (chosen == 0 || pos > chosen_pos)) {
                        chosen = e;
                        chosen_pos = pos;
                    }
                } else if (w & import_bits::imported) {
                    const uint32_t l = (w & import_bits::literal_mask) ^ (e < 0 ? 1u : 0u);
                    if (l < values.size() && values[l] > 0) satisfied = true;
                }
            }
            if (first || i == 0) break;
        }
        if (satisfied) continue;
        // An unsatisfied clause gets one literal made true. An unassigned choice is preferred
        // because it changes no earlier value, whereas the blocking literal may flip one.
        const int32_t pick = (chosen != 0 && chosen != blocking) ? chosen : blocking;
        if (pick == 0) continue;
        const uint32_t mag = static_cast<uint32_t>(pick < 0 ? -pick : pick);
        const uint32_t w = mag < import_table.size() ? import_table[mag] : 0;
        if (!(w & import_bits::eliminated)) continue;
        const uint32_t pos = w & import_bits::literal_mask;
        if (pos >= eliminated_values.size()) continue;
        eliminated_values[pos] = pick > 0 ? int8_t(1) : int8_t(-1);
        // Remembered for the reset in the next call; a position listed twice is merely cleared
        // twice.
        extended_positions.push_back(pos);
    }
    profile.stop_profiling_data(kis_profile_module::extend);
}

}  // namespace kis
