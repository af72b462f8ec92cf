#pragma once
// Named threads of the engine and the shared worker pool.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework/thread_pool.h"

namespace bh::threads {

class i_thread_manager {
public:
    virtual bool init() = 0;
    virtual void destroy() = 0;
    virtual bool init_thread_pool() = 0;
    virtual bhthread* create_thread(const std::string& name, bool start_now, std::function<void()> work) = 0;
    virtual bhthread* get_thread_by_name(const std::string& name, bool quiet) = 0;
    virtual bool start_thread(const std::string& name) = 0;
    virtual bool waiting_thread_end(const std::string& name, bool quiet) = 0;
    virtual bhthread_pool* get_thread_pool() = 0;
    virtual ~i_thread_manager() = default;
};

class thread_manager final : public i_thread_manager {
public:
    thread_manager() = default;
    thread_manager(const thread_manager&) = delete;
    thread_manager& operator=(const thread_manager&) = delete;
    ~thread_manager() override;

    bool init() override { return true; }
    void destroy() override;
    bool init_thread_pool() override;
    bhthread* create_thread(const std::string& name, bool start_now, std::function<void()> work) override;
    bhthread* get_thread_by_name(const std::string& name, bool quiet) override;
    bool start_thread(const std::string& name) override;
    bool waiting_thread_end(const std::string& name, bool quiet) override;
    bhthread_pool* get_thread_pool() override { return &pool_; }

    // Creates and starts a thread that waits for work between jobs: before
    // it is joined (waiting_thread_end, destroy) end_request is called to
    // make its work function return. Null when the name is taken or the
    // thread cannot start.
    bhthread* create_waiting_thread(const std::string& name, std::function<void()> work,
                                    std::function<void()> end_request);

    // Takes a thread out of the table without joining it: one made before
    // a fork, which runs in the parent only. False when no such thread.
    bool detach_thread(const std::string& name);

    // Detaches a thread that is left to run and keeps its record under
    // "<name>_detached_<n>" (n counting this manager's detachments), so the
    // name is free again. The new name, or empty when no such thread.
    std::string detach_and_rename(const std::string& name);

    // Initialises the pool as for a machine with the given hardware thread count.
    bool init_thread_pool(uint32_t hardware_threads);
    // Worker count for a hardware thread count: 2 below 3, else h - 1 up to 64.
    static uint32_t pool_size_for(uint32_t hardware_threads) noexcept;

    size_t thread_count();

private:
    bhthread* add_thread(const std::string& name, bool start_now, std::function<void()> work,
                         std::function<void()> end_request);
    // Look-up with the table lock held by the caller.
    bhthread* get_thread_by_name(const std::string& name, bool quiet, const std::unique_lock<std::mutex>& held);

    std::unordered_map<std::string, bhthread> threads_;
    bhthread_pool pool_;
    std::mutex lock_;
    size_t detached_ = 0;
};

// The thread manager of the published services bundle; a process-wide one
// while no bundle carries a manager. Never null.
thread_manager* current_thread_manager() noexcept;

}  // namespace bh::threads
