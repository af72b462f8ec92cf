// The positive-reduct redundancy check with trimming, and the letters that
// use it directly: D (long clauses), L (literals), M (model cutting).

#include <algorithm>
#include <random>

#include "maxsat/preprocessor/core/preprocessor.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace mxpr {

namespace {

// Decides whether a clause is redundant by assuming its negation, gathering the hard clauses this
// satisfies into a small formula, the reduct, and asking a second solver for an assignment that
// satisfies reduct and clause together. check_redundancy widens the clause by propagation and
// passes it to check_filtered_positive_reduct. D only counts the clauses that pass, L fixes
// literals that pass, and M builds clauses from literals false in the best model, trims them and
// adds them. sat_solver is shared by these steps, so a unit or clause gained goes into it as well
// as into the instance.
constexpr int32_t clause_red_index = 19;
constexpr int32_t cutting_index = 20;
constexpr int32_t literal_red_index = 21;

// Needs a sorted vector: on an unsorted one it may miss x, and a missed literal can change the
// verdict of a check.
bool holds(const std::vector<int32_t>& sorted, int32_t x) { return std::binary_search(sorted.begin(), sorted.end(), x); }

}  // namespace

// The low 16 bits mark the positive literal as a label, one bit per objective, and the high 16
// bits the negative one. A mask of 0x00020000 makes 2 * v + 1 a label literal and 2 * v not.
bool Preprocessor::is_label_literal(int32_t x) const noexcept {
    const uint32_t m = instance.label_mask[static_cast<size_t>(x >> 1)];
    return (x & 1) ? (m >> 16) != 0 : (m & 0xffffu) != 0;
}

// Each check gets a solver of its own, so the clauses of a reduct never reach sat_solver.
std::shared_ptr<glcs::solver_wrapper> Preprocessor::make_reduct_solver() {
    auto w = std::make_shared<glcs::solver_wrapper>(std::make_shared<glcs::gs_solver>("mxpr_reduct"));
    w->solver->init_parameters();
    return w;
}

// If assuming not C runs into a conflict, C already follows from the solver's clauses and no
// reduct is needed. A failed solver also reports false there, so its flag decides between the two.
bool Preprocessor::check_redundancy(const std::vector<int32_t>& C, const std::vector<int32_t>& P,
                                    const std::vector<int32_t>& Q) {
    if (!sat_solver) reset_sat_solver();
    bh::bh_vector<glcs::Lit> A, U;
    for (int32_t l : C) A.push_back(l ^ 1);
    if (!sat_solver->propagate_collect(A, U, 0)) return !sat_solver->solver->failed;
    std::vector<int32_t> E;
    // Each propagated literal enters E negated, so E is false under the same assignment that
    // falsifies C. Label variables stay out, which keeps the reduct from repairing a clause by
    // changing a label and with it the cost.
    for (int32_t u : U)
        if (instance.label_mask[static_cast<size_t>(u >> 1)] == 0 && !instance.is_unused(u >> 1)) E.push_back(u ^ 1);
    std::sort(E.begin(), E.end());
    E.erase(std::unique(E.begin(), E.end()), E.end());
    return check_filtered_positive_reduct(E, P, Q);
}

