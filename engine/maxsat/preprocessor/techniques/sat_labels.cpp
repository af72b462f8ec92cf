// Letters m, G, S, Q (at-most-one sets over labels) and T, V (literals that
// are never true), with the model bookkeeping they feed.

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "maxsat/preprocessor/core/preprocessor.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace mxpr {

namespace {

// Rewrites sets of labels of which at most one can hold, and fixes literals that no model makes
// true. doAM1 gathers the labels of each objective; am1_column finds exclusions among them by
// propagation and turns the cost they share into a fixed amount recorded in trace. doTMS and
// doBBTMS choose literals for tms_fix_literals, which asks for models that make several of them
// true at once. Such a model goes through evaluate_model, which may improve the best model, and
// into tms_seen_true, so a literal once seen true is not tried again. Each letter rebuilds
// sat_solver before its search.
constexpr int32_t am1_index = 15;
constexpr int32_t tms_index = 16;
constexpr int32_t bbtms_index = 17;

}  // namespace

// Returns the weight of the falsified non-empty soft clauses, and that weight plus the removed
// weight and the weight of empty soft clauses: 3, 5 and 2 give {3, 10}. Variables beyond the end
// of the model count as false. A broken hard clause does not stop the count, but keeps the model
// from becoming the best.
std::pair<uint64_t, uint64_t> Preprocessor::evaluate_model(const std::vector<bool>& model) {
    const auto is_true = [&model](int32_t l) {
        const auto v = static_cast<size_t>(l >> 1);
        const bool value = v < model.size() && model[v];
        return (l & 1) ? !value : value;
    };
    uint64_t soft = 0, empty = 0;
    bool hard_ok = true;
    for (int32_t c = 0; c < instance.clause_count(); ++c) {
        if (instance.is_removed(c)) continue;
        const Clause& cl = instance.clause(c);
        bool sat = false;
        for (int32_t l : cl.lits) sat = sat || is_true(l);
        if (sat) continue;
        if (cl.is_hard()) {
            hard_ok = false;
            continue;
        }
        uint64_t w = 0;
        for (uint64_t x : cl.weights)
            if (x != hard_weight) {
                w = x;
                break;
            }
        if (cl.lits.empty()) empty += w;
        else soft += w;
    }
    const uint64_t removed = trace.removed_weight.empty() ? 0 : trace.removed_weight[0];
    const uint64_t total = soft + removed + empty;
    // Only a model of every live hard clause may set the bound.
    if (hard_ok && total < best_model_cost) {
        best_model_cost = total;
        best_model = model;
    }
    return {soft, total};
}

void Preprocessor::bound_search_time(glcs::solver_wrapper& w, double seconds) const {
    double s = std::min(settings.sat_time_limit, seconds);
    // The negated comparison sends zero, negative and NaN values alike to the floor of one
    // millisecond.
    if (!(s > 1e-3)) s = 1e-3;
    w.solver->set_search_time_limit(s);
}

// ---- letters m, G, S, Q ----

int32_t Preprocessor::doAM1(bool halving, bool use_largest) {
    TechniqueLog& log = technique_log;
    log.start_technique(am1_index);
    if (!log.has_time(am1_index)) {
        log.stop_timer();
        return 0;
    }
    stats["doAM1"] += 1;
    reset_sat_solver();
    int32_t sum = 0;
    std::vector<int32_t> cand;
    for (int32_t j = 0; j < instance.objectives; ++j) {
        cand.clear();
        // For j = 2 the bits are 4 for a positive label and 262144 for a negative one. A variable
        // with both bits enters by its negative literal.
        const uint32_t lo = 1u << j, hi = 1u << (16 + j);
        for (int32_t v = 0; v < instance.variables; ++v) {
            const uint32_t m = instance.label_mask[static_cast<size_t>(v)];
            if (!(m & (lo | hi)) || instance.is_unused(v)) continue;
            const int32_t q = (m & lo) && !(m & hi) ? 2 * v : 2 * v + 1;
            if (label_clause(q) >= 0) cand.push_back(q);
        }
        if (log.has_time(am1_index)) sum += am1_column(cand, j, halving, use_largest);
    }
    log.stop_timer();
    return sum;
}

