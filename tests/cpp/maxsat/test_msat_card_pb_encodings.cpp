// Totalizer, cardinality networks, ladder, sequential weight counter and
// adder on both SAT solver units against brute force over all input
// assignments, before and after every bound update, and their exact clause
// lists.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "framework/memory_check.h"
#include "maxsat/core/maxsat.h"
#include "maxsat/encodings/encodings.h"
#include "sat/cdst/front/solver.h"
#include "sat/glcs/engine/i_solver.h"
#include "support/log_capture.h"

namespace {

using omsat::Lit;
using omsat::lit_vector;
using Clauses = std::vector<lit_vector>;

// One SAT solver of either unit whose first n variables are the inputs.
struct Unit {
    // Variables are created before an Encoder is attached, so the inputs take indices 0 to n-1 and
    // whatever an encoding allocates comes after them. The expected clause lists further down
    // depend on this numbering: with n = 4 the first fresh literal is 8, the positive literal of
    // variable 4.
    Unit(int kind, int n) : kind(kind), n(n) {
        if (kind == omsat::unit_cdst) {
            c = omsat::createCdstSolver();
            c->reserve_vars(n);
        } else {
            g = glcs::create_solver("");
            for (int i = 0; i < n; ++i) g->new_var(true, true);
        }
    }
    // Both solver pointers are handed over although one of them is null, and the unit code then
    // selects which one is used. Several Encoders may be attached to one Unit. They then add to
    // the same formula, which the merge and adder switch tests need.
    void attach(omsat::Encoder& e) {
        e.setSolvers(g, c);
        e.setSolverUnit(kind);
    }
    // Whether the clauses admit the input assignment under the assumptions.
    bool admits(unsigned bits, const lit_vector& assumps) {
        // The inputs are fixed through assumptions instead of clauses, so one solver can be asked
        // about every assignment in turn and can still be tightened afterwards. This branch
        // numbers variables from 1 with the sign as polarity: with n = 2 and bits = 1 it assumes 1
        // and -2. Status 10 means satisfiable.
        if (kind == omsat::unit_cdst) {
            for (Lit a : assumps) c->assume(omsat::to_dimacs(a));
            for (int i = 0; i < n; ++i) c->assume(((bits >> i) & 1) ? i + 1 : -(i + 1));
            return c->solve() == 10;
        }
        // Same query in the other literal form: the second argument of mk_lit negates, so a
        // cleared bit i yields the odd literal 2i + 1. The assumptions are copied first because
        // the caller reuses its vector for the remaining assignments.
        lit_vector as = assumps;
        for (int i = 0; i < n; ++i) as.push_back(omsat::mk_lit(i, ((bits >> i) & 1) == 0));
        return static_cast<int>(g->solve(as, false, false)) == 10;
    }
    // Every assignment of the inputs is admitted exactly when ok says so.
    void expect(const std::function<bool(unsigned)>& ok, const lit_vector& assumps, const std::string& what) {
        // All 2^n assignments are solved, so n must stay below 32 for the shift and small for the
        // running time. Both directions are checked: an encoding that is too weak admits a bad
        // assignment, one that is too strong rejects a good one. A fatal assertion here leaves
        // this helper alone; the calling test goes on.
        for (unsigned bits = 0; bits < (1u << n); ++bits)
            ASSERT_EQ(admits(bits, assumps), ok(bits)) << unit_text() << " " << what << " bits=" << bits;
    }
    std::string unit_text() const { return omsat::unit_name(kind); }

