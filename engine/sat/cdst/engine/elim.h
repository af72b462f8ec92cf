#pragma once
// Workspace of one bounded variable elimination round: the schedule of
// candidate variables, the gate clauses of the current variable and the
// queue of clauses waiting for backward subsumption.

#include <cstdint>
#include <deque>
#include <vector>

#include "sat/cdst/engine/internal.h"

namespace cdst {

// Binary min-heap of variables on the elimination score (fewer occurrences
// first, the smaller variable on ties).
class elim_schedule {
public:
    explicit elim_schedule(const InternalState* s) : s_(s) {}
    bool empty() const noexcept { return heap_.empty(); }
    size_t size() const noexcept { return heap_.size(); }
    bool contains(int32_t v) const noexcept {
        return static_cast<size_t>(v) < pos_.size() && pos_[static_cast<size_t>(v)] != UINT32_MAX;
    }
    void push(int32_t v);
    int32_t pop_top();
    // Restores the order at v after its score changed.
    void update(int32_t v);
    void clear();
    int64_t score(int32_t v) const noexcept;
    const std::vector<uint32_t>& elements() const noexcept { return heap_; }

private:
    bool less(uint32_t a, uint32_t b) const noexcept;
    void sift_up(size_t i);
    void sift_down(size_t i);
    const InternalState* s_;
    std::vector<uint32_t> heap_;
    std::vector<uint32_t> pos_;
};

struct ElimWorkspace {
    explicit ElimWorkspace(InternalState* s) : schedule(s) {}
    ~ElimWorkspace();
    ElimWorkspace(const ElimWorkspace&) = delete;
    ElimWorkspace& operator=(const ElimWorkspace&) = delete;

    // Appends c to the backward queue unless it waits there already.
    void queue_backward_clause(Clause* c);

    elim_schedule schedule;
    std::vector<Clause*> gate_clauses;
    std::deque<Clause*> backward_queue;
    std::vector<int32_t> marked_literals;
    bool backward = true;
};

}  // namespace cdst
