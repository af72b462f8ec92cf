/*
 * Keeps the per-variable state of the solver: a score-ordered heap, a linked queue with stamps and
 * a search cursor, the activity flags, and the arrays indexed by variable or literal. A variable v
 * owns the literals 2v and 2v + 1. Activation enters a variable into the queue and updates its
 * heap score, while deactivation and elimination take it out of both, so counters, links and flags
 * have to change together. Growth extends the arrays before the new size is published. The rest
 * sets up the moving averages, drives the reluctant doubling trigger and formats literals for the
 * log.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "base/message_ring.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

// ------------------------------------------------------------ heap

void heap_t::update(uint32_t idx, double s) {
    const double old = score(idx);
    if (s == old) return;
    // The range must cover idx before its score is written.
    if (idx >= vars_in_range) resize_to(idx + 1);
    scores[idx] = s;
    // Tells resize_to that scores may hold old values, which it must clear for variables newly in
    // range.
    tainted = true;
    if (positions[idx] != NOT_IN_HEAP) {
        // Only one score changed, so the entry can violate the order in one direction only.
        if (s > old)
            bubble_up(idx);
        else
            bubble_down(idx);
    }
    check_heap();
}

// Scores outlive removal, so a variable pushed again returns to the place its last score earns.
// Pushing one that is already present does nothing.
void heap_t::push(uint32_t idx) {
    if (contains(idx)) return;
    if (idx >= vars_in_range) resize_to(idx + 1);
    positions[idx] = static_cast<uint32_t>(heap_stack.size());
    heap_stack.push_back(idx);
    bubble_up(idx);
}

// Parents move down into the gap and idx is written once at the end. The parent of position 5 is
// (5 - 1) / 2 = 2. An equal score stops the climb, so ties do not swap.
void heap_t::bubble_up(uint32_t idx) noexcept {
    uint32_t p = positions[idx];
    const double s = scores[idx];
    while (p > 0) {
        const uint32_t parent_pos = (p - 1) / 2;
        const uint32_t parent = heap_stack[parent_pos];
        if (scores[parent] >= s) break;
        heap_stack[p] = parent;
        positions[parent] = p;
        p = parent_pos;
    }
    heap_stack[p] = idx;
    positions[idx] = p;
}

// The mirror of bubble_up: the larger child moves up until idx is no smaller. Position 2 has
// children 5 and 6, and the left one wins a tie.
void heap_t::bubble_down(uint32_t idx) noexcept {
    uint32_t p = positions[idx];
    const double s = scores[idx];
    const size_t n = heap_stack.size();
    for (;;) {
        const uint64_t left = 2ull * p + 1;
        if (left >= n) break;
        if (left >= 4294967295ull) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "child pos (%d) >= max vars (%d)", -1,
                   static_cast<int32_t>(vars_in_range));
            break;
        }
        uint32_t child_pos = static_cast<uint32_t>(left);
        uint32_t child = heap_stack[child_pos];
        // The last inner node may have a left child only.
        if (left + 1 < n) {
            const uint32_t right = heap_stack[left + 1];
            if (scores[right] > scores[child]) {
                child_pos = static_cast<uint32_t>(left + 1);
                child = right;
            }
        }
        if (s >= scores[child]) break;
        heap_stack[p] = child;
        positions[child] = p;
        p = child_pos;
    }
    heap_stack[p] = idx;
    positions[idx] = p;
}

void heap_t::pop_variable(uint32_t idx) noexcept {
    if (!contains(idx)) return;
    const uint32_t last = heap_stack.back();
    heap_stack.pop_back();
    // Clearing last first also completes the case where idx itself was last. Otherwise last gets
    // its new position below.
    positions[last] = NOT_IN_HEAP;
    if (last != idx) {
        const uint32_t p = positions[idx];
        heap_stack[p] = last;
        positions[last] = p;
        positions[idx] = NOT_IN_HEAP;
        // The moved entry can come from another branch, so it may be larger than its new parent or
        // smaller than its new children. At most one of the two calls moves it.
        bubble_up(last);
        bubble_down(last);
    }
    check_heap();
}

// The heap must not be empty, since the first and last entries are read unchecked. The replacement
// lands at the root, so it can only move down.
void heap_t::pop_top() noexcept {
    const uint32_t t = heap_stack[0];
    const uint32_t last = heap_stack.back();
    heap_stack.pop_back();
    positions[t] = NOT_IN_HEAP;
    if (last != t) {
        heap_stack[0] = last;
        positions[last] = 0;
        bubble_down(last);
    }
}

// Widens the range in use, while reserve only provides storage. Entries that come into range are
// reset here, and the range never shrinks.
void heap_t::resize_to(uint32_t n) {
    if (n <= vars_in_range) return;
    if (positions.size() < n) reserve(n);
    for (uint32_t i = vars_in_range; i < n; ++i) {
        positions[i] = NOT_IN_HEAP;
        if (tainted) scores[i] = 0;
    }
    vars_in_range = n;
}

// scores and positions grow together here, so checking the length of either one is enough.
void heap_t::reserve(uint32_t n) {
    if (scores.size() >= n) return;
    scores.resize(n, 0.0);
    positions.resize(n, NOT_IN_HEAP);
    check_heap();
}

// Visits the whole heap on each call, hence the level test. It checks positions, not the order of
// scores, and only logs what it finds.
void heap_t::check_heap() const noexcept {
    if (check_level <= 1) return;
    for (size_t p = 0; p < heap_stack.size(); ++p) {
        const uint32_t v = heap_stack[p];
        if (v >= positions.size() || positions[v] == NOT_IN_HEAP)
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "child pos (%d) >= max vars (%d)", static_cast<int32_t>(p),
                   static_cast<int32_t>(vars_in_range));
    }
}

void heap_t::release() noexcept {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint32_t>().swap(heap_stack);
    std::vector<double>().swap(scores);
    std::vector<uint32_t>().swap(positions);
    tainted = false;
    check_level = 0;
    vars_in_range = 0;
}

// ------------------------------------------------------------ activation and queue

namespace var_flags {
inline constexpr uint8_t active = 1u << 0;
inline constexpr uint8_t removed_mark = 1u << 3;
inline constexpr uint8_t eliminated = 1u << 4;
inline constexpr uint8_t fixed = 1u << 5;
inline constexpr uint8_t added_mark = 1u << 6;
}  // namespace var_flags

// Does nothing and returns true for a variable that is already active. False means its flags,
// values or phases do not fit a fresh variable.
bool ksat_solver::activate_literal(uint32_t lit) {
    const uint32_t idx = lit / 2;
    uint8_t& f = flags[idx];
    if (f & var_flags::active) return true;
    f |= var_flags::active;
    if (f & (var_flags::fixed | var_flags::eliminated)) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Activating literal <%d> failed: fixed flag = <%d>, eliminated flag = <%d>", static_cast<int32_t>(2 * idx),
               (f & var_flags::fixed) ? 1 : 0, (f & var_flags::eliminated) ? 1 : 0);
        return false;
    }
    ++active;
    statistics.inc(stat_id::variables_activated);
    enqueue(idx);
    // Later variables start with higher scores that stay below 1: the first gets 0, the second
    // 0.5, the fourth 0.75.
    if (heap) heap->update(idx, 1.0 - 1.0 / static_cast<double>(statistics.get(stat_id::variables_activated)));
    ++unassigned;
    mark_removed_literal(lit);
    mark_added_literal(lit);
    const uint32_t pos = 2 * idx;
    // A newly activated variable has to be unassigned in both polarities and without a saved,
    // target or best phase.
    if (values[pos] != 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Activating literal <%d> failed: value of literal is invalid (%d)",
               static_cast<int32_t>(pos), static_cast<int32_t>(values[pos]));
        return false;
    }
    if (values[pos + 1] != 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Activating literal <%d> failed: not_value of literal is invalid (%d)", static_cast<int32_t>(pos),
               static_cast<int32_t>(values[pos + 1]));
        return false;
    }
    if (saved_phases[idx] != 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Activating literal <%d> failed: saved index <%d> of literal is invalid (%d)", static_cast<int32_t>(pos),
               static_cast<int32_t>(idx), static_cast<int32_t>(saved_phases[idx]));
        return false;
    }
    if (target_phases[idx] != 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Activating literal <%d> failed: target index <%d> of literal is invalid (%d)", static_cast<int32_t>(pos),
               static_cast<int32_t>(idx), static_cast<int32_t>(target_phases[idx]));
        return false;
    }
    if (best_phases[idx] != 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Activating literal <%d> failed: best index <%d> of literal is invalid (%d)", static_cast<int32_t>(pos),
               static_cast<int32_t>(idx), static_cast<int32_t>(best_phases[idx]));
        return false;
    }
    return true;
}

// The bit keeps the statistic from counting a variable again until the bit is cleared.
void ksat_solver::mark_added_literal(uint32_t lit) noexcept {
    uint8_t& f = flags[lit / 2];
    if (f & var_flags::added_mark) return;
    f |= var_flags::added_mark;
    statistics.inc(stat_id::variables_added);
}

void ksat_solver::mark_removed_literal(uint32_t lit) noexcept {
    uint8_t& f = flags[lit / 2];
    // Fixed variables are never marked.
    if (f & (var_flags::fixed | var_flags::removed_mark)) return;
    f |= var_flags::removed_mark;
    statistics.inc(stat_id::variables_removed);
}

// The variable must be active and linked in the queue. The counter drops unconditionally, and
// dequeue on an unlinked entry would reset both ends of the queue and lose the rest.
void ksat_solver::deactivate_variable(uint32_t idx) noexcept {
    flags[idx] &= static_cast<uint8_t>(~var_flags::active);
    --active;
    dequeue(idx);
    if (heap && heap->contains(idx)) heap->pop_variable(idx);
}

void ksat_solver::mark_eliminated(uint32_t idx) noexcept {
    flags[idx] |= var_flags::eliminated;
    deactivate_variable(idx);
    const int32_t e = export_table[idx];
    const uint32_t mag = static_cast<uint32_t>(e < 0 ? -e : e);
    uint32_t& w = import_table[mag];
    // Keeps the imported bit and replaces the literal with an index into eliminated_values. The
    // size is read before the push, so with 3 entries present, index 3 is stored and the push
    // creates that slot.
    w = (w & import_bits::imported) | import_bits::eliminated |
        (static_cast<uint32_t>(eliminated_values.size()) & import_bits::literal_mask);
    eliminated_values.push_back(0);
    --unassigned;
}

void ksat_solver::dequeue(uint32_t idx) noexcept {
    queue_link& l = queue_links[idx];
    // The cursor has to move while the links are still intact, to the next entry or, at the tail,
    // to the previous one. Its cached stamp moves with it.
    if (search_cursor == static_cast<int32_t>(idx)) {
        const int32_t to = l.next >= 0 ? l.next : l.prev;
        search_cursor = to;
        search_cursor_stamp = to >= 0 ? queue_links[static_cast<uint32_t>(to)].stamp : 0;
    }
    const int32_t prev = l.prev;
    const int32_t next = l.next;
    l.prev = l.next = -1;
    if (prev >= 0)
        queue_links[static_cast<uint32_t>(prev)].next = next;
    else
        queue_first = next;
    if (next >= 0)
        queue_links[static_cast<uint32_t>(next)].prev = prev;
    else
        queue_last = prev;
}

// Appends at the tail with the highest stamp, so stamps rise from first to last. The variable must
// not be linked already.
void ksat_solver::enqueue(uint32_t idx) noexcept {
    queue_link& l = queue_links[idx];
    l.prev = queue_last;
    l.next = -1;
    if (queue_last >= 0)
        queue_links[static_cast<uint32_t>(queue_last)].next = static_cast<int32_t>(idx);
    else
        queue_first = static_cast<int32_t>(idx);
    queue_last = static_cast<int32_t>(idx);
    // When the 32-bit stamp is exhausted, the queue is renumbered from 1 in its current order. The
    // new entry is already linked and gets the highest number. The cursor's cached stamp has to be
    // refreshed too.
    if (queue_stamp == 4294967295u) {
        uint32_t stamp = 0;
        for (int32_t v = queue_first; v >= 0; v = queue_links[static_cast<uint32_t>(v)].next)
            queue_links[static_cast<uint32_t>(v)].stamp = ++stamp;
        queue_stamp = stamp;
        if (search_cursor >= 0) search_cursor_stamp = queue_links[static_cast<uint32_t>(search_cursor)].stamp;
    } else {
        l.stamp = ++queue_stamp;
    }
    // An unassigned variable at the tail becomes the place where the search starts.
    if (values[2 * idx] == 0) {
        search_cursor = static_cast<int32_t>(idx);
        search_cursor_stamp = l.stamp;
    }
}

bool ksat_solver::is_valid_index(uint32_t lit) const noexcept {
    // With 5 variables, literals 0 to 9 pass. The 64-bit product cannot wrap for large counts.
    if (lit < 2ull * vars) return true;
    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid literal <%d>. Literal count = <%d>", static_cast<int32_t>(lit),
           static_cast<int32_t>(2 * vars));
    return false;
}

// ------------------------------------------------------------ growth

bool ksat_solver::ksat_increase_size(uint32_t n) {
    if (size >= n) return true;
    // The estimate is checked before any array is touched, so a refusal leaves the solver as it
    // was. Arrays indexed by literal count twice.
    const uint64_t bytes = uint64_t(n) * (sizeof(assigned) + 1 + sizeof(queue_link) + 3 + 4 + 16) +
                           2ull * n * (2 + sizeof(watch_block));
    if (!bh::sys::can_reserve(bytes)) {
        BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes", static_cast<size_t>(bytes));
        return false;
    }
    const uint32_t old = size;
    assigned_records.resize(n);
    flags.resize(n, 0);
    queue_links.resize(n);
    marks.resize(2ull * n, 0);
    watches.resize(2ull * n);
    values.resize(2ull * n, 0);
    // A variable is on the trail at most once, so this capacity is enough for one entry each.
    trail.reserve(n);
    if (heap) heap->reserve(n);
    increase_phases(n);
    size = n;
    if (metrics)
        BH_LOG(bh::logs::info, bh::logs::unit_ksat, "%s after increasing size from <%u> to <%u>", format_bytes(0), old, n);
    return true;
}

void ksat_solver::increase_phases(uint32_t n) {
    saved_phases.resize(n, 0);
    target_phases.resize(n, 0);
    best_phases.resize(n, 0);
}

void ksat_solver::init_averages(averages& block) noexcept {
    if (block.initialized) return;
    const int slow = static_cast<int>(param_int(params::ema_slow));
    const int fast = static_cast<int>(param_int(params::ema_fast));
    // These three averages are left uninitialized in quiet mode, so code that runs then must not
    // rely on them.
    if (!quiet) {
        block.values[level_avg].init("level", slow);
        block.values[size_avg].init("size", slow);
        block.values[trail_avg].init("trail", slow);
    }
    block.values[fast_glue].init("fast_glue", fast);
    block.values[slow_glue].init("slow_glue", slow);
    block.values[decision_rate].init("decision_rate", slow);
    block.initialized = true;
}

void ksat_solver::init_reluctant() noexcept {
    reluctant& r = reluctant_state;
    if (param_bool(params::reluctant_use)) {
        const uint64_t i = static_cast<uint64_t>(param_int(params::reluctant_interval));
        const uint64_t l = static_cast<uint64_t>(param_int(params::reluctant_limit));
        // The period never exceeds a nonzero limit: interval 1024 with limit 512 gives 512. A
        // limit of 0 means unlimited and keeps 1024.
        const uint64_t p = (l > 0 && i > l) ? l : i;
        r.trigger = false;
        r.limited = l > 0;
        r.period = p;
        r.wait = p;
        r.u = 1;
        r.v = 1;
        r.limit = l;
    } else {
        // A period of 0 switches tick_reluctant off.
        r.period = 0;
    }
}

void ksat_solver::tick_reluctant() noexcept {
    reluctant& r = reluctant_state;
    // A pending trigger stops the countdown until it is cleared, so ticks in between are not
    // counted.
    if (!r.period || r.trigger) return;
    if (r.wait > 1) {
        --r.wait;
        return;
    }
    // u & (0 - u) is the lowest set bit of u. Starting from u = v = 1, v runs through 1, 1, 2, 1,
    // 1, 2, 4, so a period of 1024 waits 1024, 1024, 2048, 1024, 1024, 2048, 4096.
    if ((r.u & (0 - r.u)) == r.v) {
        ++r.u;
        r.v = 1;
    } else {
        r.v *= 2;
    }
    uint64_t delta = r.v * r.period;
    // Going past the limit restarts the sequence. With period 1024 and limit 2048, the step to
    // 4096 becomes 1024 again. init_reluctant keeps the period within the limit, so the restarted
    // wait fits.
    if (r.limited && delta > r.limit) {
        r.u = r.v = 1;
        delta = r.period;
    }
    r.wait = delta;
    r.trigger = true;
}

const char* ksat_solver::describe_literal(uint32_t lit) const noexcept {
    // Falls back to the bare number when the export table cannot be used for this literal or the
    // log level is low.
    if (compacting || log_level < 2 || lit / 2 >= export_table.size())
        return bh::format_message_cstr("%d", static_cast<int32_t>(lit));
    const int32_t e = (lit & 1) ? -export_table[lit / 2] : export_table[lit / 2];
    // Literal 6 exported as 4 and true at level 0 reads 6(4)=1@0; unassigned, it reads 6(4).
    if (lit < values.size() && values[lit] != 0)
        return bh::format_message_cstr("%d(%d)=%d@%u", static_cast<int32_t>(lit), e, static_cast<int32_t>(values[lit]),
                                       assigned_records[lit / 2].level);
    return bh::format_message_cstr("%d(%d)", static_cast<int32_t>(lit), e);
}

}  // namespace kis
