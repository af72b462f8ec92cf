#pragma once
// Python-side mirrors of engine enums whose engine type is not a scoped
// enum: bound through a scoped twin, so that a member equals only members of
// its own enum (never a plain int).

#include <cstdint>

#include "base/log_types.h"

namespace bh::py {

enum class log_level : uint8_t {
    unknown = logs::unknown,
    alert = logs::alert,
    critical = logs::critical,
    error = logs::error,
    warning = logs::warning,
    notice = logs::notice,
    info = logs::info,
    debug = logs::debug,
    trace = logs::trace,
    console_only = logs::console_only,
    file_only = logs::file_only,
};

inline logs::level_type to_engine(log_level level) noexcept { return static_cast<logs::level_type>(level); }

}  // namespace bh::py
