/*
 * Turns DIMACS CNF text and solution text, read one character at a time, into clause literals and
 * variable values. init_cnf and init_slt rewind the position, have the input record load its text
 * and hand over to parse_dimacs or parse_solution, which log the outcome of the scanning functions
 * they call inside a profiling scope. The scanners and their helpers share one position and pass
 * the current character by reference, so the character that ended a number is already consumed and
 * waits in ch. An error that ends a scan goes through fail, which keeps the message for the log.
 * Literals and values are stored while reading and not taken back on failure.
 */
#include "sat/cdst/front/front_reader.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "framework/clock.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "base/message_ring.h"
#include "base/parse_position.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/front/solver.h"

namespace cdst {

namespace {

constexpr auto unit = bh::logs::unit_cdst;

// The scan tells two input kinds apart: 0 does not hold the clauses to the header's numbers, 3
// demands exact spacing in the header. Any other value gets free spacing but must still match the
// declared variables and clauses.
constexpr uint8_t relaxed = 0;
constexpr uint8_t strict_layout = 3;

bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }
// std::isspace is defined for unsigned char values and EOF, hence the cast. It accepts line ends
// as well as blanks and tabs, so a loop over it can run across lines.
bool is_c_space(int ch) { return ch != 0 && std::isspace(static_cast<unsigned char>(ch)); }

// Runs its scope inside the engine's profile module "parse".
class parse_scope {
public:
    // Keeps a plain pointer, so the solver's engine must outlive the scope. Without an engine both
    // the start and the stop are skipped.
    explicit parse_scope(cd_solver& solver) : internal_(solver.get_internal().get()) {
        if (internal_) internal_->profiles.start_profiling_module(profile_module::parse);
    }
    // Runs on early returns too, which keeps start and stop paired whichever way the parse ends.
    ~parse_scope() {
        if (internal_) internal_->profiles.stop_profiling_module(profile_module::parse);
    }
    parse_scope(const parse_scope&) = delete;
    parse_scope& operator=(const parse_scope&) = delete;

private:
    InternalState* internal_;
};

}  // namespace

// Without an input record text_ stays null, and next_char then reports the end of the text.
// position_ holds the address of the member line_text_, so it is tied to this one object.
Parser::Parser(cd_solver& solver, std::shared_ptr<bh::sat::cnf_parser> input)
    : solver_(solver), input_(std::move(input)) {
    if (!input_) return;
    text_ = &input_->get_cnf_text();
    position_.line_data = &line_text_;
    position_.line_begin = 0;
    position_.line_number = 1;
}

Parser::~Parser() {
    if (input_) input_->clear_text();
}

// Rewinds for a new text. The old message and the copied line are dropped too, so that a later log
// line cannot show those of an earlier read. text_ is left alone; the callers set it.
void Parser::prepare_position() {
    bh::parse_position& p = position_;
    p.line_begin = 0;
    p.pos_in_line = 0;
    p.line_number = 0;
    if (p.line_data) p.line_data->clear();
    p.error_text.clear();
    p.line_number = 1;
}

// Returns 0 at the end of the text; a NUL byte inside the text looks the same to the callers. The
// cast keeps bytes above 127 positive.
int Parser::next_char() {
    bh::parse_position& p = position_;
    if (!text_ || p.line_begin >= text_->size()) return 0;
    const int ch = static_cast<unsigned char>((*text_)[p.line_begin++]);
    // Reading the newline already moves the position to the next line: in "c\np" the '\n' at
    // offset 1 sets both line_begin and pos_in_line to 2.
    if (ch == '\n') {
        ++p.line_number;
        p.pos_in_line = p.line_begin;
    }
    return ch;
}

// The result is false in every case, so a caller can report and leave in one return statement.
bool Parser::fail(const char* text) {
    position_.error_text = text ? text : "";
    // The line of the failure, for the report.
    line_text_.clear();
    if (text_) {
        // After a final '\n' pos_in_line equals the text size, which gives an empty line. The cap
        // matters because assign throws for a start beyond the end.
        const size_t start = position_.pos_in_line < text_->size() ? position_.pos_in_line : text_->size();
        size_t end = text_->find('\n', start);
        if (end == std::string::npos) end = text_->size();
        line_text_.assign(*text_, start, end - start);
    }
    return false;
}

