// Equivalent-literal substitution: strongly connected components of the
// binary implication graph, one representative per component, every clause
// rewritten in representatives, the replaced variables restored on
// extension.

#include <algorithm>
#include <vector>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
inline constexpr uint8_t flag_active = 1u << 0;
// Set on the first literal of each clause pushed to the extension stack; the literals after it
// have the bit clear, so the bit also shows where a clause begins.
inline constexpr uint32_t blocking_bit = 0x80000000u;

uint64_t storage_bytes(const clause* c) noexcept { return clause_bytes(allocated_size(c)); }

// Watch units of the block, one tick each 32 of them plus one.
uint64_t block_ticks(const watch_block& b) noexcept { return 1 + (b.size + 31) / 32; }

// A binary clause under its old literals, kept so that its removal can wait until everything
// derived from it has been added.
struct binary_record {
    uint32_t lit;
    uint32_t other;
    bool redundant;
};
}  // namespace

// Clears binary_first even when the pass is then skipped. substitute sets it again once the large
// watches are back behind the binaries.
void ksat_solver::substitute_equivalent_literals() {
    binary_first = false;
    if (inconsistent || !params || !param_bool(params::substitute_use)) return;
    if (check_terminate(8)) return;
    substitute();
}

// Saves the clause (a b) for extension with a as the blocking literal, in external numbering. A
// false b is left out, which reduces the entry to the unit a; the round relies on this when a
// representative already has a value.
void ksat_solver::weaken_binary(uint32_t a, uint32_t b) {
    statistics.inc(stat_id::weakened);
    const int32_t ea = external_of(a);
    extension_stack.push_back(static_cast<int32_t>((static_cast<uint32_t>(ea) & ~blocking_bit) | blocking_bit));
    if (values[b] >= 0) {
        const int32_t eb = external_of(b);
        extension_stack.push_back(static_cast<int32_t>(static_cast<uint32_t>(eb) & ~blocking_bit));
    }
}

void ksat_solver::substitute() {
    profile.start_profiling_data(kis_profile_module::substitute);
    statistics.inc(stat_id::substitutions);
    const int64_t rounds = param_int(params::substitute_rounds);
    // The parameter is in thousandths of the search ticks spent since the last probe: with a value
    // of 10 and 1,000,000 such ticks, a round that uses more than 10,000 is the last one. The
    // budget is held against each round alone, not their sum.
    const double effort = static_cast<double>(param_int(params::substitute_effort)) / 1000.0;
    const uint64_t search_ticks = statistics.get(stat_id::search_ticks);
    // The comparison keeps the unsigned difference from wrapping. A reference of 0 ends the loop
    // after the first round that costs any tick.
    const uint64_t reference = search_ticks > last_probe_ticks ? search_ticks - last_probe_ticks : 0;
    for (int64_t round = 1; round <= rounds; ++round) {
        const uint64_t before = statistics.get(stat_id::substitute_ticks);
        if (!substitute_round(static_cast<uint32_t>(round))) break;
        const uint64_t used = statistics.get(stat_id::substitute_ticks) - before;
        if (static_cast<double>(used) > effort * static_cast<double>(reference)) break;
    }
    if (!inconsistent) {
        // substitute_binaries drops the watches of large clauses, so they must be rebuilt here.
        // Propagation then restarts at the beginning of the trail, because units assigned in the
        // meantime were never propagated through those clauses.
        watch_large_clauses();
        binary_first = true;
        propagated = 0;
        propagate_ignoring(nullptr, true);
    }
    profile.stop_profiling_data(kis_profile_module::substitute);
}

