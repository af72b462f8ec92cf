/*
 * Holds the clause-sending base of the bound encodings, two of the encodings themselves and the
 * front that picks among them. Encoder passes a bound to the encoding selected by number; that one
 * draws variables with freshVariable and sends clauses through the emit functions to one of two
 * solvers. MTotalizer counts literals as a quotient and a remainder, while GTE keeps one output
 * for each reachable weight sum. Long builds ask outOfTime and roomFor as they go. A memory
 * refusal stays in memoryStopped, which lets Encoder tell it from a spent time budget and change
 * to the adder.
 */
#include "maxsat/encodings/encodings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/timer.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/solver.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
// Adds without wrapping: an overflowing sum comes out smaller than a and is replaced by all_ones.
uint64_t sat_add(uint64_t a, uint64_t b) { return a + b < a ? all_ones : a + b; }
}

// A missing or halted deadline, or a limit of 0, means no time limit; the stop request counts even
// then. A negative used, as after a clock set back, must not turn into a huge unsigned number.
bool Encodings::budgetSpent() const {
    bh::app_services* s = bh::services();
    if (s && s->run_stop.is_requested()) return true;
    if (!deadline || !deadline->running || deadline->limit == 0) return false;
    const int64_t used = deadline->total + (bh::events::timer::now() - deadline->start_time);
    return used >= 0 && static_cast<uint64_t>(used) >= deadline->limit;
}

namespace {
// What one encoding clause and its variable cost in the receiving solver
// (clause, watches, variable tables), tripled: the solver's tables grow by
// doubling and hold the old and the new block while they move.
constexpr uint64_t step_bytes_per_clause = 3 * 64;
// Largest cap of a GTE tree whose sums are counted exactly, one bit per sum.
constexpr uint64_t counted_cap = uint64_t(1) << 17;
}  // namespace

// Once refused, each later call answers false without asking, even if memory has been released
// meanwhile. A clause is taken as 192 bytes; counts above all_ones >> 8 go straight to all_ones,
// since below that a factor under 256 cannot overflow.
bool Encodings::roomFor(uint64_t clauses) {
    if (memoryStopped) return false;
    const uint64_t bytes = clauses > (all_ones >> 8) ? all_ones : clauses * step_bytes_per_clause;
    if (bytes <= std::numeric_limits<size_t>::max() && bh::sys::can_reserve(static_cast<size_t>(bytes))) return true;
    memoryStopped = true;
    BH_LOG(bh::logs::error, unit, "Encoding stopped: not enough memory for %zd more clauses",
           static_cast<ssize_t>(std::min<uint64_t>(clauses, INT64_MAX)));
    return false;
}

// Made for inner loops: 1023 of 1024 calls only count. Each 1024th polls the stop request and the
// budget, and each 262144th also asks for 512 MiB of room. A true answer for time is not
// remembered, so a caller has to leave its loops at once or keep the answer itself.
bool Encodings::outOfTime() {
    if (memoryStopped) return true;
    if ((++checkCounter & 1023u) != 0) return false;
    bh::app_services* s = bh::services();
    if (s && s->run_stop.poll()) return true;
    // The clauses sent fill the solver: ask for room before it runs out.
    if ((checkCounter & ((1u << 18) - 1)) == 0 && !roomFor((size_t{512} << 20) / step_bytes_per_clause)) return true;
    return budgetSpent();
}

// The log gets the clause before any solver does, so it also holds clauses that were refused.
bool Encodings::emitClause(const lit_vector& clause) {
    if (clauseLog) clauseLog->push_back(clause);
    if (solverUnit == unit_glcs && glcsSolver) {
        // GLCS answers false once its clause set is unsatisfiable: that is
        // an answer for the search, not a clause the solver refused.
        return glcsSolver->add_clause(clause) || !glcsSolver->is_okay();
    }
    if (solverUnit != unit_cdst || !cdstSolver) {
        // A clause no solver receives is lost: reported as sent, the search
        // would go on without the constraint and answer for a weaker formula.
        BH_LOG(bh::logs::error, unit, "Encoding: no %s solver to receive the clause", unit_name(solverUnit));
        return false;
    }
    // Every literal is sent and the clause closed even after a refusal, so
    // that no clause is left open in the solver.
    bool ok = true;
    for (Lit l : clause) ok = cdstSolver->add(to_dimacs(l)) && ok;
    return cdstSolver->add(0) && ok;
}

// The small emit functions all fill the same clauseBuffer, so a clause being collected there must
// be sent before one of them is called.
bool Encodings::emitUnit(Lit a) {
    clauseBuffer.clear();
    clauseBuffer.push_back(a);
    return emitClause(clauseBuffer);
}

// blocking is one more literal of the clause: while it is true the clause asks nothing of the
// others. lit_undef leaves it out.
bool Encodings::emitBinary(Lit a, Lit b, Lit blocking) {
    clauseBuffer.clear();
    clauseBuffer.push_back(a);
    clauseBuffer.push_back(b);
    if (blocking != lit_undef) clauseBuffer.push_back(blocking);
    return emitClause(clauseBuffer);
}

