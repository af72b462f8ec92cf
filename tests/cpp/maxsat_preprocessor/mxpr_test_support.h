#pragma once
// Shared helpers of the preprocessor tests: a fixture with logging and the
// glcs. parameters, random weighted instances, exact optima and the front
// end's calling order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "maxsat/preprocessor/core/interface.h"
#include "sat/glcs/front/glcs_params.h"
#include "support/log_capture.h"

namespace mxpr_test {

using Clauses = std::vector<std::vector<int32_t>>;  // signed literals
constexpr uint64_t hard = mxpr::hard_weight;

struct Instance {
    Clauses clauses;
    std::vector<uint64_t> weights;  // >= top is hard
    uint64_t top = 0;
    int32_t vars = 0;
};

class MxprFixture : public ::testing::Test {
protected:
    void SetUp() override { glcs::register_params(cap.services().param_manager); }
    bh::testing::log_capture cap;
};

inline bool lit_true(int32_t x, const std::vector<int8_t>& value) {
    const int8_t v = value[static_cast<size_t>(std::abs(x) - 1)];
    return x > 0 ? v == 1 : v == 0;
}

// Cost of an assignment (value[v-1] in {0, 1}); hard_weight when a hard clause fails.
inline uint64_t cost_of(const Instance& in, const std::vector<int8_t>& value) {
    uint64_t cost = 0;
    for (size_t i = 0; i < in.clauses.size(); ++i) {
        bool sat = false;
        for (int32_t x : in.clauses[i]) sat = sat || lit_true(x, value);
        if (sat) continue;
        if (in.weights[i] >= in.top) return hard;
        cost += in.weights[i];
    }
    return cost;
}

// Exact optimum by branch and bound over variables 1..vars; collects up to
// `keep` optimal assignments when asked. hard_weight = no model.
class Optimizer {
public:
    explicit Optimizer(const Instance& in) : in_(in) {
        last_.assign(in.clauses.size(), 0);
        by_last_.assign(static_cast<size_t>(in.vars) + 1, {});
        for (size_t i = 0; i < in.clauses.size(); ++i) {
            int32_t m = 0;
            for (int32_t x : in.clauses[i]) m = std::max(m, std::abs(x));
            last_[i] = m;
            by_last_[static_cast<size_t>(m)].push_back(static_cast<int32_t>(i));
        }
    }
    uint64_t optimum() {
        best_ = hard;
        collect_ = false;
        value_.assign(static_cast<size_t>(in_.vars), 0);
        search(0, 0);
        return best_;
    }
    std::vector<std::vector<int8_t>> optimal_models(uint64_t opt, size_t keep) {
        best_ = opt;
        collect_ = true;
        keep_ = keep;
        models_.clear();
        value_.assign(static_cast<size_t>(in_.vars), 0);
        search(0, 0);
        return models_;
    }

private:
    uint64_t closed_cost(int32_t v, uint64_t cost, bool& dead) {
        for (int32_t i : by_last_[static_cast<size_t>(v)]) {
            bool sat = false;
            for (int32_t x : in_.clauses[static_cast<size_t>(i)]) sat = sat || lit_true(x, value_);
            if (sat) continue;
            if (in_.weights[static_cast<size_t>(i)] >= in_.top) {
                dead = true;
                return cost;
            }
            cost += in_.weights[static_cast<size_t>(i)];
        }
        return cost;
    }
    void search(int32_t v, uint64_t cost) {
        if (collect_ && models_.size() >= keep_) return;
        bool dead = false;
        cost = closed_cost(v, cost, dead);
        if (dead) return;
        if (collect_ ? cost > best_ : cost >= best_) return;
        if (v == in_.vars) {
            if (collect_) models_.push_back(value_);
            else best_ = cost;
            return;
        }
        for (int8_t b : {int8_t(0), int8_t(1)}) {
            value_[static_cast<size_t>(v)] = b;
            search(v + 1, cost);
        }
    }

    const Instance& in_;
    std::vector<int32_t> last_;
    std::vector<std::vector<int32_t>> by_last_;
    std::vector<int8_t> value_;
    uint64_t best_ = hard;
    bool collect_ = false;
    size_t keep_ = 0;
    std::vector<std::vector<int8_t>> models_;
};

struct Options {
    uint64_t min_weight = 1;
    uint64_t max_weight = 6;
    int32_t max_vars = 12;
};

// Random weighted instance: hard and soft clauses, units, duplicates,
// tautologies and empty soft clauses.
inline Instance random_instance(std::mt19937& rng, const Options& o = {}) {
    Instance in;
    const auto pick = [&rng](int32_t a, int32_t b) { return std::uniform_int_distribution<int32_t>(a, b)(rng); };
    in.vars = pick(2, o.max_vars);
    const int32_t n = pick(3, 3 * in.vars);
    uint64_t sum = 0;
    std::vector<bool> soft_flags;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t kind = pick(0, 99);
        std::vector<int32_t> c;
        const bool soft = pick(0, 99) < 45;
        if (kind < 4 && !in.clauses.empty()) {
            c = in.clauses[static_cast<size_t>(pick(0, static_cast<int32_t>(in.clauses.size()) - 1))];
        } else {
            const int32_t len = soft ? (kind < 35 ? 1 : kind < 70 ? 2 : 3)
                                     : (kind < 7 ? 1 : kind < 40 ? 2 : kind < 85 ? 3 : pick(4, 5));
            for (int32_t k = 0; k < len; ++k) c.push_back(pick(1, in.vars) * (pick(0, 1) ? 1 : -1));
        }
        if (soft && pick(0, 99) < 3) c.clear();
        const uint64_t w = soft ? static_cast<uint64_t>(pick(static_cast<int32_t>(o.min_weight),
                                                             static_cast<int32_t>(o.max_weight)))
                                : 0;
        in.clauses.push_back(c);
        in.weights.push_back(w);
        soft_flags.push_back(soft);
        if (soft) sum += w;
    }
    in.top = sum + 1;
    for (size_t i = 0; i < in.clauses.size(); ++i)
        if (!soft_flags[i]) in.weights[i] = in.top;
    // Variables that occur nowhere still count up to vars.
    int32_t largest = 0;
    for (const auto& c : in.clauses)
        for (int32_t x : c) largest = std::max(largest, std::abs(x));
    in.vars = largest;
    return in;
}

