// OPB corpus through the pseudo-Boolean encoders and CDST, next to clasp on
// the same instances (objective removed).
//
//   bench_pbl_opb [name filter] [cdst seconds (60)] [clasp seconds (20)] [shard k/n]
//
// Per file and configuration (default, ADDER) a child process encodes every
// constraint, solves the CNF with CDST and checks the model against every
// parsed constraint; clasp decides the stripped file. One line per run.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "pbl/pbl.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/solver.h"
#include "bench_usage.h"
#include "bench_corpus_dir.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// Picks the corpus files, parses each one and hands its constraints to isolated() twice, once per
// encoder configuration. Each call forks a child that runs encode_and_solve() and sends its
// RunResult back through a pipe, so a crash costs one result and not the whole benchmark. The file
// rewritten by strip_objective() goes to run_clasp(), which takes the answer from clasp's text
// output. Parameters are set before the first fork, so the children inherit them.
double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Crosses the pipe in isolated() as raw bytes, so it must stay trivially copyable: a std::string
// status would send a pointer into the child's memory. A status has room for 15 characters and the
// terminator.
struct RunResult {
    char status[16] = "-";  // SAT, UNSAT, UNKNOWN, ENC-LIMIT, CRASH
    double encode_s = 0, solve_s = 0;
    int64_t clauses = 0, vars = 0;
    int model_ok = -1;  // 1 checked, 0 violated, -1 no model
};

// Adds the weights of the literals true in the model, those literal_value() gives back unchanged.
// For 3 x1 + 2 x2 >= 4 with only x1 true the sum is 3, so the constraint fails.
bool holds(const PBL::PBConstraint& c, cdst::cd_solver& s) {
    int64_t sum = 0;
    for (const auto& wl : c.get_weighted_literals())
        if (s.literal_value(wl.lit) == wl.lit) sum += wl.weight;
    switch (c.get_comparator()) {
        case PBL::Comparator::LEQ: return sum <= c.get_leq();
        case PBL::Comparator::GEQ: return sum >= c.get_geq();
        default: return c.get_geq() <= sum && sum <= c.get_leq();
    }
}

RunResult encode_and_solve(const std::vector<PBL::PBConstraint>& cs, int64_t max_var, bool adder) {
    RunResult r;
    auto config = std::make_shared<PBL::PBConfigClass>();
    if (adder) config->pb_encoder = PBL::PB2CNF_PB_Encoder::ADDER;
    const auto t0 = clock_type::now();
    PBL::VectorClauseDatabase db(config);
    // Auxiliary variables start just above the input's highest id, 11 when max_var is 10, so none
    // collides with an input variable. One manager serves all constraints, which keeps their
    // auxiliaries apart too.
    PBL::AuxVarManager aux(static_cast<int32_t>(max_var) + 1);
    PBL::PB2CNF pb2cnf(config);
    for (const auto& c : cs) pb2cnf.encode(c, db, aux);
    r.encode_s = seconds_since(t0);
    r.clauses = static_cast<int64_t>(db.get_clauses()->size());
    r.vars = aux.next_var - 1;
    const auto t1 = clock_type::now();
    cdst::cd_solver s;
    s.reset();
    s.reserve_vars(static_cast<int>(r.vars));
    // A 0 closes each clause. Loading counts towards solve_s, since t1 is taken before it.
    for (const auto& cl : *db.get_clauses()) {
        for (int32_t l : cl) s.add(l);
        s.add(0);
    }
    const int res = s.solve();
    r.solve_s = seconds_since(t1);
    std::strcpy(r.status, res == 10 ? "SAT" : res == 20 ? "UNSAT" : "UNKNOWN");
    if (res == 10) {
        r.model_ok = 1;
        // The model is tested against the parsed constraints and not the clauses, so a wrong
        // encoding shows up as well as a wrong model.
        for (const auto& c : cs)
            if (!holds(c, s)) r.model_ok = 0;
    }
    return r;
}

