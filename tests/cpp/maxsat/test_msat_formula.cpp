// MaxSAT formula filing, OPB reading, standardisation, reporting helpers and
// the CBLIN working formula's core, hardening and stratification steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "maxsat/core/maxsat.h"
#include "maxsat/core/maxsat_formula.h"
#include "maxsat/front/parser_pb.h"
#include "maxsat/search/cblin_formula.h"
#include "model/cnf_storage.h"
#include "support/corpus.h"

namespace {

using omsat::lit_vector;
using omsat::MaxSATFormula;
using omsat::PB;

// Lets a test parse a string instead of a file. The target is stored before parsing starts, and
// since it is shared the caller inspects the same formula afterwards.
class TextParser : public omsat::ParserPB {
public:
    bool read(const std::shared_ptr<MaxSATFormula>& f, const std::string& t) {
        formula = f;
        return parseText(t);
    }
};

TEST(MsatFormula, ConstraintFiling) {
    struct Case {
        PB pb;
        size_t hard, card, pbs;
        lit_vector lits;
        int64_t rhs;
    };
    // A PB holds coefficients, literals, bound and sign, where true means <=. A >= is turned round
    // by negating the literals and taking the bound from the coefficient sum: x + y + z >= 2
    // becomes at most 3 - 2 = 1 of {1, 3, 5}, and 2x + 3y >= 3 becomes 2 not-x + 3 not-y <= 5 - 3
    // = 2. Coefficients all 1 give a cardinality constraint, unless a plain clause says the same.
    const std::vector<Case> cases = {
        {PB({1, 1}, {0, 2}, 1, false), 1, 0, 0, {0, 2}, 1},     // x + y >= 1: clause
        {PB({1, 1}, {1, 3}, 1, true), 1, 0, 0, {0, 2}, 1},      // not-x + not-y <= 1: the same clause
        {PB({1, 1, 1}, {0, 2, 4}, 2, false), 0, 1, 0, {1, 3, 5}, 1},  // at most one of the complements
        {PB({2, 3}, {0, 2}, 3, false), 0, 0, 1, {1, 3}, 2},     // 2x + 3y >= 3
    };
    for (const Case& c : cases) {
        MaxSATFormula f;
        PB pb = c.pb;
        f.addConstraint(pb);
        ASSERT_EQ(f.hardClauses.size(), c.hard);
        ASSERT_EQ(f.cardinalityConstraints.size(), c.card);
        ASSERT_EQ(f.pbConstraints.size(), c.pbs);
        if (c.hard) { EXPECT_EQ(f.hardClauses[0], c.lits); }
        if (c.card) {
            EXPECT_EQ(f.cardinalityConstraints[0]->lits, c.lits);
            EXPECT_EQ(f.cardinalityConstraints[0]->rhs, c.rhs);
        }
        // The filed form is <= with the coefficients unchanged, although the input was a >=; the
        // change sits in the literals and the bound.
        if (c.pbs) {
            EXPECT_EQ(f.pbConstraints[0]->lits, c.lits);
            EXPECT_EQ(f.pbConstraints[0]->rhs, c.rhs);
            EXPECT_TRUE(f.pbConstraints[0]->sign);
            EXPECT_EQ(f.pbConstraints[0]->coeffs, (std::vector<int64_t>{2, 3}));
        }
    }
}

TEST(MsatFormula, ObjectiveRelaxationAndCoreWeight) {
    MaxSATFormula f;
    // The objective is x0 + 5 not-x1 - 3. Each term is paid when its literal is true, so its soft
    // clause is the negated literal: 0 gives {1} and 3 gives {2}. The weights sum to 1 + 5 = 6,
    // without the constant.
    f.objective = std::make_shared<omsat::PBObjFunction>(std::vector<int64_t>{1, 5}, lit_vector{0, 3}, -3);
    ASSERT_TRUE(f.objectiveToSoftClauses());
    EXPECT_EQ(f.sumSoftWeight, 6u);
    EXPECT_EQ(f.maxSoftWeight, 5u);
    EXPECT_EQ(f.problemType, 1);
    EXPECT_EQ(f.softClauses[0].clause, (lit_vector{1}));
    EXPECT_EQ(f.softClauses[1].clause, (lit_vector{2}));

    MaxSATFormula g;
    g.nVars = 10;
    lit_vector c = {0, 2};
    // With ten variables the next free one is 10, so its literal 20 joins the hard copy of the
    // clause. The soft clause is 21, meaning the relaxation is not used, and 20 is the literal to
    // find it by in relaxationIndex. The caller's c is overwritten with the new soft clause, so
    // the old literals must be copied first if they are still needed.
    g.addRelaxedSoftClause(7, c);
    EXPECT_EQ(g.hardClauses[0], (lit_vector{0, 2, 20}));
    EXPECT_EQ(g.softClauses[0].clause, (lit_vector{21}));
    EXPECT_EQ(g.softClauses[0].assumptionLit, 20);
    EXPECT_EQ(g.relaxationIndex[20], 0u);
    EXPECT_EQ(g.nVars, 11u);
    EXPECT_EQ(c, (lit_vector{21}));
    EXPECT_EQ(g.coreMinWeight({20}), 7u);
    g.problemType = 0;
    // With problemType 0 the answer is 1 even though the stored weight is 7.
    EXPECT_EQ(g.coreMinWeight({20}), 1u);
    EXPECT_EQ(MaxSATFormula::create_new_formula(static_cast<omsat::maxsat_formula_type>(2)), nullptr);
    // Two values are printed by name, 2^63 - 1 and 2^64 - 1; wrapping in std::string makes the
    // comparison one of text and not of pointers.
    EXPECT_EQ(std::string(omsat::weight_text(9223372036854775807ull)), "hard_weight");
    EXPECT_EQ(std::string(omsat::weight_text(~uint64_t(0))), "weight_max");
    EXPECT_EQ(std::string(omsat::weight_text(42)), "42");
}

TEST(MsatFormula, OpbNegationsAndNumbering) {
    struct Case {
        const char* text;
        lit_vector hard;
        lit_vector objective;
        int64_t constant;
    };
    const Case cases[] = {
        // x3 is variable 2, x2 variable 1: the literals 4 and 2 + 1.
        {"+1 x3 +1 ~x2 >= 1 ;\n", {3, 4}, {}, 0},
        // First appearance without x names: y is 0, z is 1.
        {"+1 y +1 ~z >= 1 ;\n", {0, 3}, {}, 0},
        // -2 ~x1 = -2 + 2 x1: coefficient 2 on x1, constant -2.
        {"min: -2 ~x1 +1 x2 ;\n+1 x1 +1 x2 >= 1 ;\n", {0, 2}, {0, 2}, -2},
        {"min: +3 ~x2 ;\n+1 x1 +1 x2 >= 1 ;\n", {0, 2}, {3}, 0},
    };
    for (const Case& c : cases) {
        auto f = std::make_shared<MaxSATFormula>();
        TextParser p;
        ASSERT_TRUE(p.read(f, c.text)) << c.text;
        ASSERT_EQ(f->hardClauses.size(), 1u) << c.text;
        lit_vector hard = f->hardClauses[0];
        // Sorted so that the case table does not depend on the order of literals inside the filed
        // clause.
        std::sort(hard.begin(), hard.end());
        EXPECT_EQ(hard, c.hard) << c.text;
        if (c.objective.empty()) continue;
        ASSERT_TRUE(f->objective) << c.text;
        EXPECT_EQ(f->objective->lits, c.objective) << c.text;
        EXPECT_EQ(f->objective->constant, c.constant) << c.text;
    }
}

TEST(MsatFormula, OpbExamples) {
    struct Case {
        const char* text;
        bool ok;
        size_t vars, hard, card, pbs;
    };
    // An equality is filed as two constraints, one for each direction, which is why x1 + 2 x2 = 2
    // counts 2 under pbs. A star is accepted between a coefficient and its variable but not
    // between two variables. Numbers in the names set the variable count: x3 and x2 alone still
    // give 3 variables.
    const std::vector<Case> cases = {
        {"* c\nmin: +2 x1 -3 x2 ;\n+1 x1 +1 x2 >= 1 ;\n", true, 2, 1, 0, 0},
        {"+1 x1 +1 x2 <= 1 ;\n", true, 2, 1, 0, 0},
        {"+1 x1 +2 x2 = 2 ;\n", true, 2, 0, 0, 2},
        {"-1 x1 >= -1 ;\n", true, 1, 0, 1, 0},
        {"2 * x1 +1 x2 >= 2 ;\n", true, 2, 0, 0, 1},
        {"+1 x1 +1 x2 > 1 ;\n", false, 2, 0, 0, 0},
        {"+1 x1 +1 x2\n", false, 2, 0, 0, 0},
        {"minimize: +1 x1 ;\n", false, 0, 0, 0, 0},
        {"min: ;\n+1 x1 >= 1 ;\n", true, 1, 1, 0, 0},
        {"min: +1 x1 ;   \n+1 x2 >= 1 ;\n", true, 2, 1, 0, 0},
        {"+99999999999999999999 x1 >= 1 ;\n", false, 0, 0, 0, 0},
        // "~x" is the negated variable; x1, x2, ... are the file's own numbers.
        {"+1 ~x1 >= 1 ;\n", true, 1, 1, 0, 0},
        {"+1 ~~x1 >= 1 ;\n", false, 0, 0, 0, 0},
        {"+1 x3 +1 ~x2 >= 1 ;\n", true, 3, 1, 0, 0},
        {"+1 y +1 ~x2 >= 1 ;\n", true, 2, 1, 0, 0},
        // A tab is a blank, as in the pbct reader.
        {"\t+1 x1 >= 1 ;\n", true, 1, 1, 0, 0},
        // Nothing but blanks and comments: no instance.
        {"", false, 0, 0, 0, 0},
        {"* #variable= 0 #constraint= 0\n  \n\n", false, 0, 0, 0, 0},
        {"min: ;\n", true, 0, 0, 0, 0},
        // Product terms and missing numbers are not read: never a coefficient 0.
        {"+1 x1 x2 >= 1 ;\n", false, 0, 0, 0, 0},
        {"min: +1 x1 ~x2 ;\n", false, 0, 0, 0, 0},
        {"+1 x1 * x2 >= 1 ;\n", false, 0, 0, 0, 0},
        {"+ x1 >= 1 ;\n", false, 0, 0, 0, 0},
        {"x1 >= 1 ;\n", false, 0, 0, 0, 0},
        {"+1 x1 >= ;\n", false, 0, 0, 0, 0},
        {"+1 x1 >= -\n", false, 0, 0, 0, 0},
        {"min: +1 x1 + ;\n", false, 0, 0, 0, 0},
        // A zero objective term makes no soft clause; its variable stays.
        {"min: +1 x1 +0 x2 ;\n", true, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto f = std::make_shared<MaxSATFormula>();
        TextParser p;
        EXPECT_EQ(p.read(f, c.text), c.ok) << c.text;
        // The counts in a failing row are not compared, so they say nothing about what a failed
        // read leaves in the formula.
        if (!c.ok) continue;
        EXPECT_EQ(f->nVars, c.vars) << c.text;
        EXPECT_EQ(f->hardClauses.size(), c.hard) << c.text;
        EXPECT_EQ(f->cardinalityConstraints.size(), c.card) << c.text;
        EXPECT_EQ(f->pbConstraints.size(), c.pbs) << c.text;
    }
    // Objective and the <= form in detail.
    auto f = std::make_shared<MaxSATFormula>();
    TextParser p;
    ASSERT_TRUE(p.read(f, "* c\nmin: +2 x1 -3 x2 ;\n+1 x1 +1 x2 <= 1 ;\n-1 x1 >= -1 ;\n"));
    ASSERT_TRUE(f->objective);
    // A negative term moves to the negated literal: -3 x2 = -3 + 3 not-x2, hence coefficient 3,
    // literal 3 and constant -3.
    EXPECT_EQ(f->objective->coeffs, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(f->objective->lits, (lit_vector{0, 3}));
    EXPECT_EQ(f->objective->constant, -3);
    EXPECT_EQ(f->nameToIndex.at("x1"), 0);
    EXPECT_EQ(f->nameToIndex.at("x2"), 1);
    EXPECT_EQ(f->hardClauses[0], (lit_vector{1, 3}));
    ASSERT_EQ(f->pbConstraints.size(), 0u);
    // -x1 >= -1 becomes not-x1 >= 0, filed as a (trivial) at-most constraint.
    ASSERT_EQ(f->cardinalityConstraints.size(), 1u);
    // A name over 255 characters fails its line.
    auto g = std::make_shared<MaxSATFormula>();
    TextParser q;
    EXPECT_FALSE(q.read(g, "+1 " + std::string(300, 'a') + " >= 1 ;\n"));
    // An empty objective gives no objective and no variable.
    auto h = std::make_shared<MaxSATFormula>();
    TextParser r;
    EXPECT_TRUE(r.read(h, "min: ;\n"));
    EXPECT_FALSE(h->objective);
    EXPECT_EQ(h->nVars, 0u);
}

// Magnitudes summing to 2^63 - 2 are read, one more is refused; bounds far
// outside the left side's range keep their meaning without overflow.
TEST(MsatFormula, OpbSumsAndBoundsStayExact) {
    constexpr int64_t none = INT64_MIN;  // the case files no PB constraint
    struct Case {
        std::string text;
        bool ok;
        int64_t rhs;  // of the filed PB constraint (<= form)
    };
    const std::string big = "9223372036854775807";
    // In the first row the coefficients are 2^62 and 2^62 - 2, so turning >= 1 into <= gives 2^63
    // - 2 - 1 = 9223372036854775805. The fourth row sums to 3 * 2^62, which would wrap negative in
    // int64_t. For the rows with coefficients 3 and 2 the left side runs from 0 to 5, and a bound
    // outside that is pulled to just beyond it: -1 cannot be met, 6 always holds.
    const std::vector<Case> cases = {
        {"+4611686018427387904 x1 +4611686018427387902 x2 >= 1 ;\n", true, 9223372036854775805},
        {"+4611686018427387904 x1 +4611686018427387903 x2 >= 1 ;\n", false, none},
        {"-4611686018427387904 x1 -4611686018427387903 ~x2 <= 0 ;\n", false, none},
        {"+6917529027641081856 x1 +6917529027641081856 x2 = 1 ;\n", false, none},
        {"+3 x1 +2 x2 >= " + big + " ;\n", true, -1},
        {"+3 x1 -2 x2 >= " + big + " ;\n", true, -1},
        {"-3 x1 -2 x2 <= -" + big + " ;\n", true, -1},
        {"+3 x1 +2 x2 <= -" + big + " ;\n", true, -1},
        {"-3 x1 -2 x2 >= -" + big + " ;\n", true, 6},
        {"+3 x1 +2 x2 <= " + big + " ;\n", true, 6},
    };
    for (const Case& c : cases) {
        auto f = std::make_shared<MaxSATFormula>();
        TextParser p;
        ASSERT_EQ(p.read(f, c.text), c.ok) << c.text;
        if (c.rhs == none) continue;
        ASSERT_EQ(f->pbConstraints.size(), 1u) << c.text;
        EXPECT_TRUE(f->pbConstraints[0]->sign) << c.text;
        EXPECT_EQ(f->pbConstraints[0]->rhs, c.rhs) << c.text;
    }
    // The objective's constant is the sum of its negative terms.
    auto f = std::make_shared<MaxSATFormula>();
    TextParser p;
    ASSERT_TRUE(p.read(f, "min: -4611686018427387903 x1 -4611686018427387903 ~x2 ;\n"));
    // Each coefficient is -(2^62 - 1), so the constant is -(2^63 - 2). One more in magnitude is
    // refused below, although -(2^63 - 1) would still fit in int64_t.
    EXPECT_EQ(f->objective->constant, -9223372036854775806);
    auto g = std::make_shared<MaxSATFormula>();
    TextParser q;
    EXPECT_FALSE(q.read(g, "min: -4611686018427387903 x1 -4611686018427387904 ~x2 ;\n"));
}

TEST(MsatFormula, OpbRandomBytesNeverHang) {
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the fixed seed gives the same texts
    // in each run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const std::string alphabet = "+-*<>=;: \n\r\tmin0123456789xy~";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int len = static_cast<int>(next() % 80);
        // Roughly one byte in five is arbitrary and the rest come from characters that OPB uses,
        // so that some texts get beyond the first token.
        for (int i = 0; i < len; ++i)
            text.push_back(next() % 5 == 0 ? static_cast<char>(next() % 256) : alphabet[next() % alphabet.size()]);
        auto f = std::make_shared<MaxSATFormula>();
        TextParser p;
        // The result is ignored on purpose, as random text may happen to be valid; what counts is
        // that the call returns.
        p.read(f, text);
    }
}

// Adds nothing to the base class; the tests use it to set fields and call steps directly, without
// running a search.
class Search : public omsat::MaxSAT {};

TEST(MsatFormula, Standardisation) {
    Search s;
    auto f = std::make_shared<MaxSATFormula>();
    f->nVars = 10;
    // Opposite units cannot both hold, so the smaller weight is a certain cost: 3 for x0 and 6 for
    // x2, which makes the lower bound and the offset 9. What remains is 5 - 3 = 2 on x0, nothing
    // on x2, and 2 + 4 = 6 on x1.
    f->insertSoftClause(5, {0});      // x0, weight 5
    f->insertSoftClause(3, {1});      // not-x0, weight 3
    f->insertSoftClause(2, {2});      // x1 twice: 2 + 4
    f->insertSoftClause(4, {2});
    f->insertSoftClause(6, {4});      // x2 and not-x2 equal: merged away
    f->insertSoftClause(6, {5});
    f->insertSoftClause(7, {6, 8});   // (x3 or x4): relaxed
    f->sumSoftWeight = 33;
    f->maxSoftWeight = 7;
    s.formula = f;
    auto r = s.standardized_formula();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->inputVarCount, 10u);
    EXPECT_EQ(r->nVars, 11u);
    // The relaxation goes one way here: literal 20 must be true when x3 and x4 are both false, but
    // nothing forces it false otherwise.
    EXPECT_EQ(r->hardClauses, (std::vector<lit_vector>{{6, 8, 20}}));
    ASSERT_EQ(r->softClauses.size(), 3u);
    EXPECT_EQ(r->softClauses[0].clause, (lit_vector{21}));
    EXPECT_EQ(r->softClauses[0].weight, 7u);
    EXPECT_EQ(r->softClauses[1].clause, (lit_vector{0}));
    EXPECT_EQ(r->softClauses[1].weight, 2u);
    EXPECT_EQ(r->softClauses[2].clause, (lit_vector{2}));
    EXPECT_EQ(r->softClauses[2].weight, 6u);
    EXPECT_EQ(s.lbCost, 9u);
    EXPECT_EQ(s.costOffset, 9u);
    // The sum still covers the original weights: the remaining 7 + 2 + 6 = 15 plus both sides of
    // the cancelled 9.
    EXPECT_EQ(r->sumSoftWeight, 33u);
}

TEST(MsatFormula, StandardisationWithExactRelaxation) {
    Search s;
    s.exactRelaxation = true;
    auto f = std::make_shared<MaxSATFormula>();
    f->nVars = 4;
    f->insertSoftClause(2, {0});       // x0
    f->insertSoftClause(7, {0, 0});    // x0 or x0: not the unit
    f->insertSoftClause(5, {2, 4});    // x1 or x2
    // Clauses are matched as sets of literals, so order and repetition do not matter: this one
    // joins {2, 4} and raises its weight to 5 + 3 = 8.
    f->insertSoftClause(3, {4, 2, 4}); // the same clause
    f->insertSoftClause(1, {6, 1});    // x3 or not-x0
    f->sumSoftWeight = 18;
    f->maxSoftWeight = 7;
    f->problemType = 1;
    s.formula = f;
    auto r = s.standardized_formula();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nVars, 7u);  // one relaxation variable per distinct clause
    // Each relaxation variable is true exactly when its clause is false.
    EXPECT_EQ(r->hardClauses, (std::vector<lit_vector>{
                                  {0, 0, 8}, {9, 1}, {9, 1}, {2, 4, 10}, {11, 3}, {11, 5}, {6, 1, 12}, {13, 7}, {13, 0}}));
    ASSERT_EQ(r->softClauses.size(), 4u);
    EXPECT_EQ(r->softClauses[0].clause, (lit_vector{9}));
    EXPECT_EQ(r->softClauses[0].weight, 7u);
    EXPECT_EQ(r->softClauses[1].clause, (lit_vector{11}));
    EXPECT_EQ(r->softClauses[1].weight, 8u);
    EXPECT_EQ(r->softClauses[2].clause, (lit_vector{13}));
    EXPECT_EQ(r->softClauses[2].weight, 1u);
    EXPECT_EQ(r->softClauses[3].clause, (lit_vector{0}));
    EXPECT_EQ(r->softClauses[3].weight, 2u);
}

