// Random and mutated texts through the solver's own CNF and solution reader:
// every read ends with true, or with false and a report that carries the
// position of the failure. Meant for the sanitizer builds too; the time
// spent is bounded (TESMIRE_FUZZ_SECONDS raises the bound for a soak).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/cnf_parser.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/front_reader.h"
#include "sat/cdst/front/solver.h"
#include "support/corpus.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double budget_seconds() {
    const char* text = std::getenv("TESMIRE_FUZZ_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0 ? s : 3.0;
}

std::string read_file(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Small corpus files (or their test copies).
std::vector<std::string> corpus_texts() {
    std::vector<std::string> texts;
    for (const char* name : {"uf20-01.cnf", "flat30-1.cnf", "anomaly.cnf", "ssa2670-130.processed.cnf"}) {
        const std::string path = bh::testing::corpus_file(std::string("sat/") + name);
        if (!path.empty()) texts.push_back(read_file(path));
    }
    // Always some seeds, corpus or not.
    texts.push_back("c seed\np cnf 3 2\n1 -2 0\n2 3 0\n");
    texts.push_back("p cnf 5 3\r\n1 -5 4 0\r\n-1 5 3 4 0\r\n-3 -4 0\r\n");
    return texts;
}

const char dimacs_alphabet[] = "pcnf0123456789-  \n\n\t\rasvSATISFIABLEOPTIMUM_FOUND";

class fuzzer {
public:
    explicit fuzzer(uint32_t seed) : rng_(seed) {}

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    std::string random_bytes() {
        std::string s(below(200), '\0');
        for (char& c : s) c = static_cast<char>(below(256));
        return s;
    }
    std::string random_dimacs_like() {
        std::string s(below(300), '\0');
        for (char& c : s) c = dimacs_alphabet[below(sizeof dimacs_alphabet - 1)];
        if (below(2)) s = (below(2) ? "p cnf " : "s SATISFIABLE\nv ") + s;
        return s;
    }
    // One to eight edits: a changed, inserted or removed byte, a digit run
    // grown long, a copied slice, a cut.
    std::string mutate(std::string s) {
        const size_t edits = 1 + below(8);
        for (size_t e = 0; e < edits; ++e) {
            const size_t at = s.empty() ? 0 : below(s.size());
            switch (below(6)) {
                case 0:
                    if (!s.empty()) s[at] = static_cast<char>(below(256));
                    break;
                case 1:
                    s.insert(at, 1, dimacs_alphabet[below(sizeof dimacs_alphabet - 1)]);
                    break;
                case 2:
                    if (!s.empty()) s.erase(at, 1 + below(4));
                    break;
                case 3:
                    s.insert(at, std::string(1 + below(12), static_cast<char>('0' + below(10))));
                    break;
                case 4:
                    if (!s.empty()) s.insert(below(s.size()), s.substr(at, below(64)));
                    break;
                default:
                    s.resize(at);
                    break;
            }
        }
        return s;
    }

private:
    std::mt19937 rng_;
};

// A reader set-up under a log capture of its own, renewed now and then so the
// queued records stay few.
struct reader_rig {
    explicit reader_rig(const std::string& folder) : dir(folder) {
        cdst::register_params(log.services().param_manager);
        solver = std::make_shared<cdst::cd_solver>();
        solver->reset();
        solver->reserve_vars(20);
        reader = std::make_shared<bh::sat::cnf_parser>();
        solver->set_reader(reader);
        log.take_messages();
    }
    std::string write(const std::string& text) {
        const std::string path = dir + "/case.txt";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    bool read_cnf(const std::string& text, uint8_t strictness) {
        reader->set_cnf_file_name(write(text));
        reader->set_input_kind(strictness);
        cdst::Parser parser(*solver, reader);
        return parser.init_cnf();
    }
    bool read_solution(const std::string& text) {
        std::vector<int8_t>& table = solver->get_external()->solution_table;
        table.assign(table.size(), 0);
        reader->set_solution_file_name(write(text));
        cdst::Parser parser(*solver, reader);
        return parser.init_slt();
    }
    // The report of a failed read: the position text, or for an empty text
    // and for header counts that do not match, their warnings, or the
    // refusal of a layout that other readers take differently.
    ::testing::AssertionResult reported(const char* error_head, const std::string& text) {
        for (const std::string& m : log.take_messages()) {
            if (m.rfind(error_head, 0) == 0 && m.find("__ Info: {Line number <") != std::string::npos &&
                m.find("err desc <") != std::string::npos)
                return ::testing::AssertionSuccess();
            if (m.rfind("DIMACS format parsing warning: wrong number of", 0) == 0)
                return ::testing::AssertionSuccess();
            if (text.empty() && m.rfind("Unable to read all data from", 0) == 0) return ::testing::AssertionSuccess();
            // A text read that breaks the layout every reader shares: its line and fault.
            if (m.rfind("DIMACS format parsing error: line ", 0) == 0) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no position report for a failed read";
    }

    bh::testing::log_capture log;
    std::string dir;
    std::shared_ptr<cdst::cd_solver> solver;
    std::shared_ptr<bh::sat::cnf_parser> reader;
};

class CdstReaderFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "cdst_fuzz_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    // Runs the reads until the time budget is spent, and at least two
    // rounds of 200 on a slow (sanitized, loaded) build; a read's outcome is
    // checked by check(rig, text, ok).
    template <typename Make, typename Read>
    size_t run(Make&& make, Read&& read, const char* error_head) {
        const auto stop = clock_type::now() + std::chrono::duration<double>(budget_seconds() / 2);
        size_t cases = 0, failed = 0;
        while (cases < 400 || clock_type::now() < stop) {
            reader_rig rig(dir_);
            for (int i = 0; i < 200; ++i, ++cases) {
                const std::string text = make(cases);
                const bool ok = read(rig, text, cases);
                if (!ok) {
                    ++failed;
                    EXPECT_TRUE(rig.reported(error_head, text)) << "case " << cases << ": [" << text << "]";
                    if (::testing::Test::HasFailure()) return cases;
                } else {
                    rig.log.take_messages();
                }
            }
        }
        EXPECT_GT(failed, 0u);
        std::printf("%zu texts read, %zu refused\n", cases, failed);
        return cases;
    }

    std::string dir_;
};

TEST_F(CdstReaderFuzz, CnfTexts) {
    fuzzer f(12345);
    const std::vector<std::string> seeds = corpus_texts();
    const size_t cases = run(
        [&](size_t i) {
            switch (i % 4) {
                case 0: return f.random_bytes();
                case 1: return f.random_dimacs_like();
                default: return f.mutate(seeds[f.below(seeds.size())]);
            }
        },
        [](reader_rig& rig, const std::string& text, size_t i) {
            return rig.read_cnf(text, static_cast<uint8_t>(i % 4));
        },
        "Parsing error in file: <");
    EXPECT_GT(cases, 200u);
}

TEST_F(CdstReaderFuzz, SolutionTexts) {
    fuzzer f(54321);
    const std::vector<std::string> seeds = {"c a model\ns SATISFIABLE\nv 1 -2 3 -4 5 0\n",
                                            "s OPTIMUM_FOUND\nv -1 2 -3 4\nv 5 -6 7 0\n",
                                            "s SATISFIABLE\r\nv 1 -2 3 -4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n"
                                            "v 19 -20 21 22 -2147483647\n"};
    const size_t cases = run(
        [&](size_t i) {
            switch (i % 4) {
                case 0: return f.random_bytes();
                case 1: return f.random_dimacs_like();
                default: return f.mutate(seeds[f.below(seeds.size())]);
            }
        },
        [](reader_rig& rig, const std::string& text, size_t) { return rig.read_solution(text); },
        "Parsing solution error in file: <");
    EXPECT_GT(cases, 200u);
}

}  // namespace

namespace {

// Headers that declare far more clauses than the text holds are refused
// after the text, without room reserved for what they declare.
TEST_F(CdstReaderFuzz, OversizedHeadersAreReadAgainstTheText) {
    reader_rig rig(dir_);
    for (const char* text : {"p cnf 3 2147483647\n1 2 3 0\n", "p cnf 2147483647 2147483647\n1 0\n"}) {
        EXPECT_FALSE(rig.read_cnf(text, 1)) << text;
        EXPECT_TRUE(rig.reported("Parsing error in file: <", text)) << text;
        EXPECT_LE(rig.reader->get_cnf_storage()->get_input_lits().capacity(), 64u) << text;
    }
}

}  // namespace