// n counts clauses removed less the soft units added for flipped literals. The two clauses added
// for each set are booked only in the counters.
int32_t Preprocessor::am1_column(const std::vector<int32_t>& candidates, int32_t j, bool halving, bool use_largest) {
    int32_t n = 0;
    if (use_largest) {
        stats["AM1_litFlips"] += 0;
        stats["AM1G_extra"] += 0;
    }
    const uint32_t lo = 1u << j, hi = 1u << (16 + j);
    // g is a label literal of column j by either bit; its weights are moved
    // only through its own unit soft clause, so one without is passed over.
    const auto label_literal_of = [&](int32_t g) {
        const uint32_t m = instance.label_mask[static_cast<size_t>(g >> 1)];
        if (!(m & ((g & 1) ? hi : lo))) return false;
        return label_clause(g) >= 0;
    };
    TechniqueLog::Counters& k = technique_log.current_counters();
    // Links labels that cannot both hold, in both directions. An emptied set marks a label as
    // spent; its neighbours may still list it, so the search below tests members for an empty set
    // too.
    std::unordered_map<int32_t, std::set<int32_t>> excl;
    uint64_t v = 0;
    bh::bh_vector<glcs::Lit> assume, implied;
    for (int32_t q : candidates) {
        if (label_clause(q) < 0) continue;
        v = std::max(v, soft_label_weight(q, j));
        assume.clear();
        assume.push_back(q);
        const bool ok = sat_solver->propagate_collect(assume, implied, 2);
        if (ok) {
            for (glcs::Lit y : implied) {
                // q implies y, so q excludes g, the negation of y. If y has the higher variable,
                // the pair is left to the turn of g.
                if (y > q || (y >> 1) == (q >> 1) || instance.is_unused(y >> 1)) continue;
                const int32_t g = y ^ 1;
                if (!label_literal_of(g)) continue;
                excl[g].insert(q);
                excl[q].insert(g);
            }
        } else if (!sat_solver->solver->failed) {
            // Assuming q alone leads to a conflict, so q is false in all models: it is fixed and
            // leaves the graph.
            assume[0] = q ^ 1;
            sat_solver->add_clause(assume);
            n += fix_variable(q >> 1, (q & 1) != 0);
            excl[q].clear();
            k.labels_removed += 1;
        }
    }
    // With v = 12 and halving, the threshold runs through 6, 3 and 1; without halving there is one
    // round at 1.
    uint64_t w = halving ? v / 2 : 1;
    std::vector<int32_t> clique;
    while (w > 0) {
        for (int32_t r : candidates) {
            auto it = excl.find(r);
            if (it == excl.end() || it->second.empty() || label_clause(r) < 0) continue;
            const uint64_t g = soft_label_weight(r, j);
            if (g < w || g == 0) continue;
            clique.assign(1, r);
            uint64_t smallest = g, largest = g;
            for (int32_t m : it->second) {
                auto mt = excl.find(m);
                if (mt == excl.end() || mt->second.empty() || label_clause(m) < 0) continue;
                const uint64_t h = soft_label_weight(m, j);
                if (h < w || h == 0) continue;
                // m comes from the set of r and so excludes r already; only the members from the
                // second on need a test. The set grows greedily and need not be the largest
                // possible.
                bool all = true;
                for (size_t i = 1; i < clique.size() && all; ++i) all = mt->second.count(clique[i]) != 0;
                if (!all) continue;
                clique.push_back(m);
                largest = std::max(largest, h);
                smallest = std::min(smallest, h);
            }
            if (clique.size() < 2) continue;
            // Rewrite: at most one member holds, so k - 1 of them always pay.
            const uint64_t d = use_largest ? largest : smallest;
            uint64_t moved = 0;
            for (int32_t x : clique) {
                const int32_t uc = label_clause(x);
                // Clauses may grow below: always reach U by its index.
                const auto U = [this, uc]() -> std::vector<uint64_t>& { return instance.clause(uc).weights; };
                if (U().size() <= static_cast<size_t>(j)) U().resize(static_cast<size_t>(j) + 1, 0);
                const uint64_t u = U()[static_cast<size_t>(j)];
                moved += u;
                // The unit may still carry weight for another objective, so it goes only when all
                // its weights are zero.
                const auto drop_if_zero = [&] {
                    bool zero = !U().empty();
                    for (uint64_t z : U()) zero = zero && z == 0;
                    if (zero) {
                        instance.remove_clause(uc);
                        ++n;
                    }
                };
                uint32_t& mask = instance.label_mask[static_cast<size_t>(x >> 1)];
                if (u > d) {
                    U()[static_cast<size_t>(j)] = u - d;
                } else if (u == d) {
                    U()[static_cast<size_t>(j)] = 0;
                    excl[x].clear();
                    // Only x's sign: a unit of the other sign stays a label.
                    mask &= ~((x & 1) ? hi : lo);
                    drop_if_zero();
                    k.labels_removed += 1;
                } else {
                    excl[x].clear();
                    // x weighed less than d, so d - u too much was taken from it. That amount is
                    // charged when x holds, which is a soft weight on not x, added to an existing
                    // unit or to a new one.
                    const int32_t nx = x ^ 1;
                    const int32_t other = label_clause(nx);
                    const bool other_label = other >= 0 && ((nx & 1) ? (mask & 0xffff0000u) : (mask & 0xffffu));
                    if (other_label) {
                        std::vector<uint64_t>& ow = instance.clause(other).weights;
                        if (ow.size() <= static_cast<size_t>(j)) ow.resize(static_cast<size_t>(j) + 1, 0);
                        ow[static_cast<size_t>(j)] += d - u;
                    } else {
                        std::vector<uint64_t> nw(static_cast<size_t>(j) + 1, 0);
                        nw[static_cast<size_t>(j)] = d - u;
                        instance.add_clause({nx}, nw);
                        std::vector<int32_t>& o = instance.occurrences[static_cast<size_t>(nx)];
                        std::swap(o.front(), o.back());
                        --n;
                    }
                    // In column j the variable is now a label by the sign of not x alone: for an
                    // even x, the high bit.
                    mask &= ~(lo | hi);
                    mask |= (x & 1) ? lo : hi;
                    U()[static_cast<size_t>(j)] = 0;
                    drop_if_zero();
                    stats["AM1_litFlips"] += 1;
                }
            }
            const uint64_t cnt = clique.size();
            // R is what the set pays in any case. Weights 5, 4, 3 give 3 * 2 = 6 by the smallest
            // and 12 - 5 = 7 by the largest, and AM1G_extra grows by 12 - 6 - 5 = 1.
            uint64_t R;
            if (use_largest) {
                stats["AM1G_extra"] += static_cast<double>(moved - smallest * (cnt - 1) - largest);
                R = moved - largest;
            } else {
                R = smallest * (cnt - 1);
            }
            std::vector<uint64_t> rw(static_cast<size_t>(j) + 1, 0);
            rw[static_cast<size_t>(j)] = R;
            trace.add_removed_weight(rw);
            std::sort(clique.begin(), clique.end());
            // If no member holds, the new clause forces xv and its soft unit pays d. For 5, 4, 3
            // with d = 3 that case costs 6 + 2 + 1 + 3 = 12, as it did before.
            const int32_t xv = instance.add_variable();
            clique.push_back(2 * xv);
            instance.add_clause(clique, {});
            std::vector<uint64_t> nw(static_cast<size_t>(j) + 1, 0);
            nw[static_cast<size_t>(j)] = d;
            instance.add_clause({2 * xv + 1}, nw);
            // The soft literal is 2 * xv + 1, the negative one, hence the high bit.
            instance.label_mask[static_cast<size_t>(xv)] = hi;
            k.clauses_removed -= 2;
        }
        w /= 2;
    }
    if (n != 0) k.clauses_removed += n;
    return n;
}

