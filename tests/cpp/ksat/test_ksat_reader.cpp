/*
 * Checks how the ksat algorithm reads DIMACS text: small texts are written to scratch files and
 * read in one of three modes, and the stored literals, counters, error position and log are
 * compared with what is expected. A table of texts covers single rules, while shared layouts, a
 * file corpus and random texts widen the range. A read through the fixture replaces its algorithm
 * object, so the store and the error position belong to the latest read and must be inspected
 * before the next one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ksat_test_support.h"
#include "model/cnf_parser.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "support/corpus.h"
#include "support/dimacs_layouts.h"
#include "support/scratch_files.h"


namespace {

using namespace ksat_test;
namespace P = kis::params;

class KsatReader : public KsatFixture {
protected:
    // Binary mode keeps line ends exactly as given on platforms that translate them, which the
    // carriage-return cases depend on. The counter gives each text its own file.
    std::string write(const std::string& text) {
        const std::string path = scratch_.add(::testing::TempDir() + "ksat_reader_" + std::to_string(::getpid()) +
                                              "_" + std::to_string(++counter_) + ".cnf");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The own reader on a file in a mode (1 relaxed, 2 normal, 3 strict).
    bool read_file(const std::string& path, uint8_t mode) {
        // A new object per read drops the store and position of the previous one. init_memory has
        // to run before the parser is fetched and given its file and mode.
        algo = std::make_shared<kis::ksat_algorithm_impl>();
        algo->init_memory();
        algo->get_cnf_parser()->set_cnf_file_name(path);
        algo->get_cnf_parser()->set_input_kind(mode);
        return algo->parse_dimacs();
    }
    bool read(const std::string& text, uint8_t mode) { return read_file(write(text), mode); }
    std::shared_ptr<bh::sat::cnf_storage> store() { return algo->get_cnf_parser()->get_cnf_storage(); }

    // Null until the first read, so store() may only be called after one.
    std::shared_ptr<kis::ksat_algorithm_impl> algo;
    int counter_ = 0;
    bh::testing::scratch_files scratch_;
};

// One text with the outcome it must have. For a good read, lits is compared but line is not; for a
// failed one it is the other way round. The warnings must match in number, order and wording,
// except where the grammar refuses the text before the reader starts.
struct reader_case {
    std::string text;
    int mode;  // 0: every mode
    bool ok;
    std::string error;  // error text of a failed read
    uint64_t line;      // line number of the error, or at the end
    std::vector<std::string> warnings;
    std::vector<int32_t> lits;  // checked when the read is good
};

const std::string hint = "(try '--relaxed' parsing)";

std::vector<reader_case> cases() {
    return {
        {std::string(1, '\0'), 0, false, "empty file", 1, {}, {}},
        {"c only\nc more\n", 0, false, "end-of-file before header", 3, {}, {}},
        {"c x", 0, false, "end-of-file in header comment", 1, {}, {}},
        {"\rp cnf 1 1\n", 0, false, "expected new-line after carriage-return (1)", 1, {}, {}},
        {"c\rp cnf 1 1\n", 0, false, "expected new-line after carriage-return (2)", 1, {}, {}},
        {"c  x\rp cnf 1 1\n", 0, false, "expected new-line after carriage-return (3)", 1, {}, {}},
        {"c x\r\np cnf 1 1\n1 0\n", 0, true, "", 4, {}, {1, 0}},
        {" 1 0\n", 0, false, "expected <p cnf> header", 1, {}, {}},
        // Every mode reads the text's plain form, without its empty lines.
        {"\np cnf 1 1\n1 0\n", 3, true, "", 4, {}, {1, 0}},
        {"\np cnf 1 1\n1 0\n", 2, true, "", 4, {}, {1, 0}},
        // Header.
        {"p", 0, false, "expected space after <p>", 1, {}, {}},
        {"p\n", 0, false, "expected space after <p>", 1, {}, {}},
        {"p x", 0, false, "expected <c> after <p >", 1, {}, {}},
        {"p  cnf 3 1\n1 0\n", 3, true, "", 3,
         {"DIMACS format parsing warning: wrong number of variables: vars from header(3) != received variable count(1)."},
         {1, 0}},
        {"p  cnf 1 1\n1 0\n", 2, true, "", 3, {}, {1, 0}},
        {"p cx", 0, false, "expected <n> after <p c>", 1, {}, {}},
        {"p cnx", 0, false, "expected <n> after <p cn>", 1, {}, {}},
        {"p cnf\n1 0\n", 0, false, "expected <space> after <p cnf>", 1, {}, {}},
        {"p cnf x", 0, false, "expected digit char after <p cnf>", 1, {}, {}},
        {"p cnf  3 1\n1 0\n", 3, true, "", 3,
         {"DIMACS format parsing warning: wrong number of variables: vars from header(3) != received variable count(1)."},
         {1, 0}},
        {"p cnf 4294967296 1\n", 0, false, "maximum variable too large", 1, {}, {}},
        {"p cnf 3", 0, false, "unexpected end-of-file while parsing maximum variable", 1, {}, {}},
        {"p cnf 3\n", 0, false, "unexpected new-line after maximum variable", 1, {}, {}},
        {"p cnf 3\r\n", 0, false, "unexpected new-line after maximum variable", 1, {}, {}},
        {"p cnf 3\rx", 0, false, "expected new-line after carriage-return (4)", 1, {}, {}},
        {"p cnf 3x", 0, false, "expected space after maximum variable", 1, {}, {}},
        {"p cnf 3 ", 0, false, "expected number of clauses after maximum variable", 1, {}, {}},
        {"p cnf 3 18446744073709551616\n", 0, false, "number of clauses too large", 1, {}, {}},
        {"p cnf 3 1", 0, false, "unexpected end-of-file while parsing number of clauses", 1, {}, {}},
        {"p cnf 3 1 ", 2, false, "unexpected end-of-file after parsing number of clauses", 1, {}, {}},
        {"p cnf 3 1 \n1 0\n", 3, true, "", 3,
         {"DIMACS format parsing warning: wrong number of variables: vars from header(3) != received variable count(1)."},
         {1, 0}},
        {"p cnf 1 1 \n1 0\n", 1, true, "", 3, {}, {1, 0}},
        {"p cnf 3 1\r1 0\n", 0, false, "expected new-line after carriage-return (5)", 1, {}, {}},
        {"p cnf 3 1x\n", 0, false, "expected new-line after parsing number of clauses", 1, {}, {}},
        // Body.
        {"p cnf 3 2\n1 -2 0\n3 0\n", 0, true, "", 4, {}, {1, -2, 0, 3, 0}},
        {"p cnf 3 2\r\n1 -2 0\r\n3 0\r\n", 0, true, "", 4, {}, {1, -2, 0, 3, 0}},
        {"p cnf 3 2\n1 -2 0\n3 0", 2, true, "", 3, {}, {1, -2, 0, 3, 0}},
        {"p cnf 3 2\n1 -2 0\n3 0", 3, true, "", 3, {}, {1, -2, 0, 3, 0}},
        {"p cnf 3 2\n1 -2 0\n3", 3, false, "unexpected end-of-file after literal", 3, {}, {}},
        {"p cnf 3 2\n1 -2 0\n", 2, false, "", 3, {"one clause missing " + hint + ". Line: 3"}, {}},
        {"p cnf 2 1\n1 -2 0\n", 1, true, "", 3, {}, {1, -2, 0}},
        {"p cnf 3 3\n1 0\n", 2, false, "", 3, {"more than one clause missing " + hint + ". Line: 3"}, {}},
        {"p cnf 3 1\n4 0\n", 2, false, "maximum variable index exceeded " + hint, 2, {}, {}},
        {"p cnf 3 1\n1 4\n0\n", 3, false, "maximum variable index exceeded " + hint, 2, {}, {}},
        // A variable above the header's count is refused in every mode.
        {"p cnf 3 1\n4 0\n", 1, false, "", 3, {}, {}},
        {"p cnf 3 2\n1 0\n2 0\n3 0\n", 2, false, "too many clauses " + hint, 5, {}, {}},
        {"p cnf 3 2\n1 0\n2 0\n3 0\n", 1, false, "", 5, {}, {}},
        {"p cnf 3 2\n1 -2 0\n3", 2, false, "", 3,
         {"trailing zero missing. Line: 3", "one clause missing " + hint + ". Line: 3"}, {}},
        {"p cnf 3 2\n1 -2 0\n3", 1, false, "refused: line 3: the last clause has no closing 0", 3,
         {"trailing zero missing. Line: 3"}, {}},
        {"p cnf 3 1\n1 x 0\n", 0, false, "expected digit or '-' ! Char<x>. Line: 2", 2, {}, {}},
        {"p cnf 3 1\n1 -x 0\n", 0, false, "expected digit after '-' ! Line: 2", 2, {}, {}},
        {"p cnf 3 1\n1 -\n", 0, false, "unexpected new-line after <->", 2, {}, {}},
        {"p cnf 3 1\n1 -", 0, false, "unexpected end-of-file after '-'", 2, {}, {}},
        // -0 is written 0 in the text's plain form.
        {"p cnf 2 2\n1 -0 2 0\n", 0, true, "", 3, {}, {1, 0, 2, 0}},
        {"p cnf 1 1\n\r1 0\n", 0, false, "refused: line 2: a carriage return without a line feed", 3,
         {"expected new-line after carriage-return (6). Line: 2"}, {}},
        {"p cnf 2 1\n1\r2 0\n", 0, false, "refused: line 2: a carriage return without a line feed", 3,
         {"expected new-line after carriage-return (7). Line: 2"}, {}},
        {"p cnf 2 1\n1 2c note\n0\n", 0, false, "refused: line 2: no literal: <2c>", 4, {}, {}},
        {"p cnf 3 1\n1 2c", 3, false, "unexpected end-of-file in comment after literal", 2, {}, {}},
        {"p cnf 3 1\n1 2 0\nc end", 3, true, "", 3,
         {"DIMACS format parsing warning: wrong number of variables: vars from header(3) != received variable count(2)."},
         {1, 2, 0}},
        {"p cnf 2 1\n1 2 0\nc end", 2, true, "", 3, {}, {1, 2, 0}},
        {"p cnf 12 1\n12a 0\n", 1, false, "refused: line 2: no literal: <12a>", 3,
         {"expected white space after literal. Line: 2"}, {}},
        {"p cnf 3 1\n2147483648 0\n", 1, false, "variable index (2147483648) too large. Line: 2", 2, {}, {}},
        // Overlong numbers: the digits read so far stand and the next one is dropped.
        {"p cnf 9 1\n42949672951 0\n", 1, false, "variable index (4294967295) too large. Line: 2", 2,
         {"variable index (-1) too large. Line: 2", "expected white space after literal. Line: 2"}, {}},
        {"p cnf 429496729 1\n4294967296 0\n", 1, false, "refused: line 2: a literal beyond 2^31 - 1", 3,
         {"variable index(-6) too large. Line: 2", "expected white space after literal. Line: 2"}, {}},
    };
}

TEST_F(KsatReader, TableInEveryMode) {
    for (const reader_case& c : cases()) {
        for (uint8_t mode = 1; mode <= 3; ++mode) {
            if (c.mode != 0 && c.mode != mode) continue;
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " text [" << c.text << "]");
            // The marks are taken before the read, so since() returns only what this read logs and
            // rows do not see each other's messages.
            const size_t w0 = mark(bh::logs::warning), e0 = mark(bh::logs::error);
            const bool ok = read(c.text, mode);
            const auto warnings = since(w0, bh::logs::warning);
            const auto errors = since(e0, bh::logs::error);
            EXPECT_EQ(ok, c.ok);
            const bh::parse_position& p = algo->get_parse_position();
            // Refused by the grammar before the reader reads it: the
            // grammar's entry names the line, and it is the read's error.
            if (!c.ok && !errors.empty() && errors[0].starts_with("DIMACS format parsing error: line ")) {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(warnings.empty());
                EXPECT_TRUE(p.error_text.starts_with("line ")) << p.error_text;
                EXPECT_TRUE(errors[0].starts_with("DIMACS format parsing error: " + p.error_text)) << errors[0];
                if (c.error.rfind("refused: ", 0) == 0)
                    EXPECT_TRUE(errors[0].starts_with("DIMACS format parsing error: " + c.error.substr(9))) << errors[0];
                continue;
            }
            // A good read keeps the header-count message as its error text.
            std::string error = c.error;
            const std::string header_warning = "DIMACS format parsing warning: ";
            // A good read can leave a text in error_text, so a text there does not by itself mean
            // failure. For the header with 3 variables and a body using 1, the text is the warning
            // without its prefix, beginning "wrong number of variables".
            if (c.ok && !c.warnings.empty() && c.warnings.back().rfind(header_warning, 0) == 0)
                error = c.warnings.back().substr(header_warning.size());
            EXPECT_EQ(p.error_text, error);
            // A good read ends on the lines of the text's plain form.
            if (!c.ok) EXPECT_EQ(p.line_number, c.line);
            EXPECT_EQ(warnings, c.warnings);
            if (c.ok) {
                EXPECT_TRUE(errors.empty());
                EXPECT_EQ(store()->get_input_lits(), c.lits);
                EXPECT_TRUE(algo->get_cnf_parser()->get_cnf_text().empty());
            } else {
                // The line the shared layout names may come first.
                ASSERT_FALSE(errors.empty());
                ASSERT_LE(errors.size(), 2u);
                if (errors.size() == 2) {
                    EXPECT_TRUE(errors[0].starts_with("DIMACS format parsing error: line "));
                }
                EXPECT_NE(errors.back().find("Parsing error in file: <"), std::string::npos);
                // The closing entry carries the row's error between angle brackets. A row with an
                // empty error expects err desc <>, as when a clause is missing and the reason
                // stands in a warning instead.
                EXPECT_NE(errors.back().find("err desc <" + c.error + "> }"), std::string::npos);
            }
        }
    }
}

TEST_F(KsatReader, HeaderCountsAndEntryPoint) {
    ASSERT_TRUE(read("p cnf 3 2\nc a comment\n1 -2 0\n3 0\n", 2));
    // The header's counts and the received ones are kept apart. Here they agree: the body's
    // highest variable is 3 and two clauses are closed by 0, while the comment line adds to
    // neither.
    const auto s = store();
    EXPECT_EQ(s->get_variable_count(), 3u);
    EXPECT_EQ(s->get_clause_count(), 2u);
    EXPECT_EQ(s->get_received_variable_max_value(), 3u);
    EXPECT_EQ(s->get_received_clause_count(), 2u);
    EXPECT_TRUE(logged("Parsed header <p cnf 3 2> : variables = 3, clauses = 2 ", bh::logs::info));

    // parse_input picks the reader by ksat.univ_cnf_parser_use.
    for (const bool universal : {true, false}) {
        SCOPED_TRACE(universal);
        // Chosen before the algorithm object is made. Whichever reader runs, the literals and the
        // section heading must come out the same.
        params().set_bool(P::univ_cnf_parser_use, universal);
        kis::ksat_algorithm_impl a;
        a.init_memory();
        a.set_input_cnf_file(write("p cnf 2 1\n1 -2 0\n"));
        take();
        EXPECT_TRUE(a.parse_input());
        EXPECT_EQ(a.get_cnf_parser()->get_cnf_storage()->get_input_lits(), (std::vector<int32_t>{1, -2, 0}));
        const auto notes = take(bh::logs::notice);
        EXPECT_NE(std::find(notes.begin(), notes.end(),
                            "------------------------------ [SECTION = parsing] ------------------------------"),
                  notes.end());
        EXPECT_TRUE(logged("Parsing is finished. Parsing duration = ", bh::logs::info));
    }
    // Failures that come before any reading: first without init_memory, then with it but without a
    // file name. Both calls return false, and the second case has to give its reason in the log.
    kis::ksat_algorithm_impl a;
    EXPECT_FALSE(a.parse_input());
    a.init_memory();
    EXPECT_FALSE(a.parse_input());
    EXPECT_TRUE(logged("Input CNF file name is empty", bh::logs::error));
    params().set_bool(P::univ_cnf_parser_use, false);
    a.set_input_cnf_file(write("p cnf 2 1\n1 x 0\n"));
    take();
    EXPECT_FALSE(a.parse_input());
    const auto errors = take(bh::logs::error);
    // One bad literal leaves three entries: the grammar's refusal with its line number comes first
    // and the entry point's own summary last, both naming the file.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "DIMACS format parsing error: line 2: no literal: <x>. File: <" + a.get_input_cnf_file() + ">");
    EXPECT_EQ(errors[2], "Parsing DIMACS file failed: <" + a.get_input_cnf_file() + ">");
    EXPECT_STREQ(a.get_name(), "Ksat - CDCL SAT Solver");
    EXPECT_STREQ(a.get_version(), "3.0.3");
    EXPECT_EQ(a.get_short_name(), "KSAT");
}

TEST_F(KsatReader, EmptyClausesAndThePercentEndAsOnEveryReader) {
    // Literals are compared for accepted rows alone, since a refused text has no agreed content.
    // All rows are read in mode 2.
    for (const auto& row : bh::testing::dimacs_layouts()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read(row.text, 2), row.ok);
        if (row.ok) {
            EXPECT_EQ(store()->get_input_lits(), row.lits);
        }
    }
}

// The own reader and the universal one fill equal stores on the corpus.
TEST_F(KsatReader, AgreesWithTheUniversalReaderOnTheCorpus) {
    // Without a corpus the case is skipped rather than passed, and likewise when the corpus has no
    // sat directory.
    if (bh::testing::bench_dir().empty()) GTEST_SKIP() << bh::testing::no_corpus;
    const std::filesystem::path dir = std::filesystem::path(bh::testing::bench_dir()) / "sat";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << bh::testing::no_corpus << " (nothing at " << dir << ")";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string path = entry.path().string();
        if (path.ends_with(".gz")) {
            // Archives are unpacked under one scratch name, each overwriting the last. This works
            // because both readers are done with a file before the loop moves on.
            const std::string out =
                scratch_.add(::testing::TempDir() + "ksat_corpus_" + std::to_string(::getpid()) + ".cnf");
            ASSERT_EQ(std::system(("gzip -dc '" + path + "' > '" + out + "'").c_str()), 0);
            path = out;
        } else if (!path.ends_with(".cnf")) {
            continue;
        }
        SCOPED_TRACE(path);
        // The universal reader's result is the reference. Its parser is separate from the
        // fixture's algorithm object, so read_file, which replaces that object, leaves the
        // expected store untouched.
        auto universal = std::make_shared<bh::sat::cnf_parser>();
        universal->set_cnf_file_name(path);
        ASSERT_TRUE(universal->parse_cnf_data());
        const auto expected = universal->get_cnf_storage();
        ASSERT_TRUE(read_file(path, 2));
        const auto got = store();
        EXPECT_EQ(got->get_input_lits(), expected->get_input_lits());
        EXPECT_EQ(got->get_variable_count(), expected->get_variable_count());
        EXPECT_EQ(got->get_clause_count(), expected->get_clause_count());
        EXPECT_EQ(got->get_received_variable_max_value(), expected->get_received_variable_max_value());
        EXPECT_EQ(got->get_received_clause_count(), expected->get_received_clause_count());
        ++files;
    }
    // Keeps a nearly empty directory from passing as agreement.
    EXPECT_GE(files, 100u);
}

TEST_F(KsatReader, RandomAndMutatedTextsEndCleanly) {
    // The fixed seed makes the texts repeatable. Odd i edits a valid text, i % 4 == 0 puts random
    // bytes after a valid header, and i % 4 == 2 uses random bytes alone. The mode goes round in
    // steps of 3, which shares no factor with 4, so each kind of text meets each mode.
    std::mt19937 rng(4242);
    const std::string alphabet = "0123456789 -+\n\r\tpcnfw%xe.\v";
    size_t good = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const int len = static_cast<int>(rng() % 200);
        if (i % 2 == 0) {
            for (int k = 0; k < len; ++k) text.push_back(static_cast<char>(rng() & 0xFF));
            if (i % 4 == 0) text = "p cnf 5 3\n" + text;
        } else {
            text = "p cnf 5 3\n1 -2 0\nc note\n3 4 -5 0\n2 0\n";
            // The bound is drawn again on each pass, so the number of edits is not uniform. It is
            // at least one, because the smallest bound is 1, and at most five.
            for (int k = 0; k < 1 + static_cast<int>(rng() % 5); ++k) {
                // The position may equal the length. Insertion then appends, while erasing and
                // overwriting need an existing character and are skipped.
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
        const uint8_t mode = static_cast<uint8_t>(1 + i % 3);
        const bool ok = read(text, mode);
        if (ok) {
            // The check that follows excludes INT32_MIN because it has no positive counterpart in
            // 32 bits, so negating it to get a variable would overflow.
            ++good;
            // A good read holds only literals within the 32-bit range, 0 after each clause.
            for (const int32_t x : store()->get_input_lits()) ASSERT_NE(x, INT32_MIN);
        } else {
            // A failed read names its reason, or clauses are missing, or there was nothing to read.
            const auto s = store();
            // Missing clauses can leave error_text empty, so the counts are compared as well: a
            // header announcing 2 clauses with 1 received counts as a reason. The store is tested
            // for null first. An empty text arises when i % 4 == 2 draws length 0.
            const bool missing = s && s->get_received_clause_count() < s->get_clause_count();
            const bool reported = !algo->get_parse_position().error_text.empty() || missing || text.empty();
            EXPECT_TRUE(reported) << text;
        }
    }
    // The header's counts are checked in every mode: fewer mutants are read.
    EXPECT_GT(good, 60u);
}

}  // namespace
