// The online LRAT checker, the chain builder, and whole runs with chains
// made by the engine or by the builder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/proof/lrat_builder.h"
#include "sat/cdst/proof/lrat_checker.h"
#include "sat/cdst/proof/lrat_clause_table.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

namespace P = cdst::params;
using cdst_test::clause;
using cdst_test::clause_list;

// Copies the literals in the order given and keeps repeats, so a test can hand over tautologies
// and doubled literals exactly as written.
cdst::raw_clause rc(uint32_t id, std::vector<int32_t> lits) {
    cdst::raw_clause r;
    r.id = id;
    for (int32_t l : lits) r.literals.push_back(l);
    return r;
}

// Keeps the order of the ids, which matters because the tests below compare chains that differ
// only in order or in a repeated id.
cdst::clause_chain ch(std::vector<uint32_t> ids) {
    cdst::clause_chain c;
    for (uint32_t i : ids) c.push_back(i);
    return c;
}

// Compares only the end of each line, so whatever stands in front of the tail is ignored. Each
// matching line adds one, which lets a test demand that a message appears exactly once.
size_t count_ending(const std::vector<std::string>& lines, const std::string& tail) {
    size_t n = 0;
    for (const auto& l : lines) n += std::string_view(l).ends_with(tail);
    return n;
}
// Counts matching lines, not occurrences: a line holding the text twice still adds one.
size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// Starts each checker with the four two-literal clauses over x1 and x2. Together they exclude all
// four assignments, and pairs of them resolve to units, for example 1 and 2 to (2), so short
// chains are enough for the tests.
class CdstLratChecker : public cdst_test::engine_test {
protected:
    std::unique_ptr<cdst::LratChecker> make(bool lrat, bool external = false) {
        // Both options are set before the checker is constructed, so the result does not depend on
        // whether they are read then or later.
        set_bool(P::lrat_use, lrat);
        set_bool(P::lrat_external_use, external);
        auto c = std::make_unique<cdst::LratChecker>(nullptr);
        // x1 | x2, -x1 | x2, x1 | -x2, -x1 | -x2
        c->add_input_clause(rc(1, {1, 2}));
        c->add_input_clause(rc(2, {-1, 2}));
        c->add_input_clause(rc(3, {1, -2}));
        c->add_input_clause(rc(4, {-1, -2}));
        // Drops what construction and the four inputs logged; a test that takes messages
        // afterwards sees only what its own calls caused.
        take_messages();
        return c;
    }
};

TEST_F(CdstLratChecker, NoncesAreOddAndInRange) {
    const auto n = cdst::lrat_nonces();
    for (uint64_t v : n) {
        EXPECT_EQ(v & 1, 1u);
        EXPECT_GE(v, 1u);
        EXPECT_LE(v, 2147483647u);
    }
    // A second call must return the same values, so hashes built from them are repeatable within a
    // run.
    EXPECT_EQ(n, cdst::lrat_nonces());
    // With two buckets the reduced hash may only be 0 or 1, so masking it with 1 must change
    // nothing.
    EXPECT_EQ(cdst::LratChecker::reduce_hash(0x123456789abcdefULL, 2), cdst::LratChecker::reduce_hash(0x123456789abcdefULL, 2) & 1);
}

