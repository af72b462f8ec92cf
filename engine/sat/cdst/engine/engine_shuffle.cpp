// Score shuffling: replaces the scores by the ranks of a reversed or a
// random variable order.

#include <memory>

#include "framework/random_generator.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

void InternalState::shuffle_variable_scores() {
    if (!read_bool(P::shuffle) || !read_bool(P::shuffle_scores)) return;
    ++dyn.shuffles;
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(max_var));
    if (read_bool(P::shuffle_random)) {
        while (!score_heap.empty()) score_heap.pop_top();
        for (int32_t v = max_var; v >= 1; --v) order.push_back(v);
        auto gen = std::make_shared<bh::random_generator_impl>(0u);
        // The shuffle count is added to the configured seed, so successive shuffles draw different
        // orders, while a run with the same seed repeats them.
        gen->engine.seed(static_cast<uint32_t>(read_int(P::seed)) + static_cast<uint32_t>(dyn.shuffles));
        const auto n = static_cast<int32_t>(order.size());
        for (int32_t i = 0; i + 1 < n; ++i) {
            const int32_t j = bh::uniform_int32::draw(gen->engine, i, n - 1);
            std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
        }
    } else {
        while (!score_heap.empty()) order.push_back(score_heap.pop_top());
    }
    // The heap is empty by now, so the scores it compares by can be rewritten. Ranks rise along
    // the order: a heap popped as 7, 3, 5 gives them scores 0, 1, 2, so 5 comes out first next
    // time, and the increment ends at 3.
    score_increment = 0.0;
    for (const int32_t v : order) {
        scores[static_cast<size_t>(v)] = score_increment;
        score_increment += 1.0;
        score_heap.push(v);
    }
}

}  // namespace cdst
