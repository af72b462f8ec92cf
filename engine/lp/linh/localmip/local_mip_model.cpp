// Building the search model: rows become at-most constraints (an equality
// two of them, an at-least row turned around), single-term rows tighten
// bounds, fixed variables leave the constraints. Tables are built by index;
// names only label messages.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/message_ring.h"
#include "framework/log.h"
#include "lp/linh/localmip/local_mip_solver.h"
#include "model/lp_model.h"

namespace bh::linhg {

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

// Copies the engine model into the flat column-wise form that load_model reads. The output is
// reset first, so a model without columns returns false and leaves an empty problem.
bool local_mip_lp_from_model(const lp::lp_model& model, local_mip_lp& out) {
    out = local_mip_lp();
    const size_t cols = model.get_cols();
    const size_t rows = model.get_rows();
    if (cols == 0) return false;
    out.num_col_ = static_cast<int>(cols);
    out.num_row_ = static_cast<int>(rows);
    out.sense_ = model.get_maximization() ? -1 : 1;
    out.offset_ = model.get_objective_offset();
    out.objective_name_ = model.get_objective_name();
    const auto& storage = model.get_storage();
    out.col_cost_.resize(cols);
    out.col_lower_.resize(cols);
    out.col_upper_.resize(cols);
    out.col_names_.resize(cols);
    out.integrality_.resize(cols);
    out.a_start_.reserve(cols + 1);
    out.a_index_.reserve(model.get_cells());
    out.a_value_.reserve(model.get_cells());
    const auto& matrix = model.get_constraint_matrix();
    for (size_t j = 0; j < cols; ++j) {
        out.col_cost_[j] = model.get_objective_coef(j);
        out.col_lower_[j] = model.get_lower_limit(j);
        out.col_upper_[j] = model.get_upper_limit(j);
        // Without storage the names stay empty strings, which load_model accepts.
        if (storage) out.col_names_[j] = storage->get_var_name(j).c_str();
        switch (model.get_var_type(j)) {
            case lp::var_type::integer: out.integrality_[j] = local_mip_col_kind::integer; break;
            case lp::var_type::binary:
                // A binary column takes 0 or 1 whatever bounds it carries.
                out.integrality_[j] = local_mip_col_kind::integer;
                out.col_lower_[j] = std::max(out.col_lower_[j], 0.0);
                out.col_upper_[j] = std::min(out.col_upper_[j], 1.0);
                break;
            case lp::var_type::semi: out.integrality_[j] = local_mip_col_kind::semi_continuous; break;
            case lp::var_type::semi_int: out.integrality_[j] = local_mip_col_kind::semi_integer; break;
            default: out.integrality_[j] = local_mip_col_kind::continuous; break;
        }
        // Each start is the number of cells stored so far, and one more after the loop closes the
        // last column. Columns with 2, 0 and 3 cells give 0, 2, 2, 5, so column j covers the range
        // from start j up to start j + 1.
        out.a_start_.push_back(static_cast<int>(out.a_index_.size()));
        for (const auto& cell : matrix.get_column_cells(j)) {
            out.a_index_.push_back(static_cast<int>(cell.row));
            out.a_value_.push_back(cell.value);
        }
    }
    out.a_start_.push_back(static_cast<int>(out.a_index_.size()));
    out.row_lower_.resize(rows);
    out.row_upper_.resize(rows);
    out.row_names_.resize(rows);
    for (size_t i = 0; i < rows; ++i) {
        out.row_lower_[i] = model.get_left_border(i);
        out.row_upper_[i] = model.get_right_border(i);
        if (storage) out.row_names_[i] = storage->get_row_name(i).c_str();
    }
    return true;
}

// The text goes in as an argument of "%s", so a percent sign in a row or column name is not read
// as a format.
void local_mip_default_info(const char* text) { BH_LOG(bh::logs::info, bh::logs::unit_linh, "%s", text); }
void local_mip_default_warning(const char* text) { BH_LOG(bh::logs::warning, bh::logs::unit_linh, "%s", text); }

void local_mip_solver::info(const char* text) const { (log.info ? log.info : local_mip_default_info)(text); }
void local_mip_solver::warning(const char* text) const {
    (log.warning ? log.warning : local_mip_default_warning)(text);
}

// Drops everything derived from the previous model, including the search state and its flags. The
// settings in params are left alone, since load_model goes on to use them.
void local_mip_solver::clear_model() {
    conTable = local_mip_constraint_table();
    varTable = local_mip_variable_table();
    fixedIdxs.clear();
    varState.clear();
    conState.clear();
    unsatConIdxs.clear();
    tempUnsatConIdxs.clear();
    tempSatConIdxs.clear();
    sampleSet.clear();
    tempVarIdxs.clear();
    tempDeltas.clear();
    lowerDeltaInLiftMove.clear();
    upperDeltaInLifiMove.clear();
    scoreTable.clear();
    scoreMarked.clear();
    binaryIdx.clear();
    affectedVar.clear();
    affectedMark.clear();
    curStep = 0;
    isFoundFeasible = isKeepFeas = isVerified = isBest = false;
    subscore = 0;
}

// Appends one term to a constraint and links it both ways: posInCon holds the term's place in the
// constraint, posInVar the matching place in the variable's own lists. eliminate_fixed_variables
// relies on this pair to remove a term without searching. A column gets its variable at its first
// term, so variable numbers follow the order of first use and not the column order.
void local_mip_solver::add_term(size_t con, double coeff, size_t col) {
    size_t& slot = varTable.col2idx[col];
    if (slot == SIZE_MAX) {
        slot = varTable.varSet.size();
        local_mip_variable var;
        var.name = col < varTable.colNames.size() ? varTable.colNames[col] : std::string();
        var.idx = slot;
        var.upperBound = inf;
        var.lowerBound = 0.0;
        var.type = local_mip_var_type::real;
        var.feasTol = params.feasTol;
        varTable.varSet.push_back(std::move(var));
    }
    // Taken only after the push_back above, which may move the elements of varSet.
    local_mip_variable& var = varTable.varSet[slot];
    local_mip_constraint& c = conTable.conSet[con];
    var.conIdxSet.push_back(con);
    var.posInCon.push_back(c.coeffSet.size());
    // Costs change sign for a maximization, so the search minimizes in both cases.
    if (con == 0) coeff *= conTable.MIN;
    c.coeffSet.push_back(coeff);
    c.varIdxSet.push_back(slot);
    c.posInVar.push_back(var.conIdxSet.size() - 1);
}

// The bound that a row with one term a * w <= RHS gives w.
void local_mip_solver::set_bound_from_single_term(local_mip_constraint& con) {
    const double a = con.coeffSet[0];
    local_mip_variable& w = varTable.varSet[con.varIdxSet[0]];
    // The tolerance is added before dividing so that rounding noise does not cost an integer a
    // whole unit. With 3w <= 8.9999999 and a tolerance of 1e-6, x is about 3.0000003 and floor
    // gives 3, where the bare quotient would give 2.
    const double x = (con.RHS + params.feasTol) / a;
    const bool real = w.type == local_mip_var_type::real;
    if (a > 0) {
        if (w.upperBound > x) w.upperBound = real ? x : std::floor(x);
    } else if (a < 0) {
        // Dividing by a negative coefficient turns the row into a lower bound: -2w <= -7 gives x
        // just under 3.5, and an integer w gets the lower bound 4.
        if (x > w.lowerBound) w.lowerBound = real ? x : std::ceil(x);
    }
}

// Builds the tables in a fixed order: constraints, terms, right sides, bounds, sign turn, bound
// tightening, elimination, classification. The tolerance in params must be set before the call,
// because variables copy it and the bound steps use it. On false the tables may be partly filled
// and must not be searched; the next load clears them first.
bool local_mip_solver::load_model(const local_mip_lp& lp) {
    if (!conTable.conSet.empty()) clear_model();
    const size_t cols = lp.num_col_ > 0 ? static_cast<size_t>(lp.num_col_) : 0;
    const size_t rows = lp.num_row_ > 0 ? static_cast<size_t>(lp.num_row_) : 0;
    if (lp.col_cost_.size() < cols || lp.col_lower_.size() < cols || lp.col_upper_.size() < cols ||
        lp.row_lower_.size() < rows || lp.row_upper_.size() < rows ||
        (cols > 0 && lp.a_start_.size() < cols + 1) || (!lp.integrality_.empty() && lp.integrality_.size() < cols)) {
        warning("LM: model arrays are shorter than its sizes");
        return false;
    }

    // Constraint 0 is the objective, so real rows start at 1 and the loops over constraints below
    // skip index 0.
    conTable.conSet.emplace_back();
    conTable.MIN = lp.sense_ == 1 ? 1 : -1;
    conTable.objName = lp.objective_name_;
    varTable.colNames.assign(cols, std::string());
    for (size_t j = 0; j < cols && j < lp.col_names_.size(); ++j) varTable.colNames[j] = lp.col_names_[j];
    varTable.colCost.assign(lp.col_cost_.begin(), lp.col_cost_.begin() + static_cast<std::ptrdiff_t>(cols));
    varTable.col2idx.assign(cols, SIZE_MAX);
    varTable.colDefault.resize(cols);
    for (size_t j = 0; j < cols; ++j) {
        const double lo = lp.col_lower_[j];
        const double up = lp.col_upper_[j];
        // The value closest to zero within the bounds: [2, 5] gives 2, [-4, -1] gives -1 and [-1,
        // 3] gives 0.
        varTable.colDefault[j] = lo > 0 ? lo : (up < 0 ? up : 0.0);
    }

    // Rows: one constraint each, an equality's twin right after it.
    conTable.row2idx.assign(rows, SIZE_MAX);
    // The returned reference holds only until the next call, since a further push_back can move
    // the constraints.
    auto new_con = [this](const std::string& name) -> local_mip_constraint& {
        local_mip_constraint c;
        c.name = name;
        c.idx = conTable.conSet.size();
        conTable.conSet.push_back(std::move(c));
        return conTable.conSet.back();
    };
    for (size_t i = 0; i < rows; ++i) {
        const double lo = lp.row_lower_[i];
        const double up = lp.row_upper_[i];
        const std::string name = i < lp.row_names_.size() ? lp.row_names_[i] : std::string();
        // Points at the first constraint of the row; an equality's twin is found at this index
        // plus one. An equality followed by an at-most row gives the indices 1 and 3.
        conTable.row2idx[i] = conTable.conSet.size();
        if (lo == up) {
            new_con(name).isEqual = true;
            new_con(name + "!").isEqual = true;
        } else if (lo == -inf && up == inf) {
            warning(format_message_cstr("LM: Unsupported comparison type (%c)", 'N'));
            return false;
        } else if (lo == -inf) {
            new_con(name);
        } else {
            new_con(name).isLarge = true;
        }
    }

    // Objective terms first, then the matrix column by column.
    for (size_t j = 0; j < cols; ++j)
        if (lp.col_cost_[j] != 0.0) add_term(0, lp.col_cost_[j], j);
    for (size_t j = 0; j < cols; ++j) {
        for (int k = lp.a_start_[j]; k < lp.a_start_[j + 1]; ++k) {
            const size_t uk = static_cast<size_t>(k);
            // A negative start becomes a huge unsigned number, so it ends the column just like an
            // index past the arrays.
            if (uk >= lp.a_index_.size() || uk >= lp.a_value_.size()) break;
            const int row = lp.a_index_[uk];
            const double a = lp.a_value_[uk];
            // Zero coefficients must stay out: a single-term row divides by its coefficient, and a
            // stored zero would also hide that a row is empty.
            if (row < 0 || static_cast<size_t>(row) >= rows || a == 0.0) continue;
            const size_t t = conTable.row2idx[static_cast<size_t>(row)];
            add_term(t, a, j);
            // The twin takes the negated term and later the negated right side: x + y = 5 becomes
            // x + y <= 5 and -x - y <= -5.
            if (conTable.conSet[t].isEqual) add_term(t + 1, -a, j);
        }
    }

    for (size_t i = 0; i < rows; ++i) {
        const size_t t = conTable.row2idx[i];
        local_mip_constraint& c = conTable.conSet[t];
        const double r = c.isLarge ? lp.row_lower_[i] : lp.row_upper_[i];
        c.RHS = r;
        if (c.isEqual) conTable.conSet[t + 1].RHS = -r;
    }

    // Bounds and types.
    for (size_t j = 0; j < cols; ++j) {
        const size_t v = varTable.col2idx[j];
        // A column with no cost and no stored cell never got a variable, so there is nothing to
        // bound.
        if (v == SIZE_MAX) continue;
        local_mip_variable& var = varTable.varSet[v];
        const double lo = lp.col_lower_[j];
        const double up = lp.col_upper_[j];
        const auto kind = lp.integrality_.empty() ? local_mip_col_kind::continuous : lp.integrality_[j];
        if (lo == 0.0 && up == 1.0) {
            var.type = local_mip_var_type::binary;
            var.lowerBound = 0.0;
            var.upperBound = 1.0;
        } else if (kind == local_mip_col_kind::integer) {
            if (lo == up) {
                var.type = local_mip_var_type::fixed;
                var.lowerBound = lo;
                var.upperBound = up;
            } else {
                var.type = local_mip_var_type::integer;
                // Rounding inwards keeps only reachable values: [0.5, 3.7] becomes [1, 3].
                var.lowerBound = std::ceil(lo);
                var.upperBound = std::floor(up);
            }
        } else if (kind == local_mip_col_kind::continuous) {
            var.type = local_mip_var_type::real;
            var.lowerBound = lo;
            var.upperBound = up;
        }
    }

    // Turns at-least rows around, so x - y >= 2 becomes -x + y <= -2. This has to follow the right
    // sides, which it negates, and precede the bound pass, which reads each row as at-most.
    for (size_t c = 1; c < conTable.conSet.size(); ++c) {
        local_mip_constraint& con = conTable.conSet[c];
        if (!con.isLarge) continue;
        for (double& a : con.coeffSet) a = -a;
        con.RHS = -con.RHS;
    }
    varTable.objBias = -conTable.conSet[0].RHS;
    conTable.conNum = conTable.conSet.size();
    varTable.varNum = varTable.varSet.size();

    for (size_t c = 1; c < conTable.conNum; ++c) {
        local_mip_constraint& con = conTable.conSet[c];
        if (con.coeffSet.size() == 1) {
            set_bound_from_single_term(con);
        } else if (con.coeffSet.empty()) {
            // A row without terms demands 0 <= RHS, so it either holds for every assignment or
            // proves the model infeasible.
            if (con.RHS + params.feasTol < 0) {
                info(format_message_cstr("LM: con.rhs %f", con.RHS));
                warning("LM: model is infeasible");
                return false;
            }
            con.inferSAT = true;
        }
    }

    if (!eliminate_fixed_variables()) {
        warning("LM: model is infeasible");
        return false;
    }
    if (!classify_variables()) return false;

    // Built after the elimination, because removing terms moves others within the objective.
    // SIZE_MAX marks a variable without an objective term.
    varTable.varIdx2ObjIdx.assign(varTable.varNum, SIZE_MAX);
    const local_mip_constraint& obj = conTable.conSet[0];
    for (size_t k = 0; k < obj.varIdxSet.size(); ++k) varTable.varIdx2ObjIdx[obj.varIdxSet[k]] = k;
    return true;
}

// Substitutes fixed variables into their constraints until no new ones appear. With x fixed at 3,
// the row 2x + 3y <= 12 shrinks to 3y <= 6 and caps y at about 2; if y also has the lower bound 2,
// it becomes fixed and joins the stack. In the loop a variable is pushed only when its type
// changes to fixed, so the work ends.
bool local_mip_solver::eliminate_fixed_variables() {
    for (auto& var : varTable.varSet) {
        if (var.feasTol > std::fabs(var.lowerBound - var.upperBound)) {
            var.type = local_mip_var_type::fixed;
            fixedIdxs.push_back(var.idx);
        }
    }
    while (!fixedIdxs.empty()) {
        const size_t v = fixedIdxs.back();
        fixedIdxs.pop_back();
        const local_mip_variable& var = varTable.varSet[v];
        const double b = var.lowerBound;
        for (size_t p = 0; p < var.conIdxSet.size(); ++p) {
            const size_t c = var.conIdxSet[p];
            const size_t k = var.posInCon[p];
            local_mip_constraint& con = conTable.conSet[c];
            // Read before the swap below overwrites position k.
            const double a = con.coeffSet[k];
            const size_t last = con.coeffSet.size() - 1;
            // The last term fills the gap, which avoids shifting the rest. The moved term's
            // variable must learn its new position, or its own later removal would take out the
            // wrong term.
            if (k != last) {
                con.coeffSet[k] = con.coeffSet[last];
                con.varIdxSet[k] = con.varIdxSet[last];
                con.posInVar[k] = con.posInVar[last];
                varTable.varSet[con.varIdxSet[k]].posInCon[con.posInVar[k]] = k;
            }
            con.coeffSet.pop_back();
            con.varIdxSet.pop_back();
            con.posInVar.pop_back();
            if (c == 0) {
                // The coefficient already carries the sign of the sense: maximizing 4x with x
                // fixed at 3 adds 3 * -4 = -12. The objective has no limit, so no bound follows
                // from it.
                varTable.objBias += b * a;
                continue;
            }
            con.RHS -= b * a;
            if (con.coeffSet.size() == 1) {
                // A fixed variable keeps its value; the row is judged once it is empty.
                local_mip_variable& w = varTable.varSet[con.varIdxSet[0]];
                if (w.type == local_mip_var_type::fixed) continue;
                set_bound_from_single_term(con);
                if (w.feasTol > std::fabs(w.lowerBound - w.upperBound)) {
                    w.type = local_mip_var_type::fixed;
                    fixedIdxs.push_back(w.idx);
                }
            } else if (con.coeffSet.empty()) {
                // The margin here is 0.01 and not the feasibility tolerance, as substituted values
                // may carry the slack of earlier bound steps. A remainder of -0.005 passes, -0.02
                // makes the model infeasible.
                if (con.RHS + 0.01 < 0) {
                    info(format_message_cstr("LM: con.rhs %f", con.RHS));
                    return false;
                }
                con.inferSAT = true;
            }
        }
    }
    return true;
}

// Settles the final types once all tightening is done, and reports contradictory bounds itself,
// which is why load_model adds no warning of its own.
bool local_mip_solver::classify_variables() {
    for (auto& var : varTable.varSet) {
        var.termNum = var.conIdxSet.size();
        // Bounds that cross by less than the tolerance pass this test and count as fixed below.
        if (var.lowerBound >= var.upperBound + var.feasTol) {
            warning(format_message_cstr("LM: %s LB: %f; UB: %f", var.name.c_str(), var.lowerBound, var.upperBound));
            return false;
        }
        if (var.feasTol > std::fabs(var.lowerBound - var.upperBound)) {
            var.type = local_mip_var_type::fixed;
        } else if (var.type != local_mip_var_type::binary && var.type != local_mip_var_type::integer) {
            var.type = local_mip_var_type::real;
        } else if (var.type == local_mip_var_type::integer &&
                   !(std::fabs(var.lowerBound) < var.feasTol && std::fabs(var.upperBound - 1.0) < var.feasTol)) {
            var.type = local_mip_var_type::integer;
        } else {
            // Also reached by an integer whose bounds have shrunk to 0 and 1: with bounds 0 to 3,
            // the row 2w <= 3 cuts the upper bound to 1.
            var.type = local_mip_var_type::binary;
        }
    }
    // Counted after the elimination, so fixed variables no longer contribute to a constraint's
    // number of terms.
    for (auto& con : conTable.conSet) con.termNum = con.coeffSet.size();
    return true;
}

}  // namespace bh::linhg
