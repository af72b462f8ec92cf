#pragma once
// Online LRAT checker: every derived clause must follow from known clauses
// by unit propagation along its antecedent chain, and (unless the chains are
// made by the chain builder) the chain clauses must resolve to a subset of
// it. Clauses are kept in the LRAT clause table by id.

#include <array>
#include <cstdint>
#include <vector>

#include "sat/cdst/proof/lrat_clause_table.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

class InternalState;

// Runs the owner's profile module "checking" for a scope (no owner: nothing).
class checking_scope {
public:
    explicit checking_scope(InternalState* owner);
    ~checking_scope();
    checking_scope(const checking_scope&) = delete;
    checking_scope& operator=(const checking_scope&) = delete;

private:
    InternalState* owner_;
};

class LratChecker final : public Observer {
public:
    struct clause_record {
        uint32_t id = 0;
        std::vector<int32_t> literals;
        clause_record* next = nullptr;
        uint64_t hash = 0;
        uint8_t garbage = 0;
        uint8_t used = 0;
        uint8_t tautological = 0;
    };

    // The owner gives the profile module "checking"; it may be null.
    // Reads cdst.lrat_use and cdst.lrat_external_use.
    explicit LratChecker(InternalState* owner);
    ~LratChecker() override;
    LratChecker(const LratChecker&) = delete;
    LratChecker& operator=(const LratChecker&) = delete;

    bool add_input_clause(const raw_clause& clause) override;
    // Stores the clause unchecked (refused while chains are in use).
    bool add_derived_clause(const raw_clause& clause) override;
    // Checks the clause against its chain and stores it when it holds.
    bool add_derived_clause(const raw_clause& clause, const clause_chain& chain);
    bool delete_clause(const raw_clause& clause) override;
    bool finalize_clause(const raw_clause& clause) override;
    // After the end-of-solve listing: every stored clause was listed.
    void finalize_check();

    uint64_t num_clauses() const noexcept { return table_.num_clauses(); }
    uint64_t num_finalized() const noexcept { return num_finalized_; }
    uint64_t num_garbage() const noexcept { return table_.num_garbage(); }
    size_t bucket_count() const noexcept { return table_.bucket_count(); }
    uint64_t size_vars() const noexcept { return size_vars_; }
    const std::array<uint64_t, 4>& nonces() const noexcept { return table_.nonces(); }
    // The stored record of an id, or null.
    const clause_record* lookup(uint32_t id) { return table_.lookup(id); }

    static uint64_t reduce_hash(uint64_t hash, uint64_t size) noexcept { return lrat_reduce_hash(hash, size); }

private:
    void import_clause(const raw_clause& clause);
    clause_record* new_clause();
    void insert();
    bool check(const clause_chain& chain);
    bool check_resolution(const clause_chain& chain);
    void clear_imported() noexcept { imported_.literals.clear(); }
    int8_t& mark(std::vector<int8_t>& marks, int32_t lit) noexcept;

    InternalState* owner_;
    uint64_t size_vars_ = 0;
    std::vector<int8_t> marks_;
    std::vector<int8_t> deletion_marks;
    std::vector<int32_t> touched_;  // literals marked in marks_ by the running check
    std::vector<clause_record*> used_;
    uint64_t num_finalized_ = 0;
    lrat_clause_table<clause_record> table_;
    raw_clause imported_;
    uint32_t current_id = 0;
    bool lrat_use_ = false;
    bool lrat_external_use_ = false;
};

// Index of a literal in the per-literal tables of the checker and builder.
inline size_t lrat_lit_index(int32_t lit) noexcept {
    const uint32_t mag = lit < 0 ? 0u - static_cast<uint32_t>(lit) : static_cast<uint32_t>(lit);
    return 2 * (static_cast<size_t>(mag) - 1) + (lit < 0 ? 1 : 0);
}

}  // namespace cdst
