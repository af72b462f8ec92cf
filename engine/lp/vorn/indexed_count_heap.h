#pragma once
// Binary min-heap of (key, count) entries with a map from key to its place,
// so that a key's count can be changed or the key removed in log time. The
// LU kernel keeps one over row positions and one over column positions; the
// keys are such positions, so the map is a vector indexed by key.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh::vorn {

class indexed_count_heap {
public:
    struct entry {
        uint64_t key;
        uint64_t count;
    };
    static constexpr uint64_t popped = UINT64_MAX - 1;
    static constexpr uint64_t absent = UINT64_MAX;

    bool empty() const noexcept { return entries_.empty(); }
    size_t size() const noexcept { return entries_.size(); }
    const entry& top() const noexcept { return entries_.front(); }
    bool contains(uint64_t key) const noexcept { return key < index_.size() && index_[key] < popped; }
    // Count of a present key, or UINT64_MAX.
    uint64_t count_of(uint64_t key) const noexcept {
        return contains(key) ? entries_[index_[key]].count : UINT64_MAX;
    }

    // A present key is left unchanged.
    void push(uint64_t key, uint64_t count);
    entry pop();
    bool remove(uint64_t key);
    // The counts stay in place and change keys.
    bool swap_keys(uint64_t a, uint64_t b);
    bool set_count(uint64_t key, uint64_t count);
    void clear();
    // Room for keys below n without growing.
    void reserve(size_t n);

private:
    void sift_up(size_t i);
    void sift_down(size_t i);

    std::vector<entry> entries_;
    std::vector<uint64_t> index_;  // key -> entry index, popped or absent
};

}  // namespace bh::vorn
