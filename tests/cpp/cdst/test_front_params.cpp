/*
 * Checks the parameter table by itself, then a registry filled from it, then the read functions on
 * top of both. The table's descriptors can be built without services, while register_params puts
 * the family into a registry, where values are set and read by id and names resolve back to ids.
 * The read functions take only an id: they answer from the registry once the parameters are in it
 * and otherwise from the table's defaults. Whether a test registers before or after its first read
 * therefore decides what it proves.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/app_services.h"
#include "sat/cdst/front/cdst_params.h"
#include "support/log_capture.h"

namespace {

using bh::store::param;

TEST(CdstParamsTable, HoldsTheWholeFamilyInIdOrder) {
    const bh::store::param_map map = cdst::make_param_map();
    // With unique integer keys, this size and the two end ids together leave no gap: 1186 - 1001 +
    // 1 = 186.
    ASSERT_EQ(map.size(), 186u);
    EXPECT_EQ(map.begin()->first, 1001u);
    EXPECT_EQ(map.rbegin()->first, 1186u);
    std::set<std::string> names;
    for (const auto& [id, desc] : map) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(desc.name.rfind("cdst.", 0), 0u) << desc.name;
        EXPECT_FALSE(desc.read_only) << desc.name;
        EXPECT_TRUE(names.insert(desc.name).second) << "duplicate " << desc.name;
        // The type follows from the id alone: 1001 to 1089 are booleans, 1090 to 1185 are integers
        // and 1186 is the one double. A parameter placed in the wrong band fails here.
        const bh::store::value_type expected = id <= 1089 ? bh::store::type_bool
                                               : id <= 1185 ? bh::store::type_int64
                                                            : bh::store::type_double;
        EXPECT_EQ(desc.type, expected) << desc.name;
        if (desc.type == bh::store::type_bool) {
            EXPECT_EQ(desc.min_value, "false") << desc.name;
            EXPECT_EQ(desc.max_value, "true") << desc.name;
        }
        const cdst::param_entry* e = cdst::find_param_entry(id);
        // Stops the test before the pointer is used; the lookup answers null for an unknown id, as
        // the two ids just outside the range show below.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, id);
    }
    EXPECT_EQ(cdst::find_param_entry(1000), nullptr);
    EXPECT_EQ(cdst::find_param_entry(1187), nullptr);
}

TEST(CdstParamsTable, DescriptorsOfSelectedParameters) {
    // Defaults and bounds are held as text, so their spelling counts too: the time limit has the
    // default 86400 but the bounds 1.0 and 864000.0.
    struct row {
        param id;
        const char* name;
        const char* def;
        const char* min;
        const char* max;
        const char* description;
    };
    const row rows[] = {
        {cdst::params::algorithm_enable, "cdst.algorithm_enable", "false", "false", "true",
         "Enable/disable CDST algorithm"},
        {cdst::params::log1, "cdst.log1", "true", "false", "true", "Enable logging"},
        {cdst::params::check_proof_lrat, "cdst.check_proof_lrat", "true", "false", "true",
         "Use internal LRAT proof checker"},
        {cdst::params::elim_substitut, "cdst.elim_substitut", "true", "false", "true", "Elimination by substitution"},
        {cdst::params::elim_bound_min, "cdst.elim_bound_min", "0", "-1", "2000000", "Minimum elimination bound"},
        {cdst::params::elim_bound_max, "cdst.elim_bound_max", "16", "-1", "2000000", "Maximum elimination bound"},
        {cdst::params::cover_min_clause_limit, "cdst.cover_min_clause_limit", "2", "2", "2000000000",
         "Minimum clause size"},
        {cdst::params::block_min_clause_limit, "cdst.block_min_clause_limit", "2", "1", "2000000000",
         "Minimum clause size"},
        {cdst::params::stabilize_factor, "cdst.stabilize_factor", "200", "101", "2000000000",
         "Phase increase in percent"},
        {cdst::params::score_factor, "cdst.score_factor", "950", "500", "1000", "Score factor per mille"},
        {cdst::params::reduce_target, "cdst.reduce_target", "75", "10", "100", "Reduce fraction in percent"},
        {cdst::params::reduce_interval, "cdst.reduce_interval", "300", "10", "1000000", "Reduce interval"},
        {cdst::params::elim_max_eff, "cdst.elim_max_eff", "2000000000", "0", "2000000000",
         "Maximum elimination efficiency"},
        {cdst::params::stabilize_max_int, "cdst.stabilize_max_int", "2000000000", "1", "2000000000",
         "Maximum stabilizing phase"},
        {cdst::params::reluctant_period, "cdst.reluctant_period", "1024", "0", "2000000000",
         "Reluctant doubling period"},
        {cdst::params::reluctant_max, "cdst.reluctant_max", "1048576", "0", "2000000000", "Reluctant doubling period"},
        {cdst::params::subsume_occur_limit, "cdst.subsume_occur_limit", "100", "0", "2000000000",
         "Watch list length limit"},
        {cdst::params::propagat_freq, "cdst.propagat_freq", "1", "1", "1000000000", "Propagation frequency value"},
        {cdst::params::search_time_limit, "cdst.search_time_limit", "86400", "1.0", "864000.0",
         "Search time limit (sec)"},
    };
    const bh::store::param_map map = cdst::make_param_map();
    for (const row& r : rows) {
        const auto it = map.find(r.id);
        // A missing id ends the whole test, since the iterator could not be read; a wrong field
        // only fails its own line and the remaining rows are still compared.
        ASSERT_NE(it, map.end()) << r.name;
        EXPECT_EQ(it->second.name, r.name);
        EXPECT_EQ(it->second.default_value, r.def) << r.name;
        EXPECT_EQ(it->second.min_value, r.min) << r.name;
        EXPECT_EQ(it->second.max_value, r.max) << r.name;
        EXPECT_EQ(it->second.description, r.description) << r.name;
    }
    // Pins a few constants to their numbers, so that an insertion which shifts later ids is
    // noticed. 1090 and 1185 are the first and last ids of the integer band.
    EXPECT_EQ(cdst::params::check_internal, 1014u);
    EXPECT_EQ(cdst::params::verbose_level, 1090u);
    EXPECT_EQ(cdst::params::walk_rel_eff, 1185u);
}

// Adds nothing to the base but a suite name: the framework does not let TEST and TEST_F share one.
// Registration is left to each test because one of them needs to read before it.
class CdstParamsRegistry : public bh::testing::log_capture_test {};

TEST_F(CdstParamsRegistry, RegisteredValuesAnswerTheirDefaults) {
    auto& registry = services().param_manager;
    cdst::register_params(registry);
    // Registering the whole family must not raise a single warning.
    EXPECT_TRUE(take_messages(bh::logs::warning).empty());
    const bh::store::param_map map = cdst::make_param_map();
    for (const auto& [id, desc] : map) {
        std::string text;
        // Only the success of the read is checked here, for each id; the values of a few
        // parameters are compared after the loop.
        ASSERT_TRUE(registry.get_value_as_string(id, text)) << desc.name;
        EXPECT_EQ(registry.get_inverse_param(desc.name), id) << desc.name;
    }
    EXPECT_FALSE(registry.get_bool(cdst::params::algorithm_enable));
    EXPECT_TRUE(registry.get_bool(cdst::params::univ_cnf_parser_use));
    EXPECT_EQ(registry.get_int(cdst::params::elim_bound_max), 16);
    // Two billion still fits a 32-bit int, whose maximum is 2147483647, so get_int can return this
    // default unchanged.
    EXPECT_EQ(registry.get_int(cdst::params::stabilize_max_int), 2000000000);
    EXPECT_DOUBLE_EQ(registry.get_double(cdst::params::search_time_limit), 86400.0);
    // Names must match exactly: the registered one ends in substitut, and an unknown name gives 0,
    // which lies outside the family's ids.
    EXPECT_EQ(registry.get_inverse_param("cdst.elim_substitute"), 0u);
}

TEST_F(CdstParamsRegistry, TimeLimitIsClampedToItsBounds) {
    auto& registry = services().param_manager;
    cdst::register_params(registry);
    // A value out of range is neither refused nor kept as it is: 0.5 becomes the lower bound, and
    // 1000000 below becomes the upper one.
    registry.set_double(cdst::params::search_time_limit, 0.5);
    EXPECT_DOUBLE_EQ(registry.get_double(cdst::params::search_time_limit), 1.0);
    registry.set_double(cdst::params::search_time_limit, 1000000.0);
    EXPECT_DOUBLE_EQ(registry.get_double(cdst::params::search_time_limit), 864000.0);
}

// Services exist from the start here but the parameters do not, which is a different fallback from
// having no services at all. The first reads must stay ahead of register_params, or they would no
// longer exercise it.
TEST_F(CdstParamsRegistry, ReadersFollowTheRegistryAndFallBackToDefaults) {
    // Not registered yet: the table's defaults.
    EXPECT_TRUE(cdst::read_bool(cdst::params::check_proof_lrat));
    EXPECT_FALSE(cdst::read_bool(cdst::params::check_proof));
    EXPECT_EQ(cdst::read_int(cdst::params::reduce_interval), 300);
    EXPECT_DOUBLE_EQ(cdst::read_double(cdst::params::search_time_limit), 86400.0);

    auto& registry = services().param_manager;
    cdst::register_params(registry);
    // Each new value differs from its default and lies within its bounds, so a reader that still
    // used the table would be caught and clamping cannot blur the result.
    registry.set_bool(cdst::params::check_proof, true);
    registry.set_int64(cdst::params::reduce_interval, 500);
    registry.set_double(cdst::params::search_time_limit, 10.0);
    EXPECT_TRUE(cdst::read_bool(cdst::params::check_proof));
    EXPECT_EQ(cdst::read_int(cdst::params::reduce_interval), 500);
    EXPECT_DOUBLE_EQ(cdst::read_double(cdst::params::search_time_limit), 10.0);
}

TEST(CdstParamsReaders, WithoutServicesGiveTheDefaults) {
    // The fallback is exercised only while no services are installed, so the test stops at once if
    // some are still present.
    ASSERT_EQ(bh::services(), nullptr);
    EXPECT_TRUE(cdst::read_bool(cdst::params::log1));
    EXPECT_FALSE(cdst::read_bool(cdst::params::algorithm_enable));
    EXPECT_EQ(cdst::read_int(cdst::params::elim_bound_max), 16);
    EXPECT_EQ(cdst::read_int(cdst::params::stabilize_max_int), 2000000000);
    EXPECT_DOUBLE_EQ(cdst::read_double(cdst::params::search_time_limit), 86400.0);
    // 999 lies below the first id of the family, so there is no table default to fall back on and
    // the readers answer false and 0.
    EXPECT_FALSE(cdst::read_bool(999));
    EXPECT_EQ(cdst::read_int(999), 0);
}

}  // namespace
