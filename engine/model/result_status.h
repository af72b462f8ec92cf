#pragma once
// Result code of every algorithm run and its names in the three wordings:
// LP words for LP, MIP and run reports, short SAT words for SAT and MaxSAT
// log texts, long witness words for witness status lines.

#include <cstdint>

namespace bh {

enum class result_status : uint8_t {
    unknown = 0,
    sat = 10,
    feasible = 10,
    unsat = 20,
    infeasible = 20,
    unsat_core = 21,
    unbounded = 22,
    optimum = 30,
    error = 101,
    timeout = 102,
    abort = 103,
};

// Upper-case names; "wrong_status" for a byte outside the codes above.
// The texts are static and live as long as the process.
const char* lp_status_name(result_status status) noexcept;
const char* sat_status_name(result_status status) noexcept;
const char* witness_status_name(result_status status) noexcept;

}  // namespace bh
