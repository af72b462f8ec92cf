#pragma once
// Character classes of the text readers. They sit in the readers' inner
// loops: constexpr, hence inline in every unit that includes them.

namespace bh {

// Space or tab: the blanks between the words of a line.
constexpr bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// A blank or a line break: space, tab, CR or LF.
constexpr bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// LF, CR or NUL: a NUL ends a line too. Most bytes are above '\r' and leave
// after the first comparison.
constexpr bool is_line_end(char c) noexcept {
    return static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r' || c == '\0');
}

}  // namespace bh
