/*
 * Reads a pseudo-Boolean file whole into memory and turns its statements into constraint objects.
 * parse_file loads the bytes, a position-based reader walks over them, and the parse state takes
 * the header, then the objective and the constraints. The header has to come first, because its
 * variable count limits the names allowed later and fixes where the numbers of product variables
 * start. Products from all statements share one map, and the constraints that define them are
 * appended after the last statement. The first error clears ok, which stops the loops and leaves
 * the caller with an empty result.
 */
#include "pbl/pb_parser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <map>
#include <sstream>

#include "framework/memory_check.h"
#include "framework/path_utils.h"
#include "pbl/pb_log.h"

namespace PBL {

namespace {

// Character source with the semantics of a formatted input stream: reading
// past the end sets eof and fail, a malformed number sets fail.
class Reader {
public:
    explicit Reader(std::string text) : text_(std::move(text)) {}

    // Turns false as soon as eof is set, even if the last read succeeded. Code that still holds a
    // character from get therefore tests the character as well as the state.
    bool good() const { return !fail_ && !eof_; }
    bool at_end() const { return pos_ >= text_.size(); }
    void set_fail() { fail_ = true; }

    // Reading at the end sets both flags, while taking the last character sets neither.
    int get() {
        if (fail_ || at_end()) {
            eof_ = fail_ = true;
            return EOF;
        }
        // The cast keeps bytes above 127 positive, so that none of them can equal EOF and all are
        // valid arguments for isdigit and isspace.
        return static_cast<unsigned char>(text_[pos_++]);
    }
    // Looking ahead at the end sets eof but not fail, so a test for an optional character does not
    // spoil the parse.
    int peek() {
        if (fail_ || at_end()) {
            if (at_end()) eof_ = true;
            return EOF;
        }
        return static_cast<unsigned char>(text_[pos_]);
    }
    // Moves the position only: flags set earlier stay set, and at position 0 nothing happens.
    void unget() {
        if (pos_ > 0) --pos_;
    }
    // White space and comment lines: a "*" first on its line opens a comment up to the line's end.
    void skip_ws() {
        if (fail_) return;
        // Loops because a comment can be followed by more white space and further comments.
        for (;;) {
            while (!at_end() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            // A star after other text on its line is left for the caller: in "+1 x1 * note" it
            // ends up as an unexpected character.
            if (at_end() || text_[pos_] != '*' || !at_line_start()) break;
            while (!at_end() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        }
        if (at_end()) eof_ = true;
    }
    bool at_line_start() const {
        // Steps back over blanks, so an indented star still opens a comment.
        size_t i = pos_;
        while (i > 0 && (text_[i - 1] == ' ' || text_[i - 1] == '\t')) --i;
        return i == 0 || text_[i - 1] == '\n' || text_[i - 1] == '\r';
    }
    // The 1-based line of the position (at the end, of the last character that is no space);
    // LF, CR LF and a lone CR each end a line.
    size_t line() const {
        size_t end = std::min(pos_, text_.size());
        if (end == text_.size())
            while (end > 0 && std::isspace(static_cast<unsigned char>(text_[end - 1]))) --end;
        return line_of(end);
    }
    size_t line_of(size_t end) const {
        size_t n = 1;
        for (size_t i = 0; i < end; ++i)
            if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++n;
        return n;
    }
    const std::string& text() const { return text_; }
    size_t position() const { return pos_; }
    void skip_blanks_on_line() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) ++pos_;
    }
    // Takes LF, CR or CR LF as one line end and leaves the position on the first character of the
    // next line.
    void discard_line() {
        if (fail_) return;
        while (!at_end() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        if (!at_end() && text_[pos_] == '\r') ++pos_;
        if (!at_end() && text_[pos_] == '\n') ++pos_;
        if (at_end()) eof_ = true;
    }
    std::string word() {
        skip_ws();
        std::string w;
        if (!good()) {
            fail_ = true;
            return w;
        }
        while (!at_end() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) w += text_[pos_++];
        if (at_end()) eof_ = true;
        return w;
    }
    // Leading white space and one sign, then digits; overflow fails.
    bool integer(int64_t& out, int64_t lo, int64_t hi) {
        if (fail_) return false;
        skip_ws();
        if (at_end()) {
            fail_ = true;
            return false;
        }
        bool neg = false;
        if (text_[pos_] == '+' || text_[pos_] == '-') {
            neg = text_[pos_] == '-';
            ++pos_;
        }
        // The digits must follow the sign directly: "-3" is a number, "- 3" fails. On failure out
        // is left unchanged.
        if (at_end() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            fail_ = true;
            return false;
        }
        uint64_t mag = 0;
        // The largest magnitude allowed. Negating INT64_MIN would overflow, so lo + 1 is negated
        // and the 1 added back in unsigned arithmetic, which gives 9223372036854775808.
        const uint64_t limit = neg ? static_cast<uint64_t>(-(lo + 1)) + 1 : static_cast<uint64_t>(hi);
        bool overflow = false;
        while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            const uint64_t d = static_cast<uint64_t>(text_[pos_] - '0');
            // Tests before multiplying whether mag * 10 + d would pass the limit. With a limit of
            // 127 and mag 12, the digit 7 gives (127 - 7) / 10 = 12 and is accepted, the digit 8
            // gives 11 and is an overflow. The limit must be at least 9, or limit - d would wrap.
            if (mag > (limit - d) / 10) overflow = true;
            // After an overflow the remaining digits are still consumed, so the position ends
            // behind the number.
            if (!overflow) mag = mag * 10 + d;
            ++pos_;
        }
        if (at_end()) eof_ = true;
        if (overflow) {
            fail_ = true;
            return false;
        }
        // Negates in unsigned arithmetic, so the magnitude 2^63 becomes INT64_MIN without a signed
        // overflow.
        out = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
        return true;
    }
    std::string rest_of_line() {
        std::string s;
        while (!at_end() && text_[pos_] != '\n' && text_[pos_] != '\r') s += text_[pos_++];
        return s;
    }

private:
    std::string text_;
    size_t pos_ = 0;
    bool fail_ = false;
    bool eof_ = false;
};

// Everything one parse needs. read_term leaves its literals in term_literals, and the statement
// readers collect from there into literals and coefficients; these three are scratch space that is
// cleared and reused, so their content holds only until the next term or statement.
struct ParseState {
    explicit ParseState(std::string text) : in(std::move(text)) {}

