#pragma once
// Text value with a fixed capacity of N characters and no heap storage.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/checked_format.h"

namespace bh {

namespace detail {
inline char shared_nul = '\0';
}

template <uint32_t N>
class static_string_t {
public:
    static_assert(N > 0, "capacity must be positive");

    static_string_t() noexcept { text_[0] = '\0'; }
    static_string_t(const char* s) noexcept { text_[0] = '\0'; set(s, N); }
    static_string_t(const std::string& s) noexcept { text_[0] = '\0'; set(s, N); }
    static_string_t(std::string_view s) noexcept { text_[0] = '\0'; setn(s.data(), clamp(s.size())); }
    static_string_t(const static_string_t& o) noexcept { text_[0] = '\0'; copy_from(o.text_, o.length_); }

    static_string_t& operator=(const static_string_t& o) noexcept {
        if (this != &o) copy_from(o.text_, o.length_);
        return *this;
    }
    static_string_t& operator=(const char* s) noexcept { set(s, N); return *this; }
    static_string_t& operator=(const std::string& s) noexcept { set(s, N); return *this; }

    uint32_t length() const noexcept { return length_; }
    uint32_t size() const noexcept { return length_; }
    static constexpr uint32_t max_size() noexcept { return N; }
    bool empty() const noexcept { return length_ == 0; }
    const char* c_str() const noexcept { return text_; }
    const char* data() const noexcept { return text_; }
    char* data() noexcept { return text_; }

    char& front() noexcept { return length_ ? text_[0] : nul(); }
    const char& front() const noexcept { return length_ ? text_[0] : nul(); }
    char& back() noexcept { return length_ ? text_[length_ - 1] : nul(); }
    const char& back() const noexcept { return length_ ? text_[length_ - 1] : nul(); }

    char& operator[](uint32_t i) noexcept { return text_[i]; }
    const char& operator[](uint32_t i) const noexcept { return text_[i]; }

    std::string to_string() const { return std::string(text_); }
    std::string_view view() const noexcept { return std::string_view(text_, length_); }

    void clear() noexcept {
        length_ = 0;
        text_[0] = '\0';
    }
    void set_zero() noexcept {
        std::memset(text_, 0, N + 1);
        length_ = 0;
    }

    uint32_t set(const char* s, uint32_t n) noexcept {
        if (!s) {
            clear();
            return 0;
        }
        size_t len = ::strnlen(s, std::min<size_t>(n, N));
        copy_from(s, static_cast<uint32_t>(len));
        return length_;
    }
    uint32_t set(const std::string& s, uint32_t n) noexcept {
        copy_from(s.data(), static_cast<uint32_t>(std::min<size_t>({s.size(), size_t(n), size_t(N)})));
        return length_;
    }
    template <uint32_t M>
    uint32_t set(const static_string_t<M>& s, uint32_t n) noexcept {
        copy_from(s.c_str(), static_cast<uint32_t>(std::min<size_t>({size_t(s.length()), size_t(n), size_t(N)})));
        return length_;
    }
    uint32_t setn(const char* p, uint32_t n) noexcept {
        if (!p) {
            clear();
            return 0;
        }
        copy_from(p, std::min<uint32_t>(n, N));
        return length_;
    }

    static_string_t& append(const char* s) noexcept {
        if (s) append_chars(s, static_cast<uint32_t>(::strnlen(s, N - length_)));
        return *this;
    }
    static_string_t& append(const std::string& s) noexcept {
        append_chars(s.data(), static_cast<uint32_t>(std::min<size_t>(s.size(), N - length_)));
        return *this;
    }
    template <uint32_t M>
    static_string_t& append(const static_string_t<M>& s) noexcept {
        append_chars(s.c_str(), std::min<uint32_t>(s.length(), N - length_));
        return *this;
    }
    void push_back(char c) noexcept {
        if (length_ < N) {
            text_[length_++] = c;
            text_[length_] = '\0';
        }
    }

    int compare(const char* s) const noexcept { return sign(std::strcmp(text_, s ? s : "")); }
    int compare(const std::string& s) const noexcept { return sign(std::strcmp(text_, s.c_str())); }
    template <uint32_t M>
    int compare(const static_string_t<M>& s) const noexcept { return sign(std::strcmp(text_, s.c_str())); }

    uint32_t resize(uint32_t n) noexcept {
        uint32_t m = std::min<uint32_t>(n, N);
        if (m > length_) std::memset(text_ + length_, 0, m - length_);
        length_ = m;
        text_[m] = '\0';
        return length_;
    }

    bool set_char(uint32_t pos, char c, bool extend) noexcept {
        if (extend && pos >= length_) resize(pos >= N ? N : pos + 1);
        if (pos < length_) {
            text_[pos] = c;
            return true;
        }
        return false;
    }

    void do_lower_case() noexcept {
        for (uint32_t i = 0; i < length_; ++i)
            if (text_[i] >= 'A' && text_[i] <= 'Z') text_[i] = static_cast<char>(text_[i] - 'A' + 'a');
    }

    static_string_t& set_int(int32_t v) noexcept { return set_number("%d", v); }
    static_string_t& set_uint(uint32_t v) noexcept { return set_number("%u", v); }
    static_string_t& set_int64(int64_t v) noexcept { return set_number("%zd", static_cast<ssize_t>(v)); }
    static_string_t& set_uint64(uint64_t v) noexcept { return set_number("%zu", static_cast<size_t>(v)); }

    // FNV-1a over the characters in use.
    uint64_t hash() const noexcept {
        uint64_t h = 14695981039346656037ull;
        for (uint32_t i = 0; i < length_; ++i) {
            h ^= static_cast<unsigned char>(text_[i]);
            h *= 1099511628211ull;
        }
        return h;
    }

    template <uint32_t M>
    bool operator==(const static_string_t<M>& o) const noexcept { return compare(o) == 0; }
    bool operator==(const char* s) const noexcept { return compare(s) == 0; }
    bool operator==(const std::string& s) const noexcept { return compare(s) == 0; }
    template <uint32_t M>
    bool operator<(const static_string_t<M>& o) const noexcept { return compare(o) < 0; }

private:
    static char& nul() noexcept {
        detail::shared_nul = '\0';
        return detail::shared_nul;
    }
    static int sign(int c) noexcept { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
    static uint32_t clamp(size_t n) noexcept { return static_cast<uint32_t>(std::min<size_t>(n, N)); }

    void copy_from(const char* s, uint32_t n) noexcept {
        if (n && s != text_) std::memmove(text_, s, n);
        length_ = n;
        text_[n] = '\0';
    }
    void append_chars(const char* s, uint32_t n) noexcept {
        if (n) std::memmove(text_ + length_, s, n);
        length_ += n;
        text_[length_] = '\0';
    }

    template <typename T>
    static_string_t& set_number(format_string<T> fmt, T v) noexcept {
        std::memset(text_, 0, N + 1);
        length_ = 0;
        char buf[32];
        const int r = format_bounded(buf, sizeof buf, fmt, v);
        if (r > 0) {
            length_ = std::min<uint32_t>(static_cast<uint32_t>(r), N);
            std::memcpy(text_, buf, length_);
        }
        return *this;
    }

    uint32_t length_ = 0;
    char text_[N + 1];
};

using num_string = static_string_t<42>;
using us_string = static_string_t<194>;
using name_string = static_string_t<250>;
using message_string = static_string_t<2042>;

}  // namespace bh

template <uint32_t N>
struct std::hash<bh::static_string_t<N>> {
    size_t operator()(const bh::static_string_t<N>& s) const noexcept { return static_cast<size_t>(s.hash()); }
};
