/*
 * Supplies the Encoder defaults, where incremental encoding adds nothing and its estimate is -1,
 * and the bound checks used when nothing is left to encode.
 */
#include "pbl/encoder.h"

namespace PBL {

void Encoder::encode_incremental(std::shared_ptr<IncSimplePBConstraint>&, ClauseDatabase&, AuxVarManager&) {}

int64_t Encoder::incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>&) { return -1; }

void IncrementalDontCare::encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager&,
                                         std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    // Only a positive lower bound fails. The conditionals are pushed first, so the contradiction
    // applies only under them.
    if (new_geq > 0) formula.add_unsat();
    formula.pop_conditionals(conditionals.size());
}

void IncrementalDontCare::encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager&,
                                         std::vector<int32_t> conditionals) {
    formula.add_conditionals(conditionals);
    if (new_leq < 0) formula.add_unsat();
    formula.pop_conditionals(conditionals.size());
}

}  // namespace PBL
