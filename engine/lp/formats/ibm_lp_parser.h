#pragma once
// CPLEX-style LP text reader and writer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lp/formats/lp_parser_base.h"
#include "lp/formats/mps_parser.h"

namespace bh::vorn {

class ibm_lp_parser : public lp_parser_base {
public:
    enum class lp_data_section : uint8_t {
        none = 0,
        objective = 1,
        constraints = 2,
        bounds = 3,
        integers = 4,
        generals = 5,
        binaries = 6,
        semi_continuous = 7,
        semi_integer = 8,
        sos = 9,
        end = 10
    };

    ibm_lp_parser();
    ~ibm_lp_parser() override;

    bool parse_file_data(const std::string& file_name) override;
    bool save_data_to_file(const std::string& file_name) override;

    const char* get_section_name(lp_data_section section) const noexcept;

    // Text size from the objective or constraints keyword on at which helper
    // threads pre-read the term lines; for tests (0: always, SIZE_MAX: never).
    // Returns the threshold it replaces.
    static size_t set_pre_read_threshold(size_t bytes) noexcept;
    // Rows entered whole from pre-read records since the process began; for tests.
    static uint64_t rows_read_whole() noexcept;

private:
    enum class sink_kind : uint8_t { objective, quad, cell };
    struct pre_read;
    // A pre-read line whose terms wait for the end of their expression.
    struct pending_line {
        uint32_t part;
        uint32_t line;
    };

    void set_new_data_section(const std::string& word, lp_data_section section);
    bool parse_row(std::string_view line, size_t pos);
    bool complete_row(std::string_view line, size_t pos, lp::ineq_type type);
    // The right-hand side after the comparison at `after`, or a wait for it on the next line.
    bool right_part(std::string_view line, size_t after, lp::ineq_type type);
    bool complete_range_row(const std::string& terms, double first, double second, lp::ineq_type type);
    // A right-hand side that holds a term refuses the file (logged); true when it does.
    bool refuse_rhs_term(std::string_view rhs);
    bool create_row(lp::ineq_type type, double left, double right, size_t& row);
    void flush_row(size_t row);
    bool parse_full_expression(std::string& text, const name_string& row_name, bool objective);
    bool parsing_expression(const std::string& text, sink_kind sink, const name_string& row_name, double factor);
    // Reads the plain terms ("[sign] [number] name") of text from pos on
    // into the sink, a few terms ahead so that their name look-ups overlap;
    // stops at the end or before the first other term, which the general
    // term reader takes. False when a term is refused.
    bool plain_terms(const std::string& text, size_t& pos, sink_kind sink, const name_string& row_name);
    // One term of any form from pos: 0 read (or skipped), 1 end of text, 2 refused.
    int general_term(const std::string& text, size_t& pos, sink_kind sink, const name_string& row_name, double factor,
                     bool& result);
    bool add_new_objective_item(const expr_unit& u);
    bool add_objective_term(std::string_view name, uint64_t h, double coef);
    // The same for the column of the name, known.
    bool add_objective_at(size_t col, std::string_view name, double coef);
    bool add_new_quad_objective_item(const expr_unit& u);
    bool add_new_cell(const name_string& row_name, const expr_unit& u);
    bool add_cell_term(const name_string& row_name, std::string_view name, uint64_t h, double coef);
    bool add_cell_at(const name_string& row_name, size_t col, double coef);
    // Starts loading the map buckets of the names in the bound lines ahead.
    void prefetch_bound_names() noexcept;
    bool parse_bound(std::string_view line, size_t pos);
    bool add_bound(lp::ineq_type type, const name_string& left, const name_string& right);
    bool read_bound_value(const name_string& token, double& value) const;
    bool add_bound_info(lp::ineq_type type, const name_string& name, double value);
    bool parse_var_type(lp_data_section section, std::string_view line, size_t pos);
    void check_var_name(const name_string& name);
    bool get_next_word(name_string& word, std::string_view line, size_t& pos) const;
    size_t find_row_index(const name_string& name) const noexcept;
    size_t find_column_index(const name_string& name) const noexcept;
    // Column of a name (h its key_hash), created when new.
    size_t column_of(std::string_view name, uint64_t h);
    void start_pre_read();
    void stop_pre_read() noexcept;
    // Looks the names of the pre-read terms up in the column map on helper
    // threads, while the reading thread waits: no insert runs meanwhile.
    void resolve_pre_read();
    // Takes the line that starts at text offset `begin` from the pre-read
    // records when its terms from `content` on are all plain and join the
    // expression being gathered as they would as text.
    // With cmp, the line's terms end at a comparison at that text offset.
    bool take_pre_read(size_t begin, size_t content, size_t cmp = std::string_view::npos);
    // Enters the whole row that starts at the line at text offset `begin`
    // from its pre-read records, and moves the walk past its last line.
    bool take_pre_read_row(size_t begin, size_t content);
    // Appends text to the expression being gathered.
    void gather(std::string_view text);
    // Appends the text of a further line to gathered_, a blank between.
    void join_line(std::string_view text);
    // Turns the pending lines back into text, ahead of gathered_.
    void materialize_pending();
    // Text of the pending lines, as gathered_ would hold it.
    void pending_text(std::string& out) const;
    // Adds the terms of the pending lines to the sink, in order.
    bool consume_pending(sink_kind sink, const name_string& row_name);
    bool has_gathered() const noexcept { return !gathered_.empty() || !pending_.empty(); }
    void clear_gathered() noexcept;

    lp_data_section section_ = lp_data_section::none;
    std::string gathered_;
    name_string pending_name_;
    lp::ineq_type pending_cmp_ = lp::ineq_type::unknown;
    lp::var_name_map row_map_;
    // Columns go straight into the store's name map (lp_storage::var_map).
    std::vector<std::pair<size_t, double>> current_row_;  // terms of the row being read
    size_t current_row_index_ = static_cast<size_t>(-1);
    size_t bounds_ahead_ = 0;  // text offset up to which bound names are prefetched
    size_t objective_begin_ = 0;  // text offset of the objective's first line
    std::vector<pending_line> pending_;  // pre-read lines of the expression, before gathered_
    bool cmp_record_ = false;  // the last pending line holds the terms of a comparison line
    bool lazy_line_ = false;             // the objective's text is put in the line buffer when a message needs it
    bool sos_said_ = false;              // the sos section's warning is logged
    std::unique_ptr<pre_read> pre_;      // its helpers end before the members above go
    std::unique_ptr<threads::bhthread> retire_;  // releases a finished pre-read; last: it ends first
};

}  // namespace bh::vorn
