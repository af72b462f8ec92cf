// Runs the CDST engine on the DIMACS files of the SAT benchmark corpus with
// a time limit per instance, checks answers and models, and prints the
// solved count, the total time and the propagation rate; optionally runs
// picosat on the same files for comparison.
//
//   bench_cdst [--time SECONDS] [--picosat] [--bulk] [--filter TEXT] [--set NAME=VALUE]... [CORPUS_DIR]
//
// --bulk hands each formula in whole (add_clauses) instead of literal by literal.
// --set gives a cdst. parameter a value for every run (repeatable).
//
// CORPUS_DIR (default: shared/bench beside the project) holds sat/ and answers.csv.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "bench_corpus_dir.h"
#include "quiet_services.h"
#include "framework/app_services.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"

namespace {

using bench::formula;
using bench::instance;
using bench::parse_dimacs;
using bench::read_answers;
using bench::peer_result;
using bench::read_text;
using bench::run_picosat;

// Measures one SAT engine over a list of instances and sums what each run reports. main reads the
// options, sets up the services and parameters the engine depends on, then turns each listed file
// into a formula and passes it to run_engine, which builds a new engine, solves, and hands back
// answer, time, counters and model verdict in a run_result. Nothing of an engine outlives its run,
// so the totals are built up from these results alone. The optional peer gets the path of the same
// file rather than the parsed formula, and the same time limit.
struct run_result {
    int answer = 0;
    double seconds = 0.0;
    uint64_t propagations = 0;
    uint64_t conflicts = 0;
    // Stays true unless a satisfiable answer fails the clause check, so it says something only
    // when answer is 10.
    bool model_ok = true;
    uint64_t compactions = 0;
    cdst::InternalState::simplify_counters simp;
};

// Solves f once with a fresh engine. The clock starts after the two objects are built, so seconds
// covers declaring the variables, loading the clauses and solving, but not the model check.
run_result run_engine(const formula& f, double limit, bool bulk) {
    run_result r;
    auto state = std::make_shared<cdst::InternalState>();
    auto ext = std::make_shared<cdst::External>(state);
    // Set before solving, so that the limit already holds when solve begins.
    state->set_search_time_limit(limit);
    const auto start = std::chrono::steady_clock::now();
    ext->init_vars(f.vars);
    // Both ways pass the same flat array, in which a 0 closes each clause: "1 -2 0 3 0" is two
    // clauses. The zeros go through add as well, since they are what separates the clauses.
    if (bulk) ext->add_clauses(f.literals.data(), f.literals.size());
    else
        for (const int lit : f.literals) ext->add(lit);
    r.answer = static_cast<int>(ext->solve(false));
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The counters are copied here because state is local to this call and main needs them
    // afterwards.
    r.propagations = state->stats.propagations;
    r.conflicts = state->conflicts;
    r.simp = state->simp;
    r.compactions = state->compactions;
    if (r.answer == 10) {
        // The model is extended before any value is read, since simplification may have removed
        // variables that the original clauses still mention.
        ext->extend();
        // Holds whether the current clause has a true literal so far. For "1 -2 0" with 1 false
        // and 2 false, -2 has a positive value and sets it; the 0 then accepts the clause and
        // clears it for the next one.
        bool sat = false;
        for (const int lit : f.literals) {
            if (lit) {
                sat = sat || ext->model_value(lit) > 0;
                continue;
            }
            // An empty clause arrives here with sat still false and so fails the model, as no
            // assignment can satisfy it.
            if (!sat) r.model_ok = false;
            sat = false;
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    double limit = 10.0;
    bool picosat = false;
    bool bulk = false;
    std::string filter;
    std::string dir = bench::default_corpus();
    bh::store::text_map settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: bench_cdst [--time SECONDS] [--picosat] [--bulk] [--filter TEXT] [--set NAME=VALUE]... "
                        "[CORPUS_DIR]\n");
            return 0;
        }
        if (a == "--time" && i + 1 < argc) limit = std::atof(argv[++i]);
        else if (a == "--picosat") picosat = true;
        else if (a == "--bulk") bulk = true;
        else if (a == "--filter" && i + 1 < argc) filter = argv[++i];
        else if (a == "--set" && i + 1 < argc) {
            // A setting that cannot be taken ends the program before any instance runs, so no
            // table is printed under the wrong parameters.
            if (!bench::add_setting(argv[++i], settings)) return 2;
        } else dir = a;
    }
    if (!bench::corpus_found("bench_cdst", dir, "sat")) return 2;

