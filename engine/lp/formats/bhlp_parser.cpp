/*
 * Reads and writes a linear model as line records whose first letter picks the kind: p for
 * parameters, t for objective items, r for rows, c for columns and a for cells. parse_file_data
 * walks the loaded text, passes records through the token readers into storage and compares the
 * result with the counts from the p records. Some of those counts also size the storage, so p
 * records belong before the data they size. save_data_to_file first refuses models the format
 * cannot carry, then builds the text in file_data, in that order, and writes it.
 */
#include "lp/formats/bhlp_parser.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/lp_number_text.h"
#include "base/scan_chars.h"
#include "framework/clock.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "framework/memory_check.h"

namespace bh {

namespace {
// On success [b, e) bounds the token and pos moves to its end, so repeated calls walk along the
// line. When nothing but blanks is left, pos, b and e stay as they were. For "a 3 7" with pos 2
// the first call gives b 2, e 3 and the next gives b 4, e 5.
bool token(const std::string& line, size_t& pos, size_t& b, size_t& e) {
    size_t i = pos;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) return false;
    b = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    e = i;
    pos = i;
    return true;
}
}  // namespace

// Reads a decimal without an exponent from index last leftwards, weighting digits by a growing
// place value, and ends at a blank or at the start of the text. "12.5" builds up 5, 25 and 125
// with point 1, then 125 / 10 gives 12.5. A last of -1, or a text without a digit, sets error and
// returns 0.
double parse_double_reverse(const char* text, int last, bool& error) {
    error = false;
    int i = last;
    while (i >= 0 && text[i] == ' ') --i;
    double value = 0.0, place = 1.0;
    int consumed = 0, digits = 0, point = 0;
    bool sign = false;
    for (; i >= 0; --i) {
        const char c = text[i];
        if (sign) {
            // The sign must be the leftmost character of the number: in "1-2" the 1 in front of
            // the minus is an error.
            if (c != ' ') error = true;
            break;
        }
        if (c >= '0' && c <= '9') {
            value += (c - '0') * place;
            place *= 10.0;
            ++digits;
        } else if (c == '-') {
            value = -value;
            sign = true;
        } else if (c == '+') {
            sign = true;
        } else if (c == '.') {
            // digits equals consumed only while nothing but digits has been read. This catches a
            // second point even when the first one stood at the far right and left point at 0, as
            // in "5..", while a single trailing point, as in "5.", passes.
            if (point != 0 || digits != consumed) {
                error = true;
                break;
            }
            point = consumed;
        } else if (c == ' ') {
            break;
        } else {
            error = true;
            break;
        }
        ++consumed;
    }
    if (digits == 0) error = true;
    if (error) return 0.0;
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Powers of ten up to 1e22 are exact doubles, so the division rounds just once. With more
    // decimals than that, the repeated factor 0.1 adds a small error at each step;
    // string_to_number uses only the error flag, so its results are not touched by this.
    if (point > 0) {
        if (point <= 22)
            value /= powers[point];
        else
            for (int k = 0; k < point; ++k) value *= 0.1;
    }
    return value;
}

// An empty text counts as a converted 0, while a failure also returns 0 but clears converted, so
// callers must test the flag and not the value. The infinity words are matched before the grammar
// check, which would reject their letters.
double string_to_number(const num_string& text, bool& converted) {
    converted = true;
    std::string low(text.view());
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (low == "inf" || low == "+inf" || low == "infinity" || low == "+infinity") return lp::lp_inf;
    if (low == "-inf" || low == "-infinity") return -lp::lp_inf;
    if (low.empty()) return 0.0;
    // The grammar is checked by the reverse reader (an exponent part aside);
    // the value comes from the correctly rounded decimal conversion, so that
    // every written text reads back as the same double.
    const size_t e = low.find('e');
    bool error = false;
    if (e == std::string::npos) {
        parse_double_reverse(low.c_str(), static_cast<int>(low.size()) - 1, error);
    } else {
        // For "1.5e-3" e is 3, so the reverse reader checks "1.5" from index 2 and the rest must
        // be an optional sign and at least one digit. "e5" starts the reader at -1 and fails for
        // want of digits; "1e" fails because k reaches the end.
        parse_double_reverse(low.c_str(), static_cast<int>(e) - 1, error);
        size_t k = e + 1;
        if (k < low.size() && (low[k] == '+' || low[k] == '-')) ++k;
        if (k >= low.size() || low.find_first_not_of("0123456789", k) != std::string::npos) error = true;
    }
    if (error) {
        converted = false;
        return 0.0;
    }
    const char* b = low.c_str();
    // from_chars accepts no leading plus, so it is stepped over. A second sign, as in "+-5", has
    // already been refused by the reverse reader.
    if (*b == '+') ++b;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(b, low.c_str() + low.size(), value);
    // The whole text must be used up: the reverse reader stops at a blank, so "1 2" passes it and
    // is caught here. A value beyond the range of a double, such as 1e999, comes back with an
    // error code and is refused as well.
    if (r.ec != std::errc() || r.ptr != low.c_str() + low.size()) {
        converted = false;
        return 0.0;
    }
    return value;
}

