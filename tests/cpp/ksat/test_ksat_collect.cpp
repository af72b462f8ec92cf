// Arena growth and shrinking, clause texts, and the two garbage collectors:
// root-level cleaning, reasons that move, redundant clauses moved behind the
// irredundant ones, and whole runs that collect and compact often.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ksat_test_proof.h"
#include "ksat_test_support.h"
#include "ksat_test_util.h"
#include "support/scratch_files.h"

namespace {

using namespace ksat_test;
using kis::clause;
using kis::INVALID_LIT;
using kis::stat_id;
namespace P = kis::params;

// Fixture for the collector tests. Its helpers take DIMACS literals and translate them through the
// solver's import and export tables, because the engine's own numbers depend on the import order
// and change when variables are compacted.
class KsatCollect : public KsatFixture {
protected:
    // Statistics output is off, but the phase messages stay on, since many tests read the
    // collector's work from them. Tests that need other settings change the parameters before they
    // call fresh().
    void SetUp() override {
        KsatFixture::SetUp();
        params().set_bool(P::statistics_use, false);
        params().set_int64(P::verbose_level, 1);  // phase messages on
    }
    std::unique_ptr<kis::ksat_solver> fresh() {
        auto s = std::make_unique<kis::ksat_solver>();
        s->init_solver();
        return s;
    }
    // The table entry holds the engine literal for the positive sign, and the lowest bit flips it
    // for a negative one. The variable must have been imported already. The entry is read on each
    // call, so after a compaction the result is the new number.
    static uint32_t lit(const kis::ksat_solver& s, int e) {
        return (s.import_table[std::abs(e)] & kis::import_bits::literal_mask) ^ (e < 0 ? 1u : 0u);
    }
    // Opens a decision level as the search would. The frame stores the trail length from before
    // the assignment, so that backtracking can find where the level begins, and `level` goes up
    // before the literal is assigned so that its record carries the new level. Nothing is
    // propagated here.
    static void decide(kis::ksat_solver& s, int e) {
        kis::frame f;
        f.decision = lit(s, e);
        f.trail = static_cast<uint32_t>(s.trail.size());
        s.frames.push_back(f);
        ++s.level;
        s.assign_literal(false, s.level, false, false, f.decision, INVALID_LIT);
    }
    // Fixes a literal on level 0 without propagating it. Clauses that contain it are left
    // untouched, which gives the collector something to clean.
    static void root_unit(kis::ksat_solver& s, int e) {
        s.assign_literal(false, 0, false, false, lit(s, e), kis::GIVEN_UNIT_REASON);
    }
    // A clause of DIMACS literals through the engine's clause store; its reference.
    static uint32_t store(kis::ksat_solver& s, bool redundant, uint32_t glue, std::vector<int> lits) {
        // Importing creates variables that are not known yet, so a test can use fresh ones. The
        // reference starts as INVALID_LIT. A failure is recorded by the EXPECT but does not end
        // the test.
        std::vector<uint32_t> in;
        for (int e : lits) in.push_back(s.import_literal(e));
        uint32_t ref = INVALID_LIT;
        EXPECT_TRUE(
            s.new_clause_with_defrag_check(false, redundant, glue, static_cast<uint32_t>(in.size()), in.data(), ref));
        return ref;
    }
    // The clause's literals in DIMACS terms, in order.
    static std::vector<int> external(const kis::ksat_solver& s, const clause* c) {
        // An engine literal is twice the variable's index plus a sign bit, so an odd number is the
        // negated literal.
        std::vector<int> out;
        for (uint32_t i = 0; i < c->size; ++i) {
            const uint32_t l = c->lit(i);
            out.push_back((l & 1) ? -s.export_table[l / 2] : s.export_table[l / 2]);
        }
        return out;
    }
    // Every arena clause in order, as DIMACS literals.
    static std::vector<std::vector<int>> arena_clauses(kis::ksat_solver& s) {
        // The step to the next clause uses the allocated size and not the current one, because a
        // shrunken clause still occupies its old words. Garbage clauses are listed as well, so a
        // test sees whether the collector really removed them.
        std::vector<std::vector<int>> out;
        uint64_t r = 0;
        while (r < s.arena.size()) {
            const clause* c = s.ksat_unchecked_dereference_clause(static_cast<uint32_t>(r));
            out.push_back(external(s, c));
            r += kis::clause_words(kis::allocated_size(c));
        }
        return out;
    }
    // Every live arena clause is watched exactly twice, from its first two
    // literals, and no watch names another reference.
    static bool watched_twice(kis::ksat_solver& s) {
        // Works in two passes: first it collects the references of the live clauses and counts
        // their watches, then it goes through all blocks looking for stray references. The second
        // pass catches what the count misses, such as a watch left behind for a clause that has
        // been removed.
        std::vector<uint32_t> refs;
        uint64_t r = 0;
        while (r < s.arena.size()) {
            const clause* c = s.ksat_unchecked_dereference_clause(static_cast<uint32_t>(r));
            if (!c->garbage()) refs.push_back(static_cast<uint32_t>(r));
            r += kis::clause_words(kis::allocated_size(c));
        }
        for (const uint32_t ref : refs) {
            const clause* c = s.ksat_unchecked_dereference_clause(ref);
            int found = 0;
            for (uint32_t k = 0; k < 2; ++k) {
                const kis::watch_block& b = s.watches[c->lit(k)];
                for (uint64_t i = 0; i < b.size; ++i) {
                    const kis::watch_unit& u = s.watch_store.stack_data[b.first + i];
                    // A binary watch is one unit. A large watch is two, with the clause reference
                    // in the second, so the loop steps over one unit more after reading it.
                    // Without that step the reference would be taken for a watch of its own.
                    if (u.binary()) continue;
                    if (uint32_t{s.watch_store.stack_data[b.first + i + 1].value} == ref) ++found;
                    ++i;
                }
            }
            if (found != 2) return false;
        }
        for (uint64_t l = 0; l < s.watches.size(); ++l) {
            const kis::watch_block& b = s.watches[l];
            for (uint64_t i = 0; i < b.size; ++i) {
                if (s.watch_store.stack_data[b.first + i].binary()) continue;
                const uint32_t ref = s.watch_store.stack_data[b.first + i + 1].value;
                // A reference that is not in the list points at a garbage clause, at the middle of
                // a clause or past the arena.
                if (std::find(refs.begin(), refs.end(), ref) == refs.end()) return false;
                ++i;
            }
        }
        return true;
    }
    bool phase(const std::string& text) { return logged(text, bh::logs::info); }
    // Searches a list that was already taken, for tests that check several texts against the
    // messages of one call.
    static bool has(const std::vector<std::string>& said, const std::string& text) {
        for (const std::string& m : said)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
};

// ------------------------------------------------------------ arena

TEST_F(KsatCollect, ArenaGrowsByDoublingAndStopsAtItsLimit) {
    auto s = fresh();
    ASSERT_EQ(s->arena.capacity(), 0u);
    struct row {
        uint32_t lits;
        uint64_t words_after, capacity_after;
        const char* report;
    };
    // The rows build on each other in one arena. The second needs 2 + 3 = 5 words, so the capacity
    // goes from 2 past 4 to 8, which counts as one enlargement. The third fits into 8 and reports
    // nothing. The fourth needs 11 and gets 16.
    const row rows[] = {
        {3, 2, 2, "enlarged arena from <0> to <2> 16-byte-words = 32 bytes {moved}"},
        {4, 5, 8, "enlarged arena from <2> to <8> 16-byte-words = 128 bytes {moved}"},
        {3, 7, 8, nullptr},
        {8, 11, 16, "enlarged arena from <8> to <16> 16-byte-words = 256 bytes {moved}"},
    };
    uint64_t enlarged = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.lits);
        take();
        EXPECT_NE(s->ksat_allocate_clause(r.lits), INVALID_LIT);
        EXPECT_EQ(s->arena.size(), r.words_after);
        EXPECT_EQ(s->arena.capacity(), r.capacity_after);
        if (r.report) ++enlarged;
        EXPECT_EQ(s->statistics.get(stat_id::arena_enlarged), enlarged);
        EXPECT_EQ(s->statistics.get(stat_id::arena_resized), enlarged);
        const std::vector<std::string> said = take(bh::logs::info);
        if (r.report) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("phase [     arena_"), std::string::npos) << said[0];
            EXPECT_NE(said[0].find(r.report), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty());
        }
    }
    // Past the limit: the critical text, a stop request, nothing stored.
    s->arena_word_limit = 16;
    // Thirty literals take 144 bytes or 9 words, and 11 + 9 = 20 is above both the capacity and
    // the lowered limit of 16. The message text is fixed and names 2^31 words whatever limit is
    // set.
    EXPECT_EQ(s->ksat_allocate_clause(30), INVALID_LIT);
    EXPECT_EQ(s->arena.size(), 11u);
    EXPECT_EQ(s->arena.capacity(), 16u);
    EXPECT_EQ(s->stop_requested.load(), 1);
    EXPECT_EQ(take(bh::logs::critical),
              std::vector<std::string>{"maximum arena capacity sof 2^31 16-byte-words 34359738368 bytes (32 GB) "
                                       "exhausted  (consider a configuration without '--compact')"});
    // A clause that still fits needs no growth.
    EXPECT_EQ(s->ksat_allocate_clause(3), 11u);
    // The clause store fails the same way.
    auto t = fresh();
    ASSERT_TRUE(add_all(*t, {{1, 2, 3, 4}}));
    // With the limit at the present capacity and the remaining words used up, the next clause of
    // any size must fail. `ref` starts as 0, a valid-looking reference, to show that the failure
    // overwrites it.
    t->arena_word_limit = t->arena.capacity();
    t->arena.allocate_words(t->arena.capacity() - t->arena.size());
    const uint32_t lits[3] = {0, 2, 4};
    uint32_t ref = 0;
    take();
    EXPECT_FALSE(t->new_clause_with_defrag_check(false, true, 3, 3, lits, ref));
    EXPECT_EQ(t->stop_requested.load(), 1);
    EXPECT_EQ(ref, INVALID_LIT);
    EXPECT_EQ(take(bh::logs::critical).size(), 1u);
}

