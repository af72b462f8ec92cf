// Exact clause lists, counts and estimates of the pre-encoder and the encoders.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>
#include <set>
#include <stdexcept>

#include "framework/memory_check.h"
#include "pbl_support.h"

namespace {

using namespace pbl_test;
using PBL::Comparator;
using PBL::PBConstraint;
using PBL::PBTYPE;
using PBL::SimplePBConstraint;

class PblEncoders : public PblTest {
protected:
    // Shared with the encoders and stores built from it. A field changed in the middle of a test
    // also acts on encoders that already exist, so tests put a value back before the next block
    // relies on it.
    std::shared_ptr<PBL::PBConfigClass> config = std::make_shared<PBL::PBConfigClass>();
};

std::vector<int32_t> lits_of(const PBL::PBConstraint& c) {
    std::vector<int32_t> v;
    for (const auto& wl : c.get_weighted_literals()) v.push_back(wl.lit);
    return v;
}

// Drops order and repetition, for checks where only the set of remaining literals counts.
std::set<int32_t> lit_set(const PBL::PBConstraint& c) {
    const auto v = lits_of(c);
    return {v.begin(), v.end()};
}

// Sorts inside each clause before sorting the list; the other way round, equal clause sets could
// end up in different orders.
Clauses sorted_clauses(Clauses c) {
    for (auto& cl : c) std::sort(cl.begin(), cl.end());
    std::sort(c.begin(), c.end());
    return c;
}

TEST_F(PblEncoders, PreEncodingCases) {
    struct Row {
        std::string name;
        PBConstraint c;
        Clauses clauses;  // exact order
        PBTYPE type;
        std::set<int32_t> literals;
        // The bound of the constraint that comes back, not of the input. A >= is turned into a <=
        // over the negated literals: 3x1+2x2+x3 >= 7 becomes 3~x1+2~x2+~x3 <= 6 - 7 = -1.
        int64_t leq;
        // The expected statistic counters. One input can raise two of them: 2 <= x1+x2+x3 <= 2
        // gives one clause for its upper side and one at-most-one constraint for its lower side.
        int trivial, clause, amo, amk, pb;
    };
    const std::vector<Row> rows = {
        {"2x1+3x2<=1", PBConstraint({{1, 2}, {2, 3}}, Comparator::LEQ, 1), {{-2}, {-1}}, PBTYPE::DONTCARE, {}, 1,
         1, 0, 0, 0, 0},
        {"x1+x2+x3>=2", PBConstraint({{1, 1}, {2, 1}, {3, 1}}, Comparator::GEQ, 2), {}, PBTYPE::AMO, {-1, -2, -3}, 1,
         0, 0, 1, 0, 0},
        {"x1+x1<=1", PBConstraint({{1, 1}, {1, 1}}, Comparator::LEQ, 1), {{-1}}, PBTYPE::DONTCARE, {}, 1, 1, 0, 0, 0,
         0},
        {"x1+~x1<=1", PBConstraint({{1, 1}, {-1, 1}}, Comparator::LEQ, 1), {}, PBTYPE::DONTCARE, {}, 0, 1, 0, 0, 0, 0},
        {"3x1+2x2+x3>=7", PBConstraint({{1, 3}, {2, 2}, {3, 1}}, Comparator::GEQ, 7), {{3}, {1}, {2}, {}},
         PBTYPE::DONTCARE, {}, -1, 1, 0, 0, 0, 0},
        {"x1+x2+x3+x4<=3", PBConstraint({{1, 1}, {2, 1}, {3, 1}, {4, 1}}, Comparator::LEQ, 3),
         {{-4, -3, -2, -1}}, PBTYPE::DONTCARE, {4, 3, 2, 1}, 3, 0, 1, 0, 0, 0},
        {"3x1+5x2<=6", PBConstraint({{1, 3}, {2, 5}}, Comparator::LEQ, 6), {{-2, -1}}, PBTYPE::DONTCARE, {1, 2}, 6, 0,
         1, 0, 0, 0},
        {"2<=x1+x2+x3<=2", PBConstraint({{1, 1}, {2, 1}, {3, 1}}, Comparator::BOTH, 2), {{-3, -2, -1}}, PBTYPE::AMO,
         {-1, -2, -3}, 1, 0, 1, 1, 0, 0},
        {"0<=2x1+x2<=3", PBConstraint({{1, 2}, {2, 1}}, Comparator::BOTH, 3, 0), {}, PBTYPE::DONTCARE, {-1, -2}, 3, 1,
         0, 0, 0, 0},
        // The merge leaves the count of 5 literals; the zero weight it makes lowers it to 4, not 3 = leq + 1.
        {"x1+~x1+x2+x3+x4<=3", PBConstraint({{1, 1}, {-1, 1}, {2, 1}, {3, 1}, {4, 1}}, Comparator::LEQ, 3), {},
         PBTYPE::AMK, {2, 3, 4}, 2, 0, 0, 0, 1, 0},
        {"x1+x2+x3<=2 with x4", PBConstraint({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, Comparator::LEQ, 3), {},
         PBTYPE::AMK, {1, 2, 3, 4, 5}, 3, 0, 0, 0, 1, 0},
        {"2x1+x2+x3<=2", PBConstraint({{1, 2}, {2, 1}, {3, 1}}, Comparator::LEQ, 2), {}, PBTYPE::PB, {1, 2, 3}, 2, 0, 0,
         0, 0, 1},
    };
    for (const Row& r : rows) {
        // Statistic, encoder and store are new for each row, so that counts and clauses do not add
        // up over the rows.
        PBL::statistic st;
        PBL::PreEncoder pe(config, &st);
        PBL::VectorClauseDatabase db(config);
        const SimplePBConstraint s = pe.pre_encode(r.c, db);
        EXPECT_EQ(*db.get_clauses(), r.clauses) << r.name;
        EXPECT_EQ(s.get_type(), r.type) << r.name;
        EXPECT_EQ(lit_set(s), r.literals) << r.name;
        EXPECT_EQ(s.get_leq(), r.leq) << r.name;
        // The extra parentheses keep the commas of the braced lists from being read as separators
        // of macro arguments.
        EXPECT_EQ((std::vector<int>{st.trivial, st.clause, st.amo, st.amk, st.pb}),
                  (std::vector<int>{r.trivial, r.clause, r.amo, r.amk, r.pb}))
            << r.name;
        EXPECT_TRUE(db.get_conditionals().empty()) << r.name;
    }
    // literals sorted by weight, largest first; max weight and sum filled
    PBL::PreEncoder pe(config, nullptr);
    PBL::VectorClauseDatabase db(config);
    // -2x3 is rewritten as 2~x3 - 2, which raises the bound from 3 to 5. The weights are then 4, 2
    // and 1, with sum 7 and maximum 4.
    const SimplePBConstraint s = pe.pre_encode(PBConstraint({{1, 1}, {2, 4}, {3, -2}}, Comparator::LEQ, 3), db);
    EXPECT_EQ(lits_of(s), (std::vector<int32_t>{2, -3, 1}));
    EXPECT_EQ(s.get_leq(), 5);
    EXPECT_EQ(s.get_max_sum(), 7);
    EXPECT_EQ(s.get_max_weight(), 4);
}

TEST_F(PblEncoders, PreEncodingUnderConditional) {
    PBL::PreEncoder pe(config, nullptr);
    PBL::VectorClauseDatabase db(config);
    // There are two sources of conditions: 11 belongs to the store and 9 to the constraint. Each
    // clause gets both, negated, so it only binds when 9 and 11 are true.
    db.add_conditional(11);
    PBConstraint c({{1, 1}, {2, 1}}, Comparator::LEQ, -1);
    c.add_conditional(9);
    const SimplePBConstraint s = pe.pre_encode(c, db);
    // every literal is heavy under a negative bound, then the empty clause
    EXPECT_EQ(*db.get_clauses(), (Clauses{{-2, -11, -9}, {-1, -11, -9}, {-11, -9}}));
    // The store is back to its own condition, and the constraint's condition travels on with the
    // result. If 9 stayed in the store, it would also weaken every clause added later.
    EXPECT_EQ(db.get_conditionals(), (std::vector<int32_t>{11}));
    EXPECT_EQ(s.get_conditionals(), (std::vector<int32_t>{9}));
    EXPECT_TRUE(db.is_set_to_unsat());
}

// Runs one AMO encoder on the literals 1..n (comparator and lower bound given).
Clauses amo_clauses(PBL::Encoder& e, int n, Comparator cmp, int64_t geq, int32_t first, int32_t* next = nullptr) {
    std::vector<PBL::WeightedLit> lits;
    for (int i = 1; i <= n; ++i) lits.emplace_back(i, 1);
    // The first two arguments are the sum of the weights and the largest weight, here n and 1.
    // They must fit the literals, since nothing has gone through the pre-encoder.
    const SimplePBConstraint s(n, 1, PBTYPE::AMO, lits, cmp, 1, geq);
    PBL::VectorClauseDatabase db(std::make_shared<PBL::PBConfigClass>());
    // The first free variable has to lie above n, or the helper variables would collide with the
    // literals.
    PBL::AuxVarManager aux(first);
    e.encode(s, db, aux);
    if (next) *next = aux.next_var;
    return *db.get_clauses();
}

TEST_F(PblEncoders, AtMostOneExamples) {
    PBL::Naive_amo_encoder naive(config);
    // The lower bound of 1 adds the clause over all literals in front of the three pairs.
    EXPECT_EQ(amo_clauses(naive, 3, Comparator::BOTH, 1, 4), (Clauses{{1, 2, 3}, {-1, -2}, {-1, -3}, {-2, -3}}));
    PBL::AMO_Encoder nested(config);
    const Clauses n5 = amo_clauses(nested, 5, Comparator::LEQ, 0, 6);
    // Variable 6 splits the five literals into two groups: at most one of {1, 2, 6} takes 3
    // clauses and at most one of {3, 4, 5, -6} takes 6. If 1 is true, 6 must be false, so -6 is
    // true and rules out 3, 4 and 5.
    EXPECT_EQ(n5, (Clauses{{-1, -2}, {-1, -6}, {-2, -6}, {-3, -4}, {-3, -5}, {-3, 6}, {-4, -5}, {-4, 6}, {-5, 6}}));
    std::vector<PBL::WeightedLit> five;
    for (int i = 1; i <= 5; ++i) five.emplace_back(i, 1);
    EXPECT_EQ(nested.cost_estimate(SimplePBConstraint(5, 1, PBTYPE::AMO, five, Comparator::LEQ, 1)),
              static_cast<int64_t>(n5.size()));
    PBL::Binary_AMO_Encoder binary(config);
    // Variables 4 and 5 hold a code for the true literal. Literal 1 needs only 5 to be false,
    // while 2 and 3 both set 5 and differ in 4, so five clauses do instead of six.
    EXPECT_EQ(amo_clauses(binary, 3, Comparator::LEQ, 0, 4), (Clauses{{-1, -5}, {-2, 4}, {-2, 5}, {-3, -4}, {-3, 5}}));
    PBL::BDD_Seq_Amo ladder(config);
    // Variable 3 passes the news along: 1 sets it, and once it is set 2 must be false.
    EXPECT_EQ(amo_clauses(ladder, 2, Comparator::LEQ, 0, 3), (Clauses{{3, -1}, {-3, -2}}));
    PBL::commander_encoding commander(config);
    // Variable 5 true empties the group {1, 2, 3} and variable 6 true empties {4}. The clause {5,
    // 6} demands that at least one group is empty, and the three pairs keep the first group to one
    // literal.
    EXPECT_EQ(amo_clauses(commander, 4, Comparator::LEQ, 0, 5),
              (Clauses{{-1, -2}, {-1, -3}, {-2, -3}, {-5, -1}, {-5, -2}, {-5, -3}, {-6, -4}, {5, 6}, {-5, -6}}));
    PBL::k_Product kproduct(config);
    int32_t next = 0;
    const Clauses k10 = amo_clauses(kproduct, 10, Comparator::LEQ, 0, 11, &next);
    EXPECT_EQ(next, 18);  // dimensions of 4 and 3 variables
    // Two clauses tie each of the 10 literals to a row and a column; the pairs among 4 rows and
    // among 3 columns add 6 and 3.
    EXPECT_EQ(k10.size(), 20u + 6u + 3u);
    EXPECT_EQ(k10[0], (std::vector<int32_t>{-1, 11}));
    EXPECT_EQ(k10[1], (std::vector<int32_t>{-1, 15}));
    // Literal 10 has index 9 in a grid with 4 variables 11 to 14 on one side and 3 variables 15 to
    // 17 on the other: 9 mod 4 = 1 gives 12, and 9 / 4 = 2 gives 17.
    EXPECT_EQ(k10[18], (std::vector<int32_t>{-10, 12}));
    EXPECT_EQ(k10[19], (std::vector<int32_t>{-10, 17}));

    // a single literal: only the exactly-one unit
    for (PBL::Encoder* e : std::vector<PBL::Encoder*>{&naive, &nested, &binary, &ladder, &commander, &kproduct}) {
        EXPECT_TRUE(amo_clauses(*e, 1, Comparator::LEQ, 0, 2).empty());
        EXPECT_EQ(amo_clauses(*e, 1, Comparator::BOTH, 1, 2), (Clauses{{1}}));
    }
}

TEST_F(PblEncoders, AtMostOneEstimates) {
    PBL::PB2CNF p(config);
    // The columns of the expected rows follow this order, so a new entry needs a number at the
    // same place in each row.
    const std::vector<PBL::Encoder*> order = {&p.naive_amo_encoder,    &p.amo_encoder,       &p.bdd_seq_amo_encoder,
                                              &p.bimander_amo_encoder, &p.commander_encoder, &p.k_product_encoder,
                                              &p.binary_amo_encoder};
    const std::vector<std::pair<int, std::vector<int64_t>>> rows = {
        {10, {55, 24, 26, 35, 28, 35, 40}},
        {50, {1275, 144, 146, 275, 168, 131, 300}},
    };
    // The cheapest choice depends on the size: at 10 literals it is the second encoder with 24, at
    // 50 the product encoder with 131.
    for (const auto& [n, want] : rows) {
        std::vector<PBL::WeightedLit> lits;
        for (int i = 1; i <= n; ++i) lits.emplace_back(i, 1);
        const SimplePBConstraint s(n, 1, PBTYPE::AMO, lits, Comparator::LEQ, 1);
        std::vector<int64_t> got;
        for (PBL::Encoder* e : order) got.push_back(e->cost_estimate(s));
        EXPECT_EQ(got, want) << n;
    }
    const SimplePBConstraint one(1, 1, PBTYPE::AMO, {{1, 1}}, Comparator::LEQ, 1);
    // The ladder's numbers above, 26 and 146, both fit 3n - 4, which drops below zero for a single
    // literal. An estimate is thus not bound to be a real clause count.
    EXPECT_LT(p.bdd_seq_amo_encoder.cost_estimate(one), 0);
}

TEST_F(PblEncoders, EncoderParametersBelowDomain) {
    config->commander_encoding_k = 1;
    config->k_product_k = 0;
    config->k_product_minimum_lit_count_for_splitting = 2;
    config->bimander_m_is = PBL::BIMANDER_M_IS::FIXED;
    config->bimander_m = 0;
    PBL::commander_encoding commander(config);
    PBL::k_Product kproduct(config);
    PBL::Bimander_amo_encoding bimander(config);
    // Empties the captured log after the encoders are built, so the warnings checked below must
    // come from the encode calls.
    take_messages();
    for (PBL::Encoder* e : std::vector<PBL::Encoder*>{&commander, &kproduct, &bimander}) {
        // The clause lists are not fixed here, only their meaning: all 32 assignments of the five
        // literals are tried, and those with at most one true literal must be the satisfiable
        // ones.
        const Clauses c = amo_clauses(*e, 5, Comparator::LEQ, 0, 6);
        EXPECT_EQ(projection_mismatches(c, 5, max_var_of(c, 5),
                                        [](uint64_t m) { return __builtin_popcountll(m) <= 1; }),
                  0);
    }
    EXPECT_TRUE(logged({"c warning: commander_encoding_k 1 is below 2, 2 is used",
                        "c warning: k_product_k 0 is below 2, 2 is used",
                        "c warning: bimander_m 0 is below 1, 1 is used"}));
    // The replacement is used for the encoding only; the value the user configured is not
    // overwritten.
    EXPECT_EQ(config->commander_encoding_k, 1);  // stored unchanged
}

TEST_F(PblEncoders, BddExamples) {
    PBL::BDD_Encoder bdd(config);
    {
        // 3x1+2x2+x3 <= 3. Variable 4 is the constant true, 6 the root and 5 the node reached when
        // 1 is true. That leaves a bound of 0, so 5 forbids both 2 and 3. With 1 false the rest
        // sums to at most 3 and needs no clause.
        const SimplePBConstraint s(6, 3, PBTYPE::PB, {{1, 3}, {2, 2}, {3, 1}}, Comparator::LEQ, 3);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(4);
        bdd.encode(s, db, aux);
        EXPECT_EQ(*db.get_clauses(), (Clauses{{4}, {-3, -5}, {-2, -5}, {5, -1, -6}, {6}}));
        EXPECT_EQ(bdd.cost_estimate(s), 5);
        // The recursive way of building the diagram must give the same clauses in the same order.
        // The flag is read at encoding time, so the encoder built above follows it, and it is
        // reset for the blocks below.
        config->use_recursive_bdd_test = true;
        PBL::VectorClauseDatabase db2(config);
        PBL::AuxVarManager aux2(4);
        bdd.encode(s, db2, aux2);
        EXPECT_EQ(*db2.get_clauses(), *db.get_clauses());
        config->use_recursive_bdd_test = false;
    }
    {
        // 2x1+x2 = 2 has the one solution x1 true and x2 false, and the clauses of root 4 state
        // just that: {-4, 1} and {-4, -2}.
        const SimplePBConstraint s(3, 2, PBTYPE::PB, {{1, 2}, {2, 1}}, Comparator::BOTH, 2, 2);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(3);
        bdd.encode(s, db, aux);
        EXPECT_EQ(*db.get_clauses(), (Clauses{{3}, {-4, -1, -2}, {-4, 1}, {-4, -2}, {4}}));
    }
    {
        // The bound 5 is above the sum 3, so the root is the constant true itself. The clause that
        // defines the constant carries no condition, while the one that asserts the root does.
        SimplePBConstraint s(3, 2, PBTYPE::PB, {{1, 2}, {2, 1}}, Comparator::LEQ, 5);
        s.add_conditional(9);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(3);
        bdd.encode(s, db, aux);
        EXPECT_EQ(*db.get_clauses(), (Clauses{{3}, {3, -9}}));
        // At least 4 is out of reach for a sum of at most 3, so the root is the constant false and
        // {-3} contradicts {3}.
        SimplePBConstraint high(3, 2, PBTYPE::PB, {{1, 2}, {2, 1}}, Comparator::BOTH, 5, 4);
        PBL::VectorClauseDatabase db2(config);
        PBL::AuxVarManager aux2(3);
        bdd.encode(high, db2, aux2);
        EXPECT_EQ(*db2.get_clauses(), (Clauses{{3}, {-3}}));
    }
    {
        // budget: estimate -1 when the node clauses exceed the limit
        std::vector<PBL::WeightedLit> lits;
        for (int i = 1; i <= 12; ++i) lits.emplace_back(i, i);
        const SimplePBConstraint s(78, 12, PBTYPE::PB, lits, Comparator::LEQ, 30);
        const int64_t full = bdd.cost_estimate(s);
        EXPECT_GT(full, 20);
        config->max_clauses_per_constraint = 10;
        EXPECT_EQ(bdd.cost_estimate(s), -1);
        config->max_clauses_per_constraint = 1000000;
    }
}

TEST_F(PblEncoders, SequentialWeightCounter) {
    PBL::SWC_Encoder swc(config);
    const SimplePBConstraint leq(3, 2, PBTYPE::PB, {{1, 2}, {2, 1}}, Comparator::LEQ, 2);
    PBL::VectorClauseDatabase db(config);
    PBL::AuxVarManager aux(3);
    swc.encode(leq, db, aux);
    // Variable s(i, j) means that the first i literals weigh at least j: 3 and 4 are s(1, 1) and
    // s(1, 2), 5 and 6 are s(2, 1) and s(2, 2). Literal 1 has weight 2 and sets both 3 and 4. The
    // last clause stops the overflow: with 4 true, adding literal 2 would give 3.
    EXPECT_EQ(*db.get_clauses(), (Clauses{{-3, 5}, {-4, 6}, {-1, 3}, {-1, 4}, {-2, 5}, {-3, -2, 6}, {-4, -2}}));
    SimplePBConstraint both(3, 2, PBTYPE::PB, {{1, 2}, {2, 1}}, Comparator::BOTH, 2, 1);
    both.add_conditional(9);
    PBL::VectorClauseDatabase db2(config);
    PBL::AuxVarManager aux2(3);
    swc.encode(both, db2, aux2);
    // A lower bound needs the counter in both directions, hence the added clauses that draw
    // conclusions from a true counter variable. The condition 9 is found on the two bound clauses
    // only, so the counter itself holds whether or not the condition does.
    EXPECT_EQ(*db2.get_clauses(), (Clauses{{-3, 5},
                                           {-4, 6},
                                           {-1, 3},
                                           {-1, 4},
                                           {-2, 5},
                                           {-3, -2, 6},
                                           {-5, 2, 3},
                                           {-6, 2, 4},
                                           {-6, 4, 3},
                                           {-3, 1},
                                           {-4, 1},
                                           {-4, -2, -9},
                                           {5, -9}}));
    EXPECT_EQ(swc.cost_estimate(both), 2 * swc.cost_estimate(leq));
    // With the lighter weight first, x1 alone can never reach 2, so s(1, 2) = 4 gets the unit
    // {-4}. Literal 2 weighs 2 and may not join a sum that has reached 1, which is {-3, -2}.
    const SimplePBConstraint light(3, 2, PBTYPE::PB, {{1, 1}, {2, 2}}, Comparator::LEQ, 2);
    PBL::VectorClauseDatabase db3(config);
    PBL::AuxVarManager aux3(3);
    swc.encode(light, db3, aux3);
    EXPECT_EQ(db3.get_clauses()->back(), (std::vector<int32_t>{-3, -2}));
    EXPECT_EQ((*db3.get_clauses())[db3.get_clauses()->size() - 2], (std::vector<int32_t>{-4}));

    // incremental: x1+x2+x3 <= 3, outputs s(3,1..3) = 10, 11, 12
    auto inc = std::make_shared<PBL::IncSimplePBConstraint>(3, 1, 0, PBTYPE::AMK,
                                                            std::vector<PBL::WeightedLit>{{1, 1}, {2, 1}, {3, 1}},
                                                            Comparator::LEQ, 3);
    PBL::VectorClauseDatabase db4(config);
    PBL::AuxVarManager aux4(4);
    swc.encode_incremental(inc, db4, aux4);
    ASSERT_TRUE(inc->incremental_data);
    // Marks where the counter ends, so that only the clauses of the new bounds are compared.
    const size_t before = db4.get_clauses()->size();
    // A new bound costs one clause on the finished counter. At most 1 denies s(3, 2) = 11 under
    // the condition 7, and at least 2 demands the same variable.
    inc->incremental_data->encode_new_leq(1, db4, aux4, {7});
    inc->incremental_data->encode_new_geq(2, db4, aux4, {});
    const Clauses tail(db4.get_clauses()->begin() + static_cast<std::ptrdiff_t>(before), db4.get_clauses()->end());
    EXPECT_EQ(tail, (Clauses{{-11, -7}, {11}}));
    EXPECT_EQ(swc.incremental_cost_estimate(inc), 36);
}

TEST_F(PblEncoders, AdderExamples) {
    PBL::AdderEncoding adder(config);
    {
        // One full adder over the three literals makes 4 the sum bit and 5 the carry, which takes
        // 20 clauses. At most 1 then only has to forbid the carry, worth 2.
        const SimplePBConstraint s(3, 1, PBTYPE::AMO, {{1, 1}, {2, 1}, {3, 1}}, Comparator::LEQ, 1);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(4);
        adder.encode(s, db, aux);
        ASSERT_EQ(db.get_clauses()->size(), 21u);
        EXPECT_EQ(db.get_clauses()->front(), (std::vector<int32_t>{1, 2, 3, -4}));
        EXPECT_EQ(db.get_clauses()->back(), (std::vector<int32_t>{-5}));
        EXPECT_EQ(aux.next_var, 6);
    }
    {
        // Both bounds are 2, binary 10, so the sum bit 3 must be false and the carry 4 true. The
        // seven clauses before these two belong to the adder.
        SimplePBConstraint s(2, 1, PBTYPE::AMK, {{1, 1}, {2, 1}}, Comparator::BOTH, 2, 2);
        s.add_conditional(8);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(3);
        adder.encode(s, db, aux);
        const Clauses& c = *db.get_clauses();
        ASSERT_EQ(c.size(), 9u);
        EXPECT_EQ(c[7], (std::vector<int32_t>{-3, -8}));
        EXPECT_EQ(c[8], (std::vector<int32_t>{4, -8}));
    }
    {
        // 2x1 + 3x2 <= 4: three buckets, outputs (x2, sum, carry)
        auto s = std::make_shared<PBL::IncSimplePBConstraint>(5, 3, 0, PBTYPE::PB,
                                                              std::vector<PBL::WeightedLit>{{1, 2}, {2, 3}},
                                                              Comparator::LEQ, 4);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(3);
        adder.encode_incremental(s, db, aux);
        // The pointer is borrowed from the constraint, which keeps ownership of the incremental
        // data, so it may not outlive s.
        auto* data = dynamic_cast<PBL::AdderEncoding::AdderIncData*>(s->incremental_data.get());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->outputs, (std::vector<int32_t>{2, 3, 4}));
        const size_t before = db.get_clauses()->size();
        // Three output bits reach at most 7, so neither 7 nor 100 restricts anything and no clause
        // is added.
        data->encode_new_leq(7, db, aux, {});
        data->encode_new_leq(100, db, aux, {});
        EXPECT_EQ(db.get_clauses()->size(), before);
    }
    std::vector<int32_t> d;
    PBL::AdderEncoding::num_to_bits(d, 3, 5);
    EXPECT_EQ(d, (std::vector<int32_t>{1, 0, 1}));
    // 9 does not fit into two bits and comes out as 3, all ones, not as its low bits 01. The
    // vector is used again from the call above and must lose its third entry.
    PBL::AdderEncoding::num_to_bits(d, 2, 9);
    EXPECT_EQ(d, (std::vector<int32_t>{1, 1}));
    // Even a constraint without literals gets this number, so it is a fixed mark and not a clause
    // count.
    const SimplePBConstraint any;
    EXPECT_EQ(adder.cost_estimate(any), 999999);
}

TEST_F(PblEncoders, NetworkEstimatesAndBases) {
    PBL::SortingNetworks sn(config);
    PBL::BinaryMerge bm(config);
    std::vector<PBL::WeightedLit> lits;
    // Weights 6, 2, 2, 2, 2 with sum 14, in line with the first two constructor arguments below.
    for (int i = 1; i <= 5; ++i) lits.emplace_back(i, i == 1 ? 6 : 2);
    const SimplePBConstraint leq(14, 6, PBTYPE::PB, lits, Comparator::LEQ, 10);
    const SimplePBConstraint both(14, 6, PBTYPE::PB, lits, Comparator::BOTH, 10, 3);
    EXPECT_EQ(bm.cost_estimate(leq), 240);
    // The binary merge has no estimate for a constraint with two bounds and reports that with -1,
    // while the sorting networks give their large fixed number.
    EXPECT_EQ(bm.cost_estimate(both), -1);
    EXPECT_EQ(sn.cost_estimate(both), 999999);
    struct Base {
        std::vector<int64_t> weights;
        std::vector<int32_t> base;
        int64_t cost;
    };
    // The cost is the sum of all digits when the weights are written in the mixed base. With base
    // 3 the weights 3, 5, 7 are 1*3+0, 1*3+2 and 2*3+1, which gives 1 + 3 + 3 = 7. With base 5, 2
    // the weight 10 costs 1 and 15 = 10 + 5 costs 2.
    const std::vector<Base> bases = {
        {{3, 5, 7}, {3}, 7}, {{1, 2, 4, 8}, {2, 2, 2}, 4}, {{6, 6, 6}, {2, 3}, 3}, {{10, 15}, {5, 2}, 3}};
    for (const Base& b : bases) {
        int64_t cost = 0;
        EXPECT_EQ(sn.best_base(b.weights, &cost), b.base);
        EXPECT_EQ(cost, b.cost);
    }
}

TEST_F(PblEncoders, FrontEndChoicesAndErrors) {
    PBL::PB2CNF p(config);
    {
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(4);
        p.encode(PBConstraint({{1, 1}, {2, 1}, {3, 1}}, Comparator::LEQ, 1), db, aux);
        EXPECT_EQ(p.get_statistic()->amo_encodings, 1);
        EXPECT_EQ(p.get_pre_encoder_statistic()->amo, 1);
        // nested (estimate 3) is the cheapest: three pairwise clauses, no variable
        EXPECT_EQ(sorted_clauses(*db.get_clauses()), (Clauses{{-3, -2}, {-3, -1}, {-2, -1}}));
        EXPECT_EQ(aux.next_var, 4);
    }
    {
        config->amo_encoder = static_cast<PBL::PB2CNF_AMO_Encoder>(9);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(7);
        // Six literals are split by variable 7 into two groups of three plus 7 or its negation.
        // Each group of four needs 6 pairs, which makes 12 clauses and one new variable.
        p.encode(PBConstraint({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, Comparator::LEQ, 1), db, aux);
        EXPECT_EQ(db.get_clauses()->size(), 12u);  // nested over six: N(4) + N(4)
        EXPECT_EQ(aux.next_var, 8);
        config->amo_encoder = PBL::PB2CNF_AMO_Encoder::BEST;
    }
    {
        // With a limit of 0 no encoding of this constraint is accepted. The encoder reports that
        // in the log and leaves the store empty instead of throwing.
        config->max_clauses_per_constraint = 0;
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(4);
        take_messages();
        p.encode(PBConstraint({{1, 2}, {2, 3}, {3, 1}}, Comparator::BOTH, 4, 2), db, aux);
        EXPECT_TRUE(logged({"c [PBL] error: could not encode a constraint", "c [PBL] current constraint: ",
                            "3 x2 +2 x1 +1 x3 >= 2 =< 4 "}));
        EXPECT_TRUE(db.get_clauses()->empty());
        config->max_clauses_per_constraint = 1000000;
    }
    take_messages();
    // The weights and literals differ in number, and 0 is the answer for that error. A successful
    // call returns the highest variable in use, as in the next call: with 4 as the first free
    // variable and none taken, the answer is 3.
    EXPECT_EQ(p.encode_geq({1, 2, 3}, {1, 2}, 1, {}, 3), 0);
    EXPECT_TRUE(logged({"c [PBL] error: size of weights differ from size of literals, can not encode constraint"}));
    const Clauses given = {{1, 2}};
    EXPECT_EQ(p.encode_at_most_k({1, 2, 3}, 1, given, 4), 3);
    EXPECT_EQ(p.encode_at_most_k({1, 2, 3, 4, 5, 6, 7, 8}, 1, given, 9), 9 + 2);  // nested over eight: two splits
    EXPECT_EQ(given, (Clauses{{1, 2}}));
    EXPECT_EQ(p.encode_at_least_K({1, 2}, 1, {}, 3), 2);
    // The clauses made are handed out, without the given ones.
    Clauses made = {{9}};
    EXPECT_EQ(p.encode_at_most_k({1, 2, 3}, 1, given, 4, &made), 3);
    ASSERT_EQ(made.size(), 4u);
    // The output list is added to and not replaced, so the clause put in beforehand is still the
    // first one.
    EXPECT_EQ(made[0], (std::vector<int32_t>{9}));
    for (size_t i = 1; i < made.size(); ++i) EXPECT_EQ(made[i].size(), 2u);
    made.clear();
    // The sum cannot exceed 5, so no clause is made and the highest variable stays 2.
    EXPECT_EQ(p.encode_leq({1, 1}, {1, 2}, 5, given, 3, &made), 2);
    EXPECT_TRUE(made.empty());
}

// The clause store asks the memory check before it doubles past the growth
// threshold; a refusal keeps the clauses stored so far and ends the encoding.
TEST_F(PblEncoders, ClauseStoreGrowthAsksForRoom) {
    PBL::VectorClauseDatabase db(config);
    // The ceiling applies to the whole process, so the old value is kept and put back before the
    // checks. Tests that run later would otherwise be refused memory.
    const std::size_t saved = bh::sys::reserve_ceiling();
    bh::sys::set_reserve_ceiling(bh::sys::growth_check_bytes);
    take_messages();
    size_t stored = 0;
    try {
        // The loop ends only through the exception. The counter goes up after a clause has been
        // stored, so it equals the number of clauses in the store when the refused one throws. The
        // literals cycle through 1 to 1000, which lets the last clause be worked out from the
        // counter.
        for (;; ++stored) db.add_clause({static_cast<int32_t>(stored % 1000) + 1});
    } catch (const std::bad_alloc&) {
    }
    bh::sys::set_reserve_ceiling(saved);
    // Shows that the refusal came from growth of a large store and not from one of the first
    // clauses.
    EXPECT_GT(stored, 100000u);
    EXPECT_EQ(db.get_clauses()->size(), stored);
    EXPECT_EQ(db.get_clauses()->back(), (std::vector<int32_t>{static_cast<int32_t>((stored - 1) % 1000) + 1}));
    EXPECT_TRUE(logged({"c [PBL] error: not enough memory for more clauses"}));
    // The refusal is not lasting: once the ceiling is back, the same store takes clauses again.
    db.add_clause({1});
    EXPECT_EQ(db.get_clauses()->size(), stored + 1);
}

TEST_F(PblEncoders, Approximation) {
    config->just_approximate = true;
    PBL::PB2CNF p(config);
    PBL::PreEncoder pe(config, nullptr);
    PBL::VectorClauseDatabase scratch(config);
    // The approximation works on a constraint that has been through the pre-encoder, so its
    // literals arrive sorted by weight. The clauses of that step are of no interest and go into a
    // scratch store.
    const SimplePBConstraint s = pe.pre_encode(PBConstraint({{1, 3}, {2, 5}, {3, 2}}, Comparator::LEQ, 6), scratch);
    // The weights and the bound are scaled by the same factor, 200: the largest weight 5 becomes
    // 1000, 3 becomes 600, 2 becomes 400 and the bound 6 becomes 1200.
    const PBConstraint a = p.approximate(s);
    std::vector<std::pair<int32_t, int64_t>> got;
    for (const auto& wl : a.get_weighted_literals()) got.emplace_back(wl.lit, wl.weight);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int64_t>>{{2, 1000}, {1, 600}, {3, 400}}));
    EXPECT_EQ(a.get_leq(), 1200);
    EXPECT_EQ(a.get_comparator(), Comparator::LEQ);

