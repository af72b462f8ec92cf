/*
 * Splits a MaxSAT formula into partitions of closely connected variables and clauses. split()
 * loads the hard clauses into a temporary solver to learn which literals are still open, builds
 * one of three weighted graphs over the open variables or clauses, and lets Communities::detect()
 * group its nodes by modularity, much like the Louvain method. While a graph is built,
 * varPartition, softPartition and hardPartition hold node numbers, with -1 for items that have no
 * node; afterwards split() replaces these by partition numbers. The last levelGraph stays
 * available for callers that want the links between partitions. The helpers that ask for open
 * literals work only while the temporary solver exists.
 */
#include "maxsat/search/partition.h"

#include <map>

#include "framework/log.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
constexpr auto unit_log = bh::logs::unit_msat;
}  // namespace

// ---------------------------------------------------------------- Graph

Graph::Graph(int n)
    : nodeCount(n), neighbours(static_cast<size_t>(n)), weights(static_cast<size_t>(n)),
      weightedDegree(static_cast<size_t>(n), 0.0), selfLoopWeight(static_cast<size_t>(n), 0.0) {}

// Stores one direction only, so an undirected edge takes two calls and totalWeight counts it
// twice. The modularity formulas expect this doubled total. A loop is entered once, both as a
// neighbour and in selfLoopWeight.
void Graph::addEdge(int from, int to, double w) {
    if (from == to) selfLoopWeight[from] += w;
    neighbours[from].push_back(to);
    weights[from].push_back(w);
    weightedDegree[from] += w;
    totalWeight += w;
}

// Adds up parallel edges in the order in which their targets first appear: edges to 3, 2 and 3
// with weights 0.5, 1 and 0.25 become 3 with 0.75 and 2 with 1. Degrees, loops and the total are
// sums already and stay as they are. acc is shared by the nodes, so each entry has to return to 0
// before the next node.
void Graph::mergeDuplicateEdges() {
    std::vector<double> acc(static_cast<size_t>(nodeCount), 0.0);
    std::vector<int> targets;
    for (int v = 0; v < nodeCount; ++v) {
        targets.clear();
        const std::vector<int>& nb = neighbours[v];
        const std::vector<double>& wt = weights[v];
        for (size_t e = 0; e < nb.size(); ++e) {
            if (acc[nb[e]] == 0.0) targets.push_back(nb[e]);
            acc[nb[e]] += wt[e];
        }
        std::vector<int> newNb;
        std::vector<double> newWt;
        newNb.reserve(targets.size());
        newWt.reserve(targets.size());
        for (int t : targets) {
            if (acc[t] == 0.0) continue;  // listed twice after a zero sum
            newNb.push_back(t);
            newWt.push_back(acc[t]);
            acc[t] = 0.0;
        }
        neighbours[v] = std::move(newNb);
        weights[v] = std::move(newWt);
    }
}

// ---------------------------------------------------------- Communities

partition_random& partition_generator() {
    // One generator serves the whole process and split() seeds it just once. A later split
    // continues the same random sequence, so its node order depends on the splits before it.
    static partition_random generator;
    return generator;
}

void Communities::clear() {
    communityCount = 0;
    modularity = 0.0;
    nodeCommunity.clear();
    levelGraph.reset();
}

// Puts each node of levelGraph into a community of its own. It also overwrites renumber and
// levelCommunity, so whatever the previous level still needs from them must be read first.
void Communities::resetLevel() {
    const size_t n = static_cast<size_t>(levelGraph->nodeCount);
    levelCommunity.resize(n);
    insideWeight.resize(n);
    communityWeight.resize(n);
    renumber.assign(n, -1);
    neighbourWeight.assign(n, 0.0);
    neighbourList.clear();
    neighbourMarks.assign(n, false);
    for (size_t i = 0; i < n; ++i) {
        levelCommunity[i] = static_cast<int>(i);
        insideWeight[i] = levelGraph->selfLoopWeight[i];
        communityWeight[i] = levelGraph->weightedDegree[i];
    }
}

