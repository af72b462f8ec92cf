// Steps of the local MIP search: applying a change, the weighted score, and
// the lift, tight, flip and random moves that propose changes.
#include <cmath>

#include "lp/linh/localmip/local_mip_solver.h"

namespace bh::linhg {

// Changes one variable per step and keeps the sums, the list of violated constraints and the tabu
// steps in line with it. The tight and random moves collect candidates in tempVarIdxs and
// tempDeltas, cut them to a random sample, score them with score_move and pass the winner to
// apply_move, which alone writes nowValue and LHS here. flip_move draws binaries directly, and
// lift_move works from ranges stored per objective term. Tight and flip moves insist on a positive
// score, while random_move accepts a loss.
uint64_t local_mip_solver::random_index(uint64_t n) {
    const int64_t draw = rng->int32(rng->engine);
    // A draw of -1 becomes 2^64 - 1 before the modulo. n is the divisor and must not be 0.
    return static_cast<uint64_t>(draw) % n;
}

double local_mip_solver::tight_delta(size_t v, size_t c, double a, bool on_satisfied) const {
    const local_mip_variable& var = varTable.varSet[v];
    const local_mip_variable_state& st = varState[v];
    double d = -(conState[c].LHS - conState[c].RHS) / a;
    // Rounding goes the way that lowers the sum, so an integer step does not overshoot the bound.
    // With LHS 7, RHS 4 and a = 2, d is -1.5 and becomes -2, giving a sum of 3; -1 would leave 5.
    if (var.type != local_mip_var_type::real) d = a > 0 ? std::floor(d) : std::ceil(d);
    const double next = st.nowValue + d;
    // A step out of the variable's range is replaced by a step to one of its bounds: the one that
    // lowers the sum for a violated constraint, the one that raises it for a satisfied one.
    if (!(next > var.lowerBound - var.feasTol && next < var.upperBound + var.feasTol)) {
        if (on_satisfied)
            d = a > 0 ? var.upperBound - st.nowValue : var.lowerBound - st.nowValue;
        else
            d = a > 0 ? var.lowerBound - st.nowValue : var.upperBound - st.nowValue;
    }
    return d;
}

void local_mip_solver::apply_move(size_t v, double d) {
    if (moveTrace) moveTrace->emplace_back(v, d);
    local_mip_variable_state& st = varState[v];
    st.nowValue += d;
    const local_mip_variable& var = varTable.varSet[v];
    for (const size_t c : var.conIdxSet) {
        const local_mip_constraint& con = conTable.conSet[c];
        // Added up afresh from all terms instead of adding d * a, so rounding errors do not build
        // up over many steps.
        const double sum = sum_at(con, &local_mip_variable_state::nowValue);
        local_mip_constraint_state& cs = conState[c];
        // The objective is never listed in unsatConIdxs, so an empty list says nothing about its
        // target. The old LHS is still needed in this block and may be overwritten only after it.
        if (c != 0) {
            const bool was_sat = cs.LHS < cs.RHS + cs.feasTol;
            const bool now_sat = sum < cs.RHS + cs.feasTol;
            if (was_sat && !now_sat) {
                cs.posInUnsatConIdxs = unsatConIdxs.size();
                unsatConIdxs.push_back(c);
            } else if (!was_sat && now_sat) {
                // The last entry takes the freed slot and its stored position is corrected. If c
                // is itself last, it is written onto itself and then dropped.
                const size_t pos = cs.posInUnsatConIdxs;
                const size_t moved = unsatConIdxs.back();
                unsatConIdxs[pos] = moved;
                conState[moved].posInUnsatConIdxs = pos;
                unsatConIdxs.pop_back();
            }
        }
        cs.LHS = sum;
    }
    // Blocks the opposite direction for a while. With the defaults 3 and 10, an increase at step
    // 100 and a draw of 4 set allowDecStep to 107.
    const size_t tabu = params.tabuBase + random_index(params.tabuVariation);
    if (d > 0) {
        st.lastIncStep = curStep;
        st.allowDecStep = curStep + tabu;
    } else {
        st.lastDecStep = curStep;
        st.allowIncStep = curStep + tabu;
    }
}

int64_t local_mip_solver::score_move(const local_mip_variable& var, double d) {
    ++scoreCount;
    int64_t score = 0;
    // Second result of this method, used to break ties. The next call overwrites it, so callers
    // read it at once.
    subscore = 0;
    for (size_t p = 0; p < var.conIdxSet.size(); ++p) {
        const size_t c = var.conIdxSet[p];
        const double a = conTable.conSet[c].coeffSet[var.posInCon[p]];
        const local_mip_constraint_state& cs = conState[c];
        const double old_sum = cs.LHS;
        const double new_sum = old_sum + d * a;
        const auto w = static_cast<int64_t>(cs.weight);
        if (c == 0) {
            // Until a first solution exists the objective has no finite target and does not
            // influence the choice.
            if (!isFoundFeasible) continue;
            score += new_sum < old_sum ? w : -w;
            const double r = cs.RHS;
            if (old_sum < r && !(new_sum < r)) subscore -= w;
            else if (!(old_sum < r) && new_sum < r) subscore += w;
            continue;
        }
        const double r = cs.RHS;
        const double t = params.feasTol;
        if (old_sum < r + cs.feasTol) {
            if (!(new_sum < r + t)) score -= w;
        } else if (new_sum < r + t) {
            score += w;
        } else if (new_sum < old_sum) {
            // Still violated but closer to the bound. The division is on integers: weight 5 gives
            // 2, weight 1 gives 0.
            score += w / 2;
        } else {
            score -= w / 2;
        }
        // The tie-breaker uses a bound one tolerance inside RHS, so it favours changes that
        // satisfy a constraint with a margin.
        const double s = r - t;
        if (old_sum < s && !(new_sum < s)) subscore -= w;
        else if (!(old_sum < s) && new_sum < s) subscore += w;
    }
    return score;
}

// Starts from the variable's bounds and narrows the range by the slack of each constraint. It
// presumes a feasible assignment, where diff is negative or close to 0.
void local_mip_solver::lift_range(size_t term) {
    const size_t v = conTable.conSet[0].varIdxSet[term];
    const local_mip_variable& var = varTable.varSet[v];
    const double now = varState[v].nowValue;
    double lower = var.lowerBound - now;
    double upper = var.upperBound - now;
    const bool real = var.type == local_mip_var_type::real;
    for (size_t p = 0; p < var.conIdxSet.size(); ++p) {
        const size_t c = var.conIdxSet[p];
        if (c == 0) continue;
        const double a = conTable.conSet[c].coeffSet[var.posInCon[p]];
        const double diff = conState[c].LHS - conState[c].RHS;
        if (params.feasTol > std::fabs(diff)) {
            if (a > 0) upper = 0.0;
            else lower = 0.0;
        } else {
            // Slack limits one side only. With diff = -5 and a = 2 the variable may rise by 2.5,
            // or by 2 if not real; with a = -2 it may fall by as much.
            double g = -diff / a;
            if (!real) g = a > 0 ? std::floor(g) : std::ceil(g);
            const double next = now + g;
            if (!(next > var.lowerBound - var.feasTol && next < var.upperBound + var.feasTol)) continue;
            if (a > 0 && g < upper) upper = g;
            else if (a < 0 && g > lower) lower = g;
        }
        if (lower >= upper) break;
    }
    lowerDeltaInLiftMove[term] = lower;
    upperDeltaInLifiMove[term] = upper;
}

bool local_mip_solver::lift_move() {
    const local_mip_constraint& obj = conTable.conSet[0];
    const size_t terms = obj.varIdxSet.size();
    // After a successful lift the ranges it touched were already refreshed at the end of that
    // call, so the full pass is skipped.
    if (!isKeepFeas)
        for (size_t i = 0; i < terms; ++i) lift_range(i);

    double best_change = 0.0;
    size_t best_var = SIZE_MAX;
    double best_delta = 0.0;
    size_t best_age = SIZE_MAX;
    for (size_t i = 0; i < terms; ++i) {
        double& lower = lowerDeltaInLiftMove[i];
        double& upper = upperDeltaInLifiMove[i];
        if (lower == upper) continue;
        const size_t v = obj.varIdxSet[i];
        const local_mip_variable& var = varTable.varSet[v];
        const double now = varState[v].nowValue;
        const double lo = var.lowerBound - var.feasTol;
        const double up = var.upperBound + var.feasTol;
        // Also turns an infinite side into 0, since -inf > -inf is false; an unbounded variable
        // would otherwise get an infinite step.
        if (!(now + lower > lo && now + lower < up)) lower = 0.0;
        if (!(now + upper > lo && now + upper < up)) upper = 0.0;
        const double e = obj.coeffSet[i];
        const double delta = e > 0 ? lower : upper;
        const double change = delta * e;
        const size_t age = delta < 0 ? varState[v].lastDecStep : varState[v].lastIncStep;
        // A larger decrease wins outright; one short by less than objStep wins if its variable
        // last moved that way earlier. With 1e-4, a change of -2.0 from step 5 replaces -2.00005
        // from step 40.
        if (best_change > change || (best_change + params.objStep > change && age < best_age)) {
            best_change = change;
            best_var = v;
            best_delta = delta;
            best_age = age;
        }
    }
    // A zero step can be picked because best_change starts at 0, and it counts as no move.
    // Clearing isKeepFeas makes the next call rebuild the ranges after other moves have changed
    // the values.
    if (best_var == SIZE_MAX || best_delta == 0.0) {
        isKeepFeas = false;
        return false;
    }
    apply_move(best_var, best_delta);
    isKeepFeas = true;
    for (const size_t u : affectedVar) affectedMark[u] = 0;
    affectedVar.clear();
    const local_mip_variable& moved = varTable.varSet[best_var];
    // Ranges depend on slack, so each variable sharing a constraint with the moved one needs a new
    // range. The objective does not limit ranges.
    for (const size_t c : moved.conIdxSet) {
        if (c == 0) continue;
        for (const size_t u : conTable.conSet[c].varIdxSet) {
            if (affectedMark[u]) continue;
            affectedMark[u] = 1;
            affectedVar.push_back(u);
        }
    }
    for (const size_t u : affectedVar) {
        const size_t term = varTable.varIdx2ObjIdx[u];
        if (term != SIZE_MAX) lift_range(term);
    }
    return true;
}

void local_mip_solver::partial_shuffle(size_t cap) {
    const size_t n = tempVarIdxs.size();
    if (cap >= n) return;
    for (size_t i = 0; i < cap; ++i) {
        // Fills slot i from the entries not yet placed. Both lists are swapped alike because the
        // index ties a variable to its change.
        const size_t j = i + static_cast<size_t>(random_index(n - i));
        std::swap(tempVarIdxs[i], tempVarIdxs[j]);
        std::swap(tempDeltas[i], tempDeltas[j]);
    }
}

size_t local_mip_solver::pick_best(size_t n, int64_t start, std::vector<bool>* bits, std::vector<size_t>* marked,
                                   int64_t& best) {
    size_t pick = SIZE_MAX;
    best = start;
    // Lets a candidate that only equals start be picked, so callers that want a gain must test
    // best themselves. The result is an index into the candidate lists, not a variable.
    int64_t best_sub = INT64_MIN + 1;
    for (size_t i = 0; i < n; ++i) {
        const size_t v = tempVarIdxs[i];
        const local_mip_variable& var = varTable.varSet[v];
        if (bits && var.type == local_mip_var_type::binary) {
            // Other types may come up again, as their change can differ from constraint to
            // constraint.
            if ((*bits)[v]) continue;
            (*bits)[v] = true;
            marked->push_back(v);
        }
        const int64_t score = score_move(var, tempDeltas[i]);
        if (score > best || (score == best && subscore > best_sub)) {
            best = score;
            best_sub = subscore;
            pick = i;
        }
    }
    return pick;
}

namespace {

// Whether the step counters allow the change.
inline bool tabu_allows(const local_mip_variable_state& st, size_t step, double d) {
    // The limit step itself is allowed: with allowDecStep 107 a decrease is refused at 106 and
    // accepted at 107.
    if (d < 0 && step < st.allowDecStep) return false;
    if (d > 0 && step < st.allowIncStep) return false;
    return true;
}

}  // namespace

void local_mip_solver::propose(size_t c, bool on_satisfied) {
    const local_mip_constraint& con = conTable.conSet[c];
    for (size_t k = 0; k < con.varIdxSet.size(); ++k) {
        const size_t v = con.varIdxSet[k];
        const double d = tight_delta(v, c, con.coeffSet[k], on_satisfied);
        if (!tabu_allows(varState[v], curStep, d) || params.feasTol > std::fabs(d)) continue;
        tempVarIdxs.push_back(v);
        tempDeltas.push_back(d);
    }
}

bool local_mip_solver::tight_move_unsat() {
    tempVarIdxs.clear();
    tempDeltas.clear();
    const size_t n_unsat = unsatConIdxs.size();
    if (n_unsat > 0) {
        if (params.sampleUnsat < n_unsat) {
            // A copy is shuffled because posInUnsatConIdxs refers to places in unsatConIdxs;
            // reordering that list would make apply_move remove wrong entries.
            tempUnsatConIdxs.assign(unsatConIdxs.begin(), unsatConIdxs.end());
            for (size_t i = 0; i < params.sampleUnsat; ++i) {
                const size_t j = i + static_cast<size_t>(random_index(n_unsat - i));
                std::swap(tempUnsatConIdxs[i], tempUnsatConIdxs[j]);
            }
            for (size_t i = 0; i < params.sampleUnsat; ++i) propose(tempUnsatConIdxs[i], false);
        } else {
            for (size_t i = 0; i < n_unsat; ++i) propose(unsatConIdxs[i], false);
        }
    }
    // Once a solution is known, changes that reach the objective target compete with the repairs.
    if (isFoundFeasible && is_violated(0)) propose(0, false);

    const size_t cap = isFoundFeasible ? params.bmsUnsatFeas : params.bmsUnsatInfeas;
    const size_t n = tempVarIdxs.size();
    bool moved = false;
    if (!((cap < n && cap == 0) || n == 0)) {
        partial_shuffle(cap);
        int64_t best = 0;
        const size_t pick = pick_best(cap < n ? cap : n, 0, &scoreTable, &scoreMarked, best);
        if (pick != SIZE_MAX && best > 0) {
            apply_move(tempVarIdxs[pick], tempDeltas[pick]);
            moved = true;
        }
    }
    if (!moved) {
        // The fallbacks share the marks, so a binary scored above is not scored again in this
        // step.
        if (isFoundFeasible)
            moved = tight_move_sat(scoreTable, scoreMarked) || flip_move(scoreTable, scoreMarked);
        else
            moved = flip_move(scoreTable, scoreMarked);
    }
    for (const size_t v : scoreMarked) scoreTable[v] = false;
    scoreMarked.clear();
    return moved;
}

bool local_mip_solver::tight_move_sat(std::vector<bool>& bits, std::vector<size_t>& marked) {
    // Without a constraint besides the objective, the draw below would divide by 0.
    if (conTable.conNum <= 1) return false;
    tempVarIdxs.clear();
    tempDeltas.clear();
    for (const size_t c : tempSatConIdxs) sampleSet[c] = 0;
    tempSatConIdxs.clear();
    for (size_t i = 0; i < params.sampleSat; ++i) {
        // The shift by 1 skips the objective. Repeated or unsuitable draws are not replaced, so
        // fewer than sampleSat may remain.
        const size_t c = 1 + static_cast<size_t>(random_index(conTable.conNum - 1));
        if (sampleSet[c] || is_violated(c) || conTable.conSet[c].inferSAT) continue;
        sampleSet[c] = 1;
        tempSatConIdxs.push_back(c);
    }
    for (const size_t c : tempSatConIdxs) propose(c, true);
    const size_t n = tempVarIdxs.size();
    const size_t cap = params.bmsSat;
    if ((cap < n && cap == 0) || n == 0) return false;
    partial_shuffle(cap);
    int64_t best = 0;
    const size_t pick = pick_best(cap < n ? cap : n, 0, &bits, &marked, best);
    if (pick == SIZE_MAX || best <= 0) return false;
    apply_move(tempVarIdxs[pick], tempDeltas[pick]);
    return true;
}

bool local_mip_solver::flip_move(std::vector<bool>& bits, std::vector<size_t>& marked) {
    if (binaryIdx.empty() || params.bmsFlip == 0) return false;
    int64_t best = 0;
    int64_t best_sub = INT64_MIN + 1;
    size_t best_var = SIZE_MAX;
    double best_delta = 0.0;
    for (size_t i = 0; i < params.bmsFlip; ++i) {
        const size_t v = binaryIdx[random_index(binaryIdx.size())];
        if (bits[v]) continue;
        // Marked before the tabu test, so a blocked binary is not examined twice in one step.
        bits[v] = true;
        marked.push_back(v);
        const double d = varState[v].nowValue > 0.5 ? -1.0 : 1.0;
        if (!tabu_allows(varState[v], curStep, d)) continue;
        const int64_t score = score_move(varTable.varSet[v], d);
        if (score > best || (score == best && subscore > best_sub)) {
            best = score;
            best_sub = subscore;
            best_var = v;
            best_delta = d;
        }
    }
    if (best_var == SIZE_MAX || best < 1) return false;
    apply_move(best_var, best_delta);
    return true;
}

void local_mip_solver::random_move() {
    tempVarIdxs.clear();
    tempDeltas.clear();
    if (!unsatConIdxs.empty()) {
        const size_t c = unsatConIdxs[random_index(unsatConIdxs.size())];
        const local_mip_constraint& con = conTable.conSet[c];
        for (size_t k = 0; k < con.varIdxSet.size(); ++k) {
            const size_t v = con.varIdxSet[k];
            const double d = tight_delta(v, c, con.coeffSet[k], false);
            const local_mip_variable_state& st = varState[v];
            // Weaker than the tabu rule: only directly undoing the previous step is refused. A
            // variable raised at step 41 may not fall at 42 but may at 43.
            if (d < 0 && curStep == st.lastIncStep + 1) continue;
            if (d > 0 && curStep == st.lastDecStep + 1) continue;
            if (params.feasTol > std::fabs(d)) continue;
            tempVarIdxs.push_back(v);
            tempDeltas.push_back(d);
        }
    }
    if (isFoundFeasible && is_violated(0)) propose(0, false);
    const size_t n = tempVarIdxs.size();
    const size_t cap = params.bmsRandom;
    if ((cap < n && cap == 0) || n == 0) return;
    partial_shuffle(cap);
    int64_t best = 0;
    // The very low start lets negative scores win, so the search can leave a point where no change
    // gains.
    const size_t pick = pick_best(cap < n ? cap : n, -100000000000LL, nullptr, nullptr, best);
    if (pick != SIZE_MAX && tempDeltas[pick] != 0.0) apply_move(tempVarIdxs[pick], tempDeltas[pick]);
}

}  // namespace bh::linhg
