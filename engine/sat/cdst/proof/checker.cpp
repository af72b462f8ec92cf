/*
 * Checks a SAT proof as it is produced: a derived clause is accepted only if assuming all its
 * literals false leads to a conflict by unit propagation. Each add or delete call imports the
 * clause, simplifies it, works on it and clears the import buffers. Stored clauses sit in a hash
 * table keyed by clause id and are watched through two literals, while units live only as
 * assignments on the trail. Deleted clauses wait on a garbage list until the watches pointing at
 * them are removed. Once a conflict holds without assumptions, further adds and deletes return
 * false.
 */
#include "sat/cdst/proof/checker.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>

#include "framework/log.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/engine/literals.h"
#include "sat/cdst/front/solver.h"

namespace cdst {

namespace {

constexpr auto unit = bh::logs::unit_cdst;

// Runs the body inside the owner's profile module "checking".
class checking_scope {
public:
    // A null owner is allowed and turns profiling off. Copying is disabled because a copy would
    // stop the module a second time.
    explicit checking_scope(InternalState* owner) : owner_(owner) {
        if (owner_) owner_->profiles.start_profiling_module(profile_module::checking);
    }
    ~checking_scope() {
        if (owner_) owner_->profiles.stop_profiling_module(profile_module::checking);
    }
    checking_scope(const checking_scope&) = delete;
    checking_scope& operator=(const checking_scope&) = delete;

private:
    InternalState* owner_;
};

// The literals are stored inline at the end of the clause, so one allocation holds both. A clause
// of 3 literals takes the offset of the array plus 12 bytes.
size_t clause_bytes(uint32_t size) {
    return offsetof(CheckerClause, literals) + sizeof(int32_t) * (size > 0 ? size : 1);
}

// Variable order, the negative literal first.
bool literal_before(int32_t a, int32_t b) {
    const int32_t va = lit_var(a), vb = lit_var(b);
    return va != vb ? va < vb : a < b;
}

double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

}  // namespace

// The nonces are made odd because multiplying by an odd number loses no information modulo 2^64,
// so ids sharing a nonce never share a hash. The fixed seed keeps the hashes the same from run to
// run with the same standard library.
Checker::Checker(InternalState* owner) : owner_(owner) {
    std::mt19937 twister(42);
    std::uniform_int_distribution<uint64_t> draw(1, (uint64_t{1} << 31) - 1);
    for (uint64_t& n : nonces_) {
        n = draw(twister);
        if (!(n & 1)) ++n;
    }
}

Checker::~Checker() {
    for (uint64_t b = 0; b < size_clauses_; ++b) {
        // The successor is read before the clause is freed, here and in the garbage loop below.
        for (CheckerClause* c = clauses_[b]; c;) {
            CheckerClause* next = c->next;
            delete_clause1(c);
            c = next;
        }
    }
    for (CheckerClause* c = garbage_; c;) {
        CheckerClause* next = c->next;
        delete_clause1(c);
        c = next;
    }
    std::free(clauses_);
}

// --- literal tables --------------------------------------------------------

Checker::literal_index Checker::index_of(int32_t lit) const noexcept { return static_cast<size_t>(lit_bit(lit)); }

// Returns 1 for true, -1 for false and 0 for unassigned. Bad literals are logged and also give 0,
// so callers treat them as unassigned.
int8_t Checker::val(int32_t lit) const {
    if (lit == 0 || lit == INT_MIN) {
        BH_LOG(bh::logs::error, unit, "Incorrect lit in Checker.val(): <%d>", lit);
        return 0;
    }
    const uint64_t v = static_cast<uint64_t>(lit_var(lit));
    if (v >= size_vars_) {
        BH_LOG(bh::logs::error, unit, "Incorrect vals[lit] in Checker.val(): <%d>", lit);
        return 0;
    }
    // The table is centred: with size_vars_ 8, literal 3 is at index 11 and literal -3 at index 5.
    // Both halves are written together and must stay negatives of each other.
    const int8_t a = vals_[size_vars_ + lit];
    if (a != -vals_[size_vars_ - lit]) {
        BH_LOG(bh::logs::error, unit, "Incorrect vals[lit] in Checker.val(): <%d>", lit);
        return 0;
    }
    return a;
}

uint8_t& Checker::mark(int32_t lit) {
    const size_t u = index_of(lit);
    if (lit == 0 || lit == INT_MIN || u >= marks_.size()) {
        BH_LOG(bh::logs::error, unit, "Incorrect u (u >= mark_size) in Checker.mark(): u=<%d>, lit=<%d>",
               static_cast<int>(u), lit);
        // Callers need a reference even for a bad literal. The scratch mark is reset each time, so
        // such a literal reads as unmarked.
        scratch_mark_ = 0;
        return scratch_mark_;
    }
    return marks_[u];
}

std::vector<CheckerWatch>& Checker::get_watcher(int32_t lit) {
    const size_t u = index_of(lit);
    if (lit == 0 || lit == INT_MIN || u >= watchers_.size()) {
        BH_LOG(bh::logs::error, unit,
               "Incorrect u (u >= watchers_size) in Checker.get_watcher(): u=<%d>, lit=<%d>", static_cast<int>(u),
               lit);
        // Watches pushed for a bad literal land here and are dropped at the next bad access.
        scratch_watches_.clear();
        return scratch_watches_;
    }
    return watchers_[u];
}

// Grows the value, watch and mark tables together so that variable v fits. References from
// get_watcher() and mark() do not survive this call, so it belongs to the import step, before any
// propagation.
bool Checker::enlarge_vars(int64_t v) {
    if (v < 1 || v > INT_MAX) {
        BH_LOG(bh::logs::error, unit, "Error: incorrect index(%zd) in enlarge_vars() != 0", static_cast<ptrdiff_t>(v));
        return false;
    }
    const uint64_t needed = static_cast<uint64_t>(v);
    // The capacity must exceed v, since index v itself is used: from empty tables, v = 5 goes 2,
    // 4, 8.
    uint64_t capacity = size_vars_ ? 2 * size_vars_ : 2;
    while (needed >= capacity) capacity *= 2;
    if (needed >= capacity) {
        BH_LOG(bh::logs::error, unit, "Error: idx(%zd) >= new_size_vars(%zd)", static_cast<ptrdiff_t>(v),
               static_cast<ptrdiff_t>(capacity));
        return false;
    }
    // Values are indexed from the middle, so a plain resize would shift each literal. Growing from
    // 2 to 8 copies with offset 6, which moves literal 1 from index 3 to index 9.
    std::vector<int8_t> fresh(2 * capacity, 0);
    // The old middle lands on the new middle.
    if (size_vars_) std::copy(vals_.begin(), vals_.end(), fresh.begin() + static_cast<ptrdiff_t>(capacity - size_vars_));
    vals_.swap(fresh);
    watchers_.resize(2 * capacity);
    marks_.resize(2 * capacity, 0);
    size_vars_ = capacity;
    return true;
}

// --- import and simplification ----------------------------------------------

void Checker::import_literal(int32_t lit) {
    if (lit == 0 || lit == INT_MIN) {
        BH_LOG(bh::logs::error, unit, "Incorrect lit(%d) in import_literal()", lit);
        return;
    }
    const int64_t v = lit_var(lit);
    if (static_cast<uint64_t>(v) >= size_vars_ && !enlarge_vars(v)) return;
    // The unsimplified copy keeps the clause as it was given, for the error messages; the other
    // copy is sorted and shortened.
    unsimplified_.literals.push_back(lit);
    simplified_.push_back(lit);
}

void Checker::import_clause(const raw_clause& clause) {
    for (int32_t lit : clause.literals) import_literal(lit);
    // compute_hash() is later fed from current_id, so find() and insert() depend on this import
    // having run.
    current_id = clause.id;
    unsimplified_.id = clause.id;
}

void Checker::clear_imported() noexcept {
    unsimplified_.clear();
    simplified_.clear();
}

// Returns true when the clause needs no further work, because it contains a literal and its
// negation or is already satisfied. Sorting puts equal and opposite literals side by side, so
// comparing with the previous one is enough: 2, -1, 2 becomes -1, 2, while 3, -3 is a tautology.
bool Checker::simplify() {
    std::sort(simplified_.begin(), simplified_.end(), literal_before);
    size_t j = 0;
    int32_t prev = 0;
    for (int32_t lit : simplified_) {
        if (lit == prev) continue;
        if (lit == -prev) return true;
        if (val(lit) > 0) return true;
        // False literals are kept on purpose. The stored clause and a later deletion request then
        // have the same size and literals, even if units were learned in between.
        simplified_[j++] = lit;
        prev = lit;
    }
    simplified_.resize(j);
    return false;
}

// --- hash table --------------------------------------------------------------

uint64_t Checker::compute_hash(uint32_t id) {
    // The result is also left in last_hash, from which new_clause() fills the clause's hash field.
    last_hash = static_cast<uint64_t>(id) * nonces_[id % 4];
    return last_hash;
}

// Needs a power of two as size, because the final mask keeps just the low bits; the table doubles
// from 2, so this holds.
uint64_t Checker::reduce_hash(uint64_t hash, uint64_t size) const {
    if (size == 0) {
        BH_LOG(bh::logs::error, unit, "Incorrect size(%zd) in reduce_hash()", static_cast<ptrdiff_t>(size));
        return 0;
    }
    // Folds the high bits into the low ones until they suffice for size. With size 4 and hash 19,
    // the shift by 4 gives 19 ^ 1 = 18, the shift by 2 is not reached, and 18 & 3 selects bucket
    // 2.
    for (unsigned c = 32; c > 0 && (uint64_t{1} << c) > size; c >>= 1) hash ^= hash >> c;
    const uint64_t res = hash & (size - 1);
    if (res >= size) {
        BH_LOG(bh::logs::error, unit, "Incorrect res hash(%zd) >= size(%zd) in reduce_hash()",
               static_cast<ptrdiff_t>(res), static_cast<ptrdiff_t>(size));
        return 0;
    }
    return res;
}

// Runs only when there are as many clauses as buckets, which keeps the average chain at one clause
// or fewer. Clauses are relinked, not copied, so pointers held by watches stay valid.
void Checker::enlarge_clauses() {
    if (num_clauses_ != size_clauses_) {
        BH_LOG(bh::logs::error, unit, "Error: num_clauses(%zd) != size_clauses(%zd)",
               static_cast<ptrdiff_t>(num_clauses_), static_cast<ptrdiff_t>(size_clauses_));
        return;
    }
    const uint64_t new_size = size_clauses_ ? 2 * size_clauses_ : 2;
    auto** table = static_cast<CheckerClause**>(std::calloc(new_size, sizeof(CheckerClause*)));
    if (!table) throw std::bad_alloc();
    for (uint64_t b = 0; b < size_clauses_; ++b) {
        for (CheckerClause* c = clauses_[b]; c;) {
            CheckerClause* next = c->next;
            // The full hash is stored in the clause, so only the reduction is repeated for the new
            // size.
            const uint64_t h = reduce_hash(c->hash, new_size);
            c->next = table[h];
            table[h] = c;
            c = next;
        }
    }
    std::free(clauses_);
    clauses_ = table;
    size_clauses_ = new_size;
}

// Returns the link that points to the matching clause, so that the caller can unlink it without a
// second search. With no match the link holds null, and without a table the result itself is null;
// callers must test both.
CheckerClause** Checker::find() {
    ++stats_.searches;
    const uint64_t hash = compute_hash(current_id);
    if (size_clauses_ == 0) return nullptr;
    const uint64_t bucket = reduce_hash(hash, size_clauses_);
    for (int32_t lit : simplified_) mark(lit) = 1;
    const size_t size = simplified_.size();
    CheckerClause** link = &clauses_[bucket];
    for (CheckerClause* c; (c = *link); link = &c->next) {
        if (c->hash == hash && c->size == size) {
            bool all = true;
            // Neither side has duplicate literals, so equal size plus all literals marked means
            // the same set, whatever the order. Propagation reorders stored literals, so comparing
            // by position would fail.
            for (uint32_t i = 0; i < c->size && all; ++i) all = mark(c->literals[i]) != 0;
            if (all) break;
        }
        ++stats_.collisions;
    }
    // Marks are shared scratch space and must be zero again before the next search.
    for (int32_t lit : simplified_) mark(lit) = 0;
    return link;
}

// Allocates a clause from simplified_ and watches it, but leaves linking it into the table to
// insert(). The caller must have computed the hash just before and must know that at least two
// literals are unassigned.
CheckerClause* Checker::new_clause() {
    const size_t size = simplified_.size();
    if (size < 2) {
        BH_LOG(bh::logs::error, unit, "Incorrect simplified_size in Checker.new_clause(): <%zd>",
               static_cast<ptrdiff_t>(size));
        return nullptr;
    }
    auto* c = static_cast<CheckerClause*>(std::malloc(clause_bytes(static_cast<uint32_t>(size))));
    if (!c) throw std::bad_alloc();
    c->next = nullptr;
    c->hash = last_hash;
    c->size = static_cast<uint32_t>(size);
    int32_t* lits = c->literals;
    std::copy(simplified_.begin(), simplified_.end(), lits);
    // Unassigned literals to the two watched positions.
    if (val(lits[0])) {
        // With literal -1 false, the clause -1, 2, 3 becomes 2, -1, 3 here and 2, 3, -1 after the
        // next step.
        for (size_t i = 1; i < size; ++i)
            if (!val(lits[i])) {
                std::swap(lits[0], lits[i]);
                break;
            }
    }
    if (val(lits[1])) {
        for (size_t i = 2; i < size; ++i)
            if (!val(lits[i])) {
                std::swap(lits[1], lits[i]);
                break;
            }
    }
    // Watching a false literal could miss a unit or a conflict, because its list is visited only
    // when it becomes false. The clause is given up before any counter or watch list has changed.
    const int8_t v0 = val(lits[0]), v1 = val(lits[1]);
    if (v0 || v1) {
        BH_LOG(bh::logs::error, unit,
               "Incorrect vals in Checker.new_clause(): lit0=<%d>, lit1=<%d>, val0=<%d>, val1=<%d>", lits[0], lits[1],
               static_cast<int>(v0), static_cast<int>(v1));
        std::free(c);
        return nullptr;
    }
    ++num_clauses_;
    const auto watch_size = static_cast<int32_t>(size);
    // Each watch carries the other watched literal and the size, which often settles a visit
    // without reading the clause.
    get_watcher(lits[0]).push_back({lits[1], watch_size, c});
    get_watcher(lits[1]).push_back({lits[0], watch_size, c});
    return c;
}

// Adds the simplified clause to the checker's permanent state. Satisfied clauses were filtered out
// by simplify(), so a literal that is not false here is unassigned, and their number decides
// between conflict, unit and stored clause.
void Checker::insert() {
    size_t unassigned = 0;
    int32_t unit_lit = 0;
    for (int32_t lit : simplified_) {
        if (val(lit) < 0) continue;
        ++unassigned;
        unit_lit = lit;
    }
    if (unassigned == 0) {
        inconsistent_ = 1;
        return;
    }
    if (unassigned == 1) {
        // A unit is not stored in the table. Its assignment is permanent, so a later request to
        // delete it finds the clause satisfied and ends in simplify().
        assign(unit_lit);
        ++stats_.units;
        if (!propagate()) inconsistent_ = 1;
        return;
    }
    ++stats_.insertions;
    // Growing comes before the bucket is computed, since the bucket depends on the table size. It
    // also creates the first table of 2 buckets, when both counts are 0.
    if (num_clauses_ == size_clauses_) enlarge_clauses();
    const uint64_t hash = compute_hash(current_id);
    const uint64_t bucket = reduce_hash(hash, size_clauses_);
    if (CheckerClause* c = new_clause()) {
        c->next = clauses_[bucket];
        clauses_[bucket] = c;
    }
}

// --- assignment and propagation ----------------------------------------------

void Checker::assign(int32_t lit) {
    const int8_t v = val(lit);
    if (v) {
        BH_LOG(bh::logs::error, unit, "Error in assign(): lit=<%d>, val=<%d>", lit, static_cast<int>(v));
        return;
    }
    // Both signs are set at once, as val() checks, and the trail entry is what lets propagate()
    // and backtrack() find the literal.
    vals_[size_vars_ + lit] = 1;
    vals_[size_vars_ - lit] = -1;
    trail_.push_back(lit);
}

// Undoes assignments until the trail has the given length. Watches need no repair, because
// unassigning literals cannot make a watched one false.
bool Checker::backtrack(size_t previously_propagated) {
    if (previously_propagated > trail_.size()) {
        BH_LOG(bh::logs::error, unit, "previously_propagated(%d) > trail_size(%zd)",
               static_cast<int>(previously_propagated), static_cast<ptrdiff_t>(trail_.size()));
        return false;
    }
    while (trail_.size() > previously_propagated) {
        const int32_t lit = trail_.back();
        trail_.pop_back();
        vals_[size_vars_ + lit] = 0;
        vals_[size_vars_ - lit] = 0;
    }
    next_to_propagate_ = static_cast<uint32_t>(previously_propagated);
    return true;
}

// Visits the clauses watching each newly false literal and assigns what becomes forced; returns
// false on a conflict. The list is compacted in place, with i reading and j writing, so moved and
// retired watches disappear as it goes.
bool Checker::propagate() {
    bool no_conflict = true;
    while (no_conflict && next_to_propagate_ < trail_.size()) {
        const int32_t lit = -trail_[next_to_propagate_++];
        ++stats_.propagations;
        std::vector<CheckerWatch>& ws = get_watcher(lit);
        const size_t n = ws.size();
        size_t i = 0, j = 0;
        while (i < n) {
            CheckerWatch w = ws[i++];
            const int8_t blocking = val(w.blocking_literal);
            if (blocking > 0) {
                ws[j++] = w;
                continue;
            }
            // For two literals the blocking literal is the whole rest of the clause, so it is
            // either forced or in conflict and the clause memory is not read.
            if (w.size == 2) {
                ws[j++] = w;
                if (blocking < 0) {
                    no_conflict = false;
                    break;
                }
                assign(w.blocking_literal);
                continue;
            }
            CheckerClause* c = w.clause;
            if (c->size == 0) continue;  // retired: drop the watch
            int32_t* lits = c->literals;
            // One of the first two literals is lit, so XOR cancels it and leaves the other: with 3
            // and -5 watched and lit = -5 the result is 3.
            const int32_t other = lits[0] ^ lits[1] ^ lit;
            const int8_t other_value = val(other);
            if (other_value > 0) {
                w.blocking_literal = other;
                ws[j++] = w;
                continue;
            }
            lits[0] = other;
            lits[1] = lit;
            int32_t k = 2;
            const int32_t end = w.size;
            while (k < end && val(lits[k]) < 0) ++k;
            if (k < end) {
                const int32_t replacement = lits[k];
                // The replacement differs from lit, so this push goes to another list and cannot
                // reallocate ws while it is being read. The old watch is dropped by not copying
                // it.
                get_watcher(replacement).push_back({lit, static_cast<int32_t>(c->size), c});
                std::swap(lits[1], lits[k]);
                continue;
            }
            ws[j++] = w;
            if (other_value < 0) {
                no_conflict = false;
                break;
            }
            assign(other);
        }
        while (i < n) ws[j++] = ws[i++];
        // After a conflict the unread watches have been copied down too, so none is lost by the
        // shortening.
        ws.resize(j);
    }
    return no_conflict;
}

// Tests the clause by reverse unit propagation. Given 1, 2 and 1, -2, deriving 1 assumes -1; the
// first clause forces 2, the second is then false, and the conflict proves the clause.
bool Checker::check_derived() {
    // Earlier propagation is complete at this point, so this position equals the trail length and
    // marks where the temporary assumptions begin.
    const uint32_t previous = next_to_propagate_;
    for (int32_t lit : simplified_) {
        if (val(-lit) > 0) continue;
        ++stats_.assumptions;
        assign(-lit);
    }
    const bool implied = !propagate();
    backtrack(previous);
    return implied;
}

// --- deletion and garbage ----------------------------------------------------

void Checker::retire(CheckerClause** link) {
    // Unlinks the clause from its bucket but does not free it, as watches may still point to it.
    // Size 0 is the sign for retired, and next now links the garbage list.
    CheckerClause* c = *link;
    *link = c->next;
    ++num_garbage_;
    --num_clauses_;
    c->size = 0;
    c->next = garbage_;
    garbage_ = c;
}

// Frees a clause and lowers the counter it belongs to, garbage for size 0 and stored otherwise. If
// the counters do not fit, it is logged and not freed, which callers can tell from the unchanged
// count.
void Checker::delete_clause1(CheckerClause* c) {
    if (c->size == 0) {
        if (num_garbage_ == 0) {
            BH_LOG(bh::logs::error, unit, "Incorrect num_garbage in Checker.delete_clause1(): num_garbage=<%zd>",
                   static_cast<ptrdiff_t>(num_garbage_));
            return;
        }
        --num_garbage_;
    } else if (c->size > 1 && num_clauses_ > 0) {
        --num_clauses_;
    } else {
        BH_LOG(bh::logs::error, unit,
               "Incorrect CheckerClause size (c_size) in Checker.delete_clause1(): c_size=<%d>, num_clauses=<%zd>",
               static_cast<int>(c->size), static_cast<ptrdiff_t>(num_clauses_));
        return;
    }
    std::free(c);
}

// Works in three steps whose order matters: retire satisfied clauses, remove watches on retired
// ones, then free them. Freeing earlier would make the watch filter read released memory.
void Checker::collect_garbage_clauses() {
    ++stats_.collections;
    for (uint64_t b = 0; b < size_clauses_; ++b) {
        CheckerClause** link = &clauses_[b];
        while (CheckerClause* c = *link) {
            bool satisfied = false;
            // No assumptions are active during a deletion, so a true literal here is true for good
            // and the clause can never propagate again.
            for (uint32_t i = 0; i < c->size && !satisfied; ++i) satisfied = val(c->literals[i]) > 0;
            if (!satisfied) {
                link = &c->next;
                continue;
            }
            if (num_clauses_ == 0) {
                BH_LOG(bh::logs::error, unit, "Error: num_clauses == 0");
                link = &c->next;
                continue;
            }
            // The link now holds the successor, so it must not be advanced.
            retire(link);
        }
    }
    // Covers both signs of each variable: with size_vars_ 4 the literals run from -3 to 3,
    // skipping 0.
    for (int64_t lit = -static_cast<int64_t>(size_vars_) + 1; lit < static_cast<int64_t>(size_vars_); ++lit) {
        if (lit == 0) continue;
        std::vector<CheckerWatch>& ws = watchers_[index_of(static_cast<int32_t>(lit))];
        ws.erase(std::remove_if(ws.begin(), ws.end(), [](const CheckerWatch& w) { return w.clause->size == 0; }),
                 ws.end());
    }
    CheckerClause* kept = nullptr;
    for (CheckerClause* c = garbage_; c;) {
        CheckerClause* next = c->next;
        const uint64_t before = num_garbage_;
        delete_clause1(c);
        if (num_garbage_ == before) {
            c->next = kept;  // reported and kept
            kept = c;
        }
        c = next;
    }
    garbage_ = kept;
    if (num_garbage_ != 0)
        BH_LOG(bh::logs::error, unit, "Error: num_garbage(%d) != 0", static_cast<int>(num_garbage_));
}

// --- observer operations -----------------------------------------------------

bool Checker::add_input_clause(const raw_clause& clause) {
    // After a conflict without assumptions any clause follows, so nothing is left to check.
    if (inconsistent_) return false;
    checking_scope scope(owner_);
    import_clause(clause);
    if (!simplify()) insert();
    ++stats_.added;
    ++stats_.original;
    clear_imported();
    return true;
}

// The return value says that the clause was processed, not that it was proved. A failed check is
// logged, counted in stats_.failed, and the clause is not inserted.
bool Checker::add_derived_clause(const raw_clause& clause) {
    if (inconsistent_) return false;
    checking_scope scope(owner_);
    import_clause(clause);
    if (!simplify()) {
        ++stats_.checks;
        if (check_derived()) {
            insert();
        } else {
            ++stats_.failed;
            BH_LOG(bh::logs::error, unit, "Failed to check derived clause: %s", unsimplified_.to_string());
        }
    }
    ++stats_.added;
    ++stats_.derived;
    clear_imported();
    return true;
}

bool Checker::delete_clause(const raw_clause& clause) {
    if (inconsistent_) return false;
    checking_scope scope(owner_);
    import_clause(clause);
    if (!simplify()) {
        CheckerClause** link = find();
        if (link && *link) {
            retire(link);
            // Waiting for enough garbage spreads the cost of a full sweep over many deletions.
            // With 8 buckets and size_vars_ 16 the limit is 8, so the ninth retired clause starts
            // a collection.
            const double limit = 0.5 * static_cast<double>(std::max(size_clauses_, size_vars_));
            if (static_cast<double>(num_garbage_) > limit) collect_garbage_clauses();
        } else {
            ++stats_.unknown_deletions;
            BH_LOG(bh::logs::error, unit, "Deleted clause not in proof: %s", unsimplified_.to_string());
        }
    }
    ++stats_.deleted;
    clear_imported();
    return true;
}

bool Checker::finalize_clause(const raw_clause&) { return false; }

void Checker::print_stats(cd_solver& solver) const {
    // Prints nothing if no clause was ever added or deleted; ratios with a zero divisor are shown
    // as 0.
    if (!stats_.added && !stats_.deleted) return;
    if (solver.get_state() != static_cast<int32_t>(main_state::DELETING))
        solver.section("checker statistics");
    const auto n = [](uint64_t v) { return static_cast<ptrdiff_t>(v); };
    const auto d = [](uint64_t v) { return static_cast<double>(v); };
    const statistics& s = stats_;
    BH_LOG(bh::logs::info, unit, "checks:          %15zd", n(s.checks));
    BH_LOG(bh::logs::info, unit, "assumptions:     %15zd   %10.2f    per check", n(s.assumptions),
           ratio(d(s.assumptions), d(s.checks)));
    BH_LOG(bh::logs::info, unit, "propagations:    %15zd   %10.2f    per check", n(s.propagations),
           ratio(d(s.propagations), d(s.checks)));
    BH_LOG(bh::logs::info, unit, "original:        %15zd   %10.2f %%  of all clauses", n(s.original),
           ratio(100.0 * d(s.original), d(s.added)));
    BH_LOG(bh::logs::info, unit, "derived:         %15zd   %10.2f %%  of all clauses", n(s.derived),
           ratio(100.0 * d(s.derived), d(s.added)));
    BH_LOG(bh::logs::info, unit, "deleted:         %15zd   %10.2f %%  of all clauses", n(s.deleted),
           ratio(100.0 * d(s.deleted), d(s.added)));
    BH_LOG(bh::logs::info, unit, "insertions:      %15zd   %10.2f %%  of all clauses", n(s.insertions),
           ratio(100.0 * d(s.insertions), d(s.added)));
    BH_LOG(bh::logs::info, unit, "collections:     %15zd   %10.2f    deleted per collection", n(s.collections),
           ratio(d(s.deleted), d(s.collections)));
    BH_LOG(bh::logs::info, unit, "collisions:      %15zd   %10.2f    per search", n(s.collisions),
           ratio(d(s.collisions), d(s.searches)));
    BH_LOG(bh::logs::info, unit, "searches:        %15zd", n(s.searches));
    BH_LOG(bh::logs::info, unit, "units:           %15zd", n(s.units));
}

}  // namespace cdst