    PBL::VectorClauseDatabase db(config);
    PBL::AuxVarManager aux(3);
    take_messages();
    p.encode(PBConstraint({{1, 3}, {2, 5}}, Comparator::LEQ, 6), db, aux);
    EXPECT_EQ(*db.get_clauses(), (Clauses{{-2, -1}, {-2, -1}}));
    EXPECT_TRUE(logged({"c warning, approximation is experimental code"}));
    // nothing left: no scaling, no contradiction
    PBL::VectorClauseDatabase db2(config);
    p.encode(PBConstraint({{1, 2}}, Comparator::LEQ, 5), db2, aux);
    EXPECT_TRUE(db2.get_clauses()->empty());
    EXPECT_FALSE(db2.is_set_to_unsat());
}

// Records each call as one line of text, in the order of arrival, so a test can see which native
// interface was used and with what arguments.
struct NativeSolver : PBL::PBSATSolver {
    std::vector<std::string> calls;
    void add_clause(const std::vector<int32_t>& c) override { calls.push_back("clause " + text_of(Clauses{c})); }
    void add_at_most_k(const std::vector<int32_t>& l, int32_t k) override {
        calls.push_back("amk " + text_of(Clauses{l}) + " " + std::to_string(k));
    }
    void add_pb_leq(const std::vector<int32_t>& l, const std::vector<int64_t>& w, int64_t k, int32_t zero) override {
        std::string ws;
        for (int64_t x : w) ws += std::to_string(x) + ",";
        calls.push_back("pb " + text_of(Clauses{l}) + " " + ws + " " + std::to_string(k) + " " + std::to_string(zero));
    }
};

