#include "model/dimacs_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/scan_chars.h"

namespace bh::sat {

namespace {

constexpr uint64_t literal_max = 2147483647u;

// The blank-separated words of one line (without its line end).
class words {
public:
    explicit words(std::string_view line) : line_(line) {}
    bool next(std::string_view& word) {
        while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
        if (pos_ >= line_.size()) return false;
        const size_t start = pos_;
        while (pos_ < line_.size() && !is_blank(line_[pos_])) ++pos_;
        word = line_.substr(start, pos_ - start);
        return true;
    }

private:
    std::string_view line_;
    size_t pos_ = 0;
};

bool all_digits(std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
        if (!is_digit(c)) return false;
    return true;
}

// Digits of at most max; false when the word is no such number.
bool read_unsigned(std::string_view w, uint64_t max, uint64_t& value) {
    if (!all_digits(w)) return false;
    value = 0;
    for (char c : w) {
        const auto d = static_cast<uint64_t>(c - '0');
        if (value > (max - d) / 10) return false;
        value = value * 10 + d;
    }
    return true;
}

std::string quoted(std::string_view w) {
    std::string s = "<";
    s.append(w.substr(0, 40));
    if (w.size() > 40) s += "...";
    s += ">";
    return s;
}

class screen {
public:
    screen(std::string& text, const dimacs_grammar& grammar, dimacs_fault& fault, std::vector<dimacs_skipped>* skipped)
        : text_(text), headerless_(grammar.headerless_weighted), larger_vars_(grammar.larger_variable_count),
          fault_(fault), skipped_(skipped) {}

    bool fail(uint64_t line, std::string what) {
        fault_.line = line;
        fault_.what = std::move(what);
        return false;
    }

    // A literal word; 0 ends the clause in progress.
    bool literal(std::string_view w, uint64_t line, int64_t& value) {
        const bool negative = w[0] == '-';
        uint64_t v = 0;
        if (read_unsigned(negative ? w.substr(1) : w, ~uint64_t(0), v) && v <= literal_max) {
            value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
            return true;
        }
        if (w[0] == '+') return fail(line, "a literal written with '+': " + quoted(w));
        if (all_digits(negative ? w.substr(1) : w)) return fail(line, "a literal beyond 2^31 - 1: " + quoted(w));
        return fail(line, "no literal: " + quoted(w));
    }

    // A weight written as a decimal number: digits, a '.' and digits, an
    // exponent; below 2^64. zero tells a weight of 0.
    bool decimal_weight(std::string_view w, uint64_t line, bool& zero) {
        size_t k = 0;
        while (k < w.size() && is_digit(w[k])) ++k;
        if (k == 0) return fail(line, "no weight: " + quoted(w));
        if (k < w.size() && w[k] == '.') {
            ++k;
            while (k < w.size() && is_digit(w[k])) ++k;
        }
        if (k < w.size() && (w[k] == 'e' || w[k] == 'E')) {
            ++k;
            if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
            const size_t digits = k;
            while (k < w.size() && is_digit(w[k])) ++k;
            if (k == digits) return fail(line, "no weight: " + quoted(w));
        }
        if (k != w.size()) return fail(line, "no weight: " + quoted(w));
        const double v = std::strtod(std::string(w).c_str(), nullptr);
        if (!(v < 18446744073709551616.0)) return fail(line, "a weight of 2^64 or more: " + quoted(w));
        zero = !(v > 0.0);
        return true;
    }

    bool header(std::string_view text, uint64_t line) {
        words ws(text);
        std::string_view w;
        ws.next(w);
        if (w != "p") return fail(line, "no header <p cnf> or <p wcnf>: " + quoted(text));
        if (!ws.next(w) || (w != "cnf" && w != "wcnf")) return fail(line, "no header <p cnf> or <p wcnf>: " + quoted(text));
        weighted_ = w == "wcnf";
        std::string_view vars, clauses, top;
        if (!ws.next(vars) || !read_unsigned(vars, literal_max, header_vars_))
            return fail(line, "the header's variable count is no number up to 2^31 - 1: " + quoted(text));
        if (!ws.next(clauses) || !read_unsigned(clauses, ~uint64_t(0), header_clauses_))
            return fail(line, "the header's clause count is no number: " + quoted(text));
        if (weighted_ && ws.next(top)) {
            char* end = nullptr;
            const std::string t(top);
            const double v = std::strtod(t.c_str(), &end);
            if (!(is_digit(top[0]) && end == t.c_str() + t.size() && v > 0.0))
                return fail(line, "the header's top weight is no positive number: " + quoted(top));
        }
        if (ws.next(w)) return fail(line, "a field after the header's counts: " + quoted(w));
        if (indented_line_ != 0) return fail(indented_line_, "a line before the header starts with a blank");
        header_ = true;
        counted_ = true;
        header_line_ = line;
        header_begin_ = out_;
        header_top_ = top;
        emit(weighted_ ? std::string_view("p wcnf") : std::string_view("p cnf"));
        put(' ');
        emit_number(vars);
        put(' ');
        emit_number(clauses);
        if (!top.empty()) {
            put(' ');
            emit(top);
        }
        put_line_end();
        header_end_ = out_;
        return true;
    }

