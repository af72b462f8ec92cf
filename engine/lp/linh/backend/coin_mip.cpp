// MIPs by CBC. The engine's heuristics (the local MIP search and the added
// ones) run once per solve, after the relaxation is solved and before CBC's
// search starts, on the model as given: their point is the search's first
// incumbent and its cutoff.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "CbcModel.hpp"
#include "CbcCutGenerator.hpp"
#include "CbcHeuristic.hpp"
#include "CbcHeuristicDiveCoefficient.hpp"
#include "CbcHeuristicFPump.hpp"
#include "CbcHeuristicGreedy.hpp"
#include "CbcHeuristicRINS.hpp"
#include "CbcModel.hpp"
#include "CbcSOS.hpp"
#include "CglClique.hpp"
#include "CglFlowCover.hpp"
#include "CglGomory.hpp"
#include "CglKnapsackCover.hpp"
#include "CglMixedIntegerRounding2.hpp"
#include "CglPreProcess.hpp"
#include "CglProbing.hpp"
#include "CglTwomir.hpp"
#include "CglZeroHalf.hpp"
#include "CoinPackedMatrix.hpp"
#include "OsiClpSolverInterface.hpp"
#include "lp/linh/backend/coin_detail.h"
#include "lp/linh/localmip/local_mip_driver.h"

namespace bh::linhg::coin {

// The host a MIP search gives its heuristics: the search's problem as
// loaded, the instance's options and the submission of checked vectors.
class search_host final : public heuristic_host {
public:
    search_host(coin_backend& owner, const OsiSolverInterface& solver) : owner_(owner), solver_(solver) {}

    heuristic_driver_options driver_options() const override {
        heuristic_driver_options o;
        o.run_feasibility_jump = owner_.opt_bool<params::mip_heuristic_run_feasibility_jump>();
        o.run_local_mip = owner_.opt_bool<params::mip_heuristic_run_local_mip>();
        o.local_mip_repeat = owner_.opt_int<params::mip_heuristic_local_mip_repeat>();
        o.local_mip_rel_timeout = owner_.opt_double<params::mip_heuristic_local_mip_rel_timeout>();
        o.local_mip_abs_timeout = owner_.opt_double<params::mip_heuristic_local_mip_abs_timeout>();
        o.local_mip_speed_lb = owner_.opt_double<params::mip_heuristic_local_mip_speed_lb>();
        o.mip_feasibility_tolerance = owner_.opt_double<params::mip_feasibility_tolerance>();
        return o;
    }

    bool fill_problem(local_mip_lp& lp) override;
    bool submit_solution(const std::vector<double>& x) override;
    void set_output_flag() override {
        option_slot& s = owner_.option<params::output_flag>();
        if (!s.b && !restore_output_flag_) restore_output_flag_ = true;
        s.b = true;
        owner_.sync_log_options();
    }
    void user_info(const char* text) override { inner_log_i(text); }
    void dev_info(const char* text) override {
        route_library_message(owner_.log_, log_type::info, true, "%s", text);
    }
    void dev_warning(const char* text) override {
        route_library_message(owner_.log_, log_type::warning, true, "%s", text);
    }
    local_mip_log search_log() const override { return {inner_log_i, inner_log_w}; }

    // The vector last accepted, taken by the search's heuristic object.
    bool take(std::vector<double>& x) {
        if (accepted_.empty()) return false;
        x.swap(accepted_);
        accepted_.clear();
        return true;
    }
    // The output flag as it was before the solve.
    void restore() {
        if (!restore_output_flag_) return;
        owner_.option<params::output_flag>().b = false;
        owner_.sync_log_options();
        restore_output_flag_ = false;
    }

private:
    coin_backend& owner_;
    const OsiSolverInterface& solver_;
    std::vector<double> accepted_;
    std::vector<double> candidate_;
    bool restore_output_flag_ = false;
};

bool search_host::fill_problem(local_mip_lp& lp) {
    const OsiSolverInterface& s = solver_;
    const col_model& m = owner_.model_;
    const int n = s.getNumCols(), rows = s.getNumRows();
    if (n != m.num_col_ || rows != m.num_row_) return false;
    lp = local_mip_lp();
    lp.num_col_ = n;
    lp.num_row_ = rows;
    // The objective as given: the library minimises internally.
    lp.sense_ = m.sense_ == objective_sense::maximize ? -1 : 1;
    lp.offset_ = m.offset_;
    lp.objective_name_ = m.objective_name_;
    lp.col_cost_ = m.col_cost_;
    const double* cl = s.getColLower();
    const double* cu = s.getColUpper();
    const double* rl = s.getRowLower();
    const double* ru = s.getRowUpper();
    lp.col_lower_.resize(n);
    lp.col_upper_.resize(n);
    lp.integrality_.assign(n, local_mip_col_kind::continuous);
    for (int j = 0; j < n; ++j) {
        lp.col_lower_[j] = from_coin(cl[j]);
        lp.col_upper_[j] = from_coin(cu[j]);
        const var_kind k = j < static_cast<int>(m.integrality_.size()) ? m.integrality_[j] : var_kind::continuous;
        if (k == var_kind::semi_continuous || k == var_kind::semi_integer) {
            // The relaxation holds these from 0; the model's own bounds.
            lp.col_lower_[j] = m.col_lower_[j];
            lp.col_upper_[j] = m.col_upper_[j];
            lp.integrality_[j] = static_cast<local_mip_col_kind>(k);
        } else if (s.isInteger(j)) {
            lp.integrality_[j] = local_mip_col_kind::integer;
        }
    }
    lp.row_lower_.resize(rows);
    lp.row_upper_.resize(rows);
    for (int i = 0; i < rows; ++i) {
        lp.row_lower_[i] = from_coin(rl[i]);
        lp.row_upper_[i] = from_coin(ru[i]);
    }
    const CoinPackedMatrix* a = s.getMatrixByCol();
    lp.a_start_.assign(1, 0);
    for (int j = 0; j < n; ++j) {
        const CoinShallowPackedVector v = a->getVector(j);
        for (int k = 0; k < v.getNumElements(); ++k) {
            lp.a_index_.push_back(v.getIndices()[k]);
            lp.a_value_.push_back(v.getElements()[k]);
        }
        lp.a_start_.push_back(static_cast<int>(lp.a_index_.size()));
    }
    lp.col_names_ = m.col_names_;
    lp.row_names_ = m.row_names_;
    return true;
}

bool search_host::submit_solution(const std::vector<double>& given) {
    const std::vector<double>* x = &given;
    if (owner_.submit_hook_) {
        candidate_ = given;
        owner_.submit_hook_(candidate_, owner_.submit_hook_data_);
        x = &candidate_;
    }
    const OsiSolverInterface& s = solver_;
    const col_model& m = owner_.model_;
    const int n = s.getNumCols(), rows = s.getNumRows();
    if (x->size() != static_cast<size_t>(n)) return false;
    const double tol = owner_.opt_double<params::mip_feasibility_tolerance>();
    const double* cl = s.getColLower();
    const double* cu = s.getColUpper();
    for (int j = 0; j < n; ++j) {
        const double v = (*x)[j];
        if (!std::isfinite(v)) return false;
        const var_kind k = j < static_cast<int>(m.integrality_.size()) ? m.integrality_[j] : var_kind::continuous;
        const bool semi = k == var_kind::semi_continuous || k == var_kind::semi_integer;
        const double lo = semi ? m.col_lower_[j] : from_coin(cl[j]);
        const double up = semi ? m.col_upper_[j] : from_coin(cu[j]);
        if (!(semi && std::fabs(v) <= tol) && (v < lo - tol || v > up + tol)) return false;
        if ((k == var_kind::integer || k == var_kind::semi_integer || s.isInteger(j)) &&
            std::fabs(v - std::round(v)) > tol)
            return false;
    }
    std::vector<double> activity(rows, 0.0);
    const CoinPackedMatrix* a = s.getMatrixByCol();
    for (int j = 0; j < n; ++j) {
        const CoinShallowPackedVector col = a->getVector(j);
        for (int k = 0; k < col.getNumElements(); ++k) activity[col.getIndices()[k]] += col.getElements()[k] * (*x)[j];
    }
    const double* rl = s.getRowLower();
    const double* ru = s.getRowUpper();
    for (int i = 0; i < rows; ++i)
        if (activity[i] < from_coin(rl[i]) - tol || activity[i] > from_coin(ru[i]) + tol) return false;
    accepted_ = *x;
    return true;
}

namespace {

// How often a generator runs, in the library's codes: at the root, and in
// the tree while it moves the bound.
constexpr int when_it_moves = -98;

// The cut generators of a search set up as the library's standard driver
// sets them up; the search keeps copies.
struct search_cuts {
    CglProbing probing;
    CglGomory gomory;
    CglKnapsackCover knapsack;
    CglClique clique{false, true};
    CglMixedIntegerRounding2 mir{1, true, 1};
    CglFlowCover flow;
    CglTwomir twomir;
    CglZeroHalf zero_half;

    search_cuts() {
        probing.setUsingObjective(1);
        probing.setMaxPass(1);
        probing.setMaxPassRoot(1);
        probing.setMaxProbe(123);
        probing.setMaxProbeRoot(123);
        probing.setMaxLook(10);
        probing.setMaxLookRoot(20);
        probing.setMaxElements(200);
        probing.setMaxElementsRoot(300);
        probing.setRowCuts(3);
        gomory.setLimit(50);
        gomory.setLimitAtRoot(1000);
        gomory.setAwayAtRoot(0.005);
        clique.setStarCliqueReport(false);
        clique.setRowCliqueReport(false);
        clique.setMinViolation(0.1);
        mir.setDoPreproc(1);
        twomir.setMaxElements(250);
    }

