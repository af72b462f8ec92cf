// Letter d: a label literal is fixed true once every group of the clauses of
// its negation is covered by a redundant clause of their common literals.

#include <algorithm>

#include "maxsat/preprocessor/core/preprocessor.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace mxpr {

namespace {

// Walks the label literals and tries to make them true by dealing with the clauses that hold their
// negation. Those clauses are split into k groups, and for a group a clause of literals shared by
// its members is tested for redundancy. Weight-zero literals are used first; weighted label
// literals may join while their summed column 0 weight stays within that of the label to be fixed.
// A round that fails is repeated with more groups. The SAT solver is reset once per pass and then
// receives the clauses and units found, so later tests build on earlier results.
constexpr int32_t label_red_index = 18;
constexpr uint64_t missing = hard_weight;

// Saturates at the largest uint64_t, so a sum that includes the hard marker cannot wrap round and
// look cheap.
uint64_t add_sat(uint64_t a, uint64_t b) { return a > ~uint64_t(0) - b ? ~uint64_t(0) : a + b; }

// Linear merge that needs both lists sorted ascending without repeats: {2, 5, 8} and {5, 8, 9}
// give 2.
size_t overlap(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    size_t n = 0;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] == b[j]) {
            ++n;
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return n;
}

// Smallest plus second smallest weight, each the hard marker when missing.
uint64_t two_smallest(const std::vector<std::pair<uint64_t, int32_t>>& pairs) {
    // Weights {0, 3, 5} give 3, {4, 4} give 8, and a lone 4 gives 4 plus the marker.
    uint64_t a = missing, b = missing;
    for (const auto& p : pairs) {
        if (p.first < a) {
            b = a;
            a = p.first;
        } else if (p.first < b) {
            b = p.first;
        }
    }
    return add_sat(a, b);
}

}  // namespace

// A variable with no label in column 0 weighs 0, even if it is a label in another column. If both
// signs are labels there, the positive one decides.
uint64_t Preprocessor::column0_label_weight(int32_t var) const {
    const uint32_t m = instance.label_mask[static_cast<size_t>(var)];
    if (m & 1u) return soft_label_weight(2 * var, 0);
    if (m & (1u << 16)) return soft_label_weight(2 * var + 1, 0);
    return 0;
}

int32_t Preprocessor::doLabelRED() {
    TechniqueLog& log = technique_log;
    log.start_technique(label_red_index);
    reset_sat_solver();
    stats["doLabelRED"] += 1;
    // Adding zero makes sure the keys exist even when nothing is counted under them.
    for (const char* key :
         {"red_literals", "red_labels", "red_labels_a", "red_labels_b", "added_reduct_clauses",
          "reduct_clause_size_before_trimming", "reduct_clause_size_after_trimming", "trimmed_reduct_clauses",
          "trim_reduct_clause_conflicts", "check_filtered_positive_reduct_size",
          "check_filtered_positive_reduct_timeout", "check_filtered_positive_reduct_timeout_size",
          "check_filtered_positive_reduct_sat", "check_filtered_positive_reduct_sat_size",
          "check_filtered_positive_reduct_unsat", "check_filtered_positive_reduct_unsat_size", "redundant_clauses",
          "extended_good", "extended_bad", "trimmed_filtered_good", "trimmed_filtered_bad", "trimmed_filtered_f2_good",
          "trimmed_filtered_f2_bad", "filtered_good", "filtered_f2_good"})
        stats[key] += 0;
    int32_t count = 0;
    const int32_t vars = instance.variables;
    for (int32_t i = 0; i < 2 * vars; ++i) {
        if (!log.has_time(label_red_index)) {
            log.stop_timer();
            // Records how far the scan got: stopping at i = 50 with 100 variables adds 0.25, while
            // a full scan adds 1.
            stats["LabelRed_timeouts_pos"] += static_cast<double>(static_cast<float>(i * 0.5f) / static_cast<float>(vars));
            return count;
        }
        if (!is_label_literal(i)) continue;
        const int32_t r = try_label_red(i);
        if (r != 0) {
            stats["red_labels"] += 1;
            stats[r > 0 ? "red_labels_a" : "red_labels_b"] += 1;
            ++count;
        }
    }
    stats["LabelRed_timeouts_pos"] += 1;
    log.stop_timer();
    return count;
}

