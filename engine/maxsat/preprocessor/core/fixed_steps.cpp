// Unit propagation, empty soft clauses, duplicate removal, labelling and
// label sharing: the steps every run performs.

#include <algorithm>
#include <utility>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

constexpr int32_t up_index = 2;

// Only hard units force a value. A soft unit may be violated at the cost of its weight, so it must
// not lead to fix_variable.
bool is_hard_unit(const Clause& c) { return c.lits.size() == 1 && c.is_hard(); }

}  // namespace

// Picks one of two ways by the number of literals touched since the last "UP" query: one pass over
// all clauses when they outnumber the variables, otherwise a look at each touched literal's
// occurrences. Returns the number of clauses satisfied and removed, not the number of variables
// fixed. The timer is stopped on both exits.
int32_t Preprocessor::propagate_units() {
    TechniqueLog& log = technique_log;
    log.start_technique(up_index);
    if (!log.has_time(up_index)) {
        log.stop_timer();
        return 0;
    }
    int32_t result = 0;
    const std::vector<int32_t> touched = instance.tracker.touched_literals("UP");
    if (touched.size() > static_cast<size_t>(instance.variables)) {
        for (int32_t c = 0; c < instance.clause_count(); ++c) {
            // The clause is read afresh at each step, so one that an earlier fix in this loop
            // shortened to a unit is still caught if its index lies ahead.
            if (instance.is_removed(c) || !is_hard_unit(instance.clause(c))) continue;
            const int32_t x = instance.clause(c).lits[0];
            if (instance.is_label(x >> 1)) ++log.current_counters().labels_removed;
            else ++log.current_counters().variables_removed;
            // An even literal is positive and fixes its variable to true, an odd one to false: x =
            // 7 fixes variable 3 to false.
            const int32_t r = fix_variable(x >> 1, (x & 1) == 0);
            log.current_counters().clauses_removed += r;
            result += r;
            if (!log.has_time(up_index)) break;
        }
    } else {
        for (int32_t x : touched) {
            if (!log.has_time(up_index)) break;
            result += propagate_literal(x);
        }
    }
    log.stop_timer();
    return result;
}

// Looks for a hard unit clause on lit itself and makes lit true if there is one. Returns the
// number of clauses this satisfied, 0 when no such unit exists.
int32_t Preprocessor::propagate_literal(int32_t lit) {
    for (int32_t c : instance.occ(lit)) {
        if (!is_hard_unit(instance.clause(c))) continue;
        TechniqueLog::Counters& k = technique_log.current_counters();
        if (instance.is_label(lit >> 1)) ++k.labels_removed;
        else ++k.variables_removed;
        const int32_t r = fix_variable(lit >> 1, (lit & 1) == 0);
        if (r != 0) technique_log.current_counters().clauses_removed += r;
        // The loop has to end here: fix_variable has just removed the clauses on the very list
        // being walked. One unit is enough, since all other clauses with lit went with it.
        return r;
    }
    return 0;
}

// No assignment satisfies an empty clause, so its weight is a fixed cost. It is added to the trace
// before the clause goes, which keeps the total cost right. Empty hard clauses are left alone.
int32_t Preprocessor::remove_empty_soft_clauses() {
    std::vector<int32_t> found;
    for (int32_t c = 0; c < instance.clause_count(); ++c) {
        const Clause& cl = instance.clause(c);
        if (!instance.is_removed(c) && cl.lits.empty() && cl.is_soft()) found.push_back(c);
    }
    for (int32_t c : found) {
        trace.add_removed_weight(instance.clause(c).weights);
        instance.remove_clause(c);
    }
    return static_cast<int32_t>(found.size());
}

