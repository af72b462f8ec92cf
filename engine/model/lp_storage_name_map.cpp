/*
 * Maps variable names to 32-bit indexes with an open-addressing hash table. A bucket holds a tag,
 * an index and a key, which is either a short name's own characters or the entry number of a long
 * name in offsets_ and keys_. try_insert grows the table before it probes, and rehash moves the
 * buckets to the larger table. A tag of 0 marks a free bucket, and probing needs some buckets to
 * stay free.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/random_access_block.h"
#include "model/lp_storage.h"

namespace bh::lp {

namespace {
constexpr size_t first_bucket_count = 16;

// At most three buckets in four in use after n names.
size_t buckets_for(size_t n) noexcept {
    // The mask rounds down to a multiple of 4: n = 100 gives 169, then 168 buckets, and n = 0
    // gives 16.
    return (n + n / 2 + first_bucket_count + 3) & ~size_t(3);
}

uint32_t checked_index(size_t index) {
    if (index > UINT32_MAX) throw std::length_error("var_name_map: index beyond 32 bits");
    return static_cast<uint32_t>(index);
}
}  // namespace

void var_name_map::table_free::operator()(bucket* p) const noexcept {
    std::free(p);
}

// A zeroed table: every bucket free. Tables of 2 MB and more are aligned to
// 2 MB and offered to the kernel as huge pages: look-ups land at random, and
// a TLB miss each would cost as much as the cache miss.
var_name_map::table var_name_map::make_table(size_t count) {
    return table(static_cast<bucket*>(bh::random_access_block(count * sizeof(bucket), true)));
}

var_name_map::var_name_map(const var_name_map& o) : offsets_(o.offsets_), keys_(o.keys_) {
    if (o.bucket_count_ != 0) {
        buckets_ = make_table(o.bucket_count_);
        // A byte copy is enough: buckets hold no pointers, and their entry numbers stay right for
        // the copied offsets_ and keys_.
        std::memcpy(buckets_.get(), o.buckets_.get(), o.bucket_count_ * sizeof(bucket));
        bucket_count_ = o.bucket_count_;
    }
}

var_name_map::var_name_map(var_name_map&& o) noexcept
    : buckets_(std::move(o.buckets_)),
      bucket_count_(o.bucket_count_),
      offsets_(std::move(o.offsets_)),
      keys_(std::move(o.keys_)) {
    // A move leaves the plain count as it was; nonzero beside a null table, it would make
    // try_insert probe that table.
    o.bucket_count_ = 0;
    o.offsets_.clear();
    o.keys_.clear();
}

var_name_map& var_name_map::operator=(const var_name_map& o) {
    if (this != &o) {
        var_name_map copy(o);
        *this = std::move(copy);
    }
    return *this;
}

var_name_map& var_name_map::operator=(var_name_map&& o) noexcept {
    if (this != &o) {
        buckets_ = std::move(o.buckets_);
        bucket_count_ = o.bucket_count_;
        offsets_ = std::move(o.offsets_);
        keys_ = std::move(o.keys_);
        o.bucket_count_ = 0;
        o.offsets_.clear();
        o.keys_.clear();
    }
    return *this;
}

void var_name_map::clear() noexcept {
    buckets_.reset();
    bucket_count_ = 0;
    // Swapping with an empty vector gives the memory back, which clear() alone would not do.
    std::vector<uint64_t>().swap(offsets_);
    std::string().swap(keys_);
}

void var_name_map::reserve(size_t n) {
    if (n > offsets_.size()) detail::reserve_more(offsets_, n - offsets_.size());
    const size_t want = buckets_for(n);
    if (want > bucket_count_) rehash(want);
}

std::string_view var_name_map::key_of(const bucket& b) const noexcept {
    const size_t length = b.tag & 0xffu;
    if (length <= inline_chars) return std::string_view(reinterpret_cast<const char*>(&b.key), length);
    return name_at(static_cast<size_t>(b.key));
}

void var_name_map::rehash(size_t count) {
    // Allocated before anything changes, so a throw here leaves the map whole.
    table fresh = make_table(count);
    table old = std::move(buckets_);
    const size_t old_count = bucket_count_;
    // home takes only the hash, so the new table and count must be in place before the first
    // bucket is moved.
    buckets_ = std::move(fresh);
    bucket_count_ = count;
    for (size_t k = 0; k < old_count; ++k) {
        const bucket& b = old[k];
        if (b.tag == 0) continue;
        // The tag keeps only part of the hash: rehash from the key.
        size_t i = home(key_hash(key_of(b)));
        // Stored names are distinct, so the first free bucket will do without comparing keys.
        while (buckets_[i].tag != 0)
            if (++i == bucket_count_) i = 0;
        buckets_[i] = b;
    }
}

bool var_name_map::try_insert(std::string_view name, uint64_t h, size_t index, size_t& stored) {
    // With 16 buckets, 12 names fit (4 * 12 is not above 48) and the next call doubles the table.
    // This comes before bucket_of because rehash would leave the reference b dangling.
    if (4 * (offsets_.size() + 1) > 3 * bucket_count_)
        rehash(bucket_count_ == 0 ? first_bucket_count : 2 * bucket_count_);
    bucket& b = buckets_[bucket_of(name, h)];
    if (b.tag != 0) {
        stored = b.index;
        return false;
    }
    const uint32_t checked = checked_index(index);
    const uint64_t entry = offsets_.size();
    offsets_.push_back(keys_.size());
    try {
        keys_.append(name.data(), name.size());
    } catch (...) {
        // Takes back the offset so that offsets_ and keys_ still agree; the bucket is not yet
        // written and stays free.
        offsets_.pop_back();
        throw;
    }
    b.index = checked;
    b.key = name.size() <= inline_chars ? inline_key(name) : entry;
    b.tag = tag_of(h, name.size());
    stored = index;
    return true;
}

void var_name_map::insert_or_assign(std::string_view name, size_t index) {
    size_t stored = 0;
    if (!try_insert(name, index, stored)) buckets_[bucket_of(name, key_hash(name))].index = checked_index(index);
}

}  // namespace bh::lp
