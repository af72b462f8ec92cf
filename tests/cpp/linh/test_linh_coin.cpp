// The CLP/CBC instance: LP, MIP and QP verdicts, options, wall-clock limits,
// the run stop and the interrupt callback asked from another thread,
// concurrent solves, and that solving leaves the process's
// SIGINT disposition and its standard output and error alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/framework_params.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/linh/backend/coin_backend.h"
#include "lp/linh/backend/coin_detail.h"
#include "lp/linh/linh_params.h"
#include "lp/linh/linh_wrapper.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "linh/coin_fixtures.h"
#include "support/log_capture.h"

namespace {

using namespace bh::linhg;
using namespace bh::linhg::coin_tests;
using bh::testing::log_capture;

std::shared_ptr<bh::lp::lp_model> read_model(const std::string& path) {
    bh::vorn::lp_parser_system d;
    if (!d.init()) return nullptr;
    auto store = d.load_file_data(path);
    if (!store) return nullptr;
    auto m = std::make_shared<bh::lp::lp_model>();
    if (!m->init_from_storage(store, false)) return nullptr;
    return m;
}

TEST(LinhCoin, SmallVerdicts) {
    coin_env env;
    auto b = make_coin_backend();
    // min x + y, x + 2y >= 2, 3x + y >= 3.
    ASSERT_EQ(b->pass_model(make_model({1, 1}, {0, 0}, {inf, inf}, {{{1, 2}, 2, inf}, {{3, 1}, 3, inf}})),
              call_status::ok);
    ASSERT_NE(b->run(), call_status::error);
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 1.4, 1e-9);
    // Infeasible: x + y >= 5 with x, y <= 2.
    b->pass_model(make_model({1, 1}, {0, 0}, {2, 2}, {{{1, 1}, 5, inf}}));
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::infeasible);
    // Unbounded: min -x with x - y <= 1.
    b->pass_model(make_model({-1, 0}, {0, 0}, {inf, inf}, {{{1, -1}, -inf, 1}}));
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::unbounded);
    // Maximisation with an offset: max x + 2y + 10, x + y <= 4, y <= 3.
    col_model m = make_model({1, 2}, {0, 0}, {inf, 3}, {{{1, 1}, -inf, 4}});
    m.sense_ = objective_sense::maximize;
    m.offset_ = 10;
    b->pass_model(m);
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 17.0, 1e-9);
    // MIP: max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, integers: (4, 0) gives 20.
    col_model mip = make_model({5, 4}, {0, 0}, {inf, inf}, {{{6, 4}, -inf, 24}, {{1, 2}, -inf, 6}},
                               {var_kind::integer, var_kind::integer});
    mip.sense_ = objective_sense::maximize;
    mip.offset_ = 1;
    b->pass_model(mip);
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 21.0, 1e-9);
    EXPECT_NEAR(b->get_info().mip_dual_bound, 21.0, 1e-6);
    EXPECT_EQ(b->get_info().mip_gap, 0.0);
    // The simplex solver on a MIP solves its relaxation: (3, 1.5) gives 22 + 1.
    b->set_option("solver", std::string("simplex"));
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 22.0, 1e-9);
    b->set_option("solver", std::string("auto"));
    // An infeasible MIP.
    b->pass_model(make_model({1, 1}, {0, 0}, {1, 1}, {{{2, 2}, 3, 3}}, {var_kind::integer, var_kind::integer}));
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::infeasible);
}

TEST(LinhCoin, StartsAndLotSizeColumns) {
    coin_env env;
    auto b = make_coin_backend();
    // A checked incumbent: max 5x + 4y over integers from (3, 1).
    col_model mip = make_model({5, 4}, {0, 0}, {inf, inf}, {{{6, 4}, -inf, 24}, {{1, 2}, -inf, 6}},
                               {var_kind::integer, var_kind::integer});
    mip.sense_ = objective_sense::maximize;
    b->pass_model(mip);
    col_solution start;
    start.value_valid = true;
    start.col_value = {3, 1};
    EXPECT_EQ(b->set_solution(start), call_status::ok);
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 20.0, 1e-9);
    start.col_value = {1.0};
    EXPECT_EQ(b->set_solution(start), call_status::error);
    // A semi-continuous column in [2, 5] or 0: min x + 3y with x + y >= 1 takes x = 2 over y = 1.
    col_model semi = make_model({1, 3}, {2, 0}, {5, inf}, {{{1, 1}, 1, inf}},
                                {var_kind::semi_continuous, var_kind::continuous});
    b->pass_model(semi);
    b->run();
    ASSERT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 2.0, 1e-7);
    EXPECT_NEAR(b->get_solution().col_value[0], 2.0, 1e-7);
    // With a cost of 4 on x the zero side wins: y = 1 gives 3.
    semi.col_cost_ = {4, 3};
    b->pass_model(semi);
    b->run();
    ASSERT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 3.0, 1e-7);
    EXPECT_NEAR(b->get_solution().col_value[0], 0.0, 1e-7);
}

// The objective's matrix as either format gives it: a triangle holds each
// pair once, a square Hessian both triangles (its symmetric part counts).
TEST(LinhCoin, HessiansThatAreNotSemiDefiniteAreRefused) {
    struct hessian_case {
        const char* name;
        hessian_format format;
        std::vector<int> start, index;
        std::vector<double> value;
        bool maximise;
        bool convex;
    } cases[] = {
        {"saddle x y, zero diagonal", hessian_format::triangular, {0, 1, 1}, {1}, {1}, false, false},
        {"saddle as a square", hessian_format::square, {0, 1, 2}, {1, 0}, {1, 1}, false, false},
        {"pair above its diagonal", hessian_format::triangular, {0, 2, 3}, {0, 1, 1}, {1, 2, 1}, false, false},
        {"square, both triangles", hessian_format::square, {0, 2, 4}, {0, 1, 0, 1}, {1, 2, 2, 1}, false, false},
        {"square, semi-definite", hessian_format::square, {0, 2, 4}, {0, 1, 0, 1}, {1, 1, 1, 1}, false, true},
        {"pair given twice adds up", hessian_format::triangular, {0, 3, 4}, {0, 1, 1, 1}, {1, 0.6, 0.6, 1}, false, false},
        // eigenvalues -0.8, 1.9, 1.9: every 2 x 2 minor holds
        {"three columns, minors hold", hessian_format::triangular, {0, 3, 5, 6}, {0, 1, 2, 1, 2, 2},
         {1, 0.9, -0.9, 1, 0.9, 1}, false, false},
        {"rank one", hessian_format::triangular, {0, 2, 3}, {0, 1, 1}, {1, 1, 1}, false, true},
        {"concave, maximised", hessian_format::triangular, {0, 2, 3}, {0, 1, 1}, {-2, 1, -2}, true, true},
        {"convex, maximised", hessian_format::triangular, {0, 2, 3}, {0, 1, 1}, {2, 1, 2}, true, false},
        {"three columns, semi-definite", hessian_format::triangular, {0, 3, 5, 6}, {0, 1, 2, 1, 2, 2},
         {2, -1, -1, 2, -1, 2}, false, true},
        // each connected block at the scale of its own entries
        {"indefinite pair beside an unconnected 1e6", hessian_format::triangular, {0, 1, 3, 4}, {0, 1, 2, 2},
         {1e6, 1e-3, 2e-3, 1e-3}, false, false},
        {"three columns at 1e-9 beside 1e3, minors hold", hessian_format::triangular, {0, 1, 4, 6, 7},
         {0, 1, 2, 3, 2, 3, 3}, {1e3, 1e-9, 0.9e-9, -0.9e-9, 1e-9, 0.9e-9, 1e-9}, false, false},
        {"diagonal given twice adds up", hessian_format::triangular, {0, 2}, {0, 0}, {2, -1}, false, true},
        {"diagonal cancelling to its rounding", hessian_format::triangular, {0, 3, 4}, {0, 0, 0, 1},
         {0.3, -0.1, -0.2, 1}, false, true},
    };
    coin_env env;
    for (const hessian_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.start.size()) - 1;
        col_model m = make_model(std::vector<double>(n, 1.0), std::vector<double>(n, -1.0), std::vector<double>(n, 1.0),
                                 {{std::vector<double>(n, 1.0), -inf, 1}});
        m.sense_ = c.maximise ? objective_sense::maximize : objective_sense::minimize;
        m.hessian_.dim_ = n;
        m.hessian_.format_ = c.format;
        m.hessian_.start_ = c.start;
        m.hessian_.index_ = c.index;
        m.hessian_.value_ = c.value;
        int other = -1;
        EXPECT_EQ(bh::linhg::coin::hessian_breaks_convexity(m.hessian_, c.maximise ? -1.0 : 1.0, other) < 0, c.convex);
        auto b = make_coin_backend();
        b->pass_model(m);
        const call_status st = b->run();
        if (c.convex) {
            EXPECT_EQ(b->get_model_status(), model_status::optimal);
        } else {
            EXPECT_EQ(st, call_status::error);
            EXPECT_EQ(b->get_model_status(), model_status::model_error);
        }
    }
}

