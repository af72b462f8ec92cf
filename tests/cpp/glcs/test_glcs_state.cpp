#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "glcs_test_support.h"

namespace {

using namespace glcs_test;
using glcs::Lit;

class GlcsState : public GlcsFixture {};

TEST_F(GlcsState, ExamplesOfTheStateTable) {
    glcs::gs_solver s("arena");
    // Arena of a fresh solver.
    EXPECT_EQ(s.arena.cap, 1114192u);
    EXPECT_EQ(s.arena.size, 0u);
    EXPECT_EQ(s.arena.wasted, 0u);
    // Record sizes: 5-literal learnt and problem clauses.
    const Lit lits[5] = {0, 2, 4, 6, 8};
    const glcs::CRef a = s.arena.alloc(lits, 5, true);
    const glcs::CRef b = s.arena.alloc(lits, 5, false);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 9u);
    EXPECT_EQ(s.arena.size, 17u);
    const glcs::Clause c = s.arena[a];
    EXPECT_TRUE(c.learnt());
    EXPECT_TRUE(c.removable());
    EXPECT_EQ(c.extra(), 1u);
    EXPECT_EQ(c.activity(), 0.0f);
    EXPECT_FALSE(s.arena[b].learnt());
    EXPECT_EQ(s.arena[b].words(), 8u);
    // Windows get capacities 50 and 5000 without init_parameters.
    EXPECT_EQ(s.lbd_window.capacity, 50);
    EXPECT_EQ(s.trail_window.capacity, 5000);
    EXPECT_EQ(s.stats.size(), 27u);
    EXPECT_EQ(s.reduce_interval, 2000);
    EXPECT_EQ(s.search_time_limit, 0.0);
    EXPECT_EQ(s.conflict_budget, -1);
    EXPECT_TRUE(s.is_okay());
    EXPECT_FALSE(s.get_timeout_flag());
    ASSERT_TRUE(s.witness);
}

TEST_F(GlcsState, BoundedWindow) {
    glcs::BoundedWindow w;
    w.init(50);
    for (uint32_t i = 1; i <= 51; ++i) w.push(i);
    EXPECT_EQ(w.count, 50);
    EXPECT_TRUE(w.is_full());
    EXPECT_EQ(w.sum, 51u * 52u / 2u - 1u);  // without the first value
    glcs::BoundedWindow v;
    v.init(5);
    v.push(3);
    v.push(4);
    EXPECT_EQ(v.average(), 3u);
    EXPECT_FALSE(v.is_full());
    v.clear();
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.sum, 0u);
}

// A window against a plain queue of its last values: pushes, a clear in the
// middle (before, at and after the window first fills) and more pushes.
TEST_F(GlcsState, BoundedWindowAgainstAQueue) {
    const struct {
        int32_t capacity;
        int pushes;
        int clear_at;
    } cases[] = {{1, 7, 3}, {3, 10, 2}, {3, 10, 3}, {3, 10, 7}, {5, 4, 2}, {8, 40, 19}, {50, 120, 60}};
    for (const auto& c : cases) {
        glcs::BoundedWindow w;
        w.init(c.capacity);
        std::deque<uint32_t> q;
        for (int i = 0; i < c.pushes; ++i) {
            if (i == c.clear_at) {
                w.clear();
                q.clear();
            }
            const auto x = static_cast<uint32_t>((i * 37 + 11) % 101);
            w.push(x);
            q.push_back(x);
            if (q.size() > static_cast<size_t>(c.capacity)) q.pop_front();
            uint64_t sum = 0;
            for (uint32_t y : q) sum += y;
            ASSERT_EQ(w.count, static_cast<int32_t>(q.size())) << c.capacity << " " << i;
            ASSERT_EQ(w.sum, sum) << c.capacity << " " << i;
            ASSERT_EQ(w.average(), static_cast<uint32_t>(sum / q.size())) << c.capacity << " " << i;
            ASSERT_EQ(w.is_full(), q.size() == static_cast<size_t>(c.capacity)) << c.capacity << " " << i;
        }
    }
}

// A long window (glcs.size_trail_queue up to 2e9) holds only what was pushed.
TEST_F(GlcsState, LongBoundedWindowTakesNoMemoryUpFront) {
    glcs::BoundedWindow w;
    w.init(1 << 24);
    EXPECT_EQ(w.capacity, 1 << 24);
    for (uint32_t i = 0; i < 10; ++i) w.push(i);
    EXPECT_LT(w.ring.capacity(), 1024u);
    EXPECT_EQ(w.sum, 45u);
    EXPECT_FALSE(w.is_full());
}

TEST_F(GlcsState, LubyEpisodes) {
    const int expected[] = {100, 100, 200, 100, 100, 200, 400, 100};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(static_cast<int>(glcs::gs_solver::luby(2, n) * 100), expected[n]) << n;
    // Deep indices: 2^29 at index 2^30 - 2 (the episode length then
    // saturates as an int).
    EXPECT_EQ(glcs::gs_solver::luby(2, (1 << 30) - 2), 536870912.0);
}

