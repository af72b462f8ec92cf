// Cost of a log entry below every threshold, of a file-only entry that
// passes, and of a parameter read. The log file is written in a folder of the
// run's own under the temporary folder, removed at the end.
#include <benchmark/benchmark.h>

#include "bench_temp.h"
#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "framework/log.h"

namespace {

struct bundle {
    // Declared first: the folder goes after the log manager's last write.
    bench::temp_folder folder{"tesmire_bench_log"};
    bh::services_scope scope;
    bundle() {
        scope->param_manager.init();
        bh::register_framework_params(scope->param_manager);
        scope->log_manager.set_console_output(false);
        scope->log_manager.set_debugger_output(false);
    }
};

bundle& shared_bundle() {
    static bundle b;
    return b;
}

void BM_LogFiltered(benchmark::State& state) {
    shared_bundle();
    int i = 0;
    for (auto _ : state) {
        BH_LOG_CORE(bh::logs::trace, "filtered entry %d", i);
        ++i;
    }
}
BENCHMARK(BM_LogFiltered);

void BM_LogFileOnlyPassing(benchmark::State& state) {
    bundle& b = shared_bundle();
    auto& lm = b.scope->log_manager;
    if (b.folder.path.empty() || !lm.set_log_file(b.folder.path + "/run")) {
        state.SkipWithError("no folder for the log file");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        BH_LOG_CORE(bh::logs::file_only, "file entry %d", i);
        ++i;
        if ((i & 1023) == 0) {
            state.PauseTiming();
            lm.flush_log_file();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_LogFileOnlyPassing);

void BM_FormatMessage(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bh::format_message("entry %d of %s", ++i, "bench").length());
}
BENCHMARK(BM_FormatMessage);

void BM_ParamGetBool(benchmark::State& state) {
    auto& pm = shared_bundle().scope->param_manager;
    for (auto _ : state) benchmark::DoNotOptimize(pm.get_bool(bh::params::log_time));
}
BENCHMARK(BM_ParamGetBool);

void BM_ParamGetString(benchmark::State& state) {
    auto& pm = shared_bundle().scope->param_manager;
    for (auto _ : state) benchmark::DoNotOptimize(pm.get_string(bh::params::log_file_folder).size());
}
BENCHMARK(BM_ParamGetString);

}  // namespace

BENCHMARK_MAIN();
