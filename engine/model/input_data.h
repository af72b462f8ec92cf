#pragma once
// Auxiliary input of the SAT algorithms and the parameter region read from
// a region file.

#include <cstdint>
#include <memory>
#include <vector>

#include "math/bh_vector.h"

namespace bh {

// One parameter of a region: its registered id, its default value and the
// values it may take, in the order of the region text. A bool parameter
// has the values 0 and 1.
struct region_unit {
    uint32_t param_id = 0;
    int64_t current_value = 0;
    bh_vector<int64_t> values;
};

// The parameters of a region, in file order.
struct region_data {
    std::vector<region_unit> units;
};

class input_data {
public:
    input_data() : region(std::make_shared<region_data>()) {}

    std::shared_ptr<region_data> region;
};

}  // namespace bh
