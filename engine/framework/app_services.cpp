#include "framework/app_services.h"

#include <cstdio>

#include "framework/log.h"

namespace bh {

std::atomic<app_services_cell*> app_services_instance{nullptr};

void app_services::teardown() {
    profiler.clear();
    dispatcher.stop_all_queues();
    log_manager.close_syslog();
    thread_manager.destroy();
    network_manager.release();
    log_manager.stop();
}

void publish_services(app_services_cell* cell) noexcept { app_services_instance.store(cell, std::memory_order_release); }

void withdraw_services(app_services_cell* cell) noexcept {
    app_services_cell* expected = cell;
    app_services_instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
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
    std::fprintf(stderr, "{%s}%s(%d)|[%s] %s\n", level_tag(level), function ? function : "", line, unit_tag(unit),
                 text ? text : "");
}

}  // namespace logs
}  // namespace bh