TEST_F(PblEncoders, EncodeToSolver) {
    PBL::PB2CNF p(config);
    NativeSolver s;
    PBL::AuxVarManager aux(10);
    // With 0 as the last argument, cardinality and weighted constraints go to the solver's own
    // interfaces. With 100 further down, the same constraint arrives as three clauses.
    p.encode_to_solver(PBConstraint({{1, 1}, {2, 1}, {3, 1}}, Comparator::LEQ, 1), s, aux, 0);
    p.encode_to_solver(PBConstraint({{1, 2}, {2, 3}, {3, 1}}, Comparator::LEQ, 4), s, aux, 0);
    // A negative bound is settled by the pre-encoder, so it arrives as clauses even here: two
    // units and the empty clause. Together with the two native calls that makes five.
    p.encode_to_solver(PBConstraint({{1, 1}, {2, 1}}, Comparator::LEQ, -1), s, aux, 0);
    ASSERT_EQ(s.calls.size(), 5u);
    EXPECT_EQ(s.calls[0].substr(0, 4), "amk ");
    EXPECT_EQ(s.calls[0].substr(s.calls[0].size() - 2), " 1");
    // Literals and weights are passed on in the order of the pre-encoder, heaviest first, so
    // 2x1+3x2+x3 shows up as literals 2, 1, 3 with weights 3, 2, 1.
    EXPECT_EQ(s.calls[1], "pb (2,1,3) 3,2,1, 4 0");
    EXPECT_EQ(s.calls[2], "clause (-2)");
    EXPECT_EQ(s.calls[3], "clause (-1)");
    EXPECT_EQ(s.calls[4], "clause ()");
    s.calls.clear();
    // The native interface knows upper bounds only, so a constraint with two bounds takes two
    // calls.
    p.encode_to_solver(PBConstraint({{1, 2}, {2, 3}, {3, 1}, {4, 2}}, Comparator::BOTH, 5, 3), s, aux, 0);
    ASSERT_EQ(s.calls.size(), 2u);
    EXPECT_EQ(s.calls[0].substr(0, 3), "pb ");
    EXPECT_EQ(s.calls[1].substr(0, 3), "pb ");
    // with room: clauses only
    s.calls.clear();
    config->print_used_encodings = true;
    take_messages();
    p.encode_to_solver(PBConstraint({{1, 1}, {2, 1}, {3, 1}}, Comparator::LEQ, 1), s, aux, 100);
    EXPECT_EQ(s.calls.size(), 3u);
    for (const auto& c : s.calls) EXPECT_EQ(c.substr(0, 7), "clause ");
    const auto m = take_messages();
    EXPECT_EQ(m.back(), "c debug: encoded in clauses");
}

