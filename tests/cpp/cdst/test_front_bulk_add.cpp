// Whole-formula intake against literal-by-literal intake: the same watch
// lists, the same search (conflicts, decisions, propagations) and answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sat/cdst/engine/internal.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/front/solver.h"
#include "support/log_capture.h"

namespace {

struct formula {
    const char* name;
    std::vector<int32_t> lits;  // clauses closed by 0
};

std::vector<int32_t> random_3sat(uint32_t seed, int vars, int clauses, bool with_units) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> var(1, vars);
    std::vector<int32_t> out;
    for (int i = 0; i < clauses; ++i) {
        if (with_units && i % 97 == 50) {
            out.push_back((rng() & 1) ? var(rng) : -var(rng));
            out.push_back(0);
            continue;
        }
        for (int k = 0; k < 3; ++k) out.push_back((rng() & 1) ? var(rng) : -var(rng));
        out.push_back(0);
    }
    return out;
}

// Clause id and blocking literal of every watch, list by list.
std::vector<int64_t> watch_signature(const cdst::InternalState& s) {
    std::vector<int64_t> sig;
    // Lists of the variables in use: the tables beyond may be sized apart.
    const size_t lists = std::min(s.watches.size(), 2 * (static_cast<size_t>(s.max_var) + 1));
    for (size_t l = 0; l < lists; ++l) {
        const cdst::watch_list& ws = s.watches[l];
        sig.push_back(-1);
        for (const cdst::Watch& w : ws) {
            sig.push_back(w.clause->id);
            sig.push_back(w.blocking_literal);
        }
    }
    return sig;
}

struct outcome {
    int result = 0;
    std::vector<int64_t> watches;
    uint64_t conflicts = 0;
    uint64_t decisions = 0;
    uint64_t propagations = 0;
};

class CdstBulkAdd : public bh::testing::log_capture_test {
protected:
    void SetUp() override { cdst::register_params(services().param_manager); }

    static outcome run(const std::vector<std::vector<int32_t>>& batches, bool bulk) {
        auto s = std::make_shared<cdst::cd_solver>();
        s->reset();
        outcome o;
        for (size_t b = 0; b < batches.size(); ++b) {
            if (bulk) {
                s->add_clauses(batches[b]);
            } else {
                for (int32_t lit : batches[b]) s->add(lit);
            }
            if (b == 0) o.watches = watch_signature(*s->get_internal());
            if (b + 1 < batches.size()) s->solve();
        }
        o.result = s->solve();
        const cdst::InternalState& in = *s->get_internal();
        o.conflicts = in.conflicts;
        o.decisions = in.decisions;
        o.propagations = in.stats.propagations;
        return o;
    }
};

TEST_F(CdstBulkAdd, SameWatchesSearchAndAnswerAsLiteralByLiteral) {
    const std::vector<formula> rows = {
        {"random unsat-side 3-SAT", random_3sat(7, 120, 540, false)},
        {"random 3-SAT with units among the clauses", random_3sat(11, 150, 600, true)},
        {"sparse variables", {5, -90, 0, -5, 40, 0, 90, -40, 7, 0, 7, -7, 0, 40, 40, -90, 0}},
        {"contradicting units", {3, 0, 1, 2, 0, -3, 0, -1, 4, 0}},
        {"false and repeated literals after a unit", {-2, 0, 1, 2, 3, 0, 2, 2, -3, 0, 1, -3, 0}},
    };
    for (const formula& f : rows) {
        const outcome a = run({f.lits}, false);
        const outcome b = run({f.lits}, true);
        EXPECT_EQ(a.watches, b.watches) << f.name;
        EXPECT_EQ(a.result, b.result) << f.name;
        EXPECT_EQ(a.conflicts, b.conflicts) << f.name;
        EXPECT_EQ(a.decisions, b.decisions) << f.name;
        EXPECT_EQ(a.propagations, b.propagations) << f.name;
    }
}

