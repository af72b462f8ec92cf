#pragma once
// Plain records of a KSAT instance: literals, the clause record of the
// arena, watch units and blocks, assignment records and level frames.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kis {

// The absent literal, clause reference, position and the decision reason.
inline constexpr uint32_t INVALID_LIT = 4294967295u;
// Reason of a unit that was given rather than derived.
inline constexpr uint32_t GIVEN_UNIT_REASON = 4294967294u;

enum class configuration_mode : uint8_t {
    none = 0,
    default_mode = 1,
    basic = 2,
    plain = 3,
    sat = 4,
    unsat = 5,
    user = 6,
};

// One 16-byte unit of the clause arena.
struct alignas(16) arena_word {
    uint32_t w[4];
};
static_assert(sizeof(arena_word) == 16);

// Clause flag bits. Bit 6 is sweeping's mark (set while the clause is in the
// environment of the variable being swept); bit 7 is vivification's priority
// mark, the only user of that bit: set on the clauses scheduled when none was
// prioritized, cleared on each clause tried, kept on the untried ones, so it
// survives collection and moves from one vivification to the next.
namespace clause_flags {
inline constexpr uint8_t garbage = 1u << 0;
inline constexpr uint8_t keep = 1u << 1;
inline constexpr uint8_t reason = 1u << 2;
inline constexpr uint8_t redundant = 1u << 3;
inline constexpr uint8_t shrunken = 1u << 4;
inline constexpr uint8_t subsume = 1u << 5;
inline constexpr uint8_t in_environment = 1u << 6;
inline constexpr uint8_t vivify_priority = 1u << 7;
}  // namespace clause_flags

// A clause of the arena: an 18-byte header followed by its literals.
// `searched`, `size` and the literals are not 4-byte aligned: read them by
// value (or through lit/set_lit), never bind a reference or a plain
// uint32_t pointer to them.
#pragma pack(push, 1)
struct clause {
    uint32_t reserved;
    uint32_t glue;
    uint8_t flags;
    uint8_t used;
    uint32_t searched;
    uint32_t size;
    uint32_t lits[2];

    bool has(uint8_t bit) const noexcept { return (flags & bit) != 0; }
    void set(uint8_t bit, bool on) noexcept { flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit); }
    bool garbage() const noexcept { return has(clause_flags::garbage); }
    bool keep() const noexcept { return has(clause_flags::keep); }
    bool reason() const noexcept { return has(clause_flags::reason); }
    bool redundant() const noexcept { return has(clause_flags::redundant); }
    bool shrunken() const noexcept { return has(clause_flags::shrunken); }
    bool subsume() const noexcept { return has(clause_flags::subsume); }
    bool in_environment() const noexcept { return has(clause_flags::in_environment); }
    bool vivify_priority() const noexcept { return has(clause_flags::vivify_priority); }

    // Literal i (any i below the clause's storage).
    uint32_t lit(size_t i) const noexcept {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + header_bytes + 4 * i, 4);
        return v;
    }
    void set_lit(size_t i, uint32_t v) noexcept {
        std::memcpy(reinterpret_cast<unsigned char*>(this) + header_bytes + 4 * i, &v, 4);
    }

    static constexpr size_t header_bytes = 18;
};
#pragma pack(pop)
static_assert(sizeof(clause) == 26);
static_assert(offsetof(clause, lits) == clause::header_bytes);

// Literal slots a clause owns in the arena: its size, or for a shrunken
// clause up to the invalid literal that ends its original literal area.
inline uint32_t allocated_size(const clause* c) noexcept {
    uint32_t n = c->size;
    if (!c->shrunken()) return n;
    while (c->lit(n) != INVALID_LIT) ++n;
    return n + 1;
}

