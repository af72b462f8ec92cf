#pragma once
// The clause table of the LRAT checker and the chain builder: records chained
// in buckets by a hash of their id, a power-of-two bucket count that doubles
// when the table holds as many records as buckets, and a list of deleted
// records freed together.
//
// A Record has the members id (uint32_t), hash (uint64_t), next (Record*)
// and garbage (uint8_t).

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace cdst {

// Four odd nonces in [1, 2^31 - 1] from a 32-bit Mersenne Twister seeded
// with 42 (shared by the checker and the chain builder).
std::array<uint64_t, 4> lrat_nonces();

// Bucket of a hash in a table of `size` (a power of two) buckets.
inline uint64_t lrat_reduce_hash(uint64_t hash, uint64_t size) noexcept {
    if (size < (uint64_t(1) << 32)) {
        unsigned c = 32;
        do {
            hash ^= hash >> c;
            c /= 2;
        } while ((uint64_t(1) << c) > size);
    }
    return hash & (size - 1);
}

// Doubles a chained clause table (two buckets when empty) and moves every
// record to its bucket in the larger table.
template <typename Record>
void grow_clause_table(std::vector<Record*>& table) {
    const size_t new_size = table.empty() ? 2 : 2 * table.size();
    std::vector<Record*> grown(new_size, nullptr);
    for (Record* head : table) {
        while (head) {
            Record* next = head->next;
            const uint64_t b = lrat_reduce_hash(head->hash, new_size);
            head->next = grown[b];
            grown[b] = head;
            head = next;
        }
    }
    table.swap(grown);
}

// Says that a table was asked to grow while not full: its record count and
// its bucket count (lrat_checker.cpp).
void log_table_not_full(uint64_t num_clauses, size_t size_clauses);

template <typename Record>
class lrat_clause_table {
public:
    lrat_clause_table() : nonces_(lrat_nonces()) {}
    ~lrat_clause_table() {
        for (Record* head : buckets_) free_list(head);
        free_list(garbage_);
    }
    lrat_clause_table(const lrat_clause_table&) = delete;
    lrat_clause_table& operator=(const lrat_clause_table&) = delete;

    // The hash of an id, kept in last_hash.
    uint64_t compute_hash(uint32_t id) noexcept { return last_hash = static_cast<uint64_t>(id) * nonces_[id % 4]; }

    // The link that holds the record of an id (or the empty link ending its
    // bucket); null while the table has no bucket.
    Record** find(uint32_t id) noexcept {
        if (buckets_.empty()) return nullptr;
        const uint64_t hash = compute_hash(id);
        Record** link = &buckets_[lrat_reduce_hash(hash, buckets_.size())];
        while (*link && ((*link)->hash != hash || (*link)->id != id)) link = &(*link)->next;
        return link;
    }

    Record* lookup(uint32_t id) noexcept {
        Record** link = find(id);
        return link ? *link : nullptr;
    }

    // Grows the table when full; call before making the record to insert.
    void make_room() {
        if (buckets_.size() == num_clauses_) enlarge_clauses();
    }

    // Doubles the table when it holds as many records as buckets; in any
    // other state it says so and leaves the table as it is: false.
    bool enlarge_clauses() {
        if (buckets_.size() != num_clauses_) {
            log_table_not_full(num_clauses_, buckets_.size());
            return false;
        }
        grow_clause_table(buckets_);
        return true;
    }

    // Links a record whose id is set (after make_room); sets its hash.
    void insert(Record* r) noexcept {
        r->hash = compute_hash(r->id);
        const uint64_t b = lrat_reduce_hash(r->hash, buckets_.size());
        r->next = buckets_[b];
        buckets_[b] = r;
        ++num_clauses_;
    }

    // Unlinks the record at a link found by find and keeps it, marked
    // garbage, until free_garbage.
    Record* remove(Record** link) noexcept {
        Record* r = *link;
        *link = r->next;
        r->garbage = 1;
        r->next = garbage_;
        garbage_ = r;
        ++num_garbage_;
        --num_clauses_;
        return r;
    }

    // Deleted records outnumber half the larger of the bucket count and
    // `other`.
    bool garbage_is_due(uint64_t other) const noexcept {
        const uint64_t base = std::max<uint64_t>(buckets_.size(), other);
        return static_cast<double>(num_garbage_) > 0.5 * static_cast<double>(base);
    }

    void free_garbage() noexcept {
        free_list(garbage_);
        garbage_ = nullptr;
        num_garbage_ = 0;
    }

    uint64_t num_clauses() const noexcept { return num_clauses_; }
    uint64_t num_garbage() const noexcept { return num_garbage_; }
    size_t bucket_count() const noexcept { return buckets_.size(); }
    const std::array<uint64_t, 4>& nonces() const noexcept { return nonces_; }

    uint64_t last_hash = 0;  // hash of the last id computed

private:
    static void free_list(Record* head) noexcept {
        while (head) {
            Record* next = head->next;
            delete head;
            head = next;
        }
    }

    std::vector<Record*> buckets_;
    Record* garbage_ = nullptr;
    uint64_t num_clauses_ = 0;
    uint64_t num_garbage_ = 0;
    std::array<uint64_t, 4> nonces_{};
};

}  // namespace cdst
