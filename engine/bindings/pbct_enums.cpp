// The seven enums of the pbct submodule.

#include "bindings/pbct_common.h"
#include "pbl/cardinality_networks.h"
#include "pbl/pb_config.h"
#include "pbl/pb_constraint.h"
#include "pbl/simple_pb_constraint.h"

namespace bh::py::pbct {

// Each pyb::enum_ creates a Python class on m and records the C++ type with pybind11. This has to
// run before the classes are defined: pybind11 converts a default argument to a Python object
// while the method is being defined, which fails for an enum not yet registered. The enumerators
// are listed by hand, so a new one in the library needs a line here to get a Python name.
void define_enums(pyb::module_& m) {
    pyb::enum_<PBL::BIMANDER_M_IS>(m, "Bimander_m_is")
        .value("N_HALF", PBL::BIMANDER_M_IS::N_HALF)
        .value("N_SQRT", PBL::BIMANDER_M_IS::N_SQRT)
        .value("FIXED", PBL::BIMANDER_M_IS::FIXED);

    // Without export_values() the members are reached through their class only, as in
    // AMO_Encoder_type.BEST. BEST and BDD occur in all three encoder enums and would clash as
    // plain module attributes.
    pyb::enum_<PBL::PB2CNF_AMO_Encoder>(m, "AMO_Encoder_type")
        .value("BEST", PBL::PB2CNF_AMO_Encoder::BEST)
        .value("NESTED", PBL::PB2CNF_AMO_Encoder::NESTED)
        .value("BDD", PBL::PB2CNF_AMO_Encoder::BDD)
        .value("BIMANDER", PBL::PB2CNF_AMO_Encoder::BIMANDER)
        .value("COMMANDER", PBL::PB2CNF_AMO_Encoder::COMMANDER)
        .value("KPRODUCT", PBL::PB2CNF_AMO_Encoder::KPRODUCT)
        .value("BINARY", PBL::PB2CNF_AMO_Encoder::BINARY)
        .value("PAIRWISE", PBL::PB2CNF_AMO_Encoder::PAIRWISE);

    pyb::enum_<PBL::PB2CNF_AMK_Encoder>(m, "AMK_Encoder_type")
        .value("BEST", PBL::PB2CNF_AMK_Encoder::BEST)
        .value("BDD", PBL::PB2CNF_AMK_Encoder::BDD)
        .value("CARD", PBL::PB2CNF_AMK_Encoder::CARD);

    pyb::enum_<PBL::PB2CNF_PB_Encoder>(m, "PB_Encoder_type")
        .value("BEST", PBL::PB2CNF_PB_Encoder::BEST)
        .value("BDD", PBL::PB2CNF_PB_Encoder::BDD)
        .value("SWC", PBL::PB2CNF_PB_Encoder::SWC)
        .value("SORTINGNETWORKS", PBL::PB2CNF_PB_Encoder::SORTINGNETWORKS)
        .value("ADDER", PBL::PB2CNF_PB_Encoder::ADDER)
        .value("BINARY_MERGE", PBL::PB2CNF_PB_Encoder::BINARY_MERGE);

    pyb::enum_<PBL::PBTYPE>(m, "PBTYPE")
        .value("DONTCARE", PBL::PBTYPE::DONTCARE)
        .value("AMO", PBL::PBTYPE::AMO)
        .value("AMK", PBL::PBTYPE::AMK)
        .value("PB", PBL::PBTYPE::PB);

    pyb::enum_<PBL::Comparator>(m, "Comparator_type")
        .value("LEQ", PBL::Comparator::LEQ)
        .value("GEQ", PBL::Comparator::GEQ)
        .value("BOTH", PBL::Comparator::BOTH);

    // BOTH here and Comparator_type.BOTH belong to separate Python types, so one is not accepted
    // where the other is expected.
    pyb::enum_<PBL::Sorting::Impl_Dir>(m, "Sorting_Impl_Dir")
        .value("INPUT_TO_OUTPUT", PBL::Sorting::Impl_Dir::INPUT_TO_OUTPUT)
        .value("OUTPUT_TO_INPUT", PBL::Sorting::Impl_Dir::OUTPUT_TO_INPUT)
        .value("BOTH", PBL::Sorting::Impl_Dir::BOTH);
}

}  // namespace bh::py::pbct
