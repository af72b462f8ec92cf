// Formula partitioning: the graphs, community detection and the mapping of
// variables and clauses, with what the hard clauses fix at level 0 left out;
// the merge tree and the partition order of the partitioned MSU3.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "maxsat/search/part_msu3.h"
#include "maxsat/search/partition.h"

namespace {

using omsat::Graph;
using omsat::lit_vector;
using omsat::MaxSAT_Partition;
using omsat::MaxSATFormula;

// Small formulas are built from DIMACS numbers, split by a fresh partitioner under graph types 0,
// 1 and 2, and checked by comparing the index vectors with the partitions' lists. Item numbers are
// zero-based, so x1 is variable 0, and -1 in an index marks an item left out. The random generator
// behind the splits is shared by the whole process, so no test here expects a particular order
// from it. The PartMSU3 tests skip the split: they write partitions and a community graph straight
// into the search, then inspect the tree and the order it makes of them.
std::shared_ptr<MaxSATFormula> make_formula(int vars, const std::vector<std::vector<int>>& hard,
                                            const std::vector<std::vector<int>>& soft) {
    auto f = std::make_shared<MaxSATFormula>();
    f->nVars = static_cast<uint64_t>(vars);
    auto lits = [](const std::vector<int>& c) {
        lit_vector l;
        for (int d : c) l.push_back(omsat::from_dimacs(d));
        return l;
    };
    for (const auto& c : hard) f->insertHardClause(lits(c));
    for (const auto& c : soft) f->insertSoftClause(1, lits(c));
    // Soft clauses all get weight 1 here, so their count is also their weight sum.
    f->sumSoftWeight = soft.size();
    f->maxSoftWeight = 1;
    f->problemType = 0;
    return f;
}

// The formula is shared, not copied, so the loops over graph types can split one formula several
// times, with a new partitioner for each split.
std::unique_ptr<MaxSAT_Partition> splitter(const std::shared_ptr<MaxSATFormula>& f) {
    auto p = std::make_unique<MaxSAT_Partition>();
    p->init();
    p->formula = f;
    return p;
}

// Every partitioned item is listed exactly in the partition its index names,
// and nothing else is listed.
void expect_consistent(const MaxSAT_Partition& p) {
    // A failing ASSERT leaves only this helper, not the calling test; it stops the loops below
    // from running on a wrong count.
    ASSERT_EQ(p.partitions.size(), p.nPartitions);
    auto check = [&](const std::vector<int>& index, auto member) {
        size_t listed = 0;
        for (size_t k = 0; k < p.partitions.size(); ++k) {
            const std::vector<int>& items = p.partitions[k].*member;
            EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
            // An item left out has index -1, which equals no k, so listing it fails here.
            for (int i : items) EXPECT_EQ(index[static_cast<size_t>(i)], static_cast<int>(k));
            listed += items.size();
        }
        size_t indexed = 0;
        for (int v : index) indexed += v >= 0;
        // The reverse direction: an indexed item that no list holds leaves `listed` one short, and
        // an item listed twice makes it one too many.
        EXPECT_EQ(listed, indexed);
    };
    check(p.varPartition, &omsat::Partition::vars);
    check(p.softPartition, &omsat::Partition::softs);
    check(p.hardPartition, &omsat::Partition::hards);
}

TEST(MsatPartitionGraph, AddEdgeAndMergeDuplicates) {
    Graph g(3);
    g.addEdge(0, 1, 1.0);
    g.addEdge(0, 2, 2.0);
    g.addEdge(0, 1, 3.0);
    g.addEdge(1, 1, 0.5);
    g.mergeDuplicateEdges();
    // The edges 0-1 of weight 1 and 3 become one of weight 4, while edge 0-2 stays as it is.
    EXPECT_EQ(g.neighbours[0], (std::vector<int>{1, 2}));
    EXPECT_EQ(g.weights[0], (std::vector<double>{4.0, 2.0}));
    // Merging must not change the sums: node 0 keeps 1 + 2 + 3 = 6, and the self-loop of 0.5 on
    // node 1, counted once, brings the total to 6.5.
    EXPECT_DOUBLE_EQ(g.weightedDegree[0], 6.0);
    EXPECT_DOUBLE_EQ(g.selfLoopWeight[1], 0.5);
    EXPECT_DOUBLE_EQ(g.totalWeight, 6.5);
}

TEST(MsatPartitionGraph, TwoCliquesJoinedByOneLinkAreTwoCommunities) {
    auto g = std::make_shared<Graph>(8);
    // addEdge records one direction only, so an undirected link takes two calls.
    auto link = [&](int a, int b) {
        g->addEdge(a, b, 1.0);
        g->addEdge(b, a, 1.0);
    };
    for (int base : {0, 4})
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) link(base + a, base + b);
    link(3, 4);
    omsat::Communities c;
    ASSERT_EQ(c.detect(g), 2);
    // Which clique gets which community number is left open; nodes are compared with the first
    // node of their own clique.
    for (int v = 0; v < 8; ++v) EXPECT_EQ(c.nodeCommunity[v], c.nodeCommunity[v < 4 ? 0 : 4]) << v;
    EXPECT_NE(c.nodeCommunity[0], c.nodeCommunity[4]);
    // With weight 12 inside each clique and 26 in total, this split has modularity 24/26 - 2 *
    // (13/26)^2, about 0.42.
    EXPECT_GT(c.modularity, 0.3);
    // The community graph: self-loops inside, one link of weight 2 across.
    ASSERT_EQ(c.levelGraph->nodeCount, 2);
    // A clique of four nodes has 6 links, entered both ways: 12. Two cliques and the bridge give
    // 12 + 12 + 2 = 26.
    EXPECT_DOUBLE_EQ(c.levelGraph->selfLoopWeight[0], 12.0);
    EXPECT_DOUBLE_EQ(c.levelGraph->totalWeight, 26.0);
}

