// Failed-literal probing with hyper-binary resolvents, and the root-level
// helpers shared by the simplification steps.

#include <algorithm>
#include <climits>

#include "framework/memory_check.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

// Multiplies count by the whole thousands of rel_eff, so 20000 with count 500 gives 20 * 500 =
// 10000. A count of zero or less gives 0, which the lower bound then lifts. The upper bound is
// applied last and wins if the two bounds cross.
int64_t InternalState::effort_budget(int32_t rel_eff, int64_t count, int64_t min_eff, int64_t max_eff) noexcept {
    const int64_t factor = rel_eff / 1000;
    int64_t budget = count > 0 ? factor * count : 0;
    if (budget < min_eff) budget = min_eff;
    if (budget > max_eff) budget = max_eff;
    return budget;
}

// On entry lrat_chain holds the antecedents of the unit clause lit; it is used up or cleared on
// the paths that return true, so the next derivation starts empty. False means the formula is
// refuted, either before the call or by this unit.
bool InternalState::assign_root_unit(int32_t lit) {
    if (inconsistent) return false;
    if (values[lit] > 0) {
        lrat_chain.clear();
        return true;
    }
    if (values[lit] < 0) {
        // The unit contradicts the root: its chain plus the unit of -lit
        // refutes the formula.
        if (lrat_chains()) lrat_chain.insert(lrat_chain.begin(), unit_ids[lit_index(-lit)]);
        learn_empty_clause();
        return false;
    }
    assign_literal(lit, nullptr);
    lrat_chain.clear();
    if (!propagate()) {
        learn_empty_clause();
        conflict = nullptr;
        return false;
    }
    return true;
}

void InternalState::probe(bool update_limits) {
    if (inconsistent) return;
    // Everything below works on root values, so open decisions are undone and pending root
    // literals propagated first.
    if (level()) backtrack_to_level(0);
    if (!propagate()) {
        learn_empty_clause();
        conflict = nullptr;
        return;
    }
    ++simp.probings;
    ++stats.probings;
    const int64_t active_before = vars_active;
    const int32_t decompose_rounds = read_int(P::decompose_rounds);
    auto decompose = [&]() {
        // A round that substitutes nothing ends the loop early, since a repeat would see the same
        // clauses.
        for (int32_t r = 0; r < decompose_rounds && !inconsistent; ++r)
            if (!substitute_equivalent_literals()) break;
    };
    decompose();
    if (hyper_ternary_resolution()) decompose();
    remove_duplicate_binaries();
    const int32_t rounds = read_int(P::probe_rounds);
    for (int32_t r = 0; r < rounds; ++r)
        if (!probe_round()) break;
    decompose();
    // Baseline for the budget of the next call: probe_round pays for probing in proportion to the
    // search propagations made since this point.
    last_probe_propagations = static_cast<int64_t>(stats.propagations);
    if (update_limits) {
        if (vars_active != active_before) ++simp.probe_successes;
        // The gap grows with the number of probings already done: with interval 5000 and probings
        // now 2, the next one is due 15000 conflicts from here.
        next_probe = static_cast<int64_t>(conflicts) +
                     static_cast<int64_t>(read_int(P::probe_interval)) * static_cast<int64_t>(simp.probings + 1);
        last_probe_reductions = static_cast<int64_t>(stats.reductions);
    }
}

// Counts, for each literal, the clauses that are binary under the current values: false literals
// are ignored, so (a b c) with c false counts for a and b. The scan may stop at the third open
// literal before seeing a true one, which is harmless because such a clause is not counted either
// way.
void InternalState::count_binary_occurrences() {
    allocate_occurrence_counts();
    for (const Clause* c : clauses) {
        if (!c || c->garbage()) continue;
        int32_t open = 0, a = 0, b = 0;
        bool satisfied = false;
        for (const int32_t lit : *c) {
            const int8_t v = values[lit];
            if (v > 0) {
                satisfied = true;
                break;
            }
            if (v) continue;
            if (++open > 2) break;
            (open == 1 ? a : b) = lit;
        }
        if (satisfied || open != 2) continue;
        ++occurrence_counts[lit_index(a)];
        ++occurrence_counts[lit_index(b)];
    }
}

namespace {

// The probe of a variable: the literal without binary occurrences when its
// negation has some, else 0.
int32_t probe_of(const std::vector<int64_t>& counts, int32_t v) {
    // A clause (-v x) lets v imply x, while a clause (v y) would let -y imply v. With pos == 0 and
    // neg > 0, v is thus a root of the binary implication graph, and probing it also covers the
    // literals it implies.
    const int64_t pos = counts[lit_index(v)];
    const int64_t neg = counts[lit_index(-v)];
    if (pos == 0 && neg > 0) return v;
    if (neg == 0 && pos > 0) return -v;
    return 0;
}

}  // namespace

