// CPLEX-style LP reader and writer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::parser_type;
using lpt::inf;

class LpText : public ::testing::Test {
protected:
    void SetUp() override {
        lpt::register_params(capture.services());
        ASSERT_TRUE(d.init());
    }
    std::shared_ptr<bh::lp::lp_storage> read(const std::string& text) {
        const std::string path = dir.file("t" + std::to_string(++n) + ".lp");
        lpt::write_file(path, text);
        return d.load_file_data(path);
    }
    // Reads text: refused with an error that begins with `error`, or, with
    // an empty one, read without errors; the store or null.
    std::shared_ptr<bh::lp::lp_storage> read_expecting(const std::string& text, const std::string& error) {
        capture.take_messages();
        auto s = read(text);
        const std::vector<std::string> errors = capture.take_messages(bh::logs::error);
        if (!error.empty()) {
            EXPECT_FALSE(s);
            bool named = false;
            for (const std::string& m : errors) named = named || m.find(error) == 0;
            EXPECT_TRUE(named) << error;
            return nullptr;
        }
        EXPECT_TRUE(s);
        EXPECT_TRUE(errors.empty()) << errors.front();
        return s;
    }
    bool logged(const std::string& part) {
        for (const std::string& m : capture.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    size_t col(const bh::lp::lp_storage& s, const char* name) {
        for (size_t j = 0; j < s.get_col_count(); ++j)
            if (s.get_var_name(j).view() == name) return j;
        return static_cast<size_t>(-1);
    }
    double cell(const bh::lp::lp_storage& s, size_t row, size_t column) {
        double v = 0.0;
        for (const auto& c : s.get_cells())
            if (c.row == row && c.col == column) v += c.value;
        return v;
    }
    bh::testing::log_capture capture;
    lp_parser_system d;
    lpt::temp_dir dir;
    int n = 0;
};

TEST_F(LpText, ObjectiveTermsAndQuadratic) {
    auto s = read(
        "Maximize profit\n obj: 3ex + 2e-3 y +\n 3 e1 - 4 + [ x^2 + 2 x * y ] / 2\nSubject To\n"
        " c1: x + y <= 10\nEnd\n");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->get_maximization());
    EXPECT_EQ(s->get_model_name(), "profit");
    EXPECT_EQ(s->get_objective_name(), "obj");
    EXPECT_EQ(s->get_objective_coef(col(*s, "x")), 3.0);
    EXPECT_EQ(s->get_objective_coef(col(*s, "y")), 0.002);
    EXPECT_EQ(s->get_objective_coef(col(*s, "e1")), 3.0);
    EXPECT_EQ(s->get_objective_offset(), -4.0);
    EXPECT_EQ(s->get_objective_quad_item(col(*s, "x"), col(*s, "x")), 0.5);
    EXPECT_EQ(s->get_objective_quad_item(col(*s, "y"), col(*s, "x")), 1.0);
}

// The sign before the brackets is the bracketed group's: "- [ ... ]" negates
// its terms and leaves the linear terms around it as they are.
TEST_F(LpText, SignBeforeTheQuadraticBrackets) {
    struct sign_case {
        const char* objective;
        double x, offset, xx, yx;
    };
    const sign_case cases[] = {
        {"2 x - [ x^2 + 2 x * y ] / 2 + 5", 2.0, 5.0, -0.5, -1.0},
        {"2 x -[x^2 + 2 x * y]/2", 2.0, 0.0, -0.5, -1.0},
        {"- [ x^2 ] / 2 + 3 x", 3.0, 0.0, -0.5, 0.0},
        {"3 x + [ x^2 ] * 4 - 1", 3.0, -1.0, 4.0, 0.0},
        {"[ x^2 ] / 2 + 3 x", 3.0, 0.0, 0.5, 0.0},
    };
    for (const sign_case& c : cases) {
        SCOPED_TRACE(c.objective);
        auto s = read(std::string("min\n obj: ") + c.objective + "\nst\n c1: x + y <= 10\nend\n");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->get_objective_coef(col(*s, "x")), c.x);
        EXPECT_EQ(s->get_objective_offset(), c.offset);
        EXPECT_EQ(s->get_objective_quad_item(col(*s, "x"), col(*s, "x")), c.xx);
        EXPECT_EQ(s->get_objective_quad_item(col(*s, "y"), col(*s, "x")), c.yx);
    }
}

