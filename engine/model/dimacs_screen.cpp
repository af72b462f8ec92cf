#include "model/dimacs_screen.h"

#include <cstdio>
#include <cstdlib>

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
    screen(bool headerless_weighted, dimacs_fault& fault) : headerless_(headerless_weighted), fault_(fault) {}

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
    // exponent; positive and below 2^64.
    bool decimal_weight(std::string_view w, uint64_t line) {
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
        return true;
    }

    bool header(std::string_view text, uint64_t line) {
        words ws(text);
        std::string_view w;
        ws.next(w);
        if (w != "p") return fail(line, "no header <p cnf> or <p wcnf>: " + quoted(text));
        if (!ws.next(w) || (w != "cnf" && w != "wcnf")) return fail(line, "no header <p cnf> or <p wcnf>: " + quoted(text));
        weighted_ = w == "wcnf";
        uint64_t v = 0;
        if (!ws.next(w) || !read_unsigned(w, literal_max, v))
            return fail(line, "the header's variable count is no number up to 2^31 - 1: " + quoted(text));
        if (!ws.next(w) || !read_unsigned(w, ~uint64_t(0), v))
            return fail(line, "the header's clause count is no number: " + quoted(text));
        if (weighted_ && ws.next(w)) {
            char* end = nullptr;
            const std::string top(w);
            const double t = std::strtod(top.c_str(), &end);
            if (!(is_digit(w[0]) && end == top.c_str() + top.size() && t > 0.0))
                return fail(line, "the header's top weight is no positive number: " + quoted(w));
        }
        if (ws.next(w)) return fail(line, "a field after the header's counts: " + quoted(w));
        header_ = true;
        return true;
    }

    // A line of a plain file after the header.
    bool plain_line(std::string_view text, uint64_t line) {
        words ws(text);
        std::string_view w;
        while (ws.next(w)) {
            if (w[0] == '%') {
                if (open_) return fail(line, "a '%' inside a clause");
                done_ = true;
                return true;
            }
            int64_t v = 0;
            if (!literal(w, line, v)) return false;
            open_ = v != 0;
            if (open_) open_line_ = line;
        }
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
            if (!all_digits(w) && !decimal_weight(w, line)) return false;
        }
        // Hard: open after a literal other than 0. Soft: one clause, then only zeros.
        bool open = false;
        bool closed = false;
        bool any = false;
        while (ws.next(w)) {
            // A '%' after a closed hard clause ends the clauses; after a soft
            // one it is refused (one reader would read on, one would not).
            if (w[0] == '%' && hard && any && !open) {
                done_ = true;
                return true;
            }
            if (w[0] == '%' && !hard) return fail(line, "a '%' after a weighted clause on its line");
            int64_t v = 0;
            if (!literal(w, line, v)) return false;
            any = true;
            if (hard) {
                open = v != 0;
            } else if (v == 0) {
                closed = true;
            } else if (closed) {
                return fail(line, "a literal after the clause's 0");
            }
        }
        if (hard && !any) return fail(line, "'h' without a clause");
        if (hard ? open : !closed) return fail(line, "the clause has no closing 0 on its line");
        return true;
    }

    bool run(std::string_view text) {
        const size_t n = text.size();
        size_t i = 0;
        uint64_t line = 1;
        if (n >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
            static_cast<unsigned char>(text[2]) == 0xBF)
            return fail(1, "a UTF-8 byte order mark before the first line");
        while (i < n) {
            if (header_ && !weighted_) {
                plain_lines(text, i, line);
                if (i >= n) break;
            }
            const size_t begin = i;
            size_t end = i;
            // The line's bytes: a tab is the only control character a line holds.
            for (; end < n; ++end) {
                const auto c = static_cast<unsigned char>(text[end]);
                if (c >= 0x20 && c != 0x7F) continue;
                if (c == '\t') continue;
                if (c == '\n') break;
                if (c == '\r') {
                    if (end + 1 < n && text[end + 1] == '\n') break;
                    return fail(line, "a carriage return without a line feed after it");
                }
                if (c == 0) return fail(line, "a NUL byte");
                char what[48];
                std::snprintf(what, sizeof what, "the control character 0x%02X", c);
                return fail(line, what);
            }
            const std::string_view content = text.substr(begin, end - begin);
            i = end;
            if (i < n && text[i] == '\r') ++i;
            if (i < n && text[i] == '\n') ++i;
            if (!line_of(content, line)) return false;
            if (done_) return true;
            ++line;
        }
        if (!header_) return fail(line > 1 ? line - 1 : 1, "no header <p cnf> or <p wcnf> before the end of the text");
        if (open_) return fail(open_line_, "the last clause has no closing 0");
        return true;
    }

private:
    // Clause lines of a plain file that hold only literals, blanks and their
    // line end, in one pass; stops at the start of the first other line.
    void plain_lines(std::string_view text, size_t& i, uint64_t& line) {
        const char* const data = text.data();
        const char* const end = data + text.size();
        const char* p = data + i;
        while (p < end) {
            const char* const start = p;
            const bool open = open_;
            const uint64_t open_line = open_line_;
            for (;;) {
                if (p == end) break;
                const char c = *p;
                if (c == ' ' || c == '\t') {
                    ++p;
                    continue;
                }
                if (c == '\n' || (c == '\r' && p + 1 < end && p[1] == '\n')) {
                    p += c == '\n' ? 1 : 2;
                    ++line;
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
                    i = static_cast<size_t>(start - data);
                    return;
                }
                open_ = v != 0;
                if (open_) open_line_ = line;
                p = q;
            }
        }
        i = text.size();
    }

    bool line_of(std::string_view content, uint64_t line) {
        size_t q = 0;
        while (q < content.size() && is_blank(content[q])) ++q;
        if (!header_) {
            if (content.empty()) return true;
            if (q != 0 && !headerless_) return fail(line, "a line before the header starts with a blank");
            if (q == content.size()) return true;
            const char c = content[q];
            if (c == 'c') return true;
            if (c == 'p') return header(content.substr(q), line);
            if (c == '#' || c == '/') return fail(line, "a comment that does not start with 'c'");
            if (!headerless_) return fail(line, "no header <p cnf> or <p wcnf> before the clauses: " + quoted(content));
            header_ = true;
            weighted_ = true;
        } else if (q == content.size()) {
            return true;
        }
        const char c = content[q];
        if (c == 'c') return true;
        if (c == 'p') return fail(line, "a second header line");
        if (c == '#' || c == '/') return fail(line, "a comment that does not start with 'c'");
        return weighted_ ? weighted_line(content.substr(q), line) : plain_line(content.substr(q), line);
    }

    bool headerless_;
    dimacs_fault& fault_;
    bool header_ = false;
    bool weighted_ = false;
    bool open_ = false;
    bool done_ = false;
    uint64_t open_line_ = 0;
};

}  // namespace

bool screen_dimacs_text(std::string_view text, bool headerless_weighted, dimacs_fault& fault) {
    screen s(headerless_weighted, fault);
    return s.run(text);
}

}  // namespace bh::sat
