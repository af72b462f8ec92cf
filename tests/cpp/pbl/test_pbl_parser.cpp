// OPB reader: syntax cases, product linearisation, errors, and the shared
// pseudo-Boolean corpus read, encoded and solved.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "pbl_support.h"
#include "support/corpus.h"

namespace {

using namespace pbl_test;
using PBL::Comparator;
namespace fs = std::filesystem;

// Writes OPB texts to a directory named after the process id, which keeps parallel runs apart,
// then reads them with PBParser and compares constraints, objective, highest variable number and
// log lines. Products and negated objective literals are followed into the extra variables and
// constraints that replace them. Some tests reuse one parser for several files, which shows what a
// new parse resets and what a failed open leaves alone. Random and mutated input must fail with an
// empty result or parse, and corpus files are checked against their own headers.
class PblParser : public PblTest {
protected:
    fs::path dir = fs::temp_directory_path() / ("pbl_parser_" + std::to_string(::getpid()));
    void SetUp() override {
        PblTest::SetUp();
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The temporary stream closes at the end of its statement, so the text is written out before
    // the path is used. A string is written by its length, NUL bytes included, and a repeated name
    // overwrites the earlier file.
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

using Terms = std::vector<std::pair<int32_t, int64_t>>;

Terms terms(const PBL::PBConstraint& c) {
    Terms t;
    for (const auto& wl : c.get_weighted_literals()) t.emplace_back(wl.lit, wl.weight);
    return t;
}

TEST_F(PblParser, Syntax) {
    PBL::PBParser p;
    auto cs = p.parse_file(write("a.opb", "* #variable= 3 #constraint= 1\nmin: +2 x1 -1 x2 ;\n+1 x1 +1 x2 +1 x3 >= 2 ;\n"));
    ASSERT_TRUE(p.is_ok());
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].get_comparator(), Comparator::GEQ);
    EXPECT_EQ(cs[0].get_geq(), 2);
    EXPECT_EQ(terms(cs[0]), (Terms{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_TRUE(p.has_objective_function());
    EXPECT_EQ(terms(p.get_obj_constraint()), (Terms{{1, 2}, {2, -1}}));
    EXPECT_EQ(p.get_max_var_id(), 3);

    // The same parser reads a second file, so the objective and the maximum 3 of the first must
    // not linger. B takes the upper bound first, = sets both bounds, and no blank is needed before
    // the semicolon.
    cs = p.parse_file(write("b.opb",
                            "* #variable= 2 #constraint= 3 #equal= 1 intsize= 2\n* comment\n+1 x1 +1 ~x2 = 1 ;\n"
                            "* between\n\n+1 x1 +2 x2 B 3 1 ;\n-3 x1 >= -2;\n"));
    ASSERT_TRUE(p.is_ok());
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0].get_comparator(), Comparator::BOTH);
    EXPECT_EQ(std::make_pair(cs[0].get_leq(), cs[0].get_geq()), std::make_pair(int64_t(1), int64_t(1)));
    EXPECT_EQ(terms(cs[0]), (Terms{{1, 1}, {-2, 1}}));
    EXPECT_EQ(std::make_pair(cs[1].get_leq(), cs[1].get_geq()), std::make_pair(int64_t(3), int64_t(1)));
    EXPECT_EQ(terms(cs[2]), (Terms{{1, -3}}));
    EXPECT_FALSE(p.has_objective_function());
    EXPECT_EQ(p.get_max_var_id(), 2);  // "#equal=" is not a product count
    EXPECT_TRUE(nothing_logged());

    // An objective without terms, and one after the constraints.
    cs = p.parse_file(write("c.opb", "* #variable= 1 #constraint= 1\nmin: ;\n+1 x1 >= 1 ;\n"));
    ASSERT_TRUE(p.is_ok());
    EXPECT_EQ(cs.size(), 1u);
    EXPECT_TRUE(p.has_objective_function());
    EXPECT_EQ(p.get_obj_constraint().get_n(), 0);
    // The objective may follow a constraint and run over a line end. ~x2 is replaced by variable
    // 3, the first number above the header's count of 2.
    cs = p.parse_file(write("d.opb", "* #variable= 2 #constraint= 1\n+1 x1 >= 1 ; min: +3 ~x2\n +1 x1 ;"));
    ASSERT_TRUE(p.is_ok());
    EXPECT_EQ(cs.size(), 3u);  // the constraint and the two defining ~x2's variable
    EXPECT_EQ(terms(p.get_obj_constraint()), (Terms{{3, 3}, {1, 1}}));
    EXPECT_TRUE(nothing_logged());
}

TEST_F(PblParser, Products) {
    // The product is written once as x2 x1 and once as x1 x2, yet both share variable 5, the first
    // after the header's 4. Two constraints read plus three that define the product make five.
    const std::string body = "+3 x2 x1 +1 x3 >= 1 ;\n+1 x1 x2 +1 x4 >= 1 ;\n";
    for (const bool with_count : {true, false}) {
        PBL::PBParser p;
        const std::string header =
            with_count ? "* #variable= 4 #constraint= 2 #product= 1 sizeproduct= 2\n" : "* #variable= 4 #constraint= 2\n";
        const auto cs = p.parse_file(write("p.opb", header + body));
        ASSERT_TRUE(p.is_ok());
        ASSERT_EQ(cs.size(), 5u);
        EXPECT_EQ(terms(cs[0]), (Terms{{5, 3}, {3, 1}}));
        EXPECT_EQ(terms(cs[1]), (Terms{{5, 1}, {4, 1}}));
        // Over 0/1 values, ~x5 + x1 + x2 <= 2 forbids x5 false with x1 and x2 true. The next two,
        // x5 + ~x1 <= 1 and x5 + ~x2 <= 1, make x5 imply both factors, so x5 equals the product.
        EXPECT_EQ(terms(cs[2]), (Terms{{-5, 1}, {1, 1}, {2, 1}}));
        EXPECT_EQ(cs[2].get_leq(), 2);
        EXPECT_EQ(terms(cs[3]), (Terms{{5, 1}, {-1, 1}}));
        EXPECT_EQ(terms(cs[4]), (Terms{{5, 1}, {-2, 1}}));
        EXPECT_EQ(cs[4].get_leq(), 1);
        EXPECT_EQ(cs[4].get_comparator(), Comparator::LEQ);
        // The maximum follows the header: 4 variables plus the announced product give 5. Without a
        // product count it stays 4, although the constraints use variable 5.
        EXPECT_EQ(p.get_max_var_id(), with_count ? 5 : 4);
    }
    // a negative literal in the objective becomes a variable equivalent to it
    PBL::PBParser p;
    const auto cs = p.parse_file(write("o.opb", "* #variable= 3 #constraint= 0\nmin: -1 ~x3 +2 x1 ;\n"));
    ASSERT_TRUE(p.is_ok());
    EXPECT_EQ(terms(p.get_obj_constraint()), (Terms{{4, -1}, {1, 2}}));
    ASSERT_EQ(cs.size(), 2u);
    // Tries all 16 values of four variables, with bit i holding x(i+1): bit 3 is the new x4 and
    // bit 2 is x3. The two constraints together must hold exactly when x4 differs from x3.
    for (uint64_t m = 0; m < 16; ++m) {
        const bool y = (m >> 3) & 1, x3 = (m >> 2) & 1;
        EXPECT_EQ(satisfied(cs[0], m) && satisfied(cs[1], m), y == !x3) << m;
    }
}

TEST_F(PblParser, Errors) {
    struct Row {
        std::string name, text;
        std::vector<std::string> log;  // the reason, then the line it names (none for the header)
    };
    const std::string stop = "c error during parsing .. stoped";
    const std::string big = "error after reading 64bit value. Bigger coefficients cannot be handled yet.";
    const auto in_line = [](int n) { return "c [PBL] error in line " + std::to_string(n); };
    const std::string header = "c [PBL] error: header line with the numbers of variables and constraints expected";
    const std::vector<Row> rows = {
        {"less-or-equal", "* #variable= 2 #constraint= 1\n+1 x1 +1 x2 <= 1 ;\n",
         {"c [PBL] error: unexpected character '<' in line 2", in_line(2), stop}},
        // Read whole or refused, never read as another variable or stepped over.
        {"x01", "* #variable= 2 #constraint= 1\n+1 x01 >= 1 ;\n",
         {"c [PBL] error: a variable name that is not x and a number in line 2", in_line(2), stop}},
        {"x1y", "* #variable= 2 #constraint= 1\n+1 x1y >= 1 ;\n",
         {"c [PBL] error: a variable name that is not x and a number in line 2", in_line(2), stop}},
        {"a word glued to the next term", "* #variable= 3 #constraint= 1\n+1 x2 y+5 x3 >= 1 ;\n",
         {"c [PBL] error: unexpected character 'y' in line 2", in_line(2), stop}},
        // The stand-in variables of negated objective literals are numbered after the header's count.
        {"a variable above the header's count", "* #variable= 1 #constraint= 1\nmin: +1 ~x1 -1 x2 ;\n+1 x1 >= 0 ;\n",
         {"c [PBL] error: variable x2 above the header's #variable= 1 in line 2", in_line(2), stop}},
        {"a form feed", "* #variable= 1 #constraint= 1\n+1 x1\f>= 1 ;\n",
         {"c [PBL] error: the control character 12 in line 2", stop}},
        {"huge coefficient", "* #variable= 1 #constraint= 1\n+99999999999999999999 x1 >= 1 ;\n", {big, in_line(2), stop}},
        {"x without digits", "* #variable= 1 #constraint= 1\n+1 x >= 1 ;\n",
         {"c [PBL] error: variable number expected after x", in_line(2), stop}},
        {"bare coefficient", "* #variable= 1 #constraint= 1\n+1 >= 1 ;\n",
         {"c [PBL] error: term without a literal", in_line(2), stop}},
        {"max objective", "* #variable= 1 #constraint= 1\nmax: +1 x1 ;\n+1 x1 >= 1 ;\n",
         {"c [PBL] error: only a min: objective is accepted", in_line(2), stop}},
        {"unknown operator", "* #variable= 1 #constraint= 1\n+1 x1 > 1 ;\n",
         {"c [PBL] error: expected one of the operators =, >= and B", in_line(2), stop}},
        {"empty", "", {header, stop}},
        {"no numbers", "* #variable= a #constraint= 1\n", {header, stop}},
        {"no header", "min: +1 x1 ;\n+1 x1 >= 1 ;\n", {header, stop}},
        // Statements are ended by ';': a cut, merged or doubled one is refused with its line.
        {"second objective", "* #variable= 1 #constraint= 1\nmin: +1 x1 ;\n+1 x1 >= 1 ;\nmin: +2 x1 ;\n",
         {"c [PBL] error: a second objective (min:) in line 4; the objective is in line 2", in_line(4), stop}},
        {"last ; missing", "* #variable= 1 #constraint= 1\n+1 x1 >= 1\n",
         {"c [PBL] error: the constraint is not ended by ';' before the end of the file", in_line(2), stop}},
        {"objective cut", "* #variable= 1 #constraint= 0\nmin: +1 x1\n",
         {"c [PBL] error: the objective is not ended by ';' before the end of the file", in_line(2), stop}},
        {"; missing before the next", "* #variable= 2 #constraint= 2\n+1 x1 >= 1\n+1 x2 >= 1 ;\n",
         {"c [PBL] error: ';' expected after the bound", in_line(3), stop}},
        {"; before the operator", "* #variable= 2 #constraint= 1\n+1 x1 ; +1 x2 >= 1 ;\n",
         {"c [PBL] error: the constraint is ended by ';' before its operator", in_line(2), stop}},
        {"byte order mark", "\xEF\xBB\xBF* #variable= 1 #constraint= 1\n+1 x1 >= 1 ;\n",
         {"c [PBL] error: the file starts with a byte order mark", stop}},
        {"NUL byte", std::string("* #variable= 1 #constraint= 1\n+1 x1\r\n>= 1 ;") + '\0' + "\n",
         {"c [PBL] error: a NUL byte in line 3: the file is not text", stop}},
    };
    for (const Row& r : rows) {
        PBL::PBParser p;
        // A refused file yields no constraints, not even those read before the error, as in the
        // row with a second objective.
        const auto cs = p.parse_file(write("e.opb", r.text));
        EXPECT_FALSE(p.is_ok()) << r.name;
        EXPECT_TRUE(cs.empty()) << r.name;
        EXPECT_TRUE(logged(r.log, bh::logs::error)) << r.name;
    }
    // warnings keep the result
    PBL::PBParser p;
    auto cs = p.parse_file(write("w.opb", "* #variable= 2 #constraint= 2\n+1 x1 +1 x2 >= 1 ;\n"));
    EXPECT_TRUE(p.is_ok());
    EXPECT_EQ(cs.size(), 1u);
    EXPECT_TRUE(logged({"c warning: number of constraints header dismatch"}, bh::logs::error));

    // an unopenable file fails and keeps the earlier results
    cs = p.parse_file((dir / "missing.opb").string());
    EXPECT_FALSE(p.is_ok());
    EXPECT_TRUE(cs.empty());
    EXPECT_EQ(p.get_max_var_id(), 2);
    EXPECT_TRUE(logged({"error opening input file " + (dir / "missing.opb").string()}));
    // The header line is a comment: a statement on it is not read.
    PBL::PBParser h;
    EXPECT_TRUE(h.parse_file(write("h.opb", "* #variable= 1 #constraint= 1 +1 x1 >= 1 ;\n")).empty());
    EXPECT_TRUE(h.is_ok());
}

// Random bytes and mutated corpus files: no crash; failures are reported.
TEST_F(PblParser, Fuzz) {
    // The fixed seed repeats the same draws, but directory order is unspecified, so the text
    // mutated in a given round can differ between machines.
    std::mt19937 rng(5);
    const fs::path corpus = fs::path(bh::testing::corpus_or_copies()) / "pb";
    // This built-in text keeps seeds non-empty when there is no corpus; the size is used as a
    // divisor below.
    std::vector<std::string> seeds = {"* #variable= 3 #constraint= 2\nmin: +2 x1 -1 x2 ;\n+1 x1 +1 ~x2 x3 >= 2 ;\n"
                                      "+1 x1 +2 x2 B 3 1 ;\n"};
    if (fs::exists(corpus))
        for (const auto& e : fs::directory_iterator(corpus)) {
            if (e.file_size() > 40000) continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            seeds.push_back(ss.str());
        }
    const std::string alphabet = "x~+-0123456789 \n;=>B*#min:max";
    std::uniform_int_distribution<int> byte(0, 255), pick(0, static_cast<int>(alphabet.size()) - 1);
    int failed = 0, parsed = 0;
    // thousands of diagnostics: keep the unit quiet
    services().log_manager.disable_units(uint64_t(1) << bh::logs::unit_pbct);
    const char* env = std::getenv("PBL_FUZZ_ROUNDS");
    // atoi turns text that is no number into 0; then no round runs and the two checks at the end
    // fail.
    const int rounds = env ? std::atoi(env) : 400;
    for (int round = 0; round < rounds; ++round) {
        std::string text;
        // One round in four is raw bytes; the others make up to 12 edits to a seed text, which
        // keeps much of its structure and so gets further into the parser.
        if (round % 4 == 0) {
            text.resize(std::uniform_int_distribution<size_t>(0, 300)(rng));
            for (char& ch : text) ch = static_cast<char>(byte(rng));
        } else {
            text = seeds[static_cast<size_t>(round) % seeds.size()];
            const int edits = std::uniform_int_distribution<int>(1, 12)(rng);
            // Erasing can use the text up; size() - 1 would then wrap around to a huge index, so
            // the loop stops.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
                switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
                    case 0: text[at] = alphabet[static_cast<size_t>(pick(rng))]; break;
                    case 1: text.erase(at, 1); break;
                    case 2: text.insert(at, 1, alphabet[static_cast<size_t>(pick(rng))]); break;
                    default: text[at] = static_cast<char>(byte(rng)); break;
                }
            }
        }
        PBL::PBParser p;
        const auto cs = p.parse_file(write("f.opb", text));
        if (p.is_ok()) {
            ++parsed;
            // A literal 0 would name no variable, and the clause texts use 0 as the end of a
            // clause.
            for (const auto& c : cs)
                for (const auto& wl : c.get_weighted_literals()) ASSERT_NE(wl.lit, 0);
        } else {
            ++failed;
            EXPECT_TRUE(cs.empty());
        }
    }
    // Both outcomes have to occur, or the rounds exercised just one side of the parser.
    EXPECT_GT(failed, 0);
    EXPECT_GT(parsed, 0);
}

}  // namespace

