// Compacting garbage collection: dense renumbering of the variables that
// remain, with every root-fixed variable folded into one, and the rewrite of
// every per-variable and per-literal table through one registry.

#include <algorithm>
#include <memory>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// compact_literals tests these bits in the order eliminated, fixed, active, so a variable with
// several set falls in the first matching case. finalize_compacting later uses the active bit to
// decide what may enter the heap and the sweep schedule.
inline constexpr uint8_t flag_active = 1u << 0;
inline constexpr uint8_t flag_eliminated = 1u << 4;
inline constexpr uint8_t flag_fixed = 1u << 5;

// Only ever shortens: a table that already has n entries or fewer keeps its length, so a cut never
// adds default entries.
template <typename T>
void cut_vector(std::vector<T>& v, size_t n) {
    if (v.size() > n) v.resize(n);
    v.shrink_to_fit();
}
}  // namespace

// Every table indexed by variable or literal. A table added to the solver
// must be listed here, so the compaction moves and cuts it too. Tables whose
// content the compaction rebuilds (queue links, watch blocks, export table)
// only get their entries cut here.
const std::vector<ksat_solver::compact_table>& ksat_solver::compact_tables() {
    // Built once and shared by all solvers, which works because the lambdas capture nothing and
    // take the solver as an argument. The flag marks literal-indexed tables; the caller then
    // passes 2 * i and 2 * i + 1 instead of i, and a cut size of 2 * n.
    static const std::vector<compact_table> tables = {
        {"assigned_records", false, [](ksat_solver& s, uint32_t f, uint32_t t) { s.assigned_records[t] = s.assigned_records[f]; },
         [](ksat_solver& s, uint32_t n) { cut_vector(s.assigned_records, n); }},
        {"flags", false, [](ksat_solver& s, uint32_t f, uint32_t t) { s.flags[t] = s.flags[f]; },
         [](ksat_solver& s, uint32_t n) { cut_vector(s.flags, n); }},
        {"saved_phases", false, [](ksat_solver& s, uint32_t f, uint32_t t) { s.saved_phases[t] = s.saved_phases[f]; },
         [](ksat_solver& s, uint32_t n) { cut_vector(s.saved_phases, n); }},
        {"target_phases", false, [](ksat_solver& s, uint32_t f, uint32_t t) { s.target_phases[t] = s.target_phases[f]; },
         [](ksat_solver& s, uint32_t n) { cut_vector(s.target_phases, n); }},
        {"best_phases", false, [](ksat_solver& s, uint32_t f, uint32_t t) { s.best_phases[t] = s.best_phases[f]; },
         [](ksat_solver& s, uint32_t n) { cut_vector(s.best_phases, n); }},
        {"queue_links", false, [](ksat_solver&, uint32_t, uint32_t) {},
         [](ksat_solver& s, uint32_t n) { cut_vector(s.queue_links, n); }},
        {"export_table", false, [](ksat_solver&, uint32_t, uint32_t) {},
         [](ksat_solver& s, uint32_t n) { cut_vector(s.export_table, n); }},
        {"values", true, [](ksat_solver& s, uint32_t f, uint32_t t) { s.values[t] = s.values[f]; },
         [](ksat_solver& s, uint32_t n) { cut_vector(s.values, n); }},
        {"marks", true, [](ksat_solver& s, uint32_t f, uint32_t t) { s.marks[t] = s.marks[f]; },
         [](ksat_solver& s, uint32_t n) { cut_vector(s.marks, n); }},
        {"watches", true, [](ksat_solver&, uint32_t, uint32_t) {},
         [](ksat_solver& s, uint32_t n) { cut_vector(s.watches, n); }},
    };
    return tables;
}

