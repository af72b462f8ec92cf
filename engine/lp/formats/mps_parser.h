#pragma once
// MPS reader and writer (free and fixed form, ranges, markers, bound types,
// QUADOBJ / QMATRIX).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lp/formats/lp_parser_base.h"

namespace bh::vorn {

enum class mps_data_section : uint8_t {
    none = 0,
    objname = 1,
    objsense = 2,
    rows = 3,
    columns = 4,
    rhs = 5,
    ranges = 6,
    bounds = 7,
    quadobj = 8,
    sos = 9,
    endata = 10
};

// One term of an expression: coefficient and one or two variable names.
struct expr_unit {
    double coef = 1.0;
    name_string name1;
    name_string name2;
};

class mps_parser : public lp_parser_base {
public:
    struct data_set_filter {
        name_string first_name;
        name_string last_skipped;
        bool has_first = false;
        void clear() noexcept {
            first_name.clear();
            last_skipped.clear();
            has_first = false;
        }
    };

    static constexpr size_t no_row = static_cast<size_t>(-1);
    static constexpr size_t ignored_row = static_cast<size_t>(-5);

    mps_parser();
    ~mps_parser() override;

    bool parse_file_data(const std::string& file_name) override;
    bool save_data_to_file(const std::string& file_name) override;

    // COLUMNS sections of at least this many bytes are read by helper threads
    // side by side with the reading thread.
    static constexpr size_t parallel_columns_bytes = size_t(16) << 20;
    // Sets that size for every parser (tests); parallel_columns_bytes again
    // when 0, never parallel with SIZE_MAX.
    static void set_parallel_columns_bytes(size_t bytes) noexcept;
    // COLUMNS walks read by helper threads so far, in every parser.
    static size_t parallel_columns_reads() noexcept;

protected:
    // Clears every per-read map, set and flag.
    void clear_read_state();

    size_t find_row_index(std::string_view name) const noexcept {
        return find_row_index(name, lp::var_name_map::key_hash(name));
    }
    // The same with the name's key_hash given.
    size_t find_row_index(std::string_view name, uint64_t h) const noexcept;
    size_t find_row_index(const name_string& name) const noexcept { return find_row_index(name.view()); }
    size_t find_column_index(const name_string& name) const noexcept;
    bool get_next_word(name_string& word, std::string_view line, size_t& pos) const;
    // The next word as a view of the line, cut to a name's capacity.
    bool next_word(std::string_view& word, std::string_view line, size_t& pos) const noexcept;
    bool add_row(const name_string& name, lp::ineq_type type);
    size_t get_new_var(std::string_view name, bool integer_mode, bool& existed) {
        return get_new_var(name, 0, false, integer_mode, existed);
    }
    // With the name's key_hash given when `hashed`.
    size_t get_new_var(std::string_view name, uint64_t h, bool hashed, bool integer_mode, bool& existed) {
        // The column of the cell before, the usual case, without a call.
        if (last_column_ != no_row && !integer_mode) {
            const std::string_view last = storage->col_info(last_column_).get_name().view();
            size_t k = 0;
            if (last.size() == name.size())
                while (k < name.size() && last[k] == name[k]) ++k;  // short names: no library call
            if (last.size() == name.size() && k == name.size()) {
                existed = true;
                return last_column_;
            }
        }
        return find_or_add_var(name, h, hashed, integer_mode, existed);
    }
    size_t find_or_add_var(std::string_view name, uint64_t h, bool hashed, bool integer_mode, bool& existed);
    bool add_new_cell(std::string_view row, std::string_view column, double value, bool integer_mode) {
        return add_new_cell(row, lp::var_name_map::key_hash(row), column, 0, false, value, integer_mode);
    }
    // With the row's key_hash, and the column's when `column_hashed`.
    bool add_new_cell(std::string_view row, uint64_t row_hash, std::string_view column, uint64_t column_hash,
                      bool column_hashed, double value, bool integer_mode);
    bool add_new_cell(const name_string& row, const name_string& column, double value, bool integer_mode) {
        return add_new_cell(row.view(), column.view(), value, integer_mode);
    }
    bool add_bound_info(const std::string& type, const name_string& column, double value, bool has_value);
    void set_row_rhs_value(size_t row, double value);
    void set_objective_offset_from_rhs(const name_string& name, double value);
    bool apply_row_range(size_t row, double value);
    bool use_data_set(data_set_filter& filter, const name_string& set_name, const char* section);
    bool add_quad_obj(const expr_unit& unit);
    void apply_default_integer_bounds();
    void check_var_bounds() const;

