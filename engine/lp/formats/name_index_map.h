#pragma once
// Map from a name to an index for the readers: open addressing with linear
// probing. A bucket of 16 bytes holds a tag (hash bits and the length), the
// index and the key itself when it has at most 8 characters (longer keys lie
// in one character pool, behind their length), so that most look-ups touch
// one cache line.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/random_access_block.h"

namespace bh::vorn {

class name_index_map {
public:
    static constexpr size_t none = static_cast<size_t>(-1);

    // 64-bit hash: 8 bytes at a time, each word folded in by one 128-bit
    // product; the length seeds it.
    static uint64_t hash(std::string_view name) noexcept {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
        size_t n = name.size();
        uint64_t h = 0x9e3779b97f4a7c15ull ^ (static_cast<uint64_t>(n) * 0xa0761d6478bd642full);
        while (n > 8) {
            h = fold(h ^ load64(p), 0xe7037ed1a0b428dbull);
            p += 8;
            n -= 8;
        }
        uint64_t w = 0;
        if (n >= 4)
            w = (static_cast<uint64_t>(load32(p)) << 32) | load32(p + n - 4);
        else if (n > 0)
            w = (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[n >> 1]) << 8) | p[n - 1];
        return fold(h ^ w, 0x8ebc6af09c88c6e3ull);
    }

    name_index_map() = default;
    name_index_map(const name_index_map&) = delete;
    name_index_map& operator=(const name_index_map&) = delete;

    size_t size() const noexcept { return count_; }
    void clear() noexcept {
        buckets_.reset();
        bucket_count_ = 0;
        std::string().swap(keys_);
        count_ = 0;
    }
    // Room for n names without growing.
    void reserve(size_t n) {
        const size_t want = buckets_for(n);
        if (want > bucket_count_) rehash(want);
    }
    // The index stored under the name, or none.
    size_t find(std::string_view name) const noexcept {
        if (count_ == 0) return none;
        const bucket& b = buckets_[bucket_of(name, hash(name))];
        return b.tag ? b.index : none;
    }
    // Loads the first bucket of a hash (of `hash(name)`), so that a look-up
    // of the name soon after finds it in the cache. A plain load and no
    // prefetch hint: hints may be dropped on a TLB miss. Loads of several
    // hashes in a row overlap.
    uint32_t touch(uint64_t h) const noexcept { return bucket_count_ != 0 ? buckets_[home(h)].tag : 0; }
    // The index stored under the name; when absent, enters it with `index`
    // and sets `inserted`.
    size_t find_or_insert(std::string_view name, size_t index, bool& inserted) {
        const uint64_t h = hash(name);
        if (4 * (count_ + 1) > 3 * bucket_count_) rehash(bucket_count_ == 0 ? 16 : 2 * bucket_count_);
        bucket& b = buckets_[bucket_of(name, h)];
        inserted = b.tag == 0;
        if (!inserted) return b.index;
        fill(b, name, h, index);
        return index;
    }
    // Enters the name or overwrites its index.
    void insert_or_assign(std::string_view name, size_t index) {
        const uint64_t h = hash(name);
        if (4 * (count_ + 1) > 3 * bucket_count_) rehash(bucket_count_ == 0 ? 16 : 2 * bucket_count_);
        bucket& b = buckets_[bucket_of(name, h)];
        if (b.tag == 0)
            fill(b, name, h, index);
        else
            b.index = checked_index(index);
    }

private:
    static constexpr size_t inline_chars = 8;
    struct bucket {
        uint32_t tag;  // 0: free; else hash bits 8..31 (never all zero) and the length (255: longer)
        uint32_t index;
        char key[inline_chars];  // the key, or the offset of its length and characters in the pool
    };
    static_assert(sizeof(bucket) == 16, "four buckets to a cache line");

