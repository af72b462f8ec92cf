/*
 * Keeps the nodes in sets by status and decides which are split, run or closed. build_init_nodes
 * splits the root and grows the waiting set, take_initial_nodes and get_node_id_to_run hand nodes
 * out, and the two inform methods take outcomes back. These entry points run one at a time under
 * build_mutex. Below it, container_mutex guards the sets, split_mutex the list of new children and
 * best_mutex the best result. change_node_status locks container_mutex itself, so it must be
 * called without that lock.
 */
#include "lp/linh/pmip/mip_tree.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "base/message_ring.h"
#include "framework/log.h"
#include "framework/thread_manager.h"
#include "lp/linh/pmip/mip_node.h"
#include "lp/linh/pmip/pm_scheduler.h"

namespace bh::vorn::pmip {

namespace {
constexpr auto unit = logs::unit_vorn;
}  // namespace

double mip_tree::elapsed() const { return scheduler ? scheduler->elapsed() : 0.0; }

bool mip_tree::init(pm_scheduler* owner, const work_desc& limits) {
    scheduler = owner;
    // One thread is left out of the count: 8 threads give 7 node workers.
    node_worker_count = limits.thread_count - 1;
    time_limit = limits.time_limit;
    init_nodes_built.store(false);
    build_timer = events::timer();
    results_in_progress.store(0);
    unbounded_possible.store(false);
    unbounded_proven.store(false);
    presolved_best.store(p_inf);
    root = scheduler ? scheduler->create_node() : nullptr;
    if (!root) {
        BH_LOG(logs::error, unit, "Unable to create root MIP node!");
        return false;
    }
    // no_id as parent makes it the root, and a cutoff of p_inf lets any first objective value
    // tighten it.
    root->init(no_id, p_inf);
    BH_LOG(logs::info, unit, "MIP root worker : was created <-- node[id=%zd]", root->id);
    // The gap is later tested against both -limit and +limit, which needs a limit that is not
    // negative.
    rel_gap_limit = std::fabs(limits.mip_rel_gap);
    return true;
}

node_result_info mip_tree::get_best() const {
    std::lock_guard<std::mutex> g(best_mutex);
    return best_node_info;
}

double mip_tree::get_best_obj_value() const {
    std::lock_guard<std::mutex> g(best_mutex);
    return best_node_info.obj_value;
}

size_t mip_tree::get_best_node_id() const {
    std::lock_guard<std::mutex> g(best_mutex);
    return best_node_info.node_id;
}

// Comparison and store share one lock, so a worse result cannot overwrite a better one that came
// in between. An equal value keeps the earlier node, and the negated test also turns away NaN.
bool mip_tree::offer_best(const node_result_info& r) {
    std::lock_guard<std::mutex> g(best_mutex);
    if (!(r.obj_value < best_node_info.obj_value)) return false;
    best_node_info = r;
    return true;
}

// Nodes in <new_node> or <end> do not count as work left.
bool mip_tree::is_exhausted() {
    std::lock_guard<std::mutex> g(container_mutex);
    return waiting_nodes.empty() && running_nodes.empty() && branched_waiting_nodes.empty() &&
           branched_running_nodes.empty();
}

// Files a node after check_presolve_optimal: a settled one goes to the ended nodes, one with a
// reduced model to the waiting nodes.
void mip_tree::add_node(size_t node_id) {
    auto node = scheduler->get_node(node_id);
    if (!node) return;
    if (node->status.load() == node_status::end) {
        std::lock_guard<std::mutex> g(container_mutex);
        end_nodes.insert(node_id);
        return;
    }
    // A node without its reduced model has no key: it stays out of the sets.
    if (node->key.node_id != node_id) {
        BH_LOG(logs::warning, unit, "MIP tree: node[id=%zd] has no reduced model; it stays <new_node>.", node_id);
        return;
    }
    {
        std::lock_guard<std::mutex> g(container_mutex);
        waiting_nodes.insert(node->key);
    }
    // Called after the block above has released container_mutex, which it locks again.
    change_node_status(node_id, node_status::waiting);
}

// Takes the first node in key order out of the waiting or running set and marks it as branched, so
// the next call picks another one. Gives no_id when the set is empty.
size_t mip_tree::select_to_branch(bool running) {
    size_t id;
    {
        std::lock_guard<std::mutex> g(container_mutex);
        const auto& set = running ? running_nodes : waiting_nodes;
        if (set.empty()) return no_id;
        id = set.begin()->node_id;
    }
    const node_status expected = running ? node_status::running : node_status::waiting;
    auto node = scheduler->get_node(id);
    // A status that does not fit is only logged; the node is still marked as branched.
    if (node && node->status.load() != expected) {
        const node_status s = node->status.load();
        BH_LOG(logs::warning, unit, "MIP tree: node[id=%zd] has status <%s>(%d), it is not <%s>(%d)", id,
               node_status_name(s), static_cast<int>(s), node_status_name(expected), static_cast<int>(expected));
    }
    change_node_status(id, running ? node_status::branched_running : node_status::branched_waiting);
    return id;
}

size_t mip_tree::select_waiting_node_to_branch() { return select_to_branch(false); }

size_t mip_tree::select_running_node_to_branch() { return select_to_branch(true); }

// Moves a node from the set of its old status to the set of its new one. The lock is taken
// separately for the removal and the insertion, with the status stored between them.
void mip_tree::change_node_status(size_t node_id, node_status to) {
    auto node = scheduler ? scheduler->get_node(node_id) : nullptr;
    if (!node) return;
    const node_status from = node->status.load();
    // Also keeps a repeated <running> from starting the node's timer again.
    if (from == to) return;
    switch (from) {
        case node_status::waiting:
        case node_status::running: {
            std::lock_guard<std::mutex> g(container_mutex);
            auto& set = from == node_status::waiting ? waiting_nodes : running_nodes;
            // These two sets are ordered by key, while the branched and ended ones hold plain ids.
            auto it = set.find(node->key);
            if (it != set.end()) set.erase(it);
            else if (from == node_status::waiting)
                BH_LOG(logs::warning, unit, "Unable to remove node[id=%zd] from waiting nodes of MIP tree.", node_id);
            else
                BH_LOG(logs::warning, unit, "Unable to remove node[id=%zd] from running nodes of MIP tree.", node_id);
            break;
        }
        case node_status::branched_waiting: {
            std::lock_guard<std::mutex> g(container_mutex);
            branched_waiting_nodes.erase(node_id);
            break;
        }
        case node_status::branched_running: {
            std::lock_guard<std::mutex> g(container_mutex);
            branched_running_nodes.erase(node_id);
            break;
        }
        case node_status::end:
            BH_LOG(logs::warning, unit, "During node[id=%zd] status update previous status is <end>!", node_id);
            break;
        // A new node is in no set yet, so there is nothing to remove.
        case node_status::new_node: break;
    }
    node->status.store(to);
    switch (to) {
        case node_status::new_node:
            BH_LOG(logs::warning, unit, "During node[id=%zd] status update new status is <new_node>!", node_id);
            break;
        case node_status::waiting: {
            std::lock_guard<std::mutex> g(container_mutex);
            waiting_nodes.insert(node->key);
            break;
        }
        case node_status::running: {
            {
                std::lock_guard<std::mutex> g(container_mutex);
                running_nodes.insert(node->key);
            }
            // The solving time in the node's result is measured from here.
            node->timer.start();
            break;
        }
        case node_status::branched_waiting: {
            std::lock_guard<std::mutex> g(container_mutex);
            branched_waiting_nodes.insert(node_id);
            break;
        }
        case node_status::branched_running: {
            std::lock_guard<std::mutex> g(container_mutex);
            branched_running_nodes.insert(node_id);
            break;
        }
        case node_status::end: {
            std::lock_guard<std::mutex> g(container_mutex);
            end_nodes.insert(node_id);
            break;
        }
    }
    // The end of the root means the whole tree is settled.
    if (to == node_status::end && node == root) build_timer.stop();
}

// Starts the named threads one after another, then waits for each of them, so a caller finds their
// work done on return.
void mip_tree::run_threads(const std::vector<std::string>& names) {
    threads::thread_manager* tm = threads::current_thread_manager();
    std::shared_ptr<run_state> st = scheduler ? scheduler->state : nullptr;
    // Starts 5 ms apart; a stopped run starts the rest without a pause.
    for (size_t i = 0; i < names.size(); ++i) {
        tm->start_thread(names[i]);
        if (i + 1 == names.size()) break;
        if (!st) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // The generation is read before the flag: a stop that falls between the test and the wait
        // has then already moved past `seen` and cuts the wait short.
        const uint64_t seen = st->wake.generation();
        if (!st->terminated.load()) st->wake.wait_for(seen, std::chrono::milliseconds(5));
    }
    for (const std::string& name : names) tm->waiting_thread_end(name, false);
}

// Presolves the given nodes, one thread per node, and returns when all are through. It leaves the
// node statuses alone; the caller follows with check_presolve_optimal and add_node.
void mip_tree::activate_nodes(const bh_vector<size_t>& ids) {
    std::shared_ptr<run_state> st = scheduler ? scheduler->state : nullptr;
    if (st && st->terminated.load()) {
        BH_LOG(logs::info, unit, "Activate nodes: scheduler is terminated, skip spawning <%zd> presolve tasks", ids.size());
        return;
    }
    threads::thread_manager* tm = threads::current_thread_manager();
    std::vector<std::string> names;
    for (size_t id : ids) {
        std::string name = "pmip_activated_node_" + std::to_string(id);
        std::shared_ptr<mip_node> node = scheduler->get_node(id);
        // The state and the node are captured as shared pointers, so both live as long as the
        // task.
        auto work = [st, node, id] {
            // Asked again inside the thread, since the run may stop between its creation and its
            // start.
            if (st && st->terminated.load()) {
                BH_LOG(logs::info, unit, "Activate nodes thread: scheduler is terminated, skip presolve for node[id=%zd]", id);
                return;
            }
            if (node) node->presolve.run_presolve();
        };
        // Only a thread that was created goes on the list, because run_threads starts and awaits
        // every name in it.
        if (tm->create_thread(name, false, work)) names.push_back(std::move(name));
    }
    run_threads(names);
}

// Splits each node in a thread of its own, which in turn presolves the two children in further
// threads: 4 nodes give 4 split threads and up to 8 presolve threads. The callers hold build_mutex
// during the wait, so nothing in these threads may lock it.
void mip_tree::partition_nodes(const bh_vector<size_t>& ids) {
    if (ids.empty()) return;
    std::shared_ptr<run_state> st = scheduler ? scheduler->state : nullptr;
    threads::thread_manager* tm = threads::current_thread_manager();
    std::vector<std::string> names;
    for (size_t id : ids) {
        std::string name = "pmip_split_node_" + std::to_string(id);
        auto work = [this, st, id] {
            if (!st || !st->terminated.load()) {
                auto node = scheduler->get_node(id);
                if (!node) return;
                bh_vector<size_t> children;
                if (node->select_var_to_branch(children)) {
                    activate_nodes(children);
                    // Locked only for the append, after the presolve, so that splits do not wait
                    // for each other. The list therefore holds only children whose presolve step
                    // is over.
                    std::lock_guard<std::mutex> g(split_mutex);
                    for (size_t c : children) split_node_ids.push_back(c);
                }
            } else {
                BH_LOG(logs::info, unit, "partition_nodes thread: scheduler is terminated, skip branching for node[id=%zd]", id);
            }
        };
        if (tm->create_thread(name, false, work)) names.push_back(std::move(name));
    }
    run_threads(names);
    // Lowered after all threads have ended, so the choices within one batch do not shift each
    // other's ranking.
    for (size_t id : ids)
        if (auto node = scheduler->get_node(id)) scheduler->change_branch_count(node->branch_var_name, -1);
}

// Brings the children of the last partition into the sets.
void mip_tree::add_split_children() {
    std::vector<size_t> ids;
    {
        std::lock_guard<std::mutex> g(split_mutex);
        // Works on a copy, so split_mutex is not held while nodes are checked and closed.
        ids = split_node_ids;
    }
    for (size_t id : ids)
        if (auto node = scheduler->get_node(id)) {
            // Must come before add_node, which reads the status and the key that this call sets.
            node->check_presolve_optimal();
            add_node(id);
        }
}

// Presolves the root in the calling thread, splits it and files its two children. False when the
// model is empty, when presolve leaves nothing to split or when the split fails.
bool mip_tree::build_root_node() {
    std::shared_ptr<lp::lp_model> model = scheduler ? scheduler->model : nullptr;
    if (!model || model->is_empty()) {
        BH_LOG(logs::error, unit, "Input LP model for building Root node is empty!");
        return false;
    }
    if (!root) {
        BH_LOG(logs::error, unit, "Root MIP node is empty!");
        return false;
    }
    root->init_presolve(*model);
    root->presolve.run_presolve();
    root->check_presolve_optimal();
    add_node(root->id);
    {
        std::lock_guard<std::mutex> g(container_mutex);
        // No waiting node here means that presolve closed the root or left it without a reduced
        // model.
        if (waiting_nodes.empty()) return false;
    }
    const size_t id = select_waiting_node_to_branch();
    auto node = scheduler->get_node(id);
    if (!node) return false;
    bh_vector<size_t> children;
    const bool ok = node->select_var_to_branch(children);
    if (ok) {
        scheduler->change_branch_count(node->branch_var_name, -1);
        activate_nodes(children);
        for (size_t c : children)
            if (auto child = scheduler->get_node(c)) {
                child->check_presolve_optimal();
                add_node(c);
            }
    }
    return ok;
}

// Grows the tree until enough nodes wait for the workers. build_mutex is held throughout, so a
// worker asking for a node waits until the growth is over.
bool mip_tree::build_init_nodes(const events::timer& timer) {
    std::lock_guard<std::mutex> guard(build_mutex);
    build_timer.start();
    if (!build_root_node() || !root) {
        BH_LOG(logs::error, unit, "Unable to build root node for MIP tree");
        init_nodes_built.store(false);
        return false;
    }
    const uint32_t target = target_for(node_worker_count);
    const std::shared_ptr<run_state> st = scheduler->state;
    // Growth goes on only while the root worker is still solving and the run is not stopped.
    while (scheduler->root_worker_ && scheduler->root_worker_->busy.load() && !st->terminated.load()) {
        // Keeps a reserve of 10 s: with a limit of 60 s no new round begins from 50 s on.
        if (time_limit <= timer.get_seconds() + 10.0) break;
        size_t waiting;
        {
            std::lock_guard<std::mutex> g(container_mutex);
            waiting = waiting_nodes.size();
        }
        if (waiting == 0 || waiting >= target) break;
        bh_vector<size_t> ids;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(container_mutex);
                waiting = waiting_nodes.size();
            }
            // Each pick takes one node out of the waiting set and promises two children. With
            // target 8, 5 waiting nodes and 7 workers three are picked: 2 left waiting plus 6
            // children make 8.
            if (waiting == 0 || waiting + 2 * ids.size() >= target || 2 * ids.size() >= node_worker_count) break;
            const size_t id = select_waiting_node_to_branch();
            if (id != no_id) ids.push_back(id);
        }
        {
            std::lock_guard<std::mutex> g(split_mutex);
            // partition_nodes only appends, so children of the round before would otherwise be
            // filed twice.
            split_node_ids.clear();
        }
        partition_nodes(ids);
        add_split_children();
    }
    // The timer has already stopped if the root ended during the build.
    if (build_timer.running) build_timer.stop();
    BH_LOG(logs::notice, unit, "PMIP build tree : total nodes = %d;  duration = %s  %s", static_cast<int>(target),
           format_duration(static_cast<uint64_t>(build_timer.stop_time - build_timer.start_time)),
           root->status.load() == node_status::end ? "{root is end}" : "");
    BH_LOG(logs::notice, unit,
           "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ [MIP tree building finished]");
    init_nodes_built.store(true);
    // Runs on from here until the root ends.
    build_timer.start();
    return true;
}

