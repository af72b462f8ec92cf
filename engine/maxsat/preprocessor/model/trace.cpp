/*
 * Records rewriting steps as a kind and a list of integers, and later turns a model of the
 * rewritten clauses into values for the first k variables. Each push appends to both parallel
 * arrays, so one position describes one step in both. Replay runs from the newest entry to the
 * oldest, because an older step may depend on values that newer ones settle. Entries use variables
 * from 0 and literals 2v + s, while models use signed numbers from 1.
 */
#include "maxsat/preprocessor/model/trace.h"

#include <cstdlib>

namespace mxpr {

void Trace::push_fixed(int32_t v, int32_t b) {
    kinds.push_back(1);
    data.push_back({v, b});
}

// Replay makes v true when each remainder has a true literal and false otherwise, so the clauses
// to pass are those holding 2v + 1. For v = 3, {7, 2} and {7, 8, 5} are stored as 3, 2, -1, 8, 5,
// -1.
void Trace::push_eliminated_variable(int32_t v, const std::vector<std::vector<int32_t>>& clauses) {
    kinds.push_back(2);
    std::vector<int32_t> d{v};
    for (const auto& c : clauses) {
        for (int32_t l : c)
            if ((l >> 1) != v) d.push_back(l);
        d.push_back(-1);
    }
    data.push_back(std::move(d));
}

// l goes first because replay makes it true when no other literal of the clause is.
void Trace::push_blocked_clause(int32_t l, const std::vector<int32_t>& clause) {
    kinds.push_back(3);
    std::vector<int32_t> d{l};
    for (int32_t x : clause)
        if (x != l) d.push_back(x);
    data.push_back(std::move(d));
}

// The clauses to pass are those holding l: a remainder without a true literal makes l true,
// otherwise l becomes false and m true.
void Trace::push_eliminated_literal(int32_t l, int32_t m, const std::vector<std::vector<int32_t>>& clauses) {
    kinds.push_back(4);
    std::vector<int32_t> d{l, m};
    for (const auto& c : clauses) {
        for (int32_t x : c)
            if ((x >> 1) != (l >> 1)) d.push_back(x);
        d.push_back(-1);
    }
    data.push_back(std::move(d));
}

// The order of arguments matters: replay gives m the value of l, not the reverse.
void Trace::push_equivalence(int32_t l, int32_t m) {
    kinds.push_back(5);
    data.push_back({l, m});
}

// Replay uses this entry only when c is true, and then makes l true if the rest of the clause has
// no true literal.
void Trace::push_conditional_clause(int32_t c, int32_t l, const std::vector<int32_t>& clause) {
    kinds.push_back(6);
    std::vector<int32_t> d{c, l};
    for (int32_t x : clause)
        if (x != l) d.push_back(x);
    data.push_back(std::move(d));
}

// Replay changes nothing when a is true. Otherwise b takes the value of c, and a is made true if c
// is false.
void Trace::push_conditional_pair(int32_t a, int32_t b, int32_t c) {
    kinds.push_back(7);
    data.push_back({a, b, c});
}

// Sums by column; a shorter w leaves the later columns as they were.
void Trace::add_removed_weight(const std::vector<uint64_t>& w) {
    if (removed_weight.size() < w.size()) removed_weight.resize(w.size(), 0);
    for (size_t i = 0; i < w.size(); ++i) removed_weight[i] += w[i];
}

namespace {

// 0 none, 1 true, 2 false.
struct values {
    std::vector<uint8_t> v;
    // Literals naming a variable beyond the array read as false and are never set.
    bool is_true(int32_t l) const {
        const size_t x = static_cast<size_t>(l >> 1);
        if (l < 0 || x >= v.size()) return false;
        return (l & 1) ? v[x] == 2 : v[x] == 1;
    }
    void make_true(int32_t l) {
        const size_t x = static_cast<size_t>(l >> 1);
        if (l < 0 || x >= v.size()) return;
        v[x] = (l & 1) ? 2 : 1;
    }
};

// d[from..] holds groups of literals, each closed by -1: true when every
// closed group has a true literal.
bool every_group_satisfied(const std::vector<int32_t>& d, size_t from, const values& val) {
    // A group without literals fails, but having no groups at all succeeds, so a variable
    // eliminated with no stored clauses becomes true.
    bool sat = false;
    for (size_t i = from; i < d.size(); ++i) {
        if (d[i] == -1) {
            if (!sat) return false;
            sat = false;
        } else if (val.is_true(d[i])) {
            sat = true;
        }
    }
    return true;
}

}  // namespace

bool Trace::reconstruct(const std::vector<int32_t>& model, int32_t n, int32_t k, std::vector<int32_t>& out) const {
    values val;
    // Entries may name variables beyond n (added by the techniques): cover them too.
    int32_t size = n < 0 ? 0 : n;
    for (const auto& d : data)
        for (int32_t x : d)
            if (x >= 0 && (x >> 1) + 1 > size) size = (x >> 1) + 1;
    val.v.assign(static_cast<size_t>(size), 0);
    for (int32_t x : model) {
        // Widened first because the absolute value of the smallest 32-bit integer does not fit in
        // 32 bits.
        const int64_t a = std::llabs(static_cast<int64_t>(x));
        if (a == 0 || a > n) continue;
        val.v[static_cast<size_t>(a - 1)] = x < 0 ? 2 : 1;
    }
    // Variables the model leaves out start as true, so replay meets no undecided one.
    for (uint8_t& x : val.v)
        if (x == 0) x = 1;
    for (size_t e = kinds.size(); e-- > 0;) {
        const std::vector<int32_t>& d = data[e];
        switch (kinds[e]) {
            case 1:
                if (d[0] >= 0 && static_cast<size_t>(d[0]) < val.v.size()) val.v[static_cast<size_t>(d[0])] = d[1] == 1 ? 1 : 2;
                break;
            case 2: {
                const bool all = every_group_satisfied(d, 1, val);
                val.make_true(2 * d[0] + (all ? 0 : 1));
                break;
            }
            case 3: {
                bool sat = false;
                for (size_t i = 1; i < d.size() && !sat; ++i) sat = val.is_true(d[i]);
                if (!sat) val.make_true(d[0]);
                break;
            }
            case 4: {
                const bool all = every_group_satisfied(d, 2, val);
                if (!all) {
                    val.make_true(d[0]);
                } else {
                    val.make_true(d[0] ^ 1);
                    val.make_true(d[1]);
                }
                break;
            }
            case 5:
                if (val.is_true(d[0])) val.make_true(d[1]);
                else val.make_true(d[1] ^ 1);
                break;
            case 6: {
                if (!val.is_true(d[0])) break;
                bool sat = false;
                for (size_t i = 2; i < d.size() && !sat; ++i) sat = val.is_true(d[i]);
                if (!sat) val.make_true(d[1]);
                break;
            }
            case 7:
                if (val.is_true(d[0])) break;
                if (val.is_true(d[2])) {
                    val.make_true(d[1]);
                } else {
                    val.make_true(d[1] ^ 1);
                    val.make_true(d[0]);
                }
                break;
            default: break;
        }
    }
    out.clear();
    for (int32_t m = 1; m <= k; ++m) {
        const bool f = static_cast<size_t>(m - 1) < val.v.size() && val.v[static_cast<size_t>(m - 1)] == 2;
        out.push_back(f ? -m : m);
    }
    // False, with out empty, when k is zero or negative.
    return k > 0;
}

}  // namespace mxpr
