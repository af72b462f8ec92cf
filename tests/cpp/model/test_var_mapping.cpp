/*
 * Covers the two directions of var_mapping: names to serials, and an inverse vector indexed by
 * serial. Names enter through add_var or set_var_map, build_inverse_map then fills the vector, and
 * check_inverse_map and the serial-ordered text rely on that step. Several cases show which
 * serials the build refuses and which gaps it lets through. The last test adds names from many
 * threads before a single build.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/var_mapping.h"

namespace {

using bh::var_mapping;

TEST(VarMapping, InverseMapInSerialOrder) {
    var_mapping m;
    m.add_var("c", 2);
    m.add_var("a", 0);
    m.add_var("b", 1);
    EXPECT_EQ(m.get_serial_count(), 3u);
    // The names are in, but the inverse is still empty, so the check fails until the build has
    // run.
    EXPECT_FALSE(m.check_inverse_map());
    ASSERT_TRUE(m.build_inverse_map());
    EXPECT_TRUE(m.check_inverse_map());
    EXPECT_EQ(m.to_string(true), "0 = a\n1 = b\n2 = c\n");
    EXPECT_EQ(m.get_var_index_name(1), std::make_pair(true, std::string("b")));
    // An index one past the end gives false and an empty name.
    EXPECT_EQ(m.get_var_index_name(3), std::make_pair(false, std::string()));

    var_mapping one;
    one.add_var("x", 7);
    EXPECT_EQ(one.to_string(false), "x = 7\n");
}

TEST(VarMapping, InconsistentSerialsAreRefused) {
    // Serials 1..n without 0.
    var_mapping gap;
    for (uint64_t i = 1; i <= 4; ++i) gap.add_var("v" + std::to_string(i), i);
    // Four names give the inverse places 0 to 3, and serial 4 has none, so the build is refused
    // and nothing is written.
    EXPECT_FALSE(gap.build_inverse_map());
    EXPECT_TRUE(gap.get_inverse_map().empty());

    // A name entered twice keeps the later serial; the largest serial stays.
    var_mapping twice;
    twice.add_var("a", 1);
    twice.add_var("a", 0);
    EXPECT_EQ(twice.get_var_map().at("a"), 0u);
    EXPECT_EQ(twice.get_serial_count(), 1u);
    // The map now holds only a = 0, yet the remembered largest serial 1 is not below the count of
    // 1, so the build still refuses.
    EXPECT_FALSE(twice.build_inverse_map());

    // Two names on serial 0 and one on 2: built, with a hole at 1.
    var_mapping hole;
    hole.add_var("a", 0);
    hole.add_var("b", 0);
    hole.add_var("c", 2);
    // The build asks only that the largest serial lies below the number of names, here 2 < 3.
    // Finding the hole is left to check_inverse_map.
    ASSERT_TRUE(hole.build_inverse_map());
    ASSERT_EQ(hole.get_inverse_map().size(), 3u);
    EXPECT_TRUE(hole.get_inverse_map()[0] == "a" || hole.get_inverse_map()[0] == "b");
    EXPECT_EQ(hole.get_inverse_map()[1], "");
    EXPECT_FALSE(hole.check_inverse_map());

    hole.clear_data();
    EXPECT_EQ(hole.get_serial_count(), 0u);
    EXPECT_TRUE(hole.get_inverse_map().empty());
    EXPECT_FALSE(hole.build_inverse_map());
}

TEST(VarMapping, SetVarMapTakesAnyMapAndTheBuildRefusesSerialsPastIt) {
    var_mapping m;
    m.add_var("old", 0);
    m.set_var_map({});
    // An empty map is not taken over: "old" stays, and the build below yields its single entry.
    EXPECT_EQ(m.get_serial_count(), 1u);
    ASSERT_TRUE(m.build_inverse_map());

    // Taken as it is; serial 5 has no place among three entries, so the
    // build refuses it and the inverse map stays as it was.
    m.set_var_map({{"a", 0}, {"b", 1}, {"c", 5}});
    EXPECT_EQ(m.get_var_map(), (var_mapping::name_map{{"a", 0}, {"b", 1}, {"c", 5}}));
    EXPECT_EQ(m.get_serial_count(), 3u);
    EXPECT_FALSE(m.build_inverse_map());
    EXPECT_EQ(m.get_inverse_map(), (std::vector<std::string>{"old"}));

    m.set_var_map({{"a", 0}, {"b", 2}, {"c", 1}});
    EXPECT_EQ(m.get_serial_count(), 3u);
    ASSERT_TRUE(m.build_inverse_map());
    EXPECT_EQ(m.to_string(true), "0 = a\n1 = c\n2 = b\n");

    // Its own map: nothing happens.
    m.set_var_map(m.get_var_map());
    EXPECT_EQ(m.get_serial_count(), 3u);

    // A rebuild after a shrink keeps what lies below the new size.
    m.set_var_map({{"z", 0}, {"y", 0}});
    ASSERT_TRUE(m.build_inverse_map());
    ASSERT_EQ(m.get_inverse_map().size(), 2u);
    // Both names claim serial 0, so the build writes index 0 alone. Index 1 still holds the "c" of
    // the earlier a, c, b.
    EXPECT_EQ(m.get_inverse_map()[1], "c");
}

TEST(VarMapping, LongLinesAreCut) {
    var_mapping m;
    const std::string name(300, 'n');
    m.add_var(name, 0);
    ASSERT_TRUE(m.build_inverse_map());
    // A line is cut at 194 characters: 4 for "0 = " and 190 of the name. The line break is lost
    // with the rest.
    const std::string expected = "0 = " + std::string(190, 'n');
    EXPECT_EQ(m.to_string(true), expected);
    // With the name first, the cut falls inside the name, so " = 0" disappears too.
    EXPECT_EQ(m.to_string(false), std::string(194, 'n'));
}

TEST(VarMapping, ConcurrentAddsStayExact) {
    var_mapping m;
    constexpr uint64_t per_thread = 5000;
    constexpr unsigned threads = 8;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&m, t] {
            for (uint64_t i = 0; i < per_thread; ++i) {
                // Thread t takes t, t + 8, t + 16 and so on. Together the threads cover 0 to 39999
                // without overlap or gap, which the build and the check below depend on.
                const uint64_t serial = i * threads + t;
                m.add_var("x[" + std::to_string(serial) + "]", serial);
                // Mixes reads of the count into the running adds; the value itself is of no
                // interest while other threads still write.
                if (i % 512 == 0) (void)m.get_serial_count();
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(m.get_serial_count(), per_thread * threads);
    ASSERT_TRUE(m.build_inverse_map());
    EXPECT_TRUE(m.check_inverse_map());
    for (uint64_t s = 0; s < per_thread * threads; ++s)
        ASSERT_EQ(m.get_inverse_map()[s], "x[" + std::to_string(s) + "]");
}

}  // namespace
