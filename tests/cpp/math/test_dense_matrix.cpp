/*
 * Checks the dense matrix template on small hand-computed cases: shape limits, resizing,
 * transposing, reductions, searches, element-wise and matrix products, and edits of single rows
 * and columns. The helpers turn row-major value lists into matrices and vectors and back, so a
 * test can compare whole contents at once. Where a call is refused, the tests often also check
 * that the target still holds its earlier items. Log output is read in two ways: logged_by gives
 * the message text alone, stderr_of the full line with its origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "math/dense_matrix.h"
#include "support/log_capture.h"

namespace {

using bh::math::mat_t;
using bh::math::npos;
using bh::math::vec_t;
using bh::testing::logged_by;

// Values are listed row by row, so in a 2 x 3 matrix the sixth value is item (1, 2).
template <typename T>
mat_t<T> make(size_t rows, size_t cols, std::vector<T> values) {
    mat_t<T> m;
    m.init(rows, cols);
    // set_data returns false when the count is not rows * cols, so a miscounted literal is
    // reported here; the expectation does not end the test.
    EXPECT_TRUE(m.set_data(values));
    return m;
}

// The list drops the shape: a 2 x 3 and a 3 x 2 matrix with the same items give equal lists, so
// get_rows and get_cols are checked apart where the shape matters.
template <typename T>
std::vector<T> items(const mat_t<T>& m) {
    return std::vector<T>(m.get_data(), m.get_data() + m.get_item_count());
}

template <typename T>
vec_t<T> vec(std::vector<T> values) {
    vec_t<T> v;
    v.set_data(values);
    return v;
}

template <typename T>
std::vector<T> items(const vec_t<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

// The error line written without a services bundle, which carries the origin.
std::string stderr_of(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    // The action must neither throw nor capture stderr itself: gtest holds one capture at a time,
    // and this one ends only in the next statement.
    action();
    return ::testing::internal::GetCapturedStderr();
}

TEST(DenseMatrix, ConstructionAndQueries) {
    mat_t<double> m(2, 3, 1.5);
    EXPECT_EQ(items(m), std::vector<double>(6, 1.5));
    EXPECT_FALSE(m.is_square());
    EXPECT_FALSE(m.is_empty());
    EXPECT_TRUE(mat_t<double>().is_empty());
    EXPECT_FALSE(mat_t<double>().is_square());

    // Index 5 is 1 * 3 + 2, the last cell. Index 6 equals the item count, the first one out of
    // range, and yields false with npos for both parts.
    EXPECT_EQ(m.get_row_col_from_index(5), std::make_tuple(true, size_t(1), size_t(2)));
    EXPECT_EQ(m.get_row_col_from_index(6), std::make_tuple(false, npos, npos));

    mat_t<double> b(3, 4, 0.0);
    // The test is this matrix's columns against the argument's rows: 3 and 3 fit, 3 and 2 do not,
    // nor do 3 and 0.
    EXPECT_TRUE(m.ability_multiplicated(b));
    EXPECT_FALSE(m.ability_multiplicated(m));
    EXPECT_FALSE(m.ability_multiplicated(mat_t<double>()));

    // Five values for six cells are refused as a whole; none of them is written.
    EXPECT_FALSE(m.set_data(std::vector<double>(5, 9.0)));
    EXPECT_EQ(items(m), std::vector<double>(6, 1.5));

    // A shape whose item count does not fit is refused, not wrapped.
    EXPECT_THROW(mat_t<double>(std::numeric_limits<size_t>::max() / 2, 4, 0.0), std::length_error);
    EXPECT_THROW(m.init(std::numeric_limits<size_t>::max(), 2), std::length_error);
    // So is a side that no line of items could have, when the other is 0.
    EXPECT_THROW(m.resize(std::numeric_limits<size_t>::max(), 0), std::length_error);
    EXPECT_THROW(m.init(0, std::numeric_limits<size_t>::max()), std::length_error);
    // A refused shape must not leave a half-changed matrix behind: the row count is still that of
    // the constructor.
    EXPECT_EQ(m.get_rows(), 2u);
    // A long side beside a 0 holds no item, and no walk goes along it.
    mat_t<double> wide, t;
    // A line of 2^59 doubles would take 2^62 bytes, which a 64-bit size can still express, so this
    // side is accepted where the largest size_t is not.
    wide.resize(size_t{1} << 59, 0);
    EXPECT_TRUE(wide.get_transposed(t));
    EXPECT_EQ(t.get_cols(), size_t{1} << 59);
    EXPECT_TRUE(wide.is_identity());
    // The common block of the two shapes has no cell. A loop over the 2^59 rows of wide would in
    // practice never end, so this call and those above must return without one.
    wide.sub_ex(mat_t<double>(3, 0, 1.0));
}

TEST(DenseMatrix, ResizeKeepsTopLeftBlock) {
    struct row {
        size_t rows, cols;
        std::vector<double> expected;
    };
    // Added cells are 0. Changing the column count moves kept items in the row-major storage:
    // going from 2 x 2 to 3 x 3 takes the 3 from index 2 to index 3, and going to 2 x 1 takes it
    // to index 1.
    const std::vector<row> table = {
        {3, 3, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
        {1, 2, {1, 2}},
        {2, 1, {1, 3}},
        {3, 2, {1, 2, 3, 4, 0, 0}},
        {2, 2, {1, 2, 3, 4}},
    };
    for (const auto& t : table) {
        auto m = make<double>(2, 2, {1, 2, 3, 4});
        m.resize(t.rows, t.cols);
        EXPECT_EQ(m.get_rows(), t.rows);
        EXPECT_EQ(m.get_cols(), t.cols);
        EXPECT_EQ(items(m), t.expected) << t.rows << " x " << t.cols;
    }

    auto z = make<double>(2, 2, {1, 2, 3, 4});
    z.resize(0, 4);
    EXPECT_EQ(z.get_item_count(), 0u);
    // Having no items is not the same as being empty: 0 x 4 keeps its side of 4 and transposes to
    // 4 x 0, while a default matrix is refused and leaves the target at its 4 rows.
    EXPECT_FALSE(z.is_empty());
    mat_t<double> t;
    EXPECT_TRUE(z.get_transposed(t));
    EXPECT_EQ(t.get_rows(), 4u);
    EXPECT_EQ(t.get_cols(), 0u);
    EXPECT_FALSE(mat_t<double>().get_transposed(t));
    EXPECT_EQ(t.get_rows(), 4u);
}

TEST(DenseMatrix, IdentityAndTranspose) {
    // A matrix need not be square to pass: the ones sit at (0, 0) and (1, 1), and the third column
    // is 0.
    auto r = make<double>(2, 3, {1, 0, 0, 0, 1, 0});
    EXPECT_TRUE(r.is_identity());
    EXPECT_FALSE(mat_t<double>().is_identity());
    EXPECT_FALSE(make<double>(2, 2, {1, 0, 1e-10, 1}).is_identity());
    // 1 + 1e-16 already rounds to 1 in double, so the cell of 1e-17 is what exercises the
    // tolerance here; 1e-10 above lies outside it.
    EXPECT_TRUE(make<double>(2, 2, {1 + 1e-16, 1e-17, 0, 1}).is_identity());

    mat_t<double> d(2, 3, 7.0);
    // The diagonal is written all the same; false only tells that the matrix is not square.
    EXPECT_FALSE(d.do_identity());
    EXPECT_EQ(items(d), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    mat_t<double> sq(2, 2, 7.0);
    EXPECT_TRUE(sq.do_identity());

    mat_t<double> i;
    i.create_identity(3);
    EXPECT_EQ(items(i), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    i.create_identity(0);
    EXPECT_TRUE(i.is_empty());

    auto m = make<double>(2, 3, {1, 2, 3, 4, 5, 6});
    // The target starts larger and filled with 9, so a missing resize or a leftover item would
    // show.
    mat_t<double> t(5, 5, 9.0);
    EXPECT_TRUE(m.get_transposed(t));
    EXPECT_EQ(t.get_rows(), 3u);
    EXPECT_EQ(items(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    // Into itself: the same result as into another matrix.
    EXPECT_TRUE(m.get_transposed(m));
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 2u);
    EXPECT_EQ(items(m), (std::vector<double>{1, 4, 2, 5, 3, 6}));
}

TEST(DenseMatrix, ReductionsAndRowsColumns) {
    // All items are summed (unlike the vector, which skips near-zero items).
    EXPECT_EQ(make<double>(1, 2, {1e-17, 1e-17}).sum_items(), 2e-17);
    // The vector drops both items as near zero before adding, hence 0 and not 2e-17.
    EXPECT_EQ(vec<double>({1e-17, 1e-17}).sum_items(), 0);
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the 1 is lost: the items
    // are added from left to right.
    EXPECT_EQ(make<double>(1, 3, {1e16, 1, -1e16}).sum_items(), 0);

    auto m = make<double>(2, 3, {1, 0, 1e-17, 4, 5, 6});
    EXPECT_EQ(m.calc_sum_of_row(1), 15);
    EXPECT_EQ(m.calc_sum_of_column(0), 5);
    EXPECT_EQ(m.sum_items_sq(), 1 + 16 + 25 + 36 + 1e-34);
    // Row 0 is {1, 0, 1e-17} and 1e-17 counts as zero, so one cell is left. A row or column out of
    // range gives 0 and no error.
    EXPECT_EQ(m.get_nonzero_cell_count_in_row(0), 1u);
    EXPECT_EQ(m.get_nonzero_cell_count_in_row(2), 0u);
    EXPECT_EQ(m.get_nonzero_cell_count_in_column(2), 1u);
    EXPECT_EQ(m.get_nonzero_cell_count_in_column(3), 0u);

    // The output starts with one item and takes the size of the row or column read; the two
    // failing calls below leave it as the last good call did.
    vec_t<double> out = vec<double>({9});
    EXPECT_TRUE(m.get_row_data(1, out));
    EXPECT_EQ(items(out), (std::vector<double>{4, 5, 6}));
    EXPECT_TRUE(m.get_column_data(1, out));
    EXPECT_EQ(items(out), (std::vector<double>{0, 5}));
    EXPECT_FALSE(m.get_column_data(3, out));
    EXPECT_FALSE(m.get_row_data(2, out));
    EXPECT_EQ(items(out), (std::vector<double>{0, 5}));

    EXPECT_TRUE(m.is_equal(make<double>(2, 3, {1, 1e-17, 0, 4, 5, 6})));
    EXPECT_FALSE(m.is_equal(make<double>(3, 2, {1, 0, 0, 4, 5, 6})));
    // Empty matrices are equal to nothing, not even to each other.
    EXPECT_FALSE(mat_t<double>().is_equal(mat_t<double>()));
    EXPECT_TRUE(make<double>(1, 2, {1e-16, -1e-16}).is_all_zero());
    EXPECT_FALSE(make<double>(1, 2, {2, 2.5}).are_all_items_integers());
}

TEST(DenseMatrix, Searches) {
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(make<double>(2, 2, {2, 1, 1, 3}).find_min(), std::make_tuple(1.0, size_t(0), size_t(1)));
    // The 3 occurs at (0, 1) and (1, 1); the first in row-major order wins.
    EXPECT_EQ(make<double>(2, 2, {2, 3, 1, 3}).find_max(), std::make_tuple(3.0, size_t(0), size_t(1)));
    // A NaN in first place must not become the running maximum, since no later comparison with it
    // would be true. The result is a flat index, not a row and column.
    EXPECT_EQ(make<double>(2, 2, {std::nan(""), 4, 1, 3}).find_max_idx(), std::make_pair(4.0, size_t(1)));
    // With no item to pick, the value is the limit that any item could replace, and the position
    // is npos.
    EXPECT_EQ(mat_t<double>().find_max_idx(), std::make_pair(-big, npos));
    EXPECT_EQ(mat_t<double>().find_min(), std::make_tuple(big, npos, npos));
}

// --- arithmetic --------------------------------------------------------------

TEST(DenseMatrixArith, ElementWiseSizeChecks) {
    const auto a = make<double>(2, 3, {1, 2, 3, 4, 5, 6});
    const auto b = make<double>(3, 2, {10, 20, 30, 40, 50, 60});
    const std::string text = "Matrices have different sizes: a(2, 3) and b(3, 2)";

    auto c = a;
    EXPECT_EQ(logged_by([&] { c.add(b); }), std::vector<std::string>{text});
    EXPECT_EQ(items(c), items(a));
    mat_t<double> n;
    // The in-place form keeps its items on a mismatch, while the form that returns a new matrix
    // returns an empty one.
    EXPECT_EQ(logged_by([&] { n = a.add_new(b); }), std::vector<std::string>{text});
    EXPECT_TRUE(n.is_empty());

    auto e = a;
    // The _ex form takes differing sizes without logging and works on the common top-left block,
    // here 2 x 2: 5 + 40 = 45 at (1, 1), while the third column keeps 3 and 6.
    EXPECT_TRUE(logged_by([&] { e.add_ex(b); }).empty());
    EXPECT_EQ(items(e), (std::vector<double>{11, 22, 3, 34, 45, 6}));

    auto s = a;
    s.sub(s);  // aliased: as on a copy
    EXPECT_TRUE(s.is_all_zero());
    EXPECT_EQ(items(a.mul_by_item_new(a)), (std::vector<double>{1, 4, 9, 16, 25, 36}));
    auto q = a.div_by_item_new(mat_t<double>(2, 3, 0.0));
    // Item-wise division has no guard against zero: 1 / 0 gives infinity.
    EXPECT_TRUE(std::isinf(q.get(0, 0)));
}

TEST(DenseMatrixArith, LogOrigins) {
    struct row {
        std::function<void()> action;
        std::string origin;
    };
    // Each call below is a mismatch: a and b differ in shape, a has 3 columns against its own 2
    // rows, and the vectors have 2 items where 3 are needed.
    mat_t<double> a(2, 3, 1.0), b(3, 2, 1.0), c;
    mat_t<float> af(2, 3, 1.0f), bf(3, 2, 1.0f), cf;
    vec_t<double> v2 = vec<double>({1, 1}), out;
    vec_t<float> v2f = vec<float>({1, 1}), outf;
    // The lambdas hold references to the locals above, which therefore have to outlive the table.
    const std::vector<row> table = {
        {[&] { a.sub(b); }, "bh::math::mat_t<double,void>::oper_me"},
        {[&] { (void)a.mul_by_item_new(b); }, "bh::math::mat_t<double,void>::oper_new"},
        {[&] { a.mult(c, a); }, "bh::math::mat_t<double,void>::mult"},
        {[&] { a.multv(out, v2); }, "bh::math::mat_t<double,void>::multv"},
        {[&] { b.mult_tr(out, v2); }, "bh::math::mat_t<double,void>::mult_tr"},
        {[&] { af.div_by_item(bf); }, "bh::math::mat_t<float,void>::oper_me"},
        {[&] { (void)af.sub_new(bf); }, "bh::math::mat_t<float,void>::oper_new"},
        {[&] { af.mult(cf, af); }, "bh::math::mat_t<float,void>::mult"},
        {[&] { af.multv(outf, v2f); }, "bh::math::mat_t<float,void>::multv"},
        {[&] { bf.mult_tr(outf, v2f); }, "bh::math::mat_t<float,void>::mult_tr"},
    };
    for (const auto& t : table) {
        const std::string err = stderr_of(t.action);
        // rfind from position 0 can match only at the start, so this is a prefix test. The closing
        // parenthesis sign keeps mult apart from multv and mult_tr.
        EXPECT_EQ(err.rfind("{ERROR}" + t.origin + "(", 0), 0u) << err;
        EXPECT_NE(err.find("|[core] "), std::string::npos) << err;
    }
}

TEST(DenseMatrixArith, MatrixProduct) {
    const auto a = make<double>(2, 3, {1, 2, 3, 4, 5, 6});
    mat_t<double> c(1, 1, 42.0);
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(a.mult(c, a)); }),
              std::vector<std::string>{"Matrix multiplication {C = A*B}: A.cols(3) != B.rows(2)"});
    EXPECT_EQ(items(c), std::vector<double>{42});
    // Two empty operands are refused even though 0 equals 0, and the message is the same one as
    // for a real mismatch.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(mat_t<double>().mult(c, mat_t<double>())); }),
              std::vector<std::string>{"Matrix multiplication {C = A*B}: A.cols(0) != B.rows(0)"});

    // Writing C over an operand would destroy items still to be read, so it is refused. The check
    // is on identity, not content: sq2 holds the same items as sq, yet only the operand that is
    // the target itself is named.
    auto sq = make<double>(2, 2, {1, 2, 3, 4});
    auto sq2 = sq;
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(sq.mult(sq, sq2)); }),
              std::vector<std::string>{"Matrix multiplication {C = A*B}: C == A _ "});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(sq2.mult(sq, sq)); }),
              std::vector<std::string>{"Matrix multiplication {C = A*B}:  _ C == B"});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(sq.mult(sq, sq)); }),
              std::vector<std::string>{"Matrix multiplication {C = A*B}: C == A _ C == B"});
    EXPECT_EQ(items(sq), (std::vector<double>{1, 2, 3, 4}));

    mat_t<double> p;
    EXPECT_TRUE(sq.mult(p, sq));  // A squared into a third matrix
    EXPECT_EQ(items(p), (std::vector<double>{7, 10, 15, 22}));

    const auto b = make<double>(3, 2, {1, 0, 0, 1, 1, 1});
    // The target grows from 1 x 1 to 2 x 2. Its first item is 1*1 + 2*0 + 3*1 = 4.
    EXPECT_TRUE(a.mult(c, b));
    EXPECT_EQ(c.get_rows(), 2u);
    EXPECT_EQ(c.get_cols(), 2u);
    EXPECT_EQ(items(c), (std::vector<double>{4, 5, 10, 11}));

    // Sums keep the k order, in the item type.
    const auto x = make<double>(1, 3, {1e16, 1, -1e16});
    const auto ones = mat_t<double>(3, 1, 1.0);
    EXPECT_TRUE(x.mult(c, ones));
    EXPECT_EQ(c.get(0, 0), 0.0);
    // 1 + 2^-24 lies halfway between two floats and rounds to 1, twice over. A sum kept in double
    // would reach 1 + 2^-23, which float can hold, and the test would fail.
    const float t = std::ldexp(1.0f, -24);
    mat_t<float> cf;
    EXPECT_TRUE(make<float>(1, 3, {1, t, t}).mult(cf, mat_t<float>(3, 1, 1.0f)));
    EXPECT_EQ(cf.get(0, 0), 1.0f);
}

TEST(DenseMatrixArith, MatrixVectorProducts) {
    const auto a = make<double>(2, 2, {1, 2, 3, 4});
    vec_t<double> c;
    // The transposed product sums down the columns, {1 + 3, 2 + 4}; multv sums along the rows, {1
    // + 2, 3 + 4}.
    EXPECT_TRUE(a.mult_tr(c, vec<double>({1, 1})));
    EXPECT_EQ(items(c), (std::vector<double>{4, 6}));
    EXPECT_TRUE(a.multv(c, vec<double>({1, 1})));
    EXPECT_EQ(items(c), (std::vector<double>{3, 7}));

    const auto m = make<double>(2, 3, {1, 2, 3, 4, 5, 6});
    // An empty operand fails without a log line; only a mismatch between non-empty operands is
    // logged.
    EXPECT_TRUE(logged_by([&] { EXPECT_FALSE(m.multv(c, vec_t<double>())); }).empty());
    EXPECT_TRUE(logged_by([&] { EXPECT_FALSE(mat_t<double>().mult_tr(c, vec<double>({1}))); }).empty());
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.multv(c, vec<double>({1, 1}))); }),
              std::vector<std::string>{"Matrix multiplication {C = A*B}: A.cols(3) != B.rows(2)"});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.mult_tr(c, vec<double>({1, 1, 1}))); }),
              std::vector<std::string>{"Matrix multiplication {C = [A^T]*B}: A.rows(2) != B.rows(3)"});
    EXPECT_EQ(items(c), (std::vector<double>{3, 7}));

    auto b = vec<double>({1, 1});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(a.multv(b, b)); }),
              std::vector<std::string>{"Matrix multiplication {C = A*B}:  C == B"});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(a.mult_tr(b, b)); }),
              std::vector<std::string>{"Matrix multiplication {C = [A^T]*B}:  C == B"});
    EXPECT_EQ(items(b), (std::vector<double>{1, 1}));
}

TEST(DenseMatrixArith, NumbersRowsAndColumns) {
    auto m = make<double>(2, 3, {1, 2, 3, 4, 5, 6});
    // Division of the whole matrix by 0 is skipped, unlike that of a single row below.
    m.div_num(0);
    EXPECT_EQ(items(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // A true division per item, not a multiplication by the reciprocal.
    const double five = 5;
    // Guards the premise: if both ways gave the same double, the next check could not tell them
    // apart.
    ASSERT_NE(five / 3, five * (1.0 / 3));
    EXPECT_EQ(make<double>(1, 1, {5}).div_num_new(3).get(0, 0), five / 3);
    EXPECT_EQ(items(m.add_num_new(1)), (std::vector<double>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(items(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    auto z = make<double>(2, 2, {0, 1, 2, 3});
    // Only row 0 is divided: 0 / 0 is NaN, 1 / 0 is infinity, and row 1 stays.
    EXPECT_TRUE(z.div_value_row(0, 0));
    EXPECT_TRUE(std::isnan(z.get(0, 0)));
    EXPECT_TRUE(std::isinf(z.get(0, 1)));
    EXPECT_EQ(z.get(1, 0), 2);
    EXPECT_FALSE(z.add_value_row(2, 1));
    EXPECT_TRUE(z.mul_value_col(1, 10));
    EXPECT_EQ(z.get(1, 1), 30);
    EXPECT_FALSE(z.sub_value_col(2, 1));

    auto s = mat_t<double>(2, 3, 0.0);
    // The arguments are the starting row and column. From (1, 2) only the 7 fits; 8 and 9 fall
    // past the row's end and are dropped, and the call still succeeds.
    EXPECT_TRUE(s.set_values_row(1, 2, vec<double>({7, 8, 9})));
    EXPECT_EQ(items(s), (std::vector<double>{0, 0, 0, 0, 0, 7}));
    EXPECT_TRUE(s.add_values_row(0, 0, vec<double>({1, 2})));
    EXPECT_EQ(items(s), (std::vector<double>{1, 2, 0, 0, 0, 7}));
    // Goes down column 2 from row 0: 0 - 1 = -1 and 7 - 1 = 6, with the third value dropped.
    EXPECT_TRUE(s.sub_values_col(0, 2, vec<double>({1, 1, 1})));
    EXPECT_EQ(items(s), (std::vector<double>{1, 2, -1, 0, 0, 6}));
    EXPECT_TRUE(s.set_values_col(1, 0, vec<double>({5, 5})));
    EXPECT_EQ(items(s), (std::vector<double>{1, 2, -1, 5, 0, 6}));
    // A start outside the matrix fails, whereas an empty vector at a valid start succeeds and
    // changes nothing.
    EXPECT_FALSE(s.add_values_col(0, 3, vec<double>({1})));
    EXPECT_FALSE(s.mul_values_row(2, 0, vec<double>({1})));
    EXPECT_TRUE(s.div_values_row(0, 1, vec_t<double>()));
    EXPECT_EQ(items(s), (std::vector<double>{1, 2, -1, 5, 0, 6}));
}

}  // namespace
