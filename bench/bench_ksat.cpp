// KSAT on CNF files, one instance each, on this thread: answer, time,
// propagations per second; every model checked against the file.
//
//     bench_ksat [--time SECONDS] [--set NAME=VALUE]... [--proof PREFIX [--text]] FILE...
//
// Prints one line per file: name, answer (SAT, UNSAT, TIME, ERROR, BADMODEL),
// seconds, conflicts, propagations per second.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"
#include "sat/ksat/proof/proof.h"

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
    std::map<std::string, std::string> settings;
    std::vector<std::string> files;
    std::string proof_prefix;
    bool text_proof = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--time" && i + 1 < argc)
            limit = std::atof(argv[++i]);
        else if (a == "--set" && i + 1 < argc) {
            const std::string kv = argv[++i];
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) return 2;
            settings[kv.substr(0, eq)] = kv.substr(eq + 1);
        } else if (a == "--proof" && i + 1 < argc)
            proof_prefix = argv[++i];
        else if (a == "--text")
            text_proof = true;
        else
            files.push_back(a);
    }
    bh::services_scope scope;
    scope->log_manager.set_console_output(false);
    scope->log_manager.set_debugger_output(false);
    // File output stays off; the pending records are counted for checker
    // and model-check errors.
    bh::register_framework_params(scope->param_manager);
    kis::register_params(scope->param_manager);
    settings.emplace("ksat.quiet_mode_use", "true");
    settings.emplace("ksat.statistics_use", "false");
    if (!proof_prefix.empty()) settings["ksat.proof_use"] = "true";
    if (scope->param_manager.set_values_from_map(settings) != settings.size()) {
        std::fprintf(stderr, "some --set values were not accepted\n");
        return 2;
    }
    std::printf("%-40s %-8s %9s %10s %12s\n", "file", "answer", "seconds", "conflicts", "props/s");
    int index = 0;
    size_t seen = 0, check_errors = 0;
    for (const std::string& path : files) {
        ++index;
        std::vector<int> lits;
        if (!read_cnf(path, lits)) {
            std::printf("%-40s %-8s\n", path.c_str(), "NOFILE");
            continue;
        }
        auto s = std::make_unique<kis::ksat_solver>();
        s->id = 1;
        if (!proof_prefix.empty()) {
            s->instance_settings.proof_file_name = proof_prefix + std::to_string(index) + (text_proof ? ".drat" : ".bdrat");
            s->instance_settings.proof_format = text_proof ? static_cast<uint32_t>(-1) : 0;
        }
        const auto start = std::chrono::steady_clock::now();
        s->init_solver();
        s->set_search_time_limit(limit);
        if (!proof_prefix.empty()) s->write_proof();
        bool ok = true;
        for (const int l : lits)
            if (!s->ksat_add(l)) {
                ok = false;
                break;
            }
        int r = ok ? static_cast<int>(s->ksat_solve()) : 101;
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* answer = r == 10 ? "SAT" : r == 20 ? "UNSAT" : r == 102 ? "TIME" : "ERROR";
        if (r == 10) {
            if (s->debug_mode && !s->ksat_check_satisfying_assignment()) answer = "BADMODEL";
            size_t b = 0;
            for (size_t i = 0; i < lits.size(); ++i) {
                if (lits[i] != 0) continue;
                bool sat = false;
                for (size_t k = b; k < i && !sat; ++k) sat = s->value_of_external_literal(lits[k]) == lits[k];
                if (!sat) answer = "BADMODEL";
                b = i + 1;
            }
        }
        s->release_proof();
        const size_t slash = path.find_last_of('/');
        const uint64_t props = s->statistics.get(kis::stat_id::propagations);
        std::printf("%-40s %-8s %9.3f %10llu %12.0f\n", path.substr(slash + 1).c_str(), answer, secs,
                    static_cast<unsigned long long>(s->statistics.get(kis::stat_id::conflicts)),
                    secs > 0 ? static_cast<double>(props) / secs : 0.0);
        {
            const auto records = scope->log_manager.pending_file_records_copy();
            for (size_t r = seen; r < records.size(); ++r) {
                const char* t = records[r].text.c_str();
                if (std::strstr(t, "Failed to check") || std::strstr(t, "unsatisfied clause")) ++check_errors;
            }
            seen = records.size();
        }
        if (std::getenv("BENCH_KSAT_DETAIL"))
            std::printf("  ticks %llu propagations %llu redundant %llu reductions %llu restarts %llu arena %llu words "
                        "decisions %llu minimized %llu learned-literals %llu switched %llu watch-units %llu free %llu shrunken %llu "
                        "strengthened %llu\n",
                        (unsigned long long)s->statistics.get(kis::stat_id::search_ticks), (unsigned long long)props,
                        (unsigned long long)s->statistics.get(kis::stat_id::clauses_redundant),
                        (unsigned long long)s->statistics.get(kis::stat_id::reductions),
                        (unsigned long long)s->statistics.get(kis::stat_id::restarts),
                        (unsigned long long)s->arena.size(),
                        (unsigned long long)s->statistics.get(kis::stat_id::decisions),
                        (unsigned long long)s->statistics.get(kis::stat_id::literals_minimized),
                        (unsigned long long)s->statistics.get(kis::stat_id::literals_learned),
                        (unsigned long long)s->statistics.get(kis::stat_id::switched_modes),
                        (unsigned long long)s->watch_store.size(), (unsigned long long)s->watch_store.usable,
                        (unsigned long long)s->statistics.get(kis::stat_id::literals_shrunken),
                        (unsigned long long)s->statistics.get(kis::stat_id::on_fly_strengthened));
        std::fflush(stdout);
    }
    std::printf("checker and model-check errors: %zu\n", check_errors);
    return check_errors ? 1 : 0;
}
