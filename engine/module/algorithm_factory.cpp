#include "module/algorithm_factory.h"

#include "sat/cdst/front/cdst_algorithm.h"
#include "sat/glcs/front/glcs_algorithm.h"

namespace bh {

// One line per family built into the engine, in algorithm_type order; every
// line runs even when an earlier one failed.
bool base_factory::create_algorithms() {
    bool ok = true;
    ok = create_one_algorithm<cdst::cdst_algorithm, cdst::cdst_algorithm_impl>(algorithm_type::cdst, algorithms_) && ok;
    ok = create_one_algorithm<glcs::glcs_algorithm, glcs::glcs_algorithm_impl>(algorithm_type::glcs, algorithms_) && ok;
    return ok;
}

}  // namespace bh
