/*
 * Keeps the bounds of constraints that were encoded once and turns later tightenings into extra
 * clauses. IncPBConstraint holds the caller's form and decides whether a request can be met and
 * which simple constraint gets it. IncSimplePBConstraint then adds bound_offset and compares the
 * result with the bound first encoded. From there it either does nothing, makes the formula
 * unsatisfiable under the conditionals, or passes the bound to its incremental data. That data
 * must be set before a bound can be tightened.
 */
#include "pbl/inc_pb_constraint.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "pbl/pb_log.h"
#include "pbl/pb_text.h"

namespace PBL {

// ---------------------------------------------------------------------------
// IncSimplePBConstraint

IncSimplePBConstraint::IncSimplePBConstraint(int64_t max_sum, int64_t max_weight, int64_t bound_offset, PBTYPE type,
                                             const std::vector<WeightedLit>& literals, Comparator comparator,
                                             int64_t bound)
    : SimplePBConstraint(max_sum, max_weight, type, literals, comparator, bound),
      bound_offset(bound_offset),
      encoded_leq(bound),
      encoded_geq(0) {}

IncSimplePBConstraint::IncSimplePBConstraint(int64_t max_sum, int64_t max_weight, int64_t bound_offset, PBTYPE type,
                                             const std::vector<WeightedLit>& literals, Comparator comparator,
                                             int64_t leq, int64_t geq)
    : SimplePBConstraint(max_sum, max_weight, type, literals, comparator, leq, geq),
      bound_offset(bound_offset),
      encoded_leq(leq),
      encoded_geq(geq) {}

// The copy shares incremental_data with its source through the shared pointer, so both refer to
// the same encoded structure.
IncSimplePBConstraint::IncSimplePBConstraint(const IncSimplePBConstraint& other)
    : SimplePBConstraint(other),
      bound_offset(other.bound_offset),
      encoded_leq(other.encoded_leq),
      encoded_geq(other.geq),
      incremental_data(other.incremental_data) {}

bool IncSimplePBConstraint::encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux) {
    if (!incremental_data) {
        log_e(not_encoded_error);
        return false;
    }
    const ConditionalStackGuard guard(formula);
    // the shifted bound in wide arithmetic: past int64 it is no tightening, below it no sum reaches it
    const wide_weight shifted = wide_weight(new_leq) + bound_offset;
    // encoded_leq is not changed by a tightening, so a request is measured against the first
    // encoding. With bound_offset 5 and encoded_leq 10, a new bound of 3 becomes 8 and goes on,
    // while 6 becomes 11 and only resets leq to 10.
    if (shifted >= encoded_leq) {
        leq = encoded_leq;
        return true;
    }
    const int64_t k = saturated_int64(shifted);
    leq = k;
    // No sum can lie below zero or satisfy an upper bound that is under the lower one, so the
    // constraint is contradictory whenever the conditionals hold.
    if (k < 0 || k < geq) {
        formula.add_conditionals(conditionals);
        formula.add_unsat();
        formula.pop_conditionals(conditionals.size());
    } else if (k != 0) {
        // The conditionals are passed as an argument here and are not pushed on the formula first,
        // unlike in the other two branches.
        incremental_data->encode_new_leq(k, formula, aux, conditionals);
    } else {
        // An upper bound of 0 leaves no room for a true literal, so each one is forced false by
        // its own clause and the incremental data is not needed.
        for (const auto& wl : weighted_literals_) {
            formula.add_conditionals(conditionals);
            // The literal 0 stands for no literal: its clause is empty.
            if (wl.lit == 0) formula.add_clause({});
            else formula.add_short_clause(-wl.lit, 0);
            formula.pop_conditionals(conditionals.size());
        }
    }
    return true;
}

bool IncSimplePBConstraint::encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux) {
    if (!incremental_data) {
        log_e(not_encoded_error);
        return false;
    }
    const ConditionalStackGuard guard(formula);
    const wide_weight shifted = wide_weight(new_geq) + bound_offset;
    if (encoded_geq >= shifted) {
        geq = encoded_geq;
        return true;
    }
    const int64_t k = saturated_int64(shifted);
    geq = k;
    // This compares the wide value, not k: a bound beyond int64_t is still seen as larger than
    // leq, even when leq is the largest int64_t.
    if (leq < shifted) {
        formula.add_conditionals(conditionals);
        formula.add_unsat();
        formula.pop_conditionals(conditionals.size());
    } else if (k > 0) {
        incremental_data->encode_new_geq(k, formula, aux, conditionals);
    }
    return true;
}

// ---------------------------------------------------------------------------
// IncPBConstraint

IncPBConstraint::IncPBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t bound)
    : weighted_literals(literals), comparator(comparator) {
    // Only LEQ fills the upper bound. BOTH takes the other branch and leaves leq at 0, so a
    // two-sided constraint belongs in the constructor with two bounds.
    if (comparator == Comparator::LEQ) {
        leq = init_leq = bound;
    } else {
        geq = init_geq = bound;
    }
}

IncPBConstraint::IncPBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq,
                                 int64_t geq)
    : leq(leq), geq(geq), init_leq(leq), init_geq(geq), weighted_literals(literals), comparator(comparator) {}