TEST(MsatFormula, ModelCostLevelsAndLiteralTruth) {
    Search s;
    auto f = std::make_shared<MaxSATFormula>();
    f->insertSoftClause(5, {0});
    f->insertSoftClause(3, {2});
    f->insertSoftClause(5, {1, 3});
    f->insertSoftClause(9, {});
    s.formula = f;
    const omsat::model_vector m = {omsat::l_false, omsat::l_false};
    // Both variables are false, so {0} and {2} are violated and {1, 3} is satisfied; the empty
    // clause can never be satisfied and adds its 9.
    EXPECT_EQ(s.computeModelCost(m), 5u + 3u + 9u);
    // The second argument leaves out soft clauses of smaller weight, here the one with weight 3.
    EXPECT_EQ(s.computeModelCost(m, 5), 5u + 9u);
    EXPECT_FALSE(s.literalTrueInModel(0, {}));
    EXPECT_TRUE(s.literalTrueInModel(1, m));
    // Literal 8 is variable 4, beyond the two values in m; a variable without a value does not
    // make its positive literal true.
    EXPECT_FALSE(s.literalTrueInModel(8, m));
    EXPECT_FALSE(s.literalTrueInModel(0, {omsat::l_undef}));

    Search a, b;
    a.formula = std::make_shared<MaxSATFormula>();
    for (uint64_t w : {8, 4, 2, 1}) a.formula->insertSoftClause(w, {0});
    // Holds because each weight exceeds the sum of the smaller ones: 8 > 4 + 2 + 1, 4 > 2 + 1 and
    // 2 > 1. With 3, 2, 2 it fails, since 3 < 2 + 2.
    EXPECT_TRUE(a.collectWeightLevels());
    b.formula = std::make_shared<MaxSATFormula>();
    for (uint64_t w : {3, 2, 2}) b.formula->insertSoftClause(w, {0});
    EXPECT_FALSE(b.collectWeightLevels());
}

