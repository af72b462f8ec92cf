#pragma once
// The variable assignment found by a SAT or MaxSAT algorithm.

namespace bh::wit {

class witness_data {
public:
    witness_data() = default;
};

}  // namespace bh::wit
