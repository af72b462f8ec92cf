// CPLEX-style LP reader: the grammar of a line. Rows with their comparisons
// and ranges, expressions and their terms (plain, general, quadratic),
// bounds and variable types.

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/convert.h"
#include "framework/log.h"
#include "lp/formats/ibm_lp_parser.h"
#include "lp/formats/ibm_lp_preread.h"
#include "lp/formats/ibm_lp_scan.h"

namespace bh::vorn {

using namespace ibm_lp;

// Reads the word that starts at or after pos and leaves pos just past it. A word ends at a blank
// or a ':'. When pos stands on a ':' the call returns false without moving past it, so a caller
// that wants to read on must step over the colon itself, as parse_var_type does. At the end of the
// line pos becomes line.size() and word is empty.
bool ibm_lp_parser::get_next_word(name_string& word, std::string_view line, size_t& pos) const {
    const size_t n = line.size();
    size_t i = pos;
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) {
        pos = n;
        word.clear();
        return false;
    }
    const size_t b = i;
    while (i < n && !is_blank(line[i]) && line[i] != ':') ++i;
    if (i == b) {
        pos = i;
        word.clear();
        return false;
    }
    // The full length is noted before the name is cut to name_string::max_size(), while pos still
    // moves past the whole word. Names in expressions and in the prefetch are cut at the same
    // length, so a long name in a type section still matches the column made from it.
    note_cut(i - b);
    word.setn(line.data() + b, static_cast<uint32_t>(std::min<size_t>(i - b, name_string::max_size())));
    pos = i;
    return true;
}

// Only warms the cache: it hashes names that lie ahead in the file text and prefetches their
// places in the column map, changing nothing in the model. The scan starts at the further of its
// own last stop and the reader's position, so text already passed is not hashed again.
void ibm_lp_parser::prefetch_bound_names() noexcept {
    // Words that begin as a name, up to about 1 KB of text ahead.
    const char* t = file_data.data();
    const size_t n = file_data.size();
    size_t p = std::max(bounds_ahead_, walk_offset_);
    const size_t stop = std::min(n, p + 1024);
    const lp::var_name_map& col_map = storage->get_var_map();
    while (p < stop) {
        while (p < n && !term_char(t[p], name_part)) ++p;
        const size_t b = p;
        while (p < n && term_char(t[p], name_part)) ++p;
        if (p > b && term_char(t[b], name_start))
            col_map.prefetch(
                lp::var_name_map::key_hash(std::string_view(t + b, std::min<size_t>(p - b, name_string::max_size()))));
    }
    // The inner loop finishes a word even when it runs past stop, so the saved position falls on
    // the end of a word and the next call does not hash the tail of a split name.
    bounds_ahead_ = p;
}

// Takes one line of a row. If the last line ended in a comparison, this one is its right-hand
// side. Without a comparison the text is gathered for later. Otherwise the line is handled in one
// of three ways, tried in this order: terms already held as pre-read records, a range such as "1
// <= x + y <= 4", or an ordinary row with its number on the right.
bool ibm_lp_parser::parse_row(std::string_view line, size_t pos) {
    if (pending_cmp_ != lp::ineq_type::unknown) return complete_row(line, pos, pending_cmp_);
    const size_t c = find_cmp(line, pos);
    if (c == npos) {
        gather(line.substr(pos));
        return true;
    }
    lp::ineq_type type = lp::ineq_type::unknown;
    size_t after = 0;
    std::string run;
    const bool known = read_comparison(line, c, type, after, run);
    // The terms before the comparison are taken from the pre-read records
    // when they read as the text would: no range form.
    if (known && pre_ && c > pos && find_cmp(line, after) == npos) {
        // The subtraction gives a file offset only because line is a view into file_data. A line
        // copied to another buffer would make this offset meaningless.
        const size_t at = static_cast<size_t>(line.data() - file_data.data());
        if (take_pre_read(at, at + pos, at + c)) {
            // Tells complete_row that the last pending record belongs to this comparison line, so
            // that it can be turned back into text if the row is refused.
            cmp_record_ = true;
            return right_part(line, after, type);
        }
    }
    // Pending lines stay records when the terms before the comparison read
    // the same apart: plain terms after a sign, or none; else they turn
    // back into text.
    if (!pending_.empty()) {
        // A second comparison rules records out, because the range check below needs the text to
        // the left of the first comparison in gathered_.
        bool apart = known && find_cmp(line, after) == npos;
        if (apart && c > pos) {
            size_t p = pos, name = 0, length = 0;
            double coef = 0.0;
            // A line that opens without a sign may carry on the last term of the line before, so
            // it starts at 2 and is never taken apart. After a sign, 0 means one more plain term
            // was read and 1 that the text up to the comparison ran out; other codes mean a term
            // that is not plain.
            int k = line[pos] == '+' || line[pos] == '-' ? 0 : 2;
            while (k == 0) k = read_plain_term(line.data(), c, p, coef, name, length);
            apart = k == 1;
        }
        if (!apart) materialize_pending();
    }
    join_line(line.substr(pos, c - pos));
    if (!known) {
        BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run, info());
        return false;
    }
    // Range form: a number, a comparison, terms, the same comparison, a number.
    double first = 0.0;
    // The second comparison is looked for on this line only. For "1 <= x + y <= 4", gathered_
    // holds "1", the terms lie between the two comparisons, and first and second become 1 and 4.
    // Both comparisons must read as the same type, so "1 <= x >= 0" is refused.
    const size_t c2 = find_cmp(line, after);
    if (c2 != npos && nan_word(gathered_)) {
        report_unreadable_value(trim(gathered_), "range");
        return false;
    }
    if (c2 != npos && whole_number(gathered_, first)) {
        lp::ineq_type type2 = lp::ineq_type::unknown;
        size_t after2 = 0;
        std::string run2;
        if (!read_comparison(line, c2, type2, after2, run2) || type2 != type) {
            BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run2, info());
            return false;
        }
        double second = 0.0;
        if (!whole_number(std::string_view(line).substr(after2), second)) {
            if (nan_word(line.substr(after2)))
                report_unreadable_value(trim(line.substr(after2)), "range");
            else if (!refuse_rhs_term(trim_view(line.substr(after2))))
                BH_LOG(logs::warning, unit, "Line has no right part. \t__ Info: %s", info());
            return false;
        }
        return complete_range_row(std::string(line.substr(after, c2 - after)), first, second, type);
    }
    return right_part(line, after, type);
}