void InternalState::collect_probes() {
    count_binary_occurrences();
    const auto fixed = static_cast<int64_t>(stats.fixed_total);
    for (int32_t v = 1; v <= max_var; ++v) {
        if (var_flags[static_cast<size_t>(v)].status != status_active) continue;
        const int32_t p = probe_of(occurrence_counts, v);
        // A stamp equal to the number of fixed variables means the literal was assigned in a probe
        // since the last new root unit, so a repeat would find nothing new. Unprobed literals
        // carry -1 and pass.
        if (p && probe_stamps[lit_index(p)] < fixed) probes.push_back(p);
    }
    // Stable by the count of the negation: the most binary consequences last.
    std::stable_sort(probes.begin(), probes.end(), [this](int32_t a, int32_t b) {
        return occurrence_counts[lit_index(-a)] < occurrence_counts[lit_index(-b)];
    });
    release_occurrence_counts();
}

void InternalState::filter_probes() {
    count_binary_occurrences();
    const auto fixed = static_cast<int64_t>(stats.fixed_total);
    // Kept probes are compacted in place, j never overtaking the read position. The probe is
    // recomputed from its variable because changed binary counts may have turned its sign or
    // removed it.
    size_t j = 0;
    for (const int32_t lit : probes) {
        const int32_t v = lit_var(lit);
        if (var_flags[static_cast<size_t>(v)].status != status_active) continue;
        const int32_t p = probe_of(occurrence_counts, v);
        if (!p || probe_stamps[lit_index(p)] >= fixed) continue;
        probes[j++] = p;
    }
    probes.resize(j);
    std::stable_sort(probes.begin(), probes.end(), [this](int32_t a, int32_t b) {
        return occurrence_counts[lit_index(-a)] < occurrence_counts[lit_index(-b)];
    });
    release_occurrence_counts();
}

// Takes probes from the back of the list until the budget is spent, the formula is refuted or no
// candidate is left. The result is true when a literal failed and the formula is still open, which
// tells probe() that another round may pay off.
bool InternalState::probe_round() {
    if (inconsistent || terminated_asynchronously(1)) return false;
    // Room for three 32-bit entries per variable, two stamps and one parent. The test precedes
    // start_simplifying, so this early return leaves no profile or mode to be stopped.
    if (!bh::sys::can_reserve(2 * vars_capacity * sizeof(int32_t) + vars_capacity * sizeof(int32_t))) return false;
    start_simplifying(profile_module::probe, modes::probe);
    ++simp.probe_rounds;
    const uint64_t failed_before = simp.failed_literals;

    int64_t delta = effort_budget(read_int(P::probe_rel_eff),
                                  static_cast<int64_t>(stats.propagations) - last_probe_propagations,
                                  read_int(P::probe_min_eff), read_int(P::probe_max_eff));
    // The limit is absolute, since simp.probe_propagations accumulates over all rounds: a delta of
    // 1000 with 500 active variables and 20000 propagations so far gives 22000.
    const int64_t limit = delta + 2 * vars_active + static_cast<int64_t>(simp.probe_propagations);

    // The stamps of the last round decide which listed probes stay; then
    // every literal may be probed again.
    if (probe_stamps.size() < 2 * vars_capacity) probe_stamps.resize(2 * vars_capacity, -1);
    if (probe_parents.size() < vars_capacity + 1) probe_parents.resize(vars_capacity + 1, 0);
    if (!probes.empty()) filter_probes();
    std::fill(probe_stamps.begin(), probe_stamps.end(), -1);
    // Root literals count as done, so each probe propagates just its own consequences.
    propagated = propagated_binary = trail.size();

    while (!inconsistent && !terminated_asynchronously(1) &&
           static_cast<int64_t>(simp.probe_propagations) < limit) {
        int32_t probe_lit = 0;
        // Allows one refill of the list per probe. If a fresh collection yields nothing usable,
        // probe_lit stays 0 and the round ends instead of collecting forever.
        bool collected = false;
        // Read again for every probe: a failed literal raises the count and thereby makes older
        // stamps stale.
        const auto fixed = static_cast<int64_t>(stats.fixed_total);
        for (;;) {
            while (!probes.empty()) {
                const int32_t p = probes.back();
                probes.pop_back();
                // Listed probes may have been fixed by a failed literal since they were collected.
                if (var_flags[static_cast<size_t>(lit_var(p))].status != status_active || values[p]) continue;
                if (probe_stamps[lit_index(p)] >= fixed) continue;
                probe_lit = p;
                break;
            }
            if (probe_lit || collected) break;
            collect_probes();
            collected = true;
        }
        if (!probe_lit) break;
        ++simp.probed;
        // The frame comes before probe_assign, which records the current level and stamps literals
        // at level 1.
        levels.push_back(level_frame{probe_lit, static_cast<int32_t>(trail.size()), 0, INT_MAX});
        probe_reason = nullptr;
        probe_assign(probe_lit, 0);
        // A probe without conflict leaves its stamps and any hyper-binary resolvents behind; the
        // assignments are undone.
        if (probe_propagate()) backtrack_to_level(0);
        else analyze_failed_probe(probe_lit);
    }
    probe_reason = nullptr;
    if (!inconsistent && propagated < trail.size()) {
        if (propagate()) {
            sort_watches();
        } else {
            learn_empty_clause();
            conflict = nullptr;
        }
    }
    stop_simplifying(profile_module::probe, modes::probe);
    print_progress_line('p');
    return simp.failed_literals != failed_before && !inconsistent;
}

