#pragma once
// Where a text reader stands in its input, for error reports, and the
// integer token conversion the text readers share.

#include <cstdint>
#include <string>

namespace bh {

// Position record embedded by value in every text reader.
struct parse_position {
    // Clears the record for a new read: not ok, positions and line number 0,
    // no error text. The line text pointer stays.
    void reset() noexcept {
        ok = false;
        line_begin = 0;
        pos_in_line = 0;
        line_number = 0;
        error_text.clear();
    }

    // "{Line number <..>; pos in line <..>; file global pos <..>; line data
    // \"..\"; err desc <..> }" in a message ring slot. Relative: the position
    // in the line is pos_in_line and the global position line_begin +
    // pos_in_line; otherwise pos_in_line is taken as the line's start, so the
    // position in the line is line_begin - pos_in_line and the global
    // position line_begin.
    const char* get_error_text(bool relative) const noexcept;

    bool ok = false;                   // false after a recorded error
    uint64_t line_begin = 0;           // offset of the current line in the text
    uint64_t pos_in_line = 0;          // offset inside the current line
    uint64_t line_number = 0;          // line feeds consumed so far
    std::string* line_data = nullptr;  // text of the current line; owned by the reader
    std::string error_text;            // description of the last recorded error
};

// Reads the token text[first..last] (inclusive) from its end: trailing blanks
// and tabs are skipped, then digits, then at most one sign that must start
// the token or follow a blank. A blank to the left of the digits ends the
// token. Any other character, a 20th digit, a value beyond 2^63 - 1 or a
// token without digits sets the error flag; the value read so far is
// returned in every case.
inline int64_t parse_integer_reverse(const char* text, int first, int last, bool& error) noexcept {
    error = false;
    const int low = first > 0 ? first : 0;
    int i = last;
    while (i >= low && (text[i] == ' ' || text[i] == '\t')) --i;
    if (i < low) {
        error = true;
        return 0;
    }
    constexpr uint64_t max_value = 9223372036854775807ull;
    uint64_t value = 0;
    uint64_t place = 1;
    int digits = 0;
    bool negative = false;
    bool sign = false;
    for (; i >= low; --i) {
        const char c = text[i];
        if (sign) {
            if (c != ' ' && c != '\t') error = true;
            break;
        }
        if (c >= '0' && c <= '9') {
            if (++digits == 20) {
                error = true;
                break;
            }
            const uint64_t add = static_cast<uint64_t>(c - '0') * place;
            if (add > max_value - value) {
                error = true;
                break;
            }
            value += add;
            place *= 10;
        } else if (c == '-') {
            negative = true;
            sign = true;
        } else if (c == '+') {
            sign = true;
        } else {
            if (c != ' ' && c != '\t') error = true;
            break;
        }
    }
    if (digits == 0) error = true;
    const int64_t v = static_cast<int64_t>(value);
    return negative ? -v : v;
}

}  // namespace bh
