#pragma once
// The engine manager: the application that Python drives. It creates the
// algorithms of every family, runs the enabled ones in family order, decides
// the run's result and hands the winner's witness or LP solution to the
// witness interpreter.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/algorithm_base.h"
#include "app/application.h"
#include "base/log_types.h"
#include "model/result_status.h"
#include "module/algorithm_type.h"

namespace bh {

namespace wit {
class witness_interpreter;
}
namespace enc {
class formula_encoder;
}

// The module name: the application name of the manager and the name the
// Python module is built under.
inline constexpr const char* module_name = "tesmire";

using algorithm_map = std::map<algorithm_type, std::shared_ptr<algorithm_base>>;

// Every operation takes the manager's mutex, so a run (which the Python
// binding lets go on without the interpreter lock) is never overlapped by
// another operation of the same manager.
class base_factory : public application {
public:
    base_factory();
    ~base_factory() override;
    base_factory(const base_factory&) = delete;
    base_factory& operator=(const base_factory&) = delete;

    // Initialises the framework, creates the algorithms and applies the
    // arguments; a second call answers true at once.
    bool init(const text_map& args);
    // Applies every valid entry; false when any entry was refused.
    bool set_params(const text_map& params);
    bool set_params_from_json(const std::string& json_text);
    // Writes every registered parameter into the configuration file.
    bool save_config_file(const std::string& config_file_name, bool show_param_help);
    void use_witness_interpreter(bool use);

    // Runs the enabled algorithms; the smallest non-zero status of those that
    // ran (lower family first on a tie), 0 when none reported one, -5 when
    // the application could not start.
    int run();
    // True when the algorithm of that type ran in the last run.
    bool has_run(algorithm_type type);
    // The status the algorithm of that type reported in the last run; 0 when it did not run.
    int run_status(algorithm_type type);

    bool start() override;
    // Ends a run going on in another thread first (as a time limit does),
    // then releases the algorithms and the witness interpreter and stops the
    // application; init is needed again afterwards.
    void stop() override;
    // Asks the run going on now, and every run that starts until
    // release_stop, to end early; callable from any thread without waiting.
    void hold_stop() noexcept;
    void release_stop() noexcept { stop_holds_.fetch_sub(1, std::memory_order_seq_cst); }

    // Inputs of the next run (the application's, under the manager's mutex).
    void set_cnf_file(const std::string& name) override;
    void set_lp_file(const std::string& name) override;
    void set_input_cnf_storage(std::shared_ptr<sat::cnf_storage> storage) override;
    std::shared_ptr<sat::cnf_storage> get_input_cnf_storage() override;
    void set_input_lp_storage(std::shared_ptr<lp::lp_storage> storage) override;
    std::shared_ptr<lp::lp_storage> get_input_lp_storage() override;

    // Results of one algorithm; null when the manager holds no such algorithm.
    std::shared_ptr<lp::lp_storage> get_lp_storage(algorithm_type type);
    std::shared_ptr<wit::witness_data> get_witness_data(algorithm_type type);
    // A copy of the algorithm's LP solution.
    std::shared_ptr<lp::lp_solution> get_lp_solution(algorithm_type type);

    std::shared_ptr<wit::witness_interpreter> get_witness_interpreter();
    void set_witness_interpreter(std::shared_ptr<wit::witness_interpreter> interpreter);

    // A new formula encoder initialised under this manager's parameters and
    // kept under its name; empty when it cannot be initialised.
    std::shared_ptr<enc::formula_encoder> create_formula_encoder(const std::string& name);
    std::shared_ptr<enc::formula_encoder> get_formula_encoder(const std::string& name);

    // Log entry points of Python code: unit pyth (log, logl) and penc.
    static void log(const std::string& text);
    static void logl(const std::string& text, logs::level_type level);
    static void log_py_encoder(const std::string& text, logs::level_type level);

    // Fills the algorithm map through the factory; false when any family
    // could not be created.
    virtual bool create_algorithms();
    // Registers the parameter table of every family built into the engine
    // with this manager's registry, in algorithm_type order, then the encoder's.
    void register_families();

    // Number of algorithm objects held.
    size_t get_algorithm_count();

protected:
    // Hands the winner's SAT witness or LP solution to the witness
    // interpreter at the end of a run; a binding may override it to apply
    // the result under its own lock.
    virtual bool apply_run_result(result_status status, algorithm_type winner);
    // Told when a run starts to read its input stores (true) and when it is
    // done with them (false), under the manager's mutex.
    virtual void hold_inputs(bool /*on*/) {}
    bool apply_sat_witness_data(result_status status, algorithm_type type);
    bool apply_lp_solution_data(result_status status, algorithm_type type);
    int run_and_collect();

    algorithm_map algorithms_;
    std::shared_ptr<wit::witness_interpreter> witness_interpreter_;
    std::map<std::string, std::shared_ptr<enc::formula_encoder>> formula_encoders;

private:
    std::shared_ptr<algorithm_base> find_algorithm(algorithm_type type) const;
    std::shared_ptr<wit::witness_data> witness_data_of(algorithm_type type) const;
    std::shared_ptr<lp::lp_solution> lp_solution_copy_of(algorithm_type type) const;
    // Clears the running flag and waits until the control thread has
    // finished the run; the thread waits for the next run.
    void end_control_thread();

    std::mutex manager_mutex_;
    bool last_run_[algorithm_type_count] = {};
    std::atomic<int32_t> stop_holds_{0};
};

}  // namespace bh
