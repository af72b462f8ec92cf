#pragma once
// Declared blocks of Boolean variables with their serial numbers, the element
// names of a variable mapping, and text splitting (clause-weight texts:
// bh::sat::weight_to_string of the clause store).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"
#include "base/static_string.h"
#include "math/mdn_array.h"
#include "model/cnf_storage.h"
#include "model/var_mapping.h"

namespace bh::enc {

inline constexpr uint64_t no_index = ~uint64_t(0);

// The index values of one element reference, one per dimension.
using index_pack = bh::bh_vector<int>;

struct var_specification {
    bh::static_string_t<194> name;
    bh::math::mdn_shape shape;
    uint64_t base_serial = 0;

    // Inner serial number of an element; no_index when there is none (a
    // negative index, an index at or beyond its size, or another number of
    // indexes than the block has sizes).
    uint64_t get_inner_serial_index(const index_pack& indices) const;

    // Number of sizes the block was declared with.
    uint32_t declared_dims = 0;
};

class var_dictionary {
public:
    var_dictionary();

    bool add_new_variable(const bh::static_string_t<194>& name, const bh::bh_vector<int>& dims);
    // "array <name> is not declared", with the reason its declaration was
    // refused when it was.
    std::string undeclared_reason(const std::string& name) const;
    std::shared_ptr<bh::var_mapping> get_var_mapping() const { return mapping; }
    // Sum of the element counts of all blocks.
    uint64_t get_element_count() const;
    // The block of that name, or null.
    const var_specification* find(const char* name) const;

    std::vector<var_specification> blocks;
    std::shared_ptr<bh::var_mapping> mapping;
    // Names whose declaration was refused, with the reason.
    std::map<std::string, std::string> refused;
};

// Splits a text at a separator; runs of separators count as one, a separator
// at position 0 belongs to the first part. False for an empty text.
bool split_text(std::vector<std::string>& out, const std::string& text, char separator);

}  // namespace bh::enc

