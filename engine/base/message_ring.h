#pragma once
// Process-wide ring of text slots: every log text and data-class text is
// formatted into the next slot and handed out as a borrowed reference.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>

#include "base/checked_format.h"
#include "base/static_string.h"

namespace bh {

namespace logs {

class message_ring {
public:
    static constexpr uint32_t slot_count = 250;
    static constexpr uint32_t slot_chars = 2042;
    static constexpr uint32_t buffer_bytes = 2058;
    using slot_type = static_string_t<slot_chars>;

    // Copies `len` characters (cut to the slot size) into the next slot.
    slot_type& put(const char* text, size_t len) noexcept;

    uint32_t next_index() const noexcept;
    const slot_type& slot(uint32_t i) const noexcept { return slots_[i]; }

private:
    slot_type slots_[slot_count];
    uint32_t next_ = 0;
    mutable std::mutex lock_;
};

// The ring; lives from load until the process ends.
message_ring& ring() noexcept;

// Room for the text of one log entry, on the stack of the function that
// writes the entry.
using entry_text = char[message_ring::buffer_bytes];

}  // namespace logs

namespace detail {

// Bounded printf-style formatting into a buffer of the ring's buffer size;
// returns the length of the text (the output is cut, never overflows).
template <typename... Args>
inline size_t format_to_buffer(char (&buffer)[logs::message_ring::buffer_bytes], format_string<Args...> format,
                               const Args&... args) noexcept {
    const int n = format_bounded(buffer, sizeof buffer, format, args...);
    if (n <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
}

template <typename... Args>
inline logs::message_ring::slot_type& format_into_ring(format_string<Args...> format, const Args&... args) noexcept {
    char buffer[logs::message_ring::buffer_bytes];
    const size_t len = format_to_buffer(buffer, format, args...);
    return logs::ring().put(buffer, len);
}

}  // namespace detail

// printf-style formatting into the next ring slot, the format checked against
// the arguments at compile time. std::string and static_string_t arguments
// are passed as their C texts.
template <typename... Args>
inline static_string_t<2042>& format_message(format_string<Args...> format, const Args&... args) noexcept {
    return detail::format_into_ring(format, args...);
}

// The same, returning the slot's characters.
template <typename... Args>
inline const char* format_message_cstr(format_string<Args...> format, const Args&... args) noexcept {
    return format_message(format, args...).c_str();
}

// Copies a text unchanged into the ring.
inline static_string_t<2042>& copy_message(const char* text) noexcept {
    return detail::format_into_ring("%s", text ? text : "");
}

// Duration in microseconds as "<value> (<unit>)" with unit mks, ms, sec or min.
const char* format_duration(uint64_t microseconds) noexcept;

}  // namespace bh
