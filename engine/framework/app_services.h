#pragma once
// The services bundle: one instance of every framework service, published
// process-wide through one pointer to an owner cell. Each application's
// operations (and the threads and pool tasks they start) use that
// application's own bundle through a per-thread pointer instead.

#include <atomic>
#include <mutex>
#include <string>

#include "framework/dispatcher.h"
#include "framework/file_system.h"
#include "framework/log_manager.h"
#include "framework/network_manager.h"
#include "framework/param_manager.h"
#include "framework/profiler.h"
#include "framework/stop_request.h"
#include "framework/thread_manager.h"
#include "framework/timer.h"

namespace bh {

class application;

// Members are built in this order and destroyed in the reverse one.
struct app_services {
    explicit app_services(application* owner = nullptr) : app(owner) {}
    app_services(const app_services&) = delete;
    app_services& operator=(const app_services&) = delete;

    // Explicit teardown before the members are destroyed: statistics,
    // events, syslog, threads, network, then the log manager's last flush.
    void teardown();

    // Name of the owning application, as syslog lines carry it.
    std::string get_app_name() const;
    void set_app_name(const std::string& name);

    application* app;
    events::dispatcher dispatcher;
    fs::file_system file_system;
    logs::log_manager log_manager;
    net::network_manager network_manager;
    store::param_manager param_manager;
    stat::profiler profiler;
    threads::thread_manager thread_manager;
    // Early end of the current run; cleared when a run starts.
    stop_request run_stop;

private:
    mutable std::mutex name_lock_;
    std::string app_name_ = "tesmire";
};

// The owner cell: a heap cell holding the bundle.
using app_services_cell = app_services*;

// Published cell; null while no bundle exists.
extern std::atomic<app_services_cell*> app_services_instance;

// The bundle of the manager whose operation runs on this thread; null outside
// any manager. Threads and pool tasks started by the framework take the
// starter's value.
extern constinit thread_local app_services* thread_services;

// The calling thread's bundle when one is set, else the published one (or null).
inline app_services* services() noexcept {
    if (app_services* own = thread_services) return own;
    app_services_cell* cell = app_services_instance.load(std::memory_order_acquire);
    return cell ? *cell : nullptr;
}

// Whether the current run is to end now: its stop request is set, or the
// deadline (framework clock; 0 for none) has passed.
inline bool run_should_end(int64_t deadline) noexcept {
    app_services* s = services();
    return (s && s->run_stop.poll()) || (deadline != 0 && events::timer::now() >= deadline);
}

// Sets the calling thread's bundle for its lifetime and puts the earlier one
// back at its end.
class services_use {
public:
    explicit services_use(app_services* bundle) noexcept : earlier_(thread_services) { thread_services = bundle; }
    ~services_use() { thread_services = earlier_; }
    services_use(const services_use&) = delete;
    services_use& operator=(const services_use&) = delete;

private:
    app_services* earlier_;
};

// Publishes a cell (replacing any earlier one).
void publish_services(app_services_cell* cell) noexcept;
// Withdraws the cell only when it is still the published one.
void withdraw_services(app_services_cell* cell) noexcept;
// The console switch a new bundle starts with: the published bundle's, else
// that of the last one withdrawn while published (a thread outside any
// manager then logs no louder than the managers before), else fallback.
bool inherited_console_output(bool fallback) noexcept;

// A bundle with its own cell, published for its lifetime. Tests and tools
// that run without an application use it.
class services_scope {
public:
    services_scope();
    ~services_scope();
    services_scope(const services_scope&) = delete;
    services_scope& operator=(const services_scope&) = delete;
    app_services& operator*() noexcept { return *bundle_; }
    app_services* operator->() noexcept { return bundle_; }

private:
    app_services* bundle_;
    app_services_cell* cell_;
};

}  // namespace bh
