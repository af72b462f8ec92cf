/*
 * Reads a model from compressed MPS text, in which names, indexes and numbers are packed into
 * printable characters. The header gives the counts, then come a dictionary of repeated numbers,
 * the rows, and the column, RHS, range and bound entries, strictly in that order, since later
 * parts refer to earlier ones by index. read_line delivers the lines and verifies a check line
 * after each block, while read_index and expand_form eat their characters from the front of
 * current_, so one line can hold many items. Errors collect in failed_, and an MPS copy can be
 * built alongside in mps_text.
 */
#include "lp/formats/mpsc_parser.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "framework/memory_check.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
// Indexed by the bound type number in the text. Slot 0 is empty because index 0 announces a new
// bound group and never reaches this table.
const char* const bound_names[] = {"", "UP", "LO", "FX", "FR", "MI", "PL"};

// Blanks separate the fields of the MPS echo, so a blank inside a name would split it. Row, column
// and group names all pass through here, which keeps the cut and the replacement the same wherever
// a name is used.
std::string blanks_to_underscores(std::string s) {
    if (s.size() > name_string::max_size()) s.resize(name_string::max_size());
    for (char& c : s)
        if (c == ' ') c = '_';
    return s;
}
}  // namespace

// The 94 printable characters from 33 to 126 without ':' and '\' leave 92, so a character's
// position is a digit from 0 to 91. '!' is 0, and ';' is 25 because ':' before it is skipped.
const std::string& mpsc_parser::alphabet() {
    static const std::string text = [] {
        std::string a;
        for (int c = 33; c <= 126; ++c)
            if (c != ':' && c != '\\') a.push_back(static_cast<char>(c));
        return a;
    }();
    return text;
}

// Computes one check character for a line. The sum is rotated right within 15 bits before each
// character is added, so swapped characters change it too. For the line "# the digits are 1 and 2:
// the sum becomes 1, then 0 + 2 + 16384 = 16386, and 16386 % 92 = 10 selects '+'.
char mpsc_parser::check_char(const std::string& line) {
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        // Characters outside the alphabet count as 92, one above the largest digit.
        t.fill(92);
        const std::string& a = alphabet();
        for (size_t i = 0; i < a.size(); ++i) t[static_cast<unsigned char>(a[i])] = static_cast<uint8_t>(i);
        return t;
    }();
    uint32_t s = 0;
    for (char c : line) {
        const bool odd = (s & 1u) != 0;
        s = (s >> 1) + table[static_cast<unsigned char>(c)];
        // The bit shifted out at the bottom comes back as bit 14.
        if (odd) s += 0x4000u;
    }
    return alphabet()[s % 92];
}

mpsc_parser::mpsc_parser() {
    format_name = "MPSC";
    comment_char = ':';
    // Each byte first gets 92, which is no valid digit, and then the alphabet's characters get
    // their positions. The loops that stop at a digit of 46 or more therefore stop at foreign
    // characters as well.
    std::memset(digit_table, 92, sizeof digit_table);
    const std::string& a = alphabet();
    for (size_t i = 0; i < a.size(); ++i) digit_table[static_cast<unsigned char>(a[i])] = static_cast<uint8_t>(i);
    // One entry per position in a check block. A block is closed when its count reaches 72, so 80
    // leaves room.
    block_lines.assign(80, 0);
    reset_check();
}

mpsc_parser::~mpsc_parser() = default;

bool mpsc_parser::save_data_to_file(const std::string& file_name) {
    BH_LOG(logs::error, unit, "Unable to save data to %s file : %s", "MPSC", file_name);
    return false;
}

// Logs the text with the current reading position. It does not set failed_; the caller decides
// whether the read can go on.
void mpsc_parser::scream(const std::string& text) {
    BH_LOG(logs::error, unit, "%s %s", text, info());
}

void mpsc_parser::add_section_line(const char* text) {
    if (!save_mps) return;
    mps_text += text;
    mps_text += '\n';
}

