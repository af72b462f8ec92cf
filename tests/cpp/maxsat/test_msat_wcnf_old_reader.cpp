// The MaxSAT family's own WCNF reader: its edge cases, agreement with the
// universal reader on the bench corpus, and random and mutated texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "maxsat/core/maxsat_formula.h"
#include "maxsat/front/msat_algorithm.h"
#include "maxsat/front/msat_params.h"
#include "support/corpus.h"
#include "support/dimacs_layouts.h"
#include "support/log_capture.h"
#include "support/scratch_files.h"

namespace {

using omsat::lit_vector;
using omsat::MaxSATFormula;
namespace fs = std::filesystem;

// A folder of this process: test runs side by side do not share files.
std::string temp_dir() {
    // Both statics are built on the first call, scratch ahead of dir because dir's initializer
    // calls it. Every call returns the same path; it ends in "/", so callers append a file name
    // directly.
    static bh::testing::scratch_files scratch;
    static const std::string dir =
        scratch.add(::testing::TempDir() + "msat_old_reader_" + std::to_string(::getpid()) + "/");
    std::error_code ec;
    // This runs on every call, not just the first: the random-text test removes the folder at its
    // end, and a later call has to bring it back. A folder that already exists is no error here,
    // and with ec a failure does not throw.
    fs::create_directories(dir, ec);
    return dir;
}

// A new file each time: rewriting one file would flush it to disk on every close.
std::string temp_file(const std::string& name, const std::string& text) {
    static int counter = 0;
    // The counter alone makes the names differ, since most callers pass the same name: the first
    // two calls give "1_old_reader.wcnf" and "2_old_reader.wcnf".
    const std::string path = temp_dir() + std::to_string(++counter) + "_" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a reader opens the path. Binary mode keeps "\r\n" and bytes such as 0xFF exactly as the case
    // wrote them.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One algorithm object reading one file with either reader.
struct Reading {
    // The parameters are registered before one of them is set, and the switch is set before
    // init_memory, so the choice of reader stands by the time the algorithm sets itself up.
    explicit Reading(bool old_reader) {
        omsat::msat_algorithm_impl::register_params(cap.services().param_manager);
        cap.services().param_manager.set_bool(omsat::params::univ_wcnf_parser_use, !old_reader);
        impl.init_memory();
    }
    // The result says only whether the text was parsed. The formula is filled only after a
    // successful parse, and its outcome is kept apart in filled, so a test that looks at the
    // formula should check filled too.
    bool read_file(const std::string& path) {
        impl.get_cnf_parser()->set_cnf_file_name(path);
        parsed = impl.parse_input();
        filled = parsed && impl.fill_maxsat_formula(formula);
        return parsed;
    }
    bool read(const std::string& text) { return read_file(temp_file("old_reader.wcnf", text)); }
    bool read_cnf(const std::string& text) { return read_file(temp_file("layout.cnf", text)); }
    // Matches the end of a captured message, so whatever the log puts in front of the text does
    // not matter.
    bool logged(const std::string& tail) { return bh::testing::any_ends_with(cap.messages(), tail); }

    // Declared ahead of impl, so the log capture exists before the algorithm is built and is
    // destroyed after it.
    bh::testing::log_capture cap;
    omsat::msat_algorithm_impl impl;
    MaxSATFormula formula;
    bool parsed = false;
    bool filled = false;
};

// Clauses and their literals are compared as vectors, so a reader must keep the order of the text,
// not merely the same set of clauses.
struct Expected {
    std::vector<lit_vector> hard;
    std::vector<std::pair<uint64_t, lit_vector>> soft;
};

// Turns the soft clauses into plain pairs, in formula order, so that they can be compared with ==
// against a table or another formula.
std::vector<std::pair<uint64_t, lit_vector>> softs(const MaxSATFormula& f) {
    std::vector<std::pair<uint64_t, lit_vector>> out;
    for (const omsat::Soft& s : f.softClauses) out.emplace_back(s.weight, s.clause);
    return out;
}

TEST(MsatOldReader, EdgeCases) {
    // Literals as glcs literals: 1 -> 0, -1 -> 1, 2 -> 2, -2 -> 3, 3 -> 4.
    struct Case {
        // Also the key looked up in the refused set below: renaming a case means renaming it
        // there.
        const char* name;
        std::string text;
        Expected expected;
        // One below the header's top weight where there is one (top 10 gives 9, top 5 gives 4),
        // otherwise all 64 bits set.
        uint64_t hard_weight;
    };
    const uint64_t ones = ~uint64_t(0);
    // Traced for "decimal top": 1.0e1 is read as 10, so "10 1 2 0" carries the top weight and
    // becomes the hard clause {0, 2}, while "3 -1 0" stays soft as weight 3 with {1}. The "integer
    // top" row expects the very same formula.
    const std::vector<Case> cases = {
        {"no header", "3 1 2 0\nh -1 0\n", {{{1}}, {{3, {0, 2}}}}, ones},
        {"p cnf", "p cnf 3 2\n1 -2 0\n2 3 0\n", {{{0, 3}, {2, 4}}, {}}, ones},
        {"decimal top", "p wcnf 2 2 1.0e1\n10 1 2 0\n3 -1 0\n", {{{0, 2}}, {{3, {1}}}}, 9},
        {"integer top", "p wcnf 2 2 10\n10 1 2 0\n3 -1 0\n", {{{0, 2}}, {{3, {1}}}}, 9},
        {"blank before line end", "p wcnf 2 1 \n5 1 2 0\n", {{}, {{5, {0, 2}}}}, ones},
        {"h in cnf mode", "p cnf 2 1\nh 1 2 0\n", {{{0, 2}}, {}}, ones},
        {"h in weighted mode", "p wcnf 2 2\nh 1 2 0\n4 -2 0\n", {{{0, 2}}, {{4, {3}}}}, ones},
        {"several clauses a line, one over two", "p cnf 3 3\n1 2\n3 0 -1 0 h -3 0\n", {{{0, 2, 4}, {1}, {5}}, {}},
         ones},
        // A clause runs on over a line end and the blanks after it.
        {"blank after a line end", "p cnf 3 1\n1 2\n 3 0\n", {{{0, 2, 4}}, {}}, ones},
        {"byte 0xFF is data", "p wcnf 1 1\n\xff 4 1 0\n", {{}, {{4, {0}}}}, ones},
        {"indented comment, cnf", "p cnf 1 1\n c hello\n1 0\n", {{{0}}, {}}, ones},
        {"indented comment, weighted", "p wcnf 1 1\n c 2 1 0\n", {{}, {{2, {0}}}}, ones},
        {"weight 0 drops its line", "0 1 2 0\n4 -2 0\n", {{}, {{4, {3}}}}, ones},
        {"crlf and comments", "c x\r\np wcnf 2 2 5\r\n5 1 0\r\nc y\n2 -2 0\r\n", {{{0}}, {{2, {3}}}}, 4},
    };
    // Read by this reader alone, so refused: "h" in a plain file or inside a
    // line, a byte that is no character of the layout, a comment that leaves
    // the header's count unmet. A weight of 0 drops its clause on every reader.
    const std::set<std::string> refused = {"h in cnf mode", "several clauses a line, one over two",
                                           "byte 0xFF is data", "indented comment, weighted"};
    for (const Case& c : cases) {
        Reading r(true);
        // For a refused case only the failure is checked; its expected clauses and hard weight are
        // not compared.
        if (refused.count(c.name)) {
            EXPECT_FALSE(r.read(c.text)) << c.name;
            continue;
        }
        ASSERT_TRUE(r.read(c.text)) << c.name << ::testing::PrintToString(r.cap.messages());
        EXPECT_TRUE(r.filled) << c.name;
        EXPECT_EQ(r.formula.hardClauses, c.expected.hard) << c.name;
        EXPECT_EQ(softs(r.formula), c.expected.soft) << c.name;
        EXPECT_EQ(r.formula.hardWeight, c.hard_weight) << c.name;
    }
    // The grammar names the line of what it refuses; the reader reads nothing of it.
    {
        Reading r(true);
        EXPECT_FALSE(r.read("p wcnf 1 1\n c 2 1 0\n"));
        EXPECT_TRUE(r.logged("DIMACS format parsing error: line 1: the header counts 1 clauses, the text holds 0. "
                             "File: <" + r.impl.get_cnf_parser()->get_cnf_file_name() + ">"));
        // The column is a zero-based byte offset: the header line takes bytes 0 to 10, the blank
        // is byte 11 and "c" is byte 12. That this message is missing shows the text was refused
        // before the reader got to that character.
        EXPECT_FALSE(r.logged("Unexpected char: c. Line: 2; file pos: 12"));
    }
    // "7 0" is a soft clause no model satisfies: it costs 7, with no clause
    // for the search.
    {
        Reading r(true);
        ASSERT_TRUE(r.read("7 0\n"));
        EXPECT_TRUE(r.filled);
        EXPECT_TRUE(r.formula.hardClauses.empty());
        EXPECT_TRUE(r.formula.softClauses.empty());
        EXPECT_EQ(r.formula.unsatisfiableSoftCost, 7u);
    }
}

// An empty hard clause, however written ("h 0", a second 0 after a hard
// clause), reaches the formula as the contradiction it is, on both readers;
// a "%" line closes the clauses of old benchmark files.
TEST(MsatReaders, EmptyHardClauses) {
    struct Case {
        const char* name;
        const char* text;
        // An empty hard clause shows up in this flag alone and is not counted in hard: "h 1 2 0"
        // followed by "h 0" gives true and 1. Likewise "7 0" adds nothing to soft.
        bool empty_hard;
        size_t hard;
        size_t soft;
    };
    // Some rows prove that reading stops at "%": "9 -1 0" after it would make a second hard
    // clause, and "4 -2 0" after "h 1 2 0 %" would make a soft one, yet the counts stay at 1 and
    // 0. In "leading 0 of a line" the 0 is an empty clause and "-1 0" still counts, hence 2.
    const Case cases[] = {
        {"h 0", "p wcnf 2 3\nh 1 2 0\n4 -2 0\nh 0\n", true, 1, 1},
        {"h 0 headerless", "7 0\nh 0\n", true, 0, 0},
        {"lone 0 in cnf mode", "p cnf 2 2\n1 2 0\n0\n", true, 1, 0},
        {"leading 0 of a line", "p cnf 2 3\n1 2 0\n0 -1 0\n", true, 2, 0},
        {"weight at the top, no literal", "p wcnf 1 2 5\n5 0\n1 1 0\n", true, 0, 1},
        {"soft weight, no literal", "p wcnf 1 2 5\n1 1 0\n3 0\n", false, 0, 1},
        {"percent line then a lone 0", "p cnf 2 1\n1 2 0\n%\n0\n\n", false, 1, 0},
        {"0 0 after an h clause", "p wcnf 2 3\nh 1 2 0 0\n4 -2 0\n", true, 1, 1},
        {"0 0 after an h clause, headerless", "h 1 2 0 0\n4 -2 0\n", true, 1, 1},
        {"more hard clauses on an h line", "p wcnf 2 3\nh 1 0 2 0\n4 -2 0\n", false, 2, 1},
        // A second 0 after a weighted clause starts no clause.
        {"0 0 after a clause at the top weight", "p wcnf 2 2 9\n9 1 2 0 0\n4 -2 0\n", false, 1, 1},
        {"percent line in a weighted file", "p wcnf 2 2 9\n9 1 2 0\n4 -2 0\n%\n0\n9 -1 0\n", false, 1, 1},
        {"percent after a clause on its line", "h 1 2 0 %\n4 -2 0\n", false, 1, 0},
    };
    // Both readers are held to the same table, so a change in the behaviour of one has to be
    // matched by the other.
    for (bool old_reader : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (old_reader ? " (old reader)" : " (universal reader)"));
            Reading r(old_reader);
            ASSERT_TRUE(r.read(c.text)) << ::testing::PrintToString(r.cap.messages());
            EXPECT_TRUE(r.filled);
            EXPECT_EQ(r.formula.emptyHardClause, c.empty_hard);
            EXPECT_EQ(r.formula.hardClauses.size(), c.hard);
            EXPECT_EQ(r.formula.softClauses.size(), c.soft);
        }
    }
}

