#pragma once
// The four literal conventions of the CDST engine and its checkers, and the
// conversions between them. Every table that is addressed by a literal uses
// one of these and names it through the helpers below.
//
//  1. external literal: the caller's DIMACS literal, +v or -v for an external
//     variable v >= 1; 0 ends a clause and never denotes a literal.
//  2. internal literal: +v or -v for an internal variable 1..max_var; the
//     engine's value table is addressed by the signed literal itself.
//  3. literal index: 2*|lit| + (lit < 0 ? 1 : 0); the slot of every
//     per-literal table of the engine (watch lists, unit clause ids) and of
//     the external layer's unit clause ids. Slots 0 and 1 belong to no literal.
//  4. literal bit: 2*(|lit| - 1) + (lit < 0 ? 1 : 0); the slot of bit sets over
//     external literals (witness and tainted bits) and of the proof checker's
//     per-literal tables. Dense from 0.
//
// Internal and external literals are converted through the variable maps of
// the engine (`int_to_ext`) and of the external layer (`ext_to_int`), the sign
// being carried over.

#include <cstdint>
#include <vector>

namespace cdst {

// Variable of a literal. Literals never hold INT_MIN.
constexpr int32_t lit_var(int32_t lit) noexcept { return lit < 0 ? -lit : lit; }

// +1 for a positive, -1 for a negative literal.
constexpr int32_t lit_sign(int32_t lit) noexcept { return lit < 0 ? -1 : 1; }

// Convention 3: literal index.
constexpr uint32_t lit_index(int32_t lit) noexcept {
    return 2u * static_cast<uint32_t>(lit_var(lit)) + (lit < 0 ? 1u : 0u);
}

// Inverse of lit_index.
constexpr int32_t index_lit(uint32_t index) noexcept {
    const int32_t v = static_cast<int32_t>(index >> 1);
    return (index & 1u) ? -v : v;
}

// Convention 4: literal bit.
constexpr uint64_t lit_bit(int32_t lit) noexcept {
    return 2u * (static_cast<uint64_t>(lit_var(lit)) - 1u) + (lit < 0 ? 1u : 0u);
}

// Inverse of lit_bit.
constexpr int32_t bit_lit(uint64_t bit) noexcept {
    const int32_t v = static_cast<int32_t>(bit >> 1) + 1;
    return (bit & 1u) ? -v : v;
}

// Convention 2 to 1: the external literal of an internal one through the
// engine's map (entry 0 is 0); 0 when the variable is beyond the map.
inline int32_t internal_to_external(int32_t ilit, const std::vector<int32_t>& int_to_ext) noexcept {
    const auto v = static_cast<size_t>(lit_var(ilit));
    if (v >= int_to_ext.size()) return 0;
    const int32_t e = int_to_ext[v];
    return ilit < 0 ? -e : e;
}

// Convention 1 to 2: the internal literal of an external one through the
// external layer's map (entry 0 is 0; mapped entries may be negative); 0 when
// the variable is beyond the map or has no internal variable.
inline int32_t external_to_internal(int32_t elit, const std::vector<int32_t>& ext_to_int) noexcept {
    const auto v = static_cast<size_t>(lit_var(elit));
    if (v >= ext_to_int.size()) return 0;
    const int32_t i = ext_to_int[v];
    return elit < 0 ? -i : i;
}

}  // namespace cdst
