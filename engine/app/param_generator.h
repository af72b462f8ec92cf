#pragma once
// (1+1) generator of solver parameter sets: every parameter of a region is
// changed with probability 1/n, taking another allowed value with a weight
// that halves with each step away from its current value.

#include <cstdint>
#include <memory>

#include "framework/random_generator.h"
#include "base/bh_vector.h"
#include "model/input_data.h"

namespace bh {

// One generated value.
struct result_unit {
    uint32_t param_id = 0;
    int64_t value = 0;

    bool operator==(const result_unit& other) const noexcept {
        return param_id == other.param_id && value == other.value;
    }
};

using param_value_set = bh_vector<result_unit>;

namespace opo {

class one_plus_one_generator {
public:
    // Candidates tried per wanted set before generate gives up.
    static constexpr uint64_t tries_per_set = 1000;

    explicit one_plus_one_generator(uint32_t seed);
    ~one_plus_one_generator();
    one_plus_one_generator(const one_plus_one_generator&) = delete;
    one_plus_one_generator& operator=(const one_plus_one_generator&) = delete;

    // Shares a region of at least one unit.
    bool init(std::shared_ptr<region_data>& region);
    // Up to `wanted` distinct parameter sets, one value per region unit in
    // region order. The same region and seed give the same sets.
    bool generate(bh_vector<param_value_set>& output, uint64_t wanted);

private:
    // Another allowed value of the unit; 0 when it has none to take.
    int64_t calc_new_param_value(const region_unit& unit);
    bool calc_weights(bh_vector<uint32_t>& weights, size_t index, size_t count);
    bool is_random_event_happens(double probability);

    uint32_t seed_;
    std::shared_ptr<region_data> region_;
    std::shared_ptr<random_generator_impl> random_;
    // Scratch space reused across draws.
    bh_vector<uint32_t> weights_;
    bh_vector<size_t> chosen_;
    param_value_set candidate_;
};

}  // namespace opo
}  // namespace bh
