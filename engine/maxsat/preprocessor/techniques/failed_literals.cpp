// Letters U and R: failed literals, forced values and equivalences found by
// probing both literals of each variable; R adds redundant literals and
// redundancy tests for two-literal clauses.

#include <algorithm>
#include <bit>

#include "maxsat/preprocessor/core/preprocessor.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace mxpr {

namespace {

// Probes both literals of a variable with unit propagation and simplifies the instance from what
// they imply. doFLE chooses the variables and the strength of the tests; fle_variable compares the
// two implication lists, fixes forced literals, adds redundant two-literal clauses through
// check_binary_red and merges equivalent literals through substitute_equivalents. The instance and
// the SAT solver are changed side by side, because later probes run on the solver while the
// covering tests read the instance. Position, test mask and scratch buffers live in members, so a
// run that is out of time can be resumed by the next.
constexpr int32_t fle_index = 23;

bool holds(const std::vector<int32_t>& sorted, int32_t x) { return std::binary_search(sorted.begin(), sorted.end(), x); }

}  // namespace

// Tells whether the two sorted lists share a literal other than e1 and e2. The shorter list is
// walked and the longer one searched; -1 serves as no exception, and negative entries are skipped.
bool intersects_except(const std::vector<int32_t>& list, const std::vector<int32_t>& clause, int32_t e1,
                       int32_t e2) {
    const auto wanted = [e1, e2](int32_t x) { return x >= 0 && x != e1 && x != e2; };
    if (list.size() <= clause.size()) {
        for (int32_t x : list)
            if (wanted(x) && holds(clause, x)) return true;
    } else {
        for (int32_t x : clause)
            if (wanted(x) && holds(list, x)) return true;
    }
    return false;
}

// Keeps the implication lists sorted and free of duplicates, which holds and intersects_except
// rely on.
void insert_sorted(std::vector<int32_t>& list, int32_t value) {
    auto p = std::lower_bound(list.begin(), list.end(), value);
    if (p == list.end() || *p != value) list.insert(p, value);
}

int32_t Preprocessor::doFLE(bool use_rle, bool red_equivalences, bool red_forced, uint32_t target) {
    TechniqueLog& log = technique_log;
    log.start_technique(fle_index);
    if (!log.has_time(fle_index)) {
        log.stop_timer();
        return 0;
    }
    // The mask survives between calls and gains the lowest missing bit of target per step until
    // fle_bit_limit bits are set. From 0001 with target 0111, diff is 0110 and low is 0010, giving
    // 0011.
    while (fle_mask != target && static_cast<double>(std::popcount(fle_mask)) < settings.fle_bit_limit) {
        stats["FLE_stop_position"] += 0;
        const uint32_t diff = fle_mask ^ target;
        const uint32_t low = diff & (~diff + 1);
        // A bit set only in the mask stays; the run goes on with the mask as it is.
        if ((target & low) == 0) break;
        fle_mask |= low;
    }
    const uint32_t bits = fle_mask;
    reset_sat_solver();
    for (const char* key : {"FLE_FLE_success", "FLE_success_accidental", "FLE_RLE_success", "FLE_Eqs", "FLE_RedEqs",
                            "FLE_ForcedValues", "FLE_RedForcedValues", "FLE_binRED_UP", "FLE_binRED_FPR",
                            "FLE_binRED_extFPR", "FLE_RED"})
        stats[key] += 0;
    stats["doFLE"] += 1;
    std::vector<int32_t> touched = instance.tracker.touched_variables("FLE");
    std::sort(touched.begin(), touched.end());
    const int32_t n = instance.variables;
    // A previous run that ran out of time left its next variable here; the index is reset if the
    // instance no longer has it.
    if (fle_resume < 0 || fle_resume >= n) fle_resume = 0;
    if (fle_handled.size() < static_cast<size_t>(n)) fle_handled.resize(static_cast<size_t>(n), 0);
    const int32_t start = fle_resume;
    int32_t sum = 0;
    std::vector<int32_t> deferred;
    for (int32_t i = 0; i < n; ++i) {
        int32_t z = i + start;
        if (z >= n) z -= n;
        if (instance.is_unused(z)) continue;
        // Touched variables are probed first, and the others wait in deferred until the second
        // loop.
        if (!holds(touched, z)) {
            deferred.push_back(z);
            continue;
        }
        // The position is saved before z is probed, so the next run begins with exactly this
        // variable.
        if (!log.has_time(fle_index)) {
            fle_resume = z;
            stats["FLE_stop_position"] +=
                static_cast<float>(i - static_cast<int32_t>(deferred.size())) / static_cast<float>(n);
            log.stop_timer();
            return sum;
        }
        sum += fle_variable(z, use_rle, red_equivalences, red_forced, bits) ? 1 : 0;
    }
    for (size_t j = 0; j < deferred.size(); ++j) {
        const int32_t y = deferred[j];
        if (instance.is_unused(y)) continue;
        if (!log.has_time(fle_index)) {
            fle_resume = y;
            stats["FLE_stop_position"] +=
                static_cast<float>(n - static_cast<int32_t>(deferred.size()) + static_cast<int32_t>(j)) /
                static_cast<float>(n);
            log.stop_timer();
            return sum;
        }
        sum += fle_variable(y, use_rle, red_equivalences, red_forced, bits) ? 1 : 0;
    }
    stats["FLE_stop_position"] += 1;
    log.stop_timer();
    return sum;
}

