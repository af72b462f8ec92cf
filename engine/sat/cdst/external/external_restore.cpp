// Restoring clauses from the extension stack whose witnesses became
// relevant again (or all of them on request).

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

// Brings the stack literals from first up to, but not including, last back as an original clause.
// The engine gets them as internal literals through s.original, while the proof gets the external
// ones. Both buffers are emptied at the end, since the next call appends to them.
void External::restore_clause(size_t first, size_t last) {
    InternalState& s = *internal;
    const bool chains = s.proof && lrat_use && !lrat_external_use;
    for (size_t p = first; p < last; ++p) {
        const int32_t l = extension_stack[p];
        proof_clause.literals.push_back(l);
        if (chains) {
            // If the opposite literal is a known unit, l is false, and the id of that unit belongs
            // in the chain that justifies dropping l. An id of 0 means there is no such unit, and
            // chain_marks keeps a variable from entering the chain twice.
            const uint32_t idx = lit_index(-l);
            const int32_t uid = idx < ext_unit_ids.size() ? ext_unit_ids[idx] : 0;
            const auto v = static_cast<size_t>(lit_var(l));
            if (uid && v < chain_marks.size() && !chain_marks[v]) {
                chain_marks[v] = true;
                s.lrat_chain.push_back(uid);
            }
        }
        const int32_t ilit = internalize(l);
        if (ilit) s.original.push_back(ilit);
        ++s.restored_literals;
    }
    // Unmarks just the variables of this clause, so the next one starts with no marks set and the
    // whole table need not be wiped.
    if (chains)
        for (const int32_t l : proof_clause.literals) {
            const auto v = static_cast<size_t>(lit_var(l));
            if (v < chain_marks.size()) chain_marks[v] = false;
        }
    int32_t id;
    // Uses up the ids reserved for input clauses before going past the last clause id. With 10
    // reserved and 9 used the clause gets 10; the next one, with last_clause_id at 10, gets 11.
    if (s.next_original_id < s.reserved_ids) id = ++s.next_original_id;
    else id = ++s.last_clause_id;
    proof_clause.id = id;
    if (s.proof) {
        raw_clause& rc = s.proof->clause();
        rc.id = static_cast<uint32_t>(id);
        rc.literals.assign(proof_clause.literals.begin(), proof_clause.literals.end());
        s.proof->add_input_clause(rc);
        rc.clear();
    }
    s.add_original_clause(id);
    s.original.clear();
    proof_clause.literals.clear();
    ++s.restored_clauses;
}

// Compacts the stack in a single pass: entries are read at i and kept ones are copied down to
// write, which does not overtake i. An entry that is flushed or restored is dropped by moving
// write back to where it began.
void External::restore_eliminated_clauses() {
    InternalState& s = *internal;
    const int32_t restore_all = read_int(P::restore_all);
    const bool restore_flush = read_bool(P::restore_flush);
    s.start_profiling(profile_module::restore);
    ++s.restore_calls;

    std::vector<int32_t>& stack = extension_stack;
    const size_t end = stack.size();
    size_t i = 0;
    size_t write = 0;
    while (i < end) {
        // Leading 0, witnesses, separator.
        const size_t entry_write = write;
        stack[write++] = stack[i++];
        int32_t tainted_witness = 0;
        while (i < end && stack[i] != 0) {
            const int32_t w = stack[i++];
            // extend() may flip w to true, which can falsify clauses containing -w. A taint on -w
            // therefore means that this entry's clause must return to the formula.
            if (is_tainted(-w)) tainted_witness = w;
            stack[write++] = w;
        }
        if (i < end) stack[write++] = stack[i++];
        // Clause literals up to the next entry.
        const size_t first = i;
        int32_t satisfied = 0;
        while (i < end && stack[i] != 0) {
            const int32_t l = stack[i++];
            if (satisfied) continue;
            const int32_t v = lit_var(l);
            if (v > max_var || !ext_to_int[static_cast<size_t>(v)]) continue;
            const int32_t ilit = external_to_internal(l, ext_to_int);
            // Only a literal true at level 0 satisfies the clause for good; a value from a higher
            // level can be undone.
            if (s.val(ilit) > 0 && s.vinfo(ilit).level == 0) satisfied = l;
        }
        const size_t last = i;
        // Tested before the restore cases, so with flushing on a satisfied clause is discarded
        // even if its witness is tainted or all clauses are to be restored.
        if (satisfied && restore_flush) {
            write = entry_write;
        } else if (tainted_witness || restore_all) {
            restore_clause(first, last);
            write = entry_write;
        } else {
            for (size_t p = first; p < last; ++p) stack[write++] = stack[p];
        }
    }
    stack.resize(write);
    stack.shrink_to_fit();

    // The taints have been dealt with, and dropped entries may have held the last use of a
    // witness, so the witness bits are built anew from the entries that remain.
    tainted_bits.clear();
    witness_bits.clear();
    size_t top = stack.size();
    while (top > 0) {
        size_t j = top;
        while (j > 0 && stack[j - 1] != 0) --j;  // clause literals
        if (j == 0) break;
        --j;
        size_t k = j;
        while (k > 0 && stack[k - 1] != 0) {
            --k;
            const uint64_t b = lit_bit(stack[k]);
            if (witness_bits.size() <= b) witness_bits.resize(b + 1, false);
            witness_bits[b] = true;
        }
        top = k > 0 ? k - 1 : 0;
    }
    s.stop_profiling(profile_module::restore);
}

}  // namespace cdst
