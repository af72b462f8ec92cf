// Shrinking and minimization of the learned clause: literals of a lower
// level are replaced by their block implication point, or dropped one by one
// when the rest of the clause implies them through reasons.

#include <algorithm>

#include "framework/log.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace {

// The minimization marks are cleared for recorded literals. The clause marks below leave out the
// implied and not_implied caches.
constexpr uint8_t minimize_marks = flags::not_implied | flags::implied | flags::in_block | flags::chain_added;
constexpr uint8_t clause_marks = flags::in_clause | flags::in_block | flags::chain_added;

// A block literal without a reason (reported under the name of the step that
// follows reasons).
[[gnu::cold, gnu::noinline]] void log_missing_reason(int32_t uip, int32_t level, int32_t trail_pos) {
    static constexpr const char* origin = "cdst::InternalState::shrink_along_reason";
    static constexpr const char* format =
        "Shrinking along reason: Clause in <v.reason> is NULL!   uip = <%d>; dlevel = <%d>; trail = <%d>";
    bh::logs::log_at(bh::logs::error, bh::logs::unit_cdst, origin, __LINE__, format, uip, level, trail_pos);
}

}  // namespace

// Trail positions are distinct: a total order.
void InternalState::sort_clause_by_trail() {
    // Puts the clause in order of assignment, using the trail positions as sort keys.
    if (clause_buffer.size() < 2) return;
    sort_keys.resize(clause_buffer.size());
    for (size_t i = 0; i < clause_buffer.size(); ++i)
        sort_keys[i] = static_cast<uint64_t>(static_cast<uint32_t>(vinfo(clause_buffer[i]).trail_pos));
    sort_by_key(clause_buffer, sort_keys);
}

// Tells whether lit, the true negation of a clause literal, follows from the rest of the clause.
// It recurses through reasons until it meets root literals, kept clause literals or literals
// already proven implied.
bool InternalState::literal_is_implied(int32_t lit, int32_t depth) {
    const auto v = static_cast<size_t>(lit_var(lit));
    const var_info& vi = var_infos[v];
    if (vi.level == 0) return true;
    var_flag_bytes& f = var_flags[v];
    if (f.analysis & (flags::in_clause | flags::implied)) return true;
    // Decisions and marker reasons have no clause to follow, and an earlier failure is reused.
    if (!vi.reason || is_marker(vi.reason) || (f.analysis & flags::not_implied)) return false;
    const level_frame& frame = levels[static_cast<size_t>(vi.level)];
    // Cheap cutoffs. At depth 0 a literal alone on its level has nothing there to imply it, and
    // one at or before the recorded trail position of its level is given up too. Deep recursion is
    // cut by minimize_depth. These exits leave no mark.
    if (vi.level == level() || (depth == 0 && frame.seen_count < 2) || vi.trail_pos <= frame.seen_trail ||
        depth > minimize_depth)
        return false;
    bool result = true;
    // If the reason of a is a, -b, -c and both b and c are implied, then a is implied and -a can
    // leave the clause.
    for (const int32_t r : *vi.reason) {
        if (r == lit) continue;
        if (!literal_is_implied(-r, depth + 1)) {
            result = false;
            break;
        }
    }
    // The result is cached, and the literal is recorded so that clear_minimize_marks can find it.
    // A failure caused by the depth limit is cached as well, which at worst keeps a removable
    // literal.
    f.analysis |= result ? flags::implied : flags::not_implied;
    minimized_literals.push_back(lit);
    return result;
}

