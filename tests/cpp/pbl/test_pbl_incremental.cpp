// Incremental constraints: value semantics, the first encoding and
// projection checks after each tightening.

#include <algorithm>

#include "pbl_support.h"

namespace {

using namespace pbl_test;
using PBL::Comparator;
using PBL::IncPBConstraint;

// Takes its argument by value, so the caller's clauses keep their order. Only the clauses are
// sorted, not the literals inside them, so an expected clause must still list its literals in the
// order the encoder emits.
Clauses sorted_tail(Clauses c) {
    std::sort(c.begin(), c.end());
    return c;
}

class PblIncremental : public PblTest {
protected:
    // Shared by the encoder and the databases of a test. The fixture is rebuilt for each test, so
    // settings changed in one do not reach another.
    std::shared_ptr<PBL::PBConfigClass> config = std::make_shared<PBL::PBConfigClass>();
};

TEST_F(PblIncremental, ValueSemantics) {
    const std::vector<PBL::WeightedLit> lits = {{1, 3}, {-2, 2}};
    const IncPBConstraint def;
    EXPECT_EQ(def.get_comparator(), Comparator::BOTH);
    const IncPBConstraint both(lits, Comparator::BOTH, 7);
    // With BOTH and a single bound, the value lands on the lower side and the upper bound stays 0.
    // With LEQ it lands on the upper side.
    EXPECT_EQ(both.get_geq(), 7);
    EXPECT_EQ(both.get_leq(), 0);
    const IncPBConstraint leq(lits, Comparator::LEQ, 7);
    EXPECT_EQ(leq.get_leq(), 7);
    EXPECT_EQ(leq.get_geq(), 0);
    // With two bounds the upper one comes first: this is 1 <= sum <= 4.
    IncPBConstraint c(lits, Comparator::BOTH, 4, 1);
    c.add_conditional(5);
    c.add_conditionals({-6});
    // The leading "#" shows that to_string2 appends to the string and does not overwrite it.
    std::string t = "#";
    c.to_string2(t);
    EXPECT_EQ(t, "#[5,-6,] => 3 x1, +2 -x2, >= 1  =< 4,");
    t.clear();
    c.to_string(t);
    EXPECT_EQ(t, "[1, 3]  [-2, 2]  ");
    c.print();
    EXPECT_TRUE(logged({"[5,-6,] => 3 x1 +2 -x2 >= 1 =< 4"}));
    // Without literals the text is just TRUE, and the conditional 2 is not printed.
    IncPBConstraint empty({}, Comparator::LEQ, 3);
    empty.add_conditional(2);
    t.clear();
    empty.to_string2(t);
    EXPECT_EQ(t, "TRUE");
    const IncPBConstraint l = c.get_leq_constraint(), g = c.get_geq_constraint();
    EXPECT_TRUE(l.get_conditionals().empty());
    EXPECT_EQ(l.get_comparator(), Comparator::LEQ);
    EXPECT_EQ(l.get_leq(), 4);
    EXPECT_EQ(g.get_geq(), 1);
    const PBL::PBConstraint n = c.get_non_inc_constraint();
    EXPECT_EQ(n.get_comparator(), Comparator::BOTH);
    EXPECT_EQ(std::make_pair(n.get_leq(), n.get_geq()), std::make_pair(int64_t(4), int64_t(1)));
    EXPECT_TRUE(n.get_conditionals().empty());
    t.clear();
    IncPBConstraint(lits, Comparator::GEQ, 2).to_string2(t);
    EXPECT_EQ(t, "3 x1, +2 -x2, >= 2,");
}

TEST_F(PblIncremental, TighteningBeforeEncodingIsAnError) {
    IncPBConstraint c({{1, 1}, {2, 1}, {3, 1}}, Comparator::BOTH, 3, 0);
    PBL::VectorClauseDatabase db(config);
    PBL::AuxVarManager aux(4);
    EXPECT_FALSE(c.encode_new_leq(1, db, aux));
    EXPECT_FALSE(c.encode_new_geq(1, db, aux));
    EXPECT_TRUE(logged({PBL::not_encoded_error, PBL::not_encoded_error}));
    // A default-constructed simple constraint has had no first encoding either, so it refuses in
    // the same way.
    PBL::IncSimplePBConstraint s;
    EXPECT_FALSE(s.encode_new_leq(0, db, aux));
    EXPECT_TRUE(logged({PBL::not_encoded_error}));
    EXPECT_TRUE(db.get_clauses()->empty());
    // one-sided constraints refuse the other side
    PBL::PB2CNF p(config);
    IncPBConstraint leq({{1, 1}, {2, 1}, {3, 1}}, Comparator::LEQ, 2);
    p.encode_inc_inital(leq, db, aux);
    take_messages();
    EXPECT_FALSE(leq.encode_new_geq(1, db, aux));
    // The argument picks the side: true asks about the lower bound, false about the upper. A null
    // result means that side may be tightened.
    EXPECT_STREQ(leq.tightening_error(true), PBL::no_lower_bound_error);
    EXPECT_EQ(leq.tightening_error(false), nullptr);
    IncPBConstraint geq({{1, 1}, {2, 1}, {3, 1}}, Comparator::GEQ, 1);
    p.encode_inc_inital(geq, db, aux);
    EXPECT_FALSE(geq.encode_new_leq(-1, db, aux));
    EXPECT_TRUE(logged({PBL::no_lower_bound_error, PBL::no_upper_bound_error}));
}

TEST_F(PblIncremental, BoundsOfTheFirstEncoding) {
    PBL::PB2CNF p(config);
    PBL::VectorClauseDatabase db(config);
    // Auxiliary variables start at 10, clear of the literals 1 to 3 and the conditional 9.
    PBL::AuxVarManager aux(10);
    IncPBConstraint c({{1, 2}, {2, 3}, {3, 4}}, Comparator::LEQ, 5);
    c.add_conditional(9);
    p.encode_inc_inital(c, db, aux);
    auto s = c.get_inc_simple_pb_constraint();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->encoded_leq, 5);
    EXPECT_EQ(s->get_conditionals(), (std::vector<int32_t>{9}));
    // Marks where the first encoding ends, so that clauses added later can be cut out and compared
    // alone.
    size_t before = db.get_clauses()->size();
    // a bound the shift leaves at or above the first one changes nothing
    EXPECT_TRUE(s->encode_new_leq(7, db, aux));
    EXPECT_EQ(s->get_leq(), 5);
    EXPECT_EQ(db.get_clauses()->size(), before);
    // bound 0: one unit per literal under the conditionals
    EXPECT_TRUE(s->encode_new_leq(0, db, aux));
    const Clauses tail(db.get_clauses()->begin() + static_cast<std::ptrdiff_t>(before), db.get_clauses()->end());
    // With the positive weights 2, 3 and 4 the sum is 0 only if all three literals are false. Each
    // unit also carries -9, so it binds only when 9 is true.
    EXPECT_EQ(sorted_tail(tail), (Clauses{{-3, -9}, {-2, -9}, {-1, -9}}));

