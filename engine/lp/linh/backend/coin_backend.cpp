/*
 * Keeps the option table, checks and stores a model, and drives one solve through CLP or CBC.
 * Typed setters write option slots that the solving code later reads by row id, so reset_options
 * has to fill the table before anything else runs. pass_model replaces the stored model and drops
 * the starting point and presolve state; run then rewrites that model step by step into a form the
 * library takes, picks the LP, MIP or split road, and relies on scope guards to undo the rewriting
 * in reverse order. The outcome lives in status_, info_ and solution_, which run resets first and
 * the solving methods fill.
 */
#include "lp/linh/backend/coin_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "CoinPackedMatrix.hpp"
#include "framework/convert.h"
#include "lp/linh/backend/coin_detail.h"
#include "lp/linh/linh_params.h"
#include "math/accurate_sum.h"

namespace bh::linhg {

namespace coin {

namespace {

bool is_honoured(store::param id) noexcept {
    for (store::param h : honoured_options)
        if (id == h) return true;
    return false;
}

// The library's factorisations and cut rounds allocate and free blocks of a
// few hundred kB at every LP of a search. At glibc's starting thresholds the
// heap's top goes back to the system after each and is faulted in again at
// the next (1.3 M page faults, a fifth of a 45-column search's time); the
// thresholds are set once where glibc's adaptive ones end.
void keep_heap_top() {
#if defined(__GLIBC__)
    // The local static runs its initialiser once per process, even with several threads solving.
    // mallopt acts on the whole process, and setting either threshold also turns off glibc's own
    // adjustment of them. The values are 32 MiB for separate mappings and 64 MiB of free heap top
    // before trimming.
    static const bool set = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    static_cast<void>(set);
#endif
}

}  // namespace

// --- options -----------------------------------------------------------------------

call_status coin_backend::reset_options() {
    options_.clear();
    // by_id_ points into the map's nodes, which the clear above has just freed, so the old
    // pointers go before the table is refilled.
    by_id_.fill(nullptr);
    for (store::param id = params::first_option_id; id <= params::last_option_id; ++id) {
        const param_entry* e = find_param_entry(id);
        // An id without a table row keeps a null entry in by_id_. option<id>() dereferences that
        // entry unchecked, so an option read by id must have its row in the table.
        if (!e) continue;
        option_slot s;
        s.type = e->type;
        s.default_text = e->default_value;
        bool error = false;
        switch (e->type) {
            case store::type_bool: s.b = string_to_bool(e->default_value, error); break;
            case store::type_int64:
                s.i = string_to_int(e->default_value, error);
                s.min_value = string_to_int(e->min_value, error);
                s.max_value = string_to_int(e->max_value, error);
                break;
            case store::type_double:
                s.d = default_double(e->default_value);
                s.min_value = default_double(e->min_value);
                s.max_value = default_double(e->max_value);
                break;
            default: s.s = e->default_value; break;
        }
        // Skips the five characters of the "linh." prefix: "linh.primal_feasibility_tolerance" is
        // stored and looked up as "primal_feasibility_tolerance".
        const std::string name = e->name + 5;
        s.honoured = is_honoured(id);
        // Nodes of a std::map do not move when others are inserted, so the address stays good
        // until the next clear.
        by_id_[id - params::first_option_id] = &options_.emplace(name, std::move(s)).first->second;
    }
    // After a reset, an option without effect is noted again the next time it is set.
    noted_.clear();
    sync_log_options();
    return call_status::ok;
}

// log_ holds copies of these three options, so it goes stale unless this runs after each change to
// them. It reads the slots through by_id_, which must be filled by then.
void coin_backend::sync_log_options() {
    log_.output_flag = opt_bool<params::output_flag>();
    log_.log_to_console = opt_bool<params::log_to_console>();
    log_.log_dev_level = opt_int<params::log_dev_level>();
}

// The setters call this before writing to the slot, so a refused value leaves the earlier one in
// force.
call_status coin_backend::refuse(const std::string& name, const char* reason) const {
    route_library_message(log_, log_type::warning, false, "Solver option <%s> refused: %s", name.c_str(), reason);
    return call_status::error;
}

// The note appears once per option until the next reset, however often the option is set.
void coin_backend::note_effect(const std::string& name, const option_slot& s) {
    if (s.honoured || noted_.count(name)) return;
    noted_.insert(name);
    route_library_message(log_, log_type::info, false, "Solver option <%s> has no effect with the CLP/CBC backend",
                          name.c_str());
}

// Common end of the typed setters. It comes after the value is written, because sync_log_options
// reads the slots and would otherwise copy the old value.
call_status coin_backend::store_checked(const std::string& name, option_slot& s) {
    note_effect(name, s);
    if (name == "output_flag" || name == "log_to_console" || name == "log_dev_level") sync_log_options();
    return call_status::ok;
}

call_status coin_backend::set_option(const std::string& name, bool value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    if (it->second.type != store::type_bool) return refuse(name, "wrong value kind");
    it->second.b = value;
    return store_checked(name, it->second);
}

call_status coin_backend::set_option(const std::string& name, int value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    option_slot& s = it->second;
    // An integer given for a double option, such as 10 for time_limit, goes through the double
    // overload and so meets that option's range check.
    if (s.type == store::type_double) return set_option(name, static_cast<double>(value));
    if (s.type != store::type_int64) return refuse(name, "wrong value kind");
    if (value < s.min_value || value > s.max_value) return refuse(name, "value out of range");
    s.i = value;
    return store_checked(name, s);
}

call_status coin_backend::set_option(const std::string& name, double value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    option_slot& s = it->second;
    if (s.type != store::type_double) return refuse(name, "wrong value kind");
    // NaN compares false with both limits and would pass the range check, so it is tested by
    // itself.
    if (std::isnan(value) || value < s.min_value || value > s.max_value) return refuse(name, "value out of range");
    s.d = value;
    return store_checked(name, s);
}

// Text is parsed by the option's own type and handed to the typed overload, where range checks and
// storing happen. Only text options are finished here.
call_status coin_backend::set_option(const std::string& name, const std::string& value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    option_slot& s = it->second;
    bool error = false;
    switch (s.type) {
        case store::type_bool: {
            const bool v = string_to_bool(value, error);
            if (error) return refuse(name, "not a bool value");
            return set_option(name, v);
        }
        case store::type_int64: {
            const int v = string_to_int(value, error);
            if (error) return refuse(name, "not an integer value");
            return set_option(name, v);
        }
        case store::type_double: {
            const double v = string_to_double(value, error);
            if (error) return refuse(name, "not a double value");
            return set_option(name, v);
        }
        default: break;
    }
    std::string word = value;
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name == "solver") {
        if (word == "pdlp") return refuse(name, "pdlp is not available");
        if (word != "simplex" && word != "auto" && word != "ipm" && word != "choose")
            return refuse(name, "unknown solver word");
    } else if (name == "presolve" || name == "run_crossover" || name == "parallel") {
        if (word != "auto" && word != "true" && word != "false" && word != "on" && word != "off" && word != "choose")
            return refuse(name, "unknown word");
    }
    // The lower-cased word is what gets stored, so "IPM" becomes "ipm" and matches the plain
    // comparison in check_model.
    s.s = word;
    return store_checked(name, s);
}

call_status coin_backend::get_option(const std::string& name, std::string& value) const {
    const option_slot* s = slot(name);
    if (!s) return call_status::error;
    char buffer[64];
    switch (s->type) {
        case store::type_bool: value = s->b ? "true" : "false"; break;
        case store::type_int64: value = std::to_string(s->i); break;
        case store::type_double:
            // Seventeen significant digits are enough for the text to read back as the same
            // double; the longest such text fits the buffer easily.
            std::snprintf(buffer, sizeof buffer, "%.17g", s->d);
            value = buffer;
            break;
        default: value = s->s; break;
    }
    return call_status::ok;
}

// --- model ---------------------------------------------------------------------------

void coin_backend::reset_outcome() {
    status_ = model_status::not_set;
    info_ = solver_info();
    // Has to follow the reset of info_, which would overwrite it. The value depends on the model's
    // sense: +infinity when minimising, -infinity when maximising.
    info_.objective_function_value = worst_objective();
    solution_.clear();
}

// Options, callbacks and added heuristics survive; what belongs to the old model goes.
// reset_outcome comes last so that the worst objective follows the sense of the cleared model.
call_status coin_backend::clear_model() {
    model_.clear();
    presolved_.clear();
    start_.clear();
    original_.reset();
    reduced_.reset();
    presolver_.reset();
    unreduced_ = false;
    reset_outcome();
    return call_status::ok;
}

// The checks are ordered so that each one makes the next one's indexing valid: counts and vector
// sizes, then the starts, then the entries. The model is taken by value, so it can be moved into
// place once it has passed.
call_status coin_backend::pass_model(col_model model) {
    // A negative count is clamped before the cast, which would otherwise wrap to a huge size; the
    // count itself is rejected in the condition below.
    const size_t n = static_cast<size_t>(std::max(model.num_col_, 0));
    const size_t m = static_cast<size_t>(std::max(model.num_row_, 0));
    const col_matrix& a = model.a_matrix_;
    bool ok = model.num_col_ >= 0 && model.num_row_ >= 0 && model.col_cost_.size() == n &&
              model.col_lower_.size() == n && model.col_upper_.size() == n && model.row_lower_.size() == m &&
              model.row_upper_.size() == m && (model.integrality_.empty() || model.integrality_.size() == n);
    if (ok && n > 0) {
        ok = a.format_ == matrix_format::colwise && a.start_.size() == n + 1 && a.start_[0] == 0;
        if (ok) {
            // A negative last start turns into a huge size here and fails the length comparison.
            // The arrays may be longer than nnz; the surplus is not read.
            const size_t nnz = static_cast<size_t>(a.start_[n]);
            ok = a.index_.size() >= nnz && a.value_.size() >= nnz;
            // With the first start 0 and the last nnz, rising starts keep every column's range
            // inside the arrays. Starts 0, 3, 2 fail at the second column.
            for (size_t j = 0; ok && j < n; ++j) ok = a.start_[j] <= a.start_[j + 1];
            for (size_t k = 0; ok && k < nnz; ++k) ok = a.index_[k] >= 0 && static_cast<size_t>(a.index_[k]) < m;
        }
    }
    const col_hessian& q = model.hessian_;
    // Dimension 0 means no quadratic part; otherwise the Hessian must span exactly the model's
    // columns.
    if (ok && q.dim_ != 0) {
        ok = q.dim_ == model.num_col_ && q.start_.size() == n + 1 && q.start_[0] == 0;
        if (ok) {
            const size_t nnz = static_cast<size_t>(q.start_[n]);
            ok = q.index_.size() >= nnz && q.value_.size() >= nnz;
            for (size_t k = 0; ok && k < nnz; ++k) ok = q.index_[k] >= 0 && static_cast<size_t>(q.index_[k]) < n;
        }
    }
    if (!ok) route_library_message(log_, log_type::error, false, "Model is inconsistent and was not loaded");
    // Numbers the library cannot be given are refused here already; the
    // options are checked again when the model is solved.
    if (!ok || library_form_of(model, nullptr) == library_form::refused) {
        clear_model();
        // Set after clear_model, which would put the status back to not_set. The earlier model is
        // gone too, so a failed call leaves the instance empty.
        status_ = model_status::model_error;
        return call_status::error;
    }
    clear_model();
    model_ = std::move(model);
    // Gives each column a name entry, possibly empty, so names can be indexed by column. Three
    // names for five columns keep those three and gain two empty ones.
    if (model_.col_names_.size() != n) model_.col_names_.resize(n);
    if (model_.row_names_.size() != m) model_.row_names_.resize(m);
    return call_status::ok;
}

// --- solving ---------------------------------------------------------------------------

deadline_type coin_backend::make_deadline() const {
    // A solve made of several library runs sets one deadline for the whole, so each run gets the
    // time left and not a fresh limit.
    if (solve_deadline_.active) return solve_deadline_;
    deadline_type d;
    const double seconds = opt_double<params::time_limit>();
    // A year and more counts as no limit, as PLPS counts it: from about
    // 9.2e9 s the clock's 64-bit nanoseconds overflowed to a deadline in
    // the past, and every solve answered 102 at once.
    if (seconds < 3.2e7) {
        // A limit of 0, or a negative one clamped to 0, gives a deadline that has already passed
        // when first asked, since passed() compares with >=.
        d.active = true;
        d.at = clock_type::now() +
               std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
    }
    return d;
}

double coin_backend::objective_at(const double* x) const {
    // A QP's terms can cancel far below their size: the sum carries its roundings.
    const int n = model_.num_col_;
    math::accurate_sum sum;
    sum.add(model_.offset_);
    for (int j = 0; j < n; ++j) sum.add_product(model_.col_cost_[j], x[j]);
    const col_hessian& q = model_.hessian_;
    if (q.dim_ == n && n > 0) {
        for (int j = 0; j < n; ++j)
            for (int k = q.start_[j]; k < q.start_[j + 1]; ++k) {
                const int r = q.index_[k];
                // The objective holds half of x'Qx. A square Hessian stores an off-diagonal pair
                // twice, so each entry counts half; a triangular one stores it once, so it counts
                // whole. For Q = [2 1; 1 2] at x = (1, 1), square gives 1 + 0.5 + 0.5 + 1 = 3 and
                // triangular gives 1 + 1 + 1 = 3.
                const double w = q.format_ == hessian_format::square || r == j ? 0.5 * q.value_[k] : q.value_[k];
                sum.add_product(w, x[r], x[j]);
            }
    }
    return sum.value();
}

// Ten times the solver's own tolerance leaves room for what scaling and postsolve add, and never
// less than 1e-6: an option of 1e-5 gives 1e-4, one of 1e-9 gives 1e-6.
double coin_backend::fit_tolerance() const {
    return std::max(1e-6, opt_double<params::primal_feasibility_tolerance>() * 10.0);
}

bool point_fits(const col_model& m, const double* x, double tol, bool by_size) {
    const int n = m.num_col_;
    for (int j = 0; j < n; ++j) {
        if (!std::isfinite(x[j])) return false;
        // The slack is absolute for bounds up to 1 in size and relative above: at tol 1e-6 a bound
        // of 1000 may be missed by 1e-3. An infinite bound never fails the comparison.
        if (x[j] < m.col_lower_[j] - tol * std::max(1.0, std::fabs(m.col_lower_[j]))) return false;
        if (x[j] > m.col_upper_[j] + tol * std::max(1.0, std::fabs(m.col_upper_[j]))) return false;
    }
    // A row holds to the tolerance of its side, or, by_size, to the rounding
    // of its terms where that is larger: terms of 1e18 cancel only to it.
    std::vector<double> act(static_cast<size_t>(m.num_row_), 0.0), size(act.size(), 0.0);
    const col_matrix& a = m.a_matrix_;
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const double t = a.value_[k] * x[j];
            act[a.index_[k]] += t;
            if (by_size) size[a.index_[k]] += std::fabs(t);
        }
    for (int i = 0; i < m.num_row_; ++i) {
        // Without by_size the sizes stay 0 and this term drops out. With two terms of 1e18 that
        // cancel, size is 2e18 and the row may miss its side by 2e7.
        const double rounding = 1e-11 * size[i];
        if (act[i] < m.row_lower_[i] - std::max(tol * std::max(1.0, std::fabs(m.row_lower_[i])), rounding)) return false;
        if (act[i] > m.row_upper_[i] + std::max(tol * std::max(1.0, std::fabs(m.row_upper_[i])), rounding)) return false;
    }
    return true;
}

