/*
 * Keeps the watches of all literals as blocks inside one shared array, where a block is a first
 * index, a size and a capacity. A block that needs room is moved to the end of the array, and the
 * units it leaves behind are marked free. The usable counter follows the free units, so each edit
 * has to change flags and counter together, and the check functions compare the two in debug mode.
 * Defragmentation later slides the live units together and cuts off the rest. Growth and
 * defragmentation can move the array, so units should be reached by index across those calls and
 * not by a kept pointer.
 */
#include "sat/ksat/engine/watch_store.h"

#include <algorithm>
#include <new>

#include "base/message_ring.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/engine/radix_sort.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

// Prints the value and one letter for each flag: value 12 with the binary and valid flags gives
// "12 (b--v)".
const char* watch_unit::to_string() const noexcept {
    return bh::format_message_cstr("%d (%s%s%s%s)", static_cast<int32_t>(value), binary() ? "b" : "-",
                                   redundant() ? "r" : "-", (flags & watch_flags::bit2) ? "p" : "-",
                                   valid() ? "v" : "^");
}

// The test for zero keeps the unsigned size from wrapping round to a huge value.
bool watch_block::dec_size() noexcept {
    if (size > 0) {
        --size;
        return true;
    }
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Unable to decrease size because watch_block is empty.");
    return false;
}

// Only reports; the constant false lets a caller return the result directly as its own failure.
bool watch_block::warn_full() const noexcept {
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Unable to increase size because size[%zd] >= capacity(%zd).",
           static_cast<int64_t>(size), static_cast<int64_t>(capacity));
    return false;
}

// The offset is checked against the size and not the capacity, so spare units cannot be addressed.
// The 0 returned on failure is the index of the default unit, which belongs to no block.
uint64_t watch_block::get_index(uint64_t offset) const noexcept {
    if (offset < size) return first + offset;
    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid offset <%zd> - it is larger than watch_block size <%zd>.",
           static_cast<int64_t>(offset), static_cast<int64_t>(size));
    return 0;
}

uint64_t watch_block::get_last_index() const noexcept {
    if (size > 0) return first + size - 1;
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Unable to get last index because watch_block is empty.");
    return 0;
}

// Half a unit is added before dividing, so the figure is rounded to nearest: 1536 bytes gives
// (1536 + 512) / 1024 = 2 KB. Just below a limit the smaller unit remains, as 1048575 bytes prints
// 1024 KB.
const char* format_bytes(uint64_t b) noexcept {
    if (b < 1024) return bh::format_message_cstr("%zu bytes", static_cast<size_t>(b));
    if (b <= 1048575ull)
        return bh::format_message_cstr("%zu bytes (%zu KB)", static_cast<size_t>(b), static_cast<size_t>((b + 512) / 1024));
    if (b <= 1073741823ull)
        return bh::format_message_cstr("%zu bytes (%zu MB)", static_cast<size_t>(b),
                                       static_cast<size_t>((b + (uint64_t(1) << 19)) >> 20));
    if (b <= 1099511627775ull)
        return bh::format_message_cstr("%zu bytes (%zu GB)", static_cast<size_t>(b),
                                       static_cast<size_t>((b + (uint64_t(1) << 29)) >> 30));
    // Here the remainder is compared with half a terabyte instead, since adding that half to b
    // could overflow 64 bits.
    return bh::format_message_cstr("%zu bytes (%zu TB)", static_cast<size_t>(b),
                                   static_cast<size_t>((b >> 40) + (((b & ((uint64_t(1) << 40) - 1)) >= (uint64_t(1) << 39)) ? 1 : 0)));
}

// ------------------------------------------------------------ store

watch_store::watch_store() {
    reserve(4096);
    // The default unit takes index 0 for good. It is free but not counted in usable, which
    // therefore starts at 0 as count_free does.
    stack_data.emplace_back();
}

watch_unit& watch_store::get(uint64_t i) noexcept {
    if (i < stack_data.size()) return stack_data[i];
    BH_LOG(bh::logs::error, bh::logs::unit_ksat,
           "Invalid index <%zd> of stack_data into watch_store. (stack_data size = %zd). Return default unit.",
           static_cast<int64_t>(i), static_cast<int64_t>(stack_data.size()));
    return stack_data[0];
}

const watch_unit& watch_store::get(uint64_t i) const noexcept {
    if (i < stack_data.size()) return stack_data[i];
    BH_LOG(bh::logs::error, bh::logs::unit_ksat,
           "Invalid index <%zd> of stack_data into watch_store. (stack_data size = %zd). Return const default unit.",
           static_cast<int64_t>(i), static_cast<int64_t>(stack_data.size()));
    return stack_data[0];
}

