/*
 * Counts true literals with a binary tree whose nodes merge two unary counts; within the bound,
 * rootOutputs[i] is forced true once more than i inputs are. buildParts makes the tree through
 * buildTree and linkNode, and update then denies the outputs from index k on, by units or by
 * assumptions as incrementalStrategy says. Under strategy 3 linkNode also stores each node, which
 * extendStoredNodes and add depend on. The stopped flag is shared by these steps: once stopNow
 * sets it, a build in progress unwinds and reports false.
 */
#include "maxsat/encodings/totalizer.h"

#include <algorithm>

#include "framework/log.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
}

void Totalizer::clear() {
    hasEncoding = false;
    currentBound = all_ones;
    rootOutputs.clear();
    encodedInputs.clear();
    inputLits.clear();
    blockingLit = lit_undef;
    retiredBlockingLits.clear();
    // Swapping with an empty vector gives the memory back, which clear() alone would not do.
    std::vector<lit_vector>().swap(storedLeft);
    std::vector<lit_vector>().swap(storedRight);
    std::vector<lit_vector>().swap(storedOutputs);
    storedBounds.clear();
    builtOnce = false;
    stopped = false;
}

bool Totalizer::stopNow() {
    // The flag latches, so the warning is logged once and the callers up the recursion see the
    // stop without asking the clock again.
    if (!stopped && outOfTime()) {
        stopped = true;
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
    }
    return stopped;
}

// The clause of one (i, j) pair of a node: i true inputs on the left and j
// on the right give at least i + j true below the node.
void Totalizer::linkPair(const lit_vector& a, const lit_vector& b, const lit_vector& c, size_t i, size_t j) {
    // Callers must skip i = j = 0, which would index before the start of both lists. A blockingLit
    // that is set joins each clause, so making it true switches the whole tree off.
    if (i > 0 && j == 0)
        emitBinary(a[i - 1] ^ 1, c[i - 1], blockingLit);
    else if (i == 0 && j > 0)
        emitBinary(b[j - 1] ^ 1, c[j - 1], blockingLit);
    else
        emitTernary(a[i - 1] ^ 1, b[j - 1] ^ 1, c[i + j - 1], blockingLit);
}

void Totalizer::linkNode(const lit_vector& a, const lit_vector& b, const lit_vector& c) {
    // The bound is kept with the node so that extendStoredNodes can later send just the pairs left
    // out here.
    if (incrementalStrategy == 3) {
        storedLeft.push_back(a);
        storedRight.push_back(b);
        storedOutputs.push_back(c);
        storedBounds.push_back(currentBound);
    }
    // Sums above the bound plus one get no clause (the bound read signed).
    const int64_t k = static_cast<int64_t>(currentBound);
    // An all_ones bound reads as -1, which gives a reach of 0 and no clauses at all.
    const uint64_t reach = k < 0 ? 0 : static_cast<uint64_t>(k) + 1;
    if (!roomFor((std::min<uint64_t>(a.size(), reach) + 1) * (std::min<uint64_t>(b.size(), reach) + 1))) {
        stopNow();
        return;
    }
    for (size_t i = 0; i <= a.size(); ++i) {
        if (static_cast<int64_t>(i) - 1 > k) break;
        for (size_t j = 0; j <= b.size(); ++j) {
            if (i + j == 0) continue;
            // With k = 2 the pairs go up to a sum of 3, which drives c[2], the first output that
            // update(2) denies. Larger sums force that output as well, through their smaller
            // pairs.
            if (static_cast<int64_t>(i + j) - 1 > k) break;
            if (stopNow()) return;
            linkPair(a, b, c, i, j);
        }
    }
}

