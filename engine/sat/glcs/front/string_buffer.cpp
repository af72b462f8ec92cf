/*
 * Turns the text held by a shared parser record into numbers through one byte offset, which
 * callers, skipWhitespace and both number readers move forward. parseDouble hands its exponent to
 * parseInt, so a bad exponent is logged there and counts as 0. Errors give a zero value, and
 * parseInt alone raises the failure flag, which is how a caller tells a stuck read from a real 0.
 * error_info copies the line around the same offset only when a report is wanted.
 */
#include "sat/glcs/front/string_buffer.h"

#include <cmath>

#include "base/scan_chars.h"
#include "framework/log.h"
#include "model/cnf_parser.h"

namespace glcs {

namespace {

constexpr auto unit = bh::logs::unit_glcs;
// Pointed to when no parser is given, so text_ is never null and the readers just see an empty
// text.
const std::string no_text;

using bh::is_digit;

}  // namespace

StringBuffer::StringBuffer(std::shared_ptr<bh::sat::cnf_parser> parser)
    : parser_(std::move(parser)), text_(parser_ ? &parser_->get_cnf_text() : &no_text) {
    position_.reset();
    position_.line_number = 1;
    // The position keeps the address of this object's own member; that holds because the class
    // cannot be copied.
    position_.line_data = &line_text_;
}

StringBuffer::~StringBuffer() {
    // Empties the record even if others still share it, so they must be done with its texts by
    // then.
    if (parser_) parser_->clear_text();
}

void StringBuffer::skipWhitespace() {
    const std::string& t = *text_;
    const size_t n = t.size();
    while (pos_ < n && (t[pos_] == ' ' || t[pos_] == '\t' || t[pos_] == '\v')) ++pos_;
    // Each loop runs once and in this order, so blanks that follow a line end are left for the
    // next call.
    while (pos_ < n && (t[pos_] == '\n' || t[pos_] == '\r')) {
        ++pos_;
        ++position_.line_number;
    }
}

const char* StringBuffer::error_info() {
    // The line around the position, for the report only.
    const std::string& t = *text_;
    // advance has no bound and pos_ may lie past the end; the clamp keeps t[b - 1] in range.
    size_t b = pos_ < t.size() ? pos_ : t.size();
    while (b > 0 && t[b - 1] != '\n') --b;
    size_t e = pos_;
    while (e < t.size() && t[e] != '\n' && t[e] != '\r') ++e;
    line_text_.assign(t, b, e > b ? e - b : 0);
    if (line_text_.size() > 256) line_text_.resize(256);
    position_.line_begin = 0;
    position_.pos_in_line = pos_;
    return position_.get_error_text(true);
}

int32_t StringBuffer::parseInt() {
    skipWhitespace();
    bool negative = false;
    // Taken after the blanks, so skipping them does not count as progress in the failure test
    // below.
    const uint64_t start = pos_;
    if (!at_end()) {
        if (peek() == '-') {
            negative = true;
            advance();
        } else if (peek() == '+') {
            advance();
        }
    }
    if (at_end() || !is_digit(peek())) {
        BH_LOG(bh::logs::error, unit, "Parse error (parseInt)! {1..9} Unexpected char: %c", peek());
        if (pos_ == start && !at_end()) failed_ = true;
        return 0;
    }
    int64_t value = 0;
    const std::string& t = *text_;
    const size_t n = t.size();
    while (pos_ < n && is_digit(t[pos_])) {
        value = value * 10 + (t[pos_] - '0');
        ++pos_;
        // Checked after each digit, so value stays below 21474836480 and cannot overflow. The
        // limit applies to the magnitude: -2147483647 is the lowest result.
        if (value > 2147483647) {
            BH_LOG(bh::logs::error, unit, "Parse error (parseInt)! Number beyond 32 bits at position %zd.",
                   static_cast<ptrdiff_t>(start));
            failed_ = true;
            return 0;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

double StringBuffer::parseDouble() {
    skipWhitespace();
    if (at_end() || peek() == static_cast<char>(-1)) return 0.0;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        advance();
    } else if (peek() == '+') {
        advance();
    }
    if (at_end() || peek() < '1' || peek() > '9') {
        BH_LOG(bh::logs::error, unit, "Parse error (parseDouble)! {1..9} Unexpected char: <%c>", peek());
        return 0.0;
    }
    double mantissa = peek() - '0';
    advance();
    if (at_end() || peek() != '.') {
        BH_LOG(bh::logs::error, unit, "Parse error (parseDouble)! {.} Unexpected char: <%c>", peek());
        return 0.0;
    }
    advance();
    double factor = 0.1;
    while (!at_end() && is_digit(peek())) {
        mantissa += (peek() - '0') * factor;
        factor /= 10;
        advance();
    }
    if (at_end() || peek() != 'e') {
        BH_LOG(bh::logs::error, unit, "Parse error (parseDouble)! {e} Unexpected char: %c", peek());
        return 0.0;
    }
    advance();
    const int32_t exponent = parseInt();
    // For -2.5e3 the mantissa is 2 + 5 * 0.1 = 2.5, the exponent 3, and the result -2500.
    const double result = mantissa * std::pow(10.0, static_cast<double>(exponent));
    return negative ? -result : result;
}

}  // namespace glcs
