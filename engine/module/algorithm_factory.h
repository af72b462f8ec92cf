#pragma once
// Creation of one algorithm object per family. Constructing an algorithm
// object makes its implementation and registers its family's parameters.

#include <memory>
#include <new>

#include "framework/log.h"
#include "module/base_factory.h"

namespace bh {

// Makes an algorithm object of the class and stores it under the type,
// replacing an object stored there before; false (with an error entry) when
// no object was obtained.
template <typename Algorithm>
bool create_one_algorithm(algorithm_type type, algorithm_map& algorithms) {
    std::shared_ptr<algorithm_base> algorithm(new (std::nothrow) Algorithm());
    if (!algorithm) {
        BH_LOG(logs::error, logs::unit_fctr, "%s algorithm instance <%s> could not be instantiated.",
               algorithm_family_name(type), algorithm_tag(type));
        return false;
    }
    algorithms[type] = std::move(algorithm);
    return true;
}

}  // namespace bh
