/*
 * Checks a shape type of up to nine dimensions and the array type built on it. A shape turns sizes
 * into strides, and strides turn a multi-index into a position and back; the array uses that
 * position to reach its items. Refused shapes are logged and fall back to the empty default shape.
 * The array tests then cover item access, wrapping arithmetic, and copies and swaps between equal
 * and unequal shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "math/mdn_array.h"
#include "support/log_capture.h"

namespace {

using bh::bh_vector;
using bh::math::mdn_array_t;
using bh::math::mdn_dims_t;
using bh::math::mdn_shape;
using bh::testing::logged_by;

// Places behind the given sizes are filled with 1, the neutral size, so {2, 3, 4} becomes 2, 3, 4
// and six ones. The list may hold at most nine sizes.
mdn_dims_t dims(std::initializer_list<uint32_t> leading) {
    mdn_dims_t d;
    d.fill(1);
    size_t i = 0;
    for (uint32_t v : leading) d[i++] = v;
    return d;
}

// A multi-index: the leading indexes, 0 in every other place.
mdn_dims_t at(std::initializer_list<uint32_t> leading) {
    mdn_dims_t d{};
    size_t i = 0;
    for (uint32_t v : leading) d[i++] = v;
    return d;
}

std::vector<int> list(const bh_vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

TEST(MdnShape, UnifiedShapes) {
    struct row {
        mdn_dims_t sizes;
        uint64_t dimension, item_count;
        std::vector<int32_t> strides;  // leading strides, 0 behind
        std::vector<int> shape_info;
        std::string text;
    };
    // Strides run from the last dimension: for {2, 3, 4} they are 1, then 4, then 3 * 4 = 12. An
    // empty list means all ones, which still counts as one dimension with one item. A leading 0 is
    // accepted and gives no items. 65536 * 65536 = 2^32 items is still accepted, as the highest
    // position is then 2^32 - 1.
    const std::vector<row> table = {
        {dims({4}), 1, 4, {1}, {4}, "[4]"},
        {dims({2, 3, 4}), 3, 24, {12, 4, 1}, {2, 3, 4}, "[2, 3, 4]"},
        {dims({}), 1, 1, {1}, {}, "[1]"},
        {dims({0, 3}), 2, 0, {3, 1}, {}, "[0, 3]"},
        {dims({65536, 65536}), 2, uint64_t(1) << 32, {65536, 1}, {65536, 65536}, "[65536, 65536]"},
    };
    for (const auto& t : table) {
        const mdn_shape s(t.sizes);
        EXPECT_EQ(s.get_dimension(), t.dimension);
        EXPECT_EQ(s.get_item_count(), t.item_count);
        bh::math::mdn_strides_t strides{};
        for (size_t i = 0; i < t.strides.size(); ++i) strides[i] = t.strides[i];
        EXPECT_EQ(s.get_strides(), strides);
        EXPECT_EQ(list(s.get_shape_info()), t.shape_info);
        EXPECT_STREQ(s.get_shape_info_str(", "), t.text.c_str());
        EXPECT_EQ(s.get_ushape(), t.sizes);
    }
    EXPECT_EQ(mdn_shape::get_max_dimension(), 9u);
    EXPECT_EQ(list(mdn_shape(dims({2, 3, 4})).get_strides_info()), (std::vector<int>{12, 4, 1}));
    EXPECT_STREQ(mdn_shape(dims({2, 3, 4})).get_strides_info_str(","), "[12,4,1]");
    // A null separator joins the sizes with nothing between them.
    EXPECT_STREQ(mdn_shape(dims({2, 3, 4})).get_shape_info_str(nullptr), "[234]");
    const uint32_t c_sizes[9] = {3, 4, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(mdn_shape(c_sizes).is_equal(mdn_shape(dims({3, 4}))));
    EXPECT_FALSE(mdn_shape(dims({3, 4})).is_equal(mdn_shape(dims({4, 3}))));
}

TEST(MdnShape, RefusedShapes) {
    struct row {
        mdn_dims_t sizes;
        std::string message;
    };
    // A size above 1 behind a 1, or a 0 behind the first place, breaks the unified form. 65537 *
    // 65537 exceeds 2^32. {2, 65536, 32768} has just 2^32 items, but its first stride would be
    // 65536 * 32768 = 2^31, one more than a signed 32-bit stride can hold. The product of nine
    // sizes of 65535 would even wrap in 64 bits, so overflow must be noticed while multiplying.
    const std::vector<row> table = {
        {dims({3, 1, 5}), "Shape [3, 1, 5, 1, 1, 1, 1, 1, 1] is not in unified form: refused."},
        {dims({3, 0}), "Shape [3, 0, 1, 1, 1, 1, 1, 1, 1] is not in unified form: refused."},
        {dims({2, 3, 4, 1, 1, 1, 1, 1, 7}), "Shape [2, 3, 4, 1, 1, 1, 1, 1, 7] is not in unified form: refused."},
        // Positions would pass the 32-bit index arithmetic.
        {dims({65537, 65537}), "Item count of shape [65537, 65537, 1, 1, 1, 1, 1, 1, 1] overflows the index type: refused."},
        {dims({2, 65536, 32768}), "Item count of shape [2, 65536, 32768, 1, 1, 1, 1, 1, 1] overflows the index type: refused."},
        {mdn_dims_t{65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535},
         "Item count of shape [65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535] overflows the index "
         "type: refused."},
    };
    for (const auto& t : table) {
        mdn_shape s;
        EXPECT_EQ(logged_by([&] { s = mdn_shape(t.sizes); }), std::vector<std::string>{t.message});
        EXPECT_TRUE(s.is_equal(mdn_shape()));
        EXPECT_EQ(s.get_item_count(), 0u);
        // Starting at 7 shows that a failed lookup writes 0 and does not leave the old position.
        uint64_t pos = 7;
        EXPECT_FALSE(s.get_index(mdn_dims_t{}, pos));
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(mdn_array_t<double>(s).get_data().size(), 0u);
    }
}

TEST(MdnShape, PositionsAndIndexes) {
    const mdn_shape s(dims({2, 3, 4}));
    uint64_t pos = 99;
    // 1 * 12 + 2 * 4 + 3 * 1 = 23, the last of the 24 positions.
    EXPECT_TRUE(s.get_index(at({1, 2, 3}), pos));
    EXPECT_EQ(pos, 23u);
    // With the arguments in this order the position is still an output: the old 23 plays no part
    // and 0 * 12 + 1 * 4 + 0 = 4 comes out.
    EXPECT_TRUE(s.get_index(pos, mdn_dims_t{0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pos, 4u);
    EXPECT_FALSE(s.get_index(mdn_dims_t{2, 0, 0, 0, 0, 0, 0, 0, 0}, pos));
    EXPECT_EQ(pos, 0u);
    EXPECT_FALSE(s.check_indexes(mdn_dims_t{0, 0, 0, 1, 0, 0, 0, 0, 0}));  // free place holds 1

    // The way back divides by the strides: 23 = 1 * 12 + 11, 11 = 2 * 4 + 3, and 3 remains.
    EXPECT_EQ(list(s.get_indexes_info(23)), (std::vector<int>{1, 2, 3}));
    EXPECT_STREQ(s.get_indexes_str(23, ","), "[1,2,3]");
    EXPECT_STREQ(s.get_indexes_str(0, ", "), "[0, 0, 0]");
    // Position 24 is one past the end and yields an empty result, not a wrapped index.
    EXPECT_TRUE(s.get_indexes_info(24).empty());
    EXPECT_STREQ(s.get_indexes_str(24, ","), "");

    EXPECT_EQ(s.get_dim(2), 4u);
    // Place 9 lies behind the nine dimensions and reads as size 0, so even index 0 fails the check
    // there.
    EXPECT_EQ(s.get_dim(9), 0u);
    EXPECT_FALSE(s.check_dim(9, 0));
    EXPECT_TRUE(s.check_dim(2, 3));
    EXPECT_FALSE(s.check_dim(2, 4));

    const mdn_shape zero(dims({0}));
    EXPECT_EQ(zero.get_item_count(), 0u);
    EXPECT_FALSE(zero.get_index(mdn_dims_t{}, pos));
    EXPECT_TRUE(zero.get_indexes_info(0).empty());
    EXPECT_EQ(mdn_array_t<int8_t>(zero).get_by_pos(0), 0);

    // The joined text is cut to 194 characters inside the brackets.
    const std::string sep(200, 'x');
    // The size 2 uses one of the 194 characters, which leaves 193 of the 200 separator characters;
    // the 3 and the 4 are cut off.
    EXPECT_EQ(std::string(s.get_shape_info_str(sep.c_str())), "[2" + std::string(193, 'x') + "]");
}

TEST(MdnShape, CreateUinfo) {
    // Sizes are taken up to the first one that is 1 or 0. The 5 behind the 1 is dropped without a
    // refusal, so this function does not ask for the unified form.
    EXPECT_EQ(list(bh::math::create_uinfo(dims({3, 4, 1, 5}))), (std::vector<int>{3, 4}));
    EXPECT_EQ(list(bh::math::create_uinfo(dims({1, 5}))), (std::vector<int>{}));
    EXPECT_EQ(list(bh::math::create_uinfo(dims({3, 0, 4}))), (std::vector<int>{3}));
}

TEST(MdnArray, TextAndSizes) {
    const mdn_array_t<double> a(mdn_shape(dims({2, 3})));
    EXPECT_STREQ(a.to_string(),
                 "{dimension = 2, item_size = 8, item_count = 6, full_size = 48, data_size = 6}; shape = [2, 3]; "
                 "strides = [3, 1]");
    EXPECT_EQ(a.get_full_size(), 48);
    EXPECT_EQ(mdn_array_t<int8_t>::get_item_size(), 1u);
    EXPECT_EQ(mdn_array_t<int32_t>::get_item_size(), 4u);
    EXPECT_EQ(mdn_array_t<float>(mdn_shape(dims({5}))).get_full_size(), 20);
    for (double v : a.get_data()) EXPECT_EQ(v, 0.0);
}

TEST(MdnArray, ItemAccess) {
    mdn_array_t<int32_t> a(mdn_shape(dims({2, 3, 4})));
    EXPECT_TRUE(a.set(7, at({1, 2, 3})));
    EXPECT_EQ(a.get_by_pos(23), 7);
    EXPECT_EQ(a.get_by_index(1, 2, 3, 0, 0, 0, 0, 0, 0), 7);
    EXPECT_FALSE(a.set(8, at({1, 3, 0})));
    // The last dimension has size 1, so index 1 is outside it even though the other indexes are
    // fine.
    EXPECT_FALSE(a.set_by_index(8, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_TRUE(a.set_by_index(9, 0, 0, 1, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(a.get(at({0, 0, 1})), 9);
    EXPECT_EQ(a.get(at({2, 0, 0})), 0);
    EXPECT_FALSE(a.set_by_pos(1, 24));
    EXPECT_EQ(a.get_by_pos(24), 0);
    // A shortened item array is never read beyond its end.
    a.get_data().resize(10);
    EXPECT_EQ(a.get_by_pos(23), 0);
    // Position 23 is still inside the shape, but the shortened data has ten items, so the write
    // must look at the data size as well.
    EXPECT_FALSE(a.set_by_pos(1, 23));
}

TEST(MdnArray, Arithmetic) {
    mdn_array_t<int8_t> s(mdn_shape(dims({2})));
    s.set_all(100);
    s.mul(3);
    // 100 * 3 = 300 does not fit in 8 bits and wraps to 300 - 256 = 44.
    EXPECT_EQ(s.get_by_pos(1), 44);

    mdn_array_t<int32_t> w(mdn_shape(dims({2})));
    w.set_all(std::numeric_limits<int32_t>::max());
    mdn_array_t<int32_t> one(mdn_shape(dims({2})));
    one.set_all(1);
    EXPECT_TRUE(w.add(one));
    EXPECT_EQ(w.get_by_pos(0), std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(w.sub(one));
    EXPECT_EQ(w.get_by_pos(0), std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(w.add(w));  // aliased: as on a copy
    // Doubling 2^31 - 1 gives 2^32 - 2, which wraps to -2.
    EXPECT_EQ(w.get_by_pos(1), -2);

    mdn_array_t<double> a(mdn_shape(dims({2, 3})));
    mdn_array_t<double> b(mdn_shape(dims({3, 2})));
    a.set_all(1.5);
    b.set_all(2.0);
    // Both arrays hold six items, yet [2, 3] and [3, 2] are different shapes, so the sum is
    // refused and both operands stay as they were.
    EXPECT_FALSE(a.add(b));
    EXPECT_EQ(a.get_by_pos(0), 1.5);
    EXPECT_EQ(b.get_by_pos(0), 2.0);
    a.set_all(-0.0);
    // -0.0 compares equal to 0.0, so the sign bit has to be read to show that clear() really
    // writes a positive zero.
    EXPECT_TRUE(std::signbit(a.get_by_pos(5)));
    a.mul(2.5);
    a.clear();
    EXPECT_FALSE(std::signbit(a.get_by_pos(5)));
}

TEST(MdnArray, CopySwapAndEquality) {
    const mdn_shape s23(dims({2, 3}));
    mdn_array_t<double> a(s23), b(s23), c(mdn_shape(dims({6})));
    a.set_all(1);
    EXPECT_TRUE(a.copy_from(a));
    EXPECT_FALSE(c.copy_from(a));
    EXPECT_TRUE(b.copy_from(a));
    EXPECT_TRUE(a.is_equal(b));
    EXPECT_FALSE(a.is_equal(c));

    b.set_by_pos(std::nan(""), 0);
    // NaN differs from itself, so an array holding one is not equal even to itself; a shortcut for
    // identical objects would break this.
    EXPECT_FALSE(b.is_equal(b));

    // Swapping with itself is refused, whereas copy_from above accepts the array itself.
    EXPECT_FALSE(a.swap_data(a));
    // swap_data needs equal shapes, as the items move and the shapes stay; swap below takes the
    // shape along and so accepts any pair of shapes used here.
    EXPECT_FALSE(a.swap_data(c));
    EXPECT_TRUE(a.swap_data(b));
    EXPECT_TRUE(std::isnan(a.get_by_pos(0)));

    EXPECT_FALSE(a.swap(a));
    EXPECT_TRUE(a.swap(c));  // shapes travel with the items
    EXPECT_EQ(a.get_dimension(), 1u);
    EXPECT_EQ(c.get_dimension(), 2u);
    EXPECT_TRUE(std::isnan(c.get_by_pos(0)));

    mdn_array_t<int8_t> x(mdn_shape(dims({3}))), y(mdn_shape(dims({3})));
    x.set_all(-1);
    y.set_all(-1);
    EXPECT_TRUE(x.is_equal(y));
}

}  // namespace
