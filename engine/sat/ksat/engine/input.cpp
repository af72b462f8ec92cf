/*
 * Turns a stream of signed external literals into solver clauses, one literal per call, with 0
 * closing the clause. ksat_add maps each literal through import_literal, drops repeated and
 * already decided ones, and gathers the rest on clause_stack while the shared marks and three
 * clause flags record what was seen. The closing 0 stores the clause or acts on it at once,
 * reports it to the checker and proof, and resets that state for the next clause. Clauses are
 * accepted only before the first search.
 */
#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// Largest external variable: the import table's literal field holds 2v + 1.
inline constexpr uint32_t max_external_variable = (1u << 29) - 1;
}  // namespace

// Variables get internal numbers in order of first use, and a literal is twice the number plus one
// for a negative sign. If external 5 arrives when vars is 2, it becomes variable 2: 5 gives
// literal 4 and -5 gives 5. INVALID_LIT stands both for an eliminated variable and for failed
// growth; ksat_add tells them apart by the eliminated bit.
uint32_t ksat_solver::import_literal(int32_t lit) {
    // Negating in unsigned arithmetic keeps the smallest int32_t value from overflowing.
    const uint32_t mag = lit < 0 ? 0u - static_cast<uint32_t>(lit) : static_cast<uint32_t>(lit);
    if (import_table.size() <= mag) import_table.resize(static_cast<size_t>(mag) + 1, 0);
    uint32_t w = import_table[mag];
    if (w & import_bits::eliminated) return INVALID_LIT;
    if (!(w & import_bits::imported)) {
        const uint32_t v = vars;
        if (size < vars + 1) {
            uint32_t n;
            if (size == 0) {
                n = vars + 1;
            } else {
                // Growth goes to a power of two: size 4 doubles to 8, while size 6, not a power of
                // two, starts from 2 and also ends at 8.
                n = (size & (size - 1)) ? 2 : 2 * size;
                while (n < vars + 1) n *= 2;
            }
            if (!ksat_increase_size(n)) return INVALID_LIT;
        }
        ++vars;
        w = (2 * v) | import_bits::imported;
        import_table[mag] = w;
        if (export_table.size() <= v) export_table.resize(static_cast<size_t>(v) + 1, 0);
        export_table[v] = static_cast<int32_t>(mag);
    }
    return (w & import_bits::literal_mask) ^ (lit < 0 ? 1u : 0u);
}

