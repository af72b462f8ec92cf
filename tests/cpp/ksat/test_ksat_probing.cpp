// Equivalent-literal substitution, the binary backbone, vivification of
// learned clauses, the local-search walker and the warm-up: the edge cases
// driven directly at the root, then whole solves against brute force with
// each technique on and off, the checker and proofs on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "framework/stop_request.h"
#include "ksat_test_util.h"
#include "sat/ksat/engine/walker.h"
#include "sat/ksat/proof/checker.h"
#include "support/scratch_files.h"

namespace {

namespace params = kis::params;
using ksat_test::brute_force;
using ksat_test::clause_list;
using ksat_test::model_ok;
using ksat_test::random_3sat;

// Random 3-SAT with chains of equivalences x_i = +-x_j mixed in.
clause_list random_with_equivalences(std::mt19937& rng, int vars, int clauses, int chains) {
    clause_list out = random_3sat(rng, vars, clauses);
    std::uniform_int_distribution<int> var(1, vars), sign(0, 1);
    for (int k = 0; k < chains; ++k) {
        const int a = var(rng), b = var(rng);
        // An equal pair adds nothing, so fewer than chains pairs can come out. With a == b and s =
        // -1 the two clauses would be (-a -a) and (a a), which no assignment satisfies.
        if (a == b) continue;
        const int s = sign(rng) ? 1 : -1;
        // Together the two clauses say a = s * b. With a = 3, b = 5 and s = -1 they are (-3 -5)
        // and (3 5), so 3 and 5 take opposite values.
        out.push_back({-a, s * b});
        out.push_back({a, -s * b});
    }
    return out;
}

// Loads formulas given in external literals into a fresh solver and reads its state back in the
// same literals, so that a test can call one technique at the root and compare the clauses left
// behind. Parameters, proof_path_ and text_proof_ belong to the fixture and carry over from one
// load to the next within a test.
class KsatProbing : public ksat_test::KsatFixture {
protected:
    void SetUp() override {
        KsatFixture::SetUp();
        // The tests below match log text such as "round 1 removed", so messages stay on here. The
        // whole-solve test at the end turns them down again.
        params().set_bool(params::quiet_mode_use, false);
        params().set_int64(params::log_level, 1);
        params().set_bool(params::statistics_use, false);
    }
    std::unique_ptr<kis::ksat_solver> load(const clause_list& f) {
        auto s = std::make_unique<kis::ksat_solver>();
        // The proof members are read here and not later, so a test has to set them before it calls
        // load.
        s->instance_settings.proof_file_name = proof_path_;
        s->instance_settings.proof_format = text_proof_ ? 0xffffffffu : 0u;
        s->init_solver();
        // A path alone opens no proof: the solver's own proof_use must be on too, which is why the
        // tests with a proof call debug_checks(true) first.
        if (s->proof_use && !proof_path_.empty()) {
            EXPECT_TRUE(s->write_proof());
        }
        // Each clause goes in literal by literal and a 0 closes it, as in DIMACS.
        for (const auto& c : f) {
            for (int l : c) EXPECT_TRUE(s->ksat_add(l));
            EXPECT_TRUE(s->ksat_add(0));
        }
        // Unit clauses take effect here, so a technique called right after load already sees their
        // root values. A formula whose root propagation ends in a conflict does not fit this
        // helper.
        EXPECT_EQ(s->propagate_trail(), nullptr);
        return s;
    }
    static uint32_t lit(kis::ksat_solver& s, int e) {
        // The import table is indexed by the external variable, so e must be nonzero and already
        // added. The lowest bit of an internal literal is its sign: if 3 maps to 4, then -3 maps
        // to 5.
        const uint32_t w = s.import_table[static_cast<size_t>(std::abs(e))] & kis::import_bits::literal_mask;
        return e < 0 ? (w ^ 1u) : w;
    }
    static int ext(kis::ksat_solver& s, uint32_t l) {
        // The inverse of lit: l / 2 is the internal variable and an odd l is negative. If
        // export_table[2] is 3, literal 4 gives 3 and literal 5 gives -3.
        const int e = s.export_table[l / 2];
        return (l & 1) ? -e : e;
    }
    // Every clause the solver holds, in external literals, sorted.
    static clause_list held(kis::ksat_solver& s) {
        // Binary clauses exist only as watch units and larger ones only in the arena, so both
        // places are walked. Learned clauses are included and duplicates are kept.
        clause_list out;
        for (uint32_t l = 0; l < 2 * s.vars; ++l) {
            const kis::watch_block& b = s.watches[l];
            for (uint64_t i = 0; i < b.size; ++i) {
                const kis::watch_unit u = s.watch_store.get(b.first + i);
                // A large clause is watched by two units, the second of which holds its reference.
                // The extra step skips that one, which would otherwise be read as a watch of its
                // own.
                if (!u.binary()) {
                    ++i;
                    continue;
                }
                // A binary clause sits in the blocks of both its literals, and this takes it once.
                // For literals 0 and 3, block 0 holds the value 3 and reports it, while block 3
                // holds 0 and does not.
                if (u.value > l) {
                    std::vector<int> c{ext(s, l), ext(s, u.value)};
                    std::sort(c.begin(), c.end());
                    out.push_back(c);
                }
            }
        }
        for (uint64_t r = 0; r < s.arena.size();) {
            const kis::clause* c = reinterpret_cast<const kis::clause*>(s.arena.begin() + r);
            // The step uses the allocated size, not c->size, because a clause can be shortened in
            // place and still take up its old room. It is made before the garbage test so that the
            // continue moves on to the next clause.
            r += kis::clause_words(kis::allocated_size(c));
            if (c->garbage()) continue;
            std::vector<int> v;
            for (uint32_t i = 0; i < c->size; ++i) v.push_back(ext(s, c->lit(i)));
            std::sort(v.begin(), v.end());
            out.push_back(v);
        }
        // Literals are sorted within a clause and the clauses among themselves, so a test can
        // compare with ==, provided its expected list is written in that same numeric order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The solver is built inside load, so these parameters are set ahead of it in every test that
    // uses them.
    void debug_checks(bool proof_on) {
        params().set_bool(params::debug_mode_use, true);
        params().set_int64(params::check_level, 2);
        params().set_bool(params::proof_use, proof_on);
    }
    std::string proof_path_;
    bool text_proof_ = false;
    bh::testing::scratch_files scratch_;
    // Passes when the checker has neither rejected a derived clause nor been asked to delete one
    // it does not hold. Messages of the unknown level are searched separately, and a match is
    // printed in full.
    void expect_clean_checker() {
        EXPECT_FALSE(logged("Failed to check"));
        EXPECT_FALSE(logged("non-existing clause"));
        for (const auto& m : cap.messages(bh::logs::unknown))
            if (m.find("non-existing") != std::string::npos) ADD_FAILURE() << m;
        EXPECT_FALSE(logged("can not remove"));
    }
};

// ------------------------------------------------------------ substitution

TEST_F(KsatProbing, SubstitutionReplacesEquivalentLiteralsByTheSmallestOne) {
    debug_checks(false);
    // y = 1 is the smaller of the equivalent pair y = x (x = 2).
    const clause_list f = {{1, -2}, {-1, 2}, {2, 3, 4}, {2, 5}, {-3, -4, -5}};
    auto s = load(f);
    const uint32_t active = s->active;
    s->substitute();
    EXPECT_FALSE(s->inconsistent);
    EXPECT_EQ(s->statistics.get(kis::stat_id::substituted), 1u);
    EXPECT_EQ(s->active, active - 1);
    // One of the five active variables is gone, hence 20%.
    EXPECT_TRUE(logged("round 1 removed 1 variables 20%"));
    // With 2 replaced by 1, (2 3 4) becomes (1 3 4) and (2 5) becomes (1 5). The two clauses of
    // the equivalence turn into (1 -1) and vanish, and (-3 -4 -5) is untouched.
    EXPECT_EQ(held(*s), (clause_list{{-5, -4, -3}, {1, 3, 4}, {1, 5}}));
    EXPECT_TRUE(s->binary_first);
    // Without incremental solving: (-x y) and then the lone x go to the stack.
    ASSERT_EQ(s->extension_stack.size(), 3u);
    // Bit 31 marks the first literal of each stacked clause and the low 31 bits hold the external
    // literal, so -2 is stored as 0xfffffffe. Read from the back, (2) makes 2 true and (-2 1)
    // makes it false again if 1 is false, which gives 2 = 1.
    EXPECT_EQ(static_cast<uint32_t>(s->extension_stack[0]), 0x80000000u | (static_cast<uint32_t>(-2) & 0x7fffffffu));
    EXPECT_EQ(s->extension_stack[1], 1);
    EXPECT_EQ(static_cast<uint32_t>(s->extension_stack[2]), 0x80000000u | 2u);
    EXPECT_EQ(static_cast<int>(s->ksat_solve()), 10);
    EXPECT_TRUE(model_ok(*s, f));
    // A value comes back as the signed literal, 2 or -2, so the expected side is built from the
    // value of 1 instead of being compared with it directly.
    EXPECT_EQ(s->value_of_external_literal(2), s->value_of_external_literal(1) == 1 ? 2 : -2);
    expect_clean_checker();
}

TEST_F(KsatProbing, SubstitutionEdgeCases) {
    debug_checks(true);
    proof_path_ = scratch_.add(testing::TempDir() + "/ksat_substitute.proof");
    {
        // p reaches -p and -p reaches p: the formula is unsatisfiable.
        auto s = load({{-1, 2}, {-2, -1}, {1, 3}, {-3, 1}, {4, 5, 6}});
        // 1 implies 2 and 2 implies -1, while -1 implies 3 and 3 implies 1. So 1 and -1 lie on one
        // cycle of implications.
        s->substitute();
        EXPECT_TRUE(s->inconsistent);
        EXPECT_TRUE(logged("round 1 removed"));
    }
    {
        // (x y) and (-x -y): y = -x, both binaries become tautologies.
        const clause_list f = {{1, 2}, {-1, -2}, {2, 3, 4}, {-2, -3, 4}};
        auto s = load(f);
        const uint64_t irredundant = s->statistics.get(kis::stat_id::clauses_irredundant);
        s->substitute();
        EXPECT_EQ(s->statistics.get(kis::stat_id::substituted), 1u);
        // Only the two binary clauses leave the count. The large ones are rewritten with 2 = -1:
        // (2 3 4) becomes (-1 3 4) and (-2 -3 4) becomes (1 -3 4).
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), irredundant - 2);
        EXPECT_EQ(held(*s), (clause_list{{-3, 1, 4}, {-1, 3, 4}}));
        EXPECT_EQ(static_cast<int>(s->ksat_solve()), 10);
        EXPECT_TRUE(model_ok(*s, f));
    }
    {
        // A large clause that keeps two literals becomes a binary clause; one
        // round that removes nothing ends the rounds.
        params().set_int64(params::substitute_rounds, 5);
        auto s = load({{-1, 2}, {1, -2}, {1, 2, 3}, {-1, -2, 3, 4}});
        // Both blocks that expect a second round raise search_ticks before the call, and the
        // blocks that look only at the first round do not.
        s->statistics.add(kis::stat_id::search_ticks, 1000000000);
        s->substitute();
        // Putting 1 for 2 turns (1 2 3) into (1 1 3), which is the binary (1 3), and (-1 -2 3 4)
        // into (-1 3 4).
        EXPECT_EQ(held(*s), (clause_list{{-1, 3, 4}, {1, 3}}));
        EXPECT_TRUE(logged("round 2 removed 0 variables"));
        EXPECT_FALSE(logged("round 3 removed"));
    }
    {
        // The rounds end on their own limits, not on a stop request between
        // them (the probing phase asks before substitution starts).
        auto s = load({{-1, 2}, {1, -2}, {1, 2, 3}, {-1, -2, 3, 4}});
        s->statistics.add(kis::stat_id::search_ticks, 1000000000);
        s->stop_requested = 1;
        // The block before this one logged the same round 2 text, so only messages after the mark
        // may count. A plain logged() would pass on the old message.
        const size_t from = mark(bh::logs::info);
        s->substitute();
        const std::vector<std::string> said = since(from, bh::logs::info);
        EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                [](const std::string& m) { return m.find("round 2 removed 0") != std::string::npos; }));
    }
    expect_clean_checker();
}

