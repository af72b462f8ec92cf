/*
 * Turns the engine's clause events into records with external literals and passes them to the
 * connected observers. Events pass through one clause buffer and one chain buffer: a caller or a
 * helper fills them, the fan-out hands them on, and a derived clause empties both while an input
 * or a deletion empties the clause alone. A chain therefore has to be in place before its derived
 * clause is announced. Where a clause is rewritten, the new version is announced first, the old
 * one is deleted next, and the engine clause takes its new id last. The functions at the end
 * create the proof object, its chain builder and its checkers.
 */
#include "sat/cdst/proof/proof.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "framework/log.h"
#include "base/message_ring.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/proof/tracer.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/engine/literals.h"
#include "sat/cdst/proof/lrat_builder.h"
#include "sat/cdst/proof/lrat_checker.h"

namespace cdst {

namespace {

constexpr size_t text_capacity = 2042;

// A text of at most 2042 characters built from parts; a part that does
// not fit ends the text.
class text_builder {
public:
    // Appends the formatted part (cut at 194 characters); false once the
    // text is full.
    template <typename... Args>
    bool append(bh::format_string<Args...> format, const Args&... args) {
        // Once a part has been refused, later and shorter parts are refused too, so the text never
        // has a gap in the middle.
        if (full_) return false;
        char buffer[195];
        const int n = bh::format_bounded(buffer, sizeof buffer, format, args...);
        // A part that fails to format is left out, but the text stays open for the parts after it.
        if (n < 0) return true;
        // A result of 195 or more means the part was cut, so only the 194 characters before the
        // terminator count.
        const size_t len = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
        // With 2040 characters held, a part of 4 would make 2044, over 2042, so the whole part is
        // dropped and no literal is shown with digits missing.
        if (length_ + len > text_capacity) {
            full_ = true;
            return false;
        }
        std::memcpy(text_ + length_, buffer, len);
        length_ += len;
        text_[length_] = '\0';
        return true;
    }
    // The text is copied because the builder is a local of its callers and the returned pointer
    // has to outlive it.
    const char* to_ring() const { return bh::copy_message(text_).c_str(); }

private:
    // The extra character holds the terminator when the text is filled to its capacity.
    char text_[text_capacity + 1] = {};
    size_t length_ = 0;
    bool full_ = false;
};

}  // namespace

// --- clause texts ------------------------------------------------------------

const char* raw_clause::to_string() const {
    text_builder t;
    t.append(" [ci=%zd] {size=%zd}: ", static_cast<ptrdiff_t>(id), static_cast<ptrdiff_t>(literals.size()));
    for (int32_t lit : literals)
        if (!t.append("%d ", lit)) break;
    return t.to_ring();
}

void raw_clause::append_literals(std::string& text) const {
    char buf[16];
    for (int32_t lit : literals) {
        // The longest literal, -2147483648, takes 11 characters, so the conversion always fits,
        // and the byte held back leaves room for the space written behind the digits.
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, lit);
        *r.ptr = ' ';
        text.append(buf, r.ptr + 1);
    }
}

const char* clause_to_string(const Clause& c) {
    text_builder t;
    if (c.redundant()) t.append("glue <%d> redundant", static_cast<int>(c.glue));
    t.append(" [ci=%zd] {size=%d}: ", static_cast<ptrdiff_t>(c.id), static_cast<int>(c.size));
    // The literals of a moved clause are not read; the marker stands in their place.
    if (c.moved()) {
        t.append(" __ (moved)");
    } else {
        for (int32_t lit : c)
            if (!t.append("%d ", lit)) break;
    }
    return t.to_ring();
}

// --- the fan-out ---------------------------------------------------------------

Proof::Proof(InternalState* owner)
    : owner_(owner), lrat_use_(read_bool(params::lrat_use)), lrat_external_use_(read_bool(params::lrat_external_use)) {}

Proof::~Proof() {
    // The typed pointers share ownership with the rank slots, so an observer held by both is
    // released only when its typed pointer is reset too.
    for (auto& o : observers_) o.reset();
    checker_.reset();
    lrat_builder_.reset();
    lrat_checker_.reset();
}

// Dropping the typed pointer matters because the derived-clause fan-out prefers the typed builder
// and LRAT checker to their slots; a stale one would keep receiving clauses in place of the new
// observer.
void Proof::connect_observer(observer_rank rank, std::shared_ptr<Observer> observer) {
    if (rank >= observer_rank_count) return;
    observers_[rank] = std::move(observer);
    if (rank == rank_checker) checker_.reset();
    if (rank == rank_lrat_builder) lrat_builder_.reset();
    if (rank == rank_lrat_checker) lrat_checker_.reset();
}

