// Blocked clause elimination and pure literals inside elimination rounds.

#include <algorithm>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/cdst/engine/elim.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"

namespace cdst {

namespace {

// Each sign has its own bit in a variable's candidates byte, so the two literals are queued and
// cleared independently.
uint8_t candidate_bit(int32_t lit) { return lit > 0 ? flags::block_pos_mark : flags::block_neg_mark; }

// Literals to try: rarest negation first, then rarest literal, then index.
class block_schedule {
public:
    explicit block_schedule(const InternalState* s) : s_(s) {}
    bool empty() const noexcept { return heap_.empty(); }
    bool contains(int32_t lit) const noexcept {
        const uint32_t i = lit_index(lit);
        return i < pos_.size() && pos_[i] != UINT32_MAX;
    }
    // Queues a literal once; a second push while it is waiting has no effect. The position table
    // grows on demand, with UINT32_MAX for literals that are not in the heap.
    void push(int32_t lit) {
        const uint32_t i = lit_index(lit);
        if (pos_.size() <= i) pos_.resize(i + 1, UINT32_MAX);
        if (pos_[i] != UINT32_MAX) return;
        heap_.push_back(i);
        pos_[i] = static_cast<uint32_t>(heap_.size() - 1);
        up(heap_.size() - 1);
    }
    // The heap must not be empty. The last entry takes the root's place and sinks; if it was the
    // root itself, the heap is now empty and nothing needs to be moved.
    int32_t pop() {
        const uint32_t top = heap_.front();
        pos_[top] = UINT32_MAX;
        const uint32_t last = heap_.back();
        heap_.pop_back();
        if (!heap_.empty()) {
            heap_[0] = last;
            pos_[last] = 0;
            down(0);
        }
        return index_lit(top);
    }
    // Needed after any change to an occurrence count of the literal or its negation, since before
    // reads the live counts. At most one of the two sifts moves the entry; the position is read
    // again because the first may have changed it.
    void update(int32_t lit) {
        if (!contains(lit)) return;
        up(pos_[lit_index(lit)]);
        down(pos_[lit_index(lit)]);
    }

private:
    int64_t count(uint32_t i) const { return s_->occurrence_counts[i]; }
    // a ^ 1 is the index of the negated literal. A literal with 9 occurrences and 1 of its
    // negation comes before one with 2 and 2, because fewer negative occurrences mean fewer
    // resolutions to check. The final comparison by index makes the order total.
    bool before(uint32_t a, uint32_t b) const {
        const int64_t na = count(a ^ 1u), nb = count(b ^ 1u);
        if (na != nb) return na < nb;
        if (count(a) != count(b)) return count(a) < count(b);
        return a < b;
    }
    // Shifts parents down into the gap and writes x once at the end, updating pos_ for each entry
    // moved.
    void up(size_t i) {
        const uint32_t x = heap_[i];
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!before(x, heap_[parent])) break;
            heap_[i] = heap_[parent];
            pos_[heap_[i]] = static_cast<uint32_t>(i);
            i = parent;
        }
        heap_[i] = x;
        pos_[x] = static_cast<uint32_t>(i);
    }
    void down(size_t i) {
        const uint32_t x = heap_[i];
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= heap_.size()) break;
            if (child + 1 < heap_.size() && before(heap_[child + 1], heap_[child])) ++child;
            if (!before(heap_[child], x)) break;
            heap_[i] = heap_[child];
            pos_[heap_[i]] = static_cast<uint32_t>(i);
            i = child;
        }
        heap_[i] = x;
        pos_[x] = static_cast<uint32_t>(i);
    }
    const InternalState* s_;
    std::vector<uint32_t> heap_;
    // For every queued index, heap_[pos_[i]] == i.
    std::vector<uint32_t> pos_;
};

}  // namespace

// Working state of one round, handed to all the helpers.
struct Blocker {
    explicit Blocker(const InternalState* s) : schedule(s) {}
    // Filled by collect_block_candidates for one literal and emptied before the next literal is
    // tried.
    std::vector<Clause*> candidates;
    // Clauses already marked garbage whose literals are still included in occurrence_counts;
    // reschedule_block_literals subtracts them.
    std::vector<Clause*> removed;
    block_schedule schedule;
};

