/*
 * Reads a DIMACS CNF or WCNF text, with or without a header for weighted files, into a clause
 * storage. parse_cnf_data resets the state, loads and screens the text, and hands it to scan_text,
 * which cuts it into lines and passes them to the header, hard, soft or prefatory reader. These
 * share line_, a view into cnf_text_, and position_, which the messages are made from. The storage
 * starts as a plain one and is replaced by a weighted one when the text proves weighted, so
 * references to it must not be held across the scan. Checks of the counts and the scaling of
 * weights follow once the text has been read.
 */
#include "model/cnf_parser.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>

#include "base/scan_chars.h"
#include "framework/app_services.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/path_utils.h"
#include "framework/timer.h"
#include "model/dimacs_screen.h"

// Core entries of the parse under the parse's own name, whichever step
// writes them; the text is made only when the entry passes the filter.
#define CNF_PARSE_LOG(level, ...) ::bh::logs::log_at((level), ::bh::logs::unit_core, parse_origin, __LINE__, __VA_ARGS__)

namespace bh::sat {

namespace {

constexpr const char* parse_origin = "bh::sat::cnf_parser::parse_cnf_data";
constexpr const char* integer_error = "Integer parsing error";

// Offset of the first LF, CR or NUL at or after from, or size. Eight bytes
// are tested at once for a byte below 14 (which the three are); a hit is
// then checked byte by byte.
inline size_t find_line_end(const char* text, size_t from, size_t size) noexcept {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    size_t i = from;
    while (i + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        // Subtracting 14 sets the top bit of a byte below 14, and ~word rules out bytes that had
        // it set already: LF gives 10 - 14, which borrows, while 'a' gives 0x61 - 0x0E = 0x53,
        // which does not. A borrow may mark a neighbour by mistake, but that only leads to the
        // exact loop below. A tab is below 14 too, so a line with one is finished byte by byte.
        if (((word - ones * 14) & ~word & highs) != 0) break;
        i += 8;
    }
    while (i < size && !is_line_end(text[i])) ++i;
    return i;
}

// The extension of the file name exactly as written (no case folding):
// the text after the last '.' behind the last separator, when that '.' is
// not the last character.
std::string_view exact_extension(const std::string& path) {
    // "a/b.wcnf" gives "wcnf"; "a.d/b" and "b." give nothing. The result points into path and must
    // not outlive it.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return {};
    return std::string_view(path).substr(dot + 1);
}

// The file name without folder and extension.
std::string model_name_of(const std::string& path) {
    std::string name;
    if (!get_file_name(path, name)) return {};
    remove_file_extension(name);
    return name;
}

// Room for n literals in the store's list, where the store offers a
// reservation.
void reserve_literals(cnf_storage& store, uint64_t n) { store.reserve_input_lits(n); }

}  // namespace

cnf_parser::cnf_parser() {
    line_text_.reserve(100);
    // position_ keeps a pointer to a member of this same object, so a memberwise copy of the
    // parser would still point at the text of the first one.
    position_.line_data = &line_text_;
}

// During the scan a line is just a pointer and a length. Its text is copied here when a message
// needs it, which spares the copy for lines that are read without one.
void cnf_parser::sync_line() {
    if (line_)
        line_text_.assign(line_, line_size_);
    else
        line_text_.clear();
}

// The caller sets pos_in_line first, as the text returned is built from position_ as it stands.
const char* cnf_parser::info() {
    sync_line();
    return position_.get_error_text(true);
}

void cnf_parser::record_integer_error(size_t start) {
    position_.ok = false;
    position_.error_text = integer_error;
    position_.pos_in_line = start;
}

// ----------------------------------------------------------------- loading

bool cnf_parser::load_cnf_data() {
    if (cnf_file_name_.empty()) return false;
    // A text that is already held is used as it is. An empty file cannot be told from a text not
    // yet read and ends in the error below.
    if (cnf_text_.empty()) read_cnf_data_from_file();
    if (!cnf_text_.empty()) {
        BH_LOG_CORE(logs::info, "Reading DIMACS data from (W)CNF file: <%s>. File size = %zd bytes. Begin data:\n%s",
                    cnf_file_name_, static_cast<ptrdiff_t>(cnf_text_.size()), cnf_text_.substr(0, 128));
        return create_cnf_storage() != nullptr;
    }
    BH_LOG_CORE(logs::error, "Unable to read (W)CNF data from file: <%s>", cnf_file_name_);
    return false;
}

// Loads the text and lets the screen check it before any reader sees it. The universal flag
// changes only the wording of the warnings for skipped clauses. On a refusal the text is released
// and false returned, with layout_fault_ still describing the reason.
bool cnf_parser::load_screened_cnf_data(bool larger_variable_count, bool universal) {
    layout_ok_ = true;
    layout_fault_ = dimacs_fault{};
    if (!load_cnf_data()) return false;
    // Taken before the screen gets the text, so the size reported later is that of the text as
    // loaded.
    text_size_ = cnf_text_.size();
    dimacs_grammar grammar;
    grammar.headerless_weighted = exact_extension(cnf_file_name_) == "wcnf";
    grammar.larger_variable_count = larger_variable_count;
    // A reader only ever reads the plain form of a text the grammar takes.
    std::vector<dimacs_skipped> skipped;
    if (screen_dimacs_text(cnf_text_, grammar, layout_fault_, &skipped)) {
        // A soft clause of weight 0 is left out and reading goes on, each
        // reader saying so in its own words.
        for (dimacs_skipped& k : skipped) {
            if (!universal) {
                BH_LOG_CORE(logs::warning, "Warning when reading value of weight (%s) <= 0. Line: %zd; file pos: %zd",
                            weight_to_string(0.0), static_cast<ptrdiff_t>(k.line), static_cast<ptrdiff_t>(k.pos));
                continue;
            }
            parse_position at;
            at.line_number = k.line;
            at.line_begin = k.line_begin;
            // The screen gives offsets in the whole text, while a position wants one within its
            // line: offset 120 in a line that begins at 100 becomes 20.
            at.pos_in_line = k.pos - k.line_begin;
            at.line_data = &k.line_text;
            CNF_PARSE_LOG(logs::warning, "Parsing WCNF warning: weight(%f) is incorrect! __ Info: %s", 0.0,
                          at.get_error_text(true));
        }
        return true;
    }
    layout_ok_ = false;
    layout_refused();
    std::string().swap(cnf_text_);
    return false;
}

std::string cnf_parser::layout_fault_text() const {
    if (layout_fault_.line == 0) return {};
    return "line " + std::to_string(layout_fault_.line) + ": " + layout_fault_.what;
}

// Setting the flag back makes the refusal reported once: a second call returns false and logs
// nothing.
bool cnf_parser::layout_refused() {
    if (layout_ok_) return false;
    // Every reader refuses what one of them would read differently.
    BH_LOG_CORE(logs::error, "DIMACS format parsing error: line %zd: %s. File: <%s>",
                static_cast<ptrdiff_t>(layout_fault_.line), layout_fault_.what, cnf_file_name_);
    layout_ok_ = true;
    return true;
}

bool cnf_parser::load_slt_data() {
    if (solution_file_name_.empty()) return false;
    if (solution_text_.empty()) read_solution_from_file();
    if (!solution_text_.empty()) {
        BH_LOG_CORE(logs::info, "Reading Witness data from file: <%s>. File size = %zd bytes. Begin data:\n%s",
                    solution_file_name_, static_cast<ptrdiff_t>(solution_text_.size()), solution_text_.substr(0, 64));
        return true;
    }
    BH_LOG_CORE(logs::error, "Unable to read Solution (witness) data from file: <%s>", solution_file_name_);
    return false;
}

std::shared_ptr<cnf_storage> cnf_parser::create_cnf_storage() {
    std::shared_ptr<cnf_storage> store;
    try {
        store = std::make_shared<cnf_storage>();
    } catch (const std::exception&) {
        BH_LOG_CORE(logs::error, "Unable to create CNF storage.");
        return nullptr;
    }
    storage_ = store;
    const std::string name = model_name_of(cnf_file_name_);
    if (!name.empty()) store->set_model_name(name);
    return store;
}

// Copies the plain storage into a weighted one, so the model name comes along and is set here only
// when there was no storage. storage_ then points to the new object, which is what the casts to
// wcnf_storage in read_header and read_soft_line rely on.
std::shared_ptr<wcnf_storage> cnf_parser::create_wcnf_storage() {
    std::shared_ptr<wcnf_storage> store;
    try {
        store = storage_ ? std::make_shared<wcnf_storage>(*storage_) : std::make_shared<wcnf_storage>();
    } catch (const std::exception&) {
        BH_LOG_CORE(logs::error, "Unable to create WCNF storage.");
        return nullptr;
    }
    if (!storage_) {
        const std::string name = model_name_of(cnf_file_name_);
        if (!name.empty()) store->set_model_name(name);
    }
    store->set_weight_scale_level(weight_scale_level_);
    storage_ = store;
    return store;
}

void cnf_parser::clear_text() {
    // Swapping with a temporary gives the memory back, whereas clear() would usually keep the
    // capacity.
    std::string().swap(cnf_text_);
    std::string().swap(solution_text_);
    std::string().swap(pcs_text_);
}

// ------------------------------------------------------------------ tokens

[[gnu::always_inline]] inline cnf_parser::token cnf_parser::read_integer(size_t& pos, int64_t& value) {
    // Returns none at the end of the line or at a '#', ok with a value, or bad with the error
    // recorded. After ok or bad, pos is just behind the token and token_start_ at its first
    // character; none leaves token_start_ as it was.
    const char* s = line_;
    const size_t n = line_size_;
    while (pos < n && is_blank(s[pos])) ++pos;
    if (pos >= n || s[pos] == '#') return token::none;
    const size_t start = pos;
    token_start_ = start;

    // Most tokens are an optional '-' and up to 18 digits: read them forward
    // in one pass. The value is the one of the full conversion below.
    size_t p = start + (s[start] == '-');
    const size_t first_digit = p;
    uint64_t v = 0;
    while (p < n && static_cast<unsigned char>(s[p] - '0') < 10) v = v * 10 + static_cast<uint64_t>(s[p++] - '0');
    // Eighteen digits always fit in int64_t. With more digits v may have wrapped, which is
    // harmless for an unsigned type, as v is then dropped and the token converted again below. For
    // "-12 0", v is 12, value becomes -12 and pos stops at the blank.
    if (p > first_digit && p - first_digit <= 18 && (p == n || is_blank(s[p]))) {
        pos = p;
        value = s[start] == '-' ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        return token::ok;
    }

    while (p < n && !is_blank(s[p])) ++p;
    pos = p;
    // A longer token cannot be a number of at most 19 digits.
    bool error = pos - start > 40;
    if (!error) value = parse_integer_reverse(s + start, 0, static_cast<int>(pos - start) - 1, error);
    if (error) {
        record_integer_error(start);
        return token::bad;
    }
    return token::ok;
}

// value is written only on ok. An out-of-range number is recorded at the start of its token,
// because pos has already moved past it.
[[gnu::always_inline]] inline cnf_parser::token cnf_parser::read_literal(size_t& pos, int32_t& value) {
    int64_t v = 0;
    const token t = read_integer(pos, v);
    if (t != token::ok) return t;
    // Literals are signed 32-bit values whose negation is one as well.
    if (v > std::numeric_limits<int32_t>::max() || v < -int64_t(std::numeric_limits<int32_t>::max())) {
        record_integer_error(token_start_);
        return token::bad;
    }
    value = static_cast<int32_t>(v);
    return token::ok;
}

// Gives the weight in two forms: value as a double, and exact as a 64-bit integer that counts only
// when integer is true. "1e3" is read as a double and does not count as an integer; "12" sets both
// forms; "-5" gives the value -5 with exact 0.
cnf_parser::token cnf_parser::read_weight(size_t& pos, double& value, bool& integer, uint64_t& exact) {
    const char* s = line_;
    const size_t n = line_size_;
    value = 0.0;
    integer = false;
    exact = 0;
    while (pos < n && is_blank(s[pos])) ++pos;
    if (pos >= n || s[pos] == '#') return token::none;
    const size_t start = pos;
    token_start_ = start;
    while (pos < n && !is_blank(s[pos])) ++pos;
    const std::string_view text(s + start, pos - start);
    bool error = false;
    if (text.find_first_of(".,eE", 1) != std::string_view::npos) {
        value = string_to_double(std::string(text), error);
        if (error) {
            position_.ok = false;
            position_.pos_in_line = start;
        }
    } else if (text.find_first_not_of("0123456789") == std::string_view::npos && text.size() <= 40) {
        // Unsigned digits: exact up to 2^64 - 1, a double beyond.
        bool beyond = false;
        for (char c : text) {
            const auto d = static_cast<uint64_t>(c - '0');
            // Tests for overflow before it happens. With exact at 1844674407370955161, a digit 5
            // still fits and gives 2^64 - 1, while a 6 goes beyond.
            if (exact > (~uint64_t(0) - d) / 10) {
                beyond = true;
                break;
            }
            exact = exact * 10 + d;
        }
        integer = !beyond;
        // The digits gathered so far are no usable number, so exact is cleared and the weight goes
        // on as a double.
        if (beyond) exact = 0;
        value = beyond ? string_to_double(std::string(text), error) : static_cast<double>(exact);
    } else {
        error = text.size() > 40;
        int64_t signed_value = 0;
        if (!error) signed_value = parse_integer_reverse(text.data(), 0, static_cast<int>(text.size()) - 1, error);
        value = static_cast<double>(signed_value);
        exact = signed_value > 0 ? static_cast<uint64_t>(signed_value) : 0;
        integer = !error && signed_value >= 0;
        if (error) record_integer_error(start);
    }
    return error ? token::bad : token::ok;
}

// ------------------------------------------------------------------- lines

bool cnf_parser::read_header(size_t after, bool weighted_header) {
    const char* header_text = weighted_header ? "p wcnf" : "p cnf";
    size_t pos = after;
    int64_t variables = 0;
    token t = read_integer(pos, variables);
    if (t != token::ok) {
        // read_integer records a position for a bad token but not for a missing one, so it is set
        // here before info() is called.
        if (t == token::none) position_.pos_in_line = pos;
        CNF_PARSE_LOG(logs::error,
                      "DIMACS format parsing error: after header <%s> number of variables is incorrect! __ Info: %s",
                      header_text, info());
        return false;
    }
    int64_t clauses = 0;
    t = read_integer(pos, clauses);
    if (t != token::ok) {
        if (t == token::none) position_.pos_in_line = pos;
        CNF_PARSE_LOG(logs::error,
                      "DIMACS format parsing error: after header <%s> number of clauses is incorrect! __ Info: %s",
                      header_text, info());
        return false;
    }
    storage_->set_variable_count(static_cast<uint64_t>(variables));
    storage_->set_clause_count(static_cast<uint64_t>(clauses));
    if (weighted_header) {
        double top = 0.0;
        bool integer = false;
        uint64_t exact = 0;
        const token t = read_weight(pos, top, integer, exact);
        // A missing, malformed or non-positive top weight is not an error: the limit becomes
        // weight_max and top_given_ stays false, which makes each weighted clause soft.
        // top_integer_ is nonzero only for a whole number that fits in 64 bits.
        const bool taken = t == token::ok && top > 0.0;
        auto& weighted = static_cast<wcnf_storage&>(*storage_);
        weighted.set_weight_limit(taken ? top : weight_max);
        top_integer_ = taken && integer ? exact : 0;
        top_given_ = taken;
        if (top_integer_ > 0) weighted.set_exact_weight_limit(top_integer_);
    }
    // Four literals a clause, but never more than the text can hold: every
    // literal takes at least two characters.
    const uint64_t by_text = cnf_text_.size() / 2 + 1;
    const uint64_t announced = static_cast<uint64_t>(clauses);
    // Dividing the bound instead of multiplying the announced count first avoids an overflow. A
    // text of 1000 bytes gives by_text = 501: 100 announced clauses ask for 400 literals, and 200
    // ask for 501. A wild count in the header thus cannot ask for more than the text could fill.
    const uint64_t wanted = announced > by_text / 4 ? by_text : announced * 4;
    if (!sys::can_reserve(wanted * sizeof(int32_t))) {
        CNF_PARSE_LOG(logs::error, "Memory allocation error when reserving <%zd> literals for the CNF storage.",
                      static_cast<ptrdiff_t>(wanted));
        return false;
    }
    reserve_literals(*storage_, wanted);
    return true;
}

// Passes the numbers on to the storage, zeros included, so a clause may start on one line and end
// on a later one. "1 -2 0" becomes three add_int calls, the last of which closes the clause. A '%'
// inside an open clause is read as a literal and fails.
cnf_parser::hard_line cnf_parser::read_hard_literals(size_t pos) {
    cnf_storage& store = *storage_;
    bool after_zero = false;
    // Where a clause would start, a '%' ends the clauses.
    bool clause_start = !clause_open();
    int32_t v = 0;
    for (;;) {
        if (clause_start) {
            while (pos < line_size_ && is_blank(line_[pos])) ++pos;
            if (pos < line_size_ && line_[pos] == '%') return hard_line::end_of_clauses;
        }
        const token t = read_literal(pos, v);
        if (t == token::ok) {
            // Every 0 ends a clause: a second one in a row is an empty clause.
            if (v == 0 && after_zero) {
                // The warning changes nothing in what is stored. after_zero starts anew with each
                // call, so a 0 that opens the next line is stored as an empty clause without this
                // message.
                position_.pos_in_line = token_start_;
                CNF_PARSE_LOG(logs::warning, "Empty clause (two zeros in row: 0 0). __ Info: %s", info());
            }
            store.add_int(v);
            after_zero = v == 0;
            clause_start = after_zero;
            continue;
        }
        if (t == token::none) return hard_line::read;
        // Moves line_begin to the bad token; final_check reports this field as the number of bytes
        // read.
        position_.line_begin += position_.pos_in_line;
        return hard_line::failed;
    }
}

// Reads one line as weight and literals. A bad weight or literal skips the clause and returns
// true, so reading goes on; false is kept for weights that cannot be represented or summed, which
// end the whole read.
bool cnf_parser::read_soft_line(size_t pos) {
    auto& store = static_cast<wcnf_storage&>(*storage_);
    double weight = 0.0;
    bool integer = false;
    uint64_t exact = 0;
    // Written as a negated comparison so that a NaN is refused as well.
    if (read_weight(pos, weight, integer, exact) != token::ok || !(weight > 0.0)) {
        position_.pos_in_line = token_start_;
        CNF_PARSE_LOG(logs::warning, "Parsing WCNF warning: weight(%f) is incorrect! __ Info: %s", weight, info());
        return true;
    }
    const size_t weight_start = token_start_;
    // Literals are gathered in soft_lits_ first, as a bad one later in the line must leave the
    // storage untouched.
    soft_lits_.clear();
    bool after_zero = false;
    int32_t v = 0;
    for (;;) {
        const token t = read_literal(pos, v);
        if (t == token::none) break;
        if (t == token::bad) {
            CNF_PARSE_LOG(logs::warning,
                          "Parsing WCNF warning: soft clause with an incorrect literal is skipped. __ Info: %s",
                          info());
            return true;
        }
        if (v == 0) {
            if (after_zero) {
                position_.pos_in_line = token_start_;
                CNF_PARSE_LOG(logs::warning, "Empty soft clause (two zeros in row: 0 0). __ Info: %s", info());
            }
            after_zero = true;
            // Zeros are not stored: the end of the line closes a soft clause.
            continue;
        }
        soft_lits_.push_back(v);
        after_zero = false;
    }
    // Integer weights against an integer top weight compare exactly; the top
    // weight itself only marks hard clauses.
    // Without a top weight every weighted clause is soft.
    const bool soft = !top_given_ || (integer && top_integer_ > 0 ? exact < top_integer_
                                                                  : weight < store.get_weight_limit());
    // With a top weight of 10, a weight of 9 is soft and 10 is hard. The exact comparison matters
    // above 2^53: 9007199254740992 against a top of 9007199254740993 is soft, though both round to
    // the same double.
    if (!soft) {
        // A hard clause without literals is kept: it makes the formula unsatisfiable.
        for (int32_t lit : soft_lits_) store.add_int(lit);
        store.add_int(0);
        return true;
    }
    // The storage takes weights as doubles, so a whole number that would be rounded is refused
    // instead of quietly changing the cost.
    if ((integer && !weight_held_exactly(exact)) || !(weight < weight_max)) {
        position_.pos_in_line = weight_start;
        const std::string text = integer ? std::to_string(exact) : std::string("2^64 or more");
        CNF_PARSE_LOG(logs::error,
                      "Parsing WCNF error: soft weight %s cannot be held exactly (weights above 2^53 must be "
                      "representable as doubles). __ Info: %s",
                      text.c_str(), info());
        return false;
    }
    // A fraction counts rounded up, 2.5 as 3, so the sum is never too low. From hard_weight on,
    // the largest integer stands in, because converting a double that is too large would be
    // undefined.
    const double up = std::ceil(weight);
    const uint64_t add = up < hard_weight ? static_cast<uint64_t>(up) : ~uint64_t(0);
    // Comparing with the room left avoids an overflow in the sum itself. The sum never passes the
    // maximum, so the subtraction cannot wrap.
    if (add > soft_weight_sum_max - soft_weight_sum_) {
        position_.pos_in_line = weight_start;
        CNF_PARSE_LOG(logs::error, "Parsing WCNF error: the soft weights sum beyond %zd. __ Info: %s",
                      static_cast<ptrdiff_t>(soft_weight_sum_max), info());
        return false;
    }
    soft_weight_sum_ += add;
    // A soft clause without literals can never be satisfied, so its weight is recorded through a
    // call of its own and not as a clause.
    if (soft_lits_.empty()) store.add_unsatisfiable_soft(weight);
    else store.add_soft_clause(soft_lits_, weight);
    return true;
}

// Takes the values behind "c pf". A zero or a repeated value draws a warning and is passed over. A
// malformed token ends the line without failing the parse; values before it stay stored, and the
// closing count is not logged.
void cnf_parser::read_prefatory_line(size_t pos) {
    int32_t v = 0;
    for (;;) {
        const token t = read_literal(pos, v);
        if (t == token::bad) return;
        if (t == token::none) break;
        position_.pos_in_line = token_start_;
        if (v == 0) {
            CNF_PARSE_LOG(logs::warning, "Prefatory value is zero. __ Info: %s", info());
        } else if (!storage_->insert_prefatory_value(v)) {
            CNF_PARSE_LOG(logs::warning, "Prefatory value (%zd) is duplicated. __ Info: %s", static_cast<ptrdiff_t>(v),
                          info());
        }
    }
    CNF_PARSE_LOG(logs::info, "Added prefatory values (count = %zd) to W/CNF storage",
                  static_cast<ptrdiff_t>(storage_->get_prefatory_size()));
}

bool cnf_parser::stop_due() {
    if (stopped_ || !stop_watch_) return stopped_;
    // Asks for the deadline on the first call and then on every 8192nd after it, since the scan
    // calls this for each line. Once set, stopped_ stays set until the next parse.
    if ((stop_ticks_++ & 8191u) != 0) return false;
    stopped_ = run_should_end(stop_deadline_);
    if (stopped_) BH_LOG_CORE(logs::notice, "Reading <%s> was stopped (time limit or stop request).", cnf_file_name_);
    return stopped_;
}

// Returns true at the end of the text or at a '%' that ends the clauses, and false on a stop or an
// error. Comments are handled before the header test, so they may stand before the header. The
// first other line of three or more characters must be the header, unless headerless_allowed is
// true.
bool cnf_parser::scan_text(bool headerless_allowed) {
    const char* text = cnf_text_.data();
    const size_t size = cnf_text_.size();
    size_t offset = 0;
    bool header_found = false;
    bool nul_reported = false;
    while (offset < size) {
        if (stop_due()) return false;
        // Separators before the line; a NUL is taken as a line break.
        position_.line_begin = offset;
        uint64_t line_feeds = 0;
        for (; offset < size; ++offset) {
            const char c = text[offset];
            if (c == '\n') {
                ++line_feeds;
            } else if (c == '\0') {
                if (!nul_reported) {
                    nul_reported = true;
                    // The line feeds counted so far are added before the message, so that it names
                    // the right line, and are then cleared so that they are not added twice.
                    position_.line_number += line_feeds;
                    line_feeds = 0;
                    line_ = text + offset;
                    line_size_ = 0;
                    position_.pos_in_line = 0;
                    CNF_PARSE_LOG(logs::warning,
                                  "DIMACS format parsing warning: NUL character is taken as a line break. __ Info: %s",
                                  info());
                }
            } else if (c != '\r' && c != ' ' && c != '\t') {
                break;
            }
        }
        const size_t begin = offset;
        offset = find_line_end(text, offset, size);
        const size_t end = offset;
        for (; offset < size && (text[offset] == '\n' || text[offset] == '\r'); ++offset)
            if (text[offset] == '\n') ++line_feeds;
        position_.line_number += line_feeds;
        line_ = text + begin;
        line_size_ = end - begin;
        // At the end of the text the line can be empty. line_[0] is then the terminating NUL of
        // the string, which matches none of the characters tested below.
        if (line_size_ < 3) {
            // A "%" line ends the clauses (old benchmark files close theirs
            // with "%" and a lone "0"). A short line of a plain clause ("3",
            // "-2", a lone "0" that ends a clause or is the empty clause) is
            // read as its literals: a clause may run over several lines.
            if (header_found && line_[0] == '%' && !clause_open()) return true;
            if (!header_found || weighted_ || !(line_[0] == '-' || (line_[0] >= '0' && line_[0] <= '9'))) continue;
            const hard_line read = read_hard_literals(0);
            if (read == hard_line::failed) return false;
            if (read == hard_line::end_of_clauses) return true;
            continue;
        }

        const char* s = line_;
        const size_t n = line_size_;
        size_t q = 0;
        while (q < n && is_blank(s[q])) ++q;
        if (q + 1 >= n) {
            position_.pos_in_line = n;
            continue;
        }
        const char c = s[q];
        if (c == '#' || (c == '/' && s[q + 1] == '/')) continue;
        if (c == 'c') {
            // "c pf 3 -4" is read from the blank after "pf". Other lines that begin with 'c' are
            // plain comments. The storage already exists before the header, since loading creates
            // it.
            if (n - q > 4 && s[q + 1] == ' ' && s[q + 2] == 'p' && s[q + 3] == 'f') read_prefatory_line(q + 4);
            continue;
        }

        if (!header_found) {
            // "p", blanks or tabs, then "cnf" or "wcnf" and a blank.
            size_t found = std::string_view::npos;
            bool weighted_header = false;
            if (c == 'p') {
                size_t k = q + 1;
                while (k < n && is_blank(s[k])) ++k;
                const std::string_view word(s + k, n - k);
                const auto keyword = [&](std::string_view w) {
                    // At least one blank must follow the 'p', and the keyword must end at a blank
                    // or at the end of the line, so "pcnf" and "p cnfx" do not count. In "p  wcnf
                    // 3 2 10", k is 3 and found becomes 7, the blank before the first number.
                    return k > q + 1 && word.starts_with(w) && (word.size() == w.size() || is_blank(word[w.size()]));
                };
                if (keyword("cnf")) {
                    found = k + 3;
                } else if (keyword("wcnf")) {
                    found = k + 4;
                    weighted_header = true;
                }
            }
            if (found == std::string_view::npos && !headerless_allowed) {
                position_.pos_in_line = q;
                CNF_PARSE_LOG(logs::error,
                              "DIMACS format parsing error: header <p cnf> or <p wcnf> not found! __ Info: %s", info());
                return false;
            }
            header_found = true;
            // A text without a header is taken as weighted. No header line was consumed then, so
            // the current line falls through and is read as the first clause. The weighted storage
            // has to exist before read_header, which casts to it.
            if (found == std::string_view::npos || weighted_header) {
                weighted_ = true;
                if (!create_wcnf_storage()) return false;
            }
            if (found != std::string_view::npos) {
                if (!read_header(found, weighted_header)) return false;
                continue;
            }
        }

        // Clause lines.
        const bool hard = c == 'h';
        // Skips the 'h' and the character after it, so "h 1 -2 0" is read from the 1. Such a line
        // is hard and carries no weight.
        const size_t from = hard ? q + 2 : q;
        if (hard || !weighted_) {
            const hard_line read = read_hard_literals(from);
            if (read == hard_line::failed) return false;
            if (read == hard_line::end_of_clauses) return true;
        } else {
            if (c == '%' && !clause_open()) return true;
            if (!read_soft_line(from)) return false;
        }
    }
    return true;
}

// ----------------------------------------------------------------- parsing

bool cnf_parser::parse_cnf_data() {
    events::timer timer;
    timer.start();
    // The state of an earlier parse is cleared first, because the readers build on it: the weight
    // sum, the top weight and the stop flag would otherwise carry over into this text.
    position_.reset();
    line_ = nullptr;
    line_size_ = 0;
    line_text_.clear();
    weighted_ = false;
    input_kind_ = 2;
    top_integer_ = 0;
    top_given_ = false;
    soft_weight_sum_ = 0;
    stopped_ = false;
    stop_ticks_ = 0;

    if (!load_screened_cnf_data(false, true)) return false;
    if (!storage_) {
        BH_LOG_CORE(logs::error, "CNF storage is null when parsing.");
        return false;
    }
    storage_->reset_data();

    const bool scanned = scan_text(exact_extension(cnf_file_name_) == "wcnf");
    // The last line is copied before the view is dropped, so that messages can still show it after
    // clear_text has released the text.
    sync_line();
    line_ = nullptr;
    if (!scanned) {
        // The layout fault, if any, names the line of what stopped the read.
        layout_refused();
        return false;
    }

    const size_t text_size = text_size_;
    position_.line_begin = text_size;
    // The reference is taken only now, because the scan may have put a weighted storage in place
    // of the first one.
    cnf_storage& store = *storage_;
    // Without a header both counts are still 0, so they are filled from what was read. Otherwise
    // the check below would compare the clauses with counts that nobody gave.
    if (weighted_ && store.get_variable_count() == 0 && store.get_clause_count() == 0) {
        store.set_variable_count(store.get_received_variable_max_value());
        store.set_clause_count(store.get_received_clause_count());
    }
    const uint64_t elapsed = static_cast<uint64_t>(timer.stop());
    // A mismatch is logged as a warning, yet the parse goes on to release the text and scale the
    // weights, and then returns false.
    const bool counts_ok = store.check_header_counts(position_.error_text);
    if (!counts_ok) BH_LOG_CORE(logs::warning, "DIMACS format parsing warning: %s", position_.error_text);
    clear_text();
    // Fractional weights become integers without a loss; when none can, the
    // run refuses them.
    if (auto* weighted = dynamic_cast<wcnf_storage*>(&store)) weighted->scale_weights_exactly();
    BH_LOG_CORE(logs::notice,
                "Universal %s parser: parsed <%zd> clauses (data size = %zd bytes). Parsing duration = %s",
                weighted_ ? "WCNF" : "CNF", static_cast<ptrdiff_t>(store.get_received_clause_count()),
                static_cast<ptrdiff_t>(text_size), format_duration(elapsed));
    // A header of no clauses over no variables is the empty formula.
    const bool refused = layout_refused();
    return counts_ok && store.usable_as_input() && !refused;
}

// ------------------------------------------------------------------ checks

bool cnf_parser::check_input_data_format(input_sat_format format, const std::string& solver_name) {
    if (!weighted_) {
        if (format == input_sat_format::cnf) return true;
        if (format == input_sat_format::wcnf) {
            const int variables = storage_ ? static_cast<int>(storage_->get_variable_count()) : 0;
            const int clauses = storage_ ? static_cast<int>(storage_->get_clause_count()) : 0;
            BH_LOG_CORE(logs::warning,
                        "WCNF storage will be created (it will fill from CNF storage) {vars=%d; cls=%d}.", variables,
                        clauses);
        }
        return false;
    }
    if (format == input_sat_format::wcnf) return true;
    if (format == input_sat_format::cnf)
        BH_LOG_CORE(logs::warning, "%s solver only solves CNF files! But input WCNF file: <%s>", solver_name,
                    cnf_file_name_);
    return false;
}

// Reports on the storage and the bytes read, and fails only when there is no storage. After a
// complete scan line_begin holds the full size of the text.
bool cnf_parser::final_check() {
    if (!storage_) {
        BH_LOG_CORE(logs::error, "CNF storage is null when final check.");
        return false;
    }
    BH_LOG_CORE(logs::info, "After reading, checking and cleaning %s storage: %s", weighted_ ? "WCNF" : "CNF",
                storage_->to_string());
    BH_LOG_CORE(logs::info, "Number of bytes that were read from file <%s> = %zd", cnf_file_name_,
                static_cast<ptrdiff_t>(position_.line_begin));
    return true;
}

}  // namespace bh::sat
