// The sub-solver's clause store and interface: creation, clearing, import
// of literals, clauses, assumptions, values, flipping, shuffling, cores.

#include "sat/ksat/ksub/ksub.h"

#include <new>
#include <utility>

#include "base/message_ring.h"
#include "framework/log.h"

namespace kis {

// Falls back to "wrong_status" so that check_status can put any number into its message.
const char* sat_status_name(int status) noexcept {
    switch (status) {
        case 0: return "UNKNOWN";
        case 10: return "SAT";
        case 20: return "UNSAT";
        case 21: return "UNSAT_CORE";
        case 22: return "UNSAT_UNBOUNDED";
        case 30: return "OPTIMUM";
        case 101: return "ERROR";
        case 102: return "TIMEOUT";
        case 103: return "ABORT";
        default: return "wrong_status";
    }
}

// Logs and returns. It does not stop the program, so a caller that must not go on has to return by
// itself.
void invalid_api_usage(const char* message) noexcept {
    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "ksub fatal error: invalid API usage: %s", message);
}

ksub::ksub() = default;

ksub::~ksub() { release_ksub(); }

// Reports failed allocation as null instead of an exception, so callers have to test the result.
// The owner is kept as a plain pointer and may be null; the random functions check for that.
std::shared_ptr<ksub> ksub::ksub_create(ksub_owner* owner) {
    std::shared_ptr<ksub> s;
    try {
        s = std::make_shared<ksub>();
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "ksub init: ksub_calloc() returns nullptr!");
        return nullptr;
    }
    s->owner = owner;
    return s;
}

// Swapping with an empty temporary gives the memory back, whereas clear() on a vector keeps its
// capacity. The sizes are zeroed too, so the next import allocates from the start.
void ksub::release_ksub() noexcept {
    auto drop = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
    drop(vars);
    drop(links);
    drop(marks);
    drop(values);
    drop(phases);
    drop(import_map);
    drop(watches);
    drop(analyzed);
    drop(assumptions);
    drop(core);
    drop(external_buffer);
    drop(export_map);
    drop(clause_buffer);
    drop(arena);
    drop(resolved);
    drop(trail);
    drop(units);
    drop(pending);
    size = lits = evars = original_end = 0;
    variables = unassigned = 0;
}

// Empties the solver for a new formula but keeps the allocated tables and their capacity in size.
// Antecedent tracking and the tick limit are also reset, so a caller that wants them must request
// them again.
void ksub::clear() {
    assumptions.clear();
    core.clear();
    clause_buffer.clear();
    arena.clear();
    trail.clear();
    units.clear();
    pending.clear();
    resolved.clear();
    analyzed.clear();
    // Runs before lits is zeroed below, since lits tells which watch lists may be in use.
    for (uint64_t l = 0; l < lits && l < watches.size(); ++l) watches[l].clear();
    // Uses export_map to visit just the import slots that were filled, so it has to run before
    // export_map is cleared.
    for (uint32_t e : export_map)
        if (e < import_map.size()) import_map[e] = 0;
    export_map.clear();
    std::fill(phases.begin(), phases.end(), uint8_t(0));
    std::fill(vars.begin(), vars.end(), var_record{});
    std::fill(links.begin(), links.end(), queue_link{});
    std::fill(marks.begin(), marks.end(), uint8_t(0));
    std::fill(values.begin(), values.end(), int8_t(0));
    status = 0;
    antecedents = false;
    learned = false;
    level = 0;
    propagated = 0;
    unassigned = 0;
    lits = 0;
    evars = 0;
    original_end = 0;
    stamp = 0;
    variables = 0;
    first = last = search = INVALID;
    inconsistent = failing = INVALID;
    ticks_limit = UNLIMITED;
}

// Allowed only before solving and before the first learned clause, because compute_clausal_core
// needs the antecedents of each learned clause it reaches.
void ksub::track_antecedents() {
    const bool ok = check_status(0);
    if (!ok || learned) {
        invalid_api_usage("can not start tracking antecedents after learning");
        return;
    }
    antecedents = true;
}

