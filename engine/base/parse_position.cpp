#include "base/parse_position.h"

#include <cstddef>

#include "base/message_ring.h"

namespace bh {

const char* parse_position::get_error_text(bool relative) const noexcept {
    const uint64_t in_line = relative ? pos_in_line : line_begin - pos_in_line;
    const uint64_t global = relative ? line_begin + pos_in_line : line_begin;
    const char* line = line_data ? line_data->c_str() : "";
    return format_message_cstr(
        "{Line number <%zd>; pos in line <%zd>; file global pos <%zd>; line data \"%s\"; "
        "err desc <%s> }",
        static_cast<ptrdiff_t>(line_number), static_cast<ptrdiff_t>(in_line), static_cast<ptrdiff_t>(global), line,
        error_text);
}

}  // namespace bh
