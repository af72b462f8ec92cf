#pragma once
// One parallel branch-and-bound solve: the model, the tree and its nodes,
// the workers and their threads, the watch loop and the final result.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/timer.h"
#include "lp/linh/backend/solver_backend.h"
#include "lp/linh/linh_wrapper.h"
#include "lp/linh/pmip/mip_node.h"
#include "lp/linh/pmip/mip_tree.h"
#include "lp/linh/pmip/pm_workers.h"
#include "lp/linh/pmip/pmip_types.h"
#include "model/lp_model.h"
#include "model/result_status.h"

namespace bh::vorn::pmip {

// The values the workers' callbacks touch and the gate through which a
// worker enters the scheduler. Shared with the workers, so a worker left
// running after the run ends reads only this.
struct run_state {
    std::atomic<bool> terminated{false};
    std::atomic<double> root_incumbent_value{p_inf};
    std::atomic<double> node_incumbent_value{p_inf};
    std::atomic<double> global_obj_value{p_inf};
    // The root worker's proven lower bound of the whole model.
    std::atomic<double> root_dual_bound{-p_inf};
    std::atomic<size_t> max_node_id{0};
    std::atomic<bool> user_terminated{false};
    // The run was stopped by a limit (time, nodes, iterations) or a stop
    // request: a point it holds without a proof answers 102, as on the single road.
    std::atomic<bool> limit_stop{false};
    // Closed once the scheduler is done with its threads; held shared while a
    // worker calls into the scheduler.
    std::shared_mutex gate;
    bool closed = false;
    // Raised on a booked result, the root's end, a worker given work or told
    // to stop, the first nodes built and a worker thread's end.
    wake_signal wake;
};

class pm_scheduler {
public:
    using backend_factory = std::function<std::shared_ptr<linhg::solver_backend>()>;

    pm_scheduler();
    ~pm_scheduler();
    pm_scheduler(const pm_scheduler&) = delete;
    pm_scheduler& operator=(const pm_scheduler&) = delete;

    bool init(const work_desc& limits);
    bool set_model(const std::shared_ptr<lp::lp_model>& model);
    void create_workers();
    result_status solve();

    void update_best_obj_value_all_nodes(double value);
    bool node_result(size_t node_id, const linhg::linh_wrapper& solver, unsigned worker_id, bool interrupted,
                     bool bound_exceeded);
    bool assign_next_node(unsigned worker_index);
    std::shared_ptr<mip_node> get_node(size_t node_id);
    std::shared_ptr<mip_node> create_node();
    int64_t get_branch_count(const std::string& name);
    bool change_branch_count(const std::string& name, int delta);
    // Inserts the name with count 1 (a close from below of a name without count).
    void set_branch_count(const std::string& name, int64_t value);
    bool evaluate_has_incumbent();
    // Lowers the value all node workers see.
    static void lower_global(run_state& state, double value);
    double elapsed() const { return solve_timer.get_seconds(); }
    std::shared_ptr<linhg::solver_backend> make_backend() const;

    // Tests: the instances every worker and node get, and a shorter grace.
    backend_factory factory;
    double grace_seconds = 20.0;

    std::shared_ptr<lp::lp_model> model;
    mip_tree tree;
    std::vector<std::shared_ptr<mip_node>> nodes;
    std::shared_ptr<root_worker> root_worker_;
    std::vector<std::shared_ptr<base_worker>> workers;
    work_desc limits;
    double time_reserve = 10.0;
    node_result_info best;
    lp::lp_solution final_solution;
    events::timer solve_timer;
    std::unordered_map<std::string, int64_t> branch_counts;
    std::mutex result_mutex;
    std::mutex nodes_mutex;
    std::mutex branch_mutex;
    std::atomic<bool> has_incumbent{false};
    bool obj_inverted = false;
    std::shared_ptr<run_state> state;
    // How the run went, for the statistics and the benchmark.
    bool tree_closed_before_root = false;
    // 30 or 20 when the watch loop ended the run on the tree's own proof.
    int proven_status = 0;
    size_t detached_workers = 0;
    bool root_detached = false;
    // Sum and count of the times from a booked result to the worker's next node.
    std::atomic<int64_t> latency_us{0};
    std::atomic<int64_t> latency_count{0};

private:
    friend struct scheduler_probe;
    result_status process_result();
    // Whether the values fit the model's bounds and rows.
    bool fits_model(const lp::lp_solution& x) const;
    // A point carried up from a node that misses the model's rows by the
    // postsolve's round-off: its integer columns fixed, the continuous ones
    // solved again on the model. True with x replaced by a point that fits.
    bool repair_solution(lp::lp_solution& x);
    void terminate_worker();
    void terminate_node_workers();
    // 30 when the tree's best point is the best one known and the closed tree
    // or the root's bound proves it within the gaps, 20 when the closed tree
    // found no point at all; else 0.
    int tree_proof();
    // Whether the run stop of the manager was asked for.
    static bool run_stop_requested();
};

}  // namespace bh::vorn::pmip
