/*
 * Copies models and solutions field by field between the engine's LP records and the solver
 * instance's column-wise records. In both model directions the plain fields go first and the
 * matrix last, and the quadratic term changes scale on the way: diagonal cells are doubled towards
 * the instance and halved coming back. The functions share no state and report through their bool
 * result, so a false can leave the output partly filled. A true from the solution converter means
 * that the values were copied, not that the solution is ready for use.
 */
#include "lp/linh/hg_bh_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "framework/log.h"

namespace bh::linhg {

namespace {

constexpr auto unit = logs::unit_linh;
// Costs and quadratic terms of this magnitude or less count as zero when a store is built: 1e-16
// is dropped, 1e-15 is kept. Matrix cells are not filtered by it.
constexpr double zero_limit = 4.440892098500626e-16;  // 2^-51
// Longest name, in bytes, that crosses in either direction. Names that agree in their first 250
// bytes become the same name after cut().
constexpr size_t name_limit = 250;

// Binary becomes plain integer, so its 0 to 1 range survives only through the column's bounds.
// type_of has no way back to binary: a round trip turns a binary column into an integer one.
var_kind kind_of(lp::var_type t) noexcept {
    switch (t) {
        case lp::var_type::integer:
        case lp::var_type::binary: return var_kind::integer;
        case lp::var_type::semi: return var_kind::semi_continuous;
        case lp::var_type::semi_int: return var_kind::semi_integer;
        default: return var_kind::continuous;
    }
}

lp::var_type type_of(var_kind k) noexcept {
    switch (k) {
        case var_kind::integer: return lp::var_type::integer;
        case var_kind::semi_continuous: return lp::var_type::semi;
        case var_kind::semi_integer: return lp::var_type::semi_int;
        default: return lp::var_type::floating;
    }
}

std::string cut(const std::string& s) { return s.size() > name_limit ? s.substr(0, name_limit) : s; }

// Names the columns and rows that have no storage record by their zero-based index: column 3
// becomes var_3, row 0 becomes row_0.
std::string default_name(bool column, size_t i) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, column ? "var_%zd" : "row_%zd", i);
    return buffer;
}

}  // namespace