TEST(LinhCoin, QuadraticObjectives) {
    coin_env env;
    auto b = make_coin_backend();
    // min x^2 + y^2 with x + y >= 1: 0.5 at (0.5, 0.5); Q = 2I as its lower triangle.
    col_model m = make_model({0, 0}, {-inf, -inf}, {inf, inf}, {{{1, 1}, 1, inf}});
    m.hessian_.dim_ = 2;
    m.hessian_.start_ = {0, 1, 2};
    m.hessian_.index_ = {0, 1};
    m.hessian_.value_ = {2, 2};
    b->pass_model(m);
    b->run();
    ASSERT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 0.5, 1e-7);
    EXPECT_NEAR(b->get_solution().col_value[0], 0.5, 1e-6);
    // With a cross term: min x^2 + xy + y^2 - 3x over x, y free: x = 2, y = -1, value -3.
    col_model c = make_model({-3, 0}, {-inf, -inf}, {inf, inf}, {{{1, 1}, -inf, 100}});
    c.hessian_.dim_ = 2;
    c.hessian_.start_ = {0, 2, 3};
    c.hessian_.index_ = {0, 1, 1};
    c.hessian_.value_ = {2, 1, 2};
    b->pass_model(c);
    b->run();
    ASSERT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, -3.0, 1e-7);
    EXPECT_NEAR(b->get_solution().col_value[0], 2.0, 1e-5);
    EXPECT_NEAR(b->get_solution().col_value[1], -1.0, 1e-5);
    // A negative diagonal in minimisation form, or integer columns: model errors.
    col_model neg = m;
    neg.hessian_.value_ = {2, -1};
    b->pass_model(neg);
    EXPECT_EQ(b->run(), call_status::error);
    EXPECT_EQ(b->get_model_status(), model_status::model_error);
    col_model qi = m;
    qi.integrality_ = {var_kind::integer, var_kind::continuous};
    b->pass_model(qi);
    EXPECT_EQ(b->run(), call_status::error);
    EXPECT_EQ(b->get_model_status(), model_status::model_error);
    // Maximising a concave objective is fine: max -(x^2 + y^2) with x + y >= 1.
    col_model mx = m;
    mx.sense_ = objective_sense::maximize;
    mx.hessian_.value_ = {-2, -2};
    b->pass_model(mx);
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, -0.5, 1e-7);
    EXPECT_NEAR(b->get_solution().col_value[0], 0.5, 1e-6);
}

TEST(LinhCoin, OptionsAreCheckedStoredAndNoted) {
    coin_env env;
    auto b = make_coin_backend();
    std::string v;
    EXPECT_EQ(b->set_option("mip_rel_gap", 0.001), call_status::ok);
    EXPECT_EQ(b->get_option("mip_rel_gap", v), call_status::ok);
    EXPECT_DOUBLE_EQ(std::stod(v), 0.001);
    EXPECT_EQ(b->set_option("no_such_option", true), call_status::error);
    EXPECT_EQ(b->set_option("threads", 2.5), call_status::error);
    EXPECT_EQ(b->set_option("threads", 65), call_status::error);
    EXPECT_EQ(b->set_option("solver", "pdlp"), call_status::error);
    EXPECT_EQ(b->set_option("solver", std::string("ipm")), call_status::ok);
    EXPECT_EQ(b->set_option("mip_rel_gap", std::string("0.01")), call_status::ok);
    EXPECT_EQ(b->set_option("statistics_prefix", std::string("x")), call_status::error);
    const auto warnings = env.log.take_messages(bh::logs::warning);
    EXPECT_TRUE(bh::testing::any_ends_with(warnings, "Solver option <no_such_option> refused: unknown option"));
    EXPECT_TRUE(bh::testing::any_ends_with(warnings, "Solver option <threads> refused: value out of range"));
    EXPECT_TRUE(bh::testing::any_ends_with(warnings, "Solver option <solver> refused: pdlp is not available"));
    b->set_option("analysis_level", 3);
    b->set_option("analysis_level", 4);
    size_t noted = 0;
    for (const std::string& t : env.log.take_messages(bh::logs::info))
        if (t == "Solver option <analysis_level> has no effect with the CLP/CBC backend") ++noted;
    EXPECT_EQ(noted, 1u);
    EXPECT_EQ(b->reset_options(), call_status::ok);
    b->get_option("mip_rel_gap", v);
    EXPECT_DOUBLE_EQ(std::stod(v), 1e-4);
    b->get_option("time_limit", v);
    EXPECT_EQ(std::stod(v), inf);
}

// The instance holds exactly the library rows of the table, and every option
// it honours is one of them: set by its name, it is not noted as without
// effect.
TEST(LinhCoin, HonouredOptionsAreLibraryRowsOfTheTable) {
    coin_env env;
    auto b = make_coin_backend();
    std::string v;
    for (bh::store::param id = params::first_id; id <= params::last_id; ++id) {
        const param_entry* e = find_param_entry(id);
        ASSERT_NE(e, nullptr) << id;
        ASSERT_EQ(std::string(e->name).rfind("linh.", 0), 0u) << e->name;
        const bool library_row = id >= params::first_option_id && id <= params::last_option_id;
        EXPECT_EQ(b->get_option(e->name + 5, v) == call_status::ok, library_row) << e->name;
    }
    std::set<bh::store::param> seen;
    for (bh::store::param id : coin::honoured_options) {
        EXPECT_TRUE(seen.insert(id).second) << id;
        ASSERT_GE(id, params::first_option_id);
        ASSERT_LE(id, params::last_option_id);
        const param_entry* e = find_param_entry(id);
        ASSERT_NE(e, nullptr) << id;
        ASSERT_EQ(b->get_option(e->name + 5, v), call_status::ok) << e->name;
        EXPECT_EQ(b->set_option(e->name + 5, v), call_status::ok) << e->name;
    }
    for (const std::string& t : env.log.take_messages(bh::logs::info))
        EXPECT_EQ(t.find("has no effect"), std::string::npos) << t;
}

