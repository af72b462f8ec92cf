/*
 * Tests the DIMACS reader at two levels, with each text first written to a scratch file. parse()
 * lets a solver load and read the whole file into the parser's CNF store, whereas cursor() loads
 * the text and hands out a StringBuffer for single numbers, blanks and line counts. Malformed
 * input is judged by the return value and the logged message together. The last test feeds random
 * bytes and damaged formulas and asks just that each call returns.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "glcs_test_support.h"
#include "model/cnf_parser.h"
#include "sat/glcs/front/string_buffer.h"
#include "support/dimacs_layouts.h"
#include "support/scratch_files.h"

namespace {

using namespace glcs_test;

// parse() and cursor() both replace `parser`, so a store or text has to be examined before the
// next call.
class GlcsReader : public GlcsFixture {
protected:
    std::string write(const std::string& text) {
        // Tests run as parallel processes: the process id keeps their files apart.
        const std::string path = scratch_.add(::testing::TempDir() + "glcs_reader_" + std::to_string(::getpid()) +
                                              "_" + std::to_string(++counter_) + ".cnf");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a parser opens it. Binary mode keeps CR and LF bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // parse_dimacs on the text; the store stays in `parser`.
    bool parse(const std::string& text) {
        // The parser gets just a file name; unlike cursor(), nothing is loaded here, so
        // parse_dimacs has to do that too.
        parser = std::make_shared<bh::sat::cnf_parser>();
        parser->set_cnf_file_name(write(text));
        solver = std::make_shared<glcs::gs_solver>("reader");
        solver->input_parser = parser;
        return solver->parse_dimacs();
    }
    // A cursor over the loaded text.
    std::unique_ptr<glcs::StringBuffer> cursor(const std::string& text) {
        parser = std::make_shared<bh::sat::cnf_parser>();
        parser->set_cnf_file_name(write(text));
        EXPECT_TRUE(parser->load_cnf_data());
        return std::make_unique<glcs::StringBuffer>(parser);
    }
    std::shared_ptr<bh::sat::cnf_parser> parser;
    std::shared_ptr<glcs::gs_solver> solver;
    int counter_ = 0;
    bh::testing::scratch_files scratch_;
};

TEST_F(GlcsReader, ReadsAFormulaAndEmptiesTheText) {
    ASSERT_TRUE(parse("p cnf 3 2\nc a comment\n1 -3 0\n2 3 -1 0\n"));
    const auto store = parser->get_cnf_storage();
    EXPECT_EQ(store->get_variable_count(), 3u);
    EXPECT_EQ(store->get_clause_count(), 2u);
    EXPECT_EQ(store->get_received_variable_max_value(), 3u);
    EXPECT_EQ(store->get_input_lits(), (std::vector<int32_t>{1, -3, 0, 2, 3, -1, 0}));
    // The raw text is released once its literals are in the store.
    EXPECT_TRUE(parser->get_cnf_text().empty());
    EXPECT_TRUE(logged("Parsed header <p cnf 3 2> : variables = 3, clauses = 2 ", bh::logs::info));
    // A clause may span lines.
    ASSERT_TRUE(parse("p cnf 2 1\n1\n2 0\n"));
    EXPECT_EQ(parser->get_cnf_storage()->get_input_lits(), (std::vector<int32_t>{1, 2, 0}));
}

TEST_F(GlcsReader, HeaderAndCountFailures) {
    struct row {
        const char* text;
        const char* message;
    };
    const row rows[] = {
        // The grammar refuses each before the reader reads it, the line named.
        {"p cnf 5 1\n1 2 0\n", "line 1: the header counts 5 variables, the largest variable used is 2."},
        {"p cnf 2 2\n1 2 0\n", "line 1: the header counts 2 clauses, the text holds 1."},
        {"1 2 0\n", "line 1: no header <p cnf> or <p wcnf> before the clauses: <1 2 0>."},
        {"p wcnf 3 2\n1 2 0\n", "line 1: the header counts 2 clauses, the text holds 1."},
        {"p cnf 2 1\n1 % 2 0\n", "line 2: a '%' inside a clause."},
        {"p cnf 2 1\n1 99999999999 0\n", "line 2: a literal beyond 2^31 - 1: <99999999999>."},
    };
    for (const row& r : rows) {
        EXPECT_FALSE(parse(r.text)) << r.text;
        // The file name is part of the expected text and differs for each row. Without it, the
        // second and fourth rows, which share a message, could pass on each other's log entry.
        EXPECT_TRUE(logged("DIMACS format parsing error: " + std::string(r.message) + " File: <" +
                           parser->get_cnf_file_name() + ">"))
            << r.text;
    }
    // A missing file: nothing read.
    parser = std::make_shared<bh::sat::cnf_parser>();
    parser->set_cnf_file_name(::testing::TempDir() + "glcs_no_such_file.cnf");
    // A new solver has no input_parser, which is the first failure checked; the missing file is
    // the second.
    solver = std::make_shared<glcs::gs_solver>("reader");
    EXPECT_FALSE(solver->parse_dimacs());  // no parser yet
    solver->input_parser = parser;
    EXPECT_FALSE(solver->parse_dimacs());
}

TEST_F(GlcsReader, EmptyClausesAndThePercentEndAsOnEveryReader) {
    for (const auto& row : bh::testing::dimacs_layouts()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.ok);
        // A refused layout promises nothing about the literals, so they are compared on success
        // only.
        if (row.ok) {
            EXPECT_EQ(parser->get_cnf_storage()->get_input_lits(), row.lits);
        }
    }
}

TEST_F(GlcsReader, LineNumbersWithCrLf) {
    auto in = cursor("1 0\r\n2 0\r\nc x\n");
    EXPECT_EQ(in->parseInt(), 1);
    EXPECT_EQ(in->parseInt(), 0);
    EXPECT_EQ(in->parseInt(), 2);  // CR and LF: two lines
    EXPECT_EQ(in->parse_position().line_number, 3u);
    EXPECT_EQ(in->parseInt(), 0);
    in->skipWhitespace();
    // The second CR LF moves the count from 3 to 5. The cursor stops at the comment; passing its
    // line end as well would give 6.
    EXPECT_EQ(in->parse_position().line_number, 5u);
}

TEST_F(GlcsReader, ParseIntTable) {
    auto in = cursor("+7 -0 - 5");
    EXPECT_EQ(in->parseInt(), 7);
    EXPECT_EQ(in->parseInt(), 0);
    EXPECT_FALSE(in->failed());
    EXPECT_EQ(in->parseInt(), 0);  // the sign is consumed, then the blank
    EXPECT_TRUE(logged("Parse error (parseInt)! {1..9} Unexpected char:  ", bh::logs::error));
    EXPECT_FALSE(in->failed());
    // The stray minus does not carry over: the 5 comes back positive.
    EXPECT_EQ(in->parseInt(), 5);
}

TEST_F(GlcsReader, ParseDoubleTable) {
    struct row {
        const char* text;
        double value;
        const char* message;  // null: none
    };
    // The accepted form is one digit from 1 to 9, a point, optional digits, then e and an
    // exponent: 1.5e2 gives 150. So 0.5e0 fails at its first digit and 15.0e0 at the 5, where the
    // point should be. Blank input gives 0 without a message.
    const row rows[] = {
        {"1.5e2", 150.0, nullptr},
        {"-2.25e-1", -0.225, nullptr},
        {"3.e0", 3.0, nullptr},
        {"0.5e0", 0.0, "Parse error (parseDouble)! {1..9} Unexpected char: <0>"},
        {"15.0e0", 0.0, "Parse error (parseDouble)! {.} Unexpected char: <5>"},
        {"1.5", 0.0, "Parse error (parseDouble)! {e} Unexpected char: "},
        {"  ", 0.0, nullptr},
    };
    for (const row& r : rows) {
        // The capture keeps the errors of earlier rows, so each row is measured against the count
        // before it.
        const size_t before = cap.messages(bh::logs::error).size();
        auto in = cursor(std::string(r.text) + "\n");
        const double v = in->parseDouble();
        EXPECT_NEAR(v, r.value, 1e-12) << r.text;
        const auto errors = cap.messages(bh::logs::error);
        if (r.message) {
            ASSERT_EQ(errors.size(), before + 1) << r.text;
            EXPECT_EQ(errors.back().rfind(r.message, 0), 0u) << errors.back();
        } else {
            EXPECT_EQ(errors.size(), before) << r.text;
        }
    }
}

TEST_F(GlcsReader, RandomAndMutatedTextsNeverCrashOrHang) {
    // The fixed seed makes a failing text reproducible.
    std::mt19937 rng(4242);
    const std::string alphabet = "0123456789 -+\n\r\tpcnfw%xe.\v";
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const int len = static_cast<int>(rng() % 200);
        if (i % 2 == 0) {
            // Any byte value may appear, NUL and those above 127 included.
            for (int k = 0; k < len; ++k) text.push_back(static_cast<char>(rng() & 0xFF));
        } else {
            text = "p cnf 5 3\n1 -2 0\nc note\n3 4 -5 0\n2 0\n";
            // The bound is drawn anew at each check, so there are one to five changes, with small
            // numbers more likely.
            for (int k = 0; k < 1 + static_cast<int>(rng() % 5); ++k) {
                // The position may equal the size: valid for an insertion at the end, but the
                // other two changes have to skip it.
                const size_t at = rng() % (text.size() + 1);
                switch (rng() % 3) {
                    case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                    case 1:
                        if (at < text.size()) text.erase(at, 1);
                        break;
                    default:
                        if (at < text.size()) text[at] = static_cast<char>(rng() & 0xFF);
                }
            }
        }
        parse(text);  // any answer; no crash, no hang
    }
    SUCCEED();
}

}  // namespace