// previous serves the message alone. On success ch holds the last character of expected, so the
// caller has to read the next one itself.
bool Parser::expect_text(const char* expected, int previous, int& ch) {
    for (const char* e = expected; *e; ++e) {
        ch = next_char();
        if (ch != *e) {
            if (*e == ' ') return fail(bh::format_message_cstr("{%c} - expected space after <%c>", ch, previous));
            return fail(bh::format_message_cstr("{%c} - expected <%c> after <%c>", ch, *e, previous));
        }
        previous = *e;
    }
    return true;
}

// Expects the first digit in ch and leaves the first character after the number there for the
// caller to judge. value is written on success only.
bool Parser::parse_header_number(int& ch, uint32_t& value, const char* name) {
    if (!is_digit(ch)) return fail(bh::format_message_cstr("{%c} - is not digit", ch));
    uint32_t res = static_cast<uint32_t>(ch - '0');
    while (is_digit(ch = next_char())) {
        const uint32_t d = static_cast<uint32_t>(ch - '0');
        // Tested before the multiplication, to keep the value within 2147483647. With res at
        // 214748364 a digit 7 passes, since 2147483640 is not above 2147483640; a digit 8 is
        // refused, since 2147483640 is above 2147483639.
        if (res > 214748364u || res * 10 > 2147483647u - d)
            return fail(bh::format_message_cstr("{%c} - too large <%s> in header", ch, name));
        res = res * 10 + d;
    }
    value = res;
    return true;
}

// Takes the first character in ch and leaves the delimiter there on success: "-12 0" gives lit -12
// and a space in ch. A 'c' counts as a delimiter, so the caller must handle a comment that starts
// right after the number.
bool Parser::parse_literal(int& ch, int32_t& lit, uint32_t& max_var, uint8_t strictness) {
    if (ch == 'a') return fail("expected not 'a'");
    bool negative = false;
    if (ch == '-') {
        negative = true;
        ch = next_char();
        if (!is_digit(ch)) return fail(bh::format_message_cstr("{%c} - expected digit after '-'", ch));
    } else if (!is_digit(ch)) {
        return fail(bh::format_message_cstr("{%c} - expected digit or '-'", ch));
    }
    int32_t res = ch - '0';
    while (is_digit(ch = next_char())) {
        const int32_t d = ch - '0';
        // Bounding the magnitude here keeps the negation below within int32_t; -2147483648 is
        // refused as too large.
        if (res > 214748364 || res * 10 > 2147483647 - d)
            return fail(bh::format_message_cstr("{%c} - literal too large (%d)", ch, res));
        res = res * 10 + d;
    }
    // Drops one carriage return, so that "0\r\n" ends like "0\n".
    if (ch == '\r') ch = next_char();
    const int32_t signed_lit = negative ? -res : res;
    if (ch != 'c' && ch != ' ' && ch != '\t' && ch != '\n' && ch != 0)
        return fail(bh::format_message_cstr("expected white space after <%d>. Symbol: <%c>", signed_lit, ch));
    // With a bound of 5, literal -7 is an error unless the input is relaxed; then max_var rises to
    // 7, and parse_dimacs later hands that number to the store.
    if (static_cast<uint32_t>(res) > max_var) {
        if (strictness != relaxed)
            return fail(bh::format_message_cstr("literal <%d> exceeds maximum variable <%d>", signed_lit,
                                                static_cast<int>(max_var)));
        max_var = static_cast<uint32_t>(res);
    }
    lit = signed_lit;
    return true;
}

bool Parser::init_cnf() {
    if (!input_) return false;
    prepare_position();
    text_ = &input_->get_cnf_text();
    if (!input_->load_screened_cnf_data()) {
        BH_LOG(bh::logs::warning, unit, "Unable to read all data from file: <%s>", input_->get_cnf_file_name());
        return false;
    }
    // A layout the readers do not share is refused, and named after a failed read too.
    const bool ok = parse_dimacs();
    const bool refused = input_->layout_refused();
    return ok && !refused;
}

