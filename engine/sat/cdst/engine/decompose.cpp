// Equivalent literal substitution: strongly connected components of the
// binary implication graph, one representative per component.

#include <algorithm>

#include "framework/memory_check.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// State of one literal in the component search: visit is 0 until the literal is first reached and
// then holds its discovery number, and lowest is the smallest discovery number found reachable
// from it so far. tree_clause is set when proof chains are wanted and stays valid after the
// component is finished.
struct dfs_node {
    uint32_t visit = 0;
    uint32_t lowest = 0;  // UINT32_MAX once the component is finished
    Clause* tree_clause = nullptr;
};

// Being the largest uint32_t, this value drops out of std::min, so an edge into a finished
// component cannot lower the lowest of the literal it starts from.
constexpr uint32_t finished = UINT32_MAX;
// One bit per sign in the candidates byte of a variable, so a literal and its negation can be
// cited separately in a proof chain. The byte also carries other marks such as flags::elim_mark,
// hence the cleanup clears just these two bits.
constexpr uint8_t chain_pos = 0x08;
constexpr uint8_t chain_neg = 0x10;

// Binary clause of a watch, when usable for the graph. A garbage binary
// clause waits in the watch lists until it is collected, yet it has left
// the formula (its proof deletion may be out already): an edge of it
// could merge literals the formula does not bind.
inline bool graph_edge(const Watch& w) noexcept { return w.clause_size == 2 && !w.clause->garbage(); }

}  // namespace

// Replaces the literals of c by clause_buffer while keeping the clause object and its two watches.
// The caller must have checked that the first two literals of the buffer equal those of c. Returns
// true when the clause shrank to exactly two literals.
bool InternalState::rewrite_in_place(Clause* c, bool chains) {
    if (!c->redundant()) mark_removed(c);
    if (proof) {
        // The new version is derived under a fresh id before the old one is deleted, because the
        // old clause is itself an antecedent of the derivation.
        const int32_t id = ++last_clause_id;
        const auto pid = static_cast<uint32_t>(id);
        if (chains) proof->add_derived_clause_from_literals_with_chain(pid, clause_buffer, lrat_chain);
        else proof->add_derived_clause_from_literals(pid, clause_buffer);
        proof->delete_clause_from_clause(*c);
        c->id = id;
    }
    const auto size = static_cast<uint32_t>(clause_buffer.size());
    // Positions 0 and 1 already agree with the buffer, so copying starts at 2.
    for (uint32_t k = 2; k < size; ++k) c->literals[k] = clause_buffer[k];
    bool binary = false;
    // Merged duplicates and root-false literals make the buffer shorter than c; a pure renaming
    // keeps the size.
    if (size < c->size) {
        shrink_clause(c, size);
        binary = size == 2;
    } else if (likely_kept(c)) {
        mark_added(c);
    }
    // Watches cache the clause size and the other literal, and graph_edge and the binary code read
    // those copies instead of the clause, so both watches must be updated.
    if (c->size == 2) {
        for (const int32_t lit : {c->literals[0], c->literals[1]}) {
            // Xor of both literals with lit cancels lit and leaves its partner: for the clause 3,
            // -5 and lit 3 the result is -5.
            const int32_t other = c->literals[0] ^ c->literals[1] ^ lit;
            for (Watch& w : watch_of(lit)) {
                if (w.clause != c) continue;
                w.clause_size = 2;
                w.blocking_literal = other;
            }
        }
    }
    return binary;
}