// Returns the next data line and records its check character; callers take an empty string as the
// end of the text. Lines under two characters and lines starting with ':' are skipped and take no
// part in the check.
std::string mpsc_parser::read_line() {
    size_t begin = 0, end = 0;
    while (next_line(begin, end)) {
        if (end - begin < 2 || file_data[begin] == ':') continue;
        set_line(begin, end);
        std::string line = line_buffer_;
        // The line number is stored at the same position as the check character, so that bad_check
        // can turn a differing position into a line of the file.
        block_lines[check_count] = static_cast<int32_t>(position.line_number);
        expected_check[check_count] = check_char(line);
        ++check_count;
        // The check line is consumed here, right after the block's last data line, so callers
        // never see it. The data line is still returned when the check fails; failed_ makes the
        // whole read fail later.
        if (check_count >= 72 && !check_block())
            BH_LOG(logs::warning, unit, "Checking line (%d) failed", static_cast<int>(position.line_number));
        return line;
    }
    return std::string();
}

// Compares the next line of the text with the check characters collected so far. Each way out
// restarts the count, and a block at the very end of the text, with nothing after it, passes.
bool mpsc_parser::check_block() {
    if (walk_offset_ >= file_data.size()) {
        reset_check();
        return true;
    }
    // Cut to the positions in use, because a final block can be shorter than a full one.
    expected_check.resize(check_count, '\0');
    size_t begin = 0, end = 0;
    std::string line;
    if (next_line(begin, end)) {
        set_line(begin, end);
        line = line_buffer_;
    }
    if (line.size() != check_count || line != expected_check) {
        bad_check(line);
        // A failed check fails the read; counting restarts with the next line.
        failed_ = true;
        reset_check();
        return false;
    }
    reset_check();
    return true;
}

void mpsc_parser::bad_check(const std::string& line) {
    BH_LOG(logs::error, unit, "MPCS Check sum error: expected <%s>,   but got <%s>", expected_check, line);
    line_buffer_ = line;
    // Positions can be matched to lines only if the text looks like a check line, which starts
    // with a blank; position 0 belongs to no data line, so the comparison starts at 1.
    if (!line.empty() && line[0] == ' ') {
        const size_t n = std::min(line.size(), expected_check.size());
        for (size_t i = 1; i < n && i < block_lines.size(); ++i)
            if (line[i] != expected_check[i])
                BH_LOG(logs::warning, unit, "Bad check sum for line <%d>", static_cast<int>(block_lines[i]));
    }
}

// Takes one index off the front of text and returns it, or -1 on bad input. A first digit of 23 to
// 45 is a complete index from 0 to 22. A smaller one starts a base-46 number whose last digit is
// marked by adding 46: digits 1 and 50 give 1 * 46 + 50 - 46 = 50.
int32_t mpsc_parser::read_index(std::string& text) {
    if (text.size() < 2) {
        scream("String too short in expand_form = " + std::to_string(text.size()));
        return -1;
    }
    const int a = digit(text, 0);
    if (a >= 46) {
        scream("Bad index in <" + text + ">");
        return -1;
    }
    if (a >= 23) {
        text.erase(0, 1);
        return a - 23;
    }
    int64_t n = a;
    size_t i = 1;
    for (;; ++i) {
        const int v = digit(text, i);
        n = n * 46 + v;
        if (n > INT32_MAX) n = INT32_MAX;  // no wrap: the index is then refused as too large
        if (v >= 46) break;
    }
    // The used characters are removed so that the next item starts at position 0; the size limit
    // keeps the erase inside the string.
    text.erase(0, std::min(text.size(), i + 1));
    return static_cast<int32_t>(n - 46);
}

