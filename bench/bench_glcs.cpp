// GLCS on the SAT corpus beside CDST, picosat and cryptominisat5, one run,
// the same time limit per instance. Every answer is checked against
// answers.csv and every model against the clauses. Prints per instance the
// answers and times, then per solver the solved count, total time, PAR-2
// (an unsolved instance counts twice the limit) and, for the engine's own
// solvers, propagations per second.
//
//   bench_glcs [--time SECONDS] [--filter TEXT] [--no-peers] [--no-cdst] [--shard K/N] [--param NAME=VALUE]... [CORPUS_DIR]
//   bench_glcs --incremental FILE [--calls N]
//
// The second form: N solves (default 10000) under random assumptions on one
// instance, with calls per second and the peak memory before and after.
// --shard K/N runs only the instances whose index is K modulo N, so that
// several processes can share the corpus.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "bench_corpus_dir.h"
#include "quiet_services.h"
#include "framework/app_services.h"
#include "framework/sysinfo.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/front/glcs_params.h"

namespace {

using bench::formula;
using bench::instance;
using bench::model_ok;
using bench::parse_dimacs;
using bench::read_answers;
using bench::read_text;

// Runs each selected instance through up to four solvers in turn and scores them against the
// expected answer. Every run function reduces one solver's outcome to a result: 10 for SAT, 20 for
// UNSAT, another value for no verdict, with wall seconds and a model flag that stays true unless a
// SAT model fails the clauses. main passes each result to that solver's tally, which returns the
// word for the table row and keeps the sums for the closing lines. The incremental mode bypasses
// the tallies and solves one formula again and again on a single solver.
struct result {
    int answer = 0;
    double seconds = 0.0;
    uint64_t propagations = 0;
    bool model_ok = true;
};

result run_glcs(const formula& f, double limit) {
    result r;
    // The clock starts before the solver is built, so creating variables and loading clauses count
    // towards the seconds.
    const auto start = std::chrono::steady_clock::now();
    glcs::gs_solver s("bench");
    s.init_parameters();
    s.set_search_time_limit(limit);
    s.reserve_vars(static_cast<uint64_t>(f.vars));
    // All variables are made before the first clause refers to them; DIMACS variable v becomes
    // index v - 1.
    for (int i = 0; i < f.vars; ++i) s.new_var(true, true);
    bh::bh_vector<glcs::Lit> c;
    for (const int lit : f.literals) {
        if (lit) {
            // A literal is twice the variable index, plus one when negative: 3 becomes 4 and -3
            // becomes 5.
            c.push_back(lit > 0 ? 2 * (lit - 1) : 2 * (-lit - 1) + 1);
            continue;
        }
        s.add_clause_internal(c);
        c.clear();
    }
    r.answer = static_cast<int>(s.solve_(false, false));
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.propagations = s.propagations;
    // get_model() is indexed from 0 and its value 0 stands for true, while model_ok asks for
    // variables from 1 and takes a positive value as true; the lambda converts both.
    if (r.answer == 10)
        r.model_ok = model_ok(f, [&s](int v) { return s.get_model()[static_cast<size_t>(v - 1)] == 0 ? 1 : -1; });
    return r;
}

result run_cdst(const formula& f, double limit) {
    result r;
    auto state = std::make_shared<cdst::InternalState>();
    auto ext = std::make_shared<cdst::External>(state);
    state->set_search_time_limit(limit);
    const auto start = std::chrono::steady_clock::now();
    ext->init_vars(f.vars);
    // Literals go in as signed DIMACS numbers, with the 0 that closes each clause passed along
    // too.
    for (const int lit : f.literals) ext->add(lit);
    r.answer = static_cast<int>(ext->solve(false));
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.propagations = state->stats.propagations;
    if (r.answer == 10) {
        // extend() runs before the check reads any variable through model_value().
        ext->extend();
        r.model_ok = model_ok(f, [&ext](int v) { return ext->model_value(v); });
    }
    return r;
}

// A peer program: answer from its "s" line, model from its "v" lines.
result run_peer(const std::string& cmd_prefix, const std::string& path, const formula& f, double limit) {
    result r;
    // The limit is rounded up to whole seconds for timeout: 2.5 becomes 3 and 60 stays 60. A limit
    // of 0.5 becomes 1 and not 0, which timeout would take as no limit at all.
    const std::string cmd =
        "timeout " + std::to_string(static_cast<int>(limit + 0.999)) + " " + cmd_prefix + " '" + path + "' 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    // The answer stays 0 here, which the tally shows as "-" and charges with twice the limit.
    if (!p) return r;
    // Slot 0 is unused, as variables count from 1. A variable that the program never lists keeps
    // 0, which model_ok treats as false.
    std::vector<int> values(static_cast<size_t>(f.vars) + 1, 0);
    std::string line;
    char buf[1 << 16];
    while (std::fgets(buf, sizeof buf, p)) {
        line = buf;
        if (line.rfind("s SATISFIABLE", 0) == 0) r.answer = 10;
        else if (line.rfind("s UNSATISFIABLE", 0) == 0) r.answer = 20;
        else if (line.rfind("v ", 0) == 0) {
            // The 0 that ends the value list is skipped, and a number above f.vars is dropped
            // because it would index past the end of values.
            std::istringstream ss(line.substr(2));
            int x;
            while (ss >> x)
                if (x && std::abs(x) <= f.vars) values[static_cast<size_t>(std::abs(x))] = x > 0 ? 1 : -1;
        }
    }
    // pclose waits for the program to end, so the time is taken after it. The exit status is not
    // used: a run cut off before its "s" line simply keeps answer 0.
    pclose(p);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.answer == 10) r.model_ok = model_ok(f, [&values](int v) { return values[static_cast<size_t>(v)]; });
    return r;
}

