/*
 * Turns a coordinate text into rows, columns and cells of the shared storage in one pass over the
 * loaded text. The first line that is neither blank nor a comment must give the three sizes. Rows
 * and columns are created from it at once, and every later data line is one entry. A bad size or
 * an unreadable value ends the read with false, while an entry with a bad index is skipped with a
 * warning. After the pass the declared entry count and the column names are checked, and either
 * check can still turn the result to false.
 */
#include "lp/formats/mtx_parser.h"

#include <algorithm>

#include "framework/clock.h"
#include "framework/log.h"
#include "framework/memory_check.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
}  // namespace

mtx_parser::mtx_parser() {
    format_name = "MTX";
    // parse_file_data compares with '%' directly and does not read this field, so a change here
    // has to be made there too.
    comment_char = '%';
}

mtx_parser::~mtx_parser() = default;

bool mtx_parser::save_data_to_file(const std::string& file_name) {
    BH_LOG(logs::error, unit, "Unable to save data to %s file : %s", "MTX", file_name);
    return false;
}

bool mtx_parser::parse_file_data(const std::string& file_name) {
    const int64_t started = now_us();
    if (!load_data(file_name)) return false;
    position.reset();
    begin_walk();
    bool sized = false;
    int64_t rows = 0, cols = 0, entries = 0;
    size_t begin = 0, end = 0;
    while (next_line(begin, end)) {
        while (begin < end && (file_data[begin] == ' ' || file_data[begin] == '\t')) ++begin;
        // Blank lines end here, which makes the reads of line[0] below valid.
        if (begin >= end) continue;
        set_line(begin, end);
        const std::string& line = line_buffer_;
        if (line.size() >= 2 && line[0] == '/' && line[1] == '/') continue;
        if (line[0] == '%') {
            // Name line: the four characters after the one behind '%' are "name".
            if (line.size() >= 6 && line.compare(2, 4, "name") == 0) {
                // For "% name: abc" v starts at the colon, steps over it and over one blank, and
                // leaves "abc". The name is only logged, not stored.
                size_t v = 6;
                if (v < line.size() && line[v] == ':') ++v;
                if (v < line.size() && line[v] == ' ') ++v;
                BH_LOG(logs::info, unit, "Field <name> from %s file: <%s>", "MTX", line.substr(v));
            }
            continue;
        }
        // One offset serves all tokens of the line: each read continues where the one before it
        // stopped.
        size_t pos = 0;
        bool error = false;
        if (!sized) {
            int64_t* values[] = {&rows, &cols, &entries};
            for (int k = 0; k < 3; ++k) {
                const bool ok = read_int64_token(*values[k], line, pos, error);
                // Zero is refused like a negative number, so a file that declares no entries fails
                // here.
                if (ok && !error && *values[k] >= 1) continue;
                const ptrdiff_t v = static_cast<ptrdiff_t>(*values[k]);
                if (k == 0)
                    BH_LOG(logs::error, unit, "%s format parsing error: incorrect number of rows (%zd). \t__ Info: %s",
                           "MTX", v, info());
                else if (k == 1)
                    BH_LOG(logs::error, unit,
                           "%s format parsing error: incorrect number of columns (%zd). \t__ Info: %s", "MTX", v,
                           info());
                else
                    BH_LOG(logs::error, unit, "%s format parsing error: incorrect number of cells (%zd). \t__ Info: %s",
                           "MTX", v, info());
                release_text();
                return false;
            }
            // Rows and columns are made at once: a size that cannot be
            // reserved refuses the file. Cells are reserved only as far as
            // the text can hold entries.
            const size_t text = file_data.size();
            // The shortest entry, "1 1" with its line end, takes 4 characters. A header claiming
            // 1000000 entries in a text of 400 bytes therefore counts as 101 cells; the extra one
            // covers a last line without a line end.
            const size_t cells = std::min<size_t>(static_cast<size_t>(entries), text / 4) + 1;
            // Summed in double, because the products of huge declared sizes could overflow an
            // integer and pass as small.
            const double need = static_cast<double>(rows) * (sizeof(lp::row_info) + 16) +
                                static_cast<double>(cols) * (sizeof(lp::column_info) + sizeof(double) + 16) +
                                static_cast<double>(cells) * sizeof(lp::lp_storage::cell_type);
            // The limit is tested first, since converting a double beyond the range of size_t is
            // undefined.
            if (need > 1e18 || !sys::can_reserve(static_cast<size_t>(need))) {
                BH_LOG(logs::error, unit,
                       "%s format parsing error: matrix size {%zd, %zd} cannot be reserved. \t__ Info: %s", "MTX",
                       static_cast<ptrdiff_t>(rows), static_cast<ptrdiff_t>(cols), info());
                release_text();
                return false;
            }
            storage->resize_row_infos_memory(static_cast<size_t>(rows));
            for (size_t i = 0; i < static_cast<size_t>(rows); ++i) {
                // Generated names count from 0 while the file counts from 1: the file's row 1 is
                // row_0, and its column 1 is x_0.
                storage->set_row_info_by_index(
                    i, lp::ineq_type::equality,
                    name_string(format_message("row_%zd", static_cast<ptrdiff_t>(i)).c_str()));
                // Infinite borders on both sides leave the row without a limit, as the file gives
                // none.
                storage->set_row_borders(i, -lp::lp_inf, lp::lp_inf);
            }
            storage->reserve_columns(static_cast<size_t>(cols));
            for (size_t j = 0; j < static_cast<size_t>(cols); ++j)
                storage->add_var(name_string(format_message("x_%zd", static_cast<ptrdiff_t>(j)).c_str()));
            sized = true;
            continue;
        }
        int64_t r = 0, c = 0;
        // Indexes in the file start at 1, so 0 is refused here. The upper bound is tested further
        // down, once both indexes are zero-based.
        if (!read_int64_token(r, line, pos, error) || error || r - 1 < 0) {
            BH_LOG(logs::warning, unit, "%s format parsing error: incorrect row index (%zd). \t__ Info: %s", "MTX",
                   static_cast<ptrdiff_t>(r - 1), info());
            continue;
        }
        if (!read_int64_token(c, line, pos, error) || error || c - 1 < 0) {
            BH_LOG(logs::warning, unit, "%s format parsing error: incorrect column index (%zd). \t__ Info: %s", "MTX",
                   static_cast<ptrdiff_t>(c - 1), info());
            continue;
        }
        // A missing value is 1.0; a value that cannot be read refuses the file.
        const size_t value_at = pos;
        double v = 1.0;
        if (!read_double_token(v, line, pos, error)) {
            if (error) {
                // Cuts out the offending token for the message. With "3 4 abc" and value_at 3, b
                // becomes 4 and the length 3. The clamps turn npos into the line size, so substr
                // stays in range.
                const size_t b = std::min(line.find_first_not_of(" \t", value_at), line.size());
                report_unreadable_value(line.substr(b, std::min(line.find_first_of(" \t", b), line.size()) - b),
                                        "matrix");
                // Rows, columns and the cells added so far are not removed from the storage on
                // this exit.
                release_text();
                return false;
            }
            v = 1.0;
        }
        --r;
        --c;
        // In a 3 by 3 matrix the entry "3 3" becomes (2, 2) and passes, while "4 1" becomes row 3
        // and is skipped. Values near zero are not stored either.
        if (r >= rows || c >= cols || near_zero(v)) {
            BH_LOG(logs::warning, unit,
                   "%s format parsing error: incorrect row or column indexes [%d, %d]. Matrix resolution = {%zd, %zd} "
                   "\t__ Info: %s",
                   "MTX", static_cast<int>(r), static_cast<int>(c), static_cast<ptrdiff_t>(rows),
                   static_cast<ptrdiff_t>(cols), info());
            continue;
        }
        storage->add_cell(static_cast<size_t>(r), static_cast<size_t>(c), v);
    }
    position.line_begin = file_data.size();
    const int64_t duration = now_us() - started;
    // Reached when the text held nothing but blank and comment lines; no row or column has been
    // created then.
    if (!sized) {
        BH_LOG(logs::error, unit, "%s format parsing error: incorrect number of rows (%zd). \t__ Info: %s", "MTX",
               static_cast<ptrdiff_t>(0), info());
        release_text();
        return false;
    }
    // The file carries no objective: an all-zero objective is used.
    storage->update_objective_size(storage->get_col_count());
    const auto [counts_ok, count_text] = storage->check_cell_count(entries);
    // Only a warning at this point, but counts_ok also enters the return value, so the read still
    // reports failure.
    if (!counts_ok) {
        position.error_text = count_text;
        BH_LOG(logs::warning, unit, "%s format parsing warning: %s", "MTX", position.error_text);
    }
    const bool names_ok = storage->check_column_infos();
    if (!names_ok) BH_LOG(logs::warning, unit, "%s format: invalid column infos (column names are empty)", "MTX");
    // Taken before the text is released, because the closing message reports it.
    const size_t text_size = file_data.size();
    release_text();
    BH_LOG(logs::notice, unit, "%s parser: parsed <%zd> cells (data size = %zd bytes). Parsing duration = %s", "MTX",
           static_cast<ptrdiff_t>(storage->get_cell_count()), static_cast<ptrdiff_t>(text_size),
           format_duration(static_cast<uint64_t>(duration)));
    return counts_ok && names_ok && storage->get_row_count() != 0 && storage->get_col_count() != 0 &&
           storage->get_cell_count() != 0;
}

}  // namespace bh::vorn
