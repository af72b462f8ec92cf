#include "lp/formats/mps_parser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/lp_number_text.h"
#include "framework/clock.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/thread_pool.h"

namespace bh::vorn {

namespace {

constexpr auto unit = logs::unit_vorn;

inline bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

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

std::string upper_text(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

lp::ineq_type row_type_of(char c) noexcept {
    switch (c) {
        case 'E':
        case 'e':
            return lp::ineq_type::equality;
        case 'L':
        case 'l':
            return lp::ineq_type::less_equal;
        case 'G':
        case 'g':
            return lp::ineq_type::greater_equal;
        case 'N':
        case 'n':
            return lp::ineq_type::objective;
        default:
            return lp::ineq_type::unknown;
    }
}

// Marker word without its quotes and brackets, upper-cased.
std::string strip_marker(std::string_view w) {
    size_t b = 0, e = w.size();
    while (b < e && std::strchr("{([\"'", w[b]) != nullptr) ++b;
    while (e > b && std::strchr("'\"])}", w[e - 1]) != nullptr) --e;
    return upper_text(w.substr(b, e - b));
}

inline num_string g_text(double v) {
    return lp::value_to_string(v, "%g");
}

// The same as text.find(needle, from). The search runs on the needle's
// second character: section names begin with letters that start row names
// too.
size_t find_text(const std::string& text, const char* needle, size_t from) noexcept {
    const size_t n = std::strlen(needle);
    if (n < 2) return text.find(needle, from);
    const char* t = text.data();
    const size_t size = text.size();
    for (size_t p = from + 1; p - 1 + n <= size; ++p) {
        const void* hit = std::memchr(t + p, needle[1], size - p);
        if (!hit) break;
        p = static_cast<size_t>(static_cast<const char*>(hit) - t);
        if (p - 1 + n <= size && std::memcmp(t + p - 1, needle, n) == 0) return p - 1;
    }
    return std::string::npos;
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

// Lines with a word in text[from, to) and changes of the first word from
// line to line (the first line's word counts as one), with the first and
// the last of these words.
struct line_counts {
    size_t lines = 0;
    size_t changes = 0;
    std::string_view first;
    std::string_view last;
};

line_counts count_lines(const char* text, size_t from, size_t to) noexcept {
    line_counts c;
    for (size_t p = from; p < to;) {
        const size_t e = find_line_feed(text, p, to);
        size_t b = p;
        while (b < e && is_blank(text[b])) ++b;
        size_t w = b;
        while (w < e && !is_blank(text[w]) && text[w] != '\r') ++w;
        if (w > b) {
            const std::string_view word(text + b, w - b);
            if (c.lines++ == 0) c.first = word;
            if (!same_text(word, c.last)) {
                ++c.changes;
                c.last = word;
            }
        }
        p = e + 1;
    }
    return c;
}

// Byte kinds of the COLUMNS scan: 0 word, 1 blank, 2 line end.
constexpr std::array<uint8_t, 256> byte_kinds = [] {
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

}  // namespace

mps_parser::mps_parser() {
    format_name = "MPS";
    comment_char = '*';
}


void mps_parser::clear_read_state() {
    row_map_.clear();
    if (storage) storage->var_map().clear();
    ignored_rows_.clear();
    applied_ranges_.clear();
    rhs_filter_.clear();
    ranges_filter_.clear();
    bounds_filter_.clear();
    offset_set_ = false;
    lower_record_.clear();
    bound_record_.clear();
    last_column_ = no_row;
    section_ = mps_data_section::none;
    zero_cell_count_ = 0;
    integer_mode_ = false;
    objname_given_ = false;
    ranges_seen_ = false;
    stop_ = false;
    refused_ = false;
    doubt_line_ = 0;
    stored_records_ = 0;
    int_markers_ = 0;
    ahead_ = 0;
    ahead_lines_ = 0;
    ahead_column_ = std::string_view();
    columns_run_.reset();
}

size_t mps_parser::words_from(std::string_view line, size_t pos) const noexcept {
    size_t n = 0;
    if (fixed_line_) {
        for (uint32_t k = 0; k < fixed_count_; ++k) n += fixed_begin_[k] >= pos;
        return n;
    }
    const size_t size = line.size();
    while (pos < size) {
        while (pos < size && is_blank(line[pos])) ++pos;
        if (pos >= size) break;
        ++n;
        while (pos < size && !is_blank(line[pos])) ++pos;
    }
    return n;
}

bool mps_parser::split_fixed_line(std::string_view line, mps_data_section section) noexcept {
    fixed_count_ = 0;
    size_t length = line.size();
    while (length > 0 && line[length - 1] == ' ') --length;
    if (length > 61 || line.find('\t') != std::string_view::npos) return false;
    for (size_t gap : {0, 3, 12, 13, 22, 23})
        if (gap < length && line[gap] != ' ') return false;
    auto add = [this](size_t b, size_t e) {
        fixed_begin_[fixed_count_] = static_cast<uint32_t>(b);
        fixed_end_[fixed_count_++] = static_cast<uint32_t>(e);
    };
    // The field of the columns [from, to) without its blanks; false when empty.
    auto field = [&line, length, &add](size_t from, size_t to) {
        size_t b = std::min(from, length), e = std::min(to, length);
        while (b < e && line[b] == ' ') ++b;
        while (e > b && line[e - 1] == ' ') --e;
        if (b == e) return false;
        add(b, e);
        return true;
    };
    // Blank-separated tokens from column 25 on.
    size_t tb[8], te[8], tokens = 0;
    for (size_t i = 24; i < length && tokens < 8;) {
        while (i < length && line[i] == ' ') ++i;
        if (i >= length) break;
        tb[tokens] = i;
        while (i < length && line[i] != ' ') ++i;
        te[tokens++] = i;
    }
    switch (section) {
        case mps_data_section::rows:
            return length <= 12 && field(1, 3) && field(4, 12);
        case mps_data_section::bounds:
            if (!field(1, 3)) return false;
            field(4, 12);  // the set name may be blank
            return field(14, 22) && tokens <= 1 && (tokens == 0 || (add(tb[0], te[0]), true));
        case mps_data_section::quadobj:
            return length > 1 && line[1] == ' ' && line[2] == ' ' && field(4, 12) && field(14, 22) && tokens == 1 &&
                   (add(tb[0], te[0]), true);
        case mps_data_section::columns:
        case mps_data_section::rhs:
        case mps_data_section::ranges: {
            if (length > 1 && (line[1] != ' ' || (length > 2 && line[2] != ' '))) return false;
            if (!field(4, 12) && section == mps_data_section::columns) return false;
            if (!field(14, 22) || tokens == 0 || tokens == 2 || tokens == 8) return false;
            add(tb[0], te[0]);
            if (section == mps_data_section::columns && line[fixed_begin_[fixed_count_ - 2]] == '\'') return true;
            if (tokens == 1) return true;
            // A second (row, value) pair: the row name runs from the second
            // token to the token before the last, blanks included.
            if (te[tokens - 2] - tb[1] > 8) return false;
            add(tb[1], te[tokens - 2]);
            add(tb[tokens - 1], te[tokens - 1]);
            return true;
        }
        default:
            return false;
    }
}

bool mps_parser::text_in_fixed_layout() {
    const char* text = file_data.data();
    const size_t size = file_data.size();
    mps_data_section section = mps_data_section::none;
    for (size_t p = 0; p < size;) {
        size_t e = p;
        while (e < size && text[e] != '\n' && text[e] != '\r' && text[e] != '\0') ++e;
        const std::string_view line(text + p, e - p);
        p = e + 1;
        size_t first = 0;
        while (first < line.size() && is_blank(line[first])) ++first;
        if (first >= line.size() || line[first] == '*' || line.substr(first, 2) == "//") continue;
        if (first == 0) {
            size_t w = 0;
            while (w < line.size() && !is_blank(line[w])) ++w;
            const std::string word = upper_text(line.substr(0, w));
            static const std::pair<const char*, mps_data_section> headers[] = {
                {"NAME", mps_data_section::none},        {"OBJNAME", mps_data_section::objname},
                {"OBJSENSE", mps_data_section::objsense}, {"ROWS", mps_data_section::rows},
                {"COLUMNS", mps_data_section::columns},   {"RHS", mps_data_section::rhs},
                {"RANGES", mps_data_section::ranges},     {"BOUNDS", mps_data_section::bounds},
                {"QUADOBJ", mps_data_section::quadobj},   {"QMATRIX", mps_data_section::quadobj},
                {"SOS", mps_data_section::sos},           {"ENDATA", mps_data_section::endata}};
            bool known = false;
            for (const auto& [name, value] : headers) {
                if (word != name) continue;
                known = true;
                if (word != "NAME") section = value;
            }
            if (!known) return false;
            if (section == mps_data_section::endata) return true;
            continue;
        }
        switch (section) {
            case mps_data_section::rows:
            case mps_data_section::columns:
            case mps_data_section::rhs:
            case mps_data_section::ranges:
            case mps_data_section::bounds:
            case mps_data_section::quadobj:
                if (!split_fixed_line(line, section)) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

mps_parser::value_field mps_parser::read_value(double& value, std::string_view line, size_t& pos, bool infinity,
                                               const char* section) {
    bool error = false;
    const bool ok = position.ok;
    if (read_double_token(value, line, pos, error)) {
        if (std::isfinite(value)) return value_field::read;
        // A NaN the decimal conversion took ("nan(...)"): the token ends at pos.
        size_t b = pos;
        while (b > 0 && !is_blank(line[b - 1])) --b;
        refuse_value(line.substr(b, pos - b), section);
        return value_field::refused;
    }
    if (!error) return value_field::none;
    const size_t b = static_cast<size_t>(position.pos_in_line);
    size_t e = b;
    while (e < line.size() && !is_blank(line[e])) ++e;
    const std::string_view token = line.substr(b, e - b);
    const number_read kind = read_number_text(token, value);
    if (kind == number_read::finite || (kind == number_read::infinite && infinity)) {
        // A decimal of more than 19 digits, below the double range, or an
        // infinity where one is meant: read.
        position.error_text.clear();
        position.ok = ok;
        pos = e;
        return value_field::read;
    }
    value = 0.0;
    refuse_value(token, section);
    return value_field::refused;
}

void mps_parser::refuse_value(std::string_view token, const char* section) {
    report_unreadable_value(token, section);
    refused_ = true;
    stop_ = true;
    note_doubt();
}

size_t mps_parser::find_row_index(std::string_view name, uint64_t h) const noexcept {
    const size_t i = row_map_.find(name, h);
    if (i != lp::no_index) return i;
    for (const name_string& n : ignored_rows_)
        if (n.view() == name) return ignored_row;
    return no_row;
}

size_t mps_parser::find_column_index(const name_string& name) const noexcept {
    const size_t i = storage->get_var_map().find(name.view());
    return i == lp::no_index ? no_row : i;
}

bool mps_parser::next_word(std::string_view& word, std::string_view line, size_t& pos) const noexcept {
    const size_t n = line.size();
    if (fixed_line_) {
        for (uint32_t k = 0; k < fixed_count_; ++k)
            if (fixed_begin_[k] >= pos) {
                word = line.substr(fixed_begin_[k],
                                   std::min<size_t>(fixed_end_[k] - fixed_begin_[k], name_string::max_size()));
                pos = fixed_end_[k];
                return true;
            }
        pos = n;
        word = std::string_view();
        return false;
    }
    size_t i = pos;
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) {
        pos = n;
        word = std::string_view();
        return false;
    }
    const size_t b = i;
    while (i < n && !is_blank(line[i])) ++i;
    note_cut(i - b);
    word = line.substr(b, std::min<size_t>(i - b, name_string::max_size()));
    pos = i;
    return true;
}

void mps_parser::prefetch_ahead(bool bounds) noexcept {
    constexpr size_t batch = 16, low = 4;
    if (ahead_lines_ != 0) --ahead_lines_;
    if (ahead_ < walk_offset_) {
        ahead_ = walk_offset_;
        ahead_lines_ = 0;
    }
    if (ahead_lines_ > low) return;
    const char* text = file_data.data();
    const size_t size = file_data.size();
    auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    uint64_t rows[2 * batch], columns[batch];
    size_t row_count = 0, column_count = 0;
    size_t p = ahead_;
    for (size_t line = 0; line < batch && p < size; ++line) {
        for (int field = 0; field < 4; ++field) {
            while (p < size && is_blank(text[p])) ++p;
            if (p >= size || byte(p) <= '\r') break;
            const size_t b = p;
            while (p < size && byte(p) > ' ') ++p;
            const std::string_view w(text + b, std::min<size_t>(p - b, name_string::max_size()));
            if (bounds) {
                if (field == 2) columns[column_count++] = lp::var_name_map::key_hash(w);
            } else if (field == 0) {
                if (!same_text(w, ahead_column_)) columns[column_count++] = lp::var_name_map::key_hash(w);
                ahead_column_ = w;
            } else if (field != 2) {
                rows[row_count++] = lp::var_name_map::key_hash(w);
            }
        }
        const void* lf = p < size ? std::memchr(text + p, '\n', size - p) : nullptr;
        p = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text) + 1 : size;
        ++ahead_lines_;
    }
    ahead_ = p;
    for (size_t k = 0; k < row_count; ++k) row_map_.prefetch(rows[k]);
    const lp::var_name_map& col_map = storage->get_var_map();
    for (size_t k = 0; k < column_count; ++k) col_map.prefetch(columns[k]);
}

bool mps_parser::get_next_word(name_string& word, std::string_view line, size_t& pos) const {
    if (fixed_line_) {
        std::string_view w;
        const bool found = next_word(w, line, pos);
        if (found)
            word.setn(w.data(), static_cast<uint32_t>(w.size()));
        else
            word.clear();
        return found;
    }
    const size_t n = line.size();
    size_t i = pos;
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) {
        pos = n;
        word.clear();
        return false;
    }
    const size_t b = i;
    while (i < n && !is_blank(line[i])) ++i;
    note_cut(i - b);
    word.setn(line.data() + b, static_cast<uint32_t>(std::min<size_t>(i - b, name_string::max_size())));
    pos = i;
    return true;
}

bool mps_parser::add_row(const name_string& name, lp::ineq_type type) {
    if (type == lp::ineq_type::objective) {
        const size_t existing = row_map_.find(name.view());
        if (existing != lp::no_index) {
            note_doubt();
            BH_LOG(logs::warning, unit,
                   "Equation (row) name <%s> (index = %zd) is duplicated in %s file! \t__ Info: %s", name,
                   static_cast<ptrdiff_t>(existing), format_name, info());
            return false;
        }
        for (const name_string& n : ignored_rows_) {
            if (n == name) {
                BH_LOG(logs::warning, unit,
                       "Equation (row) name <%s> is duplicated in set of <ignored row names> in %s file! \t__ Info: %s",
                       name, format_name, info());
                return true;
            }
        }
        ignored_rows_.push_back(name);
        return true;
    }
    size_t existing = 0;
    if (!row_map_.try_insert(name.view(), storage->get_row_count(), existing)) {
        note_doubt();
        BH_LOG(logs::warning, unit, "Equation (row) name <%s> (index = %zd) is duplicated in %s file! \t__ Info: %s",
               name, static_cast<ptrdiff_t>(existing), format_name, info());
        return false;
    }
    const size_t row = storage->add_row_info(type, name);
    switch (type) {
        case lp::ineq_type::equality:
            storage->set_row_borders(row, 0.0, 0.0);
            break;
        case lp::ineq_type::less_equal:
            storage->set_row_borders(row, -lp::lp_inf, 0.0);
            break;
        case lp::ineq_type::greater_equal:
            storage->set_row_borders(row, 0.0, lp::lp_inf);
            break;
        default:
            break;
    }
    return true;
}

size_t mps_parser::find_or_add_var(std::string_view name, uint64_t h, bool hashed, bool integer_mode, bool& existed) {
    size_t col = no_row;
    if (last_column_ != no_row && same_text(storage->col_info(last_column_).get_name().view(), name)) {
        col = last_column_;
        existed = true;
    } else {
        if (!hashed) h = lp::var_name_map::key_hash(name);
        const bool inserted = storage->var_map().try_insert(name, h, storage->get_col_count(), col);
        if (inserted) {
            storage->add_var(name_string(name));
            existed = false;
        } else {
            existed = true;
            BH_LOG(logs::warning, unit,
                   "Column <%s> (index = %zd) of %s file is repeated: records of one column must not be split by other "
                   "columns. \t__ Info: %s",
                   name_string(name), static_cast<ptrdiff_t>(col), format_name, info());
        }
    }
    last_column_ = col;
    if (integer_mode) {
        lp::column_info& c = storage->col_info(col);
        if (!c.is_integer()) {
            if (existed)
                BH_LOG(logs::warning, unit,
                       "Column <%s> of %s file has records outside and inside the <%s> pair: column is integer. \t__ "
                       "Info: %s",
                       name_string(name), format_name, "MARKER", info());
            c.set_integer();
        }
    }
    return col;
}

bool mps_parser::add_new_cell(std::string_view row, uint64_t row_hash, std::string_view column, uint64_t column_hash,
                              bool column_hashed, double value, bool integer_mode) {
    bool existed = false;
    const size_t col = get_new_var(column, column_hash, column_hashed, integer_mode, existed);
    if (near_zero(value)) {
        ++zero_cell_count_;
        if (verbose_mode) report_zero_cell(row, column);
        return false;
    }
    if (same_text(row, storage->get_objective_name())) return storage->add_objective_item(col, value);
    const size_t r = find_row_index(row, row_hash);
    if (r == ignored_row) return true;
    if (r == no_row) {
        report_missing_row(row);
        return false;
    }
    return storage->add_cell(r, col, value);
}

void mps_parser::report_zero_cell(std::string_view row, std::string_view column) {
    BH_LOG(logs::warning, unit,
           "Value of cell with {row name <%s>; column name <%s> } in %s file is zero! (Total zero cells = %zd) "
           "\t__ Info: %s",
           name_string(row), name_string(column), format_name, static_cast<ptrdiff_t>(zero_cell_count_), info());
}

void mps_parser::report_missing_row(std::string_view row) {
    BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s",
           name_string(row), format_name, info());
}

bool mps_parser::add_bound_info(const std::string& type, const name_string& column, double value, bool has_value) {
    const size_t col = find_column_index(column);
    if (col == no_row) return false;
    const std::string t = upper_text(type);
    enum { lo, up, fx, fr, mi, pl, bv, li, ui, sc, si, bad } k = bad;
    static const char* const names[] = {"LO", "UP", "FX", "FR", "MI", "PL", "BV", "LI", "UI", "SC", "SI"};
    for (int i = 0; i < 11; ++i)
        if (t == names[i]) k = static_cast<decltype(k)>(i);
    if (k == bad) {
        BH_LOG(logs::warning, unit, "Unknown bound type <%s> for variable <%s> in %s file! \t__ Info: %s", type, column,
               format_name, info());
        return false;
    }
    const bool needs = k == lo || k == up || k == fx || k == li || k == ui || k == sc || k == si;
    if (needs && !has_value) {
        BH_LOG(logs::warning, unit, "Bound type <%s> for variable <%s> requires a value in %s file! \t__ Info: %s",
               type, column, format_name, info());
        return false;
    }
    if (value >= 1e20)
        value = lp::lp_inf;
    else if (value <= -1e20)
        value = -lp::lp_inf;
    if (lower_record_.size() < storage->get_col_count()) {
        lower_record_.resize(storage->get_col_count(), 0);
        bound_record_.resize(storage->get_col_count(), 0);
    }
    const bool had_lower = lower_record_[col] != 0;
    if (k == lo || k == fx || k == fr || k == mi || k == bv || k == li) lower_record_[col] = 1;
    bound_record_[col] = 1;
    lp::column_info& c = storage->col_info(col);
    switch (k) {
        case lo:
            c.set_lower_var_bound(value);
            break;
        case up:
            c.set_upper_var_bound(value);
            if (value < 0.0 && !had_lower) {
                c.set_lower_var_bound(-lp::lp_inf);
                BH_LOG(
                    logs::warning, unit,
                    "Negative upper bound <%s> of variable <%s> has no lower bound in %s file: lower bound is set to "
                    "-inf. \t__ Info: %s",
                    g_text(value), column, format_name, info());
            }
            break;
        case fx:
            c.set_var_bound(value, value);
            break;
        case fr:
            c.set_var_bound(-lp::lp_inf, lp::lp_inf);
            break;
        case mi:
            c.set_lower_var_bound(-lp::lp_inf);
            break;
        case pl:
            c.set_upper_var_bound(lp::lp_inf);
            break;
        case bv:
            c.set_binary();
            break;
        case li:
            c.set_lower_var_bound(value);
            c.set_integer();
            break;
        case ui:
            c.set_upper_var_bound(value);
            c.set_integer();
            break;
        case sc:
            c.set_upper_var_bound(value);
            c.set_semi();
            break;
        case si:
            c.set_upper_var_bound(value);
            c.set_semi_int();
            break;
        default:
            break;
    }
    return true;
}

void mps_parser::set_row_rhs_value(size_t row, double v) {
    const lp::row_info& r = storage->get_row_info(row);
    const double current =
        r.get_ineq_type() == lp::ineq_type::greater_equal ? r.get_left_border() : r.get_right_border();
    if (current != 0.0 && std::isfinite(current))
        BH_LOG(logs::warning, unit,
               "Row <%s> (index = %zd) has more than one %s record in %s file. Value <%s> is replaced by <%s>. \t__ "
               "Info: %s",
               r.get_name(), static_cast<ptrdiff_t>(row), "RHS", "MPS", g_text(current), g_text(v), info());
    switch (r.get_ineq_type()) {
        case lp::ineq_type::equality:
            storage->set_row_borders(row, v, v);
            break;
        case lp::ineq_type::less_equal:
            storage->set_row_borders(row, -lp::lp_inf, v);
            break;
        case lp::ineq_type::greater_equal:
            storage->set_row_borders(row, v, lp::lp_inf);
            break;
        default:
            break;
    }
    auto it = applied_ranges_.find(row);
    if (it != applied_ranges_.end()) storage->set_row_range(row, it->second);
}

void mps_parser::set_objective_offset_from_rhs(const name_string& name, double v) {
    if (offset_set_)
        BH_LOG(logs::warning, unit,
               "%s file has more than one <%s> record for the objective row <%s>. Constant <%s> is replaced by <%s>. "
               "\t__ Info: %s",
               "MPS", "RHS", name, g_text(storage->get_objective_offset()), g_text(-v), info());
    storage->set_objective_offset(-v);
    offset_set_ = true;
    if (show_load_info)
        BH_LOG(logs::info, unit, "  %4s file tag : <%s>; objective offset = <%s>", "MPS", "RHS", g_text(-v));
}

bool mps_parser::apply_row_range(size_t row, double value) {
    auto it = applied_ranges_.find(row);
    if (it != applied_ranges_.end()) {
        BH_LOG(logs::warning, unit,
               "Row <%s> (index = %zd) has a duplicated %s record in %s file. First value <%s> is used, value <%s> is "
               "skipped. \t__ Info: %s",
               storage->get_row_info(row).get_name(), static_cast<ptrdiff_t>(row), "RANGES", "MPS", g_text(it->second),
               g_text(value), info());
        return false;
    }
    applied_ranges_.emplace(row, value);
    return storage->set_row_range(row, value);
}

bool mps_parser::use_data_set(data_set_filter& f, const name_string& set_name, const char* section) {
    if (!f.has_first) {
        f.first_name = set_name;
        f.has_first = true;
        return true;
    }
    if (f.first_name == set_name) return true;
    if (f.last_skipped == set_name) return false;
    f.last_skipped = set_name;
    BH_LOG(logs::warning, unit,
           "%s file has more than one <%s> vector. Only the first vector <%s> is used, vector <%s> is skipped. \t__ "
           "Info: %s",
           section, section, f.first_name, set_name, info());
    return false;
}

bool mps_parser::add_quad_obj(const expr_unit& u) {
    const size_t i = find_column_index(u.name1);
    const size_t j = find_column_index(u.name2);
    if (i == no_row || j == no_row) {
        BH_LOG(
            logs::warning, unit,
            "Variable <%s> of section <%s> is not declared in section <%s> of %s file: record is skipped. \t__ Info: "
            "%s",
            i == no_row ? u.name1 : u.name2, "QUADOBJ", "COLUMNS", format_name, info());
        return false;
    }
    if (near_zero(u.coef)) {
        ++zero_cell_count_;
        if (verbose_mode)
            BH_LOG(logs::warning, unit,
                   "Coefficient of quadric function {var1 name <%s>; var2 name <%s> } in %s file is zero! (Total zero "
                   "cells = %zd) \t__ Info: %s",
                   u.name1, u.name2, format_name, static_cast<ptrdiff_t>(zero_cell_count_), info());
        return false;
    }
    return storage->set_objective_quad_item(i, j, i == j ? u.coef / 2.0 : u.coef);
}

void mps_parser::apply_default_integer_bounds() {
    if (!default_int_bounds_) return;
    size_t n = 0;
    const size_t cols = storage->get_col_count();
    for (size_t j = 0; j < cols; ++j) {
        lp::column_info& c = storage->col_info(j);
        if (!c.is_integer() || (j < bound_record_.size() && bound_record_[j])) continue;
        c.set_var_bound(0.0, 1.0);
        ++n;
    }
    if (show_load_info && n != 0)
        BH_LOG(logs::info, unit,
               "%3s file parser : integer columns without a <BOUNDS> record = %zd : bounds [0, 1] are used",
               format_name, static_cast<ptrdiff_t>(n));
}

void mps_parser::check_var_bounds() const {
    size_t n = 0;
    const size_t cols = storage->get_col_count();
    for (size_t j = 0; j < cols; ++j) {
        const lp::column_info& c = storage->col_info(j);
        if (!(c.get_upper_var_bound() < c.get_lower_var_bound())) continue;
        if (++n <= 10)
            BH_LOG(logs::warning, unit, "%s format: variable <%s> has an empty box [%s, %s]", format_name, c.get_name(),
                   g_text(c.get_lower_var_bound()), g_text(c.get_upper_var_bound()));
    }
    if (n > 10)
        BH_LOG(logs::warning, unit, "%s format: variables with an empty box = %zd (only the first %zd are shown)",
               format_name, static_cast<ptrdiff_t>(n), static_cast<ptrdiff_t>(10));
}

void mps_parser::presize(const char* until, bool rows) {
    const size_t from = walk_offset_;
    size_t to = find_text(file_data, until, from);
    if (to == std::string::npos) to = file_data.size();
    if (!rows) {
        presize_columns(from, to);
        return;
    }
    const size_t lines = static_cast<size_t>(std::count(file_data.begin() + from, file_data.begin() + to, '\n'));
    if (!sys::can_reserve(lines * (sizeof(lp::row_info) + 64))) return;
    storage->reserve_rows(lines);
    prefault({{storage->get_row_infos().data(), lines * sizeof(lp::row_info)}});
    row_map_.reserve(lines);
    if (show_load_info)
        BH_LOG(logs::info, unit, "     LP storage : reserve memory for row infos; rows = %zd (%zd)",
               static_cast<ptrdiff_t>(lines), static_cast<ptrdiff_t>((to - from) / 16));
}

void mps_parser::presize_columns(size_t from, size_t to) {
    if (!fixed_) start_columns_parallel(from, to);
    // Data lines and changes of the first word: at most two cells a line and
    // one column a change (markers and comments only make it larger).
    // A large section is counted in parts side by side; each part starts
    // after a line feed, so the parts hold the same lines.
    const char* text = file_data.data();
    constexpr size_t parts = 8;
    constexpr size_t part_worth = size_t(2) << 20;
    line_counts counts[parts];
    size_t starts[parts + 1];
    starts[0] = from;
    starts[parts] = to;
    for (size_t k = 1; k < parts; ++k) {
        const size_t guess = std::max(starts[k - 1], from + (to - from) / parts * k);
        const size_t lf = find_line_feed(text, guess, to);
        starts[k] = lf < to ? lf + 1 : to;
    }
    std::unique_ptr<threads::bhthread> helpers[parts];
    if (to - from >= parts * part_worth) {
        for (size_t k = 1; k < parts; ++k) {
            try {
                helpers[k] = std::make_unique<threads::bhthread>("mps_presize", [&counts, text, &starts, k] {
                    counts[k] = count_lines(text, starts[k], starts[k + 1]);
                });
                if (!helpers[k]->start()) helpers[k].reset();
            } catch (const std::exception&) {
                helpers[k].reset();
            }
        }
    }
    for (size_t k = 0; k < parts; ++k)
        if (!helpers[k]) counts[k] = count_lines(text, starts[k], starts[k + 1]);
    for (auto& h : helpers) h.reset();
    size_t lines = 0, vars = 0;
    std::string_view previous;
    for (const line_counts& c : counts) {
        if (c.lines == 0) continue;
        lines += c.lines;
        vars += c.changes - (same_text(c.first, previous) ? 1 : 0);
        previous = c.last;
    }
    const size_t cells = 2 * lines;
    if (!sys::can_reserve(cells * sizeof(lp::lp_storage::cell_type) +
                          vars * (sizeof(lp::column_info) + sizeof(double) + 24)))
        return;
    storage->reserve_cells(cells);
    storage->reserve_columns(vars);
    prefault({{storage->get_cells().data(), cells * sizeof(lp::lp_storage::cell_type)},
              {storage->get_col_infos().data(), vars * sizeof(lp::column_info)}});
    storage->var_map().reserve(vars);
    if (show_load_info)
        BH_LOG(logs::info, unit, "     LP storage : reserve memory for cells; cells = %zd (%zd); vars = %zd",
               static_cast<ptrdiff_t>(cells), static_cast<ptrdiff_t>((to - from) / 50), static_cast<ptrdiff_t>(vars));
}

void mps_parser::walk_text() {
    position.reset();
    clear_read_state();
    default_int_bounds_ = read_bool_param(format_params::mps_int_vars_as_binary, true);
    storage->set_maximization(false);
    begin_walk();
    size_t begin = 0, end = 0;
    while (!stop_) {
        if (section_ == mps_data_section::columns && !fixed_) read_columns_section();
        if (stop_ || !next_line(begin, end)) break;
        const std::string_view line = set_line_view(begin, end);
        fixed_line_ = false;
        size_t first = 0;
        while (first < line.size() && is_blank(line[first])) ++first;
        if (first >= line.size()) continue;
        if (line[first] == '*' || (line[first] == '/' && first + 1 < line.size() && line[first + 1] == '/')) continue;
        if (first != 0) {
            fixed_line_ = fixed_ && split_fixed_line(line, section_);
            read_data_line(line, first);
            continue;
        }
        size_t w = 0;
        while (w < line.size() && !is_blank(line[w])) ++w;
        const std::string word = upper_text(std::string_view(line.data(), w));
        if (show_load_info)
            BH_LOG(logs::info, unit, "  %4s file tag : <%s> in line %d", format_name, word,
                   static_cast<int>(position.line_number));
        if (word == "NAME") {
            size_t b = 4;
            while (b < line.size() && is_blank(line[b])) ++b;
            size_t e = line.size();
            while (e > b && (is_blank(line[e - 1]) || line[e - 1] == '\r' || line[e - 1] == '\n')) --e;
            if (e > b) {
                storage->set_model_name(std::string(line.substr(b, e - b)));
                if (show_load_info)
                    BH_LOG(logs::info, unit, "  %4s file tag : <%s>; value = <%s>", format_name, "NAME",
                           storage->get_model_name());
            }
        } else if (word == "OBJNAME" || word == "OBJSENSE") {
            section_ = word == "OBJNAME" ? mps_data_section::objname : mps_data_section::objsense;
            if (w < line.size()) read_data_line(line, w);
        } else if (word == "ROWS") {
            section_ = mps_data_section::rows;
            presize("COLUMNS", true);
        } else if (word == "COLUMNS") {
            section_ = mps_data_section::columns;
            presize("RHS", false);
        } else if (word == "RHS") {
            section_ = mps_data_section::rhs;
            if (ranges_seen_)
                BH_LOG(logs::warning, unit,
                       "Section <%s> is placed after section <%s> in %s file, but it must be before it. Applied ranges "
                       "are restored. \t__ Info: %s",
                       "RHS", "RANGES", format_name, info());
        } else if (word == "RANGES") {
            section_ = mps_data_section::ranges;
            ranges_seen_ = true;
        } else if (word == "BOUNDS") {
            section_ = mps_data_section::bounds;
        } else if (word == "QUADOBJ" || word == "QMATRIX") {
            section_ = mps_data_section::quadobj;
            if (show_load_info)
                BH_LOG(logs::info, unit,
                       "     LP storage : section <%s> - quadratic coefficients of objective function", word);
        } else if (word == "SOS") {
            section_ = mps_data_section::sos;
            BH_LOG(logs::warning, unit, "%s section <%s> is not supported - SOS constraints are ignored! \t__ Info: %s",
                   format_name, "SOS", info());
        } else if (word == "ENDATA") {
            section_ = mps_data_section::endata;
        } else {
            BH_LOG(logs::warning, unit, "Unknown tag <%s> in %s file. \t__ Info: %s", word, format_name, info());
            read_data_line(line, 0);
        }
    }
    fixed_line_ = false;
    sync_line();
    position.line_begin = file_data.size();
    columns_run_.reset();
    prefault_wait();
}

bool mps_parser::parse_file_data(const std::string& file_name) {
    columns_run_.reset();
    if (!load_data(file_name)) return false;
    const int64_t started = now_us();
    fixed_ = false;
    cut_seen_ = false;
    walk_text();
    // A file in the fixed layout whose names hold blanks reads by blanks
    // with duplicated names or wrong field counts: it is read again by its
    // columns. When that reading meets the same doubt at the same line, the
    // doubt is the file's own (a row declared twice): the reading by blanks
    // stands. Any other doubt of the reading by columns refuses the file.
    if ((refused_ || doubt_line_ != 0) && text_in_fixed_layout()) {
        const uint64_t doubt = doubt_line_;
        const bool doubt_refused = refused_;
        BH_LOG(logs::warning, unit,
               "%s file is in the fixed layout, and reading its fields by blanks is not consistent (line %d): it is "
               "read by columns",
               format_name, static_cast<int>(doubt));
        if (!new_storage(file_name)) return false;
        fixed_ = true;
        walk_text();
        fixed_ = false;
        if (doubt_line_ == doubt && refused_ == doubt_refused) {
            BH_LOG(logs::warning, unit,
                   "%s file is read by columns with the same doubt (line %d): it is read by blanks", format_name,
                   static_cast<int>(doubt));
            if (!new_storage(file_name)) return false;
            walk_text();
        } else if (refused_ || doubt_line_ != 0) {
            BH_LOG(logs::error, unit,
                   "%s file is read consistently neither by blanks (line %d) nor by columns (line %d): the file is not "
                   "read",
                   format_name, static_cast<int>(doubt), static_cast<int>(doubt_line_));
            release_text();
            return false;
        }
    }
    if (!refused_ && cut_seen_ && !check_cut_names(std::string_view(), '*')) refused_ = true;
    if (refused_) {
        release_text();
        return false;
    }

    const int64_t duration = now_us() - started;
    storage->update_objective_size(storage->get_col_count());
    storage->validate_data();
    if (verbose_mode && zero_cell_count_ != 0)
        BH_LOG(logs::warning, unit, "  After reading : total zero cells = %zd  (total non-zero cells = %zd)",
               static_cast<ptrdiff_t>(zero_cell_count_), static_cast<ptrdiff_t>(stored_records_));
    if (show_load_info && int_markers_ != 0)
        BH_LOG(logs::info, unit, "%3s file parser : total <INT-start> markers = %zd", format_name,
               static_cast<ptrdiff_t>(int_markers_));
    const auto [counts_ok, count_text] = storage->check_counters(static_cast<int64_t>(stored_records_));
    if (!counts_ok) {
        position.error_text = count_text;
        BH_LOG(logs::warning, unit, "%s format parsing warning: %s", format_name, position.error_text);
    }
    const bool names_ok = storage->check_column_infos();
    if (!names_ok) BH_LOG(logs::warning, unit, "%s format: invalid column infos (column names are empty)", format_name);
    apply_default_integer_bounds();
    check_var_bounds();
    add_dummy_row();
    const size_t text_size = file_data.size();
    release_text();
    BH_LOG(logs::notice, unit, "   %3s parser : {%s} parsed <%zd> cells (data size = %zd bytes). Parsing duration = %s",
           format_name, section_ == mps_data_section::endata ? "OK" : "no <END>",
           static_cast<ptrdiff_t>(storage->get_cell_count()), static_cast<ptrdiff_t>(text_size),
           format_duration(static_cast<uint64_t>(duration)));
    return names_ok && storage->get_row_count() != 0 && storage->get_col_count() != 0 &&
           storage->get_cell_count() != 0 && storage->get_objective_count() != 0;
}

void mps_parser::read_data_line(std::string_view line, size_t pos) {
    switch (section_) {
        case mps_data_section::none:
        case mps_data_section::sos:
            return;
        case mps_data_section::endata:
            stop_ = true;
            return;
        case mps_data_section::rows:
            read_rows_line(line, pos);
            return;
        case mps_data_section::columns:
            read_columns_line(line, pos);
            return;
        case mps_data_section::rhs:
            read_rhs_line(line, pos, false);
            return;
        case mps_data_section::ranges:
            read_rhs_line(line, pos, true);
            return;
        case mps_data_section::bounds:
            read_bounds_line(line, pos);
            return;
        case mps_data_section::quadobj:
            read_quad_line(line, pos);
            return;
        default:
            break;
    }
    name_string word;
    if (!get_next_word(word, line, pos)) {
        BH_LOG(logs::warning, unit, "First word not found! \t__ Info: %s", info());
        return;
    }
    if (section_ == mps_data_section::objname) {
        storage->set_objective_name(word.to_string());
        objname_given_ = true;
        if (show_load_info)
            BH_LOG(logs::info, unit, "  %4s file tag : <%s>; value = <%s>", format_name, "OBJNAME", word);
        return;
    }
    const std::string w = upper_text(word.view());
    if (w == "MAX" || w == "MAXIMIZE")
        storage->set_maximization(true);
    else if (w == "MIN" || w == "MINIMIZE")
        storage->set_maximization(false);
    else {
        BH_LOG(logs::warning, unit, "Unknown %s value <%s> in %s file! \t__ Info: %s", "OBJSENSE", word, format_name,
               info());
        return;
    }
    if (show_load_info) BH_LOG(logs::info, unit, "  %4s file tag : <%s>; value = <%s>", format_name, "OBJSENSE", word);
}

void mps_parser::read_rows_line(std::string_view line, size_t pos) {
    prefetch_ahead();
    name_string type_word, name;
    if (!get_next_word(type_word, line, pos)) {
        BH_LOG(logs::warning, unit, "First word not found! \t__ Info: %s", info());
        return;
    }
    if (!fixed_line_ && words_from(line, pos) != 1) note_doubt();
    get_next_word(name, line, pos);
    const char letter = type_word.c_str()[0];
    const lp::ineq_type type = row_type_of(letter);
    if (type == lp::ineq_type::unknown) {
        BH_LOG(logs::warning, unit, "Wrong inequality type (%c) \t__ Info: %s", letter, info());
        return;
    }
    if (type == lp::ineq_type::objective) {
        if (objname_given_) {
            if (name.size() != 0 && name.view() != std::string_view(storage->get_objective_name()))
                add_row(name, lp::ineq_type::objective);
            return;
        }
        if (name.size() == 0) {
            BH_LOG(logs::warning, unit, "Objective function name <%s> is empty in %s file! \t__ Info: %s", name,
                   format_name, info());
            return;
        }
        const std::string& objective = storage->get_objective_name();
        if (objective.empty() || name.view() == std::string_view(objective)) {
            storage->set_objective_name(name.to_string());
        } else {
            BH_LOG(logs::warning, unit,
                   "Objective function already has name in %s file. First name <%s>; second name <%s>. \t__ Info: %s",
                   format_name, objective, name, info());
            add_row(name, lp::ineq_type::objective);
        }
        return;
    }
    if (name.size() == 0) {
        BH_LOG(logs::warning, unit, "Equation name <%s> is wrong or empty in %s file! \t__ Info: %s", name, format_name,
               info());
        return;
    }
    add_row(name, type);
}

void mps_parser::read_columns_line(std::string_view line, size_t pos) {
    prefetch_ahead();
    std::string_view column, row;
    if (!next_word(column, line, pos)) {
        BH_LOG(logs::warning, unit, "First word not found! \t__ Info: %s", info());
        return;
    }
    if (!next_word(row, line, pos)) {
        BH_LOG(logs::warning, unit, "Equation name <%s> (row) for new variable <%s> is empty in %s file! \t__ Info: %s",
               name_string(row), name_string(column), format_name, info());
        return;
    }
    // A quoted second word is a marker unless it names a declared row (row
    // names may begin with an apostrophe).
    const bool marker = row[0] == '\'' && row_map_.find(row) == lp::no_index &&
                        row != std::string_view(storage->get_objective_name());
    if (!fixed_line_) {
        const size_t rest = words_from(line, pos);
        if (marker ? rest != 1 : rest != 1 && rest != 3) note_doubt();
    }
    if (marker) {
        if (strip_marker(row) == "MARKER") {
            std::string_view third;
            next_word(third, line, pos);
            const std::string kind = strip_marker(third);
            if (kind == "INTORG")
                integer_mode_ = true;
            else if (kind == "INTEND")
                integer_mode_ = false;
            if (integer_mode_ && verbose_mode) {
                ++int_markers_;
                BH_LOG(logs::info, unit, "%s file: marker '%s' in line %d   (Total <INT-start> markers = %zd)",
                       format_name, kind, static_cast<int>(position.line_number), static_cast<ptrdiff_t>(int_markers_));
            }
        }
        return;
    }
    for (int pair = 0; pair < 2; ++pair) {
        if (pair == 1 && !next_word(row, line, pos)) return;
        double value = 0.0;
        switch (read_value(value, line, pos, false, "COLUMNS")) {
            case value_field::read:
                store_column_pair(row, lp::var_name_map::key_hash(row), column, 0, false, value, pair);
                break;
            case value_field::none:
                // The line ends, or a comment follows.
                BH_LOG(logs::warning, unit,
                       "%s format parsing error: incorrect double value (%.3f) in <%s>. \t__ Info: %s", "MPS", value,
                       "COLUMNS", info());
                return;
            case value_field::refused:
                return;
        }
    }
}

void mps_parser::store_column_pair(std::string_view row, uint64_t row_hash, std::string_view column,
                                   uint64_t column_hash, bool column_hashed, double value, int pair) {
    if (add_new_cell(row, row_hash, column, column_hash, column_hashed, value, integer_mode_))
        ++stored_records_;
    else if (!near_zero(value))
        report_unstored_pair(row, column, value, pair);
}

void mps_parser::report_unstored_pair(std::string_view row, std::string_view column, double value, int pair) {
    if (pair == 0)
        BH_LOG(logs::warning, unit, "Unable to add variable  (%s, %s) = <%.3f> in %s file! \t__ Info: %s",
               name_string(row), name_string(column), value, format_name, info());
    else
        BH_LOG(logs::warning, unit, "Unable to add second var(%s, %s) = <%.3f> in %s file! \t__ Info: %s",
               name_string(row), name_string(column), value, format_name, info());
}

inline void mps_parser::split_columns_line(const char* text, size_t size, scanned_line& s, size_t& at,
                                           uint64_t& line_number) noexcept {
    size_t i = at;
    uint32_t words = 0;
    bool found = false;
#if defined(__SSE2__)
    // A line that ends within 64 bytes: its words from the masks of blanks
    // and line ends.
    uint64_t blanks = 0, ends = 0;
    if (size - at >= 64) byte_masks(text + at, blanks, ends);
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
        while (byte_kind(text[i]) == 1) ++i;
        if (byte_kind(text[i]) == 2) break;
        const size_t b = i;
        while (byte_kind(text[i]) == 0) ++i;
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

bool mps_parser::scan_columns_line(scanned_line& s, size_t& at, uint64_t& line_number, size_t limit) noexcept {
    // The text ends with a NUL (std::string), which is a line end here: the
    // word loops need no bounds check.
    const char* text = file_data.c_str();
    const size_t size = file_data.size();
    if (at >= limit || at >= size || byte_kind(text[at]) != 1) return false;
    split_columns_line(text, size, s, at, line_number);
    const uint32_t words = s.words;
    auto word = [&](int k) {
        const size_t size = s.word_end[k] - s.word_begin[k];
        note_cut(size);
        return std::string_view(text + s.word_begin[k], std::min<size_t>(size, name_string::max_size()));
    };
    s.new_column = false;
    if (words >= 1) {
        const std::string_view column = word(0);
        s.new_column = !same_text(column, scan_column_);
        scan_column_ = column;
        if (s.new_column) {
            s.hash[0] = lp::var_name_map::key_hash(column);
            storage->get_var_map().prefetch(s.hash[0]);
        }
    }
    if (words >= 2) {
        s.hash[1] = lp::var_name_map::key_hash(word(1));
        row_map_.prefetch(s.hash[1]);
    }
    if (words >= 4) {
        s.hash[2] = lp::var_name_map::key_hash(word(3));
        row_map_.prefetch(s.hash[2]);
    }
    return true;
}

bool mps_parser::read_plain_columns_line(const scanned_line& s) {
    const uint32_t words = s.words;
    if (words < 3 || words == 4) return false;
    const char* text = file_data.data();
    auto word = [&](int k) { return std::string_view(text + s.word_begin[k], s.word_end[k] - s.word_begin[k]); };
    auto number = [this](std::string_view t, double& v) { return plain_number(t, comment_char, v); };
    constexpr size_t longest = name_string::max_size();
    const std::string_view column = word(0), row = word(1);
    if (column.size() > longest || row.size() > longest || row[0] == '\'') return false;
    double value = 0.0, second = 0.0;
    if (!number(word(2), value)) return false;
    std::string_view second_row;
    if (words >= 5) {
        second_row = word(3);
        if (second_row.size() > longest || !number(word(4), second)) return false;
    }
    store_column_pair(row, s.hash[1], column, s.hash[0], s.new_column, value, 0);
    if (words >= 5) store_column_pair(second_row, s.hash[2], column, s.hash[0], s.new_column, second, 1);
    return true;
}

void mps_parser::read_columns_section() {
    if (columns_run_) {
        std::unique_ptr<columns_run> run = std::move(columns_run_);
        const bool stopped = read_columns_parallel(*run);
        run.reset();
        if (stopped) return;
    }
    read_columns_lines(std::string::npos);
}

void mps_parser::read_columns_lines(size_t limit) {
    size_t at = walk_offset_;
    uint64_t line_number = position.line_number;
    scan_column_ = std::string_view();
    size_t head = 0, count = 0;
    bool more = true;
    for (;;) {
        while (more && count < scan_depth) {
            if (scan_columns_line(scanned_[(head + count) % scan_depth], at, line_number, limit))
                ++count;
            else
                more = false;
        }
        if (count == 0) break;
        const scanned_line& s = scanned_[head];
        head = (head + 1) % scan_depth;
        --count;
        // The line walk's state after this line, as next_line leaves it.
        walk_offset_ = s.walk_after;
        position.line_number = s.line_number;
        position.line_begin = s.begin;
        position.pos_in_line = 0;
        const std::string_view line = set_line_view(s.begin, s.end);
        if (s.words == 0) continue;
        const size_t first = s.word_begin[0] - s.begin;
        if (line[first] == '*' || (line[first] == '/' && first + 1 < line.size() && line[first + 1] == '/')) continue;
        if (!read_plain_columns_line(s)) read_columns_line(line, first);
        if (stop_) break;
    }
}

namespace {

std::atomic<size_t> parallel_columns_setting{0};
std::atomic<size_t> parallel_columns_count{0};

// A COLUMNS line read by a helper: where it is, the line feeds up to the
// next line, its kind and its first word.
struct columns_line {
    uint32_t begin;  // from the part's start
    uint32_t lines;  // line feeds from the part's start to the next line
    uint16_t length;
    uint8_t column_at;  // first word: offset in the line, length
    uint8_t column_length;
    uint8_t kind;
};

constexpr uint8_t line_skipped = 0;    // blank or comment line
constexpr uint8_t line_general = 1;    // read by read_columns_line
constexpr uint8_t line_one_pair = 2;   // one (row, value) pair recorded
constexpr uint8_t line_two_pairs = 3;  // two pairs recorded
constexpr uint8_t line_new_column = 4;  // first word differs from the data line before; its hash recorded
constexpr uint8_t part_free = 0, part_helper = 1, part_read = 2, part_serial = 3;
constexpr uint32_t objective_mark = UINT32_MAX;
constexpr uint32_t ignored_mark = UINT32_MAX - 1;

}  // namespace

void mps_parser::set_parallel_columns_bytes(size_t bytes) noexcept {
    parallel_columns_setting.store(bytes, std::memory_order_relaxed);
}

size_t mps_parser::parallel_columns_reads() noexcept {
    return parallel_columns_count.load(std::memory_order_relaxed);
}

struct mps_parser::columns_context {
    const char* text;
    size_t size;
    const lp::var_name_map* rows;
    const std::vector<name_string>* ignored;
    std::string_view objective;
    char comment_char;
    bool verbose;
    const std::atomic<bool>* quit;
};

struct mps_parser::columns_part {
    size_t from = 0;
    size_t to = 0;
    size_t capacity = 0;  // lines; pairs twice as many
    std::unique_ptr<columns_line[]> lines;
    std::unique_ptr<uint32_t[]> rows;  // per pair: row index, objective_mark or ignored_mark
    std::unique_ptr<double[]> values;
    std::unique_ptr<uint64_t[]> hashes;  // per new column line
    size_t line_count = 0;
    size_t hash_count = 0;
    size_t done_at = 0;    // walk offset where the helper ended
    bool stopped = false;  // at a line that ends the section's walk
    // part_free, part_helper (a helper reads it), part_read (records ready)
    // or part_serial (the reading thread reads it itself).
    std::atomic<uint8_t> state{0};
};

void mps_parser::read_columns_part(const columns_context& c, columns_part& part) noexcept {
    const char* text = c.text;
    constexpr size_t longest = name_string::max_size();
    // The row of a pair as add_new_cell finds it; false when the line has to
    // be read by read_columns_line (a message, or a zero cell's message).
    auto row_of = [&c](std::string_view row, uint64_t h, double value, uint32_t& out) {
        if (near_zero(value)) {
            out = 0;
            return !c.verbose;
        }
        if (same_text(row, c.objective)) {
            out = objective_mark;
            return true;
        }
        const size_t i = c.rows->find(row, h);
        if (i != lp::no_index) {
            out = static_cast<uint32_t>(i);
            return i < ignored_mark;
        }
        for (const name_string& n : *c.ignored)
            if (n.view() == row) {
                out = ignored_mark;
                return true;
            }
        return false;
    };
    // Lines are split a batch at a time, and the map buckets of their rows
    // loaded meanwhile.
    constexpr size_t batch = 16;
    scanned_line scanned[batch];
    size_t at = part.from;
    uint64_t line_number = 0;
    size_t n = 0, pairs = 0, hashes = 0;
    std::string_view previous;
    for (bool more = true; more;) {
        size_t m = 0;
        for (; m < batch; ++m) {
            if (at >= part.to) {
                more = false;
                break;
            }
            if (byte_kind(text[at]) != 1) {
                part.stopped = true;
                more = false;
                break;
            }
            if (n + m == part.capacity || ((n & 1023) == 0 && c.quit->load(std::memory_order_relaxed))) {
                more = false;
                break;
            }
            scanned_line& s = scanned[m];
            const size_t line_at = at;
            const uint64_t lines_before = line_number;
            split_columns_line(text, c.size, s, at, line_number);
            if (s.end - s.begin > UINT16_MAX) {
                at = line_at;
                line_number = lines_before;
                more = false;
                break;
            }
            if (s.words >= 2) {
                s.hash[1] = lp::var_name_map::key_hash(
                    std::string_view(text + s.word_begin[1], s.word_end[1] - s.word_begin[1]));
                c.rows->prefetch(s.hash[1]);
            }
            if (s.words >= 4) {
                s.hash[2] = lp::var_name_map::key_hash(
                    std::string_view(text + s.word_begin[3], s.word_end[3] - s.word_begin[3]));
                c.rows->prefetch(s.hash[2]);
            }
        }
        for (size_t j = 0; j < m; ++j) {
            const scanned_line& s = scanned[j];
            columns_line& r = part.lines[n++];
            r.begin = static_cast<uint32_t>(s.begin - part.from);
            r.lines = static_cast<uint32_t>(s.line_number);
            r.length = static_cast<uint16_t>(s.end - s.begin);
            r.column_at = 0;
            r.column_length = 0;
            r.kind = line_general;
            if (s.words == 0) {
                r.kind = line_skipped;
                continue;
            }
            const char* first = text + s.word_begin[0];
            if (*first == '*' || (*first == '/' && s.word_begin[0] + 1 < s.end && first[1] == '/')) {
                r.kind = line_skipped;
                continue;
            }
            const uint32_t words = s.words;
            if (words < 3 || words == 4 || s.word_begin[0] - s.begin > UINT8_MAX) continue;
            auto word = [&](int k) {
                return std::string_view(text + s.word_begin[k], s.word_end[k] - s.word_begin[k]);
            };
            const std::string_view column = word(0), row = word(1);
            if (column.size() > longest || row.size() > longest || row[0] == '\'') continue;
            double value = 0.0, second = 0.0;
            uint32_t row0 = 0, row1 = 0;
            if (!plain_number(word(2), c.comment_char, value)) continue;
            if (words >= 5) {
                const std::string_view second_row = word(3);
                if (second_row.size() > longest || !plain_number(word(4), c.comment_char, second) ||
                    !row_of(second_row, s.hash[2], second, row1))
                    continue;
            }
            if (!row_of(row, s.hash[1], value, row0)) continue;
            part.rows[pairs] = row0;
            part.values[pairs++] = value;
            if (words >= 5) {
                part.rows[pairs] = row1;
                part.values[pairs++] = second;
            }
            r.kind = words >= 5 ? line_two_pairs : line_one_pair;
            r.column_at = static_cast<uint8_t>(s.word_begin[0] - s.begin);
            r.column_length = static_cast<uint8_t>(column.size());
            if (!same_text(column, previous)) {
                r.kind |= line_new_column;
                part.hashes[hashes++] = lp::var_name_map::key_hash(column);
                previous = column;
            }
        }
    }
    part.line_count = n;
    part.hash_count = hashes;
    part.done_at = at;
}

void mps_parser::store_columns_part(const columns_part& part) {
    const uint64_t base = position.line_number;
    const lp::var_name_map& columns = storage->get_var_map();
    constexpr size_t hash_ahead = 8;
    for (size_t k = 0; k < hash_ahead && k < part.hash_count; ++k) columns.prefetch(part.hashes[k]);
    size_t pair = 0, hash = 0;
    // The column of the last line stored here while no general line came
    // after it: a line of the same column takes it without a look-up, as
    // get_new_var would.
    size_t col = no_row;
    for (size_t k = 0; k < part.line_count; ++k) {
        const columns_line& r = part.lines[k];
        if (k + 32 < part.line_count) {
            __builtin_prefetch(&part.lines[k + 32]);
            __builtin_prefetch(&part.rows[std::min(pair + 64, 2 * part.capacity - 1)]);
            __builtin_prefetch(&part.values[std::min(pair + 64, 2 * part.capacity - 1)]);
        }
        const size_t b = part.from + r.begin;
        // The line walk's state after this line, as next_line leaves it.
        position.line_number = base + r.lines;
        position.line_begin = b;
        position.pos_in_line = 0;
        const std::string_view line = set_line_view(b, b + r.length);
        if (r.kind == line_skipped) continue;
        if (r.kind == line_general) {
            col = no_row;
            walk_offset_ = b + r.length;
            size_t first = 0;
            while (first < line.size() && is_blank(line[first])) ++first;
            read_columns_line(line, first);
            if (stop_) return;  // a refused value: the walk ends at this line
            continue;
        }
        const std::string_view column(line.data() + r.column_at, r.column_length);
        const bool hashed = (r.kind & line_new_column) != 0;
        uint64_t h = 0;
        if (hashed) {
            h = part.hashes[hash++];
            if (hash + hash_ahead <= part.hash_count) columns.prefetch(part.hashes[hash + hash_ahead - 1]);
        }
        if (hashed || col == no_row) {
            bool existed = false;
            col = get_new_var(column, h, hashed, integer_mode_, existed);
        }
        const int count = (r.kind & 3) == line_two_pairs ? 2 : 1;
        for (int p = 0; p < count; ++p) {
            const double value = part.values[pair];
            const uint32_t row = part.rows[pair++];
            if (near_zero(value)) {
                ++zero_cell_count_;
                continue;
            }
            const bool stored = row == objective_mark ? storage->add_objective_item(col, value)
                                                      : (row == ignored_mark || storage->add_cell(row, col, value));
            if (stored)
                ++stored_records_;
            else {
                // The pair's row: word 1 or 3 of the line.
                std::string_view row_name;
                size_t at = 0;
                for (int w = 0; w <= (p == 0 ? 1 : 3); ++w) next_word(row_name, line, at);
                report_unstored_pair(row_name, column, value, p);
            }
        }
    }
    walk_offset_ = part.done_at;
    if (part.line_count != 0) position.line_number = base + part.lines[part.line_count - 1].lines;
}

struct mps_parser::columns_run {
    std::atomic<bool> quit{false};
    std::atomic<size_t> next{1};
    columns_context context{};
    size_t parts = 0;
    std::vector<size_t> starts;
    std::unique_ptr<columns_part[]> part;
    std::unique_ptr<threads::bhthread> thread[8];
    // Stops the helpers before the parts go.
    ~columns_run() {
        quit.store(true, std::memory_order_relaxed);
        for (auto& t : thread) t.reset();
    }
};

mps_parser::~mps_parser() = default;

void mps_parser::start_columns_parallel(size_t from, size_t to) {
    columns_run_.reset();
    size_t threshold = parallel_columns_setting.load(std::memory_order_relaxed);
    if (threshold == 0) threshold = parallel_columns_bytes;
    const char* text = file_data.c_str();
    const size_t size = file_data.size();
    // The range ends at a line start: the walk reaches it unless it stops
    // before.
    to = std::min(to, size);
    while (to > from && text[to - 1] != '\n') --to;
    if (to <= from || to - from < threshold || text[to] == '\r' || text[to] == '\n') return;
    const size_t helpers = reader_helper_count();
    if (helpers == 0) return;
    // Parts of about equal size, a few per helper, so that the first parts
    // are ready early and the helpers stay ahead of the stores. Part k > 0
    // starts after a line feed, at a byte that is no line end, so that the
    // walk of part k - 1 ends there unless it stops.
    const size_t parts = 4 * helpers + 1;
    std::vector<size_t> starts(parts + 1);
    starts[0] = from;
    starts[parts] = to;
    for (size_t k = 1; k < parts; ++k) {
        size_t p = std::max(starts[k - 1], from + (to - from) / parts * k);
        size_t b = to;
        while (p < to) {
            const size_t lf = find_line_feed(text, p, to);
            if (lf >= to) break;
            if (text[lf + 1] != '\r' && text[lf + 1] != '\n') {
                b = lf + 1;
                break;
            }
            p = lf + 1;
        }
        starts[k] = b;
    }
    constexpr size_t line_bytes = 24;  // records are sized for lines of this length on average
    size_t bytes = 0;
    for (size_t k = 1; k < parts; ++k) {
        const size_t length = starts[k + 1] - starts[k];
        if (length >= UINT32_MAX) return;
        bytes += (length / line_bytes + 64) *
                 (sizeof(columns_line) + 2 * (sizeof(uint32_t) + sizeof(double)) + sizeof(uint64_t));
    }
    if (!sys::can_reserve(bytes)) return;
    std::unique_ptr<columns_run> run;
    try {
        run = std::make_unique<columns_run>();
        run->parts = parts;
        run->starts = std::move(starts);
        run->part = std::make_unique<columns_part[]>(parts);
        for (size_t k = 1; k < parts; ++k) {
            columns_part& q = run->part[k];
            q.from = run->starts[k];
            q.to = run->starts[k + 1];
            q.capacity = (q.to - q.from) / line_bytes + 64;
            q.lines = std::make_unique_for_overwrite<columns_line[]>(q.capacity);
            q.rows = std::make_unique_for_overwrite<uint32_t[]>(2 * q.capacity);
            q.values = std::make_unique_for_overwrite<double[]>(2 * q.capacity);
            q.hashes = std::make_unique_for_overwrite<uint64_t[]>(q.capacity);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    run->context = columns_context{text,         size,         &row_map_, &ignored_rows_, storage->get_objective_name(),
                                   comment_char, verbose_mode, &run->quit};
    // Each helper takes the next free part until none is left.
    auto work = [r = run.get()] {
        for (;;) {
            const size_t k = r->next.fetch_add(1, std::memory_order_relaxed);
            if (k >= r->parts || r->quit.load(std::memory_order_relaxed)) return;
            columns_part& q = r->part[k];
            uint8_t expected = part_free;
            if (!q.state.compare_exchange_strong(expected, part_helper, std::memory_order_acq_rel)) continue;
            read_columns_part(r->context, q);
            q.state.store(part_read, std::memory_order_release);
        }
    };
    for (size_t k = 0; k < helpers; ++k) {
        try {
            run->thread[k] = std::make_unique<threads::bhthread>("mps_columns", work);
            if (!run->thread[k]->start()) run->thread[k].reset();
        } catch (const std::exception&) {
            run->thread[k].reset();
        }
    }
    columns_run_ = std::move(run);
}

bool mps_parser::read_columns_parallel(columns_run& run) {
    const std::vector<size_t>& starts = run.starts;
    if (walk_offset_ != starts[0]) return false;
    parallel_columns_count.fetch_add(1, std::memory_order_relaxed);
    read_columns_lines(starts[1]);
    if (stop_ || walk_offset_ != starts[1]) return true;
    for (size_t k = 1; k < run.parts; ++k) {
        columns_part& q = run.part[k];
        uint8_t expected = part_free;
        if (!q.state.compare_exchange_strong(expected, part_serial, std::memory_order_acq_rel)) {
            while (q.state.load(std::memory_order_acquire) != part_read) std::this_thread::yield();
            store_columns_part(q);
            if (stop_ || q.stopped) return true;
        }
        // A part that no helper took, or the rest of one whose records ran
        // out.
        read_columns_lines(q.to);
        if (stop_ || walk_offset_ != q.to) return true;
    }
    return false;
}

void mps_parser::read_rhs_line(std::string_view line, size_t pos, bool ranges) {
    prefetch_ahead();
    const char* section = ranges ? "RANGES" : "RHS";
    name_string set_name, row;
    // Fixed-form files may leave the set name field blank: a line of two or
    // four fields holds (row, value) pairs only.
    const size_t words = words_from(line, pos);
    if (!fixed_line_ && (words < 2 || words > 5)) note_doubt();
    if (words % 2 != 0) get_next_word(set_name, line, pos);
    if (!use_data_set(ranges ? ranges_filter_ : rhs_filter_, set_name, section)) return;
    if (!get_next_word(row, line, pos)) {
        BH_LOG(logs::warning, unit, "Equation name <%s> (row) for %s is empty in %s file! \t__ Info: %s", row, section,
               format_name, info());
        return;
    }
    for (int pair = 0; pair < 2; ++pair) {
        if (pair == 1 && !get_next_word(row, line, pos)) return;
        double value = 0.0;
        const size_t at = pos;
        const value_field got = read_value(value, line, pos, true, section);
        if (got == value_field::refused) return;
        if (got == value_field::none) {
            // The line ends, or a comment follows.
            BH_LOG(logs::warning, unit, "%s format parsing error: incorrect double value (%.3f) in <%s>. \t__ Info: %s",
                   "MPS", value, section, info());
            return;
        }
        const size_t r = find_row_index(row);
        if (r == ignored_row) {
            if (ranges)
                BH_LOG(logs::warning, unit,
                       "Range <%f> of ignored row <%s> was not added. Invalid value in %s file! \t__ Info: %s", value,
                       row, format_name, info());
            else
                BH_LOG(logs::warning, unit,
                       "RHS <%f> of ignored row <%s> was not added. Invalid value in %s file! \t__ Info: %s", value,
                       row, format_name, info());
        } else if (r != no_row) {
            if (ranges)
                apply_row_range(r, value);
            else
                set_row_rhs_value(r, value);
        } else if (!ranges && row.view() == std::string_view(storage->get_objective_name()) && row.size() != 0) {
            // An offset has no infinite value.
            if (!std::isfinite(value)) {
                size_t b = at;
                while (b < pos && is_blank(line[b])) ++b;
                refuse_value(line.substr(b, pos - b), section);
                return;
            }
            set_objective_offset_from_rhs(row, value);
        } else {
            BH_LOG(logs::warning, unit, "Equation name <%s> (row) for %s is invalid in %s file! \t__ Info: %s", row,
                   section, format_name, info());
            if (pair == 0) return;
        }
    }
}

void mps_parser::read_bounds_line(std::string_view line, size_t pos) {
    prefetch_ahead(true);
    name_string type, set_name, column;
    get_next_word(type, line, pos);
    // A blank set name field (fixed form) leaves the type, the column and
    // the value, or the type and the column for the types without a value.
    const std::string kind = upper_text(type.view());
    const bool valued =
        kind == "LO" || kind == "UP" || kind == "FX" || kind == "LI" || kind == "UI" || kind == "SC" || kind == "SI";
    const size_t rest = words_from(line, pos);
    if (!fixed_line_ && (valued ? rest != 2 && rest != 3 : rest == 0 || rest > 3)) note_doubt();
    if ((valued && rest == 2) || (!valued && rest == 1)) {
        set_name.clear();
    } else if (!get_next_word(set_name, line, pos)) {
        BH_LOG(logs::warning, unit, "Bound group <%s> for %s is empty or invalid in %s file! \t__ Info: %s", set_name,
               "BOUNDS", format_name, info());
        return;
    }
    if (!use_data_set(bounds_filter_, set_name, "BOUNDS")) return;
    if (!get_next_word(column, line, pos)) {
        BH_LOG(logs::warning, unit, "Variable name <%s> (column) for %s is empty or invalid in %s file! \t__ Info: %s",
               column, "BOUNDS", format_name, info());
        return;
    }
    double value = 0.0;
    bool has_value = false;
    if (valued) {
        const value_field got = read_value(value, line, pos, true, "BOUNDS");
        if (got == value_field::refused) return;
        has_value = got == value_field::read;
    } else {
        // The types without a value do not read the field.
        bool error = false;
        has_value = read_double_token(value, line, pos, error);
    }
    if (!has_value) value = 0.0;
    if (!add_bound_info(type.to_string(), column, value, has_value))
        BH_LOG(logs::warning, unit, "Unable to add bound <%s> with value = <%.3f> in %s file! \t__ Info: %s", type,
               value, format_name, info());
}

void mps_parser::read_quad_line(std::string_view line, size_t pos) {
    expr_unit u;
    get_next_word(u.name1, line, pos);
    if (!get_next_word(u.name2, line, pos)) {
        BH_LOG(
            logs::warning, unit,
            "Variable <%s> for quadratic coefficients of objective function from <%s> section is empty or invalid in "
            "%s file! \t__ Info: %s",
            u.name2, "QUADOBJ", format_name, info());
        return;
    }
    if (!fixed_line_ && words_from(line, pos) != 1) note_doubt();
    const value_field got = read_value(u.coef, line, pos, false, "QUADOBJ");
    if (got == value_field::refused) return;
    if (got == value_field::none) {
        BH_LOG(logs::warning, unit, "%s format parsing error: incorrect double value (%.3f) in <%s>. \t__ Info: %s",
               "MPS", u.coef, "QUADOBJ", info());
        return;
    }
    if (!add_quad_obj(u))
        BH_LOG(logs::warning, unit, "Unable to add variable <%s> or <%s> with value = <%.3f> in %s file! \t__ Info: %s",
               u.name1, u.name2, u.coef, format_name, info());
}

}  // namespace bh::vorn