// Saves the clause together with its witness before marking it garbage. A model of the remaining
// clauses may falsify the clause, and making the witness literal true then repairs it.
void InternalState::block_remove_clause(Blocker& b, Clause* c, int32_t lit) {
    if (external) {
        external->extension_stack.push_back(0);
        external->push_witness_literal(lit);
        external->push_clause_on_extension_stack(c);
    }
    b.removed.push_back(c);
    mark_garbage(c);
}

bool InternalState::blocked_clause_round() {
    if (!block_use || inconsistent || irredundant_current <= 0 || terminated_asynchronously(1)) return false;
    // Pending root assignments are propagated first, which needs watches; these are torn down
    // again before occurrence lists are built. A conflict here proves the formula unsatisfiable
    // and ends the round.
    if (propagated < trail.size()) {
        init_watches();
        connect_watches(false);
        if (!propagate()) {
            learn_empty_clause();
            conflict = nullptr;
        }
        clear_watches();
        reset_watches();
        if (inconsistent) return false;
    }
    start_simplifying(profile_module::block, modes::block);
    ++simp.block_rounds;
    collect_root_satisfied_clauses();
    const size_t lits = 2 * static_cast<size_t>(vars_capacity);
    // Reserves for a count and a list header per literal plus three pointers per clause. Without
    // that room the round ends before any literal is tried, and the profile started above is
    // closed.
    if (!bh::sys::can_reserve(lits * (sizeof(int64_t) + sizeof(std::vector<Clause*>)) +
                              clauses.size() * 3 * sizeof(Clause*))) {
        stop_simplifying(profile_module::block, modes::block);
        return false;
    }
    allocate_occurrence_lists();
    allocate_occurrence_counts();
    const uint64_t blocked_before = simp.blocked_clauses;
    const uint64_t pure_before = simp.pure_removals;
    {
        // Comparisons in the schedule read occurrence_counts, so the schedule lives in a scope
        // that ends before the counts are released.
        Blocker b(this);
        build_block_schedule(b);
        if (!terminated_asynchronously(1)) {
            while (!b.schedule.empty()) {
                const int32_t l = b.schedule.pop();
                const int32_t v = lit_var(l);
                // Checked again on leaving the queue, because the variable may have turned pure
                // through its other literal since it was queued.
                if (var_flags[static_cast<size_t>(v)].status == status_active && !frozen_counts[static_cast<size_t>(v)] &&
                    occurrence_counts[lit_index(-l)] <= block_occur_limit) {
                    ++simp.block_literals;
                    // No negative occurrence means the literal is pure. Otherwise a literal
                    // without occurrences of its own has no clause to block and is skipped.
                    if (occurrence_counts[lit_index(-l)] == 0) eliminate_pure_literal(b, l);
                    else if (occurrence_counts[lit_index(l)] != 0) {
                        if (occurrence_counts[lit_index(-l)] == 1) block_literal_with_one_negative_occ(b, l);
                        else block_literal_with_many_negative_occs(b, l);
                    }
                    // build_block_schedule clears this bit for what it queues; clearing here also
                    // covers literals queued later by reschedule_block_literals.
                    vflags(l).candidates &= static_cast<uint8_t>(~candidate_bit(l));
                }
                // Runs after every literal, so that the next pop sees counts without the clauses
                // just removed.
                reschedule_block_literals(b);
                if (terminated_asynchronously(1)) break;
            }
        }
    }
    release_occurrence_counts();
    release_occurrence_lists();
    // The occurrence lists hold irredundant clauses only, so redundant ones containing a pure
    // variable are still there and are dropped now.
    if (simp.pure_removals != pure_before) drop_redundant_with_eliminated();
    print_progress_line('b');
    stop_simplifying(profile_module::block, modes::block);
    // Reports blocked clauses only; a round that found nothing but pure literals returns false.
    return simp.blocked_clauses != blocked_before;
}