    // One of the unit codes in kinds. It decides which of the two pointers below is set, and the
    // other one stays null.
    int kind;
    int n;
    std::shared_ptr<cdst::cd_solver> c;
    std::shared_ptr<glcs::i_solver> g;
};

// Brute force tests loop over both units, since each has its own path for creating variables and
// adding clauses.
constexpr int kinds[] = {omsat::unit_cdst, omsat::unit_glcs};

// Positive literals of count consecutive variables starting at from. Joins and merges use a
// nonzero from to obtain a second group disjoint from the first: inputs(3, 2) is variables 3 and
// 4, that is the literals 6 and 8.
lit_vector inputs(int from, int count) {
    lit_vector v;
    for (int i = from; i < from + count; ++i) v.push_back(omsat::mk_lit(i));
    return v;
}

// The reference answer for unweighted bounds. Counting the whole word is correct because expect
// passes values below 2^n, so no bit outside the inputs is set.
std::function<bool(unsigned)> at_most(int k) {
    return [k](unsigned bits) { return __builtin_popcount(bits) <= k; };
}

// Weight i belongs to bit i, the same order as inputs(0, n). The weights are captured by value, so
// the returned function stays valid after a temporary vector passed by the caller is gone. A zero
// weight leaves the sum alone, whatever its input is.
std::function<bool(unsigned)> weighted_at_most(const std::vector<uint64_t>& w, uint64_t k) {
    return [w, k](unsigned bits) {
        uint64_t t = 0;
        for (size_t i = 0; i < w.size(); ++i)
            if ((bits >> i) & 1) t += w[i];
        return t <= k;
    };
}

// Text for failure messages. A negative extra means there is no second bound to print, which is
// why the default is -1 and not 0: a bound of 0 is a real case and has to show up.
std::string ctx(int n, uint64_t k, int extra = -1) {
    return "n=" + std::to_string(n) + " k=" + std::to_string(k) + (extra >= 0 ? " k2=" + std::to_string(extra) : "");
}

// ---------------------------------------------------------------- totalizer

TEST(MsatCardEncodings, TotalizerStrategiesAgainstBruteForce) {
    // Stands for "no assumptions" as well as "no literals to join", depending on the parameter it
    // is passed to.
    const lit_vector none;
    for (int kind : kinds) {
        for (int n = 1; n <= 8; ++n) {
            for (int k = 0; k <= n; ++k) {
                // 0: units on the outputs, tightened in place.
                {
                    // A new solver for each pair of n and k is needed because strategy 0 writes
                    // its bounds as unit clauses. These can't be taken back, so a looser bound
                    // tried later on the same solver would still be cut by the earlier one.
                    Unit u(kind, n);
                    // The arguments are the incremental strategy, the cardinality code, the
                    // at-most-one code and the PB code. Cardinality 0 is the network, 1 the
                    // totalizer, 2 the modulo totalizer; PB 0 is the sequential counter, 1 the
                    // generalized totalizer, 2 the adder.
                    omsat::Encoder e(0, 1, 0, 0);
                    u.attach(e);
                    ASSERT_TRUE(e.encodeCardinality(inputs(0, n), k));
                    u.expect(at_most(k), none, "s0 " + ctx(n, k));
                    // For k = 0 and k = n no tree exists after encoding, so there is nothing to
                    // update and the loop is skipped. Steps of two reach both neighbouring and
                    // distant bounds over the various k: k = 6 tries 5, 3 and 1.
                    for (int k2 = k - 1; e.hasCardEncoding() && k2 >= 0; k2 -= 2) {
                        ASSERT_TRUE(e.updateCardinality(k2));
                        u.expect(at_most(k2), none, "s0 " + ctx(n, k, k2));
                    }
                }
                // 1 and 2: a blocking literal or assumptions, tightened.
                for (int strategy : {1, 2}) {
                    Unit u(kind, n);
                    omsat::Encoder e(strategy, 1, 0, 0);
                    u.attach(e);
                    lit_vector E;
                    // Building makes the tree, and the following call sets the bound and fills E.
                    // The solver has to be queried with that E, because under these strategies the
                    // bound is not permanent.
                    ASSERT_TRUE(e.buildCardinality(inputs(0, n), k));
                    ASSERT_TRUE(e.incUpdateCardinality(none, inputs(0, n), k, E));
                    const std::string s = "s" + std::to_string(strategy) + " ";
                    u.expect(at_most(k), E, s + ctx(n, k));
                    // Strategy 2 keeps its bound in assumptions over the tree
                    // built: none was built for k = n.
                    if (k == 0 || (strategy == 2 && k == n)) continue;
                    // Strategy 1 also runs this loop for k = n: it makes a new tree at an update,
                    // so it needs the full input list in the second argument and not a tree from
                    // before.
                    for (int k2 = k - 1; k2 >= 0; k2 -= 2) {
                        ASSERT_TRUE(e.incUpdateCardinality(none, inputs(0, n), k2, E));
                        u.expect(at_most(k2), E, s + ctx(n, k, k2));
                    }
                }
            }
            // 3: bounds move down and up; missing clauses are added on demand.
            for (int k = 1; k < n; ++k) {
                // k stops short of n so that the first build leaves a tree that later bounds can
                // extend.
                Unit u(kind, n);
                omsat::Encoder e(3, 1, 0, 0);
                u.attach(e);
                lit_vector E;
                ASSERT_TRUE(e.buildCardinality(inputs(0, n), k));
                // The order matters. Going from 0 straight to n shows that E is replaced and not
                // appended to: a leftover assumption for bound 0 would reject every assignment
                // with a true input, while bound n must admit them all.
                for (int k2 : {k, k - 1, n - 1, 0, n, (k + n) / 2}) {
                    ASSERT_TRUE(e.incUpdateCardinality(none, inputs(0, n), k2, E));
                    u.expect(at_most(k2), E, "s3 " + ctx(n, k, k2));
                }
            }
        }
    }
}

// Grows a totalizer over n1 inputs by n2 more, either by joining plain literals or by merging a
// finished second totalizer, then compares the result with a count over all n1 + n2 inputs. k1
// stays between 1 and n1 - 1 so that a first tree exists in each case.
TEST(MsatCardEncodings, TotalizerJoinAndMergeAgainstBruteForce) {
    const lit_vector none;
    for (int kind : kinds) {
        for (int n1 = 2; n1 <= 5; ++n1) {
            for (int n2 = 1; n1 + n2 <= 8; ++n2) {
                const int n = n1 + n2;
                for (int k1 = 1; k1 < n1; ++k1) {
                    // Strategies 0 and 2 join at or below the built bound.
                    for (int strategy : {0, 2}) {
                        for (int k = 0; k <= k1; ++k) {
                            Unit u(kind, n);
                            omsat::Encoder e(strategy, 1, 0, 0);
                            u.attach(e);
                            lit_vector E;
                            ASSERT_TRUE(e.buildCardinality(inputs(0, n1), k1));
                            // The two strategies join through different calls. Strategy 0 extends
                            // the tree and then places the bound as units, so E remains empty;
                            // strategy 2 does both in one call and returns the bound in E. Passing
                            // E to the check below therefore suits both.
                            if (strategy == 0) {
                                ASSERT_TRUE(e.joinEncoding(inputs(n1, n2), k));
                                ASSERT_TRUE(e.updateCardinality(k));
                            } else {
                                ASSERT_TRUE(e.incUpdateCardinality(inputs(n1, n2), inputs(0, n), k, E));
                            }
                            // Joined literals are appended after the old ones, so the record of
                            // inputs keeps the order in which they were added.
                            EXPECT_EQ(e.totalizer.encodedInputs, inputs(0, n));
                            u.expect(at_most(k), E, "join s" + std::to_string(strategy) + " " + ctx(n, k1, k));
                        }
                    }
                    // Strategy 3: join, then any bound.
                    {
                        Unit u(kind, n);
                        omsat::Encoder e(3, 1, 0, 0);
                        u.attach(e);
                        lit_vector E;
                        ASSERT_TRUE(e.buildCardinality(inputs(0, n1), k1));
                        ASSERT_TRUE(e.incUpdateCardinality(inputs(n1, n2), inputs(0, n), k1, E));
                        u.expect(at_most(k1), E, "join s3 " + ctx(n, k1));
                        // The join has already happened, so later updates pass no literals to
                        // join; passing the same group again would ask for its inputs to be
                        // counted twice. The bounds rise above k1 and fall to 0 to exercise both
                        // the added clauses and the replaced assumptions.
                        for (int k2 : {n - 1, 0, n, k1 + 1}) {
                            ASSERT_TRUE(e.incUpdateCardinality(none, inputs(0, n), k2, E));
                            u.expect(at_most(k2), E, "join s3 " + ctx(n, k1, k2));
                        }
                    }
                    // Strategy 3: merge a second totalizer over the other inputs.
                    if (n2 >= 2) {
                        // The second part is built with bound 1, which needs at least two inputs:
                        // over one input that bound forbids nothing and would leave no tree to
                        // merge. Both Encoders share the Unit because the merged tree refers to
                        // the variables of each.
                        Unit u(kind, n);
                        omsat::Encoder e(3, 1, 0, 0), other(3, 1, 0, 0);
                        u.attach(e);
                        u.attach(other);
                        lit_vector E;
                        ASSERT_TRUE(e.buildCardinality(inputs(0, n1), k1));
                        ASSERT_TRUE(other.buildCardinality(inputs(n1, n2), 1));
                        ASSERT_TRUE(e.addCardinality(other, k1));
                        // Several of these bounds lie above the 1 that the second tree was built
                        // for, so the merged tree has to supply missing sums inside that part too,
                        // not just at its new root.
                        for (int k2 : {k1, 0, n - 1, n, 1}) {
                            ASSERT_TRUE(e.incUpdateCardinality(none, none, k2, E));
                            u.expect(at_most(k2), E, "merge " + ctx(n, k1, k2));
                        }
                    }
                }
            }
        }
    }
}

// Pins the exact clauses and their order, which the brute force checks can't see: a redundant or
// repeated clause would leave the admitted assignments unchanged. A deliberate change to the order
// of variables or clauses needs new expected values here.
TEST(MsatCardEncodings, TotalizerClauseLists) {
    const lit_vector none;
    // Four inputs, k = 1: leaves from the back of the list, clauses only for
    // sums up to 2; then the units of the bound.
    {
        Unit u(omsat::unit_cdst, 4);
        omsat::Encoder e(0, 1, 0, 0);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        ASSERT_TRUE(e.encodeCardinality(inputs(0, 4), 1));
        EXPECT_TRUE(e.hasCardEncoding());
        // The root's four outputs are allocated before those of its children, hence 8 to 14 here
        // and 16 to 22 below. As an example, let the first and third inputs be true: {1, 20} and
        // {5, 16} set 20 and 16, {17, 21, 10} then sets 10, meaning "at least two", and the unit
        // {11} contradicts it.
        EXPECT_EQ(e.totalizer.rootOutputs, (lit_vector{8, 10, 12, 14}));
        const Clauses expected = {{5, 16},  {7, 16},      {7, 5, 18}, {1, 20},  {3, 20}, {3, 1, 22},
                                  {21, 8},  {23, 10},     {17, 8},    {17, 21, 10},      {19, 10},
                                  {11},     {13},         {15}};
        EXPECT_EQ(log, expected);
    }
    // update(2) on five outputs: units under strategy 0, assumptions only
    // under strategy 2.
    for (int strategy : {0, 2}) {
        Unit u(omsat::unit_glcs, 5);
        omsat::Encoder e(strategy, 1, 0, 0);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        // Built with bound 4 on five inputs, the loosest bound that still makes a tree, so that
        // updates to 2 and to 4 both lie within it.
        ASSERT_TRUE(e.buildCardinality(inputs(0, 5), 4));
        const lit_vector out = e.totalizer.rootOutputs;
        ASSERT_EQ(out.size(), 5u);
        log.clear();
        // 99 is a marker. Strategy 0 must leave the caller's vector as it is, while strategy 2
        // must discard the old content and write its own assumptions.
        lit_vector E{99};
        // Output i stands for "at least i + 1 inputs are true", so bound 2 negates the outputs
        // from index 2 on. For bound 4 that leaves out[4] alone.
        ASSERT_TRUE(e.totalizer.update(2, none, E));
        if (strategy == 0) {
            EXPECT_EQ(log, (Clauses{{out[2] ^ 1}, {out[3] ^ 1}, {out[4] ^ 1}}));
            EXPECT_EQ(E, (lit_vector{99}));
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(E, (lit_vector{out[2] ^ 1, out[3] ^ 1, out[4] ^ 1}));
            ASSERT_TRUE(e.totalizer.update(4, none, E));
            EXPECT_EQ(E, (lit_vector{out[4] ^ 1}));
        }
    }
    // Strategy 3: a looser bound adds the missing sums once.
    {
        Unit u(omsat::unit_cdst, 5);
        omsat::Encoder e(3, 1, 0, 0);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        // Bound 1 keeps the first tree short of the higher sums, so the step to 3 has something
        // left to add and the growth of the log can be observed.
        ASSERT_TRUE(e.buildCardinality(inputs(0, 5), 1));
        const size_t built = log.size();
        lit_vector E;
        ASSERT_TRUE(e.incUpdateCardinality(none, none, 3, E));
        EXPECT_GT(log.size(), built);
        // After the extension every node of the tree records the new bound, which is how later
        // updates can tell that sums up to 3 are already present.
        for (uint64_t b : e.totalizer.storedBounds) EXPECT_EQ(b, 3u);
        const size_t extended = log.size();
        // Neither the same bound again nor a lower one and back sends a clause twice.
        for (uint64_t k : {3, 1, 3}) ASSERT_TRUE(e.incUpdateCardinality(none, none, k, E));
        EXPECT_EQ(log.size(), extended);
    }
    // Strategy 1: the second update switches the first tree off for good.
    {
        Unit u(omsat::unit_cdst, 4);
        omsat::Encoder e(1, 1, 0, 0);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        lit_vector E;
        ASSERT_TRUE(e.buildCardinality(inputs(0, 4), 3));
        // A tree is in force while the negation of its blocking literal is assumed. The literal is
        // saved here because the next update replaces it and moves it to the retired list.
        const Lit first = e.totalizer.blockingLit;
        ASSERT_TRUE(e.incUpdateCardinality(none, inputs(0, 4), 2, E));
        EXPECT_EQ(E, (lit_vector{e.totalizer.blockingLit ^ 1}));
        EXPECT_EQ(e.totalizer.retiredBlockingLits, (lit_vector{first}));
        log.clear();
        ASSERT_TRUE(e.incUpdateCardinality(none, inputs(0, 4), 1, E));
        ASSERT_FALSE(log.empty());
        // The retired literal is asserted at the start of the following update, not in the one
        // that retired it. Asserting it positively satisfies the clauses that carry it, so the old
        // tree no longer restricts anything.
        EXPECT_EQ(log.front(), (lit_vector{first}));
        EXPECT_NE(e.totalizer.blockingLit, first);
        EXPECT_EQ(E, (lit_vector{e.totalizer.blockingLit ^ 1}));
    }
    // k = 0: one unit per literal, no tree; k = n under strategy 0: nothing.
    {
        Unit u(omsat::unit_cdst, 3);
        omsat::Encoder e(0, 1, 0, 0);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        // With bound 0 every input is simply negated: the literals 0, 2 and 4 become the units 1,
        // 3 and 5. The same Encoder is then reused with bound 3, which must neither log a clause
        // nor leave an encoding behind.
        ASSERT_TRUE(e.encodeCardinality(inputs(0, 3), 0));
        EXPECT_EQ(log, (Clauses{{1}, {3}, {5}}));
        EXPECT_FALSE(e.hasCardEncoding());
        log.clear();
        ASSERT_TRUE(e.encodeCardinality(inputs(0, 3), 3));
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(e.hasCardEncoding());
        // A join of one literal makes it the new part's output.
        ASSERT_TRUE(e.buildCardinality(inputs(0, 2), 1));
        ASSERT_TRUE(e.joinEncoding(inputs(2, 1), 1));
        // Two outputs of the first tree plus the joined literal make three. The solver still holds
        // the units from bound 0, so the size of the root is checked here and not the admitted
        // assignments.
        EXPECT_EQ(e.totalizer.rootOutputs.size(), 3u);
    }
}

// Requests that can't be carried out must return false and log an error instead of leaving a
// half-made encoding. take_messages empties what it returns, so each check below sees just the
// messages logged since the one before it.
TEST(MsatCardEncodings, TotalizerRefusals) {
    bh::testing::log_capture cap;
    Unit u(omsat::unit_cdst, 4);
    // 7 is not a known strategy. plain uses strategy 0, which builds a usable tree but keeps no
    // nodes that a merge could work on.
    omsat::Encoder e(7, 1, 0, 0), plain(0, 1, 0, 0);
    u.attach(e);
    u.attach(plain);
    Clauses log;
    e.setClauseLog(&log);
    lit_vector E;
    EXPECT_FALSE(e.incUpdateCardinality({}, inputs(0, 4), 1, E));
    EXPECT_EQ(cap.take_messages(bh::logs::error),
              (std::vector<std::string>{"Error: No incremental strategy (7)", "s UNKNOWN"}));
    EXPECT_TRUE(log.empty());
    // A merge needs stored nodes on both sides; a join needs literals.
    ASSERT_TRUE(plain.buildCardinality(inputs(0, 4), 1));
    EXPECT_FALSE(e.addCardinality(plain, 1));
    EXPECT_EQ(cap.take_messages(bh::logs::error).size(), 1u);
    EXPECT_FALSE(plain.joinEncoding({}, 1));
    EXPECT_EQ(cap.take_messages(bh::logs::error).size(), 1u);
    omsat::Encoder iterative(3, 1, 0, 0);
    u.attach(iterative);
    ASSERT_TRUE(iterative.buildCardinality(inputs(0, 4), 1));
    // Having stored nodes is not enough: an Encoder is also refused as its own merge partner.
    EXPECT_FALSE(iterative.addCardinality(iterative, 1));
    EXPECT_EQ(cap.take_messages(bh::logs::error).size(), 1u);
    // Only the totalizer grows incrementally.
    omsat::Encoder modulo(0, 2, 0, 0);
    EXPECT_FALSE(modulo.buildCardinality(inputs(0, 2), 1));
    EXPECT_EQ(cap.take_messages(bh::logs::error),
              (std::vector<std::string>{"Error: Cardinality encoding does not support incrementality (2).",
                                        "s UNKNOWN"}));
    // The message gives the receiver's code first and then the other Encoder's, so swapping the
    // two would change the expected text.
    EXPECT_FALSE(plain.addCardinality(modulo, 1));
    EXPECT_EQ(cap.take_messages(bh::logs::error),
              (std::vector<std::string>{"Error: Cardinality encoding does not support incrementality (1)(2).",
                                        "s UNKNOWN"}));
}

// ---------------------------------------------------- cardinality networks

TEST(MsatCardEncodings, CardinalityNetworksAgainstBruteForce) {
    const lit_vector none;
    for (int kind : kinds) {
        for (int n = 1; n <= 8; ++n) {
            for (int k = 0; k <= n + 1; ++k) {
                // The bound runs up to n + 1, one more than all inputs together can reach. Unlike
                // the totalizer, the network is built even when the bound forbids nothing, so
                // hasCardEncoding is expected for every k above 0.
                Unit u(kind, n);
                omsat::Encoder e(0, 0, 0, 0);
                u.attach(e);
                ASSERT_TRUE(e.encodeCardinality(inputs(0, n), k));
                EXPECT_EQ(e.hasCardEncoding(), k > 0);
                u.expect(at_most(k), none, "cn " + ctx(n, k));
                // Updates go downwards because they add units to the same solver, and those stay.
                // For k = 0 the loop has no pass, which fits the absence of an encoding there.
                for (int k2 = k - 1; k2 >= 0; k2 -= 2) {
                    ASSERT_TRUE(e.updateCardinality(k2));
                    u.expect(at_most(k2), none, "cn " + ctx(n, k, k2));
                }
            }
        }
    }
}

// Checks the size of a network and the closing clauses of its bound without listing every
// comparator. The number of outputs p is the smallest power of two above k.
TEST(MsatCardEncodings, CardinalityNetworksShapes) {
    Unit u(omsat::unit_cdst, 3);
    omsat::Encoder e(0, 0, 0, 0);
    Clauses log;
    u.attach(e);
    e.setClauseLog(&log);
    // k = 1 over three inputs: p = 2, one filler, the second output forced false.
    ASSERT_TRUE(e.encodeCardinality(inputs(0, 3), 1));
    // Three inputs are filled up to four, a multiple of p. The filler is forced false so that it
    // does not count as a true input, and the negated second output says "not two or more".
    ASSERT_EQ(e.cnetworks.networkOutputs.size(), 2u);
    const Lit filler = 6;  // the first fresh variable
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], (lit_vector{filler ^ 1}));
    EXPECT_EQ(log.back(), (lit_vector{e.cnetworks.networkOutputs[1] ^ 1}));
    // An update to the current bound or above adds nothing.
    log.clear();
    ASSERT_TRUE(e.updateCardinality(1));
    ASSERT_TRUE(e.updateCardinality(5));
    EXPECT_TRUE(log.empty());
    // k = 2 and 3 give four outputs, k = 4 eight.
    for (auto [k, p] : std::vector<std::pair<int, size_t>>{{2, 4}, {3, 4}, {4, 8}}) {
        // The bound decides the output count here, not the number of inputs: k = 4 gives eight
        // outputs although there are five inputs.
        Unit v(omsat::unit_cdst, 5);
        omsat::Encoder f(0, 0, 0, 0);
        v.attach(f);
        ASSERT_TRUE(f.encodeCardinality(inputs(0, 5), k));
        EXPECT_EQ(f.cnetworks.networkOutputs.size(), p) << k;
    }
    // No input: no clause, even for k > 0; a never-built network ignores updates.
    omsat::Encoder empty(0, 0, 0, 0);
    u.attach(empty);
    log.clear();
    empty.setClauseLog(&log);
    ASSERT_TRUE(empty.updateCardinality(0));
    ASSERT_TRUE(empty.encodeCardinality({}, 3));
    ASSERT_TRUE(empty.updateCardinality(0));
    EXPECT_TRUE(log.empty());
}