TEST(LinhCoin, NegativeZerosOfLibraryMessagesLoseTheirSign) {
    const std::pair<const char*, const char*> cases[] = {
        {"Clp0000I Optimal - objective value -0", "Clp0000I Optimal - objective value 0"},
        {"Optimal objective -0 - 0 iterations", "Optimal objective 0 - 0 iterations"},
        {"-0", "0"},
        {"(-0.000, -0e+00, -0.)", "(0.000, 0e+00, 0.)"},
        {"values -0.5 -0.0001 -05 -0e", "values -0.5 -0.0001 -05 -0e"},
        {"x-0 1e-0 a_-0 -0x", "x-0 1e-0 a_-0 -0x"},
        {"Primal infeasibility -0 (1) - dual -0", "Primal infeasibility 0 (1) - dual 0"},
        {"no zero here", "no zero here"},
    };
    for (const auto& [given, want] : cases) {
        std::string text = given;
        coin::drop_negative_zeros(text);
        EXPECT_EQ(text, want) << given;
    }
}

TEST(LinhCoin, RunStopInterruptsAsACallbackWould) {
    coin_env env;
    auto model = read_model(corpus_file("mip/stein45.mps"));
    if (!model) GTEST_SKIP() << no_corpus;
    linh_wrapper w(make_coin_backend());
    w.init(false);
    ASSERT_TRUE(w.set_lp_model(*model));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        env.log.services().run_stop.request();
    });
    const auto t0 = std::chrono::steady_clock::now();
    w.do_solve();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stopper.join();
    env.log.services().run_stop.clear();
    EXPECT_EQ(w.backend().get_model_status(), model_status::interrupt);
    EXPECT_LT(took, 2.0);
}

// Long MIPs, 8 at once, each with a 1 s limit: all end within 0.9-1.5 s.
TEST(LinhCoin, WallClockLimitsHoldUnderConcurrency) {
    coin_env env;
    auto model = read_model(corpus_file("mip/stein45.mps"));
    if (!model) GTEST_SKIP() << no_corpus;
    constexpr int n = 8;
    // Sanitizer builds slow every allocation, the library's too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const double slack = 3.0;
#else
    const double slack = 1.5;
#endif
    std::vector<std::unique_ptr<linh_wrapper>> ws;
    for (int i = 0; i < n; ++i) {
        ws.push_back(std::make_unique<linh_wrapper>(make_coin_backend()));
        ws.back()->init(false);
        ws.back()->set_time_limit(1.0);
        ASSERT_TRUE(ws.back()->set_lp_model(*model));
    }
    std::vector<double> took(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            const auto t0 = std::chrono::steady_clock::now();
            ws[i]->do_solve();
            took[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(ws[i]->backend().get_model_status(), model_status::time_limit) << i;
        EXPECT_GE(took[i], 0.9) << i;
        EXPECT_LE(took[i], slack) << i;
        // The incumbent found meanwhile comes back with the timeout.
        EXPECT_EQ(ws[i]->get_main_lp_model().get_solution_info().result_status, bh::result_status::timeout);
    }
}

// Solves MIP and LP files of the corpus on 16 threads at once and one by one.
TEST(LinhCoin, ConcurrentSolvesEqualSequentialOnes) {
    coin_env env;
    const char* files[] = {"mip/p0033.mps", "mip/flugpl.mps", "mip/egout.mps", "mip/stein27.mps",
                           "mip/lseu.mps",  "mip/p0282.mps",  "mip/vpm1.mps",  "mip/mod008.mps"};
    std::vector<std::shared_ptr<bh::lp::lp_model>> models;
    for (const char* f : files) {
        auto m = read_model(corpus_file(f));
        if (!m) GTEST_SKIP() << no_corpus;
        models.push_back(m);
    }
    constexpr int n = 16;
    auto solve_one = [&](int i) {
        linh_wrapper w(make_coin_backend());
        w.init(false);
        if (!w.set_lp_model(*models[i % models.size()]) || !w.do_solve()) return std::nan("");
        return w.get_main_lp_model().get_objective_value();
    };
    std::vector<double> sequential(n), parallel(n);
    for (int i = 0; i < static_cast<int>(models.size()); ++i) sequential[i] = solve_one(i);
    for (int i = static_cast<int>(models.size()); i < n; ++i) sequential[i] = sequential[i % models.size()];
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { parallel[i] = solve_one(i); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < n; ++i) {
        ASSERT_FALSE(std::isnan(sequential[i])) << files[i % models.size()];
        EXPECT_NEAR(parallel[i], sequential[i], 1e-6 * std::max(1.0, std::fabs(sequential[i]))) << files[i % models.size()];
    }
}

// Four solves at once (LP and MIP with cuts and heuristics); also the run
// that helgrind checks (tests/cpp/linh/helgrind.supp).
TEST(LinhCoin, FourConcurrentSolves) {
    coin_env env;
    const char* files[] = {"mip/p0033.mps", "lp/afiro.mps", "mip/egout.mps", "lp/sc50a.mps"};
    const double optima[] = {3089.0, -464.7531429, 568.1007, -64.57507706};
    std::vector<std::shared_ptr<bh::lp::lp_model>> models;
    for (const char* f : files) {
        auto m = read_model(corpus_file(f));
        if (!m) GTEST_SKIP() << no_corpus;
        models.push_back(m);
    }
    std::vector<double> got(4, std::nan(""));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            linh_wrapper w(make_coin_backend());
            w.init(false);
            if (w.set_lp_model(*models[i]) && w.do_solve()) got[i] = w.get_main_lp_model().get_objective_value();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], optima[i], 1e-6 * std::fabs(optima[i])) << files[i];
}

// Reads the file named by LINH_READ_FILE with the library's readers and
// solves it for at most a second; the mutated-file sweep runs it per file.
TEST(LinhCoin, LibraryReaderOnTheFileOfTheEnvironment) {
    const char* file = std::getenv("LINH_READ_FILE");
    if (!file || !*file) GTEST_SKIP() << "LINH_READ_FILE not set";
    coin_env env;
    auto b = make_coin_backend();
    b->set_option("time_limit", 1.0);
    if (b->read_model(file) != call_status::error) b->run();
    SUCCEED();
}

// Presolve in one instance, the reduced model solved by another, and the
// postsolve back to the full model: the LP's optimum and, for a MIP, its
// incumbent (a parallel-MIP instance reports a postsolved MIP as stopped by time).
TEST(LinhCoin, PresolveSolveAndPostsolveAcrossInstances) {
    coin_env env;
    struct row {
        const char* file;
        double optimum;
        bool pmip;
        bh::result_status status;
    };
    const row rows[] = {{"lp/afiro.mps", -464.7531429, false, bh::result_status::optimum},
                        {"lp/sc50a.mps", -64.57507706, false, bh::result_status::optimum},
                        {"mip/p0033.mps", 3089.0, true, bh::result_status::timeout}};
    for (const row& r : rows) {
        auto model = read_model(corpus_file(r.file));
        if (!model) GTEST_SKIP() << no_corpus;
        linh_wrapper pre(make_coin_backend());
        pre.init(r.pmip);
        ASSERT_TRUE(pre.do_presolve(*model)) << r.file;
        const bh::lp::lp_model& reduced = pre.get_presolved_lp_model();
        ASSERT_GT(reduced.get_cols(), 0u) << r.file;
        EXPECT_LE(reduced.get_cols(), model->get_cols());
        linh_wrapper solve(make_coin_backend());
        solve.init(r.pmip);
        ASSERT_TRUE(solve.set_lp_model(reduced));
        ASSERT_TRUE(solve.do_solve()) << r.file;
        ASSERT_TRUE(pre.do_postsolve(solve.get_main_lp_model().get_solution())) << r.file;
        const bh::lp::lp_model& full = pre.get_main_lp_model();
        EXPECT_EQ(full.get_cols(), model->get_cols());
        EXPECT_NEAR(full.get_objective_value(), r.optimum, 1e-6 * std::fabs(r.optimum)) << r.file;
        EXPECT_EQ(full.get_solution_info().result_status, r.status) << r.file;
    }
}

