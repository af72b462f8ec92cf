// Time share of KSAT's search and inprocessing steps over CNF files, from the
// instance profile, one instance per file on this thread.
//
//     bench_ksat_profile [--time SECONDS] [--level N] [--set NAME=VALUE]... FILE...
//
// Prints per file the answer and seconds, then per profile module the summed
// seconds and their share of the summed totals.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace {

bool read_cnf(const std::string& path, std::vector<int>& lits) {
    const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    FILE* f = gz ? popen(("zcat '" + path + "'").c_str(), "r") : std::fopen(path.c_str(), "r");
    if (!f) return false;
    int c;
    bool in_clause = false;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == 'c' || c == 'p' || c == '%') {
            while (c != '\n' && c != EOF) c = std::fgetc(f);
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const bool neg = c == '-';
            long v = neg ? 0 : c - '0';
            while ((c = std::fgetc(f)) >= '0' && c <= '9') v = v * 10 + (c - '0');
            lits.push_back(static_cast<int>(neg ? -v : v));
            in_clause = v != 0;
        }
    }
    if (in_clause) lits.push_back(0);
    if (gz)
        pclose(f);
    else
        std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double limit = 60;
    std::string level = "3";
    std::map<std::string, std::string> settings;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--time" && i + 1 < argc) {
            limit = std::atof(argv[++i]);
        } else if (a == "--level" && i + 1 < argc) {
            level = argv[++i];
        } else if (a == "--set" && i + 1 < argc) {
            const std::string kv = argv[++i];
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) return 2;
            settings[kv.substr(0, eq)] = kv.substr(eq + 1);
        } else {
            files.push_back(a);
        }
    }
    bh::services_scope scope;
    scope->log_manager.set_console_output(false);
    scope->log_manager.set_debugger_output(false);
    bh::register_framework_params(scope->param_manager);
    kis::register_params(scope->param_manager);
    settings.emplace("ksat.quiet_mode_use", "true");
    settings.emplace("ksat.statistics_use", "false");
    settings["ksat.profile_level"] = level;
    if (scope->param_manager.set_values_from_map(settings) != settings.size()) {
        std::fprintf(stderr, "some --set values were not accepted\n");
        return 2;
    }
    std::vector<double> sums(kis::profile_module_count, 0.0);
    std::printf("%-40s %-8s %9s\n", "file", "answer", "seconds");
    for (const std::string& path : files) {
        std::vector<int> lits;
        if (!read_cnf(path, lits)) continue;
        auto s = std::make_unique<kis::ksat_solver>();
        s->id = 1;
        s->init_solver();
        s->set_search_time_limit(limit);
        bool ok = true;
        for (const int l : lits)
            if (!s->ksat_add(l)) {
                ok = false;
                break;
            }
        const int r = ok ? static_cast<int>(s->ksat_solve()) : 101;
        s->profile.update_running();
        for (uint32_t m = 0; m < kis::profile_module_count; ++m) sums[m] += s->profile.modules[m].total;
        const size_t slash = path.find_last_of('/');
        std::printf("%-40s %-8s %9.3f\n", path.substr(slash + 1).c_str(),
                    r == 10 ? "SAT" : r == 20 ? "UNSAT" : r == 102 ? "TIME" : "ERROR",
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