    Reader in;
    int32_t n_vars = 0;
    int32_t n_constraints = 0;
    int32_t n_products = 0;
    int32_t product_size = 0;
    std::map<std::vector<int32_t>, int32_t> products;  // sorted literals -> variable
    int64_t next_product_var = 1;
    std::vector<int32_t> term_literals;
    std::vector<int32_t> literals;
    std::vector<int64_t> coefficients;
    Comparator comparator = Comparator::LEQ;
    int64_t bound1 = 0;
    int64_t bound2 = 0;
    std::vector<PBConstraint> constraints;
    PBConstraint objective;
    bool has_objective = false;
    bool ok = true;

    // Only the first error is logged here; later ones are mostly its consequences, and the ok flag
    // already being false keeps them quiet.
    void error(const std::string& text) {
        if (ok) log_e(text);
        ok = false;
    }
    void unexpected(int ch) {
        in.unget();
        error("c [PBL] error: unexpected character '" + std::string(1, static_cast<char>(ch)) + "' in line " +
              std::to_string(in.line()));
    }
    // A statement reaches the end of the file without its ';'.
    bool unended(const char* what) {
        // Call skip_ws first: trailing white space would otherwise hide the end of the file.
        if (!in.at_end()) return false;
        error(std::string("c [PBL] error: the ") + what + " is not ended by ';' before the end of the file");
        return true;
    }

