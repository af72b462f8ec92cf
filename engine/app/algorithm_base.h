#pragma once
// Base classes of every algorithm: a front object that the engine manager
// keeps and an implementation object that holds the run's inputs and
// results and does the work.

#include <atomic>
#include <memory>
#include <string>

#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "base/lp_parser_system_fwd.h"
#include "model/lp_solution.h"
#include "model/lp_storage.h"
#include "model/result_status.h"
#include "model/witness_data.h"

namespace bh {

class algorithm_general {
public:
    algorithm_general() = default;
    algorithm_general(const algorithm_general&) = delete;
    algorithm_general& operator=(const algorithm_general&) = delete;
    virtual ~algorithm_general() = default;

    // Makes a new CNF parser (releasing the previous one); false when none exists afterwards.
    virtual bool init_memory();
    // Marks the algorithm initialised.
    virtual bool init();
    // Runs the algorithm; the base only resets the result status.
    virtual int app_main();
    // Marks the algorithm not initialised.
    virtual void release();
    virtual const char* get_name() const = 0;
    virtual const char* get_version() const = 0;
    virtual const char* get_notice() const = 0;

    // Log lines written around a run.
    void show_start_info() const;
    void show_finish_info() const;

    const std::string& get_short_name() const noexcept { return short_name_; }
    bool is_initialized() const noexcept { return initialized_.load(std::memory_order_acquire) != 0; }
    result_status get_result_status() const noexcept { return result_status_; }
    void set_result_status(result_status status) noexcept { result_status_ = status; }
    // Forgets the last run's status, witness and LP solution: a run that ends
    // without an answer hands out none.
    void drop_results() noexcept {
        result_status_ = result_status::unknown;
        witness_.reset();
        lp_solution_.reset();
    }

    // Inputs handed in by the application before app_main.
    void set_input_cnf_file(const std::string& name) { input_cnf_file_ = name; }
    const std::string& get_input_cnf_file() const noexcept { return input_cnf_file_; }
    void set_cnf_storage(std::shared_ptr<sat::cnf_storage> storage) { cnf_storage_ = std::move(storage); }
    std::shared_ptr<sat::cnf_storage> get_cnf_storage() const { return cnf_storage_; }
    void set_input_lp_file(const std::string& name) { input_lp_file_ = name; }
    const std::string& get_input_lp_file() const noexcept { return input_lp_file_; }
    void set_lp_storage(std::shared_ptr<lp::lp_storage> storage) { lp_storage_ = std::move(storage); }
    std::shared_ptr<lp::lp_storage> get_lp_storage() const { return lp_storage_; }

    std::shared_ptr<sat::cnf_parser> get_cnf_parser() const { return cnf_parser_; }
    std::shared_ptr<wit::witness_data> get_witness_data() const { return witness_; }
    std::shared_ptr<lp::lp_solution> get_lp_solution() const { return lp_solution_; }
    std::shared_ptr<vorn::lp_parser_system> get_lp_parser_system() const { return lp_parser_system_; }

protected:
    void set_initialized(bool value) noexcept { initialized_.exchange(value ? 1 : 0, std::memory_order_acq_rel); }

    std::string short_name_;
    std::atomic<uint8_t> initialized_{0};
    std::string input_cnf_file_;
    std::shared_ptr<sat::cnf_storage> cnf_storage_;
    std::shared_ptr<sat::cnf_parser> cnf_parser_;
    std::shared_ptr<wit::witness_data> witness_;
    result_status result_status_ = result_status::unknown;
    std::string input_lp_file_;
    std::shared_ptr<lp::lp_storage> lp_storage_;
    std::shared_ptr<lp::lp_solution> lp_solution_;
    std::shared_ptr<vorn::lp_parser_system> lp_parser_system_;
};

class algorithm_base {
public:
    algorithm_base() = default;
    explicit algorithm_base(std::shared_ptr<algorithm_general> impl) : impl_(std::move(impl)) {}
    algorithm_base(const algorithm_base&) = delete;
    algorithm_base& operator=(const algorithm_base&) = delete;
    // Releases the implementation when one is attached, then drops it.
    virtual ~algorithm_base();

    // The family's switch parameter.
    virtual bool is_enabled() = 0;

    // The implementation's short name, or "no_name" without one.
    const std::string& get_algorithm_name() const noexcept;
    // New references to the implementation's results and store; null without one.
    std::shared_ptr<wit::witness_data> get_witness_data() const;
    std::shared_ptr<lp::lp_storage> get_lp_storage() const;
    std::shared_ptr<lp::lp_solution> get_lp_solution() const;

    const std::shared_ptr<algorithm_general>& get_impl() const noexcept { return impl_; }
    void set_impl(std::shared_ptr<algorithm_general> impl) { impl_ = std::move(impl); }
    // Drops the reference to the implementation.
    void reset_impl() noexcept { impl_.reset(); }

protected:
    std::shared_ptr<algorithm_general> impl_;
};

}  // namespace bh