// Bytes a clause of n literals occupies in the arena (whole words).
constexpr size_t clause_bytes(size_t n) noexcept { return ((clause::header_bytes + 4 * n + 15) / 16) * 16; }
// Words a clause of n literals occupies in the arena.
constexpr size_t clause_words(size_t n) noexcept { return (clause::header_bytes + 4 * n + 15) / 16; }

// The static binary conflict record: a clause header with room for two literals.
struct alignas(16) binary_clause_record {
    unsigned char bytes[32];
    clause* get() noexcept { return reinterpret_cast<clause*>(bytes); }
    const clause* get() const noexcept { return reinterpret_cast<const clause*>(bytes); }
};

// Watch unit flag bits; copies and frees touch only these four.
namespace watch_flags {
inline constexpr uint16_t binary = 1u << 0;
inline constexpr uint16_t redundant = 1u << 1;
inline constexpr uint16_t bit2 = 1u << 2;
inline constexpr uint16_t valid = 1u << 3;
inline constexpr uint16_t mask = 0x000f;
}  // namespace watch_flags

#pragma pack(push, 1)
struct watch_unit {
    uint32_t value = INVALID_LIT;
    uint16_t flags = 0;

    bool binary() const noexcept { return (flags & watch_flags::binary) != 0; }
    bool redundant() const noexcept { return (flags & watch_flags::redundant) != 0; }
    bool valid() const noexcept { return (flags & watch_flags::valid) != 0; }
    bool is_free() const noexcept { return value == INVALID_LIT || !valid(); }
    // Value and the four flag bits from u; the other bits stay.
    void copy_from(const watch_unit& u) noexcept {
        value = u.value;
        flags = uint16_t((flags & ~watch_flags::mask) | (u.flags & watch_flags::mask));
    }
    void make_free() noexcept {
        value = INVALID_LIT;
        flags = uint16_t(flags & ~watch_flags::mask);
    }
    bool same_as(const watch_unit& u) const noexcept {
        return value == u.value && (flags & watch_flags::mask) == (u.flags & watch_flags::mask);
    }
    // "%d (%s%s%s%s)" in the message ring.
    const char* to_string() const noexcept;
};
#pragma pack(pop)
static_assert(sizeof(watch_unit) == 6);

struct watch_block {
    uint64_t first = 0;
    uint64_t size = 0;
    uint64_t capacity = 0;

    // size + 1 and true; a warning and false on a full block.
    bool inc_size() noexcept {
        if (size >= capacity) [[unlikely]]
            return warn_full();
        ++size;
        return true;
    }
    // The warning of inc_size on a full block; false.
    bool warn_full() const noexcept;
    // size - 1 and true; a warning and false on an empty block.
    bool dec_size() noexcept;
    // Store index of the unit at offset; an error and 0 past the units in use.
    uint64_t get_index(uint64_t offset) const noexcept;
    // Store index of the last unit in use; a warning and 0 on an empty block.
    uint64_t get_last_index() const noexcept;
};

// Assignment record of a variable.
struct assigned {
    uint32_t level = 0;
    uint32_t trail = 0;
    uint32_t reason = 0;
    uint8_t flags = 0;
};

namespace assigned_flags {
inline constexpr uint8_t analyzed = 1u << 0;
inline constexpr uint8_t binary = 1u << 1;
inline constexpr uint8_t poisoned = 1u << 2;
inline constexpr uint8_t redundant = 1u << 3;
inline constexpr uint8_t removable = 1u << 4;
inline constexpr uint8_t shrinkable = 1u << 5;
}  // namespace assigned_flags

// One decision level.
struct frame {
    uint8_t mark = 0;
    uint32_t decision = INVALID_LIT;
    uint32_t trail = 0;
    uint32_t used = 0;
    int32_t saved = 0;
};

// import_table entry bits.
namespace import_bits {
inline constexpr uint32_t literal_mask = (1u << 30) - 1;
inline constexpr uint32_t imported = 1u << 30;
inline constexpr uint32_t eliminated = 1u << 31;
}  // namespace import_bits

}  // namespace kis
