/*
 * Replays the solver's clause additions and deletions against a separate clause store and tests
 * each derived clause by unit propagation. A hook converts its literals into the shared line
 * buffer, and an add or remove step then works on that buffer, so a new import overwrites the
 * previous line. Stored lines have at least two literals unassigned at insertion and are shared by
 * the hash table and two watch lists; units live only as root values, and a contradiction only as
 * the inconsistent flag. The last part checks a model against the original clauses.
 */
#include "sat/ksat/proof/checker.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {

// Maps variable numbers from 1 upwards to literal pairs from 0 upwards: 3 becomes 4 and -3 becomes
// 5. The input must not be 0. Negating in unsigned arithmetic avoids the overflow that -INT32_MIN
// would cause.
uint32_t checker_literal(int32_t e) noexcept {
    const uint32_t mag = e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
    return 2 * (mag - 1) + (e < 0 ? 1 : 0);
}

}  // namespace

// The line's literals in DIMACS form, " %d" each, in the message ring.
const char* ksat_solver::line_text(const std::vector<uint32_t>& line) const noexcept {
    std::string text;
    for (const uint32_t l : line) {
        text += ' ';
        text += std::to_string(checker_print_literal(l));
    }
    return bh::copy_message(text.c_str()).c_str();
}

bool ksat_solver::checker_on() const noexcept { return debug_mode && check_enabled && checker != nullptr; }

// Each call in debug mode starts with an empty store, and the random engine must exist by then.
// Setting the lowest bit makes every nonce odd and so never zero.
void ksat_solver::checker_init() {
    if (!debug_mode) {
        checker.reset();
        return;
    }
    checker = std::make_shared<checker_t>();
    for (uint32_t& n : checker->nonces) n = static_cast<uint32_t>(random->int32(random->engine)) | 1u;
}

void ksat_solver::checker_release() noexcept {
    if (!checker) return;
    checker->table.clear();
    checker->watches.clear();
    checker->line.clear();
    checker->trail.clear();
    checker.reset();
}

// v is a number of variables, not a literal. Capacity doubles from 2, so five variables on an
// empty checker give 8, with 16 entries in each per-literal table. Callers ask only when a literal
// lies beyond c.vars.
void ksat_solver::checker_resize(uint32_t v) {
    checker_t& c = *checker;
    if (c.size < v) {
        uint32_t n = c.size ? 2 * c.size : 2;
        while (n < v) n *= 2;
        c.marks.resize(2ull * n, 0);
        c.values.resize(2ull * n, 0);
        c.watches.resize(2ull * n);
        c.size = n;
    }
    for (uint64_t l = 2ull * c.vars; l < 2ull * c.size; ++l) {
        c.marks[l] = 0;
        c.values[l] = 0;
    }
    c.vars = v;
}

// Goes through the external number, so lines do not depend on the solver's internal numbering. If
// variable 3 is exported as 9, literal 7 becomes -9 and then 17. A zero entry means there is no
// external variable, and out is left unset.
bool ksat_solver::checker_literal_of(uint32_t lit, uint32_t& out) const noexcept {
    const uint32_t v = lit / 2;
    if (v >= export_table.size() || export_table[v] == 0) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "invalid vector subscript: literal <%u> has no export entry",
               lit);
        return false;
    }
    const int32_t e = (lit & 1) ? -export_table[v] : export_table[v];
    out = checker_literal(e);
    return true;
}

bool ksat_solver::import_external_literals(size_t count, const int32_t* lits) {
    checker_t& c = *checker;
    if (count >= (uint64_t(1) << 32)) {
        BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "can not check handle original clause of size %zu", count);
        return false;
    }
    c.line.clear();
    for (size_t i = 0; i < count; ++i) {
        const int32_t e = lits[i];
        // Skipped entries make the line shorter than count, so later steps take the length from
        // the line itself.
        if (e == 0 || e == INT32_MIN) continue;
        const uint32_t l = checker_literal(e);
        if (l / 2 >= c.vars) checker_resize(l / 2 + 1);
        c.line.push_back(l);
    }
    return true;
}