TEST_F(KsatCollect, ArenaShrinksOnlyWhenAQuarterFilled) {
    struct row {
        uint64_t used, capacity_after;
        bool shrinks;
        const char* filled;
        const char* report;
    };
    // The limit is exact and does not use the rounded percentage: 65 of 256 words and 64 of 256
    // both print 25%, but only the second shrinks. The new capacity is the smallest power of two
    // that holds the words in use, so 60 gives 64 and an empty arena gives 1.
    const row rows[] = {
        {100, 256, false, "filled 39% with <100> 16-byte-words = 1600 (bytes)", nullptr},
        {65, 256, false, "filled 25% with <65> 16-byte-words = 1040 (bytes)", nullptr},
        {64, 64, true, "filled 25% with <64> 16-byte-words = 1024 (bytes)",
         "shrunken arena from <256> to <64> 16-byte-words = 1024 bytes (1 KB) {moved}"},
        {60, 64, true, "filled 23% with <60> 16-byte-words = 960 (bytes)",
         "shrunken arena from <256> to <64> 16-byte-words = 1024 bytes (1 KB) {moved}"},
        {0, 1, true, "filled 0% with <0> 16-byte-words = 0 (bytes)",
         "shrunken arena from <256> to <1> 16-byte-words = 16 bytes {moved}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.used);
        auto s = fresh();
        ASSERT_TRUE(s->arena.reserve(256));
        if (r.used) s->arena.allocate_words(r.used);
        // Each word gets its own index, so the comparison after shrinking shows that the contents
        // survived the move.
        for (uint64_t i = 0; i < r.used; ++i) s->arena.begin()[i].w[0] = static_cast<uint32_t>(i);
        take();
        s->shrink_arena();
        const std::vector<std::string> said = take(bh::logs::info);
        EXPECT_EQ(s->arena.capacity(), r.capacity_after);
        EXPECT_EQ(s->arena.size(), r.used);
        for (uint64_t i = 0; i < r.used; ++i) ASSERT_EQ(s->arena.begin()[i].w[0], i);
        EXPECT_EQ(s->statistics.get(stat_id::arena_shrunken), r.shrinks ? 1u : 0u);
        EXPECT_EQ(s->statistics.get(stat_id::arena_resized), r.shrinks ? 1u : 0u);
        EXPECT_TRUE(has(said, "capacity of <256> 16-byte-words = 4096 bytes (4 KB)"));
        EXPECT_TRUE(has(said, r.filled));
        EXPECT_EQ(has(said, "not shrinking since more than 25% filled"), !r.shrinks);
        if (r.report) {
            EXPECT_TRUE(has(said, r.report));
        }
    }
    // Quiet: the same shrinking, no text.
    params().set_bool(P::quiet_mode_use, true);
    auto s = fresh();
    ASSERT_TRUE(s->arena.reserve(256));
    s->arena.allocate_words(10);
    take();
    // Ten words in 256 shrink to a capacity of 16, which shows that quiet mode silences the report
    // and not the work.
    s->shrink_arena();
    EXPECT_EQ(s->arena.capacity(), 16u);
    EXPECT_TRUE(take(bh::logs::info).empty());
}

TEST_F(KsatCollect, ClauseTextsAndReclaiming) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {4, 5, 6, 7}}));
    // The arena now holds clauses at words 0, 2 and 5, of 2, 3 and 3 words. The references used
    // below follow from this.
    const uint32_t learned = store(*s, true, 3, {1, -4, 5, 6});
    clause* irr = s->ksat_dereference_clause(0);
    clause* red = s->ksat_dereference_clause(learned);
    EXPECT_STREQ(s->describe_clause(irr), "irr <size=3> clause[index=0]");
    red->set(kis::clause_flags::reason, true);
    EXPECT_STREQ(s->describe_clause(red),
                 ("redundant glue <3> <size=4> reason clause[index=" + std::to_string(learned) + "]").c_str());
    irr->set(kis::clause_flags::garbage, true);
    EXPECT_STREQ(s->describe_clause(irr), "irr <size=3> garbage clause[index=0]");
    irr->set(kis::clause_flags::garbage, false);
    // The static binary conflict record names itself.
    clause* st = s->static_binary_conflict.get();
    EXPECT_STREQ(s->describe_clause(st), "static irredundant binary conflict clause");
    st->set(kis::clause_flags::redundant, true);
    EXPECT_STREQ(s->describe_clause(st), "static redundant binary conflict clause");
    // In debug mode a record outside the arena shows no index.
    kis::binary_clause_record copy{};
    // Thirty bytes are what a clause of 3 literals uses before rounding to 32. The copy has the
    // same contents as the clause at word 0, so the missing index in its text can come only from
    // its address.
    std::memcpy(copy.bytes, irr, 30);
    s->debug_mode = true;
    EXPECT_STREQ(s->describe_clause(copy.get()), "irr <size=3> clause");
    EXPECT_STREQ(s->describe_clause(irr), "irr <size=3> clause[index=0]");
    s->debug_mode = false;

    // Reclaiming a garbage clause: its words leave arena_garbage, the next clause follows.
    s->mark_clause_as_garbage(red);
    // The test raises the garbage counter itself, since marking does not, and
    // delete_garbage_clause() takes the same 48 bytes off again.
    s->statistics.add(stat_id::arena_garbage, kis::clause_bytes(4));
    const uint64_t deleted = s->statistics.get(stat_id::clauses_deleted);
    EXPECT_EQ(deleted, 0u);  // marking alone deletes nothing
    kis::arena_word* next = s->delete_garbage_clause(red);
    EXPECT_EQ(next, s->arena.begin() + learned + 3);
    EXPECT_EQ(s->statistics.get(stat_id::arena_garbage), 0u);
    EXPECT_EQ(s->statistics.get(stat_id::clauses_deleted), 1u);
    // A shrunken clause counts up to its terminator.
    clause* four = s->ksat_dereference_clause(2);
    // The clause keeps its 3 words although its size is now 2. The shrunken flag makes the size be
    // read from the terminator at position 3, so 4 literals or 48 bytes are reclaimed: 100 - 48 =
    // 52, and the next clause is at 2 + 3 = 5. Going by the size of 2 would give 2 words and land
    // inside the clause.
    four->size = 2;
    four->set(kis::clause_flags::shrunken, true);
    four->set_lit(3, INVALID_LIT);
    s->statistics.add(stat_id::arena_garbage, 100);
    EXPECT_EQ(s->delete_garbage_clause(four), s->arena.begin() + 5);
    EXPECT_EQ(s->statistics.get(stat_id::arena_garbage), 52u);
}

