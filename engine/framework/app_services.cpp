#include "framework/app_services.h"

#include <cstdio>

#include "framework/log.h"

namespace bh {

std::string app_services::get_app_name() const {
    std::lock_guard<std::mutex> guard(name_lock_);
    return app_name_;
}

void app_services::set_app_name(const std::string& name) {
    std::lock_guard<std::mutex> guard(name_lock_);
    app_name_ = name;
}

std::atomic<app_services_cell*> app_services_instance{nullptr};
constinit thread_local app_services* thread_services = nullptr;

void app_services::teardown() {
    profiler.clear();
    dispatcher.stop_all_queues();
    log_manager.close_syslog();
    thread_manager.destroy();
    network_manager.release();
    log_manager.stop();
}

void publish_services(app_services_cell* cell) noexcept { app_services_instance.store(cell, std::memory_order_release); }

namespace {

// The console switch of the last bundle withdrawn while it was the published
// one: -1 before any, else 0 or 1.
std::atomic<int> withdrawn_console_output{-1};

}  // namespace

void withdraw_services(app_services_cell* cell) noexcept {
    app_services_cell* expected = cell;
    const int console = cell && *cell ? int((*cell)->log_manager.get_console_output()) : -1;
    if (app_services_instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel) && console >= 0)
        withdrawn_console_output.store(console, std::memory_order_release);
}

bool inherited_console_output(bool fallback) noexcept {
    if (app_services_cell* cell = app_services_instance.load(std::memory_order_acquire); cell && *cell)
        return (*cell)->log_manager.get_console_output();
    const int last = withdrawn_console_output.load(std::memory_order_acquire);
    return last < 0 ? fallback : last != 0;
}

services_scope::services_scope() {
    bundle_ = new app_services(nullptr);
    cell_ = new app_services_cell(bundle_);
    publish_services(cell_);
}

services_scope::~services_scope() {
    withdraw_services(cell_);
    delete bundle_;
    delete cell_;
}

namespace logs {

log_manager* current_log_manager() noexcept {
    app_services* s = services();
    return s ? &s->log_manager : nullptr;
}

void write_without_manager(level_type level, unit_type unit, const char* function, int line,
                           const char* text) noexcept {
    write_to_stderr(level, unit, function, line, text);
}

namespace {

bool framework_passes(level_type level, unit_type unit, int verbosity) noexcept {
    log_manager* lm = current_log_manager();
    return lm ? lm->passes(level, unit, verbosity) : level <= error;
}

void framework_write(level_type level, unit_type unit, int verbosity, const char* origin, int line,
                     const char* text) noexcept {
    if (log_manager* lm = current_log_manager()) lm->write(level, unit, verbosity, origin, line, [text](entry_text&) { return text; });
    else write_without_manager(level, unit, origin, line, text);
}

// Entries made below the framework reach the log manager of the current bundle.
const bool sink_installed = (install_log_sink(&framework_passes, &framework_write), true);

}  // namespace

}  // namespace logs
}  // namespace bh
