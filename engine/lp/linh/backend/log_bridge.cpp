/*
 * Formats the library's printf-style messages and hands them to the engine's log. A message passes
 * two gates: the instance's options in route_library_messagev, then the output_flag parameter,
 * read afresh by each inner_log function.
 */
#include "lp/linh/backend/log_bridge.h"

#include <cstdio>
#include <cstring>

#include "base/message_ring.h"
#include "framework/log.h"
#include "lp/linh/linh_params.h"

namespace {
constexpr auto unit = bh::logs::unit_linh;
}  // namespace

void inner_log_i(const char* text) {
    if (!bh::linhg::read_bool(bh::linhg::params::output_flag)) return;
    // The text goes in as an argument, so percent signs in it are not read as a format.
    BH_LOG(bh::logs::info, unit, "%s", text ? text : "");
}

void inner_log_w(const char* text) {
    if (!bh::linhg::read_bool(bh::linhg::params::output_flag)) return;
    BH_LOG(bh::logs::warning, unit, "%s", text ? text : "");
}

void inner_log_e(const char* text) {
    if (!bh::linhg::read_bool(bh::linhg::params::output_flag)) return;
    BH_LOG(bh::logs::error, unit, "%s", text ? text : "");
}

namespace bh::linhg {

void route_library_messagev(const log_options& options, log_type type, bool developer, const char* format,
                            va_list args) {
    if (!options.output_flag || !format) return;
    if (developer && options.log_dev_level == 0) return;
    // Compares enum values: at log_dev_level 2 detailed (2) passes and verbose (3) does not.
    // Warning and error have higher numbers and are left out of the test.
    if ((type == log_type::detailed || type == log_type::verbose) && options.log_dev_level < static_cast<int>(type))
        return;
    char buffer[2048];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // Negative means a formatting error. A text too long is cut to 2047 characters and still
    // logged; n then exceeds the buffer, so the length comes from strlen.
    if (n < 0) return;
    size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
    switch (type) {
        case log_type::info: inner_log_i(format_message_cstr("%s", buffer)); break;
        case log_type::warning: inner_log_w(format_message_cstr("%s", buffer)); break;
        case log_type::error: inner_log_e(format_message_cstr("%s", buffer)); break;
        default: break;
    }
}

void route_library_message(const log_options& options, log_type type, bool developer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // This uses up args, which may only go to va_end afterwards.
    route_library_messagev(options, type, developer, format, args);
    va_end(args);
}

}  // namespace bh::linhg