// ------------------------------------------------------------ sparse collection

TEST_F(KsatCollect, RootLevelCleaning) {
    auto s = fresh();
    const clause_list f = {{1, 2, 3, 4}, {5, 6, 7}, {-5, 8, 9}, {10, 11}, {12, 13, 14}, {-12, 15, 16}};
    ASSERT_TRUE(add_all(*s, f));
    // The units are not propagated, so the clauses still hold their true and false literals when
    // the collector reaches them. The binary (10 11) lives in the watches alone, which is why six
    // clauses need just 3 + 2 + 2 + 2 + 2 = 11 words.
    for (int e : {-3, -4, 5, 10}) root_unit(*s, e);
    ASSERT_EQ(s->statistics.get(stat_id::clauses_irredundant), 6u);
    ASSERT_EQ(s->arena.size(), 11u);
    take();
    ASSERT_TRUE(s->sparse_collect(false, 0));
    // (1 2 3 4) and (-5 8 9) are binary now, (5 6 7) and (10 11) gone.
    EXPECT_EQ(arena_clauses(*s), (std::vector<std::vector<int>>{{12, 13, 14}, {-12, 15, 16}}));
    EXPECT_TRUE(s->has_binary(lit(*s, 1), lit(*s, 2)));
    EXPECT_TRUE(s->has_binary(lit(*s, 8), lit(*s, 9)));
    EXPECT_FALSE(s->has_binary(lit(*s, 10), lit(*s, 11)));
    EXPECT_EQ(s->watches[lit(*s, 11)].size, 0u);
    EXPECT_EQ(s->watches[lit(*s, 10)].size, 0u);
    // Of the six clauses, (5 6 7) and (10 11) are satisfied and leave. The two that became binary
    // still count as irredundant.
    EXPECT_EQ(s->statistics.get(stat_id::clauses_irredundant), 4u);
    EXPECT_EQ(s->statistics.get(stat_id::clauses_deleted), 1u);  // the binary, once
    // The flushed literals are 3 and 4 from the first clause and -5 from the third. The satisfied
    // clause is dropped whole and adds nothing here.
    EXPECT_EQ(s->statistics.get(stat_id::flushed), 3u);
    // The two large clauses left start at words 0 and 2. With no redundant clause in the arena,
    // `first_reducible` has nothing to point at.
    EXPECT_EQ(s->last_irredundant, 2u);
    EXPECT_EQ(s->first_reducible, INVALID_LIT);
    EXPECT_TRUE(watched_twice(*s));
    EXPECT_TRUE(phase("phase [   collect_1] : flushed 3 falsified literals in large clauses"));
    EXPECT_TRUE(phase("flushed 1 satisfied large clauses 100%"));
    EXPECT_FALSE(phase("large garbage clauses"));
    // The arena went from 11 words to 4, and 7 words of 16 bytes are 112 bytes. This includes the
    // words of the two clauses that moved into the watches.
    EXPECT_TRUE(phase("collected 112 bytes in total"));
    EXPECT_EQ(s->statistics.get(stat_id::allocated_collected), 0u);  // metrics off
    // The search goes on from here.
    ASSERT_EQ(static_cast<int>(s->ksat_solve()), 10);
    clause_list with_units = f;
    // The fixed literals are added as unit clauses, so the model is also held to the root-level
    // assignments.
    for (int e : {-3, -4, 5, 10}) with_units.push_back({e});
    EXPECT_TRUE(model_ok(*s, with_units));
}