// near_limits_ is set by run for the model in its final solved form, so the wider row test applies
// only to models of extreme scale.
bool coin_backend::primal_feasible(const double* x) const {
    return point_fits(model_, x, fit_tolerance(), near_limits_);
}

// A null point or one of another length leaves the solution empty and the objective as it was. x
// must not point into solution_, which is cleared before x is read. Primal status 2 means the
// point fits the model, 1 that it does not.
void coin_backend::finish_point(const double* x, int n) {
    solution_.clear();
    if (!x || n != model_.num_col_) return;
    solution_.col_value.assign(x, x + n);
    solution_.value_valid = true;
    info_.objective_function_value = objective_at(x);
    info_.primal_solution_status = primal_feasible(x) ? 2 : 1;
}

bool coin_backend::check_model(bool& quadratic, bool& mip) {
    // The simplex and interior-point solvers solve a MIP's relaxation and a
    // QP's linear part.
    const std::string& solver_word = opt_text<params::solver>();
    const bool relaxing = solver_word == "simplex" || solver_word == "ipm";
    // A Hessian with a dimension but no entries counts as linear, which keeps such a model on the
    // LP or MIP road.
    quadratic = !relaxing && model_.hessian_.dim_ > 0 && !model_.hessian_.index_.empty();
    mip = model_.is_mip() && !relaxing;
    if (!quadratic) return true;
    if (mip) {
        route_library_message(log_, log_type::error, false, "A quadratic objective with integer columns is not supported");
        return false;
    }
    // Turns the Hessian into that of a minimisation, so one convexity test serves both senses; a
    // maximised objective has to be concave.
    const double sign = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    const col_hessian& q = model_.hessian_;
    // A column's diagonal entries add up; a sum below 0 by more than the
    // rounding of its entries is non-convex.
    for (int j = 0; j < q.dim_; ++j) {
        double sum = 0.0, size = 0.0;
        for (int k = q.start_[j]; k < q.start_[j + 1]; ++k)
            if (q.index_[k] == j) sum += sign * q.value_[k], size = std::max(size, std::fabs(q.value_[k]));
        // The threshold scales with the largest entry: diagonal entries 3 and -3.000000001 sum to
        // about -1e-9, above the limit of -3e-9, and pass, while 3 and -3.1 are refused. The
        // message multiplies by sign again to show the value as given.
        if (sum < -1e-9 * size) {
            route_library_message(log_, log_type::error, false,
                                  "Hessian diagonal entry %g of column %d makes the objective non-convex", sign * sum, j);
            return false;
        }
    }
    int other = -1;
    // The diagonal test comes first because it names a single column and its value. This one also
    // finds a Hessian that is indefinite only through its off-diagonal entries, such as [1 2; 2
    // 1].
    const int at = hessian_breaks_convexity(q, sign, other);
    if (at >= 0) {
        if (other >= 0)
            route_library_message(log_, log_type::error, false,
                                  "Hessian is indefinite on columns %d and %d: the objective is non-convex", at, other);
        else
            route_library_message(log_, log_type::error, false,
                                  "Hessian is indefinite at column %d: the objective is non-convex", at);
        return false;
    }
    return true;
}

