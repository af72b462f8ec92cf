/*
 * Adds a type, a weight sum and a largest weight to the base constraint, and lets the DONTCARE
 * type show in its text. The three values are stored as given, not derived from the literals, so
 * they have to match the list passed with them.
 */
#include "pbl/simple_pb_constraint.h"

#include "pbl/pb_log.h"

namespace PBL {

SimplePBConstraint::SimplePBConstraint(int64_t max_sum, int64_t max_weight, PBTYPE type,
                                       const std::vector<WeightedLit>& literals, Comparator comparator, int64_t bound)
    : PBConstraint(literals, comparator, bound), type(type), max_sum(max_sum), max_weight(max_weight) {}

SimplePBConstraint::SimplePBConstraint(int64_t max_sum, int64_t max_weight, PBTYPE type,
                                       const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq,
                                       int64_t geq)
    : PBConstraint(literals, comparator, leq, geq), type(type), max_sum(max_sum), max_weight(max_weight) {}

void SimplePBConstraint::print(bool as_error) const {
    if (type != PBTYPE::DONTCARE) {
        PBConstraint::print(as_error);
        return;
    }
    if (as_error)
        log_e("DONTCARE");
    else
        log_i("DONTCARE");
}

void SimplePBConstraint::print_nonl(bool as_error) const {
    if (type != PBTYPE::DONTCARE) {
        PBConstraint::print_nonl(as_error);
        return;
    }
    if (as_error)
        log_e("DONTCARE ");
    else
        log_i("DONTCARE ");
}

void SimplePBConstraint::to_string(std::string& out) const {
    // There is no return here, unlike in the two print methods: a DONTCARE constraint gets this
    // marker line and the base class text after it.
    if (type == PBTYPE::DONTCARE) out += "DONTCARE\n";
    PBConstraint::to_string(out);
}

}  // namespace PBL