bool Encodings::emitTernary(Lit a, Lit b, Lit c, Lit blocking) {
    clauseBuffer.clear();
    clauseBuffer.push_back(a);
    clauseBuffer.push_back(b);
    clauseBuffer.push_back(c);
    if (blocking != lit_undef) clauseBuffer.push_back(blocking);
    return emitClause(clauseBuffer);
}

bool Encodings::emitQuaternary(Lit a, Lit b, Lit c, Lit d, Lit blocking) {
    clauseBuffer.clear();
    clauseBuffer.push_back(a);
    clauseBuffer.push_back(b);
    clauseBuffer.push_back(c);
    clauseBuffer.push_back(d);
    if (blocking != lit_undef) clauseBuffer.push_back(blocking);
    return emitClause(clauseBuffer);
}

// Variables are counted from 0 in GLCS and from 1 in CDST, hence v - 1. The CDST counter first
// moves past what the solver knows: with max_var 10 and a counter of 4 it hands out 11, as
// mk_lit(10). Without a solver it returns 0, and emitClause then refuses the clauses built on it.
Lit Encodings::freshVariable() {
    if (solverUnit == unit_glcs && glcsSolver) {
        const int32_t v = glcsSolver->get_var_count();
        glcsSolver->new_var(true, true);
        return mk_lit(v);
    }
    if (solverUnit != unit_cdst || !cdstSolver) return 0;
    const int32_t known = cdstSolver->get_external() ? cdstSolver->get_external()->max_var : 0;
    if (nextCdstVar <= known) nextCdstVar = known + 1;
    const int32_t v = nextCdstVar++;
    cdstSolver->reserve_vars(v);
    return mk_lit(v - 1);
}

int32_t Encodings::unitVarCount() const {
    if (solverUnit == unit_glcs && glcsSolver) return glcsSolver->get_var_count();
    if (solverUnit != unit_cdst || !cdstSolver || !cdstSolver->get_external()) return 0;
    return std::max(cdstSolver->get_external()->max_var, nextCdstVar - 1);
}

// ---------------------------------------------------------------------------
// Modulo totalizer

void MTotalizer::clear() {
    hasEncoding = false;
    placeholderLit = lit_undef;
    modulo = -1;
    inputLits.clear();
    upperOutputs.clear();
    lowerOutputs.clear();
    untreedLits.clear();
    inputCount = 0;
    currentBoundPlusOne = all_ones;
}

// The count is written as m * upper + lower, both in unary, with m near the square root of k + 1:
// k = 7 with 10 inputs gives m = 3, three upper and two lower outputs. The root thus has about n /
// m + m outputs instead of n.
bool MTotalizer::encode(const lit_vector& lits, uint64_t k) {
    hasEncoding = false;
    upperOutputs.clear();
    lowerOutputs.clear();
    untreedLits.clear();
    if (k == 0) {
        for (Lit x : lits) emitUnit(x ^ 1);
        return true;
    }
    const uint64_t n = lits.size();
    if (k >= n) {
        // Nothing to forbid yet; a later tighter update builds the tree.
        untreedLits = lits;
        inputCount = n;
        currentBoundPlusOne = k + 1;
        return true;
    }
    hasEncoding = true;
    int m = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(k) + 1.0)));
    // The first tree fixes the modulus, and later ones reuse it until clear.
    if (modulo == -1) modulo = m;
    else m = modulo;
    for (uint64_t i = 0; i < n / static_cast<uint64_t>(m); ++i) upperOutputs.push_back(freshVariable());
    for (int i = 0; i < m - 1; ++i) lowerOutputs.push_back(freshVariable());
    inputLits = lits;
    inputCount = n;
    // mergeNode prunes by this value, so it has to be set before the tree is built, and the tree
    // is not made for a looser bound.
    currentBoundPlusOne = k + 1;
    if (upperOutputs.empty()) upperOutputs.push_back(placeholderLit);
    stopped = false;
    buildNode(m, upperOutputs, lowerOutputs, n);
    if (stopped) {
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
        hasEncoding = false;
        return false;
    }
    update(k);
    currentBoundPlusOne = k + 1;
    return true;
}

// A single input is its own lower output and needs no variable; it is taken off the end of
// inputLits, so each input ends up in exactly one leaf. A larger child below m has as many lower
// outputs as inputs, at most m - 1: with m = 4 a child of 2 gets 2, and one of 5 gets 3 beside one
// upper output.
void MTotalizer::makeChild(int m, uint64_t size, lit_vector& upper, lit_vector& lower) {
    if (size == 1) {
        upper.push_back(placeholderLit);
        lower.push_back(inputLits.back());
        inputLits.pop_back();
        return;
    }
    const uint64_t q = size / static_cast<uint64_t>(m);
    for (uint64_t i = 0; i < q; ++i) upper.push_back(freshVariable());
    const uint64_t t = (q % static_cast<uint64_t>(m) == 0) ? std::min<uint64_t>(size, static_cast<uint64_t>(m - 1))
                                                           : static_cast<uint64_t>(m - 1);
    for (uint64_t i = 0; i < t; ++i) lower.push_back(freshVariable());
}