    void add_to(CbcModel& cbc, bool with_zero_half, bool with_probing) {
        // Generator, name, the accuracy the library expects of it and the
        // count of cuts below which it is switched off.
        struct entry {
            CglCutGenerator* generator;
            const char* name;
            int inaccuracy;
            int switch_off_below;
        };
        const entry entries[] = {
            {&probing, "Probing", 5, 0},       {&gomory, "Gomory", 3, 0},   {&knapsack, "Knapsack", 1, -2},
            {&clique, "Clique", 0, 0},         {&mir, "MixedIntegerRounding2", 2, 0},
            {&flow, "FlowCover", 2, 0},        {&twomir, "TwoMirCuts", 4, 1}, {&zero_half, "ZeroHalf", 5, 2},
        };
        for (const entry& e : entries) {
            if ((e.generator == &zero_half && !with_zero_half) || (e.generator == &probing && !with_probing)) continue;
            cbc.addCutGenerator(e.generator, when_it_moves, e.name);
            CbcCutGenerator* g = cbc.cutGenerator(cbc.numberCutGenerators() - 1);
            g->setTiming(true);
            g->setInaccuracy(e.inaccuracy);
            g->setSwitchOffIfLessThan(e.switch_off_below);
            if (e.generator == &zero_half) g->setNeedsRefresh(true);
        }
    }
};

// The library's default heuristics, in its order; the search keeps copies.
// `with_pump`: with the feasibility pump. `with_rounding`: with the rounding
// heuristic, which never checks the time limit and on a model near the
// library's limits can go on moving a column of about 1e18 by steps its
// rounding loses.
void add_heuristics(CbcModel& cbc, bool rins, bool with_pump, bool with_rounding) {
    CbcHeuristicFPump pump(cbc);
    pump.setHeuristicName("feasibility pump");
    pump.setWhen(13);
    pump.setFeasibilityPumpOptions(40);
    pump.setFractionSmall(0.5);
    pump.setMaximumPasses(30);
    pump.setMaximumRetries(6);
    pump.setAccumulate(1);
    pump.setDefaultRounding(0.5);
    if (with_pump) cbc.addHeuristic(&pump);
    CbcRounding rounding(cbc);
    rounding.setHeuristicName("rounding");
    if (with_rounding) cbc.addHeuristic(&rounding);
    CbcHeuristicGreedyCover cover(cbc);
    cover.setHeuristicName("greedy cover");
    cover.setWhereFrom(1);
    cbc.addHeuristic(&cover);
    CbcHeuristicGreedyEquality equality(cbc);
    equality.setHeuristicName("greedy equality");
    equality.setWhereFrom(1);
    cbc.addHeuristic(&equality);
    CbcHeuristicDiveCoefficient dive(cbc);
    dive.setHeuristicName("DiveCoefficient");
    dive.setDecayFactor(1.0);
    dive.setWhereFrom(4605);
    cbc.addHeuristic(&dive);
    CbcHeuristicRINS rins_heuristic(cbc);
    rins_heuristic.setHeuristicName("RINS");
    rins_heuristic.setFractionSmall(0.5);
    rins_heuristic.setDecayFactor(5.0);
    rins_heuristic.setWhereFrom(65289);
    rins_heuristic.setShallowDepth(0);
    if (rins) cbc.addHeuristic(&rins_heuristic);
}

// How far a point of a problem can reach: its largest finite bound, and
// the largest finite side of a row over its smallest cell.
double reach_of(const OsiSolverInterface& s) {
    double reach = 0.0;
    const auto finite = [](double v) { return std::fabs(v) < 1e30 ? std::fabs(v) : 0.0; };
    for (int j = 0; j < s.getNumCols(); ++j)
        reach = std::max({reach, finite(s.getColLower()[j]), finite(s.getColUpper()[j])});
    const CoinPackedMatrix* rows = s.getMatrixByRow();
    for (int i = 0; i < s.getNumRows(); ++i) {
        const CoinShallowPackedVector r = rows->getVector(i);
        double smallest = inf;
        for (int k = 0; k < r.getNumElements(); ++k)
            if (r.getElements()[k] != 0.0) smallest = std::min(smallest, std::fabs(r.getElements()[k]));
        if (std::isfinite(smallest))
            reach = std::max(reach, std::max(finite(s.getRowLower()[i]), finite(s.getRowUpper()[i])) / smallest);
    }
    return reach;
}

// Whether the probing cut generator can be trusted on a problem: the library
// holds an integer column without a bound at about 1.2e10, and its probing
// then derives bounds from activities of that size that it rounds to the
// next integer, cutting off points (once other cuts are rows). Integer
// columns of bounds from 1e8 up, or without one, leave probing out.
bool probing_holds(const OsiSolverInterface& s) {
    constexpr double largest = 1e8;
    const double* lo = s.getColLower();
    const double* up = s.getColUpper();
    for (int j = 0; j < s.getNumCols(); ++j)
        if (s.isInteger(j) && !(std::fabs(lo[j]) < largest && std::fabs(up[j]) < largest)) return false;
    return true;
}

// The problem a search is given with each row of two finite sides apart (a
// range) written as two one-sided rows and each row without a finite side
// left out; null when it has neither. Once an incumbent holds the search, the
// library's probing fixes columns of a range past the optimum (1 <= -x0 - 2 x1
// + 2 x2 <= 2 lost its optimum at x1 = 1); on the two rows it does not. A free
// row (beside its upper half) led the mixed-integer rounding cuts past the
// optimum, 58 where 64 holds, when no preprocessing had removed it. The
// columns stay as they are.
std::unique_ptr<OsiSolverInterface> search_problem(const OsiSolverInterface& s) {
    const double* rl = s.getRowLower();
    const double* ru = s.getRowUpper();
    std::vector<int> ranges, free_rows;
    for (int i = 0; i < s.getNumRows(); ++i) {
        const bool lower = std::isfinite(from_coin(rl[i])), upper = std::isfinite(from_coin(ru[i]));
        if (lower && upper && rl[i] < ru[i]) ranges.push_back(i);
        if (!lower && !upper) free_rows.push_back(i);
    }
    if (ranges.empty() && free_rows.empty()) return nullptr;
    std::unique_ptr<OsiSolverInterface> out(s.clone());
    const CoinPackedMatrix* rows = s.getMatrixByRow();
    const double infinity = s.getInfinity();
    for (const int i : ranges) {
        out->setRowUpper(i, infinity);
        out->addRow(rows->getVector(i), -infinity, ru[i]);
    }
    // The rows added are after every free one: its index holds.
    if (!free_rows.empty()) out->deleteRows(static_cast<int>(free_rows.size()), free_rows.data());
    return out;
}

// Cut rounds at the root of a region's search.
constexpr int region_root_cut_passes = 5;

// The search settings of the library's standard driver, some by the size
// of the model searched; `relaxation` is its relaxation's optimum (minimised).
// `plain_integers`: every branching object is an integer column; `region`:
// the search is of one region of a model searched whole elsewhere; `fast`:
// with the fast complete search.
void set_search_defaults(CbcModel& cbc, double relaxation, bool plain_integers, bool region, bool near_limits,
                         bool fast) {
    OsiSolverInterface& s = *cbc.solver();
    const int columns = s.getNumCols();
    // A small model is searched on one thread, depth first through the
    // library's fast complete search below depth 10 (after 500 nodes). The
    // parallel search has no such search and took 2 to 6 times as long on
    // the small models of the MIP corpus: more threads are not used there.
    // Near the library's limits its fast search's nodes take no pivots at
    // all: it looks at neither the clock nor a stop for thousands of them.
    // Along an integer column of a wide box its dives go on for as many
    // levels as the box has values, each level holding a copy of the
    // factorisation: 3.9 GB on a 14-column model of boxes of 2e6 to 5e7
    // values (no point in 20 s, where the plain search found points at once).
    if (plain_integers && columns + s.getNumRows() < 500) {
        cbc.setNumberThreads(0);
        cbc.setThreadMode(0);
        constexpr double widest = 1e5;
        bool narrow = true;
        for (int j = 0; j < columns && narrow; ++j)
            narrow = !s.isInteger(j) || from_coin(s.getColUpper()[j]) - from_coin(s.getColLower()[j]) <= widest;
        if (!near_limits && fast && narrow) cbc.setFastNodeDepth(-12);
    }
    cbc.setNumberStrong(5);
    cbc.setNumberBeforeTrust(columns <= 50 ? 1000 : columns <= 100 ? 100 : columns <= 300 ? 50 : 10);
    cbc.setNumberPenalties(20);
    cbc.setMaximumCutPasses(4);
    // A region of a model searched whole elsewhere: a few rounds at its root
    // (its cuts of the whole are the other search's), then branching.
    cbc.setMaximumCutPassesAtRoot(region ? region_root_cut_passes : columns < 500 ? -100 : 100);
    if (std::isfinite(relaxation)) cbc.setMinimumDrop(std::min(5e-2, 1e-5 * (std::fabs(relaxation) + 1.0)));
    // Use the current basis to check an integer point. (The driver's reduced
    // model after 100 nodes is left out: that search writes to standard output.)
    int special = 2;
    bool integral_bounds = true;
    for (int j = 0; j < columns && integral_bounds; ++j)
        if (s.isInteger(j))
            integral_bounds = std::floor(s.getColLower()[j]) == s.getColLower()[j] &&
                              std::floor(s.getColUpper()[j]) == s.getColUpper()[j];
    if (integral_bounds) special |= 65536;
    cbc.setSpecialOptions(cbc.specialOptions() | special);
    s.setIntParam(OsiMaxNumIterationHotStart, 100);
    if (auto* osi = dynamic_cast<OsiClpSolverInterface*>(&s)) {
        // Not the driver's "keep work regions" (1): with it a search of some
        // infeasible models aborts the process in the solver interface.
        osi->setSpecialOptions(osi->specialOptions() | 32 | 1024);
        ClpSimplex& clp = *osi->getModelPtr();
        clp.setSpecialOptions(clp.specialOptions() | COIN_CBC_USING_CLP | 262144 | 32768 | 2048 | 1024 | 128 | 64);
        clp.setMoreSpecialOptions(clp.moreSpecialOptions() | 2 | 8);
        clp.setPerturbation(50);
        // The dual's stand-in bound on columns without one: a model whose
        // points reach beyond it keeps the library's own, which grows.
        clp.setDualBound(near_limits ? std::clamp(10.0 * reach_of(s), 1.0001e8, 1e20) : 1.0001e8);
    }
}

}  // namespace

bool coin_backend::integral_point(const double* x) const {
    const double tol = std::max(1e-6, opt_double<params::mip_feasibility_tolerance>());
    for (int j = 0; j < model_.num_col_; ++j) {
        const var_kind k = model_.integrality_[j];
        if (k == var_kind::continuous) continue;
        const bool semi = k == var_kind::semi_continuous || k == var_kind::semi_integer;
        if (semi && std::fabs(x[j]) <= tol) continue;
        if (semi && (x[j] < model_.col_lower_[j] - tol || x[j] > model_.col_upper_[j] + tol)) return false;
        if ((k == var_kind::integer || k == var_kind::semi_integer) && std::fabs(x[j] - std::round(x[j])) > tol)
            return false;
    }
    return primal_feasible(x);
}

void coin_backend::run_own_heuristics(search_host& host, solve_control& control, known_point& found) {
    const bool local_mip = opt_bool<params::mip_heuristic_run_local_mip>();
    if (local_mip) {
        local_mip_driver driver(host);
        driver.run_local_mip();
        driver.compare_heuristic_solutions();
    }
    for (const auto& [fn, data] : heuristics_) fn(host, data);
    std::vector<double> x;
    if (!host.take(x) || static_cast<int>(x.size()) != model_.num_col_) return;
    const double value = control.sense * objective_at(x.data());
    if (!(value < found.value)) return;
    found.x = std::move(x);
    found.value = value;
    report_incumbent(control, found.value);
}

void coin_backend::report_incumbent(solve_control& control, double minimised) {
    callback_output out;
    out.objective_function_value = control.sense * minimised;
    const double bound = proven_bound(control.root_bound, minimised);
    out.mip_dual_bound = control.sense * bound;
    const double p = out.objective_function_value, d = out.mip_dual_bound;
    out.mip_gap = p == d ? 0.0 : std::fabs(p - d) / std::fabs(p);
    bool stop_asked = ask_callback(callback_type::mip_solution, out);
    if (minimised < control.best_objective) {
        control.best_objective = minimised;
        stop_asked = ask_callback(callback_type::mip_improving_solution, out) || stop_asked;
    }
    if (stop_asked) control.stop_reason = 2;
}

namespace {

// The lattice of each row's activities: a row of integer columns with whole
// cells (fixed columns aside) takes the values `shift` plus a multiple of
// `divisor`; `whole` is 0 for any other row. A row of integer columns whose
// cells are small multiples of a common value (a whole row scaled) takes
// `shift` plus a multiple of `step` (the divisor on a whole row; 0 when the
// row has no such value).
struct row_lattices {
    std::vector<int64_t> divisor;
    std::vector<double> shift;
    std::vector<char> whole;
    std::vector<double> step;
    // Cells and sides up to this size are taken.
    static constexpr double largest = 1e9;
    // The largest denominator of a ratio of two cells of a scaled row.
    static constexpr int denominators = 12;

