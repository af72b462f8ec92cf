#pragma once
// The application object: owns and publishes the services bundle, keeps the
// program's identity and the run's input set-up, initialises the framework
// and runs algorithms through their phases.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/app_services.h"
#include "framework/process_utils.h"
#include "framework/sysinfo.h"
#include "model/cnf_storage.h"
#include "model/lp_storage.h"

namespace bh {

class algorithm_base;

// Version of the engine module shown in the start banner.
inline constexpr const char* module_version = "0.3.1.2975";

// A 16-byte UUID value, in the order of the digit pairs of its text.
struct uuid_value {
    alignas(8) uint8_t bytes[16] = {};
    bool is_zero() const noexcept;
};

// Parses a UUID text ("{}[]()- " are ignored, case does not matter). A text
// of fewer than 32 characters is refused and leaves the value unchanged;
// other characters than hex digits count as 0. True when any byte is not 0.
bool uuid_from_text(uuid_value& value, const std::string& text);

struct build_time_record {
    int32_t year = 1;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t hour = 0;
    uint8_t minute = 0;
};

using text_map = std::map<std::string, std::string>;

class i_application {
public:
    virtual ~i_application() = default;
    virtual void set_arg_app_path(const std::string& path) = 0;
    virtual void set_config_file_name(const std::string& name) = 0;
    virtual void set_cnf_file(const std::string& name) = 0;
    virtual void set_lp_file(const std::string& name) = 0;
    virtual void set_input_cnf_storage(std::shared_ptr<sat::cnf_storage> storage) = 0;
    virtual std::shared_ptr<sat::cnf_storage> get_input_cnf_storage() = 0;
    virtual void set_input_lp_storage(std::shared_ptr<lp::lp_storage> storage) = 0;
    virtual std::shared_ptr<lp::lp_storage> get_input_lp_storage() = 0;
    virtual bool main_init() = 0;
    virtual bool init_arguments(text_map arguments) = 0;
    virtual bool make_config_file_name() = 0;
    virtual bool init_uuid(const std::string& text, bool check) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void set_running() = 0;
    virtual void stop_running() = 0;
    virtual bool is_running() = 0;
    virtual void control_thread_run() = 0;
    virtual bool on_control_tick() = 0;
    virtual void wait_for_destroy_completion() = 0;
    virtual void save_app_statistics() = 0;
    virtual const std::string& get_app_data_folder() = 0;
    virtual const std::string& get_input_uuid() = 0;
    virtual const std::string& get_syslog_server() = 0;
    virtual const std::string& get_app_name() = 0;
    virtual const std::string& get_arg_app_path() = 0;
    virtual const std::string& get_app_full_path() = 0;
    virtual const std::string& get_app_full_dir() = 0;
    virtual const std::string& get_exec_app_name() = 0;
    virtual const std::string& get_current_dir() = 0;
    virtual const std::string& get_user_name() = 0;
    virtual const std::string& get_domain_name() = 0;
    virtual const std::tm* get_local_time() = 0;
};

class application : public i_application {
public:
    // Builds the services bundle with its framework parameter table and
    // publishes it; initialises no other service.
    application();
    // Stops, tears the bundle down and withdraws it when it is still the published one.
    ~application() override;
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    void set_arg_app_path(const std::string& path) override { arg_app_path_ = path; }
    void set_config_file_name(const std::string& name) override { config_file_name_ = name; }
    // The input given last is the one solved: a file named after a store is
    // read instead of it, and a store handed in after a file is solved.
    void set_cnf_file(const std::string& name) override {
        cnf_file_ = name;
        cnf_file_after_store_ = !name.empty();
    }
    void set_lp_file(const std::string& name) override {
        lp_file_ = name;
        lp_file_after_store_ = !name.empty();
    }
    void set_input_cnf_storage(std::shared_ptr<sat::cnf_storage> storage) override {
        input_cnf_storage_ = std::move(storage);
        cnf_file_after_store_ = false;
    }
    std::shared_ptr<sat::cnf_storage> get_input_cnf_storage() override { return input_cnf_storage_; }
    void set_input_lp_storage(std::shared_ptr<lp::lp_storage> storage) override {
        input_lp_storage_ = std::move(storage);
        lp_file_after_store_ = false;
    }
    std::shared_ptr<lp::lp_storage> get_input_lp_storage() override { return input_lp_storage_; }
    // The store the next run solves: none when a file was named after it.
    std::shared_ptr<lp::lp_storage> solved_lp_storage() const {
        return lp_file_after_store_ ? nullptr : input_lp_storage_;
    }

