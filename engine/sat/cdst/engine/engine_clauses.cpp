// Clause creation, candidate marks, garbage marking, intake of original
// clauses and the maintenance of the watch lists.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/random_access_block.h"
#include "framework/memory_check.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

// Manages clauses from intake to garbage: literals gathered in clause_buffer become a stored
// clause, its first two slots get watches, and shrinking or garbage marking later adjusts the
// counters. Input arrives literal by literal and passes a root-level simplification that may yield
// a clause, a unit, the empty clause or nothing. Watches can be put off during a bulk load, but
// have to be attached before propagation. Creation and removal also set candidate marks. The last
// part explains a false assumption by walking reasons back to the assumptions behind it.
bool InternalState::likely_kept(const Clause* c) const noexcept {
    if (!c->redundant() || c->keep()) return true;
    return static_cast<int64_t>(c->glue) <= keep_glue && static_cast<int64_t>(c->size) <= keep_size;
}

// The counter moves just when the bit is new, so it reflects fresh candidates rather than calls.
// Both signs of a variable share this bit, unlike in mark_block.
void InternalState::mark_elim(int32_t lit) {
    var_flag_bytes& f = vflags(lit);
    if (f.candidates & flags::elim_mark) return;
    f.candidates |= flags::elim_mark;
    ++stats.elim_marks;
}

void InternalState::mark_subsume(int32_t lit) {
    var_flag_bytes& f = vflags(lit);
    if (f.candidates & flags::subsume_mark) return;
    f.candidates |= flags::subsume_mark;
    ++stats.subsume_marks;
}

void InternalState::mark_ternary(int32_t lit) {
    var_flag_bytes& f = vflags(lit);
    if (f.candidates & flags::ternary_mark) return;
    f.candidates |= flags::ternary_mark;
    ++stats.ternary_marks;
}

void InternalState::mark_block(int32_t lit) {
    var_flag_bytes& f = vflags(lit);
    const uint8_t bit = lit > 0 ? flags::block_pos_mark : flags::block_neg_mark;
    if (f.candidates & bit) return;
    f.candidates |= bit;
    ++stats.block_marks;
}

Clause* InternalState::new_clause(bool redundant, int32_t glue) {
    const auto size = static_cast<uint32_t>(clause_buffer.size());
    // Checked before the clause is allocated, so a refusal leaves no clause behind.
    if (!bh::sys::can_grow(clauses)) throw std::bad_alloc();
    Clause* c;
    // Irredundant clauses are packed one after another into the open block while it has room;
    // otherwise the clause gets an allocation of its own. The block path has to clear the header
    // itself before the fields are set.
    if (original_block_open && !redundant &&
        static_cast<size_t>(original_block_limit - original_block_fill) >= Clause::packed_bytes(size)) {
        c = reinterpret_cast<Clause*>(original_block_fill);
        original_block_fill += Clause::packed_bytes(size);
        std::memset(c, 0, sizeof(Clause));
        c->size = size;
    } else {
        c = Clause::allocate(size);
    }
    // Clamps the glue to the range from 0 to the clause size: a clause of size 3 passed with glue
    // 7 gets 3, and a negative glue becomes 0.
    c->glue = std::min(size, static_cast<uint32_t>(std::max(glue, 0)));
    const bool keep = !redundant || c->glue <= static_cast<uint32_t>(reduce_tier1_glue);
    c->kind_bits = static_cast<uint8_t>((redundant ? Clause::redundant_bit : 0) | (keep ? Clause::keep_bit : 0));
    c->id = ++last_clause_id;
    c->search_pos = 2;
    std::memcpy(c->literals, clause_buffer.data(), size * sizeof(int32_t));
    ++clauses_current;
    ++clauses_added;
    if (redundant) {
        ++redundant_current;
        ++redundant_added;
    } else {
        ++irredundant_current;
        ++irredundant_added;
        irredundant_literals += size;
    }
    clauses.push_back(c);
    if (likely_kept(c)) mark_added(c);
    return c;
}

// Needs at least two literals. Room is checked in both lists before either is changed, so a
// refusal can't leave the clause half watched. Each entry carries the other watched literal as its
// blocking literal.
void InternalState::watch_clause(Clause* c) {
    if (!bh::sys::can_grow(watch_of(c->literals[0])) || !bh::sys::can_grow(watch_of(c->literals[1])))
        throw std::bad_alloc();
    watch_of(c->literals[0]).push_back(Watch{c, c->literals[1], c->size});
    watch_of(c->literals[1]).push_back(Watch{c, c->literals[0], c->size});
}

