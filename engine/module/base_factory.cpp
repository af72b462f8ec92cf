/*
 * Runs the algorithm families as one manager and hands out their results. init() creates the
 * algorithms, run() executes the enabled ones and picks one status as the answer, and stop()
 * releases everything, after which init() is needed again. Entry points such as these lock
 * manager_mutex_ and open a services_use scope; helpers such as find_algorithm() and
 * witness_data_of() take no lock and rely on the caller holding it. run() keeps the mutex for its
 * whole length, so stop() first raises a stop request that needs no lock.
 */
#include "module/base_factory.h"

#include <algorithm>
#include <iterator>

#include "encoder/gen/formula_encoder.h"
#include "framework/framework_params.h"
#include "framework/log.h"
#include "model/lp_solution.h"
#include "model/lp_storage.h"
#include "model/witness_data.h"
#include "model/witness_interpreter.h"

namespace bh {

// The base is built with unpublished_t and publish_services() comes last, so the services become
// reachable only once the name and the parameter tables are set.
base_factory::base_factory() : application(unpublished_t{}) {
    set_app_name(module_name);
    // Every family's table is in place before another thread can reach the bundle.
    register_families();
    publish_services();
}

// stop() locks manager_mutex_ itself, so the destructor must not hold it. The qualified name calls
// this class's own version. The services_use scope spans the whole body, so the encoders too are
// released with this manager's services in use.
base_factory::~base_factory() {
    const services_use scope = use_services();
    base_factory::stop();
    witness_interpreter_.reset();
    algorithms_.clear();
    // Encoders that Python still holds outlive the services they ran under.
    enc::release_encoders_of(get_services());
}

// A repeated call returns true at once and ignores its arguments. When a step fails the
// initialized flag stays unset, so a later call goes through the steps again, and
// create_one_algorithm() then replaces objects stored by the earlier attempt.
bool base_factory::init(const text_map& args) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    if (is_initialized()) return true;
    if (!main_init()) {
        BH_LOG(logs::error, logs::unit_fctr, "Unable to main init!");
        return false;
    }
    app_services* s = get_services();
    // The constructor sets module_name, so this holds unless the application name was changed
    // before init().
    if (s && get_app_name() == module_name) s->param_manager.set_bool(params::py_module_mode, true);
    if (!create_algorithms()) {
        BH_LOG(logs::error, logs::unit_fctr, "Unable to create algorithms!");
        return false;
    }
    if (algorithms_.empty()) {
        BH_LOG(logs::error, logs::unit_fctr, "No algorithm has been created!");
        return false;
    }
    // The outcome of the arguments is only recorded: init() returns true even when
    // init_arguments() reports false.
    set_arguments_applied(init_arguments(args));
    set_initialized(true);
    return true;
}

// Succeeds only when the count returned by the parameter manager equals the size of the map: 3
// entries with a count of 2 give false. An empty map is a success, but only if services exist.
bool base_factory::set_params(const text_map& params) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    app_services* s = get_services();
    if (!s) return false;
    if (params.empty()) return true;
    return s->param_manager.set_values_from_map(params) == params.size();
}

bool base_factory::set_params_from_json(const std::string& json_text) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    return change_configuration(json_text);
}

bool base_factory::save_config_file(const std::string& config_file_name, bool show_param_help) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    app_services* s = get_services();
    if (!s) return false;
    return s->param_manager.save_config_file(config_file_name, show_param_help, store::param_set{}, true);
}

// run_and_collect() reads this parameter after the algorithms have finished. The call waits on the
// mutex while a run is in progress, so it affects the next run, not the current one.
void base_factory::use_witness_interpreter(bool use) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    if (app_services* s = get_services()) s->param_manager.set_bool(params::witness_interpreter_use, use);
}

// Returns -5 when start() fails, otherwise the status chosen by run_and_collect(), with 0 for no
// result. The last_run_ flags are cleared before start(), so after a failed start has_run() is
// false for every family.
int base_factory::run() {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    std::fill(std::begin(last_run_), std::end(last_run_), false);
    if (!start()) return -5;
    // The algorithms live from init() to stop(): without them nothing runs and the run answers 0.
    if (algorithms_.empty())
        BH_LOG(logs::error, logs::unit_fctr,
               "The manager is not initialised: call init() before run(), and again after stop(). (0)");
    // The interpreter shows this run's values or none.
    if (witness_interpreter_) witness_interpreter_->drop_values();
    // The start clears the stop request: one held since stands.
    if (stop_holds_.load(std::memory_order_seq_cst) > 0) request_stop();
    // The destructor releases the inputs on an exception too, which matters because
    // run_and_collect() rethrows. As the last local declared it is destroyed first, while the
    // mutex and the services scope are still held.
    struct inputs_held {
        base_factory& f;
        explicit inputs_held(base_factory& owner) : f(owner) { f.hold_inputs(true); }
        ~inputs_held() { f.hold_inputs(false); }
    } const inputs{*this};
    return run_and_collect();
}