// E must be sorted, because touched searches it by halves. True means that the reduct has a model;
// a timeout, an error or a failed solver gives false, since callers add clauses and fix variables
// on a true.
bool Preprocessor::check_filtered_positive_reduct(const std::vector<int32_t>& E, const std::vector<int32_t>& P,
                                                  const std::vector<int32_t>& Q) {
    if (!sat_solver) reset_sat_solver();
    const auto touched = [&E](int32_t x) { return holds(E, x) || holds(E, x ^ 1); };
    std::shared_ptr<glcs::solver_wrapper> reduct = make_reduct_solver();
    // alpha is the negation of E. H takes the live hard clauses that hold a literal of alpha, as
    // only these can lose a true literal when the variables of E change.
    std::vector<int32_t> H;
    for (int32_t l : E)
        for (int32_t c : instance.occ(l ^ 1))
            if (!instance.is_removed(c) && instance.clause(c).is_hard()) H.push_back(c);
    // A clause with several literals of alpha was collected once for each; repeats would cost a
    // propagation apiece.
    std::sort(H.begin(), H.end());
    H.erase(std::unique(H.begin(), H.end()), H.end());
    bh::bh_vector<glcs::Lit> alpha, got;
    for (int32_t l : E) alpha.push_back(l ^ 1);
    sat_solver->propagate_collect(alpha, got, 0);
    std::vector<int32_t> U(got.begin(), got.end());
    std::sort(U.begin(), U.end());
    std::vector<int32_t> Pp;
    for (int32_t u : P) {
        if (holds(E, u)) continue;
        bool nothing = false;
        for (int32_t c : instance.occ(u ^ 1))
            if (!instance.is_removed(c) && instance.clause(c).is_hard() && !holds(H, c) && is_label_literal(u ^ 1)) {
                nothing = true;
                break;
            }
        if (!nothing) Pp.push_back(is_label_literal(u) ? u : u ^ 1);
    }
    std::sort(Pp.begin(), Pp.end());
    std::vector<int32_t> S;  // sorted reduct units
    bh::bh_vector<glcs::Lit> T, g;
    size_t filtered = 0;
    for (int32_t c : H) {
        // One propagation per clause: a large reduct must not outrun the budget.
        if ((++filtered & 63u) == 0 && !technique_log.has_time(technique_log.current)) {
            stats["check_filtered_positive_reduct_timeout"] += 1;
            stats["check_filtered_positive_reduct_timeout_size"] += static_cast<double>(E.size());
            return false;
        }
        // T takes the clause's literals over the variables of E, and g adds the negations of the
        // others to alpha. With E = {2, 6}, alpha is {3, 7}, and clause {3, 6, 8} gives T = {3, 6}
        // and g = {3, 7, 9}.
        T.clear();
        g = alpha;
        bool skip = false;
        for (int32_t x : instance.clause(c).lits) {
            if (touched(x)) {
                // S holds the units already in the reduct. A literal in S satisfies the clause,
                // and one whose negation is in S is left out of T: with 2 in S, the clause {3, 6,
                // 8} shrinks to T = {6}, a new unit.
                if (holds(S, x)) skip = true;
                else if (!holds(S, x ^ 1)) T.push_back(x);
            } else if (holds(U, x)) {
                // alpha implies x, and x is not over a variable of E, so the clause stays true
                // whatever the reduct changes.
                skip = true;
            } else {
                g.push_back(x ^ 1);
            }
            if (holds(Pp, x)) skip = true;
            if (skip) break;
        }
        if (skip) continue;
        // A conflict shows that alpha implies the part of the clause outside E, so changing the
        // variables of E cannot break it and the reduct can do without it.
        if (!sat_solver->check_propagation(g, 0)) {
            // A failed solver proves nothing: never filter on it.
            if (sat_solver->solver->failed) return false;
            continue;
        }
        reduct->add_clause(T);
        if (T.size() == 1) S.insert(std::upper_bound(S.begin(), S.end(), T[0]), T[0]);
        // An empty T makes the reduct unsatisfiable, so further clauses cannot change the answer.
        if (T.empty()) break;
    }
    if (Q.size() >= 2) {
        const int32_t q0 = Q[0];
        bh::bh_vector<glcs::Lit> k;
        for (size_t i = 1; i < Q.size(); ++i) {
            const int32_t q = Q[i];
            k.clear();
            if (holds(E, q0)) {
                k.push_back(q0 ^ 1);
                if (touched(q)) k.push_back(q);
            } else if (holds(E, q ^ 1)) {
                k.push_back(q);
                if (holds(E, q0 ^ 1)) k.push_back(q0 ^ 1);
            }
            if (!k.empty()) reduct->add_clause(k);
            k.clear();
            if (holds(E, q0 ^ 1)) {
                k.push_back(q0);
                if (touched(q)) k.push_back(q ^ 1);
            } else if (holds(E, q)) {
                k.push_back(q ^ 1);
                if (holds(E, q0)) k.push_back(q0);
            }
            if (!k.empty()) reduct->add_clause(k);
        }
    }
    // alpha falsifies E, so with E in the reduct a model has to differ from alpha in at least one
    // variable.
    bh::bh_vector<glcs::Lit> e(E.begin(), E.end());
    reduct->add_clause(e);
    const double allowance = technique_log.time_left(technique_log.current);
    bound_search_time(*reduct, allowance);
    const bh::result_status r = reduct->solve_timed(allowance);
    reduct.reset();
    const auto n = static_cast<double>(E.size());
    stats["check_filtered_positive_reduct_size"] += n;
    stats["check_filtered_positive_reduct_calls"] += 1;
    if (r == bh::result_status::error || r == bh::result_status::timeout) {
        stats["check_filtered_positive_reduct_timeout"] += 1;
        stats["check_filtered_positive_reduct_timeout_size"] += n;
        return false;
    }
    // The model is a witness: where alpha holds, switching the variables of E to it satisfies E
    // and keeps the hard clauses true.
    if (r == bh::result_status::sat) {
        stats["check_filtered_positive_reduct_sat"] += 1;
        stats["check_filtered_positive_reduct_sat_size"] += n;
        return true;
    }
    stats["check_filtered_positive_reduct_unsat"] += 1;
    stats["check_filtered_positive_reduct_unsat_size"] += n;
    return false;
}

