/*
 * Pins down the literal encodings and the translation between external and internal numbering. A
 * table checks fixed values in both directions, loops check that the dense encodings invert each
 * other, and a second test looks literals up in two small hand-made maps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sat/cdst/engine/literals.h"

namespace {

struct literal_row {
    int32_t lit;
    uint32_t index;
    uint64_t bit;
};

TEST(CdstEngineLiterals, IndexAndBitConventions) {
    // A positive literal v has index 2v and a negative one 2v + 1; the bit is the index minus 2.
    // So -7 gives 15 and 13. The last row shows that the largest int still fits an unsigned 32-bit
    // index.
    const literal_row rows[] = {
        {1, 2, 0}, {-1, 3, 1}, {2, 4, 2}, {-2, 5, 3}, {7, 14, 12}, {-7, 15, 13}, {2147483647, 4294967294u, 4294967292u},
    };
    for (const literal_row& r : rows) {
        SCOPED_TRACE(r.lit);
        EXPECT_EQ(cdst::lit_index(r.lit), r.index);
        EXPECT_EQ(cdst::index_lit(r.index), r.lit);
        EXPECT_EQ(cdst::lit_bit(r.lit), r.bit);
        EXPECT_EQ(cdst::bit_lit(r.bit), r.lit);
        EXPECT_EQ(cdst::lit_var(r.lit), r.lit < 0 ? -r.lit : r.lit);
        EXPECT_EQ(cdst::lit_sign(r.lit), r.lit < 0 ? -1 : 1);
    }
    // Both dense conventions are bijections on their ranges.
    for (uint32_t i = 2; i < 200; ++i) EXPECT_EQ(cdst::lit_index(cdst::index_lit(i)), i);
    for (uint64_t b = 0; b < 200; ++b) EXPECT_EQ(cdst::lit_bit(cdst::bit_lit(b)), b);
}

TEST(CdstEngineLiterals, InternalAndExternalLiteralsThroughTheMaps) {
    // external 1 -> internal 2, external 2 -> internal -1 (a negated
    // mapping), external 3 -> none; internal 1 -> external 2, internal 2 -> 1.
    const std::vector<int32_t> ext_to_int = {0, 2, -1, 0};
    const std::vector<int32_t> int_to_ext = {0, 2, 1};
    EXPECT_EQ(cdst::external_to_internal(1, ext_to_int), 2);
    EXPECT_EQ(cdst::external_to_internal(-1, ext_to_int), -2);
    EXPECT_EQ(cdst::external_to_internal(2, ext_to_int), -1);
    // The sign of the entry and of the literal combine: external 2 maps to -1, so -2 maps to 1.
    EXPECT_EQ(cdst::external_to_internal(-2, ext_to_int), 1);
    EXPECT_EQ(cdst::external_to_internal(3, ext_to_int), 0);
    // Variable 9 lies past the end of the map and yields 0, just like the unmapped variable 3.
    EXPECT_EQ(cdst::external_to_internal(9, ext_to_int), 0);
    EXPECT_EQ(cdst::internal_to_external(-2, int_to_ext), -1);
    EXPECT_EQ(cdst::internal_to_external(1, int_to_ext), 2);
    EXPECT_EQ(cdst::internal_to_external(5, int_to_ext), 0);
}

}  // namespace