    explicit row_lattices(const col_model& m)
        : divisor(m.num_row_, 0), shift(m.num_row_, 0.0), whole(m.num_row_, 1), step(m.num_row_, 0.0) {
        const col_matrix& a = m.a_matrix_;
        std::vector<char> integers(m.num_row_, 1);
        std::vector<double> smallest(m.num_row_, inf);
        for (int j = 0; j < m.num_col_; ++j) {
            const double lo = m.col_lower_[j], up = m.col_upper_[j];
            const bool fixed = lo == up && std::isfinite(lo);
            const bool integer = m.integrality_[j] == var_kind::integer;
            for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
                const int i = a.index_[k];
                const double v = a.value_[k];
                if (fixed) {
                    shift[i] += v * lo;
                    continue;
                }
                if (!integer) integers[i] = 0;
                if (v != 0.0) smallest[i] = std::min(smallest[i], std::fabs(v));
                if (!integer || !(std::fabs(v) < largest) || std::fabs(v - std::round(v)) > 1e-12) {
                    whole[i] = 0;
                } else {
                    divisor[i] = std::gcd(divisor[i], static_cast<int64_t>(std::llround(std::fabs(v))));
                }
            }
        }
        for (int i = 0; i < m.num_row_; ++i) {
            if (divisor[i] < 1) whole[i] = 0;
            if (whole[i]) step[i] = static_cast<double>(divisor[i]);
        }
        // Scaled rows: the least q for which q times each cell over the
        // smallest is a whole number (to the rounding of a product).
        std::vector<int> q(m.num_row_, 0);
        for (int i = 0; i < m.num_row_; ++i)
            if (!whole[i] && integers[i] && std::isfinite(smallest[i]) && smallest[i] > 0.0) q[i] = 1;
        std::vector<int64_t> parts(m.num_row_, 0);
        const auto whole_at = [](double r, int d) {
            const double v = r * d;
            return std::fabs(v - std::round(v)) <= 1e-12 * v && v < largest;
        };
        for (bool settled = false; !settled;) {
            settled = true;
            for (int j = 0; j < m.num_col_; ++j) {
                if (m.col_lower_[j] == m.col_upper_[j]) continue;
                for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
                    const int i = a.index_[k];
                    if (q[i] <= 0 || a.value_[k] == 0.0) continue;
                    const double r = std::fabs(a.value_[k]) / smallest[i];
                    int d = q[i];
                    while (d <= denominators && !whole_at(r, d)) ++d;
                    if (d > denominators) q[i] = -1;
                    else if (d != q[i]) q[i] = d, settled = false;
                    else parts[i] = std::gcd(parts[i], static_cast<int64_t>(std::llround(r * d)));
                }
            }
            // A row whose q grew counts its parts again at the new q.
            if (!settled) std::fill(parts.begin(), parts.end(), 0);
        }
        for (int i = 0; i < m.num_row_; ++i)
            if (q[i] > 0 && parts[i] > 0) step[i] = smallest[i] * static_cast<double>(parts[i]) / q[i];
    }
    // The tolerance one side of a whole row holds to: the feasibility
    // tolerance, or the rounding of the side less the fixed columns' part
    // where that is larger. Each side takes its own: a far side (-5e8
    // beside 0.6) must not widen the near one past a lattice value.
    static double tolerance(double feasibility, double side, double shift) {
        constexpr double rounding = 4.0 * std::numeric_limits<double>::epsilon();
        return std::max(feasibility, rounding * (std::max(1.0, std::fabs(side)) + std::fabs(shift)));
    }
};

// Whether a row of integer columns with whole cells (fixed columns aside)
// has no multiple of its cells' greatest common divisor between its sides,
// as 2 x0 - 2 x1 = 1: the MIP then has no point, which a search over
// unbounded integer columns never proves; or, with a divisor of 1, no whole
// value between its sides, as 9.2 <= 3 x0 - 2 x1 <= 9.8. Sides hold to
// `feasibility`; a range written as two parallel rows is one row here.
bool row_misses_its_lattice(const col_model& m, double feasibility) {
    const int n = m.num_col_, rows = m.num_row_;
    const col_matrix& a = m.a_matrix_;
    // Parallel rows (a range written as two rows) hold together: each row's
    // sides become those of its group, in its own scale.
    std::vector<std::vector<std::pair<int, double>>> cells(rows);
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k)
            if (a.value_[k] != 0.0) cells[a.index_[k]].emplace_back(j, a.value_[k]);
    std::vector<double> row_lo(m.row_lower_), row_up(m.row_upper_);
    std::map<std::vector<std::pair<int, double>>, std::vector<int>> groups;
    for (int i = 0; i < rows; ++i) {
        if (cells[i].empty()) continue;
        std::vector<std::pair<int, double>> key = cells[i];
        const double first = key.front().second;
        for (auto& c : key) c.second /= first;
        groups[std::move(key)].push_back(i);
    }
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        // The sides of the group in the scale where its first cell is 1.
        double lo = -inf, up = inf;
        for (int i : members) {
            const double f = cells[i].front().second;
            const double l = m.row_lower_[i] / f, u = m.row_upper_[i] / f;
            lo = std::max(lo, f > 0 ? l : u);
            up = std::min(up, f > 0 ? u : l);
        }
        for (int i : members) {
            const double f = cells[i].front().second;
            row_lo[i] = f > 0 ? lo * f : up * f;
            row_up[i] = f > 0 ? up * f : lo * f;
        }
    }
    const row_lattices lattice(m);
    constexpr double largest = row_lattices::largest;
    for (int i = 0; i < rows; ++i) {
        if (!lattice.whole[i]) continue;
        const double g = static_cast<double>(lattice.divisor[i]);
        const double shift = lattice.shift[i];
        const double lo = row_lo[i] - shift, up = row_up[i] - shift;
        if (!std::isfinite(lo) || !std::isfinite(up) || std::fabs(lo) > largest || std::fabs(up) > largest) continue;
        const double lo_tol = row_lattices::tolerance(feasibility, row_lo[i], shift);
        const double up_tol = row_lattices::tolerance(feasibility, row_up[i], shift);
        if (std::ceil((lo - lo_tol) / g) > std::floor((up + up_tol) / g)) return true;
    }
    return false;
}

// Each side of a row of integer columns with whole cells, or of such a row
// scaled, moved onto the row's lattice, inwards (a side within the
// tolerance of a lattice value goes to it): the rows keep the same integer
// points. The library's probing derives bounds that cut off optima from a
// side between two lattice values, as 0 <= 2 x1 - 2 x0 <= 1 (which is
// x1 = x0), once an incumbent holds the search. A scaled row's sides hold
// to the rounding of its values only.
void snap_rows_to_lattice(col_model& m, double feasibility) {
    const row_lattices lattice(m);
    constexpr double largest = row_lattices::largest;
    for (int i = 0; i < m.num_row_; ++i) {
        const double shift = lattice.shift[i], d = lattice.step[i];
        if (!(d > 0.0) || !std::isfinite(shift)) continue;
        double& lo = m.row_lower_[i];
        double& up = m.row_upper_[i];
        // Sides in multiples of the step from the shift; the slack in steps.
        const auto at = [&](double side) { return (side - shift) / d; };
        const auto slack = [&](double side, double t) {
            return lattice.whole[i] ? row_lattices::tolerance(feasibility, side, shift) / d
                                    : 1e-9 * std::max(1.0, std::fabs(t));
        };
        if (std::isfinite(lo) && std::fabs(at(lo)) <= largest) {
            const double t = at(lo);
            lo = shift + d * std::ceil(t - slack(lo, t));
        }
        if (std::isfinite(up) && std::fabs(at(up)) <= largest) {
            const double t = at(up);
            up = shift + d * std::floor(t + slack(up, t));
        }
    }
}

// Whether a point meets every row of a model at the row's own scale: its
// miss within `tol` of the larger of the row's side and the size of its
// terms at the point (a row scaled by any factor gives the same answer).
bool rows_met_at_their_scale(const col_model& m, const double* x, double tol) {
    std::vector<double> act(static_cast<size_t>(m.num_row_), 0.0), size(act.size(), 0.0);
    const col_matrix& a = m.a_matrix_;
    for (int j = 0; j < m.num_col_; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const double t = a.value_[k] * x[j];
            act[a.index_[k]] += t;
            size[a.index_[k]] += std::fabs(t);
        }
    for (int i = 0; i < m.num_row_; ++i) {
        const double lo = m.row_lower_[i], up = m.row_upper_[i];
        const double scale = std::max({size[i], std::isfinite(lo) ? std::fabs(lo) : 0.0,
                                       std::isfinite(up) ? std::fabs(up) : 0.0});
        if (!std::isfinite(act[i]) || act[i] < lo - tol * scale || act[i] > up + tol * scale) return false;
    }
    return true;
}

// A plain event handler: the LPs that carry a search's result back run to
// their end whatever stopped the search.
void detach_events(OsiSolverInterface& s) {
    if (auto* clp = dynamic_cast<OsiClpSolverInterface*>(&s)) {
        ClpEventHandler plain;
        clp->getModelPtr()->passInEventHandler(&plain);
    }
}

// Seconds left before a deadline; +infinity without one.
double seconds_left(const deadline_type& d) {
    if (!d.active) return inf;
    return std::max(0.0, std::chrono::duration<double>(d.at - clock_type::now()).count());
}

}  // namespace

bool coin_backend::restore_point(CglPreProcess& process, const OsiSolverInterface& reduced, const double* xr,
                                 OsiClpSolverInterface& original, std::vector<double>& x) {
    std::unique_ptr<OsiSolverInterface> fixed(reduced.clone());
    detach_events(*fixed);
    detach_events(original);
    const int nr = fixed->getNumCols();
    for (int j = 0; j < nr; ++j)
        if (fixed->isInteger(j)) {
            const double v = std::round(xr[j]);
            fixed->setColLower(j, v);
            fixed->setColUpper(j, v);
        }
    if (nr > 0) {
        fixed->setColSolution(xr);
        fixed->resolve();
        if (!fixed->isProvenOptimal()) {
            for (int j = 0; j < nr; ++j) {
                fixed->setColLower(j, reduced.getColLower()[j]);
                fixed->setColUpper(j, reduced.getColUpper()[j]);
            }
            fixed->setColSolution(xr);
        }
    }
    process.postProcess(*fixed);
    const int n = model_.num_col_;
    if (original.getNumCols() != n) return false;
    x.assign(original.getColSolution(), original.getColSolution() + n);
    return integral_point(x.data());
}

// One CBC search of the relaxation `given` holds, with or without the
// library's preprocessing; the outcome in the model as given.
struct search_outcome {
    std::vector<double> x;      // the search's point, empty without one
    bool finished = false;      // ended by itself, with a proof
    bool infeasible = false;    // proven without a point (below the cutoff)
    bool unbounded = false;     // the library found the relaxation unbounded
    bool time_limit = false;
    bool node_limit = false;
    bool iteration_limit = false;
    bool abandoned = false;
    bool no_fit = false;        // a preprocessed point that did not fit the model
    bool lost_value = false;    // a preprocessed point that fits, carried back to another value
    bool made_integer = false;  // the preprocessing declared a continuous column integer
    bool library_exception = false;  // the library's preprocessing or search threw
    double bound = -inf;        // the library's bound of a finished search, in the model's sense
    int64_t iterations = 0;
    int64_t nodes = 0;
};

namespace {

double implied_bound(const col_model& m, int n, int rows, int j, bool up);

// How far the objective can move through the columns whose costs the scaled
// search cannot tell from 0 (below the dual tolerance once scaled): the sum
// of each such cost over its column's extent (bounds, else those its rows
// imply); infinite when one has no extent. The search and its relaxation
// leave such a column anywhere in its extent.
double drowned_cost_reach(const col_model& m, double cost_scale, double dual_tol) {
    double reach = 0.0;
    for (int j = 0; j < m.num_col_ && std::isfinite(reach); ++j) {
        const double c = std::fabs(m.col_cost_[j]);
        if (c == 0.0 || c * cost_scale >= dual_tol) continue;
        double lo = m.col_lower_[j], up = m.col_upper_[j];
        if (!std::isfinite(lo)) lo = -implied_bound(m, m.num_col_, m.num_row_, j, false);
        if (!std::isfinite(up)) up = implied_bound(m, m.num_col_, m.num_row_, j, true);
        reach += c * (up - lo);
    }
    return std::isfinite(reach) ? reach : inf;
}

}  // namespace