// Makes room for a literal and queues the new variables. Callers must pass a literal not below
// lits, since lits is simply overwritten. With size 0 and literal 5, new_count is 6, capacity
// grows 2, 4, 8, and variables 0 to 2 are added.
void ksub::enlarge_to_literal(uint32_t lit) {
    // Setting the low bit covers both signs of the variable. The sum is done in 64 bits so that
    // the largest literal does not wrap to 0.
    const uint64_t new_count = uint64_t(lit | 1u) + 1;
    if (new_count > size) {
        uint64_t capacity = size ? size * 2 : 2;
        while (capacity <= lit) capacity *= 2;
        values.resize(capacity, 0);
        watches.resize(capacity);
        vars.resize(capacity / 2);
        links.resize(capacity / 2);
        marks.resize(capacity / 2, 0);
        phases.resize(capacity / 2, 0);
        size = capacity;
    }
    const uint64_t old_vars = lits / 2;
    lits = new_count;
    for (uint64_t v64 = old_vars; v64 < new_count / 2; ++v64) {
        const uint32_t v = uint32_t(v64);
        ++variables;
        ++unassigned;
        // Appends the variable to a doubly linked queue. Stamps grow from first to last, an order
        // move_to_end also keeps.
        if (last == INVALID)
            first = v;
        else
            links[last].next = v;
        links[v].prev = last;
        links[v].next = INVALID;
        links[v].stamp = stamp++;
        last = v;
    }
    search = last;
}

// Maps sparse external variables to dense internal ones in order of first use. If external literal
// 9 (variable 4, sign 1) comes first, import_map[4] becomes 1, export_map[0] becomes 4 and the
// result is 2 * 0 + 1 = 1.
uint32_t ksub::import_literal(uint32_t external) {
    const uint32_t evar = external >> 1;
    if (evar >= evars) {
        evars = uint64_t(evar) + 1;
        if (evar >= import_map.size()) {
            size_t n = import_map.empty() ? 2 : import_map.size();
            while (n <= evar) n *= 2;
            import_map.resize(n, 0);
        }
    }
    // Zero means not yet mapped, which is why the map stores the internal index plus one.
    if (import_map[evar] == 0) {
        import_map[evar] = uint32_t(export_map.size()) + 1;
        export_map.push_back(evar);
    }
    const uint32_t internal = 2 * (import_map[evar] - 1) + (external & 1u);
    if (internal >= lits) enlarge_to_literal(internal);
    return internal;
}

// A reference is the arena offset of the clause's first word, so it must be taken before that
// clause is pushed.
uint32_t ksub::new_reference() {
    const uint64_t r = arena.size();
    count(ksub_counter::ticks, 1);
    if (r >= INVALID)
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "ksub: maximum number of literals exhausted");
    return uint32_t(r);
}

// Files a clause by size: empty marks the formula inconsistent, a single literal goes to units,
// and longer ones are watched by their first two literals.
void ksub::connect_clause(uint32_t ref, uint32_t n) {
    if (n == 0) {
        // The first empty clause is kept, so later ones do not replace the root used for the core.
        if (inconsistent == INVALID) inconsistent = ref;
        return;
    }
    if (n == 1) {
        units.push_back(ref);
        return;
    }
    uint32_t* c = clause_lits(ref);
    watches[c[0]].push_back(ref);
    watches[c[1]].push_back(ref);
}

// Adds an original clause, leaving out the literal except. After an earlier solve it first returns
// the solver to status 0, which also drops the old assumptions.
void ksub::add_clause_with_id(uint32_t id, size_t n, const uint32_t* literals, uint32_t except) {
    if (status != 0) reset_incremental();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t e = literals[i];
        if (e == except) continue;
        const uint32_t l = import_literal(e);
        // Marks are per variable, so a repeated literal and a pair of opposite literals are both
        // reported.
        if (marks[l >> 1])
            invalid_api_usage(bh::format_message_cstr("variable <%u> of literal <%u> occurs twice", e >> 1, e));
        marks[l >> 1] = 1;
        clause_buffer.push_back(l);
    }
    // Clears just the marks set above, so the cost follows the clause length and not the number of
    // variables.
    for (uint32_t l : clause_buffer) marks[l >> 1] = 0;
    const uint32_t size_n = uint32_t(clause_buffer.size());
    // Root values survive between solves: watch two literals that are not
    // false at the root, and keep a clause that is unit or false there for
    // the next solve's root propagation.
    bool pending_root = false;
    if (size_n >= 2) {
        // Moves up to two literals that are not false to the front, where connect_clause puts the
        // watches. Root values of false, false, unassigned leave free_count at 1, so the clause
        // becomes pending. Stopping at two may miss a true literal further on, but with two free
        // literals the clause is not pending anyway.
        uint32_t free_count = 0;
        bool satisfied = false;
        for (uint32_t i = 0; i < size_n && free_count < 2; ++i) {
            const int8_t v = values[clause_buffer[i]];
            if (v > 0) satisfied = true;
            if (v >= 0) std::swap(clause_buffer[free_count++], clause_buffer[i]);
        }
        pending_root = !satisfied && free_count < 2;
    }
    const uint32_t ref = new_reference();
    // Layout is three header words (id, size, flags) followed by the literals. In a learned clause
    // the first word is the antecedent count instead, as compute_clausal_core reads it.
    arena.push_back(id);
    arena.push_back(size_n);
    arena.push_back(0);
    arena.insert(arena.end(), clause_buffer.begin(), clause_buffer.end());
    connect_clause(ref, size_n);
    if (pending_root) pending.push_back(ref);
    // The original range ends after the newest original clause. Learned clauses from earlier
    // solves can lie inside it, so shrink_to_clausal_core still tests the learned flag.
    original_end = arena.size();
    clause_buffer.clear();
}

