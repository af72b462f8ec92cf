#pragma once
// Reader of OPB-style pseudo-Boolean files, with product terms linearised.

#include <cstdint>
#include <string>
#include <vector>

#include "pbl/pb_constraint.h"

namespace PBL {

class PBParser {
public:
    PBParser() = default;

    // The constraints followed by the definitions of the product variables;
    // empty with is_ok() false when the file cannot be opened or parsed.
    std::vector<PBConstraint> parse_file(const std::string& file_name);

    int64_t get_max_var_id() const { return max_var_id; }
    PBConstraint get_obj_constraint() const { return obj_constraint; }
    bool has_objective_function() const { return has_objective; }
    bool is_ok() const { return ok; }

private:
    bool has_objective = false;
    int64_t max_var_id = 0;
    PBConstraint obj_constraint;
    bool ok = true;
};

}  // namespace PBL
