// Letters l (subsumed labels), c (binary cores) and g (generalised subsumed
// labels): label reasoning without a SAT oracle.

#include <algorithm>
#include <set>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

// Removes labels by comparing weights and occurrence lists, with literals coded 2v for positive
// and 2v + 1 for negative. The three passes share a frame: start a technique in the log, take the
// touched variables, sort them when time is limited, and work through them while time lasts. The
// first compares labels in pairs, the second merges two labels of equal weight joined by a binary
// hard clause, and the third looks for other labels that can take over one label's clauses for no
// more weight. The helpers check their conditions before they change the instance.
constexpr int32_t sle_index = 6;
constexpr int32_t bcr_index = 7;
constexpr int32_t gsle_index = 11;

// Drops the sign and keeps the columns: 0x00040001 gives 5, which is columns 0 and 2.
uint32_t folded(uint32_t mask) noexcept { return (mask | (mask >> 16)) & 0xffffu; }

// 1: label literal positive only, 2: negative only, 0 otherwise.
int32_t polarity_code(uint32_t mask) noexcept {
    const bool lo = (mask & 0xffffu) != 0;
    const bool hi = (mask >> 16) != 0;
    if (lo && !hi) return 1;
    if (hi && !lo) return 2;
    return 0;
}

// Clearing the lowest set bit leaves zero when it was the only one: 8 & 7 is 0, but 6 & 5 is 4.
bool single_bit(uint32_t x) noexcept { return x != 0 && (x & (x - 1)) == 0; }

}  // namespace

// Returns the first unit soft clause on lit, or -1. A set label mask does not prove that this
// clause still exists, so -1 has to be expected.
int32_t Preprocessor::label_clause(int32_t lit) const {
    for (int32_t c : instance.occ(lit)) {
        const Clause& cl = instance.clause(c);
        if (cl.lits.size() == 1 && cl.is_soft()) return c;
    }
    return -1;
}

// A result of 0 stands both for a missing soft clause and for a column past the end of the weight
// vector.
uint64_t Preprocessor::soft_label_weight(int32_t lit, int32_t column) const {
    const int32_t c = label_clause(lit);
    if (c < 0) return 0;
    const std::vector<uint64_t>& w = instance.clause(c).weights;
    return static_cast<size_t>(column) < w.size() ? w[static_cast<size_t>(column)] : 0;
}

// Puts variables with few clauses first, so that limited time goes to the cheap ones. Without a
// limit the order is left as it came.
void Preprocessor::sort_by_occurrences(std::vector<int32_t>& vars) const {
    if (technique_log.unlimited()) return;
    std::sort(vars.begin(), vars.end(), [this](int32_t a, int32_t b) {
        return instance.occ(2 * a).size() + instance.occ(2 * a + 1).size() <
               instance.occ(2 * b).size() + instance.occ(2 * b + 1).size();
    });
}

// ---- letter l ----

