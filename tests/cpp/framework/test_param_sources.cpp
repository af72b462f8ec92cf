/*
 * Runs parameter values through a param_manager by each way in and out: config files, string maps,
 * JSON, config text and log listings. The tests share one fixture, which registers the framework's
 * parameters plus a small set of its own and provides a temporary folder for files. A test feeds
 * in text, reads the result through the typed getters and the raw map, then compares the captured
 * log. Taking messages empties the capture, so the order of loads and log checks matters. Where a
 * test loads twice, it resets the values in between, so that leftovers cannot satisfy the second
 * check.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "framework/param_manager.h"
#include "support/log_capture.h"

namespace {

using namespace bh::store;
namespace stdfs = std::filesystem;

constexpr double inf = std::numeric_limits<double>::infinity();

// The numbers appear in expected messages such as "<s.ro>(209)" and set the order of saved and
// listed values, so renumbering breaks text comparisons. Tests use 0, 4000, 4001 and 5000 as ids
// without a parameter; keep those free.
enum : param {
    p_flag = 201,
    p_flag2 = 202,
    p_text = 203,
    p_text2 = 204,
    p_int = 205,
    p_x = 206,
    p_z = 207,
    p_double = 208,
    p_ro = 209,
    p_text3 = 210,
    p_tiny = 211,
    p_neg = 212,
};

// GoogleTest builds a new fixture object for each test, but pm refers to the manager handed out by
// services(), so setup has to bring back the defaults that the tests start from.
class ParamSources : public bh::testing::log_capture_test {
protected:
    ParamSources() : pm(services().param_manager) {
        // The process id keeps parallel test runs apart, and the counter separates the tests
        // within one process, so no two fixtures share a folder.
        static int counter = 0;
        folder = stdfs::temp_directory_path() /
                 ("tesmire_param_sources_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        stdfs::create_directories(folder);
        pm.init();
        bh::register_framework_params(pm);
        // The fields are name, default, minimum, maximum, type and description, and a trailing
        // true makes the parameter read-only. These twelve entries join 26 listed framework
        // parameters, giving the 38 that later tests expect; adding one here changes those counts
        // and the line positions in Listings.
        pm.merge_map({
            {p_flag, param_desc("s.flag", "false", "false", "true", type_bool, "first switch")},
            {p_flag2, param_desc("s.flag2", "false", "false", "true", type_bool, "second switch")},
            {p_text, param_desc("s.text", "default", "", "", type_string, "a text")},
            {p_text2, param_desc("s.text2", "", "", "", type_string, "another text")},
            {p_int, param_desc("s.int", "1", "-1000", "1000", type_int64, "an integer")},
            {p_x, param_desc("x", "0", "0", "9", type_int64, "one letter")},
            {p_z, param_desc("z", "0", "0", "9", type_int64, "one letter too")},
            {p_double, param_desc("s.double", "0.5", "-1e300", "1e300", type_double, "a double")},
            {p_ro, param_desc("s.ro", "4", "0", "10", type_int64, "fixed", true)},
            {p_text3, param_desc("s.text3", "", "", "", type_string, "third text")},
            {p_tiny, param_desc("s.tiny", "1", "1e-12", "1e300", type_double, "positive double")},
            {p_neg, param_desc("s.neg", "0", "-1e300", "0", type_double, "non-positive double")},
        });
        // Drops whatever setup logged, so that a test's exact message lists hold only what the
        // test itself caused.
        take_messages();
    }
    ~ParamSources() override {
        // The error_code overload reports failure without throwing. An exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        stdfs::remove_all(folder, ec);
    }

    std::string write_file(const std::string& name, const std::string& content) {
        const std::string path = (folder / name).string();
        // Binary mode keeps "\r\n" and NUL bytes exactly as given. The unnamed stream is destroyed
        // at the end of the statement, which flushes and closes the file before its path is
        // returned to a reader.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    param_manager& pm;
    stdfs::path folder;
};

TEST_F(ParamSources, ConfigFileSyntax) {
    // Each line tries one reading rule. A '#' inside quotes belongs to the text, while
    // "z=7#comment" is cut to 7 even without a space. s.text3 first gets "set" because its default
    // is already empty; otherwise the final empty value would prove nothing.
    const std::string content =
        "# configuration\n"
        "[section]\n"
        "// another comment\n"
        "  s.flag = true   # a comment\n"
        "s.text = \"hello # world\"\n"
        "s.text2 = \"unterminated rest\n"
        "x=5\n"
        "y=\n"
        "=7\n"
        "z=7#comment\n"
        "s.text3 = \"set\"\n"
        "s.text3 =    \n"
        "s.text3 = \"\"\n"
        "scip_limits/time = 100\n"
        "no.such = 1\n"
        "s.ro = 5\n"
        "s.double=2.25\t# tab comment\n"
        "line without equal sign\n"
        "s.flag2 = #x\n";
    pm.load_config_file(write_file("syntax.cfg", content));
    EXPECT_TRUE(pm.is_config_file_loaded());
    EXPECT_TRUE(pm.get_bool(p_flag));
    EXPECT_EQ(pm.get_string(p_text), "hello # world");
    EXPECT_EQ(pm.get_string(p_text2), "unterminated rest");
    EXPECT_EQ(pm.get_int64(p_x), 5);
    EXPECT_EQ(pm.get_int64(p_z), 7);
    EXPECT_EQ(pm.get_string(p_text3), "");
    EXPECT_EQ(pm.get_int64(p_ro), 4);
    EXPECT_EQ(pm.get_double(p_double), 2.25);
    EXPECT_FALSE(pm.get_bool(p_flag2));  // "#x" is kept as the value and is no bool word

    // The raw map holds accepted values as text, without quotes or comments. The refused s.ro,
    // s.flag2 and no.such are absent, yet scip_limits/time is kept although no such parameter is
    // registered.
    const text_map expected_raw = {
        {"s.flag", "true"}, {"s.text", "hello # world"}, {"s.text2", "unterminated rest"}, {"x", "5"},
        {"z", "7"},         {"scip_limits/time", "100"}, {"s.double", "2.25"},  {"s.text3", ""},
    };
    EXPECT_EQ(pm.get_raw_params(), expected_raw);
    // The comparison is exact and in file order. It therefore also shows that "y=", "=7", the
    // section header and the line without an equal sign are passed over without a warning.
    const auto warnings = take_messages(bh::logs::warning);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Unregistered parameter: no.such",
                            "Parameter <s.ro>(209) has read_only mode.",
                            "Parameter <s.flag2>(202): value <#x> is not a valid <boolean>. Value will not be set.",
                        }));
}

TEST_F(ParamSources, ConfigValuesThatDoNotConvertAreNotApplied) {
    // Both values are moved off their defaults first, so the checks below can tell "kept the
    // previous value" (8) from "fell back to the default" (1).
    pm.set_int64(p_int, 8);
    pm.set_bool(p_flag, true);
    // A number must convert as a whole, so "12abc" does not become 12, and 1e999 is refused
    // because it exceeds the range of a double.
    pm.load_config_file(write_file("bad.cfg", "s.int = 12abc\ns.flag = maybe\ns.double = 1e999\n"));
    EXPECT_EQ(pm.get_int64(p_int), 8);
    EXPECT_TRUE(pm.get_bool(p_flag));
    EXPECT_EQ(pm.get_double(p_double), 0.5);
    EXPECT_TRUE(pm.get_raw_params().empty());
    EXPECT_TRUE(logged({"Parameter <s.int>(205): value <12abc> is not a valid <integer>. Value will not be set.",
                        "Parameter <s.flag>(201): value <maybe> is not a valid <boolean>. Value will not be set.",
                        "Parameter <s.double>(208): value <1e999> is not a valid <double>. Value will not be set."},
                       bh::logs::warning));
}

TEST_F(ParamSources, LineEndsAndNulBytesDoNotChangeTheReading) {
    const std::string lf = "s.flag = on\ns.int = -12\ns.text = \"a b\"\nscip_x = 1\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    pm.load_config_file(write_file("lf.cfg", lf));
    const text_map from_lf = pm.get_raw_params();
    // Without this reset, the value checks below could pass on what the first file left behind.
    pm.reset_all_values();
    pm.load_config_file(write_file("crlf.cfg", crlf));
    EXPECT_EQ(pm.get_raw_params(), from_lf);
    EXPECT_EQ(pm.get_int64(p_int), -12);
    EXPECT_EQ(pm.get_string(p_text), "a b");
    // Guards the comparison above: two empty maps would be equal as well. The fourth entry is the
    // unregistered scip_x.
    EXPECT_EQ(from_lf.size(), 4u);

    pm.reset_all_values();
    // The NUL is appended as a single char because a string literal converted to std::string would
    // end there. The rest of that line is dropped, so s.int reads 3, while the next line is still
    // read, even without a final line end.
    const std::string with_nul = std::string("s.int = 3") + '\0' + "junk\ns.flag = yes";
    EXPECT_TRUE(pm.load_config_file(write_file("nul.cfg", with_nul)));
    EXPECT_EQ(pm.get_int64(p_int), 3);
    EXPECT_TRUE(pm.get_bool(p_flag));

    // A UTF-8 byte order mark at the start is no part of the first line, with
    // either line end, and before a first line that is a comment or indented.
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& text : {bom + lf, bom + crlf, bom + "# c\n" + lf, bom + "  " + lf}) {
        pm.reset_all_values();
        pm.load_config_file(write_file("bom.cfg", text));
        EXPECT_EQ(pm.get_raw_params(), from_lf);
        EXPECT_TRUE(pm.get_bool(p_flag));
    }
    // Only at the start: the same bytes before a later line leave that line unread.
    pm.reset_all_values();
    // Empties the capture, so the search below sees only messages from the last load.
    take_messages();
    pm.load_config_file(write_file("bom2.cfg", "s.int = 5\n" + bom + "s.flag = on\n"));
    EXPECT_EQ(pm.get_int64(p_int), 5);
    EXPECT_FALSE(pm.get_bool(p_flag));
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(), "Unregistered parameter: " + bom + "s.flag"));
}

TEST_F(ParamSources, MissingEmptyAndLoadedFiles) {
    const std::string missing = (folder / "missing.cfg").string();
    EXPECT_FALSE(pm.load_config_file(missing));
    // The name is remembered even though the load failed.
    EXPECT_EQ(pm.get_config_file_name(), missing);
    EXPECT_FALSE(pm.config_file_exists());
    EXPECT_FALSE(pm.is_config_file_loaded());
    EXPECT_TRUE(nothing_logged());

    const std::string empty = write_file("empty.cfg", "");
    // An empty file counts as existing but not as loaded, and it is logged, whereas the missing
    // file above stays silent.
    EXPECT_FALSE(pm.load_config_file(empty));
    EXPECT_TRUE(pm.config_file_exists());
    EXPECT_TRUE(logged({"Unable to open and read CFG file: <" + empty + ">"}));

    // a folder of that name is read as no file, not as a file of unknown size
    const std::string dir = (folder / "dir.cfg").string();
    std::filesystem::create_directory(dir);
    EXPECT_FALSE(pm.load_config_file(dir));
    EXPECT_TRUE(pm.config_file_exists());
    EXPECT_FALSE(pm.is_config_file_loaded());
    EXPECT_TRUE(logged({"Cannot open file: <" + dir + ">. Error code: <" + std::to_string(EISDIR) + ">",
                        "Unable to open and read CFG file: <" + dir + ">"}));

    // Loading succeeds once content has been read; no value needs to be set for it.
    const std::string good = write_file("good.cfg", "# only a comment\n");
    EXPECT_TRUE(pm.load_config_file(good));
    EXPECT_TRUE(pm.is_config_file_loaded());
    EXPECT_TRUE(nothing_logged());
}

TEST_F(ParamSources, MapSource) {
    EXPECT_EQ(pm.set_values_from_map({}), 0u);
    const unsigned count = pm.set_values_from_map({
        {"s.int", "-20"},
        {"s.flag", "Yes"},
        {"scip_limits/time", "5"},
        {"s.ro", "1"},
        {"s.text", "mapped"},
        {"s.double", "oops"},
    });
    // Counted are s.int, s.flag and s.text. The raw map keeps "Yes" as written, though the getter
    // returns true. Unlike in a config file, the unregistered scip_ name is refused here with a
    // warning.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(pm.get_int64(p_int), -20);
    EXPECT_TRUE(pm.get_bool(p_flag));
    EXPECT_EQ(pm.get_string(p_text), "mapped");
    EXPECT_EQ(pm.get_double(p_double), 0.5);
    EXPECT_EQ(pm.get_raw_params(), (text_map{{"s.flag", "Yes"}, {"s.int", "-20"}, {"s.text", "mapped"}}));
    EXPECT_TRUE(logged({"Parameter <s.double>(208): value <oops> is not a valid <double>. Value will not be set.",
                        "Parameter <s.ro>(209) has read_only mode.", "Unregistered parameter: scip_limits/time"},
                       bh::logs::warning));
}

TEST_F(ParamSources, JsonSource) {
    const unsigned count = pm.set_values_from_json(R"({
        "s.double": 5, "s.int": "12abc", "s.flag": "maybe", "unknown.key": 1, "s.ro": 2,
        "s.text": "from json", "s.flag2": true, "x": 3, "s.tiny": "inf", "s.neg": null
    })");
    // Counted are s.text, s.flag2, x and s.tiny. The integer 5 is refused for a double, while 5.0
    // and the string "5" are accepted further down. The string "inf" is stored as infinity, not
    // cut to the maximum of 1e300.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(pm.get_double(p_double), 0.5);
    EXPECT_EQ(pm.get_int64(p_int), 1);
    EXPECT_FALSE(pm.get_bool(p_flag));
    EXPECT_EQ(pm.get_string(p_text), "from json");
    EXPECT_TRUE(pm.get_bool(p_flag2));
    EXPECT_EQ(pm.get_int64(p_x), 3);
    EXPECT_EQ(pm.get_double(p_tiny), inf);
    EXPECT_TRUE(logged({"Json: type of key <s.double> is not double!",
                        "Json: in key <s.int> value <12abc> is not (un-signed) 64-bit-integer !",
                        "Json: in key <s.flag> value <maybe> is not boolean!",
                        "Unregistered parameter: unknown.key", "Parameter <s.ro>(209) has read_only mode.",
                        "Json: key <s.neg> is null!"}));

    EXPECT_EQ(pm.set_values_from_json(R"({"s.double": 5.0})"), 1u);
    EXPECT_EQ(pm.get_double(p_double), 5.0);
    EXPECT_EQ(pm.set_values_from_json(R"({"s.double": "5"})"), 1u);
    EXPECT_EQ(pm.set_values_from_json(R"({"x": 50})"), 1u);  // clamped, still stored
    EXPECT_EQ(pm.get_int64(p_x), 9);
    take_messages();

    // Text that cannot be parsed sets nothing and is reported as an error, not a warning. The size
    // of 9 is the length of "{not json".
    EXPECT_EQ(pm.set_values_from_json("{not json"), 0u);
    EXPECT_TRUE(logged({"JSON format error! Message: {not json",
                        "JSON format parsing error: json box error in <set values from json>. (Message size = 9)"},
                       bh::logs::error));
}

TEST_F(ParamSources, JsonOutput) {
    pm.set_double(p_tiny, inf);
    pm.set_double(p_neg, -inf);
    std::string out;
    ASSERT_TRUE(pm.values_to_json(out, true, {p_flag, p_int, p_tiny, p_neg, p_text}, false));
    // The entries follow the ids, not the order of the request: s.text (203) comes before s.int
    // (205) although it was asked for last. Infinities are written as strings because JSON has no
    // number for them.
    EXPECT_EQ(out,
              "{\n"
              "    \"s.flag\": false,\n"
              "    \"s.flag_desc\": \"first switch\",\n"
              "    \"s.text\": \"default\",\n"
              "    \"s.text_desc\": \"a text\",\n"
              "    \"s.int\": 1,\n"
              "    \"s.int_desc\": \"an integer\",\n"
              "    \"s.tiny\": \"inf\",\n"
              "    \"s.tiny_desc\": \"positive double\",\n"
              "    \"s.neg\": \"-inf\",\n"
              "    \"s.neg_desc\": \"non-positive double\"\n"
              "}");

    // An empty selection still succeeds and replaces the earlier content of out with "null".
    ASSERT_TRUE(pm.values_to_json(out, false, {}, false));
    EXPECT_EQ(out, "null");

    // Every value survives a JSON round trip.
    pm.set_double(p_double, 1e-9);
    pm.set_int64(p_int, -999);
    // (a quote or a line end is refused in a text: JSON escapes of the rest)
    pm.set_string(p_text, "tab\there back\\slash \x01");
    pm.set_bool(bh::params::log_func_name, true);
    ASSERT_TRUE(pm.all_values_to_json(out, false));
    pm.reset_all_values();
    // Confirms that the reset took effect, so the infinity read back below must come from the JSON
    // text.
    EXPECT_EQ(pm.get_double(p_tiny), 1.0);
    pm.set_values_from_json(out);
    EXPECT_EQ(pm.get_double(p_tiny), inf);
    EXPECT_EQ(pm.get_double(p_neg), -inf);
    EXPECT_EQ(pm.get_double(p_double), 1e-9);
    EXPECT_EQ(pm.get_int64(p_int), -999);
    EXPECT_EQ(pm.get_string(p_text), "tab\there back\\slash \x01");
    EXPECT_TRUE(pm.get_bool(bh::params::log_func_name));
    // The output includes the read-only s.ro as well, so reading it back draws this one refusal.
    EXPECT_TRUE(logged({"Parameter <s.ro>(209) has read_only mode."}));
}

TEST_F(ParamSources, ConfigTextAndRoundTrip) {
    pm.set_double(p_double, 1e-9);
    pm.set_double(p_tiny, inf);
    pm.set_double(p_neg, -inf);
    pm.set_int64(p_int, -7);
    pm.set_bool(p_flag, true);
    pm.set_string(p_text, "two words # and more");

    std::string text = "previous\n";
    // The text is appended to what the string already holds, and the unknown ids 0 and 5000 are
    // skipped without making the call fail. The last argument adds the descriptions as comments.
    ASSERT_TRUE(pm.save_values_in_config_str(text, {p_flag, p_text, p_int, p_double, p_tiny, 0, 5000}, false, true));
    // Strings are written in quotes, which keeps their '#' from starting a comment on reading.
    // Doubles get 17 significant digits, enough to read back the very same value: 1e-9 becomes
    // 1.0000000000000001e-09.
    EXPECT_EQ(text,
              "previous\n"
              "s.flag = true\t# first switch\n"
              "s.text = \"two words # and more\"\t# a text\n"
              "s.int = -7\t# an integer\n"
              "s.double = 1.0000000000000001e-09\t# a double\n"
              "s.tiny = inf\t# positive double\n");
    std::string plain;
    ASSERT_TRUE(pm.save_values_in_config_str(plain, {p_neg}, false, false));
    EXPECT_EQ(plain, "s.neg = -inf\n");

    // Nothing has created "sub" yet, so saving has to make the folder itself.
    const std::string path = (folder / "sub" / "saved.cfg").string();
    ASSERT_TRUE(pm.save_config_file(path, true, {}, true));
    const auto infos = take_messages(bh::logs::info);
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back(), "Parameter values (count = 38) have been successfully written to config file: <" +
                                path + ">");

    pm.reset_all_values();
    EXPECT_EQ(pm.get_double(p_double), 0.5);
    ASSERT_TRUE(pm.load_config_file(path));
    EXPECT_EQ(pm.get_double(p_double), 1e-9);
    EXPECT_EQ(pm.get_double(p_tiny), inf);
    EXPECT_EQ(pm.get_double(p_neg), -inf);
    EXPECT_EQ(pm.get_int64(p_int), -7);
    EXPECT_TRUE(pm.get_bool(p_flag));
    EXPECT_EQ(pm.get_string(p_text), "two words # and more");
    EXPECT_EQ(pm.get_string(bh::params::log_file_folder), "logs");
    // The read-only line is refused on the way back in.
    EXPECT_TRUE(logged({"Parameter <s.ro>(209) has read_only mode."}, bh::logs::warning));
}

TEST_F(ParamSources, SaveFailures) {
    // Neither id is registered, so there is nothing to write: the call fails and leaves no file
    // behind. The 2 in the message counts the ids asked for, not the values found.
    EXPECT_FALSE(pm.save_config_file((folder / "none.cfg").string(), false, {4000, 4001}, false));
    EXPECT_TRUE(logged({"Value map for Config string is empty. Filtered parameter count = <2>"}));
    EXPECT_FALSE(stdfs::exists(folder / "none.cfg"));

    // A regular file stands where the path needs a folder, so opening the target must fail. Only
    // the last warning is compared, which leaves room for earlier ones.
    const std::string blocked = write_file("plain_file", "x");
    const std::string path = blocked + "/inside.cfg";
    EXPECT_FALSE(pm.save_config_file(path, false, {p_int}, false));
    const auto warnings = take_messages(bh::logs::warning);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "Cannot open for writing config file: <" + path + ">");
}

TEST_F(ParamSources, ValueAsText) {
    pm.set_double(p_double, 1e-9);
    pm.set_int64(p_int, -3);
    // The old content shows that each call replaces the string. For an unknown id the call returns
    // false and clears it. Text comes back without the quotes that a config file would have.
    std::string out = "stale";
    ASSERT_TRUE(pm.get_value_as_string(p_double, out));
    EXPECT_EQ(out, "1.0000000000000001e-09");
    ASSERT_TRUE(pm.get_value_as_string(p_int, out));
    EXPECT_EQ(out, "-3");
    ASSERT_TRUE(pm.get_value_as_string(p_flag, out));
    EXPECT_EQ(out, "false");
    ASSERT_TRUE(pm.get_value_as_string(p_text, out));
    EXPECT_EQ(out, "default");
    EXPECT_FALSE(pm.get_value_as_string(4000, out));
    EXPECT_EQ(out, "");
}

TEST_F(ParamSources, Listings) {
    pm.set_int64(p_int, 2);
    pm.print_value(p_int);
    pm.print_value(p_flag);
    pm.print_value(p_double);
    pm.print_value(p_text);
    pm.print_value(4000);
    // Only s.int differs from its default, so it alone shows "(1)*". Ranges appear for the two
    // numbers but not for the bool or the text, and the unknown id 4000 adds no info line.
    EXPECT_TRUE(logged({"[ 205] s.int                            = 2          (1)*   [-1000, 1000]",
                        "[ 201] s.flag                           = false      ",
                        "[ 208] s.double                         = 0.5           [-1e300, 1e300]",
                        "[ 203] s.text                           = default    "},
                       bh::logs::info));
    take_messages();

    pm.print_values(true);
    const auto lines = take_messages(bh::logs::info);
    // Two heading lines, a rule, 38 parameters, a closing rule and the statistics make 43 lines.
    // The heading's count is 39, one more than the parameters listed.
    ASSERT_EQ(lines.size(), 2u + 1u + 38u + 1u + 1u);
    EXPECT_EQ(lines[0], "Parameter values (count = 39):");
    EXPECT_EQ(lines[1],
              "[index] <name>                          = <value>    (default_value)*=<changed> [min, max] # "
              "description");
    EXPECT_EQ(lines[2], std::string(100, '-'));
    EXPECT_EQ(lines[3], "[   1] log_file_enable                  = true               \t# Enable/disable logging to file");
    // Skips three heading lines, the 26 framework parameters and ids 201 to 204, which leads to
    // index 33 for s.int.
    EXPECT_EQ(lines[3 + 26 + 4], "[ 205] s.int                            = 2          (1)*   [-1000, 1000]\t# an "
                                 "integer");
    EXPECT_EQ(lines[41], std::string(100, '-'));
    // The types add up to the total: 13 + 4 + 19 + 3 = 39. All four integers and all three doubles
    // come from the fixture. The raw count is 0 because set_int64 leaves no raw entry.
    EXPECT_EQ(lines[42],
              "Statistics of Parameter Manager values (amount): key params:[39], string values:<13>, int values:<4>, "
              "bool values:<19>, double values:<3>. Last raw params:<0>");
}

}  // namespace