void Totalizer::buildTree(const lit_vector& c) {
    if (stopped) return;
    const size_t n = c.size();
    const size_t s = n / 2;
    lit_vector left, right;
    left.reserve(s);
    right.reserve(n - s);
    for (size_t p = 0; p < n; ++p) {
        lit_vector& side = p < s ? left : right;
        const size_t width = p < s ? s : n - s;
        // A side of width one is a leaf and takes its literal from the back of inputLits, so that
        // list must hold as many literals as the root has outputs. Five outputs split into 2 and
        // 3, and the 3 into a leaf and a pair.
        if (width == 1) {
            side.push_back(inputLits.back());
            inputLits.pop_back();
        } else {
            side.push_back(freshVariable());
        }
    }
    if (left.size() > 1) buildTree(left);
    if (right.size() > 1) buildTree(right);
    // Linking after both children makes the root the last node stored, which add relies on.
    linkNode(left, right, c);
}

bool Totalizer::buildParts(const lit_vector& lits, uint64_t k, bool force) {
    rootOutputs.clear();
    hasEncoding = false;
    stopped = false;
    // With a bound of zero no tree is needed: the literals are fixed false for good and
    // hasEncoding stays false.
    if (k == 0) {
        for (Lit x : lits) emitUnit(x ^ 1);
        return true;
    }
    const uint64_t n = lits.size();
    // A bound equal to the count restricts nothing, so the tree is skipped, unless join forces it
    // or an incremental rebuild has to replace an earlier tree.
    if (!force && k == n && !(incrementalStrategy != 0 && builtOnce)) return true;
    for (uint64_t i = 0; i < n; ++i) rootOutputs.push_back(freshVariable());
    inputLits = lits;
    currentBound = k;
    if (incrementalStrategy == 1) {
        const Lit v = freshVariable();
        // The old tree's clauses remain in the solver, so its literal is kept for update to fix
        // true.
        if (blockingLit != lit_undef) retiredBlockingLits.push_back(blockingLit);
        blockingLit = v;
    }
    buildTree(rootOutputs);
    inputLits.clear();
    builtOnce = true;
    hasEncoding = true;
    encodedInputs = lits;
    return !stopped;
}

bool Totalizer::build(const lit_vector& lits, uint64_t k) { return buildParts(lits, k, false); }

void Totalizer::extendStoredNodes(uint64_t k) {
    const int64_t hi = static_cast<int64_t>(k);
    for (size_t t = 0; t < storedOutputs.size(); ++t) {
        const lit_vector& a = storedLeft[t];
        const lit_vector& b = storedRight[t];
        const lit_vector& c = storedOutputs[t];
        const int64_t m = static_cast<int64_t>(storedBounds[t]);
        // The node has its clauses up to this bound already; its stored bound
        // stays, so a lower bound now never makes a later update send a
        // clause twice.
        if (m >= hi) continue;
        for (size_t i = 0; i <= a.size(); ++i) {
            if (static_cast<int64_t>(i) - 1 > hi) break;
            for (size_t j = 0; j <= b.size(); ++j) {
                if (i + j == 0) continue;
                const int64_t s = static_cast<int64_t>(i + j) - 1;  // the sum minus one
                if (s > hi) break;
                // Index s is covered up to the stored bound. Going from m = 1 to k = 3 sends the
                // pairs with sums 3 and 4 only.
                if (s <= m) continue;
                if (stopNow()) return;
                linkPair(a, b, c, i, j);
            }
        }
        storedBounds[t] = k;
    }
}

bool Totalizer::update(uint64_t k, const lit_vector& lits, lit_vector& assumps) {
    stopped = false;
    switch (incrementalStrategy) {
    case 0:
        // Units cannot be taken back, so under this strategy the bound can only go down.
        for (uint64_t i = k; i < rootOutputs.size(); ++i) emitUnit(rootOutputs[i] ^ 1);
        return true;
    case 1: {
        assumps.clear();
        // These belong to trees replaced before this call. The one that build retires below is
        // fixed at the next update, and until then it is merely no longer assumed.
        for (Lit r : retiredBlockingLits) emitUnit(r);
        // Without new literals the tree is rebuilt over the inputs counted so far.
        const lit_vector inputs = lits.empty() ? encodedInputs : lits;
        if (!build(inputs, k)) return false;
        // Assuming the literal false switches the new tree's clauses on.
        if (blockingLit != lit_undef) assumps.push_back(blockingLit ^ 1);
        for (uint64_t i = k; i < rootOutputs.size(); ++i) emitUnit(rootOutputs[i] ^ 1);
        return true;
    }
    case 2:
    case 3:
        if (incrementalStrategy == 3) {
            extendStoredNodes(k);
            if (stopped) return false;
        }
        assumps.clear();
        // Assumptions leave the solver free to take a different bound next time. Strategy 2 adds
        // no clauses here, so a k above the built bound would assume outputs that nothing drives.
        for (uint64_t i = k; i < rootOutputs.size(); ++i) assumps.push_back(rootOutputs[i] ^ 1);
        return true;
    default:
        BH_LOG(bh::logs::error, unit, "Error: No incremental strategy (%d)", incrementalStrategy);
        BH_LOG(bh::logs::error, unit, "s UNKNOWN");
        return false;
    }
}

