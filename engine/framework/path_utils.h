#pragma once
// Path and text helpers. Paths are byte strings in which '/' and '\' both
// separate folders; the rules are purely textual.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// Position just after the last '/' or '\' (where the file name starts); 0 when none.
uint32_t find_last_path_separator(const std::string& path);

// folder := path up to and including its last separator; true when not empty.
bool get_folder_name(const std::string& path, std::string& folder);

// name := path after its last separator; true when not empty.
bool get_file_name(const std::string& path, std::string& name);

// extension := lower-cased text after the last '.' of the file name; false
// (and empty) when the file name has none, starts with its only dot or ends in a dot.
bool get_file_extension(const std::string& path, std::string& extension);

// Cuts the path before the last '.' of its file name (a leading dot stays).
void remove_file_extension(std::string& path);

// True when the path holds a NUL byte: the platform would take the NUL as
// the end of the name and reach another file, so such a path is refused.
inline bool holds_nul(const std::string& path) noexcept { return path.find('\0') != std::string::npos; }

// Appends the tokens of a list text separated by ',', LF or CR (runs count as
// one); leading blanks and tabs of a token are skipped. Stops at the first NUL.
void split_string(const std::string& text, std::vector<std::string>& tokens);

// Appends the values as "v1, v2, v3".
void int_list_to_string(std::string& out, const std::vector<int>& values);

// UTF-8 of a wide text whose units are taken as code points. Units above
// 0xFFFF (32-bit wchar_t) are written in four bytes; units above 0x10FFFF fail.
bool ucs2_to_utf8(const std::wstring& in, std::string& out);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void put_utf8(std::string& out, uint32_t cp);

// UTF-8 of a wide text read as UTF-16 (surrogate pairs joined). A high
// surrogate without a following low surrogate fails; a lone low surrogate is
// written in three bytes. Units above 0xFFFF (32-bit wchar_t) are taken as
// code points; units above 0x10FFFF fail.
bool utf16_to_utf8(const std::wstring& in, std::string& out);

}  // namespace bh
