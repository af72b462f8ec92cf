// Formats checked at compile time: what each conversion accepts (as printf
// does under -Wformat), faults of the format itself, and the text made.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/checked_format.h"
#include "base/message_ring.h"
#include "base/static_string.h"

namespace {

using namespace bh::fmt_check;

enum plain_enum { plain_a };
enum class scoped_enum : int { a };
enum class long_enum : long { a };

// True when the argument types suit the format. The compile-time result of fault_of is compared
// with fits; otherwise it is either a named fault of the format or, as the asserts below show, the
// 1-based position of the first argument that misfits.
template <typename... Args>
constexpr bool ok(const char* text) {
    return fault_of<Args...>(text) == fits;
}

// Integers: the length modifier names the promoted type, either sign.
static_assert(ok<int, unsigned, short, char, bool, unsigned char>("%d %u %d %c %i %x"));
// Unscoped enums and small character types are promoted to an integer when passed through "...",
// so they go with plain %d or %u.
static_assert(ok<plain_enum, wchar_t, char16_t>("%d %d %u"));
// With h and hh the caller still passes a promoted int, so an int is as good a match as a short.
static_assert(ok<int, short>("%hd %hhx"));
static_assert(ok<long, unsigned long, int64_t, uint64_t>("%ld %lu %ld %lx"));
static_assert(ok<long long, unsigned long long>("%lld %llu"));
// q and L before an integer conversion are glibc spellings of ll.
static_assert(ok<long long, long long>("%qd %Ld"));
// Holds where size_t, ptrdiff_t and intmax_t are as wide as long; signedness does not matter, so
// %zd takes a ssize_t and %tu a size_t.
static_assert(ok<size_t, ssize_t, ptrdiff_t, size_t, intmax_t>("%zu %zd %td %tu %jd"));
static_assert(fault_of<size_t>("%d") == 1);
static_assert(fault_of<int, long>("%d %d") == 2);
static_assert(fault_of<int64_t>("%lld") == 1);  // long, not long long
static_assert(fault_of<long long>("%ld") == 1);
static_assert(fault_of<int>("%zu") == 1);
// A scoped enum has no implicit promotion, so it is refused even though its underlying type is
// int.
static_assert(fault_of<scoped_enum>("%d") == 1);
static_assert(fault_of<long_enum>("%ld") == 1);
static_assert(fault_of<double>("%d") == 1);
static_assert(fault_of<const char*>("%d") == 1);
static_assert(fault_of<long>("%c") == 1);

// Width and precision from arguments take an int.
static_assert(ok<int, int, double, unsigned, const char*>("%*.*f %.*s"));
// The '*' consumes an argument of its own, so the size_t is argument 1 and misfits, although the
// text after it would fit.
static_assert(fault_of<size_t, const char*>("%.*s") == 1);
static_assert(fault_of<long, int>("%*d") == 1);

// Reals.
static_assert(ok<double, float, double, double, long double>("%f %g %.3e %lf %Lf"));
// A float is promoted to double, but a long double is passed in a form of its own and needs the L
// modifier.
static_assert(fault_of<long double>("%f") == 1);
static_assert(fault_of<double>("%Lf") == 1);
static_assert(fault_of<int>("%f") == 1);

// Texts and pointers.
static_assert(ok<const char*, char*, char[4], std::string, bh::static_string_t<8>, const unsigned char*>(
    "%s %s %s %s %-10s %.3s"));
static_assert(ok<int*, const void*, char[3], std::nullptr_t>("%p %p %p %p"));
static_assert(fault_of<int>("%s") == 1);
static_assert(fault_of<std::string_view>("%s") == 1);  // not a C text
static_assert(fault_of<std::string>("%p") == 1);
static_assert(fault_of<int>("%p") == 1);
static_assert(fault_of<const int*>("%s") == 1);

// Texts without arguments, flags, and faults of the format itself.
static_assert(ok<>("") && ok<>("100%% done %m"));
// '#' suits x, o and the real conversions; with %d it is flag_misfit, as asserted further down.
static_assert(ok<int, int, int, int, int, unsigned, unsigned, double>("%'d %+5d %-3d %05d % d %#x %#o %#g"));
static_assert(fault_of<>("%d") == too_few_arguments);
static_assert(fault_of<int>("no conversion") == too_many_arguments);
static_assert(fault_of<int, int>("%d") == too_many_arguments);
// %n is refused even with a matching int*, because it writes through its argument.
static_assert(fault_of<int*>("%n") == not_supported);
static_assert(fault_of<int>("%1$d") == not_supported);
static_assert(fault_of<int>("%y") == not_supported);
static_assert(fault_of<>("50%") == cut_off);
static_assert(fault_of<int>("%#d") == flag_misfit);
static_assert(fault_of<const char*>("%05s") == flag_misfit);
static_assert(fault_of<double>("%hf") == flag_misfit);
static_assert(fault_of<int*>("%.3p") == flag_misfit);

TEST(CheckedFormat, TextsArePassedAsCStringsAndOutputIsBounded) {
    const std::string s = "std";
    const bh::static_string_t<8> fixed("fixed");
    char buffer[64];
    // The count excludes the terminator: 4 + 6 + 4 + 2 + 6 + 4 = 26 with the bars. 2.25 is exact
    // in binary, so one decimal is a tie and rounds to the even digit, 2.2.
    EXPECT_EQ(bh::format_bounded(buffer, sizeof buffer, "%s|%s|%s|%zu|%5.1f|100%%", s, fixed, "lit", size_t{7}, 2.25),
              26);
    EXPECT_STREQ(buffer, "std|fixed|lit|7|  2.2|100%");
    EXPECT_STREQ(bh::format_message_cstr("%s=%d", s, -5), "std=-5");
    // A long text is cut to the ring slot.
    const std::string long_text(3000, 'x');
    // The slot holds 2042 characters: "<" and 2041 of the x's. The closing ">" falls off the end.
    EXPECT_EQ(bh::format_message("<%s>", long_text).to_string(), "<" + long_text.substr(0, 2041));
}

TEST(CheckedFormat, RuntimeFormatsAreTakenAsGiven) {
    const char* formats[] = {"%d apples", "%d%%"};
    const char* expected[] = {"3 apples", "3%"};
    for (int i = 0; i < 2; ++i) {
        char buffer[32];
        // runtime_format is the way in for a text unknown at compile time; the caller then answers
        // for the arguments matching it.
        bh::format_bounded(buffer, sizeof buffer, bh::runtime_format(formats[i]), 3);
        EXPECT_STREQ(buffer, expected[i]);
    }
    // A null runtime format is an empty text.
    EXPECT_STREQ(bh::format_message_cstr(bh::runtime_format(nullptr)), "");
    // The wrapper converts to the checked type for any argument list shown here without its text
    // being changed.
    const bh::checked_format<int> f = bh::runtime_format("%d");
    EXPECT_STREQ(f.c_str(), "%d");
}

}  // namespace