// The children's outputs are created before the merge, so the parent's clauses can be sent first
// and each child then defines its outputs in its own call. The room asked for covers the pairs of
// lower outputs and twice the pairs of upper ones.
void MTotalizer::buildNode(int m, lit_vector& upper, lit_vector& lower, uint64_t n) {
    if (stopped || (stopped = outOfTime())) return;
    const uint64_t s = n / 2;
    lit_vector bU, bL, aU, aL;
    makeChild(m, s, bU, bL);
    makeChild(m, n - s, aU, aL);
    if (bU.empty()) bU.push_back(placeholderLit);
    if (aU.empty()) aU.push_back(placeholderLit);
    if (!roomFor((aL.size() + 1) * (bL.size() + 1) + 2 * (aU.size() + 1) * (bU.size() + 1))) {
        stopped = true;
        return;
    }
    mergeNode(m, upper, lower, aU, aL, bU, bL);
    if (s > 1) buildNode(m, bU, bL, s);
    if (n - s > 1) buildNode(m, aU, aL, n - s);
}

// Adds two children digit by digit, with c as the carry of the lower digit. An index of 0 stands
// for no premise, so i = 2, j = 0 reads: a alone has a remainder of 2. Without upper outputs the
// node cannot reach m, and neither c nor the second half is needed.
void MTotalizer::mergeNode(int m, const lit_vector& U, const lit_vector& L, const lit_vector& aU, const lit_vector& aL,
                           const lit_vector& bU, const lit_vector& bL) {
    auto is_lit = [](Lit x) { return x != lit_undef && x != lit_error; };
    const bool has_carry = !U.empty() && U[0] != placeholderLit;
    const Lit c = has_carry ? freshVariable() : lit_error;
    const uint64_t g = currentBoundPlusOne + 1;
    const uint64_t mm = static_cast<uint64_t>(m);
    // A node near the root sends hundreds of thousands of clauses: its loops look at the clock too.
    for (uint64_t i = 0; i <= aL.size(); ++i) {
        for (uint64_t j = 0; j <= bL.size(); ++j) {
            if (stopped || (stopped = outOfTime())) return;
            if (i + j > g && g < static_cast<uint64_t>(modulo)) continue;
            if (i + j < mm) {
                if (i + j == 0 || i + j - 1 >= L.size()) continue;
                clauseBuffer.clear();
                if (i > 0) clauseBuffer.push_back(aL[i - 1] ^ 1);
                if (j > 0) clauseBuffer.push_back(bL[j - 1] ^ 1);
                clauseBuffer.push_back(L[i + j - 1]);
                // The carry releases this clause: with m = 3 and remainders 2 and 2 the sum is 4,
                // a carry and a remainder of 1, so the pair (2, 0) must not force a remainder of
                // 2.
                if (has_carry) clauseBuffer.push_back(c);
                emitClause(clauseBuffer);
            } else if (i + j > mm) {
                // Past m only the rest counts: 2 + 2 with m = 3 gives index 0, a remainder of at
                // least 1. The carry comes from the pairs that add up to exactly m, here 2 + 1.
                const uint64_t idx = ((i + j) % mm) - 1;
                if (idx >= L.size()) continue;
                emitTernary(aL[i - 1] ^ 1, bL[j - 1] ^ 1, L[idx]);
            } else if (has_carry) {
                emitTernary(aL[i - 1] ^ 1, bL[j - 1] ^ 1, c);
            }
        }
    }
    if (!has_carry) return;
    // The bound in whole units of m, rounded up. Upper sums beyond it can be left out, as a sum of
    // lim already breaks the bound.
    const uint64_t lim = currentBoundPlusOne / mm + (currentBoundPlusOne % mm ? 1 : 0);
    for (uint64_t i = 0; i <= aU.size(); ++i) {
        for (uint64_t j = 0; j <= bU.size(); ++j) {
            if (stopped || (stopped = outOfTime())) return;
            if (i + j > lim) continue;
            const Lit a = i > 0 ? aU[i - 1] : lit_error;
            const Lit b = j > 0 ? bU[j - 1] : lit_error;
            const Lit v = (i + j > 0 && i + j <= U.size()) ? U[i + j - 1] : lit_error;
            const Lit w = (i + j < U.size()) ? U[i + j] : lit_error;
            if (is_lit(v)) {
                clauseBuffer.clear();
                if (is_lit(a)) clauseBuffer.push_back(a ^ 1);
                if (is_lit(b)) clauseBuffer.push_back(b ^ 1);
                clauseBuffer.push_back(v);
                // A placeholder gives no premise, so a clause of one literal would force v true,
                // or further down deny the carry, without a reason. Neither is sent.
                if (clauseBuffer.size() >= 2) emitClause(clauseBuffer);
            }
            clauseBuffer.clear();
            clauseBuffer.push_back(c ^ 1);
            if (is_lit(a)) clauseBuffer.push_back(a ^ 1);
            if (is_lit(b)) clauseBuffer.push_back(b ^ 1);
            if (is_lit(w)) clauseBuffer.push_back(w);
            if (clauseBuffer.size() >= 2) emitClause(clauseBuffer);
        }
    }
}