// Runs one pass: find representatives, rewrite binaries, rewrite large clauses, then retire the
// replaced variables. Returns true only if the instance is still consistent and variables went
// away, since only then can another round find new equivalences.
bool ksat_solver::substitute_round(uint32_t round) {
    const uint32_t active_before = active;
    const uint64_t lits = 2ull * vars;
    // Sixteen bytes per literal, room for four 32-bit arrays: 1000 variables give 2000 literals
    // and 32000 bytes. On failure the round ends before anything has been changed.
    if (!bh::sys::can_reserve(lits * 4 * 4)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes for substitution",
               static_cast<size_t>(lits * 16));
        return false;
    }
    std::vector<uint32_t> repr(lits, INVALID_LIT);
    std::vector<uint32_t> unit_list;
    std::vector<uint32_t> substituted;
    // Per substituted variable: bit 0 (-x r) and bit 1 (x -r) were added here.
    std::vector<uint8_t> added;
    substitute_deleted.clear();
    determine_representatives(repr, unit_list);
    if (!inconsistent) {
        const bool proving = proof_written();
        const bool checking = checker_on();
        for (uint32_t x = 0; x < vars; ++x) {
            if (!(flags[x] & flag_active)) continue;
            // Looking at the positive literal is enough. Components come in complementary pairs
            // and the smallest literal is chosen in both, so the representatives are complementary
            // too: {3, 4} yields 3 and {2, 5} yields 2.
            const uint32_t r = repr[2 * x];
            if (r == 2 * x) continue;
            // The equivalence binaries stay known while the clauses are
            // rewritten; one already held is not added twice.
            uint8_t mask = 0;
            // The binaries (-x r) and (x -r) justify each rewritten clause to the checker and the
            // proof. The mask records which of them were added, so that exactly those are taken
            // out again below and a clause the solver already held is not removed twice.
            if (checking || proving) {
                const uint32_t a[2] = {2 * x + 1, r};
                const uint32_t b[2] = {2 * x, r ^ 1};
                if (!has_binary(a[0], a[1])) {
                    mask |= 1;
                    if (checking) checker_add_binary(a[0], a[1]);
                    if (proving) proof_add_clause_literals(2, a);
                }
                if (!has_binary(b[0], b[1])) {
                    mask |= 2;
                    if (checking) checker_add_binary(b[0], b[1]);
                    if (proving) proof_add_clause_literals(2, b);
                }
            }
            substituted.push_back(x);
            // Runs parallel to substituted: entry i of both vectors belongs to the same variable.
            added.push_back(mask);
        }
        substitute_binaries(repr, unit_list);
        substitute_clauses(repr);
        // Tautological and unit binaries leave once nothing needs them.
        for (const binary_triple& d : substitute_deleted)
            delete_binary((d.flags & watch_flags::redundant) != 0, d.lit, d.other);
        substitute_deleted.clear();
        if (!inconsistent) {
            const bool incremental = param_bool(params::incremental_solv_use);
            binary_clause_record tmp{};
            clause* eq = tmp.get();
            eq->size = 2;
            for (size_t i = 0; i < substituted.size(); ++i) {
                const uint32_t x = substituted[i];
                const uint32_t pos = 2 * x, neg = 2 * x + 1;
                const uint32_t r = repr[pos];
                const uint32_t pairs[2][2] = {{neg, r}, {pos, r ^ 1}};
                for (int k = 0; k < 2; ++k) {
                    if (!(added[i] & (1u << k))) continue;
                    if (checker_on()) {
                        eq->set_lit(0, pairs[k][0]);
                        eq->set_lit(1, pairs[k][1]);
                        checker_remove_clause(eq);
                    }
                    if (proof_written()) {
                        proof_add_literal(pairs[k][0]);
                        proof_add_literal(pairs[k][1]);
                        proof_delete_line();
                    }
                }
                statistics.inc(stat_id::substituted);
                const int8_t v = values[r];
                mark_substituted(x);
                // A representative with a value needs just one entry. If r is true, (-x r) already
                // holds and only (x -r) is pushed, shortened to the unit x; if r is false, only
                // the unit -x is pushed. An incremental solve with r unassigned stores both
                // binaries in full.
                if (incremental || v != 0) {
                    if (v <= 0) weaken_binary(neg, r);
                    if (v >= 0) weaken_binary(pos, r ^ 1);
                } else {
                    // Here one binary and one unit suffice. Extension replays the stack from the
                    // top: the unit pushed last makes x true, then (-x r) flips x to false if r is
                    // false. The push order therefore matters.
                    weaken_binary(neg, r);
                    // The unit is pushed by hand, bypassing weaken_binary, so it has to be counted
                    // here.
                    statistics.inc(stat_id::weakened);
                    const int32_t e = external_of(pos);
                    extension_stack.push_back(static_cast<int32_t>(static_cast<uint32_t>(e) | blocking_bit));
                }
            }
        }
    }
    // Guards the unsigned subtraction; the percentage below likewise avoids dividing by zero
    // active variables.
    const uint32_t removed = active_before > active ? active_before - active : 0;
    ksat_phase("substitute", stat_id::substitutions, "round %u removed %u variables %.0f%%", round, removed,
               active_before ? 100.0 * static_cast<double>(removed) / static_cast<double>(active_before) : 0.0);
    debug_check_watches();
    if (!quiet && (removed > 0 || verbose_enough(2))) report();
    return !inconsistent && removed > 0;
}

