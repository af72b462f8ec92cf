#pragma once
// Memory for a block read or written at random, released with std::free.
// From 2 MB on it is aligned to 2 MB and offered to the kernel as huge pages:
// a TLB miss on each access would cost as much as the cache miss.

#include <cstddef>

namespace bh {

// Throws std::bad_alloc when no memory is given; zeroed on request.
void* random_access_block(size_t bytes, bool zeroed);

// Offers the whole 2 MB pages inside a block not yet touched to the kernel
// as huge pages: a large block then takes a fault per 2 MB instead of one
// per page, and fewer TLB misses when it is filled.
void advise_huge_pages(const void* data, size_t bytes) noexcept;

}  // namespace bh
