// Stable least-significant-digit radix sort on an unsigned key of 32 or 64
// bits, 8 bits a pass. A pass whose byte is the same in every key (from the
// AND and the OR of all keys) is skipped, and so is the scatter of a pass
// whose keys are in order by its byte already. buffer holds n elements; the
// result ends in data.

#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kis {

template <typename T, typename Key>
void radix_sort(T* data, T* buffer, size_t n, Key key) noexcept {
    using K = std::decay_t<decltype(key(*data))>;
    static_assert(std::is_unsigned_v<K>, "radix keys are unsigned");
    if (n < 2) return;
    K all_and = ~K(0), all_or = 0;
    for (size_t i = 0; i < n; ++i) {
        const K k = key(data[i]);
        all_and &= k;
        all_or |= k;
    }
    T* src = data;
    T* dst = buffer;
    for (unsigned shift = 0; shift < sizeof(K) * 8; shift += 8) {
        if ((((all_and ^ all_or) >> shift) & 0xff) == 0) continue;
        size_t count[256] = {};
        bool sorted = true;
        unsigned prev = 0;
        for (size_t i = 0; i < n; ++i) {
            const unsigned d = static_cast<unsigned>((key(src[i]) >> shift) & 0xff);
            sorted = sorted && d >= prev;
            prev = d;
            ++count[d];
        }
        if (sorted) continue;
        size_t pos = 0;
        for (size_t& c : count) {
            const size_t k = c;
            c = pos;
            pos += k;
        }
        for (size_t i = 0; i < n; ++i) dst[count[(key(src[i]) >> shift) & 0xff]++] = src[i];
        std::swap(src, dst);
    }
    if (src != data) std::copy(src, src + n, data);
}

}  // namespace kis
