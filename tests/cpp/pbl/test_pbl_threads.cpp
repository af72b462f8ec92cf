// Concurrent encoders: each thread its own PB2CNF, database and manager; the
// process-wide formula configuration, node table, gate counter and cost
// tables are shared.

#include <atomic>
#include <thread>

#include "pbl_support.h"

namespace {

using namespace pbl_test;

// Input and results of one thread. cnf[i] and max_var[i] belong to constraints[i]. A thread
// touches its own element alone, so the results need no lock.
struct Work {
    std::vector<PBL::PBConstraint> constraints;
    std::vector<PBL::PBConstraint> large;  // encoded for contention, not enumerated
    std::vector<Clauses> cnf;
    std::vector<int> max_var;
};

TEST_F(PblTest, SixteenThreadsEncode) {
    constexpr int threads = 16;
    constexpr int n = 6;
    std::vector<Work> work(threads);
    std::mt19937 rng(16);
    // All input is generated here, before any thread starts, because the random generator can't be
    // shared without locking. The outer vector isn't resized afterwards, so its elements stay in
    // place.
    for (auto& w : work) {
        w.constraints = family(rng, 120, n, true);
        std::uniform_int_distribution<int> len(12, 40), weight(1, 9), coin(0, 1);
        for (int i = 0; i < 20; ++i) {
            std::vector<PBL::WeightedLit> lits;
            const int m = len(rng);
            // Each variable occurs once, and at least half of the weights are expected to be 1.
            // With 12 to 40 variables these constraints are too wide to enumerate.
            for (int j = 1; j <= m; ++j) lits.emplace_back(coin(rng) ? j : -j, coin(rng) ? 1 : weight(rng));
            w.large.emplace_back(lits, PBL::Comparator::LEQ, std::uniform_int_distribution<int>(2, m)(rng));
        }
    }
    std::atomic<int> ready{0};
    auto& tm = services().thread_manager;
    std::atomic<int> started{0};
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the counters and the work
        // list are shared by reference.
        auto body = [&work, &started, &ready, t]() {
            ++started;
            // all threads encode at the same time
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            auto config = std::make_shared<PBL::PBConfigClass>();
            config->use_formula_cache = true;
            const PBL::PB2CNF_PB_Encoder kinds[] = {PBL::PB2CNF_PB_Encoder::SORTINGNETWORKS,
                                                   PBL::PB2CNF_PB_Encoder::BINARY_MERGE};
            // Even threads use sorting networks and odd ones binary merge, so both kinds run
            // against the shared tables at once.
            config->pb_encoder = kinds[t % 2];
            config->amk_encoder = PBL::PB2CNF_AMK_Encoder::CARD;
            PBL::PB2CNF pb2cnf(config);
            for (const auto& c : work[static_cast<size_t>(t)].constraints) {
                PBL::VectorClauseDatabase db(config);
                PBL::AuxVarManager aux(n + 10);
                pb2cnf.encode(c, db, aux);
                work[static_cast<size_t>(t)].cnf.push_back(*db.get_clauses());
                // next_var is the first number not handed out, which serves as the upper limit
                // when the clauses are checked later.
                work[static_cast<size_t>(t)].max_var.push_back(aux.next_var);
            }
            for (const auto& c : work[static_cast<size_t>(t)].large) {
                PBL::VectorClauseDatabase db(config);
                // Starts above 40, the highest variable a large constraint can use.
                PBL::AuxVarManager aux(100);
                pb2cnf.encode(c, db, aux);
            }
        };
        ASSERT_NE(tm.create_thread("pbl_encoder_" + std::to_string(t), true, body), nullptr);
    }
    // The results are read only after each thread has ended, so the checks below run without any
    // concurrent writer.
    for (int t = 0; t < threads; ++t) EXPECT_TRUE(tm.waiting_thread_end("pbl_encoder_" + std::to_string(t), false));
    EXPECT_EQ(started.load(), threads);
    for (int t = 0; t < threads; ++t) {
        const Work& w = work[static_cast<size_t>(t)];
        // A thread that stopped early would leave fewer results than constraints, so the sizes are
        // compared before indexing.
        ASSERT_EQ(w.cnf.size(), w.constraints.size());
        for (size_t i = 0; i < w.cnf.size(); ++i) {
            const auto& c = w.constraints[i];
            EXPECT_EQ(projection_mismatches(w.cnf[i], n + 1, std::max(w.max_var[i], n + 1),
                                            [&](uint64_t m) { return satisfied(c, m); }),
                      0)
                << "thread " << t << ": " << text_of(c);
        }
    }
}

}  // namespace