void InternalState::mark_added(Clause* c) {
    c->kind_bits |= Clause::subsume_bit;
    // mark_subsume, mark_ternary and mark_block in one visit of the flags.
    const bool ternary = c->size == 3;
    const bool irredundant = !c->redundant();
    for (const int32_t lit : *c) {
        uint8_t& candidates = vflags(lit).candidates;
        uint8_t wanted = flags::subsume_mark;
        if (ternary) wanted |= flags::ternary_mark;
        if (irredundant) wanted |= lit > 0 ? flags::block_pos_mark : flags::block_neg_mark;
        const uint8_t fresh = static_cast<uint8_t>(wanted & ~candidates);
        if (!fresh) continue;
        candidates |= fresh;
        if (fresh & flags::subsume_mark) ++stats.subsume_marks;
        if (fresh & flags::ternary_mark) ++stats.ternary_marks;
        if (fresh & (flags::block_pos_mark | flags::block_neg_mark)) ++stats.block_marks;
    }
}

// Removing a clause lowers the occurrences of its literals, which may make a variable worth
// eliminating or a clause with the opposite literal blocked. Zeroed slots are skipped.
void InternalState::mark_removed(Clause* c) {
    for (const int32_t lit : *c) {
        if (!lit) continue;
        mark_elim(lit);
        mark_block(-lit);
    }
}

// Cuts the clause to its first new_size literals and returns the bytes saved; the caller must have
// moved the literals to keep to the front. Watches and the proof are left to the caller as well.
size_t InternalState::shrink_clause(Clause* c, uint32_t new_size) {
    const size_t before = c->bytes();
    const uint32_t removed = c->size - new_size;
    // A saved search position past the new end would point outside the clause, so it returns to
    // the first unwatched slot.
    if (c->search_pos >= new_size) c->search_pos = 2;
    if (params_flag) std::memset(c->literals + new_size, 0, removed * sizeof(int32_t));
    c->size = new_size;
    if (!c->redundant()) {
        irredundant_literals -= removed;
    } else if (!c->keep() && !c->hyper()) {
        // Caps the glue at one below the new size: size 5 with glue 4 cut to 3 literals gives glue
        // 2. improve_glue may also set the keep bit, so likely_kept is asked after it.
        const uint32_t glue = std::min(c->glue, new_size > 0 ? new_size - 1 : 0);
        improve_glue(c, glue);
    }
    if (likely_kept(c)) mark_added(c);
    return before - c->bytes();
}

// Adjusts the counters and sets the garbage bit; the clause's memory and watches are not touched
// here. A second call for the same clause would count it twice, so callers must pass one that is
// still live. The deletion of a binary clause is not reported to the proof at this point.
void InternalState::mark_garbage(Clause* c) {
    if (proof && c->size != 2) proof->delete_clause_from_clause(*c);
    --clauses_current;
    if (c->redundant()) {
        --redundant_current;
    } else {
        --irredundant_current;
        irredundant_literals -= c->size;
        mark_removed(c);
    }
    ++garbage_clauses;
    garbage_bytes += static_cast<int64_t>(c->bytes());
    garbage_literals += c->size;
    c->state_bits |= Clause::garbage_bit;
    c->used = 0;
}

void InternalState::add_original_literal(int32_t ilit) {
    if (ilit) {
        original.push_back(ilit);
        return;
    }
    int32_t id;
    // While reserved ids remain, input clauses take them in order; after that they share the
    // counter of derived clauses.
    if (next_original_id < reserved_ids) id = ++next_original_id;
    else id = ++last_clause_id;
    if (external) external->proof_clause.id = id;
    if (proof && external) {
        // The input clause is announced before add_original_clause runs, because that call may
        // derive a shorter one from it.
        raw_clause& rc = proof->clause();
        rc.id = static_cast<uint32_t>(id);
        rc.literals.assign(external->proof_clause.literals.begin(), external->proof_clause.literals.end());
        proof->add_input_clause(rc);
        rc.clear();
    }
    add_original_clause(id);
    original.clear();
}