// With m = 3 and k = 7, k + 1 is 2 * 3 + 2: upperOutputs[2] is denied, and upperOutputs[1] forbids
// lowerOutputs[1], since 6 + 2 reaches 8. When k + 1 is below m, the lower outputs decide alone.
bool MTotalizer::update(uint64_t k) {
    if (!untreedLits.empty() || !hasEncoding) {
        // No tree yet: build one now when the bound forbids something.
        if (!untreedLits.empty() && k < untreedLits.size()) {
            // encode empties untreedLits before it reads its argument, so it needs a copy.
            const lit_vector lits = untreedLits;
            return encode(lits, k);
        }
        return true;
    }
    if (k >= inputCount || modulo <= 0) return true;
    auto is_lit = [this](Lit x) { return x != placeholderLit && x != lit_error; };
    const int64_t m = modulo;
    const int64_t u = static_cast<int64_t>(k + 1) / m;
    const int64_t r = static_cast<int64_t>(k + 1) - u * m;
    for (size_t i = static_cast<size_t>(u); i < upperOutputs.size(); ++i)
        if (is_lit(upperOutputs[i])) emitUnit(upperOutputs[i] ^ 1);
    if (u != 0) {
        const Lit top = static_cast<size_t>(u - 1) < upperOutputs.size() ? upperOutputs[static_cast<size_t>(u - 1)]
                                                                          : lit_error;
        if (!is_lit(top)) return true;
        if (r != 0) {
            for (size_t i = static_cast<size_t>(r - 1); i < lowerOutputs.size(); ++i)
                emitBinary(top ^ 1, lowerOutputs[i] ^ 1);
        } else {
            emitUnit(top ^ 1);
        }
    } else {
        for (size_t i = static_cast<size_t>(r - 1); i < lowerOutputs.size(); ++i) emitUnit(lowerOutputs[i] ^ 1);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Generalized totalizer

void GTE::clear() {
    hasEncoding = false;
    outputsByWeight.clear();
    currentBound = 0;
    predictedClauses = 0;
    predictedNextVar = 0;
    assumeBounds = false;
    boundLits.clear();
}

Lit GTE::getOrCreateOutput(std::map<uint64_t, Lit>& outputs, uint64_t v) {
    auto it = outputs.find(v);
    if (it != outputs.end()) return it->second;
    const Lit x = freshVariable();
    outputs.emplace(v, x);
    return x;
}

// Rewrites lits and weights to the entries that enter the tree. The tree is capped at k + 1, so
// every sum beyond the bound ends in that one key, whose literal is then denied: weights 2 and 3
// with k = 4 give the keys 2, 3 and 5, and 5 is forbidden. With at most one entry left nothing can
// exceed k, and hasEncoding stays false.
bool GTE::encode(lit_vector& lits, std::vector<uint64_t>& weights, uint64_t k) {
    if (k >= 18446744073709551605ull) {
        BH_LOG(bh::logs::error, unit, "Overflow in the Encoding (%zd)", static_cast<ssize_t>(k));
        BH_LOG(bh::logs::error, unit, "s UNKNOWN");
        return false;
    }
    hasEncoding = false;
    const lit_vector in_lits = lits;
    const std::vector<uint64_t> in_weights = weights;
    lits.clear();
    weights.clear();
    for (size_t i = 0; i < in_lits.size() && i < in_weights.size(); ++i) {
        const uint64_t w = in_weights[i];
        if (w == 0) continue;
        if (w == all_ones) {
            BH_LOG(bh::logs::error, unit, "Overflow in the Encoding (%zd)", static_cast<ssize_t>(k));
            BH_LOG(bh::logs::error, unit, "s UNKNOWN");
            return false;
        }
        // In this mode a heavy input is only assumed false, through updateAssumps, and not fixed
        // for good by a unit clause.
        if (w > k && assumeBounds) {
            boundLits.push_back(in_lits[i] ^ 1);
            continue;
        }
        if (w > k) {
            if (!emitUnit(in_lits[i] ^ 1)) {
                BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
                return false;
            }
            continue;
        }
        lits.push_back(in_lits[i]);
        weights.push_back(w);
    }
    if (lits.size() <= 1) return true;
    std::vector<wlitt> inputs(lits.size());
    for (size_t i = 0; i < lits.size(); ++i) inputs[i] = {lits[i], weights[i]};
    std::stable_sort(inputs.begin(), inputs.end(), [](const wlitt& a, const wlitt& b) { return a.weight < b.weight; });
    // The whole tree asks for its room first: a tree far beyond memory is not begun.
    if (!treeHasRoom(k + 1, inputs)) {
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
        return false;
    }
    if (!encodeLeq(k + 1, inputs, 0, inputs.size(), outputsByWeight)) {
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
        return false;
    }
    for (auto it = outputsByWeight.rbegin(); it != outputsByWeight.rend() && it->first > k; ++it) {
        if (assumeBounds) continue;
        if (!emitUnit(it->second ^ 1)) {
            BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
            return false;
        }
    }
    currentBound = k;
    hasEncoding = true;
    return true;
}

// Bounds the clauses of the tree from above without listing sums. Four inputs of weight 10 with k
// = 100 give at most 3 keys per half and 3 + 3 + 9 clauses at the root, 21 in all; the root's keys
// are limited to 40 / 10 + 1 = 5. The true count is 14, as each half has only the keys 10 and 20.
GTE::treeBound GTE::boundLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to) const {
    treeBound b;
    if (from >= to || k == 0) return b;
    if (to - from == 1) {
        b.outputs = 1;
        b.divisor = inputs[from].weight;
        return b;
    }
    const size_t mid = from + (to - from) / 2;
    uint64_t lsum = 0, rsum = 0;
    for (size_t i = from; i < mid; ++i) lsum = sat_add(lsum, inputs[i].weight);
    for (size_t i = mid; i < to; ++i) rsum = sat_add(rsum, inputs[i].weight);
    const treeBound l = boundLeq(std::min(k, lsum), inputs, from, mid);
    const treeBound r = boundLeq(std::min(k, rsum), inputs, mid, to);
    const uint64_t pairs = l.outputs != 0 && r.outputs > all_ones / l.outputs ? all_ones : l.outputs * r.outputs;
    const uint64_t merged = sat_add(sat_add(l.outputs, r.outputs), pairs);
    b.clauses = sat_add(sat_add(l.clauses, r.clauses), merged);
    b.divisor = std::gcd(l.divisor, r.divisor);
    // Output keys are sums, multiples of the divisor, capped at k.
    const uint64_t sum = sat_add(lsum, rsum);
    const uint64_t steps = b.divisor == 0 ? 1 : std::min(k, sum) / b.divisor + 1;
    b.outputs = std::min({merged, k, steps});
    return b;
}


// Counts the clauses encodeLeq would send, with bit v of sums set for key v. sums needs k / 64 + 1
// words, and every weight must be at most k. A false return leaves in total the count at which the
// memory check refused.
bool GTE::countLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to, std::vector<uint64_t>& sums,
                   uint64_t& total) const {
    std::fill(sums.begin(), sums.end(), 0);
    if (from >= to || k == 0) return true;
    if (to - from == 1) {
        const uint64_t w = inputs[from].weight;
        sums[w >> 6] |= uint64_t(1) << (w & 63);
        return true;
    }
    const size_t mid = from + (to - from) / 2;
    uint64_t lsum = 0, rsum = 0;
    for (size_t i = from; i < mid; ++i) lsum = sat_add(lsum, inputs[i].weight);
    for (size_t i = mid; i < to; ++i) rsum = sat_add(rsum, inputs[i].weight);
    std::vector<uint64_t> a(sums.size()), b(sums.size());
    if (!countLeq(std::min(k, lsum), inputs, from, mid, a, total)) return false;
    if (!countLeq(std::min(k, rsum), inputs, mid, to, b, total)) return false;
    uint64_t na = 0, nb = 0, topB = 0;
    for (size_t i = 0; i < a.size(); ++i) na += static_cast<uint64_t>(std::popcount(a[i]));
    for (size_t i = 0; i < b.size(); ++i) {
        nb += static_cast<uint64_t>(std::popcount(b[i]));
        if (b[i]) topB = i * 64 + 63 - static_cast<uint64_t>(std::countl_zero(b[i]));
    }
    total = sat_add(total, sat_add(na + nb, na * nb));
    if (!bh::sys::can_reserve(static_cast<size_t>(std::min<uint64_t>(total, all_ones / step_bytes_per_clause) *
                                                  step_bytes_per_clause)))
        return false;
    // The node's keys: both sides' keys and every pair sum, capped at k.
    const size_t words = sums.size();
    bool capped = false;
    for (size_t i = 0; i < words; ++i) sums[i] = a[i] | b[i];
    for (size_t wi = 0; wi < words; ++wi) {
        for (uint64_t bits = a[wi]; bits; bits &= bits - 1) {
            const uint64_t v = wi * 64 + static_cast<uint64_t>(std::countr_zero(bits));
            // v + topB is the largest sum with v; from k on it belongs to key k, though its own
            // bit may fall outside the words. With k = 10, key 4 on the left and 3 and 8 on the
            // right give 7 and 12, and 12 becomes 10.
            if (v + topB >= k) capped = true;
            const size_t q = static_cast<size_t>(v >> 6);
            const unsigned r = static_cast<unsigned>(v & 63);
            // Ors in the right side's keys shifted up by v, one word at a time. For r = 0 there is
            // nothing to bring over from the word below, and a shift by 64 would be undefined.
            for (size_t i = words; i-- > q;) {
                uint64_t x = b[i - q] << r;
                if (r && i - q >= 1) x |= b[i - q - 1] >> (64 - r);
                sums[i] |= x;
            }
        }
    }
    // Sums above k fold into the key k.
    const size_t kw = static_cast<size_t>(k >> 6);
    const unsigned kb = static_cast<unsigned>(k & 63);
    if (kb != 63) sums[kw] &= (uint64_t(2) << kb) - 1;
    for (size_t i = kw + 1; i < words; ++i) sums[i] = 0;
    if (capped) sums[kw] |= uint64_t(1) << kb;
    return true;
}