// Gathers the proof ids that justify removing a literal, walking the same reasons as
// literal_is_implied. It stops at literals still in the clause and at variables already added.
void InternalState::add_removal_chain(int32_t lit) {
    const auto v = static_cast<size_t>(lit_var(lit));
    var_flag_bytes& f = var_flags[v];
    if (f.analysis & (flags::in_clause | flags::chain_added)) return;
    const var_info& vi = var_infos[v];
    if (vi.level > 0) {
        f.analysis |= flags::chain_added;
        Clause* reason = vi.reason;
        if (!reason || is_marker(reason)) return;
        for (const int32_t r : *reason)
            if (r != lit) add_removal_chain(-r);
        // Appended after the recursion, so the ids a reason rests on come before its own.
        lrat_chain_temp.push_back(reason->id);
        return;
    }
    // A root literal contributes its unit id once. The seen flag prevents duplicates, and the
    // literal is listed in unit_analyzed.
    if (f.analysis & flags::seen) return;
    f.analysis |= flags::seen;
    unit_analyzed.push_back(lit);
    unit_chain.push_back(unit_ids[lit_index(lit)]);
}

// Must run after the removal chains are built, since these stop at the in_clause marks. The buffer
// has to be in its final form by then.
void InternalState::clear_minimize_marks() {
    for (const int32_t lit : minimized_literals)
        var_flags[static_cast<size_t>(lit_var(lit))].analysis &= static_cast<uint8_t>(~minimize_marks);
    minimized_literals.clear();
    for (const int32_t lit : clause_buffer)
        var_flags[static_cast<size_t>(lit_var(lit))].analysis &= static_cast<uint8_t>(~clause_marks);
}

// Drops clause literals one by one, compacting the buffer in place, and adds the justifying ids to
// the proof chain.
void InternalState::minimize_learned_clause() {
    start_profiling(profile_module::minimize);
    if (external) external->check_solution_on_learned_clause();
    // Assignment order matters: the other literals of a reason were assigned earlier, so the
    // clause literals it can rest on are already decided and marked when a literal is tested.
    sort_clause_by_trail();
    const bool chains = lrat_chains();
    size_t j = 0;
    for (size_t i = 0; i < clause_buffer.size(); ++i) {
        const int32_t c = clause_buffer[i];
        if (!literal_is_implied(-c, 0)) {
            var_flags[static_cast<size_t>(lit_var(c))].analysis |= flags::in_clause;
            clause_buffer[j++] = c;
            continue;
        }
        ++minimized_literals_total;
        if (chains) {
            add_removal_chain(-c);
            lrat_chain_second.insert(lrat_chain_second.end(), lrat_chain_temp.begin(), lrat_chain_temp.end());
            lrat_chain_temp.clear();
        }
    }
    clause_buffer.resize(j);
    clear_minimize_marks();
    if (chains) {
        // The ids were gathered antecedents first, so appending them in reverse puts a reason
        // ahead of those it depends on.
        lrat_chain.insert(lrat_chain.end(), lrat_chain_second.rbegin(), lrat_chain_second.rend());
        lrat_chain_second.clear();
    }
    stop_profiling(profile_module::minimize);
}

// Offers a false literal to the open block. Returns 1 when it was added, 0 when it needs no work
// and -1 when it prevents shrinking.
int32_t InternalState::add_to_shrink_block(int32_t lit, int32_t block_level, int32_t max_trail) {
    const auto v = static_cast<size_t>(lit_var(lit));
    const var_info& vi = var_infos[v];
    if (vi.level == 0) return 0;
    var_flag_bytes& f = var_flags[v];
    if (f.analysis & flags::in_block) return 0;
    // A literal below the block is acceptable if the clause already implies it. Settings under 3
    // accept just the cached mark, higher ones try the recursive test. Depth 1 bypasses the rule
    // about single literals of a level.
    if (vi.level < block_level) {
        if (f.analysis & flags::implied) return 0;
        if (shrink_count < 3) return -1;
        return literal_is_implied(-lit, 1) ? 0 : -1;
    }
    f.analysis &= static_cast<uint8_t>(~flags::not_implied);
    f.analysis |= flags::in_block;
    shrink_block_literals.push_back(lit);
    // The key is the distance from the latest block literal: position 37 with max_trail 40 gives
    // 3. It requires positions up to max_trail, or the unsigned key would wrap.
    if (shrink_reap_use) shrink_reap.push(static_cast<uint32_t>(max_trail - vi.trail_pos));
    return 1;
}