    void count_literal(int64_t v) {
        if (v == 0) {
            ++clauses_;
            return;
        }
        const auto var = static_cast<uint64_t>(v < 0 ? -v : v);
        if (var > max_var_) max_var_ = var;
        if (!skipping_ && var > kept_max_var_) kept_max_var_ = var;
    }

    // A line of a plain file after the header.
    bool plain_line(std::string_view text, uint64_t line) {
        words ws(text);
        std::string_view w;
        bool any = false;
        while (ws.next(w)) {
            if (w[0] == '%') {
                if (open_) return fail(line, "a '%' inside a clause");
                done_ = true;
                break;
            }
            int64_t v = 0;
            if (!literal(w, line, v)) return false;
            count_literal(v);
            open_ = v != 0;
            if (open_) open_line_ = line;
            if (any) put(' ');
            emit_number(w);
            any = true;
        }
        if (any) put_line_end();
        return true;
    }

    // A line of a weighted file: one soft clause or an "h" line of hard ones,
    // each closed by its 0 on the line.
    bool weighted_line(std::string_view text, uint64_t line) {
        words ws(text);
        std::string_view w;
        if (!ws.next(w)) return true;
        if (w[0] == '%') {
            done_ = true;
            return true;
        }
        const bool hard = w == "h";
        if (!hard) {
            if (w[0] == 'h') return fail(line, "no blank after 'h': " + quoted(w));
            if (w[0] == 'H') return fail(line, "an upper-case 'H' (hard clauses are marked 'h')");
            if (w[0] == '-') return fail(line, "a negative weight: " + quoted(w));
            if (w[0] == '+') return fail(line, "a weight written with '+': " + quoted(w));
            uint64_t v = 0;
            if (all_digits(w) && !read_unsigned(w, ~uint64_t(0), v))
                return fail(line, "a weight of 2^64 or more: " + quoted(w));
            if (all_digits(w)) skipping_ = v == 0;
            else if (!decimal_weight(w, line, skipping_)) return false;
        }
        const std::string_view first = w;
        // Hard: open after a literal other than 0. Soft: one clause, then only zeros.
        bool open = false;
        bool closed = false;
        bool any = false;
        bool ends = false;
        uint64_t zeros = 0;
        // The clause's words, up to the "%" that ends the text or the soft clause's 0.
        size_t used = text.size();
        {
            words scan(text);
            scan.next(w);
            while (scan.next(w)) {
                // A '%' after a closed hard clause ends the clauses; after a soft
                // one it is refused (one reader would read on, one would not).
                if (w[0] == '%' && hard && any && !open) {
                    ends = true;
                    used = static_cast<size_t>(w.data() - text.data());
                    break;
                }
                if (w[0] == '%' && !hard) return fail(line, "a '%' after a weighted clause on its line");
                int64_t v = 0;
                if (!literal(w, line, v)) return false;
                any = true;
                if (hard) {
                    open = v != 0;
                    zeros += v == 0;
                } else if (v == 0) {
                    if (!closed) used = static_cast<size_t>(w.data() - text.data()) + w.size();
                    closed = true;
                } else if (closed) {
                    return fail(line, "a literal after the clause's 0");
                }
                if (v != 0) count_literal(v);
            }
        }
        if (hard && !any) return fail(line, "'h' without a clause");
        if (hard ? open : !closed) return fail(line, "the clause has no closing 0 on its line");
        clauses_ += hard ? zeros : 1;
        if (skipping_) {
            // Weight 0: read, counted by the header, but no clause.
            skipping_ = false;
            ++skipped_count_;
            if (skipped_)
                skipped_->push_back({line, static_cast<uint64_t>(first.data() - text_.data()), std::string(first),
                                     static_cast<uint64_t>(text.data() - text_.data()), std::string(text)});
            return true;
        }
        // The plain form of the line.
        words out(text.substr(0, used));
        out.next(w);
        emit(hard ? std::string_view("h") : first);
        while (out.next(w)) {
            put(' ');
            emit_number(w);
        }
        put_line_end();
        done_ = ends;
        return true;
    }