namespace {

// Every file of the shared corpus reads with its header's counts.
TEST_F(PblParser, SharedCorpus) {
    if (bh::testing::bench_dir().empty()) GTEST_SKIP() << bh::testing::no_corpus;
    const fs::path corpus = fs::path(bh::testing::bench_dir()) / "pb";
    if (!fs::exists(corpus)) GTEST_SKIP() << bh::testing::no_corpus << " (nothing at " << corpus << ")";
    int files = 0;
    for (const auto& e : fs::directory_iterator(corpus)) {
        if (e.path().extension() != ".opb") continue;
        std::ifstream in(e.path());
        // The header is read word by word: the star, then a label and a number twice. This relies
        // on a blank between label and number.
        std::string star, lv, lc;
        int64_t n = 0, m = 0;
        in >> star >> lv >> n >> lc >> m;
        std::string line;
        bool has_min = false;
        // getline first returns the rest of the header line. rfind with position 0 matches min: at
        // the start of a line only.
        while (std::getline(in, line))
            if (line.rfind("min:", 0) == 0) has_min = true;
        PBL::PBParser p;
        const auto cs = p.parse_file(e.path().string());
        EXPECT_TRUE(p.is_ok()) << e.path();
        // Equal counts require files without products or negated objective literals, since those
        // add constraints of their own.
        EXPECT_EQ(static_cast<int64_t>(cs.size()), m) << e.path();
        EXPECT_EQ(p.get_max_var_id(), n) << e.path();
        EXPECT_EQ(p.has_objective_function(), has_min) << e.path();
        if (has_min) { EXPECT_GT(p.get_obj_constraint().get_n(), 0) << e.path(); }
        // No literal may go beyond the header's variables, which would show a variable introduced
        // by the parser.
        int64_t top = 0;
        for (const auto& c : cs)
            for (const auto& wl : c.get_weighted_literals()) top = std::max<int64_t>(top, std::abs(wl.lit));
        EXPECT_LE(top, n) << e.path();
        ++files;
        take_messages();
    }
    // The exact count notices files missing from the corpus; adding or removing an .opb file means
    // changing it.
    EXPECT_EQ(files, 36);
}

}  // namespace
