#pragma once
// Helpers shared by the LP bindings: names in and out, index checks and the
// memory check before tables sized from Python input.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/static_string.h"
#include "bindings/conversions.h"
#include "framework/memory_check.h"

namespace bh::py {

inline constexpr uint64_t lp_no_index = std::numeric_limits<uint64_t>::max();

// Length of the longest prefix of at most `limit` bytes that does not end
// inside a multi-byte UTF-8 character.
inline size_t utf8_cut(const char* p, size_t n, size_t limit) noexcept {
    if (n <= limit) return n;
    size_t k = limit;
    // Step back over continuation bytes to the lead byte of the cut character.
    while (k > 0 && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80) --k;
    return k;
}

// A name from Python: its bytes up to the first NUL, cut at the last whole
// character within the capacity.
inline name_string to_name(const std::string& text) {
    size_t n = text.find('\0');
    if (n == std::string::npos) n = text.size();
    name_string out;
    out.setn(text.data(), static_cast<uint32_t>(utf8_cut(text.data(), n, name_string::max_size())));
    return out;
}

// A stored text to a new str up to its first NUL (bytes that are not UTF-8
// become U+FFFD).
inline pybind11::str to_str(const char* text) { return text_to_str(std::string_view(text)); }
template <uint32_t N>
pybind11::str to_str(const static_string_t<N>& text) {
    return to_str(text.c_str());
}

// As to_str, but bytes that are not UTF-8 raise UnicodeDecodeError.
inline pybind11::str to_strict_str(const char* text) { return decode_text(std::string_view(text), "strict"); }

// IndexError unless i < size.
inline void check_index(size_t i, size_t size) {
    if (i >= size) throw pybind11::index_error("index " + std::to_string(i) + " out of range (size " + std::to_string(size) + ")");
}

// MemoryError with this text.
[[noreturn]] inline void throw_memory_error(const std::string& text) {
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw pybind11::error_already_set();
}

// MemoryError when a table of that many bytes cannot be reserved now; the
// text names the argument `what` when there is one.
inline void reserve_or_throw(uint64_t bytes, const char* what = nullptr) {
    if (!sys::can_reserve(static_cast<std::size_t>(bytes)))
        throw_memory_error((what ? std::string(what) + ": " : std::string()) + std::to_string(bytes) +
                           " bytes cannot be reserved");
}

// Before a table of `count` items of `item_bytes` each, sized from the
// argument `what` ("resize: size"): the length error "vector too long"
// (ValueError) when `holder` ("a table") holds no more than `most` items,
// MemoryError when the memory is not there now (or this library's tables
// hold fewer than `most`); both name the argument and its value.
inline void reserve_items_within(const char* what, uint64_t count, uint64_t item_bytes, uint64_t most,
                                 const char* holder) {
    if (count > most)
        throw pybind11::value_error("vector too long: " + std::string(what) + " " + std::to_string(count) +
                                    " is more items than " + holder + " holds (at most " + std::to_string(most) + ")");
    if (count > static_cast<uint64_t>(PTRDIFF_MAX) / item_bytes ||
        !sys::can_reserve(static_cast<std::size_t>(count * item_bytes)))
        throw_memory_error(std::string(what) + " " + std::to_string(count) + ": " +
                           std::to_string(count * item_bytes) + " bytes cannot be reserved");
}

// reserve_items_within for a table of this library: at most PTRDIFF_MAX bytes.
inline void reserve_items_or_throw(const char* what, uint64_t count, uint64_t item_bytes) {
    reserve_items_within(what, count, item_bytes, static_cast<uint64_t>(PTRDIFF_MAX) / item_bytes, "a table");
}

}  // namespace bh::py
