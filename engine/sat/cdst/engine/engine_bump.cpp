// Variable bumping, the decision queue, scores and the engine's sorts.

#include <algorithm>
#include <random>

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

// Stable least-significant-byte-first radix sort of items by keys (both
// permuted together); a pass is skipped when all keys agree in its byte.
void InternalState::radix_sort_by_key(std::vector<int32_t>& items, std::vector<uint64_t>& keys) {
    const size_t n = items.size();
    if (n < 2) return;
    // A byte on which the AND and the OR of the keys agree is the same in each key, so its pass
    // would move nothing. Keys below 65536 need two passes at most.
    uint64_t all_and = ~uint64_t(0);
    uint64_t all_or = 0;
    for (const uint64_t k : keys) {
        all_and &= k;
        all_or |= k;
    }
    std::vector<int32_t>& tmp_items = sort_scratch;
    tmp_items.resize(n);
    std::vector<uint64_t>& tmp_keys = sort_keys_scratch;
    tmp_keys.resize(n);
    size_t count[256];
    for (unsigned shift = 0; shift < 64; shift += 8) {
        const uint64_t mask = uint64_t(0xff) << shift;
        if ((all_and & mask) == (all_or & mask)) continue;
        std::fill(std::begin(count), std::end(count), 0);
        for (size_t i = 0; i < n; ++i) ++count[(keys[i] >> shift) & 0xff];
        // Turns counts into start positions: 2, 0, 3 becomes 0, 2, 2. Taking items in input order
        // and advancing the position keeps equal bytes in order.
        size_t pos = 0;
        for (size_t& c : count) {
            const size_t here = c;
            c = pos;
            pos += here;
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t b = (keys[i] >> shift) & 0xff;
            const size_t to = count[b]++;
            tmp_items[to] = items[i];
            tmp_keys[to] = keys[i];
        }
        items.swap(tmp_items);
        keys.swap(tmp_keys);
    }
}

// Sorts items by their keys, ascending: by radix above the limit, else by
// comparison on the keys read once into pairs beside their items.
void InternalState::sort_by_key(std::vector<int32_t>& items, std::vector<uint64_t>& keys) {
    if (items.size() > static_cast<size_t>(radix_sort_limit)) {
        radix_sort_by_key(items, keys);
        return;
    }
    // On this path the keys keep their old order while items are permuted, so callers can't pair
    // the two afterwards.
    auto& keyed = keyed_scratch;
    keyed.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) keyed[i] = {keys[i], items[i]};
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].second;
}

// Stamps are distinct, so the order is total and no stable sort is needed.
void InternalState::sort_by_bump_stamp() {
    if (analyzed.size() < 2) return;
    sort_keys.resize(analyzed.size());
    for (size_t i = 0; i < analyzed.size(); ++i)
        sort_keys[i] = static_cast<uint64_t>(bump_stamps[static_cast<size_t>(lit_var(analyzed[i]))]);
    sort_by_key(analyzed, sort_keys);
}

// Highest level first, then latest on the trail; trail positions are
// distinct, so the order is total.
void InternalState::sort_clause_by_level() {
    if (clause_buffer.size() < 2) return;
    sort_keys.resize(clause_buffer.size());
    for (size_t i = 0; i < clause_buffer.size(); ++i) {
        const var_info& vi = vinfo(clause_buffer[i]);
        // Level in the upper half and trail position in the lower make one key; the complement
        // turns ascending into descending. Level 5 at position 40 precedes level 5 at 12, which
        // precedes level 3 at 90.
        sort_keys[i] = ~((static_cast<uint64_t>(static_cast<uint32_t>(vi.level)) << 32) +
                         static_cast<uint32_t>(vi.trail_pos));
    }
    sort_by_key(clause_buffer, sort_keys);
}

// Orders probes by how often their negation occurs, fewest first, with literals beyond the count
// table taken as 0. Calling the stable radix sort directly keeps ties in their old order.
void InternalState::sort_probes_by_occurrences(std::vector<int32_t>& probes) {
    if (probes.size() < 2) return;
    sort_keys.resize(probes.size());
    for (size_t i = 0; i < probes.size(); ++i) {
        const uint32_t idx = lit_index(-probes[i]);
        sort_keys[i] = idx < occurrence_counts.size() ? static_cast<uint64_t>(occurrence_counts[idx]) : 0;
    }
    radix_sort_by_key(probes, sort_keys);
}