search_outcome coin_backend::search_mip(const OsiClpSolverInterface& given, solve_control& control,
                                        const known_point& known, bool preprocess, bool fast) {
    search_outcome out;
    const int n = model_.num_col_;
    const double sense = control.sense;
    // The preprocessing and the carrying back of its point work on a copy:
    // the model as given stays for a search without it.
    OsiClpSolverInterface solver(given);
    CglPreProcess process;
    OsiSolverInterface* reduced = nullptr;
    CglProbing probing;
    if (preprocess && control.stop_reason == 0) {
        process.passInMessageHandler(&cbc_handler_);
        probing.setUsingObjective(1);
        probing.setMaxPass(1);
        probing.setMaxPassRoot(1);
        probing.setMaxProbeRoot(std::min(3000, n));
        probing.setMaxElements(100);
        probing.setMaxElementsRoot(200);
        probing.setMaxLookRoot(50);
        if (n > 3000) probing.setMaxProbeRoot(123);
        // Coefficient strengthening without the disaggregation cuts: both
        // together cut off optima of small general-integer models.
        probing.setRowCuts(2);
        process.addCutGenerator(&probing);
        const double left = seconds_left(control.deadline);
        if (std::isfinite(left)) process.setTimeLimit(left, true);
        solver.setHintParam(OsiDoInBranchAndCut, true, OsiHintDo);
        // Passes with presolve, the driver's tuning and no merging of
        // duplicate integer columns (it fixes columns at the wrong end).
        try {
            reduced = process.preProcessNonDefault(solver, 2, 5, 6 | 4096);
        } catch (...) {
            out.library_exception = true;
            return out;
        }
        solver.setHintParam(OsiDoInBranchAndCut, false, OsiHintDo);
        // Out of time, the preprocessing gives up as it does on an infeasible model.
        if (control.stop_reason == 0 && control.deadline.passed()) control.stop_reason = 1;
        if (control.stop_reason != 0) {
            out.time_limit = control.stop_reason == 1;
            return out;
        }
        if (!reduced) {
            out.infeasible = true;
            return out;
        }
        reduced->setHintParam(OsiDoInBranchAndCut, false, OsiHintDo);
        // The preprocessing declares continuous columns integer where it
        // takes their values to be whole, also beside an inequality whose
        // side is not (-7 x0 + 6 x1 >= 23.53 lost x0 = -1.647): such a
        // model has other points than the one given.
        const int* original = process.originalColumns();
        for (int j = 0; original && j < reduced->getNumCols(); ++j)
            if (reduced->isInteger(j) && original[j] >= 0 && original[j] < n && !solver.isInteger(original[j])) {
                out.made_integer = true;
                return out;
            }
    }

    const OsiSolverInterface& searched = reduced ? *reduced : static_cast<OsiSolverInterface&>(solver);
    const std::unique_ptr<OsiSolverInterface> problem = search_problem(searched);
    CbcModel cbc(problem ? *problem : searched);
    cbc.passInMessageHandler(&cbc_handler_);
    cbc.setLogLevel(1);
    cbc.solver()->passInMessageHandler(&quiet_handler_);
    quiet_handler_.setLogLevel(0);
    cbc.setUseElapsedTime(true);
    const double left = seconds_left(control.deadline);
    if (std::isfinite(left)) cbc.setMaximumSeconds(left);
    cbc.setAllowableFractionGap(opt_double<params::mip_rel_gap>());
    cbc.setAllowableGap(opt_double<params::mip_abs_gap>() * control.cost_scale);
    // An indicator within the tolerance of 0 lets its column reach the
    // tolerance times its row's cell: the search holds it to a share of the
    // column's interval.
    cbc.setIntegerTolerance(
        std::min({opt_double<params::mip_feasibility_tolerance>(), indicator_tolerance(), control.integer_tolerance}));
    cbc.setMaximumNodes(opt_int<params::mip_max_nodes>());
    cbc.setMaximumSolutions(opt_int<params::mip_max_improving_sols>());
    const int seed = opt_int<params::random_seed>();
    if (seed != 0) cbc.setRandomSeed(seed);
    const int threads = opt_int<params::threads>();
    if (threads > 1) {
        // The library's deterministic parallel search: the same answer on
        // every run, and it prunes by the shared incumbent (the opportunistic
        // mode searched bell5 40 times longer than one thread).
        cbc.setNumberThreads(threads);
        cbc.setThreadMode(1);
    }
    double cutoff = inf;
    const double bound = opt_double<params::objective_bound>();
    if (std::isfinite(bound)) cutoff = sense * bound;
    if (known.has()) {
        // A point of the model as given is an incumbent of that search only;
        // a reduced search is held below its value.
        if (!reduced) cbc.setBestSolution(known.x.data(), n, COIN_DBL_MAX, true);
        cutoff = std::min(cutoff, known.value);
    }
    if (std::isfinite(cutoff)) cbc.setCutoff(cutoff * control.cost_scale);

    // A region's search leaves out the root work the whole model's search
    // does once: zero-half cuts (their separation costs a small region more
    // than its branching), and the pump once a known value holds it.
    search_cuts cuts;
    cuts.add_to(cbc, !region_search_, !control.near_limits && probing_holds(*cbc.solver()));
    add_heuristics(cbc, opt_bool<params::mip_heuristic_run_rins>(), !(region_search_ && std::isfinite(cutoff)),
                   !control.near_limits);

    // Sets the preprocessing found are branched on first, longest first.
    if (reduced && process.numberSOS() > 0) {
        if (!cbc.numberObjects()) cbc.findIntegers(true);
        const int cols = cbc.solver()->getNumCols();
        OsiObject** old = cbc.objects();
        for (int i = 0; i < cbc.numberObjects(); ++i) old[i]->setPriority(cols + 1);
        const int* starts = process.startSOS();
        const int* which = process.whichSOS();
        const int* type = process.typeSOS();
        const double* weight = process.weightSOS();
        std::vector<CbcObject*> sets;
        for (int k = 0; k < process.numberSOS(); ++k) {
            const int first = starts[k], count = starts[k + 1] - first;
            sets.push_back(new CbcSOS(&cbc, count, which + first, weight + first, k, type[k]));
            sets.back()->setPriority(cols - count);
        }
        cbc.addObjects(static_cast<int>(sets.size()), sets.data());
        for (CbcObject* o : sets) delete o;
    }

    const bool plain_integers = !(reduced && process.numberSOS() > 0);

    cbc_events events(&control);
    cbc.passInEventHandler(&events);
    control.search = &cbc;
    // An exception of the library (its fast complete search copies a
    // factorisation per level and asked for gigabytes on a 14-column model
    // under a memory limit) ends this search only: its point stands when it
    // fits the model.
    if (control.stop_reason == 0) {
        try {
            cbc.initialSolve();
            const OsiSolverInterface& lp = *cbc.solver();
            set_search_defaults(cbc, lp.isProvenOptimal() ? lp.getObjSense() * lp.getObjValue() : inf,
                                plain_integers, region_search_, control.near_limits, fast);
            if (control.stop_reason == 0) cbc.branchAndBound();
        } catch (...) {
            out.library_exception = true;
            out.iterations = cbc.getIterationCount();
            out.nodes = cbc.getNodeCount();
            const double* best = cbc.bestSolution();
            if (best && !reduced && integral_point(best)) out.x.assign(best, best + n);
            return out;
        }
    }

    out.iterations = cbc.getIterationCount();
    out.nodes = cbc.getNodeCount();
    if (const double* best = cbc.bestSolution()) {
        if (!reduced) {
            out.x.assign(best, best + n);
        } else if (!restore_point(process, *reduced, best, solver, out.x)) {
            out.x.clear();
            out.no_fit = true;
        } else {
            // Carried back, the point can fit the model at another value than
            // the one the search proved (the postprocessing moves columns the
            // preprocessing fixed): it stands as a point, not as the optimum.
            const double searched = cbc.getObjValue() / control.cost_scale, carried = objective_at(out.x.data());
            const double slack = std::max({opt_double<params::mip_abs_gap>(),
                                           opt_double<params::mip_rel_gap>() * std::fabs(carried),
                                           1e-9 * std::max(1.0, std::fabs(carried))});
            out.lost_value = !(std::fabs(carried - searched) <= slack);
        }
    }
    out.time_limit = control.stop_reason == 1 || cbc.isSecondsLimitReached();
    out.finished = control.stop_reason == 0 && !out.time_limit && (cbc.isProvenOptimal() || cbc.isProvenInfeasible());
    out.infeasible = out.finished && !cbc.bestSolution();
    out.bound = cbc.getBestPossibleObjValue() / control.cost_scale;
    out.unbounded = control.stop_reason == 0 && cbc.isContinuousUnbounded();
    out.node_limit = cbc.isNodeLimitReached() || cbc.isSolutionLimitReached();
    out.iteration_limit = cbc.secondaryStatus() == 8;
    out.abandoned = cbc.isAbandoned();
    return out;
}

// A check of the relaxation (its verdict, its rays) stopped by
// linh.simplex_iteration_limit: no verdict, and no search from a relaxation
// that may have none (it took an unbounded one for infeasible, or ended at a
// point of one).
call_status coin_backend::stopped_by_iterations() {
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    status_ = model_status::iteration_limit;
    return call_status::ok;
}

coin_backend::shifted_columns::shifted_columns(coin_backend& s) : self(s) {
    const col_model& m = s.model_;
    const int n = m.num_col_;
    if (!s.indicators_.empty() || static_cast<int>(m.integrality_.size()) < n) return;
    for (int j = 0; j < n; ++j)
        if (m.integrality_[j] == var_kind::semi_continuous || m.integrality_[j] == var_kind::semi_integer) return;
    const col_matrix& a = m.a_matrix_;
    // Each row's sum of moves, kept exact: a move that rounds is not made.
    std::vector<double> sum(static_cast<size_t>(m.num_row_), 0.0);
    const auto exact_sum = [](double x, double y) {
        const double t = x + y;
        return (t - x) == y && (t - y) == x;
    };
    for (int j = 0; j < n; ++j) {
        if (m.integrality_[j] != var_kind::integer) continue;
        const double lo = m.col_lower_[j], up = m.col_upper_[j];
        const double offset = lo > 0.0 && std::isfinite(lo) ? std::ceil(lo) : up < 0.0 && std::isfinite(up) ? std::floor(up) : 0.0;
        if (offset == 0.0 || !(std::fabs(offset) < 0x1p52)) continue;
        double cell = 0.0;
        bool exact = true;
        for (int k = a.start_[j]; k < a.start_[j + 1] && exact; ++k) {
            const double t = a.value_[k] * offset;
            exact = std::isfinite(t) && std::fma(a.value_[k], offset, -t) == 0.0;
            cell = std::max(cell, std::fabs(a.value_[k]));
        }
        if (!exact || cell * std::fabs(offset) < 1e6) continue;
        std::vector<double> next = sum;
        for (int k = a.start_[j]; k < a.start_[j + 1] && exact; ++k) {
            double& r = next[static_cast<size_t>(a.index_[k])];
            const double t = a.value_[k] * offset;
            exact = exact_sum(r, t);
            r += t;
        }
        if (!exact) continue;
        sum.swap(next);
        moved.emplace_back(j, offset);
    }
    if (moved.empty()) return;
    given = m;
    col_model& w = s.model_;
    for (const auto& [j, offset] : moved) {
        w.col_lower_[j] -= offset;
        w.col_upper_[j] -= offset;
        w.offset_ += w.col_cost_[j] * offset;
        if (s.start_.col_value.size() == static_cast<size_t>(n)) s.start_.col_value[j] -= offset;
    }
    for (int i = 0; i < w.num_row_; ++i) {
        if (std::isfinite(w.row_lower_[i])) w.row_lower_[i] -= sum[i];
        if (std::isfinite(w.row_upper_[i])) w.row_upper_[i] -= sum[i];
    }
    near_limits = s.near_limits_;
    s.near_limits_ = near_library_limits(w);
    route_library_message(s.log_, log_type::info, false,
                          "%zu integer column(s) far from 0 are searched from 0 (the first moved by %.17g)",
                          moved.size(), moved.front().second);
}

coin_backend::shifted_columns::~shifted_columns() {
    if (moved.empty()) return;
    self.model_ = std::move(given);
    self.near_limits_ = near_limits;
    const size_t n = static_cast<size_t>(self.model_.num_col_);
    for (const auto& [j, offset] : moved) {
        if (self.start_.col_value.size() == n) self.start_.col_value[j] += offset;
        if (self.solution_.col_value.size() == n) self.solution_.col_value[j] += offset;
    }
}

