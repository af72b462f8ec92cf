/*
 * Checks the bundled CDCL solver directly through clause adding, its arena, its sort and its
 * search, and then the satisfiability calls of the expression layer. Clauses are written as signed
 * numbers from 1, which L turns into literals over variables numbered from 0. Expected answers
 * come from hand-worked cases, from a known model count or from brute force over all assignments.
 * Model enumeration appears twice: by hand with blocking clauses on the solver, and through
 * sat_iter on expressions, which all_points drains into a vector.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "bxpr_test_util.h"

using namespace bxpr;
using bxtest::T;

namespace {

using glu::l_False;
using glu::l_True;
using glu::Lit;
using glu::mk_lit;

// DIMACS number d becomes variable |d| - 1 with the sign flag set for negatives: -3 gives variable
// 2, negated. No terminating 0 may be passed, since it would name variable -1.
std::vector<Lit> L(std::initializer_list<int> dimacs) {
    std::vector<Lit> out;
    for (int d : dimacs) out.push_back(mk_lit(std::abs(d) - 1, d < 0));
    return out;
}

TEST(GluSolver, ClauseAddingEdgeCases) {
    {
        glu::Solver s;
        s.new_var();
        std::vector<Lit> empty;
        EXPECT_FALSE(s.add_clause(empty));
        // The empty clause has already made the solver unsatisfiable, and that state is permanent:
        // even a harmless unit is now refused, and repeated solves give the same answer.
        auto c = L({1});
        EXPECT_FALSE(s.add_clause(c));
        EXPECT_EQ(s.solve(), l_False);
        EXPECT_EQ(s.solve(), l_False);
    }
    {
        glu::Solver s;
        s.new_var();
        s.new_var();
        auto unit = L({1});
        EXPECT_TRUE(s.add_clause(unit));
        // Unit 1 already holds at the root, so -1 is false there and no literal is left. This is
        // the empty clause reached by simplification.
        auto all_false = L({-1});
        EXPECT_FALSE(s.add_clause(all_false));
        EXPECT_FALSE(s.okay());
        EXPECT_EQ(s.solve(), l_False);
    }
    {
        glu::Solver s;
        for (int i = 0; i < 3; ++i) s.new_var();
        // A clause with both 1 and -1 holds under any assignment, so it is accepted but takes no
        // arena space. The same goes for sat_clause below, which unit 3 already satisfies.
        auto taut = L({1, -1, 2});
        EXPECT_TRUE(s.add_clause(taut));
        EXPECT_EQ(s.arena().size(), 0u);
        auto unit = L({3});
        EXPECT_TRUE(s.add_clause(unit));
        auto sat_clause = L({3, 1, 2});
        EXPECT_TRUE(s.add_clause(sat_clause));
        EXPECT_EQ(s.arena().size(), 0u);
        // duplicates merge; the clause becomes a unit and propagates
        auto dup = L({-3, 2, 2});
        // Unit 3 makes -3 false, so only 2 remains. The size check on dup shows that add_clause
        // edits the vector it is given, so callers that need the original must pass a copy.
        EXPECT_TRUE(s.add_clause(dup));
        EXPECT_EQ(dup.size(), 1u);
        EXPECT_EQ(s.arena().size(), 0u);
        EXPECT_EQ(s.solve(), l_True);
        EXPECT_EQ(s.model()[1], l_True);
        EXPECT_EQ(s.model()[2], l_True);
        EXPECT_EQ(s.model()[0], l_False);  // decided false first
    }
    {
        glu::Solver s;
        for (int i = 0; i < 4; ++i) s.new_var();
        EXPECT_EQ(s.solve(), l_True);
        for (auto v : s.model()) EXPECT_EQ(v, l_False);
    }
}

TEST(GluSolver, LbdIsCappedInTheArena) {
    glu::ClauseArena ca;
    std::vector<Lit> lits = L({1, 2, 3});
    glu::CRef c = ca.alloc(lits.data(), 3, true);
    ca.set_lbd(c, 5000);
    // Larger values are clamped to 4096 rather than wrapped, and a later smaller value replaces
    // the capped one.
    EXPECT_EQ(ca.lbd(c), 4096u);
    ca.set_lbd(c, 7);
    EXPECT_EQ(ca.lbd(c), 7u);
    EXPECT_EQ(ca.words(c), 8u);
    EXPECT_TRUE(ca.learnt(c));
    EXPECT_TRUE(ca.can_be_del(c));
    glu::CRef p = ca.alloc(lits.data(), 2, false);
    // A reference is a word offset: the first clause takes 8 words, so the next one starts at 8.
    EXPECT_EQ(p, 8u);
    EXPECT_EQ(ca.words(p), 6u);
    EXPECT_FALSE(ca.learnt(p));
}

// Pigeons into holes: unsatisfiable when pigeons > holes.
void add_php(glu::Solver& s, int pigeons, int holes) {
    auto var = [&](int p, int h) { return p * holes + h; };
    for (int i = 0; i < pigeons * holes; ++i) s.new_var();
    for (int p = 0; p < pigeons; ++p) {
        std::vector<Lit> c;
        for (int h = 0; h < holes; ++h) c.push_back(mk_lit(var(p, h)));
        s.add_clause(c);
    }
    for (int h = 0; h < holes; ++h) {
        for (int p = 0; p < pigeons; ++p) {
            for (int q = p + 1; q < pigeons; ++q) {
                std::vector<Lit> c{mk_lit(var(p, h), true), mk_lit(var(q, h), true)};
                s.add_clause(c);
            }
        }
    }
}

// Equal keys are not kept in input order: selection sort up to 15 elements,
// above that the middle-pivot quicksort, decide where ties fall (which equally
// rated learnt clause a reduction drops).
TEST(GluSolver, SortPlacesTiesBySelectionAndQuicksort) {
    // Only key is compared; id keeps the input position, so the result shows where ties ended up.
    struct item {
        int key, id;
    };
    const auto order = [](std::vector<int> keys) {
        std::vector<item> a;
        for (size_t i = 0; i < keys.size(); ++i) a.push_back({keys[i], static_cast<int>(i)});
        glu::solver_sort(a.data(), a.size(), [](const item& x, const item& y) { return x.key < y.key; });
        std::vector<int> ids;
        for (const item& x : a) ids.push_back(x.id);
        return ids;
    };
    // Selection sort swaps the first smallest element forward: ids 1 and 3 (key 0) trade places
    // with 0 and 1, then id 4 (key 2) swaps with the last element, giving 1 3 2 0 5 4.
    EXPECT_EQ(order({1, 0, 1, 0, 2, 1}), (std::vector<int>{1, 3, 2, 0, 5, 4}));
    EXPECT_EQ(order({}), std::vector<int>{});
    EXPECT_EQ(order({4}), std::vector<int>{0});
    // 22 elements: a quicksort pass, then selection sort on the parts.
    EXPECT_EQ(order({3, 1, 2, 3, 0, 1, 2, 3, 1, 0, 2, 2, 1, 3, 0, 1, 2, 0, 3, 1, 2, 0}),
              (std::vector<int>{21, 4, 17, 9, 14, 5, 8, 19, 15, 1, 12, 16, 20, 11, 10, 6, 2, 13, 18, 3, 7, 0}));
    // Fifteen equal keys stay in place under selection sort; sixteen go to the
    // quicksort, whose scans stop at every tie and swap each pair on the way in.
    std::vector<int> in_place(15);
    for (int i = 0; i < 15; ++i) in_place[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order(std::vector<int>(15, 7)), in_place);
    // The swaps reverse the whole array, and the two halves of eight then go to selection sort,
    // which leaves equal keys alone.
    EXPECT_EQ(order(std::vector<int>(16, 7)),
              (std::vector<int>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(GluSolver, PigeonholeAndIncrementalBlocking) {
    glu::Solver un;
    add_php(un, 8, 7);
    EXPECT_EQ(un.solve(), l_False);
    EXPECT_GT(un.conflicts(), 1000u);

    // enumerate the models of 4 pigeons in 4 holes: 4! of them, each once
    glu::Solver s;
    add_php(s, 4, 4);
    std::set<std::vector<glu::lbool>> models;
    // Ends when the blocking clauses rule out every assignment. A failed insert would mean that a
    // blocked model came back.
    while (s.solve() == l_True) {
        EXPECT_TRUE(models.insert(s.model()).second);
        std::vector<Lit> block;
        // The literal is negated where the variable is true, so the clause is false under exactly
        // this model and excludes no other.
        for (int v = 0; v < s.num_vars(); ++v) block.push_back(mk_lit(v, s.model()[v] == l_True));
        s.add_clause(block);
    }
    EXPECT_EQ(models.size(), 24u);
}

TEST(GluSolver, RandomThreeSatAgreesWithBruteForce) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        const int n = 4 + static_cast<int>(rng() % 9);
        // n runs from 4 to 12, so m runs from 17 to 51. About 4.3 clauses per variable is near the
        // threshold of random 3-SAT, where both answers are common.
        const int m = static_cast<int>(n * 4.3);
        std::vector<std::vector<Lit>> cls;
        for (int i = 0; i < m; ++i) {
            std::vector<Lit> c;
            // Variables are drawn with repetition, so a clause may hold duplicates or a literal
            // and its negation.
            for (int k = 0; k < 3; ++k) c.push_back(mk_lit(static_cast<int>(rng() % n), rng() & 1));
            cls.push_back(c);
        }
        bool brute = false;
        for (uint32_t a = 0; a < (1u << n) && !brute; ++a) {
            bool ok = true;
            for (const auto& c : cls) {
                bool sat = false;
                // Bit v of a is the value of variable v; a literal holds when that bit differs
                // from its sign flag.
                for (Lit l : c) sat = sat || (((a >> glu::lit_var(l)) & 1) != glu::lit_sign(l));
                if (!sat) {
                    ok = false;
                    break;
                }
            }
            brute = ok;
        }
        glu::Solver s;
        for (int i = 0; i < n; ++i) s.new_var();
        // Copies each clause, since add_clause may shorten its argument and the model check below
        // needs the full clauses.
        for (auto c : cls) s.add_clause(c);
        const glu::lbool r = s.solve();
        ASSERT_EQ(r == l_True, brute) << round;
        if (r == l_True) {
            for (const auto& c : cls) {
                bool sat = false;
                for (Lit l : c) sat = sat || (s.model()[glu::lit_var(l)] == (glu::lit_sign(l) ? l_False : l_True));
                EXPECT_TRUE(sat);
            }
        }
    }
}

class BxprSat : public ::testing::Test {
protected:
    // Must be declared before x and y, whose initialisers use it.
    Context ctx;
    VarPtr x = ctx.get_var("x");
    VarPtr y = ctx.get_var("y");
};

TEST_F(BxprSat, ConstantsLiteralsAndOperators) {
    for (ExprPtr e : {ExprPtr(zero()), ExprPtr(logical()), ExprPtr(illogical())}) {
        auto r = e->_sat();
        EXPECT_FALSE(r.first);
        EXPECT_FALSE(r.second.has_value());
    }
    auto r1 = one()->_sat();
    EXPECT_TRUE(r1.first);
    // A constant true expression has a point, but an empty one, unlike the unsatisfiable cases
    // above, which have none.
    EXPECT_TRUE(r1.second->empty());
    auto rx = x->_sat();
    ASSERT_TRUE(rx.first);
    // Constants are compared by address, which works because one() and zero() hand out shared
    // objects.
    EXPECT_EQ(rx.second->at(x).get(), one().get());
    auto rn = (~ExprPtr(x))->_sat();
    EXPECT_EQ(rn.second->at(x).get(), zero().get());

    // x must be 1, and the xor then forces y to 0, so there is just one point to find.
    auto ro = (xor_({x, y}) & x)->_sat();
    ASSERT_TRUE(ro.first);
    EXPECT_EQ(ro.second->size(), 2u);
    EXPECT_EQ(ro.second->at(x).get(), one().get());
    EXPECT_EQ(ro.second->at(y).get(), zero().get());
    EXPECT_FALSE((ExprPtr(x) & ~ExprPtr(x))->sat().first);
    // Builds the And node directly, so _sat gets the contradiction as an operator over both
    // literals.
    EXPECT_FALSE(std::make_shared<const And>(false, ExprVec{x, ~ExprPtr(x)})->_sat().first);

    EXPECT_TRUE(x->equiv(x));
    EXPECT_FALSE(x->equiv(~ExprPtr(x)));
    EXPECT_TRUE(x->equiv(x | x));
    EXPECT_TRUE(impl(x, y)->equiv(~ExprPtr(x) | y));
}

std::vector<Point> all_points(const ExprPtr& e) {
    std::vector<Point> out;
    // A default-constructed sat_iter is the end marker. The point is read before next() moves on.
    for (sat_iter it(e); it != sat_iter(); it.next()) out.push_back(it.get_value());
    return out;
}

TEST_F(BxprSat, ModelIteration) {
    EXPECT_TRUE(sat_iter(zero()) == sat_iter());
    auto p1 = all_points(one());
    ASSERT_EQ(p1.size(), 1u);
    EXPECT_TRUE(p1[0].empty());
    auto px = all_points(x);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].at(x).get(), one().get());
    auto pn = all_points(~ExprPtr(x));
    ASSERT_EQ(pn.size(), 1u);
    EXPECT_EQ(pn[0].at(x).get(), zero().get());

    auto po = all_points(or_({x, y}));
    ASSERT_EQ(po.size(), 3u);
    std::set<std::pair<bool, bool>> seen;
    for (const auto& p : po) {
        EXPECT_EQ(p.size(), 2u);
        seen.insert({p.at(x).get() == one().get(), p.at(y).get() == one().get()});
    }
    // Three points and three distinct pairs together show that no model is repeated.
    EXPECT_EQ(seen, (std::set<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}));

    sat_iter none(ExprPtr(x) & ~ExprPtr(x));
    EXPECT_TRUE(none == sat_iter());
    sat_iter other(zero());
    // Exhausted iterators compare equal even when they came from different expressions.
    EXPECT_TRUE(none == other);
    // models of an operator exclude the auxiliary variables of the iterator
    for (const auto& p : all_points(xor_({x, y}) | (ExprPtr(x) & y))) EXPECT_EQ(p.size(), 2u);
}

}  // namespace
