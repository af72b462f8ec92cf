// The extension stack, model extension and the traversals of the external
// layer.

#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/external/iterators.h"

namespace cdst {

namespace {

// Value of an external literal under the model bits: true when its variable's
// bit matches its sign; a variable beyond the bits or beyond max_var is false.
inline bool model_true(const std::vector<bool>& bits, int32_t max_var, int32_t lit) {
    const int32_t v = lit_var(lit);
    const bool bit = v <= max_var && static_cast<size_t>(v) < bits.size() && bits[static_cast<size_t>(v)];
    return lit > 0 ? bit : !bit;
}

}  // namespace

// Besides the stack entry, the literal's bit in witness_bits is set, so the bits cover the
// witnesses on the stack. restore_eliminated_clauses rebuilds them from the stack under the same
// rule.
void External::push_witness_literal(int32_t ilit) {
    const int32_t elit = internal->externalize(ilit);
    extension_stack.push_back(elit);
    const uint64_t b = lit_bit(elit);
    if (witness_bits.size() <= b) witness_bits.resize(b + 1, false);
    witness_bits[b] = true;
}

// Appends just the separator and the clause. A complete entry reads 0, witnesses, 0, clause, so
// the leading 0 and the witnesses have to be on the stack before this call.
void External::push_clause_on_extension_stack(const Clause* c) {
    internal->extension_entries += 1;
    internal->extension_literals += c->size;
    extension_stack.push_back(0);
    for (const int32_t lit : *c) extension_stack.push_back(internal->externalize(lit));
}

// Writes a whole entry at once. With external literals 3 as witness and -5 as other, the stack
// gets 0 3 0 3 -5.
void External::push_binary_on_extension_stack(int32_t witness, int32_t other) {
    internal->extension_entries += 1;
    internal->extension_literals += 2;
    extension_stack.push_back(0);
    push_witness_literal(witness);
    extension_stack.push_back(0);
    extension_stack.push_back(internal->externalize(witness));
    extension_stack.push_back(internal->externalize(other));
}

// Builds the external model in two steps: copy the engine's values, then walk the stack from the
// newest entry to the oldest and flip witnesses wherever the removed clause is false. The
// direction matters: a clause removed later was still present when earlier ones were removed, so
// the older entries must be repaired last. For entry 0 3 0 3 -5 with 3 false and 5 true, the
// clause is false and 3 becomes true.
bool External::extend() {
    InternalState& s = *internal;
    s.start_profiling(profile_module::extend);
    ++s.extensions;
    for (int32_t v = 1; v <= max_var; ++v) {
        const int32_t ilit = ext_to_int[static_cast<size_t>(v)];
        // A variable the engine does not hold has no value to copy; its bit is left for the stack
        // walk to settle.
        if (!ilit) continue;
        if (model_bits.size() < static_cast<size_t>(v) + 1) model_bits.resize(static_cast<size_t>(v) + 1, false);
        // An unassigned variable has value 0 and is stored as false.
        model_bits[static_cast<size_t>(v)] = s.val(ilit) > 0;
    }
    size_t i = extension_stack.size();
    while (i > 0) {
        // Clause literals, from the last back to the separator.
        bool satisfied = false;
        size_t j = i;
        while (j > 0 && extension_stack[j - 1] != 0) {
            --j;
            // Reads the bits as the newer entries left them, so flips already made count here.
            if (!satisfied && model_true(model_bits, max_var, extension_stack[j])) satisfied = true;
        }
        if (j == 0) break;
        --j;  // the separator
        size_t k = j;
        while (k > 0 && extension_stack[k - 1] != 0) {
            --k;
            // Even for a satisfied clause the loop runs on, because k must reach the entry's
            // leading 0.
            if (satisfied) continue;
            const int32_t w = extension_stack[k];
            // Only false witness literals are flipped; flipping a true one would make it false.
            if (model_true(model_bits, max_var, w)) continue;
            const auto v = static_cast<size_t>(lit_var(w));
            if (model_bits.size() < v + 1) model_bits.resize(v + 1, false);
            model_bits[v] = !model_bits[v];
            ++s.extension_flips;
        }
        // That index is also the end of the entry before it. For 0 3 0 3 -5 0 7 0 7 2, the walk
        // starts at 10, finds the last entry's leading 0 at index 5 and goes on with i = 5.
        i = k > 0 ? k - 1 : 0;  // the leading 0 of the entry
    }
    extended = true;
    s.stop_profiling(profile_module::extend);
    return true;
}

// Walks the stack in the order extend() uses, but changes nothing and passes each entry to the
// callback. The result is false only when the callback stops the walk; an inconsistent formula
// gives true with no callback.
bool External::traverse_witnesses_backward(WitnessIterator& it) {
    if (internal->inconsistent) return true;
    std::vector<int> clause;
    std::vector<int> witness;
    size_t i = extension_stack.size();
    while (i > 0) {
        size_t j = i;
        while (j > 0 && extension_stack[j - 1] != 0) --j;
        clause.assign(extension_stack.begin() + static_cast<std::ptrdiff_t>(j),
                      extension_stack.begin() + static_cast<std::ptrdiff_t>(i));
        if (j == 0) break;
        --j;
        size_t k = j;
        while (k > 0 && extension_stack[k - 1] != 0) --k;
        witness.assign(extension_stack.begin() + static_cast<std::ptrdiff_t>(k),
                       extension_stack.begin() + static_cast<std::ptrdiff_t>(j));
        if (!it.witness(clause, witness)) return false;
        i = k > 0 ? k - 1 : 0;
    }
    return true;
}

// Reports root-level values of frozen variables as unit clauses. Those of variables that are not
// frozen go through traverse_unit_witnesses, so a fixed variable shows up in one of the two
// traversals, not both.
bool External::traverse_unit_clauses(ClauseIterator& it) {
    if (internal->inconsistent) return true;
    std::vector<int> unit(1);
    for (int32_t v = 1; v <= max_var; ++v) {
        const bool frozen = static_cast<size_t>(v) < frozen_counts.size() && frozen_counts[static_cast<size_t>(v)] != 0;
        if (!frozen) continue;
        const int32_t ilit = ext_to_int[static_cast<size_t>(v)];
        if (!ilit) continue;
        const int8_t value = internal->val(ilit);
        // Only level 0 values hold for the formula itself; higher ones depend on decisions. A
        // variable 4 fixed to false is passed on as -4.
        if (!value || internal->vinfo(ilit).level != 0) continue;
        unit[0] = value > 0 ? v : -v;
        if (!it.clause(unit)) return false;
    }
    return true;
}

bool External::traverse_unit_witnesses(WitnessIterator& it) {
    if (internal->inconsistent) return true;
    std::vector<int> unit(1);
    for (int32_t v = 1; v <= max_var; ++v) {
        const bool frozen = static_cast<size_t>(v) < frozen_counts.size() && frozen_counts[static_cast<size_t>(v)] != 0;
        if (frozen) continue;
        const int32_t ilit = ext_to_int[static_cast<size_t>(v)];
        if (!ilit) continue;
        const int8_t value = internal->val(ilit);
        if (!value || internal->vinfo(ilit).level != 0) continue;
        unit[0] = value > 0 ? v : -v;
        // The unit is its own witness: making that literal true satisfies the clause.
        if (!it.witness(unit, unit)) return false;
    }
    return true;
}

}  // namespace cdst
