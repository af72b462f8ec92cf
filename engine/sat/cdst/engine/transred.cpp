// Transitive reduction of the binary implication graph.

#include <algorithm>

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Removes binary clauses whose implication also follows through a path of other binary clauses,
// and learns a unit when a literal turns out to imply both signs of a variable. Candidates are
// live binary clauses without transred_bit, apart from redundant ones from hyper resolution. The
// bit records which clauses have been tried, so successive calls work through the clause list in
// portions until the budget ends each one. For each candidate a breadth-first search runs over the
// watches, with marks and the list of reached literals as its state, and both are reset before the
// next candidate.
bool transred_candidate(const Clause* c) noexcept {
    return c && !c->garbage() && c->size == 2 && (!c->redundant() || !c->hyper()) &&
           !(c->kind_bits & Clause::transred_bit);
}

}  // namespace

// A binary clause (a b) is read as the implication from -a to b. The search starts at one end and
// looks for the other end without using the clause itself.
void InternalState::transitive_reduction() {
    if (inconsistent || terminated_asynchronously(1)) return;
    if (redundant_current == 0 && irredundant_current == 0) return;
    start_simplifying(profile_module::transred, modes::transred);
    ++simp.transred_rounds;

    const int64_t budget = effort_budget(read_int(P::trans_reduct_rel_eff),
                                         static_cast<int64_t>(stats.propagations) - last_transred_propagations,
                                         read_int(P::trans_reduct_min_eff), read_int(P::trans_reduct_max_eff));
    size_t start = 0;
    while (start < clauses.size() && !transred_candidate(clauses[start])) ++start;
    // When no untried clause remains, all bits are cleared and a new cycle starts from the
    // beginning.
    if (start == clauses.size()) {
        for (Clause* c : clauses)
            if (c) c->kind_bits &= static_cast<uint8_t>(~Clause::transred_bit);
        start = 0;
    }
    // The search stops scanning a list at the first watch of a longer clause, so the binary
    // watches have to come first.
    sort_watches();

    const bool chains = lrat_chains();
    std::vector<int32_t> reached;
    std::vector<int32_t> parents;
    int64_t steps = 0;
    for (size_t i = start; i < clauses.size() && !inconsistent && steps < budget; ++i) {
        if (terminated_asynchronously(1)) break;
        Clause* c = clauses[i];
        if (!transred_candidate(c)) continue;
        c->kind_bits |= Clause::transred_bit;
        int32_t src = -c->literals[0], dst = c->literals[1];
        // The implication and its contrapositive express the same clause, so either end will do.
        // The search starts from the negation of the literal with the longer watch list.
        if (watch_of(c->literals[0]).size() < watch_of(c->literals[1]).size()) {
            src = -c->literals[1];
            dst = c->literals[0];
        }
        if (values[src] || values[dst]) continue;
        marks[static_cast<size_t>(lit_var(src))] = static_cast<int8_t>(lit_sign(src));
        reached.push_back(src);
        bool found = false, failed = false;
        for (size_t k = 0; k < reached.size() && !found && !failed; ++k) {
            const int32_t x = reached[k];
            ++steps;
            for (const Watch& w : watch_of(-x)) {
                if (w.clause_size != 2) break;
                Clause* d = w.clause;
                // An irredundant clause may be removed only on the strength of irredundant ones,
                // because a path through learned clauses could vanish when they are discarded.
                if (d == c || d->garbage() || (!c->redundant() && d->redundant())) continue;
                const int32_t y = w.blocking_literal;
                if (y == dst) {
                    found = true;
                    break;
                }
                const int32_t m = marks[static_cast<size_t>(lit_var(y))] * lit_sign(y);
                if (m > 0) continue;
                // Both y and its negation follow from src, so src cannot hold. With chains, y is
                // also entered in reached, to let the walk below start from it.
                if (m < 0) {
                    if (chains) {
                        parents.push_back(x);
                        lrat_chain_temp.push_back(d->id);
                        reached.push_back(y);
                    }
                    failed = true;
                    break;
                }
                if (chains) {
                    parents.push_back(x);
                    lrat_chain_temp.push_back(d->id);
                }
                marks[static_cast<size_t>(lit_var(y))] = static_cast<int8_t>(lit_sign(y));
                reached.push_back(y);
            }
        }
        // The chain lists the clauses of both paths (from src to y and to
        // -y), their shared part once, in the order they were reached.
        const bool collect = chains && failed && reached.size() > 1;
        // Suppose 1 implies 2 by clause A and 3 by B, and 3 implies -2 by D. Then reached is 1, 2,
        // 3, -2. Walking back from -2 collects D, then B for 3, then A for 2, and reversing gives
        // A, B, D.
        const int32_t last = reached.back();
        int32_t px = 0, py = 0;
        for (size_t k = reached.size(); k-- > 0;) {
            const int32_t e = reached[k];
            // src has no parent, so parents and lrat_chain_temp are one entry shorter than reached
            // and are popped for the other entries only.
            if (k > 0 && chains) {
                const int32_t p = parents.back();
                const int32_t t = lrat_chain_temp.back();
                parents.pop_back();
                lrat_chain_temp.pop_back();
                if (collect) {
                    if (e == last || e == px) {
                        lrat_chain.push_back(t);
                        px = p;
                    } else if (e == -last || e == py) {
                        lrat_chain.push_back(t);
                        py = p;
                    }
                }
            }
            // Runs for every reached literal with or without chains, because the next search
            // expects marks to be zero.
            marks[static_cast<size_t>(lit_var(e))] = 0;
        }
        lrat_chain_temp.clear();
        if (collect) std::reverse(lrat_chain.begin(), lrat_chain.end());
        reached.clear();
        parents.clear();
        if (found) {
            ++simp.transred_removed;
            mark_garbage(c);
        } else if (failed) {
            ++simp.failed_literals;
            ++simp.transred_failed;
            // Must come before lrat_chain is cleared, as the chain collected above justifies this
            // unit.
            assign_root_unit(-src);
        }
        lrat_chain.clear();
    }
    last_transred_propagations = static_cast<int64_t>(stats.propagations);
    simp.transred_steps += static_cast<uint64_t>(steps);
    stop_simplifying(profile_module::transred, modes::transred);
    print_progress_line('t');
}

}  // namespace cdst