// The builder is kept twice: the slot serves the input and deletion loops, while the typed pointer
// gives access to the call that also takes the chain, which the Observer interface lacks.
void Proof::connect_lrat_builder(std::shared_ptr<LratBuilder> builder) {
    lrat_builder_ = builder;
    observers_[rank_lrat_builder] = std::move(builder);
}

// As with the builder, the typed pointer is needed to reach the overload that checks a clause
// against its chain.
void Proof::connect_lrat_checker(std::shared_ptr<LratChecker> lrat) {
    lrat_checker_ = lrat;
    observers_[rank_lrat_checker] = std::move(lrat);
}

void Proof::connect_checker(std::shared_ptr<Checker> checker) {
    checker_ = checker;
    observers_[rank_checker] = std::move(checker);
}

int32_t Proof::externalize(int32_t ilit) const noexcept {
    return owner_ ? owner_->externalize(ilit) : ilit;
}

// Leaves the chain buffer alone, so the variants with a chain can store it before they come here.
// A count of zero gives the empty clause.
void Proof::set_clause_from(uint32_t id, const int32_t* literals, size_t count) {
    clause_.id = id;
    clause_.literals.clear();
    for (size_t i = 0; i < count; ++i) clause_.literals.push_back(externalize(literals[i]));
}

// Advances the engine's own counter, so ids made here and by the engine stay in one sequence:
// after 41 the next is 42. Without an owner the result is 0.
uint32_t Proof::next_clause_id() noexcept {
    if (!owner_) return 0;
    return static_cast<uint32_t>(++owner_->last_clause_id);
}

// The literals are already external and are copied as they are. The chain buffer is not touched,
// so a chain being collected survives this call.
void Proof::add_input_clause(const raw_clause& clause) {
    clause_.id = clause.id;
    clause_.literals.assign_from(clause.literals);
    for (const auto& o : observers_)
        if (o) o->add_input_clause(clause_);
    clause_.clear();
}

void Proof::add_derived_clause() {
    // Ranks 2 and 3 (chain builder and chain checker) come first, so that a
    // chain is complete before it is checked; the clause checker last.
    if (lrat_builder_) {
        // Only with both settings on does the builder get the chain buffer; the LRAT checker and
        // the tracer below then read that same buffer.
        if (lrat_use_ && lrat_external_use_) lrat_builder_->add_clause_get_proof(clause_, chain_);
        else lrat_builder_->add_derived_clause(clause_);
    } else if (observers_[rank_lrat_builder]) {
        observers_[rank_lrat_builder]->add_derived_clause(clause_);
    }
    if (lrat_checker_) {
        if (lrat_use_) lrat_checker_->add_derived_clause(clause_, chain_);
        else lrat_checker_->add_derived_clause(clause_);
    } else if (observers_[rank_lrat_checker]) {
        observers_[rank_lrat_checker]->add_derived_clause(clause_);
    }
    if (observers_[rank_checker]) observers_[rank_checker]->add_derived_clause(clause_);
    if (tracer_) {
        if (lrat_use_) tracer_->add_derived_clause(clause_, chain_);
        else tracer_->add_derived_clause(clause_);
    }
    // Cleared even when no observer used it, since the next derived clause would otherwise go out
    // with these antecedents.
    chain_.clear();
    clause_.clear();
}

void Proof::add_derived_clause_from_clause(const Clause& c) {
    set_clause_from(static_cast<uint32_t>(c.id), c.literals, c.size);
    add_derived_clause();
}

void Proof::add_derived_clause_from_literals(uint32_t id, const std::vector<int32_t>& literals) {
    set_clause_from(id, literals.data(), literals.size());
    add_derived_clause();
}

void Proof::add_derived_clause_from_clause_with_chain(const Clause& c, const std::vector<uint32_t>& chain_ids) {
    // The chain has to be stored before the call below, which announces the clause and then
    // empties the buffer.
    chain_.assign(chain_ids.begin(), chain_ids.end());
    add_derived_clause_from_clause(c);
}

void Proof::add_derived_clause_from_clause_with_chain(const Clause& c, const std::vector<int32_t>& chain_ids) {
    chain_.assign(chain_ids.begin(), chain_ids.end());
    add_derived_clause_from_clause(c);
}

void Proof::add_derived_clause_from_literals_with_chain(uint32_t id, const std::vector<int32_t>& literals,
                                                        const std::vector<uint32_t>& chain_ids) {
    chain_.assign(chain_ids.begin(), chain_ids.end());
    add_derived_clause_from_literals(id, literals);
}

