#include <algorithm>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/front_reader.h"
#include "sat/cdst/front/solver.h"
#include "support/dimacs_layouts.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;

class CdstReader : public bh::testing::log_capture_test {
protected:
    void SetUp() override {
        cdst::register_params(services().param_manager);
        std::string tmpl = ::testing::TempDir() + "cdst_reader_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        solver = std::make_shared<cdst::cd_solver>();
        solver->reset();
        reader = std::make_shared<bh::sat::cnf_parser>();
        solver->set_reader(reader);
        take_messages();
    }
    void TearDown() override {
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }
    std::string write(const std::string& text) {
        const std::string path = dir_ + "/f" + std::to_string(++files_) + ".txt";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Reads a CNF text with the given strictness.
    bool read_cnf(const std::string& text, uint8_t strictness) {
        reader->set_cnf_file_name(write(text));
        reader->set_input_kind(strictness);
        cdst::Parser parser(*solver, reader);
        return parser.init_cnf();
    }
    bool read_solution(const std::string& text) {
        reader->set_solution_file_name(write(text));
        cdst::Parser parser(*solver, reader);
        return parser.init_slt();
    }
    // The error description of the last parsing error, or "" when none.
    std::string error_desc() {
        for (const std::string& m : take_messages(bh::logs::error)) {
            const size_t at = m.find("err desc <");
            if (at == std::string::npos) continue;
            return m.substr(at + 10, m.size() - at - 10 - 3);  // up to "> }"
        }
        return "";
    }
    std::vector<int32_t> lits() { return reader->get_cnf_storage()->get_input_lits(); }

    std::shared_ptr<cdst::cd_solver> solver;
    std::shared_ptr<bh::sat::cnf_parser> reader;
    std::string dir_;
    int files_ = 0;
};

TEST_F(CdstReader, ReadsClausesAsTheyStand) {
    ASSERT_TRUE(read_cnf("c comment\np cnf 3 2\n1 -2 0\n2 3 0\n", 1));
    EXPECT_EQ(lits(), (std::vector<int32_t>{1, -2, 0, 2, 3, 0}));
    EXPECT_EQ(reader->get_cnf_storage()->get_variable_count(), 3u);
    EXPECT_EQ(reader->get_cnf_storage()->get_clause_count(), 2u);
    EXPECT_EQ(bh::testing::any_ends_with(take_messages(bh::logs::info), " process time") , true);
}

// Each text with what this reader alone would say of it.
TEST_F(CdstReader, GrammarErrors) {
    struct row {
        uint8_t strictness;
        const char* text;
        uint64_t line;  // the line the grammar names
    };
    const row rows[] = {
        {1, "p cnf 4 1\n5 0\n", 1},  // literal <5> exceeds maximum variable <4>
        {1, "p cnf 3 2\n1 0\n2 0\n3 0\n", 1},  // too many clauses (parsed = 3)
        {1, "p cnf 3 2\n1 2 0\n", 1},  // clause missing
        {1, "p cnf 3 1\n1 2", 2},  // last clause without terminating '0'
        {1, "p cnf 3 1\n1 2 0c", 2},  // unexpected end-of-file in comment
        {1, "p cnf 3 1\n2147483648 0\n", 2},  // {8} - literal too large (214748364)
        {1, "p inccnf\n", 1},  // expected 'c' after 'p '
        {1, "p cnf 3 1\na 1 0\n", 2},  // expected not 'a'
        {1, "x cnf 3 1\n", 1},  // expected <c> or <p>
        {1, "c only a comment", 1},  // unexpected end-of-file in header comment
        {1, "p cnf 3 1 x\n1 0\n", 1},  // expected new-line after 'p cnf 3 1'
        {1, "p cnf 3 1\n1 -x 0\n", 2},  // {x} - expected digit after '-'
        {1, "p cnf 3 1\n1 +2 0\n", 2},  // {+} - expected digit or '-'
        {1, "p cnf 3 1\n1 2x 0\n", 2},  // expected white space after <2>. Symbol: <x>
        {1, "p cnf 99999999999 1\n", 1},  // {9} - too large <<max-var>> in header
        {3, "p  cnf 3 1\n1 0\n", 1},  // expected 'c' after 'p '
        {3, "p\tcnf 3 1\n1 0\n", 1},  // expected space after 'p'
        {3, "p cnf 3 1\r\n1 0\n", 1},  // expected new-line after 'p cnf 3 1'
        {3, "p cxf 3 1\n", 1},  // {x} - expected <n> after <c>
        {3, "p cnfx3 1\n", 1},  // {x} - expected space after <f>
    };
    for (const row& r : rows) {
        // Refused by the grammar, the line named, before this reader reads it.
        EXPECT_FALSE(read_cnf(r.text, r.strictness)) << r.text;
        const auto errors = take_messages(bh::logs::error);
        const std::string named = "DIMACS format parsing error: line " + std::to_string(r.line) + ": ";
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& m) { return m.starts_with(named); }))
            << r.text << ::testing::PrintToString(errors);
    }
}

