// The presolve wrapper: engine model to CLP problem (load), presolve cycles,
// reduced problem back to an engine model, and the postsolve of a solution
// of the reduced model.

#include "lp/plps/presolve/plps_wrapper.h"

#include <ClpEventHandler.hpp>
#include <ClpPresolve.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "math/exact_simplex.h"
#include "model/lp_info.h"

namespace ppl {

namespace {

constexpr auto unit = bh::logs::unit_plps;
// CLP takes magnitudes from 1e30 on as infinite.
constexpr double clp_inf = 1e30;
constexpr size_t name_limit = 250;

// A magnitude from the infinity on is CLP's infinity.
double to_clp(double v, double infinity) noexcept {
    // A NaN fails both comparisons and passes through unchanged.
    if (v >= infinity) return COIN_DBL_MAX;
    if (v <= -infinity) return -COIN_DBL_MAX;
    return v;
}

// CLP's simplex stops on an objective coefficient from 1e25 on (scaled); the
// wrapper runs it only below this, leaving room for the scaling.
constexpr double simplex_cost_limit = 1e20;

// The comparison is negated so that a NaN cost is refused as well. The gap from 1e20 to 1e25 lets
// scaling enlarge a cost by up to 1e5 before CLP would stop. Callers treat a refusal as "no
// simplex run", not as an error.
bool simplex_takes(const ClpSimplex& problem) noexcept {
    const double* c = problem.objective();
    for (int j = 0; j < problem.numberColumns(); ++j)
        if (!(std::fabs(c[j]) < simplex_cost_limit)) return false;
    return true;
}

// Ends the simplex runs of the wrapper at the deadline or a stop request.
class limit_events final : public ClpEventHandler {
public:
    explicit limit_events(work_limits& limits) : limits_(&limits) {}
    // CLP reads -1 as "go on" and 0 as "stop", and a stopped run ends with status 5 instead of 0,
    // 1 or 2. The limits are asked at the end of an iteration only, so other events cost nothing
    // and a single long iteration is not cut short.
    int event(Event which) override { return which == endOfIteration && limits_->reached() ? 0 : -1; }
    // CLP keeps its own clone of a handler passed in. The clone shares the limits pointer, so a
    // limit reached inside the simplex is seen by the wrapper's own object.
    ClpEventHandler* clone() const override { return new limit_events(*this); }

private:
    // Not owned; the limits have to outlive the simplex runs that use this handler.
    work_limits* limits_;
};

// Gives a problem the limits' event handler for its lifetime, then CLP's
// plain one again, so that no handler outlives the limits it points to.
class limits_scope {
public:
    limits_scope(ClpSimplex& problem, work_limits& limits) : problem_(problem) {
        // The local handler may die at the end of the constructor because CLP clones it in the
        // call below.
        const limit_events events(limits);
        problem_.passInEventHandler(&events);
    }
    // Runs on early returns and on exceptions too. The problem must still exist here, so a scope
    // on a local copy is declared after that copy and is destroyed before it.
    ~limits_scope() {
        const ClpEventHandler plain;
        problem_.passInEventHandler(&plain);
    }
    // A copied scope would take the handler away while the first one still counts on it.
    limits_scope(const limits_scope&) = delete;
    limits_scope& operator=(const limits_scope&) = delete;

private:
    ClpSimplex& problem_;
};

// Integer columns held at their rounded values while a problem is solved as
// an LP; the bounds come back with the scope.
class integers_held {
public:
    // Reads the column solution the problem has at this moment, so the point has to be set before
    // the scope is opened.
    explicit integers_held(ClpSimplex& problem) : problem_(problem) {
        const int cols = problem.numberColumns();
        const double* x = problem.primalColumnSolution();
        double* lo = problem.columnLower();
        double* up = problem.columnUpper();
        for (int j = 0; j < cols; ++j) {
            if (!problem.isInteger(j)) continue;
            // The true bounds are saved before the next line overwrites them; the destructor has
            // no other source for them.
            held_.push_back({j, lo[j], up[j]});
            // The clamp keeps a rounded value inside the column's own bounds: 2.6 in [0, 2] rounds
            // to 3 and is held at 2, while 0.4 in [0, 1] is held at 0. With both bounds equal, the
            // simplex cannot move the column.
            lo[j] = up[j] = std::clamp(std::round(x[j]), lo[j], up[j]);
        }
    }
    // Only the bounds return; the values the simplex found stay in the solution. The columns are
    // addressed by index, so none may be added or removed while the scope is open.
    ~integers_held() {
        double* lo = problem_.columnLower();
        double* up = problem_.columnUpper();
        for (const column& c : held_) {
            lo[c.index] = c.lower;
            up[c.index] = c.upper;
        }
    }
    integers_held(const integers_held&) = delete;
    integers_held& operator=(const integers_held&) = delete;
    // True as soon as there is one integer column, even one whose bounds were equal already.
    bool any() const noexcept { return !held_.empty(); }

private:
    struct column {
        int index;
        double lower, upper;
    };
    ClpSimplex& problem_;
    std::vector<column> held_;
};

// The objective a problem minimises at its column solution, the offset left out.
double minimised_objective(const ClpSimplex& problem) noexcept {
    const double* x = problem.primalColumnSolution();
    const double* c = problem.objective();
    // Without a solution or costs the value is 0, which keeps the comparisons built on it defined.
    if (!x || !c) return 0.0;
    double v = 0.0;
    for (int j = 0; j < problem.numberColumns(); ++j) v += c[j] * x[j];
    // The direction is 1 for minimising and -1 for maximising, so smaller is better in either
    // case. The offset can stay out because this value is only compared with another one of the
    // same problem.
    return problem.optimizationDirection() * v;
}

// True when a problem's solution is worse than the objective beyond rounding.
bool worse_than(const ClpSimplex& problem, double objective) noexcept {
    // The slack grows with the objective but never drops below 1e-9: for an objective of 5000 it
    // is 5e-6, for 0.2 it is 1e-9. A difference within it counts as equal, so the newer solution
    // is kept.
    return minimised_objective(problem) > objective + 1e-9 * std::max(1.0, std::fabs(objective));
}

// A problem's solution and basis, put back when a simplex run from them ends
// elsewhere than at an optimum or at a worse one (CLP's float simplex can on
// widely scaled cells).
class kept_solution {
public:
    // Copies the arrays at once, so later simplex runs on the same problem cannot alter what is
    // kept. The objective is computed here for the same reason.
    explicit kept_solution(const ClpSimplex& problem)
        : x_(keep(problem.primalColumnSolution(), problem.numberColumns())),
          activity_(keep(problem.primalRowSolution(), problem.numberRows())),
          dj_(keep(problem.dualColumnSolution(), problem.numberColumns())),
          y_(keep(problem.dualRowSolution(), problem.numberRows())),
          objective_(minimised_objective(problem)) {
        // CLP keeps one status byte per column, followed by one per row, hence the combined
        // length.
        if (const unsigned char* status = problem.statusArray())
            basis_.assign(status, status + problem.numberColumns() + problem.numberRows());
    }
    // True when the problem's solution is worse than the kept one beyond rounding.
    bool beats(const ClpSimplex& problem) const noexcept { return worse_than(problem, objective_); }
    // The problem must have the sizes it had when this was made. Values and basis go back
    // together, since a basis from one run with values from another would not describe the same
    // point.
    void restore(ClpSimplex& problem) const {
        put(x_, problem.primalColumnSolution());
        put(activity_, problem.primalRowSolution());
        put(dj_, problem.dualColumnSolution());
        put(y_, problem.dualRowSolution());
        // If there was no basis to keep, the one the problem has now is left alone.
        if (!basis_.empty()) problem.copyinStatus(basis_.data());
    }

private:
    static std::vector<double> keep(const double* v, int n) {
        // A missing array becomes an empty vector, which is skipped again when the values are put
        // back.
        return v ? std::vector<double>(v, v + n) : std::vector<double>();
    }
    static void put(const std::vector<double>& v, double* to) {
        if (to && !v.empty()) std::copy(v.begin(), v.end(), to);
    }
    std::vector<double> x_, activity_, dj_, y_;
    std::vector<unsigned char> basis_;
    double objective_;
};

bool lower_infinite(double v) noexcept { return v <= -clp_inf; }
bool upper_infinite(double v) noexcept { return v >= clp_inf; }

// Whether a problem holds magnitudes at which the presolve's and the
// simplex's verdicts lose the problem's scale: a finite bound, side or cost
// of 1e10 or more, a cell times a finite bound of that size, or cells whose
// sizes differ by that factor.
bool near_limits(const ClpSimplex& p) noexcept {
    // Three separate tests share this limit: a value on its own, a cell times its column's bound,
    // and the ratio of the largest to the smallest cell. A cell of 1e6 with a bound of 1e5 gives
    // 1e11 and trips the second although neither is large alone.
    constexpr double limit = 1e10;
    // Infinite bounds count as 0, so an ordinary free column or one-sided row does not make the
    // problem look large.
    const auto finite = [](double v) { return lower_infinite(v) || upper_infinite(v) ? 0.0 : std::fabs(v); };
    for (int i = 0; i < p.numberRows(); ++i)
        if (std::max(finite(p.rowLower()[i]), finite(p.rowUpper()[i])) >= limit) return true;
    const CoinPackedMatrix* a = p.matrix();
    double smallest = COIN_DBL_MAX, largest = 0.0;
    for (int j = 0; j < p.numberColumns(); ++j) {
        const double reach = std::max(finite(p.columnLower()[j]), finite(p.columnUpper()[j]));
        if (reach >= limit || std::fabs(p.objective()[j]) >= limit) return true;
        for (CoinBigIndex k = a->getVectorFirst(j); k < a->getVectorLast(j); ++k) {
            const double v = std::fabs(a->getElements()[k]);
            // A stored zero would set the smallest size to 0 and make the ratio test below true
            // for every matrix.
            if (v == 0.0) continue;
            if (v * reach >= limit) return true;
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    }
    // Written as a product so that nothing is divided by zero. Cells of 1e-4 and 1e7 trip it,
    // since 1e7 is above 1e10 times 1e-4. With no non-zero cell the right side overflows to
    // infinity and the answer is false.
    return largest >= limit * smallest;
}

std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A name of 300 bytes keeps its first 250; shorter ones pass unchanged. The cut applies to the
// names of the output model, not to those in the CLP problem.
std::string cut_name(const std::string& name) { return name.size() > name_limit ? name.substr(0, name_limit) : name; }

// The undone solution of `from` (the problem a later cycle was given) into
// `to` (the reduced problem an earlier cycle returned), which has its sizes.
void move_solution(ClpSimplex& from, ClpSimplex& to) {
    // The lengths come from the target. This is sound because the later cycle's problem was made
    // as a copy of this reduced problem, so both have the same rows and columns in the same order.
    const size_t cols = static_cast<size_t>(to.numberColumns()), rows = static_cast<size_t>(to.numberRows());
    auto copy = [](const double* src, double* dst, size_t n) {
        if (src && dst && n) std::memcpy(dst, src, n * sizeof(double));
    };
    copy(from.primalColumnSolution(), to.primalColumnSolution(), cols);
    copy(from.primalRowSolution(), to.primalRowSolution(), rows);
    copy(from.dualColumnSolution(), to.dualColumnSolution(), cols);
    copy(from.dualRowSolution(), to.dualRowSolution(), rows);
    // The next undo step starts from the target's basis, so there has to be one: without a source
    // basis a fresh one is created.
    if (from.statusArray()) to.copyinStatus(from.statusArray());
    else to.createStatus();
    to.setProblemStatus(from.status());
}

// An LP (integrality left out) decided in exact arithmetic: infeasible,
// optimal (a point; with costs, an optimum), unbounded (with costs), or
// undecided when it does not fit or the limits stop it.
// The model given, whose cells below the presolve's least size (left_out:
// column, row, value in column order) the problem lacks, decided exactly.
bh::math::exact_lp_status exact_verdict(const ClpSimplex& p, work_limits& limits, bool with_costs,
                                        const std::vector<std::tuple<int, int, double>>& left_out) {
    const int cols = p.numberColumns(), rows = p.numberRows();
    // Asked before anything is copied, so a model too large for exact arithmetic costs nothing
    // beyond this test.
    if (!bh::math::exact_lp_fits(cols, rows)) return bh::math::exact_lp_status::undecided;
    const CoinPackedMatrix* a = p.matrix();
    std::vector<int> start(1, 0), index;
    std::vector<double> value;
    // A cursor that moves once through the left-out cells while the columns are visited. It relies
    // on their column order: an entry out of order would block the cursor and the cells after it
    // would be lost.
    size_t next = 0;
    for (int j = 0; j < cols; ++j) {
        for (CoinBigIndex k = a->getVectorFirst(j); k < a->getVectorLast(j); ++k) {
            index.push_back(a->getIndices()[k]);
            value.push_back(a->getElements()[k]);
        }
        // Puts the tiny cells back at the end of their own column. With one left-out cell in
        // column 2, it is appended after the stored cells of column 2, and the next column starts
        // behind it. Row indices within a column are therefore not sorted.
        for (; next < left_out.size() && std::get<0>(left_out[next]) == j; ++next) {
            index.push_back(std::get<1>(left_out[next]));
            value.push_back(std::get<2>(left_out[next]));
        }
        start.push_back(static_cast<int>(index.size()));
    }
    const auto bounds = [](const double* lo, const double* up, int n, std::vector<double>& l, std::vector<double>& u) {
        constexpr double infinite = std::numeric_limits<double>::infinity();
        l.resize(static_cast<size_t>(n)), u.resize(static_cast<size_t>(n));
        // Each at its own infinity: a lower bound at +infinity leaves no value.
        const auto exact_bound = [](double v) { return v >= clp_inf ? infinite : v <= -clp_inf ? -infinite : v; };
        // The exact solver gets real infinities instead of CLP's large numbers, which it would
        // otherwise take as ordinary finite bounds.
        for (int k = 0; k < n; ++k) l[k] = exact_bound(lo[k]), u[k] = exact_bound(up[k]);
    };
    std::vector<double> cl, cu, rl, ru;
    bounds(p.columnLower(), p.columnUpper(), cols, cl, cu);
    bounds(p.rowLower(), p.rowUpper(), rows, rl, ru);
    bh::math::exact_lp_view view{cols, rows, start.data(), index.data(), value.data(),
                                 cl.data(), cu.data(), rl.data(), ru.data(), nullptr};
    // Lives outside the branch because the view holds a bare pointer to its data until the solve
    // has returned. The other vectors are bound by the same rule.
    std::vector<double> cost;
    // An infeasible verdict needs no costs: then "optimal" just means that a feasible point
    // exists. To confirm "unbounded", the costs have to take part.
    if (with_costs) {
        const double sense = p.optimizationDirection() < 0 ? -1.0 : 1.0;
        cost.assign(p.objective(), p.objective() + cols);
        for (double& c : cost) c *= sense;
        view.cost = cost.data();
    }
    // The solver asks the callback whether to stop. A stop gives "undecided", which callers take
    // as no proof in either direction.
    const bh::math::exact_lp_result r = bh::math::solve_exact_lp(view, [&limits] { return limits.reached(); });
    if (r.status == bh::math::exact_lp_status::undecided)
        BH_LOG(bh::logs::info, unit, "PLPS presolve: the model was not decided in exact arithmetic: %s", r.why.c_str());
    return r.status;
}

}  // namespace

result_info::result_info() = default;
result_info::~result_info() {
    // The presolve object works on the two problems through pointers, so it goes before them.
    presolve.reset();
    reduced.reset();
    problem.reset();
}

// Returns a text describing the first offender, costs before cells, or an empty string when there
// is none. The loader uses the text both as the test and as the log message.
std::string beyond_infinity(const bh::lp::lp_model& model, double infinity) {
    const std::shared_ptr<bh::lp::lp_storage>& storage = model.get_storage();
    auto column = [&](size_t j) {
        std::string name = storage ? storage->get_new_var_name(j).to_string() : std::string();
        return "<" + (name.empty() ? "x_" + std::to_string(j) : name) + ">";
    };
    // The smaller of the two sizes keeps the loop inside the cost vector even when a caller has
    // not compared them.
    const size_t cols = std::min(model.get_cols(), model.get_objective_vector().size());
    for (size_t j = 0; j < cols; ++j) {
        const double c = model.get_objective_coef(j);
        // The negated comparison reports a NaN as well.
        if (!(std::fabs(c) < infinity)) return "the objective coefficient " + number_text(c) + " of column " + column(j);
    }
    const auto& a = model.get_constraint_matrix();
    for (size_t j = 0; j < model.get_cols(); ++j)
        for (const auto& c : a.get_column_cells(j))
            if (!(std::fabs(c.value) < infinity))
                return "the cell " + number_text(c.value) + " of row " + std::to_string(c.row) + " and column " +
                       column(j);
    return {};
}

// Same form of answer as the check above, but for values that are finite and still too large.
// Bounds and row sides are looked at first, then products of cells and bounds, since a modest cell
// can lift a modest bound out of reach.
std::string beyond_presolve_reach(const bh::lp::lp_model& model, double infinity) {
    const std::shared_ptr<bh::lp::lp_storage>& storage = model.get_storage();
    auto column = [&](size_t j) {
        std::string name = storage ? storage->get_new_var_name(j).to_string() : std::string();
        return "<" + (name.empty() ? "x_" + std::to_string(j) : name) + ">";
    };
    // A value at or past the infinity is an absent bound and is allowed; only the range between
    // the reach and the infinity is refused.
    const auto beyond = [&](double v) { return std::fabs(v) >= presolve_reach && std::fabs(v) < infinity; };
    for (size_t j = 0; j < model.get_cols(); ++j) {
        const double lo = model.get_lower_limit(j), up = model.get_upper_limit(j);
        if (beyond(lo)) return "the lower bound " + number_text(lo) + " of column " + column(j);
        if (beyond(up)) return "the upper bound " + number_text(up) + " of column " + column(j);
    }
    for (size_t i = 0; i < model.get_rows(); ++i) {
        const double l = model.get_left_border(i), r = model.get_right_border(i);
        if (beyond(l)) return "the left border " + number_text(l) + " of row " + std::to_string(i);
        if (beyond(r)) return "the right border " + number_text(r) + " of row " + std::to_string(i);
    }
    const auto& a = model.get_constraint_matrix();
    for (size_t j = 0; j < model.get_cols(); ++j) {
        const double lo = model.get_lower_limit(j), up = model.get_upper_limit(j);
        // The larger finite bound of the column, with an infinite one counted as 0. Bounds of -8
        // and 3 give 8, so a cell of 100 is judged by 800. A column without finite bounds gives 0
        // and passes with finite cells.
        const double reach = std::max(std::fabs(lo) < infinity ? std::fabs(lo) : 0.0,
                                      std::fabs(up) < infinity ? std::fabs(up) : 0.0);
        for (const auto& c : a.get_column_cells(j))
            if (std::fabs(c.value) * reach >= presolve_reach)
                return "the cell " + number_text(c.value) + " of row " + std::to_string(c.row) + " times the bound " +
                       number_text(reach) + " of column " + column(j);
    }
    return {};
}

plps_wrapper::plps_wrapper() = default;

plps_wrapper::~plps_wrapper() {
    builder_.reset();
    results_.clear();
    problem_.reset();
    presolved_model_.reset();
    input_model_.reset();
}

// Frees the loaded problem once it has been presolved. The postsolve does not need it, as it works
// from the copy made by the run; another run, however, fails until a model is loaded again.
void plps_wrapper::release_builder() noexcept { builder_.reset(); }

// Checks first, then fills: each test below guards something the filling code takes for granted. A
// false return covers real faults as well as a model that is merely too large to presolve, so a
// caller should not treat it as a broken model. The filled builder is what a later run copies.
bool plps_wrapper::load_from_lp_model(const std::shared_ptr<bh::lp::lp_model>& model) {
    if (!model) {
        BH_LOG(bh::logs::error, unit, "Empty LP model for PLPS wrapper");
        return false;
    }
    input_model_ = model;
    if (builder_) BH_LOG(bh::logs::warning, unit, "Previous problem builder will be destroyed.");
    // The old problem goes before the memory test, so the two are not held at once.
    builder_.reset();
    const bh::lp::lp_model& m = *model;
    const std::shared_ptr<bh::lp::lp_storage>& storage = m.get_storage();
    const size_t cols = m.get_cols(), rows = m.get_rows(), cells = m.get_cells();
    // Column-major arrays, bounds, sides, objective and names of the builder.
    const size_t bytes = cells * (sizeof(double) + sizeof(int)) * 2 + cols * (5 * sizeof(double) + 64) +
                         rows * (4 * sizeof(double) + 64);
    // An estimate tested up front, so that a large model fails here with a message and not halfway
    // through filling. With 8-byte doubles and 4-byte ints, 1000 cells, 10 columns and 10 rows ask
    // for 24000 + 1040 + 960 = 26000 bytes.
    if (!bh::sys::can_reserve(bytes)) {
        BH_LOG(bh::logs::error, unit, "Unable to allocate ProblemBuilder< double >");
        return false;
    }
    try {
        builder_ = std::make_unique<ClpSimplex>();
    } catch (const std::bad_alloc&) {
        builder_.reset();
    }
    if (!builder_) {
        BH_LOG(bh::logs::error, unit, "Unable to allocate ProblemBuilder< double >");
        return false;
    }
    builder_->setLogLevel(0);
    const std::string& model_name = m.get_model_name();
    // The suffix ends up on the output model too, since it takes this same name.
    problem_name_ = model_name.empty() ? std::string("plps_model") : model_name + "_presolved";
    objective_name_ = m.get_objective_name();
    maximization_ = m.get_maximization();
    if (cols == 0 || rows == 0 || cells == 0) {
        BH_LOG(bh::logs::error, unit, "Input LP model is empty: rows = %d; cols = %d; non-zero cells = %d",
               static_cast<int>(rows), static_cast<int>(cols), static_cast<int>(cells));
        return false;
    }
    // Has to come before the filling loop, which reads one cost for each column.
    if (m.get_objective_vector().size() != cols) {
        BH_LOG(bh::logs::error, unit, "Input LP model is invalid: cols (%d) != obj coefs (%d)", static_cast<int>(cols),
               static_cast<int>(m.get_objective_vector().size()));
        return false;
    }
    if (const std::string what = beyond_infinity(m, infinity_); !what.empty()) {
        BH_LOG(bh::logs::error, unit, "Input LP model is invalid: %s reaches the infinity (%g)", what.c_str(), infinity_);
        return false;
    }
    if (const std::string what = beyond_presolve_reach(m, infinity_); !what.empty()) {
        // Not a fault: the caller goes on with the model as it is.
        BH_LOG(bh::logs::notice, unit,
               "PLPS presolve is skipped for model <%s>: %s reaches %g, beyond what the presolve takes",
               model_name.c_str(), what.c_str(), presolve_reach);
        return false;
    }
    const presolve_settings settings = read_presolve_settings();
    feasibility_tolerance_ = settings.feasibility_tolerance;
    // CLP is set up to minimise in both cases: maximising 3x is loaded as minimising -3x. The same
    // sign is applied again when a model is built from a problem, which brings back 3.
    const double sign = maximization_ ? -1.0 : 1.0;
    // Cells of an earlier model must not leak into the exact check of this one.
    left_out_cells_.clear();
    try {
        std::vector<CoinBigIndex> start(cols + 1, 0);
        std::vector<int> index;
        std::vector<double> value;
        index.reserve(cells);
        value.reserve(cells);
        std::vector<double> lower(cols), upper(cols), objective(cols), left(rows), right(rows);
        std::vector<std::string> col_names(cols), row_names(rows);
        const auto& a = m.get_constraint_matrix();
        for (size_t j = 0; j < cols; ++j) {
            for (const auto& c : a.get_column_cells(j)) {
                // With a limit of 1e-10, a cell of 1e-12 is left out of the problem but noted, so
                // that the exact check can still judge the full model. An exact zero is dropped
                // without a note because it changes nothing.
                if (std::fabs(c.value) < settings.min_abs_coeff) {
                    if (c.value != 0.0) left_out_cells_.emplace_back(static_cast<int>(j), static_cast<int>(c.row), c.value);
                    continue;
                }
                index.push_back(static_cast<int>(c.row));
                value.push_back(c.value);
            }
            // Taken from what was really stored, not from the model's cell count, so left-out
            // cells leave no gaps. A column with no cells left starts and ends at the same
            // position.
            start[j + 1] = static_cast<CoinBigIndex>(index.size());
            lower[j] = to_clp(m.get_lower_limit(j), infinity_);
            upper[j] = to_clp(m.get_upper_limit(j), infinity_);
            objective[j] = sign * m.get_objective_coef(j);
            std::string name = storage ? storage->get_new_var_name(j).to_string() : std::string();
            // Columns get a stand-by name from their index, such as x_3. Unnamed rows keep an
            // empty name.
            col_names[j] = name.empty() ? "x_" + std::to_string(j) : std::move(name);
        }
        // Each side is finite or not by its own border, whatever the row's
        // type says: a ranged row keeps both.
        for (size_t i = 0; i < rows; ++i) {
            left[i] = to_clp(m.get_left_border(i), infinity_);
            right[i] = to_clp(m.get_right_border(i), infinity_);
            if (storage) row_names[i] = storage->get_new_row_name(i).to_string();
        }
        // CLP copies the arrays, so the local vectors may go out of scope afterwards. Integer
        // marks, names and the offset follow the load because they refer to the columns and rows
        // it sets up.
        builder_->loadProblem(static_cast<int>(cols), static_cast<int>(rows), start.data(), index.data(),
                              value.data(), lower.data(), upper.data(), objective.data(), left.data(), right.data());
        for (size_t j = 0; j < cols; ++j) {
            const bh::lp::var_type t = m.get_var_type(j);
            if (t == bh::lp::var_type::integer || t == bh::lp::var_type::binary) builder_->setInteger(static_cast<int>(j));
        }
        builder_->copyNames(row_names, col_names);
        builder_->setStrParam(ClpProbName, problem_name_);
        // CLP subtracts its offset from c'x.
        builder_->setObjectiveOffset(-sign * m.get_objective_offset());
    } catch (const std::bad_alloc&) {
        // Drops the half-filled problem, so that a run cannot start from it.
        builder_.reset();
        BH_LOG(bh::logs::error, unit, "Unable to allocate ProblemBuilder< double >");
        return false;
    }
    BH_LOG(bh::logs::info, unit, "Problem builder : filled from LP model <%s>", model_name.c_str());
    return true;
}

// Fills the slot with an empty presolve object and a private copy of the problem. On failure the
// slot may hold an incomplete record; the callers then give up and do not use it.
bool plps_wrapper::create_result_info(std::shared_ptr<result_info>& slot, const ClpSimplex& problem) {
    try {
        slot = std::make_shared<result_info>();
    } catch (const std::bad_alloc&) {
        slot.reset();
    }
    if (!slot) {
        BH_LOG(bh::logs::error, unit, "Unable to create new presolve result info");
        return false;
    }
    try {
        slot->presolve = std::make_unique<ClpPresolve>();
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Unable to create new presolve result struct");
        return false;
    }
    try {
        // The postsolve writes its solution into this copy, which leaves the cycle's input free to
        // serve as the reference for the feasibility check.
        slot->problem = std::make_unique<ClpSimplex>(problem);
        slot->problem->setLogLevel(0);
    } catch (const std::bad_alloc&) {
        slot->problem.reset();
        BH_LOG(bh::logs::error, unit, "Unable to create new problem for result_info");
        return false;
    }
    return true;
}

// Returns a model to solve, or null together with a verdict, a timeout or a logged failure. The
// cycles run first; a verdict they end on is then tested in exact arithmetic and against the size
// of the numbers before it is reported. Everything from an earlier run is cleared at the start, so
// the method can be called again on the same loaded problem.
std::shared_ptr<bh::lp::lp_model> plps_wrapper::run_presolver() {
    results_.clear();
    verdict_ = bh::result_status::unknown;
    undecided_ = false;
    kept_as_is_ = false;
    presolved_model_.reset();
    problem_.reset();
    try {
        // The loaded problem stays untouched, and the copy is kept as the reference that the
        // postsolve checks against.
        if (builder_) problem_ = std::make_unique<ClpSimplex>(*builder_);
    } catch (const std::bad_alloc&) {
        problem_.reset();
    }
    if (!problem_) {
        BH_LOG(bh::logs::error, unit, "Unable to create new input problem");
        return nullptr;
    }
    problem_->setLogLevel(0);
    const presolve_settings settings = read_presolve_settings();
    feasibility_tolerance_ = settings.feasibility_tolerance;
    limits_ = work_limits{};
    // The earlier deadline wins: the caller's or the one from the time limit parameter, counted
    // from now.
    limits_.deadline = std::min(deadline_, deadline_after(settings.time_limit));
    postsolving_ = false;
    const int64_t cycles = read_int(params::presolve_cycles);
    const double threshold = read_double(params::cycle_threshold);
    // Points at the input of the next cycle: the copy above for the first one, the last record's
    // reduced problem afterwards. The records in the result list keep that problem alive.
    const ClpSimplex* current = problem_.get();
    int step = 0;
    while (step < cycles) {
        // CLP's presolve cannot be interrupted: the limits are seen between cycles.
        if (limits_.reached()) {
            BH_LOG(bh::logs::info, unit, "PLPS presolving stopped by %s before step %d", limits_.cause_name(), step + 1);
            break;
        }
        std::shared_ptr<result_info> record;
        if (!create_result_info(record, *current)) return nullptr;
        // Stored before the outcome is known, because the verdict of a failed cycle is read from
        // the last record after the loop.
        results_.push_back(record);
        ++step;
        bool ok = presolve_and_solve(*record, settings, step);
        // A verdict that did not come from the bounds alone is questioned before it is believed.
        // One that did is passed on to the tests after the loop.
        if (!ok && !record->by_bounds && record->status != presolve_status::unchanged &&
            record->status != presolve_status::reduced) {
            if (!settle_verdict(record, *current, settings, step)) return nullptr;
            // Settling may have swapped in another record. The list must hold that one, or the
            // next cycle and the postsolve would work from a discarded result.
            results_.back() = record;
            ok = record->status == presolve_status::unchanged || record->status == presolve_status::reduced;
        }
        const double change = cycle_change(counts_of(current), counts_of(record->reduced.get()));
        if (!next_cycle(threshold, change, ok)) break;
        current = record->reduced.get();
        // A problem without rows or columns has nothing left to reduce.
        if (!current || current->numberRows() == 0 || current->numberColumns() == 0) break;
    }
    BH_LOG(bh::logs::info, unit, "PLPS presolving is finished: steps(cycles) = %zd", results_.size());
    if (results_.empty()) {
        // Stopped before anything was presolved: the caller goes on with its
        // model as it is, or answers the time limit.
        verdict_ = bh::result_status::timeout;
        const std::string name = input_model_ ? input_model_->get_model_name() : std::string();
        BH_LOG(bh::logs::notice, unit, "PLPS presolve: model <%s> is not presolved: stopped by %s", name.c_str(),
               limits_.cause_name());
        return nullptr;
    }
    if (!results_.back()) return nullptr;
    const result_info& last = *results_.back();
    // An infeasible or unbounded verdict of an LP is the model's own only
    // when it holds in exact arithmetic; a small one is decided so.
    bool proven = false;
    const bool infeasible = last.status == presolve_status::infeasible;
    // The exact check covers LPs only: it ignores integrality, and the LP's answer need not be the
    // integer model's. The costs take part only when "unbounded" is in question.
    if ((infeasible || last.status == presolve_status::unbounded) && !has_integer_column(*problem_)) {
        const bh::math::exact_lp_status exact = exact_verdict(*problem_, limits_, !infeasible, left_out_cells_);
        const bh::math::exact_lp_status same =
            infeasible ? bh::math::exact_lp_status::infeasible : bh::math::exact_lp_status::unbounded;
        const char* word = infeasible ? "infeasible" : "unbounded";
        const std::string name = input_model_ ? input_model_->get_model_name() : std::string();
        // Just the matching status counts as proof. Undecided falls through to the magnitude test
        // below, while a different status overturns the verdict.
        if (exact == same) {
            BH_LOG(bh::logs::info, unit, "PLPS presolve: model <%s> is %s in exact arithmetic too", name.c_str(), word);
            proven = true;
        } else if (exact != bh::math::exact_lp_status::undecided) {
            BH_LOG(bh::logs::notice, unit,
                   "PLPS presolve: model <%s> is %s in exact arithmetic, where its verdict <%s> does not hold: the "
                   "model is kept as it is",
                   name.c_str(), infeasible ? "feasible" : bh::math::exact_lp_status_name(exact), word);
            // With no records there is nothing to undo, and the postsolve would refuse such a run.
            // The flag tells the caller that the model returned is not a reduced one.
            results_.clear();
            kept_as_is_ = true;
            presolved_model_ = get_lp_model_from_problem(*problem_);
            return presolved_model_;
        }
    }
    // A verdict proven above skips this test, so large numbers alone do not discard a proven
    // answer. A reduced or unchanged result is not a verdict and passes by as well.
    if (!proven && last.status != presolve_status::unchanged && last.status != presolve_status::reduced &&
        near_limits(*problem_)) {
        // Nothing proves it at such magnitudes: the model is kept as it is.
        const std::string name = input_model_ ? input_model_->get_model_name() : std::string();
        BH_LOG(bh::logs::notice, unit,
               "PLPS presolve: model <%s> is near the solver library's limits, where its verdict <%s> is not proven: "
               "the model is kept as it is",
               name.c_str(), last.status == presolve_status::unbounded ? "unbounded"
                             : last.status == presolve_status::infeasible ? "infeasible"
                                                                          : "infeasible or unbounded");
        results_.clear();
        kept_as_is_ = true;
        presolved_model_ = get_lp_model_from_problem(*problem_);
        return presolved_model_;
    }
    if (last.status != presolve_status::unchanged && last.status != presolve_status::reduced) {
        // A verdict, not a model: the caller answers it or falls back.
        // "Infeasible or unbounded" proves neither: no verdict is claimed.
        verdict_ = last.status == presolve_status::unbounded    ? bh::result_status::unbounded
                   : last.status == presolve_status::infeasible ? bh::result_status::infeasible
                                                                : bh::result_status::unknown;
        // Separates "decided to be one of the two" from an unknown left by an ordinary run.
        undecided_ = verdict_ == bh::result_status::unknown;
        const char* word = last.status == presolve_status::unbounded ? "unbounded"
                           : last.status == presolve_status::infeasible ? "infeasible"
                                                                        : "infeasible or unbounded";
        const std::string name = input_model_ ? input_model_->get_model_name() : std::string();
        BH_LOG(bh::logs::notice, unit, "PLPS presolve: model <%s> is %s", name.c_str(), word);
        return nullptr;
    }
    // The model comes from the last cycle only, so its solution has to go back through all the
    // records in reverse. The result stays null if no model could be built.
    if (last.reduced) presolved_model_ = get_lp_model_from_problem(*last.reduced);
    return presolved_model_;
}

// Builds a store and a model from it in two stages: names, bounds, costs and row borders first,
// then the cells. Used for the reduced problem and for an input that is kept as it is. Null means
// the problem was empty or nameless, memory ran out, or the final rebuild failed.
std::shared_ptr<bh::lp::lp_model> plps_wrapper::get_lp_model_from_problem(const ClpSimplex& problem) {
    const size_t cols = static_cast<size_t>(problem.numberColumns());
    const size_t rows = static_cast<size_t>(problem.numberRows());
    const size_t nonzeros = static_cast<size_t>(problem.getNumElements());
    if (cols == 0 || rows == 0) {
        BH_LOG(bh::logs::error, unit, "Input problem (%s) is empty", problem_name_.c_str());
        return nullptr;
    }
    std::shared_ptr<bh::lp::lp_model> model;
    try {
        model = std::make_shared<bh::lp::lp_model>();
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Unable to create optimized LP model in <%s>!", "PLPS wrapper");
        return nullptr;
    }
    // The new store and the model built from it: records, cells twice, vectors.
    const size_t bytes = cols * (sizeof(bh::lp::column_info) + 6 * sizeof(double)) +
                         rows * (sizeof(bh::lp::row_info) + 4 * sizeof(double) + sizeof(size_t)) +
                         nonzeros * (sizeof(bh::lp::lp_storage::cell_type) + 4 * sizeof(double));
    std::shared_ptr<bh::lp::lp_storage> storage;
    try {
        // A refused estimate and a failed allocation both leave the store empty and share the
        // message below.
        if (bh::sys::can_reserve(bytes)) storage = std::make_shared<bh::lp::lp_storage>();
    } catch (const std::bad_alloc&) {
        storage.reset();
    }
    if (!storage) {
        BH_LOG(bh::logs::error, unit, "Unable to create LP storage");
        return nullptr;
    }
    const double sign = maximization_ ? -1.0 : 1.0;
    storage->set_model_name(problem_name_);
    storage->set_objective_name(objective_name_);
    storage->set_file_name("plps");
    storage->set_maximization(maximization_);
    // Undoes the sign of the loader. An offset of 5 is held by CLP as -5 when minimising and as 5
    // when maximising; both give 5 again here.
    storage->set_objective_offset(-sign * problem.objectiveOffset());
    const std::vector<std::string>* col_names = problem.columnNames();
    const std::vector<std::string>* row_names = problem.rowNames();
    // The names are read by index further down, so a problem loaded without them cannot be turned
    // into a model.
    if (problem.lengthNames() == 0 || !col_names || !row_names || col_names->empty() || row_names->empty() ||
        !problem.objective()) {
        BH_LOG(bh::logs::error, unit, "Input problem <%s> is empty", problem_name_.c_str());
        return nullptr;
    }
    if (col_names->size() < cols || row_names->size() < rows) {
        BH_LOG(bh::logs::error, unit,
               "Input problem: variable names count(%zd) < column count(%zd)  or row(constraint) names count(%zd) < "
               "row count(%zd)",
               col_names->size(), cols, row_names->size(), rows);
        return nullptr;
    }
    // The library holds the objective as an array of the model's column
    // count and keeps no count of its own: there is no second count to hold
    // against the columns ("objective coefficients count ... != column count").
    try {
        storage->reserve_columns(cols);
        storage->reserve_rows(rows);
        const double* lower = problem.columnLower();
        const double* upper = problem.columnUpper();
        const double* objective = problem.objective();
        size_t integers = 0;
        for (size_t j = 0; j < cols; ++j) {
            const size_t k = storage->add_var(bh::name_string(cut_name((*col_names)[j])));
            const double lo = lower_infinite(lower[j]) ? -bh::lp::lp_inf : lower[j];
            const double up = upper_infinite(upper[j]) ? bh::lp::lp_inf : upper[j];
            storage->set_var_bound_info(k, lo, up);
            if (problem.isInteger(static_cast<int>(j))) {
                ++integers;
                // The bounds must be exactly 0 and 1. An integer column the presolve has fixed at
                // 0 is stored as a general integer, not as binary.
                if (lo == 0.0 && up == 1.0) storage->set_var_as_binary(k);
                else storage->set_var_as_integer(k);
            }
            storage->add_objective_item(k, sign * objective[j]);
        }
        // Comes after the loop, when each column has delivered its cost, zeros included.
        storage->update_objective_size(cols);
        const size_t stored_int = storage->calc_vars_by_type_count(bh::lp::var_type::binary) +
                                  storage->calc_vars_by_type_count(bh::lp::var_type::integer);
        // A mismatch is only logged; the model is still built.
        if (stored_int != integers)
            BH_LOG(bh::logs::warning, unit, "Integer variables(%d) in LP storage != Integer variables(%d) in Problem",
                   static_cast<int>(stored_int), static_cast<int>(integers));
        const size_t stored_real = storage->calc_vars_by_type_count(bh::lp::var_type::floating);
        if (stored_real != cols - integers)
            BH_LOG(bh::logs::warning, unit,
                   "Double(REAL) variables(%d) in LP storage != Double(REAL) variables(%d) in Problem",
                   static_cast<int>(stored_real), static_cast<int>(cols - integers));

        // Free rows are dropped; the others keep their borders.
        const double* left = problem.rowLower();
        const double* right = problem.rowUpper();
        // Maps rows of the problem to rows of the store. If the second of three rows is free, the
        // map reads 0, no index, 1, and the cells of the dropped row are skipped by it later.
        std::vector<size_t> row_map(rows, bh::lp::no_index);
        size_t kept = 0;
        for (size_t i = 0; i < rows; ++i) {
            if (lower_infinite(left[i]) && upper_infinite(right[i])) continue;
            const size_t r = storage->add_row_info(bh::lp::ineq_type::unknown,
                                                   bh::name_string(cut_name((*row_names)[i])));
            storage->set_row_borders(r, lower_infinite(left[i]) ? -bh::lp::lp_inf : left[i],
                                     upper_infinite(right[i]) ? bh::lp::lp_inf : right[i]);
            row_map[i] = r;
            ++kept;
        }
        if (kept < rows)
            BH_LOG(bh::logs::info, unit, "PLPS output model: dropped <%d> non-constraining rows (redundant/free) of <%d>",
                   static_cast<int>(rows - kept), static_cast<int>(rows));
        // Rows that constrain nothing are not kept for form's sake, so a problem made up of free
        // rows alone counts as empty.
        if (kept == 0) {
            BH_LOG(bh::logs::error, unit, "Input problem (%s) is empty", problem_name_.c_str());
            return nullptr;
        }
        // The rows were added with an unknown type; it can be derived only now that their borders
        // are set.
        storage->create_ineq_type_by_borders();

        // A placeholder cell lets the model be made from the store; the real
        // cells follow.
        storage->add_cell(0, 0, 1.0);
        storage->validate_data();
        model->init_from_storage(storage, false);
        // The placeholder is removed from the model and from the store, since both received it.
        // Left in either, it would add a false 1 to the first row and column.
        model->clear_constraint_matrix();
        storage->clear_cells();
        // An upper limit for the reserve: cells of dropped rows are counted here but not loaded.
        model->set_initial_constraint_cell_count(nonzeros);
        storage->reserve_cells(nonzeros);
        const CoinPackedMatrix* a = problem.matrix();
        const double* element = a->getElements();
        const int* index = a->getIndices();
        const CoinBigIndex* start = a->getVectorStarts();
        const int* length = a->getVectorLengths();
        for (size_t j = 0; j < cols; ++j) {
            // Walks by start and length, since a packed matrix may have unused room between its
            // columns.
            for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
                const size_t r = row_map[static_cast<size_t>(index[k])];
                if (r == bh::lp::no_index) continue;
                model->load_cell_to_constraint_matrix(r, j, element[k]);
                storage->add_cell(r, j, element[k]);
            }
        }
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Unable to create LP storage");
        return nullptr;
    }
    if (!model->rebuild_constraint_matrix_mesh()) {
        BH_LOG(bh::logs::warning, unit, "Error in rebuild constraint matrix mesh from model <%s>",
               problem_name_.c_str());
        return nullptr;
    }
    return model;
}

// A solver hands back just the column values, while the undo steps also want row activities, duals
// and a basis. This gets them by running the simplex from the given point. The caller has already
// checked that the point has one value per column.
void plps_wrapper::recover_basis(ClpSimplex& reduced, const bh::math::vec_t<double>& x) {
    const int cols = reduced.numberColumns();
    reduced.setLogLevel(0);
    if (cols == 0) return;
    reduced.setColSolution(x.data());
    // Without a simplex run the given values stay as they are and only the presence of a basis is
    // ensured.
    if (limits_.reached() || !simplex_takes(reduced)) {
        // The postsolve then works from the basis the reduced problem has.
        if (!reduced.statusArray()) reduced.createStatus();
        return;
    }
    const limits_scope scope(reduced, limits_);
    // Declared after the point is set, because it rounds that point. The true bounds return on
    // leaving, before the undo begins.
    const integers_held held(reduced);
    if (held.any()) {
        // Integer columns at their rounded values, the LP solved.
        reduced.dual();
        return;
    }
    // A values pass from the given point ends on a basic solution.
    reduced.primal(1);
    // The values pass may end off its vertex; a warm primal from its basis
    // puts the basic values back on the bounds. Where the values pass's point
    // is feasible, a worse point the warm primal ends on (or no optimum) is
    // none: the values pass's stays.
    if (limits_.reached()) return;
    // Refreshes the infeasibility count, which is read on the next line to decide whether the
    // point is worth defending.
    reduced.checkSolution();
    const bool feasible = reduced.numberPrimalInfeasibilities() == 0;
    const kept_solution passed(reduced);
    reduced.primal();
    // If the values pass ended infeasible, there is nothing better to return to and the second
    // run's result stays, whatever its status.
    if (feasible && (reduced.status() != 0 || limits_.reached() || passed.beats(reduced))) passed.restore(reduced);
}

// Solves a copy as an LP and returns CLP's status: 0 optimal, 1 infeasible, 2 unbounded, or -1 for
// no answer. Without costs, 0 means no more than "has a feasible point". An infeasible relaxation
// also rules out the integer problem, but a feasible one does not prove that an integer point
// exists.
int plps_wrapper::relaxation_status(const ClpSimplex& problem, bool costs) {
    // Large costs matter only if they are used; a pure feasibility run sets them to zero and may
    // go ahead.
    if (limits_.reached() || (costs && !simplex_takes(problem))) return -1;
    std::unique_ptr<ClpSimplex> copy;
    try {
        copy = std::make_unique<ClpSimplex>(problem);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    copy->setLogLevel(0);
    if (!costs) {
        double* c = copy->objective();
        std::fill(c, c + copy->numberColumns(), 0.0);
    }
    const limits_scope scope(*copy, limits_);
    // The primal simplex reports unbounded only from a feasible point.
    copy->primal();
    const int status = copy->status();
    // A stop by the limits, an iteration limit or numerical trouble gives other codes, which all
    // become "no answer".
    return status == 0 || status == 1 || status == 2 ? status : -1;
}

// Rewrites the record's status, or replaces the record, until the verdict is one that can be
// defended. False means that memory ran out and the run has to be given up; a changed verdict is
// still a true return.
bool plps_wrapper::settle_verdict(std::shared_ptr<result_info>& record, const ClpSimplex& input,
                                  const presolve_settings& settings, int step) {
    if (settings.dual_step) {
        // CLP's dual step also reports feasible bounded problems as infeasible
        // or unbounded: the cycle once more without it.
        BH_LOG(bh::logs::info, unit, "PLPS presolve: the verdict of step %d is checked without dual reductions", step);
        std::shared_ptr<result_info> again;
        if (!create_result_info(again, input)) return false;
        // A copy of the settings, so that the later cycles still run with the dual step.
        presolve_settings primal = settings;
        primal.dual_step = false;
        presolve_and_solve(*again, primal, step);
        // The two runs disagree here. If the first said "unbounded" and the relaxation of the
        // second run's LP is unbounded too, the verdict stands. If the relaxation has an optimum
        // or gives no answer, the second run's reduced problem is used instead.
        if (again->status == presolve_status::unchanged || again->status == presolve_status::reduced) {
            // The dual step's verdict alone: the relaxation of the problem
            // without the dual step's reductions settles it, else its model stays.
            const bool lp = !has_integer_column(*again->reduced);
            // Costs are brought in only where "unbounded" could be confirmed: not after an
            // infeasible verdict, and not with integer columns, where an unbounded relaxation is
            // not accepted as proof.
            const bool unbounded = record->status != presolve_status::infeasible && lp;
            const int found = relaxation_status(*again->reduced, unbounded);
            if (found == 1) record->status = presolve_status::infeasible;
            else if (found == 2 && unbounded) record->status = presolve_status::unbounded;
            else record = std::move(again);
            return true;
        }
        // Both runs ended in a verdict. The one reached without the dual step is carried on to the
        // check below.
        record = std::move(again);
    }
    if (record->status != presolve_status::unbounded && record->status != presolve_status::infeasible_or_unbounded)
        return true;
    // CLP's presolve reports a problem without a finite optimum as unbounded
    // whether or not it has a feasible point: the rows tell. Without the costs
    // the simplex cannot take an unbounded problem for an infeasible one.
    const int found = relaxation_status(input, false);
    // A feasible relaxation confirms "unbounded" for an LP. With integer columns, or without an
    // answer, both possibilities stay open.
    if (found == 1) record->status = presolve_status::infeasible;
    else if (found == 0 && !has_integer_column(input)) record->status = presolve_status::unbounded;
    else record->status = presolve_status::infeasible_or_unbounded;
    return true;
}

// Moves an undone solution to an optimum of its cycle's problem. True means that it was moved;
// false means that it was optimal already, could not be treated, or was put back.
bool plps_wrapper::clean_up(ClpSimplex& problem) {
    if (limits_.reached() || !simplex_takes(problem)) return false;
    problem.setLogLevel(0);
    const limits_scope scope(problem, limits_);
    const integers_held held(problem);
    problem.checkSolution();
    // Feasible for the primal and for the dual means optimal, so the simplex is not started and
    // the point stays exactly as undone.
    if (problem.numberPrimalInfeasibilities() == 0 && problem.numberDualInfeasibilities() == 0) return false;
    // The undone point and basis, kept in case the simplex ends elsewhere than
    // at an optimum, or, from a feasible point, at a worse one.
    const bool feasible = problem.numberPrimalInfeasibilities() == 0;
    const kept_solution undone(problem);
    problem.primal(1);
    // From an infeasible point an optimum is accepted whatever its objective, since a lower
    // objective outside the bounds says nothing.
    if (problem.status() == 0 && !limits_.reached() && !(feasible && undone.beats(problem))) return true;
    undone.restore(problem);
    return false;
}

// False only when the simplex finds the problem unbounded. True also covers the cases that could
// not be checked, so it is the absence of a counterproof and not a certificate.
bool plps_wrapper::proves_optimum(ClpSimplex& problem) {
    if (has_integer_column(problem) || limits_.reached() || !simplex_takes(problem)) return true;
    std::unique_ptr<ClpSimplex> copy;
    try {
        copy = std::make_unique<ClpSimplex>(problem);
    } catch (const std::bad_alloc&) {
        return true;
    }
    copy->setLogLevel(0);
    const limits_scope scope(*copy, limits_);
    copy->primal();
    if (copy->status() == 2) return false;
    // The optimum replaces the undone point, values and row activities together. The caller must
    // therefore read the solution after this call, not before it.
    if (copy->status() == 0 && !limits_.reached()) {
        const int cols = problem.numberColumns(), rows = problem.numberRows();
        std::copy(copy->primalColumnSolution(), copy->primalColumnSolution() + cols, problem.primalColumnSolution());
        std::copy(copy->primalRowSolution(), copy->primalRowSolution() + rows, problem.primalRowSolution());
    }
    return true;
}

// Tests an undone point against the input of its cycle. It uses the input's own bounds, sides and
// matrix, so an error in the undone problem's stored activities cannot hide a violation.
bool plps_wrapper::within_input(const ClpSimplex& input, const ClpSimplex& undone, double tolerance) {
    const int cols = input.numberColumns(), rows = input.numberRows();
    if (undone.numberColumns() != cols || undone.numberRows() != rows) return false;
    const double* x = undone.primalColumnSolution();
    if (!x) return false;
    auto beyond = [tolerance](double v, double low, double high) {
        // The tolerance is relative above 1 and absolute below: with 1e-6, a lower bound of 1000
        // admits values down to 999.999, and a lower bound of 0 admits down to -1e-6.
        if (!lower_infinite(low) && v < low - tolerance * std::max(1.0, std::fabs(low))) return true;
        if (!upper_infinite(high) && v > high + tolerance * std::max(1.0, std::fabs(high))) return true;
        // A NaN slips through both comparisons, and an infinite value slips through on a free
        // column; this catches them.
        return !std::isfinite(v);
    };
    for (int j = 0; j < cols; ++j)
        if (beyond(x[j], input.columnLower()[j], input.columnUpper()[j])) return false;
    std::vector<double> activity(static_cast<size_t>(rows), 0.0);
    // Row activities are computed afresh from the column values.
    input.matrix()->times(x, activity.data());
    for (int i = 0; i < rows; ++i)
        if (beyond(activity[static_cast<size_t>(i)], input.rowLower()[i], input.rowUpper()[i])) return false;
    return true;
}

// Takes a solution of the last reduced model back through the cycles and stores it in the input
// model. The solution is stored even if it fails the checks; the return value tells whether it may
// be used.
bool plps_wrapper::run_postsolver(const bh::lp::lp_solution& solution) {
    limits_ = work_limits{};
    // The time limit parameter of the presolve run does not apply here, only the wrapper's own
    // deadline.
    limits_.deadline = deadline_;
    postsolving_ = true;
    const bh::math::vec_t<double>& x = solution.get_full_x();
    if (results_.empty()) {
        BH_LOG(bh::logs::warning, unit, "PLPS result list is empty.");
        return false;
    }
    const size_t n = results_.size();
    // The records are all checked before the first one is changed, so a bad one does not leave a
    // half-undone chain.
    for (size_t k = n; k-- > 0;) {
        const std::shared_ptr<result_info>& record = results_[k];
        if (!record || !record->presolve || !record->reduced || !record->problem) {
            BH_LOG(bh::logs::error, unit, "Presolve result is invalid! (index = %zd)", k);
            return false;
        }
    }
    ClpSimplex& last = *results_.back()->reduced;
    // A size mismatch means that the solution belongs to another model; loading it would read past
    // its end.
    if (x.size() != static_cast<size_t>(last.numberColumns()) || !problem_ || !input_model_) {
        BH_LOG(bh::logs::error, unit, "Presolve result is invalid! (index = %zd)", n - 1);
        return false;
    }
    bool holds = false;
    try {
        recover_basis(last, x);
        // Last cycle first, as each undo yields the solution of the reduced problem before it.
        // With three cycles the order is 2, 1, 0: step 2 starts from the recovered basis, and step
        // 1 takes over the solution that step 2 left in its problem.
        for (size_t k = n; k-- > 0;) {
            result_info& record = *results_[k];
            if (k + 1 < n) move_solution(*results_[k + 1]->problem, *record.reduced);
            record.presolve->postsolve(true);
            // CLP's dual step may have fixed a column at the bound its cost
            // rejects; the undone point is then feasible but not optimal.
            if (clean_up(*record.problem))
                BH_LOG(bh::logs::info, unit, "PLPS postsolve: the undone solution of step %d was moved to an optimum",
                       static_cast<int>(k));
            // The first cycle was given the original copy, a later one the reduced problem of the
            // cycle before it.
            const ClpSimplex& input = k == 0 ? *problem_ : *results_[k - 1]->reduced;
            // Overwritten in each pass, so the result that counts is that of cycle 0, measured
            // against the original problem. Violations in the later cycles are just logged.
            holds = within_input(input, *record.problem, feasibility_tolerance_);
            if (!holds)
                BH_LOG(bh::logs::warning, unit,
                       "Postsolve feasibility check reported a violation (step %d, interim solution size = %zd); "
                       "keeping reconstructed solution for host verification.",
                       static_cast<int>(k), static_cast<size_t>(record.reduced->numberColumns()));
        }
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory out exception occurred! Please assign more memory");
        return false;
    }
    ClpSimplex& first = *results_.front()->problem;
    // Asked only for a point that passed the feasibility check. It may exchange the point for an
    // optimum, so it stands before the values are copied below.
    if (holds && !proves_optimum(first)) {
        BH_LOG(bh::logs::warning, unit,
               "PLPS postsolve: the undone solution of model <%s> is no optimum (the model has none)",
               input_model_->get_model_name().c_str());
        holds = false;
    }
    const size_t cols = static_cast<size_t>(first.numberColumns());
    bh::lp::lp_solution full;
    full.init(cols);
    const double* values = first.primalColumnSolution();
    for (size_t j = 0; j < cols; ++j) full.set_x(j, values[j]);
    full.set_valid(false);
    input_model_->set_solution(full, true);

    // The objective of the untouched problem at the postsolved point.
    double h = -problem_->objectiveOffset();
    const double* c = problem_->objective();
    for (size_t j = 0; j < cols && j < static_cast<size_t>(problem_->numberColumns()); ++j) h += c[j] * values[j];
    if (maximization_) h = -h;
    const double l = input_model_->get_objective_value();
    // The allowed difference is relative: 1e-5 for an objective of 1000, and none at all for 0.
    const double m = std::fabs(h * 1e-8);
    // Written so that a NaN on either side is reported too. A difference is a warning and does not
    // change the result.
    if (!(h - m <= l && l <= h + m))
        BH_LOG(bh::logs::warning, unit, "Objective value in PLPS problem (%f) != objective value in LP model (%f)", h, l);
    if (limits_.cause != 0)
        BH_LOG(bh::logs::warning, unit, "PLPS postsolve stopped by %s: the solution of model <%s> may be off its optimum",
               limits_.cause_name(), input_model_->get_model_name().c_str());
    // Decides after the solution is stored and the warnings are out, so a rejected solution can
    // still be looked at in the model.
    if (!holds) {
        // A solution that breaks the input's bounds or rows is no solution.
        BH_LOG(bh::logs::error, unit, "PLPS postsolve: the solution of model <%s> breaks its bounds or rows (tolerance %g)",
               input_model_->get_model_name().c_str(), feasibility_tolerance_);
        return false;
    }
    return true;
}

}  // namespace ppl