// Finishes the row if a right-hand side follows the comparison on this line. Otherwise the type is
// kept in pending_cmp_, and parse_row hands the next line straight to complete_row: "x + y <="
// followed by "10" makes one row.
bool ibm_lp_parser::right_part(std::string_view line, size_t after, lp::ineq_type type) {
    size_t r = after;
    while (r < line.size() && is_blank(line[r])) ++r;
    if (r >= line.size()) {
        pending_cmp_ = type;  // on the next line
        return true;
    }
    return complete_row(line, r, type);
}

// Returns true when the text holds a term, and has then logged the error itself. On false nothing
// has been logged, and the caller says what is wrong in its own words.
bool ibm_lp_parser::refuse_rhs_term(std::string_view rhs) {
    if (!holds_term(rhs)) return false;
    BH_LOG(logs::error, unit,
           "%s file: the right-hand side <%s> of row <%s> in line %d holds a term: a right-hand side is one number, "
           "terms go to the left of the comparison; the file is not read. \t__ Info: %s",
           format_name, shown_text(rhs), pending_name_, static_cast<int>(current_line()), info());
    return true;
}

// Makes the row out of its right-hand side and the terms collected so far. The number is checked
// before create_row, so an unreadable value leaves no row behind. The terms are parsed after it,
// because their cells need the index of the row.
bool ibm_lp_parser::complete_row(std::string_view line, size_t pos, lp::ineq_type type) {
    // Cleared before anything can fail; otherwise, after a refused row, the next line would again
    // be taken as a right-hand side.
    pending_cmp_ = lp::ineq_type::unknown;
    if (pos >= line.size()) {
        BH_LOG(logs::warning, unit, "Line has no right part. \t__ Info: %s", info());
        return false;
    }
    double left = 0.0, right = 0.0;
    const double value = leading_number(std::string_view(line).substr(pos));
    if (std::isnan(value)) {
        // "nan" reads as a number of no value: the row is refused.
        size_t e = pos;
        while (e < line.size() && !is_blank(line[e])) ++e;
        report_unreadable_value(line.substr(pos, e - pos), "right-hand side");
        return false;
    }
    // A term on the right (a name, or an operator and what it applies to)
    // would be left out of the row: the file is refused. Other text after
    // the number is not read: said, not refused.
    const std::string_view rhs = trim_view(line.substr(pos));
    double whole = 0.0;
    if (!whole_number(rhs, whole)) {
        if (refuse_rhs_term(rhs)) return false;
        BH_LOG(logs::warning, unit,
               "%s file: the right-hand side <%s> of row <%s> in line %d is not a number alone: it is read as %.17g. "
               "\t__ Info: %s",
               format_name, shown_text(rhs), pending_name_, static_cast<int>(current_line()), value, info());
    }
    row_borders(type, value, left, right);
    size_t row = 0;
    const bool created = create_row(type, left, right, row);
    // The flag serves one row and is cleared whether or not the row was created, so it can't reach
    // a later row that has no such record.
    if (cmp_record_) {
        cmp_record_ = false;
        if (!created && !pending_.empty()) {
            // A refused row keeps the terms of its comparison line as text.
            const pending_line l = pending_.back();
            // The record was copied above because pop_back destroys the element. The offsets
            // content and end count from the start of the record's part, so part.from is added to
            // reach the place in file_data.
            pending_.pop_back();
            const text_part& part = pre_->parts[l.part];
            const line_record& r = part.lines[l.line];
            gathered_.assign(file_data, part.from + r.content, r.end - r.content);
        }
    }
    if (!created) return false;
    // Cells are collected for the row named by current_row_index_, so the old cells are dropped
    // and the index is set before parsing starts. flush_row runs even when a term was refused; the
    // failure is passed on only through the return value.
    current_row_.clear();
    current_row_index_ = row;
    const name_string name = pending_name_;
    const bool ok = parse_full_expression(gathered_, name, false);
    flush_row(row);
    return ok;
}