TEST(MsatPartition, LevelZeroAssignmentsStayOutUnderEveryGraph) {
    // x1 and x2 are fixed by the hard clauses; soft 2 is satisfied and soft 3
    // falsified at level 0; hard clause 2 is satisfied.
    const auto f = make_formula(7, {{1}, {-1, 2}, {2, 5}, {3, 4}, {-3, 6, 7}, {5, -6}},
                                {{3}, {4}, {1}, {-2}, {5, 6}, {-7, 3}, {-2, 4}});
    for (int type : {0, 1, 2}) {
        auto p = splitter(f);
        p->split(type);
        SCOPED_TRACE(type);
        ASSERT_GT(p->nPartitions, 0u);
        expect_consistent(*p);
        EXPECT_EQ(p->varPartition[0], -1);
        EXPECT_EQ(p->varPartition[1], -1);
        for (int h : {0, 1, 2}) EXPECT_EQ(p->hardPartition[h], -1) << h;
        for (int s : {2, 3}) EXPECT_EQ(p->softPartition[s], -1) << s;
        // Soft 6 is {-2, 4}: x2 true falsifies its first literal, but x4 is open, so the clause
        // must still be placed.
        for (int s : {0, 1, 4, 5, 6}) EXPECT_GE(p->softPartition[s], 0) << s;
        for (int h : {3, 4, 5}) EXPECT_GE(p->hardPartition[h], 0) << h;
        // Type 2 places clauses only, so its variables all keep -1.
        for (int v = 2; v < 7; ++v) EXPECT_EQ(p->varPartition[v] >= 0, type != 2) << v;
        EXPECT_FALSE(p->partSolver);
    }
}

TEST(MsatPartition, ContradictoryHardClausesGiveNoPartition) {
    // The units -1 and -2 falsify both literals of {1, 2}, so propagation alone finds the
    // conflict, before any graph matters.
    const auto f = make_formula(3, {{1, 2}, {-1}, {-2}}, {{3}, {-3, 1}});
    for (int type : {0, 1, 2}) {
        auto p = splitter(f);
        p->split(type);
        EXPECT_EQ(p->nPartitions, 0u) << type;
        EXPECT_TRUE(p->partitions.empty()) << type;
    }
}

TEST(MsatPartition, NoEdgeLeavesEveryVariableItsOwnPartition) {
    // Unit clauses over five different variables: no two variables share a clause, so there is
    // nothing to link them.
    const auto f = make_formula(5, {}, {{1}, {2}, {-3}, {4}, {5}});
    auto p = splitter(f);
    p->split(0);
    ASSERT_EQ(p->nPartitions, 5u);
    expect_consistent(*p);
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(p->partitions[k].softs.size(), 1u);
}

