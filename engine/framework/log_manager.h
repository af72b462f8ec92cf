#pragma once
// The engine's logger: filters entries, formats their lines and sends them to
// the debugger output, the console, the log file queue and syslog.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/log_types.h"
#include "base/message_ring.h"
#include "framework/socket_info.h"
#include "base/static_string.h"

namespace bh::logs {

class syslog_sender;

struct log_record {
    static_string_t<2042> text;
    level_type level = unknown;
    unit_type unit = unit_none;
};

// Makes an entry's text, in the given room or elsewhere.
using message_fn = std::function<const char*(entry_text&)>;

class i_log_manager {
public:
    virtual bool start() = 0;
    virtual void close_syslog() = 0;
    virtual void stop() = 0;
    virtual bool set_log_file(const std::string& name) = 0;
    virtual void enable_stdout_file(bool on) = 0;
    virtual int64_t get_start_time() const = 0;
    virtual const std::string& get_log_file_name() = 0;
    virtual std::string get_log_file_path() = 0;
    virtual const std::string& get_stdout_file_name() const = 0;
    virtual const std::string& get_stderr_file_name() const = 0;
    virtual void set_debugger_output(bool value) = 0;
    virtual void set_console_output(bool value) = 0;
    virtual void set_file_output(bool value) = 0;
    virtual void set_syslog_output(bool value) = 0;
    virtual bool get_debugger_output() const = 0;
    virtual bool get_console_output() const = 0;
    virtual bool get_file_output() const = 0;
    virtual bool get_syslog_output() const = 0;
    virtual bool init_syslog(const std::string& host, int port) = 0;
    virtual bool get_syslog_socket(net::socket_info* out) = 0;
    virtual void clear_log_file() = 0;
    virtual void set_console_level(level_type level) = 0;
    virtual level_type get_console_level() const = 0;
    virtual void set_file_level(level_type level) = 0;
    virtual level_type get_file_level() const = 0;
    virtual void set_syslog_level(level_type level) = 0;
    virtual level_type get_syslog_level() const = 0;
    virtual void set_unit_mask(uint64_t mask) = 0;
    virtual uint64_t get_unit_mask() const = 0;
    virtual void enable_units(uint64_t mask) = 0;
    virtual void disable_units(uint64_t mask) = 0;
    virtual void set_unit_verbosity(unit_type unit, int value) = 0;
    virtual int get_unit_verbosity(unit_type unit) const = 0;
    virtual bool flush_if_due() = 0;
    virtual bool flush_log_file() = 0;
    virtual bool send_syslog_records() = 0;
    virtual bool is_enabled(level_type level, unit_type unit, int verbosity) const = 0;
    virtual void write(level_type level, unit_type unit, int verbosity, const char* function, int line,
                       const message_fn& message) = 0;
    virtual void add_unit_file(unit_type unit) = 0;
    virtual bool remove_unit_file(unit_type unit) = 0;
    virtual bool has_unit_file(unit_type unit) = 0;
    virtual ~i_log_manager() = default;
};

class log_manager final : public i_log_manager {
public:
    log_manager();
    ~log_manager() override;

    bool start() override;
    void close_syslog() override;
    void stop() override;
    bool set_log_file(const std::string& name) override;
    void enable_stdout_file(bool on) override;
    int64_t get_start_time() const override { return start_time_; }
    const std::string& get_log_file_name() override;
    std::string get_log_file_path() override;
    const std::string& get_stdout_file_name() const override { return stdout_file_name_; }
    const std::string& get_stderr_file_name() const override { return stderr_file_name_; }
    void set_debugger_output(bool v) override { debugger_output_.store(v, std::memory_order_relaxed); }
    void set_console_output(bool v) override { console_output_.store(v, std::memory_order_relaxed); }
    void set_file_output(bool v) override { file_output_.store(v, std::memory_order_relaxed); }
    void set_syslog_output(bool v) override;
    bool get_debugger_output() const override { return debugger_output_.load(std::memory_order_relaxed); }
    bool get_console_output() const override { return console_output_.load(std::memory_order_relaxed); }
    bool get_file_output() const override { return file_output_.load(std::memory_order_relaxed); }
    bool get_syslog_output() const override { return syslog_output_.load(std::memory_order_relaxed); }
    bool init_syslog(const std::string& host, int port) override;
    bool get_syslog_socket(net::socket_info* out) override;
    void clear_log_file() override;
    void set_console_level(level_type l) override { console_level_.store(l, std::memory_order_relaxed); }
    level_type get_console_level() const override { return console_level_.load(std::memory_order_relaxed); }
    void set_file_level(level_type l) override { file_level_.store(l, std::memory_order_relaxed); }
    level_type get_file_level() const override { return file_level_.load(std::memory_order_relaxed); }
    void set_syslog_level(level_type l) override { syslog_level_.store(l, std::memory_order_relaxed); }
    level_type get_syslog_level() const override { return syslog_level_.load(std::memory_order_relaxed); }
    void set_unit_mask(uint64_t m) override { unit_mask_.store(m, std::memory_order_relaxed); }
    uint64_t get_unit_mask() const override { return unit_mask_.load(std::memory_order_relaxed); }
    void enable_units(uint64_t m) override { unit_mask_.fetch_or(m, std::memory_order_relaxed); }
    void disable_units(uint64_t m) override { unit_mask_.fetch_and(~m, std::memory_order_relaxed); }
    void set_unit_verbosity(unit_type unit, int value) override;
    int get_unit_verbosity(unit_type unit) const override;
    bool flush_if_due() override;
    bool flush_log_file() override;
    bool send_syslog_records() override;
    bool is_enabled(level_type level, unit_type unit, int verbosity) const override {
        return passes(level, unit, verbosity);
    }
    void write(level_type level, unit_type unit, int verbosity, const char* function, int line,
               const message_fn& message) override;
    void add_unit_file(unit_type unit) override;
    bool remove_unit_file(unit_type unit) override;
    bool has_unit_file(unit_type unit) override;

