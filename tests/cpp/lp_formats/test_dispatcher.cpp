// Dispatcher, parser base, token readers and number texts.

#include <gtest/gtest.h>

#include <string>

#include "lp/formats/ibm_lp_parser.h"
#include "lp/formats/mps_parser.h"
#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::parser_type;

// Checks how a file name or kind leads to a parser or writer, which messages a refusal logs, and
// how tokens and numbers turn into values and back into text. The fixture joins a log capture, a
// started dispatcher and a temporary folder, so a failure is judged by both the returned value and
// a part of a captured message. The save tests first read a small model from disk and then reuse
// its store under other names. The token, position and number tests need no files and call the
// parser base directly.
bool has_message(const std::vector<std::string>& messages, const std::string& part) {
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// The model is x with x + 2 y <= 4; y has no objective entry. Its NAME, tiny, comes back in the
// store and in the LP text of the save test.
const char* tiny_mps = "NAME tiny\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c1 1\n y c1 2\nRHS\n rhs c1 4\nENDATA\n";

class LpDispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // Parameters go into the capture's services before the dispatcher starts. A failed init
        // here is fatal, so the test body does not run.
        lpt::register_params(capture.services());
        ASSERT_TRUE(d.init());
    }
    // Members are destroyed in reverse order, so the capture outlives the dispatcher declared
    // after it.
    bh::testing::log_capture capture;
    lp_parser_system d;
    lpt::temp_dir dir;
};

TEST_F(LpDispatcher, KindsFromExtensions) {
    struct row {
        const char* path;
        parser_type type;
        const char* extension;
    };
    // Only the text after the last dot counts, in lower case: model.mps.gz gives gz and no parser.
    // A dot in a folder name or at the start of the file name gives no extension, and a backslash
    // separates folders as a slash does.
    const row cases[] = {
        {"Model.MPS", parser_type::mps, "mps"},    {"model.qps", parser_type::mps, "qps"},
        {"model.Lp", parser_type::lp, "lp"},       {"a/b.mtx", parser_type::mtx, "mtx"},
        {"m.MPSC", parser_type::mpsc, "mpsc"},     {"m.bhlp", parser_type::bhlp, "bhlp"},
        {"model.mps.gz", parser_type::none, "gz"}, {"dir.d/model", parser_type::none, ""},
        {".mps", parser_type::none, ""},           {"dir/.mps", parser_type::none, ""},
        {"model", parser_type::none, ""},          {"dir\\model.lp", parser_type::lp, "lp"},
    };
    for (const row& c : cases) {
        std::string ext;
        // The extension is filled in even when no parser matches, which the refusal message relies
        // on to show <gz>.
        EXPECT_EQ(lp_parser_system::type_of(c.path, ext), c.type) << c.path;
        EXPECT_EQ(ext, c.extension) << c.path;
    }
    EXPECT_STREQ(bh::vorn::parser_type_to_string(parser_type::none), "(unknown_LP_parser)");
    EXPECT_EQ(d.get_parser_count(), 5u);
    // A second init succeeds without adding the parsers again, so the count stays at 5.
    EXPECT_TRUE(d.init());
    EXPECT_EQ(d.get_parser_count(), 5u);
}

TEST_F(LpDispatcher, RefusalsAreLoggedAndEmpty) {
    EXPECT_FALSE(d.load_file_data(""));
    EXPECT_FALSE(d.load_file_data(dir.file("model.mps.gz")));
    EXPECT_FALSE(d.load_file_data(dir.file("model")));
    // Neither model file was written, yet the expected messages name the extension: the kind is
    // settled before the disk matters.
    const auto errors = capture.messages();
    EXPECT_TRUE(has_message(errors, "Input LP file name is empty! (Parser system)"));
    EXPECT_TRUE(has_message(errors, "Such LP parser for extension <gz> was not created."));
    EXPECT_TRUE(has_message(errors, "Such LP parser for extension <> was not created."));
    // A file of 0 bytes.
    lpt::write_file(dir.file("empty.mps"), "");
    EXPECT_FALSE(d.load_file_data(dir.file("empty.mps")));
    EXPECT_TRUE(has_message(capture.messages(), "Unable to open and read file: <" + dir.file("empty.mps") + ">"));
}