// Returns k when clauses added to the instance covered the k groups, -k when covers that may use
// weighted literals did, and 0 when a is left alone. Clauses added on the way stay even then. v is
// the budget, and the failure allowance f is shared by all rounds, so it limits the failed
// redundancy tests per literal, not per group.
int32_t Preprocessor::try_label_red(int32_t a) {
    uint64_t v = 0;
    if (is_label_literal(a)) v = column0_label_weight(a >> 1);
    else if (is_label_literal(a ^ 1)) return 0;
    const auto m = static_cast<int32_t>(instance.occ(a ^ 1).size());
    if (m == 0) return 0;
    int32_t f = settings.red_failure_allowance;
    if (f <= 0) return 0;
    int32_t k = std::min(std::max(settings.red_initial_groups, 1), m);
    TechniqueLog& log = technique_log;
    const int32_t t = log.current;
    std::vector<LabelGroup> groups;
    const auto fix_a = [&] {
        bh::bh_vector<glcs::Lit> unit(1, a);
        // The solver gets the unit too, so that tests for later literals see a as true.
        sat_solver->add_clause(unit);
        TechniqueLog::Counters& c = log.current_counters();
        c.clauses_removed += fix_variable(a >> 1, (a & 1) == 0);
        c.labels_removed += 1;
    };
    for (;;) {
        // Group building is quadratic in the clauses of the negation: ask first.
        if (!log.has_time(t)) return 0;
        const int32_t r = build_label_groups(a, k, groups, v);
        bool next = r == 0;
        uint64_t cost = 0;
        std::vector<int32_t> paid;
        // Result 2 means that the two cheapest literals of the groups cost nothing, so clauses of
        // weight-zero literals alone are worth testing.
        if (!next && r == 2) {
            std::vector<bool> done(groups.size(), false);
            for (size_t j = 0; j < groups.size(); ++j) {
                if (!log.has_time(t)) return 0;
                std::vector<int32_t> R;
                uint64_t w1 = 0;
                int32_t l1 = 0;
                bool first = true;
                // The free literals form R; the first weighted one is kept as the group's price in
                // case R fails.
                for (const auto& [w, l] : groups[j].pairs) {
                    if (w == 0) R.push_back(l);
                    else if (first) {
                        w1 = w;
                        l1 = l;
                        first = false;
                    }
                }
                if (check_redundancy(R, groups[j].labels, {})) {
                    // The size is taken first because trimming may shorten R. If nothing is left
                    // of R, the group stays open for the second stage.
                    const size_t s0 = R.size();
                    log.current_counters().clauses_removed += trim_reduct_clause(R);
                    stats["redundant_clauses"] += 1;
                    if (R.empty()) {
                        stats["trim_reduct_clause_conflicts"] += 1;
                    } else {
                        stats["added_reduct_clauses"] += 1;
                        if (R.size() != s0) {
                            stats["trimmed_reduct_clauses"] += 1;
                            stats["reduct_clause_size_before_trimming"] += static_cast<double>(s0);
                            stats["reduct_clause_size_after_trimming"] += static_cast<double>(R.size());
                        }
                        instance.add_clause(R, {});
                        bh::bh_vector<glcs::Lit> b(R.begin(), R.end());
                        sat_solver->add_clause(b);
                        done[j] = true;
                    }
                } else {
                    // A failed group needs a weighted literal, so its first one is charged now and
                    // remembered in paid. Once cost passes v, the round is given up.
                    if (--f <= 0) return 0;
                    cost = add_sat(cost, w1);
                    paid.push_back(l1);
                    if (cost > v) break;
                }
            }
            std::vector<LabelGroup> open;
            for (size_t j = 0; j < groups.size(); ++j)
                if (!done[j]) open.push_back(std::move(groups[j]));
            groups.swap(open);
            if (groups.empty()) {
                // The clauses of the negation are spread over the groups without remainder, and
                // the clause added for a group consists of literals its members share, so it can
                // stand in for them.
                const std::vector<int32_t> occ = instance.occ(a ^ 1);
                for (int32_t c : occ) instance.remove_clause(c);
                fix_a();
                return k;
            }
            next = cost > v;
        }
        if (!next) {
            std::sort(paid.begin(), paid.end());
            bool all = true;
            for (const LabelGroup& g : groups) {
                std::vector<int32_t> U;
                bool covered = false;
                // Free literals join U untested; a weighted one is charged unless it is in paid,
                // and then U is tested. With v = 5, cost 2 and weights 0, 3 and 1, the test runs
                // at cost 5, and the third literal would exceed the budget.
                for (const auto& [w, l] : g.pairs) {
                    if (!log.has_time(t)) return 0;
                    if (w == 0) {
                        U.push_back(l);
                        continue;
                    }
                    if (!std::binary_search(paid.begin(), paid.end(), l)) {
                        cost = add_sat(cost, w);
                        if (cost > v) break;
                    }
                    U.push_back(l);
                    std::vector<int32_t> sorted_u = U;
                    std::sort(sorted_u.begin(), sorted_u.end());
                    if (check_redundancy(sorted_u, g.labels, {})) {
                        covered = true;
                        break;
                    }
                    if (--f <= 0) return 0;
                }
                if (!covered) {
                    all = false;
                    break;
                }
            }
            if (all) {
                fix_a();
                return -k;
            }
        }
        // At k = m the groups are single clauses and cannot be split further. For m = 10 and a
        // start of 3, the rounds use 3, 6 and 10 groups.
        if (k >= m) return 0;
        k = 2 * k < m ? 2 * k : m;
    }
}

