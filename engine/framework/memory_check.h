#pragma once
// Checks whether a reservation can be made before it is made. Linux
// overcommits, so a too large table does not fail when reserved but when its
// pages fill, and then the out-of-memory killer ends the process. Tables
// sized from input ask here first and refuse cleanly.

#include <cstddef>

namespace bh::sys {

// True when `bytes` can be reserved now: not above the ceiling (when one is
// set) and, for large requests, within MemAvailable plus free swap and the
// RLIMIT_AS / RLIMIT_DATA room left, less a safety margin. Requests of a few
// MB always pass without reading system files.
bool can_reserve(std::size_t bytes) noexcept;

// Largest single reservation allowed; 0 removes the ceiling. Until set, the
// ceiling comes from the environment variable TESMIRE_MEMORY_CEILING (bytes).
void set_reserve_ceiling(std::size_t bytes) noexcept;
std::size_t reserve_ceiling() noexcept;

// The loader allocates a dynamic thread-local block on a thread's first use
// of one of its variables, and ends the process when that allocation fails.
// The engine's own variables are in the static block; the C++ runtime's
// block is static too when the loader had room for it. True when the calling
// thread has the runtime's block, or has it now; false when the memory for
// it is not there (the thread then has used none).
bool prepare_thread_locals() noexcept;

// Requests below this size pass can_reserve without the system check (the
// ceiling alone applies to them): the fixed first blocks of the solvers are
// among them, so that a small run does not fail while other processes hold
// the machine's memory for a moment.
inline constexpr std::size_t small_request_bytes = std::size_t{8} << 20;

// Tables growing during a run beyond this size ask can_reserve first.
inline constexpr std::size_t growth_check_bytes = std::size_t{64} << 20;

// For a vector about to take one more element: false when it is full and its
// next doubling, above growth_check_bytes, cannot be reserved.
template <class Vec>
bool can_grow(const Vec& v) noexcept {
    if (v.size() < v.capacity()) return true;
    const std::size_t next = (v.capacity() ? 2 * v.capacity() : 1) * sizeof(typename Vec::value_type);
    return next <= growth_check_bytes || can_reserve(next);
}

}  // namespace bh::sys
