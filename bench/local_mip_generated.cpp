// Local MIP search on seeded set-cover, knapsack and assignment MIPs with
// the driver's settings: per model whether a solution was found, the time
// to the first feasible assignment, steps per second and the objective, and
// whether the engine model accepts the reported vector.
//
//   local_mip_generated [set_cover_count knapsack_count assignment_count [folder]]
//
// With a folder, every model is also written there as <family>_<scale>.lp
// for an outside solver's optimum.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <string>

#include "framework/app_services.h"
#include "lp/formats/lp_parser_system.h"
#include "localmip/generated_mips.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "model/lp_model.h"

namespace {

using bh::linhg::local_mip_solver;
using lmt::mip_family;

struct totals {
    size_t models = 0, found = 0, verified = 0;
    double first_time = 0, steps_per_second = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    bh::services_scope scope;
    scope->log_manager.set_console_output(false);
    const size_t counts[3] = {argc > 3 ? size_t(std::atoi(argv[1])) : 80, argc > 3 ? size_t(std::atoi(argv[2])) : 80,
                              argc > 3 ? size_t(std::atoi(argv[3])) : 40};
    const std::string folder = argc > 4 ? argv[4] : "";
    bh::vorn::lp_parser_system writer;
    if (!folder.empty() && !writer.init()) return 1;
    const auto params = bh::linhg::local_mip_driver::make_params(bh::linhg::heuristic_driver_options());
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
            if (!model.init_from_storage(store, false)) return 1;
            bh::linhg::local_mip_lp lp;
            if (!bh::linhg::local_mip_lp_from_model(model, lp)) return 1;
            // Time to the first feasible assignment: the same moves, stopped there.
            double first = -1;
            {
                local_mip_solver probe(params);
                probe.log.info = probe.log.warning = [](const char*) {};
                if (!probe.load_model(lp)) return 1;
                const auto t0 = std::chrono::steady_clock::now();
                if (probe.search(2823, std::numeric_limits<double>::infinity())) first = seconds_since(t0);
            }
            local_mip_solver s(params);
            s.log.info = s.log.warning = [](const char*) {};
            if (!s.load_model(lp)) return 1;
            const auto t0 = std::chrono::steady_clock::now();
            const bool found = s.search(2823, -std::numeric_limits<double>::infinity());
            const double total = seconds_since(t0);
            bool verified = false;
            double objective = 0;
            if (found) {
                std::vector<double> x;
                s.report_solution(x);
                objective = s.best_objective();
                bh::lp::lp_solution sol;
                sol.init(x.size());
                for (size_t j = 0; j < x.size(); ++j) sol.set_x(j, x[j]);
                verified = model.set_solution(sol, true) && model.solution_verification(false, params.feasTol);
            }
            const double sps = total > 0 ? double(s.curStep) / total : 0;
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