// The limit is relative to the ticks already spent. The comparison is arranged to avoid overflow:
// a delta too large for the remaining range becomes UNLIMITED.
void ksub::set_ticks_limit(uint64_t delta) noexcept {
    const uint64_t t = ticks();
    ticks_limit = (delta > UNLIMITED - t) ? UNLIMITED : t + delta;
}

void ksub::assume(uint32_t external) {
    // The reset must come before the push, because it clears the assumptions of the previous
    // solve.
    if (status != 0) reset_incremental();
    assumptions.push_back(import_literal(external));
}

// Gives the sign of the literal in the current model, or 0 when the status is not 10 or the
// variable was never imported.
int ksub::value(uint32_t external) {
    if (!check_status(10)) return 0;
    const uint32_t evar = external >> 1;
    if (evar >= evars || import_map[evar] == 0) return 0;
    return values[2 * (import_map[evar] - 1) + (external & 1u)];
}

// Tries to invert one variable of a model while keeping the watched clauses satisfied. Returns
// false and leaves the values alone if some clause depends on the literal that is now true.
bool ksub::flip_literal(uint32_t external) {
    if (!check_status(10)) return false;
    const uint32_t evar = external >> 1;
    if (evar >= evars || import_map[evar] == 0) return false;
    uint32_t lit = 2 * (import_map[evar] - 1) + (external & 1u);
    count(ksub_counter::flip, 1);
    // From here on lit is the true literal of the variable, the one that would become false, so
    // its watch list holds the clauses to check.
    if (values[lit] < 0) lit ^= 1u;
    // A root value is fixed by a unit clause, which no watch guards.
    if (vars[lit >> 1].level == 0) return false;
    std::vector<uint32_t>& ws = watches[lit];
    const size_t n = ws.size();
    uint64_t tick_count = 1 + (uint64_t(n) * 4) / 128;
    size_t i = 0, j = 0;
    bool ok = true;
    for (; i < n; ++i) {
        const uint32_t ref = ws[i];
        ++tick_count;
        uint32_t* c = clause_lits(ref);
        // The XOR cancels lit and leaves the other watched literal, whichever position lit has:
        // with watches 6 and 9 and lit 9, 6 ^ 9 ^ 9 is 6.
        const uint32_t other = c[0] ^ c[1] ^ lit;
        if (values[other] > 0) {
            ws[j++] = ref;
            continue;
        }
        const uint32_t csize = clause_size(ref);
        // no
        uint32_t k = 2;
        while (k < csize && values[c[k]] <= 0) ++k;
        // The replacement must already be true, since an unassigned literal would not satisfy the
        // clause. It differs from lit, so the push goes to another watch list and the reference ws
        // stays valid.
        if (k < csize) {
            const uint32_t found = c[k];
            c[0] = other;
            c[1] = found;
            c[k] = lit;
            watches[found].push_back(ref);
            continue;
        }
        ok = false;
        break;
    }
    while (i < n) ws[j++] = ws[i++];
    // After a failure the current and the unvisited watches have been copied down unchanged.
    // Watches already moved can stay where they are, because each sits on a true literal.
    ws.resize(j);
    count(ksub_counter::ticks, tick_count);
    if (!ok) return false;
    values[lit] = -1;
    values[lit ^ 1u] = 1;
    count(ksub_counter::flipped, 1);
    return true;
}

