// Compressed MPS: decoders, check lines, and bench MPS files encoded by a
// test encoder and read back equal to the direct MPS read.

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "lp/formats/mpsc_parser.h"
#include "lp_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::lp_parser_system;
using bh::vorn::mpsc_parser;

// Taken from the parser itself, so the encoder below and the decoder under test share one set of
// digits.
const std::string& alpha() {
    return mpsc_parser::alphabet();
}
// No range check: v must be a valid position. The encoders below stay within 0 to 91.
char ch(int v) {
    return alpha()[static_cast<size_t>(v)];
}

// Index in base 46: a leading 0 digit, middle digits 0..45, the last one
// raised by 46. Always two characters or more.
std::string encode_index(int64_t k) {
    // Digits are collected lowest first and written highest first. 100 is 2 * 46 + 8, so it
    // becomes the characters for 0, 2 and 54. The do loop gives 0 one digit.
    std::vector<int> digits;
    do {
        digits.push_back(static_cast<int>(k % 46));
        k /= 46;
    } while (k > 0);
    // The leading 0 keeps the first character away from the one-character form, which the Decoders
    // test shows with 30 read as 7. It also tells a dictionary reference from a literal, whose
    // first character is 46 or more.
    std::string out(1, ch(0));
    for (size_t i = digits.size(); i-- > 1;) out += ch(digits[i]);
    // The raised digit, 46 to 91, marks the end of the index, so the next item can follow without
    // a separator.
    out += ch(digits[0] + 46);
    return out;
}

// Highest digit first, with 0 giving one digit. 12345 is 1 * 92 * 92 + 42 * 92 + 17, so it takes
// three characters.
std::string base92(int64_t v) {
    std::string out;
    do {
        out.insert(out.begin(), ch(static_cast<int>(v % 92)));
        v /= 92;
    } while (v > 0);
    return out;
}

