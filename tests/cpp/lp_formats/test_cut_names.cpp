// Names longer than a name holds are cut; a file in which two different
// names become one by the cut is refused rather than read as one column or
// row. A long name used alike everywhere still reads.

#include <gtest/gtest.h>

#include <string>

#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;

// One file text with the expected outcome. The column count matters only for files that are read,
// so refused ones carry 0.
struct cut_case {
    const char* label;
    const char* ext;
    std::string text;
    bool read;        // read, or refused
    size_t columns;   // columns of the store when read
};

// Both names appear as columns with entries in obj and c1, so a reader that merged them would end
// up with one column instead of two.
std::string mps(const std::string& a, const std::string& b) {
    return "NAME t\nROWS\n N obj\n G c1\nCOLUMNS\n " + a + " obj 1 c1 1\n " + b + " obj 2 c1 1\nRHS\n rhs c1 1\nENDATA\n";
}

// The two names are rows here, each used in the ROWS, COLUMNS and RHS sections, so a long name has
// to resolve to the same row in all three.
std::string mps_rows(const std::string& a, const std::string& b) {
    return "NAME t\nROWS\n N obj\n G " + a + "\n L " + b + "\nCOLUMNS\n x obj 1 " + a + " 1\n y obj 1 " + b +
           " 1\nRHS\n rhs " + a + " 1 " + b + " 4\nENDATA\n";
}

// The names are repeated in the objective and in the constraint; a long one must lead to the same
// variable both times.
std::string lp(const std::string& a, const std::string& b) {
    return "min\n obj: " + a + " + 2 " + b + "\nst\n c1: " + a + " + " + b + " >= 1\nend\n";
}

// Each name is written once, since the other records refer to columns by index. A clash can
// therefore only show between the two c records.
std::string bhlp(const std::string& a, const std::string& b) {
    return "p name=t \np rows=1  columns=2  cells=2  objectives=2  lhs=1 \nr 0 [1 G +inf] \t\"c1\"\nc 0  \t\"" + a +
           "\"\nc 1  \t\"" + b + "\"\nt 0 1\nt 1 2\na 0 0 1\na 0 1 1\n";
}

TEST(LpCutNames, NamesThatOnlyTheCutMakesOneRefuseTheFile) {
    // 250 is the length at which names are cut. a and b have 251 characters and both shrink to
    // stem; stem itself fits whole, yet still clashes with a. Putting p or q in front makes the
    // names differ at their first character, so they stay distinct after the cut.
    const std::string stem(250, 'n');
    const std::string a = stem + "a", b = stem + "b", longer = stem + "abc";
    const cut_case cases[] = {
        {"MPS columns differing after the cut", "mps", mps(a, b), false, 0},
        {"MPS name of exactly the size and a longer one", "mps", mps(stem, a), false, 0},
        {"MPS long column used alike", "mps", mps(a, "y"), true, 2},
        {"MPS long names differing before the cut", "mps", mps("p" + a, "q" + a), true, 2},
        {"MPS rows differing after the cut", "mps", mps_rows(a, b), false, 0},
        {"LP variables differing after the cut", "lp", lp(a, longer), false, 0},
        {"LP long variable used alike", "lp", lp(a, "y"), true, 2},
        {"BHLP columns differing after the cut", "bhlp", bhlp(a, b), false, 0},
        {"BHLP long column used alike", "bhlp", bhlp(a, "y"), true, 2},
    };
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("names." + std::string(c.ext));
        lpt::write_file(path, c.text);
        // A new parser for each case keeps names seen in one file from affecting the next.
        lp_parser_system d;
        ASSERT_TRUE(d.init());
        // Drops what was logged up to this point, so the messages examined below come from the
        // load alone.
        capture.take_messages();
        const auto s = d.load_file_data(path);
        bool named = false;
        for (const std::string& m : capture.take_messages())
            named = named || m.find("differ only after their first 250 characters") != std::string::npos;
        EXPECT_EQ(s != nullptr, c.read);
        // Checked both ways: a refusal must give this reason, and a file that is read must not log
        // it.
        EXPECT_EQ(named, !c.read);
        if (s && c.read) {
            EXPECT_EQ(s->get_col_count(), c.columns);
        }
    }
}

// An mtx entry without a value is 1.0; a value that is there and cannot be
// read refuses the file, naming the value.
TEST(LpCutNames, MtxValuesThatCannotBeReadRefuseTheFile) {
    struct mtx_case {
        const char* entry;
        const char* refused;  // the value named, or "" when read
        double value;
    };
    // 1e400 is beyond the largest double, about 1.8e308, and 1,5 uses a comma where a point is
    // needed. Infinity and nan are refused as cell values too.
    const mtx_case cases[] = {
        {"1 1 2.5", "", 2.5}, {"1 1", "", 1.0},          {"1 1 nan", "nan", 0},
        {"1 1 inf", "inf", 0}, {"1 1 1e400", "1e400", 0}, {"1 1 1,5", "1,5", 0},
    };
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    for (const mtx_case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string path = dir.file("m.mtx");
        // The size line announces two cells: the entry under test and a plain one at (2, 2), so
        // the count is right and only the value can cause a refusal.
        lpt::write_file(path, std::string("%%MatrixMarket matrix coordinate real general\n2 2 2\n") + c.entry +
                                  "\n2 2 1\n");
        lp_parser_system d;
        ASSERT_TRUE(d.init());
        capture.take_messages();
        const auto s = d.load_file_data(path);
        std::string named;
        for (const std::string& m : capture.take_messages())
            if (m.find("cannot be read as a number") != std::string::npos) named = m;
        if (*c.refused) {
            EXPECT_EQ(s, nullptr);
            // The angle brackets make the match exact, so a message naming a longer text that
            // merely contains the value would not pass.
            EXPECT_NE(named.find(std::string("<") + c.refused + ">"), std::string::npos) << named;
        } else {
            EXPECT_TRUE(named.empty()) << named;
            ASSERT_NE(s, nullptr);
            // Sorting puts the tested entry first: (1, 1) in the file is cell (0, 0), ahead of (1,
            // 1) from the second entry.
            const auto cells = lpt::sorted_cells(*s);
            ASSERT_EQ(cells.size(), 2u);
            EXPECT_EQ(cells[0], lpt::cell_key(0, 0, c.value));
        }
    }
}

}  // namespace