// A MIP the presolve empties is solved by its postsolve alone (the parallel
// MIP closes its node with that point): the point fits the model at its
// optimum, or the model is its own reduced form and a solve of it gives the
// optimum. min 7 x0 + 9 x2, 7 x0 + x1 + 5 x2 >= 100, x0 in [5, 8] and x1 >= -5
// integers, x2 in [5, 12]: (5, 40, 5) at 80; the library restored (5, 35, 5).
TEST(LinhCoin, PresolveThatEmptiesAMipRestoresAPointOfIt) {
    coin_env env;
    auto pre = make_coin_backend();
    ASSERT_EQ(pre->pass_model(make_model({7, 0, 9}, {5, -5, 5}, {8, inf, 12}, {{{7, 1, 5}, 100, inf}},
                                         {var_kind::integer, var_kind::integer, var_kind::continuous})),
              call_status::ok);
    ASSERT_NE(pre->presolve(), call_status::error);
    const col_model& reduced = pre->get_presolved_model();
    col_solution point;
    point.value_valid = true;
    if (reduced.num_col_ > 0) {
        EXPECT_EQ(reduced.num_col_, 3);
        auto solve = make_coin_backend();
        ASSERT_EQ(solve->pass_model(reduced), call_status::ok);
        ASSERT_NE(solve->run(), call_status::error);
        ASSERT_EQ(solve->get_model_status(), model_status::optimal);
        point = solve->get_solution();
    }
    ASSERT_NE(pre->postsolve(point), call_status::error);
    const std::vector<double>& x = pre->get_solution().col_value;
    ASSERT_EQ(x.size(), 3u);
    EXPECT_GE(7 * x[0] + x[1] + 5 * x[2], 100 - 1e-6);
    EXPECT_NEAR(7 * x[0] + 9 * x[2], 80.0, 1e-6);
}

