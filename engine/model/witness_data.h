#pragma once
// The result record of a SAT or MaxSAT run: status, variable assignment,
// MaxSAT optimum, and the witness text and file made from them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/result_status.h"

namespace bh::wit {

// Receives one output line at a time.
using line_callback_fn = std::function<void(const char*)>;

class witness_data {
public:
    witness_data() = default;

    // Every field back to its default.
    void reset_data();

    bool get_log_output() const noexcept { return log_output_; }
    void set_log_output(bool on) noexcept { log_output_ = on; }
    bool get_file_output() const noexcept { return file_output_; }
    void set_file_output(bool on) noexcept { file_output_ = on; }
    bool get_binary_format() const noexcept { return binary_format_; }
    void set_binary_format(bool on) noexcept { binary_format_ = on; }
    result_status get_res_status() const noexcept { return res_status_; }
    void set_res_status(result_status status) noexcept { res_status_ = status; }

    uint64_t get_variable_count() const noexcept { return variable_count_; }
    void set_variable_count(uint64_t n) noexcept { variable_count_ = n; }
    // -1: no optimum (unless one was set: an objective may be -1). A
    // fractional optimum reads here as its nearest integer.
    int64_t get_optimum_value() const noexcept { return optimum_value_; }
    void set_optimum_value(int64_t value) noexcept {
        optimum_value_ = value;
        optimum_real_ = static_cast<double>(value);
        fractional_optimum_ = false;
        optimum_set_ = true;
    }
    // An optimum that need not be integral (soft weights given as fractions).
    void set_optimum_real(double value) noexcept;
    double get_optimum_real() const noexcept { return optimum_real_; }
    bool has_fractional_optimum() const noexcept { return fractional_optimum_; }
    // Element i is i+1 when variable i+1 is true and -(i+1) when it is false.
    const std::vector<int32_t>& get_witness() const noexcept { return witness_; }
    const std::string& get_input_file_name() const noexcept { return input_file_name_; }
    void set_input_file_name(const std::string& name) { input_file_name_ = name; }
    // Path of the input file the record answers for; empty for an input held
    // in memory. Tells same-named inputs apart when witness files are named.
    const std::string& get_input_path() const noexcept { return input_path_; }
    void set_input_path(const std::string& path) { input_path_ = path; }
    const std::string& get_algorithm_name() const noexcept { return algorithm_name_; }
    void set_algorithm_name(const std::string& name) { algorithm_name_ = name; }

    // Appends one value; the variable count stays.
    void add_witness_item(int32_t value) { witness_.push_back(value); }
    // Room for n more values, asked of the memory check first (a variable
    // count may come from a header that no clause backs). False, nothing
    // reserved, when it cannot be had.
    bool reserve_witness(uint64_t n) noexcept;
    // True when the variable count is 0 or there are no values.
    bool is_empty() const noexcept { return variable_count_ == 0 || witness_.empty(); }
    // True when there are values and element i has magnitude i+1 throughout.
    bool check_witness() const noexcept;

    // Appends the value lines (100 values a line, each line starting with
    // the prefix) to out; with log output every line also goes to the
    // callback. Decimal lines end with "0". False, out untouched, when there
    // is no value to write.
    bool witness_to_string(std::string& out, const line_callback_fn& line_callback, const std::string& prefix,
                           bool split_lines) const;
    // Status lines to the callback (log output) and the witness file next to
    // the log file (file output). True only when a witness file was opened.
    // Within one process a witness file name belongs to one input: another
    // input with the same base name gets the name with a counter ("_2", ...).
    bool print(const line_callback_fn& line_callback) const;

private:
    bool log_output_ = false;
    bool file_output_ = false;
    bool binary_format_ = false;
    result_status res_status_ = result_status::unknown;
    uint64_t variable_count_ = 0;
    int64_t optimum_value_ = -1;
    double optimum_real_ = -1.0;
    bool fractional_optimum_ = false;
    bool optimum_set_ = false;
    std::vector<int32_t> witness_;
    std::string input_file_name_;
    std::string input_path_;
    std::string algorithm_name_;
};

}  // namespace bh::wit
