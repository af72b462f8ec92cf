/*
 * Splits a time limit over the techniques of a script by fixed shares and tells a technique
 * whether it may go on working. Budgets are compared with each technique's own timer, so they only
 * bind if that timer runs during the work. An overrunning technique first borrows from those that
 * ran since its last turn, then takes the pool filled by finished ones. The current index also
 * decides whose removal counters grow.
 */
#include "maxsat/preprocessor/model/technique_log.h"

#include <algorithm>
#include <map>

#include "framework/app_services.h"

namespace mxpr {

namespace {

// Indexed by technique_index. The values are relative weights and need not add up to 1, because
// init_budgets divides by the sum of those in use.
constexpr double share_table[TechniqueLog::technique_count] = {
    0.0,  0.05, 0.03, 0.3,  0.2,  0.15, 0.03, 0.03, 0.05,  0.15, 0.15, 0.08, 0.15, 0.15, 0.15,
    0.01, 0.01, 0.07, 0.001, 0.01, 0.001, 0.01, 0.005, 0.03, 0.0, 0.0,  0.0,  0.0,  0.0,  0.0};

}  // namespace

int32_t TechniqueLog::technique_index(char letter) noexcept {
    switch (letter) {
        case 'b': return 1;
        case 'u': return 2;
        case 'v': return 3;
        case 's': return 4;
        case 'r': return 5;
        case 'l': return 6;
        case 'c': return 7;
        case 'i': return 8;
        case 'e': return 9;
        case 'a': return 10;
        case 'g': return 11;
        case 'p': return 12;
        case 'h': return 13;
        case 't': return 14;
        case 'G':
        case 'Q':
        case 'S':
        case 'm': return 15;
        case 'T': return 16;
        case 'V': return 17;
        case 'd': return 18;
        case 'D': return 19;
        case 'M': return 20;
        case 'L': return 21;
        case 'H': return 22;
        case 'U':
        case 'R': return 23;
        default: return 0;
    }
}

// An index counts once, however many letters lead to it, and a further call adds to the limit and
// the budgets. For the script "bu" and 8 seconds, shares 0.05 and 0.03 give 5 and 3 seconds.
void TechniqueLog::init_budgets(double seconds_total, const std::string_view script) {
    if (shares.size() < technique_count) shares.resize(technique_count, 0.0);
    for (int32_t i = 1; i <= 23; ++i) shares[static_cast<size_t>(i)] = share_table[i];
    std::vector<int32_t> indices;
    for (char ch : script) {
        if (ch == '#' || ch == '[' || ch == ']') continue;
        const int32_t i = technique_index(ch);
        if (std::find(indices.begin(), indices.end(), i) == indices.end()) indices.push_back(i);
    }
    seconds_total = std::max(seconds_total, 0.0);
    time_limit += seconds_total;
    double sum = 0.0;
    for (int32_t i : indices) sum += shares[static_cast<size_t>(i)];
    if (budgets.size() < technique_count) budgets.resize(technique_count, 0.0);
    for (int32_t i : indices) {
        if (sum < 1e-9) budgets[static_cast<size_t>(i)] = 0.0;
        else budgets[static_cast<size_t>(i)] += seconds_total * shares[static_cast<size_t>(i)] / sum;
    }
}

bool TechniqueLog::has_time(int32_t index) {
    // A stop request of the manager (an interrupt, for one) ends work as the limit does.
    if (bh::app_services* s = bh::services(); s && s->run_stop.poll()) return false;
    // Tested after the stop request, so that an unlimited run can still be interrupted.
    if (unlimited()) return true;
    if (history.empty() || history.back() != index) begin_technique(index);
    if (overall_timer.get_seconds() > time_limit) return false;
    if (budget(index) > seconds(index)) return true;
    if (budgets.size() < technique_count) budgets.resize(technique_count, 0.0);
    // The whole pool goes to the technique that overran, even when that is still not enough.
    budgets[static_cast<size_t>(index)] += pool;
    pool = 0.0;
    return budget(index) > seconds(index);
}

// Negative when an overrun exceeds the pool; the overall limit is not considered here.
double TechniqueLog::time_left(int32_t index) const {
    if (unlimited()) return 1e9;
    return budget(index) - seconds(index) + pool;
}

void TechniqueLog::begin_technique(int32_t index) {
    history.push_back(index);
    if (overall_timer.get_seconds() > time_limit || budget(index) > seconds(index)) return;
    if (budgets.size() < technique_count) budgets.resize(technique_count, 0.0);
    std::map<int32_t, double> left;
    std::vector<bool> met(technique_count, false);
    // Starts before the entry just pushed and goes back to this technique's previous turn, or to
    // the beginning. Each lender gives a third of its unused time: 9 seconds left lend 3.
    for (size_t p = history.size() - 1; p-- > 0;) {
        const int32_t j = history[p];
        if (j == index) break;
        if (met[static_cast<size_t>(j)]) continue;
        met[static_cast<size_t>(j)] = true;
        if (budget(j) > seconds(j)) left[j] = budget(j) - seconds(j);
    }
    for (const auto& [j, l] : left) {
        budgets[static_cast<size_t>(index)] += l / 3;
        budgets[static_cast<size_t>(j)] -= l / 3;
    }
}

double TechniqueLog::end_technique(char letter) {
    const int32_t i = technique_index(letter);
    // Clamped so that an overrun adds nothing instead of draining the pool.
    const double left = std::max(budget(i) - seconds(i), 0.0);
    pool += left;
    return left;
}

void TechniqueLog::stop_timer() {
    bh::events::timer& t = timers[static_cast<size_t>(current)];
    if (t.running) t.stop();
    // Removals counted from here until the next start go to slot 0.
    current = 0;
}

void TechniqueLog::start_technique(int32_t index) {
    current = index;
    timers[static_cast<size_t>(index)].start();
}

void TechniqueLog::add_removed_variables(int32_t n) {
    if (n != 0) counters[static_cast<size_t>(current)].variables_removed += n;
}

void TechniqueLog::add_removed_labels(int32_t n) {
    if (n != 0) counters[static_cast<size_t>(current)].labels_removed += n;
}

}  // namespace mxpr
