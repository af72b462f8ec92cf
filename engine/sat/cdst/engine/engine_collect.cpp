// Clause garbage collection: root-level simplification of clauses, freeing
// garbage clauses in place, or moving the survivors into one contiguous
// arena, and repairing every pointer to a clause afterwards.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/memory_check.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Root-level cleanup runs first, then reason clauses are pinned, and garbage is either freed in
// place or left behind while survivors are copied into a fresh arena. Both ways rewrite occurrence
// and watch lists before any clause memory is released, because those lists are filtered by
// reading the old clause headers. A moved clause keeps a forwarding pointer in its old storage
// until every reference has been redirected. A pinned reason survives even when marked garbage, so
// trail reasons of active variables stay valid.
bool survives(const Clause* c) noexcept { return (c->kind_bits & Clause::reason_bit) || !c->garbage(); }

// The copy of a moved clause is stored in its first eight literal bytes.
Clause* moved_to(const Clause* c) noexcept {
    Clause* copy;
    std::memcpy(&copy, c->literals, sizeof copy);
    return copy;
}

size_t clause_memory(const Clause* c) noexcept { return sizeof(Clause) + static_cast<size_t>(c->size) * sizeof(int32_t); }

}  // namespace

void InternalState::release_arena() {
    if (arena_start) ::operator delete(static_cast<void*>(arena_start));
    arena_start = arena_end = nullptr;
    std::free(original_block);
    original_block = original_block_fill = original_block_limit = nullptr;
    original_block_open = false;
}

// Pinning comes after the root pass so that a reason just marked garbage is still kept. When
// reasons are already protected on entry, pinning is skipped, but the protection is dropped at the
// end either way. The first collection always frees in place; the arena is used from the second
// one on.
void InternalState::collect_garbage_clauses() {
    if (inconsistent) return;
    start_profiling(profile_module::collect);
    print_progress_line('G');
    ++dyn.collections;
    collect_root_satisfied_clauses();
    if (!reasons_protected) pin_reason_clauses();
    if (read_bool(P::arena_use) && dyn.collections > 1) move_clauses_to_arena();
    else free_garbage_clauses();
    unpin_reason_clauses();
    print_progress_line('C');
    stop_profiling(profile_module::collect);
}

// Scans the clauses only if more variables have been fixed since the last scan, as otherwise no
// root value is new.
void InternalState::collect_root_satisfied_clauses() {
    const auto fixed = static_cast<int64_t>(stats.fixed_total);
    if (fixed <= last_collect_fixed) return;
    last_collect_fixed = fixed;
    for (size_t i = 0; i < clauses.size(); ++i) {
        Clause* c = clauses[i];
        if (!c || c->garbage()) continue;
        bool satisfied = false;
        bool falsified = false;
        for (const int32_t lit : *c) {
            const int8_t v = values[lit];
            // Values set above level 0 can be undone by backtracking, so they must not change the
            // clause.
            if (!v || vinfo(lit).level != 0) continue;
            if (v > 0) {
                satisfied = true;
                break;
            }
            falsified = true;
        }
        if (satisfied) mark_garbage(c);
        else if (falsified) remove_root_falsified_literals(c);
    }
}

// Compacts the remaining literals to the front in their old order. A clause with fewer than two of
// them is left untouched, since two watch positions are needed.
void InternalState::remove_root_falsified_literals(Clause* c) {
    int32_t* lits = c->literals;
    const uint32_t size = c->size;
    uint32_t open = 0;
    for (uint32_t k = 0; k < size && open < 2; ++k)
        if (!(values[lits[k]] < 0 && vinfo(lits[k]).level == 0)) ++open;
    if (open < 2) return;

    // The proof must receive the clause while its literals are still complete.
    if (proof) proof->flush_clause(*c);
    const int32_t watched0 = lits[0];
    const int32_t watched1 = lits[1];
    uint32_t j = 0;
    for (uint32_t k = 0; k < size; ++k) {
        const int32_t lit = lits[k];
        if (values[lit] < 0 && vinfo(lit).level == 0) continue;
        lits[j++] = lit;
    }
    // With literals a b c d and b false at root, the clause becomes a c d: position 1 changes from
    // b to c, so the watches must be replaced. If only d were false, both watches could stay.
    const bool rewatch = lits[0] != watched0 || lits[1] != watched1;
    const uint32_t new_size = j;
    if (rewatch) {
        // The watches move to the literals now at the first two positions
        // (only when the clause is watched at all; elimination runs with
        // the watch lists freed).
        bool watched = false;
        if (!watches.empty())
            for (const Watch& w : watch_of(watched0)) watched = watched || w.clause == c;
        if (watched) {
            // The old watches are found through the saved literals, because the array has already
            // been overwritten.
            remove_watch(watched0, c);
            remove_watch(watched1, c);
        }
        collected_bytes += shrink_clause(c, new_size);
        if (watched) watch_clause(c);
        return;
    }
    collected_bytes += shrink_clause(c, new_size);
}

