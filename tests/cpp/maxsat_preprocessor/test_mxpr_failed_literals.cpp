// Failed literals, equivalences and the two-literal redundancy tests of
// letters U and R on small worked cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "maxsat/preprocessor/model/trace.h"
#include "mxpr_test_support.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace {

using namespace mxpr_test;
using V = std::vector<int32_t>;
using W = std::vector<uint64_t>;

constexpr uint64_t H = 100;
constexpr int32_t fle = 23;

// Internal literal of a signed one.
int32_t L(int32_t x) { return x > 0 ? 2 * (x - 1) : 2 * (-x - 1) + 1; }

// A loaded instance with unlimited time and the technique's solver built.
std::unique_ptr<mxpr::Preprocessor> loaded(const Clauses& cls, const W& weights) {
    auto p = std::make_unique<mxpr::Preprocessor>();
    EXPECT_TRUE(p->init_instance(cls, weights, H));
    p->compute_original_statistics();
    p->technique_log.init_budgets(1e9, "UR");
    p->technique_log.overall_timer.start();
    p->reset_sat_solver();
    p->technique_log.start_technique(fle);
    return p;
}

// Variables fixed, in trace order (0-based).
V fixed_order(const mxpr::Preprocessor& p) {
    V out;
    for (size_t i = 0; i < p.trace.kinds.size(); ++i)
        if (p.trace.kinds[i] == 1) out.push_back(p.trace.data[i][0]);
    return out;
}

TEST_F(MxprFixture, TwoLiteralTestsAnswerByTheirOptionBits) {
    // (a ∨ b) with a = x1, b = x2; I(¬a) = {¬a} unless the row says otherwise.
    const struct {
        const char* name;
        Clauses hard;
        uint32_t bits;
        bool redundant;
        const char* counted;  // statistic that must be 1, or nullptr
    } rows[] = {
        // The cover test alone: ¬b stands with nothing of I(¬a).
        {"bits 0, only the cover test", {{-2, 3}}, 0, false, nullptr},
        {"bits 1, the two-variable test", {{-2, 3}}, 1, true, "FLE_binRED_FPR"},
        {"¬b in no clause passes the cover", {{2, 3}}, 0, true, "FLE_binRED_UP"},
        {"¬b covered by I(¬a)", {{1, 3}, {-2, 3}}, 0, true, "FLE_binRED_UP"},
        // Kept (¬a ∨ c) and kept (¬b ∨ d): the two-variable reduct is unsatisfiable.
        {"both kept without the other variable", {{-1, 3}, {-2, 4}}, 7, false, nullptr},
        {"extended check on the same clause", {{-1, 3}, {-2, 4}}, 8, false, nullptr},
        // ¬b fails on its own: b is fixed on the way, the answer is no.
        {"¬b fails", {{2, 3}, {2, -3}, {-2, 4}}, 3, false, "FLE_success_accidental"},
    };
    for (const auto& row : rows) {
        auto p = loaded(row.hard, W(row.hard.size(), H));
        bh::bh_vector<glcs::Lit> na(1, L(-1)), got;
        ASSERT_TRUE(p->sat_solver->propagate_collect(na, got, 0)) << row.name;
        V Ia(got.begin(), got.end());
        std::sort(Ia.begin(), Ia.end());
        EXPECT_EQ(p->check_binary_red(L(1), L(2), Ia, {L(1)}, row.bits), row.redundant) << row.name;
        if (row.counted != nullptr) {
            EXPECT_EQ(p->stats[row.counted], 1.0) << row.name;
        }
        if (row.bits == 0) {
            EXPECT_EQ(p->stats["FLE_binRED_FPR"] + p->stats["FLE_binRED_extFPR"], 0.0) << row.name;
        }
    }
    // The accidental failure fixed x2 true and took its clauses.
    auto p = loaded({{2, 3}, {2, -3}, {-2, 4}}, W(3, H));
    EXPECT_FALSE(p->check_binary_red(L(1), L(2), {L(-1)}, {}, 3));
    EXPECT_TRUE(p->instance.is_unused(1));
    EXPECT_EQ(p->technique_log.counters[fle].variables_removed, 1);
}

