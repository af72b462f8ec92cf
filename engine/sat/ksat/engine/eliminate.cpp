// One bounded variable elimination attempt over the occurrence lists, its
// resolvents, and the witnesses pushed for model extension.

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// Larger than a normal count, so the 64-bit sum in try_eliminate_variable goes past the occurrence
// limit. A literal whose opposite has no occurrences is still eliminated, since nothing is
// resolved.
inline constexpr uint32_t occurrence_overflow = 4294967295u;

watch_unit unit_at(const ksat_solver& s, const watch_block& b, uint64_t i) noexcept {
    return s.watch_store.stack_data[b.first + i];
}

// The low bit of an internal literal is its sign: 7 is the negation of variable 3, so an
// export_table[3] of 5 gives -5. An index beyond the table gives 0.
int32_t external_literal(const ksat_solver& s, uint32_t lit) noexcept {
    const uint32_t v = lit / 2;
    const int32_t e = v < s.export_table.size() ? s.export_table[v] : 0;
    return (lit & 1) ? -e : e;
}

// Bit 31 marks the first literal of a witness, which leaves 31 bits for the signed literal. -5
// becomes 0x7ffffffb, or 0xfffffffb when first; 5 becomes 5 or 0x80000005. A reader has to restore
// the sign from bit 30.
int32_t stack_entry(int32_t e, bool first) noexcept {
    uint32_t raw = static_cast<uint32_t>(e) & 0x7fffffffu;
    if (first) raw |= 0x80000000u;
    return static_cast<int32_t>(raw);
}
}  // namespace

// Returns the number of distinct partners, as a repeated one is already marked. This needs marks
// to be clear on entry, and unmark_binary_partners has to follow.
uint32_t ksat_solver::mark_binary_partners(uint32_t lit) {
    uint32_t n = 0;
    const watch_block& b = watches[lit];
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = unit_at(*this, b, i);
        if (!u.binary()) continue;
        if (!marks[u.value]) {
            marks[u.value] = 1;
            ++n;
        }
    }
    return n;
}

// Walks the list again to find what to clear, so the list must not lose binaries between the two
// calls. Leftover marks would make resolve_occurrences see literals that are not in its clause.
void ksat_solver::unmark_binary_partners(uint32_t lit) {
    const watch_block& b = watches[lit];
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = unit_at(*this, b, i);
        if (u.binary()) marks[u.value] = 0;
    }
}

// Compacts the list in place, with q never ahead of i. Returns the number of units kept,
// occurrence_overflow if a clause is too long, or 0 with dense_failed set. That 0 looks like an
// empty list, so the flag has to be tested first.
uint32_t ksat_solver::flush_occurrences(uint32_t lit, bool& changed) {
    watch_block& b = watches[lit];
    const uint64_t clause_limit = static_cast<uint64_t>(param_int(params::eliminate_clause_limit));
    uint64_t q = 0, i = 0;
    uint32_t count = 0;
    bool overflow = false;
    watch_unit* base = watch_store.stack_data.data() + b.first;
    for (; i < b.size; ++i) {
        const watch_unit u = base[i];
        if (u.binary()) {
            if (values[u.value] > 0) {
                changed = true;
                // Only this list is being compacted here, so the matching unit in the partner's
                // list is removed separately.
                ksat_disconnect_binary(lit, u.value);
                // A raw pointer into stack_data does not survive a reallocation, so it is fetched
                // again after the call.
                base = watch_store.stack_data.data() + b.first;
                continue;
            }
            base[q++] = u;
            ++count;
            continue;
        }
        const clause* c = u.value == INVALID_LIT ? nullptr : ksat_dereference_clause(u.value);
        if (!c) {
            if (u.value == INVALID_LIT)
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid reference in dereference clause: ref = <%d>",
                       static_cast<int32_t>(u.value));
            // Moves the unread tail down, bad unit included, so that no occurrence is lost when
            // giving up.
            for (; i < b.size; ++i) base[q++] = base[i];
            ksat_resize_vector(b, q);
            dense_failed = true;
            return 0;
        }
        if (c->garbage()) {
            changed = true;
            continue;
        }
        if (c->size > clause_limit) {
            overflow = true;
            // i still points at the long clause, so the tail copy below keeps it in the list.
            break;
        }
        base[q++] = u;
        ++count;
    }
    if (overflow)
        for (; i < b.size; ++i) base[q++] = base[i];
    ksat_resize_vector(b, q);
    return overflow ? occurrence_overflow : count;
}

// Splits in a single pass, so gate_clauses[side] must be in the same order as the list. For a list
// a b c d and gates b d, the others are a c; with gates d b, only d would match and b would land
// among the others. Without gates, everything goes to the others.
void ksat_solver::split_gate_clauses(uint32_t lit, uint32_t side) {
    const watch_block& b = watches[lit];
    const std::vector<watch_unit>& gates = gate_clauses[side];
    std::vector<watch_unit>& others = other_clauses[side];
    size_t g = 0;
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = unit_at(*this, b, i);
        if (g < gates.size() && u.same_as(gates[g])) {
            ++g;
            continue;
        }
        others.push_back(u);
    }
}

