/*
 * Checks a string of fixed capacity that cuts what does not fit and keeps a terminator after its
 * last character. Setters, append and resize clamp to the capacity, and null sources count as
 * empty texts. Strings of different capacities can be compared and assigned from each other.
 * Formatting through set_values vets its format at run time and leaves an empty text when the
 * format does not suit the value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unordered_set>

#include "base/static_string.h"

using bh::static_string_t;

TEST(StaticString, LongSourceIsCutToCapacity) {
    std::string src(300, 'a');
    static_string_t<250> s(src);
    EXPECT_EQ(s.length(), 250u);
    // The terminator sits at the index equal to the capacity, so the buffer has one byte more than
    // the characters it can hold.
    EXPECT_EQ(s.c_str()[250], '\0');
    EXPECT_EQ(s.to_string(), std::string(250, 'a'));
    static_string_t<42> t(src.c_str());
    EXPECT_EQ(t.size(), 42u);
}

TEST(StaticString, SetTakesTheSmallerOfCountAndText) {
    static_string_t<42> s;
    EXPECT_EQ(s.set("abcdef", 3), 3u);
    EXPECT_STREQ(s.c_str(), "abc");
    // The count is an upper limit: reading stops at the terminator, and the stored length is
    // returned.
    EXPECT_EQ(s.set("ab", 10), 2u);
    EXPECT_STREQ(s.c_str(), "ab");
    // The cast picks the const char* overload.
    EXPECT_EQ(s.set(static_cast<const char*>(nullptr), 5), 0u);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.set(std::string("xyz"), 2), 2u);
    EXPECT_STREQ(s.c_str(), "xy");
    EXPECT_EQ(s.setn("hello world", 5), 5u);
    EXPECT_STREQ(s.c_str(), "hello");
    EXPECT_EQ(s.setn(nullptr, 5), 0u);
    static_string_t<42> other("0123456789");
    EXPECT_EQ(s.set(other, 4), 4u);
    EXPECT_STREQ(s.c_str(), "0123");
}

TEST(StaticString, AppendAndPushBackStopAtCapacity) {
    static_string_t<8> s("abcd");
    s.append("0123456789");
    EXPECT_STREQ(s.c_str(), "abcd0123");
    EXPECT_EQ(s.length(), 8u);
    // A full string drops the character silently; the caller sees it just by the unchanged length.
    s.push_back('z');
    EXPECT_STREQ(s.c_str(), "abcd0123");
    s.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.length(), 8u);

    static_string_t<8> t;
    t.append(std::string("ab")).append(static_string_t<8>("cd"));
    t.push_back('e');
    EXPECT_STREQ(t.c_str(), "abcde");
    // Appending a string to itself reads the old characters.
    t.append(t);
    // Of the five old characters three fit, 5 + 3 = 8.
    EXPECT_STREQ(t.c_str(), "abcdeabc");
}

TEST(StaticString, ResizeAndSetChar) {
    static_string_t<42> s("abcdef");
    // Growth is clamped to 42 and the added characters read as zero, so length() is then larger
    // than what strlen would find.
    EXPECT_EQ(s.resize(142), 42u);
    EXPECT_EQ(s.length(), 42u);
    EXPECT_EQ(s.c_str()[10], '\0');
    EXPECT_EQ(s.resize(3), 3u);
    EXPECT_STREQ(s.c_str(), "abc");

    static_string_t<42> e;
    // The last argument permits growth; without it an index past the end is refused and the length
    // stays.
    EXPECT_FALSE(e.set_char(5, 'x', false));
    EXPECT_EQ(e.length(), 0u);
    EXPECT_TRUE(e.set_char(5, 'x', true));
    EXPECT_EQ(e.length(), 6u);
    // The gap between the old end and the new character is filled with zeros, and the length
    // becomes 5 + 1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e[i], '\0');
    EXPECT_EQ(e[5], 'x');
    EXPECT_EQ(e[6], '\0');
    // Beyond the capacity nothing can be set.
    EXPECT_FALSE(e.set_char(42, 'y', true));
    // The last valid index is 41. The refused write has still grown the string to its full length.
    EXPECT_EQ(e.length(), 42u);
}

TEST(StaticString, FrontBackCompareLowerCase) {
    static_string_t<42> e;
    EXPECT_EQ(e.front(), '\0');
    EXPECT_EQ(e.back(), '\0');
    static_string_t<42> s("abc");
    EXPECT_EQ(s.front(), 'a');
    EXPECT_EQ(s.back(), 'c');

    EXPECT_EQ(s.compare("abc"), 0);
    EXPECT_EQ(s.compare("abd"), -1);
    // A text that is a prefix of the other sorts first, so the longer "abc" is the greater.
    EXPECT_EQ(s.compare("ab"), 1);
    EXPECT_EQ(s.compare(std::string("abc")), 0);
    EXPECT_EQ(s.compare(static_string_t<250>("abb")), 1);
    EXPECT_EQ(static_string_t<42>("\xe0").compare("a"), 1);  // unsigned bytes

    // Only the ASCII letters change; the two bytes at the end, one UTF-8 letter, stay as they are.
    static_string_t<42> m("ABC-xyz\xc3\x84");
    m.do_lower_case();
    EXPECT_STREQ(m.c_str(), "abc-xyz\xc3\x84");
}

TEST(StaticString, NumberSetters) {
    // The lowest value has no positive counterpart in 64 bits, so plain negation before printing
    // would overflow. Its text is 19 digits and a sign.
    EXPECT_STREQ(static_string_t<42>().set_int64(LLONG_MIN).c_str(), "-9223372036854775808");
    EXPECT_STREQ(static_string_t<2042>().set_int64(LLONG_MIN).c_str(), "-9223372036854775808");
    EXPECT_EQ(static_string_t<42>().set_int64(LLONG_MIN).length(), 20u);
    EXPECT_STREQ(static_string_t<42>().set_uint(UINT_MAX).c_str(), "4294967295");
    EXPECT_STREQ(static_string_t<42>().set_int(-17).c_str(), "-17");
    EXPECT_STREQ(static_string_t<42>().set_uint64(ULLONG_MAX).c_str(), "18446744073709551615");
    // Cutting drops the last digits and leaves a different number, so the capacity must suit the
    // range of values.
    EXPECT_STREQ(static_string_t<4>().set_int(123456).c_str(), "1234");
}

TEST(StaticString, ClearSetZeroAndHash) {
    static_string_t<42> s("abc");
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s[1], 'b');  // clear leaves the rest of the buffer
    s.set_zero();
    EXPECT_EQ(s[1], '\0');

    // FNV-1a of "a".
    EXPECT_EQ(static_string_t<42>("a").hash(), 0xaf63dc4c8601ec8cull);
    // The set needs hash and equality to agree; the repeated "x" is then kept once.
    std::unordered_set<static_string_t<194>> names{"x", "y", "x"};
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(static_string_t<42>("q") == static_string_t<250>("q"));
}

TEST(StaticString, ValueFormats) {
    struct accepted {
        const char* format;
        int64_t value;
        const char* text;
    };
    // The value arrives as int64_t and is narrowed to the width the format names: 2^32 + 5 under
    // %d leaves 5, and 257 under %hhu leaves 257 - 256 = 1. A format with no conversion, such as
    // "50%%", is accepted and ignores the value.
    for (const accepted& c : {accepted{"%05d", 42, "00042"}, accepted{"%d", (int64_t(1) << 32) + 5, "5"},
                              accepted{"%lld", int64_t(1) << 40, "1099511627776"}, accepted{"%hhu", 257, "1"},
                              accepted{"%x", 255, "ff"}, accepted{"<%c>", 65, "<A>"}, accepted{"50%%", 1, "50%"}}) {
        static_string_t<42> s;
        EXPECT_STREQ(s.set_values(c.format, c.value).c_str(), c.text) << c.format;
    }
    static_string_t<42> s;
    EXPECT_STREQ(s.set_values("%.2f", 2.5).c_str(), "2.50");
    EXPECT_STREQ(s.set_values("[%5s]", "ab").c_str(), "[   ab]");
    EXPECT_EQ(s.set_values("%s", std::string(50, 'w').c_str()).length(), 42u);

    // Refused formats leave the text empty: no %n, no '*', one conversion of the value's kind.
    for (const char* f : {"%n", "%*d", "%.*d", "%d%d", "%s", "%f", "%lc", "%", "ab%", "%q", "%Ld"}) {
        // A non-empty text is stored first, so an empty result proves that the refusal cleared it.
        s.set_values("x", int64_t(0));
        EXPECT_EQ(s.set_values(f, int64_t(7)).length(), 0u) << f;
    }
    for (const char* f : {"%d", "%s", "%n", "%*f", "%hf", "%f%f"}) EXPECT_EQ(s.set_values(f, 1.5).length(), 0u) << f;
    for (const char* f : {"%d", "%ls", "%lls", "%*s", "%s%s", "%f"}) EXPECT_EQ(s.set_values(f, "ab").length(), 0u) << f;
    EXPECT_EQ(s.set_values(nullptr, "ab").length(), 0u);
}
