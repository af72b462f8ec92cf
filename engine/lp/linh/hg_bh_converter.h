#pragma once
// Translation between the engine's LP model and solution and the solver
// instance's model and solution records. Keeps no state.

#include "lp/linh/backend/solver_backend.h"
#include "model/lp_model.h"
#include "model/lp_solution.h"

namespace bh::linhg {

class hg_bh_converter {
public:
    // Fills a fresh instance model from a model built from a store; false
    // when the model has no cells or its cell count disagrees with its columns.
    static bool read_hg_model_from_lp_model(const lp::lp_model& in, col_model& out);
    // Builds a new store and model from an instance model; true when the
    // matrix ends with its row links rebuilt.
    static bool convert_to_lp_model(const col_model& in, lp::lp_model& out);
    // The primal column values; true when they are valid and not empty.
    static bool convert_to_lp_solution(const col_solution& in, lp::lp_solution& out);
    // The value vector into a cleared instance solution; true when not empty.
    static bool convert_to_hg_solution(const lp::lp_solution& in, col_solution& out);
};

}  // namespace bh::linhg
