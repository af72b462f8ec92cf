// The name map of the store's columns and the readers' rows against a
// standard map: inline and pooled keys, growth, reserve, overwrite and
// find-or-insert; the readers' quick decimal conversion against the full one.

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "lp/formats/lp_parser_base.h"
#include "model/lp_storage.h"

namespace {

using bh::lp::var_name_map;

// Names of every interesting length (empty, inline up to 8, pooled beyond,
// 255 and more), with shared prefixes and inner NUL bytes.
std::vector<std::string> sample_names(size_t count, uint64_t seed) {
    // The standard fixes the output of this engine for a given seed, so a failing name comes back
    // on each run.
    std::mt19937_64 rng(seed);
    std::vector<std::string> names;
    names.push_back("");
    names.push_back(std::string(1, '\0'));
    names.push_back(std::string("a\0b", 3));
    names.push_back(std::string(8, 'x'));
    names.push_back(std::string(9, 'x'));
    names.push_back(std::string(254, 'y'));
    names.push_back(std::string(255, 'y'));
    names.push_back(std::string(256, 'y'));
    names.push_back(std::string(300, 'y') + "z");
    const size_t lengths[] = {1, 3, 4, 5, 7, 8, 9, 12, 16, 17, 40};
    // Nine fixed names are already in, so k starts at 9 and the first generated name is "R9". A
    // count below nine still returns all nine.
    while (names.size() < count) {
        const size_t k = names.size();
        if (k % 3 == 0) {
            names.push_back("R" + std::to_string(k));  // short, shared prefix
        } else {
            std::string n(lengths[rng() % (sizeof lengths / sizeof lengths[0])], ' ');
            // Bytes run from 33 to 122, '!' to 'z': no blanks and no NULs, but digits and '_' can
            // occur.
            for (char& c : n) c = static_cast<char>(33 + rng() % 90);
            names.push_back(n + std::to_string(k));
        }
    }
    return names;
}

// Find-or-insert as the readers enter row names.
size_t find_or_insert(var_name_map& m, const std::string& name, size_t index, bool& inserted) {
    // Maps try_insert onto the find-or-insert shape the test wants: the return value says whether
    // the name was new, and stored is read just when it was not.
    size_t stored = 0;
    inserted = m.try_insert(name, index, stored);
    return inserted ? index : stored;
}

TEST(VarNameMap, FindOrInsertMatchesAStandardMap) {
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "reserved" : "growing");
        const std::vector<std::string> names = sample_names(60000, reserved ? 3 : 5);
        var_name_map m;
        if (reserved) m.reserve(names.size() / 2);  // grows past the reservation
        std::unordered_map<std::string, size_t> oracle;
        EXPECT_EQ(m.find("absent"), bh::lp::no_index);
        for (size_t k = 0; k < names.size(); ++k) {
            if (k % 2 == 0) {
                bool inserted = false;
                const size_t got = find_or_insert(m, names[k], k, inserted);
                EXPECT_TRUE(inserted);
                EXPECT_EQ(got, k);
            } else {
                m.insert_or_assign(names[k], k);
            }
            // emplace keeps the first index of a repeated name while insert_or_assign keeps the
            // last. The two maps agree here because the sample names are distinct, which the check
            // for a fresh insert on even k also needs.
            oracle.emplace(names[k], k);
        }
        EXPECT_EQ(m.size(), oracle.size());
        for (size_t k = 0; k < names.size(); k += 7) {
            bool inserted = true;
            EXPECT_EQ(find_or_insert(m, names[k], 999999, inserted), k);  // present: kept
            EXPECT_FALSE(inserted);
        }
        // Overwrites keep the count.
        for (size_t k = 1; k < names.size(); k += 5) {
            m.insert_or_assign(names[k], k + 1000000);
            oracle[names[k]] = k + 1000000;
        }
        EXPECT_EQ(m.size(), oracle.size());
        // ASSERT stops at the first mismatch instead of reporting thousands. The message gives the
        // length, since a name may hold NUL bytes.
        for (const auto& [name, index] : oracle) ASSERT_EQ(m.find(name), index) << name.size();
        // Absent names: near misses of present ones.
        for (size_t k = 0; k < names.size(); k += 11) {
            std::string other = names[k] + "_";
            EXPECT_EQ(m.find(other), bh::lp::no_index);
            if (!names[k].empty()) {
                other = names[k];
                other.back() = static_cast<char>(other.back() ^ 1);
                if (oracle.count(other) == 0) {
                    EXPECT_EQ(m.find(other), bh::lp::no_index);
                }
            }
        }
        m.clear();
        EXPECT_EQ(m.size(), 0u);
        EXPECT_EQ(m.find(names[3]), bh::lp::no_index);
        bool inserted = false;
        // Inserts under 4 where the name had 3 before the clear, so an old entry that survived
        // would be noticed.
        EXPECT_EQ(find_or_insert(m, names[3], 4, inserted), 4u);
        EXPECT_TRUE(inserted);
        EXPECT_EQ(m.find(names[3]), 4u);
    }
}

