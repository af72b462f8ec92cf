#pragma once
// The search tree of the parallel MIP: the root node, the nodes sorted by
// state, the best node's result; building, dispatching, result handling.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

#include "base/bh_vector.h"
#include "framework/timer.h"
#include "lp/linh/pmip/pmip_types.h"

namespace bh::vorn::pmip {

class pm_scheduler;
class mip_node;

class mip_tree {
public:
    bool init(pm_scheduler* scheduler, const work_desc& limits);
    bool build_init_nodes(const events::timer& timer);
    bool take_initial_nodes(std::vector<size_t>& ids);
    size_t get_node_id_to_run();
    void change_node_status(size_t node_id, node_status status);
    bool inform_node_result(size_t node_id, int model_status, bool has_solution, const lp::lp_solution& solution,
                            double obj_value, bool& gap_best);
    void inform_bound_exceeded(size_t node_id);

    // The best node's result under its own lock.
    node_result_info get_best() const;
    double get_best_obj_value() const;
    size_t get_best_node_id() const;
    // Copies the result in when its objective is below the best; true then.
    bool offer_best(const node_result_info& r);
    // Whether the four open containers are all empty.
    bool is_exhausted();
    // The build target for a node-worker count.
    static uint32_t target_for(uint32_t node_workers) noexcept {
        return node_workers >= 128 ? node_workers / 4 : node_workers / 2;
    }
    void add_node(size_t node_id);
    size_t select_waiting_node_to_branch();
    size_t select_running_node_to_branch();

    std::shared_ptr<mip_node> root;
    pm_scheduler* scheduler = nullptr;
    std::set<node_key, node_key_order> waiting_nodes;
    std::set<node_key, node_key_order> running_nodes;
    std::unordered_set<size_t> branched_waiting_nodes;
    std::unordered_set<size_t> branched_running_nodes;
    std::unordered_set<size_t> end_nodes;
    std::vector<size_t> split_node_ids;
    uint32_t node_worker_count = 0;
    std::atomic<bool> init_nodes_built{false};
    std::atomic<bool> init_nodes_taken{false};
    double time_limit = 600.0;
    double rel_gap_limit = 0.0;
    events::timer build_timer;
    std::mutex build_mutex;
    std::mutex split_mutex;
    std::mutex container_mutex;
    std::atomic<size_t> results_in_progress{0};
    // A node was closed as unbounded or infeasible: the tree's own 20 and 30
    // prove nothing, only the root worker's verdict does.
    std::atomic<bool> unbounded_possible{false};
    // A node had feasible points and no bound: the model is unbounded.
    std::atomic<bool> unbounded_proven{false};
    // The lowest objective of a node its presolve solved: such a node is not
    // the best node, so a proof of the tree's best has to beat it.
    std::atomic<double> presolved_best{p_inf};
    // Microseconds build_mutex was held for dynamic splits, and their count.
    std::atomic<int64_t> dynamic_split_us{0};
    std::atomic<int64_t> dynamic_splits{0};
    // Held for build_timer between threads.
    mutable std::mutex timer_mutex;

private:
    bool build_root_node();
    size_t select_to_branch(bool running);
    void activate_nodes(const bh_vector<size_t>& ids);
    void partition_nodes(const bh_vector<size_t>& ids);
    void run_threads(const std::vector<std::string>& names);
    void add_split_children();
    double elapsed() const;

    node_result_info best_node_info;
    mutable std::mutex best_mutex;
};

}  // namespace bh::vorn::pmip