TEST_F(LpDispatcher, SaveChoosesWriterByNameOrKind) {
    lpt::write_file(dir.file("tiny.mps"), tiny_mps);
    std::shared_ptr<bh::lp::lp_storage> s = d.load_file_data(dir.file("tiny.mps"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_model_name(), "tiny");
    // out.lp uses the LP writer whatever the kind says.
    EXPECT_TRUE(d.save_to_file(s, dir.file("out.lp"), parser_type::bhlp));
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // text starts with these two lines.
    EXPECT_EQ(lpt::read_file(dir.file("out.lp")).rfind("\\ name tiny \nminimize \n", 0), 0u);
    // An empty name and kind mps: the store's file name with .mps.
    s->set_file_name(dir.file("other.lp"));
    // The kind replaces the old ending: other.lp becomes other.mps.
    EXPECT_TRUE(d.save_to_file(s, "", parser_type::mps));
    EXPECT_TRUE(lpt::fs::exists(dir.file("other.mps")));
    // The store still has a file name here, but without a kind it is not used.
    EXPECT_FALSE(d.save_to_file(s, "", parser_type::none));
    EXPECT_TRUE(has_message(capture.messages(), "File name to save is empty and parser type is unknown!"));
    // Read-only kinds refuse.
    EXPECT_FALSE(d.save_to_file(s, dir.file("x.mtx"), parser_type::mps));
    // The mps kind does not rescue the call, because the extension in the name takes precedence.
    EXPECT_FALSE(d.save_to_file(s, dir.file("x.mpsc"), parser_type::mps));
    // An empty store fails before any writer is chosen.
    EXPECT_FALSE(d.save_to_file(std::make_shared<bh::lp::lp_storage>(), dir.file("x.unknown"), parser_type::mps));
    EXPECT_TRUE(
        has_message(capture.messages(), "LP storage for saving file <" + dir.file("x.unknown") + "> is empty!"));
}

TEST_F(LpDispatcher, GeneratedNamesStayBesideTheLogFile) {
    lpt::write_file(dir.file("tiny.mps"), tiny_mps);
    std::shared_ptr<bh::lp::lp_storage> s = d.load_file_data(dir.file("tiny.mps"));
    ASSERT_TRUE(s);
    capture.services().log_manager.set_log_file(dir.file("logs/run_7"));
    struct row {
        const char* model;
        const char* file;
    };
    // Slashes, backslashes and colons become '_' and leading dots go, so the model name stays
    // within one file name. For ../../etc/x that leaves _.._etc_x, where the inner dots no longer
    // name a folder.
    const row cases[] = {
        {"afiro", "logs/run_7_(afiro)_out.mps"},
        {"../../etc/x", "logs/run_7_(_.._etc_x)_out.mps"},
        {"..\\up:name", "logs/run_7_(_up_name)_out.mps"},
    };
    bh::vorn::mps_parser p;
    p.set_lp_storage(s);
    for (const row& c : cases) {
        s->set_model_name(c.model);
        // An empty name asks for a generated one, which is handed back through the same argument.
        std::string name;
        ASSERT_TRUE(p.basic_saving_to_file(name, "mps")) << c.model;
        EXPECT_EQ(name, dir.file(c.file)) << c.model;
    }
    // With no log file there is nothing to build a name from, so the empty name is refused.
    capture.services().log_manager.set_log_file("");
    std::string name;
    EXPECT_FALSE(p.basic_saving_to_file(name, "mps"));
}

TEST(LpParserBase, TokenReaders) {
    bh::vorn::mps_parser p;  // '*' comments; the base readers are shared
    struct row {
        const char* token;
        bool int_ok;
        int64_t int_value;
        bool double_ok;
        double double_value;
    };
    // Both readers try each token. Whole numbers must fit by magnitude, so even
    // -9223372036854775808 is refused, and the double reader refuses such digits too instead of
    // rounding them.
    const row cases[] = {
        {"+5", true, 5, true, 5.0},
        // the decimal conversion drops one '+' of its own
        {"++2.5", false, 0, true, 2.5},
        {"+-2.5", false, 0, true, -2.5},
        {"++5", false, 0, true, 5.0},
        {"+++2.5", false, 0, false, 0.0},
        {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807.0},
        {"9223372036854775808", false, 0, false, 0.0},
        {"12345678901234567890", false, 0, false, 0.0},
        {"-9223372036854775808", false, 0, false, 0.0},
        {"+", false, 0, false, 0.0},
        {"-", false, 0, false, 0.0},
        {"--5", false, 0, false, 0.0},
        {"5-3", false, 0, false, 0.0},
        {"2.5", false, 0, true, 2.5},
        {"-.5", false, 0, true, -0.5},
        {"1e3", false, 0, true, 1000.0},
        {"1E-2", false, 0, true, 0.01},
        {"1,5", false, 0, false, 0.0},
        {"inf", false, 0, false, 0.0},
        {"Infinity", false, 0, false, 0.0},
        {"nan", false, 0, false, 0.0},
        {"1e400", false, 0, false, 0.0},
    };
    for (const row& c : cases) {
        const std::string line = std::string(" ") + c.token + " ";
        size_t pos = 0;
        bool error = false;
        int64_t i = 0;
        EXPECT_EQ(p.read_int64_token(i, line, pos, error), c.int_ok) << c.token;
        if (c.int_ok) {
            EXPECT_EQ(i, c.int_value) << c.token;
        }
        // Back to the start, so that the double reader sees the same token.
        pos = 0;
        double v = 0.0;
        EXPECT_EQ(p.read_double_token(v, line, pos, error), c.double_ok) << c.token;
        if (c.double_ok) {
            EXPECT_EQ(v, c.double_value) << c.token;
        }
    }
    size_t pos = 0;
    bool error = false;
    double v = 0.0;
    p.read_double_token(v, "1,5", pos, error);
    EXPECT_EQ(p.get_position().error_text, "Double parsing error in '1,5' ");
    // Two blanks, 12, a tab, -7, a blank and a comment.
    const std::string line = "  12\t-7 * note";
    // The position carries over between reads: the first stops at the tab after 12, the second at
    // the blank after -7, and the third meets the comment.
    pos = 0;
    int64_t i = 0;
    EXPECT_TRUE(p.read_int64_token(i, line, pos, error));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(p.read_int64_token(i, line, pos, error));
    EXPECT_EQ(i, -7);
    EXPECT_FALSE(p.read_int64_token(i, line, pos, error));
    // Reaching a comment is the end of the data, not an error, although the failed read of 1,5 was
    // given the same flag.
    EXPECT_FALSE(error);
}

TEST(LpParserBase, ErrorTextPositions) {
    bh::parse_position p;
    std::string line = "abc";
    p.line_data = &line;
    p.line_begin = 100;
    p.pos_in_line = 7;
    p.line_number = 3;
    // With true the global position is 100 + 7 = 107. With false the 100 is itself the global
    // position and the position in the line is 100 - 7 = 93.
    EXPECT_NE(std::string(p.get_error_text(true)).find("pos in line <7>; file global pos <107>"), std::string::npos);
    EXPECT_NE(std::string(p.get_error_text(false)).find("pos in line <93>; file global pos <100>"), std::string::npos);
}

TEST(LpNumberText, ShortestTextThatReadsBack) {
    struct row {
        double value;
        const char* text;
    };
    const row cases[] = {
        {4.0, "4"},
        {2.5, "2.5"},
        {-0.25, "-0.25"},
        {1e-5, "1e-05"},
        {1234567.5, "1234567.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {lpt::inf, "+inf"},
        {-lpt::inf, "-inf"},
        {3.0000000000000004, "3"},
    };
    for (const row& c : cases) EXPECT_STREQ(bh::vorn::number_text(c.value).c_str(), c.text) << c.value;
    // %g where %g is exact.
    EXPECT_STREQ(bh::vorn::number_text(1.5e-7).c_str(), "1.5e-07");
    // Plain %g keeps six digits and would print 123456, losing the fraction.
    EXPECT_STREQ(bh::vorn::number_text(123456.25).c_str(), "123456.25");
}

}  // namespace