bool read_int_token(int64_t& result, const std::string& line, size_t& pos) {
    size_t b = 0, e = 0;
    // pos moves past the token even when its characters turn out not to be an integer, so a failed
    // read cannot be repeated from the same pos. The last index handed on is e - 1 because e is
    // one past the token.
    if (!token(line, pos, b, e)) return false;
    bool error = false;
    result = parse_integer_reverse(line.data(), static_cast<int>(b), static_cast<int>(e) - 1, error);
    return !error;
}

bool read_number_token(double& result, const std::string& line, size_t& pos) {
    size_t b = 0, e = 0;
    if (!token(line, pos, b, e)) return false;
    bool converted = false;
    result = string_to_number(num_string(std::string_view(line).substr(b, e - b)), converted);
    return converted;
}

// The size of the name in the text is left in `size` (a longer name is cut).
bool read_name_token(name_string& result, const std::string& line, size_t& pos, size_t& size) {
    // Quotes are skipped just like blanks, so they are optional around a name, and a name ends at
    // the first blank or quote and can hold neither. An empty name written as "" is skipped whole,
    // which makes the result false.
    size_t i = pos;
    while (i < line.size() && (is_blank(line[i]) || line[i] == '"')) ++i;
    const size_t b = i;
    while (i < line.size() && !is_blank(line[i]) && line[i] != '"') ++i;
    pos = i;
    size = i - b;
    result.setn(line.data() + b, static_cast<uint32_t>(std::min<size_t>(i - b, name_string::max_size())));
    return i > b;
}

}  // namespace bh

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;

// The zero character marks a kind that has no letter in the format; save_data_to_file tests for it
// before it builds any text. The r case of parse_file_data maps the four letters back.
char kind_letter(lp::ineq_type t) {
    switch (t) {
        case lp::ineq_type::equality:
            return 'E';
        case lp::ineq_type::less_equal:
            return 'L';
        case lp::ineq_type::greater_equal:
            return 'G';
        case lp::ineq_type::objective:
            return 'N';
        default:
            return '\0';
    }
}

// The letter stands right after the ']' of the bounds. The reader has no case for 'f': it falls to
// the default branch there, which makes the column continuous. A new type therefore needs both a
// letter here and a case in the reader.
char type_letter(lp::var_type t) {
    switch (t) {
        case lp::var_type::integer:
            return 'i';
        case lp::var_type::binary:
            return 'b';
        case lp::var_type::semi:
            return 'm';
        case lp::var_type::semi_int:
            return 't';
        default:
            return 'f';
    }
}

const name_rules bhlp_names{" \t\"", " \t\"", "", "", true, true, false, false, false};
}  // namespace

bhlp_parser::bhlp_parser() {
    format_name = "BHLP";
    comment_char = '#';
}

bhlp_parser::~bhlp_parser() = default;

// Takes one pair from pos onwards, with blanks allowed around the '='. On "rows=3  columns=5 "
// from 0 the first call yields rows and 3 and leaves pos at 6, and the next call skips the blanks
// and yields columns and 5. False means no further pair can be read from this line.
bool bhlp_parser::next_key_value(std::string& key, std::string& value, const std::string& line, size_t& pos) const {
    if (line.empty() || pos + 1 >= line.size()) return false;
    const size_t eq = line.find('=', pos);
    if (eq == std::string::npos) return false;
    size_t kb = pos;
    while (kb < line.size() && is_blank(line[kb])) ++kb;
    if (kb >= line.size() || line[kb] == '#' || line[kb] == '=') return false;
    size_t ke = kb + 1;
    while (ke < line.size() && !is_blank(line[ke]) && line[ke] != '=') ++ke;
    if (ke >= line.size()) return false;
    key = line.substr(kb, ke - kb);
    const size_t eq2 = line.find('=', ke);
    if (eq2 == std::string::npos) return false;
    size_t vb = eq2 + 1;
    while (vb < line.size() && is_blank(line[vb])) ++vb;
    if (vb >= line.size() || line[vb] == '#') return false;
    const size_t ve = line.find_first_of(value_ends, vb + 1);
    // A value must be followed by one of the end characters; one that runs up to the end of the
    // line is not accepted. The writer puts a blank after the last value of a line for this
    // reason.
    if (ve == std::string::npos) return false;
    value = line.substr(vb, ve - vb);
    if (key.empty() || value.empty()) return false;
    // pos changes on success alone and then lies beyond the pair just read, so the loop in the p
    // case makes progress on each round and ends.
    pos = ve;
    return true;
}