// Sums, per community, the share of weight inside it minus the square of its share of all degrees.
// Two nodes joined by an edge of weight 1 have a total of 2: apart they score twice -0.25, so
// -0.5, and together 2/2 - 4/4 = 0, which makes the merge a gain. A graph without weight scores 0
// and avoids the division.
double Communities::levelModularity() const {
    const double m = levelGraph->totalWeight;
    if (levelGraph->nodeCount == 0 || m == 0.0) return 0.0;
    double q = 0.0;
    for (int c = 0; c < levelGraph->nodeCount; ++c) {
        const double t = communityWeight[c];
        if (t > 0.0) q += insideWeight[c] / m - (t * t) / (m * m);
    }
    return q;
}

// Visits the nodes in random order and moves each to the neighbouring community with the best
// gain, repeating whole sweeps while one still raises the modularity by more than 1e-6. Returns
// whether any node changed its community.
bool Communities::moveNodes() {
    const Graph& g = *levelGraph;
    const int n = g.nodeCount;
    bool moved = false;
    double current = levelModularity();
    order.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[i] = i;
    std::mt19937& rng = partition_generator().engine;
    for (int i = 0; i + 1 < n; ++i) {
        const int j = i + static_cast<int>(rng() % static_cast<uint32_t>(n - i));
        std::swap(order[i], order[j]);
    }
    uint32_t ticks = 0;
    for (;;) {
        for (int v : order) {
            // The stop is checked before v is taken out of its community. The early return
            // therefore leaves each node with a valid community, which detect() needs to number
            // the result.
            if ((++ticks & 4095u) == 0 && stopCheck && stopCheck()) {
                stopped = true;
                return moved;
            }
            const int c = levelCommunity[v];
            const double k = g.weightedDegree[v];
            const double f = g.totalWeight > 0.0 ? k / g.totalWeight : 0.0;
            // Only the entries touched by the previous node are cleared; wiping the arrays for
            // each node would cost time in proportion to the whole graph.
            for (int x : neighbourList) {
                neighbourWeight[x] = 0.0;
                neighbourMarks[x] = false;
            }
            neighbourList.clear();
            // The own community goes in first and is a candidate even when no neighbour belongs to
            // it. Since a later one must be strictly better, a tie with it leaves v where it is.
            neighbourList.push_back(c);
            neighbourMarks[c] = true;
            const std::vector<int>& nb = g.neighbours[v];
            const std::vector<double>& wt = g.weights[v];
            for (size_t e = 0; e < nb.size(); ++e) {
                if (nb[e] == v) continue;
                const int x = levelCommunity[nb[e]];
                if (!neighbourMarks[x]) {
                    neighbourMarks[x] = true;
                    neighbourList.push_back(x);
                }
                neighbourWeight[x] += wt[e];
            }
            // v leaves its community before the gains are compared, so that its own degree does
            // not count against staying. Edges to other members are stored in both directions,
            // hence the factor 2, while a loop counts once.
            communityWeight[c] -= k;
            insideWeight[c] -= 2.0 * neighbourWeight[c] + g.selfLoopWeight[v];
            levelCommunity[v] = -1;
            int best = c;
            double bestGain = 0.0;
            for (int x : neighbourList) {
                // The link weight into x is set against the weight expected from the degrees. With
                // k = 1, a total of 2 and a link of 1 to a community of weight 1, the gain is 1 -
                // 0.5 * 1 = 0.5. If no gain is above 0, v returns to where it came from.
                const double gain = neighbourWeight[x] - f * communityWeight[x];
                if (gain > bestGain) {
                    best = x;
                    bestGain = gain;
                }
            }
            communityWeight[best] += k;
            insideWeight[best] += 2.0 * neighbourWeight[best] + g.selfLoopWeight[v];
            levelCommunity[v] = best;
            if (best != c) moved = true;
        }
        const double now = levelModularity();
        if (now - current > 1e-6) {
            current = now;
            continue;
        }
        break;
    }
    return moved;
}

