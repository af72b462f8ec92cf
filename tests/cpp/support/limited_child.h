#pragma once
// Runs a check in a forked child, so that a resource limit it sets never
// reaches the test process, and reads this process's mapped sizes.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace bh::testing {

// The child's exit code: body's bit set of failed checks, 255 when the child did not end normally.
inline int in_child(int (*body)()) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 255;
    return WEXITSTATUS(status);
}

// Virtual size (field 0) or data size (field 5) of this process in bytes.
inline uint64_t statm_bytes(int field) {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long v[6] = {};
    const int n = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    std::fclose(f);
    return n == 6 ? v[field] * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace bh::testing
