#pragma once
// The log entry point of code below the framework: a sink that the framework
// installs when it is linked in. Without one, errors and worse go to standard
// error and the rest is dropped.

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "base/log_types.h"
#include "base/message_ring.h"

namespace bh::logs {

using sink_passes_fn = bool (*)(level_type level, unit_type unit, int verbosity) noexcept;
using sink_write_fn = void (*)(level_type level, unit_type unit, int verbosity, const char* origin, int line,
                               const char* text) noexcept;

// Installs the filter and writer of every entry made through log_at.
void install_log_sink(sink_passes_fn passes, sink_write_fn write) noexcept;

bool sink_passes(level_type level, unit_type unit, int verbosity) noexcept;
void sink_write(level_type level, unit_type unit, int verbosity, const char* origin, int line,
                const char* text) noexcept;

// Errors and worse to standard error, in the log line's layout.
void write_to_stderr(level_type level, unit_type unit, const char* origin, int line, const char* text) noexcept;

namespace detail {

// Formats a log message into the writer's buffer (ring slots may be reused
// by other threads before the text is copied). No thread-local buffer: the
// loader would allocate it at a thread's first entry, and end the process
// when that allocation fails.
template <typename... Args>
inline const char* format_entry(entry_text& buffer, format_string<Args...> format, const Args&... args) noexcept {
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

// An entry under an explicit origin; the text is made only when the entry
// passes the filter. The format is checked against the arguments at compile
// time.
template <typename... Args>
[[gnu::cold, gnu::noinline]] void log_at(level_type level, unit_type unit, const char* origin, int line,
                                         format_string<Args...> format, const Args&... args) noexcept {
    if (!sink_passes(level, unit, 0)) return;
    entry_text text;
    sink_write(level, unit, 0, origin, line, detail::format_entry(text, format, args...));
}

}  // namespace bh::logs

// An entry through the sink under the caller's qualified function name.
#define BH_SINK_LOG(level, unit, ...)                                                            \
    do {                                                                                         \
        static constexpr auto bh_fn_ = ::bh::logs::detail::make_func_name(__PRETTY_FUNCTION__);  \
        ::bh::logs::log_at((level), (unit), bh_fn_.data(), __LINE__, __VA_ARGS__);               \
    } while (0)
