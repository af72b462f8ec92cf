/*
 * Implements solver_backend by brute force, with no real solver behind it. A model enters through
 * pass_model; presolve leaves either a copy in presolved, a complete point in fixed or an
 * infeasible status, and run enumerates model itself, not presolved. The search in run is done
 * before its waiting begins, so the scripted delay only decides when callbacks arrive and whether
 * one of them interrupts. Backends built on the same toy_script share its settings and atomic
 * counters, while the public fields steer one backend. postsolve depends on what the last presolve
 * left, so presolve comes first.
 */
#pragma once
// A small exact instance for the parallel MIP tests: presolve keeps the model
// (or finds it infeasible or fixed), a solve enumerates the integer points of
// the bounds box, and the script adds delays, a wedge and interrupts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lp/linh/backend/solver_backend.h"

namespace pt {

using namespace bh::linhg;

// What every instance of one run shares.
struct toy_script {
    // Each solve waits a random time below this many ms, firing callbacks every 2 ms.
    int max_delay_ms = 0;
    // Combined with next_seed when a backend is built: with seed 1 the first two backends draw
    // from generators seeded 7919 and 7920, so the delays depend on the order of construction.
    uint32_t seed = 1;
    std::atomic<uint32_t> next_seed{0};
    // Solves that ended, and solves that were running when the last ended.
    std::atomic<int> runs{0};
    // Counts calls as they begin, so presolves that end as infeasible are included.
    std::atomic<int> presolves{0};
    // Raised after the wedge's sleep is over, so a test can wait on it to know that a deaf solve
    // has woken.
    std::atomic<int> wedges_done{0};
    // Added to every value a postsolve restores: its round-off.
    double postsolve_shift = 0.0;
    // Branch-and-bound nodes a solve's count grows by at each waiting callback.
    int64_t nodes_per_callback = 0;
};

class toy_backend final : public solver_backend {
public:
    // The default argument gives a lone backend a script of its own. s is moved from, so the seed
    // is read through the member script; a null pointer must not be passed, as it is dereferenced
    // here.
    explicit toy_backend(std::shared_ptr<toy_script> s = std::make_shared<toy_script>())
        : script(std::move(s)), random(script->seed * 7919u + script->next_seed.fetch_add(1)) {}

    // Sleeps this long in its next solve, deaf to interrupts.
    int wedge_ms = 0;
    // Answers its next solve with this status and no work when set.
    bool force = false;
    // Read only while force is set; run clears force but leaves this value in place.
    model_status forced_status = model_status::optimal;
    // Set at both exits of run and cleared nowhere in this class, so a test that reuses the
    // backend must reset it.
    std::atomic<bool> finished{false};
    // Waits this long (listening to interrupts) in place of the random delay.
    int fixed_delay_ms = 0;
    // Ends its next solve as interrupted, with the point found.
    bool interrupt_next = false;
    // Claims an incumbent of this value at the start of each solve (a point it never reports).
    double claimed_incumbent = std::numeric_limits<double>::infinity();
    // The dual bound it reports while it waits lies this far below its point.
    double bound_gap = 1.0;

    // The four overloads store text in one map, so a later value replaces an earlier one of
    // another type. Doubles pass through std::to_string with six decimals: 0.5 is read back as
    // 0.500000.
    call_status set_option(const std::string& n, bool v) override { return put(n, v ? "true" : "false"); }
    call_status set_option(const std::string& n, int v) override { return put(n, std::to_string(v)); }
    call_status set_option(const std::string& n, double v) override { return put(n, std::to_string(v)); }
    call_status set_option(const std::string& n, const std::string& v) override { return put(n, v); }
    // An option that was not set gives error and leaves v untouched; no defaults are known here.
    call_status get_option(const std::string& n, std::string& v) const override {
        auto it = options.find(n);
        if (it == options.end()) return call_status::error;
        v = it->second;
        return call_status::ok;
    }
    call_status reset_options() override {
        options.clear();
        return call_status::ok;
    }
    // Replaces only the model: presolved, fixed and status keep their old contents until presolve
    // or run renews them.
    call_status pass_model(col_model m) override {
        model = std::move(m);
        return call_status::ok;
    }
    call_status read_model(const std::string&) override { return call_status::error; }
    call_status write_model(const std::string&) override { return call_status::ok; }
    const col_model& get_model() const override { return model; }
    call_status clear_model() override {
        model.clear();
        return call_status::ok;
    }

