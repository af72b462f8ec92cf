/*
 * Answers questions about the machine, the user and running processes from C library calls and the
 * text files under /proc, /sys and /etc. Small readers and number parsers at the top feed the
 * public functions, which mostly log a failure and report it by false, 0 or all_ones. Two things
 * are shared by all threads of the process: the memory reading's open statm descriptor with its
 * flag, kept in atomics, and the processor frequency sample, kept under a mutex. A forked child
 * drops the first of these and starts afresh.
 */
#include "framework/sysinfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework/log.h"
#include "base/message_ring.h"

namespace bh {

std::string python_build_version;

// The text is a plain global without a lock, so setting it must not overlap with a reader on
// another thread.
void set_python_build_version(const std::string& text) {
    if (&text != &python_build_version) python_build_version = text;
}

// Drops just the source. The minimum, maximum and nominal frequency stay, and with ready false the
// next update looks for a source again.
void cpu_freq_info::close_query() noexcept {
    query = freq_source::none;
    counter = 0;
    ready = false;
}

namespace {

// Calls f(line) for every line of a file, read through a stack buffer; f
// returns false to stop. False when the file cannot be opened or read.
template <typename F>
bool for_each_line(const char* path, F&& f) noexcept {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    // Bytes at the front of buf that belong to a line whose end has not been read yet.
    size_t have = 0;
    bool ok = true;
    bool go_on = true;
    while (go_on) {
        ssize_t n = ::read(fd, buf + have, sizeof buf - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) {
            // A last line without a newline is still handed out.
            if (have) f(std::string_view(buf, have));
            break;
        }
        have += static_cast<size_t>(n);
        size_t start = 0;
        for (size_t i = 0; i < have && go_on; ++i) {
            if (buf[i] == '\n') {
                go_on = f(std::string_view(buf + start, i - start));
                start = i + 1;
            }
        }
        // A full buffer without a newline. It has to be emptied, because the next read would
        // otherwise ask for 0 bytes, get 0 and look like the end of the file. The rest of the line
        // then arrives as if it were a line of its own.
        if (start == 0 && have == sizeof buf) {
            // A line longer than the buffer: hand its first part out alone.
            go_on = go_on && f(std::string_view(buf, have));
            have = 0;
            continue;
        }
        // Moves the unfinished line to the front. With "ab\ncd" in the buffer, start is 3, "cd" is
        // kept and have becomes 2. The ranges may overlap, hence memmove.
        std::memmove(buf, buf + start, have - start);
        have -= start;
    }
    ::close(fd);
    return ok;
}

// Reads a small file whole into buf (NUL-terminated); the byte count or -1.
ssize_t read_small_file(const char* path, char* buf, size_t cap) noexcept {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t have = 0;
    // One byte is held back for the NUL, so cap must be at least 1. A longer file is cut at cap -
    // 1 bytes and still counts as read.
    while (have + 1 < cap) {
        ssize_t n = ::read(fd, buf + have, cap - 1 - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    buf[have] = '\0';
    ::close(fd);
    return static_cast<ssize_t>(have);
}

bool starts_with(std::string_view s, std::string_view prefix) noexcept {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Newlines are not removed. Lines from for_each_line have none, and parse_u64 ignores whatever
// follows the digits.
std::string_view trim(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Leading unsigned decimal number of a text.
bool parse_u64(std::string_view s, uint64_t& value) noexcept {
    s = trim(s);
    // Text after the digits is accepted, so "  1234 kB" gives 1234 and the newline ending a /sys
    // value does no harm. A sign, no digit or a number beyond 64 bits gives false.
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr != s.data();
}

// System text of an error code into a caller buffer; null when the system has
// no message for it. Works with either form of strerror_r.
[[maybe_unused]] inline const char* strerror_result(int r, const char* buf) noexcept { return r == 0 ? buf : nullptr; }
// Chosen by overload when strerror_r returns the text itself. That text may lie outside buf, so
// buf must not be used in its place.
[[maybe_unused]] inline const char* strerror_result(const char* r, const char*) noexcept { return r; }

const char* error_text(int code, char* buf, size_t cap) noexcept {
    // strerror_r would make up a text for an unknown code, so the code is first checked against
    // the C library's table.
    if (code < 0 || !::strerrordesc_np(code)) return nullptr;
    return strerror_result(::strerror_r(code, buf, cap), buf);
}

// System text of an error code for log messages ("" when there is none).
struct error_message {
    // The text may point into this object's own buf, so a copy would refer to the first object's
    // buffer, and the object must live until the message is logged.
    explicit error_message(int code) noexcept {
        const char* t = error_text(code, buf, sizeof buf);
        text = t ? t : "";
    }
    char buf[512];
    const char* text;
};

// Login name of a user; false when the account cannot be looked up.
bool lookup_user_name(uid_t uid, std::string& user) {
    std::vector<char> buf(16384);
    for (;;) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        int r = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
        // The buffer doubles from 16384 bytes up to 1048576. If even that is too small, ERANGE
        // falls through to the failure below.
        if (r == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // An unknown user is no error for getpwuid_r: it returns 0 and leaves found null.
        if (r != 0 || !found || !found->pw_name) return false;
        // The name lies in buf and has to be copied out before buf goes.
        user = found->pw_name;
        return true;
    }
}

// Host name as the kernel knows it (no domain lookup).
std::string short_host_name() {
    // Zeroed, with the last byte kept from gethostname, so the text ends in a NUL even when the
    // name is cut.
    char host[HOST_NAME_MAX + 2] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

// os-release value: quotes removed, shell escapes resolved.
std::string os_release_value(std::string_view v) {
    v = trim(v);
    std::string out;
    // Both ends must carry the same quote, and the size test keeps a lone quote character from
    // counting as a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        char quote = v.front();
        v = v.substr(1, v.size() - 2);
        for (size_t i = 0; i < v.size(); ++i) {
            // As in a shell, a backslash escapes just within double quotes: "a\"b" gives a"b. A
            // backslash at the very end has nothing to escape and is kept.
            if (quote == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
            out.push_back(v[i]);
        }
    } else {
        out.assign(v);
    }
    return out;
}

// Mean frequency in MHz over the processors of a cpufreq folder.
bool sample_cpufreq(const char* cpu_dir, uint32_t count, double& mhz) noexcept {
    double sum = 0.0;
    uint32_t n = 0;
    char path[512];
    char text[64];
    for (uint32_t i = 0; i < count; ++i) {
        int len = std::snprintf(path, sizeof path, "%s/cpu%u/cpufreq/scaling_cur_freq", cpu_dir, i);
        if (len <= 0 || static_cast<size_t>(len) >= sizeof path) return false;
        uint64_t khz = 0;
        // Processors without a readable frequency, such as those switched off, are skipped and do
        // not count in the mean.
        if (read_small_file(path, text, sizeof text) > 0 && parse_u64(text, khz) && khz > 0) {
            sum += static_cast<double>(khz);
            ++n;
        }
    }
    if (n == 0) return false;
    // The files hold kHz: 2400000 and 3000000 give a mean of 2700 MHz.
    mhz = sum / n / 1000.0;
    return true;
}

// Mean of the "cpu MHz" lines of a processor table.
bool sample_cpuinfo(const char* cpuinfo_path, double& mhz) noexcept {
    double sum = 0.0;
    uint32_t n = 0;
    bool opened = for_each_line(cpuinfo_path, [&](std::string_view line) {
        if (!starts_with(line, "cpu MHz")) return true;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        std::string_view v = trim(line.substr(colon + 1));
        double f = 0.0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), f);
        if (r.ec == std::errc() && f > 0.0) {
            sum += f;
            ++n;
        }
        return true;
    });
    // Some architectures print no "cpu MHz" line. Then n is 0 and the result false, though the
    // file could be read.
    if (!opened || n == 0) return false;
    mhz = sum / n;
    return true;
}

// Processor count of a cpufreq folder: one past the highest "cpu<N>" entry.
uint32_t cpufreq_count(const char* cpu_dir) noexcept {
    DIR* dir = ::opendir(cpu_dir);
    if (!dir) return 0;
    uint32_t count = 0;
    while (struct dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (!starts_with(name, "cpu") || name.size() == 3) continue;
        uint64_t index = 0;
        auto digits = name.substr(3);
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // The rest of the name must be all digits, which drops entries such as "cpufreq" and
        // "cpuidle". The index limit bounds the loop in sample_cpufreq.
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || index >= 65536) continue;
        // The highest index counts, not the number of entries, as numbers may have gaps: cpu0,
        // cpu1 and cpu3 give 4, and the sampling passes over cpu2.
        count = std::max(count, static_cast<uint32_t>(index + 1));
    }
    ::closedir(dir);
    return count;
}

// Asks processor 0 for its base frequency and, where the driver offers none, for its highest one.
// The value is cut to whole MHz, 2995200 kHz giving 2995, and 0 means unknown.
uint32_t nominal_cpufreq_mhz(const char* cpu_dir) noexcept {
    char path[512];
    char text[64];
    for (const char* file : {"base_frequency", "cpuinfo_max_freq"}) {
        int len = std::snprintf(path, sizeof path, "%s/cpu0/cpufreq/%s", cpu_dir, file);
        if (len <= 0 || static_cast<size_t>(len) >= sizeof path) break;
        uint64_t khz = 0;
        if (read_small_file(path, text, sizeof text) > 0 && parse_u64(text, khz) && khz > 0)
            return static_cast<uint32_t>(std::min<uint64_t>(khz / 1000, UINT32_MAX));
    }
    return 0;
}

// pid_t is a signed int, so a larger number would turn negative, and 0 would mean the calling
// process to getsid.
bool valid_pid(uint32_t process_id) noexcept { return process_id != 0 && process_id <= static_cast<uint32_t>(INT_MAX); }

}  // namespace

namespace detail {

// Each field starts with a placeholder that stays when its value is missing or empty, so an
// unreadable file still gives a complete text. Should a key occur twice, the later value wins.
std::string make_os_text(const char* os_release_path, const struct utsname& names) {
    std::string product = "PRETTY_NAME";
    std::string release = "_";
    for_each_line(os_release_path, [&](std::string_view line) {
        if (starts_with(line, "PRETTY_NAME=")) {
            std::string v = os_release_value(line.substr(12));
            if (!v.empty()) product = v;
        } else if (starts_with(line, "VERSION_ID=")) {
            std::string v = os_release_value(line.substr(11));
            if (!v.empty()) release = v;
        }
        return true;
    });

    std::string edition = names.machine[0] ? names.machine : "EditionID";
    std::string build = names.release[0] ? names.release : "CurrentBuild";

    // Kernel "major.minor" when both numbers are there, else its whole release text.
    std::string version = build;
    {
        std::string_view r(names.release);
        uint64_t major = 0;
        uint64_t minor = 0;
        auto a = std::from_chars(r.data(), r.data() + r.size(), major);
        // "6.8.0-45" gives "6.8". The end of the text is checked before the dot is read, and a
        // text such as "6" keeps the whole release.
        if (a.ec == std::errc() && a.ptr != r.data() && a.ptr < r.data() + r.size() && *a.ptr == '.') {
            const char* p = a.ptr + 1;
            auto b = std::from_chars(p, r.data() + r.size(), minor);
            if (b.ec == std::errc() && b.ptr != p) version = std::to_string(major) + "." + std::to_string(minor);
        }
    }

    // Build number of the kernel: the number after '#' in its version text.
    std::string ubr = "UBR";
    {
        std::string_view v(names.version);
        if (!v.empty() && v.front() == '#') {
            uint64_t n = 0;
            auto r = std::from_chars(v.data() + 1, v.data() + v.size(), n);
            if (r.ec == std::errc() && r.ptr != v.data() + 1) ubr = std::to_string(n);
        }
    }

    return format_message("%s (%s), release: %s, version: %s, build: %s.%s", product, edition, release, version, build,
                          ubr)
        .to_string();
}

bool update_cpu_freq_from(cpu_freq_info& info, const char* cpu_dir, const char* cpuinfo_path) noexcept {
    double mhz = 0.0;
    // The first successful call settles the source and the nominal value but does not record its
    // reading. The minimum and maximum begin with the next call, which samples the settled source
    // and no other.
    if (!info.ready || info.query == freq_source::none) {
        uint32_t count = cpufreq_count(cpu_dir);
        if (count && sample_cpufreq(cpu_dir, count, mhz)) {
            info.query = freq_source::cpufreq;
            info.counter = count;
            info.nominal_mhz = nominal_cpufreq_mhz(cpu_dir);
        } else if (sample_cpuinfo(cpuinfo_path, mhz)) {
            info.query = freq_source::cpuinfo;
            info.counter = 0;
            info.nominal_mhz = 0;
        } else {
            info.close_query();
            return false;
        }
        info.ready = true;
        return true;
    }

    bool sampled = info.query == freq_source::cpufreq ? sample_cpufreq(cpu_dir, info.counter, mhz)
                                                      : sample_cpuinfo(cpuinfo_path, mhz);
    if (!sampled) return false;
    double low = info.min_freq.load(std::memory_order_relaxed);
    // A minimum of exactly 1.0 counts as not set yet. Without that test no real reading, such as
    // 2400, would ever be low enough to replace it.
    if (low > mhz || low == 1.0) info.min_freq.store(mhz, std::memory_order_relaxed);
    if (mhz > info.max_freq.load(std::memory_order_relaxed)) info.max_freq.store(mhz, std::memory_order_relaxed);
    return true;
}

}  // namespace detail

bool user_and_system_info::get_os_version(std::string& os_text, std::string& lan_group, std::string& computer_name) {
    os_text.clear();
    lan_group.clear();
    computer_name.clear();
    // Zeroed, so that when uname fails make_os_text finds empty texts and uses its placeholders.
    struct utsname names {};
    if (::uname(&names) == 0) {
        computer_name = names.nodename;
        std::string_view domain(names.domainname);
        // The kernel reports "(none)" when no domain name was set.
        if (!domain.empty() && domain != "(none)") lan_group.assign(domain);
    }
    const char* os_release = ::access("/etc/os-release", R_OK) == 0 ? "/etc/os-release" : "/usr/lib/os-release";
    os_text = detail::make_os_text(os_release, names);
    return !os_text.empty();
}

// There is no registry on this platform: the number is set to 0, the text argument is left as it
// was and the answer is false.
bool user_and_system_info::read_registry_value(uint32_t, const std::string&, const std::string&, std::string&,
                                               uint64_t& number) noexcept {
    number = 0;
    return false;
}

std::string user_and_system_info::get_common_data_folder() {
    auto env = [](const char* name) -> const char* {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset.
        return v && *v ? v : nullptr;
    };
    std::string folder;
    // The first variable found wins. With just HOME set to /home/u, the result lies below
    // /home/u/.local/share. The path ends in a slash, and the folder is not created here.
    if (const char* v = env("ALLUSERSPROFILE")) {
        folder = v;
    } else if (const char* x = env("XDG_DATA_HOME")) {
        folder = x;
    } else if (const char* h = env("HOME")) {
        folder = h;
        folder += "/.local/share";
    } else {
        folder = "/tmp";
    }
    folder += "/drevana/";
    return folder;
}

bool user_and_system_info::get_user_and_domain(std::string& user, std::string& domain) {
    user.clear();
    domain.clear();
    // The effective user, which differs from the one who started the program when it runs with
    // another account's rights.
    uid_t uid = ::geteuid();
    if (!lookup_user_name(uid, user)) {
        user.clear();
        BH_LOG_CORE(logs::error, "LookupAccountSid error. sid = %d, user = %s", static_cast<int>(uid), user);
        return false;
    }
    // The host name takes the place of the domain.
    domain = short_host_name();
    return !user.empty() || !domain.empty();
}

uint64_t user_and_system_info::get_cur_thread_id() noexcept {
    pid_t id = ::gettid();
    if (id <= 0) {
        // Saved first, because building the message text calls functions that may change errno.
        int e = errno;
        error_message m(e);
        BH_LOG_CORE(logs::error, "Invalid thread id. Error = %d. Error message: %s", e, m.text);
        return 0;
    }
    return static_cast<uint64_t>(id);
}

uint32_t user_and_system_info::get_parent_process_id(uint32_t process_id) noexcept {
    if (process_id == static_cast<uint32_t>(::getpid())) return static_cast<uint32_t>(::getppid());
    // Shows that /proc can be read at all, so that a missing file further down can be taken to
    // mean that the process does not exist.
    if (::access("/proc/self/stat", R_OK) != 0) {
        int e = errno;
        error_message m(e);
        BH_LOG_CORE(logs::error, "CreateToolhelp32Snapshot failed. ProcessID = %d. Error : %d (%s)",
                    static_cast<int>(process_id), e, m.text);
        return 0;
    }
    // all_ones stands for "no such process" and 0 for a failed reading. A 0 can also be a true
    // answer, as process 1 has parent 0.
    if (!valid_pid(process_id)) return all_ones;

    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", process_id);
    char text[1024];
    int e = 0;
    if (read_small_file(path, text, sizeof text) < 0) {
        e = errno;
        if (e == ENOENT || e == ESRCH) return all_ones;
    } else {
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const char* close = std::strrchr(text, ')');
        int parent = -1;
        // After the last parenthesis of "42 (a) b) S 7 1" comes " S 7 1": the state letter is
        // skipped without being counted, and 7 is the parent.
        if (close && std::sscanf(close + 1, " %*c %d", &parent) == 1 && parent >= 0)
            return static_cast<uint32_t>(parent);
        e = EINVAL;
    }
    error_message m(e);
    BH_LOG_CORE(logs::error, "Cannot enumerate process. ProcessID = %d. Error : %d (%s)", static_cast<int>(process_id),
                e, m.text);
    return 0;
}

bool user_and_system_info::get_process_name(uint32_t process_id, std::string& text) {
    text.clear();
    // Refused without a log entry. all_ones is what get_parent_process_id returns for a missing
    // process, so its result can be passed on directly.
    if (process_id == 0 || process_id == all_ones) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u", process_id);
    struct stat st {};
    if (!valid_pid(process_id) || ::stat(path, &st) != 0) {
        // errno says something just when stat was called. For a number that is no process id the
        // code is set here.
        int e = valid_pid(process_id) ? errno : ESRCH;
        error_message m(e);
        BH_LOG_CORE(logs::error, "Cannot open process. ProcessID = %d. Error = %d (%s)", static_cast<int>(process_id),
                    e, m.text);
        return false;
    }
    std::snprintf(path, sizeof path, "/proc/%u/exe", process_id);
    char buf[1000];
    ssize_t n = ::readlink(path, buf, sizeof buf - 1);
    // readlink adds no NUL, so the length n decides what is copied. The text is the full path of
    // the executable, cut at 999 bytes. Kernel threads have no such link and end here.
    if (n <= 0) {
        int e = n < 0 ? errno : ENOENT;
        error_message m(e);
        BH_LOG_CORE(logs::error, "Cannot get process name. ProcessID = %d. Error = %d (%s)",
                    static_cast<int>(process_id), e, m.text);
        return false;
    }
    text.assign(buf, static_cast<size_t>(n));
    return !text.empty();
}

bool user_and_system_info::get_host_name(std::string& text) {
    text.clear();
    char host[HOST_NAME_MAX + 2] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        BH_LOG_CORE(logs::error, "GetComputerName error.");
        return false;
    }
    text = host;
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* found = nullptr;
    // A failed lookup is no error: the plain host name set above remains the answer. The lookup
    // may ask a name server and take time.
    if (!text.empty() && ::getaddrinfo(host, nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname && found->ai_canonname[0]) text = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    return !text.empty();
}

bool user_and_system_info::get_user_name_ex(name_format format, std::string& text) {
    text.clear();
    if (format == name_format::sam_compatible) {
        std::string user;
        if (lookup_user_name(::geteuid(), user) && !user.empty()) {
            std::string domain = short_host_name();
            // Host "box" and user "ann" give "box\ann".
            text = domain.empty() ? user : domain + "\\" + user;
            return true;
        }
    }
    // No directory service here: distinguished names and the other formats fail.
    text = ".";
    return false;
}

bool user_and_system_info::get_user_names(std::string& text) {
    std::string sam;
    std::string dn;
    // The results are ignored, because a failed call leaves "." in its text. Host "box" and user
    // "ann" give "box\ann:: .", since the second format fails here.
    get_user_name_ex(name_format::sam_compatible, sam);
    get_user_name_ex(name_format::fully_qualified_dn, dn);
    text = sam + ":: " + dn;
    return !text.empty();
}

std::string user_and_system_info::get_system_error_text(uint32_t error_code) {
    char buf[512];
    // The text may lie in buf, so it is copied into out below, without line breaks, before the
    // function returns.
    const char* t = error_code <= static_cast<uint32_t>(INT_MAX) ? error_text(static_cast<int>(error_code), buf, sizeof buf)
                                                               : nullptr;
    std::string out;
    if (!t) return out;
    for (const char* p = t; *p; ++p)
        if (*p != '\r' && *p != '\n') out.push_back(*p);
    return out;
}

namespace {

// The peak resident size without the whole status text. getrusage's
// ru_maxrss is the peak resident size in KiB, as VmHWM is, but it also keeps
// the peak of the image this process replaced by exec (a large parent's, say).
// Once a status reading shows ru_maxrss no higher than VmHWM, that inherited
// peak lies below this image's for good, and the larger of ru_maxrss and
// statm's resident size (VmRSS) stands for VmHWM; the two differ at most by
// the slack of the kernel's per-CPU resident counts. A forked child checks
// again.
std::atomic<bool> rusage_peak_open{false};
// /proc/self/statm of this process, kept open (-1 until the first read), and
// the file it was opened on: a host may close the descriptor and reuse its
// number for another file.
std::atomic<int> statm_fd{-1};
std::atomic<dev_t> statm_dev{0};
std::atomic<ino_t> statm_ino{0};

// Runs in the child after a fork. The inherited descriptor still shows the parent's memory, and
// the flag rests on the parent's readings. Only atomics and close are used, since the child of a
// threaded process may call nothing but async-signal-safe functions at this point.
void forget_parent_memory() noexcept {
    rusage_peak_open.store(false, std::memory_order_relaxed);
    const int fd = statm_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// Registers the handler once and remembers the outcome. If that failed, the flag is never opened,
// as a child would go on with its parent's values.
bool fork_handler_set() noexcept {
    static const bool set = ::pthread_atfork(nullptr, nullptr, &forget_parent_memory) == 0;
    return set;
}

bool rusage_peak_kb(uint64_t& kb) noexcept {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return false;
    kb = static_cast<uint64_t>(usage.ru_maxrss);
    return true;
}

// The resident size from statm (its second field, in pages).
bool statm_resident_kb(uint64_t& kb) noexcept {
    static const long page_bytes = ::sysconf(_SC_PAGESIZE);
    // Also catches the -1 of a failed sysconf. A smaller page would make the factor page_bytes /
    // 1024 zero.
    if (page_bytes < 1024) return false;
    int fd = statm_fd.load(std::memory_order_acquire);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != statm_dev.load(std::memory_order_relaxed) ||
                    st.st_ino != statm_ino.load(std::memory_order_relaxed))) {
        // Not the file it was opened on: dropped, not closed (not ours now).
        statm_fd.compare_exchange_strong(fd, -1, std::memory_order_acq_rel);
        // A failed exchange has put another thread's descriptor into fd, so it is reset in either
        // case.
        fd = -1;
    }
    if (fd < 0) {
        const int opened = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (opened < 0) return false;
        if (::fstat(opened, &st) != 0) {
            ::close(opened);
            return false;
        }
        // Stored before the descriptor is published, so a thread that loads the descriptor with
        // acquire also sees the identity to check it against.
        statm_dev.store(st.st_dev, std::memory_order_relaxed);
        statm_ino.store(st.st_ino, std::memory_order_relaxed);
        int none = -1;
        // Another thread published its descriptor first. This one is closed, and the false result
        // sends the caller to the status file for this reading.
        if (!statm_fd.compare_exchange_strong(none, opened, std::memory_order_acq_rel)) {
            ::close(opened);
            return false;
        }
        fd = opened;
    }
    char buf[256];
    ssize_t n;
    // Reading at offset 0 gets fresh numbers from the same descriptor each time, and threads share
    // no file position.
    do n = ::pread(fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const std::string_view text(buf, static_cast<size_t>(n));
    const size_t gap = text.find(' ');
    uint64_t pages = 0;
    // "5000 2500 300" gives 2500 pages, which is 10000 KiB with pages of 4096 bytes.
    if (gap == std::string_view::npos || !parse_u64(text.substr(gap + 1), pages)) return false;
    kb = pages * static_cast<uint64_t>(page_bytes / 1024);
    return true;
}

}  // namespace

uint64_t user_and_system_info::get_app_ram_size(bool peak) noexcept {
    uint64_t usage_kb = 0;
    const bool have_usage = peak && rusage_peak_kb(usage_kb);
    // The short way, open just for the peak and after an earlier call has compared ru_maxrss with
    // the status file. If statm fails, the full reading below still answers.
    if (have_usage && rusage_peak_open.load(std::memory_order_acquire)) {
        uint64_t resident_kb = 0;
        if (statm_resident_kb(resident_kb)) return std::max(usage_kb, resident_kb) * 1024u;
    }
    uint64_t hwm_kb = 0;
    uint64_t rss_kb = 0;
    bool have_hwm = false;
    bool have_rss = false;
    bool opened = for_each_line("/proc/self/status", [&](std::string_view line) {
        if (starts_with(line, "VmHWM:")) have_hwm = parse_u64(line.substr(6), hwm_kb);
        else if (starts_with(line, "VmRSS:")) have_rss = parse_u64(line.substr(6), rss_kb);
        return !(have_hwm && have_rss);
    });
    // Only the value asked for must be there. A missing VmRSS leaves rss_kb at 0, which does no
    // harm to the maximum taken for the peak.
    if (!opened || !(peak ? have_hwm : have_rss)) {
        BH_LOG_CORE(logs::warning, "Failed at GetProcessMemoryInfo.");
        return 0;
    }
    if (!peak) return rss_kb * 1024u;
    // Suppose a parent left ru_maxrss at 300000 KiB and VmHWM is 50000: the flag stays closed and
    // 50000 is reported. It opens once the peak here reaches the usage value.
    const uint64_t peak_kb = std::max(hwm_kb, rss_kb);
    // ru_maxrss was read first: not above VmHWM, the inherited peak is lower.
    if (have_usage && usage_kb <= peak_kb && fork_handler_set())
        rusage_peak_open.store(true, std::memory_order_release);
    return peak_kb * 1024u;
}

uint32_t user_and_system_info::get_session_id(uint32_t process_id) noexcept {
    pid_t session = -1;
    int e = ESRCH;
    if (valid_pid(process_id)) {
        session = ::getsid(static_cast<pid_t>(process_id));
        // Read after a success too, but used only when session is negative.
        e = errno;
    }
    if (session < 0) {
        error_message m(e);
        BH_LOG_CORE(logs::error, "Invalid session id!  Process_id = %d. Error: %d (%s)", static_cast<int>(process_id),
                    e, m.text);
        return all_ones;
    }
    return static_cast<uint32_t>(session);
}

uint32_t user_and_system_info::get_cur_console_session_id() noexcept {
    pid_t session = -1;
    // Opens the controlling terminal of this process. A service without one fails here and gets
    // all_ones.
    int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        session = ::tcgetsid(fd);
        ::close(fd);
    }
    if (session < 0) {
        BH_LOG_CORE(logs::error, "Getting Session ID failed!");
        return all_ones;
    }
    return static_cast<uint32_t>(session);
}

namespace {

// The machine's frequency sample, shared by every run of the process: the
// source is found once, and a new sample is read at most every few seconds
// (reading the processor table costs about as much as a small solve).
struct shared_freq_sample {
    static constexpr auto refresh = std::chrono::seconds(2);