void watch_store::set(uint64_t i, const watch_unit& u) noexcept {
    if (i < stack_data.size()) {
        stack_data[i].copy_from(u);
        return;
    }
    BH_LOG(bh::logs::error, bh::logs::unit_ksat,
           "Invalid index <%zd> of stack_data into watch_store for setting value. (stack_data size = %zd).",
           static_cast<int64_t>(i), static_cast<int64_t>(stack_data.size()));
}

// Leaves the units and capacity_ as they were on failure. On success the array may have moved,
// which invalidates pointers and references into it.
bool watch_store::reserve(uint64_t n) noexcept {
    if (n <= capacity_) return true;
    const uint64_t bytes = n * sizeof(watch_unit);
    if (!bh::sys::can_reserve(bytes)) {
        BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes", static_cast<size_t>(bytes));
        return false;
    }
    try {
        stack_data.reserve(n);
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::critical, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes", static_cast<size_t>(bytes));
        return false;
    }
    capacity_ = n;
    return true;
}

// The vector may decline to give memory back, but capacity_ is set to the size anyway, so the next
// enlargement goes through reserve again.
void watch_store::shrink_to(uint64_t n) noexcept {
    if (n < stack_data.size()) stack_data.resize(n);
    try {
        stack_data.shrink_to_fit();
    } catch (...) {
    }
    capacity_ = stack_data.size();
}

uint64_t watch_store::count_free() const noexcept {
    // Index 0 is the permanent default unit, never part of a block.
    uint64_t n = 0;
    for (uint64_t i = 1; i < stack_data.size(); ++i)
        if (stack_data[i].is_free()) ++n;
    return n;
}

// ------------------------------------------------------------ blocks

bool ksat_solver::ksat_enlarge_vector(watch_block& block) noexcept {
    // An empty or small block gets 4 units and a larger one twice its size, so a block of 8 moves
    // to a place of 16.
    const uint64_t a = block.size < 4 ? 4 : 2 * block.size;
    kis::watch_store& ws = watch_store;
    const uint64_t old_size = ws.size();
    // Doubles the capacity until the new block fits. With 4090 of 4096 units in use and 16 wanted,
    // only 6 are left, so the store grows to 8192.
    if (ws.capacity() - old_size < a) {
        const uint64_t c = ws.capacity();
        uint64_t cap = c ? c : 1;
        int doublings = 0;
        do {
            cap *= 2;
            ++doublings;
        } while (cap - old_size < a);
        statistics.inc(stat_id::vectors_enlarged);
        ksat_phase("vectors", stat_id::vectors_enlarged,
                   "enlarged stack from <%zd> to <%zd> elements, entries <%zu> bytes (%d)", static_cast<int64_t>(c),
                   static_cast<int64_t>(cap), static_cast<size_t>(6 * cap), doublings);
        // Nothing in the block or in usable has changed yet, so a failure leaves both consistent.
        if (!ws.reserve(cap)) return false;
    }
    ws.stack_data.resize(old_size + a);
    // Adding a is enough for the whole move: the copied units fill block.size of the new places
    // and free as many old ones.
    ws.usable += a;
    for (uint64_t k = 0; k < block.size; ++k) {
        ws.stack_data[old_size + k].copy_from(ws.stack_data[block.first + k]);
        ws.stack_data[block.first + k].make_free();
    }
    block.first = old_size;
    block.capacity = a;
    return true;
}

// Shrinks only; a larger n is refused. Going from 10 to 7 units frees the last three and adds 3 to
// usable, while the capacity stays, so the block can grow again in place.
bool ksat_solver::ksat_resize_vector(watch_block& block, uint64_t n) noexcept {
    if (n == block.size) return true;
    if (n > block.size) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Error: block new size [%zd] > old size [%zd]",
               static_cast<int64_t>(n), static_cast<int64_t>(block.size));
        return false;
    }
    const uint64_t old = block.size;
    block.size = n;
    watch_store.usable += old - n;
    for (uint64_t k = n; k < old; ++k) watch_store.get(block.first + k).make_free();
    return ksat_check_vectors();
}

// Removes the first equal unit and shifts the later ones down by one, which keeps their order at a
// cost linear in the block size.
bool ksat_solver::ksat_remove_from_vector(watch_block& block, const watch_unit& unit) noexcept {
    const uint64_t n = block.size;
    for (uint64_t k = 0; k < n; ++k) {
        if (!watch_store.get(block.first + k).same_as(unit)) continue;
        for (uint64_t j = k + 1; j < n; ++j) watch_store.set(block.first + j - 1, watch_store.get(block.first + j));
        watch_store.get(block.first + n - 1).make_free();
        block.dec_size();
        ++watch_store.usable;
        return ksat_check_vectors();
    }
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "This unit <%s> not found.", unit.to_string());
    return false;
}

// No unit within the size of a block may be free. Since get falls back on the free unit 0, a block
// that runs past the store fails here too.
bool ksat_solver::ksat_check_vector(const watch_block& block) const noexcept {
    if (!param_bool(params::check_vectors_use)) return true;
    for (uint64_t k = 0; k < block.size; ++k) {
        if (watch_store.get(block.first + k).is_free()) {
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Failed to validate watch_block. Invalid index = <%zd>",
                   static_cast<int64_t>(block.first + k));
            return false;
        }
    }
    return true;
}

