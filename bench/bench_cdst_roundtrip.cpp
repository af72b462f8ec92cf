// Round trip of the CDST preprocessing through a peer: for every instance of
// the SAT corpus, solves with the one-shot limits "preprocessing" 3,
// "conflicts" 0 and "decisions" 0, writes the reduced formula with
// write_dimacs, runs picosat on it and compares its answer with the expected
// one, then continues the CDST solve and checks the extended model on the
// original clauses. cdst.check_internal is on unless --set says otherwise.
//
//   bench_cdst_roundtrip [--time SECONDS] [--filter TEXT] [--part K/N] [--set NAME=VALUE]... [CORPUS_DIR]
//
// --time limits both the peer and the continued CDST solve (default 60; a
// timeout is reported, not counted as a disagreement). --part K/N takes the
// instances K, K+N, K+2N, ... of the list (K from 0), for parallel runs.
//
// CORPUS_DIR (default: shared/bench beside the project) holds sat/ and answers.csv.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "bench_corpus_dir.h"
#include "bench_temp.h"
#include "framework/app_services.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/solver.h"

namespace {

using bench::formula;
using bench::instance;
using bench::peer_result;
using bench::run_picosat;

// Tests that simplifying a formula keeps its answer and that a model can be carried back to the
// original. Each instance gets its own cd_solver, which is stopped after preprocessing, has its
// remaining clauses written to a file for picosat, and is then resumed in the same state. The
// order matters: counters and file must be taken between the two solve calls, since the second
// moves the solver on. Two verdicts come out of each instance, the peer's on the written formula
// and the solver's own, and they are tallied separately.
struct size_count {
    int64_t vars = 0;
    int64_t clauses = 0;
};

// Variables that occur, and clauses.
size_count count_of(const formula& f) {
    size_count c;
    // One flag per variable, indexed by its number from 1 to f.vars, with slot 0 unused; this
    // relies on no literal going beyond f.vars.
    std::vector<char> seen(static_cast<size_t>(f.vars) + 1, 0);
    for (const int lit : f.literals) {
        if (!lit) {
            ++c.clauses;
            continue;
        }
        char& s = seen[static_cast<size_t>(std::abs(lit))];
        // Counts a variable at its first occurrence in either sign: "1 -2 0 2 3 0" gives 3
        // variables and 2 clauses. Variables that the header declares but no clause uses are left
        // out, so before and after compare fairly.
        if (!s) ++c.vars;
        s = 1;
    }
    return c;
}

// Any other code, such as 0 for undecided, shows as a dash.
const char* answer_name(int a) { return a == 10 ? "SAT" : (a == 20 ? "UNSAT" : "-"); }

}  // namespace