// Names and types come from the storage records, while bounds, borders, costs and cells come from
// the model itself. A model without storage therefore still converts, with generated names and
// continuous columns. The output has to be fresh because its Hessian is reset only after the
// matrix has passed its count check.
bool hg_bh_converter::read_hg_model_from_lp_model(const lp::lp_model& in, col_model& out) {
    const size_t n = in.get_cols();
    const size_t m = in.get_rows();
    const lp::lp_storage* store = in.get_storage().get();
    out.num_col_ = static_cast<int>(n);
    out.num_row_ = static_cast<int>(m);
    out.model_name_ = store ? store->get_model_name() : std::string();
    out.objective_name_ = store ? store->get_objective_name() : std::string();
    out.sense_ = in.get_maximization() ? objective_sense::maximize : objective_sense::minimize;
    out.offset_ = in.get_objective_offset();
    const auto& c = in.get_objective_vector();
    out.col_cost_.assign(n, 0.0);
    for (size_t j = 0; j < n && j < c.size(); ++j) out.col_cost_[j] = c[j];
    out.col_names_.assign(n, std::string());
    out.col_lower_.assign(n, 0.0);
    out.col_upper_.assign(n, std::numeric_limits<double>::infinity());
    out.integrality_.assign(n, var_kind::continuous);
    bool any = false;
    const size_t records = store ? store->get_col_count() : 0;
    for (size_t j = 0; j < n; ++j) {
        if (j < records) out.col_names_[j] = cut(store->col_info(j).get_name().to_string());
        else out.col_names_[j] = default_name(true, j);
        out.col_lower_[j] = in.get_lower_limit(j);
        out.col_upper_[j] = in.get_upper_limit(j);
        const var_kind k = j < records ? kind_of(store->col_info(j).get_var_type()) : var_kind::continuous;
        if (k != var_kind::continuous) {
            out.integrality_[j] = k;
            any = true;
        }
    }
    // A fully continuous model is handed over with an empty list rather than n continuous entries.
    // convert_to_lp_model reads a list of any size other than n as untyped, so the two agree.
    if (!any) out.integrality_.clear();
    out.row_names_.assign(m, std::string());
    out.row_lower_.assign(m, -std::numeric_limits<double>::infinity());
    out.row_upper_.assign(m, std::numeric_limits<double>::infinity());
    const size_t row_records = store ? store->get_row_count() : 0;
    for (size_t i = 0; i < m; ++i) {
        out.row_names_[i] = i < row_records ? cut(store->get_row_info(i).get_name().to_string())
                                            : default_name(false, i);
        out.row_lower_[i] = in.get_left_border(i);
        out.row_upper_[i] = in.get_right_border(i);
    }
    // The arrays below are sized from this declared count before the columns are walked, which is
    // why the walk has to guard its writes and compare the totals afterwards.
    const size_t cells = in.get_cells();
    if (cells == 0) return false;
    col_matrix& a = out.a_matrix_;
    a.format_ = matrix_format::colwise;
    a.start_.assign(n + 1, 0);
    a.index_.assign(cells, 0);
    a.value_.assign(cells, 0.0);
    const auto& matrix = in.get_constraint_matrix();
    size_t written = 0;
    for (size_t j = 0; j < n; ++j) {
        // Columns with 2, 0 and 1 cells give starts 0, 2, 2 and a closing 3: an empty column has
        // the same start as the one after it.
        a.start_[j] = static_cast<int>(written);
        for (const auto& cell : matrix.get_column_cells(j)) {
            // Past the declared count the loop goes on counting without writing. That keeps the
            // writes inside the arrays and lets the warning below show the real number of cells.
            if (written >= cells) {
                ++written;
                continue;
            }
            a.index_[written] = static_cast<int>(cell.row);
            a.value_[written] = cell.value;
            ++written;
        }
    }
    if (written != cells) {
        BH_LOG(logs::warning, unit, "HG-BH converter: Cell count (%zd) != last index (%zd)", cells, written);
        return false;
    }
    a.start_[n] = static_cast<int>(cells);
    const size_t qcells = in.get_objective_quad_count();
    // Reset ahead of the zero test, so that a linear model returns with an empty Hessian.
    out.hessian_ = col_hessian();
    if (qcells == 0) return true;
    col_hessian& h = out.hessian_;
    h.dim_ = static_cast<int>(n);
    h.format_ = hessian_format::triangular;
    h.start_.assign(n + 1, 0);
    h.index_.assign(qcells, 0);
    h.value_.assign(qcells, 0.0);
    const auto& quad = in.get_objective_quad();
    size_t put = 0;
    for (size_t j = 0; j < n; ++j) {
        h.start_[j] = static_cast<int>(std::min(put, qcells));
        if (j >= quad.get_cols()) continue;
        for (const auto& cell : quad.get_column_cells(j)) {
            if (put < qcells) {
                h.index_[put] = static_cast<int>(cell.row);
                // The stored triangle stands for half of x'Hx, so a squared term doubles and a
                // cross term keeps its value: 3 at (j, j) is written as 6, while 4 at (1, 0) stays
                // 4.
                h.value_[put] = cell.row == j ? 2.0 * cell.value : cell.value;
            }
            ++put;
        }
    }
    if (put != qcells)
        BH_LOG(logs::warning, unit, "HG-BH converter: Quadratic cell count (%zd) != last index (%zd)", qcells, put);
    h.start_[n] = static_cast<int>(qcells);
    return true;
}