// A literal without an export entry makes this fail with the line partly filled; the hooks then
// give up before using it.
bool ksat_solver::checker_import_literals(size_t count, const uint32_t* lits) {
    checker_t& c = *checker;
    c.line.clear();
    for (size_t i = 0; i < count; ++i) {
        if (lits[i] > 2ull * vars) break;
        uint32_t l;
        if (!checker_literal_of(lits[i], l)) return false;
        if (l / 2 >= c.vars) checker_resize(l / 2 + 1);
        c.line.push_back(l);
    }
    return true;
}

bool ksat_solver::checker_import_binary(uint32_t a, uint32_t b) {
    checker_t& c = *checker;
    c.line.clear();
    uint32_t la, lb;
    // Both literals are converted before anything is pushed, so a failure leaves an empty line
    // rather than half of one.
    if (!checker_literal_of(a, la) || !checker_literal_of(b, lb)) return false;
    const uint32_t top = std::max(la, lb) / 2;
    if (top >= c.vars) checker_resize(top + 1);
    c.line.push_back(la);
    c.line.push_back(lb);
    return true;
}

// Adding and finding both sort before they hash, so the same literals give the same sequence
// whatever order the solver passed them in.
void ksat_solver::checker_sort_line() {
    checker_t& c = *checker;
    if (c.line.size() < 2) return;
    profile.start_profiling_data(kis_profile_module::sort);
    std::sort(c.line.begin(), c.line.end());
    profile.stop_profiling_data(kis_profile_module::sort);
}

// Decides whether the line needs storing, judged under root values; check_line must have undone
// its own decisions by then. True means it is a tautology, satisfied, a unit or a contradiction,
// and the last two take effect here as a root assignment or the inconsistent flag.
bool ksat_solver::checker_line_is_trivial() {
    checker_t& c = *checker;
    if (c.inconsistent) return true;
    bool trivial = false;
    size_t unassigned = 0;
    size_t walked = 0;
    for (size_t i = 0; i < c.line.size(); ++i) {
        const uint32_t l = c.line[i];
        walked = i + 1;
        // A repeated literal is counted once, otherwise {4, 4} would pass for a line with two free
        // literals.
        if (c.marks[l]) continue;
        c.marks[l] = 1;
        if (c.marks[l ^ 1] || c.values[l] > 0) {
            trivial = true;
            break;
        }
        if (c.values[l] < 0) continue;
        // Moves the first two free literals to the front, where the watches are taken. If 4 is
        // false, {4, 7, 9} becomes {7, 4, 9} and then {7, 9, 4}.
        if (unassigned < 2) std::swap(c.line[unassigned], c.line[i]);
        ++unassigned;
    }
    // Swaps stay within the walked part, so this clears exactly the marks that were set, also
    // after an early break.
    for (size_t i = 0; i < walked; ++i) c.marks[c.line[i]] = 0;
    if (trivial) return true;
    if (unassigned == 0) {
        c.inconsistent = true;
        return true;
    }
    if (unassigned == 1) {
        // The unit is only put on the trail; its consequences follow at the next
        // checker_propagate.
        c.assign(c.line[0]);
        return true;
    }
    return false;
}

// Expects the first two literals to be distinct and free, as checker_line_is_trivial leaves them.
// The hash is passed in because the line may no longer be in sorted order.
void ksat_solver::checker_insert_line(uint32_t hash) {
    checker_t& c = *checker;
    // The reserved size doubles from 1 as the store fills. It stays 0 until a first line is
    // stored, which checker_find_line uses as its test for an empty store.
    if (c.lines == c.hashed) {
        c.hashed = c.hashed ? 2 * c.hashed : 1;
        c.table.reserve(c.hashed);
    }
    auto b = std::make_shared<bucket_t>();
    b->hash = hash;
    b->lits = c.line;
    c.table.emplace(hash, b);
    c.watches[c.line[0]].push_back(b);
    c.watches[c.line[1]].push_back(b);
    ++c.lines;
    ++c.added;
}

