/*
 * Runs one parallel MIP solve: worker 0 works on the whole model while the other workers solve
 * nodes of a tree that a separate thread builds. solve starts the threads, hands out the first
 * nodes and then sleeps on a shared wake signal until there is a reason to stop the node workers
 * or everyone. Node results are booked by node_result and new nodes given out by assign_next_node,
 * both under result_mutex. Stop flags, incumbent values and the wake signal sit in a run_state
 * that the worker threads share. process_result weighs the root worker's verdict against the
 * tree's and writes the answer to the model. The calls go init, set_model, create_workers, solve.
 */
#include "lp/linh/pmip/pm_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base/message_ring.h"
#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/thread_manager.h"

namespace bh::vorn::pmip {

namespace {
constexpr auto unit = logs::unit_vorn;

using clock = wake_signal::clock;
// The regular step of the loops in solve. An exhausted tree has to last for three of them, about
// 300 ms, before the node workers are stopped.
constexpr auto tick = std::chrono::milliseconds(100);
const char* yes_no(bool b) { return b ? "true" : "false"; }
}  // namespace

pm_scheduler::pm_scheduler() : state(std::make_shared<run_state>()) {}

// closed is set under the exclusive gate before anything is freed, so a thread that holds the gate
// shared is out by then. A detached worker thread may outlive the scheduler: it owns its worker
// and the run_state, but not the scheduler.
pm_scheduler::~pm_scheduler() {
    {
        std::unique_lock<std::shared_mutex> lock(state->gate);
        state->closed = true;
    }
    nodes.clear();
    branch_counts.clear();
    final_solution.clear();
    workers.clear();
    root_worker_.reset();
    tree.root.reset();
    model.reset();
}

// create_workers and repair_solution both get their solvers here, so a factory set beforehand
// replaces the engine in both.
std::shared_ptr<linhg::solver_backend> pm_scheduler::make_backend() const {
    return factory ? factory() : linhg::make_default_backend();
}

bool pm_scheduler::run_stop_requested() {
    app_services* s = services();
    return s && s->run_stop.poll();
}

// A lock-free minimum. A failed compare_exchange_weak reloads cur, so the loop tries again against
// the newer value or ends because another thread stored one at least as low. Offers of 10 and 11
// against a stored 12 leave 10 in whichever order they come. An equal value or a NaN changes
// nothing.
void pm_scheduler::lower_global(run_state& st, double value) {
    double cur = st.global_obj_value.load();
    bool lowered = false;
    while (value < cur) {
        if (st.global_obj_value.compare_exchange_weak(cur, value)) {
            lowered = true;
            break;
        }
    }
    if (lowered) BH_LOG(logs::info, unit, "Global objective function value = %f (%g) was updated", value, value);
}

void pm_scheduler::update_best_obj_value_all_nodes(double value) { lower_global(*state, value); }

// Takes the limits as they are; pm_controller::init passes a copy already brought into range. The
// incumbent values are not reset here but in create_workers.
bool pm_scheduler::init(const work_desc& w) {
    limits = w;
    tree.init(this, limits);
    state->terminated.store(false);
    state->limit_stop.store(false);
    root_worker_.reset();
    has_incumbent.store(false);
    solve_timer = events::timer();
    BH_LOG(logs::notice, unit, " PMIP scheduler : %s",
           format_message_cstr("Parallel MIP thread count = %d; common time limit = %.3f (sec); MIP node limit = %zd; "
                               "simplex iteration limit = %zd; rel_gap = %g; abs_gap = %g, gap_threshold = %f",
                               static_cast<int>(limits.thread_count), limits.time_limit, static_cast<size_t>(limits.node_limit),
                               static_cast<size_t>(limits.iteration_limit), limits.mip_rel_gap, limits.mip_abs_gap,
                               limits.gap_threshold));
    return true;
}

// From here on the run minimises. A maximised objective is multiplied by -1 in the caller's own
// model, not in a copy, and obj_inverted remembers it: a maximum of 40 is handled as -40. Log
// lines multiply by -1 again to show the given sense, and process_result turns the model back near
// its end.
bool pm_scheduler::set_model(const std::shared_ptr<lp::lp_model>& m) {
    if (!m) {
        BH_LOG(logs::error, unit, "Original LP model for PMIP is empty!");
        return false;
    }
    model = m;
    if (model->get_maximization()) {
        model->invert_objective_function();
        obj_inverted = true;
        BH_LOG(logs::info, unit, "Objective function in LP model was inverted (-1). New obj_sense = %s",
               model->get_maximization() ? "max" : "min");
    }
    return true;
}

void pm_scheduler::create_workers() {
    // p_inf means that no value is known yet, so the three values have to be in place before a
    // worker can report one.
    state->root_incumbent_value.store(p_inf);
    state->node_incumbent_value.store(p_inf);
    state->global_obj_value.store(p_inf);
    root_worker_ = std::make_shared<root_worker>(make_backend());
    root_worker_->init(0, this);
    workers.push_back(root_worker_);
    // A worker's id is its position in workers, with the root worker at 0: node_result and
    // assign_next_node index by it, and terminate_node_workers starts at 1. With 8 threads there
    // are the root worker and 7 node workers. The vector is not cleared first, so it has to be
    // empty on entry.
    for (uint32_t i = 1; i < limits.thread_count; ++i) {
        auto w = std::make_shared<node_worker>(make_backend());
        w->init(i, this);
        workers.push_back(w);
    }
}

// The lock is needed because create_node may move the vector's storage. The shared pointer keeps
// the node alive after the lock is released. no_id and an id past the end both give null, so
// callers can pass an id on without testing it first.
std::shared_ptr<mip_node> pm_scheduler::get_node(size_t node_id) {
    if (node_id == no_id) return nullptr;
    std::lock_guard<std::mutex> g(nodes_mutex);
    return node_id < nodes.size() ? nodes[node_id] : nullptr;
}

// The id is the node's index in nodes; reading the size and appending under one lock keeps the two
// equal when several threads create nodes. Without memory the result is null and no id is used up.
std::shared_ptr<mip_node> pm_scheduler::create_node() {
    std::lock_guard<std::mutex> g(nodes_mutex);
    if (!sys::can_grow(nodes)) return nullptr;
    std::shared_ptr<mip_node> node;
    try {
        node = std::make_shared<mip_node>(nodes.size(), this);
        nodes.push_back(node);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return node;
}

int64_t pm_scheduler::get_branch_count(const std::string& name) {
    std::lock_guard<std::mutex> g(branch_mutex);
    auto it = branch_counts.find(name);
    return it == branch_counts.end() ? 0 : it->second;
}

// Works on a counter that set_branch_count has created; an unknown name is refused, not added. A
// count that would fall below zero is stored as 0 and reported with false: 1 changed by -3 leaves
// 0.
bool pm_scheduler::change_branch_count(const std::string& name, int delta) {
    std::lock_guard<std::mutex> g(branch_mutex);
    auto it = branch_counts.find(name);
    if (it == branch_counts.end()) return false;
    const int64_t v = it->second + delta;
    if (v < 0) {
        it->second = 0;
        return false;
    }
    it->second = v;
    return true;
}

void pm_scheduler::set_branch_count(const std::string& name, int64_t value) {
    std::lock_guard<std::mutex> g(branch_mutex);
    branch_counts[name] = value;
}

// A true answer is kept in has_incumbent until the next init. It can rest on a bare incumbent
// value without a point behind it, which is why process_result also looks at what the root worker
// proved.
bool pm_scheduler::evaluate_has_incumbent() {
    if (has_incumbent.load()) return true;
    bool h = false;
    if (tree.root) {
        const result_status rs = tree.root->get_result_status();
        h = rs == result_status::feasible || rs == result_status::optimum || tree.get_best_node_id() != no_id;
    }
    if (state->root_incumbent_value.load() < p_inf || state->node_incumbent_value.load() < p_inf) h = true;
    if (h) has_incumbent.store(true);
    return h;
}

// Passes the stop on to the workers, the root worker included; solve waits for their threads
// afterwards.
void pm_scheduler::terminate_worker() {
    for (const auto& w : workers)
        if (w) w->do_terminate();
    BH_LOG(logs::info, unit, "All PMIP workers (count = %zd) are finished --> PMIP Scheduler was terminated", workers.size());
}

// Index 0 is skipped because the root worker goes on after a soft stop: its verdict on the whole
// model is still wanted.
void pm_scheduler::terminate_node_workers() {
    size_t count = 0;
    for (size_t i = 1; i < workers.size(); ++i)
        if (workers[i]) {
            workers[i]->do_terminate();
            ++count;
        }
    BH_LOG(logs::info, unit, "Node-worker termination dispatched (count = %zd; root_worker kept alive)", count);
}

// Works in phases on the caller's thread: start the workers, wait for the tree's initial nodes,
// hand them out, watch for a reason to stop, then collect or detach the threads and let
// process_result decide the status.
result_status pm_scheduler::solve() {
    BH_LOG(logs::info, unit, "---------------------------------------------------------- [PMIP solving start] ----- {threads = %d}",
           static_cast<int>(limits.thread_count));
    solve_timer.start();
    threads::thread_manager* tm = threads::current_thread_manager();
    // Each worker's thread holds its worker and the shared state; done tells it has returned.
    struct kept_thread {
        std::string name;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<kept_thread> kept;
    wake_signal& wake = state->wake;
    // The root counts as busy from here: a root thread slow to start is not a finished root.
    if (root_worker_) root_worker_->start_work();
    for (const auto& w : workers) {
        if (!w) continue;
        std::string name = "pmip_worker_" + std::to_string(w->id);
        auto done = std::make_shared<std::atomic<bool>>(false);
        // done is stored before notify. The other way round the waiting loop could wake, find it
        // still false and sleep for another step.
        auto work = [w, done, st = state] {
            w->run();
            done->store(true);
            st->wake.notify();
        };
        // A root worker without a thread would stay busy for good, as start_work has already
        // marked it. Clearing busy makes root_done true, so the loops below end instead of waiting
        // for the time limit. A node worker without a thread is just left out of kept.
        if (tm->create_thread(name, false, work)) kept.push_back({std::move(name), done});
        else if (w == root_worker_) w->busy.store(false);
    }
    auto root_done = [this] { return !root_worker_ || !root_worker_->busy.load(); };
    // Starts 5 ms apart; once the root has ended the rest start without a pause.
    for (size_t i = 0; i < kept.size(); ++i) {
        tm->start_thread(kept[i].name);
        // The generation is read before root_done is tested, so an event that falls between the
        // two ends the wait at once and is not missed.
        const uint64_t seen = wake.generation();
        if (i + 1 < kept.size() && !root_done()) wake.wait_for(seen, std::chrono::milliseconds(5));
    }
    // Starts as true so that a build still under way is not taken for a failed one. It turns false
    // when build_init_nodes fails or its thread cannot be created.
    auto build_result = std::make_shared<std::atomic<bool>>(true);
    const std::string tree_thread = "pmip_init_nodes_thread";
    const bool tree_started = tm->create_thread(tree_thread, true, [this, build_result, st = state] {
        build_result->exchange(tree.build_init_nodes(solve_timer));
        st->wake.notify();
    }) != nullptr;
    if (!tree_started) build_result->store(false);
    // Each wait lasts a tick or ends at the next event of the run.
    uint64_t seen = wake.generation();
    bool dispatched = false;
    // There are four ways out: the nodes are built, the time left has shrunk to the reserve, the
    // root node was closed as unbounded or infeasible, or a timeout, a failed build or a finished
    // root worker stops the run.
    while (!tree.init_nodes_built.load()) {
        const bool stop_asked = run_stop_requested();
        // The reserve keeps new work from starting; only the limit itself stops the root.
        const bool timeout = limits.time_limit <= elapsed() || stop_asked;
        const bool rd = root_done();
        // With a limit of 60 s and a reserve of, say, 2 s the loop ends here from 58 s on. Nobody
        // is terminated: the root worker goes on, and the second loop watches the limit itself.
        if (!timeout && build_result->load() && !rd && limits.time_limit <= elapsed() + time_reserve) {
            BH_LOG(logs::info, unit, "PMIP init loop: less than %.3f sec left before the time limit; no node is handed out",
                   time_reserve);
            break;
        }
        if (!timeout && !rd && !build_result->load() && tree.unbounded_possible.load()) {
            // A root closed as unbounded or infeasible leaves nothing to the node workers; the root worker's solve decides.
            BH_LOG(logs::info, unit, "PMIP init loop: root node is unbounded or infeasible; the root worker gives the verdict");
            terminate_node_workers();
            // Keeps the loop below from sending the same soft stop a second time.
            dispatched = true;
            break;
        }
        if (timeout || !build_result->load() || rd) {
            BH_LOG(logs::info, unit,
                   "PMIP terminate (init loop at building tree): global time (%.3f sec) more than time_limit (%.3f sec); "
                   "timer_r = %s, tree build result = %s; root done = %s",
                   elapsed(), limits.time_limit, yes_no(timeout), yes_no(build_result->load()), yes_no(rd));
            // limit_stop is raised for the time limit or a requested stop, but not for a finished
            // root or a failed build. process_result reads it to turn a feasible status into a
            // timeout.
            if (timeout) state->limit_stop.store(true);
            state->terminated.store(true);
            terminate_worker();
            break;
        }
        seen = wake.wait_until(seen, clock::now() + tick);
    }
    // The loop above may have ended for other reasons than a finished build, and the root worker
    // may have ended since, so each condition is tested again before work goes out.
    if (tree.init_nodes_built.load() && !root_done() && !state->terminated.load() &&
        elapsed() + time_reserve < limits.time_limit) {
        std::vector<size_t> ids;
        if (tree.take_initial_nodes(ids)) {
            // Worker 0 is the root, so worker k takes ids[k - 1]. With 8 threads and 5 ids,
            // workers 1 to 5 get a node and workers 6 and 7 ask for work in the loop after this
            // one.
            for (size_t k = 1; k < limits.thread_count && k - 1 < ids.size(); ++k) {
                if (k >= workers.size()) break;
                const auto& w = workers[k];
                auto node = get_node(ids[k - 1]);
                if (w && w->accepts_nodes() && node) {
                    // The node id and the links between node and worker are in place before
                    // start_work, so the worker does not begin on a half-set node.
                    w->set_node(ids[k - 1]);
                    node->worker.store(w.get());
                    node->result.worker_id = w->id;
                    w->start_work();
                }
            }
            for (size_t k = ids.size() + 1; k < limits.thread_count && k < workers.size(); ++k)
                if (workers[k]) workers[k]->request_work();
        }
    }
    // The streak counts ticks 100 ms apart; a wake on an event between two
    // ticks tests the stops but leaves the streak as it is.
    int streak = 0;
    const double limit_s = limits.time_limit - elapsed();
    // The extra 1000 microseconds put the wake-up just behind the limit, so the test of elapsed
    // already holds then: 2.5 s left become 2501000. A limit that has passed counts as 0 s left.
    // An infinite limit or one of 1e9 s and more becomes the latest time point, which keeps the
    // conversion and the sum within range.
    const clock::time_point limit_at = std::isfinite(limit_s) && limit_s < 1e9
                                           ? clock::now() + std::chrono::microseconds(static_cast<int64_t>(std::max(0.0, limit_s) * 1e6) + 1000)
                                           : clock::time_point::max();
    clock::time_point next_tick = clock::now() + tick;
    seen = wake.generation();
    while (!state->terminated.load()) {
        seen = wake.wait_until(seen, std::min(next_tick, limit_at));
        const clock::time_point now = clock::now();
        const bool ticked = now >= next_tick;
        // Adding a tick to the old mark keeps the 100 ms grid. After a stall of 350 ms the mark
        // moves to now, so one further tick follows at once instead of three missed ones in a row,
        // which would drive the streak up without time passing.
        if (ticked) next_tick = std::max(next_tick + tick, now);
        bool stop_requested = false;
        const size_t m = state->max_node_id.load();
        // The comparison is strict: with a limit of 100 the node id 100 still passes and 101 stops
        // the run.
        if (limits.node_limit < m) {
            BH_LOG(logs::info, unit, "Completed MIP node (%zd) is greater than MIP node limit (%zd): scheduler will be terminated.",
                   m, static_cast<size_t>(limits.node_limit));
            stop_requested = true;
            state->limit_stop.store(true);
        } else if (state->user_terminated.load()) {
            BH_LOG(logs::info, unit, "Completed MIP tree (node count = %zd) by user: scheduler will be terminated.", m);
            stop_requested = true;
        }
        const bool timeout = limits.time_limit <= elapsed() || run_stop_requested();
        const bool root_ended = tree.root && tree.root->status.load() == node_status::end;
        bool exhausted = false;
        // An infeasible root node counts as exhausted whatever the containers hold.
        if (tree.root && tree.root->get_result_status() == result_status::infeasible) {
            exhausted = true;
            if (ticked) ++streak;
        } else if (!tree.init_nodes_built.load() || !tree.init_nodes_taken.load() || tree.results_in_progress.load() != 0) {
            // While nodes are being built, handed out or booked, the containers can be empty for a
            // moment with work still to come, so the streak starts again from 0.
            if (ticked) streak = 0;
        } else {
            exhausted = tree.is_exhausted();
            if (ticked) streak = exhausted ? streak + 1 : 0;
        }
        const bool rd = root_done();
        if ((root_ended || exhausted) && !rd) tree_closed_before_root = true;
        // tree_proof is skipped when a hard stop is due anyway. A proof is therefore recorded just
        // while the root worker is still busy, and process_result relies on that by letting
        // proven_status go before the root's status.
        const int proof = timeout || stop_requested || rd ? 0 : tree_proof();
        if (proof != 0) {
            proven_status = proof;
            BH_LOG(logs::info, unit,
                   "PMIP tree proves the %s: best node[id=%zd] objective = %.9f; root bound = %.9f; tree closed = %s",
                   proof == 30 ? "optimum" : "infeasibility", tree.get_best_node_id(),
                   tree.get_best_obj_value() * (obj_inverted ? -1.0 : 1.0),
                   state->root_dual_bound.load() * (obj_inverted ? -1.0 : 1.0), yes_no(root_ended));
        }
        // A hard stop ends the root worker too and leaves the loop. A soft stop comes after three
        // exhausted ticks, ends the node workers and lets the root worker finish; dispatched makes
        // it happen once.
        const bool hard = timeout || stop_requested || rd || proof != 0;
        const bool soft = streak >= 3 && !rd && !dispatched;
        if (!hard && !soft) continue;
        const bool tree_solved = (tree.root && tree.root->get_result_status() == result_status::infeasible) ||
                                 tree.get_best_node_id() != no_id;
        BH_LOG(logs::info, unit,
               "PMIP terminate: { global time (%.3f sec) >= time limit (%.3f sec) }; timer_r = %s; root_branched = %s; "
               "tree_exhausted = %s (streak = %d); tree_solved = %s; root_done = %s; term = %s; user_term=%s, max node_id "
               "= %zd; stop mode = <%s>",
               elapsed(), limits.time_limit, yes_no(timeout), yes_no(root_ended), yes_no(exhausted), streak,
               yes_no(tree_solved), yes_no(rd), yes_no(stop_requested), yes_no(state->user_terminated.load()), m,
               hard ? "hard" : "soft (keep root)");
        if (hard) {
            if (timeout) state->limit_stop.store(true);
            state->terminated.store(true);
            terminate_worker();
            break;
        }
        terminate_node_workers();
        dispatched = true;
    }
    // One deadline serves all threads together: if the grace is 5 s and the first thread uses 4 s,
    // the next ones share the last second. A thread that is already done is still collected
    // normally after the deadline.
    const double deadline = elapsed() + grace_seconds;
    for (const auto& k : kept) {
        threads::bhthread* t = tm->get_thread_by_name(k.name, true);
        if (!t) {
            tm->waiting_thread_end(k.name, false);
            continue;
        }
        seen = wake.generation();
        while (!k.done->load()) {
            const double left = deadline - elapsed();
            if (left <= 0.0) break;
            // The added microsecond rounds up, so a rest of less than one microsecond does not
            // turn into a step of zero and a busy loop.
            const auto step = std::min<clock::duration>(tick, std::chrono::microseconds(static_cast<int64_t>(left * 1e6) + 1));
            seen = wake.wait_until(seen, clock::now() + step);
        }
        if (k.done->load()) {
            tm->waiting_thread_end(k.name, false);
            continue;
        }
        BH_LOG(logs::warning, unit,
               "PMIP worker <%s> did not stop within %.1fs after the time limit (wedged in engine) --> detaching to keep "
               "the time limit hard.",
               k.name.c_str(), grace_seconds);
        tm->detach_and_rename(k.name);
        ++detached_workers;
        // Worker id 0 is the root worker. A detached root may still be writing to its solver, and
        // root_detached makes process_result leave that solver unread.
        if (k.name == "pmip_worker_0") root_detached = true;
    }
    kept.clear();
    BH_LOG(logs::info, unit, "---------------------------------------------------------------------------- [PMIP solving finished]");
    // The tree thread works through the captured scheduler pointer, so it has to end before the
    // tree is read and before the scheduler can go. Unlike the workers it has no deadline and is
    // not detached.
    if (tree_started) tm->waiting_thread_end(tree_thread, false);
    {
        // From here no left-over worker enters the scheduler.
        std::unique_lock<std::shared_mutex> lock(state->gate);
        // The exclusive lock is granted once the threads holding the gate shared have left, so
        // none of them is inside when process_result starts.
        state->closed = true;
    }
    solve_timer.stop();
    return process_result();
}

// Tells whether the tree alone settles the model while the root worker is still running: 30 for a
// proven optimum, 20 for proven infeasibility, 0 for no proof yet. A result still being booked
// gives 0, since it could change the best node.
int pm_scheduler::tree_proof() {
    if (tree.unbounded_possible.load() || tree.results_in_progress.load() != 0 || !tree.root) return 0;
    const run_state& st = *state;
    // The lowest objective known from any of these sources, whether or not the tree holds a point
    // for it.
    const double known =
        std::min({st.root_incumbent_value.load(), st.node_incumbent_value.load(), st.global_obj_value.load(),
                  tree.presolved_best.load()});
    const node_result_info b = tree.get_best();
    const bool closed = tree.root->status.load() == node_status::end;
    const result_status rs = tree.root->get_result_status();
    if (b.node_id == no_id || !(b.obj_value < p_inf)) {
        // Every region closed without a point, and no solve saw one.
        return closed && rs == result_status::infeasible && !(known < p_inf) ? 20 : 0;
    }
    // The tolerance grows with the value: with known at 100 it is 1e-7, so a best value of
    // 100.00000005 goes on to the tests below and 100.001 does not.
    const double v = b.obj_value;
    // A better point held by a running solve or a presolved node is not the tree's to give.
    if (v > known + 1e-9 * std::max(1.0, std::fabs(known))) return 0;
    // With a best node at hand, an infeasible status of the closed root node does not deny the
    // point; it tells that nothing better is left in the tree.
    if (closed && (rs == result_status::optimum || rs == result_status::infeasible)) return 30;
    const double lb = st.root_dual_bound.load();
    // The larger of the two gaps counts. With v = 1000 and a relative gap of 1e-4 up to 0.1 is
    // allowed, so a root bound of 999.95 proves the optimum and one of 999.8 does not, provided
    // the absolute gap is no larger.
    const double gap = std::max(limits.mip_abs_gap, limits.mip_rel_gap * std::fabs(v));
    return std::isfinite(lb) && std::fabs(v - lb) <= gap ? 30 : 0;
}

// Rounds the integer columns, fixes them and solves for the continuous ones again. x is
// overwritten on success alone; on false the caller still has its old point.
bool pm_scheduler::repair_solution(lp::lp_solution& x) {
    if (!model || x.get_x_size() != model->get_cols() || x.get_x_size() == 0) return false;
    // The limits are changed on a copy, as model is the caller's and gets the final solution
    // later.
    lp::lp_model fixed;
    fixed.assign_from(*model);
    for (size_t j = 0; j < fixed.get_cols(); ++j) {
        const lp::var_type t = fixed.get_var_type(j);
        if (t != lp::var_type::integer && t != lp::var_type::binary) continue;
        const double v = std::round(x.get_x(j));
        // A value may lie up to 0.5 outside its limits after rounding. With an upper limit of 1, a
        // value of 1.6 rounds to 2, is above 1.5 and ends the repair, while 1.4 rounds to 1 and is
        // fixed there.
        if (!std::isfinite(v) || v < fixed.get_lower_limit(j) - 0.5 || v > fixed.get_upper_limit(j) + 0.5) return false;
        fixed.set_lower_limit(j, v);
        fixed.set_upper_limit(j, v);
    }
    linhg::linh_wrapper w(make_backend());
    w.init(true);
    w.set_threads();
    // The repair runs after the workers have been stopped, often with no time left, so it is
    // granted at least one second.
    w.set_time_limit(std::max(1.0, limits.time_limit - elapsed()));
    if (!w.do_solve_ex(fixed) || w.backend().get_model_status() != linhg::model_status::optimal) return false;
    const lp::lp_solution& r = w.get_main_lp_model().get_solution();
    if (!r.get_valid() || !fits_model(r)) return false;
    x = r;
    return true;
}

// Tests a point against the column limits and the row borders of the input model. An empty point
// or one with another column count, such as a point of a presolved model, does not fit. Whether
// integer columns hold whole values is not part of the test.
bool pm_scheduler::fits_model(const lp::lp_solution& x) const {
    if (!model || x.get_x_size() != model->get_cols() || x.get_x_size() == 0) return false;
    const size_t n = model->get_cols();
    // A row holds to the size of its terms: terms of 1e19 cancel only to their rounding.
    std::vector<double> activity(model->get_rows(), 0.0), size(activity.size(), 0.0);
    lp::lp_model::sparse_type column;
    for (size_t j = 0; j < n; ++j) {
        const double v = x.get_x(j);
        // The tolerance is absolute near zero and relative for large values: 1e-6 for a value of
        // 0, about 1 for a value of 1e6.
        const double tol = 1e-6 * (1.0 + std::fabs(v));
        if (!std::isfinite(v) || v < model->get_lower_limit(j) - tol || v > model->get_upper_limit(j) + tol) return false;
        if (!model->get_a_column_sp_data(j, column)) continue;
        for (const auto& cell : column.get_cells())
            if (cell.idx < activity.size()) {
                activity[cell.idx] += cell.value * v;
                size[cell.idx] += std::fabs(cell.value * v);
            }
    }
    for (size_t i = 0; i < activity.size(); ++i) {
        // Terms of 1e9 and -1e9 give an activity of 0 but a size of 2e9, so the row may miss its
        // border by about 2000; measured by the activity alone it would be 1e-6.
        const double tol = 1e-6 * (1.0 + std::max(std::fabs(activity[i]), size[i]));
        if (activity[i] < model->get_left_border(i) - tol || activity[i] > model->get_right_border(i) + tol) return false;
    }
    return true;
}

// Books the outcome of one solved node in the tree and decides whether it ends the search. True
// means that user_terminated was raised here, which makes the loop in solve stop hard.
bool pm_scheduler::node_result(size_t node_id, const linhg::linh_wrapper& solver, unsigned worker_id, bool interrupted,
                               bool bound_exceeded) {
    // Raised before the lock is taken, so that a result still waiting for the mutex already holds
    // back tree_proof and the exhaustion test. Both ways out of the method lower it again and wake
    // the loop in solve; a way out that did not would block both tests for the rest of the run.
    tree.results_in_progress.fetch_add(1);
    std::lock_guard<std::mutex> guard(result_mutex);
    auto node = get_node(node_id);
    if (!node) {
        tree.results_in_progress.fetch_sub(1);
        state->wake.notify();
        return false;
    }
    const linhg::solver_backend& b = solver.backend();
    const int ms = static_cast<int>(b.get_model_status());
    // A status without a primal solution offers none, whatever the values and the objective field say.
    const bool has_solution = (ms == 7 || b.get_info().primal_solution_status == 2) && b.get_solution().value_valid &&
                              !b.get_solution().col_value.empty();
    const lp::lp_solution& sol = solver.get_main_lp_model().get_solution();
    const double obj = b.get_info().objective_function_value;
    const double sign = obj_inverted ? -1.0 : 1.0;
    if (node->timer.running) node->timer.stop();
    BH_LOG(logs::notice, unit,
           "   MIP <worker_%-2d> : processed node[id=%zd]:  model status = %s(%d);  solution size = %zd;  objective value "
           "= %.9f {%s};  node solving time = %.3f (sec)",
           static_cast<int>(worker_id), node_id, solver.get_model_status_text(), ms, sol.get_x_size(), obj * sign,
           obj_inverted ? "max" : "min", static_cast<double>(node->timer.stop_time - node->timer.start_time) / 1e6);
    bool best = false, gap_best = false;
    // The point has to be valid in the wrapper's model as well as in the backend, and an objective
    // of p_inf counts as none.
    if (has_solution && sol.get_valid() && sol.get_x_size() > 0 && sol.get_objective_value() != p_inf) {
        best = tree.inform_node_result(node_id, ms, has_solution, sol, obj, gap_best);
        // Without gap_best_use a best node within the gap does not end the search.
        if (!limits.gap_best_use) gap_best = false;
        BH_LOG(logs::info, unit, "Node result: node[id=%zd] is %s; solution objective value = %f", node_id,
               best ? "best" : "normal", sol.get_objective_value());
    } else {
        BH_LOG(logs::info, unit, "   MIP <worker_%-2d> : processed node[id=%zd]; solution is not valid! Objective_value = %f",
               static_cast<int>(worker_id), node_id, sol.get_objective_value());
        // A region proven empty or unbounded has no solution, yet it closes its node.
        if (ms == 8 || ms == 9 || ms == 10) tree.inform_node_result(node_id, ms, false, sol, obj, gap_best);
        gap_best = false;
    }
    bool result = false;
    // Two outcomes end the search for all workers: the new best node comes from an interrupted
    // solve, or its gap is good enough.
    if ((best && interrupted) || gap_best) {
        state->user_terminated.store(true);
        BH_LOG(logs::notice, unit,
               "Best node[id=%zd] was terminated by user conditions and started killing other nodes (best = %s; interrupt "
               "= %s; gap_best = %s)",
               node_id, yes_no(best), yes_no(interrupted), yes_no(gap_best));
        result = true;
    } else if (interrupted && limits.time_limit <= elapsed() + time_reserve) {
        // An interruption this close to the limit is taken for the timeout. limit_stop lets a
        // feasible answer be reported as a timeout, and user_terminated makes the loop in solve
        // stop.
        state->limit_stop.store(true);
        state->user_terminated.store(true);
        BH_LOG(logs::notice, unit,
               "Node[id=%zd] solution was interrupted at global timeout (%.3f sec); Time limit = %.3f sec ---> triggering "
               "termination of all workers",
               node_id, elapsed(), limits.time_limit);
        result = true;
    }
    if (bound_exceeded) tree.inform_bound_exceeded(node_id);
    // assign_next_node takes this time stamp to measure how long the worker waited for its next
    // node.
    if (worker_id < workers.size() && workers[worker_id]) workers[worker_id]->last_result_us.store(events::timer::now());
    // Lowered once the tree and the time stamp are up to date. The notify then lets solve look for
    // a proof at once instead of at the next tick.
    tree.results_in_progress.fetch_sub(1);
    state->wake.notify();
    return result;
}

// False means that a result is still being booked and the caller has to come again. True does not
// promise a node: it is also returned when none was found or the worker does not accept one.
bool pm_scheduler::assign_next_node(unsigned worker_index) {
    std::lock_guard<std::mutex> guard(result_mutex);
    // node_result holds the same mutex while it books, so a count above zero here belongs to a
    // thread that is about to take it or has just let it go. Giving way lets the next node be
    // chosen with that result known.
    if (tree.results_in_progress.load() != 0) return false;
    std::shared_ptr<base_worker> w = worker_index < workers.size() ? workers[worker_index] : nullptr;
    const bool root_open = !tree.root || tree.root->status.load() != node_status::end;
    // No node goes out once the root node is closed, the root worker is done or the time left is
    // down to the reserve.
    if (root_open && root_worker_ && root_worker_->busy.load() && elapsed() + time_reserve < limits.time_limit) {
        const size_t id = tree.get_node_id_to_run();
        auto node = get_node(id);
        if (node && w && w->accepts_nodes()) {
            w->set_node(id);
            node->worker.store(w.get());
            node->result.worker_id = w->id;
            w->start_work();
            // Taking the stamp with exchange makes each result count once. A worker that gets a
            // node without a result before it has 0 here and stays out of the mean.
            const int64_t booked = w->last_result_us.exchange(0);
            if (booked > 0) {
                latency_us.fetch_add(events::timer::now() - booked);
                latency_count.fetch_add(1);
            }
        }
    }
    return true;
}

// Works the status out in steps kept in s: the tree's own status, the root worker's proof, the cut
// for unbounded regions, the check and replacement of the point, and last the limits. Each step
// reads the s the one before it left, so their order matters. The codes are 30 optimum, 10
// feasible, 20 infeasible, 22 unbounded, 102 timeout and 0 unknown.
result_status pm_scheduler::process_result() {
    const std::shared_ptr<mip_node> R = tree.root;
    const size_t B = tree.get_best_node_id();
    // A root worker left running still writes its instance: it is not read.
    root_worker* rw = root_detached ? nullptr : root_worker_.get();
    const linhg::solver_backend* rb = rw ? &rw->solver.backend() : nullptr;
    // M is the root solver's model status and P its primal solution status. Both are 0 when there
    // is no root worker to read, so the rules below that need its verdict do not apply.
    const int M = rb ? static_cast<int>(rb->get_model_status()) : 0;
    const int P = rb ? rb->get_info().primal_solution_status : 0;
    const size_t root_node_id = root_worker_ ? root_worker_->node_id.load() : no_id;
    // Tells whether final_solution is a point in the columns of the input model. A node's point
    // belongs to its own reduced model until build_final_solution has carried it back; one that
    // did not get there must not be written to the model.
    bool final_in_root_space = false;
    if (get_node(B)) {
        best = tree.get_best();
        if (best.node_id == root_node_id && rw) {
            final_solution = rw->get_final_solution();
            final_in_root_space = true;
        } else if (auto bn = get_node(B)) {
            final_in_root_space = bn->build_final_solution(final_solution);
        }
    }
    if (tree.build_timer.running) tree.build_timer.stop();
    if (rw) rw->print_result();
    const result_status Rs = R ? R->get_result_status() : result_status::unknown;
    // c is what the tree says by itself. With a best node it is 10, or 30 once the root node is at
    // its optimum; without one the status of the root node decides.
    int c;
    if (!R) c = B == no_id ? 0 : 20;
    else if (B != no_id) c = Rs == result_status::optimum ? 30 : 10;
    else c = (Rs == result_status::feasible || Rs == result_status::optimum) ? 10 : (Rs == result_status::infeasible ? 20 : 0);
    BH_LOG(logs::info, unit, "MIP tree solut. result = %s (%d)", lp_status_name(static_cast<result_status>(c)), c);
    const bool inc = evaluate_has_incumbent();
    const double tree_seconds = static_cast<double>(tree.build_timer.stop_time - tree.build_timer.start_time) / 1e6;
    // Twice the build time stands in when the root worker's node is not found; the value goes to
    // the log alone.
    double root_seconds = 2 * tree_seconds;
    if (auto rn = get_node(root_node_id)) root_seconds = static_cast<double>(rn->timer.stop_time - rn->timer.start_time) / 1e6;
    int s = c;
    // An optimum needs a best node or an incumbent behind it. Without either the status falls to
    // 102 or 0; a status other than 30 passes unchanged.
    auto guard = [&] {
        if (s != 30) return;
        if (best.node_id == no_id && !evaluate_has_incumbent()) {
            const int s2 = (M == 13 || M == 17) ? 102 : 0;
            BH_LOG(logs::warning, unit,
                   "PMIP <false-optimum> guard: out status was <OPTIMUM> but <no best leaf> or <no incumbent> or <root> "
                   "model status = %d. Downgrading status to <%s>",
                   M, lp_status_name(static_cast<result_status>(s2)));
            s = s2;
        }
    };
    // An incumbent value no point backs (a preprocessed search reports values
    // of points that need not carry back, a stopped node loses its point)
    // does not outweigh the root worker's proof that the model has none.
    const bool root_proves_empty = M == 8 && B == no_id;
    // The order of the cases matters: an emptied tree with a known incumbent makes that incumbent
    // the optimum and is tested first, then the root worker's optimum, then the tree's, and
    // infeasibility after these.
    auto rule_x = [&] {
        if (inc && R && Rs == result_status::infeasible && !root_proves_empty) {
            s = 30;
            guard();
        } else if (M == 7) {
            s = 30;
            const lp::lp_solution& fs = rw->get_final_solution();
            auto rn = get_node(root_node_id);
            const double fo = final_solution.get_objective_value();
            // With fo at 50 a root value of 50 or 49 replaces the tree's point and 51 does not,
            // unless there is no best node or its point did not reach the input model's columns.
            // The negated comparison also holds for a NaN.
            const bool not_above = !(fs.get_objective_value() > fo + 1e-9 * std::max(1.0, std::fabs(fo)));
            // A root that says optimal yet kept no point of its own offers nothing.
            if ((B == no_id || not_above || !final_in_root_space) && rn && fs.get_valid() && fits_model(fs)) {
                best = rn->result;
                BH_LOG(logs::notice, unit, "Root result - node info: %s", best.to_string());
                final_solution = fs;
                final_in_root_space = true;
            }
            guard();
        } else if (R && Rs == result_status::optimum && B != no_id) {
            s = 30;
            guard();
        } else if (M == 8 || (R && Rs == result_status::infeasible)) {
            s = 20;
        } else {
            guard();
        }
    };
    // The root worker solved the whole model: its proof decides. An unbounded
    // relaxation (9) with a known point is an unbounded model, else it reads
    // as infeasible, as on the single road.
    const bool root_verdict = M == 7 || M == 8 || M == 9 || M == 10;
    // Three things have to come together: the presolve left nothing to solve, its solution is
    // valid, and the point fits the input model.
    const bool root_presolved = R && Rs == result_status::optimum &&
                                R->presolve.get_presolve_status() == presolve_status::reduced_to_empty &&
                                R->presolve.solver.get_main_lp_model().get_solution().get_valid() &&
                                fits_model(R->presolve.solver.get_main_lp_model().get_solution());
    // The first case that matches decides. A proof of the tree goes first because the root worker
    // was still running when it was found and was then told to stop.
    if (proven_status == 20) s = 20;
    else if (proven_status == 30) s = 30;
    else if (M == 10) s = 22;
    // Unbounded or infeasible: a point of the tree's (a best node, a node's
    // incumbent) tells it is unbounded. The root's own reported values do not:
    // its verdict comes before any point of its search, and values its
    // feasibility probe reports are of a zeroed objective.
    else if (M == 9)
        s = B != no_id || state->node_incumbent_value.load() < p_inf || P == 2 || tree.unbounded_proven.load() ? 22 : 20;
    else if (M == 7 || M == 8) rule_x();
    else if (root_presolved) {
        // A root its presolve solved holds the optimum: the point the postsolve restored.
        s = 30;
        final_solution = R->presolve.solver.get_main_lp_model().get_solution();
        final_in_root_space = true;
        // The log and the model's solution info are filled from best, so it has to describe this
        // same point: a gap of 0 and a dual bound equal to the objective.
        best = R->result;
        best.node_id = R->id;
        best.obj_value = final_solution.get_objective_value();
        best.info.result_status = result_status::optimum;
        best.info.solve_gap = 0.0;
        best.info.dual_bound = best.obj_value;
    } else if (P != 2 && R && Rs == result_status::unknown) {
        // A root stopped at the time limit without a point ends there, as on the single road.
        s = (M == 13 || M == 17) ? 102 : 0;
    } else if ((R && Rs == result_status::infeasible) || B != no_id) rule_x();
    else if ((M == 13 || M == 17) && s != 10) s = 102;
    else guard();
    // Without it, a tree that closed a node as unbounded or infeasible proves
    // only what it found: a point, or an unbounded region.
    if (!root_verdict && tree.unbounded_possible.load()) {
        // A proven unbounded region gives 22 whatever s was. Otherwise an optimum falls to
        // feasible, infeasible falls to 102 or 0, and other statuses stay.
        const int s2 = tree.unbounded_proven.load() ? 22 : s == 30 ? 10 : s == 20 ? ((M == 13 || M == 17) ? 102 : 0) : s;
        if (s2 != s)
            BH_LOG(logs::info, unit, "PMIP tree closed a node as unbounded or infeasible: status <%s> becomes <%s>",
                   lp_status_name(static_cast<result_status>(s)), lp_status_name(static_cast<result_status>(s2)));
        s = s2;
    }
    // Neither verdict has a solution to report.
    if (s == 20 || s == 22) {
        final_solution.clear();
        final_in_root_space = false;
    }
    // A solution carried back to the root must still fit the model.
    if (final_in_root_space && !fits_model(final_solution)) {
        // The best node's own value: the field of the carried point need not be.
        const double before = best.obj_value;
        if (repair_solution(final_solution)) {
            const double after = final_solution.get_objective_value();
            BH_LOG(logs::info, unit,
                   "PMIP best node solution missed the input model by round-off; solved again with its integer values "
                   "fixed: objective %.9f -> %.9f",
                   before * (obj_inverted ? -1.0 : 1.0), after * (obj_inverted ? -1.0 : 1.0));
            const double gap = std::max(limits.mip_abs_gap, limits.mip_rel_gap * std::fabs(before));
            // Round-off of the solve again is no loss, also with both gaps 0.
            const double noise = 1e-9 * std::max(1.0, std::fabs(before));
            // Take before = 1000, a relative gap of 1e-4 and a smaller absolute one: up to 0.1 is
            // allowed, so a repaired objective of 1000.05 stays an optimum and 1000.5 falls to
            // feasible. A lower objective passes too.
            if (s == 30 && !(after <= before + std::max(gap, noise))) s = 10;
        } else {
            BH_LOG(logs::warning, unit, "PMIP best node solution does not fit the input model; it is not used");
            // Sends a feasible or optimal status on to the next step, which looks for another
            // point.
            final_in_root_space = false;
        }
    }
    // A solution that stopped below the root is not the model's: take the root
    // worker's, else the latest one carried up to the root, else report no solution.
    if ((s == 30 || s == 10) && !final_in_root_space) {
        const size_t cols = model ? model->get_cols() : 0;
        // Two sources are tried in turn: the root worker's solution if its solver reports one,
        // then the solution held by the root node's presolve. Each has to pass fits_model before
        // it is taken.
        const lp::lp_solution* alt = nullptr;
        const lp::lp_solution* rs = rw ? &rw->solver.get_main_lp_model().get_solution() : nullptr;
        if (rs && (M == 7 || P == 2) && rs->get_valid() && rs->get_x_size() == cols && fits_model(*rs))
            alt = &rw->get_final_solution();
        else if (R && R->presolve.solver.get_main_lp_model().get_solution().get_valid() &&
                 fits_model(R->presolve.solver.get_main_lp_model().get_solution()))
            alt = &R->presolve.solver.get_main_lp_model().get_solution();
        if (alt && alt->get_x_size() > 0) {
            final_solution = *alt;
            final_in_root_space = true;
            // The tree proved the value of its own point: this one holds only when it is as good.
            const double v = tree.get_best_obj_value();
            // Values are in the minimised sense here: with v = -40 a replacement of -40 keeps the
            // optimum, while -39 is worse and falls to feasible.
            if (proven_status == 30 && !(final_solution.get_objective_value() <= v + 1e-9 * std::max(1.0, std::fabs(v))))
                s = 10;
        } else {
            // Without a point that fits, neither optimum nor feasible can be reported, so the
            // status goes down together with the point.
            final_solution.clear();
            const int s2 = (M == 13 || M == 17) ? 102 : 0;
            BH_LOG(logs::warning, unit,
                   "PMIP best node solution did not reach the input model; status <%s> is downgraded to <%s>",
                   lp_status_name(static_cast<result_status>(s)), lp_status_name(static_cast<result_status>(s2)));
            s = s2;
        }
    }
    // Stopped by a limit with a point and no proof: the single road's answer
    // for the same outcome is 102 (the point stays readable).
    if (s == 10 && (state->limit_stop.load() || M == 13 || M == 14 || M == 16)) {
        // This test has to follow the steps above, because they may have lowered an optimum to
        // feasible, and that status becomes a timeout as well.
        BH_LOG(logs::info, unit, "PMIP run was stopped by a limit before a proof: status <%s> becomes <%s>",
               lp_status_name(result_status::feasible), lp_status_name(result_status::timeout));
        s = 102;
    }
    BH_LOG(logs::info, unit, "    root worker result = %s", lp_status_name(static_cast<result_status>(s)));
    BH_LOG(logs::info, unit, "----------> Result of parallel MIP scheduler:");
    BH_LOG(logs::info, unit, "     created MIP nodes = %zd", nodes.size());
    BH_LOG(logs::info, unit, "      best MIP node id = %zd     {node[id=%zd]}", best.node_id, best.node_id);
    BH_LOG(logs::info, unit, "  parallel MIP threads = %d (workers)", static_cast<int>(limits.thread_count));
    const bool tree_offers = R && (Rs == result_status::feasible || Rs == result_status::optimum || B != no_id);
    if (M == 7 || P == 2 || tree_offers || evaluate_has_incumbent()) {
        // v is the lowest objective known from the root worker, the tree and the nodes. It is
        // written to the log alone; the model gets its objective with final_solution.
        double v = state->root_incumbent_value.load();
        if (tree_offers) v = std::min(v, tree.get_best_obj_value());
        if (rb && (M == 7 || P == 2)) v = std::min(v, rb->get_info().objective_function_value);
        v = std::min(v, state->node_incumbent_value.load());
        BH_LOG(logs::info, unit, " final objective value = %.12f   {obj_sense = %s}   (final gap = %f %%)",
               v * (obj_inverted ? -1.0 : 1.0), obj_inverted ? "max" : "min", best.info.solve_gap * 100.0);
    }
    BH_LOG(logs::info, unit, "  total solution timer = %s  {%.3f sec}; (tree = %.3f sec; root = %.3f sec)",
           format_duration(static_cast<uint64_t>(solve_timer.elapsed_us())), solve_timer.get_seconds(), tree_seconds,
           root_seconds);
    // The comparisons above need the minimised values, so the sense is turned back after them and
    // before the solution is stored in the model: -40 becomes 40 again.
    if (obj_inverted && model) {
        model->invert_objective_function();
        best.obj_value = -best.obj_value;
        best.info.dual_bound = -best.info.dual_bound;
    }
    if (model) {
        // A point that did not reach the input model's columns is left out, while the info fields
        // below are filled for every outcome, so a caller can read the status and the gap even
        // without a solution.
        if (final_in_root_space && final_solution.get_x_size() > 0) model->set_solution(final_solution, true);
        lp::lp_solution_info& info = model->solution_info();
        info.solve_gap = best.info.solve_gap;
        info.dual_bound = best.info.dual_bound;
        info.total_iterations = best.info.total_iterations;
        info.result_status = static_cast<result_status>(s);
        info.solving_time = solve_timer.get_seconds();
    }
    {
        const int64_t n = latency_count.load(), d = tree.dynamic_splits.load();
        // Without a measured hand-over n is 0, and the mean is printed as 0 instead of dividing by
        // it.
        BH_LOG(logs::info, unit,
               "  PMIP hand-over : result to next node = %.3f ms (mean of %zd); dynamic splits = %zd holding the build lock "
               "%.3f ms; tree closed before the root = %s",
               n ? static_cast<double>(latency_us.load()) / 1e3 / static_cast<double>(n) : 0.0, static_cast<size_t>(n),
               static_cast<size_t>(d), static_cast<double>(tree.dynamic_split_us.load()) / 1e3,
               yes_no(tree_closed_before_root));
    }
    BH_LOG(logs::info, unit, "        best node info : %s", best.to_string());
    BH_LOG(logs::info, unit, "%s", std::string(100, '-').c_str());
    return static_cast<result_status>(s);
}

}  // namespace bh::vorn::pmip
