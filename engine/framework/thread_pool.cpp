/*
 * Runs named threads and a worker pool whose workers take tasks from one queue in the order they
 * were added. A pool goes from init to start to destroy, or reserve does the first two steps
 * within a worker limit shared by the whole process. Tasks come in alone or as part of a group; a
 * thread that waits for a group runs that group's queued tasks itself, so groups finish even
 * without workers. The queue lock guards the queue, the group counters and the count of added
 * tasks, while the worker lock guards the table of workers. Task functions run with neither lock
 * held, and what they throw is logged instead of passed on.
 */
#include "framework/thread_pool.h"

#include <algorithm>
#include <exception>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/sysinfo.h"
#include "framework/thread_manager.h"

namespace bh::threads {

namespace {

// The pool and worker name of the calling thread while it runs a worker loop.
thread_local const bhthread_pool* current_pool = nullptr;
// Points at the name bound inside the worker's own work function, so it is valid only until run
// returns, which resets it.
thread_local const std::string* current_worker = nullptr;

// Workers that reserve() has handed to the pools of the process.
std::atomic<uint32_t> budget_used{0};

// Grants as much of the request as the budget still allows, without a lock. With a budget of 7, 5
// used and 4 wanted, the result is 2. A failed exchange reloads `used`, so the grant is worked out
// afresh on each pass; testing `used >= budget` first keeps the unsigned subtraction from
// wrapping.
uint32_t take_budget(uint32_t wanted) noexcept {
    const uint32_t budget = bhthread_pool::worker_budget();
    uint32_t used = budget_used.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t got = used >= budget ? 0 : std::min(wanted, budget - used);
        if (got == 0) return 0;
        if (budget_used.compare_exchange_weak(used, used + got, std::memory_order_acq_rel)) return got;
    }
}

void give_budget(uint32_t count) noexcept {
    if (count) budget_used.fetch_sub(count, std::memory_order_acq_rel);
}

}  // namespace

// ---------------------------------------------------------------- bhthread

bhthread::~bhthread() {
    // A std::thread destroyed while joinable terminates the process, so the join has to happen
    // here. The end request goes first, because a thread waiting for more work would otherwise
    // never return and the join would block.
    if (thread.joinable()) {
        if (end_request) end_request();
        thread.join();
    }
    running.store(false, std::memory_order_release);
    work = nullptr;
}

bool bhthread::start() {
    std::lock_guard<std::mutex> guard(lock);
    if (!work) return false;
    // A thread stays joinable after its work has returned until someone joins it, so a second
    // start neither runs the work again nor reports failure.
    if (thread.joinable()) return true;
    // Must be set before the thread is created, since body reads it as its first step.
    services = thread_services;
    // A refused thread is logged and answered false rather than thrown:
    // callers start several threads over state of their own, and an
    // exception half-way would unwind that state under the started ones.
    try {
        thread = std::thread(&bhthread::body, this);
    } catch (const std::exception&) {
        BH_LOG_CORE(bh::logs::error, "Thread <%s> cannot be created!", name);
        return false;
    }
    return thread.joinable();
}