// Returns false on a conflict. It resumes at c.propagated, so units assigned by earlier steps are
// handled here too.
bool ksat_solver::checker_propagate() {
    checker_t& c = *checker;
    bool conflict = false;
    const uint32_t start = c.propagated;
    uint32_t p = c.propagated;
    while (!conflict && p < c.trail.size()) {
        const uint32_t l = c.trail[p++];
        const uint32_t nl = l ^ 1;
        auto& list = c.watches[nl];
        size_t j = 0, i = 0;
        for (; i < list.size(); ++i) {
            std::shared_ptr<bucket_t>& b = list[i];
            std::vector<uint32_t>& lits = b->lits;
            // Positions 0 and 1 hold the watched literals, so XOR with the false one leaves its
            // partner.
            const uint32_t o = lits[0] ^ lits[1] ^ nl;
            if (c.values[o] > 0) {
                list[j++] = std::move(b);
                continue;
            }
            // The search begins at position 2, which lets 0 stand for no replacement.
            size_t found = 0;
            for (size_t k = 2; k < lits.size(); ++k) {
                const uint32_t r = lits[k];
                // Lines may hold repeated literals. Taking a second copy of o would put both
                // watches on one literal and break the XOR above.
                if (r != o && r != nl && c.values[r] >= 0) {
                    found = k;
                    break;
                }
            }
            if (found) {
                const uint32_t r = lits[found];
                lits[0] = o;
                lits[1] = r;
                lits[found] = nl;
                c.watches[r].push_back(std::move(b));
                continue;
            }
            list[j++] = std::move(b);
            if (c.values[o] < 0) {
                conflict = true;
                ++i;
                break;
            }
            c.assign(o);
        }
        // After a conflict the remaining watches still have to move down, or the resize would drop
        // them.
        for (; i < list.size(); ++i) list[j++] = std::move(list[i]);
        list.resize(j);
    }
    c.propagations += p - start;
    c.propagated = p;
    return !conflict;
}

// Assumes the negation of every literal in the line and propagates; a conflict shows that the
// stored lines imply it. Everything assigned for the test is undone afterwards, while root
// consequences found first are kept.
bool ksat_solver::check_line() {
    checker_t& c = *checker;
    ++c.checked;
    if (c.inconsistent) return false;
    // A conflict before the line's own decisions proves any line.
    if (!checker_propagate()) {
        c.inconsistent = true;
        return true;
    }
    // Everything below t is a root value and survives the check.
    const uint32_t t = static_cast<uint32_t>(c.trail.size());
    uint64_t decided = 0;
    bool implied = false;
    for (const uint32_t l : c.line) {
        // A literal that is already true settles the line. This also covers tautologies: for {4,
        // 5}, negating 4 makes 5 true.
        if (c.values[l] > 0) {
            implied = true;
            break;
        }
        if (c.values[l] == 0) {
            c.assign(l ^ 1);
            ++decided;
        }
    }
    c.decisions += decided;
    // Propagation without a conflict means the line does not follow. An empty line makes no
    // decisions, so nothing is left to propagate here and it fails.
    if (!implied && checker_propagate()) {
        ++c.failed;
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Failed to check clause: {%s }", line_text(c.line));
        implied = false;
    } else {
        implied = true;
    }
    for (size_t k = t; k < c.trail.size(); ++k) {
        c.values[c.trail[k]] = 0;
        c.values[c.trail[k] ^ 1] = 0;
    }
    // Trail and propagation mark go back together; a mark left beyond t would skip literals
    // assigned later.
    c.trail.resize(t);
    c.propagated = t;
    return implied;
}

