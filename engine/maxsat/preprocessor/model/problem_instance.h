#pragma once
// The weighted clause set the techniques rewrite: literals 2v + s, clauses
// kept by index for life, occurrence lists, signatures and label masks.

#include <cstdint>
#include <vector>

#include "maxsat/preprocessor/model/change_tracker.h"

namespace mxpr {

// A column weight of this value is hard in that column.
inline constexpr uint64_t hard_weight = 9223372036854775807ull;
// Largest input variable (signed form) whose internal literals fit 32 bits.
inline constexpr int64_t max_input_variable = (int64_t(1) << 30) - 1;

struct Clause {
    std::vector<int32_t> lits;
    std::vector<uint64_t> weights;
    uint64_t signature = 0;

    void compute_signature() noexcept;
    void replace_literal(int32_t old_lit, int32_t new_lit);
    bool is_hard() const noexcept;
    bool is_soft() const noexcept { return !is_hard(); }
    bool contains(int32_t lit) const noexcept;
};

class ProblemInstance {
public:
    ProblemInstance() : tracker(*this) {}
    ProblemInstance(const ProblemInstance&) = delete;
    ProblemInstance& operator=(const ProblemInstance&) = delete;

    // False, with nothing loaded, when a variable is out of range or the
    // tables do not fit in memory.
    bool init_instance(const std::vector<std::vector<int32_t>>& input, const std::vector<uint64_t>& weights,
                       uint64_t top);
    // The same, taking the input's literal lists over (input is left empty
    // or partly moved from).
    bool init_instance(std::vector<std::vector<int32_t>>&& input, const std::vector<uint64_t>& weights, uint64_t top);
    bool init(uint64_t top);

    void remove_clause(int32_t c);
    void add_clause(const std::vector<int32_t>& lits, const std::vector<uint64_t>& weights);
    void add_literal(int32_t lit, int32_t c);
    void remove_literal(int32_t lit, int32_t c);
    void replace_literal(int32_t old_lit, int32_t new_lit, int32_t c);

    void move_weights(int32_t from, int32_t to);
    std::vector<uint64_t> take_common_weight(int32_t c1, int32_t c2);
    std::vector<uint64_t> soft_weight_sum() const;

    // A cheap model of the live clauses by local search; false, out untouched,
    // when none satisfying every hard clause was found.
    bool local_search(const std::vector<bool>& start, std::vector<bool>& out, double seconds) const;

    int32_t add_variable();
    bool is_unused(int32_t v) const noexcept;
    bool is_label(int32_t v) const noexcept { return label_mask[static_cast<size_t>(v)] != 0; }
    uint64_t label_weight(int32_t v, int32_t column) const noexcept;
    void update_label_mask(int32_t v);

    int32_t clause_count() const noexcept { return static_cast<int32_t>(clauses.size()); }
    bool is_removed(int32_t c) const noexcept { return removed[static_cast<size_t>(c)] != 0; }
    const std::vector<int32_t>& occ(int32_t lit) const noexcept { return occurrences[static_cast<size_t>(lit)]; }
    Clause& clause(int32_t c) noexcept { return clauses[static_cast<size_t>(c)]; }
    const Clause& clause(int32_t c) const noexcept { return clauses[static_cast<size_t>(c)]; }

    int32_t objectives = 0;
    std::vector<Clause> clauses;
    std::vector<std::vector<int32_t>> occurrences;
    std::vector<int32_t> removed;
    int32_t variables = 0;
    ChangeTracker tracker;
    std::vector<uint32_t> label_mask;
    // Loading stops, refusing the input, once the run's stop request is set
    // or this deadline (microseconds of the framework clock) passes; 0: none.
    int64_t run_deadline = 0;

private:
    // Looked at once in 4096 steps (i counts them).
    bool load_stopped(size_t i) const;
    void erase_occurrence(int32_t lit, int32_t c);
    // Copies the clauses of input in, or moves them when owned is input itself.
    bool load_input(const std::vector<std::vector<int32_t>>& input, std::vector<std::vector<int32_t>>* owned,
                    const std::vector<uint64_t>& weights, uint64_t top);
};

}  // namespace mxpr
