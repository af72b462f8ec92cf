#pragma once
// What reverses each simplification, replayed newest first to map a model of
// the simplified instance back; also the weight every model pays.

#include <cstdint>
#include <vector>

namespace mxpr {

class Trace {
public:
    void push_fixed(int32_t v, int32_t b);
    void push_eliminated_variable(int32_t v, const std::vector<std::vector<int32_t>>& clauses);
    void push_blocked_clause(int32_t l, const std::vector<int32_t>& clause);
    void push_eliminated_literal(int32_t l, int32_t m, const std::vector<std::vector<int32_t>>& clauses);
    void push_equivalence(int32_t l, int32_t m);
    void push_conditional_clause(int32_t c, int32_t l, const std::vector<int32_t>& clause);
    void push_conditional_pair(int32_t a, int32_t b, int32_t c);
    void add_removed_weight(const std::vector<uint64_t>& w);

    // model: signed literals; n variables worked on; k input variables output.
    bool reconstruct(const std::vector<int32_t>& model, int32_t n, int32_t k, std::vector<int32_t>& out) const;

    std::vector<uint64_t> removed_weight;
    std::vector<int32_t> kinds;
    std::vector<std::vector<int32_t>> data;
};

}  // namespace mxpr