    // equal to the initial bound: nothing; smaller but above current: passed on
    EXPECT_TRUE(c.encode_new_leq(5, db, aux));
    EXPECT_TRUE(c.encode_new_leq(3, db, aux));
    EXPECT_TRUE(c.encode_new_leq(4, db, aux));
    // The outer constraint reports the last value passed in, here 4 after 3, even though the
    // clauses for the tighter bound remain in the database.
    EXPECT_EQ(c.get_leq(), 4);

    // a lower bound above the upper bound: unsatisfiable under the conditionals
    IncPBConstraint b({{1, 1}, {2, 1}, {3, 1}}, Comparator::BOTH, 2, 0);
    b.add_conditional(8);
    PBL::VectorClauseDatabase db2(config);
    p.encode_inc_inital(b, db2, aux);
    EXPECT_TRUE(b.encode_new_geq(3, db2, aux));
    EXPECT_EQ(db2.get_clauses()->back(), (std::vector<int32_t>{-8}));
    EXPECT_TRUE(db2.is_set_to_unsat());

    // nothing left to encode: a positive lower bound becomes the empty clause
    IncPBConstraint d({{1, 1}, {1, -1}}, Comparator::BOTH, 0, 0);
    d.add_conditional(7);
    PBL::VectorClauseDatabase db3(config);
    p.encode_inc_inital(d, db3, aux);
    ASSERT_TRUE(std::dynamic_pointer_cast<PBL::IncrementalDontCare>(
        d.get_inc_simple_pb_constraint()->incremental_data));
    EXPECT_TRUE(db3.get_clauses()->empty());
    EXPECT_TRUE(d.encode_new_geq(1, db3, aux));
    EXPECT_EQ(*db3.get_clauses(), (Clauses{{-7}}));
}

