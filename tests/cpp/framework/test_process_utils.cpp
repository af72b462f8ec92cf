/*
 * Checks the conversion of microsecond timestamps to local calendar fields, the form of the
 * compiler version text and the parsing of unsigned numbers. The calendar results depend on the
 * time zone of the process, so these tests fix it with a scope object before they convert.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "framework/process_utils.h"

namespace {

// Sets TZ for the scope and restores the previous value.
class tz_scope {
public:
    // The old value is copied before setenv(), which may invalidate the pointer from getenv().
    // tzset() makes the C library read the new zone.
    explicit tz_scope(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~tz_scope() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, so that the destructor removes the variable instead of
    // leaving it empty.
    bool had_ = false;
    std::string old_;
};

TEST(ProcessUtilsLocalTime, CalendarFieldsInUtc) {
    tz_scope tz("UTC0");
    bh::calendar_time r;
    // Preset so that the final check proves the conversion clears this field.
    r.spare = 99;
    // Splits into 1700000000 seconds, 123 milliseconds and 456 microseconds. Unlike in struct tm,
    // the year is the full number and months count from 1.
    ASSERT_TRUE(bh::us_to_local_time(1700000000123456ull, r));
    EXPECT_EQ(r.year, 2023);
    EXPECT_EQ(r.month, 11);
    EXPECT_EQ(r.day, 14);
    EXPECT_EQ(r.hour, 22);
    EXPECT_EQ(r.minute, 13);
    EXPECT_EQ(r.second, 20);
    EXPECT_EQ(r.millisecond, 123);
    EXPECT_EQ(r.microsecond, 456);
    EXPECT_EQ(r.spare, 0);
}

TEST(ProcessUtilsLocalTime, UsesTheLocalZone) {
    // Five and a half hours east of UTC: the date moves to the next day.
    tz_scope tz("XST-5:30");
    // POSIX zone text counts the offset westwards, so -5:30 lies east of UTC: 22:13:20 plus 5:30
    // is 03:43:20 on the 15th.
    bh::calendar_time r;
    ASSERT_TRUE(bh::us_to_local_time(1700000000000000ull, r));
    EXPECT_EQ(r.year, 2023);
    EXPECT_EQ(r.month, 11);
    EXPECT_EQ(r.day, 15);
    EXPECT_EQ(r.hour, 3);
    EXPECT_EQ(r.minute, 43);
    EXPECT_EQ(r.second, 20);
}

TEST(ProcessUtilsLocalTime, SubSecondParts) {
    tz_scope tz("UTC0");
    struct sub_case {
        uint64_t us;
        int32_t ms;
        int32_t micro;
        uint8_t second;
    };
    // The microsecond field holds only the rest below a millisecond: 1234 gives 1 and 234.
    const sub_case cases[] = {
        {1500000, 500, 0, 1},
        {1234, 1, 234, 0},
        {999999, 999, 999, 0},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.us);
        bh::calendar_time r;
        ASSERT_TRUE(bh::us_to_local_time(c.us, r));
        EXPECT_EQ(r.year, 1970);
        EXPECT_EQ(r.second, c.second);
        EXPECT_EQ(r.millisecond, c.ms);
        EXPECT_EQ(r.microsecond, c.micro);
    }
}

TEST(ProcessUtilsCompiler, VersionTextForm) {
    int32_t major = -1, minor = -1, build = -1;
    std::string text = bh::get_compiler_version_text(major, minor, build);
    std::smatch m;
    // regex_match must cover the whole text, and ASSERT guards the groups read below. The number
    // in parentheses is checked for its form only.
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(([A-Za-z+ ]+) (\d+)\.(\d+)\.(\d+) \((\d+)\))"))) << text;
    EXPECT_EQ(std::stoi(m[2]), major);
    EXPECT_EQ(std::stoi(m[3]), minor);
    EXPECT_EQ(std::stoi(m[4]), build);
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first.
    EXPECT_EQ(major, __clang_major__);
#elif defined(__GNUC__)
    EXPECT_EQ(major, __GNUC__);
    EXPECT_EQ(minor, __GNUC_MINOR__);
    EXPECT_EQ(build, __GNUC_PATCHLEVEL__);
#endif
}

TEST(ProcessUtilsStringToUint, Cases) {
    struct uint_case {
        const char* text;
        uint32_t value;
        bool error;
    };
    // Blanks around the number and one plus sign are accepted. Overflow and a minus sign give 0
    // with an error, but trailing text keeps the number read so far: "7a" gives 7 and an error, so
    // the value alone does not show success.
    const uint_case cases[] = {
        {" 42 ", 42, false},
        {"\t\r\n42\n", 42, false},
        {"+42", 42, false},
        {"0", 0, false},
        {"4294967295", 4294967295u, false},
        {"4294967296", 0, true},
        {"99999999999999999999", 0, true},
        {"-1", 0, true},
        {"++1", 0, true},
        {"7a", 7, true},
        {"7 8", 7, true},
        {"", 0, true},
        {"   ", 0, true},
        {"+", 0, true},
        {"abc", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("<") + c.text + ">");
        // Starts as the opposite of the expected result, so the function must write the flag on
        // success and on failure.
        bool error = !c.error;
        EXPECT_EQ(bh::string_to_uint(c.text, error), c.value);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
