// Editing single watches outside propagation and switching the blocks
// between two-watch mode and occurrence lists.

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"

namespace kis {

namespace {
// Works from the allocated size, as the arena strides below do, so the garbage total covers the
// whole storage of a clause.
uint64_t storage_bytes(const clause* c) noexcept { return clause_bytes(allocated_size(c)); }
}  // namespace

// Valid in two-watch mode only, where a large watch takes two units; the occurrence lists use a
// single unit per clause and go through ksat_remove_from_vector instead.
bool ksat_solver::ksat_unwatch_blocking(uint32_t lit, uint32_t ref) {
    if (!watching) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "watching is disabled in unwatch_blocking(): lit <%u>, ref <%u>", lit,
               ref);
        return false;
    }
    return ksat_remove_blocking_watch(watches[lit], ref);
}

// Compacts the block in place with a read index r and a write index q, leaving out the first pair
// whose second unit holds ref. Binary watches take one unit and large ones two, so the scan must
// start at the front to stay in step. With units bin, h1, r1, h2, r2 and ref r1, the block becomes
// bin, h2, r2, its size drops from 5 to 3 and usable grows by 2.
bool ksat_solver::ksat_remove_blocking_watch(watch_block& b, uint32_t ref) {
    if (!watching) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "watching is disabled in remove_blocking_watch(): ref <%u>", ref);
        return false;
    }
    watch_unit* base = watch_store.stack_data.data() + b.first;
    const uint64_t n = b.size;
    uint64_t r = 0, q = 0;
    uint32_t looked = 0;
    bool found = false, duplicate = false;
    while (r < n) {
        const watch_unit head = base[r];
        if (head.binary()) {
            base[q++] = head;
            ++r;
            continue;
        }
        // Counts the large watches visited, for the report when ref is absent.
        ++looked;
        // A head with no second unit at the end of the block is kept, and the scan stops before it
        // reads outside the block.
        if (r + 1 >= n) {
            base[q++] = head;
            ++r;
            break;
        }
        const watch_unit tail = base[r + 1];
        r += 2;
        // The second unit of the pair carries the clause reference, so the match is made on it and
        // not on the head.
        if (tail.value == ref) {
            if (!found) {
                found = true;
                continue;
            }
            // A later pair with the same ref stays in the block. In debug mode it also turns the
            // result to false, although the first pair has been removed by then.
            if (debug_mode) duplicate = true;
        }
        base[q++] = head;
        base[q++] = tail;
    }
    // Without a match each unit was written back onto itself, so the block is unchanged and the
    // counters need no update.
    if (!found) {
        if (debug_mode)
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                   "Watch unit not found - in remove_blocking_watch(): ref <%u>, find counter <%u>", ref, looked);
        return false;
    }
    // The size drops first because the two freed units are addressed through the new size. Flags
    // and usable must both be updated before ksat_check_vectors compares them.
    b.dec_size();
    b.dec_size();
    base[b.size].make_free();
    base[b.size + 1].make_free();
    watch_store.usable += 2;
    if (duplicate) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Watch unit already found ahead of time - in remove_blocking_watch(): ref <%u>", ref);
        return false;
    }
    return ksat_check_vectors();
}

// Works on occurrence lists, where one unit stands for one clause. The first unit equal to src is
// overwritten where it lies, so order, block size and usable stay as they were.
bool ksat_solver::ksat_substitute_large_watch(watch_block& b, const watch_unit& src, const watch_unit& dst) {
    if (watching) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Watching is enabled in substitute_large_watch(): watch unit src = { %s }, watch unit dst = { %s }",
               src.to_string(), dst.to_string());
        return false;
    }
    for (uint64_t i = 0; i < b.size; ++i) {
        if (!watch_store.get(b.first + i).same_as(src)) continue;
        watch_store.set(b.first + i, dst);
        return true;
    }
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
           "Watch unit not found - in substitute_large_watch(): watch unit src = { %s }, watch unit dst = { %s }",
           src.to_string(), dst.to_string());
    return false;
}