// Keys are matched in lower case, so "Rows" and "rows" are the same. The false result only leads
// to a logged warning in parse_file_data; what makes the whole parse fail is a size refused by
// sized, or a counter that later disagrees with the storage.
bool bhlp_parser::parse_param(const std::string& key_in, const std::string& value) {
    if (!storage || key_in.empty() || value.empty()) return false;
    std::string key = key_in;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (key == "name") {
        storage->set_model_name(value);
        BH_LOG(logs::info, unit, "Model %s from %s file = %s", "name", "BHLP", value);
        return true;
    }
    if (key == "objective_name") {
        storage->set_objective_name(value);
        BH_LOG(logs::info, unit, "<%s> from %s file = %s", "objective_name", "BHLP", value);
        return true;
    }
    if (key == "c0") {
        bool error = false;
        const double v = string_to_double(value, error);
        storage->set_objective_offset(v);
        return !error;
    }
    if (key == "sense") {
        std::string v = value;
        for (char& c : v)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (v == "min")
            storage->set_maximization(false);
        else if (v == "max")
            storage->set_maximization(true);
        else
            return false;
        return true;
    }
    bool error = false;
    const int64_t n = string_to_int64(value, error);
    // Sizes: at least 1 (counts 0), and never more than the text could
    // describe, so that a bad number cannot reserve beyond the file.
    const int64_t text_limit = static_cast<int64_t>(file_data.size());
    // Callers test n < 1 first, because a negative n cast to size_t would become huge. The limit
    // test comes before the product, which keeps n small when it is multiplied. With a text of 500
    // bytes, rows=1000 is refused and sets size_refused_, and that flag fails the parse at its
    // end.
    auto sized = [&](size_t per_item) {
        if (n > text_limit || !sys::can_reserve(static_cast<size_t>(n) * per_item)) {
            size_refused_ = true;
            return false;
        }
        return true;
    };
    if (key == "rows") {
        // A count of 0 is refused here, yet rows_count keeps the 0 it was reset to, so a model
        // without rows still passes check_counters. The same holds for the other sizes below.
        if (n < 1 || !sized(sizeof(lp::row_info))) return false;
        storage->resize_row_infos_memory(static_cast<size_t>(n));
        rows_count = n;
        return true;
    }
    if (key == "columns") {
        // Each column takes one column_info and one objective coefficient, since both arrays are
        // sized here; the reservation test has to cover the two together.
        if (n < 1 || !sized(sizeof(lp::column_info) + sizeof(double))) return false;
        storage->resize_col_infos_memory(static_cast<size_t>(n));
        storage->update_objective_size(static_cast<size_t>(n));
        columns_count = n;
        return true;
    }
    if (key == "cells") {
        if (n < 1 || !sized(sizeof(lp::lp_storage::cell_type))) return false;
        storage->reserve_cells(static_cast<size_t>(n));
        cells_count = n;
        return true;
    }
    if (key == "objectives") {
        if (n < 1 || !sized(sizeof(double))) return false;
        storage->update_objective_size(static_cast<size_t>(n));
        objectives_count = n;
        return true;
    }
    // These three counts reserve nothing and are only compared in check_counters, so 0 is valid
    // and no size test is needed.
    if (key == "lhs" || key == "rhs" || key == "bounds") {
        if (n < 0) return false;
        (key == "lhs" ? lhs_count : key == "rhs" ? rhs_count : bounds_count) = n;
        return true;
    }
    return false;
}

