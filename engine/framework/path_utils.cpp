#include "framework/path_utils.h"

#include <cstdio>
#include <type_traits>

namespace bh {

uint32_t find_last_path_separator(const std::string& path) {
    size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? 0 : static_cast<uint32_t>(pos + 1);
}

bool get_folder_name(const std::string& path, std::string& folder) {
    folder.assign(path, 0, find_last_path_separator(path));
    return !folder.empty();
}

bool get_file_name(const std::string& path, std::string& name) {
    name.assign(path, find_last_path_separator(path), std::string::npos);
    return !name.empty();
}

bool get_file_extension(const std::string& path, std::string& extension) {
    size_t start = find_last_path_separator(path);
    size_t dot = path.rfind('.');
    if (path.empty() || dot == std::string::npos || dot + 1 == path.size() || dot <= start) {
        extension.clear();
        return false;
    }
    extension.assign(path, dot + 1, std::string::npos);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return true;
}

void remove_file_extension(std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= find_last_path_separator(path)) return;
    path.resize(dot);
}

void split_string(const std::string& text, std::vector<std::string>& tokens) {
    // Split as if the text ended at its first NUL.
    size_t len = text.find('\0');
    if (len == std::string::npos) len = text.size();
    const char* s = text.data();
    size_t pos = 0;
    while (pos < len) {
        while (pos < len && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
        size_t start = pos;
        while (pos < len && s[pos] != ',' && s[pos] != '\n' && s[pos] != '\r') ++pos;
        size_t end = pos;
        while (pos < len && (s[pos] == ',' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
        tokens.emplace_back(s + start, end - start);
    }
}

void int_list_to_string(std::string& out, const std::vector<int>& values) {
    char buf[16];
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        int n = std::snprintf(buf, sizeof buf, "%d", values[i]);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
}

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Units of a wide text; with a 32-bit wchar_t a unit may exceed 16 bits.
inline uint32_t unit_at(const std::wstring& in, size_t i) {
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(in[i]));
}

}  // namespace

bool ucs2_to_utf8(const std::wstring& in, std::string& out) {
    out.clear();
    if (in.empty()) return false;
    out.reserve(in.size() * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t u = unit_at(in, i);
        if (u > 0x10FFFF) {
            out.clear();
            return false;
        }
        put_utf8(out, u);
    }
    return true;
}

bool utf16_to_utf8(const std::wstring& in, std::string& out) {
    out.clear();
    if (in.empty()) return false;
    out.reserve(in.size() * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t u = unit_at(in, i);
        if (u > 0x10FFFF) {
            out.clear();
            return false;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t low = i + 1 < in.size() ? unit_at(in, i + 1) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                out.clear();
                return false;
            }
            put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else {
            put_utf8(out, u);
        }
    }
    return true;
}

}  // namespace bh