int main(int argc, char** argv) {
    double limit = 60.0;
    std::string filter;
    int part = 0, parts = 1;
    std::string dir = bench::default_corpus();
    bh::store::text_map settings;
    // Put in before the arguments are read, so that a --set for the same name comes later and can
    // replace it.
    settings["cdst.check_internal"] = "true";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: bench_cdst_roundtrip [--time SECONDS] [--filter TEXT] [--part K/N] [--set NAME=VALUE]... "
                        "[CORPUS_DIR]\n");
            return 0;
        }
        if (a == "--time" && i + 1 < argc) limit = std::atof(argv[++i]);
        else if (a == "--filter" && i + 1 < argc) filter = argv[++i];
        else if (a == "--part" && i + 1 < argc) {
            // Both numbers must be read and K must lie below N: 3/4 is accepted, while 4/4 and a
            // lone 3 are refused.
            if (std::sscanf(argv[++i], "%d/%d", &part, &parts) != 2 || parts < 1 || part < 0 || part >= parts) {
                std::fprintf(stderr, "--part needs K/N with 0 <= K < N\n");
                return 2;
            }
        } else if (a == "--set" && i + 1 < argc) {
            if (!bench::add_setting(argv[++i], settings)) return 2;
        } else dir = a;
    }
    if (!bench::corpus_found("bench_cdst_roundtrip", dir, "sat")) return 2;

    bh::services_scope scope;
    // Only errors reach the console: a failed internal check shows in the table.
    scope->log_manager.set_console_output(true);
    scope->log_manager.set_console_level(bh::logs::error);
    scope->log_manager.set_debugger_output(false);
    scope->log_manager.set_file_output(false);
    // Parameters are registered before values are given to them. The map holds at least the entry
    // set above, so the check runs even without --set.
    cdst::register_params(scope->param_manager);
    if (scope->param_manager.set_values_from_map(settings) != settings.size()) {
        std::fprintf(stderr, "some --set values were not accepted\n");
        return 2;
    }

    const bench::temp_folder folder("bench_cdst_roundtrip");
    if (folder.path.empty()) {
        std::fprintf(stderr, "bench_cdst_roundtrip: no folder for the written files\n");
        return 2;
    }
    // One file name serves all instances in turn; it lies in a folder of this process, so parallel
    // parts do not overwrite each other's formula.
    const std::string path = folder.path + "/written.cnf";
    const std::vector<instance> list = bench::read_answers(dir + "/answers.csv");
    int count = 0, agree = 0, disagree = 0, peer_timeouts = 0, cdst_right = 0, cdst_wrong = 0, cdst_timeouts = 0;
    int bad_models = 0, write_failures = 0;
    int64_t vars_before = 0, vars_after = 0, clauses_before = 0, clauses_after = 0;
    int64_t eliminated = 0, substituted = 0, fixed = 0;
    double peer_total = 0.0;
    std::printf("%-44s %6s %8s %7s %8s %8s %6s %6s %6s %6s %8s %6s %8s %5s\n", "instance", "expect", "vars", "->", "clauses",
                "->", "elim", "subst", "fixed", "peer", "seconds", "cdst", "seconds", "model");
    for (size_t index = 0; index < list.size(); ++index) {
        const instance& in = list[index];
        // The position in the whole list decides, before the filter is looked at, so an instance
        // belongs to the same part with or without --filter, and the N parts together cover the
        // list once.
        if (static_cast<int>(index % static_cast<size_t>(parts)) != part) continue;
        if (!filter.empty() && in.file.find(filter) == std::string::npos) continue;
        std::string text;
        if (!bench::read_text(dir + "/sat/" + in.file, text)) {
            std::printf("%-44s cannot read\n", in.file.c_str());
            continue;
        }
        const formula f = bench::parse_dimacs(text);
        if (!f.ok) {
            std::printf("%-44s cannot parse\n", in.file.c_str());
            continue;
        }
        ++count;
        const int expected = in.expected == "SAT" ? 10 : (in.expected == "UNSAT" ? 20 : 0);
        // Taken from the parsed input, before the solver sees it, as the base for the reduction
        // figures.
        const size_count before = count_of(f);

        cdst::cd_solver solver;
        solver.reset();
        solver.reserve_vars(f.vars);
        solver.add_clauses(f.literals);
        // This reference is used only within the iteration, while solver is alive.
        cdst::InternalState& internal = *solver.get_internal();
        internal.set_search_time_limit(limit);
        // These limits hold for the next solve call alone. With no conflicts or decisions allowed,
        // that call ends after preprocessing, and the later call runs without them.
        solver.limit("preprocessing", 3);
        solver.limit("conflicts", 0);
        solver.limit("decisions", 0);
        // 0 means still undecided; 10 or 20 means that preprocessing alone found the answer.
        const int first = solver.solve();
        // Read before the solve goes on, so that the numbers describe the same reduced formula
        // that is written below.
        const int64_t elim = internal.vars_eliminated, subst = internal.vars_substituted;
        const int64_t units = internal.stats.vars_fixed_now;

        size_count after;
        peer_result peer;
        const bool written = solver.write_dimacs(path, 0);
        // The reduced size is counted from the file itself, by the same function as the original,
        // so it measures exactly what the peer is given.
        if (written && bench::read_text(path, text)) after = count_of(bench::parse_dimacs(text));
        if (written) peer = run_picosat(path, limit);
        else ++write_failures;
        // Removed before the next instance, so a failed write cannot leave an older formula under
        // this name.
        std::remove(path.c_str());

        const auto start = std::chrono::steady_clock::now();
        // An answer from preprocessing is kept and the second solve skipped, which leaves seconds
        // near 0. Otherwise the same solver continues from its reduced state.
        const int answer = first ? first : solver.solve();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool model = true;
        // The check uses f, the original clauses, so values of eliminated and substituted
        // variables are tested too. Without a SAT answer there is no model, and the flag stays
        // true.
        if (answer == 10) model = bench::model_ok(f, [&solver](int v) { return solver.literal_value(v); });

        if (peer.answer == 0) ++peer_timeouts;
        else if (peer.answer == expected) ++agree;
        else ++disagree;
        // 0 and codes above 20 mean no verdict: 102 goes to cdst_timeouts, while 20 with SAT
        // expected goes to cdst_wrong.
        if (answer == 0 || answer > 20) ++cdst_timeouts;
        else if (answer == expected) ++cdst_right;
        else ++cdst_wrong;
        if (!model) ++bad_models;
        peer_total += peer.seconds;
        vars_before += before.vars;
        vars_after += after.vars;
        clauses_before += before.clauses;
        clauses_after += after.clauses;
        eliminated += elim;
        substituted += subst;
        fixed += units;
        std::printf("%-44s %6s %8lld %7lld %8lld %8lld %6lld %6lld %6lld %6s %8.2f %6s %8.2f %5s", in.file.c_str(),
                    in.expected.c_str(), static_cast<long long>(before.vars), static_cast<long long>(after.vars),
                    static_cast<long long>(before.clauses), static_cast<long long>(after.clauses),
                    static_cast<long long>(elim), static_cast<long long>(subst), static_cast<long long>(units),
                    answer_name(peer.answer), peer.seconds, answer_name(answer), seconds,
                    answer != 10 ? "-" : (model ? "ok" : "BAD"));
        // In this case the second time in the row is not a solving time.
        if (first) std::printf(" (solved in preprocessing)");
        if (!written) std::printf(" WRITE-FAILED");
        if (peer.answer && peer.answer != expected) std::printf(" PEER-DISAGREES");
        if (answer && answer <= 20 && answer != expected) std::printf(" CDST-WRONG");
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\ntotals: instances %d, peer agrees %d, disagrees %d, timeouts %d (%.2f s); cdst right %d, wrong %d, "
                "timeouts %d, bad models %d, write failures %d\n",
                count, agree, disagree, peer_timeouts, peer_total, cdst_right, cdst_wrong, cdst_timeouts, bad_models,
                write_failures);
    std::printf("removed: variables %lld -> %lld (%lld), clauses %lld -> %lld (%lld); eliminated %lld, substituted %lld, "
                "fixed %lld\n",
                static_cast<long long>(vars_before), static_cast<long long>(vars_after),
                static_cast<long long>(vars_before - vars_after), static_cast<long long>(clauses_before),
                static_cast<long long>(clauses_after), static_cast<long long>(clauses_before - clauses_after),
                static_cast<long long>(eliminated), static_cast<long long>(substituted), static_cast<long long>(fixed));
    // Timeouts on either side leave the exit status at 0; a disagreement, a wrong answer, a bad
    // model or a failed write sets it to 1.
    return disagree || cdst_wrong || bad_models || write_failures ? 1 : 0;
}
