// Change tracker, problem instance, trace, technique log and subsumption index.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <functional>
#include <map>
#include <set>

#include "mxpr_test_support.h"

namespace {

using namespace mxpr_test;
using mxpr::ProblemInstance;
using V = std::vector<int32_t>;

// ---- change tracker --------------------------------------------------------

TEST(MxprTracker, FirstQueryGivesAllNextNothingAndNamesAreIndependent) {
    ProblemInstance in;
    // Weights equal to top make these clauses hard. Inside the instance, variable v becomes index
    // v - 1 and its literals 2(v - 1) and 2(v - 1) + 1, so (1 2) (-2 3) (1 -3) is held as {0, 2},
    // {3, 4}, {0, 5}.
    ASSERT_TRUE(in.init_instance({{1, 2}, {-2, 3}, {1, -3}}, {10, 10, 10}, 10));
    using Query = std::vector<int32_t> (mxpr::ChangeTracker::*)(const std::string&);
    const struct {
        Query q;
        V first;
    } table[] = {
        {&mxpr::ChangeTracker::changed_literals, {0, 1, 2, 3, 4, 5}},
        {&mxpr::ChangeTracker::changed_variables, {0, 1, 2}},
        {&mxpr::ChangeTracker::touched_literals, {0, 1, 2, 3, 4, 5}},
        {&mxpr::ChangeTracker::touched_variables, {0, 1, 2}},
        {&mxpr::ChangeTracker::changed_binary_literals, {0, 1, 2, 3, 4, 5}},
        {&mxpr::ChangeTracker::changed_clauses, {0, 1, 2}},
    };
    int row_no = 0;
    for (const auto& row : table) {
        // Fresh names for each row matter because a name's last call is shared by all query kinds;
        // reusing one would make the next row's first query come back empty. The increment belongs
        // to b, so both names carry the same number.
        const std::string a = "A" + std::to_string(row_no), b = "B" + std::to_string(row_no++);
        EXPECT_EQ((in.tracker.*row.q)(a), row.first);
        EXPECT_TRUE((in.tracker.*row.q)(a).empty());
        EXPECT_EQ((in.tracker.*row.q)(b), row.first);
    }
    // Brings all five names up to the present through one query kind, so that the checks below,
    // which use other kinds too, see just the changes made from here on.
    for (const char* name : {"A", "B", "C", "D", "E"}) in.tracker.changed_literals(name);
    in.remove_literal(3, 1);  // (-2 3) -> (3)
    EXPECT_EQ(in.tracker.changed_literals("A"), V{4});
    // A touched query adds the literal that was taken out (3) to those still in the clause (4); a
    // changed query gives only the latter.
    EXPECT_EQ(in.tracker.touched_literals("C"), (V{4, 3}));
    EXPECT_EQ(in.tracker.touched_variables("D"), (V{2, 1}));
    EXPECT_TRUE(in.tracker.changed_binary_literals("E").empty());  // (3) has one literal now
    // B has not asked since the removal, so it still sees the change that A has already consumed.
    EXPECT_EQ(in.tracker.changed_literals("B"), V{4});
    // A clause added and then removed: literals still reported, clause not.
    in.tracker.changed_clauses("F");
    // The new clause gets index 3, after the three initial ones, which is the index removed next.
    in.add_clause({0, 4}, {});
    in.remove_clause(3);
    EXPECT_EQ(in.tracker.changed_literals("A"), (V{0, 4}));
    EXPECT_TRUE(in.tracker.changed_clauses("F").empty());
    // One variable reported once though both of its literals changed.
    in.add_clause({2, 3}, {});
    // D last asked before (1 3) was added, so it also gets variables 0 and 2 from that removed
    // clause; the newer clause's variable 1 comes first.
    EXPECT_EQ(in.tracker.touched_variables("D"), (V{1, 0, 2}));
}

TEST(MxprTracker, PruneDropsOnlyWhatNoNameCanSeeAgain) {
    ProblemInstance in;
    ASSERT_TRUE(in.init_instance({{1, 2}}, {5}, 5));
    for (int i = 0; i < 4; ++i) in.add_clause({0, 2}, {});
    in.tracker.prune();  // empty last_call, 4 stamps since 1, two variables
    // No name has asked yet, and a first query reports everything anyway, so the queue entries
    // serve nobody and can go.
    EXPECT_TRUE(in.tracker.changed_clause_queue.empty());
    in.tracker.changed_literals("X");
    in.add_clause({1, 3}, {});
    in.tracker.prune();  // X's stamp is not older than 2 stamps beyond the last prune
    // Had the second prune dropped the entry for {1, 3}, X would have missed a change made after
    // its last query.
    EXPECT_EQ(in.tracker.changed_literals("X"), (V{1, 3}));
}

// ---- problem instance ------------------------------------------------------

TEST(MxprInstance, InitConvertsSortsAndMarksHard) {
    ProblemInstance in;
    // The first clause shows sorting and removal of a repeated literal: 3, -1, 3 becomes 4, 1, 4
    // and then {1, 4}. The tautology (2 -2) is kept as a clause, not dropped.
    ASSERT_TRUE(in.init_instance({{3, -1, 3}, {2, -2}, {1}, {2}}, {5, 9, 10, 11}, 10));
    EXPECT_EQ(in.clause(0).lits, (V{1, 4}));
    EXPECT_EQ(in.clause(1).lits, (V{2, 3}));
    EXPECT_EQ(in.clause(0).weights, std::vector<uint64_t>{5});
    EXPECT_EQ(in.clause(1).weights, std::vector<uint64_t>{9});  // top - 1 is soft
    EXPECT_TRUE(in.clause(2).is_hard());                          // top is hard
    EXPECT_TRUE(in.clause(3).is_hard());
    EXPECT_EQ(in.variables, 3);
    EXPECT_EQ(in.objectives, 1);
    ProblemInstance empty;
    ASSERT_TRUE(empty.init_instance({}, {}, 1));
    EXPECT_EQ(empty.variables, 1);
    // Even without clauses there is one variable, and occurrences holds one list per literal,
    // hence two.
    EXPECT_EQ(empty.occurrences.size(), 2u);
}

TEST(MxprInstance, RefusesInputItCannotNumber) {
    bh::testing::log_capture cap;
    // Zero has no sign and so names no literal. A variable 2^30 would need 2^31 literal numbers,
    // one more than int32_t can count.
    for (const Clauses& bad : {Clauses{{1, 0}}, Clauses{{1 << 30}}, Clauses{{-(1 << 30)}}}) {
        ProblemInstance in;
        EXPECT_FALSE(in.init_instance(bad, {1}, 1));
        EXPECT_TRUE(in.clauses.empty());
    }
    ProblemInstance ok;
    EXPECT_TRUE(ok.init_instance({{3}}, {1}, 1));
    // One error for each refused instance; the accepted one must add none.
    EXPECT_EQ(cap.messages(bh::logs::error).size(), 3u);
}

TEST(MxprInstance, ClauseOperationsKeepListsAndQueues) {
    ProblemInstance in;
    ASSERT_TRUE(in.init_instance({{1, 2, 3}, {-1, 2}}, {4, 9}, 9));
    // Taken before the removal, which uses two stamps: the first for the changed clause, the next
    // for the removed literal.
    const uint64_t stamp = in.tracker.stamp;
    in.remove_literal(2, 0);
    ASSERT_EQ(in.tracker.changed_clause_queue.back().stamp, stamp);
    EXPECT_EQ(in.tracker.removed_literal_queue.back().stamp, stamp + 1);
    EXPECT_EQ(in.clause(0).lits, (V{0, 4}));
    EXPECT_TRUE(in.occ(2) == V{1});
    in.add_literal(4, 0);  // already there: nothing queued
    EXPECT_EQ(in.tracker.stamp, stamp + 2);
    in.replace_literal(4, 3, 0);
    EXPECT_EQ(in.clause(0).lits, (V{0, 3}));
    // The signature must follow the replacement: bit 4 of the old literal is gone and bit 3 is
    // set.
    EXPECT_EQ(in.clause(0).signature, (uint64_t(1) << 0) | (uint64_t(1) << 3));
    in.remove_clause(0);
    EXPECT_EQ(in.clause(0).lits, (V{0, 3}));  // kept
    EXPECT_TRUE(in.occ(0).empty());
    // Clause 0 was the only soft clause, so removing it leaves a sum of zero in the one objective
    // column; the hard clause does not count.
    EXPECT_TRUE(in.soft_weight_sum() == std::vector<uint64_t>{0});
    in.clause(1).weights = {1, 2};
    in.clause(0).weights = {5};
    in.move_weights(1, 0);
    // Weights move from the first argument to the second, column by column, and the shorter target
    // grows: {5} plus {1, 2} gives {6, 2}.
    EXPECT_EQ(in.clause(0).weights, (std::vector<uint64_t>{6, 2}));
    in.move_weights(0, 0);  // onto itself: nothing moves, nothing is lost
    EXPECT_EQ(in.clause(0).weights, (std::vector<uint64_t>{6, 2}));
    EXPECT_EQ(in.add_variable(), 3);
    EXPECT_EQ(in.variables, 4);
    EXPECT_EQ(in.label_weight(1, 0), 0u);
}

TEST(MxprInstance, ReplaceLiteralKeepsOrder) {
    // The rows move the new literal both ways past its neighbours. Replacing 5 by 9 shifts 8 left,
    // giving {2, 8, 9, 11}; replacing 8 by 1 shifts 2 and 5 right, giving {1, 2, 5, 11}.
    const struct {
        V lits;
        int32_t old_lit, new_lit;
        V expect;
    } table[] = {
        {{2, 5, 8, 11}, 5, 9, {2, 8, 9, 11}}, {{2, 5, 8, 11}, 5, 13, {2, 8, 11, 13}},
        {{2, 5, 8, 11}, 8, 1, {1, 2, 5, 11}}, {{2, 5, 8, 11}, 11, 6, {2, 5, 6, 8}},
        {{2, 5}, 2, 3, {3, 5}},
    };
    for (const auto& row : table) {
        mxpr::Clause c;
        c.lits = row.lits;
        c.replace_literal(row.old_lit, row.new_lit);
        EXPECT_EQ(c.lits, row.expect);
    }
}

// ---- trace -----------------------------------------------------------------

TEST(MxprTrace, EveryKindReplaysAsStated) {
    const auto run = [](const mxpr::Trace& t, const V& model, int32_t n, int32_t k) {
        V out;
        t.reconstruct(model, n, k, out);
        return out;
    };
    mxpr::Trace empty;
    // Variables the model leaves out come back true, so 1 and 3 are positive here.
    EXPECT_EQ(run(empty, {-2, 9}, 3, 3), (V{1, -2, 3}));  // 9 is beyond n
    V out{7};
    // Asking for zero output variables fails and must also clear what the output vector held
    // before.
    EXPECT_FALSE(empty.reconstruct({1}, 1, 0, out));
    EXPECT_TRUE(out.empty());
    // Steps take internal literals, models signed variables from 1. In the first eliminated
    // literal row, {0, 5} is (1 -3): under -1 -2 3 it is false, so literal 0 is made true. With -3
    // it already holds, and literal 2 is made true instead.
    const struct {
        const char* what;
        std::function<void(mxpr::Trace&)> push;
        V model;
        V expect;
    } table[] = {
        {"fixed", [](mxpr::Trace& t) { t.push_fixed(1, 0); }, {1, 2, 3}, {1, -2, 3}},
        {"eliminated, no clauses", [](mxpr::Trace& t) { t.push_eliminated_variable(0, {}); }, {-1, 2}, {1, 2}},
        {"eliminated, clause false", [](mxpr::Trace& t) { t.push_eliminated_variable(0, {{1, 3}}); }, {1, 2, 3}, {-1, 2, 3}},
        {"eliminated, clause true", [](mxpr::Trace& t) { t.push_eliminated_variable(0, {{1, 3}}); }, {-1, -2}, {1, -2}},
        {"blocked, only l", [](mxpr::Trace& t) { t.push_blocked_clause(3, {3}); }, {1, 2}, {1, -2}},
        {"blocked, other true", [](mxpr::Trace& t) { t.push_blocked_clause(3, {0, 3}); }, {1, 2}, {1, 2}},
        {"eliminated literal, clause false", [](mxpr::Trace& t) { t.push_eliminated_literal(0, 2, {{0, 5}}); }, {-1, -2, 3}, {1, -2, 3}},
        {"eliminated literal, clause true", [](mxpr::Trace& t) { t.push_eliminated_literal(0, 2, {{0, 5}}); }, {-1, -2, -3}, {-1, 2, -3}},
        {"equivalence", [](mxpr::Trace& t) { t.push_equivalence(4, 7); }, {1, 2, 3, 4}, {1, 2, 3, -4}},
        {"conditional clause, c false", [](mxpr::Trace& t) { t.push_conditional_clause(1, 2, {0, 2}); }, {1, -2}, {1, -2}},
        {"conditional clause, c true", [](mxpr::Trace& t) { t.push_conditional_clause(1, 2, {0, 2}); }, {-1, -2}, {-1, 2}},
        {"pair, a true", [](mxpr::Trace& t) { t.push_conditional_pair(0, 2, 5); }, {1, -2, 3}, {1, -2, 3}},
        {"pair, c true", [](mxpr::Trace& t) { t.push_conditional_pair(0, 2, 5); }, {-1, -2, -3}, {-1, 2, -3}},
        {"pair, c false", [](mxpr::Trace& t) { t.push_conditional_pair(0, 2, 5); }, {-1, 2, 3}, {1, -2, 3}},
    };
    for (const auto& row : table) {
        // A fresh trace per row keeps each step on its own, so a failure points to one kind.
        mxpr::Trace t;
        row.push(t);
        EXPECT_EQ(run(t, row.model, static_cast<int32_t>(row.model.size()), static_cast<int32_t>(row.expect.size())),
                  row.expect)
            << row.what;
    }
    mxpr::Trace w;
    w.add_removed_weight({3});
    w.add_removed_weight({1, 2});
    // Sums are kept per objective, and the vector grows when a later call brings more columns: {3}
    // and {1, 2} give {4, 2}.
    EXPECT_EQ(w.removed_weight, (std::vector<uint64_t>{4, 2}));
}

// ---- technique log -----------------------------------------------------------

TEST(MxprBudgets, SharesAndLending) {
    mxpr::TechniqueLog log;
    log.init_budgets(10.0, "[vs]");
    // Brackets take no share. v and s stand 0.30 to 0.20, so of 10 s they get 6 and 4.
    EXPECT_DOUBLE_EQ(log.budgets[3], 6.0);
    EXPECT_DOUBLE_EQ(log.budgets[4], 4.0);
    mxpr::TechniqueLog none;
    none.init_budgets(10.0, "xyz");
    // With no known letter the shares sum to zero; the budget must then be 0, not the result of a
    // division by zero.
    EXPECT_DOUBLE_EQ(none.budgets[0], 0.0);
    mxpr::TechniqueLog neg;
    neg.init_budgets(-3.0, "u");
    EXPECT_DOUBLE_EQ(neg.time_limit, 0.0);
    EXPECT_DOUBLE_EQ(neg.budgets[2], 0.0);
    mxpr::TechniqueLog free;
    free.init_budgets(1e9, "u");
    EXPECT_TRUE(free.has_time(2));
    EXPECT_DOUBLE_EQ(free.time_left(2), 1e9);
    // With a limit this large, asking for time is granted without recording a run, unlike the
    // history in the next test.
    EXPECT_TRUE(free.history.empty());
}

TEST(MxprBudgets, PoolGoesToTheOverrunningTechnique) {
    int64_t now = 1000000;
    // The timer reads the clock through this pointer, in microseconds, so advancing now moves time
    // without sleeping. Keep to EXPECT checks here: a failing ASSERT would return before the reset
    // at the end and leave the timer pointing at a dead local.
    bh::events::timer::set_test_clock(&now);
    mxpr::TechniqueLog log;
    log.init_budgets(10.0, "uv");
    log.overall_timer.start();
    log.start_technique(2);
    EXPECT_TRUE(log.has_time(2));
    EXPECT_TRUE(log.has_time(2));
    EXPECT_EQ(log.history, V{2});
    now += 400000;  // 0.4 s of u's 10 * 0.03 / 0.33 = 0.909 s
    EXPECT_TRUE(log.has_time(2));
    now += 600000;  // 1 s: overrun, the pool is lent
    log.pool = 2.0;
    EXPECT_TRUE(log.has_time(2));
    // The pool is lent whole, not just the 0.09 s or so that u is over its budget.
    EXPECT_DOUBLE_EQ(log.pool, 0.0);
    log.stop_timer();
    // v has not run, so its whole budget is returned as unused. This call takes the letter, while
    // start_technique and has_time take the index.
    EXPECT_DOUBLE_EQ(log.end_technique('v'), log.budgets[3]);
    now += 20000000;  // beyond the whole limit
    log.start_technique(3);
    // The clock is now 21 s past the start of overall_timer, against a limit of 10 s, so v is
    // refused although it has used no time itself.
    EXPECT_FALSE(log.has_time(3));
    bh::events::timer::set_test_clock(nullptr);
}

// ---- subsumption index ---------------------------------------------------------

// Quadratic reference: a clause is reported when it strictly contains another
// member, or equals one (all of an equal group but one).
void check_against_reference(const ProblemInstance& in, const V& list, const V& got) {
    // A multiset, so that a clause reported twice fails the count of exactly one.
    std::multiset<int32_t> reported(got.begin(), got.end());
    for (int32_t c : list) {
        bool strict = false;
        int equal = 0;
        const V& a = in.clause(c).lits;
        for (int32_t d : list) {
            const V& b = in.clause(d).lits;
            // std::includes needs both ranges sorted, which init_instance ensures. The size test
            // comes first so that an equal clause does not pass as a strict subset.
            if (b.size() < a.size() && std::includes(a.begin(), a.end(), b.begin(), b.end())) strict = true;
            // The inner loop also meets c itself, so equal is at least 1, and exactly 1 means the
            // clause has no twin.
            if (b == a) ++equal;
        }
        if (strict) {
            EXPECT_EQ(reported.count(c), 1u) << "clause " << c;
        } else if (equal == 1) {
            // Clauses with twins are left out here, since any one of the group may be the
            // survivor; the group counts below check them.
            EXPECT_EQ(reported.count(c), 0u) << "clause " << c;
        }
    }
    // Of each group of equal clauses without a strict subset, all but one.
    std::map<V, std::pair<int, int>> groups;
    for (int32_t c : list) {
        auto& g = groups[in.clause(c).lits];
        ++g.first;
        g.second += static_cast<int>(reported.count(c));
    }
    for (const auto& [lits, g] : groups) {
        bool strict = false;
        for (int32_t d : list) {
            const V& b = in.clause(d).lits;
            if (b.size() < lits.size() && std::includes(lits.begin(), lits.end(), b.begin(), b.end())) strict = true;
        }
        // For three equal clauses this wants two reported, or all three when some smaller clause
        // lies within them.
        EXPECT_EQ(g.second, strict ? g.first : g.first - 1);
    }
}

TEST(MxprSubsumptionIndex, AgreesWithTheQuadraticReference) {
    std::mt19937 rng(5);
    for (int round = 0; round < 14; ++round) {
        // The first two rounds pin the sizes on either side of the switch at 700; the others draw
        // any size, including zero.
        const int n = round == 0 ? 700 : round == 1 ? 701 : std::uniform_int_distribution<int>(0, 2000)(rng);
        // Few variables for many short clauses make duplicates and subsets common, so there is
        // plenty to report.
        const int vars = 6 + round;
        Clauses cls;
        for (int i = 0; i < n; ++i) {
            std::vector<int32_t> c;
            const int len = std::uniform_int_distribution<int>(1, 5)(rng);
            for (int k = 0; k < len; ++k) {
                const int v = std::uniform_int_distribution<int>(1, vars)(rng);
                c.push_back(std::uniform_int_distribution<int>(0, 1)(rng) ? v : -v);
            }
            cls.push_back(c);
        }
        ProblemInstance in;
        ASSERT_TRUE(in.init_instance(cls, std::vector<uint64_t>(cls.size(), 1), 1));
        mxpr::SubsumptionIndex index(in);
        V list;
        for (int i = 0; i < n; ++i)
            if (!in.clause(i).lits.empty()) list.push_back(i);
        // The answer must hold for any order of the list, not only for ascending indices.
        std::shuffle(list.begin(), list.end(), rng);
        check_against_reference(in, list, index.find_subsumed(list));
    }
    // 700 clauses take the plain road, 701 the renumbered one: same answer.
    Clauses cls;
    for (int i = 0; i < 701; ++i) cls.push_back({1 + i % 9, -(1 + (i * 7) % 11), 1 + (i * 3) % 13});
    ProblemInstance in;
    ASSERT_TRUE(in.init_instance(cls, std::vector<uint64_t>(cls.size(), 1), 1));
    mxpr::SubsumptionIndex index(in);
    V list700, list701;
    // Clause 700 alone goes into list701 here; the insertion after the loop puts the other 700 in
    // front of it.
    for (int i = 0; i < 701; ++i) (i < 700 ? list700 : list701).push_back(i);
    list701.insert(list701.begin(), list700.begin(), list700.end());
    check_against_reference(in, list700, index.find_subsumed(list700));
    // The same index object serves both calls, so nothing left from the first may change the
    // second.
    check_against_reference(in, list701, index.find_subsumed(list701));
    EXPECT_TRUE(index.find_subsumed({}).empty());
    // A lone clause has nothing to be compared with and must not be reported against itself.
    EXPECT_TRUE(index.find_subsumed({3}).empty());
}

TEST(MxprSubsumptionIndex, StrengtheningCandidates) {
    ProblemInstance in;
    // x = variable 0; a = 2, b = 3.
    ASSERT_TRUE(in.init_instance({{1, 2, 3}, {-1, 2}, {1}, {-1, 4}}, {1, 1, 1, 1}, 1));
    mxpr::SubsumptionIndex index(in);
    auto [p, n] = index.find_strengthening_candidates({0}, {1, 3}, 0);
    // Without x, clause 0 leaves {a, b} and clause 1 leaves {a}. The second lies within the first,
    // so x can be dropped from clause 0; the reverse does not hold, so no negative clause is
    // listed.
    EXPECT_EQ(p, V{0});
    EXPECT_TRUE(n.empty());
    auto [pu, nu] = index.find_strengthening_candidates({0, 2}, {1, 3}, 0);
    EXPECT_EQ(pu, (V{0, 2}));
    // Clause 2 is the unit (x), whose remainder is empty and lies within every other, so both
    // negative clauses can lose their literal of x. The positive list then comes back whole too,
    // with the unit itself in it.
    EXPECT_EQ(nu, (V{1, 3}));
}

}  // namespace
