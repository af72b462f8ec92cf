#pragma once
// The MaxSAT family's own WCNF reader: weight tokens.

#include <cstdint>

namespace glcs {
class StringBuffer;
}

namespace omsat {

// One weight token: an "h" gives 1; digits give their value. A missing
// weight or a character that is not a digit is logged, stepped over and
// gives 0 with *bad set; a value beyond 64 bits is logged and gives 0 with
// *overflow set.
uint64_t parseWeight(glcs::StringBuffer& in, bool* bad = nullptr, bool* overflow = nullptr);

}  // namespace omsat
