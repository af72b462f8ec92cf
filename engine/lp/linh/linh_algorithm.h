#pragma once
// The LINH algorithm pair: the front object the manager keeps (family switch
// linh.algorithm_enable) and the implementation object that reads, checks,
// optionally presolves, solves and postsolves an LP, MIP or QP model.

#include <memory>

#include "app/algorithm_base.h"
#include "framework/param_manager.h"
#include "lp/linh/linh_wrapper.h"
#include "model/lp_model.h"

namespace ppl {
class plps_wrapper;
}

namespace bh::vorn::pmip {
class pm_controller;
}

namespace bh::linhg {

class linh_algorithm final : public algorithm_base {
public:
    explicit linh_algorithm(std::shared_ptr<algorithm_general> impl = nullptr) : algorithm_base(std::move(impl)) {}
    bool is_enabled() override;
};

class linh_algorithm_impl final : public algorithm_general {
public:
    // The default backend, or the given one (tests).
    explicit linh_algorithm_impl(std::shared_ptr<solver_backend> backend = nullptr);
    ~linh_algorithm_impl() override;

    bool init_memory() override;
    bool init() override;
    int app_main() override;
    void release() override;
    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    static void register_params(store::i_param_manager& manager);

    const std::shared_ptr<lp::lp_model>& get_input_model() const noexcept { return input_model_; }
    const std::shared_ptr<lp::lp_model>& get_solution_model() const noexcept { return solution_model; }
    linh_wrapper& get_wrapper() noexcept { return linh_wrapper_; }
    bool get_use_pmip() const noexcept { return use_pmip; }
    const std::shared_ptr<vorn::pmip::pm_controller>& get_pmip_controller() const noexcept { return pmip_controller; }

private:
    bool load_file_data_to_storage();
    // Fills the input record of the statistics file from the input storage.
    void save_input_statistics();
    bool check_storage();
    // Writes the model file asked for; a failed write is logged and leaves no partial file.
    void write_model_file(const std::string& file);
    bool presolve();
    bool postsolve();
    // True when the postsolved objective of the input model falls short of
    // the presolved model's optimum beyond the optimality tolerance.
    bool postsolve_short(double reduced_optimum) const;
    bool save_linh_statistics();
    bool solve();
    // The single solve; handed tells whether the model reached the instance.
    bool solve_single(bool& handed);
    // The parallel MIP over solution_model.
    bool solve_parallel();
    // The input model's solution as the run's result for the manager.
    void publish_solution();

    std::shared_ptr<vorn::pmip::pm_controller> pmip_controller;
    std::shared_ptr<ppl::plps_wrapper> plps_wrapper;
    linh_wrapper linh_wrapper_;
    std::shared_ptr<lp::lp_model> solution_model;
    bool use_pmip = false;
    // The run solves a MIP's relaxation (or a QP's linear part): the solver
    // parameter names a method that ignores integrality and quadratic terms.
    bool relaxed_run = false;
    // The input model (the base keeps the run's solution as its own record).
    std::shared_ptr<lp::lp_model> input_model_;
};

}  // namespace bh::linhg
