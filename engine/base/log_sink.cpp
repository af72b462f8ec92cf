/*
 * Routes log entries through a filter and a writer held as two atomic function pointers, which
 * start out on defaults that need no setup. A caller asks sink_passes first and then calls
 * sink_write, which does not filter again.
 */
#include "base/log_sink.h"

#include <atomic>

namespace bh::logs {

namespace {

// Smaller values are more severe: error (3) passes and warning (4) is dropped, while unknown (0)
// passes as well.
bool default_passes(level_type level, unit_type, int) noexcept { return level <= error; }

void default_write(level_type level, unit_type unit, int, const char* origin, int line, const char* text) noexcept {
    write_to_stderr(level, unit, origin, line, text);
}

std::atomic<sink_passes_fn> passes_fn{&default_passes};
std::atomic<sink_write_fn> write_fn{&default_write};

}  // namespace

void install_log_sink(sink_passes_fn passes, sink_write_fn write) noexcept {
    // Null puts the default back, so the loads below never yield a null pointer to call.
    passes_fn.store(passes ? passes : &default_passes, std::memory_order_release);
    write_fn.store(write ? write : &default_write, std::memory_order_release);
}

bool sink_passes(level_type level, unit_type unit, int verbosity) noexcept {
    return passes_fn.load(std::memory_order_acquire)(level, unit, verbosity);
}

void sink_write(level_type level, unit_type unit, int verbosity, const char* origin, int line,
                const char* text) noexcept {
    write_fn.load(std::memory_order_acquire)(level, unit, verbosity, origin, line, text);
}

void write_to_stderr(level_type level, unit_type unit, const char* origin, int line, const char* text) noexcept {
    std::fprintf(stderr, "{%s}%s(%d)|[%s] %s\n", level_tag(level), origin ? origin : "", line, unit_tag(unit),
                 text ? text : "");
}

}  // namespace bh::logs
