#include "lp/formats/ibm_lp_parser.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/lp_number_text.h"
#include "framework/clock.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "framework/memory_check.h"

namespace bh::vorn {

namespace {

constexpr auto unit = logs::unit_vorn;
constexpr size_t npos = std::string::npos;

inline bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}
inline bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
inline bool is_cmp(char c) noexcept {
    return c == '<' || c == '=' || c == '>';
}

std::string lower_text(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True when s in lower case is `lower`.
bool same_lower(std::string_view s, std::string_view lower) noexcept {
    if (s.size() != lower.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != lower[i]) return false;
    }
    return true;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (is_blank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (is_blank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// The longest leading number of a text (blanks trimmed, one '+' skipped); 0
// when there is none. The number is read whole, however long: a cut would
// change its magnitude.
double leading_number(std::string_view s) {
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
bool whole_number(std::string_view s, double& value) {
    const std::string t = trim(s);
    return !t.empty() && read_number_text(t, value) != number_read::none;
}

// "nan" with an optional sign, in any letter case, blanks around it.
bool nan_word(std::string_view s) {
    const std::string t = trim(s);
    const std::string_view v = !t.empty() && (t[0] == '+' || t[0] == '-') ? std::string_view(t).substr(1) : t;
    return same_lower(v, "nan");
}

// An expression as messages show it: no more than a message holds, so that
// a message about a huge expression costs no more than one about a short one.
bh::static_string_t<2042> shown_text(std::string_view text) noexcept {
    return bh::static_string_t<2042>(text);
}

// Borders of a row of one comparison with the right-hand side value.
void row_borders(lp::ineq_type type, double value, double& left, double& right) noexcept {
    left = right = value;
    if (type == lp::ineq_type::less_equal)
        left = -lp::lp_inf;
    else if (type == lp::ineq_type::greater_equal)
        right = lp::lp_inf;
}

// Comparison run from pos: its kind, and the position after it.
bool read_comparison(std::string_view text, size_t pos, lp::ineq_type& type, size_t& after, std::string& run) {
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
constexpr uint8_t number_part = 1, name_start = 2, name_part = 4;
struct term_table {
    uint8_t kind[256] = {};
    term_table() {
        for (int c = 0x21; c < 256; ++c) kind[c] = name_start | name_part;
        for (const char* c = "+-^*[]<>=:/,"; *c; ++c) kind[static_cast<unsigned char>(*c)] = 0;
        for (int c = '0'; c <= '9'; ++c) kind[c] = number_part | name_part;
        kind[static_cast<unsigned char>('.')] = number_part | name_part;
    }
};
const term_table term_kinds;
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
constexpr double exact_tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// One plain term ("[sign] [number] name") of t[pos, n): 0 when read (pos
// then after it and the blanks that follow, name and length its name, coef
// its signed coefficient), 1 when only blanks remain, 2 when the term there
// is of another form; pos moves only when a term is read. The term must end
// at a sign or at n; a name that meets a sign directly may end as a number's
// exponent ("1e-5") and is left to the general reader.
int read_plain_term(const char* t, size_t n, size_t& pos, double& coef, size_t& name, size_t& length) noexcept {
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

// Sorts up to 48 keys: blocks of eight by a sorting network, then merges of
// the blocks whose steps choose by a flag, not by a branch.
void sort_keys(uint64_t* keys, size_t n) noexcept {
    if (n <= 8) {
        for (size_t k = 1; k < n; ++k) {
            const uint64_t key = keys[k];
            size_t j = k;
            for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
            keys[j] = key;
        }
        return;
    }
    static constexpr uint8_t network[19][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6},
                                               {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {2, 4}, {3, 5},
                                               {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};
    uint64_t a[48], b[48];
    const size_t padded = (n + 7) & ~size_t(7);
    for (size_t k = 0; k < padded; ++k) a[k] = k < n ? keys[k] : ~uint64_t(0);
    for (size_t s = 0; s < padded; s += 8) {
        for (const auto& c : network) {
            uint64_t& x = a[s + c[0]];
            uint64_t& y = a[s + c[1]];
            const uint64_t lo = x < y ? x : y, hi = x < y ? y : x;
            x = lo;
            y = hi;
        }
    }
    uint64_t* from = a;
    uint64_t* to = b;
    for (size_t w = 8; w < padded; w *= 2) {
        for (size_t lo = 0; lo < padded; lo += 2 * w) {
            size_t i = lo, j = std::min(lo + w, padded), k = lo;
            const size_t i_end = j, j_end = std::min(lo + 2 * w, padded);
            while (i < i_end && j < j_end) {
                const bool second = from[j] < from[i];
                to[k++] = second ? from[j] : from[i];
                j += second;
                i += !second;
            }
            while (i < i_end) to[k++] = from[i++];
            while (j < j_end) to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    for (size_t k = 0; k < n; ++k) keys[k] = from[k];
}

// First character that is no digit, '.', ',' or blank; npos when none.
size_t first_not_number_char(std::string_view s) noexcept {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!is_digit(c) && c != '.' && c != ',' && !is_blank(c)) return i;
    }
    return npos;
}

// Position of c in s from `from` on, or npos: a plain loop, as terms are short.
size_t find_char(std::string_view s, char c, size_t from) noexcept {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] == c) return i;
    return npos;
}

size_t first_blank(std::string_view s) noexcept {
    for (size_t i = 0; i < s.size(); ++i)
        if (is_blank(s[i])) return i;
    return npos;
}

// First '<', '=' or '>' from `from` on, or npos; eight bytes at a time
// ('<', '=' and '>' are 0x3c..0x3e: a byte whose value less 0x3c is below 3).
size_t find_cmp(std::string_view text, size_t from) noexcept {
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
void count_signs(const char* b, const char* e, size_t& equals, size_t& signs) noexcept {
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

struct keyword {
    const char* word;
    ibm_lp_parser::lp_data_section section;
    int sense;  // 1 max, 0 min, -1 none
};

const keyword keywords[] = {
    {"max", ibm_lp_parser::lp_data_section::objective, 1},
    {"maximize", ibm_lp_parser::lp_data_section::objective, 1},
    {"maximum", ibm_lp_parser::lp_data_section::objective, 1},
    {"min", ibm_lp_parser::lp_data_section::objective, 0},
    {"minimize", ibm_lp_parser::lp_data_section::objective, 0},
    {"minimum", ibm_lp_parser::lp_data_section::objective, 0},
    {"subject", ibm_lp_parser::lp_data_section::constraints, -1},
    {"subj", ibm_lp_parser::lp_data_section::constraints, -1},
    {"such", ibm_lp_parser::lp_data_section::constraints, -1},
    {"s.t.", ibm_lp_parser::lp_data_section::constraints, -1},
    {"st.", ibm_lp_parser::lp_data_section::constraints, -1},
    {"st", ibm_lp_parser::lp_data_section::constraints, -1},
    {"bound", ibm_lp_parser::lp_data_section::bounds, -1},
    {"bounds", ibm_lp_parser::lp_data_section::bounds, -1},
    {"int", ibm_lp_parser::lp_data_section::integers, -1},
    {"integer", ibm_lp_parser::lp_data_section::integers, -1},
    {"integers", ibm_lp_parser::lp_data_section::integers, -1},
    {"gen", ibm_lp_parser::lp_data_section::generals, -1},
    {"general", ibm_lp_parser::lp_data_section::generals, -1},
    {"generals", ibm_lp_parser::lp_data_section::generals, -1},
    {"bin", ibm_lp_parser::lp_data_section::binaries, -1},
    {"binary", ibm_lp_parser::lp_data_section::binaries, -1},
    {"binaries", ibm_lp_parser::lp_data_section::binaries, -1},
    {"semi", ibm_lp_parser::lp_data_section::semi_continuous, -1},
    {"semis", ibm_lp_parser::lp_data_section::semi_continuous, -1},
    {"semi-continuous", ibm_lp_parser::lp_data_section::semi_continuous, -1},
    {"semi-integer", ibm_lp_parser::lp_data_section::semi_integer, -1},
    {"sos", ibm_lp_parser::lp_data_section::sos, -1},
    {"end", ibm_lp_parser::lp_data_section::end, -1},
};

// Lines of a large objective or constraints section are pre-read by helper
// threads: the text is cut at line feeds into parts, and each part gets the
// records of its lines that hold only plain terms, optionally after a label.
// The helpers read the text only; the reading thread takes the records in
// line order and does every look-up and insert itself.
constexpr size_t pre_read_min_bytes = size_t(8) << 20;
constexpr size_t pre_read_part_bytes = size_t(1) << 20;
std::atomic<size_t> pre_read_threshold{pre_read_min_bytes};
std::atomic<uint64_t> rows_whole{0};

struct term_record {
    double coef;
    uint64_t key;     // key_hash of the name; its column once resolved
    uint32_t name;    // offset of the name from the part's start
    uint32_t length;  // the name's length; with resolved_bit when key is the column
};
constexpr uint32_t resolved_bit = 0x80000000u;

constexpr uint32_t no_cmp = 0xffffffffu;

constexpr uint32_t no_row = 0xffffffffu;

struct line_record {
    uint32_t begin;    // offsets from the part's start: the line,
    uint32_t content;  // its first term (after a label and blanks)
    uint32_t end;      // the end of its terms (the comparison, when there is one)
    uint32_t line_end;  // and the end of the line
    uint32_t first;    // its term records
    uint32_t count;
    uint32_t cmp;      // the comparison that ends the terms, or no_cmp
    uint32_t row = no_row;  // the row record that starts at this line
    bool sign_first;   // the first term begins with a sign
    bool labelled;     // the line begins with a label
};

// A whole row of adjacent lines of a part: its first line, continuation
// lines that begin with a sign, and a line that ends in a comparison and a
// right-hand side, every term of a known column; its cells sorted by
// column, none repeated and none zero.
struct row_record {
    uint32_t lines;  // line records from the first
    uint32_t first;  // the row's entries of text_part::cells
    uint32_t cells;
    uint32_t breaks;  // line feeds from the second line's start to the last line's end
    lp::ineq_type type;
    double rhs;
    uint64_t label;  // key_hash of the first line's label (0 without one): the row map is loaded ahead
};

struct cell_entry {
    uint64_t col;
    double coef;
};

struct text_part {
    size_t from = 0, to = 0;
    std::vector<term_record> terms;
    std::vector<line_record> lines;
    std::vector<row_record> rows;
    std::vector<cell_entry> cells;  // cells of the rows, by column within a row
    std::atomic<int> state{0};  // 0 not read yet, 1 read, 2 left to the serial reader
    std::atomic<bool> resolved{false};  // names looked up and rows built
};

// End of the label word that starts at t[p] (before e): the first blank or ':'.
size_t label_end(const char* t, size_t p, size_t e) noexcept {
    while (p < e && !is_blank(t[p]) && t[p] != ':') ++p;
    return p;
}

// Records of the line t[b, e) when it holds only plain terms, after an
// optional label; none for any other line. Keyword lines are told apart by
// the reading thread before it asks for records.
void pre_read_line_terms(const char* t, size_t b, size_t e, text_part& part) {
    size_t p = b;
    while (p < e && is_blank(t[p])) ++p;
    if (p >= e || std::memchr(t + b, '\\', e - b)) return;
    size_t q = p;
    const bool labelled = std::memchr(t + p, ':', e - p) != nullptr;
    if (labelled) {
        size_t w = label_end(t, p, e);
        if (w == p) return;
        while (w < e && is_blank(t[w])) ++w;
        if (w >= e || t[w] != ':') return;
        q = w + 1;
    }
    while (q < e && is_blank(t[q])) ++q;
    if (q >= e) return;
    // A line with a comparison gets the records of the terms before it.
    const size_t c = find_cmp(std::string_view(t + q, e - q), 0);
    const size_t stop = c == npos ? e : q + c;
    const size_t first = part.terms.size();
    size_t pos = q, name = 0, length = 0;
    double coef = 1.0;
    char last = 0;
    while (true) {
        const int k = read_plain_term(t, stop, pos, coef, name, length);
        if (k == 1) break;
        if (k == 2) {
            part.terms.resize(first);
            return;
        }
        part.terms.push_back({coef, lp::var_name_map::key_hash(std::string_view(t + name, length)),
                              static_cast<uint32_t>(name - part.from), static_cast<uint32_t>(length)});
        last = t[name + length - 1];
    }
    // A last name ending in 'e' could read as an exponent with a sign that
    // follows on the next line.
    if (part.terms.size() == first || (c == npos && (last == 'e' || last == 'E'))) {
        part.terms.resize(first);
        return;
    }
    line_record r;
    r.begin = static_cast<uint32_t>(b - part.from);
    r.content = static_cast<uint32_t>(q - part.from);
    r.end = static_cast<uint32_t>(stop - part.from);
    r.line_end = static_cast<uint32_t>(e - part.from);
    r.first = static_cast<uint32_t>(first);
    r.count = static_cast<uint32_t>(part.terms.size() - first);
    r.cmp = c == npos ? no_cmp : static_cast<uint32_t>(stop - part.from);
    r.sign_first = t[q] == '+' || t[q] == '-';
    r.labelled = labelled;
    part.lines.push_back(r);
}

// Lines are split as the line walk splits them: at LF, CR and NUL.
void pre_read_part(const char* t, text_part& part) noexcept {
    const size_t bytes = part.to - part.from;
    bool ok = bytes < (size_t(1) << 32);
    if (ok) {
        try {
            const size_t terms = bytes / 12 + 16, lines = bytes / 48 + 4;
            ok = sys::can_reserve(terms * sizeof(term_record) + lines * sizeof(line_record));
            if (ok) {
                part.terms.reserve(terms);
                part.lines.reserve(lines);
                size_t i = part.from;
                while (i < part.to) {
                    while (i < part.to && (t[i] == '\n' || t[i] == '\r' || t[i] == '\0')) ++i;
                    if (i >= part.to) break;
                    const size_t b = i;
                    while (i < part.to && t[i] != '\n' && t[i] != '\r' && t[i] != '\0') ++i;
                    pre_read_line_terms(t, b, i, part);
                }
            }
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok) {
        part.terms = {};
        part.lines = {};
    }
    part.state.store(ok ? 1 : 2, std::memory_order_release);
}

// Row records of a part whose names are resolved. A row may start at the
// part's first line, at a labelled line and after a comparison line; the
// reading thread takes one only where its own walk begins a row there.
void build_rows(const char* t, text_part& part) {
    const char* base = t + part.from;
    const size_t count = part.lines.size();
    try {
        for (size_t i = 0; i < count; ++i) {
            if (!(i == 0 || part.lines[i].labelled || part.lines[i - 1].cmp != no_cmp)) continue;
            size_t j = i;
            bool ok = true;
            while (ok && part.lines[j].cmp == no_cmp) {
                if (j + 1 >= count) {
                    ok = false;
                    break;
                }
                const line_record& prev = part.lines[j];
                const line_record& next = part.lines[j + 1];
                for (uint32_t k = prev.line_end; ok && k < next.begin; ++k) ok = base[k] == '\n' || base[k] == '\r';
                ok = ok && !next.labelled && next.sign_first;
                ++j;
            }
            if (!ok) continue;
            const line_record& last = part.lines[j];
            const std::string_view tail(base + last.cmp, last.line_end - last.cmp);
            lp::ineq_type type = lp::ineq_type::unknown;
            size_t after = 0;
            std::string run;
            if (!read_comparison(tail, 0, type, after, run) || find_cmp(tail, after) != npos) continue;
            while (after < tail.size() && is_blank(tail[after])) ++after;
            if (after >= tail.size()) continue;
            const size_t o = part.cells.size();
            for (size_t k = i; ok && k <= j; ++k) {
                const line_record& l = part.lines[k];
                for (uint32_t m = l.first; ok && m < l.first + l.count; ++m) {
                    const term_record& u = part.terms[m];
                    ok = (u.length & resolved_bit) != 0;
                    if (ok && !near_zero(u.coef)) part.cells.push_back({u.key, u.coef});
                }
            }
            const auto by_column = [](const cell_entry& a, const cell_entry& b) { return a.col < b.col; };
            if (ok) std::sort(part.cells.begin() + static_cast<ptrdiff_t>(o), part.cells.end(), by_column);
            for (size_t k = o + 1; ok && k < part.cells.size(); ++k) ok = part.cells[k - 1].col != part.cells[k].col;
            if (!ok) {
                part.cells.resize(o);
                continue;
            }
            row_record w;
            w.lines = static_cast<uint32_t>(j - i + 1);
            w.first = static_cast<uint32_t>(o);
            w.cells = static_cast<uint32_t>(part.cells.size() - o);
            w.breaks =
                j > i ? static_cast<uint32_t>(std::count(base + part.lines[i + 1].begin, base + last.line_end, '\n'))
                      : 0;
            w.type = type;
            w.rhs = leading_number(tail.substr(after));
            if (std::isnan(w.rhs)) {  // refused by the line-by-line read
                part.cells.resize(o);
                continue;
            }
            w.label = 0;
            if (part.lines[i].labelled) {
                const line_record& l = part.lines[i];
                size_t b = l.begin;
                while (is_blank(base[b])) ++b;
                const size_t e = label_end(base, b, l.line_end);
                w.label = lp::var_name_map::key_hash(
                    std::string_view(base + b, std::min<size_t>(e - b, name_string::max_size())));
            }
            part.lines[i].row = static_cast<uint32_t>(part.rows.size());
            part.rows.push_back(w);
        }
    } catch (const std::exception&) {
        // Out of memory: the part keeps no rows, and its lines are read one by one.
        for (line_record& l : part.lines) l.row = no_row;
        part.rows = {};
        part.cells = {};
    }
}

}  // namespace

struct ibm_lp_parser::pre_read {
    std::unique_ptr<text_part[]> parts;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> next_resolved{0};
    std::atomic<bool> stop{false};
    bool resolved = false;   // the look-ups have been started
    bool resolving = false;  // and their helpers may still run
    size_t resolve_from = 0;  // the first part they take
    // Reading thread only: the part and line of the last look-up, and the
    // parts whose records are released.
    size_t at_part = 0, at_line = 0, released = 0;
    std::vector<std::unique_ptr<threads::bhthread>> helpers;    // pre-reading
    std::vector<std::unique_ptr<threads::bhthread>> resolvers;  // looking up

    ~pre_read() {
        stop.store(true, std::memory_order_relaxed);
        resolvers.clear();
        helpers.clear();
    }

    // Waits for the look-ups: the column map may change after.
    void finish_resolve() noexcept {
        resolvers.clear();
        resolving = false;
    }

    // Waits until the part's records may be read.
    void wait_resolved(size_t k) const noexcept {
        if (!resolving || k < resolve_from) return;
        while (!parts[k].resolved.load(std::memory_order_acquire)) std::this_thread::yield();
    }

    void work(const char* t) noexcept {
        while (!stop.load(std::memory_order_relaxed)) {
            const size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= count) return;
            pre_read_part(t, parts[k]);
        }
    }

    // Resolves the names of the parts from next_resolved on that are found
    // in the map.
    void resolve(const char* t, const lp::var_name_map& map) noexcept {
        while (!stop.load(std::memory_order_relaxed)) {
            const size_t k = next_resolved.fetch_add(1, std::memory_order_relaxed);
            if (k >= count) return;
            text_part& part = parts[k];
            int state = part.state.load(std::memory_order_acquire);
            while (state == 0) {
                std::this_thread::yield();
                state = part.state.load(std::memory_order_acquire);
            }
            if (state != 1) {
                part.resolved.store(true, std::memory_order_release);
                continue;
            }
            const char* base = t + part.from;
            constexpr size_t depth = 16;
            const size_t n = part.terms.size();
            for (size_t i = 0; i < n && i < depth; ++i) map.prefetch(part.terms[i].key);
            for (size_t i = 0; i < n; ++i) {
                if (i + depth < n) map.prefetch(part.terms[i + depth].key);
                term_record& r = part.terms[i];
                const size_t col = map.find(std::string_view(base + r.name, r.length), r.key);
                if (col != lp::no_index && col < resolved_bit) {
                    r.key = col;
                    r.length |= resolved_bit;
                }
            }
            build_rows(t, part);
            part.resolved.store(true, std::memory_order_release);
        }
    }

    // Releases the records of the parts before `keep` that are read.
    void release(size_t keep) noexcept {
        for (; released < keep && parts[released].state.load(std::memory_order_acquire) != 0; ++released) {
            if (resolving && released >= resolve_from && !parts[released].resolved.load(std::memory_order_acquire))
                break;
            parts[released].terms = {};
            parts[released].lines = {};
            parts[released].rows = {};
            parts[released].cells = {};
        }
    }

    // The record of the line that starts at text offset begin, or null; waits
    // for its part.
    const line_record* find(size_t begin, uint32_t& part_index, uint32_t& line_index) {
        while (at_part < count && begin >= parts[at_part].to) {
            ++at_part;
            at_line = 0;
        }
        if (at_part >= count || begin < parts[at_part].from) return nullptr;
        text_part& part = parts[at_part];
        int state = part.state.load(std::memory_order_acquire);
        while (state == 0) {
            std::this_thread::yield();
            state = part.state.load(std::memory_order_acquire);
        }
        if (state != 1) return nullptr;
        wait_resolved(at_part);
        const size_t offset = begin - part.from;
        while (at_line < part.lines.size() && part.lines[at_line].begin < offset) ++at_line;
        if (at_line >= part.lines.size() || part.lines[at_line].begin != offset) return nullptr;
        part_index = static_cast<uint32_t>(at_part);
        line_index = static_cast<uint32_t>(at_line);
        return &part.lines[at_line];
    }
};

uint64_t ibm_lp_parser::rows_read_whole() noexcept {
    return rows_whole.load(std::memory_order_relaxed);
}

size_t ibm_lp_parser::set_pre_read_threshold(size_t bytes) noexcept {
    return pre_read_threshold.exchange(bytes, std::memory_order_relaxed);
}

void ibm_lp_parser::start_pre_read() {
    if (pre_) return;
    const size_t from = walk_offset_, to = file_data.size();
    if (from >= to || to - from < pre_read_threshold.load(std::memory_order_relaxed)) return;
    const size_t helpers = reader_helper_count();
    if (helpers == 0) return;
    const char* t = file_data.data();
    const size_t step = std::clamp<size_t>((to - from) / (4 * helpers), 1, pre_read_part_bytes);
    try {
        // Part starts: each after the first line feed a step on.
        std::vector<size_t> starts{from};
        for (size_t b = from; b < to;) {
            const void* lf = b + step < to ? std::memchr(t + b + step, '\n', to - b - step) : nullptr;
            b = lf ? static_cast<size_t>(static_cast<const char*>(lf) - t) + 1 : to;
            starts.push_back(b);
        }
        const size_t count = starts.size() - 1;
        auto pr = std::make_unique<pre_read>();
        pr->parts = std::make_unique<text_part[]>(count);
        pr->count = count;
        for (size_t k = 0; k < count; ++k) {
            pr->parts[k].from = starts[k];
            pr->parts[k].to = starts[k + 1];
        }
        pre_read* raw = pr.get();
        for (size_t k = 0; k < helpers; ++k) {
            auto h = std::make_unique<threads::bhthread>("lp_pre_read", [raw, t] { raw->work(t); });
            if (!h->start()) break;
            pr->helpers.push_back(std::move(h));
        }
        if (pr->helpers.empty()) return;
        pre_ = std::move(pr);
    } catch (const std::exception&) {
        pre_.reset();
    }
}

void ibm_lp_parser::resolve_pre_read() {
    if (!pre_ || pre_->resolved || storage->get_var_map().empty()) return;
    pre_->resolved = true;
    pre_->resolve_from = pre_->at_part;
    pre_->next_resolved.store(pre_->at_part, std::memory_order_relaxed);
    pre_read* raw = pre_.get();
    const char* t = file_data.data();
    const lp::var_name_map* map = &storage->get_var_map();
    // The helpers look up while the reading thread goes on with the rows
    // they have done; it waits for them before it enters a new column.
    try {
        raw->resolvers.reserve(raw->helpers.size());
        for (size_t k = 0; k < raw->helpers.size(); ++k) {
            auto h = std::make_unique<threads::bhthread>("lp_pre_resolve", [raw, t, map] { raw->resolve(t, *map); });
            if (!h->start()) break;
            raw->resolvers.push_back(std::move(h));
        }
    } catch (const std::exception&) {
    }
    if (raw->resolvers.empty()) {
        raw->resolve(t, *map);
        return;
    }
    raw->resolving = true;
}

void ibm_lp_parser::stop_pre_read() noexcept {
    pending_.clear();
    cmp_record_ = false;
    if (!pre_) return;
    // The look-ups end here: the column map may change after. The records
    // of a large text take a while to give back: a helper releases them
    // while the read goes on, and ends before the text goes.
    pre_->finish_resolve();
    retire_.reset();
    pre_read* old = pre_.release();
    try {
        retire_ = std::make_unique<threads::bhthread>("lp_pre_release", [old] { delete old; });
        if (retire_->start()) return;
    } catch (const std::exception&) {
    }
    retire_.reset();
    delete old;
}

bool ibm_lp_parser::take_pre_read(size_t begin, size_t content, size_t cmp) {
    if (!pre_ || !gathered_.empty()) return false;
    uint32_t part = 0, line = 0;
    const line_record* r = pre_->find(begin, part, line);
    if (!r) return false;
    const size_t from = pre_->parts[part].from;
    if ((cmp == npos ? r->cmp != no_cmp : r->cmp == no_cmp || from + r->cmp != cmp) ||
        from + r->content != content || (!pending_.empty() && !r->sign_first))
        return false;
    pending_.push_back({part, line});
    return true;
}

bool ibm_lp_parser::take_pre_read_row(size_t begin, size_t content) {
    if (!pre_ || !pre_->resolved || !gathered_.empty() || !pending_.empty()) return false;
    uint32_t part_index = 0, line_index = 0;
    const line_record* r = pre_->find(begin, part_index, line_index);
    if (!r || r->row == no_row) return false;
    const text_part& part = pre_->parts[part_index];
    if (part.from + r->content != content) return false;
    const row_record& w = part.rows[r->row];
    if (w.lines > 1 && walk_offset_ != part.from + part.lines[line_index + 1].begin) return false;
    // The rows a few on are entered soon: their map buckets are loaded meanwhile.
    if (r->row + 8 < part.rows.size()) row_map_.prefetch(part.rows[r->row + 8].label);
    size_t existing = 0;
    // A repeated row name is left to the line-by-line read, which reports it.
    if (!row_map_.try_insert(pending_name_.view(), storage->get_row_count(), existing)) return false;
    const size_t row = storage->add_row_info(w.type, pending_name_);
    double left = 0.0, right = 0.0;
    row_borders(w.type, w.rhs, left, right);
    storage->set_row_borders(row, left, right);
    for (const cell_entry* c = part.cells.data() + w.first; c != part.cells.data() + w.first + w.cells; ++c)
        storage->add_cell(row, static_cast<size_t>(c->col), c->coef);
    pending_name_.clear();
    // The walk goes on after the row's last line, as line by line.
    if (w.lines > 1) {
        const line_record& last = part.lines[line_index + w.lines - 1];
        const size_t last_begin = part.from + last.begin, last_end = part.from + last.line_end;
        position.line_number += w.breaks;
        skip_line_ends(last_end);
        position.line_begin = last_begin;
        position.pos_in_line = last.content - last.begin;
        set_line_view(last_begin, last_end);
    }
    pre_->release(pre_->at_part);
    rows_whole.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ibm_lp_parser::pending_text(std::string& out) const {
    for (const pending_line& l : pending_) {
        const text_part& part = pre_->parts[l.part];
        const line_record& r = part.lines[l.line];
        out.append(file_data, part.from + r.content, r.end - r.content);
    }
}

void ibm_lp_parser::materialize_pending() {
    if (pending_.empty()) return;
    std::string text;
    pending_text(text);
    text += gathered_;
    gathered_.swap(text);
    pending_.clear();
    cmp_record_ = false;
    pre_->release(pre_->at_part);
}

void ibm_lp_parser::gather(std::string_view text) {
    if (text.empty()) return;
    materialize_pending();
    gathered_.append(text);
}

void ibm_lp_parser::clear_gathered() noexcept {
    gathered_.clear();
    pending_.clear();
    cmp_record_ = false;
}

bool ibm_lp_parser::consume_pending(sink_kind sink, const name_string& row_name) {
    if (pending_.empty()) return true;
    // The map buckets of the terms some way ahead are loaded meanwhile.
    constexpr uint32_t depth = 16;
    const lp::var_name_map& col_map = storage->get_var_map();
    const char* t = file_data.data();
    size_t ahead_line = 0;
    uint32_t ahead_term = 0;
    auto prefetch_next = [&] {
        while (ahead_line < pending_.size()) {
            const text_part& part = pre_->parts[pending_[ahead_line].part];
            const line_record& r = part.lines[pending_[ahead_line].line];
            if (ahead_term < r.count) {
                const term_record& u = part.terms[r.first + ahead_term++];
                if (!(u.length & resolved_bit)) col_map.prefetch(u.key);
                return;
            }
            ++ahead_line;
            ahead_term = 0;
        }
    };
    for (uint32_t k = 0; k < depth; ++k) prefetch_next();
    bool result = true;
    for (const pending_line& l : pending_) {
        const text_part& part = pre_->parts[l.part];
        const line_record& r = part.lines[l.line];
        const term_record* u = part.terms.data() + r.first;
        const char* base = t + part.from;
        for (uint32_t k = 0; k < r.count; ++k, ++u) {
            __builtin_prefetch(u + 24);  // the records stream from memory
            prefetch_next();
            const std::string_view name(base + u->name, u->length & ~resolved_bit);
            bool taken = false;
            if (u->length & resolved_bit)
                taken = sink == sink_kind::objective ? add_objective_at(u->key, name, u->coef)
                                                     : add_cell_at(row_name, u->key, u->coef);
            else
                taken = sink == sink_kind::objective ? add_objective_term(name, u->key, u->coef)
                                                     : add_cell_term(row_name, name, u->key, u->coef);
            result = result && taken;
        }
    }
    pending_.clear();
    pre_->release(pre_->at_part);
    return result;
}

ibm_lp_parser::ibm_lp_parser() {
    format_name = "CPLX_LP";
    comment_char = '\\';
    current_row_.reserve(4);
}

ibm_lp_parser::~ibm_lp_parser() = default;

const char* ibm_lp_parser::get_section_name(lp_data_section section) const noexcept {
    switch (section) {
        case lp_data_section::none:
            return "";
        case lp_data_section::objective:
            return storage && storage->get_maximization() ? "maximize" : "minimize";
        case lp_data_section::constraints:
            return "subject to";
        case lp_data_section::bounds:
            return "bounds";
        case lp_data_section::integers:
            return "integers";
        case lp_data_section::generals:
            return "generals";
        case lp_data_section::binaries:
            return "binaries";
        case lp_data_section::semi_continuous:
            return "semi-continuous";
        case lp_data_section::semi_integer:
            return "semi-integer";
        case lp_data_section::sos:
            return "sos";
        case lp_data_section::end:
            return "end";
    }
    return "";
}

bool ibm_lp_parser::get_next_word(name_string& word, std::string_view line, size_t& pos) const {
    const size_t n = line.size();
    size_t i = pos;
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) {
        pos = n;
        word.clear();
        return false;
    }
    const size_t b = i;
    while (i < n && !is_blank(line[i]) && line[i] != ':') ++i;
    if (i == b) {
        pos = i;
        word.clear();
        return false;
    }
    note_cut(i - b);
    word.setn(line.data() + b, static_cast<uint32_t>(std::min<size_t>(i - b, name_string::max_size())));
    pos = i;
    return true;
}

size_t ibm_lp_parser::find_row_index(const name_string& name) const noexcept {
    const size_t i = row_map_.find(name.view());
    return i == lp::no_index ? static_cast<size_t>(-1) : i;
}

size_t ibm_lp_parser::find_column_index(const name_string& name) const noexcept {
    const size_t i = storage->get_var_map().find(name.view());
    return i == lp::no_index ? static_cast<size_t>(-1) : i;
}

size_t ibm_lp_parser::column_of(std::string_view name, uint64_t h) {
    if (pre_ && pre_->resolving) pre_->finish_resolve();
    size_t col = 0;
    if (storage->var_map().try_insert(name, h, storage->get_col_count(), col)) {
        // The record some columns on is loaded for writing meanwhile, when
        // its room is reserved.
        const std::vector<lp::column_info>& cols = storage->get_col_infos();
        if (cols.size() + 16 < cols.capacity()) {
            const char* ahead = reinterpret_cast<const char*>(cols.data() + cols.size() + 16);
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + sizeof(lp::column_info) - 1, 1);
        }
        storage->add_var(name_string(name));
    }
    return col;
}

void ibm_lp_parser::prefetch_bound_names() noexcept {
    // Words that begin as a name, up to about 1 KB of text ahead.
    const char* t = file_data.data();
    const size_t n = file_data.size();
    size_t p = std::max(bounds_ahead_, walk_offset_);
    const size_t stop = std::min(n, p + 1024);
    const lp::var_name_map& col_map = storage->get_var_map();
    while (p < stop) {
        while (p < n && !term_char(t[p], name_part)) ++p;
        const size_t b = p;
        while (p < n && term_char(t[p], name_part)) ++p;
        if (p > b && term_char(t[b], name_start))
            col_map.prefetch(
                lp::var_name_map::key_hash(std::string_view(t + b, std::min<size_t>(p - b, name_string::max_size()))));
    }
    bounds_ahead_ = p;
}

bool ibm_lp_parser::parse_file_data(const std::string& file_name) {
    const int64_t started = now_us();
    if (!load_data(file_name)) return false;
    position.reset();
    position.ok = true;
    section_ = lp_data_section::none;
    gathered_.clear();
    pending_name_.clear();
    pending_cmp_ = lp::ineq_type::unknown;
    row_map_.clear();
    storage->var_map().clear();
    current_row_.clear();
    current_row_index_ = static_cast<size_t>(-1);
    bounds_ahead_ = 0;
    objective_begin_ = 0;
    stop_pre_read();
    lazy_line_ = false;
    cut_seen_ = false;

    begin_walk();
    size_t begin = 0, end = 0;
    bool stop = false;
    while (!stop && next_line(begin, end)) {
        if (end == begin) continue;
        std::string_view line = set_line_view(begin, end);
        size_t p = 0;
        while (p < line.size() && is_blank(line[p])) ++p;
        if (p >= line.size()) continue;
        position.pos_in_line = p;
        if (line[p] == comment_char) continue;
        const size_t cut = line.find(comment_char, p);
        if (cut != npos) line = set_line_view(begin, begin + cut);
        {
            size_t q = p;
            while (q < line.size() && is_blank(line[q])) ++q;
            if (q >= line.size()) continue;
        }
        // Keyword line or content line.
        if (!is_blank(line[0])) {
            size_t w = 1;
            while (w < line.size() && line[w] != ':' && !is_blank(line[w])) ++w;
            size_t after = w;
            while (after < line.size() && is_blank(line[after])) ++after;
            if (!(after < line.size() && line[after] == ':')) {
                const std::string word = lower_text(std::string_view(line.data(), w));
                const keyword* found = nullptr;
                for (const keyword& k : keywords)
                    if (word == k.word) found = &k;
                if (found) {
                    if (found->sense >= 0) {
                        storage->set_maximization(found->sense == 1);
                        if (after < line.size()) {
                            storage->set_model_name(std::string(line.substr(after)));
                            if (show_load_info)
                                BH_LOG(logs::info, unit, "Model name from %s file = <%s>", format_name,
                                       storage->get_model_name());
                        }
                    }
                    set_new_data_section(word, found->section);
                    continue;
                }
            }
        }
        // Content line.
        name_string label;
        bool labelled = false;
        if (line.find(':', p) != npos) {
            size_t q = p;
            if (!get_next_word(label, line, q)) {
                BH_LOG(logs::warning, unit, "Line name not found! \t__ Info: %s", info());
                continue;
            }
            labelled = true;
            size_t r = q;
            while (r < line.size() && is_blank(line[r])) ++r;
            if (r < line.size() && line[r] == ':') q = r + 1;
            p = q;
            position.pos_in_line = p;
            if (has_gathered()) {
                if (section_ == lp_data_section::objective)
                    BH_LOG(logs::warning, unit,
                           "Objective text gathered before line %d is dropped: the label <%s> starts the objective "
                           "again. \t__ Info: %s",
                           static_cast<int>(position.line_number), label, info());
                else if (section_ == lp_data_section::constraints)
                    BH_LOG(logs::warning, unit,
                           "Constraint <%s> has no comparison before line %d: its text so far is dropped. \t__ Info: %s",
                           pending_name_, static_cast<int>(position.line_number), info());
            }
            clear_gathered();
        }
        switch (section_) {
            case lp_data_section::none:
                BH_LOG(logs::warning, unit,
                       "Line %d of %s file comes before any section keyword: it is skipped. \t__ Info: %s",
                       static_cast<int>(position.line_number), format_name, info());
                break;
            case lp_data_section::end:
                stop = true;
                break;
            case lp_data_section::objective: {
                if (labelled) {
                    storage->set_objective_name(label.to_string());
                    if (show_load_info)
                        BH_LOG(logs::info, unit, "   %s file : Objective function name = <%s> in line %d", format_name,
                               label, static_cast<int>(position.line_number));
                }
                const size_t c = find_cmp(line, p + 1);
                if (c != npos)
                    BH_LOG(logs::warning, unit, "Equal or inequality sign found in pos <%zd>. \t__ Info: %s",
                           static_cast<ptrdiff_t>(c), info());
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                if (!has_gathered()) objective_begin_ = begin;
                if (!take_pre_read(begin, begin + q)) gather(line.substr(std::min(q, line.size())));
                break;
            }
            case lp_data_section::constraints: {
                if (!has_gathered() && pending_name_.size() == 0) {
                    if (labelled)
                        pending_name_ = label;
                    else
                        pending_name_ =
                            format_message("r_%zd", static_cast<ptrdiff_t>(storage->get_row_count())).c_str();
                    // The row is entered when its comparison is read, some lines on.
                    row_map_.prefetch(lp::var_name_map::key_hash(pending_name_.view()));
                }
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                if (q >= line.size()) break;
                if (pending_cmp_ == lp::ineq_type::unknown &&
                    (take_pre_read_row(begin, begin + q) || take_pre_read(begin, begin + q)))
                    break;
                if (!parse_row(line, q)) {
                    position.error_text = "Constraint (row) parsing error";
                    position.ok = false;
                }
                break;
            }
            case lp_data_section::bounds: {
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                if (q >= line.size()) break;
                if (bounds_ahead_ < walk_offset_ + 512) prefetch_bound_names();
                if (!parse_bound(line, q)) {
                    position.error_text = "Bound parsing error";
                    position.ok = false;
                }
                break;
            }
            case lp_data_section::sos:
                break;
            default: {
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                if (q >= line.size()) break;
                if (!parse_var_type(section_, line, q)) {
                    position.error_text = format_message("Variable type parsing error: data section <%s>; line: <%s>",
                                                         get_section_name(section_), std::string(line))
                                              .to_string();
                    position.ok = false;
                }
                break;
            }
        }
    }
    // A statement the text ends inside of is not stored.
    if (section_ == lp_data_section::objective && has_gathered())
        BH_LOG(logs::warning, unit,
               "Objective of %s file has no section keyword after it (line %d): it is not read. \t__ Info: %s",
               format_name, static_cast<int>(position.line_number), info());
    else if (section_ == lp_data_section::constraints &&
             (has_gathered() || pending_cmp_ != lp::ineq_type::unknown || pending_name_.size() != 0))
        BH_LOG(logs::warning, unit,
               "Constraint <%s> is cut off at the end of %s file (line %d): it is not stored. \t__ Info: %s",
               pending_name_, format_name, static_cast<int>(position.line_number), info());
    sync_line();
    position.line_begin = file_data.size();
    stop_pre_read();
    prefault_wait();
    if (position.ok && cut_seen_) check_cut_names("+-*^<>=:[]", comment_char);
    const int64_t duration = now_us() - started;
    storage->update_objective_size(storage->get_col_count());
    storage->validate_data();
    const bool names_ok = storage->check_column_infos();
    if (!names_ok) BH_LOG(logs::warning, unit, "%s format: invalid column infos (column names are empty)", format_name);
    add_dummy_row();
    const size_t text_size = file_data.size();
    retire_.reset();
    release_text();
    BH_LOG(logs::notice, unit, " %s parser : {%s} parsed <%zd> cells (data size = %zd bytes). Parsing duration = %s",
           format_name, section_ == lp_data_section::end ? "OK" : "no <END>",
           static_cast<ptrdiff_t>(storage->get_cell_count()), static_cast<ptrdiff_t>(text_size),
           format_duration(static_cast<uint64_t>(duration)));
    return names_ok && position.ok && storage->get_row_count() != 0 && storage->get_col_count() != 0 &&
           storage->get_cell_count() != 0 && storage->get_objective_count() != 0;
}

void ibm_lp_parser::set_new_data_section(const std::string& word, lp_data_section section) {
    if (show_load_info)
        BH_LOG(logs::info, unit, "   %s file : tag <%s>[code=%d] in line %d", format_name, word,
               static_cast<int>(section), static_cast<int>(position.line_number));
    if (has_gathered() || pending_cmp_ != lp::ineq_type::unknown) {
        if (section_ == lp_data_section::objective && has_gathered()) {
            size_t equals = 0, n = 0, text_size = gathered_.size();
            count_signs(gathered_.data(), gathered_.data() + gathered_.size(), equals, n);
            for (const pending_line& l : pending_) {
                const line_record& r = pre_->parts[l.part].lines[l.line];
                n += r.count;
                text_size += r.end - r.content;
            }
            n = std::max<size_t>(n, 32);
            if (n < text_size + 32 && sys::can_reserve(n * (sizeof(lp::column_info) + 32))) {
                storage->var_map().reserve(2 * n);  // short probe runs: look-ups dominate the read
                storage->reserve_columns(n);
                prefault({{storage->get_col_infos().data(), n * sizeof(lp::column_info)}});
            }
            const name_string objective_name(storage->get_objective_name());
            if (!parse_full_expression(gathered_, objective_name, true)) {
                BH_LOG(logs::error, unit, "Error parsing objective function in %s file. \t__ Info: %s", format_name,
                       info());
                position.error_text = "Objective function parsing error";
                position.ok = false;
            }
        } else if (section_ == lp_data_section::constraints && pending_cmp_ != lp::ineq_type::unknown) {
            BH_LOG(logs::warning, unit, "Row <%s> has no right part before tag <%s>. \t__ Info: %s", pending_name_,
                   word, info());
            pending_cmp_ = lp::ineq_type::unknown;
            pending_name_.clear();
            position.ok = false;
        } else if (section_ == lp_data_section::constraints) {
            BH_LOG(logs::warning, unit,
                   "Constraint <%s> has no comparison before tag <%s> (line %d): its text is dropped. \t__ Info: %s",
                   pending_name_, word, static_cast<int>(position.line_number), info());
        }
        clear_gathered();
    }
    section_ = section;
    if (section == lp_data_section::objective || section == lp_data_section::constraints) {
        start_pre_read();
        if (section == lp_data_section::constraints) resolve_pre_read();
    } else {
        stop_pre_read();
    }
    if (section == lp_data_section::constraints) {
        const size_t from = walk_offset_;
        size_t to = file_data.find("ound", from);
        size_t n = 8;
        if (to != npos) {
            // Rows by their comparisons; cells by the signs between terms
            // (at most one term more than signs a row).
            size_t equals = 0, signs = 0;
            count_signs(file_data.data() + position.line_begin, file_data.data() + to, equals, signs);
            n = std::max<size_t>(8, equals);
            const size_t cells = signs + n;
            if (sys::can_reserve(cells * sizeof(lp::lp_storage::cell_type))) storage->reserve_cells(cells);
        }
        if (sys::can_reserve(n * (sizeof(lp::row_info) + 32))) {
            row_map_.reserve(n);
            storage->reserve_rows(n);
        }
        prefault({{storage->get_cells().data(), storage->get_cells().capacity() * sizeof(lp::lp_storage::cell_type)},
                  {storage->get_row_infos().data(), storage->get_row_infos().capacity() * sizeof(lp::row_info)}});
    }
}

bool ibm_lp_parser::parse_row(std::string_view line, size_t pos) {
    if (pending_cmp_ != lp::ineq_type::unknown) return complete_row(line, pos, pending_cmp_);
    const size_t c = find_cmp(line, pos);
    if (c == npos) {
        gather(line.substr(pos));
        return true;
    }
    lp::ineq_type type = lp::ineq_type::unknown;
    size_t after = 0;
    std::string run;
    const bool known = read_comparison(line, c, type, after, run);
    // The terms before the comparison are taken from the pre-read records
    // when they read as the text would: no range form.
    if (known && pre_ && c > pos && find_cmp(line, after) == npos) {
        const size_t at = static_cast<size_t>(line.data() - file_data.data());
        if (take_pre_read(at, at + pos, at + c)) {
            cmp_record_ = true;
            return right_part(line, after, type);
        }
    }
    // Pending lines stay records when the terms before the comparison read
    // the same apart: plain terms after a sign, or none; else they turn
    // back into text.
    if (!pending_.empty()) {
        bool apart = known && find_cmp(line, after) == npos;
        if (apart && c > pos) {
            size_t p = pos, name = 0, length = 0;
            double coef = 0.0;
            int k = line[pos] == '+' || line[pos] == '-' ? 0 : 2;
            while (k == 0) k = read_plain_term(line.data(), c, p, coef, name, length);
            apart = k == 1;
        }
        if (!apart) materialize_pending();
    }
    gathered_.append(line, pos, c - pos);
    if (!known) {
        BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run, info());
        return false;
    }
    // Range form: a number, a comparison, terms, the same comparison, a number.
    double first = 0.0;
    const size_t c2 = find_cmp(line, after);
    if (c2 != npos && nan_word(gathered_)) {
        report_unreadable_value(trim(gathered_), "range");
        return false;
    }
    if (c2 != npos && whole_number(gathered_, first)) {
        lp::ineq_type type2 = lp::ineq_type::unknown;
        size_t after2 = 0;
        std::string run2;
        if (!read_comparison(line, c2, type2, after2, run2) || type2 != type) {
            BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run2, info());
            return false;
        }
        double second = 0.0;
        if (!whole_number(std::string_view(line).substr(after2), second)) {
            if (nan_word(line.substr(after2)))
                report_unreadable_value(trim(line.substr(after2)), "range");
            else
                BH_LOG(logs::warning, unit, "Line has no right part. \t__ Info: %s", info());
            return false;
        }
        return complete_range_row(std::string(line.substr(after, c2 - after)), first, second, type);
    }
    return right_part(line, after, type);
}

bool ibm_lp_parser::right_part(std::string_view line, size_t after, lp::ineq_type type) {
    size_t r = after;
    while (r < line.size() && is_blank(line[r])) ++r;
    if (r >= line.size()) {
        pending_cmp_ = type;  // on the next line
        return true;
    }
    return complete_row(line, r, type);
}

bool ibm_lp_parser::create_row(lp::ineq_type type, double left, double right, size_t& row) {
    size_t existing = 0;
    if (!row_map_.try_insert(pending_name_.view(), storage->get_row_count(), existing)) {
        BH_LOG(logs::warning, unit, "Equation (row) name <%s> (index = %zd) is duplicated in %s file! \t__ Info: %s",
               pending_name_, static_cast<ptrdiff_t>(existing), format_name, info());
        return false;
    }
    row = storage->add_row_info(type, pending_name_);
    storage->set_row_borders(row, left, right);
    return true;
}

void ibm_lp_parser::flush_row(size_t row) {
    // Stable by column: a short row by insertion in place, a long one by
    // merging (which takes a buffer).
    const size_t terms = current_row_.size();
    if (terms <= 48) {
        // Keys of column and place, sorted as plain integers.
        uint64_t keys[48];
        double values[48];
        for (size_t k = 0; k < terms; ++k) {
            keys[k] = (static_cast<uint64_t>(current_row_[k].first) << 6) | k;
            values[k] = current_row_[k].second;
        }
        sort_keys(keys, terms);  // the keys are distinct: a stable order
        for (size_t k = 0; k < terms; ++k) current_row_[k] = {static_cast<size_t>(keys[k] >> 6), values[keys[k] & 63]};
    } else {
        std::stable_sort(
            current_row_.begin(), current_row_.end(),
            [](const std::pair<size_t, double>& a, const std::pair<size_t, double>& b) { return a.first < b.first; });
    }
    size_t kept = 0;
    for (size_t k = 0; k < current_row_.size(); ++k) {
        if (kept != 0 && current_row_[kept - 1].first == current_row_[k].first) {
            std::pair<size_t, double>& held = current_row_[kept - 1];
            BH_LOG(logs::warning, unit,
                   "Variable <%s> is duplicated in row <%s> of %s file: coefficients are summed (%s + %s). \t__ Info: "
                   "%s",
                   storage->get_var_name(held.first), storage->get_row_name(row), format_name, number_text(held.second),
                   number_text(current_row_[k].second), info());
            held.second += current_row_[k].second;
            continue;
        }
        if (kept != 0 && near_zero(current_row_[kept - 1].second)) --kept;  // a sum that cancels out
        current_row_[kept++] = current_row_[k];
    }
    if (kept != 0 && near_zero(current_row_[kept - 1].second)) --kept;
    current_row_.resize(kept);
    for (const auto& [col, value] : current_row_) storage->add_cell(row, col, value);
    current_row_.clear();
    current_row_index_ = static_cast<size_t>(-1);
    clear_gathered();
    pending_name_.clear();
}

bool ibm_lp_parser::complete_row(std::string_view line, size_t pos, lp::ineq_type type) {
    pending_cmp_ = lp::ineq_type::unknown;
    if (pos >= line.size()) {
        BH_LOG(logs::warning, unit, "Line has no right part. \t__ Info: %s", info());
        return false;
    }
    double left = 0.0, right = 0.0;
    const double value = leading_number(std::string_view(line).substr(pos));
    if (std::isnan(value)) {
        // "nan" reads as a number of no value: the row is refused.
        size_t e = pos;
        while (e < line.size() && !is_blank(line[e])) ++e;
        report_unreadable_value(line.substr(pos, e - pos), "right-hand side");
        return false;
    }
    row_borders(type, value, left, right);
    size_t row = 0;
    const bool created = create_row(type, left, right, row);
    if (cmp_record_) {
        cmp_record_ = false;
        if (!created && !pending_.empty()) {
            // A refused row keeps the terms of its comparison line as text.
            const pending_line l = pending_.back();
            pending_.pop_back();
            const text_part& part = pre_->parts[l.part];
            const line_record& r = part.lines[l.line];
            gathered_.assign(file_data, part.from + r.content, r.end - r.content);
        }
    }
    if (!created) return false;
    current_row_.clear();
    current_row_index_ = row;
    const name_string name = pending_name_;
    const bool ok = parse_full_expression(gathered_, name, false);
    flush_row(row);
    return ok;
}

bool ibm_lp_parser::complete_range_row(const std::string& terms, double first, double second, lp::ineq_type type) {
    double left = first, right = second;
    if (type == lp::ineq_type::greater_equal) std::swap(left, right);
    size_t row = 0;
    if (!create_row(type, left, right, row)) return false;
    current_row_.clear();
    current_row_index_ = row;
    const name_string name = pending_name_;
    std::string text = terms;
    const bool ok = parse_full_expression(text, name, false);
    flush_row(row);
    return ok;
}

bool ibm_lp_parser::parse_full_expression(std::string& text, const name_string& row_name, bool objective) {
    std::string saved_line;
    if (objective) {
        sync_line();
        saved_line.swap(line_buffer_);
        line_buffer_ = text;
        lazy_line_ = !pending_.empty();
        if (position.line_number > 0) --position.line_number;
    }
    double factor = 1.0;
    std::string quad;
    const size_t open = text.find('[');
    if (open != npos) {
        const size_t close = text.find(']', open + 1);
        if (close == npos) {
            BH_LOG(logs::warning, unit, "Symbol ']' after symbol '[' (pos = %zd) not found!",
                   static_cast<ptrdiff_t>(open));
        } else {
            if (close - open - 1 >= 3) quad = text.substr(open + 1, close - open - 1);
            size_t op = text.find('/', close + 1);
            if (op == npos) op = text.find('*', close + 1);
            size_t cut_end = close + 1;
            if (op != npos) {
                size_t e = op + 1;
                while (e < text.size() && (is_digit(text[e]) || text[e] == '.' || is_blank(text[e]))) ++e;
                const double number =
                    leading_number(std::string_view(text).substr(op + 1, e - op - 1));
                if (text[op] == '/') {
                    if (!near_zero(number)) factor = 1.0 / number;
                } else {
                    factor = number;
                }
                cut_end = e;
            }
            if (cut_end < text.size() && text[cut_end] == ']') ++cut_end;
            text.erase(open, cut_end - open);
        }
    }
    // Pending lines come first: their terms precede the text.
    bool ok = consume_pending(objective ? sink_kind::objective : sink_kind::cell, row_name);
    if (!parsing_expression(text, objective ? sink_kind::objective : sink_kind::cell, row_name, 1.0)) ok = false;
    if (!quad.empty()) {
        if (objective) {
            if (!parsing_expression(quad, sink_kind::quad, row_name, factor)) {
                BH_LOG(logs::error, unit, "Error parsing quadratic expression: \"%s\". Row name <%s>", quad, row_name);
                ok = false;
            }
        } else {
            BH_LOG(logs::warning, unit,
                   "Quadratic coefficients in constraint <%s> is not supported. Expression: \"%s\"", row_name, quad);
        }
    }
    if (objective) {
        lazy_line_ = false;
        line_buffer_.swap(saved_line);
        ++position.line_number;
    }
    return ok;
}

bool ibm_lp_parser::parsing_expression(const std::string& text, sink_kind sink, const name_string& row_name,
                                       double factor) {
    bool result = true;
    size_t pos = 0;
    while (true) {
        if (sink != sink_kind::quad && !plain_terms(text, pos, sink, row_name)) result = false;
        switch (general_term(text, pos, sink, row_name, factor, result)) {
            case 0:
                break;
            case 1:
                return result;
            default:
                return false;
        }
    }
}

bool ibm_lp_parser::plain_terms(const std::string& text, size_t& pos, sink_kind sink, const name_string& row_name) {
    struct plain_term {
        size_t name;
        size_t length;
        uint64_t hash;
        double coef;
    };
    // Terms read ahead of the one being added: the map bucket of each is
    // being loaded meanwhile, so that the cache misses overlap.
    constexpr size_t depth = 16;
    plain_term ahead[depth];
    size_t head = 0, count = 0;
    const char* t = text.data();
    const size_t n = text.size();
    const lp::var_name_map& col_map = storage->get_var_map();
    bool result = true;
    bool more = true;
    while (true) {
        while (more && count < depth) {
            size_t p = pos, s = 0, length = 0;
            double coef = 1.0;
            if (read_plain_term(t, n, p, coef, s, length) != 0) {
                more = false;
                break;
            }
            const uint64_t h = lp::var_name_map::key_hash(std::string_view(t + s, length));
            col_map.prefetch(h);
            ahead[(head + count++) % depth] = {s, length, h, coef};
            pos = p;
        }
        if (count == 0) break;
        const plain_term& u = ahead[head];
        head = (head + 1) % depth;
        --count;
        const std::string_view name(t + u.name, u.length);
        const bool taken = sink == sink_kind::objective ? add_objective_term(name, u.hash, u.coef)
                                                        : add_cell_term(row_name, name, u.hash, u.coef);
        result = result && taken;
    }
    return result;
}

int ibm_lp_parser::general_term(const std::string& text, size_t& pos, sink_kind sink, const name_string& row_name,
                                double factor, bool& result) {
    const size_t n = text.size();
    {
        while (pos < n && is_blank(text[pos])) ++pos;
        if (pos >= n) return 1;
        double sign = 1.0;
        if (text[pos] == '-') {
            sign = -1.0;
            ++pos;
        } else if (text[pos] == '+') {
            ++pos;
        }
        while (pos < n && is_blank(text[pos])) ++pos;
        const size_t start = pos;
        size_t end = start;
        while (end < n && text[end] != '+' && text[end] != '-') ++end;
        bool exponent = false;
        if (end < n && end >= start + 2 && (text[end - 1] == 'e' || text[end - 1] == 'E') &&
            (is_digit(text[end - 2]) || text[end - 2] == '.') && end + 1 < n && is_digit(text[end + 1])) {
            exponent = true;
            end = end + 1;
            while (end < n && text[end] != '+' && text[end] != '-') ++end;
        }
        if (end == start) {
            if (start < n) {
                BH_LOG(logs::error, unit, "Unexpected sign [%s] (pos: %zd) in expression \"%s\". \t__ Info: %s",
                       std::string(1, text[start]), static_cast<ptrdiff_t>(start), shown_text(text), info());
                // The last sign of the run is taken by the next term, as it
                // would be sign by sign: one message for the run.
                pos = start;
                for (size_t k = start; k < n && (text[k] == '+' || text[k] == '-' || is_blank(text[k])); ++k)
                    if (!is_blank(text[k])) pos = k;
                return 0;
            }
            return 1;
        }
        std::string_view term(text.data() + start, end - start);
        pos = end;
        size_t q = first_not_number_char(term);
        if (exponent && q != npos && (term[q] == 'e' || term[q] == 'E')) {
            // The number's exponent part ends at its digits: a name that
            // follows may itself begin with 'e' or 'E'.
            size_t k = q + 1;
            if (k < term.size() && (term[k] == '+' || term[k] == '-')) ++k;
            while (k < term.size() && is_digit(term[k])) ++k;
            while (k < term.size() && is_blank(term[k])) ++k;
            q = k < term.size() ? k : npos;
        }
        // A decimal comma in a number is refused; names may hold commas.
        const size_t comma = find_char(term, ',', 0);
        if (comma != npos && (q == npos || comma < q)) {
            BH_LOG(logs::error, unit, "Commas ',' are not allowed in variable names and numbers. (pos = %zd)",
                   static_cast<ptrdiff_t>(start + comma));
            return 2;
        }
        expr_unit u;
        size_t name_start = npos;
        if (q == npos) {
            u.coef = leading_number(term);
        } else if (q > 0 && (term[q] == 'e' || term[q] == 'E') && (is_digit(term[q - 1]) || term[q - 1] == '.')) {
            u.coef = leading_number(term.substr(0, q));
            if (end < n && (text[end] == '+' || text[end] == '-')) {
                size_t k = end + 1;
                while (k < n && is_digit(text[k])) ++k;
                if (k > end + 1) {
                    term = std::string_view(text.data() + start, k - start);
                    pos = k;
                }
            }
            size_t k = q + 1;
            while (k < term.size() && is_blank(term[k])) ++k;
            size_t digits_begin = k;
            if (k < term.size() && (term[k] == '+' || term[k] == '-')) ++k;
            size_t d = k;
            while (d < term.size() && is_digit(term[d])) ++d;
            if (d > k) {
                const double power = leading_number(term.substr(digits_begin, std::min<size_t>(d - digits_begin, 42)));
                if (u.coef != 0.0) u.coef *= std::pow(10.0, power);
                k = d;
            } else {
                k = q + 1;
            }
            while (k < term.size() && is_blank(term[k])) ++k;
            name_start = k < term.size() ? k : npos;
        } else if (q > 0) {
            size_t b = first_blank(term);
            if (b == npos) b = term.size();
            u.coef = leading_number(term.substr(0, b));
            name_start = q;
        } else {
            u.coef = 1.0;
            name_start = 0;
        }
        u.coef *= sign;
        // A number beyond the double range has no value here: the
        // expression is refused.
        if (!std::isfinite(u.coef) || (sink == sink_kind::quad && !std::isfinite(u.coef * factor))) {
            size_t e = name_start == npos ? term.size() : name_start;
            while (e > 0 && is_blank(term[e - 1])) --e;
            if (sink == sink_kind::cell)
                report_unreadable_value(term.substr(0, e), "constraint");
            else
                report_unreadable_value(term.substr(0, e), "objective", line_at(objective_begin_));
            return 2;
        }
        if (name_start == npos) {
            u.name1.clear();
            u.name2 = "_obj_c0";
        } else {
            size_t ne = name_start + 1;
            while (ne < term.size() && !is_blank(term[ne]) && term[ne] != '^' && term[ne] != '*') ++ne;
            const size_t caret = find_char(term, '^', name_start + 1);
            int power = 0;
            if (caret != npos) {
                size_t k = caret + 1;
                while (k < term.size() && is_blank(term[k])) ++k;
                if (k >= term.size() || !is_digit(term[k])) {
                    BH_LOG(logs::error, unit,
                           "Power of variable after symbol '^' (pos: %zd) is not a number. String \"%s\" \t__ Info: %s",
                           static_cast<ptrdiff_t>(caret), std::string(term), info());
                    return 2;
                }
                size_t ke = k;
                while (ke < term.size() && !is_blank(term[ke])) ++ke;
                bool err = false;
                power = string_to_int(std::string(term.substr(k, std::min<size_t>(ke - k, 42))), err);
                if (power != 2) {
                    BH_LOG(logs::error, unit,
                           "Power of variable (%d) is not equal to 2. String \"%s\" (pos: %zd) \t__ Info: %s", power,
                           std::string(term), static_cast<ptrdiff_t>(caret), info());
                    return 2;
                }
            }
            const size_t len = ne - name_start;
            if (len == 0) {
                BH_LOG(logs::error, unit, "Variable name in string \"%s\" is empty (pos: %zd)! \t__ Info: %s",
                       std::string(term), static_cast<ptrdiff_t>(name_start), info());
                return 2;
            }
            note_cut(len);
            if (len > name_string::max_size())
                BH_LOG(logs::warning, unit, "Variable name is too long (%d > %d limit): %s", static_cast<int>(len),
                       static_cast<int>(name_string::max_size()), std::string(term));
            u.name1.setn(term.data() + name_start,
                         static_cast<uint32_t>(std::min<size_t>(len, name_string::max_size())));
            check_var_name(u.name1);
            if (power == 2) {
                u.name2 = u.name1;
                if (term.find_first_not_of("0123456789*^ \t", ne) != npos)
                    BH_LOG(
                        logs::warning, unit,
                        "Too many variables in one item {%s} of %s file: <%s>^2 and {%s} (pos: %zd) are ignored. \t__ "
                        "Info: %s",
                        std::string(term), format_name, u.name1, std::string(term.substr(ne)),
                        static_cast<ptrdiff_t>(ne), info());
            } else if (ne < term.size()) {
                const size_t s2 = term.find_first_not_of("*^ \t", ne);
                if (s2 != npos) {
                    size_t e2 = term.find_first_of("*^ \t", s2);
                    if (e2 == npos) e2 = term.size();
                    const size_t len2 = e2 - s2;
                    note_cut(len2);
                    if (len2 > name_string::max_size())
                        BH_LOG(logs::warning, unit, "Second variable name is too long (%d > %d): %s",
                               static_cast<int>(len2), static_cast<int>(name_string::max_size()), std::string(term));
                    u.name2.setn(term.data() + s2,
                                 static_cast<uint32_t>(std::min<size_t>(len2, name_string::max_size())));
                    check_var_name(u.name2);
                    if (term.find_first_not_of("* \t", e2) != npos)
                        BH_LOG(logs::warning, unit,
                               "Too many variables in one item {%s} of %s file: <%s>, <%s> and {%s} (pos: %zd) are "
                               "ignored. \t__ Info: %s",
                               std::string(term), format_name, u.name1, u.name2, std::string(term.substr(e2)),
                               static_cast<ptrdiff_t>(e2), info());
                }
            }
        }
        bool taken = false;
        switch (sink) {
            case sink_kind::objective:
                taken = add_new_objective_item(u);
                break;
            case sink_kind::quad:
                u.coef *= factor;
                taken = add_new_quad_objective_item(u);
                break;
            case sink_kind::cell:
                taken = add_new_cell(row_name, u);
                break;
        }
        result = result && taken;
    }
    return 0;
}

void ibm_lp_parser::check_var_name(const name_string& name) {
    static const struct bad_table {
        bool bad[256] = {};
        bad_table() {
            for (const char* c = "^*[]<>=:/+-"; *c; ++c) bad[static_cast<unsigned char>(*c)] = true;
        }
    } table;
    const std::string_view v = name.view();
    for (size_t i = 0; i < v.size(); ++i) {
        if (table.bad[static_cast<unsigned char>(v[i])]) {
            BH_LOG(logs::warning, unit,
                   "Variable name <%s> has invalid character [%c] (pos: %d) for %s format. Name is used as is. \t__ "
                   "Info: %s",
                   name, v[i], static_cast<int>(i), format_name, info());
            return;
        }
    }
}

bool ibm_lp_parser::add_new_objective_item(const expr_unit& u) {
    if (u.name1.size() == 0) {
        storage->add_objective_offset(u.coef);
        return true;
    }
    if (u.name2.size() != 0) {
        if (u.name1 == u.name2)
            BH_LOG(logs::warning, unit,
                   "Objective item has squared variable <%s> outside [ ] brackets in %s file. Power is ignored. \t__ "
                   "Info: %s",
                   u.name1, format_name, info());
        else
            BH_LOG(
                logs::warning, unit,
                "Objective item has more than one variable: <%s> and <%s> outside [ ] brackets in %s file. Only <%s> "
                "is used. \t__ Info: %s",
                u.name1, u.name2, format_name, u.name1, info());
    }
    return add_objective_term(u.name1.view(), lp::var_name_map::key_hash(u.name1.view()), u.coef);
}

bool ibm_lp_parser::add_objective_term(std::string_view name, uint64_t h, double coef) {
    return add_objective_at(column_of(name, h), name, coef);
}

bool ibm_lp_parser::add_objective_at(size_t col, std::string_view name, double coef) {
    const double before = storage->get_objective_coef(col);
    if (before != 0.0) {
        if (lazy_line_) {
            // The message shows the objective's text as its line.
            lazy_line_ = false;
            std::string text;
            pending_text(text);
            line_buffer_.insert(0, text);
        }
        BH_LOG(logs::warning, unit, "Variable <%s> is duplicated in objective function! Prev coef = %f __ Info: %s",
               name_string(name), before, info());
        coef += before;
        if (near_zero(coef)) {
            // add_objective_item refuses a zero: the entry is cleared in place.
            storage->update_objective_size(col + 1);
            const_cast<lp::lp_storage::objective_type&>(storage->get_objective())[col] = 0.0;
            return true;
        }
    } else if (near_zero(coef)) {
        return true;
    }
    return storage->add_objective_item(col, coef);
}

bool ibm_lp_parser::add_new_quad_objective_item(const expr_unit& u) {
    if (near_zero(u.coef)) return true;
    if (u.name1.size() == 0) {
        storage->add_objective_offset(u.coef);
        return true;
    }
    if (u.name2.size() == 0) {
        BH_LOG(
            logs::warning, unit,
            "Quad item with variable <%s> inside [ ] brackets has no second variable in %s file. Item is skipped. \t__ "
            "Info: %s",
            u.name1, format_name, info());
        return false;
    }
    const size_t a = column_of(u.name1.view(), lp::var_name_map::key_hash(u.name1.view()));
    const size_t b = column_of(u.name2.view(), lp::var_name_map::key_hash(u.name2.view()));
    return storage->set_objective_quad_item(a, b, u.coef);
}

bool ibm_lp_parser::add_new_cell(const name_string& row_name, const expr_unit& u) {
    const size_t row = current_row_index_ != static_cast<size_t>(-1) ? current_row_index_ : find_row_index(row_name);
    if (row == static_cast<size_t>(-1)) {
        BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s", row_name,
               format_name, info());
        return false;
    }
    if (u.name1.size() == 0) {
        const lp::row_info& r = storage->get_row_info(row);
        storage->set_row_borders(row, r.get_left_border() - u.coef, r.get_right_border() - u.coef);
        return true;
    }
    if (u.name2.size() != 0) {
        if (u.name1 == u.name2)
            BH_LOG(logs::warning, unit,
                   "Item of row <%s> has squared variable <%s> in %s file. Quadratic constraints are not supported, "
                   "power is ignored. \t__ Info: %s",
                   row_name, u.name1, format_name, info());
        else
            BH_LOG(
                logs::warning, unit,
                "Item of row <%s> has more than one variable: <%s> and <%s> in %s file. Only <%s> is used. \t__ Info: "
                "%s",
                row_name, u.name1, u.name2, format_name, u.name1, info());
    }
    return add_cell_term(row_name, u.name1.view(), lp::var_name_map::key_hash(u.name1.view()), u.coef);
}

bool ibm_lp_parser::add_cell_term(const name_string& row_name, std::string_view name, uint64_t h, double coef) {
    if (current_row_index_ == static_cast<size_t>(-1) && find_row_index(row_name) == static_cast<size_t>(-1)) {
        BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s", row_name,
               format_name, info());
        return false;
    }
    const size_t col = column_of(name, h);
    if (!near_zero(coef)) current_row_.emplace_back(col, coef);
    return true;
}

bool ibm_lp_parser::add_cell_at(const name_string& row_name, size_t col, double coef) {
    if (current_row_index_ == static_cast<size_t>(-1) && find_row_index(row_name) == static_cast<size_t>(-1)) {
        BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s", row_name,
               format_name, info());
        return false;
    }
    if (near_zero(coef)) return true;
    // Terms gather unsorted; repeated columns are summed when the row is
    // flushed, so that a long row costs a sort and not a quadratic insert.
    current_row_.emplace_back(col, coef);
    return true;
}

bool ibm_lp_parser::parse_bound(std::string_view line, size_t pos) {
    size_t w = pos + 1;
    while (w < line.size() && !is_blank(line[w])) ++w;
    const size_t c = find_cmp(line, pos + 1);
    if (c == npos) {
        const name_string token1(std::string_view(line).substr(pos, w - pos));
        size_t r = w, e = line.size();
        while (r < e && is_blank(line[r])) ++r;
        while (e > r && is_blank(line[e - 1])) --e;  // trailing blanks are blanks
        if (r < e && same_lower(line.substr(r, e - r), "free"))
            return add_bound_info(lp::ineq_type::unknown, token1, lp::lp_inf);
        return false;
    }
    const size_t e1 = std::min(w, c);
    const name_string token1(std::string_view(line).substr(pos, e1 - pos));
    lp::ineq_type type1 = lp::ineq_type::unknown;
    size_t after = 0;
    std::string run;
    const bool ok1 = read_comparison(line, c, type1, after, run);
    size_t t2 = after;
    while (t2 < line.size() && is_blank(line[t2])) ++t2;
    if (t2 >= line.size()) {
        BH_LOG(logs::warning, unit, "Line <bounds> has no right part. \t__ Info: %s", info());
        return false;
    }
    if (!ok1) {
        BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run, info());
        return false;
    }
    size_t e2 = t2;
    while (e2 < line.size() && !is_blank(line[e2]) && !is_cmp(line[e2])) ++e2;
    const name_string token2(std::string_view(line).substr(t2, e2 - t2));
    bool result = add_bound(type1, token1, token2);
    const size_t c2 = find_cmp(line, e2);
    if (c2 == npos) return result;
    lp::ineq_type type2 = lp::ineq_type::unknown;
    size_t after2 = 0;
    const bool ok2 = read_comparison(line, c2, type2, after2, run);
    size_t t3 = after2;
    while (t3 < line.size() && is_blank(line[t3])) ++t3;
    if (t3 >= line.size()) {
        BH_LOG(logs::warning, unit, "Line <bounds> has no second right part. \t__ Info: %s", info());
        return false;
    }
    if (!ok2) {
        BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run, info());
        return false;
    }
    size_t e3 = t3;
    while (e3 < line.size() && !is_blank(line[e3])) ++e3;
    const name_string token3(std::string_view(line).substr(t3, e3 - t3));
    return add_bound(type2, token2, token3) && result;
}

