/*
 * Stores text inline in an array of N characters plus a terminator, beside its length. Setters and
 * appends cut their input to the room there is, and most of them end in a few private helpers that
 * write the length and terminator together. Number setters format through printf; a format given
 * at run time is first checked against the kind of its single argument. Comparison reads the text
 * as a C string, while the hash runs over the counted length.
 */
#pragma once
// Text value with a fixed capacity of N characters and no heap storage.

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/checked_format.h"

namespace bh {

namespace detail {
// What front() and back() refer to when a string is empty; one object serves every capacity
// because it sits outside the template.
inline char shared_nul = '\0';

// What a value format of `set_values` formats.
enum class value_kind : uint8_t { integer, real, text };

// The type a checked value format passes to printf.
enum class value_arg : uint8_t { none, int_, uint_, schar, uchar, short_, ushort, long_, ulong, llong, ullong,
                                 intmax, uintmax, ssize, size, ptrdiff, double_, long_double, text };

// Checks a value format: ordinary characters, "%%" and at most one
// conversion of the given kind, with flags, a decimal width and precision and
// a length modifier that suits the conversion; no '*', no 'n'. Returns the
// argument type the conversion takes (none when the format has no
// conversion), or false when the format is refused.
inline bool check_value_format(const char* f, value_kind kind, value_arg& arg) noexcept {
    arg = value_arg::none;
    bool seen = false;
    for (const char* p = f; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        // One argument is passed to printf, so a second conversion would read one that is not
        // there.
        if (seen) return false;
        seen = true;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        // Length modifier: 0 none, then hh h l ll j z t L.
        char len[3] = {0, 0, 0};
        if (*p == 'h' || *p == 'l') {
            len[0] = *p++;
            // Only a doubled letter counts: "%lld" gives two l, while in "%hld" the l is left as
            // the conversion character and refused below.
            if (*p == len[0]) len[1] = *p++;
        } else if (*p && std::strchr("jztL", *p)) {
            len[0] = *p++;
        }
        const char c = *p;
        // The format ended inside a conversion, as in "50%". Leaving here also keeps the loop's
        // ++p from stepping past the terminator.
        if (!c) return false;
        const bool is_signed = c == 'd' || c == 'i';
        const bool is_unsigned = c == 'u' || c == 'o' || c == 'x' || c == 'X';
        if (kind == value_kind::integer && (is_signed || is_unsigned || c == 'c')) {
            if (c == 'c') {
                // "%lc" would take a wint_t instead of an int.
                if (len[0]) return false;
                arg = value_arg::int_;
            } else if (!len[0]) {
                arg = is_signed ? value_arg::int_ : value_arg::uint_;
            } else if (len[0] == 'h') {
                arg = len[1] ? (is_signed ? value_arg::schar : value_arg::uchar)
                             : (is_signed ? value_arg::short_ : value_arg::ushort);
            } else if (len[0] == 'l') {
                arg = len[1] ? (is_signed ? value_arg::llong : value_arg::ullong)
                             : (is_signed ? value_arg::long_ : value_arg::ulong);
            } else if (len[0] == 'j') {
                arg = is_signed ? value_arg::intmax : value_arg::uintmax;
            } else if (len[0] == 'z') {
                arg = is_signed ? value_arg::ssize : value_arg::size;
            } else if (len[0] == 't') {
                arg = is_signed ? value_arg::ptrdiff : value_arg::size;
            } else {
                return false;
            }
        } else if (kind == value_kind::real && c && std::strchr("fFeEgGaA", c)) {
            // l changes nothing for real conversions, so "%lf" and "%f" both take a double; L asks
            // for a long double.
            if (len[1] || (len[0] && len[0] != 'l' && len[0] != 'L')) return false;
            arg = len[0] == 'L' ? value_arg::long_double : value_arg::double_;
        } else if (kind == value_kind::text && c == 's') {
            // "%ls" would take wide characters.
            if (len[0]) return false;
            arg = value_arg::text;
        } else {
            return false;
        }
    }
    return true;
}

// snprintf of a checked value format with its one argument.
template <typename T>
inline int format_value(char* buffer, size_t size, const char* f, T v) noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // f is no literal, so the compiler cannot match it to T; check_value_format must have done so
    // before. The result is the untruncated length, which may exceed size.
    return std::snprintf(buffer, size, f, v);
#pragma GCC diagnostic pop
}
}  // namespace detail

template <uint32_t N>
class static_string_t {
public:
    static_assert(N > 0, "capacity must be positive");