void InternalState::pin_reason_clauses() {
    for (const int32_t lit : trail) {
        if (var_flags[static_cast<size_t>(lit_var(lit))].status != status_active) continue;
        Clause* r = vinfo(lit).reason;
        if (!r || is_marker(r)) continue;
        r->kind_bits |= Clause::reason_bit;
    }
    reasons_protected = true;
}

// Walks the trail with the same filter as pinning. After an arena move the reasons already point
// to the copies, whose pin bit was copied along, so it is cleared there.
void InternalState::unpin_reason_clauses() {
    for (const int32_t lit : trail) {
        if (var_flags[static_cast<size_t>(lit_var(lit))].status != status_active) continue;
        Clause* r = vinfo(lit).reason;
        if (!r || is_marker(r)) continue;
        r->kind_bits &= static_cast<uint8_t>(~Clause::reason_bit);
    }
    reasons_protected = false;
}

void InternalState::free_garbage_clauses() {
    // Lists are cleaned while the garbage clauses can still be read.
    refresh_occurrences_and_watches();
    size_t j = 0;
    for (size_t i = 0; i < clauses.size(); ++i) {
        Clause* c = clauses[i];
        if (!c) continue;
        if (survives(c)) {
            clauses[j++] = c;
            continue;
        }
        const size_t bytes = c->bytes();
        collected_bytes += bytes;
        garbage_bytes -= static_cast<int64_t>(bytes);
        --garbage_clauses;
        garbage_literals -= c->size;
        if (proof && c->size == 2) proof->delete_clause_from_clause(*c);
        // Arena clauses are not released one by one; their memory goes with the whole block.
        if (!in_current_arena(c)) Clause::release(c);
    }
    clauses.resize(j);
    clauses.shrink_to_fit();
}

