/*
 * Solves an unweighted formula by raising a lower bound core by core while the soft clauses enter
 * the SAT calls in groups. search() checks the settings and picks the sequential or the tree
 * search. Both first split the formula, then add one relaxation literal per soft clause, then load
 * partSolver, and then let startSearch() size the shared state; each step builds on the one
 * before. From there a model tightens ubCost and lets the search open its next group, while a core
 * marks clauses as relaxed and a totalizer bounds how many of those may be violated. relaxLits,
 * relaxed and formula->softClauses share one index.
 */
#include "maxsat/search/part_msu3.h"

#include <map>

#include "framework/log.h"
#include "maxsat/front/msat_params.h"
#include "maxsat/search/glcs_search.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
constexpr auto unit_log = bh::logs::unit_msat;
using rs = bh::result_status;

void refuse(const char* text) {
    BH_LOG(bh::logs::error, unit_log, "%s", text);
    BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
}

// Merges the links of partition from into partition into.
void mergeLinks(std::vector<std::map<int, double>>& links, int from, int into) {
    // Links are kept symmetric, so each neighbour q has its own entry moved from one partition to
    // the other as well. With links from-q 2, into-q 1 and from-into 5, the result is into-q 3,
    // and the 5 disappears inside the merged partition. The map must hold no link from a partition
    // to itself, as erasing it here would invalidate the running iterator.
    for (const auto& [q, w] : links[from]) {
        if (q == into) continue;
        auto it = links[into].find(q);
        const double sum = it == links[into].end() ? w : it->second + w;
        links[into][q] = sum;
        links[q][into] = sum;
        links[q].erase(from);
    }
    links[from].clear();
    links[into].erase(from);
}
}  // namespace

bool PartMSU3::init() {
    MaxSAT_Partition::init();
    unweightedOnly = true;
    partitionStrategy = static_cast<int32_t>(read_int(params::partition_strategy));
    graphType = static_cast<int32_t>(read_int(params::graph_type));
    cdst_solver = read_bool(params::use_c_solver);
    return true;
}

void PartMSU3::print_configuration() { print_Card_configuration(cardinalityEncoding); }

rs PartMSU3::finish(rs r) {
    finishModel(*this, r);
    return r;
}

rs PartMSU3::search() {
    if (formula->problemType == 1) {
        refuse("Error: Currently algorithm MSU3 does not support weighted Max SAT instances.");
        return rs::error;
    }
    if (incrementalMode != 3) {
        refuse("Error: No incremental strategy.");
        return rs::error;
    }
    if (cardinalityEncoding != 1) {
        BH_LOG(bh::logs::error, unit_log,
               "Error: Currently iterative encoding in PartMSU3 only supports the Totalizer encoding (%d)",
               cardinalityEncoding);
        BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
        return rs::error;
    }
    if (partitionStrategy == 0 || partitionStrategy == 1) return finish(searchSequential());
    if (partitionStrategy == 2) return finish(searchBinary());
    BH_LOG(bh::logs::error, unit_log, "Error: No partition merging strategy (%d).", partitionStrategy);
    BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
    return rs::error;
}

// The literal r is true when its clause is given up, so the searches assume r ^ 1 to demand the
// clause. It must run before rebuildSolver(), which loads the soft clauses, and before
// startSearch(), which reads assumptionLit.
void PartMSU3::addRelaxation() {
    relaxLits.clear();
    for (Soft& s : formula->softClauses) {
        const Lit r = formula->freshLiteral();
        s.relaxationLits.push_back(r);
        s.assumptionLit = r;
        relaxLits.push_back(r);
    }
}

bool PartMSU3::rebuildSolver() {
    // The soft clauses go in after the hard clauses, before the hard constraints.
    const bool built = rebuildGlcsHardPart("rebuild solver", [this] { return addSoftClausesToGlcs(0, false); });
    // split() uses partSolver for a temporary solver and resets it at its end, so this assignment
    // has to come after the split.
    partSolver = glcsSolver;
    return built && partSolver;
}

// assumptionMap leads from a relaxation literal back to the index of its soft clause, which
// coreStep() needs. The lower bound starts at the cost that loadedCost() gives for zero violated
// clauses, and the searches add their cores on top of it.
void PartMSU3::startSearch() {
    relaxed.assign(formula->softClauses.size(), false);
    assumptionMap.clear();
    for (size_t i = 0; i < formula->softClauses.size(); ++i) assumptionMap[formula->softClauses[i].assumptionLit] = i;
    lbCost = loadedCost(0);
}

