#pragma once
// The SAT corpus for the benchmark programs: answers.csv, DIMACS files (plain
// or gzip) read as flat literal lists, and a model check.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct instance {
    std::string file;
    std::string expected;  // SAT or UNSAT
};

struct formula {
    int vars = 0;
    std::vector<int> literals;  // each clause closed by 0
    bool ok = false;
};

// Whole file as text; .gz files through gzip.
inline bool read_text(const std::string& path, std::string& out) {
    out.clear();
    const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    // The path goes to the shell single-quoted, its own quotes escaped.
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* f = gz ? popen(("gzip -dc " + quoted).c_str(), "r") : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    if (gz) return pclose(f) == 0;
    std::fclose(f);
    return true;
}

inline formula parse_dimacs(const std::string& text) {
    formula f;
    const char* p = text.c_str();
    const char* end = p + text.size();
    bool open = false;
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
        if (p >= end) break;
        if (*p == 'c' || *p == '%') {
            while (p < end && *p != '\n') ++p;
            continue;
        }
        if (*p == 'p') {
            int v = 0, c = 0;
            if (std::sscanf(p, "p cnf %d %d", &v, &c) == 2 && v > f.vars) f.vars = v;
            while (p < end && *p != '\n') ++p;
            continue;
        }
        char* next = nullptr;
        const long lit = std::strtol(p, &next, 10);
        if (next == p) return f;
        p = next;
        f.literals.push_back(static_cast<int>(lit));
        if (lit && std::labs(lit) > f.vars) f.vars = static_cast<int>(std::labs(lit));
        open = lit != 0;
    }
    if (open) f.literals.push_back(0);
    f.ok = true;
    return f;
}

inline std::vector<instance> read_answers(const std::string& csv) {
    std::vector<instance> out;
    std::ifstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string set, file, kind, expected;
        std::getline(ss, set, ',');
        std::getline(ss, file, ',');
        std::getline(ss, kind, ',');
        std::getline(ss, expected, ',');
        if (set == "sat") out.push_back({file, expected});
    }
    return out;
}

// value(v) > 0: variable v true.
template <typename Value>
bool model_ok(const formula& f, Value value) {
    bool sat = false;
    for (const int lit : f.literals) {
        if (lit) {
            sat = sat || (value(std::abs(lit)) > 0) == (lit > 0);
            continue;
        }
        if (!sat) return false;
        sat = false;
    }
    return true;
}

// picosat on a DIMACS file under a time limit: its answer (10, 20, or 0 for
// none) and wall seconds.
struct peer_result {
    int answer = 0;
    double seconds = 0.0;
};

inline peer_result run_picosat(const std::string& path, double limit) {
    peer_result r;
    const std::string cmd = "timeout " + std::to_string(static_cast<int>(limit + 0.999)) + " picosat -n '" + path +
                            "' 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        if (std::strncmp(line, "s SATISFIABLE", 13) == 0) r.answer = 10;
        else if (std::strncmp(line, "s UNSATISFIABLE", 15) == 0) r.answer = 20;
    }
    pclose(p);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// One --set NAME=VALUE argument into a settings map; false after a message
// when the text has no '='.
template <typename Map>
bool add_setting(const std::string& kv, Map& settings) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) {
        std::fprintf(stderr, "--set needs NAME=VALUE, got '%s'\n", kv.c_str());
        return false;
    }
    settings[kv.substr(0, eq)] = kv.substr(eq + 1);
    return true;
}

}  // namespace bench
