// BHLP records and mtx files.

#include <gtest/gtest.h>

#include <string>

#include "lp/formats/bhlp_parser.h"
#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::parser_type;
using lpt::inf;

// Each test works with one captured log, one parser system and one folder. Parameters are
// registered in the capture's services before init is called on the parser. The capture is
// declared first, so it is built before the parser and destroyed after it.
class LpBhlpMtx : public ::testing::Test {
protected:
    void SetUp() override {
        lpt::register_params(capture.services());
        ASSERT_TRUE(d.init());
    }
    std::shared_ptr<bh::lp::lp_storage> read(const std::string& text, const char* ext) {
        // The counter gives each text a file of its own. load_file_data receives nothing but the
        // path, so the extension is part of the name.
        const std::string path = dir.file("f" + std::to_string(++n) + "." + ext);
        lpt::write_file(path, text);
        return d.load_file_data(path);
    }
    // A part of a message is enough for a match, so the tables below can leave out text that
    // varies.
    bool logged(const std::string& part) {
        for (const std::string& m : capture.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    bh::testing::log_capture capture;
    lp_parser_system d;
    lpt::temp_dir dir;
    int n = 0;
};

const char* good_bhlp =
    "# comment\n// another\np name=m \np objective_name=cost \n"
    "p rows=2  columns=3  cells=3  objectives=2  lhs=1  rhs=1  bounds=2  c0=1.5e-3  sense=MAX \n"
    "t 0 2\nt 2 -1e-07   # inline comment\n"
    "r 0 [-inf L 4] \t\"c#1\"\nr 1 [2 G +inf] \t\"c2\"\n"
    "c 0  \t\"x\"\nc 1 [0 1]b \t\"y\"\nc 2 [-3 2.5e6]i \t\"z\"\n"
    "a 0 0 1\na 1 1 2.5\na 0 2 -1\n";

TEST_F(LpBhlpMtx, BhlpRecords) {
    auto s = read(good_bhlp, "bhlp");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_model_name(), "m");
    EXPECT_EQ(s->get_objective_name(), "cost");
    EXPECT_TRUE(s->get_maximization());
    EXPECT_EQ(s->get_objective_offset(), 1.5e-3);
    // The exact value shows that the comment following the number on its line was not taken into
    // it.
    EXPECT_EQ(s->get_objective_coef(2), -1e-07);
    EXPECT_EQ(s->get_row_name(0).to_string(), "c#1");
    EXPECT_EQ(s->get_ineq_type(1), bh::lp::ineq_type::greater_equal);
    EXPECT_EQ(s->get_var_type(1), bh::lp::var_type::binary);
    EXPECT_EQ(s->get_upper_var_bound(2), 2.5e6);
    EXPECT_EQ(s->get_var_type(2), bh::lp::var_type::integer);

    struct row {
        const char* change;  // line added to the good file
        bool accepted;
        const char* message;
    };
    // Most odd records leave the file readable: an unknown tag, an index outside the 2 by 3 model
    // or a missing bracket is at most logged. A size that cannot be reserved and an infinite
    // coefficient refuse the whole file.
    const row cases[] = {
        {"x 1 2\n", true, "Unknown tag <x> in BHLP file."},
        {"a 0 1 0\n", true, ""},
        {"a -1 1 2\n", true, ""},
        {"p rows=0 \n", true, "Unable to set BHLP input parameter at parsing: key <rows>, value <0>"},
        {"a 5 1 2\n", true, "Unable to add cell (5; 1), value = 2.000000"},
        {"t 7 1\n", true, "Unable to set objective item: index = 7, coef = 1.000000"},
        {"r 1 [2 G +inf \"c2\"\n", true, "Unable to get name: index = 1"},
        {"p rows=99999999999 \n", false, "cannot be reserved"},
        // An infinity is a border or a bound, never a coefficient.
        {"a 1 0 inf\n", false, "BHLP file: value <inf> (matrix) in line 16 cannot be read as a number"},
        {"t 1 -Infinity\n", false, "BHLP file: value <-Infinity> (objective) in line 16 cannot be read as a number"},
    };
    for (const row& c : cases) {
        EXPECT_EQ(static_cast<bool>(read(std::string(good_bhlp) + c.change, "bhlp")), c.accepted) << c.change;
        // An empty message means that only acceptance is checked, not that the log must be silent.
        if (*c.message) {
            EXPECT_TRUE(logged(c.message)) << c.message;
        }
    }
    // A file without "c" records leaves the columns unnamed and is refused.
    EXPECT_FALSE(read("p rows=1  columns=1  cells=1  objectives=1 \nt 0 1\nr 0 [1 E 1] \t\"r\"\na 0 0 1\n", "bhlp"));
    EXPECT_TRUE(logged("BHLP format: invalid column infos (column names are empty)"));
}

TEST_F(LpBhlpMtx, BhlpWriterKeepsBinaryBoundsAndRefusesWhatItCannotCarry) {
    auto s = read(good_bhlp, "bhlp");
    ASSERT_TRUE(s);
    // A binary column fixed at 1 no longer has the usual bounds 0 and 1, so the writer has to put
    // [1 1] beside the b or the fixing would be lost on reading.
    s->col_info(1).set_var_bound(1.0, 1.0);
    const std::string path = dir.file("out.bhlp");
    ASSERT_TRUE(d.save_to_file(s, path, parser_type::bhlp));
    const std::string text = lpt::read_file(path);
    // Numbers and words come out in the writer's own form: 1.5e-3 becomes 0.0015 and MAX becomes
    // max. Column 0 was read without bounds and is written without them, which keeps bounds at 2.
    EXPECT_NE(text.find("p rows=2  columns=3  cells=3  objectives=2  lhs=1  rhs=1  bounds=2  c0=0.0015  sense=max \n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("c 0  \t\"x\"\n"), std::string::npos);
    EXPECT_NE(text.find("c 1 [1 1]b \t\"y\"\n"), std::string::npos);
    auto back = d.load_file_data(path);
    ASSERT_TRUE(back);
    std::string why;
    EXPECT_TRUE(lpt::same_model(*s, *back, why)) << why;
    // Names stand between double quotes in this format, so a quote inside one would end it early;
    // the save must fail.
    s->col_info(0).set_name(bh::name_string("a\"b"));
    EXPECT_FALSE(d.save_to_file(s, path, parser_type::bhlp));
    // The plain name is put back so that the next refusal can only come from the quadratic term.
    s->col_info(0).set_name(bh::name_string("x"));
    s->set_objective_quad_item(0, 1, 2.0);
    EXPECT_FALSE(d.save_to_file(s, path, parser_type::bhlp));
    EXPECT_TRUE(logged("BHLP format cannot carry the quadratic objective"));
}

TEST_F(LpBhlpMtx, NumberTextsOfTheReader) {
    struct row {
        const char* text;
        bool ok;
        double value;
    };
    // An empty text converts to 0 and counts as read, while a number with a broken tail such as 1e
    // does not. Infinities convert here, although the BHLP reader refuses them as coefficients.
    // For texts marked false the value column is not compared.
    const row cases[] = {
        {"inf", true, inf},     {"+Infinity", true, inf},    {"-INF", true, -inf},
        {"", true, 0.0},        {"-12.5", true, -12.5},      {"+.25", true, 0.25},
        {"1e-07", true, 1e-07}, {"-2.5E+20", true, -2.5e20}, {"1.2.3", false, 0.0},
        {"1e", false, 0.0},     {"abc", false, 0.0},         {"0.30000000000000004", true, 0.30000000000000004}};
    for (const row& c : cases) {
        bool ok = false;
        const double v = bh::string_to_number(bh::num_string(c.text), ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            // Equality is exact, so the last text must give the very double it names, not the
            // neighbouring 0.3.
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(LpBhlpMtx, MtxFiles) {
    // The entry "2 3" has no value and is taken as 1. Indexes in the file start at 1 and in the
    // store at 0, so the third row is called row_2 and the fourth column x_3.
    auto s = read("%%MatrixMarket matrix coordinate real general\n%%name: afiro\n3 4 3\n1 1 2.5\n2 3\n3 4 -1\n", "mtx");
    ASSERT_TRUE(s);
    EXPECT_TRUE(logged("Field <name> from MTX file: <afiro>"));
    EXPECT_EQ(s->get_row_count(), 3u);
    EXPECT_EQ(s->get_col_count(), 4u);
    EXPECT_EQ(s->get_row_name(2).to_string(), "row_2");
    EXPECT_EQ(s->get_var_name(3).to_string(), "x_3");
    EXPECT_EQ(s->get_cells()[1].value, 1.0);
    // All-zero objective: accepted.
    EXPECT_EQ(s->get_objective_count(), 4u);
    struct row {
        const char* text;
        bool accepted;
        const char* message;
    };
    // Messages quote indexes after 1 is subtracted: row 0 in the file is reported as -1, and row 4
    // of 3 as 3. The number of entries must also match the size line, so one announced cell
    // followed by two is refused.
    const row cases[] = {
        {"3 4 0\n", false, "MTX format parsing error: incorrect number of cells (0)."},
        {"3 4\n", false, "MTX format parsing error: incorrect number of cells (0)."},
        {"3 4 1\n0 2 1.5\n", false, "MTX format parsing error: incorrect row index (-1)."},
        {"3 4 1\n4 1 2.0\n", false, "incorrect row or column indexes [3, 0]. Matrix resolution = {3, 4}"},
        {"3 4 2\n1 1 0\n1 1 1\n", false, "incorrect row or column indexes [0, 0]. Matrix resolution = {3, 4}"},
        {"3 4 1\n1 1 1\n2 2 2\n", false, "wrong number of non-zero cells"},
        {"4000000000000 4000000000000 1\n1 1 1\n", false, "cannot be reserved"},
    };
    for (const row& c : cases) {
        EXPECT_EQ(static_cast<bool>(read(c.text, "mtx")), c.accepted) << c.text;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
    // The format is read only here: even a store that came from an mtx file cannot be saved as
    // one.
    EXPECT_FALSE(d.save_to_file(s, dir.file("o.mtx"), parser_type::mtx));
    EXPECT_TRUE(logged("Unable to save data to MTX file : "));
}

}  // namespace
