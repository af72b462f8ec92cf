/*
 * Sends clauses that make outputs count the true inputs in unary: output i must be true once at
 * least i + 1 inputs are, so denying output k allows at most k. encode pads the inputs to full
 * blocks, buildNetwork sorts each block with halfSort and joins the blocks with simplifiedMerge,
 * and update denies further outputs later. The network's clauses run from inputs to outputs only,
 * so it restricts nothing until encode sends the unit clauses at its end.
 */
#include "maxsat/encodings/card_networks.h"

#include <cmath>

#include "framework/log.h"
#include "framework/memory_check.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
}

void CNetworks::clear() {
    hasEncoding = false;
    currentBound = all_ones;
    networkOutputs.clear();
    stopped = false;
}

// outOfTime looks at the clock on one call in 1024 and may answer false right after a true, so the
// first true is kept here and the whole recursion unwinds.
bool CNetworks::stopNow() {
    if (!stopped && outOfTime()) stopped = true;
    return stopped;
}

bool CNetworks::encode(const lit_vector& lits, uint64_t k) {
    currentBound = k;
    networkOutputs.clear();
    if (k == 0) {
        for (Lit x : lits) emitUnit(x ^ 1);
        return true;
    }
    // No input: nothing can be true, nothing to encode.
    if (lits.empty()) return true;
    // p is the smallest power of two above k, and the filler brings the inputs to a multiple of
    // it: k = 5 with 10 inputs gives p = 8 and 6 filler literals.
    const double pd = std::pow(2.0, std::floor(std::log2(static_cast<double>(k))) + 1.0);
    const double n = static_cast<double>(lits.size());
    const double filler = std::ceil(n / pd) * pd - n;
    // The network has about (inputs + filler) * log^2 p gates; ask first.
    const double gates = (n + filler) * (std::log2(pd) + 1.0) * (std::log2(pd) + 1.0);
    if (!(pd < 1e15) || !bh::sys::can_reserve(static_cast<size_t>(gates * 64.0))) {
        memoryStopped = true;
        BH_LOG(bh::logs::error, unit, "Error: cardinality network for bound %zd over %zd inputs is too large.",
               static_cast<ssize_t>(k), static_cast<ssize_t>(lits.size()));
        return false;
    }
    const uint64_t p = static_cast<uint64_t>(pd);
    lit_vector w = lits;
    lit_vector units;
    for (uint64_t i = 0; i < static_cast<uint64_t>(filler); ++i) {
        const Lit v = freshVariable();
        w.push_back(v);
        units.push_back(v ^ 1);
    }
    for (uint64_t i = 0; i < p; ++i) networkOutputs.push_back(freshVariable());
    for (uint64_t i = k; i < p; ++i) units.push_back(networkOutputs[i] ^ 1);
    stopped = false;
    buildNetwork(w, networkOutputs, p);
    if (stopped) {
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
        networkOutputs.clear();
        return false;
    }
    for (Lit u : units) emitUnit(u);
    hasEncoding = true;
    return true;
}

// Denies only the outputs between the new and the previous bound: from 5 to 3 these are outputs 3
// and 4. A larger k sends nothing and cannot lift the earlier units.
void CNetworks::update(uint64_t k) {
    // Outputs exist only after a network was built.
    for (uint64_t i = k; i < currentBound && i < networkOutputs.size(); ++i) emitUnit(networkOutputs[i] ^ 1);
    currentBound = k;
}

// a holds a multiple of m literals, and each call splits off one block of m. Merging two sequences
// of m yields m + 1 outputs, hence the extra variable behind c, which the caller does not see.
void CNetworks::buildNetwork(const lit_vector& a, const lit_vector& c, uint64_t m) {
    if (stopNow()) return;
    if (a.size() == m) {
        halfSort(a, c);
        return;
    }
    lit_vector a1, a2, c1, c2;
    for (uint64_t i = 0; i < m; ++i) {
        a1.push_back(a[i]);
        c1.push_back(freshVariable());
        c2.push_back(freshVariable());
    }
    for (size_t i = m; i < a.size(); ++i) a2.push_back(a[i]);
    lit_vector c3 = c;
    c3.push_back(freshVariable());
    buildNetwork(a1, c1, m);
    buildNetwork(a2, c2, m);
    simplifiedMerge(c1, c2, c3);
}

