/*
 * Fills and edits the in-memory form of an LP problem and answers questions about it. Loading
 * takes a shared store, sizes the vectors and the matrix in init_sizes, and then overwrites the
 * defaults with the store's figures, so sizing has to come first. Later rows and columns go into
 * the matrix first, and the per-row and per-column vectors are then lengthened to match its new
 * counts. Column accessors answer slack indices by arithmetic, while variable types, row types and
 * names are read from the store, with fallbacks when there is none.
 */
#include "model/lp_model.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "framework/log.h"

namespace bh::lp {

namespace {

// Lives at namespace scope because the name getters return a reference: without a store they need
// an object that outlives the call.
const std::string empty_text;

// Copies the other's items over the first items of v when v is long enough
// and the other is not empty; lengths never change.
template <typename V>
void fill_prefix(V& v, const V& other) {
    // With 7 items in v and 4 in the other, items 0 to 3 are overwritten and 4 to 6 keep their
    // values, so slack entries survive a copy from a model without them.
    if (other.size() == 0 || v.size() < other.size()) return;
    std::copy(other.begin(), other.end(), v.begin());
}

// Inserts value at position j (a shorter vector is first lengthened with it).
void insert_entry(math::vec_t<double>& v, size_t j, double value) {
    // A vector of 2 items with j = 4 first grows to 4 and then takes the value at index 4, ending
    // with 5. Without the resize the insert position would lie past the end.
    if (v.size() < j) v.resize(j, value);
    v.insert_at(j, value);
}

// The same steps for the scope types, which sit in a std::vector and so need an iterator as the
// insert position.
void insert_entry(std::vector<var_scope_type>& v, size_t j, var_scope_type value) {
    if (v.size() < j) v.resize(j, value);
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(j), value);
}

}  // namespace

// --- construction, copying, clearing ------------------------------------------------

bool lp_model::assign_from(const lp_model& other) {
    // The header's assignment operator comes through here as well, whereas the copy constructor is
    // defaulted. A field added to the class therefore needs its own line below, or assignment will
    // miss it.
    if (&other == this) return true;
    storage_ = other.storage_;
    maximization_ = other.maximization_;
    full_columns_ = other.full_columns_;
    objective_offset_ = other.objective_offset_;
    objective_scale_factor_ = other.objective_scale_factor_;
    objective_.assign_from(other.objective_);
    objective_quad_.assign_from(other.objective_quad_);
    lower_limits_.assign_from(other.lower_limits_);
    upper_limits_.assign_from(other.upper_limits_);
    scope_types_ = other.scope_types_;
    left_borders_.assign_from(other.left_borders_);
    right_borders_.assign_from(other.right_borders_);
    matrix_.assign_from(other.matrix_);
    row_scale_.assign_from(other.row_scale_);
    col_scale_.assign_from(other.col_scale_);
    input_solution_.set(other.input_solution_);
    solution_.set(other.solution_);
    solution_info_.set(other.solution_info_);
    return true;
}

bool lp_model::fill_data_from(const lp_model& other) {
    if (&other == this) return true;
    // full_columns_ is deliberately absent from this list of copies: it describes the lengths of
    // this model's own vectors, and those do not change here.
    storage_ = other.storage_;
    maximization_ = other.maximization_;
    objective_offset_ = other.objective_offset_;
    objective_scale_factor_ = other.objective_scale_factor_;
    fill_prefix(objective_, other.objective_);
    fill_prefix(lower_limits_, other.lower_limits_);
    fill_prefix(upper_limits_, other.upper_limits_);
    fill_prefix(scope_types_, other.scope_types_);
    fill_prefix(left_borders_, other.left_borders_);
    fill_prefix(right_borders_, other.right_borders_);
    fill_prefix(row_scale_, other.row_scale_);
    fill_prefix(col_scale_, other.col_scale_);
    // From here on the members are replaced whole instead of by prefix, so the matrix takes the
    // other model's sizes. That is why the two models should agree in rows and columns beforehand.
    objective_quad_.assign_from(other.objective_quad_);
    matrix_.assign_from(other.matrix_);
    input_solution_.set(other.input_solution_);
    solution_.set(other.solution_);
    solution_info_.set(other.solution_info_);
    return true;
}