    // Gives the variable that stands for a product, creating it on first use. Zero comes back only
    // when the numbers have run out, with ok cleared.
    int32_t product_var(std::vector<int32_t> lits) {
        // Sorting makes the order of the factors irrelevant: "x1 ~x3" and "~x3 x1" both become the
        // key {-3, 1} and share one variable.
        std::sort(lits.begin(), lits.end());
        auto [it, inserted] = products.emplace(std::move(lits), 0);
        // Zero marks an entry that has no number yet; real numbers start at 1 or above.
        if (it->second == 0) {
            // Product variables come after the N of the header and stay 32-bit.
            if (next_product_var > INT32_MAX) {
                error("c [PBL] error: variable number too large");
                return 0;
            }
            it->second = static_cast<int32_t>(next_product_var++);
        }
        return it->second;
    }

    // false ends the parse (ok cleared)
    bool read_term(int64_t& coefficient) {
        term_literals.clear();
        // The coefficient is mandatory: a term written as "x1" alone fails here.
        if (!in.integer(coefficient, INT64_MIN, INT64_MAX)) {
            ok = false;
            log_e("error after reading 64bit value. Bigger coefficients cannot be handled yet.");
            return false;
        }
        in.skip_ws();
        // Collects literals until something else begins. For "+2 x1 ~x2 >= 1" the coefficient is
        // 2, term_literals becomes {1, -2}, and the '>' is put back for the caller.
        for (;;) {
            in.skip_ws();
            int ch = in.get();
            // At the end of the text get fails and the loop is left; if a literal was read, the
            // term still counts, and the caller's unended check reports the missing ';'.
            if (!in.good()) break;
            bool negative = false;
            if (ch == '~') {
                negative = true;
                ch = in.get();
                if (!in.good()) break;
            }
            if (ch != 'x') {
                in.unget();
                break;
            }
            int64_t v = 0;
            bool digits = false;
            while (!in.at_end()) {
                const int c = in.peek();
                if (c == EOF || !std::isdigit(c)) break;
                in.get();
                digits = true;
                v = v * 10 + (c - '0');
                // Tested after each digit, so v never exceeds INT32_MAX before the next
                // multiplication and cannot overflow 64 bits.
                if (v > INT32_MAX) {
                    error("c [PBL] error: variable number too large");
                    return false;
                }
            }
            if (!digits || v == 0) {
                error("c [PBL] error: variable number expected after x");
                return false;
            }
            // A name is read whole: x01 and x1y are no x1.
            const int next = in.at_end() ? EOF : in.peek();
            // Looks back by the length of v without leading zeros, plus one. After "x1" that is
            // the 'x'; after "x01" v is 1 and the character found is '0', so the name is refused.
            // The name must also be followed by white space, ';', '=', '>' or the end, so "x1+2"
            // is refused too.
            if (in.text()[in.position() - static_cast<size_t>(std::to_string(v).size()) - 1] != 'x' ||
                (next != EOF && !std::isspace(next) && next != ';' && next != '=' && next != '>')) {
                error("c [PBL] error: a variable name that is not x and a number in line " +
                      std::to_string(in.line()));
                return false;
            }
            // The header's count numbers the stand-in variables after it: a
            // variable above it would be taken for one of them.
            if (v > n_vars) {
                error("c [PBL] error: variable x" + std::to_string(v) + " above the header's #variable= " +
                      std::to_string(n_vars) + " in line " + std::to_string(in.line()));
                return false;
            }
            term_literals.push_back(negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v));
        }
        if (term_literals.empty()) {
            error("c [PBL] error: term without a literal");
            return false;
        }
        return true;
    }

    void next_after_term(bool& end, char end1, char end2, char end3) {
        in.skip_ws();
        const int ch = in.get();
        if (!in.good() && ch == EOF) {
            end = true;
            return;
        }
        if (ch == end1 || ch == end2 || ch == end3) {
            if (end1 != ';' || ch != ';') in.unget();
            end = true;
            return;
        }
        if (ch == '+' || ch == '-' || std::isdigit(ch)) in.unget();
    }

