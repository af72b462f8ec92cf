#pragma once
// A request to end the running algorithms early, as a time limit ends them.
// Algorithms poll it; a hook installed by the caller of a run (for example
// one that looks for an interrupt of the host process) may set it.

#include <atomic>
#include <cstdint>

namespace bh {

class stop_request {
public:
    // Answers true when the run is to stop; called now and then on the
    // thread that installed it.
    using hook_fn = bool (*)(void* context);

    void request() noexcept { requested_.store(true, std::memory_order_release); }
    void clear() noexcept { requested_.store(false, std::memory_order_release); }
    bool is_requested() const noexcept { return requested_.load(std::memory_order_acquire); }

    // True when a stop is requested. On the thread that installed a hook for
    // this request, the hook is asked too, at most once per its interval.
    bool poll() noexcept {
        if (requested_.load(std::memory_order_relaxed)) return true;
        return hooks_.load(std::memory_order_relaxed) != 0 && poll_hook();
    }

private:
    friend class stop_hook_scope;
    bool poll_hook() noexcept;

    std::atomic<bool> requested_{false};
    std::atomic<int32_t> hooks_{0};
};

// Installs a hook for a request on the calling thread for its lifetime.
class stop_hook_scope {
public:
    stop_hook_scope(stop_request& request, stop_request::hook_fn hook, void* context,
                    int64_t interval_us = 250'000) noexcept;
    ~stop_hook_scope();
    stop_hook_scope(const stop_hook_scope&) = delete;
    stop_hook_scope& operator=(const stop_hook_scope&) = delete;

    struct record {
        stop_request* request = nullptr;
        stop_request::hook_fn hook = nullptr;
        void* context = nullptr;
        int64_t interval_us = 0;
        int64_t next_us = 0;
    };

private:
    record earlier_;
};

}  // namespace bh