// Tries the cheap bound first and counts exactly only when that is refused and the cap is small,
// where a set takes at most 2048 words. The last question goes through roomFor, so that a refusal
// is kept in memoryStopped and Encoder can change to the adder.
bool GTE::treeHasRoom(uint64_t k, const std::vector<wlitt>& inputs) {
    const uint64_t bound = boundLeq(k, inputs, 0, inputs.size()).clauses;
    if (bh::sys::can_reserve(static_cast<size_t>(std::min<uint64_t>(bound, all_ones / step_bytes_per_clause) *
                                                 step_bytes_per_clause)))
        return true;
    if (k < counted_cap) {
        std::vector<uint64_t> sums(static_cast<size_t>(k / 64 + 1));
        uint64_t total = 0;
        // The result is not needed: when the count broke off, total already holds an amount that
        // was refused.
        countLeq(k, inputs, 0, inputs.size(), sums, total);
        return roomFor(total);
    }
    return roomFor(bound);
}

// Each half is capped at its own sum or at k, whichever is less, and a single input serves as its
// own output. Clauses go from the inputs to the outputs: a key's literal must be true when its sum
// is reached but may be true otherwise, which is enough for an upper bound.
bool GTE::encodeLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to,
                    std::map<uint64_t, Lit>& outputs) {
    if (from >= to || k == 0) return false;
    if (to - from == 1) {
        outputs.emplace(inputs[from].weight, inputs[from].lit);
        return true;
    }
    const size_t mid = from + (to - from) / 2;
    uint64_t lsum = 0, rsum = 0;
    for (size_t i = from; i < mid; ++i) lsum = sat_add(lsum, inputs[i].weight);
    for (size_t i = mid; i < to; ++i) rsum = sat_add(rsum, inputs[i].weight);
    std::map<uint64_t, Lit> L, R;
    if (!encodeLeq(std::min(k, lsum), inputs, from, mid, L)) return false;
    if (!encodeLeq(std::min(k, rsum), inputs, mid, to, R)) return false;
    const uint64_t nl = L.size(), nr = R.size();
    if (!roomFor(nl + nr + (nr != 0 && nl > all_ones / nr ? all_ones : nl * nr))) {
        BH_LOG(bh::logs::warning, unit, "Encoding <GTE.encodeLeq> finished due to timeout or error.");
        return false;
    }
    for (const auto& [w, l] : L) emitBinary(l ^ 1, getOrCreateOutput(outputs, std::min(w, k)));
    for (const auto& [w, r] : R) emitBinary(r ^ 1, getOrCreateOutput(outputs, std::min(w, k)));
    for (const auto& [wl, l] : L) {
        for (const auto& [wr, r] : R) {
            if (outOfTime()) {
                BH_LOG(bh::logs::warning, unit, "Encoding <GTE.encodeLeq> finished due to timeout or error.");
                return false;
            }
            const uint64_t s = std::min(sat_add(wl, wr), k);
            if (!emitTernary(l ^ 1, r ^ 1, getOrCreateOutput(outputs, s))) {
                BH_LOG(bh::logs::warning, unit, "Encoding <GTE.encodeLeq> finished due to timeout or error.");
                return false;
            }
        }
    }
    return true;
}