// ------------------------------------------------------------------ ladder

TEST(MsatCardEncodings, LadderAgainstBruteForceAndClauseLists) {
    const lit_vector none;
    for (int kind : kinds) {
        for (int n = 0; n <= 8; ++n) {
            // n = 0 leaves one empty assignment and n = 1 can't break the bound. Both must be
            // accepted without forbidding anything.
            Unit u(kind, n);
            omsat::Encoder e(0, 1, 0, 0);
            u.attach(e);
            ASSERT_TRUE(e.encodeAMO(inputs(0, n)));
            u.expect(at_most(1), none, "ladder n=" + std::to_string(n));
        }
    }
    // For two inputs the fresh literal 4 is tied to the second input's negation by {2, 4} and {3,
    // 5}, and {1, 4} lets the first input imply it. With both inputs true, {1, 4} demands literal
    // 4 while {3, 5} demands its negation, so the pair is excluded.
    const std::vector<std::pair<int, Clauses>> cases = {
        {1, {}},
        {2, {{1, 4}, {2, 4}, {3, 5}}},
    };
    for (const auto& [n, expected] : cases) {
        Unit u(omsat::unit_cdst, n);
        omsat::Encoder e(0, 1, 0, 0);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        ASSERT_TRUE(e.encodeAMO(inputs(0, n)));
        EXPECT_EQ(log, expected) << n;
    }
    Unit u(omsat::unit_glcs, 3);
    omsat::Encoder e(0, 1, 0, 0);
    Clauses log;
    u.attach(e);
    e.setClauseLog(&log);
    ASSERT_TRUE(e.encodeAMO(inputs(0, 3)));
    EXPECT_EQ(log.size(), 7u);
    // Three inputs and two ladder variables: n inputs take n - 1 fresh variables, as the case of
    // two inputs with its single one also shows.
    EXPECT_EQ(u.g->get_var_count(), 5);
    // Any other code is refused.
    bh::testing::log_capture cap;
    omsat::Encoder other(0, 1, 1, 0);
    EXPECT_FALSE(other.encodeAMO(inputs(0, 2)));
    EXPECT_EQ(cap.take_messages(bh::logs::error),
              (std::vector<std::string>{"Error: Invalid at-most-one encoding (1).", "s UNKNOWN"}));
}

