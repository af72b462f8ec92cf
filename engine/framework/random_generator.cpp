#include "framework/random_generator.h"

#include "framework/clock.h"

namespace bh {

random_generator_impl::random_generator_impl() { seed_from(static_cast<uint32_t>(wall_now_us())); }

random_generator_impl::random_generator_impl(uint32_t time_seed) { seed_from(time_seed); }

void random_generator_impl::seed_from(uint32_t time_seed) {
    engine.seed(time_seed);
    // One full-range draw (the word with its top bit inverted) seeds the engine again.
    const int32_t first = int32(engine);
    engine.seed(static_cast<uint32_t>(first));
}

size_t random_generator_impl::get_index_by_weights(const std::vector<uint32_t>& weights) {
    static const uint32_t single_weight = 1;
    const uint32_t* w = weights.empty() ? &single_weight : weights.data();
    const size_t n = weights.empty() ? 1 : weights.size();

    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(w[i]);
    const double c = uniform_real::canonical(engine);
    // All weights 0: the running sums are not numbers and the search stops at 0.
    if (sum == 0.0) return 0;

    // Lower bound of c over the first n - 1 running sums, computed as they grow.
    const bool scale = sum != 1.0;
    double running = 0.0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double weight = static_cast<double>(w[i]);
        running += scale ? weight / sum : weight;
        if (!(running < c)) return i;
    }
    return n - 1;
}

}  // namespace bh