call_status coin_backend::solve_mip() {
    if (!feasibility_probe_ && has_free_ray_column()) {
        settle_unbounded_mip();
        return call_status::ok;
    }
    const int n = model_.num_col_;
    OsiClpSolverInterface solver;
    solver.passInMessageHandler(&quiet_handler_);
    solver.getModelPtr()->passInMessageHandler(&quiet_handler_);
    col_model relaxed = model_;
    // Integer columns between their bounds rounded inwards (the search takes
    // a fractional bound as it is and can end at an integer outside it).
    // Semi columns are indicators' by now (semi_as_indicators).
    const double integer_tol = std::max(1e-9, opt_double<params::mip_feasibility_tolerance>());
    for (int j = 0; j < n; ++j) {
        const var_kind k = relaxed.integrality_[j];
        if (k == var_kind::integer) {
            double& lo = relaxed.col_lower_[j];
            double& up = relaxed.col_upper_[j];
            if (probe_box_ > 0.0) lo = std::max(lo, -probe_box_), up = std::min(up, probe_box_);
            if (std::isfinite(lo)) lo = std::ceil(lo - integer_tol);
            if (std::isfinite(up)) up = std::floor(up + integer_tol);
            if (lo > up) {
                info_.mip_gap = inf;
                info_.mip_dual_bound = -inf;
                status_ = model_status::infeasible;
                return call_status::ok;
            }
        }
    }
    // A huge side past what its row reaches would take the model near the
    // library's limits, searched without the preprocessing and probing.
    relax_unreachable_sides(relaxed);
    if (row_misses_its_lattice(relaxed, opt_double<params::primal_feasibility_tolerance>())) {
        info_.mip_gap = inf;
        info_.mip_dual_bound = -inf;
        status_ = model_status::infeasible;
        return call_status::ok;
    }
    snap_rows_to_lattice(relaxed, opt_double<params::primal_feasibility_tolerance>());
    load_clp(*solver.getModelPtr(), relaxed);
    for (int j = 0; j < n; ++j)
        if (model_.integrality_[j] == var_kind::integer || model_.integrality_[j] == var_kind::semi_integer)
            solver.setInteger(j);
    const bool near_limits = near_library_limits(relaxed);
    // From costs of about 1e11 the library's dual ends "optimal" where its
    // reduced costs do not hold (at a bound the costs still improve from):
    // the search's costs are scaled down exactly, its values back up.
    const double cost_scale = search_cost_scale(relaxed.col_cost_);
    if (cost_scale != 1.0) {
        for (int j = 0; j < n; ++j) solver.setObjCoeff(j, relaxed.col_cost_[j] * cost_scale);
        solver.getModelPtr()->setObjectiveOffset(-relaxed.offset_ * cost_scale);
    }
    // Costs scaled below the dual tolerance leave their columns anywhere in
    // their extents: an optimum stands only when that moves the objective
    // within the gaps.
    const double drowned = near_limits && !feasibility_probe_
                               ? drowned_cost_reach(relaxed, cost_scale, opt_double<params::dual_feasibility_tolerance>())
                               : 0.0;
    const auto drowned_matters = [&](double value) {
        return drowned > std::max({opt_double<params::mip_abs_gap>(), opt_double<params::mip_rel_gap>() * std::fabs(value),
                                   1e-9 * std::max(1.0, std::fabs(value))});
    };
    solver.setSolveOptions(solve_options(ClpSolve::useDual, !near_limits));
    solver.setHintParam(OsiDoReducePrint, true, OsiHintTry);
    solver.setDblParam(OsiPrimalTolerance, opt_double<params::primal_feasibility_tolerance>());
    solver.setDblParam(OsiDualTolerance, opt_double<params::dual_feasibility_tolerance>());

    solve_control control;
    control.owner = this;
    control.mip = true;
    control.sense = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    control.deadline = make_deadline();
    control.poll_lp = opt_int<params::threads>() <= 1;
    // The preprocessing and the probing cuts abort the process on some
    // models near the library's limits and lose optima of others.
    control.near_limits = near_limits;
    control.cost_scale = cost_scale;
    if (control.near_limits)
        route_library_message(log_, log_type::info, false, "%s",
                              "The model is near the solver library's limits: it is searched without the "
                              "preprocessing and the probing cuts");
    control.last_out.objective_function_value = worst_objective();
    control.last_out.mip_dual_bound = -worst_objective();
    {
        clp_events events(&control);
        solver.getModelPtr()->passInEventHandler(&events);
    }
    const double sense = control.sense;

    // The relaxation first: the search is not started on one without an
    // optimum (the probing cut generator asserts on an unbounded one).
    solver.initialSolve();
    if (control.stop_reason == 0 && (solver.isProvenPrimalInfeasible() || solver.isProvenDualInfeasible())) {
        // The dual's verdict (after the presolve) can be wrong on an
        // unbounded relaxation: the primal from scratch settles it.
        ClpSimplex check;
        check.passInMessageHandler(&quiet_handler_);
        set_limits_clp(check, control);
        int st = settle_simplex(check, control, relaxed);
        if (control.stop_reason == 0 && st == 3 && check.hitMaximumIterations()) return stopped_by_iterations();
        if (control.stop_reason == 0 && st == 1 && control.near_limits) st = confirm_at_scale(check, control, relaxed, st);
        if (control.stop_reason == 0 && st == 1) {
            info_.mip_gap = inf;
            info_.mip_dual_bound = -inf;
            status_ = model_status::infeasible;
            return call_status::ok;
        }
        if (control.stop_reason == 0 && st == 2) {
            settle_unbounded_mip();
            return call_status::ok;
        }
        // The relaxation has an optimum: the search starts without the presolve.
        solver.setSolveOptions(solve_options(ClpSolve::useDual, false));
        solver.initialSolve();
    }
    // The dual can end optimal on an unbounded relaxation, at a far point
    // where its stand-in bounds on free columns stopped it (at any scale,
    // not only near the library's limits): a column whose cost improves
    // towards an infinite bound has the recession LP settle it. The search
    // on such a relaxation ends at an arbitrary far point.
    if (control.stop_reason == 0 && solver.isProvenOptimal() && may_be_unbounded()) {
        // A ray the recession LP holds only to its tolerance (a cell of
        // 1.35e-7 beside 7 taken for 0) is no ray of a relaxation that the
        // LP road finds bounded.
        const int ray = improving_ray(control, false);
        if (ray == 1 && !relaxation_has_optimum()) {
            settle_unbounded_mip();
            return call_status::ok;
        }
        if (ray == -2) return stopped_by_iterations();
    }
    if (control.stop_reason == 0 && solver.isProvenOptimal()) control.root_bound = sense * solver.getObjValue() / cost_scale;
    // A relaxation's optimum whose integer columns are all whole to the
    // integer tolerance is the search's answer at once, though a column off
    // its whole value beside a large cell moves its rows by far more than the
    // primal tolerance (x1 = 3.99999965 beside a cell of 7.8e7: x1 = 4 misses
    // by 27, and the search answered the worse point there as the optimum).
    // Such a search holds each column within the primal tolerance divided by
    // its largest cell (at least 1e-10).
    if (control.stop_reason == 0 && solver.isProvenOptimal() && !feasibility_probe_) {
        const double loose = std::min(opt_double<params::mip_feasibility_tolerance>(), indicator_tolerance());
        const double primal = opt_double<params::primal_feasibility_tolerance>();
        const double* x = solver.getColSolution();
        const col_matrix& a = relaxed.a_matrix_;
        bool whole = true;
        double tight = inf;
        for (int j = 0; j < n && whole; ++j) {
            if (!solver.isInteger(j)) continue;
            const double off = std::fabs(x[j] - std::round(x[j]));
            whole = off <= loose;
            double cell = 1.0;
            for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) cell = std::max(cell, std::fabs(a.value_[k]));
            const double own = std::max(1e-10, primal / cell);
            if (off > own) tight = std::min(tight, own);
        }
        if (whole && tight < loose) control.integer_tolerance = tight;
    }
    // A root optimum whose multipliers do not bound the cost (a cost of 9e-7
    // on a free column reaching 6e6, taken for 0 by the scaled tolerance)
    // leaves the search's optimum unproven too.
    bool root_unbounded_by_duals = false;
    if (control.stop_reason == 0 && solver.isProvenOptimal() && !feasibility_probe_) {
        const ClpSimplex& root = *solver.getModelPtr();
        if (root.numberRows() == relaxed.num_row_ && root.numberColumns() == n) {
            std::vector<double> y(root.dualRowSolution(), root.dualRowSolution() + relaxed.num_row_);
            for (double& v : y) v /= cost_scale;
            root_unbounded_by_duals = !optimum_bound_holds(relaxed, root.primalColumnSolution(), y.data());
        }
    }

    // Points known before the search, in the model as given: the starting
    // solution and what our own heuristics find.
    known_point known;
    if (!start_.col_value.empty() && start_.col_value.size() == static_cast<size_t>(n) &&
        integral_point(start_.col_value.data())) {
        known.x = start_.col_value;
        known.value = sense * objective_at(known.x.data());
    }
    // Near the library's limits the search's LPs hold rows only to absolute
    // tolerances its magnitudes cannot meet, and it can end without a point:
    // the relaxation's optimum with its integer columns rounded is one when
    // it fits, and an optimum outright when it meets the relaxation's bound.
    if (control.near_limits && control.stop_reason == 0 && solver.isProvenOptimal()) {
        std::vector<double> x(solver.getColSolution(), solver.getColSolution() + n);
        for (int j = 0; j < n; ++j)
            if (model_.integrality_[j] == var_kind::integer) x[j] = std::round(x[j]);
        const double value = sense * objective_at(x.data());
        if (integral_point(x.data()) && value < known.value) {
            known.x = std::move(x);
            known.value = value;
        }
        // A root whose multipliers do not bound the cost proves no bound
        // (at linh.dual_feasibility_tolerance 1e-10 the dual ended
        // "optimal" without a pivot at -2.99e18 where 1e16 holds).
        const double gap = known.value - control.root_bound;
        if (known.has() && std::isfinite(control.root_bound) && !drowned_matters(known.value) &&
            !root_unbounded_by_duals &&
            (gap <= opt_double<params::mip_abs_gap>() || gap <= opt_double<params::mip_rel_gap>() * std::fabs(known.value))) {
            finish_point(known.x.data(), n);
            info_.mip_dual_bound = sense * control.root_bound;
            info_.mip_gap = gap <= 0.0 ? 0.0 : gap / std::max(1e-300, std::fabs(known.value));
            status_ = model_status::optimal;
            return call_status::ok;
        }
    }
    search_host host(*this, solver);
    // The output flag the heuristics may switch on holds for the rest of the solve.
    struct restore_host {
        search_host& h;
        ~restore_host() { h.restore(); }
    } restore_at_end{host};
    if (control.stop_reason == 0 && (opt_bool<params::mip_heuristic_run_local_mip>() || !heuristics_.empty()))
        run_own_heuristics(host, control, known);

    // The library's preprocessing, as its standard driver runs it.
    const std::string& presolve_word = opt_text<params::presolve>();
    const bool preprocess = presolve_word != "false" && presolve_word != "off" && !control.near_limits;
    search_outcome s = search_mip(solver, control, known, preprocess);
    // The preprocessing can also lose every point of a feasible model, make
    // a point of an infeasible one or carry its optimum back to a worse
    // point: a search without it settles them, from that point.
    if (preprocess && control.stop_reason == 0 && (s.infeasible || s.no_fit || s.lost_value || s.made_integer)) {
        route_library_message(log_, log_type::info, false, "%s",
                              s.made_integer ? "The preprocessing declared a continuous column integer; the model is "
                                               "searched without the preprocessing"
                              : s.no_fit     ? "The point of the preprocessed search does not fit the model; it is "
                                               "searched without the preprocessing"
                              : s.lost_value ? "The point of the preprocessed search changed its value when carried "
                                               "back to the model; it is searched without the preprocessing"
                                             : "The preprocessed search found no point; the model is searched without "
                                               "the preprocessing");
        if (s.lost_value && sense * objective_at(s.x.data()) < known.value) {
            known.value = sense * objective_at(s.x.data());
            known.x = std::move(s.x);
        }
        const int64_t iterations = s.iterations, nodes = s.nodes;
        s = search_mip(solver, control, known, false);
        s.iterations += iterations;
        s.nodes += nodes;
    }
    // A search the library ended with an exception is done again without
    // the preprocessing and the fast complete search, from its point; a
    // second exception leaves the point it found, if any, unproven.
    if (s.library_exception && control.stop_reason == 0) {
        route_library_message(log_, log_type::info, false, "%s",
                              "The solver library stopped the search with an exception; the model is searched "
                              "again without the preprocessing and the fast complete search");
        if (!s.x.empty() && sense * objective_at(s.x.data()) < known.value) {
            known.value = sense * objective_at(s.x.data());
            known.x = std::move(s.x);
        }
        const int64_t iterations = s.iterations, nodes = s.nodes;
        s = search_mip(solver, control, known, false, false);
        s.iterations += iterations;
        s.nodes += nodes;
        if (s.library_exception)
            route_library_message(log_, log_type::warning, false, "%s",
                                  "The solver library stopped the search with an exception again: the search "
                                  "proves nothing");
    }

    info_.simplex_iteration_count = s.iterations;
    info_.mip_node_count = s.nodes;
    const bool from_search = !s.x.empty() && (!known.has() || sense * objective_at(s.x.data()) < known.value);
    if (from_search) finish_point(s.x.data(), n);
    else if (known.has()) finish_point(known.x.data(), n);
    const bool has_point = from_search || known.has();
    const double p = has_point ? info_.objective_function_value : worst_objective();
    // The library's bound stands for a search that ended by itself; after a
    // stop only the proven one.
    double d = s.finished ? s.bound : sense * proven_bound(control.root_bound, sense * p);
    // A search held below a known point that found nothing better proves it optimal.
    if (s.finished && has_point && !from_search) d = p;
    d = std::isfinite(d) && std::fabs(d) < 1e49 ? d : -sense * inf;
    if (has_point && s.finished && std::fabs(p - d) > 1e-9 * std::max(1.0, std::fabs(p)) && std::fabs(d) >= 1e49) d = p;
    info_.mip_dual_bound = d;
    info_.mip_gap = !has_point ? inf : (p == d ? 0.0 : std::fabs(p - d) / std::fabs(p));

    if (control.stop_reason == 2) status_ = model_status::interrupt;
    else if (s.time_limit) status_ = model_status::time_limit;
    else if (s.library_exception) status_ = has_point ? model_status::objective_target : model_status::unknown;
    else if (s.finished && has_point) status_ = model_status::optimal;
    else if (s.infeasible) status_ = model_status::infeasible;
    else if (s.unbounded) settle_search_unbounded();
    else if (s.node_limit) status_ = model_status::solution_limit;
    else if (s.iteration_limit) status_ = model_status::iteration_limit;
    else if (s.abandoned) status_ = model_status::solve_error;
    else status_ = has_point ? model_status::optimal : model_status::unknown;
    // Near the library's limits the search's own bound is not proven (its
    // LPs hold rows to tolerances the magnitudes cannot meet): an optimum is
    // reported only within the gaps of the relaxation's bound, or from a
    // search that completed with a point that meets the model's rows at
    // their own scale and its bounds and integrality; else the point as a
    // feasible one.
    if (status_ == model_status::optimal && control.near_limits && !feasibility_probe_ &&
        std::isfinite(control.root_bound)) {
        const double gap = sense * p - control.root_bound;
        const bool point_holds = s.finished && solution_.value_valid &&
                                 integral_point(solution_.col_value.data()) &&
                                 rows_met_at_their_scale(model_, solution_.col_value.data(), fit_tolerance());
        if (!point_holds && gap > opt_double<params::mip_abs_gap>() &&
            gap > opt_double<params::mip_rel_gap>() * std::fabs(p)) {
            route_library_message(log_, log_type::info, false,
                                  "The search's optimum %.12g of a model near the solver library's limits is not "
                                  "within the gaps of the relaxation's bound %.12g: it is reported as a feasible point",
                                  p, sense * control.root_bound);
            info_.mip_dual_bound = sense * control.root_bound;
            info_.mip_gap = gap / std::max(1e-300, std::fabs(p));
            status_ = model_status::objective_target;
        }
    }
    // Nor is any optimum reported outside the gaps of the bound the search
    // proved (the library's postprocessing can move its point off its value).
    if (status_ == model_status::optimal && !feasibility_probe_ && std::isfinite(d)) {
        const double gap = sense * (p - d);
        const double size = std::max(std::fabs(p), std::fabs(d));
        if (gap > opt_double<params::mip_abs_gap>() && gap > opt_double<params::mip_rel_gap>() * size &&
            gap > 1e-9 * std::max(1.0, size)) {
            route_library_message(log_, log_type::info, false,
                                  "The search's optimum %.12g is not within the gaps of its proven bound %.12g: it is "
                                  "reported as a feasible point",
                                  p, d);
            status_ = model_status::objective_target;
        }
    }
    const auto beyond_gaps = [this](double gap, double value) {
        return gap > opt_double<params::mip_abs_gap>() && gap > opt_double<params::mip_rel_gap>() * std::fabs(value) &&
               gap > 1e-9 * std::max(1.0, std::fabs(value));
    };
    if (status_ == model_status::optimal && !feasibility_probe_ && !region_search_) {
        // The search's LPs can end its continuous columns short of their
        // best for its integer values (a cell of 9.64e6 beside 221 held x0
        // at the wrong end of its range): they are solved as an LP on the LP
        // road. A point that gains beyond the gaps there, or a root optimum
        // whose multipliers do not bound the cost (a cost of 9e-7 on a free
        // column reaching 6e6, taken for 0 by the scaled tolerance), leaves
        // the search's optimum unproven: the point stands as the optimum
        // within the gaps of the relaxation's optimum on the LP road, else
        // as a feasible point. A root whose optimum the LP road finds too
        // bounds the search as it is (its multipliers missed only by their
        // rounding: 7/6 rounded left a reduced cost of -9e-16 on a column
        // bounded at 3e11, and a completed search at the optimum answered 10).
        const double q = info_.objective_function_value;
        settle_continuous_columns();
        const double r = info_.objective_function_value;
        const bool gained = beyond_gaps(sense * (q - r), r);
        if (gained || root_unbounded_by_duals) {
            double v = 0.0, w = 0.0;
            const bool bounded = relaxation_has_optimum(&v);
            // The search's relaxation (its rows on their lattices) on the LP road.
            const bool root_holds = !gained && std::isfinite(control.root_bound) &&
                                    relaxation_has_optimum(&w, &relaxed) &&
                                    std::fabs(sense * w - control.root_bound) <=
                                        1e-9 * std::max(1.0, std::fabs(control.root_bound));
            if (root_holds) {
                // the search's proof stands
            } else if (!bounded || beyond_gaps(sense * (r - v), r)) {
                route_library_message(log_, log_type::info, false,
                                      "The search's optimum %.12g is not proven (its point solved again as an LP "
                                      "gives %.12g, the relaxation's optimum is %.12g): it is reported as a "
                                      "feasible point",
                                      q, r, bounded ? v : -sense * inf);
                info_.mip_dual_bound = bounded ? v : -sense * inf;
                info_.mip_gap = inf;
                status_ = model_status::objective_target;
            }
        }
    }
    if (status_ == model_status::optimal && !feasibility_probe_ && drowned_matters(p)) {
        route_library_message(log_, log_type::info, false,
                              "The model's costs span more than the search can hold at one scale (costs below its "
                              "dual tolerance move the objective by up to %.6g): the point of its continuous "
                              "columns is solved as an LP and reported as a feasible point",
                              drowned);
        settle_continuous_columns();
        info_.mip_dual_bound = -sense * inf;
        info_.mip_gap = inf;
        status_ = model_status::objective_target;
    }
    // Near the library's limits the search's LPs hold a row to the size of
    // its other side too (5 x <= 0 at x = 1 beside a lower side of -3e18):
    // a point that misses the model's rows or bounds is no answer, a search
    // without the costs looks for one that holds.
    if ((status_ == model_status::optimal || status_ == model_status::objective_target) && control.near_limits &&
        !feasibility_probe_ && info_.primal_solution_status != 2) {
        route_library_message(log_, log_type::info, false, "%s",
                              "The search's point of a model near the solver library's limits misses the model's "
                              "rows or bounds; a search without the costs looks for a point that holds");
        std::vector<double> point;
        const int64_t iterations = info_.simplex_iteration_count, nodes = info_.mip_node_count;
        probe_for_point(point);
        info_.simplex_iteration_count = iterations;
        info_.mip_node_count = nodes;
        if (!point.empty()) finish_point(point.data(), n);
        status_ = point.empty() ? model_status::unknown : model_status::objective_target;
    }
    // A search of a model near the library's limits can lose every point:
    // its infeasibility stands when a search without the costs finds none.
    if (status_ == model_status::infeasible && control.near_limits && !feasibility_probe_) {
        std::vector<double> point;
        const int64_t iterations = info_.simplex_iteration_count, nodes = info_.mip_node_count;
        const model_status probe = probe_for_point(point);
        info_.simplex_iteration_count = iterations;
        info_.mip_node_count = nodes;
        if (!point.empty()) {
            route_library_message(log_, log_type::info, false, "%s",
                                  "The search found no point of a model near the solver library's limits, a search "
                                  "without the costs found one: it is reported without a proof of optimality");
            finish_point(point.data(), n);
            status_ = model_status::objective_target;
        } else {
            status_ = probe == model_status::infeasible ? model_status::infeasible : model_status::unknown;
        }
    }
    return call_status::ok;
}

