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
    // The size test comes first, so a name list that is empty or shorter than the model is never
    // read past its end. The first letter of `kind` picks the fallback: "column" with k = 3 gives
    // "var_3".
    if (k < static_cast<int>(names.size()) && !names[k].empty()) return names[k];
    return std::string(kind[0] == 'c' ? "var_" : "row_") + std::to_string(k);
}

// A bound or border as the library takes it: +-infinity at or beyond the
// option, NaN when it cannot be handed over.
double library_bound(double v, double infinite) noexcept {
    if (std::isnan(v)) return v;
    // The option is tested before the finite limit, so a value beyond that limit still passes as
    // infinity when the option calls it infinite. With infinite = 1e20, 1e25 becomes inf and -1e20
    // becomes -inf.
    if (v >= infinite) return inf;
    if (v <= -infinite) return -inf;
    // NaN is a signal here: the value is finite by the option yet too large to hand over. Callers
    // tell it from a NaN in the input by looking at the value they passed in.
    if (std::fabs(v) >= coin_finite_limit) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

// Checks the bounds of the columns or the rows of a model.
struct bound_check {
    // Held by reference, so the options must outlive the check.
    const log_options& log;
    double infinite;
    // Solving: NaNs are refused and infeasibility is noted.
    bool solving;
    // The three flags are only ever raised, so one object can run over the columns and then the
    // rows and report on both together.
    bool changed = false;
    bool infeasible = false;
    bool refused = false;

    // `upper` is indexed by the size of `lower`, so the two must be equally long.
    void pairs(const std::vector<double>& lower, const std::vector<double>& upper,
               const std::vector<std::string>& names, const char* kind) {
        for (size_t k = 0; k < lower.size(); ++k) {
            const double lo = lower[k], up = upper[k];
            const double l = library_bound(lo, infinite), u = library_bound(up, infinite);
            // A NaN differs from itself and so never takes this exit. The two infinity tests are
            // needed because a lower bound given as +inf, or an upper one as -inf, equals its
            // library form and would otherwise pass unnoticed.
            if (l == lo && u == up && l != inf && u != -inf) continue;
            // A mere check passes over NaNs in the input, but a finite bound that is too large is
            // still refused below.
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
                // The first refusal ends the scan, so one message is logged rather than one per
                // bound.
                return;
            }
            changed = true;
            // An infeasible pair does not end the scan: a later bound may still be refused, and a
            // refusal takes precedence in library_form_of. Only the first such pair is logged.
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

bool near_library_limits(const col_model& m) {
    // Infinite values do not count as huge; the tests look for finite numbers of extreme size.
    const auto huge = [](double v) { return std::isfinite(v) && std::fabs(v) >= near_limit_value; };
    for (int j = 0; j < m.num_col_; ++j)
        if (huge(m.col_lower_[j]) || huge(m.col_upper_[j]) || huge(m.col_cost_[j])) return true;
    for (int i = 0; i < m.num_row_; ++i)
        if (huge(m.row_lower_[i]) || huge(m.row_upper_[i])) return true;
    const col_matrix& a = m.a_matrix_;
    double smallest = inf, largest = 0.0;
    for (int j = 0; j < m.num_col_; ++j) {
        // The largest finite magnitude the column's bounds allow. An infinite side counts as 0, so
        // a free column has reach 0 and its entries matter only through their spread.
        const double reach = std::max(std::isfinite(m.col_lower_[j]) ? std::fabs(m.col_lower_[j]) : 0.0,
                                      std::isfinite(m.col_upper_[j]) ? std::fabs(m.col_upper_[j]) : 0.0);
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const double v = std::fabs(a.value_[k]);
            if (v == 0.0) continue;
            if (huge(v * reach)) return true;
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    }
    // The spread of the nonzero entries, compared by a product instead of a quotient: entries 0.5
    // and 4 have spread 8 and are tested as 4 >= limit * 0.5. Without nonzero entries `largest`
    // stays 0 and the answer is false.
    return largest > 0.0 && largest >= near_limit_value * smallest;
}

void relax_unreachable_sides(col_model& m) {
    const auto huge = [](double v) { return std::isfinite(v) && std::fabs(v) >= near_limit_value; };
    bool any = false;
    // The activities cost a pass over the whole matrix, so they are built only when some row side
    // is huge.
    for (int i = 0; i < m.num_row_ && !any; ++i) any = huge(m.row_lower_[i]) || huge(m.row_upper_[i]);
    if (!any) return;
    // The least and greatest activity of each row; infinite when a column reaches without bound.
    std::vector<double> least(m.num_row_, 0.0), most(m.num_row_, 0.0);
    const col_matrix& a = m.a_matrix_;
    for (int j = 0; j < m.num_col_; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const double v = a.value_[k];
            // Without this skip a stored zero would take the negative branch below, and an
            // infinite column bound would make the row's activity infinite though the column does
            // not touch it.
            if (v == 0.0) continue;
            const double lo = m.col_lower_[j], up = m.col_upper_[j];
            // A positive entry is least at the lower bound, a negative one at the upper. For v =
            // -2 and a column in [1, 3], low = -6 and high = -2.
            const double low = v > 0 ? (std::isfinite(lo) ? v * lo : -inf) : (std::isfinite(up) ? v * up : -inf);
            const double high = v > 0 ? (std::isfinite(up) ? v * up : inf) : (std::isfinite(lo) ? v * lo : inf);
            least[a.index_[k]] += low;
            most[a.index_[k]] += high;
        }
    for (int i = 0; i < m.num_row_; ++i) {
        // References, so a side relaxed below changes the model itself. Only sides that the column
        // bounds already imply are dropped, which leaves the feasible set as it was.
        double& lo = m.row_lower_[i];
        double& up = m.row_upper_[i];
        // Far beyond reach: the margin covers the rounding of the sums.
        if (huge(lo) && std::isfinite(least[i]) && least[i] > lo + 1e-6 * std::fabs(lo)) lo = -inf;
        // If up = 1e15 counts as huge and the row's greatest activity is 2000, then 2000 < 1e15 -
        // 1e9 and the side goes. An activity within the margin, or an infinite one, keeps it.
        if (huge(up) && std::isfinite(most[i]) && most[i] < up - 1e-6 * std::fabs(up)) up = inf;
    }
}

double search_cost_scale(const std::vector<double>& cost) {
    double largest = 0.0;
    for (double c : cost)
        if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
    if (largest < near_limit_value) return 1.0;
    // ilogb gives the binary exponent, so the scaled largest cost lands in [2^20, 2^21): a largest
    // cost of 2^50 gets the factor 2^-30. A power of two shifts exponents and, short of underflow,
    // leaves the digits of each cost alone.
    return std::ldexp(1.0, 20 - std::ilogb(largest));
}

namespace {

// Whether the multipliers' combination of column j is exactly 0: each
// product and the sum kept as exact expansions (error-free sums and
// products), which are 0 only when every part is.
bool cancels_exactly(const col_matrix& a, int j, const std::vector<long double>& y) {
    // The running sum, held as nonzero parts from small to large whose exact total is the sum so
    // far.
    std::vector<long double> parts;
    const auto add = [&parts](long double b) {
        size_t kept = 0;
        for (const long double q : parts) {
            // An error-free sum: s is the rounded sum and r below is what the rounding lost, so q
            // + b = s + r. This relies on the operations being evaluated as written; reordering
            // them algebraically would turn r into 0.
            const long double s = q + b, v = s - q;
            const long double r = (q - (s - v)) + (b - v);
            // Errors are written back into the vector being read. `kept` never passes the read
            // position and q is a copy, so no unread part is overwritten. With parts {1} and b =
            // -1, both s and r are 0 and the list ends up empty.
            if (r != 0.0L) parts[kept++] = r;
            b = s;
        }
        parts.resize(kept);
        if (b != 0.0L) parts.push_back(b);
    };
    for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
        const long double yi = y[a.index_[k]], v = a.value_[k];
        // The rounded product and, by the fused multiply-add, its rounding error: together they
        // are the exact product, barring underflow.
        const long double p = yi * v;
        add(p);
        add(std::fmal(yi, v, -p));
    }
    return parts.empty();
}

// proves_infeasible with the multipliers below `noise` times the largest
// taken as 0 (any multipliers make a proof when the ranges miss).
bool proves_infeasible_without(const col_model& m, const double* y_in, double ymax, double noise, double tol) {
    // For x in the box, y'(Ax) equals z'x with z = A'y. If the least y'r over the row borders
    // exceeds the greatest z'x over the box, no point exists. Row x >= 2 with x in [0, 1] and y =
    // 1 gives about 2 against 1: a gap of 1, a proof.
    const int n = m.num_col_, rows = m.num_row_;
    const col_matrix& a = m.a_matrix_;
    std::vector<long double> y(rows);
    // Scaling makes the largest multiplier 1 in size, so the thresholds below do not depend on the
    // scale of the input. The caller has ruled out ymax = 0.
    for (int i = 0; i < rows; ++i) y[i] = std::fabs(y_in[i]) <= noise * ymax ? 0.0L : y_in[i] / ymax;
    std::vector<long double> z(n, 0.0L), size(n, 0.0L);
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const long double t = y[a.index_[k]] * a.value_[k];
            z[j] += t;
            size[j] += std::fabs(t);
        }
    // Columns without a bound on a side whose sums cancel within their
    // rounding: only an exact 0 leaves them out of the proof (a rounding's
    // worth of them reaches any value far enough out).
    std::vector<char> open_cancelled(static_cast<size_t>(n), 0);
    // 0 marks a column that needs no special care, 1 a sum that is exactly 0, 2 one that is only
    // small. The sign tried below does not affect this, so it is settled once.
    for (int j = 0; j < n; ++j)
        if (size[j] > 0.0L && std::fabs(z[j]) <= 1e-12L * size[j] &&
            !(std::isfinite(m.col_lower_[j]) && std::isfinite(m.col_upper_[j])))
            open_cancelled[j] = cancels_exactly(a, j, y) ? 1 : 2;
    // Both signs are tried, so the proof does not depend on the sign convention of the multipliers
    // passed in.
    for (const long double sign : {1.0L, -1.0L}) {
        // min of sign * y'r over the borders, each widened by the tolerance.
        long double rows_min = 0.0L, spread = 0.0L;
        bool bounded = true;
        for (int i = 0; i < rows && bounded; ++i) {
            const long double w = sign * y[i];
            if (w == 0.0L) continue;
            const double b = w > 0 ? m.row_lower_[i] : m.row_upper_[i];
            // With an infinite border on this side, w times the row's activity has no least value,
            // and this sign proves nothing.
            if (!std::isfinite(b)) {
                bounded = false;
                break;
            }
            const long double slack = tol * std::max(1.0, std::fabs(b));
            rows_min += w * b - std::fabs(w) * slack;
            // `spread` gathers the size of the terms, against which the final gap is measured.
            spread += std::fabs(w * b);
        }
        if (!bounded) continue;
        // max of sign * z'x over the box, each bound widened the same way.
        long double cols_max = 0.0L;
        for (int j = 0; j < n && bounded; ++j) {
            const long double w = sign * z[j];
            const long double rounding = 1e-12L * size[j];
            if (std::fabs(w) <= rounding) {
                // A sum that cancels: zero within its rounding, its bounds at most that much.
                if (open_cancelled[j] == 2) {
                    // A residue of unknown sign times an unlimited column could take any value, so
                    // this sign is given up.
                    bounded = false;
                    break;
                }
                // An infinite reach remains here only for a column whose sum is exactly 0 or that
                // no multiplier touches; it adds nothing.
                const double reach = std::max(std::fabs(m.col_lower_[j]), std::fabs(m.col_upper_[j]));
                if (std::isfinite(reach)) cols_max += rounding * reach;
                continue;
            }
            const double b = w > 0 ? m.col_upper_[j] : m.col_lower_[j];
            if (!std::isfinite(b)) {
                bounded = false;
                break;
            }
            const long double slack = tol * std::max(1.0, std::fabs(b));
            // Both extra terms enlarge the maximum, the tolerance on the bound and the rounding of
            // z, so errors count against the proof.
            cols_max += w * b + std::fabs(w) * slack + rounding * std::fabs(b);
            spread += std::fabs(w * b);
        }
        if (bounded && rows_min - cols_max > 1e-9L * std::max(1.0L, spread)) return true;
    }
    return false;
}

}  // namespace

bool proves_infeasible(const col_model& m, const double* y_in, double tol) {
    if (!y_in) return false;
    double ymax = 0.0;
    for (int i = 0; i < m.num_row_; ++i) {
        // One non-finite multiplier rejects the whole vector, since it would spoil the scaling and
        // the sums.
        if (!std::isfinite(y_in[i])) return false;
        ymax = std::max(ymax, std::fabs(y_in[i]));
    }
    // All-zero multipliers prove nothing, and ymax is a divisor later. Each noise level that
    // follows rebuilds its sums from the multipliers it keeps, so dropping some can lose a proof
    // but not fake one.
    if (ymax == 0.0) return false;
    // The library's rays carry noise where its factorisation cancelled.
    for (const double noise : {1e-12, 1e-9, 1e-6})
        if (proves_infeasible_without(m, y_in, ymax, noise, tol)) return true;
    return false;
}

library_form coin_backend::library_form_of(const col_model& m, col_model* lib) const {
    const int n = m.num_col_, rows = m.num_row_;
    const double infinite_bound = opt_double<params::infinite_bound>();
    const double infinite_cost = opt_double<params::infinite_cost>();
    const double large_value = opt_double<params::large_matrix_value>();
    const double sense = m.sense_ == objective_sense::maximize ? -1.0 : 1.0;

    // A null `lib` asks for a check only: NaN and infinite data are then mostly passed over, and
    // nothing is written. The same pointer thus sets `solving`.
    bound_check bounds{log_, infinite_bound, lib != nullptr};
    bounds.pairs(m.col_lower_, m.col_upper_, m.col_names_, "column");
    if (!bounds.refused) bounds.pairs(m.row_lower_, m.row_upper_, m.row_names_, "row");
    bool refused = bounds.refused;
    bool changed = bounds.changed;

    const col_matrix& a = m.a_matrix_;
    for (int j = 0; j < n && !refused; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const double v = a.value_[k];
            // The negated comparison also catches NaN, for which `<` is false; `>=` would let it
            // through.
            if (!(std::fabs(v) < large_value) && (lib || std::isfinite(v))) {
                route_library_message(log_, log_type::error, false,
                                      "The matrix entry %g of row <%s> and column <%s> is not below "
                                      "large_matrix_value = %g",
                                      v, label(m.row_names_, a.index_[k], "row").c_str(),
                                      label(m.col_names_, j, "column").c_str(), large_value);
                refused = true;
                // This leaves only the inner loop; `refused` in the outer condition stops the
                // rest.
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
            // Only noted here: which end of the domain applies is worked out below, once nothing
            // has been refused.
            infinite_costs = true;
        }
    }
    // The order matters: a refusal outranks infeasibility, and both return before `lib` is
    // written, as does the unchanged case. The caller may use `lib` only after `changed`.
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
        // A missing or short integrality list means the remaining columns are continuous.
        const var_kind kind = j < static_cast<int>(m.integrality_.size()) ? m.integrality_[j] : var_kind::continuous;
        const bool integer = kind == var_kind::integer || kind == var_kind::semi_integer;
        const bool semi = kind == var_kind::semi_continuous || kind == var_kind::semi_integer;
        double lo = library_bound(m.col_lower_[j], infinite_bound), up = library_bound(m.col_upper_[j], infinite_bound);
        // The ends must be values the column can take: [0.5, 3.7] becomes [1, 3] for an integer
        // column.
        if (integer) lo = std::ceil(lo), up = std::floor(up);
        // A semi-continuous column may also be 0.
        if (semi) lo = std::min(lo, 0.0), up = std::max(up, 0.0);
        // `sense` turns the cost into its minimisation form. In a column over [2, 5], a positive
        // infinite cost fixes 2 when minimising and 5 when maximising.
        const double at = sense * c > 0 ? lo : up;
        if (!std::isfinite(at)) {
            route_library_message(log_, log_type::error, false,
                                  "The column <%s> has the infinite cost %g (infinite_cost = %g) towards an infinite "
                                  "bound",
                                  label(m.col_names_, j, "column").c_str(), c, infinite_cost);
            return library_form::refused;
        }
        // The zero case is split off because an infinite cost times 0 is NaN, while a column held
        // at 0 costs nothing.
        const double term = at == 0.0 ? 0.0 : c * at;
        offset += term;
        if (!std::isfinite(term) || !std::isfinite(offset)) {
            route_library_message(log_, log_type::error, false,
                                  "The column <%s> has the infinite cost %g at the value %g: the objective is not "
                                  "finite",
                                  label(m.col_names_, j, "column").c_str(), c, at);
            return library_form::refused;
        }
        // A check walks the same columns, since a later one can still lead to a refusal.
        if (!lib) continue;
        lib->offset_ = offset;
        // The cost now sits in the offset; leaving it here as well would count it twice.
        lib->col_cost_[j] = 0.0;
        // An empty domain stays as it is: the library finds it infeasible.
        if (lo <= up) lib->col_lower_[j] = lib->col_upper_[j] = at;
        // A column left semi-continuous could still take 0 beside its fixed value, though the
        // offset already charges for that value.
        if (semi) lib->integrality_[j] = var_kind::continuous;
    }
    return library_form::changed;
}

library_form coin_backend::enter_library_form() {
    col_model lib;
    const library_form form = library_form_of(model_, &lib);
    // For any other result model_ stays as it was, and leave_library_form has nothing to undo.
    if (form != library_form::changed) return form;
    // The given model must be moved out before model_ is overwritten; it is the copy
    // leave_library_form puts back.
    given_ = std::move(model_);
    model_ = std::move(lib);
    in_library_form_ = true;
    return form;
}

void coin_backend::leave_library_form() {
    // Without a swap in force this does nothing, so it can be called on any path; otherwise it
    // would replace the model by an empty one.
    if (!in_library_form_) return;
    model_ = std::move(given_);
    // A moved-from model has unspecified contents, so it is reset to an empty one.
    given_ = col_model();
    in_library_form_ = false;
}

}  // namespace bh::linhg::coin
