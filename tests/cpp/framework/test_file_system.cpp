/*
 * Runs the file service and its stdio file object against real files in a fresh temporary folder
 * for each test. Most results are checked twice, by the return value and by the exact log text,
 * and contents are read back through the standard library instead of the service. The tests go
 * from single open files to whole-file loading and copying, then to folders, sizes and disk space.
 * Failure has two forms that callers must tell apart: false, null or zero, often with a log
 * record, and a filesystem_error thrown by some folder operations.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/file_system.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;
using bh::fs::file_mode;

class FileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "fs_test_XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer, and
        // tmpl holds the real name afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // The closing slash is part of dir_, so tests append names to it directly.
        dir_ = tmpl + "/";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        stdfs::remove_all(dir_, ec);
    }

    // True when one of the messages logged so far is the given one.
    bool logged(const std::string& message) {
        // Searches instead of comparing the whole list, for tests where other records are expected
        // as well.
        const auto all = log_.messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

    static void put(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // put returns.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bh::testing::log_capture log_;
    // Refers into the services that log_ holds, so log_ must stay declared before it: members are
    // initialised in declaration order.
    bh::fs::file_system& fs_ = log_.services().file_system;
    std::string dir_;
};

// Resizing keeps the bytes that fit in the new size, both growing (4 to 1000) and shrinking (to
// 2). Size 0 is refused and leaves the same empty state as clear.
TEST(DataBlock, ResizeRules) {
    bh::data_block_t<unsigned char> block;
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_TRUE(block.resize(4));
    ASSERT_NE(block.data(), nullptr);
    std::copy_n("abcd", 4, block.data());
    EXPECT_TRUE(block.resize(4));
    EXPECT_TRUE(block.resize(1000));
    EXPECT_EQ(block.size(), 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()), 4), "abcd");
    EXPECT_TRUE(block.resize(2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()), 2), "ab");
    EXPECT_FALSE(block.resize(0));
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_TRUE(block.resize(3));
    block.clear();
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
#ifndef __SANITIZE_ADDRESS__
    // An allocation that cannot succeed leaves the block empty.
    EXPECT_TRUE(block.resize(8));
    // 2^62 bytes is more than an allocator can supply. The 8 bytes held before are given up too,
    // so a caller cannot go on using the old block after a false result. The guard is there
    // because AddressSanitizer by default aborts on such a request instead of returning null.
    EXPECT_FALSE(block.resize(uint64_t(1) << 62));
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_FALSE(block.resize(uint64_t(1) << 62));
    EXPECT_EQ(block.size(), 0u);
#endif
}

// Several objects hold the same file at once, so each write must be flushed before another object
// can count on seeing it.
TEST_F(FileSystem, FileModesAndSizes) {
    const std::string path = dir_ + "a.bin";
    bh::fs::stdio_file w;
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(w.get_mode(), file_mode::read);
    ASSERT_TRUE(w.open(path, file_mode::write));
    EXPECT_EQ(w.get_path(), path);
    EXPECT_EQ(w.get_mode(), file_mode::write);
    EXPECT_EQ(w.write_buf("hello", 5), 5u);
    EXPECT_EQ(w.get_file_size(), 5u);  // measured again in write mode
    // Pushes the bytes out of the stdio buffer; without it the reader opened next could measure an
    // empty file.
    EXPECT_TRUE(w.flush());

    bh::fs::stdio_file r;
    ASSERT_TRUE(r.open(path, file_mode::read));
    EXPECT_EQ(r.get_file_size(), 5u);
    EXPECT_EQ(w.write_buf(" world", 6), 6u);
    EXPECT_TRUE(w.flush());
    EXPECT_EQ(r.get_file_size(), 5u);  // read mode keeps the size of the open
    char buf[16] = {};
    // The read returns 11 bytes although the remembered size is 5, so that size does not limit
    // reading.
    EXPECT_EQ(r.read_buf(buf, sizeof buf), 11u);
    EXPECT_EQ(std::string(buf, 11), "hello world");

    bh::fs::stdio_file a;
    ASSERT_TRUE(a.open(path, file_mode::append));
    EXPECT_EQ(a.get_file_size(), 11u);
    EXPECT_EQ(a.write_buf("!", 1), 1u);
    EXPECT_EQ(a.get_file_size(), 12u);
    EXPECT_TRUE(a.close());
    EXPECT_FALSE(a.is_open());
    EXPECT_FALSE(a.close());  // not open: false, no report
    EXPECT_TRUE(w.close());
    EXPECT_EQ(get(path), "hello world!");

    // Reopening the same object closes the earlier stream; clear empties the file.
    ASSERT_TRUE(r.open(path, file_mode::append));
    // The file was opened for append, yet clear leaves it open in write mode with length 0.
    r.clear();
    EXPECT_TRUE(r.is_open());
    EXPECT_EQ(r.get_mode(), file_mode::write);
    EXPECT_EQ(r.get_file_size(), 0u);
    r.close();
    EXPECT_EQ(get(path), "");
    // Nothing above was reported, the close of a closed file included.
    EXPECT_EQ(log_.count(), 0u);
}

TEST_F(FileSystem, PositionsAre64Bit) {
    bh::fs::stdio_file f;
    ASSERT_TRUE(f.open(dir_ + "p.bin", file_mode::write));
    // Above 4294967295, the largest 32-bit offset, so a position cut to 32 bits would come back
    // different.
    const uint64_t far = 5'000'000'000ull;
    EXPECT_TRUE(f.set_position(far));
    EXPECT_EQ(f.get_position(), far);
    EXPECT_TRUE(f.set_position(2));
    EXPECT_EQ(f.get_position(), 2u);
    EXPECT_EQ(f.write_buf("xyz", 3), 3u);
    EXPECT_TRUE(f.set_position_to_end());
    // Seeking far out wrote nothing, so the end is set by the three bytes written at position 2: 2
    // + 3 = 5.
    EXPECT_EQ(f.get_position(), 5u);
}

TEST_F(FileSystem, FailedOpenKeepsEarlierState) {
    const std::string good = dir_ + "good.txt";
    put(good, "abc");
    bh::fs::stdio_file f;
    ASSERT_TRUE(f.open(good, file_mode::read));
    const std::string missing = dir_ + "missing.txt";
    EXPECT_FALSE(f.open(missing, file_mode::read));
    // The earlier stream is closed by the failed attempt, while path and mode still describe the
    // last open that succeeded. Test is_open, not the path, to learn whether the object can be
    // used.
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.get_path(), good);
    EXPECT_EQ(f.get_mode(), file_mode::read);
    EXPECT_TRUE(logged("Cannot open file: <" + missing + ">. Error code: <" + std::to_string(ENOENT) + ">"));

    // A mode outside read, write and append is an open failure with the C error number.
    const std::string other = dir_ + "other.txt";
    EXPECT_FALSE(f.open(other, static_cast<file_mode>(7)));
    EXPECT_TRUE(logged("Cannot open file: <" + other + ">. Error code: <" + std::to_string(EINVAL) + ">"));
    EXPECT_FALSE(stdfs::exists(other));
}

// A folder opens in no mode: reading one would give no byte count.
TEST_F(FileSystem, FolderIsNoFile) {
    const std::string folder = dir_ + "sub.cfg";
    ASSERT_TRUE(stdfs::create_directory(folder));
    const std::string refused = "Cannot open file: <" + folder + ">. Error code: <" + std::to_string(EISDIR) + ">";
    // On Linux the C library opens a folder for reading without complaint and only the later read
    // fails, so the EISDIR in read mode has to come from a check made at the open.
    for (file_mode mode : {file_mode::read, file_mode::write, file_mode::append}) {
        bh::fs::stdio_file f;
        EXPECT_FALSE(f.open(folder, mode));
        EXPECT_FALSE(f.is_open());
    }
    // One identical record for each of the three modes. This comes before the service calls below,
    // which may add records of their own.
    EXPECT_EQ(log_.messages(), std::vector<std::string>(3, refused));
    EXPECT_EQ(fs_.open_read_file(folder), nullptr);
    std::string text = "kept";
    EXPECT_FALSE(fs_.load_str_from_file(folder, text));
    bh::data_block_t<unsigned char> block;
    EXPECT_FALSE(fs_.load_from_file(folder, block));
    EXPECT_EQ(block.size(), 0u);
    EXPECT_FALSE(fs_.copy_file(folder, dir_ + "copy.txt"));
    EXPECT_TRUE(stdfs::is_directory(folder));
}

// Each call on an unopened file returns false or 0 and logs one record, compared here in call
// order. A position or size of 0 is also a valid answer, so for those getters the log tells the
// cases apart.
TEST_F(FileSystem, ReportsOfFilesThatAreNotOpen) {
    bh::fs::stdio_file f;
    char c = 0;
    EXPECT_FALSE(f.flush());
    EXPECT_FALSE(f.set_position(1));
    EXPECT_FALSE(f.set_position_to_end());
    EXPECT_EQ(f.get_position(), 0u);
    EXPECT_EQ(f.get_file_size(), 0u);
    EXPECT_EQ(f.write_buf("x", 1), 0u);
    EXPECT_EQ(f.read_buf(&c, 1), 0u);
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{
                              "File was not be opened for flushing! File: <>",
                              "File was not be opened for set_pos! File: <>",
                              "File was not be opened for set_position_to_end()! File: <>",
                              "File was not be opened for get_pos! File: <>",
                              "File was not be opened for get_file_size()! File: <>",
                              "File was not be opened !",
                              "File was not be opened !",
                          }));
}

TEST_F(FileSystem, WrongDirectionAndConsoleOnly) {
    const std::string path = dir_ + "d.txt";
    put(path, "data");
    bh::fs::stdio_file r;
    ASSERT_TRUE(r.open(path, file_mode::read));
    EXPECT_EQ(r.write_buf("x", 1), 0u);
    bh::fs::stdio_file w;
    ASSERT_TRUE(w.open(dir_ + "e.txt", file_mode::write));
    char c = 0;
    EXPECT_EQ(w.read_buf(&c, 1), 0u);
    // A read or write in the wrong direction moves no bytes and returns 0; the file stays open.
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{"File <" + path + "> was opened in read-only mode !",
                                                         "File has write-only mode !"}));

    // With console_only set these reports stay out of the file records; the
    // plain error reports keep their level.
    r.set_console_only(true);
    w.set_console_only(true);
    EXPECT_EQ(r.write_buf("x", 1), 0u);
    EXPECT_EQ(w.read_buf(&c, 1), 0u);
    EXPECT_FALSE(r.open(dir_ + "nothing/x", file_mode::read));
    // Still the two records from before: the three failures since then went to the console only.
    EXPECT_EQ(log_.count(), 2u);
    // The failed open above closed r, so this is the report of a file that is not open. It is
    // recorded even with console_only set, which raises the count to 3.
    EXPECT_FALSE(r.set_position(0));
    EXPECT_EQ(log_.count(), 3u);
}

TEST_F(FileSystem, ClearOfNeverOpenedFile) {
    bh::fs::stdio_file f;
    // Clearing reopens the file by its path, which is still empty here, so the open reports first
    // and clear adds its own record.
    f.clear();
    EXPECT_FALSE(f.is_open());
    auto all = log_.messages();
    ASSERT_EQ(all.size(), 2u);
    // rfind with position 0 tests for a prefix; the error number after it is left open.
    EXPECT_EQ(all[0].rfind("Cannot open file: <>. Error code: <", 0), 0u);
    EXPECT_EQ(all[1], "Cannot clear the file: <>");
}

TEST_F(FileSystem, OpeningThroughTheService) {
    EXPECT_TRUE(fs_.init());
    EXPECT_EQ(fs_.open_read_file(""), nullptr);
    EXPECT_EQ(fs_.open_write_file(""), nullptr);
    EXPECT_EQ(fs_.open_append_file(""), nullptr);
    EXPECT_EQ(log_.messages(), std::vector<std::string>(3, "File name is empty !"));

    // Write and append make every missing folder level.
    const std::string deep = dir_ + "x/y/z/out.txt";
    auto w = fs_.open_write_file(deep);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->write_buf("12", 2), 2u);
    // Dropping the last reference closes the file, so its bytes are on disk before the append
    // below.
    w.reset();
    auto a = fs_.open_append_file(dir_ + "x/q/out.txt");
    ASSERT_NE(a, nullptr);
    a = fs_.open_append_file(deep);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->write_buf("34", 2), 2u);
    a.reset();
    EXPECT_EQ(get(deep), "1234");
    auto r = fs_.open_read_file(deep);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_file_size(), 4u);
    // A read open creates nothing and returns null for a file that does not exist.
    EXPECT_EQ(fs_.open_read_file(dir_ + "none.txt"), nullptr);

    // Both separators work on every path.
    auto b = fs_.open_write_file(dir_ + "win\\sub\\f.txt");
    ASSERT_NE(b, nullptr);
    // The object keeps the path as the caller wrote it; only the name used on disk has its
    // separators changed.
    EXPECT_EQ(b->get_path(), dir_ + "win\\sub\\f.txt");
    b.reset();
    EXPECT_TRUE(stdfs::is_regular_file(dir_ + "win/sub/f.txt"));
    EXPECT_TRUE(fs_.exists(dir_ + "win\\sub\\f.txt", 0));
}

// A NUL would end the name for the platform: the file before it would be used.
TEST_F(FileSystem, NamesHoldingANulReachNoFile) {
    const std::string victim = dir_ + "victim";
    put(victim, "precious");
    stdfs::create_directory(dir_ + "folder");
    // The lengths are given because a string built from a bare literal stops at the first NUL,
    // which would leave each tail empty.
    for (const std::string& tail : {std::string("\0.txt", 5), std::string("\0", 1), std::string("\0/x", 3)}) {
        // Read as a C string this is just the path of victim, so a call that passed it on
        // unchecked would open, overwrite, rename or delete that file.
        const std::string name = victim + tail;
        SCOPED_TRACE(tail.size());
        EXPECT_EQ(fs_.open_read_file(name), nullptr);
        EXPECT_EQ(fs_.open_write_file(name), nullptr);
        EXPECT_EQ(fs_.open_append_file(name), nullptr);
        EXPECT_FALSE(fs_.exists(name, 0));
        EXPECT_FALSE(fs_.write_str_to_file(name, "lost"));
        EXPECT_FALSE(fs_.copy_file(victim, name));
        EXPECT_FALSE(fs_.rename_file(name, dir_ + "other"));
        // The NUL is tried as the target of a rename here and as the source above; both sides must
        // be checked.
        EXPECT_FALSE(fs_.rename_file(dir_ + "folder", name));
        EXPECT_FALSE(fs_.remove_file(name));
        EXPECT_FALSE(fs_.remove_folder(dir_ + "folder" + tail));
        EXPECT_FALSE(fs_.create_folder(name));
        EXPECT_FALSE(fs_.ensure_folder(name));
        EXPECT_FALSE(fs_.can_make_folder(name));
        // Checked inside the loop, so the trace shows which tail did the damage.
        EXPECT_EQ(get(victim), "precious");
        EXPECT_TRUE(stdfs::is_directory(dir_ + "folder"));
    }
    EXPECT_TRUE(logged("Cannot open file: <" + victim + ">. The name holds a NUL character."));
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The listing shows that no copy, renamed file or new folder was left under another name
    // either.
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "victim"}));
}

TEST_F(FileSystem, QuietAppendUsesBaseFolder) {
    EXPECT_EQ(fs_.get_base_folder(), "");
    EXPECT_FALSE(fs_.set_base_folder(""));
    // The slash ending dir_ and the two backslashes form one run of three separators, which
    // becomes a single slash; a closing slash is added.
    ASSERT_TRUE(fs_.set_base_folder(dir_ + "\\\\logs"));
    EXPECT_EQ(fs_.get_base_folder(), dir_ + "logs/");
    // No folder is made: the open fails, and reports to the console only.
    EXPECT_EQ(fs_.open_quiet_append_file("run.log"), nullptr);
    EXPECT_EQ(log_.count(), 0u);
    ASSERT_TRUE(fs_.ensure_folder(dir_ + "logs"));
    auto f = fs_.open_quiet_append_file("run.log");
    ASSERT_NE(f, nullptr);
    // The name is joined to the base folder as it stands, which works because the stored folder
    // ends in a slash.
    EXPECT_EQ(f->get_path(), dir_ + "logs/run.log");
    EXPECT_EQ(f->get_mode(), file_mode::append);
}

TEST_F(FileSystem, CopyFile) {
    const std::string src = dir_ + "src.bin";
    std::string data(100000, '\0');
    // Multiplying by the odd number 7 runs through all 256 byte values, NUL and line ends
    // included. The size of 100000 is no multiple of 4096, so a copy in such blocks ends on a
    // partial one.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    put(src, data);
    // One missing level is made.
    EXPECT_TRUE(fs_.copy_file(src, dir_ + "one/dst.bin"));
    EXPECT_EQ(get(dir_ + "one/dst.bin"), data);
    EXPECT_EQ(log_.count(), 0u);

    // Two missing levels: only the last is made, so the copy fails silently.
    EXPECT_FALSE(fs_.copy_file(src, dir_ + "two/levels/dst.bin"));
    EXPECT_EQ(log_.count(), 0u);
    // The first level is not left behind as a side effect.
    EXPECT_FALSE(stdfs::exists(dir_ + "two"));

    EXPECT_FALSE(fs_.copy_file(dir_ + "nope.bin", dir_ + "c.bin"));
    EXPECT_TRUE(logged("File <" + dir_ + "nope.bin> does not exist !"));

    // An empty source cannot be read; the destination was created before.
    put(dir_ + "empty.bin", "");
    EXPECT_FALSE(fs_.copy_file(dir_ + "empty.bin", dir_ + "e.bin"));
    EXPECT_TRUE(logged("Cannot read file <" + dir_ + "empty.bin> !"));
    EXPECT_TRUE(stdfs::is_regular_file(dir_ + "e.bin"));
    EXPECT_EQ(stdfs::file_size(dir_ + "e.bin"), 0u);

    // A destination that is a folder cannot be created.
    EXPECT_FALSE(fs_.copy_file(src, dir_ + "one"));
    EXPECT_TRUE(logged("Cannot create file <" + dir_ + "one> !"));
}

// A service whose source files shrink right after they are opened.
class shrinking_file_system : public bh::fs::file_system {
public:
    // Relies on copy_file opening its source through this virtual method. The base class opens the
    // file at full length, then the file is cut to 4 bytes on disk. The open object still
    // remembers 1048576 bytes, so the copy runs short and must fail.
    std::shared_ptr<bh::fs::i_file> open_read_file(const std::string& path) override {
        auto file = bh::fs::file_system::open_read_file(path);
        if (file) stdfs::resize_file(path, 4);
        return file;
    }
};

TEST_F(FileSystem, CopyFailsOnShortRead) {
    const std::string src = dir_ + "short.bin";
    // Large enough that the stream has buffered nothing of the start at the open.
    put(src, std::string(1 << 20, 'x'));
    // The copy runs on this object instead of fs_, yet its reports still arrive in log_.
    shrinking_file_system shrinking;
    EXPECT_FALSE(shrinking.copy_file(src, dir_ + "copy.bin"));
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{"Cannot read file <" + src + "> !"}));
}

TEST_F(FileSystem, LoadAndWriteWholeFiles) {
    const std::string path = dir_ + "w/blk.bin";
    bh::data_block_t<unsigned char> block;
    // The block has never been resized, so there is nothing to write and the call is refused.
    EXPECT_FALSE(fs_.write_to_file(path, block));
    EXPECT_TRUE(logged("Data is empty. File: <" + path + ">"));
    ASSERT_TRUE(block.resize(3));
    // The middle byte is NUL, so the size must come from the block and not from a terminator.
    std::copy_n("\x01\x00\x02", 3, block.data());
    EXPECT_TRUE(fs_.write_to_file(path, block));
    EXPECT_EQ(get(path), std::string("\x01\x00\x02", 3));

    bh::data_block_t<unsigned char> loaded;
    EXPECT_TRUE(fs_.load_from_file(path, loaded));
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(loaded.data()), 3), std::string("\x01\x00\x02", 3));

    std::string text = "old";
    EXPECT_TRUE(fs_.write_str_to_file(path, "line 1\nline 2\n"));
    EXPECT_TRUE(fs_.load_str_from_file(path, text));
    EXPECT_EQ(text, "line 1\nline 2\n");

    // An empty text neither creates nor truncates the file.
    EXPECT_FALSE(fs_.write_str_to_file(path, ""));
    EXPECT_TRUE(logged("Data (string) is empty. File: <" + path + ">"));
    EXPECT_EQ(get(path), "line 1\nline 2\n");
    EXPECT_FALSE(fs_.write_str_to_file(dir_ + "never.txt", ""));
    EXPECT_FALSE(stdfs::exists(dir_ + "never.txt"));

    // Opening a folder for writing fails.
    EXPECT_FALSE(fs_.write_str_to_file(dir_ + "w", "x"));
    EXPECT_TRUE(logged("Cannot open for writing to file  <" + dir_ + "w>"));
    EXPECT_FALSE(fs_.write_to_file(dir_ + "w", block));

    put(dir_ + "empty", "");
    EXPECT_FALSE(fs_.load_from_file(dir_ + "empty", loaded));
    EXPECT_FALSE(fs_.load_str_from_file(dir_ + "empty", text));
    auto all = log_.messages();
    // Both loaders treat an empty file as a failure and log the same text, hence the count of 2.
    // Other records are in the log as well, so the list is not compared whole.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Input data size = 0!   File: <" + dir_ + "empty>"), 2);

    const size_t before = log_.count();
    EXPECT_FALSE(fs_.load_from_file(dir_ + "missing", loaded));
    // The block loader adds nothing to the report of the failed open, while the string loader
    // below adds a message with its own name.
    EXPECT_EQ(log_.count(), before + 1);  // the open's report only
    EXPECT_FALSE(fs_.load_str_from_file(dir_ + "missing", text));
    EXPECT_TRUE(logged("Cannot open file: <" + dir_ + "missing> (load_str_from_file)."));
}

TEST_F(FileSystem, ReadWholeFile) {
    put(dir_ + "t.txt", std::string("a\0b\r\n", 5));
    auto f = fs_.open_read_file(dir_ + "t.txt");
    ASSERT_NE(f, nullptr);
    std::string text;
    EXPECT_TRUE(bh::fs::read_whole_file(*f, text));
    // The NUL and the carriage return come through unchanged, so the text is neither cut nor
    // translated.
    EXPECT_EQ(text, std::string("a\0b\r\n", 5));

    put(dir_ + "empty.txt", "");
    f = fs_.open_read_file(dir_ + "empty.txt");
    ASSERT_NE(f, nullptr);
    text = "old";
    // Here an empty file is a success and the old text is replaced, unlike load_str_from_file,
    // which returns false for it.
    EXPECT_TRUE(bh::fs::read_whole_file(*f, text));
    EXPECT_EQ(text, "");

    // A closed file reads as empty, after two reports.
    bh::fs::stdio_file closed;
    text = "old";
    // The true result does not prove that the file was open; a caller who needs to know must ask
    // is_open.
    EXPECT_TRUE(bh::fs::read_whole_file(closed, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{"File was not be opened for get_file_size()! File: <>",
                                                         "File was not be opened !"}));
}

TEST_F(FileSystem, FolderOperations) {
    EXPECT_TRUE(fs_.create_folder(dir_ + "one"));
    EXPECT_TRUE(fs_.create_folder(dir_ + "one/"));  // already there
    // create_folder makes a single level, so it fails without the parent; ensure_folder below
    // makes every level.
    EXPECT_FALSE(fs_.create_folder(dir_ + "no/parent"));
    put(dir_ + "file", "x");
    // An existing folder counts as success, but a file holding the name does not.
    EXPECT_FALSE(fs_.create_folder(dir_ + "file"));

    EXPECT_TRUE(fs_.ensure_folder(dir_ + "a\\b/c/"));
    EXPECT_TRUE(stdfs::is_directory(dir_ + "a/b/c"));
    EXPECT_TRUE(fs_.ensure_folder(dir_ + "a/b/c"));
    // A level that cannot be made raises the platform's error to the caller;
    // a file opened under it gives null, errno set and the reason logged.
    EXPECT_THROW(fs_.ensure_folder(dir_ + "file/sub"), stdfs::filesystem_error);
    EXPECT_EQ(log_.count(), 0u);
    // Cleared so that a non-zero value afterwards must come from the open and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(fs_.open_write_file(dir_ + "file/sub/x"), nullptr);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(fs_.open_append_file(dir_ + "file/sub/x"), nullptr);
    EXPECT_EQ(log_.count(), 2u);

    EXPECT_TRUE(fs_.exists(dir_ + "file", 0));
    EXPECT_TRUE(fs_.exists(dir_ + "file", 6));
    EXPECT_FALSE(fs_.exists(dir_ + "none", 0));

    EXPECT_TRUE(fs_.rename_file(dir_ + "file", dir_ + "one/moved"));
    EXPECT_EQ(get(dir_ + "one/moved"), "x");
    // The source was moved away by the rename above, so a second one finds nothing and returns
    // false.
    EXPECT_FALSE(fs_.rename_file(dir_ + "file", dir_ + "again"));

    // Removing a name that does not exist counts as success, so callers need no check beforehand.
    EXPECT_TRUE(fs_.remove_file(dir_ + "none"));
    EXPECT_TRUE(fs_.remove_folder(dir_ + "none"));
    const size_t before = log_.count();
    // remove_file also accepts folders, but only empty ones: this one still holds "moved" and
    // throws without a log record. Once that file is gone the same call succeeds.
    EXPECT_THROW(fs_.remove_file(dir_ + "one"), stdfs::filesystem_error);  // not empty
    EXPECT_EQ(log_.count(), before);
    EXPECT_TRUE(fs_.remove_file(dir_ + "one/moved"));
    EXPECT_TRUE(fs_.remove_file(dir_ + "one"));
    EXPECT_FALSE(stdfs::exists(dir_ + "one"));
    // Removes the folder with everything in it, here the nested b/c.
    EXPECT_TRUE(fs_.remove_folder(dir_ + "a"));
    EXPECT_FALSE(stdfs::exists(dir_ + "a"));
}

TEST_F(FileSystem, FolderEntries) {
    put(dir_ + "f1", "1");
    put(dir_ + "f2", "22");
    stdfs::create_directories(dir_ + "d1/inner");
    put(dir_ + "d1/inner/deep", "333");
    // Directory iteration has no fixed order, so lists of more than one name are sorted before
    // comparing.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The old entry must be gone afterwards: the list is replaced, not appended to.
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(fs_.get_folder_entries(names, dir_, true, true));
    // Only direct children are listed, so neither "inner" nor "deep" appears. The two flags select
    // files and folders in that order, as the next calls show.
    EXPECT_EQ(sorted(names), (std::vector<std::string>{"d1", "f1", "f2"}));
    EXPECT_TRUE(fs_.get_folder_entries(names, dir_, true, false));
    EXPECT_EQ(sorted(names), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_TRUE(fs_.get_folder_entries(names, dir_, false, true));
    EXPECT_EQ(names, (std::vector<std::string>{"d1"}));
    // A file lists the folder that holds it.
    EXPECT_TRUE(fs_.get_folder_entries(names, dir_ + "d1\\inner\\deep", true, true));
    EXPECT_EQ(names, (std::vector<std::string>{"deep"}));
    EXPECT_FALSE(fs_.get_folder_entries(names, dir_ + "missing", true, true));
    // A failed listing also empties the names left by the call before.
    EXPECT_TRUE(names.empty());

    // A bare file name lists the current folder.
    const stdfs::path old = stdfs::current_path();
    stdfs::current_path(dir_ + "d1/inner");
    EXPECT_TRUE(fs_.get_folder_entries(names, "deep", true, true));
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked and before TearDown deletes the folder.
    stdfs::current_path(old);
    EXPECT_EQ(names, (std::vector<std::string>{"deep"}));

    // A folder that cannot be listed raises the platform's error (root reads any folder).
    if (::geteuid() != 0) {
        stdfs::permissions(dir_ + "d1", stdfs::perms::none);
        EXPECT_THROW(fs_.get_folder_entries(names, dir_ + "d1", true, true), stdfs::filesystem_error);
        EXPECT_THROW(fs_.get_folder_size(dir_ + "d1"), stdfs::filesystem_error);
        // Access is given back so that TearDown can enter the folder and delete it.
        stdfs::permissions(dir_ + "d1", stdfs::perms::owner_all);
    }
}

TEST_F(FileSystem, FolderSize) {
    // A folder that does not exist measures 0 without an error, the same answer as for an empty
    // one.
    EXPECT_EQ(fs_.get_folder_size(dir_ + "missing"), 0u);
    put(dir_ + "f1", "1");
    stdfs::create_directories(dir_ + "d1/inner");
    put(dir_ + "d1/inner/deep", "333");
    stdfs::create_directories(dir_ + "outside");
    put(dir_ + "outside/big", std::string(1000, 'b'));
    EXPECT_EQ(fs_.get_folder_size(dir_ + "d1"), 3u);
    // Links are neither counted nor followed.
    stdfs::create_symlink(dir_ + "outside/big", dir_ + "d1/link_to_file");
    stdfs::create_directory_symlink(dir_ + "outside", dir_ + "d1/link_to_folder");
    EXPECT_EQ(fs_.get_folder_size(dir_ + "d1"), 3u);
    // f1 has 1 byte, deep 3 and big 1000, which makes 1004. Following the links in d1 would count
    // big again.
    EXPECT_EQ(fs_.get_folder_size(dir_), 1004u);
}

TEST_F(FileSystem, NormalizeFolderName) {
    struct norm_case {
        const char* in;
        const char* out;
    };
    // Every run of slashes and backslashes becomes one slash and the result ends in exactly one.
    // That also holds at the start, so the double backslash of a network path is reduced to a
    // single slash, and "/" stays as it is.
    const norm_case cases[] = {
        {"C:\\data\\\\run", "C:/data/run/"},
        {"a//b/", "a/b/"},
        {"\\\\server\\share", "/server/share/"},
        {"/", "/"},
        {"x", "x/"},
        {"a\\/\\b", "a/b/"},
    };
    std::string out;
    for (const norm_case& c : cases) {
        EXPECT_TRUE(fs_.normalize_folder_name(out, c.in));
        EXPECT_EQ(out, c.out);
    }
    EXPECT_FALSE(fs_.normalize_folder_name(out, ""));
    // Empty input is refused and clears the output, which still held the result of the last case.
    EXPECT_EQ(out, "");
}

TEST_F(FileSystem, CurrentFolderAndDiskSpace) {
    const std::string& cur = fs_.get_current_folder();
    ASSERT_FALSE(cur.empty());
    EXPECT_EQ(cur.back(), '/');
    // Appending an empty path adds the closing separator, so both sides end in a slash.
    EXPECT_EQ(stdfs::path(cur), stdfs::current_path() / "");

    // A marker value: if it is still 77 after a call, the total was not written.
    uint64_t total = 77;
    // Without a separator there is no root to measure, and below the root does not exist; both
    // return 0 and leave the total alone.
    EXPECT_EQ(fs_.get_disk_space("no_separator", total), 0u);
    EXPECT_EQ(total, 77u);
    EXPECT_EQ(fs_.get_disk_space("missing_root/x", total), 0u);
    EXPECT_EQ(total, 77u);
    // The last name need not exist, since the root before it is what gets measured.
    uint64_t free_bytes = fs_.get_disk_space(dir_ + "anything", total);
    EXPECT_GT(total, 0u);
    EXPECT_NE(total, 77u);
    EXPECT_LE(free_bytes, total);
    EXPECT_EQ(log_.count(), 0u);

    // A current folder that is gone raises the platform's error.
    const stdfs::path old = stdfs::current_path();
    stdfs::create_directory(dir_ + "gone");
    stdfs::current_path(dir_ + "gone");
    stdfs::remove(dir_ + "gone");
    EXPECT_THROW(fs_.get_current_folder(), stdfs::filesystem_error);
    // Must follow the check, or later tests would run in a deleted folder.
    stdfs::current_path(old);
}

TEST_F(FileSystem, DiskSpaceOfARootThePlatformRefuses) {
    // The root is looked up for the real user and measured for the effective one: with the
    // effective user shut out of the current folder the measure fails on a root that exists.
    if (::geteuid() != 0 || ::getuid() != 0) GTEST_SKIP() << "needs to switch the effective user";
    stdfs::create_directories(dir_ + "locked/sub");
    // Only the owner, here root, may enter, so any other effective user is refused.
    stdfs::permissions(dir_ + "locked", stdfs::perms::owner_all);
    const stdfs::path old = stdfs::current_path();
    // The path "sub/x" used below is relative, so each lookup has to pass through the locked
    // folder.
    stdfs::current_path(dir_ + "locked");
    // Undoes both process-wide changes on every way out, including the early return of a failed
    // ASSERT. The user comes first, because the unprivileged one may lack the right to change
    // back. It holds a reference to old, which is declared earlier and so outlives it.
    struct restore {
        const stdfs::path& folder;
        ~restore() {
            (void)::seteuid(0);
            stdfs::current_path(folder);
        }
    } restore_on_exit{old};
    ASSERT_EQ(::seteuid(65534), 0);
    // Shows that the root counts as existing at this point. Otherwise the call below could return
    // 0, as it does for a root that is not there, and never reach the measuring.
    ASSERT_TRUE(fs_.exists("sub/", 0));
    uint64_t total = 77;
    try {
        fs_.get_disk_space("sub/x", total);
        // Reached only if nothing was thrown; without it a silent return would pass.
        ADD_FAILURE() << "no error raised";
    } catch (const stdfs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::permission_denied);
        // The error names the root and not the full path passed in.
        EXPECT_EQ(e.path1(), "sub/");
    }
    // The total is written only on success, so the marker survives the exception.
    EXPECT_EQ(total, 77u);
    // The same call as the folder's owner measures the disk.
    ASSERT_EQ(::seteuid(0), 0);
    // EXPECT_LE takes total by reference, so the comparison sees the value that the call has just
    // stored.
    EXPECT_LE(fs_.get_disk_space("sub/x", total), total);
    EXPECT_NE(total, 77u);
}

}  // namespace
