#pragma once
// Linear constraints carried next to the clauses of a SAT problem, for the
// propagator of the CDCL solver.

#include <cstddef>
#include <vector>

#include "model/linear_expression.h"

namespace bh::sat {

class propagator_data {
public:
    propagator_data() = default;

    // Appends a copy; false (with a warning) for an empty expression or an
    // expression without a name.
    bool add_linear_expression(const lp::linear_expression& e);
    const std::vector<lp::linear_expression>& get_linear_expressions() const noexcept { return expressions_; }
    size_t get_linear_expression_count() const noexcept { return expressions_.size(); }
    // Destroys the expressions; the list keeps its memory.
    void clear_linear_expressions() noexcept { expressions_.clear(); }

private:
    std::vector<lp::linear_expression> expressions_;
};

}  // namespace bh::sat
