#pragma once
// The PLPS algorithm pair: the front object the manager keeps (family switch
// plps.algorithm_enable) and the implementation object, which presolves the
// manager's LP store and keeps the reduced model as its result.

#include <memory>

#include "app/algorithm_base.h"
#include "framework/param_manager.h"
#include "lp/plps/presolve/plps_wrapper.h"
#include "model/lp_model.h"

namespace ppl {

class plps_algorithm final : public bh::algorithm_base {
public:
    explicit plps_algorithm(std::shared_ptr<bh::algorithm_general> impl = nullptr)
        : algorithm_base(std::move(impl)) {}
    // The value of plps.algorithm_enable, read at each call.
    bool is_enabled() override;
};

class plps_algorithm_impl final : public bh::algorithm_general {
public:
    plps_algorithm_impl();
    ~plps_algorithm_impl() override;

    bool init_memory() override;
    bool init() override;
    // Presolves the input LP store; 0, 10, 20, 22, 101 or 102.
    int app_main() override;
    // Drops the wrapper's builder and clears the initialised flag.
    void release() override;
    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    // Registers the plps. parameter family.
    static void register_params(bh::store::i_param_manager& manager);

    std::shared_ptr<bh::lp::lp_model> get_lp_model() const { return lp_model_; }
    const plps_wrapper& get_wrapper() const noexcept { return wrapper_; }
    plps_wrapper& wrapper() noexcept { return wrapper_; }

private:
    plps_wrapper wrapper_;
    std::shared_ptr<bh::lp::lp_model> lp_model_;
};

}  // namespace ppl