// Walks the keys from the largest down: those above currentBound were denied earlier, and the
// first one within k ends the walk. From bound 10 to 6 with keys 3, 7, 9 and 11, only 9 and 7 get
// unit clauses, which stay for good.
bool GTE::update(uint64_t k) {
    for (auto it = outputsByWeight.rbegin(); it != outputsByWeight.rend(); ++it) {
        if (it->first > currentBound) continue;
        if (it->first <= k) break;
        emitUnit(it->second ^ 1);
    }
    currentBound = k;
    return true;
}

// Appends to assumps instead of sending clauses. boundLits has to come along when assumeBounds is
// set, because those inputs are not in the tree and no key speaks for them.
bool GTE::updateAssumps(lit_vector& assumps, uint64_t k) {
    if (assumeBounds) assumps.insert(assumps.end(), boundLits.begin(), boundLits.end());
    for (auto it = outputsByWeight.rbegin(); it != outputsByWeight.rend(); ++it) {
        // Outputs are not ordered: every key above k is assumed false, not
        // only those since the last bound.
        if (it->first > currentBound && !assumeBounds) continue;
        if (it->first <= k) break;
        assumps.push_back(it->second ^ 1);
    }
    currentBound = k;
    return true;
}

// A dry run of encode that sends nothing. predictedClauses is added to, not reset, so the caller
// sets it to 0 first. A weight from 2^63 - 1 up is answered with gte_clause_limit, the same as a
// tree that is too large.
int GTE::predict(lit_vector& lits, std::vector<uint64_t>& weights, uint64_t k) {
    const lit_vector in_lits = lits;
    const std::vector<uint64_t> in_weights = weights;
    lits.clear();
    weights.clear();
    predictedNextVar = unitVarCount();
    for (size_t i = 0; i < in_lits.size() && i < in_weights.size(); ++i) {
        const uint64_t w = in_weights[i];
        if (w == 0) continue;
        if (w >= 9223372036854775807ull) return gte_clause_limit;
        if (w > k) {
            ++predictedClauses;
            continue;
        }
        lits.push_back(in_lits[i]);
        weights.push_back(w);
    }
    if (lits.size() <= 1) return predictedClauses;
    std::vector<wlitt> inputs(lits.size());
    for (size_t i = 0; i < lits.size(); ++i) inputs[i] = {lits[i], weights[i]};
    std::stable_sort(inputs.begin(), inputs.end(), [](const wlitt& a, const wlitt& b) { return a.weight < b.weight; });
    std::vector<uint64_t> keys;
    estimateLeq(k + 1, inputs, 0, inputs.size(), keys);
    return predictedClauses;
}