// Returns true if the variable of d was fixed. Otherwise implied holds, in sorted order, d and the
// literals that follow from it by propagation, or stays empty if the solver failed.
bool Preprocessor::probe_literal(int32_t d, std::vector<int32_t>& implied, bool use_rle) {
    fle_probe.assign(1, d);
    implied.clear();
    const bool quiet = sat_solver->propagate_collect(fle_probe, fle_trail, 2);
    // A failed solver answers nothing: no conclusion.
    if (sat_solver->solver->failed) return false;
    TechniqueLog::Counters& k = technique_log.current_counters();
    const auto fix_false = [&] {
        if (instance.label_mask[static_cast<size_t>(d >> 1)] != 0) k.labels_removed += 1;
        else k.variables_removed += 1;
        // The unit also goes to the solver, so that later probes work with the same fixed value as
        // the instance.
        sat_solver->add_unit_clause(d ^ 1);
        // Makes d false: an even d sets its variable to false, an odd d sets it to true.
        k.clauses_removed += fix_variable(d >> 1, (d & 1) != 0);
        return true;
    };
    if (!quiet) {
        stats["FLE_FLE_success"] += 1;
        return fix_false();
    }
    for (glcs::Lit l : fle_trail)
        if (!instance.is_unused(l >> 1)) implied.push_back(l);
    if (std::find(implied.begin(), implied.end(), d) == implied.end()) implied.push_back(d);
    std::sort(implied.begin(), implied.end());
    // If each clause with d also holds another literal that d implies, a model with d true stays a
    // model when d is flipped, so d can be false. A label literal is left out because making it
    // false costs its weight. With no clause containing d the test succeeds at once.
    if (use_rle && !is_label_literal(d)) {
        for (int32_t c : instance.occ(d))
            if (!intersects_except(implied, instance.clause(c).lits, d, -1)) return false;
        stats["FLE_RLE_success"] += 1;
        return fix_false();
    }
    return false;
}