// Plans the new numbering without moving any table. compact_map gets each variable's new positive
// literal, compact_owners the old index behind each new one, in ascending order. The result is the
// new variable count, and first_fixed the true literal of the shared fixed variable, or -1 if
// there is none. finalize_compacting needs both, along with the map and the owners.
uint32_t ksat_solver::compact_literals(int64_t& first_fixed) {
    statistics.inc(stat_id::compacted);
    const uint32_t inactive = vars - active;
    ksat_phase("compact", stat_id::compacted, "compacting garbage collection (%u inactive variables %.2f%%)", inactive,
               vars ? 100.0 * inactive / vars : 0.0);
    compacting = true;
    compact_map.assign(vars, INVALID_LIT);
    compact_owners.clear();
    uint32_t g = 0;
    int64_t f = -1;
    for (uint32_t i = 0; i < vars; ++i) {
        const uint8_t fl = flags[i];
        uint32_t mapped = INVALID_LIT;
        // The map entry stays INVALID_LIT, and no new index is used up.
        if (fl & flag_eliminated) continue;
        if (fl & flag_fixed) {
            const int8_t v = assigned_records[i].level == 0 ? values[2 * i] : int8_t(1);
            if (f < 0) {
                // f is the literal that is true, while the map entry holds the positive one. If
                // the first fixed variable is false and gets index 3, f is 7 and its entry 6; a
                // later true variable then maps to 7 and a later false one to 6.
                f = 2 * int64_t(g) + (v < 0 ? 1 : 0);
                compact_owners.push_back(i);
                mapped = 2 * g++;
            } else {
                // Its positive literal is the true literal when true, else its negation.
                mapped = static_cast<uint32_t>(v > 0 ? f : (f ^ 1));
            }
        } else if (!(fl & flag_active)) {
            if (i < export_table.size()) export_table[i] = 0;
            continue;
        } else {
            compact_owners.push_back(i);
            mapped = 2 * g++;
        }
        compact_map[i] = mapped;
    }
    // Every imported variable, not only those with an export entry: the
    // variables folded into the shared fixed one by an earlier compaction
    // have none, and must follow it when it moves.
    for (uint32_t& w : import_table) {
        // Words with the eliminated bit are left exactly as they are; their remaining bits are not
        // read as a literal here.
        if (!(w & import_bits::imported) || (w & import_bits::eliminated)) continue;
        const uint32_t lit = w & import_bits::literal_mask;
        // The map knows positive literals only, so the sign is put back by the exclusive or below.
        // Literal 9 is variable 4 negated; with compact_map[4] equal to 4 it becomes 4 ^ 1 = 5.
        const uint32_t m = lit / 2 < vars ? compact_map[lit / 2] : INVALID_LIT;
        if (m == INVALID_LIT)
            w &= ~import_bits::imported;
        else
            w = import_bits::imported | ((m ^ (lit & 1u)) & import_bits::literal_mask);
    }
    first_fixed = f;
    return g;
}