    // Expects "min:" to be consumed already. The has_objective flag is set even for an objective
    // without terms.
    void read_objective() {
        has_objective = true;
        literals.clear();
        coefficients.clear();
        for (;;) {
            in.skip_ws();
            if (unended("objective")) return;
            if (in.peek() == ';') {  // an objective without terms
                in.get();
                break;
            }
            int64_t c;
            if (!read_term(c)) return;
            // A term with coefficient 0 is dropped before product_var is called, so it creates no
            // variable.
            if (c != 0) {
                // The objective holds positive variables only. A single negated literal such as
                // ~x3 goes through product_var as the one-factor product {-3} and gets a variable
                // of its own, whereas read_constraint uses it directly.
                if (term_literals.size() == 1 && term_literals[0] > 0)
                    literals.push_back(term_literals[0]);
                else
                    literals.push_back(product_var(term_literals));
                coefficients.push_back(c);
            }
            in.skip_ws();
            if (unended("objective")) return;
            const int ch = in.get();
            if (ch == ';') break;
            // A sign or digit belongs to the next coefficient, so it is put back for read_term.
            if (ch == '+' || ch == '-' || std::isdigit(ch)) {
                in.unget();
            } else {
                unexpected(ch);
                return;
            }
        }
        std::vector<WeightedLit> wl;
        for (size_t i = 0; i < literals.size(); ++i) wl.emplace_back(literals[i], coefficients[i]);
        // Only the terms come from the file; comparator and bounds are fixed values here.
        objective = PBConstraint(wl, Comparator::LEQ, 0, 0);
    }

    // Reads the terms, the operator, the bound or bounds and the ';' in that order. The constraint
    // is stored only after all of it was accepted, so an early return adds nothing.
    void read_constraint() {
        literals.clear();
        coefficients.clear();
        bound1 = bound2 = 0;
        for (;;) {
            int64_t c;
            if (!read_term(c)) return;
            literals.push_back(term_literals.size() == 1 ? term_literals[0] : product_var(term_literals));
            coefficients.push_back(c);
            in.skip_ws();
            if (unended("constraint")) return;
            const int ch = in.get();
            // The operator is only recognised here and put back, because '>' still needs its
            // second character checked below.
            if (ch == '=' || ch == '>' || ch == 'B') {
                in.unget();
                break;
            }
            if (ch == ';') {
                error("c [PBL] error: the constraint is ended by ';' before its operator");
                return;
            }
            if (ch == '+' || ch == '-' || std::isdigit(ch)) {
                in.unget();
            } else {
                unexpected(ch);
                return;
            }
        }
        in.skip_ws();
        const int op = in.get();
        bool two_bounds = false;
        if (op == '=') {
            comparator = Comparator::BOTH;
        } else if (op == '>' && in.peek() == '=') {
            in.get();
            comparator = Comparator::GEQ;
        } else if (op == 'B') {
            comparator = Comparator::BOTH;
            two_bounds = true;
        } else {
            error("c [PBL] error: expected one of the operators =, >= and B");
            return;
        }
        int64_t b = 0;
        if (!in.integer(b, INT64_MIN, INT64_MAX)) {
            error("error after reading 64bit value. Bigger coefficients cannot be handled yet.");
            return;
        }
        // With '=' the one number serves as both bounds; B overwrites bound2 with its second
        // number.
        bound1 = bound2 = b;
        if (two_bounds && !in.integer(bound2, INT64_MIN, INT64_MAX)) {
            error("error after reading 64bit value. Bigger coefficients cannot be handled yet.");
            return;
        }
        in.skip_ws();
        if (unended("constraint")) return;
        if (in.get() != ';') {
            in.unget();
            error("c [PBL] error: ';' expected after the bound");
            return;
        }
        std::vector<WeightedLit> wl;
        for (size_t i = 0; i < literals.size(); ++i) wl.emplace_back(literals[i], coefficients[i]);
        // The third argument is the upper bound and the fourth the lower one. So "B 2 1" stands
        // for a sum of at least 1 and at most 2, with the upper bound written first.
        switch (comparator) {
            case Comparator::GEQ: constraints.emplace_back(wl, Comparator::GEQ, 0, bound1); break;
            case Comparator::BOTH: constraints.emplace_back(wl, Comparator::BOTH, bound1, bound2); break;
            case Comparator::LEQ: constraints.emplace_back(wl, Comparator::LEQ, bound1, 0); break;
        }
    }

