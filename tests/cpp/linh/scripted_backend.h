/*
 * Implements solver_backend with public members in place of a solver: a test fills the status,
 * solution and info fields, and the getters hand them out unchanged, so run() touches nothing but
 * its counter. Options pile up in offers in call order and get_option reads them back from there.
 * Callbacks, heuristics and the submit hook are stored as plain function and data pointers; within
 * the class only fire() calls one of them.
 */
#pragma once
// A solver instance whose outcomes the test sets: it counts and records the
// calls made on it and answers with the scripted statuses, solution and figures.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lp/linh/backend/solver_backend.h"

namespace lt {

using namespace bh::linhg;

class scripted_backend final : public solver_backend {
public:
    // Options offered, by name, with the kind ("bool", "int", "double", "text") and value text.
    struct offer {
        std::string name;
        std::string kind;
        std::string value;
    };
    // Append-only between resets: a name set twice leaves two entries, so a test can see the whole
    // sequence and not just the final value.
    std::vector<offer> offers;
    // Indexing a missing name yields 0, so a test can compare calls["run"] with 0 when run() was
    // never reached. The option setters, callback setters and getters are not counted.
    std::map<std::string, int> calls;

    // The script.
    call_status run_status = call_status::ok;
    call_status presolve_status = call_status::ok;
    call_status postsolve_status = call_status::ok;
    call_status set_solution_status = call_status::ok;
    call_status pass_status = call_status::ok;
    model_status status = model_status::optimal;
    col_solution solution;
    solver_info info;
    col_model presolved;
    col_solution last_start;

    // Text must be passed as std::string: on this class a bare string literal would convert to
    // bool and land here, stored as "true".
    call_status set_option(const std::string& name, bool value) override {
        offers.push_back({name, "bool", value ? "true" : "false"});
        return call_status::ok;
    }
    call_status set_option(const std::string& name, int value) override {
        offers.push_back({name, "int", std::to_string(value)});
        return call_status::ok;
    }
    call_status set_option(const std::string& name, double value) override {
        // std::to_string writes six decimals, so 0.5 is kept as "0.500000" and an expected text
        // must use that form.
        offers.push_back({name, "double", std::to_string(value)});
        return call_status::ok;
    }
    call_status set_option(const std::string& name, const std::string& value) override {
        offers.push_back({name, "text", value});
        return call_status::ok;
    }
    call_status get_option(const std::string& name, std::string& value) const override {
        // Walks from the newest entry back, so the latest value set under a name wins. An unknown
        // name returns error and leaves value untouched.
        for (auto it = offers.rbegin(); it != offers.rend(); ++it)
            if (it->name == name) {
                value = it->value;
                return call_status::ok;
            }
        return call_status::error;
    }
    call_status reset_options() override {
        ++calls["reset_options"];
        // Earlier offers are lost here, while the counters in calls survive.
        offers.clear();
        return call_status::ok;
    }
    call_status pass_model(col_model m) override {
        ++calls["pass_model"];
        // Any status other than error stores the model. On error the previous one stays, so
        // get_model() does not show the refused model.
        if (pass_status != call_status::error) model = std::move(m);
        return pass_status;
    }
    call_status read_model(const std::string&) override {
        ++calls["read_model"];
        return call_status::error;
    }
    call_status write_model(const std::string&) override {
        ++calls["write_model"];
        return call_status::ok;
    }
    const col_model& get_model() const override { return model; }
    call_status clear_model() override {
        ++calls["clear_model"];
        // Empties the passed model only; the scripted solution, info and presolved model stay as
        // the test set them.
        model.clear();
        return call_status::ok;
    }
    call_status run() override {
        ++calls["run"];
        return run_status;
    }
    call_status presolve() override {
        ++calls["presolve"];
        return presolve_status;
    }
    // Set by the test and never derived from model, so presolve() has no effect on what is
    // returned here.
    const col_model& get_presolved_model() const override { return presolved; }
    call_status postsolve(const col_solution&) override {
        ++calls["postsolve"];
        return postsolve_status;
    }
    call_status set_solution(const col_solution& s) override {
        ++calls["set_solution"];
        // Recorded before the scripted status is returned, so a test can inspect the start even
        // when the call reports an error.
        last_start = s;
        return set_solution_status;
    }
    model_status get_model_status() const override { return status; }
    const solver_info& get_info() const override { return info; }
    const col_solution& get_solution() const override { return solution; }
    call_status set_callback(callback_fn fn, void* data) override {
        callback = fn;
        user_data = data;
        return call_status::ok;
    }
    call_status start_callback(callback_type type) override {
        // Keeps call order and repeats; stop_callback() takes nothing out of this list.
        started.push_back(static_cast<int>(type));
        return call_status::ok;
    }
    call_status stop_callback(callback_type) override { return call_status::ok; }
    log_options get_log_options() const override { return {}; }
    call_status add_mip_heuristic(mip_heuristic_fn fn, void* data) override {
        heuristics.push_back({fn, data});
        return call_status::ok;
    }
    call_status set_submit_hook(submit_hook_fn fn, void* data) override {
        submit_hook = fn;
        submit_hook_data = data;
        return call_status::ok;
    }

    // Raises a callback as the library would; the interrupt request.
    bool fire(int type, const callback_output& out) {
        // A new input for each call, so an interrupt requested in one call does not carry over to
        // the next. With no callback set, the initial value of user_interrupt is returned.
        callback_input in;
        if (callback) callback(type, "", out, in, user_data);
        return in.user_interrupt;
    }

    col_model model;
    callback_fn callback = nullptr;
    void* user_data = nullptr;
    std::vector<int> started;
    std::vector<std::pair<mip_heuristic_fn, void*>> heuristics;
    submit_hook_fn submit_hook = nullptr;
    void* submit_hook_data = nullptr;
};

}  // namespace lt
