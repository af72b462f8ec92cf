/*
 * Turns a log of edits into lists of distinct items that changed since a named caller last asked.
 * Each push takes the next value of one shared counter, so every queue is sorted by stamp and a
 * question walks it from the newest entry back to the caller's stored position. The marks array,
 * filled with the current epoch, removes duplicates. reset() must come first, as it sizes that
 * array. Keep a name to one kind of question, because the position belongs to the name alone.
 */
#include "maxsat/preprocessor/model/change_tracker.h"

#include "maxsat/preprocessor/model/problem_instance.h"

namespace mxpr {

void ChangeTracker::reset(int32_t n) {
    variables = n;
    stamp = pruned = 1;
    epoch = 1;
    removed_literal_queue.clear();
    removed_clause_queue.clear();
    changed_clause_queue.clear();
    last_call.clear();
    marks.assign(2 * static_cast<size_t>(n), 0);
}

void ChangeTracker::add_variable() {
    ++variables;
    marks.resize(2 * static_cast<size_t>(variables), 0);
}

void ChangeTracker::prune() {
    uint64_t m = 1000000000000000000ull;
    for (const auto& [name, s] : last_call)
        if (s < m) m = s;
    // Entries below the oldest stored position can no longer be asked for, but the queues are cut
    // only once that position has moved by at least the variable count. With 100 variables and
    // pruned at 1, a minimum of 60 does nothing, while 101 drops the stamps up to 100.
    if (m <= pruned || m - pruned < static_cast<uint64_t>(variables < 0 ? 0 : variables)) return;
    pruned = m;
    while (!removed_literal_queue.empty() && removed_literal_queue.front().stamp < m) removed_literal_queue.pop_front();
    while (!removed_clause_queue.empty() && removed_clause_queue.front().stamp < m) removed_clause_queue.pop_front();
    while (!changed_clause_queue.empty() && changed_clause_queue.front().stamp < m) changed_clause_queue.pop_front();
    removed_literal_queue.shrink_to_fit();
    removed_clause_queue.shrink_to_fit();
    changed_clause_queue.shrink_to_fit();
}

bool ChangeTracker::previous_stamp(const std::string& name, uint64_t& s) {
    auto it = last_call.find(name);
    if (it == last_call.end()) {
        last_call.emplace(name, stamp);
        return false;
    }
    // A new epoch makes all earlier marks stale at once, without clearing them. The stored stamp
    // is the one the next push will get, so the walks must compare with >= to include that entry.
    ++epoch;
    s = it->second;
    it->second = stamp;
    return true;
}

void ChangeTracker::take(int32_t item, std::vector<int32_t>& out) {
    int32_t& m = marks[static_cast<size_t>(item)];
    if (m == epoch) return;
    m = epoch;
    out.push_back(item);
}

void ChangeTracker::take_clause(int32_t c, unit_kind kind, std::vector<int32_t>& out) {
    const Clause& cl = instance->clause(c);
    // The clause's present length and literals count here, not those it had when it was logged.
    if (kind == unit_kind::binary_literal && cl.lits.size() != 2) return;
    for (int32_t l : cl.lits) take(kind == unit_kind::variable ? l >> 1 : l, out);
}

std::vector<int32_t> ChangeTracker::query(const std::string& name, unit_kind kind, bool touched) {
    std::vector<int32_t> out;
    uint64_t s = 0;
    if (!previous_stamp(name, s)) {
        // A first question reports everything: for binary literals this is the full literal range,
        // with no look at the clauses.
        const int32_t n = kind == unit_kind::variable ? variables : 2 * variables;
        out.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    for (auto it = changed_clause_queue.rbegin(); it != changed_clause_queue.rend() && it->stamp >= s; ++it)
        take_clause(it->clause, kind, out);
    if (!touched) return out;
    for (auto it = removed_literal_queue.rbegin(); it != removed_literal_queue.rend() && it->stamp >= s; ++it)
        take(kind == unit_kind::variable ? it->literal >> 1 : it->literal, out);
    for (auto it = removed_clause_queue.rbegin(); it != removed_clause_queue.rend() && it->stamp >= s; ++it)
        take_clause(it->clause, kind, out);
    return out;
}

std::vector<int32_t> ChangeTracker::changed_literals(const std::string& name) {
    return query(name, unit_kind::literal, false);
}
std::vector<int32_t> ChangeTracker::changed_variables(const std::string& name) {
    return query(name, unit_kind::variable, false);
}
std::vector<int32_t> ChangeTracker::touched_literals(const std::string& name) {
    return query(name, unit_kind::literal, true);
}
std::vector<int32_t> ChangeTracker::touched_variables(const std::string& name) {
    return query(name, unit_kind::variable, true);
}
std::vector<int32_t> ChangeTracker::changed_binary_literals(const std::string& name) {
    return query(name, unit_kind::binary_literal, false);
}

std::vector<int32_t> ChangeTracker::changed_clauses(const std::string& name) {
    std::vector<int32_t> out;
    uint64_t s = 0;
    const int32_t n = instance->clause_count();
    if (!previous_stamp(name, s)) {
        for (int32_t c = 0; c < n; ++c)
            if (!instance->is_removed(c)) out.push_back(c);
        return out;
    }
    // marks is sized for literals, but here clause indexes go into it; the fresh epoch keeps the
    // two uses apart.
    if (marks.size() < static_cast<size_t>(n)) marks.resize(static_cast<size_t>(n), 0);
    for (auto it = changed_clause_queue.rbegin(); it != changed_clause_queue.rend() && it->stamp >= s; ++it) {
        if (instance->is_removed(it->clause)) continue;
        take(it->clause, out);
    }
    return out;
}

}  // namespace mxpr
