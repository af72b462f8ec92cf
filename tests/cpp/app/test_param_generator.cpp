#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "app/param_generator.h"

namespace {

using bh::opo::one_plus_one_generator;

class ParamGenerator : public ::testing::Test {
protected:
    ParamGenerator() {
        s_->log_manager.set_console_output(false);
        s_->log_manager.set_debugger_output(false);
    }

    static std::shared_ptr<bh::region_data> region(std::vector<bh::region_unit> units) {
        auto r = std::make_shared<bh::region_data>();
        r->units = std::move(units);
        return r;
    }

    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& r : s_->log_manager.pending_file_records_copy()) {
            const std::string text = r.text.c_str();
            const size_t pos = text.find("] ");
            out.push_back(pos == std::string::npos ? text : text.substr(pos + 2));
        }
        return out;
    }

    bh::services_scope s_;
};

TEST_F(ParamGenerator, TwoValuedUnitGivesItsOtherValue) {
    auto r = region({{7, 0, {0, 1}}});
    one_plus_one_generator gen(1);
    ASSERT_TRUE(gen.init(r));
    bh::bh_vector<bh::param_value_set> out;
    ASSERT_TRUE(gen.generate(out, 1));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 1u);
    EXPECT_EQ(out[0][0].param_id, 7u);
    EXPECT_EQ(out[0][0].value, 1);
    EXPECT_TRUE(messages().empty());

    // The other way round the new value is 0, a value like any other.
    auto back = region({{7, 1, {0, 1}}});
    ASSERT_TRUE(gen.init(back));
    ASSERT_TRUE(gen.generate(out, 1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0].value, 0);
}

TEST_F(ParamGenerator, SetsAreDistinctAndRepeatable) {
    auto r = region({{1, 4, {1, 2, 4, 8, 16}}, {2, 0, {0, 1}}, {3, 10, {5, 10, 15, 20}}});
    one_plus_one_generator gen(1);
    ASSERT_TRUE(gen.init(r));
    bh::bh_vector<bh::param_value_set> first, second;
    ASSERT_TRUE(gen.generate(first, 12));
    ASSERT_TRUE(gen.generate(second, 12));
    ASSERT_EQ(first.size(), 12u);
    EXPECT_TRUE(first == second);
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].size(), 3u);
        bool changed = false;
        for (size_t u = 0; u < 3; ++u) {
            EXPECT_EQ(first[i][u].param_id, r->units[u].param_id);
            const auto& allowed = r->units[u].values;
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), first[i][u].value), allowed.end());
            changed = changed || first[i][u].value != r->units[u].current_value;
        }
        EXPECT_TRUE(changed) << "set " << i << " equals the defaults";
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(first[i] == first[j]) << i << " and " << j;
    }
    one_plus_one_generator other_seed(2);
    ASSERT_TRUE(other_seed.init(r));
    bh::bh_vector<bh::param_value_set> third;
    ASSERT_TRUE(other_seed.generate(third, 12));
    EXPECT_FALSE(first == third);
}

TEST_F(ParamGenerator, NearValuesWeighMore) {
    // Allowed (1, 2, 4, 8, 16) around 4: weights (1, 2, 0, 2, 1).
    auto r = region({{1, 4, {1, 2, 4, 8, 16}}});
    std::map<int64_t, int> counts;
    const int draws = 6000;
    for (int seed = 0; seed < draws; ++seed) {
        one_plus_one_generator gen(static_cast<uint32_t>(seed));
        ASSERT_TRUE(gen.init(r));
        bh::bh_vector<bh::param_value_set> out;
        ASSERT_TRUE(gen.generate(out, 1));
        ++counts[out[0][0].value];
    }
    EXPECT_EQ(counts.count(4), 0u);
    EXPECT_NEAR(counts[2] / double(draws), 1.0 / 3, 0.03);
    EXPECT_NEAR(counts[8] / double(draws), 1.0 / 3, 0.03);
    EXPECT_NEAR(counts[1] / double(draws), 1.0 / 6, 0.03);
    EXPECT_NEAR(counts[16] / double(draws), 1.0 / 6, 0.03);

    // All four other values exist as sets.
    one_plus_one_generator gen(1);
    ASSERT_TRUE(gen.init(r));
    bh::bh_vector<bh::param_value_set> out;
    ASSERT_TRUE(gen.generate(out, 4));
    std::vector<int64_t> values;
    for (const auto& set : out) values.push_back(set[0].value);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 8, 16}));
}