bool ibm_lp_parser::complete_range_row(const std::string& terms, double first, double second, lp::ineq_type type) {
    double left = first, right = second;
    // The first number is the lower border for "<=" and the upper one for ">=". "4 >= x >= 1"
    // comes in as first = 4 and second = 1 and is swapped to left = 1, right = 4.
    if (type == lp::ineq_type::greater_equal) std::swap(left, right);
    size_t row = 0;
    if (!create_row(type, left, right, row)) return false;
    current_row_.clear();
    current_row_index_ = row;
    const name_string name = pending_name_;
    // A copy is needed because parse_full_expression cuts the bracketed group out of the text it
    // is given.
    std::string text = terms;
    const bool ok = parse_full_expression(text, name, false);
    flush_row(row);
    return ok;
}

// Splits an expression into its linear text and at most one bracketed quadratic group, then parses
// pending lines, linear text and group in that order. The text argument is changed: the group, its
// sign and its factor are erased from it. Returns false if any part that was parsed failed.
bool ibm_lp_parser::parse_full_expression(std::string& text, const name_string& row_name, bool objective) {
    std::string saved_line;
    // While the objective is parsed, line_buffer_ holds the whole objective text in place of the
    // line being read. The saved line is swapped back at the end of the function, so an early
    // return added in between would leave the reader with the wrong current line.
    if (objective) {
        sync_line();
        saved_line.swap(line_buffer_);
        line_buffer_ = text;
        lazy_line_ = !pending_.empty();
        if (position.line_number > 0) --position.line_number;
    }
    double factor = 1.0;
    std::string quad;
    const size_t open = text.find('[');
    if (open != npos) {
        const size_t close = text.find(']', open + 1);
        if (close == npos) {
            BH_LOG(logs::warning, unit, "Symbol ']' after symbol '[' (pos = %zd) not found!",
                   static_cast<ptrdiff_t>(open));
        } else {
            // A group shorter than three characters is erased without being parsed: the shortest
            // quadratic terms, such as "x^2" or "x*y", already take three.
            if (close - open - 1 >= 3) quad = text.substr(open + 1, close - open - 1);
            size_t op = text.find('/', close + 1);
            if (op == npos) op = text.find('*', close + 1);
            size_t cut_end = close + 1;
            if (op != npos) {
                size_t e = op + 1;
                while (e < text.size() && (is_digit(text[e]) || text[e] == '.' || is_blank(text[e]))) ++e;
                const double number =
                    leading_number(std::string_view(text).substr(op + 1, e - op - 1));
                if (text[op] == '/') {
                    // "/ 2" gives the factor 0.5 and "* 3" gives 3. A divisor near zero is not
                    // used, which leaves the factor at 1 instead of making it infinite.
                    if (!near_zero(number)) factor = 1.0 / number;
                } else {
                    factor = number;
                }
                cut_end = e;
            }
            if (cut_end < text.size() && text[cut_end] == ']') ++cut_end;
            // The sign before '[' belongs to the bracketed group ("x - [ x^2 ] / 2"):
            // it goes with the group, not to the linear terms' text.
            size_t from = open;
            size_t s = open;
            while (s > 0 && is_blank(text[s - 1])) --s;
            if (s > 0 && (text[s - 1] == '-' || text[s - 1] == '+')) {
                from = s - 1;
                if (text[from] == '-') factor = -factor;
            }
            // For "x - [ x^2 ] / 2" the cut runs from the '-' to the end of the "2". The linear
            // text left is "x ", quad holds " x^2 ", and the factor is 1 / 2 with its sign turned,
            // so -0.5.
            text.erase(from, cut_end - from);
        }
    }
    // Pending lines come first: their terms precede the text.
    bool ok = consume_pending(objective ? sink_kind::objective : sink_kind::cell, row_name);
    if (!parsing_expression(text, objective ? sink_kind::objective : sink_kind::cell, row_name, 1.0)) ok = false;
    if (!quad.empty()) {
        if (objective) {
            if (!parsing_expression(quad, sink_kind::quad, row_name, factor)) {
                BH_LOG(logs::error, unit, "Error parsing quadratic expression: \"%s\". Row name <%s>", quad, row_name);
                ok = false;
            }
        } else {
            // In a row the group is only warned about: ok stays as it was, and the row keeps its
            // linear terms.
            BH_LOG(logs::warning, unit,
                   "Quadratic coefficients in constraint <%s> is not supported. Expression: \"%s\"", row_name, quad);
        }
    }
    if (objective) {
        lazy_line_ = false;
        line_buffer_.swap(saved_line);
        ++position.line_number;
    }
    return ok;
}