// Takes one number off the front of text and returns both its decimal text and its value. The
// first digit selects the form: below 46 it is a dictionary index, from 46 a positive number and
// from 69 a negative one. After the sign offset is removed, 11 and above means an integer, and
// less means a mantissa with a decimal exponent.
void mpsc_parser::expand_form(std::string& text, num_string& number, double& value) {
    number.clear();
    value = 0.0;
    refused_ = false;
    const int c = digit(text, 0);
    if (c < 46) {
        const int32_t k = read_index(text);
        if (k == -1) {
            failed_ = true;
            return;
        }
        // kmax is -1 while the dictionary is being read, so an entry that points to another entry
        // always ends up here. Afterwards kmax is the dictionary size.
        if (k > kmax) {
            scream(format_message("index [%d] > kmax [%d] in <%s>", static_cast<int>(k), static_cast<int>(kmax), text)
                       .to_string());
            // Inside the dictionary (kmax still -1) the entry is left empty
            // and the read goes on: only a line that uses it fails.
            if (kmax < 0) refused_ = true;
            else failed_ = true;
            return;
        }
        if (static_cast<size_t>(k) < refused_entries.size() && refused_entries[static_cast<size_t>(k)]) {
            // The refused entry reads as the empty number: taken as 0 it would
            // put a wrong value into the model, so the read fails here.
            scream(format_message("index [%d] names a refused dictionary entry in <%s>", static_cast<int>(k), text)
                       .to_string());
            failed_ = true;
            return;
        }
        if (static_cast<size_t>(k) < number_texts.size()) {
            number = number_texts[static_cast<size_t>(k)];
            value = number_values[static_cast<size_t>(k)];
        }
        return;
    }
    const bool negative = c >= 69;
    const int d = negative ? c - 69 : c - 46;
    // The minus sign takes one character, so a negative number has one place fewer before it
    // switches to exponent form.
    const int width = negative ? 11 : 12;
    std::string out = negative ? "-" : "";
    if (d >= 11) {
        const int r = d - 11;
        int64_t n = 0;
        // Values from 6 up are a complete one-character integer: first digit 65 gives d = 19, r =
        // 8 and the text "2.". Smaller values begin a base-46 number that ends as in read_index:
        // digits 58 and 50 give r = 1, then 96 - 46 = 50.
        if (r >= 6) {
            n = r - 6;
            text.erase(0, std::min<size_t>(text.size(), 1));
        } else {
            n = r;
            size_t i = 1;
            for (;; ++i) {
                const int v = digit(text, i);
                n = n * 46 + v;
                if (n > (int64_t(1) << 62)) n = int64_t(1) << 62;
                if (v >= 46) break;
            }
            n -= 46;
            text.erase(0, std::min(text.size(), i + 1));
        }
        const std::string digits = std::to_string(n);
        if (digits.size() > 29) {
            scream("Number too large in expand_form");
            failed_ = true;
            return;
        }
        out += digits;
        out += '.';
    } else {
        // The second digit is the exponent shifted by 50, so negative exponents fit. The mantissa
        // follows in d + 1 base-92 digits: first digits 47, 48, 1, 33 mean d = 1, e = -2 and 1 *
        // 92 + 33 = 125, which is 1.25.
        const int e = digit(text, 1) - 50;
        int64_t x = digit(text, 2), h = -1;
        for (int i = 0; i < d; ++i) {
            const int v = digit(text, 3 + static_cast<size_t>(i));
            // A long mantissa is split into two integers: once x reaches 100000000 it moves to h,
            // and the following digits start a new x.
            if (x < 100000000) {
                x = x * 92 + v;
            } else {
                h = x;
                x = v;
            }
        }
        text.erase(0, std::min<size_t>(text.size(), 3 + static_cast<size_t>(d)));
        std::string D;
        if (h < 0) {
            D = std::to_string(x);
        } else {
            D = std::to_string(h);
            // The lower part carries a leading 1 that protects its zeros: 1005 stands for the
            // digits 005. That 1 is dropped on joining, and a bare 1 adds no digits.
            if (x > 1) {
                const std::string xs = std::to_string(x);
                D += xs[0] == '1' ? xs.substr(1) : xs;
            }
        }
        const int L = static_cast<int>(D.size());
        // p is the number of digits before the decimal point. With D = "125", e = 2 gives p = 5
        // and "12500.", e = -2 gives p = 1 and "1.25", and e = -5 gives p = -2 and ".00125".
        const int p = L + e;
        if (e > 0 && (p < width || e < 3)) {
            out += D;
            out.append(static_cast<size_t>(e), '0');
            out += '.';
        } else if (e <= 0 && p >= 0) {
            out += D.substr(0, static_cast<size_t>(p));
            out += '.';
            out += D.substr(static_cast<size_t>(p));
        } else if (e <= 0 && p < 0 && e > -width) {
            out += '.';
            out.append(static_cast<size_t>(-p), '0');
            out += D;
        } else {
            int q = p - 1;
            // Moving the point one place left turns exponent -10 into -9, which saves a character:
            // 1.25E-10 becomes .125E-9.
            if (q == -10) {
                q = -9;
                out += '.';
                // Moves digits in front of the point so that the exponent stays at 9, one
                // character long. For D = "12345" and e = 8, q is 12, four digits go in front, and
                // the result is 1234.5E9.
                out += D;
            } else if (q > 9 && q <= L + 8) {
                out += D.substr(0, static_cast<size_t>(q - 8));
                out += '.';
                out += D.substr(static_cast<size_t>(q - 8));
                q = 9;
            } else {
                out += D.substr(0, 1);
                out += '.';
                out += D.substr(1);
            }
            out += 'E';
            if (q < 0) out += '-';
            out += std::to_string(q < 0 ? -q : q);
        }
    }
    bool error = false;
    // The value is parsed from the finished text, so the model and the MPS echo hold the same
    // number.
    value = string_to_double(out, error);
    number = out;
}

