/*
 * Holds clauses by id and tests each derived clause against its chain in two ways before storing
 * it. check() assumes the negated clause and runs through the chain, expecting a unit from each
 * clause until one conflicts; check_resolution() then resolves the chain from its end and compares
 * the result with the clause. Both work on per-literal marks that import_clause() sizes and that
 * must be zero again when a method returns. Failures are logged, while the add, delete and
 * finalize calls still return true.
 */
#include "sat/cdst/proof/lrat_checker.h"

#include <algorithm>
#include <climits>
#include <random>

#include "framework/log.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

// Profiling covers the lifetime of the scope object, so early returns stop it too. A null owner
// turns both ends into no-ops.
checking_scope::checking_scope(InternalState* owner) : owner_(owner) {
    if (owner_) owner_->profiles.start_profiling_module(profile_module::checking);
}

checking_scope::~checking_scope() {
    if (owner_) owner_->profiles.stop_profiling_module(profile_module::checking);
}

namespace {

uint32_t magnitude(int32_t lit) noexcept { return lit < 0 ? 0u - static_cast<uint32_t>(lit) : static_cast<uint32_t>(lit); }

}  // namespace

// The fixed seed gives the same four values on every run. Each is odd and lies between 1 and
// 2147483647: an even draw such as 6 is raised to 7, and the largest even one, 2147483646, still
// fits.
std::array<uint64_t, 4> lrat_nonces() {
    std::mt19937 gen(42);
    std::array<uint64_t, 4> out{};
    for (uint64_t& n : out) {
        n = 1 + static_cast<uint64_t>(gen()) % 2147483647u;
        if (!(n & 1)) ++n;
    }
    return out;
}

void log_table_not_full(uint64_t num_clauses, size_t size_clauses) {
    BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Error: num_clauses(%zd) != size_clauses(%zd)",
           static_cast<ptrdiff_t>(num_clauses), static_cast<ptrdiff_t>(size_clauses));
}

// The first flag makes the overload without a chain refuse clauses; the second makes
// check_resolution() pass without looking.
LratChecker::LratChecker(InternalState* owner)
    : owner_(owner),
      lrat_use_(read_bool(params::lrat_use)),
      lrat_external_use_(read_bool(params::lrat_external_use)) {}

LratChecker::~LratChecker() = default;

int8_t& LratChecker::mark(std::vector<int8_t>& marks, int32_t lit) noexcept { return marks[lrat_lit_index(lit)]; }

void LratChecker::import_clause(const raw_clause& clause) {
    imported_.literals.clear();
    for (const int32_t lit : clause.literals) {
        const uint32_t v = magnitude(lit);
        // Growing here lets mark() index without a check. Sizes double until v fits, so from 2 a v
        // of 5 gives 8 variables and 16 marks, one per literal.
        if (v >= size_vars_) {
            uint64_t n = size_vars_ ? 2 * size_vars_ : 2;
            while (n <= v) n *= 2;
            marks_.resize(2 * n, 0);
            deletion_marks.resize(2 * n, 0);
            size_vars_ = n;
        }
        imported_.literals.push_back(lit);
    }
    imported_.id = clause.id;
}

LratChecker::clause_record* LratChecker::new_clause() {
    auto* c = new clause_record;
    c->id = current_id;
    // A clause is a set: a repeated literal is kept once, or the resolution
    // check would count it twice.
    c->literals.reserve(imported_.literals.size());
    for (const int32_t lit : imported_.literals) {
        if (mark(marks_, lit)) continue;
        // The negation was seen earlier in the same clause, as with -1 in {1, -1}. check() rejects
        // a chain that cites such a clause.
        if (mark(marks_, -lit)) c->tautological = 1;
        mark(marks_, lit) = 1;
        c->literals.push_back(lit);
    }
    // The kept literals are exactly those marked above, so this returns the marks to zero for the
    // next user.
    for (const int32_t lit : c->literals) mark(marks_, lit) = 0;
    return c;
}

