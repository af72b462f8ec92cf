/*
 * Maps each algorithm_type to its log unit tag and its upper-case name, which the manager and the
 * creation template put into their log messages.
 */
#include "module/algorithm_type.h"

#include "base/log_types.h"

namespace bh {

// The tag comes from the log unit table, so messages about a family carry the same tag as that
// unit.
const char* algorithm_tag(algorithm_type type) noexcept {
    switch (type) {
        case algorithm_type::cdst: return logs::unit_tag(logs::unit_cdst);
        case algorithm_type::glcs: return logs::unit_tag(logs::unit_glcs);
        case algorithm_type::ksat: return logs::unit_tag(logs::unit_ksat);
        case algorithm_type::msat: return logs::unit_tag(logs::unit_msat);
        case algorithm_type::vorn: return logs::unit_tag(logs::unit_vorn);
        case algorithm_type::plps: return logs::unit_tag(logs::unit_plps);
        case algorithm_type::linh: return logs::unit_tag(logs::unit_linh);
        case algorithm_type::scip: return logs::unit_tag(logs::unit_scip);
    }
    // Reached only by a value outside the enumerators, for example a cast from 8; the result is
    // still a valid string for a %s format.
    return " ";
}

const char* algorithm_family_name(algorithm_type type) noexcept {
    switch (type) {
        case algorithm_type::cdst: return "CDST";
        case algorithm_type::glcs: return "GLCS";
        case algorithm_type::ksat: return "KSAT";
        case algorithm_type::msat: return "MSAT";
        case algorithm_type::vorn: return "VORN";
        case algorithm_type::plps: return "PLPS";
        case algorithm_type::linh: return "LINH";
        case algorithm_type::scip: return "SCIP";
    }
    // The switch has no default, so a new enumerator without a case ends up here and is logged as
    // a blank name.
    return " ";
}

}  // namespace bh
