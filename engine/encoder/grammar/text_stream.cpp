/*
 * Decodes a UTF-8 text once into an array of code points, so that the lexer's indexes, lookahead
 * and token intervals count characters and not bytes. load must succeed before the lexer reads; it
 * also resets the position, so one stream can serve several texts in turn. getText turns a span of
 * points back into UTF-8.
 */
#include "encoder/grammar/text_stream.h"

#include <algorithm>

#include "framework/path_utils.h"

namespace antlr_pp {

namespace {

// The code point that starts at text[i], and the bytes it takes; 0 bytes for
// an invalid sequence.
size_t decode(const std::string& text, size_t i, char32_t& point) {
    // char may be signed, and the range tests below need values from 0 to 255.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    size_t length;
    char32_t lowest;
    if (first < 0x80) {
        point = first;
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        point = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        point = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        point = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    // The lowest value for the length rejects overlong forms: C0 80 decodes to 0, below 0x80. E2
    // 82 AC gives 0x20AC and passes.
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool text_stream::load(const std::string& text) {
    points_.clear();
    position_ = 0;
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    points_.reserve(text.size() - i);
    while (i < text.size()) {
        char32_t point = 0;
        const size_t length = decode(text, i, point);
        if (length == 0) {
            points_.clear();
            return false;
        }
        points_ += point;
        i += length;
    }
    return true;
}

void text_stream::consume() {
    if (position_ >= points_.size()) throw antlr4::IllegalStateException("cannot consume EOF");
    ++position_;
}

size_t text_stream::LA(ssize_t i) {
    if (i == 0) return 0;  // undefined
    // LA(1) is the next point, LA(-1) the one consumed last.
    const ssize_t at = static_cast<ssize_t>(position_) + (i < 0 ? i : i - 1);
    // At position 0, LA(-1) gives index -1 and so EOF, as does a look past the last point.
    if (at < 0 || at >= static_cast<ssize_t>(points_.size())) return antlr4::IntStream::EOF;
    return points_[static_cast<size_t>(at)];
}

void text_stream::seek(size_t index) { position_ = std::min(index, points_.size()); }

std::string text_stream::getText(const antlr4::misc::Interval& interval) {
    // Both ends are inclusive, so an empty token, whose stop is one before its start, gives an
    // empty string.
    if (interval.a < 0 || interval.b < interval.a) return {};
    const size_t start = static_cast<size_t>(interval.a);
    if (start >= points_.size()) return {};
    const size_t stop = std::min(static_cast<size_t>(interval.b), points_.size() - 1);
    return text_of(start, stop - start + 1);
}

std::string text_stream::text_of(size_t start, size_t count) const {
    std::string out;
    out.reserve(count);
    for (size_t k = start; k < start + count; ++k) bh::put_utf8(out, points_[k]);
    return out;
}

}  // namespace antlr_pp
