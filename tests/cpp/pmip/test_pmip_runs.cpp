// Whole parallel runs over toy instances: answers in both senses, the watch
// loop's stops, a wedged worker left behind and a second run after it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/thread_manager.h"
#include "lp/linh/backend/coin_backend.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "pmip_fixture.h"

namespace {

using namespace pt;

TEST(PmipRun, SolvesToTheOptimumWithFewAndManyWorkers) {
    for (uint32_t threads : {2u, 3u, 8u}) {
        env e;
        e.script->max_delay_ms = 20;
        auto m = knapsack();
        pm_controller c;
        c.get_scheduler()->factory = e.factory();
        ASSERT_TRUE(c.init(limits(threads, 30)));
        EXPECT_EQ(c.solve(m), bh::result_status::optimum) << threads;
        expect_knapsack_answer(*m, -11);
        EXPECT_EQ(m->get_result_status(), bh::result_status::optimum);
        const auto msgs = e.log.messages();
        EXPECT_FALSE(contains(msgs, "already exists"));
        EXPECT_TRUE(contains(msgs, "[PMIP solving finished]"));
    }
}

TEST(PmipRun, MaximisationIsInvertedAndTurnedBack) {
    env e;
    auto m = knapsack(true);
    auto s = e.scheduler(limits(4, 30), m);
    EXPECT_TRUE(s->obj_inverted);
    EXPECT_FALSE(m->get_maximization());
    EXPECT_EQ(s->solve(), bh::result_status::optimum);
    EXPECT_TRUE(m->get_maximization());
    expect_knapsack_answer(*m, 11);
    EXPECT_NEAR(m->get_solution_info().dual_bound, 11, 1e-9);
    const auto msgs = e.log.messages();
    EXPECT_TRUE(contains(msgs, "Objective function in LP model was inverted (-1). New obj_sense = min"));
    EXPECT_TRUE(contains(msgs, "{obj_sense = max}"));
}

TEST(PmipRun, RootOptimalGivesTheRootResult) {
    env e;
    auto m = knapsack();
    auto s = e.scheduler(limits(3, 30), m);
    EXPECT_EQ(s->solve(), bh::result_status::optimum);
    expect_knapsack_answer(*m, -11);
    EXPECT_TRUE(contains(e.log.messages(), "Root result - node info"));
}

TEST(PmipRun, NodeLimitStopsTheRunHard) {
    env e;
    e.script->max_delay_ms = 10;
    auto m = knapsack();
    work_desc w = limits(8, 60);
    w.node_limit = 3;
    auto s = e.scheduler(w, m);
    toy_of(s->root_worker_->solver).fixed_delay_ms = 30000;
    const auto t0 = std::chrono::steady_clock::now();
    const bh::result_status r = s->solve();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(25));
    const auto msgs = e.log.messages();
    EXPECT_TRUE(contains(msgs, "stop mode = <hard>"));
    // The tree may prove the optimum before the limit (30, without the
    // limit's line); a run the limit ends answers 102 with its point, as the
    // single road does.
    const bool limited = contains(msgs, "is greater than MIP node limit (3): scheduler will be terminated.");
    if (limited) { EXPECT_TRUE(r == bh::result_status::optimum || r == bh::result_status::timeout) << static_cast<int>(r); }
    else {
        EXPECT_EQ(r, bh::result_status::optimum);
        EXPECT_TRUE(contains(msgs, "PMIP tree proves the optimum"));
    }
    expect_knapsack_answer(*m, -11);
}

// The node limit bounds the ids of the tree's nodes: the branch-and-bound
// nodes each search counts in its callbacks do not count.
TEST(PmipRun, NodeLimitLeavesTheSearchesOwnNodesUncounted) {
    env e;
    e.script->max_delay_ms = 10;
    e.script->nodes_per_callback = 1000;
    auto m = knapsack();
    work_desc w = limits(4, 30);
    w.node_limit = 100;
    auto s = e.scheduler(w, m);
    EXPECT_EQ(s->solve(), bh::result_status::optimum);
    EXPECT_LE(s->state->max_node_id.load(), 100u);
    EXPECT_FALSE(contains(e.log.messages(), "MIP node limit (100)"));
    expect_knapsack_answer(*m, -11);
}