// ---- letters T and V ----

int32_t Preprocessor::doTMS() {
    TechniqueLog& log = technique_log;
    log.start_technique(tms_index);
    if (!log.has_time(tms_index)) {
        log.stop_timer();
        return 0;
    }
    stats["doTMS"] += 1;
    stats["TMS_interrupted"] += 0;
    reset_sat_solver();
    std::vector<int32_t> L;
    const auto unseen = [this](int32_t l) { return tms_seen_true.count(l) == 0; };
    for (int32_t v = 0; v < instance.variables; ++v) {
        const uint32_t m = instance.label_mask[static_cast<size_t>(v)];
        if (m == 0 || instance.is_unused(v)) continue;
        const bool low = (m & 0xffffu) != 0, high = (m >> 16) != 0;
        if (low && !high) {
            if (unseen(2 * v)) L.push_back(2 * v);
        } else if (high && !low) {
            if (unseen(2 * v + 1)) L.push_back(2 * v + 1);
        } else if (unseen(2 * v + 1)) {
            L.push_back(2 * v + 1);
        } else if (unseen(2 * v)) {
            L.push_back(2 * v);
        }
    }
    const int32_t r = log.has_time(tms_index) ? tms_fix_literals(std::move(L)) : 0;
    log.stop_timer();
    return r;
}

