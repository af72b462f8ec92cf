// KSAT on CNF files with the figures of its sub-solver techniques: sweeps,
// swept variables, equivalences and units found, definitions extracted and
// the sub-solver's calls and ticks; models are checked against the file.
// With --random N it first measures the sub-solver alone on N random small
// formulas under assumptions, each answer checked by brute force.
//
//     bench_ksat_sweep [--time SECONDS] [--set NAME=VALUE]... [--random N] FILE...

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"
#include "sat/ksat/ksub/ksub.h"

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

// Sub-solver alone: random formulas of 3..12 variables under up to three
// assumptions; returns the number of wrong answers.
int random_formulas(int count) {
    kis::ksat_solver owner;
    owner.statistics.init_statistics();
    owner.random->engine.seed(1);
    auto sub = kis::ksub::ksub_create(&owner);
    std::mt19937 rng(12345);
    int wrong = 0, sat = 0;
    double sub_seconds = 0;
    for (int run = 0; run < count; ++run) {
        const uint32_t vars = 3 + rng() % 10;
        std::vector<std::vector<uint32_t>> clauses(2 + rng() % (4 * vars));
        for (auto& c : clauses) {
            const uint32_t len = 1 + rng() % std::min<uint32_t>(4, vars);
            while (c.size() < len) {
                const uint32_t l = 2 * (rng() % vars) + (rng() & 1u);
                bool dup = false;
                for (uint32_t x : c) dup = dup || (x >> 1) == (l >> 1);
                if (!dup) c.push_back(l);
            }
        }
        std::vector<uint32_t> assumptions(rng() % 4);
        for (auto& a : assumptions) a = 2 * (rng() % vars) + (rng() & 1u);
        const auto start = std::chrono::steady_clock::now();
        sub->clear();
        sub->track_antecedents();
        for (uint32_t i = 0; i < clauses.size(); ++i) sub->add_clause_with_id(i, clauses[i].size(), clauses[i].data());
        for (uint32_t a : assumptions) sub->assume(a);
        const int res = sub->solve();
        if (res == 20) sub->compute_clausal_core(nullptr);
        sub_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool expected = false;
        for (uint32_t x = 0; x < (1u << vars) && !expected; ++x) {
            bool ok = true;
            for (uint32_t a : assumptions) ok = ok && ((x >> (a / 2)) & 1u) != (a & 1u);
            for (const auto& c : clauses) {
                bool s = false;
                for (uint32_t l : c) s = s || ((x >> (l / 2)) & 1u) != (l & 1u);
                ok = ok && s;
            }
            expected = ok;
        }
        if (res != (expected ? 10 : 20)) ++wrong;
        sat += res == 10;
    }
    std::printf("sub-solver: %d formulas (%d satisfiable), %d wrong, %.1f us per solve\n", count, sat, wrong,
                count ? 1e6 * sub_seconds / count : 0.0);
    return wrong;
}

}  // namespace

int main(int argc, char** argv) {
    double limit = 60;
    int random_count = 0;
    std::map<std::string, std::string> settings;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--time" && i + 1 < argc) {
            limit = std::atof(argv[++i]);
        } else if (a == "--random" && i + 1 < argc) {
            random_count = std::atoi(argv[++i]);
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
    if (scope->param_manager.set_values_from_map(settings) != settings.size()) {
        std::fprintf(stderr, "some --set values were not accepted\n");
        return 2;
    }
    int failures = random_count > 0 ? random_formulas(random_count) : 0;
    if (files.empty()) return failures ? 1 : 0;
    std::printf("%-40s %-8s %8s %6s %7s %6s %6s %8s %10s %7s %7s %6s\n", "file", "answer", "seconds", "sweeps",
                "swept", "equiv", "units", "ksub", "ksub_ticks", "defchk", "defext", "defun");
    for (const std::string& path : files) {
        std::vector<int> lits;
        if (!read_cnf(path, lits)) {
            std::printf("%-40s %-8s\n", path.c_str(), "NOFILE");
            continue;
        }
        auto s = std::make_unique<kis::ksat_solver>();
        s->id = 1;
        const auto start = std::chrono::steady_clock::now();
        s->init_solver();
        s->set_search_time_limit(limit);
        bool ok = true;
        for (const int l : lits)
            if (!s->ksat_add(l)) {
                ok = false;
                break;
            }
        const int r = ok ? static_cast<int>(s->ksat_solve()) : 101;
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* answer = r == 10 ? "SAT" : r == 20 ? "UNSAT" : r == 102 ? "TIME" : "ERROR";
        if (r == 10) {
            size_t b = 0;
            for (size_t i = 0; i < lits.size(); ++i) {
                if (lits[i] != 0) continue;
                bool sat = false;
                for (size_t k = b; k < i && !sat; ++k) sat = s->value_of_external_literal(lits[k]) == lits[k];
                if (!sat) {
                    answer = "BADMODEL";
                    ++failures;
                    break;
                }
                b = i + 1;
            }
        }
        auto st = [&](kis::stat_id id) { return static_cast<unsigned long long>(s->statistics.get(id)); };
        std::printf("%-40s %-8s %8.3f %6llu %7llu %6llu %6llu %8llu %10llu %7llu %7llu %6llu\n", path.c_str(), answer,
                    secs, st(kis::stat_id::sweep), st(kis::stat_id::sweep_variables),
                    st(kis::stat_id::sweep_equivalences), st(kis::stat_id::sweep_units), st(kis::stat_id::ksub_solved),
                    st(kis::stat_id::ksub_ticks), st(kis::stat_id::definitions_checked),
                    st(kis::stat_id::definits_extracted), st(kis::stat_id::definition_units));
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
