/*
 * Keeps keys in a binary heap with the smallest count on top, and records each key's slot in
 * index_ so that a key can be removed or recounted without a search. Every move of an entry must
 * update index_ as well, which the two sift methods do as they shift entries.
 */
#include "lp/vorn/indexed_count_heap.h"

#include <utility>

namespace bh::vorn {

void indexed_count_heap::reserve(size_t n) {
    if (index_.size() < n) index_.resize(n, absent);
    entries_.reserve(n);
}

void indexed_count_heap::push(uint64_t key, uint64_t count) {
    // A key already present keeps its old count; set_count changes it.
    if (contains(key)) return;
    // index_ grows to the largest key, so its memory follows the key values, not the number of
    // entries.
    if (key >= index_.size()) index_.resize(static_cast<size_t>(key) + 1, absent);
    index_[key] = entries_.size();
    entries_.push_back({key, count});
    sift_up(entries_.size() - 1);
}

// The heap must not be empty.
indexed_count_heap::entry indexed_count_heap::pop() {
    const entry top = entries_.front();
    index_[top.key] = popped;
    const entry last = entries_.back();
    entries_.pop_back();
    if (!entries_.empty()) {
        entries_[0] = last;
        index_[last.key] = 0;
        sift_down(0);
    }
    return top;
}

bool indexed_count_heap::remove(uint64_t key) {
    if (entries_.empty() || !contains(key)) return false;
    const size_t at = index_[key];
    const size_t last = entries_.size() - 1;
    index_[entries_[last].key] = at;
    std::swap(entries_[at], entries_[last]);
    // Written after the last entry's slot, so that absent prevails when key is itself the last
    // entry.
    index_[key] = absent;
    entries_.pop_back();
    if (at < entries_.size()) {
        // The entry moved in may come from another branch and be lighter than its new parent, so
        // both directions are tried; at most one moves it.
        sift_up(at);
        sift_down(at);
    }
    return true;
}

bool indexed_count_heap::swap_keys(uint64_t a, uint64_t b) {
    if (entries_.empty()) return false;
    if (a == b) return true;
    if (!contains(a) || !contains(b)) return false;
    // The counts stay in their slots and only the keys change places, so the heap order holds
    // without sifting.
    const uint64_t ia = index_[a], ib = index_[b];
    entries_[ia].key = b;
    entries_[ib].key = a;
    index_[a] = ib;
    index_[b] = ia;
    return true;
}

bool indexed_count_heap::set_count(uint64_t key, uint64_t count) {
    if (!contains(key)) return false;
    const size_t at = index_[key];
    const uint64_t old = entries_[at].count;
    entries_[at].count = count;
    if (count < old) sift_up(at);
    else if (count > old) sift_down(at);
    return true;
}

void indexed_count_heap::clear() {
    entries_.clear();
    for (uint64_t& v : index_) v = absent;
}

void indexed_count_heap::sift_up(size_t i) {
    const entry e = entries_[i];
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        // Equal counts do not move.
        if (!(e.count < entries_[parent].count)) break;
        entries_[i] = entries_[parent];
        index_[entries_[i].key] = i;
        i = parent;
    }
    entries_[i] = e;
    index_[e.key] = i;
}

void indexed_count_heap::sift_down(size_t i) {
    const entry e = entries_[i];
    const size_t n = entries_.size();
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && entries_[child + 1].count < entries_[child].count) ++child;
        if (!(entries_[child].count < e.count)) break;
        entries_[i] = entries_[child];
        index_[entries_[i].key] = i;
        i = child;
    }
    entries_[i] = e;
    index_[e.key] = i;
}

}  // namespace bh::vorn
