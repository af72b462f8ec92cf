/*
 * Pins the memory layout, the default and constructed values and the text form of the cell types.
 * The layout checks stop the build when broken; the tests run on their own and share no state. The
 * text cases run through all the cell types, so their formatting has to agree.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "math/matrix_cell.h"

namespace {

using bh::math::matrix_cell_t;
using bh::math::sparse_cell_t;
using bh::math::sparse_mcell_t;

// The containers copy cells byte for byte: value first, then the index.
static_assert(std::is_trivially_copyable_v<sparse_cell_t<double>>);
static_assert(std::is_trivially_copyable_v<sparse_mcell_t<float>>);
static_assert(std::is_trivially_copyable_v<matrix_cell_t<double>>);
// With an 8-byte value in front, the index starts at byte 8. Putting the index first would move
// its offset to 0 and fail here.
static_assert(sizeof(sparse_cell_t<double>) == 16 && offsetof(sparse_cell_t<double>, idx) == 8);
static_assert(sizeof(sparse_mcell_t<double>) == 16 && offsetof(sparse_mcell_t<double>, row) == 8);
// Here row and column stand before the value, unlike in the sparse cells, so the value starts at
// byte 16.
static_assert(offsetof(matrix_cell_t<double>, value) == 16);

TEST(MatrixCell, DefaultAndResetMeanNoRowAndNoColumn) {
    matrix_cell_t<double> c;
    // This is 2^64 - 1. Row 0 is a real row, so 0 could not mark an unset cell.
    EXPECT_EQ(c.row, 18446744073709551615ull);
    EXPECT_EQ(c.col, 18446744073709551615ull);
    EXPECT_EQ(c.value, 0.0);

    matrix_cell_t<float> f(3, 4, 2.5f);
    EXPECT_EQ(f.row, 3u);
    EXPECT_EQ(f.col, 4u);
    EXPECT_EQ(f.value, 2.5f);
    f.reset();
    EXPECT_EQ(f.row, SIZE_MAX);
    EXPECT_EQ(f.col, SIZE_MAX);
    EXPECT_EQ(f.value, 0.0f);
}

TEST(MatrixCell, SparseCellsAndConversion) {
    sparse_cell_t<double> d;
    EXPECT_EQ(d.value, 0.0);
    // A default sparse cell holds index 0, a valid position, so its index does not tell it from a
    // filled cell.
    EXPECT_EQ(d.idx, 0u);
    sparse_mcell_t<float> m;
    EXPECT_EQ(m.value, 0.0f);
    EXPECT_EQ(m.row, 0u);

    const sparse_cell_t<double> c(7, 1.5);
    EXPECT_EQ(c.idx, 7u);
    EXPECT_EQ(c.value, 1.5);
    const sparse_mcell_t<double> from(c);
    EXPECT_EQ(from.row, 7u);
    EXPECT_EQ(from.value, 1.5);
    const sparse_mcell_t<double> direct(4, -2.0);
    EXPECT_EQ(direct.row, 4u);
    EXPECT_EQ(direct.value, -2.0);
}

TEST(MatrixCell, ValueText) {
    struct text_case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Six significant digits are expected, so -1/3 gives -0.333333, while 1e-20 prints as plain 0.
    const text_case cases[] = {
        {2.0, "2"},     {0.25, "0.25"},  {-3.0, "-3"},       {inf, "+inf"},
        {-inf, "-inf"}, {1e-20, "0"},    {1e300, "1e+300"},  {-1.0 / 3.0, "-0.333333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(sparse_cell_t<double>(0, c.value).value_to_str().c_str(), c.text);
        EXPECT_STREQ(sparse_mcell_t<double>(0, c.value).value_to_str().c_str(), c.text);
        EXPECT_STREQ(matrix_cell_t<double>(0, 0, c.value).value_to_str().c_str(), c.text);
    }
    // A float value is widened first: 0.1f keeps its float rounding.
    EXPECT_STREQ(sparse_cell_t<float>(0, 0.1f).value_to_str().c_str(), "0.1");
    EXPECT_STREQ(matrix_cell_t<float>(0, 0, 16777216.0f).value_to_str().c_str(), "16777216");
    EXPECT_STREQ(sparse_mcell_t<float>(0, -std::numeric_limits<float>::infinity()).value_to_str().c_str(), "-inf");
    // The characters are copied into a string before the temporary cell text dies at the end of
    // the statement.
    const std::string nan_text =
        matrix_cell_t<double>(0, 0, std::numeric_limits<double>::quiet_NaN()).value_to_str().c_str();
    EXPECT_NE(nan_text.find("nan"), std::string::npos);
}

}  // namespace