// Cardinality networks: the cost tables are process-wide, so the exact lists
// are checked in a fresh process whose tables start empty.
void expect_in_fresh_process(void (*check)()) {
    // In this style the child process runs the test program again from its start instead of going
    // on as a copy of the parent. A copy would bring along the cost tables that earlier tests have
    // filled.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            check();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Reports to stderr and through its result, because a failed EXPECT in the child process would not
// reach the parent.
bool same(const Clauses& got, const Clauses& want, const char* what) {
    if (got == want) return true;
    std::cerr << what << ": got " << text_of(got) << " want " << text_of(want) << std::endl;
    return false;
}

void card_examples() {
    // Collects the results with &=, so one wrong list does not keep the later blocks from being
    // checked and printed.
    bool ok = true;
    auto config = std::make_shared<PBL::PBConfigClass>();
    PBL::CardEncoding card(config);
    {
        // Each pair of new variables sorts one more literal in: 5, 7 and 9 mean at least one true,
        // 6, 8 and 10 at least two. If 1 and 3 are true, 3 sets 5, 5 sets 7, and 1 with 7 sets 10,
        // which the last clause forbids.
        const SimplePBConstraint s(4, 1, PBTYPE::AMO, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, Comparator::LEQ, 1);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(5);
        card.encode(s, db, aux);
        ok &= same(*db.get_clauses(),
                   {{-3, 5}, {-4, 5}, {-3, -4, 6}, {-2, 7}, {-5, 7}, {-6, 8}, {-2, -5, 8}, {-1, 9}, {-7, 9}, {-8, 10},
                    {-1, -7, 10}, {-10}},
                   "at most 1 of 4");
        ok &= aux.next_var == 11;
    }
    {
        // At most 2 of 3 means that at least one literal is false. Variable 5 is asserted: either
        // 1 is false, or 4 holds and then 2 and 3 are not both true.
        const SimplePBConstraint s(3, 1, PBTYPE::AMK, {{1, 1}, {2, 1}, {3, 1}}, Comparator::LEQ, 2);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(4);
        card.encode(s, db, aux);
        ok &= same(*db.get_clauses(), {{-4, -2, -3}, {-5, -1, 4}, {5}}, "at most 2 of 3");
    }
    {
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(4);
        std::vector<int32_t> out;
        // Output i is true as soon as i + 1 inputs are true. In this direction the clauses only
        // force outputs to true; the block below uses both directions and gets three more clauses
        // that lead from outputs back to inputs.
        PBL::Sorting::sort(3, {1, 2, 3}, db, aux, out, PBL::Sorting::Impl_Dir::INPUT_TO_OUTPUT);
        ok &= same(*db.get_clauses(), {{-1, 4}, {-2, 4}, {-1, -2, 5}, {-3, 4}, {-1, -3, 5}, {-2, -3, 5}, {-1, -2, -3, 6}},
                   "direct sorter");
        ok &= out == std::vector<int32_t>{4, 5, 6};
    }
    {
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(3);
        std::vector<int32_t> out;
        PBL::Sorting::sort(2, {1, 2}, db, aux, out, PBL::Sorting::Impl_Dir::BOTH);
        ok &= same(*db.get_clauses(), {{-1, 3}, {-2, 3}, {-1, -2, 4}, {-3, 1, 2}, {-4, 1}, {-4, 2}}, "comparator");
    }
    {
        std::vector<PBL::WeightedLit> five;
        for (int i = 1; i <= 5; ++i) five.emplace_back(i, 1);
        // Exactly 2 of 5 is compared with a sorter built separately. Both start at variable 6, so
        // their variables carry the same numbers. The bounds follow in this order: the third
        // output false, then the first two true.
        const SimplePBConstraint s(5, 1, PBTYPE::AMK, five, Comparator::BOTH, 2, 2);
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(6);
        card.encode(s, db, aux);
        PBL::VectorClauseDatabase net(config);
        PBL::AuxVarManager aux2(6);
        std::vector<int32_t> y;
        PBL::Sorting::sort(3, {1, 2, 3, 4, 5}, net, aux2, y, PBL::Sorting::Impl_Dir::BOTH);
        Clauses want = *net.get_clauses();
        want.push_back({-y[2]});
        want.push_back({y[0]});
        want.push_back({y[1]});
        ok &= same(*db.get_clauses(), want, "exactly 2 of 5");
        // The lower bound 4 is above the upper bound 2, which must be noticed and marked in the
        // store as a contradiction.
        const SimplePBConstraint too_many(5, 1, PBTYPE::AMK, five, Comparator::BOTH, 2, 4);
        PBL::VectorClauseDatabase db2(config);
        card.encode(too_many, db2, aux);
        ok &= db2.is_set_to_unsat();
    }
    {
        auto mk = [](int n) {
            std::vector<PBL::WeightedLit> l;
            for (int i = 1; i <= n; ++i) l.emplace_back(i, 1);
            return std::make_shared<PBL::IncSimplePBConstraint>(n, 1, 0, PBTYPE::AMK, l, Comparator::LEQ, 2);
        };
        auto one = mk(1), eight = mk(8), ten = mk(10);
        ok &= card.incremental_cost_estimate(one) == 0;
        ok &= card.incremental_cost_estimate(eight) == 72;
        ok &= card.incremental_cost_estimate(ten) == 160;
    }
    {
        // Asking for the same sizes in the other direction gives the same number, so this cost
        // does not tell the directions apart once the first one has been asked for.
        const int64_t both = PBL::Sorting::split_sorter_cost(2, 6, 1, PBL::Sorting::Impl_Dir::BOTH);
        ok &= PBL::Sorting::split_sorter_cost(2, 6, 1, PBL::Sorting::Impl_Dir::INPUT_TO_OUTPUT) == both;
    }
    {
        // incremental data of the network
        PBL::CardEncoding::CardIncData d({20, 21, 22});
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(30);
        // Three outputs stand for counts 1 to 3, so at most 3 and at least 0 add nothing. At most
        // 1 denies the second output 21 under the condition, at least 2 demands it, and at least 4
        // is impossible, which leaves only the negated condition.
        d.encode_new_leq(3, db, aux, {9});
        d.encode_new_geq(0, db, aux, {9});
        d.encode_new_leq(1, db, aux, {9});
        d.encode_new_geq(2, db, aux, {});
        d.encode_new_geq(4, db, aux, {9});
        ok &= same(*db.get_clauses(), {{-21, -9}, {21}, {-9}}, "card incremental data");
    }
    // The exit code is the only result the parent sees; 1 makes the death test fail.
    std::exit(ok ? 0 : 1);
}

TEST_F(PblEncoders, CardinalityNetworksFromEmptyTables) { expect_in_fresh_process(&card_examples); }

TEST_F(PblEncoders, IncrementalDontCare) {
    PBL::IncrementalDontCare d;
    PBL::VectorClauseDatabase db(config);
    PBL::AuxVarManager aux(5);
    // Behaves like a sum that is 0 for good: at least 1 and at most -1 cannot hold, so each
    // forbids its condition 4, while at least 0 and at most 0 add nothing.
    d.encode_new_geq(1, db, aux, {4});
    d.encode_new_geq(0, db, aux, {4});
    d.encode_new_leq(-1, db, aux, {4});
    d.encode_new_leq(0, db, aux, {4});
    EXPECT_EQ(*db.get_clauses(), (Clauses{{-4}, {-4}}));
    EXPECT_TRUE(db.get_conditionals().empty());
    // an encoder without incremental operations
    PBL::BDD_Encoder bdd(config);
    std::shared_ptr<PBL::IncSimplePBConstraint> inc = std::make_shared<PBL::IncSimplePBConstraint>();
    // The encoder has no incremental form, so it leaves the data pointer null. A caller has to
    // look at the estimate of -1 or at the pointer before asking for new bounds.
    bdd.encode_incremental(inc, db, aux);
    EXPECT_EQ(bdd.incremental_cost_estimate(inc), -1);
    EXPECT_FALSE(inc->incremental_data);
}

}  // namespace

