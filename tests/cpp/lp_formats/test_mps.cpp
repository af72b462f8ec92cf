// MPS reader semantics and writer layout.

#include <gtest/gtest.h>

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
        logged("BOUNDS file has more than one <BOUNDS> vector. Only the first vector <bnd> is used, vector "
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
    // No cell at all: refused.
    EXPECT_FALSE(read("ROWS\n N o\n L c\nCOLUMNS\n x o 1\nENDATA\n"));
}

TEST_F(LpMps, ColumnLinesReadAlikeIndentedOrNot) {
    // An indented COLUMNS line takes the reader's quick path when it can; the
    // same line at the first byte goes through the tag check ("Unknown tag")
    // to the general line reader. Both give the same store and the same
    // messages, apart from the tag messages and the Info parts.
    const std::string long_column(300, 'L'), long_row(260, 'R');
    const std::vector<std::string> lines = {
        "x obj 1 r1 2",
        "x r2 -3.5",
        "y r1 +4 r2 0",
        "y\tr2\t5e-1",
        "z r1 1,5",
        "z r2 * note",
        "z r1 7 r2",
        "z r2 8 r1 9 more words",
        "w obj2 3 r1 1",
        "w nosuch 2",
        "w 'q' 6",
        "m1 'MARKER' 'INTORG'",
        "v r1 1 r2 1e400",
        "v r2 +",
        "m2 'MARKER' 'INTEND'",
        "x r1 5",
        "u r1 -0",
        "u r1 -0.0 r2 .5",
        "* note",
        "// note",
        "t r1 0x10",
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