TEST_F(KsatProbing, EquivalenceChainsCollapseToOneVariable) {
    debug_checks(false);
    // 1 = -2 = 3 = -4 ... = x20 through a chain of binary pairs.
    clause_list f;
    // Each pair of clauses says v + 1 = -v, so the odd variables up to 19 equal 1 and the even
    // ones up to 20 equal -1.
    for (int v = 1; v < 20; ++v) {
        f.push_back({-v, -(v + 1)});
        f.push_back({v, v + 1});
    }
    f.push_back({1, 21, 22});
    f.push_back({-20, -21, 22});
    auto s = load(f);
    s->substitute();
    // Twenty equivalent variables keep one representative, which leaves 19 substituted. Since -20
    // equals 1, the last clause turns into (1 -21 22).
    EXPECT_EQ(s->statistics.get(kis::stat_id::substituted), 19u);
    EXPECT_EQ(static_cast<int>(s->ksat_solve()), 10);
    EXPECT_TRUE(model_ok(*s, f));
    expect_clean_checker();
}

// ------------------------------------------------------------ backbone

TEST_F(KsatProbing, BackboneFindsTheFailedLiteralInTwoRounds) {
    params().set_bool(params::metrics_use, true);
    debug_checks(false);
    // Assuming 1 gives 2 by the first clause and -2 by the second, so 1 fails and -1 holds at the
    // root. That satisfies both binary clauses, and (2 3 4) forces nothing more.
    auto s = load({{-1, 2}, {-1, -2}, {2, 3, 4}});
    s->backbone();
    EXPECT_EQ(s->statistics.get(kis::stat_id::backbone_units), 1u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::backbone_implied), 1u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::backbone_rounds), 2u);
    EXPECT_TRUE(logged("found 1 backbone literals 1 implied in 2 rounds"));
    EXPECT_EQ(s->values[lit(*s, -1)], 1);
    // Probing makes decisions above the root. They must all be undone, with the new unit fully
    // propagated, before another technique may start.
    EXPECT_EQ(s->level, 0u);
    EXPECT_TRUE(s->trail.empty() || s->propagated == s->trail.size());
    expect_clean_checker();
}