// ------------------------------------------------------- PB: SWC and adder

struct PbCase {
    // Weights by input position; zeros are allowed and must not influence the result.
    std::vector<uint64_t> w;
    uint64_t k;
};

// Uses raw generator output with the remainder operator instead of a library distribution, whose
// results may differ between standard libraries. A seed therefore gives the same cases everywhere.
std::vector<PbCase> random_pb_cases(unsigned seed, int rounds, uint64_t max_weight) {
    std::mt19937 rng(seed);
    std::vector<PbCase> out;
    for (int r = 0; r < rounds; ++r) {
        const int n = 1 + static_cast<int>(rng() % 8);
        PbCase c;
        uint64_t total = 0;
        for (int i = 0; i < n; ++i) {
            // About one weight in five is zero, the rest lie between 1 and max_weight.
            c.w.push_back(rng() % 5 == 0 ? 0 : 1 + rng() % max_weight);
            total += c.w.back();
        }
        // The bound ranges from 0 to total + 1, so it covers "all weighted inputs false" as well
        // as a bound that nothing can break. Adding 2 also keeps the divisor positive when every
        // weight is zero.
        c.k = rng() % (total + 2);
        out.push_back(c);
    }
    return out;
}

TEST(MsatPbEncodings, SwcAgainstBruteForce) {
    for (int kind : kinds) {
        for (const PbCase& c : random_pb_cases(11, 40, 9)) {
            const int n = static_cast<int>(c.w.size());
            Unit u(kind, n);
            omsat::Encoder e(0, 1, 0, 0);
            u.attach(e);
            ASSERT_TRUE(e.encodePB(inputs(0, n), c.w, c.k));
            u.expect(weighted_at_most(c.w, c.k), {}, "swc " + ctx(n, c.k));
            // Some cases are settled without a counter, for instance when one positive weight
            // remains and fits the bound. There is no output to tighten then.
            if (!e.hasPBEncoding()) continue;
            // The test compares before it decrements, so the body sees k - 1 down to 0. Writing it
            // as k2 >= 0 would never end, since the type is unsigned.
            for (uint64_t k2 = c.k; k2-- > 0;) {
                ASSERT_TRUE(e.updatePB(k2));
                u.expect(weighted_at_most(c.w, k2), {}, "swc update " + ctx(n, c.k, k2));
            }
        }
        // updateAssumps appends; the assumptions of all bounds so far enforce the last.
        for (const PbCase& c : random_pb_cases(12, 30, 6)) {
            const int n = static_cast<int>(c.w.size());
            Unit u(kind, n);
            omsat::Encoder e(0, 1, 0, 0);
            u.attach(e);
            ASSERT_TRUE(e.encodePB(inputs(0, n), c.w, c.k));
            if (!e.hasPBEncoding()) continue;
            // A is deliberately kept across the updates. That works because the bounds fall: the
            // assumptions for a larger bound are implied by those for a smaller one. With rising
            // bounds the old entries would still enforce the tighter limit.
            lit_vector A;
            for (uint64_t k2 = c.k; k2-- > 0;) {
                ASSERT_TRUE(e.swc.updateAssumps(A, k2));
                u.expect(weighted_at_most(c.w, k2), A, "swc assumps " + ctx(n, c.k, k2));
            }
        }
    }
}