// A collection from the first reducible clause on keeps the watches of the
// clauses before it, except those of literals fixed on the root level.
TEST_F(KsatCollect, WatchesOfFixedLiteralsBeforeTheStart) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {-1, 4, 5}}));
    // The redundant clause of glue 4 lies behind the two irredundant ones, so the collection
    // starts after clauses whose watches it should mostly leave in place.
    const uint32_t start = store(*s, true, 4, {6, 7, 8});
    ASSERT_EQ(s->first_reducible, start);
    // Fixing -1 makes the first literal of one earlier clause false and that of the other true,
    // which covers both cases in one collection.
    root_unit(*s, -1);
    // Counts the large watches of a literal. Each takes two units, so the index moves on once more
    // after a match, while binary watches are passed over.
    const auto large_watches = [&s](int e) {
        const kis::watch_block& b = s->watches[lit(*s, e)];
        int n = 0;
        for (uint64_t i = 0; i < b.size; ++i)
            if (!s->watch_store.stack_data[b.first + i].binary()) {
                ++n;
                ++i;
            }
        return n;
    };
    ASSERT_EQ(large_watches(1), 1);
    ASSERT_EQ(large_watches(-1), 1);
    ASSERT_TRUE(s->sparse_collect(false, start));
    // Both blocks of the fixed variable lose their large watches (false and
    // true); the other literals keep theirs.
    EXPECT_EQ(large_watches(1), 0);
    EXPECT_EQ(large_watches(-1), 0);
    EXPECT_EQ(large_watches(2), 1);
    EXPECT_EQ(large_watches(4), 1);
}

