/*
 * Reads a DIMACS CNF text into the parser's clause store and supplies the names and version the
 * algorithm reports. parse_input picks the reader: the parser's own one or parse_dimacs, which
 * wraps parse_dimacs_inner, reports its failure and releases the text. The inner reader passes
 * through three stages, the lines before the header, the header itself and the clause body, and
 * hands each literal to the store as it is read, with 0 closing a clause. How strict it is depends
 * on the input kind held by the parser. Line and message of a failure stay in position_.
 */
#include <cstdint>
#include <string>

#include "base/scan_chars.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/timer.h"
#include "model/cnf_parser.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {

// Compared with the parser's input kind. Strict wants a single space between header fields and no
// empty line before the header; relaxed drops the header's limits on variables and clauses.
// Another kind lies between the two: runs of blanks and tabs pass, yet the header's limits hold.
constexpr uint8_t mode_relaxed = 1;
constexpr uint8_t mode_strict = 3;

using bh::is_blank;
using bh::is_digit;

}  // namespace

ksat_algorithm_impl::ksat_algorithm_impl() { short_name_ = "KSAT"; }

const char* ksat_algorithm_impl::get_name() const { return "Ksat - CDCL SAT Solver"; }
const char* ksat_algorithm_impl::get_version() const { return "3.0.3"; }
const char* ksat_algorithm_impl::get_notice() const { return "Part of the tesmire optimisation engine."; }

// The kis:: prefix is needed: without it the name would find this member first and the call would
// recurse.
void ksat_algorithm_impl::register_params(bh::store::i_param_manager& manager) { kis::register_params(manager); }

// line_begin serves as the byte offset of the next character, not as the start of a line. At the
// end the offset stays put, so further calls keep giving 0; a 0 byte inside the text looks the
// same to the caller but is stepped over.
char ksat_algorithm_impl::read_char() noexcept {
    if (position_.line_begin >= text_size_) return 0;
    const char c = text_[position_.line_begin++];
    if (c == '\n') ++position_.line_number;
    return c;
}

bool ksat_algorithm_impl::parse_input() {
    if (!cnf_parser_ || input_cnf_file_.empty()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Input CNF file name is empty");
        return false;
    }
    cnf_parser_->set_cnf_file_name(input_cnf_file_);
    BH_LOG(bh::logs::notice, bh::logs::unit_ksat,
           "------------------------------ [SECTION = parsing] ------------------------------");
    bh::events::timer t;
    t.start();
    // With ksat.univ_cnf_parser_use at its default, true, parse_cnf_data runs and the state
    // machine below is not entered. The timer stops before the result is looked at, so a failed
    // read has its duration logged too.
    const bool ok = read_bool(params::univ_cnf_parser_use) ? cnf_parser_->parse_cnf_data() : parse_dimacs();
    const int64_t us = t.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Parsing is finished. Parsing duration = %s",
           bh::format_duration(static_cast<uint64_t>(us)));
    if (!ok) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Parsing DIMACS file failed: <%s>", input_cnf_file_);
        return false;
    }
    cnf_parser_->check_input_data_format(bh::sat::input_sat_format::cnf, "KSAT");
    return cnf_parser_->final_check();
}

bool ksat_algorithm_impl::parse_dimacs() {
    if (!cnf_parser_) return false;
    bool ok = parse_dimacs_inner();
    const std::shared_ptr<bh::sat::cnf_storage> store = cnf_parser_->get_cnf_storage();
    // A layout the readers do not share is refused, and named after a failed read too.
    if (cnf_parser_->layout_refused() && ok && store) {
        position_.error_text = cnf_parser_->layout_fault_text();
        // text_ points into the string that clear_text drops, so pointer and size are reset along
        // with it. The normal exit below does the same; a new early return must too, or read_char
        // would use a stale pointer.
        cnf_parser_->clear_text();
        text_ = nullptr;
        text_size_ = 0;
        return false;
    }
    if (!ok || !store) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Parsing error in file: <%s> __ Info: %s",
               cnf_parser_->get_cnf_file_name(), position_.get_error_text(true));
    } else {
        std::string message;
        // A failed count check leaves ok untouched: the message is logged as a warning and kept in
        // position_, and the formula is still used.
        if (!store->check_header_counts(message)) {
            position_.error_text = message;
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "DIMACS format parsing warning: %s", message);
        }
    }
    cnf_parser_->clear_text();
    text_ = nullptr;
    text_size_ = 0;
    return ok && store;
}