TEST(MsatPbEncodings, SwcClauseListAndOverflow) {
    Unit u(omsat::unit_cdst, 2);
    omsat::Encoder e(0, 1, 0, 0);
    Clauses log;
    u.attach(e);
    e.setClauseLog(&log);
    // s(i, j) means that the first i inputs weigh at least j. x1 weighs 2 and sets s(1, 1) and
    // s(1, 2); x2 weighs 3 and sets s(2, 1) to s(2, 3). From s(1, 1) with x2 follows s(2, 4), as 1
    // + 3 = 4. The last clause forbids x2 once s(1, 2) holds, because 2 + 3 = 5 exceeds the bound
    // of 4.
    ASSERT_TRUE(e.encodePB(inputs(0, 2), {2, 3}, 4));
    // s[1][1..4] are the variables 2..5, s[2][1..4] the variables 6..9.
    auto s = [](int i, int j) { return omsat::mk_lit(2 + (i - 1) * 4 + (j - 1)); };
    const Lit x1 = 0, x2 = 2;
    const Clauses expected = {{x1 ^ 1, s(1, 1)},
                              {x1 ^ 1, s(1, 2)},
                              {s(1, 1) ^ 1, s(2, 1)},
                              {x2 ^ 1, s(2, 1)},
                              {s(1, 1) ^ 1, x2 ^ 1, s(2, 4)},
                              {s(1, 2) ^ 1, s(2, 2)},
                              {x2 ^ 1, s(2, 2)},
                              {s(1, 3) ^ 1, s(2, 3)},
                              {x2 ^ 1, s(2, 3)},
                              {s(1, 4) ^ 1, s(2, 4)},
                              {s(1, 2) ^ 1, x2 ^ 1}};
    EXPECT_EQ(log, expected);
    // The outputs are the last row of the counter, the one that has seen every input; a tighter
    // bound acts on these.
    EXPECT_EQ(e.swc.sumOutputs, (lit_vector{s(2, 1), s(2, 2), s(2, 3), s(2, 4)}));
    // A looser update stores the bound and adds nothing.
    log.clear();
    ASSERT_TRUE(e.updatePB(6));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(e.swc.currentBound, 6u);

    bh::testing::log_capture cap;
    const std::vector<std::string> overflow = {"Overflow in the Encoding (2147483647)", "s UNKNOWN"};
    omsat::Encoder f(0, 1, 0, 0);
    u.attach(f);
    // The largest 32-bit signed value is refused as a bound and as a weight, whereas one less is
    // accepted as a bound at the end of this test.
    EXPECT_FALSE(f.encodePB(inputs(0, 2), {1, 1}, 2147483647));
    EXPECT_EQ(cap.take_messages(bh::logs::error), overflow);
    // The weight is far above the bound of 5, so its input could simply have been forced false.
    // The overflow check comes first and refuses the whole constraint.
    EXPECT_FALSE(f.encodePB(inputs(0, 2), {2147483647, 1}, 5));
    EXPECT_EQ(cap.take_messages(bh::logs::error), overflow);
    EXPECT_FALSE(e.updatePB(2147483647));
    EXPECT_EQ(cap.take_messages(bh::logs::error), overflow);
    lit_vector A;
    EXPECT_FALSE(e.updatePBA(A, 2147483647));
    EXPECT_EQ(cap.take_messages(bh::logs::error), overflow);
    // One kept pair under the largest bound: no counter, no variable.
    EXPECT_TRUE(f.encodePB(inputs(0, 2), {0, 5}, 2147483646));
    EXPECT_FALSE(f.hasPBEncoding());
    EXPECT_TRUE(cap.take_messages(bh::logs::error).empty());
}