// Shortens C in place. If not e implies not u, then u implies e, and u adds nothing to a clause
// that holds e. Returns 0 after plain trimming; if one literal turns out to be forced, C comes
// back empty and the result is that of fix_variable. sat_solver must exist.
int32_t Preprocessor::trim_reduct_clause(std::vector<int32_t>& C) {
    std::sort(C.begin(), C.end());
    std::vector<int32_t> R;
    bh::bh_vector<glcs::Lit> a(1), V;
    for (int32_t e : C) {
        // A struck literal may not strike others: of two equivalent literals each would remove the
        // other, and the clause would lose both.
        if (std::find(R.begin(), R.end(), e) != R.end()) continue;
        a[0] = e ^ 1;
        if (!sat_solver->propagate_collect(a, V, 0)) {
            if (sat_solver->solver->failed) continue;
            // Not e leads to a conflict, so e holds in all models, which is stronger than the
            // clause. Solver and instance both learn it.
            C.clear();
            a[0] = e;
            sat_solver->add_clause(a);
            return fix_variable(e >> 1, (e & 1) == 0);
        }
        for (glcs::Lit t : V) {
            const int32_t u = t ^ 1;
            if (u != e && holds(C, u) && std::find(R.begin(), R.end(), u) == R.end()) R.push_back(u);
        }
    }
    C.erase(std::remove_if(C.begin(), C.end(),
                           [&R](int32_t x) { return std::find(R.begin(), R.end(), x) != R.end(); }),
            C.end());
    return 0;
}

// ---- letter D ----

int32_t Preprocessor::doClauseRED() {
    TechniqueLog& log = technique_log;
    log.start_technique(clause_red_index);
    // With no solver from an earlier letter, build one rather than use none.
    if (!sat_solver) reset_sat_solver();
    int32_t count = 0;
    for (int32_t i = 0; i < instance.clause_count(); ++i) {
        if (!log.has_time(clause_red_index)) break;
        if (instance.is_removed(i) || instance.clause(i).lits.size() < 20) continue;
        count += try_clause_red(i) ? 1 : 0;
    }
    log.stop_timer();
    return count;
}

