#pragma once
// GLCS basic types: literals, truth values, the per-thread random draw, the
// clause arena with its records, watch lists, the variable order heap and
// the bounded windows of the restart policy.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bh_vector.h"

namespace glcs {

// 2 * variable + sign; sign 1 is the negative literal.
using Lit = int32_t;
// 0 true, 1 false; bit 1 set means undefined.
using lbool = uint8_t;
using Var = int32_t;
using CRef = uint32_t;

inline constexpr Lit lit_undef = -2;
inline constexpr Lit lit_error = -1;
inline constexpr Var var_undef = -1;
inline constexpr lbool l_true = 0;
inline constexpr lbool l_false = 1;
inline constexpr lbool l_undef = 2;
inline constexpr CRef cref_undef = 0xFFFFFFFFu;
// Largest variable index whose literals fit a Lit.
inline constexpr Var max_var_index = (1 << 30) - 1;

inline constexpr Lit mk_lit(Var v, bool negative = false) noexcept { return 2 * v + (negative ? 1 : 0); }
inline constexpr Var var(Lit p) noexcept { return p >> 1; }
inline constexpr bool sign(Lit p) noexcept { return (p & 1) != 0; }
inline constexpr Lit neg(Lit p) noexcept { return p ^ 1; }
inline constexpr bool is_undef(lbool b) noexcept { return (b & 2) != 0; }

// The per-thread generator: x := 214013 x + 2531011 (mod 2^32); a draw is
// bits 16 to 30 of the new state (0..32767).
inline constexpr int rand_max = 32767;
void rand_seed(uint32_t seed) noexcept;
int rand_draw() noexcept;

// ------------------------------------------------------------------ arena

// Header bits of a clause record.
namespace hdr {
inline constexpr uint32_t mark_mask = 0x3u;
inline constexpr uint32_t learnt = 1u << 2;
inline constexpr uint32_t removable = 1u << 3;
inline constexpr uint32_t extra_shift = 4;
inline constexpr uint32_t extra_mask = 0x3u << 4;
inline constexpr uint32_t seen_once = 1u << 6;
inline constexpr uint32_t relocated = 1u << 7;
inline constexpr uint32_t bits_8_10 = 0x7u << 8;
inline constexpr uint32_t vivified = 1u << 11;
inline constexpr uint32_t lbd_shift = 12;
inline constexpr uint32_t lbd_mask = 0x7FFFFu << 12;
}  // namespace hdr

// A view of one record: word 0 header, word 1 size, then the literals, then
// the activity word of a learnt clause.
class Clause {
public:
    explicit Clause(uint32_t* words) noexcept : w_(words) {}

    uint32_t size() const noexcept { return w_[1]; }
    Lit* lits() const noexcept { return reinterpret_cast<Lit*>(w_ + 2); }
    Lit& operator[](uint32_t i) const noexcept { return lits()[i]; }

    uint32_t mark() const noexcept { return w_[0] & hdr::mark_mask; }
    void set_mark(uint32_t m) noexcept { w_[0] = (w_[0] & ~hdr::mark_mask) | (m & hdr::mark_mask); }
    bool learnt() const noexcept { return (w_[0] & hdr::learnt) != 0; }
    void set_learnt(bool on) noexcept { set_bit(hdr::learnt, on); }
    bool removable() const noexcept { return (w_[0] & hdr::removable) != 0; }
    void set_removable(bool on) noexcept { set_bit(hdr::removable, on); }
    uint32_t extra() const noexcept { return (w_[0] & hdr::extra_mask) >> hdr::extra_shift; }
    bool seen_once() const noexcept { return (w_[0] & hdr::seen_once) != 0; }
    void set_seen_once() noexcept { w_[0] |= hdr::seen_once; }
    bool relocated() const noexcept { return (w_[0] & hdr::relocated) != 0; }
    bool vivified() const noexcept { return (w_[0] & hdr::vivified) != 0; }
    void set_vivified(bool on) noexcept { set_bit(hdr::vivified, on); }
    uint32_t lbd() const noexcept { return (w_[0] & hdr::lbd_mask) >> hdr::lbd_shift; }
    void set_lbd(uint32_t n) noexcept {
        if (n > 0x7FFFFu) n = 0x7FFFFu;
        w_[0] = (w_[0] & ~hdr::lbd_mask) | (n << hdr::lbd_shift);
    }
    float activity() const noexcept {
        float f;
        std::memcpy(&f, w_ + 2 + size(), sizeof f);
        return f;
    }
    void set_activity(float f) noexcept { std::memcpy(w_ + 2 + size(), &f, sizeof f); }
    // New size; the activity word of a learnt clause moves behind the literals.
    void shrink_to(uint32_t n) noexcept {
        if (n >= size()) return;
        if (learnt()) {
            const float a = activity();
            w_[1] = n;
            set_activity(a);
        } else {
            w_[1] = n;
        }
    }
    // Words the record takes now.
    uint32_t words() const noexcept { return size() + extra() + 3; }
    uint32_t header() const noexcept { return w_[0]; }
    void set_header(uint32_t h) noexcept { w_[0] = h; }
    uint32_t& word(uint32_t i) const noexcept { return w_[i]; }

private:
    void set_bit(uint32_t bit, bool on) noexcept { w_[0] = on ? (w_[0] | bit) : (w_[0] & ~bit); }
    uint32_t* w_;
};

template <typename T>
class RegionAllocator {
public:
    RegionAllocator() = default;
    ~RegionAllocator() { std::free(memory); }
    RegionAllocator(const RegionAllocator& other);
    RegionAllocator& operator=(const RegionAllocator&) = delete;