// Each row offers clause 10 with a chain. Propagation assumes the negation of the clause and must
// reach a conflict along the chain; the resolvent of the chain must also lie within the clause. A
// row passes only if no error is logged and the clause is stored.
TEST_F(CdstLratChecker, ChainsAreCheckedByPropagationAndResolution) {
    struct row {
        const char* name;
        std::vector<int32_t> lits;
        std::vector<uint32_t> chain;
        bool ok;
    };
    // For (2) with chain 1, 2: assuming -2, clause 1 gives 1 and clause 2 is then false. Reversed,
    // clause 2 gives -1 and clause 1 is false. For (1) with chain 1, 2: assuming -1, clause 1
    // gives 2, which makes clause 2 true, so no conflict arises.
    const std::vector<row> rows = {
        {"resolvent of 1 and 2", {2}, {1, 2}, true},
        {"order reversed still propagates", {2}, {2, 1}, true},
        {"subset of the resolvent", {2, 1}, {1, 2}, true},
        {"chain names a clause twice", {2}, {1, 1}, false},
        {"no conflict reached", {2}, {1}, false},
        {"empty chain", {2}, {}, false},
        {"unknown id", {2}, {9, 1}, false},
        {"two open literals", {1}, {1, 2}, false},
        {"tautology passes with any chain", {1, -1}, {}, true},
        {"a literal given twice is looked at once", {2, 2}, {1, 2}, true},
        {"a tautology with a chain still meets the resolution", {2, 1, -1}, {1, 2}, false},
    };
    for (const row& r : rows) {
        // A new checker for each row keeps id 10 free and stops a clause accepted in one row from
        // being found in the next.
        auto c = make(true);
        c->add_derived_clause(rc(10, r.lits), ch(r.chain));
        const auto errors = take_messages(bh::logs::error);
        EXPECT_EQ(errors.empty(), r.ok) << r.name;
        // A refused clause must not enter the table, otherwise later chains could name it as a
        // premise.
        EXPECT_EQ(c->lookup(10) != nullptr, r.ok) << r.name;
        if (!r.ok) {
            // The message lists the literals as they were passed in, each followed by a space: the
            // last row expects size=3 and "2 1 -1 ".
            std::string text = " [ci=10] {size=" + std::to_string(r.lits.size()) + "}: ";
            for (int32_t l : r.lits) text += std::to_string(l) + " ";
            EXPECT_TRUE(bh::testing::any_ends_with(errors, "Failed to check derived clause: " + text)) << r.name;
        }
    }
}

// Runs the same two derivations with the external option off and on. The first satisfies both
// tests and passes in either mode; the second satisfies propagation only and so tells the modes
// apart.
TEST_F(CdstLratChecker, ResolutionIsSkippedForBuilderChains) {
    // Chain 1, 2 propagates to a conflict for the clause (2 | 3)... via x2,
    // but the chain clauses 1, 3, 4 resolve to nothing that is a subset of
    // (-2 | 5) only under propagation; with external chains only the
    // propagation counts.
    for (const bool external : {false, true}) {
        auto c = make(true, external);
        c->add_input_clause(rc(5, {2, 3}));
        // (3): assume -3; clause 5 gives 2; clause 4 gives -1; clause 3 gives... 1|-2 -> 1: conflict with -1? 4 = -1|-2.
        // Chain 5, 4, 3: 5 -> 2, 4 -> -1, 3 -> conflict (1 false, -2 false).
        // Resolution of 3, 4, 5 backwards: {1,-2} + {-1,-2} -> {-2}; {-2} + {2,3} -> {3}: fine.
        c->add_derived_clause(rc(11, {3}), ch({5, 4, 3}));
        EXPECT_TRUE(take_messages(bh::logs::error).empty());
        // Chain 1, 2 proves (2); with an extra unused unit in front the
        // propagation holds, the resolution leaves a stray literal.
        c->add_input_clause(rc(6, {7}));
        // Clause 6 only sets x7, then 1 and 2 conflict under -2. Resolving 2 with 1 gives (2), and
        // adding 6 has nothing to cancel, so 7 remains and is not in the clause.
        c->add_derived_clause(rc(12, {2}), ch({6, 1, 2}));
        // The expected value is the mode itself: no error with external chains, an error without
        // them.
        EXPECT_EQ(take_messages(bh::logs::error).empty(), external) << external;
    }
}

TEST_F(CdstLratChecker, WithoutChainsClausesAreStoredUnchecked) {
    auto c = make(false);
    // x5 and x6 occur in no input, so this clause does not follow from the others. It is stored
    // all the same because lrat_use is off.
    c->add_derived_clause(rc(10, {5, 6}));
    EXPECT_NE(c->lookup(10), nullptr);
    EXPECT_TRUE(take_messages(bh::logs::error).empty());

    // The same call with lrat_use on must be refused: a clause that comes without a chain is
    // reported and not stored.
    auto d = make(true);
    d->add_derived_clause(rc(10, {5, 6}));
    EXPECT_EQ(d->lookup(10), nullptr);
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error),
                                           "Tried to add unproven derived clause:  [ci=10] {size=2}: 5 6 "));
}