void PartMSU3::modelStep() {
    ++satCalls;
    const model_vector& model = partSolver->get_model();
    const uint64_t cost = loadedCost(computeModelCost(model));
    // The first model is stored whatever its cost, so the test does not depend on what ubCost held
    // before; later models must be strictly cheaper.
    if (satCalls == 1 || cost < ubCost) {
        formula->storeModel(model);
        printBound(cost);
        ubCost = cost;
    }
}

// Turns a conflict into J, the relaxation literals of the soft clauses it names, and marks those
// clauses as relaxed. The map is keyed by r while the calls assume r ^ 1, so a match relies on the
// conflict holding the assumptions negated. Other literals, such as totalizer outputs, are
// skipped, so J can be empty for a conflict that is not.
void PartMSU3::coreStep(const lit_vector& conflict, lit_vector& J) {
    J.clear();
    for (Lit l : conflict) {
        auto it = assumptionMap.find(l);
        if (it == assumptionMap.end()) continue;
        relaxed[it->second] = true;
        J.push_back(relaxLits[it->second]);
    }
}

// C holds the relaxed literals of the clauses opened so far, J those added by the latest core, and
// E receives the literals to assume for the bound k. An existing totalizer is only extended by J.
bool PartMSU3::totalizerStep(Encoder& X, const lit_vector& J, const lit_vector& C, uint64_t k, lit_vector& E) {
    if (X.hasCardEncoding()) return X.incUpdateCardinality(J, C, k, E);
    // At most k out of k literals is no restriction, so nothing is encoded yet. A first core with
    // one clause gives k = 1 and C of size 1; a second core with two clauses gives k = 2 and C of
    // size 3, and only then is the totalizer built, over the whole of C and not just J.
    if (k == C.size()) return true;
    const lit_vector none;
    const bool built = X.buildCardinality(C, k);
    const bool updated = X.incUpdateCardinality(none, C, k, E);
    return built && updated;
}

// The first call has no assumptions and asks for a model of the clauses with every soft clause
// free to be violated. Each later model appends the next group to A, keeping what is already
// there, and each core rebuilds A from the groups opened so far. A model found when no group is
// left is optimal.
rs PartMSU3::searchSequential() {
    Encoder X(incrementalMode, 1, 0, 0);
    if (nPartitions == 0) split(graphType);
    // The split of a large input may spend what was left of the budget.
    if (runStopped()) return stoppedAnswer(rs::timeout);
    print_configuration();
    std::vector<int32_t> order;
    if (partitionStrategy == 1) sortPartitions(order);
    addRelaxation();
    if (!rebuildSolver()) return rebuildFailedAnswer();
    attachEncoder(*this, X);
    startSearch();
    const uint64_t base = lbCost;
    lit_vector A, J, C, E;
    size_t next = 0;
    std::vector<int> singles;
    bool singlesAdded = false;
    uint64_t cores = 0;
    auto assume = [&](int i) { A.push_back(relaxLits[i] ^ 1); };
    for (;;) {
        const rs r = search_glcs_sat_solver(partSolver, A);
        if (r == rs::sat) {
            modelStep();
            if (partitionStrategy == 0) {
                // Partitions with one soft clause are put aside and empty ones skipped, so that no
                // SAT call is spent on a single clause. With sizes 1, 3, 0, 1 the first model
                // opens the partition of three, the second opens both single ones together, and
                // the third ends the search.
                while (next < nPartitions && partitions[next].softs.size() <= 1) {
                    if (partitions[next].softs.size() == 1) singles.push_back(static_cast<int>(next));
                    ++next;
                }
                if (next < nPartitions) {
                    for (int i : partitions[next].softs) assume(i);
                    ++next;
                } else if (!singlesAdded) {
                    for (int p : singles) assume(partitions[p].softs[0]);
                    singlesAdded = true;
                } else {
                    return rs::optimum;
                }
            } else {
                if (next == order.size()) return rs::optimum;
                // sortPartitions() puts the partitions with one clause last, so once the first of
                // them is reached the rest are single too and can be assumed in one go.
                if (partitions[order[next]].softs.size() == 1) {
                    for (; next < order.size(); ++next) assume(partitions[order[next]].softs[0]);
                } else {
                    for (int i : partitions[order[next]].softs) assume(i);
                    ++next;
                }
            }
            continue;
        }
        if (const auto end = countCore(*this, r, base, cores)) return *end;
        const lit_vector& conflict = partSolver->get_conflict();
        coreSizeSum += conflict.size();
        // An empty conflict means that the clauses contradict each other without help from the
        // assumptions, so relaxing more clauses cannot lead to a model.
        if (conflict.empty()) return rs::unsat;
        coreStep(conflict, J);
        C.clear();
        A.clear();
        // A relaxed clause leaves the assumptions and is counted by the totalizer instead. A
        // clause in both places would still be forced to hold, and the bound would allow it
        // nothing.
        auto over = [&](int i) {
            if (relaxed[i]) C.push_back(relaxLits[i]);
            else A.push_back(relaxLits[i] ^ 1);
        };
        // The index next may already have passed single partitions that were only put aside. They
        // are left out here until singlesAdded is set, otherwise a core would bring them in too
        // early.
        if (partitionStrategy == 0) {
            for (size_t p = 0; p < next; ++p)
                if (partitions[p].softs.size() > 1)
                    for (int i : partitions[p].softs) over(i);
            if (singlesAdded)
                for (int p : singles) over(partitions[p].softs[0]);
        } else {
            for (size_t o = 0; o < next; ++o)
                for (int i : partitions[order[o]].softs) over(i);
        }
        if (!totalizerStep(X, J, C, cores, E)) {
            const rs f = afterEncodingFailure(*this, X);
            if (f != rs::unknown) return f;
        }
        for (Lit l : E) A.push_back(l);
    }
}

