/*
 * Checks the LP model from sizing and loading to growth, checks, text dump, scaling and inversion
 * of the objective. Tests either size a model directly or describe a small problem in tables, turn
 * it into a shared store and load the model from that; they then compare vectors, matrix cells and
 * the exact log messages. Per-column vectors hold the structural columns first and, in a
 * full-column model, one slack entry per row after them, which explains most of the expected
 * lengths. Messages pile up until a test reads them, so the order of model calls and log checks
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/lp_model.h"
#include "support/log_capture.h"

namespace {

using bh::logs::error;
using bh::logs::info;
using bh::logs::warning;
using bh::lp::ineq_type;
using bh::lp::lp_model;
using bh::lp::lp_storage;
using bh::lp::var_scope_type;
using bh::lp::var_type;
using vec = bh::math::vec_t<double>;
using spvec = bh::math::sparse_vector_t<double>;

constexpr double inf = std::numeric_limits<double>::infinity();

// Builds a sparse vector from index and value pairs. The full size is independent of any model, so
// a test can pass a vector longer than the matrix to see how the excess is handled.
spvec sparse(size_t full_size, const std::vector<std::pair<size_t, double>>& cells) {
    spvec v;
    v.set_full_size(full_size);
    for (const auto& [i, value] : cells) v.set_cell(i, value, true);
    return v;
}

// Copies the values into a standard vector, so that EXPECT_EQ compares length and items exactly
// and prints them on failure.
std::vector<double> items(const vec& v) { return std::vector<double>(v.begin(), v.end()); }

struct col_def {
    const char* name;
    double lower, upper;
    var_type type;
};
struct row_def {
    const char* name;
    ineq_type type;
    double left, right;
};
struct cell_def {
    size_t row, col;
    double value;
};

// Fills a store in the order columns, rows, cells, objective, because cells and objective items
// refer to columns and rows by index. Cells go in exactly as listed, repeats and disorder
// included, which the loading tests rely on. The objective may be shorter than the column list.
std::shared_ptr<lp_storage> make_store(const std::vector<col_def>& cols, const std::vector<row_def>& rows,
                                       const std::vector<cell_def>& cells, const std::vector<double>& objective) {
    auto s = std::make_shared<lp_storage>();
    for (const col_def& c : cols) {
        const size_t j = s->add_var(c.name);
        s->set_var_bound_info(j, c.lower, c.upper);
        s->col_info(j).set_var_type(c.type);
        // Setting the binary type forces the bounds to 0 and 1, so the bounds of the table are
        // written again after the type.
        s->set_var_bound_info(j, c.lower, c.upper);
    }
    for (const row_def& r : rows) {
        const size_t i = s->add_row_info(r.type, r.name);
        s->set_row_borders(i, r.left, r.right);
    }
    for (const cell_def& c : cells) s->add_cell(c.row, c.col, c.value);
    for (size_t j = 0; j < objective.size(); ++j) s->add_objective_item(j, objective[j]);
    s->update_objective_size(objective.size());
    s->set_model_name("m1");
    return s;
}

// x + y <= 4;  x - z = 1;  y + 2 z >= 2;  min x + 2 y + 0.5 z + 3
std::shared_ptr<lp_storage> small_store() {
    // There is one row of each inequality type, and the three columns are positive, free and fixed
    // at 5, so each of these counters in a model check is exactly 1. With three rows and three
    // columns, full-column vectors built from it have 6 entries.
    auto s = make_store({{"x", 0, inf, var_type::floating},
                         {"y", -inf, inf, var_type::floating},
                         {"z", 5, 5, var_type::floating}},
                        {{"r0", ineq_type::less_equal, -inf, 4},
                         {"r1", ineq_type::equality, 1, 1},
                         {"r2", ineq_type::greater_equal, 2, inf}},
                        {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, -1}, {2, 1, 1}, {2, 2, 2}}, {1, 2, 0.5});
    s->set_objective_offset(3);
    return s;
}

// Captures the log for each test. The helpers logged and take_messages also use up what they read,
// so a later check sees only the messages that came after it.
class LpModel : public bh::testing::log_capture_test {};

// --- sizing and slack columns ---------------------------------------------------------

TEST_F(LpModel, InitMemorySizesEveryVector) {
    // With full columns asked for, every per-column vector has 4 + 3 = 7 entries, while the border
    // vectors follow the 3 rows and the solution the 4 structural columns. Rows start free and
    // columns start at an upper limit of +inf.
    lp_model m;
    ASSERT_TRUE(m.init_memory(3, 4, true));
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 4u);
    EXPECT_EQ(m.get_fucols(), 7u);
    EXPECT_EQ(m.get_objective_vector().size(), 7u);
    EXPECT_EQ(m.get_lower_limits().size(), 7u);
    EXPECT_EQ(items(m.get_upper_limits()), std::vector<double>(7, inf));
    EXPECT_EQ(m.get_var_scope_types(), std::vector<var_scope_type>(7, var_scope_type::positive));
    EXPECT_EQ(items(m.get_left_border_values()), std::vector<double>(3, -inf));
    EXPECT_EQ(items(m.get_right_border_values()), std::vector<double>(3, inf));
    EXPECT_EQ(m.get_solution().get_x_size(), 4u);
    EXPECT_FALSE(m.get_solution().is_valid());
    EXPECT_EQ(m.get_constraint_matrix().get_initial_cell_count(), 6u);
    EXPECT_TRUE(m.check_sizes());
    EXPECT_TRUE(nothing_logged());

    // A refused call must leave the model as it was: the sizes stay at 7, and the full-column flag
    // stays true although false was passed.
    EXPECT_FALSE(m.init_memory(0, 4, false));
    EXPECT_TRUE(logged({"Invalid number of rows (0) or columns (4) in LP model for <memory initialization>."}));
    EXPECT_EQ(m.get_fucols(), 7u);
    EXPECT_TRUE(m.get_full_columns());
    EXPECT_EQ(m.get_objective_vector().size(), 7u);
}

// Slack columns need no stored cells: column 4 + i reads as a unit column with its 1 in row i,
// even when the model was sized without full columns. Here columns 4 to 6 are slack, so cell (1,
// 5) is 1, cell (2, 5) is 0, and column 7 lies outside.
TEST_F(LpModel, SlackColumnsComeFromTheFullNumbering) {
    lp_model m;
    ASSERT_TRUE(m.init_memory(3, 4, false));
    EXPECT_EQ(m.get_cell_value(1, 5), 1.0);
    EXPECT_EQ(m.get_cell_value(2, 5), 0.0);
    EXPECT_EQ(m.get_cell_value(0, 7), 0.0);
    EXPECT_EQ(m.get_nonzero_cell_count_in_col(6), 1u);
    EXPECT_EQ(m.get_nonzero_cell_count_in_col(7), 0u);

    vec dense;
    ASSERT_TRUE(m.get_a_column_data(4, dense));
    EXPECT_EQ(items(dense), (std::vector<double>{1, 0, 0}));
    // The vector gets a recognisable content and a wrong length first, to show that a failed call
    // neither resizes nor overwrites it.
    dense.assign(2, 9.0);
    EXPECT_FALSE(m.get_a_column_data(7, dense));
    EXPECT_EQ(items(dense), (std::vector<double>{9, 9}));

    // The target starts with stale cells and a full size of 10, which the call has to clear away.
    spvec sp = sparse(10, {{0, 3.0}, {8, 1.0}});
    ASSERT_TRUE(m.get_a_column_sp_data(5, sp));
    ASSERT_EQ(sp.get_cell_count(), 1u);
    EXPECT_EQ(sp.get_cells()[0].idx, 1u);
    EXPECT_EQ(sp.get_cells()[0].value, 1.0);
    // The full size follows from the last cell, index 1 plus one, and is not the row count of 3.
    EXPECT_EQ(sp.get_full_size(), 2u);
    EXPECT_FALSE(m.get_a_column_sp_data(7, sp));
}

// --- loading from a store ----------------------------------------------------------------

TEST_F(LpModel, LoadsEveryPartOfTheStore) {
    // Sense and scale factor are moved off their defaults, so a field that the load forgets would
    // show up below.
    auto store = small_store();
    store->set_maximization(true);
    store->set_objective_scale_factor(2.0);
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    EXPECT_EQ(m.get_storage(), store);
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 3u);
    EXPECT_EQ(m.get_cells(), 6u);
    EXPECT_EQ(m.get_constraint_matrix().get_initial_cell_count(), 6u);
    EXPECT_TRUE(m.get_maximization());
    EXPECT_EQ(m.get_objective_offset(), 3.0);
    EXPECT_EQ(m.get_objective_scale_factor(), 2.0);
    EXPECT_EQ(items(m.get_objective_vector()), (std::vector<double>{1, 2, 0.5}));
    EXPECT_EQ(m.get_cell_value(1, 2), -1.0);
    EXPECT_EQ(m.get_cell_value(2, 0), 0.0);
    // The row links are built: row 2 walks columns 1 and 2.
    const auto& links = m.get_constraint_matrix().get_row_links(2);
    // A row link holds a column and not a value, so the columns of the two cells in row 2 are
    // compared here.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].col, 1u);
    EXPECT_EQ(links[1].col, 2u);
    EXPECT_EQ(items(m.get_left_border_values()), (std::vector<double>{-inf, 1, 2}));
    EXPECT_EQ(items(m.get_right_border_values()), (std::vector<double>{4, 1, inf}));
    EXPECT_EQ(m.get_var_scope_types(),
              (std::vector<var_scope_type>{var_scope_type::positive, var_scope_type::free, var_scope_type::fixed}));
    EXPECT_EQ(m.get_inequality_type(1), ineq_type::equality);
    EXPECT_EQ(m.get_model_name(), "m1");
    EXPECT_TRUE(m.check_sizes());
    EXPECT_FALSE(m.is_empty());
    EXPECT_TRUE(nothing_logged());
}

// Links and cell counts have to come out right although the store's cells are neither sorted nor
// unique.
TEST_F(LpModel, LoadsCellsInAnyOrder) {
    // Column order with rows out of order, a duplicate, and cells of a row
    // that the store no longer has.
    auto store = make_store({{"x", 0, inf, var_type::floating}, {"y", 0, inf, var_type::floating}},
                            {{"r0", ineq_type::less_equal, -inf, 1},
                             {"r1", ineq_type::less_equal, -inf, 1},
                             {"r2", ineq_type::less_equal, -inf, 1},
                             {"r3", ineq_type::less_equal, -inf, 1}},
                            {{2, 0, 3}, {0, 0, 1}, {1, 1, 5}, {0, 1, 4}, {2, 0, 7}, {3, 1, 9}, {3, 0, 8}}, {1, 1});
    // Dropping the last row leaves the cells (3, 1) and (3, 0) in the store without a row, and the
    // load has to skip these two.
    store->resize_row_infos_memory(3);
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    EXPECT_TRUE(logged({"Loading: cell[2, 0] is duplicated: value 3 is replaced by 7",
                        "LP storage has 2 cells outside its rows and columns; they are skipped."}));
    // Of the seven cells listed, two are outside and one repeats (2, 0), which leaves 4.
    EXPECT_EQ(m.get_cells(), 4u);
    const double expected[3][2] = {{1, 4}, {0, 5}, {7, 0}};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 2; ++j) EXPECT_EQ(m.get_cell_value(i, j), expected[i][j]) << i << "," << j;
    const auto& row0 = m.get_constraint_matrix().get_row_links(0);
    ASSERT_EQ(row0.size(), 2u);
    // A link's pos is the index of the cell within its column's list. Following it has to reach
    // the 4 of cell (0, 1), although the store lists the 5 of row 1 in that column first.
    EXPECT_EQ(m.get_constraint_matrix().get_column_cells(row0[1].col)[row0[1].pos].value, 4.0);
    // Counting through the rows and through the columns has to agree, otherwise the links and the
    // column lists have drifted apart.
    EXPECT_EQ(m.get_constraint_matrix().calc_cell_count_by_rows(), 4u);
    EXPECT_EQ(m.get_constraint_matrix().calc_cell_count_by_columns(), 4u);
}

TEST_F(LpModel, RepeatedCellsLoadInTheStoresOrder) {
    // Repeats in column 1 come before those in column 0: the later value of
    // each cell wins and the messages follow the store's order.
    auto store = make_store({{"x", 0, inf, var_type::floating}, {"y", 0, inf, var_type::floating}},
                            {{"r0", ineq_type::less_equal, -inf, 1}, {"r1", ineq_type::less_equal, -inf, 1}},
                            {{0, 1, 2}, {1, 0, 3}, {0, 1, 5}, {1, 0, 6}, {0, 0, 1}, {1, 0, 9}}, {1, 1});
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    // A load that reported column by column would put both messages of column 0 first. The last
    // message names 6 and not 3, because each repeat replaces the value left by the one before.
    EXPECT_TRUE(logged({"Loading: cell[0, 1] is duplicated: value 2 is replaced by 5",
                        "Loading: cell[1, 0] is duplicated: value 3 is replaced by 6",
                        "Loading: cell[1, 0] is duplicated: value 6 is replaced by 9"}));
    // Six entries with three repeats leave three cells.
    EXPECT_EQ(m.get_cells(), 3u);
    EXPECT_EQ(m.get_cell_value(0, 0), 1.0);
    EXPECT_EQ(m.get_cell_value(1, 0), 9.0);
    EXPECT_EQ(m.get_cell_value(0, 1), 5.0);
    EXPECT_EQ(m.get_constraint_matrix().calc_cell_count_by_rows(), 3u);
}

// The scope types stored by the load and those derived from the limits use different comparisons.
// The load takes bounds 0 and 1e-17 as two values and stores boxed, while find_var_scope_type
// treats them as equal and answers fixed.
TEST_F(LpModel, ScopeTypesOfTheLoadAndOfTheLimitsDiffer) {
    auto store = make_store({{"a", 5, 5, var_type::floating},
                             {"b", 0, 1e-17, var_type::floating},
                             {"c", -inf, 0, var_type::floating},
                             {"d", 1, 3, var_type::floating},
                             {"e", -inf, 7, var_type::floating}},
                            {{"r", ineq_type::less_equal, -inf, 1}}, {{0, 0, 1}}, {1});
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    EXPECT_EQ(m.get_var_scope_types(),
              (std::vector<var_scope_type>{var_scope_type::fixed, var_scope_type::boxed, var_scope_type::negative,
                                           var_scope_type::boxed, var_scope_type::positive}));
    EXPECT_EQ(m.find_var_scope_type(1), var_scope_type::fixed);
    // The is_var questions follow the limits too: column 1 is fixed here although its stored scope
    // type is boxed.
    EXPECT_TRUE(m.is_var_fixed(1));
    EXPECT_TRUE(m.is_var_negative(2));
    EXPECT_TRUE(m.is_var_boxed(3));
    EXPECT_FALSE(m.is_var_free(4));
}

// The store has one objective coefficient for two columns. The load fills the rest with zero,
// since the size check expects an entry for each column.
TEST_F(LpModel, ShortStoreObjectiveGetsOneCoefficientPerColumn) {
    auto store = make_store({{"x", 0, inf, var_type::floating}, {"y", 0, inf, var_type::floating}},
                            {{"r", ineq_type::less_equal, -inf, 1}}, {{0, 1, 1}}, {4});
    ASSERT_EQ(store->get_objective_count(), 1u);
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    EXPECT_EQ(items(m.get_objective_vector()), (std::vector<double>{4, 0}));
    EXPECT_TRUE(m.check_sizes());
}

TEST_F(LpModel, RefusesMissingEmptyAndInvalidStores) {
    lp_model m;
    EXPECT_FALSE(m.init_from_storage(nullptr, false));
    EXPECT_TRUE(logged({"LP storage is empty for model initialization."}, error));
    // A store without any content is refused with the same message as a null pointer, and the
    // model does not keep it.
    EXPECT_FALSE(m.init_from_storage(std::make_shared<lp_storage>(), false));
    EXPECT_TRUE(logged({"LP storage is empty for model initialization."}, error));
    EXPECT_EQ(m.get_storage(), nullptr);
    // Loading without a store is only a warning here, while init_from_storage reports an error.
    EXPECT_FALSE(m.load_data_from_storage(false));
    EXPECT_TRUE(logged({"LP storage is empty."}, warning));

    auto store = small_store();
    store->resize_col_infos_memory(4);  // a default column without a name
    EXPECT_FALSE(m.init_from_storage(store, false));
    EXPECT_TRUE(logged({"Invalid column infos in LP storage."}, warning));
}

TEST_F(LpModel, InfeasibleStoreLoadsWithItsStatus) {
    auto store = small_store();
    // A lower bound of 3 above an upper bound of 1 makes the data contradictory.
    store->set_var_bound_info(0, 3, 1);
    store->validate_data();
    // Drops what the store itself logged during validation, so that the next check compares the
    // messages of the load alone.
    take_messages();
    lp_model m;
    // Infeasible input is not a failed load: the call returns true, and the caller learns of the
    // contradiction from the result status and the message.
    EXPECT_TRUE(m.init_from_storage(store, false));
    EXPECT_TRUE(logged({"Model <m1> is infeasible by its input data (contradictory bounds or borders)."}));
    EXPECT_EQ(m.get_result_status(), bh::result_status::infeasible);
}

TEST_F(LpModel, InputSolutionIsTakenOnlyWhenValidAndOfFullLength) {
    struct input_case {
        std::vector<double> x;
        double objective;
        bool taken;
    };
    // The model has three columns, so a solution of two values is ignored, and so is a complete
    // one with an infinite objective. The load itself succeeds in all three cases.
    const input_case cases[] = {
        {{1, 2, 3}, 5, true},
        {{1, 2}, 5, false},
        {{1, 2, 3}, inf, false},
    };
    for (const input_case& c : cases) {
        auto store = small_store();
        vec x;
        x.set_data(c.x);
        store->set_input_solutionv(x, c.objective);
        lp_model m;
        ASSERT_TRUE(m.init_from_storage(store, false));
        EXPECT_EQ(m.get_input_solution().is_valid(), c.taken) << c.x.size() << " " << c.objective;
        // When the solution was not taken there are no values to compare.
        if (c.taken) {
            EXPECT_EQ(items(m.get_input_solution().get_full_x()), c.x);
        }
    }
}

TEST_F(LpModel, LoadWithCheckReportsTheModel) {
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(small_store(), true));
    // The infinite borders, left of r0 and right of r2, are left out of the nz counts, which gives
    // 2 of 3 on each side. The texts have to match to the character, padding included.
    EXPECT_TRUE(logged({"    input model : [rows=3, cols=3]; obj_coefs=3 (non-zero=3); LHS=3 (nz left=2), RHS=3 "
                        "(nz right=2); cells=6; {obj_sense=min}",
                        "inequalty types : E(1) + L(1) + G(1) = rows(3)",
                        "var scope types : pos(1) + neg(0) + free(1) + fixed(1) + boxed(0) = cols(3)",
                        " variable types : float(3) + int(0) + bin(0) + semi(0) + semi_int(0) = cols(3)"}));
}

// --- copies and clearing ------------------------------------------------------------------------

TEST_F(LpModel, CopiesShareTheStore) {
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(small_store(), false));
    m.set_scaling(vec(3, 2.0), vec(3, 4.0));
    lp_model copy(m);
    EXPECT_EQ(copy.get_storage(), m.get_storage());
    EXPECT_EQ(copy.get_cells(), 6u);
    EXPECT_EQ(items(copy.get_col_scale()), std::vector<double>(3, 4.0));

    lp_model other;
    // The target starts with another size and with full columns, so assign_from has to replace the
    // flag as well as the data. The 6 full columns are then 3 columns plus 3 rows.
    other.init_memory(1, 1, true);
    ASSERT_TRUE(other.assign_from(m));
    EXPECT_FALSE(other.get_full_columns());
    EXPECT_EQ(other.get_fucols(), 6u);
    EXPECT_EQ(items(other.get_objective_vector()), items(m.get_objective_vector()));
    // The three models hold one reference each. The getter must not add one of its own: returning
    // the pointer by value would make this 4.
    EXPECT_EQ(other.get_storage().use_count(), 3);
}

// In contrast to assign_from, fill_data_from keeps the target's flag and vector lengths and copies
// only into the room that is there.
TEST_F(LpModel, FillDataFromKeepsTheLengths) {
    lp_model source;
    ASSERT_TRUE(source.init_from_storage(small_store(), false));

    lp_model wide;
    ASSERT_TRUE(wide.init_memory(3, 3, true));  // per-column vectors of 6
    ASSERT_TRUE(wide.fill_data_from(source));
    EXPECT_TRUE(wide.get_full_columns());
    // The three source values land in the structural part, and the three slack entries behind them
    // remain 0.
    EXPECT_EQ(items(wide.get_objective_vector()), (std::vector<double>{1, 2, 0.5, 0, 0, 0}));
    EXPECT_EQ(wide.get_lower_limits()[2], 5.0);
    EXPECT_EQ(wide.get_cells(), 6u);
    EXPECT_EQ(wide.get_storage(), source.get_storage());

    lp_model narrow;
    ASSERT_TRUE(narrow.init_memory(2, 2, false));
    ASSERT_TRUE(narrow.fill_data_from(source));
    EXPECT_EQ(items(narrow.get_objective_vector()), (std::vector<double>{0, 0}));  // too short: unchanged
    EXPECT_EQ(narrow.get_objective_offset(), 3.0);
    EXPECT_EQ(narrow.get_cols(), 3u);  // the matrix is copied whole
}

// Clearing drops the store, the cells, the vectors and the scalar settings, yet the row and column
// counts remain. A model can therefore be empty and still report 3 rows and 3 columns.
TEST_F(LpModel, ClearDataKeepsOnlyTheMatrixDimensions) {
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(small_store(), false));
    m.set_maximization(true);
    m.set_scaling(vec(3, 2.0), vec(3, 2.0));
    m.clear_data();
    EXPECT_EQ(m.get_storage(), nullptr);
    EXPECT_FALSE(m.get_maximization());
    EXPECT_EQ(m.get_objective_offset(), 0.0);
    EXPECT_TRUE(m.get_objective_vector().is_empty());
    EXPECT_TRUE(m.get_row_scale().is_empty());
    // A capacity of 0 means that the memory is given back, not merely that the size is set to
    // zero.
    EXPECT_EQ(m.get_row_scale().capacity(), 0u);
    EXPECT_EQ(m.get_cells(), 0u);
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 3u);
    EXPECT_TRUE(m.is_empty());
    EXPECT_EQ(m.get_model_name(), "");
    // Without a store there is no column info to ask, and the variable type falls back to
    // floating.
    EXPECT_EQ(m.get_var_type(0), var_type::floating);
}

TEST_F(LpModel, IsEmptyLooksAtModelThenStore) {
    lp_model m;
    EXPECT_TRUE(m.is_empty());
    ASSERT_TRUE(m.init_memory(1, 2, false));
    EXPECT_TRUE(m.is_empty());  // no cells
    ASSERT_TRUE(m.add_row_to_constraint_matrix(sparse(2, {{0, 1.0}}), 0, 1));
    EXPECT_FALSE(m.is_empty());  // no store
    auto store = small_store();
    ASSERT_TRUE(m.init_from_storage(store, false));
    // The store is shared, so emptying it from outside is seen by the model. The model still has
    // its own six cells, but an attached store without cells is enough to count as empty.
    store->clear_cells();
    EXPECT_TRUE(m.is_empty());
}

// --- growing the matrix ---------------------------------------------------------------------------

TEST_F(LpModel, AddRowGrowsBordersAndSlackEntries) {
    lp_model m;
    // The model starts with one free row, so the added row gets index 1. The per-column vectors
    // grow from 2 + 1 to 2 + 2 entries.
    ASSERT_TRUE(m.init_memory(1, 2, true));
    ASSERT_TRUE(m.add_row_to_constraint_matrix(sparse(2, {{0, 2.0}, {1, 3.0}}), 1, 5));
    EXPECT_EQ(m.get_rows(), 2u);
    EXPECT_EQ(m.get_cell_value(1, 1), 3.0);
    EXPECT_EQ(items(m.get_left_border_values()), (std::vector<double>{-inf, 1}));
    EXPECT_EQ(items(m.get_right_border_values()), (std::vector<double>{inf, 5}));
    EXPECT_EQ(m.get_objective_vector().size(), 4u);
    // Entry 3 is the slack of the new row, 2 columns plus row index 1, and starts with no upper
    // limit.
    EXPECT_EQ(m.get_upper_limits()[3], inf);
    EXPECT_TRUE(m.check_sizes());

    // A cell beyond the columns refuses the whole row.
    EXPECT_FALSE(m.add_row_to_constraint_matrix(sparse(5, {{0, 1.0}, {4, 1.0}}), 0, 1));
    EXPECT_TRUE(logged({"Unable to add new row to constraint matrix. Old matrix size: [rows = 2, cols = 2]"}, error));
    // Cell 0 of the refused row was valid, but nothing of the row may stay behind: rows, cells and
    // vector sizes are as before.
    EXPECT_EQ(m.get_rows(), 2u);
    EXPECT_EQ(m.get_cells(), 2u);
    EXPECT_TRUE(m.check_sizes());
    // A vector without cells is refused in the same way, so this call cannot be used to append an
    // empty row.
    EXPECT_FALSE(m.add_row_to_constraint_matrix(spvec(), 0, 1));
    EXPECT_TRUE(logged({"Unable to add new row to constraint matrix. Old matrix size: [rows = 2, cols = 2]"}, error));
}

TEST_F(LpModel, AddColumnInsertsAheadOfTheSlackEntries) {
    lp_model m;
    ASSERT_TRUE(m.init_memory(2, 1, true));
    // With a single column, entry 0 is structural and entries 1 and 2 are the slacks of rows 0 and
    // 1. The 7 marks a slack entry so that its move can be followed.
    m.set_objective_coef(1, 7.0);  // slack entry of row 0
    ASSERT_TRUE(m.add_column_to_constraint_matrix(sparse(2, {{1, 4.0}}), -inf, inf));
    EXPECT_EQ(m.get_cols(), 2u);
    // The new column takes index 1 and pushes the slack entries back, so the 7 moves from 1 to 2.
    // Appending at the end would attach the slack data to the wrong rows.
    EXPECT_EQ(items(m.get_objective_vector()), (std::vector<double>{0, 0, 7, 0}));
    EXPECT_EQ(m.get_var_scope_type(1), var_scope_type::free);
    EXPECT_EQ(m.get_lower_limit(1), -inf);
    EXPECT_EQ(m.get_solution().get_x_size(), 2u);
    EXPECT_TRUE(m.check_sizes());

    ASSERT_TRUE(m.add_column_to_constraint_matrix(sparse(2, {{0, 1.0}}), 2, 2));
    EXPECT_EQ(m.get_var_scope_type(2), var_scope_type::fixed);
    EXPECT_EQ(m.get_objective_vector().size(), 5u);

    EXPECT_FALSE(m.add_column_to_constraint_matrix(spvec(), 0, 1));
    EXPECT_TRUE(logged({"Unable to add new column to constraint matrix. Old matrix size: [rows = 2, cols = 3]"},
                       error));

    // A cell beyond the rows grows the matrix, and the rows come in free
    // with their slack entries.
    ASSERT_TRUE(m.add_column_to_constraint_matrix(sparse(4, {{3, 1.0}}), 0, 1));
    // This differs from adding a row, where a cell beyond the columns is refused. Row index 3
    // makes the matrix grow from 2 to 4 rows.
    EXPECT_EQ(m.get_rows(), 4u);
    EXPECT_TRUE(m.check_sizes());
    EXPECT_EQ(items(m.get_left_border_values()), (std::vector<double>{-inf, -inf, -inf, -inf}));
    EXPECT_EQ(items(m.get_right_border_values()), (std::vector<double>{inf, inf, inf, inf}));
    // Four columns now come before four slack entries, so the 7 of row 0 sits at index 4, and the
    // slacks of the new rows 2 and 3 are entries 6 and 7.
    EXPECT_EQ(items(m.get_objective_vector()), (std::vector<double>{0, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(m.get_var_scope_type(6), var_scope_type::positive);
    EXPECT_EQ(m.get_upper_limit(7), inf);
}

TEST_F(LpModel, QuadraticItemsKeepTheLowerTriangle) {
    auto store = small_store();
    store->resize_col_infos_memory(4);
    // A column without a name counts as invalid and would make the load fail, so the added one is
    // named first.
    store->set_col_name_by_index(3, "w");
    store->add_cell(0, 3, 1.0);
    store->init_objective_quad(4);
    store->set_objective_quad_item(0, 0, 1.0);
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    ASSERT_EQ(m.get_objective_quad_dim(), 4u);

    m.set_objective_quad_item(3, 1, 2.5);
    EXPECT_EQ(m.get_objective_quad().get(3, 1), 2.5);
    // Only (3, 1) is stored. The item getter swaps the indexes to reach the lower triangle, so (1,
    // 3) reads the same value.
    EXPECT_EQ(m.get_objective_quad_item(1, 3), 2.5);
    // The two items are (0, 0) from the store and the new (3, 1).
    EXPECT_EQ(m.get_objective_quad_count(), 2u);
    m.set_objective_quad_item(3, 1, 0.0);
    EXPECT_EQ(m.get_objective_quad_item(1, 3), 0.0);
    m.set_objective_quad_item(4, 1, 1.0);  // beyond the columns: nothing
    EXPECT_EQ(m.get_objective_quad().get_rows(), 4u);

    lp_model narrow;
    ASSERT_TRUE(narrow.init_memory(1, 4, false));
    // Nothing has sized the quadratic part of this model, so the call itself creates the space for
    // the item.
    narrow.set_objective_quad_item(3, 1, 2.5);
    EXPECT_EQ(narrow.get_objective_quad_dim(), 2u);
    EXPECT_EQ(narrow.get_objective_quad_item(1, 3), 0.0);  // the matrix is only 2 columns wide
    EXPECT_EQ(narrow.get_objective_quad().get(3, 1), 2.5);
}

// --- checks ----------------------------------------------------------------------------------------

TEST_F(LpModel, ModelCheckCountsRowTypesScopesAndVarTypes) {
    // Both columns are boxed between 0 and 1 but keep their own types, since the load does not
    // turn the integer one into binary. The objective row is there to upset the row count.
    auto store = make_store({{"x", 0, 1, var_type::integer}, {"y", 0, 1, var_type::binary}},
                            {{"e", ineq_type::equality, 1, 1},
                             {"l", ineq_type::less_equal, -inf, 3},
                             {"o", ineq_type::objective, -inf, inf}},
                            {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, {1, 1});
    lp_model m;
    // An objective row belongs to none of the three counted types, so 1 + 1 + 0 does not reach the
    // 3 rows and the checked load returns false. Scope and variable types are still reported after
    // the mismatch.
    EXPECT_FALSE(m.init_from_storage(store, true));
    EXPECT_TRUE(logged({"    input model : [rows=3, cols=2]; obj_coefs=2 (non-zero=2); LHS=3 (nz left=1), RHS=3 "
                        "(nz right=2); cells=3; {obj_sense=min}",
                        "Error checking number of inequalitie types: E(1) + L(1) + G(0) != rows(3)",
                        "var scope types : pos(0) + neg(0) + free(0) + fixed(0) + boxed(2) = cols(2)",
                        " variable types : float(0) + int(1) + bin(1) + semi(0) + semi_int(0) = cols(2)"}));
    EXPECT_FALSE(m.check_inequality_counters());
    EXPECT_EQ(m.calc_row_count_by_type(ineq_type::objective), 1u);
}

TEST_F(LpModel, ModelCheckOnAnEmptyModel) {
    lp_model m;
    EXPECT_FALSE(m.check_model_data());
    EXPECT_TRUE(logged({"Model is empty: objective(empty), low_limit(empty), upper_limit(empty), RHS(empty), "
                        "cells(0), storage(no!)"}));
    ASSERT_TRUE(m.init_memory(2, 3, true));
    // The call adds a third row, so the matrix is 3 by 3 with one stored cell, while the message
    // below gives the cells as 9.
    m.add_row_to_constraint_matrix(sparse(3, {{0, 1.0}}), 0, 1);
    // Every other part is reported as ok, so the absent store alone makes this check call the
    // model empty. The is_empty method judges differently and accepts a model with cells and no
    // store.
    EXPECT_FALSE(m.check_model_data());
    EXPECT_TRUE(logged({"Model is empty: objective(ok), low_limit(ok), upper_limit(ok), RHS(ok), cells(9), "
                        "storage(no!)"}));
}

// The scope count covers every entry of the vector, slacks included, and is compared with the
// structural columns. The three slacks are positive, so 4 + 0 + 1 + 1 + 0 = 6 is set against 3.
TEST_F(LpModel, FullColumnModelAlwaysFailsTheScopeCount) {
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(small_store(), false));
    lp_model full;
    ASSERT_TRUE(full.init_memory(3, 3, true));
    ASSERT_TRUE(full.fill_data_from(m));
    EXPECT_FALSE(full.check_model_data());
    // Only the warnings are taken, because the check logs its other counters as well.
    const auto warnings = take_messages(warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Error checking number of var scope types: (pos(4) + neg(0) + free(1) + fixed(1) + boxed(0)) != cols(3)");
}

TEST_F(LpModel, SizeCheckAndMatrixReport) {
    lp_model m;
    ASSERT_TRUE(m.init_memory(2, 3, true));
    EXPECT_TRUE(m.check_sizes());
    // A model of 2 rows and 3 columns with full columns needs 5 entries per column vector, so an
    // objective of 3 no longer fits.
    m.set_objective_vector(vec(3, 1.0));
    EXPECT_FALSE(m.check_sizes());
    // A matrix that has dimensions but no cells is accepted without a message; the error below
    // comes only with zero rows and columns.
    m.calc_average_cell_count();
    EXPECT_TRUE(nothing_logged());
    lp_model empty;
    empty.calc_average_cell_count();
    EXPECT_TRUE(logged({"A-matrix is empty (cols = 0; rows = 0)"}, error));
}

// --- dump --------------------------------------------------------------------------------------------

TEST_F(LpModel, ObjectiveTextSpellsOutSigns) {
    auto store = make_store({{"x", 0, inf, var_type::floating},
                             {"y", 0, inf, var_type::floating},
                             {"z", 0, inf, var_type::floating}},
                            {{"r", ineq_type::equality, 2, 2}}, {{0, 0, 1}, {0, 2, 2.5}}, {0, 2, -1.5});
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    // Drops anything logged by the load, so that index 0 is the first line of the dump.
    take_messages();
    m.show_data(false);
    const auto lines = take_messages(info);
    ASSERT_EQ(lines.size(), 7u);
    // The zero term of x is left out. Only the first column goes without a plus sign, so a sum
    // that begins at y starts with one. The offset is written even when it is 0.
    EXPECT_EQ(lines[0], "Objective funct = + 2 * y -1.5 * z + 0");
    EXPECT_EQ(lines[1], "LP part of objective: 0 2 -1.5");
    EXPECT_EQ(lines[2],
              "----------------------------------------------------- [by columns] -----------------------------------");
    EXPECT_EQ(lines[3], "name:       x         y         z  ");
    EXPECT_EQ(lines[4], std::string(102, '-'));
    // Whole numbers are printed without decimals and 2.5 with three. The row's name, left border,
    // sign and right border follow the cells.
    EXPECT_EQ(lines[5], "[ 0]        1         0     2.500    {r} 2 = 2");
    EXPECT_EQ(lines[6], std::string(102, '-'));

    // With true the zero terms are written too, so x appears, without a plus as it is the first
    // column.
    m.show_data(true);
    EXPECT_EQ(take_messages(info)[0], "Objective funct = 0 * x + 2 * y -1.5 * z + 0");
}

TEST_F(LpModel, ObjectiveTextMarksTypesAndQuadraticTerms) {
    auto store = make_store({{"x", 0, 9, var_type::integer}, {"y", 0, 1, var_type::binary}},
                            {{"r", ineq_type::less_equal, -inf, 2.5}}, {{0, 0, 1}}, {3, 0.5});
    store->set_objective_offset(-2);
    store->init_objective_quad(2);
    store->set_objective_quad_item(1, 0, -4);
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    take_messages();
    m.show_data(false);
    const auto lines = take_messages(info);
    ASSERT_GE(lines.size(), 2u);
    // A line about the quadratic part comes first when there is one, which moves the other lines
    // down by one. One cell out of 2 * 2 = 4 gives the occupancy of 0.25.
    EXPECT_EQ(lines[0], "Quadratic coefficients of objective function info: [rows=2; cols=2]; cells=1; {common=4; "
                        "occupancy=0.25}");
    // Integer and binary columns carry a mark in the linear terms but not in the product x * y. A
    // negative coefficient or offset brings its own sign, so no plus is put before it.
    EXPECT_EQ(lines[1], "Objective funct = 3 * x<i> + 0.5 * y<b> -4 * x * y -2");
    EXPECT_EQ(lines[6], "[ 0]        1         0    {r} -inf <= 2.5");
}

// Without a store the dump falls back to v and the column index for names, leaves the row names
// empty and prints an underscore for the sign. Row 0 is the free row from init_memory, row 1 the
// added one.
TEST_F(LpModel, DumpWithoutStore) {
    lp_model m;
    ASSERT_TRUE(m.init_memory(1, 2, false));
    m.set_objective_coef(1, 1.0);
    m.add_row_to_constraint_matrix(sparse(2, {{1, 1.0}}), 0, 1);
    m.show_data(false);
    EXPECT_TRUE(logged({"LP storage is null (show data).", "Objective funct = + 1 * v1 + 0", "LP part of objective: 0 1",
                        "----------------------------------------------------- [by columns] "
                        "-----------------------------------",
                        "LP storage is null.", "", std::string(102, '-'), "[ 0]        0         0    {} -inf _ +inf",
                        "[ 1]        0         1    {} 0 _ 1",
                        std::string(102, '-')}));
}

// --- scaling and the objective sense ---------------------------------------------------------------

TEST_F(LpModel, ScalingDividesRowsColumnsBordersAndObjective) {
    lp_model m;
    ASSERT_TRUE(m.init_memory(1, 2, false));
    // Without scale vectors nothing is done, and that is no error: the call returns false and logs
    // nothing.
    EXPECT_FALSE(m.apply_scaling());
    EXPECT_TRUE(nothing_logged());
    m.add_row_to_constraint_matrix(sparse(2, {{0, 8.0}, {1, 3.0}}), 4, 10);
    m.set_objective_coef(0, 4);
    m.set_objective_coef(1, 5);
    m.set_lower_limit(0, 1);
    // The added row makes this a 2 by 2 model, so both scale vectors are one entry short and the
    // scaling is refused.
    m.set_scaling(vec(1, 2.0), vec(1, 4.0));
    EXPECT_FALSE(m.apply_scaling());
    EXPECT_TRUE(logged({"Row or column scale has invalid size (row scale size = 1 (rows = 2); column scale size = 1 "
                        "(cols = 2))"}));

    lp_model s;
    ASSERT_TRUE(s.init_memory(1, 2, false));
    // The single row from init_memory is filled in place, because add_row_to_constraint_matrix
    // would append a second row that the row scale does not cover.
    ASSERT_TRUE(s.get_constraint_matrix().init(2, 1, 2));
    s.get_constraint_matrix().set(0, 0, 8.0);
    s.get_constraint_matrix().set(0, 1, 3.0);
    s.set_left_border(0, 4);
    s.set_right_border(0, 10);
    s.set_objective_coef(0, 4);
    s.set_objective_coef(1, 5);
    s.set_lower_limit(0, 1);
    vec cols;
    cols.set_data(std::vector<double>{4, 1});
    s.set_scaling(vec(1, 2.0), cols);
    ASSERT_TRUE(s.apply_scaling());
    // A cell is divided by its row scale and its column scale: 8 / 2 / 4 = 1 and 3 / 2 / 1 = 1.5.
    // Borders are divided by the row scale, 4 / 2 and 10 / 2, and the objective by the column
    // scale, 4 / 4 and 5 / 1.
    EXPECT_EQ(s.get_cell_value(0, 0), 1.0);
    EXPECT_EQ(s.get_cell_value(0, 1), 1.5);
    EXPECT_EQ(s.get_left_border(0), 2.0);
    EXPECT_EQ(s.get_right_border(0), 5.0);
    EXPECT_EQ(items(s.get_objective_vector()), (std::vector<double>{1, 5}));
    // The variable limits are not scaled: the lower limit stays 1 although its column has a scale
    // of 4.
    EXPECT_EQ(s.get_lower_limit(0), 1.0);

    vec x;
    x.set_data(std::vector<double>{0.5, 3});
    ASSERT_TRUE(s.fill_solution(x));
    // Restoring divides each value by its column scale again: 0.5 / 4 = 0.125 and 3 / 1 = 3.
    ASSERT_TRUE(s.restore_solution_after_scaling());
    EXPECT_EQ(items(s.get_solution().get_full_x()), (std::vector<double>{0.125, 3}));

    // Restoring needs the column scale, so after a reset it is refused with a warning.
    s.reset_scaling();
    EXPECT_FALSE(s.restore_solution_after_scaling());
    EXPECT_TRUE(logged({"Column_scale is invalid after model scaling. Valid cols = 2"}, warning));
    lp_model empty;
    EXPECT_FALSE(empty.apply_scaling());
    EXPECT_TRUE(logged({"A-matrix is empty (rows = 0; cols = 0)"}, error));
}

// A scale of 0 means that the row or column is left alone. Dividing by it would turn the cells,
// borders and solution into infinities.
TEST_F(LpModel, ZeroDivisorLeavesItsRowOrColumn) {
    lp_model m;
    ASSERT_TRUE(m.init_memory(2, 2, false));
    m.add_row_to_constraint_matrix(sparse(2, {{0, 8.0}, {1, 3.0}}), 4, 10);
    ASSERT_EQ(m.get_rows(), 3u);
    vec rows;
    rows.set_data(std::vector<double>{1, 1, 0});
    vec cols;
    cols.set_data(std::vector<double>{0, 2});
    m.set_objective_coef(0, 6);
    m.set_scaling(rows, cols);
    ASSERT_TRUE(m.apply_scaling());
    // Row 2 and column 0 both have a scale of 0, so the 8 is untouched, while the 3 beside it is
    // still divided by its column scale: 3 / 2 = 1.5.
    EXPECT_EQ(m.get_cell_value(2, 0), 8.0);
    EXPECT_EQ(m.get_cell_value(2, 1), 1.5);
    EXPECT_EQ(m.get_right_border(2), 10.0);
    EXPECT_EQ(m.get_objective_coef(0), 6.0);

    vec x;
    x.set_data(std::vector<double>{0.5, 3});
    ASSERT_TRUE(m.fill_solution(x));
    ASSERT_TRUE(m.restore_solution_after_scaling());
    // Restoring follows the same rule: 0.5 stays in the column with scale 0, and 3 / 2 gives 1.5.
    EXPECT_EQ(items(m.get_solution().get_full_x()), (std::vector<double>{0.5, 1.5}));
}

// Inverting negates the linear and quadratic coefficients and the offset together and switches the
// sense. If one part were skipped, the inverted objective would no longer be the negative of the
// given one.
TEST_F(LpModel, InvertingTwiceRestoresTheObjective) {
    auto store = small_store();
    store->init_objective_quad(3);
    store->set_objective_quad_item(2, 1, 1.5);
    lp_model m;
    ASSERT_TRUE(m.init_from_storage(store, false));
    EXPECT_FALSE(m.is_inverted_objective_function());
    m.invert_objective_function();
    EXPECT_TRUE(m.is_inverted_objective_function());
    EXPECT_TRUE(m.get_maximization());
    EXPECT_EQ(items(m.get_objective_vector()), (std::vector<double>{-1, -2, -0.5}));
    // The item was stored as (2, 1) and is read here with swapped indexes, so the sign change is
    // seen from both triangles.
    EXPECT_EQ(m.get_objective_quad_item(1, 2), -1.5);
    EXPECT_EQ(m.get_objective_offset(), -3.0);
    m.invert_objective_function();
    EXPECT_FALSE(m.is_inverted_objective_function());
    EXPECT_EQ(items(m.get_objective_vector()), (std::vector<double>{1, 2, 0.5}));
    EXPECT_EQ(m.get_objective_quad_item(1, 2), 1.5);
    EXPECT_EQ(m.get_objective_offset(), 3.0);
    // The scale factor is still at its starting value of 1 after both calls.
    EXPECT_EQ(m.get_objective_scale_factor(), 1.0);
}

}  // namespace