// Finds equal clauses by sorting (key, index) pairs, so that copies become neighbours. A run of
// soft copies shrinks to one that holds the summed weights; a run with a hard copy shrinks to that
// hard clause. Returns the number of clauses removed, without the empty soft ones.
int32_t Preprocessor::remove_duplicate_clauses() {
    const std::vector<int32_t> changed = instance.tracker.changed_literals("DPCLRM");
    std::vector<std::pair<uint64_t, int32_t>> pairs;
    std::vector<int32_t> removal;
    int32_t count = 0;
    const auto key_of = [this](int32_t c) {
        uint64_t h = 0;
        // The + 1 lets literal 0 count: without it {0, 4} and {4} would both give 4, with it they
        // give 1000000012 and 5. Wrapping at 64 bits does no harm, as scan compares the literals
        // too.
        for (int32_t l : instance.clause(c).lits) h = h * 1000000007ull + static_cast<uint64_t>(l + 1);
        return h;
    };
    // Only lists clauses for removal. A listed clause is still compared with its next neighbour,
    // so nothing may be removed before the scan is over.
    const auto scan = [&] {
        std::sort(pairs.begin(), pairs.end());
        bool hard_kept = false;
        for (size_t i = 1; i < pairs.size(); ++i) {
            const int32_t a = pairs[i - 1].second, b = pairs[i].second;
            // Equal keys are only a hint and the literal lists decide, so a hash collision cannot
            // merge different clauses. A new group also starts without a kept hard copy.
            if (pairs[i - 1].first != pairs[i].first || instance.clause(a).lits != instance.clause(b).lits) {
                hard_kept = false;
                continue;
            }
            // Soft copies 3 and 5, hard copy 8 and soft copy 9 run as follows: the weight of 3
            // moves to 5 and 3 is listed, then 5 is listed because 8 is hard, then 9 is listed
            // here. Only 8 stays.
            if (hard_kept) {
                removal.push_back(b);
                continue;
            }
            const bool a_soft = instance.clause(a).is_soft(), b_soft = instance.clause(b).is_soft();
            if (a_soft && b_soft) {
                instance.move_weights(a, b);
                removal.push_back(a);
            } else if (a_soft) {
                // The hard copy must hold anyway, so the soft one can never cost anything. Its
                // weight is dropped and not added to the trace as removed weight.
                removal.push_back(a);
                hard_kept = true;
            } else {
                removal.push_back(b);
                hard_kept = true;
            }
        }
    };
    const auto process = [&] {
        for (int32_t c : removal) {
            const Clause& cl = instance.clause(c);
            if (cl.is_hard()) {
                if (!instance.is_removed(c)) {
                    instance.remove_clause(c);
                    ++count;
                }
                continue;
            }
            // A soft copy whose weight went to another soft copy is only removed.
            const bool carries = std::any_of(cl.weights.begin(), cl.weights.end(), [](uint64_t w) { return w != 0; });
            if (cl.lits.size() == 1 && carries) {
                const int32_t l = cl.lits[0];
                const uint32_t m = instance.label_mask[static_cast<size_t>(l >> 1)];
                // A soft unit that still carries weight is listed only because a hard copy of it
                // exists, so its literal must be true. If that literal is a label, the variable is
                // fixed at once, which also clears its other clauses; count then grows by all the
                // clauses satisfied.
                if ((l & 1) ? (m >> 16) != 0 : (m & 0xffffu) != 0) {
                    count += fix_variable(l >> 1, (l & 1) == 0);
                    continue;
                }
            }
            if (!instance.is_removed(c)) {
                instance.remove_clause(c);
                ++count;
            }
        }
        removal.clear();
    };
    // Stops only between whole rounds: a scan moves weights that its
    // processing then removes.
    uint32_t ticks = 0;
    // With 100 variables, 51 changed literals lead to one scan over all clauses, while 50 are
    // handled literal by literal.
    if (instance.variables / 2 < static_cast<int32_t>(changed.size())) {
        for (int32_t c = 0; c < instance.clause_count(); ++c) {
            if (out_of_time(ticks)) return count;
            if (instance.is_removed(c)) continue;
            const Clause& cl = instance.clause(c);
            // Empty clauses are kept out of the pairs. A soft one becomes fixed cost in the trace,
            // while a hard one stays, since it states that the instance cannot be satisfied.
            if (cl.lits.empty()) {
                if (cl.is_soft()) {
                    trace.add_removed_weight(cl.weights);
                    instance.remove_clause(c);
                }
                continue;
            }
            pairs.emplace_back(key_of(c), c);
        }
        scan();
        process();
    } else {
        for (int32_t x : changed) {
            if (out_of_time(ticks)) break;
            pairs.clear();
            // Copies have the same literals, so they all stand in the list of any changed literal
            // they contain. The pairs are collected in full before process alters that list.
            for (int32_t c : instance.occ(x)) pairs.emplace_back(key_of(c), c);
            scan();
            process();
        }
    }
    return count;
}