TEST_F(KsatProbing, BackboneSwitchedOffAndInconsistentBinaries) {
    params().set_int64(params::backbone, 0);
    // The formula does contain a failed literal, 1, so a count of zero shows the switch at work
    // and not a lack of anything to find.
    auto s = load({{-1, 2}, {-1, -2}});
    s->backbone();
    EXPECT_EQ(s->statistics.get(kis::stat_id::backbone_computations), 0u);
    params().set_int64(params::backbone, 1);
    // Every assignment of 1 and 2 violates a binary clause.
    auto t = load({{1, 2}, {1, -2}, {-1, 2}, {-1, -2, 3}, {-1, -2, -3}});
    t->backbone();
    EXPECT_TRUE(t->inconsistent);
    EXPECT_TRUE(logged("inconsistent binary clauses"));
}

// ------------------------------------------------------------ vivification

class KsatVivify : public KsatProbing {
protected:
    // A learned clause of external literals with the glue.
    static kis::clause* C(kis::ksat_solver& s, uint32_t ref) { return s.ksat_dereference_clause(ref); }
    // Its reference: the arena may move when it grows.
    static uint32_t learn(kis::ksat_solver& s, std::vector<int> c, uint32_t glue) {
        // Puts a learned clause into the solver by hand, as if a conflict had produced it. Nothing
        // here checks that it follows from the formula, so a test that solves afterwards must pick
        // an implied one.
        std::vector<uint32_t> l;
        for (int e : c) l.push_back(lit(s, e));
        uint32_t ref = kis::INVALID_LIT;
        EXPECT_TRUE(s.new_clause_with_defrag_check(false, true, glue, static_cast<uint32_t>(l.size()), l.data(), ref));
        // The clause bypasses the solver's own learning, so the checker and the proof have to be
        // told about it as well. Otherwise its later deletion would name a clause the checker does
        // not know, and expect_clean_checker would fail.
        if (s.checker_enabled()) {
            s.checker_import_literals(l.size(), l.data());
            s.checker_sort_line();
            const uint32_t hash = s.checker->line_hash();
            if (!s.checker_line_is_trivial()) s.checker_insert_line(hash);
        }
        s.proof_add_clause_literals(l.size(), l.data());
        return ref;
    }
};