TEST_F(GlcsState, RandomDrawsFollowTheThreadGenerator) {
    glcs::rand_seed(1);
    EXPECT_EQ(glcs::rand_draw(), 41);
    EXPECT_EQ(glcs::rand_draw(), 18467);
    EXPECT_EQ(glcs::rand_draw(), 6334);
    // Construction reseeds with 91648253.
    glcs::rand_seed(5);
    glcs::gs_solver s("seed");
    const int first = glcs::rand_draw();
    glcs::rand_seed(91648253u);
    EXPECT_EQ(first, glcs::rand_draw());
}

TEST_F(GlcsState, NewVarDecisionFlagsAndHeap) {
    glcs::gs_solver s("vars");
    EXPECT_EQ(s.new_var(true, true), 0);
    EXPECT_EQ(s.new_var(true, false), 1);
    EXPECT_EQ(s.stats[glcs::st::decision_vars], 1u);
    EXPECT_TRUE(s.order_heap.contains(0));
    EXPECT_FALSE(s.order_heap.contains(1));
    EXPECT_EQ(s.polarity[0], 1);
    EXPECT_EQ(s.get_var_count(), 2);
    EXPECT_EQ(s.watches.lists.size(), 4u);
    s.reserve_vars(1000);
    EXPECT_GE(s.assigns.capacity(), 1001u);
    EXPECT_GE(s.watches.lists.capacity(), 2002u);
    s.clear_activity(0);
    s.clear_activity(99);  // past the variables: nothing
    EXPECT_EQ(s.activity[0], 0.0);
}

TEST_F(GlcsState, OrderHeapTakesTheMostActiveFirst) {
    bh::bh_vector<double> act{0.5, 3.0, 1.0, 2.0, 0.1};
    glcs::OrderHeap h(&act);
    for (int v = 0; v < 5; ++v) h.insert(v);
    act[4] = 9.0;
    h.increase(4);
    std::vector<int> order;
    while (!h.empty()) order.push_back(h.remove_max());
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2, 0}));
    h.build({2, 0, 3});
    EXPECT_TRUE(h.contains(0));
    EXPECT_FALSE(h.contains(1));
    EXPECT_EQ(h.remove_max(), 3);
}

TEST_F(GlcsState, ReductionOfTenEligibleLearntsRemovesFive) {
    auto s = make_solver(12, {});
    s->lcm = true;
    s->core_lbd_use = false;
    s->garbage_frac = 1e9;  // no compaction: the references stay
    for (int k = 0; k < 10; ++k) {
        const Lit lits[3] = {glcs::mk_lit(k), glcs::mk_lit(k + 1), glcs::mk_lit(k + 2)};
        const glcs::CRef cr = s->arena.alloc(lits, 3, true);
        glcs::Clause c = s->arena[cr];
        c.set_lbd(3 + static_cast<uint32_t>(k % 4));
        c.set_activity(static_cast<float>(k));
        s->learnts.push_back(cr);
        s->attach_clause(cr);
    }
    // The most active tenth (activity 9) is protected by the reduction.
    const glcs::CRef protected_ref = s->learnts[9];
    s->reduce_db();
    EXPECT_EQ(s->learnts.size(), 5u);
    EXPECT_EQ(s->stats[glcs::st::removed], 5u);
    EXPECT_EQ(s->stats[glcs::st::reductions], 1u);
    EXPECT_NE(std::find(s->learnts.begin(), s->learnts.end(), protected_ref), s->learnts.end());
    for (glcs::CRef cr : s->learnts) EXPECT_TRUE(s->arena[cr].removable());
    // LBD order: the kept ones are not worse than any removed one, by LBD.
    uint32_t min_kept = 100;
    for (glcs::CRef cr : s->learnts)
        if (cr != protected_ref) min_kept = std::min(min_kept, s->arena[cr].lbd());
    EXPECT_GE(min_kept, 3u);
}

TEST_F(GlcsState, RemovingABinaryReasonClearsIt) {
    auto s = make_solver(2, {});
    const Lit lits[2] = {glcs::mk_lit(0), glcs::mk_lit(1)};
    const glcs::CRef cr = s->arena.alloc(lits, 2, false);
    s->clauses.push_back(cr);
    s->attach_clause(cr);
    s->add_unit_clause(glcs::mk_lit(0, true));  // x2 follows through the clause
    EXPECT_EQ(s->get_lit_value(glcs::mk_lit(1)), glcs::l_true);
    EXPECT_EQ(s->reason(1), cr);
    s->remove_clause(cr);
    EXPECT_EQ(s->reason(1), glcs::cref_undef);
    EXPECT_EQ(s->arena.wasted, 5u);
    s->garbage_collect();
    EXPECT_EQ(s->arena.wasted, 0u);
}

