// Gate finders of the elimination step: equivalences, and gates and
// if-then-else gates over the occurrence lists of a variable.

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// A binary clause lives entirely in its watch unit: value is the other literal, and the owner of
// the list supplies the first one. clause_unit puts a clause reference in the same field, so a
// reader must test binary() before using value.
watch_unit binary_unit(uint32_t other) {
    watch_unit u;
    u.value = other;
    u.flags = watch_flags::binary | watch_flags::valid;
    return u;
}
watch_unit clause_unit(uint32_t ref) {
    watch_unit u;
    u.value = ref;
    u.flags = watch_flags::valid;
    return u;
}
}  // namespace

// Looks for a literal u with the binaries (lit, not u) and (not lit, u), which together make lit
// and u equal. With lit = 4, the binary (4, 7) marks 7; the binary (5, 6) then finds 6 ^ 1 = 7
// marked, so found = 6. The marks are shared solver state, so once they are set each way out must
// pass unmark_binaries.
bool ksat_solver::find_equivalence_gate(uint32_t lit) {
    if (!param_bool(params::equivalence_gates_use)) return false;
    if (mark_binaries(lit) == 0) {
        unmark_binaries(lit);
        return false;
    }
    const uint32_t not_lit = lit ^ 1;
    const watch_block& b = watches[not_lit];
    uint32_t found = INVALID_LIT;
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = watch_store.stack_data[b.first + i];
        if (!u.binary()) continue;
        if (marks[u.value ^ 1]) {
            found = u.value;
            break;
        }
    }
    unmark_binaries(lit);
    if (found == INVALID_LIT) return false;
    // Side 1 takes the clause with the negation of lit and side 0 the one with lit itself. In the
    // example, 6 goes to side 1 and 7 to side 0.
    gate_clauses[1].push_back(binary_unit(found));
    gate_clauses[0].push_back(binary_unit(found ^ 1));
    gate_statistic = stat_id::equivals_eliminated;
    statistics.inc(stat_id::equivals_extracted);
    return true;
}

// Seeks a base clause of not lit in which the negation of each other open literal forms a binary
// with lit. For lit = 4, the base (5, 8, 10) needs the binaries (4, 9) and (4, 11). With fewer
// than two binaries there is no such pair, so the clause scan is skipped.
bool ksat_solver::find_and_gate(uint32_t lit, uint32_t side) {
    if (!param_bool(params::and_gates_use)) return false;
    if (mark_binaries(lit) < 2) {
        unmark_binaries(lit);
        return false;
    }
    const uint32_t not_lit = lit ^ 1;
    const watch_block& nb = watches[not_lit];
    uint32_t base_ref = INVALID_LIT;
    clause* base = nullptr;
    for (uint64_t i = 0; i < nb.size && !base; ++i) {
        const watch_unit u = watch_store.stack_data[nb.first + i];
        if (u.binary()) continue;
        clause* c = ksat_dereference_clause(u.value);
        if (!c) {
            unmark_binaries(lit);
            return false;
        }
        if (c->garbage()) continue;
        bool pass = true, satisfied = false;
        for (uint32_t k = 0; k < c->size && pass; ++k) {
            const uint32_t l = c->lit(k);
            const int8_t v = values[l];
            // A false literal meets neither test and is passed over, so the base may hold more
            // literals than its open part shows.
            if (v > 0) {
                satisfied = true;
                pass = false;
            } else if (v == 0 && l != not_lit && !marks[l ^ 1]) {
                pass = false;
            }
        }
        if (satisfied) discard_large_clause(c);
        if (pass) {
            base = c;
            base_ref = u.value;
        }
    }
    if (!base) {
        unmark_binaries(lit);
        return false;
    }
    // Clearing the marks that the base accounts for lets the next loop tell gate binaries from
    // others. With binaries to 9, 11 and 13 and the base (5, 8, 10), the marks of 9 and 11 drop to
    // zero: these two are collected, while 13 is still marked and stays out.
    for (uint32_t k = 0; k < base->size; ++k) {
        const uint32_t l = base->lit(k);
        if (l != not_lit && values[l] == 0) marks[l ^ 1] = 0;
    }
    const watch_block& b = watches[lit];
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = watch_store.stack_data[b.first + i];
        if (!u.binary()) continue;
        if (marks[u.value])
            marks[u.value] = 0;
        else
            gate_clauses[side].push_back(binary_unit(u.value));
    }
    unmark_binaries(lit);
    gate_clauses[side ^ 1].push_back(clause_unit(base_ref));
    gate_statistic = stat_id::ands_eliminated;
    statistics.inc(stat_id::ands_extracted);
    return true;
}

