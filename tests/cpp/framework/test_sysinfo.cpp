/*
 * Compares what bh::user_and_system_info and the bh::detail helpers report with direct system
 * calls, /proc, changed environment variables and files written for the purpose. Helpers that take
 * paths read files in a temp_folder, so their expected results are fixed; calls about the real
 * machine are checked by comparison or by the form of the result. The peak-memory checks place
 * each reading next to VmHWM read by status_hwm_kb, and child processes send both figures back
 * through a pipe to read_child_report. The binary also has a second role: with one environment
 * variable set, a static initialiser prints those figures and exits before main, which lets a test
 * exec its own program.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/log_manager.h"
#include "framework/sysinfo.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;
using info = bh::user_and_system_info;
using bh::testing::any_ends_with;
using bh::testing::log_capture;

// A pid far above any kernel pid limit, so no process has it.
constexpr uint32_t missing_pid = 0x7FFFFFF0u;

// A fresh folder removed at the end of the test.
class temp_folder {
public:
    // mkdtemp replaces the X characters in place, so the pattern is copied to a writable buffer
    // with its own terminating zero. If it fails, path_ stays empty.
    temp_folder() {
        std::string pattern = (fs::temp_directory_path() / "sysinfo_test_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        if (made) path_ = made;
    }
    // An empty path_ means no folder was made, so nothing is removed. The error_code overload
    // reports a failed removal through ec, since an exception must not leave a destructor.
    ~temp_folder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Parent folders are created first because ofstream does not make them. An existing file is
// replaced, which is how the frequency tests change a sample, and the temporary stream closes at
// the end of the statement, so the text is written out before the caller goes on.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Restores environment variables at the end of the scope.
class env_scope {
public:
    // Values are copied into strings because a later setenv or unsetenv may invalidate the pointer
    // from getenv. Names missing from this list are not restored, so it must cover every variable
    // the scope changes.
    explicit env_scope(std::vector<std::string> names) {
        for (auto& n : names) {
            const char* v = std::getenv(n.c_str());
            saved_.push_back({n, v != nullptr, v ? v : ""});
        }
    }
    ~env_scope() {
        for (auto& s : saved_) {
            if (s.had) setenv(s.name.c_str(), s.value.c_str(), 1);
            else unsetenv(s.name.c_str());
        }
    }
    // A null value removes the variable while "" sets it to empty, so a test can tell the two
    // states apart.
    static void set(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }

private:
    struct saved {
        std::string name;
        // Separates a variable that was unset from one set to an empty string; both have an empty
        // value, but the first must be removed again.
        bool had;
        std::string value;
    };
    std::vector<saved> saved_;
};

// VmHWM of this process in KiB, read without allocating (fit for a forked child).
uint64_t status_hwm_kb() {
    char buf[8192];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // One byte is held back for the terminating zero that strstr and strtoull need.
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    const char* line = std::strstr(buf, "VmHWM:");
    // The offset 6 steps over "VmHWM:". strtoull then skips the blanks and stops at the unit, so
    // "VmHWM:   5120 kB" gives 5120. A missing line gives 0, the same as a failed read.
    return line ? std::strtoull(line + 6, nullptr, 10) : 0;
}

// Started with this variable set, the test binary only prints "<peak KiB>
// <VmHWM KiB read just before>" and leaves: the exec case of PeakMemoryOfThisImageOnly.
constexpr const char* peak_report_variable = "SYSINFO_PEAK_REPORT";
// Runs during static initialisation, before main and the test runner. In a normal run the variable
// is unset and the value is false; with it set, the lambda ends the process and never returns.
const bool peak_report_only = [] {
    if (!std::getenv(peak_report_variable)) return false;
    // The result is dropped: any first-call work is done before VmHWM is read, and the second call
    // supplies the reported figure.
    bh::user_and_system_info::get_app_ram_size();
    const uint64_t hwm = status_hwm_kb();
    // The call returns bytes and VmHWM is in KiB, hence the division.
    const uint64_t peak = bh::user_and_system_info::get_app_ram_size() / 1024;
    std::printf("%llu %llu\n", static_cast<unsigned long long>(peak), static_cast<unsigned long long>(hwm));
    // _exit does not flush stdio buffers, so without this the line would be lost when stdout is a
    // pipe.
    std::fflush(stdout);
    _exit(0);
}();

// Reads "<peak> <VmHWM just before>" from a child's pipe and reaps the child.
bool read_child_report(int fd, pid_t child, uint64_t& peak_kb, uint64_t& hwm_kb) {
    char buf[128];
    size_t have = 0;
    // A pipe may deliver the line in pieces, so reading goes on until end of file or a full
    // buffer. End of file comes once every write end is closed, so the caller must close its own
    // copy before calling this.
    for (ssize_t n; have < sizeof buf - 1 && (n = read(fd, buf + have, sizeof buf - 1 - have)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        have += static_cast<size_t>(n);
    }
    buf[have] = '\0';
    close(fd);
    int status = 0;
    // The child is reaped before its output is judged, so a bad report leaves no zombie behind.
    waitpid(child, &status, 0);
    unsigned long long p = 0, h = 0;
    // Both a zero exit status and two parsed numbers are required; otherwise the output arguments
    // keep their old values. The children exit with 3, 4 or 5 when their mmap, execve or write
    // fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(buf, "%llu %llu", &p, &h) != 2) return false;
    peak_kb = p;
    hwm_kb = h;
    return true;
}

struct utsname make_names(const char* machine, const char* release, const char* version) {
    // The fields start zeroed and each copy stops one byte short, so even a truncated name stays
    // terminated.
    struct utsname u {};
    std::strncpy(u.machine, machine, sizeof u.machine - 1);
    std::strncpy(u.release, release, sizeof u.release - 1);
    std::strncpy(u.version, version, sizeof u.version - 1);
    return u;
}

TEST(SysInfoOsText, FromOsReleaseAndKernelNames) {
    temp_folder tmp;
    struct os_case {
        const char* os_release;
        const char* machine;
        const char* release;
        const char* version;
        const char* expected;
    };
    // The expected version is the first two numbers of the kernel release, and the build is the
    // whole release plus the number after '#'. In the first case "6.1.0-18-amd64" and "#1 SMP ..."
    // give version 6.1 and build 6.1.0-18-amd64.1; with no '#' number, as in the last case, the
    // build ends in "UBR".
    const os_case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", "x86_64",
         "6.1.0-18-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1",
         "Debian GNU/Linux 12 (bookworm) (x86_64), release: 12, version: 6.1, build: 6.1.0-18-amd64.1"},
        // Unquoted and single-quoted values, an escaped quote, no final line feed.
        {"PRETTY_NAME='Plain OS'\nVERSION_ID=3.19.1", "aarch64", "5.15.7", "#42-Ubuntu SMP",
         "Plain OS (aarch64), release: 3.19.1, version: 5.15, build: 5.15.7.42"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "x86_64", "6.8.0", "#7",
         "Say \"hi\" (x86_64), release: _, version: 6.8, build: 6.8.0.7"},
        // Missing values keep their names; a release without a minor number stays whole.
        {"VERSION_ID=\"\"\nID=none\n", "x86_64", "6-custom", "SMP", "PRETTY_NAME (x86_64), release: _, version: "
                                                                   "6-custom, build: 6-custom.UBR"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        fs::path file = tmp.path() / ("os-release-" + std::to_string(i++));
        write_file(file, c.os_release);
        EXPECT_EQ(bh::detail::make_os_text(file.c_str(), make_names(c.machine, c.release, c.version)), c.expected);
    }
    // A file that does not exist gives the same placeholders as absent keys, while the kernel
    // names still supply version 6.1 and build 6.1.2.3.
    EXPECT_EQ(bh::detail::make_os_text((tmp.path() / "none").c_str(), make_names("x86_64", "6.1.2", "#3")),
              "PRETTY_NAME (x86_64), release: _, version: 6.1, build: 6.1.2.3");
}

TEST(SysInfoOsText, ThisMachine) {
    std::string os, lan, computer;
    ASSERT_TRUE(info::get_os_version(os, lan, computer));
    // The values differ between machines, so only the layout of the text is matched.
    EXPECT_TRUE(std::regex_match(os, std::regex(R"(.+ \(.+\), release: .+, version: .+, build: .+\..+)"))) << os;
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(computer, u.nodename);
    // Linux uses "(none)" for a domain name that was never set; that marker must not be passed on.
    EXPECT_NE(lan, "(none)");
}

TEST(SysInfo, NoRegistry) {
    std::string text = "kept";
    // Starts away from zero, so the check below shows that the failed call cleared it.
    uint64_t number = 805;
    EXPECT_FALSE(info::read_registry_value(4, "SOFTWARE\\Key", "Value", text, number));
    EXPECT_EQ(number, 0u);
}

TEST(SysInfo, CommonDataFolder) {
    env_scope keep({"ALLUSERSPROFILE", "XDG_DATA_HOME", "HOME"});
    struct folder_case {
        const char* all_users;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // The rows fix the order of choice: ALLUSERSPROFILE, then XDG_DATA_HOME, then .local/share
    // under HOME, then /tmp. The third row shows that an empty variable counts as unset, and every
    // result ends with a slash.
    const folder_case cases[] = {
        {"/srv/shared", "/x", "/h", "/srv/shared/drevana/"},
        {nullptr, "/x/data", "/h", "/x/data/drevana/"},
        {"", "", "/home/u", "/home/u/.local/share/drevana/"},
        {nullptr, nullptr, nullptr, "/tmp/drevana/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        env_scope::set("ALLUSERSPROFILE", c.all_users);
        env_scope::set("XDG_DATA_HOME", c.xdg);
        env_scope::set("HOME", c.home);
        EXPECT_EQ(info::get_common_data_folder(), c.expected);
    }
}

TEST(SysInfo, UserDomainAndNames) {
    struct passwd* pw = getpwuid(geteuid());
    // A user id without a passwd entry, common in containers, leaves no name to compare with.
    if (!pw) GTEST_SKIP() << "no account entry for this user";
    // The zeroed array and the shortened length keep the name terminated, since gethostname need
    // not terminate a truncated one.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);

    std::string user = "x", domain = "y";
    ASSERT_TRUE(info::get_user_and_domain(user, domain));
    EXPECT_EQ(user, pw->pw_name);
    EXPECT_EQ(domain, host);

    std::string sam;
    EXPECT_TRUE(info::get_user_name_ex(bh::name_format::sam_compatible, sam));
    EXPECT_EQ(sam, std::string(host) + "\\" + pw->pw_name);
    // The starting "x" shows that the failing call still writes its output, replacing it with ".".
    std::string dn = "x";
    EXPECT_FALSE(info::get_user_name_ex(bh::name_format::fully_qualified_dn, dn));
    EXPECT_EQ(dn, ".");

    std::string names;
    EXPECT_TRUE(info::get_user_names(names));
    EXPECT_EQ(names, sam + ":: .");
}

TEST(SysInfo, ThreadIdIsTheKernelId) {
    uint64_t main_id = info::get_cur_thread_id();
    EXPECT_EQ(main_id, static_cast<uint64_t>(gettid()));
    uint64_t other = 0;
    std::thread t([&] { other = info::get_cur_thread_id(); });
    // Joining first makes the write to other visible here and ends the data race that reading it
    // earlier would be.
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, main_id);
}

TEST(SysInfoProcess, ParentAndProgramOfThisProcess) {
    uint32_t self = static_cast<uint32_t>(getpid());
    EXPECT_EQ(info::get_parent_process_id(self), static_cast<uint32_t>(getppid()));

    std::string path;
    ASSERT_TRUE(info::get_process_name(self, path));
    // canonical resolves the link, so the reported path must name the executable itself and not
    // /proc/self/exe.
    EXPECT_EQ(fs::path(path), fs::canonical("/proc/self/exe"));
    // Ties the test to the name of the built program; renaming that target means changing this
    // line.
    EXPECT_EQ(fs::path(path).filename(), "test_framework");
}

TEST(SysInfoProcess, ParentOfAnotherProcess) {
    // A child reports this process as its parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps the child alive while the parent queries it; the SIGKILL below ends the wait.
        pause();
        _exit(0);
    }
    EXPECT_EQ(info::get_parent_process_id(static_cast<uint32_t>(child)), static_cast<uint32_t>(getpid()));
    // A forked child stays in its parent's session, so getsid(0) here gives the expected value.
    // These checks are EXPECT, not ASSERT, so a failure still reaches the kill and waitpid.
    EXPECT_EQ(info::get_session_id(static_cast<uint32_t>(child)), static_cast<uint32_t>(getsid(0)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(SysInfoProcess, MissingProcessesAndTheirLogs) {
    log_capture log;
    // 4294967295 is 2^32 - 1, the failure result for process and session ids alike; pid 0 gives it
    // too.
    EXPECT_EQ(info::get_parent_process_id(missing_pid), 4294967295u);
    EXPECT_EQ(info::get_parent_process_id(0), 4294967295u);

    std::string path = "x";
    EXPECT_FALSE(info::get_process_name(0, path));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(info::get_process_name(4294967295u, path));
    // Process ids 0 and 4294967295 are refused without a log line. This must come before the
    // missing_pid query, which does log to the same capture.
    EXPECT_TRUE(log.lines().empty());

    EXPECT_FALSE(info::get_process_name(missing_pid, path));
    EXPECT_TRUE(path.empty());
    // 2147483632 is missing_pid in decimal. The name lookup fails with ENOENT (2), while the
    // session query below fails with ESRCH (3).
    EXPECT_TRUE(
        any_ends_with(log.lines(), "Cannot open process. ProcessID = 2147483632. Error = 2 (No such file or directory)"));

    EXPECT_EQ(info::get_session_id(missing_pid), 4294967295u);
    EXPECT_TRUE(any_ends_with(log.lines(), "Invalid session id!  Process_id = 2147483632. Error: 3 (No such process)"));
    for (const auto& t : log.lines()) EXPECT_NE(t.find("[core]"), std::string::npos) << t;
}

TEST(SysInfo, SessionOfThisProcess) {
    EXPECT_EQ(info::get_session_id(static_cast<uint32_t>(getpid())), static_cast<uint32_t>(getsid(0)));
    log_capture log;
    uint32_t console = info::get_cur_console_session_id();
    // Whether a console session exists depends on the machine, so both outcomes pass: the failure
    // value together with its log line, or an id above 0.
    if (console == 4294967295u) EXPECT_TRUE(any_ends_with(log.lines(), "Getting Session ID failed!"));
    else EXPECT_GT(console, 0u);
}

TEST(SysInfo, HostName) {
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string name;
    ASSERT_TRUE(info::get_host_name(name));
    // The canonical name starts with the host name or replaces it.
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('\n'), std::string::npos);
}

TEST(SysInfo, SystemErrorText) {
    EXPECT_EQ(info::get_system_error_text(ENOENT), "No such file or directory");
    EXPECT_EQ(info::get_system_error_text(EACCES), "Permission denied");
    EXPECT_EQ(info::get_system_error_text(999999), "");
    // This code has its top bit set and is negative as a 32-bit int; like the unknown 999999 it
    // gives an empty text.
    EXPECT_EQ(info::get_system_error_text(0x80000001u), "");
}

TEST(SysInfo, MemoryOfThisProcess) {
    // The current size is read before the peak: growth between the calls can then only raise the
    // second figure, and peak >= current holds.
    uint64_t current = info::get_app_ram_size(false);
    uint64_t peak = info::get_app_ram_size(true);
    EXPECT_GT(current, 0u);
    EXPECT_GE(peak, current);
    EXPECT_EQ(current % 1024, 0u);

    // Touching 64 MiB raises the current size, and the peak is never below it.
    constexpr size_t block = size_t(64) << 20;
    std::unique_ptr<char[]> mem(new char[block]);
    // new char[] leaves the block unwritten, and a page becomes resident when it is touched. One
    // write per 4096 bytes, 16384 in all, brings in the 64 MiB.
    for (size_t i = 0; i < block; i += 4096) mem[i] = static_cast<char>(i);
    volatile char sink = mem[block - 4096];
    (void)sink;
    const uint64_t grown = info::get_app_ram_size(false);
    // Asks for half the block, 32 MiB, leaving room for other pages given back in the meantime.
    EXPECT_GE(grown, current + block / 2);
    EXPECT_GE(info::get_app_ram_size(), grown);
}

TEST(SysInfo, PeakMemoryOfThisImageOnly) {
    // The peak always lies between VmHWM read just before and just after
    // (the kernel's per-CPU resident counts may put it a little above).
    constexpr uint64_t slack_kb = 4096;
    // Each block is freed before the next is made, but VmHWM never falls within one process image,
    // so the three growing sizes check successively higher peaks.
    for (size_t mib : {8, 24, 48}) {
        std::unique_ptr<char[]> mem(new char[mib << 20]);
        for (size_t i = 0; i < (mib << 20); i += 4096) mem[i] = static_cast<char>(i);
        const uint64_t before = status_hwm_kb();
        const uint64_t peak = info::get_app_ram_size() / 1024;
        const uint64_t after = status_hwm_kb();
        EXPECT_GE(peak, before) << mib;
        EXPECT_LE(peak, after + slack_kb) << mib;
    }

    // A program started by exec from a large process reports its own peak,
    // not the larger one the exec carries over from the process it replaced.
    constexpr size_t big = size_t(256) << 20;
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string variable = std::string(peak_report_variable) + "=1";
    // The argument and environment arrays are built before the fork, so the child need not
    // allocate. The environment holds just the report variable, which sends the new image into the
    // peak_report_only branch.
    char* child_argv[] = {self.data(), nullptr};
    char* child_env[] = {variable.data(), nullptr};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* mem = mmap(nullptr, big, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) _exit(3);
        // Makes the process about to be replaced hold 256 MiB, so a peak carried over the exec
        // would stand out clearly.
        for (size_t i = 0; i < big; i += 4096) static_cast<char*>(mem)[i] = 1;
        // The report is printed to stdout, so the pipe takes its place. Both original descriptors
        // are closed, leaving stdout as the child's one write end.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execve(child_argv[0], child_argv, child_env);
        // Reached only if execve fails, as it does not return on success.
        _exit(4);
    }
    // With this copy left open, read_child_report would wait for an end of file that never comes.
    close(out[1]);
    uint64_t peak = 0, hwm = 0;
    ASSERT_TRUE(read_child_report(out[0], child, peak, hwm));
    EXPECT_GT(hwm, 0u);
    // big / 1024 is 262144 KiB. A lower VmHWM confirms that the kernel started a fresh count for
    // the new image, so the peak bounds below mean something.
    EXPECT_LT(hwm, big / 1024);
    EXPECT_GE(peak, hwm);
    EXPECT_LE(peak, hwm + slack_kb);

    // A forked child reports its own peak, not its parent's, even after the
    // parent has grown past it.
    info::get_app_ram_size();
    info::get_app_ram_size();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(out), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without closing its own write end, the child could never see end of file on this pipe if
        // the parent went away without sending the byte.
        close(go[1]);
        close(out[0]);
        char c;
        // Blocks until the parent has grown and sent its byte; only an interrupted read is
        // repeated.
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        const uint64_t child_hwm = status_hwm_kb();
        const uint64_t child_peak = info::get_app_ram_size() / 1024;
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%llu %llu\n", static_cast<unsigned long long>(child_peak),
                                    static_cast<unsigned long long>(child_hwm));
        const bool written = write(out[1], line, static_cast<size_t>(n)) == n;
        // _exit keeps the child from running the remaining tests or the parent's exit handlers.
        _exit(written ? 0 : 5);
    }
    close(go[0]);
    close(out[1]);
    // Mapped after the fork, so these pages belong to the parent alone and cannot count towards
    // the child.
    void* grown = mmap(nullptr, big, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(grown, MAP_FAILED);
    for (size_t i = 0; i < big; i += 4096) static_cast<char*>(grown)[i] = 1;
    EXPECT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    const bool reported = read_child_report(out[0], child, peak, hwm);
    // Unmapped before the assertion, which would leave the function on failure. The parent's peak
    // stays high, so the last comparison still holds.
    munmap(grown, big);
    ASSERT_TRUE(reported);
    EXPECT_GE(peak, hwm);
    EXPECT_LE(peak, hwm + slack_kb);
    // The child must be at least 131072 KiB (128 MiB) below the parent's peak. That peak includes
    // the 256 MiB just touched, so the unsigned subtraction does not wrap.
    EXPECT_LT(peak, info::get_app_ram_size() / 1024 - big / 1024 / 2);
}

TEST(SysInfo, PeakMemoryWhenItsDescriptorIsTaken) {
    // Whatever descriptor the peak reading keeps open may be closed and its
    // number reused by a host; the reading then finds its source again.
    // First grow past any peak carried over from the process that started
    // this one (ctest, say), so the kept descriptor is in use.
    struct rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    // Linux gives ru_maxrss in KiB and keeps it across exec; the shift by 10 makes it bytes. With
    // 20480 KiB, the mapping is 20 MiB + 16 MiB = 36 MiB, more than the old peak by itself.
    const size_t grow = (static_cast<size_t>(usage.ru_maxrss) << 10) + (size_t(16) << 20);
    void* mem = mmap(nullptr, grow, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    for (size_t i = 0; i < grow; i += 4096) static_cast<volatile char*>(mem)[i] = 1;
    info::get_app_ram_size();
    info::get_app_ram_size();
    munmap(mem, grow);
    int kept = -1;
    // Finds the kept descriptor by its link target, whose last part is "statm". Entries whose link
    // cannot be read are skipped through ec.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.filename() == "statm") kept = std::stoi(e.path().filename().string());
    }
    ASSERT_GE(kept, 0) << "no descriptor kept open";
    temp_folder tmp;
    const fs::path other = tmp.path() / "other";
    // Laid out like statm, whose second field is the resident page count. Taken as real, 999999999
    // pages would break the upper bound below by a wide margin.
    write_file(other, "1 999999999 2 3 4 5 6\n");
    const int fd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // dup2 closes the kept descriptor and gives its number to the other file in one step.
    ASSERT_EQ(dup2(fd, kept), kept);
    close(fd);
    // Repeated so that the first reading after the swap and the later ones are all held to the
    // same bounds.
    for (int i = 0; i < 3; ++i) {
        const uint64_t before = status_hwm_kb();
        const uint64_t peak = info::get_app_ram_size() / 1024;
        EXPECT_GE(peak, before);
        EXPECT_LE(peak, status_hwm_kb() + 4096);
    }
    close(kept);
}

TEST(SysInfoCpuFreq, FromCpufreqFiles) {
    temp_folder tmp;
    fs::path cpu = tmp.path() / "cpu";
    // Frequencies are written in kHz, as cpufreq does. Calling this again for a processor replaces
    // its value for the next sample.
    auto set_khz = [&](int n, const char* khz) { write_file(cpu / ("cpu" + std::to_string(n)) / "cpufreq" / "scaling_cur_freq", khz); };
    set_khz(0, "400000\n");
    set_khz(1, "800000\n");
    write_file(cpu / "cpu0" / "cpufreq" / "base_frequency", "800000\n");
    write_file(cpu / "cpufreq" / "policy0", "");  // not a processor
    std::string no_table = (tmp.path() / "no_cpuinfo").string();

    bh::cpu_freq_info f;
    // The first call opens the source and leaves the range alone.
    ASSERT_TRUE(bh::detail::update_cpu_freq_from(f, cpu.c_str(), no_table.c_str()));
    EXPECT_TRUE(f.ready);
    EXPECT_EQ(f.query, bh::freq_source::cpufreq);
    // Two processors are counted; the cpu/cpufreq entry shares the prefix but has no number and is
    // left out.
    EXPECT_EQ(f.counter, 2u);
    EXPECT_EQ(f.nominal_mhz, 800u);
    EXPECT_EQ(f.min_freq, 1.0);
    EXPECT_EQ(f.max_freq, 1.0);

    ASSERT_TRUE(bh::detail::update_cpu_freq_from(f, cpu.c_str(), no_table.c_str()));
    // The first sample is the mean of 400 and 800 MHz. It replaces both initial values of 1.0, so
    // the placeholder does not remain as the minimum.
    EXPECT_DOUBLE_EQ(f.min_freq, 600.0);
    EXPECT_DOUBLE_EQ(f.max_freq, 600.0);

    set_khz(0, "300000");
    set_khz(1, "300000");
    ASSERT_TRUE(bh::detail::update_cpu_freq_from(f, cpu.c_str(), no_table.c_str()));
    // The mean is now 300 MHz: the minimum drops and the maximum keeps the earlier 600.
    EXPECT_DOUBLE_EQ(f.min_freq, 300.0);
    EXPECT_DOUBLE_EQ(f.max_freq, 600.0);

    set_khz(0, "2000000");
    fs::remove(cpu / "cpu1" / "cpufreq" / "scaling_cur_freq");  // an unreadable processor is left out
    ASSERT_TRUE(bh::detail::update_cpu_freq_from(f, cpu.c_str(), no_table.c_str()));
    EXPECT_DOUBLE_EQ(f.min_freq, 300.0);
    // Only cpu0 is left, so the mean is 2000 MHz; still dividing by two processors would give
    // 1000.
    EXPECT_DOUBLE_EQ(f.max_freq, 2000.0);

    // A failed sample changes nothing.
    fs::remove_all(cpu);
    EXPECT_FALSE(bh::detail::update_cpu_freq_from(f, cpu.c_str(), no_table.c_str()));
    EXPECT_DOUBLE_EQ(f.min_freq, 300.0);
    EXPECT_DOUBLE_EQ(f.max_freq, 2000.0);
    // A failed sample does not close the source; close_query does that, and the next update must
    // then search for one again.
    EXPECT_TRUE(f.ready);

    f.close_query();
    EXPECT_FALSE(f.ready);
    EXPECT_EQ(f.query, bh::freq_source::none);
    // Reopening finds no source now.
    EXPECT_FALSE(bh::detail::update_cpu_freq_from(f, cpu.c_str(), no_table.c_str()));
    EXPECT_FALSE(f.ready);
}

TEST(SysInfoCpuFreq, FromProcessorTable) {
    temp_folder tmp;
    fs::path table = tmp.path() / "cpuinfo";
    write_file(table, "processor\t: 0\nmodel name\t: Test CPU\ncpu MHz\t\t: 2400.000\n\n"
                      "processor\t: 1\ncpu MHz\t\t: 1600.500\n");
    std::string no_dir = (tmp.path() / "no_cpu_dir").string();

    bh::cpu_freq_info f;
    // With no cpufreq folder the processor table is used. It supplies no nominal frequency, so
    // nominal_mhz is 0, and this opening call again leaves the range at 1.0.
    ASSERT_TRUE(bh::detail::update_cpu_freq_from(f, no_dir.c_str(), table.c_str()));
    EXPECT_EQ(f.query, bh::freq_source::cpuinfo);
    EXPECT_EQ(f.nominal_mhz, 0u);
    EXPECT_EQ(f.max_freq, 1.0);
    ASSERT_TRUE(bh::detail::update_cpu_freq_from(f, no_dir.c_str(), table.c_str()));
    // (2400.000 + 1600.500) / 2 = 2000.25, already in MHz.
    EXPECT_DOUBLE_EQ(f.min_freq, 2000.25);
    EXPECT_DOUBLE_EQ(f.max_freq, 2000.25);

    // The table is still readable but has no "cpu MHz" line, so the sample fails and the range is
    // kept.
    write_file(table, "processor\t: 0\nmodel name\t: Test CPU\n");
    EXPECT_FALSE(bh::detail::update_cpu_freq_from(f, no_dir.c_str(), table.c_str()));
    EXPECT_DOUBLE_EQ(f.max_freq, 2000.25);
}

TEST(SysInfoCpuFreq, NoSourceAndNullRecord) {
    temp_folder tmp;
    bh::cpu_freq_info f;
    std::string none = (tmp.path() / "none").string();
    EXPECT_FALSE(bh::detail::update_cpu_freq_from(f, none.c_str(), none.c_str()));
    EXPECT_FALSE(f.ready);
    EXPECT_EQ(f.min_freq, 1.0);
    EXPECT_FALSE(info::update_cpu_freq(nullptr));
}

TEST(SysInfoCpuFreq, ThisMachine) {
    auto f = std::make_shared<bh::cpu_freq_info>();
    if (!info::update_cpu_freq(f)) GTEST_SKIP() << "no processor frequency source";
    // The first call merely opens the source; this second one takes the sample that moves the
    // range off 1.0.
    ASSERT_TRUE(info::update_cpu_freq(f));
    EXPECT_GT(f->min_freq, 1.0);
    EXPECT_GE(f->max_freq, f->min_freq);
    // Catches a value left in kHz: 2 GHz would show as 2000000.
    EXPECT_LT(f->max_freq, 100000.0);
}

TEST(SysInfo, PythonBuildVersion) {
    bh::set_python_build_version("3.9.13");
    EXPECT_EQ(bh::python_build_version, "3.9.13");
    // Passes the stored string as its own new value, which must survive unchanged.
    bh::set_python_build_version(bh::python_build_version);
    EXPECT_EQ(bh::python_build_version, "3.9.13");
    bh::set_python_build_version("");
    EXPECT_TRUE(bh::python_build_version.empty());
}

}  // namespace
