/*
 * Turns a result code into a fixed text in one of three wordings. Each public function passes its
 * own table to lookup, which finds the position through word_index, so the order of words in the
 * tables and the positions in the switch must change together.
 */
#include "model/result_status.h"

namespace bh {

namespace {

constexpr const char* wrong_status = "wrong_status";

// Names in code order: unknown, sat, unsat, unsat_core, unbounded, optimum,
// error, timeout, abort.
struct status_words {
    const char* words[9];
};

constexpr status_words lp_words{
    {"UNKNOWN", "FEASIBLE", "INFEASIBLE", "UNSAT_CORE", "UNBOUNDED", "OPTIMUM", "ERROR", "TIMEOUT", "ABORT"}};
constexpr status_words sat_words{
    {"UNKNOWN", "SAT", "UNSAT", "UNSAT_CORE", "UNSAT_UNBOUNDED", "OPTIMUM", "ERROR", "TIMEOUT", "ABORT"}};
constexpr status_words witness_words{{"UNKNOWN", "SATISFIABLE", "UNSATISFIABLE", "UNSATISFIABLE_CORE",
                                      "UNSAT_UNBOUNDED", "OPTIMUM_FOUND", "ERROR", "TIMEOUT", "ABORT"}};

// Position of a code in the word tables; -1 for a byte that is no code.
constexpr int word_index(result_status status) noexcept {
    // The codes have gaps, so they cannot index the tables themselves: code 22 becomes position 4,
    // "UNBOUNDED" in lp_words. feasible and infeasible have the values of sat and unsat and would
    // be duplicate case labels here.
    switch (status) {
        case result_status::unknown: return 0;
        case result_status::sat: return 1;
        case result_status::unsat: return 2;
        case result_status::unsat_core: return 3;
        case result_status::unbounded: return 4;
        case result_status::optimum: return 5;
        case result_status::error: return 6;
        case result_status::timeout: return 7;
        case result_status::abort: return 8;
    }
    return -1;
}

inline const char* lookup(const status_words& table, result_status status) noexcept {
    int i = word_index(status);
    // The test comes before the table access, since -1 would read ahead of the array.
    return i < 0 ? wrong_status : table.words[i];
}

}  // namespace

const char* lp_status_name(result_status status) noexcept { return lookup(lp_words, status); }
const char* sat_status_name(result_status status) noexcept { return lookup(sat_words, status); }
const char* witness_status_name(result_status status) noexcept { return lookup(witness_words, status); }

}  // namespace bh
