// Configuration, statistics, constraints and their texts, clause databases,
// the auxiliary-variable manager and formula trees.

#include <cstdlib>

#include "pbl/formula_internal.h"
#include "pbl_support.h"

namespace {

using namespace pbl_test;
using PBL::Comparator;
using PBL::PBConstraint;
using PBL::WeightedLit;

// Pins down exact results of the library's basic types: default settings, printed text, clause
// lists and variable numbers. The tests compare whole results, so a changed space, clause order or
// numbering fails them. Log output is checked through logged(), clauses through a recording or a
// vector database. A database built with a configuration also installs it for the formula
// functions. Two tests run in child processes because they depend on process-wide state.
class PblModel : public PblTest {};

TEST_F(PblModel, ConfigurationDefaults) {
    const PBL::PBConfigClass c;
    EXPECT_EQ(c.pb_encoder, PBL::PB2CNF_PB_Encoder::BEST);
    EXPECT_EQ(c.amk_encoder, PBL::PB2CNF_AMK_Encoder::BEST);
    EXPECT_EQ(c.amo_encoder, PBL::PB2CNF_AMO_Encoder::BEST);
    EXPECT_EQ(c.bimander_m_is, PBL::BIMANDER_M_IS::N_HALF);
    const std::vector<int64_t> ints = {c.bimander_m, c.k_product_minimum_lit_count_for_splitting, c.k_product_k,
                                       c.commander_encoding_k, c.approximate_max_value, c.max_clauses_per_constraint};
    EXPECT_EQ(ints, (std::vector<int64_t>{3, 10, 2, 3, 1000, 1000000}));
    const std::vector<bool> flags = {c.use_formula_cache,
                                     c.print_used_encodings,
                                     c.check_for_dup_literals,
                                     c.use_gac_binary_merge,
                                     c.binary_merge_no_support_for_single_bits,
                                     c.use_recursive_bdd_test,
                                     c.use_real_robdds,
                                     c.use_watch_dog_encoding_in_binary_merger,
                                     c.just_approximate};
    EXPECT_EQ(flags, (std::vector<bool>{false, false, false, false, true, false, true, false, false}));
    EXPECT_TRUE(c.debug_value.empty());
    EXPECT_TRUE(c.cmd_line_options.empty());
    EXPECT_TRUE(c.config_name.empty());
}

TEST_F(PblModel, StatisticPrintouts) {
    PBL::statistic s;
    s.print_statistic();
    EXPECT_TRUE(logged({"c PBL statistic: ", "c amo: 0 amk: 0 pb: 0 clause: 0 trivial: 0"}));
    s.amo = 1;
    s.amk = 1;
    s.pb = 2;
    s.print_statistic_relative();
    EXPECT_TRUE(logged({"c PBL statistic",
                        "c amo: 25.000000 amk: 25.000000 pb: 50.000000 clause: 0.000000 trivial: 0.000000"}));
    s.clause = -7;  // plain decimal, sign included
    s.print_statistic();
    EXPECT_TRUE(logged({"c PBL statistic: ", "c amo: 1 amk: 1 pb: 2 clause: -7 trivial: 0"}));
}

TEST_F(PblModel, WeightedLiterals) {
    // a and b share literal 3 and differ in weight, so equality must ignore the weight, while the
    // asc and des comparisons of this pair have just 5 and 9 to go by.
    const WeightedLit a(3, 5), b(3, 9), c(-4, 1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(c < a);
    EXPECT_TRUE(a > c);
    EXPECT_TRUE(WeightedLit::comp_variable_asc(a, b));
    EXPECT_TRUE(WeightedLit::comp_variable_des(b, a));
    EXPECT_TRUE(WeightedLit::comp_variable_des_var(c, a));
    const WeightedLit empty;
    EXPECT_EQ(empty.lit, 0);
    EXPECT_EQ(empty.weight, 0);
    std::string s = ">";
    WeightedLit(-5, 3).to_string(s);
    WeightedLit(5, -3).to_string(s);
    EXPECT_EQ(s, ">3 -5-3 ~5");
}

TEST_F(PblModel, ConstraintConstructionAndSums) {
    const std::vector<WeightedLit> lits = {{1, 3}, {-2, 1}, {4, -2}, {5, 0}};
    const PBConstraint def;
    EXPECT_EQ(def.get_comparator(), Comparator::LEQ);
    // With a single bound, BOTH means equality and stores 7 on both sides; LEQ and GEQ fill their
    // own side and leave the other at 0.
    const PBConstraint both(lits, Comparator::BOTH, 7);
    EXPECT_EQ(both.get_leq(), 7);
    EXPECT_EQ(both.get_geq(), 7);
    const PBConstraint leq(lits, Comparator::LEQ, 7), geq(lits, Comparator::GEQ, 7);
    EXPECT_EQ(std::make_pair(leq.get_leq(), leq.get_geq()), std::make_pair(int64_t(7), int64_t(0)));
    EXPECT_EQ(std::make_pair(geq.get_leq(), geq.get_geq()), std::make_pair(int64_t(0), int64_t(7)));
    // The largest sum adds the positive weights, 3 + 1 = 4, and the smallest adds the negative
    // ones, -2.
    EXPECT_EQ(both.get_max_sum(), 4);
    EXPECT_EQ(both.get_min_sum(), -2);
    EXPECT_EQ(PBConstraint({{1, 2}}, Comparator::LEQ, 1).get_min_sum(), 0);
    // The upper bound is passed first. Both 9 and 2 are kept although the comparator is GEQ, so
    // either one-sided constraint can be taken out later. Each half carries the conditionals
    // along; without them it would hold unconditionally.
    PBConstraint c(lits, Comparator::GEQ, 9, 2);
    c.add_conditional(5);
    c.add_conditionals({-6, 7});
    EXPECT_EQ(c.get_conditionals(), (std::vector<int32_t>{5, -6, 7}));
    const PBConstraint l = c.get_leq_constraint(), g = c.get_geq_constraint();
    EXPECT_EQ(l.get_comparator(), Comparator::LEQ);
    EXPECT_EQ(std::make_pair(l.get_leq(), l.get_geq()), std::make_pair(int64_t(9), int64_t(0)));
    EXPECT_EQ(std::make_pair(g.get_leq(), g.get_geq()), std::make_pair(int64_t(0), int64_t(2)));
    EXPECT_EQ(l.get_conditionals(), c.get_conditionals());
    EXPECT_EQ(g.get_conditionals(), c.get_conditionals());
    EXPECT_EQ(c.get_n(), 4);
    c.clear_conditionals();
    EXPECT_TRUE(c.get_conditionals().empty());
}

TEST_F(PblModel, TextForms) {
    struct Row {
        PBConstraint c;
        std::string pairs, inequality;
    };
    // A weight of 1 is left out but -1 is written, and a negative literal keeps its sign after the
    // x, as in x-2. The GEQ row prints its lower bound 1 and not its stored upper bound 0.
    const std::vector<Row> rows = {
        {PBConstraint({{1, 3}, {-2, 1}, {4, -2}}, Comparator::BOTH, 5, 1), "[1, 3]  [-2, 1]  [4, -2]  ",
         "1 <= +3x1+x-2-2x4 <= 5"},
        {PBConstraint(), "", " <= 0"},
        {PBConstraint({}, Comparator::BOTH, 4, 1), "", "1 <=  <= 4"},
        {PBConstraint({{1, -1}, {2, 1}}, Comparator::GEQ, 0, 1), "[1, -1]  [2, 1]  ", "-1x1+x2 >= 1"},
    };
    for (const Row& r : rows) {
        std::string a = "#", b = "#";
        r.c.to_string(a);
        r.c.to_string2(b);
        EXPECT_EQ(a, "#" + r.pairs);
        EXPECT_EQ(b, "#" + r.inequality);
    }
}

TEST_F(PblModel, LoggedForms) {
    PBConstraint c({{1, 3}, {-2, 2}}, Comparator::BOTH, 4, 1);
    c.add_conditional(5);
    c.add_conditional(-6);
    c.print(false);
    EXPECT_TRUE(logged({"[5,-6,] => 3 x1 +2 -x2 >= 1 =< 4"}, bh::logs::info));
    c.print_nonl(true);
    EXPECT_TRUE(logged({"3 x1 +2 -x2 >= 1 =< 4 "}, bh::logs::error));
    // print_geq turns an upper bound into a lower one by negating weights and bound while keeping
    // the literals: 3 x1 + 2 ~x2 <= 4 becomes -3 x1 - 2 ~x2 >= -4.
    const PBConstraint l({{1, 3}, {-2, 2}}, Comparator::LEQ, 4);
    l.print_geq(false);
    EXPECT_TRUE(logged({"-3 x1 -2 ~x2 >= -4 ;"}));
    // Negating INT64_MIN gives 2^63, one more than int64_t can hold, so plain signed negation
    // cannot produce this text.
    PBConstraint(std::vector<WeightedLit>{{1, 3}}, Comparator::LEQ, INT64_MIN).print_geq(false);
    EXPECT_TRUE(logged({"-3 x1 >= 9223372036854775808 ;"}));
    c.print_geq(true);  // not LEQ: its print text at info level
    EXPECT_TRUE(logged({"[5,-6,] => 3 x1 +2 -x2 >= 1 =< 4"}, bh::logs::info));
    const PBConstraint empty;
    empty.print(false);
    empty.print_nonl(false);
    empty.print_geq(true);
    EXPECT_TRUE(logged({"TRUE", "TRUE ", "TRUE"}));
    PBL::SimplePBConstraint dc;
    dc.print(true);
    dc.print_nonl(false);
    EXPECT_TRUE(logged({"DONTCARE", "DONTCARE "}));
    std::string s;
    PBL::SimplePBConstraint(3, 2, PBL::PBTYPE::DONTCARE, {{4, 2}}, Comparator::LEQ, 1).to_string(s);
    EXPECT_EQ(s, "DONTCARE\n[4, 2]  ");
}

TEST(PblLog, WithoutServicesOnlyErrorsReachStandardError) {
    // The threadsafe style starts the test binary anew for the child, so logging services set up
    // by earlier tests are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern has to match just a part of standard error, so this case proves that the error
    // text arrives, not that info is absent. The second case proves that, since ^$ accepts empty
    // output alone.
    EXPECT_EXIT(
        {
            PBL::log_i("c quiet info");
            PBL::log_e("c loud error");
            PBL::PBConstraint().print(false);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "c loud error");
    EXPECT_EXIT(
        {
            PBL::log_i("c quiet info");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(PblModel, LogLevelsAndUnit) {
    PBL::log_i("c one");
    PBL::log_e("c two");
    const auto lines = log_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("c one"), std::string::npos);
    EXPECT_NE(lines[1].find("c two"), std::string::npos);
    EXPECT_TRUE(logged({"c one"}, bh::logs::info));
    PBL::log_e("c three");
    EXPECT_TRUE(logged({"c three"}, bh::logs::error));
}

// Records clauses as they reach addClauseIntern, after the base class has appended conditionals
// and merged duplicates. got is not cleared between calls, so the tests compare the whole
// sequence.
struct Sink : PBL::ClauseDatabase {
    using PBL::ClauseDatabase::ClauseDatabase;
    Clauses got;
    void addClauseIntern(const std::vector<int32_t>& c) override { got.push_back(c); }
};

TEST_F(PblModel, ClauseDatabaseConditionalsAndDuplicates) {
    auto config = std::make_shared<PBL::PBConfigClass>();
    Sink plain(config);
    // Conditionals are appended negated, so the clause binds only while 7 and 8 are both true.
    plain.add_conditionals({7, 8});
    plain.add_clause({3, -4});
    EXPECT_EQ(plain.got, (Clauses{{3, -4, -7, -8}}));

    config->check_for_dup_literals = true;
    Sink dup(config);
    // Neighbouring equal literals are merged, so {1, 1, 2} becomes {1, 2}, while {1, 2, 1} is
    // expected unchanged. The negated conditional is appended before the check: {-5} grows to {-5,
    // -5} and shrinks back to {-5}.
    dup.add_clause({1, 1, 2});
    dup.add_clause({1, 2, 1});
    dup.add_conditional(5);
    dup.add_clause({-5});
    EXPECT_EQ(dup.got, (Clauses{{1, 2}, {1, 2, 1}, {-5}}));

    Sink unsat(config);
    // add_unsat writes an empty clause and sets a flag; deleting the flag leaves the clause in
    // place. Under conditional 9 the same call yields {-9}, which rules out 9 instead of the whole
    // formula.
    unsat.add_unsat();
    EXPECT_TRUE(unsat.is_set_to_unsat());
    unsat.delete_is_set_to_unsat_flag();
    EXPECT_FALSE(unsat.is_set_to_unsat());
    unsat.add_conditional(9);
    unsat.add_unsat();
    EXPECT_EQ(unsat.got, (Clauses{{}, {-9}}));

    Sink shorts;  // no configuration: duplicate check off
    // add_short_clause treats 0 as an absent literal, so (1, 2, 0) gives {1, 2}. add_three_clause
    // does no such filtering and stores {1, 0, 0}. An empty clause passed to add_clause is stored
    // as well, but does not set the unsat flag.
    shorts.add_short_clause(1, 0);
    shorts.add_short_clause(1, 2);
    shorts.add_short_clause(1, 2, 0);
    shorts.add_short_clause(1, 2, 3);
    shorts.add_three_clause(1, 0, 0);
    shorts.add_clause({});
    EXPECT_EQ(shorts.got, (Clauses{{1}, {1, 2}, {1, 2}, {1, 2, 3}, {1, 0, 0}, {}}));
    EXPECT_FALSE(shorts.is_set_to_unsat());
}

TEST_F(PblModel, VectorDatabaseTexts) {
    PBL::VectorClauseDatabase db(std::make_shared<PBL::PBConfigClass>());
    db.add_clause({1, -2});
    db.add_clause({3});
    std::string t;
    db.to_string(t);
    EXPECT_EQ(t, "1 -2 0\n3 0\n");
    EXPECT_EQ(db.print_formula(), " 1 -2 0\n 3 0\n");
    // shared points to the database's own list, so clear_database empties it for this holder too.
    // A caller who needs the clauses afterwards must copy them first.
    auto shared = db.get_clauses();
    db.add_unsat();
    db.clear_database();
    EXPECT_FALSE(db.is_set_to_unsat());
    t.clear();
    db.to_string(t);
    EXPECT_EQ(t, "");
    EXPECT_EQ(db.print_formula(), "");
    EXPECT_TRUE(shared->empty());

    // The database starts with the given clauses but adds new ones elsewhere: after {7} is added,
    // initial still has one clause.
    const Clauses initial = {{5, 6}};
    PBL::VectorClauseDatabase over(nullptr, initial);
    EXPECT_FALSE(over.own_store);
    over.add_clause({7});
    EXPECT_EQ(*over.get_clauses(), (Clauses{{5, 6}, {7}}));
    EXPECT_EQ(initial, (Clauses{{5, 6}}));
    PBL::VectorClauseDatabase none;
    none.clauses.reset();
    t.clear();
    none.to_string(t);
    EXPECT_EQ(t, "(none)");
}

TEST_F(PblModel, AuxVarManagerSequences) {
    PBL::AuxVarManager m(10);
    EXPECT_EQ(m.get_variable(), 10);
    EXPECT_EQ(m.get_variable(), 11);
    EXPECT_EQ(m.get_variable(), 12);
    // Freed numbers go out before fresh ones. Reusing 11 leaves the biggest at 12; the fresh 13
    // raises it.
    m.free_variable(11);
    EXPECT_EQ(m.get_variable(), 11);
    EXPECT_EQ(m.get_biggest_returned_aux_var(), 12);
    EXPECT_EQ(m.get_variable(), 13);
    EXPECT_EQ(m.get_biggest_returned_aux_var(), 13);

    PBL::AuxVarManager r(1);
    // Ranges include both ends, and a reversed one frees nothing.
    r.free_variables(5, 3);
    EXPECT_TRUE(r.free_vars.empty());
    r.free_variables(3, 5);
    EXPECT_EQ(std::set<int32_t>(r.free_vars.begin(), r.free_vars.end()), (std::set<int32_t>{3, 4, 5}));

    PBL::AuxVarManager z(30);
    z.free_variables2({15, 25});
    // The reset must also forget freed numbers from 20 upwards. If 25 stayed in the free list, it
    // could be handed out from there and again when the counter reached 25. 15 lies below and
    // stays usable.
    z.reset_aux_vars_to(20);
    EXPECT_EQ(std::set<int32_t>(z.free_vars.begin(), z.free_vars.end()), (std::set<int32_t>{15}));
    EXPECT_EQ(z.get_variable(), 15);
    EXPECT_EQ(z.get_variable(), 20);

    PBL::AuxVarManager w(40);
    std::vector<int32_t> list = {1};
    w.free_variable(7);
    // Returned variables are appended to the caller's list, reused (7) and fresh (40) alike, and
    // the 1 already there stays. Later calls write to the list, so it has to stay alive until the
    // stop.
    w.start_remember_returned_variables(list);
    w.get_variable();
    w.get_variable();
    w.stop_rememer_returned_variables();
    w.get_variable();
    EXPECT_EQ(list, (std::vector<int32_t>{1, 7, 40}));
}

TEST_F(PblModel, CountingDatabaseInstallsFormulaConfiguration) {
    auto config = std::make_shared<PBL::PBConfigClass>();
    PBL::CountingClauseDatabase counter(config);
    EXPECT_EQ(PBL::get_formula_config(), config);
    counter.add_clause({1});
    counter.add_unsat();
    EXPECT_EQ(counter.clause_count, 2);
    PBL::VectorClauseDatabase without;
    EXPECT_EQ(PBL::get_formula_config(), config);
}

TEST_F(PblModel, FormulaFolding) {
    auto config = std::make_shared<PBL::PBConfigClass>();
    // install is needed for its constructor alone: it makes config the formula configuration, so
    // that setting use_formula_cache on the same object further down takes effect.
    PBL::VectorClauseDatabase install(config);
    const PBL::Formula x = PBL::formula_lit(3);
    EXPECT_EQ(PBL::formula_and(x, PBL::formula_not(x)), PBL::formula_false);
    EXPECT_EQ(PBL::formula_and(x, x), x);
    EXPECT_EQ(PBL::formula_and(PBL::formula_true, x), x);
    EXPECT_EQ(PBL::formula_or(x, PBL::formula_true), PBL::formula_true);
    EXPECT_EQ(PBL::formula_not(PBL::formula_undef), PBL::formula_undef);
    // The ids fit 4v + 2 for a positive literal of variable v and 4v + 3 for a negative one:
    // variable 3 gives 14 and 15, variable 4 gives 18.
    EXPECT_EQ(PBL::formula_lit(-3)->id, 15u);
    EXPECT_EQ(x->id, 14u);

    const PBL::Formula g = PBL::formula_and(x, PBL::formula_lit(4));
    EXPECT_EQ(g->children[0]->id, 18u);  // larger id first
    const PBL::Formula gg = PBL::formula_not(PBL::formula_not(g));
    EXPECT_EQ(gg->id, g->id);
    EXPECT_EQ(gg->flags, g->flags);
    EXPECT_EQ(gg->children, g->children);

    config->use_formula_cache = true;
    const PBL::Formula a1 = PBL::formula_not(PBL::formula_not(g));
    const PBL::Formula a2 = PBL::formula_not(PBL::formula_not(g));
    EXPECT_EQ(a1, a2);
    // Children are ordered by id, so swapping the operands leads to the same cached node.
    const PBL::Formula h1 = PBL::formula_and(x, PBL::formula_lit(5));
    const PBL::Formula h2 = PBL::formula_and(PBL::formula_lit(5), x);
    EXPECT_EQ(h1, h2);
}

TEST_F(PblModel, FormulaEncoding) {
    auto config = std::make_shared<PBL::PBConfigClass>();
    struct Row {
        std::string name;
        PBL::Formula f;
        Clauses clauses;
        // The first unused auxiliary number after encoding; 0 marks the row where clauses are not
        // compared.
        int32_t next_var;
    };
    const PBL::Formula a = PBL::formula_lit(1), b = PBL::formula_lit(-2);
    const PBL::Formula g = PBL::formula_and(a, b);
    // Variable 10 stands for the gate, and one direction of its definition is enough because the
    // root is asserted. For the and gate, 10 implies -2 and 1, then {10} asserts it; for nand, 1
    // and -2 together imply 10, then {-10} forbids it. Literal -2 comes first because its id 11 is
    // larger than the 6 of literal 1. Constants take a variable too, fixed to true by {10}; a
    // plain literal takes none.
    const std::vector<Row> rows = {
        {"true", PBL::formula_true, {{10}, {10}}, 11},
        {"false", PBL::formula_false, {{10}, {-10}}, 11},
        {"literal", b, {{-2}}, 10},
        {"and", g, {{-10, -2}, {-10, 1}, {10}}, 11},
        {"nand", PBL::formula_not(g), {{10, 2, -1}, {-10}}, 11},
        {"gate and its negation", PBL::formula_and(g, PBL::formula_or(PBL::formula_not(g), PBL::formula_lit(3))),
         {}, 0},
    };
    for (const Row& r : rows) {
        PBL::VectorClauseDatabase db(config);
        PBL::AuxVarManager aux(10);
        db.add_formula(r.f, aux);
        if (r.next_var == 0) {
            // g and not g take two variables
            EXPECT_EQ(aux.next_var, 14) << r.name;
            continue;
        }
        EXPECT_EQ(*db.get_clauses(), r.clauses) << r.name;
        EXPECT_EQ(aux.next_var, r.next_var) << r.name;
    }
    PBL::VectorClauseDatabase db(config);
    PBL::AuxVarManager aux(12);
    db.add_formula(PBL::formula_lit(12), aux);
    std::string t;
    static_cast<PBL::ClauseDatabase&>(db).to_string(t);
    EXPECT_EQ(t, "12 0");
    take_messages();
    // An undefined formula is reported and adds no clause, so the last one is still {12}.
    db.add_formula(PBL::formula_undef, aux);
    EXPECT_EQ(db.get_clauses()->back(), (std::vector<int32_t>{12}));
    EXPECT_TRUE(logged({"Error cannot encode Formula: "}, bh::logs::error));
}

// The gate counter is process-wide; a fresh process shows the first gate.
TEST(PblFormulaGate, FirstGateOfAProcess) {
    // The child is a new process, so no gate of another test has advanced the counter. Failed
    // expectations in the child would not reach this process, hence the exit code carries the
    // result.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bh::testing::log_capture log;
            const PBL::Formula g = PBL::formula_and(PBL::formula_lit(1), PBL::formula_lit(2));
            const auto m = log.messages();
            const bool ok = g->id == 12 && m.size() == 1 && m[0] == "id 4  flags: 4";
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
