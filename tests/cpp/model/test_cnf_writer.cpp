/*
 * Saves small stores through save_to_file and compares the resulting files byte for byte, along
 * with the return value, the logged messages and the last recorded failure. Each test works in a
 * fresh temporary folder that is removed afterwards, so a folder listing also reveals leftovers. A
 * save first refuses empty names and empty stores, then settles the format, writes the header and
 * clauses, and finally compares the number of written clauses with the announced one. Cases that
 * need a second process or a file size limit run in a child, which reports through its exit code.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/framework_params.h"
#include "model/cnf_storage.h"
#include "model/var_mapping.h"
#include "support/log_capture.h"

namespace {

namespace fsys = std::filesystem;
using bh::sat::cnf_storage;
using bh::sat::input_sat_format;
using bh::sat::wcnf_storage;

// Exactly these two weights turn a soft clause into an h line. 1e20, though larger than both, is
// still written as a number.
constexpr double two_63 = 9223372036854775808.0;
constexpr double two_64 = 18446744073709551616.0;

// The base class captures the log, and its services hold the parameters that the stores and the
// writer read. They are registered for each test, so a flag switched on in one does not carry
// over.
class CnfWriter : public bh::testing::log_capture_test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in the buffer itself, so it needs a writable string, and dir_
        // may take the name only after the call.
        std::string pattern = (fsys::temp_directory_path() / "cnf_writer_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        bh::register_framework_params(services().param_manager);
    }
    void TearDown() override {
        // The overload with an error code does not throw when removal fails, so a cleanup problem
        // can't hide the result of the test.
        std::error_code ec;
        fsys::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Binary mode keeps the bytes as they are. A file that does not exist reads as an empty
    // string, which then fails the comparison with the expected text.
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The plain example store: 1 -2 0 / 2 3 0 with vars 3, clauses 2.
    static void fill_example(cnf_storage& s) {
        // The counts have to be announced by hand: with 0 variables the save is refused as empty,
        // and with a wrong clause count it returns false.
        s.set_variable_count(3);
        s.set_clause_count(2);
        s.add_clause({1, -2});
        s.add_clause({2, 3});
    }

    fsys::path dir_;
};

TEST_F(CnfWriter, PlainStoreWritesExactBytes) {
    cnf_storage s;
    fill_example(s);
    EXPECT_TRUE(s.save_to_file(path("out"), input_sat_format::cnf, nullptr));
    EXPECT_EQ(read(path("out.cnf")), "c name cnf\np cnf 3 2\n1 -2 0\n2 3 0\n");
    const auto infos = take_messages(bh::logs::info);
    ASSERT_EQ(infos.size(), 1u);
    // Only the start of the message is compared, since the elapsed time that follows changes from
    // run to run.
    const std::string head = " CNF file saved : <" + path("out.cnf") + "> (clauses = 2; time = ";
    EXPECT_EQ(infos[0].rfind(head, 0), 0u) << infos[0];
    EXPECT_TRUE(take_messages(bh::logs::warning).empty());

    // The extension is always appended.
    EXPECT_TRUE(s.save_to_file(path("out.cnf"), input_sat_format::cnf, nullptr));
    EXPECT_TRUE(fsys::exists(path("out.cnf.cnf")));
}

TEST_F(CnfWriter, LiteralTextsAtEveryLength) {
    cnf_storage s;
    // The header repeats the announced count even though the literals go far beyond variable 1;
    // the save does not compare the two and still succeeds.
    s.set_variable_count(1);
    s.set_clause_count(1);
    // Covers the steps where a text gets longer, such as 9 to -10 and 99 to -100, up to the 11
    // characters of INT32_MIN. That value has no positive int32_t counterpart, so its digits can't
    // be made by negating it in place.
    s.add_clause({INT32_MIN, INT32_MAX, 9, -10, 99, -100, 1000, -99999, 123456789, -1000000000});
    EXPECT_TRUE(s.save_to_file(path("t"), input_sat_format::cnf, nullptr));
    EXPECT_EQ(read(path("t.cnf")),
              "c name cnf\np cnf 1 1\n-2147483648 2147483647 9 -10 99 -100 1000 -99999 123456789 -1000000000 0\n");
}

TEST_F(CnfWriter, WeightedStoreWritesHardThenSoftLines) {
    wcnf_storage w;
    w.set_model_name("max");
    w.set_variable_count(3);
    // Two hard and five soft clauses; the final count check adds up both kinds.
    w.set_clause_count(7);
    w.add_hard_clause({1, -2});
    w.add_soft_clause({3}, 5.0);
    w.add_soft_clause({-1, 2}, 2.5);
    w.add_soft_clause({2}, two_63);
    w.add_soft_clause({-3}, two_64);
    w.add_soft_clause({1}, 1e20);
    // Added last but written second: the hard clauses come first as a group, then the soft ones in
    // the order they were added. Soft clauses that turn into h lines keep their place in the
    // second group.
    w.add_hard_clause({3});
    EXPECT_TRUE(w.save_to_file(path("w"), input_sat_format::wcnf, nullptr));
    EXPECT_EQ(read(path("w.wcnf")),
              "c name max\np wcnf 3 7\nh 1 -2 0\nh 3 0\n5 3 0\n2.500000 -1 2 0\nh 2 0\nh -3 0\n"
              "100000000000000000000 1 0\n");
}

// A weight that "%f" does not give back is written in the shortest text that reads back as it: 1e-07 had
// been written 0.000000 (its clause dropped when read back), 0.12345678901 as 0.123457.
TEST_F(CnfWriter, SoftWeightsReadBackAsTheyAre) {
    // With six decimals 1e-7 would read back as 0, while 123456789.123 comes back unchanged and
    // keeps the "%f" form. One third needs 16 digits to return as the same double.
    const std::pair<double, const char*> rows[] = {
        {2.5, "2.500000"},   {0.1, "0.100000"},           {1e-7, "1e-07"},
        {0.12345678901, "0.12345678901"}, {1.0 / 3.0, "0.3333333333333333"}, {123456789.123, "123456789.123000"},
    };
    for (const auto& [weight, text] : rows) {
        wcnf_storage w;
        w.set_variable_count(1);
        w.set_clause_count(1);
        w.add_soft_clause({1}, weight);
        EXPECT_TRUE(w.save_to_file(path("sw"), input_sat_format::wcnf, nullptr));
        EXPECT_EQ(read(path("sw.wcnf")), std::string("c name wcnf\np wcnf 1 1\n") + text + " 1 0\n") << weight;
    }
}

TEST_F(CnfWriter, PrefatoryLineInVariableOrder) {
    cnf_storage s;
    fill_example(s);
    // Inserted before 3 but written after it, since the set is ordered by variable. Variable 5 is
    // above the announced 3, which does not stop the save.
    s.insert_prefatory_value(-5);
    s.insert_prefatory_value(3);
    EXPECT_TRUE(s.save_to_file(path("pf"), input_sat_format::cnf, nullptr));
    EXPECT_EQ(read(path("pf.cnf")), "c name cnf\np cnf 3 2\nc pf 3 -5 \n1 -2 0\n2 3 0\n");
}

TEST_F(CnfWriter, NamesAnnotateHardClausesWhenTheFlagIsOn) {
    auto mapping = std::make_shared<bh::var_mapping>();
    // Literal 0 ends a clause, so index 0 can't name a variable in one and gets a filler. Variable
    // 3 is left without a name on purpose.
    mapping->add_var("dummy_var", 0);
    mapping->add_var("a", 1);
    mapping->add_var("b", 2);
    ASSERT_TRUE(mapping->build_inverse_map());

    cnf_storage off;
    off.set_variable_count(3);
    off.set_clause_count(1);
    off.add_clause({-1, 2, 3});
    // The mapping is passed, but with the flag off the lines stay bare: it takes both the flag and
    // a mapping to get names.
    EXPECT_TRUE(off.save_to_file(path("off"), input_sat_format::cnf, mapping));
    EXPECT_EQ(read(path("off.cnf")), "c name cnf\np cnf 3 1\n-1 2 3 0\n");

    ASSERT_TRUE(services().param_manager.set_bool(bh::params::show_var_mapping, true));
    wcnf_storage on;
    on.set_variable_count(3);
    on.set_clause_count(3);
    on.add_hard_clause({-1, 2, 3});
    on.add_hard_clause({3});
    on.add_soft_clause({-2}, 4);
    EXPECT_TRUE(on.save_to_file(path("on"), input_sat_format::wcnf, mapping));
    // Negation shows as ~, and the nameless variable 3 is skipped, so the clause with 3 alone ends
    // in an empty remark. Soft lines get no remark even though variable 2 has a name.
    EXPECT_EQ(read(path("on.wcnf")),
              "c name wcnf\np wcnf 3 3\nh -1 2 3 0 \t# ~a b \nh 3 0 \t# \n4 -2 0\n");
    // Without a mapping there is nothing to show.
    EXPECT_TRUE(on.save_to_file(path("none"), input_sat_format::wcnf, nullptr));
    EXPECT_EQ(read(path("none.wcnf")), "c name wcnf\np wcnf 3 3\nh -1 2 3 0\nh 3 0\n4 -2 0\n");
}

TEST_F(CnfWriter, LineBreaksInNamesStayInTheirLine) {
    ASSERT_TRUE(services().param_manager.set_bool(bh::params::show_var_mapping, true));
    auto mapping = std::make_shared<bh::var_mapping>();
    mapping->add_var("x0", 0);
    // Written as it is, this name would begin a new line with "cnf" in the middle of the clauses,
    // and a reader would take it for content.
    mapping->add_var("p\ncnf", 1);
    ASSERT_TRUE(mapping->build_inverse_map());
    cnf_storage s;
    // Each line break becomes one blank, so the trailing \r leaves a blank at the end of the
    // comment line.
    s.set_model_name("two\nlines\r");
    s.set_variable_count(1);
    s.set_clause_count(1);
    s.add_clause({1});
    EXPECT_TRUE(s.save_to_file(path("nl"), input_sat_format::cnf, mapping));
    EXPECT_EQ(read(path("nl.cnf")), "c name two lines \np cnf 1 1\n1 0 \t# p cnf \n");
}

TEST_F(CnfWriter, FormatMismatches) {
    // A plain store asked for the weighted form writes CNF.
    cnf_storage s;
    fill_example(s);
    EXPECT_TRUE(s.save_to_file(path("p"), input_sat_format::wcnf, nullptr));
    EXPECT_TRUE(logged({"This CNF storage does not have weight format (WCNF). File: <" + path("p") + ">"},
                       bh::logs::warning));
    // The extension follows the format really written, not the one asked for, so a caller has to
    // look for p.cnf here.
    EXPECT_EQ(read(path("p.cnf")), "c name cnf\np cnf 3 2\n1 -2 0\n2 3 0\n");
    EXPECT_FALSE(fsys::exists(path("p.wcnf")));

    // A weighted store asked for CNF keeps the file valid CNF: hard clauses only.
    wcnf_storage w;
    w.set_variable_count(3);
    w.set_clause_count(4);
    w.add_hard_clause({1, -2});
    w.add_soft_clause({3}, 5);
    w.add_soft_clause({2}, 6);
    w.add_hard_clause({2, 3});
    // Empties the capture, so the warning looked for below can only come from the next save.
    take_messages();
    EXPECT_TRUE(w.save_to_file(path("w"), input_sat_format::cnf, nullptr));
    EXPECT_TRUE(logged({"Soft clauses (2) are not written into CNF format. File: <" + path("w") + ">"},
                       bh::logs::warning));
    // The header says 2 clauses, not the announced 4, because the two soft ones are left out. The
    // count check uses the same reduced number, so the save counts as a success.
    EXPECT_EQ(read(path("w.cnf")), "c name wcnf\np cnf 3 2\n1 -2 0\n2 3 0\n");
}

TEST_F(CnfWriter, CountMismatchAndOpenClause) {
    cnf_storage s;
    fill_example(s);
    s.set_clause_count(3);
    // These two literals have no closing 0, so they form no clause: they are left out of the file
    // and out of the count of 2, and the warning names the last of them.
    s.add_int(4);
    s.add_int(-1);
    // False does not mean that no file exists: a count mismatch is found only after writing, and
    // the file stays with the announced 3 in its header.
    EXPECT_FALSE(s.save_to_file(path("c"), input_sat_format::cnf, nullptr));
    EXPECT_EQ(read(path("c.cnf")), "c name cnf\np cnf 3 3\n1 -2 0\n2 3 0\n");
    EXPECT_TRUE(logged({"Last input variable(-1) must be zero.",
                        "Number of saved in file clauses(2) != number of initial clauses(3)"},
                       bh::logs::warning));

    // Soft clauses only, counts left at 0: written, but the count check fails.
    wcnf_storage w;
    // One soft clause keeps the store from being empty, so the save goes ahead even with both
    // counts at 0 and only then fails the comparison of 1 with 0.
    w.add_soft_clause({1, 2}, 3);
    EXPECT_FALSE(w.save_to_file(path("s"), input_sat_format::wcnf, nullptr));
    EXPECT_EQ(read(path("s.wcnf")), "c name wcnf\np wcnf 0 0\n3 1 2 0\n");
    EXPECT_TRUE(logged({"Number of saved in file clauses(1) != number of initial clauses(0)"}, bh::logs::warning));
}

TEST_F(CnfWriter, RefusalsOpenNoFile) {
    cnf_storage s;
    EXPECT_FALSE(s.save_to_file("", input_sat_format::cnf, nullptr));
    EXPECT_TRUE(logged({"File name for CNF saving is empty."}, bh::logs::warning));

    s.set_clause_count(1);
    s.add_clause({1, 2});
    EXPECT_FALSE(s.save_to_file(path("e"), input_sat_format::cnf, nullptr));
    // The 3 input literals are 1, 2 and the closing 0. The missing variable count alone makes the
    // store empty.
    EXPECT_TRUE(logged({"CNF storage is empty {vars(0) or clauses(1), or input_lits(3) is zero}."},
                       bh::logs::warning));
    EXPECT_FALSE(fsys::exists(path("e.cnf")));

    // A store that never received a clause is empty too, plain or weighted, and so is one whose clauses
    // were cleared: refused, no file opened.
    cnf_storage none;
    wcnf_storage weighted_none;
    cnf_storage cleared;
    fill_example(cleared);
    // The announced counts survive the clearing, so the warning shows 3 and 2 next to 0 literals.
    cleared.clear_clauses();
    const struct {
        const cnf_storage* store;
        input_sat_format format;
        const char* name;
        const char* warning;
    } empties[] = {
        {&none, input_sat_format::cnf, "none", "vars(0) or clauses(0), or input_lits(0)"},
        {&weighted_none, input_sat_format::wcnf, "wnone", "vars(0) or clauses(0), or input_lits(0)"},
        {&cleared, input_sat_format::cnf, "cleared", "vars(3) or clauses(2), or input_lits(0)"},
    };
    for (const auto& e : empties) {
        EXPECT_FALSE(e.store->save_to_file(path(e.name), e.format, nullptr)) << e.name;
        EXPECT_TRUE(logged({std::string("CNF storage is empty {") + e.warning + " is zero}."}, bh::logs::warning))
            << e.name;
        // A refusal is not a platform failure: the record stays at code 0, and a caller that wants
        // the reason finds it only in the log.
        EXPECT_EQ(cnf_storage::last_save_failure().code, 0) << e.name;
    }
    EXPECT_TRUE(fsys::is_empty(dir_));
}

// Names of the files left in a folder.
std::vector<std::string> entries(const fsys::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CnfWriter, PlatformFailuresAnswerFalseWithTheReasonAndLeaveNoFile) {
    cnf_storage s;
    fill_example(s);
    // The temporary stream closes at the end of the statement, which leaves a plain file where the
    // first case needs a folder.
    std::ofstream(path("blocker")) << "x";
    fsys::create_directory(path("isdir.cnf"));
    struct failing {
        const char* what;
        std::string target;
        std::string reason;
    };
    // The third name has 300 characters before the extension, while common Linux file systems stop
    // at 255 bytes per name. The reasons are the system's own error texts.
    const failing cases[] = {
        {"under a plain file", path("blocker/out"), "Not a directory"},
        {"a folder of the target's name", path("isdir"), "Is a directory"},
        {"a name past the limit", path(std::string(300, 'n')), "File name too long"},
    };
    for (const failing& c : cases) {
        EXPECT_FALSE(s.save_to_file(c.target, input_sat_format::cnf, nullptr)) << c.what;
        // The record belongs to the class, not to a store, and describes the latest save, so it
        // has to be read before another save replaces it.
        const std::string text = cnf_storage::last_save_failure().text;
        EXPECT_NE(cnf_storage::last_save_failure().code, 0) << c.what;
        EXPECT_NE(text.find(c.target + ".cnf"), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
        // the log says why too
        bool logged_reason = false;
        for (const std::string& m : take_messages(bh::logs::error))
            logged_reason = logged_reason || (m.find(c.target + ".cnf") != std::string::npos &&
                                              m.find(c.reason) != std::string::npos);
        EXPECT_TRUE(logged_reason) << c.what;
    }
    // Only what the test itself made is left, so no temporary file survives a failed save.
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"blocker", "isdir.cnf"}));
    EXPECT_TRUE(fsys::is_empty(path("isdir.cnf")));
    // a save that succeeds clears the failure
    EXPECT_TRUE(s.save_to_file(path("fine"), input_sat_format::cnf, nullptr));
    EXPECT_EQ(cnf_storage::last_save_failure().code, 0);
    EXPECT_TRUE(cnf_storage::last_save_failure().text.empty());
}

// Only a regular file (or a new name) is replaced through a rename: a symlink
// keeps pointing at its target, which gets the dump, and a FIFO is written in
// place (its reader gets the dump).
TEST_F(CnfWriter, LinksAndFifosStayWhatTheyAre) {
    cnf_storage s;
    fill_example(s);
    const std::string dump = "c name cnf\np cnf 3 2\n1 -2 0\n2 3 0\n";
    fsys::create_directory(path("sub"));
    std::ofstream(path("sub/real.cnf")) << "old\n";
    // A relative link is resolved from the folder that holds it, not from the working directory. A
    // writer that follows links itself must join the two.
    fsys::create_symlink("sub/real.cnf", path("rel.cnf"));
    fsys::create_symlink(path("rel.cnf"), path("chain.cnf"));   // a link to a link
    fsys::create_symlink("sub/new.cnf", path("dangling.cnf"));  // a link to a name not made yet
    const struct {
        const char* name;
        const char* real;
    } links[] = {{"rel", "sub/real.cnf"}, {"chain", "sub/real.cnf"}, {"dangling", "sub/new.cnf"}};
    for (const auto& l : links) {
        // Puts the old text back before each case; otherwise the dump from the case before would
        // satisfy the comparison.
        std::ofstream(path("sub/real.cnf")) << "old\n";
        EXPECT_TRUE(s.save_to_file(path(l.name), input_sat_format::cnf, nullptr)) << l.name;
        // A rename onto the link's own name would put a regular file in its place and leave the
        // real target with its old text.
        EXPECT_TRUE(fsys::is_symlink(path(std::string(l.name) + ".cnf"))) << l.name;
        EXPECT_EQ(read(path(l.real)), dump) << l.name;
    }
    // The target's folder is checked as well, since a temporary file for a linked save could be
    // left there.
    EXPECT_EQ(entries(path("sub")), (std::vector<std::string>{"new.cnf", "real.cnf"}));

    ASSERT_EQ(::mkfifo(path("pipe.cnf").c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader and the other way round, so writing
    // and reading need two processes.
    const auto fifo = [&s, this] {
        if (::fork() == 0) {  // the writer; the parent reads
            // _Exit ends the child at once, without running the exit handlers or flushing the
            // streams it inherited from the parent.
            std::_Exit(s.save_to_file(path("pipe"), input_sat_format::cnf, nullptr) ? 0 : 5);
        }
        // Returns once the writer has closed its end. Only then is the child waited for; waiting
        // first could block both sides.
        const std::string got = read(path("pipe.cnf"));
        int status = 0;
        ::wait(&status);
        const bool written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::_Exit(written && got == "c name cnf\np cnf 3 2\n1 -2 0\n2 3 0\n" ? 0 : 4);
    };
    // EXPECT_EXIT runs the lambda in a child process, so its fork and its _Exit calls do not touch
    // the test runner.
    EXPECT_EXIT(fifo(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(fsys::status(path("pipe.cnf")).type(), fsys::file_type::fifo);
    // a device is written in place too: a null device node of our own (mknod needs root), named directly and
    // through a link
    if (::mknod(path("nul.cnf").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) return;
    // Reached only when the device node could be made; without the right to do so the test has
    // returned, and the device cases are not checked.
    fsys::create_symlink("nul.cnf", path("tonul.cnf"));
    for (const char* name : {"nul", "tonul"}) {
        EXPECT_TRUE(s.save_to_file(path(name), input_sat_format::cnf, nullptr)) << name;
        EXPECT_EQ(fsys::status(path("nul.cnf")).type(), fsys::file_type::character) << name;
    }
    EXPECT_TRUE(fsys::is_symlink(path("tonul.cnf")));
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"chain.cnf", "dangling.cnf", "nul.cnf", "pipe.cnf",
                                                        "rel.cnf", "sub", "tonul.cnf"}));
}

TEST_F(CnfWriter, ControlCharactersInTheNameBecomeBlanks) {
    std::string name = "m";
    // 32 characters from 0 to 31 and the 0x7f added below make the 33 blanks expected later. The
    // first is a NUL, so the name must be handled by its length, not as a C string.
    for (int c = 0; c < 0x20; ++c) name.push_back(static_cast<char>(c));
    // The last two bytes are one UTF-8 character and must pass unchanged. Where char is signed
    // they are negative, so a plain comparison with 0x20 would blank them too.
    name += "\x7f\xc3\xa9";
    cnf_storage s;
    fill_example(s);
    s.set_model_name(name);
    EXPECT_TRUE(s.save_to_file(path("cc"), input_sat_format::cnf, nullptr));
    EXPECT_EQ(read(path("cc.cnf")), "c name m" + std::string(33, ' ') + "\xc3\xa9\np cnf 3 2\n1 -2 0\n2 3 0\n");
}

TEST_F(CnfWriter, ShortWritesAnswerFalseAndLeaveNoFile) {
    // A file size limit makes the writes past 4 KiB fail (EFBIG) in a child.
    cnf_storage s;
    s.set_variable_count(3);
    s.set_clause_count(2);
    s.add_clause({1});
    // Each literal takes two bytes as text, about 40000 in all, far past the 4096 allowed. In the
    // flat list the first clause fills indexes 0 and 1 and these literals 2 to 20001, which puts
    // the closing 0 at 20002.
    std::vector<int32_t> wide(20000, 3);
    s.add_clause(wide);
    const std::string target = path("full");
    const auto limited = [this, &s, &target] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error; the signal's default
        // action would end the process before the writer could react.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        take_messages();
        // Each check has an exit code of its own, so a failing run shows which one it was: 3 for a
        // save that claimed success, 4 for the recorded reason, 5 and 6 for the log.
        if (s.save_to_file(target, input_sat_format::cnf, nullptr)) std::_Exit(3);
        const std::string text = cnf_storage::last_save_failure().text;
        const bool named = text.find(target + ".cnf") != std::string::npos;
        if (!named || text.find("File too large") == std::string::npos) std::_Exit(4);
        // The failed line (the 0 of the wide clause, index 20002) is logged
        // with the file the caller named, not the temporary file beside it.
        const std::vector<std::string> errors = take_messages(bh::logs::error);
        const std::string line =
            "Cannot write line of clauses indexes [20002] into CNF file: <" + target + ".cnf>";
        if (std::find(errors.begin(), errors.end(), line) == errors.end()) std::_Exit(5);
        for (const std::string& e : errors)
            if (e.find(".dump-") != std::string::npos) std::_Exit(6);
        std::_Exit(0);
    };
    // The limit stays with the child; a process without privileges can't raise its hard limit
    // again, so setting it here would spoil the later save.
    EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0), "");
    // The parent looks into the same folder, so it sees whether the child removed its partly
    // written file.
    EXPECT_TRUE(entries(dir_).empty());
    // The same store is written whole without the limit.
    EXPECT_TRUE(s.save_to_file(target, input_sat_format::cnf, nullptr));
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"full.cnf"}));
}

}  // namespace
