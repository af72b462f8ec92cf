/*
 * Holds the outcome of a solver run and writes it as status lines, value lines and a witness file.
 * print sends the status to the callback, builds a file name from the log file's name, writes the
 * header and then lets witness_to_string make the value lines for callback and file alike. File
 * names are handed out by one process-wide table under a mutex, so that different inputs do not
 * get the same name stem.
 */
#include "model/witness_data.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <mutex>
#include <set>
#include <utility>

#include "framework/app_services.h"
#include "framework/file_system.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "model/cnf_storage.h"

namespace bh::wit {

namespace {

constexpr uint64_t values_per_line = 100;

// Base name of an input name, safe inside a file name: no folder part, no
// ':' or NUL, no leading dots.
std::string safe_file_name_part(const std::string& name) {
    // Both kinds of slash end a folder part, whatever the platform: "a\b/..x:y.cnf" becomes
    // "..x:y.cnf", then "..x_y.cnf", then "x_y.cnf". A name of dots alone, or one ending in a
    // slash, gives an empty string.
    const size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : base)
        if (c == ':' || c == '\0') c = '_';
    const size_t first = base.find_first_not_of('.');
    return first == std::string::npos ? std::string() : base.substr(first);
}

uint64_t decimal_digits(uint64_t n) noexcept {
    uint64_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// Witness file names given in this process: each absolute name stem belongs
// to the input that got it first.
class witness_names {
public:
    // The suffix ("" or "_<n>") that makes stem the input's own.
    std::string suffix_for(const std::string& stem, const std::string& input) {
        // The absolute form makes a relative and a full spelling of one place share a key.
        std::error_code ec;
        std::string key = std::filesystem::absolute(stem, ec).string();
        if (ec) key = stem;
        std::lock_guard<std::mutex> guard(lock_);
        // The same input asking again for the same stem gets its earlier suffix back, not a new
        // number.
        auto given = given_.find({key, input});
        if (given != given_.end()) return given->second;
        std::string suffix;
        // Tries "", "_2", "_3" and so on. Whole names are kept in owners_, so a stem that itself
        // ends in "_2" also counts as taken.
        for (unsigned n = 2; owners_.count(key + suffix) != 0; ++n) suffix = "_" + std::to_string(n);
        owners_.insert(key + suffix);
        given_.emplace(std::make_pair(key, input), suffix);
        return suffix;
    }

private:
    std::mutex lock_;
    std::set<std::string> owners_;
    std::map<std::pair<std::string, std::string>, std::string> given_;
};

witness_names& names_given() {
    static witness_names names;
    return names;
}

inline void send(const line_callback_fn& callback, const char* line) {
    if (callback) callback(line);
}

}  // namespace

void witness_data::reset_data() {
    log_output_ = false;
    file_output_ = false;
    binary_format_ = false;
    res_status_ = result_status::unknown;
    variable_count_ = 0;
    optimum_value_ = -1;
    optimum_real_ = -1.0;
    fractional_optimum_ = false;
    optimum_set_ = false;
    witness_.clear();
    input_file_name_.clear();
    input_path_.clear();
    algorithm_name_.clear();
}

void witness_data::set_optimum_real(double value) noexcept {
    const double r = std::round(value);
    // An integral value in range takes the integer path, so 7.0 is not fractional. The range is
    // tested before the cast because casting a double outside int64_t is undefined. NaN fails the
    // first comparison and goes on below.
    if (r == value && r > -9223372036854775808.0 && r < 9223372036854775808.0) {
        set_optimum_value(static_cast<int64_t>(r));
        return;
    }
    optimum_real_ = value;
    fractional_optimum_ = true;
    optimum_set_ = true;
    // 2.5 is kept as the real optimum and reads as 3 here; a value too large for int64_t, or NaN,
    // reads as -1.
    optimum_value_ = r > -9223372036854775808.0 && r < 9223372036854775808.0 ? static_cast<int64_t>(r) : -1;
}

bool witness_data::reserve_witness(uint64_t n) noexcept {
    const size_t held = witness_.size();
    // Written as a subtraction because held + n could wrap round for a huge n.
    if (n > witness_.max_size() - held) return false;
    const size_t total = held + static_cast<size_t>(n);
    if (total <= witness_.capacity()) return true;
    // Asks for the whole new size, not just the growth: reserve allocates a new block before it
    // lets go of the old one.
    if (!sys::can_reserve(total * sizeof(int32_t))) return false;
    try {
        witness_.reserve(total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool witness_data::check_witness() const noexcept {
    if (witness_.empty()) return false;
    for (size_t i = 0; i < witness_.size(); ++i) {
        const int64_t v = witness_[i];
        // Computed in 64 bits, as negating the smallest int32_t would overflow.
        if ((v < 0 ? -v : v) != static_cast<int64_t>(i) + 1) return false;
    }
    return true;
}

bool witness_data::witness_to_string(std::string& out, const line_callback_fn& line_callback, const std::string& prefix,
                                     bool split_lines) const {
    // The smaller of the two counts wins, so a declared count above the stored values does not
    // read past the end.
    const uint64_t n = variable_count_ < witness_.size() ? variable_count_ : witness_.size();
    if (n == 0) return false;

    // Room for every value with its sign and blank, and every line's prefix
    // and line end.
    const uint64_t d = decimal_digits(n);
    const uint64_t lines = n / values_per_line + 1;
    // A decimal value takes at most d digits, a sign and a blank: for n = 250, d is 3 and each
    // value gets 5 characters. A binary value is a single character.
    const uint64_t per_value = binary_format_ ? 1 : d + 2;
    out.reserve(out.size() + n * per_value + lines * (prefix.size() + 1) + 1);
    std::string line;
    line.reserve(prefix.size() + values_per_line * per_value + 3);
    line = prefix;

    uint64_t counter = 0;
    char number[16];
    for (uint64_t i = 0; i < n; ++i) {
        const int32_t v = witness_[i];
        if (v != 0) {
            ++counter;
            if (binary_format_) {
                line.push_back(v > 0 ? '1' : '0');
            } else {
                // The longest int32_t has 11 characters, and one place of the buffer is held back
                // for the blank written at r.ptr.
                const std::to_chars_result r = std::to_chars(number, number + sizeof number - 1, v);
                *r.ptr = ' ';
                line.append(number, static_cast<size_t>(r.ptr - number) + 1);
            }
        } else {
            BH_LOG_CORE(logs::warning, "Variable value [index = %zd] is zero!", static_cast<ptrdiff_t>(i));
            if (binary_format_) line.push_back('*');
        }
        // Only nonzero values are counted, so a line with zeros spans more than 100 variables. In
        // decimal form a zero leaves no trace in the text but the warning.
        if (counter == values_per_line) {
            if (log_output_) send(line_callback, line.c_str());
            out += line;
            if (split_lines) {
                out.push_back('\n');
                line = prefix;
            } else {
                // Without splitting, the text is one long line and the prefix stands only at its
                // start.
                line.clear();
            }
            counter = 0;
        }
    }
    // Runs even when the last value just filled a line: 100 decimal values with prefix "v " give a
    // full line and then "v 0". The last line gets no line end in out.
    if (!binary_format_) line.push_back('0');
    if (log_output_) send(line_callback, line.c_str());
    out += line;
    return true;
}

bool witness_data::print(const line_callback_fn& line_callback) const {
    if ((!log_output_ && !file_output_) || variable_count_ == 0) return false;
    const char* status_word = witness_status_name(res_status_);
    if (log_output_) {
        send(line_callback, format_message_cstr("variable count = %zd", static_cast<ptrdiff_t>(variable_count_)));
        send(line_callback, format_message_cstr("s %s", status_word));
    }

    std::shared_ptr<fs::i_file> file;
    std::string file_name;
    bool opened = false;
    if (file_output_) {
        app_services* s = services();
        if (s) file_name = s->log_manager.get_log_file_name();
        // A name can only be non-empty when s is not null, so the branch that uses s->file_system
        // needs no test of its own.
        if (file_name.empty()) {
            BH_LOG_CORE(logs::warning, "Log file name is empty! Unable to create file name for witness.");
        } else {
            file_name += "_(";
            file_name += algorithm_name_;
            file_name += ")_";
            file_name += safe_file_name_part(input_file_name_);
            // This string identifies the input to the name table: the absolute path when one is
            // set, otherwise just the name.
            std::string input = input_file_name_;
            if (!input_path_.empty()) {
                std::error_code ec;
                input = std::filesystem::absolute(input_path_, ec).string();
                if (ec) input = input_path_;
            }
            // Added before the optimum, so one input keeps its suffix when its optimum changes. A
            // second input a.cnf with optimum 17 gets a name ending in "a.cnf_2@optim=17.wd".
            file_name += names_given().suffix_for(file_name, input);
            if (fractional_optimum_) {
                file_name += "@optim=";
                file_name += sat::weight_to_string(optimum_real_).c_str();
            } else if (optimum_set_) {
                file_name += "@optim=";
                file_name += std::to_string(optimum_value_);
            }
            file_name += ".wd";
            file = s->file_system.open_write_file(file_name);
            if (!file) {
                BH_LOG_CORE(logs::warning, "{%s} Failed to open witness file <%s> for writing", algorithm_name_,
                            file_name);
            } else {
                opened = true;
                // The text begins with a line end because the header places it behind the name;
                // without an optimum it stays empty and adds no line.
                char optimum[195] = "";
                if (fractional_optimum_)
                    std::snprintf(optimum, sizeof optimum, "\nc optimum %s", sat::weight_to_string(optimum_real_).c_str());
                else if (optimum_set_)
                    std::snprintf(optimum, sizeof optimum, "\nc optimum %lld", static_cast<long long>(optimum_value_));
                const auto& header = format_message("c name %s %s\nc vars %zd\ns %s\n", input_file_name_, optimum,
                                                    static_cast<ptrdiff_t>(variable_count_), status_word);
                if (file->write_buf(header.c_str(), header.size()) < header.size())
                    BH_LOG_CORE(logs::warning, "{%s} Writing header of witness to file <%s> failed.", algorithm_name_,
                                file_name);
            }
        }
    }

    std::string text;
    // Called even when no file is open, since this call is also what sends the value lines to the
    // callback.
    const bool built = witness_to_string(text, line_callback, "v ", true);
    if (file && built) {
        // The close flushes the buffer: a full disk shows there.
        if (file->write_buf(text.data(), text.size()) < text.size() || !file->close()) {
            BH_LOG_CORE(logs::warning, "{%s} Writing witness to file <%s> failed.", algorithm_name_, file_name);
        } else {
            send(line_callback,
                 format_message_cstr("Witness file successfully saved %s: <%s>",
                                     binary_format_ ? "in binary format[0101]" : "as indexes(-1 2 -3 4)", file_name));
        }
    }
    // Reports only that the file was opened; failed writes show in the log alone.
    return opened;
}

}  // namespace bh::wit
