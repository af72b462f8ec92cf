// Every reader over random texts and mutated model files: no crash, no
// hang, and an accepted store is whole. Two dispatchers reading at once in
// two framework threads give the stores of single reads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::parser_type;

// Writes random bytes, token mixtures and damaged model texts to files, reads them through the
// dispatcher and checks the indices of each accepted store. The text makers draw from one seeded
// generator, so the order of draws decides every text. Valid starting texts come from corpus
// models, converted where possible to other kinds, plus one built-in compressed text. The thread
// tests compare stores read by two dispatchers at once with single reads, and take a large
// generated model from MPS to LP and back. The environment sets the number of fuzz rounds; 3000
// applies when the variable is unset or empty.
size_t fuzz_count() {
    const char* env = std::getenv("LPF_FUZZ_COUNT");
    return env && *env ? static_cast<size_t>(std::strtoul(env, nullptr, 10)) : 3000;
}

// Cells inside the store, objective and borders consistent with the counts.
void expect_whole(const bh::lp::lp_storage& s, const std::string& what) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the fuzz loop goes
    // on to the next text.
    for (const auto& c : s.get_cells()) {
        ASSERT_LT(c.row, s.get_row_count()) << what;
        ASSERT_LT(c.col, s.get_col_count()) << what;
    }
    const auto& q = s.get_objective_quad();
    // A quadratic cell pairs two variables, so its row is held to the column count, or to the
    // matrix's own row count where that is larger.
    for (size_t k = 0; k < q.get_cols(); ++k)
        for (const auto& c : q.get_column_cells(k)) ASSERT_LT(c.row, std::max(q.get_rows(), s.get_col_count())) << what;
}

std::string token_soup(std::mt19937_64& g, parser_type t) {
    // Entries listed twice, such as the line break and the blank, are drawn twice as often. The
    // NUL byte needs the count-and-character constructor, since the literal "\0" would turn into
    // an empty string.
    static const std::vector<std::string> common = {"\n",
                                                    "\n",
                                                    " ",
                                                    " ",
                                                    "\t",
                                                    "\r\n",
                                                    "x",
                                                    "y1",
                                                    "-",
                                                    "+",
                                                    "1",
                                                    "0",
                                                    "-3.5",
                                                    "1e30",
                                                    "1e-400",
                                                    "inf",
                                                    "-inf",
                                                    "[",
                                                    "]",
                                                    "\"",
                                                    "#",
                                                    "*",
                                                    ":",
                                                    "=",
                                                    "<=",
                                                    ">=",
                                                    "9223372036854775808",
                                                    ",",
                                                    std::string(1, '\0'),
                                                    "e",
                                                    "^",
                                                    "2",
                                                    "/",
                                                    "  "};
    std::vector<std::string> words;
    switch (t) {
        case parser_type::mps:
            words = {"NAME",   "ROWS",      "COLUMNS",  "RHS",      "RANGES", "BOUNDS",  "QUADOBJ", "QMATRIX",
                     "ENDATA", "OBJSENSE",  "MAX",      " N obj",   " E r",   " L r",    " G s",    " x obj",
                     " r",     " 'MARKER'", "'INTORG'", "'INTEND'", " UP",    " LO",     " FX",     " FR",
                     " MI",    " BV",       " SC",      " bnd",     " rhs",   "OBJNAME", "SOS"};
            break;
        case parser_type::lp:
            words = {"minimize", "maximize", "subject to", "st",   "bounds", "generals", "binaries", "semi-continuous",
                     "end",      " obj:",    " c1:",       " c2:", "x",      "y",        "free",     "[",
                     "] / 2",    "x^2",      "x * y",      "3ex",  "\\"};
            break;
        case parser_type::bhlp:
            // The indices suit a model of 3 rows and 3 columns, so some mixtures fit together. The
            // last count is far beyond what so short a text can hold.
            words = {"p rows=3 ", "p columns=3 ",      "p cells=2 ",     "p objectives=1 ",  "p sense=max ",
                     "t 0 1",     "r 0 [1 E 1] \"r\"", "r 1 [-inf L 5]", "c 0 [0 1]b \"x\"", "c 2 \"z\"",
                     "a 0 0 1",   "a 1 2 -2",          "p name=m ",      "p c0=1e5 ",        "p rows=99999999999999 "};
            break;
        case parser_type::mtx:
            // Next to plausible size lines stand a negative count, a row index of 0 in a format
            // that counts from 1, and a size far beyond the text.
            words = {"%%MatrixMarket", "%name: z", "3 3 3", "1 1 1",          "2 2",
                     "3 3 -1",         "0 1 1",    "4 4 4", "99999999999 2 1"};
            break;
        default:
            // Of the kinds the fuzz test passes in, only mpsc ends up here.
            words = {"NAME m", "3 2 0 3 0 1 0 0",           "0 0 1", "Nobj", "Er",
                     "Lq",     std::string(1, '8') + "abc", "!!",    "0}",   " !\"#"};
            break;
    }
    std::uniform_int_distribution<size_t> len(1, 120);
    std::uniform_int_distribution<int> pick(0, 9);
    std::string out;
    const size_t n = len(g);
    for (size_t k = 0; k < n; ++k) {
        // Half of the tokens come from the words of the format and half from the common list. A
        // line break then follows in three cases of ten, so that words which must start a line
        // often do.
        const std::vector<std::string>& from = pick(g) < 5 ? words : common;
        out += from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(g)];
        if (pick(g) < 3) out += '\n';
    }
    return out;
}