// Chains partitions by their links: after each pick the weights of its links are added to the
// scores of its neighbours, and the highest score comes next. When a chain runs dry, the partition
// with the most clauses per variable starts a new one. A score of -1 marks a partition already
// placed.
void PartMSU3::sortPartitions(std::vector<int32_t>& order) {
    order.clear();
    std::vector<int32_t> singles;
    const size_t n = partitions.size();
    std::vector<double> score(n, 0.0);
    const Graph* links = communities.levelGraph ? communities.levelGraph.get() : nullptr;
    // The nodes of the level graph stand for partitions only when the counts agree; a detection
    // that was stopped early can leave a finer graph. Without links b stays 0 and the clause ratio
    // alone decides.
    if (links && static_cast<size_t>(links->nodeCount) != n) links = nullptr;
    int last = -1;
    double b = 0.0;
    for (;;) {
        int c = -1;
        // A value of b other than 0 comes from a link, so links is set and last is a valid index
        // here. If partition 2 was picked with links of 3 to partition 0 and 1 to partition 1,
        // partition 0 follows; a link of 4 between 0 and 1 then lifts partition 1 to 5.
        if (b != 0.0) {
            for (size_t e = 0; e < links->neighbours[last].size(); ++e) {
                const int q = links->neighbours[last][e];
                if (score[q] >= 0.0) score[q] += links->weights[last][e];
            }
            for (size_t p = 0; p < n; ++p)
                if (score[p] >= 0.0 && (c < 0 || score[p] > score[c])) c = static_cast<int>(p);
            if (c < 0) c = last;
            else b = score[c];
        } else {
            double bestRatio = 0.0;
            for (size_t p = 0; p < n; ++p) {
                const Partition& P = partitions[p];
                if (score[p] < 0.0 || P.softs.empty()) continue;
                const double ratio = static_cast<double>(P.softs.size() + P.hards.size()) /
                                     static_cast<double>(P.vars.empty() ? 1 : P.vars.size());
                if (c < 0 || ratio > bestRatio) {
                    c = static_cast<int>(p);
                    bestRatio = ratio;
                }
            }
            if (c < 0) {
                c = last;
            } else {
                b = 0.0;
                if (links)
                    for (size_t e = 0; e < links->neighbours[c].size(); ++e) {
                        const int q = links->neighbours[c][e];
                        if (score[q] >= 0.0 && links->weights[c][e] > b) b = links->weights[c][e];
                    }
            }
        }
        // Both branches fall back to last when no candidate is left, which ends the loop. With no
        // partitions at all, c and last are both -1 and the order stays empty.
        if (c == last) break;
        if (!partitions[c].softs.empty()) (partitions[c].softs.size() == 1 ? singles : order).push_back(c);
        score[c] = -1.0;
        last = c;
    }
    order.insert(order.end(), singles.begin(), singles.end());
}