void CNetworks::halfSort(const lit_vector& a, const lit_vector& c) {
    if (stopNow()) return;
    if (a.size() == 2) {
        mergeBase(a[0], a[1], c);
        return;
    }
    const size_t h = a.size() / 2;
    lit_vector a1, a2, d1, d2;
    for (size_t i = 0; i < h; ++i) {
        a1.push_back(a[i]);
        d2.push_back(freshVariable());
        d1.push_back(freshVariable());
    }
    for (size_t i = h; i < a.size(); ++i) a2.push_back(a[i]);
    halfSort(a1, d1);
    halfSort(a2, d2);
    halfMerge(d1, d2, c);
}

void CNetworks::mergeBase(Lit a, Lit b, const lit_vector& c) {
    emitTernary(a ^ 1, b ^ 1, c[1]);
    emitBinary(a ^ 1, c[0]);
    emitBinary(b ^ 1, c[0]);
}

// Odd-even merge of two sorted halves: d merges the entries at even indexes, e the others. Each
// pair d[i], e[i - 1] then gives its disjunction to c[2i - 1] and its conjunction to c[2i].
void CNetworks::halfMerge(const lit_vector& a, const lit_vector& b, const lit_vector& c) {
    if (stopNow()) return;
    const size_t n = a.size();
    if (n == 1) {
        mergeBase(a[0], b[0], c);
        return;
    }
    lit_vector aOdd, aEven, bOdd, bEven;
    for (size_t i = 0; i < n; ++i) {
        (i % 2 == 0 ? aOdd : aEven).push_back(a[i]);
        (i % 2 == 0 ? bOdd : bEven).push_back(b[i]);
    }
    lit_vector d, e;
    d.push_back(c[0]);
    for (size_t i = 1; i < n; ++i) d.push_back(freshVariable());
    for (size_t i = 1; i < n; ++i) e.push_back(freshVariable());
    e.push_back(c[2 * n - 1]);
    for (size_t i = 1; i < n; ++i) {
        emitTernary(d[i] ^ 1, e[i - 1] ^ 1, c[2 * i]);
        emitBinary(d[i] ^ 1, c[2 * i - 1]);
        emitBinary(e[i - 1] ^ 1, c[2 * i - 1]);
    }
    halfMerge(aOdd, bOdd, d);
    halfMerge(aEven, bEven, e);
}

// Keeps n + 1 outputs instead of 2n, so each half needs n / 2 + 1. The last entry of e only gives
// the recursive call its full length.
void CNetworks::simplifiedMerge(const lit_vector& a, const lit_vector& b, const lit_vector& c) {
    if (stopNow()) return;
    const size_t n = a.size();
    if (n == 1) {
        mergeBase(a[0], b[0], c);
        return;
    }
    lit_vector aOdd, aEven, bOdd, bEven;
    for (size_t i = 0; i < n; ++i) {
        (i % 2 == 0 ? aOdd : aEven).push_back(a[i]);
        (i % 2 == 0 ? bOdd : bEven).push_back(b[i]);
    }
    const size_t h = n / 2;
    lit_vector d, e;
    d.push_back(c[0]);
    for (size_t i = 0; i < h; ++i) d.push_back(freshVariable());
    for (size_t i = 0; i <= h; ++i) e.push_back(freshVariable());
    for (size_t i = 1; i <= h; ++i) {
        emitTernary(d[i] ^ 1, e[i - 1] ^ 1, c[2 * i]);
        emitBinary(d[i] ^ 1, c[2 * i - 1]);
        emitBinary(e[i - 1] ^ 1, c[2 * i - 1]);
    }
    simplifiedMerge(aOdd, bOdd, d);
    simplifiedMerge(aEven, bEven, e);
}

}  // namespace omsat