// Reads on from the current position without rewinding; init_cnf does that beforehand.
bool Parser::parse_dimacs() {
    if (!input_) return false;
    parse_scope scope(solver_);
    text_ = &input_->get_cnf_text();
    uint32_t max_var = 0, clause_count = 0;
    const bool ok = parse_dimacs_non_profiled(max_var, clause_count);
    const std::shared_ptr<bh::sat::cnf_storage> store = input_->get_cnf_storage();
    if (ok && store) {
        // Set after the whole text is read, because relaxed input may have raised max_var above
        // the header's number. clause_count is still the declared number, not the number of
        // clauses read.
        store->set_variable_count(max_var);
        store->set_clause_count(clause_count);
        std::string message;
        if (!store->check_header_counts(message)) {
            BH_LOG(bh::logs::warning, unit, "DIMACS format parsing warning: %s", message);
            return false;
        }
        return true;
    }
    BH_LOG(bh::logs::error, unit, "Parsing error in file: <%s> __ Info: %s", input_->get_cnf_file_name(),
           position_.get_error_text(false));
    return false;
}

bool Parser::parse_dimacs_non_profiled(uint32_t& max_var, uint32_t& clause_count) {
    const std::shared_ptr<bh::sat::cnf_storage> store = input_->get_cnf_storage();
    if (!store) return false;
    const uint8_t strictness = input_->get_input_kind();
    const bool strict = strictness == strict_layout;
    const bool is_relaxed = strictness == relaxed;
    const uint64_t start = bh::now_us();
    int ch = 0;

    // Header comments, then the header line.
    for (;;) {
        ch = next_char();
        // Lets blank lines and indentation pass before a comment or the header. Strict input must
        // have its 'c' or 'p' directly at the start of the line.
        if (!strict)
            while (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') ch = next_char();
        if (ch == 'c') {
            while ((ch = next_char()) != '\n')
                if (ch == 0) return fail("unexpected end-of-file in header comment");
            continue;
        }
        if (ch != 'p') return fail("expected <c> or <p>");
        break;
    }
    // The strict form takes single spaces and a bare newline: "p cnf 3 2\n" passes, while the same
    // line ending in "\r\n" is refused.
    if (strict) {
        if (next_char() != ' ') return fail("expected space after 'p'");
        if (next_char() != 'c') return fail("expected 'c' after 'p '");
        if (!expect_text("nf ", 'c', ch)) return false;
        ch = next_char();
        if (!parse_header_number(ch, max_var, "<max-var>")) return false;
        if (ch != ' ')
            return fail(bh::format_message_cstr("expected ' ' after 'p cnf %d'", static_cast<int>(max_var)));
        ch = next_char();
        if (!is_digit(ch))
            return fail(bh::format_message_cstr("expected digit after 'p cnf <%d> '", static_cast<int>(max_var)));
        if (!parse_header_number(ch, clause_count, "<num-clauses>")) return false;
        if (ch != '\n')
            return fail(bh::format_message_cstr("expected new-line after 'p cnf %d %d'", static_cast<int>(max_var),
                                                static_cast<int>(clause_count)));
    } else {
        ch = next_char();
        if (ch != ' ' && ch != '\t') return fail("expected white space after 'p'");
        while (ch == ' ' || ch == '\t') ch = next_char();
        if (ch != 'c') return fail("expected 'c' after 'p '");
        if (next_char() != 'n') return fail("expected 'n' after 'p c'");
        if (next_char() != 'f') return fail("expected 'f' after 'p cn'");
        ch = next_char();
        // Since is_c_space also takes '\n', the numbers of this free form may stand on later
        // lines.
        if (!is_c_space(ch)) return fail("expected space after 'p cnf'");
        while (is_c_space(ch)) ch = next_char();
        if (!is_digit(ch)) return fail("expected digit after 'p cnf '");
        if (!parse_header_number(ch, max_var, "<max-var>")) return false;
        if (!is_c_space(ch))
            return fail(bh::format_message_cstr("expected space after 'p cnf %d'", static_cast<int>(max_var)));
        while (is_c_space(ch)) ch = next_char();
        if (!is_digit(ch))
            return fail(bh::format_message_cstr("expected digit after 'p cnf %d '", static_cast<int>(max_var)));
        if (!parse_header_number(ch, clause_count, "<num-clauses>")) return false;
        while (ch != '\n' && (ch == '\r' || is_c_space(ch))) ch = next_char();
        // The loop above has to stop at the first newline, which is_c_space would otherwise skip.
        // A text that ends right after the header fails here, as the newline is required even with
        // no clauses.
        if (ch != '\n')
            return fail(bh::format_message_cstr("expected new-line after 'p cnf %d %d'", static_cast<int>(max_var),
                                                static_cast<int>(clause_count)));
    }

    // Room for four literals per declared clause; a header cannot ask for
    // more entries than the text can hold (one digit and a separator each).
    if (!is_relaxed) {
        // The product is formed in 64 bits because four times the largest count does not fit in
        // 32. For 1000 declared clauses and a text of 600 bytes the request is min(4000, 301) =
        // 301 entries. If that much cannot be reserved, reading goes on without it.
        const uint64_t wanted = std::min<uint64_t>(4ull * clause_count, text_->size() / 2 + 1);
        if (bh::sys::can_reserve(wanted * sizeof(int32_t))) store->reserve_input_lits(wanted);
    }

    // Clauses.
    uint32_t counter = 0;
    // The literal stored last. 0 means that no clause is open, which also holds before the first
    // clause.
    int32_t lit = 0;
    for (;;) {
        ch = next_char();
        if (ch == 0) break;
        if (ch == '\n' || ch == ' ' || ch == '\t' || ch == '\r') continue;
        if (ch == 'c') {
            // Such a comment may also sit inside an open clause, because lit keeps its value. It
            // may end with the text, unlike a comment that follows a literal on the same line.
            while ((ch = next_char()) != '\n' && ch != 0) {
            }
            if (ch == 0) break;
            continue;
        }
        // Where a clause would start, a '%' ends the clauses (old benchmark
        // files close theirs with a "%" line and a lone 0).
        if (ch == '%' && lit == 0) break;
        if (!parse_literal(ch, lit, max_var, strictness)) return false;
        if (ch == 'c') {
            while ((ch = next_char()) != '\n')
                if (ch == 0) return fail("unexpected end-of-file in comment");
        }
        // The closing 0 is stored like any literal, so each clause in the store is followed by its
        // 0.
        store->add_int(lit);
        if (lit == 0) {
            // With 2 declared clauses, the third 0 finds counter at 2 and fails with parsed = 3. A
            // lone 0 is an empty clause and counts as one.
            if (!is_relaxed && counter == clause_count)
                return fail(bh::format_message_cstr("too many clauses (parsed = %d)", static_cast<int>(counter + 1)));
            ++counter;
        }
        if (ch == 0) break;
    }
    if (lit != 0) return fail("last clause without terminating '0'");
    if (!is_relaxed && counter < clause_count) return fail("clause missing");
    BH_LOG(bh::logs::info, unit, "parsed <%d> clauses in <%s> process time", static_cast<int>(counter),
           bh::format_duration(bh::now_us() - start));
    return true;
}

bool Parser::init_slt() {
    if (!input_) return false;
    prepare_position();
    text_ = &input_->get_solution_text();
    if (!input_->load_slt_data()) {
        BH_LOG(bh::logs::warning, unit, "Unable to read all data from Solution (witness) file: <%s>",
               input_->get_solution_file_name());
        return false;
    }
    return parse_solution();
}

bool Parser::parse_solution() {
    if (!input_) return false;
    parse_scope scope(solver_);
    text_ = &input_->get_solution_text();
    const bool ok = parse_solution_non_profiled();
    if (!ok)
        BH_LOG(bh::logs::error, unit, "Parsing solution error in file: <%s> __ Info: %s",
               input_->get_solution_file_name(), position_.get_error_text(false));
    return ok;
}

bool Parser::parse_solution_non_profiled() {
    External& external = *solver_.get_external();
    std::vector<int8_t>& table = external.solution_table;
    // Indexed by variable, hence the extra slot for 0. resize zeroes just the slots it adds;
    // entries already there keep their values, and nonzero means that the variable has its value.
    table.resize(static_cast<size_t>(external.max_var) + 1, 0);
    size_t count = 0;
    // The successful exit, shared by the places where the values may end. The test of max_var
    // avoids a division by zero; 3 values for 4 variables are logged as 75.00%.
    const auto finish = [&]() {
        const double share = external.max_var ? 100.0 * static_cast<double>(count) / external.max_var : 0.0;
        BH_LOG(bh::logs::info, unit, "Parsed <%zd> solution values %.2f%%", static_cast<ptrdiff_t>(count), share);
        return true;
    };

    // Comment lines, then the status line.
    int ch = 0;
    for (;;) {
        ch = next_char();
        if (ch == 0) return fail("missing 's' line");
        if (ch == 'c') {
            while ((ch = next_char()) != '\n')
                if (ch == 0) return fail("unexpected end-of-file in comment");
            continue;
        }
        if (ch == 's') break;
        return fail("expected 'c' or 's'");
    }
    next_char();
    std::string word;
    for (;;) {
        ch = next_char();
        if (ch == 0) break;
        // The delimiter goes into word as well, as in "SATISFIABLE\n", so the test below searches
        // for the status instead of comparing for equality.
        word.push_back(static_cast<char>(ch));
        if (ch == ' ' || ch == '\r' || ch == '\n') break;
    }
    if (word.find("SATISFIABLE") == std::string::npos && word.find("OPTIMUM_FOUND") == std::string::npos)
        return fail("");
    if (ch != '\n') {
        ch = next_char();
        while (ch == ' ' || ch == '\r') ch = next_char();
        if (ch != '\n') position_.error_text = "expected new line after 's SATISFIABLE'";
    }

    // Value lines.
    for (;;) {
        ch = next_char();
        if (ch != 'v') return fail("expected 'v' at start-of-line");
        ch = next_char();
        // A missing space does not stop the read: ch stays the first character of the value, so
        // "v1 -2 0" yields the same values as "v 1 -2 0".
        if (ch != ' ') position_.error_text = "expected ' ' after 'v'";
        else ch = next_char();
        bool first = true;
        bool any = false;
        for (;;) {
            bool skipped = false;
            while (ch == ' ' || ch == '\t') {
                ch = next_char();
                skipped = true;
            }
            if (ch == '\n' && (skipped || !first)) break;
            // A 0 closes the list, and the text after it is not read. The text may also end at
            // this point without one.
            if (ch == 0 || ch == '0') return finish();
            int32_t value = 0;
            uint32_t scratch = 0;
            // scratch is a throwaway bound: relaxed raises it rather than refusing, so a variable
            // is not checked against the solver's range here.
            if (!parse_literal(ch, value, scratch, relaxed)) return false;
            if (ch == 'c') return fail("unexpected comment");
            // Reached by "-0"; a plain 0 was caught before the call.
            if (value == 0) return finish();
            const int32_t v = value < 0 ? -value : value;
            // A variable given twice is refused even when both signs agree. The size test keeps
            // the index in range, so variables beyond the table skip the check for repeats.
            if (static_cast<size_t>(v) < table.size() && table[static_cast<size_t>(v)] != 0)
                return fail(bh::format_message_cstr("variable <%d> occurs twice", v));
            external.set_solution_value(v, value > 0 ? 1 : -1);
            ++count;
            any = true;
            first = false;
            // Without a closing 0 the list goes on, and the next line must start with 'v' again.
            if (ch == '\n') break;
            if (ch == 0) return finish();
        }
        // A 'v' line that holds nothing but blanks ends the list as a 0 would.
        if (!any) return finish();
    }
}

}  // namespace cdst
