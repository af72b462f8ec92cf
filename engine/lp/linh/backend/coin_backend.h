#pragma once
// The solver instance over CLP (LP by dual simplex or barrier, QP by primal
// simplex) and CBC (MIP). Library output goes through one routing handler per
// instance into the engine's log; time limits count wall-clock seconds; no
// solve touches the process's signal handlers.

#include <memory>

#include "lp/linh/backend/solver_backend.h"

namespace bh::linhg {

std::shared_ptr<solver_backend> make_coin_backend();

}  // namespace bh::linhg
