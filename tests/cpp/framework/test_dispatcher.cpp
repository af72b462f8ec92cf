/*
 * Checks the timers and the outgoing queues that a dispatcher keeps by name. The timer fixture
 * replaces the clock with a microsecond counter that the tests move by hand, which makes elapsed
 * times exact. The queue tests look at return values, the queue count and the captured log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/dispatcher.h"
#include "base/message_ring.h"
#include "framework/thread_manager.h"
#include "framework/timer.h"
#include "support/log_capture.h"

namespace {

using bh::testing::log_capture;
using bh::events::dispatcher;
using bh::events::timer;

// Timers read this clock while a test runs.
class EventTimer : public ::testing::Test {
protected:
    // The timer class keeps a pointer to now_, so assigning now_ moves time for every timer.
    // TearDown must reset it, or later timers would read a member of a destroyed fixture.
    void SetUp() override { timer::set_test_clock(&now_); }
    void TearDown() override { timer::set_test_clock(nullptr); }
    int64_t now_ = 1000;
};

TEST_F(EventTimer, StartStopAndTotals) {
    timer t;
    EXPECT_EQ(t.get_seconds(), 0.0);
    EXPECT_EQ(t.stop(), 0);

    t.start();
    EXPECT_TRUE(t.running);
    EXPECT_EQ(t.start_time, 1000);
    EXPECT_EQ(t.stop_time, 1000);
    now_ = 1600;
    // A running timer reads up to the current clock: 1600 - 1000 = 600 us, or 0.0006 s.
    EXPECT_DOUBLE_EQ(t.get_seconds(), 0.0006);
    now_ = 2500;
    EXPECT_EQ(t.stop(), 1500);
    EXPECT_FALSE(t.running);
    EXPECT_EQ(t.total, 1500);
    EXPECT_DOUBLE_EQ(t.get_seconds(), 0.0015);
    EXPECT_STREQ(t.get_duration_text(), std::string(bh::format_duration(1500)).c_str());

    now_ = 9000;
    // Stopping a timer that is not running returns 0 and keeps the total of 1500, although the
    // clock has moved on.
    EXPECT_EQ(t.stop(), 0);
    EXPECT_EQ(t.total, 1500);
    EXPECT_DOUBLE_EQ(t.get_seconds(), 0.0015);

    // A start clears the total but keeps the limit, so the limit may be set first.
    t.limit = 77;
    t.start();
    EXPECT_EQ(t.total, 0);
    EXPECT_EQ(t.limit, 77u);
}

TEST_F(EventTimer, ClockMovedBackReadsAsZero) {
    timer t;
    t.start();
    now_ = 10;
    // The plain difference would be 10 - 1000 = -990; it is held at zero.
    EXPECT_EQ(t.get_seconds(), 0.0);
    EXPECT_EQ(t.elapsed_us(), 0);
}

// Uses no fixture, so no test clock is set and the real clock is read. The three readings must
// come in the order start, before, now.
TEST(EventTimerClock, RunsOnTheSteadyProcessClock) {
    timer t;
    t.start();
    const int64_t before = bh::now_us();
    EXPECT_LE(t.start_time, before);
    EXPECT_GE(timer::now(), before);
}

TEST_F(EventTimer, NamedTimers) {
    log_capture log;
    dispatcher d;
    EXPECT_FALSE(d.get_timer("global_timer"));
    EXPECT_EQ(log.count(), 0u);

    auto t = d.create_timer("global_timer");
    ASSERT_TRUE(t);
    EXPECT_EQ(d.get_timer("global_timer"), t);
    t->limit = 5000000;
    t->start();
    now_ = 4000;

    // Creating a name that exists hands back the same object after resetting it in place, so a
    // holder of the first pointer sees its timer stopped and its limit gone.
    auto again = d.create_timer("global_timer");
    EXPECT_EQ(again, t);
    EXPECT_FALSE(t->running);
    EXPECT_EQ(t->limit, 0u);
    EXPECT_EQ(t->start_time, 0);
    EXPECT_EQ(log.messages(bh::logs::info), std::vector<std::string>{"Such timer <global_timer> already exists."});

    EXPECT_TRUE(d.remove_timer("global_timer"));
    EXPECT_FALSE(d.remove_timer("global_timer"));
    EXPECT_FALSE(d.get_timer("global_timer"));
    t->start();  // the holder keeps its timer
    EXPECT_TRUE(t->running);
}

TEST(Dispatcher, QueueOperationsWithoutTransport) {
    log_capture log;
    dispatcher d;
    bool handled = false;
    EXPECT_FALSE(d.create_queue("q"));
    EXPECT_FALSE(d.set_message_handler("in", [&](const char*) { return handled = true; }, false, 4077, 64));
    EXPECT_FALSE(d.is_queue_available("q"));
    EXPECT_FALSE(d.probe_random_queue(false, 0, 0, "text"));
    EXPECT_FALSE(d.receive_messages("in"));
    EXPECT_FALSE(d.remove_queue("q"));
    EXPECT_EQ(d.get_impl().get_outgoing_queue_count(), 0u);
    EXPECT_TRUE(d.start_receiving_all_messages());
    EXPECT_FALSE(handled);
    // Prints each unexpected info record as its own failure, which a bare count would not show.
    for (const auto& m : log.messages(bh::logs::info)) ADD_FAILURE() << m;
}

// The last argument of send_message decides what stays behind: false keeps a queue under that
// name, which the second send reuses, so the count stays 1; true leaves none.
TEST(Dispatcher, SendEntersTheQueueUnlessItIsForOneSend) {
    log_capture log;
    dispatcher d;
    EXPECT_TRUE(d.send_message("out", "hello", false));
    EXPECT_TRUE(d.get_impl().has_outgoing_queue("out"));
    EXPECT_TRUE(d.send_message("out", "again", false));
    EXPECT_EQ(d.get_impl().get_outgoing_queue_count(), 1u);

    EXPECT_TRUE(d.send_message("once", "hello", true));
    EXPECT_FALSE(d.get_impl().has_outgoing_queue("once"));

    EXPECT_FALSE(d.send_message("out", "", false));
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"P message sending error: sending data is empty."});

    EXPECT_TRUE(d.remove_queue("out"));
    EXPECT_FALSE(d.remove_queue("out"));
    // Sending and removing leave no thread of this name with the current thread manager.
    EXPECT_EQ(bh::threads::current_thread_manager()->get_thread_by_name(
                  bh::events::message_queue_unit::verification_thread_name, true),
              nullptr);
}

TEST(Dispatcher, StopAllQueuesEmptiesAndStopsReceiving) {
    dispatcher d;
    EXPECT_FALSE(d.get_impl().is_receiving_stopped());
    d.stop_all_queues();
    EXPECT_TRUE(d.get_impl().is_receiving_stopped());

    dispatcher e;
    ASSERT_TRUE(e.send_message("a", "x", false));
    ASSERT_TRUE(e.send_message("b", "y", false));
    e.stop_all_queues();
    EXPECT_EQ(e.get_impl().get_outgoing_queue_count(), 0u);
    // A repeated stop must be harmless, as must one on a dispatcher without queues, checked above.
    e.stop_all_queues();
    EXPECT_TRUE(e.get_impl().is_receiving_stopped());
}

TEST(Dispatcher, RandomQueueNames) {
    dispatcher d;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
    const std::string a = d.get_impl().make_random_queue_name();
    const std::string b = d.get_impl().make_random_queue_name();
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(a.find_first_not_of(alphabet), std::string::npos);
    EXPECT_EQ(b.find_first_not_of(alphabet), std::string::npos);
    // With 62 characters in 20 places a chance match is practically excluded, so equal names would
    // mean the generator repeats itself.
    EXPECT_NE(a, b);
}

}  // namespace
