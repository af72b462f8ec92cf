/*
 * Fixes the numeric codes of result_status and the text that three name functions give for them.
 * One table of cases drives the functions for known codes and for bytes that match no enumerator,
 * and the other tests cover the alias names and the lifetime of the returned text.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/result_status.h"

namespace {

using bh::result_status;

static_assert(sizeof(result_status) == 1);
// The aliases share one value, so a status does not remember which name it was set by. The wording
// depends on the function called: 10 reads FEASIBLE from lp_status_name and SAT from
// sat_status_name.
static_assert(result_status::sat == result_status::feasible);
static_assert(result_status::unsat == result_status::infeasible);

// The code is a plain int so that a row can also hold a number without an enumerator.
struct status_case {
    int code;
    const char* lp;
    const char* sat;
    const char* witness;
};

TEST(ResultStatus, NamesInAllThreeTables) {
    const status_case cases[] = {
        {0, "UNKNOWN", "UNKNOWN", "UNKNOWN"},
        {10, "FEASIBLE", "SAT", "SATISFIABLE"},
        {20, "INFEASIBLE", "UNSAT", "UNSATISFIABLE"},
        {21, "UNSAT_CORE", "UNSAT_CORE", "UNSATISFIABLE_CORE"},
        {22, "UNBOUNDED", "UNSAT_UNBOUNDED", "UNSAT_UNBOUNDED"},
        {30, "OPTIMUM", "OPTIMUM", "OPTIMUM_FOUND"},
        {101, "ERROR", "ERROR", "ERROR"},
        {102, "TIMEOUT", "TIMEOUT", "TIMEOUT"},
        {103, "ABORT", "ABORT", "ABORT"},
        // Bytes that are no code.
        {1, "wrong_status", "wrong_status", "wrong_status"},
        {11, "wrong_status", "wrong_status", "wrong_status"},
        {23, "wrong_status", "wrong_status", "wrong_status"},
        {100, "wrong_status", "wrong_status", "wrong_status"},
        {104, "wrong_status", "wrong_status", "wrong_status"},
        {255, "wrong_status", "wrong_status", "wrong_status"},
    };
    for (const auto& c : cases) {
        auto s = static_cast<result_status>(c.code);
        SCOPED_TRACE(c.code);
        // Wrapping the result in std::string compares characters. It also needs a non-null
        // pointer, which is why unknown codes must yield a text of their own.
        EXPECT_EQ(std::string(bh::lp_status_name(s)), c.lp);
        EXPECT_EQ(std::string(bh::sat_status_name(s)), c.sat);
        EXPECT_EQ(std::string(bh::witness_status_name(s)), c.witness);
    }
}

TEST(ResultStatus, AliasesAndEnumeratorValues) {
    EXPECT_EQ(static_cast<int>(result_status::unknown), 0);
    EXPECT_EQ(static_cast<int>(result_status::unsat_core), 21);
    EXPECT_EQ(static_cast<int>(result_status::unbounded), 22);
    EXPECT_EQ(static_cast<int>(result_status::optimum), 30);
    EXPECT_EQ(static_cast<int>(result_status::error), 101);
    EXPECT_EQ(static_cast<int>(result_status::timeout), 102);
    EXPECT_EQ(static_cast<int>(result_status::abort), 103);
    EXPECT_STREQ(bh::lp_status_name(result_status::feasible), "FEASIBLE");
    EXPECT_STREQ(bh::sat_status_name(result_status::infeasible), "UNSAT");
}

TEST(ResultStatus, TextsAreStatic) {
    // Every call hands out the same constant text.
    EXPECT_EQ(bh::lp_status_name(result_status::optimum), bh::lp_status_name(result_status::optimum));
    // EXPECT_EQ on two char pointers compares addresses. 7 and 200 are both no code, so they must
    // share the one fallback text.
    EXPECT_EQ(bh::witness_status_name(static_cast<result_status>(7)),
              bh::witness_status_name(static_cast<result_status>(200)));
}

}  // namespace