// Replaces the slots from block_begin up to block_end by one literal and returns how many were
// saved, so a block of 4 gives 3.
uint32_t InternalState::replace_block_by_uip(int32_t uip, size_t block_end, size_t block_begin,
                                             int32_t placeholder) {
    const auto v = static_cast<size_t>(lit_var(uip));
    const var_info& vi = var_infos[v];
    // uip is the true literal, so the clause receives its negation. The other slots get the
    // placeholder, and the caller removes them later.
    clause_buffer[block_end - 1] = -uip;
    level_frame& frame = levels[static_cast<size_t>(vi.level)];
    // The level now holds a single literal, and later implication tests read this frame.
    frame.seen_trail = vi.trail_pos;
    frame.seen_count = 1;
    var_flag_bytes& f = var_flags[v];
    if (!(f.analysis & flags::seen)) {
        f.analysis |= flags::seen;
        analyzed.push_back(-uip);
    }
    f.analysis |= flags::in_clause;
    uint32_t count = 0;
    for (size_t i = block_begin; i + 1 < block_end; ++i) {
        clause_buffer[i] = placeholder;
        ++count;
    }
    // The block literals follow from the implication point, so marking them implied lets tests for
    // the remaining blocks stop at them.
    for (const int32_t lit : shrink_block_literals) {
        var_flag_bytes& g = var_flags[static_cast<size_t>(lit_var(lit))];
        g.analysis &= static_cast<uint8_t>(~flags::in_block);
        if (!(g.analysis & flags::implied)) {
            g.analysis |= flags::implied;
            minimized_literals.push_back(lit);
        }
    }
    return count;
}

// Resolves the literals of one level backwards along the trail until one remains, its implication
// point. If that fails, the block is minimized literal by literal instead.
uint32_t InternalState::shrink_one_block(size_t block_end, size_t block_begin, int32_t block_level,
                                         uint32_t& open_count, uint32_t& minimized_count, int32_t placeholder,
                                         int32_t max_trail) {
    uint32_t result = 0;
    bool shrunk = false;
    if (shrink_count > 0) {
        bool failed = false;
        for (size_t i = block_end; i-- > block_begin;) add_to_shrink_block(clause_buffer[i], block_level, max_trail);
        int32_t walk = max_trail + 1;
        int32_t u = 0;
        for (;;) {
            if (shrink_reap_use) {
                const uint32_t k = shrink_reap.pop();
                // Turns the distance back into a trail position. The other branch finds the next
                // block literal by stepping down the trail.
                u = trail[static_cast<size_t>(max_trail - static_cast<int32_t>(k))];
            } else {
                do {
                    u = trail[static_cast<size_t>(--walk)];
                } while (!(var_flags[static_cast<size_t>(lit_var(u))].analysis & flags::in_block));
            }
            // open_count is the number of block literals not yet visited. From 3, one visit leaves
            // 2, and a reason adding two new ones makes it 4. When it reaches 0, u alone implies
            // the whole block.
            if (--open_count == 0) break;
            const var_info& ui = vinfo(u);
            Clause* reason = ui.reason;
            if (!reason) {
                log_missing_reason(u, ui.level, ui.trail_pos);
                failed = true;
                break;
            }
            // Settings up to 2 follow binary reasons and give up on longer ones.
            if (is_marker(reason) || (shrink_count <= 2 && reason->size != 2)) {
                failed = true;
                break;
            }
            for (const int32_t r : *reason) {
                if (r == u) continue;
                const int32_t added = add_to_shrink_block(r, block_level, max_trail);
                if (added < 0) {
                    failed = true;
                    break;
                }
                if (added > 0) ++open_count;
            }
            if (failed) break;
        }
        if (!failed) {
            result = replace_block_by_uip(u, block_end, block_begin, placeholder);
            shrunk = true;
        }
    }
    if (!shrunk) {
        // A failed attempt must take back its block marks, or a later block would treat these
        // literals as already added.
        for (const int32_t lit : shrink_block_literals)
            var_flags[static_cast<size_t>(lit_var(lit))].analysis &= static_cast<uint8_t>(~flags::in_block);
        stop_profiling(profile_module::shrink);
        start_profiling(profile_module::minimize);
        for (size_t i = block_end; i-- > block_begin;) {
            const int32_t c = clause_buffer[i];
            if (minimize && literal_is_implied(-c, 0)) {
                clause_buffer[i] = placeholder;
                ++minimized_count;
            } else {
                // Kept literals are marked so that later tests can rest on them.
                var_flags[static_cast<size_t>(lit_var(c))].analysis |= flags::in_clause;
            }
        }
        stop_profiling(profile_module::minimize);
        start_profiling(profile_module::shrink);
    }
    // A failed attempt can leave entries in the queue, which must not reach the next block.
    if (shrink_reap_use) shrink_reap.clear();
    shrink_block_literals.clear();
    return result;
}

