/*
 * Answers subset queries on clauses by sorting members lexicographically, so that subsets are
 * found through shared prefixes instead of by comparing every pair. Short subsumption lists are
 * searched in place, while longer ones and strengthening queries go through a flat copy with
 * renumbered literals. A prefix pass and then a recursive range search set the marks, from which
 * the tags are copied out. Both queries reuse the same buffers, so one object handles one query at
 * a time.
 */
#include "maxsat/preprocessor/model/subsumption_index.h"

#include <algorithm>

#include "maxsat/preprocessor/model/problem_instance.h"

namespace mxpr {

namespace {

bool lex_less(const SubsumptionIndex::Member& a, const SubsumptionIndex::Member& b) {
    return std::lexicographical_compare(a.p, a.p + a.n, b.p, b.p + b.n);
}

bool is_prefix(const SubsumptionIndex::Member& a, const SubsumptionIndex::Member& b) {
    return a.n <= b.n && std::equal(a.p, a.p + a.n, b.p);
}

constexpr int32_t plain_limit = 700;
constexpr int32_t linear_span = 18;

}  // namespace

// Walks c and the sorted range together by their literal k. Each member in lo..hi must have more
// than k literals, since literal k is read without a length test.
bool SubsumptionIndex::contains_subset(int32_t lo, int32_t hi, const Member& c, uint32_t j, uint32_t k) const {
    const auto lit_at = [this, k](int32_t p) { return members[static_cast<size_t>(p)].p[k]; };
    for (;;) {
        const int32_t e = lit_at(lo);
        while (j < c.n && c.p[j] < e) ++j;
        if (j == c.n) return false;
        const int32_t L = c.p[j];
        if (e == L) {
            int32_t m;
            if (k == 0 && use_first) {
                m = std::min(hi, first[static_cast<size_t>(L) + 1] - 1);
            } else if (hi - lo < linear_span) {
                m = lo;
                while (m + 1 <= hi && lit_at(m + 1) == L) ++m;
            } else {
                int32_t a = lo, b = hi;  // last position with literal L
                while (a < b) {
                    // Rounding up lets a = mid advance: with a = 4 and b = 5, rounding down would
                    // give 4 again and never end.
                    const int32_t mid = a + (b - a + 1) / 2;
                    if (lit_at(mid) == L) a = mid;
                    else b = mid - 1;
                }
                m = a;
            }
            // The shortest member of the run sorts first, so it alone shows whether a member ends
            // here. If it is longer than k + 1, so is the whole run, and the recursion can read
            // literal k + 1.
            const Member& first_member = members[static_cast<size_t>(lo)];
            if (k + 1 < c.n && first_member.n == k + 1) return true;
            if (first_member.n > k + 1 && contains_subset(lo, m, c, j + 1, k + 1)) return true;
            lo = m + 1;
        } else {
            if (k == 0 && use_first) {
                lo = std::max(lo, first[static_cast<size_t>(L)]);
            } else if (hi - lo < linear_span) {
                while (lo <= hi && lit_at(lo) < L) ++lo;
            } else {
                int32_t a = lo, b = hi + 1;  // first position with literal >= L
                while (a < b) {
                    const int32_t mid = a + (b - a) / 2;
                    if (lit_at(mid) < L) a = mid + 1;
                    else b = mid;
                }
                lo = a;
            }
        }
        if (lo > hi) return false;
    }
}

void SubsumptionIndex::mark_members(bool first_table) {
    std::sort(members.begin(), members.end(), lex_less);
    const auto n = static_cast<int32_t>(members.size());
    marks.assign(members.size(), 0);
    use_first = first_table;
    if (first_table) {
        int32_t ranks = 0;
        for (const Member& m : members)
            for (uint32_t i = 0; i < m.n; ++i) ranks = std::max(ranks, m.p[i] + 1);
        first.assign(static_cast<size_t>(ranks) + 2, n);
        for (int32_t i = n - 1; i >= 0; --i) {
            const Member& m = members[static_cast<size_t>(i)];
            const int32_t f = m.n > 0 ? m.p[0] : 0;
            first[static_cast<size_t>(f)] = i;
        }
        // Filling from the right gives an absent literal the start of the next larger one: first
        // literals 0, 0, 2 give first = 0, 2, 2, 3, so the run of literal 0 ends at position 1.
        for (int32_t v = ranks; v >= 0; --v)
            first[static_cast<size_t>(v)] = std::min(first[static_cast<size_t>(v)], first[static_cast<size_t>(v) + 1]);
    }
    // Only extensions of a prefix can sort between it and another extension, so comparing with the
    // last unmarked member is enough. Of equal members, the first in sorted order stays unmarked.
    int32_t rep = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (is_prefix(members[static_cast<size_t>(rep)], members[static_cast<size_t>(i)])) marks[static_cast<size_t>(i)] = 1;
        else rep = i;
    }
    // A subset that is not a prefix sorts later: {1, 3} comes after {1, 2, 3}, because its first
    // differing literal is larger. Searching from i on is therefore enough for member i - 1.
    for (int32_t i = 1; i < n; ++i) {
        if (marks[static_cast<size_t>(i) - 1]) continue;
        const Member& c = members[static_cast<size_t>(i) - 1];
        if (c.n == 0 || members[static_cast<size_t>(i)].n == 0) continue;
        if (contains_subset(i, n - 1, c, 0, 0)) marks[static_cast<size_t>(i) - 1] = 1;
    }
    use_first = false;
}