// Names share one table: rows take slots 1 to row_count and columns follow from row_count + 1. A
// bad index is logged and gives an empty name, which the callers report as an invalid row or
// column.
const std::string& mpsc_parser::get_row_col_name(size_t i) {
    static const std::string empty;
    if (i < row_col_names.size()) return row_col_names[i];
    BH_LOG(logs::error, unit, "Bad index (%zd) into get_row_col_name", static_cast<ptrdiff_t>(i));
    return empty;
}

void mpsc_parser::set_row_col_name(size_t i, const std::string& name) {
    if (i < row_col_names.size())
        row_col_names[i] = name;
    else
        BH_LOG(logs::error, unit, "Bad index (%zd) into set_row_col_name", static_cast<ptrdiff_t>(i));
}

// Reads one line per row: the first character is the kind, the rest is the name. The name goes
// into its slot whatever the kind is, because later entries refer to rows by this number, the
// objective included.
bool mpsc_parser::parse_rows() {
    for (uint32_t i = 1; i <= row_count; ++i) {
        const std::string line = read_line();
        if (line.empty()) {
            scream("Unexpected end of text in the rows");
            failed_ = true;
            return false;
        }
        if (i == 1) add_section_line("ROWS");
        const std::string name = blanks_to_underscores(line.substr(1));
        if (save_mps) append_format(mps_text, " %c  %s\n", line[0], name.c_str());
        set_row_col_name(i, name);
        const name_string n(name);
        switch (line[0]) {
            case 'E':
            case 'e':
                add_row(n, lp::ineq_type::equality);
                break;
            case 'G':
            case 'g':
                add_row(n, lp::ineq_type::greater_equal);
                break;
            case 'L':
            case 'l':
                add_row(n, lp::ineq_type::less_equal);
                break;
            case 'N':
            case 'n':
                // The first N row with a name becomes the objective. Later ones are only logged,
                // but they keep their slot in the name table.
                if (!storage->get_objective_name().empty())
                    BH_LOG(logs::warning, unit, "Objective function name <%s> is duplicated in %s file! \t__ Info: %s",
                           storage->get_objective_name(), "MPSC", info());
                else if (!name.empty())
                    storage->set_objective_name(name);
                else
                    BH_LOG(logs::warning, unit, "Objective function name <%s> is empty in %s file! \t__ Info: %s", name,
                           "MPSC", info());
                break;
            default:
                break;
        }
    }
    return true;
}

