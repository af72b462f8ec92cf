// Letter v: bounded variable elimination, with gate definitions.

#include <algorithm>
#include <map>
#include <set>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

// Eliminates non-label variables by replacing their clauses with the resolvents, as long as the
// clause count stays within a bound. eliminate_variables chooses candidates and eliminate_variable
// does the work, first asking find_definition whether some clauses define the variable as an XOR,
// AND, OR or if-then-else gate, which makes many resolvents unnecessary. Clauses saved by one
// elimination are credited to elimination_growth_balance, and later eliminations may spend that
// credit. The order of candidates therefore affects which variables go.
constexpr int32_t bve_index = 3;

}  // namespace

int32_t Preprocessor::eliminate_variables() {
    TechniqueLog& log = technique_log;
    log.start_technique(bve_index);
    if (!log.has_time(bve_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.touched_variables("BVE");
    const auto occ_count = [this](int32_t v) { return instance.occ(2 * v).size() + instance.occ(2 * v + 1).size(); };
    // Without a time limit the candidates keep the tracker's order.
    if (!log.unlimited()) {
        std::sort(cand.begin(), cand.end(), [&](int32_t a, int32_t b) { return occ_count(a) < occ_count(b); });
        if (settings.eliminate_most_occurring_first)
            std::sort(cand.begin(), cand.end(), [&](int32_t a, int32_t b) { return occ_count(a) > occ_count(b); });
    }
    int32_t count = 0;
    bool full = true;
    if (sampling(cand.size())) {
        for (int32_t i = 0; i < settings.sample_rounds && log.has_time(bve_index); ++i) {
            const int32_t v = cand[draw_below(cand.size())];
            if (!instance.is_label(v) && !instance.is_unused(v) && eliminate_variable(v)) ++count;
        }
        // The full pass is skipped when the sample eliminated nothing.
        full = count != 0;
    }
    if (full) {
        for (int32_t v : cand) {
            if (!log.has_time(bve_index)) break;
            if (instance.is_label(v) || instance.is_unused(v)) continue;
            if (eliminate_variable(v)) ++count;
        }
    }
    log.stop_timer();
    return count;
}

// Builds a 64-bit set of literals per clause, leaving v out. With s = 1 each literal is negated
// first, so literal 71 on the N side and literal 70 on the P side both set bit 6. If two such sets
// share no bit, the clauses cannot clash on another variable and their resolvent is certainly no
// tautology. A shared bit proves nothing, since literals 64 apart collide.
void Preprocessor::clause_signatures(const std::vector<int32_t>& list, int32_t v, int32_t s,
                                     std::vector<uint64_t>& out) const {
    out.clear();
    for (int32_t c : list) {
        uint64_t w = 0;
        for (int32_t l : instance.clause(c).lits)
            if ((l >> 1) != v) w |= uint64_t(1) << ((l ^ s) & 63);
        out.push_back(w);
    }
}

// Returns false and leaves the instance unchanged if there would be more resolvents than bound.
// All resolvents are built before the first clause is removed, which makes backing out free.
bool Preprocessor::eliminate_variable(int32_t v) {
    // These are copies because the lists are still needed while the clauses are being removed.
    const std::vector<int32_t> P = instance.occ(2 * v);
    const std::vector<int32_t> N = instance.occ(2 * v + 1);
    // With 3 and 4 clauses, a balance of 5 and a limit of 2, up to 9 resolvents are accepted.
    const int64_t bound = static_cast<int64_t>(P.size() + N.size()) +
                          std::min(elimination_growth_limit, elimination_growth_balance);
    std::vector<uint8_t> gate_p(P.size(), 0), gate_n(N.size(), 0);
    bool gate = false;
    if (settings.eliminate_with_definitions) {
        std::vector<int32_t> def;
        if (find_definition(v, def) && !def.empty()) {
            // Sorted for the binary searches that mark which clauses belong to the gate.
            std::sort(def.begin(), def.end());
            gate = true;
            for (size_t i = 0; i < P.size(); ++i) gate_p[i] = std::binary_search(def.begin(), def.end(), P[i]);
            for (size_t i = 0; i < N.size(); ++i) gate_n[i] = std::binary_search(def.begin(), def.end(), N[i]);
        }
    }
    if (bound >= settings.eliminate_filter_bound) {
        std::vector<uint64_t> sp, sn;
        clause_signatures(P, v, 0, sp);
        clause_signatures(N, v, 1, sn);
        int64_t sure = 0;
        for (size_t i = 0; i < P.size(); ++i)
            for (size_t k = 0; k < N.size(); ++k) {
                // With a gate only pairs of one gate clause and one other clause are resolved;
                // resolvents within either group follow from the rest.
                if (gate && gate_p[i] == gate_n[k]) continue;
                // Counts only pairs sure to yield a resolvent, so crossing the bound here means
                // the full construction would fail as well.
                if ((sp[i] & sn[k]) == 0 && ++sure > bound) return false;
            }
    }
    std::vector<std::vector<int32_t>> resolvents;
    std::vector<int32_t> r;
    for (size_t i = 0; i < P.size(); ++i) {
        const std::vector<int32_t>& a = instance.clause(P[i]).lits;
        for (size_t k = 0; k < N.size(); ++k) {
            if (gate && gate_p[i] == gate_n[k]) continue;
            const std::vector<int32_t>& b = instance.clause(N[k]).lits;
            r.clear();
            bool taut = false;
            size_t x = 0, y = 0;
            // Merges two sorted clauses and takes a shared literal once. A literal and its
            // negation are neighbours in this order, so looking at the last entry of r finds every
            // tautology: for v = 0, {0, 4} and {1, 5} give r = {4}, and then 5 meets 4.
            while (x < a.size() || y < b.size()) {
                int32_t l;
                if (y == b.size() || (x < a.size() && a[x] < b[y])) l = a[x++];
                else if (x == a.size() || b[y] < a[x]) l = b[y++];
                else {
                    l = a[x++];
                    ++y;
                }
                if ((l >> 1) == v) continue;
                if (!r.empty() && r.back() == (l ^ 1)) {
                    taut = true;
                    break;
                }
                r.push_back(l);
            }
            if (taut) continue;
            if (static_cast<int64_t>(resolvents.size()) >= bound) return false;
            resolvents.push_back(r);
        }
    }
    // The literals are copied before removal because the trace needs them. The ¬v side is enough
    // to choose a value: v must be false if one of these clauses has no other true literal and can
    // be true otherwise.
    std::vector<std::vector<int32_t>> negatives;
    negatives.reserve(N.size());
    for (int32_t c : N) negatives.push_back(instance.clause(c).lits);
    for (int32_t c : P) instance.remove_clause(c);
    for (int32_t c : N) instance.remove_clause(c);
    for (const auto& res : resolvents) instance.add_clause(res, {});
    trace.push_eliminated_variable(v, negatives);
    technique_log.add_removed_variables(1);
    // More resolvents than old clauses make the unsigned difference wrap, and the cast turns it
    // into the intended negative number. The balance then shrinks by that amount.
    const auto e = static_cast<int32_t>(P.size() + N.size() - resolvents.size());
    if (e != 0) technique_log.current_counters().clauses_removed += e;
    elimination_growth_balance += e;
    return true;
}

// Tries the gate types in a fixed order and returns the clauses of the first one found in out. A
// gathers the partners of ¬v in two-literal clauses and B those of v.
bool Preprocessor::find_definition(int32_t v, std::vector<int32_t>& out) {
    std::vector<int32_t> A, B;
    for (int32_t c : instance.occ(2 * v + 1)) {
        const std::vector<int32_t>& l = instance.clause(c).lits;
        if (l.size() == 2) A.push_back(l[0] == 2 * v + 1 ? l[1] : l[0]);
    }
    for (int32_t c : instance.occ(2 * v)) {
        const std::vector<int32_t>& l = instance.clause(c).lits;
        if (l.size() == 2) B.push_back(l[0] == 2 * v ? l[1] : l[0]);
    }
    std::sort(A.begin(), A.end());
    std::sort(B.begin(), B.end());
    out.clear();
    if (find_xor_definition(v, out) && !out.empty()) return true;
    out.clear();
    int32_t best = 0;
    // The long clause with v gives v as an AND of literals; the second call, with ¬v, gives ¬v as
    // one, so v is an OR. For v = 0, {0, 5, 7} with {1, 4} and {1, 6} means that v equals 4 ∧ 6.
    find_and_definition(2 * v, best, A, out);
    if (best != 0) return true;
    out.clear();
    best = 0;
    find_and_definition(2 * v + 1, best, B, out);
    if (best != 0) return true;
    out.clear();
    if (find_ite_definition(v, out)) return true;
    out.clear();
    return false;
}

// Looks for a long clause with o in which the negation of each other literal appears in others,
// that is, is implied by o. others must be sorted. best holds the number of inputs of the shortest
// gate so far, with 0 for none.
bool Preprocessor::find_and_definition(int32_t o, int32_t& best, const std::vector<int32_t>& others,
                                       std::vector<int32_t>& out) {
    for (int32_t c : instance.occ(o)) {
        const std::vector<int32_t>& l = instance.clause(c).lits;
        if (l.size() < 3) continue;
        // Only a strictly shorter clause replaces the gate already found.
        if (best != 0 && l.size() >= static_cast<size_t>(best) + 1) continue;
        bool ok = true;
        for (int32_t f : l)
            if (f != o && !std::binary_search(others.begin(), others.end(), f ^ 1)) {
                ok = false;
                break;
            }
        if (!ok) continue;
        best = static_cast<int32_t>(l.size()) - 1;
        out.clear();
        out.push_back(c);
        for (int32_t d : instance.occ(o ^ 1)) {
            const std::vector<int32_t>& dl = instance.clause(d).lits;
            if (dl.size() != 2) continue;
            const int32_t other = dl[0] == (o ^ 1) ? dl[1] : dl[0];
            if (std::binary_search(l.begin(), l.end(), other ^ 1)) out.push_back(d);
        }
    }
    return !out.empty();
}

// An XOR of v with k other variables takes 2^k clauses of width k + 1, half of them with v and
// half with ¬v. Counting literals first discards clauses that cannot belong to such a set before
// they are grouped by variables.
bool Preprocessor::find_xor_definition(int32_t v, std::vector<int32_t>& out) {
    const std::vector<int32_t>& P = instance.occ(2 * v);
    const std::vector<int32_t>& N = instance.occ(2 * v + 1);
    if (P.size() < 2 || N.size() < 2) return false;
    const size_t m = std::min(P.size(), N.size());
    int32_t wmax = 3;
    if (m >= 4) {
        int32_t lg = 0;
        while ((size_t(1) << (lg + 1)) <= m) ++lg;
        // Width w needs 2^(w - 2) clauses on each side, so a smaller side of 8 clauses allows
        // widths up to 5.
        wmax = lg + 2;
    }
    // counts[side][(w, literal)]
    std::map<std::pair<int32_t, int32_t>, int32_t> counts[2];
    for (int side = 0; side < 2; ++side)
        for (int32_t c : side == 0 ? P : N) {
            const auto w = static_cast<int32_t>(instance.clause(c).lits.size());
            if (w < 3 || w > wmax) continue;
            for (int32_t l : instance.clause(c).lits) ++counts[side][{w, l}];
        }
    std::vector<std::pair<std::vector<int32_t>, int32_t>> records;
    for (int side = 0; side < 2; ++side)
        for (int32_t c : side == 0 ? P : N) {
            const std::vector<int32_t>& l = instance.clause(c).lits;
            const auto w = static_cast<int32_t>(l.size());
            if (w < 3 || w > wmax) continue;
            // In a complete XOR each other literal occurs in half of the clauses of a side: once
            // for width 3, twice for width 4.
            const int32_t need = 1 << (w - 3);
            bool ok = true;
            std::vector<int32_t> vars;
            for (int32_t x : l) {
                if ((x >> 1) == v) continue;
                const auto a = counts[0].find({w, x});
                const auto b = counts[1].find({w, x});
                if (a == counts[0].end() || a->second < need || b == counts[1].end() || b->second < need) {
                    ok = false;
                    break;
                }
                vars.push_back(x >> 1);
            }
            if (ok) records.emplace_back(vars, c);
        }
    // Sorting brings clauses over the same variables together; clause literals are sorted, so
    // equal sets compare equal.
    std::sort(records.begin(), records.end());
    for (size_t g = 0; g < records.size();) {
        size_t e = g;
        while (e < records.size() && records[e].first == records[g].first) ++e;
        const auto k = static_cast<int32_t>(records[g].first.size());
        if (k < 30 && e - g >= (size_t(1) << k)) {
            std::vector<int32_t> lists[4];  // even/n, even/p, odd/n, odd/p
            for (uint32_t pattern = 0; pattern < (1u << k); ++pattern) {
                // One slot per parity and side for each sign pattern, so a duplicate clause
                // overwrites its twin and is not counted twice.
                int32_t last[4] = {-1, -1, -1, -1};
                for (size_t i = g; i < e; ++i) {
                    const std::vector<int32_t>& l = instance.clause(records[i].second).lits;
                    uint32_t pat = 0;
                    int32_t idx = 0;
                    bool has_p = false;
                    int32_t negs = 0;
                    for (int32_t x : l) {
                        if (x & 1) ++negs;
                        if ((x >> 1) == v) {
                            has_p = (x & 1) == 0;
                            continue;
                        }
                        if (x & 1) pat |= 1u << idx;
                        ++idx;
                    }
                    if (pat != pattern) continue;
                    last[((negs & 1) ? 2 : 0) + (has_p ? 1 : 0)] = records[i].second;
                }
                for (int q = 0; q < 4; ++q)
                    if (last[q] >= 0) lists[q].push_back(last[q]);
            }
            const size_t half = size_t(1) << (k - 1);
            // An even number of negations in each clause rules out every assignment with an even
            // number of true variables. For k = 2 these are (v ∨ a ∨ b), (v ∨ ¬a ∨ ¬b), (¬v ∨ a ∨
            // ¬b) and (¬v ∨ ¬a ∨ b), so v is true exactly when a equals b.
            if (lists[0].size() == half && lists[1].size() == half) {
                out = lists[0];
                out.insert(out.end(), lists[1].begin(), lists[1].end());
                return true;
            }
            if (lists[2].size() == half && lists[3].size() == half) {
                out = lists[2];
                out.insert(out.end(), lists[3].begin(), lists[3].end());
                return true;
            }
        }
        g = e;
    }
    return false;
}

// Searches for (v ∨ x ∨ y), (¬v ∨ x ∨ ¬y), (v ∨ ¬x ∨ z) and (¬v ∨ ¬x ∨ ¬z). They make v equal to
// ¬y when x is false and to ¬z when x is true.
bool Preprocessor::find_ite_definition(int32_t v, std::vector<int32_t>& out) {
    const int32_t p = 2 * v, n = 2 * v + 1;
    // index[x][y] = clause (v-literal, x, y) of the side.
    std::map<int32_t, std::map<int32_t, int32_t>> ip, in;
    int32_t tp = 0, tn = 0;
    const auto fill = [this](int32_t lit, std::map<int32_t, std::map<int32_t, int32_t>>& idx, int32_t& three) {
        for (int32_t c : instance.occ(lit)) {
            const std::vector<int32_t>& l = instance.clause(c).lits;
            if (l.size() != 3) continue;
            ++three;
            int32_t o[2], k = 0;
            for (int32_t x : l)
                if (x != lit) o[k++] = x;
            if (k != 2) continue;
            // Each clause is filed under both of its other literals, since either may turn out to
            // be the selector. emplace keeps the first clause of a duplicate pair.
            idx[o[0]].emplace(o[1], c);
            idx[o[1]].emplace(o[0], c);
        }
    };
    fill(p, ip, tp);
    fill(n, in, tn);
    if (tp < 2 || tn < 2) return false;
    for (const auto& [x, ys] : ip) {
        const auto nx = in.find(x);
        if (nx == in.end()) continue;
        int32_t y = -1;
        // Walks from the largest literal down and stops at the first y whose negation completes
        // the ¬v side.
        for (auto it = ys.rbegin(); it != ys.rend(); ++it)
            if (nx->second.count(it->first ^ 1)) {
                y = it->first;
                break;
            }
        if (y < 0) continue;
        const auto px = ip.find(x ^ 1);
        const auto nnx = in.find(x ^ 1);
        if (px == ip.end() || nnx == in.end()) continue;
        int32_t z = -1;
        for (auto it = px->second.rbegin(); it != px->second.rend(); ++it)
            if (nnx->second.count(it->first ^ 1)) {
                z = it->first;
                break;
            }
        if (z < 0) continue;
        out = {ys.at(y), nx->second.at(y ^ 1), px->second.at(z), nnx->second.at(z ^ 1)};
        return true;
    }
    return false;
}

}  // namespace mxpr