    bool run() {
        const size_t n = text_.size();
        size_t i = 0;
        uint64_t line = 1;
        if (n >= 3 && static_cast<unsigned char>(text_[0]) == 0xEF && static_cast<unsigned char>(text_[1]) == 0xBB &&
            static_cast<unsigned char>(text_[2]) == 0xBF)
            return fail(1, "a UTF-8 byte order mark before the first line");
        while (i < n) {
            if (header_ && !weighted_) {
                plain_lines(i, line);
                if (i >= n) break;
            }
            const size_t begin = i;
            size_t end = i;
            // The line's bytes: a tab is the only control character a line holds.
            for (; end < n; ++end) {
                const auto c = static_cast<unsigned char>(text_[end]);
                if (c >= 0x20 && c != 0x7F) continue;
                if (c == '\t') continue;
                if (c == '\n') break;
                if (c == '\r') {
                    if (end + 1 < n && text_[end + 1] == '\n') break;
                    return fail(line, "a carriage return without a line feed after it");
                }
                if (c == 0) return fail(line, "a NUL byte");
                char what[48];
                std::snprintf(what, sizeof what, "the control character 0x%02X", c);
                return fail(line, what);
            }
            const std::string_view content(text_.data() + begin, end - begin);
            i = end;
            if (i < n && text_[i] == '\r') ++i;
            if (i < n && text_[i] == '\n') ++i;
            if (!line_of(content, line)) return false;
            if (done_) break;
            ++line;
        }
        if (!header_) return fail(line > 1 ? line - 1 : 1, "no header <p cnf> or <p wcnf> before the end of the text");
        if (open_) return fail(open_line_, "the last clause has no closing 0");
        if (counted_ && clauses_ != header_clauses_)
            return fail(header_line_, "the header counts " + std::to_string(header_clauses_) + " clauses, the text holds " +
                                          std::to_string(clauses_));
        if (counted_ && (larger_vars_ ? max_var_ > header_vars_ : max_var_ != header_vars_))
            return fail(header_line_, "the header counts " + std::to_string(header_vars_) +
                                          " variables, the largest variable used is " + std::to_string(max_var_));
        text_.resize(out_);
        if (skipped_count_ != 0 && counted_) recount_header();
        return true;
    }

private:
    // The plain form's header counts what is kept once clauses of weight 0
    // are left out; its counts are never longer than the ones read.
    void recount_header() {
        std::string h = "p wcnf " + std::to_string(kept_max_var_) + ' ' + std::to_string(clauses_ - skipped_count_);
        if (!header_top_.empty()) {
            h += ' ';
            h.append(header_top_);
        }
        h += '\n';
        const size_t old = header_end_ - header_begin_;
        text_.replace(header_begin_, old, h);
    }

    // The plain form is written over the text, never past what was read.
    void put(char c) { text_[out_++] = c; }
    void emit(std::string_view w) {
        char* const to = text_.data() + out_;
        if (to != w.data())
            for (size_t k = 0; k < w.size(); ++k) to[k] = w[k];
        out_ += w.size();
    }
    // An integer word (a literal or a count) without leading zeros; -0 is 0.
    void emit_number(std::string_view w) {
        const bool negative = w[0] == '-';
        size_t k = negative ? 1 : 0;
        while (k + 1 < w.size() && w[k] == '0') ++k;
        if (negative && w[k] != '0') put('-');
        emit(w.substr(k));
    }
    // The last line of a text without a final line feed is the only one
    // whose plain form can be a byte longer.
    void put_line_end() {
        if (out_ < text_.size()) text_[out_] = '\n';
        else text_.push_back('\n');
        ++out_;
    }