// Draws evenly from 0 to n - 1 by multiplying a 32-bit draw by n and keeping the high word. Low
// words under 2^32 mod n are redrawn to remove bias; for n = 6 that threshold is 4. Without an
// engine, or for n = 0, the result is 0.
uint32_t ksub::random_below(uint32_t n) {
    bh::random_engine_type* engine = owner ? owner->ksub_random() : nullptr;
    if (!engine || n == 0) return 0;
    const uint32_t threshold = (0u - n) % n;
    uint64_t m = uint64_t(uint32_t((*engine)())) * n;
    while (uint32_t(m) < threshold) m = uint64_t(uint32_t((*engine)())) * n;
    return uint32_t(m >> 32);
}

void ksub::randomize_phases() {
    bh::random_engine_type* engine = owner ? owner->ksub_random() : nullptr;
    if (!engine) return;
    auto draw64 = [engine] {
        // Drawn in its own statement to fix which half comes first; two calls in one expression
        // would have no defined order.
        const uint64_t high = uint32_t((*engine)());
        return (high << 32) | uint32_t((*engine)());
    };
    // Covers the allocated capacity, not just the variables in use, so the number of draws depends
    // on how far the tables have grown.
    const uint64_t nvars = size / 2;
    uint64_t r = draw64();
    uint64_t b = 0;
    for (; b + 64 <= nvars; b += 64) {
        // Bits are taken in a transposed 8 by 8 order: k = 1, m = 2 writes phases[b + 10] from bit
        // 17. The tail loop below takes bits in plain order, so changing either loop changes the
        // phases a given seed produces.
        for (uint32_t k = 0; k < 8; ++k)
            for (uint32_t m = 0; m < 8; ++m) phases[b + 8 * k + m] = uint8_t((r >> (8 * m + k)) & 1u);
        r = draw64();
    }
    for (uint32_t bit = 0; b < nvars; ++b, ++bit) phases[b] = uint8_t((r >> bit) & 1u);
}

// Unlinks the variable and appends it with a fresh stamp. It also works for the sole element:
// first and last both become INVALID, then both become v.
void ksub::move_to_end(uint32_t v) {
    queue_link& l = links[v];
    if (l.prev != INVALID)
        links[l.prev].next = l.next;
    else
        first = l.next;
    if (l.next != INVALID)
        links[l.next].prev = l.prev;
    else
        last = l.prev;
    l.prev = last;
    l.next = INVALID;
    if (last == INVALID)
        first = v;
    else
        links[last].next = v;
    last = v;
    l.stamp = stamp++;
}

void ksub::shuffle_clauses() {
    if (!check_status(0)) return;
    // Picks with repetition, so a variable may move several times and another not at all. Search
    // is then set to the new end of the queue.
    for (uint32_t i = 0; i < variables; ++i) move_to_end(random_below(variables));
    search = last;
    auto shuffle = [this](std::vector<uint32_t>& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            // A Fisher-Yates shuffle: position i swaps with one of 0 to i. Only the order of
            // references changes, so each clause stays in the lists of its two watched literals.
            const size_t j = random_below(uint32_t(i + 1));
            if (i != j) std::swap(v[i], v[j]);
        }
    };
    for (uint64_t l = 0; l < lits; ++l) shuffle(watches[l]);
    shuffle(units);
}

// Collects the clauses behind an UNSAT result into core and returns how many are original;
// learned_count may be null. Needs status 20 and tracked antecedents. With neither an inconsistent
// nor a failing clause the core is empty and the result is 0.
uint32_t ksub::compute_clausal_core(uint64_t* learned_count) {
    const bool ok = check_status(20);
    if (!antecedents) invalid_api_usage("antecedents not tracked");
    if (!ok || !antecedents) return 0;
    const uint32_t root = inconsistent != INVALID ? inconsistent : failing;
    uint32_t original = 0;
    uint64_t learned_n = 0;
    if (root != INVALID) {
        resolved.clear();
        resolved.push_back(root);
        while (!resolved.empty()) {
            const uint32_t e = resolved.back();
            resolved.pop_back();
            // INVALID on the stack means that the clause beneath it has had its antecedents
            // handled. A learned c with original antecedents a and b is stored as b, a, c, so
            // antecedents precede what is derived from them.
            if (e == INVALID) {
                const uint32_t c = resolved.back();
                resolved.pop_back();
                core.push_back(c);
                arena[c + 2] |= flag_core;
                if (learned_flag(c))
                    ++learned_n;
                else
                    ++original;
                continue;
            }
            // A clause can be pushed by several dependents before it is handled; later copies are
            // dropped here.
            if (arena[e + 2] & flag_core) continue;
            resolved.push_back(e);
            resolved.push_back(INVALID);
            if (learned_flag(e)) {
                const uint32_t n = clause_size(e);
                const uint32_t a = arena[e];
                for (uint32_t i = 0; i < a; ++i) {
                    // Antecedent references follow the literals, after the three header words.
                    const uint32_t r = arena[e + 3 + n + i];
                    if (!(arena[r + 2] & flag_core)) resolved.push_back(r);
                }
            }
        }
    }
    if (learned_count) *learned_count = learned_n;
    // The new status also makes a second call fail its check, so core is not filled twice.
    status = 21;
    return original;
}

