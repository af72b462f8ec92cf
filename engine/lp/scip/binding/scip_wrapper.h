#pragma once
// One SCIP instance over a library loaded at run time: the entry points
// resolved by name, the instance with its message handler, SCIP parameters
// from the configuration file, model loading, the solve and its results.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/log_types.h"
#include "framework/library_loader.h"
#include "lp/scip/binding/scip_api.h"
#include "model/lp_model.h"
#include "model/result_status.h"

namespace scipa {

// The results of the last solve.
struct solve_results {
    bh::result_status status = bh::result_status::unknown;
    double primal_bound = bh::lp::lp_inf;
    double dual_bound = -bh::lp::lp_inf;
    double gap = bh::lp::lp_inf;
    double solving_time = 0.0;
    int64_t lp_iterations = 0;
    int64_t nodes = 0;
};

// SCIP's solving status code as a result status; a best solution turns a
// stop at a limit into a timeout.
bh::result_status map_scip_status(int code, bool has_best_solution) noexcept;

class scip_wrapper {
public:
    // Longest text the message line buffer holds.
    static constexpr uint32_t line_capacity = 2042;

    scip_wrapper() = default;
    scip_wrapper(const scip_wrapper&) = delete;
    scip_wrapper& operator=(const scip_wrapper&) = delete;
    ~scip_wrapper();

    // Resolves the entry points from the loaded library, creates and
    // configures a fresh instance and installs the message handler.
    bool init(bh::library_loader& loader);
    // Hands the configuration-file entries "scip_<name>" to SCIP.
    bool set_scip_params();
    bool load_model_from_file(const std::string& file_name);
    bh::result_status solve();
    // The SCIP problem as an engine model, converted at the first call.
    const bh::lp::lp_model& get_main_lp_model();
    // Releases variables, constraints and the instance.
    bool destroy_scip_objects();

    const api::entry_points* get_entry_points() const noexcept { return table_.get(); }
    const api::accessors& get_accessors() const noexcept { return accessors_; }
    api::SCIP* get_scip() const noexcept { return scip_; }
    std::vector<api::SCIP_VAR*>& variables() noexcept { return variables_; }
    std::vector<api::SCIP_CONS*>& constraints() noexcept { return constraints_; }
    const std::vector<api::SCIP_VAR*>& get_variables() const noexcept { return variables_; }
    const std::vector<api::SCIP_CONS*>& get_constraints() const noexcept { return constraints_; }
    const solve_results& get_results() const noexcept { return results_; }
    // The engine model's columns among the variables (the indicators of its
    // semi-continuous columns follow them); 0 when SCIP read the file.
    size_t get_model_columns() const noexcept { return model_columns_; }
    void set_model_columns(size_t n) noexcept { model_columns_ = n; }

    // Appends one message fragment; the completed line without its end, or
    // null. The line is held in the wrapper until the next fragment.
    const char* collect_message(const char* message);

private:
    bool init_function_names(bh::library_loader& loader);
    bool init_scip_log_handler();

    std::unique_ptr<api::entry_points> table_;
    api::accessors accessors_;
    api::SCIP* scip_ = nullptr;
    api::SCIP_MESSAGEHDLR* handler_ = nullptr;
    std::vector<api::SCIP_VAR*> variables_;
    std::vector<api::SCIP_CONS*> constraints_;
    size_t model_columns_ = 0;
    uint32_t line_length_ = 0;
    char line_[line_capacity + 1] = {};
    bh::lp::lp_model main_model_;
    solve_results results_;
};

// Target of SCIP's four message callbacks: turns fragments into log lines
// at the callback's level.
void print_scip_log(api::SCIP_MESSAGEHDLR* handler, FILE* file, const char* message, bh::logs::level_type level);

// The error text for an entry point that the loaded library lacks.
void report_missing_entry_point(const char* name);

}  // namespace scipa