// Index 0 stands for no neighbour, so removing an end moves queue_first or queue_last. The bump
// stamp is left to the caller.
void InternalState::unlink_queue(int32_t v) {
    queue_link& l = queue_links[static_cast<size_t>(v)];
    if (l.prev) queue_links[static_cast<size_t>(l.prev)].next = l.next;
    else queue_first = l.next;
    if (l.next) queue_links[static_cast<size_t>(l.next)].prev = l.prev;
    else queue_last = l.prev;
    l.prev = l.next = 0;
}

void InternalState::append_queue(int32_t v) {
    queue_link& l = queue_links[static_cast<size_t>(v)];
    l.prev = queue_last;
    l.next = 0;
    if (queue_last) queue_links[static_cast<size_t>(queue_last)].next = v;
    else queue_first = v;
    queue_last = v;
}

// Moves the variables met in analysis to the end of the queue, or raises their scores. In queue
// mode they are sorted by stamp first, so their relative order survives: queue 1 2 3 4 5 with 4
// and 2 analyzed becomes 1 3 5 2 4. Reason-side literals are added before the sort so that they
// take part.
void InternalState::bump_analyzed_variables() {
    start_profiling(profile_module::bump);
    profile_guard guard(profile_module::bump, profiles);

    if (bump_reason) bump_reason_side_literals();
    const bool use_scores = scores_in_use();
    if (!use_scores) sort_by_bump_stamp();
    for (const int32_t lit : analyzed) {
        const int32_t v = lit_var(lit);
        if (use_scores) {
            bump_score(lit);
            continue;
        }
        if (!queue_links[static_cast<size_t>(v)].next) continue;
        unlink_queue(v);
        append_queue(v);
        const auto stamp = static_cast<int64_t>(++bump_counter);
        bump_stamps[static_cast<size_t>(v)] = stamp;
        // An unassigned variable now at the end has the highest stamp, so the search position
        // moves to it.
        if (!values[v]) {
            queue_search_var = v;
            queue_search_stamp = stamp;
        }
    }
    if (use_scores) {
        // Raising the increment has the effect of decaying older scores without visiting them. A
        // score_factor of 950 multiplies it by about 1.053 per call.
        const double factor = 1000.0 / static_cast<double>(score_factor);
        double next = score_increment * factor;
        // Long before overflow, scores and increment are divided by their common maximum. That
        // keeps the order of the scores, so the heap needs no rebuild.
        if (next > 1e150) {
            ++stats.rescaled;
            double m = score_increment;
            for (int32_t v = 1; v <= max_var; ++v) m = std::max(m, scores[static_cast<size_t>(v)]);
            const double f = 1.0 / m;
            for (int32_t v = 1; v <= max_var; ++v) scores[static_cast<size_t>(v)] *= f;
            score_increment *= f;
            next = score_increment * factor;
        }
        score_increment = next;
    }
}

// If the sum would pass 1e150 it is computed again from rescaled values. The score rises relative
// to the others, so the heap entry is moved upwards.
void InternalState::bump_score(int32_t lit) {
    const auto v = static_cast<size_t>(lit_var(lit));
    double next = scores[v] + score_increment;
    if (next > 1e150) {
        ++stats.rescaled;
        double m = score_increment;
        for (int32_t u = 1; u <= max_var; ++u) m = std::max(m, scores[static_cast<size_t>(u)]);
        const double f = 1.0 / m;
        for (int32_t u = 1; u <= max_var; ++u) scores[static_cast<size_t>(u)] *= f;
        score_increment *= f;
        next = scores[v] + score_increment;
    }
    scores[v] = next;
    score_heap.update_up(static_cast<int32_t>(v));
}

// Adds literals from the reasons of the learned clause's literals to analyzed, so that they are
// bumped too. A literal l of the clause is false, so its reason contains -l, which is skipped. The
// seen flags set here are undone by clear_analyzed, which walks the same list.
void InternalState::bump_reason_side_literals() {
    const int32_t limit = stable_mode ? bump_reason_depth + 1 : bump_reason_depth;
    for (const int32_t l : clause_buffer) {
        const var_info& vi = vinfo(l);
        if (vi.level == 0) continue;
        Clause* reason = vi.reason;
        if (!reason || is_marker(reason)) continue;
        for (const int32_t x : *reason) {
            if (x == -l) continue;
            const auto v = static_cast<size_t>(lit_var(x));
            if ((var_flags[v].analysis & flags::seen) || var_infos[v].level == 0) continue;
            var_flags[v].analysis |= flags::seen;
            analyzed.push_back(x);
            if (limit > 1) bump_reason_side_recursive(-x, limit - 1);
        }
    }
}