// Hands out the first batch, at most one node per worker in key order, and marks it as running.
// False when no node is waiting.
bool mip_tree::take_initial_nodes(std::vector<size_t>& ids) {
    std::lock_guard<std::mutex> guard(build_mutex);
    ids.clear();
    {
        std::lock_guard<std::mutex> g(container_mutex);
        for (const node_key& k : waiting_nodes) {
            ids.push_back(k.node_id);
            if (ids.size() >= node_worker_count) break;
        }
    }
    if (ids.empty()) return false;
    // Done after the loop, since each change erases from the set walked there and locks the same
    // mutex.
    for (size_t id : ids) change_node_status(id, node_status::running);
    init_nodes_taken.store(true);
    return true;
}

// Gives a worker its next node, or no_id when there is none. A waiting node is served first; only
// without one are running nodes split to make new work.
size_t mip_tree::get_node_id_to_run() {
    std::lock_guard<std::mutex> guard(build_mutex);
    size_t result = no_id;
    const bool root_open = !root || root->status.load() != node_status::end;
    const bool root_busy = scheduler->root_worker_ && scheduler->root_worker_->busy.load();
    // Nothing is handed out once the root has ended, its worker is idle or fewer than 10 s remain:
    // with a limit of 60 s a request at 50 s is still served, one at 51 s is not.
    if (!root_open || !root_busy || elapsed() + 10.0 > time_limit) return result;
    auto first_waiting = [this]() -> size_t {
        std::lock_guard<std::mutex> g(container_mutex);
        return waiting_nodes.empty() ? no_id : waiting_nodes.begin()->node_id;
    };
    size_t id = first_waiting();
    if (id != no_id) {
        // Marked while build_mutex is held, so no other worker can get the same node.
        change_node_status(id, node_status::running);
        return id;
    }
    const int64_t split_start = events::timer::now();
    // Adds the time and the count in its destructor, which covers every way out of the loop.
    // `used` stays false when there was no running node to split.
    struct split_clock {
        mip_tree& t;
        int64_t start;
        bool used = false;
        ~split_clock() {
            if (!used) return;
            t.dynamic_split_us.fetch_add(events::timer::now() - start);
            t.dynamic_splits.fetch_add(1);
        }
    } clock{*this, split_start};
    for (;;) {
        {
            std::lock_guard<std::mutex> g(container_mutex);
            if (running_nodes.empty()) break;
        }
        clock.used = true;
        // Counts the free workers that take nodes, to size the split.
        size_t idle = 0;
        for (const auto& w : scheduler->workers)
            if (w && w->accepts_nodes() && !w->busy.load()) ++idle;
        bh_vector<size_t> ids;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(container_mutex);
                if (running_nodes.empty()) break;
            }
            // Two children per split: 5 idle workers lead to 3 nodes, as 2 would give only 4
            // children.
            if (2 * ids.size() >= idle) break;
            const size_t r = select_running_node_to_branch();
            if (scheduler->get_node(r)) ids.push_back(r);
        }
        size_t running;
        {
            std::lock_guard<std::mutex> g(container_mutex);
            running = running_nodes.size();
        }
        BH_LOG(logs::info, unit,
               "{Dynam split}    Partition <%zd> nodes, remaining <%zd> nodes in running;  inform workers = %zd;  idle "
               "workers = %zd",
               ids.size(), running, results_in_progress.load(), idle);
        {
            std::lock_guard<std::mutex> g(split_mutex);
            split_node_ids.clear();
        }
        partition_nodes(ids);
        add_split_children();
        // Presolve may have closed all new children; the loop then tries the next running nodes.
        id = first_waiting();
        if (id != no_id) {
            change_node_status(id, node_status::running);
            return id;
        }
        // Without a node to split another round would change nothing, so the loop ends here.
        if (ids.empty()) break;
    }
    return result;
}