// Tells whether the family was started in the latest run, not whether it succeeded. It waits for a
// run in progress to end.
bool base_factory::has_run(algorithm_type type) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const auto index = static_cast<uint8_t>(type);
    return index < algorithm_type_count && last_run_[index];
}

// Answers 0 for a type out of range, for a family that the latest run left out and for a missing
// implementation. The last_run_ check keeps a status left from an earlier run from being reported
// as current.
int base_factory::run_status(algorithm_type type) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const auto index = static_cast<uint8_t>(type);
    if (index >= algorithm_type_count || !last_run_[index]) return 0;
    const std::shared_ptr<algorithm_base> algorithm = find_algorithm(type);
    const std::shared_ptr<algorithm_general> impl = algorithm ? algorithm->get_impl() : nullptr;
    return impl ? static_cast<int>(impl->get_result_status()) : 0;
}

bool base_factory::start() { return application::start(); }

void base_factory::end_control_thread() { end_control_cycle(); }

// Works in three steps: run the enabled algorithms between the start and end of the control
// thread, choose the answer from their statuses, then pass the winner's values to the witness
// interpreter if that is switched on. The caller must hold manager_mutex_.
int base_factory::run_and_collect() {
    control_thread_run();

    // `ran` serves the choice below, while last_run_ outlives the call for has_run() and
    // run_status().
    bool ran[algorithm_type_count] = {};
    try {
        for (const auto& [type, algorithm] : algorithms_) {
            const auto index = static_cast<uint8_t>(type);
            if (index >= algorithm_type_count || !algorithm || !algorithm->is_enabled()) continue;
            // A run decides from fresh results only: one that fails before its
            // main operation must not report the status or hand out the
            // witness or solution of an earlier run.
            if (const std::shared_ptr<algorithm_general>& impl = algorithm->get_impl()) impl->drop_results();
            // Both flags are set before the solvers start, so an algorithm that throws still
            // counts as run in has_run().
            ran[index] = true;
            last_run_[index] = true;
            run_algorithm_solvers(*algorithm);
        }
    } catch (...) {
        // The exception goes on to the caller, the control thread does not.
        end_control_thread();
        throw;
    }
    end_control_thread();

    // The run answers from the algorithms it ran: one left off keeps its
    // earlier status and results, but another run's success is never this
    // run's answer (with nothing on, the run answers 0).
    uint8_t result = 0;
    // This value remains only when no status is nonzero; apply_run_result() then takes the SAT
    // branch.
    algorithm_type winner = algorithm_type::cdst;
    for (const auto& [type, algorithm] : algorithms_) {
        const auto index = static_cast<uint8_t>(type);
        if (index >= algorithm_type_count || !ran[index] || !algorithm || !algorithm->get_impl()) continue;
        const uint8_t status = static_cast<uint8_t>(algorithm->get_impl()->get_result_status());
        // The smallest nonzero status wins, and on a tie the algorithm visited first keeps its
        // place. Statuses 0, 3, 1, 1 give 3, then 1 from the third algorithm; the fourth does not
        // replace it because the comparison is strict.
        if (status != 0 && (result == 0 || status < result)) {
            result = status;
            winner = type;
        }
    }

    app_services* s = get_services();
    if (!s || !s->param_manager.get_bool(params::witness_interpreter_use)) return result;
    // The outcome of applying is dropped: a failure here is logged but leaves the run's answer as
    // it is.
    apply_run_result(static_cast<result_status>(result), winner);
    return result;
}

bool base_factory::apply_run_result(result_status status, algorithm_type winner) {
    // The two branches rest on the enum order: cdst to msat deliver a witness, vorn to scip an LP
    // solution.
    return is_sat_algorithm(winner) ? apply_sat_witness_data(status, winner) : apply_lp_solution_data(status, winner);
}