// Runs an iterative Tarjan search over the literals, rewrites clauses with the representatives
// found, then retires the replaced variables and rebuilds the watches. The result is true when the
// formula became inconsistent or when the substitution produced a new unit or binary clause.
bool InternalState::substitute_equivalent_literals() {
    if (!read_bool(P::decompose_use) || inconsistent || terminated_asynchronously(1)) return false;
    if (watches.empty() || max_var == 0) return false;
    // Two slots for each variable number from 0 to max_var; max_var 3 gives 8 slots.
    const size_t lits = 2 * static_cast<size_t>(max_var) + 2;
    const bool chains = lrat_chains();
    // Checked before start_simplifying, so a refusal returns without a phase left open.
    if (!bh::sys::can_reserve(lits * (sizeof(dfs_node) + sizeof(int32_t) +
                                      (chains ? sizeof(std::vector<Clause*>) : 0))))
        return false;
    start_simplifying(profile_module::decompose, modes::decompose);
    ++simp.decompose_rounds;

    std::vector<dfs_node> dfs_nodes(lits);
    // An entry of 0 means that no representative was recorded, and the literal then stands for
    // itself.
    std::vector<int32_t> repr(lits, 0);
    std::vector<std::vector<Clause*>> substitution_chains;
    if (chains) substitution_chains.resize(lits);
    std::vector<int32_t> work_stack;
    std::vector<int32_t> component_stack;
    auto node = [&](int32_t lit) -> dfs_node& { return dfs_nodes[lit_index(lit)]; };
    auto active = [&](int32_t lit) { return var_flags[static_cast<size_t>(lit_var(lit))].status == status_active; };

    // Chain walk from a up the component_stack's tree to its root.
    auto walk_tree = [&](int32_t a, auto&& append) {
        // The tree clause of a has the form (-parent or a), so the negated other literal is the
        // parent. From 5 with tree clause (-2 or 5) the walk goes on to 2, and it ends at the
        // start literal, which has no tree clause.
        for (;;) {
            Clause* c = node(a).tree_clause;
            if (!c) break;
            append(c);
            const int32_t o = c->literals[0] == a ? c->literals[1] : c->literals[0];
            a = -o;
        }
    };

    // The antecedents of the unit p when its component holds -p.
    auto record_conflict_chain = [&](int32_t p) { walk_tree(p, [&](Clause* c) { lrat_chain.push_back(c->id); }); };
    // The binary clauses from o to its representative.
    auto record_substitution_chain = [&](int32_t o, std::vector<Clause*>& chain) {
        chain.clear();
        walk_tree(o, [&](Clause* c) { chain.push_back(c); });
    };

    uint32_t counter = 0;
    uint64_t substituted = 0;
    for (int32_t x = 1; x <= max_var && !inconsistent; ++x) {
        if (!active(x)) continue;
        // Both signs serve as roots, since a literal need not be reachable from its negation.
        for (const int32_t root : {-x, x}) {
            if (inconsistent) break;
            if (node(root).lowest == finished) continue;
            work_stack.push_back(root);
            while (!inconsistent && !work_stack.empty()) {
                const int32_t p = work_stack.back();
                dfs_node& np = node(p);
                // A literal stays on work_stack after its first visit and is met again once its
                // successors are done. A nonzero visit therefore selects the closing step, which
                // computes the final lowest.
                if (np.visit) {
                    work_stack.pop_back();
                    if (np.lowest == finished) continue;
                    uint32_t m = np.lowest;
                    for (const Watch& w : watch_of(-p)) {
                        if (!graph_edge(w) || !active(w.blocking_literal)) continue;
                        m = std::min(m, node(w.blocking_literal).lowest);
                    }
                    // p reaches a literal discovered earlier that is still open, so it is no root.
                    // It stays on component_stack until the root of its component collects it.
                    if (m != np.visit) {
                        np.lowest = m;
                        continue;
                    }
                    // p roots a component_stack: the members lie on `component_stack`
                    // from the top down to p.
                    size_t bottom = component_stack.size();
                    while (component_stack[--bottom] != p) {}
                    int32_t smallest = p;
                    bool has_negation = false;
                    for (size_t k = bottom; k < component_stack.size(); ++k) {
                        const int32_t o = component_stack[k];
                        if (lit_index(o) < lit_index(smallest)) smallest = o;
                        if (o == -p) has_negation = true;
                    }
                    if (chains) {
                        // Tree of binary clauses inside the component_stack.
                        const uint32_t first_visit = np.visit;
                        // Literals discovered since p and not yet finished are exactly the members
                        // of p's component; finished ones belong to components closed earlier.
                        auto member = [&](int32_t b) {
                            const dfs_node& nb = node(b);
                            return nb.visit >= first_visit && nb.lowest != finished;
                        };
                        // With a contradiction the tree starts at -p, so the walk from p yields
                        // the implication from -p to p. Otherwise it starts at the representative,
                        // so that each member's walk ends there.
                        const int32_t start = has_negation ? -p : smallest;
                        std::vector<int32_t> stack{start};
                        while (!stack.empty()) {
                            const int32_t a = stack.back();
                            stack.pop_back();
                            for (const Watch& w : watch_of(-a)) {
                                if (!graph_edge(w)) continue;
                                const int32_t b = w.blocking_literal;
                                // Each literal gets at most one tree clause and the start gets
                                // none, which keeps the tree free of cycles and lets walk_tree
                                // terminate.
                                if (b == start || node(b).tree_clause || !active(b) || !member(b)) continue;
                                node(b).tree_clause = w.clause;
                                stack.push_back(b);
                            }
                        }
                    }
                    int32_t representative = smallest;
                    // The component holds p and -p, so the formula is unsatisfiable. Take the
                    // clauses (1 or 2), (1 or -2), (-1 or 3), (-1 or -3): the root is -1, and the
                    // path from 1 over a literal of variable 3 to -1 proves the unit -1.
                    // Propagating it gives 2 and then falsifies (1 or -2), and the empty clause is
                    // learned.
                    if (has_negation) {
                        if (chains) record_conflict_chain(p);
                        if (values[p] == 0) {
                            assign_literal(p, nullptr);
                            lrat_chain.clear();
                            if (!propagate()) {
                                learn_empty_clause();
                                conflict = nullptr;
                            }
                        }
                        if (!inconsistent) {
                            lrat_chain.clear();
                            learn_empty_clause();
                        }
                        lrat_chain.clear();
                        break;
                    }
                    for (size_t k = bottom; k < component_stack.size(); ++k) {
                        const int32_t o = component_stack[k];
                        // Set only after the tree has been built, because member rejects finished
                        // literals.
                        node(o).lowest = finished;
                        // A frozen variable keeps its own literal. The other members still map to
                        // the representative, which may itself be frozen.
                        if (frozen_counts[static_cast<size_t>(lit_var(o))] != 0) {
                            repr[lit_index(o)] = o;
                            continue;
                        }
                        repr[lit_index(o)] = representative;
                        if (o == representative) continue;
                        ++substituted;
                        if (chains) record_substitution_chain(o, substitution_chains[lit_index(o)]);
                    }
                    component_stack.resize(bottom);
                } else {
                    np.visit = np.lowest = ++counter;
                    component_stack.push_back(p);
                    for (const Watch& w : watch_of(-p)) {
                        if (!graph_edge(w) || !active(w.blocking_literal)) continue;
                        if (node(w.blocking_literal).visit == 0) work_stack.push_back(w.blocking_literal);
                    }
                }
            }
            work_stack.clear();
        }
    }

    bool new_unit = false, new_binary = false;
    const bool result_inconsistent = inconsistent;
    if (substituted && !inconsistent) {
        std::vector<Clause*> garbage_candidates;
        // The count is taken before the loop, so clauses appended while rewriting are not visited
        // again.
        const size_t n = clauses.size();
        const uint64_t fixed_before = stats.fixed_total;
        auto rep = [&](int32_t l) {
            const int32_t r = repr[lit_index(l)];
            return r ? r : l;
        };
        for (size_t i = 0; i < n && !inconsistent; ++i) {
            Clause* c = clauses[i];
            if (!c || c->garbage()) continue;
            bool changed = false;
            // A clause in which every literal stands for itself is left alone, whatever values its
            // literals have.
            for (const int32_t l : *c) changed = changed || rep(l) != l;
            if (!changed) continue;
            bool satisfied = false;
            for (const int32_t l : *c) {
                if (values[l] > 0) {
                    satisfied = true;
                    break;
                }
                if (values[l] < 0) continue;
                // Values are tested for the literal and again for its representative, since either
                // may be fixed, also by a unit found earlier in this loop. With 5 replaced by 2,
                // the clause (5, 2, 7) becomes (2, 7), while (5, -2, 7) holds 2 and -2 and counts
                // as satisfied.
                const int32_t r = rep(l);
                if (values[r] > 0) {
                    satisfied = true;
                    break;
                }
                if (values[r] < 0) continue;
                const int8_t m = marks[static_cast<size_t>(lit_var(r))];
                if (m == lit_sign(r)) continue;
                if (m == -lit_sign(r)) {
                    satisfied = true;
                    break;
                }
                marks[static_cast<size_t>(lit_var(r))] = static_cast<int8_t>(lit_sign(r));
                clause_buffer.push_back(r);
            }
            // The buffer lists exactly the literals marked above, even after an early break, so
            // this returns marks to zero for the next clause.
            for (const int32_t r : clause_buffer) marks[static_cast<size_t>(lit_var(r))] = 0;
            if (satisfied) {
                // Marking as garbage waits until after the loop: binary clauses from
                // substitution_chains can become tautologies here, and clauses handled later still
                // cite their ids.
                garbage_candidates.push_back(c);
                clause_buffer.clear();
                continue;
            }
            if (chains) {
                auto mark_bit = [](int32_t l) { return l > 0 ? chain_pos : chain_neg; };
                std::vector<int32_t> touched;
                auto test_and_mark = [&](int32_t l) {
                    var_flag_bytes& f = vflags(l);
                    if (f.candidates & mark_bit(l)) return true;
                    f.candidates |= mark_bit(l);
                    touched.push_back(l);
                    return false;
                };
                for (const int32_t l : *c) {
                    if (values[l] < 0) {
                        if (!test_and_mark(-l)) lrat_chain.push_back(unit_ids[lit_index(-l)]);
                        continue;
                    }
                    // -rep(l) implies -l through the tree of -l.
                    int32_t cur = -l;
                    for (Clause* step : substitution_chains[lit_index(-l)]) {
                        // This literal was already derived for an earlier literal of c, so the
                        // rest of the path is in the chain.
                        if (test_and_mark(cur)) break;
                        lrat_chain_temp.push_back(step->id);
                        const int32_t o = step->literals[0] == cur ? step->literals[1] : step->literals[0];
                        cur = -o;
                        // A literal true at the root needs no further path; the id of its unit
                        // clause replaces the remaining steps.
                        if (values[cur] > 0) {
                            if (!test_and_mark(cur)) lrat_chain_temp.push_back(unit_ids[lit_index(cur)]);
                            break;
                        }
                    }
                    // The walk runs from -l back towards the negated representative, but a checker
                    // starts from the latter, so the steps are appended in reverse.
                    lrat_chain.insert(lrat_chain.end(), lrat_chain_temp.rbegin(), lrat_chain_temp.rend());
                    lrat_chain_temp.clear();
                }
                // The clause itself comes last, when the antecedents before it have made its
                // literals false.
                lrat_chain.push_back(c->id);
                for (const int32_t l : touched)
                    vflags(l).candidates &= static_cast<uint8_t>(~(chain_pos | chain_neg));
            }
            if (clause_buffer.empty()) {
                learn_empty_clause();
            } else if (clause_buffer.size() == 1) {
                // The unit is not propagated yet. Later clauses of this loop see it through
                // values, and the propagate call after the loop handles the rest.
                assign_literal(clause_buffer[0], nullptr);
                mark_garbage(c);
                new_unit = true;
            } else if (clause_buffer[0] == c->literals[0] && clause_buffer[1] == c->literals[1]) {
                // The watched pair stays: the clause is rewritten where it is.
                if (rewrite_in_place(c, chains)) new_binary = true;
            } else {
                if (external) external->check_solution_on_learned_clause();
                // One of the first two literals changed, so the old watches would sit in the wrong
                // lists. A new clause is made from the buffer and watched afresh.
                Clause* d = new_clause(c->redundant(), static_cast<int32_t>(c->glue));
                if (proof) {
                    if (chains) proof->add_derived_clause_from_clause_with_chain(*d, lrat_chain);
                    else proof->add_derived_clause_from_clause(*d);
                }
                watch_clause(d);
                // Exchanges the two pointers: d takes over the slot of c, and c moves to the end
                // of the list.
                clauses[i] = d;
                clauses.back() = c;
                mark_garbage(c);
                if (d->size == 2) new_binary = true;
            }
            clause_buffer.clear();
            lrat_chain.clear();
        }
        if (!inconsistent)
            for (Clause* c : garbage_candidates)
                if (!c->garbage()) mark_garbage(c);
        if (stats.fixed_total != fixed_before) new_unit = true;
        if (!inconsistent && propagated < trail.size() && !propagate()) {
            learn_empty_clause();
            conflict = nullptr;
        }
        for (int32_t x = 1; x <= max_var && !inconsistent; ++x) {
            if (!active(x)) continue;
            const int32_t r = repr[lit_index(x)];
            if (!r || r == x) continue;
            if (active(r)) {
                var_flags[static_cast<size_t>(x)].status = status_substituted;
                ++vars_substituted;
                ++vars_inactive;
                --vars_active;
                ++simp.substituted;
            }
            if (external) {
                // The two binaries state that x equals r, which lets the value of x be restored
                // from r in a model. For x 5 and r -2 they are (-5 or -2) and (5 or 2).
                external->push_binary_on_extension_stack(-x, r);
                external->push_binary_on_extension_stack(x, -r);
            }
        }
    }
    // Reached on the inconsistent path too, so each started phase is stopped again.
    refresh_occurrences_and_watches();
    print_progress_line('d');
    stop_simplifying(profile_module::decompose, modes::decompose);
    return result_inconsistent || inconsistent || (substituted && (new_unit || new_binary));
}

}  // namespace cdst