// Alternates between two readers on one shared position: plain_terms takes a run of simple terms
// quickly, then general_term takes the one term that stopped it. A term refused by its sink makes
// the result false but parsing goes on; a term that can't be read ends the expression at once.
bool ibm_lp_parser::parsing_expression(const std::string& text, sink_kind sink, const name_string& row_name,
                                       double factor) {
    // The sink is one of the three kinds of sink_kind, never a function that
    // may be missing: "Expression unit function is empty" has no case here.
    bool result = true;
    size_t pos = 0;
    while (true) {
        // Quadratic text skips the fast reader, which passes on a single name and knows nothing of
        // the factor.
        if (sink != sink_kind::quad && !plain_terms(text, pos, sink, row_name)) result = false;
        switch (general_term(text, pos, sink, row_name, factor, result)) {
            case 0:
                break;
            case 1:
                return result;
            default:
                return false;
        }
    }
}

// Adds plain terms in the order of the text until one is not plain. pos moves only over terms that
// were read, so it is left at the start of the term general_term must take. Terms already queued
// are still added before the return.
bool ibm_lp_parser::plain_terms(const std::string& text, size_t& pos, sink_kind sink, const name_string& row_name) {
    struct plain_term {
        size_t name;
        size_t length;
        uint64_t hash;
        double coef;
    };
    // Terms read ahead of the one being added: the map bucket of each is
    // being loaded meanwhile, so that the cache misses overlap.
    constexpr size_t depth = 16;
    plain_term ahead[depth];
    size_t head = 0, count = 0;
    const char* t = text.data();
    const size_t n = text.size();
    const lp::var_name_map& col_map = storage->get_var_map();
    bool result = true;
    bool more = true;
    while (true) {
        while (more && count < depth) {
            size_t p = pos, s = 0, length = 0;
            double coef = 1.0;
            if (read_plain_term(t, n, p, coef, s, length) != 0) {
                more = false;
                break;
            }
            const uint64_t h = lp::var_name_map::key_hash(std::string_view(t + s, length));
            col_map.prefetch(h);
            // The array is a ring, with the next free slot count places after head: with head = 14
            // and count = 3 the term goes to slot 17 % 16 = 1. The test on count keeps a waiting
            // term from being overwritten.
            ahead[(head + count++) % depth] = {s, length, h, coef};
            pos = p;
        }
        if (count == 0) break;
        // The reference stays good after head has moved on, since slots are refilled only at the
        // top of the next pass, once this term has been added.
        const plain_term& u = ahead[head];
        head = (head + 1) % depth;
        --count;
        const std::string_view name(t + u.name, u.length);
        // The call is made before the && below, so a term is still added when an earlier one was
        // refused.
        const bool taken = sink == sink_kind::objective ? add_objective_term(name, u.hash, u.coef)
                                                        : add_cell_term(row_name, name, u.hash, u.coef);
        result = result && taken;
    }
    return result;
}