struct Run {
    std::shared_ptr<mxpr::PreprocessorInterface> face;
    bool ok = false;
    Instance out;  // the preprocessed instance in dense numbering
    uint64_t removed = 0;
};

// Default settings but a short model improvement for letter H, so that
// oracle sweeps stay quick.
inline const mxpr::PreprocessorSettings* quick_settings() {
    static const mxpr::PreprocessorSettings s = [] {
        mxpr::PreprocessorSettings q;
        q.harden_time_limit = 0.002;
        return q;
    }();
    return &s;
}

// Gives the label masks by hand after loading; the run then skips its own
// merging and labelling of soft clauses.
using LabelHook = std::function<void(mxpr::Preprocessor&)>;

// Every soft clause a unit listed first for its literal: the variables whose
// literals carry one become labels of that sign, of both signs when both do.
inline void label_units(mxpr::Preprocessor& p) {
    for (int32_t v = 0; v < p.instance.variables; ++v) p.instance.update_label_mask(v);
}

// The front end's calling order (without the search).
inline Run run_preprocessor(const Instance& in, const std::string& script, double seconds = 30.0,
                            bool share = true, const mxpr::PreprocessorSettings* settings = nullptr,
                            const LabelHook& hand_labels = {}) {
    Run r;
    r.face = std::make_shared<mxpr::PreprocessorInterface>();
    mxpr::PreprocessorInterface& f = *r.face;
    f.preprocessor.init_instance(in.clauses, in.weights, in.top);
    f.preprocessor.compute_original_statistics();
    f.top_weight = static_cast<int64_t>(in.top);
    int32_t largest = 0;
    for (const auto& c : in.clauses)
        for (int32_t x : c) largest = std::max(largest, std::abs(x));
    f.max_variable = f.original_max_variable = largest;
    f.preprocessed = false;
    f.use_definitions = false;
    f.use_label_sharing = share;
    if (settings != nullptr) f.settings = *settings;
    f.settings.sample_rounds = 20;
    f.preprocessor.settings = f.settings;
    f.preprocessor.elimination_growth_limit = f.growth_limit;
    f.preprocessor.elimination_growth_balance = f.growth_balance;
    if (hand_labels) hand_labels(f.preprocessor);
    r.ok = f.preprocessor.preprocess(script, seconds, f.use_definitions, !hand_labels, f.use_label_sharing);
    if (!r.ok) return r;
    f.preprocessed = true;
    f.max_variable = std::max(f.max_variable, f.preprocessor.instance.variables);
    const std::vector<uint64_t> rw = f.get_removed_weight();
    r.removed = rw.empty() ? 0 : rw[0];
    f.preprocessor.get_instance(f.output);
    std::vector<int32_t> labels;
    f.get_preprocessed_instance(r.out.clauses, labels);
    r.out.top = in.top;
    for (uint64_t w : f.output.weights) r.out.weights.push_back(w == hard ? in.top : w);
    r.out.vars = static_cast<int32_t>(f.new_to_original.size());
    return r;
}

// Maps a model of the preprocessed instance back to the input variables.
inline std::vector<int8_t> reconstruct(const Run& r, const std::vector<int8_t>& dense, int32_t input_vars) {
    const mxpr::PreprocessorInterface& f = *r.face;
    std::vector<int32_t> model;
    for (size_t i = 0; i < dense.size(); ++i) {
        if (i >= f.new_to_original.size()) continue;
        const int32_t orig = f.new_to_original[i];
        if (orig == 0) continue;
        model.push_back(dense[i] ? orig : -orig);
    }
    std::vector<int32_t> out;
    f.reconstruct(model, std::max(f.max_variable, f.original_max_variable), f.original_max_variable, out);
    std::vector<int8_t> value(static_cast<size_t>(input_vars), 1);
    for (size_t i = 0; i < out.size() && i < value.size(); ++i) value[i] = out[i] > 0 ? 1 : 0;
    return value;
}

}  // namespace mxpr_test