TEST(MsatFormula, WitnessValuesAndPrefatoryAgreement) {
    Search s;
    s.init();
    s.formula = std::make_shared<MaxSATFormula>();
    s.formula->model = {omsat::l_true, omsat::l_false, omsat::l_undef};
    s.ubCost = 4;
    s.print_model(bh::result_status::optimum, false);
    // An undefined variable is reported as false, so the third entry is -3.
    EXPECT_EQ(s.witness->get_witness(), (std::vector<int32_t>{1, -2, -3}));
    EXPECT_EQ(s.witness->get_optimum_value(), 4);

    s.formula->model = {omsat::l_true, omsat::l_true, omsat::l_false};
    // Printing again makes the witness follow the new model, 1, 2, -3. It agrees with the
    // prefatory values 1, -2, 3 on the first variable alone, which is one in three, or 33.33
    // percent.
    s.print_model(bh::result_status::optimum, false);
    s.usePrefatory = true;
    s.formula->prefatory = {1, -2, 3};
    EXPECT_NEAR(s.compare_prefatory_and_witness(), 33.33, 0.01);

    std::string text;
    omsat::Soft soft({0, 5}, 5);
    s.printSoftClause(soft, text);
    // The weight comes first, then the literals in DIMACS form: 0 is 1 and 5 is -3. Each literal
    // is followed by a blank and the end mark brings its own, hence the two blanks before 0.
    EXPECT_EQ(text, "5 1 -3  0\n");
}

