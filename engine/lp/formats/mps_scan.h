#pragma once
// Text scanning of the MPS reader (the mps_*.cpp files): name comparison and
// case, line feeds, the byte kinds of a COLUMNS line and its split into
// words, and the quick reading of a plain number. Inline: the COLUMNS
// readers call them for every line.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/scan_chars.h"
#include "framework/log.h"
#include "lp/formats/mps_parser.h"

namespace bh::vorn::mps {

inline constexpr auto unit = logs::unit_vorn;

// Equality of two short texts without a library call.
inline bool same_text(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline char upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string upper_text(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

// Offset of the first LF in text[p, to), or `to`.
inline size_t find_line_feed(const char* text, size_t p, size_t to) noexcept {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; p + 16 <= to; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (mask != 0) return p + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; p < to; ++p)
        if (text[p] == '\n') return p;
    return to;
}

// Byte kinds of the COLUMNS scan: 0 word, 1 blank, 2 line end.
inline constexpr std::array<uint8_t, 256> byte_kinds = [] {
    std::array<uint8_t, 256> t{};
    t[static_cast<unsigned char>(' ')] = 1;
    t[static_cast<unsigned char>('\t')] = 1;
    t[static_cast<unsigned char>('\n')] = 2;
    t[static_cast<unsigned char>('\r')] = 2;
    t[0] = 2;
    return t;
}();

inline uint8_t byte_kind(char c) noexcept {
    return byte_kinds[static_cast<unsigned char>(c)];
}

#if defined(__SSE2__)
// Bit k set for the byte p[k], k < 64, that is a blank (blanks) or a line
// end (ends).
inline void byte_masks(const char* p, uint64_t& blanks, uint64_t& ends) noexcept {
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), nul = _mm_setzero_si128();
    blanks = 0;
    ends = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab));
        const __m128i e =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, nul));
        blanks |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(b))) << (16 * k);
        ends |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e))) << (16 * k);
    }
}
#endif

// A number as read_double_token reads it, when the quick conversion takes it.
inline bool plain_number(std::string_view t, char comment_char, double& v) noexcept {
    if (t[0] == comment_char) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+' && e - b > 1) ++b;
    if (!quick_decimal(b, e, v)) return false;
    if (v == 0.0 && std::find_if(b, e, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == e) v = 0.0;
    return true;
}

}  // namespace bh::vorn::mps

namespace bh::vorn {

inline void mps_parser::split_columns_line(const char* text, size_t size, scanned_line& s, size_t& at,
                                           uint64_t& line_number) noexcept {
    size_t i = at;
    uint32_t words = 0;
    bool found = false;
#if defined(__SSE2__)
    // A line that ends within 64 bytes: its words from the masks of blanks
    // and line ends.
    uint64_t blanks = 0, ends = 0;
    if (size - at >= 64) mps::byte_masks(text + at, blanks, ends);
    if (ends != 0) {
        found = true;
        const unsigned stop = static_cast<unsigned>(__builtin_ctzll(ends));
        const uint64_t keep = stop == 63 ? ~uint64_t(0) : (uint64_t(2) << stop) - 1;
        const uint64_t separators = (blanks | ends) & keep;
        const uint64_t letters = ~separators & keep;
        uint64_t starts = letters & ((separators << 1) | 1);
        uint64_t stops = separators & (letters << 1);
        while (starts != 0 && words < 5) {
            s.word_begin[words] = at + static_cast<size_t>(__builtin_ctzll(starts));
            s.word_end[words] = at + static_cast<size_t>(__builtin_ctzll(stops));
            starts &= starts - 1;
            stops &= stops - 1;
            ++words;
        }
        if (starts != 0) words = 6;
        i = at + stop;
    }
#endif
    while (!found) {
        while (mps::byte_kind(text[i]) == 1) ++i;
        if (mps::byte_kind(text[i]) == 2) break;
        const size_t b = i;
        while (mps::byte_kind(text[i]) == 0) ++i;
        if (words < 5) {
            s.word_begin[words] = b;
            s.word_end[words] = i;
        }
        if (words < 6) ++words;
    }
    s.begin = at;
    s.end = i;
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == '\n')
            ++line_number;
        else if (c != '\r')
            break;
    }
    s.walk_after = i;
    s.line_number = line_number;
    s.words = words;
    at = i;
}

}  // namespace bh::vorn
