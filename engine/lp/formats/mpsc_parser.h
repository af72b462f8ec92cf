#pragma once
// Compressed MPS (netlib form): indices and values in a 92-character digit
// alphabet, a value dictionary and check lines. Read only; the expanded MPS
// text can be written beside the read.

#include <cstdint>
#include <string>
#include <vector>

#include "lp/formats/mps_parser.h"

namespace bh::vorn {

class mpsc_parser : public mps_parser {
public:
    mpsc_parser();
    ~mpsc_parser() override;

    bool parse_file_data(const std::string& file_name) override;
    // Refused: the compressed form is not written.
    bool save_data_to_file(const std::string& file_name) override;

    // The digit alphabet: '!' to '~' without ':' and '\'.
    static const std::string& alphabet();
    // Check character of one data line.
    static char check_char(const std::string& line);

    // Decoders, public for the tests: each consumes from the front of `text`.
    int32_t read_index(std::string& text);
    void expand_form(std::string& text, num_string& number_text, double& value);
    void set_kmax(int32_t k) noexcept { kmax = k; }
    bool failed() const noexcept { return failed_; }
    const std::string& get_mps_text() const noexcept { return mps_text; }

private:
    int digit(const std::string& text, size_t i) const noexcept {
        return i < text.size() ? digit_table[static_cast<unsigned char>(text[i])] : 92;
    }
    std::string read_line();
    bool check_block();
    void bad_check(const std::string& line);
    void reset_check() {
        expected_check.assign(80, '\0');
        expected_check[0] = ' ';
        check_count = 1;
    }
    bool parse_rows();
    void parse_column(const char* section_name, uint32_t count, mps_data_section section);
    const std::string& get_row_col_name(size_t i);
    void set_row_col_name(size_t i, const std::string& name);
    void scream(const std::string& text);
    void add_section_line(const char* text);
    bool save_result_mps_file() const;

    std::string expected_check;
    uint8_t digit_table[256];
    std::vector<int32_t> block_lines;
    std::vector<num_string> number_texts;
    std::vector<double> number_values;
    // Dictionary entries refused while the dictionary was read (kept empty).
    std::vector<bool> refused_entries;
    std::vector<std::string> row_col_names;
    int32_t kmax = -1;
    uint32_t check_count = 1;
    uint32_t row_count = 0;
    uint32_t column_count = 0;
    uint32_t column_counter = 0;
    bool save_mps = false;
    bool failed_ = false;
    bool refused_ = false;  // the last expand_form refused a reference inside the dictionary
    std::string mps_text;
    std::string current_;  // data line being decoded
};

}  // namespace bh::vorn
