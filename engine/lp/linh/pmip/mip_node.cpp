/*
 * Carries one branch-and-bound node from its creation to its closing. init links it to its parent,
 * init_presolve hands its model to the presolve unit, and check_presolve_optimal then either
 * closes the node or takes over the reduced model, which select_var_to_branch splits between two
 * children. Results go to the scheduler's tree through offer_best. Closing spreads upward through
 * close_ancestors and downward through close_subtree. Nodes find each other by id through the
 * scheduler, so each lookup is checked for null.
 */
#include "lp/linh/pmip/mip_node.h"

#include <cmath>

#include "base/message_ring.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "lp/linh/pmip/pm_scheduler.h"
#include "model/lp_info.h"

namespace bh::vorn::pmip {

namespace {
constexpr auto unit = logs::unit_vorn;
}

const char* node_status_name(node_status s) noexcept {
    switch (s) {
        case node_status::new_node: return "new_node";
        case node_status::waiting: return "waiting";
        case node_status::running: return "running";
        case node_status::branched_waiting: return "branched_waiting";
        case node_status::branched_running: return "branched_running";
        case node_status::end: return "end";
    }
    return "unknown";
}

// The timer counts microseconds: 2,500,000 gives 2.5.
double now_seconds() noexcept { return static_cast<double>(events::timer::now()) / 1e6; }

const char* node_result_info::to_string() const {
    return format_message_cstr("worker_%zd^node[id=%zd]: obj_value = %s; { %s }", worker_id, node_id,
                               lp::value_to_string(obj_value, "%.9f").c_str(), info.to_string().c_str());
}

// Without a scheduler the node still gets a default backend, but init and init_presolve then
// refuse to go on.
mip_node::mip_node(size_t node_id, pm_scheduler* owner)
    : id(node_id),
      scheduler(owner),
      presolve(owner ? owner->make_backend() : linhg::make_default_backend()),
      random(std::make_shared<random_generator_impl>()) {}

mip_node::~mip_node() { clear_tree(); }

void mip_node::clear_tree() {
    model.clear_data();
    column_cell_counts.clear();
    tied_columns.clear();
    result = node_result_info();
    // Children are released by the scheduler's node list; their own
    // destructors clear them.
}

bool mip_node::init(size_t parent, double cut) {
    parent_id = parent;
    if (!scheduler) {
        BH_LOG(logs::error, unit, "PMIP scheduler is empty!");
        return false;
    }
    // The root has depth 1 and its children 2. If the parent cannot be found, the depth stays as
    // it was.
    if (parent_id == no_id) depth = 1;
    else if (auto p = scheduler->get_node(parent_id)) depth = p->depth + 1;
    cutoff = cut;
    result = node_result_info();
    // offer_best stores a copy of the whole result, so the id must be in it for the tree to name
    // its best node.
    result.node_id = id;
    return true;
}

// Gives the presolve what is left of the common time limit: with a limit of 60 s and 45 s elapsed
// it gets 15 s. At 61 s the rest is negative and the presolve is not set up; a rest of exactly 0
// still passes.
bool mip_node::init_presolve(const lp::lp_model& input) {
    const std::string name = format_message_cstr("pre_node[id=%zd]^(depth=%zd)", id, depth);
    if (!scheduler) {
        BH_LOG(logs::error, unit, "PMIP scheduler for Presolving is empty! Solver = <%s>", name.c_str());
        return false;
    }
    const double elapsed = scheduler->elapsed();
    const double remaining = scheduler->limits.time_limit - elapsed;
    if (remaining < 0) {
        BH_LOG(logs::warning, unit,
               "No pre-initialization will be performed for solver <%s>: common time limit (%.3f) - elapsed time (%.3f) "
               "= remaining time (%.3f sec); scheduler terminated = %s",
               name.c_str(), scheduler->limits.time_limit, elapsed, remaining,
               scheduler->state->terminated.load() ? "true" : "false");
        return false;
    }
    return presolve.init_pre_model(input, name, remaining, scheduler);
}

// Sorts a node by its presolve outcome. True means that a reduced model is ready for branching; a
// node that presolve has settled is closed here and gives false.
bool mip_node::check_presolve_optimal() {
    const presolve_status ps = presolve.get_presolve_status();
    if (ps == presolve_status::infeasible || ps == presolve_status::unbounded_or_infeasible) {
        // The node is closed as infeasible in both cases, but the tree remembers that one of them
        // might have been unbounded.
        if (scheduler && ps == presolve_status::unbounded_or_infeasible) scheduler->tree.unbounded_possible.store(true);
        // The status must be <end> before close_ancestors runs, since that walk stops at a parent
        // whose children have not both ended.
        if (scheduler) scheduler->tree.change_node_status(id, node_status::end);
        model.clear_data();
        set_result_status(result_status::infeasible);
        close_ancestors();
        return false;
    }
    if (ps == presolve_status::reduced_to_empty) {
        // Set before the postsolve so that the restored point is judged with the tolerance of
        // 0.001.
        presolve.solver.set_primal_feasibility_tolerance(0.001);
        presolve.solver.set_mip_feasibility_tolerance(0.001);
        // Nothing is left to solve: the postsolve of the empty point restores the fixed columns.
        linhg::col_solution empty;
        empty.value_valid = true;
        // Any call status but error counts as restored, and fill_lp_solution runs only after the
        // postsolve has gone through.
        const bool restored = presolve.solver.backend().postsolve(empty) != linhg::call_status::error &&
                              presolve.solver.fill_lp_solution();
        result.obj_value = restored ? presolve.solver.backend().get_info().objective_function_value : p_inf;
        // When the point is not restored, the optimum of this node is unknown; -p_inf is then the
        // one lower bound that surely holds.
        if (scheduler) atomic_min(scheduler->tree.presolved_best, restored ? result.obj_value : -p_inf);
        if (scheduler) scheduler->tree.change_node_status(id, node_status::end);
        model.clear_data();
        set_result_status(result_status::optimum);
        close_ancestors();
        // A worker still solving is not read: its instance is its own until it ends.
        const base_worker* w = worker.load();
        const bool best = (!w || !w->busy.load()) && update_result_info();
        BH_LOG(logs::info, unit, "{End}    Node[id=%zd]: Presolve optimal (%s).", id, best ? "best node" : "-");
        return false;
    }
    return init_model();
}

// Takes over the presolved model and prepares what branching needs from it: the cell count of each
// column and the key under which the tree sorts the node.
bool mip_node::init_model() {
    const lp::lp_model& reduced = presolve.solver.get_presolved_lp_model();
    if (reduced.is_empty()) {
        BH_LOG(logs::error, unit, "Unable to ger reduced model for MIP node.");
        return false;
    }
    model.assign_from(reduced);
    const size_t n = model.get_cols();
    column_cell_counts.assign(n, 0);
    for (size_t j = 0; j < n; ++j) column_cell_counts[j] = model.get_nonzero_cell_count_in_col(j);
    // The tree reads key.node_id == id as the sign that the node has a reduced model. The waiting
    // and running sets look the node up by this key, so it must not change while the node is in
    // one of them.
    key = node_key{id, model.get_cells(), n, model.get_rows()};
    return true;
}

// Rebuilds the result from the solver of the node's worker and offers it to the tree. True only
// when it became the new best; a node without a worker keeps its old result.
bool mip_node::update_result_info() {
    base_worker* w = worker.load();
    if (!w) return false;
    const linhg::solver_backend& s = w->solver.backend();
    const linhg::solver_info& hi = s.get_info();
    const linhg::model_status ms = s.get_model_status();
    // Only a solve that kept a point has an objective value, whatever the field says.
    const linhg::col_solution& point = s.get_solution();
    const bool has_point = (ms == linhg::model_status::optimal || hi.primal_solution_status == 2) &&
                           point.value_valid && !point.col_value.empty();
    result.worker_id = w->id;
    result.obj_value = has_point ? hi.objective_function_value : p_inf;
    // The order of the tests matters: a solve stopped by the time limit that still has primal
    // status 2 is reported as feasible, not as timeout.
    result_status rs = result_status::unknown;
    if (ms == linhg::model_status::optimal) rs = result_status::optimum;
    else if (hi.primal_solution_status == 2) rs = result_status::feasible;
    else if (ms == linhg::model_status::infeasible) rs = result_status::infeasible;
    else if (ms == linhg::model_status::time_limit || ms == linhg::model_status::interrupt) rs = result_status::timeout;
    else if (ms == linhg::model_status::model_error || ms == linhg::model_status::solve_error) rs = result_status::error;
    result.info.result_status = rs;
    result.info.solving_time = static_cast<double>(timer.stop_time - timer.start_time) / 1e6;
    result.info.solve_gap = hi.mip_gap;
    result.info.dual_bound = hi.mip_dual_bound;
    // A negative count becomes 0 first, because the cast would turn -1 into a huge number.
    result.info.total_iterations = static_cast<uint64_t>(hi.simplex_iteration_count < 0 ? 0 : hi.simplex_iteration_count);
    return has_point && scheduler && scheduler->tree.offer_best(result);
}

// Ranks columns by branch count, then by number of nonzero cells. After a column with (3, 10), one
// with (3, 12) takes the lead and a second (3, 12) is noted as tied. The starting values are 0 and
// 0, so a column with neither count nor cells never leads.
bool mip_node::consider_candidate(size_t i) {
    const lp::lp_storage* store = model.get_storage().get();
    const std::string name = store ? store->get_col_info(i).get_name().to_string() : std::string();
    // A split lowers the count of its column by 1 and the closing of a split raises it, so the
    // balance can be negative; it then ranks as 0.
    const int64_t c = scheduler ? scheduler->get_branch_count(name) : 0;
    const uint64_t count = static_cast<uint64_t>(c < 0 ? 0 : c);
    const uint64_t cells = i < column_cell_counts.size() ? column_cell_counts[i] : 0;
    if (count > best_branch_count || (count == best_branch_count && cells > best_cell_count)) {
        // The ties noted so far belong to the former leader.
        tied_columns.clear();
        best_column = i;
        best_branch_count = count;
        best_cell_count = cells;
        return true;
    }
    // The leader itself is not in this list; select_var_to_branch adds it at the end.
    if (count == best_branch_count && cells == best_cell_count) tied_columns.push_back(i);
    return false;
}

// Adds a row that keeps the objective at or below the best value known, and returns true if it
// did. Nothing is added unless that value is strictly below the cutoff the node already has.
bool mip_node::apply_cutoff() {
    if (!scheduler || !scheduler->evaluate_has_incumbent()) return false;
    const run_state& st = *scheduler->state;
    double bound = std::min(st.node_incumbent_value.load(), st.root_incumbent_value.load());
    bound = std::min(bound, scheduler->tree.get_best_obj_value());
    if (cutoff <= bound) return false;
    // Children get the row with the model and this value through init, so they add another row
    // only after a further improvement.
    cutoff = bound;
    lp::lp_model::sparse_type row(model.get_objective_vector());
    // The row holds the objective without its constant part, so the offset moves to the right
    // side: bound 120 with offset 20 gives an upper limit of 100.
    model.add_row_to_constraint_matrix(row, -p_inf, bound - model.get_objective_offset());
    return true;
}

// Picks a column, cuts its range in two and creates a child for each half. On success `children`
// holds the left id, then the right id; on false the caller must not use the children.
bool mip_node::select_var_to_branch(bh_vector<size_t>& children) {
    if (model.is_empty()) {
        BH_LOG(logs::error, unit, "Input LP model for MIP node[id=%zd] is empty", id);
        return false;
    }
    tied_columns.clear();
    best_column = no_id;
    best_branch_count = 0;
    best_cell_count = 0;
    const lp::lp_storage* store = model.get_storage().get();
    if (!store) return false;
    // The loop index goes into both the storage and the matrix, so it stays within the smaller of
    // the two.
    const size_t n = std::min(store->get_col_count(), model.get_cols());
    for (size_t i = 0; i < n; ++i) {
        const double l = model.get_lower_limit(i), u = model.get_upper_limit(i);
        // The first pass takes only columns with two finite limits at least 0.5 apart, which
        // leaves out fixed ones.
        if (l > -p_inf && u < p_inf && u >= l + 0.5) consider_candidate(i);
    }
    // If that gave no leader, every column is considered, unbounded ones included.
    if (best_column == no_id && n > 0)
        for (size_t i = 0; i < n; ++i) consider_candidate(i);
    if (best_column == no_id) {
        BH_LOG(logs::error, unit, "<Best index == no_index> during variable selection! (var count = %zd)", n);
        return false;
    }
    tied_columns.push_back(best_column);
    // With two or more equals the choice is random among them.
    const size_t p = tied_columns.size() >= 2 ? tied_columns[random->index_below(tied_columns.size())] : tied_columns[0];
    best_column = p;
    branch_var_name = store->get_col_info(p).get_name().to_string();
    const double l = model.get_lower_limit(p), u = model.get_upper_limit(p);
    // Chooses the split point from the limits: [-3, 8] is cut at 0, [2, 7] at 4.5, [5, inf) at
    // 10005 and (-inf, -1] at -10001.
    double v = 0.0;
    if (l < 0 && u > 0) v = 0.0;
    else if (l > -p_inf && u < p_inf) v = (l + u) / 2;
    else if (l > -p_inf) v = l + 10000;
    else if (u < p_inf) v = u - 10000;
    {
        const int64_t c = scheduler ? scheduler->get_branch_count(branch_var_name) : 0;
        best_branch_count = static_cast<uint64_t>(c < 0 ? 0 : c);
        best_cell_count = p < column_cell_counts.size() ? column_cell_counts[p] : 0;
    }
    children.clear();
    // Must run before the children are made, so that the new row is in the model they presolve and
    // in the size estimate.
    apply_cutoff();
    // Each child presolves its own copy of this model (and the instance keeps another).
    const size_t copy_bytes = model.get_cells() * 48 + model.get_cols() * 64 + model.get_rows() * 48;
    if (!sys::can_reserve(4 * copy_bytes)) {
        BH_LOG(logs::warning, unit, "Not enough memory for the child models of node[id=%zd] (%zd bytes); the node is not split.",
               id, 4 * copy_bytes);
        return false;
    }
    std::shared_ptr<mip_node> left = scheduler ? scheduler->create_node() : nullptr;
    std::shared_ptr<mip_node> right = left ? scheduler->create_node() : nullptr;
    if (!left || !right) {
        BH_LOG(logs::error, unit, "Unable to create new left child node or right child node from existing node[id=%zd]", id);
        return false;
    }
    // close_ancestors and close_subtree reach the children through these two ids.
    left_id = left->id;
    right_id = right->id;
    const lp::var_type t = store->get_col_info(p).get_var_type();
    const bool integral = t == lp::var_type::integer || t == lp::var_type::binary;
    model.set_lower_limit(p, l);
    // An integer column with range [2, 7] and v = 4.5 gives [2, 4] on the left and [5, 7] on the
    // right, so no whole value is lost. A whole v, and any v of a continuous column, belongs to
    // both halves.
    model.set_upper_limit(p, integral ? std::floor(v) : v);
    left->init(id, cutoff);
    // The shared model carries the left range only for the moment, so the child has to take it
    // before the limits change again.
    left->init_presolve(model);
    children.push_back(left_id);
    // The upper limit goes back first; otherwise the right half would be cut on both sides.
    model.set_upper_limit(p, u);
    model.set_lower_limit(p, integral ? std::ceil(v) : v);
    right->init(id, cutoff);
    right->init_presolve(model);
    children.push_back(right_id);
    // Puts back the full range; only a cutoff row added above stays in this node's model.
    model.set_lower_limit(p, l);
    model.set_upper_limit(p, u);
    BH_LOG(logs::info, unit, "{Partition}    Splitting node[id=%zd] into left node[id=%zd] and right node[id=%zd]", id,
           left_id, right_id);
    return true;
}

// Maps a solution of the reduced model back to the columns the node had before presolve. A
// solution of another size is refused and leaves the result untouched; a failed postsolve sets the
// objective to p_inf.
bool mip_node::run_postsolve(const lp::lp_solution& reduced_solution) {
    const size_t m = static_cast<size_t>(presolve.solver.backend().get_presolved_model().num_col_);
    if (reduced_solution.get_x_size() != m) {
        BH_LOG(logs::warning, unit, "Node[id=%zd]: reduced solution size (%zd) != node reduced columns (%zd); skip postsolve.",
               id, reduced_solution.get_x_size(), m);
        return false;
    }
    presolve.solver.set_primal_feasibility_tolerance(0.001);
    presolve.solver.set_mip_feasibility_tolerance(0.001);
    const bool ok = presolve.solver.do_postsolve(reduced_solution);
    result.obj_value = ok ? presolve.solver.backend().get_info().objective_function_value : p_inf;
    return ok;
}

// Handles a solution that arrives after its node was closed. It must beat the best value by more
// than 0.0001: with a best of 100, 99.99 is taken and 99.99995 is dropped.
bool mip_node::deal_end_feasible(const lp::lp_solution& solution, double obj_value) {
    const double best = scheduler ? scheduler->tree.get_best_obj_value() : p_inf;
    if (obj_value < best - 0.0001) {
        BH_LOG(logs::info, unit, "End feasible: Node[id=%zd] _ prev obj = %f; new obj = %f; best obj = %f", id,
               result.obj_value, obj_value, best);
        run_postsolve(solution);
        return update_result_info();
    }
    return false;
}

// Closes the node, then its ancestors and its subtree. The descendants take over the result status
// the node has at this moment.
void mip_node::deal_bound_exceeded() {
    if (scheduler) scheduler->tree.change_node_status(id, node_status::end);
    model.clear_data();
    BH_LOG(logs::info, unit, "{Prune}    Node[id=%zd] was closed by dual bound; result status = %s", id,
           lp_status_name(get_result_status()));
    close_ancestors();
    close_subtree();
}

// Climbs from the parent towards the root and closes each ancestor whose two children have both
// ended, stopping at the first one with an open child. The node itself must have been set to <end>
// before.
void mip_node::close_ancestors() {
    if (!scheduler) return;
    std::shared_ptr<mip_node> a = scheduler->get_node(parent_id);
    while (a) {
        auto l = scheduler->get_node(a->left_id);
        auto r = scheduler->get_node(a->right_id);
        if (!l || !r || l->status.load() != node_status::end || r->status.load() != node_status::end) break;
        // An ancestor that has ended already is closed and counted as well,
        // and the walk goes on above it.
        if (a->status.load() == node_status::branched_running)
            if (base_worker* w = a->worker.load()) w->request_stop(a->id);
        scheduler->tree.change_node_status(a->id, node_status::end);
        // If the count cannot be raised, it is set to 1 instead.
        if (!scheduler->change_branch_count(a->branch_var_name, +1)) scheduler->set_branch_count(a->branch_var_name, 1);
        // Two infeasible children make the ancestor infeasible. Without an unbounded child, every
        // other pair makes it optimum, for example one optimum and one infeasible.
        const result_status ls = l->get_result_status(), rs = r->get_result_status();
        // An unbounded child leaves its parent unbounded, not solved.
        if (ls == result_status::unbounded || rs == result_status::unbounded)
            a->set_result_status(result_status::unbounded);
        else if (ls == result_status::infeasible && rs == result_status::infeasible)
            a->set_result_status(result_status::infeasible);
        else
            a->set_result_status(result_status::optimum);
        a = scheduler->get_node(a->parent_id);
    }
}

// Closes all descendants, depth first. A missing child is skipped, which ends the recursion at a
// leaf.
void mip_node::close_subtree() {
    if (!scheduler) return;
    for (size_t child_id : {left_id, right_id}) {
        auto c = scheduler->get_node(child_id);
        if (!c) continue;
        // A child that has ended already takes this node's status too, and so does its subtree.
        const node_status s = c->status.load();
        if (s == node_status::running || s == node_status::branched_running)
            if (base_worker* w = c->worker.load()) w->request_stop(c->id);
        scheduler->tree.change_node_status(c->id, node_status::end);
        c->set_result_status(get_result_status());
        c->close_subtree();
    }
}

// Carries this node's solution up the tree. A child's input is its parent's reduced model, so the
// child's full solution is just what the parent's postsolve expects.
bool mip_node::build_final_solution(lp::lp_solution& out) {
    out = presolve.solver.get_main_lp_model().get_solution();
    mip_node* c = this;
    // c is a plain pointer; this keeps the ancestor it points to alive.
    std::shared_ptr<mip_node> keep;
    std::shared_ptr<mip_node> a = scheduler ? scheduler->get_node(parent_id) : nullptr;
    // The climb ends at the root or below an ancestor that has a value better by more than 1e-6.
    // From a child with 10 it goes on to a parent with p_inf, but not to one with 9.
    while (a && c->result.obj_value <= a->result.obj_value + 1e-6) {
        if (a->get_result_status() != result_status::optimum) a->set_result_status(result_status::feasible);
        a->result.obj_value = c->result.obj_value;
        a->run_postsolve(c->presolve.solver.get_main_lp_model().get_solution());
        keep = a;
        c = keep.get();
        a = scheduler->get_node(c->parent_id);
    }
    out = c->presolve.solver.get_main_lp_model().get_solution();
    return c->parent_id == no_id;
}

}  // namespace bh::vorn::pmip
