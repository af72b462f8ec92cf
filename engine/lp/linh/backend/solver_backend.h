#pragma once
// What LINH calls on one solver instance: options by name, the model, the
// solve with its presolve and postsolve, the outcome and the callbacks. The
// numbers of the enums are the ones the LINH messages and tables print.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace bh::linhg {

class heuristic_host;

// Result of a call on an instance.
enum class call_status : int { error = -1, ok = 0, warning = 1 };

// The instance's verdict on its model.
enum class model_status : int {
    not_set = 0,
    load_error = 1,
    model_error = 2,
    presolve_error = 3,
    solve_error = 4,
    postsolve_error = 5,
    model_empty = 6,
    optimal = 7,
    infeasible = 8,
    unbounded_or_infeasible = 9,
    unbounded = 10,
    objective_bound = 11,
    objective_target = 12,
    time_limit = 13,
    iteration_limit = 14,
    unknown = 15,
    solution_limit = 16,
    interrupt = 17,
    memory_limit = 18,
    interrupted_by_solver = 19,
};

// Message types of the library log.
enum class log_type : int { info = 1, detailed = 2, verbose = 3, warning = 4, error = 5 };

// Column types of the instance's model.
enum class var_kind : uint8_t {
    continuous = 0,
    integer = 1,
    semi_continuous = 2,
    semi_integer = 3,
    implicit_integer = 4,
};

enum class matrix_format : int { colwise = 1, rowwise = 2 };
enum class hessian_format : int { triangular = 1, square = 2 };
enum class objective_sense : int { minimize = 1, maximize = -1 };

// Callback types.
enum class callback_type : int {
    simplex_interrupt = 1,
    ipm_interrupt = 2,
    mip_solution = 3,
    mip_improving_solution = 4,
    mip_logging = 5,
    mip_interrupt = 6,
    presolve_interrupt = 10,
};
inline constexpr int callback_type_limit = 11;

struct col_matrix {
    matrix_format format_ = matrix_format::colwise;
    std::vector<int> start_;
    std::vector<int> index_;
    std::vector<double> value_;
};

// Quadratic objective 1/2 x'Qx, Q by its lower triangle (or square) by columns.
struct col_hessian {
    int dim_ = 0;
    hessian_format format_ = hessian_format::triangular;
    std::vector<int> start_;
    std::vector<int> index_;
    std::vector<double> value_;
};

// The model of an instance: min or max c'x + 1/2 x'Qx + offset over
// row_lower <= Ax <= row_upper, col_lower <= x <= col_upper.
struct col_model {
    int num_col_ = 0;
    int num_row_ = 0;
    std::string model_name_;
    std::string objective_name_;
    objective_sense sense_ = objective_sense::minimize;
    double offset_ = 0.0;
    std::vector<double> col_cost_;
    std::vector<double> col_lower_;
    std::vector<double> col_upper_;
    std::vector<double> row_lower_;
    std::vector<double> row_upper_;
    std::vector<std::string> col_names_;
    std::vector<std::string> row_names_;
    // Empty, or one entry per column.
    std::vector<var_kind> integrality_;
    col_matrix a_matrix_;
    col_hessian hessian_;

    void clear() { *this = col_model(); }
    bool is_mip() const noexcept {
        if (integrality_.size() < static_cast<size_t>(num_col_)) return false;
        for (int j = 0; j < num_col_; ++j)
            if (integrality_[j] != var_kind::continuous) return true;
        return false;
    }
};

struct col_solution {
    bool value_valid = false;
    bool dual_valid = false;
    std::vector<double> col_value;
    std::vector<double> col_dual;
    std::vector<double> row_value;
    std::vector<double> row_dual;

    void clear() {
        value_valid = dual_valid = false;
        col_value.clear();
        col_dual.clear();
        row_value.clear();
        row_dual.clear();
    }
};

// Figures of the last solve.
struct solver_info {
    // The objective of the solution; without one the worst value of the
    // model's sense (+infinity when it minimises).
    double objective_function_value = std::numeric_limits<double>::infinity();
    double mip_gap = 0.0;
    double mip_dual_bound = 0.0;
    int64_t simplex_iteration_count = 0;
    int64_t mip_node_count = 0;
    // 0 no solution, 1 infeasible point, 2 feasible point.
    int primal_solution_status = 0;
};