bool coin_backend::is_semi(int j) const {
    // The integrality list may be empty, which makes every column continuous, so the length is
    // tested before indexing.
    return j < static_cast<int>(model_.integrality_.size()) &&
           (model_.integrality_[j] == var_kind::semi_continuous || model_.integrality_[j] == var_kind::semi_integer);
}

int coin_backend::keep_given_for_semi_columns() {
    const int n = model_.num_col_;
    int j = 0;
    while (j < n && !is_semi(j)) ++j;
    // The given model comes back after the run, as after the library form.
    if (j < n && !in_library_form_) {
        // Copied only when no earlier step has kept the given model: by then model_ is already a
        // changed form, and a second copy would overwrite what has to come back. This also makes
        // repeated calls harmless.
        given_ = model_;
        in_library_form_ = true;
    }
    return j;
}

int coin_backend::contradictory_semi_column() const {
    const int n = model_.num_col_;
    // Testing for "not lower <= upper" catches a NaN bound as well as crossed ones.
    for (int j = 0; j < n; ++j)
        if (is_semi(j) && !(model_.col_lower_[j] <= model_.col_upper_[j])) return j;
    return n;
}

void coin_backend::relax_semi_columns() {
    const int n = model_.num_col_;
    // Starts at the first semi column; without one the loop does not run and no copy of the model
    // is made.
    for (int j = keep_given_for_semi_columns(); j < n; ++j) {
        if (!is_semi(j)) continue;
        // Stretches the bounds to take in 0: [2, 5] becomes [0, 5] and [-3, -1] becomes [-3, 0].
        // Crossed bounds such as [5, 3] would become the valid [0, 3], so run looks for
        // contradictions before it relaxes.
        model_.col_lower_[j] = std::min(0.0, model_.col_lower_[j]);
        model_.col_upper_[j] = std::max(0.0, model_.col_upper_[j]);
        model_.integrality_[j] = var_kind::continuous;
    }
}

