#include "base/message_ring.h"

#include <cstring>

namespace bh {
namespace logs {

message_ring::slot_type& message_ring::put(const char* text, size_t len) noexcept {
    if (len > slot_chars) len = slot_chars;
    std::lock_guard<std::mutex> guard(lock_);
    slot_type& slot = slots_[next_];
    slot.setn(text, static_cast<uint32_t>(len));
    if (++next_ == slot_count) next_ = 0;
    return slot;
}

uint32_t message_ring::next_index() const noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    return next_;
}

message_ring& ring() noexcept {
    // Never destroyed: texts may be made while other statics are torn down.
    static message_ring* instance = new message_ring();
    return *instance;
}

namespace {
// Made at load time, as the module's ring should exist before any text.
[[maybe_unused]] const message_ring& load_time_ring = ring();
}  // namespace

}  // namespace logs

const char* format_duration(uint64_t t) noexcept {
    double us = static_cast<double>(t);
    double ms = us / 1000.0;
    double sec = ms / 1000.0;
    double min = sec / 60.0;
    double value = us;
    const char* unit = "mks";
    if (min > 3) {
        value = min;
        unit = "min";
    } else if (sec > 1) {
        value = sec;
        unit = "sec";
    } else if (ms > 1) {
        value = ms;
        unit = "ms";
    }
    return format_message("%.3f (%s)", value, unit).c_str();
}

}  // namespace bh