// Simplifies one input clause at the root and stores the rest. Repeated literals are skipped,
// false ones dropped, and a true or opposite literal makes the clause satisfied. With 3 false at
// the root, the input 1, -2, 3, 1 leaves 1 and -2.
void InternalState::add_original_clause(int32_t id) {
    if (level() != 0) backtrack_to_level(0);
    bool satisfied = inconsistent;
    size_t dropped = 0;
    const bool chains = lrat_chains();
    if (!satisfied) {
        // A short clause finds repeated and opposite literals among its own
        // earlier ones instead of in the marks, and with nothing assigned
        // no value is read: the tables are not touched for them.
        const size_t n = original.size();
        const bool short_clause = n <= 16;
        const bool unassigned = trail.empty();
        for (size_t k = 0; k < n; ++k) {
            const int32_t lit = original[k];
            const auto v = static_cast<size_t>(lit_var(lit));
            int8_t m = 0;
            if (!short_clause) {
                m = marks[v];
            } else {
                for (size_t q = 0; q < k && !m; ++q) {
                    if (original[q] == lit) m = static_cast<int8_t>(lit_sign(lit));
                    else if (original[q] == -lit) m = static_cast<int8_t>(-lit_sign(lit));
                }
            }
            if (m == lit_sign(lit)) continue;
            if (m == -lit_sign(lit)) {
                satisfied = true;
                break;
            }
            const int8_t value = unassigned ? 0 : values[lit];
            if (value > 0) {
                satisfied = true;
                break;
            }
            if (value < 0) {
                // Marked too: a repeated false literal is dropped once and
                // its unit enters the chain once.
                if (!short_clause) marks[v] = static_cast<int8_t>(lit_sign(lit));
                ++dropped;
                if (chains) {
                    const int32_t elit = externalize(-lit);
                    const bool external_unit = external && external->ext_unit_ids.size() > lit_index(elit) &&
                                               external->ext_unit_ids[lit_index(elit)] != 0;
                    if (!external_unit) lrat_chain.push_back(unit_ids[lit_index(-lit)]);
                }
                continue;
            }
            if (!short_clause) marks[v] = static_cast<int8_t>(lit_sign(lit));
            clause_buffer.push_back(lit);
        }
        // Resetting the marks of the whole clause also works after an early break, as literals not
        // reached still have mark 0.
        if (!short_clause)
            for (const int32_t lit : original) marks[static_cast<size_t>(lit_var(lit))] = 0;
    }
    if (external) external->proof_clause.id = id;

    auto delete_original_from_proof = [&]() {
        if (!proof || !external) return;
        raw_clause& rc = proof->clause();
        rc.id = static_cast<uint32_t>(id);
        rc.literals.assign(external->proof_clause.literals.begin(), external->proof_clause.literals.end());
        proof->delete_clause();
    };

    if (!satisfied) {
        // A clause that lost literals is a derived one and takes a new id. The derivation goes to
        // the proof before the original is deleted, since the original is one of its antecedents.
        int32_t use_id = id;
        if (dropped) {
            clause_id = ++last_clause_id;
            use_id = clause_id;
            if (proof) {
                if (chains) {
                    lrat_chain.push_back(id);
                    proof->add_derived_clause_from_literals_with_chain(static_cast<uint32_t>(use_id), clause_buffer,
                                                                       lrat_chain);
                } else {
                    proof->add_derived_clause_from_literals(static_cast<uint32_t>(use_id), clause_buffer);
                }
                delete_original_from_proof();
            }
        }
        lrat_chain.clear();
        if (clause_buffer.size() >= 2) {
            Clause* c = new_clause(false, 0);
            // new_clause drew an id of its own; it is replaced and the counter stepped back. With
            // last_clause_id 40 and use_id 12 the clause is briefly 41, then 12, and the counter
            // is 40 again.
            c->id = use_id;
            --last_clause_id;
            if (!defer_watches) watch_clause(c);
        } else if (clause_buffer.size() == 1) {
            add_original_unit(use_id, clause_buffer[0]);
        } else if (!inconsistent) {
            if (!original.empty()) ++input_units;
            inconsistent = true;
            empty_clause_id = static_cast<uint32_t>(use_id);
        }
        if (dropped && external) external->check_solution_on_learned_clause();
    } else {
        delete_original_from_proof();
    }
    clause_buffer.clear();
    lrat_chain.clear();
}

// Assigns an input unit directly at the root, without a reason, and records its id for later
// chains. The literal must be unassigned, which add_original_clause has checked.
void InternalState::add_original_unit(int32_t id, int32_t lit) {
    var_info& vi = vinfo(lit);
    vi.level = level();
    vi.trail_pos = static_cast<int32_t>(trail.size());
    vi.reason = nullptr;
    values[lit] = 1;
    values[-lit] = -1;
    trail.push_back(lit);
    unit_ids[lit_index(lit)] = id;
    ++input_units;
    fix_variable(lit);
    // Clauses still waiting for watches would be missed by the propagation that follows.
    if (defer_watches) attach_pending_watches();
    if (!propagate()) {
        learn_empty_clause();
        conflict = nullptr;
    }
}

