#pragma once
// Logging entry points. A filtered-out entry costs a few loads: no text is
// formatted, no lock taken and no clock read.
//
//   BH_LOG(bh::logs::warning, bh::logs::unit_core, "Unknown parameter: <%d>", id);
//   BH_LOGV(bh::logs::debug, bh::logs::unit_cdst, 2, "restart %zu", n);

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "base/log_sink.h"
#include "base/message_ring.h"
#include "framework/log_manager.h"

namespace bh::logs {

// The log manager of the published services bundle, or null when none exists.
log_manager* current_log_manager() noexcept;

// Entries made while no bundle exists: errors and worse go to standard error.
void write_without_manager(level_type level, unit_type unit, const char* function, int line,
                           const char* text) noexcept;

namespace detail {

template <typename... Args>
[[gnu::cold, gnu::noinline]] void write_entry_without_manager(level_type level, unit_type unit, const char* function,
                                                              int line, format_string<Args...> format,
                                                              const Args&... args) noexcept {
    entry_text text;
    write_without_manager(level, unit, function, line, format_entry(text, format, args...));
}

}  // namespace detail

}  // namespace bh::logs

#define BH_LOGV(level, unit, verbosity, ...)                                                                     \
    do {                                                                                                         \
        ::bh::logs::log_manager* bh_lm_ = ::bh::logs::current_log_manager();                                     \
        static constexpr auto bh_fn_ = ::bh::logs::detail::make_func_name(__PRETTY_FUNCTION__);                  \
        if (bh_lm_) {                                                                                            \
            if (bh_lm_->passes((level), (unit), (verbosity)))                                                    \
                bh_lm_->write((level), (unit), (verbosity), bh_fn_.data(), __LINE__,                             \
                              [&](::bh::logs::entry_text& bh_text_) -> const char* {                             \
                                  return ::bh::logs::detail::format_entry(bh_text_, __VA_ARGS__);                \
                              });                                                                                \
        } else if ((level) <= ::bh::logs::error) {                                                               \
            ::bh::logs::detail::write_entry_without_manager((level), (unit), bh_fn_.data(), __LINE__, __VA_ARGS__); \
        }                                                                                                        \
    } while (0)

#define BH_LOG(level, unit, ...) BH_LOGV(level, unit, 0, __VA_ARGS__)
// Framework entries: unit core, verbosity 0.
#define BH_LOG_CORE(level, ...) BH_LOGV(level, ::bh::logs::unit_core, 0, __VA_ARGS__)
