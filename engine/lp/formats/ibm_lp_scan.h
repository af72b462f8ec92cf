#pragma once
// Text scanning of the CPLEX-style LP reader (the ibm_lp_*.cpp files):
// character classes, numbers, comparisons, plain terms ("[sign] [number]
// name") and the byte-parallel searches of a line. Inline: the line walk,
// the pre-read helpers and the term readers call them in their loops.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/scan_chars.h"
#include "base/static_string.h"
#include "framework/log.h"
#include "lp/formats/lp_parser_base.h"

namespace bh::vorn::ibm_lp {

inline constexpr auto unit = logs::unit_vorn;
inline constexpr size_t npos = std::string::npos;

inline bool is_cmp(char c) noexcept {
    return c == '<' || c == '=' || c == '>';
}

inline std::string lower_text(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True when s in lower case is `lower`.
inline bool same_lower(std::string_view s, std::string_view lower) noexcept {
    if (s.size() != lower.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != lower[i]) return false;
    }
    return true;
}

inline std::string_view trim_view(std::string_view s) noexcept {
    size_t b = 0, e = s.size();
    while (b < e && (is_blank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (is_blank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

inline std::string trim(std::string_view s) {
    return std::string(trim_view(s));
}

// The longest leading number of a text (blanks trimmed, one '+' skipped); 0
// when there is none. The number is read whole, however long: a cut would
// change its magnitude.
inline double leading_number(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (is_blank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    if (b < e && s[b] == '+') ++b;
    if (b >= e) return 0.0;
    double value = 0.0;
    if (quick_decimal(s.data() + b, s.data() + e, value)) return value;
    const std::from_chars_result r = std::from_chars(s.data() + b, s.data() + e, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range: an infinity, or zero below it.
        read_number_text(s.substr(b, static_cast<size_t>(r.ptr - s.data()) - b), value);
        return value;
    }
    return r.ec == std::errc() ? value : 0.0;
}

// A whole-text number (infinities included, a decimal beyond the double
// range too); false when the text is no number.
inline bool whole_number(std::string_view s, double& value) noexcept {
    const std::string_view t = trim_view(s);
    return !t.empty() && (quick_decimal(t.data(), t.data() + t.size(), value) ||
                          read_number_text(t, value) != number_read::none);
}

// "nan" with an optional sign, in any letter case, blanks around it.
inline bool nan_word(std::string_view s) {
    const std::string t = trim(s);
    const std::string_view v = !t.empty() && (t[0] == '+' || t[0] == '-') ? std::string_view(t).substr(1) : t;
    return same_lower(v, "nan");
}

// An expression as messages show it: no more than a message holds, so that
// a message about a huge expression costs no more than one about a short one.
inline bh::static_string_t<2042> shown_text(std::string_view text) noexcept {
    return bh::static_string_t<2042>(text);
}

// Borders of a row of one comparison with the right-hand side value.
inline void row_borders(lp::ineq_type type, double value, double& left, double& right) noexcept {
    left = right = value;
    if (type == lp::ineq_type::less_equal)
        left = -lp::lp_inf;
    else if (type == lp::ineq_type::greater_equal)
        right = lp::lp_inf;
}

// Comparison run from pos: its kind, and the position after it.
inline bool read_comparison(std::string_view text, size_t pos, lp::ineq_type& type, size_t& after, std::string& run) {
    size_t e = pos;
    while (e < text.size() && is_cmp(text[e])) ++e;
    run.assign(text.data() + pos, e - pos);
    after = e;
    const std::string_view head = std::string_view(run).substr(0, 2);
    if (head == "<" || head == "<=")
        type = lp::ineq_type::less_equal;
    else if (head == ">" || head == ">=")
        type = lp::ineq_type::greater_equal;
    else if (head == "=")
        type = lp::ineq_type::equality;
    else
        return false;
    return true;
}

// Character classes of plain terms: a number's digits and '.', the first
// character of a name, the others. Names of plain terms hold none of the
// characters that end a name or draw a warning.
inline constexpr uint8_t number_part = 1, name_start = 2, name_part = 4;
struct term_table {
    uint8_t kind[256] = {};
    term_table() {
        for (int c = 0x21; c < 256; ++c) kind[c] = name_start | name_part;
        for (const char* c = "+-^*[]<>=:/,"; *c; ++c) kind[static_cast<unsigned char>(*c)] = 0;
        for (int c = '0'; c <= '9'; ++c) kind[c] = number_part | name_part;
        kind[static_cast<unsigned char>('.')] = number_part | name_part;
    }
};
inline const term_table term_kinds;
inline bool term_char(char c, uint8_t kind) noexcept {
    return (term_kinds.kind[static_cast<unsigned char>(c)] & kind) != 0;
}

// Bytes of w (eight characters) that are no name_part character: the high
// bit of each such byte. A byte c below 0x80 is in [lo, lo + count) when
// c + 0x80 - lo has its high bit set and c + 0x80 - lo - count has not.
inline uint64_t name_stops(uint64_t w) noexcept {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t low = w & ~high;
    auto in = [low](uint64_t lo, uint64_t count) {
        return (low + ones * (0x80 - lo - count)) ^ (low + ones * (0x80 - lo));
    };
    // Controls and blank, "*+,-", '/', ':', "<=>", '[', "]^".
    return (in(0x00, 0x21) | in(0x2a, 4) | in(0x2f, 1) | in(0x3a, 1) | in(0x3c, 3) | in(0x5b, 1) | in(0x5d, 2)) & ~w &
           high;
}

// End of the run of name_part characters of t from p on (n the text size).
inline size_t name_end(const char* t, size_t p, size_t n) noexcept {
    for (; p + 8 <= n; p += 8) {
        uint64_t w;
        std::memcpy(&w, t + p, 8);
        const uint64_t stops = name_stops(w);
        if (stops) return p + (static_cast<size_t>(__builtin_ctzll(stops)) >> 3);
    }
    while (p < n && term_char(t[p], name_part)) ++p;
    return p;
}

// Exact powers of ten: a sum of at most 15 digits divided by one of them
// rounds once, as the full conversion does.
inline constexpr double exact_tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// One plain term ("[sign] [number] name") of t[pos, n): 0 when read (pos
// then after it and the blanks that follow, name and length its name, coef
// its signed coefficient), 1 when only blanks remain, 2 when the term there
// is of another form; pos moves only when a term is read. The term must end
// at a sign or at n; a name that meets a sign directly may end as a number's
// exponent ("1e-5") and is left to the general reader.
inline int read_plain_term(const char* t, size_t n, size_t& pos, double& coef, size_t& name, size_t& length) noexcept {
    size_t p = pos;
    while (p < n && is_blank(t[p])) ++p;
    if (p >= n) return 1;
    double sign = 1.0;
    if (t[p] == '-') {
        sign = -1.0;
        ++p;
    } else if (t[p] == '+') {
        ++p;
    }
    while (p < n && is_blank(t[p])) ++p;
    if (p >= n) return 2;
    coef = 1.0;
    if (term_char(t[p], number_part)) {
        // A number of digits and '.', with an exponent only in the form
        // e+d / e-d, then blanks: the general reader's split and its value of
        // the number's text. The digits are summed on the way, for an exact
        // value of a short number.
        const size_t b = p;
        uint64_t m = 0;
        int fraction = -1;
        bool simple = true;
        for (; p < n; ++p) {
            const char c = t[p];
            if (is_digit(c)) {
                m = m * 10 + static_cast<uint64_t>(c - '0');
                fraction += fraction >= 0;
            } else if (c == '.') {
                simple = simple && fraction < 0;
                fraction = 0;
            } else {
                break;
            }
        }
        const size_t digits = p - b - (fraction >= 0);
        if (p + 2 < n && (t[p] == 'e' || t[p] == 'E') && (t[p + 1] == '+' || t[p + 1] == '-') && is_digit(t[p + 2])) {
            p += 3;
            while (p < n && is_digit(t[p])) ++p;
            simple = false;
        }
        if (p - b > 40 || p >= n || !is_blank(t[p])) return 2;
        if (simple && digits != 0 && digits <= 15)
            coef = fraction > 0 ? static_cast<double>(m) / exact_tens[fraction] : static_cast<double>(m);
        else
            coef = leading_number(std::string_view(t + b, p - b));
        if (!std::isfinite(coef)) return 2;  // refused by the general reader
        while (p < n && is_blank(t[p])) ++p;
        if (p >= n) return 2;
    }
    if (!term_char(t[p], name_start)) return 2;
    const size_t s = p;
    p = name_end(t, p, n);
    const size_t a0 = p;
    size_t a = p;
    while (a < n && is_blank(t[a])) ++a;
    if (a0 - s > name_string::max_size() ||
        (a < n && ((t[a] != '+' && t[a] != '-') || (a == a0 && (t[a0 - 1] == 'e' || t[a0 - 1] == 'E')))))
        return 2;
    coef *= sign;
    name = s;
    length = a0 - s;
    pos = a;
    return 0;
}

// True when a right-hand side text holds a term: a name, or an operator
// followed by a name or a number ("10 - y", "2 x", "y", "10y", "- 5",
// "10 * 2"). A number alone, or one followed by text that holds neither
// ("10 -", "10 5"), does not.
inline bool holds_term(std::string_view s) noexcept {
    const std::string_view t = trim_view(s);
    size_t p = !t.empty() && t[0] == '+' ? 1 : 0;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(t.data() + p, t.data() + t.size(), value);
    p = r.ec == std::errc::invalid_argument ? 0 : static_cast<size_t>(r.ptr - t.data());
    bool operand = false;  // an operator seen: a number after it is a term
    for (; p < t.size(); ++p) {
        const char c = t[p];
        if (term_char(c, name_start) || (operand && term_char(c, name_part))) return true;
        operand |= c == '+' || c == '-' || c == '*' || c == '/' || c == '^';
    }
    return false;
}

// First character that is no digit, '.', ',' or blank; npos when none.
inline size_t first_not_number_char(std::string_view s) noexcept {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!is_digit(c) && c != '.' && c != ',' && !is_blank(c)) return i;
    }
    return npos;
}

// Position of c in s from `from` on, or npos: a plain loop, as terms are short.
inline size_t find_char(std::string_view s, char c, size_t from) noexcept {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] == c) return i;
    return npos;
}

inline size_t first_blank(std::string_view s) noexcept {
    for (size_t i = 0; i < s.size(); ++i)
        if (is_blank(s[i])) return i;
    return npos;
}

// First '<', '=' or '>' from `from` on, or npos; eight bytes at a time
// ('<', '=' and '>' are 0x3c..0x3e: a byte whose value less 0x3c is below 3).
inline size_t find_cmp(std::string_view text, size_t from) noexcept {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const char* d = text.data();
    const size_t n = text.size();
    size_t i = from;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, d + i, 8);
        // Bytes with the high bit set never match; the others become c - 0x3c + 0x7d,
        // whose high bit is set exactly for c in 0x3c..0x3e.
        const uint64_t low = w & ~high;
        const uint64_t hit = ((low + ones * (0x80 - 0x3c - 3)) ^ (low + ones * (0x80 - 0x3c))) & ~w & high;
        if (hit) return i + (static_cast<size_t>(__builtin_ctzll(hit)) >> 3);
    }
    for (; i < n; ++i)
        if (is_cmp(d[i])) return i;
    return npos;
}

