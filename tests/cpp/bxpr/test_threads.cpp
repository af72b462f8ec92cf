// Shared expressions and the shared constants used from 16 threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bxpr_test_util.h"
#include "framework/thread_pool.h"

using namespace bxpr;
using bxtest::T;

namespace {

// The main thread builds the shared expression and takes its reference text and model count before
// any worker exists. The workers then repeat the conversions on that same object and compare with
// the reference, and the main thread judges the results once they are done.
TEST(BxprThreads, SixteenThreadsShareExpressionsAndConstants) {
    constexpr int threads = 16;
    Context shared_ctx;
    std::vector<VarPtr> v;
    for (int i = 0; i < 6; ++i) v.push_back(shared_ctx.get_var("s" + std::to_string(i)));
    const ExprPtr shared = ite(v[0], xor_({v[1], v[2], v[3]}), nor({v[4], impl(v[5], v[1])})) | eq({v[2], v[4]});
    const std::string nnf_text = T(shared->to_nnf());
    const size_t models = [&] {
        size_t n = 0;
        for (sat_iter it(shared); it != sat_iter(); it.next()) ++n;
        return n;
    }();

    // Sized up front and written only at index t by task t, so the workers need no lock.
    std::vector<const BaseExpr*> zeros(threads), ones(threads);
    std::vector<std::string> failures(threads);
    std::atomic<int> ready{0};

    bh::threads::bhthread_pool pool;
    ASSERT_TRUE(pool.init(threads, "bxpr_test_worker_"));
    ASSERT_EQ(pool.start(), static_cast<uint64_t>(threads));
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it; everything else is a reference to a
        // local of this test.
        pool.add_task("bxpr_thread_" + std::to_string(t), [&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            zeros[t] = zero().get();
            ones[t] = one().get();
            std::string& fail = failures[t];
            Context own;
            auto a = own.get_var("a"), b = own.get_var("b"), c = own.get_var("c");
            for (int round = 0; round < 20; ++round) {
                // Mixes variables of this thread's own context with the constants shared by all
                // threads.
                ExprPtr mine = or_s({and_s({a, ~ExprPtr(b)}), xor_s({b, c, one()}), eq_s({a, c, zero()})});
                if (!mine->equiv(mine->to_cnf())) fail = "own cnf";
                ExprPtr cnf = shared->to_cnf();
                if (!cnf->is_cnf() || !shared->equiv(cnf)) fail = "shared cnf";
                if (T(shared->to_nnf()) != nnf_text) fail = "shared nnf";
                Context aux;
                ExprPtr ts = shared->tseytin(aux, "t");
                if (!ts || !ts->is_cnf()) fail = "tseytin";
                if (!shared->equiv(shared->to_dnf())) fail = "dnf";
                size_t n = 0;
                for (sat_iter it(shared); it != sat_iter(); it.next()) ++n;
                if (n != models) fail = "models";
            }
        });
    }
    // Must come before the checks and before the locals go out of scope, since the tasks write to
    // them.
    pool.wait_all_tasks();
    pool.destroy();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], "") << t;
        EXPECT_EQ(zeros[t], zero().get());
        EXPECT_EQ(ones[t], one().get());
    }
}

}  // namespace