// Returns true if the probe led to a change. Below, Ia is what a implies and In what ¬a implies;
// both are member buffers that must survive the nested checks, which therefore use fle_b_implied
// and fle_trail.
bool Preprocessor::fle_variable(int32_t x, bool use_rle, bool red_equivalences, bool red_forced, uint32_t bits) {
    const int32_t a = 2 * x;
    std::vector<int32_t>& Ia = fle_positive;
    std::vector<int32_t>& In = fle_negative;
    if (probe_literal(a, Ia, use_rle)) return true;
    if (probe_literal(a ^ 1, In, use_rle)) return true;
    if (sat_solver->solver->failed || Ia.empty() || In.empty()) return false;
    // Raising the epoch clears all handled marks without touching the array. When the counter
    // wraps to 0, old marks could match again, so they are wiped.
    if (++fle_epoch == 0) {
        std::fill(fle_handled.begin(), fle_handled.end(), 0);
        fle_epoch = 1;
    }
    if (fle_handled.size() < static_cast<size_t>(instance.variables))
        fle_handled.resize(static_cast<size_t>(instance.variables), 0);
    const auto handled = [this](int32_t v) { return fle_handled[static_cast<size_t>(v)] == fle_epoch; };
    const auto handle = [this](int32_t v) { fle_handled[static_cast<size_t>(v)] = fle_epoch; };
    TechniqueLog::Counters& k = technique_log.current_counters();
    std::vector<int32_t>& E = fle_equivalents;
    E.clear();
    int32_t N = 0;
    bool result = false;
    {
        const bool scan_negative = In.size() <= Ia.size();
        const std::vector<int32_t>& S = scan_negative ? In : Ia;
        const std::vector<int32_t>& O = scan_negative ? Ia : In;
        // A literal in one list whose negation is in the other is equivalent to a; a literal in
        // both lists is forced. For a = 6 with {6, 10, 13} and {7, 11, 13}, literal 10 equals 6,
        // and 13 must be true, which makes variable 6 false.
        for (int32_t u : S) {
            if (holds(O, u ^ 1)) {
                // Entries of E are stored in the polarity that equals a. a itself is always among
                // them, which is why merging needs at least two entries.
                const int32_t e = scan_negative ? u ^ 1 : u;
                E.push_back(e);
                handle(e >> 1);
                if (e != a) stats["FLE_Eqs"] += 1;
            } else if (holds(O, u)) {
                sat_solver->add_unit_clause(u);
                handle(u >> 1);
                if (instance.label_mask[static_cast<size_t>(u >> 1)] != 0) k.labels_removed += 1;
                else k.variables_removed += 1;
                N += fix_variable(u >> 1, (u & 1) == 0);
                stats["FLE_ForcedValues"] += 1;
            }
        }
    }
    const auto force = [&](int32_t X) {
        sat_solver->add_unit_clause(X);
        handle(X >> 1);
        k.variables_removed += 1;
        N += fix_variable(X >> 1, (X & 1) == 0);
    };
    // Clause literals are kept sorted, hence min and max. The clause goes in at once because later
    // redundancy tests have to take it into account.
    const auto add_binary = [&](int32_t p, int32_t q) {
        sat_solver->add_binary_clause(p, q);
        instance.add_clause({std::min(p, q), std::max(p, q)}, {});
    };
    if ((red_equivalences || red_forced) && instance.label_mask[static_cast<size_t>(x)] == 0) {
        for (size_t i = 0; i < Ia.size(); ++i) {
            const int32_t X = Ia[i];
            const int32_t v = X >> 1;
            if (X == a || handled(v) || instance.label_mask[static_cast<size_t>(v)] != 0 || instance.is_unused(v))
                continue;
            // X already follows from a. If (a ∨ X) can be added, X follows from ¬a as well and is
            // forced.
            if (red_forced && check_binary_red(a, X, In, E, bits)) {
                force(X);
                stats["FLE_RedForcedValues"] += 1;
            } else if (instance.is_unused(v)) {
                continue;
            } else if (red_equivalences && check_binary_red(a, X ^ 1, In, E, bits)) {
                add_binary(a, X ^ 1);
                insert_sorted(In, X ^ 1);
                handle(v);
                E.push_back(X);
                stats["FLE_RedEqs"] += 1;
            }
        }
        for (size_t i = 0; i < In.size(); ++i) {
            const int32_t X = In[i];
            const int32_t v = X >> 1;
            if (X == (a ^ 1) || handled(v) || instance.label_mask[static_cast<size_t>(v)] != 0) continue;
            if (instance.is_unused(v)) continue;
            // The mirror case: ¬a implies X here, so a redundant (¬a ∨ X) forces X.
            if (red_forced && check_binary_red(a ^ 1, X, Ia, E, bits)) {
                force(X);
            } else if (!instance.is_unused(v) && red_equivalences) {
                // Each clause with X must hold a literal other than a that follows from a. Then X
                // can be made false whenever a is true, which makes X the opposite of a.
                bool covered = true;
                for (int32_t c : instance.occ(X))
                    if (!intersects_except(Ia, instance.clause(c).lits, a, -1)) {
                        covered = false;
                        break;
                    }
                if (covered) {
                    E.push_back(X ^ 1);
                    handle(v);
                    stats["FLE_RedEqs"] += 1;
                }
            }
        }
    }
    if (N > 0) {
        k.clauses_removed += N;
        result = true;
    }
    if (E.size() >= 2) {
        substitute_equivalents(E);
        result = true;
    }
    if (bits > 15 && !instance.is_unused(x)) {
        // The upper mask bits use the same layout as the lower four, so after the shift they can
        // be handed to check_binary_red.
        const uint32_t low = bits >> 4;
        std::vector<int32_t>& Y = fle_neighbours;
        const auto neighbours = [&](int32_t side, const std::vector<int32_t>& I) {
            Y.clear();
            for (int32_t l : I) {
                const int32_t lv = l >> 1;
                if (instance.is_unused(lv)) continue;
                if (side == 1 && instance.label_mask[static_cast<size_t>(lv)] != 0) continue;
                for (int32_t c : instance.occ(l)) {
                    const Clause& cl = instance.clause(c);
                    if (side == 1 && !cl.is_hard()) continue;
                    for (int32_t m : cl.lits)
                        if (side == 1 || instance.label_mask[static_cast<size_t>(m >> 1)] == 0) Y.push_back(m >> 1);
                }
            }
            std::sort(Y.begin(), Y.end());
            Y.erase(std::unique(Y.begin(), Y.end()), Y.end());
            Y.erase(std::remove_if(Y.begin(), Y.end(),
                                   [&](int32_t y) { return y == x || holds(I, 2 * y) || holds(I, 2 * y + 1); }),
                    Y.end());
        };
        // side 0: clauses (¬a ∨ ±y) against I(a); side 1: (a ∨ ±y) against I(¬a).
        for (int32_t side = 0; side < 2; ++side) {
            std::vector<int32_t>& I = side == 0 ? Ia : In;
            const int32_t first = side == 0 ? a ^ 1 : a;
            neighbours(side, I);
            for (int32_t y : Y) {
                if (!technique_log.has_time(fle_index)) break;
                // An earlier fixing may have removed y: no clause goes back to it.
                if (instance.is_unused(y)) continue;
                if (check_binary_red(first, 2 * y + 1, I, E, low)) {
                    add_binary(first, 2 * y + 1);
                    insert_sorted(I, 2 * y + 1);
                    stats["FLE_RED"] += 1;
                    result = true;
                }
                // The check just above may have fixed y.
                if (!instance.is_unused(y) && check_binary_red(first, 2 * y, I, E, low)) {
                    add_binary(first, 2 * y);
                    insert_sorted(I, 2 * y);
                    stats["FLE_RED"] += 1;
                    result = true;
                }
            }
        }
    }
    return result;
}