// Takes its reason from probe_reason and resets it, so the caller must set that field before each
// implied assignment. The parent is a single true literal that implies lit on its own; 0 marks the
// probe itself, the root of the implication tree.
void InternalState::probe_assign(int32_t lit, int32_t parent) {
    var_info& vi = vinfo(lit);
    vi.level = level();
    vi.trail_pos = static_cast<int32_t>(trail.size());
    vi.reason = level() ? probe_reason : nullptr;
    probe_reason = nullptr;
    probe_parents[static_cast<size_t>(lit_var(lit))] = parent;
    values[lit] = 1;
    values[-lit] = -1;
    trail.push_back(lit);
    // Implied literals are stamped too: what they propagate is part of what this probe propagates,
    // so if the probe does not fail, they cannot fail either.
    if (level() == 1) probe_stamps[lit_index(lit)] = static_cast<int32_t>(stats.fixed_total);
}

// Follows binary clauses breadth first along the trail, with its own position ahead of the one for
// long clauses. A conflict does not end the loop; a later one replaces it, and the caller tests
// conflict afterwards.
void InternalState::probe_propagate_binary() {
    while (propagated_binary < trail.size()) {
        const int32_t lit = trail[propagated_binary++];
        const watch_list& ws = watch_of(-lit);
        for (size_t i = 0; i < ws.size(); ++i) {
            const Watch w = ws[i];
            if (w.clause_size != 2) continue;
            const int32_t other = w.blocking_literal;
            const int8_t v = values[other];
            if (v > 0) continue;
            if (v < 0) {
                conflict = w.clause;
                continue;
            }
            probe_reason = w.clause;
            probe_assign(other, lit);
        }
    }
}

bool InternalState::probe_propagate() {
    // Both positions start at the first literal not yet fully propagated. Binary implications are
    // exhausted before each next literal's long clauses, so resolvents are learned just for
    // implications that binary clauses do not already give.
    const uint64_t before = propagated_binary = propagated;
    while (!conflict) {
        if (propagated_binary < trail.size()) {
            probe_propagate_binary();
            continue;
        }
        if (propagated >= trail.size()) break;
        const int32_t lit = trail[propagated++];
        const int32_t neg = -lit;
        watch_list& ws = watch_of(neg);
        size_t j = 0;
        size_t i = 0;
        for (; i < ws.size() && !conflict; ++i) {
            const Watch w = ws[i];
            // The watch is kept by default; the branch that moves it to another literal takes it
            // back with --j.
            ws[j++] = w;
            if (w.clause_size == 2) continue;
            if (values[w.blocking_literal] > 0) continue;
            Clause* c = w.clause;
            if (c->garbage()) continue;
            int32_t* const lits = c->literals;
            // The xor cancels the false watch and leaves the other one: for watches 5 and -3 with
            // neg = -3, 5 ^ -3 ^ -3 = 5. It works whichever of the two positions neg is in.
            const int32_t other = lits[0] ^ lits[1] ^ neg;
            const int8_t u = values[other];
            if (u > 0) {
                ws[j - 1].blocking_literal = other;
                continue;
            }
            const uint32_t size = c->size;
            uint32_t k = 0;
            int32_t r = 0;
            const int8_t v = find_replacement_watch(c, values, k, r);
            if (v > 0) {
                ws[j - 1].blocking_literal = r;
            } else if (v == 0) {
                // Swaps the unassigned replacement r into a watched position and neg out to
                // position k, so the first two literals remain the watched ones.
                lits[0] = other;
                lits[1] = r;
                lits[k] = neg;
                watch_of(r).push_back(Watch{c, neg, size});
                --j;
            } else if (u < 0) {
                conflict = c;
            } else {
                // learn_hyper_binary relies on this order: the implied literal first, a false
                // literal of the probe level second. It also sets probe_reason for the assignment
                // that follows.
                lits[0] = other;
                lits[1] = neg;
                const int32_t dom = learn_hyper_binary(c);
                probe_assign(other, dom);
                probe_propagate_binary();
            }
        }
        // The watch list may have grown while the resolvent was watched.
        while (i < ws.size()) ws[j++] = ws[i++];
        // After a conflict the unvisited watches have been moved down as well, so just the entries
        // handed to other lists are cut off.
        ws.resize(j);
    }
    simp.probe_propagations += propagated_binary - before;
    return !conflict;
}