// Follows encodeLeq with plain key lists. Keys 2 and 3 under a cap of 6 count 3 clauses and leave
// 2, 3 and 5, one variable each. As soon as the limit would be reached, predictedClauses is set to
// it and all levels return, so the list at a node stays shorter than the limit.
bool GTE::estimateLeq(uint64_t k, const std::vector<wlitt>& inputs, size_t from, size_t to, std::vector<uint64_t>& keys) {
    keys.clear();
    if (predictedClauses >= gte_clause_limit) return false;
    if (from >= to || k == 0) return false;
    if (to - from == 1) {
        keys.push_back(inputs[from].weight);
        return true;
    }
    const size_t mid = from + (to - from) / 2;
    uint64_t lsum = 0, rsum = 0;
    for (size_t i = from; i < mid; ++i) lsum = sat_add(lsum, inputs[i].weight);
    for (size_t i = mid; i < to; ++i) rsum = sat_add(rsum, inputs[i].weight);
    std::vector<uint64_t> L, R;
    if (!estimateLeq(std::min(k, lsum), inputs, from, mid, L)) return false;
    if (!estimateLeq(std::min(k, rsum), inputs, mid, to, R)) return false;
    // The node's clauses, counted before its sums are listed: one for each
    // key of either side and one for each pair.
    const uint64_t node = L.size() + R.size() + static_cast<uint64_t>(L.size()) * R.size();
    if (node >= static_cast<uint64_t>(gte_clause_limit - predictedClauses)) {
        predictedClauses = gte_clause_limit;
        return false;
    }
    predictedClauses += static_cast<int32_t>(node);
    keys.reserve(static_cast<size_t>(node));
    for (uint64_t a : L) keys.push_back(std::min(a, k));
    for (uint64_t b : R) keys.push_back(std::min(b, k));
    for (uint64_t a : L)
        for (uint64_t b : R) keys.push_back(std::min(sat_add(a, b), k));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    predictedNextVar += static_cast<int32_t>(keys.size());
    return true;
}

// ---------------------------------------------------------------------------
// Encoder

Encoder::Encoder(int incremental, int cardinality, int amo, int pb) { reinit(incremental, cardinality, amo, pb); }

void Encoder::setSolvers(const std::shared_ptr<glcs_unit>& g, const std::shared_ptr<cdst::cd_solver>& c) {
    for (Encodings* e : all()) e->setSolvers(g, c);
}

void Encoder::setSolverUnit(int32_t u) {
    for (Encodings* e : all()) e->solverUnit = u;
}

// Resets the encodings' state, not the clauses already sent, and lets them build again after a
// memory refusal.
void Encoder::reinit(int incremental, int cardinality, int amo, int pb) {
    incrementalStrategy = incremental;
    cardinalityEncoding = cardinality;
    amoEncoding = amo;
    pbEncoding = pb;
    totalizer.incrementalStrategy = incremental;
    for (Encodings* e : all()) {
        e->clear();
        e->memoryStopped = false;
    }
}

bool Encoder::stoppedByMemory() const {
    for (const Encodings* e : all())
        if (e->memoryStopped) return true;
    return false;
}

// Failure entries, named by the Encoder operation that makes them.
#define ENCODER_FAIL(...)                                    \
    do {                                                     \
        BH_LOG(bh::logs::error, unit, __VA_ARGS__);          \
        BH_LOG(bh::logs::error, unit, "s UNKNOWN");          \
        return false;                                        \
    } while (0)
// These macros return false from the function they stand in, so nothing after them runs.
#define INVALID_CARDINALITY() ENCODER_FAIL("Error: Invalid cardinality encoding (%d).", cardinalityEncoding)
#define NOT_INCREMENTAL() \
    ENCODER_FAIL("Error: Cardinality encoding does not support incrementality (%d).", cardinalityEncoding)
#define INVALID_PB() ENCODER_FAIL("Error: Invalid PB encoding (%d)", pbEncoding)

bool Encoder::encodeAMO(const lit_vector& lits) {
    if (amoEncoding != 0) ENCODER_FAIL("Error: Invalid at-most-one encoding (%d).", amoEncoding);
    ladder.encode(lits);
    return true;
}

// Only the totalizer needs a second step: its build is followed by an update with the bound, while
// the other two are given the bound once, in encode.
bool Encoder::encodeCardinality(const lit_vector& lits, uint64_t k) {
    switch (cardinalityEncoding) {
    // False only when an encoding could not be finished (budget, memory).
    case 0:
        return cnetworks.encode(lits, k);
    case 1:
        if (!totalizer.build(lits, k)) return false;
        return !totalizer.hasEncoding || totalizer.update(k);
    case 2:
        return mtotalizer.encode(lits, k);
    default:
        INVALID_CARDINALITY();
    }
}

bool Encoder::updateCardinality(uint64_t k) {
    switch (cardinalityEncoding) {
    case 0:
        cnetworks.update(k);
        return true;
    case 1:
        return totalizer.update(k);
    case 2: {
        const bool ok = mtotalizer.update(k);
        // With a tree in place, mtotalizer.update does not record the bound itself.
        mtotalizer.currentBoundPlusOne = k + 1;
        return ok;
    }
    default:
        INVALID_CARDINALITY();
    }
}