// Works in passes: mark literals not worth trying, connect irredundant clauses, take the counts
// from the lists, then queue the candidates.
void InternalState::build_block_schedule(Blocker& b) {
    for (Clause* c : clauses) {
        // A literal is tried only if all clauses with its negation are within the size limit. Were
        // the limit 3, the clause (1 2 3 4) would rule out -1, -2, -3 and -4, since each of them
        // would have to be resolved against it.
        if (!c || c->garbage() || c->redundant() || c->size <= static_cast<uint32_t>(block_max_clause_limit)) continue;
        for (const int32_t x : *c) vflags(-x).assume |= flags::block_skip(-x);
    }
    for (Clause* c : clauses) {
        if (!c || c->garbage() || c->redundant()) continue;
        for (const int32_t x : *c) occurrences[lit_index(x)].push_back(c);
    }
    for (int32_t v = 1; v <= max_var; ++v) {
        if (var_flags[static_cast<size_t>(v)].status != status_active) continue;
        for (const int32_t l : {-v, v})
            occurrence_counts[lit_index(l)] = static_cast<int64_t>(occurrences[lit_index(l)].size());
    }
    for (int32_t v = 1; v <= max_var; ++v) {
        var_flag_bytes& f = var_flags[static_cast<size_t>(v)];
        if (f.status != status_active || frozen_counts[static_cast<size_t>(v)]) continue;
        for (const int32_t l : {-v, v}) {
            // Queuing consumes the candidate bit, so a later round skips the literal unless the
            // bit has been set again. Frozen variables were passed over above and keep their bits.
            if ((f.assume & flags::block_skip(l)) || !(f.candidates & candidate_bit(l))) continue;
            f.candidates &= static_cast<uint8_t>(~candidate_bit(l));
            b.schedule.push(l);
        }
    }
}

// With no live irredundant clause containing -l, l can be made true at no cost, which satisfies
// every clause listed under l. Each is saved with witness l and then marked garbage.
void InternalState::eliminate_pure_literal(Blocker& b, int32_t l) {
    const auto v = static_cast<size_t>(lit_var(l));
    if (frozen_counts[v]) return;
    ++simp.pure_literals;
    for (Clause* c : occurrences[lit_index(l)]) {
        if (c->garbage()) continue;
        b.removed.push_back(c);
        if (external) {
            external->extension_stack.push_back(0);
            external->push_witness_literal(l);
            external->push_clause_on_extension_stack(c);
        }
        ++simp.pure_removals;
        mark_garbage(c);
    }
    std::vector<Clause*>().swap(occurrences[lit_index(l)]);
    std::vector<Clause*>().swap(occurrences[lit_index(-l)]);
    // The new status keeps either literal of this variable from being tried or queued again in the
    // round.
    var_flags[v].status = status_pure;
    ++vars_pure;
    ++simp.pure_variables;
    ++vars_inactive;
    --vars_active;
    // Counted once more for the variable itself, so the caller sees a changed total and purges
    // redundant clauses even if l had no live clause.
    ++simp.pure_removals;
}