TEST(MsatPbEncodings, AdderAgainstBruteForce) {
    for (int kind : kinds) {
        for (const PbCase& c : random_pb_cases(21, 50, 20)) {
            const int n = static_cast<int>(c.w.size());
            Unit u(kind, n);
            omsat::Encoder e(0, 1, 0, 2);
            u.attach(e);
            ASSERT_TRUE(e.encodePB(inputs(0, n), c.w, c.k));
            // Holds for every case, including bounds that nothing can break, so no case is skipped
            // here as it is for the counter.
            EXPECT_TRUE(e.hasPBEncoding());
            u.expect(weighted_at_most(c.w, c.k), {}, "adder " + ctx(n, c.k));
            for (uint64_t k2 = c.k; k2 > 0;) {
                // Integer division makes k2 strictly smaller each time and ends at 0, which is
                // still tested before the loop stops. From 10 the bounds are 6, 4, 2, 1 and 0.
                k2 = k2 * 2 / 3;
                ASSERT_TRUE(e.updatePB(k2));
                u.expect(weighted_at_most(c.w, k2), {}, "adder update " + ctx(n, c.k, k2));
            }
        }
    }
}

TEST(MsatPbEncodings, AdderClauseLists) {
    // x1 + x2 + x3 <= 1: one full adder; the comparator forbids the carry.
    {
        Unit u(omsat::unit_cdst, 3);
        omsat::Encoder e(0, 1, 0, 2);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        // Literal 6 is the sum bit and 8 the carry, so the total is 6 + 2 times 8 in bit values.
        // If the first two inputs are true, {1, 3, 8} forces the carry and the unit {9}
        // contradicts it. sumBits lists the lowest position first.
        ASSERT_TRUE(e.encodePB(inputs(0, 3), {1, 1, 1}, 1));
        const Clauses expected = {
            {0, 2, 4, 7}, {0, 3, 5, 7}, {1, 2, 5, 7}, {1, 3, 4, 7}, {1, 3, 5, 6}, {1, 2, 4, 6}, {0, 3, 4, 6},
            {0, 2, 5, 6}, {2, 4, 9},    {0, 4, 9},    {0, 2, 9},    {3, 5, 8},    {1, 5, 8},    {1, 3, 8},
            {9, 7, 0},    {9, 7, 2},    {9, 7, 4},    {8, 6, 1},    {8, 6, 3},    {8, 6, 5},    {9}};
        EXPECT_EQ(log, expected);
        EXPECT_EQ(e.adder.sumBits, (lit_vector{6, 8}));
    }
    // Two literals: one half adder; weights 4 and 1 under 5: an empty middle
    // position and no comparator clause; k = 0: units only.
    const std::vector<std::tuple<std::vector<uint64_t>, uint64_t, Clauses>> cases = {
        {{1, 1}, 1, {{1, 3, 5}, {0, 2, 5}, {1, 2, 4}, {0, 3, 4}, {0, 7}, {2, 7}, {1, 3, 6}, {7}}},
        {{4, 1}, 5, {}},
        {{3, 7}, 0, {{1}, {3}}},
        {{9, 1}, 2, {{1}}},
    };
    // In the last case weight 9 exceeds the bound of 2, so its input is negated at once, and the
    // remaining weight 1 fits without further clauses. In the third case both weights are positive
    // under bound 0, so both inputs are negated.
    for (const auto& [w, k, expected] : cases) {
        Unit u(omsat::unit_glcs, 2);
        omsat::Encoder e(0, 1, 0, 2);
        Clauses log;
        u.attach(e);
        e.setClauseLog(&log);
        ASSERT_TRUE(e.encodePB(inputs(0, 2), w, k));
        EXPECT_EQ(log, expected) << k;
        EXPECT_TRUE(e.hasPBEncoding());
        if (k == 5) {
            // 5 is 101 in binary. Weight 1 fills position 0 with the second input's literal 2,
            // weight 4 fills position 2 with literal 0, and position 1 has no bit, which lit_undef
            // marks. The largest possible sum equals the bound, so nothing needs forbidding.
            EXPECT_EQ(e.adder.sumBits, (lit_vector{2, omsat::lit_undef, 0}));
        }
    }
}

// ----------------------------------------------------------------- Encoder

// Every encoding asks the memory check before it grows: with a small ceiling
// each one stops as a time-out stops it, says so, and works again once the
// room is back.
TEST(MsatEncoder, MemoryRefusalStopsEachEncoding) {
    struct Case {
        const char* name;
        // The weighted flag below decides which of the two codes is exercised; the other is merely
        // a valid value for the constructor.
        int cardinality, pb;
        bool weighted;
        const char* error;  // the start of the first error entry
        // Compared as a complete list, so an empty one demands that no warning was logged at all.
        std::vector<std::string> warnings;
    };
    const std::string finished = "Encoding finished due to timeout or error.";
    const char* stopped = "Encoding stopped: not enough memory for ";
    const std::vector<Case> cases = {
        {"gte", 1, 1, true, stopped, {finished}},
        {"adder", 1, 2, true, stopped, {finished}},
        {"swc", 1, 0, true, "Error: not enough memory for the weight counter", {}},
        {"totalizer", 1, 0, false, stopped, {finished}},
        {"modulo totalizer", 2, 0, false, stopped, {finished}},
        {"cardinality networks", 0, 0, false, "Error: cardinality network for bound 20 over 40 inputs is too large.",
         {}},
    };
    std::mt19937 rng(5);
    // With 40 inputs an exhaustive check is out of reach. This size is there to overrun the
    // ceiling, and correctness is checked afterwards on six inputs.
    const int n = 40;
    std::vector<uint64_t> w;
    uint64_t total = 0;
    for (int i = 0; i < n; ++i) total += w.emplace_back(1 + rng() % 1000);
    // The ceiling outlives the test that sets it. Each test here saves it first and puts it back
    // right after the call under study, before any assertion that could return early and leave
    // later tests with the small value.
    const std::size_t saved = bh::sys::reserve_ceiling();
    for (const Case& c : cases) {
        bh::testing::log_capture cap;
        Unit u(omsat::unit_glcs, n);
        omsat::Encoder e(0, c.cardinality, 0, c.pb);
        u.attach(e);
        Clauses log;
        e.setClauseLog(&log);
        // messages does not clear the capture, so the counts taken before the call mark where its
        // own entries begin.
        const size_t errors_before = cap.messages(bh::logs::error).size();
        const size_t warnings_before = cap.messages(bh::logs::warning).size();
        bh::sys::set_reserve_ceiling(2048);
        const bool ok = c.weighted ? e.encodePB(inputs(0, n), w, total / 2) : e.encodeCardinality(inputs(0, n), 20);
        bh::sys::set_reserve_ceiling(saved);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(e.stoppedByMemory()) << c.name;
        // Some clauses may have been sent before the refusal, but the encoding must break off
        // early and not run to its full size.
        EXPECT_LT(log.size(), 5000u) << c.name;
        const std::vector<std::string> errors = cap.messages(bh::logs::error);
        ASSERT_GT(errors.size(), errors_before) << c.name;
        // rfind with position 0 tests for a prefix. The rest of the message is left open because
        // it differs from one encoding to another.
        EXPECT_EQ(errors[errors_before].rfind(c.error, 0), 0u) << c.name << ": " << errors[errors_before];
        const std::vector<std::string> warnings = cap.messages(bh::logs::warning);
        EXPECT_EQ(std::vector<std::string>(warnings.begin() + static_cast<std::ptrdiff_t>(warnings_before),
                                           warnings.end()),
                  c.warnings)
            << c.name;
        // With the room back the same encoding is made and holds.
        Unit fresh(omsat::unit_glcs, 6);
        // A fresh solver is needed because the first may hold part of the abandoned encoding.
        // reinit with the same codes clears the memory stop on the Encoder, which is checked
        // before anything new is encoded.
        e.reinit(0, c.cardinality, 0, c.pb);
        fresh.attach(e);
        EXPECT_FALSE(e.stoppedByMemory());
        const std::vector<uint64_t> small = {3, 1, 4, 1, 5, 2};
        ASSERT_TRUE(c.weighted ? e.encodePB(inputs(0, 6), small, 7) : e.encodeCardinality(inputs(0, 6), 2)) << c.name;
        fresh.expect(c.weighted ? weighted_at_most(small, 7) : at_most(2), {}, c.name);
    }
}

