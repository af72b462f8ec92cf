#pragma once
// One solver instance with engine views of its model and presolved model:
// model hand-over, warm start, solve, presolve and postsolve, the outcome as
// a result status and an engine solution, and the node callback through
// which a parallel-MIP worker watches and stops a running solve.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "lp/linh/backend/solver_backend.h"
#include "model/lp_model.h"
#include "model/result_status.h"

namespace bh::linhg {

// What a worker or presolve unit shares with the node callback.
struct callback_pack {
    std::function<bool(bool limit_reached)> interrupt_fn;
    std::function<void(double objective)> improving_solution_fn;
    std::function<void(double objective)> objective_fn;
    int32_t worker_id = 0;
    size_t node_id = static_cast<size_t>(-1);
    double time_limit = std::numeric_limits<double>::infinity();
    uint64_t lp_iteration_limit = 100000000000ull;
    uint64_t total_iteration_limit = 100000000000ull;
    uint64_t log_iteration_limit = 0;
    double gap_threshold = 0.0;
    int64_t last_lp_iterations = 0;
    uint64_t stalled_lp_iterations = 0;
    uint64_t stalled_log_count = 0;
    double last_gap = std::numeric_limits<double>::infinity();
    double best_objective = std::numeric_limits<double>::infinity();
    double best_dual_bound = -std::numeric_limits<double>::infinity();
    bool enabled = true;
    bool check_global_objective = true;
};

// The instance record: the library object and what the engine keeps beside it.
struct solver_instance {
    std::shared_ptr<solver_backend> backend;
    std::string solver_name = "LINH";
    bool pmip = false;
};

class linh_wrapper {
public:
    // A fresh instance of the default backend.
    linh_wrapper();
    // A given backend (the tests' scripted one).
    explicit linh_wrapper(std::shared_ptr<solver_backend> backend);
    ~linh_wrapper();
    linh_wrapper(const linh_wrapper&) = delete;
    linh_wrapper& operator=(const linh_wrapper&) = delete;

    // Offers every linh. option value that differs from its default; stores the parallel-MIP flag.
    bool init(bool pmip);

    void set_threads();
    void set_time_limit(double seconds);
    void set_mip_gaps(double absolute_gap, double relative_gap);
    void set_primal_feasibility_tolerance(double value);
    void set_mip_feasibility_tolerance(double value);

    bool set_lp_model(const lp::lp_model& model);
    // The model through the library's own reader (solver_backend::read_checked_model);
    // the main view is rebuilt from what the library read.
    bool read_checked_model(const lp::lp_model& model);
    bool set_preliminary_solution(const lp::lp_solution& solution);
    bool do_solve();
    bool do_solve_ex(const lp::lp_model& model);
    bool do_presolve(const lp::lp_model& model);
    bool do_postsolve(const lp::lp_solution& solution);
    bool fill_lp_solution();

    const lp::lp_model& get_main_lp_model() const;
    const lp::lp_model& get_presolved_lp_model() const;
    const char* get_model_status_text() const;
    bool is_mip() const;
    void init_callback_node(callback_pack* pack);

    const std::shared_ptr<solver_instance>& get_solver() const noexcept { return solver; }
    solver_backend& backend() const noexcept { return *solver->backend; }

    // Texts of the status tables.
    static const char* model_status_text(int status) noexcept;
    static const char* call_status_text(int status) noexcept;
    // The result status of a model status (the same with or without values).
    static result_status status_of(model_status status, bool valid_values) noexcept;
    // Whether a model status comes with a solution.
    static bool has_solution(model_status status, bool valid_values) noexcept;

    // The node callback.
    static void node_callback(int type, const char* message, const callback_output& out, callback_input& in,
                              void* user_data);

private:
    std::shared_ptr<solver_instance> solver;
    mutable lp::lp_model presolved_model;
    mutable lp::lp_model main_model;
};

}  // namespace bh::linhg