// The run in a child with a memory cap and a wall-clock limit.
RunResult isolated(const std::vector<PBL::PBConstraint>& cs, int64_t max_var, bool adder, double limit_s) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        struct rlimit mem {};
        mem.rlim_cur = mem.rlim_max = rlim_t(6) << 30;
        setrlimit(RLIMIT_AS, &mem);
        RunResult r;
        // Covers encoding and solving alike. After a failed allocation r keeps its zero figures,
        // because the assignment did not happen.
        try {
            r = encode_and_solve(cs, max_var, adder);
        } catch (const std::bad_alloc&) {
            std::strcpy(r.status, "ENC-MEM");
        }
        if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
        // _exit skips the stdio flush: the table header may still sit in the buffer copied by
        // fork, and exit() would print it again.
        _exit(0);
    }
    // The parent must drop its write end, or the read() below would wait forever on a child that
    // died without writing, instead of seeing end of file.
    close(fds[1]);
    RunResult r;
    const auto t0 = clock_type::now();
    int status = 0;
    // Polls every 20 ms so that the limit can be enforced. Reading can wait until the child is
    // gone because a RunResult fits in the pipe's buffer, so the child's write does not block.
    for (;;) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (seconds_since(t0) > limit_s) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::strcpy(r.status, "TIMEOUT");
            // A killed child reports nothing, so the encode column carries the whole wall time,
            // whichever stage was running.
            r.encode_s = seconds_since(t0);
            close(fds[0]);
            return r;
        }
        usleep(20000);
    }
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::strcpy(r.status, "CRASH");
    close(fds[0]);
    return r;
}

struct ClaspResult {
    std::string status = "-";
    double seconds = 0;
};

ClaspResult run_clasp(const std::string& stripped, int limit) {
    ClaspResult c;
    const std::string out = stripped + ".out";
    const std::string cmd = "clasp --time-limit=" + std::to_string(limit) + " " + stripped + " > " + out + " 2>&1";
    const auto t0 = clock_type::now();
    const int rc = std::system(cmd.c_str());
    c.seconds = seconds_since(t0);
    std::ifstream in(out);
    std::string line;
    c.status = "UNKNOWN";
    while (std::getline(in, line)) {
        // Whole lines are compared because UNSATISFIABLE contains SATISFIABLE.
        if (line == "s SATISFIABLE" || line == "SATISFIABLE") c.status = "SAT";
        if (line == "s UNSATISFIABLE" || line == "UNSATISFIABLE") c.status = "UNSAT";
    }
    if (rc == -1) c.status = "NO-CLASP";
    return c;
}