TEST_F(KsatVivify, CandidateOutcomes) {
    debug_checks(true);
    proof_path_ = scratch_.add(testing::TempDir() + "/ksat_vivify.proof");
    {
        // No learned clause: nothing runs.
        auto s = load({{1, 2, 3}});
        s->vivify();
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivifications), 0u);
    }
    {
        // -1 implies -2 and -3: the learned (1 2 3) becomes the unit 1.
        auto s = load({{1, -2}, {1, -3}, {4, 5, 6}});
        const uint32_t c_ref = learn(*s, {1, 2, 3}, 2);
        s->vivify();
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivify_units), 1u);
        // The clause is looked up again by reference after vivify, because a pointer taken before
        // the call could be stale if the arena moved.
        EXPECT_TRUE(C(*s, c_ref)->garbage());
        EXPECT_EQ(s->values[lit(*s, 1)], 1);
        EXPECT_EQ(s->level, 0u);
    }
    {
        // -1 implies 2: the learned clause is implied and removed.
        auto s = load({{1, 2}, {3, 5, 6}});
        const uint32_t c_ref = learn(*s, {1, 2, 3}, 2);
        s->vivify();
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivify_implied), 1u);
        EXPECT_TRUE(C(*s, c_ref)->garbage());
    }
    {
        // -1 and -2 imply -4: (1 2 3 4) is shortened to (1 2 3) in place.
        auto s = load({{1, 2, -4}, {3, 6, 7}});
        const uint32_t c_ref = learn(*s, {1, 2, 3, 4}, 4);
        s->vivify();
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivify_strengthened), 1u);
        ASSERT_FALSE(C(*s, c_ref)->garbage());
        // Under the decisions -1 and -2 the clause (1 2 -4) makes 4 false, so 4 can go. Nothing
        // decides 3, so it stays.
        EXPECT_EQ(uint32_t{C(*s, c_ref)->size}, 3u);
        EXPECT_TRUE(C(*s, c_ref)->shrunken());
        EXPECT_EQ(uint32_t{C(*s, c_ref)->searched}, 2u);
        EXPECT_FALSE(C(*s, c_ref)->vivify_priority());
        EXPECT_TRUE(logged("prioritizing all 1 scheduled clauses"));
    }
    {
        // -1 and -2 conflict through (1 2 4) and (1 2 -4): the analysis keeps
        // the two decisions and (1 2 3) becomes the learned binary (1 2).
        auto s = load({{1, 2, 4}, {1, 2, -4}, {3, 5, 6}});
        const uint32_t c_ref = learn(*s, {1, 2, 3}, 2);
        const uint64_t redundant = s->statistics.get(kis::stat_id::clauses_redundant);
        s->vivify();
        EXPECT_TRUE(C(*s, c_ref)->garbage());
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivify_strengthened), 1u);
        // One learned clause goes and one comes: the large (1 2 3) is dropped and the binary (1 2)
        // takes its place in the count.
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_redundant), redundant);
        EXPECT_TRUE(s->has_binary(lit(*s, 1), lit(*s, 2)));
        EXPECT_EQ(s->level, 0u);
    }
    {
        // Probing finds nothing: checked, not vivified, priority cleared.
        auto s = load({{1, 2, 5}, {-1, -3, 6}});
        const uint32_t c_ref = learn(*s, {1, 2, 3}, 2);
        s->vivify();
        // Assuming -1 and -2 gives only 5, and -3 satisfies the other clause. There is no conflict
        // and no implied literal of the candidate, so it stays as it is.
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivify_checks), 1u);
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivified), 0u);
        EXPECT_FALSE(C(*s, c_ref)->vivify_priority());
    }
    {
        // Root values: a true literal removes the candidate while scheduling,
        // a false one leaves a binary clause behind.
        auto s = load({{-1}, {4}, {2, 3, 5}, {-2, -3, 6}});
        const uint32_t t_ref = learn(*s, {4, 2, 3}, 2);
        const uint32_t b_ref = learn(*s, {1, 2, 3}, 2);
        const uint64_t redundant = s->statistics.get(kis::stat_id::clauses_redundant);
        s->propagate_trail();
        s->vivify();
        EXPECT_TRUE(C(*s, t_ref)->garbage());
        EXPECT_TRUE(C(*s, b_ref)->garbage());
        // Both candidates are settled by root values alone, so no probing takes place.
        EXPECT_EQ(s->statistics.get(kis::stat_id::vivify_checks), 0u);
        // The clause with the true literal 4 is lost for good, one less. (1 2 3) loses the false
        // literal 1 and comes back as the binary (2 3), so it changes nothing in the count.
        EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_redundant), redundant - 1);
    }
    expect_clean_checker();
}