// A proof written without debug mode holds the clauses a collection
// shortens: the later deletion of a shortened clause names a clause the
// proof added, and every added line follows by unit propagation.
TEST_F(KsatCollect, ShortenedClausesReachAProofWrittenWithoutDebugMode) {
    params().set_bool(P::debug_mode_use, false);
    params().set_bool(P::proof_use, true);
    bh::testing::scratch_files scratch;
    const std::string proof = scratch.add(proof_file_path("collect"));
    // The formula for the replay contains the unit -4, although the solver is given only the two
    // large clauses. The unit is fixed by hand below, and the checker must know it to accept (1 2
    // 3) as a consequence.
    const clause_list f = {{1, 2, 3, 4}, {-4}, {5, 6, 7}};
    auto s = std::make_unique<kis::ksat_solver>();
    s->instance_settings.proof_file_name = proof;
    s->init_solver();
    ASSERT_FALSE(s->debug_mode);
    ASSERT_TRUE(s->write_proof());
    ASSERT_TRUE(add_all(*s, {{1, 2, 3, 4}, {5, 6, 7}}));
    // A learned copy of the first clause, then -4 fixed on the root level.
    std::vector<uint32_t> copy;
    for (int e : {1, 2, 3, 4}) copy.push_back(lit(*s, e));
    // The learned copy needs its own line in the proof before it is stored. It equals a clause of
    // the formula, so it follows at once by unit propagation.
    s->proof_add_clause_literals(4, copy.data());
    store(*s, true, 3, {1, 2, 3, 4});
    s->assign_unit(lit(*s, -4));
    // The collection removes the false literal 4 from both the original and the copy, and the
    // shortened clause has to reach the proof before anything deletes it.
    ASSERT_TRUE(s->sparse_collect(false, 0));
    // The copy is the redundant clause behind the irredundant ones.
    ASSERT_NE(s->first_reducible, INVALID_LIT);
    clause* c = s->ksat_dereference_clause(s->first_reducible);
    ASSERT_TRUE(c->redundant());
    ASSERT_EQ(external(*s, c), (std::vector<int>{1, 2, 3}));
    // Marking the shortened copy as garbage is the deletion this test is about. It is expected as
    // the last line of the proof, and it has to name (1 2 3) and not the longer clause.
    s->mark_clause_as_garbage(c);
    // The solver is destroyed before the proof is read, so that the file is finished by then.
    s.reset();
    const proof_lines lines = decode_binary(read_file(proof));
    const replay_result replay = replay_rup(f, lines, 7);
    EXPECT_EQ(replay.failed, 0u);
    EXPECT_EQ(replay.missing, 0u);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().first);
    EXPECT_EQ(lines.back().second, (std::vector<int>{1, 2, 3}));
}

TEST_F(KsatCollect, ReasonsFollowTheirClausesAndBecomeBinary) {
    auto s = fresh();
    // These three clauses fill words 0 to 5. The redundant ones follow at 6, 8 and 10, so the
    // garbage clause at 6 leaves a gap into which a later clause has to move.
    ASSERT_TRUE(add_all(*s, {{20, 21, 22}, {1, 2, 30}, {-30, 31, 32}}));
    const uint32_t gone = store(*s, true, 4, {6, 7, 8});
    store(*s, true, 4, {-1, 3, 5});
    store(*s, true, 4, {-1, -2, 3, 4});
    ASSERT_EQ(s->first_reducible, gone);
    // With 3 false on the root level, deciding 1 forces 5 through (-1 3 5), and deciding 2 then
    // forces 4 through (-1 -2 3 4). Both reasons are large clauses that contain a root-false
    // literal.
    root_unit(*s, -3);
    ASSERT_EQ(s->propagate_trail(), nullptr);
    decide(*s, 1);
    ASSERT_EQ(s->propagate_trail(), nullptr);
    decide(*s, 2);
    ASSERT_EQ(s->propagate_trail(), nullptr);
    const uint32_t v4 = lit(*s, 4) / 2, v5 = lit(*s, 5) / 2;
    ASSERT_EQ(s->values[lit(*s, 4)], 1);
    ASSERT_EQ(s->values[lit(*s, 5)], 1);
    ASSERT_FALSE(s->assigned_records[v4].flags & kis::assigned_flags::binary);
    ASSERT_FALSE(s->assigned_records[v5].flags & kis::assigned_flags::binary);
    s->mark_clause_as_garbage(s->ksat_dereference_clause(gone));
    s->statistics.add(stat_id::arena_garbage, kis::clause_bytes(3));
    const uint32_t start = s->first_reducible;
    // The collector learns from the reason flag which clauses some assignment refers to. The
    // marking therefore comes after the last propagation and before the sweep, otherwise the
    // records would keep references to places that have changed.
    s->mark_reason_clauses(start);
    take();
    ASSERT_TRUE(s->sparse_collect(false, start));
    EXPECT_TRUE(take(bh::logs::error).empty());
    EXPECT_TRUE(take(bh::logs::warning).empty());
    // (-1 3 5) lost its root-false 3: 5 now has the binary reason -1.
    const kis::assigned& a5 = s->assigned_records[v5];
    // A binary reason is stored in the record as the other literal of the clause, as there is no
    // arena clause left to refer to. The level is unchanged because the assignment itself was not
    // touched.
    EXPECT_TRUE(a5.flags & kis::assigned_flags::binary);
    EXPECT_TRUE(a5.flags & kis::assigned_flags::redundant);
    EXPECT_EQ(a5.reason, lit(*s, -1));
    EXPECT_EQ(a5.level, 1u);
    EXPECT_TRUE(s->has_binary(lit(*s, -1), lit(*s, 5)));
    // (-1 -2 3 4) moved into the garbage clause's place and stays 4's reason.
    const kis::assigned& a4 = s->assigned_records[v4];
    EXPECT_FALSE(a4.flags & kis::assigned_flags::binary);
    EXPECT_EQ(a4.reason, gone);
    const clause* r = s->ksat_dereference_clause(a4.reason);
    ASSERT_NE(r, nullptr);
    // The literals are sorted before comparing, as propagation may have swapped them to keep two
    // watched ones in front.
    std::vector<int> lits = external(*s, r);
    std::sort(lits.begin(), lits.end());
    EXPECT_EQ(lits, (std::vector<int>{-2, -1, 4}));
    EXPECT_FALSE(r->reason());
    EXPECT_EQ(s->first_reducible, gone);
    // The moved clause lost its 3 and now needs 2 words instead of 3, so the arena ends two words
    // after the place of the garbage clause.
    EXPECT_EQ(s->arena.size(), uint64_t(gone) + 2);
    EXPECT_TRUE(watched_twice(*s));
    EXPECT_TRUE(phase("flushed 2 falsified literals in large clauses"));
    EXPECT_TRUE(phase("flushed 1 large garbage clauses 100%"));
    EXPECT_EQ(s->statistics.get(stat_id::arena_garbage), 0u);
    // The search goes on from the root.
    s->backtrack_to_level(0);
    ASSERT_EQ(static_cast<int>(s->ksat_solve()), 10);
}

