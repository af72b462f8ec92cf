#pragma once
// The services of a benchmark run: no log output on the console, the
// debugger or a file, so only the benchmark's own table is printed.

#include "framework/app_services.h"
#include "framework/framework_params.h"

namespace bench {

inline void quiet_logs(bh::services_scope& scope) {
    scope->log_manager.set_console_output(false);
    scope->log_manager.set_debugger_output(false);
    scope->log_manager.set_file_output(false);
}

// Quiet logs that keep the warnings and errors, in memory only (no log file
// is named, so none is written): a program counts the reports it looks for
// among them.
inline void quiet_logs_keeping_warnings(bh::services_scope& scope) {
    quiet_logs(scope);
    scope->log_manager.set_file_level(bh::logs::warning);
    scope->log_manager.set_file_output(true);
}

// A scope with the framework's parameters registered and its logs quiet.
struct quiet_bundle {
    bh::services_scope scope;
    quiet_bundle() {
        scope->param_manager.init();
        bh::register_framework_params(scope->param_manager);
        quiet_logs(scope);
    }
};

}  // namespace bench
