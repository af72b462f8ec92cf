#pragma once
// Solution of an LP or MIP model.

namespace bh::lp {

class lp_solution {
public:
    lp_solution() = default;
};

}  // namespace bh::lp
