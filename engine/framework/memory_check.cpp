#include "framework/memory_check.h"

#include <link.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>


namespace bh::sys {

namespace {

// Kept free of any reservation: the larger of this and 1/16 of the room.
constexpr uint64_t min_margin = uint64_t{64} << 20;
// How long one read of /proc/meminfo answers.
constexpr auto meminfo_life = std::chrono::milliseconds(200);

constexpr std::size_t ceiling_unread = ~std::size_t{0};

std::atomic<std::size_t> ceiling_{ceiling_unread};

std::size_t ceiling_from_env() noexcept {
    const char* text = std::getenv("TESMIRE_MEMORY_CEILING");
    if (!text || !*text) return 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return 0;
    return static_cast<std::size_t>(value);
}

std::size_t current_ceiling() noexcept {
    std::size_t c = ceiling_.load(std::memory_order_relaxed);
    if (c != ceiling_unread) return c;
    std::size_t from_env = ceiling_from_env();
    // A concurrent set_reserve_ceiling wins over the environment.
    ceiling_.compare_exchange_strong(c, from_env, std::memory_order_relaxed);
    return ceiling_.load(std::memory_order_relaxed);
}

// MemAvailable plus SwapFree in bytes; false when the file cannot be read.
bool read_meminfo(uint64_t& room) noexcept {
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return false;
    char line[256];
    uint64_t avail = 0, swap_free = 0;
    bool have_avail = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::strncmp(line, "MemAvailable:", 13) == 0 && std::sscanf(line + 13, "%llu", &kb) == 1) {
            avail = kb * 1024;
            have_avail = true;
        } else if (std::strncmp(line, "SwapFree:", 9) == 0 && std::sscanf(line + 9, "%llu", &kb) == 1) {
            swap_free = kb * 1024;
        }
    }
    std::fclose(f);
    if (!have_avail) return false;
    room = avail + swap_free;
    return true;
}

// Virtual size and data size of this process in bytes (from /proc/self/statm).
bool read_statm(uint64_t& vm_bytes, uint64_t& data_bytes) noexcept {
    FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f) return false;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    int n = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data);
    std::fclose(f);
    if (n != 6) return false;
    long page = ::sysconf(_SC_PAGESIZE);
    uint64_t page_bytes = page > 0 ? static_cast<uint64_t>(page) : 4096;
    vm_bytes = size * page_bytes;
    data_bytes = data * page_bytes;
    return true;
}

struct meminfo_cache {
    std::mutex lock;
    std::chrono::steady_clock::time_point read_at{};
    uint64_t room = 0;
    bool valid = false;
};

meminfo_cache& cache() noexcept {
    static meminfo_cache c;
    return c;
}

bool fits(uint64_t bytes, uint64_t room) noexcept {
    uint64_t margin = room / 16;
    if (margin < min_margin) margin = min_margin;
    return room > margin && bytes <= room - margin;
}

uint64_t room_under(const struct rlimit& lim, uint64_t used) noexcept {
    uint64_t cap = static_cast<uint64_t>(lim.rlim_cur);
    return cap > used ? cap - used : 0;
}

}  // namespace

bool can_reserve(std::size_t bytes) noexcept {
    std::size_t ceiling = current_ceiling();
    if (ceiling != 0 && bytes > ceiling) return false;
    if (bytes < small_request_bytes) return true;

    // Resource limits change rarely but cheaply: read them on each large request.
    struct rlimit as_lim = {};
    struct rlimit data_lim = {};
    bool as_set = ::getrlimit(RLIMIT_AS, &as_lim) == 0 && as_lim.rlim_cur != RLIM_INFINITY;
    bool data_set = ::getrlimit(RLIMIT_DATA, &data_lim) == 0 && data_lim.rlim_cur != RLIM_INFINITY;
    if (as_set || data_set) {
        uint64_t vm = 0, data = 0;
        if (read_statm(vm, data)) {
            if (as_set && !fits(bytes, room_under(as_lim, vm))) return false;
            if (data_set && !fits(bytes, room_under(data_lim, data))) return false;
        }
    }

    meminfo_cache& c = cache();
    uint64_t room = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        auto now = std::chrono::steady_clock::now();
        if (!c.valid || now - c.read_at >= meminfo_life) {
            uint64_t fresh = 0;
            c.valid = read_meminfo(fresh);
            c.room = fresh;
            c.read_at = now;
        }
        if (!c.valid) return true;  // no memory facts: leave it to the allocator
        room = c.room;
    }
    return fits(bytes, room);
}

void set_reserve_ceiling(std::size_t bytes) noexcept {
    ceiling_.store(bytes == ceiling_unread ? ceiling_unread - 1 : bytes, std::memory_order_relaxed);
}

std::size_t reserve_ceiling() noexcept {
    return current_ceiling();
}

namespace {

// The loaded object whose code holds `address`, and whether the calling
// thread has its thread-local block: a block in the static area exists from
// the thread's start, one of the dynamic kind only after the thread's first
// access (which allocates it, and ends the process when it cannot).
struct block_probe {
    uintptr_t address;
    bool found = false;
    bool present = false;
    std::size_t bytes = 0;
};

int probe_object(dl_phdr_info* info, size_t, void* data) noexcept {
    block_probe& p = *static_cast<block_probe*>(data);
    bool holds = false;
    std::size_t tls = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        const uintptr_t begin = info->dlpi_addr + h.p_vaddr;
        if (h.p_type == PT_LOAD && p.address >= begin && p.address - begin < h.p_memsz) holds = true;
        if (h.p_type == PT_TLS) tls = h.p_memsz + h.p_align;
    }
    if (!holds) return 0;
    p.found = true;
    p.present = info->dlpi_tls_modid == 0 || info->dlpi_tls_data != nullptr;
    p.bytes = tls;
    return 1;
}

}  // namespace

bool prepare_thread_locals() noexcept {
    // In the static block, as all of the engine's: reading it allocates nothing.
    thread_local bool ready = false;
    if (ready) return true;
    // The C++ runtime's block (exceptions in flight): the module's load puts
    // it in the static area when the loader has room there.
    block_probe runtime{reinterpret_cast<uintptr_t>(&std::uncaught_exceptions)};
    dl_iterate_phdr(probe_object, &runtime);
    if (!runtime.found || runtime.present) {
        ready = true;
        return true;
    }
    // A dynamic block: taken by the first use right after a trial of its size
    // has given its room back. Another thread can take that room between the
    // two, so this only narrows the failure, where the loader left no choice
    // (the block was in use before the module was loaded, or the static area
    // was full).
    void* trial = std::malloc(runtime.bytes + 4096);
    if (!trial) return false;
    std::free(trial);
    static_cast<void>(std::uncaught_exceptions());
    ready = true;
    return true;
}

}  // namespace bh::sys
