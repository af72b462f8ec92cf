#pragma once
// The external literal layer of the CDST engine: maps the caller's DIMACS
// variables to internal variables, passes input clauses to the engine and the
// proof, keeps the frozen, molten, observed, witness and tainted marks, wraps a
// solve call and answers root-level value and failed-assumption queries. It
// also holds the extension stack and the solution checks.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/result_status.h"
#include "sat/cdst/engine/literals.h"

namespace cdst {

class InternalState;
class ExternalPropagator;
class ClauseIterator;
class WitnessIterator;
struct Clause;

// Maps an external literal to a signed value: positive true, negative false,
// 0 unassigned.
using value_function = std::function<int32_t(int32_t)>;

class External {
public:
    explicit External(std::shared_ptr<InternalState> state);
    ~External();
    External(const External&) = delete;
    External& operator=(const External&) = delete;

    void init_vars(int32_t new_max);
    // Internal literal of elit (creating the variable when needed); 0 for 0
    // and for a molten literal.
    int32_t internalize(int32_t elit);
    // One literal of the clause being added; 0 ends it. False after a stop
    // request, and for every literal of a clause dropped for a molten literal.
    bool add(int32_t elit);
    // Whole clauses (each ending in 0) at once: the variables are mapped in
    // one pass and the watches attached after the last clause. The result
    // is that of adding the literals one by one; false when refused.
    // released, when given, runs once the literals are no longer read
    // (before the watches are attached), so their owner can free them.
    bool add_clauses(const int32_t* lits, size_t count, const std::function<void()>& released = nullptr);
    int32_t fixed(int32_t elit) const;
    bool failed(int32_t elit);
    void freeze(int32_t elit);
    void melt(int32_t elit);
    void observe_variable(int32_t elit);
    void unobserve_all_variables();
    bh::result_status solve(bool preprocess_only);
    // The external constraint is not supported; nothing to clear.
    void clear_constraint() {}

    // ---- extension stack and traversals ----
    void push_witness_literal(int32_t ilit);
    void push_clause_on_extension_stack(const Clause* c);
    void push_binary_on_extension_stack(int32_t witness, int32_t other);
    bool extend();
    bool traverse_unit_clauses(ClauseIterator& it);
    bool traverse_unit_witnesses(WitnessIterator& it);
    bool traverse_witnesses_backward(WitnessIterator& it);
    // Re-adds the clauses of the stack whose witnesses are tainted (all with
    // cdst.restore_all), drops root-satisfied ones with cdst.restore_flush.
    void restore_eliminated_clauses();

    // ---- solution checks ----
    bool check_assignment(const value_function& value, uint64_t& clause_count);
    bool check_assumptions_satisfied();
    bool check_satisfiable();
    bool check_failing();
    // Model value: elit when true in model_bits, -elit otherwise.
    int32_t model_value(int32_t elit) const;

    // ---- checks against a known solution ----
    bool has_solution() const noexcept { return !solution_table.empty(); }
    // +1 / -1 for a literal true / false in the solution, 0 when unknown.
    int32_t solution_value(int32_t elit) const noexcept;
    void set_solution_value(int32_t var, int8_t value);
    bool check_solution_on_learned_clause();
    bool check_solution_on_shrunken_clause(const Clause* c);
    void check_no_solution_after_learning_empty_clause();

    bool is_molten(int32_t v) const noexcept {
        return static_cast<size_t>(v) < molten_bits.size() && molten_bits[static_cast<size_t>(v)];
    }
    bool is_witness(int32_t elit) const noexcept {
        const uint64_t b = lit_bit(elit);
        return b < witness_bits.size() && witness_bits[b];
    }
    bool is_tainted(int32_t elit) const noexcept {
        const uint64_t b = lit_bit(elit);
        return b < tainted_bits.size() && tainted_bits[b];
    }
    bool is_observed(int32_t v) const noexcept {
        return static_cast<size_t>(v) < observed_bits.size() && observed_bits[static_cast<size_t>(v)];
    }
    bool model_bit(int32_t v) const noexcept {
        return v <= max_var && static_cast<size_t>(v) < model_bits.size() && model_bits[static_cast<size_t>(v)];
    }

    struct proof_clause_record {
        int32_t id = 0;
        std::vector<int32_t> literals;
    };

    int32_t max_var = 0;
    uint64_t vars_capacity = 0;
    std::vector<bool> model_bits;
    std::vector<int32_t> ext_to_int;
    std::vector<int32_t> assumptions;
    proof_clause_record proof_clause;
    std::vector<int32_t> ext_unit_ids;  // per literal index
    std::vector<bool> chain_marks;
    bool extended = false;
    std::vector<int32_t> extension_stack;
    std::vector<bool> witness_bits;  // per literal bit
    std::vector<bool> tainted_bits;  // per literal bit
    std::vector<int32_t> frozen_counts;
    std::vector<int32_t> original_clauses;
    std::vector<bool> molten_bits;
    std::shared_ptr<ExternalPropagator> propagator;
    std::vector<bool> observed_bits;
    std::shared_ptr<InternalState> internal;
    std::vector<int8_t> solution_table;

    // cached options, read again by every init_vars
    bool check_internal = false;
    bool check_witness = true;
    bool check_failed = true;
    bool check_frozen = false;
    bool check_assumptions = true;
    bool lrat_use = false;
    bool lrat_external_use = false;

    // The clause being added met a molten literal and is dropped at its end.
    bool dropping_clause = false;
    // The caller reuses eliminated variables on purpose (an incremental
    // oracle, the cubes road): cdst.check_frozen is not read, molten
    // literals are restored. Call before the first solve.
    void allow_molten_reuse() noexcept {
        reuses_molten = true;
        check_frozen = false;
    }

private:
    bool reuses_molten = false;

    void read_options();
    void mark_tainted(int32_t elit);
    void restore_clause(size_t first, size_t last);
};

}  // namespace cdst
