// The readers' name map against a standard map: inline and pooled keys,
// growth, reserve, overwrite and find-or-insert.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "lp/formats/name_index_map.h"

namespace {

using bh::vorn::name_index_map;

// Names of every interesting length (empty, inline up to 8, pooled beyond,
// 255 and more), with shared prefixes and inner NUL bytes.
std::vector<std::string> sample_names(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> names;
    names.push_back("");
    names.push_back(std::string(1, '\0'));
    // The explicit length 3 keeps the inner NUL. Built from the literal alone, the string would
    // stop there and hold just "a".
    names.push_back(std::string("a\0b", 3));
    names.push_back(std::string(8, 'x'));
    names.push_back(std::string(9, 'x'));
    names.push_back(std::string(254, 'y'));
    names.push_back(std::string(255, 'y'));
    names.push_back(std::string(256, 'y'));
    names.push_back(std::string(300, 'y') + "z");
    const size_t lengths[] = {1, 3, 4, 5, 7, 8, 9, 12, 16, 17, 40};
    while (names.size() < count) {
        const size_t k = names.size();
        if (k % 3 == 0) {
            names.push_back("R" + std::to_string(k));  // short, shared prefix
        } else {
            // The digits of k come on top of these lengths, so names fall on both sides of the
            // 8-byte inline limit: length 3 with a five-digit k gives 8 bytes, length 4 gives 9.
            // The suffix also keeps the names apart, which the checks for a fresh insert in the
            // test depend on.
            std::string n(lengths[rng() % (sizeof lengths / sizeof lengths[0])], ' ');
            for (char& c : n) c = static_cast<char>(33 + rng() % 90);
            names.push_back(n + std::to_string(k));
        }
    }
    return names;
}

TEST(NameIndexMap, MatchesAStandardMap) {
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "reserved" : "growing");
        const std::vector<std::string> names = sample_names(60000, reserved ? 3 : 5);
        name_index_map m;
        if (reserved) m.reserve(names.size() / 2);  // grows past the reservation
        std::unordered_map<std::string, size_t> oracle;
        EXPECT_EQ(m.find("absent"), name_index_map::none);
        for (size_t k = 0; k < names.size(); ++k) {
            if (k % 2 == 0) {
                bool inserted = false;
                const size_t got = m.find_or_insert(names[k], k, inserted);
                EXPECT_TRUE(inserted);
                EXPECT_EQ(got, k);
            } else {
                m.insert_or_assign(names[k], k);
            }
            oracle.emplace(names[k], k);
        }
        EXPECT_EQ(m.size(), oracle.size());
        for (size_t k = 0; k < names.size(); k += 7) {
            // Starts out true, so a map that leaves the flag untouched is caught. The index 999999
            // lies outside the stored range 0 to 59999, so a wrongly replaced entry shows up as
            // well.
            bool inserted = true;
            EXPECT_EQ(m.find_or_insert(names[k], 999999, inserted), k);  // present: kept
            EXPECT_FALSE(inserted);
        }
        // Overwrites keep the count.
        for (size_t k = 1; k < names.size(); k += 5) {
            m.insert_or_assign(names[k], k + 1000000);
            oracle[names[k]] = k + 1000000;
        }
        EXPECT_EQ(m.size(), oracle.size());
        for (const auto& [name, index] : oracle) ASSERT_EQ(m.find(name), index) << name.size();
        // Absent names: near misses of present ones.
        for (size_t k = 0; k < names.size(); k += 11) {
            // Random names end in a digit and the fixed ones in x, y, z, b or NUL, so a name with
            // "_" added is absent without asking the oracle.
            std::string other = names[k] + "_";
            EXPECT_EQ(m.find(other), name_index_map::none);
            if (!names[k].empty()) {
                other = names[k];
                // Flips the lowest bit of the last byte, keeping length and prefix: names[33] is
                // "R33" and becomes "R32", which the R branch does not make because 32 is no
                // multiple of 3. A random name could still match, hence the oracle check.
                other.back() = static_cast<char>(other.back() ^ 1);
                if (oracle.count(other) == 0) {
                    EXPECT_EQ(m.find(other), name_index_map::none);
                }
            }
        }
        m.clear();
        EXPECT_EQ(m.size(), 0u);
        EXPECT_EQ(m.find(names[3]), name_index_map::none);
        bool inserted = false;
        // names[3] held index 3 before the clear, so a result of 4 cannot come from a leftover
        // entry.
        EXPECT_EQ(m.find_or_insert(names[3], 4, inserted), 4u);
        EXPECT_TRUE(inserted);
        EXPECT_EQ(m.find(names[3]), 4u);
    }
}

}  // namespace
