// CPLEX-style LP reader: a read with the term lines pre-read by helper
// threads gives the store and the log of the read on one thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lp/formats/ibm_lp_parser.h"
#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::ibm_lp_parser;
using bh::vorn::lp_parser_system;
using bh::vorn::parser_type;

// Sets the pre-read threshold for one scope.
class threshold_scope {
public:
    explicit threshold_scope(size_t bytes) : old_(ibm_lp_parser::set_pre_read_threshold(bytes)) {}
    ~threshold_scope() { ibm_lp_parser::set_pre_read_threshold(old_); }
    threshold_scope(const threshold_scope&) = delete;
    threshold_scope& operator=(const threshold_scope&) = delete;

private:
    size_t old_;
};

struct read_result {
    std::shared_ptr<bh::lp::lp_storage> store;
    std::vector<std::string> log;
};

// Everything a read leaves: the store in full (cells in their order) and the
// messages, the parsing time cut off.
class LpPreRead : public ::testing::Test {
protected:
    void SetUp() override {
        lpt::register_params(capture.services());
        capture.take_messages();
    }

    static read_result read(const std::string& path, bool parallel) {
        const threshold_scope scope(parallel ? 0 : SIZE_MAX);
        bh::testing::log_capture own;  // a fresh log for each read
        lpt::register_params(own.services());
        lp_parser_system d;
        EXPECT_TRUE(d.init());
        read_result r;
        r.store = d.load_file_data(path);
        for (std::string m : own.messages()) {
            const size_t cut = m.find("Parsing duration");
            if (cut != std::string::npos) m.resize(cut);
            r.log.push_back(std::move(m));
        }
        return r;
    }

    // Empty when both reads agree, else the first difference.
    std::string compare(const std::string& path) {
        const read_result a = read(path, false);
        const read_result b = read(path, true);
        if (a.log != b.log) {
            const size_t n = std::min(a.log.size(), b.log.size());
            size_t k = 0;
            while (k < n && a.log[k] == b.log[k]) ++k;
            return "log line " + std::to_string(k) + ": <" + (k < a.log.size() ? a.log[k] : "") + "> vs <" +
                   (k < b.log.size() ? b.log[k] : "") + ">";
        }
        if (!a.store || !b.store) return a.store || b.store ? "one read failed" : "";
        const bh::lp::lp_storage& x = *a.store;
        const bh::lp::lp_storage& y = *b.store;
        std::string why;
        if (!lpt::same_model(x, y, why)) return why;
        if (x.get_cell_count() != y.get_cell_count()) return "cell count";
        for (size_t k = 0; k < x.get_cell_count(); ++k) {
            const auto& c = x.get_cells()[k];
            const auto& e = y.get_cells()[k];
            if (c.row != e.row || c.col != e.col || c.value != e.value) return "cell " + std::to_string(k);
        }
        if (x.get_objective_name() != y.get_objective_name() || x.get_model_name() != y.get_model_name())
            return "names";
        return "";
    }

    bh::testing::log_capture capture;
    lpt::temp_dir dir;
};

// Seeded LP texts with the forms that a line-by-line pre-read could take
// apart wrongly: terms split over lines, labels and comparisons on
// continuation lines, comments, bad numbers, names that read as exponents
// or keywords, brackets, ranges, repeated rows and terms, CR and NUL bytes.
class lp_text_maker {
public:
    explicit lp_text_maker(uint64_t seed) : g_(seed) {}

