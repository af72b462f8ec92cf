#pragma once
// The engine's pseudo-random source: a 32-bit Mersenne Twister with uniform
// distributions whose mapping of engine words is fixed here, so that every
// user draws the same numbers from the same stream.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace bh {

using random_engine_type = std::mt19937;

namespace random_detail {

// Uniform index below r (r > 0): w = 32 when r - 1 < 2^32, else 64.
inline uint64_t index_below(random_engine_type& engine, uint64_t r) {
    if (r - 1 < (uint64_t(1) << 32)) {
        const uint64_t threshold = ((uint64_t(1) << 32) - r) % r;
        uint64_t m = uint64_t(uint32_t(engine())) * r;
        while (uint32_t(m) < threshold) m = uint64_t(uint32_t(engine())) * r;
        return m >> 32;
    }
    const uint64_t threshold = (0 - r) % r;
    auto word = [&engine] {
        const uint64_t high = uint32_t(engine());
        return (high << 32) | uint32_t(engine());
    };
    unsigned __int128 m = static_cast<unsigned __int128>(word()) * r;
    while (uint64_t(m) < threshold) m = static_cast<unsigned __int128>(word()) * r;
    return uint64_t(m >> 64);
}

}  // namespace random_detail

// Uniform signed 32-bit integers in [a, b].
class uniform_int32 {
public:
    uniform_int32() = default;
    uniform_int32(int32_t a, int32_t b) noexcept : a_(a), b_(b) {}

    int32_t a() const noexcept { return a_; }
    int32_t b() const noexcept { return b_; }
    void set_range(int32_t a, int32_t b) noexcept { a_ = a; b_ = b; }

    int32_t operator()(random_engine_type& engine) const { return draw(engine, a_, b_); }
    int32_t operator()(random_engine_type& engine, int32_t a, int32_t b) const { return draw(engine, a, b); }

    static int32_t draw(random_engine_type& engine, int32_t a, int32_t b) {
        const uint32_t r = uint32_t(b) - uint32_t(a) + 1u;
        uint32_t x;
        if (r == 0) {
            x = uint32_t(engine());
        } else {
            uint64_t m = uint64_t(uint32_t(engine())) * r;
            if (uint32_t(m) < r) {
                const uint32_t t = (0u - r) % r;
                while (uint32_t(m) < t) m = uint64_t(uint32_t(engine())) * r;
            }
            x = uint32_t(m >> 32);
        }
        return int32_t(uint32_t(a) + x);
    }

private:
    int32_t a_ = INT32_MIN;
    int32_t b_ = INT32_MAX;
};

// Uniform signed 64-bit integers in [a, b].
class uniform_int64 {
public:
    uniform_int64() = default;
    uniform_int64(int64_t a, int64_t b) noexcept : a_(a), b_(b) {}

    int64_t a() const noexcept { return a_; }
    int64_t b() const noexcept { return b_; }
    void set_range(int64_t a, int64_t b) noexcept { a_ = a; b_ = b; }

    int64_t operator()(random_engine_type& engine) const { return draw(engine, a_, b_); }
    int64_t operator()(random_engine_type& engine, int64_t a, int64_t b) const { return draw(engine, a, b); }

    static int64_t draw(random_engine_type& engine, int64_t a, int64_t b) {
        const uint64_t r = uint64_t(b) - uint64_t(a) + 1u;
        uint64_t x;
        if (r == 0) {
            const uint64_t high = uint32_t(engine());
            x = (high << 32) | uint32_t(engine());
        } else {
            x = random_detail::index_below(engine, r);
        }
        return int64_t(uint64_t(a) + x);
    }

private:
    int64_t a_ = INT64_MIN;
    int64_t b_ = INT64_MAX;
};

// Uniform doubles in [a, b); every draw takes two engine words.
class uniform_real {
public:
    uniform_real() = default;
    uniform_real(double a, double b) noexcept : a_(a), b_(b) {}

    double a() const noexcept { return a_; }
    double b() const noexcept { return b_; }
    void set_range(double a, double b) noexcept { a_ = a; b_ = b; }

    double operator()(random_engine_type& engine) const { return draw(engine, a_, b_); }
    double operator()(random_engine_type& engine, double a, double b) const { return draw(engine, a, b); }

    // A number in [0, 1) with 53 random bits: the second word gives the high
    // 32 bits, the top 21 bits of the first word the low ones.
    static double canonical(random_engine_type& engine) {
        const uint64_t u1 = uint32_t(engine());
        const uint64_t u2 = uint32_t(engine());
        return double((u2 << 21) + (u1 >> 11)) * 0x1.0p-53;
    }
    static double draw(random_engine_type& engine, double a, double b) { return (b - a) * canonical(engine) + a; }

private:
    double a_ = 0.0;
    double b_ = 1.0;
};

class random_generator_impl {
public:
    // Seeded from the wall clock's microseconds since 1970.
    random_generator_impl();
    // Seeded as if constructed when the clock's low 32 bits read time_seed.
    explicit random_generator_impl(uint32_t time_seed);

    // Draws a uniform index below n (n > 0); the rule of the standard shuffle below.
    uint64_t index_below(uint64_t n) { return random_detail::index_below(engine, n); }

    // Index drawn in proportion to the weights; 0 for an empty list or all
    // weights 0. Allocates nothing.
    size_t get_index_by_weights(const std::vector<uint32_t>& weights);

    // Fisher-Yates from the last position down, one index per position.
    template <typename RandomIt>
    void shuffle(RandomIt first, RandomIt last) {
        const auto n = static_cast<uint64_t>(std::distance(first, last));
        for (uint64_t i = n; i > 1; --i) {
            const uint64_t j = index_below(i);
            using std::swap;
            swap(first[static_cast<std::ptrdiff_t>(i - 1)], first[static_cast<std::ptrdiff_t>(j)]);
        }
    }

    random_engine_type engine;
    uniform_int32 bit{0, 1};
    uniform_int32 int32;
    uniform_int64 int64;
    uniform_real real;

private:
    void seed_from(uint32_t time_seed);
};

}  // namespace bh