namespace {

// The bound the rows imply for column j on its infinite side (upwards with
// `up`), each row over the other columns' bounds (semi ones from 0); an
// infinite one when no row holds it. The matrix has n columns and `rows` rows.
double implied_bound(const col_model& m, int n, int rows, int j, bool up) {
    const col_matrix& a = m.a_matrix_;
    const auto semi = [&](int k) {
        return m.integrality_[k] == var_kind::semi_continuous || m.integrality_[k] == var_kind::semi_integer;
    };
    const auto lower = [&](int k) { return semi(k) ? std::min(0.0, m.col_lower_[k]) : m.col_lower_[k]; };
    const auto upper = [&](int k) { return semi(k) ? std::max(0.0, m.col_upper_[k]) : m.col_upper_[k]; };
    // Each row's least and largest activity over the other columns: finite
    // parts and counts of infinite terms.
    std::vector<double> least(static_cast<size_t>(rows), 0.0), most(least);
    std::vector<int> least_inf(static_cast<size_t>(rows), 0), most_inf(least_inf);
    for (int k = 0; k < n; ++k) {
        if (k == j) continue;
        for (int e = a.start_[k]; e < a.start_[k + 1]; ++e) {
            const double v = a.value_[e];
            const int i = a.index_[e];
            const double l = v > 0 ? v * lower(k) : v * upper(k), u = v > 0 ? v * upper(k) : v * lower(k);
            if (std::isfinite(l)) least[i] += l;
            else ++least_inf[i];
            if (std::isfinite(u)) most[i] += u;
            else ++most_inf[i];
        }
    }
    double bound = inf;
    for (int e = a.start_[j]; e < a.start_[j + 1]; ++e) {
        const double v = a.value_[e];
        const int i = a.index_[e];
        if (v == 0.0) continue;
        // Upwards: v > 0 against the row's upper side, v < 0 against its lower one.
        const bool against_upper = (v > 0) == up;
        const double side = against_upper ? m.row_upper_[i] : m.row_lower_[i];
        const bool others = against_upper ? least_inf[i] == 0 : most_inf[i] == 0;
        if (!std::isfinite(side) || !others) continue;
        const double b = (side - (against_upper ? least[i] : most[i])) / v;
        if (std::isfinite(b)) bound = std::min(bound, up ? b : -b);
    }
    return bound;
}

}  // namespace

