// The magnitudes the library is given: what the instance's options call
// infinite becomes infinite, and nothing the library aborts on reaches it.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lp/linh/backend/coin_detail.h"

namespace bh::linhg::coin {

namespace {

// A column's or row's name; unnamed ones by their index as the model bridge names them.
std::string label(const std::vector<std::string>& names, int k, const char* kind) {
    if (k < static_cast<int>(names.size()) && !names[k].empty()) return names[k];
    return std::string(kind[0] == 'c' ? "var_" : "row_") + std::to_string(k);
}

// A bound or border as the library takes it: +-infinity at or beyond the
// option, NaN when it cannot be handed over.
double library_bound(double v, double infinite) noexcept {
    if (std::isnan(v)) return v;
    if (v >= infinite) return inf;
    if (v <= -infinite) return -inf;
    if (std::fabs(v) >= coin_finite_limit) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

// Checks the bounds of the columns or the rows of a model.
struct bound_check {
    const log_options& log;
    double infinite;
    // Solving: NaNs are refused and infeasibility is noted.
    bool solving;
    bool changed = false;
    bool infeasible = false;
    bool refused = false;

    void pairs(const std::vector<double>& lower, const std::vector<double>& upper,
               const std::vector<std::string>& names, const char* kind) {
        for (size_t k = 0; k < lower.size(); ++k) {
            const double lo = lower[k], up = upper[k];
            const double l = library_bound(lo, infinite), u = library_bound(up, infinite);
            if (l == lo && u == up && l != inf && u != -inf) continue;
            if (!solving && (std::isnan(lo) || std::isnan(up))) continue;
            const std::string what = label(names, static_cast<int>(k), kind);
            if (std::isnan(l) || std::isnan(u)) {
                const double v = std::isnan(l) ? lo : up;
                if (std::isnan(v))
                    route_library_message(log, log_type::error, false, "The %s <%s> has a NaN bound", kind, what.c_str());
                else
                    route_library_message(log, log_type::error, false,
                                          "The %s <%s> has the bound %g, finite at infinite_bound = %g but beyond the "
                                          "%g the solver library takes",
                                          kind, what.c_str(), v, infinite, coin_finite_limit);
                refused = true;
                return;
            }
            changed = true;
            if ((l == inf || u == -inf) && !infeasible) {
                if (solving)
                    route_library_message(log, log_type::info, false,
                                          "The %s <%s> has the bound %g, infinite at infinite_bound = %g: no value "
                                          "is feasible",
                                          kind, what.c_str(), l == inf ? lo : up, infinite);
                infeasible = true;
            }
        }
    }
};

}  // namespace

library_form coin_backend::library_form_of(const col_model& m, col_model* lib) const {
    const int n = m.num_col_, rows = m.num_row_;
    const double infinite_bound = opt_double("infinite_bound");
    const double infinite_cost = opt_double("infinite_cost");
    const double large_value = opt_double("large_matrix_value");
    const double sense = m.sense_ == objective_sense::maximize ? -1.0 : 1.0;

    bound_check bounds{log_, infinite_bound, lib != nullptr};
    bounds.pairs(m.col_lower_, m.col_upper_, m.col_names_, "column");
    if (!bounds.refused) bounds.pairs(m.row_lower_, m.row_upper_, m.row_names_, "row");
    bool refused = bounds.refused;
    bool changed = bounds.changed;

    const col_matrix& a = m.a_matrix_;
    for (int j = 0; j < n && !refused; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const double v = a.value_[k];
            if (!(std::fabs(v) < large_value) && (lib || std::isfinite(v))) {
                route_library_message(log_, log_type::error, false,
                                      "The matrix entry %g of row <%s> and column <%s> is not below "
                                      "large_matrix_value = %g",
                                      v, label(m.row_names_, a.index_[k], "row").c_str(),
                                      label(m.col_names_, j, "column").c_str(), large_value);
                refused = true;
                break;
            }
        }
    const col_hessian& q = m.hessian_;
    for (int j = 0; j < q.dim_ && !refused; ++j)
        for (int k = q.start_[j]; k < q.start_[j + 1]; ++k)
            if (!(std::fabs(q.value_[k]) < large_value) && (lib || std::isfinite(q.value_[k]))) {
                route_library_message(log_, log_type::error, false,
                                      "The Hessian entry %g of columns <%s> and <%s> is not below "
                                      "large_matrix_value = %g",
                                      q.value_[k], label(m.col_names_, q.index_[k], "column").c_str(),
                                      label(m.col_names_, j, "column").c_str(), large_value);
                refused = true;
                break;
            }

    // Costs: an infinite one fixes its column at the end of its domain the
    // objective pushes it to; no finite objective is left when that end is infinite.
    bool infinite_costs = false;
    for (int j = 0; j < n && !refused; ++j) {
        const double c = m.col_cost_[j];
        if (!lib && !std::isfinite(c)) continue;
        if (std::isnan(c) || (std::fabs(c) < infinite_cost && std::fabs(c) >= coin_finite_limit)) {
            const std::string what = label(m.col_names_, j, "column");
            if (std::isnan(c))
                route_library_message(log_, log_type::error, false, "The column <%s> has a NaN cost", what.c_str());
            else
                route_library_message(log_, log_type::error, false,
                                      "The column <%s> has the cost %g, finite at infinite_cost = %g but beyond the "
                                      "%g the solver library takes",
                                      what.c_str(), c, infinite_cost, coin_finite_limit);
            refused = true;
        } else if (std::fabs(c) >= infinite_cost) {
            infinite_costs = true;
        }
    }
    if (refused) return library_form::refused;
    if (bounds.infeasible) return library_form::infeasible;
    if (!changed && !infinite_costs) return library_form::as_given;

    if (lib) {
        *lib = m;
        for (int j = 0; j < n; ++j) {
            lib->col_lower_[j] = library_bound(m.col_lower_[j], infinite_bound);
            lib->col_upper_[j] = library_bound(m.col_upper_[j], infinite_bound);
        }
        for (int i = 0; i < rows; ++i) {
            lib->row_lower_[i] = library_bound(m.row_lower_[i], infinite_bound);
            lib->row_upper_[i] = library_bound(m.row_upper_[i], infinite_bound);
        }
    }
    double offset = m.offset_;
    for (int j = 0; j < n && infinite_costs; ++j) {
        const double c = m.col_cost_[j];
        if (std::fabs(c) < infinite_cost) continue;
        const var_kind kind = j < static_cast<int>(m.integrality_.size()) ? m.integrality_[j] : var_kind::continuous;
        const bool integer = kind == var_kind::integer || kind == var_kind::semi_integer;
        const bool semi = kind == var_kind::semi_continuous || kind == var_kind::semi_integer;
        double lo = library_bound(m.col_lower_[j], infinite_bound), up = library_bound(m.col_upper_[j], infinite_bound);
        if (integer) lo = std::ceil(lo), up = std::floor(up);
        // A semi-continuous column may also be 0.
        if (semi) lo = std::min(lo, 0.0), up = std::max(up, 0.0);
        const double at = sense * c > 0 ? lo : up;
        if (!std::isfinite(at)) {
            route_library_message(log_, log_type::error, false,
                                  "The column <%s> has the infinite cost %g (infinite_cost = %g) towards an infinite "
                                  "bound",
                                  label(m.col_names_, j, "column").c_str(), c, infinite_cost);
            return library_form::refused;
        }
        const double term = at == 0.0 ? 0.0 : c * at;
        offset += term;
        if (!std::isfinite(term) || !std::isfinite(offset)) {
            route_library_message(log_, log_type::error, false,
                                  "The column <%s> has the infinite cost %g at the value %g: the objective is not "
                                  "finite",
                                  label(m.col_names_, j, "column").c_str(), c, at);
            return library_form::refused;
        }
        if (!lib) continue;
        lib->offset_ = offset;
        lib->col_cost_[j] = 0.0;
        // An empty domain stays as it is: the library finds it infeasible.
        if (lo <= up) lib->col_lower_[j] = lib->col_upper_[j] = at;
        if (semi) lib->integrality_[j] = var_kind::continuous;
    }
    return library_form::changed;
}

library_form coin_backend::enter_library_form() {
    col_model lib;
    const library_form form = library_form_of(model_, &lib);
    if (form != library_form::changed) return form;
    given_ = std::move(model_);
    model_ = std::move(lib);
    in_library_form_ = true;
    return form;
}

void coin_backend::leave_library_form() {
    if (!in_library_form_) return;
    model_ = std::move(given_);
    given_ = col_model();
    in_library_form_ = false;
}

}  // namespace bh::linhg::coin
