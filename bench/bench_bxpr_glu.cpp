// Runs the expression library's small solver glu::Solver on the uniform
// random 3-SAT files (uf*, uuf*, up to 250 variables) of the SAT corpus,
// loaded as clauses, checks every answer against answers.csv and every model
// against the clauses, and runs picosat on the same files in the same run.
//
//   bench_bxpr_glu [--no-picosat] [--filter TEXT] [CORPUS_DIR]
//
// CORPUS_DIR (default: shared/bench beside the project) holds sat/ and answers.csv.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bxpr/glu_solver.h"
#include "bench_corpus_dir.h"

namespace {

// Compares two SAT solvers file by file, one called in-process and one run as a child process.
// main first collects file names and expected answers from the CSV, then parses each file into a
// cnf, feeds its clauses to a new glu::Solver, times the solve and checks the result before
// run_picosat gets the same path. The parsed clauses are kept after loading because the model
// check reads them again. Answers from both sides become the strings SAT and UNSAT, so they
// compare directly with the CSV text.
struct cnf {
    int vars = 0;
    std::vector<std::vector<int>> clauses;
};

// Appends to f without clearing it, so the caller passes a fresh cnf. A clause ends at a 0, not at
// a line end: cur lives across lines, so "1 -2" followed by "3 0" gives the single clause {1, -2,
// 3}.
bool read_cnf(const std::string& path, cnf& f) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::vector<int> cur;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'c' || line[0] == '%') continue;
        if (line[0] == 'p') {
            std::istringstream ss(line);
            std::string p, kind;
            int m = 0;
            ss >> p >> kind >> f.vars >> m;
            f.clauses.reserve(static_cast<size_t>(m));
            continue;
        }
        std::istringstream ss(line);
        int lit;
        while (ss >> lit) {
            if (lit == 0) {
                f.clauses.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(lit);
            }
        }
    }
    // Keeps a last clause that has no closing 0 before the end of the file.
    if (!cur.empty()) f.clauses.push_back(cur);
    // Without a p line vars stays 0, so such a file counts as unreadable even if it held clauses.
    return f.vars > 0;
}

// uf250-01.cnf leaves i at 2 and passes because a digit follows; ufo.cnf fails, and so does a bare
// uuf, which the size test stops.
bool is_uniform_3sat(const std::string& file) {
    size_t i = 0;
    if (file.compare(0, 3, "uuf") == 0)
        i = 3;
    else if (file.compare(0, 2, "uf") == 0)
        i = 2;
    else
        return false;
    return i < file.size() && file[i] >= '0' && file[i] <= '9';
}

struct peer_result {
    // 0 means no status line was seen; 10 and 20 are the usual SAT solver codes for satisfiable
    // and unsatisfiable.
    int answer = 0;
    double seconds = 0;
};