TEST_F(ParamGenerator, LongValueListsStayWeighted) {
    bh::region_unit unit{5, 0, {}};
    for (int64_t v = 0; v < 40; ++v) unit.values.push_back(v);
    auto r = region({unit});
    std::map<int64_t, int> counts;
    for (int seed = 0; seed < 2000; ++seed) {
        one_plus_one_generator gen(static_cast<uint32_t>(seed));
        ASSERT_TRUE(gen.init(r));
        bh::bh_vector<bh::param_value_set> out;
        ASSERT_TRUE(gen.generate(out, 1));
        const int64_t v = out[0][0].value;
        ASSERT_GE(v, 1);
        ASSERT_LT(v, 40);
        ++counts[v];
    }
    EXPECT_GT(counts[1], counts[2]);
    EXPECT_GT(counts[2], counts[3]);
    EXPECT_GT(counts[1], 800);
}

TEST_F(ParamGenerator, ChosenUnitsWithoutAnotherValueTakeZero) {
    struct no_value_case {
        const char* what;
        bh::region_unit unit;
        std::vector<std::string> reports;
    };
    const no_value_case cases[] = {
        {"current value not allowed", {3, 5, {1, 2, 3}}, {}},
        {"single value", {3, 2, {2}}, {"{1+1} New index (0) is invalid."}},
        {"value listed twice", {3, 6, {6, 6}}, {"{1+1} New value (6) is not unique."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = region({c.unit});
        one_plus_one_generator gen(1);
        ASSERT_TRUE(gen.init(r));
        bh::bh_vector<bh::param_value_set> out;
        const size_t before = messages().size();
        // One unit: chosen in every candidate (p = 1), so the one set is (3 -> 0).
        ASSERT_TRUE(gen.generate(out, 1));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].size(), 1u);
        EXPECT_EQ(out[0][0].param_id, 3u);
        EXPECT_EQ(out[0][0].value, 0);
        std::vector<std::string> got = messages();
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(got, c.reports);
    }

    // Next to a unit that can change, such a unit has its value 0 whenever it
    // is chosen and keeps its current value otherwise.
    auto r = region({{1, 0, {0, 1, 2}}, {2, 5, {1, 2, 3}}});
    one_plus_one_generator gen(3);
    ASSERT_TRUE(gen.init(r));
    bh::bh_vector<bh::param_value_set> out;
    ASSERT_TRUE(gen.generate(out, 5));
    ASSERT_EQ(out.size(), 5u);
    bool zero_seen = false;
    for (const auto& set : out) {
        EXPECT_TRUE(set[1].value == 5 || set[1].value == 0) << set[1].value;
        zero_seen = zero_seen || set[1].value == 0;
    }
    EXPECT_TRUE(zero_seen);
}

TEST_F(ParamGenerator, FewerSetsThanWantedEndWithWhatWasFound) {
    auto r = region({{7, 0, {0, 1}}});
    one_plus_one_generator gen(1);
    ASSERT_TRUE(gen.init(r));
    bh::bh_vector<bh::param_value_set> out;
    EXPECT_TRUE(gen.generate(out, 3));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0].value, 1);
    EXPECT_EQ(messages().back(), "{1+1} generate: only 1 distinct parameter sets found of 3 wanted.");
}

TEST_F(ParamGenerator, Errors) {
    one_plus_one_generator gen(1);
    bh::bh_vector<bh::param_value_set> out;
    out.resize(2);
    EXPECT_FALSE(gen.generate(out, 1));
    std::shared_ptr<bh::region_data> none;
    EXPECT_FALSE(gen.init(none));
    auto empty = region({});
    EXPECT_FALSE(gen.init(empty));
    auto r = region({{7, 0, {0, 1}}});
    ASSERT_TRUE(gen.init(r));
    EXPECT_FALSE(gen.generate(out, 0));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "{1+1} generate: Vector of input parameters (region data) is empty.",
                              "{1+1} Vector of input parameters(region data) is empty.",
                              "{1+1} Vector of input parameters(region data) is empty.",
                              "{1+1} generate: Agent count is zero.",
                          }));
}

}  // namespace