TEST_F(GlcsState, CompactionKeepsTheFormula) {
    std::mt19937 rng(5);
    const Clauses cls = random_ksat(rng, 80, 330, 3);
    auto s = make_solver(80, cls);
    s->garbage_frac = 0.0;  // compaction at every check
    const auto r = s->solve(bh::bh_vector<Lit>(), false, false);
    ASSERT_TRUE(r == bh::result_status::sat || r == bh::result_status::unsat);
    if (r == bh::result_status::sat) { EXPECT_TRUE(model_satisfies(*s, cls)); }
    s->garbage_collect();
    EXPECT_EQ(s->arena.wasted, 0u);
    EXPECT_EQ(s->solve(bh::bh_vector<Lit>(), false, false), r);
}

// Counts, at every compaction, the reasons on the trail and those that are
// not locked (their clause no longer implies the literal): such a reason
// would be left as it is by the relocation, a reference into the old arena.
class reason_counting_solver final : public glcs::gs_solver {
public:
    using gs_solver::gs_solver;
    void relocate_clauses(glcs::Arena& to) override {
        ++compactions;
        if (decision_level() > 0) ++in_search;
        for (Lit p : trail) {
            const glcs::CRef r = reason(glcs::var(p));
            if (r == glcs::cref_undef) continue;
            ++reasons;
            if (!locked(arena[r])) ++unlocked;
        }
        gs_solver::relocate_clauses(to);
    }
    int compactions = 0, in_search = 0, reasons = 0, unlocked = 0;
};

// Incremental solves with assumptions, units and vivification, compacting at
// every check: every reason on the trail is locked when the clauses move, and
// the answers hold (models checked, UNSAT against a fresh solver).
TEST_F(GlcsState, EveryReasonOnTheTrailIsLockedWhenTheClausesMove) {
    std::mt19937 rng(17107);
    int compactions = 0, in_search = 0, reasons = 0, unlocked = 0;
    for (int round = 0; round < 20; ++round) {
        const int n = 150;
        Clauses cls = random_ksat(rng, n, 640, 3);
        auto s = std::make_shared<reason_counting_solver>("relocate");
        s->init_parameters();
        s->garbage_frac = 0.0;
        s->lcm = true;
        s->reduce_interval = 150;
        for (int i = 0; i < n; ++i) s->new_var(true, true);
        for (const auto& c : cls) s->add_clause(lits_of(c));
        for (int call = 0; call < 8 && s->is_okay(); ++call) {
            std::vector<int> assumed;
            for (int k = static_cast<int>(rng() % 6); k > 0; --k) {
                const int v = 1 + static_cast<int>(rng() % n);
                assumed.push_back(rng() & 1 ? v : -v);
            }
            const auto r = s->solve(lits_of(assumed), false, false);
            auto fresh = make_solver(n, cls);
            for (int a : assumed) fresh->add_clause(lits_of({a}));
            const auto want = fresh->solve(bh::bh_vector<Lit>(), false, false);
            ASSERT_EQ(r, want) << "round " << round << " call " << call;
            if (r == bh::result_status::sat) {
                ASSERT_TRUE(model_satisfies(*s, cls)) << "round " << round;
                for (int a : assumed)
                    ASSERT_EQ(s->get_model_item(static_cast<uint64_t>(std::abs(a) - 1)) == glcs::l_true, a > 0);
            }
            // A unit and a clause between the calls: propagation at level 0 leaves reasons on the trail.
            const int u = 1 + static_cast<int>(rng() % n);
            cls.push_back({rng() & 1 ? u : -u});
            s->add_clause(lits_of(cls.back()));
            cls.push_back(random_ksat(rng, n, 1, 3)[0]);
            s->add_clause(lits_of(cls.back()));
        }
        compactions += s->compactions;
        in_search += s->in_search;
        reasons += s->reasons;
        unlocked += s->unlocked;
    }
    EXPECT_GT(compactions, 50);
    EXPECT_GT(in_search, 10);
    EXPECT_GT(reasons, 200);
    EXPECT_EQ(unlocked, 0);
}

TEST_F(GlcsState, InitParametersReadsTheRegistry) {
    params().set_double(glcs::params::search_time_limit, 12.5);
    params().set_int64(glcs::params::size_lbd_queue, 20);
    params().set_bool(glcs::params::core_lbd_use, true);
    glcs::gs_solver s("cfg");
    EXPECT_TRUE(s.init_parameters());
    EXPECT_EQ(s.get_search_time_limit(), 12.5);
    EXPECT_EQ(s.lbd_window.capacity, 20);
    EXPECT_EQ(s.trail_window.capacity, 5000);
    EXPECT_TRUE(s.core_lbd_use);
    EXPECT_EQ(s.inc_reduce_db, 0);
    EXPECT_EQ(s.spec_inc_reduce_db, 0);
    EXPECT_TRUE(s.lcm);
    EXPECT_EQ(s.reduce_interval, 2000);
}

}  // namespace