void Communities::renumberLevel() {
    const int n = levelGraph->nodeCount;
    // The array first counts the members of each community and then becomes the map to consecutive
    // numbers. Communities 2, 2, 0 of three nodes give the counts 1, 0, 2 and the map 0, -1, 1, so
    // communityCount is 2.
    renumber.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) ++renumber[levelCommunity[i]];
    int next = 0;
    for (int c = 0; c < n; ++c) renumber[c] = renumber[c] != 0 ? next++ : -1;
    communityCount = next;
}

// Makes one node of each community. Edges inside a community are met from both ends and add up in
// a loop, which is just the inside weight that resetLevel() starts the next level with, so the
// modularity carries over.
std::shared_ptr<Graph> Communities::aggregate() {
    const Graph& g = *levelGraph;
    const int n = g.nodeCount;
    renumberLevel();
    const int next = communityCount;
    members.assign(static_cast<size_t>(next), {});
    for (int i = 0; i < n; ++i) members[renumber[levelCommunity[i]]].push_back(i);
    auto out = std::make_shared<Graph>(next);
    std::map<int, double> sums;
    for (int x = 0; x < next; ++x) {
        sums.clear();
        for (int i : members[x]) {
            const std::vector<int>& nb = g.neighbours[i];
            const std::vector<double>& wt = g.weights[i];
            for (size_t e = 0; e < nb.size(); ++e) sums[renumber[levelCommunity[nb[e]]]] += wt[e];
        }
        for (const auto& [key, w] : sums) out->addEdge(x, key, w);
    }
    out->mergeDuplicateEdges();
    return out;
}

// Alternates between moving nodes and shrinking the graph until a level after the first moves
// nothing. nodeCommunity follows the original nodes through the levels, and the result is the
// number of communities, numbered from 0 without gaps.
int Communities::detect(const std::shared_ptr<Graph>& g) {
    levelGraph = g;
    communityCount = g->nodeCount;
    nodeCommunity.resize(static_cast<size_t>(g->nodeCount));
    for (int j = 0; j < g->nodeCount; ++j) nodeCommunity[j] = j;
    resetLevel();
    stopped = false;
    for (int level = 1;; ++level) {
        const bool improved = moveNodes() && !stopped;
        modularity = levelModularity();
        if (stopped) {
            // The communities so far, without the next level's graph.
            renumberLevel();
            for (int& c : nodeCommunity) c = renumber[levelCommunity[c]];
            break;
        }
        std::shared_ptr<Graph> next = aggregate();
        // aggregate() has just filled renumber for the old level, and resetLevel() below erases
        // it, so the original nodes must be mapped in between. With levelCommunity 2, 2, 0 and the
        // map 0, -1, 1, the nodes 0, 1, 2 end in communities 1, 1, 0.
        for (int& c : nodeCommunity) c = renumber[levelCommunity[c]];
        levelGraph = std::move(next);
        resetLevel();
        if (stopped || (level > 1 && !improved)) break;
    }
    return communityCount;
}

// ------------------------------------------------------ MaxSAT_Partition

bool MaxSAT_Partition::init() {
    MaxSAT::init();
    // Zero tells the searches that split() has not run yet for this formula.
    nPartitions = 0;
    seed = 0;
    return true;
}

bool MaxSAT_Partition::unassignedLit(Lit l) const {
    // A literal is twice its variable plus a sign bit. The range check comes first, so the solver
    // is asked only about variables that split() has created in it.
    return l >= 0 && static_cast<uint64_t>(l >> 1) < formula->nVars && partSolver->get_lit_value(l) > glcs::l_false;
}

uint32_t MaxSAT_Partition::openCount(const lit_vector& c) const { return partSolver->count_open_literals(c); }