void coin_backend::load_clp(ClpSimplex& clp, const col_model& model) const {
    const int n = model.num_col_, m = model.num_row_;
    const col_matrix& a = model.a_matrix_;
    // The matrix is column-ordered with the model's own starts; with no separate lengths given,
    // the library takes them from the differences of the starts.
    CoinPackedMatrix matrix(true, m, n, a.start_[n], a.value_.data(), a.index_.data(), a.start_.data(), nullptr);
    std::vector<double> cl(n), cu(n), rl(m), ru(m);
    for (int j = 0; j < n; ++j) cl[j] = to_coin(model.col_lower_[j]), cu[j] = to_coin(model.col_upper_[j]);
    for (int i = 0; i < m; ++i) rl[i] = to_coin(model.row_lower_[i]), ru[i] = to_coin(model.row_upper_[i]);
    clp.loadProblem(matrix, cl.data(), cu.data(), model.col_cost_.data(), rl.data(), ru.data());
    clp.setOptimizationDirection(model.sense_ == objective_sense::maximize ? -1.0 : 1.0);
    // The library subtracts its offset.
    clp.setObjectiveOffset(-model.offset_);
    // Semi-continuous columns are not marked as integer. The second condition covers a model
    // without an integrality list.
    for (int j = 0; j < n && j < static_cast<int>(model.integrality_.size()); ++j)
        if (model.integrality_[j] == var_kind::integer || model.integrality_[j] == var_kind::semi_integer)
            clp.setInteger(j);
}

