#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/algorithm_base.h"
#include "app/application.h"
#include "framework/framework_params.h"
#include "framework/log.h"

namespace bh {

bool application::start() {
    app_services* s = get_services();
    if (!s) return false;
    const services_use scope = use_services();
    if (is_running()) return true;

    static const std::string hyphens(82, '-');
    BH_LOG_CORE(logs::info, "%s [%s]", hyphens, "solving started");
    begin_two();

    std::lock_guard<std::mutex> guard(mutex_);
    s->run_stop.clear();
    set_running();
    BH_LOG_CORE(logs::notice, "         action : <%s> is running.", app_name_);
    BH_LOG_CORE(logs::info, "         action : Initialization of all managers was successful.");
    s->log_manager.flush_log_file();
    if (s->param_manager.get_bool(params::show_parameters))
        s->param_manager.print_values(s->param_manager.get_bool(params::show_parameters_help));
    return true;
}

void application::set_running() {
    store_flag(running_, true);
    store_flag(finished_, false);
}

void application::stop_running() {
    if (!is_running()) return;
    const services_use scope = use_services();
    // Written before the flag clears, so the control thread's last line follows it.
    static const std::string hyphens(81, '-');
    BH_LOG_CORE(logs::info, "%s [%s]", hyphens, "solving finished");
    store_flag(running_, false);
    control_channel& c = control_here();
    { std::lock_guard<std::mutex> guard(c.mutex); }
    c.wake.notify_all();
}

application::control_channel& application::control_here() {
    const int pid = control_pid_.load(std::memory_order_acquire);
    if (pid != 0 && pid != static_cast<int>(::getpid())) {
        // Forked: the thread runs in the parent only, and the old channel
        // may be held there; it is left as it is.
        (void)control_.release();
        control_ = std::make_unique<control_channel>();
        control_pid_.store(0, std::memory_order_release);
        if (app_services* s = get_services()) s->thread_manager.detach_thread(control_thread_name_);
    }
    return *control_;
}

void application::control_thread_run() {
    app_services* s = get_services();
    if (!s) return;
    control_channel& c = control_here();
    uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.requests;
        if (c.waiting) {
            c.wake.notify_all();
            return;
        }
        c.waiting = true;
        c.done = c.requests - 1;
        epoch = ++c.epoch;
    }
    control_pid_.store(static_cast<int>(::getpid()), std::memory_order_release);
    // The thread takes this application's bundle from here.
    const services_use scope = use_services();
    control_channel* channel = &c;
    if (!s->thread_manager.create_waiting_thread(
            control_thread_name_, [this, channel, epoch] { control_thread_loop(*channel, epoch); },
            [channel] { end_control_thread_loop(*channel); })) {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.waiting = false;
        c.done = c.requests;
    }
}

void application::control_thread_loop(control_channel& c, uint64_t epoch) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(c.mutex);
            c.wake.wait(lock, [&] { return c.done != c.requests || c.epoch != epoch; });
            // A run handed over before the end request is still served.
            if (c.done == c.requests) return;
        }
        wait_for_destroy_completion();
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            c.done = c.requests;
        }
        c.idle.notify_all();
    }
}

void application::end_control_thread_loop(control_channel& c) {
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.epoch;
        c.waiting = false;
    }
    c.wake.notify_all();
}

void application::wait_control_idle() {
    control_channel& c = control_here();
    std::unique_lock<std::mutex> lock(c.mutex);
    c.idle.wait(lock, [&c] { return c.done == c.requests || !c.waiting; });
}

void application::end_control_cycle() {
    stop_running();
    wait_control_idle();
}

void application::close_control_thread() {
    control_here();
    if (app_services* s = get_services()) s->thread_manager.waiting_thread_end(control_thread_name_, true);
}

void application::wait_for_destroy_completion() {
    const uint64_t tid = user_and_system_info::get_cur_thread_id();
    BH_LOG_CORE(logs::info, " control thread : started [tid = %zu]", static_cast<size_t>(tid));
    const std::shared_ptr<cpu_freq_info> freq = cpu_freq_;
    user_and_system_info::update_cpu_freq(freq);
    control_ticks_.fetch_add(1, std::memory_order_acq_rel);
    while (is_running()) on_control_tick();
    if (freq) freq->close_query();
    BH_LOG_CORE(logs::info, " control thread : finished successfully [tid = %zu]; ticks = %zd", static_cast<size_t>(tid),
                static_cast<ptrdiff_t>(control_ticks_.load(std::memory_order_acquire)));
}

bool application::on_control_tick() {
    {
        // The end of the run cuts the wait short: a small run must not wait
        // out a whole tick at its end.
        control_channel& c = control_here();
        std::unique_lock<std::mutex> lock(c.mutex);
        c.wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return !is_running(); });
    }
    app_services* s = get_services();
    if (s) s->log_manager.flush_if_due();
    const bool sampled = user_and_system_info::update_cpu_freq(cpu_freq_);
    control_ticks_.fetch_add(1, std::memory_order_acq_rel);
    return sampled;
}

void application::stop() {
    app_services* s = get_services();
    if (is_finished() || !s) return;
    const services_use scope = use_services();
    std::lock_guard<std::mutex> guard(mutex_);
    s->dispatcher.stop_all_queues();
    stop_running();
    set_initialized(false);
    set_arguments_applied(false);
    s->thread_manager.get_thread_pool()->destroy();
    // The control thread ends with the runs it served; a run after the next
    // init starts another.
    wait_control_idle();
    close_control_thread();
    finished();
    store_flag(finished_, true);
}

int application::run_algorithm_solvers(algorithm_base& algorithm) {
    const services_use scope = use_services();
    if (!algorithm.is_enabled()) return 0;
    const std::shared_ptr<algorithm_general> impl = algorithm.get_impl();
    if (!impl || !impl->init_memory()) return -1;
    impl->show_start_info();
    if (!impl->init()) {
        BH_LOG_CORE(logs::error, "%s algorithm cannot be initialized", algorithm.get_algorithm_name());
        return -1;
    }
    app_services* s = get_services();
    auto text_param = [s](store::param id) -> std::string {
        return s ? s->param_manager.get_string(id) : store::read_string(id);
    };
    // Each run takes the input held now: a store dropped since the last run
    // must not be solved again. A store, when held, comes before the file,
    // unless the file was named after it.
    impl->set_cnf_storage(cnf_file_after_store_ ? nullptr : input_cnf_storage_);
    impl->set_input_cnf_file(!cnf_file_.empty() ? cnf_file_ : text_param(params::input_cnf_file));
    impl->set_lp_storage(solved_lp_storage());
    impl->set_input_lp_file(!lp_file_.empty() ? lp_file_ : text_param(params::input_lp_file));
    const int result = impl->app_main();
    impl->show_finish_info();
    return result;
}

bool application::change_configuration(const std::string& json_text) {
    app_services* s = get_services();
    if (!s) return false;
    const services_use scope = use_services();
    if (json_text.empty()) {
        BH_LOG_CORE(logs::error, "JSON message for <change configuration> is empty.");
        return false;
    }
    const unsigned count = s->param_manager.set_values_from_json(json_text);
    if (count != 0) {
        BH_LOG_CORE(logs::info,
                    "         action : <%d> configuration parameters from the JSON message were successfully set. "
                    "JSON: %s",
                    static_cast<int>(count), json_text);
        return true;
    }
    BH_LOG_CORE(logs::warning, "Cannot set values for parameter manager from received JSON message: %s", json_text);
    return false;
}

}  // namespace bh