// Leaves at most one unit soft clause per variable and column. Units on the same literal are
// merged into one representative, weights on opposite literals cancel, and label_mask then records
// which literal holds the weight in each column.
void Preprocessor::merge_unit_soft_clauses() {
    std::vector<int32_t> removal;
    uint32_t ticks = 0;
    for (int32_t a = 0; a < 2 * instance.variables; ++a) {
        if (run_ended(ticks)) return;
        removal.clear();
        std::vector<int32_t>& occ = instance.occurrences[static_cast<size_t>(a)];
        int32_t rep = -1;
        for (size_t i = 0; i < occ.size(); ++i) {
            const Clause& cl = instance.clause(occ[i]);
            if (cl.lits.size() != 1 || !cl.is_soft()) continue;
            if (rep < 0) {
                // The representative goes to the front because share_labels reads a label's weight
                // from the first clause on its list. The clause it displaces lands on position i,
                // which has already been looked at.
                std::swap(occ[0], occ[i]);
                rep = occ[0];
            } else {
                instance.move_weights(occ[i], rep);
                removal.push_back(occ[i]);
            }
        }
        if (rep < 0) continue;
        bool gone = false;
        for (int32_t o : instance.occ(a ^ 1)) {
            const Clause& cl = instance.clause(o);
            if (cl.lits.size() != 1 || !cl.is_soft()) continue;
            // One of two opposite units fails under every assignment, so their common weight is
            // unavoidable and goes to the trace. With weights 5 and 3, the trace gets 3, the first
            // clause keeps 2 and the second is listed for removal.
            trace.add_removed_weight(instance.take_common_weight(o, rep));
            const auto all_zero = [](const std::vector<uint64_t>& w) {
                return std::all_of(w.begin(), w.end(), [](uint64_t x) { return x == 0; });
            };
            if (all_zero(instance.clause(o).weights)) removal.push_back(o);
            if (all_zero(instance.clause(rep).weights)) {
                removal.push_back(rep);
                gone = true;
                break;
            }
        }
        // Removal waits until both occurrence lists have been walked, as it changes them.
        for (int32_t c : removal)
            if (!instance.is_removed(c)) instance.remove_clause(c);
        // Without a representative there is no weight left to record for this literal. If the
        // opposite literal kept some, its own turn in the loop handles it.
        if (gone) continue;
        uint32_t& mask = instance.label_mask[static_cast<size_t>(a >> 1)];
        const std::vector<uint64_t>& w = instance.clause(rep).weights;
        // The mask has 16 bits for each polarity, so columns from 16 on cannot be recorded.
        for (int32_t j = 0; j < instance.objectives && j < 16; ++j) {
            if (static_cast<size_t>(j) >= w.size() || w[static_cast<size_t>(j)] == 0) continue;
            // Both bits of the column are cleared first, so that only one polarity holds it
            // afterwards. For a = 7 and j = 1, variable 3 loses bits 1 and 17 and then gets bit 17
            // back.
            mask &= ~((1u << j) | (1u << (16 + j)));
            mask |= (a & 1) ? 1u << (16 + j) : 1u << j;
        }
    }
}

