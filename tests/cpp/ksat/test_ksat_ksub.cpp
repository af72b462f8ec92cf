// The embedded sub-solver: status misuse, assumptions, tick limits, growth
// of its tables, and answers, models and clausal cores against brute force.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ksat_test_support.h"
#include "sat/ksat/ksub/ksub.h"

namespace {

using kis::ksub;
using lits_t = std::vector<uint32_t>;

// A literal packs its variable and its sign: the low bit is 1 for the negated form, so l / 2 gives
// the variable and l & 1 the sign. Variable 3 gives literals 6 and 7.
constexpr uint32_t pos(uint32_t v) { return 2 * v; }
constexpr uint32_t neg(uint32_t v) { return 2 * v + 1; }

// Collects core clauses as given to the callback.
struct collector : kis::i_lemma_extractor {
    struct entry {
        bool learned;
        lits_t lits;
    };
    std::vector<entry> seen;
    void on_core_clause(bool learned, uint32_t size, const uint32_t* literals) override {
        // The range is copied into the entry, so it can be inspected after the traversal has
        // ended. Size 0 gives an empty vector, which is how the empty clause is recognised.
        seen.push_back({learned, lits_t(literals, literals + size)});
    }
};

class Ksub : public ksat_test::KsatFixture {
protected:
    void SetUp() override {
        KsatFixture::SetUp();
        owner = make_instance();
        // Seeded before the sub-solver is created from this instance, so that draws from this
        // engine repeat from run to run.
        owner->random->engine.seed(7);
        sub = ksub::ksub_create(owner.get());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use sub
        // without checking it.
        ASSERT_TRUE(sub);
    }
    // A literal passed as except is left out of the stored clause; the default INVALID excludes
    // nothing.
    void add(uint32_t id, const lits_t& c, uint32_t except = ksub::INVALID) {
        sub->add_clause_with_id(id, c.size(), c.data(), except);
    }
    uint64_t stat(kis::stat_id id) { return owner->statistics.get(id); }
    std::vector<uint32_t> core_ids() {
        std::vector<uint32_t> ids;
        sub->traverse_core_ids([&](uint32_t id) { ids.push_back(id); });
        return ids;
    }
    // Declared before sub because members are destroyed in reverse order: the fixture drops its
    // hold on the sub-solver before the instance whose raw pointer was given to ksub_create.
    std::unique_ptr<kis::ksat_solver> owner;
    std::shared_ptr<ksub> sub;
};

TEST_F(Ksub, StatusMisuseIsReportedAndAnswersNeutrally) {
    const std::string prefix = "ksub fatal error: invalid API usage: ";
    add(0, {pos(0)});
    add(1, {neg(0)});
    ASSERT_EQ(sub->solve(), 20);
    // The solve ended in 20, so there is no model to read. The query logs the status error and
    // returns 0, which is neither true nor false.
    EXPECT_EQ(sub->value(pos(0)), 0);
    EXPECT_TRUE(logged(prefix + "invalid status 'UNSAT' (expected 'SAT')", bh::logs::error));
    EXPECT_FALSE(sub->flip_literal(pos(0)));
    collector c;
    sub->traverse_core_clauses(&c);
    EXPECT_TRUE(c.seen.empty());
    EXPECT_TRUE(logged(prefix + "invalid status 'UNSAT' (expected 'UNSAT_CORE')", bh::logs::error));
    // Core without tracking: both messages, status first.
    take();
    EXPECT_EQ(sub->compute_clausal_core(nullptr), 0u);
    EXPECT_TRUE(logged(prefix + "antecedents not tracked", bh::logs::error));
    // Tracking after learning, or in a wrong status.
    sub->clear();
    // These four clauses exclude the four assignments of two variables; for example 0 true and 1
    // false breaks clause 2. None is a unit, so propagation alone can't refute them and the solver
    // has to learn.
    add(0, {pos(0), pos(1)});
    add(1, {pos(0), neg(1)});
    add(2, {neg(0), pos(1)});
    add(3, {neg(0), neg(1)});
    EXPECT_EQ(sub->solve(), 20);
    EXPECT_TRUE(sub->has_learned());
    // Resetting first takes the finished status out of the way, so the refusal below comes from
    // the learned clauses, which the reset leaves in place.
    sub->reset_incremental();
    take();
    sub->track_antecedents();
    EXPECT_FALSE(sub->tracking());
    EXPECT_TRUE(logged(prefix + "can not start tracking antecedents after learning", bh::logs::error));
    // Clear: limits unlimited again, tracking off, clean start.
    sub->set_ticks_limit(5);
    sub->clear();
    EXPECT_EQ(sub->get_ticks_limit(), ksub::UNLIMITED);
    EXPECT_FALSE(sub->tracking());
    EXPECT_EQ(sub->solve(), 10);  // nothing to decide
    // Duplicate variable is reported and the clause kept as given.
    take();
    sub->clear();
    // Literals 6, 7 and 8: the second one repeats variable 3 with the other sign, hence <3> and
    // <7> in the message.
    add(9, {pos(3), neg(3), pos(4)});
    EXPECT_TRUE(logged(prefix + "variable <3> of literal <7> occurs twice", bh::logs::error));
    EXPECT_EQ(sub->clause_words()[1], 3u);
    EXPECT_STREQ(kis::sat_status_name(11), "wrong_status");
    EXPECT_STREQ(kis::sat_status_name(21), "UNSAT_CORE");
    EXPECT_STREQ(kis::sat_status_name(103), "ABORT");
}

TEST_F(Ksub, AssumptionsCoresAndEmptyClauses) {
    // x and not x: refuted without a core.
    sub->track_antecedents();
    // This clause has no part in the conflict between the two assumptions, so it must not turn up
    // in the core.
    add(5, {pos(0), pos(1)});
    sub->assume(pos(2));
    sub->assume(neg(2));
    EXPECT_EQ(sub->solve(), 20);
    EXPECT_EQ(sub->compute_clausal_core(nullptr), 0u);
    EXPECT_TRUE(sub->core_clauses().empty());
    // An assumption falsified by a unit: the core is that unit alone.
    sub->clear();
    sub->track_antecedents();
    add(7, {neg(0)});
    add(8, {pos(1), pos(2)});
    sub->assume(pos(1));
    // Unit 7 already makes variable 0 false, so this assumption fails. Clause 8 is satisfied by
    // the other assumption and stays out of the core.
    sub->assume(pos(0));
    EXPECT_EQ(sub->solve(), 20);
    // Starts at a nonzero value so that the 0 expected below must have been written by the call.
    uint64_t learned = 9;
    EXPECT_EQ(sub->compute_clausal_core(&learned), 1u);
    EXPECT_EQ(learned, 0u);
    EXPECT_EQ(core_ids(), std::vector<uint32_t>{7});
    // A clause whose only literal is excluded is empty and makes the set inconsistent;
    // a second empty clause leaves the first registered.
    sub->clear();
    sub->track_antecedents();
    add(1, {pos(4)}, pos(4));
    // The inconsistency is registered while the clause is being added, before any solve.
    const uint32_t first_empty = sub->inconsistent_clause();
    EXPECT_NE(first_empty, ksub::INVALID);
    add(2, {neg(4)}, neg(4));
    EXPECT_EQ(sub->inconsistent_clause(), first_empty);
    EXPECT_EQ(sub->solve(), 20);
    // A second solve must give the same answer: the empty clause outlasts the first result.
    EXPECT_EQ(sub->solve(), 20);
    // Adding after a solve resets silently and keeps root values.
    sub->clear();
    add(0, {pos(0)});
    // Together with unit 0 this forces variable 1, and clause 2 below then forces variable 2, so
    // the value checked after the second solve follows by propagation alone.
    add(1, {neg(0), pos(1)});
    ASSERT_EQ(sub->solve(), 10);
    add(2, {neg(1), pos(2)});
    EXPECT_EQ(sub->get_status(), 0);
    ASSERT_EQ(sub->solve(), 10);
    EXPECT_EQ(sub->value(pos(2)), 1);
    // A root value rests on an unwatched unit clause: it never flips.
    EXPECT_FALSE(sub->flip_literal(pos(0)));
    EXPECT_EQ(sub->value(pos(0)), 1);
    // A clause added false under kept root values refutes the next solve.
    add(3, {neg(0), neg(2)});
    EXPECT_EQ(sub->solve(), 20);
}

TEST_F(Ksub, TickLimitEndsTheSolveWithUnknown) {
    // Five clauses chain six variables, 0 or 1, 1 or 2 and so on. There is no unit among them, so
    // the solver must decide, and the limit is checked there.
    for (uint32_t v = 0; v + 1 < 6; ++v) add(v, {pos(v), pos(v + 1)});
    sub->set_ticks_limit(0);
    // The limit counts from the ticks already spent: a limit of 0 set at 40 ticks is reported as
    // 40. That is why this value, read before the solve, is the limit in the expected text, while
    // the current count is read after it.
    const uint64_t ticks = sub->ticks();
    const uint64_t unknown = stat(kis::stat_id::ksub_unknown);
    EXPECT_EQ(sub->solve(), 101);
    EXPECT_EQ(sub->get_status(), 101);
    EXPECT_EQ(stat(kis::stat_id::ksub_unknown), unknown + 1);
    const std::string text = "Ksub decide: ksub ticks (" + std::to_string(sub->ticks()) + ") >= ticks limit (" +
                             std::to_string(ticks) + "). (Result = -1)";
    EXPECT_TRUE(logged(text, bh::logs::warning)) << text;
    // The next operation resets; an unlimited solve answers.
    sub->set_ticks_limit(1000000);
    EXPECT_EQ(sub->solve(), 10);
}

TEST_F(Ksub, EnlargingGrowsCapacityAndQueue) {
    // Literal 0 brings in its whole variable, so both signs are counted: two literals, one
    // variable.
    sub->enlarge_to_literal(0);
    EXPECT_EQ(sub->capacity(), 2u);
    EXPECT_EQ(sub->literal_count(), 2u);
    EXPECT_EQ(sub->variable_count(), 1u);
    sub->enlarge_to_literal(3);
    EXPECT_EQ(sub->capacity(), 4u);
    // Literal 9 belongs to variable 4, so 10 literals are needed. Capacity doubles from 4 through
    // 8 to 16, while the literal count stays exact.
    sub->enlarge_to_literal(9);
    EXPECT_EQ(sub->capacity(), 16u);
    EXPECT_EQ(sub->literal_count(), 10u);
    ASSERT_EQ(sub->variable_count(), 5u);
    const auto& links = sub->queue_links();
    // Variables 2, 3, 4 were appended in order with increasing stamps.
    EXPECT_EQ(links[1].next, 2u);
    EXPECT_EQ(links[2].next, 3u);
    EXPECT_EQ(links[3].next, 4u);
    EXPECT_EQ(links[4].prev, 3u);
    EXPECT_LT(links[2].stamp, links[3].stamp);
    EXPECT_LT(links[3].stamp, links[4].stamp);
    EXPECT_EQ(sub->queue_last(), 4u);
    EXPECT_EQ(sub->queue_first(), 0u);
}

TEST_F(Ksub, ShrinkingToTheCoreKeepsTheCallersIds) {
    sub->track_antecedents();
    // Ids 10..13 refute a and b; 20, 21 are unrelated.
    add(20, {pos(5), pos(6)});
    add(10, {pos(0), pos(1)});
    add(21, {neg(5), pos(7), pos(6)});
    add(11, {pos(0), neg(1)});
    add(12, {neg(0), pos(1)});
    add(13, {neg(0), neg(1)});
    ASSERT_EQ(sub->solve(), 20);
    EXPECT_EQ(sub->compute_clausal_core(nullptr), 4u);
    EXPECT_EQ(core_ids(), (std::vector<uint32_t>{10, 11, 12, 13}));
    // Each of the four core clauses is needed; without 13, for example, setting both variables
    // true is a model. So the core can't get smaller in any round. The order matters: the shrink
    // uses the core computed just before it, and the next solve must find the refutation again in
    // the shuffled clauses.
    for (int round = 0; round < 3; ++round) {
        sub->shrink_to_clausal_core();
        sub->shuffle_clauses();
        ASSERT_EQ(sub->solve(), 20);
        EXPECT_EQ(sub->compute_clausal_core(nullptr), 4u);
        EXPECT_EQ(core_ids(), (std::vector<uint32_t>{10, 11, 12, 13}));
    }
    collector c;
    sub->traverse_core_clauses(&c);
    ASSERT_FALSE(c.seen.empty());
    // The traversal ends with the learned empty clause, which closes the refutation.
    EXPECT_TRUE(c.seen.back().learned);
    EXPECT_TRUE(c.seen.back().lits.empty());
}

// ---------------------------------------------------------------- brute force

struct formula {
    // Assignments are enumerated as bits of a uint32_t, so this must stay below 32. The tests here
    // use at most 9.
    uint32_t vars = 0;
    std::vector<lits_t> clauses;
};

// Bit v of x is the value of variable v, and a literal is true when that bit differs from its sign
// bit. With x = 1, literal 0 is true and literal 1 false. An empty clause is satisfied by no
// assignment.
bool satisfied_by(const lits_t& c, uint32_t x) {
    for (uint32_t l : c)
        if (((x >> (l / 2)) & 1u) != (l & 1u)) return true;
    return false;
}

// Whether the clauses of the subset (all when null) with the assumptions have a model.
bool brute_sat(const formula& f, const lits_t& assumptions, const std::vector<uint32_t>* subset) {
    for (uint32_t x = 0; x < (1u << f.vars); ++x) {
        bool ok = true;
        for (uint32_t a : assumptions) ok = ok && ((x >> (a / 2)) & 1u) != (a & 1u);
        if (!ok) continue;
        if (subset) {
            // The subset holds indexes into f.clauses, so ids given to the solver must have their
            // offset removed first.
            for (uint32_t id : *subset) ok = ok && satisfied_by(f.clauses[id], x);
        } else {
            for (const auto& c : f.clauses) ok = ok && satisfied_by(c, x);
        }
        if (ok) return true;
    }
    return false;
}

TEST_F(Ksub, AgreesWithBruteForceOnRandomFormulasUnderAssumptions) {
    std::mt19937 rng(2026);
    // Counts satisfiable runs, runs refuted without assumptions and runs refuted with them, in
    // that order.
    int answers[3] = {0, 0, 0};
    for (int run = 0; run < 1000; ++run) {
        formula f;
        f.vars = 3 + rng() % 7;
        const uint32_t n = 2 + rng() % (4 * f.vars);
        for (uint32_t i = 0; i < n; ++i) {
            lits_t c;
            // The length never exceeds the number of variables, otherwise the loop below could not
            // find enough distinct ones and would not end.
            const uint32_t len = 1 + rng() % std::min<uint32_t>(4, f.vars);
            while (c.size() < len) {
                const uint32_t l = 2 * (rng() % f.vars) + (rng() & 1u);
                bool dup = false;
                // Compares variables and not literals, so a clause gets neither a repeated literal
                // nor both signs of one variable.
                for (uint32_t x : c) dup = dup || (x >> 1) == (l >> 1);
                if (!dup) c.push_back(l);
            }
            f.clauses.push_back(c);
        }
        lits_t assumptions;
        const uint32_t na = rng() % 4;
        // Unlike clauses, assumptions are not filtered: they may repeat or contradict each other.
        // In the contradictory case brute_sat rejects every assignment and expects 20.
        for (uint32_t i = 0; i < na; ++i) assumptions.push_back(2 * (rng() % f.vars) + (rng() & 1u));

        sub->clear();
        sub->track_antecedents();
        // Ids are offset so that the core must map them back, not positions.
        for (uint32_t i = 0; i < f.clauses.size(); ++i) add(1000 + i, f.clauses[i]);
        for (uint32_t a : assumptions) sub->assume(a);
        const int res = sub->solve();
        const bool expected = brute_sat(f, assumptions, nullptr);
        ASSERT_EQ(res, expected ? 10 : 20) << "run " << run;
        if (res == 10) {
            ++answers[0];
            // The model satisfies every clause and assumption, also after flips.
            for (int flips = 0; flips < 3; ++flips) {
                for (const auto& c : f.clauses) {
                    bool ok = false;
                    // An unassigned literal has value 0 and doesn't count as satisfying the
                    // clause.
                    for (uint32_t l : c) ok = ok || sub->value(l) > 0;
                    ASSERT_TRUE(ok) << "run " << run;
                }
                for (uint32_t a : assumptions) ASSERT_EQ(sub->value(a), 1) << "run " << run;
                bool flipped = false;
                for (uint32_t v = 0; v < f.vars && !flipped; ++v) {
                    bool assumed = false;
                    for (uint32_t a : assumptions) assumed = assumed || (a >> 1) == v;
                    // Assumed variables are skipped because a flip would break the assumption
                    // checked in the next pass. A refused flip returns false, and the search moves
                    // on to the next variable.
                    if (!assumed && sub->value(pos(v)) != 0) flipped = sub->flip_literal(pos(v));
                }
                if (!flipped) break;
            }
            continue;
        }
        ++answers[assumptions.empty() ? 1 : 2];
        const uint32_t original_count = sub->compute_clausal_core(nullptr);
        std::vector<uint32_t> subset;
        for (uint32_t id : core_ids()) {
            // Checked before the subtraction below, which would wrap around for a smaller unsigned
            // id.
            ASSERT_GE(id, 1000u);
            ASSERT_LT(id - 1000, f.clauses.size());
            subset.push_back(id - 1000);
        }
        // The core with the assumptions is unsatisfiable.
        ASSERT_FALSE(brute_sat(f, assumptions, &subset)) << "run " << run;
        // The original core clauses handed to the callback are those clauses.
        collector c;
        sub->traverse_core_clauses(&c);
        std::vector<lits_t> handed, expected_clauses;
        for (const auto& e : c.seen)
            if (!e.learned) handed.push_back(e.lits);
        for (uint32_t i : subset) expected_clauses.push_back(f.clauses[i]);
        for (auto* v : {&handed, &expected_clauses}) {
            // Literals are sorted inside each clause first, since the sort of the clauses compares
            // them element by element. Equal clauses are kept, so the comparison also catches a
            // clause handed over twice or missing.
            for (auto& cl : *v) std::sort(cl.begin(), cl.end());
            std::sort(v->begin(), v->end());
        }
        ASSERT_EQ(handed, expected_clauses) << "run " << run;
        EXPECT_EQ(original_count, subset.size());
        // The solve below is given no assumptions, and a core that was refuted with their help may
        // well be satisfiable without them.
        if (assumptions.empty()) {
            sub->shrink_to_clausal_core();
            sub->shuffle_clauses();
            ASSERT_EQ(sub->solve(), 20) << "run " << run;
            ASSERT_EQ(sub->compute_clausal_core(nullptr), subset.size());
        }
    }
    // Guards against a generator that drifts towards one kind of answer and leaves the other
    // branches hardly tested.
    EXPECT_GT(answers[0], 100);
    EXPECT_GT(answers[1], 50);
    EXPECT_GT(answers[2], 50);
}

// Incremental use: solves under changing assumptions and added clauses.
TEST_F(Ksub, IncrementalSolvesAgreeWithBruteForce) {
    std::mt19937 rng(77);
    for (int run = 0; run < 200; ++run) {
        formula f;
        f.vars = 4 + rng() % 5;
        // Cleared once per run and not per step, so clauses pile up to 18 and each solve builds on
        // the state left by earlier ones.
        sub->clear();
        for (int step = 0; step < 6; ++step) {
            for (int k = 0; k < 3; ++k) {
                lits_t c;
                const uint32_t len = 1 + rng() % 3;
                while (c.size() < len) {
                    const uint32_t l = 2 * (rng() % f.vars) + (rng() & 1u);
                    bool dup = false;
                    for (uint32_t x : c) dup = dup || (x >> 1) == (l >> 1);
                    if (!dup) c.push_back(l);
                }
                // The id is the index the clause is about to get in f.clauses, so it must be taken
                // before the push.
                add(uint32_t(f.clauses.size()), c);
                f.clauses.push_back(c);
            }
            lits_t assumptions;
            if (rng() & 1u) assumptions.push_back(2 * (rng() % f.vars) + (rng() & 1u));
            // An assumption holds for the next solve alone; the expected answer below uses just
            // those of the current step. A step refuted by its assumption may therefore be
            // followed by a satisfiable one, whereas clauses that are unsatisfiable by themselves
            // stay so.
            for (uint32_t a : assumptions) sub->assume(a);
            const int res = sub->solve();
            ASSERT_EQ(res, brute_sat(f, assumptions, nullptr) ? 10 : 20) << "run " << run << " step " << step;
            if (res == 10)
                for (const auto& c : f.clauses) {
                    bool ok = false;
                    for (uint32_t l : c) ok = ok || sub->value(l) > 0;
                    ASSERT_TRUE(ok) << "run " << run << " step " << step;
                }
        }
    }
}

}  // namespace
