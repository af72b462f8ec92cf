#pragma once
// printf formats checked by the compiler. A `checked_format<Args...>` is made
// from a constant format text only: its consteval constructor parses the text
// and checks every conversion against the argument types, so a mismatch is a
// build error. std::string and static_string_t arguments count as %s (they are
// passed as their C texts). A format that truly is a variable goes through
// `runtime_format(text)` and is not checked.
//
//   template <typename... Args>
//   void f(bh::format_string<Args...> format, const Args&... args);

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

#include "base/scan_chars.h"

namespace bh {

template <uint32_t N>
class static_string_t;

// A format text known only at run time; not checked.
struct runtime_format_text {
    const char* text;
};

constexpr runtime_format_text runtime_format(const char* text) noexcept {
    return {text};
}

namespace fmt_check {

// Reached only while checking a format at compile time; a call makes the
// constant evaluation fail and names the fault in the compiler's message.
inline void format_has_too_few_arguments() {}
inline void format_has_too_many_arguments() {}
inline void format_conversion_is_not_supported() {}
inline void format_flag_does_not_fit_the_conversion() {}
inline void format_ends_inside_a_conversion() {}
template <int ArgumentNumber>
inline void format_argument_does_not_match_conversion() {}

// What one argument must be.
enum class want : uint8_t {
    int_star,     // '*' width or precision: int
    int_plain,    // d i o u x X c with none, hh or h: promotes to int
    int_long,     // l
    int_llong,    // ll, q, L
    int_size,     // z
    int_ptrdiff,  // t
    int_max,      // j
    real,         // a e f g: double (float promotes)
    real_long,    // L with a e f g
    text,         // s: a char pointer or array, std::string, static_string_t
    wide_text,    // ls
    pointer,      // p
};

inline constexpr int max_wants = 64;

struct wants {
    want items[max_wants] = {};
    int count = 0;
    int fault = 0;  // 1 unsupported, 2 flag, 3 cut off, 4 too many conversions
};

constexpr wants parse(const char* s) {
    wants out;
    auto add = [&out](want w) {
        if (out.count == max_wants)
            out.fault = 4;
        else
            out.items[out.count++] = w;
    };
    while (*s) {
        if (*s++ != '%') continue;
        if (*s == '%') {
            ++s;
            continue;
        }
        bool hash = false, zero = false, quote = false;
        for (;; ++s) {
            const char c = *s;
            if (c == '#')
                hash = true;
            else if (c == '0')
                zero = true;
            else if (c == '\'')
                quote = true;
            else if (c != '-' && c != '+' && c != ' ' && c != 'I')
                break;
        }
        if (*s == '*') {
            add(want::int_star);
            ++s;
        } else {
            while (is_digit(*s)) ++s;
        }
        if (*s == '$') {
            out.fault = 1;  // positional arguments
            return out;
        }
        bool precision = false;
        if (*s == '.') {
            precision = true;
            ++s;
            if (*s == '*') {
                add(want::int_star);
                ++s;
            } else {
                while (is_digit(*s)) ++s;
            }
        }
        // Length modifier: "", hh, h, l, ll, q, L, z, t, j.
        char len[3] = {0, 0, 0};
        if (*s == 'h' || *s == 'l') {
            len[0] = *s++;
            if (*s == len[0]) len[1] = *s++;
        } else if (*s == 'q' || *s == 'L' || *s == 'z' || *s == 't' || *s == 'j') {
            len[0] = *s++;
        }
        const char conv = *s;
        if (!conv) {
            out.fault = 3;
            return out;
        }
        ++s;
        const bool ll = (len[0] == 'l' && len[1] == 'l') || len[0] == 'q' || len[0] == 'L';
        switch (conv) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                const bool signed_conv = conv == 'd' || conv == 'i';
                if (hash && signed_conv) out.fault = 2;
                if (quote && !(signed_conv || conv == 'u')) out.fault = 2;
                if (ll)
                    add(want::int_llong);
                else if (len[0] == 'l')
                    add(want::int_long);
                else if (len[0] == 'z')
                    add(want::int_size);
                else if (len[0] == 't')
                    add(want::int_ptrdiff);
                else if (len[0] == 'j')
                    add(want::int_max);
                else
                    add(want::int_plain);
                break;
            }
            case 'c':
                if (hash || zero || quote || precision || (len[0] && len[0] != 'l') || len[1]) out.fault = 2;
                add(want::int_plain);
                break;
            case 'a':
            case 'A':
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                if (quote && (conv == 'a' || conv == 'A' || conv == 'e' || conv == 'E')) out.fault = 2;
                if (len[0] == 'L')
                    add(want::real_long);
                else if (!len[0] || (len[0] == 'l' && !len[1]))
                    add(want::real);
                else
                    out.fault = 2;
                break;
            case 's':
                if (hash || zero || quote || (len[0] && len[0] != 'l') || len[1]) out.fault = 2;
                add(len[0] == 'l' ? want::wide_text : want::text);
                break;
            case 'p':
                if (hash || zero || quote || precision || len[0]) out.fault = 2;
                add(want::pointer);
                break;
            case 'm':
                if (hash || zero || quote || len[0]) out.fault = 2;
                break;
            default:
                out.fault = 1;  // %n, wide %C/%S and unknown conversions
                return out;
        }
        if (out.fault) return out;
    }
    return out;
}

template <typename T>
struct is_static_text : std::false_type {};
template <uint32_t N>
struct is_static_text<static_string_t<N>> : std::true_type {};

template <typename T, typename... Us>
inline constexpr bool one_of = (std::is_same_v<T, Us> || ...);