    lp::var_name_map row_map_;
    // Columns go straight into the store's name map (lp_storage::var_map).
    std::vector<name_string> ignored_rows_;
    std::unordered_map<size_t, double> applied_ranges_;
    data_set_filter rhs_filter_;
    data_set_filter ranges_filter_;
    data_set_filter bounds_filter_;
    bool offset_set_ = false;
    bool default_int_bounds_ = true;
    std::vector<uint8_t> lower_record_;  // per column: had LO, FX, FR, MI, BV or LI
    std::vector<uint8_t> bound_record_;  // per column: had any bound record
    size_t last_column_ = no_row;
    mps_data_section section_ = mps_data_section::none;
    size_t zero_cell_count_ = 0;

private:
    // What a value field of a data line gives.
    enum class value_field : uint8_t { read, none, refused };
    // The value field from pos on, the position moved past it: read, none
    // (line end or comment) or refused (logged; the read stops). An infinity
    // (a word or a decimal beyond the double range) is taken only where
    // `infinity` allows it: bounds, right-hand sides and ranges.
    value_field read_value(double& value, std::string_view line, size_t& pos, bool infinity, const char* section);
    void refuse_value(std::string_view token, const char* section);
    // Notes the first line whose reading by blanks is doubtful: a duplicated
    // row name or a wrong number of fields. (Records of a column split by
    // other columns are a dialect's habit, not a doubt.)
    void note_doubt() noexcept {
        if (doubt_line_ == 0) doubt_line_ = current_line();
    }
    // Fields of a data line of the section in the fixed layout: the columns
    // 2-3, 5-12 and 15-22, then a value, and for two-pair sections a name
    // and a value, within column 61 (a name in 5-12 or 15-22 may hold
    // blanks). False when the line is not in that layout.
    bool split_fixed_line(std::string_view line, mps_data_section section) noexcept;
    // True when every data line of the text is in the fixed layout.
    bool text_in_fixed_layout();
    // The line walk over the whole text, into the current store.
    void walk_text();
    // Blank-separated words from pos, or the fixed fields from pos in a
    // line read by columns.
    size_t words_from(std::string_view line, size_t pos) const noexcept;
    void read_data_line(std::string_view line, size_t pos);
    void read_rows_line(std::string_view line, size_t pos);
    void read_columns_line(std::string_view line, size_t pos);
    // A COLUMNS data line found ahead of its reading: its bounds, where the
    // line walk goes on after it, its first words (offsets in the text) and
    // the hashes of its names, whose map buckets are being loaded meanwhile.
    struct scanned_line {
        size_t begin;
        size_t end;
        size_t walk_after;
        uint64_t line_number;  // line feeds up to walk_after
        size_t word_begin[5];
        size_t word_end[5];
        uint32_t words;    // words of the line, counted up to 6
        bool new_column;   // the first word differs from the line before
        uint64_t hash[3];  // key_hash of words 0, 1 and 3
    };
    static constexpr size_t scan_depth = 32;  // lines found ahead
    // Reads the COLUMNS data lines from the walk position up to the next
    // line that the line walk has to take (a section line, a line that
    // starts at its first byte, a NUL or the end).
    void read_columns_section();
    // The same up to the walk offset `limit` (a line start).
    void read_columns_lines(size_t limit);
    bool scan_columns_line(scanned_line& s, size_t& at, uint64_t& line_number, size_t limit) noexcept;
    // Words and line end of the line at `at`, which starts with a blank; `at`
    // and `line_number` move past its line ends.
    static void split_columns_line(const char* text, size_t size, scanned_line& s, size_t& at,
                                   uint64_t& line_number) noexcept;
    // A large COLUMNS section: parts read by helper threads into records
    // that this thread stores in order, with the parts no helper took read
    // here.
    struct columns_part;
    struct columns_context;
    struct columns_run;
    // Starts the helpers on the COLUMNS text from `from` up to about `to`
    // when the section is large; they only read the text and the rows.
    void start_columns_parallel(size_t from, size_t to);
    // Reads the section from the walk offset with the helpers' records. True
    // when the walk has stopped at a line the section's walk does not take.
    bool read_columns_parallel(columns_run& run);
    static void read_columns_part(const columns_context& c, columns_part& part) noexcept;
    // Stores the records of a part read by a helper.
    void store_columns_part(const columns_part& part);
    // The line of two or three (row, value) fields read at once; false,
    // with nothing done, when read_columns_line has to read it.
    bool read_plain_columns_line(const scanned_line& s);
    void store_column_pair(std::string_view row, uint64_t row_hash, std::string_view column, uint64_t column_hash,
                           bool column_hashed, double value, int pair);
    // Messages of the cell path, apart from its usual course.
    [[gnu::cold, gnu::noinline]] void report_zero_cell(std::string_view row, std::string_view column);
    [[gnu::cold, gnu::noinline]] void report_missing_row(std::string_view row);
    [[gnu::cold, gnu::noinline]] void report_unstored_pair(std::string_view row, std::string_view column, double value,
                                                           int pair);
    void read_rhs_line(std::string_view line, size_t pos, bool ranges);
    void read_bounds_line(std::string_view line, size_t pos);
    void read_quad_line(std::string_view line, size_t pos);
    void presize(const char* until, bool rows);
    void presize_columns(size_t from, size_t to);
    // Starts loading the map buckets of the names in the lines ahead of the
    // one being read, a batch at a time: row names and new column names of
    // COLUMNS, RHS and RANGES lines, or the column names of BOUNDS lines.
    void prefetch_ahead(bool bounds = false) noexcept;

    bool fixed_ = false;       // data lines are read by their fixed columns
    bool fixed_line_ = false;  // the current line's words are the fixed fields
    bool refused_ = false;     // a value could not be read
    uint64_t doubt_line_ = 0;  // first doubtful line of the reading by blanks (0: none)
    bool rereading_ = false;   // a later walk over the same text: the first said its duplicated rows
    uint32_t fixed_count_ = 0;
    uint32_t fixed_begin_[6] = {};
    uint32_t fixed_end_[6] = {};
    bool integer_mode_ = false;
    bool objname_given_ = false;
    bool ranges_seen_ = false;
    bool stop_ = false;
    size_t stored_records_ = 0;
    size_t int_markers_ = 0;
    size_t ahead_ = 0;        // start of the first line not yet prefetched
    size_t ahead_lines_ = 0;  // lines prefetched and not yet read
    std::unique_ptr<columns_run> columns_run_;  // helpers started for the COLUMNS section
    std::string_view ahead_column_;
    std::string_view scan_column_;  // first word of the last line found by scan_columns_line
    scanned_line scanned_[scan_depth];
};

}  // namespace bh::vorn