// The WCNF layouts both MaxSAT readers read alike or refuse alike.
TEST(MsatReaders, WcnfLayoutsAsOnEveryReader) {
    for (bool old_reader : {true, false}) {
        for (const auto& row : bh::testing::wcnf_layouts()) {
            SCOPED_TRACE(std::string(row.name) + (old_reader ? " (old reader)" : " (universal reader)"));
            Reading r(old_reader);
            ASSERT_EQ(r.read(row.text), row.ok) << ::testing::PrintToString(r.cap.messages());
            // A refusal must still log a message that ends with the file's name; there is no store
            // content to compare, so the row ends here.
            if (!row.ok) {
                EXPECT_TRUE(bh::testing::any_ends_with(
                    r.cap.messages(), "File: <" + r.impl.get_cnf_parser()->get_cnf_file_name() + ">"));
                continue;
            }
            // The parser hands out its store through a more general type, while soft clauses need
            // the weighted one. The cast gives null for any other kind of store, so it is asserted
            // before use.
            const auto store =
                std::dynamic_pointer_cast<bh::sat::wcnf_storage>(r.impl.get_cnf_parser()->get_cnf_storage());
            ASSERT_TRUE(store);
            // This compares the store itself, before conversion to the formula, so literals are
            // the signed numbers of the input and weights are doubles.
            EXPECT_EQ(store->get_input_lits(), row.hard);
            std::vector<std::pair<double, std::vector<int32_t>>> soft;
            for (const auto& c : store->get_soft_clauses()) soft.emplace_back(c.weight, c.lits);
            EXPECT_EQ(soft, row.soft);
            EXPECT_EQ(store->get_unsatisfiable_soft_weight(), row.unsatisfiable);
        }
    }
}