// Nearest common ancestor of two true literals in the tree of probe_parents. A parent lies earlier
// on the trail than its child, so the later literal is the one to climb. With 1 implying 2, and 2
// implying 3 and then 4, the pair (3, 4) becomes (3, 2), then (2, 2), and gives 2.
int32_t InternalState::implication_dominator(int32_t a, int32_t b) {
    while (a != b) {
        if (vinfo(a).trail_pos > vinfo(b).trail_pos) std::swap(a, b);
        // The earlier literal is the probe itself, which dominates everything at this level.
        if (!probe_parents[static_cast<size_t>(lit_var(a))]) return a;
        b = probe_parents[static_cast<size_t>(lit_var(b))];
    }
    return a;
}

namespace {

// One clause being expanded: pos is the next literal to look at, skip the literal this clause
// implied, which needs no antecedent.
struct chain_frame {
    Clause* clause;
    uint32_t pos;
    int32_t skip;
};

}  // namespace

// Antecedents of c under the assumption `assumed` at level 1: the reasons
// of the true negations of c's literals other than skip, depth first, root
// literals by their unit ids, then c itself.
static void level_one_chain(InternalState& s, Clause* c, int32_t skip, int32_t assumed, std::vector<int32_t>& out) {
    std::vector<chain_frame> stack;
    stack.push_back({c, 0, skip});
    while (!stack.empty()) {
        chain_frame& f = stack.back();
        if (f.pos >= f.clause->size) {
            // The id is written after those of the antecedents, the order a chain is checked in.
            // For c = (x -a -b), skip x, assumed d, with reasons (a -d) and (b -a), the result is
            // the reason of a, the reason of b, then c.
            out.push_back(f.clause->id);
            stack.pop_back();
            continue;
        }
        const int32_t x = f.clause->literals[f.pos++];
        if (x == f.skip) continue;
        const int32_t y = -x;
        var_flag_bytes& fl = s.vflags(y);
        // A literal shared by several reasons enters the chain once; analyzed remembers the marks
        // to be removed at the end.
        if (fl.analysis & flags::seen) continue;
        fl.analysis |= flags::seen;
        s.analyzed.push_back(y);
        const var_info& vi = s.vinfo(y);
        if (vi.level == 0) {
            out.push_back(s.unit_ids[lit_index(y)]);
            continue;
        }
        // The assumption is where the derivation starts and a literal without reason has nothing
        // to expand, so neither adds an id.
        if (y == assumed || !vi.reason) continue;
        // Must stay the last use of the frame: growing the stack can invalidate the reference f.
        stack.push_back({vi.reason, 0, y});
    }
    for (const int32_t lit : s.analyzed) s.vflags(lit).analysis &= static_cast<uint8_t>(~flags::seen);
    s.analyzed.clear();
}

void InternalState::probe_chain_for_clause(int32_t dom, Clause* c) { level_one_chain(*this, c, c->literals[0], dom, lrat_chain); }

