// MPS COLUMNS sections read by helper threads: the same store, cell order
// and messages as the single-thread read, for every input.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lp/formats/mps_parser.h"
#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::mps_parser;

// What one read left behind: the model, null when the load failed, and its log messages in the
// order they were logged.
struct read_result {
    std::shared_ptr<bh::lp::lp_storage> store;
    std::vector<std::string> messages;
};

class LpMpsParallel : public ::testing::Test {
protected:
    void SetUp() override {
        lpt::register_params(capture.services());
        ASSERT_TRUE(d.init());
    }
    // The limit is set through a static setter, so the value left by read() would carry over into
    // later tests in the same process.
    void TearDown() override { mps_parser::set_parallel_columns_bytes(0); }

    // The two modes differ in the byte limit alone: 1 lets almost any COLUMNS section qualify for
    // helper threads, while SIZE_MAX is out of reach for a section.
    read_result read(const std::string& path, bool parallel) {
        mps_parser::set_parallel_columns_bytes(parallel ? 1 : SIZE_MAX);
        // Messages left from an earlier step are dropped here, or they would be counted as part of
        // this read.
        capture.take_messages();
        read_result r;
        r.store = d.load_file_data(path);
        // Messages with a duration can differ between two runs of the same input, so they are left
        // out before the lists are compared.
        for (std::string& m : capture.take_messages())
            if (m.find("duration") == std::string::npos) r.messages.push_back(std::move(m));
        return r;
    }

    // Reads the file both ways and compares; false on a difference.
    bool same_both_ways(const std::string& path, const std::string& label) {
        const read_result serial = read(path, false);
        // Sampled after the serial read, so the difference taken below counts the second read
        // alone.
        const size_t before = mps_parser::parallel_columns_reads();
        const read_result parallel = read(path, true);
        parallel_reads += mps_parser::parallel_columns_reads() - before;
        bool ok = true;
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns
        // void and this one returns bool.
        EXPECT_EQ(bool(serial.store), bool(parallel.store)) << label;
        // When both reads fail, ok stays true and the messages decide. When one fails, the last
        // term of the return gives false.
        if (serial.store && parallel.store) {
            std::string why;
            const bool same = lpt::same_model(*serial.store, *parallel.store, why);
            EXPECT_TRUE(same) << label << ": " << why;
            // Cells are compared position by position with exact values, so equal cells in another
            // order are a difference too.
            const auto& a = serial.store->get_cells();
            const auto& b = parallel.store->get_cells();
            bool cells = a.size() == b.size();
            // With unequal sizes the loop does not start, which keeps b[i] in range; otherwise it
            // ends at the first unequal cell.
            for (size_t i = 0; cells && i < a.size(); ++i)
                cells = a[i].row == b[i].row && a[i].col == b[i].col && a[i].value == b[i].value;
            EXPECT_TRUE(cells) << label << ": cells differ";
            ok = same && cells;
        }
        EXPECT_EQ(serial.messages, parallel.messages) << label;
        return ok && serial.messages == parallel.messages && bool(serial.store) == bool(parallel.store);
    }

    // Declared before the parser system, so it is built first and destroyed after it.
    bh::testing::log_capture capture;
    lp_parser_system d;
    lpt::temp_dir dir;
    // Sum over the comparisons of one test. gtest builds a new fixture for each test, so it starts
    // at 0 there.
    size_t parallel_reads = 0;
};