// Takes one term of any form: a sign, a number, up to two names and a power. Returns 0 when the
// expression goes on, 1 at the end of the text and 2 when the term can't be read and parsing must
// stop. A refusal by the sink is reported through result instead.
int ibm_lp_parser::general_term(const std::string& text, size_t& pos, sink_kind sink, const name_string& row_name,
                                double factor, bool& result) {
    const size_t n = text.size();
    {
        while (pos < n && is_blank(text[pos])) ++pos;
        if (pos >= n) return 1;
        double sign = 1.0;
        if (text[pos] == '-') {
            sign = -1.0;
            ++pos;
        } else if (text[pos] == '+') {
            ++pos;
        }
        while (pos < n && is_blank(text[pos])) ++pos;
        const size_t start = pos;
        size_t end = start;
        while (end < n && text[end] != '+' && text[end] != '-') ++end;
        bool exponent = false;
        // A term normally ends at the next sign, but in "2e-3 x" that sign belongs to the
        // exponent: 'e' stands before it, a digit or point before the 'e', and a digit after the
        // sign. The search then goes on to the following sign.
        if (end < n && end >= start + 2 && (text[end - 1] == 'e' || text[end - 1] == 'E') &&
            (is_digit(text[end - 2]) || text[end - 2] == '.') && end + 1 < n && is_digit(text[end + 1])) {
            exponent = true;
            end = end + 1;
            while (end < n && text[end] != '+' && text[end] != '-') ++end;
        }
        if (end == start) {
            if (start < n) {
                BH_LOG(logs::error, unit, "Unexpected sign [%s] (pos: %zd) in expression \"%s\". \t__ Info: %s",
                       std::string(1, text[start]), static_cast<ptrdiff_t>(start), shown_text(text), info());
                // The last sign of the run is taken by the next term, as it
                // would be sign by sign: one message for the run.
                pos = start;
                // In "+ - - x" the first '+' has been read and start is at the first '-'. The loop
                // leaves pos on the second '-', so the next call reads -x.
                for (size_t k = start; k < n && (text[k] == '+' || text[k] == '-' || is_blank(text[k])); ++k)
                    if (!is_blank(text[k])) pos = k;
                return 0;
            }
            return 1;
        }
        std::string_view term(text.data() + start, end - start);
        pos = end;
        size_t q = first_not_number_char(term);
        // For "2e-3 x", q first points at the 'e', index 1. Stepping over the sign, the digit and
        // the blank moves it to 5, the 'x', so the last-but-one case below reads 0.002 from the
        // text before the first blank and takes the name from q.
        if (exponent && q != npos && (term[q] == 'e' || term[q] == 'E')) {
            // The number's exponent part ends at its digits: a name that
            // follows may itself begin with 'e' or 'E'.
            size_t k = q + 1;
            if (k < term.size() && (term[k] == '+' || term[k] == '-')) ++k;
            while (k < term.size() && is_digit(term[k])) ++k;
            while (k < term.size() && is_blank(term[k])) ++k;
            q = k < term.size() ? k : npos;
        }
        // A decimal comma in a number is refused; names may hold commas
        // ("x(1,2)"), as the format's names do and peers write them.
        const size_t comma = find_char(term, ',', 0);
        if (comma != npos && (q == npos || comma < q)) {
            BH_LOG(logs::error, unit, "Commas ',' are not allowed in variable names and numbers. (pos = %zd)",
                   static_cast<ptrdiff_t>(start + comma));
            return 2;
        }
        expr_unit u;
        size_t name_start = npos;
        if (q == npos) {
            u.coef = leading_number(term);
        } else if (q > 0 && (term[q] == 'e' || term[q] == 'E') && (is_digit(term[q - 1]) || term[q - 1] == '.')) {
            u.coef = leading_number(term.substr(0, q));
            // The sign and digits of the next term join the exponent only
            // when the 'e' ends the term: a number's exponent ends where its
            // digits end, and "1e0 x -2 y" keeps its -2 y (taken into the
            // term, the -2 would be lost and y would get +1).
            size_t tail = q + 1;
            while (tail < term.size() && is_blank(term[tail])) ++tail;
            // The scan above ended this term at the sign because a blank stands between it and the
            // 'e'. "2e -3" is joined back into one term here, and pos moves past the digits so
            // that they are not read a second time.
            if (tail == term.size() && end < n && (text[end] == '+' || text[end] == '-')) {
                size_t k = end + 1;
                while (k < n && is_digit(text[k])) ++k;
                if (k > end + 1) {
                    term = std::string_view(text.data() + start, k - start);
                    pos = k;
                }
            }
            size_t k = q + 1;
            while (k < term.size() && is_blank(term[k])) ++k;
            size_t digits_begin = k;
            if (k < term.size() && (term[k] == '+' || term[k] == '-')) ++k;
            size_t d = k;
            while (d < term.size() && is_digit(term[d])) ++d;
            if (d > k) {
                // A number written whole ("1.1e1") is read whole: its
                // mantissa times a power of ten rounds twice (1.1e1 would
                // read as 11.000000000000002, where 1.1e+1 reads 11).
                if (digits_begin == q + 1 && first_blank(term.substr(0, d)) == npos) {
                    u.coef = leading_number(term.substr(0, d));
                } else {
                    // Reached when blanks split the number: "2e -3" has the mantissa 2 and the
                    // power -3, giving 0.002.
                    const double power =
                        leading_number(term.substr(digits_begin, std::min<size_t>(d - digits_begin, 42)));
                    // Zero is left alone because a large exponent makes the power infinite, and
                    // zero times infinity is NaN, which the check below would refuse.
                    if (u.coef != 0.0) u.coef *= std::pow(10.0, power);
                }
                k = d;
            } else {
                k = q + 1;
            }
            while (k < term.size() && is_blank(term[k])) ++k;
            name_start = k < term.size() ? k : npos;
        } else if (q > 0) {
            size_t b = first_blank(term);
            if (b == npos) b = term.size();
            u.coef = leading_number(term.substr(0, b));
            name_start = q;
        } else {
            u.coef = 1.0;
            name_start = 0;
        }
        u.coef *= sign;
        // A number beyond the double range has no value here: the
        // expression is refused.
        if (!std::isfinite(u.coef) || (sink == sink_kind::quad && !std::isfinite(u.coef * factor))) {
            size_t e = name_start == npos ? term.size() : name_start;
            while (e > 0 && is_blank(term[e - 1])) --e;
            if (sink == sink_kind::cell)
                report_unreadable_value(term.substr(0, e), "constraint");
            else
                report_unreadable_value(term.substr(0, e), "objective", line_at(objective_begin_));
            return 2;
        }
        // A number without a name is a constant. It is handed on with an empty first name and the
        // mark "_obj_c0" as the second, whatever the sink.
        if (name_start == npos) {
            u.name1.clear();
            u.name2 = "_obj_c0";
        } else {
            size_t ne = name_start + 1;
            while (ne < term.size() && !is_blank(term[ne]) && term[ne] != '^' && term[ne] != '*') ++ne;
            const size_t caret = find_char(term, '^', name_start + 1);
            int power = 0;
            // The only power accepted is 2, with blanks allowed around '^', so "x ^ 2" is read.
            // Any other number, 1 included, stops the expression.
            if (caret != npos) {
                size_t k = caret + 1;
                while (k < term.size() && is_blank(term[k])) ++k;
                if (k >= term.size() || !is_digit(term[k])) {
                    BH_LOG(logs::error, unit,
                           "Power of variable after symbol '^' (pos: %zd) is not a number. String \"%s\" \t__ Info: %s",
                           static_cast<ptrdiff_t>(caret), std::string(term), info());
                    return 2;
                }
                size_t ke = k;
                while (ke < term.size() && !is_blank(term[ke])) ++ke;
                bool err = false;
                power = string_to_int(std::string(term.substr(k, std::min<size_t>(ke - k, 42))), err);
                if (power != 2) {
                    BH_LOG(logs::error, unit,
                           "Power of variable (%d) is not equal to 2. String \"%s\" (pos: %zd) \t__ Info: %s", power,
                           std::string(term), static_cast<ptrdiff_t>(caret), info());
                    return 2;
                }
            }
            const size_t len = ne - name_start;
            if (len == 0) {
                BH_LOG(logs::error, unit, "Variable name in string \"%s\" is empty (pos: %zd)! \t__ Info: %s",
                       std::string(term), static_cast<ptrdiff_t>(name_start), info());
                return 2;
            }
            note_cut(len);
            if (len > name_string::max_size())
                BH_LOG(logs::warning, unit, "Variable name is too long (%d > %d limit): %s", static_cast<int>(len),
                       static_cast<int>(name_string::max_size()), std::string(term));
            u.name1.setn(term.data() + name_start,
                         static_cast<uint32_t>(std::min<size_t>(len, name_string::max_size())));
            check_var_name(u.name1);
            // A square is stored as a product of the variable with itself, so x^2 and x*x reach
            // the sink with the same two names. A product may be written "x*y" or "x y"; what
            // follows the second name is ignored with a warning.
            if (power == 2) {
                u.name2 = u.name1;
                if (term.find_first_not_of("0123456789*^ \t", ne) != npos)
                    BH_LOG(
                        logs::warning, unit,
                        "Too many variables in one item {%s} of %s file: <%s>^2 and {%s} (pos: %zd) are ignored. \t__ "
                        "Info: %s",
                        std::string(term), format_name, u.name1, std::string(term.substr(ne)),
                        static_cast<ptrdiff_t>(ne), info());
            } else if (ne < term.size()) {
                const size_t s2 = term.find_first_not_of("*^ \t", ne);
                if (s2 != npos) {
                    size_t e2 = term.find_first_of("*^ \t", s2);
                    if (e2 == npos) e2 = term.size();
                    const size_t len2 = e2 - s2;
                    note_cut(len2);
                    if (len2 > name_string::max_size())
                        BH_LOG(logs::warning, unit, "Second variable name is too long (%d > %d): %s",
                               static_cast<int>(len2), static_cast<int>(name_string::max_size()), std::string(term));
                    u.name2.setn(term.data() + s2,
                                 static_cast<uint32_t>(std::min<size_t>(len2, name_string::max_size())));
                    check_var_name(u.name2);
                    if (term.find_first_not_of("* \t", e2) != npos)
                        BH_LOG(logs::warning, unit,
                               "Too many variables in one item {%s} of %s file: <%s>, <%s> and {%s} (pos: %zd) are "
                               "ignored. \t__ Info: %s",
                               std::string(term), format_name, u.name1, u.name2, std::string(term.substr(e2)),
                               static_cast<ptrdiff_t>(e2), info());
                }
            }
        }
        bool taken = false;
        switch (sink) {
            case sink_kind::objective:
                taken = add_new_objective_item(u);
                break;
            case sink_kind::quad:
                // The group's factor is applied here and nowhere else: "[ 4 x*y ] / 2" passes on 4
                // * 0.5 = 2.
                u.coef *= factor;
                taken = add_new_quad_objective_item(u);
                break;
            case sink_kind::cell:
                taken = add_new_cell(row_name, u);
                break;
        }
        result = result && taken;
    }
    return 0;
}