TEST_F(CdstReader, AcceptedLayouts) {
    struct row {
        uint8_t strictness;
        const char* text;
        std::vector<int32_t> lits;
    };
    const row rows[] = {
        {1, "p cnf 2 1\n1 2 0", {1, 2, 0}},                           // no final line feed
        {1, "p cnf 2 1\n1 2 0\nc trailing comment", {1, 2, 0}},       // comment line without line feed
        {1, "p cnf 2147483647 1\n2147483647 0\n", {2147483647, 0}},  // largest literal
        {1, "p cnf 3 2\r\n1 -0\r\n2 3 0\r\n", {1, 0, 2, 3, 0}},       // CR line ends, -0 closes a clause
        {3, "p cnf 3 1\n1 3 0\n", {1, 3, 0}},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(read_cnf(r.text, r.strictness)) << r.text << error_desc();
        EXPECT_EQ(lits(), r.lits) << r.text;
    }
    // Read by this reader alone, so refused: the counts on the lines after
    // "p cnf", blanks before the header, a comment after a clause's literals.
    for (const char* text : {"p cnf\n3\n1\n-1 3 0\n", "  \n\tp cnf 2 1\n1 2 0\n", "p cnf 2 1\n1 2 0 c rest of line\n"}) {
        EXPECT_FALSE(read_cnf(text, 1)) << text;
        EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error), "File: <" + reader->get_cnf_file_name() + ">"))
            << text;
    }
}

TEST_F(CdstReader, EmptyClausesAndThePercentEndAsOnEveryReader) {
    for (const auto& row : bh::testing::dimacs_layouts()) {
        SCOPED_TRACE(row.name);
        const bool ok = read_cnf(row.text, 1);
        const std::string desc = error_desc();
        EXPECT_EQ(ok, row.ok) << desc;
        if (row.ok) {
            EXPECT_EQ(lits(), row.lits);
        }
    }
    // Inside a clause a '%' is no literal.
    EXPECT_FALSE(read_cnf("p cnf 2 1\n1 %\n0\n", 1));
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error),
                                           "line 2: a '%' inside a clause. File: <" + reader->get_cnf_file_name() + ">"));
}

TEST_F(CdstReader, HeaderCountsAreChecked) {
    // The header's counts are those of the clauses read, in every mode.
    for (uint8_t strictness : {0, 1}) {
        EXPECT_FALSE(read_cnf("p cnf 4 2\n1 -2 0\n2 3 0\n", strictness));
        EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error),
                                               "line 1: the header counts 4 variables, the largest variable used is 3. "
                                               "File: <" + reader->get_cnf_file_name() + ">"));
        EXPECT_FALSE(read_cnf("p cnf 2 0\n1 2 0\n", strictness));
        EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error),
                                               "line 1: the header counts 0 clauses, the text holds 1. File: <" +
                                                   reader->get_cnf_file_name() + ">"));
    }
}

TEST_F(CdstReader, ErrorReportNamesTheFileAndPosition) {
    const bool ok = read_cnf("p cnf 2 1\n1 5x 0\n", 1);
    EXPECT_FALSE(ok);
    const auto errors = take_messages(bh::logs::error);
    ASSERT_FALSE(errors.empty());
    const std::string path = reader->get_cnf_file_name();
    EXPECT_EQ(errors[0], "DIMACS format parsing error: line 2: no literal: <5x>. File: <" + path + ">");
}

TEST_F(CdstReader, MissingFileIsReported) {
    reader->set_cnf_file_name(dir_ + "/none.cnf");
    cdst::Parser parser(*solver, reader);
    EXPECT_FALSE(parser.init_cnf());
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::warning),
                                           "Unable to read all data from file: <" + dir_ + "/none.cnf>"));
}

class CdstSolutionReader : public CdstReader {
protected:
    void SetUp() override {
        CdstReader::SetUp();
        solver->reserve_vars(3);
        take_messages();
    }
    const std::vector<int8_t>& table() { return solver->get_external()->solution_table; }
};

TEST_F(CdstSolutionReader, ReadsValues) {
    ASSERT_TRUE(read_solution("c comment\ns SATISFIABLE\nv 1 -2 0\n"));
    EXPECT_EQ(table(), (std::vector<int8_t>{0, 1, -1, 0}));
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::info), "Parsed <2> solution values 66.67%"));
}

TEST_F(CdstSolutionReader, StatusWordsAndLineForms) {
    struct row {
        const char* text;
        bool ok;
        const char* desc;
    };
    const row rows[] = {
        {"s UNSATISFIABLE\nv 3 0\n", true, ""},
        {"s OPTIMUM_FOUND\nv -3 0\n", true, ""},
        {"s UNKNOWN\nv 1 0\n", false, ""},
        {"c no status\n", false, "missing 's' line"},
        {"x\n", false, "expected 'c' or 's'"},
        {"s SATISFIABLE\nv 1 1 0\n", false, "variable <1> occurs twice"},
        {"s SATISFIABLE\nv 1c 0\n", false, "unexpected comment"},
        {"s SATISFIABLE\nv 1 -2\n", false, "expected 'v' at start-of-line"},
        {"s SATISFIABLE\nv 1 -2", true, ""},
        {"s SATISFIABLE\nv 1\nv 2 0\n", true, ""},
        {"s SATISFIABLE\nv \n", false, "{\n} - expected digit or '-'"},
        {"s SATISFIABLE\nv 1 -0\n", true, ""},
    };
    for (const row& r : rows) {
        solver->get_external()->solution_table.assign(4, 0);
        EXPECT_EQ(read_solution(r.text), r.ok) << r.text;
        EXPECT_EQ(error_desc(), r.desc) << r.text;
    }
}

TEST_F(CdstSolutionReader, ValueBeyondTheVariablesIsReportedAndSkipped) {
    ASSERT_TRUE(read_solution("s SATISFIABLE\nv 1 7 0\n"));
    EXPECT_EQ(table()[1], 1);
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::info), "Parsed <2> solution values 66.67%"));
    EXPECT_EQ(solver->variable_count(), 3);
}

}  // namespace