    // Only the first byte is set; the bytes behind the terminator stay uninitialised.
    static_string_t() noexcept { text_[0] = '\0'; }
    static_string_t(const char* s) noexcept { text_[0] = '\0'; set(s, N); }
    static_string_t(const std::string& s) noexcept { text_[0] = '\0'; set(s, N); }
    // The view needs no terminator. Its size is clamped before narrowing, so a huge size_t cannot
    // wrap to a small count.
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

    // No bounds check: i must not exceed N, and writing here or through data() leaves length_ as
    // it was.
    char& operator[](uint32_t i) noexcept { return text_[i]; }
    const char& operator[](uint32_t i) const noexcept { return text_[i]; }

    // Reads up to the first NUL, unlike view(), which spans length_: "ab" resized to 5 gives 2
    // characters here and 5 there.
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
        // strnlen stops after min(n, N) characters, so s needs no terminator within that span. A
        // num_string given a text of 100 characters with n = 100 keeps 42 and returns 42.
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
        // Unlike set on a C string this does not stop at a NUL: p must have min(n, N) readable
        // characters, and embedded NULs are kept.
        copy_from(p, std::min<uint32_t>(n, N));
        return length_;
    }

    static_string_t& append(const char* s) noexcept {
        // N - length_ cannot wrap as long as length_ stays within N. With N = 42 and 40 characters
        // in use, appending "abcde" adds "ab".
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
        // A full string drops the character without notice.
        if (length_ < N) {
            text_[length_++] = c;
            text_[length_] = '\0';
        }
    }

    // Null compares as the empty text. strcmp may return any magnitude, so sign reduces it to -1,
    // 0 or 1.
    int compare(const char* s) const noexcept { return sign(std::strcmp(text_, s ? s : "")); }
    int compare(const std::string& s) const noexcept { return sign(std::strcmp(text_, s.c_str())); }
    template <uint32_t M>
    int compare(const static_string_t<M>& s) const noexcept { return sign(std::strcmp(text_, s.c_str())); }

    uint32_t resize(uint32_t n) noexcept {
        uint32_t m = std::min<uint32_t>(n, N);
        // Old characters can remain behind the terminator: "abcdef" cut to 2 and grown to 4 must
        // not show "cd" again, so the new part is cleared.
        if (m > length_) std::memset(text_ + length_, 0, m - length_);
        length_ = m;
        text_[m] = '\0';
        return length_;
    }

    bool set_char(uint32_t pos, char c, bool extend) noexcept {
        // The pos >= N branch also keeps pos + 1 from wrapping. With N = 42 and length 2, pos 5
        // makes the length 6 with NULs at 2 to 4; pos 50 grows the string to 42 and still returns
        // false.
        if (extend && pos >= length_) resize(pos >= N ? N : pos + 1);
        if (pos < length_) {
            text_[pos] = c;
            return true;
        }
        return false;
    }

    void do_lower_case() noexcept {
        // ASCII letters only, whatever the locale.
        for (uint32_t i = 0; i < length_; ++i)
            if (text_[i] >= 'A' && text_[i] <= 'Z') text_[i] = static_cast<char>(text_[i] - 'A' + 'a');
    }

    static_string_t& set_int(int32_t v) noexcept { return set_number("%d", v); }
    static_string_t& set_uint(uint32_t v) noexcept { return set_number("%u", v); }
    static_string_t& set_int64(int64_t v) noexcept { return set_number("%zd", static_cast<ssize_t>(v)); }
    static_string_t& set_uint64(uint64_t v) noexcept { return set_number("%zu", static_cast<size_t>(v)); }

    // The text becomes the value formatted with a printf format that passes
    // detail::check_value_format; a null or refused format leaves it empty.
    // Integers are converted to the type the length modifier names.
    static_string_t& set_values(const char* format, int64_t v) noexcept {
        using detail::value_arg;
        value_arg arg;
        // Emptied before the check, so a refused format leaves no old text; set_formatted also
        // relies on the zero length.
        set_zero();
        if (!format || !detail::check_value_format(format, detail::value_kind::integer, arg)) return *this;
        switch (arg) {
            case value_arg::int_: return set_formatted(format, static_cast<int>(v));
            case value_arg::uint_: return set_formatted(format, static_cast<unsigned>(v));
            // The value is narrowed first and then passed as int, since variadic calls promote
            // small types: 300 with "%hhd" prints 44.
            case value_arg::schar: return set_formatted(format, static_cast<int>(static_cast<signed char>(v)));
            case value_arg::uchar: return set_formatted(format, static_cast<unsigned>(static_cast<unsigned char>(v)));
            case value_arg::short_: return set_formatted(format, static_cast<int>(static_cast<short>(v)));
            case value_arg::ushort: return set_formatted(format, static_cast<unsigned>(static_cast<unsigned short>(v)));
            case value_arg::long_: return set_formatted(format, static_cast<long>(v));
            case value_arg::ulong: return set_formatted(format, static_cast<unsigned long>(v));
            case value_arg::llong: return set_formatted(format, static_cast<long long>(v));
            case value_arg::ullong: return set_formatted(format, static_cast<unsigned long long>(v));
            case value_arg::intmax: return set_formatted(format, static_cast<intmax_t>(v));
            case value_arg::uintmax: return set_formatted(format, static_cast<uintmax_t>(v));
            case value_arg::ssize: return set_formatted(format, static_cast<ssize_t>(v));
            case value_arg::size: return set_formatted(format, static_cast<size_t>(v));
            case value_arg::ptrdiff: return set_formatted(format, static_cast<ptrdiff_t>(v));
            // printf ignores the surplus 0; the call is still needed to turn "%%" into "%".
            default: return set_formatted(format, 0);  // no conversion: the text alone
        }
    }
    static_string_t& set_values(const char* format, double v) noexcept {
        detail::value_arg arg;
        set_zero();
        if (!format || !detail::check_value_format(format, detail::value_kind::real, arg)) return *this;
        if (arg == detail::value_arg::long_double) return set_formatted(format, static_cast<long double>(v));
        // Also taken when the format has no conversion; printf then ignores the surplus argument.
        return set_formatted(format, v);
    }
    static_string_t& set_values(const char* format, const char* text) noexcept {
        detail::value_arg arg;
        set_zero();
        if (!format || !detail::check_value_format(format, detail::value_kind::text, arg)) return *this;
        // The argument must not point into this string, which set_zero has just cleared.
        return set_formatted(format, text ? text : "");
    }

    // FNV-1a over the characters in use.
    uint64_t hash() const noexcept {
        uint64_t h = 14695981039346656037ull;
        for (uint32_t i = 0; i < length_; ++i) {
            // Without the cast a negative char would sign-extend into the upper bits, and the hash
            // would depend on whether char is signed.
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
        // Reset on each call, so a character written through front() of an empty string is gone at
        // the next use.
        detail::shared_nul = '\0';
        return detail::shared_nul;
    }
    static int sign(int c) noexcept { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
    static uint32_t clamp(size_t n) noexcept { return static_cast<uint32_t>(std::min<size_t>(n, N)); }

    void copy_from(const char* s, uint32_t n) noexcept {
        // memmove allows s to lie inside text_, as when a string is set from its own tail. If s is
        // text_ itself, just the length and terminator change. Callers have already limited n to
        // N.
        if (n && s != text_) std::memmove(text_, s, n);
        length_ = n;
        text_[n] = '\0';
    }
    void append_chars(const char* s, uint32_t n) noexcept {
        // Callers have limited n to N - length_, which leaves a byte for the terminator. A string
        // may be appended to itself: the source is read before the terminator moves.
        if (n) std::memmove(text_ + length_, s, n);
        length_ += n;
        text_[length_] = '\0';
    }

    template <typename T>
    static_string_t& set_number(format_string<T> fmt, T v) noexcept {
        // Clearing all N + 1 bytes also supplies the terminator, which the memcpy below does not
        // copy.
        std::memset(text_, 0, N + 1);
        length_ = 0;
        // Ample for the integers passed here: the longest 64-bit ones take 20 characters.
        char buf[32];
        const int r = format_bounded(buf, sizeof buf, fmt, v);
        if (r > 0) {
            // A capacity below the number's length keeps the leading characters: 12345 in a
            // static_string_t<3> becomes "123".
            length_ = std::min<uint32_t>(static_cast<uint32_t>(r), N);
            std::memcpy(text_, buf, length_);
        }
        return *this;
    }

    template <typename T>
    static_string_t& set_formatted(const char* format, T v) noexcept {
        const int r = detail::format_value(text_, N + 1, format, v);
        // snprintf returns the length it wanted: "%050d" on a num_string gives 50 while 42
        // characters are stored. On failure the length stays 0 from set_zero.
        if (r > 0) length_ = std::min<uint32_t>(static_cast<uint32_t>(r), N);
        text_[length_] = '\0';
        return *this;
    }

    // The setters keep length_ <= N and a NUL at text_[length_]; the extra byte in text_ holds
    // that NUL when the string is full.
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
    // Depends on the characters in use alone, so the same characters hash alike at different
    // capacities and whatever lies behind the terminator.
    size_t operator()(const bh::static_string_t<N>& s) const noexcept { return static_cast<size_t>(s.hash()); }
};