TEST(MsatFormula, WorkingFormulaCoreHardeningStratification) {
    // A core of three literals with weight 4, linear strategy 2.
    omsat::cblin_formula w;
    w.linearStrategy = 2;
    w.nVars = 10;
    for (omsat::Lit l : {1, 3, 5}) w.insertSoftClause(4, {l});
    // The assumption literal is the complement of the soft literal, and relaxationIndex leads from
    // it back to the soft clause. The core below is given in these literals, 0, 2 and 4.
    for (size_t i = 0; i < 3; ++i) {
        w.softClauses[i].assumptionLit = w.softClauses[i].clause[0] ^ 1;
        w.relaxationIndex[w.softClauses[i].assumptionLit] = i;
    }
    w.applyCore({0, 2, 4}, 4);
    // All three weights drop from 4 to 0, so three soft clauses are used up; two new ones of
    // weight 4 take their place.
    EXPECT_EQ(w.exhaustedCount, 3u);
    // Literal 22 equals 4, and 20 is forced when 2 or 22 holds. Literal 24 is forced when 0 and 20
    // hold, and 26 when 2 and 22 hold. So one true core literal costs nothing more, two force one
    // of 24 and 26, and all three force both.
    const std::vector<lit_vector> hard = {{20, 3}, {20, 23}, {22, 5}, {23, 4}, {1, 21, 24}, {3, 23, 26}};
    EXPECT_EQ(w.hardClauses, hard);
    ASSERT_EQ(w.softClauses.size(), 5u);
    EXPECT_EQ(w.softClauses[3].weight, 4u);
    EXPECT_EQ(w.coreLitCount, 3u);

    omsat::cblin_formula v;
    v.linearStrategy = 0;
    v.nVars = 10;
    for (omsat::Lit l : {1, 3, 5}) v.insertSoftClause(4, {l});
    v.applyCore({0, 2, 4}, 4);
    // Strategy 0 files the core itself as the first clause, which strategy 2 above does not. The
    // next clause runs the other way too: literal 20 implies 22 or 2.
    EXPECT_EQ(v.hardClauses[0], (lit_vector{0, 2, 4}));
    EXPECT_EQ(v.hardClauses[1], (lit_vector{21, 22, 2}));

    // Hardening with UB 10, LB 7.
    omsat::cblin_formula h;
    h.varResolution = false;
    h.reinitSolver = false;
    // The gap is 10 - 7 = 3. Violating a clause of weight 5 would go past the upper bound, so it
    // can be made hard. At weight 3 a violation just reaches the bound, so hardening loses no
    // better solution, but it is done only where the best model satisfies the clause, which keeps
    // that model valid. Weight 2 stays below the gap.
    h.upperBound = 10;
    h.lowerBound = 7;
    h.hardenLimit = 100;
    h.model = {omsat::l_true, omsat::l_false, omsat::l_true};
    for (auto [lit, wt] : std::vector<std::pair<omsat::Lit, uint64_t>>{{0, 5}, {2, 3}, {4, 3}, {1, 2}}) {
        h.insertSoftClause(wt, {lit});
        h.softClauses.back().assumptionLit = lit ^ 1;
    }
    h.loadedSoftCount = 4;
    std::vector<lit_vector> added;
    ASSERT_TRUE(h.hardenClauses([&](const lit_vector& c, int32_t) { added.push_back(c); }));
    EXPECT_EQ(added, (std::vector<lit_vector>{{0}, {4}}));
    EXPECT_EQ(h.softClauses[1].weight, 3u);  // weight 3 but violated by the best model: kept
    EXPECT_EQ(h.softClauses[2].weight, 0u);  // weight 3, satisfied by the best model: hardened
    // The limit falls from 100 to the gap just used.
    EXPECT_EQ(h.hardenLimit, 3u);
    // The bounds have not changed and the two clauses left do not qualify, so the call reports
    // that nothing was hardened.
    EXPECT_FALSE(h.hardenClauses([&](const lit_vector& c, int32_t) { added.push_back(c); }));

    // Diversity-based stratification: 8, 8, 8, 4, 1 at level 8 goes to 4.
    omsat::cblin_formula d;
    d.weightStrategy = 2;
    d.satCount = 2;
    d.assumedCount = 3;
    for (uint64_t wt : {8, 8, 8, 4, 1}) d.insertSoftClause(wt, {0});
    d.maxSoftWeight = 8;
    d.lowerWeightLevel(false);
    // The level stops at the next smaller weight and does not drop straight to 1.
    EXPECT_EQ(d.level(), 4u);

    // Resolution start: 100, 100, 7 starts at 100; 100, 20, 3 at 1.
    omsat::cblin_formula r1, r2;
    // Both lists have the top weight 100, but here two of the three clauses carry it, and in the
    // second list just one does.
    for (uint64_t wt : {100, 100, 7}) r1.insertSoftClause(wt, {0});
    r1.initResolutionLevel(true, false);
    EXPECT_EQ(r1.level(), 100u);
    for (uint64_t wt : {100, 20, 3}) r2.insertSoftClause(wt, {0});
    r2.initResolutionLevel(true, false);
    EXPECT_EQ(r2.level(), 1u);
}

}  // namespace

