#pragma once
// The KSAT algorithm object: the family's parameters and its own DIMACS
// reader. The run itself builds on these.

#include <atomic>
#include <functional>
#include <string>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/algorithm_base.h"
#include "app/param_generator.h"
#include "base/bh_vector.h"
#include "base/parse_position.h"
#include "framework/param_manager.h"
#include "sat/ksat/engine/ksat_solver.h"

namespace kis {

// The family's switch seen by the manager.
class ksat_algorithm final : public bh::algorithm_base {
public:
    using bh::algorithm_base::algorithm_base;
    bool is_enabled() override;
};

class ksat_algorithm_impl : public bh::algorithm_general {
public:
    ksat_algorithm_impl();
    ~ksat_algorithm_impl() override;

    bool init() override;
    int app_main() override;
    void release() override;
    // True when the list held instances before; the list is empty afterwards.
    bool release_solvers();

    bool init_multi_instance(unsigned int& count, bh::bh_vector<bh::bh_vector<bh::result_unit>>& sets);
    bool init_solvers(unsigned int count, const bh::bh_vector<bh::bh_vector<bh::result_unit>>& sets);
    // The polled result and the winner's id (0 without one).
    bh::result_status waiting_for_result(uint32_t& best_id);
    // Stops and joins every instance and takes the winner's witness; false
    // when a satisfiable winner's witness could not be made.
    bool abort_all_solvers_except_best(uint32_t best_id);
    // Notes whether ksat.profile_level turns the profile system on.
    void print_options();

    // Proof file name and format copied into every instance (binary when >= 0).
    void set_proof_output(const std::string& file_name, int32_t format);

    std::vector<std::shared_ptr<ksat_solver>> solvers;
    instance_settings_t instance_settings;
    bh::opo::one_plus_one_generator generator{1};
    // Test hook: called for every instance before its thread starts; an
    // instance whose hook returns false gets no thread.
    std::function<bool(ksat_solver&)> before_start;

    const char* get_name() const override;
    const char* get_version() const override;
    const char* get_notice() const override;

    // Registers the ksat. parameter family.
    static void register_params(bh::store::i_param_manager& manager);

    // Reads the input file into the parser's store with the reader chosen by
    // ksat.univ_cnf_parser_use; false after an error entry.
    bool parse_input();
    // The own reader: the state machine, its failure report and the header check.
    bool parse_dimacs();
    bool parse_dimacs_inner();
    // Next character of the text, 0 at its end.
    char read_char() noexcept;

    const bh::parse_position& get_parse_position() const noexcept { return position_; }

private:
    bh::parse_position position_;
    const char* text_ = nullptr;
    uint64_t text_size_ = 0;
};

}  // namespace kis