void coin_backend::set_limits_clp(ClpSimplex& clp, solve_control& control) const {
    clp.setPrimalTolerance(opt_double<params::primal_feasibility_tolerance>());
    clp.setDualTolerance(opt_double<params::dual_feasibility_tolerance>());
    clp.setMaximumIterations(opt_int<params::simplex_iteration_limit>());
    // The library takes a duration, not a point in time, so what is left is worked out here; call
    // this just before the solve. A deadline already passed gives 0, not a negative limit.
    if (control.deadline.active)
        clp.setMaximumWallSeconds(
            std::max(0.0, std::chrono::duration<double>(control.deadline.at - clock_type::now()).count()));
    const int seed = opt_int<params::random_seed>();
    // Seed 0 leaves the library's own random seed in place.
    if (seed != 0) clp.setRandomSeed(seed);
    // CLP clones the handler it is passed, so the temporary may die at the end of this line. The
    // clone keeps the pointer to control, which therefore has to outlive the solves on this clp.
    clp.passInEventHandler(std::make_unique<clp_events>(&control).get());
}

bool coin_backend::tolerance_without_verdict(bool mip) const {
    // Beyond these the library's verdicts did not stand on the model given
    // (primal 1e-2: a worse MIP optimum; dual 10: 22 on a bounded LP;
    // integer 0.2: 20 on a feasible MIP, and from 1e16 the bounds rounded
    // by it reached 1e300), and from 1e10 the library asserts on either
    // tolerance, which ends the process.
    struct limit {
        const char* key;
        double value, largest;
    };
    // The integer tolerance counts as 0 when no integer search will run, so it cannot stop an LP.
    // A value equal to its limit still passes.
    const limit limits[] = {
        {"linh.primal_feasibility_tolerance", opt_double<params::primal_feasibility_tolerance>(), 1e-3},
        {"linh.dual_feasibility_tolerance", opt_double<params::dual_feasibility_tolerance>(), 1.0},
        {"linh.mip_feasibility_tolerance", mip ? opt_double<params::mip_feasibility_tolerance>() : 0.0, 0.1},
    };
    for (const limit& l : limits)
        if (l.value > l.largest) {
            route_library_message(log_, log_type::warning, false,
                                  "%s = %g is above %g, where the solver library's verdicts no longer stand on the "
                                  "model: the run gives none",
                                  l.key, l.value, l.largest);
            return true;
        }
    return false;
}

