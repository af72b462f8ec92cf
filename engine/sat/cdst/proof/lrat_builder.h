#pragma once
// LRAT chain builder: keeps its own copy of the engine's clauses with their
// root-level consequences (two watched literals) and, for a derived clause,
// propagates its negation to a conflict and collects the ids of the clauses
// that took part, in trail order with the conflicting clause last.

#include <array>
#include <cstdint>
#include <vector>

#include "sat/cdst/proof/lrat_clause_table.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

class InternalState;

struct LratBuilderClause {
    uint32_t id = 0;
    std::vector<int32_t> literals;  // sorted, no duplicates; the first two are watched
    LratBuilderClause* next = nullptr;
    uint64_t hash = 0;
    uint8_t garbage = 0;
};

class LratBuilder final : public Observer {
public:
    struct watch {
        int32_t blocking_literal;
        int32_t size;
        LratBuilderClause* clause;
    };

    // The owner gives the profile module "checking"; it may be null.
    explicit LratBuilder(InternalState* owner);
    ~LratBuilder() override;
    LratBuilder(const LratBuilder&) = delete;
    LratBuilder& operator=(const LratBuilder&) = delete;

    bool add_input_clause(const raw_clause& clause) override;
    bool add_derived_clause(const raw_clause& clause) override;
    bool delete_clause(const raw_clause& clause) override;
    bool finalize_clause(const raw_clause& clause) override;
    // Builds the chain of the clause into chain and stores the clause; false
    // (empty chain, clause not stored) when its negation does not propagate
    // to a conflict.
    bool add_clause_get_proof(const raw_clause& clause, clause_chain& chain);

    bool inconsistent() const noexcept { return inconsistent_; }
    uint64_t num_clauses() const noexcept { return table_.num_clauses(); }
    uint64_t num_garbage() const noexcept { return table_.num_garbage(); }
    // Root value of a literal: 1 true, -1 false, 0 unassigned.
    int8_t root_value(int32_t lit) const noexcept;
    size_t trail_size() const noexcept { return trail_.size(); }

private:
    void import_clause(const raw_clause& clause);
    void sort_imported();
    void enlarge_vars(uint64_t v);
    LratBuilderClause* new_clause();
    void insert();
    bool propagate_units();
    bool propagate();
    void backtrack(size_t size);
    bool build_chain();
    void collect_chain();
    void collect_garbage_clauses();
    void finish_operation() noexcept;

    int8_t val(int32_t lit) const noexcept;
    void assign(int32_t lit, LratBuilderClause* reason);
    void unassign_last();
    void set_needed(uint32_t v);
    void set_done(uint32_t v);
    std::vector<watch>& watches_of(int32_t lit);

    InternalState* owner_;
    uint64_t size_vars_ = 0;
    std::vector<int8_t> vals_;
    std::vector<LratBuilderClause*> reasons_;
    std::vector<LratBuilderClause*> unit_reasons;
    std::vector<std::vector<watch>> watches_;
    std::vector<LratBuilderClause*> unit_clauses;
    std::vector<int32_t> trail_;
    uint32_t next_to_propagate_ = 0;
    std::vector<uint8_t> done_;
    std::vector<uint8_t> needed_;
    std::vector<uint32_t> marked_vars_;  // variables with done or needed set
    int32_t pending_ = 0;
    clause_chain chain_;
    std::vector<uint32_t> reverse_chain;
    std::vector<uint32_t> inconsistency_chain;
    bool tautological_ = false;
    bool inconsistent_ = false;
    LratBuilderClause* inconsistent_clause_ = nullptr;
    LratBuilderClause* conflict_ = nullptr;
    LratBuilderClause assumption_marker;
    std::vector<int32_t> imported_;
    std::vector<int32_t> imported_as_given;
    uint32_t current_id = 0;
    lrat_clause_table<LratBuilderClause> table_;
};

}  // namespace cdst