void LratChecker::insert() {
    table_.make_room();
    // new_clause() takes its id from current_id, so callers set that before coming here.
    table_.insert(new_clause());
}

bool LratChecker::add_input_clause(const raw_clause& clause) {
    checking_scope scope(owner_);
    import_clause(clause);
    current_id = clause.id;
    insert();
    clear_imported();
    return true;
}

bool LratChecker::add_derived_clause(const raw_clause& clause) {
    checking_scope scope(owner_);
    // In this mode a clause without a chain is logged and not stored, so it does not become a
    // premise for later chains.
    if (lrat_use_) {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Tried to add unproven derived clause: %s", clause.to_string());
        return true;
    }
    import_clause(clause);
    current_id = clause.id;
    insert();
    clear_imported();
    return true;
}

bool LratChecker::add_derived_clause(const raw_clause& clause, const clause_chain& chain) {
    checking_scope scope(owner_);
    import_clause(clause);
    current_id = clause.id;
    // The order matters: check() has looked up the cited ids before check_resolution() combines
    // their clauses. A clause that fails either test is not stored.
    if (check(chain) && check_resolution(chain)) {
        insert();
    } else {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Failed to check derived clause: %s", clause.to_string());
    }
    clear_imported();
    return true;
}

bool LratChecker::check(const clause_chain& chain) {
    bool result = false;
    bool decided = false;
    touched_.clear();
    // A mark means the literal is taken as true, so the negation of each clause literal is marked.
    // Finding the literal itself marked means its opposite came earlier, as in {2, -2}, and the
    // clause holds without a chain.
    for (const int32_t a : imported_.literals) {
        if (mark(marks_, a)) {
            result = true;
            decided = true;
            break;
        }
        int8_t& m = mark(marks_, -a);
        if (!m) {
            m = 1;
            touched_.push_back(-a);
        }
    }
    used_.clear();
    for (size_t k = 0; !decided && k < chain.size(); ++k) {
        clause_record* c = table_.lookup(chain[k]);
        // An id that is not held, a tautology or a clause cited twice ends the check as failed.
        if (!c || c->tautological || c->used) {
            decided = true;
            break;
        }
        c->used = 1;
        used_.push_back(c);
        int32_t unit = 0;
        bool two = false;
        // Literals whose negation is marked are false and skipped. Two different ones left means
        // the clause forces nothing at this point, so the chain is out of order or incomplete.
        for (const int32_t lit : c->literals) {
            if (mark(marks_, -lit)) continue;
            if (unit && unit != lit) {
                two = true;
                break;
            }
            unit = lit;
        }
        if (two) {
            decided = true;
        } else if (!unit) {
            // All literals are false: the conflict proves the clause. For {2} with chain 1 = {1},
            // 2 = {-1, 2}, the marks go from -2 to -2, 1, and then clause 2 has nothing left.
            result = true;
            decided = true;
        } else if (unit == INT_MIN) {
            decided = true;
        } else {
            int8_t& m = mark(marks_, unit);
            if (!m) {
                m = 1;
                touched_.push_back(unit);
            }
        }
    }
    // Runs on failure as well, since leftover flags or marks would corrupt the next check.
    for (clause_record* c : used_) c->used = 0;
    used_.clear();
    for (const int32_t lit : touched_) mark(marks_, lit) = 0;
    touched_.clear();
    return result;
}