void bhthread::body() noexcept {
    const services_use bundle(services);
    running.store(true, std::memory_order_release);
    // An exception that left the work function would end the host process:
    // it is logged and the thread ends.
    try {
        work();
    } catch (const std::exception& e) {
        BH_LOG_CORE(bh::logs::error, "Thread <%s> ended by an exception: %s", name, e.what());
    } catch (...) {
        BH_LOG_CORE(bh::logs::error, "Thread <%s> ended by an exception: %s", name, "unknown exception");
    }
    running.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------- task_group

task_group::~task_group() {
    // The pool pointer is null until a pool accepts a task, so an unused group has nothing to wait
    // for. Otherwise the pool must outlive the group. Locals that the tasks refer to should be
    // declared before the group, so that they are still alive during this wait.
    if (pool) pool->wait_all(*this);
}

// ---------------------------------------------------------------- bhthread_pool

bhthread_pool::~bhthread_pool() { destroy(); }

// Prepares the worker records without starting threads; tasks may be queued from here on and wait
// for start. Calling it again with the same count keeps the existing pool, including its old
// prefix, while a different count tears the pool down first.
bool bhthread_pool::init(uint32_t worker_count, const std::string& name_prefix) {
    if (worker_count == 0) {
        BH_LOG_CORE(bh::logs::error, "bhthread pool initialization failed (thread count = 0).");
        return false;
    }
    if (state_.load(std::memory_order_acquire) != not_initialized) {
        if (worker_count == worker_count_.load(std::memory_order_acquire)) return true;
        destroy();
    }
    prefix_ = name_prefix.empty() ? std::string(default_prefix) : name_prefix;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        added_ = 0;
        completed_.store(0, std::memory_order_release);
        stopped_.store(false, std::memory_order_release);
    }
    worker_count_.store(worker_count, std::memory_order_release);
    create_workers();
    // Published last: start accepts only this state, so it finds the counters and worker records
    // complete.
    state_.store(initialized, std::memory_order_release);
    return true;
}

void bhthread_pool::create_workers() {
    std::lock_guard<std::mutex> guard(worker_lock_);
    add_workers(worker_count_.load(std::memory_order_acquire));
}

// Here `count` is the wanted total, not an increment: with 3 workers present and a count of 5,
// numbers 3 and 4 are added. Threads start at once only in a started pool; otherwise start
// launches them later. Growing the table may rehash it, but unordered_map keeps its elements in
// place, so the record pointers held by running workers stay valid.
void bhthread_pool::add_workers(uint32_t count) {
    const bool running = state_.load(std::memory_order_acquire) == started;
    workers_.reserve(count);
    for (uint32_t i = static_cast<uint32_t>(workers_.size()); i < count; ++i) {
        std::string name = prefix_ + std::to_string(i);
        std::function<void()> work = create_work_function(&bhthread_pool::run, this, name);
        auto [it, inserted] = workers_.try_emplace(name, name, std::move(work));
        if (inserted && running) it->second.start();
    }
}

uint32_t bhthread_pool::worker_budget() noexcept {
    return thread_manager::pool_size_for(std::thread::hardware_concurrency());
}

uint32_t bhthread_pool::live_workers() noexcept { return budget_used.load(std::memory_order_acquire); }

// May end up with fewer workers than asked for: if 8 are wanted and the budget has 3 left, an idle
// pool is set up with 3. With nothing left, an idle pool stays uninitialised and 0 is returned.
// Existing workers beyond `count` are kept.
uint64_t bhthread_pool::reserve(uint32_t count) {
    std::lock_guard<std::mutex> grow(grow_lock_);
    const uint8_t state = state_.load(std::memory_order_acquire);
    if (state == destroying) return get_worker_count();
    if (state == not_initialized) {
        const uint32_t got = take_budget(count);
        if (got == 0) return 0;
        budgeted_.fetch_add(got, std::memory_order_acq_rel);
        if (!init(got, std::string())) return 0;
        return start();
    }
    uint32_t have = worker_count_.load(std::memory_order_acquire);
    if (have < count) {
        if (const uint32_t got = take_budget(count - have)) {
            std::lock_guard<std::mutex> guard(worker_lock_);
            // The state is checked again under the worker lock because destroy may have begun
            // since the first look. destroy sets its state before it collects the records under
            // this same lock, so workers added before that collection are joined with the rest; if
            // it has already begun, the grant goes back.
            if (state_.load(std::memory_order_acquire) == destroying) {
                give_budget(got);
            } else {
                budgeted_.fetch_add(got, std::memory_order_acq_rel);
                have += got;
                add_workers(have);
                worker_count_.store(have, std::memory_order_release);
            }
        }
    }
    return state_.load(std::memory_order_acquire) == initialized ? start() : get_worker_count();
}