// Appends the resolvents of each pair to resolvents, each ended by INVALID_LIT. count runs on
// across calls, so the bound covers their sum. False means the attempt has to be given up: too
// many or too long resolvents, an empty one, or an unusable reference.
bool ksat_solver::resolve_occurrences(uint32_t pivot, const std::vector<watch_unit>& first,
                                      const std::vector<watch_unit>& second, uint64_t& count, uint64_t bound) {
    const uint32_t not_pivot = pivot ^ 1;
    const uint64_t clause_limit = static_cast<uint64_t>(param_int(params::eliminate_clause_limit));
    uint32_t c_binary[1] = {INVALID_LIT};
    uint32_t d_binary[1] = {INVALID_LIT};
    for (const watch_unit& cu : first) {
        clause* c = nullptr;
        const uint32_t* cl = nullptr;
        uint32_t cn = 0;
        if (cu.binary()) {
            c_binary[0] = cu.value;
            cl = c_binary;
            cn = 1;
        } else {
            c = ksat_dereference_clause(cu.value);
            if (!c) {
                dense_failed = true;
                return false;
            }
            if (c->garbage()) continue;
        }
        // Literals of C other than the pivot.
        clause_stack.clear();
        bool satisfied = false;
        if (c) {
            for (uint32_t k = 0; k < c->size; ++k) {
                const uint32_t l = c->lit(k);
                if (l == pivot) continue;
                clause_stack.push_back(l);
            }
            cl = clause_stack.data();
            cn = static_cast<uint32_t>(clause_stack.size());
        }
        for (uint32_t k = 0; k < cn && !satisfied; ++k) satisfied = values[cl[k]] > 0;
        if (satisfied) {
            if (c) discard_large_clause(c);
            continue;
        }
        // With C's literals marked, duplicates and opposites in D are found by one lookup for each
        // literal. clause_stack must not change while cl points into it.
        for (uint32_t k = 0; k < cn; ++k) marks[cl[k]] = 1;
        bool failed = false;
        for (const watch_unit& du : second) {
            clause* d = nullptr;
            uint32_t dn;
            if (du.binary()) {
                d_binary[0] = du.value;
                dn = 1;
            } else {
                d = ksat_dereference_clause(du.value);
                if (!d) {
                    dense_failed = true;
                    failed = true;
                    break;
                }
                if (d->garbage()) continue;
                dn = d->size;
            }
            statistics.inc(stat_id::eliminate_resolutions);
            const size_t before = resolvents.size();
            bool skip = false, d_satisfied = false;
            for (uint32_t k = 0; k < dn; ++k) {
                const uint32_t l = d ? d->lit(k) : d_binary[0];
                if (l == not_pivot) continue;
                const int8_t v = values[l];
                if (v > 0) {
                    d_satisfied = true;
                    break;
                }
                // A false literal adds nothing, and one shared with C is added once with C's
                // literals further down. For C = p a b and D = -p b c, only c is pushed here and
                // the resolvent becomes c a b.
                if (v < 0 || marks[l]) continue;
                // D holds the negation of a literal of C, so the resolvent would always be true
                // and does not count towards the bound.
                if (marks[l ^ 1]) {
                    skip = true;
                    break;
                }
                resolvents.push_back(l);
            }
            if (d_satisfied || skip) {
                if (d_satisfied && d) discard_large_clause(d);
                resolvents.resize(before);
                continue;
            }
            // Units count as well, since this comes before the length is known.
            if (++count > bound) {
                resolvents.resize(before);
                failed = true;
                break;
            }
            for (uint32_t k = 0; k < cn; ++k)
                if (values[cl[k]] >= 0) resolvents.push_back(cl[k]);
            const size_t n = resolvents.size() - before;
            // All literals of both clauses apart from the pivot are false, so the formula has no
            // solution.
            if (n == 0) {
                derive_empty_clause();
                failed = true;
                break;
            }
            if (n == 1) {
                const uint32_t u = resolvents[before];
                resolvents.resize(before);
                statistics.inc(stat_id::eliminate_units);
                assign_unit(u);
                // If the unit belongs to C, C is now satisfied and needs no more partners.
                // Otherwise the unit came from D, and C goes on with the next clause.
                if (marks[u]) break;
                continue;
            }
            if (n > clause_limit) {
                resolvents.resize(before);
                failed = true;
                break;
            }
            resolvents.push_back(INVALID_LIT);
        }
        // Runs after failures too, which is why the inner loop breaks instead of returning: stale
        // marks would spoil the next clause.
        for (uint32_t k = 0; k < cn; ++k) marks[cl[k]] = 0;
        if (failed) return false;
    }
    return true;
}