void InternalState::move_clauses_to_arena() {
    // Counts survivors with the same bytes() that advances the fill pointer, so the copies exactly
    // fill the block.
    size_t total = 0;
    for (const Clause* c : clauses)
        if (c && survives(c)) total += c->bytes();
    // Without room for a new arena the clauses stay where they are.
    if (total > bh::sys::growth_check_bytes && !bh::sys::can_reserve(total)) {
        free_garbage_clauses();
        return;
    }
    char* block = total ? static_cast<char*>(::operator new(total)) : nullptr;
    char* fill = block;

    auto copy = [&](Clause* c) {
        const size_t bytes = c->bytes();
        // Copying before setting the moved bit leaves the copy unmarked. The forwarding pointer
        // then overwrites the first literals of the original, which from here on must be read
        // through moved_to; its size field stays usable.
        std::memcpy(fill, c, clause_memory(c));
        Clause* to = reinterpret_cast<Clause*>(fill);
        fill += bytes;
        c->kind_bits |= Clause::moved_bit;
        std::memcpy(c->literals, &to, sizeof to);
    };
    // A clause is met through both of its watches and again in the clause list; the moved test
    // makes sure it is copied once.
    auto movable = [](const Clause* c) { return c && survives(c) && !c->moved(); };

    if (read_bool(P::arena_compact))
        for (Clause* c : clauses)
            if (movable(c) && in_arena_block(c)) copy(c);

    const int32_t type = read_int(P::arena_type);
    bool detached = true;
    // If all watch lists are empty they give no order, and the clause list order is used instead.
    for (int32_t v = 1; v <= max_var && detached && !watches.empty(); ++v)
        detached = watch_of(v).empty() && watch_of(-v).empty();
    if (type != 1 && !detached) {
        auto copy_watched_by = [&](int32_t lit) {
            for (const Watch& w : watch_of(lit))
                if (movable(w.clause)) copy(w.clause);
        };
        // Literals opposite to the preferred phase go first: deciding x makes -x false and visits
        // the watches of -x, so those clauses end up next to each other. Type 2 goes by variable
        // index, other values except 1 follow the queue from its last entry.
        for (const int32_t sign : {-1, 1}) {
            if (type == 2) {
                for (int32_t x = 1; x <= max_var; ++x) copy_watched_by(sign * decision_phase(x, false) * x);
            } else {
                for (int32_t x = queue_last; x; x = queue_links[static_cast<size_t>(x)].prev)
                    copy_watched_by(sign * decision_phase(x, false) * x);
            }
        }
    }
    // Picks up survivors that no earlier pass reached, so that none stays in the old arena.
    for (Clause* c : clauses)
        if (movable(c)) copy(c);

    refresh_occurrences_and_watches();

    for (const int32_t lit : trail) {
        if (var_flags[static_cast<size_t>(lit_var(lit))].status != status_active) continue;
        var_info& vi = vinfo(lit);
        if (vi.reason && !is_marker(vi.reason) && vi.reason->moved()) vi.reason = moved_to(vi.reason);
    }

    size_t j = 0;
    for (size_t i = 0; i < clauses.size(); ++i) {
        Clause* c = clauses[i];
        // Originals are released here, after lists and reasons have been redirected, and the
        // clause list takes the copy's address.
        if (!c) continue;
        if (c->moved()) {
            clauses[j++] = moved_to(c);
        } else {
            collected_bytes += c->bytes();
            if (c->garbage()) {
                garbage_bytes -= static_cast<int64_t>(c->bytes());
                --garbage_clauses;
                garbage_literals -= c->size;
                if (proof && c->size == 2) proof->delete_clause_from_clause(*c);
            }
        }
        if (!in_current_arena(c)) Clause::release(c);
    }
    clauses.resize(j);
    if (clauses.size() < clauses.capacity() / 2) clauses.shrink_to_fit();

    // All survivors lie in one block, so sorting by address makes the list follow memory order.
    if (read_bool(P::arena_sort)) std::sort(clauses.begin(), clauses.end(), std::less<Clause*>());

    // Until this point in_current_arena had to refer to the old arena.
    release_arena();
    arena_start = block;
    arena_end = fill;
}

size_t InternalState::flush_occurrence_list(int32_t lit) {
    std::vector<Clause*>& os = occurrences[lit_index(lit)];
    size_t j = 0;
    for (Clause* c : os) {
        if (!survives(c)) continue;
        os[j++] = c->moved() ? moved_to(c) : c;
    }
    os.resize(j);
    os.shrink_to_fit();
    return j;
}

// Drops watches of dead clauses, follows forwarding pointers, and puts binary clauses before
// longer ones, keeping the order within each group.
void InternalState::refresh_occurrences_and_watches() {
    if (!occurrences.empty()) {
        for (int32_t v = 1; v <= max_var; ++v) {
            flush_occurrence_list(v);
            flush_occurrence_list(-v);
        }
    }
    if (watches.empty()) return;
    std::vector<Watch> longer;
    for (int32_t v = 1; v <= max_var; ++v) {
        for (const int32_t lit : {v, -v}) {
            watch_list& ws = watch_of(lit);
            longer.clear();
            size_t j = 0;
            for (const Watch& w : ws) {
                Clause* c = w.clause;
                if (!survives(c)) continue;
                if (c->moved()) c = moved_to(c);
                // XOR cancels the list's own literal and leaves the other watch: with watches 5
                // and -7 in the list of 5, 5 ^ -7 ^ 5 gives -7. The size is reread because clauses
                // may have shrunk.
                const Watch nw{c, c->literals[0] ^ c->literals[1] ^ lit, c->size};
                if (nw.clause_size == 2) ws[j++] = nw;
                else longer.push_back(nw);
            }
            std::copy(longer.begin(), longer.end(), ws.begin() + static_cast<std::ptrdiff_t>(j));
            ws.resize(j + longer.size());
        }
    }
}

}  // namespace cdst