struct Setting {
    std::string name;
    PBL::PB2CNF_PB_Encoder pb;
    int64_t max_clauses;
};

// Encodes random constraints under several encoder settings, tightens each up to four times, and
// after every step compares the formula, projected on the original variables, with direct
// evaluation of the weighted sum.
TEST_F(PblIncremental, ProjectionAfterEachTightening) {
    constexpr int n = 6;
    const std::vector<Setting> settings = {{"default", PBL::PB2CNF_PB_Encoder::BEST, 1000000},
                                           {"adder", PBL::PB2CNF_PB_Encoder::ADDER, 1000000},
                                           {"swc", PBL::PB2CNF_PB_Encoder::SWC, 1000000},
                                           {"adder fallback", PBL::PB2CNF_PB_Encoder::BEST, 5}};
    // The fixed seed makes failures repeatable. One generator feeds all settings, so adding or
    // reordering one changes the cases drawn after it.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> coin(0, 3);
    int steps = 0;
    for (const Setting& st : settings) {
        config->pb_encoder = st.pb;
        config->max_clauses_per_constraint = st.max_clauses;
        PBL::PB2CNF p(config);
        for (const PBL::PBConstraint& base : family(rng, 80, n, true)) {
            const bool cond = coin(rng) < 2;
            IncPBConstraint c(base.get_weighted_literals(), base.get_comparator(), base.get_leq(), base.get_geq());
            // About half of the constraints get a conditional. This relies on each generated base
            // constraint having at least one.
            if (cond) c.add_conditional(base.get_conditionals()[0]);
            PBL::VectorClauseDatabase db(config);
            PBL::AuxVarManager aux(n + 10);
            p.encode_inc_inital(c, db, aux);
            ASSERT_TRUE(db.get_conditionals().empty());
            // Tightest bounds requested so far. They are kept apart from the constraint because
            // its own getters can move back to a looser value.
            int64_t leq = c.get_leq(), geq = c.get_geq();
            // Fixed from the starting bounds. For 1 <= sum <= 5 it is 7, so a first upper bound v
            // runs from 6, one looser than now, down to -1, which crosses the lower bound.
            const int64_t span = c.get_leq() - c.get_geq() + 3;
            for (int step = 0; step <= 4; ++step) {
                if (step > 0) {
                    // A one-sided constraint can give a span of zero or less, and the distribution
                    // needs its maximum to be no smaller than its minimum.
                    std::uniform_int_distribution<int64_t> delta(0, span > 0 ? span : 1);
                    // One-sided constraints must move their own side, since the other call would
                    // return false. For BOTH the coin decides.
                    const bool upper = c.get_comparator() == Comparator::LEQ ||
                                       (c.get_comparator() == Comparator::BOTH && coin(rng) < 2);
                    if (upper) {
                        const int64_t v = c.get_leq() - delta(rng) + 1;
                        ASSERT_TRUE(c.encode_new_leq(v, db, aux));
                        leq = std::min(leq, v);
                    } else {
                        const int64_t v = c.get_geq() + delta(rng) - 1;
                        ASSERT_TRUE(c.encode_new_geq(v, db, aux));
                        geq = std::max(geq, v);
                    }
                }
                // The conditional's variable counts as an original one, so both of its values are
                // checked.
                const int orig = cond ? n + 1 : n;
                std::string first;
                const int bad = projection_mismatches(
                    *db.get_clauses(), orig, max_var_of(*db.get_clauses(), orig),
                    [&](uint64_t mask) {
                        // With the conditional false, the constraint demands nothing and every
                        // assignment must stay possible.
                        if (cond && !lit_true(c.get_conditionals()[0], mask)) return true;
                        return holds(c.get_comparator(), weighted_sum(c.get_weighted_literals(), mask), leq, geq);
                    },
                    &first);
                EXPECT_EQ(bad, 0) << st.name << ": " << text_of(base) << " step " << step << " leq " << leq << " geq "
                                  << geq << ": " << first;
                // Later steps only build on the same database, so one report per constraint is
                // enough.
                if (bad) break;
                ++steps;
            }
        }
    }
    // Guards against a run that passes because hardly any steps were checked.
    EXPECT_GT(steps, 1000);
}

}  // namespace
