// Letter a: bounded variable addition.

#include <algorithm>
#include <utility>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

constexpr int32_t bva_index = 10;
constexpr uint64_t bva_prime = 1000000007ull;

// Order-dependent polynomial hash of a clause without one literal, wrapping modulo 2^64. For {2,
// 5, 9} with 5 skipped it is 2 * prime + 9. It must produce the same keys as bva_hash_clause, or
// the partner lookup misses.
uint64_t remainder_key(const std::vector<int32_t>& lits, int32_t skip) {
    uint64_t key = 0;
    for (int32_t l : lits)
        if (l != skip) key = key * bva_prime + static_cast<uint64_t>(static_cast<int64_t>(l));
    return key;
}

}  // namespace

// Returns the literal that d has in place of lit when the clauses otherwise agree, or -1. With c =
// {2, 6, 9}, d = {4, 6, 9} and lit = 2 the merge over the sorted lists returns 4.
int32_t Preprocessor::differing_literal(int32_t c, int32_t d, int32_t lit) const {
    const std::vector<int32_t>& C = instance.clause(c).lits;
    const std::vector<int32_t>& D = instance.clause(d).lits;
    if (C.size() != D.size()) return -1;
    int32_t x = -1;
    bool saw_c = false;
    size_t i = 0, j = 0;
    while (i < C.size() || j < D.size()) {
        if (j == D.size() || (i < C.size() && C[i] < D[j])) {
            if (C[i] != lit) return -1;
            saw_c = true;
            ++i;
        } else if (i == C.size() || D[j] < C[i]) {
            if (x != -1) return -1;
            x = D[j];
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    // Identical clauses reach this point without lit having been seen as a difference, so a clause
    // is not its own partner.
    return saw_c ? x : -1;
}

// Counts one key per literal left out, n keys for n literals, in linear time through prefix and
// suffix hashes. Units are skipped, as their remainder would be empty.
void Preprocessor::bva_hash_clause(int32_t c, std::unordered_map<uint64_t, int32_t>& hashes) {
    const std::vector<int32_t>& lit = instance.clause(c).lits;
    const size_t n = lit.size();
    if (n < 2) return;
    bva_suffix.assign(n + 1, 0);
    bva_powers.assign(n + 1, 0);
    bva_powers[n] = 1;
    uint64_t p = 1;
    for (size_t i = n; i-- > 0;) {
        bva_suffix[i] = bva_suffix[i + 1] + p * static_cast<uint64_t>(static_cast<int64_t>(lit[i]));
        p *= bva_prime;
        bva_powers[i] = p;
    }
    // bva_powers[i] = prime^(n - i); suffix[i] folds lit[i..n-1].
    ++hashes[bva_suffix[1]];
    uint64_t prefix = 0;
    // Step j leaves out lit[j + 1]. For n = 3 and j = 0 the key is lit[0] * prime + lit[2], which
    // is what remainder_key gives when it skips lit[1].
    for (size_t j = 0; j + 1 < n; ++j) {
        prefix = prefix * bva_prime + static_cast<uint64_t>(static_cast<int64_t>(lit[j]));
        ++hashes[prefix * bva_powers[j + 2] + bva_suffix[j + 2]];
    }
}

// Brings the remainder counts up to date for changed clauses first, since bva_on_literal uses them
// to rule out clauses without a partner. Literals with fewer than two clauses are passed over.
int32_t Preprocessor::bounded_variable_addition() {
    TechniqueLog& log = technique_log;
    log.start_technique(bva_index);
    if (!log.has_time(bva_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.touched_literals("BVA");
    const std::vector<int32_t> to_hash = instance.tracker.changed_clauses("BVAhash");
    for (int32_t c : to_hash) {
        if (!log.has_time(bva_index)) break;
        if (!instance.is_removed(c)) bva_hash_clause(c, bva_hashes);
    }
    if (!log.unlimited())
        std::sort(cand.begin(), cand.end(),
                  [this](int32_t a, int32_t b) { return instance.occ(a).size() > instance.occ(b).size(); });
    int32_t sum = 0;
    for (int32_t l : cand) {
        if (!log.has_time(bva_index)) break;
        if (instance.occ(l).size() >= 2) sum += bva_on_literal(l, bva_hashes);
    }
    // Clauses made during this pass are hashed where they are made, so the stamp moves past them
    // to avoid counting them again at the next call.
    instance.tracker.last_call["BVAhash"] = instance.tracker.stamp;
    log.stop_timer();
    return sum;
}

// Looks for a grid of clauses, each literal of L combined with each remainder from K, and replaces
// it through a fresh variable. Three literals and four remainders need 12 clauses before and 3 + 4
// = 7 after. L and K grow and shrink greedily while the saving rises.
int32_t Preprocessor::bva_on_literal(int32_t l, std::unordered_map<uint64_t, int32_t>& hashes) {
    remove_duplicate_clauses();
    std::vector<int32_t> L{l};
    std::vector<int32_t> K = instance.occ(l);
    int32_t best = 0, S = 0;
    std::vector<std::pair<int32_t, int32_t>> P;
    // Any partner of c keeps all its literals except l, so it must appear in the list of each of
    // them. Scanning the shortest list is enough. The clause needs at least two literals.
    const auto pivot_of = [this, l](int32_t c) {
        const std::vector<int32_t>& cl = instance.clause(c).lits;
        int32_t piv = cl[0] == l ? cl[1] : cl[0];
        for (int32_t x : cl)
            if (x != l && instance.occ(x).size() < instance.occ(piv).size()) piv = x;
        return piv;
    };
    for (;;) {
        P.clear();
        for (int32_t c : K) {
            if (instance.clause(c).lits.size() == 1) continue;
            if (!hashes.empty()) {
                const uint64_t key = remainder_key(instance.clause(c).lits, l);
                // A count of 1 comes from c itself, so no other clause has this remainder and the
                // search for partners is skipped.
                if (hashes[key] == 1) continue;
            }
            const int32_t piv = pivot_of(c);
            for (int32_t d : instance.occ(piv)) {
                const int32_t x = differing_literal(c, d, l);
                if (x != -1) P.emplace_back(x, c);
            }
        }
        if (P.empty()) break;
        std::sort(P.begin(), P.end());
        P.erase(std::unique(P.begin(), P.end()), P.end());
        for (const auto& [x, c] : P) {
            if (x != (l ^ 1)) continue;
            for (int32_t d : instance.occ(l ^ 1)) {
                if (differing_literal(c, d, l) != (l ^ 1)) continue;
                // c and d differ only in the sign of l, so together they imply the common
                // remainder: d goes and c loses l. This ends the attempt for l, because the
                // collected P and K no longer match the clauses.
                instance.remove_clause(d);
                instance.remove_literal(l, c);
                if (!hashes.empty()) bva_hash_clause(c, hashes);
                return 1;
            }
            break;
        }
        // L must be sorted for the binary searches below, and P is sorted by literal, so the
        // matches of one literal form a run.
        std::sort(L.begin(), L.end());
        int32_t mx = -1, mlen = 0;
        for (size_t i = 0; i < P.size();) {
            size_t e = i;
            while (e < P.size() && P[e].first == P[i].first) ++e;
            const int32_t x = P[i].first;
            if (!std::binary_search(L.begin(), L.end(), x) && static_cast<int32_t>(e - i) > mlen) {
                mlen = static_cast<int32_t>(e - i);
                mx = x;
            }
            i = e;
        }
        if (mx < 0) break;
        // The saving if the best literal joins L. With two literals in L and four matches it is 2
        // * 3 - 1 = 5, the same as 12 clauses replaced by 7.
        const int32_t r = static_cast<int32_t>(L.size()) * (mlen - 1) - S - 1;
        if (r > best) {
            best = r;
            L.push_back(mx);
            K.clear();
            for (const auto& [x, c] : P)
                if (x == mx) K.push_back(c);
            continue;
        }
        // Second attempt when the plain extension does not pay: clauses of K that contain the
        // negation of x also count for x.
        int32_t run_best = r, bx = -1, bt = 0;
        for (size_t i = 0; i < P.size();) {
            size_t e = i;
            while (e < P.size() && P[e].first == P[i].first) ++e;
            const int32_t x = P[i].first;
            int32_t t = 0;
            for (int32_t c : K)
                if (instance.clause(c).contains(x ^ 1)) ++t;
            for (size_t q = i; q < e; ++q) {
                const int32_t k = static_cast<int32_t>(q - i);
                // Replacing l by x in a clause with the negation of x gives a tautology, so t grid
                // cells need no clause but also save none. With |L| = 2, t = 1 and k = 2 the
                // saving is 6 - 1 - 1 = 4 when S is 0. S carries such cells from earlier steps.
                const int32_t J = static_cast<int32_t>(L.size()) * (t + k) - t - S - 1;
                if (!std::binary_search(L.begin(), L.end(), x) && J > run_best) {
                    run_best = J;
                    bx = x;
                    bt = t;
                }
            }
            i = e;
        }
        if (run_best <= best || bx < 0) break;
        best = run_best;
        L.push_back(bx);
        std::vector<int32_t> nk;
        for (int32_t c : K)
            if (instance.clause(c).contains(bx ^ 1)) nk.push_back(c);
        for (const auto& [x, c] : P)
            if (x == bx) nk.push_back(c);
        K.swap(nk);
        S += bt;
    }
    if (best == 0) return 0;
    std::sort(L.begin(), L.end());
    std::vector<int32_t> R;
    for (int32_t c : K) {
        R.push_back(c);
        const int32_t piv = pivot_of(c);
        for (int32_t d : instance.occ(piv)) {
            const int32_t x = differing_literal(c, d, l);
            if (x != -1 && std::binary_search(L.begin(), L.end(), x)) R.push_back(d);
        }
    }
    // A clause can be gathered more than once; duplicates would inflate the net count computed
    // from R.size() below.
    std::sort(R.begin(), R.end());
    R.erase(std::unique(R.begin(), R.end()), R.end());
    const int32_t nv = instance.add_variable();
    for (int32_t y : L) {
        // These clauses say that y or the new variable holds; the ones below hold each remainder
        // or its negation. Resolving the two on nv gives back the clauses in R.
        instance.add_clause({y, 2 * nv}, {});
        if (!hashes.empty()) bva_hash_clause(instance.clause_count() - 1, hashes);
    }
    for (int32_t c : K) {
        std::vector<int32_t> lits;
        for (int32_t x : instance.clause(c).lits)
            if (!std::binary_search(L.begin(), L.end(), x)) lits.push_back(x);
        lits.push_back(2 * nv + 1);
        instance.add_clause(lits, {});
        if (!hashes.empty()) bva_hash_clause(instance.clause_count() - 1, hashes);
    }
    // The old clauses go last, since the loop above still reads the literals of those in K.
    for (int32_t c : R) instance.remove_clause(c);
    // Net change in clauses: 12 removed against 3 + 4 added gives 5. The added variable is booked
    // as minus one removed variable.
    const int32_t n = static_cast<int32_t>(R.size()) - static_cast<int32_t>(L.size()) - static_cast<int32_t>(K.size());
    if (n != 0) technique_log.current_counters().clauses_removed += n;
    technique_log.current_counters().variables_removed -= 1;
    return n;
}

}  // namespace mxpr