bool Preprocessor::try_clause_red(int32_t i) {
    // A soft clause carries weight: it is never dropped as redundant.
    if (!instance.clause(i).is_hard()) return false;
    // E keeps the order of the clause's literals and is not sorted here, so the check relies on
    // the instance storing them sorted.
    std::vector<int32_t> E;
    for (int32_t l : instance.clause(i).lits)
        if (instance.label_mask[static_cast<size_t>(l >> 1)] == 0) E.push_back(l);
    if (!check_filtered_positive_reduct(E, {}, {})) return false;
    // The trace has no entry that restores a clause dropped this way: a model
    // of the rest may break it, and mapped back it would break the input.
    // The clause therefore stays; the check is counted.
    stats["redundant_long_clauses_kept"] += 1;
    return false;
}

// ---- letter L ----

int32_t Preprocessor::doLiteralRED() {
    TechniqueLog& log = technique_log;
    log.start_technique(literal_red_index);
    if (!log.has_time(literal_red_index)) {
        log.stop_timer();
        return 0;
    }
    reset_sat_solver();
    std::vector<std::pair<int64_t, int32_t>> order;
    for (int32_t v = 0; v < instance.variables; ++v) {
        const size_t n = instance.occ(2 * v).size() + instance.occ(2 * v + 1).size();
        // The negated count puts the busiest variables first, with ties by index: counts 3, 7, 7
        // for variables 0, 1, 2 give the order 1, 2, 0.
        if (n != 0) order.emplace_back(-static_cast<int64_t>(n), v);
    }
    std::sort(order.begin(), order.end());
    int32_t count = 0;
    for (const auto& [n, x] : order) {
        if (log.has_time(literal_red_index)) count += try_literal_red(2 * x) ? 1 : 0;
        if (log.has_time(literal_red_index)) count += try_literal_red(2 * x + 1) ? 1 : 0;
    }
    log.stop_timer();
    return count;
}

bool Preprocessor::try_literal_red(int32_t a) {
    // Making a true would give up the soft weight on not a, so such a literal is not tried. The
    // use of the variable is tested again because an earlier success may have fixed it since the
    // order was made.
    if (is_label_literal(a ^ 1) || instance.is_unused(a >> 1)) return false;
    if (!check_redundancy({a}, {}, {})) return false;
    TechniqueLog::Counters& k = technique_log.current_counters();
    if (instance.label_mask[static_cast<size_t>(a >> 1)] != 0) k.labels_removed += 1;
    else k.variables_removed += 1;
    bh::bh_vector<glcs::Lit> unit(1, a);
    // a may be redundant without being implied, so the solver might not derive it; without this
    // unit later checks would still allow not a.
    sat_solver->add_clause(unit);
    k.clauses_removed += fix_variable(a >> 1, (a & 1) == 0);
    return true;
}

// ---- letter M ----

