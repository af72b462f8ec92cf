#pragma once
// Base of the LP model file readers and writers: the file text, the store
// being read or written, the parse position with the parser's own line
// buffer, the token readers and the output file name.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/parse_position.h"
#include "base/static_string.h"
#include "framework/thread_pool.h"
#include "model/lp_storage.h"

namespace bh::vorn {

// Model file kinds, by extension.
enum class parser_type : uint8_t { mtx = 0, mps = 1, mpsc = 2, lp = 3, bhlp = 4, unknown = 5, none = 6 };

inline constexpr size_t parser_type_count = 5;

const char* parser_type_to_string(parser_type type) noexcept;

// Parameters of the vorn. family that the readers use.
namespace format_params {
inline constexpr uint32_t linear_parser_verbose_mode = 304;
inline constexpr uint32_t mpsc_out_mps_file_saving = 305;
inline constexpr uint32_t mps_int_vars_as_binary = 306;
inline constexpr uint32_t saving_statistics = 308;
}  // namespace format_params

// A bool parameter from the published registry, or `fallback` when it is
// not registered there.
bool read_bool_param(uint32_t id, bool fallback) noexcept;

// Number text of written model files: "+inf" / "-inf", an integral value as
// an integer, any other value as the shortest "%.<p>g" text (p = 6 .. 17)
// that reads back as the same double.
num_string& number_text(num_string& out, double x) noexcept;
inline num_string number_text(double x) noexcept {
    num_string s;
    number_text(s, x);
    return s;
}

// Appends a printf-formatted text; the whole text, however long.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A model name made safe as a part of a file name: '/', '\', ':' and NUL
// replaced by '_', leading dots removed.
std::string safe_name_part(const std::string& name);

// The value of a whole text of the form [-]digits[.digits][(e|E)[+|-]digits]
// with at most 19 significant digits and a power of ten that both the
// mantissa and 10^k carry exactly: one multiplication or division then rounds
// once, as the full decimal conversion does. False for any other text, which
// takes the full conversion.
bool quick_decimal(const char* p, const char* e, double& out) noexcept;

// How a number text of a model file reads.
enum class number_read : uint8_t { finite, infinite, none };

// The value of a whole number text: the decimal form (one leading sign,
// digits with an optional '.', an optional exponent) of any length, a
// magnitude beyond the double range reading as an infinity and one below it
// as zero; or "inf" / "infinity" in any letter case. None for any other
// text: "nan", hexadecimal, a decimal comma, a second sign.
number_read read_number_text(std::string_view text, double& value) noexcept;

// Magnitude at or below which a value counts as zero.
inline constexpr double zero_eps = 4.440892098500626e-16;
inline bool near_zero(double x) noexcept {
    return (x <= zero_eps) & (x >= -zero_eps);  // no branch on the sign
}

class lp_parser_base {
public:
    lp_parser_base();
    lp_parser_base(const lp_parser_base&) = delete;
    lp_parser_base& operator=(const lp_parser_base&) = delete;
    virtual ~lp_parser_base();

    // Reads the file into a fresh store.
    virtual bool parse_file_data(const std::string& file_name) = 0;
    // Writes the current store.
    virtual bool save_data_to_file(const std::string& file_name) = 0;

    std::shared_ptr<lp::lp_storage> get_lp_storage() const { return storage; }
    void reset_lp_storage() noexcept { storage.reset(); }
    void set_lp_storage(std::shared_ptr<lp::lp_storage> s) noexcept { storage = std::move(s); }

    const std::string& get_format_name() const noexcept { return format_name; }
    const parse_position& get_position() const noexcept { return position; }

    // Loads the whole file and makes a new store for it.
    bool load_data(const std::string& file_name);
    // A new store for the file: its file name, the model name from it, and
    // the size of the text held.
    bool new_storage(const std::string& file_name);
    // Refuses an unusable store; completes an empty name next to the log file.
    bool basic_saving_to_file(std::string& file_name, const std::string& extension) const;
    // A free row "dummy_row" with one cell for a store with columns and no
    // cells (no rows, or rows without cells).
    bool add_dummy_row();

    // Next token of the line from pos; false at the line's end, at a comment
    // and on a bad number (recorded in the position).
    bool read_int64_token(int64_t& result, std::string_view line, size_t& pos, bool& error);
    bool read_double_token(double& result, std::string_view line, size_t& pos, bool& error);

protected:
    // Per-read state of the line walk.
    void begin_walk() noexcept {
        nul_reported_ = false;
        walk_offset_ = 0;
        counted_offset_ = 0;
        counted_lines_ = 0;
    }
    // Number of the current line, from 1: the line feeds before it, plus one
    // (counted over the text: for messages).
    uint64_t current_line() const noexcept { return line_at(position.line_begin); }
    // Number of the line that holds the text offset, from 1.
    uint64_t line_at(size_t offset) const noexcept;
    // Logs that the value text of a line (the current one when `line` is 0;
    // in the part `where` of the model) cannot be read as a number, and
    // records it in the position: the file is refused.
    void report_unreadable_value(std::string_view value, const char* where, uint64_t line = 0);
    // Names longer than a name holds are cut. After a read that cut one
    // (cut_seen_), the text is walked again: false, with the file refused,
    // when two different names of the text are the same once cut. Tokens
    // end at blanks and at the delimiters; a line whose first character is
    // line_comment, and the rest of a line from comment_char on, are passed over.
    bool check_cut_names(std::string_view delimiters, char line_comment);

