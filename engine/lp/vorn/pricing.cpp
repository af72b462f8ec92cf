/*
 * Scores candidates and picks the best one for both simplex methods: basis positions whose values
 * break their bounds for the dual, variables with a useful reduced cost for the primal. Positive
 * scores go into listed_, and base_price::choose scans only that list. Scoring is lazy: listeners
 * set stale and the next choice rescores everything, while in between callers rescore just the
 * indexes they name. initialize must come first, as it sets the pointers and sizes.
 */
#include "lp/vorn/pricing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/log.h"
#include "lp/vorn/vorn_params.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
// As a tie width this is absolute: above a best score of 4, neighbouring doubles lie at least
// 2^-50 apart, so only equal scores still tie.
constexpr double zero_eps = 4.440892098500626e-16;  // 2^-51
}  // namespace

size_t base_price::choose(const scored_list& list) {
    const double* sc = scores.data();
    size_t r = SIZE_MAX;
    double best = 0.0;
    // near: some other score may lie within 2^-51 of the largest one; only
    // then are the ties gathered.
    bool near = false;
    for (const uint32_t k : list.items) {
        const double s = sc[k];
        if (s > best) {
            // Assigned, not accumulated, so a clear new best drops earlier ties: scores 1, 1, 3
            // set near at the second and clear it at the third.
            near = r != SIZE_MAX && s - best <= zero_eps;
            best = s;
            r = k;
        } else if (best - s <= zero_eps) {
            near = true;
        }
    }
    if (r == SIZE_MAX || best <= score_floor) return SIZE_MAX;
    if (!near) return r;
    ties_.clear();
    for (const uint32_t k : list.items)
        if (best - sc[k] <= zero_eps) ties_.push_back(k);
    // The list order depends on past removals, which move the last item into the gap; sorting
    // makes the pick independent of it.
    std::sort(ties_.begin(), ties_.end());
    if (use_random_generator && ties_.size() > 1) return ties_[random->index_below(ties_.size())];
    return ties_.front();
}

// --- dual ---------------------------------------------------------------------------------------

void dual_prices::initialize(BasisRepresentation& b, variable_values& v, dual_edge_norms& n,
                             const std::shared_ptr<variables_info>& kinds) {
    basis = &b;
    values = &v;
    norms = &n;
    info = kinds;
    use_random_generator = read_bool(params::use_random_generator);
    primal_feasibility_tolerance = read_double(params::primal_feasib_tolerance);
    prior_norm = read_bool(params::dual_price_prior_norm);
    random->engine.seed(static_cast<uint32_t>(read_int(params::simplex_random_seed)));
    scores.resize(n.size, 0.0);
    seen_.assign(n.size, 0);
    listed_.reset(n.size);
    // Only the norms raise stale here: after a change of basic values or bounds, the caller has to
    // use recompute_at or set stale itself. The callback holds this, so the object must keep its
    // address.
    n.listeners.push_back([this] { stale = true; });
    stale = true;
}

dual_prices::score_inputs dual_prices::score_inputs_now() const {
    const std::vector<double>* w = norms->weights();
    return {basis->head.data(),
            values->x.data(),
            info->lower_bounds.data(),
            info->upper_bounds.data(),
            w ? w->data() : nullptr,
            primal_feasibility_tolerance,
            prior_norm};
}

void dual_prices::unique_failed(size_t count) {
    BH_LOG(logs::error, unit, "All row indexes (size = %zd) should be unique!", count);
}

void dual_prices::recompute_all() {
    const score_inputs score = score_inputs_now();
    const size_t m = basis->head.size();
    listed_.reset(m);
    double* sc = scores.data();
    for (size_t k = 0; k < m; ++k) {
        // k is a basis position, not a variable. A value of 12 over an upper bound of 10 with
        // weight 4 scores 2 * 2 / 4 = 1, or 2 / 4 = 0.5 with prior_norm.
        const double s = score(k);
        sc[k] = s;
        if (s > 0.0) listed_.set(k, true);
    }
    stale = false;
}

size_t dual_prices::choose_leaving() {
    if (stale) recompute_all();
    return choose(listed_);
}

// --- primal -------------------------------------------------------------------------------------

void primal_prices::initialize(const std::shared_ptr<variables_info>& kinds, reduced_costs& c, primal_edge_norms& n) {
    use_random_generator = read_bool(params::use_random_generator);
    info = kinds;
    costs = &c;
    norms = &n;
    scores.assign(n.size, 0.0);
    listed_.reset(n.size);
    c.listeners.push_back([this] { stale = true; });
    n.listeners.push_back([this] { stale = true; });
    random->engine.seed(static_cast<uint32_t>(read_int(params::simplex_random_seed)));
    stale = true;
}

const std::vector<double>* primal_prices::weights() {
    switch (norms->rule) {
        case pricing_rule::dantzig: return &norms->get_col_squared_norms();
        case pricing_rule::devex:
            if (norms->devex_stale) norms->reset_devex();
            return &norms->devex_weights;
        default:
            if (norms->steepest_edge_stale) norms->compute_edge_squared_norms();
            return &norms->steepest_edge_weights;
    }
}

bool primal_prices::update_entering_candidates(const std::vector<size_t>& indexes) {
    // marks_[k] belongs to indexes[k], not to variable k.
    costs->mark_dual_infeasible(marks_, indexes);
    // The listed scores are dropped also when none of them qualifies: a
    // variable that entered or became dual feasible must not keep its score.
    bool any = false;
    for (size_t k = 0; k < indexes.size(); ++k) {
        const size_t j = indexes[k];
        scores[j] = 0.0;
        listed_.set(j, false);
        any |= marks_[k] != 0;
    }
    if (!any) return true;
    costs->compute_reduced_costs();
    const std::vector<double>& w = *weights();
    const double* d = costs->values.data();
    size_t position = 0;
    for (size_t k = 0; k < indexes.size(); ++k) {
        if (!marks_[k]) continue;
        const size_t j = indexes[k];
        if (std::fabs(w[j]) <= zero_eps) {
            // position counts marked entries: with indexes 4, 7, 9, marks 1, 0, 1 and a zero
            // weight at 9, the log shows 1. Candidates after this one stay unlisted.
            BH_LOG(logs::error, unit, "All squared norms should be non-zero! (failed squared norms index = %zd)",
                   position);
            return false;
        }
        ++position;
        // A reduced cost of -3 with weight 4.5 scores 2. An infinite weight gives 0 and so keeps
        // the variable off the list, which primal_minimize uses to hold back columns a repair took
        // out.
        const double s = ranked(d[j] * d[j] / w[j]);
        scores[j] = s;
        listed_.set(j, s > 0.0);
    }
    return true;
}

void primal_prices::recompute_all() {
    std::fill(scores.begin(), scores.end(), 0.0);
    listed_.reset(scores.size());
    all_.clear();
    // Variables that are not movable keep score 0 and stay unlisted.
    const status_bits& movable = info->is_movable;
    for (size_t j = 0; j < scores.size(); ++j)
        if (movable.test(j)) all_.push_back(j);
    if (!all_.empty()) update_entering_candidates(all_);
    // Cleared last, so that a listener called during the recomputation does not force another one.
    stale = false;
}

size_t primal_prices::choose_entering() {
    if (stale) recompute_all();
    return choose(listed_);
}

}  // namespace bh::vorn