// Considers all variables in use, labels or not, busiest first, with up to limit literals of each
// sign. A negative limit means no cap, and 0 selects nothing.
int32_t Preprocessor::doBBTMS(int32_t limit) {
    TechniqueLog& log = technique_log;
    log.start_technique(bbtms_index);
    if (!log.has_time(bbtms_index)) {
        log.stop_timer();
        return 0;
    }
    reset_sat_solver();
    stats["doBBTMS"] += 1;
    stats["TMS_Vars_removed"] += 0;
    std::vector<std::pair<int64_t, int32_t>> pairs;
    for (int32_t v = 0; v < instance.variables; ++v) {
        const size_t c = instance.occ(2 * v).size() + instance.occ(2 * v + 1).size();
        if (c == 0 || (tms_seen_true.count(2 * v) && tms_seen_true.count(2 * v + 1))) continue;
        pairs.emplace_back(-static_cast<int64_t>(c), v);
    }
    std::sort(pairs.begin(), pairs.end());
    std::vector<int32_t> P, N;
    const auto room = [limit](const std::vector<int32_t>& x) {
        return limit < 0 || x.size() < static_cast<size_t>(limit);
    };
    for (const auto& [c, v] : pairs) {
        if (limit >= 0 && P.size() >= static_cast<size_t>(limit) && N.size() >= static_cast<size_t>(limit)) break;
        if (room(P) && !tms_seen_true.count(2 * v)) P.push_back(2 * v);
        if (room(N) && !tms_seen_true.count(2 * v + 1)) N.push_back(2 * v + 1);
    }
    int32_t r = log.has_time(bbtms_index) ? tms_fix_literals(std::move(P)) : 0;
    // Models found for P also fill tms_seen_true, so the second run starts by dropping the
    // literals of N they made true.
    if (log.has_time(bbtms_index)) r += tms_fix_literals(std::move(N));
    log.stop_timer();
    return r;
}

