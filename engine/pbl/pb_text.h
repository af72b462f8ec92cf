#pragma once
// printf-style appending of at most 194 characters to a text.

#include <string>

namespace PBL {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace PBL
