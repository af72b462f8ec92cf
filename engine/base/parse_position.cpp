#include "base/parse_position.h"

#include <algorithm>
#include <cstddef>

#include "base/message_ring.h"

namespace bh {

const char* parse_position::get_error_text(bool relative) const noexcept {
    const uint64_t in_line = relative ? pos_in_line : line_begin - pos_in_line;
    const uint64_t global = relative ? line_begin + pos_in_line : line_begin;
    const char* line = line_data ? line_data->c_str() : "";
    // The slot keeps 2042 characters: longer texts are not copied in full,
    // so that a message about a huge line costs no more than a short one.
    constexpr size_t shown = 2042;
    const int line_chars = static_cast<int>(line_data ? std::min(line_data->size(), shown) : 0);
    const int error_chars = static_cast<int>(std::min(error_text.size(), shown));
    return format_message_cstr(
        "{Line number <%zd>; pos in line <%zd>; file global pos <%zd>; line data \"%.*s\"; "
        "err desc <%.*s> }",
        static_cast<ptrdiff_t>(line_number), static_cast<ptrdiff_t>(in_line), static_cast<ptrdiff_t>(global),
        line_chars, line, error_chars, error_text.c_str());
}

}  // namespace bh
