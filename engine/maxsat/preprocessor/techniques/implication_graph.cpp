// Letters e and h: equivalent literals of the binary implication graph, and
// (h, once) failed literals, hidden literals and hidden tautologies.

#include <algorithm>
#include <random>
#include <utility>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

// Merges literals that imply each other through binary clauses, then may use reachability to
// shorten or drop clauses. A literal holds its variable in the upper bits and its sign in the
// lowest, so l ^ 1 negates l, and a clause (a, b) gives the edges a ^ 1 -> b and b ^ 1 -> a. The
// entry point hands each changed literal not yet visited to the component pass, which collects the
// connected literals, builds edge lists over their positions and looks for cycles. Stamps,
// positions and marks are members shared by these steps. Reachability is tried only without
// cycles, because a substitution leaves the edge lists stale.
constexpr int32_t big_index = 9;
constexpr int32_t hidden_index = 13;

using adjacency = std::vector<std::vector<int32_t>>;

// Depth-first over adj from start; appends indices in finishing order.
void finish_order_visit(const adjacency& adj, int32_t start, std::vector<uint8_t>& seen, std::vector<int32_t>& out) {
    // An explicit stack of (index, next child) pairs replaces recursion, so long implication
    // chains cannot exhaust the call stack.
    std::vector<std::pair<int32_t, size_t>> stack{{start, 0}};
    seen[static_cast<size_t>(start)] = 1;
    while (!stack.empty()) {
        auto& [x, next] = stack.back();
        const std::vector<int32_t>& children = adj[static_cast<size_t>(x)];
        if (next < children.size()) {
            const int32_t c = children[next++];
            if (!seen[static_cast<size_t>(c)]) {
                seen[static_cast<size_t>(c)] = 1;
                // This may reallocate the stack and leave x and next dangling, so next is advanced
                // earlier and neither is used afterwards.
                stack.emplace_back(c, 0);
            }
        } else {
            out.push_back(x);
            stack.pop_back();
        }
    }
}

// Depth-first over adj from start among unassigned indices; collects them.
void collect_strong_component(const adjacency& adj, int32_t start, std::vector<int32_t>& assigned, int32_t id,
                              std::vector<int32_t>& out) {
    std::vector<int32_t> stack{start};
    // The component id doubles as the visited mark. It is set when an index is pushed, so an index
    // enters the stack once even if several edges lead to it.
    assigned[static_cast<size_t>(start)] = id;
    while (!stack.empty()) {
        const int32_t x = stack.back();
        stack.pop_back();
        out.push_back(x);
        for (int32_t c : adj[static_cast<size_t>(x)])
            if (assigned[static_cast<size_t>(c)] < 0) {
                assigned[static_cast<size_t>(c)] = id;
                stack.push_back(c);
            }
    }
}

}  // namespace

// Returns the number of variables merged or fixed plus hidden literals removed; dropped clauses
// are not part of the sum.
int32_t Preprocessor::simplify_implication_graph(bool hidden) {
    TechniqueLog& log = technique_log;
    log.start_technique(big_index);
    if (!log.has_time(big_index)) {
        log.stop_timer();
        return 0;
    }
    // A new epoch makes the old stamps stale at once, so the arrays need no clearing between
    // calls.
    ++implication_epoch;
    const size_t lits = 2 * static_cast<size_t>(instance.variables);
    if (implication_stamp.size() < lits) {
        implication_stamp.resize(lits, 0);
        implication_mark.resize(lits, 0);
        implication_position.resize(lits, 0);
    }
    const std::vector<int32_t> cand = instance.tracker.changed_binary_literals("BIG");
    int32_t sum = 0;
    for (int32_t l : cand) {
        if (!log.has_time(big_index)) break;
        // A literal stamped in this epoch was already handled with an earlier candidate's
        // component. Labels take no part in the graph.
        if (implication_stamp[static_cast<size_t>(l)] == implication_epoch || instance.is_label(l >> 1)) continue;
        sum += simplify_implication_component(l, hidden);
    }
    log.stop_timer();
    return sum;
}