// On true, pivot is set and resolvents holds what must replace the variable's clauses; removing
// them is left to the caller. Units assigned during a failed attempt remain, which is sound
// because they follow from the formula.
bool ksat_solver::try_eliminate_variable(uint32_t idx, uint32_t& pivot) {
    bool changed = false;
    const uint32_t pos_lit = 2 * idx, neg_lit = 2 * idx + 1;
    const uint32_t pos = flush_occurrences(pos_lit, changed);
    if (dense_failed) return false;
    const uint32_t neg = flush_occurrences(neg_lit, changed);
    if (dense_failed) return false;
    // Picks the literal with fewer occurrences, and the positive one on a tie.
    const uint32_t p = neg < pos ? neg_lit : pos_lit;
    const uint32_t other = p ^ 1;
    const uint32_t smaller = neg < pos ? neg : pos;
    // One side is empty, so there is nothing to resolve and the variable can go without new
    // clauses.
    if (smaller == 0) {
        pivot = p;
        statistics.inc(stat_id::eliminate_attempted);
        return true;
    }
    const uint64_t total = uint64_t(pos) + uint64_t(neg);
    if (total > static_cast<uint64_t>(param_int(params::eliminate_occur_limit))) return false;
    // With 3 and 4 occurrences and an elimination_bound of 16, up to 23 resolvents are accepted
    // and the 24th ends the attempt.
    const uint64_t bound = uint64_t(elimination_bound) + total;
    pivot = p;
    statistics.inc(stat_id::eliminate_attempted);
    gate_statistic = stat_id::common;
    resolve_gate_clauses = false;
    gate_clauses[0].clear();
    gate_clauses[1].clear();
    bool gate = false;
    if (param_bool(params::extract_use)) {
        statistics.inc(stat_id::gates_checked);
        if (watches[other].size > 0) {
            // Evaluation stops at the first gate found. The second argument is the side, matching
            // the index into gate_clauses: 0 for p, 1 for its negation.
            gate = find_equivalence_gate(p) || find_and_gate(p, 0) || find_and_gate(other, 1) ||
                   find_if_then_else_gate(p, 0) || find_if_then_else_gate(other, 1);
            if (!gate && param_bool(params::definitions_use)) gate = find_definition(p);
        }
        if (gate) statistics.inc(stat_id::gates_extracted);
    }
    if (values[p] != 0 || dense_failed || inconsistent) {
        gate_clauses[0].clear();
        gate_clauses[1].clear();
        gate_statistic = stat_id::common;
        return false;
    }
    split_gate_clauses(p, 0);
    split_gate_clauses(other, 1);
    uint64_t count = 0;
    bool ok;
    if (!gate) {
        ok = resolve_occurrences(p, other_clauses[0], other_clauses[1], count, bound);
    } else {
        // With a gate, resolvents of two non-gate clauses are implied and can be left out. With 1
        // and 2 gate clauses and 3 and 4 others, 1 * 4 + 2 * 3 = 10 pairs are tried instead of 4 *
        // 6 = 24. Gate clauses are resolved with each other only on request.
        ok = resolve_occurrences(p, gate_clauses[0], other_clauses[1], count, bound) &&
             resolve_occurrences(other, gate_clauses[1], other_clauses[0], count, bound) &&
             (!resolve_gate_clauses || resolve_occurrences(p, gate_clauses[0], gate_clauses[1], count, bound));
    }
    other_clauses[0].clear();
    other_clauses[1].clear();
    if (!ok) {
        // Partial resolvents must not reach the caller. On success they are kept along with
        // gate_statistic.
        resolvents.clear();
        gate_statistic = stat_id::common;
    }
    gate_clauses[0].clear();
    gate_clauses[1].clear();
    return ok;
}

// lit goes first because its tagged entry marks where a witness begins. False literals are left
// out, as they cannot satisfy the clause.
void ksat_solver::push_witness_clause(uint32_t lit, const clause* c) {
    statistics.inc(stat_id::weakened);
    extension_stack.push_back(stack_entry(external_literal(*this, lit), true));
    for (uint32_t k = 0; k < c->size; ++k) {
        const uint32_t l = c->lit(k);
        if (l == lit || values[l] < 0) continue;
        extension_stack.push_back(stack_entry(external_literal(*this, l), false));
    }
}

// Writes the same layout as push_witness_clause; if other is false, the witness is lit alone.
void ksat_solver::push_witness_binary(uint32_t lit, uint32_t other) {
    statistics.inc(stat_id::weakened);
    extension_stack.push_back(stack_entry(external_literal(*this, lit), true));
    if (values[other] >= 0) extension_stack.push_back(stack_entry(external_literal(*this, other), false));
}

}  // namespace kis
