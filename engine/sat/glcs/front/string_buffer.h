#pragma once
// Character cursor over the text that a DIMACS reader record has loaded:
// skips blanks and line ends, reads signed integers and decimal numbers in
// scientific form. When it ends it empties the record's texts.

#include <cstdint>
#include <memory>
#include <string>

#include "base/parse_position.h"

namespace bh::sat {
class cnf_parser;
}

namespace glcs {

class StringBuffer {
public:
    // Position 0, line number 1.
    explicit StringBuffer(std::shared_ptr<bh::sat::cnf_parser> parser);
    ~StringBuffer();
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    // Blanks, tabs and vertical tabs, then line feeds and carriage returns
    // (each adds one to the line number).
    void skipWhitespace();
    // A signed decimal integer; 0 after an error (logged). A failed read
    // that consumed nothing, or a value beyond 32 bits, also sets the
    // failure flag: the text cannot be read on from there.
    int32_t parseInt();
    // [sign] digit 1-9 '.' digits 'e' integer; 0.0 after an error (logged)
    // or at the end.
    double parseDouble();

    bool at_end() const noexcept { return pos_ >= text_->size(); }
    // The byte at the position as a signed character; -1 (0xFF) at the end.
    char peek() const noexcept { return at_end() ? static_cast<char>(-1) : (*text_)[pos_]; }
    void advance() noexcept { ++pos_; }
    void next_line() noexcept { ++position_.line_number; }
    uint64_t position() const noexcept { return pos_; }
    bool failed() const noexcept { return failed_; }
    void clear_failure() noexcept { failed_ = false; }
    // The error text of the position (line-relative form).
    const char* error_info();
    bh::parse_position& parse_position() noexcept { return position_; }
    const std::shared_ptr<bh::sat::cnf_parser>& parser() const noexcept { return parser_; }

private:
    std::shared_ptr<bh::sat::cnf_parser> parser_;
    const std::string* text_;
    uint64_t pos_ = 0;
    bool failed_ = false;
    bh::parse_position position_;
    std::string line_text_;
};

}  // namespace glcs