// Works through the clause from the end in blocks of equal level, leaving slot 0 alone. Expects a
// non-empty clause.
void InternalState::shrink_learned_clause() {
    start_profiling(profile_module::shrink);
    if (external) external->check_solution_on_learned_clause();
    sort_clause_by_level();
    const bool chains = lrat_chains();
    if (chains) shrink_original.assign(clause_buffer.begin(), clause_buffer.end());
    // The literal in slot 0 does not occur elsewhere in the clause, so it can mark freed slots.
    const int32_t placeholder = clause_buffer[0];

    size_t end = clause_buffer.size();
    while (end > 1) {
        size_t begin = end - 1;
        const int32_t first = clause_buffer[begin];
        const int32_t block_level = vinfo(first).level;
        int32_t max_trail = vinfo(first).trail_pos;
        // Relies on literals of one level being adjacent. Levels 9, 6, 6, 4 give the block at
        // index 3 first, then indexes 1 to 2.
        while (begin > 1 && vinfo(clause_buffer[begin - 1]).level == block_level) {
            --begin;
            max_trail = std::max(max_trail, vinfo(clause_buffer[begin]).trail_pos);
        }
        // A single literal cannot shrink, so it is just marked as kept and recorded for cleanup.
        if (end - begin == 1) {
            var_flags[static_cast<size_t>(lit_var(first))].analysis |= flags::in_clause;
            minimized_literals.push_back(first);
        } else {
            auto open_count = static_cast<uint32_t>(end - begin);
            uint32_t minimized_count = 0;
            shrunk_literals += shrink_one_block(end, begin, block_level, open_count, minimized_count, placeholder,
                                                max_trail);
            block_minimized_literals += minimized_count;
        }
        end = begin;
    }

    if (chains) {
        // Compares slot by slot with the copy, so it must come before the compaction. A changed
        // slot means the original literal left, by removal or by replacement, and its removal has
        // to be justified.
        for (size_t i = 1; i < clause_buffer.size(); ++i) {
            if (clause_buffer[i] == shrink_original[i]) continue;
            add_removal_chain(-shrink_original[i]);
            lrat_chain_second.insert(lrat_chain_second.end(), lrat_chain_temp.begin(), lrat_chain_temp.end());
            lrat_chain_temp.clear();
        }
    }
    // Starts at 1 because slot 0 equals the placeholder and has to stay.
    size_t j = 1;
    for (size_t i = 1; i < clause_buffer.size(); ++i)
        if (clause_buffer[i] != placeholder) clause_buffer[j++] = clause_buffer[i];
    clause_buffer.resize(j);

    stop_profiling(profile_module::shrink);
    start_profiling(profile_module::minimize);
    clear_minimize_marks();
    if (chains) {
        // Variables passed by the removal chains of literals that left the
        // clause keep no marks either.
        for (const int32_t lit : shrink_original)
            var_flags[static_cast<size_t>(lit_var(lit))].analysis &= static_cast<uint8_t>(~clause_marks);
        lrat_chain.insert(lrat_chain.end(), lrat_chain_second.rbegin(), lrat_chain_second.rend());
        lrat_chain_second.clear();
    }
    stop_profiling(profile_module::minimize);
}

}  // namespace cdst
