// Variable compaction: renumbers the active variables densely, collapses the
// root-fixed ones into one representative and shrinks every per-variable and
// per-literal table to the new size.

#include "sat/cdst/engine/compact.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Off by default. When on, compact verifies its result and aborts the process on a mismatch.
std::atomic<bool> table_check{false};

// Literals inside the per-literal lists.
inline void map_entry(const VariableMapping& m, Watch& w) { w.blocking_literal = m.map_literal(w.blocking_literal); }
inline void map_entry(const VariableMapping& m, InternalState::binary_occurrence& b) { b.other = m.map_literal(b.other); }
// Clause pointers need no renaming: compact rewrites the literals inside the clauses, once for
// each clause.
inline void map_entry(const VariableMapping&, Clause*&) {}

// Tells tables whose elements are lists from flat ones, because the entries of a list contain
// literals that need renaming too.
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// A count of -1 is absorbing: adding anything to it gives -1, and a sum beyond INT32_MAX becomes
// -1 as well. The addition is done in 64 bits, so 2147483647 + 1 is detected instead of
// overflowing.
int32_t add_counts(int32_t a, int32_t b) noexcept {
    if (a == -1 || b == -1) return -1;
    const int64_t sum = static_cast<int64_t>(a) + b;
    return sum > INT32_MAX ? -1 : static_cast<int32_t>(sum);
}

}  // namespace