// Carries out the plan of compact_literals, with n its result and f its first_fixed. The solver
// must be at the root level, since the trail is rebuilt from at most one literal. Whatever is
// still needed under the old numbering is copied out before the tables move.
void ksat_solver::finalize_compacting(uint32_t n, int64_t f) {
    const uint32_t old_vars = vars;
    // With no variable dropped or folded, each one keeps its index, and every table, the trail and
    // the queue can stay untouched.
    bool identity = n == old_vars;
    for (uint32_t k = 0; k < compact_owners.size() && identity; ++k) identity = compact_owners[k] == k;
    if (identity) {
        compacting = false;
        return;
    }
    const std::vector<compact_table>& tables = compact_tables();
    // Blocks of variables without a new index are empty by now; free them.
    std::vector<uint8_t> owner(old_vars, 0);
    // A valid map entry does not make a variable an owner: fixed variables folded into the shared
    // one have an entry too. The steps below that must take each new index just once test owner,
    // not the map.
    for (const uint32_t i : compact_owners) owner[i] = 1;
    for (uint32_t i = 0; i < old_vars; ++i)
        if (!owner[i]) {
            ksat_resize_vector(watches[2 * i], 0);
            ksat_resize_vector(watches[2 * i + 1], 0);
            watches[2 * i] = watch_block{};
            watches[2 * i + 1] = watch_block{};
        }
    // Queue order and heap content under the old numbering.
    std::vector<uint32_t> queue_order;
    for (int32_t v = queue_first; v >= 0; v = queue_links[static_cast<uint32_t>(v)].next)
        queue_order.push_back(static_cast<uint32_t>(v));
    // Saved because search_cursor is reset before the queue walk that looks for it.
    const int32_t old_cursor = search_cursor;
    std::vector<uint32_t> heap_order;
    std::vector<double> old_scores;
    if (heap) {
        heap_order = heap->heap_stack;
        old_scores.resize(old_vars, 0.0);
        for (uint32_t i = 0; i < old_vars; ++i) old_scores[i] = heap->score(i);
    }
    // Filled beside the old table and swapped in later, as the registry's move for export_table
    // does nothing. Owners beyond the end of the old table get 0.
    std::vector<int32_t> new_export(n, 0);
    // Move every table entry down to its new index (targets never pass sources).
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = compact_owners[k];
        new_export[k] = i < export_table.size() ? export_table[i] : 0;
        // Needed for more than speed: with i equal to k, the code below would blank the watch
        // blocks it had just stored.
        if (i == k) continue;
        for (const compact_table& t : tables) {
            if (t.per_literal) {
                // Owners ascend, so slot k has already been moved or has no owner when it is
                // overwritten. With owners 0, 2, 5, variable 5 goes to index 2 and its literals 10
                // and 11 to 4 and 5, after variable 2 has gone to index 1.
                t.move(*this, 2 * i, 2 * k);
                t.move(*this, 2 * i + 1, 2 * k + 1);
            } else {
                t.move(*this, i, k);
            }
        }
        watches[2 * k] = watches[2 * i];
        watches[2 * k + 1] = watches[2 * i + 1];
        // The source is blanked after the copy, so that two literals never refer to the same
        // block.
        watches[2 * i] = watch_block{};
        watches[2 * i + 1] = watch_block{};
    }
    for (uint32_t i = n; i < old_vars; ++i) {
        assigned_records[i] = assigned{};
        flags[i] = 0;
        values[2 * i] = values[2 * i + 1] = 0;
        watches[2 * i] = watch_block{};
        watches[2 * i + 1] = watch_block{};
    }
    // The root trail holds the shared fixed variable only: every other fixed
    // literal left the clauses.
    trail.clear();
    if (f >= 0) {
        const uint32_t lit = static_cast<uint32_t>(f);
        trail.push_back(lit);
        assigned& a = assigned_records[lit / 2];
        a.level = 0;
        a.trail = 0;
        a.reason = GIVEN_UNIT_REASON;
        a.flags = 0;
    }
    // Marks the shared fixed literal as already propagated; nothing on the new trail is pending.
    propagated = trail.size();
    unflushed = 0;
    // Queue in the old order under the new indices.
    std::vector<queue_link> links(n);
    int32_t prev = -1;
    uint32_t stamp = 0;
    queue_first = -1;
    search_cursor = -1;
    search_cursor_stamp = 0;
    for (const uint32_t v : queue_order) {
        const uint32_t m = compact_map[v];
        // Folded fixed variables share one new index. Without the owner test that index would be
        // linked several times and the list would be corrupted.
        if (m == INVALID_LIT || !owner[v]) continue;
        const uint32_t k = m / 2;
        links[k].prev = prev;
        links[k].next = -1;
        // Stamps restart at 1 and rise along the queue, so their order still agrees with the list
        // order.
        links[k].stamp = ++stamp;
        if (prev >= 0)
            links[static_cast<uint32_t>(prev)].next = static_cast<int32_t>(k);
        else
            queue_first = static_cast<int32_t>(k);
        if (static_cast<int32_t>(v) == old_cursor) {
            search_cursor = static_cast<int32_t>(k);
            search_cursor_stamp = stamp;
        }
        prev = static_cast<int32_t>(k);
    }
    queue_last = prev;
    queue_stamp = stamp;
    // The variable under the old cursor may have lost its index; the search then restarts from the
    // end of the queue.
    if (search_cursor < 0 && queue_last >= 0) {
        search_cursor = queue_last;
        search_cursor_stamp = stamp;
    }
    queue_links.swap(links);
    // A fresh heap with the old scores.
    if (heap) {
        auto h = std::make_shared<heap_t>();
        h->check_level = static_cast<int32_t>(param_int(params::check_level));
        h->reserve(n);
        h->resize_to(n);
        // Scores are in place before the first push, so the heap orders its entries by the right
        // values. The shared fixed variable gets a score but is not pushed, as it is not active.
        for (uint32_t k = 0; k < n; ++k) h->scores[k] = old_scores[compact_owners[k]];
        for (const uint32_t v : heap_order) {
            if (v >= old_vars || !owner[v]) continue;
            const uint32_t k = compact_map[v] / 2;
            if (flags[k] & flag_active) h->push(k);
        }
        heap = h;
    }
    // Frame 0 is skipped. A decision keeps its sign: literal 11 with compact_map[5] equal to 4
    // becomes 5, and one whose variable is gone becomes INVALID_LIT.
    for (size_t i = 1; i < frames.size(); ++i) {
        const uint32_t d = frames[i].decision;
        frames[i].decision = (d == INVALID_LIT || d / 2 >= old_vars || compact_map[d / 2] == INVALID_LIT)
                                 ? INVALID_LIT
                                 : compact_map[d / 2] ^ (d & 1);
    }
    // Variable lists kept by the search.
    {
        size_t w = 0;
        // Filters in place; w never passes the read position. The flags have moved by now, so they
        // are read under the new index.
        for (const uint32_t v : sweep_schedule)
            if (v < old_vars && owner[v] && (flags[compact_map[v] / 2] & flag_active))
                sweep_schedule[w++] = compact_map[v] / 2;
        sweep_schedule.resize(w);
    }
    export_table.swap(new_export);
    if (check_enabled)
        for (uint32_t k = 0; k < n; ++k) {
            const int32_t e = export_table[k];
            const uint32_t mag = static_cast<uint32_t>(e < 0 ? -e : e);
            if (mag >= import_table.size())
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "invalid vector subscript: export entry <%d> of <%u>", e, k);
        }
    // Recounted from the moved phases, since dropped variables may have been part of the old
    // totals.
    target_assigned = best_assigned = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (!(flags[k] & flag_active)) continue;
        if (target_phases[k]) ++target_assigned;
        if (best_phases[k]) ++best_assigned;
    }
    // Must come before decrease_size, which takes its cut sizes from vars.
    vars = n;
    // Every variable except the shared fixed one, if there is one, counts as unassigned.
    unassigned = n - static_cast<uint32_t>(trail.size());
    compacting = false;
    decrease_size();
    compact_map.clear();
    compact_owners.clear();
}

void ksat_solver::decrease_size() {
    for (const compact_table& t : compact_tables()) t.cut(*this, t.per_literal ? 2 * vars : vars);
    trail.reserve(vars);
    if (heap) heap->reserve(vars);
    increase_phases(vars);
    size = vars;
}

// Returns true only at level 0 with propagation finished and no conflict. The target and best
// phases are updated first, because backtracking takes away the assignment they are drawn from.
bool ksat_solver::settle_at_root() {
    if (level > 0) {
        update_target_and_best();
        backtrack_to_level(0);
    }
    if (propagate_trail()) {
        if (!inconsistent) derive_empty_clause();
        return false;
    }
    return !inconsistent;
}

// The collection runs only when the root settles without a conflict; otherwise the result is
// false.
bool ksat_solver::compact_variables() { return settle_at_root() && sparse_collect(true, 0); }

}  // namespace kis
