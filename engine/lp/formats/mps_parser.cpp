// MPS reader: the line walk over the text, its section lines, the fixed
// layout (read by columns when reading by blanks is not consistent) and the
// sizing of the store ahead of the ROWS and COLUMNS sections. The data lines
// are read in mps_sections.cpp and mps_columns*.cpp, entered into the store
// in mps_store.cpp.

#include "lp/formats/mps_parser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "framework/clock.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/thread_pool.h"
#include "lp/formats/mps_columns_parallel.h"
#include "lp/formats/mps_scan.h"

namespace bh::vorn {

using namespace mps;

namespace {

// The same as text.find(needle, from). The search runs on the needle's
// second character: section names begin with letters that start row names
// too.
size_t find_text(const std::string& text, const char* needle, size_t from) noexcept {
    // The fallback covers needles of zero or one character, which have no second character to
    // search for.
    const size_t n = std::strlen(needle);
    if (n < 2) return text.find(needle, from);
    const char* t = text.data();
    const size_t size = text.size();
    // Here p is the place of the needle's second character, so a match starts at p - 1. For "RHS"
    // in "xRHS" from 0, the first memchr starts at 1 and finds 'H' at 2, the compare starts at 1,
    // and 1 is returned. A from at or past the end fails the loop condition and gives npos.
    for (size_t p = from + 1; p - 1 + n <= size; ++p) {
        const void* hit = std::memchr(t + p, needle[1], size - p);
        if (!hit) break;
        p = static_cast<size_t>(static_cast<const char*>(hit) - t);
        // memchr searches up to the last byte, so a hit can lie too near the end for the whole
        // needle. The bound is tested again first, which keeps memcmp inside the text.
        if (p - 1 + n <= size && std::memcmp(t + p - 1, needle, n) == 0) return p - 1;
    }
    return std::string::npos;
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

// The first words X1, X1, X2, X1 give 4 lines and 3 changes: a name that comes back later counts
// again, so changes is an upper bound on distinct names. The views in the result point into text
// and hold only as long as it does. An empty range gives zero counts.
line_counts count_lines(const char* text, size_t from, size_t to) noexcept {
    line_counts c;
    for (size_t p = from; p < to;) {
        const size_t e = find_line_feed(text, p, to);
        size_t b = p;
        while (b < e && is_blank(text[b])) ++b;
        size_t w = b;
        while (w < e && !is_blank(text[w]) && text[w] != '\r') ++w;
        // Lines that are blank or hold only a carriage return have no word and are not counted;
        // comment lines are.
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

}  // namespace

mps_parser::mps_parser() {
    format_name = "MPS";
    comment_char = '*';
}

// Defined here rather than in the header because destroying the unique_ptr to columns_run needs
// the complete type, which comes from mps_columns_parallel.h.
mps_parser::~mps_parser() = default;

// walk_text calls this before each walk, so a second reading of the same text starts from the same
// state as the first. fixed_, cut_seen_ and rereading_ are left alone on purpose: they belong to
// parse_file_data, which sets them across several walks.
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
    // get_new_var looks up last_column_ in the current store before anything else, so an index
    // kept from an earlier walk would refer to a column of another store.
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

// Records the fields as offsets in the line, in fixed_begin_ and fixed_end_, in reading order. A
// COLUMNS line with "MY COL" from offset 4, "ROW 1" from 14 and "2.5" from 24 gives [4,10),
// [14,19) and [24,27). At most five fields are added, within the six slots. After a false result
// the slots may hold a partial set and must not be used.
bool mps_parser::split_fixed_line(std::string_view line, mps_data_section section) noexcept {
    fixed_count_ = 0;
    size_t length = line.size();
    while (length > 0 && line[length - 1] == ' ') --length;
    // A tab would make byte offsets differ from the columns seen on screen, so one tab is enough
    // to rule the layout out.
    if (length > 61 || line.find('\t') != std::string_view::npos) return false;
    // These are zero-based offsets of the separators between the fixed fields. A character in one
    // of them means that a name runs across a field border.
    for (size_t gap : {0, 3, 12, 13, 22, 23})
        if (gap < length && line[gap] != ' ') return false;
    auto add = [this](size_t b, size_t e) {
        fixed_begin_[fixed_count_] = static_cast<uint32_t>(b);
        fixed_end_[fixed_count_++] = static_cast<uint32_t>(e);
    };
    // The field of the columns [from, to) without its blanks; false when empty.
    auto field = [&line, length, &add](size_t from, size_t to) {
        // Clamping to the line length lets a short line be asked for any field: a field past the
        // end comes out empty, and nothing is added for it.
        size_t b = std::min(from, length), e = std::min(to, length);
        while (b < e && line[b] == ' ') ++b;
        while (e > b && line[e - 1] == ' ') --e;
        if (b == e) return false;
        add(b, e);
        return true;
    };
    // Blank-separated tokens from column 25 on.
    size_t tb[8], te[8], tokens = 0;
    // Scanning stops at eight tokens, so a count of 8 means eight or more; the two-pair sections
    // refuse it because the last token would then not be known.
    for (size_t i = 24; i < length && tokens < 8;) {
        while (i < length && line[i] == ' ') ++i;
        if (i >= length) break;
        tb[tokens] = i;
        while (i < length && line[i] != ' ') ++i;
        te[tokens++] = i;
    }
    switch (section) {
        case mps_data_section::rows:
            // The fields are added by the calls themselves, so the order of the && operands is the
            // order of the stored fields. The length limit refuses text after the row name.
            return length <= 12 && field(1, 3) && field(4, 12);
        case mps_data_section::bounds:
            if (!field(1, 3)) return false;
            field(4, 12);  // the set name may be blank
            // A bound may come without a value, so zero tokens are accepted. With a blank set name
            // the line has one field fewer, and the fields after it move down by one slot.
            return field(14, 22) && tokens <= 1 && (tokens == 0 || (add(tb[0], te[0]), true));
        case mps_data_section::quadobj:
            return length > 1 && line[1] == ' ' && line[2] == ' ' && field(4, 12) && field(14, 22) && tokens == 1 &&
                   (add(tb[0], te[0]), true);
        case mps_data_section::columns:
        case mps_data_section::rhs:
        case mps_data_section::ranges: {
            if (length > 1 && (line[1] != ' ' || (length > 2 && line[2] != ' '))) return false;
            // Only COLUMNS needs the first name. RHS and RANGES lines may leave the set name blank
            // and then give two or four fields instead of three or five.
            if (!field(4, 12) && section == mps_data_section::columns) return false;
            // One token is a single value; three or more are a value, a name of one or more words,
            // and a value. Two tokens would be a second name without its value.
            if (!field(14, 22) || tokens == 0 || tokens == 2 || tokens == 8) return false;
            add(tb[0], te[0]);
            // The field before the one just added is the name at offsets 14 to 21. When it begins
            // with a quote, as in a 'MARKER' line, the line is complete with three fields, and
            // later tokens are not taken as a second pair.
            if (section == mps_data_section::columns && line[fixed_begin_[fixed_count_ - 2]] == '\'') return true;
            if (tokens == 1) return true;
            // A second (row, value) pair: the row name runs from the second
            // token to the token before the last, blanks included.
            if (te[tokens - 2] - tb[1] > 8) return false;
            // With the tokens 2.5, ROW, 2 and 4.0 the name runs from the start of ROW to the end
            // of 2, giving "ROW 2", and 4.0 is the value.
            add(tb[1], te[tokens - 2]);
            add(tb[tokens - 1], te[tokens - 1]);
            return true;
        }
        default:
            return false;
    }
}

// A separate pass that stores nothing in the model. It overwrites only the fixed field slots,
// which split_fixed_line fills again for each line, so it can run between two walks.
bool mps_parser::text_in_fixed_layout() {
    const char* text = file_data.data();
    const size_t size = file_data.size();
    mps_data_section section = mps_data_section::none;
    for (size_t p = 0; p < size;) {
        // A carriage return also ends a line here, so a CR LF pair yields an extra empty line,
        // which is skipped below.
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
                // NAME leaves the section as it was, as it does in walk_text.
                if (word != "NAME") section = value;
            }
            // A line that starts at its first byte without a known section word cannot belong to
            // the fixed layout, so data written from the first column ends the test here.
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
            // Lines before the first section and lines of OBJNAME, OBJSENSE and SOS have no fixed
            // fields to test.
            default:
                break;
        }
    }
    return true;
}

// Called just after a section line is taken, with the walk offset at the first line of the
// section. The result only sizes memory and sets the range given to the column helpers. The first
// occurrence of until ends the range, even inside a name; the match is case-sensitive, and without
// one the range goes to the end of the text.
void mps_parser::presize(const char* until, bool rows) {
    const size_t from = walk_offset_;
    size_t to = find_text(file_data, until, from);
    if (to == std::string::npos) to = file_data.size();
    if (!rows) {
        presize_columns(from, to);
        return;
    }
    const size_t lines = static_cast<size_t>(std::count(file_data.begin() + from, file_data.begin() + to, '\n'));
    // When the memory cannot be had, the method returns with nothing reserved, and the walk goes
    // on without the sizing.
    if (!sys::can_reserve(lines * (sizeof(lp::row_info) + 64))) return;
    storage->reserve_rows(lines);
    // The address is taken after reserve_rows, since reserving may move the array.
    prefault({{storage->get_row_infos().data(), lines * sizeof(lp::row_info)}});
    row_map_.reserve(lines);
    if (show_load_info)
        BH_LOG(logs::info, unit, "     LP storage : reserve memory for row infos; rows = %zd (%zd)",
               static_cast<ptrdiff_t>(lines), static_cast<ptrdiff_t>((to - from) / 16));
}

void mps_parser::presize_columns(size_t from, size_t to) {
    // Helpers split lines by blanks, so a walk by fixed columns does not start them. They start
    // before the count so that they can read while this thread is still counting.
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
        // Taking the larger of the two keeps the starts in order when one long line covers several
        // guesses. For a range of 0 to 800, part 3 is guessed at 300; with the next line feed at
        // 310 it starts at 311. Without a further line feed the remaining parts are empty.
        const size_t guess = std::max(starts[k - 1], from + (to - from) / parts * k);
        const size_t lf = find_line_feed(text, guess, to);
        starts[k] = lf < to ? lf + 1 : to;
    }
    std::unique_ptr<threads::bhthread> helpers[parts];
    if (to - from >= parts * part_worth) {
        for (size_t k = 1; k < parts; ++k) {
            try {
                // Each helper writes only its own counts element, and all starts are set before
                // the first helper runs, so no locking is needed.
                helpers[k] = std::make_unique<threads::bhthread>("mps_presize", [&counts, text, &starts, k] {
                    counts[k] = count_lines(text, starts[k], starts[k + 1]);
                });
                // A helper that fails to start is dropped, and its empty pointer makes the loop
                // below count that part on this thread. Part 0 never has a helper.
                if (!helpers[k]->start()) helpers[k].reset();
            } catch (const std::exception&) {
                helpers[k].reset();
            }
        }
    }
    for (size_t k = 0; k < parts; ++k)
        if (!helpers[k]) counts[k] = count_lines(text, starts[k], starts[k + 1]);
    // The helpers must have ended before their counts are read and before counts and starts leave
    // scope.
    for (auto& h : helpers) h.reset();
    size_t lines = 0, vars = 0;
    std::string_view previous;
    for (const line_counts& c : counts) {
        if (c.lines == 0) continue;
        lines += c.lines;
        // A column whose lines cross a part border is counted in both parts. With X1, X1, X2 in
        // one part and X2, X3 in the next, the changes are 2 and 2, and one is taken off for X2,
        // leaving 3. A part with lines has at least one change, so the subtraction cannot go below
        // zero.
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

// Can be run several times on one loaded text; parse_file_data gives each repeat a new store
// first. The mode comes from fixed_, and the outcome is left in refused_, doubt_line_ and
// section_.
void mps_parser::walk_text() {
    position.reset();
    clear_read_state();
    default_int_bounds_ = read_bool_param(format_params::mps_int_vars_as_binary, true);
    storage->set_maximization(false);
    begin_walk();
    size_t begin = 0, end = 0;
    while (!stop_) {
        // This takes the run of column lines in one go and returns at a line that needs the
        // general path below. It can also set stop_, which is why stop_ is tested again before the
        // next line is fetched.
        if (section_ == mps_data_section::columns && !fixed_) read_columns_section();
        if (stop_ || !next_line(begin, end)) break;
        const std::string_view line = set_line_view(begin, end);
        fixed_line_ = false;
        size_t first = 0;
        while (first < line.size() && is_blank(line[first])) ++first;
        if (first >= line.size()) continue;
        if (line[first] == '*' || (line[first] == '/' && first + 1 < line.size() && line[first + 1] == '/')) continue;
        if (first != 0) {
            // In a walk by columns, a line that does not fit the layout keeps fixed_line_ false,
            // and its words are then found by blanks.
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
            // The value may stand on the section line itself or on a following line; both ways end
            // in read_data_line with the section already set.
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
            // The walk does not end here: the next data line sets stop_ in read_data_line, or the
            // text runs out.
            section_ = mps_data_section::endata;
        } else {
            BH_LOG(logs::warning, unit, "Unknown tag <%s> in %s file. \t__ Info: %s", word, format_name, info());
            // The line is still read as data of the current section, from its first byte, so data
            // lines without a leading blank are taken after the warning.
            read_data_line(line, 0);
        }
    }
    fixed_line_ = false;
    sync_line();
    position.line_begin = file_data.size();
    // The helpers read the text through a plain pointer, and parse_file_data may release the text
    // after the walk, so they have to end first.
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
        // Kept in locals because the next walk clears both members.
        const uint64_t doubt = doubt_line_;
        const bool doubt_refused = refused_;
        BH_LOG(logs::warning, unit,
               "%s file is in the fixed layout, and reading its fields by blanks is not consistent (line %d): it is "
               "read by columns",
               format_name, static_cast<int>(doubt));
        // The first walk has already filled the store, and its rows and cells must not mix with
        // those of the second reading.
        if (!new_storage(file_name)) return false;
        fixed_ = true;
        rereading_ = true;
        walk_text();
        fixed_ = false;
        const bool same_doubt = doubt_line_ == doubt && refused_ == doubt_refused;
        bool stored = true;
        if (same_doubt) {
            BH_LOG(logs::warning, unit,
                   "%s file is read by columns with the same doubt (line %d): it is read by blanks", format_name,
                   static_cast<int>(doubt));
            stored = new_storage(file_name);
            if (stored) walk_text();
        }
        rereading_ = false;
        if (!stored) return false;
        if (!same_doubt && (refused_ || doubt_line_ != 0)) {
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

    // Taken before the checks that follow, so the logged duration covers the walks and not the
    // validation.
    const int64_t duration = now_us() - started;
    storage->update_objective_size(storage->get_col_count());
    storage->validate_data();
    if (verbose_mode && zero_cell_count_ != 0)
        BH_LOG(logs::warning, unit, "  After reading : total zero cells = %zd  (total non-zero cells = %zd)",
               static_cast<ptrdiff_t>(zero_cell_count_), static_cast<ptrdiff_t>(stored_records_));
    if (show_load_info && int_markers_ != 0)
        BH_LOG(logs::info, unit, "%3s file parser : total <INT-start> markers = %zd", format_name,
               static_cast<ptrdiff_t>(int_markers_));
    const auto [counts_ok, count_text] = storage->check_cell_count(static_cast<int64_t>(stored_records_));
    // A differing cell count is only reported; it does not change the result. Empty column names
    // do, through names_ok in the return value.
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
    // A missing ENDATA shows only in the log line above. A model without rows, columns, cells or
    // an objective is reported as a failure even though the text was read to its end.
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
    // Only OBJNAME and OBJSENSE lines get this far, as the other sections have returned above.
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
        // An unknown word leaves the direction as it was, which is minimization unless an earlier
        // line changed it, since walk_text sets that at its start.
        BH_LOG(logs::warning, unit, "Unknown %s value <%s> in %s file! \t__ Info: %s", "OBJSENSE", word, format_name,
               info());
        return;
    }
    if (show_load_info) BH_LOG(logs::info, unit, "  %4s file tag : <%s>; value = <%s>", format_name, "OBJSENSE", word);
}

}  // namespace bh::vorn
