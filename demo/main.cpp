// The engine from C++: a manager configured by a configuration file, a
// mapping and a JSON text solves a small diet model twice, as an LP with the
// VORN simplex and with integer amounts as a MIP with LINH; each answer is
// checked against the known optimum, then the solution, statistics and log
// files the runs wrote are shown.

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/lp_solution.h"
#include "model/lp_storage.h"
#include "model/result_status.h"
#include "module/base_factory.h"

namespace {

// The cheapest amounts of three foods (at most 10 units each) that give at
// least 20 units of protein and 1000 of energy.
const char* const foods[] = {"bread", "milk", "beans"};
constexpr double cost[] = {2.0, 3.5, 1.5};
constexpr double protein[] = {4.0, 8.0, 7.0};
constexpr double energy[] = {300.0, 150.0, 200.0};
// Known optima: 90/13 at (30/13, 0, 20/13); in whole units 7 at (2, 0, 2).
constexpr double lp_optimum = 90.0 / 13.0;
constexpr double mip_optimum = 7.0;

std::shared_ptr<bh::lp::lp_storage> diet_model(const std::string& folder, bool whole_units) {
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name(whole_units ? "DIET_MIP" : "DIET_LP");
    // Statistics and solution files are named after the model's file.
    s->set_file_path(folder + (whole_units ? "/diet_mip.mps" : "/diet_lp.mps"));
    for (size_t j = 0; j < 3; ++j) {
        s->add_var(bh::name_string(foods[j]));
        s->set_var_bound_info(j, 0.0, 10.0);
        if (whole_units) s->set_var_as_integer(j);
    }
    s->update_objective_size(3);
    for (size_t j = 0; j < 3; ++j) s->add_objective_item(j, cost[j]);
    const double inf = std::numeric_limits<double>::infinity();
    const size_t p = s->add_row_info(bh::lp::ineq_type::greater_equal, bh::name_string("protein"));
    s->set_row_borders(p, 20.0, inf);
    const size_t e = s->add_row_info(bh::lp::ineq_type::greater_equal, bh::name_string("energy"));
    s->set_row_borders(e, 1000.0, inf);
    for (size_t j = 0; j < 3; ++j) {
        s->add_cell(p, j, protein[j]);
        s->add_cell(e, j, energy[j]);
    }
    return s;
}

void print_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        std::printf("  (cannot read %s)\n", path.c_str());
        return;
    }
    for (std::string line; std::getline(in, line);) std::printf("  | %s\n", line.c_str());
}

// One run of the manager on a model; true when it reached the known optimum.
bool solve(bh::base_factory& manager, const char* family, bh::algorithm_type type,
           const std::shared_ptr<bh::lp::lp_storage>& model, double optimum) {
    // Only the family asked for runs.
    bh::text_map enable = {{"vorn.algorithm_enable", "false"}, {"linh.algorithm_enable", "false"}};
    enable[std::string(family) + ".algorithm_enable"] = "true";
    manager.set_params(enable);
    manager.set_input_lp_storage(model);
    const int status = manager.run();
    std::printf("%s on %s: status %d (%s)\n", family, model->get_model_name().c_str(), status,
                bh::lp_status_name(static_cast<bh::result_status>(status)));
    const std::shared_ptr<bh::lp::lp_solution> solution = manager.get_lp_solution(type);
    if (!solution || !solution->is_valid()) {
        std::printf("  no solution\n");
        return false;
    }
    // Adding 0.0 prints a zero amount without a minus sign.
    for (size_t j = 0; j < solution->get_x_size(); ++j)
        std::printf("  %-6s = %.6g\n", foods[j], solution->get_x(j) + 0.0);
    const double value = solution->get_objective_value();
    const bool right = status == static_cast<int>(bh::result_status::optimum) &&
                       std::fabs(value - optimum) <= 1e-7 * std::fabs(optimum);
    std::printf("  cost   = %.9g (known optimum %.9g: %s)\n", value, optimum, right ? "reached" : "MISSED");
    return right;
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code temp_error;
    std::string folder_template = (std::filesystem::temp_directory_path(temp_error) / "tesmire_demo_XXXXXX").string();
    if (temp_error || !::mkdtemp(folder_template.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = folder_template;
    const std::string config = work + "/demo.cfg";
    {
        std::ofstream cfg(config);
        cfg << "# tesmire demo configuration\n"
               "log_file_folder = \""
            << work << "/logs\"\n"
            << "log_console_output_level = error\n";
    }
    std::printf("tesmire C++ demo: working folder %s (removed at the end)\n", work.c_str());

    bool right = true;
    std::string log_path;
    {
        bh::base_factory manager;
        // The mapping is applied after the configuration file and wins over it.
        const bool initialised = manager.init({
            {"arg0", argc > 0 ? argv[0] : "tesmire_demo"},
            {"c", config},
            {"linh.saving_statistics", "true"},
            {"linh.statistics_dir", work + "/stats"},
        });
        if (!initialised) {
            std::printf("manager init failed\n");
            return 1;
        }
        // Later calls win over both.
        manager.set_params_from_json(R"({"vorn.write_solution_dir": ")" + work + R"(/solutions"})");
        log_path = manager.get_services()->log_manager.get_log_file_path();

        right = solve(manager, "vorn", bh::algorithm_type::vorn, diet_model(work, false), lp_optimum) && right;
        right = solve(manager, "linh", bh::algorithm_type::linh, diet_model(work, true), mip_optimum) && right;
        manager.stop();
    }

    for (const char* sub : {"solutions", "stats"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(work + "/" + sub, ec)) {
            std::printf("\n--- %s ---\n", e.path().c_str());
            print_file(e.path());
        }
    }
    std::printf("\n--- log file %s ---\n", log_path.c_str());
    print_file(log_path);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return right ? 0 : 1;
}