template <typename T>
constexpr bool is_char_pointer() {
    if constexpr (std::is_array_v<T>) {
        return one_of<std::remove_cv_t<std::remove_extent_t<T>>, char, signed char, unsigned char>;
    } else if constexpr (std::is_pointer_v<T>) {
        return one_of<std::remove_cv_t<std::remove_pointer_t<T>>, char, signed char, unsigned char>;
    } else {
        return false;
    }
}

// The type an integer-like argument has after the default promotions, or void.
template <typename T>
constexpr auto promoted() {
    if constexpr (std::is_integral_v<T> || (std::is_enum_v<T> && std::is_convertible_v<T, long long>)) {
        return decltype(+std::declval<T>()){};
    } else {
        return;
    }
}
template <typename T>
using promoted_t = decltype(promoted<T>());

template <typename T, typename S>
inline constexpr bool either_sign = std::is_same_v<T, S> || std::is_same_v<T, std::make_unsigned_t<S>>;

template <typename A>
constexpr bool matches(want w) {
    using T = std::remove_cv_t<A>;
    using P = promoted_t<T>;
    switch (w) {
        case want::int_star:  // an unsigned width draws no warning either
        case want::int_plain:
            return one_of<P, int, unsigned int>;
        case want::int_long:
            return either_sign<P, long>;
        case want::int_llong:
            return either_sign<P, long long>;
        case want::int_size:
            return either_sign<P, std::make_signed_t<std::size_t>>;
        case want::int_ptrdiff:
            return either_sign<P, std::ptrdiff_t>;
        case want::int_max:
            return either_sign<P, std::intmax_t>;
        case want::real:
            return one_of<T, float, double>;
        case want::real_long:
            return std::is_same_v<T, long double>;
        case want::text:
            return is_char_pointer<T>() || std::is_same_v<T, std::string> || is_static_text<T>::value;
        case want::wide_text:
            if constexpr (std::is_array_v<T>)
                return std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, wchar_t>;
            else if constexpr (std::is_pointer_v<T>)
                return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t>;
            else
                return false;
        case want::pointer:
            return std::is_pointer_v<T> || std::is_array_v<T> || std::is_null_pointer_v<T>;
    }
    return false;
}

// What is wrong with a format for the argument types: 0 nothing, a positive
// number the first argument (from 1) that does not fit its conversion, or a
// fault of the format itself.
enum fault : int {
    fits = 0,
    not_supported = -1,
    flag_misfit = -2,
    cut_off = -3,
    too_few_arguments = -4,
    too_many_arguments = -5,
};

template <typename... Args, size_t... I>
constexpr int first_misfit(const wants& w, std::index_sequence<I...>) {
    int bad = 0;
    ((bad = bad == 0 && !matches<Args>(w.items[I]) ? static_cast<int>(I) + 1 : bad), ...);
    return bad;
}

template <typename... Args>
constexpr int fault_of(const char* text) {
    const wants w = parse(text);
    if (w.fault == 1 || w.fault == 4) return not_supported;
    if (w.fault == 2) return flag_misfit;
    if (w.fault == 3) return cut_off;
    if (w.count > static_cast<int>(sizeof...(Args))) return too_few_arguments;
    if (w.count < static_cast<int>(sizeof...(Args))) return too_many_arguments;
    return first_misfit<std::remove_cv_t<Args>...>(w, std::index_sequence_for<Args...>{});
}

template <size_t... I>
constexpr void report_misfit(int argument, std::index_sequence<I...>) {
    ((argument == static_cast<int>(I) + 1 ? format_argument_does_not_match_conversion<static_cast<int>(I) + 1>()
                                          : void()),
     ...);
}

// Fails the constant evaluation, naming the fault, when the format does not
// fit the argument types.
template <typename... Args>
constexpr void verify(const char* text) {
    const int f = fault_of<Args...>(text);
    if (f > 0)
        report_misfit(f, std::index_sequence_for<Args...>{});
    else if (f == not_supported)
        format_conversion_is_not_supported();
    else if (f == flag_misfit)
        format_flag_does_not_fit_the_conversion();
    else if (f == cut_off)
        format_ends_inside_a_conversion();
    else if (f == too_few_arguments)
        format_has_too_few_arguments();
    else if (f == too_many_arguments)
        format_has_too_many_arguments();
}

}  // namespace fmt_check

// A printf format checked against the argument types Args at compile time.
template <typename... Args>
class checked_format {
public:
    consteval checked_format(const char* text) : text_(text) { fmt_check::verify<Args...>(text); }
    constexpr checked_format(runtime_format_text text) noexcept : text_(text.text ? text.text : "") {}

    constexpr const char* c_str() const noexcept { return text_; }

private:
    const char* text_;
};

// The parameter type of a formatting function: its arguments are not
// deduced from the format.
template <typename... Args>
using format_string = checked_format<std::type_identity_t<Args>...>;

namespace detail {

// The value handed to printf: texts as their C strings.
template <typename T>
inline decltype(auto) format_arg(const T& v) noexcept {
    if constexpr (std::is_same_v<T, std::string> || fmt_check::is_static_text<T>::value) {
        return v.c_str();
    } else {
        return v;
    }
}

}  // namespace detail

// Bounded printf-style formatting: writes at most `size` bytes including the
// terminating zero and returns what snprintf returns. The one place where a
// format reaches printf as a variable; the text was checked at compile time.
template <typename... Args>
inline int format_bounded(char* buffer, size_t size, format_string<Args...> format, const Args&... args) noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return std::snprintf(buffer, size, format.c_str(), detail::format_arg(args)...);
#pragma GCC diagnostic pop
}

}  // namespace bh