// Moves the binary units to the front in their old order and drops the rest. A block of 5 units
// with 2 binaries ends with size 2, and ksat_resize_vector frees the other 3 and adds them to
// usable.
void ksat_solver::ksat_flush_large_watches(bool check_size) {
    const uint64_t lits = 2ull * vars;
    for (uint64_t l = 0; l < lits; ++l) {
        watch_block& b = watches[l];
        // Clamping to the capacity keeps the loop below from running into units that belong to
        // another block.
        if (check_size && b.size > b.capacity) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Invalid size [%zd] in watch_block <%d>. (capacity = %zd)",
                   static_cast<int64_t>(b.size), static_cast<int32_t>(l), static_cast<int64_t>(b.capacity));
            b.size = b.capacity;
        }
        watch_unit* base = watch_store.stack_data.data() + b.first;
        uint64_t q = 0;
        for (uint64_t i = 0; i < b.size; ++i)
            if (base[i].binary()) base[q++] = base[i];
        ksat_resize_vector(b, q);
    }
}

namespace {

// The literals of a clause record, and of a plain array.
struct record_literals {
    clause* c;
    uint32_t get(uint32_t i) const noexcept { return c->lit(i); }
    void set(uint32_t i, uint32_t l) noexcept { c->set_lit(i, l); }
};
// Offers the same get and set as record_literals, so one template serves both forms.
struct array_literals {
    uint32_t* a;
    uint32_t get(uint32_t i) const noexcept { return a[i]; }
    void set(uint32_t i, uint32_t l) noexcept { a[i] = l; }
};

}  // namespace

int ksat_solver::move_smallest_literal_to_front(bool satisfied_is_enough, uint32_t start, uint32_t n, clause* c) {
    record_literals lits{c};
    return move_smallest_literal_to_front(satisfied_is_enough, start, n, lits);
}

int ksat_solver::move_smallest_literal_to_front(bool satisfied_is_enough, uint32_t start, uint32_t n, uint32_t* lits) {
    array_literals view{lits};
    return move_smallest_literal_to_front(satisfied_is_enough, start, n, view);
}

// Brings the preferred literal of positions start to n - 1 to start by one swap, leaving positions
// before start alone. An unassigned literal wins at once, and so does a true one if
// satisfied_is_enough is set. Otherwise a true literal beats a false one, the lowest level wins
// among true literals and the highest among false ones. Returns the value of the chosen literal,
// or 101 on bad arguments, which cannot be mistaken for a value of -1, 0 or 1.
template <typename Lits>
int ksat_solver::move_smallest_literal_to_front(bool satisfied_is_enough, uint32_t start, uint32_t n, Lits& c) {
    if (n < 2) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Sort: size (%d) < 2", static_cast<int32_t>(n));
        return 101;
    }
    if (start >= n) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Sort: start pos (%d) >= size (%d)", static_cast<int32_t>(start),
               static_cast<int32_t>(n));
        return 101;
    }
    // Values are indexed by literal, two for each variable, so a shorter array could be read past
    // its end below.
    if (values.size() < 2ull * vars) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Sort: value size (%zd) < lits (%d)",
               static_cast<int64_t>(values.size()), static_cast<int32_t>(2 * vars));
        return 101;
    }
    uint32_t best_pos = start;
    const uint32_t first = c.get(start);
    int8_t best_value = values[first];
    uint32_t best_level = assigned_records[first / 2].level;
    // The literal at start already qualifies, so nothing is moved.
    if (best_value == 0 || (best_value > 0 && satisfied_is_enough)) return best_value;
    for (uint32_t i = start + 1; i < n; ++i) {
        const uint32_t l = c.get(i);
        const int8_t v = values[l];
        const uint32_t g = assigned_records[l / 2].level;
        if (v == 0 || (v > 0 && satisfied_is_enough)) {
            best_pos = i;
            best_value = v;
            break;
        }
        // With false literals at levels 3, 7 and 5 the choice goes from 3 to 7 and stays there. A
        // true literal at level 6 would replace it, and after that only a true literal below level
        // 6 or an unassigned one could.
        bool better;
        if (best_value < 0)
            better = v > 0 || g > best_level;
        else
            better = v > 0 && g < best_level;
        if (better) {
            best_pos = i;
            best_value = v;
            best_level = g;
        }
    }
    if (best_pos != start) {
        const uint32_t l = c.get(best_pos);
        c.set(best_pos, c.get(start));
        c.set(start, l);
    }
    return best_value;
}

