/*
 * Exercises the solver's proof output and its built-in proof checker by driving solver instances
 * directly and comparing files, counters and log entries. Bare instances have their variable
 * tables filled by hand, so calls start from a known state with no formula loaded. On the writing
 * side, lines go into a proof file that is read back after the proof is released. On the checking
 * side, originals and derived lines go in, and return values, stored clauses and the log show the
 * verdict. A final case runs the complete algorithm and replays its proof against the formula. Log
 * comparisons need earlier entries drained first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ksat_bench_util.h"
#include "ksat_test_proof.h"
#include "ksat_test_support.h"
#include "ksat_test_util.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "sat/ksat/proof/checker.h"
#include "sat/ksat/proof/proof.h"
#include "support/scratch_files.h"

namespace {

using namespace ksat_test;
namespace P = kis::params;

// Internal literal of a DIMACS literal when variable v is internal v - 1.
uint32_t in(int e) { return e > 0 ? 2u * static_cast<uint32_t>(e - 1) : 2u * static_cast<uint32_t>(-e - 1) + 1; }

class KsatProof : public KsatFixture {
protected:
    bh::testing::scratch_files scratch_;
    // An instance of n variables (internal v is external v + 1), all unassigned.
    std::unique_ptr<kis::ksat_solver> instance(uint32_t n) {
        // The tables are filled here because no formula is read. DIMACS numbers start at 1, so
        // import_table has n + 1 entries and index 0 stays zero. An import entry carries the
        // positive internal literal beside its flag: with n = 3, external 3 becomes literal 4.
        auto s = make_instance();
        s->vars = n;
        s->export_table.resize(n);
        s->import_table.assign(n + 1, 0);
        for (uint32_t v = 0; v < n; ++v) {
            s->export_table[v] = static_cast<int32_t>(v + 1);
            s->import_table[v + 1] = kis::import_bits::imported | (2 * v);
        }
        // One value per literal, not per variable, with 0 for unassigned. A test that assigns a
        // variable must write both of its entries, with opposite signs.
        s->values.assign(2ull * n, 0);
        s->assigned_records.resize(n);
        return s;
    }
    std::string path(const char* tag) {
        return scratch_.add(::testing::TempDir() + "ksat_proof_" + std::to_string(::getpid()) + "_" + tag);
    }
    // Installs a new proof object, so its line counters start at zero. A failed ASSERT_TRUE ends
    // only this helper; the calling test runs on.
    void open(kis::ksat_solver& s, const std::string& file, bool binary) {
        s.proof_use = true;
        s.proof = std::make_shared<kis::proof_t>(&s);
        ASSERT_TRUE(s.proof->init(file, binary));
    }
};

// Writes fixed lines in both encodings and compares the whole files. In binary, a literal e is
// coded as 2 * |e|, plus 1 when negative, in groups of seven bits, lowest first. So 100 gives 200
// and takes two bytes, and 64 gives 128, the smallest code that needs a second byte.
TEST_F(KsatProof, BinaryAndTextEncodings) {
    auto s = instance(100);
    const std::string bin = path("a.bin");
    open(*s, bin, true);
    const uint32_t pair[] = {in(1), in(-2)};
    s->proof_add_clause_literals(2, pair);
    s->proof_add_unit(in(100));
    s->proof_add_unit(in(64));
    const int32_t minus_one[] = {-1};
    s->proof_delete_external(1, minus_one);
    s->proof_add_clause_literals(0, nullptr);
    s->release_proof();
    EXPECT_EQ(s->proof, nullptr);
    // The length 17 is passed explicitly because the expected bytes contain zeros, and a plain C
    // string would end at the first one. The five lines take 4 + 4 + 4 + 3 + 2 bytes.
    EXPECT_EQ(read_file(bin), std::string("\x61\x02\x05\x00"
                                          "\x61\xC8\x01\x00"
                                          "\x61\x80\x01\x00"
                                          "\x64\x03\x00"
                                          "\x61\x00",
                                          17));

    const std::string txt = path("a.txt");
    open(*s, txt, false);
    s->proof_add_clause_literals(2, pair);
    // The literals are held back until the next call decides between deletion and addition. The
    // proof_add_line that follows the deletion finds nothing pending and writes a lone 0, the
    // empty clause, so ending a line also clears the pending literals.
    s->proof_add_literals(2, pair);
    s->proof_delete_line();
    s->proof_add_line();
    // Strengthening (1 2 3) by removing 2, with 3 false at level 0 and kept.
    s->values[in(3)] = -1;
    s->values[in(-3)] = 1;
    const uint32_t ref = s->arena.allocate_clause(3);
    kis::clause* c = s->ksat_unchecked_dereference_clause(ref);
    c->size = 3;
    c->set_lit(0, in(1));
    c->set_lit(1, in(2));
    c->set_lit(2, in(3));
    // The second argument is the literal to drop, the third one to keep whatever its value. The
    // short clause is written before the old one is deleted, because its derivation needs the old
    // one: 1 3 0 comes first, then d 1 2 3 0.
    s->proof_add_clause(c, in(2), in(3));
    // Without the kept literal a root-false literal is left out.
    s->proof_add_clause(c, in(2), in(1));
    EXPECT_EQ(s->proof->added, 4u);
    EXPECT_EQ(s->proof->deleted, 3u);
    EXPECT_EQ(s->proof->lines, 7u);
    s->release_proof();
    EXPECT_EQ(read_file(txt), "1 -2 0\nd 1 -2 0\n0\n1 3 0\nd 1 2 3 0\n1 0\nd 1 2 3 0\n");
}

// A failed init leaves the proof object in place but without a file to write to. Later add calls
// then do nothing and the line count stays 0.
TEST_F(KsatProof, UnopenablePathWritesNothing) {
    auto s = instance(3);
    s->proof_use = true;
    s->proof = std::make_shared<kis::proof_t>(s.get());
    // A path below a regular file cannot be opened.
    const std::string plain = path("plain");
    std::ofstream(plain) << "x";
    const std::string bad = plain + "/file.drat";
    EXPECT_FALSE(s->proof->init(bad, false));
    EXPECT_TRUE(logged("Failed to open proof file <" + bad + "> for writing", bh::logs::error));
    EXPECT_FALSE(s->proof_written());
    s->proof_add_unit(in(1));
    s->proof_add_clause_literals(1, std::vector<uint32_t>{in(2)}.data());
    EXPECT_EQ(s->proof->lines, 0u);
    s->release_proof();
}

// The expected figures follow from 10 added and 5 deleted lines. Literals are 10 * 3 + 5 * 2 = 40,
// and 40 / 15 = 2.67 per line. With its newline, 1 2 -3 0 takes 9 bytes and d 1 2 0 takes 8, so
// the file holds 90 + 40 = 130 bytes.
TEST_F(KsatProof, StatisticsRows) {
    auto s = instance(3);
    const std::string file = path("stats.txt");
    open(*s, file, false);
    const uint32_t lits[] = {in(1), in(2), in(-3)};
    for (int i = 0; i < 10; ++i) s->proof_add_clause_literals(3, lits);
    for (int i = 0; i < 5; ++i) s->proof_delete_external(2, std::vector<int32_t>{1, 2}.data());
    s->proof->file->flush();
    take();
    s->print_proof_statistics();
    const std::vector<std::string> expected = {
        "------------------------------ [section = proof]      ------------------------------ [id = 0]",
        "proof_added             :         10          67 %         per line [counter]",
        "proof_bytes             :        130           0 MB                 [counter]",
        "proof_deleted           :          5          33 %         per line [counter]",
        "proof_lines             :         15          15 %                  [counter]",
        "proof_literals          :         40           2.67        per line [counter]",
    };
    EXPECT_EQ(take(), expected);
    s->quiet = true;
    s->print_proof_statistics();
    EXPECT_TRUE(take().empty());
    s->release_proof();
}

// Round trip: random lines are written, decoded and compared with a list kept on the side. Lines
// have 0 to 5 literals and may hold a literal twice or with its negation, so the writer must keep
// order and duplicates as given.
TEST_F(KsatProof, FilesDecodeToTheLinesWritten) {
    std::mt19937 rng(7);
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        auto s = instance(5000);
        const std::string file = path(binary ? "r.bin" : "r.txt");
        open(*s, file, binary);
        proof_lines written;
        for (int i = 0; i < 2000; ++i) {
            std::vector<uint32_t> lits(rng() % 6);
            std::vector<int> ext;
            for (uint32_t& l : lits) {
                l = static_cast<uint32_t>(rng() % 10000);
                ext.push_back((l & 1) ? -static_cast<int>(l / 2 + 1) : static_cast<int>(l / 2 + 1));
            }
            const bool deleted = rng() % 3 == 0;
            s->proof_add_literals(lits.size(), lits.data());
            if (deleted) s->proof_delete_line();
            else s->proof_add_line();
            written.push_back({deleted, ext});
        }
        s->release_proof();
        const std::string bytes = read_file(file);
        EXPECT_EQ(binary ? decode_binary(bytes) : decode_text(bytes), written);
    }
}

class KsatChecker : public KsatProof {
protected:
    // Both parameters are set before the instance is made, and checker_init runs last, when the
    // variable count is in place. Debug mode alone creates a checker that checks nothing.
    std::unique_ptr<kis::ksat_solver> checking(uint32_t n) {
        params().set_bool(P::debug_mode_use, true);
        params().set_int64(P::check_level, 2);
        auto s = instance(n);
        s->checker_init();
        return s;
    }
    void original(kis::ksat_solver& s, std::vector<int32_t> lits) { s.checker_add_original(lits.size(), lits.data()); }
};

// Without debug mode there is no checker object, and the add calls return true, so a caller cannot
// take the absence for a failed check. With debug mode but no check level set, the object exists,
// yet a line passes without being counted.
TEST_F(KsatChecker, OffOutsideDebugModeOrWithoutTheCheckSwitch) {
    auto s = instance(3);
    s->checker_init();
    EXPECT_EQ(s->checker, nullptr);
    const uint32_t lits[] = {in(1), in(-2)};
    EXPECT_TRUE(s->checker_add_literals(2, lits));
    EXPECT_TRUE(s->checker_add_empty());
    params().set_bool(P::debug_mode_use, true);
    auto t = instance(3);
    t->checker_init();
    ASSERT_NE(t->checker, nullptr);
    EXPECT_TRUE(t->checker_add_literals(2, lits));
    EXPECT_EQ(t->checker->checked, 0u);
    EXPECT_EQ(t->checker->vars, 0u);
    // Drawn from the instance's generator as it stands, not reseeded: equal
    // states give equal nonces, another state others; every nonce is odd.
    auto u = instance(3), v = instance(3), w = instance(3);
    // The seeds are set before checker_init because that call draws the nonces.
    u->random->engine.seed(7);
    v->random->engine.seed(7);
    w->random->engine.seed(8);
    u->checker_init();
    v->checker_init();
    w->checker_init();
    EXPECT_EQ(u->checker->nonces, v->checker->nonces);
    EXPECT_NE(u->checker->nonces, w->checker->nonces);
    for (uint32_t x : u->checker->nonces) EXPECT_EQ(x & 1u, 1u);
}

TEST_F(KsatChecker, ChecksStoresAndRemovals) {
    auto s = checking(4);
    take();
    // Not implied: reported with DIMACS literals in line order.
    const uint32_t lits[] = {in(1), in(-2)};
    EXPECT_FALSE(s->checker_add_literals(2, lits));
    EXPECT_EQ(take(bh::logs::warning), std::vector<std::string>{"Failed to check clause: { 1 -2 }"});
    EXPECT_EQ(s->checker->failed, 1u);
    // It is stored all the same.
    EXPECT_EQ(s->checker->lines, 1u);

    // Twice added: held twice, as a proof holds it; each copy can go once.
    original(*s, {3, 4});
    original(*s, {4, 3});
    kis::checker_t& c = *s->checker;
    EXPECT_EQ(c.lines, 3u);
    EXPECT_EQ(c.added, 3u);
    EXPECT_EQ(c.unchecked, 2u);
    EXPECT_EQ(c.table.size(), 3u);
    EXPECT_EQ(c.watches[in(3)].size(), 2u);
    EXPECT_EQ(c.watches[in(4)].size(), 2u);
    const int32_t three_four[] = {3, 4};
    EXPECT_TRUE(s->checker_remove_external(2, three_four));
    EXPECT_EQ(c.table.size(), 2u);
    EXPECT_EQ(c.watches[in(3)].size(), 1u);
    EXPECT_EQ(c.lines, 2u);
    EXPECT_TRUE(s->checker_remove_external(2, three_four));
    EXPECT_EQ(c.table.size(), 1u);
    EXPECT_EQ(c.watches[in(3)].size(), 0u);
    EXPECT_EQ(c.lines, 1u);
    // A search visits every stored line: each one that does not match is a collision.
    const uint64_t collisions = c.collisions, searches = c.searches;
    // Both copies are gone, so the search ends without a match. The one clause left is (1 -2),
    // which is passed over and accounts for the single collision.
    EXPECT_FALSE(s->checker_remove_external(2, three_four));
    EXPECT_EQ(c.searches, searches + 1);
    EXPECT_EQ(c.collisions, collisions + c.table.size());
    EXPECT_EQ(take(bh::logs::error),
              std::vector<std::string>{"Error: trying to remove non-existing clause [size = 2]: { 3 4 }"});

    // A derived unit is checked and assigned, not stored.
    original(*s, {1, 2});
    const uint32_t lines = c.lines;
    // With 1 assumed false, (1 2) forces 2 and (1 -2) forces its negation, so the unit is implied.
    // The second clause is the line that failed above; being stored, it still takes part in
    // propagation.
    EXPECT_TRUE(s->checker_add_unit(in(1)));
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ(c.values[in(1)], 1);
    // A clause true at the root is redundant: removing it leaves the table.
    const size_t before = c.table.size();
    const int32_t one_two[] = {1, 2};
    EXPECT_TRUE(s->checker_remove_external(2, one_two));
    EXPECT_EQ(c.table.size(), before);
    // Units that cannot be removed.
    const int32_t minus_one[] = {-1};
    const int32_t four[] = {4};
    EXPECT_FALSE(s->checker_remove_external(1, minus_one));
    EXPECT_FALSE(s->checker_remove_external(1, four));
    EXPECT_FALSE(s->checker_remove_external(0, nullptr));
    EXPECT_EQ(take(bh::logs::critical),
              (std::vector<std::string>{"consistent checker can not remove falsified unit -1",
                                        "checker can not remove unassigned unit 4",
                                        "checker can not remove empty checker clause"}));

    // A clause whose literals are all false at the root makes the checker inconsistent.
    original(*s, {-1});
    EXPECT_TRUE(c.inconsistent);
    // The clause holds the true literal 1, yet the call returns false: an inconsistent checker
    // rejects lines whatever they contain.
    EXPECT_FALSE(s->checker_add_literals(2, lits));
    EXPECT_TRUE(take(bh::logs::warning).empty());
    take();
    s->checker_print_statistics(true);
    const auto printed = take(bh::logs::info);
    ASSERT_EQ(printed.size(), 7u);
    EXPECT_EQ(printed[0].rfind("checker_added ", 0), 0u);
    EXPECT_EQ(printed[6].rfind("checker_unchecked ", 0), 0u);
    s->checker_print_statistics(false);
    EXPECT_EQ(take(bh::logs::info).size(), 5u);
    s->checker_release();
    EXPECT_EQ(s->checker, nullptr);
}

// Separates the two stages of a refutation. Unit 1 is implied because (1 2) and (1 -2) clash once
// 1 is false, but assigning it leaves the checker consistent. Checking the empty clause then
// propagates 1, and (-1 3) and (-1 -3) clash.
TEST_F(KsatChecker, DerivedEmptyClause) {
    auto s = checking(3);
    original(*s, {1, 2});
    original(*s, {1, -2});
    original(*s, {-1, 3});
    original(*s, {-1, -3});
    take();
    EXPECT_TRUE(s->checker_add_unit(in(1)));
    EXPECT_FALSE(s->checker->inconsistent);
    // The conflict of the root propagation proves the empty clause.
    EXPECT_TRUE(s->checker_add_empty());
    EXPECT_TRUE(s->checker->inconsistent);
    EXPECT_TRUE(take(bh::logs::warning).empty());
    // From then on every check fails quietly and every removal is redundant.
    const uint32_t lits[] = {in(2), in(3)};
    EXPECT_FALSE(s->checker_add_literals(2, lits));
    const int32_t one_two[] = {1, 2};
    EXPECT_TRUE(s->checker_remove_external(2, one_two));
    EXPECT_EQ(s->checker->removed, 0u);
    EXPECT_TRUE(take(bh::logs::warning).empty());
    EXPECT_TRUE(take(bh::logs::error).empty());
}

TEST_F(KsatChecker, StrengtheningAddsTheShortClauseAndRemovesTheOld) {
    auto s = checking(3);
    original(*s, {1, 2, 3});
    original(*s, {-3});
    // Solver and checker hold separate values. The original -3 went to the checker alone, so the
    // solver's side is set by hand to match.
    s->values[in(3)] = -1;
    s->values[in(-3)] = 1;
    const uint32_t ref = s->arena.allocate_clause(3);
    kis::clause* cl = s->ksat_unchecked_dereference_clause(ref);
    cl->size = 3;
    cl->set_lit(0, in(1));
    cl->set_lit(1, in(2));
    cl->set_lit(2, in(3));
    take();
    // (1 2) is implied by (1 2 3) and -3.
    EXPECT_TRUE(s->checker_add_clause(cl, in(3), in(1)));
    EXPECT_TRUE(take(bh::logs::warning).empty());
    EXPECT_TRUE(take(bh::logs::error).empty());
    EXPECT_EQ(s->checker->removed, 1u);
    // (1) alone is not.
    EXPECT_FALSE(s->checker_add_clause(cl, in(2), in(1)));
    EXPECT_EQ(take(bh::logs::warning), std::vector<std::string>{"Failed to check clause: { 1 }"});
}

// check_line against plain unit propagation on the original clauses.
bool reference_implied(const std::vector<std::vector<int>>& clauses, const std::vector<int>& line, int n) {
    // Independent reference: the line's literals are assumed false and all clauses are rescanned,
    // without watches, until a conflict or a fixpoint. For clauses (1 2) and (1 -2) and line (1),
    // 1 becomes false, 2 becomes true and the second clause has no literal left, so the result is
    // true.
    std::vector<int> value(static_cast<size_t>(n) + 1, 0);
    auto val = [&](int x) { return x > 0 ? value[x] : -value[-x]; };
    // A literal that already reads as true makes the line a tautology, which is implied: in (1
    // -1), the first literal sets variable 1 to false and the second is then true. A repeated
    // literal reads as false and changes nothing.
    for (int x : line)
        if (val(x) == 0) value[std::abs(x)] = x > 0 ? -1 : 1;
        else if (val(x) > 0) return true;
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& c : clauses) {
            int unassigned = 0, last = 0;
            bool sat = false;
            // Collects distinct unassigned literals, so that (2 2) counts as a unit clause rather
            // than as one with two free literals.
            std::vector<int> open;
            for (int x : c) {
                if (val(x) > 0) sat = true;
                else if (val(x) == 0 && std::find(open.begin(), open.end(), x) == open.end()) open.push_back(x);
            }
            unassigned = static_cast<int>(open.size());
            if (!open.empty()) last = open.back();
            if (sat) continue;
            if (unassigned == 0) return true;
            if (unassigned == 1) {
                value[std::abs(last)] = last > 0 ? 1 : -1;
                changed = true;
            }
        }
    }
    return false;
}

int random_literal(std::mt19937& rng, int n) {
    const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    return rng() & 1 ? v : -v;
}

// Formulas have 2 to 10 variables and up to 3 * n - 1 clauses of 1 to 3 literals. Literals are
// drawn independently, so duplicates and opposite pairs occur in clauses and lines.
TEST_F(KsatChecker, CheckLineAgreesWithUnitPropagation) {
    std::mt19937 rng(99);
    int compared = 0, implied = 0;
    for (int round = 0; round < 300; ++round) {
        const int n = 2 + static_cast<int>(rng() % 9);
        auto s = checking(static_cast<uint32_t>(n));
        std::vector<std::vector<int>> clauses;
        const int m = static_cast<int>(rng() % (3 * n));
        for (int i = 0; i < m; ++i) {
            std::vector<int> c;
            const int k = 1 + static_cast<int>(rng() % 3);
            for (int j = 0; j < k; ++j) c.push_back(random_literal(rng, n));
            clauses.push_back(c);
            s->checker_add_original(c.size(), c.data());
        }
        if (s->checker->inconsistent) continue;
        // The queried lines are checked but not added, so the checker's formula stays equal to
        // clauses. The flag is tested again on each pass because an inconsistent checker fails
        // lines regardless of their content.
        for (int q = 0; q < 20 && !s->checker->inconsistent; ++q) {
            std::vector<int> line;
            const int k = static_cast<int>(rng() % 4);
            for (int j = 0; j < k; ++j) line.push_back(random_literal(rng, n));
            // check_line takes no argument and works on the literals this import leaves in the
            // instance, so the import must come first.
            ASSERT_TRUE(s->import_external_literals(line.size(), line.data()));
            const bool expect = reference_implied(clauses, line, n);
            std::string text;
            for (const auto& c : clauses) {
                for (int x : c) text += std::to_string(x) + " ";
                text += "0\n";
            }
            text += "line:";
            for (int x : line) text += " " + std::to_string(x);
            EXPECT_EQ(s->check_line(), expect) << "round " << round << " query " << q << "\n" << text;
            ++compared;
            implied += expect;
        }
    }
    // Keeps the comparison from passing on too few cases: implied and not implied lines must each
    // occur more than 200 times.
    EXPECT_GT(compared, 2000);
    EXPECT_GT(implied, 200);
    EXPECT_LT(implied, compared - 200);
}

TEST_F(KsatChecker, ModelCheck) {
    auto s = checking(3);
    EXPECT_TRUE(s->ksat_check_satisfying_assignment());
    EXPECT_TRUE(logged("Assignment satisfies all original clauses = 0", bh::logs::info));
    // Clauses stand one after another, each closed by 0: (1 -2), (2 3) and the tautology (3 -3).
    // Under 1, -2, -3 the second one fails and is reported as <2>, so the index counts from 1.
    s->original_literals = {1, -2, 0, 2, 3, 0, 3, -3, 0};
    auto set = [&](int e) {
        s->values[in(e)] = 1;
        s->values[in(-e)] = -1;
    };
    set(1);
    set(-2);
    set(-3);
    take();
    EXPECT_FALSE(s->ksat_check_satisfying_assignment());
    EXPECT_EQ(take(bh::logs::error), std::vector<std::string>{"Error: unsatisfied clause (index = <2>): { 2 3 }"});
    set(3);
    EXPECT_TRUE(s->ksat_check_satisfying_assignment());
    EXPECT_TRUE(logged("Assignment satisfies all original clauses = 3", bh::logs::info));
    // An eliminated variable takes its value from the eliminated values.
    s->original_literals = {-4, 0};
    // The table had entries 0 to 3, so this one belongs to external variable 4. With the
    // eliminated flag, the low bits select a slot of eliminated_values: slot 0 holding -1 makes 4
    // false and (-4) true.
    s->import_table.push_back(kis::import_bits::imported | kis::import_bits::eliminated | 0u);
    s->eliminated_values = {-1};
    EXPECT_TRUE(s->ksat_check_satisfying_assignment());
    s->eliminated_values = {1};
    EXPECT_FALSE(s->ksat_check_satisfying_assignment());
    // A variable never imported is no help.
    s->original_literals = {9, 0};
    EXPECT_FALSE(s->ksat_check_satisfying_assignment());
    // Outside debug mode nothing is checked.
    s->debug_mode = false;
    EXPECT_TRUE(s->ksat_check_satisfying_assignment());
}

// bench_ksat counts its errors where they are found, its log being off: the
// lines the checker could not derive, and a model that breaks a clause of the
// file or fails the instance's own check.
TEST_F(KsatChecker, BenchCountsFailedLinesAndBadModels) {
    cap.services().log_manager.set_file_output(false);
    auto s = checking(3);
    EXPECT_EQ(ksat_bench::checker_failures(*s), 0u);
    const uint32_t lits[] = {in(1), in(-2)};
    EXPECT_FALSE(s->checker_add_literals(2, lits));
    EXPECT_FALSE(s->checker_add_unit(in(3)));
    EXPECT_EQ(ksat_bench::checker_failures(*s), 2u);

    for (const int e : {1, -2, -3}) {
        s->values[in(e)] = 1;
        s->values[in(-e)] = -1;
    }
    // The model 1, -2, -3 satisfies this clause, so the cases below are decided by the file's
    // clauses alone; (2 3) and (-1) are false under it.
    s->original_literals = {1, 0};
    struct model_case {
        std::vector<int> file;
        bool holds;
    };
    const model_case cases[] = {{{1, -2, 0, -3, 0}, true}, {{1, 0, 2, 3, 0}, false}, {{-1, 0}, false}};
    for (const model_case& c : cases) EXPECT_EQ(ksat_bench::model_checks(*s, c.file), c.holds) << c.file.size();
    // The instance's own check breaks it too.
    s->original_literals = {2, 0};
    EXPECT_FALSE(ksat_bench::model_checks(*s, {1, 0}));
    EXPECT_TRUE(cap.messages().empty());
}

// A proof file named through the algorithm reaches every instance of a run,
// is written in either encoding, passes the engine's own checker during the
// run and replays by unit propagation to the empty clause.
TEST_F(KsatProof, RunOfTheAlgorithmWritesAProofThatChecks) {
    params().set_bool(P::quiet_mode_use, true);
    params().set_bool(P::statistics_use, false);
    params().set_bool(P::proof_use, true);
    params().set_bool(P::debug_mode_use, true);
    params().set_int64(P::check_level, 1);
    std::mt19937 rng(5);
    const int vars = 40;
    // 240 clauses over 40 variables is a ratio of 6, well above the value near 4.3 beyond which
    // random 3-SAT formulas are mostly unsatisfiable. A refutation needs such a formula, and the
    // result 20 below confirms it.
    const ksat_test::clause_list cnf = ksat_test::random_3sat(rng, vars, 240);
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string file = path(binary ? "run.bdrat" : "run.drat");
        std::remove(file.c_str());
        kis::ksat_algorithm_impl a;
        ASSERT_TRUE(a.init_memory());
        bh::bh_vector<bh::bh_vector<bh::result_unit>> sets;
        ASSERT_TRUE(a.init_solvers(1, sets));
        a.set_cnf_storage(ksat_test::cnf_store(cnf, vars));
        a.set_proof_output(file, binary ? 0 : -1);
        take();
        ASSERT_EQ(a.app_main(), 20);
        // The engine's checker saw every derived clause of the run.
        ASSERT_EQ(a.solvers.size(), 1u);
        ASSERT_TRUE(a.solvers[0]->checker);
        EXPECT_GT(a.solvers[0]->checker->checked, 10u);
        a.release();
        for (const std::string& m : take(bh::logs::warning)) EXPECT_EQ(m.find("Failed to check"), std::string::npos) << m;
        const std::string bytes = read_file(file);
        ASSERT_FALSE(bytes.empty());
        const proof_lines lines = binary ? decode_binary(bytes) : decode_text(bytes);
        // The replay starts from the formula and the decoded file, so it does not rest on the
        // verdict of the engine's own checker.
        const replay_result r = replay_rup(cnf, lines, vars);
        EXPECT_GT(r.added, 10u);
        EXPECT_EQ(r.failed, 0u);
        EXPECT_TRUE(r.empty);
        ASSERT_FALSE(lines.empty());
        EXPECT_FALSE(lines.back().first);
        EXPECT_TRUE(lines.back().second.empty());
        std::remove(file.c_str());
    }
    // Two instances: one file each, named after the instance.
    const std::string file = path("pair.bdrat");
    kis::ksat_algorithm_impl a;
    ASSERT_TRUE(a.init_memory());
    bh::bh_vector<bh::bh_vector<bh::result_unit>> sets;
    ASSERT_TRUE(a.init_solvers(2, sets));
    a.set_cnf_storage(ksat_test::cnf_store(cnf, vars));
    a.set_proof_output(file, 0);
    ASSERT_EQ(a.app_main(), 20);
    a.release();
    // Each file is replayed alone against the formula, so neither proof may lean on a clause that
    // only the other instance derived.
    for (const char* suffix : {".1", ".2"}) {
        const std::string bytes = read_file(file + suffix);
        EXPECT_FALSE(bytes.empty()) << suffix;
        const replay_result r = replay_rup(cnf, decode_binary(bytes), vars);
        EXPECT_EQ(r.failed, 0u) << suffix;
        std::remove((file + suffix).c_str());
    }
    EXPECT_TRUE(read_file(file).empty());
}

}  // namespace
