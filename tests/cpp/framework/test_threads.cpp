/*
 * Checks a table of threads kept by name. create_thread enters a record and starts it at once or
 * leaves that to start_thread; waiting_thread_end joins the thread and removes the record, which
 * frees the name. Waiting threads also bring a function that asks them to end, called before the
 * join. The tests steer timing with atomic flags and compare captured log lines, so message texts
 * and levels are part of what they hold fixed. The last tests cover the shared pool the manager
 * owns and use from several threads.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/thread_manager.h"
#include "support/log_capture.h"

namespace {

using bh::testing::log_capture;
using bh::threads::bhthread;
using bh::threads::thread_manager;

// Yields until the flag is set and has no timeout, so a flag that is never set hangs the test.
void wait_until(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::yield();
}

TEST(ThreadManager, SecondCreateWithSameNameKeepsTheFirstRecord) {
    log_capture log;
    thread_manager tm;
    std::atomic<int> first{0}, second{0};
    bhthread* a = tm.create_thread("x", true, [&] { ++first; });
    ASSERT_NE(a, nullptr);
    // The name is taken, so the existing record comes back and the new work function is dropped;
    // second stays 0.
    bhthread* b = tm.create_thread("x", true, [&] { ++second; });
    EXPECT_EQ(a, b);
    EXPECT_TRUE(tm.waiting_thread_end("x", false));
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(log.messages(bh::logs::warning), std::vector<std::string>{"Thread <x> already exists!"});
    EXPECT_EQ(tm.thread_count(), 0u);
}

TEST(ThreadManager, DeferredStartRunsTheWorkOnce) {
    log_capture log;
    thread_manager tm;
    std::atomic<int> runs{0};
    bhthread* t = tm.create_thread("deferred", false, [&] { ++runs; });
    ASSERT_NE(t, nullptr);
    // The record exists, but no system thread has been started for it yet.
    EXPECT_FALSE(t->thread.joinable());
    EXPECT_TRUE(tm.start_thread("deferred"));
    // A repeated start also returns true, and neither runs the work again nor logs anything.
    EXPECT_TRUE(tm.start_thread("deferred"));
    EXPECT_TRUE(tm.waiting_thread_end("deferred", false));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(log.count(), 0u);

    // The name is free again at once.
    std::atomic<int> again{0};
    ASSERT_NE(tm.create_thread("deferred", true, [&] { ++again; }), nullptr);
    EXPECT_TRUE(tm.waiting_thread_end("deferred", true));
    EXPECT_EQ(again.load(), 1);
}

TEST(ThreadManager, RefusalsAndMissingNamesAreReported) {
    using bh::logs::error;
    using bh::logs::warning;
    struct row {
        const char* what;
        std::function<bool(thread_manager&)> call;  // true when the call gave the failing result
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    // quiet does not mean the same in both calls: a look-up still reports an empty name, while a
    // wait stays silent for it. Starting or waiting for a missing name gives two warnings, one
    // from the look-up and one from the call itself.
    const std::vector<row> rows = {
        {"create with empty name", [](thread_manager& tm) { return !tm.create_thread("", true, [] {}); },
         {"Thread name is empty!"}, {}},
        {"create without work", [](thread_manager& tm) { return !tm.create_thread("w", true, nullptr); },
         {"Thread <w>: work function is null!"}, {}},
        {"look-up of empty name, quiet", [](thread_manager& tm) { return !tm.get_thread_by_name("", true); },
         {"Thread name is empty!"}, {}},
        {"look-up of missing name, quiet", [](thread_manager& tm) { return !tm.get_thread_by_name("m", true); }, {}, {}},
        {"look-up of missing name", [](thread_manager& tm) { return !tm.get_thread_by_name("m", false); },
         {},
         {"Thread with name <m> not found!"}},
        {"start of missing name", [](thread_manager& tm) { return !tm.start_thread("m"); },
         {},
         {"Thread with name <m> not found!", "Thread <m> does not exist and cannot be started!"}},
        {"wait for missing name, quiet", [](thread_manager& tm) { return !tm.waiting_thread_end("m", true); }, {}, {}},
        {"wait for missing name", [](thread_manager& tm) { return !tm.waiting_thread_end("m", false); },
         {},
         {"Thread with name <m> not found!", "Thread <m> does not exist and cannot be stopped!"}},
        {"wait for empty name, quiet", [](thread_manager& tm) { return !tm.waiting_thread_end("", true); }, {}, {}},
        {"wait for empty name", [](thread_manager& tm) { return !tm.waiting_thread_end("", false); },
         {"Thread name is empty!"}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new capture and manager for each row, so that messages and threads do not carry over.
        log_capture log;
        thread_manager tm;
        EXPECT_TRUE(r.call(tm));
        EXPECT_EQ(log.messages(error), r.errors);
        EXPECT_EQ(log.messages(warning), r.warnings);
    }
}

TEST(ThreadManager, DestroyWaitsForEveryThreadAndReportsThem) {
    {
        log_capture log;
        thread_manager tm;
        tm.destroy();
        EXPECT_EQ(log.count(), 0u);
    }
    log_capture log;
    thread_manager tm;
    std::atomic<bool> release{false};
    std::atomic<bool> slow_done{false};
    // This one has probably ended by the time of destroy, but its record stays until someone waits
    // for it, so it is still reported as running.
    ASSERT_NE(tm.create_thread("quick", true, [] {}), nullptr);
    ASSERT_NE(tm.create_thread("slow", true,
                               [&] {
                                   wait_until(release);
                                   slow_done = true;
                               }),
              nullptr);
    // Lets the slow thread go after 30 ms, from outside, because the test thread is by then
    // blocked in destroy. Setting the flag after destroy would never be reached.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release = true;
    });
    tm.destroy();
    releaser.join();
    EXPECT_TRUE(slow_done.load());
    EXPECT_EQ(tm.thread_count(), 0u);

    auto warnings = log.messages(bh::logs::warning);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "Not all threads were stopped  (turned off)!   2 threads are still running:");
    // The headline stays first; only the lines per thread are sorted, so the test does not depend
    // on the order in which the table is walked.
    std::sort(warnings.begin() + 1, warnings.end());
    EXPECT_EQ(warnings[1], "... waiting for completion of thread <quick>");
    EXPECT_EQ(warnings[2], "... waiting for completion of thread <slow>");
    EXPECT_EQ(log.messages(bh::logs::info),
              std::vector<std::string>{"All threads (2) closed after waiting for them to complete (execute)"});
}

// A thread that waits for jobs until it is told to end.
struct job_waiter {
    // Guards jobs, done and end, which are plain fields shared by the worker and the test thread.
    std::mutex lock;
    std::condition_variable wake;
    int jobs = 0;
    int done = 0;
    bool end = false;

    void work() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // The wait gives up the lock while asleep and holds it again on return. Testing the
            // condition also covers a wake-up without cause and a notify sent before the wait
            // began.
            wake.wait(guard, [&] { return jobs != done || end; });
            // Checks for open jobs before looking at the end: with jobs = 3, done = 0 and end set,
            // the loop counts done up to 3 and only then returns.
            if (jobs == done) return;
            ++done;
        }
    }
    void end_request() {
        {
            // end is changed under the lock, so the change cannot fall between the waiter's test
            // of the condition and its sleep, where the notify would be lost.
            std::lock_guard<std::mutex> guard(lock);
            end = true;
        }
        wake.notify_all();
    }
};

TEST(ThreadManager, WaitingThreadIsToldToEndBeforeItIsJoined) {
    using manager_ptr = std::unique_ptr<thread_manager>;
    const std::vector<std::pair<const char*, std::function<void(manager_ptr&)>>> endings = {
        {"waiting_thread_end", [](manager_ptr& tm) { EXPECT_TRUE(tm->waiting_thread_end("waiter", false)); }},
        {"destroy", [](manager_ptr& tm) { tm->destroy(); }},
        {"manager destructor", [](manager_ptr& tm) { tm.reset(); }},
    };
    for (const auto& [what, end] : endings) {
        SCOPED_TRACE(what);
        log_capture log;
        // Declared before the manager, so it is destroyed after it: the thread uses this object
        // until the manager has joined it.
        job_waiter w;
        auto tm = std::make_unique<thread_manager>();
        // The second function is the request to end. The manager has to call it before joining, or
        // work() would sleep on and the join would not return.
        ASSERT_NE(tm->create_waiting_thread("waiter", [&] { w.work(); }, [&] { w.end_request(); }), nullptr);
        {
            std::lock_guard<std::mutex> guard(w.lock);
            w.jobs = 3;  // handed over before the end: still done
        }
        w.wake.notify_all();
        end(tm);
        // The destructor case has reset the pointer, so there is no table left to ask.
        if (tm) {
            EXPECT_EQ(tm->thread_count(), 0u);
        }
        // Read without the lock: the thread has been joined by now.
        EXPECT_TRUE(w.end);
        EXPECT_EQ(w.done, 3);
    }
}

TEST(ThreadManager, WaitingThreadNeedsAFreeName) {
    log_capture log;
    thread_manager tm;
    std::atomic<bool> release{false};
    ASSERT_NE(tm.create_thread("taken", true, [&] { wait_until(release); }), nullptr);
    job_waiter w;
    // A refused waiting thread leaves no trace: its end request is not called later either, so
    // w.end is still false after "taken" has ended.
    EXPECT_EQ(tm.create_waiting_thread("taken", [&] { w.work(); }, [&] { w.end_request(); }), nullptr);
    EXPECT_EQ(log.messages(bh::logs::warning), std::vector<std::string>{"Thread <taken> already exists!"});
    // Must come before the wait, since the thread spins on this flag and the join would block.
    release = true;
    EXPECT_TRUE(tm.waiting_thread_end("taken", false));
    EXPECT_FALSE(w.end);
}

TEST(ThreadManager, ForkedChildLetsTheParentsThreadGo) {
    thread_manager tm;
    job_waiter w;
    ASSERT_NE(tm.create_waiting_thread("waiter", [&] { w.work(); }, [&] { w.end_request(); }), nullptr);
    // fork copies the memory but only the calling thread, so the child has the table's record
    // without a thread behind it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child answers through its exit code, because a failed expectation there would not reach
    // the parent. _exit skips destructors and exit handlers. Detaching must work once, then fail
    // because the record is gone.
    if (child == 0) {
        // The thread runs in the parent only: joining it here would never return.
        const bool ok = tm.detach_thread("waiter") && !tm.detach_thread("waiter") && tm.thread_count() == 0;
        // With the record detached there is nothing left to join, so this returns.
        tm.destroy();
        ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The child changed its own copy of the table only; here the record is still present and the
    // thread ends in the normal way.
    EXPECT_EQ(tm.thread_count(), 1u);
    EXPECT_TRUE(tm.waiting_thread_end("waiter", false));
}

TEST(ThreadManager, RunningFlagFollowsTheWorkFunction) {
    thread_manager tm;
    std::atomic<bool> entered{false}, release{false};
    bhthread* t = tm.create_thread("flag", true, [&] {
        entered = true;
        wait_until(release);
    });
    ASSERT_NE(t, nullptr);
    // Once the work function has been entered, the flag must already be up, so the check below is
    // not a race.
    wait_until(entered);
    EXPECT_TRUE(t->running.load());
    // The flag must drop by itself when the work returns, before anyone waits for the thread. The
    // record is still in the table then, so t can be read.
    release = true;
    while (t->running.load()) std::this_thread::yield();
    EXPECT_TRUE(tm.waiting_thread_end("flag", false));
}

TEST(ThreadManager, ExceptionInWorkIsLoggedAndTheThreadEnds) {
    log_capture log;
    thread_manager tm;
    // An exception that left a std::thread's function would end the process. It is caught and
    // logged instead, and the wait still succeeds.
    ASSERT_NE(tm.create_thread("thrower", true, [] { throw std::runtime_error("boom"); }), nullptr);
    EXPECT_TRUE(tm.waiting_thread_end("thrower", false));
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"Thread <thrower> ended by an exception: boom"});
}

TEST(ThreadManager, NamesAreKeysOfTheTableOnlyAndNotGivenToTheSystem) {
    thread_manager tm;
    char creator[64] = {};
    // On Linux a new thread inherits the name of the thread that creates it, so this is the name
    // expected inside the work function.
    pthread_getname_np(pthread_self(), creator, sizeof creator);
    const std::string name = "a_rather_long_thread_name_of_forty_chars";
    std::string system_name;
    std::atomic<bool> named{false};
    bhthread* t = tm.create_thread(name, true, [&] {
        char buf[64] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        // A plain string written by the other thread; the test reads it only after the join.
        system_name = buf;
        named = true;
    });
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tm.get_thread_by_name(name, false), t);
    EXPECT_EQ(t->name, name);
    EXPECT_TRUE(tm.waiting_thread_end(name, false));
    ASSERT_TRUE(named.load());
    // The thread keeps the name the system gave it: its creator's.
    EXPECT_EQ(system_name, std::string(creator));
    // Linux allows 15 characters for a thread name, so a name cut to fit and handed to the system
    // would show up here.
    EXPECT_NE(system_name, name.substr(0, 15));
}

TEST(ThreadManager, ThreadCannotWaitForItself) {
    log_capture log;
    thread_manager tm;
    // result starts as true, so the false checked below can only come from the refused call.
    std::atomic<bool> result{true}, tried{false};
    ASSERT_NE(tm.create_thread("self", true,
                               [&] {
                                   // Joining itself would block the thread forever, so the manager
                                   // returns false and logs an error. The record stays, and the
                                   // test thread can still wait for it.
                                   result = tm.waiting_thread_end("self", false);
                                   tried = true;
                               }),
              nullptr);
    // Without this, the wait from outside could get to the record before the inner call was made.
    // tried is set after result, so seeing it means the result is stored.
    wait_until(tried);
    EXPECT_FALSE(result.load());
    EXPECT_TRUE(tm.waiting_thread_end("self", false));
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"Thread <self> cannot wait for its own end!"});
}

TEST(ThreadManager, WorkFunctionHoldsCopiesOfItsArguments) {
    struct counter {
        std::vector<std::string> seen;
        void note(const std::string& name, int index) { seen.push_back(name + ":" + std::to_string(index)); }
    } c;
    std::string name = "worker";
    // Name and number are copied into the function, so the later change to name does not reach it.
    // The object is passed by pointer and must outlive the calls.
    auto work = bh::threads::create_work_function(&counter::note, &c, name, 7);
    name = "changed";
    work();
    // The second call shows that the first one did not move the stored copies away.
    work();
    EXPECT_EQ(c.seen, (std::vector<std::string>{"worker:7", "worker:7"}));
}

TEST(ThreadManager, PoolSizeFollowsTheHardwareThreadCount) {
    // One worker fewer than the hardware threads, kept between 2 and 64: 8 gives 7, 3 gives 2, 65
    // gives 64, while 0 and 1 are raised to 2 and 100 is cut to 64.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {8, 7}, {65, 64}, {100, 64}};
    for (const auto& [hardware, workers] : cases) {
        SCOPED_TRACE(hardware);
        EXPECT_EQ(thread_manager::pool_size_for(hardware), workers);
        thread_manager tm;
        ASSERT_TRUE(tm.init_thread_pool(hardware));
        EXPECT_EQ(tm.get_thread_pool()->get_worker_count(), workers);
        // The pool is set up but not started; tasks would wait in its queue until start.
        EXPECT_EQ(tm.get_thread_pool()->get_state(), bh::threads::bhthread_pool::initialized);
        EXPECT_EQ(tm.get_thread_pool()->get_worker_names().front(), "bhthread_pool_worker_0");
    }
    thread_manager tm;
    EXPECT_TRUE(tm.init_thread_pool());
}

TEST(ThreadManager, DestroyTakesTheSharedPoolDown) {
    thread_manager tm;
    bh::threads::bhthread_pool* pool = tm.get_thread_pool();
    ASSERT_TRUE(pool->init(2, ""));
    EXPECT_EQ(pool->start(), 2u);
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) pool->add_task("t", [&] { ++ran; });
    // Taking the manager down destroys the pool as well, which first runs what is queued. The pool
    // object itself remains, so its state can still be read through the pointer.
    tm.destroy();
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(pool->get_state(), bh::threads::bhthread_pool::not_initialized);
    EXPECT_EQ(pool->get_worker_count(), 0u);
}

TEST(ThreadManager, ConcurrentCallersShareTheTable) {
    thread_manager tm;
    std::atomic<int> runs{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < 100; ++i) {
                // The caller's number is in the name, so callers share the table but not a record.
                // Five names are used in turn, and each must be free again when it comes back.
                const std::string name = "t" + std::to_string(c) + "_" + std::to_string(i % 5);
                // Even rounds start at once and odd ones through start_thread below. For an even
                // round that call is a repeated start, so either way the work runs once: 4 * 100 =
                // 400.
                tm.create_thread(name, i % 2 == 0, [&] { ++runs; });
                tm.get_thread_by_name(name, true);
                tm.start_thread(name);
                tm.waiting_thread_end(name, true);
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(runs.load(), 400);
    EXPECT_EQ(tm.thread_count(), 0u);
}

TEST(ThreadManager, ProcessWideManagerIsAlwaysThere) {
    thread_manager* a = bh::threads::current_thread_manager();
    ASSERT_NE(a, nullptr);
    // Repeated calls must give the same manager, so that callers across the process see one table
    // and one pool.
    EXPECT_EQ(a, bh::threads::current_thread_manager());
}

}  // namespace