TEST_F(KsatCollect, RedundantClausesMoveBehindTheIrredundantOnes) {
    for (const bool from_keep : {false, true}) {
        SCOPED_TRACE(from_keep ? "from a kept clause" : "from the first reducible clause");
        auto s = fresh();
        // The clauses take 2 words each and start at 0, 2, 4, 6, 8 and 10. The irredundant (13 14
        // 15) at 8 is stored after three redundant ones, and this is the disorder the collection
        // has to repair.
        ASSERT_TRUE(add_all(*s, {{1, 2, 3}}));
        const uint32_t keep = store(*s, true, 2, {4, 5, 6});
        const uint32_t first = store(*s, true, 5, {7, 8, 9});
        store(*s, true, 2, {10, 11, 12});
        store(*s, false, 0, {13, 14, 15});
        store(*s, true, 5, {16, 17, 18});
        ASSERT_TRUE(s->ksat_dereference_clause(keep)->keep());
        ASSERT_EQ(s->first_reducible, first);  // a kept clause is not reducible
        ASSERT_EQ(s->last_irredundant, 8u);
        take();
        // Clauses before the start are not moved. Starting at the first reducible clause leaves
        // the kept clause where it is, while starting at the kept clause moves it behind the
        // irredundant one too.
        const uint32_t start = from_keep ? keep : first;
        ASSERT_TRUE(s->sparse_collect(false, start));
        std::vector<std::vector<int>> expected = {{1, 2, 3}};
        if (!from_keep) expected.push_back({4, 5, 6});
        expected.push_back({13, 14, 15});
        if (from_keep) expected.push_back({4, 5, 6});
        for (const std::vector<int>& c : std::vector<std::vector<int>>{{7, 8, 9}, {10, 11, 12}, {16, 17, 18}})
            expected.push_back(c);
        std::vector<std::vector<int>> got = arena_clauses(*s);
        for (auto& c : got) std::sort(c.begin(), c.end());
        EXPECT_EQ(got, expected);
        // With the earlier start, the irredundant clause moves up to word 2 and the kept clause
        // follows at 4. Otherwise the kept clause stays at 2 and the irredundant one lands at 4.
        // The first reducible clause is at 6 both times, because a kept clause is not counted as
        // reducible.
        EXPECT_EQ(s->last_irredundant, from_keep ? 2u : 4u);
        EXPECT_EQ(s->first_reducible, 6u);
        EXPECT_EQ(s->statistics.get(stat_id::moved), 1u);
        // The reported bytes cover everything from the start to the end of the arena, including
        // the irredundant clause: 12 - 2 = 10 words are 160 bytes and 12 - 4 = 8 words are 128.
        EXPECT_TRUE(phase(from_keep ? "moving redundant clauses of 160 bytes to the end"
                                    : "moving redundant clauses of 128 bytes to the end"));
        EXPECT_TRUE(watched_twice(*s));
        // Nothing in front any more: the next collection moves nothing.
        ASSERT_TRUE(s->sparse_collect(false, s->first_reducible));
        EXPECT_EQ(s->statistics.get(stat_id::moved), 1u);
    }
}

TEST_F(KsatCollect, OnlyGarbageLeavesAnEmptyArena) {
    for (const bool dense : {false, true}) {
        SCOPED_TRACE(dense ? "dense" : "sparse");
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {4, 5, 6, 7}}));
        // The clause of 3 literals takes words 0 and 1, so the second clause is at word 2. Their
        // 32 and 48 bytes make up the 80 bytes reported below.
        for (const uint32_t ref : {0u, 2u}) {
            clause* c = s->ksat_dereference_clause(ref);
            s->mark_clause_as_garbage(c);
            s->statistics.add(stat_id::arena_garbage, kis::clause_bytes(kis::allocated_size(c)));
        }
        take();
        if (dense) {
            // The dense collector works without large watches, so they are flushed and `watching`
            // is cleared before it runs. The sparse one updates the watches itself.
            s->ksat_flush_large_watches();
            s->watching = false;
            s->dense_collect();
        } else {
            ASSERT_TRUE(s->sparse_collect(false, 0));
        }
        EXPECT_EQ(s->arena.size(), 0u);
        // An empty arena still keeps a capacity of one word, the smallest one shrinking can leave.
        EXPECT_EQ(s->arena.capacity(), 1u);
        EXPECT_EQ(s->first_reducible, INVALID_LIT);
        EXPECT_EQ(s->last_irredundant, INVALID_LIT);
        EXPECT_EQ(s->statistics.get(stat_id::clauses_deleted), 2u);
        EXPECT_EQ(s->statistics.get(stat_id::arena_garbage), 0u);
        EXPECT_EQ(s->statistics.get(dense ? stat_id::dense_garbage_colls : stat_id::sparse_garbage_colls), 1u);
        EXPECT_TRUE(phase(dense ? "flushed <2> large garbage clauses" : "flushed 2 large garbage clauses 100%"));
        EXPECT_TRUE(phase("collected 80 bytes in total"));
        EXPECT_TRUE(phase("shrunken arena from <"));
        for (const kis::watch_block& b : s->watches) EXPECT_EQ(b.size, 0u);
    }
}