// The tree closes, but the root claims a better point than the tree's best:
// no proof, so the root runs on alone.
TEST(PmipRun, ExhaustedTreeStopsNodeWorkersOnceAndKeepsTheRoot) {
    env e;
    auto m = knapsack();
    auto s = e.scheduler(limits(4, 60), m);
    toy_of(s->root_worker_->solver).fixed_delay_ms = 4000;
    toy_of(s->root_worker_->solver).claimed_incumbent = -12;
    auto* tm = bh::threads::current_thread_manager();
    std::atomic<int> result{-1};
    ASSERT_TRUE(tm->create_thread("pmip_test_solve", true, [&] { result = static_cast<int>(s->solve()); }));
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        listed = tm->get_thread_by_name("pmip_worker_0", true) && tm->get_thread_by_name("pmip_worker_3", true) &&
                 tm->get_thread_by_name("pmip_init_nodes_thread", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(listed) << "the run's threads are in the table";
    tm->waiting_thread_end("pmip_test_solve", false);
    EXPECT_EQ(result.load(), 30);
    const auto msgs = e.log.messages();
    if (std::getenv("PMIP_DUMP"))
        for (auto& x : msgs) std::printf("%s\n", x.c_str());
    EXPECT_EQ(count_of(msgs, "stop mode = <soft (keep root)>"), 1u);
    EXPECT_TRUE(contains(msgs, "Node-worker termination dispatched (count = 3; root_worker kept alive)"));
    EXPECT_TRUE(contains(msgs, "stop mode = <hard>"));
    EXPECT_TRUE(s->tree_closed_before_root);
    expect_knapsack_answer(*m, -11);
}

// A root that ends at once ends the run at once: no wait runs out a tick.
// A tick's wait would be in every run; the fastest of three keeps a busy
// machine's pause out of the figure.
TEST(PmipRun, RootThatEndsAtOnceEndsTheRunWithinATick) {
    for (uint32_t threads : {2u, 8u, 16u}) {
        SCOPED_TRACE(threads);
        auto fastest = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 3; ++run) {
            env e;
            auto m = knapsack();
            auto s = e.scheduler(limits(threads, 30), m);
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(s->solve(), bh::result_status::optimum);
            fastest = std::min(fastest, std::chrono::steady_clock::now() - t0);
            expect_knapsack_answer(*m, -11);
        }
        EXPECT_LT(fastest, std::chrono::milliseconds(80));
    }
}

