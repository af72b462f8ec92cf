// Dense vector dot product and in-place sum on 10^6 items, next to plain loops
// over std::vector.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "math/dense_vector.h"

namespace {

// Times a dot product and an in-place sum, each once through vec_t and once as a hand-written loop
// over std::vector, for double and for float. The two fill helpers give both containers the same
// values, so that a pair differs in container and loop alone. Filling stays outside the timed
// loop, and the item rate comes from iterations times item_count.
constexpr size_t item_count = 1000000;

template <typename T>
bh::math::vec_t<T> filled(T start) {
    bh::math::vec_t<T> v(item_count);
    // The values repeat every 1000 items: from start 1, item 999 holds 1.999 and item 1000 holds 1
    // again. plain() needs the same formula.
    for (size_t i = 0; i < item_count; ++i) v[i] = start + static_cast<T>(i % 1000) * T(0.001);
    return v;
}

template <typename T>
std::vector<T> plain(T start) {
    std::vector<T> v(item_count);
    for (size_t i = 0; i < item_count; ++i) v[i] = start + static_cast<T>(i % 1000) * T(0.001);
    return v;
}

template <typename T>
void dense_dot(benchmark::State& state) {
    const auto a = filled<T>(1);
    const auto b = filled<T>(2);
    for (auto _ : state) benchmark::DoNotOptimize(a.dot(b));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * item_count));
}

template <typename T>
void plain_dot(benchmark::State& state) {
    const auto a = plain<T>(1);
    const auto b = plain<T>(2);
    for (auto _ : state) {
        T s = T(0);
        for (size_t i = 0; i < item_count; ++i) s += a[i] * b[i];
        // Without this use of s the compiler could drop the loop.
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * item_count));
}

template <typename T>
void dense_add(benchmark::State& state) {
    // Not const: the sums pile up over the iterations, by at most 0.999 per item and pass.
    auto a = filled<T>(1);
    const auto b = filled<T>(0);
    for (auto _ : state) {
        a.add(b);
        benchmark::DoNotOptimize(a.get_data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * item_count));
}

template <typename T>
void plain_add(benchmark::State& state) {
    auto a = plain<T>(1);
    const auto b = plain<T>(0);
    for (auto _ : state) {
        for (size_t i = 0; i < item_count; ++i) a[i] += b[i];
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * item_count));
}

BENCHMARK(dense_dot<double>);
BENCHMARK(plain_dot<double>);
BENCHMARK(dense_dot<float>);
BENCHMARK(plain_dot<float>);
BENCHMARK(dense_add<double>);
BENCHMARK(plain_add<double>);
BENCHMARK(dense_add<float>);
BENCHMARK(plain_add<float>);

}  // namespace

BENCHMARK_MAIN();
