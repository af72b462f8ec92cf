#include "module/python_version.h"

#include <cstring>

#include "base/message_ring.h"

namespace bh {

bool python_version_matches(const char* running, const char* built_prefix, std::string& message) {
    const char* text = running ? running : "";
    const char* prefix = built_prefix ? built_prefix : "";
    const size_t n = std::strlen(prefix);
    const bool same_prefix = std::strncmp(text, prefix, n) == 0;
    // strncmp stops at the end of a shorter text, so text[n] exists here.
    if (same_prefix && !(text[n] >= '0' && text[n] <= '9')) return true;
    message = format_message(
                  "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
                  "incompatible: %s.",
                  prefix, text)
                  .c_str();
    return false;
}

}  // namespace bh
