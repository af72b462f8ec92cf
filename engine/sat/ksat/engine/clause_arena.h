#pragma once
// The clause arena of an instance: 16-byte words, references are word
// indexes. Growth asks the memory check first and never throws.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sat/ksat/engine/ksat_types.h"

namespace kis {

class clause_arena {
public:
    static constexpr uint64_t max_words = uint64_t(1) << 31;

    uint64_t size() const noexcept { return words_.size(); }
    uint64_t capacity() const noexcept { return words_.capacity(); }
    bool empty() const noexcept { return words_.empty(); }
    arena_word* begin() noexcept { return words_.data(); }
    const arena_word* begin() const noexcept { return words_.data(); }

    // Zeroed words for a clause of n literals at the end; its reference, or
    // INVALID_LIT when the arena would pass 2^31 words or cannot grow.
    uint32_t allocate_clause(uint32_t n) noexcept;
    // Zeroed words at the end; the first one's index, or INVALID_LIT.
    uint32_t allocate_words(uint64_t count) noexcept;
    // Cuts the arena to n words; with release also frees the spare room.
    void shrink_to(uint64_t n, bool release) noexcept;
    // Reserves room for n words; false when it cannot be had.
    bool reserve(uint64_t n) noexcept;
    // Moves the words into storage of exactly n words (n >= size); false,
    // with the arena unchanged, when that storage cannot be had.
    bool set_capacity(uint64_t n) noexcept;

    // The reference of a clause record inside the arena.
    uint32_t reference_of(const clause* c) const noexcept {
        return static_cast<uint32_t>((reinterpret_cast<const unsigned char*>(c) -
                                      reinterpret_cast<const unsigned char*>(words_.data())) /
                                     sizeof(arena_word));
    }

private:
    std::vector<arena_word> words_;
};

}  // namespace kis
