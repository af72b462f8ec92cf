#include "module/algorithm_factory.h"

#include "lp/vorn/vorn_algorithm.h"
#include "maxsat/front/msat_algorithm.h"
#include "sat/cdst/front/cdst_algorithm.h"
#include "sat/glcs/front/glcs_algorithm.h"

namespace bh {

// One line per family built into the engine, in algorithm_type order; every
// line runs even when an earlier one failed.
bool base_factory::create_algorithms() {
    const bool first = !families_registered_;
    families_registered_ = true;
    bool ok = true;
    ok = create_one_algorithm<cdst::cdst_algorithm, cdst::cdst_algorithm_impl>(algorithm_type::cdst, algorithms_, first) && ok;
    ok = create_one_algorithm<glcs::glcs_algorithm, glcs::glcs_algorithm_impl>(algorithm_type::glcs, algorithms_, first) && ok;
    ok = create_one_algorithm<omsat::msat_algorithm, omsat::msat_algorithm_impl>(algorithm_type::msat, algorithms_, first) && ok;
    ok = create_one_algorithm<vorn::vorn_algorithm, vorn::vorn_algorithm_impl>(algorithm_type::vorn, algorithms_, first) && ok;
    return ok;
}

}  // namespace bh
