#pragma once
// Binary min-heap of (key, count) entries with a map from key to its place,
// so that a key's count can be changed or the key removed in log time. The
// LU kernel keeps one over row positions and one over column positions.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace bh::vorn {

class indexed_count_heap {
public:
    struct entry {
        uint64_t key;
        uint64_t count;
    };
    static constexpr uint64_t popped = UINT64_MAX - 1;

    bool empty() const noexcept { return entries_.empty(); }
    size_t size() const noexcept { return entries_.size(); }
    const entry& top() const noexcept { return entries_.front(); }
    bool contains(uint64_t key) const;
    // Count of a present key, or UINT64_MAX.
    uint64_t count_of(uint64_t key) const;

    // A present key is left unchanged.
    void push(uint64_t key, uint64_t count);
    entry pop();
    bool remove(uint64_t key);
    // The counts stay in place and change keys.
    bool swap_keys(uint64_t a, uint64_t b);
    bool set_count(uint64_t key, uint64_t count);
    void clear();

private:
    void sift_up(size_t i);
    void sift_down(size_t i);

    std::vector<entry> entries_;
    std::unordered_map<uint64_t, uint64_t> index_;
};

}  // namespace bh::vorn