// The list is taken by value, so a caller may pass this object's own conditionals. Inserting a
// vector's own range into itself would be undefined.
void IncPBConstraint::add_conditionals(std::vector<int32_t> lits) {
    conditionals.insert(conditionals.end(), lits.begin(), lits.end());
}

// The result takes the current, possibly tightened, bound as its init_leq. It starts without
// conditionals and without an encoding.
IncPBConstraint IncPBConstraint::get_leq_constraint() const {
    return IncPBConstraint(weighted_literals, Comparator::LEQ, leq, 0);
}

IncPBConstraint IncPBConstraint::get_geq_constraint() const {
    return IncPBConstraint(weighted_literals, Comparator::GEQ, 0, geq);
}

PBConstraint IncPBConstraint::get_non_inc_constraint() const {
    switch (comparator) {
        case Comparator::LEQ: return PBConstraint(weighted_literals, Comparator::LEQ, leq, 0);
        case Comparator::GEQ: return PBConstraint(weighted_literals, Comparator::GEQ, 0, geq);
        default: return PBConstraint(weighted_literals, comparator, leq, geq);
    }
}

// Setting either half switches tightening_error() and both tightening methods to the separate
// pair. Both halves must therefore be set before both sides can be tightened, as
// inc_simple_pb_constraint is then no longer consulted.
void IncPBConstraint::set_leq_inc_simple_pb_constraint(std::shared_ptr<IncSimplePBConstraint> c) {
    separate_leq_geq = true;
    leq_inc_simple_pb_constraint = std::move(c);
}

void IncPBConstraint::set_geq_inc_simple_pb_constraint(std::shared_ptr<IncSimplePBConstraint> c) {
    separate_leq_geq = true;
    geq_inc_simple_pb_constraint = std::move(c);
}

const char* IncPBConstraint::tightening_error(bool lower) const {
    const auto& target = separate_leq_geq ? (lower ? geq_inc_simple_pb_constraint : leq_inc_simple_pb_constraint)
                                          : inc_simple_pb_constraint;
    if (!target || !target->incremental_data) return not_encoded_error;
    // The side checks apply to a shared target only. With separate halves, each side has a target
    // of its own whatever the comparator is.
    if (!separate_leq_geq && lower && comparator == Comparator::LEQ) return no_lower_bound_error;
    if (!separate_leq_geq && !lower && comparator == Comparator::GEQ) return no_upper_bound_error;
    return nullptr;
}

bool IncPBConstraint::encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux) {
    if (const char* error = tightening_error(false)) {
        log_e(error);
        return false;
    }
    const auto& target = separate_leq_geq ? leq_inc_simple_pb_constraint : inc_simple_pb_constraint;
    // A bound no tighter than the initial one is already implied, so the stored leq stays as it
    // was. With init_leq 10, a request for 12 succeeds without a clause.
    if (new_leq >= init_leq) return true;
    leq = new_leq;
    return target->encode_new_leq(new_leq, formula, aux);
}

bool IncPBConstraint::encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux) {
    if (const char* error = tightening_error(true)) {
        log_e(error);
        return false;
    }
    const auto& target = separate_leq_geq ? geq_inc_simple_pb_constraint : inc_simple_pb_constraint;
    if (new_geq <= init_geq) return true;
    geq = new_geq;
    // A lower bound held as an upper bound uses sum >= g as -sum <= -g. For new_geq 4 and a target
    // bound_offset of 10, the target sees -4 + 10 = 6. The smallest int64_t has already returned
    // above, since it cannot exceed init_geq, so the negation does not overflow.
    if (separate_leq_geq) return target->encode_new_leq(-new_geq, formula, aux);
    if (comparator == Comparator::BOTH) return target->encode_new_geq(new_geq, formula, aux);
    return target->encode_new_leq(-new_geq, formula, aux);
}

void IncPBConstraint::print() const {
    log_i(print_text(weighted_literals, conditionals, comparator, leq, geq, true));
}


void IncPBConstraint::to_string(std::string& out) const {
    for (const auto& wl : weighted_literals) appendf(out, "[%d, %" PRId64 "]  ", wl.lit, wl.weight);
}

// Weights 3 and 2 on literals 1 and -2 with an upper bound of 4 print as "3 x1, +2 -x2, =< 4,".
// Without literals only TRUE is written, with neither conditionals nor bound.
void IncPBConstraint::to_string2(std::string& out) const {
    if (weighted_literals.empty()) {
        out += "TRUE";
        return;
    }
    if (!conditionals.empty()) {
        out += "[";
        for (int32_t c : conditionals) appendf(out, "%d,", c);
        out += "] => ";
    }
    for (size_t i = 0; i < weighted_literals.size(); ++i) {
        const auto& wl = weighted_literals[i];
        if (wl.lit >= 0)
            appendf(out, "%" PRId64 " x%d,", wl.weight, wl.lit);
        else
            appendf(out, "%" PRId64 " -x%" PRId64 ",", wl.weight, -static_cast<int64_t>(wl.lit));
        if (i + 1 < weighted_literals.size()) out += " +";
    }
    switch (comparator) {
        case Comparator::LEQ: appendf(out, " =< %" PRId64 ",", leq); break;
        case Comparator::GEQ: appendf(out, " >= %" PRId64 ",", geq); break;
        case Comparator::BOTH: appendf(out, " >= %" PRId64 "  =< %" PRId64 ",", geq, leq); break;
    }
}

}  // namespace PBL
