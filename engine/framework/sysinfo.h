#pragma once
// Facts about the machine, the user and the process for the start banner,
// the run statistics, log lines and solver reports, and the processor
// frequency measured during a run. The facts are informational: a failed
// query is logged and gives an empty text, 0 or an all-ones number.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct utsname;

namespace bh {

// Where the processor frequency is sampled from.
enum class freq_source : uint8_t {
    none = 0,
    cpufreq = 1,   // per-processor cpufreq files
    cpuinfo = 2,   // the "cpu MHz" lines of the processor table
};

// Processor frequency range of a run, in MHz. The control thread samples it
// while other threads may read the range, so the range values are atomic.
struct cpu_freq_info {
    std::atomic<double> min_freq{1.0};  // 1.0: nothing measured yet
    std::atomic<double> max_freq{1.0};
    freq_source query = freq_source::none;  // open source, after the first successful update
    uint32_t counter = 0;                   // processors of a cpufreq source
    uint32_t nominal_mhz = 1;               // nominal frequency; 0 when unknown
    bool ready = false;                     // the source is open and sampled once

    // Closes the source; the next update opens it again.
    void close_query() noexcept;
    // True once a sample has been taken into the range.
    bool measured() const noexcept { return max_freq.load(std::memory_order_relaxed) != 1.0; }
};

// Extended user-name formats of get_user_name_ex.
enum class name_format : uint32_t {
    fully_qualified_dn = 1,
    sam_compatible = 2,
};

class user_and_system_info {
public:
    static constexpr uint32_t all_ones = 0xFFFFFFFFu;

    // OS text "<product> (<edition>), release: <r>, version: <v>, build: <b>.<n>",
    // the LAN group (domain) and the computer name. True when the OS text is
    // not empty.
    static bool get_os_version(std::string& os_text, std::string& lan_group, std::string& computer_name);

    // This system has no registry: the number becomes 0 and the result is false.
    static bool read_registry_value(uint32_t value_type, const std::string& key_path, const std::string& value_name,
                                    std::string& text, uint64_t& number) noexcept;

    // The shared data folder followed by "/drevana/".
    static std::string get_common_data_folder();

    // Account of the effective user and its domain (the host name). True when
    // at least one of the two texts is not empty.
    static bool get_user_and_domain(std::string& user, std::string& domain);

    static uint64_t get_cur_thread_id() noexcept;

    // Parent of a process: 0 on a failure, all ones when no such process exists.
    static uint32_t get_parent_process_id(uint32_t process_id) noexcept;

    // Full path of the process's program file; true when not empty.
    static bool get_process_name(uint32_t process_id, std::string& text);

    // DNS host name of the computer; true when not empty.
    static bool get_host_name(std::string& text);

    // Current user's name in an extended format; "." and false on failure.
    static bool get_user_name_ex(name_format format, std::string& text);

    // "<sam-compatible name>:: <distinguished name>"; true when not empty.
    static bool get_user_names(std::string& text);

    // System message of an error code without CR and LF; empty when the
    // system has no message for it.
    static std::string get_system_error_text(uint32_t error_code);

    // Memory of this process in bytes: with `peak` its peak resident size,
    // else its current resident size; 0 on a failure.
    static uint64_t get_app_ram_size(bool peak = true) noexcept;

    // Session of a process; all ones on a failure.
    static uint32_t get_session_id(uint32_t process_id) noexcept;

    // Session of the terminal this process runs on; all ones when none.
    static uint32_t get_cur_console_session_id() noexcept;

    // One frequency sample; the first call only opens the source. The
    // machine is read at most every few seconds per process, the calls in
    // between take the last sample. False on a null pointer or a failure.
    static bool update_cpu_freq(const std::shared_ptr<cpu_freq_info>& info) noexcept;
};

// Version text of the interpreter the engine module was built for; empty
// until the module definition sets it.
extern std::string python_build_version;
void set_python_build_version(const std::string& text);

namespace detail {

// Builds the OS text from an os-release file and the kernel's names.
std::string make_os_text(const char* os_release_path, const struct utsname& names);

// update_cpu_freq over a given cpufreq folder ("<dir>/cpu<N>/cpufreq/...")
// and processor table.
bool update_cpu_freq_from(cpu_freq_info& info, const char* cpu_dir, const char* cpuinfo_path) noexcept;

}  // namespace detail

}  // namespace bh
