#include "app/param_generator.h"

#include <algorithm>

#include "framework/log.h"

namespace bh::opo {

one_plus_one_generator::one_plus_one_generator(uint32_t seed)
    : seed_(seed), random_(std::make_shared<random_generator_impl>()) {}

one_plus_one_generator::~one_plus_one_generator() {
    random_.reset();
    region_.reset();
}

bool one_plus_one_generator::init(std::shared_ptr<region_data>& region) {
    if (!region || region->units.empty()) {
        BH_LOG_CORE(logs::error, "{1+1} Vector of input parameters(region data) is empty.");
        return false;
    }
    region_ = region;
    return true;
}

bool one_plus_one_generator::generate(bh_vector<param_value_set>& output, uint64_t wanted) {
    if (!region_ || region_->units.empty()) {
        BH_LOG_CORE(logs::error, "{1+1} generate: Vector of input parameters (region data) is empty.");
        return false;
    }
    if (wanted == 0) {
        BH_LOG_CORE(logs::error, "{1+1} generate: Agent count is zero.");
        return false;
    }
    output.clear();
    random_->engine.seed(seed_);

    const std::vector<region_unit>& units = region_->units;
    const size_t n = units.size();
    const double p = 1.0 / static_cast<double>(n);
    // A region may hold fewer distinct sets than wanted: the tries are bounded.
    const uint64_t max_tries = wanted > UINT64_MAX / tries_per_set ? UINT64_MAX : wanted * tries_per_set;
    uint64_t tries = 0;
    while (output.size() < wanted && tries < max_tries) {
        ++tries;
        candidate_.resize(n);
        for (size_t i = 0; i < n; ++i) candidate_[i] = result_unit{units[i].param_id, units[i].current_value};

        chosen_.clear();
        for (size_t i = 0; i < n; ++i)
            if (is_random_event_happens(p)) chosen_.push_back(i);
        if (chosen_.empty()) continue;

        // A chosen unit without another value takes the value 0.
        for (size_t i : chosen_) candidate_[i].value = calc_new_param_value(units[i]);

        if (std::find(output.begin(), output.end(), candidate_) == output.end()) output.push_back(candidate_);
    }
    if (output.size() < wanted) {
        BH_LOG_CORE(logs::warning, "{1+1} generate: only %zd distinct parameter sets found of %zd wanted.",
                    static_cast<ptrdiff_t>(output.size()), static_cast<ptrdiff_t>(wanted));
        return !output.empty();
    }
    return true;
}

bool one_plus_one_generator::is_random_event_happens(double probability) {
    if (probability < 0.0 || probability > 1.0) {
        BH_LOG_CORE(logs::warning, "{1+1} Invalid probability (%.3f) for random generator: valid range = [0, 1]",
                    probability);
        return false;
    }
    return probability > random_->real(random_->engine);
}

int64_t one_plus_one_generator::calc_new_param_value(const region_unit& unit) {
    const bh_vector<int64_t>& values = unit.values;
    const auto found = std::find(values.begin(), values.end(), unit.current_value);
    if (found == values.end()) return 0;
    const size_t e = static_cast<size_t>(found - values.begin());
    if (!calc_weights(weights_, e, values.size())) return 0;
    const size_t drawn = random_->get_index_by_weights(weights_);
    if (drawn == e) {
        BH_LOG_CORE(logs::warning, "{1+1} New index (%zd) is invalid.", static_cast<ptrdiff_t>(drawn));
        return 0;
    }
    if (values[drawn] == unit.current_value) {
        BH_LOG_CORE(logs::warning, "{1+1} New value (%zd) is not unique.", static_cast<ptrdiff_t>(values[drawn]));
        return 0;
    }
    return values[drawn];
}

bool one_plus_one_generator::calc_weights(bh_vector<uint32_t>& weights, size_t index, size_t count) {
    if (index >= count) {
        BH_LOG_CORE(logs::warning, "{1+1} index (%zd) >= array_size (%zd)", static_cast<ptrdiff_t>(index),
                    static_cast<ptrdiff_t>(count));
        return false;
    }
    // Weight 2^(d - |i - e|) with d the distance to the farther end; beyond
    // 32 steps the exponent is capped so the weights fit 32 bits, and far
    // values keep the weight 1.
    const size_t d = std::min<size_t>(std::max(index, count - 1 - index), 32);
    weights.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if (i == index) {
            weights[i] = 0;
            continue;
        }
        const size_t distance = i > index ? i - index : index - i;
        weights[i] = distance >= d ? 1u : uint32_t(1) << (d - distance);
    }
    return true;
}

}  // namespace bh::opo