// Fills the queue with the leaves only; inner nodes are reached through parent once their children
// are solved. Small partitions are first folded into neighbours, then the remaining nodes are
// paired by link weight, round after round, until one root is left.
void PartMSU3::buildMergeTree(std::deque<node_ptr>& queue) {
    queue.clear();
    const int n = static_cast<int>(partitions.size());
    if (n == 1) {
        auto leaf = std::make_shared<TreeNode>();
        leaf->parts.push_back(0);
        queue.push_back(leaf);
        return;
    }
    std::vector<std::map<int, double>> links(static_cast<size_t>(n));
    if (const Graph* g = communities.levelGraph.get(); g && g->nodeCount == n)
        for (int v = 0; v < n; ++v)
            for (size_t e = 0; e < g->neighbours[v].size(); ++e)
                if (g->neighbours[v][e] != v) links[v][g->neighbours[v][e]] = g->weights[v][e];
    std::vector<int> active, loose;
    std::vector<node_ptr> nodeOf(static_cast<size_t>(n));
    auto nodeFor = [&](int p) -> TreeNode& {
        if (!nodeOf[p]) nodeOf[p] = std::make_shared<TreeNode>();
        return *nodeOf[p];
    };
    for (int p = 0; p < n; ++p) {
        const size_t softs = partitions[p].softs.size();
        if (softs >= 2) {
            nodeFor(p).parts.push_back(p);
            active.push_back(p);
            continue;
        }
        int t = -1;
        double tw = 0.0;
        // A partition with fewer than two soft clauses joins its heaviest neighbour. It hands over
        // its links even when it has no soft clause, so partitions connected only through it stay
        // connected. Partitions handled earlier have no links left, so t is either a large
        // partition or one still to come.
        for (const auto& [q, w] : links[p])
            if (t < 0 || w > tw) {
                t = q;
                tw = w;
            }
        if (t < 0) {
            if (softs == 1) loose.push_back(p);
            if (nodeOf[p]) loose.insert(loose.end(), nodeOf[p]->parts.begin(), nodeOf[p]->parts.end());
            nodeOf[p].reset();
            continue;
        }
        mergeLinks(links, p, t);
        // Parts folded into p earlier move on with it. If partition 0 with one soft clause joined
        // partition 1, which has none, and 1 now joins 2, the node of 2 receives part 0.
        if (nodeOf[p]) {
            if (!nodeOf[t]) nodeOf[t] = nodeOf[p];
            else nodeOf[t]->parts.insert(nodeOf[t]->parts.end(), nodeOf[p]->parts.begin(), nodeOf[p]->parts.end());
            nodeOf[p].reset();
        }
        if (softs == 1) nodeFor(t).parts.push_back(p);
    }
    if (loose.size() == 1 && !active.empty()) {
        nodeFor(active.front()).parts.push_back(loose[0]);
    } else if (!loose.empty()) {
        // Partitions without any link share one leaf. Its own links are empty at first, so it
        // finds a mate through the fallback pairing below.
        auto node = std::make_shared<TreeNode>();
        node->parts = loose;
        nodeOf[loose[0]] = node;
        active.push_back(loose[0]);
    }
    for (int p = 0; p < n; ++p)
        if (nodeOf[p]) queue.push_back(nodeOf[p]);
    // A value from 0 up is the partner, -1 an active node without one, -2 a node that is inactive
    // or merged away, and -3 one that has become a parent in this round.
    std::vector<int32_t> mate(static_cast<size_t>(n), -2);
    std::vector<int> stack;
    while (active.size() > 1) {
        for (int p : active) mate[p] = -1;
        stack.assign(active.begin(), active.end());
        // Every steal strictly strengthens a pair; the cap only guards ties.
        size_t pops = 0;
        const size_t maxPops = 64 * active.size() * active.size() + 1024;
        while (!stack.empty() && pops++ < maxPops) {
            const int v = stack.back();
            stack.pop_back();
            int u = -1;
            double best = -1.0;
            for (const auto& [q, w] : links[v]) {
                if (mate[q] < -1 || w <= best) continue;
                const int m = mate[q];
                bool free = m == -1 || m == v;
                if (!free) {
                    // A taken node q can be won only if its present pair is weaker than w, and a
                    // pair without a link counts as weaker. With links 0-1 of 2 and 1-2 of 5,
                    // nodes 1 and 2 pair up, node 0 cannot win 1 and waits for the next round.
                    auto it = links[m].find(q);
                    free = it == links[m].end() || it->second < w;
                }
                if (free) {
                    u = q;
                    best = w;
                }
            }
            if (u < 0) {
                // Nodes that find no partner by weight take any other unpaired one, so that
                // unconnected parts of the formula still end up under one root.
                if (mate[v] == -1)
                    for (int q : active)
                        if (q != v && mate[q] == -1) {
                            mate[v] = q;
                            mate[q] = v;
                            break;
                        }
                continue;
            }
            if (mate[u] == v) continue;
            if (mate[u] >= 0) {
                mate[mate[u]] = -1;
                stack.push_back(mate[u]);
            }
            if (mate[v] >= 0) {
                mate[mate[v]] = -1;
                stack.push_back(mate[v]);
            }
            mate[v] = u;
            mate[u] = v;
        }
        std::vector<int> kept;
        bool merged = false;
        for (int p : active) {
            const int m = mate[p];
            if (m == -2) continue;
            kept.push_back(p);
            if (m < 0) continue;
            mate[m] = -2;
            mate[p] = -3;
            mergeLinks(links, m, p);
            auto parent = std::make_shared<TreeNode>();
            // The parts of p come first and those of m after them. searchBinary() cuts this list
            // by position to tell the children apart, so the order matters.
            parent->parts = nodeOf[p]->parts;
            parent->parts.insert(parent->parts.end(), nodeOf[m]->parts.begin(), nodeOf[m]->parts.end());
            nodeOf[p]->parent = parent;
            nodeOf[m]->parent = parent;
            nodeOf[p] = parent;
            nodeOf[m].reset();
            merged = true;
        }
        active.swap(kept);
        // A round without a merge would repeat itself forever, so the loop ends there and leaves
        // several roots.
        if (!merged) break;
    }
}

