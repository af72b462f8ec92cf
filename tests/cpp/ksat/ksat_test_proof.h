#pragma once
// Proof helpers of the KSAT tests: reading a DRAT file in either encoding
// and replaying it by unit propagation.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ksat_test_util.h"

namespace ksat_test {

// A proof file name in the test folder of its own for this process.
inline std::string proof_file_path(const std::string& tag) {
    return ::testing::TempDir() + "ksat_" + tag + "_" + std::to_string(::getpid()) + ".proof";
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Lines of a DRAT file: each a flag (deleted) and its literals.
using proof_lines = std::vector<std::pair<bool, std::vector<int>>>;

inline proof_lines decode_binary(const std::string& bytes) {
    proof_lines out;
    size_t i = 0;
    while (i < bytes.size()) {
        const char kind = bytes[i++];
        EXPECT_TRUE(kind == 'a' || kind == 'd');
        std::vector<int> lits;
        for (;;) {
            uint64_t u = 0;
            int shift = 0;
            unsigned char b;
            do {
                b = static_cast<unsigned char>(bytes.at(i++));
                u |= uint64_t(b & 0x7f) << shift;
                shift += 7;
            } while (b & 0x80);
            if (u == 0) break;
            lits.push_back((u & 1) ? -static_cast<int>(u / 2) : static_cast<int>(u / 2));
        }
        out.push_back({kind == 'd', lits});
    }
    return out;
}

inline proof_lines decode_text(const std::string& text) {
    proof_lines out;
    std::istringstream in_lines(text);
    std::string line;
    while (std::getline(in_lines, line)) {
        std::istringstream words(line);
        bool deleted = false;
        if (line.rfind("d ", 0) == 0) {
            deleted = true;
            words.ignore(2);
        }
        std::vector<int> lits;
        int x;
        while (words >> x && x != 0) lits.push_back(x);
        out.push_back({deleted, lits});
    }
    return out;
}

// A forward replay of a DRAT proof by unit propagation alone: every added
// line must follow from the clauses present; deletions drop one copy. The
// number of lines that did not follow, and whether the empty clause was added.
// missing: deleted lines that named no clause present.
struct replay_result {
    size_t added = 0, deleted = 0, failed = 0, missing = 0;
    bool empty = false;
};

inline replay_result replay_rup(const clause_list& cnf, const proof_lines& lines, int vars) {
    std::vector<std::vector<int>> db(cnf.begin(), cnf.end());
    std::vector<int8_t> value(static_cast<size_t>(vars) + 1, 0);
    const auto val = [&value](int l) -> int { return l > 0 ? value[l] : -value[-l]; };
    const auto implied = [&](const std::vector<int>& lemma) {
        std::fill(value.begin(), value.end(), 0);
        for (int l : lemma) {
            if (val(l) > 0) return true;  // tautology
            value[std::abs(l)] = static_cast<int8_t>(l > 0 ? -1 : 1);
        }
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& c : db) {
                int open = 0, unit = 0;
                bool sat = false;
                for (int l : c) {
                    const int v = val(l);
                    if (v > 0) {
                        sat = true;
                        break;
                    }
                    if (v == 0) {
                        ++open;
                        unit = l;
                    }
                }
                if (sat) continue;
                if (open == 0) return true;
                if (open == 1) {
                    value[std::abs(unit)] = static_cast<int8_t>(unit > 0 ? 1 : -1);
                    changed = true;
                }
            }
        }
        return false;
    };
    replay_result r;
    for (const auto& [deleted, lits] : lines) {
        if (deleted) {
            ++r.deleted;
            std::vector<int> key = lits;
            std::sort(key.begin(), key.end());
            bool found = false;
            for (size_t i = 0; i < db.size() && !found; ++i) {
                std::vector<int> c = db[i];
                std::sort(c.begin(), c.end());
                if (c == key) {
                    db.erase(db.begin() + static_cast<std::ptrdiff_t>(i));
                    found = true;
                }
            }
            if (!found) ++r.missing;
            continue;
        }
        ++r.added;
        if (!implied(lits)) ++r.failed;
        db.push_back(lits);
        if (lits.empty()) r.empty = true;
    }
    return r;
}

}  // namespace ksat_test
