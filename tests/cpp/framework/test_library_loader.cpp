#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/library_loader.h"
#include "support/log_capture.h"

namespace {

using bh::testing::log_capture;
namespace fsys = std::filesystem;
using bh::library_loader;

const std::string lib_path = LOADER_TESTLIB_PATH;
const std::string lib_name = fsys::path(lib_path).filename().string();

using answer_fn = int (*)();
using add_fn = int (*)(int, int);

class LibraryLoader : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fsys::temp_directory_path() / ("loader_test_" + std::to_string(::getpid()));
        fsys::create_directories(dir_);
    }
    void TearDown() override { fsys::remove_all(dir_); }
    fsys::path dir_;
};

TEST_F(LibraryLoader, LoadsResolvesAndKeepsEntryPoints) {
    log_capture log;
    library_loader loader;
    ASSERT_TRUE(loader.load_dynamic_library(lib_path));
    EXPECT_TRUE(loader.is_loaded());
    EXPECT_EQ(loader.get_name(), lib_name);

    auto answer = reinterpret_cast<answer_fn>(loader.get_function_link("loader_testlib_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    EXPECT_TRUE(loader.add_function_to_map("loader_testlib_add"));
    EXPECT_FALSE(loader.add_function_to_map("loader_testlib_add"));
    auto add = reinterpret_cast<add_fn>(loader.get_function_from_map("loader_testlib_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(log.messages(bh::logs::warning),
              std::vector<std::string>{"Function <loader_testlib_add> already exists in dynamic library <" +
                                       lib_name + ">."});
    EXPECT_TRUE(log.messages(bh::logs::error).empty());
}

TEST_F(LibraryLoader, MissingAndUnaddedNamesAreReported) {
    log_capture log;
    library_loader loader;
    ASSERT_TRUE(loader.load_dynamic_library(lib_path));
    EXPECT_FALSE(loader.add_function_to_map("no_such_function"));
    EXPECT_EQ(loader.get_function_from_map("loader_testlib_answer"), nullptr);
    EXPECT_EQ(loader.get_function_link(""), nullptr);
    EXPECT_EQ(log.messages(bh::logs::error),
              (std::vector<std::string>{"Unable to get function <no_such_function> from Dynamic library <" + lib_name +
                                            ">",
                                        "Function name is empty."}));
    EXPECT_EQ(log.messages(bh::logs::warning),
              (std::vector<std::string>{
                  "Function <no_such_function> in dynamic library <" + lib_name + "> not found.",
                  "Function <loader_testlib_answer> in map not found."}));
}

TEST_F(LibraryLoader, EmptyPathKeepsTheLoadedLibrary) {
    log_capture log;
    library_loader loader;
    EXPECT_EQ(loader.get_function_link("loader_testlib_answer"), nullptr);
    ASSERT_TRUE(loader.load_dynamic_library(lib_path));
    ASSERT_TRUE(loader.add_function_to_map("loader_testlib_answer"));
    EXPECT_FALSE(loader.load_dynamic_library(""));
    EXPECT_TRUE(loader.is_loaded());
    EXPECT_NE(loader.get_function_from_map("loader_testlib_answer"), nullptr);
    EXPECT_EQ(log.messages(bh::logs::warning),
              std::vector<std::string>{"Dynamic library path for loading is empty."});
    EXPECT_EQ(log.messages(bh::logs::error),
              std::vector<std::string>{
                  "Unable to get function <loader_testlib_answer> because Dynamic library <> is not loaded."});
}

TEST_F(LibraryLoader, ReloadEmptiesTheTable) {
    library_loader loader;
    ASSERT_TRUE(loader.load_dynamic_library(lib_path));
    ASSERT_TRUE(loader.add_function_to_map("loader_testlib_answer"));
    // A relative path to the same file and a link to it load too.
    const std::string relative = fsys::relative(lib_path).string();
    ASSERT_TRUE(loader.load_dynamic_library(relative));
    EXPECT_EQ(loader.get_path(), relative);
    EXPECT_EQ(loader.get_function_from_map("loader_testlib_answer"), nullptr);
    const fsys::path link = dir_ / "link.so";
    fsys::create_symlink(lib_path, link);
    ASSERT_TRUE(loader.load_dynamic_library(link.string()));
    EXPECT_EQ(loader.get_name(), "link.so");
    EXPECT_TRUE(loader.add_function_to_map("loader_testlib_answer"));
}

TEST_F(LibraryLoader, FailedLoadsReleaseTheFormerLibrary) {
    const std::string text_file = (dir_ / "not_a_library.so").string();
    std::ofstream(text_file) << "plain text\n";
    struct row {
        std::string path;
        std::string name;
        std::string error_start;
    };
    const std::vector<row> rows = {
        {"/nonexistent/libmissing.so", "libmissing.so", "DLL file not found: </nonexistent/libmissing.so>"},
        {dir_.string(), dir_.filename().string(), "DLL file not found: <" + dir_.string() + ">"},
        {text_file, "not_a_library.so", "Failed to load DLL <" + text_file + ">. Error: "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        log_capture log;
        library_loader loader;
        ASSERT_TRUE(loader.load_dynamic_library(lib_path));
        ASSERT_TRUE(loader.add_function_to_map("loader_testlib_answer"));
        EXPECT_FALSE(loader.load_dynamic_library(r.path));
        EXPECT_FALSE(loader.is_loaded());
        EXPECT_EQ(loader.get_path(), r.path);
        EXPECT_EQ(loader.get_name(), r.name);
        EXPECT_EQ(loader.get_function_link("loader_testlib_answer"), nullptr);
        const auto errors = log.messages(bh::logs::error);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].rfind(r.error_start, 0), 0u) << errors[0];
        EXPECT_EQ(errors[1], "Unable to get function <loader_testlib_answer> because Dynamic library <" + r.name +
                                 "> is not loaded.");
    }
}

}  // namespace

namespace {

TEST_F(LibraryLoader, FreeLibraryForgetsEverythingAndKeepsNoPathOrTable) {
    log_capture log;
    library_loader loader;
    ASSERT_TRUE(loader.load_dynamic_library(lib_path));
    EXPECT_EQ(loader.get_absolute_path(), fsys::canonical(lib_path).string());
    EXPECT_FALSE(loader.has_function("loader_testlib_add"));
    ASSERT_TRUE(loader.add_function_to_map("loader_testlib_add"));
    EXPECT_TRUE(loader.has_function("loader_testlib_add"));
    loader.free_library();
    EXPECT_FALSE(loader.is_loaded());
    EXPECT_TRUE(loader.get_path().empty());
    EXPECT_TRUE(loader.get_name().empty());
    EXPECT_TRUE(loader.get_absolute_path().empty());
    EXPECT_FALSE(loader.has_function("loader_testlib_add"));
    // Freeing an empty loader is harmless.
    loader.free_library();
    EXPECT_TRUE(log.messages(bh::logs::error).empty());
}

}  // namespace