// Decides whether (a ∨ b) can be added without losing satisfiability. Ia must hold what the
// negation of a implies, which is the opposite list from the one its name suggests. Cheap tests
// come first; bits 1 and 8 switch on the two stronger ones, while 2 and 4 refine the first of
// them.
bool Preprocessor::check_binary_red(int32_t a, int32_t b, const std::vector<int32_t>& Ia,
                                    const std::vector<int32_t>& E, uint32_t bits) {
    bool cover = true;
    // With a false, every clause holding ¬b is satisfied by some other literal, so b can be set to
    // true without harm.
    for (int32_t c : instance.occ(b ^ 1))
        if (!intersects_except(Ia, instance.clause(c).lits, b ^ 1, -1)) {
            cover = false;
            break;
        }
    if (cover) {
        stats["FLE_binRED_UP"] += 1;
        return true;
    }
    if (bits == 0) return false;
    std::vector<int32_t>& Ib = fle_b_implied;
    Ib.clear();
    if (bits & 1u) {
        if (bits & 2u) {
            fle_probe.assign(1, b ^ 1);
            const bool quiet = sat_solver->propagate_collect(fle_probe, fle_trail, 0);
            if (sat_solver->solver->failed) return false;
            // A conflict proves b outright, so it is fixed and no clause is needed. The result is
            // still false, and callers have to check whether the variable is gone.
            if (!quiet) {
                stats["FLE_success_accidental"] += 1;
                TechniqueLog::Counters& k = technique_log.current_counters();
                k.variables_removed += 1;
                sat_solver->add_unit_clause(b);
                k.clauses_removed += fix_variable(b >> 1, (b & 1) == 0);
                return false;
            }
            Ib.assign(fle_trail.begin(), fle_trail.end());
            std::sort(Ib.begin(), Ib.end());
        }
        // Without bit 2 the list Ib is still empty here, and the filter works with Ia alone.
        if (check_binary_fpr(a, b, Ia, Ib, (bits & 4u) != 0)) {
            stats["FLE_binRED_FPR"] += 1;
            return true;
        }
    }
    if ((bits & 8u) && technique_log.has_time(fle_index)) {
        // The implications of ¬b are not passed as protected literals: filtering
        // the clauses they satisfy let clauses through that cut every model.
        if (check_redundancy({std::min(a, b), std::max(a, b)}, {}, E)) {
            stats["FLE_binRED_extFPR"] += 1;
            return true;
        }
    }
    return false;
}

