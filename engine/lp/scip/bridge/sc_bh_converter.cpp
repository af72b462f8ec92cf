/*
 * Carries LP models and results between the engine's `lp_model`/`lp_solution` and a SCIP instance
 * held by a `scip_wrapper`, calling SCIP through the wrapper's table of resolved entry points.
 * Loading a model creates columns first, then rows, then the extra variables and rows for
 * semi-continuous columns, and leaves their pointers in the wrapper's vectors. The reverse path
 * reads SCIP's original problem into a new storage, from which the engine model and its matrix are
 * set up. Reading a solution relies on the column count that loading left in the wrapper, because
 * the extra variables sit after the model's own columns. Failures are logged and returned as
 * false, and a failed load can leave objects already made in the wrapper.
 */
#include "lp/scip/bridge/sc_bh_converter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "framework/log.h"
#include "lp/scip/binding/scip_wrapper.h"

namespace scipa {

namespace {

constexpr auto unit = bh::logs::unit_scip;
// Costs whose magnitude does not exceed this are left out of the objective when a SCIP problem is
// converted to an engine model.
constexpr double objective_zero = 4.440892098500626e-16;
constexpr double inf = bh::lp::lp_inf;
// SCIP's infinity unless its settings change it.
constexpr double scip_default_infinity = 1e20;

// `semi` falls to the default and becomes continuous, `semi_int` becomes integer. The type alone
// therefore loses the "0 or within the box" rule, which the bounds and `add_semi_indicators`
// restore.
api::SCIP_VARTYPE to_scip_type(bh::lp::var_type t) noexcept {
    switch (t) {
        case bh::lp::var_type::binary: return api::binary;
        case bh::lp::var_type::integer:
        case bh::lp::var_type::semi_int: return api::integer;
        default: return api::continuous;
    }
}

// Any code other than binary or integer comes back as floating, so a semi-continuous type is never
// rebuilt from SCIP.
bh::lp::var_type from_scip_type(api::SCIP_VARTYPE t) noexcept {
    switch (t) {
        case api::binary: return bh::lp::var_type::binary;
        case api::integer: return bh::lp::var_type::integer;
        default: return bh::lp::var_type::floating;
    }
}

double from_scip_value(double x, double scip_inf) noexcept {
    if (x >= scip_inf) return inf;
    if (x <= -scip_inf) return -inf;
    return x;
}

// Keeps a null name from reaching the string types built from it.
const char* text_or_empty(const char* s) noexcept { return s ? s : ""; }

// True when every named accessor is there; the first missing one is reported.
#define SCIPA_REQUIRE(acc, name)              \
    if (!(acc).name) {                        \
        report_missing_entry_point(#name);    \
        return false;                         \
    }

// A coefficient held aside while rows are read, because the matrix is initialised with the total
// number of cells.
struct collected_cell {
    size_t row;
    size_t col;
    double value;
};

}  // namespace

// Builds the SCIP problem in an order that matters: columns before rows, since a linear constraint
// takes variable pointers, and indicators last. Some errors only set `result` to false so that
// later items are still tried and logged, others return at once. Either way, false means the SCIP
// problem must not be taken as the full model.
bool sc_bh_converter::read_sc_model_from_lp_model(const bh::lp::lp_model& model, scip_wrapper& wrapper) const {
    if (model.is_empty() || !model.get_storage()) {
        BH_LOG(bh::logs::error, unit, "Unable to load LP model to SCIP wrapper: LP storage is empty.");
        return false;
    }
    api::SCIP* scip = wrapper.get_scip();
    const api::entry_points* table = wrapper.get_entry_points();
    if (!scip || !table) {
        BH_LOG(bh::logs::warning, unit, "Unable to load LP model to SCIP wrapper: SCIP solver is not initialized.");
        return false;
    }
    const api::entry_points& t = *table;
    const bh::lp::lp_storage& store = *model.get_storage();
    bool result = true;

    int code = t.SCIPcreateProbBasic(scip, store.get_model_name().c_str());
    if (code != api::okay)
        BH_LOG(bh::logs::warning, unit, "Unable to set sc_model name <%s>! (error code = %d)",
               store.get_model_name().c_str(), code);
    code = t.SCIPsetObjsense(scip, model.get_maximization() ? api::maximize : api::minimize);
    if (code != api::okay) BH_LOG(bh::logs::warning, unit, "Unable to set objective sense! (error code = %d)", code);
    // Drops a transformed problem if there is one, as SCIP accepts new original variables and
    // constraints in its problem stage.
    code = t.SCIPfreeTransform(scip);
    if (code != api::okay) BH_LOG(bh::logs::warning, unit, "Unable to free transform! (error code = %d)", code);

    const size_t cols = model.get_cols();
    const size_t rows = model.get_rows();
    std::vector<api::SCIP_VAR*>& vars = wrapper.variables();
    std::vector<api::SCIP_CONS*>& conss = wrapper.constraints();
    // Slot i belongs to column i and slot r to row r. A slot left null marks an object that could
    // not be created, which the search for null before the rows relies on.
    vars.assign(cols, nullptr);
    conss.assign(rows, nullptr);

    // Recorded before any indicator is appended, so `convert_to_lp_solution` can cut the
    // indicators off again.
    wrapper.set_model_columns(cols);
    // A semi-continuous column whose box leaves out 0 takes 0 or a value of
    // its box: SCIP gets the column over the box joined with 0 and a binary
    // indicator z with lo z <= x <= up z. Such a box must be finite.
    std::vector<size_t> semi;
    // Runs before any variable is created, so a model refused here leaves no variables or rows in
    // SCIP. A box such as [-1, 5] or [0, 10] already contains 0 and needs no indicator; [2, 10] is
    // collected.
    for (size_t i = 0; i < cols; ++i) {
        const bh::lp::var_type type = store.get_var_type(i);
        if (type != bh::lp::var_type::semi && type != bh::lp::var_type::semi_int) continue;
        const double lo = model.get_lower_limit(i), up = model.get_upper_limit(i);
        if (lo <= 0.0 && up >= 0.0) continue;
        // The bounds become coefficients of z in the linking rows, so an infinite one cannot be
        // used. For example, [2, 1e20] is refused while [2, 1e6] passes.
        if (lo <= -scip_default_infinity || up >= scip_default_infinity) {
            BH_LOG(bh::logs::error, unit,
                   "Model <%s> has a semi-continuous column <%s> (index %zd) whose box [%g, %g] leaves out 0 and is "
                   "not finite: SCIP takes such columns with finite bounds here (LINH solves such models). (%d)",
                   store.get_model_name().c_str(), store.get_var_name(i).c_str(), i, lo, up, 101);
            return false;
        }
        semi.push_back(i);
    }
    // One flag per column, so the creation loop need not search `semi` for each index.
    std::vector<char> is_semi(cols, 0);
    for (const size_t i : semi) is_semi[i] = 1;

    const size_t objective_count = model.get_objective_vector().size();
    for (size_t i = 0; i < cols; ++i) {
        // The objective must have an entry for each column. Stopping here leaves this slot and the
        // later ones null, so the function returns false before any row is built.
        if (i >= objective_count) {
            BH_LOG(bh::logs::error, unit, "Variable index(%zd) >= objective coefficient count(%zd)", i,
                   objective_count);
            result = false;
            break;
        }
        api::SCIP_VAR* var = nullptr;
        double lo = model.get_lower_limit(i), up = model.get_upper_limit(i);
        // Widens the box to take in 0: [2, 10] becomes [0, 10] and [-8, -3] becomes [-8, 0]. The
        // gap this opens is closed later by the indicator rows, which use the model's unwidened
        // limits.
        if (is_semi[i]) {
            lo = std::min(lo, 0.0);
            up = std::max(up, 0.0);
        }
        code = t.SCIPcreateVarBasic(scip, &var, store.get_var_name(i).c_str(), lo, up, model.get_objective_coef(i),
                                    to_scip_type(store.get_var_type(i)));
        if (code == api::okay && var) {
            // Stored before `SCIPaddVar`, so the wrapper holds the pointer for its release even if
            // adding fails.
            vars[i] = var;
            code = t.SCIPaddVar(scip, var);
            if (code != api::okay) {
                BH_LOG(bh::logs::error, unit, "Unable to add variable <%zd> to SCIP solver! (error code = %d)", i,
                       code);
                result = false;
            }
        } else {
            BH_LOG(bh::logs::error, unit, "Unable to create SCIP variable <%zd>! (error code = %d)", i, code);
            result = false;
        }
    }

    const double offset = model.get_objective_offset();
    // The call adds to the problem's offset rather than replacing it, so it must run once per
    // load.
    code = t.SCIPaddOrigObjoffset(scip, offset);
    if (code != api::okay)
        BH_LOG(bh::logs::warning, unit, "Unable to set objective offset <%f>! (error code = %d)", offset, code);

    // SCIP takes a row as two parallel arrays, so the cells are first sorted into buckets by row.
    // Entry e of `row_vars[r]` and of `row_values[r]` must describe the same cell, hence the
    // paired `push_back` calls below.
    std::vector<std::vector<api::SCIP_VAR*>> row_vars(rows);
    std::vector<std::vector<double>> row_values(rows);
    for (const auto& cell : store.get_cells()) {
        // The index is checked before it is used on the buckets. A bad cell ends the load at once,
        // with the variables already made still in the wrapper.
        if (cell.row >= conss.size()) {
            BH_LOG(bh::logs::error, unit,
                   "Error in row index of sparse matrix cell: {row <%d>, col <%d>, value <%f>}",
                   static_cast<int>(cell.row), static_cast<int>(cell.col), cell.value);
            return false;
        }
        if (cell.col >= vars.size()) {
            BH_LOG(bh::logs::error, unit,
                   "Error in column index of sparse matrix cell: {row <%d>, col <%d>, value <%f>}",
                   static_cast<int>(cell.row), static_cast<int>(cell.col), cell.value);
            return false;
        }
        row_vars[cell.row].push_back(vars[cell.col]);
        row_values[cell.row].push_back(cell.value);
    }
    // A constraint over a variable that was never made would hand SCIP a null.
    if (std::find(vars.begin(), vars.end(), nullptr) != vars.end()) return false;

    // A row without cells is still created, with a count of 0, so row r of the model stays at
    // `conss[r]`.
    for (size_t r = 0; r < rows; ++r) {
        api::SCIP_CONS* cons = nullptr;
        code = t.SCIPcreateConsBasicLinear(scip, &cons, store.get_row_name(r).c_str(),
                                           static_cast<int>(row_vars[r].size()), row_vars[r].data(),
                                           row_values[r].data(), model.get_left_border(r), model.get_right_border(r));
        if (code == api::okay && cons) {
            // Kept before `SCIPaddCons` for the same reason as the variables: the wrapper must
            // know the pointer even if adding fails.
            conss[r] = cons;
            code = t.SCIPaddCons(scip, cons);
            if (code != api::okay) {
                BH_LOG(bh::logs::error, unit, "Unable to add constraint <%zd> to SCIP solver! (error code = %d)", r,
                       code);
                result = false;
            }
        } else {
            BH_LOG(bh::logs::error, unit, "Unable to create SCIP constraint <%zd>! (error code = %d)", r, code);
            result = false;
        }
    }
    // Appending only now keeps the model's own columns and rows at the front of both vectors,
    // under their own indices. The step is skipped after any earlier error.
    if (result && !semi.empty() && !add_semi_indicators(model, semi, wrapper)) result = false;
    return result;
}

// Adds a binary z and two rows for each listed column. For the box [2, 10], z = 0 gives x >= 0 and
// x <= 0, so x = 0; z = 1 gives 2 <= x <= 10. The caller must have created `vars[i]` and checked
// that the limits are finite. The first failure returns false, keeping what was appended so far.
bool sc_bh_converter::add_semi_indicators(const bh::lp::lp_model& model, const std::vector<size_t>& semi,
                                          scip_wrapper& wrapper) const {
    api::SCIP* scip = wrapper.get_scip();
    const api::entry_points& t = *wrapper.get_entry_points();
    const bh::lp::lp_storage& store = *model.get_storage();
    std::vector<api::SCIP_VAR*>& vars = wrapper.variables();
    std::vector<api::SCIP_CONS*>& conss = wrapper.constraints();
    for (const size_t i : semi) {
        const std::string name = store.get_var_name(i).c_str();
        api::SCIP_VAR* z = nullptr;
        // The cost is 0, so z does not change the objective value. The suffix ties the indicator
        // to its column in SCIP's output.
        int code = t.SCIPcreateVarBasic(scip, &z, (name + "_on").c_str(), 0.0, 1.0, 0.0, api::binary);
        if (code != api::okay || !z) {
            BH_LOG(bh::logs::error, unit, "Unable to create the indicator of semi-continuous column <%zd>! (error code = %d)",
                   i, code);
            return false;
        }
        // This can move the vector's buffer, which is harmless because `vars[i]` is looked up by
        // index afterwards.
        vars.push_back(z);
        code = t.SCIPaddVar(scip, z);
        if (code != api::okay) {
            BH_LOG(bh::logs::error, unit, "Unable to add the indicator of semi-continuous column <%zd> to SCIP solver! "
                   "(error code = %d)", i, code);
            return false;
        }
        // x - lo z >= 0 and x - up z <= 0.
        const double sides[2][3] = {{model.get_lower_limit(i), 0.0, inf}, {model.get_upper_limit(i), -inf, 0.0}};
        const char* suffix[2] = {"_lo", "_up"};
        // Each entry of `sides` holds the limit, the left side and the right side of one row. For
        // [2, 10], pass 0 makes x - 2 z >= 0 and pass 1 makes x - 10 z <= 0.
        for (int k = 0; k < 2; ++k) {
            api::SCIP_VAR* pair[2] = {vars[i], z};
            // The limit moves to the left side of the inequality, hence the minus sign.
            double values[2] = {1.0, -sides[k][0]};
            api::SCIP_CONS* cons = nullptr;
            code = t.SCIPcreateConsBasicLinear(scip, &cons, (name + suffix[k]).c_str(), 2, pair, values, sides[k][1],
                                               sides[k][2]);
            if (code != api::okay || !cons) {
                BH_LOG(bh::logs::error, unit,
                       "Unable to create the indicator constraint of semi-continuous column <%zd>! (error code = %d)", i,
                       code);
                return false;
            }
            conss.push_back(cons);
            code = t.SCIPaddCons(scip, cons);
            if (code != api::okay) {
                BH_LOG(bh::logs::error, unit,
                       "Unable to add the indicator constraint of semi-continuous column <%zd> to SCIP solver! (error "
                       "code = %d)", i, code);
                return false;
            }
        }
    }
    return true;
}

// Works in two phases: names, bounds, costs and borders go straight into a new storage, while
// coefficients are collected and loaded once their number is known. `model` is not touched before
// `init_from_storage`, so earlier failures leave it as it was; a failure of the mesh rebuild at
// the end does not.
bool sc_bh_converter::convert_to_lp_model(const scip_wrapper& wrapper, bh::lp::lp_model& model) const {
    api::SCIP* scip = wrapper.get_scip();
    const api::entry_points* table = wrapper.get_entry_points();
    if (!scip || !table) {
        BH_LOG(bh::logs::error, unit, "Unable to convert SCIP model to LP: SCIP solver is not initialized.");
        return false;
    }
    const api::entry_points& t = *table;
    const api::accessors& a = wrapper.get_accessors();
    const int n = t.SCIPgetNOrigVars(scip);
    const int m = t.SCIPgetNOrigConss(scip);
    // A problem without constraints is refused as well as one without variables. The placeholder
    // cell at (0, 0) further down depends on both counts being at least 1.
    if (n <= 0 || m <= 0) {
        BH_LOG(bh::logs::error, unit, "SCIP model is empty (vars = %d, constraints = %d).", n, m);
        return false;
    }
    // These accessors are called without further null checks below, so a newly used one must be
    // added to this list.
    SCIPA_REQUIRE(a, SCIPinfinity)
    SCIPA_REQUIRE(a, SCIPvarGetName)
    SCIPA_REQUIRE(a, SCIPvarGetObj)
    SCIPA_REQUIRE(a, SCIPvarGetType)
    SCIPA_REQUIRE(a, SCIPvarGetLbOriginal)
    SCIPA_REQUIRE(a, SCIPvarGetUbOriginal)
    SCIPA_REQUIRE(a, SCIPvarGetStatus)
    SCIPA_REQUIRE(a, SCIPvarGetNegationVar)
    SCIPA_REQUIRE(a, SCIPvarGetNegationConstant)
    SCIPA_REQUIRE(a, SCIPvarGetProbindex)
    SCIPA_REQUIRE(a, SCIPconsGetName)
    SCIPA_REQUIRE(a, SCIPconsGetHdlr)
    api::SCIP_VAR** vars = t.SCIPgetOrigVars(scip);
    api::SCIP_CONS** conss = t.SCIPgetOrigConss(scip);
    // Asked from the instance, because its settings can differ from the default.
    const double scip_inf = a.SCIPinfinity(scip);

    std::shared_ptr<bh::lp::lp_storage> storage;
    // Turns a failed allocation into a logged false instead of an exception.
    try {
        storage = std::make_shared<bh::lp::lp_storage>();
    } catch (const std::bad_alloc&) {
        storage.reset();
    }
    if (!storage) {
        BH_LOG(bh::logs::error, unit, "Unable to create LP storage");
        return false;
    }
    bh::lp::lp_storage& store = *storage;
    store.set_model_name(text_or_empty(t.SCIPgetProbName(scip)));
    store.set_maximization(t.SCIPgetObjsense(scip) == api::maximize);
    store.set_objective_offset(t.SCIPgetOrigObjoffset(scip));
    store.reserve_columns(static_cast<size_t>(n));
    store.reserve_rows(static_cast<size_t>(m));

    // Cells later use SCIP's variable index as the column, so columns must be added in the order
    // of `SCIPgetOrigVars` for j and k to agree.
    for (int k = 0; k < n; ++k) {
        api::SCIP_VAR* var = vars[k];
        const size_t j = store.add_var(bh::name_string(text_or_empty(a.SCIPvarGetName(var))));
        double lower, upper;
        if (a.SCIPvarGetStatus(var) == api::original) {
            lower = a.SCIPvarGetLbOriginal(var);
            upper = a.SCIPvarGetUbOriginal(var);
        } else {
            // A negated variable is x = constant - y, so its bounds come from y with the ends
            // swapped. With constant 10 and y in [3, 8], x lies in [2, 7]. Without a counterpart
            // the variable is taken as free.
            api::SCIP_VAR* negated = a.SCIPvarGetNegationVar(var);
            const double constant = a.SCIPvarGetNegationConstant(var);
            lower = negated ? constant - a.SCIPvarGetUbOriginal(negated) : -inf;
            upper = negated ? constant - a.SCIPvarGetLbOriginal(negated) : inf;
        }
        // Done after the subtraction, so an infinite bound of y is caught too: 1 - 1e20 rounds to
        // -1e20 and becomes `-inf`.
        lower = from_scip_value(lower, scip_inf);
        upper = from_scip_value(upper, scip_inf);
        const bh::lp::var_type type = from_scip_type(a.SCIPvarGetType(var));
        if (type == bh::lp::var_type::binary) {
            lower = 0.0;
            upper = 1.0;
        }
        store.set_var_bound_info(j, lower, upper);
        if (type != bh::lp::var_type::floating) store.set_spec_var_type(j, type);
        // Called for zero costs too, so the objective size follows the column count even if the
        // last columns cost nothing. `read_sc_model_from_lp_model` refuses a model whose objective
        // is shorter than its columns.
        store.update_objective_size(j + 1);
        const double c = a.SCIPvarGetObj(var);
        if (c > objective_zero || c < -objective_zero) store.add_objective_item(j, c);
    }

    std::vector<collected_cell> cells;
    double smallest = 0.0, largest = 0.0;
    for (int p = 0; p < m; ++p) {
        api::SCIP_CONS* cons = conss[p];
        api::SCIP_CONSHDLR* handler = a.SCIPconsGetHdlr(cons);
        const char* handler_name = handler ? t.SCIPconshdlrGetName(handler) : nullptr;
        const char* cons_name = text_or_empty(a.SCIPconsGetName(cons));
        // The type stays unknown until `create_ineq_type_by_borders` derives it, which is why each
        // branch below must set the row's borders. Cells are filed under p, so rows must be added
        // in SCIP's order.
        const size_t row = store.add_row_info(bh::lp::ineq_type::unknown, bh::name_string(cons_name));
        // The `SCIPget...Linear` calls are valid only for constraints of the "linear" handler, so
        // the name is tested first.
        if (handler_name && std::string_view(handler_name) == "linear") {
            store.set_row_borders(row, from_scip_value(t.SCIPgetLhsLinear(scip, cons), scip_inf),
                                  from_scip_value(t.SCIPgetRhsLinear(scip, cons), scip_inf));
            const int count = t.SCIPgetNVarsLinear(scip, cons);
            api::SCIP_VAR** row_vars = t.SCIPgetVarsLinear(scip, cons);
            const double* values = t.SCIPgetValsLinear(scip, cons);
            for (int e = 0; e < count; ++e) {
                // The index becomes the cell's column, so it has to lie in 0 to n - 1. SCIP gives
                // a negative index to a variable that is not in the problem's own list; such a
                // cell is logged and dropped while its row stays.
                const int k = a.SCIPvarGetProbindex(row_vars[e]);
                if (k < 0 || k >= n) {
                    BH_LOG(bh::logs::warning, unit, "SCIP cell with bad variable probindex (%d) in row <%d>.", k, p);
                    continue;
                }
                const double v = values[e];
                // The first cell seeds both extremes and must be tested before the `push_back`.
                // Starting from 0, the values 3 and 5 would give a minimum of 0 instead of 3.
                if (cells.empty()) smallest = largest = v;
                smallest = std::min(smallest, v);
                largest = std::max(largest, v);
                cells.push_back({static_cast<size_t>(p), static_cast<size_t>(k), v});
            }
        } else {
            BH_LOG(bh::logs::warning, unit, "SCIP constraint <%s> has non-linear handler <%s>: coefficients skipped.",
                   cons_name, handler_name ? handler_name : "(empty)");
            // The row is kept without cells and without limits, so the rows after it keep their
            // numbers. The engine model then does not enforce this constraint.
            store.set_row_borders(row, -inf, inf);
        }
    }
    // The extremes are signed values, not magnitudes: coefficients -7 and 2 give -7 and 2. Both
    // are 0 when no cell was collected.
    store.set_variable_min(smallest);
    store.set_variable_max(largest);
    store.create_ineq_type_by_borders();

    // A model is built only from a storage with a cell: a placeholder first.
    store.add_mat_cell(bh::lp::lp_storage::cell_type(0, 0, 1.0));
    store.validate_data();
    model.init_from_storage(storage, false);

    bh::lp::lp_model::matrix_type& matrix = model.get_constraint_matrix();
    // Sets the matrix up again for the real number of cells, in place of the one built from the
    // placeholder.
    matrix.init(cells.size(), static_cast<size_t>(m), static_cast<size_t>(n));
    // Removes the placeholder, whose 1.0 would otherwise stand beside the real coefficients.
    store.clear_cells();
    // Matrix and storage receive the same cells in the same order, so that the two describe one
    // model.
    for (const collected_cell& c : cells) {
        matrix.load_cell(c.row, c.col, c.value);
        store.add_mat_cell(bh::lp::lp_storage::cell_type(c.row, c.col, c.value));
    }
    // Must follow the last `load_cell`, as it works from the loaded column data.
    if (!matrix.rebuild_mesh_from_column_data()) {
        BH_LOG(bh::logs::warning, unit, "Error rebuilding constraint matrix mesh from SCIP model <%s>",
               text_or_empty(t.SCIPgetProbName(scip)));
        return false;
    }
    return true;
}

// Writes to `solution` only after the last check has passed, so a false result leaves it
// unchanged.
bool sc_bh_converter::convert_to_lp_solution(const scip_wrapper& wrapper, bh::lp::lp_solution& solution) const {
    api::SCIP* scip = wrapper.get_scip();
    const api::entry_points* table = wrapper.get_entry_points();
    if (!scip || !table) {
        BH_LOG(bh::logs::warning, unit, "Unable to load LP model to SCIP wrapper: SCIP solver is not initialized.");
        return false;
    }
    const api::entry_points& t = *table;
    const int n = t.SCIPgetNOrigVars(scip);
    if (n <= 0) {
        BH_LOG(bh::logs::warning, unit, "Unable to load LP model to SCIP wrapper: SCIP variable count = 0");
        return false;
    }
    api::SCIP_SOL* best = t.SCIPgetBestSol(scip);
    if (!best) {
        BH_LOG(bh::logs::warning, unit, "No best solution from SCIP solver.");
        return false;
    }
    api::SCIP_Bool feasible = 0;
    int code = t.SCIPcheckSolOrig(scip, best, &feasible, 1, 1);
    if (code != api::okay) {
        BH_LOG(bh::logs::warning, unit, "Error checking SCIP solution! (error code = %d)", code);
        return false;
    }
    api::SCIP_SOL* copy = nullptr;
    api::SCIP_Bool copied = 0;
    // A SCIP solution may hold infinite values, so a copy with finite ones is preferred. If none
    // can be made, the best solution itself is read.
    code = t.SCIPcreateFiniteSolCopy(scip, &copy, best, &copied);
    api::SCIP_SOL* used = best;
    if (code == api::okay && copied) {
        if (copy) used = copy;
    } else {
        BH_LOG(bh::logs::info, unit,
               "Unable to create finite solution, using best solution. (code = %d; copying success = %s)", code,
               copied ? "true" : "false");
    }
    api::SCIP_VAR** vars = t.SCIPgetOrigVars(scip);
    bh::lp::lp_solution::vector_type values;
    values.resize(static_cast<size_t>(n), 0.0);
    // Entry i follows the order of `SCIPgetOrigVars`, in which the model's columns come before the
    // indicators because they were added first.
    for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = t.SCIPgetSolVal(scip, used, vars[i]);
    // The indicators of semi-continuous columns are no part of the point.
    const size_t columns = wrapper.get_model_columns();
    // With 3 model columns and 1 indicator, SCIP reports 4 values and the last is cut. A count of
    // 0 means SCIP read the file itself, and all values stay.
    if (columns != 0 && columns < values.size()) values.resize(columns, 0.0);
    // Read before the copy is freed, since `used` may point to it. Cutting the indicators does not
    // affect the value, as they cost 0.
    const double objective = t.SCIPgetSolOrigObj(scip, used);
    // Only the copy is freed here; `best` belongs to SCIP. A failure to free is logged but does
    // not discard the point.
    if (copy) {
        code = t.SCIPfreeSol(scip, &copy);
        if (code != api::okay)
            BH_LOG(bh::logs::error, unit, "Unable to free memory of SCIP solution! (error code = %d)", code);
    }
    solution.set_full_x(values);
    solution.set_valid(true);
    solution.set_objective_value(objective);
    return true;
}

}  // namespace scipa