// ------------------------------------------------------------ walker

TEST_F(KsatProbing, WalkerScoreBaseAndRestoredValues) {
    EXPECT_DOUBLE_EQ(kis::walk_fitted_cb(3.5), 2.675);
    EXPECT_DOUBLE_EQ(kis::walk_fitted_cb(8.0), 9.7);
    EXPECT_DOUBLE_EQ(kis::walk_fitted_cb(0.0), 2.0);
    std::mt19937 rng(3);
    const clause_list f = random_3sat(rng, 60, 250);
    auto s = load(f);
    const std::vector<int8_t> before = s->values;
    s->run_walker();  // first walk: odd count, fitted CB
    EXPECT_TRUE(logged("average clause size 3.00"));
    // The base is the inverse of CB: 1 / 2.50 is 0.40 on this walk and 1 / 2.00 is 0.50 on the
    // next.
    EXPECT_TRUE(logged("CB 2.50 with inverse 0.40 as base"));
    EXPECT_EQ(s->values, before);
    s->run_walker();  // second walk: CB 2
    EXPECT_TRUE(logged("CB 2.00 with inverse 0.50 as base"));
    // With base 0.5 the powers from 0.5^0 to 0.5^1074 are the ones a double can hold above zero,
    // which makes 1075 entries.
    EXPECT_TRUE(logged("table size 1075 and epsilon"));
    EXPECT_EQ(s->values, before);
    EXPECT_EQ(s->statistics.get(kis::stat_id::walks), 2u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::warmups), 2u);
    EXPECT_GT(s->statistics.get(kis::stat_id::walk_steps), 0u);
    const int r = static_cast<int>(s->ksat_solve());
    // Sixty variables are not compared with brute force here, so either answer is accepted and a
    // satisfiable one is verified by its model.
    EXPECT_TRUE(r == 10 || r == 20) << r;
    if (r == 10) {
        EXPECT_TRUE(model_ok(*s, f));
    }
}