// Tarjan's algorithm with an explicit stack in place of recursion, so deep implication chains
// cannot exhaust the call stack. mark holds the visit number, reach the lowest number reachable,
// and component the visited literals whose component is still open. Contradictions met on the way
// become units, which are assigned at the end.
void ksat_solver::determine_representatives(std::vector<uint32_t>& repr, std::vector<uint32_t>& unit_list) {
    const uint32_t lits = 2 * vars;
    std::vector<uint32_t> mark(lits, 0), reach(lits, 0);
    std::vector<uint32_t> work, component;
    uint64_t t_ticks = 0;
    uint32_t reached = 0;
    bool stop = false;
    // Cached for the whole search, which is possible because no watch is added or moved until the
    // units are propagated after it.
    const watch_unit* const units = watch_store.stack_data.data();
    // Calls f(s) for every successor s of u: the other literals of the
    // binary clauses holding the negation of u.
    const auto for_successors = [&](uint32_t u, auto&& f) {
        // A clause (-u s) means u implies s, so the successors of u sit in the block of its
        // negation.
        const watch_block& b = watches[u ^ 1];
        const watch_unit* p = units + b.first;
        const watch_unit* const end = p + b.size;
        while (p != end) {
            const watch_unit w = *p++;
            if (!w.valid()) continue;
            if (!w.binary()) {
                // A large clause takes two units in a block; the second is no watch of its own and
                // must be skipped.
                if (p != end) ++p;
                continue;
            }
            const uint32_t s = w.value;
            if (s >= lits || !(flags[s / 2] & flag_active)) continue;
            f(s);
        }
    };
    for (uint32_t root = 0; root < lits && !stop; ++root) {
        if (!(flags[root / 2] & flag_active) || mark[root] != 0) continue;
        bool failed = false;
        // Literals reached from this root have marks from here upwards, which separates them from
        // those visited under earlier roots.
        const uint32_t root_mark = reached + 1;
        work.push_back(root);
        while (!work.empty() && !stop) {
            const uint32_t t = work.back();
            if (t != INVALID_LIT) {
                // A literal can be pushed by several predecessors before its first visit; the
                // later copies are dropped here.
                if (mark[t] != 0) {
                    work.pop_back();
                    continue;
                }
                // The marker stays above t and below its successors. When it surfaces, all
                // successors are finished and the literal beneath it can be closed.
                work.push_back(INVALID_LIT);
                component.push_back(t);
                ++reached;
                mark[t] = reach[t] = reached;
                // Both visits to a literal scan its block, and both are charged. A block of 70
                // units costs 1 + 101 / 32 = 4 ticks.
                t_ticks += block_ticks(watches[t ^ 1]);
                for_successors(t, [&](uint32_t s) {
                    if (mark[s] == 0) work.push_back(s);
                });
                continue;
            }
            work.pop_back();
            const uint32_t u = work.back();
            work.pop_back();
            t_ticks += block_ticks(watches[u ^ 1]);
            uint32_t low = reach[u];
            for_successors(u, [&](uint32_t s) { low = std::min(low, reach[s]); });
            // A lower number means u belongs to a component opened earlier. It stays in component
            // until that component's first literal closes.
            if (low != mark[u]) {
                reach[u] = low;
                continue;
            }
            size_t first = component.size();
            while (first > 0 && component[first - 1] != u) --first;
            if (first > 0) --first;
            uint32_t rep = u;
            if (component.size() - first > 1)
                for (size_t i = first; i < component.size(); ++i) rep = std::min(rep, component[i]);
            for (size_t i = first; i < component.size() && !stop; ++i) {
                const uint32_t m = component[i];
                repr[m] = rep;
                // Takes the closed literal out of later minimum computations, which relies on
                // INVALID_LIT being larger than any visit number.
                reach[m] = INVALID_LIT;
                const uint32_t nm = m ^ 1;
                if (repr[nm] == INVALID_LIT) continue;
                // A literal and its negation share a component, so each implies the other and the
                // formula is contradictory. Asserting the representative lets propagation expose
                // this, and the search can stop.
                if (repr[nm] == rep) {
                    unit_list.push_back(rep);
                    // Ends all three enclosing loops; literals not handled yet are mapped to
                    // themselves below.
                    stop = true;
                } else if (!failed && mark[nm] >= root_mark) {
                    // The root reaches both m and its negation, so the root must be false. One
                    // such unit per root is enough, hence failed.
                    unit_list.push_back(root ^ 1);
                    failed = true;
                }
            }
            component.resize(first);
        }
        work.clear();
        component.clear();
    }
    statistics.add(stat_id::substitute_ticks, t_ticks);
    assign_and_propagate_units(unit_list);
    // Inactive literals and those left over by an early stop represent themselves, so callers can
    // index repr without testing for INVALID_LIT.
    for (uint32_t l = 0; l < lits; ++l)
        if (repr[l] == INVALID_LIT) repr[l] = l;
}