// Visits all blocks and the whole store, so it runs only in debug mode with the parameter set.
// Callers must have finished both the flags and usable before calling it.
bool ksat_solver::ksat_check_vectors() const noexcept {
    if (!debug_mode || !param_bool(params::check_vectors_use)) return true;
    const uint64_t literals = std::min<uint64_t>(2ull * vars, watches.size());
    for (uint64_t l = 0; l < literals; ++l)
        if (!ksat_check_vector(watches[l])) return false;
    const uint64_t free_units = watch_store.count_free();
    if (free_units != watch_store.usable) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Failed to validate watch_store stack_data: size [%zu], capacity {%zu}, watch_store.usable <%zd> != "
               "real usable(free elements) <%zu>",
               static_cast<size_t>(watch_store.size()), static_cast<size_t>(watch_store.capacity()),
               static_cast<int64_t>(watch_store.usable), static_cast<size_t>(free_units));
        return false;
    }
    return true;
}

// Packs the blocks from index 1 upwards in the order they already have in the store. With blocks
// of 2 units at 5 and 3 units at 9 in a store of 12, they move to 1 and 3, next ends at 6 and 6
// units are freed. Blocks at or beyond n are not moved, so n must cover each block that holds
// units.
void ksat_solver::ksat_defrag_vectors(uint64_t n) noexcept {
    kis::watch_store& ws = watch_store;
    if (ws.size() <= 1) return;
    profile.start_profiling_data(kis_profile_module::defrag);
    statistics.inc(stat_id::defragmentations);
    BH_LOG(bh::logs::notice, bh::logs::unit_ksat,
           "defragmenting watch_store stack_data: size [%zu], capacity {%zu}, usable(free elements) <%zu>(%zd)",
           static_cast<size_t>(ws.size()), static_cast<size_t>(ws.capacity()), static_cast<size_t>(ws.usable),
           static_cast<int64_t>(ws.count_free()));
    n = std::min<uint64_t>(n, watches.size());
    // The collected indexes and the sort's second buffer.
    uint32_t* order = static_cast<uint32_t*>(ksat_malloc(static_cast<size_t>(n ? n : 1) * sizeof(uint32_t)));
    // Both allocations come before any block is changed, so running out of memory only skips the
    // packing.
    if (!order) {
        profile.stop_profiling_data(kis_profile_module::defrag);
        return;
    }
    size_t collected = 0;
    for (uint64_t i = 0; i < n; ++i) {
        watch_block& b = watches[i];
        if (b.size > 0) order[collected++] = static_cast<uint32_t>(i);
    }
    if (collected > 1) {
        uint32_t* second = static_cast<uint32_t*>(ksat_malloc(collected * sizeof(uint32_t)));
        if (!second) {
            ksat_free(order);
            profile.stop_profiling_data(kis_profile_module::defrag);
            return;
        }
        // Sorting by first makes each block move down or stay, so a copy never overwrites units
        // still waiting to be moved.
        radix_sort(order, second, collected, [this](uint32_t i) { return watches[i].first; });
        ksat_free(second);
    }
    // Empty blocks lose their reserved place, because the space they point to is about to be
    // reused or cut off.
    for (uint64_t i = 0; i < n; ++i)
        if (watches[i].size == 0) watches[i] = watch_block{};
    uint64_t next = 1;
    for (size_t k = 0; k < collected; ++k) {
        watch_block& b = watches[order[k]];
        if (b.first != next)
            for (uint64_t j = 0; j < b.size; ++j) ws.stack_data[next + j].copy_from(ws.stack_data[b.first + j]);
        b.first = next;
        // No spare units remain between blocks, so the next push into a block has to enlarge it.
        b.capacity = b.size;
        next += b.size;
    }
    ksat_free(order);
    const uint64_t old_size = ws.size();
    const uint64_t freed = old_size - next;
    ksat_phase("defrag", stat_id::defragmentations, "freed <%zu> usable entries %.0f%% thus %s",
               static_cast<size_t>(freed), 100.0 * static_cast<double>(freed) / static_cast<double>(old_size),
               format_bytes(6 * freed));
    // Everything outside the live units and index 0 should have been counted as usable, so the two
    // numbers must agree.
    if (ws.usable != freed)
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Defragmentation error: freed <%zd> != watch_store usable <%zd>",
               static_cast<int64_t>(freed), static_cast<int64_t>(ws.usable));
    ws.shrink_to(next);
    // The cut removed the last free unit, and the counter has to say so before the check that
    // follows.
    ws.usable = 0;
    ksat_check_vectors();
    profile.stop_profiling_data(kis_profile_module::defrag);
}

}  // namespace kis
