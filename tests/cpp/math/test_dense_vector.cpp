/*
 * Checks the dense vector template on short literal lists, mostly by comparing the whole content
 * after a call. The cases fix the text form, operands that differ in length or are the same
 * object, the order of summing, the near-zero tolerances, the searches, division and changes of
 * size. Tests whose expected bits depend on the precision name float or double, and the division
 * test runs for both through a typed fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math/dense_vector.h"

namespace {

using bh::math::npos;
using bh::math::vec_t;

template <typename T>
vec_t<T> make(std::initializer_list<T> items) {
    vec_t<T> v;
    v.set_data(std::vector<T>(items));
    return v;
}

template <typename T>
std::vector<T> items(const vec_t<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

// The fixture holds no state; it only carries the item type, which the test body reads as
// TypeParam.
template <typename T>
class DenseVectorTyped : public ::testing::Test {};
using ItemTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DenseVectorTyped, ItemTypes);

TEST(DenseVector, ToStringForms) {
    EXPECT_EQ(vec_t<double>().to_string(), "{empty}");
    EXPECT_EQ(vec_t<double>().to_string(",", 2), "{empty}");
    // The second argument counts significant digits, not decimals: 3.14 becomes 3.1, and 2 stays
    // without trailing zeros.
    EXPECT_EQ(make<double>({3.14}).to_string(", ", 2), "3.1");
    EXPECT_EQ(make<double>({3.14, 2}).to_string(", ", 2), "3.1, 2");
    EXPECT_EQ(make<double>({1, 2.5, 3}).to_string(), "1 2.5 3");
    // The delimiter is literal text.
    EXPECT_EQ(make<double>({1, 2}).to_string("%d"), "1%d2");
    // Passed through a format string, this delimiter would lose a percent sign or read an argument
    // that is not there.
    EXPECT_EQ(make<double>({1, 2, 3}).to_string("%s%%"), "1%s%%2%s%%3");
    EXPECT_EQ(make<double>({1, 2}).to_string(nullptr), "12");
    // Float items are printed as double values.
    EXPECT_EQ(make<float>({0.1f}).to_string(" ", 10), "0.1000000015");

    // Delimiter cut to 42 - length("%.5g") = 38 characters.
    const std::string long_delim(60, '-');
    EXPECT_EQ(make<double>({1, 2}).to_string(long_delim.c_str()), "1" + std::string(38, '-') + "2");
    // A chunk of number and delimiter is cut to 42 characters.
    EXPECT_EQ(make<double>({1.0 / 3.0}).to_string(" ", 60).size(), 42u);
    // A digit count above the range of a 32-bit int gives the same text as 60 digits.
    EXPECT_EQ(make<double>({1.0 / 3.0}).to_string(" ", 4000000000u), make<double>({1.0 / 3.0}).to_string(" ", 60));
    const std::string chunk = make<double>({1.0 / 3.0, 1}).to_string("ab", 50);
    // The 50 digits alone overfill the first chunk, so its delimiter is cut away entirely; the one
    // extra character is the last item.
    EXPECT_EQ(chunk.size(), 42u + 1u);
    EXPECT_EQ(chunk.substr(0, 2), "0.");
    EXPECT_EQ(chunk.back(), '1');
}

TEST(DenseVector, LengthMismatchUsesCommonLength) {
    const auto a = make<double>({1, 2, 3});
    const auto b = make<double>({4, 5, 6, 7, 8});
    // A new vector has the common length, whichever operand is longer: three items both times.
    EXPECT_EQ(items(a.add_new(b)), (std::vector<double>{5, 7, 9}));
    EXPECT_EQ(items(b.sub_new(a)), (std::vector<double>{3, 3, 3}));

    auto c = a;
    c.add(b);  // longer argument: only this vector's items change
    EXPECT_EQ(items(c), (std::vector<double>{5, 7, 9}));
    auto d = b;
    d.mul_by_item(a);  // shorter argument: the tail stays
    EXPECT_EQ(items(d), (std::vector<double>{4, 10, 18, 7, 8}));

    // Only the common part counts: 1*4 + 2*5 = 14. With an empty operand the sum is 0.
    EXPECT_EQ(make<double>({1, 2, 3}).dot(make<double>({4, 5})), 14);
    EXPECT_EQ(vec_t<double>().dot(make<double>({4, 5})), 0);
    EXPECT_FALSE(make<double>({1, 2}).is_equal(make<double>({1, 2, 3})));
}

TEST(DenseVector, AliasedOperandsActAsCopies) {
    auto v = make<double>({1, 2, 3});
    v.add(v);
    EXPECT_EQ(items(v), (std::vector<double>{2, 4, 6}));
    // Growing may move the storage that the argument also refers to, so the items appended must be
    // those from before the call.
    v.insert_to_end(v);
    EXPECT_EQ(items(v), (std::vector<double>{2, 4, 6, 2, 4, 6}));
    EXPECT_TRUE(v.fill_from(v));
    v.assign_from(v);
    EXPECT_EQ(v.size(), 6u);
    EXPECT_EQ(v.dot(v), 2 * (4 + 16 + 36));
}

TEST(DenseVector, ReductionsKeepIndexOrder) {
    // 1e16 + 1 rounds back to 1e16 before -1e16 is added.
    EXPECT_EQ(make<double>({1e16, 1, -1e16}).dot(make<double>({1, 1, 1})), 0.0);
    // Float accumulates in float: 1 + 2^-24 stays 1.
    const float t = std::ldexp(1.0f, -24);
    // Each 2^-24 is rounded away in turn; a sum kept in double would give 1 + 2^-23, a different
    // float.
    EXPECT_EQ(make<float>({1, t, t}).dot(make<float>({1, 1, 1})), 1.0f);
}

TEST(DenseVector, ToleranceTests) {
    // 2^-51 is twice the double epsilon, so 1 + e and 1 - e are exact and the bound itself can be
    // tested, not a rounded neighbour.
    const double e = std::ldexp(1.0, -51);
    const double nan = std::nan("");
    // Inclusive bounds; NaN fails every test.
    EXPECT_EQ(make<double>({e, -e, 2 * e, nan}).get_nonzero_item_count(), 2u);
    EXPECT_EQ(make<double>({1 + e, 1 - e, 1 + 2 * e, nan}).calc_1_item_count(), 2u);
    EXPECT_TRUE(make<double>({e, -e}).is_all_zero());
    EXPECT_FALSE(make<double>({0, nan}).is_all_zero());
    EXPECT_TRUE(make<double>({0, 1}).is_equal(make<double>({1e-17, 1})));
    EXPECT_TRUE(make<double>({1}).is_equal(make<double>({1 + e})));
    EXPECT_FALSE(make<double>({1}).is_equal(make<double>({1 + 4 * e})));
    EXPECT_FALSE(make<double>({nan}).is_equal(make<double>({nan})));
    EXPECT_FALSE(vec_t<double>().is_equal(vec_t<double>()));

    // 3e-16 is below 2^-51, about 4.4e-16, and is skipped, which leaves 2 + 1. The next line skips
    // all three of its items.
    EXPECT_EQ(make<double>({-2, 3e-16, 1}).sum_abs_items(), 3);
    EXPECT_EQ(make<double>({1e-17, -3e-16, 2e-16}).sum_items(), 0);
    EXPECT_EQ(make<double>({-2, 3, 0, -1}).sum_positive_items(), 3);
    EXPECT_EQ(make<double>({-2, 3, 0, -1}).sum_negative_items(), -3);

    // 2^-22 is twice the float epsilon, so the tolerance follows the item type; the item on the
    // bound counts as zero.
    const float ef = std::ldexp(1.0f, -22);
    EXPECT_EQ(make<float>({ef, 2 * ef}).get_nonzero_item_count(), 1u);

    // Integer test: fractional part within 2^-52 of 0 or 1; infinity passes.
    EXPECT_EQ(make<double>({1, 2.5, -3}).calc_integer_item_count(), 2u);
    // The first item lies exactly on the bound and passes with infinity; NaN and 0.5 fail.
    EXPECT_EQ(make<double>({1 + std::ldexp(1.0, -52), INFINITY, nan, 0.5}).calc_integer_item_count(), 2u);
    // With no item to fail the test, an empty vector passes.
    EXPECT_TRUE(vec_t<double>().are_all_items_integers());
    EXPECT_FALSE(make<double>({1, nan}).are_all_items_integers());
}

TEST(DenseVector, Searches) {
    const double big = 1.7976931348623157e308;
    const double nan = std::nan("");
    // Equal items resolve to the lowest index, in find_min and find_max alike.
    EXPECT_EQ(make<double>({3, 1, 1}).find_min(), std::make_pair(1.0, size_t(1)));
    EXPECT_EQ(make<double>({3, 1, 3}).find_max(), std::make_pair(3.0, size_t(0)));
    EXPECT_EQ(make<double>({nan, 2, 1}).find_min(), std::make_pair(1.0, size_t(2)));
    // The value returned is the magnitude, 5 for the item -5, so the sign has to be read from the
    // item at the index.
    EXPECT_EQ(make<double>({-5, 3, 5}).find_abs_max(), std::make_pair(5.0, size_t(0)));
    EXPECT_EQ(make<double>({-5, 3, -3}).find_abs_min(), std::make_pair(3.0, size_t(1)));
    EXPECT_EQ(vec_t<double>().find_max(), std::make_pair(-big, npos));
    EXPECT_EQ(vec_t<double>().find_abs_min(), std::make_pair(big, npos));
    EXPECT_EQ(make<double>({nan}).find_min(), std::make_pair(big, npos));

    double lo = 0, hi = 0;
    // A failed search still overwrites both outputs with the opposite limits, so callers must look
    // at the result before using them.
    EXPECT_FALSE(vec_t<double>().find_min_max(lo, hi));
    EXPECT_EQ(lo, big);
    EXPECT_EQ(hi, -big);
    EXPECT_FALSE(make<double>({nan}).find_min_max(lo, hi));
    EXPECT_TRUE(make<double>({2, -1, 7}).find_min_max(lo, hi));
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 7);
}

TYPED_TEST(DenseVectorTyped, DivisionAndNormalisation) {
    using T = TypeParam;
    auto v = make<T>({1, 2});
    v.div_num(T(1e-17));  // within the zero tolerance: unchanged
    EXPECT_EQ(items(v), (std::vector<T>{1, 2}));
    v.div_num(4);
    EXPECT_EQ(items(v), (std::vector<T>{T(0.25), T(0.5)}));

    // Division multiplies by the reciprocal made in double precision.
    const T x = 5;
    // The reciprocal is rounded to the item type before the product, so for float this differs
    // from dividing in float and the exact comparison needs the same steps.
    const T r = static_cast<T>(1.0 / 3.0);
    EXPECT_EQ(make<T>({x}).div_num_new(3).get(0), x * r);

    auto z = make<T>({0, 0});
    // A zero vector has no direction and stays as it is, with no NaN from a division by its
    // length.
    z.normalize();
    EXPECT_EQ(items(z), (std::vector<T>{0, 0}));
    auto u = make<T>({0, 1});
    u.normalize();
    EXPECT_EQ(items(u), (std::vector<T>{0, 1}));
    auto n = make<T>({3, 4});
    n.normalize();
    const T fifth = static_cast<T>(1.0 / 5.0);
    EXPECT_EQ(items(n), (std::vector<T>{T(3) * fifth, T(4) * fifth}));
    EXPECT_TRUE(n.is_normalized());
    EXPECT_FALSE(vec_t<T>().is_normalized());

    EXPECT_EQ(vec_t<T>().length(), 0);
    EXPECT_EQ(make<T>({3, 4}).length(), 5);
    // A sum of squares that is not above 0 (a NaN among the items) gives 0.
    EXPECT_EQ(make<T>({1, std::numeric_limits<T>::quiet_NaN()}).length(), 0);

    auto m = make<T>({0, -2});
    m.minus();
    // 0 becomes -0.0, so the sign is flipped; subtracting from 0 would give +0.0.
    EXPECT_TRUE(std::signbit(m.get(0)));
    EXPECT_EQ(m.get(1), 2);
    const auto d = make<T>({1, 0}).div_by_item_new(make<T>({0, 0}));
    // Item-wise division does not skip zero divisors as div_num does: 1 / 0 is infinity and 0 / 0
    // is NaN.
    EXPECT_TRUE(std::isinf(d.get(0)));
    EXPECT_TRUE(std::isnan(d.get(1)));
}

TEST(DenseVector, StructureChanges) {
    auto v = make<double>({1});
    v.expand(2, 7);
    EXPECT_EQ(items(v), (std::vector<double>{1, 7, 7}));
    v.expand(0, 9);
    EXPECT_EQ(v.size(), 3u);

    auto a = make<double>({1, 2});
    // With two arguments these are position and value; with three, position, count and value.
    a.insert_at(0, 9);
    EXPECT_EQ(items(a), (std::vector<double>{9, 1, 2}));
    auto b = make<double>({1, 2});
    b.insert_at(1, 2, 0);
    EXPECT_EQ(items(b), (std::vector<double>{1, 0, 0, 2}));
    // A position equal to the size is valid and appends.
    b.insert_at(4, 1, 5);
    EXPECT_EQ(items(b), (std::vector<double>{1, 0, 0, 2, 5}));

    auto f = make<double>({1, 2, 3});
    // A source longer than the vector is refused whole; a shorter one overwrites the front and
    // leaves the rest.
    EXPECT_FALSE(f.fill_from(make<double>({4, 5, 6, 7})));
    EXPECT_EQ(items(f), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(f.fill_from(make<double>({8})));
    EXPECT_EQ(items(f), (std::vector<double>{8, 2, 3}));

    EXPECT_EQ(items(make<double>({1, 2, 3, 4}).get_part(1, 2)), (std::vector<double>{2, 3}));
    // A count of 0 gives an empty part even when the start lies past the end.
    EXPECT_TRUE(make<double>({1}).get_part(7, 0).is_empty());
    auto s = make<double>({1, 2, 3, 4});
    // Source and target are the same vector: items 2 and 3 are copied over items 0 and 1.
    s.set_data_part(0, 2, s, 2);
    EXPECT_EQ(items(s), (std::vector<double>{3, 4, 3, 4}));

    auto c = make<double>({1, 2, 3});
    // clear(false) drops the items but keeps the storage for reuse; clear(true) also releases it,
    // after which the data pointer is null.
    c.clear(false);
    EXPECT_TRUE(c.is_empty());
    EXPECT_GE(c.capacity(), 3u);
    c.clear(true);
    EXPECT_EQ(c.capacity(), 0u);
    EXPECT_EQ(c.get_data(), nullptr);

    auto g = make<double>({-1, 2});
    // -0.0 compares equal to 0, so a shortcut that fills with plain zeros would lose the sign
    // checked here.
    g.set_value_to_all(-0.0);
    EXPECT_TRUE(std::signbit(g.get(1)));
    g.fill_all_ones();
    EXPECT_EQ(items(g), (std::vector<double>{1, 1}));
    g.fill_all_zeros();
    EXPECT_FALSE(std::signbit(g.get(0)));
    EXPECT_EQ(g.get(0), 0);
}

}  // namespace
