// Learned clause reduction and flushing.

#include <gtest/gtest.h>

#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

class CdstEngineReduce : public engine_test {
protected:
    void SetUp() override {
        make_engine();
        for (int v = 1; v <= 40; ++v) add_clause({v, -v - 40});
    }
    cdst::Clause* learn(std::vector<int32_t> lits, int glue, uint8_t used = 0) {
        state->clause_buffer = std::move(lits);
        cdst::Clause* c = state->new_clause(true, glue);
        state->clause_buffer.clear();
        c->used = used;
        return c;
    }
};

// The target share of candidates goes: highest glue first, then larger size,
// then list order.
TEST_F(CdstEngineReduce, DropsTheTargetShareByGlueSizeAndOrder) {
    std::vector<cdst::Clause*> cs;
    for (int i = 0; i < 100; ++i) {
        const int size = 3 + (i * 7) % 5;
        std::vector<int32_t> lits;
        for (int k = 0; k < size; ++k) lits.push_back(k + 1);
        cs.push_back(learn(lits, 3 + (i * 13) % 4));  // glue 3..6: never kept
    }
    std::vector<cdst::Clause*> order = cs;
    std::stable_sort(order.begin(), order.end(), [](const cdst::Clause* a, const cdst::Clause* b) {
        return a->glue != b->glue ? a->glue > b->glue : a->size > b->size;
    });
    state->drop_useless_redundant_clauses();
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i]->garbage(), i < 75) << i;
    EXPECT_EQ(state->dyn.reduced, 75u);
    uint32_t max_size = 0, max_glue = 0;
    for (size_t i = 75; i < order.size(); ++i) {
        max_size = std::max(max_size, order[i]->size);
        max_glue = std::max(max_glue, order[i]->glue);
    }
    EXPECT_EQ(state->keep_size, max_size);
    EXPECT_EQ(state->keep_glue, max_glue);
}

TEST_F(CdstEngineReduce, UsedAndKeptClausesSurviveAReduction) {
    cdst::Clause* used = learn({1, 2, 3}, 5, 2);
    cdst::Clause* kept = learn({1, 2, 4}, 1);  // glue within tier 1: keep bit
    cdst::Clause* hyper = learn({1, 5}, 1);
    hyper->state_bits |= cdst::Clause::hyper_bit;
    ASSERT_TRUE(kept->keep());
    state->drop_useless_redundant_clauses();
    EXPECT_FALSE(used->garbage());
    EXPECT_EQ(used->used, 1);
    EXPECT_FALSE(kept->garbage());
    EXPECT_TRUE(hyper->garbage());  // unused hyper-binary clauses go at once

    // a flush removes every unused clause, kept or not
    state->flush_redundant_clauses();
    EXPECT_FALSE(used->garbage());
    EXPECT_EQ(used->used, 0);
    EXPECT_TRUE(kept->garbage());
    EXPECT_EQ(state->dyn.flushed, 1u);
}

// The interval grows with the reduction count and by log10 of the
// irredundant clauses divided by 1e4 above 100000 of them.
TEST_F(CdstEngineReduce, IntervalFactorFollowsTheIrredundantCount) {
    state->init_search_limits();
    const int64_t irredundant = state->irredundant_current;
    struct row {
        int64_t irredundant;
        int64_t factor;
    };
    for (const row r : {row{100, 1}, row{150000, 1}, row{2000000, 2}}) {
        learn({1, 2, 3}, 5);
        state->irredundant_current = r.irredundant;
        state->conflicts = 1000;
        state->reduce();
        state->irredundant_current = irredundant;
        EXPECT_EQ(state->next_reduce, 1000 + 300 * static_cast<int64_t>(state->stats.reductions + 1) * r.factor);
        EXPECT_EQ(state->last_reduce, 1000);
    }
}

// A long UNSAT search keeps its learned clauses bounded with reduction on.
TEST_F(CdstEngineReduce, ReductionBoundsTheLearnedClauses) {
    int64_t learned[2] = {0, 0};
    for (const bool on : {false, true}) {
        set_bool(P::reducing, on);
        make_engine();
        add_clauses(pigeonhole(8, 7));
        EXPECT_EQ(solve(), 20);
        learned[on] = state->redundant_current;
        if (on) {
            EXPECT_GT(state->stats.reductions, 0u);
        }
    }
    EXPECT_LT(learned[1] * 2, learned[0]);
}

}  // namespace