// Warns about the first character that the format gives another meaning, and leaves the name
// unchanged. The table is filled once, on the first call. The index is cast to unsigned char
// because a plain char may be negative for bytes above 127.
void ibm_lp_parser::check_var_name(const name_string& name) {
    static const struct bad_table {
        bool bad[256] = {};
        bad_table() {
            for (const char* c = "^*[]<>=:/+-"; *c; ++c) bad[static_cast<unsigned char>(*c)] = true;
        }
    } table;
    const std::string_view v = name.view();
    for (size_t i = 0; i < v.size(); ++i) {
        if (table.bad[static_cast<unsigned char>(v[i])]) {
            BH_LOG(logs::warning, unit,
                   "Variable name <%s> has invalid character [%c] (pos: %d) for %s format. Name is used as is. \t__ "
                   "Info: %s",
                   name, v[i], static_cast<int>(i), format_name, info());
            return;
        }
    }
}

// Reads "x free", a single bound such as "x <= 5" or "5 >= x", or a double one such as "1 <= x <=
// 5". pos must stand on the first character of the first token, because the searches for its end
// and for the comparison start one character later.
bool ibm_lp_parser::parse_bound(std::string_view line, size_t pos) {
    // A sign is part of its number: one standing apart ("x >= - 5") refuses
    // the file, as it does on a row's right-hand side.
    const auto lone_sign = [&](const name_string& token) {
        if (token.view() != "+" && token.view() != "-") return false;
        BH_LOG(logs::error, unit,
               "%s file: the bound <%s> in line %d has a sign apart from its number: a bound is one number with its "
               "sign (-5, not - 5); the file is not read. \t__ Info: %s",
               format_name, shown_text(trim_view(line)), static_cast<int>(current_line()), info());
        return true;
    };
    size_t w = pos + 1;
    while (w < line.size() && !is_blank(line[w])) ++w;
    const size_t c = find_cmp(line, pos + 1);
    if (c == npos) {
        const name_string token1(std::string_view(line).substr(pos, w - pos));
        size_t r = w, e = line.size();
        while (r < e && is_blank(line[r])) ++r;
        while (e > r && is_blank(line[e - 1])) --e;  // trailing blanks are blanks
        if (r < e && same_lower(line.substr(r, e - r), "free"))
            return add_bound_info(lp::ineq_type::unknown, token1, lp::lp_inf);
        return false;
    }
    // Blanks around a comparison are optional. In "x<=5" the search for a blank runs to the end of
    // the line, at 4, while the comparison is at 1, so the token is "x".
    const size_t e1 = std::min(w, c);
    const name_string token1(std::string_view(line).substr(pos, e1 - pos));
    if (lone_sign(token1)) return false;
    lp::ineq_type type1 = lp::ineq_type::unknown;
    size_t after = 0;
    std::string run;
    const bool ok1 = read_comparison(line, c, type1, after, run);
    size_t t2 = after;
    while (t2 < line.size() && is_blank(line[t2])) ++t2;
    if (t2 >= line.size()) {
        BH_LOG(logs::warning, unit, "Line <bounds> has no right part. \t__ Info: %s", info());
        return false;
    }
    if (!ok1) {
        BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run, info());
        return false;
    }
    size_t e2 = t2;
    while (e2 < line.size() && !is_blank(line[e2]) && !is_cmp(line[e2])) ++e2;
    const name_string token2(std::string_view(line).substr(t2, e2 - t2));
    if (lone_sign(token2)) return false;
    // The middle token serves both halves. "1 <= x <= 5" first gives x a lower bound of 1 from the
    // tokens "1" and "x", then an upper bound of 5 from "x" and "5". The first bound is already
    // set when an error is found in the second half.
    bool result = add_bound(type1, token1, token2);
    const size_t c2 = find_cmp(line, e2);
    if (c2 == npos) return result;
    lp::ineq_type type2 = lp::ineq_type::unknown;
    size_t after2 = 0;
    const bool ok2 = read_comparison(line, c2, type2, after2, run);
    size_t t3 = after2;
    while (t3 < line.size() && is_blank(line[t3])) ++t3;
    if (t3 >= line.size()) {
        BH_LOG(logs::warning, unit, "Line <bounds> has no second right part. \t__ Info: %s", info());
        return false;
    }
    if (!ok2) {
        BH_LOG(logs::warning, unit, "Incorrect sign (%s) in equation. \t__ Info: %s", run, info());
        return false;
    }
    size_t e3 = t3;
    while (e3 < line.size() && !is_blank(line[e3])) ++e3;
    const name_string token3(std::string_view(line).substr(t3, e3 - t3));
    if (lone_sign(token3)) return false;
    // add_bound stands before result, so the second bound is applied even when the first was
    // refused.
    return add_bound(type2, token2, token3) && result;
}

