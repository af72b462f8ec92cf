#pragma once
// Where a benchmark program finds the corpus, as the tests do: the folder
// named on its command line, else TESMIRE_BENCH_DIR, else ../shared/bench
// beside the checkout (fixed at build time).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_corpus.h"

namespace bench {

// The corpus folder to use when the command line names none.
inline std::string default_corpus() {
    const char* env = std::getenv("TESMIRE_BENCH_DIR");
    return env && *env ? std::string(env) : std::string(TESMIRE_BENCH_CORPUS);
}

// True when dir holds answers.csv and the folder sub ("sat", "pb", ...);
// otherwise says on standard error where the corpus belongs.
inline bool corpus_found(const char* program, const std::string& dir, const char* sub) {
    std::error_code ec;
    const std::filesystem::path root(dir);
    if (std::filesystem::is_regular_file(root / "answers.csv", ec) && std::filesystem::is_directory(root / sub, ec))
        return true;
    std::fprintf(stderr,
                 "%s: no benchmark corpus at %s (answers.csv and %s/ are needed): set TESMIRE_BENCH_DIR to the "
                 "corpus folder, name it on the command line, or place it at ../shared/bench beside the checkout\n",
                 program, dir.c_str(), sub);
    return false;
}

// The CNF files to run: those named on the command line, else the SAT files
// of the corpus (answers.csv; with `expected`, those of that answer only),
// the folder named alone on the command line or the default one. False,
// after the corpus message, when there is no corpus.
inline bool files_or_corpus(const char* program, std::vector<std::string>& files, const char* expected = nullptr) {
    std::error_code ec;
    const bool folder = files.size() == 1 && std::filesystem::is_directory(files[0], ec);
    if (!files.empty() && !folder) return true;
    const std::string dir = folder ? files[0] : default_corpus();
    files.clear();
    if (!corpus_found(program, dir, "sat")) return false;
    for (const instance& in : read_answers(dir + "/answers.csv"))
        if (!expected || in.expected == expected) files.push_back(dir + "/sat/" + in.file);
    return true;
}

}  // namespace bench
