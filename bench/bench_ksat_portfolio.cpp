// The KSAT portfolio on CNF files: wall-clock time per file with 1, 4 or 8
// instances, the peak memory, and the latency from the winner's publish to
// the return of the run.
//
//     bench_ksat_portfolio --instances N --region PCS [--time SECONDS] [FILE...]
//
// Without a file it runs the SAT files of the benchmark corpus.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/framework_params.h"
#include "framework/sysinfo.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "sat/ksat/front/ksat_params.h"
#include "bench_corpus_dir.h"
#include "bench_usage.h"

// Runs the whole portfolio once per CNF file and measures both the wall time and how long the run
// takes to return after an instance has published its answer. All settings go through the
// parameter manager before the first run, so they hold for every file. Each file gets its own
// algorithm object, taken through memory setup, init, input file, run and release in that order.
// The closing line gives the worst latency and the peak memory over all files.
int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_ksat_portfolio [--instances N] [--region PCS] [--time SECONDS] [FILE...]\n"
                             "The KSAT portfolio of N instances (1 by default) on each CNF file: answer, wall seconds, peak memory and\n"
                             "the latency from the winner's publish to the end of the run; without a file, the SAT files of the\n"
                             "benchmark corpus.\n"))
        return 0;
    int instances = 1;
    double limit = 60;
    std::string region;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--instances" && i + 1 < argc)
            instances = std::atoi(argv[++i]);
        else if (a == "--time" && i + 1 < argc)
            limit = std::atof(argv[++i]);
        else if (a == "--region" && i + 1 < argc)
            region = argv[++i];
        else
            files.push_back(a);
    }
    if (!bench::files_or_corpus("bench_ksat_portfolio", files)) return 2;
    bh::services_scope scope;
    bench::quiet_logs(scope);
    bh::register_framework_params(scope->param_manager);
    kis::register_params(scope->param_manager);
    // The values are passed as text. Cooperation between instances is switched on only when there
    // is more than one.
    std::map<std::string, std::string> settings = {
        {"ksat.quiet_mode_use", "true"},
        {"ksat.statistics_use", "false"},
        {"ksat.search_time_limit", std::to_string(limit)},
        {"ksat.one_plus_one_use", instances > 1 ? "true" : "false"},
        {"ksat.instance", std::to_string(instances)},
        {"input_pcs_file", region},
    };
    // The call returns how many settings were accepted; a single one refused stops the program,
    // since the figures would then belong to another configuration.
    if (scope->param_manager.set_values_from_map(settings) != settings.size()) {
        std::fprintf(stderr, "some settings were not accepted\n");
        return 2;
    }
    std::printf("%-40s %-8s %9s %10s\n", "file", "answer", "seconds", "latency-ms");
    double worst_latency = 0;
    for (const std::string& path : files) {
        kis::ksat_algorithm_impl a;
        a.init_memory();
        // A failed init skips this file only, and the loop goes on with the next.
        if (!a.init()) {
            std::printf("%s init failed\n", path.c_str());
            continue;
        }
        a.set_input_cnf_file(path);
        const auto start = std::chrono::steady_clock::now();
        const int r = a.app_main();
        // Read straight after the run returns, and from bh::now_us() because it is compared with
        // published_us, not with the steady clock used for secs.
        const int64_t end_us = bh::now_us();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double latency = 0;
        // Only an instance that holds an answer and a nonzero publish time sets the latency;
        // otherwise it stays 0. Microseconds become milliseconds: a gap of 2500 gives 2.5.
        for (const auto& s : a.solvers)
            if (s && (s->status.load() == 10 || s->status.load() == 20) && s->published_us.load())
                latency = static_cast<double>(end_us - s->published_us.load()) / 1000.0;
        // Runs without a verdict are kept out of the worst case.
        if (r == 10 || r == 20) worst_latency = std::max(worst_latency, latency);
        const char* answer = r == 10 ? "SAT" : r == 20 ? "UNSAT" : r == 102 ? "TIME" : "ERROR";
        const size_t slash = path.find_last_of('/');
        std::printf("%-40s %-8s %9.3f %10.1f\n", path.substr(slash + 1).c_str(), answer, secs, latency);
        std::fflush(stdout);
        // Comes last because the latency loop still reads the solvers.
        a.release();
    }
    // The memory figure belongs to the whole process, so one large file sets it for the entire
    // list.
    std::printf("instances %d: worst publish-to-return latency %.1f ms, peak memory %.1f MB\n", instances, worst_latency,
                static_cast<double>(bh::user_and_system_info::get_app_ram_size(true)) / 1048576.0);
    return 0;
}