std::string strip_objective(const fs::path& file, const fs::path& dir) {
    const fs::path out = dir / file.filename();
    std::ifstream in(file);
    std::ofstream o(out);
    std::string line;
    bool in_objective = false;
    if (std::getline(in, line)) {
        // clasp takes only the two counts on the header line
        std::istringstream h(line);
        std::string star, lv, lc, n, m;
        h >> star >> lv >> n >> lc >> m;
        o << "* #variable= " << n << " #constraint= " << m << '\n';
    }
    while (std::getline(in, line)) {
        // An objective may span lines: everything from the line starting with min: to the first
        // line with a ';' is dropped, both included. A one-line objective sets and clears the flag
        // in the same pass.
        if (!in_objective && line.rfind("min:", 0) == 0) in_objective = true;
        if (in_objective) {
            if (line.find(';') != std::string::npos) in_objective = false;
            continue;
        }
        o << line << '\n';
    }
    return out.string();
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_pbl_opb [NAME_FILTER] [CDST_SECONDS (60)] [CLASP_SECONDS (20)] [SHARD k/n]\n"
                             "The corpus's OPB files through the pseudo-Boolean encoders and CDST, next to clasp on the same files.\n"))
        return 0;
    const std::string filter = argc > 1 ? argv[1] : "";
    const double cdst_limit = argc > 2 ? std::atof(argv[2]) : 60.0;
    const int clasp_limit = argc > 3 ? std::atoi(argv[3]) : 20;
    int shard = 0, shards = 1;
    // k counts from 0: 1/3 keeps the sorted files 1, 4, 7 and so on. An argument that does not
    // parse as k/n runs every file.
    if (argc > 4 && std::sscanf(argv[4], "%d/%d", &shard, &shards) != 2) shards = 1;
    bh::services_scope scope;
    bench::quiet_logs(scope);
    cdst::register_params(scope->param_manager);
    scope->param_manager.set_double(cdst::params::search_time_limit, cdst_limit);

    const std::string root = bench::default_corpus();
    if (!bench::corpus_found("bench_pbl_opb", root, "pb")) return 2;
    const fs::path corpus = fs::path(root) / "pb";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.path().extension() == ".opb" && e.path().filename().string().find(filter) != std::string::npos)
            files.push_back(e.path());
    // Directory order is unspecified, and separate shard processes must agree on each file's index
    // to split the corpus without gaps or overlap.
    std::sort(files.begin(), files.end());
    if (shards > 1) {
        std::vector<fs::path> mine;
        for (size_t i = 0; i < files.size(); ++i)
            if (static_cast<int>(i % static_cast<size_t>(shards)) == shard) mine.push_back(files[i]);
        files.swap(mine);
    }
    const fs::path tmp = fs::temp_directory_path() / ("bench_pbl_opb_" + std::to_string(getpid()));
    fs::create_directories(tmp);

    std::printf("%-52s %5s %5s %5s %4s | %-8s %8s %9s %8s %7s %5s | %-8s %8s %9s %8s %7s %5s | %-7s %6s\n", "file",
                "N", "M", "ok", "obj", "default", "enc s", "clauses", "vars", "cdst s", "model", "adder", "enc s",
                "clauses", "vars", "cdst s", "model", "clasp", "s");
    int disagreements = 0, misses = 0, read_ok = 0, models_bad = 0;
    for (const fs::path& f : files) {
        PBL::PBParser parser;
        const auto cs = parser.parse_file(f.string());
        read_ok += parser.is_ok();
        // The wall limit leaves 120 s beyond the search limit for encoding, loading and checking:
        // 180 s with the default of 60.
        const RunResult d = isolated(cs, parser.get_max_var_id(), false, 120 + cdst_limit);
        const RunResult a = isolated(cs, parser.get_max_var_id(), true, 120 + cdst_limit);
        const ClaspResult c = run_clasp(strip_objective(f, tmp), clasp_limit);
        std::string name = f.filename().string();
        if (name.size() > 52) name = name.substr(0, 49) + "...";
        auto model = [](int m) { return m < 0 ? "-" : m ? "ok" : "BAD"; };
        std::printf(
            "%-52s %5" PRId64 " %5zu %5s %4s | %-8s %8.3f %9" PRId64 " %8" PRId64 " %7.2f %5s | %-8s %8.3f %9" PRId64
            " %8" PRId64 " %7.2f %5s | %-7s %6.2f\n",
            name.c_str(), parser.get_max_var_id(), cs.size(), parser.is_ok() ? "yes" : "NO",
            parser.has_objective_function() ? "yes" : "no", d.status, d.encode_s, d.clauses, d.vars, d.solve_s,
            model(d.model_ok), a.status, a.encode_s, a.clauses, a.vars, a.solve_s, model(a.model_ok),
            c.status.c_str(), c.seconds);
        std::fflush(stdout);
        for (const RunResult* r : {&d, &a}) {
            const std::string s = r->status;
            if ((s == "SAT" && c.status == "UNSAT") || (s == "UNSAT" && c.status == "SAT")) ++disagreements;
            // Counted per run, so one file can add two. TIMEOUT, CRASH, ENC-MEM and UNKNOWN all
            // land here when clasp found an answer.
            if ((c.status == "SAT" || c.status == "UNSAT") && s != "SAT" && s != "UNSAT") ++misses;
            if (r->model_ok == 0) ++models_bad;
        }
    }
    std::printf("files %zu, read ok %d, disagreements %d, runs clasp decided but CDST did not %d, bad models %d\n",
                files.size(), read_ok, disagreements, misses, models_bad);
    std::error_code ec;
    fs::remove_all(tmp, ec);
    // Misses do not change the exit status: 1 means a contradicted answer or a bad model, while 2
    // above means no corpus.
    return disagreements == 0 && models_bad == 0 ? 0 : 1;
}