// Gives the winner's witness to the interpreter. The witness is checked before the status, so a
// run without any result normally ends in the warning about empty data; the error about an unknown
// status needs a witness that is present.
bool base_factory::apply_sat_witness_data(result_status status, algorithm_type type) {
    if (!witness_interpreter_) {
        BH_LOG(logs::warning, logs::unit_fctr, "Witness interpreter not specified (apply SAT).");
        return false;
    }
    const std::shared_ptr<wit::witness_data> witness = witness_data_of(type);
    if (!witness || witness->is_empty()) {
        BH_LOG(logs::warning, logs::unit_fctr, "Witness data of algorithm <%s>(%d) is empty.", algorithm_tag(type),
               static_cast<int>(type));
        return false;
    }
    if (status == result_status::unknown) {
        BH_LOG(logs::error, logs::unit_fctr, "Result code SAT solver is unknown (%d).", static_cast<int>(status));
        return false;
    }
    // A false result is logged as "fail" at info level and passed back.
    const bool ok = witness_interpreter_->apply_sat_witness(witness);
    BH_LOG(logs::info, logs::unit_fctr,
           "Global witness interpreter uses SAT witness data (vars = %d; result = %d) from <%s>(%d) algorithm (%s).",
           static_cast<int>(witness->get_variable_count()), static_cast<int>(status), algorithm_tag(type),
           static_cast<int>(type), ok ? "OK" : "fail");
    return ok;
}

// Pairs the solved LP store with the winner's solution, since the interpreter needs both: the
// store for the variable blocks, the solution for the values.
bool base_factory::apply_lp_solution_data(result_status status, algorithm_type type) {
    if (!witness_interpreter_) {
        BH_LOG(logs::warning, logs::unit_fctr, "Witness interpreter not specified (apply LP).");
        return false;
    }
    const std::shared_ptr<lp::lp_storage> storage = application::solved_lp_storage();
    // Only a store without columns has no values to apply: a feasibility LP
    // (no objective) or a model without rows, both solved by LINH, has them.
    if (!storage || storage->get_col_count() == 0) {
        BH_LOG(logs::warning, logs::unit_fctr, "Input LP storage is empty.");
        return false;
    }
    // The interpreter gets a solution object of its own, so dropping or replacing the algorithm's
    // object later does not take it away.
    const std::shared_ptr<lp::lp_solution> solution = lp_solution_copy_of(type);
    if (!solution || !solution->is_valid()) {
        // Infeasible and unbounded models have no solution to apply.
        const bool verdict = status == result_status::infeasible || status == result_status::unbounded;
        BH_LOG(verdict ? logs::notice : logs::warning, logs::unit_fctr,
               "LP solution of algorithm <%s>(%d) is empty or invalid.", algorithm_tag(type), static_cast<int>(type));
        return false;
    }
    if (status == result_status::unknown) {
        BH_LOG(logs::error, logs::unit_fctr, "Result code from LP solver is unknown (%d).", static_cast<int>(status));
        return false;
    }
    const bool ok = witness_interpreter_->apply_lp_solution(storage, solution);
    BH_LOG(logs::info, logs::unit_fctr,
           "Global witness interpreter uses LP solution data (vars = %zd; obj_value = %f; result = %d) from "
           "algorithm <%s>(%d) ---> %s",
           static_cast<ptrdiff_t>(solution->get_x_size()), solution->get_objective_value(), static_cast<int>(status),
           algorithm_tag(type), static_cast<int>(type), ok ? "OK" : "Fail");
    return ok;
}

// The count is raised before the request is made. If a starting run clears the request afterwards,
// it then reads a count above 0 and makes the request again; if it cleared earlier, the request
// stands. With the two steps swapped, a run could clear the request and still read 0.
void base_factory::hold_stop() noexcept {
    stop_holds_.fetch_add(1, std::memory_order_seq_cst);
    request_stop();
}

void base_factory::stop() {
    // A run of another thread holds the mutex: it is asked to end first.
    hold_stop();
    // Declared before the lock, so it is destroyed after the mutex is released: the hold lasts
    // through the whole shutdown and ends on an exception too.
    struct release_at_end {
        base_factory& f;
        ~release_at_end() { f.release_stop(); }
    } const held{*this};
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    for (auto& [type, algorithm] : algorithms_) {
        if (!algorithm) continue;
        // The implementation is released before the algorithm lets go of it, and the reference to
        // it ends with this statement, before reset_impl().
        if (const std::shared_ptr<algorithm_general>& impl = algorithm->get_impl()) impl->release();
        algorithm->reset_impl();
    }
    algorithms_.clear();
    // The results went with the algorithms: no algorithm has run since.
    std::fill(std::begin(last_run_), std::end(last_run_), false);
    witness_interpreter_.reset();
    // Only the manager's references go here; an encoder held elsewhere stays alive, but
    // get_formula_encoder() no longer finds it.
    formula_encoders.clear();
    // The base is stopped last, once the algorithms, the interpreter and the encoder map have been
    // let go.
    application::stop();
}

