/*
 * Loads a weighted instance, records its starting figures, fills a SAT solver with its live hard
 * clauses and reads the reduced instance out at the end. Literal 2 * v stands for variable v and 2
 * * v + 1 for its negation. Both fix_variable and get_instance write to the trace, from which
 * models are later mapped back. So get_instance has to run before release_instance, which frees
 * the clauses and occurrence lists it reads.
 */
#include "maxsat/preprocessor/core/preprocessor.h"

#include <algorithm>
#include <string>

#include "framework/random_generator.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace mxpr {

Preprocessor::Preprocessor()
    : subsumption_index(instance), random(std::make_shared<bh::random_generator_impl>()) {}

Preprocessor::~Preprocessor() = default;

bool Preprocessor::init_instance(const std::vector<std::vector<int32_t>>& clauses, const std::vector<uint64_t>& weights,
                                 uint64_t top) {
    input_refused = !instance.init_instance(clauses, weights, top);
    return loaded(top);
}

bool Preprocessor::init_instance(std::vector<std::vector<int32_t>>&& clauses, const std::vector<uint64_t>& weights,
                                 uint64_t top) {
    input_refused = !instance.init_instance(std::move(clauses), weights, top);
    return loaded(top);
}

bool Preprocessor::loaded(uint64_t top) {
    if (input_refused) {
        // Nothing of the refused input stays: an empty instance of one column.
        instance.clauses.clear();
        instance.objectives = 1;
        instance.init(top);
    }
    return !input_refused;
}

// Must run after loading and before any technique, since it takes the current sizes and weight
// sums as the original ones. It also resets the state that techniques carry from one call to the
// next.
void Preprocessor::compute_original_statistics() {
    elimination_growth_limit = 0;
    elimination_growth_balance = 0;
    fle_resume = 0;
    fle_mask = 0;
    implication_epoch = 1;
    original_variables = instance.variables;
    original_clauses = static_cast<uint32_t>(instance.clauses.size());
    best_model_cost = hard_weight;
    // A constant seed makes the random draws repeat from run to run.
    random->engine.seed(321);
    weight_sums = instance.soft_weight_sum();
    original_weight_sums = weight_sums;
    for (size_t k = 0; k < weight_sums.size(); ++k)
        stats["original_weight_sum" + std::to_string(k)] = static_cast<double>(weight_sums[k]);
    stats["original_clauses"] = static_cast<double>(instance.clauses.size());
    stats["original_variables"] = static_cast<double>(instance.variables);
}

std::shared_ptr<glcs::solver_wrapper> Preprocessor::make_sat_solver() {
    return std::make_shared<glcs::solver_wrapper>(std::make_shared<glcs::gs_solver>("Preprocessor"));
}

// Builds a new solver instead of updating the old one, so clauses removed or changed since the
// last call leave nothing behind. Soft clauses are not passed on.
void Preprocessor::reset_sat_solver() {
    sat_solver.reset();
    sat_solver = make_sat_solver();
    glcs::gs_solver& s = *sat_solver->solver;
    s.init_parameters();
    s.reserve_vars(static_cast<uint64_t>(original_variables < 0 ? 0 : original_variables));
    s.set_search_time_limit(settings.sat_time_limit);
    bh::bh_vector<glcs::Lit> lits;
    for (int32_t c = 0; c < instance.clause_count(); ++c) {
        if (instance.is_removed(c) || !instance.clause(c).is_hard()) continue;
        const std::vector<int32_t>& l = instance.clause(c).lits;
        lits.assign(l.begin(), l.end());
        sat_solver->add_clause(lits);
    }
}

// Makes one literal true: its clauses are satisfied and removed, and the opposite literal is taken
// out of the rest. Variable 3 set to false makes literal 7 true and removes literal 6. Clauses may
// become units or empty here; the caller gets only the number satisfied.
int32_t Preprocessor::fix_variable(int32_t var, bool value) {
    trace.push_fixed(var, value ? 1 : 0);
    const int32_t sat_lit = 2 * var + (value ? 0 : 1);
    // Both lists are copied because the removals below change the originals.
    const std::vector<int32_t> satisfied = instance.occ(sat_lit);
    const std::vector<int32_t> falsified = instance.occ(sat_lit ^ 1);
    for (int32_t c : satisfied) instance.remove_clause(c);
    for (int32_t c : falsified) instance.remove_literal(sat_lit ^ 1, c);
    return static_cast<int32_t>(satisfied.size());
}