// Hands over the core in its stored order, translated to external literals. The data pointer
// refers to a reused buffer that is cleared after each call, so an extractor must copy what it
// wants to keep.
void ksub::traverse_core_clauses(i_lemma_extractor* extractor) {
    if (!check_status(21) || !extractor) return;
    for (uint32_t ref : core) {
        const uint32_t n = clause_size(ref);
        const uint32_t* c = clause_lits(ref);
        for (uint32_t i = 0; i < n; ++i) external_buffer.push_back(2 * export_map[c[i] >> 1] + (c[i] & 1u));
        extractor->on_core_clause(learned_flag(ref), n, external_buffer.data());
        external_buffer.clear();
    }
}

// Reduces the formula to the original clauses of the core and returns to status 0 for another
// solve. Clauses move within the arena, so references taken earlier are no longer valid.
void ksub::shrink_to_clausal_core() {
    if (!check_status(21)) return;
    trail.clear();
    level = 0;
    propagated = 0;
    unassigned = variables;
    search = last;
    // Root values go as well, since the clauses that forced them may not survive. With all values
    // 0, any two literals may be watched again.
    for (uint64_t l = 0; l < lits; ++l) {
        values[l] = 0;
        watches[l].clear();
    }
    pending.clear();
    bool keep_empty = false;
    // An inconsistency that was derived must be proved again; only an original empty clause is
    // kept, and its reference is updated when it moves.
    if (inconsistent != INVALID) {
        if (learned_flag(inconsistent) || clause_size(inconsistent) != 0)
            inconsistent = INVALID;
        else
            keep_empty = true;
    }
    const uint32_t old_inconsistent = inconsistent;
    units.clear();
    uint64_t r = 0, w = 0;
    while (r < original_end) {
        const uint32_t n = clause_size(uint32_t(r));
        const uint64_t words = clause_words_at(uint32_t(r));
        const bool keep = !learned_flag(uint32_t(r)) && (arena[r + 2] & flag_core);
        if (keep) {
            if (keep_empty && r == old_inconsistent) inconsistent = uint32_t(w);
            // Copying forward in place works because w does not exceed r, so no unread word is
            // overwritten. Size and length were read before the move.
            for (uint64_t i = 0; i < words; ++i) arena[w + i] = arena[r + i];
            arena[w + 2] &= ~flag_core;
            if (n == 1)
                units.push_back(uint32_t(w));
            else if (n >= 2)
                connect_clause(uint32_t(w), n);
            w += words;
        }
        r += words;
    }
    arena.resize(w);
    original_end = w;
    core.clear();
    status = 0;
}

// Prepares for changes after a solve: search goes back to the root, and the assumptions with their
// failing clause are dropped. Root values and inconsistent remain, so a formula refuted without
// assumptions stays refuted.
void ksub::reset_incremental() {
    if (level > 0) backtrack_to_root();
    if (!assumptions.empty()) {
        assumptions.clear();
        failing = INVALID;
    }
    if (status == 21) {
        uint64_t r = 0;
        // Walks the whole arena, because learned clauses can carry the core flag too. A flag left
        // behind would make the next core computation skip that clause.
        while (r < arena.size()) {
            arena[r + 2] &= ~flag_core;
            r += clause_words_at(uint32_t(r));
        }
        core.clear();
    }
    status = 0;
}

// Reports a mismatch and returns false without changing the status; refusing the operation is up
// to the caller.
bool ksub::check_status(int expected) {
    if (status == expected) return true;
    invalid_api_usage(bh::format_message_cstr("invalid status '%s' (expected '%s')", sat_status_name(status),
                                              sat_status_name(expected)));
    return false;
}

}  // namespace kis
