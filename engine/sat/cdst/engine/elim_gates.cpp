// Gate detection for bounded variable elimination: equivalences, AND,
// if-then-else and XOR definitions of the pivot among its occurrences.

#include <algorithm>

#include "base/message_ring.h"
#include "sat/cdst/engine/elim.h"
#include "sat/cdst/front/cdst_params.h"

namespace cdst {

namespace P = cdst::params;

// Treats c as a binary clause by ignoring its false literals: (lit, a, b) with b false yields a.
// Returns 0 when two or more other literals are unassigned, or none is. It is not a pure query,
// because a clause found satisfied is marked garbage and taken out of the elimination bookkeeping
// on the way.
int32_t InternalState::effective_binary_partner(ElimWorkspace& ws, Clause* c, int32_t lit) {
    int32_t partner = 0;
    for (const int32_t x : *c) {
        if (x == lit) continue;
        const int8_t val = values[x];
        if (val < 0) continue;
        if (val > 0) {
            mark_garbage(c);
            elim_remove_clause(ws, c, 0);
            return 0;
        }
        if (partner) return 0;
        partner = x;
    }
    return partner;
}

// Finds a clause whose only unassigned literals are a and b, scanning the shorter of the two
// occurrence lists. Assigned literals are skipped, so the clause may be physically longer than
// two. Returns null if there is none.
Clause* InternalState::lookup_binary_clause(int32_t a, int32_t b) {
    int32_t s = a, t = b;
    if (occurrences[lit_index(b)].size() < occurrences[lit_index(a)].size()) {
        s = b;
        t = a;
    }
    for (Clause* c : occurrences[lit_index(s)]) {
        if (c->garbage()) continue;
        int32_t other = 0, count = 0;
        for (const int32_t x : *c) {
            if (x == s || values[x]) continue;
            other = x;
            ++count;
        }
        if (count == 1 && other == t) return c;
    }
    return nullptr;
}

// Ternary counterpart of lookup_binary_clause; the three literals must be distinct for the count
// of 3 to mean that all of them occur.
Clause* InternalState::lookup_ternary_clause(int32_t a, int32_t b, int32_t c) {
    int32_t s = occurrences[lit_index(c)].size() < occurrences[lit_index(b)].size() ? c : b;
    // On equal list lengths a wins over b and c.
    if (!(occurrences[lit_index(s)].size() < occurrences[lit_index(a)].size())) s = a;
    for (Clause* d : occurrences[lit_index(s)]) {
        if (d->garbage()) continue;
        int32_t count = 0;
        bool ok = true;
        for (const int32_t x : *d) {
            if (values[x]) continue;
            if (x != a && x != b && x != c) {
                ok = false;
                break;
            }
            ++count;
        }
        if (ok && count == 3) return d;
    }
    return nullptr;
}

// Chain of a hyper-unary unit: the units of the false literals of d (other
// than s1, s2), then of c (other than s3, s4), then c and d.
void InternalState::hyper_unary_chain(Clause* d, int32_t s1, int32_t s2, Clause* c, int32_t s3, int32_t s4) {
    lrat_chain.clear();
    if (!lrat_chains() || !d) return;
    auto take = [&](Clause* k, int32_t x1, int32_t x2) {
        for (const int32_t z : *k) {
            if (z == x1 || z == x2) continue;
            var_flag_bytes& f = vflags(z);
            // A false literal shared by d and c must contribute its unit only once; the seen flag
            // filters the second visit.
            if (f.analysis & flags::seen) continue;
            f.analysis |= flags::seen;
            analyzed.push_back(z);
            // z is false, so the unit that justifies dropping it is that of -z.
            lrat_chain.push_back(unit_ids[lit_index(-z)]);
        }
    };
    take(d, s1, s2);
    take(c, s3, s4);
    // With c = (x, y) and d = (x, -y), assuming -x makes c imply y, after which d is the conflict.
    // The units come first because they reduce both clauses to these two literals.
    lrat_chain.push_back(c->id);
    lrat_chain.push_back(d->id);
    // Clears the flags of everything in analyzed, so that list must hold no entries of another
    // user when this method is called.
    for (const int32_t z : analyzed) vflags(z).analysis &= static_cast<uint8_t>(~flags::seen);
    analyzed.clear();
}

// Marks the partner y of each effectively binary clause (x, y) with its sign, for the equivalence
// and AND detectors to test against. It may assign x on the way, so callers have to recheck
// values[x] and inconsistent. The marks stay set on every return; the caller clears them.
void InternalState::mark_binary_partners(ElimWorkspace& ws, int32_t x) {
    if (inconsistent || values[x] || !ws.gate_clauses.empty()) return;
    std::vector<Clause*>& os = occurrences[lit_index(x)];
    for (size_t i = 0; i < os.size(); ++i) {
        Clause* c = os[i];
        if (c->garbage()) continue;
        const int32_t y = effective_binary_partner(ws, c, x);
        if (!y) continue;
        // Positive if y itself is marked, negative if -y is, 0 if neither. For y = -5 already
        // marked, marks[5] is -1 and the product is 1.
        const int32_t m = marks[static_cast<size_t>(lit_var(y))] * lit_sign(y);
        // Both (x, -y) and (x, y) exist, so x is a unit and no gate for it is needed any more.
        if (m < 0) {
            hyper_unary_chain(lrat_chains() ? lookup_binary_clause(x, -y) : nullptr, x, -y, c, x, y);
            assign_literal(x, nullptr);
            lrat_chain.clear();
            elim_propagate_unit(ws, x);
            return;
        }
        if (m == 0) {
            ws.marked_literals.push_back(y);
            marks[static_cast<size_t>(lit_var(y))] = static_cast<int8_t>(lit_sign(y));
        } else {
            // A second clause (x, y) duplicates the marked one and is dropped, which leaves one
            // binary clause per partner.
            elim_remove_clause(ws, c, 0);
            mark_garbage(c);
        }
    }
}

// Resets only the variables recorded in marked_literals, so a mark set without being recorded
// there would survive into the next pivot.
void InternalState::clear_binary_partner_marks(ElimWorkspace& ws) {
    for (const int32_t y : ws.marked_literals) marks[static_cast<size_t>(lit_var(y))] = 0;
    ws.marked_literals.clear();
}

// Looks for (p, -q) and (-p, q), which together define p as equal to q. The partners of p are
// marked first, then the clauses of -p are matched against them. Like the other detectors, it does
// nothing once gate_clauses is filled.
void InternalState::detect_equivalence_gate(ElimWorkspace& ws, int32_t p) {
    if (!read_bool(P::elim_equiv_gates)) return;
    if (inconsistent || values[p] || !ws.gate_clauses.empty()) return;
    mark_binary_partners(ws, p);
    if (inconsistent || values[p]) {
        clear_binary_partner_marks(ws);
        return;
    }
    std::vector<Clause*>& ns = occurrences[lit_index(-p)];
    for (size_t i = 0; i < ns.size(); ++i) {
        Clause* c = ns[i];
        if (c->garbage()) continue;
        const int32_t q = effective_binary_partner(ws, c, -p);
        if (!q) continue;
        const int32_t m = marks[static_cast<size_t>(lit_var(q))] * lit_sign(q);
        // (p, q) and (-p, q) resolve to the unit q. The search goes on afterwards unless
        // propagating q assigned p or led to inconsistency.
        if (m > 0) {
            if (values[q]) continue;
            hyper_unary_chain(lrat_chains() ? lookup_binary_clause(p, q) : nullptr, p, q, c, -p, q);
            assign_literal(q, nullptr);
            lrat_chain.clear();
            elim_propagate_unit(ws, q);
            if (values[p] || inconsistent) break;
        } else if (m < 0) {
            // The mark says that (p, -q) exists, and c is (-p, q).
            ++simp.gates;
            ++simp.gate_equivalences;
            c->state_bits |= Clause::gate_bit;
            ws.gate_clauses.push_back(c);
            // Marks hold only literals, not clauses, so the matching clause (p, -q) has to be
            // searched for again.
            for (Clause* e : occurrences[lit_index(p)]) {
                if (e->garbage()) continue;
                if (effective_binary_partner(ws, e, p) != -q) continue;
                e->state_bits |= Clause::gate_bit;
                ws.gate_clauses.push_back(e);
                break;
            }
            break;
        }
    }
    clear_binary_partner_marks(ws);
}

// Looks for a long clause (-p, l1, ..., ln) together with binary clauses (p, -li) for all its
// unassigned li, which defines -p as the AND of the -li.
void InternalState::detect_and_gate(ElimWorkspace& ws, int32_t p) {
    if (!read_bool(P::elim_and_gates)) return;
    if (inconsistent || values[p] || !ws.gate_clauses.empty()) return;
    mark_binary_partners(ws, p);
    if (inconsistent || values[p]) {
        clear_binary_partner_marks(ws);
        return;
    }
    for (Clause* c : occurrences[lit_index(-p)]) {
        // Two-literal clauses are left to the equivalence detector.
        if (c->garbage() || c->size < 3) continue;
        bool satisfied = false, ok = true;
        for (const int32_t l : *c) {
            if (l == -p) continue;
            const int8_t val = values[l];
            if (val < 0) continue;
            if (val > 0) {
                satisfied = true;
                break;
            }
            // The negation of l must be marked, meaning that (p, -l) exists; an unmarked l or a
            // mark on l itself rules c out as the base clause.
            if (marks[static_cast<size_t>(lit_var(l))] * lit_sign(l) >= 0) {
                ok = false;
                break;
            }
        }
        if (satisfied) {
            // Removed without rescheduling; its counts must drop too.
            elim_remove_clause(ws, c, 0);
            mark_garbage(c);
            continue;
        }
        if (!ok) continue;
        ++simp.gates;
        ++simp.gate_ands;
        c->state_bits |= Clause::gate_bit;
        ws.gate_clauses.push_back(c);
        // Doubling the marks separates inputs of this gate from other partners of p. With c = (-1,
        // 2, 3) and binaries (1, -2), (1, -3), (1, 4), marks[2] and marks[3] become -2 while
        // marks[4] stays 1, so only the first two binaries pass the test for 2 below.
        for (const int32_t l : *c)
            if (l != -p && !values[l]) marks[static_cast<size_t>(lit_var(l))] *= 2;
        for (Clause* e : occurrences[lit_index(p)]) {
            if (e->garbage()) continue;
            const int32_t r = effective_binary_partner(ws, e, p);
            if (!r || marks[static_cast<size_t>(lit_var(r))] * lit_sign(r) != 2) continue;
            e->state_bits |= Clause::gate_bit;
            ws.gate_clauses.push_back(e);
        }
        break;
    }
    clear_binary_partner_marks(ws);
}

// The two unassigned literals of a clause besides p, when it has exactly
// three unassigned ones (p included) and at least three literals.
static bool ite_pair(const InternalState& s, const Clause* c, int32_t p, int32_t& a, int32_t& b) {
    if (c->garbage() || c->size < 3) return false;
    // Three slots suffice, since a fourth unassigned literal rejects the clause.
    int32_t open[3];
    int count = 0, at = -1;
    for (const int32_t x : *c) {
        if (s.values[x]) continue;
        if (count == 3) return false;
        if (x == p) at = count;
        open[count++] = x;
    }
    if (count != 3 || at < 0) return false;
    if (at == 0) {
        a = open[1];
        b = open[2];
    } else if (at == 1) {
        a = open[0];
        b = open[2];
    } else {
        a = open[1];
        b = open[0];
    }
    return true;
}

// Looks for (p, a, b), (p, -a, y), (-p, a, -b) and (-p, -a, -y): p equals -y when a is true and -b
// when a is false. The first two come from pairs in the occurrences of p, the other two from
// lookups.
void InternalState::detect_ite_gate(ElimWorkspace& ws, int32_t p) {
    if (!read_bool(P::elim_if_then_gates)) return;
    if (inconsistent || values[p] || !ws.gate_clauses.empty()) return;
    const std::vector<Clause*>& os = occurrences[lit_index(p)];
    for (size_t i = 0; i < os.size(); ++i) {
        Clause* c = os[i];
        int32_t a, b;
        if (!ite_pair(*this, c, p, a, b)) continue;
        for (size_t j = i + 1; j < os.size(); ++j) {
            Clause* d = os[j];
            int32_t x, y;
            if (!ite_pair(*this, d, p, x, y)) continue;
            // Puts the literal on the variable of a into x, because the literal order inside d is
            // arbitrary.
            if (lit_var(a) == lit_var(y)) std::swap(x, y);
            // The branches must be over different variables, and the condition must appear with
            // opposite signs in c and d.
            if (lit_var(b) == lit_var(y) || x != -a) continue;
            Clause* v = lookup_ternary_clause(-p, a, -b);
            if (!v) continue;
            Clause* w = lookup_ternary_clause(-p, x, -y);
            if (!w) continue;
            for (Clause* g : {c, d, v, w}) {
                g->state_bits |= Clause::gate_bit;
                ws.gate_clauses.push_back(g);
            }
            ++simp.gates;
            ++simp.gate_ites;
            return;
        }
    }
}

// An XOR over n literals takes 2^(n-1) clauses, one per sign pattern with an even number of flips
// relative to the base clause c. The detector enumerates these patterns and looks each one up,
// giving up on c at the first one that is missing.
void InternalState::detect_xor_gate(ElimWorkspace& ws, int32_t p) {
    if (!read_bool(P::elim_xor_gates)) return;
    if (inconsistent || values[p] || !ws.gate_clauses.empty()) return;
    const int32_t k = read_int(P::elim_xor_limit);
    std::vector<int32_t> lits;
    for (Clause* c : occurrences[lit_index(p)]) {
        if (c->garbage()) continue;
        lits.clear();
        for (const int32_t x : *c)
            if (!values[x]) lits.push_back(x);
        const size_t n = lits.size();
        // The limit applies to the arity n - 1, the pivot not counted, and so also bounds the
        // exponential number of lookups.
        if (n < 3 || static_cast<int64_t>(n) - 1 > k) continue;
        // Clauses still to find besides c itself: 3 for n = 3.
        uint64_t needed = (uint64_t{1} << (n - 1)) - 1;
        uint64_t f = 0;
        ws.gate_clauses.clear();
        bool failed = false;
        // f is the set of literals currently flipped and g the next larger mask with an even bit
        // count. For n = 3 the masks run 0, 3, 5, 6.
        while (needed) {
            uint64_t g = f + 1;
            while (__builtin_popcountll(g) & 1) ++g;
            // lits already carries the flips of f, so only the bits that differ change sign: going
            // from 3 to 5 flips literals 1 and 2.
            for (size_t i = 0; i < n; ++i)
                if (((f ^ g) >> i) & 1) lits[i] = -lits[i];
            // The wanted clause contains all of lits, so scanning the shortest of their occurrence
            // lists is enough.
            size_t best = 0;
            for (size_t i = 1; i < n; ++i)
                if (occurrences[lit_index(lits[i])].size() < occurrences[lit_index(lits[best])].size()) best = i;
            Clause* found = nullptr;
            for (Clause* d : occurrences[lit_index(lits[best])]) {
                // A longer clause can still match, as its assigned literals are skipped.
                if (d->garbage() || d->size < n) continue;
                size_t count = 0;
                bool ok = true;
                for (const int32_t x : *d) {
                    if (values[x]) continue;
                    if (std::find(lits.begin(), lits.end(), x) == lits.end()) {
                        ok = false;
                        break;
                    }
                    ++count;
                }
                if (ok && count == n) {
                    found = d;
                    break;
                }
            }
            if (!found) {
                failed = true;
                break;
            }
            ws.gate_clauses.push_back(found);
            --needed;
            f = g;
        }
        // Drops the partial set, so that the next candidate starts empty and a failed search
        // leaves no gate behind.
        if (failed) {
            ws.gate_clauses.clear();
            continue;
        }
        ws.gate_clauses.push_back(c);
        ++simp.gates;
        ++simp.gate_xors;
        if (read_bool(P::log1)) {
            bh::format_message("Found arity %u XOR gate <%d> = ", static_cast<unsigned>(n - 1), -p);
        }
        // Compacts the list in place, keeping only clauses that did not carry the gate bit yet;
        // this way no clause is listed twice.
        size_t j = 0;
        for (Clause* g : ws.gate_clauses) {
            if (g->state_bits & Clause::gate_bit) continue;
            g->state_bits |= Clause::gate_bit;
            ws.gate_clauses[j++] = g;
        }
        ws.gate_clauses.resize(j);
        return;
    }
}

}  // namespace cdst
