#pragma once
// Shared pieces of the KSAT benchmark programs: DIMACS reading (plain or
// gzip), the common command-line options, the parameter setup, and running
// one formula through a fresh solver.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"
#include "sat/ksat/proof/checker.h"

namespace ksat_bench {

// Literals of a CNF file as one flat list, each clause closed by 0.
inline bool read_cnf(const std::string& path, std::vector<int>& lits) {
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

// read_cnf, printing the file as NOFILE when it cannot be read.
inline bool read_cnf_or_report(const std::string& path, std::vector<int>& lits) {
    if (read_cnf(path, lits)) return true;
    std::printf("%-40s %-8s\n", path.c_str(), "NOFILE");
    return false;
}

// The same file as one vector per clause.
inline bool read_cnf(const std::string& path, std::vector<std::vector<int>>& clauses) {
    std::vector<int> lits;
    if (!read_cnf(path, lits)) return false;
    std::vector<int> cur;
    for (const int l : lits) {
        if (l == 0) {
            clauses.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(l);
        }
    }
    return true;
}

struct options {
    double limit = 60;
    std::map<std::string, std::string> settings;
    std::vector<std::string> files;
};

// --time SECONDS, --set NAME=VALUE and file names; `extra(arg, i)` takes a
// program's own options (returns true when it used argv[i], moving i past
// any value). False on a --set without '='.
inline bool parse_options(int argc, char** argv, options& o,
                          const std::function<bool(const std::string&, int&)>& extra = {}) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--time" && i + 1 < argc) {
            o.limit = std::atof(argv[++i]);
        } else if (a == "--set" && i + 1 < argc) {
            const std::string kv = argv[++i];
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) return false;
            o.settings[kv.substr(0, eq)] = kv.substr(eq + 1);
        } else if (!extra || !extra(a, i)) {
            o.files.push_back(a);
        }
    }
    return true;
}

// Silences the scope's console, registers the parameters and applies the
// settings (quiet mode unless set); false (with a message) if any is refused.
inline bool apply_settings(bh::services_scope& scope, std::map<std::string, std::string> settings) {
    bench::quiet_logs(scope);
    bh::register_framework_params(scope->param_manager);
    kis::register_params(scope->param_manager);
    settings.emplace("ksat.quiet_mode_use", "true");
    if (scope->param_manager.set_values_from_map(settings) != settings.size()) {
        std::fprintf(stderr, "some --set values were not accepted\n");
        return false;
    }
    return true;
}

// Adds the flat literal list to an initialised solver and solves: 10, 20,
// 102 (time), or 101 when adding failed.
inline int add_and_solve(kis::ksat_solver& s, const std::vector<int>& lits) {
    for (const int l : lits)
        if (!s.ksat_add(l)) return 101;
    return static_cast<int>(s.ksat_solve());
}

inline const char* answer_name(int r) { return r == 10 ? "SAT" : r == 20 ? "UNSAT" : r == 102 ? "TIME" : "ERROR"; }

// True when the solver's model satisfies every clause of the flat list.
inline bool model_satisfies(kis::ksat_solver& s, const std::vector<int>& lits) {
    size_t b = 0;
    for (size_t i = 0; i < lits.size(); ++i) {
        if (lits[i] != 0) continue;
        bool sat = false;
        for (size_t k = b; k < i && !sat; ++k) sat = s.value_of_external_literal(lits[k]) == lits[k];
        if (!sat) return false;
        b = i + 1;
    }
    return true;
}

// A model of the flat list: every clause satisfied, and the instance's own
// check in debug mode.
inline bool model_checks(kis::ksat_solver& s, const std::vector<int>& lits) {
    if (s.debug_mode && !s.ksat_check_satisfying_assignment()) return false;
    return model_satisfies(s, lits);
}

// Lines the instance's checker could not derive (the checker runs in debug
// mode with ksat.check_level above 0), counted by the checker itself: the
// programs keep no log.
inline uint64_t checker_failures(const kis::ksat_solver& s) { return s.checker ? s.checker->failed : 0; }

}  // namespace ksat_bench