// A walk reseeds from the low 32 bits of its number. Before every flip it
// reads the termination flags; the run's stop hook (and the clock) it asks
// before every 256th: a stop the hook answers at its n-th question ends the
// walk after (n - 1) x 256 flips, a flag the hook sets then ends it one flip
// later.
TEST_F(KsatProbing, WalkerSeedsFromItsNumberAndReadsTheStopFlagsAtEveryFlip) {
    params().set_bool(params::warm_up_use, false);
    // The effort is set high so that the stop, and not the effort limit, ends the walk. The exact
    // flip counts below depend on that.
    params().set_int64(params::walk_effort, 1000000);
    std::mt19937 rng(5);
    // 852 clauses over 200 variables are 4.26 per variable, close to the threshold where random
    // 3-SAT turns unsatisfiable. A walk is therefore unlikely to reach zero unsatisfied clauses
    // within the few hundred flips counted here.
    const clause_list f = random_3sat(rng, 200, 852);
    struct outcome {
        uint64_t flipped = 0;
        int asked = 0;
        std::mt19937 engine;
        std::vector<int8_t> phases;
    };
    struct questions {
        kis::ksat_solver* solver;
        int stop_at;
        bool by_flag;
        int asked = 0;
    };
    // Runs one walk on a fresh solver whose walk counter is preset, with a hook that counts how
    // often it is asked, and returns copies of what the walk left behind. The formula is the same
    // each time, so two outcomes differ only through the three arguments.
    const auto walk = [&](uint64_t walks_before, int stop_at, bool by_flag = false) {
        auto s = load(f);
        s->statistics.set(kis::stat_id::walks, walks_before);
        questions q{s.get(), stop_at, by_flag};
        {
            const bh::stop_hook_scope hook(
                cap.services().run_stop,
                [](void* c) {
                    auto& n = *static_cast<questions*>(c);
                    // The count goes up before the comparison, so stop_at = 1 stops at the very
                    // first question.
                    if (++n.asked < n.stop_at) return false;
                    if (!n.by_flag) return true;
                    // On this path the hook still answers false, so the flag on the solver is the
                    // only thing that can end the walk.
                    n.solver->terminate_requested = 1;
                    return false;
                },
                &q, 0);
            s->run_walker();
        }
        // The stop belongs to the services shared by all walks of this test. It is cleared once
        // the hook is gone, so that the next walk does not start out stopped.
        cap.services().run_stop.clear();
        EXPECT_EQ(s->statistics.get(kis::stat_id::walks), walks_before + 1);
        return outcome{s->statistics.get(kis::stat_id::flipped), q.asked, s->random->engine, s->saved_phases};
    };
    const uint64_t high = uint64_t(1) << 32;
    // Stopped before the first flip, the engine is as the seed left it.
    const outcome first = walk(high + 6, 1);
    EXPECT_EQ(first.flipped, 0u);
    EXPECT_EQ(first.asked, 1);
    // The counter is raised before it is used as the seed: 2^32 + 6 becomes 2^32 + 7, whose low 32
    // bits are 7.
    EXPECT_TRUE(first.engine == std::mt19937(7));
    EXPECT_TRUE(walk(6, 1).engine == std::mt19937(7));
    // Counts that differ only above bit 32 walk alike; another count does not.
    const outcome low = walk(6, 3), wide = walk(3 * high + 6, 3), other = walk(8, 3);
    for (const outcome* o : {&low, &wide, &other}) {
        // Questions come before flips 0, 256 and 512, and the third is answered with a stop, so (3
        // - 1) x 256 = 512 flips were made.
        EXPECT_EQ(o->flipped, 512u);
        EXPECT_EQ(o->asked, 3);
    }
    EXPECT_TRUE(low.engine == wide.engine);
    EXPECT_EQ(low.phases, wide.phases);
    EXPECT_FALSE(low.engine == other.engine);
    // The flag set at the third question stops the walk before the next flip.
    const outcome flagged = walk(6, 3, true);
    // The third question again comes after 512 flips, but it is answered with false, so one more
    // flip is made before the flag is read.
    EXPECT_EQ(flagged.flipped, 513u);
    EXPECT_EQ(flagged.asked, 3);
}

TEST_F(KsatProbing, WalkerWithoutALastIrredundantClauseWalksTheWholeArena) {
    std::mt19937 rng(4);
    const clause_list f = random_3sat(rng, 40, 160);
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        auto s = load(f);
        if (!known) s->last_irredundant = kis::INVALID_LIT;
        // Throws away the messages of load and of the previous pass, so the take() after the walk
        // returns only what this walk said.
        take();
        s->run_walker();
        size_t slots = 0;
        for (const std::string& m : take())
            if (m.find("unsatisfied large clauses") != std::string::npos)
                slots = std::stoul(m.substr(m.rfind("out of ") + 7));
        // Every clause of random_3sat is a large one, so the slot count must equal the formula's
        // size. If the message never appears, slots stays 0 and the check fails.
        EXPECT_EQ(slots, f.size()) << "every large clause takes a slot";
    }
}

TEST_F(KsatProbing, WalkerOnASatisfiedStartAndWarmUpAlone) {
    auto s = load({{1, 2}, {2, 3}, {1, 3, 4}});
    params().set_bool(params::warm_up_use, false);
    s->run_walker();
    // The starting phases already satisfy all three clauses, so the walk ends before its first
    // flip.
    EXPECT_TRUE(logged("unchanged minimum 0 after 0 flips"));
    params().set_bool(params::warm_up_use, true);
    s->warm_up();
    EXPECT_EQ(s->level, 0u);
    // Warm-up takes back all its assignments. What remains of it is a saved phase, true or false,
    // for every variable.
    EXPECT_EQ(s->unassigned, s->vars);
    for (uint32_t v = 0; v < s->vars; ++v) EXPECT_NE(s->saved_phases[v], 0);
}

