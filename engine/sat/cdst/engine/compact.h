#pragma once
// Variable compaction: the mapping from old to new internal variables and
// the one list of every per-variable and per-literal table of the engine.
// A table added to the engine state goes into for_each_variable_table, so
// that compaction moves it and the table check sees it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sat/cdst/engine/internal.h"

namespace cdst {

enum class table_unit : uint8_t { variable, literal };

enum class table_rule : uint8_t {
    move,             // entries move to the new numbers
    move_if_present,  // the same, for tables that exist only while a technique uses them
    sum_counts,       // frozen and observed counts: fixed variables add theirs to the representative
    rebuilt,          // rebuilt by compact itself (decision queue)
    resize_only,      // indexed by level, not by variable: only resized
};

// Every per-variable and per-literal table of the engine state, with its
// name, its unit and how compaction treats it.
template <class State, class Visit>
void for_each_variable_table(State& s, Visit&& f) {
    using U = table_unit;
    using R = table_rule;
    // per variable
    f("var_flags", s.var_flags, U::variable, R::move);
    f("marks", s.marks, U::variable, R::move);
    f("var_infos", s.var_infos, U::variable, R::move);
    f("int_to_ext", s.int_to_ext, U::variable, R::move);
    f("bump_stamps", s.bump_stamps, U::variable, R::move);
    f("scores", s.scores, U::variable, R::move);
    f("queue_links", s.queue_links, U::variable, R::rebuilt);
    f("level_stamps", s.level_stamps, U::variable, R::resize_only);
    f("frozen_counts", s.frozen_counts, U::variable, R::sum_counts);
    f("observed_counts", s.observed_counts, U::variable, R::sum_counts);
    f("forced_phases", s.forced_phases, U::variable, R::move);
    f("saved_phases", s.saved_phases, U::variable, R::move);
    f("target_phases", s.target_phases, U::variable, R::move);
    f("best_phases", s.best_phases, U::variable, R::move);
    f("walk_phases", s.walk_phases, U::variable, R::move);
    f("rephase_phases", s.rephase_phases, U::variable, R::move);
    f("variable_table", s.variable_table, U::variable, R::move);
    f("walk_minimum_phases", s.walk_minimum_phases, U::variable, R::move_if_present);
    f("previous_walk_phases", s.previous_walk_phases, U::variable, R::move_if_present);
    f("probe_parents", s.probe_parents, U::variable, R::move_if_present);
    // per literal
    f("unit_ids", s.unit_ids, U::literal, R::move);
    f("probe_literal_table", s.probe_literal_table, U::literal, R::move);
    f("probe_stamps", s.probe_stamps, U::literal, R::move_if_present);
    f("occurrence_counts", s.occurrence_counts, U::literal, R::move_if_present);
    f("watches", s.watches, U::literal, R::move_if_present);
    f("occurrences", s.occurrences, U::literal, R::move_if_present);
    f("binary_occurrences", s.binary_occurrences, U::literal, R::move_if_present);
}

// Old to new variable numbers of one compaction.
struct VariableMapping {
    std::vector<int32_t> new_index;  // per old variable 0..max_var; 0 when dropped
    int32_t old_max = 0;
    int32_t new_max = 0;
    int32_t fixed_rep = 0;      // old number of the first fixed variable
    int32_t fixed_rep_new = 0;  // its new number
    int8_t fixed_value = 0;     // its value
    int32_t new_size = 1;       // new_max + 1
    const int8_t* values = nullptr;  // the assignment before compaction

    // Builds the mapping from the state's statuses and values.
    void build(const InternalState& s);

    // The new literal of lit, or 0 when its variable is dropped; a fixed
    // variable maps to the representative with the sign that keeps its value.
    int32_t map_literal(int32_t lit) const noexcept {
        const int32_t m = new_index[static_cast<size_t>(lit_var(lit))];
        if (!m) {
            if (!values[lit] || !fixed_rep_new) return 0;
            return values[lit] == fixed_value ? fixed_rep_new : -fixed_rep_new;
        }
        return lit < 0 ? -m : m;
    }

    // Maps the literals in place, dropping those of dropped variables; keeps
    // the order and releases the spare room.
    void map_literal_list(std::vector<int32_t>& list) const;

    template <class T>
    void map_variable_table(std::vector<T>& t) const {
        const size_t end = std::min(t.size(), static_cast<size_t>(old_max) + 1);
        for (size_t v = 1; v < end; ++v) {
            const auto m = static_cast<size_t>(new_index[v]);
            if (m && m != v) t[m] = std::move(t[v]);
        }
        t.resize(static_cast<size_t>(new_size));
        t.shrink_to_fit();
    }

    template <class T>
    void map_literal_table(std::vector<T>& t) const {
        const size_t end = std::min(t.size() / 2, static_cast<size_t>(old_max) + 1);
        for (size_t v = 1; v < end; ++v) {
            const auto m = static_cast<size_t>(new_index[v]);
            if (!m || m == v) continue;
            t[2 * m] = std::move(t[2 * v]);
            t[2 * m + 1] = std::move(t[2 * v + 1]);
        }
        t.resize(2 * static_cast<size_t>(new_size));
        t.shrink_to_fit();
    }

    // Counts that guard variables: entry v goes to the new variable of v, and
    // the counts of all fixed variables add up in the representative; a
    // saturated count (-1) stays saturated.
    void sum_counts(std::vector<int32_t>& t) const;
};

// The check after each compaction (every table at the new size, the external
// map onto kept variables or the representative). Off by default; the test
// programs switch it on for the whole process. A failing check logs the
// table and stops the process.
void set_compact_table_check(bool on) noexcept;
bool compact_table_check() noexcept;

// Names of the tables that are not at their expected size (empty when all are).
std::vector<std::string> misfit_variable_tables(InternalState& s, size_t new_size);

}  // namespace cdst
