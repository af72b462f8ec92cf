/*
 * Formats into a stack buffer and appends the result, or nothing when formatting fails.
 */
#include "pbl/pb_text.h"

#include <cstdarg>
#include <cstdio>

namespace PBL {

void appendf(std::string& out, const char* format, ...) {
    char buf[195];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the uncut length: for 300 characters n is 300, while buf holds 194 and a
    // NUL.
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace PBL
