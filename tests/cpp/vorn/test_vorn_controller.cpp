// VORN keeps a parallel-MIP controller from init_memory on; making it starts no thread.

#include <gtest/gtest.h>

#include "framework/thread_manager.h"
#include "lp/linh/pmip/pm_controller.h"
#include "lp/vorn/vorn_algorithm.h"
#include "support/log_capture.h"

namespace {

TEST(VornAlgorithm, InitMemoryMakesAControllerAndStartsNothing) {
    bh::testing::log_capture log;
    bh::vorn::vorn_algorithm_impl impl;
    EXPECT_FALSE(impl.get_pmip_controller());
    auto* tm = bh::threads::current_thread_manager();
    const size_t before = tm->thread_count();
    ASSERT_TRUE(impl.init_memory());
    auto first = impl.get_pmip_controller();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->get_scheduler());
    EXPECT_TRUE(first->get_scheduler()->nodes.empty());
    EXPECT_EQ(tm->thread_count(), before);
    ASSERT_TRUE(impl.init_memory());
    EXPECT_NE(impl.get_pmip_controller(), first) << "a second init_memory replaces it";
}

}  // namespace