// A modulo totalizer made for a bound that forbids nothing builds its tree at the first
// tighter update: a tree cut short there fails the update instead of leaving no bound at all.
TEST(MsatEncoder, ModuloTotalizerTreeCutShortAtItsFirstUpdateFailsIt) {
    bh::testing::log_capture cap;
    const int n = 40;
    Unit u(omsat::unit_glcs, n);
    omsat::Encoder e(0, 2, 0, 0);
    u.attach(e);
    // A bound equal to the number of inputs succeeds without a tree, so the ceiling lowered below
    // first matters in the update.
    ASSERT_TRUE(e.encodeCardinality(inputs(0, n), n));
    EXPECT_FALSE(e.hasCardEncoding());
    const std::size_t saved = bh::sys::reserve_ceiling();
    bh::sys::set_reserve_ceiling(2048);
    const bool ok = e.updateCardinality(20);
    bh::sys::set_reserve_ceiling(saved);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(e.stoppedByMemory());
    // The failed update must not pass for an encoding: a caller that looked at this flag would
    // otherwise rely on a bound that isn't there.
    EXPECT_FALSE(e.hasCardEncoding());
}

// The generalized totalizer asks for its whole tree first. Few distinct sums
// below the bound make a small tree that a rough bound would refuse: the
// tree is counted and built, and holds.
TEST(MsatEncoder, GteTreeOfFewSumsFitsASmallCeiling) {
    bh::testing::log_capture cap;
    const std::vector<uint64_t> w = {1000, 1001, 1003, 1000, 1001, 1003, 1000, 1001, 1003, 1000, 1001, 1003};
    const int n = static_cast<int>(w.size());
    const std::size_t saved = bh::sys::reserve_ceiling();
    // Two weights sum to between 2000 and 2006 and three to at least 3000. Under 2500 the tree
    // therefore needs nine nonzero sums: 1000, 1001, 1003, 2000 to 2004 and 2006. Under 2001 some
    // pairs are too heavy, and under 1000 the weights 1001 and 1003 are too heavy on their own.
    for (uint64_t k : {2500u, 2001u, 1000u}) {
        Unit u(omsat::unit_glcs, n);
        omsat::Encoder e(0, 1, 0, 1);
        u.attach(e);
        Clauses log;
        e.setClauseLog(&log);
        bh::sys::set_reserve_ceiling(64 << 10);
        const bool ok = e.encodePB(inputs(0, n), w, k);
        bh::sys::set_reserve_ceiling(saved);
        ASSERT_TRUE(ok) << k;
        EXPECT_FALSE(e.stoppedByMemory());
        EXPECT_LT(log.size(), 1000u);
        u.expect(weighted_at_most(w, k), {}, "gte " + ctx(n, k));
    }
    // A tree of many sums is refused under the same ceiling.
    std::vector<uint64_t> spread;
    // Quadratic growth makes the weights and their sums mostly distinct, so few partial sums
    // coincide and the tree gets large.
    for (int i = 0; i < 2 * n; ++i) spread.push_back(1000 + 37 * static_cast<uint64_t>(i * i));
    Unit u(omsat::unit_glcs, 2 * n);
    omsat::Encoder e(0, 1, 0, 1);
    u.attach(e);
    bh::sys::set_reserve_ceiling(64 << 10);
    const bool ok = e.encodePB(inputs(0, 2 * n), spread, 12000);
    bh::sys::set_reserve_ceiling(saved);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(e.stoppedByMemory());
}

// A generalized totalizer predicted at 3,000,000 clauses or more, or one the
// memory check refuses, gives way to the adder: the constraint still holds
// and can be tightened, and Encoders sharing a note log the switch once.
TEST(MsatEncoder, GteGivesWayToTheAdder) {
    struct Case {
        const char* name;
        int n;
        std::size_t ceiling;  // 0: none
        const char* notice;
    };
    const std::vector<Case> cases = {
        {"prediction", 24, 0, "PB encoding: the generalized totalizer predicts 3000000 clauses or more; "},
        {"memory", 16, 4u << 20, "PB encoding: the memory check refuses the generalized totalizer; "},
    };
    const std::size_t saved = bh::sys::reserve_ceiling();
    // Seeded once for both cases, so the weights of the second depend on how many numbers the
    // first has drawn. Adding a case or changing the number of rounds alters those after it.
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        bh::testing::log_capture cap;
        std::vector<uint64_t> w;
        uint64_t total = 0;
        for (int i = 0; i < c.n; ++i) total += w.emplace_back(1000 + 37 * static_cast<uint64_t>(i * i) + rng() % 97);
        const uint64_t k = total / 2;
        // Shared by both Encoders of a case: the one that switches first sets it and the second
        // then stays silent. It has to outlive their encoding calls, since they hold a pointer to
        // it.
        bool note = false;
        Unit u(omsat::unit_glcs, c.n);
        std::vector<std::unique_ptr<omsat::Encoder>> encoders;
        // Both copies place the same constraint in the same solver. That does not change the
        // meaning of the formula and makes the switch happen twice, so the single notice can be
        // checked.
        for (int copy = 0; copy < 2; ++copy) {
            auto& e = *encoders.emplace_back(std::make_unique<omsat::Encoder>(0, 1, 0, 1));
            u.attach(e);
            e.setSwitchNote(&note);
            if (c.ceiling) bh::sys::set_reserve_ceiling(c.ceiling);
            const bool ok = e.encodePBOrAdder(inputs(0, c.n), w, k);
            bh::sys::set_reserve_ceiling(saved);
            ASSERT_TRUE(ok) << c.name;
            // The switch is permanent for the Encoder: its PB code is now the adder's, and later
            // updates go there.
            EXPECT_EQ(e.getPBEncoding(), 2) << c.name;
            EXPECT_TRUE(e.hasPBEncoding()) << c.name;
            EXPECT_FALSE(e.stoppedByMemory()) << c.name;
        }
        // Tells the two reasons for switching apart. In the memory case the prediction is below
        // the limit, so the ceiling and not the clause count must have caused the change. A
        // prediction needs no attached solver.
        const int predicted = omsat::Encoder(0, 1, 0, 1).predictPB(inputs(0, c.n), w, k);
        if (c.ceiling == 0) EXPECT_GE(predicted, 3000000);
        else EXPECT_LT(predicted, 3000000);
        const std::vector<std::string> notices = cap.messages(bh::logs::notice);
        ASSERT_EQ(notices.size(), 1u) << c.name;
        EXPECT_EQ(notices[0].rfind(c.notice, 0), 0u) << notices[0];
        // Random inputs around the bound, before and after tightening.
        const uint64_t k2 = k - total / 8;
        // Tightening one copy is enough because both live in one solver. The other keeps the
        // looser bound k, which k2 implies.
        ASSERT_TRUE(encoders[1]->updatePB(k2));
        // 16 or 24 inputs are too many to enumerate with a solver call each, so random assignments
        // are used. On average half of the total weight is chosen, while k2 is about three eighths
        // of it, so sums fall on both sides.
        for (int round = 0; round < 300; ++round) {
            lit_vector as;
            uint64_t sum = 0;
            for (int i = 0; i < c.n; ++i) {
                const bool on = rng() % 2 == 0;
                as.push_back(omsat::mk_lit(i, !on));
                if (on) sum += w[static_cast<size_t>(i)];
            }
            ASSERT_EQ(static_cast<int>(u.g->solve(as, false, false)) == 10, sum <= k2) << c.name << " sum=" << sum;
        }
    }
}

