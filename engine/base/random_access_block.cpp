/*
 * Hands out blocks sized and aligned for 2 MB pages once they are large enough, and plain heap
 * memory below that. Failure on either path ends in the same throw.
 */
#include "base/random_access_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bh {

void advise_huge_pages(const void* data, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t b = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    // The start rounds up and the end down, so neighbouring memory is left alone: 4 MB of data at
    // address 3 MB gives the range 4 MB to 6 MB.
    const uintptr_t e = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
    if (data && e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void* random_access_block(size_t bytes, bool zeroed) {
    constexpr size_t huge = size_t(2) << 20;
    void* p = nullptr;
    if (bytes >= huge) {
        // aligned_alloc wants a multiple of the alignment: 3 MB becomes 4 MB.
        const size_t rounded = (bytes + huge - 1) / huge * huge;
        p = std::aligned_alloc(huge, rounded);
        advise_huge_pages(p, rounded);
        // Clearing touches the pages, so it follows the advice; the tail added by rounding is not
        // cleared.
        if (p && zeroed) std::memset(p, 0, bytes);
    } else {
        // malloc(0) may return null, which would look like a failure below, so at least one byte
        // is requested.
        p = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace bh
