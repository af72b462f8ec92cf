#pragma once
// The algorithm families that the engine manager keeps and runs, in the
// order in which it runs them.

#include <cstdint>

namespace bh {

enum class algorithm_type : uint8_t {
    cdst = 0,
    glcs = 1,
    ksat = 2,
    msat = 3,
    vorn = 4,
    plps = 5,
    linh = 6,
    scip = 7,
};

inline constexpr unsigned algorithm_type_count = 8;

// The log unit tag of the family ("cdst" ... "scip"); " " for any other value.
const char* algorithm_tag(algorithm_type type) noexcept;

// The family's name in upper case ("CDST" ... "SCIP"); " " for any other value.
const char* algorithm_family_name(algorithm_type type) noexcept;

// True for the SAT and MaxSAT families (cdst, glcs, ksat, msat).
constexpr bool is_sat_algorithm(algorithm_type type) noexcept {
    return static_cast<uint8_t>(type) <= static_cast<uint8_t>(algorithm_type::msat);
}

}  // namespace bh