TEST_F(LpText, ConstraintForms) {
    auto s = read(
        "min\n obj: x + y + z\nst\n x + y <= 4\n c1: x + 3 <= 10\n c2: 3 <= 0\n c3: x + y\n >=\n 2\n"
        " c4: x + y + x >= 1\n c5: x + y - x = 1\n r6: -2 <= x + z <= 5\n r7: 5 >= y >= -inf\n"
        " r8: 1 = x + y = 4\nbounds\n x free\n -inf <= y <= +inf\n z >= 1e20\nend\n");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->get_row_count(), 9u);
    EXPECT_EQ(s->get_row_name(0).to_string(), "r_0");
    EXPECT_EQ(s->get_row_right_border(1), 7.0);
    EXPECT_EQ(s->get_row_right_border(2), -3.0);
    EXPECT_EQ(s->get_row_left_border(3), 2.0);
    EXPECT_EQ(cell(*s, 4, col(*s, "x")), 2.0);
    EXPECT_EQ(cell(*s, 5, col(*s, "x")), 0.0);
    EXPECT_EQ(cell(*s, 5, col(*s, "y")), 1.0);
    // Range rows: the kind follows the comparison.
    EXPECT_EQ(s->get_ineq_type(6), bh::lp::ineq_type::less_equal);
    EXPECT_EQ(s->get_row_left_border(6), -2.0);
    EXPECT_EQ(s->get_row_right_border(6), 5.0);
    EXPECT_EQ(s->get_ineq_type(7), bh::lp::ineq_type::greater_equal);
    EXPECT_EQ(s->get_row_left_border(7), -inf);
    EXPECT_EQ(s->get_row_right_border(7), 5.0);
    EXPECT_EQ(s->get_ineq_type(8), bh::lp::ineq_type::equality);
    EXPECT_EQ(s->get_row_left_border(8), 1.0);
    EXPECT_EQ(s->get_row_right_border(8), 4.0);
    EXPECT_EQ(s->get_lower_var_bound(col(*s, "x")), -inf);
    EXPECT_EQ(s->get_lower_var_bound(col(*s, "y")), -inf);
    EXPECT_EQ(s->get_lower_var_bound(col(*s, "z")), inf);
}

TEST_F(LpText, TermTextsAtTheEdgesOfTheirForms) {
    // Each row holds one case: a term text, the name it gives and its value.
    struct term_case {
        const char* text;
        const char* name;
        const char* value;  // as strtod reads it
    };
    const term_case cases[] = {
        {"2.5 x", "x", "2.5"},
        {"- 0.75 x", "x", "-0.75"},
        {"1e-05 x", "x", "1e-05"},
        {"2e+3 e7", "e7", "2e+3"},
        {".5 x", "x", "0.5"},
        {"5. x", "x", "5"},
        {"123456789012345 x", "x", "123456789012345"},
        {"0.1234567890123456 x", "x", "0.1234567890123456"},
        {"12345678901234567890 x", "x", "12345678901234567890"},
        // Numbers longer than 42 characters keep their magnitude.
        {"100000000000000000000000000000000000000000000000000 x", "x", "1e50"},
        {"000000000000000000000000000000000000000000000000002.5 x", "x", "2.5"},
        {"3 e1", "e1", "3"},
        {"x+2 y", "y", "2"},
        {"x1e-5 + y", "x1e-5", "1"},
        {"2 x\n - 4 y", "y", "-4"},
        {"2 x +\n 4 y", "y", "4"},
        {"x + 2 x - 0.5 x", "x", "2.5"},
    };
    std::string text = "min\n obj: x + y\nst\n";
    for (const term_case& c : cases) text += std::string(" ") + c.text + " <= 1\n";
    text += "bounds\n 0 <= x <= 12.5\n -3 <= y\n e1 <= -0.125\n e7 >= 1e3\nend\n";
    auto s = read(text);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->get_row_count(), sizeof cases / sizeof cases[0]);
    for (size_t r = 0; r < s->get_row_count(); ++r) {
        const size_t j = col(*s, cases[r].name);
        ASSERT_NE(j, static_cast<size_t>(-1)) << cases[r].text;
        EXPECT_EQ(cell(*s, r, j), std::strtod(cases[r].value, nullptr)) << cases[r].text;
    }
    EXPECT_TRUE(logged("Variable name <x1e-5> has invalid character [-]"));
    EXPECT_EQ(s->get_upper_var_bound(col(*s, "x")), 12.5);
    EXPECT_EQ(s->get_lower_var_bound(col(*s, "y")), -3.0);
    EXPECT_EQ(s->get_upper_var_bound(col(*s, "e1")), -0.125);
    EXPECT_EQ(s->get_lower_var_bound(col(*s, "e7")), 1000.0);
}

