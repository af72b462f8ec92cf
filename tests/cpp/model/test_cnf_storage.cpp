/*
 * Pins down how a plain and a weighted clause store accept, count, merge, scale and forget their
 * content. Literals go into one flat list where 0 ends a clause, while soft clauses sit in a list
 * of their own with weights. The announced counts, set by hand, stand apart from the received
 * counts, which grow as clauses arrive, and emptiness and header checks compare the two sides.
 * Stores read their flag from the framework parameters when constructed, so tests that depend on
 * it or on logged errors first build a log capture and register the parameters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework_params.h"
#include "model/cnf_storage.h"
#include "model/propagator_data.h"
#include "support/log_capture.h"

namespace {

using bh::sat::cnf_storage;
using bh::sat::input_sat_format;
using bh::sat::soft_clause;
using bh::sat::wcnf_storage;
using lits = std::vector<int32_t>;

// Both are powers of two and thus exact as doubles, so EXPECT_EQ on them is reliable. The first is
// the text "hard_weight", the second "weight_max", which also stands for an unset minimum or
// limit.
constexpr double two_63 = 9223372036854775808.0;
constexpr double two_64 = 18446744073709551616.0;

TEST(CnfStorage, FreshStoresHoldTheirDefaults) {
    cnf_storage plain;
    EXPECT_EQ(plain.get_format(), input_sat_format::cnf);
    EXPECT_EQ(plain.get_model_name(), "cnf");
    EXPECT_TRUE(plain.is_empty());
    EXPECT_NE(plain.get_propagator_data(), nullptr);
    EXPECT_STREQ(plain.to_string().c_str(),
                 "<cnf>{vars=0; cls=0; max_var=0; receiv_cls=0; input_lits=0; prefatory=0}");

    wcnf_storage weighted;
    EXPECT_EQ(weighted.get_format(), input_sat_format::wcnf);
    EXPECT_EQ(weighted.get_model_name(), "wcnf");
    // The minimum starts at the top and the maximum at 0, so the first accepted weight replaces
    // both. A minimum above the maximum therefore means that no weight has been tracked.
    EXPECT_EQ(weighted.get_min_weight(), two_64);
    EXPECT_EQ(weighted.get_max_weight(), 0.0);
    EXPECT_EQ(weighted.get_weight_limit(), two_64);
    EXPECT_EQ(weighted.get_weight_scale_level(), 6);
    EXPECT_FALSE(weighted.get_fractional_mode());
    EXPECT_STREQ(weighted.to_string().c_str(),
                 "<wcnf>{vars=0; cls=0; max_var=0; receiv_cls=0; input_lits=0; prefatory=0},"
                 "{soft_cls=0; min_w=weight_max; max_w=0; w_limit=weight_max}");
    // By default each store has propagator data of its own; sharing takes an explicit
    // set_propagator_data.
    EXPECT_NE(weighted.get_propagator_data(), plain.get_propagator_data());
}

TEST(CnfStorage, AppendsCountClausesAndTheLargestVariable) {
    cnf_storage s;
    // An empty list appends nothing, not even a closing 0. That is why the received count below is
    // 2 and not 3.
    s.add_clause({});
    EXPECT_EQ(s.get_input_lit_count(), 0u);
    // The inner 0 splits the list: 1 0 and then 2 0, the last 0 being added by add_clause. Two
    // zeros make two received clauses.
    s.add_clause({1, 0, 2});
    EXPECT_EQ(s.get_input_lits(), (lits{1, 0, 2, 0}));
    EXPECT_EQ(s.get_received_clause_count(), 2u);
    // A bare 0 through add_int does count, as a clause without literals, so the count goes from 2
    // to 4. Here add_int differs from add_clause with an empty list.
    s.add_int(0);
    s.add_int(0);
    EXPECT_EQ(s.get_received_clause_count(), 4u);
    s.add_clause({-7, 3});
    EXPECT_EQ(s.get_received_variable_max_value(), 7u);
    // The variable of INT_MIN is 2147483648, one more than int32_t can hold. The maximum has to be
    // kept in a wider or unsigned type, and taking the magnitude must not negate the int itself.
    s.add_int(INT_MIN);
    EXPECT_EQ(s.get_received_variable_max_value(), 2147483648u);
    EXPECT_EQ(s.get_input_lit(0), 1);
    // Reading at or past the end gives 0 instead of failing. A caller can't tell that from a real
    // clause end without comparing the index with the count.
    EXPECT_EQ(s.get_input_lit(s.get_input_lit_count()), 0);
    EXPECT_EQ(s.get_input_lit(~uint64_t(0)), 0);
    // Announced counts are independent of what arrives.
    EXPECT_EQ(s.get_variable_count(), 0u);
    EXPECT_EQ(s.get_clause_count(), 0u);
}

TEST(CnfStorage, PrefatorySetKeepsOneLiteralPerVariable) {
    cnf_storage s;
    EXPECT_TRUE(s.insert_prefatory_value(3));
    // The variable is the key, not the literal: with 3 present, -3 is turned away and the earlier
    // sign stays.
    EXPECT_FALSE(s.insert_prefatory_value(-3));
    EXPECT_EQ(s.get_prefatory_values(), (lits{3}));
    // False for an empty list as well, so the result alone does not say that a literal was
    // rejected.
    EXPECT_FALSE(s.add_prefatory_values({}));
    EXPECT_FALSE(s.add_prefatory_values({-5, 3, 1}));  // 3 fails, the others go in
    EXPECT_EQ(s.get_prefatory_values(), (lits{1, 3, -5}));
    EXPECT_TRUE(s.add_prefatory_values({INT_MIN, 2}));
    // Order goes by variable, not by signed value: -5 follows 3, and INT_MIN comes last as
    // variable 2147483648.
    EXPECT_EQ(s.get_prefatory_values(), (lits{1, 2, 3, -5, INT_MIN}));
    EXPECT_EQ(s.get_prefatory_size(), 5u);
    s.clear_prefatory_values();
    EXPECT_EQ(s.get_prefatory_size(), 0u);
}

TEST(CnfStorage, HeaderCheckReportsTheFirstMismatch) {
    cnf_storage s;
    // The received variable count is the largest variable number, not the number of distinct ones:
    // these clauses use 1, 2 and 4, yet 4 is compared with the header.
    s.add_clause({1, -2});
    s.add_clause({2, 4});
    s.set_variable_count(5);
    s.set_clause_count(2);
    // A marker text shows when the message is written: a mismatch replaces it, a match leaves it
    // alone.
    std::string message = "kept";
    EXPECT_FALSE(s.check_header_counts(message));
    EXPECT_EQ(message, "wrong number of variables: vars from header(5) != received variable count(4).");
    s.set_variable_count(4);
    s.set_clause_count(3);
    EXPECT_FALSE(s.check_header_counts(message));
    EXPECT_EQ(message, "wrong number of clauses: clauses from header(3) != received clause count(2).");
    s.set_clause_count(2);
    message = "kept";
    EXPECT_TRUE(s.check_header_counts(message));
    EXPECT_EQ(message, "kept");

    // A weighted store counts soft and hard clauses.
    wcnf_storage w;
    w.add_hard_clause({1});
    w.add_soft_clause({-1, 2}, 3.0);
    w.set_variable_count(2);
    w.set_clause_count(2);
    EXPECT_TRUE(w.check_header_counts(message));
    w.set_clause_count(1);
    EXPECT_FALSE(w.check_header_counts(message));
    EXPECT_EQ(message, "wrong number of clauses: clauses from header(1) != received clause count(2).");
}

// A store counts as filled only with a nonzero variable count, a nonzero clause count and a
// received clause. Each later row takes away one of the three from the first row.
TEST(CnfStorage, EmptinessNeedsEveryCount) {
    struct row {
        uint64_t vars, clauses;
        bool with_clause;
        bool empty;
    };
    for (const row& r : {row{3, 1, true, false}, row{0, 1, true, true}, row{3, 0, true, true},
                         row{3, 1, false, true}}) {
        cnf_storage s;
        s.set_variable_count(r.vars);
        s.set_clause_count(r.clauses);
        if (r.with_clause) s.add_clause({1, 3});
        EXPECT_EQ(s.is_empty(), r.empty) << r.vars << " " << r.clauses << " " << r.with_clause;
    }
    // Literals without any 0: no clause received.
    cnf_storage open_clause;
    open_clause.set_variable_count(1);
    open_clause.set_clause_count(1);
    open_clause.add_int(1);
    EXPECT_TRUE(open_clause.is_empty());

    // One soft clause is enough for a weighted store, although both announced counts are still 0
    // here.
    wcnf_storage soft_only;
    soft_only.add_soft_clause({1}, 2.0);
    EXPECT_FALSE(soft_only.is_empty());
}

TEST(CnfStorage, ClearKeepsCountsAndResetKeepsIdentity) {
    cnf_storage s;
    s.set_variable_count(2);
    s.set_clause_count(1);
    s.add_clause({1, 2});
    s.insert_prefatory_value(2);
    s.set_model_name("model");
    s.set_cleaning_clauses(true);
    // Held to compare identity later: reset_data must keep this very object, so that other holders
    // of the pointer still share it with the store.
    auto data = s.get_propagator_data();

    s.clear_clauses();
    EXPECT_EQ(s.get_input_lit_count(), 0u);
    // Capacity 0 means the memory is given back, not just the size set to 0. The received counts
    // survive, so they no longer describe what the list holds.
    EXPECT_EQ(s.get_input_lits().capacity(), 0u);
    EXPECT_EQ(s.get_received_clause_count(), 1u);
    EXPECT_EQ(s.get_received_variable_max_value(), 2u);
    EXPECT_EQ(s.get_prefatory_size(), 1u);

    // Puts literals back first; after clear_clauses the list is empty and the reset would have
    // none to drop.
    s.add_clause({1});
    s.reset_data();
    EXPECT_EQ(s.get_variable_count(), 0u);
    EXPECT_EQ(s.get_clause_count(), 0u);
    EXPECT_EQ(s.get_received_clause_count(), 0u);
    EXPECT_EQ(s.get_received_variable_max_value(), 0u);
    EXPECT_EQ(s.get_input_lit_count(), 0u);
    EXPECT_EQ(s.get_prefatory_size(), 0u);
    EXPECT_EQ(s.get_model_name(), "model");
    EXPECT_TRUE(s.is_cleaning_clauses());
    EXPECT_EQ(s.get_propagator_data(), data);

    wcnf_storage w;
    w.add_hard_clause({1});
    w.add_soft_clause({2}, 0.5);
    w.set_weight_limit(10);
    w.set_weight_scale_level(3);
    // On a weighted store this drops the soft clauses too, but the minimum of 0.5 and the
    // fractional mode stay behind. Only reset_data brings them back to their defaults.
    w.clear_clauses();
    EXPECT_EQ(w.get_soft_clause_count(), 0u);
    EXPECT_EQ(w.get_input_lit_count(), 0u);
    EXPECT_EQ(w.get_min_weight(), 0.5);
    EXPECT_TRUE(w.get_fractional_mode());
    w.add_soft_clause({2}, 3);
    w.reset_data();
    EXPECT_EQ(w.get_soft_clause_count(), 0u);
    EXPECT_EQ(w.get_received_clause_count(), 0u);
    EXPECT_EQ(w.get_min_weight(), two_64);
    EXPECT_EQ(w.get_max_weight(), 0.0);
    EXPECT_EQ(w.get_weight_limit(), two_64);
    // The scale level was set to 3 and returns to 6, as the limit returns to its default. Settings
    // of the weights do not outlive a reset, while the model name and the cleaning flag do.
    EXPECT_EQ(w.get_weight_scale_level(), 6);
    EXPECT_FALSE(w.get_fractional_mode());
    EXPECT_EQ(w.get_format(), input_sat_format::wcnf);
}

TEST(CnfStorage, CleaningClearsOnlyWhenAsked) {
    cnf_storage s;
    s.add_clause({1});
    s.check_cleaning_clauses();
    // Two entries: the literal 1 and its closing 0.
    EXPECT_EQ(s.get_input_lit_count(), 2u);
    s.set_cleaning_clauses(true);
    s.check_cleaning_clauses();
    EXPECT_EQ(s.get_input_lit_count(), 0u);
    EXPECT_EQ(s.get_received_clause_count(), 1u);
}

TEST(CnfStorage, ManySmallAppendsReallocateLogarithmicallyOften) {
    // one reallocation per append would copy the whole store each time
    auto count_growth = [](auto& store, auto append) {
        // Counts capacity changes seen from outside, one per reallocation. The store and the
        // append step are parameters so that add_clause and merge are held to the same bound.
        int changes = 0;
        size_t capacity = store.get_input_lits().capacity();
        for (int i = 0; i < 20000; ++i) {
            append(i);
            if (store.get_input_lits().capacity() != capacity) {
                capacity = store.get_input_lits().capacity();
                ++changes;
            }
        }
        return changes;
    };
    cnf_storage clauses;
    // Each append adds 3 integers, 60000 in total. Doubling gets there in about 17 changes and
    // growth by half in under 30, so 40 leaves the growth factor open but catches a reserve to the
    // exact size on each call.
    EXPECT_LT(count_growth(clauses, [&](int i) { clauses.add_clause({i + 1, -(i + 2)}); }), 40);
    auto piece = std::make_shared<cnf_storage>();
    piece->add_clause({1, 2, 3});
    cnf_storage merged;
    EXPECT_LT(count_growth(merged, [&](int) { merged.merge(piece); }), 40);
    EXPECT_EQ(merged.get_input_lit_count(), 20000u * 4u);
    auto soft = std::make_shared<wcnf_storage>();
    soft->add_soft_clause({1, -2}, 2);
    wcnf_storage weighted;
    // Soft clauses live in a separate vector, which the helper above does not watch, so the same
    // count is made by hand.
    int soft_changes = 0;
    size_t soft_capacity = 0;
    for (int i = 0; i < 20000; ++i) {
        weighted.merge(soft);
        if (weighted.get_soft_clauses().capacity() != soft_capacity) {
            soft_capacity = weighted.get_soft_clauses().capacity();
            ++soft_changes;
        }
    }
    EXPECT_LT(soft_changes, 40);
    EXPECT_EQ(weighted.get_soft_clauses().size(), 20000u);
}

TEST(CnfStorage, MergeAppendsLiteralsOnlyAndDoublesItself) {
    auto a = std::make_shared<cnf_storage>();
    auto b = std::make_shared<cnf_storage>();
    a->add_clause({1, 2});
    b->add_clause({-3});
    b->set_variable_count(3);
    b->insert_prefatory_value(3);
    EXPECT_FALSE(a->merge(nullptr));
    EXPECT_TRUE(a->merge(b));
    EXPECT_EQ(a->get_input_lits(), (lits{1, 2, 0, -3, 0}));
    EXPECT_EQ(a->get_received_clause_count(), 2u);
    EXPECT_EQ(a->get_received_variable_max_value(), 3u);
    // Announced counts and prefatory values of the source are not taken over, though b has both.
    // Only the literals and the received figures move, with the larger variable maximum winning.
    EXPECT_EQ(a->get_variable_count(), 0u);
    EXPECT_EQ(a->get_prefatory_size(), 0u);

    // Source and target are the same vector here. Growing it can move its elements, so a merge
    // that kept iterators or a live end into the source would read freed memory or not stop at the
    // old 5 entries.
    EXPECT_TRUE(a->merge(a));
    EXPECT_EQ(a->get_input_lits(), (lits{1, 2, 0, -3, 0, 1, 2, 0, -3, 0}));
    EXPECT_EQ(a->get_received_clause_count(), 4u);

    auto w = std::make_shared<wcnf_storage>();
    w->add_hard_clause({4});
    w->add_soft_clause({1, -2}, 2);
    w->add_soft_clause({5}, 7);
    EXPECT_FALSE(w->merge(std::shared_ptr<wcnf_storage>()));
    // One hard and two soft clauses double to 2 and 4, hence 6 in all. Indexes 2 and 3 are the
    // copies of 0 and 1, in their old order.
    EXPECT_TRUE(w->merge(w));
    EXPECT_EQ(w->get_input_lits(), (lits{4, 0, 4, 0}));
    ASSERT_EQ(w->get_soft_clause_count(), 4u);
    EXPECT_EQ(w->get_soft_clause(2).lits, (lits{1, -2}));
    EXPECT_EQ(w->get_soft_clause(3).weight, 7.0);
    EXPECT_EQ(w->get_all_clause_count(), 6u);

    // A plain store merged into a weighted one gives its literals.
    EXPECT_TRUE(w->merge(b));
    // The one clause of b counts as hard: 2 + 1 = 3.
    EXPECT_EQ(w->get_hard_clause_count(), 3u);
}

TEST(CnfStorage, SoftClausesTrackWeightsAndVariables) {
    wcnf_storage w;
    // Weight 0 costs nothing when violated, so the clause is neither stored nor counted, whichever
    // of the two calls brings it.
    w.insert_soft_clause(soft_clause(0.0, {1, 2}));
    w.add_soft_clause({1}, 0.0);
    EXPECT_EQ(w.get_soft_clause_count(), 0u);
    EXPECT_EQ(w.get_received_clause_count(), 0u);
    // Without literals: false in every model, so it costs its weight.
    EXPECT_TRUE(w.insert_soft_clause(soft_clause(4.0, {})));
    // Kept in a list of weights apart from the soft clauses: it counts as received but not in the
    // soft clause count, and code that sums costs has to look at both lists.
    EXPECT_EQ(w.get_unsatisfiable_softs(), std::vector<double>{4.0});
    EXPECT_EQ(w.get_received_clause_count(), 1u);
    EXPECT_EQ(w.get_soft_clause_count(), 0u);
    // Takes the clause without literals out of the received count as well: three clauses follow
    // and the count is then 3, not 4.
    w.clear_soft_clauses();
    EXPECT_EQ(w.get_received_variable_max_value(), 0u);
    EXPECT_EQ(w.get_min_weight(), two_64);
    EXPECT_FALSE(w.get_fractional_mode());

    w.set_weight_limit(3.0);  // not consulted here
    // The sign is dropped for the variable maximum, so -9 makes it 9.
    EXPECT_TRUE(w.add_soft_clause({1, -9}, 5.0));
    EXPECT_TRUE(w.add_soft_clause({2}, 1.0));
    EXPECT_TRUE(w.add_soft_clause({3}, 7.0));
    EXPECT_EQ(w.get_soft_clause_count(), 3u);
    EXPECT_EQ(w.get_received_variable_max_value(), 9u);
    EXPECT_EQ(w.get_received_clause_count(), 3u);
    EXPECT_EQ(w.get_hard_clause_count(), 0u);
    EXPECT_EQ(w.get_min_weight(), 1.0);
    EXPECT_EQ(w.get_max_weight(), 7.0);
    EXPECT_FALSE(w.get_fractional_mode());
    // A single weight with a fraction is enough to switch the mode on; 5, 1 and 7 before it left
    // it off.
    w.add_soft_clause({3}, 1.25);
    EXPECT_TRUE(w.get_fractional_mode());

    // Four clauses are stored, so 4 is the first index past the end. Such indexes get one shared
    // empty clause of weight 0, as the equal addresses show, so the returned reference is valid
    // but belongs to no stored clause.
    const soft_clause& missing = w.get_soft_clause(4);
    EXPECT_EQ(missing.weight, 0.0);
    EXPECT_TRUE(missing.lits.empty());
    EXPECT_EQ(&missing, &w.get_soft_clause(100));
    EXPECT_EQ(w.get_soft_clause(0).lits, (lits{1, -9}));
}

// NaN, negative and infinite weights are refused with an error entry,
// counted for the run and leave the clauses as they were; 0 is ignored
// quietly.
TEST(CnfStorage, RefusedWeightsLeaveTheStoreUnchanged) {
    bh::testing::log_capture log;
    bh::register_framework_params(log.services().param_manager);
    wcnf_storage w;
    // The one accepted clause is the baseline: variable 1 and weight 2 as both minimum and
    // maximum. Refused clauses use variables 2 and 3, so a leak would show in the maximum.
    ASSERT_TRUE(w.add_soft_clause({1}, 2.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        double weight;
        const char* text;
    };
    for (const row& r : std::vector<row>{{nan, "nan"}, {-1.0, "-1"}, {-0.25, "-0.250000"}, {inf, "inf"}, {-inf, "-inf"}}) {
        SCOPED_TRACE(r.text);
        EXPECT_FALSE(w.add_soft_clause({2}, r.weight));
        EXPECT_FALSE(w.insert_soft_clause(soft_clause(r.weight, {3})));
        // Both entry points must log the same sentence, hence two equal entries. Taking the
        // messages also empties the capture, so each row sees only its own.
        EXPECT_EQ(log.take_messages(bh::logs::error),
                  std::vector<std::string>(2, std::string("Soft clause weight (") + r.text +
                                                  ") is refused: a weight is a finite number not below 0."));
    }
    EXPECT_FALSE(w.add_soft_clause({2}, 0.0));
    EXPECT_FALSE(w.add_soft_clause({}, 0.0));
    EXPECT_TRUE(log.take_messages().empty());
    // Five weights through two calls each give 10. The two clauses of weight 0 are not among them.
    EXPECT_EQ(w.get_refused_soft_count(), 10u);
    // The reason is set by the first refusal and not overwritten: nan came first, -inf last.
    EXPECT_EQ(w.get_first_refusal(), "the weight nan");
    // Without literals too.
    EXPECT_FALSE(w.add_soft_clause({}, -1.0));
    EXPECT_EQ(log.take_messages(bh::logs::error).size(), 1u);
    EXPECT_EQ(w.get_refused_soft_count(), 11u);
    // The weight is judged before the case without literals, so a negative one does not reach the
    // list of unsatisfiable clauses.
    EXPECT_EQ(w.get_unsatisfiable_soft_count(), 0u);
    EXPECT_EQ(w.get_soft_clause_count(), 1u);
    EXPECT_EQ(w.get_received_variable_max_value(), 1u);
    EXPECT_EQ(w.get_min_weight(), 2.0);
    EXPECT_EQ(w.get_max_weight(), 2.0);
    EXPECT_FALSE(w.get_fractional_mode());
    // Hard and unlimited weights are finite: they stay accepted.
    EXPECT_TRUE(w.add_soft_clause({2}, two_63));
    EXPECT_TRUE(w.add_soft_clause({2}, two_64));
}

TEST(CnfStorage, WeightTexts) {
    struct row {
        double weight;
        const char* text;
    };
    // The two special texts need the exact positive values; -two_63 is an ordinary number. 1e20
    // lies outside the 64-bit integers, so whole weights can't be printed by way of a cast to one.
    for (const row& r : {row{two_63, "hard_weight"}, row{two_64, "weight_max"}, row{5.0, "5"},
                         row{-3.0, "-3"}, row{2.5, "2.500000"}, row{0.0, "0"},
                         row{-two_63, "-9223372036854775808"},
                         row{1e20, "100000000000000000000"},
                         row{-1e20, "-100000000000000000000"}}) {
        EXPECT_STREQ(bh::sat::weight_to_string(r.weight).c_str(), r.text) << r.weight;
    }
    // Written out in full, 1e300 has 301 digits; the text here is 42 characters long.
    EXPECT_EQ(bh::sat::weight_to_string(1e300).length(), 42u);
}

TEST(CnfStorage, WeightScalingChoosesTheExponent) {
    // The minimum and maximum have their own columns because they are scaled but not lifted: in
    // the third row 100000.5 becomes 0.1000005, the stored weight is raised to 1, and the minimum
    // stays 0.1000005.
    struct row {
        std::vector<double> weights;
        int32_t level;
        bool result;
        std::vector<double> scaled;
        double min_after, max_after;
    };
    // The rows work out with a and b as log10 of the smallest and largest weight, rounded up, L as
    // the level and f = 10^e. For 0.5 and 2.25, log10(2.25) = 0.35 gives b = 1, so e = 6 - 1 = 5
    // and 2.25 becomes 225000.
    const std::vector<row> rows = {
        // b <= 0: e = |b| + L
        {{0.001, 0.5}, 6, true, {1000, 500000}, 1000, 500000},
        // 0 < b < L: e = L - b
        {{0.5, 2.25}, 6, true, {50000, 225000}, 50000, 225000},
        // b >= L, a > 0, b - a <= L: e = -a; results below 1 become 1
        {{100000.5, 5e6}, 6, true, {1, 5}, 0.1000005, 5},
        // b >= 15: e = L - b, the minimum itself is not lifted
        {{0.5, 1e16}, 6, true, {1, 1e6}, 0.5e-10, 1e6},
        // b >= L, b - a > L, b < 15: unchanged
        {{1.5, 1e12}, 6, true, {1.5, 1e12}, 1.5, 1e12},
        // b >= L, a <= 0, b < 15: unchanged
        {{0.5, 2.25}, 1, true, {0.5, 2.25}, 0.5, 2.25},
        // e = 0, so f = 1: unchanged
        {{0.25, 0.5}, 0, true, {0.25, 0.5}, 0.25, 0.5},
        // no sensible range: false, unchanged
        {{0.5, 0.5}, 6, false, {0.5, 0.5}, 0.5, 0.5},
    };
    for (const row& r : rows) {
        wcnf_storage w;
        w.set_weight_scale_level(r.level);
        for (double x : r.weights) w.add_soft_clause({1}, x);
        EXPECT_EQ(w.check_weights_scale(), r.result);
        ASSERT_EQ(w.get_soft_clause_count(), r.scaled.size());
        for (size_t i = 0; i < r.scaled.size(); ++i)
            EXPECT_DOUBLE_EQ(w.get_soft_clause(i).weight, r.scaled[i]) << r.weights[0] << " / " << i;
        EXPECT_DOUBLE_EQ(w.get_min_weight(), r.min_after) << r.weights[0];
        EXPECT_DOUBLE_EQ(w.get_max_weight(), r.max_after) << r.weights[0];
        // The mode remembers that a fraction was added; it stays on even where scaling has made
        // all weights whole.
        EXPECT_TRUE(w.get_fractional_mode());
        EXPECT_EQ(w.get_weight_limit(), two_64);
    }

    // Integral weights are left alone; a finite limit is scaled, a hard one not.
    wcnf_storage integral;
    integral.add_soft_clause({1}, 3);
    integral.add_soft_clause({1}, 300);
    EXPECT_TRUE(integral.check_weights_scale());
    EXPECT_EQ(integral.get_soft_clause(0).weight, 3.0);

    // The weights give f = 1e5, so a limit of 10 becomes 1e6 and keeps its place among them.
    // two_63 is a marker for hard, and multiplying it would destroy that meaning.
    for (double limit : {10.0, two_63}) {
        wcnf_storage w;
        w.set_weight_limit(limit);
        w.add_soft_clause({1}, 0.5);
        w.add_soft_clause({1}, 2.25);
        EXPECT_TRUE(w.check_weights_scale());
        EXPECT_EQ(w.get_weight_limit(), limit == 10.0 ? 1e6 : two_63);
    }

    cnf_storage plain;
    // A plain store has no weights, so the call succeeds without work.
    EXPECT_TRUE(plain.check_weights_scale());
}

TEST(CnfStorage, WeightedCopyTakesThePlainPart) {
    auto source = std::make_shared<wcnf_storage>();
    source->set_variable_count(4);
    source->set_clause_count(3);
    source->set_model_name("source");
    source->add_hard_clause({1, -4});
    source->add_soft_clause({2}, 3.0);
    source->insert_prefatory_value(-2);
    source->set_weight_limit(5.0);

    wcnf_storage copy(*source);
    EXPECT_EQ(copy.get_variable_count(), 4u);
    // The announced count of 3 is copied as it stands, although only the one hard clause comes
    // along.
    EXPECT_EQ(copy.get_clause_count(), 3u);
    EXPECT_EQ(copy.get_received_variable_max_value(), 4u);
    EXPECT_EQ(copy.get_hard_clause_count(), 1u);
    EXPECT_EQ(copy.get_soft_clause_count(), 0u);
    EXPECT_EQ(copy.get_model_name(), "source");
    EXPECT_EQ(copy.get_input_lits(), (lits{1, -4, 0}));
    EXPECT_EQ(copy.get_prefatory_values(), (lits{-2}));
    // Everything about weights starts afresh: no soft clauses, and the default limit instead of 5.
    EXPECT_EQ(copy.get_weight_limit(), two_64);
    EXPECT_EQ(copy.get_format(), input_sat_format::wcnf);
    ASSERT_NE(copy.get_propagator_data(), nullptr);
    EXPECT_NE(copy.get_propagator_data(), source->get_propagator_data());

    cnf_storage plain;
    plain.add_clause({7});
    wcnf_storage from_plain(plain);
    EXPECT_EQ(from_plain.get_format(), input_sat_format::wcnf);
    // Name and format are independent: the name comes from the source, the format from the type
    // being built.
    EXPECT_EQ(from_plain.get_model_name(), "cnf");
    EXPECT_EQ(from_plain.get_received_clause_count(), 1u);
}

TEST(CnfStorage, FlagsComeFromTheParameters) {
    bh::testing::log_capture log;
    bh::register_framework_params(log.services().param_manager);
    auto& params = log.services().param_manager;

    // The flag is read while constructing, so this store keeps the value from before the parameter
    // changes.
    cnf_storage off;
    EXPECT_FALSE(off.is_cleaning_clauses());

    ASSERT_TRUE(params.set_bool(bh::params::cnf_storage_clean_clauses, true));
    cnf_storage on;
    EXPECT_TRUE(on.is_cleaning_clauses());
    // The weighted copy reads the flag again rather than copying it.
    wcnf_storage copy(off);
    EXPECT_TRUE(copy.is_cleaning_clauses());
    EXPECT_TRUE(log.messages(bh::logs::warning).empty());

    auto data = std::make_shared<bh::sat::propagator_data>();
    on.set_propagator_data(data);
    EXPECT_EQ(on.get_propagator_data(), data);
    // Null is accepted and takes the data away, so get_propagator_data is not guaranteed to return
    // an object.
    on.set_propagator_data(nullptr);
    EXPECT_EQ(on.get_propagator_data(), nullptr);
}

}  // namespace

namespace {

TEST(CnfStorage, SoftClauseWithLiteralZeroIsRefused) {
    bh::testing::log_capture log;
    bh::register_framework_params(log.services().param_manager);
    wcnf_storage w;
    // Unlike add_clause, which splits at an inner 0, a soft clause is turned down whole: splitting
    // would leave open which part the weight belongs to.
    w.add_soft_clause({1, 0, 2}, 3.0);
    EXPECT_EQ(w.get_soft_clauses().size(), 0u);
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{"Soft clause with a literal 0 is not added (3 literals)."});
    w.add_soft_clause({1, 2}, 3.0);
    EXPECT_EQ(w.get_soft_clauses().size(), 1u);
    // The run refuses the store for it, as a file line with it is refused.
    EXPECT_EQ(w.get_refused_soft_count(), 1u);
    EXPECT_EQ(w.get_first_refusal(), "a literal 0 among 3 literals");
    // Refusals are part of the data: a reset forgets both the count and the reason.
    w.reset_data();
    EXPECT_EQ(w.get_refused_soft_count(), 0u);
    EXPECT_TRUE(w.get_first_refusal().empty());
}

// The exact scale starts from the level's factor and rises tenfold until
// every soft weight below the limit is an integer that gives it back.
TEST(CnfStorage, ExactWeightScaleKeepsEveryWeight) {
    // A scale of 0 means that no exact factor exists, and refused then names the weight that
    // stopped the search; on success refused is set to 0.
    struct row {
        std::vector<double> weights;
        int32_t level;
        double scale;
        double refused;
    };
    // In the third row b = 1 gives a start of 1e5, where 0.000001 becomes 0.1, so the factor rises
    // to 1e6 and the weights to 9, 1 and 5000000. In the fourth the start would be 1e-6; it is
    // raised to 1, and one step to 10 makes 100000.5 whole.
    const std::vector<row> rows = {
        {{3, 5}, 6, 1.0, 0.0},                       // integral
        {{0.5, 2.25}, 6, 1e5, 0.0},                  // the level's factor holds them
        {{0.000009, 0.000001, 5}, 6, 1e6, 0.0},      // the level's 1e5 loses 1e-6
        {{100000.5, 5e6}, 6, 10.0, 0.0},             // the level's factor is below 1
        {{0.1, 0.2, 0.3}, 1, 10.0, 0.0},             // binary-inexact decimals
        {{0.25}, 0, 100.0, 0.0},                     // one weight
        {{0.5, 1e16}, 6, 0.0, 0.5},                  // no power of ten below 2^53
        {{1e-300, 5}, 6, 0.0, 1e-300},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.weights[0]);
        wcnf_storage w;
        w.set_weight_scale_level(r.level);
        for (double x : r.weights) ASSERT_TRUE(w.add_soft_clause({1}, x));
        // Starts at a value no row expects, so the check below proves that the call writes it on
        // success too.
        double refused = -1.0;
        EXPECT_EQ(w.exact_weight_scale(refused), r.scale);
        EXPECT_EQ(refused, r.refused);
        EXPECT_EQ(w.scale_weights_exactly(), r.scale != 0.0);
        for (size_t i = 0; i < r.weights.size(); ++i) {
            const double scaled = w.get_soft_clause(i).weight;
            if (r.scale == 0.0) {
                EXPECT_EQ(scaled, r.weights[i]);
                continue;
            }
            EXPECT_EQ(scaled, std::trunc(scaled));
            // Compared exactly, not nearly: dividing by the scale must give back the very double
            // that was added, or costs reported in the original units would drift.
            EXPECT_EQ(scaled / r.scale, r.weights[i]);
        }
        // After a failed search the weights are untouched and the scale stays at 1, so dividing by
        // it is still right.
        EXPECT_EQ(w.get_weight_scale(), r.scale == 0.0 ? 1.0 : r.scale);
    }

    // Weights at the limit are hard: neither counted nor rounded; the limit
    // and the clauses without literals scale with the rest.
    wcnf_storage w;
    // 10.12345678901 is above this limit and is left out of the search. The largest remaining
    // weight is 0.5, so b = 0 and the start is 1e6, which already makes 0.5 and 0.25 whole.
    // Counting the larger weight would give b = 2 and a start of 1e4.
    w.set_weight_limit(10.05);
    w.add_soft_clause({1}, 0.5);
    w.add_soft_clause({2}, 10.12345678901);
    w.add_soft_clause({}, 0.25);
    double refused = 0.0;
    EXPECT_EQ(w.exact_weight_scale(refused), 1e6);
    ASSERT_TRUE(w.scale_weights_exactly());
    EXPECT_EQ(w.get_soft_clause(0).weight, 500000.0);
    // Multiplied like the rest but keeps its fraction. The limit becomes 10050000, so the clause
    // is still above it and remains hard.
    EXPECT_DOUBLE_EQ(w.get_soft_clause(1).weight, 10123456.78901);
    EXPECT_EQ(w.get_unsatisfiable_softs(), std::vector<double>{250000.0});
    EXPECT_DOUBLE_EQ(w.get_weight_limit(), 10050000.0);
    // Scaled once: the integers stay.
    EXPECT_EQ(w.exact_weight_scale(refused), 1.0);
}

}  // namespace