void set_compact_table_check(bool on) noexcept { table_check.store(on, std::memory_order_relaxed); }
bool compact_table_check() noexcept { return table_check.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------- mapping

void VariableMapping::build(const InternalState& s) {
    // Active variables keep their relative order, and the first root-fixed one gets a slot on
    // behalf of all the fixed ones. For active, fixed, eliminated, fixed, active the new numbers
    // are 1, 2, 0, 0, 3, with representative 2; 0 means dropped.
    old_max = s.max_var;
    // Borrowed, not copied: it points into the solver's array, which compact frees once the new
    // values are in place.
    values = s.values;
    new_index.assign(static_cast<size_t>(old_max) + 1, 0);
    int32_t next = 0;
    for (int32_t v = 1; v <= old_max; ++v) {
        const uint8_t status = s.var_flags[static_cast<size_t>(v)].status;
        if (status == status_active) {
            new_index[static_cast<size_t>(v)] = ++next;
        } else if (status == status_fixed && !fixed_rep) {
            new_index[static_cast<size_t>(v)] = ++next;
            fixed_rep = v;
            fixed_rep_new = next;
        }
    }
    new_max = next;
    // One more than the highest number, because slot 0 exists but belongs to no variable.
    new_size = next + 1;
    fixed_value = fixed_rep ? s.values[fixed_rep] : 0;
}

// Tests new_index, so root-fixed variables other than the representative are removed along with
// the dropped ones. The remaining literals keep their order.
void VariableMapping::map_literal_list(std::vector<int32_t>& list) const {
    size_t j = 0;
    for (const int32_t lit : list) {
        if (!new_index[static_cast<size_t>(lit_var(lit))]) continue;
        list[j++] = map_literal(lit);
    }
    list.resize(j);
    list.shrink_to_fit();
}

void VariableMapping::sum_counts(std::vector<int32_t>& t) const {
    const size_t end = std::min(t.size(), static_cast<size_t>(old_max) + 1);
    // New numbers never exceed old ones, so entries below v are already
    // in their new places when v is read.
    for (size_t v = 1; v < end; ++v) {
        const int32_t count = t[v];
        // Cleared before the addition because w may equal v; clearing afterwards would lose the
        // count. Several old variables may add into the same w.
        t[v] = 0;
        const auto w = static_cast<size_t>(lit_var(map_literal(static_cast<int32_t>(v))));
        if (w) t[w] = add_counts(t[w], count);
    }
    t.resize(static_cast<size_t>(new_size));
    t.shrink_to_fit();
}

// Expects current numbers and room for n positions, where -1 means not in the heap.
void variable_heap::rebuild(const std::vector<int32_t>& order, size_t n) {
    heap_.clear();
    pos_.assign(n, -1);
    pos_.shrink_to_fit();
    for (const int32_t v : order) push(v);
    heap_.shrink_to_fit();
}

// Returns one text per table of the wrong size, and an empty list if all fit. Literal tables need
// two slots per variable, and optional tables may be empty. Heap positions and the value array are
// not in the listing and are checked separately.
std::vector<std::string> misfit_variable_tables(InternalState& s, size_t new_size) {
    std::vector<std::string> bad;
    for_each_variable_table(s, [&](const char* name, auto& t, table_unit unit, table_rule rule) {
        if (rule == table_rule::move_if_present && t.empty()) return;
        const size_t want = unit == table_unit::variable ? new_size : 2 * new_size;
        if (t.size() != want) bad.push_back(std::string(name) + " " + std::to_string(t.size()));
    });
    if (s.score_heap.position_slots() != new_size)
        bad.push_back("heap positions " + std::to_string(s.score_heap.position_slots()));
    if (s.vars_capacity != new_size) bad.push_back("values " + std::to_string(s.vars_capacity));
    return bad;
}

// ---------------------------------------------------------------- trigger

bool InternalState::compacting() const {
    if (level() != 0 || !compact_use || inconsistent) return false;
    if (static_cast<int64_t>(conflicts) < next_compact) return false;
    // Includes the representative of an earlier compaction, so this can be 1 right after one.
    const int64_t inactive = static_cast<int64_t>(max_var) - vars_active;
    if (inactive <= 0) return false;
    if (inactive < read_int(P::compact_min)) return false;
    const int64_t per_mille = read_int(P::compact_limit) / 1000;
    return inactive >= per_mille * max_var;
}

// ---------------------------------------------------------------- compaction

void InternalState::compact() {
    // Only the root level is allowed, since the trail is later reduced to its fixed literals.
    if (inconsistent || level() != 0) return;
    // The mapping, the two orders and the new values; without room the
    // variables stay as they are until the next limit.
    const uint64_t slots = static_cast<uint64_t>(max_var) + 1;
    if (!bh::sys::can_reserve(slots * (3 * sizeof(int32_t) + 2 * sizeof(int8_t)))) {
        // Waits longer the more compactions have run: with 2 done and an interval of 2000
        // conflicts, the next attempt comes 6000 conflicts later.
        next_compact = static_cast<int64_t>(conflicts) + static_cast<int64_t>(compactions + 1) * read_int(P::compact_int);
        return;
    }
    start_profiling(profile_module::compact);
    ++compactions;

    // No garbage clause and no clause with a root-fixed literal remains.
    last_collect_fixed = -1;
    collect_garbage_clauses();

    VariableMapping map;
    map.build(*this);
    const auto new_size = static_cast<size_t>(map.new_size);

    // Assumptions hold old numbers; they are rebuilt at the end from the external ones.
    if (!assumptions.empty()) clear_assumptions();

    // External map; the unit ids of fixed external variables stay with them.
    if (external) {
        std::vector<int32_t>& e2i = external->ext_to_int;
        std::vector<int32_t>& ext_ids = external->ext_unit_ids;
        for (size_t e = 1; e < e2i.size(); ++e) {
            const int32_t p = e2i[e];
            if (!p) continue;
            // Saves the unit ids under the external number unless one of the pair is already set.
            // This has to come before the loop that clears unit_ids, as the dropped variables lose
            // theirs there.
            const uint32_t pos = lit_index(static_cast<int32_t>(e)), neg = pos + 1;
            if (neg < ext_ids.size() && !ext_ids[pos] && !ext_ids[neg]) {
                ext_ids[pos] = unit_ids[lit_index(p)];
                ext_ids[neg] = unit_ids[lit_index(-p)];
            }
            e2i[e] = map.map_literal(p);
        }
    }

    // Unit ids survive only for kept unassigned variables and the representative.
    for (int32_t v = 1; v <= max_var; ++v) {
        // Assigned variables other than the representative lose their ids even if they have a new
        // number.
        const bool keep = map.new_index[static_cast<size_t>(v)] && (v == map.fixed_rep || !values[v]);
        if (!keep) unit_ids[lit_index(v)] = unit_ids[lit_index(-v)] = 0;
    }

    // Clause literals; after the collection no dropped variable occurs.
    size_t unmapped = 0;
    for (Clause* c : clauses) {
        if (!c) continue;
        for (int32_t& lit : *c) {
            const int32_t m = map.map_literal(lit);
            // Counted rather than acted on here; the total is reported only by the optional check
            // at the end.
            if (!m || !map.new_index[static_cast<size_t>(lit_var(lit))]) ++unmapped;
            lit = m;
        }
    }

    // Decision queue and score heap orders, kept variables other than the
    // representative, before their tables move.
    std::vector<int32_t> queue_order;
    // Follows the links under the old numbers and records the new ones, which keeps the relative
    // order.
    for (int32_t v = queue_first; v; v = queue_links[static_cast<size_t>(v)].next)
        if (map.new_index[static_cast<size_t>(v)] && v != map.fixed_rep) queue_order.push_back(map.new_index[static_cast<size_t>(v)]);
    std::vector<int32_t> heap_order;
    // Popping empties the heap and yields the variables best first, while the old tables are still
    // in place.
    while (!score_heap.empty()) {
        const int32_t v = score_heap.pop_top();
        if (map.new_index[static_cast<size_t>(v)] && v != map.fixed_rep) heap_order.push_back(map.new_index[static_cast<size_t>(v)]);
    }

    // The trail holds the root-fixed literals only: the representative stays.
    map.map_literal_list(trail);
    // At most the representative is left on the trail, and it needs no further propagation.
    propagated = propagated_binary = trail.size();
    if (!probes.empty()) map.map_literal_list(probes);
    // Left-over contents would refer to old numbers, so they are discarded along with their
    // memory.
    for (std::vector<int32_t>* scratch : {&analyzed, &unit_analyzed, &minimized_literals, &shrink_block_literals,
                                          &sorted_literals, &strengthen_scratch}) {
        scratch->clear();
        scratch->shrink_to_fit();
    }

    // Every listed table.
    for_each_variable_table(*this, [&](const char*, auto& t, table_unit unit, table_rule rule) {
        using element = typename std::decay_t<decltype(t)>::value_type;
        switch (rule) {
            // Left alone here; tables with this rule are filled by code of their own.
            case table_rule::rebuilt:
                return;
            case table_rule::resize_only:
                t.resize(new_size);
                t.shrink_to_fit();
                return;
            case table_rule::sum_counts:
                // The lambda is instantiated for each table type, while sum_counts accepts only
                // int32_t vectors, so the call must vanish at compile time for the others.
                if constexpr (std::is_same_v<element, int32_t>) map.sum_counts(t);
                return;
            case table_rule::move_if_present:
                if (t.empty()) return;
                break;
            case table_rule::move:
                break;
        }
        if (unit == table_unit::variable) map.map_variable_table(t);
        else map.map_literal_table(t);
        // Moving a list to its new slot does not change the literals stored in it, so each entry
        // is renamed afterwards.
        if constexpr (is_vector<element>::value)
            for (element& list : t)
                for (auto& entry : list) map_entry(map, entry);
    });

    // Decision queue in its old order.
    queue_links.assign(new_size, queue_link{0, 0});
    queue_links.shrink_to_fit();
    int32_t previous = 0;
    for (const int32_t v : queue_order) {
        // Links each variable to the one before it; the first prev and the last next stay 0, which
        // marks the ends.
        queue_links[static_cast<size_t>(v)].prev = previous;
        if (previous) queue_links[static_cast<size_t>(previous)].next = v;
        previous = v;
    }
    queue_first = queue_order.empty() ? 0 : queue_order.front();
    queue_last = queue_search_var = previous;
    // Reads a table that has already moved, so the new number is the right index.
    queue_search_stamp = previous ? bump_stamps[static_cast<size_t>(previous)] : 0;

    // The representative: level 0 at the start of the trail, no reason.
    if (map.fixed_rep_new) {
        var_info& vi = var_infos[static_cast<size_t>(map.fixed_rep_new)];
        vi.trail_pos = 0;
        vi.level = 0;
        vi.reason = nullptr;
    }

    // Values: a new array for the new literals.
    {
        auto* block = new int8_t[2 * new_size];
        std::memset(block, 0, 2 * new_size);
        // Centred so that literals index it directly, negative ones included. With new_size 4,
        // literal -3 is block[1], literal 3 is block[7] and block[0] stays unused.
        int8_t* centred = block + new_size;
        for (int32_t v = 1; v <= max_var; ++v) {
            const int32_t m = map.new_index[static_cast<size_t>(v)];
            if (!m) continue;
            centred[m] = values[v];
            centred[-m] = values[-v];
        }
        // The old array starts vars_capacity entries before its centre, so it must be freed before
        // vars_capacity takes the new size below.
        delete[] (values - vars_capacity);
        values = centred;
        // The mapping pointed at the array just freed and must translate no literal from here on.
        map.values = nullptr;
    }

    score_heap.rebuild(heap_order, new_size);

    // Both counts are taken afresh from the moved phase tables, as dropped variables no longer
    // contribute.
    best_assigned = target_assigned = 0;
    for (int32_t v = 1; v <= map.new_max; ++v) {
        if (best_phases[static_cast<size_t>(v)]) ++best_assigned;
        if (target_phases[static_cast<size_t>(v)]) ++target_assigned;
    }
    no_conflict_until = 0;
    propagator_notified = 0;
    averages_current[avg_trail_fast].init(static_cast<double>(read_int(P::ema_trail_fast)));
    averages_current[avg_trail_slow].init(static_cast<double>(read_int(P::ema_trail_slow)));

    const int32_t old_max = max_var;
    max_var = map.new_max;
    vars_capacity = new_size;
    vars_unused = 0;
    // The only inactive variable left is the representative, if there is one; eliminated,
    // substituted and pure variables no longer have numbers.
    stats.vars_fixed_now = vars_inactive = map.fixed_rep ? 1 : 0;
    vars_eliminated = vars_substituted = vars_pure = 0;

    next_compact = static_cast<int64_t>(conflicts) + static_cast<int64_t>(compactions + 1) * read_int(P::compact_int);

    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "compacted %d variables to %d (representative %d)", old_max,
           map.new_max, map.fixed_rep_new);

    if (compact_table_check()) {
        std::vector<std::string> bad = misfit_variable_tables(*this, new_size);
        if (unmapped) bad.push_back("clause literals of dropped variables " + std::to_string(unmapped));
        if (external) {
            const std::vector<int32_t>& e2i = external->ext_to_int;
            for (size_t e = 1; e < e2i.size(); ++e) {
                const int32_t i = e2i[e];
                if (!i) continue;
                const int32_t v = lit_var(i);
                // Many external variables may share the representative, so no link back is
                // required for it. Any other one must be active and point back to the same
                // external variable.
                const bool rep = v == map.fixed_rep_new && map.fixed_rep_new;
                const bool kept = v <= max_var && int_to_ext[static_cast<size_t>(v)] == static_cast<int32_t>(e) &&
                                  var_flags[static_cast<size_t>(v)].status == status_active;
                if (!rep && !kept) bad.push_back("ext_to_int[" + std::to_string(e) + "] " + std::to_string(i));
            }
        }
        if (!bad.empty()) {
            for (const std::string& b : bad)
                BH_LOG(bh::logs::error, bh::logs::unit_cdst, "compaction table check failed: %s", b.c_str());
            std::abort();
        }
    }
    // Assumptions again, from the external layer.
    if (external) {
        for (const int32_t elit : external->assumptions) {
            const int32_t ilit = external->internalize(elit);
            if (!ilit) continue;
            var_flag_bytes& f = vflags(ilit);
            const uint8_t bit = flags::assumed_bits(ilit);
            // The bit shows that this literal has already been added, so a repeated assumption is
            // listed and counted once.
            if (f.assume & bit) continue;
            f.assume |= bit;
            assumptions.push_back(ilit);
            int32_t& count = frozen_counts[static_cast<size_t>(lit_var(ilit))];
            // -1 stays as it is, matching its absorbing meaning in add_counts.
            if (count != -1) ++count;
        }
    }

    stop_profiling(profile_module::compact);
}

}  // namespace cdst