TEST_F(LpMpsParallel, CorpusFilesReadAlike) {
    namespace fs = std::filesystem;
    if (lpt::bench_dir().empty()) GTEST_SKIP() << bh::testing::no_corpus;
    std::vector<std::string> files;
    for (const char* folder : {"lp", "mip"}) {
        const fs::path p = fs::path(lpt::bench_dir()) / folder;
        if (!fs::exists(p)) continue;
        for (const auto& e : fs::directory_iterator(p)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".mps")) {
                files.push_back(e.path().string());
            } else if (name.ends_with(".mps.gz")) {
                // Cutting the last three characters turns x.mps.gz into x.mps, so the unpacked
                // copy in the temporary folder has the plain MPS ending.
                const std::string out = dir.file(name.substr(0, name.size() - 3));
                const std::string command = "gzip -dc '" + e.path().string() + "' > '" + out + "'";
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                files.push_back(out);
            }
        }
    }
    // The corpus folder may exist and still hold no MPS file; without this skip the test would
    // pass having compared nothing.
    if (files.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    // The result can be ignored here, since same_both_ways has already recorded a failure through
    // its EXPECT checks.
    for (const std::string& f : files) same_both_ways(f, f);
    // Zero cells and their messages of the verbose mode.
    ASSERT_TRUE(capture.services().param_manager.set_bool(bh::vorn::format_params::linear_parser_verbose_mode, true));
    // Takes files 0, 5, 10 and so on: with 12 files, three are read again in verbose mode.
    for (size_t k = 0; k < files.size(); k += 5) same_both_ways(files[k], files[k] + " (verbose)");
    // hardware_concurrency() may also return 0 when the count is unknown; the check is then left
    // out, as on a single core.
    if (std::thread::hardware_concurrency() > 1) {
        // Guards against a pass in which the parallel path was never taken. With 12 files there
        // are 15 reads at the low limit, and at least 12 must count as parallel.
        EXPECT_GE(parallel_reads, files.size());
    }
}

// A random MPS text whose COLUMNS lines mix the quick kinds with every kind
// the general line reader takes: markers, comments, bad numbers, unknown,
// ignored and objective rows, zero cells, repeated columns, odd word counts,
// long names and lines, quoted rows, tabs, CR LF and empty lines, a NUL, a
// line at the first byte.
std::string random_text(std::mt19937_64& rng) {
    // Gives 0 to n - 1, so n must not be 0.
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    // All seven names are declared in the ROWS section written below. Unknown rows come from the
    // special line kinds instead. The picks below use the array sizes as plain numbers, so a new
    // entry needs its pick changed as well.
    static const char* const rows[] = {"r1", "r2", "r3", "'q'", "obj", "obj2", "r'x"};
    static const char* const good[] = {"1", "-2.5", "+3", "4e-2", "1E5", ".5", "7.", "123456789", "-0.125"};
    static const char* const zero[] = {"0", "0.0", "-0", "0e5", "+0"};
    // Besides malformed words this holds numbers at the limits: 1e400 is too large for a double,
    // 1e-400 too small, and the last one has 23 digits.
    static const char* const bad[] = {"1,5", "abc", "1e400", "0x10", "+", "--1", "*x", "1e-400", "12345678901234567890123"};
    auto row = [&] { return std::string(rows[pick(7)]); };
    auto value = [&] {
        // Out of 40 draws 3 give a zero, 2 a bad number and 35 a good one, so most lines stay
        // readable.
        const size_t k = pick(40);
        if (k < 3) return std::string(zero[pick(5)]);
        if (k < 5) return std::string(bad[pick(9)]);
        return std::string(good[pick(9)]);
    };
    std::string eol = pick(4) == 0 ? "\r\n" : "\n";
    std::string t = "NAME rnd" + eol + "ROWS" + eol + " N obj" + eol + " N obj2" + eol + " E r1" + eol + " L r2" + eol +
                    " G r3" + eol + " G 'q'" + eol + " E r'x" + eol + "COLUMNS" + eol;
    const size_t lines = 20 + pick(300);
    size_t column = 0;
    std::string current = "c0";
    for (size_t i = 0; i < lines; ++i) {
        // A new name starts on about one line in four, so a column usually runs over several
        // consecutive lines.
        if (pick(4) == 0) current = "c" + std::to_string(++column);
        std::string col = current;
        std::string line;
        // Kinds 0 to 39, two lines in three, are the ordinary forms with two pairs or one. The
        // rest get one number each, and kinds 55 to 57 that lose their second draw end in the last
        // branch.
        const size_t kind = pick(60);
        const std::string lead = pick(8) == 0 ? std::string(1 + pick(3), '\t') : std::string(1 + pick(4), ' ');
        const std::string sep = pick(10) == 0 ? "\t" : "  ";
        if (kind < 30) {
            line = lead + col + sep + row() + sep + value() + sep + row() + sep + value();
        } else if (kind < 40) {
            line = lead + col + sep + row() + sep + value();
        } else if (kind == 40) {
            line = lead + "M" + sep + "'MARKER'" + sep + (pick(2) ? "'INTORG'" : "'INTEND'");
        } else if (kind == 41) {
            line = lead + "* comment " + col;
        } else if (kind == 42) {
            line = lead + "// note";
        } else if (kind == 43) {
            line = pick(2) ? "" : lead;
        } else if (kind == 44) {
            line = lead + col + sep + "nosuch" + sep + value();
        } else if (kind == 45) {
            // The draw covers c0 up to the newest name, so it can also hit the current column,
            // which is then no repeat.
            line = lead + "c" + std::to_string(pick(column + 1)) + sep + row() + sep + value();  // repeated column
        } else if (kind == 46) {
            line = lead + col + sep + row() + sep + value() + sep + row();  // four words
        } else if (kind == 47) {
            line = lead + col + sep + row();
        } else if (kind == 48) {
            line = lead + col;
        } else if (kind == 49) {
            line = lead + col + sep + row() + sep + value() + sep + row() + sep + value() + sep + "extra words";
        } else if (kind == 50) {
            // The length varies from 251 to 260 characters, so different texts try neighbouring
            // lengths.
            line = lead + std::string(251 + pick(10), 'L') + sep + row() + sep + value();
        } else if (kind == 51) {
            line = lead + col + sep + std::string(251 + pick(10), 'R') + sep + value();
        } else if (kind == 52) {
            line = std::string(250 + pick(20), ' ') + col + sep + row() + sep + value();
        } else if (kind == 53) {
            line = lead + col + sep + "'nomark'" + sep + value();
        } else if (kind == 54) {
            // With the line end added after the branches this gives a data line and two empty
            // lines. In an LF text the second may hold a lone CR.
            line = lead + col + sep + "r1" + sep + "1" + eol + eol + (pick(2) ? "\r" : "");
        } else if (kind == 55 && pick(6) == 0) {
            // The NUL is built as a string of length 1, because a literal starting with it would
            // be appended as empty text.
            line = lead + col + sep + "r1" + sep + "2" + std::string(1, '\0') + " r2 3";
        } else if (kind == 56 && pick(6) == 0) {
            line = col + sep + "r2" + sep + "4";  // at the first byte
        } else if (kind == 57 && pick(10) == 0) {
            line = lead + "* " + std::string(70000, 'z');  // longer than a record holds
        } else if (kind == 58) {
            line = lead + col + "RHS" + sep + row() + sep + value();  // cuts the presized range
        } else {
            line = lead + col + sep + "obj" + sep + value() + sep + "obj2" + sep + value();
        }
        t += line + eol;
    }
    // The sections are drawn independently, so COLUMNS may be followed by any of them, by ENDATA
    // or by the end of the file.
    if (pick(5) != 0) t += "RHS" + eol + "    rhs r1 1" + eol + "    rhs r2 2" + eol;
    if (pick(3) == 0) t += "RANGES" + eol + "    rng r1 4" + eol;
    if (pick(2) == 0) t += "BOUNDS" + eol + " UP bnd c0 4" + eol + " MI bnd c1" + eol;
    if (pick(6) != 0) t += "ENDATA" + eol;
    return t;
}