// Wakes between ticks test the stops but add nothing to the exhausted streak.
TEST(PmipRun, WakesBetweenTicksDoNotCountTowardsTheSoftStop) {
    env e;
    auto m = knapsack();
    auto s = e.scheduler(limits(4, 60), m);
    toy_of(s->root_worker_->solver).fixed_delay_ms = 1500;
    toy_of(s->root_worker_->solver).claimed_incumbent = -12;
    std::atomic<bool> over{false};
    std::atomic<int64_t> soft_ms{-1};
    const auto t0 = std::chrono::steady_clock::now();
    std::thread hammer([&] {
        while (!over.load()) {
            s->state->wake.notify();
            if (soft_ms.load() < 0 && s->workers[1]->terminated.load() && s->root_worker_->busy.load())
                soft_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const bh::result_status r = s->solve();
    over = true;
    hammer.join();
    EXPECT_EQ(r, bh::result_status::optimum);
    const auto msgs = e.log.messages();
    EXPECT_EQ(count_of(msgs, "stop mode = <soft (keep root)>"), 1u);
    EXPECT_TRUE(s->tree_closed_before_root);
    EXPECT_GE(soft_ms.load(), 280) << "three ticks, not three wakes";
    expect_knapsack_answer(*m, -11);
}

TEST(PmipRun, WedgedWorkerIsLeftBehindAndTheNextRunStartsClean) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a detached thread has no join to order its last writes";
#endif
    env e;
    auto* tm = bh::threads::current_thread_manager();
    {
        auto m = knapsack();
        auto s = e.scheduler(limits(3, 1.0), m);
        s->grace_seconds = 0.5;
        toy_of(s->root_worker_->solver).wedge_ms = 2500;
        const auto t0 = std::chrono::steady_clock::now();
        s->solve();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2400)) << "solve does not wait";
        EXPECT_EQ(s->detached_workers, 1u);
        EXPECT_TRUE(contains(e.log.messages(), "PMIP worker <pmip_worker_0> did not stop within 0.5s"));
    }
    // The scheduler is gone; the worker ends later, touching only what it holds.
    for (int i = 0; i < 400 && e.script->wedges_done.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(e.script->wedges_done.load(), 1);
    EXPECT_TRUE(tm->get_thread_by_name("pmip_worker_0_detached_1", true)) << "the record lives on";
    EXPECT_FALSE(tm->get_thread_by_name("pmip_worker_0", true));
    e.log.take_messages();
    auto m = knapsack();
    auto s = e.scheduler(limits(3, 30), m);
    EXPECT_EQ(s->solve(), bh::result_status::optimum);
    expect_knapsack_answer(*m, -11);
    const auto msgs = e.log.take_messages();
    EXPECT_FALSE(contains(msgs, "already exists"));
    EXPECT_TRUE(contains(msgs, "MIP <worker_0 > : has started"));
}

TEST(PmipRun, ShortTimeLimitDoesNotStopTheRootAtOnce) {
    env e;
    auto m = knapsack();
    auto s = e.scheduler(limits(3, 5.0), m);
    toy_of(s->root_worker_->solver).fixed_delay_ms = 500;
    EXPECT_EQ(s->solve(), bh::result_status::optimum);
    expect_knapsack_answer(*m, -11);
    const auto msgs = e.log.messages();
    EXPECT_FALSE(contains(msgs, "PMIP terminate (init loop at building tree)"));
    EXPECT_TRUE(contains(msgs, "stop mode = <hard>"));
}

// The tree's own proof ends the run while the root worker still searches:
// a closed tree, or the tree's best point within the gap of the root's bound.
// A better point that only a running solve claims keeps the run going.
TEST(PmipRun, TreeProofEndsTheRunBeforeTheRoot) {
    struct proof_case {
        const char* what;
        double bound_gap;          // of the root's reported bound below its point
        double claimed;            // the root's claimed incumbent
        bool proven;
    };
    const proof_case cases[] = {
        {"closed tree", 1.0, inf, true},
        {"root bound meets the best node", 0.0, inf, true},
        {"better point held by the root", 0.0, -12, false},
    };
    for (const proof_case& c : cases) {
        SCOPED_TRACE(c.what);
        env e;
        auto m = knapsack();
        auto s = e.scheduler(limits(4, 60), m);
        toy_backend& root = toy_of(s->root_worker_->solver);
        root.fixed_delay_ms = c.proven ? 30000 : 1500;
        root.bound_gap = c.bound_gap;
        root.claimed_incumbent = c.claimed;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(s->solve(), bh::result_status::optimum);
        const auto took = std::chrono::steady_clock::now() - t0;
        expect_knapsack_answer(*m, -11);
        const auto msgs = e.log.messages();
        EXPECT_EQ(contains(msgs, "PMIP tree proves the optimum"), c.proven);
        if (c.proven) {
            EXPECT_LT(took, std::chrono::seconds(10));
            EXPECT_EQ(s->proven_status, 30);
            EXPECT_TRUE(contains(msgs, "stop mode = <hard>"));
        } else {
            EXPECT_GE(took, std::chrono::milliseconds(1400)) << "the root's own end";
            EXPECT_EQ(s->proven_status, 0);
            EXPECT_TRUE(contains(msgs, "root_done = true"));
        }
    }
}

// The tree's best point, carried up through postsolves that each miss by
// round-off, is solved again with its integer values fixed and answers exactly.
TEST(PmipRun, BestPointThatMissesByRoundOffIsSolvedAgain) {
    env e;
    e.script->postsolve_shift = 1e-4;
    auto m = knapsack();
    auto s = e.scheduler(limits(4, 60), m);
    toy_of(s->root_worker_->solver).fixed_delay_ms = 30000;
    EXPECT_EQ(s->solve(), bh::result_status::optimum);
    expect_knapsack_answer(*m, -11);
    const auto msgs = e.log.messages();
    EXPECT_TRUE(contains(msgs, "PMIP tree proves the optimum"));
    EXPECT_TRUE(contains(msgs, "solved again with its integer values fixed: objective -11.000000000 -> -11.000000000"));
    EXPECT_NE(s->best.node_id, 0u) << "the tree's point, not the root's";
}

// A node's search starts held below the best value known (here the root's
// claim), on top of the cutoff row; an objective bound the run was given
// stays. The toy shows the option each search was given.
TEST(PmipRun, NodeSearchesStartBelowTheBestValueKnown) {
    for (const double given : {inf, 100.0}) {
        SCOPED_TRACE(given);
        env e;
        if (given < inf) e.log.services().param_manager.set_double(bh::linhg::params::objective_bound, given);
        auto m = knapsack();
        work_desc w = limits(4, 60);
        w.mip_abs_gap = 0.2;
        auto s = e.scheduler(w, m);
        toy_backend& root = toy_of(s->root_worker_->solver);
        root.fixed_delay_ms = 400;
        root.claimed_incumbent = -11.5;
        EXPECT_EQ(s->solve(), bh::result_status::optimum);
        expect_knapsack_answer(*m, -11);
        int searched = 0;
        for (size_t k = 1; k < s->workers.size(); ++k) {
            const toy_backend& b = toy_of(s->workers[k]->solver);
            if (!b.finished.load()) continue;
            ++searched;
            std::string v;
            ASSERT_EQ(b.get_option("objective_bound", v), bh::linhg::call_status::ok) << k;
            EXPECT_NEAR(std::stod(v), given < inf ? given : -11.5 + 0.1, 1e-6) << k;
        }
        EXPECT_GT(searched, 0);
    }
}

// A tree whose every region is infeasible proves it without the root.
TEST(PmipRun, InfeasibleModelEndsInfeasible) {
    env e;
    auto m = make_model({{0, 3, 1}, {0, 3, 1}}, {{{1, 1}, 7, inf}});
    auto s = e.scheduler(limits(3, 30), m);
    EXPECT_EQ(s->solve(), bh::result_status::infeasible);
}

// One controller, solve after solve (the model as given after its presolved
// model, the next run): each solve has workers and verdicts of its own.
TEST(PmipRun, EverySolveOfAControllerStartsAfresh) {
    env e;
    pm_controller c;
    c.get_scheduler()->factory = e.factory();
    c.get_scheduler()->grace_seconds = 2.0;
    const auto infeasible = [] { return make_model({{0, 3, 1}, {0, 3, 1}}, {{{1, 1}, 7, inf}}); };
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(c.init(limits(3, 30)));
        EXPECT_EQ(c.solve(infeasible()), bh::result_status::infeasible) << round;
        EXPECT_EQ(c.get_scheduler()->workers.size(), 3u) << round;
        ASSERT_TRUE(c.init(limits(3, 30)));
        auto m = knapsack(round == 1);
        EXPECT_EQ(c.solve(m), bh::result_status::optimum) << round;
        expect_knapsack_answer(*m, round == 1 ? 11 : -11);
        EXPECT_EQ(c.get_scheduler()->grace_seconds, 2.0);
    }
    EXPECT_FALSE(contains(e.log.messages(), "already exists"));
}