    // Grows the capacity to at least min_words; false (logged) when it cannot.
    bool capacity(uint32_t min_words);
    // A record of the literals; cref_undef (logged) when the arena cannot
    // take it. Nothing is written then.
    CRef alloc(const Lit* lits, uint32_t count, bool learnt);
    bool xrealloc_mem(size_t bytes);
    // Takes over the other arena's memory and counts; the other is left empty.
    void move_to(RegionAllocator& to) noexcept;
    void free_record(CRef r) noexcept { wasted += Clause(memory + r).words(); }

    Clause operator[](CRef r) const noexcept { return Clause(memory + r); }

    T* memory = nullptr;
    uint32_t size = 0;
    uint32_t cap = 0;
    uint32_t wasted = 0;
};

using Arena = RegionAllocator<unsigned int>;

// ------------------------------------------------------------------ watches

struct Watcher {
    CRef cref;
    Lit blocker;
};

// One watch list per literal index; the list of p holds the clauses that
// watch the complement of p. Removals mark lists dirty; cleaning drops the
// watchers of removed records.
struct WatchList {
    bh::bh_vector<bh::bh_vector<Watcher>> lists;
    bh::bh_vector<uint8_t> dirty;
    bh::bh_vector<Lit> dirties;

    void init(Lit p) {
        const size_t n = static_cast<size_t>(p) + 1;
        if (lists.size() < n) {
            lists.resize(n);
            dirty.resize(n, 0);
        }
    }
    bh::bh_vector<Watcher>& operator[](Lit p) noexcept { return lists[static_cast<size_t>(p)]; }
    void smudge(Lit p) {
        if (!dirty[static_cast<size_t>(p)]) {
            dirty[static_cast<size_t>(p)] = 1;
            dirties.push_back(p);
        }
    }
    void clean_all(const Arena& arena) {
        for (Lit p : dirties) {
            if (!dirty[static_cast<size_t>(p)]) continue;
            auto& ws = lists[static_cast<size_t>(p)];
            size_t j = 0;
            for (size_t i = 0; i < ws.size(); ++i)
                if (arena[ws[i].cref].mark() != 1) ws[j++] = ws[i];
            ws.resize(j);
            dirty[static_cast<size_t>(p)] = 0;
        }
        dirties.clear();
    }
};

// ------------------------------------------------------------------ heap

// Max-heap of variables on activity.
class OrderHeap {
public:
    explicit OrderHeap(const bh::bh_vector<double>* act = nullptr) : activity_(act) {}
    void bind(const bh::bh_vector<double>* act) noexcept { activity_ = act; }