bool same_disposition(const struct sigaction& a, const struct sigaction& b) {
    return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

// With console logging off, solving (LP, QP and MIP with heuristics and cuts,
// 8 at once included) writes no byte to descriptors 1 and 2 and leaves the
// SIGINT disposition as it was.
TEST(LinhCoin, HostSafety) {
    coin_env env;
    auto lp = read_model(corpus_file("lp/afiro.mps"));
    auto mip = read_model(corpus_file("mip/bell5.mps"));
    if (!lp || !mip) GTEST_SKIP() << no_corpus;
    struct sigaction before {}, after {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    std::error_code ec;
    std::string path = (std::filesystem::temp_directory_path(ec) / "linh_fd_XXXXXX").string();
    ASSERT_FALSE(ec) << ec.message();
    const int sink = mkstemp(path.data());
    ASSERT_GE(sink, 0);
    const int saved_out = dup(1), saved_err = dup(2);
    dup2(sink, 1);
    dup2(sink, 2);
    std::vector<std::thread> threads;
    std::atomic<int> solved{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            linh_wrapper w(make_coin_backend());
            w.init(false);
            w.set_time_limit(3.0);
            const auto& m = (i % 2) ? *mip : *lp;
            if (w.set_lp_model(m) && w.do_solve()) ++solved;
        });
    for (auto& t : threads) t.join();
    {
        linh_wrapper w(make_coin_backend());
        w.init(false);
        w.backend().set_option("solver", std::string("ipm"));
        if (w.set_lp_model(*lp) && w.do_solve()) ++solved;
        w.backend().write_model(path + ".mps");
        w.backend().read_model(path + ".mps");
        w.backend().read_model("/nonexistent/file.mps");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    const off_t size = lseek(sink, 0, SEEK_END);
    // What reached the descriptors, for the failure's message.
    std::string leaked(static_cast<size_t>(std::min<off_t>(std::max<off_t>(size, 0), 4000)), '\0');
    if (!leaked.empty() && pread(sink, leaked.data(), leaked.size(), 0) < 0) leaked = "(unreadable)";
    close(sink);
    std::remove(path.c_str());
    std::remove((path + ".mps").c_str());
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(size, 0) << leaked;
    EXPECT_TRUE(same_disposition(before, after));
    // The LP solves all end optimal; the MIP ones may end on their limit
    // without an incumbent on a slow (sanitizer) build.
    EXPECT_GE(solved.load(), 5);
}


// --- the local MIP driver inside the MIP search ---------------------------------------

// min -(8x0 + 11x1 + 6x2 + 4x3), 5x0 + 7x1 + 4x2 + 3x3 <= 14, binaries: the
// relaxation is fractional (x2 = 0.5, -22), the optimum -21.
col_model binary_knapsack() {
    return make_model({-8, -11, -6, -4}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{{5, 7, 4, 3}, -inf, 14}},
                      std::vector<var_kind>(4, var_kind::integer));
}

double knapsack_cost(const std::vector<double>& x) { return -8 * x[0] - 11 * x[1] - 6 * x[2] - 4 * x[3]; }

// What a MIP search with the driver submitted and what the instance reported.
struct lm_probe {
    std::vector<std::vector<double>> submitted;  // vectors seen by the hook
    std::vector<double> replacement;             // the hook's corruption, when not empty
    std::vector<double> incumbents;              // objectives of the solution callbacks
};

void probe_hook(std::vector<double>& x, void* data) {
    auto& p = *static_cast<lm_probe*>(data);
    p.submitted.push_back(x);
    if (!p.replacement.empty()) x = p.replacement;
}

void probe_callback(int type, const char*, const callback_output& out, callback_input&, void* data) {
    if (type == static_cast<int>(callback_type::mip_solution))
        static_cast<lm_probe*>(data)->incumbents.push_back(out.objective_function_value);
}

std::shared_ptr<solver_backend> local_mip_backend(lm_probe& probe, bool feasibility_jump, int repeat) {
    auto b = make_coin_backend();
    b->set_option("mip_heuristic_run_local_mip", true);
    b->set_option("mip_heuristic_run_feasibility_jump", feasibility_jump);
    b->set_option("mip_heuristic_local_mip_repeat", repeat);
    b->set_option("mip_heuristic_local_mip_abs_timeout", 5.0);
    b->set_submit_hook(probe_hook, &probe);
    b->set_callback(probe_callback, &probe);
    b->start_callback(callback_type::mip_solution);
    EXPECT_EQ(b->pass_model(binary_knapsack()), call_status::ok);
    return b;
}

TEST(LinhLocalMip, FoundSolutionBecomesTheFirstIncumbent) {
    // The knapsack as given, and maximised with an offset: max 3 + 8x0 + 11x1 + 6x2 + 4x3 (24).
    for (bool maximise : {false, true})
        for (bool fj : {true, false}) {
            SCOPED_TRACE(std::string(maximise ? "max" : "min") + (fj ? ", feasibility jump on" : ", feasibility jump off"));
            coin_env env;
            lm_probe probe;
            auto b = local_mip_backend(probe, fj, 1);
            if (maximise) {
                col_model m = binary_knapsack();
                for (double& c : m.col_cost_) c = -c;
                m.sense_ = objective_sense::maximize;
                m.offset_ = 3;
                ASSERT_EQ(b->pass_model(m), call_status::ok);
            }
            ASSERT_NE(b->run(), call_status::error);
            const auto lines = env.log.messages();
            size_t runs = 0, sizes = 0;
            for (const std::string& t : lines) {
                if (t.find("LM: global iters = ") == 0) ++runs;
                if (t == "Different solution sizes lm_sol.size = 4, fj_sol.size = 0") ++sizes;
            }
            EXPECT_EQ(runs, 1u);
            // The all-zero start is feasible: the search always finds a solution.
            ASSERT_EQ(probe.submitted.size(), 1u);
            ASSERT_EQ(probe.submitted[0].size(), 4u);
            EXPECT_EQ(sizes, fj ? 1u : 0u);
            ASSERT_FALSE(probe.incumbents.empty());
            const double found = knapsack_cost(probe.submitted[0]);
            // The callback reports the objective in the model's own sense, offset included.
            EXPECT_NEAR(probe.incumbents[0], maximise ? 3 - found : found, 1e-9);
            EXPECT_EQ(b->get_model_status(), model_status::optimal);
            EXPECT_NEAR(b->get_info().objective_function_value, maximise ? 24.0 : -21.0, 1e-9);
        }
}

TEST(LinhLocalMip, CorruptedVectorIsRefusedSilently) {
    struct corruption {
        const char* what;
        std::vector<double> x;
    };
    const corruption cases[] = {
        {"fractional binary", {1, 1, 0.5, 0}},  // -22, row holds
        {"row broken", {1, 1, 1, 1}},           // -29
        {"bound broken", {1, 1, 0, -1}},        // -15, row holds
        {"short vector", {1, 1, 1}},
    };
    for (const corruption& c : cases) {
        SCOPED_TRACE(c.what);
        coin_env env;
        lm_probe probe;
        probe.replacement = c.x;
        auto b = local_mip_backend(probe, true, 1);
        ASSERT_NE(b->run(), call_status::error);
        ASSERT_EQ(probe.submitted.size(), 1u);
        EXPECT_TRUE(env.log.messages(bh::logs::warning).empty());
        EXPECT_TRUE(env.log.messages(bh::logs::error).empty());
        if (c.x.size() == 4) {
            for (double v : probe.incumbents) EXPECT_GT(std::fabs(v - knapsack_cost(c.x)), 1e-6);
        }
        EXPECT_EQ(b->get_model_status(), model_status::optimal);
        EXPECT_NEAR(b->get_info().objective_function_value, -21.0, 1e-9);
    }
}

TEST(LinhLocalMip, RepeatZeroAndOptionOffNeverRun) {
    for (int variant : {0, 1}) {
        coin_env env;
        lm_probe probe;
        auto b = local_mip_backend(probe, true, variant == 0 ? 0 : 1);
        if (variant == 1) b->set_option("mip_heuristic_run_local_mip", false);
        ASSERT_NE(b->run(), call_status::error);
        EXPECT_FALSE(bh::testing::any_ends_with(env.log.messages(), "feasible solutions found = 0, steps = 0"));
        for (const std::string& t : env.log.messages()) EXPECT_NE(t.find("LM: global iters"), 0u) << t;
        EXPECT_TRUE(probe.submitted.empty());
        EXPECT_NEAR(b->get_info().objective_function_value, -21.0, 1e-9);
    }
}


// The solution callbacks' figures during a search.
struct solution_events {
    std::vector<callback_output> solutions, improving;
};

void record_solution_events(int type, const char*, const callback_output& out, callback_input&, void* data) {
    auto& e = *static_cast<solution_events*>(data);
    if (type == static_cast<int>(callback_type::mip_solution)) e.solutions.push_back(out);
    if (type == static_cast<int>(callback_type::mip_improving_solution)) e.improving.push_back(out);
}

// A backend that solved the model with both solution callbacks recording into `events`.
std::shared_ptr<solver_backend> solve_recording(const col_model& m, solution_events& events) {
    auto b = make_coin_backend();
    b->set_callback(record_solution_events, &events);
    b->start_callback(callback_type::mip_solution);
    b->start_callback(callback_type::mip_improving_solution);
    EXPECT_EQ(b->pass_model(m), call_status::ok);
    EXPECT_NE(b->run(), call_status::error);
    return b;
}

TEST(LinhCoin, SolutionCallbacksReportTheModelsOwnObjective) {
    // The knapsack: min -(8x0 + 11x1 + 6x2 + 4x3) (-21), or max of the
    // negated costs (21), each with and without an offset.
    struct sense_case {
        bool maximise;
        double offset;
        double optimum;
    };
    const sense_case cases[] = {{false, 0, -21}, {false, 3, -18}, {true, 0, 21}, {true, 3, 24}, {true, -30, -9}};
    for (const sense_case& c : cases) {
        SCOPED_TRACE(std::string(c.maximise ? "max" : "min") + ", offset " + std::to_string(c.offset));
        coin_env env;
        col_model m = binary_knapsack();
        if (c.maximise) {
            for (double& v : m.col_cost_) v = -v;
            m.sense_ = objective_sense::maximize;
        }
        m.offset_ = c.offset;
        solution_events events;
        auto b = solve_recording(m, events);
        ASSERT_EQ(b->get_model_status(), model_status::optimal);
        EXPECT_NEAR(b->get_info().objective_function_value, c.optimum, 1e-9);
        ASSERT_FALSE(events.improving.empty());
        EXPECT_LE(events.improving.size(), events.solutions.size());
        const double dir = c.maximise ? -1.0 : 1.0;
        for (size_t k = 0; k < events.improving.size(); ++k) {
            const callback_output& o = events.improving[k];
            // No incumbent beats the optimum; each improves on the one before.
            EXPECT_GE(dir * o.objective_function_value, dir * c.optimum - 1e-9);
            if (k > 0) { EXPECT_LT(dir * o.objective_function_value, dir * events.improving[k - 1].objective_function_value); }
            // The bound lies on the optimum's other side.
            EXPECT_LE(dir * o.mip_dual_bound, dir * c.optimum + 1e-6);
            EXPECT_GE(o.mip_gap, 0.0);
        }
        // The last improving solution is the final result.
        EXPECT_NEAR(events.improving.back().objective_function_value, b->get_info().objective_function_value, 1e-9);
    }
}

TEST(LinhCoin, SplitSemiColumnsReportOnlyPointsOfTheModel) {
    // min x0 + 3y - z with x0 semi-integer in 0 or [2, inf), y integer in
    // [0, 5], z <= 5 by a row and x0 + 3y >= 1: x0 = 1 (-4) lies in the gap;
    // the optimum is x0 = 2, z = 5 (-3). No row bounds x0, and the objective
    // does not either (z's cost is unbounded over its bounds): the search
    // splits on x0, and its nodes' points with x0 = 1 are no solutions.
    coin_env env;
    col_model m = make_model({1, 3, -1}, {2, 0, 0}, {inf, 5, inf}, {{{1, 3, 0}, 1, inf}, {{0, 0, 1}, -inf, 5}},
                             {var_kind::semi_integer, var_kind::integer, var_kind::continuous});
    solution_events events;
    auto b = solve_recording(m, events);
    ASSERT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, -3.0, 1e-9);
    EXPECT_NEAR(b->get_solution().col_value[0], 2.0, 1e-9);
    ASSERT_FALSE(events.solutions.empty());
    for (const callback_output& o : events.solutions) EXPECT_GE(o.objective_function_value, -3.0 - 1e-9);
    for (const callback_output& o : events.improving) EXPECT_GE(o.objective_function_value, -3.0 - 1e-9);
}

// An added heuristic submitting one vector through the search's host.
struct submit_case {
    const char* what;
    std::vector<double> x;
    bool accepted;
};
struct submit_probe {
    const submit_case* c = nullptr;
    int calls = 0;
    bool result = false;
    std::vector<double> incumbents;
};