// Writes the hard clauses first and one unit clause per label after them, with the weights in the
// same order, so that entry i of both lists belongs together. One column fills weights, several
// fill weight_vectors.
bool Preprocessor::get_instance(PreprocessorOutput& output) {
    output.clauses.clear();
    output.weight_vectors.clear();
    output.weights.clear();
    output.labels.clear();
    const bool one_column = instance.objectives < 2;
    for (int32_t c = 0; c < instance.clause_count(); ++c) {
        if (instance.is_removed(c) || !instance.clause(c).is_hard()) continue;
        output.clauses.push_back(instance.clause(c).lits);
        if (one_column) output.weights.push_back(hard_weight);
        else output.weight_vectors.emplace_back();
    }
    // The weights of the label literal's unit soft clause; other clauses may
    // have come to stand first in its occurrence list.
    const auto add_label = [&](int32_t lit) {
        for (int32_t c : instance.occ(lit)) {
            const Clause& cl = instance.clause(c);
            if (cl.lits.size() == 1 && cl.is_soft()) {
                output.labels.push_back({lit, cl.weights});
                return;
            }
        }
    };
    for (int32_t v = 0; v < instance.variables; ++v) {
        const std::vector<int32_t>& p = instance.occ(2 * v);
        const std::vector<int32_t>& n = instance.occ(2 * v + 1);
        if (p.empty() && n.empty()) continue;
        // A variable seen in one polarity only can take the value that satisfies all its clauses.
        // That value goes to the trace, and no label is written for it.
        if (n.empty()) {
            trace.push_fixed(v, 1);
        } else if (p.empty()) {
            trace.push_fixed(v, 0);
        } else {
            const uint32_t mask = instance.label_mask[static_cast<size_t>(v)];
            if (mask & 0xffffu) add_label(2 * v);
            // Any bit above the low 16 means that the negative literal carries weight.
            if (mask > 0xffffu) add_label(2 * v + 1);
        }
    }
    for (const PreprocessorLabel& l : output.labels) {
        output.clauses.push_back({l.literal});
        if (one_column) output.weights.push_back(l.weights.empty() ? 0 : l.weights[0]);
        else output.weight_vectors.push_back(l.weights);
    }
    return true;
}

void Preprocessor::release_instance() {
    // Swapping with an empty temporary gives the memory back, whereas clear would keep the
    // capacity.
    std::vector<Clause>().swap(instance.clauses);
    std::vector<std::vector<int32_t>>().swap(instance.occurrences);
    std::vector<int32_t>().swap(instance.removed);
    std::vector<uint32_t>().swap(instance.label_mask);
    sat_solver.reset();
    std::set<std::vector<int32_t>>().swap(model_cuts);
    std::unordered_set<int32_t>().swap(tms_seen_true);
    std::unordered_map<uint64_t, int32_t>().swap(bva_hashes);
}

// Returns 0 for n = 0 too, so a caller must not use the result as an index into an empty list.
size_t Preprocessor::draw_below(size_t n) { return n <= 1 ? 0 : static_cast<size_t>(random->index_below(n)); }

// Sampling pays only with enough candidates: 10 rounds and a factor of 4 ask for at least 40. A
// negative factor counts as 0.
bool Preprocessor::sampling(size_t candidates) const {
    return settings.sample_rounds > 0 && candidates != 0 &&
           candidates >= static_cast<size_t>(settings.sample_rounds) * static_cast<size_t>(settings.sample_factor < 0 ? 0 : settings.sample_factor);
}

// Drops the label bits of this literal in all columns and keeps those of its negation.
void Preprocessor::clear_label_half(int32_t lit) {
    uint32_t& m = instance.label_mask[static_cast<size_t>(lit >> 1)];
    if (lit & 1) m &= 0xffffu;
    else m &= 0xffff0000u;
}

}  // namespace mxpr