namespace {

TEST_F(PblEncoders, BinaryMergeGacMode) {
    // all weights powers of two: one plain encoding, as without GAC
    const SimplePBConstraint pow2(7, 4, PBTYPE::PB, {{1, 4}, {2, 2}, {3, 1}}, Comparator::LEQ, 5);
    // A configuration of its own, because the fixture's one is switched to the GAC mode below and
    // shared objects would follow it.
    auto plain_config = std::make_shared<PBL::PBConfigClass>();
    PBL::BinaryMerge plain(plain_config);
    PBL::VectorClauseDatabase a(plain_config);
    PBL::AuxVarManager aa(4);
    plain.encode(pow2, a, aa);
    config->use_gac_binary_merge = true;
    PBL::BinaryMerge gac(config);
    PBL::VectorClauseDatabase b(config);
    PBL::AuxVarManager ab(4);
    gac.encode(pow2, b, ab);
    EXPECT_EQ(*b.get_clauses(), *a.get_clauses());
    // a literal of weight k excludes every other literal
    config->binary_merge_no_support_for_single_bits = false;
    const SimplePBConstraint full(9, 5, PBTYPE::PB, {{1, 5}, {2, 3}, {3, 1}}, Comparator::LEQ, 5);
    PBL::VectorClauseDatabase c(config);
    PBL::AuxVarManager ac(4);
    gac.encode(full, c, ac);
    const Clauses& got = *c.get_clauses();
    // Fatal, because the lines below index the first two clauses.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<int32_t>{-1, -3}));
    EXPECT_EQ(got[1], (std::vector<int32_t>{-1, -2}));
    // Checks the meaning of the whole list over all 8 assignments, so the clauses after the first
    // two need not be spelled out. Literals 2 and 3 together weigh 4 and are allowed; 1 and 2
    // weigh 8 and are not.
    EXPECT_EQ(projection_mismatches(got, 3, max_var_of(got, 3),
                                    [](uint64_t m) { return 5 * (m & 1) + 3 * ((m >> 1) & 1) + ((m >> 2) & 1) <= 5; }),
              0);
}

}  // namespace

