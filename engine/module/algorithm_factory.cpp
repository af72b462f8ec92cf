#include "module/algorithm_factory.h"

#include "encoder/front/encoder_params.h"
#include "lp/linh/linh_algorithm.h"
#include "lp/plps/front/plps_algorithm.h"
#include "lp/vorn/vorn_algorithm.h"
#include "maxsat/front/msat_algorithm.h"
#include "sat/cdst/front/cdst_algorithm.h"
#include "sat/glcs/front/glcs_algorithm.h"
#include "sat/ksat/front/ksat_algorithm.h"

namespace bh {

// One line per family built into the engine, in algorithm_type order; every
// line runs even when an earlier one failed.
bool base_factory::create_algorithms() {
    const bool first = !families_registered_;
    families_registered_ = true;
    bool ok = true;
    ok = create_one_algorithm<cdst::cdst_algorithm, cdst::cdst_algorithm_impl>(algorithm_type::cdst, algorithms_, first) && ok;
    ok = create_one_algorithm<glcs::glcs_algorithm, glcs::glcs_algorithm_impl>(algorithm_type::glcs, algorithms_, first) && ok;
    ok = create_one_algorithm<kis::ksat_algorithm, kis::ksat_algorithm_impl>(algorithm_type::ksat, algorithms_, first) && ok;
    ok = create_one_algorithm<omsat::msat_algorithm, omsat::msat_algorithm_impl>(algorithm_type::msat, algorithms_, first) && ok;
    ok = create_one_algorithm<vorn::vorn_algorithm, vorn::vorn_algorithm_impl>(algorithm_type::vorn, algorithms_, first) && ok;
    ok = create_one_algorithm<ppl::plps_algorithm, ppl::plps_algorithm_impl>(algorithm_type::plps, algorithms_, first) && ok;
    ok = create_one_algorithm<linhg::linh_algorithm, linhg::linh_algorithm_impl>(algorithm_type::linh, algorithms_, first) && ok;
    // The formula encoder's family, after the algorithm families.
    if (first)
        if (app_services* s = get_services()) bh::enc::register_params(s->param_manager);
    return ok;
}

}  // namespace bh
