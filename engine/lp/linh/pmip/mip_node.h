/*
 * Holds the state of a node between the calls that move it along: init, init_presolve, the
 * presolve run, check_presolve_optimal and, for a split, select_var_to_branch. Status, result
 * status and worker are atomic; the other fields are plain, so their safety across threads rests
 * on the order of calls.
 */
#pragma once
// One node of the parallel branch-and-bound: a region of the model with one
// column's bounds narrowed, its presolve, reduced model, split and result.

#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"
#include "framework/random_generator.h"
#include "framework/timer.h"
#include "lp/linh/pmip/pmip_types.h"
#include "lp/linh/pmip/presolve_unit.h"
#include "model/lp_model.h"

namespace bh::vorn::pmip {

class pm_scheduler;
class base_worker;

class mip_node {
public:
    mip_node(size_t id, pm_scheduler* scheduler);
    ~mip_node();
    mip_node(const mip_node&) = delete;
    mip_node& operator=(const mip_node&) = delete;

    bool init(size_t parent_id, double cutoff);
    bool init_presolve(const lp::lp_model& model);
    bool check_presolve_optimal();
    bool init_model();
    bool select_var_to_branch(bh_vector<size_t>& children);
    bool run_postsolve(const lp::lp_solution& reduced_solution);
    bool update_result_info();
    bool deal_end_feasible(const lp::lp_solution& solution, double obj_value);
    void deal_bound_exceeded();
    void close_ancestors();
    void close_subtree();
    // True when the solution reached the root's space.
    bool build_final_solution(lp::lp_solution& out);

    size_t id;
    size_t depth = 0;
    // no_id marks the root here, and a node without children in the two fields below.
    size_t parent_id = no_id;
    size_t left_id = no_id;
    size_t right_id = no_id;
    std::atomic<result_status> result_status_{result_status::unknown};
    std::atomic<node_status> status{node_status::new_node};
    // Default until init_model has run.
    node_key key;
    pm_scheduler* scheduler;
    presolve_unit presolve;
    // The reduced model; cleared once the node is closed.
    lp::lp_model model;
    std::atomic<base_worker*> worker{nullptr};
    std::string branch_var_name;
    // Best objective value already enforced by a row; init replaces the default, with which
    // apply_cutoff would add nothing.
    double cutoff = -p_inf;
    node_result_info result;
    events::timer timer;
    size_t best_column = no_id;
    uint64_t best_branch_count = 0;
    uint64_t best_cell_count = 0;
    // Indexed by column of the reduced model.
    std::vector<uint64_t> column_cell_counts;
    // Scratch list for one column choice, like the three best_ fields.
    std::vector<size_t> tied_columns;
    std::shared_ptr<random_generator_impl> random;

    result_status get_result_status() const noexcept { return result_status_.load(); }
    void set_result_status(result_status s) noexcept { result_status_.store(s); }

private:
    bool consider_candidate(size_t i);
    bool apply_cutoff();
    void clear_tree();
};

}  // namespace bh::vorn::pmip
