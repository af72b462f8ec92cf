/*
 * Builds small integer models from plain column and row lists and puts them into a pm_scheduler
 * whose solver instances come from a toy factory. A test makes an env first, because its
 * constructor registers the framework and solver parameters with the services of the captured log.
 * The env then hands out schedulers, giving each its factory, limits, model and, if asked, workers
 * in that order. The instances from one env share one script, and toy_of leads from a solver
 * wrapper back to its instance, so a test can steer or read a solve.
 */
#pragma once
// Models and a scheduler over toy instances for the parallel MIP tests.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework_params.h"
#include "lp/linh/linh_params.h"
#include "lp/linh/pmip/pm_controller.h"
#include "lp/linh/pmip/pm_scheduler.h"
#include "model/lp_storage.h"
#include "support/log_capture.h"
#include "toy_backend.h"

namespace pt {

constexpr double inf = std::numeric_limits<double>::infinity();
using namespace bh::vorn::pmip;

inline bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// Counts texts, not occurrences: a text that holds the part twice adds one.
inline size_t count_of(const std::vector<std::string>& texts, const std::string& part) {
    size_t n = 0;
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) ++n;
    return n;
}

struct column {
    double lower, upper, cost;
    bool integer = true;
};

// Columns with their bounds and costs; rows as coefficient lists with borders.
struct row {
    std::vector<double> coefs;
    double left, right;
};

inline std::shared_ptr<bh::lp::lp_model> make_model(const std::vector<column>& cols, const std::vector<row>& rows,
                                                    bool maximise = false) {
    auto s = std::make_shared<bh::lp::lp_storage>();
    for (size_t j = 0; j < cols.size(); ++j) s->add_var(bh::name_string(("x" + std::to_string(j)).c_str()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The type given here is a placeholder; create_ineq_type_by_borders sets it from the
        // borders once they are all in.
        s->add_row_info(bh::lp::ineq_type::less_equal, bh::name_string(("r" + std::to_string(i)).c_str()));
        s->set_row_borders(i, rows[i].left, rows[i].right);
        for (size_t j = 0; j < rows[i].coefs.size(); ++j)
            if (rows[i].coefs[j] != 0.0) s->add_cell(i, j, rows[i].coefs[j]);
    }
    s->update_objective_size(cols.size());
    for (size_t j = 0; j < cols.size(); ++j) {
        if (cols[j].cost != 0.0) s->add_objective_item(j, cols[j].cost);
        if (cols[j].integer) s->set_var_as_integer(j);
        s->set_var_bound_info(j, cols[j].lower, cols[j].upper);
    }
    s->set_maximization(maximise);
    s->create_ineq_type_by_borders();
    s->set_model_name("toy");
    s->validate_data();
    auto m = std::make_shared<bh::lp::lp_model>();
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(m->init_from_storage(s, true));
    return m;
}

// min -x0 - 2x1 - 3x2 - x3, x in [0, 3]^4 integer, x0+x1+x2+x3 <= 5, x1+x2 <= 3: optimum -11 (x2 = 3, x0 + x3 = 2).
inline std::shared_ptr<bh::lp::lp_model> knapsack(bool maximise = false) {
    // Maximising flips the costs, so the best points stay the same and the optimum becomes +11
    // instead of -11.
    const double s = maximise ? -1.0 : 1.0;
    return make_model({{0, 3, -1 * s}, {0, 3, -2 * s}, {0, 3, -3 * s}, {0, 3, -1 * s}},
                      {{{1, 1, 1, 1}, -inf, 5}, {{0, 1, 1, 0}, -inf, 3}}, maximise);
}

inline void expect_knapsack_answer(const bh::lp::lp_model& m, double objective) {
    // A fatal failure leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(m.is_solution_valid());
    EXPECT_NEAR(m.get_objective_value(), objective, 1e-9);
    EXPECT_TRUE(m.solution_verification(false, 1e-9));
}

struct env {
    bh::testing::log_capture log;
    std::shared_ptr<toy_script> script = std::make_shared<toy_script>();
    env() {
        bh::register_framework_params(log.services().param_manager);
        bh::linhg::register_params(log.services().param_manager);
    }
    pm_scheduler::backend_factory factory() {
        // The lambda holds its own shared pointer, so the script stays alive for as long as the
        // factory does.
        auto s = script;
        return [s] { return std::make_shared<toy_backend>(s); };
    }
    // A scheduler with limits, factory and model, workers made, not run.
    std::shared_ptr<pm_scheduler> scheduler(const work_desc& w, std::shared_ptr<bh::lp::lp_model> m, bool workers = true) {
        auto s = std::make_shared<pm_scheduler>();
        s->factory = factory();
        s->init(w);
        s->set_model(m);
        if (workers) s->create_workers();
        return s;
    }
};

inline work_desc limits(uint32_t threads, double time_limit = 30.0) {
    work_desc w;
    w.thread_count = threads;
    w.time_limit = time_limit;
    return w;
}

// The cast is unchecked and holds because the factory above makes toy_backend instances.
inline toy_backend& toy_of(const bh::linhg::linh_wrapper& w) { return static_cast<toy_backend&>(w.backend()); }

}  // namespace pt
