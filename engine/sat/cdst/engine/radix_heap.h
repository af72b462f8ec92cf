#pragma once
// Monotone radix heap over unsigned 32-bit keys, used by learned-clause
// shrinking to visit block literals in trail order. Keys popped come out in
// increasing order as long as no key below the last popped one is pushed.

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "framework/log.h"

namespace cdst {

class Reap {
public:
    static constexpr uint32_t bucket_count = 33;

    void push(uint32_t key) {
        const uint32_t b = bucket_of(key);
        buckets[b].push_back(key);
        occupied |= uint64_t(1) << b;
        if (b < min_bucket) min_bucket = b;
        if (b > max_bucket) max_bucket = b;
        ++num_elements;
    }

    // Smallest key; an empty heap gives the last popped key.
    uint32_t pop() {
        if (num_elements == 0) return last_deleted;
        // The first non-empty bucket, never below min_bucket.
        uint32_t i = static_cast<uint32_t>(std::countr_zero(occupied));
        min_bucket = i;
        uint32_t res;
        if (i > 0) {
            std::vector<uint32_t>& s = buckets[i];
            size_t best = 0;
            for (size_t k = 1; k < s.size(); ++k)
                if (s[k] < s[best]) best = k;
            res = s[best];
            for (size_t k = 0; k < s.size(); ++k) {
                if (k == best) continue;
                const uint32_t key = s[k];
                const uint32_t b = bit_length(key ^ res);
                buckets[b].push_back(key);
                occupied |= uint64_t(1) << b;
                if (b < min_bucket) min_bucket = b;
            }
            s.clear();
            occupied &= ~(uint64_t(1) << i);
            if (i == max_bucket) max_bucket = i - 1;
        } else {
            res = last_deleted;
            buckets[0].pop_back();
            if (buckets[0].empty()) occupied &= ~uint64_t(1);
        }
        if (i == min_bucket && buckets[i].empty()) min_bucket = i + 1 < bucket_count ? i + 1 : bucket_count - 1;
        --num_elements;
        if (res < last_deleted)
            BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "Reap pop: last_deleted (%d) > res (%d)",
                   static_cast<int>(last_deleted), static_cast<int>(res));
        last_deleted = res;
        return res;
    }

    void clear() noexcept {
        for (uint64_t m = occupied; m; m &= m - 1) buckets[static_cast<size_t>(std::countr_zero(m))].clear();
        occupied = 0;
        num_elements = 0;
        last_deleted = 0;
        min_bucket = 32;
        max_bucket = 0;
    }

    bool empty() const noexcept { return num_elements == 0; }
    uint64_t size() const noexcept { return num_elements; }

    uint64_t num_elements = 0;
    uint32_t last_deleted = 0;
    uint32_t min_bucket = 32;
    uint32_t max_bucket = 0;
    std::array<std::vector<uint32_t>, bucket_count> buckets;
    uint64_t occupied = 0;  // bit b set when bucket b is not empty

private:
    static uint32_t bit_length(uint32_t x) noexcept { return x ? static_cast<uint32_t>(32 - std::countl_zero(x)) : 0; }
    uint32_t bucket_of(uint32_t key) const noexcept { return bit_length(key ^ last_deleted); }
};

}  // namespace cdst