namespace {

// Bench OPB files with random byte mutations: every read ends, good or bad.
TEST(MsatFormula, OpbMutatedBenchFilesNeverHang) {
    const char* names[] = {"normalized-5_10.opb", "normalized-knapPI_14_50_1000_5_-3237.opb", "normalized-fir01_trarea_ac.opb",
                           "normalized-mps-v2-20-10-p0548.opb"};
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int read = 0;
    for (const char* name : names) {
        const std::string path = bh::testing::corpus_file(std::string("pb/") + name);
        FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
        // Files that are not available are passed over, so the test works with whatever part of
        // the corpus is present.
        if (!f) continue;
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        ++read;
        auto whole = std::make_shared<MaxSATFormula>();
        TextParser p0;
        // The untouched text has to parse, so that the mutations start from good input and reach
        // deep into the reader.
        EXPECT_TRUE(p0.read(whole, text)) << name;
        for (int round = 0; round < 100; ++round) {
            std::string t = text;
            const int edits = 1 + static_cast<int>(next() % 8);
            // Each edit overwrites one byte, so the length stays the same; the check for empty
            // text avoids a modulus of zero. Since C++17 the right side is evaluated first, so the
            // new byte is drawn before its position.
            for (int e = 0; e < edits && !t.empty(); ++e) t[next() % t.size()] = static_cast<char>(next() % 256);
            auto g = std::make_shared<MaxSATFormula>();
            TextParser p;
            p.read(g, t);
        }
    }
    // Without any file nothing was tested, and a skip shows that where a pass would hide it.
    if (read == 0) GTEST_SKIP() << bh::testing::no_corpus;
}

}  // namespace