// The CNF layouts every reader reads alike, on both MaxSAT readers.
TEST(MsatReaders, EmptyClausesAndThePercentEndAsOnEveryReader) {
    for (bool old_reader : {true, false}) {
        for (const auto& row : bh::testing::dimacs_layouts()) {
            SCOPED_TRACE(std::string(row.name) + (old_reader ? " (old reader)" : " (universal reader)"));
            Reading r(old_reader);
            EXPECT_EQ(r.read_cnf(row.text), row.ok);
            // The literals are compared only for layouts that should be accepted; for the others
            // the refusal is the whole check.
            if (row.ok) {
                EXPECT_EQ(r.impl.get_cnf_parser()->get_cnf_storage()->get_input_lits(), row.lits);
            }
        }
    }
}

TEST(MsatOldReader, Failures) {
    struct Case {
        const char* name;
        std::string text;
        // Each entry is a message without its " File: <...>" ending, which the loop adds because
        // the path differs on every read. An empty list leaves just the general checks that every
        // case gets.
        std::vector<std::string> messages;
    };
    // The limits are passed narrowly: 18446744073709551616 is 2^64, one more than 64 unsigned bits
    // hold, and 3000000000 is above 2147483647, the largest signed 32-bit value. In the second row
    // the clauses use variables 1 to 4 under a header that says 5.
    const std::vector<Case> cases = {
        {"no blank after p", "pcnf 1 1\n1 0\n", {"line 1: no header <p cnf> or <p wcnf>: <pcnf 1 1>."}},
        {"declared 5 variables, 4 used", "p wcnf 5 3\n1 1 2 0\n1 3 0\n1 4 0\n",
         {"line 1: the header counts 5 variables, the largest variable used is 4."}},
        {"clause count", "p cnf 2 3\n1 2 0\n", {"line 1: the header counts 3 clauses, the text holds 1."}},
        {"weight beyond 64 bits", "p wcnf 1 1\n18446744073709551616 1 0\n", {}},
        {"count beyond 64 bits", "p wcnf 18446744073709551616 1\n1 1 0\n", {}},
        {"literal beyond 32 bits", "p cnf 1 1\n1 3000000000 0\n", {}},
        {"no file", "", {}},
    };
    for (const Case& c : cases) {
        Reading r(true);
        // An empty text stands for a file that does not exist. The name cannot collide with a
        // written one, since temp_file starts each name with a number.
        if (c.text.empty())
            EXPECT_FALSE(r.read_file(temp_dir() + "no_such_file.wcnf")) << c.name;
        else
            EXPECT_FALSE(r.read(c.text)) << c.name;
        for (const std::string& m : c.messages)
            EXPECT_TRUE(r.logged(m + " File: <" + r.impl.get_cnf_parser()->get_cnf_file_name() + ">"))
                << c.name << ": " << m;
        EXPECT_TRUE(r.logged("Parsing WCNF storage failed. File: <" + r.impl.get_cnf_parser()->get_cnf_file_name() +
                             ">"))
            << c.name;
        // The text is released on every path.
        EXPECT_TRUE(r.impl.get_cnf_parser()->get_cnf_text().empty()) << c.name;
    }
}