void submit_through_host(heuristic_host& host, void* data) {
    auto& p = *static_cast<submit_probe*>(data);
    ++p.calls;
    p.result = host.submit_solution(p.c->x);
}

void submit_callback(int type, const char*, const callback_output& out, callback_input&, void* data) {
    if (type == static_cast<int>(callback_type::mip_solution))
        static_cast<submit_probe*>(data)->incumbents.push_back(out.objective_function_value);
}

TEST(LinhLocalMip, HostChecksBoundsIntegralityAndRowsWithinTheTolerance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const submit_case cases[] = {
        {"optimum", {0, 1, 1, 1}, true},
        {"integrality within 1e-6", {1, 1, 1e-7, 0}, true},
        {"bound within 1e-6", {1, 1, 0, -1e-7}, true},
        {"fractional binary", {1, 1, 0.5, 0}, false},
        {"integrality beyond 1e-6", {1, 1, 2e-6, 0}, false},
        {"row broken", {1, 1, 1, 1}, false},
        {"bound broken", {1, 1, 0, -1}, false},
        {"short vector", {1, 1, 1}, false},
        {"not a number", {1, nan, 0, 0}, false},
    };
    for (const submit_case& c : cases) {
        SCOPED_TRACE(c.what);
        coin_env env;
        submit_probe probe;
        probe.c = &c;
        auto b = make_coin_backend();
        ASSERT_EQ(b->add_mip_heuristic(submit_through_host, &probe), call_status::ok);
        b->set_callback(submit_callback, &probe);
        b->start_callback(callback_type::mip_solution);
        ASSERT_EQ(b->pass_model(binary_knapsack()), call_status::ok);
        ASSERT_NE(b->run(), call_status::error);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.result, c.accepted);
        EXPECT_TRUE(env.log.messages(bh::logs::warning).empty());
        // An accepted vector is the search's first incumbent.
        if (c.accepted) {
            ASSERT_FALSE(probe.incumbents.empty());
            EXPECT_NEAR(probe.incumbents[0], knapsack_cost(c.x), 1e-6);
        }
        EXPECT_NEAR(b->get_info().objective_function_value, -21.0, 1e-9);
    }
}

// A MIP search runs the library's preprocessing (unless the presolve
// option is off) and its standard cut generators, and on corpus models it
// takes far fewer nodes than the search without them did (fixnet6 166,
// blend2 5900).
TEST(LinhCoin, SearchIsEquippedAsTheLibrarysStandardDriver) {
    const char* generators[] = {"(Probing)", "(Gomory)", "(Knapsack)", "(Clique)", "(MixedIntegerRounding2)",
                                "(FlowCover)", "(TwoMirCuts)", "(ZeroHalf)"};
    for (const char* presolve : {"auto", "off"}) {
        SCOPED_TRACE(std::string("presolve ") + presolve);
        coin_env env;
        auto b = make_coin_backend();
        const std::string file = corpus_file("mip/p0033.mps");
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(b->read_model(file), call_status::ok);
        ASSERT_EQ(b->set_option("presolve", std::string(presolve)), call_status::ok);
        ASSERT_NE(b->run(), call_status::error);
        EXPECT_EQ(b->get_model_status(), model_status::optimal);
        EXPECT_NEAR(b->get_info().objective_function_value, 3089.0, 1e-6);
        const auto lines = env.log.messages();
        const auto has = [&](const std::string& part) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& t) { return t.find(part) != std::string::npos; });
        };
        const bool preprocessed = std::string(presolve) == "auto";
        EXPECT_EQ(has("processed model has"), preprocessed);
        // Zero-half cuts need the integral rows the preprocessing makes.
        if (preprocessed) {
            for (const char* g : generators) EXPECT_TRUE(has(g)) << g;
        }
    }
    struct budget {
        const char* file;
        int64_t nodes;
    };
    // fixnet6 is in the corpus only; the cases with a file run either way.
    bool missing = false;
    for (const budget& c : {budget{"mip/fixnet6.mps", 80}, budget{"mip/blend2.mps", 3000}}) {
        SCOPED_TRACE(c.file);
        coin_env env;
        auto b = make_coin_backend();
        const std::string file = corpus_file(c.file);
        if (file.empty()) {
            missing = true;
            continue;
        }
        ASSERT_EQ(b->read_model(file), call_status::ok);
        b->set_option("time_limit", 60.0);
        ASSERT_NE(b->run(), call_status::error);
        EXPECT_EQ(b->get_model_status(), model_status::optimal);
        EXPECT_LE(b->get_info().mip_node_count, c.nodes);
    }
    if (missing) GTEST_SKIP() << no_corpus;
}

// A region's search (a node of the parallel MIP) keeps its root short: a
// few cut rounds, no zero-half cuts, no pump once a known value holds it;
// the whole model's search keeps the driver's rounds. Both prove the optimum.
TEST(LinhCoin, RegionSearchKeepsItsRootShort) {
    const std::regex passes_re("At root node, .* in (\\d+) passes");
    for (const bool region : {false, true}) {
        SCOPED_TRACE(region ? "region" : "whole");
        coin_env env;
        auto b = make_coin_backend();
        const std::string file = corpus_file("mip/stein27.mps");
        if (file.empty()) GTEST_SKIP() << no_corpus;
        ASSERT_EQ(b->read_model(file), call_status::ok);
        b->set_option("time_limit", 60.0);
        b->set_option("objective_bound", 18.5);
        b->set_region_search(region);
        ASSERT_NE(b->run(), call_status::error);
        EXPECT_EQ(b->get_model_status(), model_status::optimal);
        EXPECT_NEAR(b->get_info().objective_function_value, 18.0, 1e-6);
        int most_passes = 0;
        bool zero_half = false, pump = false;
        for (const std::string& t : env.log.messages()) {
            std::smatch m;
            if (std::regex_search(t, m, passes_re)) most_passes = std::max(most_passes, std::stoi(m[1]));
            zero_half = zero_half || t.find("(ZeroHalf)") != std::string::npos;
            pump = pump || t.find("feasibility pump") != std::string::npos;
        }
        ASSERT_GT(most_passes, 0);
        if (region) {
            EXPECT_LE(most_passes, 5);
            EXPECT_FALSE(zero_half);
            EXPECT_FALSE(pump);
        } else {
            EXPECT_GT(most_passes, 5);
        }
    }
}

// A search faults few pages: the library frees and takes back blocks of
// some hundred kB at each of its LPs, and a heap that gave its top back to
// the system after each faulted it in again (stein45 in a fresh process:
// 94,000 faults in its first 500 nodes, 4,000 without). And a small model
// searched on one thread goes through the library's fast complete search
// below depth 10 (stein27: 1,100 nodes, 46 of them completed that way).
TEST(LinhCoin, SmallSearchKeepsItsHeapAndIsFast) {
    coin_env env;
    const auto load = [](solver_backend& b, const char* f) {
        const std::string file = corpus_file(f);
        return !file.empty() && b.read_model(file) == call_status::ok;
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {
        // First: the heap of the process as it starts.
        auto b = make_coin_backend();
        if (!load(*b, "mip/stein45.mps")) GTEST_SKIP() << no_corpus;
        b->set_option("mip_max_nodes", 500);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        ASSERT_NE(b->run(), call_status::error);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_EQ(b->get_model_status(), model_status::solution_limit);
        EXPECT_LT(after.ru_minflt - before.ru_minflt, 20000);
    }
#endif
    auto b = make_coin_backend();
    if (!load(*b, "mip/stein27.mps")) GTEST_SKIP() << no_corpus;
    b->set_option("time_limit", 60.0);
    ASSERT_NE(b->run(), call_status::error);
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 18.0, 1e-6);
    const auto lines = env.log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& t) { return t.find("complete fathoming") != std::string::npos; }));
}