std::string random_bytes(std::mt19937_64& g) {
    std::uniform_int_distribution<size_t> len(1, 400);
    // The distribution is over int because the standard does not allow char types there; each
    // value is then cast to a byte.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(len(g), '\0');
    for (char& c : out) c = static_cast<char>(byte(g));
    return out;
}

std::string mutate(std::mt19937_64& g, const std::string& base) {
    std::string s = base;
    std::uniform_int_distribution<int> kind(0, 3);
    // The same 0 to 3 range serves twice: here it gives 1 to 4 rounds, below it picks the change.
    const int rounds = 1 + kind(g);
    // A cut can leave the text empty. The loop must then stop, because size() - 1 would wrap
    // around in the next distribution.
    for (int r = 0; r < rounds && !s.empty(); ++r) {
        // Built anew in each round, since the rounds change the length.
        std::uniform_int_distribution<size_t> at(0, s.size() - 1);
        switch (kind(g)) {
            case 0:  // byte flips
                for (int k = 0; k < 4; ++k) s[at(g)] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(g));
                break;
            case 1: {  // cut a line
                const size_t a = s.find('\n', at(g));
                if (a == std::string::npos) break;
                const size_t b = s.find('\n', a + 1);
                // Removes the line break at a and the line after it but keeps the break at b, so
                // the neighbours stay apart: with a = 1 and b = 3, "A\nB\nC\n" becomes "A\nC\n".
                // If no break follows the random position, the round changes nothing.
                s.erase(a, (b == std::string::npos ? s.size() : b) - a);
                break;
            }
            case 2: {  // swap two blocks of lines
                size_t a = at(g), b = at(g);
                if (a > b) std::swap(a, b);
                // The first block ends at or before b, so the two never overlap, and the second is
                // limited by the end of the text. With b 50 past a, 10 characters left after b and
                // a draw of 200, la is 50 and lb is 10. Blocks may start in the middle of a line.
                const size_t la = std::min<size_t>(std::uniform_int_distribution<size_t>(1, 200)(g), b - a);
                const size_t lb = std::min<size_t>(la, s.size() - b);
                const std::string x = s.substr(a, la), y = s.substr(b, lb);
                // The later block is replaced first. The lengths can differ, and replacing the
                // earlier one first would shift b.
                s.replace(b, lb, x);
                s.replace(a, la, y);
                break;
            }
            default:  // cut the text
                // The new length is at most size() - 1, so at least one character goes.
                s.resize(at(g));
                break;
        }
    }
    return s;
}

