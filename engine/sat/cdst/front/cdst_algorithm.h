#pragma once
// The CDST algorithm pair: the front object the manager keeps (family
// switch cdst.algorithm_enable) and the implementation object whose
// app_main is one complete SAT run on a fresh solver.

#include <cstdint>
#include <memory>

#include "app/algorithm_base.h"
#include "framework/param_manager.h"
#include "model/result_status.h"

namespace cdst {

class cd_solver;
class ExternalPropagator;

class cdst_algorithm final : public bh::algorithm_base {
public:
    explicit cdst_algorithm(std::shared_ptr<bh::algorithm_general> impl = nullptr)
        : algorithm_base(std::move(impl)) {}
    // The value of cdst.algorithm_enable, read at each call.
    bool is_enabled() override;
};

class cdst_algorithm_impl final : public bh::algorithm_general {
public:
    cdst_algorithm_impl();
    ~cdst_algorithm_impl() override;

    // A new reader record and a fresh solver (the former one is dropped).
    bool init_memory() override;
    // Resets the solver to CONFIGURING and marks the algorithm initialised.
    bool init() override;
    // One run: input, optional propagator, clauses, then a solution check,
    // one solve or the cubes; statistics and witness. A result status.
    int app_main() override;
    // Drops the solver; the witness record stays.
    void release() override;
    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    // Registers the cdst. parameter family.
    static void register_params(bh::store::i_param_manager& manager);

    const std::shared_ptr<cd_solver>& get_solver() const noexcept { return solver_; }

private:
    bool parse_input();
    bh::result_status incremental_cubes();

    std::shared_ptr<cd_solver> solver_;
    std::shared_ptr<ExternalPropagator> propagator_;
    uint8_t parser_kind_ = 0;
};

}  // namespace cdst