// Compares the counts from the p records with what the storage really holds, and needs storage to
// be set. Nothing returns early, so the log names each mismatch and not just the first.
bool bhlp_parser::check_counters() const {
    const lp::lp_storage& s = *storage;
    size_t objectives = 0, bounds = 0;
    for (size_t j = 0; j < s.get_objective_count(); ++j) objectives += !near_zero(s.get_objective()[j]);
    for (size_t j = 0; j < s.get_col_count(); ++j) {
        const lp::column_info& c = s.get_col_info(j);
        // A column counts once, however many of its bounds differ from the default of 0 to
        // infinity: [0 1] and [-5 5] each add 1, and a plain default column adds 0.
        // save_data_to_file counts with the same test, and the two must stay alike or saved files
        // would fail this check.
        bounds += !near_zero(c.get_lower_var_bound()) || c.get_upper_var_bound() != lp::lp_inf;
    }
    bool ok = true;
// The macro expands actual a second time when the numbers differ, so the arguments must have no
// side effects. It also relies on the local ok.
#define BHLP_CHECK(counter, actual, text)                                                                   \
    if ((counter) != static_cast<int64_t>(actual)) {                                                        \
        BH_LOG(logs::warning, unit, text, static_cast<ptrdiff_t>(counter), static_cast<ptrdiff_t>(actual)); \
        ok = false;                                                                                         \
    }
    BHLP_CHECK(rows_count, s.get_row_count(), "Checking counters: param <row count> (%zd) != storage row count (%zd)")
    BHLP_CHECK(columns_count, s.get_col_count(),
               "Checking counters: param <column count> (%zd) != storage column count (%zd)")
    BHLP_CHECK(objectives_count, objectives,
               "Checking counters: param <non-zero objective count> (%zd) != storage non-zero objective count (%zd)")
    BHLP_CHECK(lhs_count, s.calc_non_zero_inf_left_border_count(),
               "Checking counters: param <RHS count> (%zd) != storage non-zero LHS count (%zd)")
    BHLP_CHECK(rhs_count, s.calc_non_zero_inf_right_border_count(),
               "Checking counters: param <RHS count> (%zd) != storage non-zero RHS count (%zd)")
    BHLP_CHECK(bounds_count, bounds, "Checking counters: param <bound count> (%zd) != storage bound count (%zd)")
    BHLP_CHECK(cells_count, s.get_cell_count(), "Checking counters: param cell count (%zd) != storage cell count (%zd)")
#undef BHLP_CHECK
    return ok;
}

