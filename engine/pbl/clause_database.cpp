/*
 * Carries clauses from the encoders to a concrete sink and hands out the auxiliary variables they
 * need. Clauses pass through add_clause, which charges the budget, appends the negated
 * conditionals and calls the subclass's addClauseIntern. add_formula walks a formula tree, defines
 * a literal for each non-literal node through that same path, and then asserts the root literal. A
 * mutex-guarded slot holds the process-wide configuration, which a database constructed with a
 * non-null configuration replaces.
 */
#include "pbl/clause_database.h"

#include <cstddef>
#include <mutex>
#include <new>

#include "framework/memory_check.h"
#include "pbl/formula_internal.h"
#include "pbl/pb_log.h"

namespace PBL {

namespace {

// The mutex guards config; both accessors lock it before touching the pointer.
struct ConfigSlot {
    std::mutex mutex;
    std::shared_ptr<PBConfigClass> config;
};

ConfigSlot& config_slot() {
    // Built on first use, with thread-safe initialisation, so it also works when called during
    // static initialisation of another file.
    static ConfigSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<PBConfigClass> get_formula_config() {
    ConfigSlot& s = config_slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy made under the lock, so the caller's configuration stays alive even if
    // another thread replaces it straight afterwards.
    return s.config;
}

void set_formula_config(std::shared_ptr<PBConfigClass> config) {
    ConfigSlot& s = config_slot();
    // Declared before the locked block so that it outlives the lock. If this was the last
    // reference, the configuration's destructor runs with the mutex free and cannot block other
    // callers.
    std::shared_ptr<PBConfigClass> old;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        old = std::move(s.config);
        s.config = std::move(config);
    }
    // old is released outside the lock
}

// ---------------------------------------------------------------------------
// AuxVarManager

AuxVarManager::AuxVarManager(int32_t first_free_var) : next_var(first_free_var) {}

// Reuses freed variables before raising next_var. The set is unordered, so which freed variable
// comes back first is unspecified.
int32_t AuxVarManager::get_variable() {
    int32_t v;
    if (!free_vars.empty()) {
        auto it = free_vars.begin();
        v = *it;
        free_vars.erase(it);
    } else {
        v = next_var++;
    }
    // Reused variables are recorded too, so the list covers everything handed out while it is set.
    if (remember_list) remember_list->push_back(v);
    return v;
}

// Freeing a variable twice has no further effect because this is a set. The variable must already
// have been handed out and no longer be needed, since get_variable may return it at once.
void AuxVarManager::free_variable(int32_t v) { free_vars.insert(v); }

void AuxVarManager::free_variables(int32_t from, int32_t to) {
    // Both ends are included, and nothing is freed when from exceeds to. The 64-bit counter lets
    // the loop end even when to is the largest int32_t, where a 32-bit one would overflow.
    for (int64_t v = from; v <= to; ++v) free_vars.insert(static_cast<int32_t>(v));
}

void AuxVarManager::free_variables2(const std::vector<int32_t>& vars) {
    for (int32_t v : vars) free_vars.insert(v);
}

// Makes v the next fresh variable while keeping freed ones below it. With free variables 4 and 12,
// a reset to 10 keeps 4 and drops 12, so the next calls return 4 and then 10.
void AuxVarManager::reset_aux_vars_to(int32_t v) {
    next_var = v;
    for (auto it = free_vars.begin(); it != free_vars.end();) {
        // A freed variable at or above v would otherwise be handed out twice, once from the set
        // and again when next_var reaches it.
        if (*it >= v)
            it = free_vars.erase(it);
        else
            ++it;
    }
}

// ---------------------------------------------------------------------------
// ClauseDatabase

ClauseDatabase::ClauseDatabase() = default;

ClauseDatabase::ClauseDatabase(std::shared_ptr<PBConfigClass> config) : config(std::move(config)) {
    // The parameter of the same name has been moved from, so this-> is needed to reach the member.
    // A null configuration leaves the process-wide one unchanged.
    if (this->config) set_formula_config(this->config);
}

// Makes the clause hold only under the current conditionals: with conditional 7, the clause (1 2)
// is passed on as (1 2 -7), so it binds only when 7 is true.
void ClauseDatabase::add_clause(const std::vector<int32_t>& clause) {
    if (clause_budget >= 0) {
        // Thrown before anything is stored. With a budget of 2, two clauses pass and the third
        // throws.
        if (clause_budget == 0) throw EncodingLimitReached();
        --clause_budget;
    }
    if (config && config->check_for_dup_literals) {
        dup_scratch_.assign(clause.begin(), clause.end());
        for (int32_t c : conditionals) dup_scratch_.push_back(-c);
        // Compacts in place by comparing each literal with the last one kept, so runs of equal
        // neighbours collapse: 3 3 5 becomes 3 5. w never overtakes r, so no unread entry is
        // overwritten.
        size_t w = 0;
        for (size_t r = 0; r < dup_scratch_.size(); ++r)
            if (w == 0 || dup_scratch_[r] != dup_scratch_[w - 1]) dup_scratch_[w++] = dup_scratch_[r];
        dup_scratch_.resize(w);
        addClauseIntern(dup_scratch_);
        return;
    }
    if (conditionals.empty()) {
        addClauseIntern(clause);
        return;
    }
    std::vector<int32_t> extended;
    extended.reserve(clause.size() + conditionals.size());
    extended.assign(clause.begin(), clause.end());
    for (int32_t c : conditionals) extended.push_back(-c);
    addClauseIntern(extended);
}

void ClauseDatabase::add_clauses(const std::vector<std::vector<int32_t>>& clauses) {
    // If a clause throws, the ones before it have already been passed on.
    for (const auto& c : clauses) add_clause(c);
}

void ClauseDatabase::add_conditionals(const std::vector<int32_t>& lits) {
    conditionals.insert(conditionals.end(), lits.begin(), lits.end());
}

void ClauseDatabase::add_unsat() {
    // Set before the clause is added, so the flag remains even if add_clause throws.
    set_to_unsat = true;
    clause_buffer.clear();
    add_clause(clause_buffer);
}

void ClauseDatabase::add_formula(const Formula& formula, AuxVarManager& aux) {
    // Cached literals are defined by clauses added under the conditionals of their time, so they
    // must not carry over to another formula. Clearing here also removes entries left when an
    // earlier call threw.
    formula_cache.clear();
    clause_buffer.clear();
    // Has to finish before the buffer is filled, because encoding the nodes overwrites
    // clause_buffer.
    const int32_t l = encode_formula(formula, aux);
    clause_buffer.clear();
    clause_buffer.push_back(l);
    add_clause(clause_buffer);
    formula_cache.clear();
}

void ClauseDatabase::add_short_clause(int32_t a, int32_t b) {
    short_clause.clear();
    short_clause.push_back(a);
    // 0 can mean absent because it ends a clause in DIMACS and is never a literal.
    if (b != 0) short_clause.push_back(b);
    add_clause(short_clause);
    short_clause.clear();
}

void ClauseDatabase::add_short_clause(int32_t a, int32_t b, int32_t c) {
    short_clause.clear();
    short_clause.push_back(a);
    short_clause.push_back(b);
    if (c != 0) short_clause.push_back(c);
    add_clause(short_clause);
    short_clause.clear();
}

void ClauseDatabase::add_three_clause(int32_t a, int32_t b, int32_t c) {
    short_clause.clear();
    short_clause.push_back(a);
    short_clause.push_back(b);
    short_clause.push_back(c);
    add_clause(short_clause);
    short_clause.clear();
}

void ClauseDatabase::to_string(std::string& out) const {
    // Conditionals do not show up here, since add_clause appends them to a separate copy.
    for (int32_t l : clause_buffer) out += std::to_string(l) + " ";
    out += "0";
}

// Literals stand for themselves and cost no variable. Other nodes are encoded once per id, so a
// shared subformula reuses its first literal.
int32_t ClauseDatabase::encode_formula(const Formula& f, AuxVarManager& aux) {
    if (f->flags == FormulaClass::LITERAL) return f->literal();
    auto hit = formula_cache.find(f->id);
    if (hit != formula_cache.end()) return hit->second;
    const int32_t h = encode_node(f, aux);
    // For a negated node the clauses constrain the case where h is false, so -h is the literal
    // that implies the formula.
    const int32_t l = f->is_negated() ? -h : h;
    formula_cache[f->id] = l;
    return l;
}

// Encodes one direction only: the literal implies the node, but the node does not force the
// literal. This is why children of negated nodes are encoded through formula_not instead of by
// flipping the sign of a literal.
int32_t ClauseDatabase::encode_node(const Formula& f, AuxVarManager& aux) {
    // Taken before the children are encoded, so a parent draws its variable first. Moving this
    // changes the variable numbers in the output.
    const int32_t h = aux.get_variable();
    // Accepts any number of literals. It fills the shared clause_buffer, which recursive calls
    // also use, so child literals are kept in locals until their clause is written.
    auto clause3 = [this](std::initializer_list<int32_t> lits) {
        clause_buffer.assign(lits.begin(), lits.end());
        add_clause(clause_buffer);
    };
    if (f->flags == FormulaClass::CONSTANT && (f->id == 0 || f->id == 1)) {
        // Fixes h to true; encode_formula then returns h, or -h for a negated constant, which is
        // false.
        clause3({h});
        return h;
    }
    const bool neg = f->is_negated();
    const auto& ch = f->children;
    if (f->flags & FormulaClass::AND) {
        if (ch.size() == 2) {
            if (!neg) {
                const int32_t a = encode_formula(ch[0], aux);
                clause3({-h, a});
                const int32_t b = encode_formula(ch[1], aux);
                clause3({-h, b});
            } else {
                const int32_t b = encode_formula(formula_not(ch[1], false), aux);
                const int32_t a = encode_formula(formula_not(ch[0], false), aux);
                // If h is false, at least one child must be false.
                clause3({h, a, b});
            }
        } else if (!neg) {
            for (const Formula& c : ch) {
                const int32_t e = encode_formula(c, aux);
                clause3({-h, e});
            }
        } else {
            // A vector of its own, because encoding the children overwrites clause_buffer while
            // this clause is still being collected.
            std::vector<int32_t> lits;
            lits.reserve(ch.size() + 1);
            lits.push_back(h);
            for (const Formula& c : ch) lits.push_back(encode_formula(formula_not(c, false), aux));
            add_clause(lits);
        }
    } else if (f->flags & FormulaClass::ITE) {
        const int32_t s = encode_formula(ch[0], aux);
        // Encoded separately from s, since -s would not imply that the condition is false.
        const int32_t ns = encode_formula(formula_not(ch[0], false), aux);
        if (!neg) {
            const int32_t t = encode_formula(ch[1], aux);
            const int32_t e = encode_formula(ch[2], aux);
            clause3({-h, ns, t});
            clause3({-h, s, e});
            // Follows from the two clauses above, yet lets a solver propagate before the condition
            // is decided: under h, if t is false then e must be true.
            clause3({-h, t, e});
        } else {
            const int32_t nt = encode_formula(formula_not(ch[1], false), aux);
            const int32_t ne = encode_formula(formula_not(ch[2], false), aux);
            clause3({h, ns, nt});
            clause3({h, s, ne});
            clause3({nt, ne, h});
        }
    } else if (f->flags & FormulaClass::EQUIV) {
        const int32_t a = encode_formula(ch[0], aux);
        const int32_t b = encode_formula(ch[1], aux);
        // Both polarities of both children are needed, because each case below mixes a child with
        // a negated one.
        const int32_t na = encode_formula(formula_not(ch[0], false), aux);
        const int32_t nb = encode_formula(formula_not(ch[1], false), aux);
        if (!neg) {
            clause3({-h, na, b});
            clause3({-h, a, nb});
        } else {
            // With h false, one child must be false and one must be true, so they differ.
            clause3({h, na, nb});
            clause3({h, a, b});
        }
    } else if (f->flags & FormulaClass::IMPL_AND) {
        // A negated node gets the clauses of the positive one (no builder makes it).
        const int32_t a = encode_formula(ch[0], aux);
        const int32_t b = encode_formula(ch[1], aux);
        const int32_t c = encode_formula(ch[2], aux);
        clause3({c, -h});
        clause3({b, -a, -h});
    } else {
        log_e("Error cannot encode Formula: ");
        log_i(formula_dump(*f));
    }
    return h;
}

// ---------------------------------------------------------------------------
// VectorClauseDatabase

VectorClauseDatabase::VectorClauseDatabase()
    : own_store(true), clauses(std::make_shared<std::vector<std::vector<int32_t>>>()) {}

VectorClauseDatabase::VectorClauseDatabase(std::shared_ptr<PBConfigClass> config)
    : ClauseDatabase(std::move(config)), own_store(true),
      clauses(std::make_shared<std::vector<std::vector<int32_t>>>()) {}

// The initial clauses are copied straight into the store, so they use no budget and receive no
// conditionals.
VectorClauseDatabase::VectorClauseDatabase(std::shared_ptr<PBConfigClass> config,
                                           const std::vector<std::vector<int32_t>>& initial)
    : ClauseDatabase(std::move(config)), own_store(false),
      clauses(std::make_shared<std::vector<std::vector<int32_t>>>(initial)) {}

// Drops only this object's reference; a holder of the pointer from get_clauses keeps the store
// alive.
VectorClauseDatabase::~VectorClauseDatabase() { clauses.reset(); }

void VectorClauseDatabase::addClauseIntern(const std::vector<int32_t>& clause) {
    std::vector<std::vector<int32_t>>& store = *clauses;
    // Memory is checked only when the vector is about to grow, so most calls skip it.
    if (store.size() == store.capacity()) {
        // The store doubles: its entries and (about) their literals ask first.
        constexpr std::size_t per_clause = sizeof(std::vector<int32_t>) + 32;
        // With 24-byte vectors, a capacity of 4 gives 8 * 56 = 448 bytes. An empty store counts as
        // one entry, so the product is never 0.
        const std::size_t next = (store.capacity() ? 2 * store.capacity() : 1) * per_clause;
        if (next > bh::sys::growth_check_bytes && !bh::sys::can_reserve(next)) {
            log_e("c [PBL] error: not enough memory for more clauses");
            // Comes before push_back, so the clauses already stored stay intact.
            throw std::bad_alloc();
        }
    }
    store.push_back(clause);
}

void VectorClauseDatabase::clear_database() {
    if (clauses) {
        clauses->clear();
        // clear alone keeps the capacity; this asks for the memory back. Anyone sharing the store
        // sees it emptied as well.
        clauses->shrink_to_fit();
    }
    set_to_unsat = false;
}

void VectorClauseDatabase::to_string(std::string& out) const {
    if (!clauses) {
        out += "(none)";
        return;
    }
    for (const auto& c : *clauses) {
        for (int32_t l : c) out += std::to_string(l) + " ";
        out += "0\n";
    }
}

std::string VectorClauseDatabase::print_formula() const {
    std::string s;
    if (!clauses) return s;
    for (const auto& c : *clauses) {
        for (int32_t l : c) s += " " + std::to_string(l);
        s += " 0\n";
    }
    return s;
}

CountingClauseDatabase::CountingClauseDatabase(std::shared_ptr<PBConfigClass> config)
    : ClauseDatabase(std::move(config)) {}

}  // namespace PBL