// Scans only the block of a, which relies on a binary clause being watched from both of its
// literals. The cost is linear in the block size.
bool ksat_solver::has_binary(uint32_t a, uint32_t b) const noexcept {
    const watch_block& w = watches[a];
    const watch_unit* p = watch_store.stack_data.data() + w.first;
    const watch_unit* const end = p + w.size;
    for (; p != end; ++p)
        if (p->valid() && p->binary() && p->value == b) return true;
    return false;
}

// Propagates after each unit, so later ones may already be true and are skipped, or false and
// yield the empty clause. The list is left empty in every case, which lets the callers reuse it.
void ksat_solver::assign_and_propagate_units(std::vector<uint32_t>& unit_list) {
    while (!inconsistent && !unit_list.empty()) {
        const uint32_t u = unit_list.back();
        unit_list.pop_back();
        const int8_t v = values[u];
        if (v > 0) continue;
        if (v < 0) {
            derive_empty_clause();
            break;
        }
        assign_unit(u);
        statistics.inc(stat_id::substitute_units);
        propagate_ignoring(nullptr, false);
    }
    unit_list.clear();
}

// Rewrites the binary watches block by block. With repr[6] = 2, and so repr[7] = 3, the clause (7
// 10) becomes (3 10): its watch in block 7 moves to block 3, while the one in block 10 stays and
// has its value changed from 7 to 3. Each clause is seen from both sides, and l < o picks one of
// them for recording.
void ksat_solver::substitute_binaries(const std::vector<uint32_t>& repr, std::vector<uint32_t>& unit_list) {
    const uint32_t lits = 2 * vars;
    const bool proving = proof_written();
    const bool checking = checker_on();
    std::vector<binary_record> deleted, replaced;
    std::vector<watch_unit> moved;
    for (uint32_t l = 0; l < lits; ++l) {
        const uint32_t R = repr[l];
        watch_block& b = watches[l];
        watch_unit* const base = watch_store.stack_data.data() + b.first;
        // Write position for compacting in place; it never passes i, so no unread watch is
        // overwritten.
        uint64_t q = 0;
        for (uint64_t i = 0; i < b.size; ++i) {
            watch_unit w = base[i];
            if (!w.valid() || !w.binary()) continue;  // large watches come back after the round
            const uint32_t o = w.value;
            const uint32_t O = o < lits ? repr[o] : o;
            // Tautology. With repr[6] = 2, the equivalence binary (7 2) turns into (3 2) and ends
            // up here. It is dropped from the watches now but deleted only after the large
            // clauses, whose rewriting still depends on it.
            if (O == (R ^ 1)) {
                if (l < o) deleted.push_back({l, o, w.redundant()});
                continue;
            }
            // Both literals have the same representative, as (2 6) does with repr[6] = 2, so the
            // clause shrinks to the unit R.
            if (O == R) {
                if (l < o) {
                    unit_list.push_back(R);
                    deleted.push_back({l, o, w.redundant()});
                }
                continue;
            }
            if (l < o && (R != l || O != o)) {
                // Only the new clause is added here. The old one is removed after the loop, when
                // its replacement is already known to the checker and the proof.
                if (checking) checker_add_binary(R, O);
                if (proving) {
                    const uint32_t c[2] = {R, O};
                    proof_add_clause_literals(2, c);
                }
                replaced.push_back({l, o, w.redundant()});
            }
            w.value = O;
            w.flags = static_cast<uint16_t>(w.flags | watch_flags::valid);
            if (R == l)
                base[q++] = w;
            else
                moved.push_back(w);
        }
        for (uint64_t i = q; i < b.size; ++i) base[i].make_free();
        // Freed slots are credited to the store, keeping its count of reusable units in step with
        // the shorter block.
        watch_store.usable += b.size - q;
        b.size = q;
        if (R != l) {
            // A representative is the smallest literal of its component, so R < l and its block
            // has already been visited: moved watches are not processed again. The pushes come
            // after the last use of base, which points into the shared watch storage.
            for (const watch_unit& w : moved) ksat_push_vectors(watches[R], w);
            moved.clear();
        }
    }
    // The units are assigned while the clauses they follow from are still present in the checker
    // and the proof.
    assign_and_propagate_units(unit_list);
    for (const binary_record& d : deleted)
        substitute_deleted.push_back(
            {d.lit, d.other, static_cast<uint16_t>(d.redundant ? watch_flags::redundant : 0)});
    binary_clause_record tmp{};
    clause* old = tmp.get();
    old->size = 2;
    for (const binary_record& d : replaced) {
        if (checking && checker_on()) {
            old->set_lit(0, d.lit);
            old->set_lit(1, d.other);
            checker_remove_clause(old);
        }
        if (proving && proof_written()) {
            proof_add_literal(d.lit);
            proof_add_literal(d.other);
            proof_delete_line();
        }
    }
}

