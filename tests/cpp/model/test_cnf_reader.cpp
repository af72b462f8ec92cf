/*
 * Feeds DIMACS text, plain and weighted, to the CNF parser and compares the resulting stores and
 * log reports with exact expected values. Most tests go through the fixture: it writes the text to
 * a file in a private directory, parses it with a new parser and keeps the log records of that
 * parse, which the level filters then read. Tests that need a parser set up in a particular way
 * build their own and take the log messages directly. One cursor into the log's pending records
 * serves both routes, so taking records also removes them from what a later check sees. The last
 * test calls the text screening directly, without files or logs, and compares the rewritten text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/framework_params.h"
#include "framework/memory_check.h"
#include "model/cnf_parser.h"
#include "model/dimacs_screen.h"
#include "model/cnf_storage.h"
#include "support/dimacs_layouts.h"
#include "support/log_capture.h"

namespace {

using bh::sat::cnf_parser;
using bh::sat::cnf_storage;
using bh::sat::input_sat_format;
using bh::sat::wcnf_storage;
using lits = std::vector<int32_t>;
namespace fsys = std::filesystem;

// 2^64, the limit a weighted store reports when its header names no top weight. A power of two is
// exact as a double, so the tests can compare it with plain equality.
constexpr double two_64 = 18446744073709551616.0;

// Owns the temporary directory, the parser of the latest parse and the reports taken from it. A
// test that makes its own cnf_parser still shares the log, but store(), wstore(), at() and
// warnings_and_errors() don't look at that parser.
class CnfReader : public bh::testing::log_capture_test {
protected:
    // A log record reduced to its message and level, so that tests can filter by severity and
    // compare text without the rest of the record.
    struct entry {
        std::string text;
        bh::logs::level_type level;
    };

    CnfReader() {
        // Process id and serial together make the directory name unique: the id separates test
        // processes running at the same time, the serial separates fixtures within one process.
        static std::atomic<int> serial{0};
        dir_ = fsys::temp_directory_path() /
               ("tesmire_cnf_reader_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fsys::create_directories(dir_);
        bh::register_framework_params(services().param_manager);
        // Moves the cursor past whatever the setup logged, so the first check in a test sees only
        // what the test itself caused.
        take_entries();
    }
    ~CnfReader() override {
        // The error_code overload reports failure through ec instead of throwing. An exception
        // leaving a destructor would end the whole test run, so a directory that can't be removed
        // is left behind.
        std::error_code ec;
        fsys::remove_all(dir_, ec);
    }

    std::string write_file(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // The name may hold a directory of its own, as "dir.v2/model.one.cnf" does, and an output
        // stream doesn't create missing directories.
        fsys::create_directories(fsys::path(path).parent_path());
        // Binary mode keeps CR, LF and NUL bytes as given, which the byte counts and global
        // positions expected below depend on. The stream is a temporary, so it is flushed and
        // closed at the end of this statement, before a parser opens the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Parses the text from a file of the given name; the parser stays for
    // inspection and the reports of the parse are taken.
    bool parse(const std::string& text, const std::string& name = "t.cnf") {
        // A new parser for each call keeps settings and stores from leaking between the rows of a
        // table test. References got from store() before this call may dangle after it.
        parser_ = std::make_shared<cnf_parser>();
        parser_->set_cnf_file_name(write_file(name, text));
        const bool result = parser_->parse_cnf_data();
        // Takes everything logged since the last take, which includes reports a test left untaken
        // before calling parse.
        entries_ = take_entries();
        return result;
    }

    // Dereferences without a check, so the parser must hold a store. A refused text still leaves
    // one, empty of literals; an empty file leaves none.
    cnf_storage& store() { return *parser_->get_cnf_storage(); }
    // The reference cast throws std::bad_cast when the parse produced a plain store, which fails
    // the test instead of reading the wrong type.
    wcnf_storage& wstore() { return dynamic_cast<wcnf_storage&>(*parser_->get_cnf_storage()); }

    // Records written since the last call.
    std::vector<entry> take_entries() {
        std::vector<entry> out;
        // The log hands out a copy of all its pending records each time, so the new ones are those
        // from index taken_ on. This holds while the pending list only grows; if it were drained
        // in between, records below the old index would be skipped.
        const auto records = services().log_manager.pending_file_records_copy();
        for (size_t i = taken_; i < records.size(); ++i)
            out.push_back({message_of(records[i].text.c_str()), records[i].level});
        taken_ = records.size();
        return out;
    }
    // Shares the cursor with take_entries, so a record returned here appears in no later call.
    // Calling it and ignoring the result is how a test drops reports it doesn't care about.
    std::vector<std::string> take_messages() {
        std::vector<std::string> out;
        for (auto& e : take_entries()) out.push_back(std::move(e.text));
        return out;
    }

    // Reports of the last parse at one level.
    std::vector<std::string> at(bh::logs::level_type level) const {
        // Reads entries_, which parse alone fills. After a parse on a test's own parser this still
        // shows the reports of the last parse() call.
        std::vector<std::string> out;
        for (const auto& e : entries_)
            if (e.level == level) out.push_back(e.text);
        return out;
    }
    std::vector<std::string> warnings_and_errors() const {
        // Keeps warnings and errors in one list in the order they were logged, so a comparison
        // with a whole vector also proves that nothing else was reported.
        std::vector<std::string> out;
        for (const auto& e : entries_)
            if (e.level == bh::logs::warning || e.level == bh::logs::error) out.push_back(e.text);
        return out;
    }

    fsys::path dir_;
    std::shared_ptr<cnf_parser> parser_;
    // Replaced as a whole by each parse, not appended to.
    std::vector<entry> entries_;

private:
    // Index of the first log record not yet handed out.
    size_t taken_ = 0;
};

// The "Info:" position text of a report.
std::string info(uint64_t line, uint64_t pos, uint64_t global, const std::string& data, const std::string& desc) {
    return "{Line number <" + std::to_string(line) + ">; pos in line <" + std::to_string(pos) + ">; file global pos <" +
           std::to_string(global) + ">; line data \"" + data + "\"; err desc <" + desc + "> }";
}

TEST_F(CnfReader, PlainTextFillsTheStore) {
    const std::string text = "c a comment\np cnf 3 2\n1 -2 0\n2 3 0\n";
    // Both the directory and the file name contain extra dots. The expected model name "model.one"
    // shows that the directory is dropped and only the last extension is cut off.
    ASSERT_TRUE(parse(text, "dir.v2/model.one.cnf"));
    // Clauses lie one after another in a flat array, each closed by a 0, so two clauses with four
    // literals give six entries.
    EXPECT_EQ(store().get_input_lits(), (lits{1, -2, 0, 2, 3, 0}));
    EXPECT_EQ(store().get_variable_count(), 3u);
    EXPECT_EQ(store().get_clause_count(), 2u);
    EXPECT_EQ(store().get_format(), input_sat_format::cnf);
    EXPECT_EQ(store().get_model_name(), "model.one");
    EXPECT_FALSE(parser_->get_weighted_flag());
    EXPECT_TRUE(warnings_and_errors().empty());
    const auto notices = at(bh::logs::notice);
    ASSERT_EQ(notices.size(), 1u);
    // The 35 bytes are the four lines with their line feeds: 12 + 10 + 7 + 6. The duration varies
    // from run to run, so only the text before it is compared.
    EXPECT_TRUE(
        notices[0].starts_with("Universal CNF parser: parsed <2> clauses (data size = 35 bytes). Parsing "
                               "duration = "))
        << notices[0];
    // The text is released after a complete parse; the global position is its length.
    EXPECT_TRUE(parser_->get_cnf_text().empty());
    EXPECT_EQ(parser_->get_parse_position().line_begin, text.size());
}

TEST_F(CnfReader, LinesAndTokens) {
    struct line_case {
        const char* what;
        const char* text;
        bool result;
        lits literals;
    };
    // Each row gives a text, whether it is accepted and the flat literals expected; a refused row
    // expects none, even when valid clauses come before the fault. The bounds are symmetric:
    // 2147483647 and its negative pass, while -2147483648 is refused, as its negation doesn't fit
    // in 32 bits. The 20-digit token has the value 1, so it is its length that gets it refused. CR
    // passes in front of LF but not as a line end of its own.
    const line_case cases[] = {
        // Short lines of a clause are read: "3" goes on the clause and "0" ends it.
        {"short lines", "p cnf 3 2\n1 2\n3\n0\n-3 0\n", true, {1, 2, 3, 0, -3, 0}},
        {"short lines that no clause holds", "p cnf 2 1\nc\n \n1 2 0\n\n", true, {1, 2, 0}},
        // Refused, and nothing of it read: a layout that one reader or another takes differently.
        {"a short word after the clauses", "p cnf 2 1\nc\n \n1 2 0\nxy\n", false, {}},
        // Between clauses a lone 0 is the empty clause; after a "%" line it is none.
        {"lone 0 between clauses", "p cnf 2 2\n1 2 0\n0\n", true, {1, 2, 0, 0}},
        {"lone 0 after a percent line", "p cnf 2 1\n1 2 0\n%\n0\n\n", true, {1, 2, 0}},
        {"h in a plain file", "p cnf 2 2\nh 1 2 0 0\n", false, {}},
        {"percent inside a clause", "p cnf 2 1\n1 % 2 0\n", false, {}},
        {"several clauses on a line, one across lines", "p cnf 4 3\n1 0 2 0 3\n4 0\n", true, {1, 0, 2, 0, 3, 4, 0}},
        {"comment lines", "p cnf 2 1\nc x\n  c y\n  \t1 2 0\n", true, {1, 2, 0}},
        {"comments not started by c", "p cnf 2 1\nc x\n# y\n// z\n  \t1 2 0 # tail\n", false, {}},
        {"header inside a line", "x p cnf 3 1\n1 2 3 0\n", false, {}},
        {"tabs", "p cnf 3 1\n1\t-2 \t 3 0\r\n", true, {1, -2, 3, 0}},
        {"a plus sign", "p cnf 3 1\n+1\t-2 \t 3 0\r\n", false, {}},
        {"h glued to a literal", "p cnf 2 1\nh1 2 0\n", false, {}},
        {"CR line ends", "p cnf 2 2\r1 0\r\r-2 0\r", false, {}},
        {"largest literal", "p cnf 2147483647 1\n2147483647 -2147483647 0\n", true, {2147483647, -2147483647, 0}},
        {"percent line after the header", "p cnf 1 1\n%%%\n1 0\n", false, {}},
        {"second header is clause data", "p cnf 3 1\n1 2 3 0\np cnf 3 1\n", false, {}},
        {"letter in a clause", "p cnf 3 1\n1 x 0\n", false, {}},
        {"literal beyond 32 bits", "p cnf 3 1\n2147483648 0\n", false, {}},
        {"most negative 32-bit literal", "p cnf 3 1\n1 -2147483648 0\n", false, {}},
        {"20 digits", "p cnf 3 1\n00000000000000000001 0\n", false, {}},
    };
    // The store is compared for refused rows too, which is what shows that no part of a bad text
    // gets through.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.text), c.result);
        EXPECT_EQ(store().get_input_lits(), c.literals);
    }
}

TEST_F(CnfReader, BadTokenStopsTheParseWithTheLineNamed) {
    const std::string text = "p cnf 3 1\n1 2x 0\n";
    EXPECT_FALSE(parse(text));
    EXPECT_EQ(warnings_and_errors(), std::vector<std::string>{"DIMACS format parsing error: line 2: no literal: "
                                                              "<2x>. File: <" + parser_->get_cnf_file_name() + ">"});
    // Refused before it is read: the store holds nothing and the text is released.
    EXPECT_TRUE(store().get_input_lits().empty());
    EXPECT_TRUE(parser_->get_cnf_text().empty());
}

TEST_F(CnfReader, HeaderErrors) {
    struct header_case {
        const char* what;
        const char* name;
        const char* text;
        std::string error;
    };
    // The row with two blanks and a tab proves its point through the error it expects: the
    // complaint that 3 variables are announced and 1 is used can come only after both header
    // numbers were read. The upper-case extension row shows that the match on the extension is
    // case-sensitive, so "5 1 0" isn't taken for a weighted clause.
    const header_case cases[] = {
        {"no header", "t.cnf", "1 2 0\n", "line 1: no header <p cnf> or <p wcnf> before the clauses: <1 2 0>"},
        // Blanks and tabs between the header's words are read.
        {"two blanks and a tab", "t.cnf", "p  cnf\t3 1\n1 0\n",
         "line 1: the header counts 3 variables, the largest variable used is 1"},
        {"upper-case extension is no weighted hint", "x.WCNF", "5 1 0\n",
         "line 1: no header <p cnf> or <p wcnf> before the clauses: <5 1 0>"},
        {"bad variable count", "t.cnf", "c\np cnf x 1\n",
         "line 2: the header's variable count is no number up to 2^31 - 1: <p cnf x 1>"},
        {"missing clause count", "t.cnf", "p wcnf 3\n", "line 1: the header's clause count is no number: <p wcnf 3>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse(c.text, c.name));
        // The grammar's entry alone, the line named.
        EXPECT_EQ(warnings_and_errors(), std::vector<std::string>{"DIMACS format parsing error: " + c.error +
                                                                  ". File: <" + parser_->get_cnf_file_name() + ">"});
    }
}

TEST_F(CnfReader, HeaderCountsAreChecked) {
    // Reads parser_ when called, not when defined, so it has to be evaluated after the parse it
    // describes; parse puts a new parser in place.
    const auto file = [&] { return ". File: <" + parser_->get_cnf_file_name() + ">"; };
    // The header must equal what the text uses, not merely bound it: variables up to 3 under an
    // announced 5 are refused, as are 2 clauses under an announced 3 below.
    EXPECT_FALSE(parse("p cnf 5 2\n1 -2 0\n2 3 0\n"));
    EXPECT_EQ(warnings_and_errors(),
              std::vector<std::string>{"DIMACS format parsing error: line 1: the header counts 5 variables, the "
                                       "largest variable used is 3" + file()});
    EXPECT_TRUE(store().get_input_lits().empty());

    EXPECT_FALSE(parse("c x\np cnf 3 3\n1 -2 0\n2 3 0\n"));
    EXPECT_EQ(warnings_and_errors(),
              std::vector<std::string>{"DIMACS format parsing error: line 2: the header counts 3 clauses, the text "
                                       "holds 2" + file()});

    // Comments only: refused, the header named; a header of no clauses over
    // no variables is the empty formula.
    EXPECT_FALSE(parse("c only\nc comments\n"));
    EXPECT_EQ(warnings_and_errors(),
              std::vector<std::string>{"DIMACS format parsing error: line 2: no header <p cnf> or <p wcnf> before the "
                                       "end of the text" + file()});
    EXPECT_TRUE(parse("c none\np cnf 0 0\n"));
    EXPECT_TRUE(warnings_and_errors().empty());
    EXPECT_TRUE(store().is_empty_formula());
}

TEST_F(CnfReader, HugeAnnouncedCountsReserveByTextSize) {
    // The announced clause count is far beyond any memory, and a count of -1 would turn into a
    // huge number if converted to an unsigned type. The capacity bound checks that neither reaches
    // a reservation.
    EXPECT_FALSE(parse("p cnf 1 4000000000000000\n1 0\n"));
    EXPECT_LT(store().get_input_lits().capacity(), 1000u);
    EXPECT_FALSE(parse("p cnf 1 -1\n1 0\n"));
    EXPECT_LT(store().get_input_lits().capacity(), 1000u);
}

TEST_F(CnfReader, LiteralRoomBeyondTheMemoryCheckStopsTheParse) {
    // The ceiling is state outside the fixture, so the old value must be put back for later tests.
    // The checks up to the restoring line are EXPECTs, because a failed ASSERT would return first
    // and leave the ceiling changed.
    const std::size_t saved = bh::sys::reserve_ceiling();
    std::string text = "p cnf 3 100\n";
    // Three literals and a closing 0 for each of 100 clauses make 400 entries of 4 bytes, 1600
    // bytes against a ceiling of 1000.
    for (int i = 0; i < 100; ++i) text += "1 -2 3 0\n";
    bh::sys::set_reserve_ceiling(1000);  // 400 literals wanted: 1600 bytes
    EXPECT_FALSE(parse(text));
    // A capacity of 0 shows that the request was turned down before any allocation, not made and
    // then given up.
    EXPECT_EQ(store().get_input_lits().capacity(), 0u);
    EXPECT_EQ(at(bh::logs::error),
              std::vector<std::string>{"Memory allocation error when reserving <400> literals for the CNF storage."});
    // With 0 the same 1600 bytes are granted, so 0 doesn't act as a ceiling of zero bytes.
    bh::sys::set_reserve_ceiling(0);
    EXPECT_TRUE(parse(text));
    EXPECT_EQ(store().get_input_lit_count(), 400u);
    bh::sys::set_reserve_ceiling(saved);
}

TEST_F(CnfReader, DoubledZeroIsAnEmptyClauseReportedOnce) {
    // The first 0 closes the clause {1} and the second closes a clause with nothing in it. That
    // makes two clauses, which is why the header has to say 2.
    EXPECT_TRUE(parse("p cnf 1 2\n1 0 0\n"));
    EXPECT_EQ(store().get_input_lits(), (lits{1, 0, 0}));
    EXPECT_EQ(warnings_and_errors(), std::vector<std::string>{"Empty clause (two zeros in row: 0 0). __ Info: " +
                                                              info(2, 4, 14, "1 0 0", "")});
    // A line that starts with 0 closes the clause in progress.
    EXPECT_TRUE(parse("p cnf 2 2\n1 2\n0 -1 0\n"));
    EXPECT_EQ(store().get_input_lits(), (lits{1, 2, 0, -1, 0}));
    EXPECT_TRUE(warnings_and_errors().empty());
}

TEST_F(CnfReader, EmptyClausesAndThePercentEndAsOnEveryReader) {
    // The rows come from a shared table of layouts. Literals are compared for accepted rows only.
    for (const auto& row : bh::testing::dimacs_layouts()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.ok);
        if (row.ok) {
            EXPECT_EQ(store().get_input_lits(), row.lits);
        }
    }
    // Weighted lines: a "%" where a soft or hard line would start ends them too.
    EXPECT_TRUE(parse("p wcnf 2 2 9\n9 1 2 0\n3 -1 0\n%\n0\n9 -2 0\n"));
    EXPECT_EQ(store().get_input_lits(), (lits{1, 2, 0}));
    EXPECT_EQ(wstore().get_soft_clause_count(), 1u);
    // The second 0 of the hard line adds an empty hard clause, seen as the trailing 0 in the
    // literals. The "%" ends the text even with more tokens on its line, so "4 2 0" doesn't become
    // a soft clause.
    EXPECT_TRUE(parse("h 1 2 0 0\n3 -1 0\n% 4 2 0\n", "e.wcnf"));
    EXPECT_EQ(store().get_input_lits(), (lits{1, 2, 0, 0}));
    EXPECT_EQ(wstore().get_soft_clause_count(), 1u);
}

TEST_F(CnfReader, NulByteIsReadAsALineBreakThenRefused) {
    // Refused before it is read: nothing of it reaches the store.
    const std::string text("p cnf 2 2\n1 0\0-2 1\0\0-1 0\n\0", 26);
    EXPECT_FALSE(parse(text));
    EXPECT_TRUE(store().get_input_lits().empty());
    const auto reports = warnings_and_errors();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with("DIMACS format parsing error: line 2: a NUL byte.")) << reports[0];
}

TEST_F(CnfReader, ArbitraryBytesAreReadToTheEnd) {
    // A fixed seed gives the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(5);
    static constexpr char letters[] = "0123456789- +\t\n\r\0hcpwnf#/%.eE";
    // Subtracting 1 drops the terminating NUL of the literal but keeps the one written inside it,
    // so NUL bytes are among those drawn.
    const std::string alphabet(letters, sizeof letters - 1);
    for (int round = 0; round < 300; ++round) {
        // Two rounds in three start with a weighted header and the extension alternates by parity,
        // so each mix of header and extension occurs within six rounds.
        std::string text = round % 3 ? "p wcnf 3 4 9\n" : "";
        const size_t length = rng() % 200;
        for (size_t i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
        // The result is ignored, as random text may be accepted or refused. What counts is that
        // the parse returns and that no stored literal is the most negative 32-bit value, which
        // can't be negated.
        parse(text, round % 2 ? "r.wcnf" : "r.cnf");
        if (!parser_->get_cnf_storage()) continue;  // an empty file
        for (int32_t lit : store().get_input_lits()) ASSERT_NE(lit, std::numeric_limits<int32_t>::min());
    }
}

TEST_F(CnfReader, WeightedText) {
    // A clause whose weight equals the top, 10 here, is hard. It loses its weight and goes to the
    // plain literals with a closing 0, while soft clauses are kept apart, each with a weight and a
    // literal list that has no 0.
    ASSERT_TRUE(parse("p wcnf 2 3 10\n10 1 2 0\n3 -1 0\n4 2 0\n"));
    EXPECT_TRUE(parser_->get_weighted_flag());
    EXPECT_EQ(store().get_format(), input_sat_format::wcnf);
    EXPECT_EQ(wstore().get_weight_limit(), 10.0);
    EXPECT_EQ(store().get_input_lits(), (lits{1, 2, 0}));
    ASSERT_EQ(wstore().get_soft_clause_count(), 2u);
    EXPECT_EQ(wstore().get_soft_clause(0).weight, 3.0);
    EXPECT_EQ(wstore().get_soft_clause(0).lits, (lits{-1}));
    EXPECT_EQ(wstore().get_soft_clause(1).weight, 4.0);
    EXPECT_EQ(wstore().get_soft_clause(1).lits, (lits{2}));
    EXPECT_TRUE(at(bh::logs::notice)[0].starts_with("Universal WCNF parser: parsed <3> clauses"));

    // No top weight: the limit is 2^64; "h" lines are hard.
    ASSERT_TRUE(parse("p wcnf 2 2\nh 1 2 0\n5 -1 0\n"));
    EXPECT_EQ(wstore().get_weight_limit(), two_64);
    EXPECT_EQ(store().get_input_lits(), (lits{1, 2, 0}));
    ASSERT_EQ(wstore().get_soft_clause_count(), 1u);
    EXPECT_EQ(wstore().get_soft_clause(0).lits, (lits{-1}));

    // A soft weight without literals is a soft clause no model satisfies;
    // a hard one (at the top) is the empty clause. Both count in the header.
    ASSERT_TRUE(parse("p wcnf 3 4 9\n2 1 3 0\n5 0\n6 0 0\n9 0\n"));
    ASSERT_EQ(wstore().get_soft_clause_count(), 1u);
    EXPECT_EQ(wstore().get_soft_clause(0).lits, (lits{1, 3}));
    EXPECT_EQ(wstore().get_unsatisfiable_soft_count(), 2u);
    EXPECT_EQ(wstore().get_unsatisfiable_soft_weight(), 11.0);
    EXPECT_EQ(store().get_input_lits(), (lits{0}));
    // One clause a weighted line: literals after its 0 are refused.
    EXPECT_FALSE(parse("p wcnf 3 2 9\n2 1 0 3 0\n9 0\n"));
}

TEST_F(CnfReader, HeaderlessWeightedTextNeedsTheExactExtension) {
    // Without a header the counts are derived from the text: the largest variable used is 2 and
    // there are two clauses. It is the .wcnf extension that admits such a text.
    ASSERT_TRUE(parse("h 1 2 0\n5 -1 0\n", "x.wcnf"));
    EXPECT_TRUE(parser_->get_weighted_flag());
    EXPECT_EQ(store().get_variable_count(), 2u);
    EXPECT_EQ(store().get_clause_count(), 2u);
    EXPECT_EQ(store().get_model_name(), "x");
    EXPECT_EQ(wstore().get_soft_clause_count(), 1u);
}

TEST_F(CnfReader, WeightTokens) {
    // A weight of 0 leaves its clause out with a warning; reading goes on.
    enum kind { taken, skipped, refused };
    struct weight_case {
        const char* token;
        kind what;
        double weight;
    };
    // The first token of the weight's line varies. Weights must start with a digit, so "+7" and
    // ".5" are refused, and 2^64 is refused as well while smaller values, fractions and exponents
    // pass. The weight field matters for taken rows only.
    const weight_case cases[] = {
        {"0", skipped, 0.0},  {"0.0", skipped, 0.0}, {"-1", refused, 0.0},  {".5", refused, 0.0},    {"1,5", refused, 0.0},
        {"x", refused, 0.0},  {"1e999", refused, 0}, {"0.25", taken, 0.25},   {"1e3", taken, 1000.0},
        {"+7", refused, 7.0}, {"2.5E1", taken, 25.0}, {"18446744073709551616", refused, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // The header has no top weight, so a large value such as 1000 still makes a soft clause.
        // The second clause, of weight 3, is good in each row and shows whether reading went on.
        const bool read = parse(std::string("p wcnf 1 2\n") + c.token + " 1 0\n3 -1 0\n");
        const auto reports = warnings_and_errors();
        if (c.what == refused) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(reports.empty());
            continue;
        }
        ASSERT_TRUE(read);
        // A taken weight leaves both soft clauses, a skipped one leaves only the clause of weight
        // 3.
        ASSERT_EQ(wstore().get_soft_clause_count(), c.what == taken ? 2u : 1u);
        if (c.what == taken) {
            // A decimal weight is kept as an integer times the store's scale.
            EXPECT_EQ(wstore().get_soft_clause(0).weight / wstore().get_weight_scale(), c.weight);
            EXPECT_TRUE(reports.empty());
        } else {
            // The header counts what is kept: the clause of weight 0 is gone.
            ASSERT_EQ(reports.size(), 1u);
            // the universal reader's own words, with where the weight stands
            EXPECT_EQ(reports[0], "Parsing WCNF warning: weight(0.000000) is incorrect! __ Info: " +
                                      info(2, 0, 11, std::string(c.token) + " 1 0", ""));
            EXPECT_EQ(wstore().get_clause_count(), 1u);
            EXPECT_EQ(wstore().get_soft_clause(0).weight, 3.0);
        }
    }
}

TEST_F(CnfReader, FractionalWeightsAreScaledWithTheParsersLevel) {
    // Sets up the parser by hand, because parse() would replace it and lose the level. The level
    // has to be set before parsing, as the weights are scaled while they are read.
    parser_ = std::make_shared<cnf_parser>();
    parser_->set_weight_scale_level(6);
    parser_->set_cnf_file_name(write_file("f.wcnf", "p wcnf 1 2\n0.5 1 0\n2.25 -1 0\n"));
    ASSERT_TRUE(parser_->parse_cnf_data());
    EXPECT_EQ(wstore().get_weight_scale_level(), 6);
    // Level 6 multiplies by 100000 here: 0.5 becomes 50000 and 2.25 becomes 225000, which keeps
    // fractional weights as whole numbers.
    EXPECT_EQ(wstore().get_soft_clause(0).weight, 50000.0);
    EXPECT_EQ(wstore().get_soft_clause(1).weight, 225000.0);
}

TEST_F(CnfReader, SoftLineWithABadLiteralIsRefused) {
    // The last row shows a difference from plain text: a plain clause may run over several lines,
    // a weighted one must close on the line that holds its weight.
    const std::pair<const char*, const char*> cases[] = {
        {"p wcnf 3 2\n4 1 x 2 0\n5 3 0\n", "line 2: no literal: <x>"},
        {"p wcnf 3 1\n4 1 -2147483648 0\n", "line 2: a literal beyond 2^31 - 1: <-2147483648>"},
        {"p wcnf 2 1\n4 1 0 0 2 0\n", "line 2: a literal after the clause's 0"},
        {"p wcnf 2 2\n4 1\n2 0\n", "line 2: the clause has no closing 0 on its line"},
    };
    for (const auto& [text, what] : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse(text));
        const auto reports = warnings_and_errors();
        ASSERT_FALSE(reports.empty());
        // Where the reader itself takes the line, the refusal names it.
        if (reports.back().starts_with("DIMACS format parsing error: line")) {
            EXPECT_TRUE(reports.back().starts_with(std::string("DIMACS format parsing error: ") + what))
                << reports.back();
        }
    }
}

TEST_F(CnfReader, PrefatoryLines) {
    ASSERT_TRUE(parse("c pf 3 -5 3\np cnf 5 1\nc pf 0\n5 -3 0\n"));
    // The repeated 3 and the 0 are dropped with warnings and the rest of the reading goes on, so
    // two values remain, in the order of the text.
    EXPECT_EQ(store().get_prefatory_values(), (lits{3, -5}));
    EXPECT_EQ(
        warnings_and_errors(),
        (std::vector<std::string>{"Prefatory value (3) is duplicated. __ Info: " + info(1, 10, 10, "c pf 3 -5 3", ""),
                                  "Prefatory value is zero. __ Info: " + info(3, 5, 27, "c pf 0", "")}));
    const auto infos = at(bh::logs::info);
    // Both "c pf" lines report a count of 2 although the second adds nothing, so the number is the
    // total held, not what the line contributed.
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Added prefatory values (count = 2) to W/CNF storage"), 2);

    // Read before a weighted header, the values move into the weighted store.
    ASSERT_TRUE(parse("c pf -2\np wcnf 2 1\n3 1 2 0\n"));
    EXPECT_EQ(store().get_prefatory_values(), (lits{-2}));

    // A bad token ends the line without failing the parse and without the count.
    ASSERT_TRUE(parse("c pf 1 x 2\np cnf 1 1\n1 0\n"));
    // Values before the bad token stay, those after it aren't read: 1 is kept and 2 is lost.
    EXPECT_EQ(store().get_prefatory_values(), (lits{1}));
    const auto after_bad = at(bh::logs::info);
    EXPECT_TRUE(std::none_of(after_bad.begin(), after_bad.end(),
                             [](const std::string& m) { return m.starts_with("Added prefatory"); }));
    // "c pf" alone is a comment.
    ASSERT_TRUE(parse("c pf\np cnf 1 1\n1 0\n"));
    EXPECT_EQ(store().get_prefatory_size(), 0u);
}

TEST_F(CnfReader, LoadingTheText) {
    cnf_parser p;
    // Without a file name the load fails silently, and the empty message list checks just that.
    EXPECT_FALSE(p.load_cnf_data());
    EXPECT_TRUE(take_messages().empty());

    const std::string missing = (dir_ / "missing.cnf").string();
    p.set_cnf_file_name(missing);
    // Each layer adds its own report, from opening the file to parsing it, and the order is part
    // of the check. Error code 2 is ENOENT, no such file.
    EXPECT_FALSE(p.parse_cnf_data());
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"Cannot open file: <" + missing + ">. Error code: <2>",
                                                         "Unable to open and read CNF file: <" + missing + ">",
                                                         "Unable to read (W)CNF data from file: <" + missing + ">"}));

    const std::string path = write_file("a.cnf", "p cnf 1 1\n1 0\n");
    p.set_cnf_file_name(path);
    ASSERT_TRUE(p.load_cnf_data());
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{"CNF file opened successfully: <" + path + ">",
                                        "Reading DIMACS data from (W)CNF file: <" + path +
                                            ">. File size = 14 bytes. Begin data:\np cnf 1 1\n1 0\n"}));
    // Loading alone already creates a store named after the file, before anything is parsed.
    const auto first = p.get_cnf_storage();
    EXPECT_EQ(first->get_model_name(), "a");
    // Each parse builds a new store.
    ASSERT_TRUE(p.parse_cnf_data());
    EXPECT_NE(p.get_cnf_storage(), first);
}

TEST_F(CnfReader, SolutionText) {
    cnf_parser p;
    EXPECT_FALSE(p.load_slt_data());
    EXPECT_TRUE(take_messages().empty());

    // The text is 76 bytes long, more than the 64 that the log quotes, so the test can tell a
    // shortened quote from a full one.
    const std::string text = "s SATISFIABLE\nv 1 -2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 0\n";
    const std::string path = write_file("a.sol", text);
    p.set_solution_file_name(path);
    ASSERT_TRUE(p.load_slt_data());
    EXPECT_EQ(p.get_solution_text(), text);
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"Solution file opened successfully: <" + path + ">",
                                                         "Reading Witness data from file: <" + path +
                                                             ">. File size = " + std::to_string(text.size()) +
                                                             " bytes. Begin data:\n" + text.substr(0, 64)}));

    p.set_solution_file_name((dir_ / "none.sol").string());
    p.clear_text();
    EXPECT_FALSE(p.load_slt_data());
    // Only the last message is compared; the ones before it aren't checked here.
    EXPECT_EQ(take_messages().back(),
              "Unable to read Solution (witness) data from file: <" + (dir_ / "none.sol").string() + ">");
}

TEST_F(CnfReader, FormatCheckForFrontEnds) {
    ASSERT_TRUE(parse("p cnf 3 2\n1 -2 0\n2 3 0\n"));
    EXPECT_TRUE(parser_->check_input_data_format(input_sat_format::cnf, "ksat"));
    // False isn't reported as an error here: the message says that a weighted store will be filled
    // from the plain one. The unknown format value 7 also gives false, but adds no message, as the
    // single expected report shows.
    EXPECT_FALSE(parser_->check_input_data_format(input_sat_format::wcnf, "msat"));
    EXPECT_FALSE(parser_->check_input_data_format(static_cast<input_sat_format>(7), "msat"));
    EXPECT_EQ(take_messages(), std::vector<std::string>{
                                   "WCNF storage will be created (it will fill from CNF storage) {vars=3; cls=2}."});

    const std::string path = write_file("w.wcnf", "p wcnf 1 1\n1 1 0\n");
    parser_->set_cnf_file_name(path);
    ASSERT_TRUE(parser_->parse_cnf_data());
    // Drops the reports of loading and parsing, so that the next check sees only those of the
    // format check.
    take_messages();
    EXPECT_TRUE(parser_->check_input_data_format(input_sat_format::wcnf, "msat"));
    // The opposite direction is refused with a message: a solver for plain CNF can't be given
    // weighted input, and the report names both the solver and the file.
    EXPECT_FALSE(parser_->check_input_data_format(input_sat_format::cnf, "glcs"));
    EXPECT_FALSE(parser_->check_input_data_format(static_cast<input_sat_format>(7), "glcs"));
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"glcs solver only solves CNF files! But input WCNF file: <" + path + ">"});
}

TEST_F(CnfReader, FinalCheck) {
    cnf_parser empty;
    EXPECT_FALSE(empty.final_check());
    EXPECT_EQ(take_messages(), std::vector<std::string>{"CNF storage is null when final check."});

    ASSERT_TRUE(parse("p cnf 3 2\n1 -2 0\n2 3 0\n", "f.cnf"));
    ASSERT_TRUE(parser_->final_check());
    // The parse reports were already taken by parse(), so only those of final_check remain. The 6
    // input literals include the two closing zeros, and the 23 bytes are the lines' 10 + 7 + 6.
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{
                  "After reading, checking and cleaning CNF storage: <f>{vars=3; cls=2; max_var=3; receiv_cls=2; "
                  "input_lits=6; prefatory=0}",
                  "Number of bytes that were read from file <" + parser_->get_cnf_file_name() + "> = 23"}));
}

TEST_F(CnfReader, StoresCreatedByTheParser) {
    cnf_parser p;
    // The file is never opened; the path serves only to give the new stores their model name.
    p.set_cnf_file_name("/data/set/model.v1.wcnf");
    p.set_weight_scale_level(4);
    auto weighted = p.create_wcnf_storage();
    ASSERT_NE(weighted, nullptr);
    EXPECT_EQ(weighted->get_model_name(), "model.v1");
    EXPECT_EQ(weighted->get_weight_scale_level(), 4);
    EXPECT_EQ(p.get_cnf_storage(), weighted);

    auto plain = p.create_cnf_storage();
    plain->add_clause({1, -2});
    plain->insert_prefatory_value(-2);
    // With a plain store in place, the new weighted store takes over its literals and prefatory
    // values, where the first call above had nothing to copy. The literals show the closing 0 that
    // add_clause appended.
    auto copy = p.create_wcnf_storage();
    EXPECT_EQ(copy->get_input_lits(), (lits{1, -2, 0}));
    EXPECT_EQ(copy->get_prefatory_values(), (lits{-2}));
    EXPECT_EQ(copy->get_model_name(), "model.v1");

    p.set_cnf_storage(nullptr);
    EXPECT_EQ(p.get_cnf_storage(), nullptr);
}

TEST_F(CnfReader, WrittenStoresReadBack) {
    cnf_storage plain;
    // The counts are set by hand and must match the clauses added below, as the saved header would
    // otherwise be refused on reading: the largest variable is 4 and there are 3 clauses.
    plain.set_variable_count(4);
    plain.set_clause_count(3);
    plain.add_clause({1, -2, 3});
    plain.add_clause({-4});
    plain.add_clause({2, 4});
    plain.insert_prefatory_value(-3);
    plain.insert_prefatory_value(1);
    const std::string base = (dir_ / "round").string();
    // The name is passed without an extension; the saving call adds the one for the format, as the
    // file names read back below show.
    ASSERT_TRUE(plain.save_to_file(base, input_sat_format::cnf, nullptr));

    cnf_parser p;
    p.set_cnf_file_name(base + ".cnf");
    ASSERT_TRUE(p.parse_cnf_data());
    const auto back = p.get_cnf_storage();
    EXPECT_EQ(back->get_input_lits(), plain.get_input_lits());
    EXPECT_EQ(back->get_prefatory_values(), plain.get_prefatory_values());
    EXPECT_EQ(back->get_variable_count(), 4u);

    wcnf_storage weighted;
    weighted.set_variable_count(3);
    // One hard and three soft clauses, since the header counts both kinds.
    weighted.set_clause_count(4);
    weighted.add_hard_clause({1, 2});
    weighted.add_soft_clause({-1}, 5.0);
    weighted.add_soft_clause({3, -2}, 17.0);
    // A weight near the upper end of the range, still below 2^64 and exact as a double, so it can
    // be compared with equality after the round trip through text.
    weighted.add_soft_clause({-3}, 4e18);
    ASSERT_TRUE(weighted.save_to_file(base, input_sat_format::wcnf, nullptr));
    p.set_cnf_file_name(base + ".wcnf");
    ASSERT_TRUE(p.parse_cnf_data());
    auto& wback = dynamic_cast<wcnf_storage&>(*p.get_cnf_storage());
    EXPECT_EQ(wback.get_input_lits(), weighted.get_input_lits());
    ASSERT_EQ(wback.get_soft_clause_count(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wback.get_soft_clause(i).weight, weighted.get_soft_clause(i).weight);
        EXPECT_EQ(wback.get_soft_clause(i).lits, weighted.get_soft_clause(i).lits);
    }
}

TEST_F(CnfReader, FixtureFiles) {
    cnf_parser p;
    // Adjacent string literals are joined by the compiler, so TESMIRE_TEST_DATA has to be a macro
    // that expands to a string literal.
    p.set_cnf_file_name(TESMIRE_TEST_DATA "/sat/small.cnf");
    ASSERT_TRUE(p.parse_cnf_data());
    auto store = p.get_cnf_storage();
    EXPECT_EQ(store->get_variable_count(), 8u);
    EXPECT_EQ(store->get_received_clause_count(), 10u);
    EXPECT_EQ(store->get_prefatory_values(), (lits{1, -4}));

    p.set_cnf_file_name(TESMIRE_TEST_DATA "/sat/small.wcnf");
    ASSERT_TRUE(p.parse_cnf_data());
    auto& w = dynamic_cast<wcnf_storage&>(*p.get_cnf_storage());
    EXPECT_EQ(w.get_hard_clause_count(), 3u);
    EXPECT_EQ(w.get_soft_clause_count(), 4u);
    EXPECT_EQ(w.get_weight_limit(), 100.0);
}

}  // namespace

// The grammar's plain form: what every reader is handed of a text it takes.
TEST(DimacsGrammar, PlainFormOfATextItTakes) {
    std::string nine_units;
    // Nine clauses of weight 1 with the literal 1. With the dropped clause of weight 0 they make
    // ten, so the clause count goes from two digits to one.
    for (int k = 0; k < 9; ++k) nine_units += "1 1 0\n";
    struct row {
        const char* what;
        std::string text;
        bool wcnf_name;
        std::string plain;
    };
    // Each row pairs a text with its plain form. In the old weighted row both counts change:
    // variable 2 occurs only in the dropped clause, so "2 10 9" becomes "1 9 9" with the top left
    // alone. Extra zeros are kept on a hard line, where they mean an empty clause, and removed on
    // a soft one. A byte such as \xff vanishes with an ordinary comment but turns into "?" on a
    // prefatory line, which is kept.
    const row rows[] = {
        {"comments, blanks, tabs and CR LF", "c a \xff\r\np  cnf\t2 2 \r\n\t1  -2 0\r\n \n\nc b\n-1\n0\n", false,
         "p cnf 2 2\n1 -2 0\n-1\n0\n"},
        {"prefatory values kept", "c pf 1 \xff\np cnf 1 1\n1 0\n", false, "c pf 1 ?\np cnf 1 1\n1 0\n"},
        {"leading zeros and -0", "p cnf 02 1\n001 -0002 -0\n", false, "p cnf 2 1\n1 -2 0\n"},
        {"nothing after %", "p cnf 1 1\n1 0 %\n0\nx\n", false, "p cnf 1 1\n1 0\n"},
        {"no final line feed", "p cnf 0 0", false, "p cnf 0 0\n"},
        {"a soft clause's extra zeros", "h 1 0 0\n 3 -1 0 0\n", true, "h 1 0 0\n3 -1 0\n"},
        {"an old weighted file", "p wcnf 1 2 9\n9 1 0\n2.5 -1 0\n%\n", false, "p wcnf 1 2 9\n9 1 0\n2.5 -1 0\n"},
        // A clause of weight 0 is left out; the header counts what is kept.
        {"weight 0, old form", "p wcnf 2 10 9\n0 2 0\n" + nine_units, false, "p wcnf 1 9 9\n" + nine_units},
        {"weight 0, 2022 form", "h 1 0\n0.0 -2 0\n3 -1 0\n", true, "h 1 0\n3 -1 0\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Works on a copy, as the screening rewrites the text in place and the row is const.
        std::string text = r.text;
        bh::sat::dimacs_grammar grammar;
        // Stands in for the .wcnf extension, as there is no file name here; without it a text
        // starting with "h" would lack its header.
        grammar.headerless_weighted = r.wcnf_name;
        bh::sat::dimacs_fault fault;
        ASSERT_TRUE(bh::sat::screen_dimacs_text(text, grammar, fault)) << fault.what;
        EXPECT_EQ(text, r.plain);
        // The plain form is its own plain form.
        ASSERT_TRUE(bh::sat::screen_dimacs_text(text, grammar, fault));
        EXPECT_EQ(text, r.plain);
    }
    // A header count above the largest variable, where the grammar allows it.
    std::string text = "p cnf 3 1\n1 0\n";
    bh::sat::dimacs_fault fault;
    // Default settings refuse the text, as the header announces 3 variables and only variable 1 is
    // used. The fault gives the line of the header.
    EXPECT_FALSE(bh::sat::screen_dimacs_text(text, {}, fault));
    EXPECT_EQ(fault.line, 1u);
    // Set afresh, because the call takes the string by reference and may have changed it.
    text = "p cnf 3 1\n1 0\n";
    // The braces set the grammar's fields by position; the second one, true here, lets the
    // announced 3 stand above the largest variable used.
    EXPECT_TRUE(bh::sat::screen_dimacs_text(text, {false, true}, fault));
}