TEST_F(MxprFixture, TwoVariableReductDecidesWithoutClausesWhenImplied) {
    auto p = loaded({{-1, 3}, {-2, 4}}, W(2, H));
    // b in I(¬a), or a in I(¬b): (a ∨ b) follows at once.
    EXPECT_TRUE(p->check_binary_fpr(L(1), L(2), {L(-1), L(2)}, {}, false));
    EXPECT_TRUE(p->check_binary_fpr(L(1), L(2), {L(-1)}, {L(1), L(-2)}, false));
    EXPECT_FALSE(p->check_binary_fpr(L(1), L(2), {L(-1)}, {L(-2)}, false));
    EXPECT_FALSE(p->check_binary_fpr(L(1), L(2), {L(-1)}, {L(-2)}, true));
}

TEST_F(MxprFixture, ProbingFixesFailedForcedAndEquivalentLiterals) {
    const struct {
        const char* name;
        Clauses hard;
        bool r;
        const char* counted;
        double count;
        V unused;  // 0-based variables gone afterwards
        V used;
    } rows[] = {
        // x1 fails; x2 stays; x4 occurs nowhere and is skipped.
        {"failed literal", {{-1, 2}, {-1, -2}, {2, 3}, {-3, 5}}, false, "FLE_FLE_success", 1, {0}, {1, 2}},
        // x2 is forced; x1 goes with the clauses x2 satisfies.
        {"forced by both probes", {{-1, 2}, {1, 2}, {-2, 3, 4}}, false, "FLE_ForcedValues", 1, {0, 1}, {2, 3}},
        // x1 ≡ x3; x3 occurs more often and represents the class.
        {"equivalence", {{-1, 3}, {1, -3}, {3, 4}, {-3, 5}, {3, -5, 4}}, false, "FLE_Eqs", 1, {0}, {2, 3, 4}},
        // R: every clause of x1 holds x2, which x1 implies: x1 is fixed false;
        // later ¬x3 stands in no clause and goes the same way.
        {"redundant literal", {{1, 2}, {-1, 2, 3}, {-1, 2}, {-2, 3, 4}}, true, "FLE_RLE_success", 2, {0, 2}, {}},
    };
    for (const auto& row : rows) {
        auto p = loaded(row.hard, W(row.hard.size(), H));
        const int32_t changed = p->doFLE(row.r, row.r, row.r, 0);
        EXPECT_GT(changed, 0) << row.name;
        EXPECT_EQ(p->stats[row.counted], row.count) << row.name;
        for (int32_t v : row.unused) EXPECT_TRUE(p->instance.is_unused(v)) << row.name << " " << v;
        for (int32_t v : row.used) EXPECT_FALSE(p->instance.is_unused(v)) << row.name << " " << v;
        // Option bits 0: no neighbour step, no two-literal clause added.
        EXPECT_EQ(p->stats["FLE_RED"], 0.0) << row.name;
        EXPECT_EQ(p->stats["FLE_stop_position"], 1.0) << row.name;
    }
}

