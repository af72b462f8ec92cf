// MPS reader: the fields of a data line (words, fixed fields, values) and
// the readers of the ROWS, RHS, RANGES, BOUNDS and QUADOBJ lines, with the
// prefetch of the names in the lines ahead.

#include <cmath>
#include <cstring>
#include <string>

#include "framework/log.h"
#include "lp/formats/mps_parser.h"
#include "lp/formats/mps_scan.h"

namespace bh::vorn {

using namespace mps;

namespace {

// Turns the data lines of the ROWS, RHS, RANGES, BOUNDS and QUADOBJ sections into calls on the
// store. A reader moves one `pos` from field to field along the line, taking names with
// get_next_word and numbers with read_value, and words_from tells it beforehand which optional
// fields are there. Fields come either from the fixed_begin_ and fixed_end_ offsets, when
// fixed_line_ is set, or from splitting at blanks. Most faults cost a warning and the rest of the
// line, while a refused value also sets stop_. The ROWS, RHS, RANGES and BOUNDS readers first let
// prefetch_ahead touch the map entries of later lines.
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

}  // namespace

// Counts the fields from `pos` on without moving it, so that a reader can choose a layout before
// it takes a field. The count knows nothing of comments: text after the data counts as words too.
size_t mps_parser::words_from(std::string_view line, size_t pos) const noexcept {
    size_t n = 0;
    if (fixed_line_) {
        // Adds 1 for each fixed field that begins at or after `pos`; a field that begins before it
        // counts as taken already.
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

// Reads one number with three outcomes: `read`, `none` when no number stands there, and `refused`
// when text stands there that is not accepted. After `refused` the parser has been told to stop,
// so a caller just returns; after `none` the caller words its own warning. `infinity` lets the
// second reading of the token accept an infinite value.
mps_parser::value_field mps_parser::read_value(double& value, std::string_view line, size_t& pos, bool infinity,
                                               const char* section) {
    bool error = false;
    // Kept from before the first attempt, because a token accepted on the second attempt must put
    // the flag back as it was, not simply set it to true.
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
    // After a failed conversion the start of the token is taken from position.pos_in_line; its end
    // is the next blank or the end of the line.
    const size_t b = static_cast<size_t>(position.pos_in_line);
    size_t e = b;
    while (e < line.size() && !is_blank(line[e])) ++e;
    const std::string_view token = line.substr(b, e - b);
    // Second reading of the same token, by the more general reader. Its result counts only if it
    // is finite, or infinite where `infinity` allows it.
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

// Reports the token and sets the flags that end the reading. It does not unwind anything itself:
// each caller has to return after it.
void mps_parser::refuse_value(std::string_view token, const char* section) {
    report_unreadable_value(token, section);
    refused_ = true;
    stop_ = true;
    note_doubt();
}

// Yields the next field as a view into `line`, so the word lives no longer than the text of the
// line. At the end of the line it returns false with an empty word and `pos` at the line's size,
// which makes a further call fail as well.
bool mps_parser::next_word(std::string_view& word, std::string_view line, size_t& pos) const noexcept {
    const size_t n = line.size();
    if (fixed_line_) {
        for (uint32_t k = 0; k < fixed_count_; ++k)
            if (fixed_begin_[k] >= pos) {
                // The name is cut to what a name_string holds, but `pos` goes to the end of the
                // whole field; otherwise the cut tail would be read as the next field.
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
    // Gets the full length of the word, before the cut in the next line hides it.
    note_cut(i - b);
    word = line.substr(b, std::min<size_t>(i - b, name_string::max_size()));
    pos = i;
    return true;
}

// Called once for each data line. It scans up to 16 lines beyond those already scanned, hashes the
// names in them and prefetches their map entries, so that the later lookups wait less for memory.
// It changes no parsed data, and a wrongly guessed field costs only a useless prefetch.
void mps_parser::prefetch_ahead(bool bounds) noexcept {
    constexpr size_t batch = 16, low = 4;
    // ahead_lines_ counts the scanned lines still to be read. From 16 it drops by one a call; at 4
    // the next batch is scanned and it becomes 20.
    if (ahead_lines_ != 0) --ahead_lines_;
    // The reading has passed the scanned part, for instance on entering a new section, so the scan
    // starts afresh from the reading position.
    if (ahead_ < walk_offset_) {
        ahead_ = walk_offset_;
        ahead_lines_ = 0;
    }
    if (ahead_lines_ > low) return;
    const char* text = file_data.data();
    const size_t size = file_data.size();
    // Bytes are compared unsigned: as signed char, a byte of 0x80 or more would be negative and
    // would end a word in the comparisons below.
    auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Sized for the worst case: a line gives at most two row names (fields 1 and 3) and one column
    // name.
    uint64_t rows[2 * batch], columns[batch];
    size_t row_count = 0, column_count = 0;
    size_t p = ahead_;
    for (size_t line = 0; line < batch && p < size; ++line) {
        for (int field = 0; field < 4; ++field) {
            while (p < size && is_blank(text[p])) ++p;
            // The end of the line ends the fields early. `p` stays on the line feed, so the search
            // below finds this line's end and not the next one's.
            if (p >= size || byte(p) <= '\r') break;
            const size_t b = p;
            while (p < size && byte(p) > ' ') ++p;
            const std::string_view w(text + b, std::min<size_t>(p - b, name_string::max_size()));
            if (bounds) {
                // In a BOUNDS line the column is field 2, after the type and the set name. If the
                // set name is blank, the value is hashed instead, which does no harm.
                if (field == 2) columns[column_count++] = lp::var_name_map::key_hash(w);
            } else if (field == 0) {
                // Successive lines mostly repeat the column name, so it is hashed only when it
                // differs from the line before. ahead_column_ is a view into file_data.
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
    // All hashes of the batch are ready before the first prefetch, so the memory requests go out
    // close together and can overlap.
    for (size_t k = 0; k < row_count; ++k) row_map_.prefetch(rows[k]);
    const lp::var_name_map& col_map = storage->get_var_map();
    for (size_t k = 0; k < column_count; ++k) col_map.prefetch(columns[k]);
}

// Does the work of next_word but copies the field into a name_string, which does not depend on the
// text of the line. On failure the word is cleared, so no name of an earlier field remains in it.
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

// Reads a type letter and a row name. E, L and G rows go to add_row. The first N row names the
// objective and gets no row in the store; further N rows are handed to add_row as ignored ones.
void mps_parser::read_rows_line(std::string_view line, size_t pos) {
    prefetch_ahead();
    name_string type_word, name;
    if (!get_next_word(type_word, line, pos)) {
        BH_LOG(logs::warning, unit, "First word not found! \t__ Info: %s", info());
        return;
    }
    if (!fixed_line_ && words_from(line, pos) != 1) note_doubt();
    get_next_word(name, line, pos);
    // Only the first letter decides the type, so a longer word such as "EQ" is taken as E.
    const char letter = type_word.c_str()[0];
    const lp::ineq_type type = row_type_of(letter);
    if (type == lp::ineq_type::unknown) {
        BH_LOG(logs::warning, unit, "Wrong inequality type (%c) \t__ Info: %s", letter, info());
        return;
    }
    if (type == lp::ineq_type::objective) {
        // With the objective name given beforehand, the N row of that name needs no action and any
        // other named N row is ignored.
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
        // An N row that repeats the objective's name passes silently; one with another name is
        // kept as an ignored row, so that its cells are not reported as belonging to an unknown
        // row.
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

// Serves RHS and RANGES, which share the layout of an optional set name and one or two (row,
// value) pairs.
void mps_parser::read_rhs_line(std::string_view line, size_t pos, bool ranges) {
    prefetch_ahead();
    const char* section = ranges ? "RANGES" : "RHS";
    name_string set_name, row;
    // Fixed-form files may leave the set name field blank: a line of two or
    // four fields holds (row, value) pairs only.
    const size_t words = words_from(line, pos);
    if (!fixed_line_ && (words < 2 || words > 5)) note_doubt();
    // An odd count means a set name comes first: "RHS R1 5" has three words, "R1 5" has two.
    // Without a set name the empty name goes to the filter and acts as a set of its own.
    if (words % 2 != 0) get_next_word(set_name, line, pos);
    if (!use_data_set(ranges ? ranges_filter_ : rhs_filter_, set_name, section)) return;
    if (!get_next_word(row, line, pos)) {
        BH_LOG(logs::warning, unit, "Equation name <%s> (row) for %s is empty in %s file! \t__ Info: %s", row, section,
               format_name, info());
        return;
    }
    for (int pair = 0; pair < 2; ++pair) {
        // A missing second pair is the normal end of a line, so it gives no warning.
        if (pair == 1 && !get_next_word(row, line, pos)) return;
        double value = 0.0;
        // Remembers where the value begins, because an infinite objective offset is refused only
        // after the value was read and its text is then needed for the report.
        const size_t at = pos;
        const value_field got = read_value(value, line, pos, true, section);
        if (got == value_field::refused) return;
        if (got == value_field::none) {
            // The line ends, or a comment follows.
            BH_LOG(logs::warning, unit, "%s format parsing error: incorrect double value (%.3f) in <%s>. \t__ Info: %s",
                   "MPS", value, section, info());
            return;
        }
        // The objective is not entered in the row map by read_rows_line, so its name normally
        // comes back as no_row and is recognised by comparison further down.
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
            // An unknown first row drops the whole line; after an unknown second one there is
            // nothing left to read.
            if (pair == 0) return;
        }
    }
}

// Reads type, optional set name, column and value. Whether a set name is present follows from the
// type and the number of remaining words, so the type must be known first.
void mps_parser::read_bounds_line(std::string_view line, size_t pos) {
    prefetch_ahead(true);
    name_string type, set_name, column;
    // The result is not tested: without a type no words remain either, and the reading of the set
    // name below fails and warns.
    get_next_word(type, line, pos);
    // A blank set name field (fixed form) leaves the type, the column and
    // the value, or the type and the column for the types without a value.
    const std::string kind = upper_text(type.view());
    const bool valued =
        kind == "LO" || kind == "UP" || kind == "FX" || kind == "LI" || kind == "UI" || kind == "SC" || kind == "SI";
    const size_t rest = words_from(line, pos);
    if (!fixed_line_ && (valued ? rest != 2 && rest != 3 : rest == 0 || rest > 3)) note_doubt();
    // "UP x 4" leaves two words after the type and "FR x" leaves one, so neither has a set name.
    // "UP BND x 4" and "FR BND x" have one word more, and the first of them is the set name.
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
        // `error` is not looked at, so unreadable text in this field does not stop the reading as
        // it would through read_value.
        has_value = read_double_token(value, line, pos, error);
    }
    // A failed reading may have left something in `value`; the store and the warning below get 0
    // instead.
    if (!has_value) value = 0.0;
    if (!add_bound_info(type.to_string(), column, value, has_value))
        BH_LOG(logs::warning, unit, "Unable to add bound <%s> with value = <%.3f> in %s file! \t__ Info: %s", type,
               value, format_name, info());
}

// Reads two column names and a coefficient; there is no set name in this section. The result for
// the first name is not tested, because a failure there leaves `pos` at the end of the line and
// the second reading fails too.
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
    // Infinity is not allowed here: a coefficient must be finite, unlike a right-hand side or a
    // bound.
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
