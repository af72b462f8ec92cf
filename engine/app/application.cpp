#include "app/application.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "framework/clock.h"
#include "framework/convert.h"
#include "framework/framework_params.h"
#include "framework/log.h"
#include "framework/path_utils.h"

namespace bh {

namespace {

std::atomic<int> live_applications{0};

// Log file names in use, with the application using each: two applications
// named in the same second never share a file.
std::mutex log_names_lock;
std::map<std::string, const application*> log_names;

std::string claim_log_file_name(const std::string& base, const application* owner) {
    std::lock_guard<std::mutex> guard(log_names_lock);
    std::string name = base;
    for (int n = 2;; ++n) {
        auto [it, inserted] = log_names.try_emplace(name, owner);
        if (inserted || it->second == owner) return name;
        name = base + "_" + std::to_string(n);
    }
}

void release_log_file_names(const application* owner) {
    std::lock_guard<std::mutex> guard(log_names_lock);
    std::erase_if(log_names, [owner](const auto& entry) { return entry.second == owner; });
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Date and time of this build from the compiler's "Mmm dd yyyy" and "hh:mm:ss".
build_time_record read_build_time() noexcept {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    const char* time = __TIME__;
    build_time_record r;
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(date, months + 3 * m, 3) == 0) r.month = static_cast<uint8_t>(m + 1);
    const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
    r.day = static_cast<uint8_t>(day);
    r.year = std::atoi(date + 7);
    r.hour = static_cast<uint8_t>((time[0] - '0') * 10 + (time[1] - '0'));
    r.minute = static_cast<uint8_t>((time[3] - '0') * 10 + (time[4] - '0'));
    return r;
}

}  // namespace

bool uuid_value::is_zero() const noexcept {
    for (uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

bool uuid_from_text(uuid_value& value, const std::string& text) {
    if (text.size() < 32) return false;
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (std::strchr("{}[]()- ", c) != nullptr && c != '\0') continue;
        digits.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::memset(value.bytes, 0, sizeof value.bytes);
    size_t pos = 0;
    for (size_t i = 0; i < 16 && pos < digits.size(); ++i) {
        const int high = hex_value(digits[pos++]);
        const int low = pos < digits.size() ? hex_value(digits[pos++]) : 0;
        value.bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return !value.is_zero();
}

application::application() : application(unpublished_t{}) { publish_services(); }

application::application(unpublished_t) {
    // The time base is set by the first live application only: a second one
    // must not move the clock under the running timers of the first.
    if (live_applications.fetch_add(1, std::memory_order_acq_rel) == 0) set_process_start();
    build_time_ = read_build_time();
    services_cell_ = new app_services_cell(nullptr);
    *services_cell_ = new app_services(this);
    (*services_cell_)->set_app_name(app_name_);
    // Threads outside any manager read parameters through the published
    // bundle: its table is complete before it is published.
    {
        const services_use scope = use_services();
        (*services_cell_)->param_manager.init();
        register_framework_params((*services_cell_)->param_manager);
        framework_params_registered_ = true;
    }
    // Until its init applies a mapping, the new bundle writes on the console
    // only when the one it replaces (or the last one dropped) did: a thread
    // outside any manager that logs meanwhile stays as quiet as the managers
    // before.
    app_services& own = **services_cell_;
    own.log_manager.set_console_output(inherited_console_output(own.log_manager.get_console_output()));
    us_to_local_time(static_cast<uint64_t>(wall_now_us()), start_time_);
}

void application::publish_services() noexcept { bh::publish_services(services_cell_); }

application::~application() {
    // Threads outside any manager stop finding the bundle first; one that
    // took it just before has the whole teardown to finish with it.
    if (services_cell_) withdraw_services(services_cell_);
    {
        const services_use scope = use_services();
        application::stop();
        close_control_thread();
        if (services_cell_) (*services_cell_)->teardown();
    }
    // A terminal needs no release here; the flag only records that one was there.
    store_flag(console_attached_, false);
    if (services_cell_) {
        app_services* bundle = *services_cell_;
        delete bundle;
        delete services_cell_;
        services_cell_ = nullptr;
    }
    release_log_file_names(this);
    live_applications.fetch_sub(1, std::memory_order_acq_rel);
    input_lp_storage_.reset();
    input_cnf_storage_.reset();
}

void application::set_app_name(const std::string& name) {
    if (!services_cell_) return;
    const services_use scope = use_services();
    app_name_ = name;
    (*services_cell_)->set_app_name(name);
    app_data_folder_ = user_and_system_info::get_common_data_folder();
}

void application::set_app_full_path(const std::string& path) {
    app_full_path_ = path;
    get_folder_name(path, app_full_dir_);
    get_file_name(path, exec_app_name_);
}

bool application::main_init() {
    app_services* s = get_services();
    if (!s) return false;
    const services_use scope = use_services();
    // A newly initialised application is live again: its next stop runs in full.
    store_flag(finished_, false);

    bool ok = s->file_system.init();
    ok = s->network_manager.init() && ok;
    ok = s->log_manager.start() && ok;
    // The parameter table is set up once; a later init keeps it and its values.
    ok = (framework_params_registered_ || s->param_manager.init()) && ok;
    ok = s->thread_manager.init() && ok;
    ok = s->profiler.init() && ok;

    app_full_path_.clear();
    app_full_dir_.clear();
    current_dir_.clear();
    exec_app_name_.clear();
    std::string path;
    if (user_and_system_info::get_process_name(static_cast<uint32_t>(::getpid()), path)) set_app_full_path(path);
    try {
        current_dir_ = s->file_system.get_current_folder();
    } catch (const std::filesystem::filesystem_error& e) {
        BH_LOG_CORE(logs::error, "Cannot get the current folder. Error: <%d> %s", e.code().value(), e.code().message());
    }

    if (!framework_params_registered_) {
        register_framework_params(s->param_manager);
        framework_params_registered_ = true;
    }

    cpu_freq_ = std::make_shared<cpu_freq_info>();
    if (!cpu_freq_) {
        BH_LOG_CORE(logs::error, "Unable to create <cpu_freq_info>");
        return false;
    }
    return ok;
}

bool application::init_arguments(text_map arguments) {
    const services_use scope = use_services();
    auto take = [&arguments](const char* key, std::string& value) {
        auto it = arguments.find(key);
        if (it == arguments.end()) return false;
        value = it->second;
        arguments.erase(it);
        return true;
    };
    // Stored here directly: a derived class that guards its setters with a
    // lock of its own may hold that lock while it initialises.
    std::string value;
    if (take("arg0", value)) application::set_arg_app_path(value);
    if (take("c", value)) application::set_config_file_name(value);
    // A key names the input file whatever gave the file before it, a setter
    // too: kept, a setter's file would be solved after the user named
    // another (an answer for an input replaced), and the key would go on as
    // an unknown parameter name.
    if (take("cnf", value)) {
        // The same name again (a repeated init) names no new input: a store handed in since stays the one solved.
        const bool after_store = cnf_file_after_store_ || value != cnf_file_;
        application::set_cnf_file(value);
        cnf_file_after_store_ = after_store && !value.empty();
    }
    if (take("lp", value)) {
        const bool after_store = lp_file_after_store_ || value != lp_file_;
        application::set_lp_file(value);
        lp_file_after_store_ = after_store && !value.empty();
    }

    // The mapping's console switch holds before anything of this init reports:
    // the configuration file's lines and the mapping's own bad entries go
    // to the log, and to the console only when the switch lets them.
    apply_console_switch(arguments);
    make_config_file_name();
    apply_console_switch(arguments);
    app_services* s = get_services();
    if (s && !arguments.empty()) s->param_manager.set_values_from_map(arguments);
    make_log_file_name();
    begin_one();
    return true;
}

void application::apply_console_switch(const text_map& arguments) {
    app_services* s = get_services();
    if (!s) return;
    auto it = arguments.find("log_console_enable");
    bool error = false;
    const bool on = it != arguments.end() ? string_to_bool(it->second, error) : false;
    if (it != arguments.end() && !error) s->param_manager.set_bool(params::log_console_enable, on);
    s->log_manager.set_console_output(s->param_manager.get_bool(params::log_console_enable));
}

bool application::make_config_file_name() {
    const services_use scope = use_services();
    if (config_file_name_.empty()) config_file_name_ = app_name_ + ".cfg";
    if (config_file_name_ == "(no)") return false;
    app_services* s = get_services();
    if (!s) return false;
    if (!s->param_manager.load_config_file(config_file_name_)) {
        // The default file may be absent; one named by "c" is expected.
        if (config_file_name_ != app_name_ + ".cfg" && !s->param_manager.config_file_exists())
            BH_LOG_CORE(logs::warning, "    config file : <%s> does not exist: no configuration file is read",
                        config_file_name_);
        return false;
    }
    char resolved[PATH_MAX];
    if (::realpath(config_file_name_.c_str(), resolved)) {
        BH_LOG_CORE(logs::notice, "    config file : loaded <%s>", resolved);
    } else {
        BH_LOG_CORE(logs::notice, "    config file : loaded <%s>", config_file_name_);
    }
    return true;
}

void application::make_log_file_name() {
    app_services* s = get_services();
    if (!s || app_name_.empty()) return;
    const services_use scope = use_services();
    calendar_time t;
    us_to_local_time(static_cast<uint64_t>(wall_now_us()), t);
    const std::string stamp = format_message("%04d-%02d-%02d_%02d-%02d-%02d", t.year, int(t.month), int(t.day),
                                             int(t.hour), int(t.minute), int(t.second))
                                  .c_str();
    std::string folder = s->param_manager.get_string(params::log_file_folder);
    if (s->param_manager.get_bool(params::log_os_ext_folder)) folder += "/win";
    const std::string name = claim_log_file_name(
        format_message("%s/%s_%s_[%d]", folder, stamp, app_name_, static_cast<int>(::getpid())).c_str(), this);
    s->log_manager.set_log_file(name);
}

bool application::init_uuid(const std::string& text, bool check) {
    const services_use scope = use_services();
    input_uuid_ = text;
    if (check) {
        uuid_from_text(uuid_, text);
        if (uuid_.is_zero()) {
            BH_LOG_CORE(logs::error, "          error : Input termConnection (uuid) has invalid format: <%s>", text);
            BH_LOG_CORE(logs::error, "          error : <%s> cannot be initialized.", app_name_);
            return false;
        }
    }
    incoming_queue_name_ = input_uuid_;
    BH_LOG_CORE(logs::info, "     input uuid : %s   [UUID] and [incoming_ims_queue_name]", input_uuid_);
    return true;
}

const std::string& application::get_syslog_server() {
    static const std::string none;
    app_services* s = get_services();
    return s ? s->param_manager.get_string(params::syslog_server) : none;
}

const std::tm* application::get_local_time() {
    const std::time_t now = std::time(nullptr);
    return localtime_r(&now, &local_tm_) ? &local_tm_ : nullptr;
}

}  // namespace bh