// Returns 0 when time runs out or the split cannot meet budget v, 2 when the cheapest pairs of
// literals cost nothing in total, and 1 otherwise. After 0 the groups may be half built and must
// not be used. C sums the two cheapest weights over the groups.
int32_t Preprocessor::build_label_groups(int32_t a, int32_t k, std::vector<LabelGroup>& groups, uint64_t v) {
    std::vector<int32_t> P = instance.occ(a ^ 1);
    groups.clear();
    if (static_cast<int32_t>(P.size()) < k) return 0;
    groups.resize(static_cast<size_t>(k));
    uint64_t C = 0;
    const auto lits = [this](int32_t c) -> const std::vector<int32_t>& { return instance.clause(c).lits; };
    size_t previous = 0;
    for (int32_t e = 0; e < k; ++e) {
        if (e > 0 && static_cast<size_t>(k) < P.size()) {
            // The next seed is the clause whose largest overlap with the earlier seeds is
            // smallest, so groups start far apart. That minimum cannot fall as seeds are added, so
            // a clause that equals the previous value is already the best and ends the scan.
            size_t best = 1000000000, at = static_cast<size_t>(e);
            if (!technique_log.has_time(technique_log.current)) return 0;
            for (size_t i = static_cast<size_t>(e); i < P.size(); ++i) {
                size_t most = 0;
                for (int32_t s = 0; s < e; ++s) most = std::max(most, overlap(lits(P[i]), lits(P[static_cast<size_t>(s)])));
                if (most < best) {
                    best = most;
                    at = i;
                }
                if (most == previous) break;
            }
            previous = best;
            std::swap(P[static_cast<size_t>(e)], P[at]);
        }
        LabelGroup& g = groups[static_cast<size_t>(e)];
        g.seed = P[static_cast<size_t>(e)];
        for (int32_t o : lits(g.seed)) {
            if (o == (a ^ 1)) continue;
            if (instance.label_mask[static_cast<size_t>(o >> 1)] == 0) {
                g.pairs.emplace_back(0, o);
            } else {
                g.labels.push_back(o);
                // A label heavier than the budget stays in labels but cannot become part of a
                // cover.
                const uint64_t w = column0_label_weight(o >> 1);
                if (w <= v) g.pairs.emplace_back(w, o);
            }
        }
        C = add_sat(C, two_smallest(g.pairs));
        if (C > v) return 0;
    }
    for (size_t i = static_cast<size_t>(k); i < P.size(); ++i) {
        if ((i & 63u) == 0 && !technique_log.has_time(technique_log.current)) return 0;
        const std::vector<int32_t>& K = lits(P[i]);
        size_t best = 0, most = 0;
        for (size_t j = 0; j < groups.size(); ++j) {
            // A remaining clause joins the group whose seed shares the most literals with it, the
            // first such group on a tie.
            const size_t n = overlap(lits(groups[j].seed), K);
            if (j == 0 || n > most) {
                most = n;
                best = j;
            }
        }
        LabelGroup& g = groups[best];
        if (g.pairs.empty()) return 0;
        const uint64_t before = two_smallest(g.pairs);
        std::vector<std::pair<uint64_t, int32_t>> kept;
        // A pair survives if the new clause holds its literal too, so the pairs stay common to the
        // whole group. Shrinking weights {0, 0, 4} to {0, 4} raises the group's share of C from 0
        // to 4.
        for (const auto& p : g.pairs)
            if (std::binary_search(K.begin(), K.end(), p.second)) kept.push_back(p);
        if (kept.size() < 2) return 0;
        const uint64_t after = two_smallest(kept);
        // Keeping fewer pairs never makes the two smallest lighter.
        C = add_sat(C, after - before);
        if (C > v) return 0;
        g.pairs.swap(kept);
        std::vector<int32_t> labels;
        for (int32_t l : g.labels)
            if (std::binary_search(K.begin(), K.end(), l)) labels.push_back(l);
        g.labels.swap(labels);
    }
    // Groups with few shared literals come first, which lets a hopeless round fail early.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const LabelGroup& x, const LabelGroup& y) { return x.pairs.size() < y.pairs.size(); });
    return C == 0 ? 2 : 1;
}

}  // namespace mxpr
