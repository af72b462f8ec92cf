// KSAT's walker on CNF files: flips per second of the same walks with the
// termination check reading no clock, reading it for the search time limit,
// and reading it for the time limit and the run's stop hook as well.
//
//     bench_ksat_walk [--walks N] [--repeat N] [--set NAME=VALUE]... [FILE...]
//
// Each mode runs the walks on a fresh solver loaded with the file, so every
// mode makes the same flips; the best time of the repeats counts. Without a
// file it runs the SAT files of the benchmark corpus.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus_dir.h"
#include "bench_usage.h"
#include "framework/clock.h"
#include "framework/stop_request.h"
#include "ksat_bench_util.h"
#include "sat/ksat/engine/statistics.h"

namespace {

struct walk_run {
    double seconds = 0;
    uint64_t flips = 0;
};

bool never_stop(void*) { return false; }

// mode 0: no time limit; 1: the search time limit; 2: the limit and a stop hook.
walk_run walk(const std::vector<int>& lits, int walks, int mode) {
    auto s = std::make_unique<kis::ksat_solver>();
    s->id = 1;
    s->init_solver();
    for (const int l : lits)
        if (!s->ksat_add(l)) return {};
    walk_run out;
    if (s->inconsistent || s->propagate_trail() != nullptr) return out;
    s->set_search_time_limit(mode == 0 ? 0.0 : 86400.0);
    s->solve_start_steady = static_cast<double>(bh::now_us()) / 1e6;
    std::unique_ptr<bh::stop_hook_scope> hook;
    if (mode == 2) hook = std::make_unique<bh::stop_hook_scope>(bh::services()->run_stop, never_stop, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int w = 0; w < walks; ++w) s->run_walker();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.flips = s->statistics.get(kis::stat_id::flipped);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_ksat_walk [--walks N] [--repeat N] [--set NAME=VALUE]... [FILE...]\n"
                             "KSAT's walker on each CNF file: flips per second with no clock read in the termination\n"
                             "check, with the search time limit, and with the limit and a stop hook; each mode makes\n"
                             "the same walks on a fresh solver, the best of the repeats counts. Without a file, the SAT\n"
                             "files of the benchmark corpus.\n"))
        return 0;
    ksat_bench::options opt;
    int walks = 10, repeat = 5;
    const bool parsed = ksat_bench::parse_options(argc, argv, opt, [&](const std::string& a, int& i) {
        if (a == "--walks" && i + 1 < argc)
            walks = std::atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else
            return false;
        return true;
    });
    if (!parsed) return 2;
    if (!bench::files_or_corpus("bench_ksat_walk", opt.files)) return 2;
    bh::services_scope scope;
    opt.settings.emplace("ksat.statistics_use", "false");
    // Long walks: the effort is a thousandfold of a fixed reference.
    opt.settings.emplace("ksat.walk_effort", "1000000");
    opt.settings.emplace("ksat.min_effort", "20");
    opt.settings.emplace("ksat.warm_up_use", "false");
    if (!ksat_bench::apply_settings(scope, opt.settings)) return 2;
    std::printf("%-40s %12s %12s %12s %12s %8s %8s\n", "file", "flips", "none f/s", "limit f/s", "hook f/s",
                "limit %", "hook %");
    for (const std::string& path : opt.files) {
        std::vector<int> lits;
        if (!ksat_bench::read_cnf_or_report(path, lits)) continue;
        double best[3] = {1e300, 1e300, 1e300};
        uint64_t flips = 0;
        for (int r = 0; r < repeat; ++r)
            for (int mode = 0; mode < 3; ++mode) {
                const walk_run w = walk(lits, walks, mode);
                best[mode] = std::min(best[mode], w.seconds);
                flips = w.flips;
            }
        const size_t slash = path.find_last_of('/');
        const auto rate = [&](int m) { return best[m] > 0 ? static_cast<double>(flips) / best[m] : 0.0; };
        const auto cost = [&](int m) { return best[0] > 0 ? 100.0 * (best[m] - best[0]) / best[0] : 0.0; };
        std::printf("%-40s %12llu %12.0f %12.0f %12.0f %8.2f %8.2f\n", path.substr(slash + 1).c_str(),
                    static_cast<unsigned long long>(flips), rate(0), rate(1), rate(2), cost(1), cost(2));
    }
    return 0;
}