// Fixes to false the literals of L that no model makes true and returns their number. L is split
// into g groups, and the solver has to make a literal of each group true. A model takes its true
// literals out of L; if even a single group has none, all that remain are false. An early return
// fixes nothing.
int32_t Preprocessor::tms_fix_literals(std::vector<int32_t> L) {
    TechniqueLog& log = technique_log;
    const int32_t t = log.current;
    // The last literal moves into the gap and i stays, so the moved one is tested as well. The
    // order of L is lost.
    for (size_t i = 0; i < L.size();) {
        if (tms_seen_true.count(L[i])) {
            L[i] = L.back();
            L.pop_back();
        } else {
            ++i;
        }
    }
    double a = 0.5;
    bh::bh_vector<glcs::Lit> clause, assumptions, unit(1);
    std::vector<int32_t> group_vars;
    std::vector<bool> model;
    while (!L.empty()) {
        if (!log.has_time(t)) {
            stats["TMS_interrupted"] += 1;
            return 0;
        }
        const size_t n = L.size();
        size_t g = 1;
        // a steers the number of groups. For n = 100, a = 0.5 gives s = 20, f = 10 and g = 10; a =
        // 0.75 gives f = 15 and g = 5; a = 0.25 gives f = 5 and g = 100 / 5 = 20.
        if (n > 2) {
            const double d = std::sqrt(static_cast<double>(n));
            const auto s = static_cast<int64_t>(2 * d);
            const auto f = static_cast<int64_t>(static_cast<double>(s - 1) * a) + 1;
            g = d > static_cast<double>(f) ? n / static_cast<size_t>(f) : static_cast<size_t>(s - f);
            if (g == 0) g = 1;
        }
        group_vars.clear();
        assumptions.clear();
        for (size_t k = 0; k < g; ++k) {
            clause.clear();
            // Each group takes every g-th literal: n = 7 and g = 3 give positions 0, 3, 6, then 1,
            // 4, then 2, 5.
            for (size_t i = k; i < n; i += g) clause.push_back(L[i]);
            // x is a switch: assumed false, it demands a true literal from the group; set to true,
            // it satisfies the clause and retires it.
            const int32_t x = instance.add_variable();
            group_vars.push_back(x);
            clause.push_back(2 * x);
            sat_solver->add_clause(clause);
            assumptions.push_back(2 * x + 1);
        }
        // The budgets scale on the previous solve only: cap the search by time as well.
        bound_search_time(*sat_solver, log.time_left(t));
        const bh::result_status r = sat_solver->solve_timed_with_assumptions(assumptions, log.time_left(t));
        if (r == bh::result_status::sat) {
            const bh::bh_vector<glcs::lbool>& m = sat_solver->solver->get_model();
            model.assign(m.size(), false);
            for (size_t v = 0; v < m.size(); ++v) model[v] = m[v] == glcs::l_true;
            evaluate_model(model);
            // All variables are recorded, not only those of L, which spares later runs work.
            for (size_t v = 0; v < m.size(); ++v) tms_seen_true.insert(2 * static_cast<int32_t>(v) + (model[v] ? 0 : 1));
            for (size_t i = 0; i < L.size();) {
                const auto var = static_cast<size_t>(L[i] >> 1);
                const bool value = var < model.size() && model[var];
                // The model makes at least one literal of each group true, so L shrinks by g or
                // more.
                if (((L[i] & 1) == 0) == value) {
                    L[i] = L.back();
                    L.pop_back();
                } else {
                    ++i;
                }
            }
            // After a model the next round asks for more groups, after a refusal for fewer: from
            // 0.5, a moves to 0.25 or to 0.75.
            a /= 2;
        } else if (r == bh::result_status::unsat) {
            // A single group covers all of L, so its refusal proves each remaining literal false.
            // With several groups only the combination is refuted.
            if (g == 1) {
                unit[0] = 2 * group_vars[0];
                sat_solver->add_clause(unit);
                break;
            }
            a += (1 - a) / 2;
        } else {
            // No answer is no conclusion.
            return 0;
        }
        // Each round makes new switches; setting the old ones true keeps their clauses from
        // weighing on later searches.
        for (int32_t x : group_vars) {
            unit[0] = 2 * x;
            sat_solver->add_clause(unit);
        }
    }
    // Reached only when L is empty or proven false as a whole.
    TechniqueLog::Counters& k = log.current_counters();
    for (int32_t l : L) {
        if (instance.is_label(l >> 1)) {
            k.labels_removed += 1;
        } else {
            k.variables_removed += 1;
            stats["TMS_Vars_removed"] += 1;
        }
        // Sets the value that makes l false: 6 sets variable 3 to false, 7 sets it to true.
        fix_variable(l >> 1, (l & 1) != 0);
    }
    return static_cast<int32_t>(L.size());
}

}  // namespace mxpr