// Many runs with random delays; more with PMIP_STRESS_RUNS (thread-sanitizer builds).
TEST(PmipStress, RepeatedRunsWithRandomDelays) {
    const char* env_runs = std::getenv("PMIP_STRESS_RUNS");
    const int runs = env_runs ? std::atoi(env_runs) : 3;
    int node_solves = 0;
    for (int r = 0; r < runs; ++r)
        for (uint32_t threads : {8u, 16u}) {
            env e;
            e.script->seed = static_cast<uint32_t>(r + 1);
            e.script->max_delay_ms = 15;
            auto m = (r % 2) ? knapsack(true) : knapsack();
            pm_controller c;
            c.get_scheduler()->factory = e.factory();
            ASSERT_TRUE(c.init(limits(threads, 30)));
            bh::result_status st;
            if (r % 3 == 0) {
                st = c.solve(m);
            } else {
                // A slower root leaves the tree time to hand out, solve and split nodes.
                auto s = c.get_scheduler();
                s->set_model(m);
                s->create_workers();
                toy_of(s->root_worker_->solver).fixed_delay_ms = 20 + (r * 37) % 200;
                st = s->solve();
            }
            ASSERT_EQ(st, bh::result_status::optimum) << "run " << r << " threads " << threads;
            expect_knapsack_answer(*m, (r % 2) ? 11 : -11);
            node_solves += e.script->runs.load() - 1;
        }
    EXPECT_GT(node_solves, 0) << "the node workers took part";
}

}  // namespace