// The watches after a walk: every binary clause in both blocks with one
// redundancy flag, every large clause by exactly two (blocking, reference)
// pairs on its first two literals, nothing else.
void expect_watched_again(const kis::ksat_solver& s) {
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint16_t>> binaries;
    std::map<uint32_t, int> large;
    for (uint32_t l = 0; l < 2 * s.vars; ++l) {
        const kis::watch_block& b = s.watches[l];
        for (uint64_t i = 0; i < b.size; ++i) {
            const kis::watch_unit u = s.watch_store.stack_data[b.first + i];
            ASSERT_TRUE(u.valid()) << l;
            if (u.binary()) {
                // The smaller literal comes first in the key, so the units from both blocks land
                // in one entry. Only the redundancy bit is kept, as the other flags are not
                // compared.
                binaries[{std::min(l, u.value), std::max(l, u.value)}].push_back(u.flags & kis::watch_flags::redundant);
                continue;
            }
            ASSERT_LT(i + 1, b.size) << "a large watch is a pair of units";
            const uint32_t ref = s.watch_store.stack_data[b.first + ++i].value;
            ASSERT_LT(ref, s.arena.size());
            const kis::clause* c = reinterpret_cast<const kis::clause*>(s.arena.begin() + ref);
            EXPECT_FALSE(c->garbage());
            EXPECT_TRUE(c->lit(0) == l || c->lit(1) == l) << "watched on a first two literal";
            ++large[ref];
        }
    }
    for (const auto& [pair, flags] : binaries) {
        // A binary clause held twice would give four units here, so the formula passed in must not
        // repeat one.
        ASSERT_EQ(flags.size(), 2u) << pair.first << " " << pair.second;
        EXPECT_EQ(flags[0], flags[1]);
    }
    size_t clauses = 0;
    for (uint64_t r = 0; r < s.arena.size();) {
        const kis::clause* c = reinterpret_cast<const kis::clause*>(s.arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        r += kis::clause_words(kis::allocated_size(c));
        if (c->garbage()) continue;
        ++clauses;
        EXPECT_EQ(large[ref], 2) << ref;
    }
    // The lookup above adds a zero entry for an unwatched clause, which fails there. More entries
    // than clauses means that some watch refers to a place where no live clause starts.
    EXPECT_EQ(large.size(), clauses);
}

TEST_F(KsatProbing, WalkerDropsClausesTrueAtTheRootAndWatchesTheRestAgain) {
    std::mt19937 rng(11);
    clause_list f = random_3sat(rng, 20, 82);
    for (const std::vector<int>& b : clause_list{{1, 7}, {-8, 9}, {-9, 12}, {13, -14}}) f.push_back(b);
    // With 1 true at the root, (1 7) and every ternary clause containing 1 are satisfied before
    // the walk. Those are the clauses it has to drop.
    f.push_back({1});
    auto s = load(f);
    uint32_t ref = 0;
    // Implied by (-8 9) and (-9 12).
    const uint32_t learned[2] = {lit(*s, -8), lit(*s, 12)};
    ASSERT_TRUE(s->new_clause_with_defrag_check(false, true, 2, 2, learned, ref));
    const uint64_t redundant = s->statistics.get(kis::stat_id::clauses_redundant);
    clause_list expected;
    // Only clauses with the true literal 1 are left out. Those holding the false literal -1 stay
    // in the list at full length, as the walk is expected to leave them unchanged.
    for (const std::vector<int>& c : held(*s))
        if (std::find(c.begin(), c.end(), 1) == c.end()) expected.push_back(c);
    const std::vector<int8_t> values = s->values;
    const uint64_t trail = s->trail.size();
    params().set_int64(params::walk_effort, 1000);
    s->run_walker();
    EXPECT_GT(s->statistics.get(kis::stat_id::flipped), 0u);
    EXPECT_TRUE(s->watching);
    EXPECT_EQ(s->values, values);
    EXPECT_EQ(s->trail.size(), trail);
    EXPECT_EQ(s->propagated, trail);
    EXPECT_EQ(held(*s), expected) << "binary and large clauses with the root literal are gone";
    // The expected list also contains the learned (-8 12), which is not irredundant, hence one
    // less.
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_irredundant), expected.size() - 1);
    EXPECT_EQ(s->statistics.get(kis::stat_id::clauses_redundant), redundant);
    expect_watched_again(*s);
    bool learned_kept = false;
    const kis::watch_block& b = s->watches[learned[0]];
    for (uint64_t i = 0; i < b.size; ++i) {
        const kis::watch_unit u = s->watch_store.stack_data[b.first + i];
        learned_kept = learned_kept || (u.binary() && u.value == learned[1] && u.redundant());
    }
    EXPECT_TRUE(learned_kept) << "the learned binary clause keeps its flags";
    const int r = static_cast<int>(s->ksat_solve());
    ASSERT_EQ(r, brute_force(f, 20) ? 10 : 20);
    if (r == 10) {
        EXPECT_TRUE(model_ok(*s, f));
    }
}

// ------------------------------------------------------------ whole solves

struct technique_setting {
    // One row of the table: the single parameter that departs from the defaults set in the loop.
    // value is read only for backbone, which is an integer parameter, and flag for the others.
    const char* name;
    bh::store::param id;
    bool flag;
    int64_t value;
};

