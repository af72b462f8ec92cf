#pragma once
// Splitting a formula into partitions: a weighted graph of the formula,
// communities found by multi-level modularity optimisation, and the mapping
// of variables and clauses to the communities. Whatever the hard clauses fix
// at decision level 0 stays out of the partitions.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "maxsat/core/maxsat.h"

namespace omsat {

struct Partition {
    std::vector<int> vars;
    std::vector<int> softs;
    std::vector<int> hards;
};

class Graph {
public:
    explicit Graph(int n);
    void addEdge(int from, int to, double w);
    // Edges of a node to the same target become one, in first-edge order.
    void mergeDuplicateEdges();

    int nodeCount = 0;
    std::vector<std::vector<int>> neighbours;
    std::vector<std::vector<double>> weights;
    std::vector<double> weightedDegree;
    double totalWeight = 0.0;
    std::vector<double> selfLoopWeight;
};

// The generator that orders the node moves of every community detection in
// the process: the first split seeds it with its seed, later splits draw on.
struct partition_random {
    bool seeded = false;
    std::mt19937 engine;
};
partition_random& partition_generator();

class Communities {
public:
    // Returns the number of communities; nodeCommunity maps each input node.
    int detect(const std::shared_ptr<Graph>& g);
    void clear();

    int communityCount = 0;
    double modularity = 0.0;
    std::vector<int> nodeCommunity;
    // Asked now and then while nodes move: true ends the detection with the
    // communities found so far.
    std::function<bool()> stopCheck;
    bool stopped = false;
    // After detection: the community graph (node i is community i).
    std::shared_ptr<Graph> levelGraph;

private:
    void resetLevel();
    double levelModularity() const;
    bool moveNodes();
    std::shared_ptr<Graph> aggregate();
    // Numbers the communities of the level densely (renumber, communityCount).
    void renumberLevel();

    std::vector<int> levelCommunity;
    std::vector<std::vector<int>> members;
    std::vector<double> insideWeight;
    std::vector<double> communityWeight;
    std::vector<double> neighbourWeight;
    std::vector<int> neighbourList;
    std::vector<bool> neighbourMarks;
    std::vector<int> renumber;
    std::vector<int> order;
};

class MaxSAT_Partition : public MaxSAT {
public:
    static constexpr int64_t defaultEdgeLimit = 50000000;

    bool init() override;
    void split(int graphType);
    std::shared_ptr<Graph> buildGraph(int graphType);
    std::shared_ptr<Graph> buildVIGGraph();
    std::shared_ptr<Graph> buildCVIGGraph();
    std::shared_ptr<Graph> buildRESGraph();

    std::shared_ptr<glcs::i_solver> partSolver;
    std::vector<int> varPartition;
    std::vector<int> hardPartition;
    std::vector<int> softPartition;
    uint32_t seed = 0;
    uint64_t nPartitions = 0;
    std::vector<Partition> partitions;
    std::shared_ptr<Graph> graph;
    Communities communities;
    // Edge count at which a graph build gives up.
    int64_t edgeLimit = defaultEdgeLimit;
    // Edges added since the run's budget was last looked at.
    mutable uint32_t graphTicks = 0;

private:
    bool unassignedLit(Lit l) const;
    uint32_t openCount(const lit_vector& c) const;
    std::vector<double> variableWeights();
    bool overLimit(int64_t edges) const;
    void singlePartition();
    void mapClausesByVariables();
};

}  // namespace omsat