void lp_model::clear_data() {
    // Gives up only this model's share of the store; other models holding the same pointer keep it
    // alive.
    storage_.reset();
    maximization_ = false;
    full_columns_ = false;
    objective_offset_ = 0.0;
    objective_scale_factor_ = 1.0;
    objective_.clear(false);
    lower_limits_.clear(false);
    upper_limits_.clear(false);
    scope_types_.clear();
    left_borders_.clear(false);
    right_borders_.clear(false);
    objective_quad_.clear();
    matrix_.clear();
    row_scale_.clear(true);
    col_scale_.clear(true);
    input_solution_.clear();
    solution_.clear();
    solution_info_.reset();
}

// Two cells per row is just the starting capacity passed to the matrix; loading from a store
// passes the real cell count instead.
bool lp_model::init_memory(size_t rows, size_t cols, bool full_columns) {
    return init_sizes(rows, cols, full_columns, 2 * rows);
}

// Gives the model its sizes and neutral contents: zero costs, variables in [0, +inf) and rows
// without borders. The store, the sense, the scaling vectors and the input solution are not
// touched.
bool lp_model::init_sizes(size_t rows, size_t cols, bool full_columns, size_t initial_cells) {
    if (rows == 0 || cols == 0) {
        BH_LOG_CORE(logs::warning,
                    "Invalid number of rows (%zd) or columns (%zd) in LP model for <memory initialization>.", rows,
                    cols);
        return false;
    }
    // With 3 rows and 4 columns, full numbering needs 7 entries: 0 to 3 for the structural columns
    // and 4 to 6 for the slacks of rows 0 to 2.
    const size_t n = full_columns ? cols + rows : cols;
    full_columns_ = full_columns;
    objective_offset_ = 0.0;
    objective_scale_factor_ = 1.0;
    objective_.assign(n, 0.0);
    objective_quad_.clear();
    lower_limits_.assign(n, 0.0);
    upper_limits_.assign(n, lp_inf);
    scope_types_.assign(n, var_scope_type::positive);
    left_borders_.assign(rows, -lp_inf);
    right_borders_.assign(rows, lp_inf);
    // On a false return from here the vectors already have their new lengths, unlike the refusal
    // of zero sizes above, which changes nothing.
    if (!matrix_.init(initial_cells, rows, cols)) return false;
    // The solution holds structural columns only, even in full numbering.
    solution_.init(cols);
    solution_info_.reset();
    return true;
}

bool lp_model::init_from_storage(const std::shared_ptr<lp_storage>& storage, bool check) {
    if (!storage || storage->is_empty()) {
        BH_LOG_CORE(logs::error, "LP storage is empty for model initialization.");
        return false;
    }
    // Has to be set before the load, which reads the member and takes no store argument. For the
    // same reason the load can be called again later to refill the model from the store it holds.
    storage_ = storage;
    return load_data_from_storage(check);
}

