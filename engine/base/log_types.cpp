/*
 * Turns level and unit numbers into fixed text by indexing constant tables in enum order, and
 * finds a level by searching its table of names. A number outside a table gets a fallback text
 * instead of a read past the end.
 */
#include "base/log_types.h"

#include <cstring>

namespace bh::logs {

namespace {
constexpr const char* level_tags[] = {"unknown", "ALERT", "CRITC", "ERROR", "WARNG", "NOTIC", "INFOR",
                                      "DEBUG",   "TRACE", "VERB",  "CONSL", "FILE "};
constexpr const char* level_names[] = {"unknown", "alert", "critical", "error",        "warning",   "notice", "info",
                                       "debug",   "trace", "console_only", "file_only", "empty",  "level_type_count"};
// The array size comes from the enum, so a unit added there without a tag here would leave a null
// pointer for unit_tag to return.
constexpr const char* unit_tags[unit_type_count] = {" ",    "core", "encd", "vorn", "fctr", "appt", "cdst",
                                                    "gsat", "ksat", "glcs", "mxpr", "msat", "pbct", "plps",
                                                    "linh", "antl", "penc", "pyth", "scip"};
}  // namespace

const char* level_tag(uint8_t level) noexcept { return level < 12 ? level_tags[level] : "unknown"; }

const char* level_name(uint8_t level) noexcept { return level < 13 ? level_names[level] : "unknown"; }

level_type level_from_name(const char* text) noexcept {
    if (!text) return unknown;
    // 13 is the length of level_names and has to change with it. The match is exact: "error" gives
    // 3, "Error" gives unknown.
    for (uint8_t i = 0; i < 13; ++i)
        if (std::strcmp(text, level_names[i]) == 0) return static_cast<level_type>(i);
    return unknown;
}

const char* unit_tag(uint8_t unit) noexcept { return unit < unit_type_count ? unit_tags[unit] : unit_tags[0]; }

}  // namespace bh::logs