    bool empty() const noexcept { return heap_.empty(); }
    size_t size() const noexcept { return heap_.size(); }
    Var operator[](size_t i) const noexcept { return heap_[i]; }
    bool contains(Var v) const noexcept {
        return static_cast<size_t>(v) < indices_.size() && indices_[static_cast<size_t>(v)] >= 0;
    }
    void reserve(size_t n) {
        indices_.reserve(n);
        heap_.reserve(n);
    }
    void insert(Var v) {
        if (indices_.size() < static_cast<size_t>(v) + 1) indices_.resize(static_cast<size_t>(v) + 1, -1);
        indices_[static_cast<size_t>(v)] = static_cast<int32_t>(heap_.size());
        heap_.push_back(v);
        up(indices_[static_cast<size_t>(v)]);
    }
    void increase(Var v) { up(indices_[static_cast<size_t>(v)]); }
    Var remove_max() {
        const Var x = heap_[0];
        heap_[0] = heap_.back();
        indices_[static_cast<size_t>(heap_[0])] = 0;
        indices_[static_cast<size_t>(x)] = -1;
        heap_.pop_back();
        if (heap_.size() > 1) down(0);
        return x;
    }
    void build(const bh::bh_vector<Var>& list) {
        for (Var v : heap_) indices_[static_cast<size_t>(v)] = -1;
        heap_.clear();
        for (size_t i = 0; i < list.size(); ++i) {
            const Var v = list[i];
            if (indices_.size() < static_cast<size_t>(v) + 1) indices_.resize(static_cast<size_t>(v) + 1, -1);
            indices_[static_cast<size_t>(v)] = static_cast<int32_t>(i);
            heap_.push_back(v);
        }
        for (int32_t i = static_cast<int32_t>(heap_.size()) / 2 - 1; i >= 0; --i) down(i);
    }
    const bh::bh_vector<Var>& items() const noexcept { return heap_; }

private:
    void up(int32_t i) {
        const double* const act = activity_->data();
        Var* const heap = heap_.data();
        int32_t* const index = indices_.data();
        const Var x = heap[i];
        const double ax = act[x];
        int32_t p = (i - 1) >> 1;
        while (i != 0 && ax > act[heap[p]]) {
            heap[i] = heap[p];
            index[heap[p]] = i;
            i = p;
            p = (p - 1) >> 1;
        }
        heap[i] = x;
        index[x] = i;
    }
    void down(int32_t i) {
        const double* const act = activity_->data();
        Var* const heap = heap_.data();
        int32_t* const index = indices_.data();
        const Var x = heap[i];
        const double ax = act[x];
        const auto n = static_cast<int32_t>(heap_.size());
        while (2 * i + 1 < n) {
            const int32_t l = 2 * i + 1, r = l + 1;
            const int32_t child = (r < n && act[heap[r]] > act[heap[l]]) ? r : l;
            if (!(act[heap[child]] > ax)) break;
            heap[i] = heap[child];
            index[heap[i]] = i;
            i = child;
        }
        heap[i] = x;
        index[x] = i;
    }

    const bh::bh_vector<double>* activity_;
    bh::bh_vector<Var> heap_;
    bh::bh_vector<int32_t> indices_;
};

// ------------------------------------------------------------------ window

// Fixed-capacity ring of recent values with a running sum.
struct BoundedWindow {
    bh::bh_vector<uint32_t> ring;
    int32_t first = 0;
    int32_t last = 0;
    uint64_t sum = 0;
    int32_t capacity = 0;
    int32_t count = 0;

    // The ring grows with the values pushed, up to n: a long window
    // (glcs.size_lbd_queue, glcs.size_trail_queue) takes no memory up front.
    void init(int32_t n) {
        if (n < 1) n = 1;
        ring.clear();
        capacity = n;
        count = 0;
        first = last = 0;
        sum = 0;
    }
    void push(uint32_t x) noexcept {
        if (capacity <= 0) return;
        if (count < capacity && static_cast<size_t>(first) == ring.size()) {
            try {
                ring.push_back(0);
            } catch (const std::bad_alloc&) {
                // No memory for a longer window: it stays at the values it holds.
                capacity = count;
                first = 0;
                if (capacity == 0) return;
            }
        }
        if (count == capacity) {
            sum -= ring[static_cast<size_t>(last)];
            if (++last == capacity) last = 0;
        } else {
            ++count;
        }
        sum += x;
        ring[static_cast<size_t>(first)] = x;
        if (++first == capacity) first = last = 0;
    }
    bool is_full() const noexcept { return capacity > 0 && count == capacity; }
    uint32_t average() const noexcept { return count ? static_cast<uint32_t>(sum / static_cast<uint64_t>(count)) : 0; }
    void clear() noexcept {
        first = last = 0;
        count = 0;
        sum = 0;
    }
};

}  // namespace glcs
