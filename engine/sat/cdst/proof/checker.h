#pragma once
// Online clause checker: every derived clause must follow by reverse unit
// propagation from the clauses held so far. Keeps original and derived
// clauses in a hash table keyed by clause id, with two watched literals.

#include <cstdint>
#include <vector>

#include "sat/cdst/proof/proof.h"

namespace cdst {

class cd_solver;
class InternalState;

// A stored clause: the literals follow the header in the same allocation.
// size 0 marks a retired clause.
struct CheckerClause {
    CheckerClause* next;
    uint64_t hash;
    uint32_t size;
    int32_t literals[1];
};

struct CheckerWatch {
    int32_t blocking_literal;
    int32_t size;
    CheckerClause* clause;
};
static_assert(sizeof(CheckerWatch) == 16);

class Checker final : public Observer {
public:
    struct statistics {
        uint64_t added = 0;
        uint64_t original = 0;
        uint64_t derived = 0;
        uint64_t deleted = 0;
        uint64_t assumptions = 0;
        uint64_t propagations = 0;
        uint64_t insertions = 0;
        uint64_t collisions = 0;
        uint64_t searches = 0;
        uint64_t checks = 0;
        uint64_t collections = 0;
        uint64_t units = 0;
        // Derived clauses that did not follow, and deletions of clauses not
        // held (each also logged as an error).
        uint64_t failed = 0;
        uint64_t unknown_deletions = 0;
    };

    // The owner gives the profile module "checking"; it may be null.
    explicit Checker(InternalState* owner);
    ~Checker() override;
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    bool add_input_clause(const raw_clause& clause) override;
    bool add_derived_clause(const raw_clause& clause) override;
    bool delete_clause(const raw_clause& clause) override;
    bool finalize_clause(const raw_clause& clause) override;

    // The "checker statistics" block; silent when nothing was added or
    // deleted.
    void print_stats(cd_solver& solver) const;

    const statistics& stats() const noexcept { return stats_; }
    bool is_inconsistent() const noexcept { return inconsistent_ != 0; }
    uint64_t clause_count() const noexcept { return num_clauses_; }

private:
    using literal_index = size_t;

    literal_index index_of(int32_t lit) const noexcept;
    void import_clause(const raw_clause& clause);
    void import_literal(int32_t lit);
    void clear_imported() noexcept;
    int8_t val(int32_t lit) const;
    uint8_t& mark(int32_t lit);
    std::vector<CheckerWatch>& get_watcher(int32_t lit);
    bool enlarge_vars(int64_t v);
    bool simplify();
    uint64_t reduce_hash(uint64_t hash, uint64_t size) const;
    uint64_t compute_hash(uint32_t id);
    CheckerClause** find();
    CheckerClause* new_clause();
    void insert();
    void enlarge_clauses();
    void assign(int32_t lit);
    bool backtrack(size_t previously_propagated);
    bool propagate();
    bool check_derived();
    void retire(CheckerClause** link);
    void delete_clause1(CheckerClause* c);
    void collect_garbage_clauses();

    InternalState* owner_;
    uint64_t size_vars_ = 0;
    std::vector<int8_t> vals_;
    std::vector<std::vector<CheckerWatch>> watchers_;
    std::vector<uint8_t> marks_;
    uint8_t inconsistent_ = 0;
    uint64_t num_clauses_ = 0;
    uint64_t num_garbage_ = 0;
    uint64_t size_clauses_ = 0;
    CheckerClause** clauses_ = nullptr;
    CheckerClause* garbage_ = nullptr;
    raw_clause unsimplified_;
    std::vector<int32_t> simplified_;
    uint32_t current_id = 0;
    std::vector<int32_t> trail_;
    uint32_t next_to_propagate_ = 0;
    uint64_t nonces_[4] = {};
    uint64_t last_hash = 0;
    statistics stats_;
    // Entries handed out for an index outside the tables.
    uint8_t scratch_mark_ = 0;
    std::vector<CheckerWatch> scratch_watches_;
};

}  // namespace cdst
