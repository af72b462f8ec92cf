#pragma once
// Input and tables of the local MIP search heuristic: a MIP in column-wise
// arrays as a MIP search holds it, and the flat model the search works on,
// at-most constraints with the objective as constraint 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bh::lp {
class lp_model;
}

namespace bh::linhg {

// Column kinds of the input, numbered as the solver backend numbers them.
enum class local_mip_col_kind : uint8_t {
    continuous = 0,
    integer = 1,
    semi_continuous = 2,
    semi_integer = 3,
    implicit_integer = 4,
};

// A MIP as the heuristic reads it: min or max c'x over
// row_lower <= Ax <= row_upper, col_lower <= x <= col_upper, A by columns.
// Names serve messages only and may be missing.
struct local_mip_lp {
    int num_col_ = 0;
    int num_row_ = 0;
    int sense_ = 1;  // 1 minimise, -1 maximise
    double offset_ = 0.0;
    std::string objective_name_;
    std::vector<double> col_cost_;
    std::vector<double> col_lower_;
    std::vector<double> col_upper_;
    std::vector<double> row_lower_;
    std::vector<double> row_upper_;
    std::vector<int> a_start_;  // num_col_ + 1 entries
    std::vector<int> a_index_;
    std::vector<double> a_value_;
    std::vector<std::string> col_names_;
    std::vector<std::string> row_names_;
    std::vector<local_mip_col_kind> integrality_;  // empty or one per column
};

// Fills the input from an engine LP model (columns, rows, bounds, column
// types and names of its store); false for a model without columns.
bool local_mip_lp_from_model(const lp::lp_model& model, local_mip_lp& out);

// Variable types of the search model.
enum class local_mip_var_type : uint8_t { binary = 0, integer = 1, real = 2, fixed = 3 };

struct local_mip_constraint {
    std::string name;  // row name (twin: name and "!"), empty for the objective
    size_t idx = 0;
    bool isEqual = false;
    bool isLarge = false;
    std::vector<double> coeffSet;
    std::vector<size_t> varIdxSet;
    std::vector<size_t> posInVar;
    double RHS = 0.0;
    bool inferSAT = false;
    size_t termNum = 0;
};

struct local_mip_variable {
    std::string name;
    size_t idx = 0;
    double upperBound = 0.0;
    double lowerBound = 0.0;
    std::vector<size_t> conIdxSet;
    std::vector<size_t> posInCon;
    size_t termNum = 0;
    local_mip_var_type type = local_mip_var_type::real;
    double feasTol = 0.0;
};

struct local_mip_constraint_table {
    // Constraint of each row (its equality twin follows it); SIZE_MAX before the build.
    std::vector<size_t> row2idx;
    std::vector<local_mip_constraint> conSet;
    std::string objName;
    size_t conNum = SIZE_MAX;
    int MIN = 1;
};

struct local_mip_variable_table {
    // Variable of each column, SIZE_MAX for a column without one.
    std::vector<size_t> col2idx;
    std::vector<local_mip_variable> varSet;
    std::vector<size_t> varIdx2ObjIdx;
    std::vector<std::string> colNames;
    std::vector<double> colCost;
    // Value of a column without a variable: its bound nearest 0.
    std::vector<double> colDefault;
    size_t varNum = 0;
    double objBias = 0.0;
};

}  // namespace bh::linhg