// The store gets its columns, rows, borders and quadratic term first, the model is initialised
// from it next, and the matrix cells are loaded into both at the end. The refusals for an empty
// model come before the output is touched.
bool hg_bh_converter::convert_to_lp_model(const col_model& in, lp::lp_model& out) {
    std::shared_ptr<lp::lp_storage> store;
    try {
        store = std::make_shared<lp::lp_storage>();
    } catch (const std::bad_alloc&) {
        store.reset();
    }
    if (!store) {
        BH_LOG(logs::error, unit, "Unable to create LP storage");
        return false;
    }
    store->set_model_name(in.model_name_);
    store->set_objective_name(in.objective_name_);
    store->set_maximization(in.sense_ == objective_sense::maximize);
    store->set_objective_offset(in.offset_);
    if (in.num_col_ == 0 || in.num_row_ == 0 || in.col_cost_.empty() || in.col_names_.empty() ||
        in.row_names_.empty()) {
        BH_LOG(logs::error, unit, "Input Hg-model is empty");
        return false;
    }
    const size_t n = static_cast<size_t>(in.num_col_);
    const size_t m = static_cast<size_t>(in.num_row_);
    store->reserve_columns(n);
    store->reserve_rows(m);
    // Types are used only when there is exactly one per column; otherwise the columns keep the
    // type add_var gave them.
    const bool typed = in.integrality_.size() == n;
    for (size_t j = 0; j < n; ++j) {
        const size_t k = store->add_var(bh::name_string(cut(j < in.col_names_.size() ? in.col_names_[j] : "")));
        store->set_var_bound_info(k, j < in.col_lower_.size() ? in.col_lower_[j] : 0.0,
                                  j < in.col_upper_.size() ? in.col_upper_[j] : std::numeric_limits<double>::infinity());
        if (typed) {
            const lp::var_type t = type_of(in.integrality_[j]);
            if (t != lp::var_type::floating) store->set_spec_var_type(k, t);
        }
        store->update_objective_size(j + 1);
        const double cj = j < in.col_cost_.size() ? in.col_cost_[j] : 0.0;
        if (std::fabs(cj) > zero_limit) store->add_objective_item(j, cj);
    }
    // The borders give every row its type; a free row holds as an inequality.
    for (size_t i = 0; i < m; ++i) {
        const size_t k = store->add_row_info(lp::ineq_type::less_equal,
                                             bh::name_string(cut(i < in.row_names_.size() ? in.row_names_[i] : "")));
        store->set_row_borders(k, i < in.row_lower_.size() ? in.row_lower_[i] : -std::numeric_limits<double>::infinity(),
                               i < in.row_upper_.size() ? in.row_upper_[i] : std::numeric_limits<double>::infinity());
    }
    const col_matrix& a = in.a_matrix_;
    const size_t last = a.start_.size() > n ? static_cast<size_t>(a.start_[n]) : 0;
    // Cells -4, 0.5 and 2 give a range of 0.5 to 4. Without cells the store receives these
    // starting values, infinity and minus infinity, unchanged.
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < last && k < a.value_.size(); ++k) {
        const double v = std::fabs(a.value_[k]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    store->set_variable_min(lo);
    store->set_variable_max(hi);
    store->create_ineq_type_by_borders();
    const col_hessian& q = in.hessian_;
    // A dimension of 0 means no quadratic term and passes both branches silently, since num_col_
    // is known not to be 0 here.
    if (q.dim_ != 0 && q.dim_ != in.num_col_) {
        BH_LOG(logs::warning, unit, "Input Hg-model has Hessian dim (%zd) != vars (%zd)", static_cast<size_t>(q.dim_),
               n);
    } else if (q.dim_ == in.num_col_ && q.start_.size() == n + 1) {
        store->clear_objective_quad();
        store->init_objective_quad(n);
        int count = 0;
        const size_t records = store->get_col_count();
        for (size_t j = 0; j < n; ++j)
            for (int k = q.start_[j]; k < q.start_[j + 1]; ++k) {
                const size_t r = static_cast<size_t>(q.index_[k]);
                // The cast turns a negative row index into a huge one, so this test drops indices
                // out of range on either side.
                if (r >= records || j >= records) continue;
                if (q.format_ == hessian_format::triangular) {
                    // Undoes the doubling done by read_hg_model_from_lp_model: a diagonal 6 is
                    // stored as 3 again.
                    const double v = r == j ? 0.5 * q.value_[k] : q.value_[k];
                    if (std::fabs(v) > zero_limit && store->set_objective_quad_item(r, j, v)) ++count;
                } else {
                    // The pair's halves add up in one cell; halves that cancel remove it.
                    const double v = 0.5 * q.value_[k] + store->get_objective_quad_item(std::max(r, j), std::min(r, j));
                    // Entries of 4 at (1, 0) and at (0, 1) add 2 each, which restores the cross
                    // term 4. The sum in v is read before this addition, because afterwards the
                    // half would be counted twice.
                    store->add_objective_quad_item(r, j, 0.5 * q.value_[k]);
                    if (std::fabs(v) > zero_limit) ++count;
                }
            }
        if (static_cast<size_t>(count) != store->get_objective_quad_count())
            BH_LOG(logs::warning, unit, "HG-BH converter: input Hg quadratic cells (%d) != LP storage non-zero cells (%d)",
                   count, static_cast<int>(store->get_objective_quad_count()));
    }
    // The closing start entry is the cell count: it sits after the last column in a column-wise
    // matrix and after the last row otherwise. A start list too short to have one counts as 0.
    const size_t nnz = a.format_ == matrix_format::colwise ? last
                                                          : (a.start_.size() > m ? static_cast<size_t>(a.start_[m]) : 0);
    // The store has no cells yet, so one temporary cell is present while the data is validated and
    // the model initialised. It must be cleared from both the model's matrix and the store before
    // the real cells are loaded, or it would add to them.
    store->add_cell(0, 0, 1.0);
    store->validate_data();
    out.init_from_storage(store, false);
    out.clear_constraint_matrix();
    store->clear_cells();
    out.set_initial_constraint_cell_count(nnz);
    if (a.format_ == matrix_format::colwise)
        for (size_t j = 0; j < n && j + 1 < a.start_.size(); ++j)
            for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
                const size_t r = static_cast<size_t>(a.index_[k]);
                out.load_cell_to_constraint_matrix(r, j, a.value_[k]);
                store->add_cell(r, j, a.value_[k]);
            }
    // The row links can be rebuilt only once the last cell is loaded. When this fails the model
    // stays filled, and the false result is what tells the caller not to rely on its rows.
    const bool rebuilt = out.rebuild_constraint_matrix_mesh();
    if (!rebuilt)
        BH_LOG(logs::warning, unit, "Error in rebuild constraint matrix mesh from model <%s>", in.model_name_.c_str());
    return rebuilt;
}

