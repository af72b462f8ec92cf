/*
 * Checks the sparse vector against hand-worked values and against dense reference sums. Helpers
 * build a vector from index/value pairs, then turn the result back into pairs or a plain
 * std::vector, so expectations compare exact values, order and length with no tolerance of their
 * own. Tests on single cells and sizes come first, followed by reductions, sums, products and text
 * output. Two randomized tests repeat the merging sums on many inputs and also check the
 * structure: strictly rising indices and no stored zeros left by a cancellation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "math/sparse_vector.h"

namespace {

using bh::math::sparse_vector_t;
using bh::math::vec_t;

// Expected cells as (index, value) pairs. They compare with plain ==, so a list that differs in
// order or in the last bit of a value does not match.
template <typename T>
using cells_t = std::vector<std::pair<size_t, T>>;

// Builds a vector through set_cell without growing. Indices must therefore lie below full_size and
// values outside the zero tolerance; otherwise set_cell answers false and the expectation fails,
// printing the index. A NaN value is accepted.
template <typename T>
sparse_vector_t<T> make(size_t full_size, const cells_t<T>& cells) {
    sparse_vector_t<T> v;
    // The full size has to come first: a new vector has full size 0, and with grow off set_cell
    // would refuse all indices.
    v.set_full_size(full_size);
    for (const auto& [i, x] : cells) EXPECT_TRUE(v.set_cell(i, x, false)) << i;
    return v;
}

// Copies the cells in stored order without sorting them, so a comparison with an expected list
// also checks the index order.
template <typename T>
cells_t<T> cells_of(const sparse_vector_t<T>& v) {
    cells_t<T> out;
    for (const auto& c : v.get_cells()) out.emplace_back(c.idx, c.value);
    return out;
}

// Callers that pass a braced list must name the type, as in dense<double>({1, 2}), because T
// cannot be deduced from braces; a std::vector argument needs no such help.
template <typename T>
vec_t<T> dense(std::vector<T> values) {
    vec_t<T> v;
    v.set_data(values);
    return v;
}

// The copy has the length of v, so comparing it with an expected list also catches a wrong size.
template <typename T>
std::vector<T> items(const vec_t<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

// Scales by 1e-10 until the values underflow (a factor near 0 would clear).
template <typename T>
void scale_to_underflow(sparse_vector_t<T>& v) {
    // Forty steps multiply by 1e-400 in total, far below the smallest positive float or double, so
    // a start value like 1.0 ends as exactly 0. The cell itself stays, which gives the tests a
    // stored zero that set_cell would not create. A NaN stays NaN.
    for (int i = 0; i < 40; ++i) v.mul_num(T(1e-10));
}

template <typename T>
class SparseVectorTyped : public ::testing::Test {};
using ItemTypes = ::testing::Types<float, double>;
// Runs the typed tests once with float and once with double; their input values are chosen so that
// the expected results hold in both.
TYPED_TEST_SUITE(SparseVectorTyped, ItemTypes);

TEST(SparseVector, SetCellRules) {
    sparse_vector_t<double> v;
    EXPECT_EQ(v.get_full_size(), 0u);
    EXPECT_GE(v.get_cells().capacity(), 16u);
    EXPECT_TRUE(v.is_empty());

    v.set_full_size(3);
    // A zero value with grow raises the full size before the zero test.
    EXPECT_FALSE(v.set_cell(7, 0.0, true));
    EXPECT_EQ(v.get_full_size(), 8u);
    EXPECT_EQ(v.get_cell_count(), 0u);

    // Shrinking from 8 to 5 makes index 5 the first one outside. Without grow it is refused; with
    // grow the full size becomes index + 1, so 6.
    v.set_full_size(5);
    EXPECT_FALSE(v.set_cell(5, 2.5, false));
    EXPECT_EQ(v.get_cell_count(), 0u);
    EXPECT_TRUE(v.set_cell(5, 2.5, true));
    EXPECT_EQ(v.get_full_size(), 6u);

    // Insertions keep the index order; an existing cell is overwritten.
    EXPECT_TRUE(v.set_cell(1, 1.0, false));
    EXPECT_TRUE(v.set_cell(3, 3.0, false));
    EXPECT_TRUE(v.set_cell(0, -1.0, false));
    EXPECT_TRUE(v.set_cell(3, 4.0, false));
    EXPECT_EQ(cells_of(v), (cells_t<double>{{0, -1.0}, {1, 1.0}, {3, 4.0}, {5, 2.5}}));

    // A value within 2^-51 deletes; without a cell the answer is false.
    EXPECT_TRUE(v.set_cell(1, 4e-16, false));
    // The tolerance applies to the magnitude, so a small negative value counts as zero too; 2^-51
    // is about 4.44e-16.
    EXPECT_FALSE(v.set_cell(2, -4e-16, false));
    EXPECT_TRUE(v.set_cell(2, 5e-16, false));  // just outside the tolerance
    EXPECT_EQ(cells_of(v), (cells_t<double>{{0, -1.0}, {2, 5e-16}, {3, 4.0}, {5, 2.5}}));

    EXPECT_EQ(v.get(3), 4.0);
    EXPECT_EQ(v.get(4), 0.0);
    // Reading past the full size is allowed and gives 0, the same answer as for an index inside it
    // that has no cell.
    EXPECT_EQ(v.get(100), 0.0);
    EXPECT_EQ(v.get_cell(3), std::make_pair(true, 4.0));
    EXPECT_EQ(v.get_cell(4), std::make_pair(false, 0.0));
    // Index 6 equals the full size, the first position outside; get_cell reports it as not found.
    EXPECT_EQ(v.get_cell(6), std::make_pair(false, 0.0));
}

TEST(SparseVector, FloatToleranceIsWider) {
    // The gap between 1.0f and the next float above it, so the values below lie exactly one, two
    // and three steps away from 1.
    const float ulp_at_1 = std::ldexp(1.0f, -23);
    sparse_vector_t<float> v;
    EXPECT_FALSE(v.set_cell(0, 2e-7f, true));  // within 2^-22
    EXPECT_TRUE(v.set_cell(0, 3e-7f, true));
    EXPECT_TRUE(v.set_cell(1, 1.0f + 2 * ulp_at_1, true));  // 2^-22 from 1: near one, not integral
    EXPECT_TRUE(v.set_cell(2, 1.0f + ulp_at_1, true));      // 2^-23 from 1: both
    EXPECT_TRUE(v.set_cell(3, 1.0f + 3 * ulp_at_1, true));  // neither
    // Cells 1 and 2 count. The distance of cell 1 is exactly 2^-22, so the bound itself still
    // belongs to the tolerance.
    EXPECT_EQ(v.get_1_cell_count(), 2u);
    // The integer test is narrower than the test for one: cell 2 passes at 2^-23, cell 1 fails at
    // 2^-22.
    EXPECT_EQ(v.get_integer_cell_count(), 1u);
}

TEST(SparseVector, SizeDeleteAndClear) {
    auto v = make<double>(6, {{1, 1.0}, {3, 3.0}, {4, 4.0}});
    // Cells 3 and 4 now lie outside and are dropped. Growing to 10 afterwards must not bring them
    // back, hence the count of 1 below.
    v.set_full_size(3);
    EXPECT_EQ(cells_of(v), (cells_t<double>{{1, 1.0}}));
    EXPECT_EQ(v.get_full_size(), 3u);
    v.set_full_size(10);
    EXPECT_EQ(v.get_cell_count(), 1u);

    EXPECT_FALSE(v.delete_cell(2));
    EXPECT_TRUE(v.delete_cell(1));
    EXPECT_EQ(v.get_cell_count(), 0u);
    EXPECT_TRUE(v.is_empty());

    auto w = make<double>(4, {{0, 2.0}, {2, 3.0}});
    // The flag decides whether the full size is reset as well: false keeps 4, true sets it to 0.
    // The cells go in both cases.
    w.clear(false);
    EXPECT_EQ(w.get_full_size(), 4u);
    EXPECT_TRUE(w.is_empty());
    w.set_cell(1, 1.0, false);
    w.clear(true);
    EXPECT_EQ(w.get_full_size(), 0u);
    EXPECT_EQ(w.get_cell_count(), 0u);

    // Scaling does not test again; delete_zero_cells removes what came near 0.
    auto z = make<double>(4, {{0, 1.0}, {1, 2.0}, {3, 1e-3}});
    EXPECT_FALSE(z.delete_zero_cells());
    // The values become 1e-14, 2e-14 and 1e-17. Just the last is within 2^-51, so
    // delete_zero_cells removes index 3 and keeps 0 and 1.
    z.mul_num(1e-14);
    EXPECT_EQ(z.get_cell_count(), 3u);
    EXPECT_TRUE(z.delete_zero_cells());
    EXPECT_EQ(z.get_cell_count(), 2u);
    EXPECT_EQ(z.get_cells()[1].idx, 1u);
}

TEST(SparseVector, MulCellValue) {
    auto v = make<double>(4, {{1, 2.0}, {3, 5.0}});
    EXPECT_TRUE(v.mul_cell_value(1, 1.5));
    EXPECT_EQ(v.get(1), 3.0);
    EXPECT_FALSE(v.mul_cell_value(2, 2.0));  // no cell
    EXPECT_FALSE(v.mul_cell_value(4, 2.0));  // beyond the full size
    EXPECT_TRUE(v.mul_cell_value(3, 0.0));   // the zero product deletes
    EXPECT_EQ(cells_of(v), (cells_t<double>{{1, 3.0}}));
}

TYPED_TEST(SparseVectorTyped, DenseConversions) {
    using T = TypeParam;
    // The last item is within the zero tolerance of both types, so it gets no cell but still
    // counts towards the full size of 5.
    const auto d = dense<T>({0, 1.5, 0, -2, T(1e-30)});
    const sparse_vector_t<T> v(d);
    EXPECT_EQ(v.get_full_size(), 5u);
    EXPECT_EQ(cells_of(v), (cells_t<T>{{1, T(1.5)}, {3, T(-2)}}));

    // Starts with a larger full size and a cell at 8 to show that set_data replaces the old
    // contents, size included, instead of merging.
    sparse_vector_t<T> w = make<T>(9, {{8, T(7)}});
    w.set_data(d);
    EXPECT_EQ(cells_of(w), cells_of(v));
    EXPECT_EQ(w.get_full_size(), 5u);

    // Too short and filled with 9, so the check below shows that the output is resized to 5 and
    // that positions without a cell are written as 0.
    vec_t<T> out(3, T(9));
    EXPECT_TRUE(v.get_full_sp_vector(out));
    EXPECT_EQ(items(out), (std::vector<T>{0, T(1.5), 0, T(-2), 0}));
    // No cells: the dense vector is emptied.
    sparse_vector_t<T> empty;
    empty.set_full_size(4);
    EXPECT_FALSE(empty.get_full_sp_vector(out));
    EXPECT_TRUE(out.is_empty());
}

TEST(SparseVector, CountsAndTests) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first value is 1 + 2^-52, the next double after 1, and counts both as a one and as an
    // integer.
    auto v = make<double>(8, {{0, 1.0000000000000002}, {1, -1.0}, {2, 2.5}, {3, 3.0}, {4, nan}});
    EXPECT_EQ(v.get_1_cell_count(), 1u);        // not -1
    EXPECT_EQ(v.get_nonzero_cell_count(), 5u);  // a NaN is not zero
    EXPECT_EQ(v.get_integer_cell_count(), 3u);  // 1.0000000000000002, -1, 3; not 2.5 nor NaN
    EXPECT_FALSE(v.are_all_cells_integers());
    // With no cells there is nothing to contradict the test, so the answer is true.
    EXPECT_TRUE(sparse_vector_t<double>().are_all_cells_integers());
    EXPECT_TRUE(make<double>(3, {{0, 2.0}, {2, -7.0}}).are_all_cells_integers());
}

TEST(SparseVector, Equality) {
    struct eq_case {
        sparse_vector_t<double> a, b;
        bool equal;
    };
    // 2.0 + 4e-16 rounds to the next double, 2 + 2^-51, so that row sits exactly on the tolerance
    // and is equal. 2.0 + 1e-15 rounds to two steps, about 8.9e-16 away, and is not.
    const eq_case cases[] = {
        {make<double>(4, {}), make<double>(4, {}), true},
        {make<double>(4, {}), make<double>(5, {}), false},
        {make<double>(4, {{1, 2.0}}), make<double>(4, {}), false},
        {make<double>(4, {{1, 2.0}}), make<double>(4, {{1, 2.0 + 4e-16}}), true},
        {make<double>(4, {{1, 2.0}}), make<double>(4, {{1, 2.0 + 1e-15}}), false},
        {make<double>(4, {{1, 2.0}}), make<double>(4, {{2, 2.0}}), false},
        {make<double>(4, {{1, 2.0}}), make<double>(4, {{1, 2.0}, {2, 1.0}}), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].a.is_equal(cases[i].b), cases[i].equal);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto n = make<double>(2, {{0, nan}});
    // Comparing a vector with itself must still look at the values: a shortcut on the same address
    // would answer true here.
    EXPECT_FALSE(n.is_equal(n));
}

TYPED_TEST(SparseVectorTyped, Reductions) {
    using T = TypeParam;
    // These values and their squares are exact in binary, so exact comparison works for float as
    // well: 9 + 16 + 0.25 = 25.25.
    const auto v = make<T>(6, {{0, T(3)}, {2, T(-4)}, {5, T(0.5)}});
    EXPECT_EQ(v.sum_items(), T(-0.5));
    EXPECT_EQ(v.sum_abs_items(), T(7.5));
    EXPECT_EQ(v.sum_positive_items(), T(3.5));
    EXPECT_EQ(v.sum_negative_items(), T(-4));
    EXPECT_EQ(v.length_sq(), T(25.25));
    EXPECT_EQ(v.length(), static_cast<T>(std::sqrt(25.25)));
    EXPECT_EQ(sparse_vector_t<T>().length(), T(0));

    const auto w = make<T>(6, {{1, T(10)}, {2, T(2)}, {5, T(4)}});
    // Indices 2 and 5 occur in both vectors: -4 * 2 + 0.5 * 4 = -6. Cells 0 and 1 have no partner
    // and add nothing.
    EXPECT_EQ(v.dot(w), T(-8 + 2));
    // Index 2 has a cell on both sides, so a nonzero result here would mean the size check was
    // lost.
    EXPECT_EQ(v.dot(make<T>(7, {{2, T(1)}})), T(0));  // full sizes differ
    EXPECT_EQ(sparse_vector_t<T>().dot(sparse_vector_t<T>()), T(0));

    EXPECT_EQ(v.dot_dense(dense<T>({1, 1, 2, 1, 1, 4})), T(3 - 8 + 2));
    EXPECT_EQ(v.dot_dense(dense<T>({1, 1, 2})), T(0));
}

TEST(SparseVector, FloatSumsStayInFloat) {
    // 2^24 + 1 + 1 in float rounds at each step; in double it would not.
    const auto v = make<float>(3, {{0, 16777216.0f}, {1, 1.0f}, {2, 1.0f}});
    // A double accumulator would reach 16777218, which float can hold, so the difference would
    // survive the conversion back.
    EXPECT_EQ(v.sum_items(), 16777216.0f);
}

TEST(SparseVector, ScalarOperations) {
    auto v = make<double>(5, {{1, 2.0}, {4, -8.0}});
    EXPECT_EQ(cells_of(v.mul_num_new(0.5)), (cells_t<double>{{1, 1.0}, {4, -4.0}}));
    EXPECT_EQ(cells_of(v), (cells_t<double>{{1, 2.0}, {4, -8.0}}));
    EXPECT_EQ(cells_of(v.div_num_new(4.0)), (cells_t<double>{{1, 0.5}, {4, -2.0}}));

    // Both products, 2e-17 and -8e-17, are within the tolerance. The result has no cells but keeps
    // the full size.
    auto zeroed = v.mul_num_new(1e-17);
    EXPECT_EQ(zeroed.get_cell_count(), 0u);
    EXPECT_EQ(zeroed.get_full_size(), 5u);

    // Dividing by zero leaves the vector unchanged; no infinities are stored.
    v.div_num(0.0);
    EXPECT_EQ(cells_of(v), (cells_t<double>{{1, 2.0}, {4, -8.0}}));
    v.div_num(1e300);  // 1/x is within the zero tolerance
    EXPECT_EQ(v.get_cell_count(), 0u);
    EXPECT_EQ(v.get_full_size(), 5u);

    auto m = make<double>(3, {{0, 1.5}, {2, -2.0}});
    const auto neg = m.minus_new();
    EXPECT_EQ(cells_of(neg), (cells_t<double>{{0, -1.5}, {2, 2.0}}));
    m.minus().minus();
    EXPECT_EQ(cells_of(m), (cells_t<double>{{0, 1.5}, {2, -2.0}}));
    // Sign flip, not a product: a zero that scaling left behind becomes -0.
    auto z = make<double>(2, {{0, 1.0}});
    scale_to_underflow(z);
    ASSERT_EQ(z.get_cell_count(), 1u);
    z.minus();
    // -0.0 == 0.0 is true, so the sign bit has to be read directly. Negating as 0 - x would give
    // +0 and fail here.
    EXPECT_TRUE(std::signbit(z.get_cells()[0].value));
}

TEST(SparseVector, SumsMergeCells) {
    const auto a = make<double>(6, {{0, 1.0}, {2, 0.3}, {4, 4.0}});
    const auto b = make<double>(6, {{1, 10.0}, {2, -(0.1 + 0.2)}, {4, -1.0}, {5, 5.0}});
    // 0.3 - (0.1 + 0.2) is about -5.6e-17, within the tolerance: no cell.
    const cells_t<double> sum{{0, 1.0}, {1, 10.0}, {4, 3.0}, {5, 5.0}};
    EXPECT_EQ(cells_of(a.add_new(b)), sum);
    auto in_place = a;
    in_place.add(b);
    EXPECT_EQ(cells_of(in_place), sum);
    EXPECT_EQ(in_place.get_full_size(), 6u);

    // The sum at index 2 is spelled as the same additions the code performs, so that rounding
    // matches exactly. Cells found in b alone appear negated.
    const cells_t<double> diff{{0, 1.0}, {1, -10.0}, {2, 0.3 + (0.1 + 0.2)}, {4, 5.0}, {5, -5.0}};
    EXPECT_EQ(cells_of(a.sub_new(b)), diff);
    auto d = a;
    d.sub(b);
    EXPECT_EQ(cells_of(d), diff);

    // One side without cells gives the other (negated for the difference).
    const auto none = make<double>(6, {});
    EXPECT_EQ(cells_of(none.add_new(b)), cells_of(b));
    EXPECT_EQ(cells_of(none.sub_new(a)), (cells_t<double>{{0, -1.0}, {2, -0.3}, {4, -4.0}}));
    EXPECT_EQ(cells_of(a.add_new(none)), cells_of(a));
}

TEST(SparseVector, VectorsOfDifferentFullSizesDoNotCombine) {
    // The vectors share index 3, and b has a cell at 4, beyond the full size of a. A merge that
    // ignored the sizes would show up in the values or in the size.
    const auto a = make<double>(4, {{0, 1.0}, {3, 2.0}});
    const auto b = make<double>(5, {{3, 1.0}, {4, 7.0}});
    const auto none = make<double>(5, {});
    // Each sum, difference and merge into a vector without cells answers the
    // first vector unchanged.
    const std::pair<const sparse_vector_t<double>*, const sparse_vector_t<double>*> pairs[] = {
        {&a, &b}, {&b, &a}, {&a, &none}, {&none, &a}};
    for (const auto& [x, y] : pairs) {
        SCOPED_TRACE(testing::Message() << x->get_full_size() << " with " << y->get_full_size());
        for (const auto& r : {x->add_new(*y), x->sub_new(*y)}) {
            EXPECT_EQ(r.get_full_size(), x->get_full_size());
            EXPECT_EQ(cells_of(r), cells_of(*x));
        }
        auto added = *x;
        added.add(*y);
        auto subtracted = *x;
        subtracted.sub(*y);
        // Pointers avoid copying the vectors into the initializer list.
        for (const auto* r : {&added, &subtracted}) {
            EXPECT_EQ(r->get_full_size(), x->get_full_size());
            EXPECT_EQ(cells_of(*r), cells_of(*x));
        }
    }
    // At one full size a vector without cells takes the other's cells.
    auto empty = make<double>(4, {});
    empty.sub(a);
    EXPECT_EQ(cells_of(empty), (cells_t<double>{{0, -1.0}, {3, -2.0}}));
}

TEST(SparseVector, AliasedSumsActAsOnACopy) {
    auto v = make<double>(5, {{0, 1.0}, {3, -2.5}});
    // The operand is also the destination, so a merge that overwrote cells before reading them
    // would give wrong values.
    v.add(v);
    EXPECT_EQ(cells_of(v), (cells_t<double>{{0, 2.0}, {3, -5.0}}));
    // Each cell cancels to exactly 0 and must vanish, while the full size stays 5.
    v.sub(v);
    EXPECT_EQ(v.get_cell_count(), 0u);
    EXPECT_EQ(v.get_full_size(), 5u);
}

// In-place and new sums against a dense reference, with cancellations.
TEST(SparseVector, RandomSumsMatchDenseReference) {
    // The fixed seed repeats the same generator sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> value(-3, 3);
    std::uniform_int_distribution<size_t> size(1, 24);
    for (int round = 0; round < 400; ++round) {
        // One round in four pairs vectors of (mostly) different full sizes.
        const size_t na = size(rng), nb = round % 4 == 0 ? size(rng) : na;
        std::vector<double> da(na), db(nb);
        // Multiples of 0.5 from -1.5 to 1.5 add without rounding, which permits exact comparison.
        // The small range also makes zeros and cancellations frequent.
        for (double& x : da) x = value(rng) * 0.5;
        for (double& x : db) x = value(rng) * 0.5;
        const sparse_vector_t<double> a(dense(da)), b(dense(db));
        const bool subtract = round % 2;
        // Different full sizes leave the first vector as it is.
        const size_t n = na;
        std::vector<double> expected(da);
        if (na == nb)
            for (size_t i = 0; i < nb; ++i) expected[i] += subtract ? -db[i] : db[i];

        auto in_place = a;
        if (subtract) in_place.sub(b);
        else in_place.add(b);
        const auto made = subtract ? a.sub_new(b) : a.add_new(b);
        const sparse_vector_t<double>* results[] = {&in_place, &made};
        for (const auto* r : results) {
            ASSERT_EQ(r->get_full_size(), n);
            // Equal counts mean no cell holds a zero, so positions that cancelled were removed and
            // not merely set to 0.
            ASSERT_EQ(r->get_cell_count(), r->get_nonzero_cell_count());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(r->get(i), expected[i]) << round << " " << i;
            // Strictly rising indices rule out both disorder and duplicates. Starting at 1 makes
            // the loop skip vectors with fewer than two cells.
            for (size_t k = 1; k < r->get_cell_count(); ++k)
                ASSERT_LT(r->get_cells()[k - 1].idx, r->get_cells()[k].idx);
        }
    }
}

TEST(SparseVector, FewCellsMergedIntoALongVectorMatchDenseReference) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> value(-3, 3);
    std::uniform_int_distribution<size_t> count(1, 6);
    const size_t n = 400;
    for (int round = 0; round < 300; ++round) {
        std::vector<double> da(n), db(n, 0.0);
        for (double& x : da) x = value(rng) * 0.5;
        std::uniform_int_distribution<size_t> pos(0, n - 1);
        // Positions may repeat and values may be 0, so b ends up with at most six cells here and
        // sometimes with none.
        for (size_t k = count(rng); k > 0; --k) db[pos(rng)] = value(rng) * 0.5;
        // Every third round puts a cell at the last index, so that the merge also has to handle
        // the very end of the long vector.
        if (round % 3 == 0) db[n - 1] = 1.5;
        const sparse_vector_t<double> b(dense(db));
        sparse_vector_t<double> a(dense(da));
        if (round % 2) a.sub(b);
        else a.add(b);
        ASSERT_EQ(a.get_cell_count(), a.get_nonzero_cell_count());
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(a.get(i), da[i] + (round % 2 ? -db[i] : db[i])) << round << " " << i;
        for (size_t k = 1; k < a.get_cell_count(); ++k) ASSERT_LT(a.get_cells()[k - 1].idx, a.get_cells()[k].idx);
    }
}

TYPED_TEST(SparseVectorTyped, DenseSums) {
    using T = TypeParam;
    const auto v = make<T>(4, {{0, T(1)}, {3, T(2)}});
    vec_t<T> out(2, T(9));
    // A length of 3 against a full size of 4 is refused, and the output keeps its old items and
    // its old length of 2.
    EXPECT_FALSE(v.add_new_dense(out, dense<T>({1, 2, 3})));
    EXPECT_EQ(items(out), (std::vector<T>{9, 9}));
    EXPECT_TRUE(v.add_new_dense(out, dense<T>({1, 2, 3, 4})));
    EXPECT_EQ(items(out), (std::vector<T>{2, 2, 3, 6}));
    EXPECT_FALSE(v.sub_new_dense(out, dense<T>({1})));
    EXPECT_EQ(items(out), (std::vector<T>{2, 2, 3, 6}));
    // The sparse vector is the left operand: 1 - 1, 0 - 2, 0 - 3, 2 - 4.
    EXPECT_TRUE(v.sub_new_dense(out, dense<T>({1, 2, 3, 4})));
    EXPECT_EQ(items(out), (std::vector<T>{0, -2, -3, -2}));
    // The output may be the dense operand itself.
    vec_t<T> same = dense<T>({1, 2, 3, 4});
    // Clearing or zero-filling the output before reading the operand would lose the input here.
    EXPECT_TRUE(v.add_new_dense(same, same));
    EXPECT_EQ(items(same), (std::vector<T>{2, 2, 3, 6}));
}

TEST(SparseVector, ItemProducts) {
    const auto a = make<double>(5, {{0, 2.0}, {1, 3.0}, {3, 4.0}});
    const auto b = make<double>(5, {{1, 5.0}, {2, 7.0}, {3, -1.0}});
    const auto p = a.mul_by_item_new(b);
    EXPECT_EQ(p.get_full_size(), 5u);
    EXPECT_EQ(cells_of(p), (cells_t<double>{{1, 15.0}, {3, -4.0}}));
    // Different full sizes, or a side without cells, give a vector of full size 0. This is unlike
    // the sums, which keep the first operand's size.
    for (const auto& r : {a.mul_by_item_new(make<double>(6, {{1, 1.0}})), a.mul_by_item_new(make<double>(5, {})),
                          make<double>(5, {}).mul_by_item_new(a)}) {
        EXPECT_EQ(r.get_full_size(), 0u);
        EXPECT_EQ(r.get_cell_count(), 0u);
    }

    // Index 1 has a cell, but its product 3 * 0 is zero and is left out; index 2 has a dense 9 but
    // no cell. That leaves 2 * 1 and 4 * 2.
    const auto q = a.mul_by_item_new_dense(dense<double>({1, 0, 9, 2, 3}));
    EXPECT_EQ(q.get_full_size(), 5u);
    EXPECT_EQ(cells_of(q), (cells_t<double>{{0, 2.0}, {3, 8.0}}));
    EXPECT_EQ(a.mul_by_item_new_dense(dense<double>({1, 2})).get_full_size(), 0u);
}

TEST(SparseVector, Texts) {
    const auto v = make<double>(8, {{0, 1.5}, {3, -2.0}});
    EXPECT_STREQ(v.to_string().c_str(), "cells=2; {common=8; occupancy=0.25}");
    // Occupancy is cells divided by full size, 2 / 8 above; a full size of 0 must print 0 and not
    // the NaN of 0 / 0.
    EXPECT_STREQ(sparse_vector_t<float>().to_string().c_str(), "cells=0; {common=0; occupancy=0}");
    EXPECT_EQ(v.data_with_index_to_str(), "[0] 1.500000; [3] -2.000000; ");
    EXPECT_EQ(sparse_vector_t<double>().data_with_index_to_str(), "");
    // Each listed cell is cut to 194 characters.
    const std::string big = make<double>(2, {{0, 1e300}, {1, 1.0}}).data_with_index_to_str();
    // In fixed notation 1e300 has 301 digits before the point, so the cut falls inside the number
    // and also drops its "; ". The next cell follows directly at position 194.
    EXPECT_EQ(big.size(), 194u + std::string("[1] 1.000000; ").size());
    EXPECT_EQ(big.substr(194), "[1] 1.000000; ");
    // A cell that scaling brought to exactly 0 is not listed; a NaN is.
    auto z = make<double>(3, {{0, 1.0}, {1, std::numeric_limits<double>::quiet_NaN()}});
    scale_to_underflow(z);
    EXPECT_EQ(z.data_with_index_to_str().find("[0]"), std::string::npos);
    // Checks the index alone, as the spelling of a NaN can differ between platforms.
    EXPECT_NE(z.data_with_index_to_str().find("[1] "), std::string::npos);

    std::string out = "v: ";
    // The text is appended, so the prefix must survive. A vector without cells prints {empty} even
    // though its full size is 4.
    make<double>(4, {}).full_data_to_string(out);
    EXPECT_EQ(out, "v: {empty}");
    out.clear();
    // Prints all positions, with 0 where there is no cell, separated by single spaces and with
    // none at the end.
    make<float>(4, {{1, 2.5f}, {3, -1.0f / 3.0f}}).full_data_to_string(out);
    EXPECT_EQ(out, "0 2.5 0 -0.33333");
}

}  // namespace
