/*
 * Exercises witness_data from its stored values to its printed forms: decimal or binary value
 * lines, lines sent to a callback, and a .wd file beside the log file. Values and variable count
 * are set separately, and many cases turn on what happens when they disagree. The file tests first
 * set a log file in a temporary folder, because print builds its path from the log name. The
 * counters that keep same-named inputs apart outlive a single witness_data object, so the order of
 * prints matters there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/memory_check.h"
#include "model/witness_data.h"
#include "support/log_capture.h"

namespace {

using bh::result_status;
using bh::wit::witness_data;
namespace fsys = std::filesystem;

// The count is not derived from the values, so a case can make the two differ, for example three
// values with a count of 2.
witness_data make(std::vector<int32_t> values, uint64_t count, bool binary = false) {
    witness_data w;
    for (int32_t v : values) w.add_witness_item(v);
    w.set_variable_count(count);
    w.set_binary_format(binary);
    return w;
}

// Values 1, -2, 3, -4, ... up to n.
std::vector<int32_t> alternating(int n) {
    std::vector<int32_t> out;
    for (int i = 1; i <= n; ++i) out.push_back(i % 2 ? i : -i);
    return out;
}

// Each number is followed by a space, the last one too: from 1 to 3 this gives "1 -2 3 ". A full
// decimal line keeps that space before its line break.
std::string decimal_line(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += std::to_string(i % 2 ? i : -i) + " ";
    return out;
}

// An optimum of fractional weights keeps its fraction; an integral one set
// through the same call is an ordinary optimum; a reset forgets both.
TEST(WitnessData, FractionalOptimum) {
    witness_data w;
    EXPECT_FALSE(w.has_fractional_optimum());
    w.set_optimum_real(4.5);
    EXPECT_TRUE(w.has_fractional_optimum());
    EXPECT_EQ(w.get_optimum_real(), 4.5);
    // The integer reading of 4.5 is 5, not the 4 that truncation would give.
    EXPECT_EQ(w.get_optimum_value(), 5);
    w.set_optimum_real(6.0);
    EXPECT_FALSE(w.has_fractional_optimum());
    EXPECT_EQ(w.get_optimum_value(), 6);
    w.set_optimum_real(0.25);
    w.reset_data();
    EXPECT_FALSE(w.has_fractional_optimum());
    EXPECT_EQ(w.get_optimum_value(), -1);
    EXPECT_EQ(w.get_optimum_real(), -1.0);
}

TEST(WitnessData, FieldsAndChecks) {
    witness_data w;
    EXPECT_EQ(w.get_res_status(), result_status::unknown);
    // -1 stands for no optimum. 0 cannot, since it is a valid optimum and gets its own file name
    // further down.
    EXPECT_EQ(w.get_optimum_value(), -1);
    EXPECT_TRUE(w.is_empty());

    w.add_witness_item(1);
    EXPECT_TRUE(w.is_empty());  // variable count 0
    EXPECT_EQ(w.get_variable_count(), 0u);
    w.set_variable_count(1);
    EXPECT_FALSE(w.is_empty());

    w.set_log_output(true);
    w.set_file_output(true);
    w.set_binary_format(true);
    w.set_res_status(result_status::sat);
    w.set_optimum_value(7);
    w.set_input_file_name("f.cnf");
    w.set_algorithm_name("glcs");
    w.reset_data();
    // A reset also switches the outputs off, so a reused object needs them set again before it
    // prints.
    EXPECT_FALSE(w.get_log_output() || w.get_file_output() || w.get_binary_format());
    EXPECT_EQ(w.get_res_status(), result_status::unknown);
    EXPECT_EQ(w.get_variable_count(), 0u);
    EXPECT_EQ(w.get_optimum_value(), -1);
    EXPECT_TRUE(w.get_witness().empty());
    EXPECT_TRUE(w.get_input_file_name().empty() && w.get_algorithm_name().empty());

    struct check_case {
        std::vector<int32_t> values;
        bool ok;
    };
    const check_case cases[] = {
        {{1, -2, 3}, true}, {{-1}, true}, {{1, 3}, false}, {{}, false}, {{0}, false}, {{1, -2, -2}, false},
    };
    // The count is 0 throughout, so the check looks at the values alone. The value at index i must
    // be i + 1 or its negative: {1, 3} fails because index 1 needs 2 or -2, and no values at all
    // fails as well.
    for (const auto& c : cases) EXPECT_EQ(make(c.values, 0).check_witness(), c.ok);
}

// Room for the values is asked of the memory check: a count no clause backs
// is refused before anything is reserved.
TEST(WitnessData, RoomForValuesAsksTheMemoryCheck) {
    // The ceiling is not part of the witness object, so the old one is saved here and put back at
    // the end for the tests that follow.
    const std::size_t saved = bh::sys::reserve_ceiling();
    bh::sys::set_reserve_ceiling(4000);  // 1000 values
    witness_data w;
    w.add_witness_item(1);
    // The argument counts values on top of those held: 1 + 999 makes 1000 values of 4 bytes,
    // exactly the ceiling of 4000.
    EXPECT_TRUE(w.reserve_witness(999));
    EXPECT_GE(w.get_witness().capacity(), 1000u);
    const std::size_t held = w.get_witness().capacity();
    // At least 1000 further values plus the one held come to 4004 bytes or more, just over the
    // ceiling.
    EXPECT_FALSE(w.reserve_witness(held));
    // A plain sum of this count and the one held value would wrap to 0 and look harmless, so it
    // has to be refused as well.
    EXPECT_FALSE(w.reserve_witness(~uint64_t(0)));
    // A refusal leaves both the buffer and the values as they were.
    EXPECT_EQ(w.get_witness().capacity(), held);
    EXPECT_EQ(w.get_witness(), std::vector<int32_t>{1});
    bh::sys::set_reserve_ceiling(saved);
}

TEST(WitnessData, ValueLines) {
    struct text_case {
        const char* what;
        witness_data w;
        bool split;
        std::string text;
    };
    const std::string hundred_binary = [] {
        std::string s;
        for (int i = 1; i <= 100; ++i) s += i % 2 ? '1' : '0';
        return s;
    }();
    // The smaller of value count and variable count limits the output. A zero value is dropped in
    // decimal, where 0 ends the list, and shown as * in binary, which has no end mark. With
    // splitting, a line ends right after its 100th value even when none follows, so 100 values
    // leave a last line of "v 0" in decimal and a bare prefix in binary.
    const text_case cases[] = {
        {"decimal", make({1, -2, 3}, 3), true, "v 1 -2 3 0"},
        {"binary", make({1, -2, 3}, 3, true), true, "v 101"},
        {"more values than variables", make({1, -2, 3}, 2), true, "v 1 -2 0"},
        {"fewer values than variables", make({1, -2}, 5), true, "v 1 -2 0"},
        {"zero in decimal", make({1, 0, 3}, 3), true, "v 1 3 0"},
        {"zero in binary", make({1, 0, -3}, 3, true), true, "v 1*0"},
        {"100 decimal", make(alternating(100), 100), true, "v " + decimal_line(1, 100) + "\nv 0"},
        {"100 binary", make(alternating(100), 100, true), true, "v " + hundred_binary + "\nv "},
        {"101 decimal", make(alternating(101), 101), true, "v " + decimal_line(1, 100) + "\nv 101 0"},
        {"101 decimal unsplit", make(alternating(101), 101), false, "v " + decimal_line(1, 100) + "101 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts non-empty to show that the text is appended, not assigned.
        std::string out = "x";
        EXPECT_TRUE(c.w.witness_to_string(out, nullptr, "v ", c.split));
        EXPECT_EQ(out, "x" + c.text);
    }
    // Binary zeros do not count towards the 100 values of a line.
    std::vector<int32_t> with_zero = alternating(100);
    // The zero lands after the first 50 values, so the line grows to 101 characters before it
    // breaks. The prefix is empty, so nothing follows the break.
    with_zero.insert(with_zero.begin() + 50, 0);
    std::string out;
    make(with_zero, 101, true).witness_to_string(out, nullptr, "", true);
    EXPECT_EQ(out, hundred_binary.substr(0, 50) + "*" + hundred_binary.substr(50) + "\n");

    std::string untouched = "keep";
    // No values, or a count of 0, returns false before anything is appended.
    EXPECT_FALSE(make({}, 3).witness_to_string(untouched, nullptr, "v ", true));
    EXPECT_FALSE(make({1}, 0).witness_to_string(untouched, nullptr, "v ", true));
    EXPECT_EQ(untouched, "keep");
}

TEST(WitnessData, LinesGoToTheCallbackWithLogOutput) {
    bh::testing::log_capture log;
    witness_data w = make(alternating(101), 101);
    std::vector<std::string> lines;
    auto callback = [&](const char* line) { lines.emplace_back(line); };
    std::string out;
    w.witness_to_string(out, callback, "v ", true);
    // Passing a callback is not enough; it stays silent until log output is switched on.
    EXPECT_TRUE(lines.empty());
    w.set_log_output(true);
    w.witness_to_string(out, callback, "v ", true);
    // The callback gets one call per line, without the line break.
    EXPECT_EQ(lines, (std::vector<std::string>{"v " + decimal_line(1, 100), "v 101 0"}));

    witness_data zero = make({1, 0, 3}, 3);
    zero.witness_to_string(out, nullptr, "v ", true);
    // The index counts from 0, so the second value is index 1. The message goes to the log even
    // though log output is off and there is no callback.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Variable value [index = 1] is zero!"});
}

// Gives each test its own temporary folder with a log file name set, which print needs for its
// file path. The process id separates parallel runs and the serial separates tests within one run.
class WitnessFile : public bh::testing::log_capture_test {
protected:
    WitnessFile() {
        static std::atomic<int> serial{0};
        dir_ = fsys::temp_directory_path() /
               ("tesmire_witness_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fsys::create_directories(dir_);
        // The extra folder level lets a test tell files beside the log from files that ended up
        // elsewhere under dir_.
        log_base_ = (dir_ / "logs" / "run_7").string();
        EXPECT_TRUE(services().log_manager.set_log_file(log_base_));
        services().log_manager.set_console_output(false);
        // Drops whatever the setup logged, so that a test sees only its own messages.
        take_messages();
    }
    ~WitnessFile() override {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, which matters inside
        // a destructor.
        fsys::remove_all(dir_, ec);
    }

    static std::string read(const std::string& path) {
        // Binary mode keeps line ends untranslated, so the comparison is byte for byte. A file
        // that cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Log output stays off here, so a print of this sample sends just the saved message to the
    // callback.
    witness_data sample() {
        witness_data w = make({1, -2, 3}, 3);
        w.set_res_status(result_status::sat);
        w.set_input_file_name("f.cnf");
        w.set_algorithm_name("glcs");
        w.set_file_output(true);
        return w;
    }

    std::vector<std::string> lines_;
    // Lines pile up in lines_ over several prints, so a test clears it before it compares a second
    // one.
    bh::wit::line_callback_fn callback_ = [this](const char* line) { lines_.emplace_back(line); };
    fsys::path dir_;
    std::string log_base_;
};

TEST_F(WitnessFile, FileNextToTheLog) {
    witness_data w = sample();
    ASSERT_TRUE(w.print(callback_));
    // The path joins the log name, the algorithm in brackets, the input name and .wd. No optimum
    // is set yet, so neither the name nor the header mentions one.
    const std::string path = log_base_ + "_(glcs)_f.cnf.wd";
    EXPECT_EQ(read(path), "c name f.cnf \nc vars 3\ns SATISFIABLE\nv 1 -2 3 0");
    EXPECT_EQ(lines_,
              std::vector<std::string>{"Witness file successfully saved as indexes(-1 2 -3 4): <" + path + ">"});
    EXPECT_TRUE(nothing_logged());

    lines_.clear();
    w.set_optimum_value(7);
    w.set_binary_format(true);
    w.set_log_output(true);
    w.set_res_status(result_status::optimum);
    ASSERT_TRUE(w.print(callback_));
    const std::string optimum_path = log_base_ + "_(glcs)_f.cnf@optim=7.wd";
    EXPECT_EQ(read(optimum_path), "c name f.cnf \nc optimum 7\nc vars 3\ns OPTIMUM_FOUND\nv 101");
    // With log output on, the status and value lines reach the callback first, and the saved
    // message comes last.
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          "variable count = 3", "s OPTIMUM_FOUND", "v 101",
                          "Witness file successfully saved in binary format[0101]: <" + optimum_path + ">"}));

    w.set_optimum_value(0);
    ASSERT_TRUE(w.print(callback_));
    EXPECT_TRUE(fsys::exists(log_base_ + "_(glcs)_f.cnf@optim=0.wd"));
}

// Same-named inputs from different folders keep their own files; an input
// printed again keeps its name.
TEST_F(WitnessFile, SameNamedInputsGetDistinctFiles) {
    const std::string plain = log_base_ + "_(glcs)_f.cnf.wd";
    const std::string second = log_base_ + "_(glcs)_f.cnf_2.wd";
    const std::string third = log_base_ + "_(glcs)_f.cnf_3.wd";
    // The rows depend on their order. Each new input path with the name f.cnf takes the next
    // number, so the first has none, then come _2 and _3. The repeated paths get their old names
    // back, and the empty path becomes _4.
    struct print_case {
        const char* path;
        int32_t first_value;
        std::string expected;
    } cases[] = {
        {"a/f.cnf", 1, plain},
        {"b/f.cnf", -1, second},
        {"a/../a/f.cnf", 1, third},  // another spelling counts as another input
        {"a/f.cnf", 1, plain},
        {"b/f.cnf", -1, second},
        {"", 1, log_base_ + "_(glcs)_f.cnf_4.wd"},  // a store of the same name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh object per row, so the numbering cannot come from state inside the witness.
        witness_data w = make({c.first_value, -2, 3}, 3);
        w.set_res_status(result_status::sat);
        w.set_input_file_name("f.cnf");
        w.set_input_path(c.path);
        w.set_algorithm_name("glcs");
        w.set_file_output(true);
        lines_.clear();
        ASSERT_TRUE(w.print(callback_));
        EXPECT_EQ(lines_, std::vector<std::string>{"Witness file successfully saved as indexes(-1 2 -3 4): <" +
                                                   c.expected + ">"});
        // The first value differs for b/f.cnf, which shows that its file was not overwritten by
        // the others.
        EXPECT_EQ(read(c.expected),
                  "c name f.cnf \nc vars 3\ns SATISFIABLE\nv " + std::to_string(c.first_value) + " -2 3 0");
    }
    // The optimum goes after the counter.
    witness_data w = make({1, -2, 3}, 3);
    w.set_input_file_name("f.cnf");
    w.set_input_path("b/f.cnf");
    w.set_algorithm_name("glcs");
    w.set_file_output(true);
    w.set_optimum_value(4);
    ASSERT_TRUE(w.print(callback_));
    // The status was left at unknown, so the suffix follows from the optimum value and not from
    // the status.
    EXPECT_TRUE(fsys::exists(log_base_ + "_(glcs)_f.cnf_2@optim=4.wd"));
}

TEST_F(WitnessFile, CountWithoutValuesWritesTheHeaderOnly) {
    witness_data w = make({}, 2);
    w.set_input_file_name("g.cnf");
    w.set_algorithm_name("ksat");
    w.set_file_output(true);
    // Succeeds although there is no value line to write; the saved message is left out in this
    // case.
    ASSERT_TRUE(w.print(callback_));
    EXPECT_EQ(read(log_base_ + "_(ksat)_g.cnf.wd"), "c name g.cnf \nc vars 2\ns UNKNOWN\n");
    EXPECT_TRUE(lines_.empty());
}

TEST_F(WitnessFile, InputNamesCannotLeaveTheLogFolder) {
    struct name_case {
        const char* input;
        const char* part;
    };
    // The expected part is what remains for the file name: folders before either kind of slash are
    // dropped, a colon becomes an underscore and leading dots go. A name that ends in a slash
    // leaves nothing, and the file is still written.
    const name_case cases[] = {
        {"../../etc/f.cnf", "f.cnf"},
        {"C:\\data\\set\\g.cnf", "g.cnf"},
        {"a:b.cnf", "a_b.cnf"},
        {"..hidden.cnf", "hidden.cnf"},
        {"dir/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        witness_data w = sample();
        w.set_input_file_name(c.input);
        ASSERT_TRUE(w.print(callback_));
        const std::string path = log_base_ + "_(glcs)_" + c.part + ".wd";
        ASSERT_TRUE(fsys::exists(path));
        // The header keeps the name exactly as given, unlike the path. "c name " takes 7
        // characters, so the comparison covers that and the whole input name.
        EXPECT_EQ(read(path).substr(0, 7 + std::string(c.input).size()), std::string("c name ") + c.input);
        fsys::remove(path);
    }
    // The length is given because a plain char pointer would end the name at the zero byte, after
    // "x". In the file name that byte becomes an underscore.
    std::string nul_name("x\0y.cnf", 7);
    witness_data w = sample();
    w.set_input_file_name(nul_name);
    ASSERT_TRUE(w.print(callback_));
    EXPECT_TRUE(fsys::exists(log_base_ + "_(glcs)_x_y.cnf.wd"));
    // Only the log folder holds witness files.
    size_t outside = 0;
    for (const auto& e : fsys::recursive_directory_iterator(dir_))
        if (e.path().extension() == ".wd" && e.path().parent_path() != dir_ / "logs") ++outside;
    EXPECT_EQ(outside, 0u);
}

TEST_F(WitnessFile, NothingToPrint) {
    witness_data w = sample();
    w.set_file_output(false);
    EXPECT_FALSE(w.print(callback_));
    w.set_log_output(true);
    // A count of 0 makes the witness empty, so even with log output on no status line appears.
    w.set_variable_count(0);
    EXPECT_FALSE(w.print(callback_));
    EXPECT_TRUE(lines_.empty());

    // Log output alone: status and value lines, no file.
    w.set_variable_count(3);
    // The return value reports the file, not the lines: the callback gets its output, yet print
    // returns false.
    EXPECT_FALSE(w.print(callback_));
    EXPECT_EQ(lines_, (std::vector<std::string>{"variable count = 3", "s SATISFIABLE", "v 1 -2 3 0"}));
    EXPECT_FALSE(fsys::exists(log_base_ + "_(glcs)_f.cnf.wd"));
}

TEST_F(WitnessFile, FileThatCannotBeOpened) {
    // A folder that already has the expected file name makes opening the file fail.
    fsys::create_directories(log_base_ + "_(glcs)_f.cnf.wd");
    witness_data w = sample();
    w.set_log_output(true);
    EXPECT_FALSE(w.print(callback_));
    const std::vector<std::string> messages = take_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "{glcs} Failed to open witness file <" + log_base_ + "_(glcs)_f.cnf.wd> for writing");
    // The value lines went out before the file was tried, and no saved message follows them.
    EXPECT_EQ(lines_.back(), "v 1 -2 3 0");
}

// Runs without the file fixture, so no log file name is set and print has nothing to build a path
// from.
TEST(WitnessPrint, NoLogFileName) {
    bh::testing::log_capture log;
    witness_data w = make({1, -2, 3}, 3);
    w.set_file_output(true);
    w.set_log_output(true);
    std::vector<std::string> lines;
    EXPECT_FALSE(w.print([&](const char* line) { lines.emplace_back(line); }));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Log file name is empty! Unable to create file name for witness."});
    // The missing name stops the file alone. The lines still come, with the status a new object
    // starts with.
    EXPECT_EQ(lines, (std::vector<std::string>{"variable count = 3", "s UNKNOWN", "v 1 -2 3 0"}));
    // A missing callback is no fault.
    EXPECT_FALSE(w.print(nullptr));
}

}  // namespace