    // Next line of file_data: line ends (CR, LF, NUL) before and after it are
    // skipped, each LF counted in the position. False at the end of the text.
    bool next_line(size_t& begin, size_t& end);
    // Moves the walk past the line ends (LF, CR) from text offset i on, each LF counted.
    void skip_line_ends(size_t i) noexcept {
        const char* text = file_data.data();
        for (; i < file_data.size() && (text[i] == '\n' || text[i] == '\r'); ++i)
            position.line_number += text[i] == '\n';
        walk_offset_ = i;
    }
    // Copies the line into the parser's line buffer.
    void set_line(size_t begin, size_t end) {
        line_pending_ = false;
        line_buffer_.assign(file_data.data() + begin, end - begin);
    }
    // Makes the line current without copying it: the line buffer takes it
    // when a message or the position needs it (sync_line).
    std::string_view set_line_view(size_t begin, size_t end) noexcept {
        line_pending_ = true;
        pending_begin_ = begin;
        pending_end_ = end;
        return std::string_view(file_data.data() + begin, end - begin);
    }
    void sync_line() const {
        if (!line_pending_) return;
        line_pending_ = false;
        line_buffer_.assign(file_data.data() + pending_begin_, pending_end_ - pending_begin_);
    }
    const char* info() const {
        sync_line();
        return position.get_error_text(true);
    }
    // True when a text of that many bytes may be reserved now.
    static bool may_reserve(size_t bytes) noexcept;
    // Helper threads a large read may start beside the reading thread:
    // min(8, hardware threads - 1), none on one core.
    static size_t reader_helper_count() noexcept;
    // Takes the page faults of large reserved blocks that the read is about
    // to fill in a helper thread, ahead of the read: the pages are made
    // present, their contents are not touched. One call's helpers at a time.
    void prefault(std::initializer_list<std::pair<const void*, size_t>> blocks);
    // Waits for the helper of prefault.
    void prefault_wait() noexcept;
    // Writes file_data to the file through the framework's file system.
    bool write_text(const std::string& file_name) const;
    // Releases the text held by the parser.
    void release_text() noexcept {
        file_data.clear();
        file_data.shrink_to_fit();
    }

    std::string format_name = "_";
    std::string file_data;
    char comment_char = '#';
    bool verbose_mode = false;
    bool show_load_info = false;
    parse_position position;
    std::shared_ptr<lp::lp_storage> storage;

    std::vector<std::unique_ptr<threads::bhthread>> prefault_;
    // Current line; position.line_data points here. Each parser has its own,
    // not one for the whole process: dispatchers of different algorithms
    // read in different threads at once, which one shared buffer would race.
    mutable std::string line_buffer_;
    mutable bool line_pending_ = false;  // the current line is file_data[pending_begin_, pending_end_)
    // A name of the text was cut to the size a name holds (set by reader helpers too).
    mutable std::atomic<bool> cut_seen_{false};
    void note_cut(size_t size) const noexcept {
        if (size > name_string::max_size()) cut_seen_.store(true, std::memory_order_relaxed);
    }
    size_t pending_begin_ = 0;
    size_t pending_end_ = 0;
    size_t walk_offset_ = 0;
    bool nul_reported_ = false;
    mutable size_t counted_offset_ = 0;  // line_at: line feeds counted up to here
    mutable uint64_t counted_lines_ = 0;
};

// Name checks of the writers: a name that the target format cannot carry
// fails the write with an error naming it.
struct name_rules {
    const char* row_bad;        // characters a row or objective name may not hold
    const char* col_bad;        // characters a column name may not hold
    const char* row_first_bad;  // characters a row name may not begin with
    const char* col_first_bad;  // characters a column name may not begin with
    bool allow_empty;           // empty row and column names are carried
    bool digit_start_allowed;   // column names may begin with a digit or '.'
    bool unique_names;          // duplicated names are refused
    bool objective_apart;       // the objective name may not name a row
    bool no_number_words;       // column names may not read as inf / infinity
};

// Checks rows, columns and the objective name; logs the first failure and
// returns false.
bool check_store_names(const lp::lp_storage& s, const name_rules& rules, const char* format_name);
// Checks that every row is an equality or an inequality, the kinds the text
// formats carry; logs the first other one and returns false.
bool check_row_kinds(const lp::lp_storage& s, const char* format_name);

}  // namespace bh::vorn