bool ibm_lp_parser::add_bound(lp::ineq_type type, const name_string& left, const name_string& right) {
    // "nan" is no value and no name a bound may hold.
    for (const name_string* side : {&left, &right}) {
        if (nan_word(side->view())) {
            report_unreadable_value(side->view(), "bounds");
            return false;
        }
    }
    double lv = 0.0, rv = 0.0;
    const bool left_value = read_bound_value(left, lv);
    const bool right_value = read_bound_value(right, rv);
    switch (type) {
        case lp::ineq_type::equality:
            if (!left_value && right_value) return add_bound_info(lp::ineq_type::equality, left, rv);
            return false;
        case lp::ineq_type::less_equal:
            if (!left_value && right_value) return add_bound_info(lp::ineq_type::less_equal, left, rv);
            if (left_value && !right_value) return add_bound_info(lp::ineq_type::greater_equal, right, lv);
            return false;
        case lp::ineq_type::greater_equal:
            if (!left_value && right_value) return add_bound_info(lp::ineq_type::greater_equal, left, rv);
            if (left_value && !right_value) return add_bound_info(lp::ineq_type::less_equal, right, lv);
            return false;
        default:
            return false;
    }
}

bool ibm_lp_parser::read_bound_value(const name_string& token, double& value) const {
    const std::string_view v = token.view();
    if (same_lower(v, "inf") || same_lower(v, "+inf") || same_lower(v, "infinity") || same_lower(v, "+infinity")) {
        value = lp::lp_inf;
        return true;
    }
    if (same_lower(v, "-inf") || same_lower(v, "-infinity")) {
        value = -lp::lp_inf;
        return true;
    }
    for (char c : token.view()) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 65 && u <= 127 && c != 'e' && c != 'E') {
            value = 0.0;
            return false;
        }
    }
    if (quick_decimal(v.data(), v.data() + v.size(), value)) return true;
    // A decimal beyond the double range is an infinite bound.
    return read_number_text(v, value) != number_read::none;
}