// The encoder enters the map only after init_encoder() succeeded, so a failed call returns null
// and leaves an earlier encoder of that name in place.
std::shared_ptr<enc::formula_encoder> base_factory::create_formula_encoder(const std::string& name) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    auto encoder = std::make_shared<enc::formula_encoder>();
    if (!encoder || !encoder->impl) {
        BH_LOG(logs::error, logs::unit_fctr, "Unable to create formula encoder <%s>!", name);
        return {};
    }
    if (!encoder->impl->init_encoder(name)) {
        BH_LOG(logs::error, logs::unit_fctr, "Unable to initialize formula encoder <%s>!", name);
        return {};
    }
    // An existing name is overwritten; the former encoder lives on only as long as someone else
    // holds it.
    formula_encoders[name] = encoder;
    return encoder;
}

// Returns null for an unknown name and creates nothing.
std::shared_ptr<enc::formula_encoder> base_factory::get_formula_encoder(const std::string& name) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    auto it = formula_encoders.find(name);
    return it == formula_encoders.end() ? nullptr : it->second;
}

// This and the input setters and getters below wait for a run in progress, so the input cannot be
// changed through them while algorithms work on it. The qualified call reaches the base version;
// an unqualified one would call this method again and lock the same mutex twice.
void base_factory::set_cnf_file(const std::string& name) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    application::set_cnf_file(name);
}

void base_factory::set_lp_file(const std::string& name) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    application::set_lp_file(name);
}

void base_factory::set_input_cnf_storage(std::shared_ptr<sat::cnf_storage> storage) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    application::set_input_cnf_storage(std::move(storage));
}

std::shared_ptr<sat::cnf_storage> base_factory::get_input_cnf_storage() {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    return application::get_input_cnf_storage();
}

void base_factory::set_input_lp_storage(std::shared_ptr<lp::lp_storage> storage) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    application::set_input_lp_storage(std::move(storage));
}

std::shared_ptr<lp::lp_storage> base_factory::get_input_lp_storage() {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    return application::get_input_lp_storage();
}

// Takes no lock, because its callers already hold manager_mutex_ and a std::mutex must not be
// locked again by the same thread. Null means that the family has no object, as before init() or
// after stop().
std::shared_ptr<algorithm_base> base_factory::find_algorithm(algorithm_type type) const {
    const auto it = algorithms_.find(type);
    return it == algorithms_.end() ? nullptr : it->second;
}

std::shared_ptr<wit::witness_data> base_factory::witness_data_of(algorithm_type type) const {
    const std::shared_ptr<algorithm_base> algorithm = find_algorithm(type);
    return algorithm ? algorithm->get_witness_data() : nullptr;
}

// Makes a new lp_solution on each call, or returns null when the algorithm or its solution is
// missing.
std::shared_ptr<lp::lp_solution> base_factory::lp_solution_copy_of(algorithm_type type) const {
    const std::shared_ptr<algorithm_base> algorithm = find_algorithm(type);
    const std::shared_ptr<lp::lp_solution> solution = algorithm ? algorithm->get_lp_solution() : nullptr;
    return solution ? std::make_shared<lp::lp_solution>(*solution) : nullptr;
}

// Passes on the algorithm's own pointer without a copy, unlike get_lp_solution().
std::shared_ptr<lp::lp_storage> base_factory::get_lp_storage(algorithm_type type) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    const std::shared_ptr<algorithm_base> algorithm = find_algorithm(type);
    return algorithm ? algorithm->get_lp_storage() : nullptr;
}

// No copy is made here either: the caller shares the witness object that the algorithm returned.
std::shared_ptr<wit::witness_data> base_factory::get_witness_data(algorithm_type type) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    return witness_data_of(type);
}

std::shared_ptr<lp::lp_solution> base_factory::get_lp_solution(algorithm_type type) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    return lp_solution_copy_of(type);
}

std::shared_ptr<wit::witness_interpreter> base_factory::get_witness_interpreter() {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    return witness_interpreter_;
}

// The swap moves the former interpreter into the parameter, which outlives the local lock, so if
// this was its last reference it is destroyed after the mutex is released. Null removes the
// interpreter; runs then log a warning when asked to apply their values.
void base_factory::set_witness_interpreter(std::shared_ptr<wit::witness_interpreter> interpreter) {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    witness_interpreter_.swap(interpreter);
}

// Gives 8 after a successful init() and 0 after stop(); an init() that failed while creating
// algorithms can leave a smaller number.
size_t base_factory::get_algorithm_count() {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    const services_use scope = use_services();
    return algorithms_.size();
}

// Takes no mutex, so it can write while another thread is inside run(). The text is passed as an
// argument to "%s", so percent signs in it are not read as format codes.
void base_factory::log(const std::string& text) { BH_LOG(logs::info, logs::unit_pyth, "%s", text); }

void base_factory::logl(const std::string& text, logs::level_type level) {
    BH_LOG(level, logs::unit_pyth, "%s", text);
}

void base_factory::log_py_encoder(const std::string& text, logs::level_type level) {
    BH_LOG(level, logs::unit_penc, "%s", text);
}

}  // namespace bh