    std::string make() {
        t_.clear();
        if (one_in(4)) t_ += "\\ model\n";
        t_ += one_in(3) ? "Maximize" : "minimize";
        // the objective's first line on the keyword line
        const int head = pick(0, 9);
        t_ += head == 0 ? " name\n" : head == 1 ? " obj: " : head == 2 ? " " : "\n";
        if (head > 2) t_ += one_in(4) ? " obj: " : (one_in(3) ? "obj:" : " ");
        expression(pick(1, 40), true);
        t_ += "\n";
        t_ += one_in(6) ? "st" : one_in(3) ? "SUBJECT TO" : "Subject To";
        t_ += one_in(4) ? " " : "\n";
        const int rows = pick(1, 25);
        for (int i = 0; i < rows; ++i) row(i);
        if (one_in(8)) {
            t_ += "minimize\n ";
            expression(pick(1, 5), true);
            t_ += "\nsubject to\n";
            row(rows);
        }
        t_ += one_in(3) ? "BOUNDS" : "Bounds";
        t_ += one_in(3) ? " " : "\n ";
        for (int k = pick(0, 4); k > 0; --k) t_ += "0 <= " + name() + " <= " + std::to_string(pick(1, 9)) + "\n ";
        if (one_in(2)) t_ += name() + " free\n";
        if (one_in(2)) t_ += std::string(one_in(2) ? "General " : "general\n ") + name() + " " + name() + "\n";
        if (!one_in(6)) t_ += "End\n";
        if (one_in(10)) t_.insert(pick(0, static_cast<int>(t_.size()) - 1), 1, '\0');
        return t_;
    }

private:
    bool one_in(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_) == 0; }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
    template <size_t n>
    const char* from(const char* const (&list)[n]) {
        return list[std::uniform_int_distribution<size_t>(0, n - 1)(g_)];
    }

    std::string name() {
        static const char* const odd[] = {"x1e", "ye",  "e2",   "st",    "free", "Bin",  "max",  "x.1",  "x_2",
                                          "E",   "x#", "end",  "s.t.", "inf",  "x1e5", "y^2", "subject"};
        if (one_in(9)) return from(odd);
        if (one_in(40)) return std::string(300, 'w');
        return "x" + std::to_string(pick(0, one_in(6) ? 60 : 25));
    }

    std::string number() {
        static const char* const numbers[] = {"3",     "0.5",  "1e-3", "2.5e+2", "1.",  ".5",     "12345678901234567",
                                              "1,5",   "3..5", "0",    "1e5",    "2E3", "1e+400", "7.25",
                                              "1e",    "-",    "00.1", "4",      "10",  "1e-400",
                                              "1e0",   "2.5e1", ".5e1", "5.e0",   "3E0"};
        return from(numbers);
    }

    // A line break, with the next line's indent.
    void breaks() {
        static const char* const kinds[] = {"\n ", "\n", "\n   ", "\r\n ", "\n\t", "\n\n ", "\n\\ note\n "};
        t_ += from(kinds);
    }

    void expression(int terms, bool objective) {
        for (int k = 0; k < terms; ++k) {
            if (k > 0) {
                if (one_in(4)) breaks();
                if (one_in(50)) t_ += "\\ cut here\n ";
            }
            if ((k > 0 && !one_in(15)) || (k == 0 && one_in(3))) t_ += one_in(3) ? "- " : (one_in(8) ? "-" : "+ ");
            if (one_in(20)) t_ += one_in(2) ? "+ " : "- ";  // a second sign
            if (one_in(12)) breaks();
            if (one_in(40)) {
                t_ += "[ " + name() + " * " + name() + " + 2 " + name() + " ^ 2 ]";
                if (objective && one_in(2)) t_ += " / 2";
                continue;
            }
            if (one_in(25)) {
                t_ += number() + " ";  // a constant
                continue;
            }
            if (one_in(2)) {
                t_ += number();
                if (one_in(12)) breaks();
                t_ += one_in(10) ? "" : " ";
            }
            t_ += name();
            t_ += one_in(6) ? "" : " ";
            if (one_in(60)) t_ += " <= ";
            if (one_in(60)) t_ += " c9: ";
        }
    }

    void row(int i) {
        static const char* const cmps[] = {"<=", ">=", "=", "=<", "<", "=>", ">"};
        const int label = pick(0, 9);
        if (label < 6)
            t_ += " c" + std::to_string(i) + ": ";
        else if (label == 6)
            t_ += " c0: ";  // a repeated name
        else if (label == 7)
            t_ += "c" + std::to_string(i) + " : ";
        else if (label == 8)
            t_ += " ";
        else
            t_ += " : ";
        if (one_in(10)) {
            t_ += std::to_string(pick(-5, 0)) + " <= ";
            expression(pick(1, 6), false);
            t_ += " <= " + std::to_string(pick(1, 9)) + "\n";
            return;
        }
        expression(pick(1, 30), false);
        if (one_in(5)) breaks();
        t_ += from(cmps);
        if (one_in(6)) t_ += "\n";
        t_ += " ";
        t_ += one_in(15) ? name() : number();
        t_ += "\n";
    }

    std::mt19937_64 g_;
    std::string t_;
};

TEST_F(LpPreRead, MutatedTextsReadAlike) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        const std::string path = dir.file("m" + std::to_string(seed) + ".lp");
        lpt::write_file(path, lp_text_maker(seed).make());
        const std::string why = compare(path);
        EXPECT_EQ(why, "") << "seed " << seed << "\n" << lpt::read_file(path);
    }
}