// Starts from an assignment with a and b both false and asks whether at least one can become true
// without breaking a clause. Clauses satisfied by other implied literals are filtered out, and the
// rest reduce to conditions on a and b alone.
bool Preprocessor::check_binary_fpr(int32_t a, int32_t b, const std::vector<int32_t>& Ia,
                                    const std::vector<int32_t>& Ib, bool propagate) {
    // If ¬a already implies b, or ¬b implies a, the clause follows from the instance.
    if (holds(Ia, b) || holds(Ib, a)) return true;
    const int32_t na = a ^ 1, nb = b ^ 1;
    bool U = false, N = false, P = false, Q = false;
    bh::bh_vector<glcs::Lit>& g = fle_assumptions;
    // Whether propagating {first} and the negations of the clause's literals
    // off `other_var`, plus `second`, conflicts; false on a failed solver too.
    const auto conflicts = [&](const Clause& cl, int32_t first, int32_t second, int32_t other_var, bool& failed) {
        g.clear();
        g.push_back(first);
        for (int32_t l : cl.lits)
            if (l != first && (l >> 1) != other_var) g.push_back(l ^ 1);
        g.push_back(second);
        const bool quiet = sat_solver->check_propagation(g, 0);
        failed = sat_solver->solver->failed;
        return !quiet && !failed;
    };
    for (int32_t c : instance.occ(na)) {
        const Clause& F = instance.clause(c);
        // ¬a and ¬b do not count as satisfying F, because these are the very literals that may be
        // flipped.
        if (intersects_except(Ib, F.lits, na, nb) || intersects_except(Ia, F.lits, na, nb)) continue;
        if (propagate) {
            bool failed = false;
            const bool skip = conflicts(F, na, nb, b >> 1, failed);
            // Filtering on a failed solver would prove too much.
            if (failed) return false;
            if (skip) continue;
        }
        // N means that a and b may not both be true, P that a needs b, and U that a must stay
        // false. N and P together leave only a false.
        if (F.contains(nb)) {
            N = true;
            if (P) U = true;
        } else if (F.contains(b)) {
            P = true;
            if (N) U = true;
        } else {
            U = true;
        }
    }
    // Making a true while b stays false then meets every condition, and the clauses with ¬b are
    // not affected.
    if (!U && !P) return true;
    for (int32_t c : instance.occ(nb)) {
        const Clause& G = instance.clause(c);
        if (intersects_except(Ia, G.lits, na, nb) || intersects_except(Ib, G.lits, na, nb)) continue;
        if (propagate) {
            bool failed = false;
            const bool skip = conflicts(G, nb, na, a >> 1, failed);
            if (failed) return false;
            if (skip) continue;
        }
        if (G.contains(na)) {
            if (P && Q) return false;
            if (P) U = true;
        } else if (G.contains(a)) {
            // Q means that b needs a. With a stuck at false no choice is left; without U both can
            // still become true together.
            if (U) return false;
            Q = true;
        } else {
            // This clause forbids b, and a cannot be true alone since U or P holds at this point.
            if (U || P) return false;
        }
    }
    return true;
}

