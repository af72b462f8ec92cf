// MPS reader semantics and writer layout.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::parser_type;
using lpt::inf;

class LpMps : public ::testing::Test {
protected:
    void SetUp() override {
        lpt::register_params(capture.services());
        ASSERT_TRUE(d.init());
    }
    std::shared_ptr<bh::lp::lp_storage> read(const std::string& text, const std::string& ext = "mps") {
        const std::string path = dir.file("m" + std::to_string(++n) + "." + ext);
        lpt::write_file(path, text);
        return d.load_file_data(path);
    }
    bool logged(const std::string& part) {
        for (const std::string& m : capture.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    std::string write(const std::shared_ptr<bh::lp::lp_storage>& s, const std::string& ext) {
        const std::string path = dir.file("w" + std::to_string(++n) + "." + ext);
        if (!d.save_to_file(s, path, parser_type::none)) return "(refused)";
        return lpt::read_file(path);
    }
    bh::testing::log_capture capture;
    lp_parser_system d;
    lpt::temp_dir dir;
    int n = 0;
};

TEST_F(LpMps, RowsRhsRangesAndObjectiveRows) {
    auto s = read(
        "NAME  two words\nROWS\n N cost\n E e1\n L l1\n G g1\n N other\n E noRhs\nCOLUMNS\n"
        " x cost 1 e1 1\n x l1 2 g1 3\n x other 5 noRhs 1\n y cost 2 l1 1\nRANGES\n rng e1 -2 l1 3\n rng g1 4\n"
        "RHS\n rhs e1 5 l1 7\n rhs g1 -3 cost 2.5\n rhs cost 4\nENDATA\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_model_name(), "two words");
    EXPECT_EQ(s->get_objective_name(), "cost");
    ASSERT_EQ(s->get_row_count(), 4u);
    // RANGES before RHS gives the borders of the usual order.
    EXPECT_EQ(s->get_row_left_border(0), 3.0);
    EXPECT_EQ(s->get_row_right_border(0), 5.0);
    EXPECT_EQ(s->get_row_left_border(1), 4.0);
    EXPECT_EQ(s->get_row_right_border(1), 7.0);
    EXPECT_EQ(s->get_row_left_border(2), -3.0);
    EXPECT_EQ(s->get_row_right_border(2), 1.0);
    // A row without RHS: E [0, 0].
    EXPECT_EQ(s->get_row_left_border(3), 0.0);
    EXPECT_EQ(s->get_row_right_border(3), 0.0);
    // Objective RHS: minus the value, the last one wins.
    EXPECT_EQ(s->get_objective_offset(), -4.0);
    EXPECT_TRUE(logged("Section <RHS> is placed after section <RANGES>"));
    EXPECT_TRUE(logged("Objective function already has name in MPS file. First name <cost>; second name <other>."));
    EXPECT_TRUE(logged("has more than one <RHS> record for the objective row <cost>"));
    EXPECT_TRUE(logged("wrong number of non-zero cells"));
}

TEST_F(LpMps, MarkersBoundsAndQuadratic) {
    auto s = read(
        "NAME q\nOBJSENSE MAX\nROWS\n N obj\n L c\nCOLUMNS\n m1 'MARKER' 'INTORG'\n i obj 1 c 1\n j c 1\n"
        " m2 'MARKER' 'INTEND'\n x obj 0 c 2\n y obj 1\n z c 0\n w\nRHS\n rhs c 10\nBOUNDS\n UP bnd x -2\n"
        " MI bnd y\n UP bnd y 3\n UP b2 z 9\n FR bnd z\n UI bnd w 4\n LO bnd x 1e30\nQMATRIX\n x y 2\n y x 2\n"
        " x x 3\nENDATA\n");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->get_maximization());
    // i has no bound record: [0, 1] (then binary); j likewise.
    EXPECT_EQ(s->get_var_type(0), bh::lp::var_type::binary);
    EXPECT_EQ(s->get_upper_var_bound(0), 1.0);
    // x: UP -2 without a lower record sets -inf; LO 1e30 is +inf then.
    EXPECT_EQ(s->get_lower_var_bound(2), inf);
    EXPECT_EQ(s->get_upper_var_bound(2), -2.0);
    EXPECT_EQ(s->get_lower_var_bound(3), -inf);
    EXPECT_EQ(s->get_upper_var_bound(3), 3.0);
    // z: the second bound set is skipped, FR applies.
    EXPECT_EQ(s->get_lower_var_bound(4), -inf);
    EXPECT_EQ(s->get_upper_var_bound(4), inf);
    EXPECT_TRUE(
        logged("MPS file has more than one <BOUNDS> vector. Only the first vector <bnd> is used, vector "
               "<b2> is skipped."));
    // A zero COLUMNS value still creates x and z; "w" alone creates nothing.
    EXPECT_EQ(s->get_col_count(), 5u);
    // QMATRIX both triangles: the same as one; diagonal halved.
    EXPECT_EQ(s->get_objective_quad_item(2, 3), 2.0);
    EXPECT_EQ(s->get_objective_quad_item(2, 2), 1.5);
}

TEST_F(LpMps, FixedFormBlankSetNamesAndQuotedRows) {
    auto s = read(
        "NAME          F\nROWS\n N  obj\n E  'EG'\n L  r2\nCOLUMNS\n    x         obj          1.   'EG'  2.\n"
        "    y         'EG'         3.\nRHS\n              'EG'          4.   r2   5.\nBOUNDS\n UP           x    7.\n"
        " FR           y\nENDATA\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_col_count(), 2u);
    EXPECT_EQ(s->get_cell_count(), 2u);
    EXPECT_EQ(s->get_row_left_border(0), 4.0);
    EXPECT_EQ(s->get_row_right_border(1), 5.0);
    EXPECT_EQ(s->get_upper_var_bound(0), 7.0);
    EXPECT_EQ(s->get_lower_var_bound(1), -inf);
}

TEST_F(LpMps, FailuresAndEndOfText) {
    // No ENDATA: same result, notice "no <END>".
    EXPECT_TRUE(read("ROWS\n N o\n L c\nCOLUMNS\n x o 1 c 1\nRHS\n r c 1\n"));
    EXPECT_TRUE(logged("{no <END>}"));
    // A NUL byte ends its line, with one warning.
    EXPECT_TRUE(
        read(std::string("ROWS\n N o\n L c\nCOLUMNS\n x o 1 c 1", 34) + std::string("\0\0", 2) + "\n y c 2\nENDATA\n"));
    EXPECT_TRUE(logged("NUL character is taken as a line break"));
    // Rows without any cell: a free row on the first column makes the model, the row stays.
    const auto s = read("ROWS\n N o\n L c\nCOLUMNS\n x o 1\nRHS\n r c -1\nENDATA\n");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->get_row_count(), 2u);
    EXPECT_EQ(s->get_cell_count(), 1u);
    EXPECT_EQ(s->get_row_right_border(0), -1.0);
    EXPECT_EQ(s->get_row_left_border(1), -inf);
    EXPECT_EQ(s->get_row_right_border(1), inf);
    // No column at all: refused.
    EXPECT_FALSE(read("ROWS\n N o\n L c\nCOLUMNS\nENDATA\n"));
}

TEST_F(LpMps, ColumnLinesReadAlikeIndentedOrNot) {
    // An indented COLUMNS line takes the reader's quick path when it can; the
    // same line at the first byte goes through the tag check ("Unknown tag")
    // to the general line reader. Both give the same store and the same
    // messages, apart from the tag messages and the Info parts. (Values that
    // cannot be read refuse the file: ValuesThatCannotBeReadRefuseTheFile.)
    const std::string long_column(300, 'L'), long_row(260, 'R');
    const std::vector<std::string> lines = {
        "x obj 1 r1 2",
        "x r2 -3.5",
        "y r1 +4 r2 0",
        "y\tr2\t5e-1",
        "z r2 * note",
        "z r1 7 r2",
        "z r2 8 r1 9 more words",
        "w obj2 3 r1 1",
        "w nosuch 2",
        "w 'q' 6",
        "m1 'MARKER' 'INTORG'",
        "m2 'MARKER' 'INTEND'",
        "x r1 5",
        "u r1 -0",
        "u r1 -0.0 r2 .5",
        "* note",
        "// note",
        "s r1 1e5 r2 -2E-3",
        long_column + " r1 1",
        "k " + long_row + " 2",
        "k 'nomark' 1",
        "k r1 1e-400 r2 123456789012345678901234",
    };
    auto text = [&](bool indent, const char* end) {
        std::string t = std::string("NAME a") + end + "ROWS" + end + " N obj" + end + " N obj2" + end + " E r1" + end +
                        " L r2" + end + " G 'q'" + end + "COLUMNS" + end;
        for (const std::string& l : lines) t += (indent ? " " : "") + l + end;
        return t + "RHS" + end + " rhs r1 1" + end + "ENDATA" + end;
    };
    auto kept = [](std::vector<std::string> messages) {
        std::vector<std::string> out;
        for (std::string& m : messages) {
            if (m.find("Unknown tag") != std::string::npos || m.find("file tag :") != std::string::npos ||
                m.find("data from file") != std::string::npos || m.find("reserve memory") != std::string::npos ||
                m.find("Parsing duration") != std::string::npos || m.find("LP storage :") != std::string::npos)
                continue;
            out.push_back(m.substr(0, m.find("\t__ Info:")));
        }
        return out;
    };
    for (const char* end : {"\n", "\r\n"}) {
        capture.take_messages();
        auto quick = read(text(true, end));
        const std::vector<std::string> quick_messages = kept(capture.take_messages());
        auto general = read(text(false, end));
        const std::vector<std::string> general_messages = kept(capture.take_messages());
        ASSERT_TRUE(quick && general);
        std::string why;
        EXPECT_TRUE(lpt::same_model(*quick, *general, why)) << why;
        EXPECT_EQ(lpt::sorted_cells(*quick), lpt::sorted_cells(*general));
        EXPECT_EQ(quick_messages, general_messages);
        EXPECT_GT(quick_messages.size(), 8u);
    }
}

TEST_F(LpMps, LargeColumnsSectionIsSizedByItsLines) {
    // A COLUMNS section of more than 16 MB is counted in parts; the logged
    // line and column counts are those of one pass over its lines. Long runs
    // of one column put part borders inside runs; comments, blank lines and
    // CR LF ends fall on borders too.
    std::string body;
    size_t lines = 0, vars = 0, cells = 0;
    std::string previous;
    for (int j = 0; body.size() < (size_t(18) << 20); ++j) {
        const std::string name = "c" + std::to_string(j % 3 == 0 ? j : j - j % 3);
        const int run = 1 + (j * 7919) % 1500;
        for (int k = 0; k < run; ++k) {
            body += " " + name + " r" + std::to_string(k % 5) + " " + std::to_string(k % 9 + 1);
            body += k % 11 ? "\n" : "\r\n";
            ++lines;
            ++cells;
            if (name != previous) ++vars;
            previous = name;
            if (k % 97 == 0) body += "* note\n\n";
            if (k % 97 == 0) {
                ++lines;
                if (previous != "*") ++vars;
                previous = "*";
            }
        }
    }
    const std::string head = "NAME big\nROWS\n N obj\n L r0\n L r1\n L r2\n L r3\n L r4\nCOLUMNS\n";
    const std::string text = head + body + "RHS\n rhs r0 1\nENDATA\n";
    ASSERT_TRUE(capture.services().param_manager.set_bool(bh::params::show_file_load_info, true));
    capture.take_messages();
    auto st = read(text);
    ASSERT_TRUE(st);
    const std::string expected = "cells = " + std::to_string(2 * lines) + " (" + std::to_string(body.size() / 50) +
                                 "); vars = " + std::to_string(vars);
    EXPECT_TRUE(logged(expected)) << expected;
    EXPECT_EQ(st->get_cell_count(), cells);
}

// A value is read as a number, or the file is refused with an error that
// names the line and the value: "nan" everywhere; an infinity ("inf",
// "infinity" in any case, or a decimal beyond the double range) only where
// it has a meaning, in BOUNDS, RHS and RANGES, never as a matrix, objective
// or quadratic coefficient or as the objective offset. A decimal of any
// length reads, one below the double range as zero.
TEST_F(LpMps, ValuesThatCannotBeReadRefuseTheFile) {
    const std::vector<std::string> model = {
        "NAME v",  "ROWS",        " N obj", " L c1", " G c2", "COLUMNS", " x obj 1 c1 1", " x c2 1", " y obj 2 c1 1",
        "RHS",     " rhs c1 4 c2 1", "RANGES", " rng c1 2", "BOUNDS", " UP bnd x 3", "QUADOBJ", " x x 1", "ENDATA"};
    using check = std::function<void(const bh::lp::lp_storage&)>;
    struct row {
        const char* line;      // the model's line to change
        const char* changed;   // its new text
        const char* refused;   // the value the refusal names, or "" when read
        check read = nullptr;  // the store when read
    };
    const row cases[] = {
        {" x c2 1", " x c2 nan", "nan"},
        {" x c2 1", "x c2 NaN", "NaN"},  // not indented: the general line reader
        {" x obj 1 c1 1", " x obj inf c1 1", "inf"},
        {" x c2 1", " x c2 -Infinity", "-Infinity"},
        {" x c2 1", " x c2 1e400", "1e400"},
        {" x c2 1", " x c2 1,5", "1,5"},
        {" x c2 1", " x c2 0x10", "0x10"},
        {" x c2 1", " x c2 +", "+"},
        {" y obj 2 c1 1", " y obj 2 c1 nan(e)", "nan(e)"},
        {" x x 1", " x x inf", "inf"},
        {" rhs c1 4 c2 1", " rhs c1 nan c2 1", "nan"},
        {" rhs c1 4 c2 1", " rhs c1 4 obj -inf", "-inf"},
        {" rng c1 2", " rng c1 NAN", "NAN"},
        {" UP bnd x 3", " UP bnd x nan", "nan"},
        {" UP bnd x 3", " LO bnd x 1,5", "1,5"},
        {" UP bnd x 3", " UP bnd x Inf", "",
         [](const bh::lp::lp_storage& s) { EXPECT_EQ(s.get_upper_var_bound(0), inf); }},
        {" UP bnd x 3", " LO bnd x -infinity", "",
         [](const bh::lp::lp_storage& s) { EXPECT_EQ(s.get_lower_var_bound(0), -inf); }},
        {" UP bnd x 3", " UP bnd x 1e400", "",
         [](const bh::lp::lp_storage& s) { EXPECT_EQ(s.get_upper_var_bound(0), inf); }},
        {" UP bnd x 3", " FR bnd x nan", "",  // FR reads no value
         [](const bh::lp::lp_storage& s) { EXPECT_EQ(s.get_lower_var_bound(0), -inf); }},
        {" rhs c1 4 c2 1", " rhs c1 INF c2 -1e400", "",
         [](const bh::lp::lp_storage& s) {
             EXPECT_EQ(s.get_row_right_border(0), inf);
             EXPECT_EQ(s.get_row_left_border(1), -inf);
         }},
        {" rng c1 2", " rng c1 Infinity", "",
         [](const bh::lp::lp_storage& s) {
             EXPECT_EQ(s.get_row_left_border(0), -inf);
             EXPECT_EQ(s.get_row_right_border(0), 4.0);
         }},
        {" x c2 1", " x c2 123456789012345678901234", "",
         [](const bh::lp::lp_storage& s) {
             EXPECT_EQ(lpt::sorted_cells(s).back(), lpt::cell_key(1, 0, 123456789012345678901234.0));
         }},
        {" x c2 1", " x c2 -1e-400", "", [](const bh::lp::lp_storage& s) { EXPECT_EQ(s.get_cell_count(), 2u); }},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.changed);
        std::string text;
        size_t line = 0;
        for (size_t k = 0; k < model.size(); ++k) {
            const bool here = model[k] == c.line;
            if (here) line = k + 1;
            text += (here ? c.changed : model[k]) + "\n";
        }
        ASSERT_NE(line, 0u);
        capture.take_messages();
        const auto s = read(text);
        const std::vector<std::string> errors = capture.take_messages(bh::logs::error);
        if (*c.refused) {
            EXPECT_FALSE(s);
            const std::string expected = "MPS file: value <" + std::string(c.refused) + ">";
            const std::string where = "in line " + std::to_string(line) + " cannot be read as a number";
            bool named = false;
            for (const std::string& m : errors)
                named = named || (m.find(expected) == 0 && m.find(where) != std::string::npos);
            EXPECT_TRUE(named) << expected << " ... " << where;
        } else {
            ASSERT_TRUE(s);
            EXPECT_TRUE(errors.empty()) << errors.front();
            c.read(*s);
        }
    }
}

// A line in the fixed layout: fields at the columns 2, 5, 15, 25, 40, 50.
std::string fixed_line(const std::vector<std::string>& fields) {
    static const size_t at[] = {1, 4, 14, 24, 39, 49};
    std::string line;
    for (size_t k = 0; k < fields.size(); ++k) {
        line.resize(at[k], ' ');
        line += fields[k];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

// A file in the fixed layout whose names hold blanks is read by its
// columns when reading by blanks gives duplicated names or wrong field
// counts; when neither reading is consistent it is refused, naming the
// lines. Files whose reading by blanks is consistent read as before.
TEST_F(LpMps, FixedLayoutNamesWithBlanks) {
    // The names of the file from the report: rows LIM 1 and LIM 2, columns X 1 and X 2.
    const std::string blanks =
        "NAME          BLANKS\nROWS\n N  COST\n G  LIM 1\n G  LIM 2\nCOLUMNS\n"
        "    X 1       COST         1.0   LIM 1        1.0\n    X 2       COST         2.0   LIM 2        1.0\n"
        "RHS\n    RHS       LIM 1        3.0   LIM 2        4.0\nENDATA\n";
    auto s = read(blanks);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->get_row_count(), 2u);
    EXPECT_EQ(s->get_row_name(0).to_string(), "LIM 1");
    EXPECT_EQ(s->get_row_name(1).to_string(), "LIM 2");
    EXPECT_EQ(s->get_var_name(0).to_string(), "X 1");
    EXPECT_EQ(s->get_var_name(1).to_string(), "X 2");
    EXPECT_EQ(s->get_row_left_border(0), 3.0);
    EXPECT_EQ(s->get_row_left_border(1), 4.0);
    EXPECT_EQ(s->get_objective_coef(1), 2.0);
    EXPECT_EQ(lpt::sorted_cells(*s), (std::vector<lpt::cell_key>{{0, 0, 1.0}, {1, 1, 1.0}}));
    EXPECT_TRUE(logged("MPS file is in the fixed layout, and reading its fields by blanks is not consistent (line 4): "
                       "it is read by columns"));

    // Every section at the exact columns: a blank set name field, markers,
    // a range, bounds and a quadratic term on names with blanks.
    const std::string every = "NAME          EVERY\nROWS\n" + fixed_line({"N", "COST"}) + fixed_line({"L", "CAP A"}) +
                              fixed_line({"E", "BAL B"}) + "COLUMNS\n" +
                              fixed_line({"", "MARKER", "'MARKER'", "", "'INTORG'"}) +
                              fixed_line({"", "X 1", "COST", "-1.5", "CAP A", "2."}) +
                              fixed_line({"", "X 1", "BAL B", "1"}) +
                              fixed_line({"", "MARKER", "'MARKER'", "", "'INTEND'"}) +
                              fixed_line({"", "Y 2", "BAL B", "-1", "COST", "1e1"}) + "RHS\n" +
                              fixed_line({"", "", "CAP A", "8", "BAL B", "0.5"}) + "RANGES\n" +
                              fixed_line({"", "RNG", "CAP A", "3"}) + "BOUNDS\n" +
                              fixed_line({"UP", "BND", "X 1", "4"}) + fixed_line({"MI", "BND", "Y 2"}) +
                              "QUADOBJ\n" + fixed_line({"", "X 1", "Y 2", "0.25"}) + "ENDATA\n";
    s = read(every);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->get_row_count(), 2u);
    ASSERT_EQ(s->get_col_count(), 2u);
    EXPECT_EQ(s->get_row_name(1).to_string(), "BAL B");
    EXPECT_EQ(s->get_var_name(1).to_string(), "Y 2");
    EXPECT_EQ(s->get_row_left_border(0), 5.0);
    EXPECT_EQ(s->get_row_right_border(0), 8.0);
    EXPECT_EQ(s->get_row_left_border(1), 0.5);
    EXPECT_EQ(s->get_objective_coef(0), -1.5);
    EXPECT_EQ(s->get_objective_coef(1), 10.0);
    EXPECT_TRUE(s->get_col_info(0).is_integer());
    EXPECT_EQ(s->get_upper_var_bound(0), 4.0);
    EXPECT_EQ(s->get_lower_var_bound(1), -inf);
    EXPECT_EQ(lpt::sorted_cells(*s), (std::vector<lpt::cell_key>{{0, 0, 2.0}, {1, 0, 1.0}, {1, 1, -1.0}}));
    EXPECT_EQ(lpt::quad_terms(*s).size(), 1u);

    const std::string dup_row =
        "NAME          DUP\nROWS\n N  COST\n L  LIM\n L  LIM\nCOLUMNS\n    X         COST        -1.0   LIM          1.0\n"
        "RHS\n    RHS       LIM          5.0\nBOUNDS\n UP BND       X            10.0\nENDATA\n";
    struct row {
        std::string text;
        bool read;
        std::string message;  // an error of a refusal, or a warning of a read
    };
    const row cases[] = {
        // A row name twice: no reading is consistent.
        {"NAME\nROWS\n N  COST\n G  LIM 1\n G  LIM 1\nCOLUMNS\n    X 1       COST         1.0   LIM 1        1.0\n"
         "ENDATA\n",
         false, "MPS file is read consistently neither by blanks (line 4) nor by columns (line 5): the file is not read"},
        // A value no reading can take.
        {"NAME\nROWS\n N  COST\n G  LIM 1\nCOLUMNS\n    X 1       COST         nan   LIM 1        1.0\nENDATA\n", false,
         "MPS file: value <nan> (COLUMNS) in line 6 cannot be read as a number"},
        // Not in the fixed layout (a tab): read by blanks, and a name in a
        // value field is no number.
        {"NAME\nROWS\n N  COST\n G\tLIM 1\nCOLUMNS\n    X 1       COST         1.0   LIM 1        1.0\nENDATA\n", false,
         "MPS file: value <COST> (COLUMNS) in line 6 cannot be read as a number"},
        // Not in the fixed layout, with a line of more fields than a line
        // holds: read by blanks, as before.
        {"NAME\nROWS\n N  COST\n G  LIM\nCOLUMNS\n x obj 1 LIM 1 more words\n    X         COST         1.0\nENDATA\n",
         true, "Unable to add variable  (obj, x)"},
        // Records of a column split by another column, as some writers
        // leave them: no doubt, read by blanks with a warning, as before.
        {"NAME\nROWS\n N  COST\n G  LIM\nCOLUMNS\n    X         COST         1.0\n    Y         LIM          1.0\n"
         "    X         LIM          2.0\nENDATA\n",
         true, "Column <X> (index = 0) of MPS file is repeated"},
        // In the layout and consistent by blanks: read by blanks.
        {"NAME\nROWS\n N  COST\n G  LIM\nCOLUMNS\n    X         COST         1.0   LIM          1.0\nENDATA\n", true,
         ""},
        // In the layout, names without blanks and a row declared twice: the
        // reading by columns meets the same duplicate, so the reading by
        // blanks stands and the duplicate is a warning.
        {dup_row, true, "MPS file is read by columns with the same doubt (line 5): it is read by blanks"},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.text);
        capture.take_messages();
        const auto t = read(c.text);
        EXPECT_EQ(t != nullptr, c.read);
        bool found = c.message.empty();
        for (const std::string& m : capture.take_messages())
            found = found || m.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.message;
    }
    // The duplicate reads as the same file with tabs does: one row, the
    // second declaration left out.
    std::string tabs = dup_row;
    tabs[tabs.find("    X  ")] = '\t';
    for (const std::string& text : {dup_row, tabs}) {
        SCOPED_TRACE(text);
        capture.take_messages();
        const auto t = read(text);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->get_row_count(), 1u);
        ASSERT_EQ(t->get_col_count(), 1u);
        EXPECT_EQ(t->get_row_right_border(0), 5.0);
        EXPECT_EQ(t->get_upper_var_bound(0), 10.0);
        EXPECT_EQ(t->get_objective_coef(0), -1.0);
        EXPECT_EQ(lpt::sorted_cells(*t), (std::vector<lpt::cell_key>{{0, 0, 1.0}}));
        // Said once, however many readings the fixed layout takes.
        int warned = 0;
        for (const std::string& m : capture.take_messages())
            warned += m.find("Equation (row) name <LIM> (index = 0) is duplicated in MPS file!") == 0;
        EXPECT_EQ(warned, 1);
    }
}