int32_t Preprocessor::eliminate_subsumed_labels() {
    TechniqueLog& log = technique_log;
    log.start_technique(sle_index);
    if (!log.has_time(sle_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.touched_variables("SLE");
    sort_by_occurrences(cand);
    int32_t count = 0;
    for (int32_t c : cand) {
        const uint32_t mask = instance.label_mask[static_cast<size_t>(c)];
        if (polarity_code(mask) == 0 || instance.is_unused(c)) continue;
        if (!log.has_time(sle_index)) break;
        // With no clause on the negative literal, setting the variable true breaks nothing; the
        // test below is the mirror case.
        if (instance.occ(2 * c + 1).empty()) {
            fix_variable(c, true);
            ++count;
            continue;
        }
        if (instance.occ(2 * c).empty()) {
            fix_variable(c, false);
            ++count;
            continue;
        }
        const int32_t negated = polarity_code(mask) == 1 ? 2 * c + 1 : 2 * c;
        for (bool again = true; again;) {
            again = false;
            // The list and the literals are copied because eliminate_label_pair can fix a variable
            // and change both. After a success the scan starts over on a fresh list.
            const std::vector<int32_t> list = instance.occ(negated);
            for (size_t i = 0; i < list.size() && !again; ++i) {
                if (instance.is_removed(list[i])) continue;
                const std::vector<int32_t> lits = instance.clause(list[i]).lits;
                for (int32_t u : lits) {
                    const int32_t b = u >> 1;
                    if (b == c) continue;
                    const uint32_t w = instance.label_mask[static_cast<size_t>(b)];
                    // The partner must be a label in the same columns, with u as its negated
                    // literal: for an odd u, 2 - (u & 1) is 1, the code of a positive label.
                    if (folded(w) != folded(mask) || polarity_code(w) != 2 - (u & 1)) continue;
                    if (eliminate_label_pair(c, b)) {
                        ++count;
                        again = true;
                        break;
                    }
                }
            }
            // The candidate itself may be gone.
            if (instance.is_unused(c) || instance.label_mask[static_cast<size_t>(c)] != mask) break;
        }
    }
    log.stop_timer();
    return count;
}

// Makes one of two labels true when the other can do its job. Say the negation of A is in clause 1
// and A weighs 3, while the negation of B is in clauses 1 and 2 and B weighs 2. A solution that
// gives up A can give up B instead for less, so A is fixed true.
bool Preprocessor::eliminate_label_pair(int32_t a, int32_t b) {
    struct Side {
        int32_t var;
        int32_t label;
        std::vector<int32_t> occ;
        std::vector<uint64_t> weights;
    };
    const auto side = [this](int32_t v, Side& s) {
        const int32_t code = polarity_code(instance.label_mask[static_cast<size_t>(v)]);
        if (code == 0) return false;
        s.var = v;
        s.label = code == 1 ? 2 * v : 2 * v + 1;
        // The label literal may occur in its own soft clause only. With further clauses on it,
        // making it false could break them and the exchange would not hold.
        const std::vector<int32_t>& own = instance.occ(s.label);
        if (own.size() != 1) return false;
        // The one clause must be the label's unit soft clause: a variable whose
        // mask outlived it would be fixed or let the other be fixed at no cost.
        const Clause& soft = instance.clause(own[0]);
        if (soft.lits.size() != 1 || !soft.is_soft()) return false;
        s.occ = instance.occ(s.label ^ 1);
        s.weights = soft.weights;
        return true;
    };
    Side A, B;
    if (!side(a, A) || !side(b, B)) return false;
    const auto within = [](const std::vector<int32_t>& x, const std::vector<int32_t>& y) {
        for (int32_t c : x)
            if (std::find(y.begin(), y.end(), c) == y.end()) return false;
        return true;
    };
    // Compares column by column with missing entries as 0, so x must be at least as heavy as y
    // everywhere.
    const auto heavier = [](const std::vector<uint64_t>& x, const std::vector<uint64_t>& y) {
        for (size_t j = 0; j < y.size(); ++j)
            if ((j < x.size() ? x[j] : 0) < y[j]) return false;
        return true;
    };
    const Side* fixed = nullptr;
    // When lists and weights are equal both tests hold, and a is the one fixed.
    if (within(A.occ, B.occ) && heavier(A.weights, B.weights)) fixed = &A;
    else if (within(B.occ, A.occ) && heavier(B.weights, A.weights)) fixed = &B;
    if (fixed == nullptr) return false;
    const int32_t removed = fix_variable(fixed->var, (fixed->label & 1) == 0);
    TechniqueLog::Counters& k = technique_log.current_counters();
    k.clauses_removed += removed;
    k.labels_removed += 1;
    return true;
}

// ---- letter c ----

int32_t Preprocessor::remove_binary_cores() {
    TechniqueLog& log = technique_log;
    log.start_technique(bcr_index);
    if (!log.has_time(bcr_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.touched_variables("BCR");
    sort_by_occurrences(cand);
    int32_t count = 0;
    const auto only_soft = [this](int32_t lit) {
        const std::vector<int32_t>& o = instance.occ(lit);
        return o.size() == 1 && instance.clause(o[0]).lits.size() == 1 && instance.clause(o[0]).is_soft();
    };
    const auto weights_equal = [](const std::vector<uint64_t>& x, const std::vector<uint64_t>& y) {
        for (size_t j = 0; j < std::max(x.size(), y.size()); ++j)
            if ((j < x.size() ? x[j] : 0) != (j < y.size() ? y[j] : 0)) return false;
        return true;
    };
    for (int32_t v : cand) {
        const uint32_t mask = instance.label_mask[static_cast<size_t>(v)];
        if (polarity_code(mask) == 0 || instance.is_unused(v)) continue;
        if (!log.has_time(bcr_index)) break;
        const int32_t n = polarity_code(mask) == 1 ? 2 * v + 1 : 2 * v;
        // Early exit on the size of the list; whether its one clause is the soft unit is tested by
        // only_soft below.
        if (instance.occ(n ^ 1).size() >= 2) continue;
        const std::vector<int32_t> walk = instance.occ(n);
        for (int32_t b : walk) {
            const Clause& cl = instance.clause(b);
            if (cl.lits.size() != 2 || !cl.is_hard()) continue;
            const int32_t m = cl.lits[0], o = cl.lits[1];
            const uint32_t mm = instance.label_mask[static_cast<size_t>(m >> 1)];
            const uint32_t mo = instance.label_mask[static_cast<size_t>(o >> 1)];
            if (folded(mm) != folded(mo) || folded(mm) == 0) continue;
            if (polarity_code(mm) != 2 - (m & 1) || polarity_code(mo) != 2 - (o & 1)) continue;
            if (!only_soft(m ^ 1) || !only_soft(o ^ 1)) continue;
            if (!weights_equal(instance.clause(instance.occ(m ^ 1)[0]).weights,
                               instance.clause(instance.occ(o ^ 1)[0]).weights))
                continue;
            // After a success the walk is stale, since the clauses of n have been removed, so the
            // scan moves on to the next variable.
            if (remove_binary_core(b, n)) {
                ++count;
                break;
            }
        }
    }
    log.stop_timer();
    return count;
}

// Merges the labels of e and d. Since one of them must be false, one weight is certain to be paid;
// the label of d stays and now stands for the second payment. Clauses {e, x} and {d, y} become {x,
// y, d}: with d false a single label was given up, which can satisfy just one of the two clauses,
// so x or y must hold.
bool Preprocessor::remove_binary_core(int32_t b, int32_t e) {
    const Clause& core = instance.clause(b);
    const int32_t d = core.lits[0] == e ? core.lits[1] : core.lits[0];
    if (instance.occ(e).size() < 2 || instance.occ(d).size() < 2) return false;
    if (instance.occ(e ^ 1).size() != 1 || instance.occ(d ^ 1).size() != 1) return false;
    const std::vector<int32_t> pe = instance.occ(e);
    const std::vector<int32_t> pd = instance.occ(d);
    // Only hard clauses take part: a soft clause on a negated label literal
    // would lose its weight in the resolvents.
    for (int32_t c : pe)
        if (!instance.clause(c).is_hard()) return false;
    for (int32_t c : pd)
        if (!instance.clause(c).is_hard()) return false;
    const size_t limit = pe.size() + pd.size();
    std::vector<std::vector<int32_t>> resolvents;
    std::vector<int32_t> r;
    for (int32_t p : pe) {
        // A clause other than b that holds both literals stops the merge. Nothing has been changed
        // up to this point, so returning false leaves the instance as it was.
        if (p != b && instance.clause(p).contains(d)) return false;
        for (int32_t q : pd) {
            if (p == b || q == b) continue;
            r.clear();
            for (int32_t x : instance.clause(p).lits)
                if (x != e) r.push_back(x);
            // Only e is dropped, so d stays in the resolvent.
            for (int32_t x : instance.clause(q).lits)
                if (x != e) r.push_back(x);
            std::sort(r.begin(), r.end());
            r.erase(std::unique(r.begin(), r.end()), r.end());
            bool tautology = false;
            // After sorting and removing repeats, 2v and 2v + 1 are neighbours, so one look back
            // finds a clash.
            for (size_t i = 1; i < r.size() && !tautology; ++i) tautology = r[i] == (r[i - 1] ^ 1);
            if (tautology) continue;
            // Gives up when the resolvents would outnumber the two lists together. Lists of 5 and
            // 5 can give 4 times 4 = 16 resolvents, above the limit of 10.
            if (resolvents.size() >= limit) return false;
            resolvents.push_back(r);
        }
    }
    // Copied before any clause changes. The caller has checked that both labels weigh the same, so
    // this is also the weight that goes with the soft clause of e.
    const std::vector<uint64_t> weight = instance.clause(instance.occ(d ^ 1)[0]).weights;
    instance.remove_clause(instance.occ(e ^ 1)[0]);
    TechniqueLog::Counters& k = technique_log.current_counters();
    // Keeps the clauses of e other than b for the trace. They are read after removal, so
    // remove_clause has to leave the literals in place.
    std::vector<std::vector<int32_t>> saved;
    for (int32_t c : pe) {
        if (instance.is_removed(c)) continue;
        instance.remove_clause(c);
        ++k.clauses_removed;
        if (c != b) saved.push_back(instance.clause(c).lits);
    }
    for (int32_t c : pd) {
        // b is in both lists and went in the first loop; this test keeps it from being removed and
        // counted again.
        if (instance.is_removed(c)) continue;
        instance.remove_clause(c);
        ++k.clauses_removed;
    }
    for (const auto& res : resolvents) {
        // Resolvents count as negative removals, so the counter shows the net change.
        instance.add_clause(res, {});
        --k.clauses_removed;
    }
    ++k.labels_removed;
    trace.add_removed_weight(weight);
    trace.push_eliminated_literal(e, d, saved);
    return true;
}

// ---- letter g ----

int32_t Preprocessor::eliminate_subsumed_labels_generalized() {
    TechniqueLog& log = technique_log;
    log.start_technique(gsle_index);
    if (!log.has_time(gsle_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.touched_variables("GSLE");
    sort_by_occurrences(cand);
    int32_t count = 0;
    // Hands on the negated label literal, 2v + 1 for a positive label and 2v for a negative one. A
    // label whose negation has no clauses is fixed without a search.
    const auto attempt = [&](int32_t v, int32_t column) {
        const int32_t code = polarity_code(instance.label_mask[static_cast<size_t>(v)]);
        if (code == 1) {
            if (instance.occ(2 * v + 1).empty()) {
                fix_variable(v, true);
                ++count;
            } else if (try_eliminate_label(2 * v + 1, column)) {
                ++count;
            }
        } else if (code == 2) {
            if (instance.occ(2 * v).empty()) {
                fix_variable(v, false);
                ++count;
            } else if (try_eliminate_label(2 * v, column)) {
                ++count;
            }
        } else if (try_eliminate_label(2 * v, column)) {
            // Labelled on both signs: the positive literal is tried.
            ++count;
        }
    };
    bool full = true;
    // With sampling, random candidates are tried per objective first, and the full scan follows
    // only if they removed a label.
    if (sampling(cand.size())) {
        for (int32_t i = 0; i < instance.objectives && log.has_time(gsle_index); ++i)
            for (int32_t k = 0; k < settings.sample_rounds && log.has_time(gsle_index); ++k) {
                const int32_t v = cand[draw_below(cand.size())];
                // The folded mask must be exactly column i. A label on both signs of that column
                // passes here but not in the full scan, which wants a single bit in the unfolded
                // mask.
                if (folded(instance.label_mask[static_cast<size_t>(v)]) != (1u << i) || instance.is_unused(v)) continue;
                attempt(v, i);
            }
        full = count != 0;
    }
    if (full)
        for (int32_t v : cand) {
            const uint32_t mask = instance.label_mask[static_cast<size_t>(v)];
            if (!single_bit(mask) || instance.is_unused(v)) continue;
            if (!log.has_time(gsle_index)) break;
            // Turns the single bit into its column number: 0x00040000 folds to 4, which is column
            // 2.
            attempt(v, __builtin_ctz(folded(mask)));
        }
    log.stop_timer();
    return count;
}

// Makes the label negated by a true when other labels of column j can be falsified in its place
// for no more than its weight w. It collects, for the clauses of a, the literals that could
// satisfy them, takes those without an alternative, and searches a cover for the rest.
bool Preprocessor::try_eliminate_label(int32_t a, int32_t j) {
    const int32_t av = a >> 1;
    const uint64_t w = soft_label_weight(a ^ 1, j);
    // x is the negated label literal of a single-column label of j no heavier than w.
    const auto candidate = [&](int32_t x) {
        if ((x >> 1) == av) return false;
        const uint32_t m = instance.label_mask[static_cast<size_t>(x >> 1)];
        if (folded(m) != (1u << j) || !(m & ((x & 1) ? 1u << j : 1u << (16 + j)))) return false;
        // Only a label with its unit soft clause can stand in.
        return label_clause(x ^ 1) >= 0 && soft_label_weight(x ^ 1, j) <= w;
    };
    const std::vector<int32_t>& occ = instance.occ(a);
    // A quick pass with the cheaper test, so that a clause without a candidate ends the attempt
    // before usable walks occurrence lists.
    for (int32_t c : occ) {
        bool any = false;
        for (int32_t x : instance.clause(c).lits) any = any || candidate(x);
        if (!any) return false;
    }
    // Making x true falsifies its label literal; every other clause of that
    // literal must then be satisfied by not a.
    const auto usable = [&](int32_t x) {
        const int32_t soft = label_clause(x ^ 1);
        for (int32_t c : instance.occ(x ^ 1)) {
            if (c == soft) continue;
            const std::vector<int32_t>& l = instance.clause(c).lits;
            if (!instance.clause(c).is_hard() || !std::binary_search(l.begin(), l.end(), a ^ 1)) return false;
        }
        return true;
    };
    std::vector<std::vector<int32_t>> hits;
    for (int32_t c : occ) {
        const Clause& cl = instance.clause(c);
        if (!cl.is_hard()) return false;
        std::vector<int32_t> h;
        for (int32_t x : cl.lits)
            if (candidate(x) && usable(x)) h.push_back(x);
        if (h.empty()) return false;
        hits.push_back(std::move(h));
    }
    std::set<int32_t> forced;
    uint64_t R = 0;
    // Hits are the candidate literals: a label of both signs stands in by
    // the unit of the sign it is a candidate for, and pays that weight.
    const auto weight_of = [&](int32_t x) { return soft_label_weight(x ^ 1, j); };
    // A clause with one candidate leaves no choice, so that literal is forced, and charged once
    // even if several clauses force it. With w = 5 and a forced weight of 2, the other clauses may
    // cost 3.
    for (const auto& h : hits) {
        if (h.size() != 1 || forced.count(h[0])) continue;
        forced.insert(h[0]);
        R += weight_of(h[0]);
        if (R > w) return false;
    }
    std::vector<std::vector<int32_t>> open;
    size_t total = 0;
    // Clauses already hit by a forced literal need nothing more and stay out of the search.
    for (const auto& h : hits) {
        if (h.size() < 2) continue;
        bool hit = false;
        for (int32_t v : h) hit = hit || forced.count(v) != 0;
        if (hit) continue;
        open.push_back(h);
        total += h.size();
    }
    // Short lists first keep the branching low near the root of the search.
    std::sort(open.begin(), open.end(),
              [](const std::vector<int32_t>& x, const std::vector<int32_t>& y) { return x.size() < y.size(); });
    std::vector<int32_t> universe;
    for (const auto& l : open) universe.insert(universe.end(), l.begin(), l.end());
    std::sort(universe.begin(), universe.end());
    universe.erase(std::unique(universe.begin(), universe.end()), universe.end());
    std::vector<uint64_t> weights(universe.size());
    for (size_t i = 0; i < universe.size(); ++i) weights[i] = weight_of(universe[i]);
    // From here on the lists hold positions in universe instead of literals, so weights, counts
    // and selections can be plain vectors.
    for (auto& l : open)
        for (int32_t& e : l)
            e = static_cast<int32_t>(std::lower_bound(universe.begin(), universe.end(), e) - universe.begin());
    std::vector<int32_t> counts(universe.size(), 0);
    // Going backwards, counts holds how many lists from i to the end contain an element, and the
    // list is sorted by weight per such list. Weight 6 in three lists gives 2 and goes before
    // weight 3 in one list. List i is counted before it is sorted, so the divisor is at least 1.
    for (size_t i = open.size(); i-- > 0;) {
        for (int32_t e : open[i]) ++counts[static_cast<size_t>(e)];
        std::sort(open[i].begin(), open[i].end(), [&](int32_t x, int32_t y) {
            return static_cast<double>(weights[static_cast<size_t>(x)]) / counts[static_cast<size_t>(x)] <
                   static_cast<double>(weights[static_cast<size_t>(y)]) / counts[static_cast<size_t>(y)];
        });
    }
    // Bounds the search: four lists of three elements give min(40, 12) = 12 steps.
    uint64_t steps = std::min<uint64_t>(10 * open.size(), total);
    // R is at most w here, so the subtraction cannot wrap.
    if (!find_label_cover(open, weights, w - R, steps)) return false;
    // a is the negated literal, so an odd a sets the variable to true.
    const int32_t removed = fix_variable(av, (a & 1) != 0);
    TechniqueLog::Counters& k = technique_log.current_counters();
    k.clauses_removed += removed;
    k.labels_removed += 1;
    return true;
}

// Depth-first search for a selection that hits all lists within the allowance; with no lists it
// succeeds at once. The first two levels are handled here and the rest by extend_label_cover. A
// false result can also mean that steps or tries ran out, in which case the label is simply kept.
bool Preprocessor::find_label_cover(const std::vector<std::vector<int32_t>>& lists,
                                    const std::vector<uint64_t>& weights, uint64_t allowance, uint64_t& steps) {
    if (lists.empty()) return true;
    std::vector<int32_t> selected(weights.size(), 0);
    bool found = false;
    int32_t tries = settings.gsle_tries;
    const auto any_selected = [&](const std::vector<int32_t>& l) {
        for (int32_t e : l)
            if (selected[static_cast<size_t>(e)]) return true;
        return false;
    };
    for (int32_t e : lists[0]) {
        const uint64_t we = weights[static_cast<size_t>(e)];
        // Must come before the subtractions below, which would wrap otherwise. An element over the
        // allowance does not use up a try.
        if (we > allowance) continue;
        selected[static_cast<size_t>(e)] = 1;
        if (lists.size() == 1) {
            found = true;
        } else if (steps > 0) {
            --steps;
            // The choice e may hit the second list as well; then nothing more is picked or paid
            // for it.
            if (any_selected(lists[1])) {
                extend_label_cover(2, allowance - we, selected, weights, lists, found, steps);
            } else {
                for (int32_t f : lists[1]) {
                    const uint64_t wf = weights[static_cast<size_t>(f)];
                    if (wf > allowance - we) continue;
                    selected[static_cast<size_t>(f)] = 1;
                    extend_label_cover(2, allowance - we - wf, selected, weights, lists, found, steps);
                    // No element of this list was selected before, so clearing f undoes this
                    // branch and no outer choice.
                    selected[static_cast<size_t>(f)] = 0;
                }
            }
        }
        selected[static_cast<size_t>(e)] = 0;
        if (found) break;
        // With gsle_tries at 2, up to three affordable elements of the first list are tried.
        if (--tries < 0) break;
    }
    return found;
}

// Extends a selection that already hits the lists before depth. found is only ever set to true,
// and selected is restored on return, so the caller can go on with its next element.
void Preprocessor::extend_label_cover(size_t depth, uint64_t allowance, std::vector<int32_t>& selected,
                                      const std::vector<uint64_t>& weights,
                                      const std::vector<std::vector<int32_t>>& lists, bool& found, uint64_t& steps) {
    while (depth < lists.size()) {
        // One counter is shared by the whole search, so at zero the branches still open end
        // without a result.
        if (steps == 0) return;
        --steps;
        bool hit = false;
        for (int32_t e : lists[depth]) hit = hit || selected[static_cast<size_t>(e)] != 0;
        // A list that is already hit costs no weight, so the loop moves on without branching.
        if (hit) {
            ++depth;
            continue;
        }
        // Branches on the first list not yet hit. The recursive calls handle the lists after it,
        // so there is nothing left to do here once the elements are tried.
        for (int32_t f : lists[depth]) {
            const uint64_t wf = weights[static_cast<size_t>(f)];
            if (wf > allowance) continue;
            selected[static_cast<size_t>(f)] = 1;
            extend_label_cover(depth + 1, allowance - wf, selected, weights, lists, found, steps);
            selected[static_cast<size_t>(f)] = 0;
        }
        return;
    }
    // Reached when depth has passed the last list, which means that all lists are hit within the
    // allowance.
    found = true;
}

}  // namespace mxpr
