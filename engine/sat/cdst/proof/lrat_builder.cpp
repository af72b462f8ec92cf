/*
 * Keeps a copy of the clause set with what it implies at root level, and explains why a new clause
 * follows by listing clause ids. insert() stores a clause and propagates its consequences onto the
 * trail, which persists between operations. build_chain() puts the negated clause on top of that
 * trail for a moment, propagates to a conflict, lets collect_chain() walk the reasons backwards,
 * then pops back. Deleting a clause that serves as a reason cuts the trail and propagates again
 * from its start. The import buffers are shared, so an operation that fills them must end in
 * finish_operation().
 */
#include "sat/cdst/proof/lrat_builder.h"

#include <algorithm>

#include "framework/log.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/lrat_checker.h"

namespace cdst {

namespace {

// Negating in unsigned arithmetic keeps INT_MIN defined: it gives 2147483648, where a signed
// negation would overflow.
uint32_t magnitude(int32_t lit) noexcept { return lit < 0 ? 0u - static_cast<uint32_t>(lit) : static_cast<uint32_t>(lit); }


}  // namespace

LratBuilder::LratBuilder(InternalState* owner) : owner_(owner) {}

LratBuilder::~LratBuilder() = default;

// --- assignment ------------------------------------------------------------------

int8_t LratBuilder::val(int32_t lit) const noexcept {
    // One signed byte per variable serves both literals: with variable 3 false the byte is -1, so
    // 3 reads -1 and -3 reads 1. The index is not checked, so the variable must have been imported
    // before.
    const int8_t v = vals_[magnitude(lit)];
    return lit < 0 ? static_cast<int8_t>(-v) : v;
}

int8_t LratBuilder::root_value(int32_t lit) const noexcept {
    // Callers outside may ask about a variable no clause has mentioned yet; it counts as
    // unassigned.
    if (magnitude(lit) >= size_vars_) return 0;
    return val(lit);
}

std::vector<LratBuilder::watch>& LratBuilder::watches_of(int32_t lit) { return watches_[lrat_lit_index(lit)]; }

// The literal must be unassigned; callers test val() first. The trail doubles as the propagation
// queue, so pushing here is what makes propagate() visit the literal later.
void LratBuilder::assign(int32_t lit, LratBuilderClause* reason) {
    const uint32_t v = magnitude(lit);
    reasons_[v] = reason;
    vals_[v] = lit < 0 ? -1 : 1;
    trail_.push_back(lit);
}

void LratBuilder::unassign_last() {
    const uint32_t v = magnitude(trail_.back());
    reasons_[v] = nullptr;
    vals_[v] = 0;
    trail_.pop_back();
}

void LratBuilder::backtrack(size_t size) {
    while (trail_.size() > size) unassign_last();
    // This marks everything left on the trail as propagated. build_chain() overwrites it with the
    // position it saved.
    next_to_propagate_ = static_cast<uint32_t>(size);
}

void LratBuilder::set_needed(uint32_t v) {
    // A variable enters marked_vars_ when its first flag is set, so build_chain() can reset just
    // the touched entries instead of sweeping both arrays.
    if (!needed_[v] && !done_[v]) marked_vars_.push_back(v);
    needed_[v] = 1;
}

void LratBuilder::set_done(uint32_t v) {
    if (!needed_[v] && !done_[v]) marked_vars_.push_back(v);
    done_[v] = 1;
}

// --- clause import -----------------------------------------------------------------

void LratBuilder::enlarge_vars(uint64_t v) {
    // Doubles until v is a valid index: from 2 entries, v = 5 gives 4, then 8. Watch lists are
    // kept per literal, hence twice as many.
    uint64_t d = size_vars_ ? 2 * size_vars_ : 2;
    while (v >= d) d *= 2;
    vals_.resize(d, 0);
    reasons_.resize(d, nullptr);
    unit_reasons.resize(d, nullptr);
    done_.resize(d, 0);
    needed_.resize(d, 0);
    watches_.resize(2 * d);
    size_vars_ = d;
}

void LratBuilder::import_clause(const raw_clause& clause) {
    for (const int32_t lit : clause.literals) {
        if (magnitude(lit) >= size_vars_) enlarge_vars(magnitude(lit));
        imported_.push_back(lit);
        imported_as_given.push_back(lit);
    }
    current_id = clause.id;
}

void LratBuilder::sort_imported() {
    // Ordering by variable, then by sign, puts repeats and opposite literals next to each other,
    // so one look at the last kept literal finds both. For example 3, 1, 3, -2 becomes 1, -2, 3.
    std::sort(imported_.begin(), imported_.end(), [](int32_t a, int32_t b) {
        const uint32_t ma = magnitude(a), mb = magnitude(b);
        if (ma != mb) return ma < mb;
        return a < b;
    });
    size_t j = 0;
    for (size_t i = 0; i < imported_.size(); ++i) {
        const int32_t lit = imported_[i];
        if (j > 0 && imported_[j - 1] == lit) continue;
        if (j > 0 && imported_[j - 1] == -lit) {
            // Stop here: the rest stays as sorted, repeats included.
            tautological_ = true;
            // Closes the gap left by repeats dropped so far: 1, 1, -2, 2 stops at the last entry
            // with two literals kept and ends as 1, -2, 2.
            imported_.erase(imported_.begin() + static_cast<std::ptrdiff_t>(j),
                            imported_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        imported_[j++] = lit;
    }
    imported_.resize(j);
}

void LratBuilder::finish_operation() noexcept {
    imported_.clear();
    imported_as_given.clear();
    tautological_ = false;
    conflict_ = nullptr;
}

// --- clause table ------------------------------------------------------------------

LratBuilderClause* LratBuilder::new_clause() {
    auto* c = new LratBuilderClause;
    c->id = current_id;
    c->literals.assign(imported_.begin(), imported_.end());
    std::vector<int32_t>& lits = c->literals;
    // An empty clause has nothing to watch; insert() finds no open literal in it and records the
    // inconsistency.
    if (lits.empty()) return c;
    if (lits.size() == 1) {
        unit_clauses.push_back(c);
        return c;
    }
    // Moves literals that are not false into the two watched places where such literals exist. A
    // watch on a literal whose falsity was already propagated would not be visited again, so the
    // clause could become unit unnoticed. With 1 and 2 false, 1, 2, 3 becomes 3, 2, 1.
    if (val(lits[0]) < 0) {
        for (size_t k = 1; k < lits.size(); ++k)
            if (val(lits[k]) >= 0) {
                std::swap(lits[0], lits[k]);
                break;
            }
    }
    if (val(lits[1]) < 0) {
        for (size_t k = 2; k < lits.size(); ++k)
            if (val(lits[k]) >= 0) {
                std::swap(lits[1], lits[k]);
                break;
            }
    }
    // A clause with a literal and its negation can neither become unit nor conflict, so it needs
    // no watchers. It still goes into the table, where a later deletion can find it.
    if (tautological_) {
        raw_clause text;
        text.id = current_id;
        text.literals.assign(imported_.begin(), imported_.end());
        BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "LRAT BUILDER clause not added to watchers: %s",
               text.to_string());
        return c;
    }
    const auto size = static_cast<int32_t>(lits.size());
    watches_of(lits[0]).push_back(watch{lits[1], size, c});
    watches_of(lits[1]).push_back(watch{lits[0], size, c});
    return c;
}

void LratBuilder::insert() {
    table_.make_room();
    LratBuilderClause* c = new_clause();
    table_.insert(c);
    // Once a contradiction is known, further clauses are stored and watched but not evaluated;
    // build_chain() answers from the contradiction.
    if (inconsistent_) return;

    int32_t unassigned = 0;
    size_t open = 0;
    for (const int32_t lit : c->literals) {
        const int8_t v = val(lit);
        if (v > 0) return;
        if (v == 0) {
            ++open;
            unassigned = lit;
        }
    }
    // Every literal is false at root level, so this clause itself is the conflict.
    if (open == 0) {
        inconsistent_clause_ = c;
        inconsistent_ = true;
        return;
    }
    if (open >= 2) return;
    // Remembered apart from reasons_, because collect_chain() prefers a unit clause to a longer
    // reason for the same variable.
    if (c->literals.size() == 1) unit_reasons[magnitude(unassigned)] = c;
    assign(unassigned, c);
    if (!propagate()) {
        inconsistent_clause_ = conflict_;
        inconsistent_ = true;
    }
}

// --- propagation -------------------------------------------------------------------

bool LratBuilder::propagate_units() {
    size_t j = 0;
    bool ok = true;
    size_t i = 0;
    // Unit clauses have no watchers, so after delete_clause() pops the trail this scan is what
    // assigns them again. It also squeezes out garbage entries on the way.
    for (; i < unit_clauses.size(); ++i) {
        LratBuilderClause* c = unit_clauses[i];
        if (c->garbage) continue;
        unit_clauses[j++] = c;
        const int32_t u = c->literals[0];
        const int8_t v = val(u);
        if (v > 0) continue;
        if (v < 0) {
            conflict_ = c;
            ok = false;
            ++i;
            break;
        }
        assign(u, c);
    }
    // After a conflict the entries not yet scanned are moved down unchanged; otherwise resize()
    // would drop live units.
    for (; i < unit_clauses.size(); ++i) unit_clauses[j++] = unit_clauses[i];
    unit_clauses.resize(j);
    return ok;
}

bool LratBuilder::propagate() {
    if (!propagate_units()) return false;
    while (next_to_propagate_ < trail_.size()) {
        const int32_t a = trail_[next_to_propagate_++];
        // Literal a became true, so the clauses to look at are those watching its negation, which
        // is now false.
        const int32_t lit = -a;
        std::vector<watch>& ws = watches_of(lit);
        size_t i = 0, j = 0;
        bool ok = true;
        // The list is compacted in place: i reads and j writes. An entry not copied is either
        // garbage or has moved to another literal's list.
        for (; i < ws.size(); ++i) {
            const watch w = ws[i];
            LratBuilderClause* c = w.clause;
            if (c->garbage) continue;
            if (val(w.blocking_literal) > 0) {
                ws[j++] = w;
                continue;
            }
            // For a binary clause the blocking literal is the whole rest of the clause, so the
            // watch alone decides between conflict and assignment.
            if (w.size <= 2) {
                if (val(w.blocking_literal) < 0) {
                    conflict_ = c;
                    ws[j++] = w;
                    ++i;
                    ok = false;
                    break;
                }
                assign(w.blocking_literal, c);
                ws[j++] = w;
                continue;
            }
            std::vector<int32_t>& lits = c->literals;
            // XOR cancels the false watch and leaves the other one, whichever place it is in: with
            // 5 and -3 watched and lit = -3, the result is 5.
            const int32_t other = lits[0] ^ lits[1] ^ lit;
            if (val(other) > 0) {
                ws[j++] = watch{other, w.size, c};
                continue;
            }
            lits[0] = other;
            lits[1] = lit;
            size_t k = 2;
            const size_t end = std::min(static_cast<size_t>(w.size), lits.size());
            while (k < end && val(lits[k]) < 0) ++k;
            if (k < end) {
                const int32_t replacement = lits[k];
                // The replacement is not false while lit is, so this appends to a different list
                // and the reference ws stays valid. The blocking literal may be any literal of a
                // long clause, since one true literal satisfies it.
                watches_of(replacement).push_back(watch{lit, static_cast<int32_t>(lits.size()), c});
                std::swap(lits[1], lits[k]);
                continue;
            }
            // No replacement was found, so everything except the other watch is false: the clause
            // is a conflict or forces that literal.
            ws[j++] = w;
            if (val(other) < 0) {
                conflict_ = c;
                ++i;
                ok = false;
                break;
            }
            assign(other, c);
        }
        for (; i < ws.size(); ++i) ws[j++] = ws[i];
        ws.resize(j);
        if (!ok) return false;
    }
    return true;
}

// --- chains --------------------------------------------------------------------------

void LratBuilder::collect_chain() {
    // A reason's other literals were assigned before the literal it forces, so one pass from
    // newest to oldest meets each needed variable after everything that asks for it. pending_
    // counts needed variables not yet met and ends the walk early.
    for (size_t t = trail_.size(); t-- > 0 && pending_ != 0;) {
        const uint32_t v = magnitude(trail_[t]);
        if (!needed_[v]) continue;
        --pending_;
        // Variables marked done beforehand belong to the clause being proved; their values are
        // assumed and need no clause id.
        if (done_[v]) continue;
        set_done(v);
        LratBuilderClause* c = unit_reasons[v] ? unit_reasons[v] : reasons_[v];
        if (!c) continue;
        reverse_chain.push_back(c->id);
        for (const int32_t lit : c->literals) {
            const uint32_t w = magnitude(lit);
            if (needed_[w] || done_[w]) continue;
            set_needed(w);
            ++pending_;
        }
    }
    // Ids were gathered from the conflict backwards, and a reader of the chain needs causes first.
    // With clause 1 = {1} and clause 2 = {-1, 2}, proving {2} gathers 2, 1 and yields 1, 2.
    chain_.insert(chain_.end(), reverse_chain.rbegin(), reverse_chain.rend());
}

bool LratBuilder::build_chain() {
    chain_.clear();
    if (tautological_) return true;
    reverse_chain.clear();
    for (const uint32_t v : marked_vars_) done_[v] = needed_[v] = 0;
    marked_vars_.clear();
    pending_ = 0;

    if (inconsistent_) {
        // Any clause follows from a contradiction by the same chain, so it is built once and
        // reused until delete_clause() clears it.
        if (!inconsistency_chain.empty()) {
            chain_.assign(inconsistency_chain.begin(), inconsistency_chain.end());
            return true;
        }
        LratBuilderClause* c = inconsistent_clause_;
        pending_ = static_cast<int32_t>(c->literals.size());
        for (const int32_t lit : c->literals) set_needed(magnitude(lit));
        reverse_chain.push_back(c->id);
        collect_chain();
        inconsistency_chain.assign(chain_.begin(), chain_.end());
        return true;
    }

    const size_t saved_trail = trail_.size();
    const uint32_t saved_next = next_to_propagate_;
    for (const int32_t p : imported_) {
        const int8_t v = val(p);
        // The literal already holds at root level, so its own derivation proves the clause. The
        // assumptions made so far are popped first, leaving only root consequences to walk.
        if (v > 0) {
            backtrack(saved_trail);
            next_to_propagate_ = saved_next;
            pending_ = 1;
            set_needed(magnitude(p));
            collect_chain();
            return true;
        }
        if (v < 0) continue;
        // The marker tells assumed values from root ones with a real reason. A literal already
        // false needs no assumption.
        assign(-p, &assumption_marker);
    }
    if (propagate()) {
        backtrack(saved_trail);
        next_to_propagate_ = saved_next;
        return false;
    }
    // Must come before collect_chain(), or the assumptions would be expanded like derived values.
    // With clause 3 = {3, 4} and clause 4 = {3, -4}, proving {3} assumes -3, derives 4 by clause
    // 3, conflicts in clause 4 and gives 3, 4.
    for (const int32_t p : imported_) set_done(magnitude(p));
    LratBuilderClause* c = conflict_;
    pending_ = static_cast<int32_t>(c->literals.size());
    for (const int32_t lit : c->literals) set_needed(magnitude(lit));
    reverse_chain.push_back(c->id);
    collect_chain();
    // Undone only after the walk, since popping the trail clears the reasons it reads.
    backtrack(saved_trail);
    next_to_propagate_ = saved_next;
    return true;
}

// --- observer operations -------------------------------------------------------------

bool LratBuilder::add_input_clause(const raw_clause& clause) {
    checking_scope scope(owner_);
    import_clause(clause);
    sort_imported();
    insert();
    finish_operation();
    return true;
}

// Stored without a proof, exactly like an input clause; add_clause_get_proof() is the path that
// builds a chain.
bool LratBuilder::add_derived_clause(const raw_clause& clause) { return add_input_clause(clause); }

bool LratBuilder::add_clause_get_proof(const raw_clause& clause, clause_chain& chain) {
    checking_scope scope(owner_);
    chain.clear();
    import_clause(clause);
    sort_imported();
    // The chain is built before insert(); with the clause already stored, it could be used to
    // justify itself.
    bool ok = build_chain();
    if (ok) {
        insert();
        chain.assign(chain_.begin(), chain_.end());
    } else {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Failed to build chain for clause: %s", clause.to_string());
    }
    finish_operation();
    return ok;
}

bool LratBuilder::delete_clause(const raw_clause& clause) {
    checking_scope scope(owner_);
    import_clause(clause);
    sort_imported();
    LratBuilderClause** link = table_.find(clause.id);
    if (!link || !*link) {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Deleted clause not in proof: %s", clause.to_string());
        finish_operation();
        return true;
    }
    LratBuilderClause* c = *link;
    int32_t r = 0;
    // Looks for an assigned literal that this clause forced; without one, no root value rests on
    // it directly.
    for (const int32_t lit : c->literals)
        if (val(lit) != 0 && reasons_[magnitude(lit)] == c) {
            r = lit;
            break;
        }
    // The clause must stay allocated past this call: it is read just below, and watchers and
    // unit_clauses may point to it until garbage collection.
    table_.remove(link);
    if (c->literals.size() == 1 && unit_reasons[magnitude(c->literals[0])] == c)
        unit_reasons[magnitude(c->literals[0])] = nullptr;
    if (r) {
        // Pops up to and including the forced literal, as later entries may depend on it. If the
        // reason of 2 goes, the trail 1, 2, 3 shrinks to 1.
        while (!trail_.empty()) {
            const int32_t last = trail_.back();
            unassign_last();
            if (magnitude(last) == magnitude(r)) break;
        }
    }
    if (r || (inconsistent_ && inconsistent_clause_ && inconsistent_clause_->id == clause.id)) {
        inconsistency_chain.clear();
        // Popped literals may still follow from other clauses, so propagation starts over from the
        // bottom of the trail. If it finds no conflict, the earlier contradiction is gone.
        next_to_propagate_ = 0;
        if (!propagate()) {
            inconsistent_ = true;
            inconsistent_clause_ = conflict_;
        } else if (inconsistent_) {
            inconsistent_ = false;
            inconsistent_clause_ = nullptr;
        }
    }
    if (table_.garbage_is_due(size_vars_)) collect_garbage_clauses();
    finish_operation();
    return true;
}

bool LratBuilder::finalize_clause(const raw_clause&) { return false; }

// Pointers to garbage clauses leave the watch lists and unit_clauses before the clauses are freed,
// because the filters read the garbage flag through them.
void LratBuilder::collect_garbage_clauses() {
    for (std::vector<watch>& ws : watches_) {
        size_t j = 0;
        for (const watch& w : ws)
            if (!w.clause->garbage) ws[j++] = w;
        ws.resize(j);
    }
    size_t j = 0;
    for (LratBuilderClause* c : unit_clauses)
        if (!c->garbage) unit_clauses[j++] = c;
    unit_clauses.resize(j);
    table_.free_garbage();
}

}  // namespace cdst
