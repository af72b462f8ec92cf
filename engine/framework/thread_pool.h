#pragma once
// Named thread records and the worker pool that runs named tasks from one
// first-in, first-out queue.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bh {
struct app_services;
}

namespace bh::threads {

// One named thread. The record lives in a table and is never copied; the
// running flag is true while the work function runs (a pool also uses it as
// the worker's busy flag).
struct bhthread {
    bhthread(std::string thread_name, std::function<void()> work_function)
        : name(std::move(thread_name)), work(std::move(work_function)) {}
    bhthread(const bhthread&) = delete;
    bhthread& operator=(const bhthread&) = delete;
    ~bhthread();

    // Starts the thread once. True when the thread exists (started now or
    // earlier); false without work function or when the system refuses a
    // thread (logged).
    bool start();

    std::string name;
    std::thread thread;
    std::function<void()> work;
    // Tells a thread that waits for more work to return; called before the
    // thread is joined. Empty for threads that end by themselves.
    std::function<void()> end_request;
    std::atomic<bool> running{false};
    std::mutex lock;
    // The starter's services bundle, set in the thread while it runs.
    app_services* services = nullptr;

private:
    void body() noexcept;
};

// A work function holding the callable and copies of the arguments.
template <typename F, typename... Args>
std::function<void()> create_work_function(F&& f, Args&&... args) {
    return [fn = std::forward<F>(f), bound = std::make_tuple(std::forward<Args>(args)...)]() mutable {
        std::apply([&fn](auto&... a) { std::invoke(fn, a...); }, bound);
    };
}

class bhthread_pool;

// The tasks one caller hands to a pool and waits for, at most `limit` of
// them queued or running at once (0: no limit). Counted under the pool's
// queue lock; a group belongs to the pool of its first task, and going out
// of scope it waits for the tasks still out.
struct task_group {
    explicit task_group(uint32_t concurrency = 0) : limit(concurrency) {}
    task_group(const task_group&) = delete;
    task_group& operator=(const task_group&) = delete;
    ~task_group();

    uint32_t limit;
    bhthread_pool* pool = nullptr;
    int64_t added = 0;
    int64_t finished = 0;
    // Queued in the pool or running, and of those the queued ones.
    uint32_t in_pool = 0;
    uint32_t queued = 0;
    // Held back by the limit, in the order they were added.
    std::deque<std::pair<std::string, std::function<void()>>> held;
};

class i_bhthread_pool {
public:
    virtual bool init(uint32_t worker_count, const std::string& name_prefix) = 0;
    virtual uint64_t start() = 0;
    virtual void destroy() = 0;
    virtual void add_task(const std::string& name, std::function<void()> task) = 0;
    virtual void wait_all_tasks() = 0;
    virtual uint64_t get_worker_count() = 0;
    virtual uint64_t get_queued_count() = 0;
    virtual int64_t get_completed_count() = 0;
    virtual int64_t get_added_count() = 0;
    virtual ~i_bhthread_pool() = default;
};

class bhthread_pool final : public i_bhthread_pool {
public:
    enum state_type : uint8_t { not_initialized = 0, initialized = 1, started = 2, destroying = 3 };

    bhthread_pool() = default;
    bhthread_pool(const bhthread_pool&) = delete;
    bhthread_pool& operator=(const bhthread_pool&) = delete;
    ~bhthread_pool() override;

    bool init(uint32_t worker_count, const std::string& name_prefix) override;
    uint64_t start() override;
    void destroy() override;
    void add_task(const std::string& name, std::function<void()> task) override;
    void wait_all_tasks() override;
    uint64_t get_worker_count() override;
    uint64_t get_queued_count() override;
    int64_t get_completed_count() override { return completed_.load(std::memory_order_acquire); }
    // The names the formula encoder's stages use: wait_all waits as
    // wait_all_tasks, get_finished_count reads get_completed_count.
    void wait_all() { wait_all_tasks(); }
    int64_t get_finished_count() { return get_completed_count(); }
    int64_t get_added_count() override;

    uint8_t get_state() const noexcept { return state_.load(std::memory_order_acquire); }

    // Grows the pool to at least `count` workers and starts it: an idle
    // pool is initialised with the default names, a started one gets the
    // missing workers. Workers of every pool of the process together stay
    // within worker_budget(); a pool that gets none still runs its groups'
    // tasks in the waiting threads. The pool's worker count afterwards.
    uint64_t reserve(uint32_t count);
    // Queues a task of the group (or holds it back while the group is at
    // its limit). A stopped pool runs it at once in the calling thread.
    void add_task(const std::string& name, std::function<void()> task, task_group& group);
    // Returns when every task of the group has run; meanwhile the calling
    // thread runs the group's queued tasks itself, so a task may wait for a
    // group of its own on the same pool, and a pool without workers still
    // gets its groups done.
    void wait_all(task_group& group);

    // Workers that reserve() lets all pools of the process hold together:
    // the hardware thread count less one, at least 2 and at most 64.
    static uint32_t worker_budget() noexcept;
    // Workers held by all pools now.
    static uint32_t live_workers() noexcept;
    // Names of the workers, sorted.
    std::vector<std::string> get_worker_names();

    static constexpr const char* default_prefix = "bhthread_pool_worker_";

private:
    struct task_record {
        std::string name;
        int64_t sequence = 0;
        std::function<void()> work;
        uint8_t state = 0;  // 0 waiting, 1 running, 2 finished; only its worker touches it
        app_services* services = nullptr;  // the adder's services bundle
        task_group* group = nullptr;
    };

    void create_workers();
    // Adds workers numbered from the current count up to `count`; worker lock held.
    void add_workers(uint32_t count);
    void run(const std::string& worker_name);
    // Runs one task in the calling thread, reporting a failure as its worker would.
    void execute(task_record& task, const std::string& runner, size_t tid);
    // Counts a finished task (queue lock held) and moves a held-back task of
    // its group into the queue, waking a worker for it.
    void finish_task(task_group* group);
    // Queues a task of the group; queue lock held.
    void queue_group_task(std::string name, std::function<void()> work, task_group& group);

    std::atomic<uint32_t> worker_count_{0};
    int64_t added_ = 0;
    std::atomic<uint8_t> state_{not_initialized};
    std::atomic<bool> stopped_{true};
    std::atomic<int64_t> completed_{0};
    std::string prefix_;
    std::mutex worker_lock_;
    std::mutex queue_lock_;
    // Workers wait for tasks on wake_, wait_all_tasks for completion on
    // done_: a wake-up meant for one side can never be taken by the other.
    std::condition_variable wake_;
    std::condition_variable done_;
    std::unordered_map<std::string, bhthread> workers_;
    std::deque<task_record> queue_;
    // Serialises reserve(); taken before either of the other two.
    std::mutex grow_lock_;
    // Workers this pool holds of the process-wide budget.
    std::atomic<uint32_t> budgeted_{0};
};

}  // namespace bh::threads