std::shared_ptr<MaxSATFormula> random_formula(uint32_t seed, int n, int hard, int soft) {
    std::mt19937 rng(seed);
    auto clause = [&](int len) {
        std::vector<int> c;
        // Literals are drawn independently, so a clause may repeat a variable or hold it in both
        // signs.
        for (int i = 0; i < len; ++i) c.push_back(static_cast<int>(rng() % n + 1) * (rng() % 2 ? 1 : -1));
        return c;
    };
    std::vector<std::vector<int>> h, s;
    for (int i = 0; i < hard; ++i) h.push_back(clause(2 + static_cast<int>(rng() % 3)));
    for (int i = 0; i < soft; ++i) s.push_back(clause(1 + static_cast<int>(rng() % 3)));
    return make_formula(n, h, s);
}

TEST(MsatPartition, CrossingTheEdgeLimitGivesOnePartitionOfEverythingOpen) {
    const auto f = make_formula(6, {{1}, {2, 3, 4}, {-3, 5}, {-1, 6}}, {{3}, {4, 5}, {-1}, {2, 6}});
    for (int type : {0, 1, 2}) {
        auto p = splitter(f);
        // The formula needs more than one edge under all three graph types, so this limit is
        // crossed each time.
        p->edgeLimit = 1;
        p->split(type);
        SCOPED_TRACE(type);
        ASSERT_EQ(p->nPartitions, 1u);
        EXPECT_FALSE(p->graph);
        expect_consistent(*p);
        // These are x2 to x5: {1} fixes x1, and {-1, 6} then fixes x6. The list is expected under
        // type 2 as well, where a split that stays within the limit places no variables.
        EXPECT_EQ(p->partitions[0].vars, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(p->partitions[0].softs, (std::vector<int>{0, 1}));
        EXPECT_EQ(p->partitions[0].hards, (std::vector<int>{1, 2}));
    }
    // Below the limit the same formula builds a graph.
    auto p = splitter(f);
    p->split(0);
    EXPECT_TRUE(p->graph);
}

TEST(MsatPartition, OneGeneratorSeededOnceOrdersEverySplit) {
    // The first split of the process seeds the generator with its seed;
    // later splits draw on from where the earlier ones stopped, whatever
    // their own seed, so two splits of one formula draw different orders.
    const auto f = random_formula(11, 60, 90, 70);
    omsat::partition_random& g = omsat::partition_generator();
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        auto a = splitter(f);
        // This seed counts only if no earlier test in the process has split, so the checks below
        // compare generator states and never expect particular draws.
        a->seed = 7;
        a->split(type);
        ASSERT_TRUE(g.seeded);
        // A copy is needed, because `g` refers to the live generator, which the next split moves
        // on.
        const std::mt19937 after_first = g.engine;
        // The same seed again: a split that reseeded would end in the same state.
        auto b = splitter(f);
        b->seed = 7;
        b->split(type);
        EXPECT_NE(g.engine, after_first);
        ASSERT_GT(a->nPartitions, 1u);
        ASSERT_GT(b->nPartitions, 1u);
        expect_consistent(*a);
        expect_consistent(*b);
        // Every open soft clause has a partition.
        for (int s : a->softPartition) EXPECT_GE(s, -1);
    }
}

}  // namespace

// ------------------------------------------------------------ PartMSU3