// Terms and lines at the edges of the pre-read forms, each next to its
// serial reading.
TEST_F(LpPreRead, EdgeFormsReadAlike) {
    using namespace std::string_literals;
    const std::string texts[] = {
        // a name ending in 'e' before a sign on the next line
        "min\n obj: 2 x1e\n-3 y + z\nst\n c1: x1e\n+5 y >= 1\nend\n"s,
        // a label in the middle of a row, rows continuing without a sign
        "min\n obj: x + y\n z\nst\n c1: x + y\n c2: y + z\n z <= 4\n w + x\n y + v >= 2\nend\n"s,
        // the comparison and its number on continuation lines
        "min\n obj: x\nst\n c1: x + y\n + z\n <=\n 4\n c2: x\n + y <=\n 3\n c3: x + y\n\\ c\n + z = 1\nend\n"s,
        // repeated terms in the objective and a row: messages show the texts
        "min\n obj: x + y\n + 2 x\n - y + z\nst\n c1: x + y\n + x >= 1\nend\n"s,
        // repeated row names and new names in rows
        "min\n obj: x\nst\n c1: x + y\n + z >= 1\n c1: x + w\n + v >= 2\n c2: u\n + t <= 5\nend\n"s,
        // a section keyword as a line start, a keyword-like label
        "min\n obj: x\n + y\nst\n max: x + y\n + z <= 1\nfree\n + x >= 0\nend\n"s,
        // a range row after pre-read lines, brackets on continuation lines
        "min\n obj: x + y\n + [ x^2 + x * y ] / 2\nst\n c1: x + y\n + 5 <= z <= 7\n c2: x\n + [ y * z ] >= 1\nend\n"s,
        // CR line ends, tabs, a NUL byte
        "min\r\n obj: x\r\n\t+ y\r\nst\r\n c1: x\r\n + y\0 + z <= 3\r\nend\r\n"s,
        // a row without comparison before the next section, an empty label
        "min\n obj: x\nst\n c1: x + y\n + z\nbounds\n x <= 4\nst\n : x + y\n + z >= 1\nend\n"s,
        // lines before any keyword, an objective and rows dropped by labels, a row cut off at the end
        "Maximise\n obj: x + y\n + z\nmin\n obj: x\n + y\n c1: x + y\n + z <= 4\nst\n c2: x\n + y\n c3: x + z >= 1\n"
        " c4: x + y\n + z <=\n"s,
        // an objective the text ends inside of
        "min\n obj: x + y\n + z\n + w\n"s,
        // a row cut off before its comparison
        "min\n obj: x\nst\n c1: x + y >= 1\n c2: x + y\n + z\n"s,
    };
    int k = 0;
    for (const std::string& text : texts) {
        const std::string path = dir.file("e" + std::to_string(++k) + ".lp");
        lpt::write_file(path, text);
        EXPECT_EQ(compare(path), "") << text;
    }
}

// Large texts of rows over several lines, most of which the reading thread
// enters whole from the pre-read records, with the forms that must leave a
// row to the line-by-line read: repeated columns and row names, zero and new
// columns, comments, blank lines and constants inside a row, labels and comparisons on
// continuation lines, right-hand sides on the next line, CR LF breaks; and
// messages after the rows, whose line numbers count every skipped line. A
// repeated row name keeps its name for the rows after it, so it comes late.
std::string rows_text(uint64_t seed, int rows, bool failing) {
    std::mt19937_64 g(seed);
    const auto pick = [&g](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    const auto one_in = [&pick](int n) { return pick(0, n - 1) == 0; };
    static const char* const numbers[] = {"1", "2.5", "0.125", "3e-2", "17", "1e+3", "0.333333", "4"};
    const int columns = 400;
    std::string t = "minimize\n obj:";
    for (int j = 0; j < columns; ++j) t += (j % 10 == 9 ? "\n + " : " + ") + std::string(numbers[j % 8]) + " x" + std::to_string(j);
    t += "\nsubject to\n";
    for (int i = 0; i < rows; ++i) {
        const char* brk = one_in(15) ? "\r\n" : "\n";
        if (one_in(12))
            t += "  ";  // unnamed
        else
            t += " c" + std::to_string(failing && i + 50 > rows && one_in(10) ? pick(0, i) : i) + ": ";  // late repeats
        const int lines = pick(1, 4);
        for (int l = 0; l < lines; ++l) {
            if (l > 0) {
                t += brk;
                if (one_in(60)) t += "\\ a note\n";
                if (one_in(60)) t += "\n";
                if (one_in(60)) t += " + 5\n";  // a constant: no record, but part of the row
                if (one_in(80)) t += " c" + std::to_string(i) + "x: ";
                t += one_in(60) ? "   " : "   + ";
            }
            const int terms = pick(1, 8);
            for (int k = 0; k < terms; ++k) {
                if (k > 0 || l == 0) t += k > 0 ? (one_in(2) ? " - " : " + ") : "";
                if (one_in(200))
                    t += "0 ";
                else if (!one_in(4))
                    t += std::string(numbers[pick(0, 7)]) + " ";
                t += one_in(150) ? "y" + std::to_string(pick(0, 20)) : "x" + std::to_string(pick(0, columns - 1));
            }
        }
        static const char* const cmps[] = {" <= ", " >= ", " = ", " < ", " =< "};
        t += cmps[failing && one_in(50) ? 4 : pick(0, 3)];
        if (one_in(30)) t += brk;
        t += one_in(10) ? "-" : "";
        t += numbers[pick(0, 7)];
        if (one_in(100)) t += " <= 9";
        t += brk;
    }
    t += failing ? "bounds\n 0 <= x1 <= 4\n x2 <= abc\n x3 free\ngeneral\n x4\nend\n"
                 : "bounds\n 0 <= x1 <= 4\n x3 free\ngeneral\n x4\nend\n";
    return t;
}

TEST_F(LpPreRead, WholeRowsReadAlike) {
    const uint64_t before = ibm_lp_parser::rows_read_whole();
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        // Seeds 5 and 6 carry a repeated row name, a bad comparison and a bad
        // bound, which fail the read: their logs are compared.
        const bool failing = seed > 4;
        const std::string path = dir.file("r" + std::to_string(seed) + ".lp");
        lpt::write_file(path, rows_text(seed, 4000, failing));
        EXPECT_EQ(compare(path), "") << "seed " << seed;
        if (!failing) {
            lp_parser_system d;
            ASSERT_TRUE(d.init());
            EXPECT_NE(d.load_file_data(path), nullptr) << "seed " << seed;
        }
    }
    // Most rows took the whole-row path: the comparison above is about it.
    EXPECT_GT(ibm_lp_parser::rows_read_whole() - before, 6u * 2000u);
}