// Base texts of each kind from small bench models.
std::vector<std::pair<parser_type, std::string>> base_texts(lp_parser_system& d, const lpt::temp_dir& dir) {
    std::vector<std::pair<parser_type, std::string>> out;
    const char* names[] = {"lp/afiro.mps",       "lp/sc50a.mps",     "lp/kb2.mps",          "mip/p0033.mps",
                           "lp/netlib-afiro.lp", "lp/netlib-kb2.lp", "mip/sample-exmip1.lp"};
    for (const char* n : names) {
        const std::string path = lpt::corpus_file(n);
        // Models absent from the corpus are passed over. With no corpus at all, the result still
        // holds the compressed text added at the end.
        if (path.empty()) continue;
        const std::string text = lpt::read_file(path);
        const bool lp = std::string(n).find(".lp") != std::string::npos;
        // The text is kept before it is read, so it serves as a base even if the reader refuses
        // it.
        out.emplace_back(lp ? parser_type::lp : parser_type::mps, text);
        auto s = d.load_file_data(path);
        if (!s) continue;
        // Each model overwrites this one file, so it is read back at once.
        const std::string b = dir.file("base.bhlp");
        if (d.save_to_file(s, b, parser_type::bhlp)) out.emplace_back(parser_type::bhlp, lpt::read_file(b));
        std::string mtx = "%%MatrixMarket matrix coordinate real general\n" + std::to_string(s->get_row_count()) + " " +
                          std::to_string(s->get_col_count()) + " " + std::to_string(s->get_cell_count()) + "\n";
        // Store indices start at 0 and Matrix Market indices at 1, hence the + 1 on both.
        for (const auto& c : s->get_cells())
            mtx += std::to_string(c.row + 1) + " " + std::to_string(c.col + 1) + " " + lpt::num(c.value) + "\n";
        out.emplace_back(parser_type::mtx, mtx);
    }
    // A compressed file: header, dictionary, rows, entries and check lines.
    out.emplace_back(parser_type::mpsc,
                     "NAME z\n3 2 0 3 0 1 0 0\n0 0 0\nNobj\nEr1\nLr2\n8x\n1\"1#\n8y\n1#1$\n8RHS\n1#W\n ");
    return out;
}

TEST(LpFuzz, ReadersSurviveRandomAndMutatedTexts) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    lpt::temp_dir dir;
    lp_parser_system d;
    ASSERT_TRUE(d.init());
    const auto bases = base_texts(d, dir);
    ASSERT_FALSE(bases.empty());
    // The fixed seed repeats the run with the same library, corpus and count. Since the kinds
    // share the generator, another count also changes the texts of the later kinds.
    std::mt19937_64 g(20261218);
    const size_t count = fuzz_count();
    size_t reads = 0, accepted = 0;
    double slowest = 0.0;
    for (parser_type t : {parser_type::mps, parser_type::lp, parser_type::bhlp, parser_type::mtx, parser_type::mpsc}) {
        std::vector<std::string> own;
        for (const auto& [kind, text] : bases)
            if (kind == t) own.push_back(text);
        // The kind's text becomes the file extension, and through it the dispatcher picks the
        // reader under test.
        const std::string path = dir.file(std::string("fuzz.") + bh::vorn::parser_type_to_string(t));
        // With the default count a kind gets 6000 reads: 3000 alternating between random bytes and
        // token mixtures, then 3000 mutations that go through its base texts in turn. A kind
        // without base texts gets token mixtures instead.
        for (size_t k = 0; k < 2 * count; ++k) {
            std::string text;
            if (k < count)
                text = (k % 2 == 0) ? random_bytes(g) : token_soup(g, t);
            else if (!own.empty())
                text = mutate(g, own[k % own.size()]);
            else
                text = token_soup(g, t);
            lpt::write_file(path, text);
            // The clock starts after the file is written, so only the read counts.
            const auto started = std::chrono::steady_clock::now();
            std::shared_ptr<bh::lp::lp_storage> s = d.load_file_data(path);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            slowest = std::max(slowest, seconds);
            ASSERT_LT(seconds, 5.0) << "slow read of kind " << bh::vorn::parser_type_to_string(t);
            ++reads;
            // Refusing a text is a valid outcome; only accepted stores are checked further.
            if (!s) continue;
            ++accepted;
            expect_whole(*s, bh::vorn::parser_type_to_string(t));
            s->validate_data();
        }
    }
    std::printf("[ summary] %zu fuzz reads (%zu per reader), %zu accepted, slowest %.3f s\n", reads, 2 * count,
                accepted, slowest);
}