TEST_F(LpMps, WriterLayout) {
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name("w");
    s->set_objective_name("obj");
    s->set_maximization(true);
    for (const char* name : {"i0", "c1", "b2", "i3", "s4", "e5"}) s->add_var(bh::name_string(name));
    s->col_info(0).set_integer();
    s->col_info(0).set_var_bound(0.0, inf);
    s->col_info(1).set_var_bound(-inf, 4.0);
    s->col_info(2).set_var_type(bh::lp::var_type::binary);
    s->col_info(3).set_integer();
    s->col_info(3).set_var_bound(3.0, 3.0);
    s->col_info(4).set_semi();
    s->col_info(4).set_var_bound(0.0, 10.0);
    const size_t r0 = s->add_row_info(bh::lp::ineq_type::greater_equal, bh::name_string("g"));
    s->set_row_borders(r0, 2.0, 5.0);
    const size_t r1 = s->add_row_info(bh::lp::ineq_type::less_equal, bh::name_string("l"));
    s->set_row_borders(r1, -inf, 7.0);
    for (size_t j = 0; j < 5; ++j) s->add_cell(j % 2, j, 1.5 + j);
    s->update_objective_size(6);
    s->add_objective_item(0, 4.0);
    s->set_objective_offset(2.5);
    s->set_objective_quad_item(1, 1, 1.5);
    const std::string text = write(s, "mps");
    for (const char* part : {"OBJSENSE\n  MAX\n", "    MARK0000     'MARKER'                 'INTORG'\n",
                             "    MARK0001     'MARKER'                 'INTEND'\n",
                             "    MARK0002     'MARKER'                 'INTORG'\n",
                             "    MARK0003     'MARKER'                 'INTEND'\n", " PL bnd       i0  ",
                             " MI bnd       c1  ", " UP bnd       c1                  4\n", " BV bnd       b2  ",
                             " FX bnd       i3                  3\n", " SC bnd       s4                  10\n",
                             "    rhs       obj                 -2.5\n", "    rhs       g                   2\n",
                             "    rng       g                   3\n", "    c1                  c1                  3\n",
                             // the empty column keeps its zero objective entry
                             "    e5                  obj                     0\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // The semi column is not marked; the last marker closes the binary/integer group.
    EXPECT_EQ(text.find("MARK0004"), std::string::npos);
    // Names that MPS cannot carry refuse the write.
    s->col_info(5).set_name(bh::name_string("two words"));
    EXPECT_EQ(write(s, "mps"), "(refused)");
    EXPECT_TRUE(logged("Column <two words> (index = 5) has a name that MPS format cannot carry"));
}

}  // namespace