// Turns each soft clause C of weight w into C or v for a new variable v, plus a unit soft clause
// not v of weight w. Setting v true satisfies the clause at the price w. Ending early leaves some
// clauses unlabelled, which is allowed only because the whole run then fails.
void Preprocessor::label_soft_clauses() {
    // The count is taken before the loop, since the unit clauses added below go to the end and
    // must not be labelled themselves.
    const int32_t n = instance.clause_count();
    uint32_t ticks = 0;
    for (int32_t c = 0; c < n; ++c) {
        if (run_ended(ticks)) return;
        if (instance.is_removed(c) || !instance.clause(c).is_soft()) continue;
        if (instance.clause(c).lits.size() == 1) {
            const int32_t l = instance.clause(c).lits[0];
            const uint32_t m = instance.label_mask[static_cast<size_t>(l >> 1)];
            // A soft unit whose literal is already marked as a label needs no further variable.
            if ((l & 1) ? (m >> 16) != 0 : (m & 0xffffu) != 0) continue;
        }
        const int32_t v = instance.add_variable();
        instance.add_literal(2 * v, c);
        // This has to be a copy: add_clause may move the clause storage while it reads the
        // weights.
        const std::vector<uint64_t> weights = instance.clause(c).weights;
        instance.add_clause({2 * v + 1}, weights);
        uint32_t& mask = instance.label_mask[static_cast<size_t>(v)];
        for (int32_t j = 0; j < instance.objectives && j < 16; ++j) {
            if (static_cast<size_t>(j) >= weights.size() || weights[static_cast<size_t>(j)] == 0) continue;
            mask |= 1u << (16 + j);
            mask &= ~(1u << j);
        }
        // The weight now lies on the unit clause. Left here as well, it would be counted twice.
        instance.clause(c).weights.clear();
    }
}