// Walks one checker through deletion and then finalization. The steps depend on each other: the
// first half removes clauses 1 and 2, and the second half counts on exactly 3 and 4 being left.
TEST_F(CdstLratChecker, DeletionAndFinalization) {
    auto c = make(false);
    // The stored clause is (1 | 2), so the literals do not match. The mismatch is logged, yet the
    // clause is removed, as the lookup below shows.
    c->delete_clause(rc(1, {1}));  // one literal short: reported once
    auto errors = take_messages(bh::logs::error);
    EXPECT_EQ(count_ending(errors, "deleted clause not in proof:  [ci=1] {size=1}: 1 "), 1u);
    EXPECT_EQ(c->lookup(1), nullptr);
    // All stored literals are present here, so the additional 9 passes without a message and
    // clause 2 is deleted.
    c->delete_clause(rc(2, {-1, 2, 9}));  // extra literals: nothing
    EXPECT_TRUE(take_messages(bh::logs::error).empty());
    // An id that is no longer stored gives a message with a capital D, distinct from the
    // lower-case one for mismatched literals. The comparison is case-sensitive, so the two cannot
    // be confused.
    c->delete_clause(rc(2, {-1, 2}));  // gone already
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error),
                                           "Deleted clause not in proof:  [ci=2] {size=2}: -1 2 "));
    EXPECT_EQ(c->num_clauses(), 2u);

    // Only one of the two remaining clauses is finalized, so the check must fail. The 2 in its
    // message is the number of clauses still stored.
    c->finalize_clause(rc(3, {1, -2}));
    c->finalize_check();
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error), "Finalize check failed: classess count = 2"));
    // A failed check leaves the count at 1. Finalizing clause 4 then brings it to 2 of 2, the next
    // check passes, and that success resets the count to 0.
    EXPECT_EQ(c->num_finalized(), 1u);
    c->finalize_clause(rc(4, {-1, -2}));
    c->finalize_check();
    EXPECT_TRUE(take_messages(bh::logs::error).empty());
    EXPECT_EQ(c->num_finalized(), 0u);
}

// Fills the table past several doublings and then deletes most of it, checking that neither growth
// nor garbage collection loses a live clause.
TEST_F(CdstLratChecker, TableGrowsAndCollectsGarbage) {
    set_bool(P::lrat_use, false);
    cdst::LratChecker c(nullptr);
    // Id 1 becomes the tautology (1 | -1). It has to be stored like the rest, since its deletion
    // below must not log an error.
    for (uint32_t id = 1; id <= 100; ++id) c.add_input_clause(rc(id, {static_cast<int32_t>(id), -1}));
    // 128 is the first power of two that holds 100 clauses; the variable table reaches the same
    // size for variables up to 100.
    EXPECT_EQ(c.bucket_count(), 128u);
    EXPECT_EQ(c.size_vars(), 128u);
    for (uint32_t id = 1; id <= 80; ++id) c.delete_clause(rc(id, {static_cast<int32_t>(id), -1}));
    EXPECT_EQ(c.num_clauses(), 20u);
    // Eighty clauses were deleted, so a count below 65 shows that garbage was collected along the
    // way and did not just pile up.
    EXPECT_LT(c.num_garbage(), 65u);
    for (uint32_t id = 81; id <= 100; ++id) EXPECT_NE(c.lookup(id), nullptr);
    EXPECT_TRUE(take_messages(bh::logs::error).empty());
}

// The table doubles only when full; asked in any other state it refuses and says so.
TEST_F(CdstLratChecker, TableGrowsOnlyWhenFull) {
    // A minimal entry type with just an id, a hash, a chain link and a garbage mark, so the table
    // can be tested without a checker around it.
    struct record {
        uint32_t id = 0;
        uint64_t hash = 0;
        record* next = nullptr;
        uint8_t garbage = 0;
    };
    cdst::lrat_clause_table<record> t;
    // Room is made before the insertion, so a full table gets the chance to double before it takes
    // another entry.
    const auto add = [&](uint32_t id) {
        t.make_room();
        auto* r = new record;
        r->id = id;
        t.insert(r);
    };
    add(7);
    ASSERT_EQ(t.bucket_count(), 2u);
    // One entry in two buckets is not full: the call returns false, keeps the size and logs both
    // numbers.
    EXPECT_FALSE(t.enlarge_clauses());
    EXPECT_EQ(t.bucket_count(), 2u);
    EXPECT_EQ(take_messages(bh::logs::error), std::vector<std::string>{"Error: num_clauses(1) != size_clauses(2)"});
    add(9);
    // The second entry makes 2 of 2, so doubling to 4 is now allowed. Both entries must still be
    // found after they move to the larger table.
    EXPECT_TRUE(t.enlarge_clauses());
    EXPECT_EQ(t.bucket_count(), 4u);
    EXPECT_NE(t.lookup(7), nullptr);
    EXPECT_NE(t.lookup(9), nullptr);
    EXPECT_TRUE(take_messages(bh::logs::error).empty());
}