// Walks the arena once and rewrites each large clause in representatives, dropping false and
// repeated literals. What is left decides the outcome: the clause is discarded, becomes empty, a
// unit or a binary, or is overwritten in place.
void ksat_solver::substitute_clauses(const std::vector<uint32_t>& repr) {
    const bool proving = proof_written();
    std::vector<uint32_t> local_units;
    std::vector<uint32_t> unit_refs;
    std::vector<uint32_t>& stack = clause_stack;
    stack.clear();
    const uint64_t end = arena.size();
    uint64_t r = 0;
    while (r < end && !inconsistent) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        // Steps by the allocated size because a shrunken clause still occupies its old space.
        // Stepping by the current size would land inside it.
        r += clause_words(allocated_size(c));
        if (c->garbage() || c->size == 0) continue;
        const uint32_t n = c->size;
        bool changed = false, satisfied = false;
        for (uint32_t i = 0; i < n && !satisfied; ++i) {
            const uint32_t p = c->lit(i);
            const int8_t v = values[p];
            if (v < 0) {
                changed = true;
                continue;
            }
            if (v > 0) {
                satisfied = true;
                break;
            }
            const uint32_t q = repr[p];
            if (q != p) changed = true;
            // The value is tested again under the new name: a value given to a representative need
            // not have reached the literals it replaces, nor the other way round.
            const int8_t u = values[q];
            if (u < 0) {
                changed = true;
            } else if (u > 0) {
                satisfied = true;
            } else if (marks[q]) {
                // The representative is already in the new clause; this copy is dropped. If its
                // negation is there instead, the clause is a tautology and counts as satisfied.
                changed = true;
            } else if (marks[q ^ 1]) {
                satisfied = true;
            } else {
                marks[q] = 1;
                stack.push_back(q);
            }
        }
        // marks is shared solver state, so it is reset for every clause, whichever way the clause
        // ends.
        for (const uint32_t q : stack) marks[q] = 0;
        if (satisfied) {
            discard_clause(c);
            statistics.add(stat_id::arena_garbage, storage_bytes(c));
        } else if (changed) {
            const size_t k = stack.size();
            if (k == 0) {
                checker_add_empty();
                if (proving) proof_add_line();
                inconsistent = true;
            } else if (k == 1) {
                // The unit is not assigned during the walk. The clause is remembered by reference
                // and kept until the unit has been derived from it.
                local_units.push_back(stack[0]);
                unit_refs.push_back(ref);
            } else if (k == 2) {
                const bool red = c->redundant();
                checker_add_binary(stack[0], stack[1]);
                if (proving) proof_add_clause_literals(2, stack.data());
                uint32_t unused;
                new_clause_with_defrag_check(false, red, 0, 2, stack.data(), unused);
                discard_clause(c);
                statistics.add(stat_id::arena_garbage, storage_bytes(c));
            } else {
                // The new clause is added before the old one is removed, and the literals are
                // overwritten last because both removals still read the old ones from c.
                checker_add_literals(k, stack.data());
                if (proving) proof_add_clause_literals(k, stack.data());
                if (checker_on()) checker_remove_clause(c);
                if (proving) {
                    for (uint32_t i = 0; i < n; ++i) proof_add_literal(c->lit(i));
                    proof_delete_line();
                }
                for (size_t i = 0; i < k; ++i) c->set_lit(i, stack[i]);
                if (k < n) {
                    c->size = static_cast<uint32_t>(k);
                    // The saved search position could lie beyond the new end, so it returns to the
                    // first literal after the leading two.
                    c->searched = 2;
                    if (!c->shrunken()) {
                        c->set(clause_flags::shrunken, true);
                        // Marks the end of the original storage: shrinking from 6 to 4 literals
                        // writes INVALID_LIT into slot 5. A clause shrunken before already has its
                        // marker farther back, and a second one would hide part of the space.
                        c->set_lit(n - 1, INVALID_LIT);
                    }
                }
            }
        }
        stack.clear();
    }
    assign_and_propagate_units(local_units);
    for (const uint32_t ref : unit_refs) {
        clause* c = ksat_dereference_clause(ref);
        // Propagating the units may already have discarded the clause, and it must not be
        // discarded or counted twice.
        if (!c || c->garbage()) continue;
        discard_clause(c);
        statistics.add(stat_id::arena_garbage, storage_bytes(c));
    }
}

}  // namespace kis