bool hg_bh_converter::convert_to_lp_solution(const col_solution& in, lp::lp_solution& out) {
    if (!in.value_valid) {
        BH_LOG(logs::warning, unit, "H-solution has invalid values.");
        return false;
    }
    if (in.col_value.empty()) {
        BH_LOG(logs::warning, unit, "H-solution is empty.");
        return false;
    }
    out.init(in.col_value.size());
    for (size_t j = 0; j < in.col_value.size(); ++j) out.set_x(j, in.col_value[j]);
    // Only the column values are known here. The infinite objective and the cleared valid flag
    // mark the point as not evaluated, and both the warm start and the postsolve of
    // linh_algorithm_impl turn down a solution in this state.
    out.set_objective_value(std::numeric_limits<double>::infinity());
    out.set_valid(false);
    return true;
}

// The output is cleared before the size test, so an empty input leaves no values of an earlier
// solution behind. The input's valid flag is not consulted; the size alone decides.
bool hg_bh_converter::convert_to_hg_solution(const lp::lp_solution& in, col_solution& out) {
    out.clear();
    if (in.get_x_size() == 0) {
        BH_LOG(logs::warning, unit, "Input LP solution is empty.");
        return false;
    }
    const auto& x = in.get_full_x();
    out.col_value.assign(x.data(), x.data() + x.size());
    out.value_valid = true;
    return true;
}

}  // namespace bh::linhg