// Puts the two literals to watch at positions 0 and 1, then watches each with the other as its
// blocking literal. For false literals a, b, c at levels 2, 7, 5 the first pass gives b, a, c and
// the second b, c, a, so the two highest levels are watched.
void ksat_solver::watch_large_clause(clause* c, uint32_t ref) {
    const uint32_t n = c->size;
    if (move_smallest_literal_to_front(false, 0, n, c) == 101) return;
    // The first pass leaves a false literal in front only when all are false. With two literals,
    // position 1 has no rival and the pass is skipped.
    if (n >= 3 && move_smallest_literal_to_front(values[c->lit(0)] >= 0, 1, n, c) == 101) return;
    // Position 2 is the first one after the two watched literals.
    c->searched = 2;
    const uint32_t l0 = c->lit(0), l1 = c->lit(1);
    ksat_watch_blocking(l0, l1, ref);
    ksat_watch_blocking(l1, l0, ref);
}

void ksat_solver::watch_large_clauses() {
    const uint64_t end = arena.size();
    uint64_t r = 0;
    while (r < end) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint64_t w = clause_words(allocated_size(c));
        const uint32_t ref = static_cast<uint32_t>(r);
        // The step is taken before the garbage test, so a skipped clause still moves the walk on.
        r += w;
        if (c->garbage()) continue;
        watch_large_clause(c, ref);
    }
}

// Fills the occurrence lists: each irredundant clause that is not yet satisfied gets one unit in
// the block of each of its literals. Satisfied clauses become garbage instead and are not
// connected.
void ksat_solver::connect_irredundant_large_clauses() {
    const uint64_t end = arena.size();
    const uint64_t lits = 2ull * vars;
    uint64_t r = 0;
    while (r < end) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        r += clause_words(allocated_size(c));
        if (!c->garbage() && !c->redundant()) {
            const uint32_t n = c->size;
            bool satisfied = false;
            for (uint32_t i = 0; i < n && !satisfied; ++i) {
                const uint32_t l = c->lit(i);
                satisfied = l < lits && values[l] > 0;
            }
            if (satisfied) {
                mark_clause_as_garbage(c);
                statistics.add(stat_id::arena_garbage, storage_bytes(c));
            } else {
                // The unit holds the clause reference without the binary flag, which is how
                // ksat_flush_large_watches tells it from a binary.
                watch_unit u;
                u.value = ref;
                u.flags = watch_flags::valid;
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t l = c->lit(i);
                    if (l >= lits) break;
                    ksat_push_vectors(watches[l], u);
                }
            }
        }
        // The test comes after the clause has been handled, so the one at last_irredundant is
        // still connected.
        if (last_irredundant != INVALID_LIT && ref >= last_irredundant) break;
    }
}

// Does the bookkeeping for a deleted binary clause and leaves the watch blocks alone. A binary has
// no arena record, so a temporary one is built for the checker.
void ksat_solver::delete_binary(bool redundant, uint32_t a, uint32_t b) {
    if (!redundant) {
        mark_removed_literal(a);
        mark_removed_literal(b);
    }
    binary_clause_record tmp{};
    clause* c = tmp.get();
    c->size = 2;
    c->set(clause_flags::redundant, redundant);
    c->set_lit(0, a);
    c->set_lit(1, b);
    if (checker_enabled()) checker_remove_clause(c);
    if (proof_written()) {
        proof_add_literal(a);
        proof_add_literal(b);
        proof_delete_line();
    }
    statistics.dec(redundant ? stat_id::clauses_redundant : stat_id::clauses_irredundant);
    statistics.inc(stat_id::clauses_deleted);
}

// Takes the unit out of the block of other only; an entry in the block of lit is not touched here.
void ksat_solver::ksat_disconnect_binary(uint32_t lit, uint32_t other) {
    if (watching) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "watching is enabled in disconnect_binary(): lit <%u>, other <%u>",
               other, lit);
    } else {
        watch_unit u;
        u.value = lit;
        u.flags = watch_flags::binary | watch_flags::valid;
        ksat_remove_from_vector(watches[other], u);
    }
    delete_binary(false, lit, other);
}

}  // namespace kis