    // A byte order mark or a NUL byte: not read.
    bool layout_readable() {
        // Works on the raw text before any character is consumed. The messages therefore use
        // line_of with an offset, since the reader's own position is still 0.
        const std::string& t = in.text();
        if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            error("c [PBL] error: the file starts with a byte order mark");
            return false;
        }
        const size_t nul = t.find('\0');
        if (nul != std::string::npos) {
            error("c [PBL] error: a NUL byte in line " + std::to_string(in.line_of(nul)) + ": the file is not text");
            return false;
        }
        // Blanks are spaces and tabs; a form feed or another control character is no blank.
        for (size_t i = 0; i < t.size(); ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
                error("c [PBL] error: the control character " + std::to_string(c) + " in line " +
                      std::to_string(in.line_of(i)));
                return false;
            }
        }
        return true;
    }

    void parse() {
        if (!layout_readable()) {
            log_e("c error during parsing .. stoped");
            return;
        }
        // header
        if (in.get() != '*') {
            in.unget();
            error("c [PBL] error: header line with the numbers of variables and constraints expected");
            log_e("c error during parsing .. stoped");
            return;
        }
        // The header is its line alone: nothing after it on the line is read as a statement.
        std::istringstream head(in.rest_of_line());
        int64_t vars = 0, cons = 0;
        std::string vars_label, cons_label;
        // Extraction splits at white space, so a blank is needed after each label: "#variable= 5"
        // is read, "#variable=5" is a single word and fails.
        const bool header = static_cast<bool>(head >> vars_label >> vars >> cons_label >> cons) &&
                            vars_label == "#variable=" && cons_label == "#constraint=" && vars <= INT32_MAX &&
                            cons <= INT32_MAX;
        if (header) {
            n_vars = static_cast<int32_t>(vars);
            n_constraints = static_cast<int32_t>(cons);
        }
        if (!header || n_vars < 0 || n_constraints < 0) {
            error("c [PBL] error: header line with the numbers of variables and constraints expected");
            log_e("c error during parsing .. stoped");
            return;
        }
        {
            std::istringstream& rest = head;
            std::string label;
            // Words other than "#product=" are passed over. With "#product= 5 size= 13" the two
            // counts become 5 and 13; the word between them must be present, but its text is not
            // compared.
            while (rest >> label) {
                if (label == "#product=") {
                    // Both numbers must be there: a missing one is no 0.
                    int64_t p = 0, s = 0;
                    std::string size_label;
                    if (!(rest >> p) || p < 0 || p > INT32_MAX || !(rest >> size_label) || !(rest >> s) || s < 0 ||
                        s > INT32_MAX) {
                        error("c [PBL] error: header line with the number of products and their size expected");
                        log_e("c error during parsing .. stoped");
                        return;
                    }
                    n_products = static_cast<int32_t>(p);
                    product_size = static_cast<int32_t>(s);
                }
            }
        }
        // The header text was taken up to its line end; this steps over the line end itself.
        in.discard_line();
        // With "#variable= 5" the first product variable is 6. The counter has 64 bits, so that a
        // count of INT32_MAX gives 2^31, which product_var can refuse, instead of overflowing.
        next_product_var = static_cast<int64_t>(n_vars) + 1;
        // comments
        while (ok && in.good()) {
            in.skip_ws();
            if (in.peek() != '*') break;
            in.discard_line();
        }
        // the objective, once, then the constraints
        int32_t count = 0;
        // Lines count from 1, so 0 means that no objective has been read yet.
        size_t objective_line = 0;
        while (ok && in.good()) {
            in.skip_ws();
            if (in.at_end()) break;
            // The objective may stand before, between or after the constraints.
            if (in.peek() == 'm') {
                read_min(objective_line);
                continue;
            }
            read_constraint();
            // Counts statements from the file only; the objective and the definitions added below
            // stay out of the comparison with the header.
            if (ok) ++count;
        }
        if (ok) {
            // A wrong count in the header is only logged: ok stays true and the constraints are
            // returned.
            if (count != n_constraints) log_e("c warning: number of constraints header dismatch");
            // Ties each product variable y to its literals in both directions. The map is walked
            // in the order of its keys, so the definitions follow the literals, not the numbers of
            // the variables.
            for (const auto& [lits, y] : products) {
                const int64_t k = static_cast<int64_t>(lits.size());
                std::vector<WeightedLit> def;
                def.emplace_back(-y, 1);
                for (int32_t l : lits) def.emplace_back(l, 1);
                // If all k literals are true, y must be true. For y = x6 and the product x1 x2
                // this is ~x6 + x1 + x2 <= 2: with x1 and x2 true, ~x6 has to be false.
                constraints.emplace_back(def, Comparator::LEQ, k, 0);
                for (int32_t l : lits) {
                    // If y is true, each literal must be true: x6 + ~x1 <= 1 and x6 + ~x2 <= 1.
                    std::vector<WeightedLit> imp{WeightedLit(y, 1), WeightedLit(-l, 1)};
                    constraints.emplace_back(imp, Comparator::LEQ, 1, 0);
                }
            }
        } else {
            log_e("c [PBL] error in line " + std::to_string(in.line()));
            log_e("c error during parsing .. stoped");
        }
    }

    void read_min(size_t& objective_line) {
        // Taken before the statement is read, as the position may be lines further on when a
        // message needs it.
        const size_t line = in.line();
        in.get();
        // Separate declarators are evaluated from left to right, so the three reads keep the order
        // of the text. No blank is skipped: "min :" is refused just like "max:".
        const int a = in.get(), b = in.get(), c = in.get();
        if (a != 'i' || b != 'n' || c != ':') {
            error("c [PBL] error: only a min: objective is accepted");
            return;
        }
        // A second objective would silently replace the first.
        if (objective_line != 0) {
            error("c [PBL] error: a second objective (min:) in line " + std::to_string(line) +
                  "; the objective is in line " + std::to_string(objective_line));
            return;
        }
        objective_line = line;
        read_objective();
    }
};

}  // namespace

