// Local MIP search on seeded set-cover, knapsack and assignment MIPs, or on
// model files, with the driver's settings: per model whether a solution was
// found, the time to the first feasible assignment, steps per second and the
// objective, and whether the engine model accepts the reported vector.
//
//   local_mip_generated [set_cover_count knapsack_count assignment_count [folder]]
//   local_mip_generated --files FILE...
//
// With a folder, every model is also written there as <family>_<scale>.lp
// for an outside solver's optimum. With files, the objective includes the
// model's offset and is printed in full precision.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <string>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "lp/formats/lp_parser_system.h"
#include "localmip/generated_mips.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "model/lp_model.h"
#include "bench_usage.h"

namespace {

using bh::linhg::local_mip_solver;
using lmt::mip_family;

struct totals {
    size_t models = 0, found = 0, verified = 0;
    double first_time = 0, steps_per_second = 0;
};

struct run_figures {
    bool found = false, verified = false;
    double first = -1, total = 0, steps_per_second = 0;
    double objective = 0;  // offset excluded
    double model_objective = 0;  // the engine model's value of the vector
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void quiet(local_mip_solver& s) { s.log.info = s.log.warning = [](const char*) {}; }

// One probe run to the first feasible assignment (the same moves, stopped
// there), then the full run; its vector checked on the engine model.
bool run_on(bh::lp::lp_model& model, const bh::linhg::local_mip_params& params, run_figures& r) {
    bh::linhg::local_mip_lp lp;
    if (!bh::linhg::local_mip_lp_from_model(model, lp)) return false;
    {
        local_mip_solver probe(params);
        quiet(probe);
        if (!probe.load_model(lp)) return false;
        const auto t0 = std::chrono::steady_clock::now();
        if (probe.search(2823, std::numeric_limits<double>::infinity())) r.first = seconds_since(t0);
    }
    local_mip_solver s(params);
    quiet(s);
    if (!s.load_model(lp)) return false;
    const auto t0 = std::chrono::steady_clock::now();
    r.found = s.search(2823, -std::numeric_limits<double>::infinity());
    r.total = seconds_since(t0);
    if (r.found) {
        std::vector<double> x;
        s.report_solution(x);
        r.objective = s.best_objective();
        bh::lp::lp_solution sol;
        sol.init(x.size());
        for (size_t j = 0; j < x.size(); ++j) sol.set_x(j, x[j]);
        r.verified = model.set_solution(sol, true) && model.solution_verification(false, params.feasTol);
        r.model_objective = model.get_objective_value();
    }
    r.steps_per_second = r.total > 0 ? double(s.curStep) / r.total : 0;
    return true;
}

// One line per file; a file that cannot be read or loaded prints "error".
int run_files(int count, char** files, const bh::linhg::local_mip_params& params) {
    bh::vorn::lp_parser_system reader;
    if (!reader.init()) return 1;
    std::printf("%-32s %7s %7s %5s %10s %9s %12s %20s %8s\n", "file", "rows", "cols", "found", "first_s", "total_s",
                "steps/s", "objective", "verified");
    for (int k = 0; k < count; ++k) {
        const char* path = files[k];
        const char* base = std::strrchr(path, '/');
        base = base ? base + 1 : path;
        auto store = reader.load_file_data(path);
        bh::lp::lp_model model;
        run_figures r;
        if (!store || !model.init_from_storage(store, false) || !run_on(model, params, r)) {
            std::printf("%-32s error\n", base);
            std::fflush(stdout);
            continue;
        }
        std::printf("%-32s %7zu %7zu %5s %10.4f %9.3f %12.0f %20.12g %8s\n", base, model.get_rows(), model.get_cols(),
                    r.found ? "yes" : "no", r.first, r.total, r.steps_per_second, r.found ? r.model_objective : 0.0,
                    r.found ? (r.verified ? "yes" : "NO") : "-");
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: local_mip_generated [SET_COVER_COUNT KNAPSACK_COUNT ASSIGNMENT_COUNT [FOLDER]]\n"
                             "       local_mip_generated --files FILE...\n"
                             "Local MIP search on seeded set-cover, knapsack and assignment MIPs (80, 80 and 40 by default), or on model\n"
                             "files; with a folder, every generated model is also written there as an LP file.\n"))
        return 0;
    bh::services_scope scope;
    bench::quiet_logs(scope);
    const auto params = bh::linhg::local_mip_driver::make_params(bh::linhg::heuristic_driver_options());
    if (argc > 1 && std::strcmp(argv[1], "--files") == 0) return run_files(argc - 2, argv + 2, params);
    const size_t counts[3] = {argc > 3 ? size_t(std::atoi(argv[1])) : 80, argc > 3 ? size_t(std::atoi(argv[2])) : 80,
                              argc > 3 ? size_t(std::atoi(argv[3])) : 40};
    const std::string folder = argc > 4 ? argv[4] : "";
    bh::vorn::lp_parser_system writer;
    if (!folder.empty() && !writer.init()) return 1;
    const mip_family families[3] = {mip_family::set_cover, mip_family::knapsack, mip_family::assignment};
    totals sums[3];
    std::printf("%-10s %5s %6s %6s %5s %10s %9s %12s %14s %8s\n", "family", "scale", "rows", "cols", "found",
                "first_s", "total_s", "steps/s", "objective", "verified");
    for (int f = 0; f < 3; ++f) {
        for (size_t k = 0; k < counts[f]; ++k) {
            auto store = lmt::generated_mip(families[f], uint32_t(7000 + 100 * f + k), k);
            if (!folder.empty())
                writer.save_to_file(store, folder + "/" + lmt::family_name(families[f]) + "_" + std::to_string(k) + ".lp",
                                    bh::vorn::parser_type::lp);
            bh::lp::lp_model model;
            run_figures r;
            if (!model.init_from_storage(store, false) || !run_on(model, params, r)) return 1;
            const bool found = r.found, verified = r.verified;
            const double first = r.first, total = r.total, sps = r.steps_per_second, objective = r.objective;
            totals& t = sums[f];
            ++t.models;
            t.found += found;
            t.verified += verified;
            if (found) t.first_time += first;
            t.steps_per_second += sps;
            std::printf("%-10s %5zu %6zu %6zu %5s %10.4f %9.3f %12.0f %14.2f %8s\n", lmt::family_name(families[f]), k,
                        model.get_rows(), model.get_cols(), found ? "yes" : "no", first, total, sps, objective,
                        found ? (verified ? "yes" : "NO") : "-");
            std::fflush(stdout);
        }
    }
    std::printf("\nfamily      models found verified  mean_first_s  mean_steps/s\n");
    for (int f = 0; f < 3; ++f) {
        const totals& t = sums[f];
        if (t.models == 0) continue;
        std::printf("%-10s %7zu %5zu %8zu %13.4f %13.0f\n", lmt::family_name(families[f]), t.models, t.found, t.verified,
                    t.found ? t.first_time / double(t.found) : 0.0, t.steps_per_second / double(t.models));
    }
    return 0;
}
