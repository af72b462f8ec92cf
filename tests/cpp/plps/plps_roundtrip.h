/*
 * Takes a stored model through presolve, an independent solve and postsolve, and reports how far
 * it got. run_roundtrip drives the PLPS algorithm, hands the presolved model to solve_with_coin,
 * and feeds the solution found back to the postsolver, which leaves its result in the input model.
 * The objective and the verification are therefore read from the input model, not from the reduced
 * one. Each stage that can't continue returns early, leaving the later fields at their defaults,
 * so callers should check the flags before the numbers. close_to compares the resulting objective
 * values.
 */
#pragma once
// The PLPS round trip used by the tests and the sweep: a store goes through
// the PLPS algorithm, the presolved model is solved with CLP (an LP) or CBC
// (a MIP), and that solution is postsolved onto the input model.

#include <CbcModel.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "lp/plps/front/plps_algorithm.h"
#include "model/lp_model.h"

namespace plps_test {

// x can hold a solution while finished is false, for instance when the time limit ends the search
// early, and it is empty if CBC found none.
struct solved {
    bool finished = false;  // proven optimal
    double objective = 0.0;
    std::vector<double> x;
};

// Solves an engine model with CLP, or with CBC within the time limit when it
// has integer columns.
inline solved solve_with_coin(const bh::lp::lp_model& m, double mip_seconds) {
    solved out;
    const size_t cols = m.get_cols(), rows = m.get_rows();
    // Column-wise storage: the cells of column j lie from start[j] up to start[j + 1]. Columns
    // with 2, 0 and 3 cells give 0, 2, 2, 5.
    std::vector<CoinBigIndex> start(cols + 1, 0);
    std::vector<int> index;
    std::vector<double> value, lo(cols), up(cols), obj(cols), left(rows), right(rows);
    // The engine marks a missing limit with HUGE_VAL, while the COIN solvers expect COIN_DBL_MAX;
    // finite values pass unchanged.
    auto clp = [](double v) { return v == HUGE_VAL ? COIN_DBL_MAX : v == -HUGE_VAL ? -COIN_DBL_MAX : v; };
    bool mip = false;
    for (size_t j = 0; j < cols; ++j) {
        for (const auto& c : m.get_constraint_matrix().get_column_cells(j)) {
            index.push_back(static_cast<int>(c.row));
            value.push_back(c.value);
        }
        start[j + 1] = static_cast<CoinBigIndex>(index.size());
        lo[j] = clp(m.get_lower_limit(j));
        up[j] = clp(m.get_upper_limit(j));
        obj[j] = m.get_objective_coef(j);
        const bh::lp::var_type t = m.get_var_type(j);
        mip = mip || t == bh::lp::var_type::integer || t == bh::lp::var_type::binary;
    }
    for (size_t i = 0; i < rows; ++i) {
        left[i] = clp(m.get_left_border(i));
        right[i] = clp(m.get_right_border(i));
    }
    // COIN minimises for 1 and maximises for -1, so the objective coefficients can be passed with
    // their own signs.
    const double sense = m.get_maximization() ? -1.0 : 1.0;
    if (!mip) {
        ClpSimplex s;
        s.setLogLevel(0);
        s.loadProblem(static_cast<int>(cols), static_cast<int>(rows), start.data(), index.data(), value.data(),
                      lo.data(), up.data(), obj.data(), left.data(), right.data());
        s.setOptimizationDirection(sense);
        s.initialSolve();
        out.finished = s.isProvenOptimal();
        out.x.assign(s.primalColumnSolution(), s.primalColumnSolution() + cols);
    } else {
        OsiClpSolverInterface si;
        si.messageHandler()->setLogLevel(0);
        si.loadProblem(static_cast<int>(cols), static_cast<int>(rows), start.data(), index.data(), value.data(),
                       lo.data(), up.data(), obj.data(), left.data(), right.data());
        si.setObjSense(sense);
        // Loading a problem makes all columns continuous, so integrality is set afterwards. A
        // binary column gets its 0 and 1 from the limits loaded with it.
        for (size_t j = 0; j < cols; ++j) {
            const bh::lp::var_type t = m.get_var_type(j);
            if (t == bh::lp::var_type::integer || t == bh::lp::var_type::binary) si.setInteger(static_cast<int>(j));
        }
        CbcModel model(si);
        model.setLogLevel(0);
        model.messageHandler()->setLogLevel(0);
        model.setMaximumSeconds(mip_seconds);
        model.branchAndBound();
        out.finished = model.isProvenOptimal() && model.bestSolution();
        if (model.bestSolution()) out.x.assign(model.bestSolution(), model.bestSolution() + cols);
    }
    // Recomputed from the engine's own coefficients and offset, since the offset isn't passed to
    // the solver. With an empty x this is just the offset.
    double f = m.get_objective_offset();
    for (size_t j = 0; j < out.x.size(); ++j) f += obj[j] * out.x[j];
    out.objective = f;
    return out;
}

// Result of one round trip. A false flag may mean that the stage failed or that it wasn't reached.
struct roundtrip {
    int status = 0;  // of app_main
    std::shared_ptr<bh::lp::lp_model> presolved;
    std::shared_ptr<bh::lp::lp_model> input;
    bool solved = false;
    bool postsolved = false;
    bool verified = false;
    double objective = 0.0;  // of the postsolved input solution
    double presolve_seconds = 0.0, solve_seconds = 0.0, postsolve_seconds = 0.0;
};

inline double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Runs the algorithm on the store; the caller's services bundle holds the
// plps. settings.
inline roundtrip run_roundtrip(ppl::plps_algorithm_impl& algorithm, const std::shared_ptr<bh::lp::lp_storage>& store,
                               double mip_seconds = 60.0, double tolerance = 1e-6) {
    roundtrip r;
    algorithm.set_lp_storage(store);
    auto t = std::chrono::steady_clock::now();
    // The storage has to be set before memory and state are initialised. This setup time counts
    // towards presolve_seconds.
    if (!algorithm.init_memory() || !algorithm.init()) return r;
    r.status = algorithm.app_main();
    r.presolve_seconds = seconds_since(t);
    // Only status 10 leads on to the solve; with any other, both model pointers stay null.
    if (r.status != 10) return r;
    r.presolved = algorithm.get_lp_model();
    r.input = algorithm.wrapper().get_input_model();
    t = std::chrono::steady_clock::now();
    const solved s = solve_with_coin(*r.presolved, mip_seconds);
    r.solve_seconds = seconds_since(t);
    r.solved = s.finished;
    // Catches the case where CBC returned no solution. A solution that isn't proven optimal still
    // goes through postsolve, with solved left false.
    if (s.x.size() != r.presolved->get_cols()) return r;
    bh::lp::lp_solution reduced;
    reduced.init(s.x.size());
    for (size_t j = 0; j < s.x.size(); ++j) reduced.set_x(j, s.x[j]);
    t = std::chrono::steady_clock::now();
    r.postsolved = algorithm.wrapper().run_postsolver(reduced);
    r.postsolve_seconds = seconds_since(t);
    r.objective = r.input->get_objective_value();
    r.verified = r.input->solution_verification(false, tolerance);
    return r;
}

// The tolerance is relative for large targets and absolute below 1: a target of 1000 allows 0.001,
// a target of 0 allows 0.000001.
inline bool close_to(double value, double want, double rel = 1e-6) {
    return std::fabs(value - want) <= rel * std::max(1.0, std::fabs(want));
}

}  // namespace plps_test