// The line is added even when its check fails, so later steps see the same clauses as the solver,
// and only the result reports the failure.
bool ksat_solver::checker_add_step(bool check) {
    checker_t& c = *checker;
    const bool result = check ? check_line() : true;
    checker_sort_line();
    // The hash must be taken between sorting and the triviality test, because that test reorders
    // the literals and a later search hashes the sorted line.
    const uint32_t h = c.line_hash();
    if (!checker_line_is_trivial()) checker_insert_line(h);
    return result;
}

// Leaves the line sorted and returns null if nothing matches. The caller gets shared ownership, so
// the bucket outlives its removal from the table.
std::shared_ptr<bucket_t> ksat_solver::checker_find_line(size_t n) {
    checker_t& c = *checker;
    if (c.hashed == 0) return nullptr;
    checker_sort_line();
    ++c.searches;
    const uint32_t h = c.line_hash();
    std::shared_ptr<bucket_t> match;
    for (const auto& entry : c.table) {
        const std::shared_ptr<bucket_t>& b = entry.second;
        bool equal = false;
        if (b->lits.size() == n && b->hash == h) {
            // The line is marked only once a candidate agrees in size and hash, and the marks
            // serve all further candidates. Stored literals may have been reordered by
            // propagation, so they are compared as a set.
            if (!c.marked) {
                for (const uint32_t l : c.line) c.marks[l] = 1;
                c.marked = true;
            }
            equal = true;
            for (const uint32_t l : b->lits)
                if (!c.marks[l]) {
                    equal = false;
                    break;
                }
        }
        if (equal) {
            match = b;
            break;
        }
        // Counts every entry passed before the match, whatever its hash.
        ++c.collisions;
    }
    if (c.marked) {
        for (const uint32_t l : c.line) c.marks[l] = 0;
        c.marked = false;
    }
    return match;
}

// Compares hashes only and drops the first hit; remove_line turns to it when the bucket itself is
// not in the list.
void ksat_solver::unwatch_checker_literal(uint32_t bucket_hash, uint32_t lit) {
    auto& list = checker->watches[lit];
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->hash != bucket_hash) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
           "Unwatch checker literal: lit = <%u>, bucket with hash <%u> not found.", lit, bucket_hash);
}

bool ksat_solver::remove_line(size_t n) {
    checker_t& c = *checker;
    std::shared_ptr<bucket_t> b = checker_find_line(n);
    if (!b) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Error: trying to remove non-existing clause [size = %zd]: {%s }",
               static_cast<int64_t>(n), line_text(c.line));
        return false;
    }
    // The watches of this very line go: another line of the same hash keeps its own.
    for (const uint32_t lit : {b->lits[0], b->lits[1]}) {
        auto& list = c.watches[lit];
        bool found = false;
        for (size_t i = 0; i < list.size() && !found; ++i)
            if (list[i] == b) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
            }
        if (!found) unwatch_checker_literal(b->hash, lit);
    }
    const auto range = c.table.equal_range(b->hash);
    // Lines may share a hash, so the entry is picked by bucket identity. The loop must stop after
    // the erase, which invalidates the iterator.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == b) {
            c.table.erase(it);
            break;
        }
    --c.lines;
    ++c.removed;
    return true;
}

// Tells whether a removal needs no search, because the line is satisfied at the root, is a
// tautology, or no longer matters after a contradiction. Propagating first brings the root values
// up to date. A stored line that has become satisfied therefore stays in the table.
bool ksat_solver::bucket_redundant(size_t n) {
    checker_t& c = *checker;
    if (!checker_propagate()) {
        c.inconsistent = true;
        return true;
    }
    if (c.inconsistent) return true;
    if (n == 0) {
        BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "checker can not remove empty checker clause");
        return false;
    }
    // Units are never stored, so removing one succeeds only if its value holds; otherwise the
    // later search finds nothing and reports an error.
    if (n == 1) {
        const uint32_t l = c.line[0];
        if (c.values[l] > 0) return true;
        if (c.values[l] < 0)
            BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "consistent checker can not remove falsified unit %d",
                   checker_print_literal(l));
        else
            BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "checker can not remove unassigned unit %d",
                   checker_print_literal(l));
        return false;
    }
    bool redundant = false;
    size_t walked = 0;
    for (size_t i = 0; i < c.line.size(); ++i) {
        const uint32_t l = c.line[i];
        walked = i + 1;
        if (c.marks[l]) continue;
        c.marks[l] = 1;
        if (c.marks[l ^ 1] || c.values[l] > 0) {
            redundant = true;
            break;
        }
    }
    for (size_t i = 0; i < walked; ++i) c.marks[c.line[i]] = 0;
    return redundant;
}

