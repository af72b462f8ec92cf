/*
 * Lets a caller's hook, kept per thread, turn a poll into a stop request, with nested scopes
 * putting the earlier hook back.
 */
#include "framework/stop_request.h"

#include "framework/clock.h"

namespace bh {

namespace {
// The hook installed on this thread, if any.
thread_local stop_hook_scope::record thread_hook;
}  // namespace

bool stop_request::poll_hook() noexcept {
    stop_hook_scope::record& h = thread_hook;
    if (h.request != this || !h.hook) return false;
    const int64_t now = now_us();
    if (now < h.next_us) return false;
    // Set before the hook runs, so a poll made from inside the hook within the interval does not
    // call it again.
    h.next_us = now + h.interval_us;
    if (!h.hook(h.context)) return false;
    request();
    return true;
}

stop_hook_scope::stop_hook_scope(stop_request& request, stop_request::hook_fn hook, void* context,
                                 int64_t interval_us) noexcept
    : earlier_(thread_hook) {
    thread_hook = record{&request, hook, context, interval_us, now_us() + interval_us};
    request.hooks_.fetch_add(1, std::memory_order_acq_rel);
}

stop_hook_scope::~stop_hook_scope() {
    // Must come before the restore, while thread_hook still names this scope's request. Scopes
    // have to end on their own thread, in reverse order.
    thread_hook.request->hooks_.fetch_sub(1, std::memory_order_acq_rel);
    thread_hook = earlier_;
}

}  // namespace bh