// Breadth-first search that follows edges both ways, so out receives the weakly connected
// component of start. A literal's negation is included only if some path reaches it.
void Preprocessor::collect_implication_component(int32_t start, std::vector<int32_t>& out) {
    out.clear();
    std::vector<int32_t> queue{start};
    for (size_t q = 0; q < queue.size(); ++q) {
        const int32_t x = queue[q];
        // The queue may hold a literal several times; the stamp lets only the first copy through,
        // which keeps positions unique.
        if (implication_stamp[static_cast<size_t>(x)] == implication_epoch) continue;
        implication_stamp[static_cast<size_t>(x)] = implication_epoch;
        implication_mark[static_cast<size_t>(x >> 1)] = 0;
        implication_position[static_cast<size_t>(x)] = static_cast<int32_t>(out.size());
        out.push_back(x);
        for (int side = 0; side < 2; ++side) {
            for (int32_t c : instance.occ(side == 0 ? x : x ^ 1)) {
                const std::vector<int32_t>& l = instance.clause(c).lits;
                if (l.size() != 2) continue;
                const int32_t y = l[0] == (side == 0 ? x : x ^ 1) ? l[1] : l[0];
                if (instance.is_label(y >> 1)) continue;
                // Side 0 finds predecessors and side 1 successors. For x = 4, clause (4, 9) means
                // 8 -> 4 and queues 8, while clause (5, 9) means 4 -> 9 and queues 9.
                queue.push_back(side == 0 ? y ^ 1 : y);
            }
        }
    }
}