class CdstLratBuilder : public cdst_test::engine_test {};

// The builder finds a chain for each derived clause and the checker, which holds the same clauses
// under the same ids, verifies it. Both must receive every clause, because a chain refers to its
// premises by id.
TEST_F(CdstLratBuilder, BuildsChainsThatTheCheckerAccepts) {
    set_bool(P::lrat_use, true);
    // With external off, the checker also applies the resolution test, so the builder's chains
    // face the stricter of the two modes.
    set_bool(P::lrat_external_use, false);
    cdst::LratBuilder b(nullptr);
    cdst::LratChecker c(nullptr);
    const clause_list input = {{1, 2, 3}, {-1, 2}, {-2, 4}, {-3, 4}, {-4, 5}, {-5, -4, 6}};
    uint32_t id = 0;
    for (const auto& cl : input) {
        auto r = rc(++id, std::vector<int32_t>(cl.begin(), cl.end()));
        b.add_input_clause(r);
        c.add_input_clause(r);
    }
    cdst::clause_chain chain;
    // Assuming -4, clauses 3 and 4 give -2 and -3, clause 2 gives -1, and clause 1 is then false.
    // That conflict is what the chain has to record.
    EXPECT_TRUE(b.add_clause_get_proof(rc(++id, {4}), chain));
    EXPECT_FALSE(chain.empty());
    c.add_derived_clause(rc(id, {4}), chain);
    EXPECT_EQ(b.root_value(6), 1);  // 4 at the root gives 5 and 6
    EXPECT_TRUE(b.add_clause_get_proof(rc(++id, {6, 7}), chain));  // true at the root: no assumptions
    c.add_derived_clause(rc(id, {6, 7}), chain);
    EXPECT_TRUE(take_messages(bh::logs::error).empty());

    // Nothing forces x7: its only clause is (6 | 7), already true through 6. Assuming -7 reaches
    // no conflict, so the builder returns false and empties the chain left from the previous call.
    EXPECT_FALSE(b.add_clause_get_proof(rc(++id, {7}), chain));
    EXPECT_TRUE(chain.empty());
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error),
                                           "Failed to build chain for clause:  [ci=" + std::to_string(id) +
                                               "] {size=1}: 7 "));
    EXPECT_TRUE(b.add_clause_get_proof(rc(++id, {3, -3}), chain));  // tautology: empty chain
    EXPECT_TRUE(chain.empty());
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::warning),
                                           "LRAT BUILDER clause not added to watchers:  [ci=" + std::to_string(id) +
                                               "] {size=2}: -3 3 "));
    // Sorting stops at the tautology: the repeats before it are dropped,
    // those after it stay.
    EXPECT_TRUE(b.add_clause_get_proof(rc(++id, {8, 9, -9, 8, 10, 10}), chain));
    EXPECT_TRUE(chain.empty());
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::warning),
                                           "LRAT BUILDER clause not added to watchers:  [ci=" + std::to_string(id) +
                                               "] {size=5}: 8 -9 9 10 10 "));
}