    // The outcome is read from two places: warning with status infeasible, ok with an empty
    // presolved and the point in fixed, or ok with presolved filled. The results of an earlier
    // call are cleared first so that these cases cannot mix.
    call_status presolve() override {
        ++script->presolves;
        presolved.clear();
        fixed.clear();
        status = model_status::not_set;
        bool all_fixed = true;
        for (int j = 0; j < model.num_col_; ++j) {
            // Rounds the box inwards to integers, with 1e-9 of slack: a lower bound of
            // 2.0000000001 still gives 2, while the box [0.2, 0.8] gives l = 1 and u = 0 and is
            // infeasible.
            const double l = std::ceil(model.col_lower_[j] - 1e-9), u = std::floor(model.col_upper_[j] + 1e-9);
            if (l > u) {
                status = model_status::infeasible;
                return call_status::warning;
            }
            if (l != u) all_fixed = false;
        }
        // With one integer per column there is nothing left to search, but the rows must still be
        // checked. A model without columns also comes here, with fixed left empty.
        if (all_fixed) {
            for (int j = 0; j < model.num_col_; ++j) fixed.push_back(std::ceil(model.col_lower_[j] - 1e-9));
            if (!feasible(fixed)) {
                status = model_status::infeasible;
                return call_status::warning;
            }
            return call_status::ok;
        }
        presolved = model;
        return call_status::ok;
    }
    const col_model& get_presolved_model() const override { return presolved; }
    call_status postsolve(const col_solution& s) override {
        solution.clear();
        // An empty presolved model has no solution to map back, so the caller's values are ignored
        // in favour of the point presolve fixed.
        if (presolved.num_col_ == 0 && !fixed.empty()) solution.col_value = fixed;
        else solution.col_value = s.col_value;
        // The shift goes in before the objective is computed, so the reported objective belongs to
        // the shifted values.
        for (double& v : solution.col_value) v += script->postsolve_shift;
        solution.value_valid = true;
        info.objective_function_value = objective(solution.col_value);
        info.primal_solution_status = 2;
        status = model_status::unknown;
        return call_status::ok;
    }
    // A starting point is accepted and dropped; it has no influence on run.
    call_status set_solution(const col_solution&) override { return call_status::ok; }

    call_status run() override {
        solution.clear();
        info = solver_info();
        node_count = 0;
        // No callback fires during this sleep, so an interrupt request cannot be noticed. Clearing
        // wedge_ms limits it to one solve.
        if (wedge_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wedge_ms));
            wedge_ms = 0;
            ++script->wedges_done;
        }
        // This exit skips enumeration and callbacks, so solution stays cleared and info keeps its
        // default values, even when the forced status is optimal.
        if (force) {
            force = false;
            status = forced_status;
            ++script->runs;
            finished = true;
            return call_status::ok;
        }
        std::vector<double> best;
        double best_obj = std::numeric_limits<double>::infinity();
        std::vector<double> x(model.num_col_);
        // The work is the product of the column ranges: three columns from 0 to 9 make 1000
        // points. Keep test models small.
        enumerate(0, x, best, best_obj);
        const double sense = model.sense_ == objective_sense::maximize ? -1.0 : 1.0;
        (void)sense;
        bool interrupted = false;
        // An interrupt requested from this callback or the next is not acted on, since fire's
        // result is dropped.
        if (!best.empty()) fire(4, objective(best), objective(best));
        if (std::isfinite(claimed_incumbent)) fire(4, claimed_incumbent, claimed_incumbent);
        // fixed_delay_ms wins when positive; otherwise a max_delay_ms of 10 draws a delay from 0
        // to 9.
        const int delay = fixed_delay_ms > 0 ? fixed_delay_ms
                          : script->max_delay_ms > 0 ? static_cast<int>(random() % script->max_delay_ms) : 0;
        // Set ahead of the waiting loop so that both the loop and the closing callback are
        // skipped.
        if (interrupt_next) {
            interrupt_next = false;
            interrupted = true;
        }
        // A delay of 5 runs with t = 0, 2 and 4, hence three sleeps and three callbacks.
        for (int t = 0; t < delay && !interrupted; t += 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            interrupted = fire(6, best.empty() ? std::numeric_limits<double>::infinity() : objective(best),
                               best.empty() ? -std::numeric_limits<double>::infinity() : objective(best) - bound_gap);
        }
        // Fires even when the delay is 0, so an instant solve can still be interrupted; here the
        // bound equals the objective.
        if (!interrupted) interrupted = fire(6, best.empty() ? std::numeric_limits<double>::infinity() : objective(best),
                                             best.empty() ? -std::numeric_limits<double>::infinity() : objective(best));
        // An interrupted solve without a point must not claim infeasible, hence the choice of
        // status.
        if (best.empty()) {
            status = interrupted ? model_status::interrupt : model_status::infeasible;
            info.primal_solution_status = 0;
        } else {
            status = interrupted ? model_status::interrupt : model_status::optimal;
            solution.col_value = best;
            solution.value_valid = true;
            info.objective_function_value = objective(best);
            // An interrupted solve leaves an open gap: with objective 12 the bound is 11 and the
            // gap a fixed 0.5.
            info.mip_dual_bound = interrupted ? info.objective_function_value - 1.0 : info.objective_function_value;
            info.mip_gap = interrupted ? 0.5 : 0.0;
            info.primal_solution_status = 2;
        }
        // Counted before finished is set: a thread that sees finished as true also finds this
        // solve in runs.
        ++script->runs;
        finished = true;
        return call_status::ok;
    }

    model_status get_model_status() const override { return status; }
    const solver_info& get_info() const override { return info; }
    const col_solution& get_solution() const override { return solution; }
    // Holds one function for all callback types; a later call replaces it, and a null fn silences
    // fire. data must stay valid while solves run.
    call_status set_callback(callback_fn fn, void* data) override {
        callback = fn;
        user_data = data;
        return call_status::ok;
    }
    call_status start_callback(callback_type t) override {
        started.push_back(static_cast<int>(t));
        return call_status::ok;
    }
    // Types in the order they were started, repeats included, for tests to inspect; fire does not
    // filter by it.
    std::vector<int> started;
    call_status stop_callback(callback_type) override { return call_status::ok; }
    log_options get_log_options() const override { return {false, false, 0}; }
    call_status add_mip_heuristic(mip_heuristic_fn, void*) override { return call_status::ok; }
    call_status set_submit_hook(submit_hook_fn, void*) override { return call_status::ok; }

    // Hands the callback a fresh input and returns the interrupt flag it left there. run decides
    // what to do with the answer.
    bool fire(int type, double obj, double bound) {
        callback_input in;
        callback_output out;
        out.objective_function_value = obj;
        out.mip_dual_bound = bound;
        // Only waiting callbacks add nodes: with 10 per callback the third of them reports 30. run
        // resets the count.
        if (type == 6) node_count += script->nodes_per_callback;
        out.mip_node_count = node_count;
        if (callback) callback(type, "", out, in, user_data);
        return in.user_interrupt;
    }

    col_model model;
    col_model presolved;
    std::vector<double> fixed;
    col_solution solution;
    solver_info info;
    model_status status = model_status::not_set;
    int64_t node_count = 0;

