/*
 * Checks the ksat parameter family against a hand-written table, then follows values from the
 * shared registry into single solver instances. The registry is reached through params(), while
 * apply_params() gives an instance its own snapshot, lays a mode's presets or the user's id and
 * value pairs over it, and copies some values into plain members. Registry values and the mode
 * must therefore be set before apply_params() and the results read after it. Warnings are checked
 * word for word, with take() emptying the captured log first so that only new messages are
 * compared.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ksat_test_support.h"

namespace {

using namespace ksat_test;
namespace P = kis::params;

// Everything but the id is held as text, including bounds and defaults, so one row type serves
// bool, int64, double and string parameters alike.
struct expected_param {
    uint32_t id;
    const char* name;
    const char* type;
    const char* default_value;
    const char* min_value;
    const char* max_value;
    const char* description;
};

// Rows are looked up by id, and every field is compared as text. A default of 86400 and a minimum
// of 1.0 must be spelled just as the registry holds them, and a reworded description there needs
// the same change here. The ids run from 2001 to 2114 without a gap, which makes 2114 - 2001 + 1 =
// 114 rows.
const expected_param expected_table[] = {
    {2001, "ksat.algorithm_enable", "bool", "false", "false", "true", "Enable/disable Ksat algorithm"},
    {2002, "ksat.instance", "int64", "1", "1", "32", "SAT solver instance amount"},
    {2003, "ksat.one_plus_one_use", "bool", "false", "false", "true", "using one_plus_one method"},
    {2004, "ksat.and_gates_use", "bool", "true", "false", "true", "extract and eliminate and gates"},
    {2005, "ksat.backbone", "int64", "1", "0", "2", "binary clause backbone (2=eager)"},
    {2006, "ksat.backbone_effort", "int64", "20", "0", "100000", "effort in per mille"},
    {2007, "ksat.backbone_max_rounds", "int64", "1000", "1", "2123456789", "maximum backbone rounds"},
    {2008, "ksat.backbone_rounds", "int64", "100", "1", "2123456789", "backbone rounds limit"},
    {2009, "ksat.bump_use", "bool", "true", "false", "true", "enable variable bumping"},
    {2010, "ksat.bump_reasons_use", "bool", "true", "false", "true", "bump reason side literals too"},
    {2011, "ksat.bump_reasons_limit", "int64", "10", "1", "2123456789", "relative reason literals limit"},
    {2012, "ksat.bump_reasons_rate", "int64", "10", "1", "2123456789", "decision rate limit"},
    {2013, "ksat.check_level", "int64", "0", "0", "2", "check level (1) and derived clauses (2)"},
    {2014, "ksat.check_vectors_use", "bool", "false", "false", "true", "checking vectors (watch_block) content"},
    {2015, "ksat.chrono_use", "bool", "true", "false", "true", "allow chronological backtracking"},
    {2016, "ksat.chrono_levels", "int64", "100", "0", "2123456789", "maximum jumped over levels"},
    {2017, "ksat.compact_gc_use", "bool", "true", "false", "true", "enable compacting garbage collection"},
    {2018, "ksat.compact_lim", "int64", "10", "0", "100", "compact inactive limit (in percent)"},
    {2019, "ksat.configuration", "string", "none", "", "", "target solver configuration mode (default, basic, plain, sat, unsat)"},
    {2020, "ksat.debug_mode_use", "bool", "false", "false", "true", "force enable debug mode"},
    {2021, "ksat.decay", "int64", "50", "1", "200", "per mille scores decay"},
    {2022, "ksat.definition_cores", "int64", "2", "1", "100", "how many cores"},
    {2023, "ksat.definitions_use", "bool", "true", "false", "true", "extract general definitions"},
    {2024, "ksat.definition_ticks", "int64", "1000000", "0", "2123456789", "ksub ticks limits"},
    {2025, "ksat.defrag_lim", "int64", "75", "50", "100", "usable defragmentation limit in percent"},
    {2026, "ksat.defrag_size", "int64", "262144", "10", "2123456789", "size defragmentation limit"},
    {2027, "ksat.eliminate_use", "bool", "true", "false", "true", "bounded variable elimination (BVE)"},
    {2028, "ksat.eliminate_bound", "int64", "16", "0", "8192", "maximum elimination bound"},
    {2029, "ksat.eliminate_clause_limit", "int64", "100", "1", "2123456789", "elimination clause size limit"},
    {2030, "ksat.eliminate_effort", "int64", "100", "0", "2000", "effort in per mille"},
    {2031, "ksat.eliminate_init_interval", "int64", "500", "0", "2123456789", "initial elimination interval"},
    {2032, "ksat.eliminate_interval", "int64", "500", "10", "2123456789", "base elimination interval"},
    {2033, "ksat.eliminate_occur_limit", "int64", "2000", "0", "2123456789", "elimination occurrence limit"},
    {2034, "ksat.eliminate_rounds", "int64", "2", "1", "10000", "elimination rounds limit"},
    {2035, "ksat.ema_fast", "int64", "33", "10", "1000000", "fast exponential moving average window"},
    {2036, "ksat.ema_slow", "int64", "100000", "100", "1000000", "slow exponential moving average window"},
    {2037, "ksat.embedded_use", "bool", "true", "false", "true", "parse and apply embedded options"},
    {2038, "ksat.equivalence_gates_use", "bool", "true", "false", "true", "extract and eliminate equivalence gates"},
    {2039, "ksat.extract_use", "bool", "true", "false", "true", "extract gates in variable elimination"},
    {2040, "ksat.force_phase_use", "bool", "false", "false", "true", "force initial phase"},
    {2041, "ksat.forward_bve_use", "bool", "true", "false", "true", "forward subsumption in BVE"},
    {2042, "ksat.forward_effort", "int64", "100", "0", "1000000", "effort in per mille"},
    {2043, "ksat.glob_search_tick_counter", "int64", "100000", "0", "10000000", "global search tick counter"},
    {2044, "ksat.if_then_else_gates_use", "bool", "true", "false", "true", "extract and eliminate if-then-else gates"},
    {2045, "ksat.incremental_solv_use", "bool", "false", "false", "true", "enable incremental solving"},
    {2046, "ksat.input_lits_counter", "int64", "1000000", "0", "100000000", "counters of input lits in output (0 = hide)"},
    {2047, "ksat.log_level", "int64", "1", "0", "5", "logging level (1=on,2=more,3=check,4/5=mem)"},
    {2048, "ksat.metrics_use", "bool", "false", "false", "true", "Usign metrics for statistics"},
    {2049, "ksat.min_effort", "int64", "10", "0", "2123456789", "minimum absolute effort in millions"},
    {2050, "ksat.minimize_use", "bool", "true", "false", "true", "learned clause minimization"},
    {2051, "ksat.minimize_depth", "int64", "1000", "1", "1000000", "minimization depth"},
    {2052, "ksat.minimize_ticks", "int64", "1", "0", "1", "count ticks in minimize and shrink"},
    {2053, "ksat.mode_init", "int64", "1000", "10", "100000000", "initial focused conflicts limit"},
    {2054, "ksat.on_fly_strengthen_use", "bool", "true", "false", "true", "on-the-fly strengthening"},
    {2055, "ksat.phase_use", "bool", "true", "false", "true", "initial decision phase"},
    {2056, "ksat.phase_saving_use", "bool", "true", "false", "true", "enable phase saving"},
    {2057, "ksat.probing_use", "bool", "true", "false", "true", "enable probing"},
    {2058, "ksat.probe_init_interval", "int64", "100", "0", "2123456789", "initial probing interval"},
    {2059, "ksat.probe_interval", "int64", "100", "2", "2123456789", "probing interval"},
    {2060, "ksat.profile_level", "int64", "0", "0", "4", "profile level"},
    {2061, "ksat.promote_use", "bool", "true", "false", "true", "promote clauses"},
    {2062, "ksat.proof_use", "bool", "false", "false", "true", "enable proof (write to file)"},
    {2063, "ksat.quiet_mode_use", "bool", "false", "false", "true", "disable all messages"},
    {2064, "ksat.reduce_use", "bool", "true", "false", "true", "learned clause reduction"},
    {2065, "ksat.reduce_fraction", "int64", "75", "10", "100", "reduce fraction in percent"},
    {2066, "ksat.reduce_init_interval", "int64", "1000", "2", "100000", "initial reduce interval"},
    {2067, "ksat.reduce_interval", "int64", "1000", "2", "100000", "base reduce interval"},
    {2068, "ksat.reluctant_use", "bool", "true", "false", "true", "stable reluctant doubling restarting"},
    {2069, "ksat.reluctant_interval", "int64", "1024", "2", "32768", "reluctant interval"},
    {2070, "ksat.reluctant_limit", "int64", "1048576", "0", "1073741824", "reluctant limit (0=unlimited)"},
    {2071, "ksat.rephase_use", "bool", "true", "false", "true", "reinitialization of decision phases"},
    {2072, "ksat.rephase_init_interval", "int64", "1000", "10", "100000", "initial rephase interval"},
    {2073, "ksat.rephase_interval", "int64", "1000", "10", "100000", "base rephase interval"},
    {2074, "ksat.restart_use", "bool", "true", "false", "true", "enable restarts"},
    {2075, "ksat.restart_interval", "int64", "1", "1", "10000", "base restart interval"},
    {2076, "ksat.restart_margin", "int64", "10", "0", "25", "fast/slow margin in percent"},
    {2077, "ksat.search_time_limit", "double", "86400", "1.0", "1000000.0", "limit time for interrupting Solver algorithm (in seconds)"},
    {2078, "ksat.seed", "int64", "0", "0", "2123456789", "random seed"},
    {2079, "ksat.shrink", "int64", "3", "0", "3", "learned clauses (1=bin, 2=lrg, 3=rec)"},
    {2080, "ksat.simplify_use", "bool", "true", "false", "true", "enable probing and elimination"},
    {2081, "ksat.stable_mode", "int64", "1", "0", "2", "enable stable search mode"},
    {2082, "ksat.statistics_use", "bool", "false", "false", "true", "print complete statistics"},
    {2083, "ksat.statistics_show_type", "string", "", "", "", "Sets types of statistics to be displayed"},
    {2084, "ksat.substitute_use", "bool", "true", "false", "true", "equivalent literal substitution"},
    {2085, "ksat.substitute_effort", "int64", "10", "1", "1000", "effort in per mille"},
    {2086, "ksat.substitute_rounds", "int64", "2", "1", "100", "maximum substitution rounds"},
    {2087, "ksat.subsume_clause_limit", "int64", "1000", "1", "2123456789", "subsumption clause size limit"},
    {2088, "ksat.subsume_occur_limit", "int64", "1000", "0", "2123456789", "subsumption occurrence limit"},
    {2089, "ksat.sweep_use", "bool", "true", "false", "true", "enable SAT sweeping"},
    {2090, "ksat.sweep_clauses", "int64", "1024", "0", "2123456789", "environment clauses"},
    {2091, "ksat.sweep_depth", "int64", "1", "0", "2123456789", "environment depth"},
    {2092, "ksat.sweep_effort", "int64", "10", "0", "10000", "effort in per mille"},
    {2093, "ksat.sweep_flip_rounds", "int64", "1", "0", "2123456789", "flipping rounds"},
    {2094, "ksat.sweep_max_clauses", "int64", "4096", "2", "2123456789", "maximum environment clauses"},
    {2095, "ksat.sweep_max_depth", "int64", "2", "1", "2123456789", "maximum environment depth"},
    {2096, "ksat.sweep_max_vars", "int64", "128", "2", "2123456789", "maximum environment variables"},
    {2097, "ksat.sweep_vars", "int64", "128", "0", "2123456789", "environment variables"},
    {2098, "ksat.target_mode", "int64", "1", "0", "2", "target phases (1=stable, 2=focused)"},
    {2099, "ksat.tier1", "int64", "2", "1", "100", "learned clause tier one glue limit"},
    {2100, "ksat.tier2", "int64", "6", "1", "1000", "learned clause tier two glue limit"},
    {2101, "ksat.tumble_use", "bool", "true", "false", "true", "tumbled external indices order"},
    {2102, "ksat.univ_cnf_parser_use", "bool", "true", "false", "true", "Use universal CNF parser"},
    {2103, "ksat.verbose_level", "int64", "0", "0", "3", "verbosity level"},
    {2104, "ksat.vivify_use", "bool", "true", "false", "true", "vivify clauses"},
    {2105, "ksat.vivify_effort", "int64", "100", "0", "1000", "effort in per mille"},
    {2106, "ksat.vivify_irred", "int64", "1", "1", "100", "relative irredundant effort"},
    {2107, "ksat.vivify_tier1", "int64", "3", "1", "100", "relative tier1 effort"},
    {2108, "ksat.vivify_tier2", "int64", "6", "1", "100", "relative tier2 effort"},
    {2109, "ksat.walk_effort", "int64", "50", "0", "1000000", "effort in per mille"},
    {2110, "ksat.walk_initially_use", "bool", "false", "false", "true", "initial local search"},
    {2111, "ksat.warm_up_use", "bool", "true", "false", "true", "initialize phases by unit propagation"},
    {2112, "ksat.witness_output", "bool", "false", "false", "true", "witness (answer) output"},
    {2113, "ksat.witness_in_file", "bool", "false", "false", "true", "witness (answer) is written to file (*.w)"},
    {2114, "ksat.witness_binary_format", "bool", "false", "false", "true", "witness (answer) in binary format [01]"},
};

// Turns a registry type code into the word used in the table. Any code other than the three named
// ones reads as string.
const char* type_text(uint8_t t) {
    switch (t) {
        case bh::store::type_bool: return "bool";
        case bh::store::type_int64: return "int64";
        case bh::store::type_double: return "double";
        default: return "string";
    }
}

class KsatParams : public KsatFixture {};

// Works in both directions: each table row must be found in the registry, and the counts and
// neighbouring ids afterwards show that the registry holds nothing beyond the table. Adding a
// parameter means changing the table, the totals, the type counts and the upper neighbour id
// together.
TEST_F(KsatParams, RegistryHoldsExactlyTheFamilyTable) {
    // A wrong row count stops the test here, before the loop can report a long list of follow-up
    // failures.
    ASSERT_EQ(std::size(expected_table), 114u);
    std::map<std::string, int> types;
    for (const expected_param& e : expected_table) {
        // Puts the parameter name into each failure message, since the checks below are the same
        // for all rows.
        SCOPED_TRACE(e.name);
        const bh::store::param_desc& d = params().get_param_desc(e.id);
        EXPECT_EQ(d.name, e.name);
        // Both sides are C strings, so the characters have to be compared; EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(type_text(d.type), e.type);
        EXPECT_EQ(d.default_value, e.default_value);
        EXPECT_EQ(d.min_value, e.min_value);
        EXPECT_EQ(d.max_value, e.max_value);
        EXPECT_EQ(d.description, e.description);
        EXPECT_FALSE(d.read_only);
        // The reverse lookup must lead from the name back to the same id, which also rules out two
        // ids sharing one name.
        EXPECT_EQ(params().get_inverse_param(e.name), e.id);
        ++types[e.type];
    }
    // The four counts add up to the table size: 43 + 68 + 1 + 2 = 114. They come from the table's
    // type words, which the loop has already matched with the registry.
    EXPECT_EQ(types["bool"], 43);
    EXPECT_EQ(types["int64"], 68);
    EXPECT_EQ(types["double"], 1);
    EXPECT_EQ(types["string"], 2);
    // Nothing registered next to the block.
    EXPECT_EQ(kis::find_param_entry(2000), nullptr);
    EXPECT_EQ(kis::find_param_entry(2115), nullptr);
    // The map behind the family must have as many entries as the table, so an extra parameter with
    // an id far from this block would show up here.
    EXPECT_EQ(kis::make_param_map().size(), 114u);
    // Values as registered.
    EXPECT_EQ(params().get_string(P::configuration), "none");
    EXPECT_FALSE(params().get_bool(P::algorithm_enable));
    // The defaults are stored as text, so these typed reads show that the text is also converted
    // properly: 86400 becomes the double 86400.0.
    EXPECT_DOUBLE_EQ(params().get_double(P::search_time_limit), 86400.0);
    EXPECT_EQ(params().get_int64(P::defrag_size), 262144);
    // Out-of-range values are clamped by the registry.
    params().set_int64(P::shrink, 9);
    // The upper bound of ksat.shrink is 3, so the 9 written above is stored as 3 and not refused.
    EXPECT_EQ(params().get_int64(P::shrink), 3);
}

TEST_F(KsatParams, ModeNamesParseCaseInsensitively) {
    // A null warning means that parsing the text must log no warning at all.
    struct row {
        const char* text;
        kis::configuration_mode mode;
        const char* warning;
    };
    // Letter case is ignored, but blanks are not trimmed: "sat " with a trailing space is an
    // unknown mode. The words none and user are accepted silently although the warning text does
    // not list them. Text that is not recognised yields the mode none together with a warning that
    // quotes it.
    const row rows[] = {
        {"SAT", kis::configuration_mode::sat, nullptr},
        {"Unsat", kis::configuration_mode::unsat, nullptr},
        {"default", kis::configuration_mode::default_mode, nullptr},
        {"Basic", kis::configuration_mode::basic, nullptr},
        {"plain", kis::configuration_mode::plain, nullptr},
        {"none", kis::configuration_mode::none, nullptr},
        {"user", kis::configuration_mode::user, nullptr},
        {"", kis::configuration_mode::none,
         "Empty configuration mode! Valid values: { <default>, <basic>, <plain>, <sat>, <unsat> }"},
        {"foo", kis::configuration_mode::none,
         "Unknown configuration mode <foo>. Valid values: { <default>, <basic>, <plain>, <sat>, <unsat> }"},
        {"sat ", kis::configuration_mode::none,
         "Unknown configuration mode <sat >. Valid values: { <default>, <basic>, <plain>, <sat>, <unsat> }"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // Clears messages left by the previous row, so the warnings taken below belong to this one
        // call.
        take();
        EXPECT_EQ(kis::parse_configuration_mode(r.text), r.mode);
        const auto got = take(bh::logs::warning);
        // Comparing the whole vector demands exactly one warning, so a repeated or additional
        // message fails too.
        if (r.warning)
            EXPECT_EQ(got, std::vector<std::string>{r.warning});
        else
            EXPECT_TRUE(got.empty());
    }
    // This is the reverse direction, from number to name. A number that belongs to no mode gives
    // the text wrong_mode, so the function can be used for logging without a range check by the
    // caller.
    EXPECT_STREQ(kis::configuration_mode_name(4), "sat");
    EXPECT_STREQ(kis::configuration_mode_name(7), "wrong_mode");
}

// Every mode writes its presets into the instance's snapshot only.
TEST_F(KsatParams, PresetsChangeOnlyTheSnapshot) {
    // The first two fields are the inputs: the text put into ksat.configuration and the mode set
    // directly on the instance. The others are the values expected in the snapshot afterwards.
    struct row {
        const char* configured;
        kis::configuration_mode preset;
        int64_t target, restart, stable;
        bool tumble, restart_use, minimize;
    };
    // A value of 0 for target or 7 for restart means the preset left the registry value alone. So
    // plain touches neither, but turns stable mode and tumbling off, and basic also turns off
    // restarts and minimization. The sat preset writes 2 and 50, while unsat differs from default
    // only in stable mode, 0 in place of 1.
    const row rows[] = {
        {"none", kis::configuration_mode::none, 0, 7, 1, true, true, true},
        {"default", kis::configuration_mode::none, 1, 1, 1, true, true, true},
        {"sat", kis::configuration_mode::none, 2, 50, 1, true, true, true},
        {"unsat", kis::configuration_mode::none, 1, 1, 0, true, true, true},
        {"plain", kis::configuration_mode::none, 0, 7, 0, false, true, true},
        {"basic", kis::configuration_mode::none, 0, 7, 0, false, false, false},
        // A preset mode wins over ksat.configuration.
        {"unsat", kis::configuration_mode::sat, 2, 50, 1, true, true, true},
    };
    // Registry values that differ from every preset.
    params().set_int64(P::target_mode, 0);
    // No preset in the table uses 7 as restart interval, so a 7 in a snapshot must come from the
    // registry. With the registered default of 1, the effect of default or unsat could not be told
    // from no effect.
    params().set_int64(P::restart_interval, 7);
    for (const row& r : rows) {
        SCOPED_TRACE(r.configured);
        params().set_string(P::configuration, r.configured);
        kis::ksat_solver s;
        // With none here the text in ksat.configuration decides; any other mode set before
        // apply_params() takes precedence over it. The last row shows this with unsat configured
        // and sat set: the result is 2 and 50.
        s.configuration_mode = r.preset;
        ASSERT_TRUE(s.apply_params());
        // The member s.params is the instance's snapshot, whereas params() with parentheses is the
        // shared registry. Mixing them up would make these checks meaningless.
        EXPECT_EQ(s.params->get_int64(P::target_mode), r.target);
        EXPECT_EQ(s.params->get_int64(P::restart_interval), r.restart);
        EXPECT_EQ(s.params->get_int64(P::stable_mode), r.stable);
        EXPECT_EQ(s.params->get_bool(P::tumble_use), r.tumble);
        EXPECT_EQ(s.params->get_bool(P::restart_use), r.restart_use);
        EXPECT_EQ(s.params->get_bool(P::minimize_use), r.minimize);
        // The flag is also copied into a member, and the copy has to be made after the presets are
        // applied, or basic would still show true here.
        EXPECT_EQ(s.minimize_use, r.minimize);
        // The registry keeps its values.
        EXPECT_EQ(params().get_int64(P::target_mode), 0);
        EXPECT_EQ(params().get_int64(P::restart_interval), 7);
        // Checked after each row, including plain and basic, whose presets turn tumbling off in
        // the snapshot.
        EXPECT_TRUE(params().get_bool(P::tumble_use));
    }
    // Two instances keep their own snapshots.
    kis::ksat_solver a, b;
    // ksat.configuration still holds unsat from the last row, so both instances also rely on their
    // own mode overriding it. Applying b after a must not disturb the snapshot that a already has.
    a.configuration_mode = kis::configuration_mode::plain;
    b.configuration_mode = kis::configuration_mode::sat;
    a.apply_params();
    b.apply_params();
    EXPECT_FALSE(a.params->get_bool(P::tumble_use));
    EXPECT_TRUE(b.params->get_bool(P::tumble_use));
    // The number 4 is the one configuration_mode_name() maps to sat. The tab before the id is part
    // of the message.
    EXPECT_TRUE(logged("Setting parameters from configuration mode(4) = <sat>\t [id = 0]", bh::logs::info));
    // Parameters of other families are not copied; the framework's are.
    EXPECT_FALSE(a.params->has_value(3001, bh::store::type_bool));
}

// In user mode the instance brings its own list of pairs, and all values arrive as integers
// whatever the type of the parameter. The test shows which of them take effect, which are clamped,
// and which are stored without being seen by the typed readers.
TEST_F(KsatParams, UserPairsTumbleAsBoolTheRestAsClampedIntegers) {
    kis::ksat_solver s;
    s.configuration_mode = kis::configuration_mode::user;
    // Each pair is a parameter id and an integer value. 2075 is in range and 2101 is the tumble
    // flag. 2021 lies above its maximum of 200 and 2060 below its minimum of 0. 2077, 2019 and
    // 2014 are registered as double, string and bool, and 3001 lies outside this family's ids.
    s.parameter_set = {{2075, 7}, {2101, 5}, {2021, 1000}, {2077, 0}, {2060, -3}, {2019, 1}, {3001, 1}, {2014, 0}};
    // The registered default is false, so without this line the pair {2014, 0} could not be told
    // from a parameter that was never changed.
    params().set_bool(P::check_vectors_use, true);
    ASSERT_TRUE(s.apply_params());
    EXPECT_EQ(s.params->get_int64(P::restart_interval), 7);
    // The value 5 is taken as a truth value, so any reader of the bool sees true.
    EXPECT_TRUE(s.params->get_bool(P::tumble_use));
    // Integer parameters are clamped to their range.
    EXPECT_EQ(s.params->get_int64(P::decay), 200);
    // The -3 is raised to the minimum, 0.
    EXPECT_EQ(s.params->get_int64(P::profile_level), 0);
    // Every other id is written as an integer, which its typed readers never see.
    EXPECT_TRUE(s.params->has_value(P::search_time_limit, bh::store::type_int64));
    // The integer 0 now stored under this id does not replace the double, so the double reader
    // still finds 86400. The entry's type is part of the lookup, not just its id.
    EXPECT_DOUBLE_EQ(s.params->get_double(P::search_time_limit), 86400.0);
    // The member is filled through the double reader, so the time limit does not become 0 either.
    EXPECT_DOUBLE_EQ(s.search_time_limit, 86400.0);
    // The pair asked for 0, but that was written as an integer, and the bool taken from the
    // registry stays true.
    EXPECT_TRUE(s.params->get_bool(P::check_vectors_use));
    EXPECT_EQ(s.params->get_string(P::configuration), "none");
    // An id from outside the family is accepted and stored as given, as an integer only; no bool
    // appears under it.
    EXPECT_EQ(s.params->get_int64(3001), 1);
    EXPECT_FALSE(s.params->has_value(3001, bh::store::type_bool));
    const auto warnings = take(bh::logs::warning);
    // Warnings come in the order of the pairs, decay before profile_level. Comparing the full list
    // also shows that the other pairs pass silently, even the 0 for search_time_limit, which lies
    // below that parameter's minimum of 1.0.
    const std::vector<std::string> expected = {
        "Setting <int> parameter <ksat.decay>: value <1000> is greater than maximum <200>. Value will be equal to "
        "maximum.",
        "Setting <int> parameter <ksat.profile_level>: value <-3> is less than minimum <0>. Value will be equal to "
        "minimum.",
    };
    EXPECT_EQ(warnings, expected);
}

// Follows registry values into the members of three instances, s, t and u. Each is created after
// the registry was changed, because apply_params() reads the settings once and later changes do
// not reach an existing instance.
TEST_F(KsatParams, OptionCopiesAndQuietWarnings) {
    // Quiet together with statistics is chosen on purpose to bring out the conflict warnings. The
    // remaining values differ from their defaults, so a member that was never copied would be
    // noticed.
    params().set_bool(P::quiet_mode_use, true);
    params().set_bool(P::statistics_use, true);
    params().set_bool(P::metrics_use, true);
    params().set_int64(P::check_level, 2);
    params().set_int64(P::shrink, 1);
    params().set_int64(P::input_lits_counter, 77);
    params().set_int64(P::glob_search_tick_counter, 99);
    params().set_string(P::statistics_show_type, "counter,metrics");
    // Anything logged while the parameters were being set is dropped, so only messages from
    // apply_params() are compared.
    take();
    kis::ksat_solver s;
    ASSERT_TRUE(s.apply_params());
    // The conflicts are reported but not resolved by failing: apply_params() returned true and the
    // options are still copied below.
    EXPECT_EQ(take(bh::logs::warning),
              (std::vector<std::string>{
                  "Cannot use <quiet_mode_use = true> and <statistics_use = true> at the same time!",
                  "Cannot use `quiet_mode_use = true` and `verbose_level > 0` at the same time!"}));
    EXPECT_TRUE(s.quiet);
    EXPECT_TRUE(s.metrics);
    // The check level is a number from 0 to 2, while the member is a plain switch; level 2 turns
    // it on.
    EXPECT_TRUE(s.check_enabled);
    EXPECT_FALSE(s.debug_mode);
    EXPECT_EQ(s.shrink, 1);
    // This one was not set above, so it shows the registered default of 1.
    EXPECT_EQ(s.log_level, 1);
    EXPECT_EQ(s.input_lits_counter, 77);
    // The member's name differs from the parameter's: the 99 comes from
    // ksat.glob_search_tick_counter.
    EXPECT_EQ(s.tick_report_interval, 99);
    EXPECT_DOUBLE_EQ(s.search_time_limit, 86400.0);
    // Show types by substring.
    EXPECT_TRUE(s.statistics.show_type(kis::stat_type::counter));
    EXPECT_FALSE(s.statistics.show_type(kis::stat_type::statistic));
    EXPECT_TRUE(s.statistics.show_type(kis::stat_type::metric));
    params().set_string(P::statistics_show_type, "statistic");
    params().set_bool(P::debug_mode_use, true);
    // A new instance is needed here, since s keeps the show types and debug setting it read
    // earlier.
    kis::ksat_solver t;
    t.apply_params();
    // With only "statistic" in the text the selection is reversed, so the types are chosen afresh
    // and not added to an earlier choice.
    EXPECT_FALSE(t.statistics.show_type(kis::stat_type::counter));
    EXPECT_TRUE(t.statistics.show_type(kis::stat_type::statistic));
    EXPECT_FALSE(t.statistics.show_type(kis::stat_type::metric));
    EXPECT_TRUE(t.debug_mode);
    // The overflow guard follows the framework's debug switch, taken when the
    // instance was made; ksat.debug_mode_use leaves it off.
    EXPECT_FALSE(t.statistics.check_overflow);
    EXPECT_FALSE(s.statistics.check_overflow);
    // Quiet with ksat.log_level 0 and no statistics: no warning.
    params().set_bool(P::statistics_use, false);
    params().set_int64(P::log_level, 0);
    take();
    // Quiet mode is still on from the start of the test, so the silence comes from the two
    // settings just changed and not from leaving quiet mode.
    kis::ksat_solver u;
    u.apply_params();
    EXPECT_TRUE(take(bh::logs::warning).empty());
}

}  // namespace