TEST(LpThreads, TwoDispatchersReadAtOnce) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    const std::string a = lpt::corpus_file("lp/25fv47.mps");
    const std::string b = lpt::corpus_file("lp/netlib-israel.lp");
    if (a.empty() || b.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (lp/25fv47.mps)";
    lp_parser_system single;
    ASSERT_TRUE(single.init());
    const auto sa = single.load_file_data(a);
    const auto sb = single.load_file_data(b);
    ASSERT_TRUE(sa && sb);
    // Both threads add to this counter, so it has to be atomic.
    std::atomic<int> equal{0};
    auto work = [&](const std::string& path, const std::shared_ptr<bh::lp::lp_storage>& expected) {
        // The path and the expected store are copied because the thread runs after work() has
        // returned. The counter is held by reference and must outlive both threads.
        return [&, path, expected] {
            lp_parser_system d;
            // No assertion is needed here: a thread that gives up leaves the total below 20, and
            // the final check fails.
            if (!d.init()) return;
            for (int k = 0; k < 10; ++k) {
                const auto s = d.load_file_data(path);
                std::string why;
                if (s && lpt::same_model(*expected, *s, why)) ++equal;
            }
        };
    };
    bh::threads::thread_manager& threads = capture.services().thread_manager;
    ASSERT_TRUE(threads.create_thread("lpf_reader_a", true, work(a, sa)));
    ASSERT_TRUE(threads.create_thread("lpf_reader_b", true, work(b, sb)));
    // Both waits come before the counter is read and before the locals used by the threads go
    // away.
    threads.waiting_thread_end("lpf_reader_a", false);
    threads.waiting_thread_end("lpf_reader_b", false);
    EXPECT_EQ(equal.load(), 20);
}

// Models large enough that the readers take the page faults of their
// reserved blocks in a helper thread: the MPS read, its LP text and the LP
// read back give the generated model.
TEST(LpThreads, LargeModelsReadWhilePagesAreTakenAhead) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    lpt::temp_dir dir;
    constexpr size_t columns = 40000, rows = 9000;
    std::string text = "NAME big\nROWS\n N obj\n";
    for (size_t i = 0; i < rows; ++i) text += (i % 2 ? " L r" : " G r") + std::to_string(i) + "\n";
    text += "COLUMNS\n";
    for (size_t j = 0; j < columns; ++j) {
        const std::string x = " x" + std::to_string(j);
        // Column x7 gets objective 1, 1.5 in r7 and -3 in r52. The two rows of a column never
        // coincide: their distance is 6j + 3, which is odd, while the row count is even. An odd
        // row count could produce repeated cells and break the cell count below.
        text += x + " obj " + std::to_string(j % 7 + 1) + " r" + std::to_string(j % rows) + " 1.5\n";
        text += x + " r" + std::to_string((j * 7 + 3) % rows) + " -" + std::to_string(j % 5 + 1) + "\n";
    }
    text += "RHS\n rhs r0 2\nBOUNDS\n UP bnd x7 4\nENDATA\n";
    const std::string mps = dir.file("big.mps"), lp = dir.file("big.lp");
    lpt::write_file(mps, text);
    lp_parser_system d;
    ASSERT_TRUE(d.init());
    const auto a = d.load_file_data(mps);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get_col_count(), columns);
    EXPECT_EQ(a->get_row_count(), rows);
    EXPECT_EQ(a->get_cell_count(), 2 * columns);
    // The last column is 39999, which leaves 1 when divided by 7, so its coefficient is 2.
    EXPECT_EQ(a->get_objective_coef(columns - 1), static_cast<double>((columns - 1) % 7 + 1));
    EXPECT_EQ(a->get_upper_var_bound(7), 4.0);
    // No kind is given; the .lp ending chooses the writer.
    ASSERT_TRUE(d.save_to_file(a, lp, parser_type::none));
    const auto b = d.load_file_data(lp);
    ASSERT_TRUE(b);
    std::string why;
    EXPECT_TRUE(lpt::same_model(*a, *b, why)) << why;
}

}  // namespace