void SubsumptionIndex::grow_literal_tables(int32_t lit) {
    if (static_cast<size_t>(lit) >= seen.size()) {
        seen.resize(static_cast<size_t>(lit) + 1, 0);
        dense.resize(static_cast<size_t>(lit) + 1, 0);
    }
}

void SubsumptionIndex::append_entry(const std::vector<int32_t>& lits, int32_t tag, int32_t skip_var) {
    const auto start = static_cast<uint32_t>(flat.size());
    flat.insert(flat.end(), lits.begin(), lits.end());
    auto end = static_cast<uint32_t>(flat.size());
    // The swap breaks the literal order, which renumber restores by sorting. With skip_var 3, {4,
    // 7, 9} becomes {4, 9}, since 7 >> 1 is 3.
    if (skip_var >= 0) {
        for (uint32_t i = start; i < end; ++i)
            if ((flat[i] >> 1) == skip_var) {
                std::swap(flat[i], flat[end - 1]);
                --end;
                flat.pop_back();
                break;
            }
    }
    starts.push_back(start);
    ends.push_back(end);
    tags.push_back(tag);
}

// Rare literals get the smallest numbers, so sorted entries begin with them and the search splits
// early into small runs. For 8, 5, 8 the counts are 2 and 1, and the buffer becomes 1, 0, 1.
void SubsumptionIndex::renumber() {
    ++stamp;
    int32_t ids = 0;
    for (int32_t& l : flat) {
        grow_literal_tables(l);
        if (seen[static_cast<size_t>(l)] != stamp) {
            seen[static_cast<size_t>(l)] = stamp;
            dense[static_cast<size_t>(l)] = ids;
            if (counts.size() <= static_cast<size_t>(ids)) counts.resize(static_cast<size_t>(ids) + 1);
            counts[static_cast<size_t>(ids)] = 0;
            ++ids;
        }
        l = dense[static_cast<size_t>(l)];
        ++counts[static_cast<size_t>(l)];
    }
    std::vector<int32_t> order(static_cast<size_t>(ids));
    for (int32_t i = 0; i < ids; ++i) order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        const int32_t ca = counts[static_cast<size_t>(a)], cb = counts[static_cast<size_t>(b)];
        return ca != cb ? ca < cb : a < b;
    });
    std::vector<int32_t> rank(static_cast<size_t>(ids));
    for (int32_t r = 0; r < ids; ++r) rank[static_cast<size_t>(order[static_cast<size_t>(r)])] = r;
    for (int32_t& l : flat) l = rank[static_cast<size_t>(l)];
    // Pointers are taken only now that flat has stopped growing; an earlier insert could have
    // moved the buffer.
    members.clear();
    for (size_t e = 0; e < starts.size(); ++e) {
        std::sort(flat.begin() + starts[e], flat.begin() + ends[e]);
        members.push_back({flat.data() + starts[e], ends[e] - starts[e], tags[e]});
    }
}

std::vector<int32_t> SubsumptionIndex::find_subsumed(const std::vector<int32_t>& list) {
    std::vector<int32_t> out;
    if (list.size() < 2) return out;
    members.clear();
    if (static_cast<int32_t>(list.size()) <= plain_limit) {
        // These members point into the clauses themselves, so their literals must already be
        // ascending; nothing on this path sorts them.
        for (int32_t c : list) {
            const Clause& cl = instance->clause(c);
            members.push_back({cl.lits.data(), static_cast<uint32_t>(cl.lits.size()), c});
        }
        mark_members(false);
    } else {
        flat.clear();
        starts.clear();
        ends.clear();
        tags.clear();
        for (int32_t c : list) append_entry(instance->clause(c).lits, c, -1);
        renumber();
        mark_members(true);
    }
    for (size_t i = 0; i < members.size(); ++i)
        if (marks[i]) out.push_back(members[i].tag);
    return out;
}

// x is a variable, not a literal. With it removed, one subset pass compares the remainders of both
// sides. A marked clause may contain a remainder from its own side, so the results are only
// candidates.
std::pair<std::vector<int32_t>, std::vector<int32_t>> SubsumptionIndex::find_strengthening_candidates(
    const std::vector<int32_t>& pos, const std::vector<int32_t>& neg, int32_t x) {
    std::pair<std::vector<int32_t>, std::vector<int32_t>> out;
    flat.clear();
    starts.clear();
    ends.clear();
    tags.clear();
    for (int side = 0; side < 2; ++side) {
        for (int32_t c : side == 0 ? pos : neg) {
            const Clause& cl = instance->clause(c);
            // The remainder of a unit clause is empty and so contained in every other one, which
            // is why both lists come back whole.
            if (cl.lits.size() == 1) {
                out.first = pos;
                out.second = neg;
                return out;
            }
            // The tag packs clause and side: clause 5 of neg gives 11, which unpacks to 5 and 1.
            append_entry(cl.lits, 2 * c + side, x);
        }
    }
    renumber();
    mark_members(true);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!marks[i]) continue;
        const int32_t tag = members[i].tag;
        ((tag & 1) ? out.second : out.first).push_back(tag >> 1);
    }
    return out;
}

}  // namespace mxpr