bool bhlp_parser::parse_file_data(const std::string& file_name) {
    const int64_t started = now_us();
    if (!load_data(file_name)) return false;
    // The counters and flags are members, so a second parse with the same object would otherwise
    // start with the results of the first.
    rows_count = columns_count = lhs_count = rhs_count = bounds_count = objectives_count = cells_count = 0;
    size_refused_ = false;
    value_refused_ = false;
    cut_seen_ = false;
    position.reset();
    int64_t read_items = 0;
    begin_walk();
    size_t begin = 0, end = 0;
    while (next_line(begin, end)) {
        set_line(begin, end);
        std::string& line = line_buffer_;
        size_t f = 0;
        while (f < line.size() && is_blank(line[f])) ++f;
        if (f >= line.size()) continue;
        if (line[f] == '#' || (line[f] == '/' && f + 1 < line.size() && line[f + 1] == '/')) continue;
        // Inline comment: the first '#' outside a quoted name. Names may hold
        // '#' (the writer carries them): cut there, a name would lose its end.
        bool quoted = false;
        for (size_t k = f; k < line.size(); ++k) {
            if (line[k] == '"')
                quoted = !quoted;
            else if (line[k] == '#' && !quoted) {
                // The cut is made in the line buffer itself, so later searches for '[', ']' or '='
                // cannot find one inside the comment. In a line ending in "a#1" # note, with the
                // name in quotes, the first '#' stays and the second one cuts.
                line.resize(k);
                break;
            }
        }
        const char tag = line[f];
        // Steps over the tag and one separator. On a line that holds just the tag this lies past
        // the end, which the first reader called in the cases below accepts and answers with
        // false.
        size_t pos = f + 2;
        position.pos_in_line = pos;
        switch (tag) {
            case 'a': {
                int64_t r = 0, c = 0;
                double v = 0.0;
                // The operands are read from left to right, each call moving pos on, so their
                // order here is the order in the file. A malformed, negative or zero entry is
                // dropped without a message; the gap shows later, when cells_count is compared
                // with the storage.
                if (!read_int_token(r, line, pos) || !read_int_token(c, line, pos) ||
                    !read_number_token(v, line, pos) || r < 0 || c < 0 || v == 0.0)
                    break;
                // string_to_number accepts the infinity words because bounds need them, so a
                // coefficient has to be tested separately. pos still points at the end of the
                // number, which refuse_infinite relies on.
                if (!std::isfinite(v)) {
                    refuse_infinite(line, pos, "matrix");
                    break;
                }
                if (!storage->add_cell(static_cast<size_t>(r), static_cast<size_t>(c), v))
                    BH_LOG(logs::warning, unit, "Unable to add cell (%zd; %zd), value = %f __ Info: %s",
                           static_cast<ptrdiff_t>(r), static_cast<ptrdiff_t>(c), v, info());
                else
                    ++read_items;
                break;
            }
            case 't': {
                int64_t c = 0;
                double v = 0.0;
                if (!read_int_token(c, line, pos) || !read_number_token(v, line, pos) || c < 0 || v == 0.0) break;
                if (!std::isfinite(v)) {
                    refuse_infinite(line, pos, "objective");
                    break;
                }
                if (static_cast<size_t>(c) < storage->get_col_count()) {
                    // The objective array may be shorter than the column count, so it is brought
                    // up to this index before the item is added. The column test above keeps a
                    // wild index from reaching this call.
                    storage->update_objective_size(static_cast<size_t>(c) + 1);
                    if (!near_zero(v) && storage->add_objective_item(static_cast<size_t>(c), v)) {
                        ++read_items;
                        // Leaves the switch, so the warning below is reached only by an index
                        // outside the columns, a coefficient near zero or an item the storage
                        // refused.
                        break;
                    }
                }
                BH_LOG(logs::warning, unit, "Unable to set objective item: index = %zd, coef = %f __ Info: %s",
                       static_cast<ptrdiff_t>(c), v, info());
                break;
            }
            case 'r': {
                int64_t r = 0;
                if (!read_int_token(r, line, pos) || r < 0) break;
                const size_t open = line.find('[', pos);
                if (open == std::string::npos) break;
                size_t p = open + 1;
                double left = 0.0, right = 0.0;
                // The left border needs a blank after it, since the token reader splits at blanks
                // alone. In "r 3 [-inf L 10]" it reads -inf, the next token gives L, and the right
                // border is scanned by hand.
                if (!read_number_token(left, line, p)) break;
                size_t kb = 0, ke = 0;
                if (!token(line, p, kb, ke)) break;
                lp::ineq_type kind = lp::ineq_type::equality;
                if (ke - kb == 1) {
                    switch (line[kb]) {
                        case 'E':
                        case 'e':
                            kind = lp::ineq_type::equality;
                            break;
                        case 'L':
                        case 'l':
                            kind = lp::ineq_type::less_equal;
                            break;
                        case 'G':
                        case 'g':
                            kind = lp::ineq_type::greater_equal;
                            break;
                        case 'N':
                        case 'n':
                            kind = lp::ineq_type::objective;
                            break;
                        default:
                            kind = lp::ineq_type::unknown;
                            break;
                    }
                }
                // Right border: a number token that ends at a blank or ']'.
                size_t rb = p;
                while (rb < line.size() && is_blank(line[rb])) ++rb;
                // The writer sets ']' directly after the number, so the token reader would return
                // "10]" and the conversion would fail. Stopping at the bracket as well allows both
                // "10]" and "10 ]".
                size_t re = rb;
                while (re < line.size() && !is_blank(line[re]) && line[re] != ']') ++re;
                if (re == rb) break;
                bool converted = false;
                right = string_to_number(num_string(std::string_view(line).substr(rb, re - rb)), converted);
                if (!converted) break;
                const size_t close = line.find(']', re);
                if (close == std::string::npos) {
                    // A row record without ']' is refused.
                    BH_LOG(logs::warning, unit, "Unable to get name: index = %zd __ Info: %s",
                           static_cast<ptrdiff_t>(r), info());
                    break;
                }
                p = close + 1;
                position.pos_in_line = p;
                name_string name;
                size_t name_size = 0;
                const bool named = read_name_token(name, line, p, name_size);
                note_cut(name_size);
                if (!named) {
                    BH_LOG(logs::warning, unit, "Unable to get name: index = %zd __ Info: %s",
                           static_cast<ptrdiff_t>(r), info());
                    // A row without a name is kept with an empty one, so its kind and borders are
                    // not lost.
                    name.clear();
                }
                if (!storage->set_row_info_by_index(static_cast<size_t>(r), kind, name)) {
                    BH_LOG(logs::warning, unit, "Unable to set row info: index = %zd, name <%s> __ Info: %s",
                           static_cast<ptrdiff_t>(r), name, info());
                } else {
                    // Borders are set only once the storage has accepted the index for the kind
                    // and name, so a refused row does not reach this call.
                    storage->set_row_borders(static_cast<size_t>(r), left, right);
                }
                break;
            }
            case 'c': {
                int64_t c = 0;
                if (!read_int_token(c, line, pos) || c < 0) break;
                if (static_cast<size_t>(c) >= storage->get_col_count()) {
                    BH_LOG(logs::warning, unit, "Invalid index column = %zd __ Info: %s", static_cast<ptrdiff_t>(c),
                           info());
                    break;
                }
                lp::column_info& col = storage->col_info(static_cast<size_t>(c));
                size_t p = pos;
                while (p < line.size() && is_blank(line[p])) ++p;
                // The bracket part is optional. Without it the column keeps the type and bounds it
                // already has, and only the name is read.
                if (p < line.size() && line[p] == '[') {
                    const size_t close = line.find(']', p);
                    // Two numbers and the blank between them take at least three characters, as in
                    // "0 1". A shorter or unclosed part drops the record, its name included.
                    if (close == std::string::npos || close - p - 1 < 3) break;
                    const std::string inside = line.substr(p + 1, close - p - 1);
                    const char t = close + 1 < line.size() ? line[close + 1] : '\0';
                    size_t ip = 0, b1 = 0, e1 = 0, b2 = 0, e2 = 0;
                    if (!token(inside, ip, b1, e1) || !token(inside, ip, b2, e2)) break;
                    bool ok1 = false, ok2 = false;
                    const double lo = string_to_number(num_string(std::string_view(inside).substr(b1, e1 - b1)), ok1);
                    const double up = string_to_number(num_string(std::string_view(inside).substr(b2, e2 - b2)), ok2);
                    if (!ok1 || !ok2) break;
                    switch (t) {
                        case 'b':
                            col.set_var_type(lp::var_type::binary);
                            break;
                        case 'i':
                            col.set_integer();
                            break;
                        case 'm':
                            col.set_semi();
                            break;
                        case 't':
                            col.set_semi_int();
                            break;
                        default:
                            col.set_double();
                            break;
                    }
                    // The bounds are set after the type, so the numbers from the file have the
                    // last word whatever the type setters do. Infinite values are allowed here,
                    // unlike in cells and objective items.
                    col.set_var_bound(lo, up);
                    // Moves past ']' and the type letter so that the letter is not read as the
                    // start of the name. In "c 2 [0 5]i "x"" the name search starts at the blank
                    // after i; if the line ends at ']' there is no letter to skip.
                    p = close + (t ? 2 : 1);
                }
                name_string name;
                size_t name_size = 0;
                const bool named = read_name_token(name, line, p, name_size);
                note_cut(name_size);
                if (!named) {
                    BH_LOG(logs::warning, unit, "Unable to get column(variable) name: index = %zd __ Info: %s",
                           static_cast<ptrdiff_t>(c), info());
                    name.clear();
                }
                col.set_name(name);
                break;
            }
            case 'p': {
                std::string key, value;
                size_t p = pos;
                // One p line may hold several pairs. A refused pair is logged and the loop goes
                // on, so the pairs after it still take effect.
                while (next_key_value(key, value, line, p)) {
                    if (!parse_param(key, value))
                        BH_LOG(logs::warning, unit,
                               "Unable to set %s input parameter at parsing: key <%s>, value <%s> \t__ Info: %s",
                               "BHLP", key, value, info());
                }
                break;
            }
            default:
                BH_LOG(logs::warning, unit, "Unknown tag <%c> in %s file. \t__ Info: %s", tag, "BHLP", info());
                break;
        }
    }
    position.line_begin = file_data.size();
    // This has to run before release_text, while the text is still loaded.
    if (cut_seen_ && !check_cut_names("\"", comment_char)) value_refused_ = true;
    const int64_t duration = now_us() - started;
    // read_items counts accepted cells and objective items together, so the storage is given one
    // total for both.
    const auto [counts_ok, count_text] = storage->check_cell_count(read_items);
    if (!counts_ok) {
        position.error_text = count_text;
        BH_LOG(logs::warning, unit, "%s format parsing warning: %s", "BHLP", position.error_text);
    }
    const bool names_ok = storage->check_column_infos();
    if (!names_ok) BH_LOG(logs::warning, unit, "%s format: invalid column infos (column names are empty)", "BHLP");
    const bool counters_ok = check_counters();
    if (size_refused_)
        BH_LOG(logs::error, unit, "%s format: a size in the file cannot be reserved (data size = %zd bytes)", "BHLP",
               static_cast<ptrdiff_t>(file_data.size()));
    // The size is taken before release_text because the message after it still reports it.
    const size_t text_size = file_data.size();
    release_text();
    BH_LOG(logs::notice, unit, "%s parser: parsed <%zd> cells (data size = %zd bytes). Parsing duration = %s", "BHLP",
           static_cast<ptrdiff_t>(storage->get_cell_count()), static_cast<ptrdiff_t>(text_size),
           format_duration(static_cast<uint64_t>(duration)));
    // Records that were skipped do not fail the parse directly; they do so through the counters.
    // With cells=3 in the header and one unreadable a record, the storage holds 2 cells and the
    // result is false. All checks have run by now, so their warnings are logged together.
    return counts_ok && names_ok && counters_ok && !size_refused_ && !value_refused_ && !storage->is_empty();
}