uint64_t bhthread_pool::start() {
    uint8_t expected = initialized;
    // The exchange lets exactly one caller launch the workers. The result counts the threads that
    // really exist, so it can be lower than the table size when the system refuses some.
    if (state_.compare_exchange_strong(expected, started, std::memory_order_acq_rel)) {
        std::lock_guard<std::mutex> guard(worker_lock_);
        uint64_t running = 0;
        for (auto& [name, worker] : workers_) {
            if (worker.thread.joinable() || worker.start()) ++running;
        }
        return running;
    }
    // A failed exchange has put the actual state into `expected`. For a pool already started, the
    // answer is the number of records, whether or not each one got its thread.
    if (expected == started) {
        std::lock_guard<std::mutex> guard(worker_lock_);
        return workers_.size();
    }
    BH_LOG_CORE(bh::logs::warning, "bhthread pool cannot start: current state is not <initialized> (state = %d).",
                static_cast<int>(expected));
    return 0;
}

void bhthread_pool::destroy() {
    uint8_t state = state_.load(std::memory_order_acquire);
    for (;;) {
        if (state == not_initialized) return;
        if (state == destroying) {
            BH_LOG_CORE(bh::logs::warning, "bhthread pool destroy already in progress.");
            return;
        }
        if (current_pool == this) {
            // A worker cannot wait for itself.
            BH_LOG_CORE(bh::logs::error, "bhthread pool cannot be destroyed from its own worker <%s>.",
                        *current_worker);
            return;
        }
        // On failure `state` holds the newer value, and the loop repeats all checks against it.
        // Only the caller that wins the exchange goes on to tear the pool down.
        if (state_.compare_exchange_weak(state, destroying, std::memory_order_acq_rel)) break;
    }
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        // Set under the queue lock so that a worker between testing its condition and falling
        // asleep cannot miss the wake-up that follows.
        stopped_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    done_.notify_all();

    // Workers drain the queue, then end; join them without holding the worker lock.
    std::vector<bhthread*> records;
    {
        // Only pointers are gathered under the lock. A worker that has just started needs this
        // lock in run to find its record, so joining while holding it could deadlock.
        std::lock_guard<std::mutex> guard(worker_lock_);
        records.reserve(workers_.size());
        for (auto& [name, worker] : workers_) records.push_back(&worker);
    }
    for (bhthread* worker : records) {
        if (worker->thread.joinable()) worker->thread.join();
        worker->running.store(false, std::memory_order_release);
    }

    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        // Running workers empty the queue before they end, so plain tasks are left here only if no
        // worker ran, as in a pool initialised but never started. They are dropped without being
        // run.
        queue_.clear();
        added_ = 0;
    }
    {
        std::lock_guard<std::mutex> guard(worker_lock_);
        workers_.clear();
    }
    completed_.store(0, std::memory_order_release);
    worker_count_.store(0, std::memory_order_release);
    // The exchange returns this pool's share exactly once. It is zero for a pool set up through
    // init alone, which takes nothing from the budget.
    give_budget(budgeted_.exchange(0, std::memory_order_acq_rel));
    prefix_.clear();
    state_.store(not_initialized, std::memory_order_release);
}

void bhthread_pool::add_task(const std::string& name, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        // The flag is also true before the first init, so a task added that early is dropped with
        // a warning. Group tasks are treated differently: they run in the caller.
        if (!stopped_.load(std::memory_order_acquire)) {
            queue_.push_back(task_record{name, added_, std::move(task), 0, thread_services});
            ++added_;
            // Wake a worker while the task is still sure to be in the queue.
            wake_.notify_one();
            return;
        }
    }
    BH_LOG_CORE(bh::logs::warning, "bhthread pool: cannot add task <%s>: pool is stopped.", name);
}