TEST_F(KsatProbing, RandomFormulasAgreeWithBruteForceWithEachTechniqueOff) {
    params().set_bool(params::quiet_mode_use, true);
    params().set_int64(params::log_level, 0);
    debug_checks(true);
    // Formulas of 14 to 19 variables are solved after few conflicts. The intervals are made this
    // short so that probing and rephasing come up at all.
    params().set_int64(params::probe_init_interval, 2);
    params().set_int64(params::probe_interval, 2);
    params().set_int64(params::mode_init, 30);
    params().set_int64(params::rephase_init_interval, 5);
    params().set_int64(params::rephase_interval, 5);
    const technique_setting settings[] = {
        {"all on", params::substitute_use, true, 0},      {"substitute off", params::substitute_use, false, 0},
        {"backbone 0", params::backbone, false, 0},       {"vivify off", params::vivify_use, false, 0},
        {"warm-up off", params::warm_up_use, false, 0},   {"walk initially", params::walk_initially_use, true, 0},
    };
    // With KSAT_PROBING_PROOF_DIR set, every formula and its proof are kept
    // there for an outside replay.
    const char* keep = std::getenv("KSAT_PROBING_PROOF_DIR");
    int kept = 0;
    uint64_t walks_all_on = 0;
    for (const technique_setting& t : settings) {
        // All five parameters are set again for each row, so a row differs from the first in one
        // technique and nothing carries over from the row before.
        params().set_bool(params::substitute_use, true);
        params().set_int64(params::backbone, 1);
        params().set_bool(params::vivify_use, true);
        params().set_bool(params::warm_up_use, true);
        params().set_bool(params::walk_initially_use, false);
        if (t.id == params::backbone)
            params().set_int64(params::backbone, t.value);
        else
            params().set_bool(t.id, t.flag);
        // The same seed in every row gives each setting the same 60 formulas, which is what makes
        // the walk counts of two rows comparable.
        std::mt19937 rng(2024);
        int answers[2] = {0, 0};
        // The slots count substitutions, backbone computations, vivifications and walks, and the
        // last one adds up the actual effects: variables substituted, backbone units and clauses
        // vivified.
        uint64_t ran[5] = {0, 0, 0, 0, 0}, checked = 0;
        for (int i = 0; i < 60; ++i) {
            const int vars = 14 + i % 6;
            // For 14 variables this is 50 ternary clauses and for 19 it is 68, plus up to six
            // binary ones from the three equivalences. Both answers occur at this density, and
            // brute force stays cheap.
            const clause_list f = random_with_equivalences(rng, vars, static_cast<int>(vars * 3.6), 3);
            std::string base;
            if (keep) {
                // The number runs on through all settings, so no row overwrites the files of an
                // earlier one. It is raised before text_proof_ is chosen, so f0 gets a text proof
                // and f1 a binary one.
                base = std::string(keep) + "/f" + std::to_string(kept++);
                std::ofstream cnf(base + ".cnf");
                cnf << "p cnf " << vars << " " << f.size() << "\n";
                for (const auto& c : f) {
                    for (int l : c) cnf << l << " ";
                    cnf << "0\n";
                }
                proof_path_ = base + ".proof";
                // Binary and text proofs in turn.
                text_proof_ = (kept & 1) != 0;
            }
            auto s = load(f);
            const int r = static_cast<int>(s->ksat_solve());
            const int expected = brute_force(f, vars) ? 10 : 20;
            ASSERT_EQ(r, expected) << t.name << " instance " << i;
            if (r == 10) {
                EXPECT_TRUE(model_ok(*s, f)) << t.name << " instance " << i;
            }
            answers[r == 10 ? 0 : 1]++;
            ran[0] += s->statistics.get(kis::stat_id::substitutions);
            ran[1] += s->statistics.get(kis::stat_id::backbone_computations);
            ran[2] += s->statistics.get(kis::stat_id::vivifications);
            ran[3] += s->statistics.get(kis::stat_id::walks);
            ran[4] += s->statistics.get(kis::stat_id::substituted) + s->statistics.get(kis::stat_id::backbone_units) +
                      s->statistics.get(kis::stat_id::vivified);
            if (s->checker) checked += s->checker->checked;
        }
        // The second row has the same id, so the flag is needed to single out the first row.
        // Walks, slot 3, are left out of this check.
        if (t.id == params::substitute_use && t.flag) {
            // Every technique ran and changed something.
            for (int k : {0, 1, 2, 4}) EXPECT_GT(ran[k], 0u) << t.name << " " << k;
        }
        // The search walks only when it rephases: the setting adds no walk
        // before the first decision.
        if (t.id == params::substitute_use && t.flag) walks_all_on = ran[3];
        // This relies on the order of the table: the row with everything on comes first and has
        // already filled walks_all_on.
        if (t.id == params::walk_initially_use) {
            EXPECT_EQ(ran[3], walks_all_on) << t.name;
        }
        // These bounds keep a row from passing without testing much: the checker must have had
        // work, and both answers must have come up more than five times among the 60 formulas.
        EXPECT_GT(checked, 100u) << t.name;
        EXPECT_GT(answers[0], 5) << t.name;
        EXPECT_GT(answers[1], 5) << t.name;
    }
    // Whole runs hold duplicate clauses now and then, whose second deletion
    // the checker reports; the derivations themselves must all check.
    EXPECT_FALSE(logged("Failed to check"));
}

}  // namespace
