#include "module/algorithm_factory.h"

namespace bh {

// One line per family built into the engine, in algorithm_type order.
bool base_factory::create_algorithms() {
    bool ok = true;
    return ok;
}

}  // namespace bh