// Texts of one model in other forms, each read as its plain form: text
// after a section keyword is the section's first line, an exponent ends
// with its digits, and lines join as if a blank stood between them.
TEST_F(LpText, KeywordLineTextExponentsAndJoinedLinesReadAsTheirPlainForm) {
    const std::string rows = "st\n c: x + y <= 4\n";
    const std::string plain = "max\n obj: x + y\n" + rows + "end\n";
    const std::string cases[][2] = {
        // text on a keyword line
        {"max obj: x + y\n" + rows + "end\n", plain},
        {"MAXIMIZE x + y\n" + rows + "end\n", "max\n x + y\n" + rows + "end\n"},
        {"maximum  obj: x +\n y\n" + rows + "end\n", plain},
        {"max\n obj: x + y\nsubject to c: x + y <= 4\nend\n", plain},
        {"max\n obj: x + y\nSUBJECT TO: c: x + y <= 4\nend\n", plain},
        {"max\n obj: x + y\nsuch that c: x +\n y <= 4\nend\n", plain},
        {"max\n obj: x + y\nst c: x + y <=\n 4\nend\n", plain},
        {"max\n obj: x + y\nS.T. x + y <= 4\nend\n", "max\n obj: x + y\nst\n x + y <= 4\nend\n"},
        {"max\n obj: x + y\n" + rows + "bounds x <= 1\n -2 <= y <= 3\nend\n",
         "max\n obj: x + y\n" + rows + "bounds\n x <= 1\n -2 <= y <= 3\nend\n"},
        {"max\n obj: x + y\n" + rows + "Bounds y free\nGeneral x\nend\n",
         "max\n obj: x + y\n" + rows + "bounds\n y free\ngeneral\n x\nend\n"},
        {"max\n obj: x + y\n" + rows + "Binary x y\nend\n", "max\n obj: x + y\n" + rows + "binary\n x\n y\nend\n"},
        {"max\n obj: x + y\n" + rows + "SEMI-CONTINUOUS y\nbounds\n y <= 3\nend\n",
         "max\n obj: x + y\n" + rows + "semi-continuous\n y\nbounds\n y <= 3\nend\n"},
        // exponents: the next term's sign stays its own
        {"min\n obj: - y\nst\n c: 1e0 x -2 y >= -4\nend\n", "min\n obj: - y\nst\n c: x - 2 y >= -4\nend\n"},
        {"min\n obj: 2.5e1 x -3 y +.5e1 z -5.e0 w\nst\n c: x + y + z + w >= 1\nend\n",
         "min\n obj: 25 x - 3 y + 5 z - 5 w\nst\n c: x + y + z + w >= 1\nend\n"},
        {"min\n obj: 2E+1 x -1e-1 y +3ex -2e1e7\nst\n c: x + y + e7 >= 1\nend\n",
         "min\n obj: 20 x - 0.1 y + 3 x - 20 e7\nst\n c: x + y + e7 >= 1\nend\n"},
        {"min\n obj: x\nst\n c: 1E1 x +2E0 y <= 1e1\nbounds\n x <= 5.e0\n y >= .5e1\nend\n",
         "min\n obj: x\nst\n c: 10 x + 2 y <= 10\nbounds\n x <= 5\n y >= 5\nend\n"},
        // a number in exponent form is the number written, rounded once (1.1 * 10 is not 11)
        {"min\n obj: 1.1e1 x + 1.15E2 y\nst\n c: 1.1e1 x + 1.15e+2 y >= 1\nend\n",
         "min\n obj: 11 x + 115 y\nst\n c: 11 x + 115 y >= 1\nend\n"},
        // a label's ':' after blanks
        {"max\n obj : x + y\nst\n c : x + y <= 4\nend\n", plain},
        {"max\n obj\t: x + y\n" + rows + "end\n", plain},
        // a line join keeps the terms apart
        {"min\n obj: x + y\nst\n c: 2e0 x\n -7 y >= -7\nend\n", "min\n obj: x + y\nst\n c: 2 x - 7 y >= -7\nend\n"},
        {"min\n obj: x\nst\n c: x + 2 x2E\n -3 y >= 0\n e: y >= 1\nend\n",
         "min\n obj: x\nst\n c: x + 2 x2E - 3 y >= 0\n e: y >= 1\nend\n"},
        {"min\n obj: 2 x2E\n-3 y +\n x\nst\n c: x + y + x2E >= 1\nend\n",
         "min\n obj: 2 x2E - 3 y + x\nst\n c: x + y + x2E >= 1\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const auto a = read_expecting(c[0], "");
        const auto b = read_expecting(c[1], "");
        if (!a || !b) continue;
        std::string why;
        EXPECT_TRUE(lpt::same_model(*a, *b, why)) << why;
    }
    // A bare word after an objective keyword names the model; a term does not.
    auto named = read("Maximize profit\n obj: x\nst\n c: x <= 1\nend\n");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->get_model_name(), "profit");
    EXPECT_EQ(named->get_objective_coef(col(*named, "x")), 1.0);
    auto term = read("Maximize 3x\nst\n c: x <= 1\nend\n");
    ASSERT_TRUE(term);
    EXPECT_NE(term->get_model_name(), "3x");
    EXPECT_EQ(term->get_objective_coef(col(*term, "x")), 3.0);
}

