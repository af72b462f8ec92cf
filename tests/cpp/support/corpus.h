#pragma once
// Where tests find their models: the benchmark corpus (the folder named by
// TESMIRE_BENCH_DIR, else ../shared/bench beside the checkout), and the
// copies of its small files in tests/data/corpus.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace bh::testing {

// The skip reason of a test that walks the whole corpus.
inline constexpr const char* no_corpus =
    "needs the benchmark corpus: set TESMIRE_BENCH_DIR to it or place it at ../shared/bench";

// The corpus folder; empty when there is none (no answers.csv in it).
// A TESMIRE_BENCH_DIR that names no corpus is said once on standard error.
inline std::string bench_dir() {
    const char* env = std::getenv("TESMIRE_BENCH_DIR");
    const bool named = env && *env;
    const std::string dir = named ? std::string(env) : std::string(TESMIRE_TEST_DATA) + "/../../../shared/bench";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dir + "/answers.csv", ec)) {
        static std::once_flag said;
        if (named)
            std::call_once(said, [&dir] {
                std::fprintf(stderr,
                             "warning: TESMIRE_BENCH_DIR=%s is not a benchmark corpus folder (no answers.csv there): "
                             "the tests that need the corpus skip\n",
                             dir.c_str());
            });
        return {};
    }
    return std::filesystem::path(dir).lexically_normal().string();
}

// The copies of the corpus's small files kept with the tests.
inline std::string test_corpus_dir() { return std::string(TESMIRE_TEST_DATA) + "/corpus"; }

// The corpus, else the test copies: the folder a test that walks the small
// files of a set (such as "sat") reads.
inline std::string corpus_or_copies() {
    const std::string bench = bench_dir();
    return bench.empty() ? test_corpus_dir() : bench;
}

// A file of the corpus by its path in it ("lp/afiro.mps"): the corpus's
// file, else the test copy; empty when neither exists.
inline std::string corpus_file(const std::string& rel) {
    std::error_code ec;
    for (const std::string& dir : {bench_dir(), test_corpus_dir()}) {
        if (dir.empty()) continue;
        const std::string path = dir + "/" + rel;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

// The expected answers of one set ("lp", "mip", ...) by file name, from the
// corpus's answers.csv, else from the test copies' one.
inline std::map<std::string, std::string> corpus_answers(const std::string& set) {
    std::map<std::string, std::string> out;
    std::ifstream in(corpus_or_copies() + "/answers.csv");
    const std::string prefix = set + ",";
    // set,file,kind,expected,source_repo,commit,path: the second and the fourth field.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t file = prefix.size();
        const size_t kind = line.find(',', file);
        const size_t expected = kind == std::string::npos ? kind : line.find(',', kind + 1);
        if (expected == std::string::npos) continue;
        const size_t end = line.find(',', expected + 1);
        out[line.substr(file, kind - file)] =
            line.substr(expected + 1, end == std::string::npos ? end : end - expected - 1);
    }
    return out;
}

}  // namespace bh::testing
