#pragma once
// Callbacks of the clause and witness traversals.

#include <vector>

namespace cdst {

// Callback of the clause traversals; the traversal stops when it returns
// false.
class ClauseIterator {
public:
    virtual ~ClauseIterator() = default;
    virtual bool clause(const std::vector<int>& literals) = 0;
};

// Callback of the witness traversals (clause and witness literals).
class WitnessIterator {
public:
    virtual ~WitnessIterator() = default;
    virtual bool witness(const std::vector<int>& clause, const std::vector<int>& witness) = 0;
};

}  // namespace cdst