ClpSolve solve_options(ClpSolve::SolveType type, bool presolve) {
    ClpSolve options;
    options.setSolveType(type);
    options.setPresolveType(presolve ? ClpSolve::presolveOn : ClpSolve::presolveOff);
    // No signal handler of the library's own.
    options.setSpecialOption(2, 1);
    return options;
}

call_status coin_backend::run() {
    // Run may be called from another thread than the one that built the instance, so the services
    // are taken afresh.
    adopt_services();
    reset_outcome();
    if (model_.num_col_ == 0 && model_.num_row_ == 0) {
        status_ = model_status::model_empty;
        return call_status::warning;
    }
    // Declared ahead of the try block, so the given model comes back on every exit, exceptions
    // included, and only after the guards inside the block have finished.
    given_back back{*this};
    try {
        switch (enter_library_form()) {
            case library_form::refused: status_ = model_status::model_error; return call_status::warning;
            case library_form::infeasible:
                status_ = model_status::infeasible;
                // No search has run, so the gap and the bound take the same values as in
                // no_search_figures.
                info_.mip_gap = inf;
                info_.mip_dual_bound = -inf;
                return call_status::ok;
            default: break;
        }
        bool quadratic = false, mip = false;
        if (!check_model(quadratic, mip)) {
            status_ = model_status::model_error;
            return call_status::error;
        }
        // The run ends normally with the status unknown: the call itself worked, but there is no
        // verdict to report.
        if (tolerance_without_verdict(mip)) {
            status_ = model_status::unknown;
            info_.mip_gap = inf;
            info_.mip_dual_bound = -inf;
            return call_status::ok;
        }
        // A semi column whose lower bound is above its upper one contradicts
        // its bounds as any column does (the readers' verdict too).
        if (const int j = contradictory_semi_column(); j < model_.num_col_) {
            route_library_message(log_, log_type::info, false,
                                  "The semi column <%s> has the lower bound %g above its upper bound %g: the model "
                                  "is infeasible",
                                  j < static_cast<int>(model_.col_names_.size()) ? model_.col_names_[j].c_str() : "",
                                  model_.col_lower_[j], model_.col_upper_[j]);
            status_ = model_status::infeasible;
            info_.mip_gap = inf;
            info_.mip_dual_bound = -inf;
            return call_status::ok;
        }
        // The model before its semi columns' forms, for a search held at caps first.
        col_model before;
        // The copy is made only for a search with semi columns, as it doubles the model's memory.
        // The call in the condition also keeps the given model before the columns are rewritten
        // below.
        if (mip && keep_given_for_semi_columns() < model_.num_col_) before = model_;
        if (!mip) relax_semi_columns();
        else semi_as_indicators();
        // The point goes back to the given columns before the given model does.
        struct indicators_dropped {
            coin_backend& self;
            ~indicators_dropped() { self.drop_indicators(); }
        } dropped{*this};
        // Semi columns whose domain is their bounds may leave an LP.
        if (mip) mip = model_.is_mip();
        // Measured after the semi columns have been rewritten, because the indicator rows and
        // changed bounds belong to the model that is solved and checked.
        near_limits_ = near_library_limits(model_);
        keep_heap_top();
        if (!splits_.empty()) return solve_with_splits(before, mip);
        if (!mip) return solve_lp(quadratic);
        // Must live until solve_mip returns. On the way out the guards unwind in reverse: the
        // shift is taken back first, then the indicators are dropped, then the given model
        // returns.
        const shifted_columns shifted(*this);
        return solve_mip();
    } catch (const std::bad_alloc&) {
        // Both handlers only set the status and fall through to the shared message and error
        // return below.
        status_ = model_status::memory_limit;
    } catch (...) {
        status_ = model_status::solve_error;
    }
    route_library_message(log_, log_type::error, false, "Solver library stopped with an exception");
    return call_status::error;
}

// The length is compared with the current model, and loading or clearing a model drops the start,
// so the model has to be passed first. Nothing is stored until every value has proved finite, so a
// rejected point leaves an earlier start in place.
call_status coin_backend::set_solution(const col_solution& solution) {
    if (solution.col_value.size() != static_cast<size_t>(model_.num_col_)) {
        route_library_message(log_, log_type::warning, false, "Starting solution has %zu values for %d columns",
                              solution.col_value.size(), model_.num_col_);
        return call_status::error;
    }
    for (double v : solution.col_value)
        if (!std::isfinite(v)) return call_status::error;
    start_ = solution;
    return call_status::ok;
}

}  // namespace coin

std::shared_ptr<solver_backend> make_coin_backend() { return std::make_shared<coin::coin_backend>(); }

// The one place that decides which backend is used by callers that do not ask for a particular
// one.
std::shared_ptr<solver_backend> make_default_backend() { return make_coin_backend(); }

}  // namespace bh::linhg
