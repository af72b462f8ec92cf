#pragma once
// The named 64-bit counters of a KSAT instance, one row per id, with the
// rule that derives each row's printed figure.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kis {

class ksat_solver;

enum class stat_type : uint8_t {
    counter = 0,
    statistic = 1,
    metric = 2,
};

// "counter", "statistic", "metric", or an empty text.
const char* stat_type_name(stat_type type) noexcept;

enum class stat_id : uint32_t {
    common = 0,
    allocated_collected = 1,
    ands_eliminated = 2,
    ands_extracted = 3,
    arena_enlarged = 4,
    arena_garbage = 5,
    arena_resized = 6,
    arena_shrunken = 7,
    backbone_computations = 8,
    backbone_implied = 9,
    backbone_probes = 10,
    backbone_propagations = 11,
    backbone_rounds = 12,
    backbone_ticks = 13,
    backbone_units = 14,
    best_saved = 15,
    chronological = 16,
    clauses_added = 17,
    clauses_deleted = 18,
    clauses_improved = 19,
    clauses_irredundant = 20,
    clauses_kept2 = 21,
    clauses_kept3 = 22,
    clauses_learned = 23,
    clauses_original = 24,
    clauses_promoted1 = 25,
    clauses_promoted2 = 26,
    clauses_reduced = 27,
    clauses_redundant = 28,
    compacted = 29,
    conflicts = 30,
    decisions = 31,
    definitions_checked = 32,
    definits_eliminated = 33,
    definits_extracted = 34,
    definition_units = 35,
    defragmentations = 36,
    dense_garbage_colls = 37,
    dense_propagations = 38,
    dense_ticks = 39,
    duplicated = 40,
    eliminated = 41,
    eliminations = 42,
    eliminate_attempted = 43,
    eliminate_resolutions = 44,
    eliminate_units = 45,
    equivals_eliminated = 46,
    equivals_extracted = 47,
    extensions = 48,
    flipped = 49,
    flushed = 50,
    focused_decisions = 51,
    focused_modes = 52,
    focused_propagations = 53,
    focused_restarts = 54,
    focused_ticks = 55,
    forward_checks = 56,
    forward_steps = 57,
    forward_strengthened = 58,
    forward_subsumed = 59,
    forward_subsumptions = 60,
    garbage_collections = 61,
    gates_checked = 62,
    gates_eliminated = 63,
    gates_extracted = 64,
    if_else_eliminated = 65,
    initial_decisions = 67,
    ksub_conflicts = 68,
    ksub_decisions = 69,
    ksub_flip = 70,
    ksub_flipped = 71,
    ksub_propagations = 72,
    ksub_sat = 73,
    ksub_solved = 74,
    ksub_ticks = 75,
    ksub_unknown = 76,
    ksub_unsat = 77,
    learned_units = 78,
    literals_bumped = 79,
    literals_deduced = 80,
    literals_learned = 81,
    literals_minimized = 82,
    literals_min_shrunken = 83,
    literals_shrunken = 84,
    moved = 85,
    on_fly_strengthened = 86,
    on_fly_subsumed = 87,
    probing_propagations = 88,
    probings = 89,
    probing_ticks = 90,
    propagations = 91,
    reductions = 92,
    rephased = 93,
    rephased_best = 94,
    rephased_inverted = 95,
    rephased_original = 96,
    rephased_walking = 97,
    rescaled = 98,
    restarts = 99,
    saved_decisions = 100,
    searches = 101,
    search_propagations = 102,
    search_ticks = 103,
    sparse_garbage_colls = 104,
    stable_decisions = 105,
    stable_modes = 106,
    stable_propagations = 107,
    stable_restarts = 108,
    stable_ticks = 109,
    strengthened = 110,
    substituted = 111,
    substitute_ticks = 112,
    subsumption_checks = 113,
    substitute_units = 114,
    substitutions = 115,
    subsumed = 116,
    sweep = 117,
    sweep_completed = 118,
    sweep_equivalences = 119,
    sweep_sat = 120,
    sweep_solved = 121,
    sweep_units = 122,
    sweep_unsat = 123,
    sweep_variables = 124,
    switched_modes = 125,
    target_decisions = 126,
    target_saved = 127,
    ticks = 128,
    units = 129,
    variables_activated = 130,
    variables_added = 131,
    variables_removed = 132,
    vectors_defrags_needed = 133,
    vectors_enlarged = 134,
    vivifications = 135,
    vivified = 136,
    vivify_checks = 137,
    vivify_implied = 138,
    vivify_probes = 139,
    vivify_propagations = 140,
    vivify_reused = 141,
    vivify_strengthened = 142,
    vivify_subsumed = 143,
    vivify_ticks = 144,
    vivify_units = 145,
    walk_decisions = 146,
    walk_improved = 147,
    walk_previous = 148,
    walks = 149,
    walk_steps = 150,
    warmups = 151,
    weakened = 152,};

