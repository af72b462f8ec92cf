#pragma once
// Small process-wide helpers: local calendar time of a time stamp, the
// identification of the compiler that built the engine, and unsigned 32-bit
// numbers from texts.

#include <cstdint>
#include <string>

namespace bh {

// Local calendar time; the defaults are the "not converted" value.
struct calendar_time {
    int32_t year = 1;
    uint8_t month = 1;   // 1 to 12
    uint8_t day = 1;     // 1 to 31
    uint8_t hour = 0;    // 0 to 23
    uint8_t minute = 0;  // 0 to 59
    uint8_t second = 0;  // 0 to 60
    int32_t millisecond = 0;
    int32_t microsecond = 0;
    int32_t spare = 0;
};

// Local time of `us` microseconds since the Unix epoch. False, with the
// record untouched, when the C library cannot convert it.
bool us_to_local_time(uint64_t us, calendar_time& record) noexcept;

// "<compiler name> <major>.<minor>.<build> (<language standard>)" in a
// message-ring slot; the three numbers also go to the out-arguments (all 0
// when they cannot be read).
const char* get_compiler_version_text(int32_t& major, int32_t& minor, int32_t& build) noexcept;

// Unsigned 32-bit number of a text: blanks, tabs, CR and LF are trimmed at
// both ends and one leading '+' is skipped. No digit or an overflow gives 0
// with `error` set; digits followed by other characters give their value with
// `error` set; otherwise the value with `error` false.
uint32_t string_to_uint(std::string text, bool& error);

}  // namespace bh