// A literal that decodes to exactly v; empty when v cannot be encoded.
std::string encode_value(double v) {
    // Negative zero is written as plain zero. For other values the sign picks the base of the
    // first character, 46 or 69.
    const bool negative = std::signbit(v) && v != 0.0;
    const double a = std::fabs(v);
    // Whole numbers below this limit have a short form of their own; larger ones, such as 1e30,
    // take the decimal form below.
    if (a == std::floor(a) && a < 2147483647.0) {
        const int64_t n = static_cast<int64_t>(a);
        // 0 to 5 fit in one character: 4 is character 67 and -3 is character 89.
        if (n <= 5) return std::string(1, ch((negative ? 69 : 46) + 17 + static_cast<int>(n)));
        // The first character already says that a whole number follows, so the leading 0 of the
        // index is dropped. -7 becomes characters 80 and 53.
        std::string body = encode_index(n).substr(1);  // digits after the leading 0
        return std::string(1, ch((negative ? 69 : 46) + 11)) + body;
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // which is what makes the literal exact.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific);
    const std::string sci(buffer, r.ptr);
    const size_t epos = sci.find('e');
    std::string digits = sci.substr(0, epos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // Removing the point makes the digits a whole number, so the exponent falls by the digits
    // after the point. 123456789012.5 gives 1234567890125 with exponent -1.
    const int e = std::stoi(sci.substr(epos + 1)) - static_cast<int>(digits.size()) + 1;
    // The exponent is one character offset by 50, so it must lie in -50 to 41.
    if (e + 50 < 0 || e + 50 > 91 || digits.size() > 17) return std::string();
    std::string mantissa;
    if (digits.size() <= 9) {
        mantissa = base92(std::stoll(digits));
    } else {
        // The second part gets a 1 in front to keep its leading zeros. 3.0000000000000004 splits
        // into 300000000 and 00000004, and the latter is stored as 100000004.
        mantissa = base92(std::stoll(digits.substr(0, 9))) + base92(std::stoll("1" + digits.substr(9)));
    }
    const int d = static_cast<int>(mantissa.size()) - 1;
    // A length code of 11 is the mark of a whole number above, so a mantissa must not reach it.
    if (d >= 11) return std::string();
    // Sign and length, then exponent, then mantissa: 0.1 becomes characters 46, 49 and 1.
    return std::string(1, ch((negative ? 69 : 46) + d)) + ch(e + 50) + mantissa;
}

// Lines with check lines after every 71 data lines and at the end.
class mpsc_writer {
public:
    // The name line and the count lines go straight to the text and get no check character.
    void first(const std::string& line) { text_ += line + "\n"; }
    void header(const std::string& line) { text_ += line + "\n"; }
    // Adds one check character per line. Items still waiting in current_ are not written here, so
    // end_line() must come first or they would land after this line.
    void data(const std::string& line) {
        text_ += line + "\n";
        check_ += mpsc_parser::check_char(line);
        if (check_.size() == 71) flush_check();
    }
    // Packs items into lines of up to 70 characters and never splits one, so an index or a literal
    // stays on a single line.
    void item(const std::string& it) {
        if (current_.size() + it.size() > 70) end_line();
        current_ += it;
    }
    // Does nothing when no items wait, so callers may use it freely at section borders without
    // producing an empty data line.
    void end_line() {
        if (!current_.empty()) data(current_);
        current_.clear();
    }
    std::string finish() {
        // The waiting items go out first, because their line needs a character in the last check
        // line.
        end_line();
        if (!check_.empty()) flush_check();
        return text_;
    }

private:
    void flush_check() {
        // The blank in front marks a check line; the characters follow in the order of the data
        // lines they cover.
        text_ += " " + check_ + "\n";
        check_.clear();
    }
    // text_ is the finished output, check_ has one character per data line since the last check
    // line, and current_ is the item line being filled.
    std::string text_, check_, current_;
};

// The compressed text of a store; empty when the store uses what the
// compressed form cannot hold.
std::string encode_store(const bh::lp::lp_storage& s) {
    if (s.get_maximization() || s.get_objective_offset() != 0.0 || s.is_objective_quadratic()) return std::string();
    for (size_t j = 0; j < s.get_col_count(); ++j)
        if (!s.get_col_info(j).is_double() || s.get_var_name(j).view().find(' ') != std::string_view::npos)
            return std::string();
    for (size_t i = 0; i < s.get_row_count(); ++i)
        if (s.get_row_name(i).view().find(' ') != std::string_view::npos) return std::string();
    // The objective counts as row 1, so constraint i has the index i + 2 in every section below.
    const size_t rows = s.get_row_count() + 1, cols = s.get_col_count();
    // Entries.
    std::vector<std::vector<std::pair<size_t, double>>> by_col(cols);
    // The objective may be shorter than the column count. Its entry is added before the cells, so
    // it comes first in the column.
    for (size_t j = 0; j < cols && j < s.get_objective_count(); ++j)
        if (s.get_objective()[j] != 0.0) by_col[j].emplace_back(1, s.get_objective()[j]);
    for (const auto& c : s.get_cells()) by_col[c.col].emplace_back(c.row + 2, c.value);
    std::vector<std::pair<size_t, double>> rhs, ranges;
    for (size_t i = 0; i < s.get_row_count(); ++i) {
        const auto& r = s.get_row_info(i);
        const double l = r.get_left_border(), u = r.get_right_border();
        const bool le = r.get_ineq_type() == bh::lp::ineq_type::less_equal;
        // The right-hand side is the upper border of a less-equal row and the lower border of
        // other rows. A row from 2 to 9 gives 9 or 2, and a range of 7 either way.
        const double v = le ? u : l;
        if (v != 0.0) rhs.emplace_back(i + 2, v);
        if (l != -lpt::inf && u != lpt::inf && l != u) ranges.emplace_back(i + 2, u - l);
    }
    struct bound {
        // 1 is an upper bound, 2 a lower bound, 3 a fixed value, 4 a free column and 5 a lower
        // bound of minus infinity.
        int type;
        size_t col;
        double value;
    };
    std::vector<bound> bounds;
    // A column from 0 to infinity adds nothing, as that is the MPS default. One from 1 to 4 adds
    // two entries, the lower bound first.
    for (size_t j = 0; j < cols; ++j) {
        const double lo = s.get_lower_var_bound(j), up = s.get_upper_var_bound(j);
        if (lo == -lpt::inf && up == lpt::inf)
            bounds.push_back({4, j + 1, 0});
        else if (lo == up)
            bounds.push_back({3, j + 1, lo});
        else {
            // A lower bound of 0 is still written when the upper one is negative, since many MPS
            // readers take a negative upper bound alone to mean no lower bound.
            if (lo == -lpt::inf)
                bounds.push_back({5, j + 1, 0});
            else if (lo != 0.0 || up < 0.0)
                bounds.push_back({2, j + 1, lo});
            if (up != lpt::inf) bounds.push_back({1, j + 1, up});
        }
    }
    // Dictionary: values used three times or more.
    std::map<double, int> uses;
    // Counts objective and matrix values only; right-hand sides, ranges and bounds are written as
    // literals.
    for (const auto& col : by_col)
        for (const auto& e : col) ++uses[e.second];
    std::map<double, size_t> dictionary;
    std::vector<double> dictionary_values;
    // Whole numbers from -5 to 5 stay out, because their literal is one character and a reference
    // takes at least two. The map is sorted, so the same store gives the same dictionary order.
    for (const auto& [v, k] : uses)
        if (k >= 3 && !(v == std::floor(v) && std::fabs(v) <= 5)) {
            // Entries are numbered from 1 in the order in which they are written.
            dictionary[v] = dictionary_values.size() + 1;
            dictionary_values.push_back(v);
        }
    auto value_item = [&](double v) {
        auto it = dictionary.find(v);
        return it != dictionary.end() ? encode_index(static_cast<int64_t>(it->second)) : encode_value(v);
    };
    // Checked before any text is written: an empty item would leave a row index without its value.
    for (const auto& col : by_col)
        for (const auto& e : col)
            if (value_item(e.second).empty()) return std::string();
    // An empty column counts as one entry, which must agree with the zero objective entry written
    // for it below.
    size_t column_entries = 0;
    for (const auto& col : by_col) column_entries += col.empty() ? 1 : col.size();

    mpsc_writer w;
    w.first("NAME " + s.get_model_name());
    // The reader wants eight numbers on this line; the HeaderAndCheckLines test shows seven being
    // refused.
    w.header(std::to_string(rows) + " " + std::to_string(cols) + " 0 " + std::to_string(column_entries) + " 0 " +
             std::to_string(rhs.size()) + " 0 " + std::to_string(ranges.size()));
    w.header("0 " + std::to_string(bounds.size()) + " " + std::to_string(dictionary_values.size()));
    // The dictionary comes before the rows and columns, so its values are known when a column
    // refers to them.
    for (double v : dictionary_values) w.item(encode_value(v));
    w.end_line();
    w.data("N" + s.get_objective_name());
    // Rows go out in store order right after the objective, and that order is what gives them
    // their index.
    for (size_t i = 0; i < s.get_row_count(); ++i)
        w.data(std::string(s.get_row_info(i).get_ineq_char()) + s.get_row_name(i).to_string());
    for (size_t j = 0; j < cols; ++j) {
        w.end_line();
        // Character 23 opens a name line. Item lines in the columns start with the 0 digit of an
        // index, so the two cannot be confused.
        w.data(std::string(1, ch(23)) + s.get_var_name(j).to_string());
        // A column without entries gets a zero in the objective row, so it still has the entry
        // counted in the header.
        if (by_col[j].empty()) w.item(encode_index(1) + encode_value(0.0));
        for (const auto& [row, v] : by_col[j]) w.item(encode_index(static_cast<int64_t>(row)) + value_item(v));
    }
    w.end_line();
    // An empty section is left out altogether, in line with the 0 in its header count.
    if (!rhs.empty()) {
        w.data(std::string(1, ch(23)) + "RHS");
        for (const auto& [row, v] : rhs) w.item(encode_index(static_cast<int64_t>(row)) + encode_value(v));
        w.end_line();
    }
    if (!ranges.empty()) {
        w.data(std::string(1, ch(23)) + "RNG");
        for (const auto& [row, v] : ranges) w.item(encode_index(static_cast<int64_t>(row)) + encode_value(v));
        w.end_line();
    }
    if (!bounds.empty()) {
        w.data(std::string(1, ch(23)) + "BND");
        // Types 4 and 5 carry no value, so their item ends after the column index.
        for (const bound& b : bounds)
            w.item(encode_index(b.type) + encode_index(static_cast<int64_t>(b.col)) +
                   (b.type <= 3 ? encode_value(b.value) : std::string()));
        w.end_line();
    }
    return w.finish();
}

class LpMpsc : public ::testing::Test {
protected:
    void SetUp() override {
        lpt::register_params(capture.services());
        ASSERT_TRUE(d.init());
    }
    bool logged(const std::string& part) {
        for (const std::string& m : capture.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    bh::testing::log_capture capture;
    lp_parser_system d;
    lpt::temp_dir dir;
};

TEST_F(LpMpsc, Decoders) {
    mpsc_parser p;
    // The one-character form: 30 - 23 = 7. The decoder removes what it has read, so the x left
    // over shows where it stopped.
    std::string t = std::string(1, ch(30)) + "x";
    EXPECT_EQ(p.read_index(t), 7);
    EXPECT_EQ(t, "x");
    // Digits 1, 10 and 50 - 46 = 4 give 1 * 2116 + 10 * 46 + 4 = 2580.
    t = std::string() + ch(1) + ch(10) + ch(50) + "rest";
    EXPECT_EQ(p.read_index(t), 2580);
    EXPECT_EQ(t, "rest");
    bh::num_string text;
    double v = 1.0;
    // 63 is 46 + 17 + 0, the positive small number 0; 86 further down is its negative twin.
    t = std::string(1, ch(63)) + "z";
    p.expand_form(t, text, v);
    EXPECT_STREQ(text.c_str(), "0.");
    EXPECT_EQ(v, 0.0);
    t = std::string(1, ch(86)) + "z";
    p.expand_form(t, text, v);
    EXPECT_STREQ(text.c_str(), "-0.");
    // A reference to entry 0 of an empty dictionary: the empty number.
    p.set_kmax(0);
    t = encode_index(0) + "z";
    p.expand_form(t, text, v);
    EXPECT_EQ(text.size(), 0u);
    EXPECT_EQ(v, 0.0);
    // Positive literal 12345 with the exponents -2, -7, 2 and 10.
    const std::string mantissa = base92(12345);
    struct row {
        int e;
        const char* text;
    };
    // The four exponents put the point inside the digits, before them with zeros added, after them
    // with zeros added, and lead to the E form.
    for (const row& r : {row{-2, "123.45"}, row{-7, ".0012345"}, row{2, "1234500."}, row{10, "1.2345E14"}}) {
        t = std::string(1, ch(46 + static_cast<int>(mantissa.size()) - 1)) + ch(r.e + 50) + mantissa;
        p.expand_form(t, text, v);
        EXPECT_STREQ(text.c_str(), r.text) << r.e;
    }
    // Encoded values decode to themselves.
    for (double x : {0.1, -2.5, 1e-9, 123456789012.5, 3.0000000000000004, -7.0, 4.0, 1e30, 0.30000000000000004}) {
        t = encode_value(x) + "z";
        p.expand_form(t, text, v);
        EXPECT_EQ(v, x) << text.c_str();
        EXPECT_EQ(t, "z");
    }
}

TEST_F(LpMpsc, HeaderAndCheckLines) {
    lpt::write_file(dir.file("h.mpsc"), "NAME h\n1 2 3 4 5 6 7\n0 0 0\n");
    EXPECT_FALSE(d.load_file_data(dir.file("h.mpsc")));
    EXPECT_TRUE(logged("Bad statistics first line: <1 2 3 4 5 6 7>"));
    // A valid small file, then the same with one check character changed.
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name("c");
    s->set_objective_name("obj");
    // 90 columns give a name line and an item line each, enough data lines for a check line in the
    // middle of the file.
    for (int j = 0; j < 90; ++j) s->add_var(bh::name_string("x" + std::to_string(j)));
    const size_t r = s->add_row_info(bh::lp::ineq_type::less_equal, bh::name_string("r"));
    s->set_row_borders(r, -lpt::inf, 9.0);
    for (size_t j = 0; j < 90; ++j) s->add_cell(r, j, 1.0 + static_cast<double>(j));
    s->update_objective_size(90);
    s->add_objective_item(3, 2.0);
    const std::string text = encode_store(*s);
    ASSERT_FALSE(text.empty());
    lpt::write_file(dir.file("c.mpsc"), text);
    auto back = d.load_file_data(dir.file("c.mpsc"));
    ASSERT_TRUE(back);
    std::string why;
    EXPECT_TRUE(lpt::same_model(*s, *back, why)) << why;
    // The first check line follows the 71st data line.
    size_t at = 0;
    // Steps over the name line, the two count lines and 71 data lines, so at is the first
    // character of the first check line.
    for (int line = 0; line < 3 + 71; ++line) at = text.find('\n', at) + 1;
    std::string bad = text;
    ASSERT_EQ(bad[at], ' ');
    // Position 0 is the blank, so this is the check character of the fifth data line. Choosing
    // between two characters guarantees a real change.
    bad[at + 5] = bad[at + 5] == '!' ? '"' : '!';
    lpt::write_file(dir.file("bad.mpsc"), bad);
    EXPECT_FALSE(d.load_file_data(dir.file("bad.mpsc")));
    EXPECT_TRUE(logged("MPCS Check sum error: expected <"));
    EXPECT_TRUE(logged("Bad check sum for line <"));
    EXPECT_TRUE(logged("Checking line ("));
}

// A dictionary entry that is itself a reference is refused and left empty;
// the read goes on and fails only where a line uses that entry (read as the
// empty number it would be a 0 in the model).
TEST_F(LpMpsc, ARefusedDictionaryEntryFailsOnlyTheLinesThatUseIt) {
    struct row_case {
        // The last dictionary item decides whether a refusal is expected, and the cell decides
        // whether a refused entry is used.
        const char* name;
        std::vector<std::string> dictionary;
        std::string cell;  // the value item of the one matrix cell
        bool reads;
    };
    const std::string ref0 = encode_index(0), lit = encode_value(2.5);
    const row_case cases[] = {
        {"literal entries only", {lit}, encode_index(1), true},
        {"an unused reference", {ref0}, lit, true},
        {"an unused reference after a used literal", {lit, ref0}, encode_index(1), true},
        {"a used reference", {lit, ref0}, encode_index(2), false},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.name);
        mpsc_writer w;
        w.first("NAME t");
        // By the order used in encode_store: two rows with the objective, one column, two column
        // entries, one right-hand side and no ranges.
        w.header("2 1 1 2 0 1 0 0");
        w.header("0 0 " + std::to_string(c.dictionary.size()));
        for (const std::string& item : c.dictionary) w.item(item);
        w.end_line();
        w.data("Nobj");
        w.data("Lr");
        w.data(std::string(1, ch(23)) + "x");
        // Row 1 is the objective with -1, row 2 the constraint whose value comes from the case.
        w.item(encode_index(1) + encode_value(-1.0) + encode_index(2) + c.cell);
        w.end_line();
        w.data(std::string(1, ch(23)) + "rhs");
        w.item(encode_index(2) + encode_value(4.0));
        w.end_line();
        lpt::write_file(dir.file("d.mpsc"), w.finish());
        // Empties the log, so the checks below see the messages of this case alone.
        capture.take_messages();
        auto s = d.load_file_data(dir.file("d.mpsc"));
        const auto msgs = capture.take_messages();
        const auto has = [&msgs](const char* part) {
            return std::any_of(msgs.begin(), msgs.end(), [part](const std::string& m) { return m.find(part) != std::string::npos; });
        };
        EXPECT_EQ(has("index [0] > kmax [-1] in <"), c.dictionary.back() == ref0);
        EXPECT_EQ(has("index [2] names a refused dictionary entry in <"), !c.reads);
        ASSERT_EQ(static_cast<bool>(s), c.reads);
        // The case that must fail has no store to look at and ends here.
        if (!s) continue;
        ASSERT_EQ(s->get_row_count(), 1u);
        ASSERT_EQ(s->get_cells().size(), 1u);
        // In each case that reads, the cell is 2.5, whether it came as a literal or through entry
        // 1.
        EXPECT_EQ(s->get_cells()[0].value, 2.5);
        EXPECT_EQ(s->get_objective()[0], -1.0);
        EXPECT_EQ(s->get_row_info(0).get_right_border(), 4.0);
    }
}

// Names longer than 8 characters stay whole, in the store and in the
// expanded MPS text: cut to 8, the two columns below would be one, and the
// bounds (found by the full name) would miss it.
TEST_F(LpMpsc, NamesLongerThanEightCharactersStayWhole) {
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name("long");
    s->set_objective_name("obj");
    s->add_var(bh::name_string("longname_alpha"));
    s->add_var(bh::name_string("longname_beta"));
    const size_t r = s->add_row_info(bh::lp::ineq_type::less_equal, bh::name_string("row_longer_than_8"));
    s->set_row_borders(r, -lpt::inf, 9.0);
    s->add_cell(r, 0, 1.0);
    s->add_cell(r, 1, 2.0);
    s->update_objective_size(2);
    s->add_objective_item(0, -1.0);
    s->add_objective_item(1, -3.0);
    s->set_var_bound_info(0, 0.0, 3.0);
    s->set_var_bound_info(1, 1.0, 4.0);
    const std::string text = encode_store(*s);
    ASSERT_FALSE(text.empty());
    lpt::write_file(dir.file("long.mpsc"), text);
    // The expanded MPS file is written beside this log file and takes its name from it and the
    // model name.
    capture.services().log_manager.set_log_file(dir.file("log/run"));
    capture.services().param_manager.set_bool(bh::vorn::format_params::mpsc_out_mps_file_saving, true);
    auto back = d.load_file_data(dir.file("long.mpsc"));
    capture.services().param_manager.set_bool(bh::vorn::format_params::mpsc_out_mps_file_saving, false);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->get_col_count(), 2u);
    EXPECT_EQ(back->get_var_name(1).to_string(), "longname_beta");
    EXPECT_EQ(back->get_upper_var_bound(1), 4.0);
    std::string why;
    EXPECT_TRUE(lpt::same_model(*s, *back, why)) << why;
    const std::string out = dir.file("log/run_(long)_out.mps");
    ASSERT_TRUE(lpt::fs::exists(out));
    // Reads the expanded text through the plain MPS reader, so the names are checked in the
    // written file too.
    auto again = d.load_file_data(out);
    ASSERT_TRUE(again);
    EXPECT_TRUE(lpt::same_model(*s, *again, why)) << why;
}

TEST_F(LpMpsc, BenchFilesEncodedReadAsTheirMpsForm) {
    if (lpt::bench_dir().empty()) GTEST_SKIP() << bh::testing::no_corpus;
    const std::string folder = lpt::bench_dir() + "/lp";
    capture.services().log_manager.set_log_file(dir.file("log/run"));
    size_t encoded = 0, expanded = 0;
    for (const auto& e : lpt::fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Takes names that end in .mps, so packed files are passed over.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".mps") != 0) continue;
        SCOPED_TRACE(name);
        capture.services().param_manager.set_bool(bh::vorn::format_params::mpsc_out_mps_file_saving, false);
        auto direct = d.load_file_data(e.path().string());
        ASSERT_TRUE(direct);
        const std::string text = encode_store(*direct);
        // The store has something the compressed form cannot hold, so the file is passed over and
        // not counted.
        if (text.empty()) continue;
        // Adding c turns x.mps into x.mpsc.
        const std::string path = dir.file(name + "c");
        lpt::write_file(path, text);
        capture.services().param_manager.set_bool(bh::vorn::format_params::mpsc_out_mps_file_saving, true);
        auto back = d.load_file_data(path);
        ASSERT_TRUE(back);
        std::string why;
        EXPECT_TRUE(lpt::same_model(*direct, *back, why)) << why;
        ++encoded;
        const std::string out = dir.file("log/run_(" + back->get_model_name() + ")_out.mps");
        // A missing expanded file is not a failure here; the summary shows how many were read
        // back.
        if (!lpt::fs::exists(out)) continue;
        auto again = d.load_file_data(out);
        ASSERT_TRUE(again);
        EXPECT_TRUE(lpt::same_model(*direct, *again, why)) << why;
        // Removed so that a later model with the same name cannot be compared with this old
        // output.
        lpt::fs::remove(out);
        ++expanded;
    }
    capture.services().param_manager.set_bool(bh::vorn::format_params::mpsc_out_mps_file_saving, false);
    std::printf("[ summary] %zu bench MPS files encoded and read as mpsc, %zu expanded MPS files read back\n", encoded,
                expanded);
    // Without a lower limit the test would pass even if nearly all files had been skipped.
    EXPECT_GT(encoded, 20u);
}

}  // namespace
