/*
 * Counts a weighted sum in rows of fresh variables, one row per kept literal, where s[i][j] is
 * forced true once the first i literals reach weight j. encode builds the rows and refuses a
 * literal that would take the sum past k, and it leaves the last row in sumOutputs. The two update
 * methods work on that row alone, so they have no effect until an encode has filled it.
 */
#include "maxsat/encodings/swc.h"

#include "framework/log.h"
#include "framework/memory_check.h"

namespace omsat {

namespace {

constexpr auto unit = bh::logs::unit_msat;
constexpr uint64_t overflow_limit = 2147483647u;

// The entries name the operation that refused the value.
#define SWC_OVERFLOW(v)                                                                                  \
    do {                                                                                                 \
        BH_LOG(bh::logs::error, unit, "Overflow in the Encoding (%zd)", static_cast<ssize_t>(v));        \
        BH_LOG(bh::logs::error, unit, "s UNKNOWN");                                                      \
        return false;                                                                                    \
    } while (0)

}  // namespace

void SWC::clear() {
    hasEncoding = false;
    sumOutputs.clear();
    currentBound = all_ones;
}

bool SWC::encode(lit_vector& lits, std::vector<uint64_t>& weights, uint64_t k) {
    if (k >= overflow_limit) SWC_OVERFLOW(k);
    hasEncoding = false;
    const lit_vector inLits = lits;
    const std::vector<uint64_t> inWeights = weights;
    lits.clear();
    weights.clear();
    for (size_t i = 0; i < inLits.size() && i < inWeights.size(); ++i) {
        const uint64_t w = inWeights[i];
        if (w == 0) continue;
        if (w >= overflow_limit) SWC_OVERFLOW(w);
        // Such a literal breaks the bound alone, so it is fixed false and left out. The rest have
        // 1 <= w <= k, which keeps the column k + 1 - w used below inside 1..k. With k = 0 nothing
        // is left and no counter is built.
        if (w > k) {
            emitUnit(inLits[i] ^ 1);
            continue;
        }
        lits.push_back(inLits[i]);
        weights.push_back(w);
    }
    const size_t n = lits.size();
    // A single literal of weight at most k cannot exceed the bound, so hasEncoding stays false.
    if (n <= 1) return true;
    // n * k counter variables and up to 3 n k clauses.
    const double cells = static_cast<double>(n) * static_cast<double>(k);
    if (!bh::sys::can_reserve(static_cast<size_t>(cells * 64.0))) {
        memoryStopped = true;
        BH_LOG(bh::logs::error, unit, "Error: not enough memory for the weight counter (%zd x %zd).",
               static_cast<ssize_t>(n), static_cast<ssize_t>(k));
        BH_LOG(bh::logs::error, unit, "s UNKNOWN");
        return false;
    }
    // s[i][j], i = 1..n, j = 1..k, at (i - 1) * k + (j - 1).
    lit_vector s;
    s.reserve(n * k);
    // Making the counter's variables takes as long as its clauses on large inputs: both look at the clock.
    const auto stopped = [this] {
        if (!outOfTime()) return false;
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
        return true;
    };
    for (size_t i = 0; i < n * k; ++i) {
        s.push_back(freshVariable());
        if (stopped()) return false;
    }
    auto at = [&](size_t i, uint64_t j) { return s[(i - 1) * k + (j - 1)]; };
    for (uint64_t j = 1; j <= k; ++j) sumOutputs.push_back(at(n, j));
    for (size_t i = 1; i <= n; ++i) {
        const Lit x = lits[i - 1];
        const uint64_t w = weights[i - 1];
        for (uint64_t j = 1; j <= k; ++j) {
            if (i >= 2) emitBinary(at(i - 1, j) ^ 1, at(i, j));
            if (j <= w) emitBinary(x ^ 1, at(i, j));
            // With k = 5 and w = 3, a previous sum of 2 plus x sets column 5. From j = 3 on the
            // target would lie past the row.
            if (i >= 2 && j + w <= k) emitTernary(at(i - 1, j) ^ 1, x ^ 1, at(i, j + w));
            if (stopped()) return false;
        }
        // Covers the sums the row cannot hold: with k = 5 and w = 3, a previous sum of 3 already
        // refuses x.
        if (i >= 2) emitBinary(at(i - 1, k + 1 - w) ^ 1, x ^ 1);
    }
    currentBound = k;
    hasEncoding = true;
    return true;
}

bool SWC::update(uint64_t k) {
    if (k >= overflow_limit) SWC_OVERFLOW(k);
    // Index i stands for a sum of at least i + 1: going from 5 to 3 fixes sumOutputs[3] and
    // sumOutputs[4]. Units are permanent, so a higher k later frees nothing.
    for (uint64_t i = k; i < currentBound && i < sumOutputs.size(); ++i) emitUnit(sumOutputs[i] ^ 1);
    currentBound = k;
    return true;
}

bool SWC::updateAssumps(lit_vector& assumps, uint64_t k) {
    if (k >= overflow_limit) SWC_OVERFLOW(k);
    // Adds only the outputs between k and the previous bound, so the literals from earlier calls
    // must stay in assumps for the whole bound to hold.
    for (uint64_t i = k; i < currentBound && i < sumOutputs.size(); ++i) assumps.push_back(sumOutputs[i] ^ 1);
    currentBound = k;
    return true;
}

}  // namespace omsat
