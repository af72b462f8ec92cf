#include "maxsat/front/wcnf_reader_old.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/bh_vector.h"
#include "base/scan_chars.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "maxsat/core/maxsat_types.h"
#include "maxsat/front/msat_algorithm.h"
#include "maxsat/front/msat_params.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "sat/glcs/front/string_buffer.h"

namespace omsat {

namespace {

constexpr auto unit = bh::logs::unit_msat;
constexpr double weight_top = 18446744073709551616.0;

using bh::is_digit;
// LF or CR; unlike bh::is_line_end, a NUL is no line end here.
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// The character of a message: 255 at the end of the text.
int shown(const glcs::StringBuffer& in) { return in.at_end() ? 255 : static_cast<unsigned char>(in.peek()); }

ssize_t line_of(glcs::StringBuffer& in) { return static_cast<ssize_t>(in.parse_position().line_number); }

// Up to the next line end, which stays for the line counting.
void skip_line(glcs::StringBuffer& in) {
    while (!in.at_end() && !is_line_break(in.peek())) in.advance();
}

// A header count: unsigned decimal; false (logged) beyond 64 bits or negative.
bool read_count(glcs::StringBuffer& in, uint64_t& value) {
    in.skipWhitespace();
    value = 0;
    bool negative = false;
    if (!in.at_end() && (in.peek() == '-' || in.peek() == '+')) {
        negative = in.peek() == '-';
        in.advance();
    }
    if (in.at_end() || !is_digit(in.peek())) {
        BH_LOG(bh::logs::error, unit, "Parse error (parseInt)! {1..9} Unexpected char: %c", static_cast<char>(shown(in)));
        return true;
    }
    while (!in.at_end() && is_digit(in.peek())) {
        const uint64_t d = static_cast<uint64_t>(in.peek() - '0');
        if (value > (~uint64_t(0) - d) / 10) {
            BH_LOG(bh::logs::error, unit, "Parse error (MaxSAT)! Number beyond 64 bits. Line: %zd; file pos: %zd",
                   line_of(in), static_cast<ssize_t>(in.position()));
            return false;
        }
        value = value * 10 + d;
        in.advance();
    }
    if (negative && value != 0) {
        BH_LOG(bh::logs::error, unit, "Parse error (MaxSAT)! Negative count in the header. Line: %zd", line_of(in));
        return false;
    }
    return true;
}

// The top weight after the counts of "p wcnf", on the same line: an integer
// or a decimal number. 0 when there is none or it cannot be read (logged).
// exact: its value when written as an integer of 64 bits, else 0.
double read_top_weight(glcs::StringBuffer& in, uint64_t& exact) {
    exact = 0;
    while (!in.at_end() && (in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\v')) in.advance();
    if (in.at_end()) return 0.0;
    const char c = in.peek();
    if (!is_digit(c) && c != '+' && c != '-' && c != '.') return 0.0;
    std::string token;
    while (!in.at_end() && !is_line_break(in.peek()) && in.peek() != ' ' && in.peek() != '\t' && in.peek() != '\v') {
        if (token.size() < 64) token.push_back(in.peek());
        in.advance();
    }
    char* end = nullptr;
    const double value = token.size() < 64 ? std::strtod(token.c_str(), &end) : 0.0;
    if (token.size() >= 64 || end != token.c_str() + token.size()) {
        BH_LOG(bh::logs::error, unit, "Parse error (MaxSAT)! Top weight cannot be read: <%s>. Line: %zd",
               token.c_str(), line_of(in));
        return 0.0;
    }
    if (token.find_first_not_of("0123456789") == std::string::npos && token.size() <= 20) {
        errno = 0;
        const unsigned long long v = std::strtoull(token.c_str(), nullptr, 10);
        if (errno == 0) exact = v;
    }
    return value;
}

// A weight token written as a decimal number: digits with a '.', 'e' or 'E'
// after the first. Its value, and the cursor after it; 0 (the cursor kept)
// for any other token.
double read_real_weight(glcs::StringBuffer& in, const std::string& text) {
    size_t b = static_cast<size_t>(in.position());
    while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
    size_t e = b;
    while (e < text.size() && text[e] != ' ' && text[e] != '\t' && !is_line_break(text[e])) ++e;
    // Only the token is looked at: a search to the end of the text on every
    // line would make the reading quadratic.
    if (e == b || !is_digit(text[b]) ||
        std::string_view(text).substr(b + 1, e - b - 1).find_first_of(".eE") == std::string_view::npos)
        return 0.0;
    bool error = false;
    const double w = bh::string_to_double(text.substr(b, e - b), error);
    if (error || !(w > 0.0)) return 0.0;
    while (static_cast<size_t>(in.position()) < e) in.advance();
    return w;
}

}  // namespace

uint64_t parseWeight(glcs::StringBuffer& in, bool* bad, bool* overflow) {
    if (bad) *bad = false;
    if (overflow) *overflow = false;
    if (!in.at_end() && in.peek() == 'h') {
        in.advance();
        return 1;
    }
    while (!in.at_end()) {
        const char c = in.peek();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') break;
        in.advance();
    }
    if (in.at_end() || !is_digit(in.peek())) {
        BH_LOG(bh::logs::error, unit, "Parse error (weight): {1..9} Unexpected char: %c. Line: %zd; file pos: %zd",
               static_cast<char>(shown(in)), line_of(in), static_cast<ssize_t>(in.position()));
        if (!in.at_end()) in.advance();
        if (bad) *bad = true;
        return 0;
    }
    uint64_t value = 0;
    while (!in.at_end() && is_digit(in.peek())) {
        const uint64_t d = static_cast<uint64_t>(in.peek() - '0');
        if (value > (~uint64_t(0) - d) / 10) {
            BH_LOG(bh::logs::error, unit, "Parse error (weight): value beyond 64 bits. Line: %zd; file pos: %zd",
                   line_of(in), static_cast<ssize_t>(in.position()));
            if (overflow) *overflow = true;
            return 0;
        }
        value = value * 10 + d;
        in.advance();
    }
    return value;
}

uint64_t msat_algorithm_impl::read_clause(glcs::StringBuffer& in, bh::bh_vector<int>& lits, bool cnf_mode) {
    lits.clear();
    old_clause_closed_ = false;
    old_real_weight_ = 0.0;
    uint64_t weight = all_ones;
    if (!in.at_end() && in.peek() == 'h') {
        in.advance();
    } else if (!cnf_mode && (old_real_weight_ = read_real_weight(in, cnf_parser_->get_cnf_text())) > 0.0) {
        // A decimal weight, as the universal reader takes it.
        weight = 1;
    } else if (!cnf_mode) {
        bool bad = false, overflow = false;
        weight = parseWeight(in, &bad, &overflow);
        // A reader that logged a parse error does not go on.
        if (overflow || bad) {
            old_reader_failed_ = true;
            return 0;
        }
        if (weight == 0) {
            // A weight read as 0: the rest of its clause line goes with it.
            if (!bad) skip_line(in);
            return 0;
        }
    }
    for (;;) {
        in.clear_failure();
        // A comment line may stand inside a clause that runs over lines.
        in.skipWhitespace();
        if (!in.at_end() && in.peek() == 'c') {
            while (!in.at_end() && in.peek() != '\n') in.advance();
            continue;
        }
        const int32_t v = in.parseInt();
        // A failure after digits were read is a number too large; one at a
        // character that starts no number ends the clause.
        const std::string& text = cnf_parser_->get_cnf_text();
        if (in.failed() && in.position() > 0 && is_digit(text[in.position() - 1])) {
            BH_LOG(bh::logs::error, unit, "Parse error (MaxSAT)! Literal beyond 32 bits. Line: %zd; file pos: %zd",
                   line_of(in), static_cast<ssize_t>(in.position()));
            old_reader_failed_ = true;
            return 0;
        }
        if (v == 0) {
            old_clause_closed_ = !in.failed();
            break;
        }
        lits.push_back(v);
    }
    in.clear_failure();
    return weight;
}

bool msat_algorithm_impl::parseMaxSAT_old() {
    bh::events::timer watch;
    watch.start();
    glcs::StringBuffer in(cnf_parser_);
    cnf_parser_->set_input_kind(2);
    cnf_parser_->set_weighted_flag(false);
    old_reader_failed_ = false;
    if (!cnf_parser_->load_screened_cnf_data()) return false;
    const auto level = static_cast<int32_t>(read_int(params::weight_scale_level));
    cnf_parser_->set_weight_scale_level(level);
    if (auto s = cnf_parser_->get_cnf_storage()) s->set_weight_scale_level(level);
    std::shared_ptr<bh::sat::wcnf_storage> store = cnf_parser_->create_wcnf_storage();
    if (!store) return false;
    cnf_parser_->set_weighted_flag(true);
    store->set_weight_limit(weight_top);
    bool cnf_mode = false;
    double top = weight_top;
    // An integer top weight, so that weights compare with it exactly (0: none).
    uint64_t top_exact = 0;
    // Sum of the soft weights read.
    uint64_t soft_sum = 0;

    bh::bh_vector<int> lits;
    bh::sat::soft_clause soft;
    // The rest of an "h" line holds hard clauses only, as on the universal
    // reader: "h 1 2 0 0" is the clause 1 2 and the empty clause.
    bool hard_line = false;
    for (uint32_t steps = 0;; ++steps) {
        if ((steps & 8191u) == 8191u && run_stopped()) return false;
        while (!in.at_end() && (in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\v')) in.advance();
        if (!in.at_end() && is_line_break(in.peek())) hard_line = false;
        in.skipWhitespace();
        if (in.at_end()) break;
        const uint64_t start = in.position();
        const char c = in.peek();
        if (c == 'p') {
            // "p", blanks or tabs, then "cnf" or "wcnf".
            in.advance();
            const bool blank = !in.at_end() && (in.peek() == ' ' || in.peek() == '\t');
            while (!in.at_end() && (in.peek() == ' ' || in.peek() == '\t')) in.advance();
            const bool weighted_header = blank && !in.at_end() && in.peek() == 'w';
            if (weighted_header) in.advance();
            static constexpr char cnf_text[] = "cnf";
            size_t i = 0;
            while (blank && i < 3 && !in.at_end() && in.peek() == cnf_text[i]) {
                in.advance();
                ++i;
            }
            if (i < 3) {
                BH_LOG(bh::logs::error, unit, "Parse error (MaxSAT)! {p cnf} Unexpected char: <%c>",
                       static_cast<char>(shown(in)));
                BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
                return false;
            }
            if (!weighted_header) cnf_mode = true;
            uint64_t vars = 0, clauses = 0;
            if (!read_count(in, vars) || !read_count(in, clauses)) return false;
            store->set_variable_count(vars);
            store->set_clause_count(clauses);
            if (weighted_header) {
                uint64_t exact = 0;
                const double w = read_top_weight(in, exact);
                if (w > 0) {
                    store->set_weight_limit(w);
                    if (exact != 0) store->set_exact_weight_limit(exact);
                    top = w;
                    top_exact = exact;
                }
            }
            skip_line(in);
        } else if (c == '%') {
            // Old benchmark files close their clauses with a "%" line.
            break;
        } else if (c == 'c') {
            while (!in.at_end() && in.peek() != '\n') in.advance();
            if (!in.at_end()) {
                in.advance();
                in.next_line();
            }
        } else {
            // A clause whose weight is read is soft or hard by its weight; an
            // "h" clause, a plain CNF clause and the rest of an "h" line are hard.
            const bool weighted = c != 'h' && !cnf_mode && !hard_line;
            const uint64_t weight = read_clause(in, lits, cnf_mode || hard_line);
            hard_line = (c == 'h' || hard_line) && old_clause_closed_;
            if (old_reader_failed_) return false;
            if (weight == 0) {
                BH_LOG(bh::logs::warning, unit, "Warning when reading value of weight (%s) <= 0. Line: %zd; file pos: %zd",
                       bh::sat::weight_to_string(uint64_t{0}).c_str(), line_of(in), static_cast<ssize_t>(in.position()));
            } else if (const bool soft_line =
                           weighted &&
                           (old_real_weight_ > 0.0 ? !(top < weight_top) || old_real_weight_ < top
                            : top_exact != 0       ? weight < top_exact
                                                   : !(top < weight_top) || static_cast<double>(weight) < top);
                       // A clause without literals closed by its 0 is kept: a hard one
                       // makes the hard clauses unsatisfiable, a soft one costs its weight.
                       !lits.empty() || old_clause_closed_) {
                // The top weight only marks hard clauses: it is exempt from the checks.
                if (soft_line && old_real_weight_ == 0.0 && !bh::sat::weight_held_exactly(weight)) {
                    BH_LOG(bh::logs::error, unit,
                           "Parse error (weight): soft weight %s cannot be held exactly (weights above 2^53 must be "
                           "representable as doubles). Line: %zd",
                           std::to_string(weight).c_str(), line_of(in));
                    return false;
                }
                // A decimal weight counts rounded up, as on the universal reader.
                const uint64_t paid =
                    old_real_weight_ > 0.0 ? static_cast<uint64_t>(std::ceil(old_real_weight_)) : weight;
                if (soft_line && paid > bh::sat::soft_weight_sum_max - soft_sum) {
                    BH_LOG(bh::logs::error, unit, "Parse error (weight): the soft weights sum beyond %s. Line: %zd",
                           bh::sat::weight_to_string(bh::sat::soft_weight_sum_max).c_str(), line_of(in));
                    return false;
                }
                if (soft_line) {
                    soft_sum += paid;
                    soft.weight = old_real_weight_ > 0.0 ? old_real_weight_ : static_cast<double>(weight);
                    soft.lits.assign(lits.begin(), lits.end());
                    if (lits.empty()) store->add_unsatisfiable_soft(soft.weight);
                    else store->insert_soft_clause(soft);
                } else {
                    for (int v : lits) store->add_int(v);
                    store->add_int(0);
                }
            }
        }
        // A character that starts no token is stepped over: reading always advances.
        if (in.position() == start && !in.at_end()) in.advance();
    }

    if (store->get_variable_count() == 0 && store->get_clause_count() == 0) {
        store->set_variable_count(store->get_received_variable_max_value());
        store->set_clause_count(store->get_all_clause_count());
    }
    watch.stop();
    std::string error;
    const bool ok = store->check_header_counts(error);
    if (!ok) BH_LOG(bh::logs::warning, unit, "DIMACS format MaxSAT parsing warning: %s", error.c_str());
    BH_LOG(bh::logs::notice, unit, "MaxSAT %s parser: parsed <%zd> clauses (data size = %zd bytes). Parsing duration = %s",
           "WCNF", static_cast<ssize_t>(store->get_all_clause_count()), static_cast<ssize_t>(cnf_parser_->get_cnf_text().size()),
           watch.get_duration_text());
    return ok;
}

}  // namespace omsat