// c has literals[0] unassigned and all others false. Returns the dominator dom of the negated
// false literals, the parent for literals[0], and leaves the reason in probe_reason. When enabled,
// the resolvent (literals[0] -dom) is added and becomes that reason.
int32_t InternalState::learn_hyper_binary(Clause* c) {
    ++simp.hbr_attempts;
    simp.hbr_size_sum += c->size;
    int32_t dom = -c->literals[1];
    uint32_t counted = 0;
    for (uint32_t k = 2; k < c->size; ++k) {
        const int32_t x = c->literals[k];
        if (vinfo(x).level == 0) continue;
        dom = implication_dominator(dom, -x);
        ++counted;
    }
    probe_reason = c;
    // With no further literal above the root, c already acts as the binary clause (literals[0]
    // -dom), so it serves as the reason itself.
    if (!counted || !probe_hbr) return dom;
    bool contained = false;
    for (uint32_t k = 1; k < c->size; ++k) contained = contained || c->literals[k] == -dom;
    // If -dom occurs in c, the resolvent subsumes c and takes its place, so it must be irredundant
    // when c is. For c = (x -a -b) where a implies b, dom is a and (x -a) replaces c.
    const bool redundant = !(contained && !c->redundant());
    if (lrat_chains()) probe_chain_for_clause(dom, c);
    clause_buffer.clear();
    clause_buffer.push_back(c->literals[0]);
    clause_buffer.push_back(-dom);
    if (external) external->check_solution_on_learned_clause();
    Clause* r = new_clause(redundant, 2);
    if (proof) {
        if (lrat_chains()) proof->add_derived_clause_from_clause_with_chain(*r, lrat_chain);
        else proof->add_derived_clause_from_clause(*r);
    }
    lrat_chain.clear();
    clause_buffer.clear();
    watch_clause(r);
    if (redundant) {
        r->state_bits |= Clause::hyper_bit;
        ++simp.hbr_redundant;
    }
    ++simp.hbrs;
    probe_reason = r;
    if (contained) {
        ++simp.hbr_subsuming;
        // Possible while c is still in the watch list being visited, because the reason is now r
        // and garbage clauses are passed over there.
        mark_garbage(c);
    }
    return dom;
}

// No `probe_chains` table is kept (nor `prepare_probe_chains` and
// `probe_chain_for_reason`, which fill it during propagation): that table has
// (2 * max_var + 2)^2 lists, which no formula of more than a few thousand
// variables can allocate. The chains of the implication path are rebuilt
// here, once per failed literal, from the reasons still on the trail, and the
// root-level implications go through the search's propagation, which gives
// every such unit its id and chain.
void InternalState::analyze_failed_probe(int32_t probe_lit) {
    ++simp.failed_literals;
    int32_t uip = 0;
    // uip ends as the one literal that implies the whole conflict, so its negation is a root unit.
    for (const int32_t lit : *conflict) {
        if (vinfo(lit).level == 0) continue;
        uip = uip ? implication_dominator(uip, -lit) : -lit;
    }
    const bool chains = lrat_chains();
    std::vector<int32_t> path;
    std::vector<std::vector<int32_t>> path_chains;
    std::vector<int32_t> uip_chain;
    if (chains) level_one_chain(*this, conflict, 0, uip, uip_chain);
    // Collects the ancestors of uip up to the probe; each implies the one before it and so fails
    // as well. If 1 implies 2 and 2 implies 5 with uip 5, path is 2, 1 and the units are -5, -2,
    // -1.
    for (int32_t prev = uip, p = probe_parents[static_cast<size_t>(lit_var(uip))]; prev != probe_lit && p;
         prev = p, p = probe_parents[static_cast<size_t>(lit_var(p))]) {
        path.push_back(p);
        if (chains) {
            // p implies prev through prev's reason.
            path_chains.emplace_back();
            Clause* reason = vinfo(prev).reason;
            if (reason) level_one_chain(*this, reason, prev, p, path_chains.back());
        }
    }
    // The chains had to be built before this, since they read the levels and reasons of the
    // probe's assignments.
    backtrack_to_level(0);
    conflict = nullptr;
    if (chains) lrat_chain = uip_chain;
    assign_root_unit(-uip);
    int32_t prev = uip;
    for (size_t k = 0; k < path.size() && !inconsistent; ++k) {
        const int32_t p = path[k];
        // Propagating an earlier unit has already falsified p. In each case prev is false at the
        // root when the next step begins, so the unit id of -prev exists.
        if (values[p] < 0) {
            prev = p;
            continue;
        }
        if (chains) {
            lrat_chain = path_chains[k];
            // Assuming p, the stored chain derives prev, and the unit of -prev closes the
            // contradiction, which proves -p.
            lrat_chain.push_back(unit_ids[lit_index(-prev)]);
        }
        if (values[p] == 0) {
            assign_root_unit(-p);
        } else {
            // p is already true at the root, so its unit replaces the assumption and the same
            // chain refutes the formula.
            if (chains) lrat_chain.insert(lrat_chain.begin(), unit_ids[lit_index(p)]);
            learn_empty_clause();
        }
        lrat_chain.clear();
        prev = p;
    }
    lrat_chain.clear();
}

}  // namespace cdst