TEST(VarNameMap, MatchesAStandardMapInInsertionOrder) {
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "reserved" : "growing");
        const std::vector<std::string> names = sample_names(60000, reserved ? 7 : 9);
        var_name_map m;
        if (reserved) m.reserve(names.size() / 2);  // grows past the reservation
        std::unordered_map<std::string, size_t> oracle;
        std::vector<std::string> order;
        EXPECT_EQ(m.find("absent"), bh::lp::no_index);
        for (size_t k = 0; k < names.size(); ++k) {
            size_t stored = 0;
            // The oracle decides whether the name is new, so unlike the test above this one would
            // also hold with repeated names in the sample.
            const bool fresh = oracle.emplace(names[k], k).second;
            EXPECT_EQ(m.try_insert(names[k], k, stored), fresh);
            // stored must give the index now held under the name in both outcomes: k for a new
            // name, the earlier index for a known one.
            EXPECT_EQ(stored, oracle[names[k]]);
            // Takes a name at its first appearance only, so position k in order is the position
            // name_at(k) and index_at(k) must report.
            if (fresh) order.push_back(names[k]);
        }
        // Overwrites keep the count and the order.
        for (size_t k = 1; k < names.size(); k += 5) {
            m.insert_or_assign(names[k], k + 1000000);
            oracle[names[k]] = k + 1000000;
        }
        // Must hold before the loop below, which uses positions up to order.size() - 1 on the map.
        ASSERT_EQ(m.size(), order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            ASSERT_EQ(m.name_at(k), order[k]);
            ASSERT_EQ(m.index_at(k), oracle[order[k]]);
        }
        for (size_t k = 0; k < names.size(); k += 11) {
            const std::string other = names[k] + "_";
            if (oracle.count(other) == 0) {
                EXPECT_EQ(m.find(other), bh::lp::no_index);
            }
        }
        // Copies and moves look up alike; the source of a move is empty.
        const var_name_map copy(m);
        // The copy is taken before the move, so both targets carry the full contents. m is then
        // read on purpose: the test pins that a moved-from map is empty and can still be searched.
        var_name_map moved(std::move(m));
        EXPECT_TRUE(m.empty());
        EXPECT_EQ(m.find(order[0]), bh::lp::no_index);
        for (const auto& [name, index] : oracle) {
            ASSERT_EQ(copy.find(name), index) << name.size();
            ASSERT_EQ(moved.find(name), index) << name.size();
        }
        moved.clear();
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(moved.find(order[1]), bh::lp::no_index);
        size_t stored = 0;
        // A cleared map must take names again. order[1] is the name made of a single NUL, last
        // stored as 1000001, so finding 4 proves a new entry.
        EXPECT_TRUE(moved.try_insert(order[1], 4, stored));
        EXPECT_EQ(moved.find(order[1]), 4u);
    }
}

// Whenever the quick conversion takes a text, its double is the one of the
// full conversion, bit for bit.
TEST(LpParserBase, QuickDecimalAgreesWithTheFullConversion) {
    // from_chars stops at the first character it cannot use and still reports success: "1e" reads
    // as 1 with the pointer left at 'e'. The pointer check makes a partly read text count as a
    // failure.
    auto full = [](const std::string& t, double& v) {
        const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), v);
        return r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    // Compares bytes because == treats -0.0 and 0.0 as equal, and a lost sign in the "-0.0" row
    // would go unseen.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    struct row {
        const char* text;
        bool quick;
    };
    // quick = false means the text is declined, not that it is malformed. "1e" and "1,5" are no
    // complete decimals, but 9007199254740993 is 2^53 + 1, which lies between two doubles, and
    // "1e00001" is a plain 10 to the full conversion.
    const row cases[] = {
        {"0", true},
        {"-0.0", true},
        {".5", true},
        {"5.", true},
        {"-.5", true},
        {"1e-05", true},
        {"2.5E+3", true},
        {"9007199254740993", false},
        {"1e23", false},
        {"1.5e-300", false},
        {".", false},
        {"-", false},
        {"1e", false},
        {"1e+", false},
        {"1,5", false},
        {"inf", false},
        {"12345678901234567890", false},
        {"0x10", false},
        {"1e00001", false},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string t = c.text;
        double quick = 0.0, slow = 0.0;
        EXPECT_EQ(bh::vorn::quick_decimal(t.data(), t.data() + t.size(), quick), c.quick);
        if (c.quick) {
            ASSERT_TRUE(full(t, slow));
            EXPECT_TRUE(same(quick, slow));
        }
    }
    std::mt19937_64 rng(11);
    size_t taken = 0;
    for (int k = 0; k < 200000; ++k) {
        std::string t;
        if (rng() % 4 == 0) t += '-';
        // Both counts run from 0 to 11, so a text has up to 22 digits. With no digits it can be
        // empty, "-" or ".", which the quick conversion has to decline or the full one fails the
        // ASSERT below.
        const int whole = static_cast<int>(rng() % 12), part = static_cast<int>(rng() % 12);
        for (int i = 0; i < whole; ++i) t += static_cast<char>('0' + rng() % 10);
        if (rng() % 3 != 0) {
            t += '.';
            for (int i = 0; i < part; ++i) t += static_cast<char>('0' + rng() % 10);
        }
        // The cast to int comes before the subtraction; in unsigned arithmetic 5 - 30 would wrap
        // around to a huge number. Exponents run from -30 to 29.
        if (rng() % 3 == 0) t += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
        double quick = 0.0, slow = 0.0;
        // Declining is allowed for any random text; just the accepted ones must agree with the
        // full conversion.
        if (!bh::vorn::quick_decimal(t.data(), t.data() + t.size(), quick)) continue;
        ++taken;
        ASSERT_TRUE(full(t, slow)) << t;
        ASSERT_TRUE(same(quick, slow)) << t;
    }
    // Keeps the loop from passing emptily: a conversion that declined everything would never reach
    // the comparison. More than half of the 200000 texts must be taken.
    EXPECT_GT(taken, 100000u);
}

}  // namespace
