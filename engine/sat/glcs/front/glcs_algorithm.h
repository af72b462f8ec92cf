#pragma once
// The GLCS algorithm pair: the front object the manager keeps (family switch
// glcs.algorithm_enable) and the implementation object whose app_main reads
// the problem, copies it into a fresh solver and solves once.

#include <memory>

#include "app/algorithm_base.h"
#include "framework/param_manager.h"
#include "model/cnf_storage.h"

namespace glcs {

class gs_solver;

class glcs_algorithm final : public bh::algorithm_base {
public:
    explicit glcs_algorithm(std::shared_ptr<bh::algorithm_general> impl = nullptr)
        : algorithm_base(std::move(impl)) {}
    // The value of glcs.algorithm_enable, read at each call.
    bool is_enabled() override;
};

class glcs_algorithm_impl final : public bh::algorithm_general {
public:
    glcs_algorithm_impl();
    ~glcs_algorithm_impl() override;

    bool init_memory() override;
    bool init() override;
    int app_main() override;
    void release() override;
    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    // Registers the glcs. parameter family.
    static void register_params(bh::store::i_param_manager& manager);

    bool parse_input();
    bool add_clauses_to_solver(const std::shared_ptr<bh::sat::cnf_storage>& store);

    const std::shared_ptr<gs_solver>& get_solver() const noexcept { return solver_; }

private:
    std::shared_ptr<gs_solver> solver_;
};

}  // namespace glcs