bool lp_model::load_data_from_storage(bool check) {
    if (!storage_ || storage_->is_empty()) {
        BH_LOG_CORE(logs::warning, "LP storage is empty.");
        return false;
    }
    const lp_storage& store = *storage_;
    if (!store.check_column_infos()) {
        BH_LOG_CORE(logs::warning, "Invalid column infos in LP storage.");
        return false;
    }
    const size_t rows = store.get_row_count();
    const size_t cols = store.get_col_count();
    // The matrix is sized for the store's cells at once, so that its
    // columns seldom move while the cells arrive.
    const auto& cells = store.get_cells();
    // Resets the offset and the scale factor to their defaults, so the store's values must be read
    // after this call. The load always produces structural numbering, without slack entries.
    if (!init_sizes(rows, cols, false, cells.size())) return false;

    objective_offset_ = store.get_objective_offset();
    objective_scale_factor_ = store.get_objective_scale_factor();
    maximization_ = store.get_maximization();
    // The store's objective may be shorter than its column list; the model
    // keeps one coefficient per column.
    const auto& store_objective = store.get_objective();
    // The smaller count guards both sides of the copy. With 5 columns and 3 store coefficients,
    // the last two keep the 0.0 set by init_sizes.
    const size_t n_obj = std::min(store_objective.size(), cols);
    std::copy(store_objective.begin(), store_objective.begin() + static_cast<std::ptrdiff_t>(n_obj),
              objective_.begin());
    objective_quad_.assign_from(store.get_objective_quad());

    // The cells load as in the store's order: a later value of a cell replaces
    // an earlier one, with the matrix's message. Grouped by column (a stable
    // counting sort), each column fills in one pass; as long as no cell
    // repeats, that gives the very matrix of the store's order and no message,
    // so a store with a repeated cell is loaded in its own order instead. A
    // cell outside the store's rows and columns (columns cut after the cells
    // came) is skipped, not written past the matrix.
    size_t outside = 0;
    // Counts are kept one place to the right, so that the running sum turns start[j] into the
    // first slot of column j and start[j + 1] into its end. Cells in columns 1, 0, 1 of a
    // two-column model give 0, 1, 2 and then 0, 1, 3: column 0 owns slot 0, column 1 owns slots 1
    // and 2.
    std::vector<size_t> start(cols + 1, 0);
    for (const auto& cell : cells) {
        if (cell.row >= rows || cell.col >= cols) ++outside;
        else ++start[cell.col + 1];
    }
    for (size_t j = 0; j < cols; ++j) start[j + 1] += start[j];
    for (size_t j = 0; j < cols; ++j)
        if (start[j + 1] > start[j]) matrix_.reserve_column(j, start[j + 1] - start[j]);
    struct row_value {
        size_t row;
        double value;
    };
    std::vector<row_value> by_column(start[cols]);
    {
        // A separate copy of the starts serves as write cursors, since start itself is still
        // needed as the column ranges below. Walking the cells in store order keeps that order
        // within a column.
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (const auto& cell : cells)
            if (cell.row < rows && cell.col < cols) by_column[fill[cell.col]++] = {cell.row, cell.value};
    }
    bool repeated = false;
    {
        // Holds for each row the last column in which it was met. Meeting the row again under the
        // same j means a repeated cell. As the mark is the column number, nothing has to be
        // cleared between columns, and the scan costs one step per cell.
        std::vector<size_t> last_column(rows, no_index);
        for (size_t j = 0; j < cols && !repeated; ++j)
            for (size_t k = start[j]; k < start[j + 1]; ++k) {
                size_t& seen = last_column[by_column[k].row];
                if (seen == j) {
                    repeated = true;
                    break;
                }
                seen = j;
            }
    }
    if (repeated) {
        // Store order matters here because the last value of a repeated cell must win.
        for (const auto& cell : cells)
            if (cell.row < rows && cell.col < cols) matrix_.load_cell(cell.row, cell.col, cell.value);
    } else {
        for (size_t j = 0; j < cols; ++j)
            for (size_t k = start[j]; k < start[j + 1]; ++k) matrix_.load_cell(by_column[k].row, j, by_column[k].value);
    }
    // The row links are built once from the finished columns, after the last load_cell; row-wise
    // use of the matrix depends on this step.
    matrix_.rebuild_mesh_from_column_data();
    if (outside)
        BH_LOG_CORE(logs::warning, "LP storage has %zd cells outside its rows and columns; they are skipped.",
                    outside);

    // The scope type is taken from the store as given, not derived from the limits by
    // find_var_scope_type.
    for (size_t j = 0; j < cols; ++j) {
        const column_info& col = store.col_info(j);
        lower_limits_[j] = col.get_lower_var_bound();
        upper_limits_[j] = col.get_upper_var_bound();
        scope_types_[j] = col.get_var_scope_type();
    }
    for (size_t i = 0; i < rows; ++i) {
        const row_info& row = store.get_row_infos()[i];
        left_borders_[i] = row.get_left_border();
        right_borders_[i] = row.get_right_border();
    }
    // Infeasible input does not stop the load: the model is filled and only the status records it.
    // The mark must follow init_sizes, which resets the solution info.
    if (store.is_infeasible()) {
        BH_LOG_CORE(logs::warning, "Model <%s> is infeasible by its input data (contradictory bounds or borders).",
                    store.get_model_name());
        solution_info_.result_status = bh::result_status::infeasible;
    }
    const lp_solution& input = store.get_input_solution();
    // An input solution of another length cannot be matched to the columns by index, so it is
    // passed over without failing the load.
    if (input.is_valid() && input.get_x_size() == cols) input_solution_.set(input);
    // The check runs last, on the complete model; a false result undoes nothing that was loaded.
    return check ? check_model_data() : true;
}

