#pragma once
// The DIMACS reader: reads a CNF or WCNF text into a clause store.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/parse_position.h"
#include "model/cnf_storage.h"
#include "model/dimacs_screen.h"
#include "model/input_data.h"

namespace bh::sat {

class cnf_parser : public input_data {
public:
    cnf_parser();
    cnf_parser(const cnf_parser&) = delete;
    cnf_parser& operator=(const cnf_parser&) = delete;
    ~cnf_parser() override = default;

    // Reads the CNF file when its text is not loaded yet and makes a fresh
    // plain store. False when there is no file name, no text or no store.
    bool load_cnf_data();
    // load_cnf_data, then the text is screened by the grammar every DIMACS
    // reader reads by: a text it refuses is dropped, with an error entry
    // that names the line and what is wrong, and the result is false; a
    // text it takes is left in its plain form for the reader.
    // larger_variable_count lets the header count more variables than used;
    // universal gives the universal reader's warning for a weight of 0.
    bool load_screened_cnf_data(bool larger_variable_count = false, bool universal = false);
    // True once after a refusal that was not reported yet.
    bool layout_refused();
    // The last refusal's line and fault ("line 3: a NUL byte"); empty when
    // the last screening refused nothing.
    std::string layout_fault_text() const;
    uint64_t layout_fault_line() const noexcept { return layout_fault_.line; }
    // Reads the whole CNF text into a new store; true when the header
    // counts match the clauses read and the store is not empty.
    bool parse_cnf_data();
    // Whether the parsed input has the form a front end asks for.
    bool check_input_data_format(input_sat_format format, const std::string& solver_name);
    // Logs the store's summary; false when there is no store.
    bool final_check();
    // Reads the solution file when its text is not loaded yet.
    bool load_slt_data();

    // A new plain store, installed in the parser; null when it cannot be made.
    std::shared_ptr<cnf_storage> create_cnf_storage();
    // A weighted store made from the current store (or empty), installed in
    // the parser with the parser's weight scale level; null when it cannot
    // be made.
    std::shared_ptr<wcnf_storage> create_wcnf_storage();
    std::shared_ptr<cnf_storage> get_cnf_storage() const { return storage_; }
    void set_cnf_storage(std::shared_ptr<cnf_storage> storage) { storage_ = std::move(storage); }

    // Empties the CNF, solution and PCS texts and releases their memory.
    void clear_text();

    // True when the last input was WCNF.
    bool get_weighted_flag() const noexcept { return weighted_; }
    void set_weighted_flag(bool on) noexcept { weighted_ = on; }
    int32_t get_weight_scale_level() const noexcept { return weight_scale_level_; }
    void set_weight_scale_level(int32_t level) noexcept { weight_scale_level_ = level; }
    // Read by the solvers' own readers; 2 at the start of every parse.
    uint8_t get_input_kind() const noexcept { return input_kind_; }
    void set_input_kind(uint8_t kind) noexcept { input_kind_ = kind; }
    const parse_position& get_parse_position() const noexcept { return position_; }

    // With a watch set, reading stops (the parse fails and stopped() is true)
    // once the run's stop request is set or the clock passes the deadline
    // (microseconds of the framework clock, 0 for none). Off by default.
    void set_stop_watch(bool on, int64_t deadline = 0) noexcept {
        stop_watch_ = on;
        stop_deadline_ = deadline;
    }
    bool stopped() const noexcept { return stopped_; }

private:
    bool layout_ok_ = true;
    dimacs_fault layout_fault_;
    // The size of the text as read, before its plain form.
    size_t text_size_ = 0;
    enum class token : uint8_t { none, ok, bad };
    // True (kept) once the watch says the reading is to stop; looks at it
    // once in 8192 calls.
    bool stop_due();
    bool stop_watch_ = false;
    bool stopped_ = false;
    int64_t stop_deadline_ = 0;
    uint32_t stop_ticks_ = 0;

    // The line being read, as a view into the text; copied into the
    // position's line text only when a report or the end of a parse needs it.
    void sync_line();
    // The position text of a report, made when the report is written.
    const char* info();
    void record_integer_error(size_t start);

    // Integer and weight tokens of the current line from pos on; a bad token
    // is recorded in the position. The start of the last token read is kept.
    token read_integer(size_t& pos, int64_t& value);
    token read_literal(size_t& pos, int32_t& value);
    // A weight token; integer is set when it was written as an integer
    // (its exact value then in exact).
    token read_weight(size_t& pos, double& value, bool& integer, uint64_t& exact);

    // The line kinds; false ends the parse.
    // read_header reads the counts from after, the end of the "cnf" or "wcnf" word.
    bool read_header(size_t after, bool weighted_header);
    enum class hard_line : uint8_t { read, end_of_clauses, failed };
    // end_of_clauses: a '%' stands where a clause would start.
    hard_line read_hard_literals(size_t pos);
    // False for a soft weight the store cannot hold or one that makes the
    // soft weights sum beyond their type.
    bool read_soft_line(size_t pos);
    void read_prefatory_line(size_t pos);
    // The scan over the text; false on a failing line.
    bool scan_text(bool headerless_allowed);

    parse_position position_;
    bool weighted_ = false;
    int32_t weight_scale_level_ = 0;
    uint8_t input_kind_ = 2;
    std::shared_ptr<cnf_storage> storage_;

    // Current line text (the position points here) and its view.
    std::string line_text_;
    const char* line_ = nullptr;
    size_t line_size_ = 0;
    size_t token_start_ = 0;
    // Literals of the soft clause being read, reused line after line.
    std::vector<int32_t> soft_lits_;
    // Literals were read since the last 0.
    bool clause_open() const noexcept {
        const std::vector<int32_t>& lits = storage_->get_input_lits();
        return !lits.empty() && lits.back() != 0;
    }
    // The header's top weight when written as an integer (0: none), so that
    // integer weights are told hard or soft exactly.
    uint64_t top_integer_ = 0;
    bool top_given_ = false;
    // Sum of the soft weights read, each rounded up.
    uint64_t soft_weight_sum_ = 0;
};

// Holds a parser and empties its texts when it ends.
class cnf_parser_release {
public:
    explicit cnf_parser_release(std::shared_ptr<cnf_parser> parser) : parser_(std::move(parser)) {}
    ~cnf_parser_release() {
        if (parser_) parser_->clear_text();
    }
    cnf_parser_release(const cnf_parser_release&) = delete;
    cnf_parser_release& operator=(const cnf_parser_release&) = delete;

private:
    std::shared_ptr<cnf_parser> parser_;
};

}  // namespace bh::sat