void Proof::add_derived_clause_from_literals_with_chain(uint32_t id, const std::vector<int32_t>& literals,
                                                        const std::vector<int32_t>& chain_ids) {
    chain_.assign(chain_ids.begin(), chain_ids.end());
    add_derived_clause_from_literals(id, literals);
}

// Visits the slots only, which also reach the typed observers because each of those sits in its
// slot. The chain buffer is kept.
void Proof::notify_delete() {
    for (const auto& o : observers_)
        if (o) o->delete_clause(clause_);
    clause_.clear();
}

void Proof::delete_clause() { notify_delete(); }

void Proof::delete_clause_from_clause(const Clause& c) {
    set_clause_from(static_cast<uint32_t>(c.id), c.literals, c.size);
    notify_delete();
}

void Proof::delete_clause_from_literals(uint32_t id, const std::vector<int32_t>& literals) {
    set_clause_from(id, literals.data(), literals.size());
    notify_delete();
}

void Proof::flush_clause(Clause& c) {
    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "PROOF flushing falsified literals in clause: %s",
           clause_to_string(c));
    clause_.literals.clear();
    for (int32_t lit : c) {
        // Only literals false at level 0 may go, because they are false for good; one falsified by
        // a later decision can become true again after backtracking.
        if (owner_ && owner_->val(lit) < 0 && owner_->vinfo(lit).level == 0) {
            // The antecedent is the unit clause of the negated literal. For a clause 1 -2 3 with
            // -2 false at the root, the chain is the id of unit 2 followed by the id of the
            // clause, and the new clause is 1 3.
            chain_.push_back(static_cast<uint32_t>(owner_->unit_ids[lit_index(-lit)]));
        } else {
            clause_.literals.push_back(externalize(lit));
        }
    }
    // The clause itself comes last, since it becomes unit or conflicting only after the root units
    // have been applied.
    chain_.push_back(static_cast<uint32_t>(c.id));
    const uint32_t id = next_clause_id();
    clause_.id = id;
    add_derived_clause();
    // The deletion must follow the announcement because the chain names the old clause. It also
    // reads c.id, so the new id is stored only afterwards.
    delete_clause_from_clause(c);
    c.id = static_cast<int32_t>(id);
}

// Adds nothing to the chain: whatever the chain buffer holds on entry goes out with the shortened
// clause.
void Proof::remove_literal_from_clause(Clause& c, int32_t lit) {
    clause_.literals.clear();
    for (int32_t other : c)
        if (other != lit) clause_.literals.push_back(externalize(other));
    const uint32_t id = next_clause_id();
    clause_.id = id;
    add_derived_clause();
    delete_clause_from_clause(c);
    c.id = static_cast<int32_t>(id);
}

void Proof::replace_clause(Clause& c, const std::vector<int32_t>& former_literals) {
    // The 0 is a placeholder that is overwritten with the new id before the fan-out.
    set_clause_from(0, c.literals, c.size);
    const uint32_t id = next_clause_id();
    clause_.id = id;
    add_derived_clause();
    // c already holds its new literals, so the old version is rebuilt from the former ones, still
    // under the id that c carries until the last line.
    set_clause_from(static_cast<uint32_t>(c.id), former_literals.data(), former_literals.size());
    notify_delete();
    c.id = static_cast<int32_t>(id);
}

// --- wiring --------------------------------------------------------------------

void init_proof(InternalState& state) {
    // An existing proof is kept with its observers, which makes repeated calls harmless to the
    // wiring.
    if (state.proof) return;
    state.proof = std::make_shared<Proof>(&state);
    connect_lrat_builder(state);
}

// Needs the proof to exist already, hence the call after its creation. The engine state and the
// proof share ownership of the builder.
void connect_lrat_builder(InternalState& state) {
    if (!state.lrat_external_use || !state.proof) return;
    auto builder = std::make_shared<LratBuilder>(&state);
    state.lrat_builder = builder;
    state.proof->connect_lrat_builder(std::move(builder));
}

void connect_proof_checkers(InternalState& state) {
    init_proof(state);
    if (!state.proof) return;
    if (state.check_proof_lrat) {
        auto lrat = std::make_shared<LratChecker>(&state);
        state.lrat_checker = lrat;
        state.proof->connect_lrat_checker(std::move(lrat));
    }
    auto checker = std::make_shared<Checker>(&state);
    state.checker = checker;
    state.proof->connect_checker(std::move(checker));
}

}  // namespace cdst