// Finds out which side is the value and passes the bound on with the variable first. A value on
// the left turns the comparison round: "5 >= x" becomes x <= 5. Two values or two names return
// false.
bool ibm_lp_parser::add_bound(lp::ineq_type type, const name_string& left, const name_string& right) {
    // "nan" is no value and no name a bound may hold.
    for (const name_string* side : {&left, &right}) {
        if (nan_word(side->view())) {
            report_unreadable_value(side->view(), "bounds");
            return false;
        }
    }
    double lv = 0.0, rv = 0.0;
    const bool left_value = read_bound_value(left, lv);
    const bool right_value = read_bound_value(right, rv);
    switch (type) {
        case lp::ineq_type::equality:
            if (!left_value && right_value) return add_bound_info(lp::ineq_type::equality, left, rv);
            return false;
        case lp::ineq_type::less_equal:
            if (!left_value && right_value) return add_bound_info(lp::ineq_type::less_equal, left, rv);
            if (left_value && !right_value) return add_bound_info(lp::ineq_type::greater_equal, right, lv);
            return false;
        case lp::ineq_type::greater_equal:
            if (!left_value && right_value) return add_bound_info(lp::ineq_type::greater_equal, left, rv);
            if (left_value && !right_value) return add_bound_info(lp::ineq_type::less_equal, right, lv);
            return false;
        default:
            return false;
    }
}

