/*
 * Exercises `input_data` from both ends: reading CNF, solution and PCS texts from disk, and
 * turning PCS text into region units. The fixture gives each test a private directory for its
 * files, registers two parameters under the `ksat.` prefix, and captures the log. Tests write a
 * file, read it, then check the return value, the stored text or units, and the messages. PCS
 * parsing works on the text stored by the preceding read, so the read has to come first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/framework_params.h"
#include "framework/param_manager.h"
#include "model/input_data.h"
#include "support/log_capture.h"

namespace {

using bh::input_data;
using bh::region_unit;
namespace fsys = std::filesystem;
using values = std::vector<int64_t>;

constexpr bh::store::param restart_base_id = 901;
constexpr bh::store::param use_probe_id = 902;

class InputData : public bh::testing::log_capture_test {
protected:
    // The process id separates test processes running at the same time, and the counter separates
    // fixtures within one process, so no two tests share a directory. Messages from registering
    // the parameters are taken at the end, which lets a test check only its own.
    InputData() {
        static std::atomic<int> serial{0};
        dir_ = fsys::temp_directory_path() /
               ("tesmire_input_data_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fsys::create_directories(dir_);
        bh::register_framework_params(services().param_manager);
        bh::store::param_map params;
        params[restart_base_id] =
            bh::store::param_desc("ksat.restart_base", "100", "1", "100000", bh::store::type_int64, "Restart base");
        params[use_probe_id] =
            bh::store::param_desc("ksat.use_probe", "false", "", "", bh::store::type_bool, "Use probing");
        services().param_manager.merge_map(params);
        take_messages();
    }
    ~InputData() override {
        // The `error_code` overload reports a failed removal without throwing, which matters in a
        // destructor, where an escaping exception would end the process.
        std::error_code ec;
        fsys::remove_all(dir_, ec);
    }

    std::string write_file(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // Binary mode keeps CR and NUL bytes as given. The temporary stream is destroyed at the
        // end of this statement, so the text is flushed and the file closed before a caller reads
        // the path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Reads a PCS text through a file and parses it with the "ksat." prefix.
    bool parse_pcs(input_data& in, const std::string& text) {
        in.read_region_from_file(write_file("p.pcs", text));
        // Drops what the read logged, so that a following `logged` or `nothing_logged` judges the
        // parse alone.
        take_messages();
        return in.parse_pcs_data("ksat.");
    }

    fsys::path dir_;
};

// One kind of input file: how its name is set and read, and its texts.
struct file_kind {
    const char* word;         // as in "Unable to open and read <word> file"
    const char* opened_word;  // as in "<word> file opened successfully"
    const char* empty_name;
    std::function<bool(input_data&, const std::string&)> read;
    // The lambdas stored here spell out their reference return type. With a deduced type they
    // would return a copy, and the reference handed on would point to a destroyed temporary.
    std::function<const std::string&(const input_data&)> text;
};

// CNF and solution need a setter call before the read, while PCS takes the path in the read call
// itself. The lambdas hide that difference so one loop can test all three.
const file_kind kinds[] = {
    {"CNF", "CNF", "Input CNF path is empty.",
     [](input_data& in, const std::string& path) {
         in.set_cnf_file_name(path);
         return in.read_cnf_data_from_file();
     },
     [](const input_data& in) -> const std::string& { return in.get_cnf_text(); }},
    {"solution", "Solution", "Input Solution path is empty.",
     [](input_data& in, const std::string& path) {
         in.set_solution_file_name(path);
         return in.read_solution_from_file();
     },
     [](const input_data& in) -> const std::string& { return in.get_solution_text(); }},
    {"PCS", "PCS", "Input PCS path is empty.",
     [](input_data& in, const std::string& path) { return in.read_region_from_file(path); },
     [](const input_data& in) -> const std::string& { return in.get_pcs_text(); }},
};

TEST_F(InputData, ReadingFiles) {
    const std::string good = write_file("good.txt", "line one\nline two\n");
    const std::string empty = write_file("empty.txt", "");
    const std::string missing = (dir_ / "missing.txt").string();
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.word);
        const std::string word = kind.word;
        // One object goes through all reads of a kind, because the last check needs the text of
        // the good read to survive the two failed ones.
        input_data in;
        EXPECT_FALSE(kind.read(in, ""));
        EXPECT_TRUE(logged({kind.empty_name}));

        ASSERT_TRUE(kind.read(in, good));
        EXPECT_EQ(kind.text(in), "line one\nline two\n");
        EXPECT_TRUE(logged({std::string(kind.opened_word) + " file opened successfully: <" + good + ">"}));

        // Failures before the file is open leave the text as it was; an empty
        // file cannot be opened for reading.
        EXPECT_FALSE(kind.read(in, missing));
        EXPECT_TRUE(logged({"Cannot open file: <" + missing + ">. Error code: <2>",
                            "Unable to open and read " + word + " file: <" + missing + ">"}));
        EXPECT_FALSE(kind.read(in, empty));
        EXPECT_TRUE(logged({"Unable to open and read " + word + " file: <" + empty + ">"}));
        EXPECT_EQ(kind.text(in), "line one\nline two\n");
    }
}

TEST_F(InputData, PcsFileNameIsKeptEvenWhenTheReadFails) {
    input_data in;
    const std::string missing = (dir_ / "none.pcs").string();
    EXPECT_FALSE(in.read_region_from_file(missing));
    EXPECT_EQ(in.get_pcs_file_name(), missing);
}

TEST_F(InputData, PcsLines) {
    struct pcs_case {
        const char* what;
        std::string text;
        std::vector<region_unit> units;
    };
    // For a bool the values become {0, 1} whatever the braces hold: `{5, 6} [yes]` gives 0, 1 with
    // current value 1. `{ }` still counts as filled and gives a unit without values, whereas `{}`
    // makes the line be skipped, as the next test shows. The NUL case passes its length, 22 + 1 +
    // 20 = 43, because a string built from the bare literal would end at the NUL.
    const pcs_case cases[] = {
        {"integer values and default", "restart_base {1, 2, 5, 10} [5]\n", {{restart_base_id, 5, {1, 2, 5, 10}}}},
        {"tab after the name", "restart_base\t{3}[3]", {{restart_base_id, 3, {3}}}},
        {"bool ignores its braces", "use_probe {5, 6} [yes]\n", {{use_probe_id, 1, {0, 1}}}},
        {"bool default not understood", "use_probe {0,1} [maybe]\n", {{use_probe_id, 0, {0, 1}}}},
        {"unreadable token gives 0", "restart_base {1, 2, a} [2]\n", {{restart_base_id, 2, {1, 2, 0}}}},
        {"blanks inside numbers are removed", "restart_base {1 0 0, 2} [ 2 ]\n", {{restart_base_id, 2, {100, 2}}}},
        {"blank values give a unit without values", "restart_base { } [4]\n", {{restart_base_id, 4, {}}}},
        {"comments, short lines and CR line ends",
         "# restart_base {1} [1]\r\n// restart_base {2} [2]\r\nab\r\n  restart_base {7,8} [8]\r\n",
         {{restart_base_id, 8, {7, 8}}}},
        {"NUL is a line break",
         std::string("restart_base {1,2} [1]\0use_probe {0,1} [no]", 43),
         {{restart_base_id, 1, {1, 2}}, {use_probe_id, 0, {0, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input_data in;
        ASSERT_TRUE(parse_pcs(in, c.text));
        const auto& units = in.get_region()->units;
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // `i`.
        ASSERT_EQ(units.size(), c.units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].param_id, c.units[i].param_id);
            EXPECT_EQ(units[i].current_value, c.units[i].current_value);
            EXPECT_EQ(values(units[i].values.begin(), units[i].values.end()),
                      values(c.units[i].values.begin(), c.units[i].values.end()));
        }
    }
}

TEST_F(InputData, PcsLinesThatAreSkipped) {
    const char* texts[] = {
        "restart_base [5] {1, 2}\n",     // default before the values
        "restart_base {} [5]\n",         // nothing between the braces
        "restart_base {1, 2} []\n",      // nothing between the brackets
        "restart_base {1, 2}\n",         // no default
        "restart_base [1..10] [5]\n",    // a range without braces
        "restart_base{1}[1]\n",          // no blank after the name
        "# restart_base {1, 2} [1]\n",   // comment
        "// restart_base {1, 2} [1]\n",  // comment
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        input_data in;
        // The parse reports false when no line yields a unit, yet the region pointer can still be
        // dereferenced and its list is empty.
        EXPECT_FALSE(parse_pcs(in, text));
        EXPECT_TRUE(in.get_region()->units.empty());
        // A malformed line is dropped silently; only a well-formed line with an unregistered name,
        // checked below, leaves a message.
        EXPECT_TRUE(nothing_logged());
    }
    input_data in;
    EXPECT_FALSE(parse_pcs(in, "unknown_parameter {1,2} [1]\n"));
    EXPECT_TRUE(logged({"Unregistered parameter: ksat.unknown_parameter"}));
}

TEST_F(InputData, PcsFileIntoASharedRegion) {
    input_data in;
    ASSERT_TRUE(in.read_region_from_file(TESMIRE_TEST_DATA "/sat/region.pcs"));
    take_messages();
    // This copy of the pointer is taken before parsing, so the checks through `shared` prove that
    // the parse fills the existing region object instead of putting a new one in its place.
    const std::shared_ptr<bh::region_data> shared = in.get_region();
    ASSERT_TRUE(in.parse_pcs_data("ksat."));
    EXPECT_TRUE(logged({"Unregistered parameter: ksat.unknown_parameter"}));
    ASSERT_EQ(shared->units.size(), 2u);
    EXPECT_EQ(shared->units[0].param_id, restart_base_id);
    EXPECT_EQ(shared->units[1].param_id, use_probe_id);
    EXPECT_EQ(shared->units[1].current_value, 1);

    // A second parse rebuilds the region rather than adding to it.
    ASSERT_TRUE(in.parse_pcs_data("ksat."));
    EXPECT_EQ(shared->units.size(), 2u);
    take_messages();

    // Without a text the region stays.
    input_data none;
    // `get_region` returns the pointer by reference, so this assignment makes `none` use the
    // region already filled through `in`. The failed parse must notice the missing text before it
    // clears any units.
    none.get_region() = shared;
    EXPECT_FALSE(none.parse_pcs_data("ksat."));
    EXPECT_TRUE(logged({"PCS data is empty."}));
    EXPECT_EQ(shared->units.size(), 2u);
}

}  // namespace