bool ksat_algorithm_impl::parse_dimacs_inner() {
    position_.reset();
    text_ = nullptr;
    text_size_ = 0;
    if (!cnf_parser_) return false;
    if (!cnf_parser_->load_screened_cnf_data(true)) {
        // The grammar's refusal is the error of the read.
        position_.error_text = cnf_parser_->layout_fault_text();
        position_.line_number = cnf_parser_->layout_fault_line();
        return false;
    }
    const std::shared_ptr<bh::sat::cnf_storage> store = cnf_parser_->get_cnf_storage();
    if (!store) return false;
    // A reference, not a copy: the reader walks the parser's own string, which must stay unchanged
    // until parse_dimacs clears it after the read.
    const std::string& text = cnf_parser_->get_cnf_text();
    text_ = text.data();
    text_size_ = text.size();
    position_.line_number = 1;
    const uint8_t mode = cnf_parser_->get_input_kind();
    const bool strict = mode == mode_strict;
    const bool relaxed = mode == mode_relaxed;

    // Cursor and line count live in locals while reading.
    const char* const data = text_;
    const uint64_t size = text_size_;
    uint64_t pos = 0;
    uint64_t line = 1;
    auto next = [&]() noexcept -> char {
        // The end is not consumed, so the caller may ask again and still get 0. The line count
        // rises as the new-line is read, which means that afterwards it names the following line.
        if (pos >= size) return 0;
        const char c = data[pos++];
        line += (c == '\n');
        return c;
    };
    auto sync = [&]() noexcept {
        position_.line_begin = pos;
        position_.line_number = line;
    };
    // An error; a new-line that caused it is not counted in the report.
    auto fail = [&](const char* message, char cause = 0) noexcept {
        if (cause == '\n' && line > 1) --line;
        sync();
        position_.error_text = message;
        return false;
    };
    // For messages built at run time. It has no cause argument, so a caller that has read past a
    // new-line corrects the line count itself.
    auto fail_text = [&](const std::string& message) {
        sync();
        position_.error_text = message;
        return false;
    };
    auto line_no = [&]() noexcept { return static_cast<int>(line); };

    // ---- before the header
    bool empty = true;
    char c;
    for (;;) {
        c = next();
        if (c == 0) return fail(empty ? "empty file" : "end-of-file before header");
        if (c != 'p') empty = false;
        if (c == '\r') {
            c = next();
            if (c != '\n') return fail("expected new-line after carriage-return (1)");
        }
        if (c == '\n') {
            // A carriage-return pair arrives here as '\n' as well, so both styles of empty line
            // are judged alike.
            if (strict) return fail("unexpected empty line", c);
            continue;
        }
        if (c == 'c') {
            do c = next();
            while (is_blank(c));
            // Tells the two carriage-return messages apart: (2) when it follows the 'c' and its
            // blanks directly, (3) when comment text came between.
            bool first = true;
            for (;;) {
                if (c == '\n') break;
                if (c == 0) return fail("end-of-file in header comment");
                if (c == '\r') {
                    if (next() != '\n')
                        return fail(first ? "expected new-line after carriage-return (2)"
                                          : "expected new-line after carriage-return (3)");
                    break;
                }
                first = false;
                c = next();
            }
            continue;
        }
        if (c == 'p') break;
        // Anything else before the header leaves no formula to solve.
        return fail("expected <p cnf> header");
    }

    // ---- header line
    auto skip_blanks = [&]() noexcept {
        // One character is read in every mode, then blanks are skipped unless strict. In strict
        // mode the second space of "p  cnf" is therefore left in c and fails the test for 'c'.
        c = next();
        if (!strict)
            while (is_blank(c)) c = next();
    };
    c = next();
    if (c != ' ' && (strict || c != '\t')) return fail("expected space after <p>", c);
    skip_blanks();
    if (c != 'c') return fail("expected <c> after <p >", c);
    c = next();
    if (c != 'n') return fail("expected <n> after <p c>", c);
    c = next();
    if (c != 'f') return fail("expected <n> after <p cn>", c);
    c = next();
    if (c != ' ' && (strict || c != '\t')) return fail("expected <space> after <p cnf>", c);
    skip_blanks();
    if (!is_digit(c)) return fail("expected digit char after <p cnf>", c);
    uint64_t max_var = static_cast<uint64_t>(c - '0');
    for (;;) {
        c = next();
        if (!is_digit(c)) break;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // The largest value accepted is 4294967295, tested before the digit is added: 429496729 *
        // 10 is 4294967290, so a last digit of 5 fits and 6 is refused.
        if (max_var > 429496729ull || max_var * 10 > 4294967295ull - d) return fail("maximum variable too large");
        max_var = max_var * 10 + d;
    }
    if (c == 0) return fail("unexpected end-of-file while parsing maximum variable");
    if (c == '\r') {
        c = next();
        if (c == '\n') return fail("unexpected new-line after maximum variable", c);
        return fail("expected new-line after carriage-return (4)");
    }
    if (c == '\n') return fail("unexpected new-line after maximum variable", c);
    if (c != ' ' && (strict || c != '\t')) return fail("expected space after maximum variable");
    skip_blanks();
    if (!is_digit(c)) return fail("expected number of clauses after maximum variable");
    uint64_t clauses = static_cast<uint64_t>(c - '0');
    for (;;) {
        c = next();
        if (!is_digit(c)) break;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Here the first test also keeps the product from wrapping in 64 bits: 1844674407370955161
        // * 10 is 18446744073709551610, which leaves room for a digit up to 5.
        if (clauses > 1844674407370955161ull || clauses * 10 > 18446744073709551615ull - d)
            return fail("number of clauses too large");
        clauses = clauses * 10 + d;
    }
    if (c == 0) return fail("unexpected end-of-file while parsing number of clauses");
    if (!strict)
        while (is_blank(c)) c = next();
    if (c == '\r') {
        c = next();
        if (c != '\n') return fail("expected new-line after carriage-return (5)");
    }
    // Reached when blanks follow the count and the text then stops. The header line must end in a
    // new-line even if it announces no clauses.
    if (c == 0) return fail("unexpected end-of-file after parsing number of clauses");
    if (c != '\n') return fail("expected new-line after parsing number of clauses");

    const int32_t header_vars = static_cast<int32_t>(static_cast<uint32_t>(max_var));
    store->set_variable_count(static_cast<uint64_t>(static_cast<int64_t>(header_vars)));
    store->set_clause_count(clauses);
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Parsed header <p cnf %d %zu> : variables = %d, clauses = %d ",
           header_vars, static_cast<size_t>(clauses), static_cast<int>(store->get_variable_count()),
           static_cast<int>(store->get_clause_count()));

    // Room for the literals at an average of six characters each.
    const uint64_t guess = (size - pos) / 6;
    // Reserving is a best effort: a refusal or an exception is dropped and reading goes on. With
    // 600 bytes left the guess is 100 literals, or 400 bytes.
    if (guess > 0 && bh::sys::can_reserve(guess * sizeof(int32_t))) {
        try {
            store->reserve_input_lits(guess);
        } catch (...) {
        }
    }

    // ---- clause body
    // The hot loop walks a pointer; the text's terminating NUL (std::string
    // keeps one after its last character) reads as the end of the text, as a
    // 0 byte inside the text does.
    static constexpr const char* relaxed_hint = "(try '--relaxed' parsing)";
    // parsed counts terminating zeros, not lines, so a clause may span lines and a line may hold
    // several. last is the literal stored most recently; 0 means the reader stands between
    // clauses.
    uint64_t parsed = 0;
    int32_t last = 0;
    const char* q = data + pos;
    // While q moves, pos is stale. Call this before fail or fail_text, because sync copies pos
    // into position_ and would otherwise report an old offset.
    auto sync_body = [&]() noexcept { pos = static_cast<uint64_t>(q - data); };
    for (;;) {
        c = *q;
        if (c == 0) break;
        ++q;
        if (c == ' ' || c == '\t') continue;
        if (c == '\n') {
            ++line;
            continue;
        }
        if (c == '\r') {
            if (*q == '\n') {
                ++q;
                ++line;
            } else {
                BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                       "expected new-line after carriage-return (6). Line: %d", line_no());
            }
            continue;
        }
        // A comment may also stand inside a clause, since last and parsed are left alone: "1 2", a
        // comment line, then "3 0" gives the one clause 1 2 3. Unlike before the header, a comment
        // cut off by the end of the text is an error in strict mode only.
        if (c == 'c') {
            while (*q != 0 && *q != '\n') ++q;
            if (*q == 0) {
                sync_body();
                if (strict) return fail("unexpected end-of-file in comment after header");
                break;
            }
            ++q;
            ++line;
            continue;
        }
        // Where a clause would start, a '%' ends the clauses (old benchmark
        // files close theirs with a "%" line and a lone 0).
        if (c == '%' && last == 0) break;
        int32_t sign = 1;
        if (c == '-') {
            c = *q;
            sync_body();
            if (c == 0) return fail("unexpected end-of-file after '-'");
            ++q;
            // The new-line is not counted: the report names the line of the '-'.
            if (c == '\n') return fail("unexpected new-line after <->");
            if (!is_digit(c)) {
                sync_body();
                return fail_text(bh::format_message_cstr("expected digit after '-' ! Line: %d", line_no()));
            }
            // "-0" draws a warning and then closes the clause like a plain 0, because the sign is
            // applied to nonzero values only.
            if (c == '0')
                BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "expected non-zero digit after '-' ! Line: %d",
                       line_no());
            sign = -1;
        } else if (!is_digit(c)) {
            // A '%' in the middle of a clause ends up here and fails the read, as it closes the
            // list just between clauses.
            sync_body();
            return fail_text(bh::format_message_cstr("expected digit or '-' ! Char<%c>. Line: %d", c, line_no()));
        }
        uint32_t value = static_cast<uint32_t>(c - '0');
        for (;;) {
            c = *q;
            // The subtraction is unsigned, so characters below '0' wrap to huge values and one
            // comparison rejects both sides: a space gives 32 - 48 = 4294967280. The terminating
            // NUL stops the loop the same way.
            const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(c)) - '0';
            if (d > 9) {
                // The character that ends the number is read, unless it is the end.
                if (c != 0) ++q;
                if (c == '\n') ++line;
                break;
            }
            ++q;
            // value has 32 bits, so both tests come before the multiplication they guard; a
            // product that had wrapped would pass for a small index.
            if (value > 429496729u) {
                BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "variable index (%d) too large. Line: %d",
                       static_cast<int32_t>(value), line_no());
                break;
            }
            if (value * 10u > 4294967295u - d) {
                BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "variable index(%d) too large. Line: %d",
                       static_cast<int32_t>(value * 10u), line_no());
                break;
            }
            value = value * 10u + d;
        }
        // What ended the number.
        if (c != ' ' && c != '\n' && c != '\t') {
            if (c == 0) {
                // Strict mode wants a character after the last number, even after the closing 0;
                // the other modes accept the end of the text here.
                if (strict) {
                    sync_body();
                    return fail(value == 0 ? "unexpected end-of-file after trailing zero"
                                           : "unexpected end-of-file after literal");
                }
            } else if (c == '\r') {
                // The pair counts as one line end. A lone carriage-return draws the warning,
                // except as the very last character.
                if (*q == '\n') {
                    ++q;
                    ++line;
                } else if (*q != 0) {
                    BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                           "expected new-line after carriage-return (7). Line: %d", line_no());
                }
            } else if (c == 'c') {
                while (*q != 0 && *q != '\n') ++q;
                if (*q == '\n') {
                    ++q;
                    ++line;
                } else if (strict) {
                    sync_body();
                    return fail("unexpected end-of-file in comment after literal");
                }
            } else {
                BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "expected white space after literal. Line: %d",
                       line_no());
            }
        }
        // A magnitude beyond the signed 32-bit range cannot be stored as a literal.
        if (value > 2147483647u) {
            sync_body();
            return fail_text(bh::format_message_cstr("variable index (%u) too large. Line: %d", value, line_no()));
        }
        // The cast is exact because values above 2147483647 have returned already. Under "p cnf 3
        // 1" a literal 4 is refused here, while relaxed mode stores it.
        if (!relaxed && static_cast<int32_t>(value) > header_vars) {
            // A new-line that ended the number has been counted, so step back to the line holding
            // the literal.
            if (c == '\n' && line > 1) --line;
            sync_body();
            return fail_text(std::string("maximum variable index exceeded ") + relaxed_hint);
        }
        int32_t lit = 0;
        if (value == 0) {
            // Tested before counting: with two clauses declared, the third 0 fails. The surplus
            // clause is noticed at its 0, when its literals are already in the store.
            if (!relaxed && parsed == clauses) {
                sync_body();
                return fail_text(std::string("too many clauses ") + relaxed_hint);
            }
            ++parsed;
        } else {
            lit = sign * static_cast<int32_t>(value);
        }
        store->add_int(lit);
        last = lit;
    }
    sync_body();

    // ---- end rules
    sync();
    // An open last clause is not in parsed. For "p cnf 2 2" with the body "1 0 2" parsed is 1, so
    // outside relaxed mode the count test below still fails the read.
    if (last != 0)
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "trailing zero missing. Line: %d", line_no());
    if (relaxed || parsed >= clauses) return true;
    if (parsed + 1 == clauses)
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "one clause missing %s. Line: %d", relaxed_hint, line_no());
    else
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "more than one clause missing %s. Line: %d", relaxed_hint,
               line_no());
    return false;
}

}  // namespace kis
