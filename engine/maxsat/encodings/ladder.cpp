/*
 * Chains fresh variables y so that a true literal forces y true from its place on, which refuses
 * every later literal.
 */
#include "maxsat/encodings/ladder.h"

namespace omsat {

void Ladder::encode(const lit_vector& lits) {
    const size_t n = lits.size();
    // None or one literal: at most one holds by itself.
    if (n <= 1) return;
    lit_vector y;
    y.reserve(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) y.push_back(freshVariable());
    for (size_t i = 0; i < n; ++i) {
        const Lit x = lits[i];
        if (i == 0) {
            emitBinary(x ^ 1, y[0]);
        } else if (i == n - 1) {
            // y[0] may be true while lits[0] is false, so a list without a true literal still
            // meets this clause.
            emitBinary(x, y[n - 2]);
            emitBinary(x ^ 1, y[n - 2] ^ 1);
        } else {
            emitBinary(y[i - 1] ^ 1, y[i]);
            emitTernary(x, y[i] ^ 1, y[i - 1]);
            emitBinary(x ^ 1, y[i]);
            emitBinary(x ^ 1, y[i - 1] ^ 1);
        }
    }
}

}  // namespace omsat