void coin_backend::semi_as_indicators(bool capped) {
    indicators_.clear();
    splits_.clear();
    capped_.clear();
    const int n = model_.num_col_, rows = model_.num_row_;
    const int first = keep_given_for_semi_columns();
    if (first == n) return;
    given_cols_ = n;
    given_rows_ = rows;
    col_model& m = model_;
    // The largest cell an indicator is given, and the largest ratio of its
    // cell to the column's gap: beyond them the search's tolerances let the
    // column into its gap or lose its points, and the column is split on.
    constexpr double largest_cell = 1e6;
    std::vector<int> on_rows(static_cast<size_t>(n), -1);
    for (int j = first; j < n; ++j) {
        if (!is_semi(j)) continue;
        const bool integer = m.integrality_[j] == var_kind::semi_integer;
        m.integrality_[j] = integer ? var_kind::integer : var_kind::continuous;
        double lo = m.col_lower_[j], up = m.col_upper_[j];
        if (lo <= 0.0 && up >= 0.0) continue;  // the domain is the bounds
        semi_indicator s{j, m.num_col_, -1, lo, up, inf};
        if (!std::isfinite(up) || !std::isfinite(lo)) {
            s.reach_row = m.num_row_ + (std::isfinite(up) ? 0 : 1);
            // Held a little beyond the implied bound, the search loses no point
            // (the matrix is still the given one: what is added comes after it).
            const double b = implied_bound(m, n, rows, j, !std::isfinite(up));
            if (std::isfinite(b)) s.reach = std::max(std::fabs(b) * (1.0 + 1e-6) + 1.0, std::fabs(std::isfinite(up) ? up : lo));
        }
        m.col_lower_[j] = std::min(lo, 0.0);
        m.col_upper_[j] = std::max(up, 0.0);
        const double cell = std::max(std::fabs(std::isfinite(lo) ? lo : s.reach), std::fabs(std::isfinite(up) ? up : s.reach));
        const double gap = lo > 0.0 ? lo : -up;
        if (!(cell <= largest_cell && cell <= largest_cell * gap)) {
            if (!capped) {
                splits_.push_back({j, lo, up});
                continue;
            }
            // The far side held at the cap: both sides finite.
            const double cap = std::max(std::min(largest_cell, largest_cell * gap), 2.0 * gap);
            if (lo > 0.0) up = s.up = std::min(up, cap);
            else lo = s.lo = std::max(lo, -cap);
            s.reach_row = -1;
            m.col_lower_[j] = std::min(lo, 0.0);
            m.col_upper_[j] = std::max(up, 0.0);
            capped_.emplace_back(j, cap);
        }
        on_rows[j] = m.num_row_;
        // lo z <= x and x <= up z
        m.row_lower_.push_back(0.0), m.row_upper_.push_back(inf);
        m.row_lower_.push_back(-inf), m.row_upper_.push_back(0.0);
        if (!m.row_names_.empty()) {
            const std::string name = j < static_cast<int>(m.col_names_.size()) ? m.col_names_[j] : std::to_string(j);
            m.row_names_.push_back(name + "_lo"), m.row_names_.push_back(name + "_up");
        }
        m.num_row_ += 2;
        m.col_cost_.push_back(0.0);
        m.col_lower_.push_back(0.0), m.col_upper_.push_back(1.0);
        m.integrality_.push_back(var_kind::integer);
        if (!m.col_names_.empty())
            m.col_names_.push_back((j < static_cast<int>(m.col_names_.size()) ? m.col_names_[j] : std::to_string(j)) +
                                   "_on");
        ++m.num_col_;
        indicators_.push_back(s);
    }
    if (indicators_.empty()) return;
    // The matrix anew: each semi column gains its two rows, each indicator its cells.
    const col_matrix& a = m.a_matrix_;
    col_matrix b;
    b.start_.reserve(static_cast<size_t>(m.num_col_) + 1);
    b.start_.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) b.index_.push_back(a.index_[k]), b.value_.push_back(a.value_[k]);
        if (on_rows[j] >= 0)
            b.index_.push_back(on_rows[j]), b.value_.push_back(1.0), b.index_.push_back(on_rows[j] + 1),
                b.value_.push_back(1.0);
        b.start_.push_back(static_cast<int>(b.index_.size()));
    }
    for (const semi_indicator& s : indicators_) {
        const int r = on_rows[s.column];
        b.index_.push_back(r), b.value_.push_back(-(std::isfinite(s.lo) ? s.lo : -s.reach));
        b.index_.push_back(r + 1), b.value_.push_back(-(std::isfinite(s.up) ? s.up : s.reach));
        b.start_.push_back(static_cast<int>(b.index_.size()));
    }
    m.a_matrix_ = std::move(b);
    // A starting point in the given columns gains its indicators.
    if (start_.col_value.size() == static_cast<size_t>(n))
        for (const semi_indicator& s : indicators_) start_.col_value.push_back(start_.col_value[s.column] != 0.0);
}

double coin_backend::indicator_tolerance() const {
    double tol = inf;
    for (const semi_indicator& s : indicators_) {
        const double nearest = std::fabs(s.lo > 0.0 ? s.lo : s.up);
        const double cell = std::max({std::fabs(std::isfinite(s.lo) ? s.lo : s.reach),
                                      std::fabs(std::isfinite(s.up) ? s.up : s.reach), 1.0});
        tol = std::min(tol, 0.1 * nearest / cell);
    }
    return std::max(tol, 1e-10);
}

void coin_backend::drop_indicators() {
    splits_.clear();
    if (indicators_.empty()) return;
    if (start_.col_value.size() == static_cast<size_t>(model_.num_col_)) start_.col_value.resize(given_cols_);
    if (solution_.value_valid && solution_.col_value.size() == static_cast<size_t>(model_.num_col_)) {
        // Each semi column at 0 or in its interval, whichever its value is
        // nearer to (the search holds the indicators integral to its tolerance).
        std::vector<double> x = solution_.col_value;
        for (const semi_indicator& s : indicators_) {
            double& v = x[s.column];
            const double nearest = s.lo > 0.0 ? s.lo : s.up;
            const bool on = std::fabs(v) >= 0.5 * std::fabs(nearest);
            v = on ? std::clamp(v, s.lo, s.up) : 0.0;
            x[s.indicator] = on ? 1.0 : 0.0;
        }
        finish_point(x.data(), model_.num_col_);
    }
    if (solution_.col_value.size() > static_cast<size_t>(given_cols_)) solution_.col_value.resize(given_cols_);
    if (solution_.col_dual.size() > static_cast<size_t>(given_cols_)) solution_.col_dual.resize(given_cols_);
    if (solution_.row_value.size() > static_cast<size_t>(given_rows_)) solution_.row_value.resize(given_rows_);
    if (solution_.row_dual.size() > static_cast<size_t>(given_rows_)) solution_.row_dual.resize(given_rows_);
    indicators_.clear();
}

int coin_backend::split_in_gap(std::vector<double>& x) const {
    const double tol = fit_tolerance();
    int found = -1;
    for (size_t k = 0; k < splits_.size(); ++k) {
        const semi_split& s = splits_[k];
        double& v = x[s.column];
        if (std::fabs(v) <= tol) {
            v = 0.0;
        } else if (v >= s.lo - tol * std::max(1.0, std::fabs(s.lo)) && v <= s.up + tol * std::max(1.0, std::fabs(s.up))) {
            v = std::clamp(v, s.lo, s.up);
        } else if (found < 0) {
            found = static_cast<int>(k);
        }
    }
    return found;
}

namespace {

bool semi_kind(const col_model& m, int k) {
    return k < static_cast<int>(m.integrality_.size()) &&
           (m.integrality_[k] == var_kind::semi_continuous || m.integrality_[k] == var_kind::semi_integer);
}

// Whether the cost of semi column j (0 or [lo, up]) pushes it to 0.
bool pushed_to_zero(const col_model& m, int j) {
    const double cj = (m.sense_ == objective_sense::maximize ? -1.0 : 1.0) * m.col_cost_[j];
    return m.col_lower_[j] > 0.0 ? cj > 0.0 : cj < 0.0;
}

// Whether the objective holds semi column j (0 or [lo, up], a side beyond
// `cap`) within `cap` at every point of minimised value `value` or less,
// given `least`, a lower bound of the other columns' minimised costs.
bool objective_holds(const col_model& m, int j, double cap, double value, double least) {
    if (!pushed_to_zero(m, j) || !std::isfinite(least)) return false;
    const double reach = (value - least) / std::fabs(m.col_cost_[j]);
    return reach * (1.0 + 1e-9) + 1e-9 < cap;
}

// A lower bound of the minimised costs of the columns but j over their
// boxes (semi ones from 0); -infinity when there is none.
double least_over_boxes(const col_model& m, int j) {
    const double sense = m.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    double least = sense * m.offset_;
    for (int k = 0; k < m.num_col_; ++k) {
        const double ck = sense * m.col_cost_[k];
        if (k == j || ck == 0.0) continue;
        const double lo = semi_kind(m, k) ? std::min(0.0, m.col_lower_[k]) : m.col_lower_[k];
        const double up = semi_kind(m, k) ? std::max(0.0, m.col_upper_[k]) : m.col_upper_[k];
        least += ck > 0.0 ? ck * lo : ck * up;
    }
    return std::isnan(least) ? -inf : least;
}

}  // namespace

double coin_backend::least_other_cost(const col_model& before, const std::vector<std::pair<int, double>>& caps) {
    // The columns capped push to 0, so their costs are at least 0 at every
    // point: the relaxation's least cost of the others bounds each one's.
    col_model lp = before;
    for (int k = 0; k < lp.num_col_; ++k) {
        if (!semi_kind(lp, k)) continue;
        lp.col_lower_[k] = std::min(0.0, lp.col_lower_[k]);
        lp.col_upper_[k] = std::max(0.0, lp.col_upper_[k]);
    }
    for (const auto& [j, cap] : caps) lp.col_cost_[j] = 0.0;
    lp.integrality_.clear();
    ClpSimplex clp;
    clp.passInMessageHandler(&quiet_handler_);
    solve_control control;
    control.owner = this;
    control.deadline = make_deadline();
    set_limits_clp(clp, control);
    load_clp(clp, lp);
    ClpSolve options = solve_options(ClpSolve::useDual, false);
    clp.initialSolve(options);
    if (clp.status() != 0 || !clp.isProvenOptimal()) return -inf;
    const double sense = lp.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    const double least = sense * clp.objectiveValue();
    // The library's optimum within its tolerances.
    return least - 1e-6 * std::max(1.0, std::fabs(least));
}

call_status coin_backend::solve_with_splits(const col_model& before, bool mip) {
    const bool own_deadline = !solve_deadline_.active;
    if (own_deadline) solve_deadline_ = make_deadline();
    struct deadline_back {
        coin_backend& self;
        bool own;
        ~deadline_back() {
            if (own) self.solve_deadline_ = deadline_type{};
        }
    } back{*this, own_deadline};
    // The split form aside; the capped form searched.
    col_model split_form = std::move(model_);
    std::vector<semi_indicator> kept = std::move(indicators_);
    std::vector<semi_split> kept_splits = std::move(splits_);
    const size_t start_size = start_.col_value.size();
    model_ = before;
    semi_as_indicators(true);
    near_limits_ = near_library_limits(model_);
    solve_mip();
    const std::vector<std::pair<int, double>> caps = std::move(capped_);
    drop_indicators();
    if (start_.col_value.size() > start_size) start_.col_value.resize(start_size);
    const model_status held = status_;
    const bool has_point = solution_.value_valid && info_.primal_solution_status == 2;
    const double sense = before.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    const double value = sense * info_.objective_function_value;
    const int64_t iterations = info_.simplex_iteration_count, nodes = info_.mip_node_count;
    model_ = std::move(split_form);
    indicators_ = std::move(kept);
    splits_ = std::move(kept_splits);
    near_limits_ = near_library_limits(model_);
    // A point of the restriction is one of the model, and so is its ray.
    if (held == model_status::unbounded || held == model_status::time_limit || held == model_status::interrupt)
        return call_status::ok;
    if (held == model_status::optimal && has_point) {
        bool holds = true, pushed = true;
        for (const auto& [j, cap] : caps) {
            holds = holds && objective_holds(before, j, cap, value, least_over_boxes(before, j));
            pushed = pushed && pushed_to_zero(before, j);
        }
        if (!holds && pushed ) {
            const double least = least_other_cost(before, caps);
            holds = true;
            for (const auto& [j, cap] : caps) holds = holds && objective_holds(before, j, cap, value, least);
        }
        if (holds) return call_status::ok;
    }
    known_point seed;
    if (has_point) {
        // In the split form's columns: each indicator on where its column is.
        seed.x = solution_.col_value;
        seed.x.resize(static_cast<size_t>(model_.num_col_), 0.0);
        for (const semi_indicator& s : indicators_) seed.x[s.indicator] = seed.x[s.column] != 0.0 ? 1.0 : 0.0;
        seed.value = value;
    }
    split_search(mip, false, seed.has() ? &seed : nullptr);
    info_.simplex_iteration_count += iterations;
    info_.mip_node_count += nodes;
    return call_status::ok;
}

