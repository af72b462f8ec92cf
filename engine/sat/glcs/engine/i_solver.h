/*
 * Abstract face of an incremental SAT solver: callers create variables, add clauses, set limits
 * and phases, solve under assumptions, then read the model or the conflict. It holds no state, and
 * every operation is pure virtual, so an implementation has to supply them all. Several getters
 * hand out mutable references, through which a caller edits the solver's own vectors.
 */
#pragma once
// The incremental SAT solver interface of the GLCS family.

#include <cstdint>
#include <memory>
#include <string>

#include "base/bh_vector.h"
#include "model/result_status.h"
#include "sat/glcs/engine/solver_types.h"

namespace glcs {

class i_solver {
public:
    virtual ~i_solver() = default;

    virtual bool init_parameters() = 0;
    virtual std::shared_ptr<i_solver> clone() = 0;
    virtual const std::string& get_name() const = 0;
    virtual int new_var(bool negative_first, bool decision) = 0;
    virtual uint32_t get_input_clause_count() const = 0;
    virtual uint32_t get_unit_clause_count() const = 0;
    virtual uint32_t get_satisfied_clause_count() const = 0;
    virtual int get_var_count() const = 0;
    // In gs_solver an open literal reads 2 or 3 depending on its sign, so test the result with
    // is_undef rather than comparing it with l_undef.
    virtual lbool get_lit_value(const Lit& p) const = 0;
    virtual bool add_clause(const bh::bh_vector<Lit>& lits) = 0;
    virtual bool add_empty_clause() = 0;
    virtual bool add_unit_clause(const Lit& p) = 0;
    virtual bool add_binary_clause(const Lit& p, const Lit& q) = 0;
    virtual bool add_ternary_clause(const Lit& p, const Lit& q, const Lit& r) = 0;
    // Takes the vector by mutable reference, unlike add_clause, so the caller should not count on
    // finding its literals unchanged.
    virtual bool add_clause_internal(bh::bh_vector<Lit>& lits) = 0;
    virtual bool check_global_timer(const char* phase) = 0;
    virtual bh::bh_vector<lbool>& get_model() = 0;
    virtual const bh::bh_vector<lbool>& get_model() const = 0;
    virtual lbool get_model_item(uint64_t index) const = 0;
    virtual bh::bh_vector<Lit>& get_conflict() = 0;
    virtual bh::result_status solve(const bh::bh_vector<Lit>& assumptions, bool flag_a, bool flag_b) = 0;
    virtual void set_unused_flag(bool flag) = 0;
    virtual void reserve_vars(uint64_t n) = 0;
    virtual void reserve_clauses(uint64_t n) = 0;
    virtual void set_polarity(int v, bool negative) = 0;
    virtual void clear_activity(uint64_t v) = 0;
    virtual bool is_okay() const = 0;
    virtual bool get_timeout_flag() const = 0;
    virtual void set_budget(int64_t seconds) = 0;
    virtual void clear_budgets() = 0;
    virtual void set_search_time_limit(double seconds) = 0;
    virtual double get_search_time_limit() const = 0;
    virtual void set_verbosity(int level) = 0;
    virtual void clear_user_polarities() = 0;
    virtual void set_use_phase_hints(bool on) = 0;
    virtual void clear_phase_hints() = 0;
    // Writable, so hints can be filled in place; in gs_solver, clear_phase_hints empties this same
    // vector.
    virtual bh::bh_vector<uint8_t>& get_phase_hints() = 0;
    virtual uint64_t get_solve_count() const = 0;
    virtual uint32_t count_open_literals(const bh::bh_vector<Lit>& lits) const = 0;
    virtual bool is_clause_falsified(const bh::bh_vector<Lit>& lits) const = 0;
    virtual bh::result_status solve_(bool flag_a, bool flag_b) = 0;
};

// A named solver configured from the glcs. parameters ("glu_solver" when the
// name is empty).
std::shared_ptr<i_solver> create_solver(const std::string& name);

}  // namespace glcs