// Each SAT call assumes the clauses of one tree node only, leaving those of other nodes free. A
// core raises the bound of the current node, and a model means that the node is solved at its
// bound and passes its totalizer to its parent. A model at a node without a parent is optimal.
rs PartMSU3::searchBinary() {
    if (nPartitions == 0) split(graphType);
    if (runStopped()) return stoppedAnswer(rs::timeout);
    print_configuration();
    std::deque<node_ptr> queue;
    buildMergeTree(queue);
    for (node_ptr& leaf : queue) {
        leaf->encoder = std::make_shared<Encoder>(incrementalMode, cardinalityEncoding, 0, 0);
        leaf->encAssumptions = std::make_shared<lit_vector>();
    }
    addRelaxation();
    if (!rebuildSolver()) return rebuildFailedAnswer();
    for (node_ptr& leaf : queue) attachEncoder(*this, *leaf->encoder);
    startSearch();
    const uint64_t base = lbCost;
    uint64_t cores = 0;
    lit_vector A, J, C;
    const lit_vector none;
    node_ptr current;
    auto relaxedOf = [&](const std::vector<int32_t>& parts, size_t from, size_t to, lit_vector& out) {
        out.clear();
        for (size_t k = from; k < to; ++k)
            for (int i : partitions[parts[k]].softs)
                if (relaxed[i]) out.push_back(relaxLits[i]);
    };
    auto take = [&]() {
        current = queue.front();
        queue.pop_front();
        A.clear();
        for (int p : current->parts)
            for (int i : partitions[p].softs)
                if (!relaxed[i]) A.push_back(relaxLits[i] ^ 1);
        for (Lit l : *current->encAssumptions) A.push_back(l);
    };
    for (;;) {
        const rs r = search_glcs_sat_solver(partSolver, A);
        if (r == rs::sat) {
            modelStep();
            if (satCalls == 1) {
                if (queue.empty()) return rs::optimum;
                take();
                continue;
            }
            if (!current->parent) return rs::optimum;
            const node_ptr P = current->parent;
            // The first child to finish lends its encoder to the parent. The second finds one
            // there, combines the two and queues the parent, so a node is solved only after both
            // of its children.
            if (!P->encoder) {
                P->encoder = current->encoder;
                P->encAssumptions = current->encAssumptions;
            } else {
                queue.push_back(P);
                relaxedOf(P->parts, 0, P->parts.size(), C);
                // At this point P->lb holds the bound of the first child alone, as the current one
                // is added further down. Bounds of 2 and 3 give k = 5.
                const uint64_t k = P->lb + current->lb;
                const bool pHas = P->encoder->hasCardEncoding();
                const bool cHas = current->encoder->hasCardEncoding();
                bool ok = true;
                if (pHas && cHas) {
                    const int pc = P->encoder->getCardEncoding(), cc = current->encoder->getCardEncoding();
                    if (pc != 1 || cc != 1) {
                        BH_LOG(bh::logs::error, unit_log,
                               "Error: Cardinality encoding does not support incrementality (%d)(%d).", pc, cc);
                        BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
                        return rs::error;
                    }
                    ok = P->encoder->addCardinality(*current->encoder, k);
                    P->encAssumptions->clear();
                    ok = P->encoder->incUpdateCardinality(none, C, k, *P->encAssumptions) && ok;
                } else if (pHas || cHas) {
                    // A child without an encoding has as many relaxed clauses as cores, so its
                    // literals can simply join the totalizer of the other child. If neither has
                    // one, the sum of the bounds equals the size of C and no restriction is
                    // needed.
                    if (cHas) {
                        P->encoder = current->encoder;
                        P->encAssumptions = current->encAssumptions;
                    }
                    // The children's partitions stand in P in pairing order.
                    const size_t size = P->parts.size(), cn = current->parts.size();
                    // The children share no partition, so the first entry tells which half belongs
                    // to current. With parts 4, 1, 7 and current holding 7, its range is 2 to 3
                    // and that of its sibling 0 to 2.
                    const bool currentFirst = P->parts.front() == current->parts.front();
                    const size_t cFrom = currentFirst ? 0 : size - cn, cTo = currentFirst ? cn : size;
                    // J: the relaxed soft clauses of the child without an encoding.
                    if (cHas) relaxedOf(P->parts, currentFirst ? cn : 0, currentFirst ? size : size - cn, J);
                    else relaxedOf(P->parts, cFrom, cTo, J);
                    // An empty J means that this child had no core and adds 0 to the bound, so the
                    // assumptions already held by the encoder's child still fit.
                    if (!J.empty()) {
                        P->encAssumptions->clear();
                        const bool joined = P->encoder->joinEncoding(J, k);
                        ok = P->encoder->incUpdateCardinality(none, C, k, *P->encAssumptions) && joined;
                    }
                }
                if (!ok) {
                    const rs f = afterEncodingFailure(*this, *P->encoder);
                    if (f != rs::unknown) return f;
                }
            }
            current->encoder.reset();
            current->encAssumptions.reset();
            P->lb += current->lb;
            // Either the parent was just queued or some node below its other child is still
            // waiting, so a consistent tree never gets here with an empty queue.
            if (queue.empty()) return rs::error;
            take();
            continue;
        }
        if (r != rs::unsat) return stoppedAnswer(r);
        const lit_vector& conflict = partSolver->get_conflict();
        // Before the first model no node has been taken and current is null, so this test must
        // come before the bound of the node is raised.
        if (satCalls == 0 || conflict.empty()) return rs::unsat;
        ++current->lb;
        ++cores;
        // Nodes solved separately share no soft clause, so their cores add up to one lower bound
        // for the whole formula.
        lbCost = base + cores;
        ++unsatCalls;
        if (lbCost == ubCost) return rs::optimum;
        coreSizeSum += conflict.size();
        coreStep(conflict, J);
        C.clear();
        A.clear();
        for (int p : current->parts)
            for (int i : partitions[p].softs) {
                if (relaxed[i]) C.push_back(relaxLits[i]);
                else A.push_back(relaxLits[i] ^ 1);
            }
        Encoder& X = *current->encoder;
        const uint64_t k = current->lb;
        bool ok = true;
        if (X.hasCardEncoding()) {
            // A join cut short counts the core's literals only in part: its bound must not be assumed.
            ok = J.empty() || X.joinEncoding(J, k);
            current->encAssumptions->clear();
            ok = ok && X.incUpdateCardinality(none, C, k, *current->encAssumptions);
        } else if (k != C.size()) {
            const bool built = X.buildCardinality(C, k);
            ok = X.incUpdateCardinality(none, C, k, *current->encAssumptions) && built;
        }
        if (!ok) {
            const rs f = afterEncodingFailure(*this, X);
            if (f != rs::unknown) return f;
        }
        for (Lit l : *current->encAssumptions) A.push_back(l);
    }
}

}  // namespace omsat
