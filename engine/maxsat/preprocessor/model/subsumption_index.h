#pragma once
// Subset questions over a group of clauses: which members contain another
// member, and which clauses of x and not-x contain another's remainder.

#include <cstdint>
#include <utility>
#include <vector>

namespace mxpr {

class ProblemInstance;

class SubsumptionIndex {
public:
    explicit SubsumptionIndex(const ProblemInstance& owner) : instance(&owner) {}

    std::vector<int32_t> find_subsumed(const std::vector<int32_t>& list);
    std::pair<std::vector<int32_t>, std::vector<int32_t>> find_strengthening_candidates(const std::vector<int32_t>& pos,
                                                                                       const std::vector<int32_t>& neg,
                                                                                       int32_t x);

    // One member of a query: literals p[0 .. n-1] and a tag.
    struct Member {
        const int32_t* p;
        uint32_t n;
        int32_t tag;
    };
    // Whether a member at positions lo..hi, agreeing on k literals matched in
    // c before position j, is a proper subset of c.
    bool contains_subset(int32_t lo, int32_t hi, const Member& c, uint32_t j, uint32_t k) const;

private:
    // Renumbers the buffer's entries by ascending literal frequency.
    void renumber();
    // Sorts the members, runs the prefix and search passes; marks[i] for sorted position i.
    void mark_members(bool first_table);
    void grow_literal_tables(int32_t lit);
    void append_entry(const std::vector<int32_t>& lits, int32_t tag, int32_t skip_var);

    std::vector<int32_t> seen;
    std::vector<int32_t> dense;
    std::vector<int32_t> counts;
    int32_t stamp = 0;
    std::vector<int32_t> flat;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> ends;
    std::vector<int32_t> tags;
    std::vector<Member> members;
    std::vector<uint8_t> marks;
    std::vector<int32_t> first;
    bool use_first = false;
    const ProblemInstance* instance;
};

}  // namespace mxpr
