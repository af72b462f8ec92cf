// MPS reader: the COLUMNS section read by the reading thread. Lines are
// found and split a few ahead, so that the map buckets of their names load
// meanwhile; plain lines of one or two (row, value) pairs are stored at once,
// markers and other lines go through the general line reader.

#include <cstring>
#include <string>

#include "framework/log.h"
#include "lp/formats/mps_columns_parallel.h"
#include "lp/formats/mps_parser.h"
#include "lp/formats/mps_scan.h"

namespace bh::vorn {

using namespace mps;

namespace {

// Marker word without its quotes and brackets, upper-cased.
std::string strip_marker(std::string_view w) {
    // Trims from both ends, so 'intorg' in quotes gives INTORG; a word made up of such characters
    // alone gives an empty text.
    size_t b = 0, e = w.size();
    while (b < e && std::strchr("{([\"'", w[b]) != nullptr) ++b;
    while (e > b && std::strchr("'\"])}", w[e - 1]) != nullptr) --e;
    return upper_text(w.substr(b, e - b));
}

}  // namespace

// The general reader, for the lines that read_plain_columns_line or the parallel reader's records
// leave over. The caller has already set position and the line view; pos is the offset of the
// first word in the line.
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
    // Two words are consumed by now. A marker line has one left, its kind; a data line has one
    // (value) or three (value, row, value). Two left, as in "x r1 5 r2", is noted as a doubt.
    if (!fixed_line_) {
        const size_t rest = words_from(line, pos);
        if (marker ? rest != 1 : rest != 1 && rest != 3) note_doubt();
    }
    if (marker) {
        if (strip_marker(row) == "MARKER") {
            std::string_view third;
            next_word(third, line, pos);
            // The mode outlives the line: it is handed on with the pairs stored after it until
            // another marker changes it. An unknown kind leaves it as it was.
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
    // Pairs are stored as they are read, so a bad second value leaves the first pair in the model.
    // A line that ends after the first pair is complete and gets no message.
    for (int pair = 0; pair < 2; ++pair) {
        if (pair == 1 && !next_word(row, line, pos)) return;
        double value = 0.0;
        switch (read_value(value, line, pos, false, "COLUMNS")) {
            case value_field::read:
                // The column's hash is not computed here; the false flag says that the 0 before it
                // is not one.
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

// A pair that was not stored is reported only when its value is not near zero.
void mps_parser::store_column_pair(std::string_view row, uint64_t row_hash, std::string_view column,
                                   uint64_t column_hash, bool column_hashed, double value, int pair) {
    if (add_new_cell(row, row_hash, column, column_hash, column_hashed, value, integer_mode_))
        ++stored_records_;
    else if (!near_zero(value))
        report_unstored_pair(row, column, value, pair);
}

// Shared with store_columns_part, so a failed pair gives the same message whether its line was
// read serially or from a helper's record.
void mps_parser::report_unstored_pair(std::string_view row, std::string_view column, double value, int pair) {
    if (pair == 0)
        BH_LOG(logs::warning, unit, "Unable to add variable  (%s, %s) = <%.3f> in %s file! \t__ Info: %s",
               name_string(row), name_string(column), value, format_name, info());
    else
        BH_LOG(logs::warning, unit, "Unable to add second var(%s, %s) = <%.3f> in %s file! \t__ Info: %s",
               name_string(row), name_string(column), value, format_name, info());
}

// Looks ahead only: it moves the caller's at and line_number but leaves walk_offset_ and position
// alone, since earlier lines are still waiting to be stored. False means that the limit, the end
// of the text or a line that does not continue the section was reached.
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
        // For columns x, x, y the flag is true, false, true. On a repeat, hash[0] keeps whatever
        // the reused slot held before, so it may be used only together with new_column.
        // scan_column_ points into file_data, whose text must stay in place during the walk.
        s.new_column = !same_text(column, scan_column_);
        scan_column_ = column;
        if (s.new_column) {
            s.hash[0] = lp::var_name_map::key_hash(column);
            storage->get_var_map().prefetch(s.hash[0]);
        }
    }
    // The words are column, row, value, second row, second value; hash[1] belongs to word 1 and
    // hash[2] to word 3.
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

// False means that nothing has been stored, so the caller can hand the whole line to
// read_columns_line without doubling a pair. Four words are a second row without its value, which
// needs the general reader's message.
bool mps_parser::read_plain_columns_line(const scanned_line& s) {
    const uint32_t words = s.words;
    if (words < 3 || words == 4) return false;
    const char* text = file_data.data();
    auto word = [&](int k) { return std::string_view(text + s.word_begin[k], s.word_end[k] - s.word_begin[k]); };
    auto number = [this](std::string_view t, double& v) { return plain_number(t, comment_char, v); };
    constexpr size_t longest = name_string::max_size();
    const std::string_view column = word(0), row = word(1);
    // A leading apostrophe may be a marker or a quoted row name; the general reader decides.
    if (column.size() > longest || row.size() > longest || row[0] == '\'') return false;
    double value = 0.0, second = 0.0;
    if (!number(word(2), value)) return false;
    std::string_view second_row;
    // The second value is parsed before the first pair is stored; storing earlier would break the
    // rule that a refused line leaves no trace.
    if (words >= 5) {
        second_row = word(3);
        if (second_row.size() > longest || !number(word(4), second)) return false;
    }
    store_column_pair(row, s.hash[1], column, s.hash[0], s.new_column, value, 0);
    if (words >= 5) store_column_pair(second_row, s.hash[2], column, s.hash[0], s.new_column, second, 1);
    return true;
}

// A prepared run is used once. If it reports that the walk has ended, nothing is left to do;
// otherwise the serial walk goes on from walk_offset_, which is the end of the run's range, or the
// section's start if the run did not fit it.
void mps_parser::read_columns_section() {
    if (columns_run_) {
        std::unique_ptr<columns_run> run = std::move(columns_run_);
        const bool stopped = read_columns_parallel(*run);
        run.reset();
        if (stopped) return;
    }
    read_columns_lines(std::string::npos);
}

// Reads lines that begin before limit through a ring of scanned lines. The scan runs ahead in
// local variables, and the members advance one handled line at a time, so after a stop they
// describe the last line handled and the lines scanned beyond it are dropped.
void mps_parser::read_columns_lines(size_t limit) {
    size_t at = walk_offset_;
    uint64_t line_number = position.line_number;
    // An empty view differs from any first word, so the first line scanned gets its column hash.
    scan_column_ = std::string_view();
    // head is the oldest waiting line and count the number waiting: in a ring of 8 with head 6 and
    // count 3, the next line goes to slot 1.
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
        // The slot is released while s still refers to it; this holds because slots are refilled
        // only at the top of the loop, after s is done with.
        head = (head + 1) % scan_depth;
        --count;
        // The line walk's state after this line, as next_line leaves it.
        walk_offset_ = s.walk_after;
        position.line_number = s.line_number;
        position.line_begin = s.begin;
        position.pos_in_line = 0;
        const std::string_view line = set_line_view(s.begin, s.end);
        // Blank and comment lines are skipped only after the position has moved, which keeps later
        // line numbers right.
        if (s.words == 0) continue;
        const size_t first = s.word_begin[0] - s.begin;
        if (line[first] == '*' || (line[first] == '/' && first + 1 < line.size() && line[first + 1] == '/')) continue;
        if (!read_plain_columns_line(s)) read_columns_line(line, first);
        if (stop_) break;
    }
}

}  // namespace bh::vorn
