// The library's reader on a checked model: the instance writes the model to
// a file of its own, the library reads it, and what it read is the model
// handed over (its number parser may land an ulp or two away from the
// nearest double); names the reader cannot hold are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lp/linh/backend/coin_backend.h"
#include "lp/linh/linh_params.h"
#include "support/log_capture.h"

namespace {

using namespace bh::linhg;
constexpr double inf = std::numeric_limits<double>::infinity();

struct reader_env {
    bh::testing::log_capture log;
    reader_env() { register_params(log.services().param_manager); }
    bool logged(const std::string& part) {
        for (const std::string& m : log.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
};

// Every column kind and bound form, rows of every side form (a range whose
// width is not exact in floating point, a free row, a zero right side), an
// offset, the maximising sense, a Hessian with products, and names that
// look like section heads, comments or numbers.
col_model every_form() {
    col_model m;
    m.model_name_ = "forms";
    m.objective_name_ = "profit";
    m.sense_ = objective_sense::maximize;
    m.offset_ = 2.5;
    m.col_names_ = {"RHS", "$x", "*y", "x'y", "1e5", "n", "s", "q", "obj"};
    m.num_col_ = 9;
    m.col_cost_ = {1, -2, 0, 0.1, 3, 0, -1e-3, 7, 0};
    m.col_lower_ = {-inf, -inf, -5, 2, -3, 0, 1.5, 0, 0};
    m.col_upper_ = {inf, 5, inf, 2, -0.5, inf, 2.5, 4, 1e6};
    m.integrality_ = {var_kind::continuous, var_kind::continuous, var_kind::continuous, var_kind::continuous,
                      var_kind::integer,    var_kind::integer,    var_kind::semi_continuous,
                      var_kind::semi_integer, var_kind::continuous};
    m.row_names_ = {"ENDATA", "low", "bal", "rng", "free", "zero", "MARKER", "obj"};
    m.num_row_ = 8;
    m.row_lower_ = {-inf, 0.1, 2, 0.1, -inf, -1, 1e-9, 0};
    m.row_upper_ = {9.5, inf, 2, 3, inf, 0, 1e9, 0};
    // Column j has a cell in rows j % 8 and (j + 3) % 8.
    m.a_matrix_.start_ = {0};
    for (int j = 0; j < m.num_col_; ++j) {
        int a = j % 8, b = (j + 3) % 8;
        if (a > b) std::swap(a, b);
        m.a_matrix_.index_.push_back(a);
        m.a_matrix_.value_.push_back(1.0 + j / 3.0);
        m.a_matrix_.index_.push_back(b);
        m.a_matrix_.value_.push_back(-0.7 * j - 0.25);
        m.a_matrix_.start_.push_back(static_cast<int>(m.a_matrix_.index_.size()));
    }
    // Lower triangle of 1/2 x'Qx: 2 on (1, 1), 1 on (2, 1), 4 on (2, 2), 0.5 on (7, 7).
    col_hessian& h = m.hessian_;
    h.dim_ = m.num_col_;
    h.start_ = {0, 0, 2, 3, 3, 3, 3, 3, 4, 4};
    h.index_ = {1, 2, 2, 7};
    h.value_ = {2, 1, 4, 0.5};
    return m;
}

std::vector<double> dense(const std::vector<int>& start, const std::vector<int>& index,
                          const std::vector<double>& value, int rows, int cols) {
    std::vector<double> out(static_cast<size_t>(rows) * cols, 0.0);
    for (int j = 0; j < cols; ++j)
        for (int k = start[j]; k < start[j + 1]; ++k) out[static_cast<size_t>(index[k]) * cols + j] += value[k];
    return out;
}

// Equal up to the library's number parser; infinities and zeros exactly.
void expect_near(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) {
        if (std::isinf(want[k]) || want[k] == 0.0) EXPECT_EQ(got[k], want[k]) << what << " " << k;
        else EXPECT_NEAR(got[k], want[k], 1e-15 * std::fabs(want[k])) << what << " " << k;
    }
}

TEST(LinhReader, CheckedModelComesBackFromTheLibrary) {
    reader_env env;
    auto b = make_coin_backend();
    const col_model in = every_form();
    ASSERT_EQ(b->read_checked_model(in), call_status::ok);
    const col_model& out = b->get_model();
    ASSERT_EQ(out.num_col_, in.num_col_);
    ASSERT_EQ(out.num_row_, in.num_row_);
    EXPECT_EQ(out.model_name_, in.model_name_);
    EXPECT_EQ(out.objective_name_, in.objective_name_);
    EXPECT_EQ(out.sense_, in.sense_);
    expect_near({out.offset_}, {in.offset_}, "offset");
    EXPECT_EQ(out.col_names_, in.col_names_);
    EXPECT_EQ(out.row_names_, in.row_names_);
    expect_near(out.col_cost_, in.col_cost_, "cost");
    expect_near(out.col_lower_, in.col_lower_, "lower bound");
    expect_near(out.col_upper_, in.col_upper_, "upper bound");
    // Both sides of every range, the one of [1e-9, 1e9] too.
    expect_near(out.row_lower_, in.row_lower_, "left side");
    expect_near(out.row_upper_, in.row_upper_, "right side");
    EXPECT_EQ(out.integrality_, in.integrality_);
    expect_near(dense(out.a_matrix_.start_, out.a_matrix_.index_, out.a_matrix_.value_, out.num_row_, out.num_col_),
                dense(in.a_matrix_.start_, in.a_matrix_.index_, in.a_matrix_.value_, in.num_row_, in.num_col_),
                "matrix");
    ASSERT_EQ(out.hessian_.dim_, in.num_col_);
    expect_near(dense(out.hessian_.start_, out.hessian_.index_, out.hessian_.value_, in.num_col_, in.num_col_),
                dense(in.hessian_.start_, in.hessian_.index_, in.hessian_.value_, in.num_col_, in.num_col_),
                "Hessian");
    EXPECT_FALSE(env.logged("Bad image"));
}

TEST(LinhReader, ModelsTheLibraryCannotHoldAreRefused) {
    struct refusal {
        const char* what;
        void (*spoil)(col_model&);
        const char* reason;
    };
    const refusal cases[] = {
        {"a name one past the limit", [](col_model& m) { m.col_names_[2] = std::string(160, 'c'); },
         "is longer than the library's limit"},
        {"a blank in a name", [](col_model& m) { m.row_names_[1] = "lo w"; }, "holds a blank or a control character"},
        {"a control character", [](col_model& m) { m.col_names_[0] = "a\x01"; },
         "holds a blank or a control character"},
        {"an empty name", [](col_model& m) { m.row_names_[3].clear(); }, "is empty"},
        {"a name twice", [](col_model& m) { m.col_names_[4] = m.col_names_[5]; }, "is used twice"},
        {"a marker row", [](col_model& m) { m.row_names_[0] = "'MARKER'"; }, "reads as a marker"},
        {"contradictory bounds", [](col_model& m) { m.col_lower_[3] = 3; },
         "Column 3 has bounds the library's reader cannot hold"},
        {"a cost that is not finite", [](col_model& m) { m.col_cost_[1] = std::nan(""); },
         "holds a cost or a cell that is not finite"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        reader_env env;
        auto b = make_coin_backend();
        col_model m = every_form();
        c.spoil(m);
        EXPECT_EQ(b->read_checked_model(m), call_status::error);
        EXPECT_EQ(b->get_model_status(), model_status::load_error);
        EXPECT_EQ(b->get_model().num_col_, 0);
        EXPECT_TRUE(env.logged(c.reason));
    }
    // The longest name the reader holds.
    reader_env env;
    auto b = make_coin_backend();
    col_model m = every_form();
    m.col_names_[2] = std::string(159, 'c');
    m.row_names_[2] = std::string(159, 'r');
    ASSERT_EQ(b->read_checked_model(m), call_status::ok);
    EXPECT_EQ(b->get_model().col_names_[2], m.col_names_[2]);
    EXPECT_EQ(b->get_model().row_names_[2], m.row_names_[2]);
}

}  // namespace
