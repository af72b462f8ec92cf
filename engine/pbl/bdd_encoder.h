/*
 * Holds the state for building a decision diagram from a constraint: a stack of frames for the
 * walk, a memo from state to literal, and a table from node to literal. encode and cost_estimate
 * both go through build_bdd, which refills this state, so they cannot run at the same time on one
 * object. FlatMap backs both tables and is made to be filled and emptied many times.
 */
#pragma once
// Decision-diagram encoder for at-most-k and general constraints.

#include <cstdint>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/memory_check.h"
#include "pbl/encoder.h"

namespace PBL {

class BDD_Encoder : public Encoder {
public:
    explicit BDD_Encoder(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~BDD_Encoder() override = default;

    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    // Exact dry-run count bounded by max_clauses_per_constraint; -1 when over it.
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

    // The construction; with encode_switch off the clause budget counts and
    // too_big is set when it runs out (no root clause then).
    void build_bdd(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux,
                   bool encode_switch, int64_t max_clauses);
    bool is_too_big() const { return too_big; }

    // Cleared at the start of build_bdd, so it describes the latest construction only.
    bool too_big = false;

private:
    // build_bdd fills frames by position, so reordering the fields would silently swap values.
    struct Frame {
        int64_t remaining = -1;
        int64_t collected = -1;
        int32_t result = 0;
        int32_t else_child = 0;
        int32_t then_child = 0;
    };
    int32_t node_literal(size_t level, int64_t collected, int32_t hi, int32_t lo, ClauseDatabase& formula,
                         AuxVarManager& aux, int64_t& budget);
    int32_t build_recursive(size_t level, int64_t collected, int64_t remaining, ClauseDatabase& formula,
                            AuxVarManager& aux, int64_t& budget);

    std::vector<Frame> stack;
    // Leaves out the level and the remaining weight: the literal determines both as long as it
    // occurs once in the constraint.
    struct StateKey {
        int32_t lit;
        int64_t collected;
        bool operator==(const StateKey& o) const { return lit == o.lit && collected == o.collected; }
        uint64_t hash() const {
            return mix(static_cast<uint64_t>(static_cast<uint32_t>(lit)) * 0x9e3779b97f4a7c15ULL ^
                       static_cast<uint64_t>(collected));
        }
    };
    struct NodeKey {
        int32_t lit, hi, lo;
        bool operator==(const NodeKey& o) const { return lit == o.lit && hi == o.hi && lo == o.lo; }
        uint64_t hash() const {
            // lit fills the upper 32 bits and hi the lower ones; the unsigned casts stop a
            // negative hi from overwriting the half of lit.
            return mix((static_cast<uint64_t>(static_cast<uint32_t>(lit)) << 32 | static_cast<uint32_t>(hi)) ^
                       static_cast<uint64_t>(static_cast<uint32_t>(lo)) * 0x9e3779b97f4a7c15ULL);
        }
    };
    // Slots are picked from the low bits, so the high input bits have to reach them. The shifts
    // and odd multipliers also keep distinct inputs distinct.
    static uint64_t mix(uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return x;
    }
    // Open addressing with linear probing; clear() is O(1) through a stamp,
    // so the storage is reused from one construction to the next.
    template <typename Key>
    class FlatMap {
    public:
        const int32_t* find(const Key& k) const {
            if (slots_.empty()) return nullptr;
            // Ends at the first slot with a stale stamp, which exists because insert keeps at
            // least half of the table free. The returned pointer is good only until the next
            // insert, which may move the slots.
            for (size_t i = k.hash() & mask_;; i = (i + 1) & mask_) {
                const Slot& s = slots_[i];
                if (s.stamp != stamp_) return nullptr;
                if (s.key == k) return &s.value;
            }
        }
        size_t size() const { return size_; }
        // Keeps an existing entry.
        void insert(const Key& k, int32_t v) {
            // Grows before the load passes one half: 256 slots take 128 entries, and the 129th
            // doubles the table first. An empty table gets its first slots here too.
            if ((size_ + 1) * 2 > slots_.size()) grow();
            for (size_t i = k.hash() & mask_;; i = (i + 1) & mask_) {
                Slot& s = slots_[i];
                if (s.stamp != stamp_) {
                    s = Slot{k, v, stamp_};
                    ++size_;
                    return;
                }
                if (s.key == k) return;
            }
        }
        void clear() {
            size_ = 0;
            if (slots_.size() > (size_t(1) << 22)) {
                std::vector<Slot>().swap(slots_);  // give a very large table back
                mask_ = 0;
                return;
            }
            // Stamp 0 marks a slot never written. When the counter wraps, the slots are reset and
            // counting resumes at 1; otherwise old entries would look current.
            if (++stamp_ == 0) {
                for (Slot& s : slots_) s.stamp = 0;
                stamp_ = 1;
            }
        }

    private:
        struct Slot {
            Key key;
            int32_t value;
            uint32_t stamp;
        };
        void grow() {
            std::vector<Slot> old;
            old.swap(slots_);
            const uint32_t old_stamp = stamp_;
            // Sizes are 256 and its doublings, thus powers of two, which indexing with & mask_
            // depends on.
            const size_t cap = old.empty() ? 256 : old.size() * 2;
            if (!bh::sys::can_reserve(cap * sizeof(Slot))) throw std::bad_alloc();
            slots_.assign(cap, Slot{Key{}, 0, 0});
            mask_ = cap - 1;
            stamp_ = 1;
            size_ = 0;
            // Stale slots are dropped. The doubled table ends up at most a quarter full, so these
            // inserts cannot call grow again.
            for (const Slot& s : old)
                if (s.stamp == old_stamp) insert(s.key, s.value);
        }
        std::vector<Slot> slots_;
        size_t mask_ = 0;
        size_t size_ = 0;
        uint32_t stamp_ = 1;
    };
    // State memo and node table; emptied around every construction.
    FlatMap<StateKey> memo;
    FlatMap<NodeKey> nodes;
    int64_t K = 0;
    int64_t L = 0;
    int32_t true_lit = 0;
    bool both = false;
    std::vector<WeightedLit> sorted;
};

}  // namespace PBL
