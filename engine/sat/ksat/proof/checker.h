#pragma once
// The internal RUP checker of a KSAT instance: its own copy of the clauses,
// assignment and watch lists, over checker literals 2 * (|e| - 1) + sign.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kis {

struct bucket_t {
    uint32_t hash = 0;
    std::vector<uint32_t> lits;
};

class checker_t {
public:
    bool inconsistent = false;
    bool marked = false;
    uint32_t vars = 0;
    uint32_t size = 0;
    uint32_t lines = 0;
    uint32_t hashed = 0;
    // Lines by hash; a line added twice is held twice, as the proof holds it.
    // One line per hash would lose a line that a copy or another line of the
    // same hash replaced: its removal would be refused as non-existing.
    std::unordered_multimap<uint32_t, std::shared_ptr<bucket_t>> table;
    std::vector<std::vector<std::shared_ptr<bucket_t>>> watches;
    std::vector<uint8_t> marks;
    std::vector<int8_t> values;
    std::vector<uint32_t> line;
    std::vector<uint32_t> trail;
    std::array<uint32_t, 32> nonces{};
    uint32_t propagated = 0;
    uint64_t added = 0;
    uint64_t checked = 0;
    uint64_t collisions = 0;
    uint64_t decisions = 0;
    uint64_t propagations = 0;
    uint64_t removed = 0;
    uint64_t searches = 0;
    uint64_t unchecked = 0;
    // Lines that did not follow (each also logged as a warning).
    uint64_t failed = 0;

    // Hash of the line over the nonces.
    uint32_t line_hash() const noexcept {
        uint32_t h = 0;
        for (size_t i = 0; i < line.size(); ++i) h += line[i] * nonces[i % 32];
        return h;
    }
    void assign(uint32_t l) {
        values[l] = 1;
        values[l ^ 1] = -1;
        trail.push_back(l);
    }
};

}  // namespace kis
