/*
 * Collects named linear expressions in the order they are added. An expression that is empty or
 * has no name is refused with a warning, and the list stays as it was.
 */
#include "model/propagator_data.h"

#include "framework/log.h"

namespace bh::sat {

bool propagator_data::add_linear_expression(const lp::linear_expression& e) {
    if (e.is_empty()) {
        BH_LOG_CORE(logs::warning, "Unable to add linear expression to propagator data: linear expression is empty.");
        return false;
    }
    if (e.get_name().empty()) {
        BH_LOG_CORE(logs::warning,
                    "Unable to add linear expression to propagator data: linear expression name is empty.");
        return false;
    }
    expressions_.push_back(e);
    return true;
}

}  // namespace bh::sat