// Appends a constraint with its two borders; with full numbering the row also brings a slack
// variable.
bool lp_model::add_row_to_constraint_matrix(const sparse_type& row, double left, double right) {
    // Checked first, so that a refusal leaves the model as it was.
    if (left_borders_.size() != right_borders_.size()) {
        BH_LOG_CORE(logs::error, "Unable to add new left and right borders. Left count (%zd) != right count (%zd)",
                    left_borders_.size(), right_borders_.size());
        return false;
    }
    const size_t rows = get_rows();
    const size_t cols = get_cols();
    if (matrix_.add_new_row(row) == math::no_index) {
        BH_LOG_CORE(logs::error, "Unable to add new row to constraint matrix. Old matrix size: [rows = %zd, cols = %zd]",
                    rows, cols);
        return false;
    }
    const size_t new_rows = get_rows();
    left_borders_.resize(new_rows, -lp_inf);
    right_borders_.resize(new_rows, lp_inf);
    // The slack of the last row has the highest index in full numbering, so lengthening at the end
    // puts it in place. With 4 columns, a fourth row gets entry 7, with cost 0 and limits [0,
    // +inf).
    if (full_columns_) {
        const size_t n = get_fucols();
        objective_.resize(n, 0.0);
        lower_limits_.resize(n, 0.0);
        upper_limits_.resize(n, lp_inf);
        scope_types_.resize(n, var_scope_type::positive);
    }
    left_borders_[new_rows - 1] = left;
    right_borders_[new_rows - 1] = right;
    return true;
}

// Adds a variable with its limits and derives its scope type; its objective coefficient starts at
// 0 and is left to the caller.
bool lp_model::add_column_to_constraint_matrix(const sparse_type& column, double lower, double upper) {
    // Checked first, so that a refusal leaves the model as it was.
    if (lower_limits_.size() != upper_limits_.size()) {
        BH_LOG_CORE(logs::error,
                    "Unable to add new lower and upper variable limits. Lower count (%zd) != upper count (%zd)",
                    lower_limits_.size(), upper_limits_.size());
        return false;
    }
    const size_t rows = get_rows();
    const size_t cols = get_cols();
    const size_t j = matrix_.add_new_column(column);
    if (j == math::no_index) {
        BH_LOG_CORE(logs::error,
                    "Unable to add new column to constraint matrix. Old matrix size: [rows = %zd, cols = %zd]", rows,
                    cols);
        return false;
    }
    const size_t new_cols = get_cols();
    const size_t new_rows = get_rows();
    // Rows the column reaches beyond the model's come in as free rows, as
    // `add_row_to_constraint_matrix` brings them.
    if (left_borders_.size() < new_rows) left_borders_.resize(new_rows, -lp_inf);
    if (right_borders_.size() < new_rows) right_borders_.resize(new_rows, lp_inf);
    // Slack indices start at the column count, so they must all move up by one. With 4 columns and
    // 3 rows, the new column takes index 4 and the slack of row 0 moves from 4 to 5.
    if (full_columns_) {
        // The new entry goes ahead of the slack entries.
        insert_entry(objective_, j, 0.0);
        insert_entry(lower_limits_, j, 0.0);
        insert_entry(upper_limits_, j, lp_inf);
        insert_entry(scope_types_, j, var_scope_type::free);
        // Slacks of newly reached rows belong at the very end, so this follows the insertion. In
        // the example above, one extra row takes the vectors from 8 to 9 entries; resizing to 9
        // before inserting would leave 10.
        if (new_rows > rows) {
            const size_t n = get_fucols();
            objective_.resize(n, 0.0);
            lower_limits_.resize(n, 0.0);
            upper_limits_.resize(n, lp_inf);
            scope_types_.resize(n, var_scope_type::positive);
        }
    } else {
        objective_.resize(new_cols, 0.0);
        lower_limits_.resize(new_cols, 0.0);
        upper_limits_.resize(new_cols, lp_inf);
        scope_types_.resize(new_cols, var_scope_type::free);
    }
    // Both limits must be stored before find_var_scope_type is called, as it reads them from the
    // members; its answer replaces the provisional free scope.
    lower_limits_[j] = lower;
    upper_limits_[j] = upper;
    scope_types_[j] = find_var_scope_type(j);
    solution_.resize_x(new_cols);
    return true;
}

