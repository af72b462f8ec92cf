#pragma once
// Clause sinks of the encoders and the auxiliary-variable manager.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pbl/formula.h"
#include "pbl/pb_config.h"

namespace PBL {

// Thrown while an encoding runs under a limit (a clause budget of its
// database or a gate budget of the formula builder) once the limit is passed.
class EncodingLimitReached : public std::exception {
public:
    const char* what() const noexcept override { return "encoding limit reached"; }
};

class AuxVarManager {
public:
    explicit AuxVarManager(int32_t first_free_var);
    virtual ~AuxVarManager() = default;

    int32_t get_variable();
    void free_variable(int32_t v);
    void free_variables(int32_t from, int32_t to);
    void free_variables2(const std::vector<int32_t>& vars);
    int32_t get_biggest_returned_aux_var() const { return next_var - 1; }
    // Every variable handed out is appended to the list until stopped; the
    // caller keeps the list alive.
    void start_remember_returned_variables(std::vector<int32_t>& list) { remember_list = &list; }
    void stop_rememer_returned_variables() { remember_list = nullptr; }
    void reset_aux_vars_to(int32_t v);

    int32_t next_var;
    std::unordered_set<int32_t> free_vars;
    std::vector<int32_t>* remember_list = nullptr;
};

class ClauseDatabase {
public:
    // No configuration; the process-wide formula configuration is left alone.
    ClauseDatabase();
    // Shares the configuration and makes it the process-wide formula configuration.
    explicit ClauseDatabase(std::shared_ptr<PBConfigClass> config);
    ClauseDatabase(const ClauseDatabase&) = delete;
    ClauseDatabase& operator=(const ClauseDatabase&) = delete;

    // A literal that implies the formula; its defining clauses go through add_clause.
    virtual int32_t encode_formula(const Formula& formula, AuxVarManager& aux);
    // Receives every finished clause exactly once.
    virtual void addClauseIntern(const std::vector<int32_t>& clause) = 0;
    virtual ~ClauseDatabase() = default;
    // Appends the negated conditionals and hands the clause on.
    virtual void add_clause(const std::vector<int32_t>& clause);
    // Asserts the formula: the unit clause of its encoding literal.
    virtual void add_formula(const Formula& formula, AuxVarManager& aux);
    // The empty clause under the conditionals; sets the unsat flag.
    virtual void add_unsat();

    void add_clauses(const std::vector<std::vector<int32_t>>& clauses);
    void add_conditional(int32_t lit) { conditionals.push_back(lit); }
    void add_conditionals(const std::vector<int32_t>& lits);
    std::vector<int32_t>& get_conditionals() { return conditionals; }
    const std::vector<int32_t>& get_conditionals() const { return conditionals; }
    // Removes n conditionals from the top of the stack.
    void pop_conditionals(size_t n) { conditionals.resize(conditionals.size() - n); }
    bool is_set_to_unsat() const { return set_to_unsat; }
    void delete_is_set_to_unsat_flag() { set_to_unsat = false; }

    // (a) or (a, b); a 0 for b leaves it out.
    void add_short_clause(int32_t a, int32_t b);
    // (a, b) or (a, b, c); a 0 for c leaves it out.
    void add_short_clause(int32_t a, int32_t b, int32_t c);
    void add_three_clause(int32_t a, int32_t b, int32_t c);

    // Appends the literals of the last add_unsat / add_formula clause as "%d " and "0".
    void to_string(std::string& out) const;

    const std::shared_ptr<PBConfigClass>& get_config() const { return config; }
    // Clauses that add_clause still takes before it throws EncodingLimitReached;
    // negative: no limit.
    int64_t get_clause_budget() const { return clause_budget; }
    void set_clause_budget(int64_t budget) { clause_budget = budget; }
    void set_unsat_flag(bool unsat) { set_to_unsat = unsat; }
    // The configuration and the conditionals of another database, without
    // making the configuration the process-wide one.
    void take_settings_of(const ClauseDatabase& other) {
        config = other.config;
        conditionals = other.conditionals;
    }

protected:
    bool set_to_unsat = false;
    int64_t clause_budget = -1;
    std::vector<int32_t> short_clause;
    std::unordered_map<uint32_t, int32_t> formula_cache;
    std::vector<int32_t> conditionals;
    std::shared_ptr<PBConfigClass> config;
    std::vector<int32_t> clause_buffer;

private:
    std::vector<int32_t> dup_scratch_;
    int32_t encode_node(const Formula& f, AuxVarManager& aux);
};

class VectorClauseDatabase : public ClauseDatabase {
public:
    VectorClauseDatabase();
    explicit VectorClauseDatabase(std::shared_ptr<PBConfigClass> config);
    // A store holding a copy of the given clauses (not owned in the sense of own_store).
    VectorClauseDatabase(std::shared_ptr<PBConfigClass> config, const std::vector<std::vector<int32_t>>& clauses);
    ~VectorClauseDatabase() override;

    void addClauseIntern(const std::vector<int32_t>& clause) override;

    const std::shared_ptr<std::vector<std::vector<int32_t>>>& get_clauses() const { return clauses; }
    void clear_database();
    void reset_internal_unsat_state() { set_to_unsat = false; }
    // DIMACS clause lines without a header; "(none)" without a store.
    void to_string(std::string& out) const;
    // Per clause: " <lit>" for each literal, then " 0\n".
    std::string print_formula() const;

    bool own_store = true;
    std::shared_ptr<std::vector<std::vector<int32_t>>> clauses;
};

class CountingClauseDatabase : public ClauseDatabase {
public:
    explicit CountingClauseDatabase(std::shared_ptr<PBConfigClass> config);
    ~CountingClauseDatabase() override = default;

    void addClauseIntern(const std::vector<int32_t>&) override { ++clause_count; }

    int64_t clause_count = 0;
};

// Puts the conditional stack back to its size at construction when the scope
// is left by an exception (for example one thrown by addClauseIntern).
class ConditionalStackGuard {
public:
    explicit ConditionalStackGuard(ClauseDatabase& db)
        : db_(db), size_(db.get_conditionals().size()), exceptions_(std::uncaught_exceptions()) {}
    ~ConditionalStackGuard() {
        if (std::uncaught_exceptions() > exceptions_ && db_.get_conditionals().size() > size_)
            db_.get_conditionals().resize(size_);
    }
    ConditionalStackGuard(const ConditionalStackGuard&) = delete;
    ConditionalStackGuard& operator=(const ConditionalStackGuard&) = delete;

private:
    ClauseDatabase& db_;
    size_t size_;
    int exceptions_;
};

// The process-wide formula configuration (empty until a database is made with one).
std::shared_ptr<PBConfigClass> get_formula_config();
void set_formula_config(std::shared_ptr<PBConfigClass> config);

}  // namespace PBL
