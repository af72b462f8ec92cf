#pragma once
// Text-to-value conversions with an error flag instead of exceptions.
//
// Blank, tab, line feed and carriage return around the text are ignored.
// The flag is always written: false when the whole text was read.

#include <cstdint>
#include <string>

namespace bh {

// "true", "1", "yes", "y", "on" and "false", "0", "no", "n", "off", in any
// letter case. Anything else gives false with the flag set.
bool string_to_bool(std::string text, bool& error);

// Optional "+", optional "-", decimal digits. Overflow gives 0 with the flag;
// trailing characters give the value of the digits with the flag.
int32_t string_to_int(std::string text, bool& error);
int64_t string_to_int64(std::string text, bool& error);

// Optional "+", then the standard decimal form, "inf", "infinity" or "nan".
// Out of range gives +-infinity or +-0 with the flag set. No hexadecimal form.
double string_to_double(std::string text, bool& error);

}  // namespace bh
