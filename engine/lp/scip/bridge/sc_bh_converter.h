#pragma once
// Moves problems and solutions between the engine's LP data model and the
// SCIP instance of a wrapper. Keeps no state.

#include <vector>

#include "model/lp_model.h"
#include "model/lp_solution.h"

namespace scipa {

class scip_wrapper;

class sc_bh_converter {
public:
    // The engine model becomes the wrapper's SCIP problem.
    bool read_sc_model_from_lp_model(const bh::lp::lp_model& model, scip_wrapper& wrapper) const;
    // SCIP's original problem becomes a new storage and the model built on it.
    bool convert_to_lp_model(const scip_wrapper& wrapper, bh::lp::lp_model& model) const;
    // SCIP's best solution becomes the engine solution.
    bool convert_to_lp_solution(const scip_wrapper& wrapper, bh::lp::lp_solution& solution) const;

private:
    // The binary indicator and its two rows for each listed semi-continuous column.
    bool add_semi_indicators(const bh::lp::lp_model& model, const std::vector<size_t>& semi,
                             scip_wrapper& wrapper) const;
};

}  // namespace scipa
