#pragma once
// One array of 6-byte watch units shared by the watch blocks of all literals.

#include <cstdint>
#include <vector>

#include "sat/ksat/engine/ksat_types.h"

namespace kis {

class watch_store {
public:
    // Room for 4096 units and the permanent free unit at index 0.
    watch_store();

    // The unit at i; the unit at 0 after a report when i is past the store.
    watch_unit& get(uint64_t i) noexcept;
    const watch_unit& get(uint64_t i) const noexcept;
    // Value and four flag bits of u into the unit at i; nothing past the store.
    void set(uint64_t i, const watch_unit& u) noexcept;

    uint64_t size() const noexcept { return stack_data.size(); }
    // Allocated capacity in units.
    uint64_t capacity() const noexcept { return capacity_; }
    // Reserves exactly n units (n above the capacity); false when the memory
    // cannot be had.
    bool reserve(uint64_t n) noexcept;
    // Cuts the store to n units and releases the spare capacity.
    void shrink_to(uint64_t n) noexcept;
    // Counts the free units after the default unit at index 0.
    uint64_t count_free() const noexcept;

    std::vector<watch_unit> stack_data;
    uint64_t usable = 0;

private:
    uint64_t capacity_ = 0;
};

// "%zu bytes" with a rounded KB, MB, GB or TB figure, in the message ring.
const char* format_bytes(uint64_t bytes) noexcept;

// Allocation that never throws: null after a critical report on failure.
void* ksat_malloc(size_t bytes) noexcept;
void ksat_free(void* p) noexcept;

}  // namespace kis
