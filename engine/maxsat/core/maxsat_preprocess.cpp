// The preprocessor road of the search preparation and the mapping of models
// back to the loaded formula's variables.

#include <algorithm>
#include <cstdlib>

#include "framework/log.h"
#include "maxsat/core/maxsat.h"
#include "maxsat/front/msat_params.h"
#include "maxsat/preprocessor/core/interface.h"

namespace omsat {

namespace {

constexpr auto unit = bh::logs::unit_msat;
constexpr uint64_t no_bound = 9223372036854775807ull;

}  // namespace

std::shared_ptr<MaxSATFormula> MaxSAT::preprocessed_formula() {
    const MaxSATFormula& src = *formula;
    preprocessBuildTime = read_double(params::preprocess_build_time);
    // The preprocessor rewrites clauses only: constraints would be lost.
    if (!src.cardinalityConstraints.empty() || !src.pbConstraints.empty()) {
        BH_LOG(bh::logs::warning, unit, "Preprocessing skipped: the formula holds %zu cardinality and %zu PB constraints.",
               src.cardinalityConstraints.size(), src.pbConstraints.size());
        preprocessActive = false;
        return standardized_formula();
    }
    // No time left: the run ends without building anything more.
    if (runStopped()) return nullptr;
    // The sum over the soft clauses themselves: the formula's summary may not hold it.
    uint64_t soft_sum = 0;
    for (const Soft& s : src.softClauses) soft_sum = soft_sum + s.weight < soft_sum ? all_ones - 1 : soft_sum + s.weight;
    const uint64_t top = soft_sum + 1;
    int32_t largest = 0;
    preprocessor = std::make_shared<mxpr::PreprocessorInterface>();
    mxpr::PreprocessorInterface& face = *preprocessor;
    {
        // The preprocessor's input lives only until the instance holds it.
        std::vector<std::vector<int32_t>> clauses;
        std::vector<uint64_t> weights;
        clauses.reserve(src.hardClauses.size() + src.softClauses.size());
        weights.reserve(src.hardClauses.size() + src.softClauses.size());
        const auto add = [&](const lit_vector& c, uint64_t w) {
            std::vector<int32_t> s;
            s.reserve(c.size());
            for (Lit l : c) {
                s.push_back(to_dimacs(l));
                largest = std::max(largest, std::abs(s.back()));
            }
            clauses.push_back(std::move(s));
            weights.push_back(w);
            return (clauses.size() & 4095u) != 0 || !runStopped();
        };
        for (const lit_vector& c : src.hardClauses)
            if (!add(c, top)) return nullptr;
        for (const Soft& s : src.softClauses)
            if (s.weight != 0 && !add(s.clause, s.weight)) return nullptr;
        face.preprocessor.instance.run_deadline = runDeadline;
        face.preprocessor.init_instance(std::move(clauses), weights, top);
    }
    if (runStopped()) return nullptr;
    face.preprocessor.compute_original_statistics();
    face.top_weight = static_cast<int64_t>(top);
    face.max_variable = face.original_max_variable = largest;
    face.preprocessed = false;
    face.use_definitions = preprocessFlagA;
    face.use_label_sharing = preprocessFlagB;
    face.growth_limit = face.growth_balance = 0;
    face.settings.sample_rounds = preprocessLimit;
    face.preprocessor.settings = face.settings;
    face.preprocessor.elimination_growth_limit = face.growth_limit;
    face.preprocessor.elimination_growth_balance = face.growth_balance;
    // The preprocessor's time is the run's: it gets no more than what is left now.
    if (const bh::events::timer* t = globalTimer.get(); t && t->running && t->limit != 0) {
        const double left = (static_cast<double>(t->limit) - static_cast<double>(t->elapsed_us())) / 1e6;
        preprocessBuildTime = std::min(preprocessBuildTime, std::max(left, 0.0));
    }
    if (runDeadline != 0) {
        const double left = static_cast<double>(runDeadline - bh::events::timer::now()) / 1e6;
        preprocessBuildTime = std::min(preprocessBuildTime, std::max(left, 0.0));
    }
    face.preprocessor.run_deadline = runDeadline;
    const bool done = face.preprocessor.preprocess(preprocessTechniques, preprocessBuildTime, face.use_definitions,
                                                   true, face.use_label_sharing);
    // The run's time ran out or a stop came while preprocessing: the run ends.
    if (runStopped()) return nullptr;
    if (!done) {
        BH_LOG(bh::logs::error, unit, "Preprocessing failed!   Techs: %s,   preprocess build time = %.3f (sec)",
               preprocessTechniques.c_str(), preprocessBuildTime);
        // Go on with the formula as loaded.
        preprocessActive = false;
        preprocessor.reset();
        return standardized_formula();
    }
    face.preprocessed = true;
    face.max_variable = std::max(face.max_variable, face.preprocessor.instance.variables);
    preprocessUpperBound = face.preprocessor.best_model_cost;
    const std::vector<int64_t> trace = face.get_trace();
    const uint64_t lb = trace.empty() ? 0 : static_cast<uint64_t>(trace[0]);
    preprocessLowerBound += lb;
    lbCost += preprocessLowerBound;
    BH_LOG(bh::logs::info, unit, "Preprocessing result: {UB = %s, LB = %s, lbCost = %s}",
           weight_text(preprocessUpperBound), weight_text(lb), weight_text(lbCost));
    if (preprocessUpperBound == no_bound)
        BH_LOG(bh::logs::info, unit, "Unable to calculate UpperBound (UB) in preprocessing. (UB = %s).",
               weight_text(preprocessUpperBound));
    face.preprocessor.get_instance(face.output);
    // The output's clauses are renumbered where they are, not copied.
    std::vector<std::vector<int32_t>>& out = face.output.clauses;
    std::vector<int32_t> labels;
    face.get_preprocessed_instance(out, labels);
    face.preprocessor.release_instance();
    std::vector<uint64_t> out_weights;
    out_weights.reserve(face.output.weights.size());
    for (uint64_t w : face.output.weights) out_weights.push_back(w == no_bound ? top : w);
    BH_LOG(bh::logs::info, unit, "Preprocessing: clauses size = %zd,   top = %s", static_cast<ssize_t>(out.size()),
           weight_text(top));
    std::shared_ptr<MaxSATFormula> r = MaxSATFormula::create_new_formula(plain_formula);
    if (!r) return r;
    r->problemType = src.problemType;
    r->hardWeight = top;
    // The preprocessor's best model is not the new formula's: it numbers the
    // variables of the instance as it was when the model was met, before the
    // later techniques and the renumbering of the output. As the formula's
    // model it was taken for an answer when a run stopped before its search
    // found one, and its reconstruction broke hard clauses. The formula gets
    // models from its search only.
    r->setPrefatory(src.prefatory);
    uint64_t sum = 0, heaviest = 0;
    int32_t v_max = 0;
    std::vector<uint8_t> fixed;
    for (size_t i = 0; i < out.size(); ++i) {
        for (int32_t x : out[i]) v_max = std::max(v_max, std::abs(x));
        if (out_weights[i] < top) {
            sum += out_weights[i];
            heaviest = std::max(heaviest, out_weights[i]);
        } else if (out[i].size() == 1) {
            const auto v = static_cast<size_t>(std::abs(out[i][0]));
            if (fixed.size() <= v) fixed.resize(v + 1, 0);
            fixed[v] = 1;
        }
    }
    r->inputVarCount = static_cast<uint64_t>(v_max);
    r->sumSoftWeight = sum;
    r->maxSoftWeight = heaviest;
    r->raiseVarCount(static_cast<uint64_t>(v_max));
    bool skipped = false;
    lit_vector clause;
    for (size_t i = 0; i < out.size(); ++i) {
        clause.clear();
        for (int32_t x : out[i]) clause.push_back(from_dimacs(x));
        if (out_weights[i] >= top) {
            r->insertHardClause(clause);
            continue;
        }
        if (!skipped && out_weights[i] == preprocessLowerBound && !out[i].empty()) {
            const auto v = static_cast<size_t>(std::abs(out[i][0]));
            if (v < fixed.size() && fixed[v]) {
                skipped = true;
                continue;
            }
        }
        r->insertSoftClause(out_weights[i], clause);
    }
    std::vector<std::vector<int32_t>>().swap(out);
    // Merged duplicates can weigh more than 1, and an instance can also lose
    // its heavier clauses: the type follows the preprocessed weights.
    r->summarizeSoftWeights();
    return r;
}

void MaxSAT::reconstructModel(const model_vector& model, model_vector& out) {
    if (!preprocessor) return;
    const mxpr::PreprocessorInterface& face = *preprocessor;
    std::vector<int32_t> mapped;
    mapped.reserve(model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        const int32_t x = literalTrueInModel(static_cast<Lit>(2 * i + 1), model) ? -static_cast<int32_t>(i + 1)
                                                                                 : static_cast<int32_t>(i + 1);
        const size_t k = static_cast<size_t>(std::abs(x)) - 1;
        if (k >= face.new_to_original.size() || face.new_to_original[k] == 0) continue;
        mapped.push_back(x < 0 ? -face.new_to_original[k] : face.new_to_original[k]);
    }
    std::vector<int32_t> rec;
    face.reconstruct(mapped, face.max_variable, face.original_max_variable, rec);
    for (int32_t x : rec) out.push_back(x > 0 ? l_true : l_false);
}

void MaxSAT::reconstruct_original_model() {
    if (!preprocessActive || !preprocessor || !formula) return;
    if (!formula->hardClauses.empty() && formula->model.empty()) {
        BH_LOG(bh::logs::error, unit, "Unable to reconstruct original model: hard clauses = %zd, model size = %zd",
               static_cast<ssize_t>(formula->hardClauses.size()), static_cast<ssize_t>(formula->model.size()));
        return;
    }
    model_vector rec;
    reconstructModel(formula->model, rec);
    // Loaded variables that no clause holds (an OPB variable of zero terms
    // only) are not the preprocessor's: they are false.
    if (loadedSofts && rec.size() < loadedSofts->inputVarCount) rec.resize(loadedSofts->inputVarCount, l_false);
    uint64_t cost = 0;
    if (loadedSofts)
        for (const Soft& s : loadedSofts->softClauses) {
            bool sat = false;
            for (Lit l : s.clause)
                if (literalTrueInModel(l, rec)) {
                    sat = true;
                    break;
                }
            if (!sat) cost += s.weight;
        }
    if (cost < ubCost)
        BH_LOG(bh::logs::info, unit, "New UB (%s) improved after reconstruction (old UB = %s)", weight_text(cost),
               weight_text(ubCost));
    else if (cost > ubCost)
        BH_LOG(bh::logs::warning, unit, "Warning: new UB (%s) worsened after final reconstruct (old UB = %s)",
               weight_text(cost), weight_text(ubCost));
    ubCost = cost;
    formula->model = rec;
}

}  // namespace omsat
