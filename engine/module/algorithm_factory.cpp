/*
 * Fills the manager's algorithm map and the parameter table, one family at a time.
 * register_families() runs from the base_factory constructor and puts the parameters of the eight
 * families and of the encoder into the manager's own param_manager. create_algorithms() runs
 * later, from init(), and stores one object per family in algorithms_. A family added to the
 * engine needs a line in both methods, because creation passes false and so registers nothing
 * itself.
 */
#include "module/algorithm_factory.h"

#include "encoder/front/encoder_params.h"
#include "lp/linh/linh_algorithm.h"
#include "lp/plps/front/plps_algorithm.h"
#include "lp/scip/front/scip_algorithm.h"
#include "lp/vorn/vorn_algorithm.h"
#include "maxsat/front/msat_algorithm.h"
#include "sat/cdst/front/cdst_algorithm.h"
#include "sat/glcs/front/glcs_algorithm.h"
#include "sat/ksat/front/ksat_algorithm.h"

namespace bh {

// One line per family built into the engine, in algorithm_type order; every
// line runs even when an earlier one failed. The families' parameters were
// registered when the manager was built.
bool base_factory::create_algorithms() {
    bool ok = true;
    // The call stands to the left of `&& ok`, so it is evaluated even when ok is already false;
    // with the operands swapped, the first failure would skip the families after it.
    ok = create_one_algorithm<cdst::cdst_algorithm, cdst::cdst_algorithm_impl>(algorithm_type::cdst, algorithms_, false) && ok;
    ok = create_one_algorithm<glcs::glcs_algorithm, glcs::glcs_algorithm_impl>(algorithm_type::glcs, algorithms_, false) && ok;
    ok = create_one_algorithm<kis::ksat_algorithm, kis::ksat_algorithm_impl>(algorithm_type::ksat, algorithms_, false) && ok;
    ok = create_one_algorithm<omsat::msat_algorithm, omsat::msat_algorithm_impl>(algorithm_type::msat, algorithms_, false) && ok;
    ok = create_one_algorithm<vorn::vorn_algorithm, vorn::vorn_algorithm_impl>(algorithm_type::vorn, algorithms_, false) && ok;
    ok = create_one_algorithm<ppl::plps_algorithm, ppl::plps_algorithm_impl>(algorithm_type::plps, algorithms_, false) && ok;
    ok = create_one_algorithm<linhg::linh_algorithm, linhg::linh_algorithm_impl>(algorithm_type::linh, algorithms_, false) && ok;
    ok = create_one_algorithm<scipa::scip_algorithm, scipa::scip_algorithm_impl>(algorithm_type::scip, algorithms_, false) && ok;
    return ok;
}

// Without services nothing is registered and no error is reported. The services_use scope stays
// open until the last family has registered.
void base_factory::register_families() {
    app_services* s = get_services();
    if (!s) return;
    const services_use scope = use_services();
    store::param_manager& pm = s->param_manager;
    cdst::cdst_algorithm_impl::register_params(pm);
    glcs::glcs_algorithm_impl::register_params(pm);
    kis::ksat_algorithm_impl::register_params(pm);
    omsat::msat_algorithm_impl::register_params(pm);
    vorn::vorn_algorithm_impl::register_params(pm);
    ppl::plps_algorithm_impl::register_params(pm);
    linhg::linh_algorithm_impl::register_params(pm);
    scipa::scip_algorithm_impl::register_params(pm);
    bh::enc::register_params(pm);
}

}  // namespace bh