// lit is the true literal whose reason is expanded. The depth bounds the recursion, and the seen
// flag stops a variable from being added twice.
void InternalState::bump_reason_side_recursive(int32_t lit, int32_t depth) {
    const var_info& vi = vinfo(lit);
    if (vi.level == 0) return;
    Clause* reason = vi.reason;
    if (!reason || is_marker(reason)) return;
    for (const int32_t x : *reason) {
        if (x == lit) continue;
        const auto v = static_cast<size_t>(lit_var(x));
        if ((var_flags[v].analysis & flags::seen) || var_infos[v].level == 0) continue;
        var_flags[v].analysis |= flags::seen;
        analyzed.push_back(x);
        if (depth > 1) bump_reason_side_recursive(-x, depth - 1);
    }
}

void InternalState::init_queue_range(int32_t old_max, int32_t new_max) {
    const bool reverse = old_max < new_max && read_bool(P::reverse);
    for (int32_t v = old_max + 1; v <= new_max; ++v) {
        queue_link& l = queue_links[static_cast<size_t>(v)];
        if (!reverse) {
            append_queue(v);
            const auto stamp = static_cast<int64_t>(++bump_counter);
            bump_stamps[static_cast<size_t>(v)] = stamp;
            queue_search_var = v;
            queue_search_stamp = stamp;
        } else {
            // Reverse order inserts at the front, so stamps count down and may go below zero: a
            // first stamp of 1 is preceded by 0, then -1. Stamps thus still rise towards the end
            // of the queue.
            l.prev = 0;
            l.next = queue_first;
            int64_t stamp = 0;
            if (queue_first) {
                stamp = bump_stamps[static_cast<size_t>(queue_first)] - 1;
                queue_links[static_cast<size_t>(queue_first)].prev = v;
            } else {
                queue_last = v;
            }
            queue_first = v;
            bump_stamps[static_cast<size_t>(v)] = stamp;
            if (!queue_search_var) {
                queue_search_var = queue_last;
                queue_search_stamp = bump_stamps[static_cast<size_t>(queue_last)];
            }
        }
    }
}

void InternalState::reorder_queue() {
    if (!read_bool(P::shuffle) || !read_bool(P::shuffle_queue)) return;
    ++queue_shuffles;
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(max_var));
    if (!read_bool(P::shuffle_random)) {
        for (int32_t v = queue_last; v; v = queue_links[static_cast<size_t>(v)].prev) order.push_back(v);
    } else {
        for (int32_t v = max_var; v >= 1; --v) order.push_back(v);
        std::mt19937 twister(static_cast<uint32_t>(read_int(P::seed)) + static_cast<uint32_t>(queue_shuffles));
        const size_t n = order.size();
        for (size_t i = 0; n >= 2 && i + 1 < n; ++i) {
            const auto range = static_cast<uint32_t>(n - i);
            // Draws an index below range without bias: the upper half of the product is the index,
            // and draws whose lower half falls below 2^32 mod range are repeated. For range 6 the
            // threshold is 4.
            const uint32_t threshold = static_cast<uint32_t>(-range) % range;
            uint64_t m = static_cast<uint64_t>(twister()) * range;
            while (static_cast<uint32_t>(m) < threshold) m = static_cast<uint64_t>(twister()) * range;
            std::swap(order[i], order[i + static_cast<size_t>(m >> 32)]);
        }
    }
    queue_first = queue_last = 0;
    for (const int32_t v : order) append_queue(v);
    // Stamps are handed out downwards from the end to match the new order. With three variables
    // and a search stamp of 10 they become 8, 9 and 10.
    int64_t stamp = queue_search_stamp;
    for (int32_t v = queue_last; v; v = queue_links[static_cast<size_t>(v)].prev) bump_stamps[static_cast<size_t>(v)] = stamp--;
    queue_search_var = queue_last;
    queue_search_stamp = queue_last ? bump_stamps[static_cast<size_t>(queue_last)] : 0;
}

}  // namespace cdst
