#include <cstring>

#include "model/lp_storage.h"

namespace bh::lp {

namespace {
constexpr size_t first_bucket_count = 16;
}

void var_name_map::clear() noexcept {
    std::vector<entry>().swap(entries_);
    std::vector<uint32_t>().swap(buckets_);
    std::string().swap(keys_);
}

void var_name_map::reserve(size_t n) {
    if (n > entries_.size()) detail::reserve_more(entries_, n - entries_.size());
    size_t want = first_bucket_count;
    while (want < 2 * n) want <<= 1;
    if (want > buckets_.size()) rehash(want);
}

size_t var_name_map::bucket_of(std::string_view name, uint64_t h) const noexcept {
    const size_t mask = buckets_.size() - 1;
    size_t b = static_cast<size_t>(h) & mask;
    for (;;) {
        const uint32_t slot = buckets_[b];
        if (slot == 0) return b;
        const entry& e = entries_[slot - 1];
        if (e.hash == h && e.length == name.size() &&
            (name.empty() || std::memcmp(keys_.data() + e.offset, name.data(), name.size()) == 0))
            return b;
        b = (b + 1) & mask;
    }
}

void var_name_map::rehash(size_t bucket_count) {
    std::vector<uint32_t>(bucket_count, 0).swap(buckets_);
    const size_t mask = bucket_count - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
        size_t b = static_cast<size_t>(entries_[k].hash) & mask;
        while (buckets_[b] != 0) b = (b + 1) & mask;
        buckets_[b] = static_cast<uint32_t>(k + 1);
    }
}

size_t var_name_map::find(std::string_view name) const noexcept {
    if (entries_.empty()) return no_index;
    const uint32_t slot = buckets_[bucket_of(name, hash(name))];
    return slot ? entries_[slot - 1].index : no_index;
}

void var_name_map::append(std::string_view name, uint64_t h, size_t index, size_t bucket) {
    // Load factor at most one half: grow before the entry goes in.
    if (2 * (entries_.size() + 1) > buckets_.size()) {
        rehash(buckets_.empty() ? first_bucket_count : 2 * buckets_.size());
        bucket = bucket_of(name, h);
    }
    entries_.push_back(entry{h, keys_.size(), index, static_cast<uint32_t>(name.size())});
    keys_.append(name.data(), name.size());
    buckets_[bucket] = static_cast<uint32_t>(entries_.size());
}

bool var_name_map::try_insert(std::string_view name, size_t index, size_t& stored) {
    const uint64_t h = hash(name);
    size_t bucket = 0;
    if (!buckets_.empty()) {
        bucket = bucket_of(name, h);
        if (const uint32_t slot = buckets_[bucket]) {
            stored = entries_[slot - 1].index;
            return false;
        }
    }
    append(name, h, index, bucket);
    stored = index;
    return true;
}

void var_name_map::insert_or_assign(std::string_view name, size_t index) {
    size_t stored = 0;
    if (!try_insert(name, index, stored)) {
        const uint32_t slot = buckets_[bucket_of(name, hash(name))];
        entries_[slot - 1].index = index;
    }
}

}  // namespace bh::lp
