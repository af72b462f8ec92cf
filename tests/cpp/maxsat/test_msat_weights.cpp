// Soft weights on their way from a store into the MaxSAT formula: fractional
// weights become integers once, whichever road the store came by, and costs
// are shown in the input's terms.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maxsat/core/maxsat.h"
#include "maxsat/core/maxsat_formula.h"
#include "maxsat/front/msat_algorithm.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "support/log_capture.h"

namespace {

using omsat::MaxSATFormula;
using bh::sat::wcnf_storage;

struct Filling {
    Filling() {
        omsat::msat_algorithm_impl::register_params(cap.services().param_manager);
        impl.init_memory();
    }
    // Fills the formula from the store as the run driver does for a store.
    bool fill(const std::shared_ptr<wcnf_storage>& store) {
        impl.get_cnf_parser()->set_cnf_storage(store);
        return impl.fill_maxsat_formula(formula);
    }
    std::vector<uint64_t> weights() const {
        std::vector<uint64_t> out;
        for (const omsat::Soft& s : formula.softClauses) out.push_back(s.weight);
        return out;
    }
    size_t scale_notices() {
        size_t n = 0;
        for (const std::string& m : cap.messages(bh::logs::notice))
            if (m.starts_with("Soft weights are scaled by")) ++n;
        return n;
    }

    bh::testing::log_capture cap;
    omsat::msat_algorithm_impl impl;
    MaxSATFormula formula;
};

std::shared_ptr<wcnf_storage> store_of(const std::vector<double>& weights) {
    auto s = std::make_shared<wcnf_storage>();
    s->set_cleaning_clauses(false);
    s->add_hard_clause({1, 2});
    int32_t v = 1;
    for (double w : weights) EXPECT_TRUE(s->add_soft_clause({v++ % 2 ? 1 : -2}, w));
    return s;
}

TEST(MsatWeights, FractionalStoresAreScaledOnceAndKeptAsGiven) {
    struct row {
        const char* what;
        std::vector<double> weights;
        bool scale_first;
        std::vector<uint64_t> scaled;
        double scale;
    };
    const std::vector<row> rows = {
        {"store as built", {3, 5, 1.5}, false, {300000, 500000, 150000}, 1e5},
        {"store scaled by its owner", {3, 5, 1.5}, true, {300000, 500000, 150000}, 1e5},
        // The store's own scaling refuses equal weights: the front end scales them all the same.
        {"equal fractional weights", {0.5, 0.5}, false, {500000, 500000}, 1e6},
        {"integral weights", {3, 5, 2}, false, {3, 5, 2}, 1.0},
        // Weights that the level's factor leaves fractional raise it: none is rounded.
        {"range beyond the level", {1.5, 25000000}, false, {15, 250000000}, 10.0},
        {"small next to large", {0.000009, 0.000001, 5}, false, {9, 1, 5000000}, 1e6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        Filling f;
        const std::shared_ptr<wcnf_storage> store = store_of(r.weights);
        if (r.scale_first) {
            ASSERT_TRUE(store->check_weights_scale());
        }
        std::vector<double> before;
        for (const bh::sat::soft_clause& c : store->get_soft_clauses()) before.push_back(c.weight);
        ASSERT_TRUE(f.fill(store));
        EXPECT_EQ(f.weights(), r.scaled);
        EXPECT_DOUBLE_EQ(f.formula.weightScale, r.scale);
        EXPECT_EQ(f.scale_notices(), r.scale == 1.0 ? 0u : 1u);
        uint64_t sum = 0;
        for (uint64_t w : r.scaled) sum += w;
        EXPECT_EQ(f.formula.sumSoftWeight, sum);
        // The store keeps the weights its owner gave (or scaled) it.
        std::vector<double> after;
        for (const bh::sat::soft_clause& c : store->get_soft_clauses()) after.push_back(c.weight);
        EXPECT_EQ(after, before);
        // A second fill of the same store gives the same formula.
        Filling again;
        ASSERT_TRUE(again.fill(store));
        EXPECT_EQ(again.weights(), r.scaled);
    }
}

TEST(MsatWeights, StoreWeightsSummingBeyondTheirTypeAreRefused) {
    Filling f;
    EXPECT_FALSE(f.fill(store_of({4611686018427387904.0, 4611686018427387904.0})));
    EXPECT_TRUE(bh::testing::any_ends_with(
        f.cap.messages(bh::logs::error),
        "The soft weights sum beyond 9223372036854775806 at soft clause 2 (weight 4611686018427387904): the "
        "weights are refused."));
}

// Weights that no power of ten makes integers below 2^53 together, and
// weights the store refused, refuse the store at the run.
TEST(MsatWeights, WeightsThatCannotBeHeldRefuseTheStore) {
    const auto any_starts_with = [](const std::vector<std::string>& texts, std::string_view head) {
        return std::any_of(texts.begin(), texts.end(), [head](const std::string& t) { return t.starts_with(head); });
    };
    const std::vector<std::pair<std::vector<double>, const char*>> rows = {
        {{0.5, 1e16}, "The soft weight 0.5 cannot be represented"},
        {{1e-300, 5}, "The soft weight 1e-300 cannot be represented"},
        {{0.1234567890123, 30000}, "The soft weight 0.1234567890123 cannot be represented"},
    };
    for (const auto& [weights, text] : rows) {
        SCOPED_TRACE(text);
        Filling f;
        EXPECT_FALSE(f.fill(store_of(weights)));
        EXPECT_TRUE(any_starts_with(f.cap.messages(bh::logs::error), text));
    }
    Filling f;
    const std::shared_ptr<wcnf_storage> store = store_of({2.5, 3});
    EXPECT_FALSE(store->add_soft_clause({1}, -1.0));
    EXPECT_FALSE(f.fill(store));
    EXPECT_TRUE(any_starts_with(f.cap.messages(bh::logs::error),
                                             "The clause store refused 1 soft clauses (the first for the weight -1)"));
}

TEST(MsatWeights, CostsAreShownInTheInputsTerms) {
    omsat::MaxSAT m;
    struct row {
        int64_t offset;
        double scale;
        uint64_t cost;
        const char* text;
    };
    const std::vector<row> rows = {
        {0, 1.0, 7, "7"},
        {-3, 1.0, 1, "-2"},
        {-3, 1.0, 3, "0"},
        {0, 1e5, 450000, "4.500000"},
        {0, 1e5, 500000, "5"},
        {-3, 1.0, ~uint64_t(0), "weight_max"},
    };
    for (const row& r : rows) {
        m.objectiveOffset = r.offset;
        m.weightScale = r.scale;
        EXPECT_STREQ(m.inputCostText(r.cost).c_str(), r.text) << r.cost;
    }
}

}  // namespace