// Takes in the outcome of a solve and closes whatever it settles. True means that the node now
// holds the best result; gap_best is written only for such a result with status 7, so the caller
// has to set it beforehand.
bool mip_tree::inform_node_result(size_t node_id, int model_status, bool has_solution, const lp::lp_solution& solution,
                                  double obj_value, bool& gap_best) {
    auto node = scheduler->get_node(node_id);
    if (!node) return false;
    std::lock_guard<std::mutex> guard(build_mutex);
    bool result = false;
    // The node was closed while its worker was still solving; its solution can still improve the
    // best one.
    if (node->status.load() == node_status::end) {
        node->model.clear_data();
        if (has_solution) result = node->deal_end_feasible(solution, obj_value);
    } else if (model_status == 7) {
        node->run_postsolve(solution);
        change_node_status(node_id, node_status::end);
        node->model.clear_data();
        // Set before close_ancestors and close_subtree, because the first derives the parent's
        // status from it and the second copies it to the descendants.
        node->set_result_status(result_status::optimum);
        node->close_ancestors();
        node->close_subtree();
        result = node->update_result_info();
        if (result) {
            const double g = node->result.info.solve_gap;
            // With a limit of 0.01 a gap of 0.004 passes and 0.02 does not; NaN fails both tests.
            gap_best = -rel_gap_limit <= g && g <= rel_gap_limit;
        }
    } else if (model_status == 8 || model_status == 9 || model_status == 10) {
        // An unbounded region (10) holds points without a bound, so the whole model is unbounded.
        if (model_status != 8) unbounded_possible.store(true);
        // Status 9 sets only the first flag and closes the node as infeasible; status 10 sets both
        // and closes it as unbounded.
        if (model_status == 10) unbounded_proven.store(true);
        change_node_status(node_id, node_status::end);
        node->model.clear_data();
        node->set_result_status(model_status == 10 ? result_status::unbounded : result_status::infeasible);
        node->close_ancestors();
        node->close_subtree();
    } else if (has_solution) {
        if (model_status != 13 && model_status != 17)
            BH_LOG(logs::warning, unit, "MIP Tree has incumbent value but model status (%d) is not <TimeLimit> or <Interrupt>.",
                   model_status);
        // A point without a proof: the node becomes feasible but keeps its status, so it and its
        // subtree stay open.
        node->run_postsolve(solution);
        node->set_result_status(result_status::feasible);
        result = node->update_result_info();
    }
    return result;
}

// Closes a node whose bound rules it out; an unknown node or one that has ended is left alone.
void mip_tree::inform_bound_exceeded(size_t node_id) {
    auto node = scheduler->get_node(node_id);
    if (!node || node->status.load() == node_status::end) return;
    // The closing reaches ancestors and descendants, so it takes the same lock as the other
    // changes to the tree.
    std::lock_guard<std::mutex> guard(build_mutex);
    node->deal_bound_exceeded();
}

}  // namespace bh::vorn::pmip
