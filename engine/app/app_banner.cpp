// The application's start and end banners: the log switches read at the
// first step, the process, machine and user facts logged in three steps, the
// finish line and the run statistics.

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "framework/clock.h"
#include "framework/framework_params.h"
#include "framework/log.h"

namespace bh {

namespace {

// Text for the switch values in the debug part of the banner.
const char* bool_text(bool value) noexcept { return value ? "true" : "false"; }

// Console lines go to standard output: the process has a console while
// that stream is open, a terminal or not; the standard streams stay where
// the caller put them.
bool attach_console() noexcept { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

// Read once per process: the count comes from a system file.
uint32_t hardware_threads() noexcept {
    // The standard allows a count of 0 when the number cannot be determined; that 0 would then be
    // kept and logged as it is.
    static const uint32_t count = std::thread::hardware_concurrency();
    return count;
}

// Facts of the machine and the user for the banner of every run, looked up
// until a look-up succeeds and then kept for the process: each look-up
// reads system files or asks the name service.
struct machine_facts {
    // Guards all the fields below. Each group has its own flag, so a failed look-up of one group
    // does not stop the others from being kept, and a group's strings count only once its flag is
    // set.
    std::mutex lock;
    bool have_os = false;
    std::string os_text, lan_group, computer_name;
    bool have_user = false;
    std::string user, domain;
    bool have_host = false;
    std::string host;
};

// The local static is built at the first call, and the language makes that safe when several
// threads arrive together.
machine_facts& known_facts() {
    static machine_facts facts;
    return facts;
}

// Copies the kept texts out under the lock, or looks them up. The look-up itself runs without the
// lock, so a slow one does not hold up other threads; two threads may then both look up, and the
// later one simply stores its texts over the first.
void os_version(std::string& os_text, std::string& lan_group, std::string& computer_name) {
    machine_facts& f = known_facts();
    {
        std::lock_guard<std::mutex> guard(f.lock);
        if (f.have_os) {
            os_text = f.os_text;
            lan_group = f.lan_group;
            computer_name = f.computer_name;
            return;
        }
    }
    // A failure returns before anything is stored, so the next banner tries again.
    if (!user_and_system_info::get_os_version(os_text, lan_group, computer_name)) return;
    std::lock_guard<std::mutex> guard(f.lock);
    f.os_text = os_text;
    f.lan_group = lan_group;
    f.computer_name = computer_name;
    f.have_os = true;
}

// True when both names are filled in, from the kept copy or from a new look-up; on false the
// caller must not rely on either string.
bool user_and_domain(std::string& user, std::string& domain) {
    machine_facts& f = known_facts();
    {
        std::lock_guard<std::mutex> guard(f.lock);
        if (f.have_user) {
            user = f.user;
            domain = f.domain;
            return true;
        }
    }
    if (!user_and_system_info::get_user_and_domain(user, domain)) return false;
    std::lock_guard<std::mutex> guard(f.lock);
    f.user = user;
    f.domain = domain;
    // Set after both strings, under the same lock, so no thread sees the flag with only one of
    // them filled in.
    f.have_user = true;
    return true;
}

// Follows the same pattern as os_version: a kept name is copied, otherwise a look-up runs unlocked
// and only its success is stored.
void host_name(std::string& host) {
    machine_facts& f = known_facts();
    {
        std::lock_guard<std::mutex> guard(f.lock);
        if (f.have_host) {
            host = f.host;
            return;
        }
    }
    if (!user_and_system_info::get_host_name(host)) return;
    std::lock_guard<std::mutex> guard(f.lock);
    f.host = host;
    f.have_host = true;
}

}  // namespace

// First step of the banner. The output switches are applied before any line is logged, so that the
// banner itself already goes to the outputs the parameters ask for.
void application::begin_one() {
    // Cleared ahead of the services test, so a call without services leaves no stale "attached"
    // state.
    store_flag(console_attached_, false);
    app_services* s = get_services();
    if (!s) return;
    store::param_manager& pm = s->param_manager;
    logs::log_manager& lm = s->log_manager;

    lm.set_debugger_output(pm.get_bool(params::log_vs_enable));
    const bool console = pm.get_bool(params::log_console_enable);
    lm.set_console_output(console);
    // Read here like the console switch: a manager stopped before any run writes no file either.
    lm.set_file_output(pm.get_bool(params::log_file_enable));
    lm.enable_stdout_file(pm.get_bool(params::log_stdout_dumped));
    // Needs both the parameter and an open standard output: with the console enabled but
    // descriptor 1 closed, the flag stays false.
    if (console && attach_console()) store_flag(console_attached_, true);

    const bool debug_info = pm.get_bool(params::log_debug_info);
    const bool module_mode = pm.get_bool(params::py_module_mode);
    // The switches above are applied at every call, but the lines below are logged only while the
    // banner has not been started. A repeated call can therefore change the outputs without
    // printing a second banner.
    if (is_banner_started()) return;

    const uint32_t pid = static_cast<uint32_t>(::getpid());
    std::string path;
    user_and_system_info::get_process_name(pid, path);

    static const std::string stars(100, '*');
    BH_LOG_CORE(logs::info, "%s", stars);
    BH_LOG_CORE(logs::notice, "         action : %s <%s> is starting.", module_mode ? "Python module" : "Application",
                app_name_);
    BH_LOG_CORE(logs::notice, "     bh version : %s", module_version);
    if (!python_build_version.empty()) BH_LOG_CORE(logs::notice, " python version : %s", python_build_version);
    BH_LOG_CORE(logs::info, "     build time : %04d-%02d-%02d, %02d:%02d %s", build_time_.year, int(build_time_.month),
                int(build_time_.day), int(build_time_.hour), int(build_time_.minute), "");
    BH_LOG_CORE(logs::notice, "     start time : %04d-%02d-%02d, %02d:%02d:%02d.%03d", start_time_.year,
                int(start_time_.month), int(start_time_.day), int(start_time_.hour), int(start_time_.minute),
                int(start_time_.second), start_time_.millisecond);
    if (debug_info) {
        int32_t major = 0, minor = 0, build = 0;
        const std::string compiler = get_compiler_version_text(major, minor, build);
        BH_LOG_CORE(logs::info, "%s", compiler);
    }
    BH_LOG_CORE(logs::info, "            pid : %5d  [application process ID].  Path: <%s>", static_cast<int>(pid),
                path);
    if (debug_info) {
        BH_LOG_CORE(logs::info, "            sid : %5d  [session ID, rdcId, win_user] (%d)",
                    static_cast<int>(user_and_system_info::get_session_id(pid)),
                    static_cast<int>(user_and_system_info::get_cur_console_session_id()));
        // The parent's path costs a further process look-up, so it is made only when debug
        // information is asked for.
        const uint32_t ppid = user_and_system_info::get_parent_process_id(pid);
        std::string parent_path;
        user_and_system_info::get_process_name(ppid, parent_path);
        BH_LOG_CORE(logs::info, "           ppid : %5d  [parent process ID, ppid]. Path: <%s>", static_cast<int>(ppid),
                    parent_path);
    }
    // Set once the lines of this step are logged; finished prints its closing lines only when this
    // flag is set.
    store_flag(banner_started_, true);
}

// Second step: settles the file and syslog outputs, logs the paths in use and then runs the third
// step itself.
void application::begin_two() {
    app_services* s = get_services();
    if (!s) return;
    store::param_manager& pm = s->param_manager;
    logs::log_manager& lm = s->log_manager;

    const char* config_state = "(not present)";
    // Three states are told apart: no file, a file that was loaded, and a file that exists but was
    // not loaded.
    if (pm.config_file_exists()) config_state = pm.is_config_file_loaded() ? "(present, read ok)" : "(present, read fail)";

    if (pm.get_bool(params::log_file_enable)) {
        lm.set_file_output(true);
        // Flushed at once, so that lines logged so far do not wait for the flush in finished.
        lm.flush_log_file();
    } else {
        lm.set_file_output(false);
    }
    const std::string& syslog_host = pm.get_string(params::syslog_server);
    // The result of init_syslog is itself the switch, so the output goes on only if the connection
    // set-up succeeds. An empty server name leaves the syslog output as it was.
    if (!syslog_host.empty()) lm.set_syslog_output(lm.init_syslog(syslog_host, -1));

    const bool debug_info = pm.get_bool(params::log_debug_info);
    const bool module_mode = pm.get_bool(params::py_module_mode);
    BH_LOG_CORE(logs::info, "    current dir : %s", current_dir_);
    // As a Python module the process belongs to the interpreter, so the application's paths and
    // configuration file are left out.
    if (!module_mode) {
        BH_LOG_CORE(logs::info, "   arg app path : %s", arg_app_path_);
        BH_LOG_CORE(logs::info, "  exec app name : %s", exec_app_name_);
        BH_LOG_CORE(logs::info, "  app full path : %s", app_full_path_);
        BH_LOG_CORE(logs::info, "   app full dir : %s", app_full_dir_);
        BH_LOG_CORE(logs::info, "    config file : %s %s", pm.get_config_file_name(), config_state);
    }
    // The name and the switch are reported separately: a named file with its output off shows its
    // path followed by "(not writing)", and without a name "(no)" takes the place of the path.
    const std::string log_path = lm.get_log_file_name().empty() ? std::string("(no)") : lm.get_log_file_path();
    BH_LOG_CORE(logs::notice, "       log file : %s %s", log_path, lm.get_file_output() ? "" : "(not writing)");
    if (debug_info) {
        BH_LOG_CORE(logs::info, "log consl level : %s", pm.get_string(params::log_console_output_level));
        BH_LOG_CORE(logs::info, " log file level : %s", pm.get_string(params::log_file_output_level));
        if (!lm.get_stdout_file_name().empty()) {
            BH_LOG_CORE(logs::info, "    stdout file : %s", lm.get_stdout_file_name());
            BH_LOG_CORE(logs::info, "    stderr file : %s", lm.get_stderr_file_name());
        }
    }
    // begin_three has no guard of its own, so a caller that also calls it directly would log its
    // lines twice.
    begin_three();
}

// Last step: facts of the machine and the user, taken from the process-wide copies where these
// exist. The debug switch adds the log settings, the addresses and the user details.
void application::begin_three() {
    app_services* s = get_services();
    if (!s) return;
    store::param_manager& pm = s->param_manager;
    logs::log_manager& lm = s->log_manager;

    const bool debug_info = pm.get_bool(params::log_debug_info);
    if (debug_info) {
        BH_LOG_CORE(logs::info, " log debug info : %s", bool_text(debug_info));
        BH_LOG_CORE(logs::info, "  log func name : %s", bool_text(pm.get_bool(params::log_func_name)));
        BH_LOG_CORE(logs::info, "  log thread id : %s", bool_text(pm.get_bool(params::log_thread_id)));
        BH_LOG_CORE(logs::info, "  log time show : %s; global time in log file = %s",
                    bool_text(pm.get_bool(params::log_time)), bool_text(pm.get_bool(params::log_global_time)));
        std::vector<std::string> addresses;
        // The line is dropped when the look-up fails. Each address is followed by "; ", the last
        // one too, so two addresses read "a; b; ".
        if (s->network_manager.get_my_ip(addresses, true)) {
            std::string joined;
            for (const std::string& a : addresses) joined += a + "; ";
            BH_LOG_CORE(logs::info, "my ip addresses : %s", joined);
        }
    }
    std::string os_text, lan_group, computer_name;
    os_version(os_text, lan_group, computer_name);
    std::string user, domain;
    // On failure the members keep their earlier values, and the debug lines below show those.
    if (user_and_domain(user, domain)) {
        user_name_ = user;
        domain_name_ = domain;
    }
    std::string host;
    host_name(host);

    BH_LOG_CORE(logs::info, "     OS version : %s", os_text);
    if (debug_info) {
        std::string names;
        // These names are not among the kept facts: they are looked up at each debug banner.
        user_and_system_info::get_user_names(names);
        BH_LOG_CORE(logs::info, "           user : %s", user_name_);
        BH_LOG_CORE(logs::info, "         domain : %s", domain_name_);
        BH_LOG_CORE(logs::info, "      user info : {%s}; {host: <%s>, domain: <%s>}", names, computer_name, lan_group);
    }
    BH_LOG_CORE(logs::info, "      host name : %s", host);
    BH_LOG_CORE(logs::info, "      cpu cores : %d", static_cast<int>(hardware_threads()));
    // Console lines dumped into the stdout file do not reach the console.
    const bool console = is_console_attached() && lm.get_console_output() && lm.get_stdout_file_name().empty();
    BH_LOG_CORE(logs::info, " console output : %s (vs = %s)", console ? "enable" : "disable",
                lm.get_debugger_output() ? "on" : "disable");
}

// Closes what begin_one opened: the statistics and finish lines appear only if the banner was
// started.
void application::finished() {
    app_services* s = get_services();
    if (!s) return;
    if (is_banner_started()) {
        show_app_statistics();
        calendar_time t;
        us_to_local_time(static_cast<uint64_t>(wall_now_us()), t);
        static const std::string equals(100, '=');
        BH_LOG_CORE(logs::info, "         action : <%s> finished. Pid = <%d>", app_name_, static_cast<int>(::getpid()));
        BH_LOG_CORE(logs::notice, "    finish time : %04d-%02d-%02d, %02d:%02d:%02d.%03d", t.year, int(t.month),
                    int(t.day), int(t.hour), int(t.minute), int(t.second), t.millisecond);
        BH_LOG_CORE(logs::info, "%s", equals);
    }
    // Outside the test above, so the log file is flushed even when no banner was started.
    s->log_manager.flush_log_file();
}

void application::show_app_statistics() {
    // The size is in bytes, and the factor 2^-20 below turns it into units of 1048576 bytes:
    // 268435456 gives 256.000.
    const uint64_t peak = user_and_system_info::get_app_ram_size(true);
    BH_LOG_CORE(logs::info, "max proc memory : %.3f MB", static_cast<double>(peak) * 0x1.0p-20);
    // A run too short for a second sample measured nothing: no line then.
    if (cpu_freq_ && cpu_freq_->measured()) {
        // The frequencies are held in MHz; 3600 is printed as 3.600 GHz.
        BH_LOG_CORE(logs::info, "   max CPU freq : %.3f GHz (min freq = %.3f GHz)", cpu_freq_->max_freq.load() / 1000.0,
                    cpu_freq_->min_freq.load() / 1000.0);
    }
}

// Writes the same figures as the log lines, with the core count, into the profiler's "application"
// unit for the statistics.
void application::save_app_statistics() {
    app_services* s = get_services();
    if (!s) return;
    // Held in a named variable so that it lasts until the function returns, covering the error
    // line and the look-ups below.
    const services_use scope = use_services();
    stat::stat_unit& unit = s->profiler.get_stat_unit("application");
    // The unit comes back by reference, so a missing one is recognised by its valid flag and
    // nothing is written to it.
    if (!unit.valid) {
        BH_LOG_CORE(logs::error, "Statistical unit <%s> not found.", "application");
        return;
    }
    const uint64_t peak = user_and_system_info::get_app_ram_size(true);
    unit.double_values[stat::key_mem_max_size] = static_cast<double>(peak) * 0x1.0p-20;
    unit.int_values[stat::key_cpu_cores] = static_cast<int64_t>(hardware_threads());
    // The local copy shares ownership, which keeps the object alive between the null test and the
    // read.
    const std::shared_ptr<cpu_freq_info> freq = cpu_freq_;
    // Stored in GHz; without a frequency object the value is 1.0.
    unit.double_values[stat::key_max_cpu_freq] = freq ? freq->max_freq.load() / 1000.0 : 1.0;
}

}  // namespace bh
