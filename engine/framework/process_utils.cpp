#include "framework/process_utils.h"

#include <ctime>

#include "base/message_ring.h"

namespace bh {

bool us_to_local_time(uint64_t us, calendar_time& record) noexcept {
    time_t seconds = static_cast<time_t>(us / 1000000u);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return false;
    record.year = local.tm_year + 1900;
    record.month = static_cast<uint8_t>(local.tm_mon + 1);
    record.day = static_cast<uint8_t>(local.tm_mday);
    record.hour = static_cast<uint8_t>(local.tm_hour);
    record.minute = static_cast<uint8_t>(local.tm_min);
    record.second = static_cast<uint8_t>(local.tm_sec);
    record.millisecond = static_cast<int32_t>((us / 1000u) % 1000u);
    record.microsecond = static_cast<int32_t>(us % 1000u);
    record.spare = 0;
    return true;
}

namespace {

#define BH_PU_TEXT_(x) #x
#define BH_PU_TEXT(x) BH_PU_TEXT_(x)

#if defined(__clang__)
constexpr const char* compiler_name = "Clang";
constexpr const char* compiler_numbers[3] = {BH_PU_TEXT(__clang_major__), BH_PU_TEXT(__clang_minor__),
                                             BH_PU_TEXT(__clang_patchlevel__)};
#elif defined(__GNUC__)
constexpr const char* compiler_name = "GCC";
constexpr const char* compiler_numbers[3] = {BH_PU_TEXT(__GNUC__), BH_PU_TEXT(__GNUC_MINOR__),
                                             BH_PU_TEXT(__GNUC_PATCHLEVEL__)};
#else
constexpr const char* compiler_name = "C++ compiler";
constexpr const char* compiler_numbers[3] = {"", "", ""};
#endif

#undef BH_PU_TEXT
#undef BH_PU_TEXT_

}  // namespace

const char* get_compiler_version_text(int32_t& major, int32_t& minor, int32_t& build) noexcept {
    int32_t numbers[3] = {0, 0, 0};
    bool failed = false;
    try {
        for (int i = 0; i < 3 && !failed; ++i) {
            bool error = false;
            numbers[i] = static_cast<int32_t>(string_to_uint(compiler_numbers[i], error));
            failed = error || numbers[i] < 0;
        }
    } catch (...) {
        failed = true;
    }
    if (failed) numbers[0] = numbers[1] = numbers[2] = 0;
    major = numbers[0];
    minor = numbers[1];
    build = numbers[2];
    return format_message("%s %d.%d.%d (%ld)", compiler_name, major, minor, build, static_cast<long>(__cplusplus))
        .c_str();
}

uint32_t string_to_uint(std::string text, bool& error) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;

    size_t i = begin;
    if (i < end && text[i] == '+') ++i;
    size_t digits_start = i;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!overflow) {
            value = value * 10u + static_cast<uint64_t>(text[i] - '0');
            if (value > 4294967295u) overflow = true;
        }
    }
    if (i == digits_start || overflow) {
        error = true;
        return 0;
    }
    error = i != end;
    return static_cast<uint32_t>(value);
}

}  // namespace bh