    std::mutex mutex;
    bool taken = false;
    std::chrono::steady_clock::time_point at{};
    freq_source source = freq_source::none;
    uint32_t counter = 0;
    uint32_t nominal_mhz = 0;
    double mhz = 0.0;
    bool sampled = false;

    // The caller must hold the mutex. The known source is tried first, and if it fails the search
    // starts over, so the source may change between samples. When nothing can be read, mhz keeps
    // its old value and sampled false marks it as not valid.
    void take(const char* cpu_dir, const char* cpuinfo_path) noexcept {
        sampled = false;
        if (source == freq_source::cpufreq) {
            sampled = sample_cpufreq(cpu_dir, counter, mhz);
        } else if (source == freq_source::cpuinfo) {
            sampled = sample_cpuinfo(cpuinfo_path, mhz);
        }
        if (sampled) return;
        uint32_t count = cpufreq_count(cpu_dir);
        if (count && sample_cpufreq(cpu_dir, count, mhz)) {
            source = freq_source::cpufreq;
            counter = count;
            nominal_mhz = nominal_cpufreq_mhz(cpu_dir);
            sampled = true;
        } else if (sample_cpuinfo(cpuinfo_path, mhz)) {
            source = freq_source::cpuinfo;
            counter = 0;
            nominal_mhz = 0;
            sampled = true;
        } else {
            source = freq_source::none;
        }
    }
};

shared_freq_sample& machine_freq_sample() {
    static shared_freq_sample sample;
    return sample;
}

}  // namespace

bool user_and_system_info::update_cpu_freq(const std::shared_ptr<cpu_freq_info>& info) noexcept {
    if (!info) return false;
    shared_freq_sample& shared = machine_freq_sample();
    freq_source source;
    uint32_t counter;
    uint32_t nominal;
    double mhz;
    {
        // Held while the files are read, so threads that arrive together wait for one reading
        // instead of each making their own. The values are copied out, and info is changed after
        // the lock is released.
        std::lock_guard<std::mutex> guard(shared.mutex);
        const auto now = std::chrono::steady_clock::now();
        // With calls at 0, 1.5 and 2.1 seconds, the second reuses the first sample and the third
        // reads again. A failed reading is kept just as long, because taken and at are set either
        // way.
        if (!shared.taken || now - shared.at >= shared_freq_sample::refresh) {
            shared.take("/sys/devices/system/cpu", "/proc/cpuinfo");
            shared.taken = true;
            shared.at = now;
        }
        if (!shared.sampled) {
            // An info that already has a source keeps it through a failed sample, together with
            // its recorded range.
            if (!info->ready || info->query == freq_source::none) info->close_query();
            return false;
        }
        source = shared.source;
        counter = shared.counter;
        nominal = shared.nominal_mhz;
        mhz = shared.mhz;
    }
    cpu_freq_info& f = *info;
    // As in update_cpu_freq_from, the first call for an info takes over the source without
    // recording the frequency.
    if (!f.ready || f.query == freq_source::none) {
        f.query = source;
        f.counter = counter;
        f.nominal_mhz = nominal;
        f.ready = true;
        return true;
    }
    double low = f.min_freq.load(std::memory_order_relaxed);
    // The same 1.0 marker applies: a minimum of 1.0 followed by readings of 2400, 1800 and 3100
    // ends at 1800.
    if (low > mhz || low == 1.0) f.min_freq.store(mhz, std::memory_order_relaxed);
    if (mhz > f.max_freq.load(std::memory_order_relaxed)) f.max_freq.store(mhz, std::memory_order_relaxed);
    return true;
}

}  // namespace bh
