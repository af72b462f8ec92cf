#pragma once
// BHLP: the engine's own tagged line format for LP/MIP models.

#include <cstdint>
#include <string>

#include "lp/formats/lp_parser_base.h"

namespace bh {

// Token readers of the BHLP reader. Blanks are the space and the tab.
bool read_int_token(int64_t& result, const std::string& line, size_t& pos);
bool read_number_token(double& result, const std::string& line, size_t& pos);
bool read_name_token(name_string& result, const std::string& line, size_t& pos);
// "inf", "+inf", "infinity", "+infinity", "-inf", "-infinity" (any case), the
// empty text (0), or a decimal number with an optional exponent.
double string_to_number(const num_string& text, bool& converted);
// Sign, digits and at most one point, read right to left from `last`.
double parse_double_reverse(const char* text, int last, bool& error);

}  // namespace bh

namespace bh::vorn {

class bhlp_parser : public lp_parser_base {
public:
    bhlp_parser();
    ~bhlp_parser() override;

    bool parse_file_data(const std::string& file_name) override;
    bool save_data_to_file(const std::string& file_name) override;

private:
    bool check_counters() const;
    bool next_key_value(std::string& key, std::string& value, const std::string& line, size_t& pos) const;
    bool parse_param(const std::string& key, const std::string& value);
    std::string build_bound_str(size_t column) const;
    // An infinite matrix or objective coefficient (the value ends at `end`
    // of the line): logged, and the file is refused.
    void refuse_infinite(const std::string& line, size_t end, const char* where);

    int64_t rows_count = 0;
    int64_t columns_count = 0;
    int64_t lhs_count = 0;
    int64_t rhs_count = 0;
    int64_t bounds_count = 0;
    int64_t objectives_count = 0;
    int64_t cells_count = 0;
    std::string value_ends = " \t#";
    bool size_refused_ = false;
    bool value_refused_ = false;
};

}  // namespace bh::vorn
