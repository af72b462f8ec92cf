#pragma once
// Levels and units of log entries.

#include <cstdint>

namespace bh::logs {

enum level_type : uint8_t {
    unknown = 0,
    alert = 1,
    critical = 2,
    error = 3,
    warning = 4,
    notice = 5,
    info = 6,
    debug = 7,
    trace = 8,
    console_only = 9,
    file_only = 10,
    empty = 11,
    level_type_count = 12,
};

// Index into the table of 19 four-letter unit tags.
enum unit_type : uint8_t {
    unit_none = 0,
    unit_core = 1,
    unit_encd = 2,
    unit_vorn = 3,
    unit_fctr = 4,
    unit_appt = 5,
    unit_cdst = 6,
    unit_gsat = 7,
    unit_ksat = 8,
    unit_glcs = 9,
    unit_mxpr = 10,
    unit_msat = 11,
    unit_pbct = 12,
    unit_plps = 13,
    unit_linh = 14,
    unit_antl = 15,
    unit_penc = 16,
    unit_pyth = 17,
    unit_scip = 18,
    unit_type_count = 19,
};

// Tag shown in log lines ("unknown" for 0 and anything above 11).
const char* level_tag(uint8_t level) noexcept;
// Lower-case name accepted by the level parameters ("unknown" past the table).
const char* level_name(uint8_t level) noexcept;
// Level named exactly by the text; 0 when none.
level_type level_from_name(const char* text) noexcept;
// Four-letter tag of a unit (the blank tag for 19 and above).
const char* unit_tag(uint8_t unit) noexcept;

}  // namespace bh::logs