// Byte mutations of row texts: every form a whole row may meet at its edges
// (a label, sign, comparison, break or comment byte in a new place, a line
// cut or doubled) reads as it does line by line.
TEST_F(LpPreRead, MutatedRowTextsReadAlike) {
    static const char bytes[] = {':', '+', '-', '<', '=', '\n', '\r', '\0', '\\', ' ', 'e', '[', '0'};
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        std::mt19937_64 g(seed);
        std::string text = rows_text(seed, 300, seed % 3 == 0);
        for (int k = 0; k < 12; ++k) {
            const size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(g);
            switch (std::uniform_int_distribution<int>(0, 3)(g)) {
                case 0:
                    text[at] = bytes[std::uniform_int_distribution<size_t>(0, sizeof bytes - 1)(g)];
                    break;
                case 1:
                    text.insert(at, 1, bytes[std::uniform_int_distribution<size_t>(0, sizeof bytes - 1)(g)]);
                    break;
                case 2: {
                    const size_t end = text.find('\n', at);
                    if (end != std::string::npos) text.erase(at, end - at);
                    break;
                }
                default: {
                    const size_t b = text.rfind('\n', at), e = text.find('\n', at);
                    if (b != std::string::npos && e != std::string::npos) text.insert(e, text.substr(b, e - b));
                    break;
                }
            }
        }
        const std::string path = dir.file("mr" + std::to_string(seed) + ".lp");
        lpt::write_file(path, text);
        EXPECT_EQ(compare(path), "") << "seed " << seed;
    }
}

// Every LP file of the corpus, and every corpus model written as LP text.
TEST_F(LpPreRead, BenchFilesReadAlike) {
    if (lpt::bench_dir().empty()) GTEST_SKIP() << bh::testing::no_corpus;
    std::vector<std::string> lp_files, models;
    for (const char* set : {"lp", "mip"}) {
        const std::string folder = lpt::bench_dir() + "/" + set;
        if (!lpt::fs::exists(folder)) continue;
        for (const auto& e : lpt::fs::directory_iterator(folder)) {
            const std::string n = e.path().filename().string();
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".lp") == 0)
                lp_files.push_back(e.path().string());
            else if (n.find(".mps") != std::string::npos)
                models.push_back(e.path().string());
        }
    }
    if (lp_files.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    std::sort(models.begin(), models.end());
    for (const std::string& m : models) {
        std::string path = m;
        const std::string stem = lpt::fs::path(m).filename().string();
        if (m.size() > 3 && m.compare(m.size() - 3, 3, ".gz") == 0) {
            path = dir.file(stem.substr(0, stem.size() - 3));
            if (std::system(("gzip -dc '" + m + "' > '" + path + "'").c_str()) != 0) continue;
        }
        lp_parser_system d;
        ASSERT_TRUE(d.init());
        const auto store = d.load_file_data(path);
        if (!store) continue;
        const std::string out = dir.file(stem + ".lp");
        lp_parser_system writer;
        ASSERT_TRUE(writer.init());
        if (writer.save_to_file(store, out, parser_type::lp)) lp_files.push_back(out);
    }
    capture.take_messages();
    EXPECT_GT(lp_files.size(), 50u);
    for (const std::string& f : lp_files) EXPECT_EQ(compare(f), "") << f;
}

}  // namespace
