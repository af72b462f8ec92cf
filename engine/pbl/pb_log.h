#pragma once
// The two log functions of the pseudo-Boolean library: one entry each under
// the unit pbct, info for log_i and error for log_e.

#include <string>

namespace PBL {

void log_i(const std::string& text);
void log_e(const std::string& text);

}  // namespace PBL

namespace PBL {
// Whether an info entry of the library would be written at all.
bool log_i_enabled();
}  // namespace PBL
