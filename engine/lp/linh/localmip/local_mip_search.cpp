// The run and search loop of the local MIP search: starting assignment,
// moves, weight updates, stop rules, record of improving solutions, the
// final check and the solution in the MIP's columns.
#include <cmath>
#include <limits>

#include "base/message_ring.h"
#include "lp/linh/localmip/local_mip_solver.h"

namespace bh::linhg {

namespace {
// Runs the search from loading the model to handing back a checked solution. The loop in search
// has two phases: while no constraint is violated it records improvements and lifts the objective,
// otherwise, or when lifting fails, it tries tight moves and falls back to new weights and a
// random move. Recording a solution tightens the right side of constraint 0, which makes the
// objective a target for later moves. init_search must precede the starting values, and init_state
// must follow them because it computes the sums from them.
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

double local_mip_progress::speed(const std::pair<double, double>& p, const std::pair<double, double>& q) {
    // The change is relative to the larger objective: from 200 to 190 in 2 seconds gives 100 * 10
    // / 200 / 2 = 2.5 percent per second.
    const double larger = p.first > q.first ? p.first : q.first;
    return 100.0 * std::fabs(p.first - q.first) / std::fabs(larger) / (q.second - p.second);
}

void local_mip_progress::add_point(double objective, double seconds) {
    if (points.size() > 1 && points.back().second == seconds) return;
    points.emplace_back(objective, seconds);
    update();
}

void local_mip_progress::update() {
    // The first recorded point is dropped when the second arrives, so the jump from the first
    // solution does not enter the speed. speedSum is still 0 at that time.
    if (dropFirst && points.size() > 1) {
        points.pop_front();
        dropFirst = false;
        return;
    }
    if (points.size() > windowSize) {
        // The oldest pair leaves the sum before its point is removed. With a window of 10, the
        // average then covers 9 pairs.
        speedSum -= speed(points[0], points[1]);
        points.pop_front();
    }
    if (points.size() >= 2) {
        speedSum += speed(points[points.size() - 2], points.back());
        avgSpeed = speedSum / static_cast<double>(points.size() - 1);
    }
}

void local_mip_progress::report() const {
    if (points.empty()) return;
    format_message("LM: #%d: obj = %-20f, t = %f, speed sum = %f, avg speed = %f", 0, points[0].first,
                   points[0].second, speedSum, avgSpeed);
    for (size_t k = 1; k < points.size(); ++k) {
        const auto& p = points[k - 1];
        const auto& q = points[k];
        const double larger = p.first > q.first ? p.first : q.first;
        const double pct = 100.0 * std::fabs(p.first - q.first) / std::fabs(larger);
        const double dt = q.second - p.second;
        format_message("LM: #%zu: obj = %-20f, t = %f, p = %f%%, d_t = %f, p/d_t = %f", k, q.first, q.second, pct, dt,
                       pct / dt);
    }
}

local_mip_solver::local_mip_solver(const local_mip_params& p, local_mip_log l)
    : params(p), log(l), rng(std::make_shared<random_generator_impl>()) {
    progress.speedLb = p.speedLb;
}

local_mip_status local_mip_solver::run(const local_mip_params& params, const local_mip_lp& lp,
                                       std::vector<double>& solution, double& objective, local_mip_log log) {
    local_mip_solver solver(params, log);
    if (!solver.load_model(lp)) {
        solver.warning("LM: Failed to load model for local MIP search heuristics");
        return local_mip_status::load_error;
    }
    // A target of -inf is not met by a finite objective, so the stop rules end the loop. A run
    // without a solution and one whose check fails both return time_limit, with the outputs
    // untouched.
    if (!solver.search(2823, -inf)) return local_mip_status::time_limit;
    solver.report_solution(solution);
    objective = solver.best_objective();
    return local_mip_status::not_set;
}

void local_mip_solver::init_search(int seed) {
    isKeepFeas = isFoundFeasible = isVerified = isBest = false;
    bestOBJ = inf;
    lastImproveTime = 0.0;
    progress = local_mip_progress();
    progress.speedLb = params.speedLb;

    const size_t vars = varTable.varNum;
    const size_t cons = conTable.conNum;
    varState.assign(vars, local_mip_variable_state());
    tempVarIdxs.clear();
    tempDeltas.clear();
    tempVarIdxs.reserve(vars);
    tempDeltas.reserve(vars);
    const size_t obj_terms = conTable.conSet[0].varIdxSet.size();
    // Indexed by objective term, not by variable; varIdx2ObjIdx translates.
    lowerDeltaInLiftMove.assign(obj_terms, 0.0);
    upperDeltaInLifiMove.assign(obj_terms, 0.0);
    scoreTable.assign(vars, false);
    scoreMarked.clear();
    scoreMarked.reserve(vars);
    affectedVar.clear();
    affectedVar.reserve(vars);
    affectedMark.assign(vars, 0);
    conState.assign(cons, local_mip_constraint_state());
    for (size_t c = 0; c < cons; ++c) {
        conState[c].feasTol = params.feasTol;
        // A working copy per run. The right side of constraint 0 is set later and changes with
        // each recorded solution.
        if (c > 0) conState[c].RHS = conTable.conSet[c].RHS;
    }
    unsatConIdxs.clear();
    unsatConIdxs.reserve(cons);
    tempUnsatConIdxs.clear();
    tempUnsatConIdxs.reserve(cons);
    tempSatConIdxs.clear();
    tempSatConIdxs.reserve(cons);
    sampleSet.assign(cons, 0);

    binaryIdx.clear();
    for (const auto& var : varTable.varSet)
        if (var.type == local_mip_var_type::binary) binaryIdx.push_back(var.idx);
    // Seeding here makes the sequence of draws repeatable for a given seed.
    rng->engine.seed(static_cast<random_engine_type::result_type>(seed));
}

void local_mip_solver::init_state() {
    auto sum_of = [this](const local_mip_constraint& con) { return sum_at(con, &local_mip_variable_state::nowValue); };
    for (size_t c = 1; c < conTable.conNum; ++c) {
        local_mip_constraint_state& cs = conState[c];
        cs.LHS = sum_of(conTable.conSet[c]);
        // A constraint without terms was found always satisfied by the build.
        if (conTable.conSet[c].inferSAT) continue;
        // Must agree with the test in apply_move, which relies on the list holding exactly the
        // constraints violated by their stored LHS.
        if (cs.LHS >= cs.RHS + cs.feasTol) {
            cs.posInUnsatConIdxs = unsatConIdxs.size();
            unsatConIdxs.push_back(c);
        }
    }
    // An infinite right side keeps the objective from counting as violated before the first
    // solution.
    conState[0].RHS = inf;
    conState[0].LHS = sum_of(conTable.conSet[0]);
}

bool local_mip_solver::stop_check(const char* place) {
    const double e = timer.get_seconds();
    // lastImproveTime starts at 0, so a run that finds nothing ends after relTimeout, with the
    // default after 1 second.
    if (e - lastImproveTime > params.relTimeout || e > params.absTimeout) {
        format_message("%s: Timeout", place);
        progress.report();
        return true;
    }
    // Judged only once the window is full. The negated comparison also stops the run when the
    // average is not a number.
    if (progress.points.size() >= progress.windowSize && !(progress.avgSpeed > params.speedLb)) {
        format_message("%s: speed is too slow, speed = %f < %f. Stopping LM.", place, progress.avgSpeed,
                       params.speedLb);
        progress.report();
        return true;
    }
    return false;
}

bool local_mip_solver::search(int seed, double target) {
    init_search(seed);
    for (size_t v = 0; v < varTable.varNum; ++v) {
        const local_mip_variable& var = varTable.varSet[v];
        // Takes the value nearest 0 within the bounds: 2 for [2, 9], -3 for [-9, -3], 0 for [-1,
        // 5].
        varState[v].nowValue = var.lowerBound > 0 ? var.lowerBound : (var.upperBound < 0 ? var.upperBound : 0.0);
    }
    init_state();
    curStep = 0;
    timer.start();
    iterations = 0;
    solutionsFound = 0;
    for (;;) {
        ++iterations;
        if (unsatConIdxs.empty()) {
            if (improves_best()) {
                ++solutionsFound;
                // Has to come before lift_move, which changes the current values. A lifted
                // assignment is itself recorded on the next pass.
                record_solution();
                if (solutionsFound % 1000000 == 0) progress.report();
                lastImproveTime = timer.get_seconds();
                isFoundFeasible = true;
            }
            const bool lifted = lift_move();
            if (target >= best_objective()) {
                isBest = true;
                break;
            }
            // When lifting fails, the iteration goes on to the moves below and counts a second
            // step at its end.
            ++curStep;
            if (stop_check("LM_1")) break;
            if (lifted) continue;
        }
        if (stop_check("LM_2")) break;
        if (!tight_move_unsat()) {
            const uint64_t q = random_index(10000);
            // With the default 3, the draws 4 to 9999 raise the weights of violated constraints
            // and the draws 0 to 3 lower those of satisfied ones. The objective gains weight only
            // when no constraint is violated.
            if (q > params.smoothProbability) {
                for (const size_t c : unsatConIdxs) ++conState[c].weight;
                if (isFoundFeasible && unsatConIdxs.empty()) ++conState[0].weight;
            } else {
                for (auto& cs : conState)
                    if (cs.LHS < cs.RHS + cs.feasTol && cs.weight > 0) --cs.weight;
            }
            // Runs after the weight change so that its scores already use the new weights.
            random_move();
        }
        ++curStep;
    }
    timer.stop();
    isVerified = verify_solution();
    info(format_message_cstr("LM: global iters = %zu, feasible solutions found = %zu, steps = %zu", iterations,
                             solutionsFound, curStep));
    return isFoundFeasible && isVerified;
}

void local_mip_solver::record_solution() {
    for (auto& st : varState) st.bestValue = st.nowValue;
    bestOBJ = conState[0].LHS;
    // The next solution has to be better by objStep: with a best of 12 and the default 1e-4, the
    // target is 11.9999.
    conState[0].RHS = bestOBJ - params.objStep;
    progress.add_point(best_objective(), timer.get_seconds());
}

bool local_mip_solver::verify_solution() {
    for (size_t v = 0; v < varTable.varNum; ++v) {
        const local_mip_variable& var = varTable.varSet[v];
        // Checks the stored best values, as the current ones may have moved on since the last
        // record.
        const double x = varState[v].bestValue;
        if (!(x > var.lowerBound - var.feasTol && x < var.upperBound + var.feasTol)) return false;
    }
    auto best_sum = [this](const local_mip_constraint& con) { return sum_at(con, &local_mip_variable_state::bestValue); };
    for (size_t c = 1; c < conTable.conNum; ++c) {
        const local_mip_constraint& con = conTable.conSet[c];
        if (con.inferSAT) continue;
        const double sum = best_sum(con);
        if (sum > con.RHS + params.feasTol) {
            info(format_message_cstr("LM: lhs = %f;  rhs = %f", sum, con.RHS));
            return false;
        }
    }
    // Guards against a recorded objective that does not match the stored values.
    return std::fabs(best_sum(conTable.conSet[0]) - bestOBJ) < params.verifyObjTol;
}

void local_mip_solver::report_solution(std::vector<double>& solution) {
    info("LM: local MIP search found feasible solution: ");
    const size_t cols = varTable.col2idx.size();
    solution.assign(cols, 0.0);
    double objective = 0.0;
    for (size_t j = 0; j < cols; ++j) {
        const size_t v = varTable.col2idx[j];
        // Columns without a variable take their default value, so the result has one entry for
        // each column.
        double x = v == SIZE_MAX ? varTable.colDefault[j] : varState[v].bestValue;
        if (x == 0.0) x = 0.0;  // no negative zero
        solution[j] = x;
        objective += x * varTable.colCost[j];
    }
    // The comparison is exact, so a rounding difference is enough for the warning; the solution is
    // returned all the same.
    if (objective != best_objective())
        warning(format_message_cstr("LM: Different objective values obj_val = %f, ObjVal = %f ", objective,
                                    best_objective()));
}

}  // namespace bh::linhg