bool ksat_solver::checker_remove_step() {
    const size_t n = checker->line.size();
    if (!bucket_redundant(n)) return remove_line(n);
    return true;
}

// ------------------------------------------------------------ hooks

bool ksat_solver::checker_add_binary(uint32_t a, uint32_t b) {
    // With the checker off, the hooks that return a result report success.
    if (!checker_on()) return true;
    if (!checker_import_binary(a, b)) return false;
    return checker_add_step(true);
}

bool ksat_solver::checker_add_unit(uint32_t a) {
    if (!checker_on()) return true;
    if (!checker_import_literals(1, &a)) return false;
    return checker_add_step(true);
}

bool ksat_solver::checker_add_empty() {
    if (!checker_on()) return true;
    checker->line.clear();
    return checker_add_step(true);
}

bool ksat_solver::checker_add_literals(size_t count, const uint32_t* lits) {
    if (!checker_on()) return true;
    if (!checker_import_literals(count, lits)) return false;
    return checker_add_step(true);
}

// Replaces a clause by its shortened form: the new line leaves out removed and literals false at
// the root, except kept, and then the old line goes.
bool ksat_solver::checker_add_clause(const clause* cl, uint32_t removed, uint32_t kept) {
    if (!checker_on() || !cl) return true;
    checker_t& c = *checker;
    c.line.clear();
    for (uint32_t i = 0; i < cl->size; ++i) {
        const uint32_t l = cl->lit(i);
        if (l == removed) continue;
        if (l != kept && values.size() > l && values[l] < 0 && literal_level(l) == 0) continue;
        uint32_t x;
        if (!checker_literal_of(l, x)) return false;
        if (x / 2 >= c.vars) checker_resize(x / 2 + 1);
        c.line.push_back(x);
    }
    // The new line is checked while the old one is still stored, since its derivation may rest on
    // it.
    const bool checked = checker_add_step(true);
    std::vector<uint32_t> old;
    old.reserve(cl->size);
    for (uint32_t i = 0; i < cl->size; ++i) old.push_back(cl->lit(i));
    if (!checker_import_literals(old.size(), old.data())) return false;
    // If the shortened line became a unit, it may satisfy the old one at the root, and then there
    // is nothing to search for.
    if (bucket_redundant(c.line.size())) return checked;
    const bool gone = remove_line(c.line.size());
    return checked && gone;
}

bool ksat_solver::checker_remove_clause(const clause* cl) {
    if (!checker_on() || !cl) return true;
    checker_t& c = *checker;
    c.line.clear();
    // All literals are taken, also those false at the root, because a stored line keeps them and
    // has to match in size.
    for (uint32_t i = 0; i < cl->size; ++i) {
        uint32_t x;
        if (!checker_literal_of(cl->lit(i), x)) return false;
        if (x / 2 >= c.vars) checker_resize(x / 2 + 1);
        c.line.push_back(x);
    }
    return checker_remove_step();
}

bool ksat_solver::checker_remove_literals(size_t count, const uint32_t* lits) {
    if (!checker_on()) return true;
    if (!checker_import_literals(count, lits)) return false;
    return checker_remove_step();
}

bool ksat_solver::checker_remove_external(size_t count, const int32_t* lits) {
    if (!checker_on()) return true;
    if (!import_external_literals(count, lits)) return false;
    return checker_remove_step();
}