struct callback_output {
    double objective_function_value = 0.0;
    double mip_dual_bound = 0.0;
    double mip_gap = 0.0;
    int64_t mip_total_lp_iterations = 0;
    int64_t mip_node_count = 0;
    int64_t simplex_iteration_count = 0;
};

struct callback_input {
    bool user_interrupt = false;
};

// A user callback: type, the library's message, its figures, the answer and the user data.
using callback_fn = void (*)(int type, const char* message, const callback_output& out, callback_input& in,
                             void* user_data);

// A heuristic every MIP search of an instance runs once, after the
// relaxation and before the library's search, with the search as its host;
// the point it submits is that search's first incumbent.
using mip_heuristic_fn = void (*)(heuristic_host& host, void* user_data);
// Test hook: sees, and may change, each vector a heuristic submits before the check.
using submit_hook_fn = void (*)(std::vector<double>& x, void* user_data);

// Log options an instance routes its messages by.
struct log_options {
    bool output_flag = true;
    bool log_to_console = true;
    int log_dev_level = 0;
};

class solver_backend {
public:
    virtual ~solver_backend() = default;

    // Options by library name, in four kinds.
    virtual call_status set_option(const std::string& name, bool value) = 0;
    virtual call_status set_option(const std::string& name, int value) = 0;
    virtual call_status set_option(const std::string& name, double value) = 0;
    virtual call_status set_option(const std::string& name, const std::string& value) = 0;
    call_status set_option(const std::string& name, const char* value) { return set_option(name, std::string(value)); }
    // The stored value as text; error for an unknown name.
    virtual call_status get_option(const std::string& name, std::string& value) const = 0;
    // Every option back to its default.
    virtual call_status reset_options() = 0;

    // The model.
    virtual call_status pass_model(col_model model) = 0;
    // The library's reader on a file the engine trusts (one it wrote, a test corpus).
    virtual call_status read_model(const std::string& file) = 0;
    // The library's reader on a model the engine's reader has read and checked:
    // the library gets a file written from the model, never a user's bytes.
    // Error, with the reason logged, when the library cannot hold the model.
    // An instance without a reader of its own takes the model as it is.
    virtual call_status read_checked_model(const col_model& model) { return pass_model(model); }
    virtual call_status write_model(const std::string& file) = 0;
    virtual const col_model& get_model() const = 0;
    // Drops the model, the solution and the solver data.
    virtual call_status clear_model() = 0;
    // reset_options and clear_model.
    call_status clear() {
        const call_status a = reset_options();
        const call_status b = clear_model();
        return a == call_status::error || b == call_status::error ? call_status::error : call_status::ok;
    }

    // Solving.
    virtual call_status run() = 0;
    virtual call_status presolve() = 0;
    virtual const col_model& get_presolved_model() const = 0;
    virtual call_status postsolve(const col_solution& solution) = 0;
    virtual call_status set_solution(const col_solution& solution) = 0;

    // Outcome.
    virtual model_status get_model_status() const = 0;
    virtual const solver_info& get_info() const = 0;
    virtual const col_solution& get_solution() const = 0;

    // Callbacks: one function per instance, started per type.
    virtual call_status set_callback(callback_fn fn, void* user_data) = 0;
    virtual call_status start_callback(callback_type type) = 0;
    virtual call_status stop_callback(callback_type type) = 0;

    // The options the log routing reads.
    virtual log_options get_log_options() const = 0;

    // Heuristics the MIP searches run besides the library's own; the local
    // MIP driver runs first when "mip_heuristic_run_local_mip" is on.
    virtual call_status add_mip_heuristic(mip_heuristic_fn fn, void* user_data) = 0;
    virtual call_status set_submit_hook(submit_hook_fn fn, void* user_data) = 0;

    // A MIP search of one region of a model whose whole is searched
    // elsewhere: its own root work is kept short.
    virtual void set_region_search(bool on) { (void)on; }
};

// The instance every wrapper makes: CLP and CBC.
std::shared_ptr<solver_backend> make_default_backend();

// Whether every verdict of the model is decided in exact arithmetic: an LP
// (no integer or semi column, no quadratic objective) whose cells or values
// put it at risk of rounding, small enough for the exact solve.
bool verdicts_decided_exactly(const col_model& model);

}  // namespace bh::linhg