// Returns an empty list when there is no corpus, and callers decide what that means: the
// comparison test skips, the random test goes on with its other texts.
std::vector<std::string> bench_files() {
    std::vector<std::string> out;
    if (bh::testing::bench_dir().empty()) return out;
    const fs::path dir = fs::path(bh::testing::bench_dir()) / "maxsat";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string p = e.path().string();
        if (p.ends_with(".gz")) {
            // stem() drops only the last extension, so "a.wcnf.gz" is unpacked as "a.wcnf" in the
            // temporary folder.
            const std::string plain = temp_dir() + e.path().stem().string();
            // A file that gzip fails on is left out of the list, which then shows as a wrong count
            // in the comparison test.
            if (std::system(("gzip -dc '" + p + "' > '" + plain + "'").c_str()) == 0) out.push_back(plain);
        } else if (p.ends_with(".wcnf")) {
            out.push_back(p);
        }
    }
    // Directory order is unspecified. The mutation test draws from one generator across all files,
    // so their order decides which edits each file gets.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(MsatOldReader, SameFormulaAsTheUniversalReaderOnTheBench) {
    const std::vector<std::string> files = bench_files();
    if (files.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    // Guards against a corpus that is partly missing or did not unpack, which would otherwise pass
    // with fewer comparisons.
    EXPECT_EQ(files.size(), 42u);
    for (const std::string& file : files) {
        Reading a(true), b(false);
        ASSERT_TRUE(a.read_file(file)) << file;
        ASSERT_TRUE(b.read_file(file)) << file;
        // Without this, two formulas that were never filled would compare equal below.
        ASSERT_TRUE(a.filled && b.filled) << file;
        EXPECT_EQ(a.formula.nVars, b.formula.nVars) << file;
        EXPECT_EQ(a.formula.hardClauses, b.formula.hardClauses) << file;
        EXPECT_EQ(softs(a.formula), softs(b.formula)) << file;
        EXPECT_EQ(a.formula.hardWeight, b.formula.hardWeight) << file;
        EXPECT_EQ(a.formula.maxSoftWeight, b.formula.maxSoftWeight) << file;
        EXPECT_EQ(a.formula.sumSoftWeight, b.formula.sumSoftWeight) << file;
        EXPECT_EQ(a.formula.problemType, b.formula.problemType) << file;
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Random bytes: a quarter of the texts any byte, the others mostly the
// characters the reader knows.
std::string random_text(std::mt19937& rng) {
    static const char alphabet[] = "0123456789 -+hpcnfw\n\r\t\v.e\xff";
    std::string t;
    // Lengths run from 0 to 159, so the empty text is among them.
    const size_t n = rng() % 160;
    const bool any_byte = rng() % 4 == 0;
    // Even in the texts built from the alphabet, about one byte in eight is arbitrary. The -1
    // leaves out the literal's terminating zero.
    for (size_t i = 0; i < n; ++i)
        t.push_back(any_byte || rng() % 8 == 0 ? static_cast<char>(rng() & 0xFF)
                                              : alphabet[rng() % (sizeof(alphabet) - 1)]);
    // A third of the texts get a header. The weighted one has no line end, so the random bytes
    // carry on the header line where a top weight would stand; the plain one is complete.
    if (rng() % 3 == 0) t = (rng() % 2 ? "p wcnf 3 4 " : "p cnf 3 4\n") + t;
    return t;
}

std::string mutate(std::string t, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    // Erasing can empty the text, and the modulo by its size would then divide by zero, so the
    // loop stops there.
    for (int e = 0; e < edits && !t.empty(); ++e) {
        const size_t at = rng() % t.size();
        switch (rng() % 4) {
        case 0: t[at] = static_cast<char>(rng() & 0xFF); break;
        case 1: t.erase(at, 1 + rng() % 16); break;
        // Inserts one to four copies of a single character out of six: "0", "-", "9", "h", a line
        // end or 0xFF. The "0-9" is three characters, not a range.
        case 2: t.insert(at, std::string(1 + rng() % 4, "0-9h\n\xff"[rng() % 6])); break;
        // Copies a slice of up to 23 characters to another place, which yields repeated or split
        // clauses and numbers. substr returns a new string, so inserting into the same text is
        // fine.
        default: t.insert(at, t.substr(rng() % t.size(), rng() % 24)); break;
        }
    }
    return t;
}

TEST(MsatOldReader, RandomAndMutatedTextsEnd) {
    // The seed is fixed, so a run does not depend on the time or the machine's entropy.
    std::mt19937 rng(2026);
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) texts.push_back(random_text(rng));
    // Random texts rarely keep to the shared layout: a few that do.
    for (const char* good : {"p wcnf 2 2 9\n9 1 2 0\n3 -1 0\n", "h 1 0\n3 -1 0\n", "p cnf 1 1\n1 0\n"})
        texts.push_back(good);
    for (const std::string& file : bench_files()) {
        const std::string base = slurp(file);
        if (base.size() > 200000) continue;
        for (int m = 0; m < 4; ++m) texts.push_back(mutate(base, rng));
    }
    // One clock covers the whole batch. It starts after the texts are built, so unpacking and
    // mutating the corpus do not count against the 60 seconds.
    const auto start = std::chrono::steady_clock::now();
    size_t accepted = 0;
    for (const std::string& t : texts) {
        Reading r(true);
        // Accepting and refusing are both valid outcomes here; what matters is that each read
        // returns.
        if (r.read(t)) ++accepted;
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "reader too slow or stuck";
    }
    // A reader that refused everything would pass the loop above; the three well-formed texts are
    // there to make this count positive.
    EXPECT_GT(accepted, 0u);
    std::error_code ec;
    fs::remove_all(temp_dir(), ec);
}

}  // namespace