// Reads the entries of one section; all four sections share this layout. Index 0 starts a new
// column, RHS, range or bound group, and any other index is a row, or a bound type in BOUNDS. Text
// left in current_ carries over from entry to entry, and a new line is read only when it is used
// up.
void mpsc_parser::parse_column(const char* section_name, uint32_t count, mps_data_section section) {
    current_.clear();
    if (count == 0) {
        // COLUMNS and RHS keep their header in the echo even without entries; empty RANGES and
        // BOUNDS sections are left out.
        if (section == mps_data_section::columns || section == mps_data_section::rhs) add_section_line(section_name);
        return;
    }
    std::string vector_name;
    num_string text;
    for (uint32_t entry = 0; entry < count; ++entry) {
        if (current_.empty()) {
            current_ = read_line();
            if (current_.empty()) {
                scream(std::string("Unexpected end of text in section ") + section_name);
                failed_ = true;
                return;
            }
        }
        if (entry == 0) add_section_line(section_name);
        int32_t idx = read_index(current_);
        // A loop and not a single test, because a vector without entries is followed directly by
        // the next name. Each new column takes the next slot, even if it stays empty, so that the
        // numbers used by BOUNDS remain right.
        while (idx == 0) {
            // The vector keeps its full name (and its echo below "%-8s", not
            // "%-8.8s"): cut to 8 characters, columns that share them would
            // merge, and bounds, which find a column by its full name, would
            // miss it.
            vector_name = blanks_to_underscores(current_.empty() ? std::string(section_name) : current_);
            if (section == mps_data_section::columns) {
                ++column_counter;
                set_row_col_name(column_counter, vector_name);
            }
            current_ = read_line();
            if (current_.empty()) {
                scream(std::string("Unexpected end of text in section ") + section_name);
                failed_ = true;
                return;
            }
            idx = read_index(current_);
        }
        // The rest of a broken line cannot be split into items, so it is dropped. The loop goes on
        // with the next line to report further errors, but the read has already failed.
        if (idx < 0) {
            failed_ = true;
            current_.clear();
            continue;
        }
        std::string row_or_column;
        const char* bound = nullptr;
        bool has_value = true;
        if (section == mps_data_section::bounds) {
            if (idx > 6) {
                scream("Bad bound type index [" + std::to_string(idx) + "]");
                failed_ = true;
                return;
            }
            // The column number, and later the value, may begin on a new line when the current one
            // ends after the previous item.
            if (current_.empty()) current_ = read_line();
            const int32_t j = read_index(current_);
            // Bounds count columns from 1, while the name table has the rows in front: with 10
            // rows, column 3 is in slot 13.
            row_or_column = j < 0 ? std::string() : get_row_col_name(static_cast<size_t>(j) + row_count);
            if (static_cast<uint32_t>(idx - 1) > 5) {
                scream("Bad bound type index after decrement [" + std::to_string(idx - 1) + "]");
                failed_ = true;
                return;
            }
            bound = bound_names[idx];
            // Only UP, LO and FX carry a value; FR, MI and PL end after the column number, so
            // reading one would eat the next entry.
            has_value = idx <= 3;
        } else {
            row_or_column = get_row_col_name(static_cast<size_t>(idx));
        }
        double value = 0.0;
        text.clear();
        if (has_value) {
            if (current_.empty()) current_ = read_line();
            expand_form(current_, text, value);
        }
        const name_string vname(vector_name), rname(row_or_column);
        switch (section) {
            case mps_data_section::columns:
                if (save_mps)
                    append_format(mps_text, "    %-8s  %-8s  %15s\n", vector_name.c_str(), row_or_column.c_str(),
                                  text.c_str());
                if (vector_name.empty())
                    BH_LOG(logs::warning, unit,
                           "Var name <%s> (column) for new variable is empty in %s file! \t__ Info: %s", vname, "MPSC",
                           info());
                if (row_or_column.empty())
                    BH_LOG(logs::warning, unit,
                           "Equation name <%s> (row) for new variable <%s> is empty in %s file! \t__ Info: %s", rname,
                           vname, "MPSC", info());
                // A refused cell is worth a warning only if it is not zero, as losing a zero does
                // not change the model.
                if (!add_new_cell(rname, vname, value, false) && value != 0.0)
                    BH_LOG(logs::warning, unit, "Unable to add variable  (%s, %s) = <%.3f> in %s file! \t__ Info: %s",
                           rname, vname, value, "MPSC", info());
                break;
            case mps_data_section::rhs:
            case mps_data_section::ranges: {
                const bool rhs = section == mps_data_section::rhs;
                if (save_mps)
                    append_format(mps_text, "    %-8s  %-8s  %15s\n", vector_name.c_str(), row_or_column.c_str(),
                                  text.c_str());
                if (vector_name.empty() && rhs)
                    BH_LOG(logs::warning, unit, "RHS name <%s> is empty in %s file! \t__ Info: %s", vname, "MPSC",
                           info());
                else if (vector_name.empty())
                    BH_LOG(logs::warning, unit, "RANGE name <%s> is empty in %s file! \t__ Info: %s", vname, "MPSC",
                           info());
                if (row_or_column.empty()) {
                    if (rhs)
                        BH_LOG(logs::warning, unit,
                               "Equation name <%s> (row) for RHS <%s> is empty in %s file! \t__ Info: %s", rname, vname,
                               "MPSC", info());
                    else
                        BH_LOG(logs::warning, unit,
                               "Equation name <%s> (row) for RANGE <%s> is empty in %s file! \t__ Info: %s", rname,
                               vname, "MPSC", info());
                }
                const size_t r = find_row_index(rname);
                // An unknown row and one that was deliberately ignored are both only logged;
                // neither makes the read fail.
                if (r == no_row || r == ignored_row)
                    BH_LOG(logs::warning, unit, "Equation name <%s> (row) for %s is invalid in %s file! \t__ Info: %s",
                           rname, rhs ? "RHS" : "RANGES", "MPSC", info());
                else if (rhs)
                    storage->set_row_rhs(r, value);
                else
                    storage->set_row_range(r, value);
                break;
            }
            case mps_data_section::bounds:
                if (save_mps) {
                    if (text.size() != 0)
                        append_format(mps_text, " %s %-8s  %-8s  %15s\n", bound, vector_name.c_str(),
                                      row_or_column.c_str(), text.c_str());
                    else
                        append_format(mps_text, " %s %-8s  %8s\n", bound, vector_name.c_str(), row_or_column.c_str());
                }
                if (vector_name.empty())
                    BH_LOG(logs::warning, unit, "Bound group <%s> for %s is empty or invalid in %s file! \t__ Info: %s",
                           vname, "BOUNDS", "MPSC", info());
                else if (row_or_column.empty())
                    BH_LOG(logs::warning, unit,
                           "Variable name <%s> (column) for %s is empty or invalid in %s file! \t__ Info: %s", rname,
                           "BOUNDS", "MPSC", info());
                else if (!add_bound_info(bound, rname, value, true))
                    BH_LOG(logs::warning, unit,
                           "Unable to add bound <%s> with value = <%.3f> in %s file! \t__ Info: %s", rname, value,
                           "MPSC", info());
                break;
            default:
                break;
        }
    }
}