TEST_F(KsatCollect, QuietAndMetrics) {
    struct row {
        bool quiet, metrics, dense;
        bool texts;
        uint64_t collected;
    };
    // The text depends on quiet mode in both collectors, but the metric does not behave alike.
    // With metrics on, the sparse collector adds the 32 bytes only when it is not quiet, while the
    // dense one adds them in quiet mode too.
    const row rows[] = {
        {false, true, false, true, 32}, {true, true, false, false, 0}, {false, false, false, true, 0},
        {false, true, true, true, 32},  {true, true, true, false, 32},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.dense ? "dense" : "sparse") + (r.quiet ? " quiet" : "") +
                     (r.metrics ? " metrics" : ""));
        params().set_bool(P::quiet_mode_use, r.quiet);
        params().set_bool(P::metrics_use, r.metrics);
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {4, 5, 6}}));
        s->mark_clause_as_garbage(s->ksat_dereference_clause(0));
        take();
        if (r.dense) {
            s->ksat_flush_large_watches();
            s->watching = false;
            s->dense_collect();
        } else {
            ASSERT_TRUE(s->sparse_collect(false, 0));
        }
        // The garbage counter was not raised in this test, so the 32 bytes come from the words the
        // arena really lost.
        EXPECT_EQ(s->statistics.get(stat_id::allocated_collected), r.collected);
        EXPECT_EQ(has(take(bh::logs::info), "collected 32 bytes in total"), r.texts);
        EXPECT_EQ(arena_clauses(*s), (std::vector<std::vector<int>>{{4, 5, 6}}));
    }
}

// Compaction runs inside the sweep: leftovers of two literals are watched
// under the new numbers, and the clauses of a variable that gets no new number
// leave once, whichever side of a binary clause it is.
TEST_F(KsatCollect, CompactionInTheSweep) {
    for (const int inactive : {1, 2}) {
        SCOPED_TRACE(inactive);
        auto s = fresh();
        const clause_list f = {{1, 2}, {3, -4, 5}, {-3, 6, 7}, {1, 8, 9}, {10, 11, 12}, {-10, 11, 12}};
        ASSERT_TRUE(add_all(*s, f));
        // With 3 true, (3 -4 5) is satisfied and (-3 6 7) shrinks to two literals during the
        // sweep, at the moment when the variables are renumbered.
        root_unit(*s, 3);
        ASSERT_EQ(s->propagate_trail(), nullptr);
        // Deactivating a variable by hand leaves it without a value and without a new number.
        // Taking 1 and then 2 puts the dropped variable on either side of the binary (1 2), and
        // only for 1 is a large clause affected as well.
        s->deactivate_variable(lit(*s, inactive) / 2);
        const uint64_t irredundant = s->statistics.get(stat_id::clauses_irredundant);
        take();
        ASSERT_TRUE(s->compact_variables());
        EXPECT_EQ(s->statistics.get(stat_id::compacted), 1u);
        // (1 2) deleted once; (1 8 9) dropped for inactive 1; (3 -4 5) satisfied.
        const bool one = inactive == 1;
        EXPECT_EQ(s->statistics.get(stat_id::clauses_deleted), 1u);
        // For 1, the clauses (1 2), (1 8 9) and (3 -4 5) go, and for 2, just (1 2) and (3 -4 5).
        // The warning is about the large clause that was dropped, so it is expected for 1 alone.
        EXPECT_EQ(s->statistics.get(stat_id::clauses_irredundant), irredundant - (one ? 3u : 2u));
        EXPECT_EQ(has(take(bh::logs::warning), "compacting: clause with a dropped variable removed"), one);
        // (-3 6 7) is the binary (6 7) under the new numbering.
        EXPECT_TRUE(s->has_binary(lit(*s, 6), lit(*s, 7)));
        EXPECT_LT(lit(*s, 6) / 2, s->vars);
        EXPECT_TRUE(watched_twice(*s));
        // Twelve variables were imported and the dropped one is gone, which leaves 11.
        EXPECT_EQ(s->vars, 11u);  // the fixed 3 stays as the shared fixed variable
        // Every table is cut to the new count, without spare room.
        EXPECT_EQ(s->size, s->vars);
        for (const size_t n : {s->flags.size(), s->flags.capacity(), s->saved_phases.size(), s->best_phases.size(),
                               s->queue_links.size(), s->export_table.size()})
            EXPECT_EQ(n, s->vars);
        // These tables are indexed by literal and need two entries per variable, unlike the ones
        // above.
        for (const size_t n : {s->values.size(), s->values.capacity(), s->marks.size(), s->watches.size()})
            EXPECT_EQ(n, 2 * s->vars);
        ASSERT_EQ(static_cast<int>(s->ksat_solve()), 10);
        for (const auto& c : f) {
            // The model is checked without model_ok() because clauses starting with 1 or 3 are not
            // part of the remaining search. The clause (-3 6 7) starts with -3 and is still
            // checked, so 6 or 7 must be true.
            if (c[0] == 1 || c[0] == 3) continue;  // their variables left the search
            bool sat = false;
            for (int l : c) sat = sat || s->value_of_external_literal(l) == l;
            EXPECT_TRUE(sat) << c[0];
        }
    }
}

