#pragma once
// The solver library's log in the engine's log: every message of an instance
// is gated by the instance's log options and written under the unit linh.

#include <cstdarg>

#include "lp/linh/backend/solver_backend.h"

// Solver-side texts at info, warning and error level; dropped while
// linh.output_flag is false.
void inner_log_i(const char* text);
void inner_log_w(const char* text);
void inner_log_e(const char* text);

namespace bh::linhg {

// Routes one library message: gated by the options (a developer message only
// with log_dev_level set, detailed and verbose ones only up to that level),
// formatted into 2048 bytes, one trailing newline dropped, then info, warning
// and error forwarded; detailed and verbose never are.
void route_library_message(const log_options& options, log_type type, bool developer, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void route_library_messagev(const log_options& options, log_type type, bool developer, const char* format,
                            va_list args);

}  // namespace bh::linhg
