/*
 * Checks how constraint texts and Foralls lines become expression trees, and how those trees are
 * folded, printed and rejected. The trees are compared through two printed forms: a short one that
 * shows mainly structure and a full one that also carries values and names. Where a text goes
 * through the whole builder, the outcome is read in three places: the ok flag, the tree left
 * behind and the log. The service object has to exist before anything is compiled, and mark() is
 * called before a step whose log records are counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/parse/analyzer.h"
#include "encoder_test_support.h"
#include "tree_support.h"

namespace {

using namespace bh::enc;
using enc_test::compiled;

// Folds the arithmetic of a text's first expression.
expression_ptr fold(const std::string& text) {
    // The parse tree has to stay alive while parse_expr reads it, so it is held in a local.
    // Evaluation then gives a number node if everything folded, an arithmetic node if a name
    // remains, or null when there is nothing to fold to.
    enc_test::parsed p(text);
    auto m = std::make_shared<math_expr>(nullptr);
    m->parse_expr(p.first<antlr_pp::TParser2::ExprContext>());
    return m->evaluate();
}

TEST(Arithmetic, FoldsConstantsAndKeepsNames) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        int32_t value;
    };
    // Operators of equal rank fold from the left: 8 / 2 / 2 is 4 / 2, so 2. A zero divisor leaves
    // the value as it is, so 9 / 0 / 3 goes on as 9 / 3 and gives 3. Division drops the fraction,
    // and results past 32 bits wrap, which covers both the sum above INT32_MAX and INT32_MIN / -1.
    for (const row& r : {row{"2 * 3 * 4", 24}, row{"2 + 3 * 4", 14}, row{"8 / 2 / 2", 2}, row{"9 / 0 / 3", 3},
                         row{"9 / 2", 4}, row{"7 - 2 - 1", 4}, row{"(5)", 5}, row{"-3 + 1", -2},
                         row{"2147483647 + 1", INT32_MIN}, row{"-2147483648 / -1", INT32_MIN}}) {
        expression_ptr v = fold(r.text);
        ASSERT_TRUE(v && v->as_math_number()) << r.text;
        EXPECT_EQ(v->as_math_number()->const_value, r.value) << r.text;
    }
    expression_ptr named = fold("x + 1");
    ASSERT_TRUE(named && named->as_math_expr());
    EXPECT_FALSE(fold("-x"));        // a single argument that is an expression
    EXPECT_FALSE(fold("5 % 2"));     // no operation of its own
    // The part in brackets folds to null, as shown above for "-x", and adds nothing to the sum, so
    // 5 is left.
    expression_ptr v = fold("5 + (-x)");
    ASSERT_TRUE(v && v->as_math_number());
    EXPECT_EQ(v->as_math_number()->const_value, 5);

    // Short and full forms of the arithmetic nodes.
    auto m = std::make_shared<math_expr>(nullptr);
    enc_test::parsed p("2 * 3");
    m->parse_expr(p.first<antlr_pp::TParser2::ExprContext>());
    // Printed without a call to evaluate, so the product is still there. Its operands are
    // arithmetic nodes of their own with the kind math_none, each around one number.
    EXPECT_EQ(enc_test::short_form(m),
              R"j({"math_multiply":[{"math_none":[{"math_number":2}]},{"math_none":[{"math_number":3}]}]})j");
    EXPECT_EQ(enc_test::full_form(std::make_shared<math_number>(nullptr, 7)),
              R"j({"const_value":7,"base_math_arg":{"base_math_arg":"mathem_number"}})j");
    EXPECT_EQ(enc_test::full_form(std::make_shared<math_var>(nullptr, "n")), R"j({"variable":"n"})j");
}

TEST(ExpressionTree, FormsOfBareNodes) {
    enc_test::quiet_services s;
    // The nodes in this test are built by hand, without a text, so fields that the builder would
    // fill are still at their defaults.
    EXPECT_EQ(enc_test::full_form(std::make_shared<foralls_stmt>()), "null");

    // Kind 1 prints its elements under array_values and kind 2 under arr_range_el. A null element
    // is left out, and a single remaining one is printed as a plain object, not as a list of one.
    auto r = std::make_shared<range>();
    r->name = "i";
    r->range_kind = 1;
    r->elements = {std::make_shared<math_number>(nullptr, 3), nullptr};
    EXPECT_EQ(enc_test::full_form(r),
              R"j({"type":"for","name":"i","array_values":{"const_value":3,"base_math_arg":{"base_math_arg":"mathem_number"}}})j");
    r->range_kind = 2;
    r->elements.clear();
    EXPECT_EQ(enc_test::full_form(r), R"j({"type":"for","name":"i","arr_range_el":null})j");

    auto e = std::make_shared<elem_array_expr>();
    e->name_arr = "x";
    EXPECT_EQ(enc_test::full_form(e), R"j({"indexes":null,"type":"element_array","name_arr":"x"})j");
    s.mark();
    // The short form needs the indexes, which are missing here, so it gives null and logs a
    // message. The full form above prints the same node with null indexes.
    EXPECT_EQ(enc_test::short_form(e), "null");
    EXPECT_EQ(s.count("Expressions is empty (fill_short_tree)."), 1u);

    auto v = std::make_shared<var_stmt>();
    v->value = std::vector<std::vector<int32_t>>{{1, 2}};
    // Integers in the nested value are printed as objects with an empty key, so the row {1, 2}
    // becomes two objects inside one inner list.
    EXPECT_EQ(enc_test::full_form(v), R"j({"name":"","value":[[{"":1},{"":2}]]})j");

    auto op = std::make_shared<operation_expr>();
    op->operation = operation_type::sum;
    EXPECT_EQ(enc_test::short_form(op), R"j({"sum":null})j");
    // Names are matched by case: "Sum" is the known spelling, as the builder tests below show. An
    // unknown name also clears the operation set earlier, so sum does not survive this call.
    op->set_operation_name("sum");
    EXPECT_EQ(op->operation, operation_type::op_no_set);

    auto l = std::make_shared<logic_expr>();
    // A value outside the enumeration still gets a printable name, with the number in brackets,
    // for logic operations and inequality types alike.
    l->operation = static_cast<logic_operation>(9);
    EXPECT_EQ(std::string(l->get_type_name()), "unknow[9]");
    auto q = std::make_shared<inequality>();
    q->type_ineq = static_cast<inequality_type>(7);
    EXPECT_EQ(std::string(q->get_type_name()), "enquality_unknown[7]");

    // A long counter name is listed under its first 194 characters.
    auto fs = std::make_shared<foralls_stmt>();
    auto longr = std::make_shared<range>();
    longr->name = std::string(200, 'k');
    // Kind 1 with two elements is written as range(0, 2). The cut to 194 characters applies to the
    // name both as key and inside the text, while the range after it stays whole.
    longr->range_kind = 1;
    longr->elements = {std::make_shared<math_number>(nullptr, 0), std::make_shared<math_number>(nullptr, 2)};
    fs->foralls.push_back(longr);
    EXPECT_EQ(enc_test::short_form(fs), "{\"ranges_str\":{\"" + std::string(194, 'k') + "\":\"" + std::string(194, 'k') +
                                            "=range(0, 2)\"}}");
}

TEST(TreeBuilder, AcceptedTextsGiveTheirTrees) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        const char* short_tree;
    };
    // Array elements show their dimensions, not their counters: "x[i,0]" becomes "x[,]" and "y[2]"
    // becomes "y[]", while the call form "x(1, 2)" keeps its numbers. A one-argument range gets a
    // zero start, so range(4) prints as range(0, 4), and a list prints in square brackets. The
    // call bx.zero() is accepted with a null short form, so null alone does not mean failure. An
    // unknown function keeps its arguments under op_no_set. The right side of a FormulaPB is not
    // part of this form.
    const row rows[] = {
        {"bx.and_s([x[0,1], y[2]])", R"j({"and_s":[{"extract":[{"elem_array":"x[,]"},{"elem_array":"y[]"}]}]})j"},
        {"bx.AND_S([x[0,0], y[1]])", R"j({"and_s":[{"extract":[{"elem_array":"x[,]"},{"elem_array":"y[]"}]}]})j"},
        {"bx.or_s([x[i,0] for i in [-1, 2]])",
         R"j({"or_s":[{"ranges_str":{"i":"i=range[-1, 2]"},"ranged":[{"elem_array":"x[,]"}]}]})j"},
        {"bx.xor_s([y[i] for i in range(4)])",
         R"j({"xor_s":[{"ranges_str":{"i":"i=range(0, 4)"},"ranged":[{"elem_array":"y[]"}]}]})j"},
        {"bx.eq_s([y[0], ~y[1]])", R"j({"eq_s":[{"extract":[{"elem_array":"y[]"},{"neg":[{"elem_array":"y[]"}]}]}]})j"},
        {"bx.impl_s(x[0,0], y[1] == 1)",
         R"j({"impl_s":[{"elem_array":"x[,]"},{"enquality_equal":[{"elem_array":"y[]"}]}]})j"},
        {"bx.ite_s(y[0], y[1], y[2])",
         R"j({"ite_s":[{"elem_array":"y[]"},{"elem_array":"y[]"},{"elem_array":"y[]"}]})j"},
        {"bx.zero()", "null"},
        {"Sum(*[x[i, 0] for i in range(0, 3)])",
         R"j({"sum":[{"ranges_str":{"i":"i=range(0, 3)"},"ranged":[{"elem_array":"x[,]"}]}]})j"},
        {"Sum(x[i, 0], i = range(0, 4))", R"j({"sum":[{"elem_array":"x[,]"}]})j"},
        {"[x[i, j] for i in range(3) for j in [0, 2]]",
         R"j({"ranges_str":{"i":"i=range(0, 3)","j":"j=range[0, 2]"},"ranged":[{"elem_array":"x[,]"}]})j"},
        {"~x[0,1]", R"j({"neg":[{"elem_array":"x[,]"}]})j"},
        {"x(1, 2)", R"j({"elem_array":"x[1,2]"})j"},
        {"f(x[1,1])", R"j({"op_no_set":[{"elem_array":"x[,]"}]})j"},
        {"AndIt(y[0], y[1])", R"j({"and_it":[{"elem_array":"y[]"},{"elem_array":"y[]"}]})j"},
        {"[y[0], y[1] & y[2]]",
         R"j({"extract":[{"elem_array":"y[]"},{"and":[{"elem_array":"y[]"},{"elem_array":"y[]"}]}]})j"},
        {"FormulaPB(Sum(*[y[i] for i in range(0, 4)]), pb.Comparator_type.GEQ, 2 - 1).to_bx(manager)",
         R"j({"enquality_geq":[{"sum":[{"ranges_str":{"i":"i=range(0, 4)"},"ranged":[{"elem_array":"y[]"}]}]}]})j"},
        {"FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.BOTH, 1)",
         R"j({"enquality_equal":[{"sum":[{"elem_array":"y[]"},{"elem_array":"y[]"}]}]})j"},
    };
    for (const auto& r : rows) {
        // Sets the window anew for this row, so the error count below cannot pick up records of
        // the row before.
        s.mark();
        compiled c(r.text, "Foralls: {}");
        EXPECT_TRUE(c.ok) << r.text;
        EXPECT_EQ(c.formula_short(), r.short_tree) << r.text;
        EXPECT_EQ(s.count("ERROR"), 0u) << r.text;
    }
}

TEST(TreeBuilder, FormulaPbCarriesSumValueAndCall) {
    enc_test::quiet_services s;
    compiled c("FormulaPB(Sum(*[x[i] for i in range(0, 3)]), pb.Comparator_type.LEQ, 2).to_bx(manager)");
    ASSERT_TRUE(c.ok);
    // A failed build may leave no formula, so the pointer is tested before it is used.
    const inequality* q = c.formula() ? c.formula()->as_inequality() : nullptr;
    ASSERT_TRUE(q);
    EXPECT_EQ(q->type_ineq, inequality_type::leq);
    // The bound sits in a field of its own, apart from the expressions, and so does the trailing
    // to_bx call. That is why the list of expressions below holds just the sum.
    ASSERT_TRUE(q->value && q->value->as_math_number());
    EXPECT_EQ(q->value->as_math_number()->const_value, 2);
    ASSERT_TRUE(q->another_call && q->another_call->as_operation_expr());
    EXPECT_EQ(q->another_call->as_operation_expr()->operation_name, "to_bx");
    ASSERT_EQ(q->expressions.size(), 1u);
    const operation_expr* sum = q->expressions[0]->as_operation_expr();
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->operation, operation_type::sum);
    ASSERT_EQ(sum->expressions.size(), 1u);
    // The comprehension adds a level: the sum has one child of kind ranged, which owns both the
    // counter range and the element x.
    const operation_expr* ranged = sum->expressions[0]->as_operation_expr();
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->operation, operation_type::ranged);
    ASSERT_EQ(ranged->ranges.size(), 1u);
    range_data d;
    ASSERT_TRUE(ranged->ranges[0]->as_range()->get_range_data(d));
    EXPECT_EQ(std::string(d.name.c_str()), "i");
    // These are the two bounds as written, not the expanded counter values 0, 1 and 2. Code that
    // reads them has to know that the range kind decides their meaning.
    EXPECT_EQ(d.values, (std::vector<int32_t>{0, 3}));
    ASSERT_EQ(ranged->expressions.size(), 1u);
    EXPECT_EQ(ranged->expressions[0]->as_elem_array_expr()->name_arr, "x");
    // The full form holds the same facts.
    const std::string full = enc_test::full_form(c.formula());
    EXPECT_NE(full.find(R"j("type_ineq":"leq")j"), std::string::npos);
    EXPECT_NE(full.find(R"j("operation_name":"to_bx")j"), std::string::npos);
}

TEST(TreeBuilder, ForallsLines) {
    enc_test::quiet_services s;
    struct row {
        const char* foralls;
        bool ok;
        const char* short_tree;
    };
    // Bounds are folded first, so range(1, 2 + 3) prints as range(1, 5), and a tuple is treated
    // like a list. A bound with a name is accepted but prints as a bare "range". Failure does not
    // clear what was read before it: "{i: range(0, 2), j}" fails and still lists i, and the list
    // with 2147483648 keeps its 1.
    const row rows[] = {
        {"Foralls: {}", true, "null"},
        {"Foralls: {i: range(3)}", true, R"j({"ranges_str":{"i":"i=range(0, 3)"}})j"},
        {"Foralls: {i: range(1, 2 + 3), j: [1, 3, 5]}", true,
         R"j({"ranges_str":{"i":"i=range(1, 5)","j":"j=range[1, 3, 5]"}})j"},
        {"Foralls: {i: (4, -2)}", true, R"j({"ranges_str":{"i":"i=range[4, -2]"}})j"},
        // a bound may name a counter before it: the name is read when the foralls are expanded
        {"Foralls: {i: range(1, n)}", true, R"j({"ranges_str":{"i":"i=range"}})j"},
        {"Foralls: {i: range(0, 9, 2)}", false, R"j({"ranges_str":null})j"},
        {"Foralls: {i: 7}", false, R"j({"ranges_str":null})j"},
        {"Foralls: {i: range(0, 2), j}", false, R"j({"ranges_str":{"i":"i=range(0, 2)"}})j"},
        {"Foralls = {i: range(0, 2)}", false, "null"},
        {"Foralls: {i: [1, 2147483648]}", false, R"j({"ranges_str":{"i":"i=range[1]"}})j"},
    };
    for (const auto& r : rows) {
        // The formula is a fixed one that is accepted by itself, so the result depends on the
        // Foralls line alone.
        compiled c("y[0]", r.foralls);
        EXPECT_EQ(c.ok, r.ok) << r.foralls;
        EXPECT_EQ(c.foralls_short(), r.short_tree) << r.foralls;
    }
}

TEST(TreeBuilder, AnalyzerErrorsAreLoggedAndFail) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        const char* message;
    };
    // These two failures carry a specific message of the analyzer, unlike the general warning for
    // unsupported elements checked in the next test.
    for (const row& r : {row{"bx.nand_s(x[0,0])", "Unknown bx_expression!   nand_s"},
                         row{"[x[i,0] for i in range(2) if i > 0]", "unknown situation!"}}) {
        s.mark();
        compiled c(r.text);
        EXPECT_FALSE(c.ok) << r.text;
        EXPECT_EQ(s.count(r.message), 1u) << r.text;
    }
    compiled c("bx.nand_s(x[0,0])");
    ASSERT_TRUE(c.formula() && c.formula()->as_bx_expr());
    // The unknown function still leaves a node with its argument attached. A reader of the tree
    // therefore has to check ok first, or test for the function kind none.
    EXPECT_EQ(c.formula()->as_bx_expr()->bx_function, bx_function_type::none);
    EXPECT_EQ(c.formula()->expressions.size(), 1u);
}

TEST(TreeBuilder, SilentDropsFailTheConstraint) {
    enc_test::quiet_services s;
    // Elements that the tree has no place for must fail the constraint as a whole. Without that,
    // "bx.and_s([y[0], 1.5])" could pass as a constraint on y[0] alone, which means something else
    // than the text.
    const char* texts[] = {
        "x[0,0] <= 1",                                // formula line that is a comparison
        "x[0,0] & y[0]",                              // operator at the top
        "-x[0,0]",                                    // a sign before an element
        "x",                                          // a bare name
        "Sum(x[i,0] for i in range(3))",              // generator argument without brackets
        "bx.and_s([x[i,0] for i in range(0, f(2))])", // a bound that is no arithmetic of names and numbers
        "bx.and_s([x[i,0] for i in range(0, 9, 2)])", // three arguments
        "bx.and_s([y[0] ^ y[1]])",                    // unsupported operator
        "bx.and_s([y[0], y[1] <= y[2]])",             // unsupported comparison
        "bx.and_s([y[0x1], y[1]])",                   // not a decimal literal
        "bx.and_s([y[0][1], y[1]])",                  // a second subscript
        "bx.and_s([y[0:2], y[1]])",                   // a slice
        "bx.and_s([y[0], 1.5])",                      // a float operand
        "Sum()",                                      // a call without arguments
        "FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.LT, 1)",
        "bx.and_s([y[0], not y[1]])",                 // a not inside a list
        "bx.and_s([y[0]]); y[1]",                     // a second statement on the line
        "bx.and_s([y[0], y[1] if y[2] else y[3]])",   // a conditional
        "y[0]\n  y[1]",                               // an indented line that opens no block
        "if y[0]:\n  y[1]",                           // a compound statement
    };
    for (const char* t : texts) {
        s.mark();
        compiled c(t);
        EXPECT_FALSE(c.ok) << t;
        // The warning quotes the text in full, line breaks included, and has to come exactly once,
        // even where several parts of a text are unsupported.
        const bool warned = s.count(std::string("Error constraint parsing: unsupported element in <") + t + ">") == 1;
        EXPECT_TRUE(warned) << t;
    }
    // A number outside 32 bits is named as the reason.
    const char* wide = "bx.and_s([y[2147483648], y[1]])";
    // The index 2147483648 is one more than INT32_MAX. It gets its own message, so that a number
    // that does not fit can be told from a form that is not supported.
    s.mark();
    compiled c(wide);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(s.count(std::string("Error constraint parsing: a number past 32 bits in <") + wide + ">"), 1u);
}

TEST(TreeBuilder, SyntaxErrorsAndEmptyTextsFail) {
    enc_test::quiet_services s;
    s.mark();
    compiled bad("bx.and_s([y[0], y[1]) $");
    EXPECT_FALSE(bad.ok);
    // The search text stops at the bracket because what follows it may vary with the input; this
    // text has both an unclosed list and a character unknown to the lexer.
    EXPECT_EQ(s.count("Error constraint parsing: syntax errors ("), 1u);
    s.mark();
    compiled empty("");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(s.count("Error constraint parsing: formulas is empty!"), 1u);
    // Ignored lines: None, a string or an ellipsis as the whole line.
    for (const char* t : {"None", "'text'", "..."}) {
        compiled c(t);
        EXPECT_FALSE(c.ok) << t;
        // An assertion, not an expectation, because the lines below read through this pointer.
        ASSERT_TRUE(c.c->m_mission) << t;
        EXPECT_FALSE(c.c->m_mission->formula) << t;
        // Such a line fails because no formula came out of it, not because something was counted
        // as unsupported, so the two causes stay apart.
        EXPECT_EQ(c.c->m_mission->unsupported, 0u) << t;
    }
    // Two formula lines: the second one's tree stays.
    compiled two("y[0]\ny[1]");
    // A second formula line is no error in itself, in contrast to a second statement after a
    // semicolon, which the list of rejected texts above contains.
    EXPECT_TRUE(two.ok);
    EXPECT_EQ(two.formula_short(), R"j({"elem_array":"y[]"})j");
}

}  // namespace
