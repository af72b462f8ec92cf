#pragma once
// Stamped queues of the instance's changes; each technique asks, under a
// name of its own, for what changed since its previous question.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace mxpr {

class ProblemInstance;

class ChangeTracker {
public:
    struct LiteralEntry {
        uint64_t stamp;
        int32_t literal;
    };
    struct ClauseEntry {
        uint64_t stamp;
        int32_t clause;
    };

    explicit ChangeTracker(const ProblemInstance& owner) : instance(&owner) {}

    void reset(int32_t n);
    void prune();

    std::vector<int32_t> changed_literals(const std::string& name);
    std::vector<int32_t> changed_variables(const std::string& name);
    std::vector<int32_t> touched_literals(const std::string& name);
    std::vector<int32_t> touched_variables(const std::string& name);
    std::vector<int32_t> changed_binary_literals(const std::string& name);
    std::vector<int32_t> changed_clauses(const std::string& name);

    void push_removed_literal(int32_t lit) { removed_literal_queue.push_back({stamp++, lit}); }
    void push_removed_clause(int32_t c) { removed_clause_queue.push_back({stamp++, c}); }
    void push_changed_clause(int32_t c) { changed_clause_queue.push_back({stamp++, c}); }
    void add_variable();

    std::deque<LiteralEntry> removed_literal_queue;
    std::deque<ClauseEntry> removed_clause_queue;
    std::deque<ClauseEntry> changed_clause_queue;
    std::map<std::string, uint64_t> last_call;
    std::vector<int32_t> marks;
    uint64_t stamp = 0;
    uint64_t pruned = 0;
    int32_t epoch = 0;
    int32_t variables = 0;

private:
    enum class unit_kind { literal, variable, binary_literal };
    // False on a first question (the stamp is stored); s = the previous stamp otherwise.
    bool previous_stamp(const std::string& name, uint64_t& s);
    void take(int32_t item, std::vector<int32_t>& out);
    void take_clause(int32_t c, unit_kind kind, std::vector<int32_t>& out);
    std::vector<int32_t> query(const std::string& name, unit_kind kind, bool touched);

    const ProblemInstance* instance;
};

}  // namespace mxpr
