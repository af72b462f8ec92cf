// The LINH run frame over the scripted backend: the exits of app_main, the
// interrupted rows, the pmip_use words and the lines around the solve.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "framework/framework_params.h"
#include "lp/linh/linh_algorithm.h"
#include "lp/linh/linh_params.h"
#include "scripted_backend.h"
#include "support/log_capture.h"

namespace {

using namespace bh::linhg;
using bh::testing::any_ends_with;
using bh::testing::log_capture;
constexpr double inf = std::numeric_limits<double>::infinity();

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// min x0 + x1 with x0 + x1 >= 1; x0 integer when asked.
std::shared_ptr<bh::lp::lp_storage> store(bool integer, bool contradictory = false) {
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->add_var(bh::name_string("a"));
    s->add_var(bh::name_string("b"));
    s->add_row_info(bh::lp::ineq_type::greater_equal, bh::name_string("r"));
    s->set_row_borders(0, 1.0, inf);
    s->add_cell(0, 0, 1.0);
    s->add_cell(0, 1, 1.0);
    s->update_objective_size(2);
    s->add_objective_item(0, 1.0);
    s->add_objective_item(1, 1.0);
    if (integer) s->set_var_as_integer(0);
    // Lower bound 3 above upper bound 2 leaves column 1 no value at all, so the model is
    // infeasible before any solver sees it.
    if (contradictory) s->set_var_bound_info(1, 3.0, 2.0);
    s->set_model_name("m");
    s->validate_data();
    return s;
}

// The backend is declared before impl because impl is constructed from it. The test keeps its own
// shared pointer, so counters and the passed model can still be read after the run or after
// release().
struct run_env {
    log_capture log;
    std::shared_ptr<lt::scripted_backend> backend = std::make_shared<lt::scripted_backend>();
    std::shared_ptr<linh_algorithm_impl> impl = std::make_shared<linh_algorithm_impl>(backend);
    // Registration happens at construction, which lets a test set a parameter between creating
    // run_env and calling run().
    run_env() {
        bh::register_framework_params(log.services().param_manager);
        register_params(log.services().param_manager);
    }
    // Script the backend before this call, since the whole frame runs inside it. The storage is
    // handed over after both init steps, and a null one is allowed: it ends in exit 101.
    int run(std::shared_ptr<bh::lp::lp_storage> s) {
        EXPECT_TRUE(impl->init_memory());
        EXPECT_TRUE(impl->init());
        impl->set_lp_storage(std::move(s));
        return impl->app_main();
    }
    void point(model_status status, bool valid) {
        backend->status = status;
        backend->solution.value_valid = valid;
        // The point (1, 0) meets x0 + x1 >= 1 with equality and costs 1, which agrees with the
        // objective set below. Without a valid point the values are empty, but the objective is
        // still 1.
        backend->solution.col_value = valid ? std::vector<double>{1.0, 0.0} : std::vector<double>{};
        backend->info.objective_function_value = 1.0;
    }
};

TEST(LinhRun, OptimalRunPublishesItsSolution) {
    run_env e;
    e.point(model_status::optimal, true);
    EXPECT_EQ(e.run(store(false)), 30);
    ASSERT_NE(e.impl->get_lp_solution(), nullptr);
    EXPECT_DOUBLE_EQ(e.impl->get_lp_solution()->get_objective_value(), 1.0);
    // The backend holds what pass_model received, so this checks that column names travel from the
    // storage into the solver's model.
    EXPECT_EQ(e.backend->get_model().col_names_[0], "a");
    const auto lines = e.log.messages();
    EXPECT_TRUE(contains(lines, "checking solver : model has rows = 1, colums = 2, non-zero cells = 2; obj_sense = min, "
                                "non-zero obj coefs = 2 (ints = 2)"));
    EXPECT_TRUE(contains(lines, "LINH time limit : inf (sec); presolve = <auto>;"));
    EXPECT_TRUE(contains(lines, "solution result : solution has 2 values; model objective value = 1.000000000 {obj_sense=min}"));
    EXPECT_EQ(e.impl->get_input_model()->get_solution_info().result_status, bh::result_status::optimum);
    EXPECT_EQ(e.impl->get_name(), std::string("Linear Solver H (LP, MIP, QP, IPM, PDLP)"));
    EXPECT_EQ(e.impl->get_version(), std::string("1.1.145"));
}

// The check line counts the integer columns among those with a cost; a kind
// list shorter than the columns (a continuous model's is empty) counts them all.
TEST(LinhRun, CheckLineCountsIntegerCostColumns) {
    for (const bool integer : {false, true}) {
        run_env e;
        e.point(model_status::optimal, true);
        EXPECT_EQ(e.run(store(integer)), 30);
        // Both columns cost 1, so the first figure is 2 either way. With kinds present only x0 is
        // integer, giving 1; with none both columns count, giving 2.
        const std::string counts = integer ? "non-zero obj coefs = 2 (ints = 1)" : "non-zero obj coefs = 2 (ints = 2)";
        EXPECT_TRUE(contains(e.log.messages(), "non-zero cells = 2; obj_sense = min, " + counts)) << integer;
    }
}

TEST(LinhRun, InterruptedRowsAndInfeasible) {
    struct row {
        model_status status;
        bool valid;
        int expected;
    };
    // The same status appears with and without a point where the exit code must not depend on it:
    // interrupt gives 102 both times. A status that was never set ends in 0.
    const row rows[] = {
        {model_status::interrupt, true, 102},
        // Stopped before the first point: a stop all the same.
        {model_status::interrupt, false, 102},
        {model_status::infeasible, false, 20},
        {model_status::unbounded, false, 22},
        {model_status::time_limit, true, 102},
        {model_status::not_set, false, 0},
    };
    for (const row& r : rows) {
        run_env e;
        e.point(r.status, r.valid);
        EXPECT_EQ(e.run(store(true)), r.expected) << static_cast<int>(r.status);
        // An infeasible or unbounded model is an answer: its line is a notice.
        const bool verdict = r.expected == 20 || r.expected == 22;
        const auto warnings = e.log.messages(bh::logs::warning);
        // Of the six rows, two must warn: the interrupt without a point and not_set. The stops
        // that have a point stay quiet, and the two verdicts use the notice level checked next.
        EXPECT_EQ(contains(warnings, "Unable to solve LP model: "), !r.valid && !verdict) << static_cast<int>(r.status);
        EXPECT_EQ(contains(e.log.messages(bh::logs::notice), "Unable to solve LP model: "), verdict);
        // Publication follows the validity of the point, not the status, so a stopped run that
        // found a point still hands it over.
        EXPECT_EQ(e.impl->get_lp_solution() != nullptr, r.valid);
        // A run without a solution hands none over: no error about an invalid one.
        EXPECT_FALSE(contains(e.log.messages(bh::logs::error), "LP solution")) << static_cast<int>(r.status);
    }
}

TEST(LinhRun, EarlyExits) {
    {
        run_env e;
        EXPECT_EQ(e.run(nullptr), 101);
        EXPECT_TRUE(any_ends_with(e.log.messages(bh::logs::warning), "{LINH} Input LP file name is empty!"));
        // The exit comes before the solver is started; the missing counter entry reads as 0.
        EXPECT_EQ(e.backend->calls["run"], 0);
    }
    {
        run_env e;
        // Exit 20 is also what an infeasible status from the solver gives. The notice and the zero
        // run count show that here the bounds alone decided.
        EXPECT_EQ(e.run(store(false, true)), 20);
        EXPECT_TRUE(contains(e.log.messages(bh::logs::notice),
                             "Model <m> is infeasible by its input data (contradictory bounds or borders): solving is "
                             "not started."));
        EXPECT_EQ(e.backend->calls["run"], 0);
    }
    {
        run_env e;
        // The backend refuses the model, so the exit is 101 as for a null storage; only the logged
        // error tells the two apart.
        e.backend->pass_status = call_status::error;
        EXPECT_EQ(e.run(store(false)), 101);
        EXPECT_TRUE(any_ends_with(e.log.messages(bh::logs::error), "Set model for wrapper from LP storage failed: file <m>"));
    }
}

TEST(LinhRun, PmipWordsDecideAndTheSingleRoadSolves) {
    struct row {
        const char* word;
        bool integer;
        const char* line;
    };
    // "auto" follows the model type: <true> for a MIP, <false> otherwise, and "AUTO" is logged in
    // lower case. An explicit "yes" is expected to end as <false> even for a MIP, while "true"
    // stays <true> in this line even for a model that is not a MIP.
    const row rows[] = {
        {"AUTO", true, "  LP model type : MIP; <pmip_use> parameter = <true> (starting value = <auto>)"},
        {"auto", false, "  LP model type : not MIP; <pmip_use> parameter = <false> (starting value = <auto>)"},
        {"yes", true, "  LP model type : MIP; <pmip_use> parameter = <false> (starting value = <yes>)"},
        {"true", false, "  LP model type : not MIP; <pmip_use> parameter = <true> (starting value = <true>)"},
    };
    for (const row& r : rows) {
        run_env e;
        // Must precede run(), which reads the word while deciding how to solve.
        e.log.services().param_manager.set_string(params::pmip_use, r.word);
        e.point(model_status::optimal, true);
        EXPECT_EQ(e.run(store(r.integer)), 30) << r.word;
        const auto infos = e.log.messages(bh::logs::info);
        EXPECT_TRUE(contains(infos, r.line)) << r.word;
        // A MIP the words send to the parallel MIP is solved by its own instances.
        const bool parallel = r.integer && contains(infos, "parameter = <true>");
        EXPECT_EQ(e.backend->calls["run"], parallel ? 0 : 1);
        // Expected for the last row alone, where the word asks for the parallel MIP and the model
        // is not one.
        EXPECT_EQ(contains(infos, "so <pmip_use> parameter will be disabled (false)."),
                  std::string(r.word) == "true" && !r.integer);
    }
}

TEST(LinhRun, WarmStartLineAndReleaseClearsTheInstance) {
    run_env e;
    e.point(model_status::optimal, true);
    ASSERT_TRUE(e.impl->init_memory());
    ASSERT_TRUE(e.impl->init());
    auto s = store(false);
    bh::lp::lp_solution start;
    start.init(2);
    start.set_x(0, 1.0);
    // The objective given is 1.4 while the expected line reads obj = 1, so the line does not show
    // the given figure as it stands. One non-zero is expected because only x0 is set.
    start.set_objective_value(1.4);
    start.set_valid(true);
    // The start travels inside the storage, so it has to be attached before app_main() runs.
    s->set_input_solution(start);
    e.impl->set_lp_storage(s);
    EXPECT_EQ(e.impl->app_main(), 30);
    const auto infos = e.log.messages(bh::logs::info);
    EXPECT_TRUE(contains(infos, "LINH warm start: seeding preliminary solution (X count = 2, non-zeros = 1, obj = 1)"));
    // init() sets the options from their defaults; release() resets them once more
    const int before = e.backend->calls["reset_options"];
    e.impl->release();
    EXPECT_FALSE(e.impl->is_initialized());
    EXPECT_EQ(e.backend->calls["reset_options"], before + 1);
    // The run left a model of two columns in the backend; zero columns show that release() emptied
    // the instance too, although the test still holds it.
    EXPECT_EQ(e.backend->get_model().num_col_, 0);
}

}  // namespace
