#pragma once
// Logging entry points. A filtered-out entry costs a few loads: no text is
// formatted, no lock taken and no clock read.
//
//   BH_LOG(bh::logs::warning, bh::logs::unit_core, "Unknown parameter: <%d>", id);
//   BH_LOGV(bh::logs::debug, bh::logs::unit_cdst, 2, "restart %zu", n);

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "framework/log_manager.h"
#include "framework/message_ring.h"

namespace bh::logs {

// The log manager of the published services bundle, or null when none exists.
log_manager* current_log_manager() noexcept;

// Entries made while no bundle exists: errors and worse go to standard error.
void write_without_manager(level_type level, unit_type unit, const char* function, int line,
                           const char* text) noexcept;

namespace detail {

// Formats a log message into a buffer of the calling thread. Ring slots may be
// reused by other threads before the log manager has copied the text.
template <typename... Args>
inline const char* format_entry(const char* format, const Args&... args) noexcept {
    thread_local char buffer[message_ring::buffer_bytes];
    const size_t len = ::bh::detail::format_to_buffer(buffer, format, args...);
    if (len > message_ring::slot_chars) buffer[message_ring::slot_chars] = '\0';
    return buffer;
}

// Qualified function name (namespaces, class, function) from the compiler's
// pretty function text: no return type, no parameters.
template <size_t N>
struct func_name {
    char text[N] = {};
    constexpr const char* data() const { return text; }
};

constexpr std::string_view strip_pretty(std::string_view s) {
    // Drop the parameter list: the last '(' at template depth 0 that is not
    // part of "operator()".
    size_t end = s.size();
    int depth = 0;
    for (size_t i = s.size(); i-- > 0;) {
        char c = s[i];
        if (c == ')' || c == '>' || c == ']') ++depth;
        else if (c == '(' || c == '<' || c == '[') {
            if (depth > 0) --depth;
            if (depth == 0 && c == '(') {
                end = i;
                if (end >= 8 && s.substr(end - 8, 8) == "operator" ) {
                    // "operator()" : keep the call operator's parentheses
                    end = i;
                }
                break;
            }
        }
    }
    s = s.substr(0, end);
    // Drop the return type: the last blank at template depth 0.
    depth = 0;
    size_t start = 0;
    for (size_t i = s.size(); i-- > 0;) {
        char c = s[i];
        if (c == '>' || c == ')') ++depth;
        else if (c == '<' || c == '(') { if (depth > 0) --depth; }
        else if (c == ' ' && depth == 0) {
            // "operator new" and friends keep their blank.
            if (i >= 8 && s.substr(i - 8, 8) == "operator") continue;
            start = i + 1;
            break;
        }
    }
    return s.substr(start);
}

template <size_t N>
constexpr func_name<N> make_func_name(const char (&pretty)[N]) {
    func_name<N> out{};
    std::string_view v = strip_pretty(std::string_view(pretty, N - 1));
    for (size_t i = 0; i < v.size(); ++i) out.text[i] = v[i];
    return out;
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
                              [&]() -> const char* { return ::bh::logs::detail::format_entry(__VA_ARGS__); });       \
        } else if ((level) <= ::bh::logs::error) {                                                               \
            ::bh::logs::write_without_manager((level), (unit), bh_fn_.data(), __LINE__,                          \
                                              ::bh::logs::detail::format_entry(__VA_ARGS__));                        \
        }                                                                                                        \
    } while (0)

#define BH_LOG(level, unit, ...) BH_LOGV(level, unit, 0, __VA_ARGS__)
// Framework entries: unit core, verbosity 0.
#define BH_LOG_CORE(level, ...) BH_LOGV(level, ::bh::logs::unit_core, 0, __VA_ARGS__)
