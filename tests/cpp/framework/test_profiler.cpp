/*
 * Checks a collector of run statistics and the JSON file it writes. Units are created by name and
 * hold integer, double and text values by key; a save picks the application unit, the input_model
 * unit and one further unit given by name. The output file is named after the lp_file text in
 * input_model, so a save can succeed only once that value is set. The fixture supplies a temporary
 * folder and captures the log, whose last message shows the outcome of a save.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/profiler.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;
using namespace bh::stat;

class Profiler : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "prof_test_XXXXXX";
        // mkdtemp() replaces the X characters in the buffer itself, so it needs writable memory
        // and the name is copied only afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // With an error_code the removal reports a failure there instead of throwing during
        // teardown.
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    // Returns empty text when the file cannot be opened, which then fails the comparison in the
    // caller.
    static std::string get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void set_lp_file(const std::string& lp_file) {
        // get_stat_unit() creates input_model if it is not there yet, so this helper also works as
        // the first step of a test.
        prof_.get_stat_unit("input_model").text_values[key_lp_file] = lp_file;
    }

    // Must stay above prof_: members are initialised in the order of declaration, and prof_ refers
    // to the bundle held by log_.
    bh::testing::log_capture log_;
    bh::stat::profiler& prof_ = log_.services().profiler;
    std::string dir_;
};

// get_stat_unit() creates a missing unit, while find_stat_unit() never adds one, as the unchanged
// count after the failed lookups shows.
TEST_F(Profiler, UnitsByName) {
    EXPECT_TRUE(prof_.init());
    stat_unit& a = prof_.get_stat_unit("VORN");
    EXPECT_EQ(a.name, "VORN");
    EXPECT_TRUE(a.valid);
    a.int_values[key_rows] = 5;
    // at() throws for a missing key, so this shows that the second call returns the existing unit
    // and not a new one.
    EXPECT_EQ(prof_.get_stat_unit("VORN").int_values.at(key_rows), 5);
    EXPECT_EQ(prof_.units().size(), 1u);
    EXPECT_EQ(&prof_.find_stat_unit("VORN"), &prof_.get_stat_unit("VORN"));

    // Names match exactly; a missing name gives the shared empty unit.
    stat_unit& missing = prof_.find_stat_unit("vorn");
    EXPECT_FALSE(missing.valid);
    EXPECT_EQ(missing.name, "stat");
    EXPECT_EQ(&missing, &prof_.find_stat_unit("other"));
    bh::stat::profiler other;
    // Another profiler returns the very same object, so anything written into it would show up for
    // every failed lookup. Callers have to test valid first.
    EXPECT_EQ(&missing, &other.find_stat_unit("x"));
    EXPECT_EQ(prof_.units().size(), 1u);

    prof_.get_stat_unit("LINH");
    EXPECT_EQ(prof_.units().size(), 2u);
    EXPECT_EQ(prof_.units()[1].name, "LINH");
    prof_.clear();
    EXPECT_TRUE(prof_.units().empty());
    EXPECT_FALSE(prof_.find_stat_unit("VORN").valid);
}

TEST_F(Profiler, EveryKeyInFileOrder) {
    // Filled backwards: the file order comes from the keys, not the insertion.
    stat_unit& unit = prof_.get_stat_unit("input_model");
    // The test and the decrement are one step because k is unsigned: a loop on k >= 0 would never
    // end.
    for (uint32_t k = double_key_count; k-- > 0;) unit.double_values[k] = 0.5;
    for (uint32_t k = int_key_count; k-- > 0;) unit.int_values[k] = k;
    for (uint32_t k = text_key_count; k-- > 0;) unit.text_values[k] = "t";
    // Replaces the "t" from the loop, since this value names the output file all.json.
    unit.text_values[key_lp_file] = "all.lp";
    ASSERT_TRUE(prof_.save_to_file(dir_, "", ""));
    const std::string text = get(dir_ + "/all.json");

    std::vector<std::string> names;
    // Keys of values are indented by eight spaces and unit names by four, so only the former
    // match. The pattern is 1 + 8 + 1 = 10 characters long, hence the name starts at pos + 10.
    for (size_t pos = text.find("\n        \""); pos != std::string::npos; pos = text.find("\n        \"", pos + 1)) {
        size_t start = pos + 10;
        names.push_back(text.substr(start, text.find('"', start) - start));
    }
    // Text keys come first, then integers, then doubles, each group in key order. The names belong
    // to the file format and are compared letter by letter.
    const std::vector<std::string> expected = {
        "algorithm_name", "cnf_path", "cnf_file", "lp_path", "lp_file", "model_name", "obj_sense",
        "file_size", "rows", "cols", "nz_cells", "int_vars", "bin_vars", "nz_objs", "nz_quad_objs",
        "nz_lhs", "nz_rhs", "var_bounds", "var_block_infos", "solution_nz_input_x", "pmip_threads",
        "pmip_nodes", "pmip_best_node", "solution_result", "solution_nz_x", "prim_ph1_iters",
        "prim_ph2_iters", "dual_ph1_iters", "dual_ph2_iters", "total_iters", "cpu_cores",
        "obj_offet", "obj_scale", "min_value", "max_value", "occupancy", "solution_time",
        "obj_value", "solve_gap", "dual_bound", "mem_max_size", "max_cpu_freq",
    };
    EXPECT_EQ(names, expected);
    // Each integer was set to its own key, so the values reveal the numbering: file_size is key 0
    // and cpu_cores is key 23.
    EXPECT_NE(text.find("\"file_size\": 0,"), std::string::npos);
    EXPECT_NE(text.find("\"cpu_cores\": 23,"), std::string::npos);
    EXPECT_STREQ(int_key_name(key_cpu_cores), "cpu_cores");
    // The count is one past the last key and gives empty text, not a null pointer.
    EXPECT_STREQ(int_key_name(int_key_count), "");
}

TEST_F(Profiler, SavesSelectedUnitsInOrder) {
    // Created before input_model: creation order decides the member order.
    stat_unit& app = prof_.get_stat_unit("application");
    app.int_values[key_cpu_cores] = 8;
    app.double_values[key_mem_max_size] = 12.5;
    app.double_values[key_max_cpu_freq] = 3000;

    stat_unit& input = prof_.get_stat_unit("input_model");
    input.double_values[key_occupancy] = 0.25;
    // A zero is written like any other number: being present in the map decides, not the value.
    input.int_values[key_nz_cells] = 0;
    input.int_values[key_rows] = 27;
    input.int_values[99] = 1;  // not a file key
    input.text_values[key_model_name] = "AFIRO";
    input.text_values[key_lp_path] = "data/afiro.mps";
    input.text_values[key_lp_file] = "data/afiro.mps";
    input.text_values[42] = "ignored";

    prof_.get_stat_unit("LINH").int_values[key_rows] = 1;  // not selected
    stat_unit& vorn = prof_.get_stat_unit("VORN");
    vorn.double_values[key_solution_time] = 1.5;
    vorn.int_values[key_total_iters] = 17;
    vorn.text_values[key_algorithm_name] = "VORN";
    prof_.get_stat_unit("empty");

    const std::string folder = dir_ + "/stats";
    // The folder does not exist yet, so the save has to create it. The name joins the prefix, an
    // underscore and the lp_file name without folder and extension: run1_afiro.json.
    ASSERT_TRUE(prof_.save_to_file(folder, "run1", "VORN"));
    const std::string path = folder + "/run1_afiro.json";
    // The whole text is compared, including the four-space indent and the missing line break at
    // the end. Doubles keep a decimal point, so 3000 is written as 3000.0.
    EXPECT_EQ(get(path),
              "{\n"
              "    \"application\": {\n"
              "        \"cpu_cores\": 8,\n"
              "        \"mem_max_size\": 12.5,\n"
              "        \"max_cpu_freq\": 3000.0\n"
              "    },\n"
              "    \"input_model\": {\n"
              "        \"lp_path\": \"data/afiro.mps\",\n"
              "        \"lp_file\": \"data/afiro.mps\",\n"
              "        \"model_name\": \"AFIRO\",\n"
              "        \"rows\": 27,\n"
              "        \"nz_cells\": 0,\n"
              "        \"occupancy\": 0.25\n"
              "    },\n"
              "    \"VORN\": {\n"
              "        \"algorithm_name\": \"VORN\",\n"
              "        \"total_iters\": 17,\n"
              "        \"solution_time\": 1.5\n"
              "    }\n"
              "}");
    EXPECT_EQ(log_.messages().back(), "statistics file : saved in JSON format <" + path + ">");

    // A unit without file values is written as null; saving again rewrites the file.
    ASSERT_TRUE(prof_.save_to_file(folder + "/", "", "empty"));
    EXPECT_NE(get(folder + "/afiro.json").find("    \"empty\": null\n"), std::string::npos);
    // This save selected the unit named empty, so VORN is left out although it still holds values.
    EXPECT_EQ(get(folder + "/afiro.json").find("VORN"), std::string::npos);
}

TEST_F(Profiler, FileNames) {
    struct name_case {
        std::string folder_suffix;
        std::string prefix;
        std::string lp_file;
        std::string file;  // relative to dir_
    };
    // Only the last extension is removed, and both kinds of slash end the folder part of lp_file.
    // A name such as .hidden counts as having no extension and stays whole.
    const name_case cases[] = {
        {"/s", "", "model.tar.gz", "/s/model.tar.json"},
        {"/s/", "p", "C:\\data\\afiro.MPS", "/s/p_afiro.json"},
        {"/s\\", "", "x/.hidden", "/s\\/.hidden.json"},
        {"/s", "", "noext", "/s/noext.json"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.lp_file);
        set_lp_file(c.lp_file);
        ASSERT_TRUE(prof_.save_to_file(dir_ + c.folder_suffix, c.prefix, ""));
        EXPECT_EQ(log_.messages().back(), "statistics file : saved in JSON format <" + dir_ + c.file + ">");
    }
    EXPECT_TRUE(stdfs::is_regular_file(dir_ + "/s/model.tar.json"));
    // For the folder given with a trailing backslash the message keeps that spelling, while the
    // file itself is found in /s.
    EXPECT_TRUE(stdfs::is_regular_file(dir_ + "/s/.hidden.json"));
}

// The steps build on each other: each adds what the previous save lacked, so the next check in
// save_to_file() is the one that fails. Changing their order changes the messages.
TEST_F(Profiler, Failures) {
    EXPECT_FALSE(prof_.save_to_file("", "p", "VORN"));
    EXPECT_EQ(log_.messages().back(), "File path for statistics saving is empty.");

    prof_.get_stat_unit("VORN").int_values[key_rows] = 3;
    EXPECT_FALSE(prof_.save_to_file(dir_, "", "VORN"));
    EXPECT_EQ(log_.messages().back(), "Unable to get tag <input_model> for statistics file.");

    prof_.get_stat_unit("input_model");  // no lp_file value
    EXPECT_FALSE(prof_.save_to_file(dir_, "", "VORN"));
    EXPECT_EQ(log_.messages().back(), "Failed to get file name from path: <>");

    set_lp_file("data/models/");
    EXPECT_FALSE(prof_.save_to_file(dir_, "", "VORN"));
    EXPECT_EQ(log_.messages().back(), "Failed to get file name from path: <data/models/>");

    // The target is a folder: the open fails.
    set_lp_file("data/taken.lp");
    stdfs::create_directories(dir_ + "/taken.json");
    EXPECT_FALSE(prof_.save_to_file(dir_, "", "VORN"));
    EXPECT_EQ(log_.messages().back(), "Failed to open statistics file <" + dir_ + "/taken.json> for writing");

    // Earlier failures wrote nothing.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir_), stdfs::directory_iterator()), 1);

    // A full device: the data does not reach the file.
    if (stdfs::exists("/dev/full")) {
        stdfs::create_symlink("/dev/full", dir_ + "/full.json");
        set_lp_file("full");
        EXPECT_FALSE(prof_.save_to_file(dir_, "", "VORN"));
        EXPECT_EQ(log_.messages().back(), "Cannot write data in statistics file: <" + dir_ + "/full.json>");
    }
}

// Without a service bundle there is no log to write to, and saving must still create the folder
// and the file.
TEST(ProfilerNoServices, SavesWithoutBundle) {
    std::string tmpl = ::testing::TempDir() + "prof_nb_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    bh::stat::profiler prof;
    prof.get_stat_unit("input_model").text_values[key_lp_file] = "m.lp";
    EXPECT_TRUE(prof.save_to_file(tmpl + "/out", "", ""));
    std::ifstream in(tmpl + "/out/m.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "{\n    \"input_model\": {\n        \"lp_file\": \"m.lp\"\n    }\n}");
    std::error_code ec;
    stdfs::remove_all(tmpl, ec);
}

}  // namespace