void submit_nothing(heuristic_host&, void* data) { ++*static_cast<int*>(data); }

// The library seeds its heuristics by their place in the list: one of ours
// placed first must leave their seeds, and so the whole search, as they are.
TEST(LinhLocalMip, AddedHeuristicLeavesTheLibrarysSearchAsItIs) {
    for (const char* f : {"mip/p0282.mps", "mip/misc03.mps", "mip/dcmulti.mps"}) {
        SCOPED_TRACE(f);
        coin_env env;
        int64_t nodes[2] = {}, iterations[2] = {};
        double objective[2] = {};
        for (int added : {0, 1}) {
            auto b = make_coin_backend();
            if (b->read_model(corpus_file(f)) != call_status::ok) GTEST_SKIP() << no_corpus;
            int calls = 0;
            if (added) { ASSERT_EQ(b->add_mip_heuristic(submit_nothing, &calls), call_status::ok); }
            // The two searches are compared whole: a time limit must not end either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            b->set_option("time_limit", 600.0);
#else
            b->set_option("time_limit", 30.0);
#endif
            ASSERT_NE(b->run(), call_status::error);
            EXPECT_EQ(b->get_model_status(), model_status::optimal);
            EXPECT_EQ(calls, added);
            nodes[added] = b->get_info().mip_node_count;
            iterations[added] = b->get_info().simplex_iteration_count;
            objective[added] = b->get_info().objective_function_value;
        }
        EXPECT_EQ(nodes[1], nodes[0]);
        EXPECT_EQ(iterations[1], iterations[0]);
        EXPECT_EQ(objective[1], objective[0]);
    }
}

TEST(LinhLocalMip, OutputFlagIsOnForTheRestOfTheSolveOnly) {
    for (bool local_mip : {true, false}) {
        SCOPED_TRACE(local_mip ? "local MIP on" : "local MIP off");
        coin_env env;
        lm_probe probe;
        auto b = local_mip_backend(probe, true, 1);
        b->set_option("mip_heuristic_run_local_mip", local_mip);
        b->set_option("output_flag", false);
        ASSERT_NE(b->run(), call_status::error);
        size_t library = 0;
        for (const std::string& t : env.log.messages())
            if (t.find("Cbc") == 0) ++library;
        // The library's messages after the root pass are written only once the driver ran.
        EXPECT_EQ(library > 0, local_mip);
        std::string flag;
        ASSERT_EQ(b->get_option("output_flag", flag), call_status::ok);
        EXPECT_EQ(flag, "false");
        EXPECT_FALSE(b->get_log_options().output_flag);
    }
}
// --- a stop asked through the interrupt callback from another thread ---------------------

using clock_type = std::chrono::steady_clock;

// A wrapper set up as a parallel-MIP worker's: the node callback installed,
// its interrupt answering a flag another thread raises.
struct stoppable {
    linh_wrapper w{make_coin_backend()};
    callback_pack pack;
    std::atomic<bool> stop{false};
    stoppable() {
        w.init(true);
        pack.interrupt_fn = [this](bool limit_reached) { return limit_reached || stop.load(std::memory_order_relaxed); };
        pack.improving_solution_fn = [](double) {};
        pack.objective_fn = [](double) {};
        w.init_callback_node(&pack);
    }
};

struct stop_timing {
    double total = 0;    // the solve, start to end
    double latency = 0;  // the stop to the end
    bool ended_first = false;
};

stop_timing solve_and_stop(stoppable& s, const bh::lp::lp_model& model, double after) {
    EXPECT_TRUE(s.w.set_lp_model(model));
    stop_timing t;
    std::atomic<bool> done{false};
    clock_type::time_point raised{};
    std::thread stopper([&] {
        const auto until = clock_type::now() + std::chrono::duration<double>(after);
        while (!done.load() && clock_type::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        raised = clock_type::now();
        s.stop.store(true);
    });
    const auto t0 = clock_type::now();
    s.w.do_solve();
    const auto t1 = clock_type::now();
    done.store(true);
    stopper.join();
    t.total = std::chrono::duration<double>(t1 - t0).count();
    t.ended_first = raised >= t1;
    t.latency = std::chrono::duration<double>(t1 - raised).count();
    return t;
}

// Sanitizer builds slow every library call.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double prompt = 1.0;
#else
constexpr double prompt = 0.3;
#endif

// Corpus MIPs that take well over 2 s on one thread; the stop comes in the
// root's cuts and heuristics or in the tree.
TEST(LinhInterrupt, StopDuringTheSearchEndsItPromptly) {
    coin_env env;
    struct mip_case {
        const char* file;
        double after;
    } cases[] = {
        {"mip/misc03.mps", 0.2}, {"mip/misc03.mps", 0.5},  {"mip/blend2.mps", 0.8},
        {"mip/bell5.mps", 0.3},  {"mip/stein45.mps", 0.4}, {"mip/stein45.mps", 1.0},
        {"mip/qoblib-ms_04_050_001.lp", 0.5}, {"mip/vpm2.mps", 0.6},
    };
    int ran = 0;
    for (const mip_case& c : cases) {
        // Without the corpus the cases of the test copies run.
        auto model = read_model(corpus_file(c.file));
        if (!model) continue;
        ++ran;
        stoppable s;
        const stop_timing t = solve_and_stop(s, *model, c.after);
        ASSERT_FALSE(t.ended_first) << c.file << " ended before the stop";
        EXPECT_LT(t.latency, prompt) << c.file << " stopped after " << c.after << " s";
        EXPECT_EQ(s.w.backend().get_model_status(), model_status::interrupt) << c.file;
        // Stopped with an incumbent: a timeout that keeps it; without one, a
        // timeout too (the wrapper's view of a result without a solution is
        // rebuilt empty when it is read, so the status is the mapped one).
        const col_solution& sol = s.w.backend().get_solution();
        const bool has = sol.value_valid && !sol.col_value.empty();
        const bh::result_status rs = has ? s.w.get_main_lp_model().get_solution_info().result_status
                                         : linh_wrapper::status_of(s.w.backend().get_model_status(), false);
        EXPECT_EQ(rs, bh::result_status::timeout) << c.file;
    }
    if (ran == 0) GTEST_SKIP() << no_corpus;
}

struct raw_stop {
    std::atomic<bool> stop{false};
    std::atomic<int> asked_in_lp{0};
    static void answer(int type, const char*, const callback_output&, callback_input& in, void* data) {
        auto* self = static_cast<raw_stop*>(data);
        if (type == static_cast<int>(callback_type::simplex_interrupt)) self->asked_in_lp.fetch_add(1);
        in.user_interrupt = self->stop.load(std::memory_order_relaxed);
    }
};

// A long LP, alone and as the relaxation a MIP search solves first; the
// callback started with the simplex interrupt or with the MIP interrupt only.
TEST(LinhInterrupt, StopDuringAnLpEndsItPromptly) {
    coin_env env;
    struct lp_case {
        bool as_mip;
        callback_type type;
    } cases[] = {
        {false, callback_type::simplex_interrupt},
        {true, callback_type::simplex_interrupt},
        {true, callback_type::mip_interrupt},
    };
    auto reader = make_coin_backend();
    if (reader->read_model(corpus_file("lp/pilot87.mps.gz")) != call_status::ok) GTEST_SKIP() << no_corpus;
    for (const lp_case& c : cases) {
        col_model m = reader->get_model();
        // One integer column, of whole bounds: the relaxation is the LP. (With
        // every such column integer, rows as 0.6 x + y = 133.3 leave no
        // integer point, which the search proves before any LP.)
        if (c.as_mip) m.integrality_.resize(m.num_col_, var_kind::continuous);
        if (c.as_mip)
            for (int j = 0; j < m.num_col_; ++j) {
                const double lo = m.col_lower_[j], up = m.col_upper_[j];
                if (std::isfinite(lo) && lo == std::floor(lo) && (!std::isfinite(up) || up == std::floor(up)) &&
                    m.a_matrix_.start_[j + 1] > m.a_matrix_.start_[j]) {
                    m.integrality_[j] = var_kind::integer;
                    break;
                }
            }
        auto b = make_coin_backend();
        ASSERT_EQ(b->pass_model(m), call_status::ok);
        raw_stop rs;
        b->set_callback(&raw_stop::answer, &rs);
        b->start_callback(c.type);
        clock_type::time_point raised{};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            raised = clock_type::now();
            rs.stop.store(true);
        });
        b->run();
        const auto ended = clock_type::now();
        stopper.join();
        const double latency = std::chrono::duration<double>(ended - raised).count();
        ASSERT_LT(raised, ended) << "the LP ended before the stop";
        EXPECT_LT(latency, prompt) << (c.as_mip ? "relaxation" : "LP");
        EXPECT_EQ(b->get_model_status(), model_status::interrupt);
        if (c.type == callback_type::simplex_interrupt) {
            EXPECT_GT(rs.asked_in_lp.load(), 0);
        }
    }
}

