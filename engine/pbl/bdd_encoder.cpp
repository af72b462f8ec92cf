/*
 * Turns a weighted constraint into a decision diagram and writes each node as a few clauses.
 * build_bdd orders the literals, walks states made of a level and the weight collected so far, and
 * hands each state whose two children are known to node_literal, which returns the literal
 * standing for it. At the end the root literal is asserted under the constraint's conditionals.
 * cost_estimate runs the same construction against a counting database and gives up when its
 * budget is spent. The tables, the sorted list and the bounds are members reset by build_bdd, so
 * one object handles one construction at a time.
 */
#include "pbl/bdd_encoder.h"

#include <algorithm>
#include <cstdint>

#include "pbl/pb_log.h"

namespace PBL {

void BDD_Encoder::encode(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux) {
    if (config->print_used_encodings) log_i("c encode with BDD encoding");
    // With the switch on the budget is never tested, so the 0 passed here sets no limit.
    build_bdd(c, formula, aux, true, 0);
}

int64_t BDD_Encoder::cost_estimate(const SimplePBConstraint& c) {
    CountingClauseDatabase counter(config);
    // A private variable source, so the trial run uses up none of the caller's variables.
    AuxVarManager aux(1000000);
    build_bdd(c, counter, aux, false, config->max_clauses_per_constraint);
    return too_big ? -1 : counter.clause_count;
}

// Steps 5 to 9 of a node whose children are known.
int32_t BDD_Encoder::node_literal(size_t level, int64_t collected, int32_t hi, int32_t lo, ClauseDatabase& formula,
                                  AuxVarManager& aux, int64_t& budget) {
    const int32_t x = sorted[level].lit;
    // A state whose children agree, or whose node exists already, is
    // remembered too: the answer is the same on every visit, and without it
    // the walk over such states grows exponentially.
    if (hi == lo) {
        memo.insert(StateKey{x, collected}, hi);
        return hi;
    }
    const bool robdd = config->use_real_robdds;
    // Different collected sums can lead to the same pair of children; the node table lets them
    // share one variable and its clauses. On a hit nothing is written and the budget stays as it
    // is.
    if (robdd) {
        if (const int32_t* found = nodes.find(NodeKey{x, hi, lo})) {
            const int32_t v = *found;
            memo.insert(StateKey{x, collected}, v);
            return v;
        }
    }
    const int32_t T = true_lit, F = -true_lit;
    int32_t result;
    // The node then demands exactly that x is false, so the negated literal serves as the node and
    // costs neither a variable nor a clause.
    if (hi == F && lo == T) {
        result = -x;
    } else {
        const int32_t v = aux.get_variable();
        result = v;
        int64_t added = 0;
        // Clauses run only from the node to its children: v with x true forces hi, v with x false
        // forces lo. That is enough because the root is asserted true. Terminal children shorten a
        // clause or make it needless.
        if (both) {
            if (hi == F) {
                formula.add_short_clause(-v, -x);
                ++added;
            } else if (hi != T) {
                formula.add_three_clause(-v, -x, hi);
                ++added;
            }
            if (lo == F) {
                formula.add_short_clause(-v, x);
                ++added;
            } else if (lo != T) {
                formula.add_three_clause(-v, x, lo);
                ++added;
            }
            // Follows from the two clauses above by resolving on x, yet lets a solver propagate
            // from v before x is decided.
            if (hi != T && lo != T) {
                if (hi == F)
                    formula.add_short_clause(-v, lo);
                else if (lo == F)
                    formula.add_short_clause(-v, hi);
                else
                    formula.add_three_clause(-v, hi, lo);
                ++added;
            }
        } else {
            // With only an upper bound and no negative weights, whatever hi allows lo allows too,
            // so v can force lo without mentioning x. hi cannot be the true literal here, since
            // this state would then have passed the true test itself. For 3a + 2b + 2c <= 4, the
            // state at b after taking a has hi false and lo equal to -c, which gives (-c, -v) and
            // (-b, -v).
            if (lo != T) {
                formula.add_short_clause(lo, -v);
                ++added;
            }
            if (hi == F)
                formula.add_short_clause(-x, -v);
            else
                formula.add_three_clause(hi, -x, -v);
            ++added;
        }
        budget -= added;
    }
    memo.insert(StateKey{x, collected}, result);
    if (robdd) nodes.insert(NodeKey{x, hi, lo}, result);
    return result;
}

// Recursive form of the loop in build_bdd, one call deep per literal. It has no budget test, so
// build_bdd uses it only for real encoding of LEQ constraints.
int32_t BDD_Encoder::build_recursive(size_t level, int64_t collected, int64_t remaining, ClauseDatabase& formula,
                                     AuxVarManager& aux, int64_t& budget) {
    // Once nothing remains, one of these two tests must hold, because collected is either inside L
    // to K - 1 or outside it. This keeps sorted[level] in range below.
    if (collected >= L && collected + remaining < K) return true_lit;
    if (collected + remaining < L || collected >= K) return -true_lit;
    const int32_t x = sorted[level].lit;
    const int64_t w = sorted[level].weight;
    if (const int32_t* found = memo.find(StateKey{x, collected})) return *found;
    const int32_t hi = build_recursive(level + 1, collected + w, remaining - w, formula, aux, budget);
    const int32_t lo = build_recursive(level + 1, collected, remaining - w, formula, aux, budget);
    return node_literal(level, collected, hi, lo, formula, aux, budget);
}

void BDD_Encoder::build_bdd(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux,
                            bool encode_switch, int64_t max_clauses) {
    too_big = false;
    memo.clear();
    nodes.clear();
    // K is the first forbidden sum: a bound of 4 gives K = 5.
    K = c.get_leq() + 1;
    both = c.get_comparator() == Comparator::BOTH;
    L = both ? c.get_geq() : 0;
    const auto& wl = c.get_weighted_literals();
    sorted.assign(wl.begin(), wl.end());
    // A stable sort keeps equal elements in input order, so the same constraint yields the same
    // diagram.
    std::stable_sort(sorted.begin(), sorted.end(), WeightedLit::comp_variable_des);
    int64_t remaining_total = 0;
    for (const auto& s : sorted) remaining_total += s.weight;
    // Both terminals are this one variable and its negation, fixed by a unit clause; node_literal
    // recognises them by value.
    true_lit = aux.get_variable();
    formula.add_short_clause(true_lit, 0);
    int64_t budget = max_clauses;
    // A dry run also stops when the walk has met more states than a few per
    // clause of its budget: states whose children agree write no clause, and
    // without this bound their memo alone can fill the memory.
    const size_t state_limit =
        max_clauses > int64_t(1) << 40 ? SIZE_MAX : static_cast<size_t>(std::max<int64_t>(max_clauses, 0)) * 4 + 1024;

    int32_t root = 0;
    if (encode_switch && config->use_recursive_bdd_test && c.get_comparator() == Comparator::LEQ) {
        root = build_recursive(0, 0, remaining_total, formula, aux, budget);
    } else {
        const size_t n = sorted.size();
        // Sized before the loop, with one extra frame for the level after the last literal, so the
        // references into stack below stay valid.
        if (stack.size() < n + 1) stack.resize(n + 1);
        stack[0] = Frame{remaining_total, 0, 0, 0, 0};
        int64_t level = 0;
        while (level >= 0) {
            // A real encoding must finish, so only a trial run may stop here. The return comes
            // before any conditional is pushed, and the tables are emptied for the next run.
            if (!encode_switch && (budget < 0 || memo.size() > state_limit)) {
                too_big = true;
                memo.clear();
                nodes.clear();
                return;
            }
            // A frame is visited up to three times: to start its then child, to start its else
            // child, and to combine both. Zero in a field means not known yet, which works because
            // no literal is 0.
            Frame& f = stack[static_cast<size_t>(level)];
            if (f.result == 0) {
                const int64_t a = f.collected, b = f.remaining;
                if (a >= L && a + b < K) {
                    f.result = true_lit;
                } else if (a + b < L || a >= K) {
                    f.result = -true_lit;
                } else {
                    const WeightedLit& x = sorted[static_cast<size_t>(level)];
                    if (f.then_child == 0 && f.else_child == 0) {
                        if (const int32_t* found = memo.find(StateKey{x.lit, a})) f.result = *found;
                    }
                    if (f.result == 0) {
                        if (f.then_child == 0) {
                            stack[static_cast<size_t>(level) + 1] = Frame{b - x.weight, a + x.weight, 0, 0, 0};
                            ++level;
                            continue;
                        }
                        if (f.else_child == 0) {
                            stack[static_cast<size_t>(level) + 1] = Frame{b - x.weight, a, 0, 0, 0};
                            ++level;
                            continue;
                        }
                        f.result = node_literal(static_cast<size_t>(level), a, f.then_child, f.else_child, formula,
                                                aux, budget);
                    }
                }
            }
            if (level == 0) {
                root = f.result;
                break;
            }
            Frame& parent = stack[static_cast<size_t>(level) - 1];
            // The then child is finished first, so an empty then_child tells which slot the result
            // belongs to.
            if (parent.then_child == 0)
                parent.then_child = f.result;
            else
                parent.else_child = f.result;
            --level;
        }
    }
    const size_t pushed = c.get_conditionals().size();
    // Only the root clause depends on the conditionals. Each node clause contains -v, so when the
    // root is not asserted the node variables can be false and the diagram restricts nothing.
    formula.add_conditionals(c.get_conditionals());
    formula.add_short_clause(root, 0);
    formula.pop_conditionals(pushed);
    memo.clear();
    nodes.clear();
}

}  // namespace PBL
