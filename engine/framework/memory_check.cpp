#include "framework/memory_check.h"

#include <link.h>
#include <pthread.h>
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

#include "framework/app_services.h"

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

// Room for every thread-local block of the loaded objects, with the loader's
// own table of them.
std::size_t thread_local_bytes() noexcept {
    std::size_t total = 4096;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& h = info->dlpi_phdr[i];
                if (h.p_type == PT_TLS) *static_cast<std::size_t*>(data) += h.p_memsz + h.p_align;
            }
            return 0;
        },
        &total);
    return total;
}

// Marks the threads that have their blocks; not a thread-local itself.
struct prepared_threads {
    pthread_key_t key{};
    bool keyed = pthread_key_create(&key, nullptr) == 0;
    std::size_t bytes = thread_local_bytes();
};

}  // namespace

bool prepare_thread_locals() noexcept {
    static prepared_threads threads;
    if (threads.keyed && pthread_getspecific(threads.key)) return true;
    // The blocks are taken right after the trial has given its room back.
    void* trial = std::malloc(threads.bytes);
    if (!trial) return false;
    std::free(trial);
    app_services* volatile own = thread_services;
    static_cast<void>(own);
    static_cast<void>(std::uncaught_exceptions());
    if (threads.keyed) static_cast<void>(pthread_setspecific(threads.key, &threads));
    return true;
}

}  // namespace bh::sys