namespace {

// Over CLP/CBC instances: the knapsack with four threads (also the helgrind case).
TEST(PmipCoin, SmallMipWithFourThreads) {
    pt::env e;
    for (bool maximise : {false, true}) {
        auto m = pt::knapsack(maximise);
        pm_controller c;
        ASSERT_TRUE(c.init(pt::limits(4, 60)));
        EXPECT_EQ(c.solve(m), bh::result_status::optimum);
        ASSERT_TRUE(m->is_solution_valid());
        EXPECT_NEAR(m->get_objective_value(), maximise ? 11 : -11, 1e-6);
        EXPECT_TRUE(m->solution_verification(false, 1e-6));
    }
}


void count_search(bh::linhg::heuristic_host&, void* data) { ++*static_cast<std::atomic<int>*>(data); }

TEST(PmipCoin, EveryRootAndNodeSearchRunsTheLocalMipDriver) {
    for (uint32_t threads : {2u, 4u}) {
        SCOPED_TRACE(threads);
        pt::env e;
        e.log.services().param_manager.set_bool(bh::linhg::params::mip_heuristic_run_local_mip, true);
        e.log.services().param_manager.set_double(bh::linhg::params::mip_heuristic_local_mip_abs_timeout, 5.0);
        // Binaries with a fractional relaxation: every search reaches its root heuristic pass.
        auto m = pt::make_model({{0, 1, -8}, {0, 1, -11}, {0, 1, -6}, {0, 1, -4}}, {{{5, 7, 4, 3}, -inf, 14}});
        std::atomic<int> searches{0};
        pm_controller c;
        c.get_scheduler()->factory = [&searches] {
            auto b = bh::linhg::make_coin_backend();
            b->add_mip_heuristic(count_search, &searches);
            return b;
        };
        ASSERT_TRUE(c.init(pt::limits(threads, 60)));
        EXPECT_EQ(c.solve(m), bh::result_status::optimum);
        ASSERT_TRUE(m->is_solution_valid());
        EXPECT_NEAR(m->get_objective_value(), -21, 1e-6);
        const size_t runs = pt::count_of(e.log.messages(), "LM: global iters = ");
        EXPECT_EQ(runs, static_cast<size_t>(searches.load()));
        EXPECT_GE(runs, 2u);
    }
}
}  // namespace

