#pragma once
// The character stream of a constraint text: UTF-8 read into code points and
// written back for token texts. The runtime's own input stream converts
// through thread-local converters that the loader allocates on a thread's
// first parse (and whose end it registers), so a first parse in a thread
// short of memory could end the process; this stream keeps no thread state.

#include <cstddef>
#include <string>

#include "antlr4-runtime.h"

namespace antlr_pp {

class text_stream final : public antlr4::CharStream {
public:
    // False when the text is not valid UTF-8 (an overlong form, a surrogate,
    // a code point past U+10FFFF, a sequence cut short); the stream is then
    // empty. A leading byte order mark is dropped.
    bool load(const std::string& text);

    void consume() override;
    size_t LA(ssize_t i) override;
    ssize_t mark() override { return -1; }
    void release(ssize_t) override {}
    size_t index() override { return position_; }
    void seek(size_t index) override;
    size_t size() override { return points_.size(); }
    std::string getSourceName() const override { return antlr4::IntStream::UNKNOWN_SOURCE_NAME; }
    std::string getText(const antlr4::misc::Interval& interval) override;
    std::string toString() const override { return text_of(0, points_.size()); }

private:
    std::string text_of(size_t start, size_t count) const;

    std::u32string points_;
    size_t position_ = 0;
};

}  // namespace antlr_pp
