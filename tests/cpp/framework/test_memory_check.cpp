#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>

#include "framework/memory_check.h"
#include "support/limited_child.h"

namespace {

using bh::sys::can_reserve;
using bh::testing::in_child;
using bh::testing::statm_bytes;
using bh::sys::reserve_ceiling;
using bh::sys::set_reserve_ceiling;

constexpr std::size_t MB = std::size_t{1} << 20;
constexpr std::size_t GB = std::size_t{1} << 30;

// Restores the ceiling a test found.
class ceiling_guard {
public:
    ceiling_guard() : saved_(reserve_ceiling()) {}
    ~ceiling_guard() { set_reserve_ceiling(saved_); }

private:
    std::size_t saved_;
};

// Stands for a vector in can_grow: only the size, the capacity and the element type count.
struct fake_vector {
    using value_type = uint64_t;
    std::size_t n = 0;
    std::size_t cap = 0;
    std::size_t size() const noexcept { return n; }
    std::size_t capacity() const noexcept { return cap; }
};

TEST(MemoryCheck, WithoutCeilingSmallPassAndImpossibleFail) {
    ceiling_guard guard;
    set_reserve_ceiling(0);
    EXPECT_EQ(reserve_ceiling(), 0u);
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, MB, 3 * MB, 64 * MB})
        EXPECT_TRUE(can_reserve(bytes)) << bytes;
    // Far beyond any memory plus swap this machine could have.
    for (std::size_t bytes : {std::size_t{1} << 50, std::size_t{1} << 62, ~std::size_t{0}})
        EXPECT_FALSE(can_reserve(bytes)) << bytes;
    // A refused large request does not spoil the next answers.
    EXPECT_TRUE(can_reserve(16 * MB));
}

TEST(MemoryCheck, CeilingRefusesEveryRequestAboveIt) {
    ceiling_guard guard;
    set_reserve_ceiling(100);
    EXPECT_EQ(reserve_ceiling(), 100u);
    EXPECT_TRUE(can_reserve(100));
    EXPECT_FALSE(can_reserve(101));  // small requests too
    set_reserve_ceiling(256 * MB);
    EXPECT_TRUE(can_reserve(256 * MB));
    EXPECT_FALSE(can_reserve(256 * MB + 1));
    EXPECT_FALSE(can_reserve(2 * GB));
    set_reserve_ceiling(0);
    EXPECT_TRUE(can_reserve(256 * MB + 1));
}

TEST(MemoryCheck, GrowthAsksOnlyWhenFullAndLarge) {
    ceiling_guard guard;
    set_reserve_ceiling(32 * MB);
    const std::size_t big = bh::sys::growth_check_bytes / sizeof(uint64_t);
    struct {
        fake_vector v;
        bool expected;
    } cases[] = {
        {{0, 0}, true},              // first element
        {{10, 20}, true},            // room left
        {{big / 4, big / 4}, true},  // doubling stays under the growth threshold
        {{big, big + 1}, true},      // room left though large
        {{big, big}, false},         // doubling above the threshold and the ceiling
    };
    for (const auto& c : cases) EXPECT_EQ(bh::sys::can_grow(c.v), c.expected) << c.v.n << "/" << c.v.cap;
    set_reserve_ceiling(0);
    EXPECT_TRUE(bh::sys::can_grow(fake_vector{big, big}));
}

int limited_child(int resource) {
    set_reserve_ceiling(0);
    int failed = 0;
    if (!can_reserve(GB)) failed |= 1;  // before the limit
    struct rlimit lim {};
    ::getrlimit(resource, &lim);
    lim.rlim_cur = static_cast<rlim_t>(statm_bytes(resource == RLIMIT_AS ? 0 : 5) + 512 * MB);
    if (::setrlimit(resource, &lim) != 0) return 64;
    if (!can_reserve(256 * MB)) failed |= 2;
    if (can_reserve(GB)) failed |= 4;
    if (can_reserve(600 * MB)) failed |= 8;
    if (!can_reserve(MB)) failed |= 16;  // small requests pass unread
    return failed;
}

TEST(MemoryCheck, AddressSpaceLimitCountsWhenSet) {
    EXPECT_EQ(in_child([] { return limited_child(RLIMIT_AS); }), 0);
}

TEST(MemoryCheck, DataLimitCountsWhenSet) {
    EXPECT_EQ(in_child([] { return limited_child(RLIMIT_DATA); }), 0);
}

// Less address space left than the margin kept free: requests below the
// small size still pass (a solver's fixed first block is one), larger ones
// are refused; the ceiling still counts for small requests.
int tight_child() {
    set_reserve_ceiling(0);
    struct rlimit lim {};
    ::getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = static_cast<rlim_t>(statm_bytes(0) + 16 * MB);
    if (::setrlimit(RLIMIT_AS, &lim) != 0) return 64;
    int failed = 0;
    if (!can_reserve(bh::sys::small_request_bytes - 1)) failed |= 1;
    if (can_reserve(bh::sys::small_request_bytes)) failed |= 2;
    set_reserve_ceiling(MB);
    if (can_reserve(MB + 1)) failed |= 4;
    return failed;
}

TEST(MemoryCheck, SmallRequestsPassWhateverTheRoomLeft) { EXPECT_EQ(in_child(tight_child), 0); }

}  // namespace