// All resolvents on l are against the single clause d, so its literals are marked once and each
// clause with l needs one scan. With d = (-1 2 3) and l = 1, the clause (1 -2 4) is blocked: 2 and
// -2 clash and the resolvent is a tautology.
void InternalState::block_literal_with_one_negative_occ(Blocker& b, int32_t l) {
    std::vector<Clause*>& ns = occurrences[lit_index(-l)];
    Clause* d = nullptr;
    // The list may still contain garbage clauses, whereas the count covers live ones only.
    for (Clause* c : ns) {
        if (c->garbage()) continue;
        d = c;
        if (params_flag) break;
    }
    if (!d) {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Clause {d} is NULL. (lit <%d>", l);
        return;
    }
    ns.assign(1, d);
    if (d->size > static_cast<uint32_t>(block_max_clause_limit)) return;
    for (const int32_t x : *d) marks[static_cast<size_t>(lit_var(x))] = static_cast<int8_t>(lit_sign(x));
    std::vector<Clause*>& ps = occurrences[lit_index(l)];
    size_t j = 0;
    uint64_t blocked = 0;
    for (Clause* c : ps) {
        if (c->garbage()) continue;
        // Clauses outside the size limits stay in the list but are not tried.
        if (c->size < static_cast<uint32_t>(block_min_clause_limit) ||
            c->size > static_cast<uint32_t>(block_max_clause_limit)) {
            ps[j++] = c;
            continue;
        }
        uint32_t k = 0;
        for (; k < c->size; ++k) {
            const int32_t x = c->literals[k];
            // l is excluded because it clashes with -l in d by construction; blocking needs a
            // second clashing pair.
            if (x != l && marks[static_cast<size_t>(lit_var(x))] * lit_sign(x) < 0) break;
        }
        if (k == c->size) {
            ps[j++] = c;
            continue;
        }
        const int32_t x = c->literals[k];
        // Rotates the clashing literal to the front and keeps the order of the others, so (1 -2 4)
        // with k = 1 becomes (-2 1 4). That is also the order in which the clause is saved.
        std::move_backward(c->literals, c->literals + k, c->literals + k + 1);
        c->literals[0] = x;
        block_remove_clause(b, c, l);
        ++blocked;
    }
    ps.resize(j);
    if (ps.empty()) std::vector<Clause*>().swap(ps);
    simp.blocked_clauses += blocked;
    // The marks array is shared by these routines, each of which expects it to be zero on entry.
    for (const int32_t x : *d) marks[static_cast<size_t>(lit_var(x))] = 0;
}

// Applies cheap filters before the full check: the size of the negative clauses, then candidates
// with any clash at all, then a negative clause that defeats every candidate. Only what survives
// is resolved clause by clause.
void InternalState::block_literal_with_many_negative_occs(Blocker& b, int32_t l) {
    std::vector<Clause*>& ns = occurrences[lit_index(-l)];
    uint32_t largest = 0;
    size_t j = 0;
    for (Clause* d : ns) {
        if (d->garbage()) continue;
        ns[j++] = d;
        largest = std::max(largest, d->size);
    }
    ns.resize(j);
    if (ns.empty()) std::vector<Clause*>().swap(ns);
    if (largest > static_cast<uint32_t>(block_max_clause_limit)) return;
    const size_t n = collect_block_candidates(b, l);
    if (!n) return;
    // For a single candidate the obstacle search would cost about as much as the full check, so it
    // is skipped. When an obstacle is found, the candidate list has already been cleared.
    if (n > 1 && find_block_obstacle(b, l)) return;
    uint64_t blocked = 0;
    for (Clause* c : b.candidates) {
        if (!clause_blocked_on(c, l)) continue;
        block_remove_clause(b, c, l);
        ++blocked;
    }
    b.candidates.clear();
    simp.blocked_clauses += blocked;
    // Blocked clauses are only marked garbage and remain in the list of l until it is flushed.
    if (blocked) flush_occurrence_list(l);
}

// Keeps clauses that clash with at least one negative clause in a literal other than l, which is
// necessary but not sufficient. For l = 1 and negatives (-1 2) and (-1 -3), the clause (1 3)
// becomes a candidate though its resolvent with (-1 2) is no tautology, while (1 4) is rejected at
// once.
size_t InternalState::collect_block_candidates(Blocker& b, int32_t l) {
    std::vector<Clause*>& ns = occurrences[lit_index(-l)];
    // Bit 1 records a positive and bit 2 a negative occurrence; both can be set, as several
    // clauses share the marks.
    for (const Clause* d : ns)
        for (const int32_t x : *d) marks[static_cast<size_t>(lit_var(x))] |= static_cast<int8_t>(x > 0 ? 1 : 2);
    std::vector<Clause*>& ps = occurrences[lit_index(l)];
    size_t j = 0;
    for (Clause* c : ps) {
        if (c->garbage()) continue;
        ps[j++] = c;
        if (c->size < static_cast<uint32_t>(block_min_clause_limit) ||
            c->size > static_cast<uint32_t>(block_max_clause_limit))
            continue;
        for (const int32_t x : *c) {
            if (x == l) continue;
            // The negation of x is marked.
            if (marks[static_cast<size_t>(lit_var(x))] & (x > 0 ? 2 : 1)) {
                b.candidates.push_back(c);
                break;
            }
        }
    }
    ps.resize(j);
    if (ps.empty()) std::vector<Clause*>().swap(ps);
    for (const Clause* d : ns)
        for (const int32_t x : *d) marks[static_cast<size_t>(lit_var(x))] = 0;
    return b.candidates.size();
}

// The reverse filter: marks the literals of all candidates and looks for a negative clause that
// clashes with none of them apart from -l. No candidate can be blocked against such a clause, so
// the list is cleared and the clause returned; null means the candidates still need checking.
Clause* InternalState::find_block_obstacle(Blocker& b, int32_t l) {
    for (const Clause* c : b.candidates)
        for (const int32_t x : *c) marks[static_cast<size_t>(lit_var(x))] |= static_cast<int8_t>(x > 0 ? 1 : 2);
    Clause* obstacle = nullptr;
    for (Clause* d : occurrences[lit_index(-l)]) {
        bool clash = false;
        for (const int32_t x : *d) {
            if (x == -l) continue;
            if (marks[static_cast<size_t>(lit_var(x))] & (x > 0 ? 2 : 1)) {
                clash = true;
                break;
            }
        }
        if (!clash) obstacle = d;
    }
    for (const Clause* c : b.candidates)
        for (const int32_t x : *c) marks[static_cast<size_t>(lit_var(x))] = 0;
    if (obstacle) b.candidates.clear();
    return obstacle;
}

// The clause is blocked if every clause with -l has a second clash with it. The caller has already
// removed garbage from that list, so no such test is made here.
bool InternalState::clause_blocked_on(Clause* c, int32_t l) {
    for (const int32_t x : *c) marks[static_cast<size_t>(lit_var(x))] = static_cast<int8_t>(lit_sign(x));
    std::vector<Clause*>& ns = occurrences[lit_index(-l)];
    bool blocked = true;
    for (size_t i = 0; i < ns.size(); ++i) {
        Clause* d = ns[i];
        ++simp.block_resolutions;
        uint32_t k = 0;
        for (; k < d->size; ++k) {
            const int32_t x = d->literals[k];
            if (x != -l && marks[static_cast<size_t>(lit_var(x))] * lit_sign(x) < 0) break;
        }
        if (k < d->size) {
            // Moves the clashing literal to the front, where the scan for the next candidate meets
            // it first.
            const int32_t x = d->literals[k];
            std::move_backward(d->literals, d->literals + k, d->literals + k + 1);
            d->literals[0] = x;
            continue;
        }
        // Moves the clause that refuted blocking to the front of the list, as it is likely to
        // refute the next candidate too and end that check early.
        std::move_backward(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(i),
                           ns.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        ns[0] = d;
        blocked = false;
        break;
    }
    for (const int32_t x : *c) marks[static_cast<size_t>(lit_var(x))] = 0;
    return blocked;
}

// Losing a clause with x leaves -x one clause fewer to resolve against, so -x may succeed now: it
// moves in the queue or is queued again if active, unfrozen and not skipped. x itself gains no new
// chance and is only repositioned if still waiting.
void InternalState::reschedule_block_literals(Blocker& b) {
    while (!b.removed.empty()) {
        Clause* c = b.removed.back();
        b.removed.pop_back();
        for (const int32_t x : *c) {
            --occurrence_counts[lit_index(x)];
            const int32_t nx = -x;
            if (b.schedule.contains(nx)) {
                b.schedule.update(nx);
            } else {
                const var_flag_bytes& f = vflags(nx);
                if (f.status == status_active && !frozen_counts[static_cast<size_t>(lit_var(nx))] &&
                    !(f.assume & flags::block_skip(nx)))
                    b.schedule.push(nx);
            }
            b.schedule.update(x);
        }
    }
}

}  // namespace cdst
