/*
 * Drives the thread pool through its life cycle: init names and counts the workers, start lets
 * them take tasks, and destroy finishes the queue and goes back to not_initialized. Plain tasks
 * belong to the pool and are awaited together; tasks added with a task_group are awaited through
 * that group and can run in the waiting thread. Tasks mostly capture locals by reference, so a
 * test has to wait or destroy before those locals end. The worker budget is shared by the pools of
 * the process, so the budget test needs earlier pools to be gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/thread_pool.h"
#include "support/log_capture.h"

namespace {

using bh::testing::log_capture;
using bh::threads::bhthread_pool;
using bh::threads::task_group;

// Highest number of its tasks running at once.
struct concurrency_probe {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
    std::atomic<int> ran{0};
    // The returned function keeps a pointer to the probe, so the probe must outlive its tasks. The
    // group test declares it before the group and waits for the group inside the same scope.
    std::function<void()> task(int spin_us) {
        return [this, spin_us] {
            const int n = ++now;
            int p = peak.load();
            // Raises peak only while n is larger. A failed exchange reloads p with the current
            // peak: a task with n = 2 gives up once another has stored 3.
            while (n > p && !peak.compare_exchange_weak(p, n)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(spin_us));
            --now;
            ++ran;
        };
    }
};

TEST(ThreadPool, WorkersAreNamedFromThePrefix) {
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(3, ""));
    EXPECT_EQ(pool.get_worker_names(),
              (std::vector<std::string>{"bhthread_pool_worker_0", "bhthread_pool_worker_1", "bhthread_pool_worker_2"}));
    // A different count rebuilds the pool, which is why the new prefix takes effect here. With an
    // unchanged count it would be ignored, as SameCountKeepsTheRunningWorkers shows.
    ASSERT_TRUE(pool.init(2, "job_"));
    EXPECT_EQ(pool.get_worker_names(), (std::vector<std::string>{"job_0", "job_1"}));
    EXPECT_EQ(pool.get_worker_count(), 2u);
}

TEST(ThreadPool, RefusedCallsAreReported) {
    log_capture log;
    bhthread_pool pool;
    std::atomic<int> ran{0};

    EXPECT_EQ(pool.start(), 0u);
    // Without a group, a task added to a pool that is not set up is dropped with a warning; it is
    // not kept for a later start.
    pool.add_task("early", [&] { ++ran; });
    pool.wait_all_tasks();  // never initialised: returns at once
    EXPECT_FALSE(pool.init(0, ""));
    EXPECT_EQ(pool.get_state(), bhthread_pool::not_initialized);

    ASSERT_TRUE(pool.init(1, ""));
    EXPECT_EQ(pool.start(), 1u);
    // A failed init leaves the state as it was: not_initialized above, started here, with the
    // error logged both times.
    EXPECT_FALSE(pool.init(0, ""));
    EXPECT_EQ(pool.get_state(), bhthread_pool::started);
    pool.destroy();
    pool.add_task("late", [&] { ++ran; });
    EXPECT_EQ(ran.load(), 0);

    // The warnings come in call order. Waiting on the uninitialized pool and destroying the
    // started one add no line of their own.
    EXPECT_EQ(log.messages(bh::logs::warning),
              (std::vector<std::string>{
                  "bhthread pool cannot start: current state is not <initialized> (state = 0).",
                  "bhthread pool: cannot add task <early>: pool is stopped.",
                  "bhthread pool: cannot add task <late>: pool is stopped.",
              }));
    EXPECT_EQ(log.messages(bh::logs::error),
              (std::vector<std::string>{"bhthread pool initialization failed (thread count = 0).",
                                        "bhthread pool initialization failed (thread count = 0)."}));
}

TEST(ThreadPool, TasksQueuedBeforeStartAllRun) {
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(4, ""));
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) pool.add_task("task" + std::to_string(i), [&] { ++ran; });
    // No worker takes a task before start, so this count is exact and not a race.
    EXPECT_EQ(pool.get_queued_count(), 10u);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(pool.start(), 4u);
    pool.wait_all_tasks();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(pool.get_completed_count(), 10);
    EXPECT_EQ(pool.get_added_count(), 10);
    EXPECT_EQ(pool.get_queued_count(), 0u);
    // The encoder's names for the same wait and count.
    for (int i = 0; i < 5; ++i) pool.add_task("more" + std::to_string(i), [&] { ++ran; });
    pool.wait_all();
    EXPECT_EQ(ran.load(), 15);
    // The counters run on over several batches in the same pool: 10 + 5 = 15.
    EXPECT_EQ(pool.get_finished_count(), 15);
}

TEST(ThreadPool, SameCountKeepsTheRunningWorkers) {
    log_capture log;
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(2, ""));
    ASSERT_EQ(pool.start(), 2u);
    std::atomic<int> ran{0};
    pool.add_task("a", [&] { ++ran; });
    pool.wait_all_tasks();

    // The same count on a started pool succeeds without touching anything: the workers keep
    // running, and keep their old names.
    EXPECT_TRUE(pool.init(2, "ignored_"));
    EXPECT_EQ(pool.get_state(), bhthread_pool::started);
    EXPECT_EQ(pool.get_worker_names().front(), "bhthread_pool_worker_0");
    pool.add_task("b", [&] { ++ran; });
    pool.wait_all_tasks();
    EXPECT_EQ(ran.load(), 2);
    // Starting a started pool is no error; it returns the number of workers again.
    EXPECT_EQ(pool.start(), 2u);
    EXPECT_EQ(pool.get_completed_count(), 2);
    EXPECT_EQ(log.count(), 0u);
}

TEST(ThreadPool, OtherCountRebuildsAndNeedsAStart) {
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(2, ""));
    ASSERT_EQ(pool.start(), 2u);
    std::atomic<int> ran{0};
    pool.add_task("a", [&] { ++ran; });
    pool.wait_all_tasks();

    // Another count replaces the workers, sets the counters back to zero and leaves the pool
    // waiting for start. The local ran is not reset, so it ends at 1 + 1 = 2.
    ASSERT_TRUE(pool.init(3, ""));
    EXPECT_EQ(pool.get_state(), bhthread_pool::initialized);
    EXPECT_EQ(pool.get_worker_count(), 3u);
    EXPECT_EQ(pool.get_completed_count(), 0);
    pool.add_task("b", [&] { ++ran; });
    EXPECT_EQ(pool.get_queued_count(), 1u);
    EXPECT_EQ(pool.start(), 3u);
    pool.wait_all_tasks();
    EXPECT_EQ(ran.load(), 2);
}

TEST(ThreadPool, DestroyRunsEveryQueuedTaskFirst) {
    log_capture log;
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(2, ""));
    std::atomic<int> ran{0};
    for (int i = 0; i < 40; ++i)
        pool.add_task("slow", [&] {
            // 40 tasks of at least 0.5 ms on two workers take 10 ms or more, so destroy is very
            // likely to be called with tasks still queued.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            ++ran;
        });
    pool.start();
    pool.destroy();
    EXPECT_EQ(ran.load(), 40);
    EXPECT_EQ(pool.get_state(), bhthread_pool::not_initialized);
    EXPECT_EQ(pool.get_worker_count(), 0u);
    // destroy also clears the counters, so they must be read before it.
    EXPECT_EQ(pool.get_added_count(), 0);
    pool.destroy();  // nothing left to do
    EXPECT_EQ(log.count(), 0u);
}

TEST(ThreadPool, FailingTasksAreLoggedAndCounted) {
    log_capture log;
    bhthread_pool pool;
    // A single worker takes the tasks in queue order, which fixes the task numbers [0], [1], [2]
    // and the order of the log lines.
    ASSERT_TRUE(pool.init(1, "solo_"));
    // A task without a function is accepted here and only fails when the worker reaches it.
    pool.add_task("empty", nullptr);
    pool.add_task("thrower", [] { throw std::runtime_error("boom"); });
    // An int is not a std::exception and has no what(), hence the "unknown exception" text.
    pool.add_task("odd", [] { throw 5; });
    std::atomic<int> ran{0};
    pool.add_task("fine", [&] { ++ran; });
    pool.start();
    pool.wait_all_tasks();
    EXPECT_EQ(ran.load(), 1);
    // Failed tasks count as completed too: three failures and one success make 4.
    EXPECT_EQ(pool.get_completed_count(), 4);

    auto ends_with = [](const std::string& s, const std::string& tail) {
        // The size is compared first, because the unsigned subtraction would wrap for a string
        // shorter than the tail.
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    const auto warnings = log.messages(bh::logs::warning);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 matches only at the start of the string. Head and tail are checked
    // apart because the thread id between them changes from run to run.
    EXPECT_EQ(warnings[0].rfind("   bhthread pool : thread <solo_0>[tid=", 0), 0u) << warnings[0];
    EXPECT_TRUE(ends_with(warnings[0], "] task <empty>[0] failed: no function")) << warnings[0];
    const auto errors = log.messages(bh::logs::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(ends_with(errors[0], "] task <thrower>[1] failed: boom")) << errors[0];
    EXPECT_TRUE(ends_with(errors[1], "] task <odd>[2] failed: unknown exception")) << errors[1];
}

TEST(ThreadPool, DestroyFromItsOwnTaskIsRefused) {
    log_capture log;
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(1, "own_"));
    // A worker that joined itself would never return, so the pool refuses, logs an error and stays
    // started; the task added afterwards shows that it still works.
    pool.add_task("destroyer", [&] { pool.destroy(); });
    pool.start();
    pool.wait_all_tasks();
    EXPECT_EQ(pool.get_state(), bhthread_pool::started);
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"bhthread pool cannot be destroyed from its own worker <own_0>."});
    std::atomic<int> ran{0};
    pool.add_task("after", [&] { ++ran; });
    pool.wait_all_tasks();
    EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadPool, ProducersOnSeveralThreads) {
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(4, ""));
    pool.start();
    std::atomic<int> ran{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) pool.add_task("p", [&] { ++ran; });
        });
    // The producers are joined before the wait. Otherwise wait_all_tasks could return in a moment
    // when the queue is empty but more tasks are still to be added.
    for (auto& t : producers) t.join();
    pool.wait_all_tasks();
    EXPECT_EQ(ran.load(), 2000);
    EXPECT_EQ(pool.get_completed_count(), 2000);
}

// The batch cycle of the shared pool, repeated: must never hang or lose a task.
TEST(ThreadPool, RepeatedBatchCyclesNeverHang) {
    bhthread_pool pool;
    std::atomic<int64_t> ran{0};
    int64_t expected = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        // Only the first cycle builds the workers. Later ones find the same count on a started
        // pool, so their tasks may run as soon as they are added.
        ASSERT_TRUE(pool.init(8, ""));
        // Batches of 1 to 17 tasks, so some leave workers idle and others exceed the eight
        // workers.
        const int tasks = 1 + cycle % 17;
        for (int i = 0; i < tasks; ++i) pool.add_task("cycle", [&] { ran.fetch_add(1); });
        ASSERT_EQ(pool.start(), 8u);
        pool.wait_all_tasks();
        expected += tasks;
        ASSERT_EQ(ran.load(), expected) << "cycle " << cycle;
        ASSERT_EQ(pool.get_completed_count(), pool.get_added_count());
    }
    pool.destroy();
}

// A group's limit holds however many workers the pool has, and its wait
// returns only once every task of the group has run.
TEST(ThreadPool, GroupLimitHoldsOnAWiderPool) {
    bhthread_pool pool;
    ASSERT_TRUE(pool.init(6, ""));
    pool.start();
    // A limit of 0 means no limit: then more than one task is expected to overlap on the six
    // workers.
    for (uint32_t limit : {1u, 2u, 3u, 0u}) {
        concurrency_probe probe;
        task_group group(limit);
        for (int i = 0; i < 40; ++i) pool.add_task("limited", probe.task(300), group);
        pool.wait_all(group);
        EXPECT_EQ(probe.ran.load(), 40) << limit;
        EXPECT_EQ(group.finished, 40) << limit;
        if (limit) {
            EXPECT_LE(probe.peak.load(), int(limit)) << limit;
        } else {
            EXPECT_GT(probe.peak.load(), 1);
        }
    }
    // Tasks of a group count in the pool's total as well: 4 rounds of 40.
    EXPECT_EQ(pool.get_completed_count(), 160);
}

// Without workers (never set up, set up but not started, or destroyed) the
// waiting thread runs the group itself; nothing is dropped.
TEST(ThreadPool, GroupsRunWithoutWorkers) {
    log_capture log;
    const auto self = std::this_thread::get_id();
    for (int road = 0; road < 3; ++road) {
        bhthread_pool pool;
        if (road == 1) {
            ASSERT_TRUE(pool.init(2, ""));
        }
        if (road == 2) {
            ASSERT_TRUE(pool.init(2, ""));
            pool.start();
            pool.destroy();
        }
        std::atomic<int> here{0};
        {
            task_group group(2);
            for (int i = 0; i < 7; ++i)
                pool.add_task("t", [&] { here += std::this_thread::get_id() == self; }, group);
            pool.wait_all(group);
        }
        // Adding the comparison counts 1 for each task run by the test thread, so 7 means that
        // none ran elsewhere.
        EXPECT_EQ(here.load(), 7) << road;
    }
    // Unlike a plain task, a grouped one is accepted without a warning when there are no workers.
    EXPECT_TRUE(log.messages(bh::logs::warning).empty());
}

// A task that waits for a group of its own on the same pool: with one worker
// the nested tasks run in that worker, so nothing hangs.
TEST(ThreadPool, NestedGroupsOnOneWorker) {
    bhthread_pool pool;
    // reserve sets the pool up and starts it in one call, so no init or start is needed.
    ASSERT_EQ(pool.reserve(1), 1u);
    std::atomic<int> inner{0};
    task_group outer(4);
    for (int i = 0; i < 4; ++i)
        pool.add_task("outer", [&] {
            // The group lives on the stack of the outer task, so its inner tasks must be finished
            // before that task returns.
            task_group group(3);
            for (int k = 0; k < 10; ++k) pool.add_task("inner", [&] { ++inner; }, group);
            pool.wait_all(group);
        }, outer);
    pool.wait_all(outer);
    EXPECT_EQ(inner.load(), 40);
}

// reserve grows a pool and keeps its workers; all pools together stay within
// the budget, and a pool that gets no worker still finishes its groups.
TEST(ThreadPool, ReserveStaysWithinTheProcessBudget) {
    const uint32_t budget = bhthread_pool::worker_budget();
    const uint32_t before = bhthread_pool::live_workers();
    ASSERT_EQ(before, 0u);
    bhthread_pool first;
    EXPECT_EQ(first.reserve(2), 2u);
    EXPECT_EQ(first.get_state(), bhthread_pool::started);
    // A smaller request does not shrink the pool: it still has 2 workers.
    EXPECT_EQ(first.reserve(1), 2u);
    EXPECT_EQ(first.reserve(budget + 5), uint64_t(budget));
    const auto names = first.get_worker_names();
    EXPECT_EQ(names.size(), size_t(budget));
    // Growth continues the numbering, so the highest name is budget - 1.
    EXPECT_TRUE(std::count(names.begin(), names.end(), "bhthread_pool_worker_" + std::to_string(budget - 1)));
    EXPECT_EQ(bhthread_pool::live_workers(), budget);

    bhthread_pool second;
    // The first pool holds the whole budget, so this one gets no worker and stays at 0.
    EXPECT_EQ(second.reserve(4), 0u);
    std::atomic<int> ran{0};
    {
        task_group group(4);
        // No wait is called: the group finishes its tasks when it goes out of scope, before ran is
        // checked.
        for (int i = 0; i < 9; ++i) second.add_task("t", [&] { ++ran; }, group);
    }
    EXPECT_EQ(ran.load(), 9);

    // Destroying the pool gives its workers back to the budget, which lets the second pool reserve
    // three.
    first.destroy();
    EXPECT_EQ(bhthread_pool::live_workers(), 0u);
    EXPECT_EQ(second.reserve(3), 3u);
    EXPECT_EQ(bhthread_pool::live_workers(), 3u);
    second.destroy();
    EXPECT_EQ(bhthread_pool::live_workers(), 0u);
}

// Several threads run limited groups on one pool that others keep growing
// and destroying: every task runs exactly once and every wait returns.
TEST(ThreadPool, GroupsSurviveReserveAndDestroyFromOtherThreads) {
    bhthread_pool pool;
    std::atomic<bool> done{false};
    std::atomic<int64_t> ran{0};
    std::vector<std::thread> users;
    for (int u = 0; u < 4; ++u)
        users.emplace_back([&, u] {
            for (int round = 0; round < 150; ++round) {
                // Asks for 1 to 4 workers, shifted by u so that the users want different sizes in
                // the same round.
                pool.reserve(1 + (round + u) % 4);
                task_group group(1 + round % 3);
                for (int i = 0; i < 12; ++i)
                    pool.add_task("g", [&] {
                        // Ends with the task, and its destructor waits for both nested tasks.
                        task_group nested(2);
                        for (int k = 0; k < 2; ++k) pool.add_task("n", [&] { ++ran; }, nested);
                    }, group);
                pool.wait_all(group);
            }
        });
    std::thread breaker([&] {
        while (!done.load()) {
            pool.destroy();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (auto& t : users) t.join();
    // Set only after the users are joined, so the pool is torn down again and again for as long as
    // they work.
    done = true;
    breaker.join();
    // A user may have reserved workers after the breaker's last destroy; this removes them before
    // live_workers is checked.
    pool.destroy();
    EXPECT_EQ(ran.load(), 4 * 150 * 12 * 2);
    EXPECT_EQ(bhthread_pool::live_workers(), 0u);
}

}  // namespace
