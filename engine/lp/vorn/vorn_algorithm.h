#pragma once
// The VORN algorithm pair: the front object the manager keeps (family switch
// vorn.algorithm_enable) and the implementation object with the model-file
// dispatcher.

#include <memory>

#include "app/algorithm_base.h"
#include "framework/param_manager.h"
#include "model/lp_model.h"

namespace bh::vorn {

class simplex_solver;

namespace pmip {
class pm_controller;
}

class vorn_algorithm final : public algorithm_base {
public:
    explicit vorn_algorithm(std::shared_ptr<algorithm_general> impl = nullptr) : algorithm_base(std::move(impl)) {}
    // The value of vorn.algorithm_enable, read at each call.
    bool is_enabled() override;
};

class vorn_algorithm_impl final : public algorithm_general {
public:
    vorn_algorithm_impl();
    ~vorn_algorithm_impl() override;

    // The base's reader record and a new model-file dispatcher.
    bool init_memory() override;
    // Sets the log verbosity, fills the dispatcher with its parsers, prepares
    // the simplex solver and marks the algorithm initialised.
    bool init() override;
    // Reads or takes the LP store, solves it and reports; the result status.
    int app_main() override;
    // Drops the dispatcher and clears the initialised flag.
    void release() override;
    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    // Registers the vorn. parameter family.
    static void register_params(store::i_param_manager& manager);

    // Reads the input LP file into a new store.
    bool parse_input();
    // Fills and saves the run statistics when vorn.saving_statistics is on.
    bool save_vorn_statistics();
    // Logs the first integer column the solution's point leaves off its
    // whole values by more than `tol`; whether there is one.
    bool report_fractional_column(double tol) const;
    // Takes the integer columns of the solution's point to their whole
    // values; false (the point kept) when the rounded point misses a bound
    // or a row by more than `share` of the row's terms.
    bool round_integer_columns(double share);

    std::shared_ptr<lp::lp_model> get_lp_model() const { return lp_model_; }
    std::shared_ptr<simplex_solver> get_simplex_solver() const { return solver_; }
    std::shared_ptr<pmip::pm_controller> get_pmip_controller() const { return pmip_controller_; }

private:
    std::shared_ptr<simplex_solver> solver_;
    // Made by init_memory and kept; the run uses nothing of it.
    std::shared_ptr<pmip::pm_controller> pmip_controller_;
    std::shared_ptr<lp::lp_model> lp_model_;
};

// Makes the family: the algorithm object over a new implementation object,
// with the parameters registered in the published registry.
std::shared_ptr<vorn_algorithm> make_vorn_algorithm();

}  // namespace bh::vorn