// --- constraint matrix -----------------------------------------------------------------

double lp_model::get_cell_value(size_t row, size_t col) const noexcept {
    const size_t cols = get_cols();
    if (col < cols) return matrix_.get(row, col);
    // With 4 columns and 3 rows, column 5 is the slack of row 1: it gives 1.0 at row 1 and 0.0
    // elsewhere. The range comes from the matrix sizes, so slack columns are answered whether or
    // not full_columns_ is set.
    if (col < get_fucols()) return col - cols == row ? 1.0 : 0.0;
    return 0.0;
}

size_t lp_model::get_nonzero_cell_count_in_col(size_t col) const noexcept {
    if (col < get_cols()) return matrix_.get_nonzero_cell_count_in_column(col);
    return col < get_fucols() ? 1 : 0;
}

// Writes the column in dense form, one value per row. An index past the last slack returns false
// and leaves out as it was.
bool lp_model::get_a_column_data(size_t col, vector_type& out) const {
    const size_t cols = get_cols();
    if (col < cols) return matrix_.get_column_data(col, out);
    if (col >= get_fucols()) return false;
    out.assign(get_rows(), 0.0);
    out[col - cols] = 1.0;
    return true;
}

bool lp_model::get_a_column_sp_data(size_t col, sparse_type& out) const {
    const size_t cols = get_cols();
    if (col < cols) return matrix_.get_column_sp_data(col, out);
    if (col >= get_fucols()) return false;
    // The caller may reuse one vector for many columns, so earlier contents are dropped before the
    // single unit cell is set.
    out.clear(true);
    out.set_full_size(0);
    out.set_cell(col - cols, 1.0, true);
    return true;
}

// --- objective ---------------------------------------------------------------------------

double lp_model::get_objective_quad_item(size_t a, size_t b) const noexcept {
    const size_t dim = objective_quad_.get_cols();
    if (a >= dim || b >= dim) return 0.0;
    return objective_quad_.get(std::max(a, b), std::min(a, b));
}

void lp_model::set_objective_quad_item(size_t a, size_t b, double value) {
    const size_t cols = get_cols();
    if (a >= cols || b >= cols) return;
    // A product of two variables is kept once, in the lower triangle: (1, 3) and (3, 1) both write
    // cell (3, 1).
    const size_t low = std::min(a, b);
    const size_t high = std::max(a, b);
    // A value near zero removes the cell instead of storing it, which keeps the cell count to real
    // terms. The size test is needed because the quadratic matrix may be smaller than the model.
    if (is_near_zero(value)) {
        if (high < objective_quad_.get_rows() && low < objective_quad_.get_cols()) objective_quad_.delete_cell(high, low);
        return;
    }
    objective_quad_.update_column_count(low + 1);
    objective_quad_.update_row_count(high + 1);
    size_t pos = 0;
    // The cell enters its column first, since the row link is made from its position there; the
    // link is added only when set_column_cell returns true.
    if (objective_quad_.set_column_cell(high, low, value, pos)) objective_quad_.insert_mesh_link(high, low, pos);
}