// ---------------------------------------------------------------- watches

void InternalState::begin_deferred_watches() {
    defer_watches = true;
    // Clauses stored before this point are not touched by attach_pending_watches; later ones wait
    // for it.
    watch_pending_from = clauses.size();
}

// Prepares a bulk load and returns true if a block was opened for the clauses. Either way the
// clause list has room for count more entries.
bool InternalState::begin_original_block(size_t bytes, size_t count) {
    if (!bh::sys::can_reserve(bytes + count * sizeof(Clause*))) throw std::bad_alloc();
    // Exact for the first load, growing by half at least for later ones.
    const size_t needed = clauses.size() + count;
    if (needed > clauses.capacity())
        clauses.reserve(clauses.empty() ? needed : std::max(needed, clauses.capacity() + clauses.capacity() / 2));
    // One block at a time: a second bulk load while the first block lives
    // allocates its clauses one by one.
    if (!bytes || original_block || arena_start) return false;
    original_block = static_cast<char*>(bh::random_access_block(bytes, false));
    original_block_fill = original_block;
    original_block_limit = original_block + bytes;
    original_block_open = true;
    return true;
}

void InternalState::attach_pending_watches() {
    const size_t end = clauses.size();
    const size_t from = watch_pending_from;
    watch_pending_from = end;
    if (from >= end) return;
    // A few clauses (those before a unit met during the load) are watched
    // one by one: the pass below visits every literal's list.
    if (4 * (end - from) < watches.size()) {
        for (size_t i = from; i < end; ++i) watch_clause(clauses[i]);
        return;
    }
    // The watches go through in chunks of clauses. Within a chunk they are
    // grouped by their literal's block of 2^13 literals, stably, so each
    // list still receives its watches in clause order; the slots and the
    // lists of a group (allocated in literal order) lie close together, and
    // their cache lines, TLB entries and page-table lines serve the group.
    struct staged_watch {
        uint32_t list;
        Watch w;
    };
    constexpr size_t chunk = size_t(1) << 17;
    constexpr int group_shift = 13;
    const size_t room = 2 * std::min(chunk, end - from);
    const size_t groups = (watches.size() >> group_shift) + 1;
    if (!bh::sys::can_reserve(watches.size() * sizeof(uintptr_t) + 2 * (end - from) * sizeof(Watch) +
                              2 * room * sizeof(staged_watch) + (groups + 1) * sizeof(uint32_t)))
        throw std::bad_alloc();
    // One slot a list: first the number of watches it receives, then the
    // address its next watch goes to. Each list grows once.
    struct block_free {
        void operator()(uintptr_t* p) const noexcept { std::free(p); }
    };
    const std::unique_ptr<uintptr_t[], block_free> held(
        static_cast<uintptr_t*>(bh::random_access_block(watches.size() * sizeof(uintptr_t), false)));
    uintptr_t* const slots = held.get();
    std::memset(slots, 0, watches.size() * sizeof(uintptr_t));
    Clause* const* const cs = clauses.data();
    std::vector<staged_watch> staged(room), grouped(room);
    // One entry more than there are groups, because counts are stored one place up: group sizes 3,
    // 0, 2 give starts 0, 3, 3 after the running sum.
    std::vector<uint32_t> first(groups + 1);
    // Calls visit(list, watch) for the watches of clauses [base, stop) in
    // the grouped order, the slots (and, when writing, the places they name)
    // fetched a few watches ahead.
    const auto grouped_chunk = [&](size_t base, size_t stop, bool writing, auto&& visit) {
        std::fill(first.begin(), first.end(), 0);
        size_t k = 0;
        for (size_t i = base; i < stop; ++i) {
            Clause* c = cs[i];
            const int32_t a = c->literals[0];
            const int32_t b = c->literals[1];
            staged[k++] = staged_watch{lit_index(a), Watch{c, b, c->size}};
            staged[k++] = staged_watch{lit_index(b), Watch{c, a, c->size}};
            ++first[(lit_index(a) >> group_shift) + 1];
            ++first[(lit_index(b) >> group_shift) + 1];
        }
        for (size_t g = 1; g <= groups; ++g) first[g] += first[g - 1];
        for (size_t q = 0; q < k; ++q) grouped[first[staged[q].list >> group_shift]++] = staged[q];
        constexpr size_t slot_ahead = 16, place_ahead = 8;
        for (size_t q = 0; q < k; ++q) {
            if (q + slot_ahead < k) __builtin_prefetch(&slots[grouped[q + slot_ahead].list], 1);
            // Slots hold addresses in the writing pass; in the counting pass they hold numbers,
            // which are no place to fetch from.
            if (writing && q + place_ahead < k)
                __builtin_prefetch(reinterpret_cast<const void*>(slots[grouped[q + place_ahead].list]), 1);
            visit(grouped[q].list, grouped[q].w);
        }
    };
    for (size_t base = from; base < end; base += chunk)
        grouped_chunk(base, std::min(end, base + chunk), false, [&](uint32_t list, const Watch&) { ++slots[list]; });
    // Replaces counts by write addresses, which stay valid because no list grows again in the
    // second pass. An empty list reserves at least what it needs, while one with entries at least
    // doubles when it must grow.
    for (size_t l = 0; l < watches.size(); ++l) {
        const uintptr_t n = slots[l];
        if (!n) continue;
        watch_list& ws = watches[l];
        const size_t old = ws.size();
        if (old + n > ws.capacity()) ws.reserve(old ? std::max(old + n, 2 * ws.capacity()) : n);
        ws.resize(old + n);
        slots[l] = reinterpret_cast<uintptr_t>(ws.data() + old);
    }
    for (size_t base = from; base < end; base += chunk)
        grouped_chunk(base, std::min(end, base + chunk), true, [&](uint32_t list, const Watch& w) {
            *reinterpret_cast<Watch*>(slots[list]) = w;
            slots[list] += sizeof(Watch);
        });
}

