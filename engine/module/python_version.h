#pragma once
// The import-time check of the running interpreter against the Python
// version the engine module was built for.

#include <string>

namespace bh {

// True when the running interpreter's version text begins with the built
// "major.minor" prefix and the next character is not a decimal digit
// ("3.11.2 (main ...)" passes for "3.11"; "3.110.1" and "3.1.0" do not).
// On refusal the message is the import error text; otherwise it is left alone.
bool python_version_matches(const char* running, const char* built_prefix, std::string& message);

}  // namespace bh