call_status coin_backend::split_search(bool mip, bool probe, const known_point* seed) {
    const double sense = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    std::vector<double> costs;
    double offset = model_.offset_;
    if (probe) {
        costs.swap(model_.col_cost_);
        model_.col_cost_.assign(costs.size(), 0.0);
        model_.offset_ = 0.0;
    }
    // Every node shares one deadline.
    const bool own_deadline = !solve_deadline_.active;
    if (own_deadline) solve_deadline_ = make_deadline();
    // A node: each split's side, -1 both (0 to the interval), 0 off, 1 on,
    // and the bound its parent proved (minimised).
    struct split_node {
        std::vector<signed char> side;
        double bound;
    };
    std::vector<split_node> open{{std::vector<signed char>(splits_.size(), -1), -inf}};
    known_point best;
    if (seed) best = *seed;
    bool unproven = false, ray = false;
    model_status stopped = model_status::not_set;
    int64_t iterations = 0, nodes = 0;
    const bool quiet = quiet_incumbents_;
    quiet_incumbents_ = true;
    const auto set_bounds = [&](const std::vector<signed char>& side) {
        for (size_t k = 0; k < splits_.size(); ++k) {
            const semi_split& s = splits_[k];
            model_.col_lower_[s.column] = side[k] < 0 ? std::min(s.lo, 0.0) : side[k] == 0 ? 0.0 : s.lo;
            model_.col_upper_[s.column] = side[k] < 0 ? std::max(s.up, 0.0) : side[k] == 0 ? 0.0 : s.up;
        }
    };
    while (!open.empty()) {
        if (solve_deadline_.passed() || run_stop_requested()) {
            stopped = run_stop_requested() ? model_status::interrupt : model_status::time_limit;
            break;
        }
        // Depth first to a point, then the node of the least bound.
        auto pick = std::prev(open.end());
        if (best.has())
            pick = std::min_element(open.begin(), open.end(),
                                    [](const split_node& a, const split_node& b) { return a.bound < b.bound; });
        std::vector<signed char> side = std::move(pick->side);
        const double parent = pick->bound;
        *pick = std::move(open.back());
        open.pop_back();
        if (best.has() && parent >= best.value - 1e-9 * std::max(1.0, std::fabs(best.value))) continue;
        set_bounds(side);
        reset_outcome();
        near_limits_ = near_library_limits(model_);
        if (mip) solve_mip();
        else solve_lp(false);
        iterations += info_.simplex_iteration_count;
        nodes += std::max<int64_t>(1, info_.mip_node_count);
        const model_status st = status_;
        if (st == model_status::infeasible) continue;
        if (st == model_status::time_limit || st == model_status::interrupt) {
            // A stopped node's point stands when it leaves no split column in its gap.
            std::vector<double> x = solution_.col_value;
            if (solution_.value_valid && info_.primal_solution_status == 2 && split_in_gap(x) < 0 &&
                sense * objective_at(x.data()) < best.value) {
                best.value = sense * objective_at(x.data());
                best.x = std::move(x);
            }
            stopped = st;
            break;
        }
        if (st == model_status::unbounded || st == model_status::unbounded_or_infeasible) {
            // A ray of a node is one of the model: unbounded once it has a point.
            ray = true;
            if (best.has()) break;
            continue;
        }
        // A node without a proven optimum stands unsettled unless its point
        // is split on (its two sides are searched in full).
        const bool proven = st == model_status::optimal;
        if (!solution_.value_valid || info_.primal_solution_status != 2) {
            unproven = unproven || !proven;
            continue;
        }
        std::vector<double> x = solution_.col_value;
        const double value = sense * objective_at(x.data());
        const double slack = 1e-9 * std::max(1.0, std::fabs(value));
        if (proven && best.has() && value >= best.value - slack) continue;
        const int k = split_in_gap(x);
        if (k < 0) {
            unproven = unproven || !proven;
            if (value < best.value) {
                best.x = std::move(x);
                best.value = value;
                callback_output out = solve_control::no_search_figures();
                out.objective_function_value = sense * value;
                quiet_incumbents_ = quiet;
                const bool stop = ask_callback(callback_type::mip_solution, out) |
                                  ask_callback(callback_type::mip_improving_solution, out);
                quiet_incumbents_ = true;
                if (stop) {
                    stopped = model_status::interrupt;
                    break;
                }
            }
            if (probe) break;
            continue;
        }
        // The side the point is nearer to is searched first.
        const semi_split& s = splits_[static_cast<size_t>(k)];
        const double gap = s.lo > 0.0 ? s.lo : s.up;
        const bool on_first = std::fabs(x[s.column]) >= 0.5 * std::fabs(gap);
        std::vector<signed char> off = side;
        off[static_cast<size_t>(k)] = 0;
        side[static_cast<size_t>(k)] = 1;
        // A node without a proven optimum bounds nothing.
        const double bound = proven ? value : parent;
        if (on_first) open.push_back({std::move(off), bound}), open.push_back({std::move(side), bound});
        else open.push_back({std::move(side), bound}), open.push_back({std::move(off), bound});
    }
    quiet_incumbents_ = quiet;
    if (own_deadline) solve_deadline_ = deadline_type{};
    set_bounds(std::vector<signed char>(splits_.size(), -1));
    near_limits_ = near_library_limits(model_);
    if (probe) {
        model_.col_cost_.swap(costs);
        model_.offset_ = offset;
    }
    reset_outcome();
    info_.simplex_iteration_count = iterations;
    info_.mip_node_count = nodes;
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    if (stopped == model_status::not_set && ray && !best.has() && !probe) {
        // Unbounded when the model has a point at all.
        split_search(mip, true);
        const bool found = solution_.value_valid;
        const model_status st = status_;
        iterations += info_.simplex_iteration_count;
        nodes += info_.mip_node_count;
        reset_outcome();
        info_.simplex_iteration_count = iterations;
        info_.mip_node_count = nodes;
        info_.mip_gap = inf;
        info_.mip_dual_bound = -inf;
        status_ = found ? model_status::unbounded
                  : st == model_status::infeasible || st == model_status::time_limit || st == model_status::interrupt
                      ? st
                      : model_status::unbounded_or_infeasible;
        return call_status::ok;
    }
    if (best.has()) finish_point(best.x.data(), model_.num_col_);
    if (stopped != model_status::not_set) {
        status_ = stopped;
    } else if (ray) {
        status_ = model_status::unbounded;
    } else if (best.has()) {
        status_ = unproven || probe ? model_status::objective_target : model_status::optimal;
        if (status_ == model_status::optimal) {
            info_.mip_dual_bound = info_.objective_function_value;
            info_.mip_gap = 0.0;
        }
    } else {
        status_ = unproven ? model_status::unknown : model_status::infeasible;
    }
    return call_status::ok;
}

void coin_backend::settle_continuous_columns() {
    const int n = model_.num_col_;
    if (!solution_.value_valid || solution_.col_value.size() != static_cast<size_t>(n)) return;
    col_model lp = model_;
    bool continuous = false;
    for (int j = 0; j < n; ++j) {
        const var_kind k = lp.integrality_[j];
        if (k == var_kind::semi_continuous || k == var_kind::semi_integer) return;
        if (k == var_kind::continuous) {
            continuous = true;
            continue;
        }
        lp.col_lower_[j] = lp.col_upper_[j] = std::round(solution_.col_value[j]);
        lp.integrality_[j] = var_kind::continuous;
    }
    if (!continuous) return;
    std::vector<double> x;
    {
        model_swap back(*this, lp);
        solve_lp(false);
        if (status_ == model_status::optimal && solution_.value_valid) x = solution_.col_value;
    }
    const double sense = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    if (x.size() == static_cast<size_t>(n) && integral_point(x.data()) &&
        sense * objective_at(x.data()) < sense * info_.objective_function_value)
        finish_point(x.data(), n);
}

model_status coin_backend::probe_for_point(std::vector<double>& point) {
    col_model saved = model_;
    std::fill(model_.col_cost_.begin(), model_.col_cost_.end(), 0.0);
    model_.offset_ = 0.0;
    feasibility_probe_ = true;
    // Both searches share one deadline.
    const bool own_deadline = !solve_deadline_.active;
    if (own_deadline) solve_deadline_ = make_deadline();
    // Without costs the search dives out along unbounded integer columns
    // and can find no point for ever: a point within a box of them is one of
    // the model, and only a box without one leaves the search to the model as it is.
    // A point of the model meets its integrality too: a search stopped by
    // a limit can hand back its relaxation's point (a 22 on a MIP without
    // integer points, x0 = 8/3 where 3 x0 = 8).
    const auto found = [this] {
        return solution_.value_valid && info_.primal_solution_status == 2 &&
               solution_.col_value.size() == static_cast<size_t>(model_.num_col_) &&
               integral_point(solution_.col_value.data());
    };
    probe_box_ = 1e6;
    solve_mip();
    bool feasible = found();
    probe_box_ = 0.0;
    if (!feasible && status_ != model_status::time_limit && status_ != model_status::interrupt) {
        reset_outcome();
        solve_mip();
        feasible = found();
    }
    if (own_deadline) solve_deadline_ = deadline_type{};
    feasibility_probe_ = false;
    const model_status probe = status_;
    model_ = std::move(saved);
    point.clear();
    if (feasible) point = solution_.col_value;
    solution_.clear();
    info_ = solver_info();
    info_.objective_function_value = worst_objective();
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    return probe;
}

bool coin_backend::relaxation_has_optimum(double* value, const col_model* of) {
    if (feasibility_probe_) return false;
    col_model lp = of ? *of : model_;
    for (var_kind& k : lp.integrality_) {
        if (k == var_kind::semi_continuous || k == var_kind::semi_integer) return false;
        k = var_kind::continuous;
    }
    model_swap back(*this, lp);
    solve_lp(false);
    if (value) *value = info_.objective_function_value;
    return status_ == model_status::optimal;
}

void coin_backend::settle_search_unbounded() {
    // A relaxation that the LP road (its checks and exact decision) finds
    // bounded leaves the model bounded: the search's unboundedness is its
    // own. Such a model answers a point of its own without an optimum's proof.
    if (!relaxation_has_optimum()) {
        settle_unbounded_mip();
        return;
    }
    route_library_message(log_, log_type::info, false, "%s",
                          "The search found the relaxation unbounded where the relaxation has an optimum: its "
                          "verdict does not stand");
    std::vector<double> point;
    const model_status probe = probe_for_point(point);
    if (!point.empty()) {
        finish_point(point.data(), model_.num_col_);
        status_ = model_status::objective_target;
    } else if (probe == model_status::infeasible) {
        status_ = model_status::infeasible;
    } else {
        status_ = probe == model_status::time_limit || probe == model_status::interrupt ? probe
                                                                                         : model_status::unknown;
    }
}

void coin_backend::settle_unbounded_mip() {
    if (feasibility_probe_) {
        status_ = model_status::unbounded_or_infeasible;
        return;
    }
    std::vector<double> point;
    const model_status probe = probe_for_point(point);
    if (!point.empty()) status_ = model_status::unbounded;
    else if (probe == model_status::infeasible) status_ = model_status::infeasible;
    // The probe ended at points that miss the model's rows: no verdict.
    else if (probe == model_status::optimal || probe == model_status::objective_target) status_ = model_status::unknown;
    // A probe a limit ended (time, nodes, iterations) proves nothing either.
    else status_ = probe == model_status::time_limit || probe == model_status::interrupt ||
                           probe == model_status::solution_limit || probe == model_status::iteration_limit
                       ? probe
                       : model_status::unbounded_or_infeasible;
}

}  // namespace bh::linhg::coin