    bool main_init() override;
    bool init_arguments(text_map arguments) override;
    bool make_config_file_name() override;
    bool init_uuid(const std::string& text, bool check) override;

    bool start() override;
    void stop() override;
    void set_running() override;
    void stop_running() override;
    bool is_running() override { return running_.load(std::memory_order_acquire) != 0; }
    // Hands the run to the control thread, started at the first run; it
    // waits for the next run in between (across stop and init too) and
    // ends with the application or when the thread manager joins it.
    void control_thread_run() override;
    bool on_control_tick() override;
    void wait_for_destroy_completion() override;
    void save_app_statistics() override;

    const std::string& get_app_data_folder() override { return app_data_folder_; }
    const std::string& get_input_uuid() override { return input_uuid_; }
    const std::string& get_syslog_server() override;
    const std::string& get_app_name() override { return app_name_; }
    const std::string& get_arg_app_path() override { return arg_app_path_; }
    const std::string& get_app_full_path() override { return app_full_path_; }
    const std::string& get_app_full_dir() override { return app_full_dir_; }
    const std::string& get_exec_app_name() override { return exec_app_name_; }
    const std::string& get_current_dir() override { return current_dir_; }
    const std::string& get_user_name() override { return user_name_; }
    const std::string& get_domain_name() override { return domain_name_; }
    const std::tm* get_local_time() override;

    // Names the application and sets the common data folder.
    void set_app_name(const std::string& name);
    // Names the log file from the local time, the application name and the
    // process id, and hands it to the log manager.
    void make_log_file_name();
    // Sets the console output from the mapping's log_console_enable entry
    // (when valid) or else from the parameter as it stands.
    void apply_console_switch(const text_map& arguments);
    // Applies parameter values given as a JSON text.
    bool change_configuration(const std::string& json_text);
    // Ends the run and waits until the control thread has finished with it
    // (its last line is written); the thread stays for the next run.
    void end_control_cycle();
    // Takes one algorithm through its phases: 0 when disabled, -1 when it
    // cannot be prepared, else the result of its main operation.
    int run_algorithm_solvers(algorithm_base& algorithm);

    // For a derived application that completes the bundle's parameter table
    // before anyone else can read it: builds the bundle unpublished, and
    // publish_services() then publishes it.
    struct unpublished_t {};
    explicit application(unpublished_t);
    void publish_services() noexcept;

    // The bundle this application published (null once it is torn down).
    app_services* get_services() const noexcept { return services_cell_ ? *services_cell_ : nullptr; }
    // Makes this application's bundle the calling thread's for the scope's
    // lifetime: every operation of the application runs inside one.
    services_use use_services() const noexcept { return services_use(get_services()); }
    // Asks the running algorithms to end early, as a time limit ends them;
    // the next run clears the request.
    void request_stop() noexcept {
        if (app_services* s = get_services()) s->run_stop.request();
    }

    // Flags the engine manager keeps: set when its init succeeds, cleared by stop.
    bool is_initialized() const noexcept { return initialized_.load(std::memory_order_acquire) != 0; }
    void set_initialized(bool value) noexcept { initialized_.exchange(value, std::memory_order_acq_rel); }
    bool is_arguments_applied() const noexcept { return arguments_applied_.load(std::memory_order_acquire) != 0; }
    void set_arguments_applied(bool value) noexcept { arguments_applied_.exchange(value, std::memory_order_acq_rel); }
    bool is_finished() const noexcept { return finished_.load(std::memory_order_acquire) != 0; }
    bool is_banner_started() const noexcept { return banner_started_.load(std::memory_order_acquire) != 0; }
    bool is_console_attached() const noexcept { return console_attached_.load(std::memory_order_acquire) != 0; }

