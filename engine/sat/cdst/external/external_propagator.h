#pragma once
// Interface of a propagator that lives outside the engine's clause database.
// Literals crossing it are external (DIMACS) literals.

#include "base/bh_vector.h"

namespace cdst {

class ExternalPropagator {
public:
    virtual ~ExternalPropagator() = default;

    // An observed variable was assigned; is_fixed for root-level units.
    virtual void on_assignment(int lit, bool is_fixed) = 0;
    // A new decision level exists (its decision literal follows).
    virtual void on_new_level() = 0;
    // Every level above new_level is about to be undone.
    virtual void on_backtrack(int new_level) = 0;
    // Complete assignment of the observed variables (+v true, -v false, in
    // increasing order); false rejects it.
    virtual bool check_model(const bh::bh_vector<int>& model) = 0;
    // A decision literal, or 0 for none.
    virtual int cb_suggest_decision() { return 0; }
    // Next implied literal, or 0 when none.
    virtual int cb_propagate() { return 0; }
    // Next literal of the reason of propagated_lit, 0 at its end.
    virtual int cb_add_reason_clause_lit(int propagated_lit) {
        (void)propagated_lit;
        return 0;
    }
    virtual bool cb_has_external_clause() = 0;
    // Next literal of the external clause, 0 at its end.
    virtual int cb_add_external_clause_lit() = 0;

    // No notices, suggestions or implied literals are asked for while set.
    bool silent = false;
};

}  // namespace cdst