// The reduction compacts once more than compact_lim percent of the variables
// are inactive, and then sweeps from the arena's start.
TEST_F(KsatCollect, ReductionCompactsPastTheInactiveLimit) {
    for (const int fixed : {1, 3}) {
        SCOPED_TRACE(fixed);
        auto s = fresh();
        clause_list f;
        // Builds ten clauses with positive literals over 20 variables, linked in a ring: (1 2 3),
        // (3 4 5) and so on up to (19 20 2), as 19 % 19 + 2 is 2. Setting everything to true
        // satisfies them, so the answer is known.
        for (int v = 1; v <= 20; v += 2) f.push_back({v, v + 1, v % 19 + 2});
        ASSERT_TRUE(add_all(*s, f));
        // Learned clauses of glue 5, used as the learner marks them.
        for (int k = 0; k < 4; ++k) s->ksat_dereference_clause(store(*s, true, 5, {1 + k, 5 + k, 9 + k, 13 + k}))->used = 2;
        // Fixes 19, or 19, 18 and 17, as root units. That is 1 of 20 variables or 3 of 20, which
        // lie on either side of the limit.
        for (int v = 1; v <= fixed; ++v) root_unit(*s, 20 - v);
        ASSERT_EQ(s->propagate_trail(), nullptr);
        // The position is read before the reduction, because the compacting run renumbers and
        // moves clauses.
        const uint32_t first = s->first_reducible;
        ASSERT_NE(first, INVALID_LIT);
        take();
        EXPECT_EQ(static_cast<int>(s->ksat_reduce()), 0);
        const std::vector<std::string> said = take(bh::logs::info);
        const bool compacts = fixed == 3;  // 15% > 10%, 5% is not
        EXPECT_EQ(s->statistics.get(stat_id::compacted), compacts ? 1u : 0u);
        EXPECT_TRUE(has(said, "reducing clauses after offset <" + std::to_string(compacts ? 0u : first) + "> in arena"));
        // Of the three fixed variables one stays to stand for them, so 20 - 3 + 1 = 18 remain.
        EXPECT_EQ(s->vars, compacts ? 18u : 20u);
        EXPECT_TRUE(watched_twice(*s));
        ASSERT_EQ(static_cast<int>(s->ksat_solve()), 10);
        EXPECT_TRUE(model_ok(*s, f));
    }
}

TEST_F(KsatCollect, UpdateLargeReason) {
    auto s = fresh();
    ASSERT_TRUE(add_all(*s, {{1, 2, 3}, {4, 5, 6}}));
    clause* c = s->ksat_dereference_clause(2);
    c->set(kis::clause_flags::reason, true);
    const uint32_t v = lit(*s, 5) / 2;
    // The record starts with the reference of the other clause, so a correct update is visible as
    // a change from 0 to 2.
    s->assigned_records[v].reason = 0;
    // Without a forced literal there is no record to update, so the call reports an error and
    // leaves the reason flag set. With literal 5 it stores the clause's present reference and
    // clears the flag, which marks the clause as done.
    s->update_large_reason(INVALID_LIT, c);
    EXPECT_EQ(take(bh::logs::error), std::vector<std::string>{"update_large_reason: forced == INVALID_LIT(-1) "});
    EXPECT_TRUE(c->reason());
    s->update_large_reason(lit(*s, 5), c);
    EXPECT_EQ(s->assigned_records[v].reason, 2u);
    EXPECT_FALSE(c->reason());
}

// Whole runs that reduce and compact at every chance, with the checker on
// (every derived clause must follow by unit propagation): small formulas
// agree with brute force, larger ones give checked models or checked
// refutations, and the checker never objects.
TEST_F(KsatCollect, FrequentCollectionAndCompactionKeepAnswersRight) {
    params().set_bool(P::quiet_mode_use, true);
    params().set_bool(P::debug_mode_use, true);
    params().set_int64(P::check_level, 1);
    // The short intervals make reductions frequent even in small runs, and a limit of 0 percent
    // lets any inactive variable lead to a compaction. The parameters are set before the loop
    // because each round makes its own solver.
    params().set_int64(P::reduce_init_interval, 10);
    params().set_int64(P::reduce_interval, 2);
    params().set_int64(P::compact_lim, 0);
    std::mt19937 rng(41);
    int sat = 0, unsat = 0;
    uint64_t reductions = 0, compactions = 0, moved = 0;
    for (int round = 0; round < 48; ++round) {
        // Even rounds use 14 to 20 variables, few enough for brute_force() to try every
        // assignment. Odd rounds use 61 to 107, where only the model or the checker can confirm
        // the answer. The ratio of 4.26 clauses per variable is near the threshold of random
        // 3-SAT, so both answers turn up.
        const bool small = round % 2 == 0;
        const int vars = small ? 14 + round % 8 : 60 + round;
        clause_list f = random_3sat(rng, vars, static_cast<int>(vars * 4.26));
        // A few units make root-level cleaning and compaction do something.
        for (int k = 0; k < round % 4; ++k) f.push_back({(k + 1) * (k % 2 ? -1 : 1)});
        auto s = fresh();
        ASSERT_TRUE(add_all(*s, f));
        take();
        const int r = static_cast<int>(s->ksat_solve());
        ASSERT_TRUE(r == 10 || r == 20) << round;
        if (small) {
            EXPECT_EQ(r == 10, brute_force(f, vars)) << round;
        }
        if (r == 10) {
            EXPECT_TRUE(model_ok(*s, f)) << round;
            ++sat;
        } else {
            ++unsat;
        }
        reductions += s->statistics.get(stat_id::reductions);
        compactions += s->statistics.get(stat_id::compacted);
        moved += s->statistics.get(stat_id::moved);
        EXPECT_TRUE(take(bh::logs::error).empty()) << round;
        const std::vector<std::string> warnings = take(bh::logs::warning);
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(warnings.empty()) << round << ": " << warnings.front();
    }
    // These lower bounds keep the test meaningful: without them it would still pass if nearly all
    // formulas had the same answer, or if the collections it is meant to exercise hardly ever ran.
    EXPECT_GT(sat, 5);
    EXPECT_GT(unsat, 5);
    EXPECT_GT(reductions, 200u);
    EXPECT_GT(compactions, 10u);
}

}  // namespace