int32_t Preprocessor::doModelCuttingRED() {
    std::vector<bool> model;
    get_best_model(model, settings.cut_asearch_depth, settings.cut_time_limit, settings.cut_lsearch_runs,
                   settings.cut_lsearch_time_limit);
    if (model.empty()) return 0;
    for (const char* key : {"modelcutting_models", "modelcutting_clauses", "modelcutting_clause_sizes"}) stats[key] += 0;
    stats["tryModelCuttingRED_modelFound"] += 1;
    std::mt19937 gen(std::random_device{}());
    TechniqueLog& log = technique_log;
    const auto falsified = [&model](int32_t j) {
        // A variable beyond the end of the model counts as false, so its positive literal is the
        // falsified one.
        const bool value = static_cast<size_t>(j) < model.size() && model[static_cast<size_t>(j)];
        return value ? 2 * j + 1 : 2 * j;
    };
    std::vector<int32_t> B, A, I;
    for (int32_t k = settings.cut_first_size; k < settings.cut_size_limit; k *= 2) {
        // Zero would not grow by doubling and the loop would not end. From 5 with a limit of 40
        // the sizes are 5, 10 and 20.
        if (k <= 0) break;
        B.clear();
        A.clear();
        I.clear();
        int32_t r = 0;
        if (settings.cut_shuffle_rounds <= 0) {
            for (int32_t j = 0; j < instance.variables; ++j) {
                if (!log.has_time(cutting_index)) return r;
                if (instance.is_unused(j) || instance.label_mask[static_cast<size_t>(j)] != 0) continue;
                r += model_cutting_step(B, A, I, k, falsified(j));
            }
            // -1 closes the last batch, which may hold fewer than k literals.
            if (!B.empty()) r += model_cutting_step(B, A, I, k, -1);
        } else {
            std::vector<int32_t> L;
            for (int32_t j = 0; j < instance.variables; ++j)
                if (!instance.is_unused(j) && instance.label_mask[static_cast<size_t>(j)] == 0) L.push_back(falsified(j));
            // Each pass groups the same literals in a new random order, until one pass succeeds.
            for (int32_t pass = 0; pass < settings.cut_shuffle_rounds && r == 0; ++pass) {
                if (!log.has_time(cutting_index)) return r;
                std::shuffle(L.begin(), L.end(), gen);
                B.clear();
                for (int32_t lit : L) {
                    if (!log.has_time(cutting_index)) return r;
                    r += model_cutting_step(B, A, I, k, lit);
                }
                if (!B.empty()) r += model_cutting_step(B, A, I, k, -1);
            }
        }
        if (r > 0) {
            stats["modelcutting_models"] += 1;
            return r;
        }
    }
    return 0;
}

int32_t Preprocessor::model_cutting_step(std::vector<int32_t>& B, std::vector<int32_t>& A, std::vector<int32_t>& I,
                                         int32_t k, int32_t lit) {
    if (lit != -1) {
        if (settings.cut_option && holds(I, lit ^ 1)) return 0;
        B.push_back(lit);
        if (static_cast<int32_t>(B.size()) != k) {
            if (!settings.cut_option) return 0;
            A.push_back(lit ^ 1);
            bh::bh_vector<glcs::Lit> a(A.begin(), A.end()), got;
            sat_solver->propagate_collect(a, got, 0);
            I.assign(got.begin(), got.end());
            std::sort(I.begin(), I.end());
            return 0;
        }
    }
    std::sort(B.begin(), B.end());
    const bool redundant = check_redundancy(B, {}, {});
    if (redundant) {
        TechniqueLog::Counters& c = technique_log.current_counters();
        stats["modelcutting_clauses"] += 1;
        stats["modelcutting_clause_sizes"] += static_cast<double>(B.size());
        const size_t s0 = B.size();
        const int32_t removed = trim_reduct_clause(B);
        if (!settings.cut_option) c.clauses_removed += removed;
        stats["redundant_clauses"] += 1;
        if (!B.empty() && !model_cuts.insert(B).second) {
            // Made before and since dropped or weakened: no change.
            B.clear();
            A.clear();
            I.clear();
            return 0;
        }
        if (B.empty()) {
            stats["trim_reduct_clause_conflicts"] += 1;
        } else {
            stats["added_reduct_clauses"] += 1;
            if (B.size() != s0) {
                stats["trimmed_reduct_clauses"] += 1;
                stats["before_trimming"] += static_cast<double>(s0);
                stats["after_trimming"] += static_cast<double>(B.size());
            }
            // The formula grows by one clause here, so the removal counter goes down.
            c.clauses_removed -= 1;
            // Later checks read occurrences from the instance and propagate in the solver, so the
            // clause has to be in both.
            instance.add_clause(B, {});
            bh::bh_vector<glcs::Lit> b(B.begin(), B.end());
            sat_solver->add_clause(b);
        }
    }
    B.clear();
    A.clear();
    I.clear();
    return redundant ? 1 : 0;
}

}  // namespace mxpr
