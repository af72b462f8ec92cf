/*
 * Three independent helpers for tests that build models by hand or read the benchmark corpus. One
 * resolves the corpus folder, one registers both parameter families in the services of a captured
 * log, and one turns dense rows into the column-wise sparse matrix of col_model.
 */
#pragma once
// What the tests of the CLP/CBC instance share: the corpus folder, an
// environment with the parameter families, and small models by dense rows.

#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "framework/framework_params.h"
#include "lp/linh/backend/solver_backend.h"
#include "lp/linh/linh_params.h"
#include "support/log_capture.h"

namespace bh::linhg::coin_tests {

inline constexpr double inf = std::numeric_limits<double>::infinity();

// A non-empty environment variable wins without a check of the folder. Otherwise the first
// candidate with a readable answers.csv is taken, and if none has one, the middle candidate is
// returned anyway, so the path may not exist.
inline std::string bench_dir() {
    const char* env = std::getenv("TESMIRE_BENCH_DIR");
    if (env && *env) return env;
    for (const char* up : {"/../../shared/bench", "/../../../shared/bench", "/../../../../shared/bench"}) {
        const std::string dir = std::string(TESMIRE_TEST_DATA) + up;
        if (access((dir + "/answers.csv").c_str(), R_OK) == 0) return dir;
    }
    return std::string(TESMIRE_TEST_DATA) + "/../../../shared/bench";
}

struct coin_env {
    bh::testing::log_capture log;
    coin_env() {
        bh::register_framework_params(log.services().param_manager);
        register_params(log.services().param_manager);
    }
};

// A model of n columns with the given rows (dense coefficient lists).
struct spec_row {
    std::vector<double> a;
    double lo, hi;
};
// Each row needs at least as many coefficients as cost has entries; no lengths are checked. Empty
// kinds leave integrality_ empty.
inline col_model make_model(std::vector<double> cost, std::vector<double> lower, std::vector<double> upper,
                            const std::vector<spec_row>& rows, std::vector<var_kind> kinds = {}) {
    col_model m;
    m.num_col_ = static_cast<int>(cost.size());
    m.num_row_ = static_cast<int>(rows.size());
    m.col_cost_ = std::move(cost);
    m.col_lower_ = std::move(lower);
    m.col_upper_ = std::move(upper);
    for (const spec_row& r : rows) {
        m.row_lower_.push_back(r.lo);
        m.row_upper_.push_back(r.hi);
    }
    // start_ ends with one entry more than there are columns. Rows {1, 0} and {2, 3} give start_
    // 0, 2, 3, index_ 0, 1, 1 and value_ 1, 2, 3.
    m.a_matrix_.start_.push_back(0);
    for (int j = 0; j < m.num_col_; ++j) {
        for (int i = 0; i < m.num_row_; ++i)
            if (rows[i].a[j] != 0.0) {
                m.a_matrix_.index_.push_back(i);
                m.a_matrix_.value_.push_back(rows[i].a[j]);
            }
        m.a_matrix_.start_.push_back(static_cast<int>(m.a_matrix_.index_.size()));
    }
    m.integrality_ = std::move(kinds);
    return m;
}

}  // namespace bh::linhg::coin_tests