// Says whether graph building has to end, either for its size or because the run was stopped.
// Callers answer with a null graph in both cases, and split() tells them apart by asking
// runStopped() again. The stop is polled on each 4096th call only, since the test runs once per
// edge in the inner loops.
bool MaxSAT_Partition::overLimit(int64_t edges) const {
    // The graph of a large input takes long: the run's budget ends it as its size does.
    if ((++graphTicks & 4095u) == 0 && runStopped()) return true;
    if (edges < edgeLimit) return false;
    BH_LOG(bh::logs::error, unit_log, "Graph is too large: edge (%d) > limit(%d)", static_cast<int>(edges),
           static_cast<int>(edgeLimit));
    return true;
}

// Each variable starts at 1 and receives an even share of the weight of each soft clause in which
// it is open. A clause of weight 6 with three open literals adds 2 to each of their variables.
// Clauses without open literals are skipped, which also avoids a division by zero.
std::vector<double> MaxSAT_Partition::variableWeights() {
    const size_t nv = static_cast<size_t>(formula->nVars);
    std::vector<double> w(nv, 1.0);
    for (const Soft& s : formula->softClauses) {
        const uint32_t d = openCount(s.clause);
        if (d == 0) continue;
        const double share = static_cast<double>(s.weight) / d;
        for (Lit l : s.clause)
            if (unassignedLit(l)) w[static_cast<size_t>(l >> 1)] += share;
    }
    return w;
}

std::shared_ptr<Graph> MaxSAT_Partition::buildGraph(int graphType) {
    if (runStopped()) return nullptr;
    switch (graphType) {
        case 0: return buildVIGGraph();
        case 1: return buildCVIGGraph();
        case 2: return buildRESGraph();
        default: return nullptr;
    }
}

// The nodes are the open variables, linked when they occur in the same clause. Clauses get no node
// and are marked -1; split() places them afterwards through mapClausesByVariables().
std::shared_ptr<Graph> MaxSAT_Partition::buildVIGGraph() {
    const size_t nv = static_cast<size_t>(formula->nVars);
    const std::vector<double> w = variableWeights();
    int nodes = 0;
    for (size_t v = 0; v < nv; ++v) varPartition[v] = unassignedLit(static_cast<Lit>(2 * v)) ? nodes++ : -1;
    std::fill(softPartition.begin(), softPartition.end(), -1);
    std::fill(hardPartition.begin(), hardPartition.end(), -1);
    auto g = std::make_shared<Graph>(nodes);
    int64_t edges = 0;
    std::vector<Lit> open;
    auto link = [&](const lit_vector& c) {
        const uint32_t d = openCount(c);
        if (d == 0) return true;
        open.clear();
        for (Lit l : c)
            if (unassignedLit(l)) open.push_back(l);
        // Spreads a total factor of 1 over the pairs of a clause, so long clauses do not dominate:
        // three open literals form three pairs with 1/3 each. For a single open literal the value
        // is infinite, but there is no pair to use it.
        const double norm = 2.0 / (static_cast<double>(d) * (static_cast<double>(d) - 1.0));
        for (size_t i = 0; i < open.size(); ++i)
            for (size_t j = i + 1; j < open.size(); ++j) {
                const size_t a = static_cast<size_t>(open[i] >> 1), b = static_cast<size_t>(open[j] >> 1);
                const double lw = w[a] * w[b] * norm;
                g->addEdge(varPartition[a], varPartition[b], lw);
                g->addEdge(varPartition[b], varPartition[a], lw);
                // A clause with d open literals yields d * (d - 1) / 2 pairs, so the limit is
                // checked per edge and not just per clause.
                if (overLimit(++edges)) return false;
            }
        return true;
    };
    for (const lit_vector& c : formula->hardClauses)
        if (!link(c)) return nullptr;
    for (const Soft& s : formula->softClauses)
        if (!link(s.clause)) return nullptr;
    g->mergeDuplicateEdges();
    return g;
}