private:
    call_status put(const std::string& n, const std::string& v) {
        options[n] = v;
        return call_status::ok;
    }
    // Includes the offset and keeps the model's own sense; enumerate does the sign change for
    // maximization.
    double objective(const std::vector<double>& x) const {
        double v = model.offset_;
        for (int j = 0; j < model.num_col_; ++j) v += model.col_cost_[j] * x[j];
        return v;
    }
    // Sums row activities by walking the matrix column by column, start_[j] to start_[j + 1], then
    // allows 1e-9 beyond either side of a row.
    bool feasible(const std::vector<double>& x) const {
        std::vector<double> ax(model.num_row_, 0.0);
        const col_matrix& a = model.a_matrix_;
        for (int j = 0; j < model.num_col_; ++j)
            for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) ax[a.index_[k]] += a.value_[k] * x[j];
        for (int i = 0; i < model.num_row_; ++i)
            if (ax[i] < model.row_lower_[i] - 1e-9 || ax[i] > model.row_upper_[i] + 1e-9) return false;
        return true;
    }
    // Depth-first over columns j and up, with x as one shared buffer that needs num_col_ entries.
    // best is written only at a full, feasible point, so it stays empty when there is none.
    void enumerate(int j, std::vector<double>& x, std::vector<double>& best, double& best_obj) const {
        if (j == model.num_col_) {
            if (!feasible(x)) return;
            // Turns maximization into minimization: objectives 3 and 5 compare as -3 and -5, so 5
            // wins. The strict test below keeps the first of equal points, which makes the answer
            // repeatable.
            const double sense = model.sense_ == objective_sense::maximize ? -1.0 : 1.0;
            const double v = sense * objective(x);
            if (v < best_obj) {
                best_obj = v;
                best = x;
            }
            return;
        }
        const double l = std::ceil(model.col_lower_[j] - 1e-9), u = std::floor(model.col_upper_[j] + 1e-9);
        // Both bounds must be finite, since adding 1 to minus infinity never moves. An empty range
        // runs no step and so yields no point.
        for (double v = l; v <= u; v += 1.0) {
            x[j] = v;
            enumerate(j + 1, x, best, best_obj);
        }
    }

    // Must stay declared before random: members are initialised in this order, and random's seed
    // is read through script.
    std::shared_ptr<toy_script> script;
    std::mt19937 random;
    std::map<std::string, std::string> options;
    callback_fn callback = nullptr;
    void* user_data = nullptr;
};

}  // namespace pt