// --- columns and rows --------------------------------------------------------------------

var_scope_type lp_model::find_var_scope_type(size_t j) const noexcept {
    const double lower = lower_limits_[j];
    const double upper = upper_limits_[j];
    // The order of the tests decides. Limits (-inf, 0] are negative, (-inf, +inf) free, [2, 2]
    // fixed and [0, 5] boxed. Fixed comes before boxed because limits a hair apart, within the
    // tolerance, would pass both tests.
    if (lower == -lp_inf && is_near_zero(upper)) return var_scope_type::negative;
    if (lower == -lp_inf && upper == lp_inf) return var_scope_type::free;
    if (math::is_within(upper, lower, math::tolerance<double>::zero)) return var_scope_type::fixed;
    if (lower != -lp_inf && upper != lp_inf && lower < upper) return var_scope_type::boxed;
    return var_scope_type::positive;
}

// This and the next four tests read the limits, not the stored scope type, so they follow
// set_lower_limit and set_upper_limit at once, while get_var_scope_type does not.
bool lp_model::is_var_free(size_t j) const noexcept {
    return lower_limits_[j] == -lp_inf && upper_limits_[j] == lp_inf;
}

// Narrower than the positive scope of find_var_scope_type, which is its fall-through: [3, +inf)
// has that scope but fails this test, as its lower limit is not near zero.
bool lp_model::is_var_positive(size_t j) const noexcept {
    return is_near_zero(lower_limits_[j]) && upper_limits_[j] == lp_inf;
}

bool lp_model::is_var_negative(size_t j) const noexcept {
    return lower_limits_[j] == -lp_inf && is_near_zero(upper_limits_[j]);
}

bool lp_model::is_var_fixed(size_t j) const noexcept {
    return math::is_within(upper_limits_[j], lower_limits_[j], math::tolerance<double>::zero);
}

// No tolerance is applied, so a variable whose limits differ by less than the tolerance can be
// both boxed and fixed; callers that need one answer should use find_var_scope_type.
bool lp_model::is_var_boxed(size_t j) const noexcept {
    const double lower = lower_limits_[j];
    const double upper = upper_limits_[j];
    return lower != -lp_inf && upper != lp_inf && lower < upper;
}

var_type lp_model::get_var_type(size_t j) const noexcept {
    return storage_ ? storage_->get_col_info(j).get_var_type() : var_type::floating;
}

size_t lp_model::get_non_zero_inf_left_borders() const noexcept {
    size_t n = 0;
    // The condition adds 1 or 0 per row: left borders of -inf, 0 and 4 give a count of 1.
    for (double v : left_borders_) n += !is_near_zero(v) && v != -lp_inf;
    return n;
}

size_t lp_model::get_non_zero_inf_right_borders() const noexcept {
    size_t n = 0;
    for (double v : right_borders_) n += !is_near_zero(v) && v != lp_inf;
    return n;
}

ineq_type lp_model::get_inequality_type(size_t i) const noexcept {
    return storage_ ? storage_->get_row_info(i).get_ineq_type() : ineq_type::unknown;
}

// --- store --------------------------------------------------------------------------------

const std::string& lp_model::get_model_name() const noexcept {
    return storage_ ? storage_->get_model_name() : empty_text;
}

const std::string& lp_model::get_objective_name() const noexcept {
    return storage_ ? storage_->get_objective_name() : empty_text;
}

bool lp_model::is_empty() const noexcept {
    // A model with rows and columns but no matrix cell counts as empty.
    if (objective_.is_empty() || matrix_.get_cell_count() == 0 || get_rows() == 0 || get_cols() == 0) return true;
    // A model built by hand has no store and is judged by its own data alone; with a store
    // attached, that store must hold data too.
    if (!storage_) return false;
    return storage_->is_empty();
}

}  // namespace bh::lp