bool ksat_solver::ksat_add(int32_t e) {
    if (statistics.get(stat_id::searches) != 0) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Incremental solving not supported for lit <%d>! (stat_id::searches)", e);
        return false;
    }
    // The original clauses are kept for the checker whenever it checks, not
    // only beside a proof: without them it would prove no derived clause and
    // the model check would test no clause.
    int64_t c = 0;
    bool logging = false, proving = false;
    if (debug_mode && (proof_use || check_enabled)) {
        c = param_int(params::check_level);
        logging = log_level > 0;
        proving = proof_use && proof;
    }
    if (e != 0) {
        if (!ksat_require_valid_external_internal(e)) return false;
        const uint32_t mag = e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
        if (mag > max_external_variable) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Variable <%d> is above the largest supported variable <%d>", e,
                   static_cast<int32_t>(max_external_variable));
            return false;
        }
        if (debug_mode && (proof_use || check_enabled) && (c > 0 || logging || proving)) original_literals.push_back(e);
        uint32_t lit;
        if (param_bool(params::tumble_use) || mag < import_table.size()) {
            lit = import_literal(e);
        } else {
            // Without tumbling, the lower variables are imported first so that internal order
            // follows external order. If 5 comes first, 1 to 4 take the numbers 0 to 3 and 5 takes
            // 4.
            const uint32_t from = import_table.empty() ? 1u : static_cast<uint32_t>(import_table.size());
            for (uint32_t v = from; v < mag; ++v) (void)import_literal(static_cast<int32_t>(v));
            lit = import_literal(e);
        }
        if (lit == INVALID_LIT) {
            if (mag < import_table.size() && (import_table[mag] & import_bits::eliminated)) return true;
            return false;
        }
        // A mark of 1 means the literal is already in this clause, and -1 that its negation is. So
        // "3 3 5 0" is shrunken to two literals, and "3 -3 0" is trivial and not stored.
        const int8_t m = marks[lit];
        if (m != 0) {
            if (m < 0)
                clause_trivial = true;
            else
                clause_shrunken = true;
            return true;
        }
        const int8_t fv = fixed_value(lit);
        if (fv > 0) {
            clause_satisfied = true;
        } else if (fv < 0) {
            clause_shrunken = true;
        } else {
            marks[lit] = 1;
            marks[lit ^ 1] = -1;
            clause_stack.push_back(lit);
        }
        return true;
    }
    // d counts the literals of this clause as given, before its closing zero is appended. The
    // pointer is used only ahead of that push_back, which may move the storage.
    const size_t d = original_literals.size() - static_cast<size_t>(original_committed);
    const int32_t* original = original_literals.data() + original_committed;
    if (debug_mode && (proof_use || check_enabled) && check_enabled) checker_add_original(d, original);
    const uint32_t n = static_cast<uint32_t>(clause_stack.size());
    if (!inconsistent && !clause_satisfied && !clause_trivial) {
        if (n == 0) {
            derive_empty_clause();
        } else {
            for (const uint32_t l : clause_stack)
                if (!activate_literal(l)) return false;
            if (n == 1) {
                assign_literal(probing, 0, false, false, clause_stack[0], GIVEN_UNIT_REASON);
                if (level == 0) {
                    (void)propagate_trail();
                } else {
                    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Coverage goal <level = %d> reached. Lit=<%d>",
                           static_cast<int32_t>(level), e);
                    return false;
                }
            } else {
                uint32_t* const lits = clause_stack.data();
                // The literals are reordered inside clause_stack itself, so a and b below must be
                // read after these calls.
                const int first = move_smallest_literal_to_front(false, 0, n, lits);
                if (first != 101 && n > 2) (void)move_smallest_literal_to_front(first >= 0, 1, n, lits);
                uint32_t ref = INVALID_LIT;
                if (!new_clause_with_defrag_check(true, false, 0, n, lits, ref)) return false;
                const uint32_t a = clause_stack[0], b = clause_stack[1];
                const int8_t u = values[a], v = values[b];
                const uint32_t k = u ? assigned_records[a / 2].level : 0;
                const uint32_t m = v ? assigned_records[b / 2].level : 0;
                if (u > 0) {
                } else if (u < 0 && k == m) {
                    backtrack_to_level(k - 1);
                } else if (u == 0 && v == 0) {
                } else if (n == 2) {
                    assign_binary(false, a, b);
                } else {
                    assign_reference(a, ref, reinterpret_cast<const clause*>(arena.begin() + ref));
                }
            }
        }
    }
    if (debug_mode && (proof_use || check_enabled)) {
        if (clause_satisfied || clause_trivial) {
            if (c > 1) checker_remove_external(d, original);
            if (proving && d != 1) proof_delete_external(d, original);
        } else if (!inconsistent && clause_shrunken) {
            // The shortened clause is added before the original is removed, because it is the
            // original that justifies it.
            if (c > 1) {
                checker_add_literals(n, clause_stack.data());
                checker_remove_external(d, original);
            }
            if (proving) {
                proof_add_clause_literals(n, clause_stack.data());
                proof_delete_external(d, original);
            }
        }
        if (c > 0) {
            original_literals.push_back(0);
            // Moving the mark past the zero makes the next clause start there; when nothing is
            // kept, clearing the list brings the start back to 0.
            original_committed = original_literals.size();
        } else if (logging || proving) {
            original_literals.clear();
            original_committed = 0;
        }
    }
    // Only literals on the stack were marked, so clearing these pairs restores all marks set for
    // the clause.
    for (const uint32_t l : clause_stack) {
        marks[l] = 0;
        marks[l ^ 1] = 0;
    }
    clause_stack.clear();
    clause_satisfied = clause_shrunken = clause_trivial = false;
    return true;
}

}  // namespace kis