bool have_program(const char* name) {
    // The shell exits with 0 when it can resolve the name; the output is discarded to keep it out
    // of the table.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Running score of one solver. total takes in every run, but solved_time and propagations grow
// with solved instances only, so the two can be divided by each other.
struct tally {
    const char* name;
    int solved = 0, wrong = 0, bad = 0;
    double total = 0.0, par2 = 0.0;
    uint64_t propagations = 0;
    double solved_time = 0.0;

    // Books one result, so it must be called once per run, and returns the word for the row. An
    // expected value of 0 means that no answer is known; any verdict then counts as solved unless
    // its model fails. With a limit of 60, a correct answer after 12 s adds 12 to par2, while a
    // timeout, a wrong answer or a bad model adds 120.
    const char* add(const result& r, int expected, double limit) {
        total += r.seconds;
        const bool answered = r.answer == 10 || r.answer == 20;
        if (answered && expected && r.answer != expected) ++wrong;
        if (r.answer == 10 && !r.model_ok) ++bad;
        if (answered && (!expected || r.answer == expected) && r.model_ok) {
            ++solved;
            par2 += r.seconds;
            solved_time += r.seconds;
            propagations += r.propagations;
        } else {
            par2 += 2 * limit;
        }
        // WRONG takes precedence: a SAT answer with a failing model on an UNSAT instance raises
        // both counters but shows this word.
        if (answered && expected && r.answer != expected) return "WRONG";
        if (r.answer == 10 && !r.model_ok) return "BADMODEL";
        return r.answer == 10 ? "SAT" : r.answer == 20 ? "UNSAT" : r.answer == 102 ? "TIME" : "-";
    }
    void print(int count, bool rates) const {
        std::printf("%-15s: %3d of %d solved (%d wrong, %d bad models), total %8.2f s, PAR-2 %9.2f s, solved in %.2f s",
                    name, solved, count, wrong, bad, total, par2, solved_time);
        // Time lost on unsolved instances does not lower the rate. Callers pass rates as false for
        // the peers, whose results leave propagations at 0.
        if (rates && solved_time > 0)
            std::printf(", %.3g propagations/s", static_cast<double>(propagations) / solved_time);
        std::printf("\n");
    }
};

// Loads the file once and keeps the same solver for all calls, so the two memory figures show how
// much it grows as calls add up. No search time limit is set here.
int incremental(const std::string& path, int calls) {
    std::string text;
    if (!read_text(path, text)) {
        std::printf("cannot read %s\n", path.c_str());
        return 1;
    }
    const formula f = parse_dimacs(text);
    glcs::gs_solver s("incremental");
    s.init_parameters();
    for (int i = 0; i < f.vars; ++i) s.new_var(true, true);
    bh::bh_vector<glcs::Lit> c;
    for (const int lit : f.literals) {
        if (lit) {
            c.push_back(lit > 0 ? 2 * (lit - 1) : 2 * (-lit - 1) + 1);
            continue;
        }
        s.add_clause_internal(c);
        c.clear();
    }
    // The fixed seed makes every run draw the same sequence of assumptions.
    std::mt19937 rng(1);
    bh::bh_vector<glcs::Lit> assumptions;
    int sat = 0, unsat = 0, other = 0;
    uint64_t mem_early = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        assumptions.clear();
        // Five draws from 0 to 2 * vars - 1, which covers both signs of every variable. Draws may
        // repeat or contradict each other; a contradicting pair cannot be satisfied, whatever the
        // formula.
        for (int i = 0; i < 5; ++i)
            assumptions.push_back(static_cast<glcs::Lit>(rng() % static_cast<unsigned>(2 * f.vars)));
        const auto r = s.solve(assumptions, false, false);
        if (r == bh::result_status::sat) ++sat;
        else if (r == bh::result_status::unsat) ++unsat;
        else ++other;
        // Sampled a tenth of the way in, so the memory for loading and the first calls is already
        // part of the early figure.
        if (k == calls / 10) mem_early = bh::user_and_system_info::get_app_ram_size(true);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t mem_end = bh::user_and_system_info::get_app_ram_size(true);
    std::printf("incremental %s: %d calls (%d SAT, %d UNSAT, %d other) in %.2f s = %.0f calls/s; "
                "peak memory %.1f MB after %d calls, %.1f MB at the end\n",
                path.c_str(), calls, sat, unsat, other, seconds, calls / seconds,
                static_cast<double>(mem_early) / 1048576.0, calls / 10, static_cast<double>(mem_end) / 1048576.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double limit = 60.0;
    bool peers = true;
    bool with_cdst = true;
    std::string filter, inc_file;
    int calls = 10000;
    int shard = 0, shards = 1;
    bh::store::text_map settings;
    // A bare argument in the loop below replaces this folder.
    std::string dir = bench::default_corpus();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: bench_glcs [--time SECONDS] [--filter TEXT] [--no-peers] [CORPUS_DIR]\n"
                        "       bench_glcs --incremental FILE [--calls N]\n");
            return 0;
        }
        if (a == "--time" && i + 1 < argc) limit = std::atof(argv[++i]);
        else if (a == "--filter" && i + 1 < argc) filter = argv[++i];
        else if (a == "--no-peers") peers = false;
        else if (a == "--no-cdst") with_cdst = false;
        else if (a == "--param" && i + 1 < argc) {
            const std::string kv = argv[++i];
            const size_t eq = kv.find('=');
            if (eq != std::string::npos) settings[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        else if (a == "--incremental" && i + 1 < argc) inc_file = argv[++i];
        else if (a == "--calls" && i + 1 < argc) calls = std::atoi(argv[++i]);
        else if (a == "--shard" && i + 1 < argc) std::sscanf(argv[++i], "%d/%d", &shard, &shards);
        else dir = a;
    }

    bh::services_scope scope;
    bench::quiet_logs(scope);
    // Both solvers' parameters are registered before the --param values are applied, and the
    // values are in place before any solver is built.
    glcs::register_params(scope->param_manager);
    cdst::register_params(scope->param_manager);
    if (!settings.empty()) scope->param_manager.set_values_from_map(settings);
    // Comes before the corpus check because this mode needs only its own file.
    if (!inc_file.empty()) return incremental(inc_file, calls);
    if (!bench::corpus_found("bench_glcs", dir, "sat")) return 2;

    const bool picosat = peers && have_program("picosat");
    const bool second_peer = peers && have_program("cryptominisat5");
    tally t_glcs{"glcs"}, t_cdst{"cdst"}, t_pico{"picosat"}, t_second{"cryptominisat5"};
    const std::vector<instance> list = read_answers(dir + "/answers.csv");
    int count = 0, index = -1;
    std::printf("%-44s %6s %9s %9s %9s %9s %9s %9s %9s %9s\n", "instance", "expect", "glcs", "sec", "cdst", "sec",
                "picosat", "sec", "peer-2", "sec");
    for (const instance& in : list) {
        if (!filter.empty() && in.file.find(filter) == std::string::npos) continue;
        // index advances only for instances that pass the filter, so shards given the same filter
        // split that list without overlap. With 1/3 the instances at index 1, 4, 7 and so on are
        // run.
        if (shards > 1 && ++index % shards != shard) continue;
        std::string text;
        const std::string path = dir + "/sat/" + in.file;
        // An unreadable or malformed file is left out before count rises, so it does not appear as
        // unsolved.
        if (!read_text(path, text)) continue;
        const formula f = parse_dimacs(text);
        if (!f.ok) continue;
        ++count;
        const int expected = in.expected == "SAT" ? 10 : (in.expected == "UNSAT" ? 20 : 0);
        std::printf("%-44s %6s", in.file.c_str(), in.expected.c_str());
        const result g = run_glcs(f, limit);
        std::printf(" %9s %9.3f", t_glcs.add(g, expected, limit), g.seconds);
        if (with_cdst) {
            const result c = run_cdst(f, limit);
            std::printf(" %9s %9.3f", t_cdst.add(c, expected, limit), c.seconds);
        } else {
            std::printf(" %9s %9s", "-", "-");
        }
        if (picosat) {
            const result p = run_peer("picosat", path, f, limit);
            std::printf(" %9s %9.3f", t_pico.add(p, expected, limit), p.seconds);
        }
        if (second_peer) {
            const result p = run_peer("cryptominisat5 --verb 0", path, f, limit);
            std::printf(" %9s %9.3f", t_second.add(p, expected, limit), p.seconds);
        }
        std::printf("\n");
        // Shows each finished row at once, even when the output goes to a file or pipe.
        std::fflush(stdout);
    }
    std::printf("\nlimit %.0f s per instance\n", limit);
    t_glcs.print(count, true);
    if (with_cdst) t_cdst.print(count, true);
    if (picosat) t_pico.print(count, false);
    if (second_peer) t_second.print(count, false);
    // Only a wrong answer or bad model from glcs fails the run; unsolved instances and the other
    // solvers' errors do not.
    return t_glcs.wrong || t_glcs.bad ? 1 : 0;
}