// 8 x 50 texts, each batch with a log of its own.
class LpMpsParallelTexts : public LpMpsParallel, public ::testing::WithParamInterface<int> {};

TEST_P(LpMpsParallelTexts, MutatedTextsReadAlike) {
    // The seed is fixed per batch, so a batch repeats its texts. The generator runs on from text
    // to text, so text k depends on those before it.
    std::mt19937_64 rng(20261218 + GetParam());
    constexpr int texts = 50;
    int failures = 0;
    // Stops after the third differing text, which keeps the log of a broken reader short.
    for (int k = 0; k < texts && failures < 3; ++k) {
        const bool verbose = k % 3 == 0;
        ASSERT_TRUE(
            capture.services().param_manager.set_bool(bh::vorn::format_params::linear_parser_verbose_mode, verbose));
        const std::string path = dir.file("t" + std::to_string(k) + ".mps");
        lpt::write_file(path, random_text(rng));
        if (!same_both_ways(path, "text " + std::to_string(GetParam()) + "." + std::to_string(k) +
                                      (verbose ? " (verbose)" : "")))
            ++failures;
    }
    if (std::thread::hardware_concurrency() > 1) {
        // Half of the texts is enough: 25 of the 50, so some may be read without helper threads.
        EXPECT_GE(parallel_reads, size_t(texts / 2));
    }
}

// The end of the range is excluded, so the batches are 0 to 7.
INSTANTIATE_TEST_SUITE_P(Batches, LpMpsParallelTexts, ::testing::Range(0, 8));

}  // namespace