// A failed call changes nothing but ok. The variable count, the flag and the objective keep what
// an earlier call left in them, so test is_ok() before using them.
std::vector<PBConstraint> PBParser::parse_file(const std::string& file_name) {
    ok = true;
    std::ifstream file;
    // If holds_nul is true the stream stays closed and the call fails like any other open. Binary
    // mode keeps CR bytes and makes the size below match what is read.
    if (!bh::holds_nul(file_name)) file.open(file_name, std::ios::binary);
    if (!file.is_open()) {
        // a file that cannot be opened is a failed parse, not an empty problem
        log_e("error opening input file " + file_name);
        ok = false;
        return {};
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // tellg returns -1 on failure. That has to be caught before the cast to size_t, which would
    // turn it into a huge number.
    if (size < 0 || !bh::sys::can_reserve(static_cast<size_t>(size) * 2 + 4096)) {
        log_e("error opening input file " + file_name);
        ok = false;
        return {};
    }
    // The buffer starts out filled with NUL bytes, so a read that delivers less than expected
    // leaves some behind, and layout_readable refuses the text.
    std::string text(static_cast<size_t>(size), '\0');
    file.read(text.data(), size);
    ParseState st(std::move(text));
    st.parse();
    ok = st.ok;
    if (!ok) return {};
    max_var_id = st.n_products != 0 ? static_cast<int64_t>(st.n_vars) + st.n_products : st.n_vars;
    has_objective = st.has_objective;
    if (has_objective) obj_constraint = st.objective;
    // The move is spelled out because return does not move a member of a local object by itself;
    // the vector would be copied.
    return std::move(st.constraints);
}

}  // namespace PBL