void InternalState::init_watches() {
    if (watches.size() < 2 * vars_capacity) watches.resize(2 * vars_capacity);
}

void InternalState::clear_watches() {
    for (int32_t v = 1; v <= max_var; ++v) {
        watch_of(-v).clear();
        watch_of(v).clear();
    }
}

void InternalState::reset_watches() {
    std::vector<watch_list>().swap(watches);
}

// Adds watches for live clauses in two passes, binary ones first, so they stand ahead of longer
// ones in lists that were empty. Existing entries are not removed, so a rebuild needs the lists
// cleared beforehand.
void InternalState::connect_watches(bool irredundant_only) {
    start_profiling(profile_module::connecting);
    profile_guard guard(profile_module::connecting, profiles);
    for (int pass = 0; pass < 2; ++pass) {
        for (Clause* c : clauses) {
            if (!c || c->garbage()) continue;
            if (irredundant_only && c->redundant()) continue;
            const bool small = c->size <= 2;
            if ((pass == 0) != small) continue;
            watch_clause(c);
            if (pass == 1 && level() == 0) {
                const int32_t a = c->literals[0];
                const int32_t b = c->literals[1];
                // At the root a watched literal may already be false with no true one beside it.
                // Propagation is then rewound to its trail position so that the clause is visited:
                // with propagated at 50 and a false literal at 17, it becomes 17.
                if (values[a] <= 0 && values[b] <= 0) {
                    if (values[a] < 0) propagated = std::min(propagated, static_cast<uint64_t>(vinfo(a).trail_pos));
                    if (values[b] < 0) propagated = std::min(propagated, static_cast<uint64_t>(vinfo(b).trail_pos));
                }
            }
        }
    }
}