// Gives variables and clauses nodes of their own, numbered variables first, then soft and then
// hard clauses, and links a clause to each of its open variables. This needs one edge per literal
// instead of one per pair, and the detection places the clauses directly.
std::shared_ptr<Graph> MaxSAT_Partition::buildCVIGGraph() {
    const size_t nv = static_cast<size_t>(formula->nVars);
    const std::vector<double> w = variableWeights();
    int nodes = 0;
    for (size_t v = 0; v < nv; ++v) varPartition[v] = unassignedLit(static_cast<Lit>(2 * v)) ? nodes++ : -1;
    for (size_t i = 0; i < formula->softClauses.size(); ++i)
        softPartition[i] = openCount(formula->softClauses[i].clause) ? nodes++ : -1;
    for (size_t i = 0; i < formula->hardClauses.size(); ++i)
        hardPartition[i] = openCount(formula->hardClauses[i]) ? nodes++ : -1;
    auto g = std::make_shared<Graph>(nodes);
    int64_t edges = 0;
    auto link = [&](const lit_vector& c, int node) {
        // Clauses without open literals have no node, and leaving here also keeps d above 0 for
        // the division below.
        if (node < 0) return true;
        const uint32_t d = openCount(c);
        for (Lit l : c) {
            if (!unassignedLit(l)) continue;
            const int vn = varPartition[static_cast<size_t>(l >> 1)];
            const double lw = w[static_cast<size_t>(l >> 1)] / d;
            g->addEdge(vn, node, lw);
            g->addEdge(node, vn, lw);
            if (overLimit(++edges)) return false;
        }
        return true;
    };
    for (size_t i = 0; i < formula->hardClauses.size(); ++i)
        if (!link(formula->hardClauses[i], hardPartition[i])) return nullptr;
    for (size_t i = 0; i < formula->softClauses.size(); ++i)
        if (!link(formula->softClauses[i].clause, softPartition[i])) return nullptr;
    g->mergeDuplicateEdges();
    return g;
}

// The nodes are the open clauses, soft ones numbered first, and an edge joins two clauses that can
// be resolved with each other. Soft clauses are linked to hard ones but not to one another.
// Variables get no node, so the partitions of this graph have an empty vars list.
std::shared_ptr<Graph> MaxSAT_Partition::buildRESGraph() {
    int nodes = 0;
    for (size_t i = 0; i < formula->softClauses.size(); ++i)
        softPartition[i] = openCount(formula->softClauses[i].clause) ? nodes++ : -1;
    for (size_t i = 0; i < formula->hardClauses.size(); ++i)
        hardPartition[i] = openCount(formula->hardClauses[i]) ? nodes++ : -1;
    std::fill(varPartition.begin(), varPartition.end(), -1);
    const size_t nl = static_cast<size_t>(2 * formula->nVars);
    std::vector<std::vector<int>> occurs(nl);
    for (size_t i = 0; i < formula->hardClauses.size(); ++i) {
        // No edge exists yet; the call with 0 serves to notice a stopped run while the occurrence
        // lists grow.
        if (overLimit(0)) return nullptr;
        if (hardPartition[i] < 0) continue;
        for (Lit l : formula->hardClauses[i])
            if (unassignedLit(l)) occurs[static_cast<size_t>(l)].push_back(static_cast<int>(i));
    }
    auto g = std::make_shared<Graph>(nodes);
    std::vector<char> mark(nl, 0);
    int64_t edges = 0;
    // Links clause f (node fn) to the hard clauses that resolve with it on
    // exactly one literal; onlyLater keeps hard-hard pairs once.
    auto resolve = [&](const lit_vector& f, int fn, int fIndex, bool onlyLater) {
        int k = 0;
        for (Lit l : f)
            if (unassignedLit(l)) {
                mark[static_cast<size_t>(l)] = 1;
                ++k;
            }
        bool ok = true;
        for (Lit l : f) {
            if (!unassignedLit(l)) continue;
            for (int gi : occurs[static_cast<size_t>(l ^ 1)]) {
                if (onlyLater && gi <= fIndex) continue;
                // r becomes the length of the resolvent: the literals of f without the clashing
                // one, plus those that only the other clause has. For f = (a, b) and (not a, b, c)
                // it starts at 1 and c raises it to 2, so the edge weighs 1/2 and shorter
                // resolvents bind more strongly.
                int r = k - 1, clashes = 0;
                for (Lit m : formula->hardClauses[static_cast<size_t>(gi)]) {
                    if (!unassignedLit(m)) continue;
                    if (mark[static_cast<size_t>(m ^ 1)]) ++clashes;
                    else if (!mark[static_cast<size_t>(m)]) ++r;
                }
                // Two or more clashes would make the resolvent a tautology, so such pairs get no
                // edge. With exactly one clash the pair is met through one literal of f only and
                // is not linked twice.
                if (clashes == 1) {
                    // A resolvent of no literal would weigh infinitely; count it as one.
                    const double w = 1.0 / (r > 0 ? r : 1);
                    g->addEdge(fn, hardPartition[static_cast<size_t>(gi)], w);
                    g->addEdge(hardPartition[static_cast<size_t>(gi)], fn, w);
                    ++edges;
                } else if (clashes == 0) {
                    BH_LOG(bh::logs::warning, unit_log, "No way!! There must be at least one!!");
                }
            }
            if (overLimit(edges)) {
                ok = false;
                break;
            }
        }
        // mark is shared by all calls of resolve, so it is cleared even after an early break.
        for (Lit l : f) mark[static_cast<size_t>(l)] = 0;
        return ok;
    };
    for (size_t i = 0; i < formula->hardClauses.size(); ++i)
        if (hardPartition[i] >= 0 &&
            !resolve(formula->hardClauses[i], hardPartition[i], static_cast<int>(i), true))
            return nullptr;
    for (size_t i = 0; i < formula->softClauses.size(); ++i)
        if (softPartition[i] >= 0 && !resolve(formula->softClauses[i].clause, softPartition[i], -1, false))
            return nullptr;
    g->mergeDuplicateEdges();
    return g;
}

