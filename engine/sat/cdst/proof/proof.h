#pragma once
// Clause events of a proof: the clause record the observers receive, the
// observer interface and the fan-out that turns the engine's internal
// clauses into external records and hands them to the connected observers.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"

namespace cdst {

class InternalState;
struct Clause;
class Checker;
class LratBuilder;
class LratChecker;
class Tracer;

// A clause as the observers see it: its id and its external (DIMACS)
// literals. An empty literal list is the empty clause.
struct raw_clause {
    uint32_t id = 0;
    bh::bh_vector<int32_t> literals;

    void clear() noexcept {
        id = 0;
        literals.clear();
    }
    // " [ci=<id>] {size=<n>}: " and "<lit> " per literal, cut at 2042
    // characters; a message-ring slot.
    const char* to_string() const;
    // "<lit> " for every literal, appended to a text.
    void append_literals(std::string& text) const;
};

// Antecedent ids of a derived clause, in the order they become unit or
// conflicting, the conflicting clause last.
using clause_chain = bh::bh_vector<uint32_t>;

// Interface of every proof observer.
class Observer {
public:
    virtual ~Observer() = default;
    virtual bool add_input_clause(const raw_clause& clause) = 0;
    virtual bool add_derived_clause(const raw_clause& clause) = 0;
    virtual bool delete_clause(const raw_clause& clause) = 0;
    // End-of-solve listing of a clause still present.
    virtual bool finalize_clause(const raw_clause& clause) = 0;
};

// Notification ranks: events that reach every observer visit them in
// ascending rank.
enum observer_rank : uint8_t {
    rank_checker = 0,
    rank_lrat_builder = 2,
    rank_lrat_checker = 3,
};
inline constexpr size_t observer_rank_count = 4;

// The fan-out of the engine's clause events. Held by the engine through a
// shared pointer; it reuses its clause and chain buffers for every event.
class Proof {
public:
    // Reads cdst.lrat_use and cdst.lrat_external_use.
    explicit Proof(InternalState* owner);
    ~Proof();
    Proof(const Proof&) = delete;
    Proof& operator=(const Proof&) = delete;

    // An input clause in external literals.
    void add_input_clause(const raw_clause& clause);

    // Derived clauses from an engine clause or from an id and internal
    // literals, with or without their antecedent chain.
    void add_derived_clause_from_clause(const Clause& c);
    void add_derived_clause_from_literals(uint32_t id, const std::vector<int32_t>& literals);
    void add_derived_clause_from_clause_with_chain(const Clause& c, const std::vector<uint32_t>& chain_ids);
    void add_derived_clause_from_clause_with_chain(const Clause& c, const std::vector<int32_t>& chain_ids);
    void add_derived_clause_from_literals_with_chain(uint32_t id, const std::vector<int32_t>& literals,
                                                     const std::vector<uint32_t>& chain_ids);
    void add_derived_clause_from_literals_with_chain(uint32_t id, const std::vector<int32_t>& literals,
                                                     const std::vector<int32_t>& chain_ids);
    // Fan-out of the derived clause already held in clause() and chain();
    // empties both afterwards.
    void add_derived_clause();

    void delete_clause_from_clause(const Clause& c);
    void delete_clause_from_literals(uint32_t id, const std::vector<int32_t>& literals);
    // Deletion of the clause already held in clause(); empties it.
    void delete_clause();

    // Announces c without its root-falsified literals under a new id,
    // deletes the old version and gives c the new id.
    void flush_clause(Clause& c);
    // Announces c without every occurrence of lit under a new id, deletes
    // the old version and gives c the new id.
    void remove_literal_from_clause(Clause& c, int32_t lit);
    // Announces c under a new id and deletes its former version (the given
    // internal literals under c's current id); c takes the new id.
    void replace_clause(Clause& c, const std::vector<int32_t>& former_literals);

    // The current record and chain, for the engine to fill directly.
    raw_clause& clause() noexcept { return clause_; }
    clause_chain& chain() noexcept { return chain_; }

    bool lrat_use() const noexcept { return lrat_use_; }
    bool lrat_external_use() const noexcept { return lrat_external_use_; }

    // Puts an observer into its rank (replacing the former one); null
    // empties the rank.
    void connect_observer(observer_rank rank, std::shared_ptr<Observer> observer);
    const std::shared_ptr<Observer>& observer(observer_rank rank) const noexcept { return observers_[rank]; }
    void connect_checker(std::shared_ptr<Checker> checker);
    const std::shared_ptr<Checker>& checker() const noexcept { return checker_; }
    // LRAT chain builder (rank 2) and chain checker (rank 3).
    void connect_lrat_builder(std::shared_ptr<LratBuilder> builder);
    void connect_lrat_checker(std::shared_ptr<LratChecker> lrat);
    const std::shared_ptr<LratBuilder>& lrat_builder() const noexcept { return lrat_builder_; }
    const std::shared_ptr<LratChecker>& lrat_checker() const noexcept { return lrat_checker_; }
    // The proof file writer, outside the ranks: it gets every derived clause
    // (with its chain under cdst.lrat_use) after the checkers, and the
    // end-of-solve conclusion. Nothing in the engine connects one.
    void connect_tracer(std::shared_ptr<Tracer> tracer) { tracer_ = std::move(tracer); }
    const std::shared_ptr<Tracer>& tracer() const noexcept { return tracer_; }

    InternalState* owner() const noexcept { return owner_; }

private:
    int32_t externalize(int32_t ilit) const noexcept;
    void set_clause_from(uint32_t id, const int32_t* literals, size_t count);
    uint32_t next_clause_id() noexcept;
    void notify_delete();

    InternalState* owner_;
    raw_clause clause_;
    clause_chain chain_;
    bool lrat_use_ = false;
    bool lrat_external_use_ = false;
    std::array<std::shared_ptr<Observer>, observer_rank_count> observers_;
    std::shared_ptr<Checker> checker_;
    std::shared_ptr<LratBuilder> lrat_builder_;
    std::shared_ptr<LratChecker> lrat_checker_;
    std::shared_ptr<Tracer> tracer_;
};

// Wiring of the proof objects of an engine (called by the solver facade
// when it first leaves the configuring state with internal and proof
// checking on).
//
// Creates the engine's Proof unless it has one (with its chain builder when
// cdst.lrat_external_use is on).
void init_proof(InternalState& state);
// The same, by the name the solver front end's wiring uses.
inline void make_proof(InternalState& state) { init_proof(state); }
// A chain builder in rank 2 when cdst.lrat_external_use is on.
void connect_lrat_builder(InternalState& state);
// Proof (when missing), a fresh LratChecker in rank 3 when
// cdst.check_proof_lrat is on and a fresh Checker in rank 0; the Proof and
// its chain builder are kept by later calls, the checkers replaced.
void connect_proof_checkers(InternalState& state);

// Text of an engine clause for messages: "glue <g> redundant" for a
// learned clause, " [ci=<id>] {size=<n>}: ", then the literals (or
// " __ (moved)"); a message-ring slot of at most 2042 characters.
const char* clause_to_string(const Clause& c);

}  // namespace cdst
