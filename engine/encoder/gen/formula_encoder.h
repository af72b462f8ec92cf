#pragma once
// The formula encoder: declared variable blocks and constraint texts in,
// one weighted clause store out, through seven stages on the worker pool.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"
#include "framework/app_services.h"
#include "framework/thread_pool.h"
#include "encoder/front/encoder_params.h"
#include "encoder/front/metrics.h"
#include "encoder/front/var_dictionary.h"
#include "encoder/parse/compiler.h"
#include "model/cnf_storage.h"
#include "model/var_mapping.h"

namespace bh::enc {

class formula_encoder_impl;
void release_encoders_of(bh::app_services* bundle);

class formula_encoder_impl {
public:
    formula_encoder_impl() = default;
    formula_encoder_impl(const formula_encoder_impl&) = delete;
    formula_encoder_impl& operator=(const formula_encoder_impl&) = delete;
    ~formula_encoder_impl();

    // Services of the manager the encoder belongs to: the bundle in force at
    // its first init_encoder (a manager's own for create_formula_encoder).
    // Every operation runs under it, so parameters, log and threads are that
    // manager's whichever thread calls. Null until then, or once the manager
    // is gone.
    bh::app_services* owner = nullptr;
    bh::services_use use_owner() const noexcept;

    bool force_wcnf = false;
    bool show_expression = false;
    bool clear_compilers = true;
    bool multithreading_auto = true;
    int32_t stage = 0;
    int32_t parse_threads = 1;
    int32_t check_threads = 1;
    int32_t forall_threads = 1;
    int32_t template_threads = 1;
    int32_t constraint_threads = 1;
    std::string model_name;
    std::shared_ptr<metrics_store> metrics;
    std::vector<std::shared_ptr<compiler>> compilers;
    std::shared_ptr<var_dictionary> dictionary;
    std::shared_ptr<bh::sat::wcnf_storage> clause_store;
    std::vector<int32_t> another_witness;
    std::vector<int32_t> witness;
    std::vector<uint32_t> offsets;
    compiler_init_param init_param;
    // Set by the caller for one generate_cnf: an interrupt of the process ends it early.
    interrupt_watch interrupt;
    std::string hard_constr_file;
    std::string soft_constr_file;
    // Why the last generate_cnf failed: its first failure, or empty.
    std::string last_error;

    bool init_encoder(const std::string& name);
    bool init_params();
    void create_variables(const std::string& name, const bh::bh_vector<int>& dims);
    std::shared_ptr<compiler> add_base_constraint(type_expr kind, const std::string& text, const std::string& foralls);
    void add_soft(const std::string& text, const std::string& foralls, uint64_t weight, bool minimization);
    bool generate_cnf();
    bool check_another_witness();
    bool run_print(const std::string& file_name);
    void reset();
    uint64_t get_business_var_count() const;
    void append_hard_constraint_str_to_file(const std::string& text, const std::string& foralls);
    void append_soft_constraint_str_to_file(const std::string& text, const std::string& foralls, uint64_t weight,
                                            bool minimization);
    void add_to_file_constraint(const std::string& file_name, const std::string& text, const std::string& foralls);

    void parse_all_python_constraint();
    void check_all_python_constraint();
    void compile_foralls();
    void compile_templates();
    bool generate_offsets();
    void generate_constraints();
    void build_cnf_storage();

private:
    friend void release_encoders_of(bh::app_services* bundle);
    void automatic_threads();
    // Every compiler made again from what was added (text, foralls, kind,
    // weight, settings): a failed run leaves no stage state behind.
    void renew_compilers();
    // Runs the operation for every compiler, in the calling thread for one
    // thread, else one task per compiler on the worker pool of the owner's
    // services, at most `threads` at once; returns the pool's finished count.
    template <typename F>
    int64_t run_stage(int32_t threads, const char* task_prefix, F&& operation);
};

// Detaches every encoder bound to this bundle (the manager is going away):
// drops its owner, so later calls use the caller's services.
void release_encoders_of(bh::app_services* bundle);

class formula_encoder {
public:
    formula_encoder() : impl(std::make_shared<formula_encoder_impl>()) {}
    std::shared_ptr<formula_encoder_impl> impl;
};

}  // namespace bh::enc