namespace {

// Takes as many clauses as limit says and throws at the next one, so an encoding can be cut off at
// a chosen point. What arrived before that stays in got.
struct Throwing : PBL::ClauseDatabase {
    using PBL::ClauseDatabase::ClauseDatabase;
    size_t limit = 0;
    Clauses got;
    void addClauseIntern(const std::vector<int32_t>& c) override {
        if (got.size() == limit) throw std::runtime_error("sink full");
        got.push_back(c);
    }
};

// An exception of the sink reaches the caller; clauses before it stay, and
// the caller's conditional stack is as before.
TEST_F(PblEncoders, SinkExceptionsPassThrough) {
    for (auto pb : {PBL::PB2CNF_PB_Encoder::BEST, PBL::PB2CNF_PB_Encoder::SORTINGNETWORKS,
                    PBL::PB2CNF_PB_Encoder::ADDER, PBL::PB2CNF_PB_Encoder::SWC}) {
        config->pb_encoder = pb;
        PBL::PB2CNF p(config);
        Throwing db(config);
        db.limit = 3;
        db.add_conditional(40);
        PBL::AuxVarManager aux(10);
        // The constraint has its own condition 30, which has to be on the stack while its clauses
        // are written. The check after the throw then shows that it was taken off again and that
        // the caller's 40 was left alone.
        PBConstraint c({{1, 2}, {2, 3}, {3, 1}, {4, 2}}, Comparator::LEQ, 4);
        c.add_conditional(30);
        EXPECT_THROW(p.encode(c, db, aux), std::runtime_error);
        EXPECT_EQ(db.got.size(), 3u);
        EXPECT_EQ(db.get_conditionals(), (std::vector<int32_t>{40}));

        // The same for the first step of an incremental constraint with two bounds. This store
        // starts without conditions and must end without them.
        PBL::IncPBConstraint inc({{1, 2}, {2, 3}, {3, 1}}, Comparator::BOTH, 4, 1);
        inc.add_conditional(30);
        Throwing db2(config);
        db2.limit = 2;
        EXPECT_THROW(p.encode_inc_inital(inc, db2, aux), std::runtime_error);
        EXPECT_TRUE(db2.get_conditionals().empty());
    }
}

}  // namespace

