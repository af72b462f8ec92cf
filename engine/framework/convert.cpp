#include "framework/convert.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/scan_chars.h"

namespace bh {

namespace {

void trim(std::string& text) {
    size_t end = text.size();
    while (end > 0 && is_space(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && is_space(text[begin])) ++begin;
    text.resize(end);
    text.erase(0, begin);
}

// Reads [+][-]digits; the magnitude limit is that of the positive maximum, one
// more for negative numbers.
int64_t read_integer(const std::string& text, uint64_t positive_max, bool& error) {
    size_t pos = 0;
    const size_t n = text.size();
    if (pos < n && text[pos] == '+') ++pos;
    bool negative = false;
    if (pos < n && text[pos] == '-') {
        negative = true;
        ++pos;
    }
    const uint64_t limit = negative ? positive_max + 1 : positive_max;
    uint64_t magnitude = 0;
    bool overflow = false;
    const size_t first_digit = pos;
    for (; pos < n && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        if (overflow) continue;
        const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
        if (magnitude > (limit - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (pos == first_digit || overflow) {
        error = true;
        return 0;
    }
    error = pos != n;
    if (negative) return magnitude == uint64_t(1) << 63 ? std::numeric_limits<int64_t>::min()
                                                         : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// For a well-formed decimal number that did not fit a double: whether its
// magnitude is at least 1 (overflow) rather than below (underflow).
bool magnitude_at_least_one(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    int64_t lead = 0;  // decimal position of the first non-zero digit, relative to units
    bool seen_nonzero = false;
    bool in_fraction = false;
    int64_t int_digits = 0;
    int64_t frac_zeros = 0;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            in_fraction = true;
            continue;
        }
        if (!seen_nonzero) {
            if (*p != '0') {
                seen_nonzero = true;
                if (!in_fraction) int_digits = 1;
            } else if (in_fraction) {
                ++frac_zeros;
            }
        } else if (!in_fraction) {
            ++int_digits;
        }
    }
    if (!seen_nonzero) return false;
    lead = int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1);
    int64_t exponent = 0;
    if (p < end) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < (int64_t(1) << 40)) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return lead + exponent >= 0;
}

}  // namespace

bool string_to_bool(std::string text, bool& error) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    trim(text);
    error = false;
    if (text == "true" || text == "1" || text == "yes" || text == "y" || text == "on") return true;
    if (text == "false" || text == "0" || text == "no" || text == "n" || text == "off") return false;
    error = true;
    return false;
}

int64_t string_to_int64(std::string text, bool& error) {
    trim(text);
    return read_integer(text, uint64_t(std::numeric_limits<int64_t>::max()), error);
}

int32_t string_to_int(std::string text, bool& error) {
    trim(text);
    return static_cast<int32_t>(read_integer(text, uint64_t(std::numeric_limits<int32_t>::max()), error));
}

double string_to_double(std::string text, bool& error) {
    trim(text);
    const char* first = text.data();
    const char* last = first + text.size();
    if (first < last && *first == '+') ++first;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        error = true;
        return 0.0;
    }
    if (r.ec == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        error = true;
        if (magnitude_at_least_one(first, r.ptr))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return negative ? -0.0 : 0.0;
    }
    error = r.ptr != last;
    return value;
}

}  // namespace bh
