/*
 * Checks how load_model turns a row-and-column model into the solver's constraint and variable
 * tables, and how a run maps its result back to the original columns. Rows are stored in "less or
 * equal" form, the objective sits at constraint 0, and columns are reached through col2idx because
 * table order need not be column order. Tests that look at activities first call init_search, then
 * write the values, then call init_state. The last test starts from an LP text file and follows it
 * through the engine model to a solved vector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../lp_formats/lp_test_util.h"
#include "local_mip_test_util.h"
#include "model/lp_model.h"
#include "support/log_capture.h"

namespace {

using bh::linhg::local_mip_params;
using bh::linhg::local_mip_solver;
using bh::linhg::local_mip_status;
using bh::linhg::local_mip_var_type;
using lmt::builder;
using lmt::inf;
using lmt::kind;

// One solver serves a whole test and may be loaded several times, so references obtained from con
// or var_of_col should not be kept across a load_model call.
class LocalMipModel : public bh::testing::log_capture_test {
protected:
    LocalMipModel() { params.relTimeout = 0.05; }
    local_mip_params params;
    local_mip_solver solver{params};

    // Index 0 is the objective and rows start at 1. An equality takes two slots, so the rows after
    // it shift by one: with an equality first, the second row is found at 3.
    const bh::linhg::local_mip_constraint& con(size_t c) const { return solver.conTable.conSet[c]; }
    // The column must own a variable. For one that appears in neither the objective nor a row,
    // col2idx holds SIZE_MAX and the lookup would run past the end of varSet.
    const bh::linhg::local_mip_variable& var_of_col(size_t j) const {
        return solver.varTable.varSet[solver.varTable.col2idx[j]];
    }
};

// 2x + y = 3 is stored as 2x + y <= 3 and -2x - y <= -3, which together pin the activity to 3.
// With the objective at slot 0 that makes three constraints.
TEST_F(LocalMipModel, EqualityRowSplitsIntoTwinConstraints) {
    builder b;
    const int x = b.col("x", 0, 10), y = b.col("y", 0, 10);
    b.add_row("c1", 3, 3, {{x, 2}, {y, 1}});
    ASSERT_TRUE(solver.load_model(b.build()));
    ASSERT_EQ(solver.conTable.conNum, 3u);
    EXPECT_EQ(con(1).name, "c1");
    EXPECT_EQ(con(2).name, "c1!");
    EXPECT_TRUE(con(1).isEqual);
    EXPECT_TRUE(con(2).isEqual);
    EXPECT_EQ(con(1).coeffSet, (std::vector<double>{2, 1}));
    EXPECT_EQ(con(2).coeffSet, (std::vector<double>{-2, -1}));
    EXPECT_EQ(con(1).RHS, 3);
    EXPECT_EQ(con(2).RHS, -3);
    EXPECT_EQ(con(1).termNum, 2u);
    // Links run both ways.
    for (size_t c = 1; c <= 2; ++c)
        for (size_t k = 0; k < con(c).varIdxSet.size(); ++k) {
            // posInVar and posInCon are inverse to each other: from term k of a constraint one
            // reaches the variable's entry, and that entry leads back to k. Removing or moving a
            // term has to update both sides.
            const auto& v = solver.varTable.varSet[con(c).varIdxSet[k]];
            EXPECT_EQ(v.conIdxSet[con(c).posInVar[k]], c);
            EXPECT_EQ(v.posInCon[con(c).posInVar[k]], k);
        }
}

TEST_F(LocalMipModel, AtLeastRowsAreTurnedAround) {
    builder b;
    const int x = b.col("x", 0, 10), y = b.col("y", 0, 10);
    // x - y >= 1 is multiplied by -1 and becomes -x + y <= -1, so one comparison direction is
    // enough for the whole search; isLarge records that the row was turned.
    b.add_row("r", 1, inf, {{x, 1}, {y, -1}});
    b.add_row("range", 1, 5, {{x, 1}, {y, 1}});
    ASSERT_TRUE(solver.load_model(b.build()));
    EXPECT_TRUE(con(1).isLarge);
    EXPECT_EQ(con(1).coeffSet, (std::vector<double>{-1, 1}));
    EXPECT_EQ(con(1).RHS, -1);
    // A range row keeps only its lower side: activity 7 satisfies it.
    EXPECT_EQ(con(2).coeffSet, (std::vector<double>{-1, -1}));
    EXPECT_EQ(con(2).RHS, -1);
    // init_search has to come before the values are written, as it prepares varState, and
    // init_state after them, as it derives the violated list from them. Here 5 + 2 = 7 is stored
    // as -7 <= -1, and the first row gives -5 + 2 = -3 <= -1.
    solver.init_search(1);
    solver.varState[solver.varTable.col2idx[x]].nowValue = 5;
    solver.varState[solver.varTable.col2idx[y]].nowValue = 2;
    solver.init_state();
    EXPECT_TRUE(solver.unsatConIdxs.empty());
}

// With both sides infinite there is no comparison to store, and load_model fails instead of
// dropping the row. A run reports the same model as load_error and leaves the output vector empty.
TEST_F(LocalMipModel, FreeRowFailsTheBuild) {
    builder b;
    const int x = b.col("x", 0, 10);
    b.add_row("free", -inf, inf, {{x, 1}});
    EXPECT_FALSE(solver.load_model(b.build()));
    EXPECT_TRUE(logged({"LM: Unsupported comparison type (N)"}, bh::logs::warning));
    // The run adds its own line and reports a load error.
    std::vector<double> x_out;
    double obj = 0;
    EXPECT_EQ(local_mip_solver::run(params, b.build(), x_out, obj), local_mip_status::load_error);
    EXPECT_TRUE(logged({"LM: Unsupported comparison type (N)", "LM: Failed to load model for local MIP search heuristics"},
                       bh::logs::warning));
    EXPECT_TRUE(x_out.empty());
}

TEST_F(LocalMipModel, ColumnBoundsAndKindsGiveVariableTypes) {
    // lo and up are the bounds given to the builder; lb and ub are those expected in the variable
    // table. They differ where integer bounds are rounded inwards, as 2.5 to 7.2 becomes 3 to 7,
    // and for the semi-continuous column.
    struct item {
        double lo, up;
        kind k;
        local_mip_var_type type;
        double lb, ub;
    };
    const std::vector<item> table = {
        {0, 1, kind::continuous, local_mip_var_type::binary, 0, 1},
        {0, 1, kind::integer, local_mip_var_type::binary, 0, 1},
        {2.5, 7.2, kind::integer, local_mip_var_type::integer, 3, 7},
        {4, 4, kind::integer, local_mip_var_type::fixed, 4, 4},
        {-2, 3.5, kind::continuous, local_mip_var_type::real, -2, 3.5},
        {1, 5, kind::semi_continuous, local_mip_var_type::real, 0, inf},
    };
    builder b;
    for (size_t i = 0; i < table.size(); ++i)
        b.col("c" + std::to_string(i), table[i].lo, table[i].up, 1.0, table[i].k);
    ASSERT_TRUE(solver.load_model(b.build()));
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(var_of_col(i).type, table[i].type);
        EXPECT_EQ(var_of_col(i).lowerBound, table[i].lb);
        EXPECT_EQ(var_of_col(i).upperBound, table[i].ub);
    }
    // The fixed column left the objective for the bias.
    EXPECT_EQ(con(0).termNum, 5u);
    // Column c3 is fixed at 4 with cost 1, so 4 * 1 moves into the bias and five of the six
    // columns remain as objective terms.
    EXPECT_EQ(solver.varTable.objBias, 4.0);

    // Crossing integer bounds fail the classification.
    builder c;
    // Rounding inwards gives ceil(2.5) = 3 and floor(2.7) = 2, so no integer is left between the
    // bounds.
    c.col("w", 2.5, 2.7, 1.0, kind::integer);
    EXPECT_FALSE(solver.load_model(c.build()));
    EXPECT_TRUE(logged({"LM: w LB: 3.000000; UB: 2.000000"}, bh::logs::warning));
}

// 2x <= 5 gives x <= 2.5, rounded down to 2 for an integer column. The row stays in the table
// although the bound now implies it.
TEST_F(LocalMipModel, SingleTermRowTightensBound) {
    builder b;
    const int x = b.col("x", 0, 10);
    b.add_row("r", -inf, 5, {{x, 2}});
    ASSERT_TRUE(solver.load_model(b.build()));
    EXPECT_EQ(var_of_col(0).upperBound, 2);
    EXPECT_EQ(solver.conTable.conNum, 2u);
    EXPECT_EQ(con(1).termNum, 1u);
}

// x = 3 is moved to the right-hand sides: 10 - 3 = 7 and 4 - 3 = 1. Row r1 is then left with y
// alone and tightens its upper bound from 100 to 7, while r2 still has two terms and tightens
// nothing.
TEST_F(LocalMipModel, FixedVariableLeavesRows) {
    builder b;
    const int x = b.col("x", 3, 3), y = b.col("y", 0, 100), z = b.col("z", 0, 100);
    b.add_row("r1", -inf, 10, {{x, 1}, {y, 1}});
    b.add_row("r2", -inf, 4, {{x, 1}, {y, 1}, {z, 1}});
    ASSERT_TRUE(solver.load_model(b.build()));
    const size_t vy = solver.varTable.col2idx[y], vz = solver.varTable.col2idx[z];
    EXPECT_EQ(con(1).varIdxSet, (std::vector<size_t>{vy}));
    EXPECT_EQ(con(1).RHS, 7);
    EXPECT_EQ(con(2).RHS, 1);
    ASSERT_EQ(con(2).varIdxSet.size(), 2u);
    // Counted rather than compared in order, since taking x out may change the order of the
    // remaining terms.
    EXPECT_EQ(std::count(con(2).varIdxSet.begin(), con(2).varIdxSet.end(), vy), 1);
    EXPECT_EQ(std::count(con(2).varIdxSet.begin(), con(2).varIdxSet.end(), vz), 1);
    EXPECT_EQ(var_of_col(y).upperBound, 7);
    EXPECT_EQ(var_of_col(x).type, local_mip_var_type::fixed);
    // Links stay consistent after the moves of terms.
    for (size_t c = 1; c <= 2; ++c)
        for (size_t k = 0; k < con(c).varIdxSet.size(); ++k) {
            const auto& v = solver.varTable.varSet[con(c).varIdxSet[k]];
            EXPECT_EQ(v.conIdxSet[con(c).posInVar[k]], c);
            EXPECT_EQ(v.posInCon[con(c).posInVar[k]], k);
        }
}

TEST_F(LocalMipModel, RowsOfFixedVariablesOnly) {
    // Both columns of r are fixed at 1, so its right-hand side becomes up - 2. For 1.995 this is
    // -0.005, close enough to zero to count as satisfied; for 1.9 it is -0.1 and the load fails.
    for (const double up : {1.995, 1.9}) {
        SCOPED_TRACE(up);
        // Clears the captured log so that lines from the previous pass cannot satisfy this pass's
        // expectations.
        take_messages();
        builder b;
        const int x = b.col("x", 1, 1), y = b.col("y", 1, 1), z = b.col("z", 0, 1, -1.0);
        b.add_row("r", -inf, up, {{x, 1}, {y, 1}});
        b.add_row("s", -inf, 1, {{z, 1}});
        const auto lp = b.build();
        if (up > 1.95) {
            ASSERT_TRUE(solver.load_model(lp));
            EXPECT_TRUE(con(1).inferSAT);
            EXPECT_NEAR(con(1).RHS, -0.005, 1e-12);
            // The always-satisfied row does not keep the search from a solution.
            std::vector<double> out;
            double obj = 0;
            EXPECT_EQ(local_mip_solver::run(params, lp, out, obj), local_mip_status::not_set);
            EXPECT_EQ(out, (std::vector<double>{1, 1, 1}));
            EXPECT_EQ(obj, -1);
        } else {
            EXPECT_FALSE(solver.load_model(lp));
            EXPECT_TRUE(logged({"LM: con.rhs -0.100000", "LM: model is infeasible"}));
        }
    }
    // A row without entries is judged at build time against feasTol.
    builder e;
    // The cost gives x a place in the objective, so the failure comes from the row alone: an empty
    // sum of 0 cannot be <= -0.5.
    e.col("x", 0, 1, 1.0);
    e.add_row("empty", -inf, -0.5, {});
    take_messages();
    EXPECT_FALSE(solver.load_model(e.build()));
    EXPECT_TRUE(logged({"LM: con.rhs -0.500000", "LM: model is infeasible"}));
}

TEST_F(LocalMipModel, MaximisingObjectiveIsStoredNegated) {
    builder b;
    b.sense = -1;
    b.col("x", 0, 5, 2.0);
    b.col("y", 0, 5, -3.0);
    ASSERT_TRUE(solver.load_model(b.build()));
    EXPECT_EQ(solver.conTable.MIN, -1);
    EXPECT_EQ(con(0).coeffSet, (std::vector<double>{-2, 3}));
    const double sum = con(0).coeffSet[0] * 1 + con(0).coeffSet[1] * 1;
    // Undoing the negation at x = y = 1: the stored sum is -2 + 3 = 1, and 1 * MIN = -1 equals the
    // original 2 - 3.
    EXPECT_EQ((sum + solver.varTable.objBias) * solver.conTable.MIN, -1);
}

TEST_F(LocalMipModel, NamesDoNotKeyTheTables) {
    auto make = [](const std::vector<std::string>& cols, const std::vector<std::string>& rows) {
        builder b;
        const int x = b.col(cols[0], 0, 10, 1.0), y = b.col(cols[1], 0, 10), z = b.col(cols[2], 0, 10, 2.0);
        b.add_row(rows[0], 4, 4, {{x, 1}, {y, 2}});
        b.add_row(rows[1], -inf, 8, {{y, 1}, {z, 3}});
        b.add_row(rows[2], 1, inf, {{x, 1}, {z, 1}});
        return b.build();
    };
    local_mip_solver unique(params), odd(params);
    ASSERT_TRUE(unique.load_model(make({"x", "y", "z"}, {"c1", "c2", "c3"})));
    // Two columns share a name, a row is called like the twin that c1 produces, and one column and
    // one row have no name. A table keyed by name would merge some of these; keyed by index, both
    // solvers must end up with the same structure.
    ASSERT_TRUE(odd.load_model(make({"x", "x", ""}, {"c1", "c1!", ""})));
    ASSERT_EQ(unique.conTable.conNum, odd.conTable.conNum);
    ASSERT_EQ(unique.varTable.varNum, odd.varTable.varNum);
    EXPECT_EQ(unique.varTable.col2idx, odd.varTable.col2idx);
    for (size_t c = 0; c < unique.conTable.conNum; ++c) {
        SCOPED_TRACE(c);
        const auto &a = unique.conTable.conSet[c], &b = odd.conTable.conSet[c];
        EXPECT_EQ(a.coeffSet, b.coeffSet);
        EXPECT_EQ(a.varIdxSet, b.varIdxSet);
        EXPECT_EQ(a.RHS, b.RHS);
        EXPECT_EQ(a.isEqual, b.isEqual);
        EXPECT_EQ(a.isLarge, b.isLarge);
    }
    for (size_t v = 0; v < unique.varTable.varNum; ++v) {
        const auto &a = unique.varTable.varSet[v], &b = odd.varTable.varSet[v];
        EXPECT_EQ(a.lowerBound, b.lowerBound);
        EXPECT_EQ(a.upperBound, b.upperBound);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.conIdxSet, b.conIdxSet);
    }
    // The duplicate names still label the records.
    EXPECT_EQ(odd.conTable.conSet[3].name, "c1!");
    EXPECT_EQ(odd.varTable.varSet[odd.varTable.col2idx[1]].name, "x");
}

// Columns without cost or row entries get no variable, so the search never sees them and the run
// fills them in: 2 for the range 2 to 5, and -1 for -5 to -1. Column x rises to the row limit 2,
// which gives the objective -2.
TEST_F(LocalMipModel, ColumnWithoutVariableIsReportedAtItsBound) {
    builder b;
    const int x = b.col("x", 0, 3, -1.0);
    b.col("lonely", 2, 5);
    b.col("neg", -5, -1);
    b.add_row("r", -inf, 2, {{x, 1}});
    const auto lp = b.build();
    ASSERT_TRUE(solver.load_model(lp));
    EXPECT_EQ(solver.varTable.varNum, 1u);
    EXPECT_EQ(solver.varTable.col2idx[1], SIZE_MAX);
    std::vector<double> out;
    double obj = 0;
    ASSERT_EQ(local_mip_solver::run(params, lp, out, obj), local_mip_status::not_set);
    EXPECT_EQ(out, (std::vector<double>{2, 2, -1}));
    EXPECT_EQ(obj, -2);
}

TEST_F(LocalMipModel, FromEngineModel) {
    lpt::register_params(services());
    lpt::temp_dir dir;
    const std::string path = dir.file("m.lp");
    lpt::write_file(path,
                    "Maximize\n obj: 3 a + 2 b\nSubject To\n r0: a + b <= 4\n r1: a - b >= -2\n r2: a + 2 b = 4\n"
                    "Bounds\n 0 <= a <= 3\n b free\nGenerals\n a\nEnd\n");
    bh::vorn::lp_parser_system d;
    ASSERT_TRUE(d.init());
    auto store = d.load_file_data(path);
    ASSERT_TRUE(store);
    bh::lp::lp_model model;
    ASSERT_TRUE(model.init_from_storage(store, false));
    bh::linhg::local_mip_lp lp;
    ASSERT_TRUE(bh::linhg::local_mip_lp_from_model(model, lp));
    ASSERT_EQ(lp.num_col_, 2);
    ASSERT_EQ(lp.num_row_, 3);
    // The conversion keeps the sense and the costs as written; the sign change for maximising
    // happens later, in load_model.
    EXPECT_EQ(lp.sense_, -1);
    EXPECT_EQ(lp.col_names_, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lp.row_names_, (std::vector<std::string>{"r0", "r1", "r2"}));
    EXPECT_EQ(lp.col_cost_, (std::vector<double>{3, 2}));
    EXPECT_EQ(lp.col_upper_[0], 3);
    EXPECT_EQ(lp.col_lower_[1], -inf);
    EXPECT_EQ(lp.integrality_, (std::vector<kind>{kind::integer, kind::continuous}));
    // One start per column plus an end marker: the entries of a are 0 to 2 and those of b are 3 to
    // 5, as both occur in all three rows.
    EXPECT_EQ(lp.a_start_, (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(lp.row_lower_[2], 4);
    EXPECT_EQ(lp.row_upper_[2], 4);
    // The search solves it: max 3a + 2b at a = 2, b = 1 (or another point of value 8).
    std::vector<double> x;
    double obj = 0;
    ASSERT_EQ(local_mip_solver::run(params, lp, x, obj), local_mip_status::not_set);
    // The assertions ask for a feasible point and an objective that agrees with it, so they do not
    // depend on which feasible point the search stops at.
    EXPECT_TRUE(lmt::satisfies(lp, x, 1e-6));
    EXPECT_NEAR(obj, 3 * x[0] + 2 * x[1], 1e-9);
}

}  // namespace