namespace {

// 60 weights up to 2^20, bound a third of their sum: the sorting networks
// need about 54,000 clauses, the adder about 11,800.
PBConstraint wide_constraint() {
    std::vector<PBL::WeightedLit> lits;
    // A fixed seed and plain shifts give the same weights in every run and with every standard
    // library, which the random distributions of the library do not promise. The clause limits in
    // the test below rely on that.
    uint64_t x = 88172645463325252ULL;
    int64_t sum = 0;
    for (int32_t v = 1; v <= 60; ++v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The remainder runs from 0 to 2^20 - 1; adding 1 keeps a weight from being zero.
        const int64_t w = 1 + static_cast<int64_t>(x % (1u << 20));
        lits.emplace_back(v, w);
        sum += w;
    }
    return PBConstraint(lits, Comparator::LEQ, sum / 3);
}

// A candidate of BEST that passes the clause limit is undone and the next one
// writes the constraint, into a store (in place) or any other database
// (through a scratch store); the adder, the fall-back, is not held to the
// limit; the first failure is remembered for the caller.
TEST_F(PblEncoders, BestFallsBackPastTheClauseLimit) {
    const PBConstraint c = wide_constraint();
    struct Row {
        const char* name;
        PBL::PB2CNF_PB_Encoder encoder;
        int64_t limit;
        bool failed;
    };
    // The adder row must come first: its clauses, next variable and count are the reference for
    // the rows where BEST ends up with the adder.
    const Row rows[] = {{"adder", PBL::PB2CNF_PB_Encoder::ADDER, 20000, false},
                        {"best", PBL::PB2CNF_PB_Encoder::BEST, 20000, false},
                        // the adder fits no limit: 5000 clauses are not enough for it, yet it writes them
                        {"best, the adder past the limit", PBL::PB2CNF_PB_Encoder::BEST, 5000, false},
                        // no estimate but the binary merge's, which passes the limit at once
                        {"best, nothing fits", PBL::PB2CNF_PB_Encoder::BEST, 0, true}};
    Clauses adder_clauses;
    int32_t adder_next = 0;
    int64_t adder_count = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        config->pb_encoder = r.encoder;
        config->max_clauses_per_constraint = r.limit;
        PBL::PB2CNF p(config);
        PBL::VectorClauseDatabase db(config);
        // This clause and the condition 70 are there before the encoding starts, so undoing a
        // failed candidate must not go back further than the start of the encoding.
        db.add_clause({1, 2});
        db.add_conditional(70);
        PBL::AuxVarManager aux(71);
        take_messages();
        p.encode(c, db, aux);
        EXPECT_EQ(p.get_failure().failed, r.failed);
        EXPECT_EQ(db.get_conditionals(), (std::vector<int32_t>{70}));
        EXPECT_EQ(db.get_clauses()->front(), (std::vector<int32_t>{1, 2}));
        // The counting database keeps no clause list to cut back, so this run goes through the
        // scratch store. It starts at the same variable 71 to make the two runs comparable.
        PBL::CountingClauseDatabase counter(config);
        PBL::AuxVarManager counted_aux(71);
        // The failure is remembered until it is cleared, so without this the second check would
        // only repeat the result of the first call.
        p.clear_failure();
        p.encode(c, counter, counted_aux);
        EXPECT_EQ(p.get_failure().failed, r.failed);
        if (r.failed) {
            EXPECT_EQ(db.get_clauses()->size(), 1u);
            // A failed encoding also gives its variables back, so the caller can go on numbering
            // as if it had not been tried.
            EXPECT_EQ(aux.next_var, 71);
            EXPECT_EQ(counter.clause_count, 0);
            EXPECT_TRUE(p.get_failure().limit);
            EXPECT_NE(p.failure_message().find("60 literals"), std::string::npos) << p.failure_message();
            EXPECT_NE(p.failure_message().find("max_clauses_per_constraint = 0"), std::string::npos);
            const std::vector<std::string> lines = take_messages();
            // One line for each of the two encode calls, into the store and into the counter.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "c [PBL] error: could not encode a constraint"), 2);
            continue;
        }
        if (r.encoder == PBL::PB2CNF_PB_Encoder::ADDER) {
            adder_clauses = *db.get_clauses();
            adder_next = aux.next_var;
            adder_count = counter.clause_count;
            continue;
        }
        // the networks' clauses and variables were given back
        EXPECT_EQ(*db.get_clauses(), adder_clauses);
        EXPECT_EQ(aux.next_var, adder_next);
        EXPECT_EQ(counter.clause_count, adder_count);
        EXPECT_EQ(counted_aux.next_var, adder_next);
    }
    config->pb_encoder = PBL::PB2CNF_PB_Encoder::BEST;
    config->max_clauses_per_constraint = 1000000;
    take_messages();
}

}  // namespace
