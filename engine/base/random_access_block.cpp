#include "base/random_access_block.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bh {

void* random_access_block(size_t bytes, bool zeroed) {
    constexpr size_t huge = size_t(2) << 20;
    void* p = nullptr;
    if (bytes >= huge) {
        const size_t rounded = (bytes + huge - 1) / huge * huge;
        p = std::aligned_alloc(huge, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
        if (p && zeroed) std::memset(p, 0, bytes);
    } else {
        p = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace bh