// Returns false when the token is not a number, which add_bound takes to mean a name. The words
// for infinity are tested first, since the letter test below would make names of them.
bool ibm_lp_parser::read_bound_value(const name_string& token, double& value) const {
    const std::string_view v = token.view();
    if (same_lower(v, "inf") || same_lower(v, "+inf") || same_lower(v, "infinity") || same_lower(v, "+infinity")) {
        value = lp::lp_inf;
        return true;
    }
    if (same_lower(v, "-inf") || same_lower(v, "-infinity")) {
        value = -lp::lp_inf;
        return true;
    }
    for (char c : token.view()) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Codes from 65 to 127 cover the letters as well as '_' and the brackets, and one of them
        // is enough to make the token a name. 'e' and 'E' are let through because of exponents
        // such as "1e5"; a token like "e1" is then decided by the conversion.
        if (u >= 65 && u <= 127 && c != 'e' && c != 'E') {
            value = 0.0;
            return false;
        }
    }
    // The decimal conversion skips one '+' and takes a '-' after it ("+-5").
    std::string_view w = v;
    if (!w.empty() && w[0] == '+') w.remove_prefix(1);
    // One '+' has been removed, so another here means "++5", which is not a number.
    if (!w.empty() && w[0] == '+') return false;
    if (quick_decimal(w.data(), w.data() + w.size(), value)) return true;
    // A decimal beyond the double range is an infinite bound.
    return read_number_text(w, value) != number_read::none;
}

// Gives the kind of the section to each variable listed on the line. An unknown section returns
// false before a name is read. A name without a column is only warned about and skipped, so the
// rest of the line still counts and the result stays true.
bool ibm_lp_parser::parse_var_type(lp_data_section section, std::string_view line, size_t pos) {
    lp::var_type type = lp::var_type::floating;
    switch (section) {
        case lp_data_section::integers:
        case lp_data_section::generals:
            type = lp::var_type::integer;
            break;
        case lp_data_section::binaries:
            type = lp::var_type::binary;
            break;
        case lp_data_section::semi_continuous:
            type = lp::var_type::semi;
            break;
        case lp_data_section::semi_integer:
            type = lp::var_type::semi_int;
            break;
        default:
            BH_LOG(logs::warning, unit, "Unknown data section <%d>. \t__ Info: %s", static_cast<int>(section), info());
            return false;
    }
    name_string word;
    size_t p = pos;
    while (true) {
        while (p < line.size() && (is_blank(line[p]) || line[p] == ':')) ++p;
        if (!get_next_word(word, line, p)) break;
        // The name is looked up, not added, so a type section can't bring in a new column. The
        // largest size_t value means it was not found.
        const size_t col = find_column_index(word);
        if (col == static_cast<size_t>(-1)) {
            BH_LOG(logs::warning, unit,
                   "Variable <%s> of section <%s> is not used in the objective function or in constraints of %s file: "
                   "type is skipped. \t__ Info: %s",
                   word, get_section_name(section), format_name, info());
            continue;
        }
        lp::column_info& c = storage->col_info(col);
        // The later section's kind is taken; a column of two kinds is said.
        const lp::var_type before = c.get_var_type();
        if (before != lp::var_type::floating && before != type)
            BH_LOG(logs::warning, unit,
                   "Variable <%s> of section <%s> already has the kind <%s> from an earlier section of %s file: it "
                   "takes the kind <%s> of this section. \t__ Info: %s",
                   word, get_section_name(section), lp::var_type_name(before), format_name, lp::var_type_name(type),
                   info());
        switch (type) {
            case lp::var_type::integer:
                c.set_integer();
                break;
            case lp::var_type::binary:
                c.set_binary();
                break;
            case lp::var_type::semi:
                c.set_semi();
                break;
            case lp::var_type::semi_int:
                c.set_semi_int();
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace bh::vorn
