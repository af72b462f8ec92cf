#pragma once
// Literal and truth-value types of the MaxSAT family (those of GLCS): a
// literal is 2 * variable + sign (variables from 0, sign 1 for the negation),
// a truth value a byte (0 true, 1 false, 2 undefined).

#include <cstdint>

#include "base/bh_vector.h"
#include "sat/glcs/engine/solver_types.h"

namespace glcs {
class i_solver;
}

namespace omsat {

using Lit = glcs::Lit;
using lbool = glcs::lbool;

using glcs::l_false;
using glcs::l_true;
using glcs::l_undef;
using glcs::lit_error;
using glcs::lit_undef;

inline constexpr uint64_t all_ones = ~uint64_t(0);
// Variables a literal can name: 2 * variable + 1 stays a signed 32-bit value.
inline constexpr uint64_t max_literal_vars = uint64_t(1) << 30;

inline constexpr Lit mk_lit(int32_t v, bool negative = false) noexcept { return 2 * v + (negative ? 1 : 0); }
inline constexpr int32_t lit_var(Lit p) noexcept { return p >> 1; }
inline constexpr bool lit_sign(Lit p) noexcept { return (p & 1) != 0; }
// Signed DIMACS number of a literal and back.
inline constexpr int32_t to_dimacs(Lit p) noexcept { return lit_sign(p) ? -(lit_var(p) + 1) : lit_var(p) + 1; }
inline constexpr Lit from_dimacs(int32_t d) noexcept { return d < 0 ? 2 * (-d - 1) + 1 : 2 * (d - 1); }

using lit_vector = bh::bh_vector<Lit>;
using model_vector = bh::bh_vector<lbool>;

// Which SAT solver a search or an encoding uses.
enum solver_unit_type : int32_t {
    unit_glcs = 0,
    unit_cdst = 1,
};

// "glcs", "cdst", or "" for any other value.
inline const char* unit_name(int32_t unit) noexcept {
    return unit == unit_glcs ? "glcs" : unit == unit_cdst ? "cdst" : "";
}

}  // namespace omsat
