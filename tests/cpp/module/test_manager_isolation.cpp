/*
 * Builds several bh::base_factory managers in one process and checks that their answers, logs and
 * service bundles stay apart. The fixture moves the process into a scratch directory with two tiny
 * CNF files, so the tests can name inputs by relative path. On top of that the tests run two
 * managers at once, record which bundle bh::services() gives inside threads and pool tasks, stop a
 * long run from a second thread, poll a stop_request with a hook, and inspect a manager that has
 * just been built.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/stop_request.h"
#include "module/base_factory.h"

namespace {

namespace stdfs = std::filesystem;

class ManagerIsolation : public ::testing::Test {
protected:
    void SetUp() override {
        // The working directory belongs to the whole process, so it is saved before the move and
        // TearDown goes back to it. The process id in the directory name keeps test processes that
        // run side by side out of each other's files.
        old_dir_ = stdfs::current_path();
        dir_ = stdfs::temp_directory_path() / ("tesmire_isolation_" + std::to_string(::getpid()));
        stdfs::create_directories(dir_);
        stdfs::current_path(dir_);
        // The first formula is the single clause x1 or x2, so its runs answer 10. The second asks
        // for x1 and for not x1, so its runs answer 20.
        write("sat.cnf", "p cnf 2 1\n1 2 0\n");
        write("unsat.cnf", "p cnf 1 2\n1 0\n-1 0\n");
    }
    void TearDown() override {
        // Leaves the scratch directory before deleting it, since it is the current directory until
        // then. The error_code overload keeps a failed removal from throwing out of the teardown.
        stdfs::current_path(old_dir_);
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // the function returns.
    static void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

    // A file that cannot be opened gives an empty string. Checks that look for a text then fail,
    // but checks that a text is absent would pass, so each log needs one of the first kind.
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static std::unique_ptr<bh::base_factory> make_manager(const std::string& cnf) {
        auto m = std::make_unique<bh::base_factory>();
        m->get_services()->log_manager.set_console_output(false);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(m->init({{"log_console_enable", "false"}, {"cnf", cnf}, {"cdst.algorithm_enable", "true"}}));
        return m;
    }

    stdfs::path old_dir_, dir_;
};

// n pigeons in n - 1 holes: unsatisfiable and slow to refute.
std::string pigeonhole(int n) {
    // Numbers the pairs from 1 without gaps, as DIMACS needs: for n = 12, var(0, 0) = 1, var(1, 0)
    // = 12 and var(11, 10) = 132 = n * (n - 1).
    auto var = [n](int p, int h) { return p * (n - 1) + h + 1; };
    std::vector<std::string> clauses;
    // One clause per pigeon says that it sits in some hole. The loops after it forbid each pair of
    // pigeons in each hole, so n = 12 gives 12 + 11 * 66 = 738 clauses.
    for (int p = 0; p < n; ++p) {
        std::string c;
        for (int h = 0; h < n - 1; ++h) c += std::to_string(var(p, h)) + " ";
        clauses.push_back(c + "0");
    }
    for (int h = 0; h < n - 1; ++h)
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                clauses.push_back("-" + std::to_string(var(a, h)) + " -" + std::to_string(var(b, h)) + " 0");
    // The header comes after the clauses are collected because it states their number.
    std::string text = "p cnf " + std::to_string(n * (n - 1)) + " " + std::to_string(clauses.size()) + "\n";
    for (const std::string& c : clauses) text += c + "\n";
    return text;
}

TEST_F(ManagerIsolation, TwoManagersInTwoThreadsAnswerForTheirOwnInputAndLogAlone) {
    std::unique_ptr<bh::base_factory> sat = make_manager("sat.cnf");
    std::unique_ptr<bh::base_factory> unsat = make_manager("unsat.cnf");
    // The process-wide pointer names the last one built; neither run may read it.
    ASSERT_EQ(bh::services(), unsat->get_services());

    // Releases both threads together, so that the two series of runs overlap instead of following
    // one another.
    std::barrier start(2);
    std::vector<int> sat_results, unsat_results;
    // The returned closure refers to the manager and the result vector of the caller, which
    // outlive the threads because both are joined below. Each thread writes to its own vector, so
    // no lock is needed.
    auto runs = [&start](bh::base_factory& m, std::vector<int>& out) {
        return [&start, &m, &out] {
            start.arrive_and_wait();
            for (int i = 0; i < 20; ++i) out.push_back(m.run());
        };
    };
    std::thread a(runs(*sat, sat_results));
    std::thread b(runs(*unsat, unsat_results));
    a.join();
    b.join();
    EXPECT_EQ(sat_results, std::vector<int>(20, 10));
    EXPECT_EQ(unsat_results, std::vector<int>(20, 20));

    const std::string sat_log = sat->get_services()->log_manager.get_log_file_path();
    const std::string unsat_log = unsat->get_services()->log_manager.get_log_file_path();
    // Fatal, since the text checks below say nothing if both managers write to one file.
    ASSERT_NE(sat_log, unsat_log);
    sat->stop();
    unsat->stop();
    const std::string sat_text = read(sat_log);
    const std::string unsat_text = read(unsat_log);
    // The angle brackets matter: a plain search for sat.cnf would also hit unsat.cnf.
    EXPECT_NE(sat_text.find("<sat.cnf>"), std::string::npos);
    EXPECT_EQ(sat_text.find("<unsat.cnf>"), std::string::npos);
    EXPECT_EQ(sat_text.find("20 (INFEASIBLE)"), std::string::npos);
    EXPECT_NE(unsat_text.find("<unsat.cnf>"), std::string::npos);
    EXPECT_EQ(unsat_text.find("<sat.cnf>"), std::string::npos);
    EXPECT_EQ(unsat_text.find("10 (FEASIBLE)"), std::string::npos);
}

TEST_F(ManagerIsolation, ThreadsAndPoolTasksTakeTheBundleOfTheirStarter) {
    std::unique_ptr<bh::base_factory> first = make_manager("sat.cnf");
    std::unique_ptr<bh::base_factory> second = make_manager("unsat.cnf");
    bh::app_services* own = first->get_services();
    // The second manager was built last, so the published bundle is not the first one's. The
    // checks below can therefore tell an inherited bundle from the published one.
    ASSERT_NE(bh::services(), own);

    std::atomic<bh::app_services*> in_thread{nullptr}, in_task{nullptr}, in_nested{nullptr};
    {
        const bh::services_use scope(own);
        ASSERT_EQ(bh::services(), own);
        // The pool belongs to the second manager while the scope names the first one's bundle. A
        // task that sees the first bundle must have it from the thread that added it, not from the
        // owner of the pool.
        bh::threads::thread_manager& threads = second->get_services()->thread_manager;
        ASSERT_TRUE(threads.init_thread_pool(2));
        bh::threads::bhthread_pool* pool = threads.get_thread_pool();
        pool->start();
        pool->add_task("probe", [&] {
            in_task = bh::services();
            // A thread started from a task goes on with the task's bundle.
            std::thread([&] { in_nested = bh::services(); }).join();
        });
        threads.create_thread("probe_thread", true, [&] { in_thread = bh::services(); });
        // Both waits stand inside the block, so the task and the thread have stored their pointers
        // before these are compared.
        pool->wait_all_tasks();
        threads.waiting_thread_end("probe_thread", true);
    }
    EXPECT_EQ(in_thread.load(), own);
    EXPECT_EQ(in_task.load(), own);
    // A plain std::thread is outside the framework: it sees the published bundle.
    EXPECT_EQ(in_nested.load(), second->get_services());
    EXPECT_EQ(bh::services(), second->get_services());
}

TEST_F(ManagerIsolation, StopRequestEndsALongRunAndTheNextRunSolves) {
    write("hard.cnf", pigeonhole(12));
    std::unique_ptr<bh::base_factory> m = make_manager("hard.cnf");
    // The delay lets run() get under way, so the request meets a search in progress.
    std::thread stopper([&m] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m->request_stop();
    });
    const auto begin = std::chrono::steady_clock::now();
    const int result = m->run();
    const auto took = std::chrono::steady_clock::now() - begin;
    stopper.join();
    // The formula is unsatisfiable, so 20 would mean that the run finished its refutation before
    // the stop took effect.
    EXPECT_NE(result, 20);
    EXPECT_LT(took, std::chrono::seconds(5));
    // The same manager is used again, so a stop request left over from the first run would show up
    // as a result other than 10.
    m->set_cnf_file("sat.cnf");
    EXPECT_EQ(m->run(), 10);
}

TEST_F(ManagerIsolation, StopHookIsAskedOnItsOwnThreadOnly) {
    bh::stop_request request;
    std::atomic<int> asked{0};
    // A lambda without captures converts to a plain function pointer, so the counter has to come
    // in through the context argument. The hook asks for a stop from its third call on.
    auto hook = [](void* context) {
        auto* count = static_cast<std::atomic<int>*>(context);
        return ++*count >= 3;
    };
    EXPECT_FALSE(request.poll());
    {
        const bh::stop_hook_scope scope(request, hook, &asked, 0);
        // A poll from another thread neither stops nor calls the hook, as the count of 0 shows.
        // The three polls after it run on the thread that set up the scope and raise the count to
        // 3.
        std::thread([&request] { EXPECT_FALSE(request.poll()); }).join();
        EXPECT_EQ(asked.load(), 0);
        EXPECT_FALSE(request.poll());
        EXPECT_FALSE(request.poll());
        EXPECT_TRUE(request.poll());
        EXPECT_EQ(asked.load(), 3);
    }
    // The request stays set after the hook's scope has ended, until clear() is called.
    EXPECT_TRUE(request.poll());
    request.clear();
    EXPECT_FALSE(request.poll());
    EXPECT_EQ(asked.load(), 3);

    // A long interval keeps the hook from being asked at once.
    const bh::stop_hook_scope scope(request, hook, &asked, 60'000'000);
    // The count already stands at 3, so the hook would answer true if it were asked. False
    // together with the unchanged count shows that it was not.
    EXPECT_FALSE(request.poll());
    EXPECT_EQ(asked.load(), 3);
}

// Threads outside any manager read through the newest published bundle:
// it is published with the framework's and every family's table in place,
// so a reader never meets a half-registered table, and init adds none.
TEST_F(ManagerIsolation, ANewManagerIsPublishedWithEveryTable) {
    std::unique_ptr<bh::base_factory> first = make_manager("sat.cnf");
    const bh::store::param ids[] = {25, 1001, 212};
    const uint8_t types[] = {bh::store::type_bool, bh::store::type_bool, bh::store::type_bool};
    // Built without init, so the checks up to the first count see what construction alone has put
    // in place.
    bh::base_factory fresh;
    ASSERT_EQ(bh::services(), fresh.get_services());
    bh::store::param_manager& pm = fresh.get_services()->param_manager;
    for (size_t i = 0; i < std::size(ids); ++i) EXPECT_TRUE(pm.has_value(ids[i], types[i])) << ids[i];
    // The filter accepts every parameter, so the sum over the four value kinds counts all that the
    // copy holds.
    auto value_count = [&pm] {
        const auto copy = pm.make_param_store_copy([](bh::store::param) { return true; });
        return copy->bool_count() + copy->string_count() + copy->int64_count() + copy->double_count();
    };
    const size_t names = value_count();
    fresh.get_services()->log_manager.set_console_output(false);
    ASSERT_TRUE(fresh.init({{"log_console_enable", "false"}, {"log_file_enable", "false"}}));
    EXPECT_EQ(value_count(), names);
    // Keeps the equality above from passing on two empty tables.
    EXPECT_GT(names, 200u);
    fresh.stop();
}

}  // namespace