// Repeated columns of a row add up; each repeat of a column the row holds
// with a non-zero sum is said once, and a column whose terms cancel out
// starts again without a word.
TEST_F(LpText, RepeatedColumnsOfARowAddUpAndAreSaid) {
    struct row {
        const char* terms;
        double x;  // the cell of x, 0 for none
        std::vector<std::string> warnings;
    };
    const std::string said = "Variable <x> is duplicated in row <c> of CPLX_LP file: coefficients are summed ";
    const row cases[] = {
        {"x + y + x", 2.0, {said + "(1 + 1)."}},
        {"x + x + 2 x + y", 4.0, {said + "(1 + 1).", said + "(2 + 2)."}},
        {"x - x + y", 0.0, {said + "(1 + -1)."}},
        {"x - x + 3 x + y", 3.0, {said + "(1 + -1)."}},
        {"x - x + 3 x - 3 x + y", 0.0, {said + "(1 + -1).", said + "(3 + -3)."}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.terms);
        capture.take_messages();
        const auto s = read(std::string("min\n obj: x + y\nst\n c: ") + c.terms + " >= 1\nend\n");
        ASSERT_TRUE(s);
        EXPECT_EQ(cell(*s, 0, col(*s, "x")), c.x);
        EXPECT_EQ(s->get_cell_count(), c.x != 0.0 ? 2u : 1u);
        std::vector<std::string> warnings;
        for (const std::string& m : capture.take_messages(bh::logs::warning))
            warnings.push_back(m.substr(0, m.find(" \t__ Info: ")));
        EXPECT_EQ(warnings, c.warnings);
    }
}