int32_t Preprocessor::simplify_implication_component(int32_t start, bool hidden) {
    std::vector<int32_t> comp;
    collect_implication_component(start, comp);
    const auto n = static_cast<int32_t>(comp.size());
    const auto pos = [this](int32_t lit) { return implication_position[static_cast<size_t>(lit)]; };
    // Stamps of earlier components of this call are current too: check the position.
    const auto in_comp = [&](int32_t lit) {
        // For example, a literal at position 3 of an earlier component passes the stamp test, but
        // comp[3] is a different literal here, so it is rejected. The p < n test must come before
        // the lookup.
        if (static_cast<size_t>(lit) >= implication_stamp.size() ||
            implication_stamp[static_cast<size_t>(lit)] != implication_epoch)
            return false;
        const int32_t p = implication_position[static_cast<size_t>(lit)];
        return p < n && comp[static_cast<size_t>(p)] == lit;
    };
    adjacency out(static_cast<size_t>(n)), in(static_cast<size_t>(n));
    const auto binary_other = [this](int32_t c, int32_t lit, int32_t& y) {
        const std::vector<int32_t>& l = instance.clause(c).lits;
        if (l.size() != 2) return false;
        y = l[0] == lit ? l[1] : l[0];
        return !instance.is_label(y >> 1);
    };
    // Clauses with L ^ 1 give the successors of L, and clauses with L give its predecessors. Both
    // lists hold positions in comp, not literals.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t L = comp[static_cast<size_t>(i)];
        int32_t y;
        for (int32_t c : instance.occ(L ^ 1))
            if (binary_other(c, L ^ 1, y) && in_comp(y)) out[static_cast<size_t>(i)].push_back(pos(y));
        for (int32_t c : instance.occ(L))
            if (binary_other(c, L, y) && in_comp(y ^ 1)) in[static_cast<size_t>(i)].push_back(pos(y ^ 1));
    }
    // Strongly connected components (Kosaraju).
    std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i)
        if (!seen[static_cast<size_t>(i)]) finish_order_visit(out, i, seen, order);
    std::vector<int32_t> assigned(static_cast<size_t>(n), -1);
    std::vector<std::vector<int32_t>> sccs;
    std::vector<int32_t> members;
    int32_t id = 0;
    // Taking the latest finisher first and walking the reversed edges confines each search to one
    // strongly connected component. Single literals have nothing to merge and are dropped.
    for (size_t k = order.size(); k-- > 0;) {
        const int32_t i = order[k];
        if (assigned[static_cast<size_t>(i)] >= 0) continue;
        members.clear();
        collect_strong_component(in, i, assigned, id++, members);
        if (members.size() < 2) continue;
        std::vector<int32_t> s;
        for (int32_t m : members) s.push_back(comp[static_cast<size_t>(m)]);
        sccs.push_back(std::move(s));
    }
    int32_t result = 0;
    for (std::vector<int32_t>& S : sccs) {
        // When a component holds both a cycle and its negated mirror, the two cover the same
        // variables. Testing one member is therefore enough to skip the second.
        if (implication_mark[static_cast<size_t>(S[0] >> 1)]) continue;
        std::sort(S.begin(), S.end());
        bool contradiction = false;
        // After sorting, 2v and 2v + 1 are neighbours, so comparing adjacent entries finds a
        // variable that is equivalent to its own negation.
        for (size_t i = 1; i < S.size(); ++i) contradiction = contradiction || S[i] == (S[i - 1] ^ 1);
        TechniqueLog::Counters& k = technique_log.current_counters();
        if (contradiction) {
            for (int32_t y : S)
                for (int32_t side = 0; side < 2; ++side) {
                    // The list is copied because removing clauses changes the occurrence lists.
                    const std::vector<int32_t> o = instance.occ(y ^ side);
                    for (int32_t c : o) {
                        instance.remove_clause(c);
                        ++k.clauses_removed;
                    }
                }
            // No assignment satisfies such a cycle, so the clauses of its variables give way to
            // two opposite units that keep the formula unsatisfiable.
            instance.add_clause({S[0]}, {});
            instance.add_clause({S[0] ^ 1}, {});
            k.variables_removed += static_cast<int32_t>(S.size()) - 1;
            for (int32_t y : S) implication_mark[static_cast<size_t>(y >> 1)] = 1;
            continue;
        }
        for (int32_t y : S) implication_mark[static_cast<size_t>(y >> 1)] = 1;
        // The smallest literal represents the group; every other member x is replaced by r, and x
        // ^ 1 by r ^ 1.
        const int32_t r = S[0];
        for (size_t i = 1; i < S.size(); ++i) {
            const int32_t x = S[i];
            // Both lists are copied before the literals are taken out, since the later loops must
            // still find these clauses.
            const std::vector<int32_t> P = instance.occ(x);
            const std::vector<int32_t> N = instance.occ(x ^ 1);
            for (int32_t c : P) instance.remove_literal(x, c);
            for (int32_t c : N) instance.remove_literal(x ^ 1, c);
            for (int32_t c : P) {
                // With r = 4 and x = 6, clause (6, 5) would become (4, 5), a tautology, and is
                // removed. Clause (6, 4) already has r and just loses the 6, so no duplicate
                // arises.
                if (instance.clause(c).contains(r ^ 1)) {
                    instance.remove_clause(c);
                    ++k.clauses_removed;
                } else if (!instance.clause(c).contains(r)) {
                    instance.add_literal(r, c);
                }
            }
            for (int32_t c : N) {
                if (instance.clause(c).contains(r)) {
                    instance.remove_clause(c);
                    ++k.clauses_removed;
                } else if (!instance.clause(c).contains(r ^ 1)) {
                    instance.add_literal(r ^ 1, c);
                }
            }
            // x no longer occurs in the clauses, so its tie to r is kept in the trace,
            // representative first.
            trace.push_equivalence(r, x);
        }
        k.variables_removed += static_cast<int32_t>(S.size()) - 1;
        result += static_cast<int32_t>(S.size()) - 1;
    }
    // From here on the graph is known to be acyclic, which the hidden steps below rely on.
    if (!sccs.empty()) return result;
    if (!hidden || n < 2 || hidden_phase_done) return result;
    // The flag is set before the work starts, so while it stands no later component gets this far.
    hidden_phase_done = true;
    technique_log.stop_timer();
    technique_log.start_technique(hidden_index);
    // Complementary pairs (index of not v, index of v).
    std::vector<std::pair<int32_t, int32_t>> sorted;
    for (int32_t i = 0; i < n; ++i) sorted.emplace_back(comp[static_cast<size_t>(i)], i);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<int32_t, int32_t>> complementary;
    // The larger literal of a pair is the odd one, so for literals 4 and 5 the entry is (index of
    // 5, index of 4).
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].first == (sorted[i - 1].first ^ 1))
            complementary.emplace_back(sorted[i].first & 1 ? sorted[i].second : sorted[i - 1].second,
                                       sorted[i].first & 1 ? sorted[i - 1].second : sorted[i].second);
    std::vector<int32_t> roots(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) roots[static_cast<size_t>(i)] = i;
    std::mt19937 root_gen(std::random_device{}());
    std::vector<int64_t> disc(static_cast<size_t>(n)), fin(static_cast<size_t>(n));
    std::vector<int32_t> forward_root(static_cast<size_t>(n)), backward_root(static_cast<size_t>(n));
    std::vector<uint8_t> visited(static_cast<size_t>(n));
    int64_t clock = 1;
    std::vector<std::pair<int32_t, int32_t>> hidden_lits;  // (literal, clause)
    std::vector<int32_t> tautologies, failed;
    // True if x lies in the subtree of y: the interval of y encloses that of x. An index is under
    // itself.
    const auto under = [&](int32_t x, int32_t y) {
        return disc[static_cast<size_t>(y)] <= disc[static_cast<size_t>(x)] &&
               fin[static_cast<size_t>(x)] <= fin[static_cast<size_t>(y)];
    };
    // a implies b (component indices).
    const auto implies = [&](int32_t a, int32_t b) {
        return under(b, forward_root[static_cast<size_t>(a)]) && under(a, backward_root[static_cast<size_t>(b)]);
    };
    struct frame {
        int32_t x;
        std::vector<std::pair<int32_t, bool>> children;  // (index, forward)
        size_t next;
    };
    // The randomised depth-first traversal from index r, its children in the
    // order of the variant: forward edges first (0), backward first (1) or
    // both shuffled together (2).
    const auto stamp_implication_tree = [&](int32_t r, int32_t variant) {
        std::vector<frame> stack;
        const auto enter = [&](int32_t x, int32_t f, int32_t b) {
            if (visited[static_cast<size_t>(x)]) return;
            visited[static_cast<size_t>(x)] = 1;
            // The forward root is the highest ancestor that x reaches by tree edges, and the
            // backward root the highest one that reaches x.
            forward_root[static_cast<size_t>(x)] = f;
            backward_root[static_cast<size_t>(x)] = b;
            disc[static_cast<size_t>(x)] = clock++;
            std::mt19937 gen(std::random_device{}());
            std::vector<std::pair<int32_t, bool>> fw, bw;
            for (int32_t c : out[static_cast<size_t>(x)]) fw.emplace_back(c, true);
            for (int32_t c : in[static_cast<size_t>(x)]) bw.emplace_back(c, false);
            std::vector<std::pair<int32_t, bool>> ch;
            if (variant == 2) {
                ch = fw;
                ch.insert(ch.end(), bw.begin(), bw.end());
                std::shuffle(ch.begin(), ch.end(), gen);
            } else {
                std::shuffle(fw.begin(), fw.end(), gen);
                std::shuffle(bw.begin(), bw.end(), gen);
                ch = variant == 0 ? fw : bw;
                const auto& second = variant == 0 ? bw : fw;
                ch.insert(ch.end(), second.begin(), second.end());
            }
            stack.push_back({x, std::move(ch), 0});
        };
        enter(r, r, r);
        while (!stack.empty()) {
            frame& top = stack.back();
            if (top.next < top.children.size()) {
                const auto [c, forward] = top.children[top.next++];
                // Copied out because enter may push a frame and invalidate top.
                const int32_t x = top.x;
                // A forward edge x -> c lets whatever implies x imply c too, but c cannot climb
                // back, so c becomes its own forward root. A backward edge is the mirror case.
                if (forward) enter(c, c, backward_root[static_cast<size_t>(x)]);
                else enter(c, forward_root[static_cast<size_t>(x)], c);
            } else {
                fin[static_cast<size_t>(top.x)] = clock++;
                stack.pop_back();
            }
        }
    };
    // One tree proves only the implications along its own paths, so rounds with other roots and
    // child orders add more. Findings are gathered first and applied after the last round, leaving
    // the instance unchanged while it is scanned.
    for (int32_t round = 0; round < settings.hidden_rounds; ++round) {
        std::shuffle(roots.begin(), roots.end(), root_gen);
        std::fill(visited.begin(), visited.end(), 0);
        // The first root reaches the whole connected component, and the others return at once.
        // Every index is thus stamped anew before implies is asked.
        for (int32_t r : roots) stamp_implication_tree(r, round % 3);
        for (const auto& [i, j] : complementary) {
            const int32_t v = comp[static_cast<size_t>(j)];
            // If not v implies v, then v must be true. Both directions cannot hold, as that would
            // be a cycle, so failed never receives opposite literals.
            if (implies(i, j)) failed.push_back(v);
            else if (implies(j, i)) failed.push_back(v ^ 1);
        }
        for (int32_t ai = 0; ai < n; ++ai) {
            const int32_t a = comp[static_cast<size_t>(ai)];
            for (int32_t c : instance.occ(a)) {
                const std::vector<int32_t>& l = instance.clause(c).lits;
                for (int32_t b : l) {
                    if (b == a) continue;
                    // If a implies b, then a adds nothing to a clause that contains b. Without
                    // cycles, two literals cannot each justify removing the other.
                    if (in_comp(b) && implies(ai, pos(b))) hidden_lits.emplace_back(a, c);
                    // If not b implies a, the binary clauses already entail (a, b), and any longer
                    // clause with both is redundant. The size test matters because a binary clause
                    // (a, b) is itself that edge and would justify its own removal.
                    if (l.size() >= 3 && in_comp(b ^ 1) && implies(pos(b ^ 1), ai)) tautologies.push_back(c);
                }
            }
        }
    }
    TechniqueLog::Counters& k = technique_log.current_counters();
    std::sort(hidden_lits.begin(), hidden_lits.end());
    // Several rounds, or several b in one clause, can report the same pair.
    hidden_lits.erase(std::unique(hidden_lits.begin(), hidden_lits.end()), hidden_lits.end());
    for (const auto& [lit, c] : hidden_lits) {
        if (instance.is_removed(c) || !instance.clause(c).contains(lit)) continue;
        instance.remove_literal(lit, c);
        ++k.literals_removed;
        ++result;
    }
    std::sort(tautologies.begin(), tautologies.end());
    tautologies.erase(std::unique(tautologies.begin(), tautologies.end()), tautologies.end());
    for (int32_t c : tautologies) {
        if (instance.is_removed(c)) continue;
        instance.remove_clause(c);
        ++k.clauses_removed;
    }
    std::sort(failed.begin(), failed.end());
    failed.erase(std::unique(failed.begin(), failed.end()), failed.end());
    for (int32_t lit : failed) {
        // The stored literal is the one that must hold: 6 passes true for variable 3, and 7 passes
        // false.
        k.clauses_removed += fix_variable(lit >> 1, (lit & 1) == 0);
        ++k.variables_removed;
        ++result;
    }
    technique_log.stop_timer();
    // Timing returns to the graph technique, because the caller goes on checking its time and
    // stops the timer at the end.
    technique_log.start_technique(big_index);
    return result;
}

}  // namespace mxpr