    // The filter of write, inline for the logging macros: a few relaxed loads.
    bool passes(level_type level, unit_type unit, int verbosity) const noexcept {
        if (level != console_only && level != file_only && level > console_level_.load(std::memory_order_relaxed) &&
            level > file_level_.load(std::memory_order_relaxed) &&
            level > syslog_level_.load(std::memory_order_relaxed))
            return false;
        if (unit >= 64 || !((unit_mask_.load(std::memory_order_relaxed) >> unit) & 1u)) return false;
        if (level == debug && verbosity > get_unit_verbosity(unit)) return false;
        return true;
    }

    // Test hooks: a fixed clock (microseconds since the process time base),
    // a fixed wall clock (microseconds since 1970) and a fixed thread id.
    void set_test_clock(const int64_t* elapsed_us, const int64_t* wall_us, const uint64_t* thread_id) noexcept;
    size_t pending_file_record_count();
    std::vector<log_record> pending_file_records_copy();
    size_t pending_syslog_record_count();

private:
    int64_t now_relative() const noexcept;
    int64_t now_wall_us() const noexcept;
    uint64_t thread_id() const noexcept;
    void read_switches_from_params();
    static bool read_level_param(uint32_t id, int lowest, int highest, level_type& out);
    bool send_syslog_records_locked();
    static void close_socket_of(net::socket_info& sock);
    // Makes the log file's folder before the first file is written into it;
    // the caller holds file_name_lock_.
    bool make_log_folder_locked();

    std::atomic<bool> active_{false};
    std::atomic<bool> show_func_name_{false};
    std::atomic<bool> show_thread_id_{false};
    std::atomic<bool> show_time_{true};
    std::atomic<bool> show_global_time_{false};
    std::atomic<bool> debugger_output_{true};
    std::atomic<bool> console_output_{true};
    std::atomic<bool> file_output_{true};
    std::atomic<bool> syslog_output_{false};
    bool stdout_redirected_ = false;
    bool stderr_redirected_ = false;
    std::atomic<level_type> console_level_{info};
    std::atomic<level_type> file_level_{info};
    std::atomic<level_type> syslog_level_{info};
    std::set<uint8_t> unit_files_;
    std::atomic<uint32_t> unit_file_mask_{0};
    std::atomic<uint64_t> unit_mask_{~uint64_t(0)};
    std::atomic<int32_t> unit_verbosity_[unit_type_count];
    std::string log_file_name_;
    // The folder of the log file, made when the first record is written.
    std::string log_folder_;
    bool log_folder_made_ = false;
    std::string stdout_file_name_;
    std::string stderr_file_name_;
    std::mutex output_lock_;
    std::mutex file_name_lock_;
    std::mutex syslog_lock_;
    std::vector<log_record> pending_file_records_;
    std::vector<log_record> pending_syslog_records_;
    std::vector<log_record> flushing_records_;
    int64_t start_time_ = 0;
    int64_t last_flush_time_ = 0;
    std::shared_ptr<syslog_sender> syslog_;
    std::atomic<bool> syslog_busy_{false};
    // Saved standard streams while they are redirected into files.
    int saved_stdout_fd_ = -1;
    int saved_stderr_fd_ = -1;
    const int64_t* test_elapsed_ = nullptr;
    const int64_t* test_wall_ = nullptr;
    const uint64_t* test_thread_ = nullptr;
};

}  // namespace bh::logs