TEST_F(MxprFixture, ProbingResumesWhereItStoppedAndDefersUntouchedVariables) {
    // Each x_i (i = 1..4) fails on its own clauses; a stored start of 2 probes 2, 3, 0, 1.
    auto p = loaded({{-1, 5}, {-1, -5}, {-2, 6}, {-2, -6}, {-3, 7}, {-3, -7}, {-4, 8}, {-4, -8}}, W(8, H));
    p->fle_resume = 2;
    p->doFLE(false, false, false, 0);
    EXPECT_EQ(fixed_order(*p), (V{2, 3, 0, 1}));

    // Touched variables go first: x3 fails (new clauses), x1 only through
    // x1 → x3 and is deferred although it comes first.
    auto q = loaded({{-1, 3}, {3, 4}, {-4, 2}, {5, 2}}, W(4, H));
    q->doFLE(false, false, false, 0);
    ASSERT_TRUE(fixed_order(*q).empty());
    q->instance.add_clause({L(-3), L(5)}, {});
    q->instance.add_clause({L(-3), L(-5)}, {});
    q->doFLE(false, false, false, 0);
    EXPECT_EQ(fixed_order(*q), (V{2, 0, 1, 3}));

    // A budget that runs out midway stores its position, and the next run starts there.
    Clauses chain;
    const int32_t n = 20000;
    for (int32_t v = 1; v < n; ++v) chain.push_back({-v, v + 1});
    auto r = loaded(chain, W(chain.size(), H));
    // The budget covers the solver's rebuild a few times over, not the
    // quadratic probing of the chain.
    const auto t0 = std::chrono::steady_clock::now();
    r->reset_sat_solver();
    const double rebuild = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r->technique_log = mxpr::TechniqueLog();
    r->technique_log.init_budgets(4 * rebuild + 0.02, "U");
    r->technique_log.overall_timer.start();
    r->doFLE(false, false, false, 0);
    const double stop = r->stats["FLE_stop_position"];
    EXPECT_GT(r->fle_resume, 0);
    EXPECT_GT(stop, 0.0);
    EXPECT_LT(stop, 1.0);
}

TEST_F(MxprFixture, OptionBitsGrowTowardTheTargetUnderTheBitLimit) {
    const struct {
        int32_t target;
        double limit;
        V masks;  // after each R run, then one U run
    } rows[] = {
        {0, 1.0, {0, 0, 0}},
        {0x13, 1.0, {1, 1, 1}},
        {0x13, 2.0, {3, 3, 3}},
        {0x13, 8.0, {0x13, 0x13, 0x13}},
        {0x12, 8.0, {0x12, 0x12, 0x12}},
    };
    for (const auto& row : rows) {
        auto p = loaded({{-1, 2}, {2, 3}}, W(2, H));
        p->settings.fle_target_bits = row.target;
        p->settings.fle_bit_limit = row.limit;
        std::vector<int32_t> masks;
        for (int k = 0; k < 2; ++k) {
            p->doFLE(true, true, true, static_cast<uint32_t>(row.target));
            masks.push_back(static_cast<int32_t>(p->fle_mask));
        }
        // U's target 0 differs in a bit the mask has: the mask stays as it is.
        p->doFLE(false, false, false, 0);
        masks.push_back(static_cast<int32_t>(p->fle_mask));
        EXPECT_EQ(masks, row.masks) << row.target << " " << row.limit;
    }
}

TEST_F(MxprFixture, SubstitutionMovesLabelWeightToTheRepresentative) {
    // x1 ≡ x2 by the hard clauses; soft units (x1) 3 and (¬x2) 5 after the
    // labels are made: one of the two weights is paid whatever the model.
    auto p = std::make_unique<mxpr::Preprocessor>();
    ASSERT_TRUE(p->init_instance({{-1, 2}, {1, -2}, {1}, {-2}, {2, 3}}, {H, H, 3, 5, H}, H));
    p->compute_original_statistics();
    ASSERT_TRUE(p->preprocess("#U", 1e9, false, true, false));
    EXPECT_EQ(p->trace.removed_weight.empty() ? 0u : p->trace.removed_weight[0], 3u);
    EXPECT_EQ(p->stats["FLE_Eqs"], 1.0);
    uint64_t soft = 0;
    for (int32_t c = 0; c < p->instance.clause_count(); ++c)
        if (!p->instance.is_removed(c) && p->instance.clause(c).is_soft()) soft += p->instance.clause(c).weights[0];
    EXPECT_EQ(soft, 2u);
}

}  // namespace