// A second batch after a solve, and a batch that closes a clause left open
// by add, go the same way as literal by literal.
TEST_F(CdstBulkAdd, LaterBatchesAndAnOpenClause) {
    const std::vector<int32_t> first = random_3sat(3, 80, 300, false);
    const std::vector<int32_t> second = random_3sat(4, 100, 200, true);
    const outcome a = run({first, second}, false);
    const outcome b = run({first, second}, true);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.conflicts, b.conflicts);
    EXPECT_EQ(a.propagations, b.propagations);

    auto s = std::make_shared<cdst::cd_solver>();
    s->reset();
    s->add(1);
    EXPECT_TRUE(s->is_adding());
    s->add_clauses({2, 0, -1, 0, -2, 0});
    EXPECT_FALSE(s->is_adding());
    EXPECT_EQ(s->solve(), 20);

    auto t = std::make_shared<cdst::cd_solver>();
    t->reset();
    t->add_clauses({1, 2, 0, -1});
    EXPECT_TRUE(t->is_adding());
    t->add(0);
    EXPECT_EQ(t->solve(), 10);
    EXPECT_EQ(t->literal_value(1), -1);
}

// The original clauses of a load sit in one block: the caller's literals are
// released before any watch is attached, collections move the clauses to the
// arena and release the block, and the search is that of literal by literal.
TEST_F(CdstBulkAdd, OriginalBlockUntilTheArenaTakesTheClauses) {
    const std::vector<int32_t> lits = random_3sat(5, 220, 940, false);
    const outcome a = run({lits}, false);

    auto s = std::make_shared<cdst::cd_solver>();
    s->reset();
    cdst::InternalState& in = *s->get_internal();
    size_t watches_at_release = SIZE_MAX;
    std::vector<int32_t> copy = lits;
    s->add_clauses(copy, [&]() {
        watches_at_release = 0;
        for (const cdst::watch_list& ws : in.watches) watches_at_release += ws.size();
        std::vector<int32_t>().swap(copy);
    });
    EXPECT_TRUE(copy.empty());
    size_t watched = 0;
    for (const cdst::watch_list& ws : in.watches) watched += ws.size();
    EXPECT_EQ(watches_at_release, 0u);
    EXPECT_EQ(watched, 2 * in.clauses.size());
    ASSERT_NE(in.original_block, nullptr);
    for (const cdst::Clause* c : in.clauses) {
        const auto* p = reinterpret_cast<const char*>(c);
        EXPECT_TRUE(p >= in.original_block && p < in.original_block_fill && in.in_current_arena(c));
    }

    EXPECT_EQ(s->solve(), a.result);
    EXPECT_EQ(in.conflicts, a.conflicts);
    EXPECT_EQ(in.stats.propagations, a.propagations);
    ASSERT_GT(in.dyn.collections, 1u);
    EXPECT_EQ(in.original_block, nullptr);
    EXPECT_NE(in.arena_start, nullptr);
}

// A formula of several chunks of the watch attachment (2^17 clauses each):
// the same lists as literal by literal.
TEST_F(CdstBulkAdd, ManyChunksSameWatches) {
    const std::vector<int32_t> lits = random_3sat(9, 60000, 300000, false);
    std::vector<int64_t> sig[2];
    for (const bool bulk : {false, true}) {
        auto s = std::make_shared<cdst::cd_solver>();
        s->reset();
        if (bulk) {
            s->add_clauses(lits);
        } else {
            for (int32_t lit : lits) s->add(lit);
        }
        sig[bulk] = watch_signature(*s->get_internal());
    }
    EXPECT_EQ(sig[0], sig[1]);
}

// An invalid literal is refused on its own; the rest of the clauses are in.
TEST_F(CdstBulkAdd, InvalidLiteralRefusedAlone) {
    auto s = std::make_shared<cdst::cd_solver>();
    s->reset();
    take_messages();
    s->add_clauses({1, INT_MIN, 0, -1, 0});
    EXPECT_TRUE(logged({"Invalid literal <-2147483648>"}, bh::logs::error));
    EXPECT_EQ(s->solve(), 20);
}

}  // namespace
