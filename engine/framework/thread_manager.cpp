#include "framework/thread_manager.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/log.h"

namespace bh::threads {

namespace {

using table_type = std::unordered_map<std::string, bhthread>;

// True when the record's thread is the calling thread: it cannot be joined here.
bool is_calling_thread(const bhthread& record) noexcept {
    return record.thread.joinable() && record.thread.get_id() == std::this_thread::get_id();
}

void join_record(bhthread& record) {
    if (record.thread.joinable()) {
        if (record.end_request) record.end_request();
        record.thread.join();
    }
    record.running.store(false, std::memory_order_release);
}

template <typename S>
thread_manager* bundle_thread_manager(S* bundle) noexcept {
    if constexpr (requires { bundle->thread_manager; }) {
        return bundle ? &bundle->thread_manager : nullptr;
    } else {
        return nullptr;
    }
}

}  // namespace

thread_manager* current_thread_manager() noexcept {
    if (thread_manager* manager = bundle_thread_manager(services())) return manager;
    // Never destroyed: threads may still use it while the process ends.
    static thread_manager* const process_manager = new thread_manager();
    return process_manager;
}

thread_manager::~thread_manager() { destroy(); }

uint32_t thread_manager::pool_size_for(uint32_t hardware_threads) noexcept {
    if (hardware_threads < 3) return 2;
    return std::min<uint32_t>(hardware_threads - 1, 64);
}

bool thread_manager::init_thread_pool() { return init_thread_pool(std::thread::hardware_concurrency()); }

bool thread_manager::init_thread_pool(uint32_t hardware_threads) {
    return pool_.init(pool_size_for(hardware_threads), std::string());
}

size_t thread_manager::thread_count() {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_.size();
}

bhthread* thread_manager::create_thread(const std::string& name, bool start_now, std::function<void()> work) {
    return add_thread(name, start_now, std::move(work), nullptr);
}

bhthread* thread_manager::create_waiting_thread(const std::string& name, std::function<void()> work,
                                                std::function<void()> end_request) {
    return add_thread(name, true, std::move(work), std::move(end_request));
}

bhthread* thread_manager::add_thread(const std::string& name, bool start_now, std::function<void()> work,
                                     std::function<void()> end_request) {
    if (name.empty()) {
        BH_LOG_CORE(bh::logs::error, "Thread name is empty!");
        return nullptr;
    }
    if (!work) {
        BH_LOG_CORE(bh::logs::error, "Thread <%s>: work function is null!", name);
        return nullptr;
    }
    std::unique_lock<std::mutex> guard(lock_);
    auto [it, inserted] = threads_.try_emplace(name, name, std::move(work));
    bhthread* record = &it->second;
    if (!inserted) {
        guard.unlock();
        BH_LOG_CORE(bh::logs::warning, "Thread <%s> already exists!", name);
        // A waiting thread must be the caller's own: it ends only through its end request.
        return end_request ? nullptr : record;
    }
    record->end_request = std::move(end_request);
    // Started under the table lock, so nobody can remove the record meanwhile.
    if (start_now && !record->start()) {
        threads_.erase(it);
        guard.unlock();
        BH_LOG_CORE(bh::logs::error, "Thread <%s> created but failed to start!", name);
        return nullptr;
    }
    return record;
}

bhthread* thread_manager::get_thread_by_name(const std::string& name, bool quiet) {
    // Under the table lock: a look-up beside an insertion on another thread
    // would read a table that is being rehashed.
    std::unique_lock<std::mutex> guard(lock_);
    return get_thread_by_name(name, quiet, guard);
}

bhthread* thread_manager::get_thread_by_name(const std::string& name, bool quiet,
                                             const std::unique_lock<std::mutex>&) {
    if (name.empty()) {
        BH_LOG_CORE(bh::logs::error, "Thread name is empty!");
        return nullptr;
    }
    auto it = threads_.find(name);
    if (it == threads_.end()) {
        if (!quiet) BH_LOG_CORE(bh::logs::warning, "Thread with name <%s> not found!", name);
        return nullptr;
    }
    return &it->second;
}

bool thread_manager::start_thread(const std::string& name) {
    std::unique_lock<std::mutex> guard(lock_);
    bhthread* record = get_thread_by_name(name, false, guard);
    if (!record) {
        guard.unlock();
        BH_LOG_CORE(bh::logs::warning, "Thread <%s> does not exist and cannot be started!", name);
        return false;
    }
    // Started under the table lock, as in add_thread: released first, the
    // record could be removed and freed by waiting_thread_end meanwhile.
    const bool started = record->start();
    guard.unlock();
    if (!started) BH_LOG_CORE(bh::logs::error, "Thread <%s> failed to start!", name);
    return started;
}

bool thread_manager::waiting_thread_end(const std::string& name, bool quiet) {
    if (name.empty()) {
        if (!quiet) BH_LOG_CORE(bh::logs::error, "Thread name is empty!");
        return false;
    }
    std::unique_lock<std::mutex> guard(lock_);
    bhthread* record = get_thread_by_name(name, quiet, guard);
    if (!record) {
        guard.unlock();
        if (!quiet) BH_LOG_CORE(bh::logs::warning, "Thread <%s> does not exist and cannot be stopped!", name);
        return false;
    }
    // A thread that joined itself would get the system's deadlock error, and
    // the record, already out of the table, would join again when destroyed
    // and end the process: the call is refused instead.
    if (is_calling_thread(*record)) {
        guard.unlock();
        BH_LOG_CORE(bh::logs::error, "Thread <%s> cannot wait for its own end!", name);
        return false;
    }
    table_type::node_type node = threads_.extract(name);
    guard.unlock();
    join_record(node.mapped());
    return true;
}

bool thread_manager::detach_thread(const std::string& name) {
    table_type::node_type node;
    {
        std::lock_guard<std::mutex> guard(lock_);
        node = threads_.extract(name);
    }
    if (!node) return false;
    if (node.mapped().thread.joinable()) node.mapped().thread.detach();
    return true;
}

std::string thread_manager::detach_and_rename(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    table_type::node_type node = threads_.extract(name);
    if (!node) return std::string();
    {
        bhthread& record = node.mapped();
        std::lock_guard<std::mutex> record_guard(record.lock);
        if (record.thread.joinable()) record.thread.detach();
        record.thread = std::thread();
        record.running.store(false, std::memory_order_release);
    }
    // The record keeps its address: a detached thread still writes its running flag.
    std::string renamed;
    do {
        renamed = name + "_detached_" + std::to_string(++detached_);
    } while (threads_.count(renamed) != 0);
    node.key() = renamed;
    threads_.insert(std::move(node));
    return renamed;
}

void thread_manager::destroy() {
    pool_.destroy();

    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(lock_);
        names.reserve(threads_.size());
        for (const auto& entry : threads_) names.push_back(entry.first);
    }
    if (names.empty()) return;

    BH_LOG_CORE(bh::logs::warning, "Not all threads were stopped  (turned off)!   %zd threads are still running:",
                names.size());
    for (const std::string& name : names) {
        BH_LOG_CORE(bh::logs::warning, "... waiting for completion of thread <%s>", name);
        // Each record leaves the table before it is joined, so no other caller
        // can reach it while this one waits.
        table_type::node_type node;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = threads_.find(name);
            if (it != threads_.end() && !is_calling_thread(it->second)) node = threads_.extract(it);
        }
        if (node) join_record(node.mapped());
    }

    // Records added meanwhile are taken out too and joined outside the lock;
    // the caller's own record stays.
    std::vector<table_type::node_type> rest;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (is_calling_thread(it->second)) {
                ++it;
            } else {
                rest.push_back(threads_.extract(it++));
            }
        }
    }
    for (auto& node : rest) join_record(node.mapped());
    rest.clear();

    BH_LOG_CORE(bh::logs::info, "All threads (%zd) closed after waiting for them to complete (execute)", names.size());
}

}  // namespace bh::threads