void ksat_solver::checker_add_original(size_t count, const int32_t* lits) {
    if (!checker_on()) return;
    if (!import_external_literals(count, lits)) return;
    // Original clauses are premises and have nothing to be derived from, so they are stored
    // without a check and counted apart.
    ++checker->unchecked;
    checker_add_step(false);
}

void ksat_solver::checker_add_unchecked(size_t count, const uint32_t* lits) {
    if (!checker_on()) return;
    if (!checker_import_literals(count, lits)) return;
    ++checker->unchecked;
    checker_add_step(false);
}

void ksat_solver::checker_print_statistics(bool verbose) const noexcept {
    if (quiet || !checker) return;
    print_section("checker");
    const checker_t& c = *checker;
    if (verbose) statistics.print_stat_param("checker_added", c.added, 1, "%", "");
    statistics.print_stat_param("checker_checked", c.checked, c.added, "%", "added");
    if (verbose) statistics.print_stat_param("checker_collisions", c.collisions, c.searches, "%", "per search");
    statistics.print_stat_param("checker_decisions", c.decisions, 100 * c.checked, "", "per check");
    statistics.print_stat_param("checker_propagations", c.propagations, 100 * c.checked, "", "per check");
    statistics.print_stat_param("checker_removed", c.removed, c.added, "%", "added");
    statistics.print_stat_param("checker_unchecked", c.unchecked, c.added, "%", "added");
}

// ------------------------------------------------------------ model check

int32_t ksat_solver::external_value(int32_t e) const noexcept {
    // The result is e if the literal is true, -e if it is false and 0 if it has no value.
    // INT32_MIN is turned away because it cannot be negated.
    if (e == 0 || e == INT32_MIN) return 0;
    const uint32_t mag = e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
    if (mag >= import_table.size()) return 0;
    const uint32_t w = import_table[mag];
    if (!(w & import_bits::imported)) return 0;
    int8_t v = 0;
    if (w & import_bits::eliminated) {
        // For an eliminated variable the word holds a position in eliminated_values, not a
        // literal. The value there is that of the positive literal, hence the sign change for
        // negative e.
        const uint32_t pos = w & import_bits::literal_mask;
        if (pos < eliminated_values.size()) v = eliminated_values[pos];
        if (e < 0) v = static_cast<int8_t>(-v);
    } else {
        // The sign of e flips the lowest bit: if 5 maps to literal 8, -5 reads the value of 9.
        const uint32_t lit = (w & import_bits::literal_mask) ^ (e < 0 ? 1u : 0u);
        if (lit < values.size()) v = values[lit];
    }
    return v > 0 ? e : v < 0 ? -e : 0;
}

bool ksat_solver::ksat_check_satisfying_assignment() {
    if (!debug_mode) return true;
    // Eliminated variables take their values from the extension stack.
    if (!extended && !extension_stack.empty()) extend_solution();
    size_t clauses = 0;
    size_t start = 0;
    // Clauses lie one after another, each closed by a 0, so start marks the first literal of the
    // current one. An empty clause has nothing to satisfy it and makes the check fail.
    const std::vector<int32_t>& lits = original_literals;
    for (size_t i = 0; i < lits.size(); ++i) {
        if (lits[i] != 0) continue;
        ++clauses;
        bool satisfied = false;
        for (size_t k = start; k < i && !satisfied; ++k) {
            const int32_t e = lits[k];
            if (external_value(e) == e) satisfied = true;
            // A clause with both signs of a variable counts as satisfied even if that variable has
            // no value.
            for (size_t j = start; j < i && !satisfied; ++j)
                if (lits[j] == -e && e != INT32_MIN) satisfied = true;
        }
        if (!satisfied) {
            std::string text;
            for (size_t k = start; k < i; ++k) {
                text += ' ';
                text += std::to_string(lits[k]);
            }
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Error: unsatisfied clause (index = <%zd>): {%s }",
                   static_cast<int64_t>(clauses), text);
            return false;
        }
        start = i + 1;
    }
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Assignment satisfies all original clauses = %zd",
           static_cast<int64_t>(clauses));
    return true;
}

}  // namespace kis