// Lets two labels of equal weight become one. If x is in g's hard clause and not x in t's, every
// assignment satisfies one of the two clauses without its label, so at most one label is ever paid
// for and g can serve both. Works column by column and returns the number of labels saved.
int32_t Preprocessor::share_labels() {
    int32_t shared = 0;
    // The columns a variable has weight in, whatever the polarity. A mask of 0x20001 has bit 0 and
    // bit 17 and gives 3, so a variable used in two columns equals no single 1 << k and is passed
    // over.
    const auto folded = [this](int32_t v) {
        const uint32_t m = instance.label_mask[static_cast<size_t>(v)];
        return (m | (m >> 16)) & 0xffffu;
    };
    // Reads the first clause on the list, so it relies on the label's unit soft clause standing
    // there, and gives 0 if the variable has no weight in column k.
    const auto unit_weight = [this](int32_t v, int32_t k) {
        const uint32_t m = instance.label_mask[static_cast<size_t>(v)];
        int32_t lit;
        if (m & (1u << k)) lit = 2 * v;
        else if (m & (1u << (16 + k))) lit = 2 * v + 1;
        else return uint64_t(0);
        const std::vector<int32_t>& o = instance.occ(lit);
        if (o.empty()) return uint64_t(0);
        const std::vector<uint64_t>& w = instance.clause(o[0]).weights;
        return static_cast<size_t>(k) < w.size() ? w[static_cast<size_t>(k)] : uint64_t(0);
    };
    const auto clause_of = [this](int32_t lit) { return instance.occ(lit)[0]; };
    // The index of pass 3: for each literal of the hard clauses H, the labels
    // G of those clauses with their weights, by weight and in the order of
    // collection among equal weights (a bucket per literal, then a stable
    // sort of each bucket).
    struct IndexEntry {
        uint64_t weight;
        int32_t label;
    };
    const auto by_weight = [](const IndexEntry& a, const IndexEntry& b) { return a.weight < b.weight; };
    uint32_t ticks = 0;
    for (int32_t k = 0; k < instance.objectives && k < 16; ++k) {
        std::vector<int32_t> marks(static_cast<size_t>(instance.variables), 0);
        std::vector<int32_t> taken;
        for (int32_t f = 0; f < instance.variables; ++f) {
            if (folded(f) != (1u << k)) continue;
            const uint32_t m = instance.label_mask[static_cast<size_t>(f)];
            const int32_t g = ((m & (1u << k)) && !(m & (1u << (16 + k)))) ? 2 * f : 2 * f + 1;
            // One occurrence of each polarity means one unit soft clause and one other clause.
            // That makes clause_of unambiguous for both literals.
            if (instance.occ(g).size() != 1 || instance.occ(g ^ 1).size() != 1) continue;
            taken.push_back(g);
        }
        std::vector<size_t> start(2 * static_cast<size_t>(instance.variables) + 2, 0);
        // Counts go two places ahead. After the sums, start[lit + 1] is where bucket lit begins,
        // and filling moves it to where the bucket ends, so bucket lit finally spans start[lit] to
        // start[lit + 1]. With literal 0 twice and literal 1 once, start goes from 0 0 2 1 to 0 0
        // 2 3 and ends as 0 2 3 3.
        for (int32_t g : taken)
            for (int32_t lit : instance.clause(clause_of(g ^ 1)).lits) ++start[static_cast<size_t>(lit) + 2];
        for (size_t i = 2; i < start.size(); ++i) start[i] += start[i - 1];
        std::vector<IndexEntry> index(start.back());
        for (int32_t g : taken) {
            const uint64_t w = instance.label_weight(g >> 1, k);
            for (int32_t lit : instance.clause(clause_of(g ^ 1)).lits) index[start[static_cast<size_t>(lit) + 1]++] = {w, g};
        }
        for (size_t lit = 0; lit + 1 < start.size(); ++lit) {
            if (out_of_time(ticks)) return shared;
            std::stable_sort(index.begin() + static_cast<std::ptrdiff_t>(start[lit]),
                             index.begin() + static_cast<std::ptrdiff_t>(start[lit + 1]), by_weight);
        }
        // The labels indexed under (w, lit), in order.
        const auto labels_of = [&](uint64_t w, int32_t lit) {
            const auto b = index.begin() + static_cast<std::ptrdiff_t>(start[static_cast<size_t>(lit)]);
            const auto e = index.begin() + static_cast<std::ptrdiff_t>(start[static_cast<size_t>(lit) + 1]);
            return std::equal_range(b, e, IndexEntry{w, 0}, by_weight);
        };
        const auto is_label_var = [this](int32_t lit) { return instance.is_label(lit >> 1); };
        // Replaces not t by not g in clause p, drops t's unit soft clause and fixes t to true in
        // the trace. The literal c is in p and its negation in g's clause, which tells the trace
        // how the pair was linked. Both variables are marked because not g now stands in two
        // clauses, so neither may be shared again in this column.
        const auto share = [&](int32_t g, int32_t t, int32_t p, int32_t c) {
            marks[static_cast<size_t>(g >> 1)] = 1;
            marks[static_cast<size_t>(t >> 1)] = 1;
            instance.remove_literal(t ^ 1, p);
            instance.add_literal(g ^ 1, p);
            instance.remove_clause(clause_of(t));
            trace.push_conditional_pair(g, t, c);
            trace.push_fixed(t >> 1, (t & 1) ? 0 : 1);
            instance.label_mask[static_cast<size_t>(t >> 1)] &= ~((1u << k) | (1u << (16 + k)));
            ++shared;
        };
        // Pass over pairs (x or y or G-) and (not x or not y or t-).
        for (int32_t g : taken) {
            if (out_of_time(ticks)) return shared;
            if (marks[static_cast<size_t>(g >> 1)] || instance.occ(g ^ 1).empty()) continue;
            const int32_t h = clause_of(g ^ 1);
            const std::vector<int32_t> hl = instance.clause(h).lits;
            if (hl.size() != 3) continue;
            std::vector<int32_t> plain;
            for (int32_t l : hl)
                if (!is_label_var(l)) plain.push_back(l);
            if (plain.size() != 2) continue;
            const int32_t x = plain[0], y = plain[1];
            // A partner must hold both not x and not y, so walking the shorter of the two lists is
            // enough.
            const std::vector<int32_t> list =
                instance.occ(y ^ 1).size() < instance.occ(x ^ 1).size() ? instance.occ(y ^ 1) : instance.occ(x ^ 1);
            for (int32_t p : list) {
                const std::vector<int32_t>& pl = instance.clause(p).lits;
                if (pl.size() != 3) continue;
                int32_t label_lit = -1, labels = 0;
                std::vector<int32_t> others;
                bool other_column = false;
                for (int32_t l : pl) {
                    if (is_label_var(l)) {
                        ++labels;
                        label_lit = l;
                        if (folded(l >> 1) != (1u << k)) other_column = true;
                    } else {
                        others.push_back(l);
                    }
                }
                if (other_column || labels != 1 || others.size() != 2) continue;
                const int32_t t = label_lit ^ 1;
                if (t == g || marks[static_cast<size_t>(t >> 1)]) continue;
                if (unit_weight(g >> 1, k) != unit_weight(t >> 1, k)) continue;
                // If not t stood in a second clause, that clause would lose its way out once t is
                // fixed to true.
                if (instance.occ(t ^ 1).size() > 1) continue;
                // t must be the label literal whose unit soft clause carries the weight.
                const uint32_t tm = instance.label_mask[static_cast<size_t>(t >> 1)];
                if (!((t & 1) ? (tm & (1u << (16 + k))) : (tm & (1u << k)))) continue;
                if (instance.occ(t).size() != 1 || instance.clause(clause_of(t)).lits.size() != 1 ||
                    !instance.clause(clause_of(t)).is_soft())
                    continue;
                // Clause literals are in ascending order, so the wanted pair must be as well: x =
                // 2 and y = 5 ask for 3 and 4.
                std::vector<int32_t> want{x ^ 1, y ^ 1};
                std::sort(want.begin(), want.end());
                if (others != want) continue;
                share(g, t, p, others[0]);
                break;
            }
        }
        // Pass over complementary literals.
        for (int32_t g : taken) {
            if (out_of_time(ticks)) return shared;
            if (marks[static_cast<size_t>(g >> 1)] || instance.occ(g ^ 1).empty()) continue;
            const int32_t h = clause_of(g ^ 1);
            const uint64_t w = unit_weight(g >> 1, k);
            const std::vector<int32_t> hl = instance.clause(h).lits;
            bool done = false;
            for (int32_t m : hl) {
                if (m == (g ^ 1) || done) continue;
                // Candidates are labels of the same weight whose hard clause held the negation of
                // m when the index was built.
                const auto [first, last] = labels_of(w, m ^ 1);
                for (auto li = first; li != last; ++li) {
                    const int32_t u = li->label;
                    // The index is not updated by share, so each candidate is checked again for
                    // marks and for clauses that still exist.
                    if (marks[static_cast<size_t>(u >> 1)] || marks[static_cast<size_t>(g >> 1)]) continue;
                    if (instance.occ(u ^ 1).empty() || instance.occ(u).empty()) continue;
                    const int32_t d = clause_of(u ^ 1);
                    // Two labels in one clause have no complementary pair to rely on. This also
                    // rejects g itself.
                    if (d == h) continue;
                    const std::vector<int32_t>& dl = instance.clause(d).lits;
                    int32_t c = -1;
                    // Walks both sorted lists at once to find a literal of d whose negation is in
                    // h. For d = {0, 3} and h = {2, 9}, literal 0 asks for 1 and is passed, then 3
                    // asks for 2 and c becomes 3.
                    for (size_t i = 0, j = 0; i < dl.size() && j < hl.size();) {
                        const int32_t want = dl[i] ^ 1;
                        if (hl[j] == want) {
                            c = dl[i];
                            break;
                        }
                        if (hl[j] < want) ++j;
                        else ++i;
                    }
                    if (c < 0) continue;
                    share(g, u, d, c);
                    done = true;
                    break;
                }
            }
        }
    }
    return shared;
}

}  // namespace mxpr