// Without a stop the callback answers at the LPs of a search too, and the
// search ends at its optimum.
TEST(LinhInterrupt, PollingLeavesAnUnstoppedSearchAlone) {
    coin_env env;
    auto b = make_coin_backend();
    if (b->read_model(corpus_file("mip/p0033.mps")) != call_status::ok) GTEST_SKIP() << no_corpus;
    raw_stop rs;
    b->set_callback(&raw_stop::answer, &rs);
    b->start_callback(callback_type::simplex_interrupt);
    b->start_callback(callback_type::mip_interrupt);
    b->run();
    EXPECT_EQ(b->get_model_status(), model_status::optimal);
    EXPECT_NEAR(b->get_info().objective_function_value, 3089.0, 1e-6);
    EXPECT_GT(rs.asked_in_lp.load(), 0);
}

// The postsolve of a point carries it back whole even when the interrupt
// callback asks to stop: a parallel MIP's node presolve asks its stop once
// the search has ended, and its best point came back with its continuous
// columns short of their optimum, (-1, -1, 3, 2, 0, 5) at -39 where the
// search had found (-1, -1, 3, 2, 1.125, 6) at -45.375.
TEST(LinhInterrupt, PostsolveOfAPointIgnoresTheStop) {
    coin_env env;
    auto pre = make_coin_backend();
    ASSERT_EQ(pre->pass_model(make_model({-1, -1, -8, -1, -3, -3}, {-1, -1, 1, 2, 0, 4}, {2, 1, 3, 4, inf, 6},
                                         {{{-4, 8, 6, 7, 8, -7}, -inf, -5},
                                          {{6, 2, -2, 7, 8, -7}, -35, -31},
                                          {{9, 6, 4, -4, -7, -2}, -inf, -18}},
                                         {var_kind::integer, var_kind::integer, var_kind::integer, var_kind::integer,
                                          var_kind::continuous, var_kind::continuous})),
              call_status::ok);
    raw_stop rs;
    pre->set_callback(&raw_stop::answer, &rs);
    pre->start_callback(callback_type::simplex_interrupt);
    ASSERT_NE(pre->presolve(), call_status::error);
    const col_model& reduced = pre->get_presolved_model();
    ASSERT_GT(reduced.num_col_, 0);
    auto solve = make_coin_backend();
    ASSERT_EQ(solve->pass_model(reduced), call_status::ok);
    ASSERT_NE(solve->run(), call_status::error);
    ASSERT_EQ(solve->get_model_status(), model_status::optimal);
    ASSERT_NEAR(solve->get_info().objective_function_value, -45.375, 1e-6);
    rs.stop.store(true);
    ASSERT_NE(pre->postsolve(solve->get_solution()), call_status::error);
    const std::vector<double>& x = pre->get_solution().col_value;
    ASSERT_EQ(x.size(), 6u);
    EXPECT_NEAR(-x[0] - x[1] - 8 * x[2] - x[3] - 3 * x[4] - 3 * x[5], -45.375, 1e-6);
    EXPECT_NEAR(pre->get_info().objective_function_value, -45.375, 1e-6);
}

}  // namespace

// A convex QP whose integer Hessian has the null vector v = (2, 1, 2, 2, 1),
// free columns: with c.v = -2^-p the objective falls along v without end, at
// any p (22, or 0 where rounding hides the ray; never an optimum); with the
// row v.x <= 1 the optimum is on that row.
TEST(LinhCoin, QpNullDirectionOfTinyCostIsNoOptimum) {
    const std::vector<std::vector<double>> q = {{21, 8, -12, -2, -22}, {8, 10, -9, 2, -12}, {-12, -9, 13, -3, 13},
                                                {-2, 2, -3, 3, 2}, {-22, -12, 13, 2, 26}};
    const std::vector<double> v = {2, 1, 2, 2, 1};
    coin_env env;
    for (const int p : {16, 19, 25, 34})
        for (const bool row : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cost -2^-" << p << (row ? ", stopped by a row" : ""));
            // c = Q z + a share of v's cost off x0, z = (1, -1, 0, 2, 0)
            std::vector<double> c(5, 0.0);
            const std::vector<double> z = {1, -1, 0, 2, 0};
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) c[i] += q[i][j] * z[j];
            c[0] -= std::ldexp(1.0, -p) / v[0];
            std::vector<spec_row> rows;
            if (row) rows.push_back({v, -inf, 1.0});
            col_model m = make_model(c, std::vector<double>(5, -inf), std::vector<double>(5, inf), rows);
            m.hessian_.dim_ = 5;
            m.hessian_.format_ = hessian_format::triangular;
            m.hessian_.start_.push_back(0);
            for (int j = 0; j < 5; ++j) {
                for (int i = j; i < 5; ++i) m.hessian_.index_.push_back(i), m.hessian_.value_.push_back(q[i][j]);
                m.hessian_.start_.push_back(static_cast<int>(m.hessian_.index_.size()));
            }
            auto b = make_coin_backend();
            b->pass_model(m);
            b->run();
            const model_status st = b->get_model_status();
            if (!row) {
                EXPECT_TRUE(st == model_status::unbounded || st == model_status::unknown) << static_cast<int>(st);
                if (p <= 19) EXPECT_EQ(st, model_status::unbounded);
                continue;
            }
            ASSERT_EQ(st, model_status::optimal);
            // The point -z + t v on the row (v.x = 1) is within about 2^-2p
            // of the optimum; along v the objective moves by 2^-p a unit, so
            // the run's point may sit anywhere the tolerance allows, its
            // objective may not.
            double vv = 0.0, vz = 0.0;
            for (int j = 0; j < 5; ++j) vv += v[j] * v[j], vz += v[j] * z[j];
            std::vector<double> best(5);
            for (int j = 0; j < 5; ++j) best[j] = -z[j] + (1.0 + vz) / vv * v[j];
            double f = 0.0;
            for (int i = 0; i < 5; ++i) {
                f += c[i] * best[i];
                for (int j = 0; j < 5; ++j) f += 0.5 * best[i] * q[i][j] * best[j];
            }
            EXPECT_NEAR(b->get_info().objective_function_value, f, 1e-6 * std::max(1.0, std::fabs(f)));
        }
}