// The sos section is passed over, said once with the section named; a
// range is read on one line only.
TEST_F(LpText, SosSectionIsSaidAndRangesStandOnOneLine) {
    capture.take_messages();
    auto s = read("max\n obj: x + y\nst\n c: x + y <= 4\nbounds\n x <= 3\n y <= 3\nsos\n s1: S1:: x:1 y:2\n"
                  " s2: S1:: x:1 y:2\nend\n");
    ASSERT_TRUE(s);
    int said = 0;
    for (const std::string& m : capture.take_messages(bh::logs::warning))
        said += m.find("Section <sos> of CPLX_LP file (line 9): its sets are not read") == 0;
    EXPECT_EQ(said, 1);
    s = read("max\n obj: x + y\nst\n c: x + y <= 4\nend\n");
    ASSERT_TRUE(s);
    EXPECT_TRUE(capture.take_messages(bh::logs::warning).empty());
    for (const char* range : {" c: 1 <= x + y <=\n 4\n", " c: 1 <= x +\n y <= 4\n", " c: 1 <=\n x + y <= 4\n"}) {
        SCOPED_TRACE(range);
        EXPECT_FALSE(read(std::string("min\n obj: x + y\nst\n") + range + "end\n"));
    }
    s = read("min\n obj: x + y\nst\n c: -1 <= x + y <= 4\nend\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_row_left_border(0), -1.0);
    EXPECT_EQ(s->get_row_right_border(0), 4.0);
}

TEST_F(LpText, RefusedLines) {
    struct row {
        const char* text;
        const char* message;
    };
    const row cases[] = {
        {"min\n obj: x\nst\n c1: x =< 2\nend\n", "Incorrect sign (=<) in equation."},
        {"min\n obj: x\nst\n c1: x == 2\nend\n", "Incorrect sign (==) in equation."},
        {"min\n obj: x\nst\n c1: x >= 1\nbounds\n x is free\nend\n", ""},
        {"min\n obj: x + 1,5 y\nst\n c1: x >= 1\nend\n", "Commas ',' are not allowed"},
        {"min\n obj: [ x + y ] / 2\nst\n c1: x >= 1\nend\n", "has no second variable"},
        {"min\n obj: x\nst\n x >= 2\n r_0: x >= 1\nend\n", "is duplicated in CPLX_LP file"},
    };
    for (const row& c : cases) {
        EXPECT_FALSE(read(c.text)) << c.text;
        if (*c.message) {
            EXPECT_TRUE(logged(c.message)) << c.message;
        }
    }
    // Names with commas are read.
    auto s = read("min\n obj: J&,1 + 2 y\nst\n c1: J&,1 >= 1\nend\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_var_name(0).to_string(), "J&,1");
}

// Lines the reader cannot place, and statements the text ends inside of,
// are read as before and warned about with their line number.
TEST_F(LpText, UnplacedLinesAreWarnedWithTheirLineNumber) {
    struct row {
        const char* text;
        bool read;
        size_t rows;  // rows of the store, the dummy row included
        std::vector<std::string> warnings;
    };
    const row cases[] = {
        {"Maximise\n obj: x + y\nSubject To\n c1: x + 2 y <= 4\nEnd\n", true, 1,
         {"Line 1 of CPLX_LP file comes before any section keyword: it is skipped.",
          "Line 2 of CPLX_LP file comes before any section keyword: it is skipped."}},
        {"Maximize\n obj: x + y\nSubjectTo\n c1: x + 2 y <= 4\nEnd\n", true, 1,
         {"Objective text gathered before line 4 is dropped: the label <c1> starts the objective again.",
          "Equal or inequality sign found in pos <13>.",
          "Variable name <<=> has invalid character [<] (pos: 0) for CPLX_LP format. Name is used as is.",
          "Too many variables in one item {2 y <= 4} of CPLX_LP file: <y>, <<=> and { 4} (pos: 6) are ignored.",
          "Objective item has more than one variable: <y> and <<=> outside [ ] brackets in CPLX_LP file. Only <y> is "
          "used."}},
        {"min\n obj: x\nst\n c1: x + y >= 1\n c2: x + y <=\n", true, 1,
         {"Constraint <c2> is cut off at the end of CPLX_LP file (line 5): it is not stored."}},
        {"min\n obj: x\nst\n c1: x + y >= 1\n c2: x\n + y\n", true, 1,
         {"Constraint <c2> is cut off at the end of CPLX_LP file (line 6): it is not stored."}},
        {"min\n obj: x\nst\n c1: x + y >= 1\n c2:\n", true, 1,
         {"Constraint <c2> is cut off at the end of CPLX_LP file (line 5): it is not stored."}},
        {"min\n obj: x\nst\n c1: x + y\n c2: x - y >= 1\nend\n", true, 1,
         {"Constraint <c1> has no comparison before line 5: its text so far is dropped."}},
        {"min\n obj: x\nst\n c1: x + y >= 1\n c2: x + y\nbounds\n x <= 4\nend\n", true, 1,
         {"Constraint <c2> has no comparison before tag <bounds> (line 6): its text is dropped."}},
        {"min\n obj: x + y\n", false, 0,
         {"Objective of CPLX_LP file has no section keyword after it (line 2): it is not read."}},
        {"min\n obj: x\nst\n c1: x + y >= 1\nbounds\n x free \n y FREE\t \nend\n", true, 1, {}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.text);
        capture.take_messages();
        const auto s = read(c.text);
        EXPECT_EQ(s != nullptr, c.read);
        std::vector<std::string> warnings;
        for (const std::string& m : capture.take_messages(bh::logs::warning))
            warnings.push_back(m.substr(0, m.find(" \t__ Info: ")));
        EXPECT_EQ(warnings, c.warnings);
        if (s) {
            EXPECT_EQ(s->get_row_count(), c.rows);
        }
    }
    // The free bounds with trailing blanks are read.
    const auto s = read("min\n obj: x\nst\n c1: x + y >= 1\nbounds\n x free \n y FREE\t \nend\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_lower_var_bound(col(*s, "x")), -inf);
    EXPECT_EQ(s->get_lower_var_bound(col(*s, "y")), -inf);
    EXPECT_EQ(s->get_upper_var_bound(col(*s, "y")), inf);
}

// A number that has no value is refused with an error naming the line and
// the value: "nan" as a right-hand side, a bound or a range border, and a
// coefficient or constant beyond the double range. Infinities keep their
// meaning as right-hand sides, bounds and range borders.
TEST_F(LpText, ValuesThatCannotBeReadRefuseTheFile) {
    struct row {
        std::string text;
        const char* refused;  // "value <...> (part) in line n", or "" when read
        double x_lower = 0.0, x_upper = inf, c1_left = 1.0, c1_right = inf;
    };
    const row cases[] = {
        {"min\n obj: x + y\nst\n c1: x + y >= nan\nend\n", "value <nan> (right-hand side) in line 4"},
        {"min\n obj: x + y\nst\n c1: NaN <= x + y <= 5\nend\n", "value <NaN> (range) in line 4"},
        {"min\n obj: x + y\nst\n c1: 1 <= x + y <= -nan\nend\n", "value <-nan> (range) in line 4"},
        {"min\n obj: x + y\nst\n c1: x + y >= 1\nbounds\n x <= nan\nend\n", "value <nan> (bounds) in line 6"},
        {"min\n obj: 2 x\n + 1e400 y\nst\n c1: x + y >= 1\nend\n", "value <1e400> (objective) in line 2"},
        {"min\n obj: x + y - 1e999\nst\n c1: x + y >= 1\nend\n", "value <1e999> (objective) in line 2"},
        {"min\n obj: x + y + [ 1e400 x^2 ] / 2\nst\n c1: x + y >= 1\nend\n", "value <1e400> (objective) in line 2"},
        {"min\n obj: x + y\nst\n c1: 3e999x + y >= 1\nend\n", "value <3e999> (constraint) in line 4"},
        {"min\n obj: x + y\nst\n c1: x + y >= 1\n c2: x + 1e+400 y >= 1\nend\n",
         "value <1e+400> (constraint) in line 5"},
        {"min\n obj: x + y\nst\n c1: x + y >= 1\nbounds\n -1e400 <= x <= 1e400\nend\n", "", -inf, inf},
        {"min\n obj: x + y\nst\n c1: x + y >= 1\nbounds\n -Infinity <= x <= +INF\nend\n", "", -inf, inf},
        {"min\n obj: x + y\nst\n c1: -1e400 <= x + y <= Infinity\nend\n", "", 0.0, inf, -inf, inf},
        {"min\n obj: x + y\nst\n c1: x + y <= 1e400\nend\n", "", 0.0, inf, -inf, inf},
        {"min\n obj: x + y\nst\n c1: x + y >= " + std::string("1") + std::string(299, '0') + "\nend\n", "", 0.0, inf,
         1e299, inf},
        {"min\n obj: x + 0e999y\nst\n c1: x + y >= 1\nend\n", ""},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = read_expecting(
            c.text, *c.refused ? "CPLX_LP file: " + std::string(c.refused) + " cannot be read as a number" : "");
        if (!s) continue;
        EXPECT_EQ(s->get_lower_var_bound(col(*s, "x")), c.x_lower);
        EXPECT_EQ(s->get_upper_var_bound(col(*s, "x")), c.x_upper);
        EXPECT_EQ(s->get_row_left_border(0), c.c1_left);
        EXPECT_EQ(s->get_row_right_border(0), c.c1_right);
    }
}

// A right-hand side that holds a term (a name, or an operator with what
// it applies to) refuses the file with an error naming the row and the
// line; any other text after the number is read as that number, said.
TEST_F(LpText, RightHandSidesThatHoldATermRefuseTheFile) {
    struct row {
        const char* rows;      // the constraints, the first one on line 4
        const char* refused;   // "<rhs> of row <name> in line n", or "" when read
        double c1_left = 0.0, c1_right = 0.0;
    };
    const row cases[] = {
        {" c1: x >= 10 - y\n", "<10 - y> of row <c1> in line 4"},
        {" c1: 2 x + 3 <= y\n", "<y> of row <c1> in line 4"},
        {" c1: x >= 10y\n", "<10y> of row <c1> in line 4"},
        {" c1: x >= - 5\n", "<- 5> of row <c1> in line 4"},
        {" c1: x >= -y\n", "<-y> of row <c1> in line 4"},
        {" c1: x = 10 * 2\n", "<10 * 2> of row <c1> in line 4"},
        {" c1: x + y >= 1\n c2: x <=\n 4 + 1\n", "<4 + 1> of row <c2> in line 6"},
        {" c1: x + y >= 1\n x - y >= 2 z\n", "<2 z> of row <r_1> in line 5"},
        {" c1: 0 <= x + y <= 10 - y\n", "<10 - y> of row <c1> in line 4"},
        {" c1: 2 y <= x + y <= 5\n", "<x + y <= 5> of row <c1> in line 4"},
        // the number read, what follows it said
        {" c1: x + y >= 10 -\n", "", 10.0, inf},
        {" c1: x + y >= 10 5\n", "", 10.0, inf},
        {" c1: x + y <= 3 ;\n", "<3 ;> of row <c1> in line 4"},
        {" c1: x + y >= +10 \\ - y\n", "", 10.0, inf},
        {" c1: x + y >=\n -1e400\n", "", -inf, inf},
        {" c1: -3 <= x + y <= 1e1\n", "", -3.0, 10.0},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.rows);
        const auto s = read_expecting(
            std::string("min\n obj: x + y\nst\n") + c.rows + "end\n",
            *c.refused ? "CPLX_LP file: the right-hand side " + std::string(c.refused) + " holds a term" : "");
        if (!s) continue;
        EXPECT_EQ(s->get_row_left_border(0), c.c1_left);
        EXPECT_EQ(s->get_row_right_border(0), c.c1_right);
    }
}

// A sign apart from its number refuses a bound line as it does a
// right-hand side; a sign written with its number is read.
TEST_F(LpText, BoundSignApartFromItsNumberRefusesTheFile) {
    struct bound {
        const char* line;     // the bound, on line 6
        const char* refused;  // "<line> in line 6", or "" when read
        double lower = 0.0, upper = inf;
    };
    const bound cases[] = {
        {" x >= - 5\n", "<x >= - 5> in line 6"},
        {" x <= + 5\n", "<x <= + 5> in line 6"},
        {" - 5 <= x\n", "<- 5 <= x> in line 6"},
        {" -10 <= x <= - 5\n", "<-10 <= x <= - 5> in line 6"},
        {"\tx >= -\t5\n", "<x >= -\t5> in line 6"},
        {" x >= -5\n", "", -5.0, inf},
        {" x <= +5\n", "", 0.0, 5.0},
        {" -10 <= x <= -5\n", "", -10.0, -5.0},
        {" x >= +-5\n", "", -5.0, inf},
        {" x >= - inf\n", "<x >= - inf> in line 6"},
    };
    for (const bound& c : cases) {
        SCOPED_TRACE(c.line);
        const auto s = read_expecting(
            std::string("min\n obj: x + y\nst\n c1: x + y >= 1\nbounds\n") + c.line + "end\n",
            *c.refused ? "CPLX_LP file: the bound " + std::string(c.refused) + " has a sign apart from its number"
                       : "");
        if (!s) continue;
        EXPECT_EQ(s->get_lower_var_bound(col(*s, "x")), c.lower);
        EXPECT_EQ(s->get_upper_var_bound(col(*s, "x")), c.upper);
    }
}

// A column named in two kind sections takes the later one's kind, with a
// warning naming it; one named twice in the same kind is not said.
TEST_F(LpText, ColumnOfTwoKindSectionsTakesTheLaterOneSaid) {
    struct kinds {
        const char* sections;
        bh::lp::var_type x_type;
        const char* warning;  // "" when none
    };
    using vt = bh::lp::var_type;
    const kinds cases[] = {
        {"general\n x\nsemi-continuous\n x\n", vt::semi,
         "Variable <x> of section <semi-continuous> already has the kind <integer> from an earlier section"},
        {"semi-continuous\n x\ngeneral\n x\n", vt::integer,
         "Variable <x> of section <generals> already has the kind <semi> from an earlier section"},
        {"binary\n x\nsemi-integer\n x\n", vt::semi_int,
         "Variable <x> of section <semi-integer> already has the kind <binary>"},
        {"general\n x y\nintegers\n x\n", vt::integer, ""},
        {"semi-continuous\n x\n y\n", vt::semi, ""},
    };
    for (const kinds& c : cases) {
        SCOPED_TRACE(c.sections);
        const size_t before = capture.messages().size();
        const auto s = read_expecting(std::string("min\n obj: x + y\nst\n c1: x + y >= 1\nbounds\n x <= 4\n") +
                                          c.sections + "end\n",
                                      "");
        if (!s) continue;
        EXPECT_EQ(s->get_col_info(col(*s, "x")).get_var_type(), c.x_type);
        const std::vector<std::string> all = capture.messages();
        std::vector<std::string> said;
        for (size_t k = before; k < all.size(); ++k)
            if (all[k].find("already has the kind") != std::string::npos) said.push_back(all[k]);
        if (*c.warning) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].find(c.warning), 0u) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << said.front();
        }
    }
}