    // Lives to the end of main, so the parameters set below stay in place for each engine that the
    // loop creates.
    bh::services_scope scope;
    bench::quiet_logs(scope);
    // Registration comes before the --set values are applied, because the names have to be known
    // by then. The number accepted must equal the number given; one refused value stops the
    // program.
    cdst::register_params(scope->param_manager);
    if (!settings.empty() && scope->param_manager.set_values_from_map(settings) != settings.size()) {
        std::fprintf(stderr, "some --set values were not accepted\n");
        return 2;
    }

    const std::vector<instance> list = read_answers(dir + "/answers.csv");
    int solved = 0, wrong = 0, bad_models = 0, peer_solved = 0, count = 0;
    double total = 0.0, solved_time = 0.0, peer_total = 0.0;
    uint64_t propagations = 0, compactions = 0;
    cdst::InternalState::simplify_counters sum;
    std::printf("%-48s %8s %6s %9s %12s %10s", "instance", "expected", "cdst", "seconds", "conflicts", "props/s");
    if (picosat) std::printf(" %8s %9s", "picosat", "seconds");
    std::printf("\n");
    for (const instance& in : list) {
        if (!filter.empty() && in.file.find(filter) == std::string::npos) continue;
        std::string text;
        const std::string path = dir + "/sat/" + in.file;
        if (!read_text(path, text)) {
            std::printf("%-48s cannot read\n", in.file.c_str());
            continue;
        }
        const formula f = parse_dimacs(text);
        if (!f.ok) {
            std::printf("%-48s cannot parse\n", in.file.c_str());
            continue;
        }
        // Files that could not be read or parsed were left above, so count holds only the
        // instances that are really run.
        ++count;
        const run_result r = run_engine(f, limit, bulk);
        // An expected text other than SAT or UNSAT becomes 0, meaning unknown: an answer for such
        // an instance cannot be wrong and counts as solved.
        const int expected = in.expected == "SAT" ? 10 : (in.expected == "UNSAT" ? 20 : 0);
        const char* answer = r.answer == 10 ? "SAT" : (r.answer == 20 ? "UNSAT" : (r.answer == 102 ? "TIME" : "?"));
        if (r.answer == 10 || r.answer == 20) {
            // A wrong answer is not a solved one, and its time goes into total but not into
            // solved_time. With UNSAT expected, an answer of 10 raises wrong alone.
            if (expected && r.answer != expected) ++wrong;
            else {
                ++solved;
                solved_time += r.seconds;
            }
        }
        // Checked apart from the answer: a run that rightly says SAT with a failing model raises
        // both solved and bad_models.
        if (r.answer == 10 && !r.model_ok) ++bad_models;
        total += r.seconds;
        propagations += r.propagations;
        compactions += r.compactions;
        // simplify_counters is summed field by field, so a counter that should appear in the
        // summary needs its own line here.
        sum.probed += r.simp.probed;
        sum.failed_literals += r.simp.failed_literals;
        sum.hbrs += r.simp.hbrs;
        sum.substituted += r.simp.substituted;
        sum.ternary_added += r.simp.ternary_added;
        sum.duplicates += r.simp.duplicates;
        sum.subsumed += r.simp.subsumed;
        sum.strengthened += r.simp.strengthened;
        sum.vivify_checks += r.simp.vivify_checks;
        sum.vivify_subsumed += r.simp.vivify_subsumed;
        sum.vivify_strengthened += r.simp.vivify_strengthened;
        sum.transred_removed += r.simp.transred_removed;
        sum.transred_failed += r.simp.transred_failed;
        sum.elim_eliminated += r.simp.elim_eliminated;
        sum.elim_resolvents += r.simp.elim_resolvents;
        sum.gates += r.simp.gates;
        // Two counters go into one sum, matching the summary's label "backward subsumed or
        // strengthened".
        sum.elim_backward_subsumed += r.simp.elim_backward_subsumed + r.simp.elim_backward_strengthened;
        sum.cover_rounds += r.simp.cover_rounds;
        sum.cover_asymmetric += r.simp.cover_asymmetric;
        sum.cover_blocked += r.simp.cover_blocked;
        sum.cover_ticks += r.simp.cover_ticks;
        std::printf("%-48s %8s %6s %9.3f %12llu %10.3g", in.file.c_str(), in.expected.c_str(), answer, r.seconds,
                    static_cast<unsigned long long>(r.conflicts),
                    r.seconds > 0 ? static_cast<double>(r.propagations) / r.seconds : 0.0);
        if (r.answer == 10 && !r.model_ok) std::printf(" BAD-MODEL");
        if (expected && (r.answer == 10 || r.answer == 20) && r.answer != expected) std::printf(" WRONG");
        if (picosat) {
            const peer_result p = run_picosat(path, limit);
            // The peer's answer is counted but not compared with the expected one, so this is a
            // count of finished runs.
            if (p.answer == 10 || p.answer == 20) ++peer_solved;
            peer_total += p.seconds;
            std::printf(" %8s %9.3f", p.answer == 10 ? "SAT" : (p.answer == 20 ? "UNSAT" : "-"), p.seconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    // The rate is total propagations over total seconds, not a mean of the rows: 10^6 in 1 s and
    // 10^6 in 3 s give 5*10^5 per second. Runs that hit the limit are part of both sums.
    std::printf("\ncdst: %d of %d solved (%d wrong, %d bad models), total %.2f s (solved %.2f s), %.3g propagations/s\n",
                solved, count, wrong, bad_models, total, solved_time, total > 0 ? static_cast<double>(propagations) / total : 0.0);
    std::printf("cdst techniques: probed %llu, failed literals %llu, hyper binaries %llu, substituted %llu, "
                "ternary resolvents %llu, duplicate binaries %llu, subsumed %llu, strengthened %llu, vivify checks %llu "
                "(subsumed %llu, strengthened %llu), transred removed %llu (failed %llu)\n",
                static_cast<unsigned long long>(sum.probed), static_cast<unsigned long long>(sum.failed_literals),
                static_cast<unsigned long long>(sum.hbrs), static_cast<unsigned long long>(sum.substituted),
                static_cast<unsigned long long>(sum.ternary_added), static_cast<unsigned long long>(sum.duplicates),
                static_cast<unsigned long long>(sum.subsumed), static_cast<unsigned long long>(sum.strengthened),
                static_cast<unsigned long long>(sum.vivify_checks), static_cast<unsigned long long>(sum.vivify_subsumed),
                static_cast<unsigned long long>(sum.vivify_strengthened),
                static_cast<unsigned long long>(sum.transred_removed), static_cast<unsigned long long>(sum.transred_failed));
    std::printf("cdst elimination: eliminated %llu, resolvents %llu, gates %llu, backward subsumed or strengthened %llu\n",
                static_cast<unsigned long long>(sum.elim_eliminated), static_cast<unsigned long long>(sum.elim_resolvents),
                static_cast<unsigned long long>(sum.gates), static_cast<unsigned long long>(sum.elim_backward_subsumed));
    std::printf("cdst covered clauses: rounds %llu, asymmetric %llu, blocked %llu, ticks %llu\n",
                static_cast<unsigned long long>(sum.cover_rounds), static_cast<unsigned long long>(sum.cover_asymmetric),
                static_cast<unsigned long long>(sum.cover_blocked), static_cast<unsigned long long>(sum.cover_ticks));
    std::printf("cdst compaction: compactions %llu\n", static_cast<unsigned long long>(compactions));
    if (picosat) std::printf("picosat: %d of %d solved, total %.2f s\n", peer_solved, count, peer_total);
    // Unsolved instances do not make the run fail; only wrong answers and bad models do.
    return wrong || bad_models ? 1 : 0;
}
