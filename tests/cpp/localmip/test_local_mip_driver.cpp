#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_mip_test_util.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "support/log_capture.h"

namespace {

using bh::linhg::heuristic_driver_options;
using bh::linhg::local_mip_driver;
using lmt::builder;
using lmt::inf;

// A host that records what the driver asks of it.
class fake_host : public bh::linhg::heuristic_host {
public:
    heuristic_driver_options options;
    bh::linhg::local_mip_lp problem;
    std::vector<std::vector<double>> submitted;
    std::vector<std::string> user, dev;
    int output_flag_calls = 0;

    heuristic_driver_options driver_options() const override { return options; }
    bool fill_problem(bh::linhg::local_mip_lp& lp) override {
        lp = problem;
        return true;
    }
    bool submit_solution(const std::vector<double>& x) override {
        submitted.push_back(x);
        return true;
    }
    void set_output_flag() override { ++output_flag_calls; }
    void user_info(const char* text) override { user.emplace_back(text); }
    void dev_info(const char* text) override { dev.emplace_back(text); }
    void dev_warning(const char* text) override { dev.emplace_back(std::string("W: ") + text); }
};

class LocalMipDriver : public bh::testing::log_capture_test {
protected:
    fake_host host;
    local_mip_driver driver{host};
    const std::vector<double> fj{1, 2, 3}, lm{3, 2, 1};

    void fill(bool with_fj, double fj_obj, bool with_lm, double lm_obj) {
        auto& s = driver.slots();
        if (with_fj) s.fj_sol = fj;
        s.fj_obj_value = fj_obj;
        if (with_lm) s.lm_sol = lm;
        s.lm_obj_value = lm_obj;
    }
};

TEST_F(LocalMipDriver, BothOnTheSmallerObjectiveWins) {
    host.options.run_local_mip = true;
    struct item {
        double fj_obj, lm_obj;
        const char* line;
        bool lm_wins;
    };
    const std::vector<item> table = {
        {12.5, 12.0,
         "LM found better solution fj_obj_value = 12.500000, lm_obj_value = 12.000000, tolerance = 4.000000 %, rel_norm = 20.203051 %",
         true},
        {12.0, 12.5,
         "FJ found better solution fj_obj_value = 12.000000, lm_obj_value = 12.500000, tolerance = 4.000000 %, rel_norm = 20.203051 %",
         false},
        {12.0, 12.0,
         "LM found better solution fj_obj_value = 12.000000, lm_obj_value = 12.000000, tolerance = 0.000000 %, rel_norm = 20.203051 %",
         true},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.line);
        host.user.clear();
        host.submitted.clear();
        fill(true, t.fj_obj, true, t.lm_obj);
        driver.compare_heuristic_solutions();
        EXPECT_EQ(host.user, (std::vector<std::string>{t.line}));
        EXPECT_EQ(host.submitted, (std::vector<std::vector<double>>{t.lm_wins ? lm : fj}));
        EXPECT_TRUE(driver.slots().fj_sol.empty());
        EXPECT_TRUE(driver.slots().lm_sol.empty());
    }
}