// The fallback when there is no graph, for example because it grew too large. The index arrays may
// still hold node numbers from the abandoned build, so each entry is written anew, with -1 for
// whatever is no longer open.
void MaxSAT_Partition::singlePartition() {
    nPartitions = 1;
    partitions.assign(1, Partition());
    Partition& p = partitions[0];
    for (size_t v = 0; v < varPartition.size(); ++v) {
        const bool open = unassignedLit(static_cast<Lit>(2 * v));
        varPartition[v] = open ? 0 : -1;
        if (open) p.vars.push_back(static_cast<int>(v));
    }
    for (size_t i = 0; i < softPartition.size(); ++i) {
        const bool open = openCount(formula->softClauses[i].clause) != 0;
        softPartition[i] = open ? 0 : -1;
        if (open) p.softs.push_back(static_cast<int>(i));
    }
    for (size_t i = 0; i < hardPartition.size(); ++i) {
        const bool open = openCount(formula->hardClauses[i]) != 0;
        hardPartition[i] = open ? 0 : -1;
        if (open) p.hards.push_back(static_cast<int>(i));
    }
}

// Each open clause goes to the partition holding most of its unassigned
// literals; the first partition to reach the final count wins ties.
void MaxSAT_Partition::mapClausesByVariables() {
    std::vector<int> count(static_cast<size_t>(nPartitions), 0);
    std::vector<int> touched;
    auto place = [&](const lit_vector& c) {
        if (openCount(c) == 0) return -1;
        int best = 0, part = -1;
        for (Lit l : c) {
            if (!unassignedLit(l)) continue;
            const int p = varPartition[static_cast<size_t>(l >> 1)];
            if (count[p]++ == 0) touched.push_back(p);
            // For literals in partitions 2, 1, 1 the first sets the best count to 1 with partition
            // 2; the second only equals it, and the third raises it to 2, so the clause goes to
            // partition 1.
            if (count[p] > best) {
                best = count[p];
                part = p;
            }
        }
        for (int p : touched) count[p] = 0;
        touched.clear();
        return part;
    };
    for (size_t i = 0; i < formula->softClauses.size(); ++i) {
        softPartition[i] = place(formula->softClauses[i].clause);
        if (softPartition[i] >= 0) partitions[softPartition[i]].softs.push_back(static_cast<int>(i));
    }
    for (size_t i = 0; i < formula->hardClauses.size(); ++i) {
        hardPartition[i] = place(formula->hardClauses[i]);
        if (hardPartition[i] >= 0) partitions[hardPartition[i]].hards.push_back(static_cast<int>(i));
    }
}