// The prediction of a tree far beyond the limit stops at the node that
// crosses it: 400 weights in the millions are judged at once (listing the
// sums up to 3,000,000 clauses took seconds a constraint).
TEST(MsatEncoder, GtePredictionOfAHugeTreeIsCheap) {
    std::mt19937 rng(3);
    std::vector<uint64_t> w;
    uint64_t total = 0;
    for (int i = 0; i < 400; ++i) total += w.emplace_back(1000000 + rng() % 2500000);
    omsat::Encoder e(0, 1, 0, 1);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 5; ++round) {
        e.reinit(0, 1, 0, 1);
        // The result is the limit itself and not the real size: counting stops there, so 3000000
        // has to be read as "at least".
        EXPECT_EQ(e.predictPB(inputs(0, 400), w, total / 3), 3000000);
    }
    // The limit covers all five rounds together. A steady clock is used so that an adjustment of
    // the system time can't distort it.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    // Small trees are counted exactly: weights 1, 2, 3 under 3 give 10 clauses.
    e.reinit(0, 1, 0, 1);
    // The ten can be counted by hand if sums above 3 are merged into one value, 4. Weights 2 and 3
    // give three clauses: 2, 3 and both together. Joining weight 1 adds one for itself, three for
    // the sums 2, 3 and 4 passed upwards, and three for 1 combined with each of them.
    EXPECT_EQ(e.predictPB(inputs(0, 3), {1, 2, 3}, 3), 10);
}

// Checks that an Encoder hands each request to the encoding its codes select, that reinit drops
// what was built but keeps the solvers, and that unsupported or unknown codes give an error.
TEST(MsatEncoder, DispatchAndReinit) {
    bh::testing::log_capture cap;
    for (int card : {0, 1, 2}) {
        for (int pb : {0, 1, 2}) {
            omsat::Encoder e(0, card, 0, pb);
            EXPECT_FALSE(e.hasCardEncoding());
            EXPECT_FALSE(e.hasPBEncoding());
        }
    }
    Unit u(omsat::unit_glcs, 4);
    omsat::Encoder e(3, 1, 0, 0);
    u.attach(e);
    // All three kinds of constraint live side by side in one Encoder and one solver, each with its
    // own state, so the two queries below must both be true.
    ASSERT_TRUE(e.encodeCardinality(inputs(0, 4), 2));
    ASSERT_TRUE(e.encodePB(inputs(0, 4), {1, 2, 3, 4}, 5));
    ASSERT_TRUE(e.encodeAMO(inputs(0, 3)));
    EXPECT_TRUE(e.hasCardEncoding());
    EXPECT_TRUE(e.hasPBEncoding());
    e.reinit(2, 0, 0, 2);
    EXPECT_FALSE(e.hasCardEncoding());
    EXPECT_FALSE(e.hasPBEncoding());
    EXPECT_EQ(e.totalizer.incrementalStrategy, 2);
    // The solvers stay: a new encoding after reinit reaches the same solver.
    const int before = u.g->get_var_count();
    // Growth of the variable count is the evidence that the new encoding reached the solver
    // attached before reinit, since attach is not called again.
    ASSERT_TRUE(e.encodeCardinality(inputs(0, 4), 1));
    EXPECT_GT(u.g->get_var_count(), before);
    // updatePBA has no adder form; unknown codes are refused.
    lit_vector A;
    EXPECT_FALSE(e.updatePBA(A, 1));
    EXPECT_EQ(cap.take_messages(bh::logs::error),
              (std::vector<std::string>{"Error: Invalid PB encoding (2)", "s UNKNOWN"}));
    // -1 says that no prediction exists for this encoding. Unlike the refused update above, it is
    // a normal answer and logs nothing.
    EXPECT_EQ(e.predictPB(inputs(0, 2), {1, 1}, 1), -1);
    EXPECT_TRUE(cap.take_messages(bh::logs::error).empty());
    e.setPBEncoding(5);
    // The messages of this call and of the query after it are collected together, so their order
    // in the expected list follows the order of the two calls.
    EXPECT_FALSE(e.updatePB(1));
    EXPECT_FALSE(e.hasPBEncoding());
    EXPECT_EQ(cap.take_messages(bh::logs::error),
              (std::vector<std::string>{"Error: Invalid PB encoding (5)", "s UNKNOWN", "Error: should not be here. (5)"}));
    e.setCardEncoding(4);
    EXPECT_FALSE(e.updateCardinality(1));
    EXPECT_EQ(cap.take_messages(bh::logs::error),
              (std::vector<std::string>{"Error: Invalid cardinality encoding (4).", "s UNKNOWN"}));
}

TEST(MsatEncoder, FreshVariablesNeverCollide) {
    // On both units, variables made by different encodings before any
    // clause mentions them are distinct, and above the inputs.
    for (int kind : kinds) {
        Unit u(kind, 3);
        omsat::Encoder e(0, 1, 0, 0);
        u.attach(e);
        // The four encodings draw from one solver but keep separate objects. If each merely
        // computed the next free index without reserving it, two of them could receive the same
        // variable.
        std::vector<Lit> seen = {e.ladder.freshVariable(), e.swc.freshVariable(), e.adder.freshVariable(),
                                 e.totalizer.freshVariable()};
        for (size_t i = 0; i < seen.size(); ++i) {
            // Three inputs occupy the literals 0 to 5, so 6 is the smallest a fresh variable can
            // have.
            EXPECT_GE(seen[i], 6) << u.unit_text();
            for (size_t j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]) << u.unit_text();
        }
    }
    // Without a solver of the chosen unit a clause cannot be placed.
    bh::testing::log_capture cap;
    // This Encoder was never attached. Both units are tried, the default one and then the other,
    // and each attempt must fail with one error message instead of dereferencing a null solver.
    omsat::Encoder e(0, 1, 0, 0);
    EXPECT_FALSE(e.ladder.emitUnit(0));
    e.setSolverUnit(omsat::unit_cdst);
    EXPECT_FALSE(e.swc.emitUnit(0));
    EXPECT_EQ(cap.take_messages(bh::logs::error).size(), 2u);
}

}  // namespace
