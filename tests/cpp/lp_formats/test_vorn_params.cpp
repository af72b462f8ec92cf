// The VORN algorithm object and its vorn. parameter family.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lp/formats/lp_parser_system.h"
#include "lp/vorn/vorn_algorithm.h"
#include "lp/vorn/vorn_params.h"
#include "support/log_capture.h"

namespace {

using namespace bh::vorn;

// Ties the size of the family to its ids: 55 entries counted up from 301 end at 355. Adding or
// removing a parameter means changing the count, the last id and the name checked for it.
TEST(VornParams, FiftyFiveParametersWithTheirDefaults) {
    bh::testing::log_capture capture;
    std::shared_ptr<vorn_algorithm> algorithm = make_vorn_algorithm();
    ASSERT_TRUE(algorithm && algorithm->get_impl());
    // No call registers the parameters before the defaults are read, so make_vorn_algorithm has to
    // have entered them in this registry.
    bh::store::param_manager& m = capture.services().param_manager;
    const bh::store::param_map map = make_param_map();
    ASSERT_EQ(map.size(), 55u);
    bh::store::param expected = 301;
    for (const auto& [id, desc] : map) {
        // Expects the map to be walked in ascending id order without gaps; one missing id would
        // fail each entry after it.
        EXPECT_EQ(id, expected++);
        // rfind with start 0 can match at the front only, which makes this a test for the prefix.
        EXPECT_EQ(desc.name.rfind("vorn.", 0), 0u) << desc.name;
        EXPECT_FALSE(desc.read_only);
    }
    EXPECT_EQ(map.at(301).name, "vorn.algorithm_enable");
    EXPECT_EQ(map.at(355).name, "vorn.statistics_dir");
    // Defaults through the registry.
    EXPECT_FALSE(m.get_bool(params::algorithm_enable));
    EXPECT_FALSE(algorithm->is_enabled());
    EXPECT_TRUE(m.get_bool(params::mps_int_vars_as_binary));
    EXPECT_EQ(m.get_int64(params::basis_refactor_period), 64);
    EXPECT_EQ(m.get_int64(params::iteration_limit), 1000000000);
    EXPECT_EQ(m.get_int64(params::simplex_random_seed), 25);
    EXPECT_EQ(m.get_double(params::constraint_check_tolerance), 1e-4);
    EXPECT_EQ(m.get_double(params::recomp_edges_norm_threshold), 100.0);
    // isinf accepts both signs, so the second condition rules out minus infinity.
    EXPECT_TRUE(std::isinf(m.get_double(params::time_limit)) && m.get_double(params::time_limit) > 0);
    EXPECT_EQ(m.get_string(params::initial_basis_rule), "triangular");
    EXPECT_EQ(m.get_string(params::write_solution_prefix), "solut");
    EXPECT_EQ(m.get_string(params::statistics_dir), "");
    EXPECT_EQ(m.get_param_desc(params::statistics_prefix).description,
              "Prefix for statistics file name (default = <stat>");
    // Registering again keeps the values.
    m.set_bool(params::algorithm_enable, true);
    // Registers after a value has been changed: going back to the default false would turn
    // is_enabled() off again.
    register_params(m);
    EXPECT_TRUE(algorithm->is_enabled());
    EXPECT_STREQ(algorithm->get_impl()->get_version(), "0.3.1");
    EXPECT_EQ(std::string(algorithm->get_impl()->get_name()).rfind("VORN - ", 0), 0u);
}

// Unknown texts raise no error but fall back, and differently per rule: steepest_edge for pricing,
// none for the initial basis, product_form for the update.
TEST(VornParams, RuleTextsInAnyCase) {
    EXPECT_EQ(pricing_rule_of("DANTZIG"), pricing_rule_kind::dantzig);
    EXPECT_EQ(pricing_rule_of("Devex"), pricing_rule_kind::devex);
    EXPECT_EQ(pricing_rule_of("whatever"), pricing_rule_kind::steepest_edge);
    EXPECT_EQ(initial_basis_of("Triang"), initial_basis_kind::triangular);
    EXPECT_EQ(initial_basis_of("BIXBY"), initial_basis_kind::bixby);
    EXPECT_EQ(initial_basis_of("Maros"), initial_basis_kind::maros);
    EXPECT_EQ(initial_basis_of("other"), initial_basis_kind::none);
    EXPECT_EQ(update_basis_of("FTS"), update_basis_kind::forrest_tomlin);
    EXPECT_EQ(update_basis_of("Mpf"), update_basis_kind::middle_product_form);
    EXPECT_EQ(update_basis_of("APF"), update_basis_kind::alternative_product_form);
    EXPECT_EQ(update_basis_of("x"), update_basis_kind::product_form);
}

TEST(VornAlgorithm, ImplementationOwnsADispatcher) {
    bh::testing::log_capture capture;
    std::shared_ptr<vorn_algorithm> algorithm = make_vorn_algorithm();
    const std::shared_ptr<bh::algorithm_general>& impl = algorithm->get_impl();
    // Follows the life cycle in order: init_memory, init, use, release. The dispatcher is checked
    // after init because the lines below call through the pointer.
    ASSERT_TRUE(impl->init_memory());
    ASSERT_TRUE(impl->init());
    ASSERT_TRUE(impl->get_lp_parser_system());
    EXPECT_EQ(impl->get_lp_parser_system()->get_parser_count(), 5u);
    // No store and no file name: the run ends with 101 after two errors.
    EXPECT_EQ(impl->app_main(), 101);
    const auto messages = capture.messages();
    // Searches for a part of each message, so extra text around it does not matter. The order of
    // the two errors is not checked.
    auto logged = [&](const std::string& text) {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("Input LP file name is empty."));
    EXPECT_TRUE(logged("Error parsing input data from LP storage. Returned (101)"));
    // After release the dispatcher pointer must be empty and the object must no longer count as
    // initialized.
    impl->release();
    EXPECT_FALSE(impl->get_lp_parser_system());
    EXPECT_FALSE(impl->is_initialized());
}

}  // namespace
