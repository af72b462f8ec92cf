#pragma once
// Creation of one algorithm object per family: the implementation object is
// made first, then the algorithm object over it, and then, when asked, the
// family's parameters are registered with the parameter manager in use (the
// manager registers every family when it is built and passes false).

#include <memory>

#include "framework/app_services.h"
#include "framework/log.h"
#include "module/base_factory.h"

namespace bh {

// Makes an algorithm object of the family and stores it under the type,
// replacing an object stored there before; false (with an error entry) when
// no object was obtained. A failed allocation or construction throws and
// leaves the rows stored before in the map.
template <typename Algorithm, typename Impl>
bool create_one_algorithm(algorithm_type type, algorithm_map& algorithms, bool register_family = true) {
    std::shared_ptr<algorithm_general> impl = std::make_shared<Impl>();
    std::shared_ptr<algorithm_base> algorithm;
    if (impl) algorithm = std::make_shared<Algorithm>(impl);
    if (!algorithm) {
        BH_LOG(logs::error, logs::unit_fctr, "%s algorithm instance <%s> could not be instantiated.",
               algorithm_family_name(type), algorithm_tag(type));
        return false;
    }
    if (register_family)
        if (app_services* s = services()) Impl::register_params(s->param_manager);
    algorithms[type] = std::move(algorithm);
    return true;
}

}  // namespace bh
