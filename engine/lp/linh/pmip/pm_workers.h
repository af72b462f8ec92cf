#pragma once
// The workers of the parallel MIP: the root worker solves the whole model,
// node workers solve tree nodes one after another.

#include <atomic>
#include <memory>

#include "lp/linh/linh_wrapper.h"
#include "lp/linh/pmip/pmip_types.h"
#include "model/lp_model.h"

namespace bh::vorn::pmip {

class pm_scheduler;
struct run_state;

class base_worker {
public:
    explicit base_worker(std::shared_ptr<linhg::solver_backend> backend);
    virtual ~base_worker();
    virtual bool init(unsigned id, pm_scheduler* scheduler);
    virtual void set_node(size_t node_id) { (void)node_id; }
    virtual void run();
    virtual void start_work();
    virtual void request_work() {}
    virtual bool accepts_nodes() const { return false; }
    // Stops the solve of that node when this worker is on it.
    virtual void request_stop(size_t node_id) { (void)node_id; }
    void do_terminate();

    uint32_t id = 0;
    std::atomic<size_t> node_id{no_id};
    std::atomic<bool> busy{false};
    pm_scheduler* scheduler = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> terminated{false};
    // When this worker's last result was booked (steady microseconds; 0 none).
    std::atomic<int64_t> last_result_us{0};
    lp::lp_model model;
    linhg::linh_wrapper solver;
    linhg::callback_pack callbacks;

protected:
    // The node callback with the improving-solution event.
    void install_callbacks();
    // What outlives the scheduler: its flags, values and the gate into it.
    std::shared_ptr<run_state> state;
};

class root_worker final : public base_worker {
public:
    using base_worker::base_worker;
    bool init(unsigned id, pm_scheduler* scheduler) override;
    void set_node(size_t node_id) override;
    void run() override;
    const lp::lp_solution& get_final_solution() const;
    void print_result() const;
};

class node_worker final : public base_worker {
public:
    using base_worker::base_worker;
    bool init(unsigned id, pm_scheduler* scheduler) override;
    void set_node(size_t node_id) override;
    void run() override;
    void request_work() override;
    bool accepts_nodes() const override { return true; }
    void request_stop(size_t node_id) override;

    std::atomic<bool> skip_node{false};
    std::atomic<bool> work_requested{false};
    std::atomic<bool> interrupted{false};
    std::atomic<bool> bound_exceeded{false};

private:
    bool interrupt(bool limit_reached);
    void apply_cutoff();
    // Asks for a node until given one or terminated, waiting up to 100 ms
    // (or for the next booked result) between asks.
    void ask_for_node();
    bool error_logged = false;
    // Whether the searches' objective bound is this worker's to set: not
    // when the run was given one.
    bool own_objective_bound = true;
};

}  // namespace bh::vorn::pmip