bool Encoder::hasCardEncoding() {
    switch (cardinalityEncoding) {
    case 0:
        return cnetworks.hasEncoding;
    case 1:
        return totalizer.hasEncoding;
    case 2:
        return mtotalizer.hasEncoding;
    default:
        return false;
    }
}

bool Encoder::buildCardinality(const lit_vector& lits, uint64_t k) {
    if (cardinalityEncoding != 1) NOT_INCREMENTAL();
    return totalizer.build(lits, k);
}

bool Encoder::incUpdateCardinality(const lit_vector& join, const lit_vector& lits, uint64_t k, lit_vector& assumps) {
    if (cardinalityEncoding != 1) NOT_INCREMENTAL();
    if (!join.empty() && !totalizer.join(join, k)) return false;
    return totalizer.update(k, lits, assumps);
}

bool Encoder::joinEncoding(const lit_vector& lits, uint64_t k) {
    if (cardinalityEncoding != 1) NOT_INCREMENTAL();
    return totalizer.join(lits, k);
}

bool Encoder::addCardinality(Encoder& other, uint64_t k) {
    if (cardinalityEncoding != 1 || other.cardinalityEncoding != 1)
        ENCODER_FAIL("Error: Cardinality encoding does not support incrementality (%d)(%d).", cardinalityEncoding,
                     other.cardinalityEncoding);
    return totalizer.add(other.totalizer, k);
}

// Works on copies, since GTE drops entries from the lists it is given and encodePBOrAdder may need
// them whole for a second try.
bool Encoder::encodePB(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k) {
    lit_vector l = lits;
    std::vector<uint64_t> w = weights;
    switch (pbEncoding) {
    case 0:
        return swc.encode(l, w, k);
    case 1:
        return gte.encode(l, w, k);
    case 2:
        return adder.encode(l, w, k);
    default:
        INVALID_PB();
    }
}

// Only a memory refusal or too large a prediction changes to the adder; any other failure is
// passed on. pbEncoding then stays 2 until reinit, so later encodes, updates and queries go to the
// adder too.
bool Encoder::encodePBOrAdder(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k) {
    if (pbEncoding != 1) return encodePB(lits, weights, k);
    gte.predictedClauses = 0;
    const int predicted = predictPB(lits, weights, k);
    if (predicted >= gte_clause_limit) {
        switchToAdder(true, predicted);
    } else {
        if (encodePB(lits, weights, k)) return true;
        if (!gte.memoryStopped) return false;
        // The clauses sent so far only define outputs nothing restricts: they
        // stay harmless beside the adder.
        switchToAdder(false, predicted);
    }
    return encodePB(lits, weights, k);
}

void Encoder::switchToAdder(bool predictedLarge, int64_t predicted) {
    gte.clear();
    // Otherwise stoppedByMemory would still report a refusal although the adder takes over.
    gte.memoryStopped = false;
    pbEncoding = 2;
    // Encoders that share a switchNote log the change once between them.
    bool& logged = switchNote ? *switchNote : ownSwitchNote;
    if (logged) return;
    logged = true;
    if (predictedLarge)
        BH_LOG(bh::logs::notice, unit,
               "PB encoding: the generalized totalizer predicts %zd clauses or more; the adder encodes instead",
               static_cast<ssize_t>(predicted));
    else
        BH_LOG(bh::logs::notice, unit,
               "PB encoding: the memory check refuses the generalized totalizer; the adder encodes instead");
}

int Encoder::predictPB(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k) {
    if (pbEncoding == 0 || pbEncoding == 2) return -1;
    if (pbEncoding != 1) {
        BH_LOG(bh::logs::error, unit, "Error: Invalid PB encoding (%d)", pbEncoding);
        BH_LOG(bh::logs::error, unit, "s UNKNOWN");
        return -1;
    }
    lit_vector l = lits;
    std::vector<uint64_t> w = weights;
    return gte.predict(l, w, k);
}

bool Encoder::updatePB(uint64_t k) {
    switch (pbEncoding) {
    case 0:
        return swc.update(k);
    case 1:
        return gte.update(k);
    case 2:
        return adder.update(k);
    default:
        INVALID_PB();
    }
}

// Empties assumps first, so a caller adds its own assumptions afterwards. The adder states its
// bounds as clauses and has no case here.
bool Encoder::updatePBA(lit_vector& assumps, uint64_t k) {
    assumps.clear();
    switch (pbEncoding) {
    case 0:
        return swc.updateAssumps(assumps, k);
    case 1:
        return gte.updateAssumps(assumps, k);
    default:
        INVALID_PB();
    }
}

bool Encoder::hasPBEncoding() {
    switch (pbEncoding) {
    case 0:
        return swc.hasEncoding;
    case 1:
        return gte.hasEncoding;
    case 2:
        return adder.hasEncoding;
    default:
        BH_LOG(bh::logs::error, unit, "Error: should not be here. (%d)", pbEncoding);
        return false;
    }
}

// An encoding without a solver answers 0, so the largest answer is the one that counts.
int32_t Encoder::unitVarCount() const {
    int32_t n = 0;
    for (const Encodings* e : all()) n = std::max(n, e->unitVarCount());
    return n;
}

}  // namespace omsat