// Rows that hold no cell leave a model: the free row "dummy_row" on the
// first column is added, as for a file without rows.
TEST_F(LpText, RowsWithoutCellsTakeAFreeRow) {
    for (const char* rows : {" r0: 0 x >= -1\n", " r0: 0 x >= -1\n r1: 0 x + 0 y <= -2\n", ""}) {
        SCOPED_TRACE(rows);
        const std::string text = std::string("min\n obj: x + y\n") + (*rows ? "st\n" : "") + rows +
                                 "bounds\n x <= 4\nend\n";
        const auto s = read_expecting(text, "");
        if (!s) continue;
        const size_t given = *rows ? (std::string(rows).find("r1") != std::string::npos ? 2u : 1u) : 0u;
        ASSERT_EQ(s->get_row_count(), given + 1);
        EXPECT_EQ(s->get_cell_count(), 1u);
        EXPECT_EQ(s->get_row_name(given).view(), "dummy_row");
        EXPECT_EQ(s->get_row_left_border(given), -inf);
        EXPECT_EQ(s->get_row_right_border(given), inf);
        if (given) {
            EXPECT_EQ(s->get_row_left_border(0), -1.0);
        }
    }
}

TEST_F(LpText, WriterTermsWrappingAndLosslessForms) {
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name("m");
    const size_t x = s->add_var(bh::name_string("x"));
    const size_t y = s->add_var(bh::name_string("y"));
    s->col_info(y).set_integer();
    const size_t r = s->add_row_info(bh::lp::ineq_type::less_equal, bh::name_string("c1"));
    s->set_row_borders(r, -inf, 10.0);
    s->add_cell(r, x, 1.0);
    s->add_cell(r, y, 1.0);
    s->update_objective_size(2);
    s->add_objective_item(x, 2.0);
    s->add_objective_item(y, 1.0);
    const std::string path = dir.file("w.lp");
    ASSERT_TRUE(d.save_to_file(s, path, parser_type::lp));
    EXPECT_EQ(lpt::read_file(path),
              "\\ name m \nminimize \n   obj: 2 x + y \nsubject to \n   c1:  x + y  <= 10 \ngenerals \n   y \nend \n");
    // A column with bounds other than 0 and +inf, a binary one too, opens the
    // bounds section; each other column gets its line there, a binary one
    // only when its bounds are not [0, 1].
    s->col_info(y).set_var_type(bh::lp::var_type::binary);
    s->col_info(y).set_var_bound(0.0, 1.0);
    ASSERT_TRUE(d.save_to_file(s, path, parser_type::lp));
    EXPECT_NE(lpt::read_file(path).find("<= 10 \nbounds \n   0 <= x <= +inf \nbinaries \n   y \nend \n"),
              std::string::npos);
    s->col_info(y).set_var_bound(1.0, 1.0);
    ASSERT_TRUE(d.save_to_file(s, path, parser_type::lp));
    EXPECT_NE(lpt::read_file(path).find("bounds \n   0 <= x <= +inf \n   1 <= y <= 1 \nbinaries \n"),
              std::string::npos);
    s->col_info(y).set_integer();
    s->col_info(y).set_var_bound(0.0, inf);
    // Coefficient texts: -1, 3, -3, 2.5 later in a line.
    s->add_cell(r, x, -1.0);
    const size_t z = s->add_var(bh::name_string("z"));
    s->add_cell(r, z, 3.0);
    s->add_cell(r, z, -3.0);
    s->add_cell(r, z, 2.5);
    ASSERT_TRUE(d.save_to_file(s, path, parser_type::lp));
    EXPECT_NE(lpt::read_file(path).find("   c1:  x + y - x + 3 z -3 z + 2.5 z  <= 10 \n"), std::string::npos);
    // A long constraint wraps after 590 characters with five blanks.
    for (int k = 0; k < 80; ++k) {
        const size_t c = s->add_var(bh::name_string("long_name_" + std::to_string(k)));
        s->add_cell(r, c, 2.0);
    }
    ASSERT_TRUE(d.save_to_file(s, path, parser_type::lp));
    const std::string text = lpt::read_file(path);
    EXPECT_NE(text.find("\n     + 2 long_name_"), std::string::npos);
    for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
        EXPECT_LT(next - at, 620u);
    // Offset, range, free column and quadratic objective come back (repeated
    // cells of a row are summed by the reader, so they are left out here).
    s->clear_cells();
    s->add_cell(r, x, -1.0);
    s->add_cell(r, z, 2.5);
    s->set_objective_offset(-1.25);
    s->set_row_borders(r, 2.0, 10.0);
    s->col_info(x).set_var_bound(-inf, inf);
    s->set_objective_quad_item(x, z, 0.75);
    s->set_objective_quad_item(z, z, 3.0);
    ASSERT_TRUE(d.save_to_file(s, path, parser_type::lp));
    auto back = d.load_file_data(path);
    ASSERT_TRUE(back);
    std::string why;
    EXPECT_TRUE(lpt::same_model(*s, *back, why)) << why;
    // Names the format cannot carry.
    s->col_info(z).set_name(bh::name_string("3z"));
    EXPECT_FALSE(d.save_to_file(s, path, parser_type::lp));
    EXPECT_TRUE(logged("Column <3z> (index = 2) has a name that CPLX_LP format cannot carry"));
}

}  // namespace