// Leaves nPartitions at 0 when no solver could be created, when the run was stopped before the
// detection, or when the hard clauses already contradict each other. The members are reset first,
// so an early return does not leave the result of a previous split behind.
void MaxSAT_Partition::split(int graphType) {
    partition_random& generator = partition_generator();
    if (!generator.seeded) {
        generator.engine.seed(seed);
        generator.seeded = true;
    }
    communities.clear();
    graph.reset();
    // This solver is never searched. It takes the hard clauses so that variables they fix drop out
    // of the graph, and it is released on the way out.
    partSolver = createGlcsSolver();
    varPartition.assign(static_cast<size_t>(formula->nVars), 0);
    hardPartition.assign(formula->hardClauses.size(), 0);
    softPartition.assign(formula->softClauses.size(), 0);
    partitions.clear();
    nPartitions = 0;
    if (!partSolver) return;
    glcs::i_solver& s = *partSolver;
    s.reserve_vars(formula->nVars);
    s.reserve_clauses(formula->hardClauses.size());
    for (uint64_t v = 0; v < formula->nVars; ++v) s.new_var(true, true);
    communities.stopCheck = [this] { return runStopped(); };
    bool stopped = false;
    uint32_t ticks = 0;
    for (const lit_vector& c : formula->hardClauses) {
        if ((++ticks & 4095u) == 0 && runStopped()) {
            stopped = true;
            break;
        }
        s.add_clause(c);
        // Once the clauses contradict each other there is nothing left to partition, and the block
        // that builds the graph is skipped.
        if (!s.is_okay()) break;
    }
    // Stopped by the run: no partitions, the search ends at once.
    if (stopped || runStopped()) {
        partSolver.reset();
        return;
    }
    if (s.is_okay()) {
        graph = buildGraph(graphType);
        // A null graph can mean a stopped run or one over the size limit. Only the second may go
        // on to singlePartition().
        if (runStopped()) {
            partSolver.reset();
            return;
        }
        if (graph) {
            nPartitions = static_cast<uint64_t>(communities.detect(graph));
            partitions.assign(static_cast<size_t>(nPartitions), Partition());
            const std::vector<int>& nc = communities.nodeCommunity;
            if (graphType == 0) {
                for (size_t v = 0; v < varPartition.size(); ++v)
                    if (varPartition[v] >= 0) {
                        // The entry still holds the node number of the variable and is replaced by
                        // the community of that node. mapClausesByVariables() reads these entries
                        // as partition numbers, so it has to run after the loop.
                        varPartition[v] = nc[varPartition[v]];
                        partitions[varPartition[v]].vars.push_back(static_cast<int>(v));
                    }
                mapClausesByVariables();
            } else {
                // Does the same replacement for each kind of item that may have a node, and lists
                // the item in its partition. Entries of -1 are passed over, so such a clause or
                // variable belongs to no partition.
                auto assign = [&](std::vector<int>& index, auto member) {
                    for (size_t i = 0; i < index.size(); ++i)
                        if (index[i] >= 0) {
                            index[i] = nc[index[i]];
                            (partitions[index[i]].*member).push_back(static_cast<int>(i));
                        }
                };
                assign(varPartition, &Partition::vars);
                assign(softPartition, &Partition::softs);
                assign(hardPartition, &Partition::hards);
            }
        } else {
            communities.clear();
            singlePartition();
        }
    }
    partSolver.reset();
}

}  // namespace omsat
