/*
 * Turns log entries into text lines and sends them to the console, a log file and a syslog server.
 * write() formats the message once and then applies the switch and level of each target: console
 * lines go out at once, file lines wait in a queue until a flush, and syslog lines are queued and
 * sent when the sender is ready. File names, output queue and syslog queue have separate locks;
 * where the first two are nested, the name lock comes first. set_log_file() has to name a file
 * before a flush can write anything.
 */
#include "framework/log_manager.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/framework_params.h"
#include "framework/log.h"
#include "framework/network_manager.h"
#include "framework/path_utils.h"
#include "framework/syslog_sender.h"

namespace bh::logs {

namespace {

// More than this many waiting records make a flush due: 25 stay queued, 26 go out.
constexpr size_t flush_record_count = 25;
// Sixty seconds, in microseconds like the clock values it is compared with.
constexpr int64_t flush_interval_us = 60'000'000;
// Room asked for up front in the file and syslog queues, twice the count that makes a flush due.
constexpr size_t reserved_records = 50;

// Texts of one entry are made in buffers of the writing thread: ring slots
// can be reused by other threads before the line is queued.
using line_text = static_string_t<2042>;

template <size_t N, typename... Args>
void format_into(char (&buf)[N], format_string<Args...> format, const Args&... args) noexcept {
    // A negative result means that formatting failed; the buffer then holds an empty string and no
    // leftover bytes.
    if (format_bounded(buf, N, format, args...) < 0) buf[0] = '\0';
}

template <typename... Args>
void format_line(line_text& out, format_string<Args...> format, const Args&... args) noexcept {
    char buf[message_ring::buffer_bytes];
    const int n = format_bounded(buf, sizeof buf, format, args...);
    // The length is cut first to what the buffer holds and then to what the line can take, so
    // setn() gets no length beyond either. A failed format gives an empty line.
    size_t len = n <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1);
    out.setn(buf, static_cast<uint32_t>(std::min<size_t>(len, line_text::max_size())));
}

// Wall-clock text "YYYY-MM-DD_hh:mm:ss.mmm" in local time.
void wall_clock_text(char (&buf)[48], int64_t wall_us) noexcept {
    time_t secs = static_cast<time_t>(wall_us / 1'000'000);
    int ms = static_cast<int>((wall_us / 1000) % 1000);
    struct tm local {};
    // A time before 1970, or one that cannot be converted, is shown as 0001-01-01_00:00:00.000.
    if (wall_us < 0 || !localtime_r(&secs, &local))
        format_into(buf, "%04d-%02d-%02d_%02d:%02d:%02d.%03d", 1, 1, 1, 0, 0, 0, 0);
    else
        format_into(buf, "%04d-%02d-%02d_%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec, ms);
}

// Takes microseconds and shows the day part only when it is not zero. For example 93'784'005'000
// gives 1 day, 26 % 24 = 2 hours, 3 minutes, 4 seconds and 5 ms, printed as "1d.02:03:04.005".
void elapsed_text(char (&buf)[48], int64_t e) noexcept {
    uint8_t days = static_cast<uint8_t>(e / 86'400'000'000LL);
    int hours = static_cast<int>((e / 3'600'000'000LL) % 24);
    int minutes = static_cast<int>((e / 60'000'000LL) % 60);
    int seconds = static_cast<int>((e / 1'000'000LL) % 60);
    int ms = static_cast<int>((e / 1000) % 1000);
    if (days != 0) format_into(buf, "%dd.%02d:%02d:%02d.%03d", int(days), hours, minutes, seconds, ms);
    else format_into(buf, "%02d:%02d:%02d.%03d", hours, minutes, seconds, ms);
}

store::param_manager* param_store() noexcept {
    app_services* s = services();
    return s ? &s->param_manager : nullptr;
}

// Callers pass the present setting as the fallback, so without a services bundle nothing changes.
bool read_bool(uint32_t id, bool fallback) {
    store::param_manager* pm = param_store();
    return pm ? pm->get_bool(id) : fallback;
}

}  // namespace

log_manager::log_manager() {
    for (auto& v : unit_verbosity_) v.store(0, std::memory_order_relaxed);
    // Elapsed times in the entries count from construction, not from start().
    start_time_ = now_us();
    syslog_ = std::make_shared<syslog_sender>();
}

log_manager::~log_manager() {
    // The saved descriptors are lost with this object, so the streams must be put back now.
    // Without a saved stream stop() is not run from here, and the owner calls it to write what is
    // still queued.
    if (saved_stdout_fd_ >= 0 || saved_stderr_fd_ >= 0) stop();
}

bool log_manager::start() {
    if (!syslog_) return false;
    // Verbosities set before start() are lost; set them afterwards.
    for (auto& v : unit_verbosity_) v.store(0, std::memory_order_relaxed);
    active_.store(true);
    return true;
}

void log_manager::close_syslog() {
    // Sent before the lock is taken, because this call locks the same non-recursive mutex.
    send_syslog_records();
    std::lock_guard<std::mutex> guard(syslog_lock_);
    if (!syslog_) return;
    syslog_->set_ready(false);
    net::socket_info& sock = syslog_->socket();
    // The all-ones value counts as no open socket, and there is nothing to close.
    if (sock.socket != ~uint64_t(0)) close_socket_of(sock);
}

void log_manager::close_socket_of(net::socket_info& sock) {
    if (net::i_network_manager* nm = net::current_network_manager()) nm->close_socket(sock);
}

void log_manager::stop() {
    if (active_.load()) {
        // Both queues are emptied while the file name is still set, since flush_log_file() gives
        // up on an empty name. The name lock is taken only afterwards because the flush locks it
        // itself.
        close_syslog();
        flush_log_file();
        std::lock_guard<std::mutex> guard(file_name_lock_);
        log_file_name_.clear();
        stdout_file_name_.clear();
        stderr_file_name_.clear();
    }
    // Put the host process's standard streams back; never leave them closed.
    if (stdout_redirected_ || saved_stdout_fd_ >= 0) {
        // Text still buffered has to reach the redirected file before the descriptor points to the
        // original stream again.
        std::fflush(stdout);
        if (saved_stdout_fd_ >= 0) {
            ::dup2(saved_stdout_fd_, STDOUT_FILENO);
            ::close(saved_stdout_fd_);
            saved_stdout_fd_ = -1;
        }
        stdout_redirected_ = false;
    }
    if (stderr_redirected_ || saved_stderr_fd_ >= 0) {
        std::fflush(stderr);
        if (saved_stderr_fd_ >= 0) {
            ::dup2(saved_stderr_fd_, STDERR_FILENO);
            ::close(saved_stderr_fd_);
            saved_stderr_fd_ = -1;
        }
        stderr_redirected_ = false;
    }
    active_.store(false);
}

const std::string& log_manager::get_log_file_name() {
    { std::lock_guard<std::mutex> guard(file_name_lock_); }
    return log_file_name_;
}

std::string log_manager::get_log_file_path() {
    std::lock_guard<std::mutex> guard(file_name_lock_);
    return log_file_name_ + ".log";
}

void log_manager::set_syslog_output(bool value) {
    syslog_output_.store(value, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(syslog_lock_);
    pending_syslog_records_.reserve(reserved_records);
}

// A name whose level falls outside the two bounds leaves the output untouched, so callers keep the
// level they have.
bool log_manager::read_level_param(uint32_t id, int lowest, int highest, level_type& out) {
    store::param_manager* pm = param_store();
    if (!pm) return false;
    level_type l = level_from_name(pm->get_string(id).c_str());
    if (l < lowest || l > highest) return false;
    out = l;
    return true;
}

bool log_manager::init_syslog(const std::string& host, int port) {
    if (!syslog_) return false;
    // Port -1 selects 514, the usual syslog port. The level parameter is read only after the
    // sender has accepted host and port.
    if (!syslog_->init(host, port == -1 ? 514 : port)) return false;
    level_type l;
    if (read_level_param(params::log_syslog_output_level, warning, trace, l)) set_syslog_level(l);
    return true;
}

// The socket data is copied out even when the sender is not ready; the result tells the two cases
// apart. Pass null to ask for readiness alone.
bool log_manager::get_syslog_socket(net::socket_info* out) {
    if (!syslog_) return false;
    if (out) *out = syslog_->get_socket();
    return syslog_->is_ready();
}

void log_manager::set_unit_verbosity(unit_type unit, int value) {
    if (unit < unit_type_count) unit_verbosity_[unit].store(value, std::memory_order_relaxed);
}

int log_manager::get_unit_verbosity(unit_type unit) const {
    return unit < unit_type_count ? unit_verbosity_[unit].load(std::memory_order_relaxed) : 0;
}

void log_manager::add_unit_file(unit_type unit) {
    std::lock_guard<std::mutex> guard(output_lock_);
    unit_files_.insert(unit);
    // The mask mirrors the set so that write() can test a unit without a lock. Units from 32 up
    // are in the set only: they get their own file but are still shown on the console.
    if (unit < 32) unit_file_mask_.fetch_or(1u << unit);
}

bool log_manager::remove_unit_file(unit_type unit) {
    std::lock_guard<std::mutex> guard(output_lock_);
    bool had = unit_files_.erase(unit) > 0;
    if (unit < 32) unit_file_mask_.fetch_and(~(1u << unit));
    return had;
}

bool log_manager::has_unit_file(unit_type unit) {
    std::lock_guard<std::mutex> guard(output_lock_);
    return unit_files_.count(unit) > 0;
}

// The pointers are kept and read at each use, so the variables must outlive them; a test moves
// time by changing the variable. Null brings the real source back.
void log_manager::set_test_clock(const int64_t* elapsed_us, const int64_t* wall_us, const uint64_t* thread_id) noexcept {
    test_elapsed_ = elapsed_us;
    test_wall_ = wall_us;
    test_thread_ = thread_id;
}

// write() subtracts start_time_ again, so a test value of 1'500'000 appears as exactly
// 00:00:01.500.
int64_t log_manager::now_relative() const noexcept { return test_elapsed_ ? *test_elapsed_ + start_time_ : now_us(); }

int64_t log_manager::now_wall_us() const noexcept { return test_wall_ ? *test_wall_ : wall_now_us(); }

uint64_t log_manager::thread_id() const noexcept {
    return test_thread_ ? *test_thread_ : static_cast<uint64_t>(::syscall(SYS_gettid));
}

size_t log_manager::pending_file_record_count() {
    std::lock_guard<std::mutex> guard(output_lock_);
    return pending_file_records_.size();
}

std::vector<log_record> log_manager::pending_file_records_copy() {
    std::lock_guard<std::mutex> guard(output_lock_);
    return pending_file_records_;
}

size_t log_manager::pending_syslog_record_count() {
    std::lock_guard<std::mutex> guard(syslog_lock_);
    return pending_syslog_records_.size();
}

void log_manager::write(level_type level, unit_type unit, int verbosity, const char* function, int line,
                        const message_fn& message) {
    // The logging macros have asked this already; the test is repeated for code that calls write()
    // directly.
    if (!passes(level, unit, verbosity)) return;
    // Take the message out of its ring slot at once.
    entry_text room;
    line_text text(message(room));

    const int64_t elapsed = now_relative() - start_time_;
    char elapsed_txt[48];
    elapsed_text(elapsed_txt, elapsed);
    char thread_txt[48] = "";
    if (show_thread_id_.load(std::memory_order_relaxed))
        format_into(thread_txt, "[th:%5zu]", static_cast<size_t>(thread_id()));
    const char* level_txt = level_tag(level);
    const char* unit_txt = unit_tag(unit);
    // A unit with a file of its own is kept off the console.
    const bool own_file = unit < 32 && ((unit_file_mask_.load(std::memory_order_relaxed) >> unit) & 1u);

    const bool to_debugger = debugger_output_.load(std::memory_order_relaxed);
    const bool to_console = console_output_.load(std::memory_order_relaxed);
    // console_only passes whatever the console level is, as file_only does for the file below.
    if ((to_debugger || to_console) && (level == console_only || level <= console_level_.load(std::memory_order_relaxed)) &&
        !own_file) {
        line_text out;
        format_line(out, "(%s){%s}%s|[%s] %s", elapsed_txt, level_txt, thread_txt, unit_txt, text.c_str());
        // The lock keeps a line and its newline together when several threads write. Nothing is
        // printed while stdout has a file name, because the stream then leads to that file.
        std::lock_guard<std::mutex> guard(output_lock_);
        // The debugger output has no counterpart here.
        if (to_console && stdout_file_name_.empty()) {
            std::fwrite(out.c_str(), 1, out.length(), stdout);
            std::fputc('\n', stdout);
        }
    }

    if (file_output_.load(std::memory_order_relaxed) &&
        (level == file_only || level <= file_level_.load(std::memory_order_relaxed))) {
        // Without function names the column shrinks to a single blank.
        char func_buf[message_ring::buffer_bytes] = " ";
        const char* func_txt = func_buf;
        int width = 1;
        if (show_func_name_.load(std::memory_order_relaxed)) {
            format_into(func_buf, "%s(%d)", function ? function : "", line);
            size_t len = std::strlen(func_buf);
            // Keeps the last 80 characters, so the line number at the end survives: a text of 100
            // characters loses its first 20. Shorter texts are padded on the left to the same
            // width.
            if (len > 80) func_txt += len - 80;
            width = 80;
        }
        const bool with_time = show_time_.load(std::memory_order_relaxed);
        // Wall-clock time appears only together with the elapsed time; with log_time off,
        // log_global_time has no effect.
        const bool with_wall = with_time && show_global_time_.load(std::memory_order_relaxed);
        log_record r;
        r.level = level;
        r.unit = unit;
        if (with_wall) {
            char wall_txt[48];
            wall_clock_text(wall_txt, now_wall_us());
            format_line(r.text, "[%s](%s){%s}%*s%s|[%s] %s", wall_txt, elapsed_txt, level_txt, width, func_txt,
                        thread_txt, unit_txt, text.c_str());
        } else if (with_time) {
            format_line(r.text, "(%s){%s}%*s%s|[%s] %s", elapsed_txt, level_txt, width, func_txt, thread_txt, unit_txt,
                        text.c_str());
        } else {
            format_line(r.text, "{%s}%*s%s|[%s] %s", level_txt, width, func_txt, thread_txt, unit_txt, text.c_str());
        }
        // The line is formatted before the lock is taken, and no file is touched here;
        // flush_log_file() does the writing.
        std::lock_guard<std::mutex> guard(output_lock_);
        pending_file_records_.push_back(r);
    }

    // The busy flag keeps out an entry logged by the sender itself, which would otherwise wait for
    // a lock its own thread holds. Entries other threads make during a send also skip syslog.
    if (active_.load(std::memory_order_relaxed) && !syslog_busy_.load() &&
        syslog_output_.load(std::memory_order_relaxed) && level != file_only &&
        level <= syslog_level_.load(std::memory_order_relaxed)) {
        char wall_txt[48];
        wall_clock_text(wall_txt, now_wall_us());
        log_record r;
        r.level = level;
        r.unit = unit;
        format_line(r.text, "[%s](%s){%s}|[%s] %s", wall_txt, elapsed_txt, level_txt, unit_txt, text.c_str());
        std::unique_lock<std::mutex> guard(syslog_lock_);
        syslog_busy_.store(true);
        pending_syslog_records_.push_back(r);
        // The lock is already held here, so the variant that does not take it must be used.
        send_syslog_records_locked();
        syslog_busy_.store(false);
    }
}

bool log_manager::send_syslog_records() {
    std::lock_guard<std::mutex> guard(syslog_lock_);
    return send_syslog_records_locked();
}

bool log_manager::send_syslog_records_locked() {
    // While the sender is not ready the records stay queued and go out with a later send.
    if (!syslog_output_.load(std::memory_order_relaxed) || pending_syslog_records_.empty() || !syslog_ ||
        !syslog_->is_ready())
        return false;
    // Records with a level beyond debug are not sent, yet they leave the queue with the others.
    for (const log_record& r : pending_syslog_records_)
        if (r.level <= debug) syslog_->send(r.level, r.text.c_str(), r.text.length());
    pending_syslog_records_.clear();
    return true;
}

// Runs when a log file is set and after each successful flush, so a changed parameter takes effect
// without a restart.
void log_manager::read_switches_from_params() {
    show_func_name_.store(read_bool(params::log_func_name, show_func_name_.load()));
    show_thread_id_.store(read_bool(params::log_thread_id, show_thread_id_.load()));
    show_time_.store(read_bool(params::log_time, show_time_.load()));
    show_global_time_.store(read_bool(params::log_global_time, show_global_time_.load()));
}

bool log_manager::set_log_file(const std::string& name) {
    read_switches_from_params();
    level_type l;
    if (read_level_param(params::log_console_output_level, error, trace, l)) set_console_level(l);
    // What is queued so far belongs to the previous file, so it is written before that name is
    // cleared.
    flush_log_file();
    {
        std::lock_guard<std::mutex> guard(file_name_lock_);
        log_file_name_.clear();
        stdout_file_name_.clear();
        stderr_file_name_.clear();
    }
    if (name.empty()) return false;
    {
        std::lock_guard<std::mutex> guard(file_name_lock_);
        // Set before the folder is checked, because the warning below reads the path back through
        // get_log_file_path(). Each later failure clears it again.
        log_file_name_ = name;
    }
    std::string folder;
    if (!get_folder_name(name, folder)) {
        std::lock_guard<std::mutex> guard(file_name_lock_);
        log_file_name_.clear();
        return false;
    }
    // The folder is made when a record is first written: a run that writes
    // no log file leaves no empty folder behind.
    app_services* s = services();
    if (!s || !s->file_system.can_make_folder(folder)) {
        // Logged before the lock is taken: get_log_file_path() locks the same mutex.
        BH_LOG_CORE(warning, "Unable to create folder for log file: <%s>", get_log_file_path());
        std::lock_guard<std::mutex> guard(file_name_lock_);
        log_file_name_.clear();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(file_name_lock_);
        log_folder_ = folder;
        // The new folder has not been made yet, whatever was true of the previous one.
        log_folder_made_ = false;
    }
    if (read_level_param(params::log_file_output_level, error, trace, l)) set_file_level(l);
    std::lock_guard<std::mutex> guard(output_lock_);
    pending_file_records_.reserve(reserved_records);
    return true;
}

namespace {
// Points a standard stream's descriptor at a file opened for appending,
// keeping a duplicate of the original so it can be put back.
bool redirect_stream(FILE* stream, int fd, const std::string& path, int& saved) {
    // c_str() ends at an embedded NUL, so such a path would open a different file.
    if (holds_nul(path)) return false;
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) return false;
    // Buffered text still belongs to the old target and has to leave before the switch.
    std::fflush(stream);
    // Saved on the first redirection only; a second one would otherwise save the log file in place
    // of the original stream.
    if (saved < 0) saved = ::dup(fd);
    bool ok = saved >= 0 && ::dup2(file, fd) >= 0;
    ::close(file);
    return ok;
}
}  // namespace

void log_manager::enable_stdout_file(bool on) {
    if (!on) {
        std::lock_guard<std::mutex> guard(file_name_lock_);
        stdout_file_name_.clear();
        stderr_file_name_.clear();
        return;
    }
    std::string base;
    {
        std::lock_guard<std::mutex> guard(file_name_lock_);
        // Needs a name from set_log_file(); without one nothing is redirected.
        if (log_file_name_.empty()) return;
        // open() creates files but no folders. Should this fail, the open below fails too and is
        // reported there.
        make_log_folder_locked();
        base = log_file_name_;
        stdout_file_name_ = base + "_out" + ".log";
        stderr_file_name_ = base + "_err" + ".log";
    }
    if (redirect_stream(stdout, STDOUT_FILENO, base + "_out.log", saved_stdout_fd_)) {
        stdout_redirected_ = true;
    } else {
        stdout_redirected_ = false;
        BH_LOG_CORE(error, "Unable to open file for stdout: <%s>", base + "_out.log");
        std::lock_guard<std::mutex> guard(file_name_lock_);
        // An empty name lets write() print to the console again.
        stdout_file_name_.clear();
    }
    if (redirect_stream(stderr, STDERR_FILENO, base + "_err.log", saved_stderr_fd_)) {
        stderr_redirected_ = true;
    } else {
        stderr_redirected_ = false;
        BH_LOG_CORE(error, "Unable to open file for stderr: <%s>", base + "_err.log");
        std::lock_guard<std::mutex> guard(file_name_lock_);
        stderr_file_name_.clear();
    }
}

bool log_manager::flush_if_due() {
    size_t count;
    {
        std::lock_guard<std::mutex> guard(output_lock_);
        count = pending_file_records_.size();
    }
    int64_t now = now_relative();
    // Either condition is enough: 26 records after one second, or 3 records after 61 seconds.
    if (count <= flush_record_count && now - last_flush_time_ <= flush_interval_us) return false;
    flush_log_file();
    // Noted even when the flush wrote nothing, so a quiet log is not tried again for another
    // minute.
    last_flush_time_ = now;
    return true;
}

bool log_manager::flush_log_file() {
    if (!file_output_.load()) return false;
    // Held until the flush ends, while output_lock_ is taken only in short scopes. Entries logged
    // from here need output_lock_ in write(), so it must not be held at those points.
    std::lock_guard<std::mutex> name_guard(file_name_lock_);
    if (log_file_name_.empty()) return false;
    {
        std::lock_guard<std::mutex> guard(output_lock_);
        if (pending_file_records_.empty()) return false;
    }
    app_services* s = services();
    // Without a services bundle the records stay queued for a later flush.
    if (!s) return false;
    fs::file_system& files = s->file_system;
    if (!make_log_folder_locked()) {
        // Switched off before the report, so write() queues nothing more for a file that cannot be
        // written, and the waiting records are dropped.
        file_output_.store(false);
        {
            std::lock_guard<std::mutex> guard(output_lock_);
            pending_file_records_.clear();
        }
        // The path is put together by hand because get_log_file_path() would lock the mutex held
        // here.
        BH_LOG_CORE(console_only, "Error writing to log file: <%s>", log_file_name_ + ".log");
        return false;
    }

    std::set<uint8_t> units;
    {
        std::lock_guard<std::mutex> guard(output_lock_);
        // Copied so that the files can be opened without holding output_lock_.
        units = unit_files_;
    }
    std::map<uint8_t, std::shared_ptr<fs::i_file>> unit_targets;
    for (uint8_t u : units) {
        std::string path = log_file_name_ + "_[" + unit_tag(u) + "]" + ".log";
        auto f = files.open_quiet_append_file(path);
        // A unit whose file did not open gets no target, and its records fall back to the main
        // file below.
        if (f) unit_targets.emplace(u, std::move(f));
        else BH_LOG_CORE(console_only, "Error writing to individual log file: <%s>", path);
    }
    const std::string main_path = log_file_name_ + ".log";
    auto main_file = files.open_quiet_append_file(main_path);
    if (!main_file) {
        file_output_.store(false);
        {
            std::lock_guard<std::mutex> guard(output_lock_);
            pending_file_records_.clear();
        }
        BH_LOG_CORE(console_only, "Error writing to log file: <%s>", main_path);
        return false;
    }
    // Take the batch out under the lock; reports made while writing queue up
    // for the next flush instead of touching the batch.
    {
        std::lock_guard<std::mutex> guard(output_lock_);
        // flushing_records_ was emptied by the flush before, so the swap leaves the queue empty
        // for new entries.
        flushing_records_.swap(pending_file_records_);
    }
    for (const log_record& r : flushing_records_) {
        auto it = unit_targets.find(r.unit);
        fs::i_file& target = it != unit_targets.end() ? *it->second : *main_file;
        if (!r.text.empty()) target.write_buf(r.text.c_str(), r.text.length());
        target.write_buf("\n", 1);
    }
    flushing_records_.clear();
    main_file->close();
    read_switches_from_params();
    return true;
}

// The caller holds file_name_lock_, which guards the folder name and its flag. An empty folder
// name means there is nothing to make and counts as success.
bool log_manager::make_log_folder_locked() {
    if (log_folder_made_ || log_folder_.empty()) return true;
    app_services* s = services();
    if (!s) return false;
    try {
        if (!s->file_system.ensure_folder(log_folder_)) return false;
    } catch (const std::filesystem::filesystem_error&) {
        // The caller reports the folder that could not be made.
        return false;
    }
    // Only success is remembered, so a failed attempt is repeated on the next call.
    log_folder_made_ = true;
    return true;
}

void log_manager::clear_log_file() {
    app_services* s = services();
    if (!s) return;
    // Affects the file alone; records still queued are written by a later flush.
    auto f = s->file_system.open_quiet_append_file(get_log_file_path());
    if (f) f->clear();
}

}  // namespace bh::logs
