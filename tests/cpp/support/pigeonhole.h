#pragma once
// The pigeonhole formula in DIMACS literals, shared by the SAT solvers' tests.

#include <vector>

namespace bh::testing {

// Pigeon p in hole h is variable p*holes + h + 1: every pigeon in a hole,
// no hole with two pigeons. Unsatisfiable when pigeons > holes, and hard for
// resolution from about 10 holes on.
inline std::vector<std::vector<int>> pigeonhole(int pigeons, int holes) {
    std::vector<std::vector<int>> out;
    for (int p = 0; p < pigeons; ++p) {
        std::vector<int> c;
        for (int h = 0; h < holes; ++h) c.push_back(p * holes + h + 1);
        out.push_back(c);
    }
    for (int h = 0; h < holes; ++h)
        for (int p = 0; p < pigeons; ++p)
            for (int q = p + 1; q < pigeons; ++q) out.push_back({-(p * holes + h + 1), -(q * holes + h + 1)});
    return out;
}

}  // namespace bh::testing