    // Clause lines of a plain file that hold only literals, blanks and their
    // line end, in one pass; stops at the start of the first other line. A
    // line already in its plain form is moved as it is; any other is
    // written again once it is read.
    void plain_lines(size_t& i, uint64_t& line) {
        const char* data = text_.data();
        const char* end = data + text_.size();
        const char* p = data + i;
        while (p < end) {
            const char* const start = p;
            const bool open = open_;
            const uint64_t open_line = open_line_;
            const uint64_t clauses = clauses_;
            const uint64_t max_var = max_var_;
            bool any = false;
            bool plain = true;
            bool after_blank = true;
            const char* last = nullptr;  // past the line's last word
            bool line_feed = false;
            for (;;) {
                if (p == end) {
                    plain = false;
                    break;
                }
                const char c = *p;
                if (c == ' ' || c == '\t') {
                    if (after_blank || c == '\t') plain = false;
                    after_blank = true;
                    ++p;
                    continue;
                }
                if (c == '\n' || (c == '\r' && p + 1 < end && p[1] == '\n')) {
                    if (c == '\r' || (after_blank && any)) plain = false;
                    p += c == '\n' ? 1 : 2;
                    line_feed = true;
                    break;
                }
                const char* q = p + (c == '-');
                const char* const digits = q;
                uint64_t v = 0;
                while (q < end && is_digit(*q) && q - digits < 11) v = v * 10 + static_cast<uint64_t>(*q++ - '0');
                if (q == digits || v > literal_max ||
                    (q < end && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r')) {
                    // Anything else is read line by line.
                    open_ = open;
                    open_line_ = open_line;
                    clauses_ = clauses;
                    max_var_ = max_var;
                    i = static_cast<size_t>(start - data);
                    return;
                }
                if (*digits == '0' && (q - digits > 1 || c == '-')) plain = false;
                if (v == 0) ++clauses_;
                else if (v > max_var_) max_var_ = v;
                open_ = v != 0;
                if (open_) open_line_ = line;
                any = true;
                after_blank = false;
                last = q;
                p = q;
            }
            if (any) {
                if (plain) {
                    // Already in its plain form: moved as it is.
                    const auto size = static_cast<size_t>(p - start);
                    if (text_.data() + out_ != start) std::memmove(text_.data() + out_, start, size);
                    out_ += size;
                } else {
                    words ws(std::string_view(start, static_cast<size_t>(last - start)));
                    std::string_view w;
                    bool first = true;
                    while (ws.next(w)) {
                        if (!first) put(' ');
                        emit_number(w);
                        first = false;
                    }
                    put_line_end();
                    data = text_.data();
                    if (p == end) p = end = data + text_.size();
                }
            }
            if (line_feed) ++line;
        }
        i = text_.size();
    }

    bool line_of(std::string_view content, uint64_t line) {
        size_t q = 0;
        while (q < content.size() && is_blank(content[q])) ++q;
        const std::string_view rest = content.substr(q);
        if (!header_) {
            if (content.empty()) return true;
            if (q != 0 && !headerless_) return fail(line, "a line before the header starts with a blank");
            if (q != 0 && !rest.empty() && rest[0] == 'p')
                return fail(line, "a line before the header starts with a blank");
            // In a weighted file without a header a blank line or an indented
            // comment; refused once a header follows.
            if (q != 0 && indented_line_ == 0 && (rest.empty() || rest[0] == 'c')) indented_line_ = line;
            if (rest.empty()) return true;
            const char c = rest[0];
            if (c == 'c') return comment(rest);
            if (c == 'p') return header(rest, line);
            if (c == '#' || c == '/') return fail(line, "a comment that does not start with 'c'");
            // The end of the text before any header or clause: no formula.
            if (c == '%') return fail(line, "a '%' before the header or any clause");
            if (!headerless_) return fail(line, "no header <p cnf> or <p wcnf> before the clauses: " + quoted(content));
            header_ = true;
            weighted_ = true;
        } else if (rest.empty()) {
            return true;
        }
        const char c = rest[0];
        if (c == 'c') return comment(rest);
        if (c == 'p') return fail(line, "a second header line");
        if (c == '#' || c == '/') return fail(line, "a comment that does not start with 'c'");
        return weighted_ ? weighted_line(rest, line) : plain_line(rest, line);
    }

    // A comment line is left out of the plain form, but for the prefatory
    // values of a "c pf" line.
    bool comment(std::string_view rest) {
        if (rest.size() > 4 && rest[1] == ' ' && rest[2] == 'p' && rest[3] == 'f') {
            const size_t at = out_;
            emit(rest);
            for (size_t k = at; k < out_; ++k)
                if (static_cast<unsigned char>(text_[k]) >= 0x80) text_[k] = '?';
            put_line_end();
        }
        return true;
    }

    std::string& text_;
    bool headerless_;
    bool larger_vars_;
    dimacs_fault& fault_;
    std::vector<dimacs_skipped>* skipped_;
    bool header_ = false;
    bool weighted_ = false;
    bool open_ = false;
    bool done_ = false;
    // A header's counts are checked against the clauses read.
    bool counted_ = false;
    uint64_t header_line_ = 0;
    uint64_t header_vars_ = 0;
    uint64_t header_clauses_ = 0;
    uint64_t clauses_ = 0;
    uint64_t max_var_ = 0;
    uint64_t open_line_ = 0;
    // The first line before any header or clause that starts with a blank.
    uint64_t indented_line_ = 0;
    size_t out_ = 0;
    // Soft clauses of weight 0: the one being read, how many were left out,
    // the largest variable of the clauses kept.
    bool skipping_ = false;
    uint64_t skipped_count_ = 0;
    uint64_t kept_max_var_ = 0;
    // Where the plain form's header lies, and its top weight as written.
    size_t header_begin_ = 0;
    size_t header_end_ = 0;
    std::string header_top_;
};

}  // namespace

bool screen_dimacs_text(std::string& text, const dimacs_grammar& grammar, dimacs_fault& fault,
                        std::vector<dimacs_skipped>* skipped) {
    screen s(text, grammar, fault, skipped);
    return s.run();
}

}  // namespace bh::sat
