// KSAT on CNF files with the figures of its sub-solver techniques: sweeps,
// swept variables, equivalences and units found, definitions extracted and
// the sub-solver's calls and ticks; models are checked against the file.
// With --random N it first measures the sub-solver alone on N random small
// formulas under assumptions, each answer checked by brute force.
//
//     bench_ksat_sweep [--time SECONDS] [--set NAME=VALUE]... [--random N] [FILE...]
//
// Without a file (and without --random) it runs the SAT files of the
// benchmark corpus.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_corpus_dir.h"
#include "ksat_bench_util.h"
#include "sat/ksat/ksub/ksub.h"
#include "bench_usage.h"

namespace {

// Sub-solver alone: random formulas of 3..12 variables under up to three
// assumptions; returns the number of wrong answers.
int random_formulas(int count) {
    // Serves only as the owner that ksub_create asks for. It gets statistics and a seeded random
    // engine but no clauses, and init_solver is not called on it.
    kis::ksat_solver owner;
    owner.statistics.init_statistics();
    owner.random->engine.seed(1);
    auto sub = kis::ksub::ksub_create(&owner);
    // A fixed seed gives the same formulas on every run, so a wrong answer can be reproduced with
    // the same count.
    std::mt19937 rng(12345);
    int wrong = 0, sat = 0;
    double sub_seconds = 0;
    for (int run = 0; run < count; ++run) {
        // At most 12 variables keeps the brute-force check below to 4096 assignments.
        const uint32_t vars = 3 + rng() % 10;
        // Between 2 and 4 * vars + 1 clauses, for example 2 to 13 with 3 variables, which yields
        // both satisfiable and unsatisfiable formulas.
        std::vector<std::vector<uint32_t>> clauses(2 + rng() % (4 * vars));
        for (auto& c : clauses) {
            const uint32_t len = 1 + rng() % std::min<uint32_t>(4, vars);
            while (c.size() < len) {
                // A literal is twice the variable plus 1 if negated: variable 3 is 6, its negation
                // 7. Halving gives the variable back.
                const uint32_t l = 2 * (rng() % vars) + (rng() & 1u);
                bool dup = false;
                // A variable enters a clause at most once, in either sign. The loop still ends,
                // because len never exceeds vars.
                for (uint32_t x : c) dup = dup || (x >> 1) == (l >> 1);
                if (!dup) c.push_back(l);
            }
        }
        // Zero to three assumptions, which may repeat or contradict each other. A contradictory
        // pair makes the expected answer unsatisfiable.
        std::vector<uint32_t> assumptions(rng() % 4);
        for (auto& a : assumptions) a = 2 * (rng() % vars) + (rng() & 1u);
        const auto start = std::chrono::steady_clock::now();
        // One sub-solver serves all runs, so the previous formula is cleared first. Tracking is
        // switched on before the clauses are added, as the core of an unsatisfiable run is
        // computed from it.
        sub->clear();
        sub->track_antecedents();
        for (uint32_t i = 0; i < clauses.size(); ++i) sub->add_clause_with_id(i, clauses[i].size(), clauses[i].data());
        for (uint32_t a : assumptions) sub->assume(a);
        const int res = sub->solve();
        // The core exists only after an unsatisfiable answer. Its cost goes into the reported time
        // per solve.
        if (res == 20) sub->compute_clausal_core(nullptr);
        sub_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool expected = false;
        // Bit v of x is the value of variable v, and the search stops at the first model.
        for (uint32_t x = 0; x < (1u << vars) && !expected; ++x) {
            bool ok = true;
            for (uint32_t a : assumptions) ok = ok && ((x >> (a / 2)) & 1u) != (a & 1u);
            for (const auto& c : clauses) {
                bool s = false;
                // A literal holds if its variable's bit differs from its sign bit. With x = 5,
                // literal 3 (variable 1 negated) meets bit 0 and sign 1, so it is true.
                for (uint32_t l : c) s = s || ((x >> (l / 2)) & 1u) != (l & 1u);
                ok = ok && s;
            }
            expected = ok;
        }
        // Any result other than the expected 10 or 20 is wrong, so a sub-solver that gives up
        // counts as wrong too.
        if (res != (expected ? 10 : 20)) ++wrong;
        sat += res == 10;
    }
    std::printf("sub-solver: %d formulas (%d satisfiable), %d wrong, %.1f us per solve\n", count, sat, wrong,
                count ? 1e6 * sub_seconds / count : 0.0);
    return wrong;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_ksat_sweep [--time SECONDS] [--set NAME=VALUE]... [--random N] [FILE...]\n"
                             "KSAT on each CNF file with the figures of its sub-solver techniques; --random N first checks the\n"
                             "sub-solver alone on N random small formulas. Without a file nor --random, the SAT files of the\n"
                             "benchmark corpus.\n"))
        return 0;
    ksat_bench::options opt;
    int random_count = 0;
    // Called for arguments that the shared parser leaves to the program. Moving i forward consumes
    // the number, so it isn't taken for a file name.
    const bool parsed = ksat_bench::parse_options(argc, argv, opt, [&](const std::string& a, int& i) {
        if (a != "--random" || i + 1 >= argc) return false;
        // Text that isn't a number gives 0, which acts as if --random had not been given.
        random_count = std::atoi(argv[++i]);
        return true;
    });
    if (!parsed) return 2;
    if (random_count <= 0 && !bench::files_or_corpus("bench_ksat_sweep", opt.files)) return 2;
    bh::services_scope scope;
    if (!ksat_bench::apply_settings(scope, opt.settings)) return 2;
    int failures = random_count > 0 ? random_formulas(random_count) : 0;
    // With --random alone there is nothing more to run. If files are given as well, both parts run
    // and their failures add up.
    if (opt.files.empty()) return failures ? 1 : 0;
    std::printf("%-40s %-8s %8s %6s %7s %6s %6s %8s %10s %7s %7s %6s\n", "file", "answer", "seconds", "sweeps",
                "swept", "equiv", "units", "ksub", "ksub_ticks", "defchk", "defext", "defun");
    for (const std::string& path : opt.files) {
        std::vector<int> lits;
        if (!ksat_bench::read_cnf_or_report(path, lits)) continue;
        auto s = std::make_unique<kis::ksat_solver>();
        s->id = 1;
        // The seconds cover setting up the solver and adding the clauses as well as the search,
        // but not reading the file.
        const auto start = std::chrono::steady_clock::now();
        s->init_solver();
        s->set_search_time_limit(opt.limit);
        const int r = ksat_bench::add_and_solve(*s, lits);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* answer = ksat_bench::answer_name(r);
        // Only a satisfiable answer can be checked against the file. A model that fails replaces
        // the answer in the table and makes the exit code 1.
        if (r == 10 && !ksat_bench::model_satisfies(*s, lits)) {
            answer = "BADMODEL";
            ++failures;
        }
        auto st = [&](kis::stat_id id) { return static_cast<unsigned long long>(s->statistics.get(id)); };
        std::printf("%-40s %-8s %8.3f %6llu %7llu %6llu %6llu %8llu %10llu %7llu %7llu %6llu\n", path.c_str(), answer,
                    secs, st(kis::stat_id::sweep), st(kis::stat_id::sweep_variables),
                    st(kis::stat_id::sweep_equivalences), st(kis::stat_id::sweep_units), st(kis::stat_id::ksub_solved),
                    st(kis::stat_id::ksub_ticks), st(kis::stat_id::definitions_checked),
                    st(kis::stat_id::definits_extracted), st(kis::stat_id::definition_units));
        // Shows each row as soon as its file is done, even if the output goes to a pipe.
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
