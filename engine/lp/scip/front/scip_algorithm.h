#pragma once
// The SCIP algorithm pair: the front object the manager keeps (family switch
// scip.algorithm_enable) and the implementation object, which loads the SCIP
// library by path and solves the input model file with it.

#include <memory>

#include "app/algorithm_base.h"
#include "framework/library_loader.h"
#include "framework/param_manager.h"
#include "lp/scip/binding/scip_wrapper.h"
#include "model/lp_model.h"

namespace scipa {

class scip_algorithm final : public bh::algorithm_base {
public:
    explicit scip_algorithm(std::shared_ptr<bh::algorithm_general> impl = nullptr)
        : algorithm_base(std::move(impl)) {}
    ~scip_algorithm() override;
    // The value of scip.algorithm_enable, read at each call.
    bool is_enabled() override;
};

class scip_algorithm_impl final : public bh::algorithm_general {
public:
    scip_algorithm_impl();
    // Drops the wrapper, then unloads the library.
    ~scip_algorithm_impl() override;

    // A parser system, an LP model, a fresh wrapper and the library loaded.
    bool init_memory() override;
    // Prepares the parser system and the wrapper's SCIP instance.
    bool init() override;
    // Loads the input LP file, solves it with SCIP and reports; the result status.
    int app_main() override;
    // Frees the SCIP instance; the library stays loaded.
    void release() override;
    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    // Registers the scip. parameter family.
    static void register_params(bh::store::i_param_manager& manager);

    std::shared_ptr<bh::lp::lp_model> get_lp_model() const { return lp_model_; }
    std::shared_ptr<scip_wrapper> get_wrapper() const { return wrapper_; }
    const bh::library_loader& get_loader() const noexcept { return loader_; }

private:
    bool load_scip_library();
    bool load_file_data_to_storage();
    bool save_scip_statistics();

    bh::library_loader loader_;
    std::shared_ptr<scip_wrapper> wrapper_;
    std::shared_ptr<bh::lp::lp_model> lp_model_;
};

}  // namespace scipa