namespace {

using namespace pt;
using bh::linhg::call_status;

// A CLP/CBC instance whose solves start late, so that the tree's root presolve ends first.
class late_backend final : public bh::linhg::solver_backend {
public:
    explicit late_backend(int ms) : inner(bh::linhg::make_coin_backend()), delay_ms(ms) {}
    call_status set_option(const std::string& n, bool v) override { return inner->set_option(n, v); }
    call_status set_option(const std::string& n, int v) override { return inner->set_option(n, v); }
    call_status set_option(const std::string& n, double v) override { return inner->set_option(n, v); }
    call_status set_option(const std::string& n, const std::string& v) override { return inner->set_option(n, v); }
    call_status get_option(const std::string& n, std::string& v) const override { return inner->get_option(n, v); }
    call_status reset_options() override { return inner->reset_options(); }
    call_status pass_model(bh::linhg::col_model m) override { return inner->pass_model(std::move(m)); }
    call_status read_model(const std::string& f) override { return inner->read_model(f); }
    call_status write_model(const std::string& f) override { return inner->write_model(f); }
    const bh::linhg::col_model& get_model() const override { return inner->get_model(); }
    call_status clear_model() override { return inner->clear_model(); }
    // Waits, asking the callback every 5 ms whether to stop waiting, then solves.
    call_status run() override {
        for (int t = 0; t < delay_ms; t += 5) {
            bh::linhg::callback_input in;
            if (callback) callback(static_cast<int>(bh::linhg::callback_type::simplex_interrupt), "", {}, in, user_data);
            if (in.user_interrupt) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return inner->run();
    }
    call_status presolve() override { return inner->presolve(); }
    const bh::linhg::col_model& get_presolved_model() const override { return inner->get_presolved_model(); }
    call_status postsolve(const bh::linhg::col_solution& s) override { return inner->postsolve(s); }
    call_status set_solution(const bh::linhg::col_solution& s) override { return inner->set_solution(s); }
    bh::linhg::model_status get_model_status() const override { return inner->get_model_status(); }
    const bh::linhg::solver_info& get_info() const override { return inner->get_info(); }
    const bh::linhg::col_solution& get_solution() const override { return inner->get_solution(); }
    call_status set_callback(bh::linhg::callback_fn fn, void* data) override {
        callback = fn;
        user_data = data;
        return inner->set_callback(fn, data);
    }
    call_status start_callback(bh::linhg::callback_type t) override { return inner->start_callback(t); }
    call_status stop_callback(bh::linhg::callback_type t) override { return inner->stop_callback(t); }
    bh::linhg::log_options get_log_options() const override { return inner->get_log_options(); }
    call_status add_mip_heuristic(bh::linhg::mip_heuristic_fn fn, void* d) override { return inner->add_mip_heuristic(fn, d); }
    call_status set_submit_hook(bh::linhg::submit_hook_fn fn, void* d) override { return inner->set_submit_hook(fn, d); }

private:
    std::shared_ptr<bh::linhg::solver_backend> inner;
    int delay_ms;
    bh::linhg::callback_fn callback = nullptr;
    void* user_data = nullptr;
};

// Infeasible, unbounded and feasible MIPs over CLP/CBC instances at 2, 4 and
// 8 threads: the verdict, and a solution only with an optimum.
TEST(PmipCoin, VerdictsOfInfeasibleUnboundedAndFeasibleModels) {
    using rs = bh::result_status;
    struct verdict_case {
        const char* name;
        std::shared_ptr<bh::lp::lp_model> (*model)();
        rs want;
        double objective;
        bool late_root;        // the root worker starts after the root presolve has ended
        const char* message;   // logged on the way
    } cases[] = {
        {"even row, odd right-hand side", [] { return make_model({{0, 5, 1}, {0, 5, 1}}, {{{2, 2}, 3, 3}, {{1, -1}, -inf, 4}}); },
         rs::infeasible, 0, false, nullptr},
        {"equality rows the root presolve refutes",
         [] {
             return make_model({{-2, 0, 6}, {0, 9, 3, false}, {0, 5, 5}, {-1, 8, -3}, {-1, 7, 2, false}, {-1, 1, -6}},
                               {{{0, 1, 0, -3, 0, 0}, 15, 15}, {{5, -3, 0, -4, 3, 0}, 17, 17}});
         },
         rs::infeasible, 0, true, "Unable to build root node for MIP tree"},
        {"column in no row, left to the root worker by the root presolve",
         [] { return make_model({{0, inf, -1}, {0, 1, 0, false}}, {{{0, 1}, -inf, 1}}); }, rs::unbounded, 0, true,
         "the root worker gives the verdict"},
        {"two columns tied by an equality row",
         [] { return make_model({{0, inf, -1}, {0, inf, 0}, {0, 4, 1, false}}, {{{1, -1, 0}, 0, 0}, {{0, 1, 1}, 1, inf}}); },
         rs::unbounded, 0, false, nullptr},
        {"maximised ray", [] { return make_model({{0, inf, 3}, {0, inf, 2}}, {{{1, -1}, -inf, 2}, {{2, -2}, -3, inf}}, true); },
         rs::unbounded, 0, false, nullptr},
        // The root's preprocessed search reports a point that does not carry
        // back to the model, after the tree has closed without one.
        {"0-1 equality knapsack closed by the tree before the root's proof",
         [] {
             return make_model(std::vector<column>(10, column{0, 1, 0}),
                               {{{19, 33, 0, 28, 5, 33, 47, 42, 27, 24}, 129, 129},
                                {{2, 35, 21, 0, 9, 28, 59, 36, 8, 45}, 121, 121}});
         },
         rs::infeasible, 0, true, "tree closed before the root = true"},
        {"knapsack", [] { return knapsack(); }, rs::optimum, -11, false, nullptr},
        {"maximised knapsack", [] { return knapsack(true); }, rs::optimum, 11, false, nullptr},
        {"fixed by the root presolve", [] { return make_model({{2, 2, 1}, {1, 1, 3}}, {{{1, 1}, -inf, 5}}); }, rs::optimum, 5,
         true, "Unable to build root node for MIP tree"},
    };
    for (uint32_t threads : {2u, 4u, 8u})
        for (const verdict_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            env e;
            auto m = c.model();
            auto s = std::make_shared<pm_scheduler>();
            // The second instance made is the root worker's (the first is the root node's presolve).
            auto made = std::make_shared<int>(0);
            const bool late = c.late_root;
            s->factory = [made, late]() -> std::shared_ptr<bh::linhg::solver_backend> {
                if (++*made == 2 && late) return std::make_shared<late_backend>(500);
                return bh::linhg::make_coin_backend();
            };
            work_desc w = limits(threads, 60);
            pm_controller::verify_limits(w);
            s->init(w);
            s->set_model(m);
            s->create_workers();
            ASSERT_EQ(dynamic_cast<late_backend*>(&s->root_worker_->solver.backend()) != nullptr, c.late_root);
            EXPECT_EQ(static_cast<int>(s->solve()), static_cast<int>(c.want));
            EXPECT_EQ(static_cast<int>(m->get_result_status()), static_cast<int>(c.want));
            if (c.message) { EXPECT_TRUE(contains(e.log.messages(), c.message)) << c.message; }
            if (c.want == rs::optimum) {
                ASSERT_TRUE(m->is_solution_valid());
                EXPECT_NEAR(m->get_objective_value(), c.objective, 1e-6);
                EXPECT_TRUE(m->solution_verification(false, 1e-6));
            } else {
                EXPECT_FALSE(m->is_solution_valid());
                // An unbounded model has points, and a node may offer one
                // before the ray's verdict (it is not handed back); an
                // infeasible one has none to offer.
                if (c.want == rs::infeasible) {
                    EXPECT_EQ(s->best.node_id, no_id) << "nothing without a solution becomes the best node";
                }
            }
        }
}

}  // namespace
