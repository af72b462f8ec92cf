/*
 * Feeds a proof checker numbered clauses the way a proof would: inputs taken as given, derived
 * clauses that must follow by reverse unit propagation, and deletions. A true return does not mean
 * that a check passed, so failed checks and unknown deletions are read from the captured error log
 * and the counters. State builds up in one checker over a test, so the order of calls matters:
 * root values and clauses left by earlier steps decide how later ones are treated. The last test
 * compares the verdicts with truth tables over small random formulas.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sat/cdst/proof/checker.h"
#include "support/log_capture.h"

namespace {

using clause_lits = std::vector<int32_t>;

// Literals go in as given, with their order, repetitions and zeros, so the tests see how the
// checker itself treats them.
cdst::raw_clause make(uint32_t id, const clause_lits& lits) {
    cdst::raw_clause c;
    c.id = id;
    c.literals.assign(lits.begin(), lits.end());
    return c;
}

// The framework builds a new fixture object for each test, so no clause carries over. The helpers
// expect true, which an inconsistent checker no longer returns; past that point a test must call
// the checker directly.
class CdstChecker : public bh::testing::log_capture_test {
protected:
    void input(uint32_t id, const clause_lits& lits) { EXPECT_TRUE(checker.add_input_clause(make(id, lits))); }
    void derive(uint32_t id, const clause_lits& lits) { EXPECT_TRUE(checker.add_derived_clause(make(id, lits))); }
    void erase(uint32_t id, const clause_lits& lits) { EXPECT_TRUE(checker.delete_clause(make(id, lits))); }

    cdst::Checker checker{nullptr};
};

TEST_F(CdstChecker, AcceptsReverseUnitPropagationConsequences) {
    input(1, {1, 2});
    input(2, {-1, 3});
    input(3, {-2, 3});
    input(4, {-3, 4, 5});
    // The check assumes -3, which forces -1 and -2 through clauses 2 and 3 and leaves clause 1
    // with no true literal.
    derive(5, {3});       // 1 or 2, both imply 3
    derive(6, {4, 5});    // unit 3 makes 4 5 follow
    derive(7, {2, 3, 4}); // weaker than 5
    EXPECT_TRUE(nothing_logged());
    const auto& s = checker.stats();
    EXPECT_EQ(s.failed, 0u);
    EXPECT_EQ(s.added, 7u);
    EXPECT_EQ(s.original, 4u);
    EXPECT_EQ(s.derived, 3u);
    EXPECT_EQ(s.checks, 2u);  // 7 holds the root-true literal 3
    EXPECT_EQ(s.units, 1u);
    EXPECT_FALSE(checker.is_inconsistent());
}

TEST_F(CdstChecker, ReportsAClauseThatDoesNotFollow) {
    input(1, {1, 2});
    input(2, {-1, 3});
    derive(3, {3});
    EXPECT_TRUE(logged({"Failed to check derived clause:  [ci=3] {size=1}: 3 "}, bh::logs::error));
    // The failed clause is not stored: it cannot help later checks.
    input(4, {-3, 5});
    // Assuming -5 and 2 gives -3 and then -1, and clause 1 is satisfied by 2, so there is no
    // conflict. Had the failed unit 3 been kept, 5 would be true at the root and this clause would
    // not be checked at all.
    derive(5, {5, -2});
    EXPECT_TRUE(logged({"Failed to check derived clause:  [ci=5] {size=2}: 5 -2 "}, bh::logs::error));
    EXPECT_EQ(checker.stats().checks, 2u);
    // Each failure is counted where it is found, whatever the log keeps.
    EXPECT_EQ(checker.stats().failed, 2u);
    EXPECT_EQ(checker.stats().unknown_deletions, 0u);
}

TEST_F(CdstChecker, TrivialClausesAreCountedButNeitherCheckedNorStored) {
    input(1, {1});
    derive(2, {2, -2, 3});  // tautology
    derive(3, {1, 7});      // true at the root
    EXPECT_TRUE(nothing_logged());
    EXPECT_EQ(checker.stats().added, 3u);
    EXPECT_EQ(checker.stats().derived, 2u);
    EXPECT_EQ(checker.stats().checks, 0u);
    // The input unit 1 is not counted here either: it lives on as a root value, not as a stored
    // clause.
    EXPECT_EQ(checker.clause_count(), 0u);
    // Deleting them looks nothing up.
    erase(3, {1, 7});
    EXPECT_TRUE(nothing_logged());
    EXPECT_EQ(checker.stats().searches, 0u);
}

TEST_F(CdstChecker, DeletionNeedsTheSameIdAndLiterals) {
    input(1, {1, 2, 3});
    input(2, {-1, 2});
    EXPECT_EQ(checker.clause_count(), 2u);
    erase(1, {3, 2, 1, 2});  // order and repetitions do not matter
    EXPECT_TRUE(nothing_logged());
    EXPECT_EQ(checker.clause_count(), 1u);
    // Here the id is known but the literals differ; the next deletion has known literals under an
    // unknown id. Both must miss.
    erase(2, {-1, 3});
    EXPECT_TRUE(logged({"Deleted clause not in proof:  [ci=2] {size=2}: -1 3 "}, bh::logs::error));
    erase(9, {-1, 2});
    EXPECT_TRUE(logged({"Deleted clause not in proof:  [ci=9] {size=2}: -1 2 "}, bh::logs::error));
    // Deletions are counted when requested, so the two misses are included, while a miss does not
    // count as a failed check.
    EXPECT_EQ(checker.stats().deleted, 3u);
    EXPECT_EQ(checker.stats().unknown_deletions, 2u);
    EXPECT_EQ(checker.stats().failed, 0u);
    EXPECT_EQ(checker.clause_count(), 1u);
}

TEST_F(CdstChecker, DeletedLongClausesNoLongerPropagate) {
    input(1, {1, 2, 3});
    input(2, {-2});
    input(3, {-3});
    derive(4, {1});
    EXPECT_TRUE(nothing_logged());
    // A fresh checker: the same clauses, but the long one is gone before
    // the check.
    cdst::Checker other(nullptr);
    // The deletion comes before the units, while the long clause has had nothing to propagate.
    // With it gone, -2 and -3 no longer force 1.
    other.add_input_clause(make(1, {1, 2, 3}));
    other.delete_clause(make(1, {1, 2, 3}));
    other.add_input_clause(make(2, {-2}));
    other.add_input_clause(make(3, {-3}));
    other.add_derived_clause(make(4, {1}));
    EXPECT_TRUE(logged({"Failed to check derived clause:  [ci=4] {size=1}: 1 "}, bh::logs::error));
}

TEST_F(CdstChecker, BecomesInertOnceInconsistent) {
    input(1, {1, 2});
    input(2, {-1});
    input(3, {-2});
    EXPECT_TRUE(checker.is_inconsistent());
    // This must be a copy: a reference could follow the live counters and make the comparisons
    // below hold trivially.
    const auto before = checker.stats();
    EXPECT_FALSE(checker.add_input_clause(make(4, {5, 6})));
    EXPECT_FALSE(checker.add_derived_clause(make(5, {7})));
    EXPECT_FALSE(checker.delete_clause(make(1, {1, 2})));
    EXPECT_EQ(checker.stats().added, before.added);
    EXPECT_EQ(checker.stats().deleted, before.deleted);
    EXPECT_FALSE(checker.finalize_clause(make(1, {1, 2})));
    EXPECT_TRUE(nothing_logged());
}

TEST_F(CdstChecker, EmptyInputClauseMakesItInconsistent) {
    input(1, {});
    EXPECT_TRUE(checker.is_inconsistent());
}

TEST_F(CdstChecker, RejectsInvalidLiteralsOnImport) {
    input(1, {1, 0, 2});
    EXPECT_TRUE(logged({"Incorrect lit(0) in import_literal()"}, bh::logs::error));
    // The deletion finds the clause as 1 2, which shows that the zero was dropped on import and
    // the other literals were stored under the same id.
    erase(1, {2, 1});
    EXPECT_TRUE(nothing_logged());
}

TEST_F(CdstChecker, CollectsGarbageAndKeepsChecking) {
    // Many long clauses over few variables, most of them deleted again.
    const int n = 200;
    // The three literals come from 1..7, -12..-8 and 13..15, so no clause is a tautology or
    // repeats a literal. The pattern recurs after 7 * 5 * 3 = 105 clauses, so clauses with equal
    // literals coexist and only the id tells them apart.
    for (int i = 0; i < n; ++i) input(static_cast<uint32_t>(i + 1), {i % 7 + 1, -(i % 5 + 8), i % 3 + 13});
    for (int i = 0; i < n - 1; ++i)
        erase(static_cast<uint32_t>(i + 1), {i % 7 + 1, -(i % 5 + 8), i % 3 + 13});
    EXPECT_TRUE(nothing_logged());
    EXPECT_GT(checker.stats().collections, 0u);
    EXPECT_EQ(checker.clause_count(), 1u);
    // The survivor: 199 % 7 + 1 = 4, -(199 % 5 + 8) = -12, 199 % 3 + 13 = 14.
    input(1000, {-4});
    // Assuming 12 and -14 with the unit -4 falsifies the survivor, so it must still be watched
    // correctly after the collections.
    derive(1002, {-12, 14});
    derive(1003, {1});
    EXPECT_TRUE(logged({"Failed to check derived clause:  [ci=1003] {size=1}: 1 "}, bh::logs::error));
}

// Every clause the checker accepts must follow from the clauses it holds;
// every resolvent of two held clauses must be accepted.
TEST_F(CdstChecker, AgreesWithTruthTablesOnRandomFormulas) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        const int vars = 4 + static_cast<int>(rng() % 5);
        std::vector<clause_lits> formula;
        cdst::Checker c(nullptr);
        uint32_t id = 0;
        auto random_clause = [&](int len) {
            clause_lits lits;
            for (int k = 0; k < len; ++k) {
                const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(vars));
                lits.push_back(rng() & 1 ? v : -v);
            }
            return lits;
        };
        const int count = 3 + static_cast<int>(rng() % 8);
        for (int k = 0; k < count; ++k) {
            formula.push_back(random_clause(2 + static_cast<int>(rng() % 2)));
            c.add_input_clause(make(++id, formula.back()));
        }
        // Tries all assignments, at most 2^8, and looks for one that satisfies the formula but
        // falsifies cl. Variable v is bit v - 1 of m, so literal -3 is true when bit 2 is clear.
        // An unsatisfiable formula implies everything.
        auto implied = [&](const clause_lits& cl) {
            for (uint32_t m = 0; m < (1u << vars); ++m) {
                auto value = [&](int lit) {
                    const bool b = (m >> (lit < 0 ? -lit - 1 : lit - 1)) & 1;
                    return lit < 0 ? !b : b;
                };
                bool all = true;
                for (const auto& f : formula) {
                    bool sat = false;
                    for (int lit : f) sat = sat || value(lit);
                    all = all && sat;
                }
                if (!all) continue;
                bool sat = false;
                for (int lit : cl) sat = sat || value(lit);
                if (!sat) return false;
            }
            return true;
        };
        // Repeated literals can turn a random clause into a unit, so the inputs alone may already
        // contradict each other.
        if (c.is_inconsistent()) continue;
        for (int k = 0; k < 20; ++k) {
            // A resolvent of two clauses on a shared variable of opposite signs.
            const auto& a = formula[rng() % formula.size()];
            const auto& b = formula[rng() % formula.size()];
            for (int x : a) {
                bool found = false;
                for (int y : b) found = found || y == -x;
                if (!found) continue;
                clause_lits r;
                for (int l : a)
                    if (l != x) r.push_back(l);
                for (int l : b)
                    if (l != -x) r.push_back(l);
                // Older messages are dropped first so that an error found afterwards belongs to
                // this clause.
                take_messages();
                c.add_derived_clause(make(++id, r));
                EXPECT_TRUE(take_messages(bh::logs::error).empty()) << "resolvent rejected";
                formula.push_back(r);  // accepted clauses are held too
                // The push_back may have moved the vector's storage, leaving a and b dangling, so
                // the loop over a must end here.
                break;
            }
            if (c.is_inconsistent()) break;
            const clause_lits guess = random_clause(1 + static_cast<int>(rng() % 3));
            take_messages();
            c.add_derived_clause(make(++id, guess));
            // Only acceptance is tested, since unit propagation is incomplete: 1 2 3, 1 2 -3, 1 -2
            // 3 and 1 -2 -3 together imply 1, yet assuming -1 leaves no unit to propagate. Silence
            // counts as acceptance, which is why the round stops once the checker is inconsistent
            // and ignores clauses without a message.
            if (take_messages(bh::logs::error).empty()) {
                EXPECT_TRUE(implied(guess)) << "accepted a clause that does not follow";
                formula.push_back(guess);
            }
            if (c.is_inconsistent()) break;
        }
    }
}

}  // namespace
