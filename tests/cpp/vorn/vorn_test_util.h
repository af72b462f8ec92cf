/*
 * Runs a model through the solver and reduces the run to an outcome that tests can compare. A path
 * goes through the parser to a store, which solve_store loads and solves; the solution is then
 * checked against the model's own bounds and rows, independently of the status the solver reports.
 * Compressed models are first unpacked by a gzip child process into a temporary directory, and
 * failure there shows as an empty string.
 */
#pragma once
// Helpers of the VORN tests: solving a model file or text with chosen options.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "../lp_formats/lp_test_util.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/vorn/simplex_solver.h"
#include "model/lp_model.h"

namespace vt {

struct outcome {
    bh::result_status status = bh::result_status::unknown;
    double objective = 0.0;
    uint64_t iterations = 0;
    bool verified = false;
    std::shared_ptr<bh::lp::lp_model> model;
};

// Bounds and rows of the model hold for its solution within tol (relative to
// the magnitude of the row's terms).
inline bool feasible(const bh::lp::lp_model& model, double tol) {
    const auto& a = model.get_constraint_matrix();
    // Magnitudes start at 1, so tol is absolute for rows with small terms and grows with the
    // largest term: at tol 1e-6, a term of 1000 allows a miss of 0.001.
    std::vector<double> act(model.get_rows(), 0.0), mag(model.get_rows(), 1.0);
    for (size_t j = 0; j < model.get_cols(); ++j) {
        const double x = model.get_solution_x(j);
        const double scale = std::max(1.0, std::fabs(x));
        if (x < model.get_lower_limit(j) - tol * scale || x > model.get_upper_limit(j) + tol * scale) return false;
        for (const auto& c : a.get_column_cells(j)) {
            act[c.row] += c.value * x;
            mag[c.row] = std::max(mag[c.row], std::fabs(c.value * x));
        }
    }
    for (size_t i = 0; i < model.get_rows(); ++i)
        if (act[i] < model.get_left_border(i) - tol * mag[i] || act[i] > model.get_right_border(i) + tol * mag[i])
            return false;
    return true;
}

using tweak = std::function<void(bh::vorn::simplex_solver::options&)>;

inline outcome solve_store(const std::shared_ptr<bh::lp::lp_storage>& store, const tweak& t = nullptr) {
    outcome out;
    bh::vorn::simplex_solver solver;
    // A failed init leaves the status unknown, while a failed load reports error.
    if (!solver.init()) return out;
    solver.get_options().show_solution_progress = false;
    // Runs after the quiet default, so a test can override it, and before loading.
    if (t) t(solver.get_options());
    if (!solver.load_from_storage(store)) {
        out.status = bh::result_status::error;
        return out;
    }
    out.status = solver.solve();
    out.model = solver.get_model();
    out.iterations = solver.get_phase1_iterations() + solver.get_phase2_iterations();
    // feasible reads a value for every column, so a solution of another size is skipped, leaving
    // objective 0 and verified false.
    if (out.model && out.model->get_solution().get_x_size() == out.model->get_cols()) {
        out.objective = out.model->get_objective_value();
        out.verified = feasible(*out.model, 1e-6);
    }
    return out;
}

inline outcome solve_file(const std::string& path, const tweak& t = nullptr) {
    bh::vorn::lp_parser_system d;
    if (!d.init()) return {};
    auto store = d.load_file_data(path);
    if (!store) {
        outcome o;
        o.status = bh::result_status::error;
        return o;
    }
    return solve_store(store, t);
}

// The text of a gzip file through gzip -dc (no shell); empty when that fails.
inline std::string gunzip(const std::string& path) {
    int fd[2];
    if (::pipe(fd) != 0) return {};
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    posix_spawn_file_actions_adddup2(&acts, fd[1], 1);
    posix_spawn_file_actions_addclose(&acts, fd[0]);
    std::string arg0 = "gzip", arg1 = "-dc", arg2 = path;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "gzip", &acts, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acts);
    ::close(fd[1]);
    std::string text;
    if (rc == 0) {
        char buf[1 << 16];
        // Reads to end of file, which needs the parent's write end closed first. Draining before
        // waitpid matters too: gzip would block on a full pipe and never exit.
        for (ssize_t got; (got = ::read(fd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
    }
    ::close(fd[0]);
    int status = 0;
    // Output of a failed gzip is dropped, even if some text arrived.
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return text;
}

// The compressed corpus model `name` (under <bench>/lp) written out into
// dir; empty when the corpus or gzip is missing.
inline std::string unpacked_model(const std::string& name, lpt::temp_dir& dir) {
    if (lpt::bench_dir().empty()) return {};
    const std::string text = gunzip(lpt::bench_dir() + "/lp/" + name + ".gz");
    if (text.empty()) return {};
    lpt::write_file(dir.file(name), text);
    return dir.file(name);
}

// The tolerance scales with b, the reference value, but never drops below rel: with rel 0.001, b =
// 1000 allows 1 and b = 0.01 allows 0.001.
inline bool close(double a, double b, double rel) {
    return std::fabs(a - b) <= rel * std::max(1.0, std::fabs(b));
}

}  // namespace vt
