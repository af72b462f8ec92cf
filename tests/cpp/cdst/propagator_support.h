#pragma once
// Helpers of the propagator tests: linear constraints in tenths (exact
// integer arithmetic for the oracle), their expressions for the propagator
// data, and a propagator wrapper that records every clause it hands over.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/linear_expression.h"
#include "model/propagator_data.h"
#include "sat/cdst/propagator/propagator_one.h"

namespace cdst_test {

// sum coef_i * x_i  (kind) rhs, coefficients and rhs in tenths.
struct tenth_constraint {
    std::vector<std::pair<int, int>> terms;  // variable, coefficient
    bh::lp::ineq_type kind = bh::lp::ineq_type::less_equal;
    int rhs = 0;

    bool holds(const std::function<bool(int)>& truth) const {
        long sum = 0;
        for (const auto& [v, c] : terms)
            if (truth(v)) sum += c;
        if (kind == bh::lp::ineq_type::less_equal) return sum <= rhs;
        if (kind == bh::lp::ineq_type::greater_equal) return sum >= rhs;
        return sum == rhs;
    }
    bh::lp::linear_expression expression(const std::string& name) const {
        bh::lp::linear_expression e(bh::name_string(name.c_str()), kind, -bh::lp::lp_inf, rhs / 10.0);
        if (kind != bh::lp::ineq_type::less_equal) e.set_left_border(rhs / 10.0);
        for (const auto& [v, c] : terms) e.set_var(static_cast<size_t>(v), c / 10.0);
        return e;
    }
};

inline std::shared_ptr<bh::sat::propagator_data> data_of(const std::vector<tenth_constraint>& cs) {
    auto d = std::make_shared<bh::sat::propagator_data>();
    for (size_t i = 0; i < cs.size(); ++i) d->add_linear_expression(cs[i].expression("c" + std::to_string(i)));
    return d;
}

// Forwards to a linear-constraint propagator and keeps every reason and
// external clause it hands to the engine.
class recording_linear : public cdst::ExternalPropagator {
public:
    explicit recording_linear(std::shared_ptr<cdst::propagator_one> p) : inner(std::move(p)) {}
    void on_assignment(int lit, bool is_fixed) override { inner->on_assignment(lit, is_fixed); }
    void on_new_level() override { inner->on_new_level(); }
    void on_backtrack(int new_level) override { inner->on_backtrack(new_level); }
    bool check_model(const bh::bh_vector<int>& model) override {
        ++model_checks;
        return inner->check_model(model);
    }
    int cb_propagate() override { return inner->cb_propagate(); }
    int cb_add_reason_clause_lit(int lit) override {
        const int x = inner->cb_add_reason_clause_lit(lit);
        if (x) reason.push_back(x);
        else {
            reasons.push_back(reason);
            reason.clear();
        }
        return x;
    }
    bool cb_has_external_clause() override { return inner->cb_has_external_clause(); }
    int cb_add_external_clause_lit() override {
        const int x = inner->cb_add_external_clause_lit();
        if (x) clause.push_back(x);
        else {
            externals.push_back(clause);
            clause.clear();
        }
        return x;
    }

    std::shared_ptr<cdst::propagator_one> inner;
    std::vector<int> reason, clause;
    std::vector<std::vector<int>> reasons, externals;
    uint64_t model_checks = 0;
};

// True when every assignment that satisfies the constraint satisfies the
// clause (enumeration over the variables of both).
inline bool implied_by(const tenth_constraint& k, const std::vector<int>& clause) {
    std::vector<int> vars;
    auto add = [&](int v) {
        for (const int w : vars)
            if (w == v) return;
        vars.push_back(v);
    };
    for (const auto& [v, c] : k.terms) add(v);
    for (const int l : clause) add(std::abs(l));
    if (vars.size() > 20) return false;
    for (uint32_t a = 0; a < (1u << vars.size()); ++a) {
        auto truth = [&](int lit) {
            for (size_t i = 0; i < vars.size(); ++i)
                if (vars[i] == std::abs(lit)) return (((a >> i) & 1u) != 0) == (lit > 0);
            return false;
        };
        if (!k.holds(truth)) continue;
        bool sat = false;
        for (const int l : clause) sat = sat || truth(l);
        if (!sat) return false;
    }
    return true;
}

}  // namespace cdst_test