// Returns the position in the watch list of lit plus one, so that 0 can mean no match. The budget
// rises by one for each unit looked at, on failure too, and the caller carries it from call to
// call.
uint64_t ksat_solver::find_ternary_clause(uint64_t& budget, uint32_t lit, uint32_t a, uint32_t b) {
    const watch_block& w = watches[lit];
    for (uint64_t i = 0; i < w.size; ++i) {
        ++budget;
        const watch_unit u = watch_store.stack_data[w.first + i];
        if (u.binary()) {
            // A binary of lit with a or b implies the wanted clause of all three, so it is
            // accepted in its place. The flag records that the gate was matched by something
            // shorter than its pattern.
            if (u.value == a || u.value == b) {
                resolve_gate_clauses = true;
                return i + 1;
            }
            continue;
        }
        clause* c = ksat_dereference_clause(u.value);
        if (!c || c->garbage()) continue;
        bool inside = true;
        uint32_t open = 0;
        const bool satisfied = visit_open_literals(c, [&](uint32_t l) {
            ++open;
            if (l != lit && l != a && l != b) inside = false;
        });
        if (satisfied) {
            discard_large_clause(c);
            continue;
        }
        if (!inside) continue;
        // False literals can shorten a long clause in the same way as a binary does above.
        if (open < 3) resolve_gate_clauses = true;
        return i + 1;
    }
    return 0;
}

bool ksat_solver::find_if_then_else_gate(uint32_t lit, uint32_t side) {
    if (!param_bool(params::if_then_else_gates_use)) return false;
    const watch_block& b = watches[lit];
    if (b.size == 0) return false;
    uint64_t d = 0;
    for (uint64_t i = 0; i < b.size; ++i)
        if (!watch_store.stack_data[b.first + i].binary()) ++d;
    const uint64_t limit = static_cast<uint64_t>(param_int(params::eliminate_occur_limit));
    // Pairs of long clauses are tried, so the cost grows with the square: a limit of 100 admits 10
    // of them, while 11 give 121 and are refused.
    if (limit == 0 || limit < d * d) return false;
    // The two other open literals of the unit's clause when it is ternary
    // with lit; a clause with a true literal goes to garbage as it is met.
    const auto ternary = [&](uint64_t i, uint32_t& x, uint32_t& y) {
        const watch_unit u = watch_store.stack_data[b.first + i];
        if (u.binary()) return false;
        clause* c = ksat_dereference_clause(u.value);
        if (!c || c->garbage()) return false;
        uint32_t other[2] = {INVALID_LIT, INVALID_LIT}, open = 0;
        bool has_lit = false;
        const bool satisfied = visit_open_literals(c, [&](uint32_t l) {
            if (l == lit) {
                has_lit = true;
                return;
            }
            if (open < 2) other[open] = l;
            ++open;
        });
        if (satisfied) {
            discard_large_clause(c);
            return false;
        }
        if (!has_lit || open != 2) return false;
        x = other[0];
        y = other[1];
        return true;
    };
    const uint32_t not_lit = lit ^ 1;
    uint64_t budget = 0;
    for (uint64_t p = 0; p < b.size && budget < limit; ++p) {
        uint32_t h = 0, j = 0;
        if (!ternary(p, h, j)) continue;
        for (uint64_t q = p + 1; q < b.size && budget < limit; ++q) {
            uint32_t i2 = 0, k = 0;
            if (!ternary(q, i2, k)) continue;
            // Lines the second clause up so that i2 has the variable of h. For lit = 4, the
            // clauses (4, 8, 10) and (4, 9, 12) give h = 8, j = 10, i2 = 9, k = 12, and the
            // searches below look for (5, 8, 11) and (5, 9, 13).
            if ((k / 2) == (h / 2)) std::swap(i2, k);
            if (h != (i2 ^ 1) || (j / 2) == (k / 2)) continue;
            // An earlier pair that failed halfway may have left the flag set by a short match.
            resolve_gate_clauses = false;
            const uint64_t f1 = find_ternary_clause(budget, not_lit, h, j ^ 1);
            if (!f1) continue;
            const uint64_t f2 = find_ternary_clause(budget, not_lit, i2, k ^ 1);
            // One clause found twice (only the negation open) is no gate of two.
            if (!f2 || f1 == f2) continue;
            const watch_block& nb = watches[not_lit];
            const uint64_t lo = f1 < f2 ? f1 : f2, hi = f1 < f2 ? f2 : f1;
            gate_statistic = stat_id::if_else_eliminated;
            gate_clauses[side].push_back(watch_store.stack_data[b.first + p]);
            gate_clauses[side].push_back(watch_store.stack_data[b.first + q]);
            // The positions found count from one, hence the subtraction; lo before hi keeps the
            // order of the watch list.
            gate_clauses[side ^ 1].push_back(watch_store.stack_data[nb.first + lo - 1]);
            gate_clauses[side ^ 1].push_back(watch_store.stack_data[nb.first + hi - 1]);
            statistics.inc(stat_id::if_else_eliminated);
            return true;
        }
    }
    resolve_gate_clauses = false;
    return false;
}

}  // namespace kis
