/*
 * Exercises the parameter registry through its typed getters and setters and compares both the
 * stored value and the exact log text after each step. The fixture fills a registry with the
 * framework table and a small family of test ids, and its base class captures the log. A check
 * with logged() or a call to take_messages() also empties the capture, so the position of these
 * calls decides which messages a later nothing_logged() covers. The tests at the end work without
 * the fixture: one reads before and after a service bundle exists, the other checks the names of
 * the value types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "framework/param_manager.h"
#include "support/log_capture.h"

namespace {

using namespace bh::store;

constexpr double inf = std::numeric_limits<double>::infinity();

// Ids 101 to 110 are registered by the fixture, while 999 stays unregistered so that lookups of an
// unknown id can be checked. New ids must not collide with the framework table or with ids merged
// inside single tests (150, 160 to 162, 2001, 2002), because merge_map keeps the first entry and
// logs the second.
enum : param {
    p_int = 101,
    p_double_open = 102,
    p_double_unit = 103,
    p_text_b = 104,
    p_text_free = 105,
    p_flag = 106,
    p_flag_ro = 107,
    p_flag_odd = 108,
    p_int_ro = 109,
    p_wide = 110,
    p_text_low = 111,
    p_int_clamped = 112,
    p_unregistered = 999,
};

// A registry holding the framework table and a small family.
class ParamRegistry : public bh::testing::log_capture_test {
protected:
    // The base class is constructed before the members, so services() is ready when the reference
    // is bound. The framework table goes in before the test family, which means a framework entry
    // would win over a test entry with the same id.
    ParamRegistry() : pm(services().param_manager) {
        pm.init();
        bh::register_framework_params(pm);
        // Each entry gives name, default, minimum, maximum, type, description and optionally the
        // read-only mark. Default and bounds are text and are read according to the type: t.int
        // starts at 5 and accepts 0 to 100.
        pm.merge_map({
            {p_int, param_desc("t.int", "5", "0", "100", type_int64, "an integer")},
            {p_double_open, param_desc("t.open", "1.5", "-1e+300", "1e300", type_double, "open bounds")},
            {p_double_unit, param_desc("t.unit", "0.5", "0", "1", type_double, "unit interval")},
            {p_text_b, param_desc("t.text_b", "b", "b", "", type_string, "at least b")},
            {p_text_free, param_desc("t.text", "", "", "", type_string, "any text")},
            {p_flag, param_desc("t.flag", "yes", "false", "true", type_bool, "a switch")},
            {p_flag_ro, param_desc("t.flag_ro", "true", "false", "true", type_bool, "fixed", true)},
            {p_flag_odd, param_desc("t.flag_odd", "maybe", "false", "true", type_bool, "odd default")},
            {p_int_ro, param_desc("t.int_ro", "3", "0", "10", type_int64, "fixed int", true)},
            {p_wide, param_desc("t.wide", "0", "-9223372036854775808", "9223372036854775807", type_int64, "wide")},
        });
        // Drops whatever the setup logged, so that the log checks of a test see only its own
        // messages.
        take_messages();
    }

    // Not owned here: the manager lives in the service bundle reached through the base class.
    param_manager& pm;
};

// Reading a registered value with the matching getter must leave no message, so the single warning
// counted at the end can only come from the query for id 0.
TEST_F(ParamRegistry, DefaultsAreReadByType) {
    EXPECT_EQ(pm.get_int64(p_int), 5);
    EXPECT_EQ(pm.get_double(p_double_open), 1.5);
    EXPECT_EQ(pm.get_string(p_text_b), "b");
    EXPECT_TRUE(pm.get_bool(p_flag));
    EXPECT_TRUE(pm.get_bool(p_flag_ro));
    EXPECT_FALSE(pm.get_bool(p_flag_odd));  // an unreadable bool default registers false silently
    EXPECT_EQ(pm.get_param_name(p_int), "t.int");
    EXPECT_EQ(pm.get_inverse_param("t.unit"), p_double_unit);
    EXPECT_TRUE(pm.has_value(p_int, type_int64));
    // has_value() looks at id and type together: p_int holds an integer, so asking for a double
    // under the same id gives false.
    EXPECT_FALSE(pm.has_value(p_int, type_double));
    EXPECT_FALSE(pm.has_value(0, type_string));
    EXPECT_FALSE(pm.get_status_flag());
    EXPECT_FALSE(pm.is_config_file_loaded());
    EXPECT_EQ(take_messages(bh::logs::warning).size(), 1u);  // "Unknown parameter: <0>" from has_value(0)
}

// Pins the defaults, descriptions and name lookup of the framework table, then registers the same
// table again.
TEST_F(ParamRegistry, FrameworkTable) {
    EXPECT_EQ(pm.get_string(bh::params::log_file_folder), "logs");
    EXPECT_TRUE(pm.get_bool(bh::params::log_time));
    EXPECT_TRUE(pm.get_bool(bh::params::log_file_enable));
    EXPECT_TRUE(pm.get_bool(bh::params::log_console_enable));
    EXPECT_FALSE(pm.get_bool(bh::params::log_func_name));
    EXPECT_FALSE(pm.get_bool(bh::params::cnf_storage_clean_clauses));
    EXPECT_FALSE(pm.get_bool(bh::params::show_var_mapping));
    for (param id : {bh::params::log_console_output_level, bh::params::log_file_output_level,
                     bh::params::log_syslog_output_level})
        EXPECT_EQ(pm.get_string(id), "info");
    EXPECT_EQ(pm.get_string(bh::params::syslog_server), "");
    // Descriptions are matched character by character, so a change of wording in the table breaks
    // these checks.
    EXPECT_EQ(pm.get_param_desc(bh::params::log_debug_info).description, "Enable/disable debug mode fot log system");
    EXPECT_EQ(pm.get_param_desc(bh::params::py_module_mode).description,
              "Python module mode (*.PYD, *.SO): <import tesmire>");
    EXPECT_EQ(pm.get_inverse_param("witness_interpreter_use"), bh::params::witness_interpreter_use);
    EXPECT_TRUE(nothing_logged());

    // A second registration keeps the values and warns once per id.
    pm.set_string(bh::params::log_file_folder, "elsewhere");
    // The value must stay "elsewhere": registering again neither overwrites it nor puts the
    // default "logs" back.
    bh::register_framework_params(pm);
    EXPECT_EQ(pm.get_string(bh::params::log_file_folder), "elsewhere");
    const auto warnings = take_messages(bh::logs::warning);
    // The count equals the number of framework entries, so adding a parameter to that table
    // changes it. ASSERT ends the test here on a mismatch, because indexing an empty list below
    // would be undefined behaviour.
    ASSERT_EQ(warnings.size(), 26u);
    EXPECT_EQ(warnings[0], "Such key(1) already exists in map. Value<log_file_enable> will not be added.");
}

// A getter that finds nothing returns the neutral value of its type (false, 0, 0.0 or empty text)
// and reports it in the log. The caller cannot tell a stored 0 from a missing value by the result
// alone.
TEST_F(ParamRegistry, GetterTypeMismatchAndUnknownIds) {
    EXPECT_FALSE(pm.get_bool(p_int));
    EXPECT_TRUE(logged({"This parameter <t.int>(101) is missing in map of <boolean>."}));
    // The failed read as a bool leaves the integer untouched.
    EXPECT_EQ(pm.get_int64(p_int), 5);

    EXPECT_EQ(pm.get_string(p_unregistered), "");
    // One call logs two messages: the id lookup fails first and falls back to a descriptor named
    // un-known, then the string map reports the missing value under that name.
    EXPECT_TRUE(logged({"Unregistered parameter: <999>", "This parameter <un-known>(999) is missing in map of <string>."}));
    EXPECT_EQ(pm.get_double(0), 0.0);
    // Id 0 has its own wording, "Unknown" instead of "Unregistered", but otherwise takes the same
    // fallback.
    EXPECT_TRUE(logged({"Unknown parameter: <0>", "This parameter <un-known>(0) is missing in map of <double>."}));

    // The name lookup gives empty text for an unknown id, whereas get_param_desc() below gives the
    // fallback descriptor with the name un-known.
    EXPECT_EQ(pm.get_param_name(p_unregistered), "");
    EXPECT_TRUE(logged({"Unregistered parameter: <999>", "Unable to get name for unknown parameter: <999>"}));
    // A failed lookup by name returns 0, so 0 cannot serve as the id of a real parameter.
    EXPECT_EQ(pm.get_inverse_param("no.such"), 0u);
    EXPECT_TRUE(logged({"Unregistered parameter: no.such"}));
    EXPECT_EQ(pm.get_param_desc(p_unregistered).name, "un-known");
    EXPECT_TRUE(pm.get_param_desc(p_unregistered).read_only);
}

// An integer out of range is not refused: the setter stores the nearest bound, logs it and still
// returns true. With bounds 0 and 100, -7 becomes 0 and 1000 becomes 100, so a caller that needs
// the exact value has to read it back.
TEST_F(ParamRegistry, IntegerClamping) {
    EXPECT_TRUE(pm.set_int64(p_int, -7));
    EXPECT_EQ(pm.get_int64(p_int), 0);
    EXPECT_TRUE(logged({"Setting <int> parameter <t.int>: value <-7> is less than minimum <0>. Value will be equal "
                        "to minimum."}));
    EXPECT_TRUE(pm.set_int64(p_int, 1000));
    EXPECT_EQ(pm.get_int64(p_int), 100);
    EXPECT_TRUE(logged({"Setting <int> parameter <t.int>: value <1000> is greater than maximum <100>. Value will be "
                        "equal to maximum."}));
    // Bounds are inclusive and p_wide spans the whole int64 range, so its smallest value passes
    // without clamping. This also needs the bound text to be read without overflow or a detour
    // through double, which would lose digits.
    EXPECT_TRUE(pm.set_int64(p_wide, INT64_MIN));
    EXPECT_EQ(pm.get_int64(p_wide), INT64_MIN);
    EXPECT_TRUE(nothing_logged());
}

TEST_F(ParamRegistry, DoubleBoundsAndNan) {
    // The bounds of t.open are plus and minus 1e300, yet 1e308 and infinity are stored unchanged
    // and silently. Bounds of that size therefore act as no limit, and both spellings, -1e+300 and
    // 1e300, must be recognised.
    for (double v : {-inf, -1e308, 0.0, 1e308, inf}) {
        EXPECT_TRUE(pm.set_double(p_double_open, v));
        EXPECT_EQ(pm.get_double(p_double_open), v);
    }
    EXPECT_TRUE(nothing_logged());
    // NaN is in no range: refused, the old value stays.
    for (const param id : {p_double_open, p_double_unit}) {
        // 0.75 lies in both ranges and differs from both defaults (1.5 and 0.5), so finding it
        // afterwards proves that the value was neither replaced nor reset. NaN needs a check of
        // its own, since comparisons with a minimum or maximum are false for it and would let it
        // through.
        ASSERT_TRUE(pm.set_double(id, 0.75));
        EXPECT_FALSE(pm.set_double(id, std::nan(""))) << id;
        EXPECT_EQ(pm.get_double(id), 0.75) << id;
        const std::string name = pm.get_param_name(id);
        EXPECT_TRUE(logged({"Parameter <" + name + ">(" + std::to_string(id) +
                            "): value <nan> is not a valid <double>. Value will not be set."}));
    }
    // The same through the text sources, one warning each.
    EXPECT_EQ(pm.set_values_from_map({{"t.open", "nan"}, {"t.unit", "-NaN"}}), 0u);
    EXPECT_EQ(pm.get_double(p_double_open), 0.75);
    EXPECT_EQ(pm.get_double(p_double_unit), 0.75);
    // The text is converted before it is refused: -NaN is read regardless of case, keeps its sign
    // and is printed as <-nan>. The return value of 0 above counts the values that were really
    // set.
    EXPECT_TRUE(logged({"Parameter <t.open>(102): value <nan> is not a valid <double>. Value will not be set.",
                        "Parameter <t.unit>(103): value <-nan> is not a valid <double>. Value will not be set."}));

    // Doubles beyond a real bound are clamped like integers, and the message prints them with six
    // decimals.
    EXPECT_TRUE(pm.set_double(p_double_unit, 2.5));
    EXPECT_EQ(pm.get_double(p_double_unit), 1.0);
    EXPECT_TRUE(logged({"Setting <double> parameter <t.unit>: value <2.500000> is greater than maximum <1.000000>. "
                        "Value will be equal to maximum."}));
    // Infinity can be ordered, unlike NaN, so it is clamped to the minimum 0 instead of being
    // refused.
    EXPECT_TRUE(pm.set_double(p_double_unit, -inf));
    EXPECT_EQ(pm.get_double(p_double_unit), 0.0);
    EXPECT_TRUE(logged({"Setting <double> parameter <t.unit>: value <-inf> is less than minimum <0.000000>. Value "
                        "will be equal to minimum."}));
}

// Text below the minimum is refused, not clamped, and the old value stays. An empty maximum sets
// no upper limit, and an empty minimum lets empty text through.
TEST_F(ParamRegistry, StringMinimum) {
    EXPECT_FALSE(pm.set_string(p_text_b, "a"));
    EXPECT_EQ(pm.get_string(p_text_b), "b");
    EXPECT_TRUE(logged({"Setting <string> parameter <t.text_b>: value <a> is less than minimum <b>. Value will not "
                        "be set."}));
    // Empty text sorts before "b" and is refused too. Its message is discarded so that
    // nothing_logged() below covers only the accepted values.
    EXPECT_FALSE(pm.set_string(p_text_b, ""));
    take_messages();
    EXPECT_TRUE(pm.set_string(p_text_b, "ba"));
    EXPECT_TRUE(pm.set_string(p_text_b, "b"));
    // As an unsigned byte 0xE9 is 233 and lies above 'b' (98); as a signed char it would be -23
    // and be refused.
    EXPECT_TRUE(pm.set_string(p_text_b, "\xe9"));  // bytes compare unsigned
    EXPECT_TRUE(pm.set_string(p_text_free, ""));
    EXPECT_TRUE(pm.set_string(p_text_free, "anything at all"));
    EXPECT_EQ(pm.get_string(p_text_free), "anything at all");
    EXPECT_TRUE(nothing_logged());

    // text parameters name files among others: a NUL is refused on every road
    EXPECT_FALSE(pm.set_string(p_text_free, std::string("log\0x", 5)));
    // The explicit lengths matter: built from a plain literal, the string would end at the NUL and
    // the test would pass ordinary text.
    EXPECT_EQ(pm.set_values_from_map({{"t.text", std::string("\0", 1)}}), 0u);
    EXPECT_EQ(pm.get_string(p_text_free), "anything at all");
    // The messages show the value only up to the NUL, so "log\0x" appears as <log> and the lone
    // NUL as <>.
    EXPECT_TRUE(logged({"Setting <string> parameter <t.text>: value <log> holds a NUL character. Value will not be "
                        "set.",
                        "Setting <string> parameter <t.text>: value <> holds a NUL character. Value will not be "
                        "set."}));
}

// Covers the reasons for which a setter returns false without storing (read-only, wrong type,
// unknown id), then the way back to the defaults.
TEST_F(ParamRegistry, ReadOnlyAndReset) {
    EXPECT_FALSE(pm.set_bool(p_flag_ro, false));
    EXPECT_TRUE(logged({"Parameter <t.flag_ro>(107) has <read_only> mode."}));
    EXPECT_TRUE(pm.get_bool(p_flag_ro));
    EXPECT_FALSE(pm.set_int64(p_int_ro, 4));
    EXPECT_EQ(pm.get_int64(p_int_ro), 3);
    take_messages();

    EXPECT_FALSE(pm.set_int64(p_flag, 1));
    EXPECT_TRUE(logged({"This setting parameter <t.flag>(106) is missing in map of <integer>."}));
    // The fallback descriptor is read-only, yet the message speaks of a missing value. The setter
    // thus checks for a value of its type before it checks the read-only mark.
    EXPECT_FALSE(pm.set_bool(p_unregistered, true));
    EXPECT_TRUE(logged({"Unregistered parameter: <999>",
                        "This setting parameter <un-known>(999) is missing in map of <boolean>."}));

    pm.set_int64(p_int, 42);
    pm.set_bool(p_flag, false);
    // Resets a single id: p_int returns from 42 to 5 while the changed p_flag stays false until
    // reset_all_values().
    EXPECT_TRUE(pm.reset_value(p_int));
    EXPECT_EQ(pm.get_int64(p_int), 5);
    EXPECT_FALSE(pm.get_bool(p_flag));
    pm.set_string(p_text_free, "x");
    pm.reset_all_values();
    EXPECT_TRUE(pm.get_bool(p_flag));
    EXPECT_EQ(pm.get_string(p_text_free), "");
    // The full reset stays silent although the registry holds read-only entries and the unreadable
    // default of t.flag_odd.
    EXPECT_TRUE(nothing_logged());
}

// Ids and names are kept in two maps that are checked separately. A duplicate id drops the whole
// new entry, while a duplicate name only keeps the new id out of the name lookup.
TEST_F(ParamRegistry, MergeKeepsFirstIdAndFirstName) {
    pm.set_int64(p_int, 9);
    pm.merge_map({{p_int, param_desc("t.other", "1", "0", "2", type_int64, "dup id")},
                  {150, param_desc("t.int", "77", "0", "100", type_int64, "dup name")}});
    EXPECT_TRUE(logged({"Such key(101) already exists in map. Value<t.other> will not be added.",
                        "Such key(t.int) already exists in inverse map. Value<150> will not be added."}));
    EXPECT_EQ(pm.get_int64(p_int), 9);
    EXPECT_EQ(pm.get_param_name(p_int), "t.int");
    // Id 150 is registered and readable with 77, but the name t.int still leads to 101.
    EXPECT_EQ(pm.get_int64(150), 77);
    EXPECT_EQ(pm.get_inverse_param("t.int"), p_int);
}

// Defaults pass through the same checks as later values: -5 is clamped to 0, "a" below "b" is
// refused, and an unsupported type gets no value at all. The entry can therefore be registered
// without holding a value.
TEST_F(ParamRegistry, DefaultsOutsideTheirBoundsOrType) {
    pm.merge_map({
        {160, param_desc("t.low", "-5", "0", "10", type_int64, "clamped default")},
        {161, param_desc("t.below", "a", "b", "", type_string, "refused default")},
        {162, param_desc("t.bad_type", "1", "0", "1", static_cast<value_type>(7), "bad type")},
    });
    EXPECT_EQ(pm.get_int64(160), 0);
    EXPECT_TRUE(logged({"Setting <int> parameter <t.low>: value <-5> is less than minimum <0>. Value will be equal "
                        "to minimum.",
                        "Setting <string> parameter <t.below>: value <a> is less than minimum <b>. Value will not "
                        "be set.",
                        "Unable to set default value for unregistered parameter: id: <162>, name: <t.bad_type>"}));
    EXPECT_FALSE(pm.has_value(161, type_string));
    EXPECT_EQ(pm.get_string(161), "");
    // A registered id without a value gives its own message, "does not exist", unlike the mismatch
    // message for a wrong type.
    EXPECT_TRUE(logged({"String value with name <t.below>(161) does not exist!"}));
}

// The 32-bit getters keep the low 32 bits and do not clamp: -1 reads as 4294967295 unsigned, and
// 4294967297, which is 2^32 + 1, reads as 1.
TEST_F(ParamRegistry, NarrowIntegerViews) {
    pm.set_int64(p_wide, -1);
    EXPECT_EQ(pm.get_uint(p_wide), 4294967295u);
    EXPECT_EQ(pm.get_int(p_wide), -1);
    pm.set_int64(p_wide, 4294967297);
    EXPECT_EQ(pm.get_int(p_wide), 1);
}

TEST_F(ParamRegistry, StoreCopy) {
    pm.merge_map({{2001, param_desc("k.one", "11", "0", "100", type_int64, "family")},
                  {2002, param_desc("k.two", "0.25", "0", "1", type_double, "family")}});
    take_messages();

    // The predicate chooses which further ids go into the copy. Framework values such as log_time
    // are copied even though it returns false here.
    auto none = pm.make_param_store_copy([](param) { return false; });
    EXPECT_TRUE(none->has_value(bh::params::log_time, type_bool));
    // The copy holds a string under id 0, although the manager itself reports none and warns.
    EXPECT_TRUE(none->has_value(0, type_string));
    EXPECT_FALSE(none->has_value(p_int, type_int64));
    EXPECT_FALSE(none->has_value(2001, type_int64));
    EXPECT_EQ(none->get_int64(2001), 0);
    // The copy still knows the name k.one of a value that was left out, so the message can show
    // it.
    EXPECT_TRUE(logged({"Integer value with name <k.one>(2001) does not exist!"}));

    auto family = pm.make_param_store_copy([](param id) { return id >= 2001 && id <= 2114; });
    // Changing the manager after the copy was made must not reach it: the copy keeps 11.
    pm.set_int64(2001, 12);
    EXPECT_EQ(family->get_int64(2001), 11);
    EXPECT_EQ(family->get_double(2002), 0.25);
    EXPECT_EQ(family->get_string(bh::params::log_file_folder), "logs");
    EXPECT_FALSE(family->has_value(p_int, type_int64));

    // A null predicate selects nothing extra; it does not mean "copy everything".
    auto unfiltered = pm.make_param_store_copy(nullptr);
    EXPECT_FALSE(unfiltered->has_value(2001, type_int64));
    EXPECT_TRUE(unfiltered->get_bool(bh::params::log_time));
    EXPECT_TRUE(nothing_logged());
}

// Solver threads read while the driving thread runs a bulk output.
TEST_F(ParamRegistry, ConcurrentReadsDuringBulkOutput) {
    std::vector<std::thread> readers;
    // Sized before the threads start, so no reallocation moves the slots. Each thread writes only
    // its own slot and the sums are read after the joins, which is why no lock is needed here.
    std::vector<int64_t> sums(4, 0);
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([this, t, &sums] {
            int64_t sum = 0;
            for (int i = 0; i < 2000; ++i) {
                sum += pm.get_int64(p_int);
                sum += pm.get_bool(bh::params::log_time) ? 1 : 0;
                sum += static_cast<int64_t>(pm.get_string(bh::params::log_file_folder).size());
            }
            sums[static_cast<size_t>(t)] = sum;
        });
    }
    std::string out;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pm.all_values_to_json(out, true));
    for (auto& r : readers) r.join();
    // Each round adds 5 for p_int, 1 for log_time and 4 for the length of "logs", so 2000 rounds
    // give 20000. A different sum means that a reader saw a missing or half-written value.
    for (int64_t sum : sums) EXPECT_EQ(sum, 2000 * (5 + 1 + 4));
}

// Lookups must give neutral results on a manager that was never initialised and through the free
// read functions while no bundle exists.
TEST(ParamRegistryAlone, LookupsBeforeInitAndWithoutBundle) {
    param_manager pm;
    EXPECT_EQ(pm.get_param_desc(5).name, "un-known");
    EXPECT_EQ(pm.get_string(5), "");
    EXPECT_FALSE(pm.get_bool(0));

    // The free functions read from the current bundle, so the checks below prove something only
    // while there is none.
    ASSERT_EQ(bh::services(), nullptr);
    EXPECT_EQ(read_string(bh::params::log_file_folder), "");
    EXPECT_FALSE(read_bool(bh::params::log_time));
    EXPECT_EQ(read_int64(1), 0);
    EXPECT_EQ(read_double(1), 0.0);
    EXPECT_EQ(read_uint(1), 0u);
    param_store store;
    EXPECT_EQ(store.get_double(3), 0.0);

    // From here the free functions find a bundle, but the defaults appear only after init() and
    // the registration.
    bh::services_scope scope;
    scope->param_manager.init();
    bh::register_framework_params(scope->param_manager);
    EXPECT_EQ(read_string(bh::params::log_file_folder), "logs");
    EXPECT_TRUE(read_bool(bh::params::log_time));
}

// EXPECT_STREQ compares the characters, not the pointers. These names appear in the mismatch
// messages, for example <integer>, whereas the clamping messages write <int>.
TEST(ParamRegistryNames, ValueTypeNames) {
    EXPECT_STREQ(value_type_name(type_string), "string");
    EXPECT_STREQ(value_type_name(type_bool), "boolean");
    EXPECT_STREQ(value_type_name(type_int64), "integer");
    EXPECT_STREQ(value_type_name(type_double), "double");
    EXPECT_STREQ(value_type_name(4), "unknown_type");
}

}  // namespace