#include "maxsat/front/msat_params.h"

namespace {

TEST(MsatParams, FortyTwoParametersWithTheirDefaults) {
    const bh::store::param_map map = omsat::make_param_map();
    // The size and the two end keys together prove that the ids have no gaps: 4042 - 4001 + 1 =
    // 42.
    ASSERT_EQ(map.size(), 42u);
    EXPECT_EQ(map.begin()->first, 4001u);
    EXPECT_EQ(map.rbegin()->first, 4042u);
    struct Row {
        uint32_t id;
        const char* name;
        const char* value;
        const char* lo;
        const char* hi;
    };
    // Defaults and limits are kept as text and compared as text, so "2.0" would not match "2".
    // Empty limits go with the parameters that hold free text.
    for (const Row& r : {Row{4001, "msat.algorithm_enable", "false", "false", "true"},
                         Row{4025, "msat.msat_algorithm_type", "1", "0", "7"},
                         Row{4034, "msat.core_g_linear_strategy", "2", "0", "3"},
                         Row{4037, "msat.core_g_phase_limit", "2.0", "-1", "2000000000"},
                         Row{4038, "msat.global_time_limit", "18005.0", "1.0", "864000.0"},
                         Row{4041, "msat.preprocess_techniques", "[u]#[uvsrgVGc]", "", ""},
                         Row{4042, "msat.print_unsat_soft_file", "", "", ""}}) {
        const bh::store::param_desc& d = map.at(r.id);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.default_value, r.value);
        EXPECT_EQ(d.min_value, r.lo);
        EXPECT_EQ(d.max_value, r.hi);
        EXPECT_FALSE(d.read_only);
    }
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    for (const auto& [id, d] : map) EXPECT_EQ(d.name.rfind("msat.", 0), 0u) << id;
}

}  // namespace