// Counts '=' and the signs '+' and '-' of text[b, e), eight bytes at a time.
inline void count_signs(const char* b, const char* e, size_t& equals, size_t& signs) noexcept {
#if defined(__SSE2__)
    // Sixteen bytes at a time: per-byte counters, summed before they can wrap.
    const __m128i eq = _mm_set1_epi8('='), plus = _mm_set1_epi8('+'), minus = _mm_set1_epi8('-');
    const __m128i zero = _mm_setzero_si128();
    while (e - b >= 16) {
        __m128i count_eq = zero, count_pm = zero;
        for (int k = 0; k < 255 && e - b >= 16; ++k, b += 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            count_eq = _mm_sub_epi8(count_eq, _mm_cmpeq_epi8(w, eq));
            count_pm = _mm_sub_epi8(count_pm, _mm_or_si128(_mm_cmpeq_epi8(w, plus), _mm_cmpeq_epi8(w, minus)));
        }
        const __m128i sum_eq = _mm_sad_epu8(count_eq, zero), sum_signs = _mm_sad_epu8(count_pm, zero);
        equals += static_cast<size_t>(_mm_cvtsi128_si64(sum_eq)) +
                  static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum_eq, sum_eq)));
        signs += static_cast<size_t>(_mm_cvtsi128_si64(sum_signs)) +
                 static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum_signs, sum_signs)));
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101ull, low7 = 0x7f7f7f7f7f7f7f7full;
    // 1 in each byte of w that is zero; the sum of the bytes by one product.
    auto zero_bytes = [](uint64_t w) { return ~(((w & low7) + low7) | w | low7) >> 7; };
    auto byte_sum = [](uint64_t w) { return static_cast<size_t>((w * ones) >> 56); };
    for (; e - b >= 8; b += 8) {
        uint64_t w;
        std::memcpy(&w, b, 8);
        equals += byte_sum(zero_bytes(w ^ (ones * '=')));
        signs += byte_sum(zero_bytes(w ^ (ones * '+')) | zero_bytes(w ^ (ones * '-')));
    }
    for (; b < e; ++b) {
        equals += *b == '=';
        signs += *b == '+' || *b == '-';
    }
}

}  // namespace bh::vorn::ibm_lp