bool LratChecker::check_resolution(const clause_chain& chain) {
    if (chain.empty() || lrat_external_use_) return true;
    touched_.clear();
    auto set = [this](int32_t lit) {
        int8_t& m = mark(marks_, lit);
        if (!m) {
            m = 1;
            touched_.push_back(lit);
        }
    };
    bool result = true;
    const clause_record* last = lookup(chain.back());
    if (last)
        for (const int32_t lit : last->literals) set(lit);
    // Starts at the clause before the last and ends at the first; a chain of three visits indexes
    // 1 and 0.
    for (size_t k = chain.size() - 1; k-- > 0;) {
        const clause_record* c = lookup(chain[k]);
        if (!c) continue;
        for (const int32_t lit : c->literals) {
            // An opposite pair cancels, as in a resolution step; other literals join the result.
            // Starting from {-1, 2}, clause {1} removes -1 and leaves {2}.
            int8_t& neg = mark(marks_, -lit);
            if (neg) neg = 0;
            else set(lit);
        }
    }
    // A literal given twice is looked at once: its second look would find
    // its own negation marked and fail a clause that holds. A literal and its
    // negation both in the clause still fail here.
    for (const int32_t a : imported_.literals) {
        // deletion_marks is borrowed as a "seen" set because marks_ holds the resolvent here.
        int8_t& seen = mark(deletion_marks, a);
        if (seen) continue;
        seen = 1;
        if (mark(marks_, -a)) {
            result = false;
            break;
        }
        set(a);
        set(-a);
    }
    for (const int32_t a : imported_.literals) mark(deletion_marks, a) = 0;
    if (result) {
        for (const int32_t lit : touched_) {
            // Literals of the clause now have both signs marked and cancelled ones have neither. A
            // single sign is a resolvent literal the clause lacks: resolvent {2, 3} fails for
            // clause {2}, while {2} passes for {2, 3}.
            if ((mark(marks_, lit) != 0) != (mark(marks_, -lit) != 0)) {
                result = false;
                break;
            }
        }
    }
    for (const int32_t lit : touched_) {
        mark(marks_, lit) = 0;
        mark(marks_, -lit) = 0;
    }
    touched_.clear();
    return result;
}

bool LratChecker::delete_clause(const raw_clause& clause) {
    checking_scope scope(owner_);
    import_clause(clause);
    clause_record** link = table_.find(clause.id);
    if (link && *link) {
        const clause_record* c = *link;
        // Marking the given literals lets each stored literal be tested in one lookup. Every
        // stored literal missing from the given clause is logged, and the clause is removed in
        // either case.
        for (const int32_t lit : imported_.literals) mark(deletion_marks, lit) = 1;
        for (const int32_t lit : c->literals) {
            if (magnitude(lit) < size_vars_ && mark(deletion_marks, lit)) continue;
            BH_LOG(bh::logs::error, bh::logs::unit_cdst, "deleted clause not in proof: %s", clause.to_string());
        }
        for (const int32_t lit : imported_.literals) mark(deletion_marks, lit) = 0;
        table_.remove(link);
        if (table_.garbage_is_due(size_vars_)) table_.free_garbage();
    } else {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Deleted clause not in proof: %s", clause.to_string());
    }
    clear_imported();
    return true;
}

bool LratChecker::finalize_clause(const raw_clause& clause) {
    checking_scope scope(owner_);
    // Counts every call, whether or not the id is held; finalize_check() compares the total with
    // the table. The clause itself stays stored.
    ++num_finalized_;
    import_clause(clause);
    const clause_record* c = table_.lookup(clause.id);
    if (c) {
        for (const int32_t lit : imported_.literals) mark(deletion_marks, lit) = 1;
        for (const int32_t lit : c->literals) {
            if (magnitude(lit) < size_vars_ && mark(deletion_marks, lit)) continue;
            BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Deleted clause not in proof: %s", clause.to_string());
        }
        for (const int32_t lit : imported_.literals) mark(deletion_marks, lit) = 0;
    } else {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Deleted clause not in proof: %s", clause.to_string());
    }
    clear_imported();
    return true;
}

void LratChecker::finalize_check() {
    checking_scope scope(owner_);
    // Finalizing must have been called as many times as there are clauses left. The counter
    // restarts only on a match.
    if (num_finalized_ == table_.num_clauses()) {
        num_finalized_ = 0;
    } else {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Finalize check failed: classess count = %zd",
               static_cast<ptrdiff_t>(table_.num_clauses()));
    }
}

}  // namespace cdst