// Clauses 1 to 3 set x1, x2 and x3 at the root, each one the reason for the next. Removing the
// middle one must take back x2 and x3 but leave x1, which clause 1 sets alone.
TEST_F(CdstLratBuilder, DeletingAReasonUndoesTheRootAndInconsistencyIsReused) {
    cdst::LratBuilder b(nullptr);
    b.add_input_clause(rc(1, {1}));
    b.add_input_clause(rc(2, {-1, 2}));
    b.add_input_clause(rc(3, {-2, 3}));
    EXPECT_EQ(b.root_value(3), 1);
    b.delete_clause(rc(2, {-1, 2}));
    EXPECT_EQ(b.root_value(1), 1);
    EXPECT_EQ(b.root_value(2), 0);
    EXPECT_EQ(b.root_value(3), 0);
    b.add_input_clause(rc(4, {-1, -3}));
    b.add_input_clause(rc(5, {2}));  // -3 and -2 follow from 1 and 4: inconsistent
    EXPECT_TRUE(b.inconsistent());
    cdst::clause_chain first, second;
    EXPECT_TRUE(b.add_clause_get_proof(rc(6, {}), first));
    EXPECT_TRUE(b.add_clause_get_proof(rc(7, {9}), second));
    // Once the root is inconsistent any clause follows, so the empty clause and (9) must get the
    // same chain, although x9 occurs in no other clause.
    EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.end()), std::vector<uint32_t>(second.begin(), second.end()));
    EXPECT_EQ(first.back(), 5u);  // the clause false at the root last
    // Clause 5 is the one that is false at the root, and clause 6 is empty. After these deletions
    // the builder must no longer call itself inconsistent.
    b.delete_clause(rc(5, {2}));
    b.delete_clause(rc(6, {}));
    b.delete_clause(rc(7, {9}));
    EXPECT_FALSE(b.inconsistent());
    b.delete_clause(rc(5, {2}));
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::error),
                                           "Deleted clause not in proof:  [ci=5] {size=1}: 2 "));
}

// Whole runs through the engine with the proof observers connected.
class CdstLratRuns : public cdst_test::engine_test {
protected:
    // Builds a new engine for each call, so no clause or proof state carries over. The checkers
    // are connected before the clauses are added, which lets them see every input that a later
    // chain may name.
    int run(const clause_list& formula, const std::vector<int>& assumptions = {}) {
        make_engine();
        cdst::connect_proof_checkers(*state);
        add_clauses(formula);
        return solve(assumptions);
    }
};

// Solves the same seeded formulas under five settings of chain source and shrinking. Models are
// checked against the formula, small unsatisfiable answers against enumeration, and the log is
// searched for complaints after each setting.
TEST_F(CdstLratRuns, RandomFormulasProduceCheckedChains) {
    struct mode {
        bool lrat_use, external, shrink_reap;
        int shrink;
    };
    for (const mode m : {mode{true, false, true, 3}, mode{true, false, false, 2}, mode{true, false, true, 0},
                         mode{true, true, true, 3}, mode{false, false, true, 3}}) {
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::check_proof_lrat, true);
        set_bool(P::lrat_use, m.lrat_use);
        set_bool(P::lrat_external_use, m.external);
        set_bool(P::shrink_reap, m.shrink_reap);
        set_int(P::shrink_count, m.shrink);
        // Seeding inside the loop gives every mode the same 24 formulas, so a failure in one mode
        // can be compared with the others.
        std::mt19937 rng(77);
        int sat = 0, unsat = 0;
        for (int round = 0; round < 24; ++round) {
            const int vars = round < 12 ? 16 : 70;
            // 4.26 clauses per variable is close to the known threshold for random 3-SAT, so both
            // answers occur: 16 variables get 68 clauses, 70 get 298.
            const auto f = cdst_test::random_ksat(rng, vars, static_cast<int>(vars * 4.26), 3);
            const int r = run(f, round % 3 == 0 ? std::vector<int>{1, -2} : std::vector<int>{});
            ASSERT_TRUE(r == 10 || r == 20);
            if (r == 10) {
                ++sat;
                for (const auto& c : f) {
                    bool ok = false;
                    for (int l : c) ok = ok || model_true(l);
                    EXPECT_TRUE(ok);
                }
            } else {
                ++unsat;
                // Enumeration is limited to 16 variables, 65536 assignments. Rounds with
                // assumptions are left out because 20 there may be due to the assumptions while
                // the formula alone is satisfiable.
                if (vars <= 16 && round % 3 != 0) {
                    EXPECT_FALSE(cdst_test::brute_force_sat(vars, f));
                }
            }
            ASSERT_NE(state->lrat_checker, nullptr);
            // The builder exists only when external chains are chosen; in the other modes it must
            // be absent.
            EXPECT_EQ(state->lrat_builder != nullptr, m.external);
        }
        const auto lines = take_messages();
        EXPECT_EQ(count_containing(lines, "Failed to check derived clause"), 0u) << m.lrat_use << m.external << m.shrink;
        EXPECT_EQ(count_containing(lines, "Finalize check failed"), 0u) << m.lrat_use << m.external << m.shrink;
        EXPECT_EQ(count_containing(lines, "Failed to build chain for clause"), 0u) << m.external;
        EXPECT_EQ(count_containing(lines, "not in proof"), 0u) << m.lrat_use << m.external << m.shrink;
        // Both answers must occur in each mode, otherwise one of the branches above would have
        // tested nothing.
        EXPECT_GT(sat, 0);
        EXPECT_GT(unsat, 0);
    }
}