// A stable partition: binary watches move to the front in place, as j does not pass the read
// position, and the longer ones follow in their old order.
void InternalState::sort_watches() {
    std::vector<Watch> longer;
    for (int32_t v = 1; v <= max_var; ++v) {
        for (const int32_t lit : {-v, v}) {
            watch_list& ws = watch_of(lit);
            longer.clear();
            size_t j = 0;
            for (const Watch& w : ws) {
                if (w.clause_size == 2) ws[j++] = w;
                else longer.push_back(w);
            }
            std::copy(longer.begin(), longer.end(), ws.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
}

// ---------------------------------------------------------------- failed assumptions

void InternalState::compute_failed_assumptions() {
    start_profiling(profile_module::analyze);
    profile_guard guard(profile_module::analyze, profiles);

    // Picks the false assumption with the lowest level. One false at the root wins at once, as it
    // fails by itself and needs no others to explain it.
    int32_t d = 0;
    bool unit = false;
    int32_t best_level = INT_MAX;
    for (const int32_t a : assumptions) {
        if (values[a] >= 0) continue;
        const int32_t l = vinfo(a).level;
        if (l == 0) {
            d = a;
            unit = true;
            break;
        }
        if (l < best_level) {
            best_level = l;
            d = a;
        }
    }
    if (!d) return;
    vflags(d).assume |= flags::failed_bits(d);
    if (unit) return;

    vflags(d).analysis |= flags::seen;
    analyzed.push_back(-d);
    clause_buffer.push_back(-d);

    if (!lrat_chains()) {
        // analyzed doubles as a work list of true literals. One with a reason adds the negations
        // of its reason's other literals; one without is an assumption and enters the clause
        // negated. If assumption a forces -d, the clause becomes -d, -a.
        for (size_t k = 0; k < analyzed.size(); ++k) {
            const int32_t t = analyzed[k];
            const var_info& vi = vinfo(t);
            if (vi.level == 0) continue;
            Clause* reason = vi.reason;
            if (!reason || is_marker(reason)) {
                clause_buffer.push_back(-t);
                vflags(t).assume |= flags::failed_bits(t);
                continue;
            }
            for (const int32_t x : *reason) {
                var_flag_bytes& f = vflags(x);
                if (f.analysis & flags::seen) continue;
                f.analysis |= flags::seen;
                analyzed.push_back(-x);
            }
        }
    } else {
        // With chains the walk is depth first, because a reason's id has to follow the ids that
        // falsify its literals.
        const int32_t first = clause_buffer[0];
        Clause* reason = vinfo(first).reason;
        if (reason && !is_marker(reason)) {
            for (const int32_t x : *reason) {
                if (x == first) continue;
                collect_failing_chain(x);
            }
            lrat_chain.push_back(reason->id);
        } else {
            // ¬d was assumed itself: both signs failed, a tautology with
            // nothing to derive.
            clause_buffer.push_back(-first);
        }
        for (const int32_t lit : clause_buffer) vflags(-lit).assume |= flags::failed_bits(-lit);
    }
    for (const int32_t lit : analyzed) vflags(lit).analysis &= static_cast<uint8_t>(~flags::seen);
    analyzed.clear();

    if (external) external->check_solution_on_learned_clause();
    const bool tautology = clause_buffer.size() == 2 && clause_buffer[0] == -clause_buffer[1];
    // The clause over the failed assumptions is shown to the proof and deleted at once, since it
    // is not stored in the engine.
    if (proof && !tautology) {
        clause_id = ++last_clause_id;
        const auto id = static_cast<uint32_t>(clause_id);
        if (lrat_chains()) proof->add_derived_clause_from_literals_with_chain(id, clause_buffer, lrat_chain);
        else proof->add_derived_clause_from_literals(id, clause_buffer);
        proof->delete_clause_from_literals(id, clause_buffer);
    }
    lrat_chain.clear();
    clause_buffer.clear();
}

// Takes a false literal and pushes chain ids in post-order: a root literal gives its unit id, an
// assumed one joins the clause, and an implied one recurses before its reason's id. The seen flag
// keeps a variable from being handled twice.
void InternalState::collect_failing_chain(int32_t lit) {
    var_flag_bytes& f = vflags(lit);
    if (f.analysis & flags::seen) return;
    f.analysis |= flags::seen;
    analyzed.push_back(lit);
    const var_info& vi = vinfo(lit);
    if (vi.level == 0) {
        lrat_chain.push_back(unit_ids[lit_index(-lit)]);
        return;
    }
    Clause* reason = vi.reason;
    if (!reason || is_marker(reason)) {
        clause_buffer.push_back(lit);
        return;
    }
    // The reason also holds -lit; its variable is already seen, so that call returns at once.
    for (const int32_t x : *reason) collect_failing_chain(x);
    lrat_chain.push_back(reason->id);
}

void InternalState::clear_assumptions() {
    for (const int32_t lit : assumptions) {
        const auto v = static_cast<size_t>(lit_var(lit));
        var_flag_bytes& f = var_flags[v];
        f.assume &= static_cast<uint8_t>(~(flags::assumed_bits(lit) | flags::failed_bits(lit)));
        int32_t& count = frozen_counts[v];
        // A count of -1 is left as it is, and a last count of 1 stays while the variable is
        // observed.
        if (count == -1) continue;
        if (count == 1 && observed_counts[v] != 0) continue;
        if (count > 0) --count;
    }
    assumptions.clear();
    failed_computed = true;
}

}  // namespace cdst
