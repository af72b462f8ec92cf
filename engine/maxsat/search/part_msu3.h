#pragma once
// MSU3 over partitions of an unweighted formula: soft clauses enter the SAT
// calls partition by partition, either one after another under one
// totalizer, or through a binary merge tree whose nodes carry their own
// totalizers that are merged on the way to the root.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "maxsat/search/partition.h"

namespace omsat {

class PartMSU3 final : public MaxSAT_Partition {
public:
    struct TreeNode {
        uint64_t lb = 0;
        std::vector<int32_t> parts;
        std::shared_ptr<TreeNode> parent;
        std::shared_ptr<Encoder> encoder;
        std::shared_ptr<lit_vector> encAssumptions;
    };
    using node_ptr = std::shared_ptr<TreeNode>;

    bool init() override;
    void print_configuration() override;
    bh::result_status search() override;

    bool rebuildSolver();
    void addRelaxation();
    bh::result_status searchSequential();
    void sortPartitions(std::vector<int32_t>& order);
    bh::result_status searchBinary();
    void buildMergeTree(std::deque<node_ptr>& queue);

    int32_t graphType = 2;
    int32_t partitionStrategy = 2;
    lit_vector relaxLits;
    std::vector<bool> relaxed;

private:
    void startSearch();
    void modelStep();
    void coreStep(const lit_vector& conflict, lit_vector& J);
    bool totalizerStep(Encoder& X, const lit_vector& J, const lit_vector& C, uint64_t k, lit_vector& E);
    bh::result_status finish(bh::result_status r);
};

}  // namespace omsat