// Seven pigeons do not fit into six holes, so the formula is unsatisfiable without assumptions and
// the proof has to end in the empty clause, with chains from either source.
TEST_F(CdstLratRuns, PigeonholeProofsCheckWithEitherChainSource) {
    for (const bool external : {false, true}) {
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::lrat_use, true);
        set_bool(P::lrat_external_use, external);
        EXPECT_EQ(run(cdst_test::pigeonhole(7, 6)), 20);
        EXPECT_NE(state->empty_clause_id, 0u);
        const auto lines = take_messages();
        EXPECT_EQ(count_containing(lines, "Failed to check derived clause"), 0u) << external;
        EXPECT_EQ(count_containing(lines, "Finalize check failed"), 0u) << external;
        EXPECT_EQ(count_containing(lines, "Failed to build chain for clause"), 0u) << external;
    }
}

TEST_F(CdstLratRuns, RepeatedInputLiteralsKeepTheProofChecked) {
    // Repeated literals, some of them false at the root when the clause
    // arrives (a false literal twice must enter the chain once).
    for (const bool external : {false, true}) {
        set_bool(P::check_internal, true);
        set_bool(P::check_proof, true);
        set_bool(P::lrat_use, true);
        set_bool(P::lrat_external_use, external);
        std::mt19937 rng(2024);
        int sat = 0, unsat = 0;
        const int rounds = external ? 200 : 1000;
        for (int round = 0; round < rounds; ++round) {
            // Two to ten variables keep the enumeration below at 1024 assignments or fewer, so
            // every round can be compared with it.
            const int vars = 2 + round % 9;
            std::uniform_int_distribution<int> var(1, vars), len(1, 4), pick(0, 99);
            clause_list f;
            // The fixed start of round 0: -1 is set first, so both copies of 1 are false at the
            // root when (1 | 1) arrives.
            if (round == 0) f = {{-1}, {1, 1}};
            const int count = 3 * vars + pick(rng) % (2 * vars);
            for (int i = 0; i < count; ++i) {
                clause c;
                // At least a quarter of the clauses are units, which sets many variables at the
                // root before later clauses come in.
                const int n = pick(rng) < 25 ? 1 : len(rng);
                for (int k = 0; k < n; ++k) c.push_back(pick(rng) < 50 ? var(rng) : -var(rng));
                const int repeats = pick(rng) < 60 ? 1 + pick(rng) % 2 : 0;
                // Copies a random literal of the clause to a random position, the end included. n
                // is at least 1, so c is never empty and the modulo by its size is defined.
                for (int k = 0; k < repeats; ++k)
                    c.insert(c.begin() + pick(rng) % static_cast<int>(c.size() + 1), c[pick(rng) % c.size()]);
                f.push_back(c);
            }
            const int r = run(f);
            ASSERT_EQ(r, cdst_test::brute_force_sat(vars, f) ? 10 : 20) << round;
            (r == 10 ? sat : unsat)++;
            const auto errors = take_messages(bh::logs::error);
            if (!errors.empty()) {
                // Writes the formula with each clause on its own line ended by 0, so a failing
                // round can be replayed outside the test.
                std::string text;
                for (const clause& c : f) {
                    for (const int l : c) text += std::to_string(l) + " ";
                    text += "0\n";
                }
                FAIL() << "round " << round << " external " << external << ": " << errors[0] << "\n" << text;
            }
        }
        EXPECT_GT(sat, 0);
        EXPECT_GT(unsat, 0);
    }
}

}  // namespace
