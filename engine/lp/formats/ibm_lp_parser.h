#pragma once
// CPLEX-style LP text reader and writer.

#include <cstddef>
#include <cstdint>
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

private:
    enum class sink_kind : uint8_t { objective, quad, cell };

    void set_new_data_section(const std::string& word, lp_data_section section);
    bool parse_row(std::string_view line, size_t pos);
    bool complete_row(std::string_view line, size_t pos, lp::ineq_type type);
    bool complete_range_row(const std::string& terms, double first, double second, lp::ineq_type type);
    bool create_row(lp::ineq_type type, double left, double right, size_t& row);
    void flush_row(size_t row);
    bool parse_full_expression(std::string& text, const name_string& row_name, bool objective);
    bool parsing_expression(const std::string& text, sink_kind sink, const name_string& row_name, double factor);
    bool add_new_objective_item(const expr_unit& u);
    bool add_new_quad_objective_item(const expr_unit& u);
    bool add_new_cell(const name_string& row_name, const expr_unit& u);
    bool parse_bound(std::string_view line, size_t pos);
    bool add_bound(lp::ineq_type type, const name_string& left, const name_string& right);
    bool read_bound_value(const name_string& token, double& value) const;
    bool add_bound_info(lp::ineq_type type, const name_string& name, double value);
    bool parse_var_type(lp_data_section section, std::string_view line, size_t pos);
    void check_var_name(const name_string& name);
    bool get_next_word(name_string& word, std::string_view line, size_t& pos) const;
    size_t find_row_index(const name_string& name) const noexcept;
    size_t find_column_index(const name_string& name) const noexcept;
    size_t column_of(const name_string& name);
    // Loads the column map buckets of up to `count` names of text from
    // `from` on, so that their look-ups find them in the cache; the position
    // after the last name seen.
    size_t touch_names(const std::string& text, size_t from, size_t count) noexcept;

    lp_data_section section_ = lp_data_section::none;
    std::string gathered_;
    name_string pending_name_;
    lp::ineq_type pending_cmp_ = lp::ineq_type::unknown;
    lp::var_name_map row_map_;
    // Columns go straight into the store's name map (lp_storage::var_map).
    std::vector<std::pair<size_t, double>> current_row_;  // terms of the row being read
    size_t current_row_index_ = static_cast<size_t>(-1);
    uint32_t touched_ = 0;  // keeps the loads of touch_names
};

}  // namespace bh::vorn