    const std::string& get_config_file_name() const noexcept { return config_file_name_; }
    const std::string& get_cnf_file() const noexcept { return cnf_file_; }
    const std::string& get_lp_file() const noexcept { return lp_file_; }
    const std::string& get_incoming_queue_name() const noexcept { return incoming_queue_name_; }
    const uuid_value& get_uuid() const noexcept { return uuid_; }
    const std::string& get_control_thread_name() const noexcept { return control_thread_name_; }
    const build_time_record& get_build_time() const noexcept { return build_time_; }
    const calendar_time& get_start_time() const noexcept { return start_time_; }
    uint64_t get_control_ticks() const noexcept { return control_ticks_.load(std::memory_order_acquire); }
    std::shared_ptr<cpu_freq_info> get_cpu_freq_info() const { return cpu_freq_; }

protected:
    // Start banner (first, second and third part) and finish report.
    void begin_one();
    void begin_two();
    void begin_three();
    void finished();
    void show_app_statistics();

    // Sets the executable path and splits it into folder and file name.
    void set_app_full_path(const std::string& path);

private:
    static void store_flag(std::atomic<uint8_t>& flag, bool value) noexcept {
        flag.exchange(value ? 1 : 0, std::memory_order_acq_rel);
    }
    // What the application and its control thread share. A forked child
    // makes a new one: the parent's thread may hold or wait on the old one.
    struct control_channel {
        std::mutex mutex;
        // A run handed over, the end of a run, an end request.
        std::condition_variable wake;
        // A run served.
        std::condition_variable idle;
        // Under the mutex: runs handed to the thread and runs it has served,
        // whether a thread takes the next run, and the epoch that changes
        // when a thread is made or told to end.
        uint64_t requests = 0;
        uint64_t done = 0;
        bool waiting = false;
        uint64_t epoch = 0;
    };
    // The channel of this process, made anew after a fork.
    control_channel& control_here();
    // The control thread's work: one wait_for_destroy_completion per run
    // handed to it, until its end is requested.
    void control_thread_loop(control_channel& c, uint64_t epoch);
    static void end_control_thread_loop(control_channel& c);
    // Waits until the control thread has served the runs handed to it.
    void wait_control_idle();
    // Ends and joins the control thread.
    void close_control_thread();

    std::string app_name_ = "app";
    std::string exec_app_name_;
    std::string arg_app_path_ = "app";
    std::string app_full_path_;
    std::string app_full_dir_;
    std::string current_dir_;
    std::string config_file_name_;
    std::string app_data_folder_;
    std::string input_uuid_;
    uuid_value uuid_;
    std::string incoming_queue_name_;
    std::string user_name_;
    std::string domain_name_;
    std::string control_thread_name_ = "application_control_thread";
    app_services_cell* services_cell_ = nullptr;
    std::atomic<uint8_t> banner_started_{0};
    std::atomic<uint8_t> initialized_{0};
    std::atomic<uint8_t> arguments_applied_{0};
    std::atomic<uint8_t> running_{0};
    std::atomic<uint8_t> finished_{0};
    std::atomic<uint8_t> console_attached_{0};
    build_time_record build_time_;
    calendar_time start_time_;
    std::atomic<uint64_t> control_ticks_{0};
    std::shared_ptr<cpu_freq_info> cpu_freq_;
    std::unique_ptr<control_channel> control_ = std::make_unique<control_channel>();
    // Process that made the control thread; 0 before.
    std::atomic<int> control_pid_{0};
    bool framework_params_registered_ = false;
    std::mutex mutex_;
    std::string cnf_file_;
    std::string lp_file_;
    // The file was named after the store was handed in: the run reads the file.
    bool cnf_file_after_store_ = false;
    bool lp_file_after_store_ = false;
    std::shared_ptr<sat::cnf_storage> input_cnf_storage_;
    std::shared_ptr<lp::lp_storage> input_lp_storage_;
    std::tm local_tm_{};
};

}  // namespace bh