// Does not touch `group.added`: add_task has already counted the task, and a held task comes
// through here only later.
void bhthread_pool::queue_group_task(std::string name, std::function<void()> work, task_group& group) {
    queue_.push_back(task_record{std::move(name), added_, std::move(work), 0, thread_services, &group});
    ++added_;
    ++group.in_pool;
    ++group.queued;
    wake_.notify_one();
}

void bhthread_pool::add_task(const std::string& name, std::function<void()> task, task_group& group) {
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        if (!stopped_.load(std::memory_order_acquire)) {
            group.pool = this;
            // Held tasks count as added too, so wait_all does not return before they have run.
            // With a limit of 2 and five tasks added before any finishes, `added` is 5, `in_pool`
            // is 2 and three are held.
            ++group.added;
            if (group.limit == 0 || group.in_pool < group.limit) {
                queue_group_task(name, std::move(task), group);
            } else {
                group.held.emplace_back(name, std::move(task));
            }
            return;
        }
    }
    // No worker will take it: the caller runs it, so nothing of the group is lost.
    task_record record{name, -1, std::move(task), 0, thread_services, nullptr};
    // This task is in neither the group's nor the pool's counters, so it must not go through
    // finish_task; by the time add_task returns it has already run.
    execute(record, "caller", static_cast<size_t>(user_and_system_info::get_cur_thread_id()));
}

// Counting the task and queueing its successor happen under one hold of the queue lock.
// wait_all_tasks therefore cannot see the counts match in between while the group still has held
// tasks. With a limit of 2, finishing one task takes `in_pool` to 1, and the first held task
// brings it back to 2.
void bhthread_pool::finish_task(task_group* group) {
    completed_.fetch_add(1, std::memory_order_acq_rel);
    if (!group) return;
    ++group->finished;
    --group->in_pool;
    // A stopping pool keeps held tasks for the waiter: its workers may be gone.
    if (group->held.empty() || stopped_.load(std::memory_order_acquire) ||
        (group->limit != 0 && group->in_pool >= group->limit))
        return;
    auto [name, work] = std::move(group->held.front());
    group->held.pop_front();
    queue_group_task(std::move(name), std::move(work), *group);
}

// Takes only tasks of this group from the shared queue, leaving other tasks to the workers. The
// queue lock is released around each execution, so a task can add further tasks or wait for a
// group of its own.
void bhthread_pool::wait_all(task_group& group) {
    const size_t tid = static_cast<size_t>(user_and_system_info::get_cur_thread_id());
    std::unique_lock<std::mutex> guard(queue_lock_);
    while (group.finished != group.added) {
        task_record task;
        bool taken = false;
        if (group.queued) {
            auto it = std::find_if(queue_.begin(), queue_.end(), [&group](const task_record& t) { return t.group == &group; });
            if (it != queue_.end()) {
                task = std::move(*it);
                queue_.erase(it);
                --group.queued;
                taken = true;
            }
        } else if (!group.held.empty() && (group.limit == 0 || group.in_pool < group.limit)) {
            auto& [name, work] = group.held.front();
            task = task_record{std::move(name), added_, std::move(work), 0, thread_services, &group};
            group.held.pop_front();
            ++added_;
            ++group.in_pool;
            taken = true;
        }
        if (!taken) {
            // What is left is running elsewhere or blocked by the limit. Each finish wakes this
            // thread to look again, since it may have moved a held task into the queue.
            done_.wait(guard);
            continue;
        }
        guard.unlock();
        execute(task, "waiting thread", tid);
        guard.lock();
        finish_task(&group);
        done_.notify_all();
    }
}