// Expects end to be the position just after the number, as read_number_token leaves it, and walks
// back to the blank before it to recover the text. For "a 0 2 inf" end is 9 and b becomes 6, which
// gives "inf". Parsing goes on, and value_refused_ turns the final result into a failure.
void bhlp_parser::refuse_infinite(const std::string& line, size_t end, const char* where) {
    size_t b = end;
    while (b > 0 && !is_blank(line[b - 1])) --b;
    report_unreadable_value(std::string_view(line).substr(b, end - b), where);
    value_refused_ = true;
}

// Gives the bracket part of a c record, such as "[0 5]i". It is empty for an invalid column and
// for a continuous one with default bounds. Other types are written even with default bounds,
// because the letter is what carries the type.
std::string bhlp_parser::build_bound_str(size_t j) const {
    const lp::column_info& c = storage->get_col_info(j);
    if (!c.is_valid()) return std::string();
    if (c.is_double() && c.is_default_bound()) return std::string();
    // A binary column keeps its own bounds (one fixed at 0 or 1 among them):
    // written as [0 1] it would read back unfixed.
    std::string out;
    append_format(out, "[%s %s]%c", number_text(c.get_lower_var_bound()).c_str(),
                  number_text(c.get_upper_var_bound()).c_str(), type_letter(c.get_var_type()));
    return out;
}

