// Diagnostics and dump of a singular basis.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lp/vorn/singular_basis.h"
#include "support/log_capture.h"

namespace {

bool has(const std::vector<std::string>& msgs, const std::string& part) {
    for (const auto& m : msgs)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// Structural 0: (3, 0.5) in rows 0 and 1; structural 1 is empty; three
// rows, so the slacks are variables 2, 3 and 4.
struct three_rows {
    const std::vector<size_t> start = {0, 2, 2};
    const std::vector<uint32_t> rows = {0, 1};
    const std::vector<double> vals = {3.0, 0.5};
    bh::vorn::basis_columns a{3, 2, start.data(), rows.data(), vals.data()};
};

TEST(VornSingular, DumpAndDiagnostics) {
    // Row 2 is covered by nothing of the duplicate-free head {0, 1, 3}.
    const three_rows fixture;
    const bh::vorn::basis_columns& a = fixture.a;
    size_t lines = 0;
    const std::string text = bh::vorn::singular_basis_dump_text(a, {0, 1, 3}, lines);
    EXPECT_EQ(text, "# singular basis dump: n = 3 (square); format: row col value (0-based)\n0 0 3\n1 0 0.5\n1 2 1\n");
    EXPECT_EQ(lines, 3u);

    bh::testing::log_capture capture;
    const auto dir = std::filesystem::temp_directory_path() / ("vorn_singular_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run_singular_basis_dump.txt").string();
    bh::vorn::diagnose_singular_basis(a, {0, 1, 3}, {1}, path, true);
    auto msgs = capture.messages();
    EXPECT_TRUE(has(msgs, "all 3 basis variables are distinct"));
    EXPECT_TRUE(has(msgs, "dependent pos = 1; basis var = 1 (structural); A-column nnz = 0."));
    EXPECT_TRUE(has(msgs, "EMPTY basis row 2 (uncovered); its slack var = 4 is NOT in basis0;"));
    EXPECT_TRUE(has(msgs, "basis dumped to <" + path + "> (n = 3, nnz = 3)"));
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), text);

    // A duplicate head is a bookkeeping fault; an unwritable path is reported.
    bh::vorn::diagnose_singular_basis(a, {0, 0, 3}, {}, path + "/under_a_file.txt", true);
    msgs = capture.messages();
    EXPECT_TRUE(has(msgs, "DUPLICATE basis variables: count = 1, first = 0  => P3"));
    EXPECT_TRUE(has(msgs, "failed to write dump file"));
    // Every row covered: the singularity lies in a block of columns.
    capture.take_messages();
    bh::vorn::diagnose_singular_basis(a, {0, 0, 4}, {1}, path, true);
    EXPECT_TRUE(has(capture.messages(), "Singular-basis diag: no empty basis rows (singularity is from a dependent "
                                        "column block, not an uncovered row)."));
    std::filesystem::remove_all(dir);
}

// A slack in the head covers its own row, so the line of an empty row never
// finds the row's slack in the basis: over every head of the fixture the
// "in basis at pos" form is never logged, while empty rows are.
TEST(VornSingular, EmptyRowsNeverHaveTheirSlackInTheBasis) {
    const three_rows fixture;
    const bh::vorn::basis_columns& a = fixture.a;
    bh::testing::log_capture capture;
    size_t empty = 0;
    for (size_t h = 0; h < 125; ++h) {
        const std::vector<size_t> head = {h % 5, h / 5 % 5, h / 25};
        bh::vorn::diagnose_singular_basis(a, head, {}, "", true);
        for (const auto& m : capture.take_messages()) {
            if (m.find("EMPTY basis row") == std::string::npos) continue;
            ++empty;
            EXPECT_NE(m.find("is NOT in basis"), std::string::npos) << m;
            EXPECT_EQ(m.find("in basis at pos "), std::string::npos) << m;
        }
    }
    EXPECT_GT(empty, 100u);
}

}  // namespace