bool Totalizer::update(uint64_t k) {
    scratchAssumps.clear();
    // The assumptions are dropped here, so only strategy 0 imposes the bound through this
    // overload.
    const bool ok = update(k, lit_vector(), scratchAssumps);
    scratchAssumps.clear();
    return ok;
}

bool Totalizer::join(const lit_vector& lits, uint64_t k) {
    if (lits.empty()) {
        BH_LOG(bh::logs::error, unit, "Error: Totalizer join needs at least one literal.");
        return false;
    }
    // buildParts overwrites these three members, so the older tree's state is saved first.
    const lit_vector older = rootOutputs;
    const lit_vector counted = encodedInputs;
    const uint64_t bound = currentBound;
    if (lits.size() < 2) {
        rootOutputs.clear();
        rootOutputs.push_back(lits[0]);
    } else {
        // The joined literals are always counted, whatever the bound.
        if (!buildParts(lits, std::min<uint64_t>(k, lits.size()), true)) return false;
    }
    const lit_vector part = rootOutputs;
    rootOutputs.clear();
    for (size_t i = 0; i < older.size() + part.size(); ++i) rootOutputs.push_back(freshVariable());
    // linkNode reads its bound from currentBound, so k is put there for this one node and the
    // older bound restored afterwards.
    currentBound = k;
    stopped = false;
    linkNode(older, part, rootOutputs);
    currentBound = bound;
    encodedInputs = counted;
    for (Lit x : lits) encodedInputs.push_back(x);
    hasEncoding = true;
    return !stopped;
}

bool Totalizer::add(const Totalizer& other, uint64_t k) {
    // Appending its own nodes would lengthen the list the loop below walks, and the loop would
    // never end.
    if (&other == this) {
        BH_LOG(bh::logs::error, unit, "Error: Totalizer cannot merge with itself.");
        return false;
    }
    // Nodes are stored only under strategy 3, so both sides must have been built with it. The
    // other side's literals are taken as they stand, so both must also use the same solver.
    if (storedOutputs.empty() || other.storedOutputs.empty()) {
        BH_LOG(bh::logs::error, unit, "Error: Totalizer merge needs stored nodes on both sides (%zd)(%zd).",
               static_cast<ssize_t>(storedOutputs.size()), static_cast<ssize_t>(other.storedOutputs.size()));
        return false;
    }
    const size_t root = storedOutputs.size() - 1;
    for (size_t t = 0; t < other.storedOutputs.size(); ++t) {
        storedLeft.push_back(other.storedLeft[t]);
        storedRight.push_back(other.storedRight[t]);
        storedOutputs.push_back(other.storedOutputs[t]);
        storedBounds.push_back(other.storedBounds[t]);
    }
    // These are copies because linkNode appends to storedOutputs, which may move its elements and
    // leave a reference dangling.
    const lit_vector a = storedOutputs[root];
    const lit_vector b = storedOutputs.back();
    rootOutputs.clear();
    for (size_t i = 0; i < a.size() + b.size(); ++i) rootOutputs.push_back(freshVariable());
    currentBound = k;
    stopped = false;
    linkNode(a, b, rootOutputs);
    return !stopped;
}

}  // namespace omsat