// Called without the queue lock. It leaves the counting to the caller, and because exceptions end
// here, a failed task is still counted as finished and cannot leave its waiters hanging.
void bhthread_pool::execute(task_record& task, const std::string& runner, size_t tid) {
    if (!task.work) {
        BH_LOG_CORE(bh::logs::warning, "   bhthread pool : thread <%s>[tid=%zu] task <%s>[%zd] failed: %s", runner, tid,
                    task.name, task.sequence, "no function");
    } else {
        task.state = 1;
        const services_use bundle(task.services ? task.services : thread_services);
        try {
            task.work();
        } catch (const std::exception& e) {
            BH_LOG_CORE(bh::logs::error, "   bhthread pool : thread <%s>[tid=%zu] task <%s>[%zd] failed: %s", runner,
                        tid, task.name, task.sequence, e.what());
        } catch (...) {
            BH_LOG_CORE(bh::logs::error, "   bhthread pool : thread <%s>[tid=%zu] task <%s>[%zd] failed: %s", runner,
                        tid, task.name, task.sequence, "unknown exception");
        }
    }
    task.state = 2;
    // Whatever the task holds is released before it counts as finished.
    task.work = nullptr;
}

// An empty queue is not enough, as the last tasks may still be running: with 3 added and 2
// completed it keeps waiting. It returns early when the pool stops or has no workers. A task must
// not call it on its own pool, because that task is counted only after it returns.
void bhthread_pool::wait_all_tasks() {
    std::unique_lock<std::mutex> guard(queue_lock_);
    done_.wait(guard, [this] {
        return stopped_.load(std::memory_order_acquire) || worker_count_.load(std::memory_order_acquire) == 0 ||
               (queue_.empty() && completed_.load(std::memory_order_acquire) == added_);
    });
}

uint64_t bhthread_pool::get_worker_count() {
    std::lock_guard<std::mutex> guard(worker_lock_);
    return workers_.size();
}

uint64_t bhthread_pool::get_queued_count() {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return queue_.size();
}

int64_t bhthread_pool::get_added_count() {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return added_;
}

std::vector<std::string> bhthread_pool::get_worker_names() {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(worker_lock_);
        names.reserve(workers_.size());
        for (const auto& entry : workers_) names.push_back(entry.first);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void bhthread_pool::run(const std::string& worker_name) {
    const size_t tid = static_cast<size_t>(user_and_system_info::get_cur_thread_id());
    bhthread* self = nullptr;
    {
        // The table stays as it is until destroy has joined every worker.
        std::lock_guard<std::mutex> guard(worker_lock_);
        auto it = workers_.find(worker_name);
        if (it != workers_.end()) self = &it->second;
    }
    current_pool = this;
    current_worker = &worker_name;
    // The thread's body set this flag on entry, but for a worker it means busy, so it is cleared
    // until a task is taken.
    if (self) self->running.store(false, std::memory_order_release);

    // A finished task is counted under the queue lock taken for the next
    // one, before its waiters are woken: one lock per task.
    bool pending_count = false;
    task_group* pending_group = nullptr;
    for (;;) {
        task_record task;
        {
            std::unique_lock<std::mutex> guard(queue_lock_);
            // The group behind the saved pointer is still alive, because its wait cannot end
            // before this task is counted. Counting also comes ahead of the exit test below, so
            // the last task before a stop is not lost.
            if (pending_count) {
                finish_task(pending_group);
                pending_count = false;
                done_.notify_all();
            }
            wake_.wait(guard, [this] { return stopped_.load(std::memory_order_acquire) || !queue_.empty(); });
            // The wait ends with an empty queue only when the pool is stopped, so a stopping
            // worker first runs everything still queued.
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
            // The task leaves the queued count now but stays in `in_pool` until it is finished, so
            // it keeps using up the group's limit while it runs.
            if (task.group) --task.group->queued;
        }
        if (self) self->running.store(true, std::memory_order_release);
        execute(task, worker_name, tid);
        if (self) self->running.store(false, std::memory_order_release);
        pending_count = true;
        pending_group = task.group;
    }
    if (self) self->running.store(false, std::memory_order_release);
    current_pool = nullptr;
    current_worker = nullptr;
}

}  // namespace bh::threads
