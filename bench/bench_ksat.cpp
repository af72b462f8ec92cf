// KSAT on CNF files, one instance each, on this thread: answer, time,
// propagations per second; every model checked against the file.
//
//     bench_ksat [--time SECONDS] [--set NAME=VALUE]... [--proof PREFIX [--text]] [FILE...]
//
// Without a file it runs the SAT files of the benchmark corpus.
// Prints one line per file: name, answer (SAT, UNSAT, TIME, ERROR, BADMODEL),
// seconds, conflicts, propagations per second.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus_dir.h"
#include "ksat_bench_util.h"
#include "sat/ksat/proof/proof.h"
#include "bench_usage.h"

// Solves each CNF file with a fresh solver on the calling thread and prints one line per file,
// optionally writing a proof for each. Options and settings are dealt with first, since the
// settings must be applied before a solver is built. For every file the order is then load,
// initialise, solve, check, release the proof and print. Failures from the checker and from the
// model check add up over all files and decide the exit code, while bad options, a missing corpus
// or rejected settings return 2 before any solving.
int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_ksat [--time SECONDS] [--set NAME=VALUE]... [--proof PREFIX [--text]] [FILE...]\n"
                             "KSAT on each CNF file, one instance on this thread: answer, seconds, conflicts, propagations per second;\n"
                             "every model is checked against the file. Without a file, the SAT files of the benchmark corpus.\n"))
        return 0;
    ksat_bench::options opt;
    std::string proof_prefix;
    bool text_proof = false;
    // The callback handles the options that belong to this program alone. It moves i past the
    // value of --proof and returns false for whatever it does not know.
    const bool parsed = ksat_bench::parse_options(argc, argv, opt, [&](const std::string& a, int& i) {
        if (a == "--proof" && i + 1 < argc)
            proof_prefix = argv[++i];
        else if (a == "--text")
            text_proof = true;
        else
            return false;
        return true;
    });
    if (!parsed) return 2;
    if (!bench::files_or_corpus("bench_ksat", opt.files)) return 2;
    bh::services_scope scope;
    // emplace leaves a value that is already in the map, so an explicit setting wins over this
    // default. The proof setting below is assigned instead, so --proof overrides an earlier value.
    opt.settings.emplace("ksat.statistics_use", "false");
    if (!proof_prefix.empty()) opt.settings["ksat.proof_use"] = "true";
    if (!ksat_bench::apply_settings(scope, opt.settings)) return 2;
    std::printf("%-40s %-8s %9s %10s %12s\n", "file", "answer", "seconds", "conflicts", "props/s");
    int index = 0;
    uint64_t check_errors = 0;
    for (const std::string& path : opt.files) {
        // Advances before the file is read, so the number in a proof name is the file's position
        // in the list even when earlier files were skipped: the third file with --text gives
        // PREFIX3.drat.
        ++index;
        std::vector<int> lits;
        if (!ksat_bench::read_cnf_or_report(path, lits)) continue;
        // A new solver per file keeps statistics and learned clauses from carrying over to the
        // next one.
        auto s = std::make_unique<kis::ksat_solver>();
        s->id = 1;
        if (!proof_prefix.empty()) {
            s->instance_settings.proof_file_name = proof_prefix + std::to_string(index) + (text_proof ? ".drat" : ".bdrat");
            s->instance_settings.proof_format = text_proof ? static_cast<uint32_t>(-1) : 0;
        }
        // The time covers initialisation and adding the clauses as well as the search, but not
        // reading the file.
        const auto start = std::chrono::steady_clock::now();
        s->init_solver();
        s->set_search_time_limit(opt.limit);
        // Comes after the proof's name and format are set and before the first clause is added.
        if (!proof_prefix.empty()) s->write_proof();
        const int r = ksat_bench::add_and_solve(*s, lits);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* answer = ksat_bench::answer_name(r);
        // Counted where they are found: the checker's failed lines and the
        // model checks (the log is off).
        const bool bad_model = r == 10 && !ksat_bench::model_checks(*s, lits);
        // Replaces the SAT that answer_name gave, so a failed model is visible in the row as well
        // as in the total.
        if (bad_model) answer = "BADMODEL";
        // A bad model counts as one error on top of the checker's own failures for this file.
        check_errors += ksat_bench::checker_failures(*s) + (bad_model ? 1 : 0);
        // Called only after the checker's failures have been read from the solver.
        s->release_proof();
        // Without a slash this is npos, and npos + 1 wraps to 0, so substr below returns the whole
        // path.
        const size_t slash = path.find_last_of('/');
        const uint64_t props = s->statistics.get(kis::stat_id::propagations);
        std::printf("%-40s %-8s %9.3f %10llu %12.0f\n", path.substr(slash + 1).c_str(), answer, secs,
                    static_cast<unsigned long long>(s->statistics.get(kis::stat_id::conflicts)),
                    secs > 0 ? static_cast<double>(props) / secs : 0.0);
        // The variable only has to exist; its value is not looked at.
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
        if (std::getenv("BENCH_KSAT_DETAIL"))
            std::printf("  walks %llu walk-steps %llu flipped %llu walking %.3f s\n",
                        (unsigned long long)s->statistics.get(kis::stat_id::walks),
                        (unsigned long long)s->statistics.get(kis::stat_id::walk_steps),
                        (unsigned long long)s->statistics.get(kis::stat_id::flipped),
                        s->profile.data(kis::kis_profile_module::walking).total);
        std::fflush(stdout);
    }
    std::printf("checker and model-check errors: %llu\n", static_cast<unsigned long long>(check_errors));
    // Files that time out or cannot be read do not change the exit code.
    return check_errors ? 1 : 0;
}