bool ibm_lp_parser::add_bound_info(lp::ineq_type type, const name_string& name, double value) {
    const size_t col = find_column_index(name);
    if (col == static_cast<size_t>(-1)) {
        BH_LOG(
            logs::warning, unit,
            "Variable <%s> of section <%s> is not used in the objective function or in constraints of %s file: bound "
            "is skipped. \t__ Info: %s",
            name, "bounds", format_name, info());
        return true;
    }
    if (value >= 1e20)
        value = lp::lp_inf;
    else if (value <= -1e20)
        value = -lp::lp_inf;
    lp::column_info& c = storage->col_info(col);
    switch (type) {
        case lp::ineq_type::equality:
            c.set_var_bound(value, value);
            return true;
        case lp::ineq_type::less_equal:
            c.set_upper_var_bound(value);
            return true;
        case lp::ineq_type::greater_equal:
            c.set_lower_var_bound(value);
            return true;
        case lp::ineq_type::unknown:
            c.set_var_bound(-lp::lp_inf, lp::lp_inf);
            return true;
        default:
            return false;
    }
}

bool ibm_lp_parser::parse_var_type(lp_data_section section, std::string_view line, size_t pos) {
    lp::var_type type = lp::var_type::floating;
    switch (section) {
        case lp_data_section::integers:
        case lp_data_section::generals:
            type = lp::var_type::integer;
            break;
        case lp_data_section::binaries:
            type = lp::var_type::binary;
            break;
        case lp_data_section::semi_continuous:
            type = lp::var_type::semi;
            break;
        case lp_data_section::semi_integer:
            type = lp::var_type::semi_int;
            break;
        default:
            BH_LOG(logs::warning, unit, "Unknown data section <%d>. \t__ Info: %s", static_cast<int>(section), info());
            return false;
    }
    name_string word;
    size_t p = pos;
    while (true) {
        while (p < line.size() && (is_blank(line[p]) || line[p] == ':')) ++p;
        if (!get_next_word(word, line, p)) break;
        const size_t col = find_column_index(word);
        if (col == static_cast<size_t>(-1)) {
            BH_LOG(logs::warning, unit,
                   "Variable <%s> of section <%s> is not used in the objective function or in constraints of %s file: "
                   "type is skipped. \t__ Info: %s",
                   word, get_section_name(section), format_name, info());
            continue;
        }
        lp::column_info& c = storage->col_info(col);
        switch (type) {
            case lp::var_type::integer:
                c.set_integer();
                break;
            case lp::var_type::binary:
                c.set_binary();
                break;
            case lp::var_type::semi:
                c.set_semi();
                break;
            case lp::var_type::semi_int:
                c.set_semi_int();
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace bh::vorn