inline constexpr uint32_t stat_id_count = 153;  // ids 0 to 152; 66 has no row
inline constexpr uint32_t stat_row_count = 152;

// How a row's figure is derived from its value v.
enum class stat_rule : uint8_t {
    none,           // 0
    percent,        // 100 * v / base
    per,            // v / base
    conflicts_per,  // conflicts / v
    sweeps_per,     // sweep / v
    percent_vars,   // 100 * v / variables
    per_var,        // v / variables
    per_second,     // v / seconds
    percent_peak,   // 100 * v / peak memory
};

struct stat_desc {
    uint64_t value = 0;
    const char* name = nullptr;
    stat_id id = stat_id::common;
    stat_type type = stat_type::counter;
    int32_t level = 0;
    const char* unit = "";
    const char* description = "";
    stat_id base = stat_id::common;
    stat_rule rule = stat_rule::none;
};

class statistic_store {
public:
    explicit statistic_store(ksat_solver* owner) noexcept : solver_(owner) {}
    statistic_store(const statistic_store&) = delete;
    statistic_store& operator=(const statistic_store&) = delete;

    // All rows at 0, every show flag off.
    void init_statistics() noexcept;

    // Counting; nothing while disabled. An id without a row is reported and
    // changes nothing, not thrown: the engine counts on paths that throw
    // nothing. Overflow is checked only with check_overflow.
    void inc(stat_id id) noexcept {
        const uint32_t i = static_cast<uint32_t>(id);
        if (!enabled) return;
        if (!has_row(i)) return missing_row(i);
        if (check_overflow) return checked_add(i, 1, false);
        ++values_[i];
    }
    void add(stat_id id, uint64_t amount) noexcept {
        const uint32_t i = static_cast<uint32_t>(id);
        if (!enabled) return;
        if (!has_row(i)) return missing_row(i);
        if (check_overflow) return checked_add(i, amount, true);
        values_[i] += amount;
    }
    void dec(stat_id id) noexcept;
    void sub(stat_id id, uint64_t amount) noexcept;

    // The row's value; 0 after a report for an id without a row.
    uint64_t get(stat_id id) const noexcept {
        const uint32_t i = static_cast<uint32_t>(id);
        if (!has_row(i)) {
            missing_row(i);
            return 0;
        }
        return values_[i];
    }
    // Writes a value (tests and restores).
    void set(stat_id id, uint64_t value) noexcept;

    // The row of an id with its current value; a row without a name (after
    // a report) for an id without a row.
    stat_desc row(stat_id id) const noexcept;
    static constexpr bool has_row(uint32_t i) noexcept { return i < stat_id_count && i != 66; }

    bool set_show_type_flag(stat_type type, bool show) noexcept;
    bool show_type(stat_type type) const noexcept;

    // The row's derived figure with the instance's variables, the seconds
    // since the process start and the peak memory.
    double compute(const stat_desc& row) const noexcept;

    // One row in the layout "%-24s: %10zd" + figure, logged at info.
    void print_stat_param(const stat_desc& row) const noexcept;
    // An ad-hoc line with the figure 100 * value / total.
    void print_stat_param(const char* name, uint64_t value, uint64_t total, const char* unit,
                          const char* description) const noexcept;
    // Every row of a shown type in ascending id; metric rows only with metrics.
    void print_rows(bool metrics) const noexcept;

    // Debug walk over the watch blocks; false unless in debug mode and consistent.
    bool check_statistics() const noexcept;

    bool enabled = true;
    bool check_overflow = false;

private:
    void checked_add(uint32_t i, uint64_t amount, bool with_amount) noexcept;
    static void missing_row(uint32_t i) noexcept;
    // The printed line of a row with a given value and figure.
    void print_line(const stat_desc& row, uint64_t value, double figure) const noexcept;

    ksat_solver* solver_;
    std::array<uint64_t, stat_id_count> values_{};
    std::array<bool, 3> show_types{};
};

}  // namespace kis