// Replaces every literal in E by one representative, the one whose variable occurs most often, so
// that fewer clauses have to be rewritten. The representative is taken out of E, so the caller's
// list is one shorter afterwards.
void Preprocessor::substitute_equivalents(std::vector<int32_t>& E) {
    size_t best = 0;
    size_t most = 0;
    for (size_t i = 0; i < E.size(); ++i) {
        const int32_t v = E[i] >> 1;
        const size_t o = instance.occ(2 * v).size() + instance.occ(2 * v + 1).size();
        if (i == 0 || o > most) {
            most = o;
            best = i;
        }
    }
    const int32_t c = E[best];
    E[best] = E.back();
    E.pop_back();
    TechniqueLog::Counters& k = technique_log.current_counters();
    for (int32_t d : E) {
        if (instance.label_mask[static_cast<size_t>(d >> 1)] != 0) k.labels_removed += 1;
        else k.variables_removed += 1;
        // Both polarities are rewritten before the equivalence is recorded, since d equal to c
        // also means ¬d equal to ¬c.
        substitute_literal(d, c);
        substitute_literal(d ^ 1, c ^ 1);
        trace.push_equivalence(c, d);
    }
}

void Preprocessor::substitute_literal(int32_t d, int32_t c) {
    // A copy, because the calls below change the occurrences of d.
    const std::vector<int32_t> list = instance.occ(d);
    const auto to_front = [this](int32_t lit) {
        std::vector<int32_t>& o = instance.occurrences[static_cast<size_t>(lit)];
        if (o.size() > 1) std::swap(o.front(), o.back());
    };
    const auto all_zero = [](const std::vector<uint64_t>& w) {
        for (uint64_t x : w)
            if (x != 0) return false;
        return true;
    };
    for (int32_t D : list) {
        if (instance.is_removed(D)) continue;
        Clause& cl = instance.clause(D);
        if (cl.is_hard()) {
            // With d standing for c, a clause that holds ¬c becomes a tautology and goes. One that
            // already holds c merely loses the duplicate.
            if (cl.contains(c ^ 1)) instance.remove_clause(D);
            else if (cl.contains(c)) instance.remove_literal(d, D);
            else instance.replace_literal(d, c, D);
            continue;
        }
        const int32_t cv = c >> 1;
        // Only a unit soft clause is a label's clause: its weight may move.
        if (instance.label_mask[static_cast<size_t>(cv)] != 0 && cl.lits.size() == 1) {
            const int32_t L = is_label_literal(c ^ 1) ? label_clause(c ^ 1) : -1;
            if (L >= 0) {
                // One of c and ¬c is false in every model, so the smaller of the two weights is
                // paid in any case and moves to the trace. Weights 5 on d and 3 on ¬c leave 2 and
                // 0, with 3 recorded.
                trace.add_removed_weight(instance.take_common_weight(L, D));
                const std::vector<uint64_t>& lw = instance.clause(L).weights;
                if (!lw.empty() && all_zero(lw)) {
                    if (is_label_literal(c)) {
                        instance.remove_clause(L);
                    } else {
                        const std::vector<uint64_t>& dw = instance.clause(D).weights;
                        if (dw.empty() || !all_zero(dw)) {
                            // The emptied ¬c label is turned into a label clause for c, ready to
                            // receive the weight of D further down.
                            instance.replace_literal(c ^ 1, c, L);
                            to_front(c);
                            instance.update_label_mask(cv);
                        }
                        if (all_zero(instance.clause(D).weights)) instance.remove_clause(L);
                    }
                }
            }
            const std::vector<uint64_t>& dw = instance.clause(D).weights;
            // Nothing is left to move once the opposite label has absorbed the whole weight.
            if (!dw.empty() && all_zero(dw)) {
                instance.update_label_mask(cv);
                instance.remove_clause(D);
            } else {
                int32_t target = label_clause(c);
                if (target < 0) {
                    // c has no label clause yet, so one is created with weight 0; being the newest
                    // clause, it has the last index.
                    instance.add_clause({c}, {0});
                    to_front(c);
                    target = instance.clause_count() - 1;
                }
                instance.move_weights(D, target);
                instance.remove_clause(D);
                instance.update_label_mask(cv);
            }
        } else {
            // A soft clause that holds c already loses d; one that holds ¬c is always satisfied.
            const bool unit = cl.lits.size() == 1;
            if (cl.contains(c ^ 1)) instance.remove_clause(D);
            else if (cl.contains(c)) instance.remove_literal(d, D);
            else instance.replace_literal(d, c, D);
            if (unit) {
                to_front(c);
                instance.update_label_mask(cv);
            }
        }
        instance.label_mask[static_cast<size_t>(d >> 1)] = 0;
    }
}

}  // namespace mxpr
