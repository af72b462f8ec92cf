/*
 * Checks text helpers against fixed tables: splitting paths, splitting and joining lists, and
 * converting wide text to UTF-8. The path functions work on the text alone, so none of the paths
 * has to exist. Functions that extract or convert replace their output argument, even when they
 * return false, while split_string and int_list_to_string append to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/path_utils.h"

namespace {

struct path_case {
    const char* path;
    // Index just after the last slash or backslash, or 0 without one. In "C:/a\b.txt" the
    // backslash is at index 4, which gives 5, also the length of the folder part.
    uint32_t separator;
    const char* folder;
    const char* name;
    const char* extension;  // empty: none
    const char* without_extension;
};

// Only a dot inside the last name counts, and not one at its start, so "a/b.c/d" and "x/.hidden"
// have no extension. Of several dots the last one decides, and the extension is returned in lower
// case. "a/name." has an empty extension but still loses its dot on removal.
const path_case path_cases[] = {
    {"C:/a\\b.txt", 5, "C:/a\\", "b.txt", "txt", "C:/a\\b"},
    {"plain.cnf", 0, "", "plain.cnf", "cnf", "plain"},
    {"data.CNF", 0, "", "data.CNF", "cnf", "data"},
    {"dir/sub/", 8, "dir/sub/", "", "", "dir/sub/"},
    {"dir\\", 4, "dir\\", "", "", "dir\\"},
    {"", 0, "", "", "", ""},
    {".hidden", 0, "", ".hidden", "", ".hidden"},
    {"x/.hidden", 2, "x/", ".hidden", "", "x/.hidden"},
    {"a/b.c/d", 6, "a/b.c/", "d", "", "a/b.c/d"},
    {"a/b.tar.gz", 2, "a/", "b.tar.gz", "gz", "a/b.tar"},
    {"a/name.", 2, "a/", "name.", "", "a/name"},
    {"a\\b/c.MpS", 4, "a\\b/", "c.MpS", "mps", "a\\b/c"},
    {"noext", 0, "", "noext", "", "noext"},
};

TEST(PathUtils, SplitsPathsTextually) {
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        EXPECT_EQ(bh::find_last_path_separator(path), c.separator);

        // The old content shows that the output is overwritten even when the result is empty and
        // the function returns false.
        std::string folder = "old";
        EXPECT_EQ(bh::get_folder_name(path, folder), *c.folder != '\0');
        EXPECT_EQ(folder, c.folder);

        std::string name = "old";
        EXPECT_EQ(bh::get_file_name(path, name), *c.name != '\0');
        EXPECT_EQ(name, c.name);

        std::string ext = "old";
        EXPECT_EQ(bh::get_file_extension(path, ext), *c.extension != '\0');
        EXPECT_EQ(ext, c.extension);

        // Runs last because it changes path in place.
        bh::remove_file_extension(path);
        EXPECT_EQ(path, c.without_extension);
    }
}

TEST(PathUtils, SplitStringTokens) {
    struct split_case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // Commas and line breaks separate tokens, leading blanks are dropped and later ones kept, as
    // in "b c ". Adjacent separators give no token, but a blank between them does: "a,,b" has two
    // tokens, "a, ,b" has three. A NUL ends the text.
    const split_case cases[] = {
        {"1, 2,3", {"1", "2", "3"}},
        {"   ", {""}},
        {"", {}},
        {"a, ", {"a", ""}},
        {"a,,b", {"a", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {"a\r\n\tb c \nd", {"a", "b c ", "d"}},
        {"\t x", {"x"}},
        {std::string("a,b\0c,d", 7), {"a", "b"}},
        {std::string("\0a", 2), {}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> tokens;
        bh::split_string(c.text, tokens);
        EXPECT_EQ(tokens, c.tokens);
    }
    std::vector<std::string> kept{"first"};
    bh::split_string("x", kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "x"}));
}

TEST(PathUtils, IntListAppends) {
    std::string out = "v=";
    bh::int_list_to_string(out, {3, -1, 7});
    EXPECT_EQ(out, "v=3, -1, 7");
    bh::int_list_to_string(out, {});
    EXPECT_EQ(out, "v=3, -1, 7");
    out.clear();
    // The smallest int is written as a difference because the literal 2147483648 does not fit in
    // an int.
    bh::int_list_to_string(out, {-2147483647 - 1});
    EXPECT_EQ(out, "-2147483648");
}

TEST(PathUtils, WideToUtf8) {
    std::string out = "old";
    EXPECT_FALSE(bh::ucs2_to_utf8(L"", out));
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_FALSE(bh::utf16_to_utf8(L"", out));
    EXPECT_EQ(out, "");

    std::wstring text = {L'A', wchar_t(0xE9), wchar_t(0x20AC)};
    EXPECT_TRUE(bh::ucs2_to_utf8(text, out));
    // The three characters take one, two and three bytes.
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_TRUE(bh::utf16_to_utf8(text, out));
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC");

    // U+1F600 as a surrogate pair.
    std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
    EXPECT_TRUE(bh::utf16_to_utf8(pair, out));
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
    // The UCS-2 conversion encodes each half on its own, giving three bytes apiece, where the
    // UTF-16 one joins them: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_TRUE(bh::ucs2_to_utf8(pair, out));
    EXPECT_EQ(out, "\xED\xA0\xBD\xED\xB8\x80");

    // A high surrogate without its low half fails, also at the end.
    for (std::wstring bad : {std::wstring{wchar_t(0xD83D)}, std::wstring{L'a', wchar_t(0xD800), L'b'}}) {
        out = "old";
        EXPECT_FALSE(bh::utf16_to_utf8(bad, out));
        EXPECT_EQ(out, "");
        EXPECT_TRUE(bh::ucs2_to_utf8(bad, out));
    }
    // A lone low surrogate is written in three bytes.
    EXPECT_TRUE(bh::utf16_to_utf8(std::wstring{wchar_t(0xDC00)}, out));
    EXPECT_EQ(out, "\xED\xB0\x80");

    // Only a four-byte wchar_t can hold these values in one element. 0x10FFFF is the last Unicode
    // code point, so 0x110000 fails and the 'a' already converted is discarded.
    if constexpr (sizeof(wchar_t) == 4) {
        std::wstring wide = {wchar_t(0x1F600)};
        EXPECT_TRUE(bh::utf16_to_utf8(wide, out));
        EXPECT_EQ(out, "\xF0\x9F\x98\x80");
        EXPECT_TRUE(bh::ucs2_to_utf8(wide, out));
        EXPECT_EQ(out, "\xF0\x9F\x98\x80");
        std::wstring beyond = {L'a', wchar_t(0x110000)};
        EXPECT_FALSE(bh::ucs2_to_utf8(beyond, out));
        EXPECT_EQ(out, "");
        EXPECT_FALSE(bh::utf16_to_utf8(beyond, out));
        EXPECT_EQ(out, "");
    }
}

}  // namespace