TEST_F(LocalMipDriver, DifferentSizesAndSingleSlots) {
    struct item {
        bool run_fj, run_lm, with_fj, with_lm;
        std::vector<std::string> lines;
        std::vector<std::vector<double>> submitted;
    };
    const std::vector<double> none;
    const std::vector<item> table = {
        {true, true, false, true, {"Different solution sizes lm_sol.size = 3, fj_sol.size = 0"}, {lm}},
        {true, true, true, false, {"Different solution sizes lm_sol.size = 0, fj_sol.size = 3"}, {fj}},
        {true, true, false, false, {}, {}},
        {false, true, false, true, {}, {lm}},
        {false, true, true, false, {}, {}},  // only local MIP on and it found nothing
        {true, false, true, true, {}, {fj}},
        {false, false, true, true, {}, {}},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& t = table[i];
        host.options.run_feasibility_jump = t.run_fj;
        host.options.run_local_mip = t.run_lm;
        host.user.clear();
        host.submitted.clear();
        fill(t.with_fj, 1.0, t.with_lm, 2.0);
        driver.compare_heuristic_solutions();
        EXPECT_EQ(host.user, t.lines);
        EXPECT_EQ(host.submitted, t.submitted);
        EXPECT_TRUE(driver.slots().fj_sol.empty());
        EXPECT_TRUE(driver.slots().lm_sol.empty());
    }
    // Both full with different lengths: the line, no submission.
    host.options.run_feasibility_jump = host.options.run_local_mip = true;
    host.user.clear();
    host.submitted.clear();
    driver.slots().fj_sol = {1, 2};
    driver.slots().lm_sol = lm;
    driver.compare_heuristic_solutions();
    EXPECT_EQ(host.user, (std::vector<std::string>{"Different solution sizes lm_sol.size = 3, fj_sol.size = 2"}));
    EXPECT_TRUE(host.submitted.empty());
}

TEST_F(LocalMipDriver, RunsWithinTheRepeatBudget) {
    builder b;
    const int x = b.col("x", 0, 4, -1), y = b.col("y", 0, 4, -2);
    b.add_row("r", -inf, 5, {{x, 1}, {y, 1}});
    b.col("unused", 1, 2);
    host.problem = b.build();
    host.options.run_local_mip = true;
    host.options.local_mip_repeat = 2;
    host.options.local_mip_rel_timeout = 0.05;
    for (int pass = 0; pass < 3; ++pass) {
        driver.run_local_mip();
        if (pass < 2) {
            ASSERT_EQ(driver.slots().lm_sol.size(), 3u);
            EXPECT_EQ(driver.slots().lm_obj_value, -9);
            EXPECT_EQ(driver.slots().lm_sol, (std::vector<double>{1, 4, 1}));
        } else {
            EXPECT_TRUE(driver.slots().lm_sol.empty());
        }
        driver.compare_heuristic_solutions();
    }
    EXPECT_EQ(driver.local_mip_count(), 2u);
    EXPECT_EQ(host.output_flag_calls, 2);
    EXPECT_EQ(host.dev, (std::vector<std::string>{"Starting local MIP heuristics <1>", "Starting local MIP heuristics <2>"}));
    // Both on and no feasibility jump: the first pass's line and the LM submission.
    EXPECT_EQ(host.user, (std::vector<std::string>{"Different solution sizes lm_sol.size = 3, fj_sol.size = 0",
                                                   "Different solution sizes lm_sol.size = 3, fj_sol.size = 0"}));
    EXPECT_EQ(host.submitted.size(), 2u);

    // Repeat 0 never runs; a failed build and a fruitless search are told apart.
    fake_host other;
    other.options.local_mip_repeat = 0;
    local_mip_driver idle(other);
    idle.run_local_mip();
    EXPECT_EQ(idle.local_mip_count(), 0u);
    EXPECT_TRUE(other.dev.empty());
    other.options.local_mip_repeat = 5;
    other.options.local_mip_rel_timeout = 0.05;
    builder bad;
    bad.col("z", 0, 1, 1);
    bad.add_row("free", -inf, inf, {{0, 1}});
    other.problem = bad.build();
    idle.run_local_mip();
    builder infeasible;
    const int p = infeasible.col("p", 0, 1, 1), q = infeasible.col("q", 0, 1, 1);
    infeasible.add_row("r", 3, inf, {{p, 1}, {q, 1}});
    other.problem = infeasible.build();
    idle.run_local_mip();
    EXPECT_EQ(other.dev, (std::vector<std::string>{"Starting local MIP heuristics <1>", "W: Failed to load model for localMIP",
                                                   "Starting local MIP heuristics <2>", "Time limit reached for localMIP"}));
    EXPECT_TRUE(idle.slots().lm_sol.empty());
}

}  // namespace
