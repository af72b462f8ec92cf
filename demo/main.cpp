// Runs the whole application cycle with a small demo algorithm: construct,
// main_init, init_arguments (a configuration file and a mapping), a JSON
// parameter text, start, the control thread, the run, stop; then shows
// where the log and statistics files went and prints the log file.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/algorithm_base.h"
#include "app/application.h"
#include "framework/log.h"
#include "model/lp_storage.h"

namespace {

constexpr bh::store::param demo_enable = 9001;
constexpr bh::store::param demo_work_ms = 9002;

void register_demo_params(bh::store::i_param_manager& manager) {
    manager.merge_map({
        {demo_enable, bh::store::param_desc("demo.algorithm_enable", "false", "false", "true", bh::store::type_bool,
                                            "Enable/disable the demo algorithm")},
        {demo_work_ms, bh::store::param_desc("demo.work_ms", "250", "0", "5000", bh::store::type_int64,
                                             "Milliseconds the demo algorithm works")},
    });
}

// Pretends to solve the input LP model and writes its statistics file.
class demo_algorithm_impl : public bh::algorithm_general {
public:
    explicit demo_algorithm_impl(std::string stats_folder) : stats_folder_(std::move(stats_folder)) {
        short_name_ = "DEMO";
    }

    int app_main() override {
        algorithm_general::app_main();
        bh::app_services* s = bh::services();
        if (!s || !lp_storage_) {
            result_status_ = bh::result_status::error;
            return static_cast<int>(result_status_);
        }
        BH_LOG_CORE(bh::logs::info, "DEMO: solving <%s>", lp_storage_->get_model_name());
        const int64_t work_ms = s->param_manager.get_int64(demo_work_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(work_ms));

        lp_storage_->save_input_statistics();
        if (s->app) s->app->save_app_statistics();
        bh::stat::stat_unit& unit = s->profiler.get_stat_unit(short_name_);
        unit.text_values[bh::stat::key_algorithm_name] = get_name();
        unit.double_values[bh::stat::key_solution_time] = static_cast<double>(work_ms) / 1000.0;
        unit.double_values[bh::stat::key_obj_value] = 42.0;
        if (s->profiler.save_to_file(stats_folder_, "demo", short_name_)) saved_stats_ = true;

        result_status_ = bh::result_status::optimum;
        return static_cast<int>(result_status_);
    }

    const char* get_name() const override { return "demo algorithm"; }
    const char* get_version() const override { return "1.0.0"; }
    const char* get_notice() const override { return "demo algorithm of the tesmire framework"; }

    bool saved_stats() const noexcept { return saved_stats_; }

private:
    std::string stats_folder_;
    bool saved_stats_ = false;
};

class demo_algorithm : public bh::algorithm_base {
public:
    explicit demo_algorithm(std::shared_ptr<demo_algorithm_impl> impl) : algorithm_base(std::move(impl)) {}
    bool is_enabled() override { return bh::store::read_bool(demo_enable); }
};

void print_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::printf("  (cannot read %s)\n", path.c_str());
        return;
    }
    for (std::string line; std::getline(in, line);) std::printf("  | %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    char folder_template[] = "/tmp/tesmire_demo_XXXXXX";
    if (!::mkdtemp(folder_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = folder_template;
    const std::string config = work + "/demo.cfg";
    const std::string stats = work + "/stats";
    {
        std::ofstream cfg(config);
        cfg << "# tesmire demo configuration\n"
               "log_file_folder = \""
            << work << "/logs\"\n"
            << "log_console_output_level = warning\n"
               "demo.algorithm_enable = true\n"
               "demo.work_ms = 100\n";
    }
    std::printf("tesmire demo: working folder %s\n", work.c_str());

    std::string log_path;
    std::string stats_path;
    int result = 0;
    bool stats_saved = false;
    {
        bh::application app;
        app.set_app_name("tesmire_demo");
        if (!app.main_init()) std::printf("main_init reported a failing service\n");

        // The algorithms register their parameters between main_init and init_arguments.
        register_demo_params(app.get_services()->param_manager);
        auto impl = std::make_shared<demo_algorithm_impl>(stats);
        demo_algorithm algorithm(impl);

        // The mapping is applied after the configuration file and wins over it.
        bh::text_map arguments = {
            {"arg0", argc > 0 ? argv[0] : "tesmire_demo"},
            {"c", config},
            {"demo.work_ms", "300"},
        };
        const bool applied = app.init_arguments(arguments);
        app.set_arguments_applied(applied);
        app.set_initialized(applied);

        // Later calls win over both.
        app.change_configuration(R"({"log_debug_info": true, "show_parameters": false})");

        auto model = std::make_shared<bh::lp::lp_storage>();
        model->set_file_path(work + "/models/demo_model.mps");
        model->set_model_name("DEMO_MODEL");
        app.set_input_lp_storage(model);

        log_path = app.get_services()->log_manager.get_log_file_path();
        if (app.start()) {
            app.control_thread_run();
            result = app.run_algorithm_solvers(algorithm);
            app.stop_running();
            app.get_services()->thread_manager.waiting_thread_end(app.get_control_thread_name(), false);
        }
        app.stop();
        stats_saved = impl->saved_stats();
        stats_path = stats + "/demo_demo_model.json";
        std::printf("run result      : %d (%s)\n", result, bh::lp_status_name(static_cast<bh::result_status>(result)));
        std::printf("control ticks   : %llu\n", static_cast<unsigned long long>(app.get_control_ticks()));
    }

    std::printf("log file        : %s\n", log_path.c_str());
    std::printf("statistics file : %s%s\n", stats_path.c_str(), stats_saved ? "" : " (not written)");
    std::printf("\n--- log file ---\n");
    print_file(log_path);
    if (stats_saved) {
        std::printf("\n--- statistics file ---\n");
        print_file(stats_path);
    }
    return result == static_cast<int>(bh::result_status::optimum) ? 0 : 1;
}