namespace {

using omsat::PartMSU3;

// The position in softCounts is both the partition's number and its node in the community graph;
// the links use the same numbers. A count of 0 stands for a partition without soft clauses.
struct TreeCase {
    const char* name;
    std::vector<int> softCounts;                      // per partition
    std::vector<std::tuple<int, int, double>> links;  // undirected, with weight
};

// Partitions with the given soft clause counts, and their community graph.
void set_partitions(PartMSU3& s, const TreeCase& c) {
    s.partitions.clear();
    int next = 0;
    for (int k : c.softCounts) {
        omsat::Partition p;
        // Numbering runs on across partitions, so no soft clause is shared: counts {2, 3} give
        // softs 0, 1 and 2, 3, 4.
        for (int i = 0; i < k; ++i) p.softs.push_back(next++);
        p.vars.push_back(static_cast<int>(s.partitions.size()));
        s.partitions.push_back(p);
    }
    s.nPartitions = s.partitions.size();
    auto g = std::make_shared<Graph>(static_cast<int>(c.softCounts.size()));
    // The self-loops keep the degrees and the total weight above zero even in the cases without
    // links.
    for (int v = 0; v < g->nodeCount; ++v) g->addEdge(v, v, 1.0);
    for (const auto& [a, b, w] : c.links) {
        g->addEdge(a, b, w);
        g->addEdge(b, a, w);
    }
    s.communities.levelGraph = g;
}

// Besides the plain cases, "no_links" must be joined without any edge to follow, "chain" offers
// only links of equal weight, and "odd_with_singles" mixes single-clause partitions, an empty one
// and larger ones.
const std::vector<TreeCase> tree_cases = {
    {"one", {3}, {}},
    {"pairs", {2, 2, 2, 2}, {{0, 1, 5.0}, {2, 3, 4.0}, {1, 2, 1.0}}},
    {"odd_with_singles", {2, 1, 3, 0, 1, 2, 4}, {{0, 1, 2.0}, {1, 2, 1.0}, {3, 4, 1.0}, {4, 5, 3.0}, {5, 6, 0.5}}},
    {"no_links", {2, 3, 1, 1, 2}, {}},
    {"only_singles", {1, 1, 0, 1}, {{0, 2, 1.0}}},
    {"chain", {2, 2, 2, 2, 2, 2, 2}, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {3, 4, 1.0}, {4, 5, 1.0}, {5, 6, 1.0}}},
};

TEST(MsatPartMsu3, MergeTreeHasOneRootOverEveryPartitionWithSofts) {
    for (const TreeCase& c : tree_cases) {
        SCOPED_TRACE(c.name);
        PartMSU3 s;
        set_partitions(s, c);
        std::deque<PartMSU3::node_ptr> queue;
        s.buildMergeTree(queue);
        // A multiset, so that a partition put into two leaves shows up as a count of 2.
        std::multiset<int> inLeaves;
        for (const auto& leaf : queue) inLeaves.insert(leaf->parts.begin(), leaf->parts.end());
        for (size_t p = 0; p < c.softCounts.size(); ++p)
            if (c.softCounts[p] > 0) {
                EXPECT_EQ(inLeaves.count(static_cast<int>(p)), 1u) << p;
            }
        // Leaves are told apart by the node their parent chain ends in; a second root would mean
        // some partitions are never merged with the rest.
        std::set<PartMSU3::TreeNode*> roots;
        for (const auto& leaf : queue) {
            PartMSU3::TreeNode* n = leaf.get();
            while (n->parent) n = n->parent.get();
            roots.insert(n);
        }
        ASSERT_EQ(roots.size(), 1u);
        std::vector<int> all((*roots.begin())->parts);
        std::sort(all.begin(), all.end());
        // The multiset iterates in ascending order, hence the sort above. A partition lost or
        // doubled on the way up makes the root differ from its leaves.
        EXPECT_EQ(all, std::vector<int>(inLeaves.begin(), inLeaves.end()));
    }
}

TEST(MsatPartMsu3, SortedOrderTakesEveryPartitionWithSoftsSinglesLast) {
    for (const TreeCase& c : tree_cases) {
        SCOPED_TRACE(c.name);
        PartMSU3 s;
        set_partitions(s, c);
        std::vector<int32_t> order;
        s.sortPartitions(order);
        std::vector<int32_t> expected;
        for (size_t p = 0; p < c.softCounts.size(); ++p)
            if (c.softCounts[p] > 0) expected.push_back(static_cast<int32_t>(p));
        // The comparison ignores order, so it sorts a copy; `order` itself is still needed for the
        // check of the singles.
        std::vector<int32_t> sorted(order);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected);
        // Set at the first partition with one soft clause; a larger one after that fails. For
        // counts {2, 1, 3, 0, 1, 2, 4}, partitions 1 and 4 must be the last two of six.
        bool single = false;
        for (int32_t p : order) {
            if (c.softCounts[p] == 1) single = true;
            else EXPECT_FALSE(single) << "partition " << p << " after a single";
        }
    }
}

}  // namespace