peer_result run_picosat(const std::string& path) {
    peer_result r;
    // -n keeps picosat from printing the satisfying assignment, as only the status line is used
    // here.
    const std::string cmd = "picosat -n '" + path + "' 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        if (std::strncmp(line, "s SATISFIABLE", 13) == 0)
            r.answer = 10;
        else if (std::strncmp(line, "s UNSATISFIABLE", 15) == 0)
            r.answer = 20;
    }
    // pclose waits for the child to end, so the time taken after it spans the whole process,
    // parsing included.
    pclose(p);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    bool picosat = true;
    std::string filter;
    std::string dir = bench::default_corpus();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: bench_bxpr_glu [--no-picosat] [--filter TEXT] [CORPUS_DIR]\n");
            return 0;
        }
        if (a == "--no-picosat")
            picosat = false;
        else if (a == "--filter" && i + 1 < argc)
            filter = argv[++i];
        else
            dir = a;
    }

    if (picosat && std::system("command -v picosat > /dev/null 2>&1") != 0) {
        std::printf("picosat not found: running glu alone\n");
        picosat = false;
    }

    if (!bench::corpus_found("bench_bxpr_glu", dir, "sat")) return 2;
    std::ifstream answers(dir + "/answers.csv");
    if (!answers) {
        std::fprintf(stderr, "cannot read %s/answers.csv\n", dir.c_str());
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> files;
    std::string line;
    while (std::getline(answers, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, ',')) cols.push_back(col);
        // A row whose fourth field is last and empty splits into three columns and is dropped
        // here, like the rows of other suites.
        if (cols.size() < 4 || cols[0] != "sat" || !is_uniform_3sat(cols[1])) continue;
        if (!filter.empty() && cols[1].find(filter) == std::string::npos) continue;
        files.emplace_back(cols[1], cols[3]);
    }

    std::printf("%-18s %5s %6s %8s %9s %9s %11s %13s", "file", "vars", "expect", "glu", "solve s", "total s", "conflicts",
                "propagations");
    if (picosat) std::printf(" %8s %9s", "picosat", "seconds");
    std::printf("\n");

    int count = 0, wrong = 0, bad_models = 0, peer_wrong = 0;
    double glu_solve = 0, glu_total = 0, peer_total = 0;
    for (const auto& [file, expected] : files) {
        const std::string path = dir + "/sat/" + file;
        // t0 precedes the parsing so that total_s covers reading, loading and solving, which is
        // comparable with picosat's process time; solve_s starts at t1 and leaves loading out.
        const auto t0 = std::chrono::steady_clock::now();
        cnf f;
        if (!read_cnf(path, f) || f.vars > 250) continue;
        ++count;
        glu::Solver s;
        for (int v = 0; v < f.vars; ++v) s.new_var(true, true);
        std::vector<glu::Lit> lits;
        for (const auto& c : f.clauses) {
            lits.clear();
            // DIMACS numbers variables from 1, the solver from 0: -3 becomes variable 2 with the
            // sign flag true, and 3 the same variable with false.
            for (int d : c) lits.push_back(glu::mk_lit(std::abs(d) - 1, d < 0));
            s.add_clause(lits);
        }
        const auto t1 = std::chrono::steady_clock::now();
        const glu::lbool r = s.solve();
        const auto t2 = std::chrono::steady_clock::now();
        const double solve_s = std::chrono::duration<double>(t2 - t1).count();
        const double total_s = std::chrono::duration<double>(t2 - t0).count();
        glu_solve += solve_s;
        glu_total += total_s;
        const char* answer = r == glu::l_True ? "SAT" : "UNSAT";
        if (expected != answer) ++wrong;
        if (r == glu::l_True) {
            for (const auto& c : f.clauses) {
                bool ok = false;
                // A positive literal needs l_True and a negative one l_False, so a variable with
                // neither value satisfies no literal.
                for (int d : c) ok = ok || (s.model()[std::abs(d) - 1] == (d > 0 ? glu::l_True : glu::l_False));
                if (!ok) {
                    // One failed clause settles it: a file adds at most 1 to bad_models.
                    ++bad_models;
                    break;
                }
            }
        }
        std::printf("%-18s %5d %6s %8s %9.4f %9.4f %11llu %13llu", file.c_str(), f.vars, expected.c_str(), answer, solve_s,
                    total_s, static_cast<unsigned long long>(s.conflicts()),
                    static_cast<unsigned long long>(s.propagations()));
        if (picosat) {
            const peer_result p = run_picosat(path);
            peer_total += p.seconds;
            const char* pa = p.answer == 10 ? "SAT" : (p.answer == 20 ? "UNSAT" : "-");
            // A picosat run without a status line yields "-", which differs from the expected text
            // and so counts as wrong too.
            if (expected != pa) ++peer_wrong;
            std::printf(" %8s %9.4f", pa, p.seconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\nglu: %d files, %d wrong, %d bad models, solve %.3f s, total with loading %.3f s\n", count, wrong,
                bad_models, glu_solve, glu_total);
    if (picosat) {
        std::printf("picosat: %d wrong, total %.3f s (wall time of the process)\n", peer_wrong, peer_total);
        if (peer_total > 0) std::printf("ratio glu total / picosat: %.2f\n", glu_total / peer_total);
    }
    // Only glu's results decide the exit status; peer_wrong is just printed.
    return wrong || bad_models ? 1 : 0;
}