// Writes the MPS echo collected during parsing. False also means that the echo is switched off or
// empty, and parse_file_data does not let this result change its own.
bool mpsc_parser::save_result_mps_file() const {
    if (!save_mps) return false;
    if (mps_text.empty()) {
        BH_LOG(logs::warning, unit, "%s result_data (from %s file) is empty!", "MPS", "MPSC");
        return false;
    }
    std::string name;
    // The name starts empty and is filled in by basic_saving_to_file, so it is checked for being
    // empty as well.
    if (!basic_saving_to_file(name, "mps") || name.empty()) return false;
    app_services* s = services();
    fs::file_system own;
    // The shared file system is used when the application services exist; otherwise a local one
    // does the write.
    const bool ok = s ? s->file_system.write_str_to_file(name, mps_text) : own.write_str_to_file(name, mps_text);
    if (!ok) {
        BH_LOG(logs::error, unit, "Cannot write %s data in file: <%s>", "MPS", name);
        return false;
    }
    BH_LOG(logs::info, unit, "%s data [size = %zd] from %s file <%s> successfully saved to file <%s>", "MPS",
           static_cast<ptrdiff_t>(mps_text.size()), "MPSC", storage->get_file_name(), name);
    return true;
}

// Runs the whole read: header, size checks, dictionary, rows, the four entry sections, last check
// line. Header errors return at once after releasing the text. Later errors only set failed_, so
// the final checks and the summary still run before false is returned.
bool mpsc_parser::parse_file_data(const std::string& file_name) {
    position.reset();
    const int64_t started = now_us();
    if (!load_data(file_name)) return false;
    clear_read_state();
    default_int_bounds_ = read_bool_param(format_params::mps_int_vars_as_binary, true);
    save_mps = read_bool_param(format_params::mpsc_out_mps_file_saving, false);
    mps_text.clear();
    failed_ = false;
    reset_check();
    begin_walk();
    // Swapping with an empty vector also gives back the memory of an earlier read, which clear()
    // would keep.
    std::vector<num_string>().swap(number_texts);
    std::vector<double>().swap(number_values);
    std::vector<bool>().swap(refused_entries);
    std::vector<std::string>().swap(row_col_names);

    std::string line = read_line();
    // Marks the dictionary as not yet available; expand_form relies on this until all entries are
    // read.
    kmax = -1;
    // The header lines belong to no check block, so the count set by read_line is taken back after
    // the NAME line, and again by reset_check after the statistics.
    check_count = 1;
    if (line.size() >= 4) {
        std::string head = line.substr(0, 4);
        for (char& c : head)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (head == "NAME") {
            size_t b = 4;
            while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
            size_t e = line.size();
            while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r' || line[e - 1] == '\n'))
                --e;
            if (e > b) {
                storage->set_model_name(line.substr(b, e - b));
                if (show_load_info)
                    BH_LOG(logs::info, unit, "<%s> from %s file = <%s>", "NAME", "MPSC", storage->get_model_name());
            }
            if (save_mps) {
                mps_text += line;
                mps_text += '\n';
            }
        }
    }
    check_count = 1;
    unsigned h[8] = {};
    line = read_line();
    char tail = 0;
    // Eight numbers are required. Anything after them is caught by the last field and accepted, so
    // a result of 8 or 9 passes, while an empty line gives a negative result and fails.
    if (std::sscanf(line.c_str(), "%u %u %u %u %u %u %u %u %c", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &h[7],
                    &tail) < 8) {
        scream("Bad statistics first line: <" + line + ">");
        release_text();
        return false;
    }
    unsigned g[3] = {};
    line = read_line();
    if (std::sscanf(line.c_str(), "%u %u %u", &g[0], &g[1], &g[2]) != 3) {
        scream("Bad statistics second line: <" + line + ">");
        release_text();
        return false;
    }
    reset_check();
    row_count = h[0];
    column_count = h[1];
    const uint32_t columns_entries = h[3], rhs_entries = h[5], ranges_entries = h[7], bounds_entries = g[1];
    const uint32_t dictionary_size = g[2];
    // Every row, column, entry and dictionary item takes text: counts beyond
    // the text's size cannot be right, and tables are reserved only when they
    // can be.
    const size_t text_size = file_data.size();
    // Widened to size_t before adding, so that two large 32-bit counts do not wrap.
    const size_t names = static_cast<size_t>(row_count) + column_count + 1;
    // The order matters: each count is compared with the text size first, and only then do the
    // products for can_reserve get computed from them.
    const bool sizes_ok =
        row_count <= text_size && column_count <= text_size && dictionary_size <= text_size &&
        columns_entries <= text_size && rhs_entries <= text_size && ranges_entries <= text_size &&
        bounds_entries <= text_size &&
        sys::can_reserve(names * 48 + (static_cast<size_t>(dictionary_size) + 1) * (sizeof(num_string) + 8) +
                         static_cast<size_t>(columns_entries) * sizeof(lp::lp_storage::cell_type));
    if (!sizes_ok) {
        scream("Bad statistics first line: <sizes beyond the text>");
        release_text();
        return false;
    }
    // Columns are numbered after the rows; the counter is raised before use, so the first column
    // gets slot row_count + 1.
    column_counter = row_count;
    // Entries are numbered from 1, hence the extra slot. Slot 0 keeps an empty text and the value
    // 0.
    number_texts.resize(static_cast<size_t>(dictionary_size) + 1);
    number_values.resize(static_cast<size_t>(dictionary_size) + 1, 0.0);
    refused_entries.assign(static_cast<size_t>(dictionary_size) + 1, false);
    row_col_names.resize(names);
    storage->reserve_rows(row_count);
    storage->reserve_columns(column_count);
    row_map_.reserve(row_count);
    storage->var_map().reserve(column_count);
    if (save_mps)
        append_format(mps_text, "* rows %d; columns %d; cells %d; rhs %d; ranges %d; bounds %d; \n",
                      static_cast<int>(row_count), static_cast<int>(column_count), static_cast<int>(columns_entries),
                      static_cast<int>(rhs_entries), static_cast<int>(ranges_entries),
                      static_cast<int>(bounds_entries));
    current_.clear();
    for (uint32_t i = 1; i <= dictionary_size; ++i) {
        // Several entries can be packed into one line, so a new line is read only when the current
        // one is used up.
        if (current_.empty()) current_ = read_line();
        if (current_.empty()) {
            scream("Unexpected end of text in the dictionary");
            failed_ = true;
            break;
        }
        expand_form(current_, number_texts[i], number_values[i]);
        refused_entries[i] = refused_;
    }
    // From here on, number items may refer to the dictionary, and a larger index fails the read.
    kmax = static_cast<int32_t>(dictionary_size);
    if (!failed_ && parse_rows()) {
        parse_column("COLUMNS", columns_entries, mps_data_section::columns);
        parse_column("RHS", rhs_entries, mps_data_section::rhs);
        parse_column("RANGES", ranges_entries, mps_data_section::ranges);
        parse_column("BOUNDS", bounds_entries, mps_data_section::bounds);
    }
    // The last block is usually shorter than a full one; its check line is still due if any line
    // was read since the last check.
    if (check_count > 1 && !check_block()) failed_ = true;
    add_section_line("ENDATA");
    if (show_load_info)
        BH_LOG(logs::info, unit, "Finding <ENDATA> in line: %d", static_cast<int>(position.line_number));
    check_count = 1;
    // Looks at just one more line. Text after the end is logged but does not fail the read.
    line = read_line();
    if (!line.empty()) BH_LOG(logs::warning, unit, "Data after <END DATA>: %s", line);
    const int64_t duration = now_us() - started;
    // Columns without an objective value still need a place in the objective vector, so it is
    // brought to the final column count.
    storage->update_objective_size(storage->get_col_count());
    bool result = !failed_;
    if (!storage->check_column_infos()) {
        BH_LOG(logs::warning, unit, "%s format: invalid column infos (column names are empty)", "MPSC");
        result = false;
    }
    // The size is taken before release_text, because the log line below still reports it.
    const size_t text = file_data.size();
    release_text();
    BH_LOG(logs::notice, unit, "%s parser: <%zd> cells (data size = %zd bytes). Parsing duration = %s", "MPSC",
           static_cast<ptrdiff_t>(columns_entries), static_cast<ptrdiff_t>(text),
           format_duration(static_cast<uint64_t>(duration)));
    BH_LOG(logs::info, unit, "     LP storage : %s", storage->to_string_ex());
    save_result_mps_file();
    return result;
}

}  // namespace bh::vorn
