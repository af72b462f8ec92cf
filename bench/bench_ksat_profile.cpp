// Time share of KSAT's search and inprocessing steps over CNF files, from the
// instance profile, one instance per file on this thread.
//
//     bench_ksat_profile [--time SECONDS] [--level N] [--set NAME=VALUE]... [FILE...]
//
// Prints per file the answer and seconds, then per profile module the summed
// seconds and their share of the summed totals. Without a file it runs the
// SAT files of the benchmark corpus.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus_dir.h"
#include "ksat_bench_util.h"
#include "bench_usage.h"

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_ksat_profile [--time SECONDS] [--level N] [--set NAME=VALUE]... [FILE...]\n"
                             "Per CNF file the answer and seconds, then the summed seconds of each KSAT profile module and its share;\n"
                             "without a file, the SAT files of the benchmark corpus.\n"))
        return 0;
    ksat_bench::options opt;
    std::string level = "3";
    const bool parsed = ksat_bench::parse_options(argc, argv, opt, [&](const std::string& a, int& i) {
        if (a != "--level" || i + 1 >= argc) return false;
        level = argv[++i];
        return true;
    });
    if (!parsed) return 2;
    if (!bench::files_or_corpus("bench_ksat_profile", opt.files)) return 2;
    bh::services_scope scope;
    opt.settings.emplace("ksat.statistics_use", "false");
    opt.settings["ksat.profile_level"] = level;
    if (!ksat_bench::apply_settings(scope, opt.settings)) return 2;
    std::vector<double> sums(kis::profile_module_count, 0.0);
    std::printf("%-40s %-8s %9s\n", "file", "answer", "seconds");
    for (const std::string& path : opt.files) {
        std::vector<int> lits;
        if (!ksat_bench::read_cnf(path, lits)) continue;
        auto s = std::make_unique<kis::ksat_solver>();
        s->id = 1;
        s->init_solver();
        s->set_search_time_limit(opt.limit);
        const int r = ksat_bench::add_and_solve(*s, lits);
        s->profile.update_running();
        for (uint32_t m = 0; m < kis::profile_module_count; ++m) sums[m] += s->profile.modules[m].total;
        const size_t slash = path.find_last_of('/');
        std::printf("%-40s %-8s %9.3f\n", path.substr(slash + 1).c_str(),
                    ksat_bench::answer_name(r),
                    s->profile.modules[static_cast<uint32_t>(kis::kis_profile_module::total)].total);
    }
    const double total = sums[static_cast<uint32_t>(kis::kis_profile_module::total)];
    std::printf("\n%-12s %10s %7s\n", "module", "seconds", "share");
    for (uint32_t m = 0; m < kis::profile_module_count; ++m) {
        if (sums[m] <= 0) continue;
        std::printf("%-12s %10.2f %6.1f%%\n", kis::profile_system().modules[m].name, sums[m],
                    total > 0 ? 100.0 * sums[m] / total : 0.0);
    }
    return 0;
}