bool bhlp_parser::save_data_to_file(const std::string& file_name_in) {
    const int64_t started = now_us();
    std::string file_name = file_name_in;
    if (!basic_saving_to_file(file_name, "bhlp")) return false;
    const lp::lp_storage& s = *storage;
    // This and the refusals below come before file_data is cleared and the storage gets its new
    // file name, so a model the format cannot carry leaves both as they were.
    if (!check_store_names(s, bhlp_names, "BHLP")) return false;
    const name_string model_name(s.get_model_name());
    // Model and objective names are "p" values, which end at a blank, a tab or '#'.
    for (const std::string* name : {&s.get_model_name(), &s.get_objective_name()}) {
        if (name->find_first_of(" \t#") != std::string::npos) {
            BH_LOG(logs::error, unit, "Name <%s> is a name that %s format cannot carry: nothing is saved", *name,
                   "BHLP");
            return false;
        }
    }
    if (s.get_objective_quad_count() != 0) {
        BH_LOG(logs::error, unit,
               "%s format cannot carry the quadratic objective (%zd terms) of model <%s>: nothing is saved", "BHLP",
               static_cast<ptrdiff_t>(s.get_objective_quad_count()), s.get_model_name());
        return false;
    }
    for (size_t i = 0; i < s.get_row_count(); ++i) {
        // Testing all rows up front means the row loop below never meets a kind without a letter,
        // which would leave the place between the two borders empty.
        if (kind_letter(s.get_row_info(i).get_ineq_type()) == '\0') {
            BH_LOG(logs::error, unit,
                   "Row <%s> (index = %zd) of kind <%s> cannot be saved to %s file: nothing is saved",
                   s.get_row_info(i).get_name(), static_cast<ptrdiff_t>(i), s.get_row_info(i).get_ineq_char(), "BHLP");
            return false;
        }
    }
    storage->set_file_name(file_name);
    file_data.clear();

    size_t objectives = 0, bounds = 0;
    for (size_t j = 0; j < s.get_objective_count(); ++j) objectives += !near_zero(s.get_objective()[j]);
    for (size_t j = 0; j < s.get_col_count(); ++j) {
        const lp::column_info& c = s.get_col_info(j);
        bounds += !near_zero(c.get_lower_var_bound()) || c.get_upper_var_bound() != lp::lp_inf;
    }
    // The blank before the line break ends the value for next_key_value. The p lines come first
    // because the reader sizes its storage from them before it meets the indexed records.
    append_format(file_data, "%c %s=%s \n", 'p', "name", s.get_model_name().c_str());
    append_format(file_data, "%c %s=%s \n", 'p', "objective_name", s.get_objective_name().c_str());
    append_format(file_data, "%c %s=%zd", 'p', "rows", static_cast<ptrdiff_t>(s.get_row_count()));
    append_format(file_data, "  %s=%zd", "columns", static_cast<ptrdiff_t>(s.get_col_count()));
    append_format(file_data, "  %s=%zd", "cells", static_cast<ptrdiff_t>(s.get_cell_count()));
    append_format(file_data, "  %s=%zd", "objectives", static_cast<ptrdiff_t>(objectives));
    append_format(file_data, "  %s=%zd", "lhs", static_cast<ptrdiff_t>(s.calc_non_zero_inf_left_border_count()));
    append_format(file_data, "  %s=%zd", "rhs", static_cast<ptrdiff_t>(s.calc_non_zero_inf_right_border_count()));
    append_format(file_data, "  %s=%zd", "bounds", static_cast<ptrdiff_t>(bounds));
    append_format(file_data, "  %s=%s", "c0", number_text(s.get_objective_offset()).c_str());
    append_format(file_data, "  %s=%s \n", "sense", s.get_maximization() ? "max" : "min");
    // Two buffers are needed because a row line formats both of its borders in a single call; with
    // one buffer the second number would overwrite the first. The other records use a alone.
    num_string a, b;
    for (size_t j = 0; j < s.get_objective_count(); ++j) {
        const double v = s.get_objective()[j];
        // Zero coefficients are left out, as the reader drops them anyway. Cells are treated the
        // same way below.
        if (v == 0.0) continue;
        append_format(file_data, "%c %zd %s\n", 't', static_cast<ptrdiff_t>(j), number_text(a, v).c_str());
    }
    for (size_t i = 0; i < s.get_row_count(); ++i) {
        const lp::row_info& r = s.get_row_info(i);
        const char letter[2] = {kind_letter(r.get_ineq_type()), '\0'};
        append_format(file_data, "%c %zd [%s %s %s] \t\"%s\"\n", 'r', static_cast<ptrdiff_t>(i),
                      number_text(a, r.get_left_border()).c_str(), letter, number_text(b, r.get_right_border()).c_str(),
                      r.get_name().c_str());
    }
    for (size_t j = 0; j < s.get_col_count(); ++j) {
        const lp::column_info& c = s.get_col_info(j);
        if (c.get_name().size() == 0)
            BH_LOG(logs::warning, unit, "Variable name is empty - in column <%zd>", static_cast<ptrdiff_t>(j));
        append_format(file_data, "%c %zd %s \t\"%s\"\n", 'c', static_cast<ptrdiff_t>(j), build_bound_str(j).c_str(),
                      c.get_name().c_str());
    }
    for (const auto& cell : s.get_cells()) {
        if (cell.value == 0.0) continue;
        append_format(file_data, "%c %zd %zd %s\n", 'a', static_cast<ptrdiff_t>(cell.row),
                      static_cast<ptrdiff_t>(cell.col), number_text(a, cell.value).c_str());
    }
    if (!write_text(file_name)) return false;
    // Taken before the text is released, for the closing message.
    const size_t size = file_data.size();
    release_text();
    BH_LOG(logs::info, unit, "%s data [size = %zd] successfully saved to file <%s>. Saving duration = %s", "BHLP",
           static_cast<ptrdiff_t>(size), file_name, format_duration(static_cast<uint64_t>(now_us() - started)));
    return true;
}

}  // namespace bh::vorn
