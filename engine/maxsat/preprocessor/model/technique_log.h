#pragma once
// Shares the time limit among the script's techniques, times their runs,
// lends left-over time to an overrunning one and counts what each removed.

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/timer.h"

namespace mxpr {

class TechniqueLog {
public:
    struct Counters {
        int32_t clauses_removed = 0;
        int32_t variables_removed = 0;
        int32_t literals_removed = 0;
        int32_t labels_removed = 0;
    };
    static constexpr int32_t technique_count = 30;

    TechniqueLog() : counters(technique_count), timers(technique_count) {}

    static int32_t technique_index(char letter) noexcept;
    void init_budgets(double seconds, const std::string_view script);
    bool has_time(int32_t index);
    double time_left(int32_t index) const;
    void begin_technique(int32_t index);
    double end_technique(char letter);
    void stop_timer();
    // Makes index current and restarts its timer.
    void start_technique(int32_t index);
    void add_removed_variables(int32_t n);
    void add_removed_labels(int32_t n);
    Counters& current_counters() { return counters[static_cast<size_t>(current)]; }
    bool unlimited() const noexcept { return time_limit > 5e8; }

    std::vector<double> shares;
    std::vector<double> budgets;
    double pool = 0.0;
    double time_limit = 0.0;
    int32_t current = 0;
    bh::events::timer overall_timer;
    std::vector<Counters> counters;
    std::vector<bh::events::timer> timers;
    std::vector<int32_t> history;

private:
    double budget(int32_t i) const { return static_cast<size_t>(i) < budgets.size() ? budgets[static_cast<size_t>(i)] : 0.0; }
    double seconds(int32_t i) const { return timers[static_cast<size_t>(i)].get_seconds(); }
};

}  // namespace mxpr