    static uint64_t load64(const unsigned char* p) noexcept {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static uint32_t load32(const unsigned char* p) noexcept {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    static uint64_t fold(uint64_t a, uint64_t b) noexcept {
        const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
        return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
    }
    // At most three buckets in four in use after n names.
    static size_t buckets_for(size_t n) noexcept {
        size_t want = n + n / 2 + 16;
        return (want + 3) & ~size_t(3);
    }
    static uint32_t tag_of(uint64_t h, size_t length) noexcept {
        const uint32_t bits = (static_cast<uint32_t>(h) | 0x100u) & ~0xffu;
        return bits | static_cast<uint32_t>(length < 255 ? length : 255);
    }
    static uint32_t checked_index(size_t index) {
        if (index > UINT32_MAX) throw std::length_error("name_index_map: index beyond 32 bits");
        return static_cast<uint32_t>(index);
    }
    // First bucket of a hash: the high half of the product with the count.
    size_t home(uint64_t h) const noexcept {
        return static_cast<size_t>((static_cast<unsigned __int128>(h) * bucket_count_) >> 64);
    }
    bool same_key(const bucket& b, std::string_view name) const noexcept {
        if (name.size() <= inline_chars) {
            for (size_t i = 0; i < name.size(); ++i)
                if (b.key[i] != name[i]) return false;
            return true;
        }
        uint64_t offset = 0;
        std::memcpy(&offset, b.key, sizeof offset);
        uint32_t length = 0;
        std::memcpy(&length, keys_.data() + offset, sizeof length);
        return length == name.size() && std::memcmp(keys_.data() + offset + sizeof length, name.data(), length) == 0;
    }
    std::string_view key_of(const bucket& b) const noexcept {
        const size_t length = b.tag & 0xffu;
        if (length <= inline_chars) return std::string_view(b.key, length);
        uint64_t offset = 0;
        std::memcpy(&offset, b.key, sizeof offset);
        uint32_t full = 0;
        std::memcpy(&full, keys_.data() + offset, sizeof full);
        return std::string_view(keys_.data() + offset + sizeof full, full);
    }
    // Bucket holding the name, or the free bucket where it would go.
    size_t bucket_of(std::string_view name, uint64_t h) const noexcept {
        const uint32_t tag = tag_of(h, name.size());
        size_t i = home(h);
        for (;;) {
            const bucket& b = buckets_[i];
            if (b.tag == 0 || (b.tag == tag && same_key(b, name))) return i;
            if (++i == bucket_count_) i = 0;
        }
    }
    void fill(bucket& b, std::string_view name, uint64_t h, size_t index) {
        b.index = checked_index(index);
        if (name.size() <= inline_chars) {
            std::memset(b.key, 0, inline_chars);
            if (!name.empty()) std::memcpy(b.key, name.data(), name.size());
        } else {
            if (name.size() > UINT32_MAX) throw std::length_error("name_index_map: key too long");
            const uint64_t offset = keys_.size();
            const uint32_t length = static_cast<uint32_t>(name.size());
            keys_.append(reinterpret_cast<const char*>(&length), sizeof length);
            keys_.append(name.data(), name.size());
            std::memcpy(b.key, &offset, sizeof offset);
        }
        b.tag = tag_of(h, name.size());
        ++count_;
    }
    struct table_free {
        void operator()(bucket* p) const noexcept { std::free(p); }
    };
    using table = std::unique_ptr<bucket[], table_free>;
    // A zeroed table: every bucket free. Tables of 2 MB and more are aligned
    // to 2 MB and offered to the kernel as huge pages: look-ups land at
    // random, and a TLB miss each would cost as much as the cache miss.
    static table make_table(size_t count) {
        return table(static_cast<bucket*>(bh::random_access_block(count * sizeof(bucket), true)));
    }
    void rehash(size_t count) {
        table fresh = make_table(count);
        table old = std::move(buckets_);
        const size_t old_count = bucket_count_;
        buckets_ = std::move(fresh);
        bucket_count_ = count;
        for (size_t k = 0; k < old_count; ++k) {
            const bucket& b = old[k];
            if (b.tag == 0) continue;
            // The tag keeps only part of the hash: rehash from the key.
            size_t i = home(hash(key_of(b)));
            while (buckets_[i].tag != 0)
                if (++i == bucket_count_) i = 0;
            buckets_[i] = b;
        }
    }

    table buckets_;
    size_t bucket_count_ = 0;
    std::string keys_;
    size_t count_ = 0;
};

}  // namespace bh::vorn
